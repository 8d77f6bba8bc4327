// Stand-in until the accessors are built here: does nothing and returns 0.
#include "measure/mode_config.h"

int configSPEC_setReferenceLevel(DeviceRecord*, double) { return 0; }

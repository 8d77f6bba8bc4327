// Stand-in until the staging is built here: does nothing and returns 0.
#include "measure/staging.h"

int config_staging(DeviceRecord*) { return 0; }

// Stand-ins until the setters are built here: each does nothing and
// returns 0.
#include "measure/config_hw.h"

int configHW_setReference(DeviceRecord*, int) { return 0; }
int configPN_setReference(DeviceRecord*, int) { return 0; }
int configPN_setReferenceSens(DeviceRecord*, int, double) { return 0; }
int configHW_setFrequency(DeviceRecord*, double) { return 0; }
int configHW_setSpotFrequency(DeviceRecord*, double) { return 0; }

// Stand-in until the resolution table is built here: returns 0.
#include "measure/spec_measure.h"

double spec_measure_getRBW(DeviceRecord*) { return 0.0; }

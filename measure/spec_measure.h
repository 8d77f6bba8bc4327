// The spectrum mode's resolution bandwidths. A stand-in in spec_measure.cpp
// until they are built there.
#pragma once

struct DeviceRecord;

double spec_measure_getRBW(DeviceRecord* device);

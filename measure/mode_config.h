// Mode configuration accessors. A stand-in in mode_config.cpp until they
// are built there.
#pragma once

struct DeviceRecord;

int configSPEC_setReferenceLevel(DeviceRecord* device, double dBm);

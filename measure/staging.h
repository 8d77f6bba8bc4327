// Decade staging: the stage plan of the active mode. A stand-in in
// staging.cpp until it is built there.
#pragma once

struct DeviceRecord;

int config_staging(DeviceRecord* device);

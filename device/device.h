// The device record and its life cycle. The record is one static singleton
// that lives for the whole run; every device operation gets it first.
#pragma once

#include <cstdint>

// Filled in as the device model arrives; empty until then.
struct DeviceRecord {
    int reserved;
};

extern DeviceRecord device;

// Clears the static record and returns it.
DeviceRecord* Device_create(void);
// Brings the device up and binds its operations; the result is that of the
// initial self-test (0 = pass). Binds nothing yet.
int16_t Device_init(DeviceRecord* device);

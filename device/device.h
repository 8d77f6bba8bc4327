// The device record and its life cycle. The record is one static singleton
// that lives for the whole run; every device operation gets it first.
#pragma once

#include <cstdint>

struct ZrcontBoard;

// Filled in as the device model arrives.
struct DeviceRecord {
    ZrcontBoard* zrcont;  // the controller board, zrcont_instance
};

extern DeviceRecord device;
// The controller-board record the device points to.
extern ZrcontBoard zrcont_instance;

// Clears the static record, points it at its board records and returns it.
DeviceRecord* Device_create(void);
// Brings the device up and binds its operations; the result is that of the
// initial self-test (0 = pass). So far: the controller board's IO update
// registered for the drivers below, the board started with its RF output
// on, and Device_getZrcontPtr bound.
int16_t Device_init(DeviceRecord* device);

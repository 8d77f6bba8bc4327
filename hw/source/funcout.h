// The function output and LF generator of the controller board.
#pragma once

struct DeviceRecord;

// Sets up the function output of the device's controller board and binds
// its operations; called once by the device's initialisation.
void Funcout_init(DeviceRecord* device);

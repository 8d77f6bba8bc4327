// The fallback device of -f mode: a name and nothing else.
#pragma once

struct DeviceRecord;

// Binds only Device_getName; every other operation keeps its start value.
DeviceRecord* recovery_device_init(DeviceRecord* device);
// The global device name ("DEVICE").
const char* recovery_getName(DeviceRecord* device);
void recovery_registerDeviceFunctions(void);

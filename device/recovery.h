// The fallback device of -f mode: a name and nothing else.
#pragma once

struct DeviceRecord;

// "DEVICE" unless something changed it.
extern const char* recovery_deviceName;

DeviceRecord* recovery_device_init(DeviceRecord* device);
const char* recovery_getName(DeviceRecord* device);
void recovery_registerDeviceFunctions(void);

#include "device/device.h"

#include <cstring>

DeviceRecord device;

DeviceRecord* Device_create(void)
{
    memset(&device, 0, sizeof device);
    return &device;
}

int16_t Device_init(DeviceRecord*)
{
    return 0;
}

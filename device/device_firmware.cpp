#include "device/device_firmware.h"

int installFirmware(DeviceRecord*)
{
    return 0;
}

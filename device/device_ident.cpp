/*
 * Builds the identification text from the configuration and the bound device operations, with
 * fixed text where an operation is not bound.
 */
#include "device/device_ident.h"

#include <cstdio>

#include "device/device_config.h"
#include "device/device_table.h"

char name[32] = "DEVICE";

int getIdentificationString(char* buffer, size_t size, DeviceRecord* device)
{
    const char* maker = "Orvanel Corporation";
    if (isBound(Device_isMg37022aModeEnabled) && Device_isMg37022aModeEnabled(device))
        maker = "Anritsu";
    const char* model = isBound(Device_getName) ? Device_getName(device) : nullptr;
    // With size 0 the write goes to this local, so buffer is not touched.
    char empty = 0;
    return snprintf(size ? buffer : &empty, size ? size : 1, "%s,%s%s,%s,%s", maker, model ? model : "undefined",
                    device_config_getModelNameExt_bracketed(), device_config_getSN(), device_config_getFWVersion());
}

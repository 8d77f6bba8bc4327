/*
 * Sets up a device whose only own operation is the name query; initialisation binds it and hands
 * back the record unchanged.
 */
#include "device/recovery.h"

#include "device/device_ident.h"
#include "device/device_table.h"

const char* recovery_getName(DeviceRecord*)
{
    return name;
}

void recovery_registerDeviceFunctions(void)
{
    static constexpr OpBinding bindings[] = {
        OP_BIND(Device_getName, recovery_getName),
    };
    op_bindAll(bindings);
}

DeviceRecord* recovery_device_init(DeviceRecord* device)
{
    recovery_registerDeviceFunctions();
    return device;
}

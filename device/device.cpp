#include "device/device.h"

#include <cstring>

#include "core/zrdebug.h"
#include "device/device_ioupdate.h"
#include "device/device_table.h"
#include "hw/source/zrcont.h"

DeviceRecord device;
ZrcontBoard zrcont_instance;

namespace {
ZrcontBoard* getZrcontPtr(DeviceRecord* device)
{
    return device->zrcont;
}

// What Device_ioupdate reaches from the chips and boards below the device.
constexpr DeviceIoupdateOps controllerIoupdate = {ZRCONT_ioupdate, ZRCONT_ioupdateTrigger};
}  // namespace

DeviceRecord* Device_create(void)
{
    memset(&device, 0, sizeof device);
    device.zrcont = &zrcont_instance;
    return &device;
}

int16_t Device_init(DeviceRecord* device)
{
    Device_setIoupdateOps(&controllerIoupdate);
    printd("ZRCONT_init()\n");
    ZRCONT_init(device->zrcont, nullptr);
    ZRCONT_enableRF(device->zrcont);
    static constexpr OpBinding bindings[] = {
        OP_BIND(Device_getZrcontPtr, getZrcontPtr),
    };
    op_bindAll(bindings);
    return 0;
}

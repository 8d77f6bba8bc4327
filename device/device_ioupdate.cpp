/*
 * One atomic pointer holds the registration, and both strobes forward through it.
 */
#include "device/device_ioupdate.h"

#include <atomic>

namespace {
std::atomic<const DeviceIoupdateOps*> registered{nullptr};
}  // namespace

void Device_setIoupdateOps(const DeviceIoupdateOps* ops)
{
    registered = ops;
}

int Device_ioupdate(void)
{
    // Loaded once, so that taking the registration back cannot null it between check and call.
    const DeviceIoupdateOps* ops = registered;
    return ops && ops->ioupdate ? ops->ioupdate() : 0;
}

int Device_ioupdateTrigger(int withTrigger)
{
    const DeviceIoupdateOps* ops = registered;
    return ops && ops->ioupdateTrigger ? ops->ioupdateTrigger(withTrigger) : 0;
}

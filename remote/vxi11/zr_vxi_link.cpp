#include "remote/vxi11/zr_vxi_link.h"

#include <cstdint>

void zr_vxi_link_init(ScpiLink*, ScpiLink*)
{
}

void zr_vxi_link_run(void)
{
}

namespace {
constexpr uint32_t VXI_TIMEOUT_INFINITE = 0xFFFFFFFFu;
uint32_t inactivityTimeoutMs = VXI_TIMEOUT_INFINITE;
ZrTime inactivityTimeoutSeconds;
}  // namespace

ZrTime* zr_vxi_getInactivityTimeout(DeviceRecord*)
{
    inactivityTimeoutSeconds = double(inactivityTimeoutMs) / 1000.0;
    return &inactivityTimeoutSeconds;
}

ZrTime* zr_vxi_getInactivityTimeoutMin(DeviceRecord*)
{
    static ZrTime minimum = 0.0;
    return &minimum;
}

ZrTime* zr_vxi_getInactivityTimeoutMax(DeviceRecord*)
{
    static ZrTime maximum = 1000000.0;
    return &maximum;
}

int zr_vxi_setInactivityTimeout(DeviceRecord*, ZrTime* seconds)
{
    double s = seconds ? *seconds : 0.0;
    if (!(s >= 0.0))
        s = 0.0;
    if (s > 1000000.0)
        s = 1000000.0;
    inactivityTimeoutMs = uint32_t(s * 1000.0);
    return 0;
}

int zr_vxi_setInactivityTimeoutInfinite(DeviceRecord*)
{
    inactivityTimeoutMs = VXI_TIMEOUT_INFINITE;
    return 0;
}

int zr_vxi_isInactivityTimeoutInfinite(DeviceRecord*)
{
    return inactivityTimeoutMs == VXI_TIMEOUT_INFINITE;
}

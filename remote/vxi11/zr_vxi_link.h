// The VXI-11 server. Until it is built, its links exist but no RPC
// service runs and start-up starts no VXI-11 thread.
#pragma once

#include "core/zrtypes.h"

struct ScpiLink;
struct DeviceRecord;

void zr_vxi_link_init(ScpiLink* channelA, ScpiLink* channelB);
// Serves the RPC channels; returns only when the service ends.
void zr_vxi_link_run(void);

// Inactivity time-out of the VXI-11 links, held in milliseconds; the
// infinite value reads as 4294967.295 s. The device record is not used.
ZrTime* zr_vxi_getInactivityTimeout(DeviceRecord* device);
ZrTime* zr_vxi_getInactivityTimeoutMin(DeviceRecord* device);
ZrTime* zr_vxi_getInactivityTimeoutMax(DeviceRecord* device);
int zr_vxi_setInactivityTimeout(DeviceRecord* device, ZrTime* seconds);
int zr_vxi_setInactivityTimeoutInfinite(DeviceRecord* device);
int zr_vxi_isInactivityTimeoutInfinite(DeviceRecord* device);

/*
 * Gives VXI-11 clients one of two channels by link id, and keeps the channels' last use, the
 * device lock and the inactivity time-out. Opening takes a free channel or one idle for the
 * time-out; a lookup by id renews the last use, and closing or a take-over drops the link with its
 * lock. The state sits in one global without a mutex, so apart from the atomic time-out it must
 * stay on one thread.
 */
#include "remote/vxi11/zr_vxi_link.h"

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "remote/scpi/scpi_link.h"

VxiLinks vxilink;

namespace {

constexpr int CHANNEL_A = 0;
constexpr int CHANNEL_B = 1;
constexpr const char* channelNames[2] = {"A", "B"};

VxiChannel* channelOf(int id)
{
    // Free channels carry this same value as their id, so without the test the search would find
    // one.
    if (id == VXI_LINK_FREE)
        return nullptr;
    for (VxiChannel& c : vxilink.channel)
        if (c.linkId == id)
            return &c;
    return nullptr;
}

bool idleFor(const VxiChannel& c, uint64_t now, uint32_t timeoutMs)
{
    // The first test keeps the unsigned difference from wrapping to a huge idle time.
    return now >= c.lastUse && now - c.lastUse >= timeoutMs;
}

// What the link's former client left (a half message, unread answers,
// transfers) goes with it, and so does its lock.
void release(VxiChannel& c)
{
    // Compared before the id is reset below, or the lock would stay with an id no channel has.
    if (vxilink.lockHolder == c.linkId)
        vxilink.lockHolder = VXI_LINK_FREE;
    c.linkId = VXI_LINK_FREE;
    dropLink(c.link);
}

// The next id: +1, after the last one back to 1, never one a channel holds.
void advanceNextId(void)
{
    int next = vxilink.nextLinkId;
    // After 99999 comes 1, or 2 if a channel still holds 1.
    do
        next = next >= VXI_LINK_ID_LAST ? 1 : next + 1;
    while (next == vxilink.channel[CHANNEL_A].linkId || next == vxilink.channel[CHANNEL_B].linkId);
    vxilink.nextLinkId = next;
}

// The channel a new link gets, taking over an idle one; NULL when none.
VxiChannel* freeOrIdleChannel(void)
{
    VxiChannel& a = vxilink.channel[CHANNEL_A];
    VxiChannel& b = vxilink.channel[CHANNEL_B];
    if (a.linkId == VXI_LINK_FREE)
        return &a;
    if (b.linkId == VXI_LINK_FREE)
        return &b;
    const uint32_t timeout = vxilink.timeoutMs;
    if (timeout == VXI_TIMEOUT_INFINITE)
        return nullptr;
    const uint64_t now = zr_abstime_ms();
    VxiChannel* taken = nullptr;
    // With both idle, the one unused longer goes, A on a tie.
    if (idleFor(a, now, timeout) && a.lastUse <= b.lastUse)
        taken = &a;
    else if (idleFor(b, now, timeout))
        taken = &b;
    if (taken) {
        printd("zr_vxi_link_open(): reconnect on VXI link %s (inactivity timeout)\n",
               channelNames[taken - vxilink.channel]);
        release(*taken);
    }
    return taken;
}

}  // namespace

void zr_vxi_link_init(ScpiLink* linkA, ScpiLink* linkB)
{
    vxilink.channel[CHANNEL_A] = {linkA, VXI_LINK_FREE, 0};
    vxilink.channel[CHANNEL_B] = {linkB, VXI_LINK_FREE, 0};
    vxilink.nextLinkId = 1;
    vxilink.intrClient = nullptr;
    vxilink.lockHolder = VXI_LINK_FREE;
    vxilink.timeoutMs = VXI_TIMEOUT_INFINITE;
}

int zr_vxi_link_open(int* id)
{
    VxiChannel* c = freeOrIdleChannel();
    if (!c)
        return 0;
    c->linkId = vxilink.nextLinkId;
    c->lastUse = zr_abstime_ms();
    *id = c->linkId;
    // Runs after the new id is stored, so that id counts as held.
    advanceNextId();
    return 1;
}

ScpiLink* zr_vxi_link_get(int id)
{
    VxiChannel* c = channelOf(id);
    if (!c)
        return nullptr;
    c->lastUse = zr_abstime_ms();
    return c->link;
}

void zr_vxi_link_close(int id)
{
    if (VxiChannel* c = channelOf(id))
        release(*c);
}

void zr_vxi_link_setIntrChanClient(void* client)
{
    vxilink.intrClient = client;
}

void* zr_vxi_link_getIntrChanClient(void)
{
    return vxilink.intrClient;
}

int zr_vxi_link_lock(int id)
{
    if (vxilink.lockHolder != VXI_LINK_FREE && vxilink.lockHolder != id)
        return VXI_DEVICE_LOCKED;
    // The holder may lock again; nothing is counted, so one unlock frees it.
    vxilink.lockHolder = id;
    return VXI_OK;
}

int zr_vxi_link_unlock(int id)
{
    // A free lock holds VXI_LINK_FREE too, so without the first test that id would get VXI_OK.
    if (id == VXI_LINK_FREE || vxilink.lockHolder != id)
        return VXI_NO_LOCK_HELD;
    vxilink.lockHolder = VXI_LINK_FREE;
    return VXI_OK;
}

int zr_vxi_link_lockedByOther(int id)
{
    return vxilink.lockHolder != VXI_LINK_FREE && vxilink.lockHolder != id;
}

// ---- inactivity time-out

namespace {
ZrTime inactivityTimeoutSeconds;
constexpr ZrTime TIMEOUT_MAX_S = 1000000.0;
}  // namespace

ZrTime* zr_vxi_getInactivityTimeout(DeviceRecord*)
{
    inactivityTimeoutSeconds = double(vxilink.timeoutMs.load()) / 1000.0;
    return &inactivityTimeoutSeconds;
}

ZrTime* zr_vxi_getInactivityTimeoutMin(DeviceRecord*)
{
    static ZrTime minimum = 0.0;
    return &minimum;
}

ZrTime* zr_vxi_getInactivityTimeoutMax(DeviceRecord*)
{
    static ZrTime maximum = TIMEOUT_MAX_S;
    return &maximum;
}

int zr_vxi_setInactivityTimeout(DeviceRecord*, ZrTime* seconds)
{
    double s = seconds ? *seconds : 0.0;
    // Written negated so that NaN becomes 0 as well as negative values.
    if (!(s >= 0.0))
        s = 0.0;
    if (s > TIMEOUT_MAX_S)
        s = TIMEOUT_MAX_S;
    // The clamp keeps the product at most 1000000000, which fits 32 bits and stays below the
    // infinite value; 1.5 s gives 1500, and parts of a millisecond are cut off.
    vxilink.timeoutMs = uint32_t(s * 1000.0);
    return 0;
}

int zr_vxi_setInactivityTimeoutInfinite(DeviceRecord*)
{
    vxilink.timeoutMs = VXI_TIMEOUT_INFINITE;
    return 0;
}

int zr_vxi_isInactivityTimeoutInfinite(DeviceRecord*)
{
    return vxilink.timeoutMs == VXI_TIMEOUT_INFINITE;
}

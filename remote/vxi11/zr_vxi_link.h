// The VXI-11 server's links: the two channels that carry VXI-11 links onto
// the SCPI links link_vxiA and link_vxiB, their link ids and last use, the
// device lock between them, the interrupt-channel client and the
// inactivity time-out. The RPC thread is the only user but for the
// time-out, which the executor writes (the tree's VXI:RTMO rows).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/zrtypes.h"

struct ScpiLink;
struct DeviceRecord;

// The protocol's error codes that this server answers.
enum VxiError : int {
    VXI_OK = 0,
    VXI_DEVICE_NOT_ACCESSIBLE = 3,
    VXI_INVALID_LINK = 4,
    VXI_CHANNEL_NOT_ESTABLISHED = 6,
    VXI_NOT_SUPPORTED = 8,
    VXI_OUT_OF_RESOURCES = 9,
    VXI_DEVICE_LOCKED = 11,
    VXI_NO_LOCK_HELD = 12,
    VXI_IO_ERROR = 17,
    VXI_CHANNEL_ESTABLISHED = 29,
};

constexpr int VXI_LINK_FREE = -1;
constexpr int VXI_LINK_ID_LAST = 99999;  // the next id after it is 1
constexpr uint32_t VXI_TIMEOUT_INFINITE = 0xFFFFFFFFu;
// The command size of both SCPI links, the most a write should carry.
constexpr int VXI_MAX_RECV_SIZE = 1024;

struct VxiChannel {
    ScpiLink* link = nullptr;
    int linkId = VXI_LINK_FREE;  // VXI_LINK_FREE: no client
    uint64_t lastUse = 0;        // zr_abstime_ms() of the last call (64 bits: never wraps)
};

struct VxiLinks {
    VxiChannel channel[2];  // A, B
    int nextLinkId = 1;
    void* intrClient = nullptr;       // the interrupt channel's RPC client; NULL none
    int lockHolder = VXI_LINK_FREE;   // link id that holds the device lock
    std::atomic<uint32_t> timeoutMs{VXI_TIMEOUT_INFINITE};  // infinite: no take-over
};

extern VxiLinks vxilink;

// Both channels free, next id 1, no interrupt client, no lock, the
// time-out infinite.
void zr_vxi_link_init(ScpiLink* linkA, ScpiLink* linkB);
// Serves the RPC channels (remote/vxi11/zr_vxi_svc.cpp); returns when the
// service ends.
void zr_vxi_link_run(void);

// A channel for a new link: 1 and its id, or 0 when none can be given. A
// channel idle for the time-out is taken over: its client's text, answers
// and transfers are dropped and its lock released.
int zr_vxi_link_open(int* id);
// The SCPI link of the id (its last use now), or NULL.
ScpiLink* zr_vxi_link_get(int id);
// Frees the id's channel: its link is dropped and its lock released.
void zr_vxi_link_close(int id);

void zr_vxi_link_setIntrChanClient(void* client);
void* zr_vxi_link_getIntrChanClient(void);

// The device lock. One link holds it at a time; nothing waits for it (one
// RPC thread serves every channel). lock: VXI_OK when free or the caller's,
// else VXI_DEVICE_LOCKED; unlock: VXI_OK, or VXI_NO_LOCK_HELD unless the
// caller holds it.
int zr_vxi_link_lock(int id);
int zr_vxi_link_unlock(int id);
// 1 when a link other than id holds the lock.
int zr_vxi_link_lockedByOther(int id);

// Inactivity time-out of the VXI-11 links, held in milliseconds; the
// infinite value reads as 4294967.295 s. The device record is not used.
ZrTime* zr_vxi_getInactivityTimeout(DeviceRecord* device);
ZrTime* zr_vxi_getInactivityTimeoutMin(DeviceRecord* device);
ZrTime* zr_vxi_getInactivityTimeoutMax(DeviceRecord* device);
int zr_vxi_setInactivityTimeout(DeviceRecord* device, ZrTime* seconds);
int zr_vxi_setInactivityTimeoutInfinite(DeviceRecord* device);
int zr_vxi_isInactivityTimeoutInfinite(DeviceRecord* device);

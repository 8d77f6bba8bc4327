// The digitiser's sample-data device "zr_ssc_adc_driver" as the firmware
// sees it through the RTDM stand-in: a transfer is armed by the write
// "n,0,2,1\n" and then delivers at most n bytes of the soft core's output
// in order. Reads wait for data, a cancel or the read time-out on the
// platform clock (platform/cond_wait.h). Any number of handles may be open;
// the device has one transfer at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_model.h"

// Registers the device (once per process) and resets it; 0 or a negative
// errno of the registration.
int ssc_device_install(void);
// Removes it from the RTDM stand-in: opens then fail with -ENODEV.
void ssc_device_uninstall(void);
// Power-up state: no transfer, no time-out, empty queue, logs cleared.
void ssc_device_reset(void);
// The row kind of the simulated instrument's table: installed with the
// row (which names no bus address), uninstalled with it.
extern const SimModelKind ssc_device_model;

// The soft core's output (its item handlers, and tests): appended to the
// armed transfer's queue. Without an armed transfer the bytes are lost, as
// on the wire.
void ssc_device_push(const void* bytes, size_t n);
// The same, readable from a time of the platform's wall clock on
// (platform_realtime_ns); later bytes wait behind it. A read that would
// wait for it: the fake clock moves to that time when it comes before the
// read's deadline.
void ssc_device_pushAt(const void* bytes, size_t n, int64_t dueNs);
// Drops what is queued and not read yet (the soft core's abort items).
void ssc_device_drop(void);

// A test hook: n writes after the next `after` good ones fail with -EIO.
void ssc_device_failWrites(int n, int after = 0);
// A test hook: reads of the armed transfer deliver at most this many bytes;
// the next read after them fails with -EIO (once).
void ssc_device_failReadAfter(uint32_t bytes);

struct SscDeviceRecord {
    std::string request;      // last arming text as written
    uint32_t announced;       // n of the armed transfer
    uint32_t delivered;       // bytes read from it
    uint32_t timeoutUs;       // last 0xE005 argument
    size_t queued;            // bytes waiting
    int armed;                // 1 while a transfer is armed
    int openHandles;
    int cancels;              // 0xE004 requests
    int reads;                // reads of any length
    int readsOutsidePrimary;  // of them, not in primary mode
};
SscDeviceRecord ssc_device_record(void);
// Every arming since the last call: the bytes announced and the read
// time-out set after it (the one in force until then when none was).
struct SscArming {
    uint32_t announced;
    uint32_t timeoutUs;
    bool operator==(const SscArming&) const = default;
};
std::vector<SscArming> ssc_device_takeArmings(void);
// What the firmware did that the device does not take: malformed arming
// texts, unknown requests, reads outside primary mode. Taken and cleared.
std::vector<std::string> ssc_device_takeAnomalies(void);

#include "hw/analyser/tolv_adfpga_ring.h"

#include <algorithm>
#include <cstring>

#include "hw/analyser/tolv_adfpga.h"

namespace {

constexpr auto Acquire = std::memory_order_acquire;
constexpr auto Release = std::memory_order_release;
constexpr auto Relaxed = std::memory_order_relaxed;

// A signal that fails is repeated: a lost write-done would leave a reader
// to its time-out.
void signal(const TolvRing& ring, unsigned long bits)
{
    if (!ring.event)
        return;
    for (int tries = 0; tries < 100 && rt_event_signal(ring.event, bits) != 0; tries++) {
    }
}

// Waits for one of the bits for at most one step; the bits seen, 0 after a
// time-out. The wait's own bits are cleared, the abort bit is left.
unsigned long waitStep(const TolvRing& ring, unsigned long bits)
{
    if (!ring.event)
        return 0;
    unsigned long seen = 0;
    TOLV_ADFPGA_enterPrimaryMode();
    const int rc = rt_event_wait(ring.event, bits, &seen, EV_ANY, RTIME(TOLV_RING_WAIT_NS));
    TOLV_ADFPGA_leavePrimaryMode();
    if (rc != 0)
        return 0;
    rt_event_clear(ring.event, bits & ~TOLV_RING_ABORT, nullptr);
    return seen;
}

// A side's grant added to its own count (the other side's acquire load
// sees the entries with it), then the other side woken.
void release(const TolvRing& ring, std::atomic<uint32_t>& index, std::atomic<uint32_t>& length, unsigned long bit)
{
    const uint32_t n = length.load(Relaxed);
    if (n == 0)
        return;
    index.store(index.load(Relaxed) + n, Release);
    length.store(0, Relaxed);
    signal(ring, bit);
}

// Grants a side up to n of the limit entries from its count on, contiguous
// up to the buffer's end.
uint32_t grant(const TolvRing& ring, uint32_t index, uint32_t limit, uint32_t n, std::atomic<uint32_t>& length,
               uint8_t** place)
{
    const uint32_t position = index & (ring.capacity - 1);
    const uint32_t granted = std::min({n, limit, ring.capacity - position});
    *place = ring.buffer + size_t(position) * ring.entryBytes;
    length.store(granted, Relaxed);
    return granted;
}

}  // namespace

void tolvRing_reset(const TolvRing& ring)
{
    TolvRingCounters& c = *ring.counters;
    c.writeLength.store(0, Relaxed);
    c.readLength.store(0, Relaxed);
    c.writeIndex.store(0, Release);
    c.readIndex.store(0, Release);
    c.ended.store(0, Release);
}

void tolvRing_closeWrite(const TolvRing& ring)
{
    release(ring, ring.counters->writeIndex, ring.counters->writeLength, TOLV_RING_WRITE_DONE);
}

void tolvRing_closeWritePart(const TolvRing& ring, uint32_t n)
{
    TolvRingCounters& c = *ring.counters;
    if (n < c.writeLength.load(Relaxed))
        c.writeLength.store(n, Relaxed);
    tolvRing_closeWrite(ring);
}

uint32_t tolvRing_openWrite(const TolvRing& ring, uint32_t n, uint8_t** place)
{
    tolvRing_closeWrite(ring);
    TolvRingCounters& c = *ring.counters;
    const uint32_t write = c.writeIndex.load(Relaxed);
    const uint32_t free = ring.capacity - (write - c.readIndex.load(Acquire));
    return grant(ring, write, free, n, c.writeLength, place);
}

int tolvRing_openBlockingWrite(const TolvRing& ring, uint32_t n, uint8_t** place, uint32_t* granted)
{
    for (;;) {
        *granted = tolvRing_openWrite(ring, n, place);
        if (*granted > 0 || n == 0)
            return 0;
        if (waitStep(ring, TOLV_RING_READ_DONE | TOLV_RING_ABORT) & TOLV_RING_ABORT)
            return 1;
    }
}

void tolvRing_end(const TolvRing& ring)
{
    ring.counters->ended.store(1, Release);
    signal(ring, TOLV_RING_WRITE_DONE);
}

void tolvRing_closeRead(const TolvRing& ring)
{
    release(ring, ring.counters->readIndex, ring.counters->readLength, TOLV_RING_READ_DONE);
}

uint32_t tolvRing_openRead(const TolvRing& ring, uint32_t n, uint8_t** place)
{
    tolvRing_closeRead(ring);
    TolvRingCounters& c = *ring.counters;
    const uint32_t read = c.readIndex.load(Relaxed);
    const uint32_t committed = c.writeIndex.load(Acquire) - read;
    return grant(ring, read, committed, n, c.readLength, place);
}

int tolvRing_openBlockingRead(const TolvRing& ring, uint32_t n, uint8_t** place, uint32_t* granted)
{
    *granted = 0;
    if (n == 0)
        return 0;
    for (;;) {
        // The end is looked at before the counters: what was committed
        // before it is still handed out.
        const bool ended = ring.counters->ended.load(Acquire);
        *granted = tolvRing_openRead(ring, n, place);
        if (*granted > 0)
            return 0;
        if (ended)
            return 1;
        waitStep(ring, TOLV_RING_WRITE_DONE);
    }
}

int tolvRing_readEntries(const TolvRing& ring, int bytes, char* destination)
{
    const uint32_t entries = bytes > 0 ? uint32_t(bytes) / ring.entryBytes : 0;
    if (entries == 0)
        return 0;
    uint8_t* place = nullptr;
    uint32_t granted = 0;
    if (tolvRing_openBlockingRead(ring, entries, &place, &granted) != 0)
        return -1;
    memcpy(destination, place, size_t(granted) * ring.entryBytes);
    return int(granted * ring.entryBytes);
}

uint32_t tolvRing_waiting(const TolvRing& ring)
{
    const TolvRingCounters& c = *ring.counters;
    // The reader's pair first: its sum never runs ahead of the committed count.
    const uint32_t taken = c.readIndex.load(Acquire) + c.readLength.load(Relaxed);
    return c.writeIndex.load(Acquire) - taken;
}

// The digitiser's sample rings: one single-producer single-consumer ring
// over a buffer of fixed-size entries, behind the triggered capture's
// FvstRing and the continuous counter's CounterRing.
//
// The four counters run freely (u32, wrapping); an entry's place is its
// count & (capacity - 1), the capacity a power of two. Each side writes only
// its own pair, with release stores that the other side's acquire loads
// pair with, so nothing is subtracted from the other side's count and no
// entry is handed out twice or lost. The writer's end (its task done, an
// abort) marks the ring ended: a reader then takes what was committed and
// is told the rest will not come, instead of waiting for ever.
//
// The board's txEvent carries the wake-ups: bit 1 read done, bit 2 write
// done, bit 4 abort. Every wait is a timed one, and the counters are looked
// at again after it, so a signal that comes between the look and the wait
// costs one time-out at most.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/rt_native.h"

constexpr unsigned long TOLV_RING_READ_DONE = 1;
constexpr unsigned long TOLV_RING_WRITE_DONE = 2;
constexpr unsigned long TOLV_RING_ABORT = 4;
// Each wait on the event lasts at most this long before the counters are
// looked at again.
constexpr uint64_t TOLV_RING_WAIT_NS = 100'000'000;

struct TolvRingCounters {
    std::atomic<uint32_t> writeIndex;   // entries committed by the writer
    std::atomic<uint32_t> writeLength;  // granted to the writer, not yet committed
    std::atomic<uint32_t> readIndex;    // entries released by the reader
    std::atomic<uint32_t> readLength;   // granted to the reader, not yet released
    std::atomic<uint8_t> ended;         // the writer has stopped
};

// One ring: its counters, its buffer of capacity entries of entryBytes.
struct TolvRing {
    TolvRingCounters* counters;
    uint8_t* buffer;
    uint32_t capacity;  // a power of two
    uint32_t entryBytes;
    RT_EVENT* event;
};

// Every counter 0, not ended.
void tolvRing_reset(const TolvRing& ring);

// ---- the writer
// Commits the entries granted (signals write done when there were any).
void tolvRing_closeWrite(const TolvRing& ring);
// Commits the first n of the entries granted (at most those) and drops the
// rest of the grant.
void tolvRing_closeWritePart(const TolvRing& ring, uint32_t n);
// Commits, then grants up to n free entries, contiguous up to the buffer's
// end; *place gets the first. Returns the entries granted (0: full).
uint32_t tolvRing_openWrite(const TolvRing& ring, uint32_t n, uint8_t** place);
// As the open, waiting while the ring is full. 0 with at least one entry
// granted, or 1 when an abort (bit 4) ended the wait, nothing granted.
int tolvRing_openBlockingWrite(const TolvRing& ring, uint32_t n, uint8_t** place, uint32_t* granted);
// The writer stops: the ring is ended and a waiting reader woken.
void tolvRing_end(const TolvRing& ring);

// ---- the reader
// Releases the entries granted (signals read done when there were any).
void tolvRing_closeRead(const TolvRing& ring);
// Releases, then grants up to n committed entries, contiguous up to the
// buffer's end. Returns the entries granted (0: none waiting).
uint32_t tolvRing_openRead(const TolvRing& ring, uint32_t n, uint8_t** place);
// As the open, waiting while nothing is committed and the ring has not
// ended. 0 with at least one entry granted (or n 0), 1 when the ring has
// ended with nothing left.
int tolvRing_openBlockingRead(const TolvRing& ring, uint32_t n, uint8_t** place, uint32_t* granted);
// A block reader's call: releases the last grant, waits for entries, copies
// whole entries (at most bytes) to destination. The bytes copied, 0 when
// fewer than one entry was asked, -1 once the ring has ended and all was
// read.
int tolvRing_readEntries(const TolvRing& ring, int bytes, char* destination);
// Committed entries not yet granted to the reader.
uint32_t tolvRing_waiting(const TolvRing& ring);

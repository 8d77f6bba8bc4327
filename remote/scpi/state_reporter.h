// The changed-settings journal: the header collector, which the node checks
// fill while a message unit is parsed, the journal of the headers of the
// setting commands that succeeded, each with a sequence stamp, and the
// consumers (links) that read it back. Executor thread only; no lock.
#pragma once

#include <cstdint>

struct ScpiLink;

constexpr int STATE_REPORTER_HEADER_SIZE = 32;
// Longest collected header; a longer one is not journalled.
constexpr int STATE_REPORTER_HEADER_MAX = 30;

constexpr int STATE_REPORTER_ENTRIES = 100;
constexpr int STATE_REPORTER_CONSUMERS = 64;

struct StateReporterEntry {
    char header[STATE_REPORTER_HEADER_SIZE];  // empty: free
    uint32_t stamp;
};

struct StateReporter {
    StateReporterEntry entries[STATE_REPORTER_ENTRIES];
    char collector[STATE_REPORTER_HEADER_SIZE];  // ':SOUR:FREQ', short forms each behind ":"
    uint8_t collectorEnabled;                    // 0 once the header grew too long
    ScpiLink* consumers[STATE_REPORTER_CONSUMERS];  // NULL = free
    uint32_t consumerStamps[STATE_REPORTER_CONSUMERS];  // counter at each consumer's last complete read
    uint32_t counter;                               // stamp of the next write
};

extern StateReporter state_reporter;

// All empty, counter 0 (called once at start-up by scpi_link_initAll).
void state_reporter_init(void);

// Enables and empties the collector (start of every message unit).
void state_reporter_collectorClear(void);
// Appends ":" and the first length characters of name; 0, or -350 when the
// header would exceed STATE_REPORTER_HEADER_MAX characters (the collector is
// then emptied and disabled for the rest of the unit).
int state_reporter_collectorAppend(const char* name, int length);
// Removes the last ":node" again (optional nodes); 0.
int state_reporter_collectorRemove(void);

// Records the collected header (an equal entry, else the first free one,
// else the oldest) with the counter as its stamp and empties the collector;
// nothing when the collector is empty. 0.
int state_reporter_write(void);
// The link's consumer number (0 to 63), taking the first free slot for a
// new link; -1 when all are taken.
int state_reporter_assignConsumerNumber(ScpiLink* link);
// Mode bits of state_reporter_read.
constexpr int STATE_REPORTER_WITH_VALUE = 0x1;    // each header with its current value
constexpr int STATE_REPORTER_ONLY_CHANGED = 0x2;  // only entries since the link's last complete read
// The index-th selected journal line into buffer (at most size bytes with
// the NUL): 0 with *length 0 past the last one (the consumer's read is then
// complete), or -350 with *length 0 when not even the header fits.
int state_reporter_read(ScpiLink* link, char* buffer, int size, int* length, int index, int mode);

// The changed-settings journal. So far its start-up call and the header
// collector, which the node checks fill while a message unit is parsed.
#pragma once

#include <cstdint>

constexpr int STATE_REPORTER_HEADER_SIZE = 32;
// Longest collected header; a longer one is not journalled.
constexpr int STATE_REPORTER_HEADER_MAX = 30;

struct StateReporter {
    char collector[STATE_REPORTER_HEADER_SIZE];  // ':SOUR:FREQ', short forms each behind ":"
    uint8_t collectorEnabled;                    // 0 once the header grew too long
};

extern StateReporter state_reporter;

// All empty (called once at start-up by scpi_link_initAll).
void state_reporter_init(void);

// Enables and empties the collector (start of every message unit).
void state_reporter_collectorClear(void);
// Appends ":" and the first length characters of name; 0, or -350 when the
// header would exceed STATE_REPORTER_HEADER_MAX characters (the collector is
// then emptied and disabled for the rest of the unit).
int state_reporter_collectorAppend(const char* name, int length);
// Removes the last ":node" again (optional nodes); 0.
int state_reporter_collectorRemove(void);

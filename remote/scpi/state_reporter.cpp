#include "remote/scpi/state_reporter.h"

#include <cstring>

StateReporter state_reporter;

void state_reporter_init(void)
{
    state_reporter.collector[0] = '\0';
    state_reporter.collectorEnabled = 0;
}

void state_reporter_collectorClear(void)
{
    state_reporter.collectorEnabled = 1;
    state_reporter.collector[0] = '\0';
}

int state_reporter_collectorAppend(const char* name, int length)
{
    if (!state_reporter.collectorEnabled)
        return 0;
    size_t used = strlen(state_reporter.collector);
    if (length < 0 || used + 1 + size_t(length) > size_t(STATE_REPORTER_HEADER_MAX)) {
        state_reporter.collectorEnabled = 0;
        state_reporter.collector[0] = '\0';
        return -350;
    }
    char* end = state_reporter.collector + used;
    *end++ = ':';
    memcpy(end, name, size_t(length));
    end[length] = '\0';
    return 0;
}

int state_reporter_collectorRemove(void)
{
    char* text = state_reporter.collector;
    char* last = strrchr(text, ':');
    // A single element (or none) stays: only inner optional nodes are removed.
    if (strlen(text) >= 2 && last && last != text)
        *last = '\0';
    return 0;
}

/*
 * Keeps a journal of changed settings and gives it to each link as text lines. The header of a
 * command is built up in the collector, and state_reporter_write then moves it into the entry
 * table, stamped with a running counter. state_reporter_read lists the table by index and can
 * leave out what a link has already read, by comparing stamps. Everything sits in one global
 * object without a lock, so the calls must not overlap.
 */
#include "remote/scpi/state_reporter.h"

#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "remote/scpi/scpi_store.h"

StateReporter state_reporter;

void state_reporter_init(void)
{
    // This leaves the collector disabled, so appends are ignored until the first
    // state_reporter_collectorClear.
    state_reporter = StateReporter{};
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
    // The negative test comes first because the cast would turn such a length into a huge size. At
    // 30 characters the NUL still fits the 32-byte collector.
    if (length < 0 || used + 1 + size_t(length) > size_t(STATE_REPORTER_HEADER_MAX)) {
        state_reporter.collectorEnabled = 0;
        // An empty collector makes state_reporter_write do nothing, so no half header is recorded.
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
    // ":SOUR:FREQ" shrinks to ":SOUR".
    char* last = strrchr(text, ':');
    // A single element (or none) stays: only inner optional nodes are removed.
    if (strlen(text) >= 2 && last && last != text)
        *last = '\0';
    return 0;
}

namespace {

// Age of a stamp, modulo 2^32, so that the counter may wrap.
uint32_t ageOf(uint32_t stamp)
{
    // With the counter at 2, the stamp 0xffffffff has age 3.
    return state_reporter.counter - stamp;
}

bool isFree(const StateReporterEntry& e)
{
    return e.header[0] == '\0';
}

}  // namespace

int state_reporter_write(void)
{
    StateReporter& r = state_reporter;
    if (r.collector[0] == '\0')
        return 0;
    StateReporterEntry* target = nullptr;
    for (StateReporterEntry& e : r.entries) {
        // Entries are taken in order and never freed: the first free one
        // ends the used part.
        if (isFree(e) || strcmp(e.header, r.collector) == 0) {
            target = &e;
            break;
        }
    }
    if (!target) {
        target = &r.entries[0];
        for (StateReporterEntry& e : r.entries)
            if (ageOf(e.stamp) > ageOf(target->stamp))
                target = &e;
    }
    static_assert(sizeof target->header == sizeof r.collector);
    memcpy(target->header, r.collector, sizeof target->header);
    target->header[sizeof target->header - 1] = '\0';
    // A repeated header gets its new stamp in its old place, so it is listed once, and the listing
    // follows table order rather than time.
    target->stamp = r.counter++;
    r.collector[0] = '\0';
    return 0;
}

int state_reporter_assignConsumerNumber(ScpiLink* link)
{
    StateReporter& r = state_reporter;
    int free = -1;
    // Looks at the remaining slots even after finding a free one, so that a link behind a gap is
    // not registered twice.
    for (int i = 0; i < STATE_REPORTER_CONSUMERS; i++) {
        if (r.consumers[i] == link) {
            printd("state_reporter_assignConsumerNumber(): SCPI_LINK %p is consumer %d\n", static_cast<void*>(link), i);
            return i;
        }
        if (!r.consumers[i] && free < 0)
            free = i;
    }
    if (free < 0)
        return -1;
    r.consumers[free] = link;
    printd("state_reporter_assignConsumerNumber(): SCPI_LINK %p assigned new consumer %d\n", static_cast<void*>(link),
           free);
    return free;
}

int state_reporter_read(ScpiLink* link, char* buffer, int size, int* length, int index, int mode)
{
    StateReporter& r = state_reporter;
    *length = 0;
    const int consumer = state_reporter_assignConsumerNumber(link);
    // Without a consumer number there is no stored stamp to compare with, so the whole journal is
    // listed.
    const bool onlyChanged = (mode & STATE_REPORTER_ONLY_CHANGED) && consumer >= 0;
    const StateReporterEntry* found = nullptr;
    int selected = 0;
    // If the last complete read stored 5, the next write also gets stamp 5 and is reported, while
    // an entry with stamp 4 is older and skipped.
    for (const StateReporterEntry& e : r.entries) {
        if (isFree(e))
            break;
        // Not older than the consumer's last complete read.
        if (onlyChanged && ageOf(e.stamp) > ageOf(r.consumerStamps[consumer]))
            continue;
        if (selected++ == index) {
            found = &e;
            break;
        }
    }
    if (!found) {
        // Reaching the end moves the link's mark, in either mode. A listing broken off earlier
        // leaves it, so the same changes are reported again.
        if (consumer >= 0)
            r.consumerStamps[consumer] = r.counter;
        return 0;
    }

    char value[SCPI_NESTED_ANSWER_AREA];
    value[0] = '\0';
    const size_t headerLength = strlen(found->header);
    if ((mode & STATE_REPORTER_WITH_VALUE) && headerLength <= STATE_REPORTER_HEADER_MAX - 1) {
        char query[STATE_REPORTER_HEADER_SIZE + 1];
        snprintf(query, sizeof query, "%s?", found->header);
        // A list answer (a continuation) gives no value.
        scpi_nestedQuery(link, query, value);
    }
    if (size <= 0)
        return -350;
    int n = value[0] ? snprintf(buffer, size_t(size), "%s %s", found->header, value)
                     : snprintf(buffer, size_t(size), "%s", found->header);
    // A longer n means the line was truncated; the header alone is then tried.
    if (n >= 0 && n < size) {
        *length = n;
        return 0;
    }
    if (int(headerLength) < size) {
        *length = snprintf(buffer, size_t(size), "%s", found->header);
        return 0;
    }
    buffer[0] = '\0';
    return -350;
}

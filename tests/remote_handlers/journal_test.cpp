// The changed-settings journal: recording, consumers and the read-out
// through the settings list query.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "remote/scpi/param_list.h"
#include "remote/scpi/state_reporter.h"
#include "tests/remote_handlers/handlers_fixture.h"

namespace {

// Puts the header into the collector as it stands, colons included, and journals it without a
// parse. The write empties the collector again.
void journalHeader(const char* header)
{
    state_reporter_collectorClear();
    snprintf(state_reporter.collector, sizeof state_reporter.collector, "%s", header);
    state_reporter_write();
}

struct JournalTest : HandlersTest {
    ScpiLink other{};
    char answer[1024 + SCPI_ANSWER_SPARE];

    // One settings query on a link with a mode word, called until the
    // continuation is gone (size: the room of every answer buffer).
    std::string settings(ScpiLink* l, int mode, int size = 1024)
    {
        std::string joined;
        // A continuation left over from an unfinished read would otherwise stay on the link and be
        // taken for this query's.
        l->continuation = ScpiContinuation{};
        paramListParser_configure(l, ScpiListOperation{}, mode);
        char text[1] = "";
        ScpiContinuationHandler call = paramListParser_systSettQuery;
        // The first call goes to the query handler itself; after that the link's continuation says
        // who supplies the next piece, and a null one ends the read-out.
        while (call) {
            int n = call(l, text, answer, size, 0);
            // 1 with an empty text is an empty answer line.
            joined.append(answer, n == 1 && answer[0] == 0 ? 0 : size_t(n));
            call = l->continuation.continuation;
        }
        return joined;
    }
};

TEST_F(JournalTest, AnEqualHeaderIsUpdatedAFullJournalLosesItsOldest)
{
    journalHeader(":FREQ");
    journalHeader(":FREQ");
    EXPECT_STREQ(state_reporter.entries[0].header, ":FREQ");
    // The counter starts at 0, so the first write got stamp 0 and the second moved the same entry
    // to 1, with the counter now at 2.
    EXPECT_EQ(state_reporter.entries[0].stamp, 1u);
    EXPECT_EQ(state_reporter.entries[1].header[0], '\0');
    EXPECT_EQ(state_reporter.collector[0], '\0');
    state_reporter_write();  // empty collector: nothing
    EXPECT_EQ(state_reporter.counter, 2u);

    // Across the counter's wrap the age is still counter - stamp.
    for (uint32_t start : {0u, 0xffffffd0u}) {
        // The second start value is 48 short of the wrap, so a counter that begins there is back
        // at 0 after 48 writes.
        SCOPED_TRACE(start);
        state_reporter_init();
        state_reporter.counter = start;
        for (int i = 0; i < STATE_REPORTER_ENTRIES; i++)
            journalHeader((":H" + std::to_string(i)).c_str());
        journalHeader(":H0");  // entry 0 is now the newest
        journalHeader(":NEW");
        // Entry 0 was refreshed, which leaves entry 1 as the oldest; :NEW takes its place, and
        // then entry 2 is the oldest for :NEWER.
        EXPECT_STREQ(state_reporter.entries[1].header, ":NEW");
        journalHeader(":NEWER");
        EXPECT_STREQ(state_reporter.entries[2].header, ":NEWER");
        EXPECT_STREQ(state_reporter.entries[0].header, ":H0");
    }
}

TEST_F(JournalTest, ConsumersAreLinksUpToSixtyFour)
{
    std::vector<ScpiLink> links(STATE_REPORTER_CONSUMERS + 1);
    for (int i = 0; i < STATE_REPORTER_CONSUMERS; i++)
        EXPECT_EQ(state_reporter_assignConsumerNumber(&links[size_t(i)]), i);
    // A link that already has a number gets the same one again, so asking twice uses up no place;
    // only a new link beyond the limit gets -1.
    EXPECT_EQ(state_reporter_assignConsumerNumber(&links[5]), 5);
    EXPECT_EQ(state_reporter_assignConsumerNumber(&links.back()), -1);
}

TEST_F(JournalTest, ChangedQueryShowsWhatChangedSinceTheLinksLastRead)
{
    journalHeader(":FREQ");
    journalHeader(":FREQ");
    journalHeader(":OUTP");
    EXPECT_EQ(settings(&link, STATE_REPORTER_ONLY_CHANGED), ":FREQ;:OUTP");
    EXPECT_EQ(settings(&link, STATE_REPORTER_ONLY_CHANGED), "");
    // Another link's setting shows once.
    journalHeader(":FREQ");
    // This link has not read before, so it gets both headers, while the first link below sees just
    // the :FREQ written since its own last read.
    EXPECT_EQ(settings(&other, STATE_REPORTER_ONLY_CHANGED), ":FREQ;:OUTP");
    EXPECT_EQ(settings(&link, STATE_REPORTER_ONLY_CHANGED), ":FREQ");
    EXPECT_EQ(settings(&link, STATE_REPORTER_ONLY_CHANGED), "");
    // Without the changed-only mode the link's last read plays no part and the whole journal is
    // shown.
    EXPECT_EQ(settings(&link, 0), ":FREQ;:OUTP");
    EXPECT_EQ(errors(), std::vector<int>{});
}

TEST_F(JournalTest, ACutReadOutIsRepeatedInFull)
{
    for (int i = 0; i < 40; i++)
        journalHeader((":SOUR:POW" + std::to_string(i)).c_str());
    // A first answer buffer, then the message is dropped (a device clear).
    char text[1] = "";
    paramListParser_configure(&link, ScpiListOperation{}, STATE_REPORTER_ONLY_CHANGED);
    int n = paramListParser_systSettQuery(&link, text, answer, 100, 0);
    // The first piece may run past its room of 100, into the spare bytes of the answer buffer.
    EXPECT_GE(n, 100);
    ASSERT_NE(link.continuation.continuation, nullptr);
    std::string all = settings(&link, STATE_REPORTER_ONLY_CHANGED, 100);
    // The 40 headers are joined by 39 semicolons, so none was lost: the broken-off read did not
    // count as read, and only the complete one makes the next query empty.
    EXPECT_EQ(std::count(all.begin(), all.end(), ';'), 39);
    EXPECT_EQ(settings(&link, STATE_REPORTER_ONLY_CHANGED), "");
}

TEST_F(JournalTest, ValuesComeFromNestedQueriesThatLeaveTheLinkAlone)
{
    journalHeader(":FREQ");
    journalHeader(":LIST:FREQ");
    journalHeader(":SOUR:POW:LEV:IMM:AMPL:OFFS:XY");  // 30 characters: no room for the "?"
    scripted.answers = {{":FREQ?", "2000000000.00000000000000000000"}};
    scripted.lists = {":LIST:FREQ?"};
    snprintf(link.storedPath, sizeof link.storedPath, "SOUR:FREQ");
    // The cursor stands in the middle of the path, so a nested query that resets or moves it is
    // noticed.
    link.pathCursor = link.storedPath + 5;
    state_reporter_collectorClear();
    // Stands for the header of the query being run. Each nested parse clears the collector and
    // fills it with its own nodes, so the reader has to put ":SYST" back afterwards.
    state_reporter_collectorAppend("SYST", 4);
    EXPECT_EQ(settings(&link, STATE_REPORTER_WITH_VALUE),
              ":FREQ 2000000000.00000000000000000000;:LIST:FREQ;:SOUR:POW:LEV:IMM:AMPL:OFFS:XY");
    // The third header is not queried at all, and the list query gives no value, so both appear as
    // bare headers.
    EXPECT_EQ(scripted.texts(), (std::vector<std::string>{":FREQ?", ":LIST:FREQ?"}));
    EXPECT_STREQ(link.storedPath, "SOUR:FREQ");
    EXPECT_EQ(link.pathCursor, link.storedPath + 5);
    EXPECT_STREQ(state_reporter.collector, ":SYST");
    EXPECT_EQ(state_reporter.collectorEnabled, 1);
}

TEST_F(JournalTest, ALineThatDoesNotFitKeepsItsHeaderOrFails)
{
    journalHeader(":FREQ");
    scripted.answers = {{":FREQ?", "2000000000.00000000000000000000"}};
    char buffer[16];
    int length = -1;
    // Header, blank and value need 5 + 1 + 31 = 37 characters, far more than the 16 bytes hold, so
    // the value is dropped and the call still succeeds.
    EXPECT_EQ(state_reporter_read(&link, buffer, sizeof buffer, &length, 0, STATE_REPORTER_WITH_VALUE), 0);
    EXPECT_STREQ(buffer, ":FREQ");
    EXPECT_EQ(length, 5);
    // ":FREQ" needs 6 bytes with its NUL: 5 fail with -350 and length 0, 6 are just enough.
    EXPECT_EQ(state_reporter_read(&link, buffer, 5, &length, 0, 0), -350);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(state_reporter_read(&link, buffer, 6, &length, 0, 0), 0);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(state_reporter_read(&link, buffer, 6, &length, 1, 0), 0);  // past the end
    EXPECT_EQ(length, 0);
}

}  // namespace

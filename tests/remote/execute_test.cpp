#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/zrstuff.h"
#include "device/device_table.h"
#include "platform/clock.h"
#include "remote/scpi/scpi_blockdata.h"
#include "tests/support/link_fixture.h"

namespace {

using Units = std::vector<std::string>;

TEST(Executor, QueryInTwoPiecesRunsOnceAfterTheSecond)
{
    LinkFixture f;
    f.fake.answers["SYST:ERR?"] = "0";
    f.send("SYST:ER");
    f.pass();
    EXPECT_TRUE(f.fake.units.empty());
    EXPECT_EQ(f.take(), "");
    EXPECT_EQ(f.exchange("R?\n"), "0\n");
    EXPECT_EQ(f.fake.units, Units{"SYST:ERR?"});
}

TEST(Executor, UnitsOfOneMessageJoinWithSemicolons)
{
    LinkFixture f;
    f.fake.answers = {{"A?", "1"}, {"B?", "2"}};
    EXPECT_EQ(f.exchange("A?;B?\n"), "1;2\n");
    EXPECT_EQ(f.exchange("SET;A?;SET;B?\nA?\n"), "1;2\n1\n");
    EXPECT_EQ(f.exchange("EMPTY?;A?\n"), ";1\n");
    EXPECT_EQ(f.fake.units, (Units{"A?", "B?", "SET", "A?", "SET", "B?", "A?", "EMPTY?", "A?"}));
}

TEST(Executor, FullBufferWithoutMessageEndRunsAsPartialRanges)
{
    // Up to the last comma first; the rest of a list waits for more text.
    LinkFixture f(16, 64);
    f.fake.hook = [](ScpiLink* link, char* text, char*, int) {
        if (std::string(text).rfind("LIST", 0) == 0)
            link->continuation.continuation = [](ScpiLink*, char*, char*, int, int) { return 0; };
        else if (link->continuation.continuation)
            link->continuation.continuation = nullptr;
        return -1;
    };
    EXPECT_EQ(f.send("LIST 1,2,3,45678"), 16);
    f.pass();
    EXPECT_EQ(f.fake.units, Units{"LIST 1,2,3"});
    EXPECT_EQ(f.fake.partials, std::vector<int>{1});
    EXPECT_EQ(std::string(f.link.cmdBuffer, size_t(f.link.cmdLength)), "45678");
    f.send("\n");
    f.pass();
    EXPECT_EQ(f.fake.units.back(), "45678");
    EXPECT_EQ(f.fake.partials.back(), 0);

    // Behind the last data terminator of the compatibility set.
    LinkFixture g(16, 64);
    g.send("ZL0 100 MH 200 M");
    g.pass();
    EXPECT_EQ(g.fake.units, Units{"ZL0 100 MH"});

    // Neither: the whole text, no character lost.
    LinkFixture h(8, 64);
    h.send("ABCDEFGH");
    h.pass();
    EXPECT_EQ(h.fake.units, Units{"ABCDEFGH"});
    EXPECT_EQ(h.link.cmdLength, 0);
}

TEST(Executor, BlockHeaderHandsTheDataToTheReceive)
{
    LinkFixture f;
    f.fake.answers["Q?"] = "ok";
    std::string data(100, 'x');
    data[10] = '\n';  // a newline inside the data ends no message
    data[20] = ';';
    EXPECT_EQ(f.exchange("RECV #3100" + data + "\nQ?\n"), "ok\n");
    EXPECT_EQ(f.fake.units, (Units{"RECV #3100", "", "Q?"}));
    EXPECT_EQ(f.fake.received, data);
    EXPECT_EQ(f.fake.receiveDone, 1);
}

TEST(Executor, EmptyBlockDoesNotHoldBackTheNextMessage)
{
    LinkFixture f;
    f.fake.answers["Q?"] = "ok";
    EXPECT_EQ(f.exchange("RECV #10\nQ?\n"), "ok\n");
    EXPECT_EQ(f.fake.receiveDone, 1);
    EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link));
}

TEST(Executor, HeaderSplitOverTwoReads)
{
    LinkFixture f;
    f.send("RECV #3");
    f.pass();
    EXPECT_TRUE(f.fake.units.empty());
    f.send("1");
    f.pass();
    EXPECT_TRUE(f.fake.units.empty());
    f.send("00");  // the last digit: the data start right behind it
    f.pass();
    EXPECT_EQ(f.fake.units, Units{"RECV #3100"});
    EXPECT_TRUE(scpi_exec_receivingBlockData(&f.link));
    std::string data(100, '\x01');
    f.send(data);
    f.pass();
    EXPECT_EQ(f.fake.received, data);
    EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link));
}

TEST(Executor, TheEndByteBelongsToItsUnit)
{
    LinkFixture f;
    f.fake.answers["*IDN?"] = "ID";
    char* dst;
    zrcommOpenCmd(&f.link, &dst);
    memcpy(dst, "*IDN?NEXT", 9);
    zrcommEndCmd(&f.link, 5);
    zrcommCloseCmd(&f.link, 9);
    f.pass();
    EXPECT_EQ(f.fake.units, Units{"*IDN?"});
    EXPECT_EQ(f.take(), "ID\n");
    EXPECT_EQ(std::string(f.link.cmdBuffer, size_t(f.link.cmdLength)), "NEXT");
}

TEST(Executor, BytesBelowBangBecomeBlanks)
{
    LinkFixture f;
    f.send("A\tB\r\n");
    f.pass();
    EXPECT_EQ(f.fake.units, Units{"A B "});
}

int clears = 0;
int countClear(DeviceRecord*)
{
    return ++clears;
}

TEST(Executor, DeviceClearDuringAPartialMessage)
{
    LinkFixture f;
    Device_clear = countClear;
    clears = 0;
    f.send("HALF A MESS");
    f.pass();
    f.link.clearRequest = 1;
    f.pass();
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(f.link.cmdLength, 0);
    EXPECT_EQ(f.link.handleRequest, 1);  // the requester waits for the next pass
    f.pass();
    EXPECT_EQ(f.link.handleRequest, 0);
    EXPECT_TRUE(f.fake.units.empty());
}

TEST(Executor, DeviceClearCancelsReceiveAndSendOfOneMessage)
{
    LinkFixture f(64, 16);
    // One message starts a send that does not fit and then a receive.
    f.send("SEND:" + std::string(40, 's') + ";RECV #15\n");
    f.pass();
    EXPECT_TRUE(scpi_exec_receivingBlockData(&f.link));
    EXPECT_TRUE(scpi_exec_sendingBlockData(&f.link));
    f.link.clearRequest = 1;
    f.pass();
    EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link));
    EXPECT_FALSE(scpi_exec_sendingBlockData(&f.link));
    f.pass();
    EXPECT_EQ(f.take(), "");  // nothing refills the emptied answer
}

TEST(Executor, SendFillsTheAnswerPassAfterPass)
{
    LinkFixture f(64, 16);
    std::string text = lengthAnswer(40);
    f.send("SEND:" + text + "\n");
    std::string out;
    int more = 0;
    int passes = 0;
    do {
        f.pass();
        out += f.take(1 << 30, &more);
        passes++;
    } while (more && passes < 20);
    // Binary framing: header length 0, data length, data.
    EXPECT_EQ(out, std::string("\0\0\0\0\x28\0\0\0", 8) + text);
    EXPECT_GE(passes, 3);
}

// Answers of room, room + 1 and room + 132 bytes taken in small reads
// come out in order, with one newline.
TEST(Executor, LongAnswersComeOutWhole)
{
    const int answerSize = 64;
    const int room = answerSize - 2;
    for (int n : {room - 1, room, room + 1, room + 2, room + 60, room + 132}) {
        for (int takeSize : {1, 7, 1000}) {
            LinkFixture f(64, answerSize);
            f.fake.answers["Q?"] = "ok";
            std::string unit = "LEN:" + std::to_string(n);
            std::string out = f.exchange(unit + "\n", takeSize);
            EXPECT_EQ(out, lengthAnswer(n) + "\n") << n << " in reads of " << takeSize;
            EXPECT_EQ(f.exchange("Q?\n", takeSize), "ok\n");
        }
    }
}

// While a cut answer waits, no further message of the link runs; the
// rest of the cut one joins it.
TEST(Executor, CutAnswerHoldsBackTheFollowingMessages)
{
    LinkFixture f(128, 32);
    f.fake.answers = {{"A?", "1"}, {"B?", "2"}};
    f.send("LEN:100;A?\nB?\n");
    f.pass();
    EXPECT_EQ(f.fake.units, Units{"LEN:100"});
    std::string out;
    int more = 1;
    int guard = 0;
    while (more && guard++ < 100) {
        out += f.take(5, &more);
        f.pass();
    }
    out += f.take();
    EXPECT_EQ(out, lengthAnswer(100) + ";1\n2\n");
    EXPECT_EQ(f.fake.units, (Units{"LEN:100", "A?", "B?"}));
}

// A client that leaves (a drop) takes its waiting cut answer with it; the
// next client's messages run.
TEST(Executor, DropTakesAWaitingCutAnswer)
{
    LinkFixture f(128, 32);
    f.fake.answers["Q?"] = "ok";
    f.send("LEN:100\n");
    f.pass();
    ASSERT_NE(f.link.overflowCount, 0);
    f.link.clearRequest = SCPI_CLEAR_DROP;
    f.pass();
    EXPECT_EQ(f.link.handleRequest, 0);  // a drop ends the requester's wait with its pass
    EXPECT_EQ(f.link.overflowCount, 0);
    EXPECT_EQ(f.exchange("Q?\n"), "ok\n");
}

// A drop that arrives while a message runs: the pass goes on over the
// emptied link, and nothing of the old text runs.
TEST(Executor, DropWhileAMessageRuns)
{
    LinkFixture f;
    f.fake.answers = {{"A?", "1"}, {"B?", "2"}};
    f.fake.hook = [](ScpiLink* link, char* text, char*, int) {
        if (std::string(text) == "A?") {
            ScpiMutexGuard lock(&link->mutex);
            link->clearRequest = SCPI_CLEAR_DROP;
        }
        return -1;
    };
    f.send("A?\nB?;LEN:2000\n");
    f.pass();
    EXPECT_EQ(f.fake.units, Units{"A?"});
    EXPECT_EQ(f.link.cmdLength, 0);
    EXPECT_EQ(f.link.handleRequest, 0);
    EXPECT_EQ(f.take(), "");
    f.fake.hook = nullptr;
    EXPECT_EQ(f.exchange("B?\n"), "2\n");
}

std::string periodicLog;
int recordPeriodic(DeviceRecord*, uint8_t risen, uint8_t counter)
{
    periodicLog += std::to_string(risen) + "/" + std::to_string(counter) + " ";
    return 0;
}

int deferredRuns = 0;
void countDeferred(void*)
{
    deferredRuns++;
}

struct Tick : ::testing::Test {
    ScpiLink* list = nullptr;
    void SetUp() override
    {
        device_table_reset();
        platform_clock_setFake(true, 5 * 1000000000LL + 900000000LL);
        scpi_execute_reset();
        deferredCalls[0] = deferredCalls[1] = DeferredCall{};
    }
    void TearDown() override
    {
        platform_clock_setFake(false);
        device_table_reset();
        deferredCalls[0] = deferredCalls[1] = DeferredCall{};
    }
};

TEST_F(Tick, PeriodicGetsTheRisenCounterBits)
{
    Device_periodic = recordPeriodic;
    periodicLog.clear();
    for (int i = 0; i < 8; i++)
        scpi_execute(list, nullptr, 250);
    EXPECT_EQ(periodicLog, "1/1 2/2 1/3 4/4 1/5 2/6 1/7 8/8 ");
}

TEST_F(Tick, DeferredCallRunsOnTheNinthTick)
{
    deferredRuns = 0;
    scpi_execute(list, nullptr, 250);  // the first step ticks at once
    ASSERT_EQ(zrstuff_deferredCall(countDeferred, nullptr, 2000000), 0);
    for (int tick = 1; tick <= 8; tick++) {
        scpi_execute(list, nullptr, 250);
        EXPECT_EQ(deferredRuns, 0) << tick;
    }
    scpi_execute(list, nullptr, 250);
    EXPECT_EQ(deferredRuns, 1);
    EXPECT_EQ(deferredCalls[0].function, nullptr);
}

TEST_F(Tick, DeadlineSnapsToTheNextSecond)
{
    // Start at 5.9 s: the deadline 6.15 s would cross the second, so it
    // becomes 6.0 s.
    scpi_execute(list, nullptr, 250);
    EXPECT_EQ(scpi_execute_tickCounter(), 1);
    scpi_execute(list, nullptr, 250);
    EXPECT_EQ(platform_clock_ns(), 6 * 1000000000LL);
    EXPECT_EQ(scpi_execute_tickCounter(), 2);
    scpi_execute(list, nullptr, 250);
    EXPECT_EQ(platform_clock_ns(), 6 * 1000000000LL + 250000000LL);
}

TEST_F(Tick, ARequestPassesWithoutWaitingOrTicking)
{
    LinkFixture f;
    platform_clock_setFake(true, 0);
    scpi_execute_reset();
    scpi_execute(f.list, nullptr, 250);
    int64_t before = platform_clock_ns();
    f.fake.answers["Q?"] = "1";
    f.send("Q?\n");
    scpi_link_doHandle(&f.link);
    scpi_execute(f.list, nullptr, 250);
    EXPECT_EQ(platform_clock_ns(), before);
    EXPECT_EQ(scpi_execute_tickCounter(), 1);
    EXPECT_EQ(f.take(), "1\n");
}

}  // namespace

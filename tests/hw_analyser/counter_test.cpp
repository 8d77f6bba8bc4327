// The continuous counter on the simulated soft core: gate and block
// arithmetic, the record conversion, the task's items and ring, the block
// reader, stop, overflow, and one acquisition at a time.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hw/analyser/tolv_adfpga.h"
#include "sim/adfpga_cntr.h"
#include "tests/hw_analyser/capture_fixture.h"
#include "tests/hw_analyser/oper_bits.h"
#include "tests/support/deadline.h"

namespace {

std::atomic<uint16_t>& operBits = OperBits::bits();

// The index counts 32-bit words, not bytes. The copy avoids an unaligned read, and nothing checks
// the range, so the caller must keep 4 * index + 4 within the vector.
uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t index)
{
    uint32_t w;
    memcpy(&w, bytes.data() + 4 * index, 4);
    return w;
}

// Drops each item equal to one of the polls and keeps the order and the repeats of the others, so
// that expected lists do not depend on how often the task polled.
std::vector<std::string> without(const std::vector<std::string>& items, const std::vector<std::string>& polls)
{
    std::vector<std::string> out;
    for (const std::string& item : items)
        if (std::find(polls.begin(), polls.end(), item) == polls.end())
            out.push_back(item);
    return out;
}

class CounterTest : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        OperBits::attach();
    }
    void TearDown() override
    {
        // Comes before the detach and the base teardown, so that a count left running by a test
        // ends while the board and its operation bits are still in place.
        TOLV_ADFPGA_cntrAbort(&board);
        OperBits::detach();
        CaptureTest::TearDown();
    }

    // The items since the last look, the polls left out.
    std::vector<std::string> takeCommands() { return without(takeItems(), {"freqat", "freqap"}); }

    bool waitForBytes(uint32_t bytes)
    {
        return test_waitUntil([&] { return TOLV_ADFPGA_getCntrAvailableBytes(&board) >= bytes; });
    }

    bool waitForTaskEnd()
    {
        // The guard gives 0 once no task runs and -221 while one does. The task's result can still
        // be fetched by taskResult() afterwards.
        return test_waitUntil([&] { return TOLV_ADFPGA_guardTask(&board) == 0; });
    }

    int taskResult()
    {
        int result = 0;
        TOLV_ADFPGA_joinTransferTask(&board, &result);
        return result;
    }
};

class CounterGeneration1Test : public CaptureGeneration1Test {};

}  // namespace

TEST(CounterArithmetic, GateTimesAreClampedToTheCounterAndItsTwentyFourBits)
{
    DigitizerBoard board{};
    // The counts are in ticks of 250 MHz: 0.001 s is 250000 ticks and gives 249999. A time outside
    // the range still sets the nearest limit but returns -224; 0.08 s would be 20000000 ticks,
    // more than 24 bits hold. NAN ends at the lower limit.
    const struct {
        double seconds;
        uint32_t count;
        int result;
    } cases[] = {
        {1e-5, 24999, -224},      {1e-4, 24999, 0},    {0.001, 249999, 0}, {0.05, 12499999, 0},
        {0.08, 0xFFFFFF, -224},   {0.5, 0xFFFFFF, -224}, {NAN, 24999, -224},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TOLV_ADFPGA_cntrSetGateTime(&board, c.seconds), c.result) << c.seconds;
        EXPECT_EQ(board.cntrGateCount, c.count) << c.seconds;
    }
    TOLV_ADFPGA_cntrSetGateTime(&board, 0.1);
    EXPECT_EQ(TOLV_ADFPGA_cntrGetGateTime(&board), 16777217 / 250e6);
    EXPECT_EQ(TOLV_ADFPGA_cntrRecordsPerBlock(&board), 2u);  // 0.2 s of 67.1 ms gates
    TOLV_ADFPGA_cntrSetGateTime(&board, 1e-4);
    // Count 24999 reads back as a gate of 25001 ticks, and 0.2 s holds 1999 whole ones of these,
    // so here the cap decides.
    EXPECT_EQ(TOLV_ADFPGA_cntrRecordsPerBlock(&board), 1000u);  // 1999 would exceed the staging buffer
    EXPECT_EQ(TOLV_ADFPGA_setCntrDDCPhaseIncrement(&board, 1000), 0);
    // 1000 comes back as 768, the multiple of 256 just below it; the same number goes out in the
    // ddcd item.
    EXPECT_EQ(TOLV_ADFPGA_getCntrDDCPhaseIncrement(&board), 768u);
}

TEST(CounterArithmetic, RatiosAndTheRecordConversion)
{
    // The values follow b / (b - a) scaled by 2^32: for -100 and 300 that is 300 / 400, or
    // 0xC0000000. Equal inputs and negative quotients give 0, and quotients of 1 or more saturate.
    // In the last case b - a is 2^32 - 1, which does not fit in 32 signed bits.
    const struct {
        int32_t a, b;
        uint32_t ratio;
    } cases[] = {
        {0, 12345, 0xFFFFFFFFu}, {-100, 300, 0xC0000000u}, {5, 5, 0u},
        {100, 300, 0xFFFFFFFFu},  // 1.5 x 2^32, saturated
        {300, 100, 0u},           {-1, 1, 0x80000000u},
        {INT32_MIN, INT32_MAX, 0x7FFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TOLV_ADFPGA_cntrRatio(c.a, c.b), c.ratio) << c.a << " " << c.b;

    // Words 4 and 5 become the first ratio and words 6 and 7 the second, each placed after its
    // pair of plain words. The 77 appears nowhere in the host record, whose last two words are
    // written as zero.
    const int32_t fpga[9] = {1, 2, 3, 4, -100, 300, 0, 5, 77};
    uint8_t host[32];
    memset(host, 0xAA, sizeof host);
    TOLV_ADFPGA_cntrConvertRecord(reinterpret_cast<const uint8_t*>(fpga), host);
    uint32_t words[8];
    memcpy(words, host, sizeof words);
    EXPECT_EQ(std::vector<uint32_t>(words, words + 8),
              (std::vector<uint32_t>{1, 2, 0xC0000000u, 3, 4, 0xFFFFFFFFu, 0, 0}));
}

TEST_F(CounterTest, AfterInitTheGateIsTheLongest)
{
    EXPECT_EQ(TOLV_ADFPGA_cntrGetGateTime(&board), 16777217 / 250e6);
}

TEST_F(CounterTest, StartSendsItsListAndBlocksArriveAsHostRecords)
{
    ASSERT_EQ(TOLV_ADFPGA_cntrStartContinuousCounting(&board), 0);
    EXPECT_EQ(operBits.load(), TOLV_ADFPGA_OPERATION_MEASURING);
    ASSERT_TRUE(waitForBytes(64));
    // The start item carries the gate count and the records per block, here two records of 32
    // bytes, which is why 64 bytes were awaited.
    EXPECT_EQ(takeCommands(), (std::vector<std::string>{"freqad", "muxr", "muxe", "freqac16777215:2"}));

    std::vector<uint8_t> bytes(100, 0xEE);
    // A buffer below one 32-byte record gets 0 and is left untouched.
    EXPECT_EQ(TOLV_ADFPGA_cntrBlockDataHandler(&board, 31, 0, reinterpret_cast<char*>(bytes.data())), 0);
    EXPECT_EQ(bytes[0], 0xEE);
    ASSERT_TRUE(waitForBytes(96));
    // Only whole records are copied: 100 bytes have room for three, and byte 96 keeps its fill.
    // With two records to a block, the third comes from the second block.
    ASSERT_EQ(TOLV_ADFPGA_cntrBlockDataHandler(&board, 100, 0, reinterpret_cast<char*>(bytes.data())), 96);
    for (uint32_t r = 0; r < 3; r++) {
        EXPECT_EQ(wordAt(bytes, 8 * r), r) << r;  // the sequence runs on across blocks
        EXPECT_EQ(wordAt(bytes, 8 * r + 1), 16777215u) << r;
        EXPECT_EQ(wordAt(bytes, 8 * r + 2), 0xC0000000u) << r;  // ratio(-100, 300)
        EXPECT_EQ(wordAt(bytes, 8 * r + 5), 0xFFFFFFFFu) << r;  // ratio(0, 5)
    }
    EXPECT_EQ(bytes[96], 0xEE);
}

TEST_F(CounterTest, TheOptionsAndTheGateGoOutBeforeTheStartItem)
{
    TOLV_ADFPGA_cntrEnableInputFilter(&board);
    TOLV_ADFPGA_cntrEnableDDC(&board);
    TOLV_ADFPGA_setCntrDDCPhaseIncrement(&board, 1000);
    TOLV_ADFPGA_cntrSetGateTime(&board, 1e-4);
    ASSERT_EQ(TOLV_ADFPGA_cntrStartContinuousCounting(&board), 0);
    // Once the core counts, the start item has reached it, so the list taken next is complete.
    ASSERT_TRUE(test_waitUntil([] { return adfpgaCntr_state().counting; }));
    EXPECT_EQ(takeCommands(),
              (std::vector<std::string>{"freqad", "muxr", "muxe", "ddcfe", "ddcd768", "freqac24999:1000"}));
    EXPECT_EQ(adfpgaCntr_state().options, (std::vector<std::string>{"ddcfe", "ddcd768"}));
}

TEST_F(CounterTest, StopEndsTheCountAndTheRecordsStayReadable)
{
    ASSERT_EQ(TOLV_ADFPGA_cntrStartContinuousCounting(&board), 0);
    ASSERT_TRUE(waitForBytes(64));
    TOLV_ADFPGA_cntrStopContinuousCounting(&board);
    EXPECT_EQ(operBits.load(), 0);
    EXPECT_FALSE(adfpgaCntr_state().counting);
    const std::vector<std::string> commands = takeCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "freqad");

    // Read after the stop, when the number can no longer grow. The larger buffer shows that the
    // reader hands over what is there instead of waiting to fill it.
    const uint32_t left = TOLV_ADFPGA_getCntrAvailableBytes(&board);
    std::vector<char> bytes(left + 64);
    EXPECT_EQ(TOLV_ADFPGA_cntrBlockDataHandler(&board, int(bytes.size()), 0, bytes.data()), int(left));
    // Nothing more comes: the reader is told at once.
    EXPECT_EQ(TOLV_ADFPGA_cntrBlockDataHandler(&board, 64, 0, bytes.data()), -200);
}

TEST_F(CounterTest, AWaitingReaderIsFreedWhenTheCountStops)
{
    TOLV_ADFPGA_cntrSetGateTime(&board, 0.05);
    ASSERT_EQ(TOLV_ADFPGA_cntrStartContinuousCounting(&board), 0);
    ASSERT_TRUE(waitForBytes(32 * 4));
    std::vector<char> bytes(32 * 10000);
    // Everything stored so far, then a wait for what does not come.
    ASSERT_GT(TOLV_ADFPGA_cntrBlockDataHandler(&board, int(bytes.size()), 0, bytes.data()), 0);
    // Starts at 1, a value the loop below cannot end with, as it runs on while the result is
    // positive.
    std::atomic<int> result{1};
    TestThread reader([&] {
        int r = 0;
        do {
            // Blocks may still arrive before the stop, so positive results are read away until the
            // call fails.
            r = TOLV_ADFPGA_cntrBlockDataHandler(&board, int(bytes.size()), 0, bytes.data());
        } while (r > 0);
        result = r;
    });
    // The stop must come only when the reader really sleeps; otherwise the test could pass without
    // a waiting reader being woken.
    ASSERT_TRUE(test_waitUntil([&] { return test_threadBlocked(reader.tid()); }));
    TOLV_ADFPGA_cntrStopContinuousCounting(&board);
    reader.join();
    EXPECT_EQ(result.load(), -200);
}

TEST_F(CounterTest, AnOverflowEndsTheTaskWithAnErrorAndClearsMeasuring)
{
    adfpgaCntr_setOverflowLimit(0);
    std::string out = sim_debugOutput([&] {
        // A failed assertion in here leaves just the lambda, and the checks after it still run.
        ASSERT_EQ(TOLV_ADFPGA_cntrStartContinuousCounting(&board), 0);
        ASSERT_TRUE(waitForTaskEnd());
    });
    EXPECT_EQ(taskResult(), -200);
    EXPECT_NE(out.find("################ CNTR_FPGA_OVERFLOW\n"), std::string::npos) << out;
    EXPECT_EQ(operBits.load(), 0);
    // No stop was called: the task itself sent the closing item and cleared the measuring bit.
    EXPECT_EQ(takeCommands().back(), "freqad");
    EXPECT_FALSE(TOLV_ADFPGA_cntrCounting(&board));
}

TEST_F(CounterTest, WhileCountingASpectrumStartIsRefused)
{
    ASSERT_EQ(TOLV_ADFPGA_cntrStartContinuousCounting(&board), 0);
    ASSERT_TRUE(test_waitUntil([] { return adfpgaCntr_state().counting; }));
    takeItems();
    EXPECT_EQ(TOLV_ADFPGA_captureFdSamples(&board), -221);
    EXPECT_EQ(takeCommands(), std::vector<std::string>{});
    // A second start ends the first count and begins afresh.
    ASSERT_EQ(TOLV_ADFPGA_cntrStartContinuousCounting(&board), 0);
    ASSERT_TRUE(test_waitUntil([] { return adfpgaCntr_state().counting; }));
    // The first freqad ends the running count, the second opens the usual start list.
    EXPECT_EQ(takeCommands(), (std::vector<std::string>{"freqad", "freqad", "muxr", "muxe", "freqac16777215:2"}));
}

namespace {
std::atomic<bool> releaseTask{false};
void* heldTask(void* board)
{
    // Holds the task slot until the test sets the flag; without that, joining the task would never
    // return.
    while (!releaseTask)
        std::this_thread::yield();
    TOLV_ADFPGA_exitTransferTask(static_cast<DigitizerBoard*>(board), 0);
    return nullptr;
}
}  // namespace

TEST_F(CounterTest, BesideAnotherTaskTheStartIsRefusedAndStopLeavesThatTask)
{
    // The flag outlives the test, so a repeated run in the same process would find it still set.
    releaseTask = false;
    ASSERT_EQ(TOLV_ADFPGA_startTransferTask(&board, heldTask), 0);
    takeItems();
    EXPECT_EQ(TOLV_ADFPGA_cntrStartContinuousCounting(&board), -221);
    // Stopping with no count running must neither end nor join the other task, nor send anything.
    TOLV_ADFPGA_cntrStopContinuousCounting(&board);
    EXPECT_EQ(TOLV_ADFPGA_guardTask(&board), -221);  // still running
    EXPECT_EQ(takeItems(), std::vector<std::string>{});
    EXPECT_EQ(operBits.load(), 0);
    releaseTask = true;
    EXPECT_EQ(taskResult(), 0);
}

TEST_F(CounterTest, ARecordWithoutSampleMemoryHasNoCounter)
{
    DigitizerBoard bare{};
    TOLV_ADFPGA_initTransferTask(&bare);
    // With the counter present and version 3, the missing sample memory is what remains as the
    // reason for -241.
    bare.cntrPresent = 1;
    bare.version = 3;
    char bytes[64];
    EXPECT_EQ(TOLV_ADFPGA_cntrStartContinuousCounting(&bare), -241);
    EXPECT_EQ(TOLV_ADFPGA_cntrBlockDataHandler(&bare, 64, 0, bytes), -241);
    EXPECT_EQ(TOLV_ADFPGA_getCntrAvailableBytes(&bare), 0u);
    EXPECT_EQ(takeItems(), std::vector<std::string>{});
    // The fixture's teardown destroys only the objects of its own board, so those of this record
    // go here.
    pthread_cond_destroy(&bare.completionCond);
    pthread_mutex_destroy(&bare.completionMutex);
    pthread_mutex_destroy(&bare.joinMutex);
}

TEST_F(CounterGeneration1Test, GenerationOneHasNoCounter)
{
    char bytes[64];
    EXPECT_EQ(TOLV_ADFPGA_cntrStartContinuousCounting(&board), -241);
    EXPECT_EQ(TOLV_ADFPGA_cntrBlockDataHandler(&board, 64, 0, bytes), -241);
    // The refusal comes before any item is sent.
    EXPECT_EQ(takeItems(), std::vector<std::string>{});
}

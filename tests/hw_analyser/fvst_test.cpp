// The triggered capture on the simulated soft core: settings and the
// trigger word, both arming lists, the status task with its OPERation bits
// and exit hook, the transfers through the rings and the handlers, the
// failures (a read that fails, a thread that cannot start, an abort), and
// one acquisition at a time.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "hw/analyser/tolv_adfpga.h"
#include "platform/rt_native.h"
#include "sim/adfpga_fvst.h"
#include "tests/hw_analyser/capture_fixture.h"
#include "tests/hw_analyser/oper_bits.h"
#include "tests/support/deadline.h"

namespace {

constexpr uint16_t kArmedBits = TOLV_ADFPGA_OPERATION_MEASURING | TOLV_ADFPGA_OPERATION_WAITING_FOR_TRIG;

// Captures run on threads of the board, so the tests wait on the model's state or on the OPERation
// bits instead of assuming that a call has had its full effect when it returns.
class FvstTest : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        OperBits::attach();
        TOLV_ADFPGA_enableFvst(&board);
        TOLV_ADFPGA_setFvstASamplesCount(&board, 1000);
        TOLV_ADFPGA_setFvstBSamplesCount(&board, 1000);
        TOLV_ADFPGA_setFvstADivider(&board, 1);
        TOLV_ADFPGA_setFvstBDivider(&board, 2);
        // Drops what the base SetUp and these setters sent, so a test's lists begin with its own
        // items.
        takeItems();
        ssc_device_takeArmings();
    }
    void TearDown() override
    {
        // Aborting first ends a capture that a failed test left behind, while the board and the
        // bits are still there. The exit hook is a global that points at this board, so it has to
        // be empty before the fixture goes.
        TOLV_ADFPGA_abort(&board);
        OperBits::detach();
        CaptureTest::TearDown();
        EXPECT_EQ(rt_thread_exit.load(), nullptr);
    }

    uint16_t bits() const { return OperBits::bits().load(); }
    bool waitForTrigger()
    {
        // The bit is also down when nothing is armed, so this means a trigger only after a capture
        // that started.
        return test_waitUntil([this] { return !(bits() & TOLV_ADFPGA_OPERATION_WAITING_FOR_TRIG); });
    }
    bool waitForTaskEnd()
    {
        // guardTask gives 0 once no task is running, which also holds if none was started.
        return test_waitUntil([this] { return TOLV_ADFPGA_guardTask(&board) == 0; });
    }
    int taskResult()
    {
        int result = 0;
        TOLV_ADFPGA_joinTransferTask(&board, &result);
        return result;
    }
    // A capture of the channel's words (A 0, B 1) read in calls of chunk
    // bytes until the handler gives no more; the last result in *last.
    std::vector<uint32_t> readAll(int channel, int chunk, int* last = nullptr)
    {
        std::vector<uint32_t> words;
        std::vector<char> buffer(static_cast<size_t>(chunk));
        int r = 0;
        // The handler answers the number of bytes it copied, in whole four-byte words. A 0 ends
        // the loop too, so a chunk under 4 would read nothing; a negative result is the end of the
        // transfer or an abort.
        while ((r = TOLV_ADFPGA_fvstHandler(&board, channel, chunk, 0, buffer.data())) > 0) {
            const size_t at = words.size();
            words.resize(at + size_t(r) / 4);
            memcpy(words.data() + at, buffer.data(), size_t(r));
        }
        if (last)
            *last = r;
        return words;
    }
    // Arms with an immediate trigger and waits for it.
    void armImmediate()
    {
        // The arming list is dropped at the end, so the next takeItems shows the transfer alone.
        // The ASSERTs return from this helper only; the calling test goes on after a failure.
        TOLV_ADFPGA_setTriggerSourceImmediate(&board);
        ASSERT_EQ(TOLV_ADFPGA_captureFvstSamples(&board), 0);
        ASSERT_TRUE(waitForTrigger());
        takeItems();
    }
};

// The model's samples count up from 0 in each capture, and channel B's words carry 0x80000000,
// given here as the flag.
std::vector<uint32_t> sequence(uint32_t n, uint32_t flag = 0)
{
    std::vector<uint32_t> out(n);
    for (uint32_t i = 0; i < n; i++)
        out[i] = i | flag;
    return out;
}

}  // namespace

TEST(FvstSettings, TheTriggerWordHasABitPerSetting)
{
    DigitizerBoard board{};
    // The word is a sum of bits: source B 0x80, external 0x800; mode positive 0x40, out 0x400, in
    // both of these; continuous 0x20. 0x08 marks a single capture from a source other than
    // immediate. External, in is thus 0x800 + 0x400 + 0x40 + 0x08 = 0xC48.
    const struct {
        uint32_t source, mode;
        uint8_t continuous;
        uint32_t word;
    } cases[] = {
        {2, 1, 0, 0xC8},            // B, positive
        {3, 3, 0, 0xC48},           // external, in
        {0, 1, 1, 0x60},            // immediate, positive, continuous
        {2, 2, 1, 0x20 | 0x80 | 0x400},  // B, out, continuous: no 0x08
        {1, 0, 0, 0x08},            // A, negative: no bit of its own
        {0, 0, 0, 0x00},
    };
    for (const auto& c : cases) {
        board.triggerSource = c.source;
        board.triggerMode = c.mode;
        board.continuousCapture = c.continuous;
        uint32_t word = 0;
        EXPECT_EQ(TOLV_ADFPGA_fvstTriggerConfiguration(&board, &word), 0);
        EXPECT_EQ(word, c.word) << c.source << " " << c.mode << " " << int(c.continuous);
    }
}

TEST(FvstSettings, TheTriggerWindowStaysWithinItsLimitsAndInOrder)
{
    DigitizerBoard board{};
    board.triggerLevelMax = 100e6;
    TOLV_ADFPGA_setTriggerLevelHigh(&board, 10);
    TOLV_ADFPGA_setTriggerLevelLow(&board, 4);
    // A new centre keeps the width: 10 and 4 lie 3 either side of 7, so 20 gives 23 and 17. The
    // hysteresis is the whole width, so 2 then gives 21 and 19.
    TOLV_ADFPGA_setTriggerLevel(&board, 20);
    EXPECT_EQ(TOLV_ADFPGA_getTriggerLevelHigh(&board), 23.0);
    EXPECT_EQ(TOLV_ADFPGA_getTriggerLevelLow(&board), 17.0);
    TOLV_ADFPGA_setTriggerHysteresis(&board, 2);
    EXPECT_EQ(TOLV_ADFPGA_getTriggerLevelHigh(&board), 21.0);
    EXPECT_EQ(TOLV_ADFPGA_getTriggerLevelLow(&board), 19.0);
    EXPECT_EQ(TOLV_ADFPGA_getTriggerLevel(&board), 20.0);
    EXPECT_EQ(TOLV_ADFPGA_getTriggerHysteresis(&board), 2.0);
    TOLV_ADFPGA_setTriggerLevelHigh(&board, 5);  // below the low level: pulls it down
    EXPECT_EQ(TOLV_ADFPGA_getTriggerLevelLow(&board), 5.0);
    // A level outside 0 to triggerLevelMax is limited, not refused.
    TOLV_ADFPGA_setTriggerLevelHigh(&board, 1e9);
    EXPECT_EQ(TOLV_ADFPGA_getTriggerLevelHigh(&board), 100e6);
    TOLV_ADFPGA_setTriggerLevelLow(&board, -3);
    EXPECT_EQ(TOLV_ADFPGA_getTriggerLevelLow(&board), 0.0);
}

TEST_F(FvstTest, ArmingSendsTheListThenWaitsForTheTriggerWithTheBitsSet)
{
    TOLV_ADFPGA_setTriggerSourceExternal(&board);  // held until the test's edge
    TOLV_ADFPGA_setTriggerModePositive(&board);
    ASSERT_EQ(TOLV_ADFPGA_captureFvstSamples(&board), 0);
    ASSERT_TRUE(test_waitUntil([] { return adfpgaFvst_state().waiting; }));
    // dmaft2120 is the trigger word 0x848: external 0x800, positive 0x40, single 0x08. A's divider
    // goes out as 2 beside B's 2 although the record says 1.
    EXPECT_EQ(takeItems(), (std::vector<std::string>{"muxr", "muxaa", "muxba", "dmafan1000", "dmafbn1000", "dmafbr2",
                                                     "dmafar2", "muxe", "dmaft2120", "dmaflh0.000000",
                                                     "dmafll0.000000", "decaf", "decbf", "dmafs", "dmafr"}));
    EXPECT_EQ(ssc_device_takeArmings(), (std::vector<SscArming>{{4, 0}}));
    EXPECT_EQ(ssc_device_record().request, "4,0,2,1\n");
    EXPECT_EQ(bits(), kArmedBits);
    // The hook and its cookie are in place while the capture is armed, so that an exit can abort
    // this board; they are gone again when the task has ended.
    EXPECT_EQ(rt_thread_exit.load(), &TOLV_ADFPGA_transferTask_exit);
    EXPECT_EQ(rt_thread_exit_cookie.load(), &board);
    EXPECT_EQ(TOLV_ADFPGA_getFvstADivider(&board), 1u);  // the record keeps its dividers

    adfpgaFvst_externalEdge();
    ASSERT_TRUE(waitForTaskEnd());
    EXPECT_EQ(bits(), 0);
    EXPECT_EQ(board.fvstArmed.load(), 0);
    EXPECT_EQ(rt_thread_exit.load(), nullptr);
    EXPECT_EQ(taskResult(), 0);
}

TEST_F(FvstTest, TheListCarriesTheWordTheDividersAndTheRouting)
{
    const struct {
        const char* what;
        void (*set)(DigitizerBoard*);
        std::vector<std::string> expected;  // items between "muxr" and "dmafs" that differ
    } cases[] = {
        {"B, positive", [](DigitizerBoard* b) { TOLV_ADFPGA_setTriggerSourceB(b), TOLV_ADFPGA_setTriggerModePositive(b); },
         {"dmaft200", "dmafbr2", "dmafar2"}},
        {"external, in", [](DigitizerBoard* b) { TOLV_ADFPGA_setTriggerSourceExternal(b), TOLV_ADFPGA_setTriggerModeIn(b); },
         {"dmaft3144"}},
        {"dividers 1 and 3", [](DigitizerBoard* b) { TOLV_ADFPGA_setFvstBDivider(b, 3); }, {"dmafbr3", "dmafar1"}},
        {"mono A", [](DigitizerBoard* b) { TOLV_ADFPGA_enableDemodMono(b, 0); }, {"muxbx1"}},
        {"mono B", [](DigitizerBoard* b) { TOLV_ADFPGA_enableDemodMono(b, 1); }, {"muxax1"}},
        {"AM on B", [](DigitizerBoard* b) { TOLV_ADFPGA_setDemodBAM(b); }, {"decaf", "decba"}},
    };
    // Without these edges the external case would stay armed and waitForTaskEnd would run out.
    adfpgaFvst_setExternalPeriod(1'000'000);  // an external edge every millisecond
    for (const auto& c : cases) {
        // The record keeps its settings between cases, so whatever a case may change is put back
        // first. With B's divider at 3 instead of 2, A's 1 goes out unchanged.
        TOLV_ADFPGA_setFvstBDivider(&board, 2);
        TOLV_ADFPGA_disableDemodMono(&board);
        TOLV_ADFPGA_setDemodBFM(&board);
        TOLV_ADFPGA_setTriggerSourceImmediate(&board);
        TOLV_ADFPGA_setTriggerModeNegative(&board);
        c.set(&board);
        ASSERT_EQ(TOLV_ADFPGA_captureFvstSamples(&board), 0) << c.what;
        ASSERT_TRUE(waitForTaskEnd()) << c.what;
        const std::vector<std::string> items = takeItems();
        for (const std::string& e : c.expected)
            EXPECT_NE(std::find(items.begin(), items.end(), e), items.end()) << c.what << ": " << e;
        const bool mono = std::find(items.begin(), items.end(), "muxbx1") != items.end() ||
                          std::find(items.begin(), items.end(), "muxax1") != items.end();
        // The mono items have to appear in the mono cases and in no others. The check goes by the
        // start of the case's name, so renaming a case can change the test.
        EXPECT_EQ(mono, std::string(c.what).rfind("mono", 0) == 0) << c.what;
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.front(), "muxr") << c.what;
    }
}

TEST_F(FvstTest, ATransferFillsTheRingWhileTheHandlerEmptiesIt)
{
    TOLV_ADFPGA_setFvstASamplesCount(&board, 3000);
    armImmediate();
    // GetHBytes starts the transfer and answers its length in bytes, 3000 * 4. From then on the
    // transfer fills the ring and the handler empties it.
    EXPECT_EQ(TOLV_ADFPGA_fvstAGetHBytes(&board), 12000);
    int last = 0;
    EXPECT_EQ(readAll(0, 4096, &last), sequence(3000));
    EXPECT_EQ(last, -200);  // the transfer is over
    EXPECT_EQ(takeItems(), std::vector<std::string>{"dmafad3000"});
    EXPECT_EQ(taskResult(), 0);

    // Channel B of the same trigger; a call for 10 bytes gets whole entries.
    EXPECT_EQ(TOLV_ADFPGA_fvstBGetHBytes(&board), 4000);
    char small[10];
    // 10 bytes hold two whole words. 3 bytes hold none, and that call takes nothing from the ring,
    // so 1000 - 2 = 998 words are left for the last read.
    EXPECT_EQ(TOLV_ADFPGA_fvstBHandler(&board, 10, 0, small), 8);
    EXPECT_EQ(TOLV_ADFPGA_fvstBHandler(&board, 3, 0, small), 0);
    uint32_t first[2];
    memcpy(first, small, 8);
    EXPECT_EQ(first[0], 0x80000000u);
    EXPECT_EQ(first[1], 0x80000001u);
    EXPECT_EQ(readAll(1, 4096).size(), 998u);
}

TEST_F(FvstTest, MoreThanTheRingHoldsPassesOnceAndInOrderAndACallStopsAtTheEnd)
{
    constexpr uint32_t kRing = 0x100000, kSamples = kRing + 1000;
    TOLV_ADFPGA_setFvstASamplesCount(&board, kSamples);
    armImmediate();
    ASSERT_EQ(TOLV_ADFPGA_fvstAGetHBytes(&board), int(kSamples * 4));
    // The writer fills the ring and waits for the reader.
    ASSERT_TRUE(test_waitUntil([&] { return board.fvstRingA.counters.writeIndex.load() == kRing; }));
    std::vector<uint32_t> words;
    std::vector<char> buffer(65536);
    while (words.size() < kRing - 10) {
        const int want = int(std::min<size_t>(buffer.size(), (kRing - 10 - words.size()) * 4));
        const int r = TOLV_ADFPGA_fvstAHandler(&board, want, 0, buffer.data());
        ASSERT_GT(r, 0);
        const size_t at = words.size();
        words.resize(at + size_t(r) / 4);
        memcpy(words.data() + at, buffer.data(), size_t(r));
    }
    // A call that reaches the end of the buffer is granted up to there.
    ASSERT_EQ(TOLV_ADFPGA_fvstAHandler(&board, 400, 0, buffer.data()), 40);
    words.resize(words.size() + 10);
    memcpy(words.data() + words.size() - 10, buffer.data(), 40);
    // The remaining 1000 words lie at the front of the ring, written there after the reader made
    // room.
    const std::vector<uint32_t> rest = readAll(0, 4096);
    words.insert(words.end(), rest.begin(), rest.end());
    EXPECT_TRUE(words == sequence(kSamples)) << words.size();
    EXPECT_EQ(taskResult(), 0);
}

TEST_F(FvstTest, AFailedReadPassesOnlyWhatCameAndEndsTheTask)
{
    // An earlier capture leaves its words in the ring's memory.
    armImmediate();
    ASSERT_EQ(TOLV_ADFPGA_fvstAGetHBytes(&board), 4000);
    ASSERT_EQ(readAll(0, 4096).size(), 1000u);
    ASSERT_EQ(taskResult(), 0);

    armImmediate();
    // 2000 bytes are 500 words. The earlier capture left 0 to 999 in the same memory, so stale
    // words would carry the right numbers and only the count would give them away.
    ssc_device_failReadAfter(2000);
    ASSERT_EQ(TOLV_ADFPGA_fvstAGetHBytes(&board), 4000);
    int last = 0;
    const std::vector<uint32_t> words = readAll(0, 4096, &last);
    EXPECT_EQ(words, sequence(500));
    EXPECT_EQ(last, -200);  // the block-data send fills the rest with zeros
    EXPECT_EQ(taskResult(), -365);
}

TEST_F(FvstTest, AnAbortFreesAWaitingHandlerAndSendsTheStopOnceWhileArmed)
{
    armImmediate();
    // With the data held back the ring stays empty and the reader blocks in the handler. result
    // starts at 1, so the -200 has to come from that call.
    adfpgaFvst_setDataHeld(true);
    ASSERT_EQ(TOLV_ADFPGA_fvstAGetHBytes(&board), 4000);
    int result = 1;
    TestThread reader([&] {
        char buffer[4096];
        result = TOLV_ADFPGA_fvstAHandler(&board, sizeof buffer, 0, buffer);
    });
    ASSERT_TRUE(test_waitUntil([&] { return test_threadBlocked(reader.tid()); }));
    TOLV_ADFPGA_abort(&board);
    reader.join();
    EXPECT_EQ(result, -200);
    EXPECT_EQ(takeItems(), std::vector<std::string>{"dmafad1000"});  // not armed: no stop item

    TOLV_ADFPGA_setTriggerSourceExternal(&board);
    ASSERT_EQ(TOLV_ADFPGA_captureFvstSamples(&board), 0);
    ASSERT_TRUE(test_waitUntil([] { return adfpgaFvst_state().waiting; }));
    takeItems();
    TOLV_ADFPGA_abort(&board);
    // This capture was still waiting for its trigger and needs the stop item; the transfer above
    // already had its trigger.
    EXPECT_EQ(takeItems(), std::vector<std::string>{"dmafi"});
    EXPECT_EQ(bits(), 0);
    EXPECT_FALSE(adfpgaFvst_state().waiting);
    TOLV_ADFPGA_abort(&board);  // idle: nothing
    EXPECT_EQ(takeItems(), std::vector<std::string>{});
}

TEST_F(FvstTest, TheExitHookAbortsAnArmedCapture)
{
    TOLV_ADFPGA_setTriggerSourceExternal(&board);
    ASSERT_EQ(TOLV_ADFPGA_captureFvstSamples(&board), 0);
    ASSERT_TRUE(test_waitUntil([] { return adfpgaFvst_state().waiting; }));
    takeItems();
    rt_thread_exit_run();
    EXPECT_EQ(takeItems(), std::vector<std::string>{"dmafi"});
    EXPECT_EQ(bits(), 0);
    EXPECT_EQ(TOLV_ADFPGA_guardTask(&board), 0);
}

TEST_F(FvstTest, TheCompletionWaitsForTheTriggerAndRearmingIsRefused)
{
    TOLV_ADFPGA_setTriggerSourceExternal(&board);
    ASSERT_EQ(TOLV_ADFPGA_captureFvstSamples(&board), 0);
    ASSERT_TRUE(test_waitUntil([] { return adfpgaFvst_state().waiting; }));
    takeItems();
    const int64_t before = virtualUs();
    // The timeout is in microseconds of the fake clock. Running out of time leaves the capture
    // armed, which is why the arming that follows is refused, and the later edge still completes
    // the first capture.
    EXPECT_EQ(TOLV_ADFPGA_joinTransferTask_timeout(&board, nullptr, 500000), -365);
    EXPECT_GE(virtualUs() - before, 500000);
    EXPECT_EQ(TOLV_ADFPGA_captureFvstSamples(&board), -221);
    EXPECT_EQ(takeItems(), std::vector<std::string>{});
    adfpgaFvst_externalEdge();
    EXPECT_EQ(TOLV_ADFPGA_joinTransferTask_timeout(&board, nullptr, 500000), 0);
}

TEST_F(FvstTest, AThreadThatCannotStartLeavesNothingArmed)
{
    // With this starter no task exists to clean up, so the failed call itself has to leave the
    // bits, the armed flag and the exit hook clear.
    TOLV_ADFPGA_setThreadCreate([](pthread_t*, void* (*)(void*), void*, size_t) { return -1; });
    TOLV_ADFPGA_setTriggerSourceExternal(&board);
    EXPECT_EQ(TOLV_ADFPGA_captureFvstSamples(&board), -200);
    EXPECT_EQ(bits(), 0);
    EXPECT_EQ(board.fvstArmed.load(), 0);
    EXPECT_EQ(rt_thread_exit.load(), nullptr);
}

TEST_F(FvstTest, AContinuousCaptureRunsWithoutAStatusTask)
{
    TOLV_ADFPGA_enableContinousCapture(&board);
    TOLV_ADFPGA_setTriggerModePositive(&board);
    ASSERT_EQ(TOLV_ADFPGA_captureFvstSamples(&board), 0);
    // A continuous capture has no status task, and dmafr is missing from its list. dmaft96 is
    // 0x60, positive 0x40 and continuous 0x20.
    EXPECT_EQ(TOLV_ADFPGA_guardTask(&board), 0);
    const std::vector<std::string> items = takeItems();
    EXPECT_NE(std::find(items.begin(), items.end(), "dmaft96"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "dmafr"), items.end());
    ASSERT_EQ(TOLV_ADFPGA_fvstBGetHBytes(&board), 4000);
    EXPECT_EQ(readAll(1, 4096), sequence(1000, 0x80000000u));
    // Leaving continuous mode aborts.
    TOLV_ADFPGA_disableContinousCapture(&board);
    EXPECT_EQ(bits(), 0);
}

TEST_F(FvstTest, CountsWithoutAByteCountAndRecordsWithoutMemoryStartNothing)
{
    // 0x40000000 samples of 4 bytes are 2^32 bytes, which is 0 in 32 bits and more than an int
    // holds, so no transfer is started.
    TOLV_ADFPGA_setFvstASamplesCount(&board, 0x40000000);
    EXPECT_EQ(TOLV_ADFPGA_fvstAGetHBytes(&board), 0);
    EXPECT_EQ(TOLV_ADFPGA_guardTask(&board), 0);

    DigitizerBoard bare{};
    // Sets up the mutexes and the condition that the test destroys below. The capture is then
    // enabled on a record that has no ring memory, hence the -241 of each call that would use it.
    TOLV_ADFPGA_initTransferTask(&bare);
    bare.version = 3;
    TOLV_ADFPGA_enableFvst(&bare);
    char bytes[16];
    EXPECT_EQ(TOLV_ADFPGA_captureFvstSamples(&bare), -241);
    EXPECT_EQ(TOLV_ADFPGA_fvstAGetHBytes(&bare), 0);
    EXPECT_EQ(TOLV_ADFPGA_fvstAHandler(&bare, 16, 0, bytes), -241);
    EXPECT_EQ(TOLV_ADFPGA_setTriggerOffsetA(&bare, 100), -241);
    TOLV_ADFPGA_abort(&bare);
    EXPECT_EQ(takeItems(), std::vector<std::string>{});
    pthread_cond_destroy(&bare.completionCond);
    pthread_mutex_destroy(&bare.completionMutex);
    pthread_mutex_destroy(&bare.joinMutex);

    DigitizerBoard unfitted{};
    EXPECT_EQ(TOLV_ADFPGA_captureFvstSamples(&unfitted), -241);
}

TEST_F(FvstTest, OffsetsGoOutAtOnce)
{
    // Offsets are not part of the arming list, so the setter itself has to send them.
    EXPECT_EQ(TOLV_ADFPGA_setTriggerOffsetA(&board, 100), 0);
    EXPECT_EQ(TOLV_ADFPGA_setTriggerOffsetB(&board, 7), 0);
    EXPECT_EQ(TOLV_ADFPGA_getTriggerOffsetB(&board), 7u);
    EXPECT_EQ(takeItems(), (std::vector<std::string>{"dmafao100", "dmafbo7"}));
}

TEST_F(FvstTest, WhileCountingTheCaptureIsRefused)
{
    ASSERT_EQ(TOLV_ADFPGA_cntrStartContinuousCounting(&board), 0);
    takeItems();
    EXPECT_EQ(TOLV_ADFPGA_captureFvstSamples(&board), -221);
    EXPECT_EQ(TOLV_ADFPGA_fvstAGetHBytes(&board), 0);
    EXPECT_EQ(TOLV_ADFPGA_fvstBGetHBytes(&board), 0);
    // Counting may send items of its own, so just the capture's dmaf items are ruled out.
    for (const std::string& item : takeItems())
        EXPECT_NE(item.rfind("dmaf", 0), 0u) << item;
    TOLV_ADFPGA_cntrStopContinuousCounting(&board);
}

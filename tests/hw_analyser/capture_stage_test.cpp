// Staged spectrum captures on the simulated board: the wire order of both
// generations' tasks with their time-outs and budget, the long capture's
// sleep and its cancel, the restart by FPGA reset, the per-stage settings,
// and the faults: a failed stage, transfers beside a running task, a record
// without stage buffers.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "sim/adfpga_core.h"
#include "tests/hw_analyser/capture_fixture.h"
#include "tests/support/deadline.h"

namespace {

using Lines = std::vector<std::string>;

// Plain substring search; the debug output and the FPGA log hold other text too, so the tests look
// for a line instead of comparing the whole.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The set-up list of a capture of these bins (stage lengths sent for the
// stages from `lengthsFrom` on) with one correlation each.
Lines setUpItems(const std::vector<uint32_t>& bins, size_t lengthsFrom)
{
    // Leaves out the items that open a path ("muxr", "muxsf" or "muxsa"), so a caller puts its own
    // in front. For {4096} from stage 0 the stage part is "stage0l8192", "stage01", "muxe",
    // "stage0f": the length sent is twice the bins.
    Lines items = {"muxd", "muxaa", "muxba", "muxax0", "muxbx0", "stage#n", "stage#x"};
    for (size_t i = 0; i < bins.size(); i++) {
        if (i >= lengthsFrom)
            items.push_back("stage" + std::to_string(i) + "l" + std::to_string(2 * bins[i]));
        // The trailing 1 is the correlation count. A test with other counts has to write its list
        // out, as "stage05" for five on stage 0.
        items.push_back("stage" + std::to_string(i) + "1");
    }
    items.push_back("muxe");
    // The "f" items come in a loop of their own, after "muxe", because all stages are set up
    // before the first one is asked for.
    for (size_t i = 0; i < bins.size(); i++)
        items.push_back("stage" + std::to_string(i) + "f");
    return items;
}

// Bins of the nine default stages. A bin takes 8 bytes, two floats, so these are buffers of 32768,
// 4096 and 512 bytes.
const std::vector<uint32_t> kGeneration2Bins = {4096, 512, 512, 512, 64, 64, 64, 64, 64};

TEST_F(CaptureTest, AGeneration2CaptureOfTheDefaultsInWireOrderWithItsBudget)
{
    // The bounds on virtual time further down are those of the full 102.4 s, so this test sets the
    // time scale itself.
    adfpgaStreams_setTimeScale(1.0);
    const int64_t startUs = virtualUs();
    std::string debug = sim_debugOutput([&] {
        ASSERT_EQ(TOLV_ADFPGA_captureFdSamples(&board), 0);
        int result = 1;
        void* buffer = nullptr;
        // Asking for the result inside the captured block lets the task finish there, so that its
        // own lines land in `debug` as well.
        EXPECT_EQ(TOLV_ADFPGA_getFdBuffer(&board, 0, &buffer, &result), 32768);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(buffer, board.fdStageBuffer[0]);
    });
    Lines expected = {"muxr"};
    for (const std::string& item : setUpItems(kGeneration2Bins, 0))
        expected.push_back(item);
    EXPECT_EQ(takeItems(), expected);
    std::vector<uint32_t> announced;
    for (const SscArming& a : ssc_device_takeArmings())
        announced.push_back(a.announced);
    // One arming per stage, in stage order, each announcing 8 bytes per bin: 4096 bins give 32768,
    // 64 bins give 512.
    EXPECT_EQ(announced,
              (std::vector<uint32_t>{32768, 4096, 4096, 4096, 512, 512, 512, 512, 512}));
    EXPECT_TRUE(contains(debug, "  timeout_sampling_sec: 102.400, timeout_soft_fft_sec: 0.006, "
                                "timeout_total_sec: 102.400\n"))
        << debug;
    // The figures fit a margin of one fifth plus 2 s: 102.4 x 1.2 + 2 = 124.88.
    EXPECT_TRUE(contains(debug, "  timeout_total_sec with added margins: 124.880\n")) << debug;
    EXPECT_TRUE(contains(debug, "TOLV_ADFPGA_2_captureFdSamples_task start\n")) << debug;
    // Stage 8 is ready 102.4 s (and its soft transform) after the set-up.
    EXPECT_GE(virtualUs() - startUs, 102'400'000);
    // The upper bound lies far below the budget of 124.88 s: the capture ends when the data is
    // there, not when the time-out runs off.
    EXPECT_LT(virtualUs() - startUs, 102'410'000);
    void* buffer = nullptr;
    EXPECT_EQ(TOLV_ADFPGA_getFdBuffer(&board, 8, &buffer, nullptr), 512);
    EXPECT_EQ(TOLV_ADFPGA_getFdBuffer(&board, 11, &buffer, nullptr), 512);  // above 7 reads stage 8
    EXPECT_EQ(buffer, board.fdStageBuffer[8]);
    // This call counts bins where TOLV_ADFPGA_getFdBuffer returns bytes: 64 here against 512 above
    // for the same stage.
    EXPECT_EQ(TOLV_ADFPGA_getFdBufferSize(&board, 11), 64);
    EXPECT_EQ(TOLV_ADFPGA_getFdBufferSize(&board, 0), 4096);
    // `buffer` still holds the address of stage 8, so the null check below shows that a negative
    // index overwrites the caller's pointer.
    EXPECT_EQ(TOLV_ADFPGA_getFdBuffer(&board, -1, &buffer, nullptr), 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(TOLV_ADFPGA_getFdBufferSize(&board, -1), 0);
}

TEST_F(CaptureTest, TheBudgetLeavesEachStageTheTimeStillLeftAndAUsedUpBudgetTwoSeconds)
{
    adfpgaStreams_setTimeScale(1.0);
    // The set-up stays ahead of the budget by a capture delay beyond it.
    DutSettings s = dutModel_settings();
    s.captureDelayS = 200.0;
    dutModel_setSettings(s);
    // Two stages are enough: the first uses up the budget, the second meets one with nothing left.
    TOLV_ADFPGA_setFdStages(&board, 2);
    ASSERT_EQ(TOLV_ADFPGA_captureFdSamples(&board), 0);
    // Once stage 0 is armed, time runs past the whole budget.
    ASSERT_TRUE(test_waitUntil([] { return ssc_device_record().announced == 32768; }));
    // 100 s is far past the budget of about 2 s yet short of the 200 s capture delay, so stage 0
    // still has no data when its time is up.
    platform_clock_advance(100'000'000'000);
    int result = 0;
    TOLV_ADFPGA_getFdBuffer(&board, 0, nullptr, &result);
    EXPECT_EQ(result, -365);  // stage 0 timed out at its budget
    const std::vector<SscArming> armings = ssc_device_takeArmings();
    ASSERT_EQ(armings.size(), 2u);
    // Stage 0: the budget of 2 s and a little; stage 1 after it.
    EXPECT_GT(armings[0].timeoutUs, 2'000'000u);
    EXPECT_LT(armings[0].timeoutUs, 2'000'100u);
    // Exactly 2 s, unlike the little more that stage 0 got: nothing remains of the budget, and the
    // stage is given this minimum instead of zero.
    EXPECT_EQ(armings[1].timeoutUs, 2'000'000u);
    EXPECT_EQ(TOLV_ADFPGA_getFdBufferSize(&board, 0), 0);
    // The lines of the failed stages in the FPGA log.
    const std::string log = root.read("/velmora/temp/fpgalog");
    EXPECT_TRUE(contains(log, "TOLV_ADFPGA_captureFdSamples(): FPGA data reception timed out\n"
                              "TOLV_ADFPGA_captureFdSamples(): stage 1, correlations 1, tmo_us 2000000\n\n"))
        << log;
}

// Generation 1 has 512 bins on each of the nine default stages, and lengths go out from stage 6
// on, so "stage6l1024" is the first length in the list.
TEST_F(CaptureGeneration1Test, AGeneration1CaptureSendsLengthsOnlyForTheLastStages)
{
    const std::string debug = sim_debugOutput([&] {
        ASSERT_EQ(TOLV_ADFPGA_captureFdSamples(&board), 0);
        int result = 1;
        EXPECT_EQ(TOLV_ADFPGA_getFdBuffer(&board, 0, nullptr, &result), 4096);
        EXPECT_EQ(result, 0);
    });
    EXPECT_EQ(takeItems(), setUpItems(std::vector<uint32_t>(9, 512), 6));
    const std::vector<SscArming> armings = ssc_device_takeArmings();
    ASSERT_EQ(armings.size(), 9u);
    // 512 bins of 8 bytes make 4096. The time-out fits 2 s plus the stage's 12.288 us with a fifth
    // added: 14.7, cut to 14.
    EXPECT_EQ(armings[0], (SscArming{4096, 2'000'014}));
    EXPECT_TRUE(contains(debug, "TOLV_ADFPGA_1_captureFdSamples_task fpgaCommands: stage6l1024\n")) << debug;
    EXPECT_TRUE(contains(debug, "TOLV_ADFPGA_1_captureFdSamples_task  stage: 0, timeout_us_real: 12.288000\n"))
        << debug;
    // The AM and FM calls from here on answer -113 on this generation. The capture's items were
    // taken above, so the empty list at the end shows that the refused calls sent nothing.
    EXPECT_EQ(TOLV_ADFPGA_captureFdSamplesFMNoise(&board), -113);
    EXPECT_EQ(TOLV_ADFPGA_captureFdSamplesAMNoise(&board, 1.0f), -113);
    double offset = 0.0;
    EXPECT_EQ(TOLV_ADFPGA_FMNoiseAutoscaling(&board, &offset, &offset), -113);
    float level = 0.0f;
    EXPECT_EQ(TOLV_ADFPGA_AMNoiseAutoscaling(&board, &level, &level, &level, &level, &level, &level, 3, 0, 0, 0),
              -113);
    EXPECT_EQ(takeItems(), Lines{});
}

TEST_F(CaptureGeneration1Test, PerStageSettingsKeepToTheirRules)
{
    // Generation 1: fixed lengths below stage 6.
    EXPECT_EQ(TOLV_ADFPGA_setFdSamplesCount(&board, 3, 1024), 0);
    // The request for 1024 returned 0 all the same: a fixed stage ignores a new length without
    // reporting an error.
    EXPECT_EQ(TOLV_ADFPGA_getFdSamplesCount(&board, 3), 512u);
    // Lengths go to the nearest power of two within 64 to 8192. The limit between two powers is
    // their arithmetic middle: 96 between 64 and 128, so 95 falls to 64 and 100 rises to 128; 3072
    // between 2048 and 4096, so 3000 falls and 3100 rises.
    const struct {
        uint32_t request, stored;
    } lengths[] = {{100, 128}, {95, 64}, {10000, 8192}, {1, 64}, {3000, 2048}, {3100, 4096}};
    for (const auto& c : lengths) {
        EXPECT_EQ(TOLV_ADFPGA_setFdSamplesCount(&board, 7, c.request), 0);
        EXPECT_EQ(TOLV_ADFPGA_getFdSamplesCount(&board, 7), c.stored) << c.request;
    }
    // Version 0 has eight stages.
    board.fdStagesMax = 8;
    // Too many stages is no error either: the count is cut to the board's maximum and the call
    // returns 0.
    EXPECT_EQ(TOLV_ADFPGA_setFdStages(&board, 12), 0);
    EXPECT_EQ(TOLV_ADFPGA_getFdStages(&board), 8u);

    // A stage index from outside that is no stage stores nothing.
    uint32_t samples[TOLV_ADFPGA_STAGES], correlations[TOLV_ADFPGA_STAGES];
    // The getters answer 0 for a bad index and could not show a stray write, so the whole arrays
    // are kept and compared after the loop.
    memcpy(samples, board.fdSamplesCount, sizeof samples);
    memcpy(correlations, board.fdCorrelations, sizeof correlations);
    // One index far outside, the first one past stages 0 to 8, and one below zero. Setters report
    // -224; getters have no error code and return 0.
    for (int stage : {99, 9, -1}) {
        EXPECT_EQ(TOLV_ADFPGA_setFdSamplesCount(&board, stage, 1024), -224) << stage;
        EXPECT_EQ(TOLV_ADFPGA_setFdCorrelations(&board, stage, 10), -224) << stage;
        EXPECT_EQ(TOLV_ADFPGA_getFdSamplesCount(&board, stage), 0u) << stage;
        EXPECT_EQ(TOLV_ADFPGA_getFdCorrelations(&board, stage), 0u) << stage;
        EXPECT_EQ(TOLV_ADFPGA_getFdSamplingFreq(&board, stage), 0.0) << stage;
        EXPECT_EQ(TOLV_ADFPGA_getScalingCorrection(&board, stage), 0.0) << stage;
    }
    EXPECT_EQ(memcmp(samples, board.fdSamplesCount, sizeof samples), 0);
    EXPECT_EQ(memcmp(correlations, board.fdCorrelations, sizeof correlations), 0);
    EXPECT_EQ(TOLV_ADFPGA_getFdSamplingFreq(&board, 0), 125e6);
    EXPECT_EQ(TOLV_ADFPGA_getBaseSampleFrequency(&board), 125'000'000u);
}

TEST_F(CaptureTest, Generation2LengthsOnEveryStage)
{
    // Stage 0 takes a new length on this generation, within the same limits: 100000 is cut to
    // 8192, and 700 lies below the middle of 512 and 1024, 768, so it becomes 512.
    EXPECT_EQ(TOLV_ADFPGA_setFdSamplesCount(&board, 0, 100000), 0);
    EXPECT_EQ(TOLV_ADFPGA_getFdSamplesCount(&board, 0), 8192u);
    EXPECT_EQ(TOLV_ADFPGA_setFdSamplesCount(&board, 3, 700), 0);
    EXPECT_EQ(TOLV_ADFPGA_getFdSamplesCount(&board, 3), 512u);
    // Correlation counts are stored as given, without rounding to a power of two.
    EXPECT_EQ(TOLV_ADFPGA_setFdCorrelations(&board, 8, 12345), 0);
    EXPECT_EQ(TOLV_ADFPGA_getFdCorrelations(&board, 8), 12345u);
}

// Holds the task in its first 0.1 s step of a long sleep until the test
// cancels it.
struct SleepHold {
    // The hook is a plain function pointer without a context argument, so its state is static; it
    // is atomic because the task and the test thread both use it.
    static inline std::atomic<bool> held{false};
    static inline std::atomic<bool> released{false};
    static inline DigitizerBoard* board = nullptr;
    static void hook(int64_t ns)
    {
        // The length is tested first, so that a sleep of another duration does not use up the one
        // hold. The exchange lets the first 0.1 s step through to the wait and turns later ones
        // away.
        if (ns != 100'000'000 || held.exchange(true))
            return;
        EXPECT_TRUE(test_waitUntil([] { return released.load() || board->cancel.load(); }));
    }
};

TEST_F(CaptureTest, ALongCaptureSleepsFirstAndACancelThereEndsItWithoutAStage)
{
    // Static state outlives a test, so it is set afresh before the hook is installed.
    SleepHold::held = false;
    SleepHold::released = false;
    SleepHold::board = &board;
    platform_clock_setFakeSleepHook(SleepHold::hook);
    // 100 correlations on the slowest stage raise the expected duration so far that the task
    // sleeps before it arms a stage.
    TOLV_ADFPGA_setFdCorrelations(&board, 8, 100);
    std::string debug = sim_debugOutput([&] {
        ASSERT_EQ(TOLV_ADFPGA_captureFdSamples(&board), 0);
        // The items may be thrown away only once the task is held in its sleep; after that, any
        // item found comes from the calls tried below.
        ASSERT_TRUE(test_waitUntil([] { return SleepHold::held.load(); }));
        takeItems();

        // Beside the running task the synchronous transfers touch nothing.
        float v[6] = {};
        EXPECT_EQ(TOLV_ADFPGA_2_getSignalStatistics(&board, 5, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), -221);
        // A preset value, to show below that a refused count leaves the caller's frequency as it
        // was.
        ZrFrequency f = {7, 0};
        EXPECT_EQ(TOLV_ADFPGA_countFrequency(&board, &f), -221);
        EXPECT_EQ(TOLV_ADFPGA_countFrequencyAdc(&board, &f, &f), -221);
        EXPECT_EQ(f.integer, 7);
        double offset = 0.0;
        EXPECT_EQ(TOLV_ADFPGA_FMNoiseAutoscaling(&board, &offset, &offset), -221);
        float level = 1.0f;
        EXPECT_EQ(TOLV_ADFPGA_AMNoiseAutoscaling(&board, &level, &level, &v[0], &v[1], &v[2], &v[3], 3, 0, 0, 0),
                  -221);
        EXPECT_EQ(TOLV_ADFPGA_captureTdSamples(&board), -221);
        // The opposite rule to the frequency above: a refused start clears the byte count, so a
        // reader does not take the 99 of an earlier block for new data.
        board.hBytes = 99;
        EXPECT_EQ(TOLV_ADFPGA_startHMode(&board), -221);
        EXPECT_EQ(TOLV_ADFPGA_getHBytes(&board), 0u);  // an empty block
        EXPECT_EQ(takeItems(), Lines{});
        // No armings were taken before this point, so it also shows that the task had armed no
        // stage before its sleep.
        EXPECT_EQ(ssc_device_takeArmings().size(), 0u);

        // The cancel flag is also what frees the held hook. The call stands inside the captured
        // block so that the task's closing lines are in `debug`.
        TOLV_ADFPGA_cancelTransferTask(&board);
    });
    EXPECT_TRUE(contains(debug, "  long timeout, going to sleep for 579 s in 0.1s steps\n")) << debug;
    EXPECT_TRUE(contains(debug, "  exit long sleep\n")) << debug;
    EXPECT_TRUE(contains(debug, "TOLV_ADFPGA_captureFdSamples() cancelled, sending stagea command\n")) << debug;
    EXPECT_EQ(takeItems(), Lines{"stagea"});
    EXPECT_EQ(ssc_device_takeArmings().size(), 0u);
    int result = 0;
    TOLV_ADFPGA_getFdBuffer(&board, 0, nullptr, &result);
    EXPECT_EQ(result, -200);
}

// Refuses the first "muxr" on the command slave; every other frame goes
// its ordinary way.
struct RefuseMuxr {
    static inline std::atomic<int> refusals{0};
    static inline std::mutex passing;
    static int send(uint32_t slave, int len, uint32_t mode, const uint8_t* buf)
    {
        // The text is stored back to front with its terminating zero in front, which makes five
        // bytes for "muxr".
        const uint8_t muxr[] = {0, 'r', 'x', 'u', 'm'};  // as the client stores it
        if (slave == TOLV_ADFPGA_COMMAND_SLAVE && len == 5 && memcmp(buf, muxr, 5) == 0 && refusals > 0) {
            // The refused frame is not passed on, so the board never sees it and it is missing
            // from the items taken later.
            refusals--;
            return -1;
        }
        // The hook has to take itself out before it forwards, or zrspiSend would call it again
        // without end. The lock keeps taking out, sending and putting back together when two
        // threads send.
        std::lock_guard<std::mutex> lock(passing);
        zrspiRegisterSendFunction(nullptr);
        const int rc = zrspiSend(slave, len, mode, buf);
        zrspiRegisterSendFunction(send);
        return rc;
    }
};

TEST_F(CaptureTest, AFailedStartResetsTheFpgaAndStartsOnceMore)
{
    // Settings that differ from those of the reset's own captures, so that the checks at the end
    // can tell a restored value from a leftover one.
    TOLV_ADFPGA_setTdSamplesCount(&board, 1000);
    TOLV_ADFPGA_setTdDivider(&board, 8);
    TOLV_ADFPGA_setTdChannelAOnly(&board);
    TOLV_ADFPGA_setFdChannelAOnly(&board);
    TOLV_ADFPGA_setFdStages(&board, 2);
    TOLV_ADFPGA_setFdCorrelations(&board, 0, 5);
    // A single refusal: the capture's first "muxr" fails, while those of the reset and of the
    // second start pass.
    RefuseMuxr::refusals = 1;
    zrspiRegisterSendFunction(RefuseMuxr::send);
    int rc = 1, result = 1, bytes = 0;
    const std::string debug = sim_debugOutput([&] {
        rc = TOLV_ADFPGA_captureFdSamples(&board);
        bytes = TOLV_ADFPGA_getFdBuffer(&board, 0, nullptr, &result);  // the task ends within the capture
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(bytes, 32768);
    EXPECT_EQ(result, 0);
    // Taken out after the task has ended: a frame still on its way through the hook would register
    // it again.
    zrspiRegisterSendFunction(nullptr);
    EXPECT_TRUE(contains(debug, "TOLV_ADFPGA_captureFdSamples(): TOLV_ADFPGA_resetFpga()\n")) << debug;
    // The reset's pulse and wait, then its two short captures, then the
    // capture asked for with the settings back.
    EXPECT_GE(virtualUs(), 30'100'000);
    // The reset's spectrum capture is one stage of 4096 bins with one correlation and both
    // channels, whatever the caller had set.
    Lines expected = {"dbg0", "muxr", "muxaa", "muxba", "dmad1", "muxe", "dmas2", "muxr"};
    for (const std::string& item : setUpItems({4096}, 0))
        expected.push_back(item);
    // The caller's settings are back: "muxbx1" for channel A alone, two stages, and "stage05" for
    // five correlations.
    expected.insert(expected.end(), {"muxr", "muxd", "muxaa", "muxba", "muxax0", "muxbx1", "stage#n", "stage#x",
                                     "stage0l8192", "stage05", "stage1l1024", "stage11", "muxe", "stage0f",
                                     "stage1f"});
    EXPECT_EQ(takeItems(), expected);
    EXPECT_EQ(TOLV_ADFPGA_getResetCount(&board), 1u);
    EXPECT_EQ(board.tdSamplesCount, 1000u);
    EXPECT_EQ(board.tdDivider, 8u);
    EXPECT_EQ(board.tdChannels, 0u);
    EXPECT_EQ(board.fdChannel, 0u);
    EXPECT_EQ(board.fdStages, 2u);
    EXPECT_EQ(board.fdCorrelations[0], 5u);
    // The reset pulsed bit 4 of the control register for 100 ms.
    EXPECT_EQ(simAdfpga_control(sim) & (1u << TOLV_ADFPGA_SRI_FPGA_RESET), 0u);
}

TEST_F(CaptureTest, AFailedStageStaysTheResultWhileTheLaterStagesStillArrive)
{
    TOLV_ADFPGA_setFdStages(&board, 5);
    ssc_device_failWrites(1, 2);  // the third arming: stage 2
    ASSERT_EQ(TOLV_ADFPGA_captureFdSamples(&board), 0);
    int result = 0;
    TOLV_ADFPGA_getFdBuffer(&board, 0, nullptr, &result);
    // Stage 0 itself arrived; the result belongs to the whole task, so asking through any good
    // stage still tells of the failure of stage 2.
    EXPECT_EQ(result, -200);
    // Sizes in bins; the failed stage reads 0 and so cannot be mistaken for one with data.
    const uint32_t expected[] = {4096, 512, 0, 512, 64};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(TOLV_ADFPGA_getFdBufferSize(&board, i), int(expected[i])) << i;
    // Stage 2 is in the set-up, which goes out before any arming, but there is no "stage2f": a
    // stage whose arming failed is not asked for.
    EXPECT_EQ(starting(takeItems(), "stage"),
              (Lines{"stage#n", "stage#x", "stage0l8192", "stage01", "stage1l1024", "stage11", "stage2l1024",
                     "stage21", "stage3l1024", "stage31", "stage4l128", "stage41", "stage0f", "stage1f", "stage3f",
                     "stage4f"}));
    EXPECT_TRUE(contains(root.read("/velmora/temp/fpgalog"), "TOLV_ADFPGA_captureFdSamples(): stage 2, correlations 1"));
}

TEST_F(CaptureTest, ARecordWithoutStageBuffersStartsNothing)
{
    DigitizerBoard zeroed{};
    zeroed.version = 3;
    // Creates the mutexes and the condition that are destroyed at the end of the test; the stage
    // buffers stay null.
    TOLV_ADFPGA_initTransferTask(&zeroed);
    EXPECT_EQ(TOLV_ADFPGA_captureFdSamples(&zeroed), -241);
    EXPECT_EQ(TOLV_ADFPGA_captureFdSamplesFMNoise(&zeroed), -241);
    EXPECT_EQ(TOLV_ADFPGA_captureFdSamplesAMNoise(&zeroed, 0.5f), -241);
    EXPECT_EQ(zeroed.taskRunning.load(), 0);
    EXPECT_EQ(takeItems(), Lines{});
    // Its FPGA reset pulses and waits but starts no capture either.
    EXPECT_EQ(TOLV_ADFPGA_resetFpga(&zeroed, 0), 0);
    EXPECT_EQ(zeroed.taskRunning.load(), 0);
    // The reset is counted although no capture could follow it.
    EXPECT_EQ(zeroed.resetCount, 1u);
    pthread_cond_destroy(&zeroed.completionCond);
    pthread_mutex_destroy(&zeroed.completionMutex);
    pthread_mutex_destroy(&zeroed.joinMutex);
}

TEST_F(CaptureTest, TheNoisePathsStartTheirPathAndReturnTheTasksResult)
{
    TOLV_ADFPGA_setFdStages(&board, 1);
    // Unlike TOLV_ADFPGA_captureFdSamples, the noise captures return once the task is done, so the
    // complete list can be taken straight away.
    EXPECT_EQ(TOLV_ADFPGA_captureFdSamplesFMNoise(&board), 0);
    EXPECT_EQ(takeItems(), (Lines{"muxsf", "muxe", "muxd", "muxaa", "muxba", "muxax0", "muxbx0", "stage#n",
                                  "stage#x", "stage0l8192", "stage01", "muxe", "stage0f"}));
    EXPECT_EQ(adfpgaStreams_state().path, AdfpgaPath::Fm);
    // A threshold above zero adds "muxme" and "muxmt" with the value in six decimals, between the
    // path's opening items and the ordinary set-up.
    EXPECT_EQ(TOLV_ADFPGA_captureFdSamplesAMNoise(&board, 2.5f), 0);
    EXPECT_EQ(takeItems(), (Lines{"muxsa", "muxe", "muxme", "muxmt2.500000", "muxd", "muxaa", "muxba", "muxax0",
                                  "muxbx0", "stage#n", "stage#x", "stage0l8192", "stage01", "muxe", "stage0f"}));
    EXPECT_EQ(adfpgaStreams_state().path, AdfpgaPath::Am);
    EXPECT_TRUE(adfpgaStreams_state().gating);
    EXPECT_EQ(TOLV_ADFPGA_captureFdSamplesAMNoise(&board, 0.0f), 0);
    // The gated list above has ten "mux" items; without "muxme" and "muxmt" eight remain.
    EXPECT_EQ(starting(takeItems(), "mux").size(), 8u);  // no gating
    // A stage that fails reaches the caller.
    ssc_device_failWrites(1);
    EXPECT_EQ(TOLV_ADFPGA_captureFdSamplesFMNoise(&board), -200);
}

TEST_F(CaptureTest, TheChannelRoutingOfEachChoice)
{
    // A channel used alone keeps its own item at 0 and puts the other channel's at 1;
    // cross-correlation has both at 0.
    const struct {
        int (*set)(DigitizerBoard*);
        const char* list;
    } cases[] = {{TOLV_ADFPGA_setFdChannelAOnly, "muxax0,muxbx1"},
                 {TOLV_ADFPGA_setFdChannelBOnly, "muxax1,muxbx0"},
                 {TOLV_ADFPGA_setFdChannelCrosscorrelation, "muxax0,muxbx0"}};
    for (const auto& c : cases) {
        c.set(&board);
        EXPECT_EQ(TOLV_ADFPGA_2_fpgaSelectChannel(&board), 0);
        const Lines items = takeItems();
        EXPECT_EQ(items.size(), 2u);
        EXPECT_EQ(items.empty() ? "" : items[0] + "," + items[1], c.list);
    }
}

}  // namespace

namespace {

TEST_F(CaptureTest, AnItemWhileTheFpgaIsHeldInResetIsAnAnomaly)
{
    // The bit is set directly, not through TOLV_ADFPGA_resetFpga, so that the reset is still held
    // while the item is sent.
    SRI_setBit(&board.sri, TOLV_ADFPGA_SRI_FPGA_RESET);
    // Sending succeeds even so: the caller gets no sign that the item was lost, and just the
    // simulated core records it.
    EXPECT_EQ(TOLV_ADFPGA_sendFpga(&board, "stagea"), 0);
    SRI_clearBit(&board.sri, TOLV_ADFPGA_SRI_FPGA_RESET);
    EXPECT_EQ(TOLV_ADFPGA_sendFpga(&board, "stagea"), 0);
    // One "stagea" of the two: the one sent after the release.
    EXPECT_EQ(takeItems(), Lines{"stagea"});
    EXPECT_EQ(sim_joinLines(adfpga_core_takeAnomalies()), "soft core: item \"stagea\" while the FPGA is held in reset\n");
}

}  // namespace

// The whole phase-noise measurement on the engine-level double: the main
// path with its published trace, the step that fails and its code, and the
// status, time and information texts.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "device/device_config.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/pn_sequence.h"
#include "sim/dut_model.h"
#include "tests/measure/fake_engine.h"
#include "tests/measure/sim_device.h"
#include "tests/support/op_fakes.h"

namespace {

// Each run starts from a known 1 GHz carrier with the search, spur omission and smoothing switched
// off, so the trace can be held against the DUT's profile directly. Cases that need the search
// switch it on again after this set-up.
class SequenceTest : public SimEngineTest {
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        p->autoFrequency = 0;
        p->frequency = 1e9;
        p->spurOmission = 0;
        p->smoothing = 0;
        simDevice_setLogging(false);
    }
    void TearDown() override
    {
        // The Pulsed and LockOnly cases set these flags in the global record and do not take them
        // back, so they are cleared here even when an assertion ended the test early.
        configPN.pulse = 0;
        configPN.lockOnly = 0;
        SimEngineTest::TearDown();
    }
    int run()
    {
        int result = 0;
        // debugOutputOf hands back the printed text, so the result code leaves the lambda by
        // reference. The text stays in the member until the next run, for the assertions to search
        // and to print on failure.
        debug = debugOutputOf([&] { result = pnMeasureFull(d); });
        return result;
    }
    std::string info()
    {
        static char text[AUTOMEASURE_TEXT_SIZE];
        const int n = pn_measure_printPnMeasInfo(d, text);
        // The printer returns the text's length without the terminating zero.
        EXPECT_EQ(n, int(strlen(text)));
        return text;
    }
    std::string debug;
};

TEST_F(SequenceTest, TheMainPathPublishesTheDutsProfile)
{
    // Zeroed so that a positive value afterwards can only come from this run.
    meas_data.lastTime = 0.0;
    ASSERT_EQ(run(), 0) << debug;
    EXPECT_EQ(meas_data.waitResult, 0);
    EXPECT_EQ(meas_data.locked, 1);
    EXPECT_GT(meas_data.lastTime, 0.0);
    EXPECT_EQ(meas_data.preliminaryIterations, 1);
    EXPECT_EQ(meas_data.preliminaryCorrelations, 100);
    ASSERT_EQ(meas_data.pointCount, 721);
    // The mean over each decade from 10 Hz to 10 MHz follows the DUT.
    for (double decade = 10.0; decade < 1e7; decade *= 10.0) {
        // Six passes, from 10 Hz to 1 MHz as the lower edge. The ranges are half open, so a point
        // exactly at 100 Hz counts in the second decade only.
        double sum = 0.0;
        int n = 0;
        for (int i = 0; i < meas_data.pointCount; i++) {
            const double f = meas_data.offsetGrid[i];
            if (f < decade || f >= decade * 10.0)
                continue;
            ASSERT_TRUE(std::isfinite(meas_data.pnTrace[i])) << f;
            const double error = meas_data.pnTrace[i] - dutModel_profileDbc(f);
            // A single point may stray by 2.5 dB, but the signed errors must average out to within
            // 1 dB per decade. A constant offset of 2 dB would pass here and fail on the mean.
            EXPECT_NEAR(error, 0.0, 2.5) << "at " << f << " Hz";
            sum += error;
            n++;
        }
        // A decade without grid points stops the test before the division by n.
        ASSERT_GT(n, 0);
        EXPECT_NEAR(sum / n, 0.0, 1.0) << "decade from " << decade << " Hz";
    }
    // The IF gain goes back to 0 dB at the end.
    EXPECT_EQ(dutModel_channel(0).ifGainDb, 0.0);
}

TEST_F(SequenceTest, TheTextsReportTheRun)
{
    ASSERT_EQ(run(), 0) << debug;
    static char times[AUTOMEASURE_TEXT_SIZE];
    pn_measure_printPnTimes(d, times);
    // The pattern must cover the whole text: one number and four more after commas, five times
    // with one decimal each.
    EXPECT_TRUE(std::regex_match(times, std::regex(R"(\d+\.\d(,\d+\.\d){4})"))) << times;

    std::vector<std::string> lines;
    std::istringstream in(info());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // An assertion rather than an expectation, because the lines are indexed up to 7 below.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], " fC:1000000000");
    EXPECT_EQ(lines[1], " fO:10-100000000");
    EXPECT_EQ(lines[2], " g:" + std::to_string(int(p->gain)));
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"( k:0\.\d{3}/0\.\d{3})"))) << lines[3];
    EXPECT_EQ(lines[4], " l:0/1");
    // rfind with position 0 tests for a prefix. The measured values behind it vary and are left
    // open.
    EXPECT_EQ(lines[5].rfind("  A:s=2500.0,r=", 0), 0u) << lines[5];
    EXPECT_EQ(lines[6].rfind("  B:s=2500.0,r=", 0), 0u) << lines[6];
    EXPECT_EQ(lines[7].rfind(" t(f,k,l,g,m):", 0), 0u) << lines[7];
    EXPECT_GT(pn_measure_getLastTimeMs(d), 0);
    EXPECT_GT(pn_measure_getLockTimeMs(d), 0);
    // The engine's own lock state answers the status.
    measureFullPnWithEverything = 1;
    // With the flag at 1 the answer comes from meas_data.locked: 0 while locked, -1 otherwise.
    EXPECT_EQ(pn_measure_getMeasStatus(d, nullptr), 0);
    meas_data.locked = 0;
    EXPECT_EQ(pn_measure_getMeasStatus(d, nullptr), -1);
    measureFullPnWithEverything = 0;
    // With the flag at 0 the device operation is asked instead and its 7 is passed on unchanged,
    // although locked is still 0.
    fake_setResult(Device_getPreparePnMeasStatus, 7);
    EXPECT_EQ(pn_measure_getMeasStatus(d, nullptr), 7);
    // The flag is global, so it goes back to 1 for the tests that follow.
    measureFullPnWithEverything = 1;
}

// The IF gain's captures (64 samples at divider 1024) clip at every gain.
std::vector<uint16_t> clippedGainCaptures(int)
{
    if (simDevice.samples != 64 || simDevice.divider != 1024)
        return {};
    std::vector<uint16_t> samples(64);
    // Alternating samples at both ends of the 16-bit range leave no gain at which the signal fits.
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = i % 2 ? 0xFFFF : 0;
    return samples;
}

// The settling check's captures (2048 samples at divider 4) reach 0.72 V.
std::vector<uint16_t> unsettledCaptures(int)
{
    if (simDevice.samples != 2048 || simDevice.divider != 4)
        return {};
    std::vector<uint16_t> samples(2048, 0x8000);
    // One sample is enough. 0x8000 is the middle of the range, and 32768 * 9 / 10 = 29491 above it
    // gives 62259, nine tenths of the way to the upper end.
    samples[100] = 0x8000 + 32768 * 9 / 10;
    return samples;
}

// One way to end a run early or oddly. The code is expected both as the return value and in
// waitResult, and 0 marks the cases that are no failure. A check of nullptr becomes an empty
// function and is skipped.
struct FailureCase {
    const char* name;
    std::function<void(PnConfig*)> setUp;
    int code;
    const char* debugSays;  // once
    const char* infoSays;
    std::function<void(PnConfig*)> check;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from SequenceTest.
class FailureTest : public SequenceTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, TheFailingStepEndsTheRunWithItsCode)
{
    const FailureCase& c = GetParam();
    // A marker value: a failing run must leave the time of the last good one alone.
    meas_data.lastTime = 12.5;
    // Runs after SetUp, so a case can override the fixture's settings, as DutOff does with
    // autoFrequency.
    c.setUp(p);
    EXPECT_EQ(run(), c.code) << debug;
    EXPECT_EQ(meas_data.waitResult, c.code);
    EXPECT_EQ(occurrences(debug, c.debugSays), 1u) << debug;
    EXPECT_NE(info().find(c.infoSays), std::string::npos) << info();
    // Runs that return 0 are exempt, since a completed one stores a new time. LockOnly checks in
    // its own step that the marker survives.
    if (c.code != 0) {
        EXPECT_EQ(meas_data.lastTime, 12.5);
    }
    if (c.check)
        c.check(p);
}

// The names become part of the test names, so they must be unique and free of blanks and
// punctuation. NoLock and Unsettled share one code and differ in the text: l:0/0 against l:0/1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTest,
    testing::Values(
        FailureCase{"NoLock", [](PnConfig*) { editDut([](DutSettings& s) { s.noLock = true; }); }, -262344,
                    "(locking)", " l:0/0\n", nullptr},
        FailureCase{"UnequalBeats",
                    [](PnConfig*) {
                        // Beats of 12000 and 7000 counts on the two channels end the run before
                        // the lock, and doKphi stays 1 so that the next run measures it again.
                        editDut([](DutSettings& s) {
                            s.amplitudeCounts[0] = 12000;
                            s.amplitudeCounts[1] = 7000;
                        });
                    },
                    -196808, "REDO measure Kphi   reset Freq", " l:0/0\n",
                    [](PnConfig* p) { EXPECT_EQ(p->doKphi, 1); }},
        FailureCase{"DutOff",
                    [](PnConfig* p) {
                        p->autoFrequency = 1;
                        p->doFrequency = 1;
                        editDut([](DutSettings& s) { s.on = false; });
                    },
                    -131272, "INIT: Start PN Measurement", " fC:-1\n",
                    [](PnConfig* p) {
                        // The failed search leaves its flag set, so the next run searches again.
                        EXPECT_EQ(p->doFrequency, 1);
                        EXPECT_EQ(p->power, -40.0);
                    }},
        FailureCase{"EveryGainSaturates", [](PnConfig*) { simDevice.captureScript = clippedGainCaptures; },
                    -327880, "ERROR adjusting IF gain", " l:0/1\n", [](PnConfig* p) { EXPECT_EQ(p->doIfGain, 1); }},
        FailureCase{"Unsettled", [](PnConfig*) { simDevice.captureScript = unsettledCaptures; }, -262344,
                    "(locking)", " l:0/1\n", nullptr},
        // analog board 2B: no settling check
        FailureCase{"UnsettledOnBoard2B",
                    [](PnConfig*) {
                        // The same captures that fail the case before now let the run reach
                        // postprocessing.
                        strcpy(device_config_sn, "000-004000000-0000");
                        simDevice.captureScript = unsettledCaptures;
                    },
                    0, "(postprocessing)", " l:0/1\n", nullptr},
        // ABORt is the client's own request: no failure.
        FailureCase{"StoppedInTheCaptures",
                    [](PnConfig*) { simDevice.onFdCapture = [] { meas_data.stopRequested.store(1); }; }, 0,
                    "   > Measurement stopped", " l:0/1\n",
                    [](PnConfig*) {
                        // The stop request is raised during the first such capture, and no second
                        // one follows. The interrupted iteration is not counted.
                        EXPECT_EQ(simDevice.fdCaptures, 1u);
                        EXPECT_EQ(meas_data.preliminaryIterations, 0);
                        meas_data.stopRequested.store(0);
                    }},
        FailureCase{"LockOnly", [](PnConfig*) { configPN.lockOnly = 1; }, 0, "(locking)", " l:0/1\n",
                    [](PnConfig*) {
                        // Locking alone stores a lock time but no measurement time.
                        EXPECT_EQ(meas_data.lastTime, 12.5);
                        EXPECT_GT(meas_data.lockTime, 0.0);
                    }},
        FailureCase{"Pulsed", [](PnConfig*) { configPN.pulse = 1; }, -262344, "INIT: Pulsed Locking", " l:0/0\n",
                    [](PnConfig*) { EXPECT_EQ(simDevice.captures, 0u); }}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Three searches that find nothing end the run; the flag stays for the next.
TEST_F(SequenceTest, ThreeFailedSearchesMeanNoSignal)
{
    p->autoFrequency = 1;
    p->doFrequency = 1;
    p->redoFrequency = 2;
    editDut([](DutSettings& s) { s.on = false; });
    EXPECT_EQ(run(), -131272);
    EXPECT_EQ(p->doFrequency, 1);
    // The run ends in the search step, before anything of the next step is printed.
    EXPECT_EQ(occurrences(debug, "measureKphi"), 0u) << debug;
}

}  // namespace

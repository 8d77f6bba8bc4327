// The spur detector on small synthetic traces: one spur found, filled and
// corrected to dBc, spurs at the reference's harmonics removed, the steps
// (merging, clean-up, the reference bands, the stage lookup).
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/spur_detector.h"
#include "tests/measure/engine_fixture.h"
#include "tests/measure/fake_engine.h"
#include "tests/support/op_fakes.h"

namespace {

// Drives the detector over an 841-point trace lying flat at -100, so a single raised sample is the
// whole stimulus and the result can be worked out by hand. The fixture lays a logarithmic offset
// grid, one stage per decade and a bin width that depends on the stage. The tests then run a whole
// detection or one step of it and read back the spur list, the trace or the debug text. Stage
// limits and the published list share meas_data, so the fixture fills the limits before a test
// runs.
DeviceRecord* const d = testDevice;

constexpr int N = 841;  // w = 29

// Each stage's bin width differs: fs = (stage + 1) MHz over 1024 samples.
double samplingFrequency(DeviceRecord*, int stage)
{
    return 1e6 * (stage + 1);
}

uint32_t samplesCount(DeviceRecord*, int)
{
    // Bin width is rate over count: 976.6 Hz in stage 0, 1953.1 Hz in stage 1. The 3 dB between
    // them exposes a level corrected with the wrong stage.
    return 1024;
}

class SpurTest : public EngineTest {
protected:
    std::vector<float> grid = std::vector<float>(N);
    std::vector<float> trace = std::vector<float>(N, -100.0f);

    void SetUp() override
    {
        EngineTest::SetUp();
        static constexpr OpBinding stages[] = {OP_BIND(Device_getFdSamplingFreq, samplingFrequency),
                                               OP_BIND(Device_getFdSamplesCount, samplesCount)};
        op_bindAll(stages);
        fake_setResult(Device_getPrescaler, 1u);
        // Evenly spaced in the logarithm, 120 points per decade from 10 Hz to 100 MHz. Index 400
        // gives 10 * 10^(7 * 400 / 840), about 21.5 kHz.
        for (int i = 0; i < N; i++)
            grid[size_t(i)] = float(10.0 * std::pow(1e7, i / double(N - 1)));
        // Decades from the top: stage 0 above 100 kHz, then one per decade.
        StagePlan& plan = meas_data.stagePlan;
        // Stage 1 spans 10 to 100 kHz and stage 4 spans 10 to 100 Hz; each high limit is the low
        // limit of the stage before, so there are no gaps.
        for (int s = 0; s < int(MEAS_MAX_STAGES); s++) {
            plan.stageLow[s] = 1e5 / std::pow(10.0, s);
            plan.stageHigh[s] = s == 0 ? 1e8 : 1e5 / std::pow(10.0, s - 1);
        }
        configPN.frequency = 1e9;
    }
    int nearest(double offset) const
    {
        int best = 0;
        for (int i = 1; i < N; i++)
            if (std::fabs(grid[size_t(i)] - offset) < std::fabs(grid[size_t(best)] - offset))
                best = i;
        return best;
    }
    void detect() { spur_detector_detectSpurs(d, trace.data(), grid.data(), N); }
};

}  // namespace

TEST_F(SpurTest, OneSpurIsFoundFilledAndCorrectedToItsStage)
{
    const int at = 400;  // about 21.5 kHz: stage 1
    trace[at] = -90.0f;
    std::string debug = debugOutputOf([&] { detect(); });
    ASSERT_EQ(meas_data.spurCount, 1);
    EXPECT_EQ(meas_data.spurFrequencies[0], grid[at]);
    ASSERT_EQ(config_getStageFromOffset(d, grid[at]), 1);
    // Stage 1 adds 10 * log10(1953.1) = 32.9 dB, giving about -57.1.
    EXPECT_FLOAT_EQ(meas_data.spurLevels[0], float(-90.0 + 10.0 * std::log10(2e6 / 1024)));
    // The spur's sample is refilled from the baseline, hence a tolerance; the loop below demands
    // that the other samples stay exactly as they were.
    EXPECT_NEAR(trace[at], -100.0f, 0.5f);
    for (int i = 0; i < N; i++) {
        if (i != at) {
            ASSERT_EQ(trace[size_t(i)], -100.0f) << i;
        }
    }
    EXPECT_NE(debug.find("   >> finished spur detection: "), std::string::npos) << debug;
    EXPECT_NE(debug.find("ms\n"), std::string::npos) << debug;

    // A second trace into its own list keeps the published one.
    std::vector<float> second(N, -100.0f);
    // A detection cannot count -1 spurs, so reading 0 later proves the count was written through
    // the pointer.
    int count = -1;
    float levels[MEAS_MAX_SPURS + 1], frequencies[MEAS_MAX_SPURS + 1];
    spur_detector_detectSpursInto(d, second.data(), grid.data(), N, SpurList{&count, levels, frequencies});
    EXPECT_EQ(count, 0);
    EXPECT_EQ(meas_data.spurCount, 1);
}

TEST_F(SpurTest, SpursAtTheReferencesHarmonicsAreRemoved)
{
    // 10 GHz over prescaler 4: 2.5 GHz doubled to 5 GHz, over 16.
    EXPECT_DOUBLE_EQ(spur_detector_referenceFrequency(10e9, 4), 312.5e6);
    configPN.frequency = 10e9;
    fake_setResult(Device_getPrescaler, 4u);
    // The closest grid point is index 816, about 63.1 MHz, so the harmonic match has to allow for
    // the grid spacing.
    const int at = nearest(62.5e6);  // E_4 = |1.25 GHz - 1 GHz - 312.5 MHz|
    trace[at] = -60.0f;
    detect();
    EXPECT_EQ(meas_data.spurCount, 0);

    // A prescaler of 0 counts as 1, and the clean-up ends.
    fake_setResult(Device_getPrescaler, 0u);
    configPN.frequency = 1e9;
    std::fill(trace.begin(), trace.end(), -100.0f);
    trace[400] = -90.0f;
    detect();
    EXPECT_EQ(meas_data.spurCount, 1);
}

TEST(SpurDetector, ReferenceBands)
{
    struct Case {
        double carrier;
        unsigned prescaler;
        double reference;
    };
    // The band decides the arithmetic: 1 GHz is quadrupled and divided by 16, 1.5 GHz only
    // doubled, 3.5 GHz divided by 12. Carriers such as 3.9 and 4.1 GHz come back unchanged.
    const Case cases[] = {
        {1e9, 1, 4e9 / 16},     {1e9, 0, 4e9 / 16},       {300e6, 1, 300e6},     {3.5e9, 1, 3.5e9 / 12},
        {4.3e9, 1, 4.3e9 / 12}, {5.3e9, 1, 5.3e9 / 24},   {6e9, 1, 6e9 / 16},    {3.9e9, 1, 3.9e9},
        {4.1e9, 1, 4.1e9},      {5.4e9, 1, 5.4e9},        {7e9, 1, 7e9},         {1.5e9, 1, 3e9},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(spur_detector_referenceFrequency(c.carrier, c.prescaler), c.reference)
            << c.carrier << " / " << c.prescaler;
}

TEST_F(SpurTest, ShortTracesHaveNoBaselineToStandOn)
{
    // Below 58 points the window is one point: nothing is detected.
    trace.resize(57);
    trace[30] = -60.0f;
    spur_detector_detectSpurs(d, trace.data(), grid.data(), 57);
    EXPECT_EQ(meas_data.spurCount, 0);
    EXPECT_EQ(trace[30], -60.0f);
}

TEST(SpurDetector, MergingKeepsTheHighestOfEachCluster)
{
    std::vector<float> input(30, -100.0f);
    input[11] = -80.0f;
    input[12] = -80.0f;  // equal maxima: the earliest stays
    input[22] = -70.0f;
    // A cluster is a run of indices at most one apart, so 10, 11, 12, 12 collapse into one, while
    // 20 and 22 stay separate. Index 20 survives at -100: merging does not judge height.
    int spurs[] = {10, 11, 12, 12, 20, 22};
    int count = 6;
    mergeSpurs(spurs, &count, input.data());
    ASSERT_EQ(count, 3);
    EXPECT_EQ(spurs[0], 11);
    EXPECT_EQ(spurs[1], 20);
    EXPECT_EQ(spurs[2], 22);
}

TEST_F(SpurTest, CleanUpDropsLowSpursAndTheFirstIndex)
{
    std::vector<float> input(N, -100.0f), filled(N, -100.0f);
    input[0] = input[300] = input[400] = -80.0f;
    input[350] = -95.1f;  // 4.9 dB
    int spurs[] = {0, 300, 350, 400};
    int count = 4;
    // Height is input minus filled: 20 dB stays and 4.9 dB goes. Index 0 goes in spite of its 20
    // dB.
    cleanSpurs(d, spurs, &count, grid.data(), filled.data(), input.data());
    ASSERT_EQ(count, 2);
    EXPECT_EQ(spurs[0], 300);
    EXPECT_EQ(spurs[1], 400);
}

TEST_F(SpurTest, StageLookupAndTheBinCorrection)
{
    EXPECT_EQ(config_getStageFromOffset(d, 5e5), 0);
    EXPECT_EQ(config_getStageFromOffset(d, 50.0), 4);
    EXPECT_EQ(config_getStageFromOffset(d, 1e9), 0);    // outside every stage
    EXPECT_EQ(config_getStageFromOffset(d, 1e-3), 0);   // only stage 8 holds it
    EXPECT_EQ(Automeasure_getStageFromOffset(d, 50.0), 4);

    meas_data.spurCount = 2;
    meas_data.spurFrequencies[0] = 50.0f;
    meas_data.spurLevels[0] = -100.0f;
    meas_data.spurFrequencies[1] = 1e9f;
    meas_data.spurLevels[1] = -100.0f;
    // Corrects the listed levels in place, each by its own stage: 50 Hz gains 36.9 dB from stage
    // 4, while 1 GHz falls back to stage 0 and gains 29.9 dB.
    spur_detector_adjustForRBW(d);
    EXPECT_FLOAT_EQ(meas_data.spurLevels[0], float(-100.0 + 10.0 * std::log10(5e6 / 1024)));
    EXPECT_FLOAT_EQ(meas_data.spurLevels[1], float(-100.0 + 10.0 * std::log10(1e6 / 1024)));
}

TEST(SpurDetector, ListKeeps999EntriesAndASpareSlot)
{
    // Holding 999 entries takes 1000 ints: once the list is full the count stands still and each
    // further value lands in index 999.
    std::vector<int> list(1000, -7);
    int count = 0;
    for (int i = 0; i < 1005; i++)
        addToSpurList(list.data(), &count, i);
    EXPECT_EQ(count, 999);
    EXPECT_EQ(list[998], 998);
    EXPECT_EQ(list[999], 1004);  // the spare slot, overwritten
    const int a = 3, b = 5;
    EXPECT_LT(compare(&a, &b), 0);
}

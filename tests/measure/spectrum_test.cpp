// The cross-spectrum measurement on the engine-level double: the gain
// normalisation and the levels it gives, the count of captures and which is
// final, the answer to a request for n averages, the grid points below the
// last stage, and the grid of a mode other than PN.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/pn_crosscorr.h"
#include "measure/staging.h"
#include "tests/measure/fake_engine.h"
#include "tests/measure/sim_device.h"
#include "tests/support/op_fakes.h"

namespace {

// Every bin (1e-10, 1e-12), both Kphi 0.3 V, 40 dB: G = 2 x 10 log10(0.3) + 40;
// the magnitude takes the imaginary part too (+0.0002 dB).
const double GAIN_DB = 20.0 * std::log10(0.3) + 40.0;
const double LEVEL_DB = 10.0 * std::log10(std::hypot(1e-10, 1e-12)) - GAIN_DB;  // -129.5422
const double IMAG_LEVEL_DB = -120.0 - GAIN_DB;                                  // -149.5424
constexpr double TOLERANCE_DB = 1e-4;

class SpectrumTest : public SimEngineTest {
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        p->kphiA = p->kphiB = 12288.0;  // 0.3 V
        p->gain = 40.0;
        p->spurOmission = 0;
        p->smoothing = 0;
        p->iterations = 1;
        meas_data.loopA.wn = -1.0;  // nothing to de-embed
        meas_data.loopA.zeta = 0.5;
        simDevice.fdConstant = true;
        simDevice.fdBin[0] = 1e-10f;
        simDevice.fdBin[1] = 1e-12f;
        simDevice_setLogging(false);
    }
    void TearDown() override
    {
        measurement_mode.store(int(MeasurementMode::PN));
        configPNPtr = &configPN;
        SimEngineTest::TearDown();
    }
    void measure()
    {
        debug = debugOutputOf([&] { measurePhaseNoise(d); });
    }
    std::vector<float> trace(const float* values)
    {
        return std::vector<float>(values, values + meas_data.pointCount);
    }
    std::string debug;
};

// Every point within tolerance of the level, and finite.
void expectLevel(const std::vector<float>& trace, double level, const char* what)
{
    ASSERT_FALSE(trace.empty()) << what;
    for (size_t i = 0; i < trace.size(); i++) {
        ASSERT_TRUE(std::isfinite(trace[i])) << what << " point " << i;
        ASSERT_NEAR(trace[i], level, TOLERANCE_DB) << what << " point " << i;
    }
}

struct LevelCase {
    const char* name;
    unsigned prescaler;
    double calibrationDb;  // what the device's gain calibration adds
    double expected;
};

class LevelTest : public SpectrumTest, public testing::WithParamInterface<LevelCase> {};

double calibrationShift;
int shiftedCalibration(DeviceRecord*, int n, const float*, float* values)
{
    for (int i = 0; i < n; i++)
        values[i] = float(values[i] + calibrationShift);
    return 0;
}

TEST_P(LevelTest, EveryPointTakesTheNormalisedLevelOfTheBins)
{
    const LevelCase& c = GetParam();
    simDevice.prescaler = c.prescaler;
    calibrationShift = c.calibrationDb;
    Device_calibrateTOLVGain = shiftedCalibration;
    measure();
    EXPECT_EQ(meas_data.pointCount, 721);
    expectLevel(trace(meas_data.pnTrace), c.expected, "noise");
    expectLevel(trace(meas_data.imagTrace), c.expected - (LEVEL_DB - IMAG_LEVEL_DB), "imaginary");
    expectLevel(trace(meas_data.powerTrace), c.expected, "power");
    EXPECT_NE(debug.find("     > Spur Detection: NO"), std::string::npos) << debug;
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelTest,
                         testing::Values(LevelCase{"plain", 1, 0.0, LEVEL_DB},
                                         LevelCase{"calibrated", 1, -2.0, LEVEL_DB - 2.0},
                                         // a prescaler of 0 counts as 1
                                         LevelCase{"prescaler0", 0, 0.0, LEVEL_DB},
                                         LevelCase{"prescaler2", 2, 0.0, LEVEL_DB + 20.0 * std::log10(2.0)}),
                         [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

struct CaptureCase {
    double offsetMin;
    int correlations;
    int stagingFactor;
    uint64_t captures;
    int reported;  // preliminaryCorrelations at the end
};

class CaptureCountTest : public SpectrumTest, public testing::WithParamInterface<CaptureCase> {};

// The capture at which the correlations are reached or passed is final,
// also when they are no multiple of the staging factor.
TEST_P(CaptureCountTest, TheCaptureThatReachesTheCorrelationsIsFinal)
{
    const CaptureCase& c = GetParam();
    p->offsetMin = c.offsetMin;
    p->correlations = c.correlations;
    measure();
    EXPECT_EQ(staging_factor(&meas_data.stagePlan), c.stagingFactor);
    EXPECT_EQ(simDevice.fdCaptures, c.captures);
    EXPECT_EQ(meas_data.preliminaryCorrelations, c.reported);
    EXPECT_EQ(meas_data.preliminaryIterations, 1);
    expectLevel(trace(meas_data.pnTrace), LEVEL_DB, "noise");
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureCountTest,
                         testing::Values(CaptureCase{30.0, 100, 30, 4, 120},  // 30, 60, 90, 120
                                         CaptureCase{10.0, 100, 10, 10, 100},
                                         CaptureCase{30.0, 20, 20, 1, 20}));

// A wait for two averages asks from the first capture on: neither the first
// average's result nor a later capture of the run answers it before the
// end of the second average, and nothing answers twice.
TEST_F(SpectrumTest, ARequestForTwoAveragesIsAnsweredAtTheEndOfTheSecond)
{
    p->iterations = 3;
    p->offsetMin = 10.0;
    p->correlations = 20;  // two captures per average
    uint32_t start = 0;
    struct Seen {
        uint32_t published;  // doneSeq raised since the start
        uint8_t requested;
        int averages;
    };
    std::vector<Seen> seen;
    simDevice.onFdCapture = [&] {
        {
            std::lock_guard<std::mutex> results(meas_data.resultsMutex);
            if (simDevice.fdCaptures == 1) {
                std::lock_guard<std::mutex> state(meas_data.stateMutex);
                start = meas_data.doneSeq;
                meas_data.preliminaryRequested = 1;
                meas_data.preliminaryTarget = 2;
            }
        }
        std::lock_guard<std::mutex> results(meas_data.resultsMutex);
        std::lock_guard<std::mutex> state(meas_data.stateMutex);
        seen.push_back({meas_data.doneSeq - start, meas_data.preliminaryRequested, meas_data.preliminaryIterations});
    };
    measure();
    ASSERT_EQ(simDevice.fdCaptures, 6u);
    // Before captures 1..6: after average 1 (capture 3) unanswered, after
    // average 2 (capture 5) answered.
    const std::vector<uint32_t> published = {0, 0, 0, 0, 1, 1};
    const std::vector<int> averages = {0, 0, 1, 1, 2, 2};
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_EQ(seen[i].published, published[i]) << "capture " << i + 1;
        EXPECT_EQ(seen[i].averages, averages[i]) << "capture " << i + 1;
        EXPECT_EQ(seen[i].requested, published[i] ? 0 : 1) << "capture " << i + 1;
    }
    std::lock_guard<std::mutex> state(meas_data.stateMutex);
    EXPECT_EQ(meas_data.doneSeq - start, 1u);
}

// The eight-stage plan from 7 Hz ends at a stage from 10 Hz: the grid
// points below it take that stage's lowest bins.
TEST_F(SpectrumTest, PointsBelowTheLastStageTakeItsLowestBins)
{
    fake_bind(Device_getFdStagesMax, 8u);
    p->offsetMin = 7.0;
    measure();
    const StagePlan& plan = meas_data.stagePlan;
    ASSERT_EQ(plan.stageCount, 6);
    ASSERT_LT(meas_data.offsetGrid[0], plan.stageLow[plan.stageCount - 1]);
    expectLevel(trace(meas_data.pnTrace), LEVEL_DB, "noise");
    expectLevel(trace(meas_data.imagTrace), IMAG_LEVEL_DB, "imaginary");
}

// Bins that cancel give the floor, not -inf.
TEST_F(SpectrumTest, ZeroBinsGiveAFiniteTrace)
{
    simDevice.fdBin[0] = simDevice.fdBin[1] = 0.0f;
    measure();
    for (float v : trace(meas_data.pnTrace))
        ASSERT_TRUE(std::isfinite(v));
    for (float v : trace(meas_data.imagTrace))
        ASSERT_TRUE(std::isfinite(v));
}

// With pointsPerDecade 0 the grid is the FFT bins inside each stage's
// limits: ascending, from the lowest stage up, within the offsets.
TEST_F(SpectrumTest, TheBinGridAscendsThroughTheStages)
{
    p->pointsPerDecade = 0;
    p->offsetMin = 100.0;
    p->offsetMax = 1e6;
    measure();
    const int n = meas_data.pointCount;
    ASSERT_GT(n, 100);
    const float* grid = meas_data.offsetGrid;
    EXPECT_GT(grid[0], 100.0f);
    EXPECT_LE(grid[n - 1], 1e6f);
    for (int i = 1; i < n; i++)
        ASSERT_GT(grid[i], grid[i - 1]) << "point " << i;
    expectLevel(trace(meas_data.pnTrace), LEVEL_DB, "noise");
}

// A stop request ends every average at its first capture and leaves the
// traces of the last publication.
TEST_F(SpectrumTest, AStopLeavesThePreviousTraces)
{
    measure();
    const std::vector<float> before = trace(meas_data.pnTrace);
    simDevice.fdCaptures = 0;
    simDevice.fdBin[0] = 1e-5f;
    p->iterations = 2;
    meas_data.stopRequested.store(1);
    measure();
    meas_data.stopRequested.store(0);
    EXPECT_EQ(simDevice.fdCaptures, 0u);
    EXPECT_EQ(trace(meas_data.pnTrace), before);
    EXPECT_NE(debug.find("   > Measurement stopped"), std::string::npos);
}

// The grid of another mode's record: the PN record's start offset stays,
// the active record's grid is rebuilt and the plan is not touched.
TEST_F(SpectrumTest, TheGridOfTheVcoRecordLeavesThePnRecord)
{
    configPN.offsetMin = 10.0;
    PnConfig& vco = configVCO.configPN;
    vco.offsetMin = 1000.0;
    vco.offsetMax = 1e6;
    vco.pointsPerDecade = 10;
    measurement_mode.store(int(MeasurementMode::VCO));
    configPNPtr = &vco;
    simDevice_setLogging(true);
    fake_takeCalls();
    prepareOutputArrays(d, &meas_data.stagePlan);
    EXPECT_EQ(configPN.offsetMin, 10.0);
    EXPECT_EQ(vco.gridStale, 0);
    EXPECT_FLOAT_EQ(meas_data.offsetGrid[0], 1000.0f);
    EXPECT_TRUE(callsStartingWith(fake_takeCalls(), "Device_setFd").empty());
}

// A correlated spur (real part only) stays in the published list: the
// imaginary trace's search keeps its spurs apart.
TEST_F(SpectrumTest, ThePublishedSpursAreTheMagnitudeTraces)
{
    p->spurOmission = 1;
    const double spurHz = 12300.0;
    simDevice.fdEdit = [&](int stage, std::vector<float>& bins) {
        const StagePlan& plan = meas_data.stagePlan;
        if (spurHz < plan.stageLow[stage] || spurHz >= plan.stageHigh[stage])
            return;
        const int n = int(bins.size() / 2);
        const int centre = int(spurHz * 2.0 * (n - 1) / plan.stageSampleRate[stage] + 0.5);
        for (int j = std::max(0, centre - 1); j <= std::min(n - 1, centre + 1); j++)
            bins[size_t(2 * j)] = 1e-6f;
    };
    measure();
    ASSERT_EQ(meas_data.spurCount, 1);
    EXPECT_NEAR(meas_data.spurFrequencies[0], spurHz, 0.03 * spurHz);
}

// The predecessor counts captures per average and takes the nearest bin;
// the last average reports all correlations.
TEST_F(SpectrumTest, TheRawVariantCountsCapturesPerAverage)
{
    p->iterations = 2;
    debug = debugOutputOf([&] { getRAWdata(d); });
    const int s = staging_factor(&meas_data.stagePlan);
    EXPECT_EQ(simDevice.fdCaptures, uint64_t(2 * s));
    EXPECT_EQ(meas_data.preliminaryIterations, 2);
    EXPECT_EQ(meas_data.preliminaryCorrelations, 100);
    expectLevel(trace(meas_data.pnTrace), LEVEL_DB, "noise");
    EXPECT_NE(debug.find("completed data acquisition)"), std::string::npos);
}

TEST(SpectrumHelpers, StagesAndSamples)
{
    struct {
        double x;
        int stages;
    } stages[] = {{1e-3, 6}, {1.0, 6}, {10.0, 5}, {999.0, 3}, {1e6, 1}, {1e9, 1}, {0.0, 6}, {-1.0, 6}, {NAN, 6}};
    for (const auto& c : stages)
        EXPECT_EQ(getNumberOfStages(c.x), c.stages) << c.x;
    const int iterations = configPNPtr->iterations;
    configPNPtr->iterations = 1;
    EXPECT_EQ(getNumberOfSamples(1), 256);  // 2^ceil(log2(1 x 256)), shift 0
    EXPECT_EQ(getNumberOfSamples(2), 2048);
    configPNPtr->iterations = 5;  // ceil(4 / 3 + 1) = 3: 768 -> 1024
    EXPECT_EQ(getNumberOfSamples(1), 1024);
    EXPECT_EQ(getNumberOfSamples(0), 128);
    configPNPtr->iterations = iterations;
}

// De-embedding adds the inverse of the loop's error transfer from the
// lowest offset up and stops after the first point whose correction is
// 0.1 dB or less.
TEST_F(SpectrumTest, DeembeddingRestoresTheSuppressedNoiseNearTheCarrier)
{
    meas_data.loopA.wn = 2.0 * M_PI * 100.0;
    meas_data.loopA.zeta = 0.7;
    measure();
    const std::vector<float> noise = trace(meas_data.pnTrace);
    const float* grid = meas_data.offsetGrid;
    const double wn = meas_data.loopA.wn;
    int corrected = 0;
    for (size_t i = 0; i < noise.size(); i++) {
        const double w = 2.0 * M_PI * grid[i];
        const double h2 = w * w * w * w / (wn * wn * wn * wn + w * w * w * w + 2.0 * (2.0 * 0.49 - 1.0) * wn * wn * w * w);
        const double correction = -10.0 * std::log10(h2);
        if (noise[i] - LEVEL_DB > 1e-3) {
            EXPECT_NEAR(noise[i], LEVEL_DB + correction, 1e-3) << "point " << i;
            corrected++;
        } else {
            EXPECT_LE(correction, 0.2) << "point " << i << " at " << grid[i] << " Hz was left";
            break;
        }
    }
    EXPECT_GT(corrected, 100);
}

}  // namespace

// The spectrum mode on the engine-level double: the analysis plan, the
// digitiser and path set-up, the LO plan with its guard bins and the IS
// offset's sign, the tone at its point with the image rejected, the fold,
// the publication, the failures that end a run (each stored for the
// waiter), a stage the board does not have, a short transfer, the getters
// and the waits.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/ate_codes.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/spec_measure.h"
#include "platform/clock.h"
#include "remote/scpi/statusregister.h"
#include "sim/dut_model.h"
#include "tests/measure/fake_engine.h"
#include "tests/measure/sim_device.h"
#include "tests/support/deadline.h"
#include "tests/support/op_fakes.h"

namespace {

constexpr double DF = 30517.578125;  // the default plan's bin width

DeviceStatusRegisters statusBlock;
DeviceStatusRegisters* statusRegisters(DeviceRecord*)
{
    return &statusBlock;
}

class SpectrumModeTest : public SimEngineTest {
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        deviceStatusRegistersInit(&statusBlock);
        static constexpr OpBinding rows[] = {OP_BIND(Device_getStatusRegisters, statusRegisters)};
        op_bindAll(rows);
        srand(1);
    }
    void TearDown() override
    {
        device_findOp("Device_getStatusRegisters")->reset();
        measure_fullMeasurement[int(MeasurementMode::SPEC)] = fakeMeasureFull;
        measurement_mode.store(int(MeasurementMode::PN));
        SimEngineTest::TearDown();
    }
    // One run on the test's thread: its result, its calls, its debug output.
    int run()
    {
        fake_takeCalls();
        int result = 0;
        debug = debugOutputOf([&] { result = specMeasureFull(d); });
        calls = fake_takeCalls();
        return result;
    }
    std::vector<float> spectrum()
    {
        float* data = nullptr;
        const int bytes = spec_measure_getSpectrum(d, &data, 0);
        return std::vector<float>(data, data + bytes / 4);
    }
    // The stored result, read (and cleared) as an idle waiter reads it.
    int waitResult() { return Automeasure_timedWaitForSPECMeasurement(d, 1, 0); }
    std::vector<std::string> calls;
    std::string debug;
};

size_t maximumAt(const std::vector<float>& values)
{
    return size_t(std::max_element(values.begin(), values.end()) - values.begin());
}

// The argument of a logged call "name(..., value)".
long lastArgument(const std::string& call)
{
    return std::stol(call.substr(call.rfind(' ') + 1));
}

}  // namespace

// ---------------------------------------------------------------- plan

TEST(SpectrumPlan, FollowsTheResolutionTable)
{
    struct Case {
        double requested;
        int entry, stage, fftSize;
        double binWidth;
        unsigned chunkBins;
        int chunks;
    };
    // 950-1050 MHz: auto RBW of 1,000 points asks for 200 kHz.
    const Case cases[] = {
        {200e3, 3, 0, 8192, DF, 1954, 2},
        {61.2e3, 3, 0, 8192, DF, 1954, 2},
        {24.5e3, 4, 1, 1024, 12207.03125, 397, 21},
        {3.95e6, 0, 0, 128, 1953125.0, 18, 3},
        {1.0, 12, 5, 1024, 1.220703125, 397, 206348},  // below the last entry
    };
    for (const Case& c : cases) {
        const SpecPlan plan = spec_measure_plan(950e6, 1050e6, c.requested);
        EXPECT_EQ(plan.entry, c.entry) << c.requested;
        EXPECT_EQ(plan.stage, c.stage) << c.requested;
        EXPECT_EQ(plan.fftSize, c.fftSize) << c.requested;
        EXPECT_EQ(plan.bins, c.fftSize / 2) << c.requested;
        EXPECT_DOUBLE_EQ(plan.binWidth, c.binWidth) << c.requested;
        EXPECT_EQ(plan.chunkBins, c.chunkBins) << c.requested;
        EXPECT_DOUBLE_EQ(plan.chunkSpan, c.chunkBins * c.binWidth) << c.requested;
        EXPECT_EQ(plan.chunks, c.chunks) << c.requested;
    }
    EXPECT_DOUBLE_EQ(spec_measure_plan(950e6, 1050e6, 200e3).chunkSpan, 59631347.65625);
}

// ---------------------------------------------------------------- fold

namespace {
struct FoldFixture {
    double binOffsets[8];
    float offsets[16];
    float sum[16] = {};
    float mean[16] = {};
    SpecFold fold;
    FoldFixture(double binWidth, double pointWidth, int points)
    {
        for (int j = 0; j < 8; j++)
            binOffsets[j] = j * binWidth;
        for (int k = 0; k < points; k++)
            offsets[k] = float(k * pointWidth);
        fold = SpecFold{.start = 0.0,
                        .pointWidth = pointWidth,
                        .binWidth = binWidth,
                        .rbw = 1.0,
                        .points = points,
                        .binOffsets = binOffsets,
                        .offsets = offsets,
                        .sum = sum,
                        .mean = mean,
                        .point = 0,
                        .iteration = 0,
                        .peak = 0.0f};
    }
};
}  // namespace

TEST(SpectrumFold, PointsNarrowerThanABinShareItsPeak)
{
    // Bins of 10 Hz, points of 2.5 Hz: bin 1 closes points 0 and 1 with bin
    // 0's value, bin 2 points 2 to 5 with bin 1's. Capture 1 is read
    // mirrored (bin j at d1 + n - 1 - j), capture 2 straight from d2.
    FoldFixture f(10.0, 2.5, 16);
    const float m1[] = {0, 9, 9, 9, 9, 9};        // n 4, d1 2: bins 0..3 read 5, 4, 3, 2
    const float m2[] = {0, 4, 7, 1, 9, 0, 0, 0};  // d2 1: bins 0..3 read 1, 2, 3, 4
    spec_measure_fold(f.fold, 0.0, 4, m1, 2, m2, 1, false);
    const float expected[] = {4, 4, 7, 7, 7, 7, 1, 1, 1, 1};
    for (int k = 0; k < 10; k++)
        EXPECT_FLOAT_EQ(f.sum[k], expected[k]) << k;
    EXPECT_EQ(f.fold.point, 10);
    EXPECT_FLOAT_EQ(f.fold.peak, 9.0f);  // bin 3, not closed yet
}

TEST(SpectrumFold, ThePeakCarriesIntoTheNextChunkAndTheMeanCountsIterations)
{
    // Bins and points of 10 Hz; both captures mirrored.
    FoldFixture f(10.0, 10.0, 4);
    f.fold.iteration = 1;  // the second iteration: mean = sum / 2
    f.sum[0] = 2.0f;
    const float high[] = {8, 8, 8};
    const float low[] = {6, 3, 5};  // mirrored: bin 0 reads 5, bin 1 reads 3
    spec_measure_fold(f.fold, 0.0, 2, high, 1, low, 1, true);
    // Point 0 closed by bin 1 with 5 (the smaller of 8 and 5).
    EXPECT_FLOAT_EQ(f.sum[0], 7.0f);
    EXPECT_FLOAT_EQ(f.mean[0], 3.5f);
    EXPECT_FLOAT_EQ(f.fold.peak, 3.0f);
    // The next chunk's first bin closes point 1 with the carried peak.
    const float zero[] = {0, 0, 0};
    spec_measure_fold(f.fold, 20.0, 2, zero, 1, zero, 1, true);
    EXPECT_FLOAT_EQ(f.sum[1], 3.0f);
    EXPECT_FLOAT_EQ(f.mean[1], 1.5f);
    EXPECT_EQ(f.fold.point, 3);
}

TEST(SpectrumFold, MagnitudesOfTheDeliveredBinsOnly)
{
    const float bins[] = {3, 4, 0, -2, 99, 99};
    float magnitude[4] = {7, 7, 7, 7};
    spec_measure_magnitudes(bins, 2, 4, magnitude);
    EXPECT_EQ(std::vector<float>(magnitude, magnitude + 4), (std::vector<float>{5, 2, 0, 0}));
    spec_measure_magnitudes(bins, 9, 3, magnitude);  // never beyond the count
    EXPECT_FLOAT_EQ(magnitude[2], std::hypot(99.0f, 99.0f));
    EXPECT_FLOAT_EQ(magnitude[3], 0.0f);
}

// ---------------------------------------------------------------- runs

TEST_F(SpectrumModeTest, SetsUpThePathAndTheDigitiserThenSweeps)
{
    fake_setResult(Device_getDutPath, 3);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(spec_measure_getDutPath(d), 3);  // read at capture 2
    EXPECT_EQ(callsStartingWith(calls, "Device_getDutPath").size(), 2u);
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 8),
              (std::vector<std::string>{"Device_setLnaGain(10)", "Device_disablePreamplifier()",
                                        "Device_selectPhaseNoiseAlgBoardA()", "Device_muteTOLVISOneChannel()",
                                        "Device_selectPhaseNoiseAlgBoardB()", "Device_enableRf()",
                                        "Device_setAttenuationIndexChannelAB(2, 63, 40)",  // the automatic 20 dB
                                        "Device_selectPhaseNoiseAlgBoardB()"}));
    EXPECT_EQ(callsStartingWith(calls, "Device_setFd"),
              (std::vector<std::string>{"Device_setFdStages(1)", "Device_setFdCorrelations(0, 1)",
                                        "Device_setFdSamplesCount(0, 4096)", "Device_setFdChannelBOnly()"}));
    EXPECT_EQ(callsStartingWith(calls, "Device_setFrequencyOneChannelAlternative").front(),
              "Device_setFrequencyOneChannelAlternative(950000000, 0)");
    EXPECT_EQ(simDevice.fdCaptures, 4u);  // two chunks, two captures each
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"Device_selectPhaseNoiseAlgBoardA()", "Device_unmuteTOLVISOneChannel()"}));
    EXPECT_EQ(spec_measure_getIteration(d), 1);
    EXPECT_EQ(waitResult(), 0);
}

TEST_F(SpectrumModeTest, ANarrowResolutionCapturesALaterStage)
{
    configSPEC.autoRbw = 0;
    configSPEC.rbw = 24.5e3;
    configSPEC.freqStop = 960e6;  // 3 chunks of 397 bins
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(callsStartingWith(calls, "Device_setFd"),
              (std::vector<std::string>{"Device_setFdStages(2)", "Device_setFdCorrelations(0, 0)",
                                        "Device_setFdSamplesCount(0, 64)", "Device_setFdCorrelations(1, 1)",
                                        "Device_setFdSamplesCount(1, 512)", "Device_setFdChannelBOnly()"}));
    EXPECT_EQ(simDevice.fdCaptures, 6u);
}

TEST_F(SpectrumModeTest, TheISOffsetFollowsTheLOPlan)
{
    // The first chunk (950 MHz on, fDut bin 977 of 1954): off1 = (976 + d1)
    // df, off2 = -(977 + d2) df with d2 in 19..23, both above the chunk
    // below 100 MHz and in calibration mode (guard bins 0); a high-side
    // first LO negates both.
    struct Case {
        const char* name;
        double start;
        bool calMode;
        int lo1Side;
        double off1;
        double off2Low, off2High;
    };
    const double up = (976 + 11) * DF, below2 = -(977 + 23) * DF, below1 = -(977 + 19) * DF;
    const Case cases[] = {
        {"no first LO", 950e6, false, 0, up, below2, below1},
        {"first LO below", 950e6, false, -1, up, below2, below1},
        {"first LO above", 950e6, false, 1, -up, -below1, -below2},
        {"calibration mode", 950e6, true, 0, 976 * DF, 976 * DF, 976 * DF},
        {"below 100 MHz", 20e6, false, 0, up, (976 + 19) * DF, (976 + 23) * DF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configSPEC.freqStart = c.start;
        configSPEC.freqStop = c.start + 50e6;  // one chunk
        configSPEC.calMode = c.calMode;
        simDevice.lo1Side = c.lo1Side;
        ASSERT_EQ(run(), 0);
        const std::vector<std::string> offsets = callsStartingWith(calls, "Device_setISFrequencyOffset(2, ");
        ASSERT_EQ(offsets.size(), 2u);
        EXPECT_EQ(lastArgument(offsets[0]), long(c.off1));
        EXPECT_GE(lastArgument(offsets[1]), long(c.off2Low));
        EXPECT_LE(lastArgument(offsets[1]), long(c.off2High));
        const double fDut = c.start + 977 * DF;
        EXPECT_NEAR(spec_measure_getFreqLOMeas1(d), c.lo1Side ? fDut + c.lo1Side * 3e9 : 0.0, 1.0);
        const std::vector<std::string> plans = callsStartingWith(calls, "Device_setFrequencyOneChannelAlternative");
        EXPECT_EQ(plans.back(), "Device_setFrequencyOneChannelAlternative(" +
                                    std::to_string(int64_t(fDut)) + ", 1)");
    }
}

TEST_F(SpectrumModeTest, TheToneLandsOnItsPoint)
{
    // 1,000 points of 100 kHz from the start; the DUT 2 kHz above point 500.
    struct Case {
        const char* name;
        double start;
        bool calMode;
        int lo1Side;
    };
    const Case cases[] = {
        {"defaults", 950e6, false, 0},
        {"first LO above", 950e6, false, 1},
        {"first LO below", 950e6, false, -1},
        {"calibration mode", 950e6, true, 0},
        {"below 100 MHz", 20e6, false, 0},
    };
    simDevice_setLogging(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configSPEC.freqStart = c.start;
        configSPEC.freqStop = c.start + 100e6;
        configSPEC.calMode = c.calMode;
        simDevice.lo1Side = c.lo1Side;
        editDut([&](DutSettings& s) { s.frequencyHz = c.start + 50.002e6; });
        ASSERT_EQ(run(), 0);
        const std::vector<float> trace = spectrum();
        ASSERT_EQ(trace.size(), 1000u);
        for (size_t k = 0; k < trace.size(); k++)
            ASSERT_TRUE(std::isfinite(trace[k])) << k;
        EXPECT_EQ(maximumAt(trace), 500u);
        // The tone stands far above the noise around it.
        EXPECT_GT(trace[500], trace[400] + 20.0f);
    }
}

TEST_F(SpectrumModeTest, TheSmallerCaptureRejectsTheImage)
{
    // The DUT at 1,020.002 MHz (point 700) lies 10.07 MHz above the first
    // chunk's upper LO: capture 1 of that chunk sees its image at about
    // 999.86 MHz (point 498), capture 2 does not.
    editDut([](DutSettings& s) { s.frequencyHz = 1020.002e6; });
    simDevice_setLogging(false);
    ASSERT_EQ(run(), 0);
    const std::vector<float> trace = spectrum();
    EXPECT_EQ(maximumAt(trace), 700u);
    for (size_t k = 490; k < 510; k++)
        EXPECT_LT(trace[k], trace[700] - 20.0f) << k;
}

TEST_F(SpectrumModeTest, PublishesOnceWithoutAWaiter)
{
    // No waiter: the spectrum appears after the last chunk of the last
    // iteration, 10 log10(mean) + att, then calibrated once.
    for (int iterations : {1, 2}) {
        SCOPED_TRACE(iterations);
        configSPEC.iterations = iterations;
        simDevice_setLogging(false);
        ASSERT_EQ(run(), 0);
        const std::vector<std::string> corrections = callsStartingWith(calls, "Device_calibrateTOLVSpectrumRF");
        ASSERT_EQ(corrections.size(), 1u);
        EXPECT_EQ(corrections[0].rfind("Device_calibrateTOLVSpectrumRF(1000, 9.5e+08, 0, ", 0), 0u) << corrections[0];
        EXPECT_EQ(spec_measure_getIteration(d), iterations);
        const std::vector<float> trace = spectrum();
        for (int k : {0, 250, 999}) {
            EXPECT_FLOAT_EQ(meas_data.specMean[k], meas_data.specSum[k] / float(iterations)) << k;
            EXPECT_EQ(trace[k], float(10.0 * std::log10(double(meas_data.specMean[k])) + 20.0)) << k;
        }
    }
    configSPEC.calibrate = 0;
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(callsStartingWith(calls, "Device_calibrateTOLVSpectrumRF").empty());
}

TEST_F(SpectrumModeTest, AStopEndsTheSweepAfterTheChunk)
{
    simDevice.onFdCapture = [] { meas_data.stopRequested.store(1); };
    ASSERT_EQ(run(), 0);
    meas_data.stopRequested.store(0);
    EXPECT_EQ(simDevice.fdCaptures, 2u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"Device_selectPhaseNoiseAlgBoardA()", "Device_unmuteTOLVISOneChannel()"}));
}

namespace {
struct FailedRun {
    const char* name;
    void (*arrange)();
    int code;
    bool unmutes;  // synthesiser A powered up again
};
const FailedRun failedRuns[] = {
    {"StopNotAboveStart", [] { configSPEC.freqStart = 2e9, configSPEC.freqStop = 1e9; }, -221, false},
    {"NoStatusRegisters", [] { device_findOp("Device_getStatusRegisters")->reset(); }, -113, false},
    {"SynthesiserANotPoweredDown", [] { fake_setResult(Device_muteTOLVISOneChannel, -310); }, -310, false},
    // Generation 1 keeps 512 bins on stages 0-5 and 125 MHz on stage 0.
    {"StageOf512Bins", [] { simDevice.fdStageBins[0] = 512; }, -241, true},
    {"StageZeroAt125MHz", [] { simDevice.fdStageRateHz[0] = 125e6; }, -241, true},
};
class SpectrumFailureTest : public SpectrumModeTest, public testing::WithParamInterface<FailedRun> {};
}  // namespace

TEST_P(SpectrumFailureTest, ReachesTheWaiter)
{
    GetParam().arrange();
    EXPECT_EQ(run(), GetParam().code);
    EXPECT_EQ(waitResult(), GetParam().code);
    EXPECT_EQ(waitResult(), 0);  // read once
    EXPECT_EQ(simDevice.fdCaptures, 0u);
    const bool unmuted = !calls.empty() && calls.back() == "Device_unmuteTOLVISOneChannel()";
    EXPECT_EQ(unmuted, GetParam().unmutes);
}
INSTANTIATE_TEST_SUITE_P(Spectrum, SpectrumFailureTest, testing::ValuesIn(failedRuns),
                         [](const testing::TestParamInfo<FailedRun>& info) { return info.param.name; });

TEST_F(SpectrumModeTest, StopNotAboveStartIsLogged)
{
    configSPEC.freqStart = 2e9;
    configSPEC.freqStop = 1e9;
    EXPECT_EQ(run(), -221);
    EXPECT_NE(debug.find("ERROR fstart >= fstop. fstart: 2000000000.000000, fstop: 1000000000.000000"),
              std::string::npos)
        << debug;
    EXPECT_TRUE(calls.empty());
}

TEST_F(SpectrumModeTest, AShortTransferIsReadToItsEnd)
{
    simDevice.fdDeliveredBins = 512;  // of 4,096
    simDevice_setLogging(false);
    ASSERT_EQ(run(), 0);
    for (int type : {1, 2}) {
        float* magnitude = nullptr;
        ASSERT_EQ(spec_measure_getSpectrum(d, &magnitude, type), 16384);
        for (int k = 0; k < 512; k++)
            ASSERT_GT(magnitude[k], 0.0f) << k;
        for (int k = 512; k < 4096; k++)
            ASSERT_EQ(magnitude[k], 0.0f) << k;
    }
}

TEST_F(SpectrumModeTest, TheGettersHandOutTheLastRunsPoints)
{
    simDevice_setLogging(false);
    ASSERT_EQ(run(), 0);
    float* data = nullptr;
    ASSERT_EQ(spec_measure_getFrequencies(d, &data), 4000);
    EXPECT_EQ(data, meas_data.specFrequencies);
    for (int k : {0, 1, 500, 999})
        EXPECT_FLOAT_EQ(data[k], k * 100000.0f) << k;
    EXPECT_EQ(spec_measure_getSpectrum(d, &data, 0), 4000);
    EXPECT_EQ(spec_measure_getSpectrum(d, &data, 1), 16384);
    EXPECT_EQ(data, meas_data.specMagnitude1);
    EXPECT_EQ(spec_measure_getSpectrum(d, &data, 2), 16384);
    EXPECT_EQ(data, meas_data.specMagnitude2);
    float* untouched = nullptr;
    EXPECT_EQ(spec_measure_getSpectrum(d, &untouched, 3), 0);
    EXPECT_EQ(untouched, nullptr);
    // A new setting changes nothing until the next run.
    ASSERT_EQ(Automeasure_configSPEC_setPoints(d, 2000), 0);
    EXPECT_EQ(Automeasure_getSPECFrequency(d, &data), 4000);
    EXPECT_EQ(Automeasure_getSPECSpectrum(d, &data, 0), 4000);
}

// ---------------------------------------------------------------- waits

TEST_F(SpectrumModeTest, ANextWaitGetsAPreliminarySpectrumAndAllWaitsForTheEnd)
{
    measure_fullMeasurement[int(MeasurementMode::SPEC)] = specMeasureFull;
    measurement_mode.store(int(MeasurementMode::SPEC));
    configSPEC.iterations = 3;
    simDevice_setLogging(false);
    // The run's first capture waits until the waiter has asked, its third
    // (the second chunk) until the test has read the preliminary spectrum.
    static std::atomic<int> captures;
    static std::atomic<bool> resume;
    captures = 0;
    resume = false;
    simDevice.onFdCapture = [] {
        const int n = ++captures;
        if (n == 1) {
            EXPECT_TRUE(test_waitUntil([] {
                std::lock_guard<std::mutex> results(meas_data.resultsMutex);
                return meas_data.specPreliminaryRequested != 0;
            }));
        }
        if (n == 3) {
            EXPECT_TRUE(test_waitUntil([] { return resume.load(); }));
        }
    };
    ASSERT_EQ(Device_initImmediate(d), 0);
    EXPECT_EQ(Automeasure_waitForSPECMeasurement(d, 0), 0);
    // Published after the first chunk: no iteration done, the points past
    // the chunk not reached.
    EXPECT_EQ(spec_measure_getIteration(d), 0);
    const std::vector<float> preliminary = spectrum();
    EXPECT_TRUE(std::isfinite(preliminary[100]));
    EXPECT_TRUE(std::isnan(preliminary[999]));
    resume = true;
    EXPECT_EQ(Automeasure_waitForSPECMeasurement(d, 1), 0);
    EXPECT_EQ(spec_measure_getIteration(d), 3);
    EXPECT_TRUE(std::isfinite(spectrum()[999]));
    EXPECT_EQ(waitResult(), 0);
}

TEST_F(SpectrumModeTest, ATimedWaitRunsItsWholeTimeOut)
{
    // A deadline started half a second past a whole second: the nanoseconds
    // reach exactly a second, which is carried.
    platform_clock_setFake(true, 1'500'000'000);
    measurement_mode.store(int(MeasurementMode::SPEC));
    ASSERT_EQ(Device_initImmediate(d), 0);
    fakeRun.waitStarted(1);
    for (int which : {0, 1}) {
        const int64_t before = platform_clock_ns();
        EXPECT_EQ(Automeasure_timedWaitForSPECMeasurement(d, which, 500), ATE_ERR_TIMEOUT) << which;
        EXPECT_GE(platform_clock_ns() - before, 500'000'000) << which;
        std::lock_guard<std::mutex> results(meas_data.resultsMutex);
        EXPECT_EQ(meas_data.waitResult, 0) << which;  // the time-out was read and cleared
    }
    fakeRun.releaseRun();
    EXPECT_EQ(measure_WaitUntilMeasurementEnded(d), 0);
    std::lock_guard<std::mutex> results(meas_data.resultsMutex);
    meas_data.specPreliminaryRequested = 0;
}

// Results of the published trace through the measurement table: the
// statistics and the test set, the Allan deviation, smoothing, the getters,
// the waits with the blocking run, and the debug bars.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "core/ate_codes.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/pn_results.h"
#include "platform/clock.h"
#include "tests/measure/engine_fixture.h"
#include "tests/measure/fake_engine.h"
#include "tests/support/deadline.h"
#include "tests/support/op_fakes.h"

namespace {

// Fills meas_data directly with traces, spurs and status values, then checks what the
// calculations, the table getters and the waits make of them. The PublishedTrace tests compare
// results with numbers that can be worked out by hand for a flat level of -100. The wait tests
// start a fake run that is held until fakeRun releases it, and go on only once the waiting thread
// is really blocked. meas_data and the config records are global, so state set by one step is seen
// by the next.
DeviceRecord* const d = testDevice;

// A published trace: the default grid (721 points, 10 Hz to 100 MHz) at a
// flat level, carrier 1 GHz, statistics from 1 kHz to 1 MHz.
class PublishedTrace : public EngineTest {
protected:
    // Seven decades in 720 equal logarithmic steps need 721 points, which is why publish divides
    // by N - 1: point 720 then lands on 100 MHz.
    static constexpr int N = 721;
    void SetUp() override
    {
        EngineTest::SetUp();
        publish(-100.0f);
        configPN.frequency = 1e9;
        configPN.statisticsStart = 1000.0;
        configPN.statisticsStop = 1e6;
    }
    // Writes meas_data without taking resultsMutex, so call it only while no run or waiter uses
    // the record. Clearing spurCount as well keeps the spurs of an earlier case out of the
    // integrals.
    static void publish(float level)
    {
        MeasData& m = meas_data;
        for (int i = 0; i < N; i++) {
            // Point 360, for example, is 10 * 1e7^0.5, about 31.6 kHz.
            m.offsetGrid[i] = float(10.0 * std::pow(1e7, i / double(N - 1)));
            m.pnTrace[i] = level;
        }
        m.pointCount = N;
        m.spurCount = 0;
    }
    // The flat trace's integral over the whole segments from first to last.
    static double flatIntegral(int first, int last) { return 1e-10 * (meas_data.offsetGrid[last] - meas_data.offsetGrid[first]); }
};

// This helper and the two below lock resultsMutex themselves. It is a plain std::mutex, so a
// caller that already holds it must access the field directly.
int waitResultNow()
{
    std::lock_guard<std::mutex> results(meas_data.resultsMutex);
    return meas_data.waitResult;
}

void setWaitResult(int result)
{
    std::lock_guard<std::mutex> results(meas_data.resultsMutex);
    meas_data.waitResult = result;
}

bool requested()
{
    std::lock_guard<std::mutex> results(meas_data.resultsMutex);
    return meas_data.preliminaryRequested != 0;
}

}  // namespace

TEST_F(PublishedTrace, StatisticsOfAFlatTrace)
{
    // Whole segments inside 1 kHz .. 1 MHz: from point 206 (1006 Hz) to 514.
    EXPECT_NEAR(flatIntegral(206, 514), 9.9262e-5, 1e-9);
    // The integral 9.9262e-5 gives a phase of sqrt(2 * 9.9262e-5) = 0.014090 rad. Divided by 2 pi
    // * 1 GHz this is 2.2425e-12 s, so the jitter depends on the carrier set in SetUp.
    EXPECT_NEAR(Automeasure_getFunctionJitter(d), 2.2425e-12, 1e-16);
    EXPECT_NEAR(Automeasure_getFunctionIntegral(d), -40.032, 5e-4);
    // The same 0.014090 rad in millidegrees: 0.014090 * 180 / pi = 0.80729 degrees. The next check
    // has it in milliradians.
    EXPECT_NEAR(calculateStatistics(d, PN_STAT_RESIDUAL_PM), 807.29, 5e-3);
    EXPECT_NEAR(calculateStatistics(d, PN_STAT_RMS_PHASE), 14.090, 5e-4);
    // The noise is weighted by the offset squared, so the upper end dominates: sqrt(2 * 1e-10 *
    // 993.6 kHz^3 / 3) is about 8087 Hz.
    EXPECT_NEAR(calculateStatistics(d, PN_STAT_RESIDUAL_FM), 8086.8, 0.05);

    // A range ending on the last grid offset leaves the last segment out.
    configPN.statisticsStop = 1e9;  // held to the grid: 100 MHz
    EXPECT_NEAR(calculateStatistics(d, PN_STAT_INTEGRAL), 10.0 * std::log10(flatIntegral(206, 719)), 1e-6);
    // Fewer than two points.
    meas_data.pointCount = 1;
    EXPECT_EQ(calculateStatistics(d, PN_STAT_INTEGRAL), -1.0);
}

TEST_F(PublishedTrace, TestSetHoldsTheValuesOfThePublication)
{
    // Codes 0 to 7 come back in the definition text as the letters O, F, P, J, I, D, R and M. In
    // this list only the O item carries a value, the offset at which the trace is read.
    const AteTestSetItem items[] = {{0, 10000.0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0},
                                    {6, 0},       {7, 0}, {ATE_TESTSET_END, 0}};
    ASSERT_EQ(Automeasure_setTestSetDefinition(d, items), 0);
    configPN.spotFrequency = 1234.0;
    {
        // The block drops the lock before the getters below are called.
        std::lock_guard<std::mutex> results(meas_data.resultsMutex);  // as the publication holds it
        insertTestSetPowerFreq(1, 1e9, 1, -3.25);
        insertTestSetOffsets(d);
    }
    // The O item is read at its own 10000 Hz, and the configured spot frequency must come through
    // that unchanged.
    EXPECT_EQ(configPN.spotFrequency, 1234.0);
    char text[AUTOMEASURE_TEXT_SIZE];
    ASSERT_EQ(Automeasure_getTestSetDefinition(d, text), 0);
    EXPECT_STREQ(text, "O10000,F,P,J,I,D,R,M");
    ASSERT_EQ(Automeasure_getTestSet(d, text), 0);
    // The fields follow the order of the definition. Jitter is in femtoseconds here: 2.2425e-12 s
    // appears as 2242.4676.
    EXPECT_STREQ(text, "-100.0000,1000000000.0000,-3.2500,2242.4676,-40.0322,807.2883,14.0898,8086.8356");

    // Clearing zeroes the values but keeps the definition, so the text still has eight fields.
    clearTestSet();
    ASSERT_EQ(Automeasure_getTestSet(d, text), 0);
    EXPECT_STREQ(text, "0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000");
}

TEST_F(PublishedTrace, SpursSplitTheIntegralWithoutSpurOmission)
{
    // Converts back from dB, because noise and spur contributions add as powers and not as
    // decibels.
    auto integral = [] { return std::pow(10.0, calculateStatistics(d, PN_STAT_INTEGRAL) / 10.0); };
    const double flat = integral();
    configPN.spurOmission = 0;
    // With 10 dB over the -100 noise as the limit, the spur at -50 counts and the one at -95 does
    // not.
    configPN.spurThreshold = 10.0;
    MeasData& m = meas_data;
    struct Case {
        float level;    // dBc
        double added;   // to the flat integral
    };
    // A spur 50 dB above the noise adds its power, and its segment loses
    // 0.5 Hz on each side of it; one 5 dB above adds nothing.
    for (const Case c : {Case{-50.0f, 1e-5 - 1e-10}, Case{-95.0f, 0.0}}) {
        m.spurCount = 1;
        m.spurFrequencies[0] = 20000.5f;
        m.spurLevels[0] = c.level;
        // In the first case the change is 1e-5 - 1 Hz * 1e-10 = 9.9999e-6. The tolerance of 1e-15
        // is far below the 1e-10 of noise cut out, so the cut itself is checked too.
        EXPECT_NEAR(integral() - flat, c.added, 1e-15) << c.level;
    }
    // The residual FM weights it by its offset squared.
    m.spurLevels[0] = -50.0f;
    const double fm = calculateStatistics(d, PN_STAT_RESIDUAL_FM);
    configPN.spurOmission = 1;
    const double without = calculateStatistics(d, PN_STAT_RESIDUAL_FM);
    // Squaring and halving undoes sqrt(2 * integral). The difference is about 4000.2; the noise
    // cut out around the spur is worth only about 0.04 and vanishes in the tolerance.
    EXPECT_NEAR(fm * fm / 2 - without * without / 2, 1e-5 * 20000.5 * 20000.5, 1.0);
}

TEST_F(PublishedTrace, AllanDeviationOverTheRange)
{
    ASSERT_EQ(Automeasure_calculateAVariance(d), 0);
    float* tau = nullptr;
    // The getter returns bytes: 73 floats of 4 bytes are 292.
    ASSERT_EQ(Automeasure_getFunctionAVarianceTau(d, &tau), 292);
    EXPECT_EQ(tau, meas_data.allanTau);
    // tau runs from 1 / 1 MHz towards 1 / 1 kHz in steps of 1.1. 1e-6 * 1.1^72 is about 9.56e-4 s;
    // one more step would give 1.05e-3 and pass the end, hence 73 values.
    EXPECT_FLOAT_EQ(tau[0], 1e-6f);
    for (int k = 1; k < 73; k++)
        EXPECT_NEAR(tau[k] / tau[k - 1], 1.1, 1e-6) << k;
    EXPECT_LT(tau[72], 1e-3f);
    float* sigma = nullptr;
    ASSERT_EQ(Automeasure_getFunctionAVarianceSigma(d, &sigma), 292);
    for (int k = 0; k < 73; k++)
        EXPECT_GT(sigma[k], 0.0f) << k;

    meas_data.pointCount = 0;
    EXPECT_EQ(Automeasure_calculateAVariance(d), ATE_ERR_MEASUREMENT_FAILED);
    publish(-100.0f);
    // Both the grid and the range must start at 0 Hz here, so that holding the range to the grid
    // cannot lift its start above zero.
    meas_data.offsetGrid[0] = 0.0f;  // a range from 0 Hz
    configPN.statisticsStart = 0.0;
    EXPECT_EQ(Automeasure_calculateAVariance(d), ATE_ERR_MEASUREMENT_FAILED);
}

TEST_F(EngineTest, SmoothingIsAMovingMeanThatShrinksAtTheEnds)
{
    MeasData& m = meas_data;
    const int n = 101;
    for (int i = 0; i < n; i++)
        m.pnTrace[i] = m.imagTrace[i] = float(i * i);
    m.pointCount = n;
    configPN.smoothing = 1;
    configPN.smoothingAperture = 10.0;  // W = 10 -> 11, h = 5
    applySmoothing();
    auto meanOfSquares = [](int lo, int hi) {
        double sum = 0;
        for (int i = lo; i <= hi; i++)
            sum += double(i) * i;
        return float(sum / (hi - lo + 1));
    };
    EXPECT_EQ(m.pnTrace[0], 0.0f);
    // Point 5 is the first with five neighbours on each side: 385 / 11 = 35. The means must come
    // from the unsmoothed samples, or the exact comparisons would fail.
    EXPECT_EQ(m.pnTrace[5], meanOfSquares(0, 10));
    EXPECT_EQ(m.pnTrace[50], meanOfSquares(45, 55));
    // One neighbour is left on the right, so the window shrinks on both sides to three points:
    // (9604 + 9801 + 10000) / 3 = 9801.67.
    EXPECT_EQ(m.pnTrace[99], meanOfSquares(98, 100));
    EXPECT_EQ(m.pnTrace[100], 10000.0f);
    EXPECT_EQ(m.imagTrace[50], 2500.0f);  // untouched until its own pass
    applySmoothingImag();
    EXPECT_EQ(m.imagTrace[50], meanOfSquares(45, 55));

    // The default aperture on the default grid is one point: bit-identical.
    std::vector<float> before(721);
    // 0.1 percent of 721 points is 0.721, which ends up as a window of one. The sawtooth makes any
    // averaging show in the byte comparison.
    for (int i = 0; i < 721; i++)
        before[size_t(i)] = m.pnTrace[i] = -100.0f + 0.001f * float(i % 17);
    m.pointCount = 721;
    configPN.smoothingAperture = 0.1;
    applySmoothing();
    EXPECT_EQ(memcmp(before.data(), m.pnTrace, 721 * sizeof(float)), 0);
    configPN.smoothingAperture = 20.0;
    // The switch has to win over the aperture: 20 percent would average about 144 points.
    configPN.smoothing = 0;
    applySmoothing();
    EXPECT_EQ(memcmp(before.data(), m.pnTrace, 721 * sizeof(float)), 0);
}

TEST_F(EngineTest, GettersHandOutTheArraysWithTheirByteLengths)
{
    MeasData& m = meas_data;
    m.pointCount = 3;
    m.spurCount = 2;
    struct Row {
        // The table entries are variables holding function pointers, so each row keeps the address
        // of the entry and loads the function at the call.
        int (**slot)(DeviceRecord*, float**);
        float* array;
        int bytes;
    };
    const Row rows[] = {
        {&Automeasure_getPnSpectrumData, m.pnTrace, 12},      {&Automeasure_getPnSpectrumImagData, m.imagTrace, 12},
        {&Automeasure_getPnSpectrumPowerData, m.powerTrace, 12}, {&Automeasure_getPnSpectrumFreq, m.offsetGrid, 12},
        {&Automeasure_getSpurData, m.spurLevels, 8},          {&Automeasure_getSpurFreq, m.spurFrequencies, 8},
    };
    for (const Row& row : rows) {
        float* data = nullptr;
        EXPECT_EQ((*row.slot)(d, &data), row.bytes);
        EXPECT_EQ(data, row.array);
    }
    m.preliminaryIterations = 4;
    m.preliminaryCorrelations = 300;
    EXPECT_EQ(Automeasure_getPreliminaryAverageCount(d), 4);
    EXPECT_EQ(Automeasure_getPreliminaryCorrelationCount(d), 300);
    EXPECT_EQ(Automeasure_triggerPreliminaryResult(d), 0);
    EXPECT_TRUE(requested());
    m.preliminaryRequested = 0;
}

// ---------------------------------------------------------------- waits

TEST_F(EngineTest, AnIdleWaitReturnsTheLastStatusOnce)
{
    for (int timed : {0, 1}) {
        setWaitResult(ATE_ERR_LOCK_FAILED);
        auto wait = [&] {
            return timed ? Automeasure_timedWaitForMeasurement(d, 1, 0, 1000) : Automeasure_waitForMeasurement(d, 0, 1);
        };
        // Reading the status also clears it, so the second wait returns 0. Neither wait may leave
        // a request behind, since no run would serve it.
        EXPECT_EQ(wait(), ATE_ERR_LOCK_FAILED) << timed;
        EXPECT_EQ(wait(), 0) << timed;
        EXPECT_FALSE(requested());
    }
}

TEST_F(EngineTest, ANextWaitIgnoresSpuriousWakeUpsAndEndsAtThePublication)
{
    ASSERT_EQ(Device_initImmediate(d), 0);
    fakeRun.waitStarted(1);
    TestThread waiter([] { EXPECT_EQ(Automeasure_waitForMeasurement(d, 0, 3), 0); });
    // The request is posted before the thread goes to sleep, so both conditions are needed to know
    // that it is really waiting.
    ASSERT_TRUE(test_waitUntil([&] { return requested() && test_threadBlocked(waiter.tid()); }));
    EXPECT_EQ(meas_data.preliminaryTarget, 3);
    for (int i = 0; i < 100; i++) {
        {
            std::lock_guard<std::mutex> state(meas_data.stateMutex);
            meas_data.doneCond.notify_all();
        }
        std::this_thread::yield();
    }
    // The waiter has to be asleep again after the last wake-up; only then does finished() tell
    // that it did not return.
    ASSERT_TRUE(test_waitUntil([&] { return test_threadBlocked(waiter.tid()); }));
    EXPECT_FALSE(waiter.finished());
    meas_publishDone(false);
    waiter.join();
    fakeRun.releaseRun();
    EXPECT_EQ(measure_WaitUntilMeasurementEnded(d), 0);
}

TEST_F(EngineTest, APublicationBeforeTheWaitBeginsIsNotMissed)
{
    ASSERT_EQ(Device_initImmediate(d), 0);
    fakeRun.waitStarted(1);
    // Declared outside the block so that the join can come after the lock is released. Joining
    // inside would hang, as the waiter needs resultsMutex to go on.
    TestThread waiter;
    {
        // The waiter has noted the sequence and stops at its request; the
        // publication comes before it waits.
        std::lock_guard<std::mutex> results(meas_data.resultsMutex);
        waiter = TestThread([] { EXPECT_EQ(Automeasure_waitForMeasurement(d, 0, 1), 0); });
        ASSERT_TRUE(test_waitUntil([&] { return test_threadBlocked(waiter.tid()); }));
        // Called with resultsMutex held by this thread, so meas_publishDone must not lock that
        // mutex itself.
        meas_publishDone(false);
    }
    waiter.join();
    fakeRun.releaseRun();
    EXPECT_EQ(measure_WaitUntilMeasurementEnded(d), 0);
}

TEST_F(EngineTest, WaitsForTheEndEndWithTheRunInEveryMode)
{
    for (int mode : {0, 6}) {
        ASSERT_EQ(Automeasure_config_setMeasurementMode(d, mode), 0);
        // Each pass waits for start number 1, so the start counted in the previous pass has to be
        // cleared.
        fakeRun.reset();
        ASSERT_EQ(Device_initImmediate(d), 0);
        fakeRun.waitStarted(1);
        TestThread all([] { EXPECT_EQ(Automeasure_waitForMeasurement(d, 1, 0), 0); });
        // This waiter asks for the next publication, but the test makes none: the end of the run
        // alone must release it.
        TestThread next([] { EXPECT_EQ(Automeasure_waitForMeasurement(d, 0, 1), 0); });
        ASSERT_TRUE(test_waitUntil([&] { return test_threadBlocked(all.tid()) && test_threadBlocked(next.tid()); }));
        fakeRun.releaseRun();
        all.join();
        next.join();
    }
}

TEST_F(EngineTest, ATimedWaitDuringARunTimesOutOnTheFakeClock)
{
    platform_clock_setFake(true, 0);
    ASSERT_EQ(Device_initImmediate(d), 0);
    fakeRun.waitStarted(1);
    const int64_t before = platform_clock_ns();
    // The held run cannot end by itself, so only the timeout can end this wait. 100 is in
    // milliseconds, which the next check has as 100000000 ns.
    EXPECT_EQ(Automeasure_timedWaitForMeasurement(d, 1, 0, 100), ATE_ERR_TIMEOUT);
    EXPECT_GE(platform_clock_ns() - before, 100000000);
    EXPECT_EQ(waitResultNow(), 0);  // read and cleared
    // A wait for publications leaves its request set when it times out, which is why the test
    // clears it at the end.
    EXPECT_EQ(Automeasure_timedWaitForMeasurement(d, 0, 2, 100), ATE_ERR_TIMEOUT);
    EXPECT_TRUE(requested());
    fakeRun.releaseRun();
    EXPECT_EQ(measure_WaitUntilMeasurementEnded(d), 0);
    platform_clock_setFake(false);
    std::lock_guard<std::mutex> results(meas_data.resultsMutex);
    meas_data.preliminaryRequested = 0;
}

TEST(PnResults, BarsMarkTheirCells)
{
    // Of 11 cells over 0 to 100, 20 falls into cell 2 and 40 into cell 4, counted from 0. The cell
    // between is filled with one character of three UTF-8 bytes.
    EXPECT_EQ(debugOutputOf([] { printBar_range_int(20, 40, 0, 100, 11, "dB"); }),
              "   20dB [  |\xE2\x96\xA0|      ]    40dB");
    EXPECT_EQ(debugOutputOf([] { printBar_value_double(0.5, 0.0, 1.0, 5, "V"); }), "[  |  ]  0.5V");
    // The ends of the scale must land in the first and last cell, not outside the bar.
    EXPECT_EQ(debugOutputOf([] { printBar_range_int(0, 100, 0, 100, 4, ""); }),
              "    0 [|\xE2\x96\xA0\xE2\x96\xA0|]   100");
}

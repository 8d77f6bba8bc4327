// The VCO sweep on the engine-level double with the tunable carrier (1 GHz,
// 10 MHz/V unless a test says otherwise): the traces and their counts, the
// first-slope check and its restart, the per-point range and gate, Kpush,
// the getters, the waits with a sweep on the measurement thread, the stop,
// and the arrays' bound.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "core/ate_codes.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/config_hw.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/vco_measure.h"
#include "platform/clock.h"
#include "sim/dut_model.h"
#include "tests/measure/fake_engine.h"
#include "tests/measure/sim_device.h"
#include "tests/support/deadline.h"
#include "tests/support/op_fakes.h"

namespace {

constexpr double F0 = 1e9;
// With this slope the default sweep from 0 to 5 V runs from 1 GHz to 1.05 GHz.
constexpr double KV = 1e7;

// Runs the sweep directly on the test's own thread. SetUp() selects VCO mode with only Kvco
// enabled, a test then changes the DUT or configVCO, and run() keeps the sweep's debug output and
// device calls for the checks.
class VcoTest : public SimEngineTest {
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        ASSERT_EQ(Automeasure_config_setMeasurementMode(d, int(MeasurementMode::VCO)), 0);
        editDut([](DutSettings& s) {
            s.frequencyHz = F0;
            s.vcoHzPerV = KV;
        });
        VcoConfig& v = configVCO;
        v.phaseNoiseEnabled = 0;
        v.powerEnabled = 0;
        v.iSupplyEnabled = 0;
        v.kPushEnabled = 0;
        v.kvcoEnabled = 1;
        v.voltagePoints = 2;
        v.voltageStart = 0.0;
        v.voltageStop = 5.0;
        // Drops the calls of the set-up, so that the first run's log holds only the sweep.
        fake_takeCalls();
    }
    void TearDown() override
    {
        // The measurement slot, the mode and the config pointer are globals that outlive the test,
        // so they go back to what other tests expect before the base fixture tears down.
        measure_fullMeasurement[int(MeasurementMode::VCO)] = fakeMeasureFull;
        measurement_mode.store(int(MeasurementMode::PN));
        configPNPtr = &configPN;
        SimEngineTest::TearDown();
    }
    int run()
    {
        int result = 0;
        debug = debugOutputOf([&] { result = vcoMeasureFull(d); });
        // Taking the calls also empties the log, so a second run() in the same test sees only its
        // own.
        calls = fake_takeCalls();
        return result;
    }
    // What a getter hands out, as values.
    static std::vector<float> trace(int (*getter)(DeviceRecord*, float**))
    {
        float* data = nullptr;
        // The getters answer in bytes, four per float: 8 bytes are the two points of the default
        // sweep.
        const int bytes = getter(d_(), &data);
        return std::vector<float>(data, data + bytes / 4);
    }
    // trace() is static and has no fixture object to take d from.
    static DeviceRecord* d_() { return testDevice; }
    // Compares the whole logged text, arguments included, so the same function called with another
    // value does not count.
    size_t callCount(const std::string& call) const
    {
        size_t n = 0;
        for (const std::string& c : calls)
            n += c == call;
        return n;
    }
    std::string debug;
    std::vector<std::string> calls;
};

// The tolerance is a share of the expected value plus 1e-6, so an expected 0 can match as well,
// and a relative of 0 asks for equality within 1e-6. For 1 GHz, 1e-5 allows 10 kHz.
void expectNear(const std::vector<float>& values, const std::vector<double>& expected, double relative)
{
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < values.size(); i++)
        EXPECT_NEAR(values[i], expected[i], std::fabs(expected[i]) * relative + 1e-6) << "point " << i;
}

TEST_F(VcoTest, TwoPointsGiveTheTuningLine)
{
    ASSERT_EQ(run(), 0) << debug;
    EXPECT_EQ(vco_measure_getIteration(d), 2);
    expectNear(trace(vco_measure_getVoltage), {0.0, 5.0}, 0.0);
    expectNear(trace(vco_measure_getVCOFrequency), {F0, F0 + 5 * KV}, 1e-5);
    // Points = 2: both points take the one slope.
    expectNear(trace(vco_measure_getKVCO), {KV, KV}, 1e-3);
    // Not enabled: power and phase noise stay unmeasured, Kpush and the
    // supply current 0.
    expectNear(trace(vco_measure_getVCOPower), {-1000.0, -1000.0}, 0.0);
    expectNear(trace(vco_measure_getKPush), {0.0, 0.0}, 0.0);
    expectNear(trace(vco_measure_getISupply), {0.0, 0.0}, 0.0);
    float* pn = nullptr;
    // The argument 8 is the number of an offset; the result 8 is a size in bytes, two floats.
    ASSERT_EQ(vco_measure_getPNOffset(d, &pn, 8), 8);
    EXPECT_EQ(pn[0], -1000.0f);
    EXPECT_EQ(pn[1], -1000.0f);
    EXPECT_EQ(debug.find("Increase Counter Aperture Time"), std::string::npos) << debug;
    // The end: counter off, RF on, the tune output back at the start.
    const std::vector<std::string> tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Device_disableCounter()", "Device_enableRf()",
                                               "Device_setDutTuneOutputVoltage(0)"}));
    // The tune output and the supply are switched on once for the whole sweep, not once per point.
    EXPECT_EQ(callCount("Device_enableDutTuneOutputVoltage()"), 1u);
    EXPECT_EQ(callCount("Device_enableSupplyOutput(1)"), 1u);
    EXPECT_EQ(meas_data.waitResult, 0);
}

TEST_F(VcoTest, TheSweepsShapeFollowsTheRange)
{
    struct Case {
        const char* name;
        int points;
        double start, stop;
        int count;  // the points measured
        std::vector<double> kvco;
    };
    // A single point leaves nothing to take a slope from, hence the Kvco of 0 in the first three
    // rows, whether the range or the count asked for causes it.
    const Case cases[] = {
        {"stop equal to start: one point, no slope", 5, 2.0, 2.0, 1, {0.0}},
        {"stop below start: one point", 5, 3.0, 1.0, 1, {0.0}},
        {"one point asked for", 1, 0.0, 5.0, 1, {0.0}},
        {"three points: centred inside, one-sided at the ends", 3, 0.0, 4.0, 3, {KV, KV, KV}},
    };
    for (const Case& c : cases) {
        configVCO.voltagePoints = c.points;
        configVCO.voltageStart = c.start;
        configVCO.voltageStop = c.stop;
        ASSERT_EQ(run(), 0) << c.name << debug;
        EXPECT_EQ(vco_measure_getIteration(d), c.count) << c.name;
        expectNear(trace(vco_measure_getKVCO), c.kvco, 1e-3);
        const std::vector<float> v = trace(vco_measure_getVoltage);
        ASSERT_EQ(int(v.size()), c.count) << c.name;
        EXPECT_EQ(v[0], float(c.start)) << c.name;
        // The first point lies at the start voltage: 3 V gives 1 GHz + 3 * 10 MHz = 1.03 GHz.
        EXPECT_NEAR(trace(vco_measure_getVCOFrequency)[0], F0 + KV * c.start, 10.0) << c.name;
    }
}

TEST_F(VcoTest, ASlowFirstSlopeLengthensTheGateAndRestartsOnce)
{
    struct Case {
        double kv;  // r = Kv / carrier (1 GHz; the search estimates 2.1 GHz)
        const char* log;  // nullptr: no restart
        const char* gate;
    };
    // Against the 1 GHz carrier, 1 kHz/V is a ratio of 1e-6 and 20 kHz/V one of 2e-5. Both
    // lengthen the gate, the slower one more; 10 MHz/V, a ratio of 1e-2, stays at 5 ms.
    const Case cases[] = {
        {1e3, "Increase Counter Aperture Time to 150.0 ms", "Device_setCounterTimeout(0.15)"},
        {2e4, "Increase Counter Aperture Time to 50.0 ms", "Device_setCounterTimeout(0.05)"},
        {KV, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        editDut([&](DutSettings& s) { s.vcoHzPerV = c.kv; });
        configVCO.voltagePoints = 3;
        ASSERT_EQ(run(), 0) << debug;
        EXPECT_EQ(vco_measure_getIteration(d), 3) << c.kv;
        // Point 0 is tuned in the set-up, at each pass and at the end.
        const size_t atStart = callCount("Device_setDutTuneOutputVoltage(0)");
        // The gate chosen stays: the restarted point 0 sets it again after
        // its search.
        const std::vector<std::string> gates = callsStartingWith(calls, "Device_setCounterTimeout");
        ASSERT_FALSE(gates.empty());
        if (c.log) {
            // The slope is just as slow after the restart, so a check that ran again would log a
            // second time.
            EXPECT_EQ(occurrences(debug, c.log), 1u) << debug;
            EXPECT_EQ(gates.back(), c.gate) << c.kv;
            // Set-up, first pass, restarted pass and end make 4; a second restart would make 5.
            EXPECT_EQ(atStart, 4u) << c.kv;
        } else {
            EXPECT_EQ(debug.find("Increase"), std::string::npos) << debug;
            EXPECT_EQ(gates.back(), "Device_setCounterTimeout(0.005)");
            EXPECT_EQ(atStart, 3u) << c.kv;
        }
        // Three points over 5 V are 2.5 V apart. At 1 kHz/V that is a difference of 2.5 kHz on 1
        // GHz, of which 2 percent is only 50 Hz.
        expectNear(trace(vco_measure_getKVCO), {c.kv, c.kv, c.kv}, 2e-2);
    }
}

TEST_F(VcoTest, ThePerPointRangeAndTheGateFollowTheOffsets)
{
    struct Case {
        const char* name;
        std::vector<double> offsets;
        bool fm;
        int dutType;
        double offsetMin, offsetMax;
        int correlations;
        const char* gate;
        bool perPoint;
    };
    const double pnMax = config_getMaxOffsetMax(d);
    // The lowest offset sets the start of the range: 10 kHz gives 10 Hz, while 100 Hz and 5 Hz
    // give 1 Hz, and 5 Hz also raises the correlations to 3. The upper end is 40 MHz where FM
    // noise mode is supported and the PN maximum where it is not.
    const Case cases[] = {
        {"10 kHz and 1 MHz through FN", {1e4, 1e6}, true, 0, 10.0, 40e6, 1, "Device_setCounterTimeout(0.005)", true},
        {"10 kHz and 1 MHz through PN", {1e4, 1e6}, false, 0, 10.0, pnMax, 1, "Device_setCounterTimeout(0.005)", true},
        {"5 Hz", {5.0}, true, 0, 1.0, 40e6, 3, "Device_setCounterTimeout(0.005)", true},
        {"100 Hz", {100.0, 1e5}, true, 0, 1.0, 40e6, 1, "Device_setCounterTimeout(0.005)", true},
        {"all offsets 0", {}, true, 0, 10.0, 40e6, 1, "Device_setCounterTimeout(0.005)", false},
        {"a VCXO", {1e4}, true, 1, 10.0, 40e6, 1, "Device_setCounterTimeout(0.15)", true},
    };
    for (const Case& c : cases) {
        configVCO.phaseNoiseEnabled = 1;
        configVCO.dutType = c.dutType;
        // The places a row leaves out are written as 0, which counts as no offset; otherwise the
        // offsets of the row before would stay in force.
        for (int k = 0; k < MEAS_VCO_OFFSETS; k++)
            configVCO.pnOffsets[k] = k < int(c.offsets.size()) ? c.offsets[k] : 0.0;
        fake_setResult(Device_isFMNoiseModeSupported, c.fm ? 1 : 0);
        configVCO.voltagePoints = 1;  // one per-point run is enough
        ASSERT_EQ(run(), 0) << c.name << debug;
        const PnConfig& vco = configVCO.configPN;
        EXPECT_EQ(vco.offsetMin, c.offsetMin) << c.name;
        EXPECT_EQ(vco.offsetMax, c.offsetMax) << c.name;
        EXPECT_EQ(vco.correlations, c.correlations) << c.name;
        const std::vector<std::string> gates = callsStartingWith(calls, "Device_setCounterTimeout");
        ASSERT_FALSE(gates.empty()) << c.name;
        // One point gives no slope that could lengthen the gate, so the 0.15 of the last row comes
        // from the DUT type alone.
        EXPECT_EQ(gates[0], c.gate) << c.name;
        // A per-point run begins with RF on, then the counter off.
        size_t runs = 0;
        // Looks for the two calls as neighbours in this order, because the sweep's end makes the
        // same two the other way round.
        for (size_t k = 1; k < calls.size(); k++)
            runs += calls[k - 1] == "Device_enableRf()" && calls[k] == "Device_disableCounter()";
        EXPECT_EQ(runs, c.perPoint ? 1u : 0u) << c.name;
        if (!c.perPoint) {
            float* pn = nullptr;
            // One point is 4 bytes, and without a per-point run it keeps -1000, the value for not
            // measured.
            ASSERT_EQ(vco_measure_getPNOffset(d, &pn, 1), 4);
            EXPECT_EQ(pn[0], -1000.0f);
        }
    }
}

std::vector<int64_t> sleepsUs;
void noteSleep(int64_t ns)
{
    // Sleeps of no length are left out; the others are cut to whole microseconds.
    if (ns > 0)
        sleepsUs.push_back(ns / 1000);
}

TEST_F(VcoTest, TheSettlingFollowsTheTuneDelayAndTheDwellTime)
{
    struct Case {
        double tuneDelay, dwell;
        int64_t setUp, unit, rest;  // us: the first settling, then each point's
    };
    // The first settling is 100 us per unit of tune delay plus the dwell time, and each point
    // waits 10 us per unit. In the second row 250 * 100 + 10000 = 35000 us, a point waits 2500 us,
    // and the dwell time leaves a rest of 10000 - 2500 = 7500 us. In the last row 100.9 counts as
    // 100, and a dwell time of 500 us is already covered by the 1000 us wait.
    const Case cases[] = {
        {0.0, 0.0, 25000, 2500, 0},  // 0 stands for 250: 25 ms, then 2.5 ms a point
        {0.0, 0.01, 35000, 2500, 7500},  // a longer dwell time waits out its rest
        {100.0, 0.0, 10000, 1000, 0},
        {100.9, 0.0005, 10500, 1000, 0},  // a whole number of us; a shorter dwell adds nothing
    };
    for (const Case& c : cases) {
        configVCO.tuneDelay = c.tuneDelay;
        configVCO.dwellTime = c.dwell;
        sleepsUs.clear();
        platform_clock_setFakeSleepHook(noteSleep);
        const int result = run();
        // Taken off before the checks, since a failed assertion would leave the test with the hook
        // still set.
        platform_clock_setFakeSleepHook(nullptr);
        ASSERT_EQ(result, 0) << debug;
        ASSERT_FALSE(sleepsUs.empty());
        EXPECT_EQ(sleepsUs[0], c.setUp) << c.tuneDelay << " " << c.dwell;
        const auto count = [](int64_t us) { return std::count(sleepsUs.begin(), sleepsUs.end(), us); };
        // The sweep has two points, so each per-point wait shows up twice.
        EXPECT_EQ(count(c.unit), 2) << c.tuneDelay << " " << c.dwell;
        if (c.rest) {
            EXPECT_EQ(count(c.rest), 2) << c.tuneDelay << " " << c.dwell;
        }
    }
}

TEST_F(VcoTest, KpushFromTheSupplysStep)
{
    struct Case {
        const char* name;
        double supplyVolts;
        double kp;
        double expected;
    };
    // Kpush comes from lowering the supply by 5 percent: from 5 V to 4.75 V, 1 MHz/V moves the
    // carrier by 250 kHz, and dividing by the 0.25 V gives the slope back.
    const Case cases[] = {
        {"5 V, 1 MHz/V", 5.0, 1e6, 1e6},
        {"no supply voltage: nothing to push", 0.0, 1e6, 0.0},
        // f_d 250 MHz at 5 V, |Kpush| 150 MHz/V: the previous point's, none.
        {"beyond 0.2 f", 5.0, -1.5e8, 0.0},
    };
    configVCO.kPushEnabled = 1;
    for (const Case& c : cases) {
        editDut([&](DutSettings& s) { s.pushingHzPerV = c.kp; });
        ASSERT_EQ(Device_setSupplyOutputVoltage(d, 1, c.supplyVolts), 0);
        // The voltage set just above is not the sweep's doing and must not be counted among its
        // supply calls.
        fake_takeCalls();
        ASSERT_EQ(run(), 0) << c.name << debug;
        expectNear(trace(vco_measure_getKPush), {c.expected, c.expected}, 1e-2);
        const std::vector<std::string> supply = callsStartingWith(calls, "Device_setSupplyOutputVoltage");
        if (c.supplyVolts > 0) {
            // Each of the two points steps down and back up, so the supply ends at its set value.
            // The row whose result is rejected makes the same steps.
            EXPECT_EQ(supply, (std::vector<std::string>{
                                  "Device_setSupplyOutputVoltage(1, 4.75)", "Device_setSupplyOutputVoltage(1, 5)",
                                  "Device_setSupplyOutputVoltage(1, 4.75)", "Device_setSupplyOutputVoltage(1, 5)"}))
                << c.name;
        } else {
            EXPECT_TRUE(supply.empty()) << c.name;
        }
    }
}

TEST_F(VcoTest, PowerAndSupplyCurrentPerPoint)
{
    configVCO.powerEnabled = 1;
    configVCO.iSupplyEnabled = 1;
    editDut([](DutSettings& s) {
        s.powerDbm = -7.5;
        s.supplyCurrentA = 0.12;
    });
    ASSERT_EQ(run(), 0) << debug;
    expectNear(trace(vco_measure_getVCOPower), {-7.5, -7.5}, 0.0);
    expectNear(trace(vco_measure_getISupply), {0.12, 0.12}, 1e-6);
    // The power is asked at the point's frequency in whole hertz.
    EXPECT_EQ(callCount("Device_quicklyGetPower(1050000000)"), 1u);
}

TEST_F(VcoTest, NoDutEndsWithNoSignalAndLeavesTheHardware)
{
    editDut([](DutSettings& s) { s.on = false; });
    EXPECT_EQ(run(), ATE_ERR_NO_SIGNAL);
    // The code is also left in waitResult, from where a later wait call hands it out.
    EXPECT_EQ(meas_data.waitResult, ATE_ERR_NO_SIGNAL);
    EXPECT_NE(debug.find("ERROR detecting DUT frequency"), std::string::npos) << debug;
    // Tuned in the set-up and at point 0, not back at the end.
    EXPECT_EQ(callCount("Device_setDutTuneOutputVoltage(0)"), 2u);
    EXPECT_EQ(vco_measure_getIteration(d), 1);
}

TEST_F(VcoTest, GettersReportAtLeastOnePointAndRefuseOtherOffsets)
{
    {
        std::lock_guard<std::mutex> results(meas_data.resultsMutex);
        meas_data.vcoPointCount = 0;
    }
    float* data = nullptr;
    // A count of 0 still reads as one point of 4 bytes. The pointer leads straight into the pool,
    // not to a copy.
    EXPECT_EQ(vco_measure_getVoltage(d, &data), 4);
    EXPECT_EQ(data, meas_data.vcoArrays[VCO_VOLTAGE]);
    for (int offset : {0, 9, -1}) {
        // Starts out non-null, so a getter that refuses without clearing the pointer would be
        // noticed.
        data = meas_data.vcoArrays[0];
        EXPECT_EQ(vco_measure_getPNOffset(d, &data, offset), 0) << offset;
        EXPECT_EQ(data, nullptr) << offset;
    }
    // Offsets are numbered from 1 and the arrays from 0, so offset 3 is VCO_PN + 2.
    EXPECT_EQ(vco_measure_getPNOffset(d, &data, 3), 4);
    EXPECT_EQ(data, meas_data.vcoArrays[VCO_PN + 2]);
    // The table hands out the same.
    EXPECT_EQ(Automeasure_getKVCO(d, &data), 4);
    EXPECT_EQ(data, meas_data.vcoArrays[VCO_KVCO]);
}

TEST_F(VcoTest, PointsBeyondTheArraysRoomAreNotWritten)
{
    configVCO.voltagePoints = 5000;  // past the setter's clamp
    // This test reads no calls, and a sweep of this size would log a great many.
    simDevice_setLogging(false);
    const float guard = 1234.5f;
    meas_data.specFrequencies[0] = guard;  // the pool's next array
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(vco_measure_getIteration(d), MEAS_VCO_POINTS);
    EXPECT_EQ(meas_data.specFrequencies[0], guard);
    // The last stored point lies at the stop voltage, so the step has to follow the bounded count
    // and not the 5000 asked for.
    EXPECT_FLOAT_EQ(meas_data.vcoArrays[VCO_VOLTAGE][MEAS_VCO_POINTS - 1], 5.0f);
    EXPECT_NEAR(meas_data.vcoArrays[VCO_FREQUENCY][0], F0, 10.0);
}

// ---------------------------------------------------------------- waits and stop

int waitResultNow()
{
    // The measurement thread may write the code at the same moment, so it is read under the lock.
    std::lock_guard<std::mutex> results(meas_data.resultsMutex);
    return meas_data.waitResult;
}

TEST_F(VcoTest, AnIdleWaitReturnsTheStoredCodeOnce)
{
    for (bool timed : {false, true}) {
        // Both kinds of wait are tried for the next point (0) and for the whole sweep (1). With no
        // sweep running, the first call returns the code and clears it, so the second gets 0; that
        // is why the code is stored anew for each combination.
        for (int which : {0, 1}) {
            {
                std::lock_guard<std::mutex> results(meas_data.resultsMutex);
                meas_data.waitResult = ATE_ERR_NO_SIGNAL;
            }
            auto wait = [&] {
                return timed ? Automeasure_timedWaitForVCOMeasurement(d, which, 1000)
                             : Automeasure_waitForVCOMeasurement(d, which);
            };
            EXPECT_EQ(wait(), ATE_ERR_NO_SIGNAL) << timed << which;
            EXPECT_EQ(wait(), 0) << timed << which;
        }
    }
}

// The sweep on the measurement thread.
class VcoRunTest : public VcoTest {
protected:
    void SetUp() override
    {
        VcoTest::SetUp();
        // The other tests call the sweep themselves; here it takes the place of the double, so
        // that Device_initImmediate() starts it on the measurement thread.
        measure_fullMeasurement[int(MeasurementMode::VCO)] = vcoMeasureFull;
        simDevice_setLogging(false);
    }
    void TearDown() override
    {
        // The measurement thread calls onDutTune, so it has to be finished before the hook is
        // cleared.
        measure_stopMeasurement(d);
        measure_WaitUntilMeasurementEnded(d);
        simDevice.onDutTune = nullptr;
        VcoTest::TearDown();
    }
};

TEST_F(VcoRunTest, ANextWaitEndsWhenThirdPointIsPublished)
{
    configVCO.voltagePoints = 10;
    configVCO.voltageStop = 9.0;
    // Atomic because this thread stores the id while the hook reads it on the measurement thread.
    // 0 means that no waiter exists yet.
    std::atomic<pid_t> waiter{0};
    // The sweep holds at point 1 until the waiter waits.
    simDevice.onDutTune = [&](double volts) {
        // Ten points from 0 to 9 V are 1 V apart, so 1.0 V is point 1. Holding there makes sure
        // the waiter is blocked before the third point can be published.
        if (volts == 1.0) {
            ASSERT_TRUE(test_waitUntil([&] { return waiter.load() && test_threadBlocked(waiter.load()); }));
        }
    };
    ASSERT_EQ(Device_initImmediate(d), 0);
    TestThread next([] { EXPECT_EQ(Automeasure_waitForVCOMeasurement(testDevice, 0), 0); });
    waiter = next.tid();
    next.join();
    const int count = vco_measure_getIteration(d);
    // The sweep goes on while the waiter wakes up, so the count may already be past 3 when it is
    // read. Only the wait for the whole sweep below makes it certain to be 10.
    EXPECT_GE(count, 3);
    EXPECT_LE(count, 10);
    EXPECT_EQ(Automeasure_waitForVCOMeasurement(d, 1), 0);
    EXPECT_EQ(vco_measure_getIteration(d), 10);
}

TEST_F(VcoRunTest, AStopEndsTheSweepWithTheEndSteps)
{
    configVCO.voltagePoints = 10;
    configVCO.voltageStop = 9.0;
    simDevice.onDutTune = [](double volts) {
        if (volts == 3.0)
            measure_stopMeasurement(testDevice);
    };
    // The fixture turned logging off, but this test checks the last calls.
    simDevice_setLogging(true);
    ASSERT_EQ(Device_initImmediate(d), 0);
    // A stopped sweep ends with 0, not with an error code.
    EXPECT_EQ(Automeasure_waitForVCOMeasurement(d, 1), 0);
    calls = fake_takeCalls();
    // Asked for during point 3: points 0 to 3 measured, for nobody (the
    // count stays 1).
    EXPECT_EQ(vco_measure_getIteration(d), 1);
    EXPECT_FLOAT_EQ(meas_data.vcoArrays[VCO_VOLTAGE][3], 3.0f);
    // Entry 4 still holds -10, the filler of a point not reached, which shows that the sweep ended
    // after point 3.
    EXPECT_FLOAT_EQ(meas_data.vcoArrays[VCO_VOLTAGE][4], -10.0f);
    const std::vector<std::string> tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Device_disableCounter()", "Device_enableRf()",
                                               "Device_setDutTuneOutputVoltage(0)"}));
    EXPECT_TRUE(simDevice.rfEnabled);
}

TEST_F(VcoRunTest, ATimedWaitFromHalfPastASecondWaitsItsWholeTime)
{
    // The double stays in its run until releaseRun(), so neither wait can end other than by its
    // timeout.
    measure_fullMeasurement[int(MeasurementMode::VCO)] = fakeMeasureFull;
    platform_clock_setFake(true, 7'500'000'000);  // 7.5 s: 500 ms more ends on a whole second
    ASSERT_EQ(Device_initImmediate(d), 0);
    fakeRun.waitStarted(1);
    // NEXT from 7.5 s, then ALL from where that one ended.
    for (int which : {0, 1}) {
        const int64_t before = platform_realtime_ns();
        EXPECT_EQ(Automeasure_timedWaitForVCOMeasurement(d, which, 500), ATE_ERR_TIMEOUT) << which;
        // Half a second and 500 ms add up to 1,000,000,000 ns, which has to carry into the
        // seconds. A deadline that lost the carry would lie in the past and end the wait at once.
        EXPECT_GE(platform_realtime_ns() - before, 500'000'000) << which;
        EXPECT_EQ(waitResultNow(), 0);  // read and cleared
    }
    fakeRun.releaseRun();
    EXPECT_EQ(measure_WaitUntilMeasurementEnded(d), 0);
    std::lock_guard<std::mutex> results(meas_data.resultsMutex);
    // meas_data outlives the test, so a request left by the timed-out waits is cleared here by
    // hand.
    meas_data.vcoPreliminaryRequested = 0;
}

}  // namespace

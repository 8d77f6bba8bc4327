// Reference locking on the engine-level double: both references 2,500 Hz/V,
// the DUT a given offset above them, the capture settings of the Kphi step.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "measure/meas_records.h"
#include "measure/pn_lock.h"
#include "sim/dut_model.h"
#include "tests/measure/fake_engine.h"
#include "tests/measure/sim_device.h"
#include "tests/support/op_fakes.h"

namespace {

using Calls = std::vector<std::string>;

// Runs the reference lock against the simulated device and checks where it ends: locked at the
// start, locked after acquisition, or given up. SetUp supplies the gains and capture settings the
// lock depends on and then clears the recorded calls. A test places the lock point by a DUT offset
// or feeds tune voltages through a script, runs the lock with its debug output captured, and
// compares the return code, meas_data.locked, the text and the device calls. LockCheck skips the
// sequence and calls the lock decision directly with scripted samples.
class LockTest : public SimEngineTest {
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        p->autoFrequency = 1;
        p->autoLoopBandwidth = 1;
        // A positive gain is a precondition: at -1.0 the loop design fails and nothing is
        // programmed. The retry's debug text shows this value as Kphi=0.29297, which is 12000 x
        // 2.44140625e-5.
        p->kphiA = p->kphiB = 12000.0;
        meas_data.beatSamples = 4000;
        // The device is given the same 4000 samples as the record, so the two agree when the lock
        // starts.
        Device_setPhaseNoiseSamples(d, 4000);
        Device_setPhaseNoiseDivider(d, 8);
        Device_setPhaseNoiseChannels(d, 2);
        // Removes the setup calls just made, so the tests see the calls of the lock alone.
        fake_takeCalls();
    }
    // The references below the DUT by offset Hz.
    void dutAbove(double offsetHz)
    {
        // The lock voltage follows as 7.2 V + offset / 2500: 2 kHz needs 8.0 V, 8 kHz needs 10.4 V
        // and 12 kHz needs 12.0 V.
        for (int c = 0; c < DUT_CHANNELS; c++)
            dutModel_setChannelFrequency(c, dutModel_settings().frequencyHz - offsetHz);
    }
    int lock(std::string* debug)
    {
        int result = 0;
        *debug = debugOutputOf([&] { result = pn_measure_lock(d); });
        return result;
    }
};

// At 0.8 V from the centre the first attempt is enough, so the acquisition passes aren't needed.
// The rest of the test follows the resistor values through the lock.
TEST_F(LockTest, NearTheCentreTheStartLockHolds)
{
    dutAbove(2e3);  // 8.0 V
    std::string debug;
    ASSERT_EQ(lock(&debug), 0) << debug;
    EXPECT_EQ(meas_data.locked, 1);
    EXPECT_EQ(p->ateMode, 1);
    EXPECT_NE(debug.find(" --> YES, START LOCK SUCCEEDED"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("START LOCK FAILED"), std::string::npos) << debug;
    EXPECT_EQ(occurrences(debug, "pn_measure_lock_checkLockQUAD: LOCKED"), 3u) << debug;
    EXPECT_NE(debug.find("   > completed with LOCK"), std::string::npos) << debug;
    const Calls r = callsStartingWith(fake_takeCalls(), "Device_setResistance");
    const std::string fullR1 = "Device_setResistance(1, " + std::to_string(uint32_t(meas_data.loopA.R1)) + ")";
    // Fast values first, then the full R1, and R2 restored last on both.
    ASSERT_GE(r.size(), 4u);
    // The text is built from loop A, yet it is expected twice: both channels have the same gain
    // and sensitivity, so their R1 is equal. The conversion to whole ohms matches what the device
    // call records.
    EXPECT_EQ(std::count(r.begin(), r.end(), fullR1), 2);
    // The order matters here, not just the presence: R2 must be the last resistor written. 1400 is
    // the designed value without its fraction.
    EXPECT_EQ(r[r.size() - 2], "Device_setResistance(2, 1400)");
    EXPECT_EQ(r.back(), "Device_setResistance(2, 1400)");
    EXPECT_EQ(dutModel_channel(1).r2Ohm, 1400.0);
}

// 10.4 V is 3.2 V from the centre, too far for the start lock but still inside the window, so the
// first attempt fails and the acquisition takes over.
TEST_F(LockTest, OffCentreTheAcquisitionLocksInTheWindow)
{
    dutAbove(8e3);  // 10.4 V
    std::string debug;
    ASSERT_EQ(lock(&debug), 0) << debug;
    EXPECT_EQ(meas_data.locked, 1);
    EXPECT_NE(debug.find(" --> NO, START LOCK FAILED"), std::string::npos) << debug;
    EXPECT_NE(debug.find("FAST_lock_NEW()  #1 : HELPER"), std::string::npos) << debug;
    EXPECT_NE(debug.find("   > completed with LOCK"), std::string::npos) << debug;
}

TEST_F(LockTest, OutsideTheWindowThePassesRunOutAndOneRetryFollows)
{
    dutAbove(12e3);  // 12.0 V, above the window
    // The lock goes through tens of thousands of passes twice, so device logging is off for this
    // call and on again right after it.
    simDevice_setLogging(false);
    std::string debug;
    EXPECT_EQ(lock(&debug), -1);
    simDevice_setLogging(true);
    EXPECT_EQ(meas_data.locked, 0);
    // One match from the first attempt and one from the retry; a third would mean another retry.
    EXPECT_EQ(occurrences(debug, "FAST_lock_NEW()  #1 : HELPER"), 2u);
    // Progress is printed at passes 1, 501, 1001 and so on.
    EXPECT_EQ(occurrences(debug, "FAST_lock_NEW()  #501 : HELPER"), 2u);
    EXPECT_EQ(occurrences(debug, "FAST_lock_NEW()  #49501 : HELPER"), 2u);
    // Pass 500 lies between two printed passes. The next line printed after 49501 would be 50001,
    // so its absence shows that the passes stop by 50000.
    EXPECT_EQ(debug.find("FAST_lock_NEW()  #500 :"), std::string::npos);
    EXPECT_EQ(debug.find("FAST_lock_NEW()  #50001 :"), std::string::npos);
    // The retry is designed at 1.1 times the bandwidth the first design
    // reached (11.136 Hz).
    EXPECT_NE(debug.find("(USER SET): A: sens=2500.0 Hz/V, Kphi=0.29297   BW=12.2 Hz"), std::string::npos);
    EXPECT_NE(debug.find("   > EXIT WITH NO LOCK"), std::string::npos);
}

TEST_F(LockTest, AUserBandwidthWhoseRetryReaches4kHzIsNotRetried)
{
    dutAbove(12e3);
    p->autoLoopBandwidth = 0;
    // 1.1 x 3700 is 4070 Hz, past the 4 kHz limit, so the retry is dropped.
    p->loopBandwidth = 3700.0;
    simDevice_setLogging(false);
    std::string debug;
    EXPECT_EQ(lock(&debug), -1);
    simDevice_setLogging(true);
    // With a user bandwidth the first design already prints this text, so a second match would be
    // the retry.
    EXPECT_EQ(occurrences(debug, "(USER SET): A:"), 1u);
    // A user bandwidth gets more passes than the automatic one, which stops by 50000.
    EXPECT_NE(debug.find("#149501 : HELPER"), std::string::npos);
    EXPECT_NE(debug.find("   > EXIT WITH NO LOCK"), std::string::npos);
}

// A design without valid values (no gain measured, the reset's -1.0 left in
// the loop values) programs nothing: the attempt counts as timed out.
TEST_F(LockTest, NoValidDesignProgramsNothing)
{
    // An offset that locks with valid gains, so the failure can only come from the design.
    dutAbove(2e3);
    p->kphiA = p->kphiB = -1.0;
    std::string debug;
    EXPECT_EQ(lock(&debug), -1);
    EXPECT_EQ(meas_data.locked, 0);
    const Calls calls = fake_takeCalls();
    EXPECT_EQ(callsStartingWith(calls, "Device_setResistance"), Calls{});
    EXPECT_EQ(callsStartingWith(calls, "Device_selectLoopC"), Calls{});
    EXPECT_EQ(callsStartingWith(calls, "Device_selectPnLoopMode"), Calls{});
    EXPECT_EQ(occurrences(debug, "(USER SET): A:"), 1u) << debug;  // the one retry
    EXPECT_NE(debug.find("   > EXIT WITH NO LOCK"), std::string::npos);
}

TEST_F(LockTest, TheHelperSwitchesWhenTheTuneVoltageFallsBelowTheWindow)
{
    dutAbove(2e3);
    int readingsA = 0;
    uint64_t readingsAtStop = 0;
    // Only channel A is scripted and counted; for channel B the script returns NaN.
    simDevice.tuneScript = [&](int channel) {
        if (channel != 0)
            return std::nan("");
        readingsA++;
        // Readings 1 and 2 give 9.0 V, readings 3 and 4 give 2.0 V. The first low reading triggers
        // the switch and the next one requests the stop, which keeps the run short.
        if (readingsA == 4) {  // the second acquisition pass
            meas_data.stopRequested.store(1);
            readingsAtStop = simDevice.tuneReadings;
        }
        return readingsA <= 2 ? 9.0 : 2.0;  // above the centre at the start, then below TUNEMIN
    };
    std::string debug;
    EXPECT_EQ(lock(&debug), -1);
    EXPECT_EQ(meas_data.locked, 0);
    EXPECT_EQ(simDevice.tuneReadings, readingsAtStop);  // the stop ended the next pass at once
    EXPECT_EQ(debug.find("Terminated"), std::string::npos) << debug;
    const Calls calls = fake_takeCalls();
    // Both channels start with the helper at 3 V; the third call is the switch to 2 V after
    // channel A fell below the window.
    EXPECT_EQ(callsStartingWith(calls, "Device_setLockhelperVoltage"),
              (Calls{"Device_setLockhelperVoltage(0, 3)", "Device_setLockhelperVoltage(0, 3)",
                     "Device_setLockhelperVoltage(0, 2)"}));
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Device_setResistance(3, 11000)"), calls.end());
    EXPECT_DOUBLE_EQ(dutModel_channel(0).r3Ohm, 11000.0);
    EXPECT_DOUBLE_EQ(dutModel_channel(0).helperVoltage, 2.0);
    // Channel B keeps its 10000 ohms: the switch applies to the channel whose voltage left the
    // window.
    EXPECT_DOUBLE_EQ(dutModel_channel(1).r3Ohm, 10000.0);
}

TEST_F(LockTest, StartTolerance)
{
    struct Case {
        uint8_t autoFrequency;
        double tuneA, tuneB;
        bool startCheck;
    };
    dutAbove(2e3);
    // Distances from 7.2 V: 6.0 and 8.4 are both 1.2 V away and pass, 5.8 is 1.4 V away and fails.
    // Without automatic frequency 1.1 and 13.3, both 6.1 V away, still pass.
    for (const Case& c : {Case{1, 6.0, 8.4, true}, Case{1, 5.8, 8.4, false}, Case{0, 1.1, 13.3, true}}) {
        p->autoFrequency = c.autoFrequency;
        simDevice.tuneScript = [&](int channel) { return channel == 0 ? c.tuneA : c.tuneB; };
        std::string debug;
        // The lock succeeds in all three cases, so the one outside the tolerance is still locked
        // by the acquisition.
        EXPECT_EQ(lock(&debug), 0) << c.tuneA << debug;
        EXPECT_EQ(debug.find("AT START LOCKED?") != std::string::npos, c.startCheck) << c.tuneA << debug;
    }
}

TEST_F(LockTest, LockCheck)
{
    struct Case {
        std::vector<uint16_t> a, b;
        bool locked;
        const char* what;
    };
    // Used as the closing sample, which the check ignores, so the values before it decide.
    const uint16_t mid = 0x8000;
    // The limits 16000 and 50000 are themselves outside. For the spans, 6000 / 2000 = 3.0 unlocks
    // and 5800 / 2000 = 2.9 doesn't. With one sample or none nothing remains to examine, and that
    // counts as unlocked.
    const std::vector<Case> cases = {
        {{16000, 30000, mid}, {16000, 30000, mid}, false, "16000 unlocks"},
        {{50000, 30000, mid}, {50000, 30000, mid}, false, "50000 unlocks"},
        {{16001, 30000, mid}, {16001, 30000, mid}, true, "16001 does not"},
        {{49999, 30000, mid}, {49999, 30000, mid}, true, "49999 does not"},
        {{mid, mid + 1, 0}, {mid, mid + 1, 0}, true, "the last sample is not examined"},
        {{30000, 36000, mid}, {32000, 34000, mid}, false, "span ratio 3.0"},
        {{30000, 35800, mid}, {32000, 34000, mid}, true, "span ratio 2.9"},
        {{mid}, {mid}, false, "one sample"},
        {{}, {}, false, "no sample"},
    };
    for (const Case& c : cases) {
        simDevice.captureScript = [&](int channel) {
            std::vector<uint16_t> samples = channel == 0 ? c.a : c.b;
            return samples.empty() ? std::vector<uint16_t>{} : samples;
        };
        // Neither this change nor the sample count set to 0 below is undone, so the empty case has
        // to stay last in the table.
        if (c.a.empty())
            editDut([](DutSettings& s) { s.shortCapture = 0; });
        // An empty script falls back to the model: make that capture empty.
        simDevice.samples = c.a.empty() ? 0 : simDevice.samples;
        // 7 is neither answer, so a flag the check fails to write is noticed.
        char lockedA = 7, lockedB = 7;
        std::string debug =
            debugOutputOf([&] { pn_measure_lock_checkLockQUAD(d, &lockedA, &lockedB, 1, 7.2, 7.2, 3); });
        EXPECT_EQ(lockedA, c.locked) << c.what;
        EXPECT_EQ(lockedB, c.locked) << c.what;
        EXPECT_NE(debug.find(c.locked ? "checkLockQUAD: LOCKED" : "A(n)"), std::string::npos) << c.what << debug;
    }
}

TEST_F(LockTest, PulseModeLocksNothing)
{
    configPN.pulse = 1;
    // A return of 0 doesn't imply a lock: in pulse mode the call succeeds and leaves both fields
    // as they were.
    meas_data.locked = 0;
    p->ateMode = 0;
    EXPECT_EQ(pn_measure_lock(d), 0);
    EXPECT_EQ(fake_takeCalls(), Calls{});
    EXPECT_EQ(meas_data.locked, 0);
    EXPECT_EQ(p->ateMode, 0);
    // The setting is global, so it is cleared for the tests that follow.
    configPN.pulse = 0;
}

}  // namespace

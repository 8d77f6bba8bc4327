// Input levelling on the engine-level double: the attenuator search, the IF
// gain, the settling check and the references' sensitivity.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/pn_level.h"
#include "sim/dut_model.h"
#include "tests/measure/fake_engine.h"
#include "tests/measure/sim_device.h"
#include "tests/support/op_fakes.h"

namespace {

using Calls = std::vector<std::string>;

// Levels a simulated signal and checks the outcome from outside. A test sets amplitude, frequency
// or power in the DUT model, or replaces the captures with a script, then runs one routine: input
// attenuation, IF gain, settling check or reference sensitivity. It judges the return code, the
// debug text and the device calls recorded on the way. Taking the recorded calls also empties the
// record, so a take before a run decides which calls the next check sees.
class LevelTest : public SimEngineTest {
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        // A global that outlives the test. No carrier is negative, so the first levelling of a
        // test can't be taken for a repeat near an earlier carrier, which would skip the full
        // search.
        PREVIOUS_freq = -1.0;
        // Both references on the DUT: the beat is the tune offset alone.
        for (int c = 0; c < DUT_CHANNELS; c++)
            dutModel_setChannelFrequency(c, dutModel_settings().frequencyHz);
    }
    // Replaces the text in debug on each call, so a search in it sees the latest run alone.
    int levelled(std::string* debug)
    {
        int result = 0;
        *debug = debugOutputOf([&] { result = pn_measure_adjustInputAttenuation(d); });
        return result;
    }
    // Amplitudes and noise are in counts. A call without the third argument also puts the noise
    // back to 30.
    void amplitudes(double a, double b, double noise = 30.0)
    {
        editDut([&](DutSettings& s) {
            s.amplitudeCounts[0] = a;
            s.amplitudeCounts[1] = b;
            s.noiseCounts = noise;
        });
    }
};

// The second half traces the search: steps of 32, 16, 8 and 4 are added as long as the signal
// stays too large, giving 32, 48, 56 and 60.
TEST_F(LevelTest, AttenuatorSearch)
{
    // Both channels in range and alike: nothing is changed.
    amplitudes(11250, 11500, 0.0);
    std::string debug;
    EXPECT_EQ(levelled(&debug), 0);
    EXPECT_NE(debug.find("\tSKIP because Vpp in range"), std::string::npos) << debug;
    EXPECT_EQ(callsStartingWith(fake_takeCalls(), "Device_setAttenuationIndexChannelAB"), Calls{});

    // Far too large on both: attenuator 1 by halving steps up to 60.
    amplitudes(1e6, 1e6);
    EXPECT_EQ(levelled(&debug), 0);
    // The prefix ends in "(1", so calls for attenuator 2 pass unjudged. The closing repeat of 60
    // is part of the expectation: the list compares the number of calls as well as their values.
    EXPECT_EQ(callsStartingWith(fake_takeCalls(), "Device_setAttenuationIndexChannelAB(1"),
              (Calls{"Device_setAttenuationIndexChannelAB(1, 0, 0)", "Device_setAttenuationIndexChannelAB(1, 32, 32)",
                     "Device_setAttenuationIndexChannelAB(1, 48, 48)", "Device_setAttenuationIndexChannelAB(1, 56, 56)",
                     "Device_setAttenuationIndexChannelAB(1, 60, 60)",
                     "Device_setAttenuationIndexChannelAB(1, 60, 60)"}));
}

TEST_F(LevelTest, ACarrierBelow500kHzOnlySwitchesThePreamplifiersOff)
{
    editDut([](DutSettings& s) {
        s.frequencyHz = 400e3;
        s.powerDbm = -30.0;
    });
    // The model and the measurement record hold the carrier separately, so both have to be moved
    // to 400 kHz.
    p->frequency = 400e3;
    std::string debug;
    EXPECT_EQ(levelled(&debug), 0);
    // Kept in a variable because a second take would return an empty list and the checks for no
    // calls would then pass for nothing.
    const Calls calls = fake_takeCalls();
    EXPECT_NE(debug.find("\tREDO because optimum not found"), std::string::npos) << debug;
    EXPECT_EQ(callsStartingWith(calls, "Device_setAttenuationIndexChannelAB"), Calls{});
    EXPECT_EQ(callsStartingWith(calls, "Device_enablePreamplifierIndex"), Calls{});
    // Four calls fit two preamplifier stages on each of the boards A and B. The number is checked,
    // not which stage or board a call went to.
    EXPECT_EQ(callsStartingWith(calls, "Device_disablePreamplifierIndex").size(), 4u);
}

TEST_F(LevelTest, A0dBmCarrierEndsInRangeAndAlike)
{
    // Left far too small by an earlier setting.
    Device_setAttenuationIndexChannelAB(d, 2, 40, 40);
    std::string debug;
    EXPECT_EQ(levelled(&debug), 0);
    EXPECT_NE(debug.find("pn_measure_adjustATT: final"), std::string::npos) << debug;
    int minA = 0, maxA = 0, minB = 0, maxB = 0;
    // Measures the spans afresh after levelling, so the result is judged from the signal and not
    // from what the levelling printed.
    getP2PValue(d, &minA, &maxA, &minB, &maxB, 2000, 1024, 2, 0);
    const int ppA = maxA - minA, ppB = maxB - minB;
    EXPECT_GE(ppA, 23000);
    EXPECT_LE(ppA, 25000);
    EXPECT_GE(ppB, 23000);
    EXPECT_LE(ppB, 25000);
    // Tighter than the two ranges together, which would still allow 25000 / 23000 = 1.087. The
    // cast keeps the division from being done in integers.
    EXPECT_NEAR(double(ppA) / ppB, 1.0, 0.05);

    // Again near the same carrier, out of reach: the full search is skipped.
    editDut([](DutSettings& s) { s.powerDbm = -60.0; });
    // The enable call names no board, so the board selected just before it receives the setting. B
    // goes first, which leaves A selected when the levelling starts.
    for (int stage : {1, 2}) {
        Device_selectPhaseNoiseAlgBoardB(d);
        Device_enablePreamplifierIndex(d, stage);
        Device_selectPhaseNoiseAlgBoardA(d);
        Device_enablePreamplifierIndex(d, stage);
    }
    // With both attenuators at 0 and the preamplifiers on there is nothing left to raise, so the
    // -60 dBm signal can't be brought into range.
    Device_setAttenuationIndexChannelAB(d, 1, 0, 0);
    Device_setAttenuationIndexChannelAB(d, 2, 0, 0);
    EXPECT_EQ(levelled(&debug), 0);
    EXPECT_NE(debug.find("\tSKIP because Vpp not reacheable"), std::string::npos) << debug;
}

TEST_F(LevelTest, IfGain)
{
    // Asks for a gain adjustment. The tests raise the flag again before a further adjustGain and
    // don't count on it surviving a call.
    p->doIfGain = 1;
    p->redoIfGain = 0;
    // Locked: only the noise, which 40 dB keeps within its span.
    for (int c = 0; c < DUT_CHANNELS; c++)
        dutModel_editChannel(c, [](DutChannelState& s) {
            // SetUp put the references on the DUT frequency, and 7.2 V is the tune voltage that
            // adds no offset to it, so closing the loop here leaves no beat.
            s.tuneVoltage = 7.2;
            s.loopClosed = true;
        });
    // An unlocked channel would deliver a beat in place of noise, and the 40 dB expected below
    // would have no basis.
    ASSERT_TRUE(dutModel_locked(0));
    std::string debug = debugOutputOf([&] { EXPECT_EQ(adjustGain(d), 0); });
    EXPECT_NE(debug.find("    > adjustGain: adjusted gain to 40 [dB]"), std::string::npos) << debug;
    EXPECT_DOUBLE_EQ(p->gain, 40.0);

    // Clipped at every gain: all five tried, the gain read back, a failure.
    p->doIfGain = 1;
    amplitudes(1e6, 1e6);
    // Opening the loops brings the beat back, now at 1e6 counts, far beyond the 65535 a 16-bit
    // sample can hold.
    for (int c = 0; c < DUT_CHANNELS; c++)
        dutModel_editChannel(c, [](DutChannelState& s) { s.loopClosed = false; });
    // Drops the gain calls of the first run, which would otherwise stand at the head of the list
    // below.
    fake_takeCalls();
    EXPECT_EQ(adjustGain(d), -327880);
    EXPECT_EQ(callsStartingWith(fake_takeCalls(), "Device_setLnaGain"),
              (Calls{"Device_setLnaGain(40)", "Device_setLnaGain(30)", "Device_setLnaGain(20)", "Device_setLnaGain(10)",
                     "Device_setLnaGain(0)"}));
    // The gain stays at the last value tried, although the adjustment failed.
    EXPECT_DOUBLE_EQ(p->gain, 0.0);
}

TEST_F(LevelTest, OneSampleOutsideTheCodeWindowSaturatesTheGainCapture)
{
    p->doIfGain = 1;
    struct Case {
        uint16_t odd;
        bool saturates;
    };
    // The window includes its ends: 1000 and 64000 pass, 999 and 64001 saturate.
    for (const Case& c : {Case{999, true}, Case{64001, true}, Case{1000, false}, Case{64000, false}}) {
        // Declared inside the loop so that each case counts its captures from 0.
        int capture = 0;
        simDevice.captureScript = [&](int) {
            std::vector<uint16_t> samples(64, 0x8000);
            // The count is taken per channel, so values 0 and 1 are A and B at 40 dB. Later
            // captures are flat, and the next gain down, 30 dB, is accepted.
            if (capture++ < 2)  // both channels of the first capture
                samples[17] = c.odd;
            return samples;
        };
        // Quiet captures around the odd value stay within any span.
        if (!c.saturates)
            simDevice.captureScript = [&](int) {
                // All samples carry the edge value, so the span is 0. A single 1000 among samples
                // of 32768 would span 31768 counts and bring the span rule into the test.
                std::vector<uint16_t> samples(64, c.odd);
                return samples;
            };
        EXPECT_EQ(adjustGain(d), 0) << c.odd;
        EXPECT_DOUBLE_EQ(p->gain, c.saturates ? 30.0 : 40.0) << c.odd;
        p->doIfGain = 1;
    }
}

TEST_F(LevelTest, SettlingCheckJudgesChannelA)
{
    // 5768 and 59768, a span of 54000 counts on channel A.
    const uint16_t wide = 0x8000 - 27000, high = 0x8000 + 27000;
    simDevice.captureScript = [&](int channel) {
        return channel == 0 ? std::vector<uint16_t>{wide, high, 0x8000} : std::vector<uint16_t>{0, 0xFFFF, 0x8000};
    };
    // The result is a yes or no, not an error code: 0 says still not steady after the tenth
    // capture, 1 says steady.
    EXPECT_EQ(waitUntilSteady(d), 0);
    EXPECT_EQ(simDevice.captures, 10u);
    // The counter runs on across calls, so it is cleared before the second check.
    simDevice.captures = 0;
    // Channel B is not judged.
    simDevice.captureScript = [&](int channel) {
        return channel == 0 ? std::vector<uint16_t>{0x8000 - 1000, 0x8000 + 1000}
                            : std::vector<uint16_t>{0, 0xFFFF};
    };
    EXPECT_EQ(waitUntilSteady(d), 1);
    EXPECT_EQ(simDevice.captures, 1u);
}

TEST_F(LevelTest, ReferenceSensitivityFromTheBeatAtBothEndsOfTheTuneRange)
{
    p->reference = 4;
    p->measurementMethod = 2;
    config.extRefMaxVoltage[0] = config.extRefMaxVoltage[1] = 15.0;
    amplitudes(20000, 20000);
    // At 2,500 Hz/V a 15 V swing moves the beat by 37.5 kHz. With the references 100 kHz below the
    // DUT the beat can't pass through zero, where its frequency would fold back and falsify the
    // slope.
    for (int c = 0; c < DUT_CHANNELS; c++)
        dutModel_setChannelFrequency(c, dutModel_settings().frequencyHz - 100e3);
    std::string debug = debugOutputOf([&] { EXPECT_EQ(Automeasure_execSensitivity(d), 0); });
    EXPECT_NEAR(p->referenceSensA, 2500.0, 50.0) << debug;
    EXPECT_NEAR(p->referenceSensB, 2500.0, 50.0) << debug;
    // The external tune outputs were driven, loop open.
    const Calls calls = fake_takeCalls();
    EXPECT_EQ(callsStartingWith(calls, "Device_setExternalTuneOutputVoltage(15)").size(), 2u);
    // The internal tune output must stay untouched while external references are measured.
    EXPECT_EQ(callsStartingWith(calls, "Device_setTuneOutputVoltage"), Calls{});
    EXPECT_EQ(callsStartingWith(calls, "Device_selectPnLoopMode"),
              (Calls{"Device_selectPnLoopMode(1)", "Device_selectPnLoopMode(1)"}));

    // Channel A only: B's sensitivity stays.
    p->measurementMethod = 0;
    // Far from the 2500 a measurement would give, so an overwritten value shows.
    p->referenceSensB = 1234.0;
    EXPECT_EQ(Automeasure_execSensitivity(d), 0);
    EXPECT_DOUBLE_EQ(p->referenceSensB, 1234.0);
}

TEST_F(LevelTest, ReferenceSensitivityRefusals)
{
    struct Case {
        int mode;
        int reference;
        int result;
    };
    // An internal maximum nobody set (0 V) would divide by zero.
    config.intRefMaxVoltage[0] = config.intRefMaxVoltage[1] = 0.0;
    // With the maximum at 0 V both references are refused with -224; the VCO mode is refused with
    // -191.
    for (const Case& c : {Case{0, 0, -224}, Case{0, 1, -224}, Case{int(MeasurementMode::VCO), 1, -191}}) {
        measurement_mode.store(c.mode);
        p->reference = c.reference;
        // Marker values, compared exactly below: a refusal must leave earlier sensitivities alone.
        p->referenceSensA = 11.0;
        p->referenceSensB = 12.0;
        fake_takeCalls();
        EXPECT_EQ(Automeasure_execSensitivity(d), c.result) << c.reference;
        // The refusal comes before the first device call, so the hardware state is unchanged.
        EXPECT_EQ(fake_takeCalls(), Calls{});
        EXPECT_EQ(p->referenceSensA, 11.0);
        EXPECT_EQ(p->referenceSensB, 12.0);
    }
    // The mode is global and would carry over into later tests.
    measurement_mode.store(0);
}

}  // namespace

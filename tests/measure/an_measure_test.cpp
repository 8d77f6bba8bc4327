// The amplitude-noise mode: the IF settings and the dither row on the
// engine-level double, the levelling and the VGA autoscaling on a scripted
// level model, the trace conversion, and the whole run with its capture
// loop, its ends and their codes.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "measure/an_measure.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/staging.h"
#include "remote/scpi/statusregister.h"
#include "sim/dut_model.h"
#include "tests/measure/fake_engine.h"
#include "tests/measure/noise_level_script.h"
#include "tests/measure/sim_device.h"
#include "tests/support/deadline.h"
#include "tests/support/op_fakes.h"

namespace {

// The common noise-run fixture bound to the AN mode and its full measurement. Added here are looks
// at the power register, at the recorded offsets and at the trace buffers.
class AnTest : public NoiseRunTest<int(MeasurementMode::AN), anMeasureFull> {
protected:
    uint16_t powerCondition()
    {
        return statusregister_getCondition(&simDevice_statusRegisters()->registers[STATUS_QUESTIONABLE_POWER]);
    }
    // The IS offsets set since the last look.
    std::vector<std::string> offsets()
    {
        // Taking the calls empties the record, so calls of other kinds made in the meantime are
        // dropped along with it. A test that needs several kinds takes the calls once and filters
        // them itself.
        return callsStartingWith(fake_takeCalls(), "Device_setISFrequencyOffset");
    }
    void fillTraces(float value)
    {
        // Fills the buffers to their full length, not just up to pointCount, so a run that changes
        // the number of points still finds the marker value.
        for (size_t i = 0; i < MEAS_MAX_POINTS; i++)
            meas_data.pnTrace[i] = meas_data.imagTrace[i] = value;
    }
};

// ---------------------------------------------------------------- IF

struct DitherCase {
    const char* name;
    double carrier;
    // Picks the second of the row's two IF settings; false means the first.
    bool second;
    // Expected offsets in whole hertz, signed, for device channels 1 and 2.
    int offsetA, offsetB;
};

class DitherTest : public AnTest, public testing::WithParamInterface<DitherCase> {};

TEST_P(DitherTest, TheRowsOffsetsGoToBothChannels)
{
    const DitherCase& c = GetParam();
    for (int x = 0; x < DUT_CHANNELS; x++)
        dutModel_setSensitivity(x, 0.0);
    simDevice_setLogging(true);
    p->frequency = c.carrier;
    an_measure_setIFFreqFromDitherTable(d, AN_IF_DITHER_FIXED, true, c.second, nullptr, nullptr);
    EXPECT_EQ(offsets(), (std::vector<std::string>{"Device_setISFrequencyOffset(1, " + std::to_string(c.offsetA) + ")",
                                                   "Device_setISFrequencyOffset(2, " + std::to_string(c.offsetB) + ")"}));
}

// Row 0 gives channel A 50386042 Hz in its first setting. At 10 MHz another 45 MHz is added,
// 50386042 + 45000000 = 95386042, and at 70 MHz nothing is. At 300 MHz the second setting changes
// its sign while the first keeps it.
INSTANTIATE_TEST_SUITE_P(Cases, DitherTest,
                         testing::Values(DitherCase{"At10MHzSecond", 10e6, true, 96692394, 95346189},
                                         DitherCase{"At10MHzFirst", 10e6, false, 95386042, 95454214},
                                         DitherCase{"At70MHzSecond", 70e6, true, 51692394, 50346189},
                                         DitherCase{"At70MHzFirst", 70e6, false, 50386042, 50454214},
                                         DitherCase{"Above250MHzSecond", 300e6, true, -51692394, -50346189},
                                         DitherCase{"Above250MHzFirst", 300e6, false, 50386042, 50454214}),
                         [](const testing::TestParamInfo<DitherCase>& info) { return std::string(info.param.name); });

TEST_F(AnTest, NegativeOffsetsHandOutTheirMagnitudes)
{
    for (int x = 0; x < DUT_CHANNELS; x++)
        dutModel_setSensitivity(x, 0.0);
    p->frequency = 300e6;
    double a = 0.0, b = 0.0;
    an_measure_setIFFreqFromDitherTable(d, AN_IF_DITHER_FIXED, true, true, &a, &b);
    // The device is given -51692394 at this carrier, but the caller gets the positive value with
    // its fraction. Code that needs the sign has to work it out from the carrier and the setting.
    EXPECT_DOUBLE_EQ(a, 51692394.4248831);
    EXPECT_DOUBLE_EQ(b, 50346189.14425298);
    // One out pointer alone is not written.
    a = -1.0;
    // Both pointers are needed for either to be written; the -1 put in beforehand is still there
    // afterwards.
    an_measure_setIFFreqFromDitherTable(d, AN_IF_DITHER_FIXED, true, true, &a, nullptr);
    EXPECT_EQ(a, -1.0);
}

TEST_F(AnTest, AtTheCentreTuneVoltageTheSensitivityCorrectsNothing)
{
    for (int x = 0; x < DUT_CHANNELS; x++)
        dutModel_setSensitivity(x, 1e6);
    simDevice_setLogging(true);
    // At 7.5 V on both channels the correction is zero, so even 1 MHz per volt leaves the
    // requested offsets as they are.
    an_measure_setIFFreqOffset(d, 32.25e6, 32.35e6, 7.5, 7.5);
    EXPECT_EQ(offsets(), (std::vector<std::string>{"Device_setISFrequencyOffset(1, 32250000)",
                                                   "Device_setISFrequencyOffset(2, 32350000)"}));
    // 1 V below the centre on A: 1 MHz more; each board its own sensitivity.
    dutModel_setSensitivity(1, 2e6);
    an_measure_setIFFreqOffset(d, 32.25e6, 32.35e6, 6.5, 8.0);
    EXPECT_EQ(offsets(), (std::vector<std::string>{"Device_setISFrequencyOffset(1, 33250000)",
                                                   "Device_setISFrequencyOffset(2, 31350000)"}));
}

// The row of a setting, from its first IF offset at a carrier of base 0.
int rowOf(double ifA)
{
    // Exact comparison works because the table value is handed out unchanged when the base is 0.
    // An offset from a carrier with another base, or from the second setting, finds no row and
    // gives -1.
    for (int r = 0; r < AN_IF_DITHER_ROWS; r++)
        if (ifA == AN_IF_dither_table[r][0])
            return r;
    return -1;
}

int currentRow(DeviceRecord* d)
{
    double a = 0.0, b = 0.0;
    // The first false asks for no new row, so this looks at the row in force without drawing
    // another. It needs a carrier of base 0 for rowOf to recognise the offset.
    an_measure_setIFFreqFromDitherTable(d, AN_IF_DITHER_RANDOM, false, false, &a, &b);
    return rowOf(a);
}

TEST_F(AnTest, RandomRowsNeverRepeatBackToBack)
{
    p->frequency = 1e9;
    // A fixed seed makes the draws repeatable with a given C library, so a failure can be run
    // again.
    srand(7);
    int previous = currentRow(d);
    std::vector<int> seen(AN_IF_DITHER_ROWS, 0);
    for (int i = 0; i < 1000; i++) {
        double a = 0.0, b = 0.0;
        an_measure_setIFFreqFromDitherTable(d, AN_IF_DITHER_RANDOM, true, false, &a, &b);
        const int row = rowOf(a);
        ASSERT_GE(row, 0);
        // The previous row starts as the one in force before the loop, so the first draw is held
        // to the rule as well.
        ASSERT_NE(row, previous) << "draw " << i;
        seen[size_t(row)]++;
        previous = row;
    }
    // A thousand draws must reach each row at least once; otherwise a generator that alternates
    // between two rows would pass.
    for (int r = 0; r < AN_IF_DITHER_ROWS; r++)
        EXPECT_GT(seen[size_t(r)], 0) << "row " << r;
    // Without a new row the row stays; a mode other than 2 means row 0.
    EXPECT_EQ(currentRow(d), previous);
    an_measure_setIFFreqFromDitherTable(d, AN_IF_DITHER_FIXED, true, false, nullptr, nullptr);
    // The look itself asks in random mode. Row 0 therefore shows that the fixed-mode call stored
    // its row, not just used it once.
    EXPECT_EQ(currentRow(d), 0);
}

TEST_F(AnTest, PulseLevelsArePeaksOverTheDutyCycle)
{
    double meanA = 0.0, meanB = 0.0, pulseA = 0.0, pulseB = 0.0;
    ASSERT_EQ(an_measure_getIFAmplitude(d, 3, 0.0f, false, 0.5, &meanA, &meanB), 0);
    // The same signal read as pulses: dividing by the duty cycle of 0.5 doubles the amplitude,
    // which is 20 log10(2), or about 6.02 dB.
    ASSERT_EQ(an_measure_getIFAmplitude(d, 3, 0.0f, true, 0.5, &pulseA, &pulseB), 0);
    EXPECT_NEAR(pulseA - meanA, 20.0 * std::log10(2.0), 1e-4);
    EXPECT_NEAR(pulseB - meanB, 20.0 * std::log10(2.0), 1e-4);
    // A failed reading leaves the levels alone.
    simDevice.amResult = -221;
    // The return value is the device's own code. The outputs still hold the earlier levels, which
    // the difference below confirms.
    EXPECT_EQ(an_measure_getIFAmplitude(d, 3, 0.0f, false, 1.0, &meanA, &meanB), -221);
    EXPECT_NEAR(pulseA - meanA, 20.0 * std::log10(2.0), 1e-4);
    // No amplitude at all: the digitiser refuses the balance.
    simDevice.amResult = 0;
    editDut([](DutSettings& s) { s.on = false; });
    EXPECT_EQ(an_measure_getIFAmplitude(d, 3, 0.0f, false, 1.0, &meanA, &meanB), -200);
}

TEST(AnLevels, NoAmplitudeIsMinus100Dbfs)
{
    NoiseLevelScript io;
    io.statistics = [](unsigned) { return steadyStatistics(0.0f, 0.0f); };
    // Channel B alone gets an amplitude, so the floor on A must not depend on the other channel.
    io.perSetting = [](bool, AmStatistics& s) { s.meanB = 0.1f; };
    IfLevels levels;
    ASSERT_EQ(noise_readLevels(io, 3, 0.0f, false, 1.0, &levels), 0);
    // The logarithm of zero is minus infinity, so a channel without amplitude reads exactly -100
    // instead. B's figure starts from the float 0.1f, which is not quite the double 0.1.
    EXPECT_EQ(levels.a, -100.0);
    EXPECT_DOUBLE_EQ(levels.b, 20.0 * std::log10(double(0.1f)));
}

// ---------------------------------------------------------------- levelling

using Script = NoiseLevelScript;

// Settings for one levelling: both channels and a 100 MHz carrier unless the test says otherwise.
LevellingSettings levelling(bool channelB = true, double carrier = 100e6)
{
    LevellingSettings s;
    s.channelB = channelB;
    s.carrierHz = carrier;
    return s;
}

TEST(AnLevelling, ACompressedSignalGetsTheFullBackoff)
{
    // -10 dBFS at 15 dB on both attenuators, no more once the search begins.
    Script io;
    // One attenuator step is 0.5 dB. The cap at -10 holds the level still while the search takes
    // attenuation away: after two steps of 2 the level should have risen by 2 dB and has risen by
    // 0.
    io.level = [](const Script::State& st, int x) {
        return std::min(-10.0 + 0.5 * (30 - st.att[0][x]) + 0.5 * (30 - st.att[1][x]), -10.0);
    };
    ASSERT_EQ(noise_adjustInputAttenuation(io, levelling()), 0);
    // Two steps on each channel: the second passes 1 dB of compression.
    EXPECT_EQ(io.attenuatorCalls(2), (std::vector<std::string>{"att2(30, 30)", "att2(30, 30)", "att2(28, 30)",
                                                               "att2(26, 30)", "att2(38, 28)", "att2(38, 26)",
                                                               "att2(38, 38)", "att2(38, 38)"}));
    // Two search steps of 2 bring 30 down to 26, and the backoff puts 12 steps, or 6 dB, on top:
    // 38. In the call list channel A already stands at 38 while B is still being searched.
    EXPECT_EQ(io.state.att[1][0], 30 - 4 + 12);
    EXPECT_EQ(io.state.att[0][0], 30);  // no attenuator-1 phase on this path
    EXPECT_EQ(io.state.preamp, 0);
}

TEST(AnLevelling, AWeakSignalGetsThePreamplifierAndNoBackoff)
{
    Script io;
    io.lowPath = true;
    // No cap here, so the signal never compresses, and each step removed brings the full 0.5 dB.
    // Bit 0 of the preamplifier state adds 20 dB to both channels.
    io.level = [](const Script::State& st, int x) {
        return -60.0 + 0.5 * (30 - st.att[0][x]) + 0.5 * (30 - st.att[1][x]) + 20.0 * (st.preamp & 1);
    };
    ASSERT_EQ(noise_adjustInputAttenuation(io, levelling()), 0);
    // Coarse steps down to 2 on both; -32 dBFS then: no backoff.
    EXPECT_EQ(io.state.att[1][0], 2u);
    EXPECT_EQ(io.state.att[1][1], 2u);
    const std::vector<std::string>& calls = io.calls;
    const auto preamp = std::find(calls.begin(), calls.end(), "preamp(1, on)");
    // The iterator must be known to be valid before the next line looks at the call in front of
    // it.
    ASSERT_NE(preamp, calls.end());
    EXPECT_EQ(*(preamp - 1), "att1(20, 20)");
    // The attenuator-1 search starts from there.
    EXPECT_EQ(std::find(preamp, calls.end(), "att1(18, 20)") - preamp, 2) << testing::PrintToString(calls);
}

TEST(AnLevelling, MethodZeroLeavesChannelBOutOfTheAttenuator2Steps)
{
    // Channel B has no signal (its RF is off).
    Script io;
    io.lowPath = true;
    io.level = [](const Script::State& st, int x) {
        // A level that ignores the attenuators, so a search on channel B finds nothing to gain.
        if (x == 1)
            return -100.0;
        return std::min(-10.0 + 0.5 * (30 - st.att[0][x]) + 0.5 * (30 - st.att[1][x]), -10.0);
    };
    ASSERT_EQ(noise_adjustInputAttenuation(io, levelling(false)), 0);
    // Each call's text ends with channel B's value, so the last three characters tell whether B
    // was moved from its 30 steps.
    for (const std::string& call : io.attenuatorCalls(2))
        EXPECT_EQ(call.substr(call.size() - 3), "30)") << call;
    // Attenuator 1: channel B's search makes its one step all the same.
    EXPECT_EQ(io.state.att[0][1], 28u);
    // B's attenuator 1 goes from 30 to 28 and must not take the second step to 26.
    for (const std::string& call : io.attenuatorCalls(1))
        EXPECT_NE(call.substr(call.size() - 3), "26)") << call;
}

TEST(AnLevelling, ABackoffBeyond62StepsIsCapped)
{
    Script io;
    io.level = [](const Script::State& st, int x) {
        // Attenuator 1 has no part in this model, and the level is already at its cap with 62
        // steps, so any attenuation taken away shows as compression.
        return std::min(-10.0 + 0.5 * (62 - st.att[1][x]), -10.0);
    };
    std::string debug = debugOutputOf([&] { ASSERT_EQ(noise_adjustInputAttenuation(io, levelling(true, 1e9)), 0); });
    // 62 - 4 + 12 is capped for each channel.
    EXPECT_EQ(occurrences(debug, "WARNING: available attenuation not sufficient to achieve requested backoff"), 2u)
        << debug;
    // The seventh call is the first after both searches: two at the start, then two steps for each
    // channel. 62 - 4 + 12 = 70 exceeds the range, so 62 is set.
    EXPECT_EQ(io.attenuatorCalls(2)[6], "att2(62, 62)");
}

// ---------------------------------------------------------------- autoscaling

struct ScaleCase {
    const char* name;
    // Called with the gain in force, so a case can let its amplitude grow with the gain.
    std::function<AmStatistics(unsigned gainDb)> statistics;
    bool pulse;
    double duty;
    // Expected number of readings, with the one that ends the search and any final one for the
    // threshold included.
    int passes;
    // The gain in units of 10 dB, so index 3 is 30 dB.
    int gainIndex;
    // Whether the run must report a level that stays too low.
    bool low;
    float threshold;
    double scalingDb;  // NaN: not checked
};

AmStatistics steady(float amplitude, float offset)
{
    return steadyStatistics(amplitude, offset);
}

class AutoscaleTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(AutoscaleTest, TheGainEndsWhereTheLevelFits)
{
    const ScaleCase& c = GetParam();
    Script io;
    io.statistics = c.statistics;
    AutoscaleSettings s;
    s.pulse = c.pulse;
    s.dutyCycle = c.duty;
    s.gating = true;
    const AutoscaleResult r = an_autoscale(io, s);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.passes, c.passes);
    EXPECT_EQ(r.gainIndex, c.gainIndex);
    // The result and the gain last set on the script have to agree: index 1 goes with 10 dB.
    EXPECT_EQ(io.state.gainDb, unsigned(10 * c.gainIndex));
    EXPECT_EQ(io.lowCount > 0, c.low);
    EXPECT_FLOAT_EQ(r.threshold, c.threshold);
    if (!std::isnan(c.scalingDb)) {
        EXPECT_NEAR(r.scaling1Db, c.scalingDb, 1e-3);
        EXPECT_NEAR(r.scaling2Db, c.scalingDb, 1e-3);
    }
}

// The search starts at 10 dB. An amplitude of 0.3 fits and gives 20 log10(0.3) + 3 = -7.457 dB,
// while an offset of 0.6 sends it down to 0 dB. WeakPulsed reaches 0.001 * 10^1.5 = 0.0316 at 30
// dB, doubled by the duty cycle of 0.5 to 0.0632. A quarter of that is the search threshold; the
// final pass takes three quarters of the peak.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoscaleTest,
    testing::Values(
        ScaleCase{"FitsAt10dB", [](unsigned) { return steady(0.3f, 0.0f); }, false, 1.0, 1, 1, false, 0.0f, -7.457},
        // pulse mode: one more pass for the final threshold
        ScaleCase{"FitsAt10dBPulsed", [](unsigned) { return steady(0.3f, 0.0f); }, true, 1.0, 2, 1, false,
                  0.3f * 0.75f, -7.457},
        ScaleCase{"OffsetTooHigh", [](unsigned) { return steady(0.3f, 0.6f); }, false, 1.0, 2, 0, false, 0.0f, NAN},
        ScaleCase{"WeakAtEveryGain",
                  [](unsigned g) { return steady(float(0.002 * std::pow(10.0, g / 20.0)), 0.0f); }, false, 1.0, 3, 3,
                  true, 0.0f, NAN},
        // ended at 30 dB without a final pass: the search threshold stays
        ScaleCase{"WeakPulsed",
                  [](unsigned g) { return steady(float(0.001 * std::pow(10.0, g / 20.0)), 0.0f); }, true, 0.5, 3, 3,
                  true, float(0.002 * std::pow(10.0, 1.5)) * 0.25f, NAN}),
    [](const testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST(AnAutoscale, AFailedReadingEndsIt)
{
    Script io;
    // So weak that the first reading calls for more gain, which brings the search to the second
    // reading, the one that fails.
    io.statistics = [](unsigned) { return steady(0.001f, 0.0f); };
    io.failAt = 2;
    io.failure = -200;
    const AutoscaleResult r = an_autoscale(io, AutoscaleSettings{});
    EXPECT_EQ(r.error, -200);
    // The failed reading counts as a pass.
    EXPECT_EQ(r.passes, 2);
}

TEST(AnAutoscale, DitheringReadsBothSettingsAndKeepsTheirScalings)
{
    Script io;
    io.statistics = [](unsigned) { return steady(0.3f, 0.0f); };
    // The first setting is made weaker, 0.1 against 0.3, so that results stored under the wrong
    // setting show up.
    io.perSetting = [](bool second, AmStatistics& s) {
        if (!second)
            s.meanA = s.meanB = 0.1f;
    };
    AutoscaleSettings s;
    s.dithering = true;
    const AutoscaleResult r = an_autoscale(io, s);
    // The gain is set once, then the second setting is read before the first. The scalings come
    // out as 20 log10(0.3) + 3 = -7.457 dB and 20 log10(0.1) + 3 = -17 dB.
    EXPECT_EQ(io.calls, (std::vector<std::string>{"gain(10)", "setting(2)", "measure(3, 0)", "setting(1)",
                                                  "measure(3, 0)"}));
    EXPECT_NEAR(r.scaling2Db, -7.457, 1e-3);
    EXPECT_NEAR(r.scaling1Db, -17.0, 1e-3);
    EXPECT_EQ(r.first.meanA, 0.1f);
    EXPECT_EQ(r.second.meanA, 0.3f);
}

// ---------------------------------------------------------------- traces

TEST_F(AnTest, TheTracesAreTheAccumulatorsInDbLessTheScaling)
{
    meas_data.pointCount = 2;
    meas_data.stagePlan.stagingFactor = 1;
    for (int i = 0; i < 2; i++) {
        meas_data.accumulators[0][i] = 6e-9;
        meas_data.accumulators[1][i] = 8e-9;
        // The work traces carry the mean from one iteration to the next, so they have to be zero
        // before an iteration 1.
        meas_data.workTrace1[i] = meas_data.workTrace2[i] = 0.0f;
    }
    calcOutputArrays(AN_IF_DITHER_OFF, 1, 10, -20.0, 0.0);
    // The two sums 6e-9 and 8e-9 combine to a magnitude of 1e-8. Over 10 correlations that is
    // 1e-9, or -90 dB, and taking away the scaling of -20 dB leaves -70. The second trace uses the
    // 8e-9 alone: -90.969 + 20 = -70.969.
    EXPECT_NEAR(meas_data.pnTrace[0], -70.000, 1e-3);
    EXPECT_NEAR(meas_data.imagTrace[0], -70.969, 1e-3);
    // Iteration 2 of the same sums keeps the mean.
    calcOutputArrays(AN_IF_DITHER_OFF, 2, 10, -20.0, 0.0);
    EXPECT_NEAR(meas_data.pnTrace[1], -70.000, 1e-3);
    // With dithering the weaker setting counts; empty sums stay finite.
    meas_data.accumulators[2][0] = 3e-9;
    meas_data.accumulators[3][0] = 4e-9;
    meas_data.accumulators[2][1] = meas_data.accumulators[3][1] = 0.0;
    meas_data.workTrace1[0] = meas_data.workTrace2[0] = 0.0f;
    calcOutputArrays(AN_IF_DITHER_RANDOM, 1, 10, -20.0, -20.0);
    EXPECT_NEAR(meas_data.pnTrace[0], 10.0 * std::log10(5e-10) + 20.0, 1e-3);
    EXPECT_NEAR(meas_data.imagTrace[0], 10.0 * std::log10(4e-10) + 20.0, 1e-3);
    // Point 1 has zero sums in the other setting, whose logarithm alone would be minus infinity.
    EXPECT_TRUE(std::isfinite(meas_data.pnTrace[1]));
    EXPECT_TRUE(std::isfinite(meas_data.imagTrace[1]));
}

// ---------------------------------------------------------------- the run

TEST_F(AnTest, TheRunPublishesFiniteTracesOnSixStages)
{
    // Both bits are set beforehand, so the zero condition checked after the run shows that the run
    // cleared them.
    statusregister_set(&simDevice_statusRegisters()->registers[STATUS_QUESTIONABLE_POWER],
                       QUESTIONABLE_POWER_LOW | QUESTIONABLE_POWER_OVERLOAD);
    // A value the mode does not keep: the run replaces it by 200, as checked below.
    p->pointsPerDecade = 50;
    p->measurementMethod = 2;
    simDevice_setLogging(true);
    ASSERT_EQ(run(), 0) << debug;
    EXPECT_EQ(meas_data.waitResult, 0);
    EXPECT_EQ(p->pointsPerDecade, 200);
    EXPECT_EQ(meas_data.stagePlan.stageCount, 6);
    ASSERT_EQ(meas_data.pointCount, 1201);
    EXPECT_FLOAT_EQ(meas_data.offsetGrid[0], 10.0f);
    EXPECT_FLOAT_EQ(meas_data.offsetGrid[1200], 4e7f);
    EXPECT_TRUE(tracesFinite());
    EXPECT_EQ(meas_data.preliminaryIterations, 1);
    EXPECT_EQ(meas_data.preliminaryCorrelations, 10);
    EXPECT_EQ(powerCondition(), 0);
    std::vector<std::string> calls = fake_takeCalls();
    for (const char* call : {"Device_setPath(6)", "Device_enableRf()", "Device_selectPnLoopMode(1)"})
        EXPECT_GT(std::count(calls.begin(), calls.end(), call), 0) << call;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Device_disableRfOneChannel(2)"), 0);
    // The last call of a run puts the phase noise algorithm back on board A, so nothing that
    // touches the device may follow it.
    EXPECT_EQ(calls.back(), "Device_selectPhaseNoiseAlgBoardA()");
    // Random dithering: two captures per cycle.
    EXPECT_EQ(simDevice.amCaptures, 2u);

    // Channel A alone: channel B's RF goes off after the path is set.
    p->measurementMethod = 0;
    ASSERT_EQ(run(), 0) << debug;
    calls = fake_takeCalls();
    const auto path = std::find(calls.begin(), calls.end(), "Device_setPath(6)");
    // The search starts at the path call, so a switch-off before it would not count. If the path
    // was never set, the range is empty and the check fails as well.
    EXPECT_NE(std::find(path, calls.end(), "Device_disableRfOneChannel(2)"), calls.end());
}

struct StageCase {
    const char* name;
    bool pulse;
    double rateHz;
    int stage;
};

class AnStageTest : public AnTest, public testing::WithParamInterface<StageCase> {};

// The stage is the third argument of the statistics call, whose first two are 0; the same device
// function with other leading values sets the balance.
TEST_P(AnStageTest, ThePulseRateSelectsTheStatisticsStage)
{
    const StageCase& c = GetParam();
    configAN.pulseEnabled = c.pulse;
    configAN.pulseRate = c.rateHz;
    configAN.dutyCycle = 0.5;
    simDevice_setLogging(true);
    ASSERT_EQ(run(), 0) << debug;
    configAN.pulseEnabled = 0;
    const std::vector<std::string> calls = fake_takeCalls();
    const std::vector<std::string> statistics = callsStartingWith(calls, "Device_AMNoiseAutoscaling(0, 0");
    // Without this, an empty list would let the loop below pass with nothing checked.
    ASSERT_FALSE(statistics.empty());
    for (const std::string& call : statistics)
        EXPECT_NE(call.find("(0, 0, " + std::to_string(c.stage) + ", "), std::string::npos) << call;
    // Pulse gating (on by default) hands the captures a threshold.
    for (const std::string& call : callsStartingWith(calls, "Device_captureFdSamplesAMNoise"))
        EXPECT_EQ(call == "Device_captureFdSamplesAMNoise(0)", !c.pulse) << call;
}

// The rates sit at the edges: 2499 Hz takes stage 6 and 2500 Hz stage 5; 249 kHz takes stage 4 and
// 250 kHz stage 3. Cw has a rate of 1000 Hz that would mean stage 6, and stage 3 shows that the
// rate is ignored without pulses.
INSTANTIATE_TEST_SUITE_P(Cases, AnStageTest,
                         testing::Values(StageCase{"Cw", false, 1000.0, 3}, StageCase{"Below2500Hz", true, 2499.0, 6},
                                         StageCase{"Below25kHz", true, 2500.0, 5},
                                         StageCase{"Below250kHz", true, 249e3, 4},
                                         StageCase{"From250kHz", true, 250e3, 3}),
                         [](const testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

// Which IF setting each capture of a cycle takes: AN the first first, the
// balance of its setting re-applied before it; FN the second first, each
// capture scaled after its setting.
TEST_F(AnTest, EachCaptureFollowsItsSetting)
{
    for (int x = 0; x < DUT_CHANNELS; x++)
        dutModel_setSensitivity(x, 0.0);
    // The fixed mode stays on row 0, which makes the two offsets known in advance.
    configAN.ifDitherMode = AN_IF_DITHER_FIXED;
    simDevice_setLogging(true);
    ASSERT_EQ(run(), 0) << debug;
    const std::vector<std::string> calls = fake_takeCalls();
    std::vector<std::string> before;  // the offset and balance before each capture
    std::string offset, balance;
    // Replays the calls in order and remembers the latest offset of channel 1 and the latest
    // balance, then notes both at each capture. An autoscaling call starting with "(0, 0" is a
    // statistics reading and must not overwrite the balance.
    for (const std::string& call : calls) {
        if (call.rfind("Device_setISFrequencyOffset(1, ", 0) == 0)
            offset = call;
        else if (call.rfind("Device_AMNoiseAutoscaling(", 0) == 0 && call.rfind("Device_AMNoiseAutoscaling(0, 0", 0))
            balance = call.substr(call.find('(') + 1, call.find(',') - call.find('(') - 1);
        else if (call.rfind("Device_captureFdSamplesAMNoise", 0) == 0)
            before.push_back(offset + " " + balance);
    }
    ASSERT_EQ(before.size(), 2u);
    // At 1 GHz, above stage 0's rate, the second setting is negative.
    EXPECT_EQ(before[0].rfind("Device_setISFrequencyOffset(1, 50386042) ", 0), 0u) << before[0];
    EXPECT_EQ(before[1].rfind("Device_setISFrequencyOffset(1, -51692394) ", 0), 0u) << before[1];
    // What follows the offset call is the first argument of the balance call; a "0" there would
    // mean that no balance was applied.
    EXPECT_NE(before[0].substr(before[0].find(") ") + 2), "0");
}

// The model's AM spectra: the trace reads back L_AM, with dithering (the
// weaker setting) and without.
TEST_F(AnTest, TheTraceReadsBackTheAmProfile)
{
    // Replaces the constant test spectra by ones that follow the DUT model, so the trace can be
    // held against a known profile.
    simDevice.fdConstant = false;
    // More correlations lower the scatter of the trace, which the 1 dB limit below relies on.
    p->correlations = 100;
    for (int mode : {AN_IF_DITHER_RANDOM, AN_IF_DITHER_OFF}) {
        configAN.ifDitherMode = mode;
        ASSERT_EQ(run(), 0) << debug;
        ASSERT_EQ(meas_data.pointCount, 1201);
        EXPECT_LT(worstDecadeError(dutModel_amProfileDbc), 1.0) << "dither mode " << mode;
    }
}

TEST_F(AnTest, AWeakDutSetsTheLowBit)
{
    editDut([](DutSettings& s) { s.powerDbm = -80.0; });
    ASSERT_EQ(run(), 0) << debug;
    // Equality, not a bit test: the overload bit must be clear as well.
    EXPECT_EQ(powerCondition(), QUESTIONABLE_POWER_LOW);
}

TEST_F(AnTest, TheRunRestagesForItsOwnRecord)
{
    // PN's plan of four stages, then the switch to AN.
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, int(MeasurementMode::PN)), 0);
    ASSERT_EQ(configPN_setOffsetMin(d, 1000.0), 0);
    ASSERT_EQ(meas_data.stagePlan.stageCount, 4);
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, int(MeasurementMode::AN)), 0);
    // Switching the mode leaves the old plan standing, so the six stages found after the run can
    // only come from the run itself.
    EXPECT_EQ(meas_data.stagePlan.stageCount, 4);
    configPNPtr->autoFrequency = 0;
    configPNPtr->iterations = 1;
    configPNPtr->correlations = 10;
    ASSERT_EQ(run(), 0) << debug;
    EXPECT_EQ(meas_data.stagePlan.stageCount, 6);
    EXPECT_EQ(meas_data.pointCount, 1201);
    EXPECT_TRUE(tracesFinite());
}

struct EndCase {
    const char* name;
    // Runs after the marker values are in place and just before the run, with the fixture's record
    // as its argument.
    std::function<void(PnConfig*)> setUp;
    int code;
    // Text the debug output must contain; "" is found in any output and so checks nothing.
    const char* debugSays;
};

class AnEndTest : public AnTest, public testing::WithParamInterface<EndCase> {};

TEST_P(AnEndTest, EveryEndIsStoredAndTheTracesStay)
{
    const EndCase& c = GetParam();
    fillTraces(-55.0f);
    // A stale result that matches none of the expected codes, so the run must store its own, even
    // a 0.
    meas_data.waitResult = 12345;
    c.setUp(p);
    EXPECT_EQ(run(), c.code) << debug;
    EXPECT_EQ(meas_data.waitResult, c.code);
    EXPECT_NE(debug.find(c.debugSays), std::string::npos) << debug;
    // The marker is still there, so nothing was published, in the cases that end with code 0 too.
    EXPECT_EQ(meas_data.pnTrace[0], -55.0f);
    EXPECT_EQ(meas_data.imagTrace[0], -55.0f);
}

// Device failures -221 and -200 both end as -327880, and only the debug text keeps them apart. The
// cases with code 0 are runs that end normally without a result: no averages, too few
// correlations, or a staging factor that outgrew the count.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnEndTest,
    testing::Values(
        EndCase{"NoStatusRegisters", [](PnConfig*) { Device_getStatusRegisters = nullptr; }, -113, ""},
        EndCase{"PulseWithAutomaticFrequency",
                [](PnConfig* p) {
                    p->autoFrequency = 1;
                    configAN.pulseEnabled = 1;
                },
                -200, "Error: auto frequency not allowed in pulse mode"},
        EndCase{"DutOff",
                [](PnConfig* p) {
                    p->autoFrequency = 1;
                    p->doFrequency = 1;
                    editDut([](DutSettings& s) { s.on = false; });
                },
                -131272, "INIT: Start AN Measurement"},
        EndCase{"FailedStatistics", [](PnConfig*) { simDevice.amResult = -221; }, -327880, "device code -221"},
        EndCase{"FailedCapture", [](PnConfig*) { simDevice.amCaptureResult = -200; }, -327880, "device code -200"},
        // nothing captured at all
        EndCase{"NoAverages", [](PnConfig* p) { p->iterations = 0; }, 0, "INIT: Start AN Measurement"},
        EndCase{"FewerCorrelationsThanTheFactor", [](PnConfig* p) { p->correlations = 0; }, 0,
                "INIT: Start AN Measurement"},
        // the factor grows to 12 before c = 10 is published: suppressed
        EndCase{"FactorRaisedTo12", [](PnConfig*) { simDevice.onFdCapture = [] { meas_data.stagePlan.stagingFactor = 12; }; },
                0, "not saving preliminary results"}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(AnTest, AFailedRunKeepsTheGoodRunsTraces)
{
    ASSERT_EQ(run(), 0) << debug;
    // Copied out, because the next run works on the same buffers; its length is the good run's
    // point count.
    const std::vector<float> good(meas_data.pnTrace, meas_data.pnTrace + meas_data.pointCount);
    simDevice.amCaptureResult = -200;
    EXPECT_EQ(run(), -327880);
    EXPECT_EQ(std::vector<float>(meas_data.pnTrace, meas_data.pnTrace + good.size()), good);
    // A failure to find the DUT is reported with doFrequency set again.
    p->autoFrequency = 1;
    p->doFrequency = 1;
    editDut([](DutSettings& s) { s.on = false; });
    EXPECT_EQ(run(), -131272);
    // The flag stays set, so a later run will look for the DUT again.
    EXPECT_EQ(p->doFrequency, 1);
}

TEST_F(AnTest, AStopInTheCapturesKeepsTheLastPreliminaryResult)
{
    p->iterations = 3;
    configAN.ifDitherMode = AN_IF_DITHER_OFF;
    simDevice.onFdCapture = [] {
        // With dithering off a cycle has one capture, so the second capture belongs to the second
        // of three averages.
        if (simDevice.amCaptures == 2)
            meas_data.stopRequested.store(1);
    };
    ASSERT_EQ(run(), 0) << debug;
    EXPECT_EQ(simDevice.amCaptures, 2u);
    // The average in progress at the stop is still finished and published; the third never starts.
    EXPECT_EQ(meas_data.preliminaryIterations, 2);
    EXPECT_TRUE(tracesFinite());
}

// "INIT;ABOR": the run keeps a stop that came before its start; levelling
// and autoscaling run to their end, no capture follows.
TEST_F(AnTest, AStopBeforeTheStartEndsTheRunBeforeItsCaptures)
{
    fillTraces(-55.0f);
    meas_data.stopRequested.store(1);
    ASSERT_EQ(run(), 0) << debug;
    EXPECT_GT(simDevice.amStatistics, 2u);
    EXPECT_EQ(simDevice.amCaptures, 0u);
    EXPECT_EQ(meas_data.pnTrace[0], -55.0f);
    // The run leaves the flag standing, so whoever starts the next measurement has to clear it.
    EXPECT_EQ(meas_data.stopRequested.load(), 1);
}

TEST_F(AnTest, AFactorRaisedTo11StillPublishesFiniteTraces)
{
    configAN.ifDitherMode = AN_IF_DITHER_OFF;
    simDevice.onFdCapture = [] { meas_data.stagePlan.stagingFactor = 11; };
    fillTraces(-55.0f);
    // The run restages: the factor is raised after its start.
    ASSERT_EQ(run(), 0) << debug;
    // With a factor of 11 the result at 10 correlations is still published, while the
    // FactorRaisedTo12 end above suppresses it.
    EXPECT_EQ(meas_data.preliminaryCorrelations, 10);
    EXPECT_TRUE(tracesFinite());
}

TEST_F(AnTest, ARequestForTwoAveragesIsAnsweredAtTheSecond)
{
    p->iterations = 3;
    configAN.ifDitherMode = AN_IF_DITHER_OFF;
    // Static, because the capture hook captures nothing and must reach the vector by name. It is
    // cleared for the sake of repeated runs in one process.
    static std::vector<int> requestAtCapture;
    requestAtCapture.clear();
    // The wait's request, as the executor makes it once the run is on.
    simDevice.onFdCapture = [] {
        if (simDevice.amCaptures == 1) {
            meas_data.preliminaryRequested = 1;
            meas_data.preliminaryTarget = 2;
        }
        requestAtCapture.push_back(meas_data.preliminaryRequested);
    };
    const uint32_t before = meas_data.doneSeq;
    ASSERT_EQ(run(), 0) << debug;
    // Seen at each capture: made at the first, still open at the second, whose average is not
    // complete yet, and answered by the third.
    EXPECT_EQ(requestAtCapture, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(meas_data.doneSeq, before + 1);
}

TEST_F(AnTest, AGridPointAtTheSmallestOffsetIsServed)
{
    p->offsetMin = 0.01;
    p->correlations = 1;
    ASSERT_EQ(run(), 0) << debug;
    // The grid holds floats, and 0.01 as a float is about 0.0099999998. The first point therefore
    // lies just below the last stage's lower edge and belongs to no stage by a strict comparison.
    // The two checks make sure the test really meets that case.
    ASSERT_LT(meas_data.offsetGrid[0], 0.01);
    EXPECT_LT(meas_data.offsetGrid[0], meas_data.stagePlan.stageLow[meas_data.stagePlan.stageCount - 1]);
    EXPECT_TRUE(tracesFinite());
}

// The engine's thread runs the pipeline while the executor's setter
// restages under it (ThreadSanitizer: no race), then ABORt ends the run.
TEST_F(AnTest, ARestagingSetterDuringTheRunIsNoRace)
{
    // Counted on the engine's thread and read on this one, hence atomic; static so that the hook
    // needs no capture.
    static std::atomic<int> captures;
    captures = 0;
    simDevice.onFdCapture = [] { captures.fetch_add(1); };
    p->iterations = 1000000;  // until stopped
    // The table row is shared state: the engine calls whatever stands in it. The real measurement
    // replaces the fixture's entry for this test and has to be taken out again.
    MeasureFullFunction& row = measure_fullMeasurement[int(MeasurementMode::AN)];
    const MeasureFullFunction fake = row;
    row = anMeasureFull;
    const auto idle = [] {
        std::lock_guard<std::mutex> state(meas_data.stateMutex);
        return meas_data.idle == 1;
    };
    ASSERT_EQ(measure_startMeasurement(d), 0);
    // Two captures show that the run is well under way before the setter starts to interfere.
    ASSERT_TRUE(test_waitUntil([] { return captures.load() >= 2; }));
    for (int i = 0; i < 10; i++) {
        // Cycles through 10, 20 and 30 correlations, so each call brings a value different from
        // the last.
        EXPECT_EQ(Automeasure_configAN_setCorrelations(d, 10 + i % 3 * 10), 0);
        const int seen = captures.load();
        // Waits for two more captures: the first may have begun before the setter was called, the
        // second began after it and so shows the run going on.
        ASSERT_TRUE(test_waitUntil([&] { return captures.load() > seen + 1; }));
    }
    EXPECT_EQ(meas_data.stagePlan.stageCount, 6);
    measure_stopMeasurement(d);
    // The row below may be put back only when the engine is idle, since its thread is running the
    // function stored there.
    EXPECT_TRUE(test_waitUntil(idle));
    row = fake;
    std::lock_guard<std::mutex> results(meas_data.resultsMutex);
    // A stop is a normal end, so the stored result is 0 and not an error code.
    EXPECT_EQ(meas_data.waitResult, 0);
    EXPECT_GE(meas_data.preliminaryIterations, 1);
}

TEST_F(AnTest, ThePowerOverloadCheckClearsTheBit)
{
    StatusRegister* power = &simDevice_statusRegisters()->registers[STATUS_QUESTIONABLE_POWER];
    statusregister_set(power, QUESTIONABLE_POWER_OVERLOAD);
    // The bit is set beforehand, so the first check has to clear it; the same call with 2221.5
    // sets it again.
    EXPECT_EQ(an_measure_checkPowerOverload(d, 1e9, 30.0), 0);
    EXPECT_EQ(powerCondition(), 0);
    EXPECT_EQ(an_measure_checkPowerOverload(d, 1e9, 2221.5), 0);
    EXPECT_EQ(powerCondition(), QUESTIONABLE_POWER_OVERLOAD);
    Device_getStatusRegisters = nullptr;
    EXPECT_EQ(an_measure_checkPowerOverload(d, 1e9, 0.0), -113);
}

TEST_F(AnTest, TheGettersHandOutTheTraces)
{
    meas_data.pointCount = 3;
    float* data = nullptr;
    // The return value is the size in bytes: 3 points of 4 bytes each. The pointer leads straight
    // into the shared record, so its contents change with the next run.
    EXPECT_EQ(Automeasure_getAnSpectrumData(d, &data), 12);
    EXPECT_EQ(data, meas_data.pnTrace);
    EXPECT_EQ(Automeasure_getAnSpectrumImagData(d, &data), 12);
    EXPECT_EQ(data, meas_data.imagTrace);
    EXPECT_EQ(Automeasure_getAnSpectrumPowerData(d, &data), 12);
    EXPECT_EQ(data, meas_data.powerTrace);
    EXPECT_EQ(Automeasure_getAnSpectrumFreq(d, &data), 12);
    EXPECT_EQ(data, meas_data.offsetGrid);
    // The uncalled amplitude reader zeroes, then measures.
    float v[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(an_measure_get_amplitudes(d, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], 3, 0.0f), 0);
    EXPECT_GT(v[0], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
}

}  // namespace

// The TOLV3500 family's entry, lock, levelling, Kphi report and
// measurements, on the test device model and the fake clock.
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "measure/pn_measure_tolv3500.h"
#include "tests/measure/fake_engine.h"
#include "tests/measure/tolv3500_model.h"
#include "tests/support/op_fakes.h"

namespace {

// Runs the TOLV3500 routines against a device model whose saturation, noise, buffer lengths and
// locking can be set. The tests follow the order of a measurement: bind the pointer, level the
// input, derive Kphi from the captured beat, lock the PLL and then the quadrature loop, and
// measure noise. Settings and results pass through the globals meas3500_config and meas3500_data,
// so derived fixtures fill in what earlier steps would have left there. Results are read from
// these globals, the debug text and the recorded device calls.
class Path3500Test : public Model3500Test {
protected:
    // Puts the table entry back to its unbound start value. This differs from refusePointer, where
    // the function is bound and called but gives no pointer.
    void unbindPointer() { Device_getPnMeasurePtr = op_startValue<ZrFrequency*(DeviceRecord*, int)>(false); }
};

// The number after key on the first line that holds it; NAN when none.
double printed(const std::string& debug, const std::string& key)
{
    // A missing key yields NAN, which fails the equality and tolerance checks that use it.
    const size_t at = debug.find(key);
    return at == std::string::npos ? NAN : std::atof(debug.c_str() + at + key.size());
}

TEST_F(Path3500Test, EntryNeedsTheBoundPointer)
{
    // The argument 7 must arrive at the device call unchanged.
    EXPECT_EQ(pn_measure_tolv3500_init(d, 7), 0);
    EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_getPnMeasurePtr(7)"});
    model3500.refusePointer = true;
    EXPECT_EQ(pn_measure_tolv3500_init(d, 7), -113);
    unbindPointer();
    EXPECT_EQ(pn_measure_tolv3500_init(d, 7), -113);
    // Clearing the whole table has the same effect as unbinding the one entry.
    device_table_reset();
    EXPECT_EQ(pn_measure_tolv3500_init(d, 0), -113);
}

TEST_F(Path3500Test, LevellingFindsTheLowestUnsaturatedAttenuation)
{
    // Settings below 23 saturate, so 23 is the lowest usable one. The search halves the range 0 to
    // 63: 31 is ok, 15 saturates, 23 is ok, 19, 21 and 22 saturate, which leaves 23.
    model3500.saturatedBelow = 23;
    DebugCapture capture;
    EXPECT_EQ(pn_measure_tolv3500_adjustInputAttenuation(d), 0);
    const std::string debug = capture.text();
    EXPECT_EQ(callsNamed(fake_takeCalls(), {"Device_setTotalStepAttenuation"}),
              (std::vector<std::string>{"Device_setTotalStepAttenuation(31)", "Device_setTotalStepAttenuation(15)",
                                        "Device_setTotalStepAttenuation(23)", "Device_setTotalStepAttenuation(19)",
                                        "Device_setTotalStepAttenuation(21)", "Device_setTotalStepAttenuation(22)",
                                        // the last test was at 22: set and captured once more
                                        "Device_setTotalStepAttenuation(23)"}));
    EXPECT_EQ(model3500.attenuation, 23u);
    // Six tests plus the repeat at 23. Without the repeat the device would be left at 22, with a
    // saturated capture in its buffer.
    EXPECT_EQ(model3500.captures, 7);
    EXPECT_NE(debug.find("pn_measure_adjustInputAttenuation()\ntesting 31\npn_measure_isBeatSaturated(): min "),
              std::string::npos)
        << debug;
    EXPECT_NE(debug.find("testing 22\npn_measure_isBeatSaturated(): min 0, max 65535\nbeat is saturated\n"),
              std::string::npos)
        << debug;
    EXPECT_NE(debug.find("beat is ok\n"), std::string::npos);
    EXPECT_NE(debug.find("found attenuation 23\nmean 32768\n"), std::string::npos) << debug;
}

TEST_F(Path3500Test, LevellingEndsAtTheLastTestWithoutARecapture)
{
    model3500.saturatedBelow = 0;  // never saturated: 31, 15, 7, 3, 1, 0
    const std::string debug = debugOutputOf([&] { pn_measure_tolv3500_adjustInputAttenuation(d); });
    EXPECT_EQ(model3500.attenuation, 0u);
    // The last value tested is also the answer, so no seventh capture is made.
    EXPECT_EQ(model3500.captures, 6);
    EXPECT_NE(debug.find("found attenuation 0\n"), std::string::npos) << debug;
    model3500.saturatedBelow = 64;  // always saturated: ends at 63
    fake_takeCalls();
    debugOutputOf([&] { pn_measure_tolv3500_adjustInputAttenuation(d); });
    // No setting is good enough, and the search ends at the upper limit of its range.
    EXPECT_EQ(model3500.attenuation, 63u);
}

TEST_F(Path3500Test, DutFrequencyIntoTheModelsField)
{
    model3500.saturatedBelow = 23;
    DebugCapture capture;
    ZrFrequency* dut = pn_measure_tolv3500_measureDutFrequency(d);
    const std::string debug = capture.text();
    // The returned pointer is the model's own field, not a copy. The assertion also guards the
    // conversion on the next line against null.
    ASSERT_EQ(dut, &model3500.dutField);
    EXPECT_NEAR(zrfreq2double(dut, nullptr), model3500.dutHz, 1000.0);
    EXPECT_EQ(model3500.attenuation, 23u);
    // Kphi over the levelling's last capture, a beat of 8,000 counts
    const double kphi = printed(debug, "kphi ");
    // 8000 x 2.44140625e-5 is about 0.195; the tolerance is 2 percent of that.
    EXPECT_NEAR(kphi, 8000 * 2.44140625e-5, 0.02 * 8000 * 2.44140625e-5) << debug;
    const auto calls = fake_takeCalls();
    // The pointer is fetched before anything else, so a refusal can stop the run before the
    // hardware is touched.
    EXPECT_EQ(calls.front(), "Device_getPnMeasurePtr(0)");
    // The run ends by reading channel 0's buffer and not with a new capture, so Kphi comes from
    // samples already taken.
    EXPECT_EQ(calls.back(), "Device_getPhaseNoiseFbuffer(0, 0)");
}

TEST_F(Path3500Test, DutFrequencyWithoutThePointerRunsNothing)
{
    model3500.refusePointer = true;
    EXPECT_EQ(pn_measure_tolv3500_measureDutFrequency(d), nullptr);
    // The refused request is the sole call recorded: neither levelling nor capture starts.
    EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_getPnMeasurePtr(0)"});
    unbindPointer();
    EXPECT_EQ(pn_measure_tolv3500_init(d, 0), -113);
    EXPECT_EQ(pn_measure_tolv3500_measureDutFrequency(d), nullptr);
    EXPECT_EQ(model3500.captures, 0);
    // With the entry unbound even the request for the pointer isn't made.
    EXPECT_TRUE(fake_takeCalls().empty());
}

TEST_F(Path3500Test, KphiOfASinePrintsItsAmplitude)
{
    // K sin(phi), 256 samples per period over 2^15 samples (the mean is
    // exact only for a power of two): 10 degrees are 7 samples, the angle
    // between the samples 2 x 7 x 360 / 256 degrees
    const double k = 0.1;
    std::vector<uint16_t> s(32768);
    // An amplitude of 0.1 is 4096 counts around the middle code. The half-sample shift places the
    // zero crossings between two samples, so none of them falls exactly on the middle.
    for (size_t i = 0; i < s.size(); i++)
        s[i] = uint16_t(std::lround(0x8000 + k / 2.44140625e-5 * std::sin(2 * M_PI * (double(i) + 0.5) / 256.0)));
    const std::string debug = debugOutputOf([&] { EXPECT_EQ(pn_measure_tolv3500_kPhi(d, s.data(), int(s.size())), 0); });
    EXPECT_NEAR(printed(debug, "kphi "), k, 0.01 * k) << debug;
    // 256 x 10 / 360 is 7.1, cut to 7.
    EXPECT_EQ(printed(debug, "samplesPerTestAngle "), 7) << debug;
    // 32768 samples hold 128 periods with two crossings each, 256 in all, less the first one.
    EXPECT_EQ(printed(debug, "zeroCrossings "), 255) << debug;  // the first rising edge finds no arming
    // a flat capture: no crossing, nothing divided by zero
    const std::vector<uint16_t> flat(1024, 0x8000);
    // This would also catch a division by the number of crossings, which is 0 here.
    const std::string none = debugOutputOf([&] { pn_measure_tolv3500_kPhi(d, flat.data(), 1024); });
    EXPECT_NE(none.find("kphi 0.000000, n 0, samplesPerTestAngle 0, zeroCrossings 0\n"), std::string::npos) << none;
}

class Lock3500Test : public Path3500Test {
protected:
    void SetUp() override
    {
        Path3500Test::SetUp();
        // Stands in for the Kphi step, which these tests don't run; the loop design needs both
        // gains.
        meas3500_data.kphiA = meas3500_data.kphiB = 0.1;
        meas3500_config.autoLoopBandwidth = 1;
        meas3500_config.frequency = 100e6;
        // These three values come back in the capture calls of the lock as samples, divider and
        // channels.
        meas3500_data.beatSamples = 1024;
        meas3500_data.beatDivider = 2;
        meas3500_data.beatChannels = 2;
    }
};

TEST_F(Lock3500Test, DesignsOnceAndLocksBothLoops)
{
    DebugCapture capture;
    EXPECT_EQ(pn_measure_tolv3500_lock(d), 0);
    const std::string debug = capture.text();
    const Meas3500Data& m = meas3500_data;
    // Both channels have equal gains and sensitivity, so one set of expected values serves for A
    // and B.
    for (const Meas3500Quad* q : {&m.quadA, &m.quadB}) {
        EXPECT_EQ(q->quadCapacitor, 2);
        EXPECT_EQ(q->quadR1, 235266.0);
        EXPECT_EQ(q->quadR2, 1026.0);
        EXPECT_EQ(q->quadR3, 25000.0);
        // Divided by 2 pi this is 379.5 Hz, the fnA and fnB in the debug text below.
        EXPECT_NEAR(q->quadOmega, 2384.3, 0.05);
    }
    for (const Meas3500Pll* p : {&m.pllA, &m.pllB}) {
        EXPECT_EQ(p->pllR1, 538.0);
        EXPECT_EQ(p->pllR2, 538.0);
        EXPECT_EQ(p->pllR3, 538.0);
        EXPECT_EQ(p->pllCapacitor, 2);
    }
    EXPECT_EQ(m.locked, 1);
    EXPECT_NE(debug.find("  PLL locked!\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("  QUAD locked! (fnA=379.5Hz, fnB=379.5Hz)\n"), std::string::npos) << debug;

    // The whole sequence is compared, so a change in the order of calls fails as well. A board
    // selection applies to the calls after it, which is why a block starts with one. The
    // quadrature loops start with R1 at 9410, a twenty-fifth of the final 235266, and receive the
    // designed R1 and R2 afterwards.
    const std::vector<std::string> expected = {
        // the designs, each on its channel
        "Device_selectPhaseNoiseAlgBoardA()", "Device_getFmSensitivity()", "Device_selectPhaseNoiseAlgBoardB()",
        "Device_getFmSensitivity()",
        // PLL, A then B
        "Device_selectPhaseNoiseAlgBoardA()", "Device_setTuneOutputVoltage(7.5)", "Device_setCPPolarity(1)",
        "Device_setResistance(1, 538)", "Device_setResistance(3, 538)", "Device_setResistance(2, 538)",
        "Device_selectLoopC(2)", "Device_selectPnLoopMode(2)", "Device_selectPhaseNoiseAlgBoardB()",
        "Device_setTuneOutputVoltage(7.5)", "Device_setCPPolarity(1)", "Device_setResistance(1, 538)",
        "Device_setResistance(3, 538)", "Device_setResistance(2, 538)", "Device_selectLoopC(2)",
        "Device_selectPnLoopMode(2)", "Device_selectPhaseNoiseAlgBoardA()",
        // the first capture already shows the lock
        "Device_setPhaseNoiseSamples(1024)", "Device_setPhaseNoiseChannels(2)", "Device_setPhaseNoiseDivider(2)",
        "Device_getFilteredSamples(1)", "Device_getPhaseNoiseFbuffer(0, 0)", "Device_getPhaseNoiseFbuffer(1, 0)",
        // quadrature: start values, then the design's
        "Device_selectPhaseNoiseAlgBoardA()", "Device_selectPnLoopMode(3)", "Device_setResistance(3, 25000)",
        "Device_setResistance(1, 9410)", "Device_selectPhaseNoiseAlgBoardB()", "Device_selectPnLoopMode(3)",
        "Device_setResistance(3, 25000)", "Device_setResistance(1, 9410)", "Device_selectPhaseNoiseAlgBoardA()",
        "Device_setResistance(1, 235266)", "Device_setResistance(2, 1026)", "Device_selectPhaseNoiseAlgBoardB()",
        "Device_setResistance(1, 235266)", "Device_setResistance(2, 1026)",
        "Device_setPhaseNoiseSamples(1024)", "Device_setPhaseNoiseChannels(2)", "Device_setPhaseNoiseDivider(2)",
        "Device_getFilteredSamples(1)", "Device_getPhaseNoiseFbuffer(0, 0)", "Device_getPhaseNoiseFbuffer(1, 0)"};
    EXPECT_EQ(fake_takeCalls(), expected);

    // a second lock reuses the designs
    debugOutputOf([&] { pn_measure_tolv3500_lock(d); });
    // The design reads the sensitivity, so the absence of that call shows that the stored design
    // was used.
    EXPECT_TRUE(callsNamed(fake_takeCalls(), {"Device_getFmSensitivity"}).empty());
}

TEST_F(Lock3500Test, LowCarrierAndUserBandwidth)
{
    meas3500_config.frequency = 10e6;
    meas3500_config.autoLoopBandwidth = 0;
    meas3500_config.loopBandwidth = 50.0;
    debugOutputOf([&] { pn_measure_tolv3500_lock(d); });
    // At 10 MHz channel A's R2 is 5000 ohms, against 538 at 100 MHz. Channel B's R1 is checked to
    // be unaffected.
    EXPECT_EQ(meas3500_data.pllA.pllR2, 5000.0);
    EXPECT_EQ(meas3500_data.pllB.pllR1, 538.0);
    // 2 pi 50 Hz: R2 stays below 1 kOhm on 25 uF and 4.7 uF however far
    // R1 > 250 kOhm raises wn; 470 nF takes it, R2 raised to 1 kOhm
    EXPECT_EQ(meas3500_data.quadA.quadCapacitor, 2);
    EXPECT_EQ(meas3500_data.quadA.quadR2, 1026.0);
    // The 50 Hz asked for are about 314 rad/s; the design ends above that because R1 is limited.
    EXPECT_GT(meas3500_data.quadA.quadOmega, 2 * M_PI * 50.0);
    EXPECT_LE(meas3500_data.quadA.quadR1, 250000.0 + 244.0);
}

TEST_F(Lock3500Test, LoopThatNeverLocksIsReported)
{
    model3500.locks = false;
    const std::string debug = debugOutputOf([&] { pn_measure_tolv3500_lock(d); });
    EXPECT_EQ(meas3500_data.locked, 0);
    EXPECT_NE(debug.find("  PLL not locked!\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("  QUAD not locked! (fnA="), std::string::npos) << debug;
    // six captures per wait
    EXPECT_EQ(callsNamed(fake_takeCalls(), {"Device_getFilteredSamples"}).size(), 12u);
}

TEST_F(Lock3500Test, DesignWithoutFmSensitivityIsNotApplied)
{
    model3500.fmSensitivity = 0.0;  // "0 when none": wn = 0, R1 = 0 / 0
    // The call returns 0 although nothing was locked, so a caller has to read
    // meas3500_data.locked.
    const std::string debug = debugOutputOf([&] { EXPECT_EQ(pn_measure_tolv3500_lock(d), 0); });
    EXPECT_EQ(meas3500_data.locked, 0);
    EXPECT_NE(debug.find("  PLL not locked!\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("  QUAD not locked!"), std::string::npos) << debug;
    const auto calls = fake_takeCalls();
    // Not a single resistor, capacitor or capture call: a design with a NaN resistance must not
    // reach the device, and waiting for a lock would be pointless.
    EXPECT_TRUE(callsNamed(calls, {"Device_setResistance", "Device_selectLoopC", "Device_getFilteredSamples"}).empty());
}

// ---- measurements

class Measure3500Test : public Path3500Test {
protected:
    void SetUp() override
    {
        Path3500Test::SetUp();
        Meas3500Config& c = meas3500_config;
        // Three decades at 10 points each, plus the end point, give the 31 grid points the tests
        // expect.
        c.offsetMin = 1000.0;
        c.offsetMax = 1e6;
        c.pointsPerDecade = 10;
#if TOLV_UNDER_EMULATION
        c.averages = 16;  // a quarter of the samples: soft float is emulated
#else
        c.averages = 64;
#endif
        c.spotFrequency = 10e3;
        meas3500_data.kphiA = meas3500_data.kphiB = 0.1;
        // At 0 dB the gain drops out of the expected noise level.
        meas3500_data.ifGain = 0.0;
        // The second number is a fraction of 2^64; the repeated A digits amount to two thirds.
        model3500.rate = {4'166'666, 0xAAAAAAAAAAAAAAAAu};  // 4,166,666.6667 Hz
        model3500.noise = true;
        model3500.commonDensity = 1e-10;
    }
    // Keeps the debug text in the fixture, so it always belongs to the latest call of this helper.
    int measure()
    {
        int result = 0;
        debug = debugOutputOf([&] { result = pn_measure_tolv3500_measurePhaseNoise(d); });
        return result;
    }
    std::string debug;
};

TEST_F(Measure3500Test, WhiteNoiseReadsItsDensity)
{
    ASSERT_EQ(measure(), 0) << debug;
    const Meas3500Data& m = meas3500_data;
    const auto calls = fake_takeCalls();
#if !TOLV_UNDER_EMULATION
    EXPECT_EQ(callsNamed(calls, {"Device_setPhaseNoiseSamples"}),
              std::vector<std::string>{"Device_setPhaseNoiseSamples(524288)"});
    EXPECT_NE(debug.find("  measure phase noise: N=2^19, div=2, 3 stages (1kHz-1000kHz)\n"), std::string::npos)
        << debug;
#endif
    EXPECT_EQ(callsNamed(calls, {"Device_getFilteredSamples"}), std::vector<std::string>{"Device_getFilteredSamples(3)"});
    // The loops below index up to point 30, so a shorter result has to end the test here.
    ASSERT_EQ(m.pointCount, 31);
    EXPECT_FLOAT_EQ(m.grid[0], 1000.0f);
    EXPECT_FLOAT_EQ(m.grid[10], 10000.0f);
    EXPECT_FLOAT_EQ(m.grid[30], 1e6f);
    // 10 log10(2P / kphiA^2) - ifGain - 6
    const double expected = 10.0 * std::log10(2 * 1e-10 / 0.01) - 6.0;
    // A check on the formula itself: 10 log10(2e-8) is -77.0, less 6 gives -83.0.
    ASSERT_NEAR(expected, -83.0, 0.05);
    const struct {
        int first, last;  // grid points of the stage
    } stages[] = {{20, 30}, {10, 19}, {0, 9}};
    // Stage 0 is the highest decade. A single point of a noise trace scatters, so the mean over a
    // stage is compared, within 1 dB.
    for (int s = 0; s < 3; s++) {
        double sum = 0;
        for (int i = stages[s].first; i <= stages[s].last; i++)
            sum += m.trace[i];
        EXPECT_NEAR(sum / (stages[s].last - stages[s].first + 1), expected, 1.0) << "stage " << s;
    }
    EXPECT_NE(debug.find("   0 (100k   -1M     ): N=2^"), std::string::npos) << debug;
    EXPECT_NE(debug.find(" x FFT_256 ("), std::string::npos) << debug;
    EXPECT_NE(debug.find("   2 (  1k   -  10k  ): N=2^"), std::string::npos) << debug;
    // the capture time of a stage: its samples / its rate
    const double stage2 = double(524288 >> 6) / (4166666.6667 / 64);
    char seconds[32];
    snprintf(seconds, sizeof seconds, "(%.3fs)", stage2);
#if !TOLV_UNDER_EMULATION
    EXPECT_NE(debug.find(seconds), std::string::npos) << debug;
    EXPECT_NE(debug.find("): N=2^19 ->   64 x FFT_256 ("), std::string::npos) << debug;
#endif
    EXPECT_NE(debug.find("beat: -10.0dBm/-10.0dBm, gain=0dB, RBW="), std::string::npos) << debug;
}

TEST_F(Measure3500Test, PointsOutsideEveryBandStayZero)
{
    // offsets above the last band's 2 MHz: one stage, the points beyond it untouched
    meas3500_config.offsetMin = 1e6;
    meas3500_config.offsetMax = 4e6;
    meas3500_config.pointsPerDecade = 5;
    ASSERT_EQ(measure(), 0) << debug;
    const Meas3500Data& m = meas3500_data;
    ASSERT_EQ(m.pointCount, 6);
    for (int i = 0; i < m.pointCount; i++) {
        // A point inside the band reads well below -60, while the 0.0 of an untouched point would
        // be mistaken for a real level if it were not tested apart.
        if (m.grid[i] <= 2e6f) {
            EXPECT_LT(m.trace[i], -60.0f) << i;
        } else {
            EXPECT_EQ(m.trace[i], 0.0f) << i;
        }
    }
    // the first stage's band holds its upper limit
    meas3500_config.offsetMax = 2e6;
    ASSERT_EQ(measure(), 0) << debug;
    // Makes sure that the last point lies exactly on the 2 MHz limit; otherwise the next check
    // would prove nothing about the edge.
    ASSERT_EQ(m.grid[m.pointCount - 1], 2e6f);
    EXPECT_LT(m.trace[m.pointCount - 1], -60.0f);
}

TEST_F(Measure3500Test, SettingsItCannotUseRefuseBeforeAnyCapture)
{
    // The edits are plain functions without captures and act on the global settings, so the loop
    // below has to restore them.
    struct Case {
        const char* what;
        void (*edit)();
        int result;
    };
    const Case cases[] = {
        {"offsetMin 0", [] { meas3500_config.offsetMin = 0.0; }, -224},
        {"offsetMin NaN", [] { meas3500_config.offsetMin = NAN; }, -224},
        {"offsetMin infinite", [] { meas3500_config.offsetMin = INFINITY; }, -224},
        {"offsetMax at offsetMin", [] { meas3500_config.offsetMax = 1000.0; }, -224},
        {"no points", [] { meas3500_config.pointsPerDecade = 0; }, -224},
        {"no averages", [] { meas3500_config.averages = 0; }, -224},
        {"kphiA 0", [] { meas3500_data.kphiA = 0.0; }, -224},
        {"2^32 samples",
         [] {
             meas3500_config.averages = 1000;
             meas3500_config.offsetMin = 0.01;
         },
         -222},
        {"no points beyond 32 bits",
         [] { meas3500_config.pointsPerDecade = 1 << 30; }, -222},
    };
    for (const Case& c : cases) {
        // Saved before the edit and restored after both calls, so the cases don't build on each
        // other.
        const Meas3500Config config = meas3500_config;
        const double kphi = meas3500_data.kphiA;
        c.edit();
        EXPECT_EQ(pn_measure_tolv3500_measurePhaseNoise(d), c.result) << c.what;
        // The spot measurement gives the same refusal, except for the grid that is too large. That
        // case is recognised by -222 and a label starting with n, so the labels are part of the
        // logic.
        EXPECT_EQ(pn_measure_tolv3500_measureSpotPhaseNoise(d), c.result == -222 && c.what[0] == 'n' ? 0 : c.result)
            << c.what;
        meas3500_config = config;
        meas3500_data.kphiA = kphi;
        // The spot measurement has really captured here and the capture count isn't cleared, so
        // this case must stay last in the table.
        if (c.result == -222 && c.what[0] == 'n')
            continue;  // the spot measurement has no grid
        EXPECT_EQ(model3500.captures, 0) << c.what;
        EXPECT_TRUE(callsNamed(fake_takeCalls(), {"Device_getFilteredSamples"}).empty()) << c.what;
    }
}

TEST_F(Measure3500Test, ChannelsOfDifferentLengthEndBeforeAnyTransform)
{
    // A good measurement first, so there are results the failed ones could damage.
    ASSERT_EQ(measure(), 0);
    const float* trace = meas3500_data.trace;
    const float first = trace[0];
    // In the first pair B is 10 samples shorter than A. In the second, 600000 is more than the
    // 524288 samples requested.
    for (const auto& [shortBy, bShortBy] : {std::pair{0, 10}, std::pair{600000, 0}}) {
        model3500.shortBy = shortBy;
        model3500.bShortBy = bShortBy;
        EXPECT_EQ(measure(), -200) << shortBy << " " << bShortBy;
        EXPECT_EQ(pn_measure_tolv3500_measureSpotPhaseNoise(d), -200);
        // The same address, first value and point count show that the old trace was neither freed
        // nor replaced.
        EXPECT_EQ(meas3500_data.trace, trace);
        EXPECT_EQ(meas3500_data.trace[0], first);
        EXPECT_EQ(meas3500_data.pointCount, 31);
        // The lengths are compared before the measurement's opening line is printed.
        EXPECT_EQ(debug.find("measure phase noise"), std::string::npos);
    }
}

TEST_F(Measure3500Test, ShortBuffersAreReadOnlyAsFarAsTheyGo)
{
    model3500.shortBy = 200;  // every stage 200 samples short, A and B alike
    // A valid count that disagrees with the request is reported in the text, but the measurement
    // goes on and returns 0.
    model3500.validCount = 5;
    ASSERT_EQ(measure(), 0) << debug;
#if !TOLV_UNDER_EMULATION
    EXPECT_NE(debug.find("  ERROR: Measured 2^19 = 524288, valid = 5\n"), std::string::npos) << debug;
#endif
    for (int i = 0; i < meas3500_data.pointCount; i++)
        EXPECT_TRUE(std::isfinite(meas3500_data.trace[i])) << i;
}

TEST_F(Measure3500Test, SpotNoiseFollowsTheSpotFrequency)
{
    int result = 0;
    debug = debugOutputOf([&] { result = pn_measure_tolv3500_measureSpotPhaseNoise(d); });
    ASSERT_EQ(result, 0) << debug;
    // Both results are reached through pointers, so a missing one must end the test before it is
    // read.
    ASSERT_NE(meas3500_data.spotResult, nullptr);
    EXPECT_EQ(*meas3500_data.spotResultFrequency, 10e3f);
    EXPECT_TRUE(std::isfinite(*meas3500_data.spotResult));
    EXPECT_NE(debug.find("  measure spot noise: N=2^"), std::string::npos) << debug;
    EXPECT_NE(debug.find("stages (10kHz)\n"), std::string::npos) << debug;
    // Kept to show that the next run builds the table anew for its own frequency.
    const float sin10k = meas3500_data.sinTable[1];

    meas3500_config.spotFrequency = 30e3;
    ASSERT_EQ(pn_measure_tolv3500_measureSpotPhaseNoise(d), 0);
    EXPECT_EQ(*meas3500_data.spotResultFrequency, 30e3f);
    EXPECT_NE(meas3500_data.sinTable[1], sin10k);
    // The angle of entry 1 is 4 pi x 30000 / 4166666.67 = 0.0905 rad.
    EXPECT_FLOAT_EQ(meas3500_data.sinTable[1], float(std::sin(2 * 2 * M_PI * 30e3 / 4166666.6667)));
}

TEST_F(Measure3500Test, RepeatedMeasurementsReplaceTheirResults)
{
    // run under LeakSanitizer: the replaced arrays are freed
    for (int i = 0; i < 2; i++) {
        // The second pass replaces the results of the first, the moment at which old arrays have
        // to be released.
        ASSERT_EQ(measure(), 0);
        ASSERT_EQ(pn_measure_tolv3500_measureSpotPhaseNoise(d), 0);
    }
    meas3500_config.pointsPerDecade = 5;
    ASSERT_EQ(measure(), 0);
    // Three decades at 5 points plus the end point. The new trace is shorter than the 31 points
    // before it, so the count must follow the new size.
    EXPECT_EQ(meas3500_data.pointCount, 16);
}

}  // namespace

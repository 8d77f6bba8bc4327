// The frequency-noise mode: its autoscaling on a scripted level model, the
// prescaler and offset correction of its traces, and the whole run on the
// engine-level double with its ends and codes.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "measure/an_measure.h"
#include "measure/automeasure_table.h"
#include "measure/fn_measure.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/staging.h"
#include "remote/scpi/statusregister.h"
#include "sim/dut_model.h"
#include "tests/measure/fake_engine.h"
#include "tests/measure/noise_level_script.h"
#include "tests/measure/sim_device.h"
#include "tests/support/op_fakes.h"

namespace {

using FnTest = NoiseRunTest<int(MeasurementMode::FN), fnMeasureFull>;

AmStatistics steady(float amplitude, float offset)
{
    return steadyStatistics(amplitude, offset);
}

// The script gives amplitude 0.5 and offset 0.4 at whatever gain is asked, so a second measurement
// at 0 dB would look just as strong. The exact call list proves that none is made: one measure(3,
// 0) at 10 dB, then gain(0) and straight on to the balance.
TEST(FnAutoscale, TooMuchAt10dBEndsAt0dBWithoutAnotherPass)
{
    NoiseLevelScript io;
    io.statistics = [](unsigned) { return steady(0.5f, 0.4f); };
    const AutoscaleResult r = fn_autoscale(io, false);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.gainIndex, 0);
    EXPECT_EQ(io.calls, (std::vector<std::string>{"gain(10)", "setting(2)", "diag", "measure(3, 0)", "gain(0)",
                                                  "balance(1, 1)"}));
}

TEST(FnAutoscale, AWeakSignalEndsAt30dBAfterThreePasses)
{
    NoiseLevelScript io;
    // The amplitude follows the gain by a factor of ten per 20 dB: about 0.0063 at 10 dB, 0.02 at
    // 20 dB and 0.063 at 30 dB. The offset stays 0, so the amplitude alone drives the steps.
    io.statistics = [](unsigned g) { return steady(float(0.002 * std::pow(10.0, g / 20.0)), 0.0f); };
    const AutoscaleResult r = fn_autoscale(io, true);
    EXPECT_EQ(r.passes, 3);
    EXPECT_EQ(r.gainIndex, 3);
    // The index counts steps of 10 dB, so index 3 and a gain of 30 dB have to agree.
    EXPECT_EQ(io.state.gainDb, 30u);
    EXPECT_GT(io.lowCount, 0);
    // Both settings each pass, the second first.
    EXPECT_EQ(std::count(io.calls.begin(), io.calls.end(), "measure(3, 0)"), 6);
    EXPECT_EQ(io.calls.back(), "balance(1, 1)");
}

// The expected values can be worked out by hand. The magnitude of 6e-9 and 8e-9 is 1e-8, and
// divided by 10 it is 1e-9, or -90 dB. The correction is 20 log10(fs0 / offset) - 9.03 dB: at an
// offset of 250 MHz the ratio is 1 and -9.03 remains, at 10 kHz it is 87.96 - 9.03 = 78.93.
TEST_F(FnTest, TheCorrectionActsOnTheCopiesOnly)
{
    const double fs0 = 250e6;
    meas_data.pointCount = 2;
    meas_data.offsetGrid[0] = float(fs0);
    meas_data.offsetGrid[1] = 1e4f;
    meas_data.stagePlan.stagingFactor = 1;
    for (int i = 0; i < 2; i++) {
        meas_data.accumulators[0][i] = 6e-9;
        meas_data.accumulators[1][i] = 8e-9;
    }
    // A prescaler of 0 has to give the same traces as 1.
    for (unsigned prescaler : {1u, 0u}) {
        simDevice.prescaler = prescaler;
        // Cleared so that each pass must write the work trace itself; the values left by the first
        // pass would satisfy the check of the second.
        meas_data.workTrace1[0] = meas_data.workTrace1[1] = meas_data.workTrace2[0] = meas_data.workTrace2[1] = 0.0f;
        fn_calcOutputArrays(d, AN_IF_DITHER_OFF, 1, 10, fs0);
        // The work trace still holds the plain -90 dB after the call, while pnTrace and imagTrace
        // carry the correction.
        EXPECT_NEAR(meas_data.workTrace1[0], -90.0, 1e-3) << prescaler;
        EXPECT_NEAR(meas_data.pnTrace[0], -90.0 - 9.03, 1e-3) << prescaler;
        EXPECT_NEAR(meas_data.pnTrace[1], -90.0 + 78.929, 1e-3) << prescaler;
        // The second accumulator alone gives 8e-9 / 10 = 8e-10, about -90.97 dB, and -12.04 dB
        // once corrected.
        EXPECT_NEAR(meas_data.imagTrace[1], 10.0 * std::log10(8e-10) + 78.929, 1e-3) << prescaler;
    }
}

TEST_F(FnTest, TheRunPublishesFiniteTraces)
{
    // Both power conditions are raised beforehand, so the zero condition read after the run shows
    // that the run cleared them.
    statusregister_set(&simDevice_statusRegisters()->registers[STATUS_QUESTIONABLE_POWER],
                       QUESTIONABLE_POWER_LOW | QUESTIONABLE_POWER_OVERLOAD);
    p->pointsPerDecade = 250;
    simDevice_setLogging(true);
    ASSERT_EQ(run(), 0) << debug;
    EXPECT_EQ(meas_data.waitResult, 0);
    // Six decades of 250 points and one closing point make 1501.
    EXPECT_EQ(meas_data.pointCount, 6 * 250 + 1);
    EXPECT_TRUE(tracesFinite());
    EXPECT_EQ(statusregister_getCondition(&simDevice_statusRegisters()->registers[STATUS_QUESTIONABLE_POWER]), 0);
    const std::vector<std::string> calls = fake_takeCalls();
    for (const char* call : {"Device_setPath(7)", "Device_printAnalogPathInfo()", "Device_setFN_DIAG(0)"})
        EXPECT_GT(std::count(calls.begin(), calls.end(), call), 0) << call;
    // Scaled before every capture, both settings (random dithering).
    EXPECT_EQ(simDevice.fmCaptures, 2u);
    EXPECT_EQ(callsStartingWith(calls, "Device_FMNoiseAutoscaling").size(), 2u);
}

TEST_F(FnTest, TheSecondSettingIsCapturedFirst)
{
    for (int x = 0; x < DUT_CHANNELS; x++)
        dutModel_setSensitivity(x, 0.0);
    configFN.ifDitherMode = AN_IF_DITHER_FIXED;
    simDevice_setLogging(true);
    ASSERT_EQ(run(), 0) << debug;
    std::vector<std::string> sequence;  // offsets, scalings and captures of the loop
    for (const std::string& call : fake_takeCalls())
        if (call.rfind("Device_setISFrequencyOffset(1", 0) == 0 || call.rfind("Device_FMNoise", 0) == 0 ||
            call.rfind("Device_captureFdSamplesFMNoise", 0) == 0)
            sequence.push_back(call);
    // The comparison below steps back six entries from the end, which needs at least six to be
    // there.
    ASSERT_GE(sequence.size(), 6u);
    // Comparing the tail leaves room for matching calls made earlier in the run. Each capture must
    // follow its own offset and its own scaling, since a gain found at one offset need not suit
    // the other.
    EXPECT_EQ(std::vector<std::string>(sequence.end() - 6, sequence.end()),
              (std::vector<std::string>{"Device_setISFrequencyOffset(1, -51692394)", "Device_FMNoiseAutoscaling(0, 0)",
                                        "Device_captureFdSamplesFMNoise()", "Device_setISFrequencyOffset(1, 50386042)",
                                        "Device_FMNoiseAutoscaling(0, 0)", "Device_captureFdSamplesFMNoise()"}));
}

TEST_F(FnTest, TheRunRestagesForItsOwnRecordAndSearchesOnlyWhenAsked)
{
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, int(MeasurementMode::PN)), 0);
    ASSERT_EQ(configPN_setOffsetMin(d, 1000.0), 0);
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, int(MeasurementMode::FN)), 0);
    // The plan still has the four stages of the shorter PN range after the switch to FN, so the
    // six found later must come from the run itself.
    ASSERT_EQ(meas_data.stagePlan.stageCount, 4);
    configPNPtr->autoFrequency = 0;
    configPNPtr->iterations = 1;
    configPNPtr->correlations = 10;
    simDevice_setLogging(true);
    // Drops what the setup logged, so that the list taken after the run holds the calls of the run
    // alone.
    fake_takeCalls();
    ASSERT_EQ(run(), 0) << debug;
    EXPECT_EQ(meas_data.stagePlan.stageCount, 6);
    EXPECT_TRUE(tracesFinite());
    const std::vector<std::string> calls = fake_takeCalls();
    EXPECT_TRUE(callsStartingWith(calls, "Device_setCounterTimeout").empty());
    EXPECT_TRUE(callsStartingWith(calls, "Device_getPhaseNoiseDUTFrequency").empty());
}

// The model's FM spectra: the corrected trace reads back the DUT's L(f),
// also through a prescaler of 2.
TEST_F(FnTest, TheTraceReadsBackThePhaseNoiseProfile)
{
    simDevice.fdConstant = false;
    p->correlations = 100;
    for (unsigned prescaler : {1u, 2u}) {
        simDevice.prescaler = prescaler;
        // The simulated device and the DUT model each hold a prescaler. They are set alike,
        // because the trace can only match the profile if the divided signal and its correction
        // agree.
        for (int x = 0; x < DUT_CHANNELS; x++)
            dutModel_editChannel(x, [&](DutChannelState& s) { s.prescaler = int(prescaler); });
        ASSERT_EQ(run(), 0) << debug;
        EXPECT_LT(worstDecadeError(dutModel_profileDbc), 1.0) << "prescaler " << prescaler;
    }
}

// One way for a run to end. setUp changes the configuration, the simulated device or a device slot
// just before the run; code is both what run() returns and what waitResult must hold afterwards.
struct EndCase {
    const char* name;
    std::function<void(PnConfig*)> setUp;
    int code;
};

class FnEndTest : public FnTest, public testing::WithParamInterface<EndCase> {};

TEST_P(FnEndTest, EveryEndIsStored)
{
    const EndCase& c = GetParam();
    // A value that no case expects, so a run that forgets to store its end fails here, even where
    // the expected code is 0.
    meas_data.waitResult = 12345;
    c.setUp(p);
    EXPECT_EQ(run(), c.code) << debug;
    EXPECT_EQ(meas_data.waitResult, c.code);
}

// The device failures return -221 or -200 from different calls, yet the run reports the same
// -327880 for each. A stop raised from the capture hook is no error and ends with 0. The last
// lambda turns the case name into part of the test name, so googletest needs the names unique and
// without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, FnEndTest,
    testing::Values(EndCase{"NoStatusRegisters", [](PnConfig*) { Device_getStatusRegisters = nullptr; }, -113},
                    // without the automatic frequency nothing searches
                    EndCase{"NoCarrier", [](PnConfig* p) { p->frequency = 0.0; }, -131272},
                    EndCase{"FailedAmStatistics", [](PnConfig*) { simDevice.amResult = -221; }, -327880},
                    EndCase{"FailedFmScaling", [](PnConfig*) { simDevice.fmResult = -221; }, -327880},
                    EndCase{"FailedCapture", [](PnConfig*) { simDevice.fmCaptureResult = -200; }, -327880},
                    EndCase{"FailedSpectrumRead", [](PnConfig*) { simDevice.fdReadResult = -200; }, -327880},
                    EndCase{"Stopped",
                            [](PnConfig*) { simDevice.onFdCapture = [] { meas_data.stopRequested.store(1); }; }, 0}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The AN and FN modes share the position in the dither table, so an FN run has an effect on a
// later AN run.
TEST_F(FnTest, AnFnRunMovesTheRowTheNextAnRunStartsFrom)
{
    for (int x = 0; x < DUT_CHANNELS; x++)
        dutModel_setSensitivity(x, 0.0);
    an_measure_setIFFreqFromDitherTable(d, AN_IF_DITHER_FIXED, true, false, nullptr, nullptr);
    ASSERT_EQ(run(), 0) << debug;
    double a = 0.0, b = 0.0;
    an_measure_setIFFreqFromDitherTable(d, AN_IF_DITHER_RANDOM, false, false, &a, &b);
    // Equality with the first entry of the table would mean that the FN run had left the row where
    // it was.
    EXPECT_NE(a, AN_IF_dither_table[0][0]);
}

}  // namespace

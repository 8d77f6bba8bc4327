// DUT frequency acquisition on the board fake: the counter's read-outs and
// divider steps against a stated DUT, the counter path, the counter query,
// and the pulsed DUT's captures.
#include <cmath>

#include "core/zrmem.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/analyser/tolv_alg.h"
#include "measure/meas_records.h"
#include "tests/device_model/model_fixture.h"

namespace {

using Calls = std::vector<std::string>;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

using Acquisition = Settled;

// Below 2 GHz: RF off, the analog boards at 100 MHz, divider 1 and its
// settling, one read-out; the divider goes into the results.
TEST_F(Acquisition, BelowTheThresholdTheDutIsCountedDirectly)
{
    Device_enableRf(d);
    fake_takeCalls();
    boardFake_logWaits();
    boardFake_counter.dutHz = 1.2e9;
    double duty = 1.0, rate = 0.0;
    EXPECT_EQ(Device_getPhaseNoiseDUTFrequency(d, 1.5e9, &duty, &rate), 1'200'000'000.0);
    Calls calls = fake_takeCalls();
    EXPECT_EQ(d->rfOn, 0);
    EXPECT_TRUE(model_inOrder(calls, {"ZRCONT_disableRF()", "TOLV_ALG_setFrequency(A, 100000000)",
                                      "TOLV_ALG_setFrequency(B, 100000000)", "TOLV_ALG_enableFrequencyCounter(A, 0)",
                                      "TOLV_ALG_enableFrequencyCounter(B, 0)", "wait(5000)", "TOLV_ALG_setCounter(A, 1)",
                                      "TOLV_ALG_setCounter(B, 1)", "wait(80000)", "TOLV_ADFPGA_countFrequencyAdc(0, 0)"}))
        << ::testing::PrintToString(calls);
    EXPECT_TRUE(model_callsOf(calls, "TOLV_IS_set").empty()) << ::testing::PrintToString(calls);
    EXPECT_EQ(model_callsOf(calls, "TOLV_ADFPGA_countFrequencyAdc").size(), 1u);
    EXPECT_EQ(meas_data.counterDivider, 1);
    EXPECT_EQ(d->frequency.integer, 1'200'000'000);
    EXPECT_EQ(duty, 1.0);
    EXPECT_EQ(rate, 0.0);
}

// No DUT: the divider runs 1, 4, 32 with a read-out each, then -200.
TEST_F(Acquisition, WithoutADutTheDividerLadderEndsInFailure)
{
    boardFake_logWaits();
    double duty = 1.0, rate = 0.0;
    EXPECT_EQ(Device_getPhaseNoiseDUTFrequency(d, 1.5e9, &duty, &rate), -200.0);
    Calls calls = fake_takeCalls();
    EXPECT_EQ(model_callsOf(calls, "TOLV_ADFPGA_countFrequencyAdc").size(), 3u);
    EXPECT_EQ(model_callsOf(calls, "TOLV_ALG_setCounter(A"),
              (Calls{"TOLV_ALG_setCounter(A, 1)", "TOLV_ALG_setCounter(A, 4)", "TOLV_ALG_setCounter(A, 32)",
                     "TOLV_ALG_setCounter(A, 256)"}));
    EXPECT_TRUE(model_inOrder(calls, {"TOLV_ALG_setCounter(B, 4)", "wait(80000)", "TOLV_ADFPGA_countFrequencyAdc(0, 0)",
                                      "TOLV_ALG_setCounter(B, 32)", "wait(10000)", "TOLV_ADFPGA_countFrequencyAdc(0, 0)",
                                      "TOLV_ALG_setCounter(B, 256)", "wait(10000)"}));
    EXPECT_EQ(meas_data.counterDivider, 16);  // untouched
}

// At or above 2 GHz: RF on, A at the estimate and B 10 MHz above, counts
// through divider 32; the two beats tell the side of the LO. A DUT between
// the two LOs is taken as below and fails, after exactly one read-out.
TEST_F(Acquisition, AboveTheThresholdTheSideOfTheLoDecides)
{
    struct Case {
        double dutHz;
        double result;
    };
    const Case cases[] = {
        {5.013e9, 5'013'000'000.0},
        {4.995e9, 4'995'000'000.0},
        {5.003e9, -200.0},
    };
    for (const Case& c : cases) {
        settle();
        boardFake_counter.dutHz = c.dutHz;
        boardFake_counter.divider[0] = boardFake_counter.divider[1] = 32;
        double duty = 1.0, rate = 0.0;
        EXPECT_EQ(Device_getPhaseNoiseDUTFrequency(d, 5e9, &duty, &rate), c.result) << c.dutHz;
        Calls calls = fake_takeCalls();
        EXPECT_EQ(model_callsOf(calls, "TOLV_ADFPGA_countFrequencyAdc").size(), 1u) << c.dutHz;
        EXPECT_TRUE(model_inOrder(calls, {"ZRCONT_enableRF()", "TOLV_IS_setFRACFrequency(A, 5000000000, 0)",
                                          "TOLV_IS_setFRACFrequency(B, 5010000000, 0)"}))
            << ::testing::PrintToString(calls);
        EXPECT_TRUE(model_callsOf(calls, "TOLV_ALG_setCounter(A, 1)").empty());
        if (c.result > 0) {
            EXPECT_EQ(meas_data.counterDivider, 32);
        }
    }
}

// The read-out itself: the edge cases' counts after the divider.
TEST_F(Acquisition, TheReadOutsSideAndAgreementTests)
{
    struct Case {
        int64_t countA, countB;
        double lo;
        int valid;
        double f1, f2;
    };
    const Case cases[] = {
        {406'250, 93'750, 5e9, 1, 5.013e9, 5.013e9},
        {156'250, 468'750, 5e9, 1, 4.995e9, 4.995e9},
        {93'750, 218'750, 5e9, 0, 4.997e9, 5.003e9},
        // Counts 5 parts per million apart fail; without an LO they stay
        // the DUT's own frequency.
        {1'000'000, 1'000'005, 0, 0, 32e6, 32.00016e6},
        {1'000'000, 1'000'004, 0, 1, 32e6, 32.000128e6},
        {0, 0, 5e9, 0, 0, 0},
    };
    for (const Case& c : cases) {
        boardFake_on(TOLV_ADFPGA_countFrequencyAdc, [c](DigitizerBoard*, ZrFrequency* a, ZrFrequency* b) {
            *a = ZrFrequency{c.countA, 0};
            *b = ZrFrequency{c.countB, 0};
            return 0;
        });
        double f1 = -1, f2 = -1;
        EXPECT_EQ(readOutFrequencyCounter(d, 0, &f1, &f2, c.lo, 32, 10'000'000), c.valid) << c.countA;
        EXPECT_NEAR(f1, c.f1, 1e-3) << c.countA;
        EXPECT_NEAR(f2, c.f2, 1e-3) << c.countA;
    }
}

// The counter path's mux divider by the active configuration's frequency,
// B then A; the total division with board A's prescaler.
TEST_F(Acquisition, EnableCounterChoosesTheMuxDivider)
{
    boardFake_setResult(TOLV_ALG_getPrescaler, 2);
    const std::pair<double, int> cases[] = {
        {29'999'999.0, 1}, {30e6, 4}, {50e6, 4}, {80e6, 16}, {349'999'999.0, 16}, {350e6, 32}, {10e9, 32},
    };
    for (const auto& [frequency, divider] : cases) {
        configPNPtr->frequency = frequency;
        Device_selectPhaseNoiseAlgBoardB(d);
        Device_enableCounter(d);
        const std::string n = std::to_string(divider);
        Calls calls = fake_takeCalls();
        EXPECT_TRUE(model_inOrder(calls, {"TOLV_ALG_setCounter(B, " + n + ")", "TOLV_ALG_setCounter(A, " + n + ")"}))
            << frequency << ::testing::PrintToString(calls);
        EXPECT_EQ(d->counterPrescaler, divider * 2) << frequency;
        EXPECT_EQ(d->selectedAlg, 0);
    }
    EXPECT_EQ(Device_getPrescaler(d), 2u);
}

// One counter reading for the other modes: the divider of the last
// enableCounter; the counter path off afterwards, valid or not.
TEST_F(Acquisition, GetDutFrequencyReadsOnceAndSwitchesTheCounterOff)
{
    boardFake_setResult(TOLV_ALG_getPrescaler, 1);
    configPNPtr->frequency = 50e6;
    Device_enableCounter(d);
    fake_takeCalls();
    boardFake_counter.dutHz = 50e6;
    EXPECT_EQ(Device_getDUTFrequency(d, 50e6), 50e6);
    Calls calls = fake_takeCalls();
    EXPECT_TRUE(model_inOrder(calls, {"TOLV_ADFPGA_countFrequencyAdc(0, 0)", "TOLV_ALG_disableFrequencyCounter(B)",
                                      "TOLV_ALG_disableFrequencyCounter(A)"}))
        << ::testing::PrintToString(calls);
    EXPECT_TRUE(model_callsOf(calls, "TOLV_ALG_setFrequency").empty());

    boardFake_counter.dutHz = 0;
    EXPECT_EQ(Device_getDUTFrequency(d, 50e6), -1.0);
    EXPECT_EQ(model_callsOf(fake_takeCalls(), "TOLV_ALG_disableFrequencyCounter").size(), 2u);
}

// The counter query: the count times prescaler and counter divider; a
// counter error is handed on and changes nothing.
TEST_F(Acquisition, MeasureFrequencyScalesTheCountByPrescalerAndDivider)
{
    boardFake_setResult(TOLV_ALG_getPrescaler, 2);
    Device_setMuxDivider(d, 4);
    boardFake_counter.dutHz = 4e8;  // counted 100 MHz behind divider 4
    EXPECT_EQ(Device_measureFrequency(d), 0);
    EXPECT_EQ(d->measuredFrequency.integer, 800'000'000);
    EXPECT_EQ(d->frequency.integer, 800'000'000);
    boardFake_setResult(TOLV_ADFPGA_countFrequency, -365);
    EXPECT_EQ(Device_measureFrequency(d), -365);
    EXPECT_EQ(d->measuredFrequency.integer, 800'000'000);
}

// The 2A board's two-channel count: the tests apply up to prescaler 7,
// the counts are scaled by the prescaler times 64.
TEST_F(Acquisition, MeasureFrequencyOnA2ABoard)
{
    std::string code = model_codeWith(TOLV20G_CODE, 6, '3');
    start(code.c_str());
    settle();
    // The start initialises the 4x revisions only: the 2A boards as if it
    // had, so their prescaler is asked.
    d->algInitialised = 1;
    struct Case {
        int prescaler;
        int64_t countA, countB;
        int result;
        int64_t measured;
    };
    const Case cases[] = {
        {8, 1'500'000, 1'600'000, 0, 768'000'000},
        {4, 1'500'000, 1'600'000, -200, 0},
        {4, 1'500'000, 1'500'000, 0, 384'000'000},
        {7, 900'000, 900'000, -200, 0},
        {8, 500'000, 2'000'000, 0, 1'024'000'000},
        {8, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        d->measuredFrequency = ZrFrequency{};
        boardFake_setResult(TOLV_ALG_getPrescaler, c.prescaler);
        boardFake_on(TOLV_ADFPGA_countFrequencyAdc, [c](DigitizerBoard*, ZrFrequency* a, ZrFrequency* b) {
            *a = ZrFrequency{c.countA, 0};
            *b = ZrFrequency{c.countB, 0};
            return 0;
        });
        EXPECT_EQ(Device_measureFrequency(d), c.result) << c.prescaler << " " << c.countA;
        EXPECT_EQ(d->measuredFrequency.integer, c.measured) << c.prescaler << " " << c.countA;
    }
    boardFake_on(TOLV_ADFPGA_countFrequencyAdc, [](DigitizerBoard*, ZrFrequency*, ZrFrequency*) { return -365; });
    EXPECT_EQ(Device_measureFrequency(d), -365);
}

// ---- the pulsed DUT
constexpr unsigned SAMPLES = 96'000;

std::vector<float> constant(unsigned samples, float value)
{
    return std::vector<float>(samples, value);
}

// Amplitude: lead samples off, then pulses of on samples at level and off
// samples at 0.
std::vector<float> pulses(unsigned samples, unsigned lead, unsigned on, unsigned off, float level = 1.0f)
{
    std::vector<float> s(samples, 0.0f);
    for (unsigned i = lead; i < samples; i += on + off)
        for (unsigned k = i; k < i + on && k < samples; ++k)
            s[k] = level;
    return s;
}

using Pulsed = Settled;

TEST_F(Pulsed, APeakBelowThreeQuartersFindsNothing)
{
    boardFake_addCapture(constant(1000, 5e6f), constant(1000, 0.7f));
    double a = 9, b = 9, duty = 0.5, rate = 7.0;
    std::string debug = debugOf([&] { EXPECT_EQ(getFreqfromADC(d, &a, &b, 1000, 8, 0.8, &duty, &rate), -1.0); });
    EXPECT_TRUE(has(debug, "getFreqfromADC  (samples=1000/div=8)  maxAmpl=0.70 --> NOTHING FOUND\n")) << debug;
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(duty, 0.5);
    EXPECT_EQ(rate, 7.0);
}

// The analysis of one capture: on and off runs, duty, rate and mean.
TEST_F(Pulsed, OneCapturesPulseAnalysis)
{
    struct Case {
        const char* name;
        std::vector<float> amplitude;
        double result, duty, rate;
    };
    const Case cases[] = {
        // Starting between pulses: runs of 300 on and 700 off.
        {"between", pulses(5000, 100, 300, 700), 2.5e6, 0.3, 31'250.0},
        // Starting inside a pulse: the rest of it skipped, then off and on.
        {"inside", pulses(5000, 0, 400, 600), 2.5e6, 0.4, 31'250.0},
        // A continuous carrier: no period.
        {"continuous", constant(5000, 1.0f), 2.5e6, 1.0, 0.0},
        // Five samples at or above the on-threshold: no mean.
        {"five", pulses(5000, 100, 5, 9000), 0.0, 5.0 / 4900.0, 250e6 / 4900.0 / 8},
    };
    for (const Case& c : cases) {
        settle();
        boardFake_reset();
        boardFake_addCapture(constant(5000, 2.5e6f), c.amplitude);
        double a = 9, b = 9, duty = -1, rate = -1;
        EXPECT_DOUBLE_EQ(getFreqfromADC(d, &a, &b, 5000, 8, 0.8, &duty, &rate), c.result) << c.name;
        EXPECT_EQ(a, c.result) << c.name;
        EXPECT_EQ(b, c.result) << c.name;
        EXPECT_NEAR(duty, c.duty, 1e-9) << c.name;
        EXPECT_NEAR(rate, c.rate, 1e-6) << c.name;
    }
}

// A request beyond the buffers' room gives 0.0 without a capture.
TEST_F(Pulsed, ACaptureLargerThanTheBuffersIsRefused)
{
    double a = 9, b = 9, duty = 0.5, rate = 7.0;
    EXPECT_EQ(getFreqfromADC(d, &a, &b, DEVICE_CAPTURE_SAMPLES_MAX + 1, 8, 0.8, &duty, &rate), 0.0);
    EXPECT_EQ(fake_takeCalls(), Calls{});
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(duty, 0.5);
}

// The captures of a detection without an LO: the wideband estimate through
// the divide-by-32 path, then the beats 35 MHz below an LO on a whole MHz
// and with that LO 10 MHz lower.
void scriptDetection(float wideband, float beat1, float beat2, bool continuousFirst)
{
    const std::vector<float> pulsed = pulses(SAMPLES, 100, 300, 700);
    if (continuousFirst)
        boardFake_addCapture(constant(SAMPLES, wideband), constant(SAMPLES, 1.0f));
    boardFake_addCapture(constant(SAMPLES, wideband), pulsed);
    boardFake_addCapture(constant(SAMPLES, beat1), pulsed);
    boardFake_addCapture(constant(SAMPLES, beat2), pulsed);
}

TEST_F(Pulsed, TheNarrowbandBeatMustMoveByTheLoStep)
{
    struct Case {
        float beat1, beat2;
        double result;
    };
    const Case cases[] = {
        {35e6f, 25e6f, 1'025'000'000.0 - 25e6},
        {25e6f, 35e6f, 1'025'000'000.0 + 35e6},
        {20e6f, 20e6f, 0.0},  // a beat that did not move
        {35e6f, 15e6f, 0.0},
        {0.0f, 25e6f, 0.0},
    };
    for (const Case& c : cases) {
        settle();
        boardFake_reset();
        scriptDetection(31.25e6f, c.beat1, c.beat2, false);
        double duty = 1.0, rate = 0.0;
        std::string debug;
        debug = debugOf([&] { EXPECT_EQ(detectFrequencyPulsed(d, 0.0, 32, 0, &duty, &rate), c.result) << c.beat1; });
        EXPECT_TRUE(has(debug, "detectFrequencyPulsed: NARROWBAND: On ch1 set LO     --->  1035.000 MHz\n")) << debug;
        EXPECT_NEAR(duty, 0.3, 1e-9);
        EXPECT_NEAR(rate, 31'250.0, 1e-6);
        Calls calls = fake_takeCalls();
        EXPECT_TRUE(model_inOrder(calls, {"TOLV_ALG_setFrequency(A, 1035000000)"})) << ::testing::PrintToString(calls);
        if (c.beat1 > 0) {
            EXPECT_TRUE(model_inOrder(calls, {"TOLV_ALG_setFrequency(A, 1025000000)"}));
        }
    }
}

// A wideband duty above 0.999 repeats the wideband step slowly: 16,000
// samples at divider 256, then the narrowband step at divider 128.
TEST_F(Pulsed, AContinuousWidebandCaptureIsRepeatedSlowly)
{
    scriptDetection(31.25e6f, 35e6f, 25e6f, true);
    double duty = 1.0, rate = 0.0;
    EXPECT_EQ(detectFrequencyPulsed(d, 0.0, 32, 0, &duty, &rate), 1'000'000'000.0);
    Calls calls = fake_takeCalls();
    EXPECT_TRUE(model_inOrder(calls, {"TOLV_ADFPGA_setFvstASamplesCount(96000)", "TOLV_ADFPGA_setFvstADivider(8)",
                                      "TOLV_ADFPGA_captureFvstSamples()", "TOLV_ADFPGA_setFvstASamplesCount(16000)",
                                      "TOLV_ADFPGA_setFvstBSamplesCount(16000)", "TOLV_ADFPGA_setFvstADivider(256)",
                                      "TOLV_ADFPGA_setFvstBDivider(256)", "TOLV_ADFPGA_captureFvstSamples()",
                                      "TOLV_ADFPGA_setFvstADivider(128)", "TOLV_ADFPGA_captureFvstSamples()"}))
        << ::testing::PrintToString(calls);
    EXPECT_EQ(boardFake_capturesTaken(), 4);
}

// The pulsed branch of the acquisition: pulse mode off for the captures
// and on again, the LNA gain back to 0; 1 MHz or less is no DUT.
TEST_F(Pulsed, ThePulsedAcquisitionRestoresThePulseMode)
{
    configPN.pulse = 1;
    double duty = 1.0, rate = 0.0;
    EXPECT_EQ(Device_getPhaseNoiseDUTFrequency(d, 1.5e9, &duty, &rate), -200.0);
    Calls calls = fake_takeCalls();
    EXPECT_TRUE(model_inOrder(calls, {"TOLV_ALG_enablePULSE(A, 0)", "TOLV_ALG_enablePULSE(B, 0)",
                                      "TOLV_ALG_setCounter(A, 32)", "TOLV_ADFPGA_captureFvstSamples()",
                                      "TOLV_ALG_enablePULSE(A, 1)", "TOLV_ALG_enablePULSE(B, 1)",
                                      "TOLV_ALG_setIFGain(A, 0)"}))
        << ::testing::PrintToString(calls);
    EXPECT_TRUE(model_callsOf(calls, "TOLV_ADFPGA_countFrequencyAdc").empty());

    settle();
    configPN.pulse = 1;
    scriptDetection(31.25e6f, 35e6f, 25e6f, false);
    EXPECT_EQ(Device_getPhaseNoiseDUTFrequency(d, 1.5e9, &duty, &rate), 1e9);
    EXPECT_EQ(d->frequency.integer, 1'000'000'000);
    EXPECT_NEAR(duty, 0.3, 1e-9);
}

// From 2 GHz the wideband step has an LO: channel A's beat at the
// estimate, then again with the LO one offset up, which tells the side;
// the narrowband step then measures the beat itself.
TEST_F(Pulsed, AboveTheThresholdTheWidebandStepMovesTheLo)
{
    configPN.pulse = 1;
    const std::vector<float> pulsed = pulses(SAMPLES, 100, 300, 700);
    boardFake_addCapture(constant(SAMPLES, 500e6f / 32), pulsed);  // DUT 5.5 GHz, LO 5 GHz
    boardFake_addCapture(constant(SAMPLES, 490e6f / 32), pulsed);  // the LO 10 MHz up
    boardFake_addCapture(constant(SAMPLES, 35e6f), pulsed);
    boardFake_addCapture(constant(SAMPLES, 25e6f), pulsed);
    double duty = 1.0, rate = 0.0;
    EXPECT_EQ(Device_getPhaseNoiseDUTFrequency(d, 5e9, &duty, &rate), 5.5e9);
    Calls calls = fake_takeCalls();
    EXPECT_TRUE(model_inOrder(calls, {"TOLV_IS_setFRACFrequency(A, 5000000000, 0)", "TOLV_ADFPGA_captureFvstSamples()",
                                      "TOLV_IS_setFRACFrequency(A, 5010000000, 0)",
                                      "TOLV_IS_setFRACFrequency(B, 5020000000, 0)", "TOLV_ADFPGA_captureFvstSamples()",
                                      "TOLV_ALG_setFrequency(A, 5535000000)", "TOLV_ADFPGA_captureFvstSamples()",
                                      "TOLV_ALG_setFrequency(A, 5525000000)", "TOLV_ADFPGA_captureFvstSamples()"}))
        << ::testing::PrintToString(calls);
    EXPECT_EQ(boardFake_capturesTaken(), 4);
    EXPECT_EQ(d->frequency.integer, 5'500'000'000);
}

// The capture buffers are the device model's own: detections take nothing
// from the pool.
TEST_F(Pulsed, DetectionsTakeNothingFromThePool)
{
    const size_t before = zrmemAllocated;
    for (int i = 0; i < 2; ++i) {
        boardFake_reset();
        scriptDetection(31.25e6f, 35e6f, 25e6f, true);
        double duty = 1.0, rate = 0.0;
        EXPECT_EQ(detectFrequencyPulsed(d, 0.0, 32, 0, &duty, &rate), 1e9);
    }
    EXPECT_EQ(zrmemAllocated, before);
}

}  // namespace

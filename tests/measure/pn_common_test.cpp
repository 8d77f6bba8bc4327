// The pipeline's shared routines: Kphi from scripted beat captures, the
// zero crossings, the low-pass, DC removal, conversions, the index list and
// the spot-noise lookup through its slot.
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/pn_common.h"
#include "measure/pn_results.h"
#include "platform/clock.h"
#include "tests/measure/engine_fixture.h"
#include "tests/measure/fake_engine.h"
#include "tests/support/op_fakes.h"

namespace {

DeviceRecord* const d = testDevice;

constexpr int BEAT_SAMPLES = 4000;

// The beats the capture hands out: a sine of the amplitude (counts) and
// period (samples) on each channel.
std::vector<uint16_t> beatA, beatB;

std::vector<uint16_t> sine(double amplitude, double period, int n = BEAT_SAMPLES)
{
    std::vector<uint16_t> x(size_t(n), 0);
    for (int i = 0; i < n; i++)
        x[size_t(i)] = uint16_t(std::lround(ADC_ZERO + amplitude * std::sin(2.0 * M_PI * i / period + 0.3)));
    return x;
}

int32_t scriptedBuffer(DeviceRecord*, int channel, int stage, uint16_t** samples)
{
    std::vector<uint16_t>& beat = channel == 0 ? beatA : beatB;
    fake_log("Device_getPhaseNoiseFbuffer(" + std::to_string(channel) + ", " + std::to_string(stage) + ")");
    *samples = beat.data();
    return int32_t(beat.size() * 2);
}

// A search left its beat settings; the capture hands out the beats.
class KphiTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        static constexpr OpBinding capture[] = {OP_BIND(Device_getPhaseNoiseFbuffer, scriptedBuffer)};
        op_bindAll(capture);
        detectMinimalBeatMeasurementSettings();
        configPN.frequency = 1e9;
        configPN.roundedFrequency = 1e9;
        platform_clock_setFake(true, 0);  // the settling waits cost no time
    }
    void TearDown() override
    {
        platform_clock_setFake(false);
        EngineTest::TearDown();
    }

    // The calls of one pass: settle, capture.
    static std::vector<std::string> passCalls()
    {
        return {"Device_setPhaseNoiseSamples(4000)", "Device_setPhaseNoiseChannels(2)", "Device_setPhaseNoiseDivider(8)",
                "Device_getFilteredSamples(1)",     "Device_getPhaseNoiseFbuffer(0, 0)", "Device_getPhaseNoiseFbuffer(1, 0)"};
    }
};

}  // namespace

TEST_F(KphiTest, SlopeAtTheCrossingsOfBothChannels)
{
    struct Case {
        double period;  // samples
        double low;     // the estimate reads low by the threshold's phase lag
    };
    // 31 samples per period is the 500 kHz beat of a found search on the
    // first digitiser: its 10 degrees are no whole sample.
    for (const Case c : {Case{64, 11600}, Case{31, 11300}}) {
        SCOPED_TRACE(c.period);
        beatA = sine(12000, c.period);
        beatB = sine(12000, c.period);
        configPN.doKphi = 1;
        fake_takeCalls();
        measureKphi(d);
        EXPECT_GT(configPN.kphiA, c.low);
        EXPECT_LT(configPN.kphiA, 12000);
        EXPECT_GT(configPN.kphiB, c.low);
        EXPECT_LT(configPN.kphiB, 12000);
        std::vector<std::string> expected = {"Device_setLnaGain(0)"};
        for (const std::string& call : passCalls())
            expected.push_back(call);
        expected.push_back("Device_setOffsettedFrequency(1000000000, 0)");
        EXPECT_EQ(fake_takeCalls(), expected);
        EXPECT_NEAR(meas_data.beatA, 24000, 40);
    }
}

TEST_F(KphiTest, UnequalChannelsRepeatTwiceWithTheReferencesDetuned)
{
    beatA = sine(12000, 64);
    beatB = sine(7000, 64);  // ratio 1.71
    measureKphi(d);
    EXPECT_FALSE(kphi_valid(configPN.kphiA, configPN.kphiB, configPN.measurementMethod));
    std::vector<std::string> expected = {"Device_setLnaGain(0)"};
    for (int pass = 1; pass <= 3; pass++) {
        if (pass > 1) {
            expected.push_back("Device_getInternalReferenceSelection()");
            expected.push_back("Device_setOffsettedFrequency(1000000000, 0)");
            expected.push_back("Device_setOffsettedFrequency(999900000, 1)");
        }
        for (const std::string& call : passCalls())
            expected.push_back(call);
    }
    // The third pass is the last: nothing detunes after it.
    expected.push_back("Device_setOffsettedFrequency(1000000000, 0)");
    EXPECT_EQ(fake_takeCalls(), expected);

    // Without an internal reference nothing is detuned; channel A alone is
    // valid for a method other than cross-correlation.
    configPN.doKphi = 1;
    fake_setResult(Device_getInternalReferenceSelection, 2u);
    measureKphi(d);
    for (const std::string& call : fake_takeCalls())
        EXPECT_NE(call, "Device_setOffsettedFrequency(999900000, 1)");
    EXPECT_TRUE(kphi_valid(configPN.kphiA, configPN.kphiB, 0));
    EXPECT_FALSE(kphi_valid(40960, 24576, 2));  // 1.0 V and 0.6 V: 1.67
    EXPECT_TRUE(kphi_valid(40960, 30000, 2));
}

TEST_F(KphiTest, FewCrossingsOrNoSamplesLeaveNoValidValue)
{
    // A ramp through 0x8000 crosses once: no period, no Kphi.
    beatA.assign(BEAT_SAMPLES, 0);
    for (int i = 0; i < BEAT_SAMPLES; i++)
        beatA[size_t(i)] = uint16_t(ADC_ZERO - 10000 + 5 * i);
    beatB = beatA;
    measureKphi(d);
    EXPECT_EQ(configPN.kphiA, 0.0);
    EXPECT_EQ(configPN.kphiB, 0.0);

    // A capture of nothing ends at once and keeps the values.
    configPN.doKphi = 1;
    configPN.kphiA = 5.0;
    beatA.clear();
    beatB.clear();
    fake_takeCalls();
    measureKphi(d);
    EXPECT_EQ(configPN.kphiA, 5.0);
    std::vector<std::string> calls = fake_takeCalls();
    EXPECT_EQ(calls.back(), "Device_getPhaseNoiseFbuffer(1, 0)");

    // Kphi detection off: only the IF gain.
    configPN.doKphi = 0;
    configPN.redoKphi = 1;
    std::string debug = debugOutputOf([] { measureKphi(d); });
    EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_setLnaGain(0)"});
    EXPECT_EQ(debug, "---> measureKphi: -> OMIT");
}

TEST(PnCommon, ZeroCrossingsNeedTheHysteresis)
{
    std::vector<uint16_t> inside = sine(1228, 40, 400);
    IntArray list;
    arrayInit(&list, 4);
    EXPECT_EQ(getZeroCrossings(inside.data(), inside.data(), 400, 2, &list, nullptr), 0);
    EXPECT_EQ(list.count, 0u);

    // Steps of 1229 counts around 0x8000: every change of side counts.
    const std::vector<uint16_t> steps = {0x8000, 0x8000 + 1229, 0x8000 - 1229, 0x8000 - 1229, 0x8000 + 1229, 0x8000};
    EXPECT_EQ(getZeroCrossings(steps.data(), nullptr, int(steps.size()), 1, &list, nullptr), 3);
    EXPECT_EQ(list.count, 3u);
    EXPECT_EQ(list.data[0], 1);
    EXPECT_EQ(list.data[2], 4);
    EXPECT_EQ(arrayContains(&list, 2), 1);
    EXPECT_EQ(arrayContains(&list, 3), 0);
    // The smaller count of two channels; a missing buffer is -1.
    EXPECT_EQ(getZeroCrossings(steps.data(), inside.data(), int(steps.size()), 2, nullptr, nullptr), 0);
    EXPECT_EQ(getZeroCrossings(steps.data(), nullptr, 6, 2, nullptr, nullptr), -1);
    EXPECT_EQ(getZeroCrossings(nullptr, steps.data(), 6, 1, nullptr, nullptr), -1);

    // The list grows past its first capacity.
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(arrayInsert(&list, i), 0);
    EXPECT_EQ(list.count, 103u);
    EXPECT_GE(list.capacity, 103);
    arrayFree(&list);
    EXPECT_EQ(list.data, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.capacity, 0);
}

TEST(PnCommon, LowPassRenormalisesAtTheEndsAndSkipsLongData)
{
    // Five samples: each output uses only the taps whose samples exist.
    std::vector<uint16_t> x = {1000, 2000, 3000, 4000, 5000};
    const std::vector<uint16_t> in = x;
    lowPass10Percent(x.data(), 5);
    for (int i = 0; i < 5; i++) {
        double sum = 0.0, weight = 0.0;
        for (int j = 0; j < FILTER_TAP_COUNT; j++) {
            int at = i + j - 10;
            if (at >= 0 && at < 5) {
                sum += FILTER_TAPS[j] * in[size_t(at)];
                weight += FILTER_TAPS[j];
            }
        }
        EXPECT_EQ(x[size_t(i)], uint16_t(sum / weight)) << i;
    }
    std::vector<uint16_t> big = sine(10000, 7, LOWPASS_MAX_SAMPLES + 1);
    const std::vector<uint16_t> before = big;
    std::string debug = debugOutputOf([&] { lowPass10Percent(big.data(), int(big.size())); });
    EXPECT_EQ(big, before);
    EXPECT_EQ(debug, "  skipping 10% lowpass filter because dataset is too large (32769)");
}

TEST(PnCommon, DcRemovalCentresEachChannel)
{
    std::vector<uint16_t> a = {0x9000, 0xA000, 0x9800};  // all above 0x8000
    std::vector<uint16_t> b = {0x7000, 0x9000, 0x8000};
    std::string debug = debugOutputOf([&] { removeDC(a.data(), b.data(), 3, 2); });
    EXPECT_NE(debug.find(" measureKphi: ERROR: No ZERO CROSSING : Locking may not be impossible !! mina=36864 :  "
                         "maxa=40960   minb=28672  maxb=36864     "),
              std::string::npos)
        << debug;
    EXPECT_EQ(a, (std::vector<uint16_t>{0x7800, 0x8800, 0x8000}));
    EXPECT_EQ(b, (std::vector<uint16_t>{0x7000, 0x9000, 0x8000}));
    // Both channels crossing: no message.
    EXPECT_EQ(debugOutputOf([&] { removeDC(a.data(), b.data(), 3, 2); }), "");
    // One channel: always reported.
    EXPECT_NE(debugOutputOf([&] { removeDC(a.data(), nullptr, 3, 1); }), "");
    EXPECT_EQ(measure_peakpeak(b.data(), 3), 0x2000);
    EXPECT_EQ(measure_peakpeak(b.data(), 0), 0);
}

TEST(PnCommon, ConversionsTruncateAndSaturate)
{
    EXPECT_DOUBLE_EQ(adc2volt(0x8000), 0.0);
    EXPECT_DOUBLE_EQ(adc2absvolt(40960), 1.0);
    EXPECT_EQ(absvolt2adc(0.3), 12287u);  // truncated: 0.3 V is a hair below 12,288 counts
    EXPECT_EQ(volt2adc(0.0), 32768u);
    EXPECT_EQ(volt2adc(-1.0), 0u);
    EXPECT_EQ(absvolt2adc(NAN), 0u);
    EXPECT_DOUBLE_EQ(kphi_volts(-1.0), 0.0);

    const uint16_t counts[] = {0x8000, 0x8000 + 4096, 0x8000 - 4096};
    double volts[3];
    adc2volt_array(volts, counts, 3, nullptr);
    EXPECT_DOUBLE_EQ(volts[1], 0.1);
    const double weights[] = {1.0, 2.0, 0.5};
    adc2volt_array(volts, counts, 3, weights);  // mean 0 removed, weighted
    EXPECT_DOUBLE_EQ(volts[1], 0.2);
    EXPECT_DOUBLE_EQ(volts[2], -0.05);
    uint16_t back[3];
    const double in[] = {0.0, 0.1, -0.8};
    volt2adc_array(back, in, 3);
    EXPECT_EQ(back[0], 0x8000);
    EXPECT_EQ(back[1], 0x8000 + 4096);
    EXPECT_EQ(back[2], 0);
}

TEST_F(EngineTest, SpotNoiseOfThePublishedTrace)
{
    MeasData& m = meas_data;
    const int n = 20;
    for (int i = 0; i < n; i++) {
        m.offsetGrid[i] = float(10.0 * (i + 1));
        m.pnTrace[i] = float(-100 - i);
    }
    m.pointCount = n;
    struct Case {
        double spot;
        double noise;
    };
    const Case cases[] = {
        {5.0, -1000.0},                     // below the grid
        {201.0, -1000.0},                   // above
        {10.0, -103.0},                     // exactly the first: points 0..6
        {95.0, -109.0},                     // between points 8 and 9: points 6..12
        {200.0, -116.0},                    // the last: points 13..19
    };
    for (const Case& c : cases) {
        configPN.spotFrequency = c.spot;
        EXPECT_DOUBLE_EQ(Automeasure_getPnSpotSpectrumData(d), c.noise) << c.spot;
        EXPECT_EQ(Automeasure_getPnSpotSpectrumFreq(d), c.spot);
    }
    // Short traces: the mean of all points; one point has none.
    m.pointCount = 5;
    configPN.spotFrequency = 30.0;
    EXPECT_DOUBLE_EQ(Automeasure_getAnSpotSpectrumData(d), -102.0);
    m.pointCount = 1;
    configPN.spotFrequency = 10.0;
    EXPECT_DOUBLE_EQ(Automeasure_getBnSpotSpectrumData(d), 0.0);
    m.pointCount = 0;
    EXPECT_DOUBLE_EQ(Automeasure_getFnSpotSpectrumData(d), -1000.0);
}

TEST_F(EngineTest, StepTimerStoresTheLockTime)
{
    platform_clock_setFake(true, 5000000000);
    resetTime();
    const StepTime started = stepTime_now();
    platform_clock_advance(1500000000);
    std::string debug = debugOutputOf([] { printTime("locking", 1); });
    EXPECT_EQ(debug, "   > time: 1.500s (locking)");
    EXPECT_DOUBLE_EQ(meas_data.lockTime, 1.5);
    platform_clock_advance(250000000);
    EXPECT_EQ(debugOutputOf([] { printTime("postprocessing", 0); }), "   > time: 0.250s (postprocessing)");
    EXPECT_DOUBLE_EQ(meas_data.lockTime, 1.5);
    EXPECT_EQ(debugOutputOf([&] { printTimeSince("all", started.seconds, started.microseconds); }), "  >> time: 1.750s (all)");
    platform_clock_setFake(false);
}

// The TOLV3500 family's frequency search and beat routines, on the test
// device model.
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "measure/pn_fsearch_3500.h"
#include "tests/measure/fake_engine.h"
#include "tests/measure/tolv3500_model.h"
#include "tests/support/op_fakes.h"

namespace {

class Fsearch3500Test : public Model3500Test {};

// The middle of the 16-bit range, used as the level of every crossing count. The sine swings
// around it, so its amplitude must stay below 32768 or the samples wrap.
constexpr uint16_t L = 0x8000;

int crossings(const std::vector<uint16_t>& samples, uint16_t hysteresis, std::vector<unsigned>* list = nullptr,
              int capacity = 0)
{
    // Filled with zeros up to the capacity, so an entry that the routine does not write can be
    // told from an index. Without a list the routine gets a null pointer and a capacity of 0, and
    // only counts.
    if (list)
        list->assign(size_t(capacity), 0);
    return pn_measure_getBeatZeroCrossings(samples.data(), int(samples.size()), L, hysteresis,
                                           list ? list->data() : nullptr, capacity);
}

// The half-sample shift keeps samples off the zeros of the sine for the even periods used here.
// With a period of 40, sample 19 is still above the level and sample 20 is below it, so the first
// crossing has index 20 without any doubt about equality.
std::vector<uint16_t> sine(int n, double amplitude, double period)
{
    std::vector<uint16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        s[size_t(i)] = uint16_t(std::lround(L + amplitude * std::sin(2 * M_PI * (i + 0.5) / period)));
    return s;
}

// A crossing needs an armed state first, which a sample outside the band gives. The sine of
// amplitude 200 has 400 / 40 = 10 periods, or 20 half waves; the first one only arms, and the 19
// changes after it count. In the case without a state at the start, the first sample lies in the
// band, so the drop to L - 5 arms but does not count.
TEST_F(Fsearch3500Test, ZeroCrossingsWithHysteresis)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> samples;
        uint16_t hysteresis;
        int count;
    };
    const Case cases[] = {
        // never leaves level +- hysteresis, however often it crosses level
        {"inside the band", sine(400, 90.0, 40.0), 100, 0},
        {"leaves the band", sine(400, 200.0, 40.0), 100, 19},
        // hysteresis 0: a sample equal to level arms low, so no falling crossing follows
        {"equal arms low", {L + 5, L, L - 5}, 0, 0},
        {"above arms high", {L + 5, L + 1, L - 5}, 0, 1},
        // armed low, a rising crossing at the sample that reaches level
        {"rising at level", {L - 5, L - 1, L}, 0, 1},
        {"no state at the start", {L, L - 5}, 3, 0},
        {"empty", {}, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crossings(c.samples, c.hysteresis), c.count) << c.what;
}

TEST_F(Fsearch3500Test, ZeroCrossingIndexesUpToTheCapacity)
{
    const auto s = sine(200, 1000.0, 40.0);  // crossings at 20, 40, ... 180
    std::vector<unsigned> list;
    // The count does not stop at the capacity: all nine crossings are reported though only three
    // indexes fit. A caller must therefore limit its reading of the list to the smaller of the
    // two.
    EXPECT_EQ(crossings(s, 50, &list, 3), 9);
    EXPECT_EQ(list, (std::vector<unsigned>{20, 40, 60}));
    EXPECT_EQ(crossings(s, 50, &list, 20), 9);
    EXPECT_EQ(list[8], 180u);
    EXPECT_EQ(list[9], 0u);  // nothing written past the count
}

TEST_F(Fsearch3500Test, MeanAmplitudeAndPeakToPeak)
{
    const std::vector<uint16_t> flat(4096, 0x8000);
    EXPECT_EQ(pn_measure_getBeatMean(d, flat.data(), 4096), 0x8000);
    EXPECT_EQ(pn_measure_getBeatAmplitude(d, flat.data(), 4096), 0);
    // the divisor is 2^floor(log2 n): the exact mean for a power of two only
    const std::vector<uint16_t> three = {10, 20, 30};
    // For three samples the divisor is 2, so the sum of 60 gives 30 where the true mean is 20.
    EXPECT_EQ(pn_measure_getBeatMean(d, three.data(), 3), 30);
    // no overflow of the sum: 2^18 samples of 0xFFFF
    const std::vector<uint16_t> top(262144, 0xFFFF);
    // The sum is 262144 * 65535, about 1.7e10, which does not fit in 32 bits.
    EXPECT_EQ(pn_measure_getBeatMean(d, top.data(), 262144), 0xFFFF);

    // Samples alternate 1000 below and 1000 above the middle. The mean is the middle itself, each
    // sample lies 1000 away from it, and the two extremes are 2000 apart.
    std::vector<uint16_t> square(4096);
    for (size_t i = 0; i < square.size(); i++)
        square[i] = i % 2 ? 0x8000 + 1000 : 0x8000 - 1000;
    EXPECT_EQ(pn_measure_getBeatMean(d, square.data(), 4096), 0x8000);
    EXPECT_EQ(pn_measure_getBeatAmplitude(d, square.data(), 4096), 1000);

    EXPECT_EQ(pn_measure_getBeatPeakPeak(d, square.data(), 4096), 2000);
    EXPECT_EQ(pn_measure_getBeatPeakPeak(d, three.data(), 1), 0);
    // With no samples the start values are subtracted as they are, and 0 - 65535 wraps to 1 in 16
    // bits. Empty input thus gives 1, while a single sample gives 0.
    EXPECT_EQ(pn_measure_getBeatPeakPeak(d, nullptr, 0), 1);  // minimum 0xFFFF, maximum 0
}

TEST_F(Fsearch3500Test, BeatCheckFindsTheBeatBin)
{
    // 4,096,000 Hz: bins of 1,000 Hz; DUT 100 kHz above the reference
    model3500.frequency = {int64_t(model3500.dutHz) - 100'000, 0};
    ZrFrequency beat = {};
    DebugCapture capture;
    EXPECT_EQ(pn_measure_checkBeat(d, 0, &beat), 0);
    // Taking the text ends the capture and switches the debug output off, so the second check
    // below prints nothing into it.
    const std::string debug = capture.text();
    EXPECT_NE(debug.find("pn_measure_checkBeat()\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find(" at 100000.000000 Hz (excluding DC tap)\n"), std::string::npos) << debug;
    // The heading with its newline is 23 characters long, so the line with the maximum must follow
    // it directly.
    EXPECT_EQ(debug.find("pn_measure_checkBeat(): max "), debug.find("pn_measure_checkBeat()\n") + 23) << debug;
    // The beat is bin 100 of 1,000 Hz each, which is why it comes out exact and without a
    // fraction.
    EXPECT_EQ(beat.integer, 100000);
    EXPECT_EQ(beat.fraction, 0u);
    EXPECT_EQ(fake_takeCalls(), (std::vector<std::string>{"Device_setPhaseNoiseSamples(4096)",
                                                          "Device_setPhaseNoiseChannels(2)",
                                                          "Device_setPhaseNoiseDivider(32)",
                                                          "Device_getFilteredSamples(1)",
                                                          "Device_getPhaseNoiseFbuffer(0, 0)"}));
    // no output asked for
    EXPECT_EQ(pn_measure_checkBeat(d, 0, nullptr), 0);
}

TEST_F(Fsearch3500Test, BeatCheckReadsOnlyWhatTheBoardReturned)
{
    model3500.frequency = {int64_t(model3500.dutHz) - 100'000, 0};
    model3500.shortBy = 4000;  // 96 samples on the heap
    // Starts at -1, so the check below also shows that a result was written.
    ZrFrequency beat = {-1, 0};
    EXPECT_EQ(pn_measure_checkBeat(d, 0, &beat), 0);
    EXPECT_GE(beat.integer, 1000);  // a bin of the zero-filled transform
    // More than the 4096 samples asked for, which leaves nothing to read. Only the return code is
    // checked then.
    model3500.shortBy = 5000;       // none at all
    EXPECT_EQ(pn_measure_checkBeat(d, 0, &beat), 0);
}

// Follows the search through its log and debug text: the preparation, the bisection by the
// comparator, and the refinement by the beats at both ends of the tuning voltage.
TEST_F(Fsearch3500Test, SearchPreparesBisectsAndRefines)
{
    ZrFrequency found = {};
    DebugCapture capture;
    ASSERT_EQ(pn_measure_fsearch_frequencySearch(d, &found), 0);
    const std::string debug = capture.text();
    const std::vector<std::string> calls = fake_takeCalls();

    // step 2, up to the first test frequency
    std::vector<std::string> preparation;
    // Stops at the first test frequency, so the exact comparison covers the preparation and its
    // order, but none of the bisection.
    for (const std::string& call : calls) {
        if (call.rfind("Device_setFrequency", 0) == 0)
            break;
        preparation.push_back(call);
    }
    EXPECT_EQ(preparation, (std::vector<std::string>{
                               "Device_getFrequencyMin()", "Device_selectPhaseNoiseAlgBoardA()", "Device_enableRf()",
                               "Device_setLnaGain(0)", "Device_setTotalStepAttenuation(0)",
                               "Device_setTuneOutputVoltage(2.5)", "Device_setReferenceSourceInternal()",
                               "Device_setCPPolarity(0)", "Device_selectPnLoopMode(1)", "Device_setAm(1)",
                               "Device_setBb(1)", "Device_setPn(0)"}));

    // each test frequency settles 10 ms before the comparator is read
    const auto steps = callsNamed(calls, {"Device_setFrequency", "sleep", "Device_getStatus"});
    // Guards the two indexed reads that follow.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[1], "sleep(10000)");
    EXPECT_EQ(steps[2], "Device_getStatus()");
    // 390 MHz halved until at most 1 kHz: 19 steps
    size_t tested = 0;
    for (size_t at = debug.find("pn_measure_frequencySearch(): testing "); at != std::string::npos;
         at = debug.find("pn_measure_frequencySearch(): testing ", at + 1))
        tested++;
    // 390 MHz / 2^18 is still about 1488 Hz, and 390 MHz / 2^19 is about 744 Hz, so the nineteenth
    // halving is the last. The comparator is read once for each.
    EXPECT_EQ(tested, 19u);
    EXPECT_EQ(callsNamed(calls, {"Device_getStatus"}).size(), 19u);
    EXPECT_NE(debug.find("pn_measure_frequencySearch(): DUT freq below test freq\n"), std::string::npos);
    EXPECT_NE(debug.find("pn_measure_frequencySearch(): DUT freq above test freq\n"), std::string::npos);

    // the beats at 0 V and 5 V after 100 ms each, two checks each
    const auto beats = callsNamed(calls, {"Device_setTuneOutputVoltage", "sleep(100000)", "Device_getFilteredSamples"});
    // The first entry, 2.5 V, belongs to the preparation. The filter names the 100 ms sleep with
    // its argument, which keeps the 10 ms sleeps of the bisection out of the list.
    EXPECT_EQ(beats, (std::vector<std::string>{"Device_setTuneOutputVoltage(2.5)", "Device_setTuneOutputVoltage(0)",
                                               "sleep(100000)", "Device_getFilteredSamples(1)",
                                               "Device_getFilteredSamples(1)", "Device_setTuneOutputVoltage(5)",
                                               "sleep(100000)", "Device_getFilteredSamples(1)",
                                               "Device_getFilteredSamples(1)"}));
    const double result = zrfreq2double(&found, nullptr);
    EXPECT_NEAR(result, model3500.dutHz, 1000.0);  // one bin width
    char line[96];
    // Built from the returned value, so the printed frequency and the one handed to the caller
    // must agree to six decimals.
    snprintf(line, sizeof line, "pn_measure_frequencySearch(): found %lf Hz (beat)\n", result);
    EXPECT_NE(debug.find(line), std::string::npos) << debug;
    EXPECT_NE(debug.find(" Hz (bin)\n"), std::string::npos);
}

// From 399,999,500 Hz to the top of 400 MHz only 500 Hz are left, already below the 1 kHz at which
// the halving ends. The bin is then the middle of that range, 399,999,750 Hz, and the beats alone
// refine it.
TEST_F(Fsearch3500Test, SearchWithinOneKilohertzOfTheTopTestsNothing)
{
    model3500.minimum = {399'999'500, 0};
    model3500.dutHz = 399'999'700.0;
    ZrFrequency found = {};
    const std::string debug = debugOutputOf([&] { EXPECT_EQ(pn_measure_fsearch_frequencySearch(d, &found), 0); });
    EXPECT_EQ(debug.find("testing"), std::string::npos) << debug;
    EXPECT_NE(debug.find("pn_measure_frequencySearch(): found 399999750.000000 Hz (bin)\n"), std::string::npos)
        << debug;
    EXPECT_TRUE(callsNamed(fake_takeCalls(), {"Device_getStatus"}).empty());
    // the bin's middle was set before the beats
    EXPECT_NEAR(zrfreq2double(&found, nullptr), 399'999'700.0, 1000.0);
}

// The refusal comes before any logged device call and leaves the output as it was, here 7, so a
// caller has to check the code before it uses the frequency.
TEST_F(Fsearch3500Test, SearchWithoutAMinimumRefuses)
{
    Device_getFrequencyMin = op_startValue<ZrFrequency*(DeviceRecord*)>(false);
    ZrFrequency found = {7, 0};
    EXPECT_EQ(pn_measure_fsearch_frequencySearch(d, &found), -113);
    EXPECT_EQ(found.integer, 7);
    EXPECT_TRUE(fake_takeCalls().empty());
}

// Both report success without a single logged device call, so the search needs neither of them
// around it.
TEST_F(Fsearch3500Test, StartAndStopDoNothing)
{
    EXPECT_EQ(pn_measure_startFrequencySearch(), 0);
    EXPECT_EQ(pn_measure_stopFrequencySearch(), 0);
    EXPECT_TRUE(fake_takeCalls().empty());
}

}  // namespace

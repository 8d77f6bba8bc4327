// The frequency counters on the simulated board with the simulated DUT
// behind them: counter 0 with its gate, polls and result, the ADC counter's
// snapshots, the beats of two LOs through the counter divider, no DUT, and
// a reading without sample periods.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "sim/adfpga_core.h"
#include "tests/hw_analyser/capture_fixture.h"

namespace {

using Lines = std::vector<std::string>;

double hertz(const ZrFrequency& f)
{
    // The fraction counts units of 2^-64, so a fraction of 2^63 adds 0.5 to the integer part.
    return double(f.integer) + double(f.fraction) * 0x1.0p-64;
}

void setDut(double hz, bool on = true)
{
    // Starts from the current settings and changes two of them, so what a test set before, such as
    // the amplitudes, stays.
    DutSettings s = dutModel_settings();
    s.frequencyHz = hz;
    s.on = on;
    dutModel_setSettings(s);
}

// Counts whole-string matches, not prefixes: "freq0g" does not match "freq0250000000".
size_t count(const Lines& items, const std::string& item)
{
    return size_t(std::count(items.begin(), items.end(), item));
}

TEST_F(CaptureTest, CounterZeroCountsTheDutThroughItsGate)
{
    setDut(100e6);
    ZrFrequency f = {};
    int rc = 1;
    const int64_t startUs = virtualUs();
    const std::string debug = sim_debugOutput([&] { rc = TOLV_ADFPGA_countFrequency(&board, &f); });
    EXPECT_EQ(rc, 0);
    const Lines items = takeItems();
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items.front(), "freq0250000000");
    EXPECT_EQ(items.back(), "freq0r");
    // Between the start item and the result item there may be nothing but polls; with three items
    // that is one poll.
    EXPECT_EQ(count(items, "freq0g"), items.size() - 2);
    // The gate is 1 s; each poll waits 20 ms for its reply.
    EXPECT_GE(virtualUs() - startUs, 1'000'000);
    // 100 ms above the gate leaves room for about five polls of 20 ms.
    EXPECT_LT(virtualUs() - startUs, 1'100'000);
    EXPECT_NE(debug.find("TOLV_ADFPGA_measureFrequency(): 100000000 signal periods, 500000000 count periods "
                         "(counter 0)\n"),
              std::string::npos)
        << debug;
    EXPECT_EQ(hertz(f), 100e6);
    // 100,000,000 is the smaller of the two counts printed above; a timeout or a reading with no
    // count periods leaves 0 here.
    EXPECT_EQ(TOLV_ADFPGA_getCounterMinimum(&board), 100'000'000u);
}

TEST_F(CaptureTest, CounterZeroWithoutADutTimesOutAndCountsNothing)
{
    setDut(100e6, false);
    // Starts at 5 so that the 0 expected below shows that the failed call wrote its output.
    ZrFrequency f = {5, 0};
    const int64_t startUs = virtualUs();
    EXPECT_EQ(TOLV_ADFPGA_countFrequency(&board, &f), -365);
    EXPECT_GE(virtualUs() - startUs, 3'200'000);  // 1.2 gates and 2 s
    EXPECT_LT(virtualUs() - startUs, 3'300'000);
    EXPECT_EQ(hertz(f), 0.0);
    EXPECT_EQ(TOLV_ADFPGA_getCounterMinimum(&board), 0u);
    // After the timeout the result is not fetched: the polls are sent, but no "freq0r".
    EXPECT_EQ(count(takeItems(), "freq0r"), 0u);
    // No output asked for.
    EXPECT_EQ(TOLV_ADFPGA_countFrequency(&board, nullptr), -365);
}

TEST_F(CaptureTest, TheAdcCounterReadsSnapshotsUntilBothChannelsPassedTheGate)
{
    setDut(100e6);
    const double timeout = 0.01;
    TOLV_ADFPGA_setCounterTimeout(&board, &timeout);
    EXPECT_EQ(*TOLV_ADFPGA_getCounterTimeout(&board), 0.01);
    ZrFrequency a = {}, b = {};
    EXPECT_EQ(TOLV_ADFPGA_countFrequencyAdc(&board, &a, &b), 0);
    const Lines items = takeItems();
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items.front(), "freqae");
    EXPECT_EQ(items.back(), "freqad");
    EXPECT_EQ(count(items, "freqag"), items.size() - 2);
    // In 0.01 s a 100 MHz signal has 1,000,000 periods, so one period more or less shifts the
    // result by 100 Hz, the tolerance here.
    EXPECT_NEAR(hertz(a), 100e6, 100);
    EXPECT_NEAR(hertz(b), 100e6, 100);
    for (const SscArming& arming : ssc_device_takeArmings())
        EXPECT_EQ(arming, (SscArming{64, 5000}));
}

TEST_F(CaptureTest, TheAdcCounterCountsEachChannelsBeatThroughTheDivider)
{
    setDut(5.013e9);
    // The beats are 5.013 - 5.000 GHz = 13 MHz on A and 5.013 - 5.010 GHz = 3 MHz on B. Divided by
    // 32, the counter sees 406,250 Hz and 93,750 Hz, hence the factor 32 in the checks.
    for (int x = 0; x < 2; x++)
        dutModel_editChannel(x, [x](DutChannelState& c) {
            c.mixerHarmonic = 1;
            c.lo1Hz = x == 0 ? 5e9 : 5.01e9;
            c.tuneVoltage = DUT_TUNE_CENTRE_V;
            c.counterDivider = 32;
        });
    const double timeout = 0.01;
    TOLV_ADFPGA_setCounterTimeout(&board, &timeout);
    ZrFrequency a = {}, b = {};
    EXPECT_EQ(TOLV_ADFPGA_countFrequencyAdc(&board, &a, &b), 0);
    // One period in 0.01 s is 100 Hz at the counter and 3200 Hz before the divider.
    EXPECT_NEAR(32 * hertz(a), 13e6, 3200);
    EXPECT_NEAR(32 * hertz(b), 3e6, 3200);

    // Only B asked for.
    ZrFrequency onlyB = {};
    EXPECT_EQ(TOLV_ADFPGA_countFrequencyAdc(&board, nullptr, &onlyB), 0);
    EXPECT_NEAR(32 * hertz(onlyB), 3e6, 3200);

    setDut(5.013e9, false);
    a = b = {9, 0};
    const int64_t startUs = virtualUs();
    EXPECT_EQ(TOLV_ADFPGA_countFrequencyAdc(&board, &a, &b), -365);
    EXPECT_GE(virtualUs() - startUs, 10'000);
    EXPECT_EQ(hertz(a), 0.0);
    EXPECT_EQ(hertz(b), 0.0);
    // A count that times out still sends the closing item, as a successful one does.
    EXPECT_EQ(takeItems().back(), "freqad");
}

// A reading with signal periods but no sample periods, and one that is no
// reading at all.
void oddReading(std::string_view item, const std::vector<std::string>&, void* user)
{
    const char* text = static_cast<const char*>(user);
    char reply[64];
    memset(reply, '7', sizeof reply);  // no terminator in the 64 bytes
    // Copies the text without its terminator and at most 64 bytes, so the filler digits follow
    // directly on the text's last character.
    memcpy(reply, text, std::min(strlen(text), sizeof reply));
    ssc_device_pushAt(reply, sizeof reply, platform_realtime_ns() + 50'000);  // after the soft core's latency
    (void)item;
}

TEST_F(CaptureTest, AReadingWithoutSamplePeriodsIsNoFrequency)
{
    setDut(100e6);
    const double timeout = 0.001;
    TOLV_ADFPGA_setCounterTimeout(&board, &timeout);
    for (const char* text : {"*7,0,7,0,", "garbage"}) {
        // The handler gets the text as its user pointer and only reads it, which is why the const
        // may be cast away; the string literals outlive the calls.
        adfpga_core_setHandler("freqag", oddReading, const_cast<char*>(text));
        ZrFrequency a = {1, 0}, b = {1, 0};
        EXPECT_EQ(TOLV_ADFPGA_countFrequencyAdc(&board, &a, &b), -365) << text;
        EXPECT_EQ(hertz(a), 0.0) << text;
        EXPECT_EQ(hertz(b), 0.0) << text;
    }
    // Counter 0's result without count periods.
    adfpga_core_setHandler("freq%dg", [](std::string_view, const std::vector<std::string>&, void*) {
        // The answer 1 to a poll means that the gate has passed, so the result is fetched next.
        adfpga_core_reply("1");
    });
    adfpga_core_setHandler("freq%dr", [](std::string_view, const std::vector<std::string>&, void*) {
        // Both counts are hexadecimal, signal periods first, and '>' ends the reply: 16 signal
        // periods over 0 count periods.
        adfpga_core_reply("10 0>");
    });
    ZrFrequency f = {1, 0};
    // Unlike the timeout, this is a completed count: the call returns 0, and the frequency is 0
    // because there are no count periods to divide by.
    EXPECT_EQ(TOLV_ADFPGA_countFrequency(&board, &f), 0);
    EXPECT_EQ(hertz(f), 0.0);
    EXPECT_EQ(TOLV_ADFPGA_getCounterMinimum(&board), 0u);
}

TEST_F(CaptureTest, TheCounterTestPollsTenTimesAndPrintsWhatItReads)
{
    setDut(100e6);
    std::string debug;
    debug = sim_debugOutput([&] { EXPECT_EQ(TOLV_ADFPGA_frequencyCounterTest(&board), 0); });
    const Lines items = takeItems();
    // One start item and ten pairs of poll and result: 1 + 10 * 2 = 21.
    ASSERT_EQ(items.size(), 21u);
    EXPECT_EQ(items[0], "freq0250000000");
    EXPECT_EQ(count(items, "freq0g"), 10u);
    EXPECT_EQ(count(items, "freq0r"), 10u);
    EXPECT_NE(debug.find("TOLV_ADFPGA_frequencyCounterTest(): <0>\n"), std::string::npos) << debug;
    // The last poll is past the one-second gate.
    EXPECT_NE(debug.find("TOLV_ADFPGA_frequencyCounterTest(): <1>\n"), std::string::npos) << debug;
    // 0x5f5e100 is 100,000,000 and 0x1dcd6500 is 500,000,000, the counts of a full gate at 100
    // MHz. The first '>' belongs to the reply, the second closes the printed bracket.
    EXPECT_NE(debug.find("TOLV_ADFPGA_frequencyCounterTest(): <5f5e100 1dcd6500>>\n\n"), std::string::npos) << debug;
}

}  // namespace

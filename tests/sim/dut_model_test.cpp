// The simulated DUT on its own: the settings file and its reader, the
// channels' sample and lock rules, the tune reading, counts and the
// counter input, the profile and the stage spectra it draws, and the AM and
// FM paths' levels, means and spectra.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/instrument_paths.h"
#include "sim/dut_model.h"
#include "tests/support/temp_root.h"

namespace {

// The base sample rate, 250 MHz. Samples are taken at multiples of a divider on this grid, so
// divider 8 gives 31.25 million samples per second.
constexpr double kBase = 250e6;

// The model's state is global, so it is reset on both sides of each test. The helpers set a
// channel up in two steps, the reference first and then the loop, because locking is decided when
// the loop closes.
struct DutModel : ::testing::Test {
    void SetUp() override { dutModel_reset(); }
    void TearDown() override { dutModel_reset(); }

    // Channel x's reference offHz below the DUT, on the first harmonic with
    // the tune voltage at the centre (the reference sits at f_X).
    static void reference(int x, double offHz, double gainDb = 0.0)
    {
        // Reads the frequency from the settings in force, so new settings have to be set before
        // this is called. It also puts the tune voltage back to the centre.
        const double fd = dutModel_settings().frequencyHz;
        dutModel_editChannel(x, [&](DutChannelState& c) {
            c.mixerHarmonic = 1;
            c.lo1Hz = fd - offHz;
            c.tuneVoltage = DUT_TUNE_CENTRE_V;
            c.ifGainDb = gainDb;
        });
    }
    static void loop(int x, bool closed)
    {
        // Closing a loop that is already closed is no new attempt to lock; a test that wants one
        // opens the loop first.
        dutModel_editChannel(x, [&](DutChannelState& c) { c.loopClosed = closed; });
    }
    // Both channels locked at 40 dB IF gain.
    static void lockBoth()
    {
        for (int x = 0; x < 2; x++) {
            // 40 dB is a power factor of 1e4, the factor in the expected values of the stage
            // spectra below.
            reference(x, 0.0, 40.0);
            loop(x, true);
        }
    }
    static std::vector<uint16_t> samples(int x, int n, int divider)
    {
        // One sampler serves the whole run, so all samples come from the same channel state.
        const DutSampler s = dutModel_sampler(x, kBase);
        std::vector<uint16_t> out;
        for (int k = 0; k < n; k++)
            out.push_back(s.at(uint64_t(k) * divider));
        return out;
    }
};

double mean(const std::vector<uint16_t>& v)
{
    // The start value 0.0 makes the sum a double. The vector must not be empty, since the size
    // divides.
    return std::accumulate(v.begin(), v.end(), 0.0) / v.size();
}

double stddev(const std::vector<uint16_t>& v)
{
    const double m = mean(v);
    double sum = 0.0;
    for (uint16_t s : v)
        sum += (s - m) * (s - m);
    // Divides by the full count, not by one less; with thousands of samples the difference does
    // not matter.
    return std::sqrt(sum / v.size());
}

// Takes a copy, because sorting would otherwise reorder the caller's bins. An even count gives the
// upper of the two middle values, and an empty vector is not allowed.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---- the settings file

TEST_F(DutModel, AFreshRootHoldsTheDefaultDut)
{
    TempRoot root;
    // Without this the defaults could be left over from the reset and the test would not show that
    // power-up sets them.
    dutModel_setSettings(DutSettings{});  // something else first
    ASSERT_EQ(dutModel_powerUp(), 0);
    const DutSettings s = dutModel_settings(), d = dutModel_defaultSettings();
    EXPECT_EQ(s.frequencyHz, 1'000'002'000.0);
    EXPECT_EQ(s.powerDbm, 0.0);
    EXPECT_TRUE(s.on);
    ASSERT_EQ(s.profile.size(), 7u);
    // Exact comparison is intended: the values come from the same decimal constants whether read
    // as text or built in.
    for (size_t i = 0; i < s.profile.size(); i++) {
        EXPECT_EQ(s.profile[i].offsetHz, d.profile[i].offsetHz);
        EXPECT_EQ(s.profile[i].dbc, d.profile[i].dbc);
    }
    EXPECT_EQ(s.floorDbcHz[0], -180.0);
    EXPECT_EQ(s.floorDbcHz[1], -180.0);
    EXPECT_FALSE(s.loopSuppression);
    EXPECT_EQ(s.seed, 1u);
    // The AM path's profile and compression, as the built-in defaults.
    ASSERT_EQ(s.amProfile.size(), 4u);
    for (size_t i = 0; i < s.amProfile.size(); i++) {
        EXPECT_EQ(s.amProfile[i].offsetHz, d.amProfile[i].offsetHz);
        EXPECT_EQ(s.amProfile[i].dbc, d.amProfile[i].dbc);
    }
    EXPECT_EQ(s.amProfile[1].offsetHz, 1e3);
    EXPECT_EQ(s.amProfile[1].dbc, -140.0);
    EXPECT_EQ(s.compression, 0.5);
    EXPECT_EQ(s.dcOffset[0], 0.0);
    EXPECT_FALSE(s.failAm || s.failFm);
}

// One text with each kind of line, then the settings read back. Lines that name a channel must
// leave the other one alone: "floor B" leaves A at -180 and "dcoffset B" leaves A at 0.
TEST_F(DutModel, EveryLineOfTheReaderTakesItsValue)
{
    const std::string text =
        "# a DUT\n"
        "frequency 5.013e9   # trailing comment\n"
        "power -7.5\n"
        "pn 1 -40\n"
        "pn 1e3 -100\n"
        "line 1e3 -70\n"
        "floor B -170\n"
        "loop on\n"
        "seed 42\n"
        "\n"
        "dut off\n"
        "amplitude B 9000\n"
        "tuneadc stuck\n"
        "nolock\n"
        "shortcapture 100\n"
        "capturedelay 0.25\n"
        "noise 12\n"
        "supplycurrent 0.25\n"
        "am 100 -130\n"
        "compression 0.25\n"
        "dcoffset B -0.125\n"
        "fail fm\n";
    std::string why;
    ASSERT_EQ(dutModel_readText(text, &why), 0) << why;
    const DutSettings s = dutModel_settings();
    EXPECT_EQ(s.frequencyHz, 5.013e9);
    EXPECT_EQ(s.powerDbm, -7.5);
    ASSERT_EQ(s.profile.size(), 2u);  // the text's points replace the default profile
    EXPECT_EQ(s.profile[1].offsetHz, 1e3);
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].dbc, -70.0);
    EXPECT_EQ(s.floorDbcHz[0], -180.0);
    EXPECT_EQ(s.floorDbcHz[1], -170.0);
    EXPECT_TRUE(s.loopSuppression);
    EXPECT_EQ(s.seed, 42u);
    EXPECT_FALSE(s.on);
    // A negative value marks a channel with no amplitude set; such a channel uses the built-in
    // 12,000 counts.
    EXPECT_LT(s.amplitudeCounts[0], 0.0);
    EXPECT_EQ(s.amplitudeCounts[1], 9000.0);
    EXPECT_TRUE(s.tuneAdcStuck);
    EXPECT_TRUE(s.noLock);
    EXPECT_EQ(s.shortCapture, 100u);
    EXPECT_EQ(s.captureDelayS, 0.25);
    EXPECT_EQ(s.noiseCounts, 12.0);
    EXPECT_EQ(s.supplyCurrentA, 0.25);
    ASSERT_EQ(s.amProfile.size(), 1u);  // the am lines replace the default AM profile
    EXPECT_EQ(s.amProfile[0].dbc, -130.0);
    EXPECT_EQ(s.compression, 0.25);
    EXPECT_EQ(s.dcOffset[0], 0.0);
    EXPECT_EQ(s.dcOffset[1], -0.125);
    EXPECT_FALSE(s.failAm);
    EXPECT_TRUE(s.failFm);
}

TEST_F(DutModel, ABadLineIsReportedByNumberAndThePreviousSettingsStay)
{
    std::string many;
    for (int i = 1; i <= 65; i++)
        many += "pn " + std::to_string(i) + " -100\n";
    // The result is the number of the offending line counted from 1, with comments and blank lines
    // included: "bogus" behind a comment and an empty line gives 3. Most entries sit just outside
    // a limit, such as -251 dB or a compression of 1.5.
    const struct {
        std::string text;
        int line;
    } cases[] = {
        {"frequency 1e9\npower 3\npn 10 -60\npn 5 -90\n", 4},  // descending offset
        {"pn 10 -60\npn 10 -70\n", 2},                          // repeated offset
        {"pn 0 -60\n", 1},
        {"pn -1 -60\n", 1},
        {"pn 10 -251\n", 1},
        {"pn 10 0.5\n", 1},
        {"line 10 nan\n", 1},
        {"floor A inf\n", 1},
        {"floor C -170\n", 1},
        {"frequency 0\n", 1},
        {"frequency -5\n", 1},
        {"frequency 1e9x\n", 1},
        {"power\n", 1},
        {"loop maybe\n", 1},
        {"seed -1\n", 1},
        {"noise -1\n", 1},
        {"shortcapture 2.5\n", 1},
        {"tuneadc fine\n", 1},
        {"nolock now\n", 1},
        {"supplycurrent -0.1\n", 1},
        {"supplycurrent 2.5\n", 1},
        {"supplycurrent nan\n", 1},
        {"# fine\n\nbogus 1\n", 3},
        {many, 65},
        {"am 1e3 -140\nam 10 -120\n", 2},
        {"compression 0\n", 1},
        {"compression 1.5\n", 1},
        {"dcoffset C 0.1\n", 1},
        {"dcoffset A -1.5\n", 1},
        {"fail pn\n", 1},
    };
    for (const auto& c : cases) {
        DutSettings before = dutModel_defaultSettings();
        // A value that is neither the default nor in any text, so it survives only if the reader
        // changed nothing. In the first case three good lines come before the bad fourth, and none
        // of them may stick.
        before.powerDbm = -3.0;
        dutModel_setSettings(before);
        std::string why;
        EXPECT_EQ(dutModel_readText(c.text, &why), c.line) << c.text;
        EXPECT_FALSE(why.empty()) << c.text;
        const DutSettings after = dutModel_settings();
        EXPECT_EQ(after.powerDbm, -3.0) << c.text;
        EXPECT_EQ(after.frequencyHz, before.frequencyHz) << c.text;
        EXPECT_EQ(after.profile.size(), before.profile.size()) << c.text;
    }
}

TEST_F(DutModel, PowerUpReadsTheRootsFileAndKeepsTheDefaultsOnABadOne)
{
    TempRoot root;
    root.write("/sim/dut.conf", "frequency 2e9\npower -10\n");
    ASSERT_EQ(dutModel_powerUp(), 0);
    EXPECT_EQ(dutModel_settings().frequencyHz, 2e9);
    EXPECT_EQ(dutModel_powerDbm(), -10.0);

    root.write("/sim/dut.conf", "frequency 3e9\npower -20\npn 100 -90\npn 10 -80\n");
    // The message goes to the standard error stream, which is captured to check that it names the
    // line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(dutModel_powerUp(), 4);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("line 4"), std::string::npos) << err;
    // The built-in frequency, neither the 3e9 of the rejected file nor the 2e9 of the earlier good
    // one: power-up starts from the defaults.
    EXPECT_EQ(dutModel_settings().frequencyHz, 1'000'002'000.0);
}

TEST_F(DutModel, ARunningInstrumentTakesAChangedFileAgain)
{
    TempRoot root;
    root.write("/sim/dut.conf", "power -10\n");
    ASSERT_EQ(dutModel_powerUp(), 0);
    // Unchanged: what was set since stays.
    DutSettings s = dutModel_settings();
    // Differs from the -10 in the file, so a needless second reading would show.
    s.powerDbm = -3;
    dutModel_setSettings(s);
    EXPECT_EQ(dutModel_reloadIfChanged(), 0);
    EXPECT_EQ(dutModel_powerDbm(), -3.0);
    // Changed: read over the defaults, once.
    root.write("/sim/dut.conf", "power -20\nfail am\n");
    EXPECT_EQ(dutModel_reloadIfChanged(), 0);
    EXPECT_EQ(dutModel_powerDbm(), -20.0);
    EXPECT_TRUE(dutModel_settings().failAm);
    // The change has been taken once. Setting -3 again and reloading shows that the same content
    // is not read a second time.
    dutModel_setSettings(s);
    EXPECT_EQ(dutModel_reloadIfChanged(), 0);
    EXPECT_EQ(dutModel_powerDbm(), -3.0);
    // A bad line leaves the DUT as it was.
    root.write("/sim/dut.conf", "power -30\ncompression 2\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(dutModel_reloadIfChanged(), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("line 2"), std::string::npos);
    EXPECT_EQ(dutModel_powerDbm(), -3.0);
}

// ---- channel rules

TEST_F(DutModel, ReferenceFrequencyAndSensitivityFollowTheMixer)
{
    dutModel_setSettings([] {
        DutSettings s = dutModel_defaultSettings();
        s.frequencyHz = 25e9;
        return s;
    }());
    // The reference is harmonic times LO1, with LO2 added or subtracted, whichever lands nearer
    // the DUT: 2 x 12 GHz + 600 MHz = 24.6 GHz is nearer 25 GHz than 23.4 GHz is. The sensitivity
    // also scales with the harmonic, from 2,500 Hz/V or from the FM value when that is given: 2 x
    // 1,000 = 2,000.
    const struct {
        int harmonic;
        double lo1, lo2;
        bool onLo2;
        double fm;
        double fx, s;
    } cases[] = {
        {1, 5e9, 0, false, 0, 5e9, 2500},
        {2, 12e9, 0, false, 0, 24e9, 5000},
        {2, 12e9, 600e6, true, 1000, 24.6e9, 2000},  // + puts f_X nearer f_d
        {1, 26e9, 600e6, true, 0, 25.4e9, 2500},      // - does
        {1, 5e9, 600e6, false, 0, 5e9, 2500},         // LO2 not taken
        {0, 5e9, 0, false, 0, 5e9, 2500},  // no mixer: the reference meets the DUT itself
    };
    for (const auto& c : cases) {
        dutModel_editChannel(0, [&](DutChannelState& d) {
            d.mixerHarmonic = c.harmonic;
            d.lo1Hz = c.lo1;
            d.lo2Hz = c.lo2;
            d.secondMixerOnLo2 = c.onLo2;
            d.fmSensitivityHzPerV = c.fm;
        });
        EXPECT_EQ(dutModel_channelFrequency(0), c.fx) << c.harmonic << " " << c.lo1;
        EXPECT_EQ(dutModel_sensitivity(0), c.s) << c.harmonic << " " << c.lo1;
    }
    // Set directly, until the LOs change again.
    dutModel_setChannelFrequency(0, 24.99e9);
    dutModel_setSensitivity(0, 1234);
    EXPECT_EQ(dutModel_channelFrequency(0), 24.99e9);
    EXPECT_EQ(dutModel_sensitivity(0), 1234);
    // Centre voltage plus the remaining offset over the sensitivity: 25 GHz - 24.99 GHz = 10 MHz,
    // over 1,234 Hz/V.
    EXPECT_DOUBLE_EQ(dutModel_requiredTuneVoltage(0), 7.2 + 10e6 / 1234);
    // Writing a different LO frequency discards the directly set value and derives the reference
    // from the mixer again.
    dutModel_editChannel(0, [](DutChannelState& d) { d.lo1Hz = 7e9; });
    EXPECT_EQ(dutModel_channelFrequency(0), 7e9);  // h = 0 from the last case: LO1 itself
}

TEST_F(DutModel, AnUnlockedChannelBeatsAtItsReferenceOffsetAndClipsAtTheRails)
{
    // The 500 kHz offset is the beat itself. At 31.25 million samples per second a period has 62.5
    // samples, so the signal crosses the middle each 31.25 samples, the distance checked below.
    reference(0, 500e3);
    std::vector<uint16_t> a = samples(0, 4000, 8);
    const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
    // Peak to peak is twice the amplitude of 12,000 counts.
    EXPECT_NEAR(*hi - *lo, 24000, 300);
    int crossings = 0, first = -1, last = -1;
    // Counts changes of side around mid-scale 0x8000. Averaging over the whole span from first to
    // last crossing keeps the rounding to whole samples small.
    for (int k = 1; k < int(a.size()); k++)
        if ((a[k - 1] < 0x8000) != (a[k] < 0x8000)) {
            crossings++;
            if (first < 0)
                first = k;
            last = k;
        }
    EXPECT_NEAR(double(last - first) / (crossings - 1), 31.25, 0.5);

    // The tune voltage moves the reference by S per volt.
    dutModel_editChannel(0, [](DutChannelState& c) { c.tuneVoltage = 7.2 + 40.0; });
    EXPECT_DOUBLE_EQ(dutModel_beatHz(0), 400e3);

    // 10 dB more: the tone clips at both rails.
    reference(0, 500e3, 10.0);
    a = samples(0, 4000, 8);
    EXPECT_EQ(*std::min_element(a.begin(), a.end()), 0);
    EXPECT_EQ(*std::max_element(a.begin(), a.end()), 65535);

    // The amplitude formula: attenuation halves a step, stages add 10 dB.
    dutModel_editChannel(0, [](DutChannelState& c) {
        c.ifGainDb = 0;
        c.attenuator1Steps = 10;
        c.attenuator2Steps = 10;
        c.preampStages = 1;
    });
    EXPECT_NEAR(dutModel_amplitude(0), 12000.0, 1e-6);
    DutSettings s = dutModel_settings();
    // The override belongs to one channel: A drops to 5,000 and B keeps the formula's value.
    s.amplitudeCounts[0] = 5000;
    dutModel_setSettings(s);
    EXPECT_EQ(dutModel_amplitude0dB(0), 5000.0);
    EXPECT_EQ(dutModel_amplitude0dB(1), 12000.0);
    s.on = false;
    dutModel_setSettings(s);
    EXPECT_EQ(dutModel_amplitude(0), 0.0);
}

// A lock is decided at an event, not continuously: when the loop closes, or when the acquisition
// path is switched on while it is closed. At that moment the required tune voltage must lie within
// the supply.
TEST_F(DutModel, TheLoopLocksOnlyWithinTheSupplyAndARetuneOrOpeningUnlocks)
{
    // V_req = 7.2 + offset / 2500: 5 kHz gives 9.2 V, 22.1 kHz 16.04 V.
    reference(0, 5e3, 40.0);
    loop(0, true);
    EXPECT_TRUE(dutModel_locked(0));
    EXPECT_NEAR(dutModel_requiredTuneVoltage(0), 9.2, 1e-9);
    // With the lock there is no beat, so what remains is noise around mid-scale, made large enough
    // to measure by the 40 dB of gain.
    const std::vector<uint16_t> a = samples(0, 20000, 1);
    EXPECT_NEAR(mean(a), 32768, 60);
    EXPECT_NEAR(stddev(a), 3000, 300);
    EXPECT_EQ(dutModel_counterInputHz(0, kBase / 2), 0.0);  // no beat left

    // A retune unlocks; the loop stays closed, and closing again locks.
    dutModel_setChannelFrequency(0, dutModel_channelFrequency(0) + 1e3);
    EXPECT_FALSE(dutModel_locked(0));
    // The loop has to be opened first, since only a change from open to closed tries to lock.
    loop(0, false);
    loop(0, true);
    EXPECT_TRUE(dutModel_locked(0));
    // The same LOs written again are no retune.
    dutModel_editChannel(0, [](DutChannelState& c) { c.lo1Hz = c.lo1Hz; });
    EXPECT_TRUE(dutModel_locked(0));
    loop(0, false);
    EXPECT_FALSE(dutModel_locked(0));

    // After a retune of the closed loop, switching the acquisition path on
    // pulls it in again; only the switch does, and not beyond the supply.
    auto acquisition = [](bool on) { dutModel_editChannel(0, [on](DutChannelState& c) { c.acquisitionOn = on; }); };
    // The loop closes with acquisition off and locks; the retune then breaks the lock while the
    // loop stays closed, the state in which the switch matters.
    loop(0, true);
    dutModel_setChannelFrequency(0, dutModel_channelFrequency(0) + 1e3);
    ASSERT_FALSE(dutModel_locked(0));
    acquisition(true);
    EXPECT_TRUE(dutModel_locked(0));
    dutModel_setChannelFrequency(0, dutModel_channelFrequency(0) + 1e3);
    acquisition(true);  // on already: no switch
    EXPECT_FALSE(dutModel_locked(0));
    acquisition(false);
    dutModel_setChannelFrequency(0, dutModel_channelFrequency(0) + 30e3);  // V_req -3.6 V
    acquisition(true);
    EXPECT_FALSE(dutModel_locked(0));
    acquisition(false);
    loop(0, false);

    // The limits themselves lock: 7.2 - 18,000 / 2,500 = 0 V and 7.2 + 19,500 / 2,500 = 15 V. At
    // -18.1 kHz the voltage is -0.04 V and there is no lock. The last two rows need only 9.2 V and
    // fail for other reasons.
    const struct {
        double offHz;
        bool noLock, on;
        bool locks;
    } cases[] = {
        {-18e3, false, true, true},   // V_req 0
        {19.5e3, false, true, true},  // V_req 15
        {-18.1e3, false, true, false},
        {22.1e3, false, true, false},  // 16 V
        {5e3, true, true, false},
        {5e3, false, false, false},
    };
    for (const auto& c : cases) {
        DutSettings s = dutModel_defaultSettings();
        s.noLock = c.noLock;
        s.on = c.on;
        dutModel_setSettings(s);
        // The order matters: open the loop left from the previous case, place the reference for
        // the new settings, then close, so that each case makes its own attempt.
        loop(0, false);
        reference(0, c.offHz);
        loop(0, true);
        EXPECT_EQ(dutModel_locked(0), c.locks) << c.offHz;
    }
}

TEST_F(DutModel, TheTuneReadingIsVreqWhileLockedAndRawZeroWhenStuck)
{
    reference(1, 5e3);
    // Moved off the centre so the two readings can be told apart: unlocked, the reading is the
    // programmed 3.0 V; locked, it is the 9.2 V the loop needs.
    dutModel_editChannel(1, [](DutChannelState& c) { c.tuneVoltage = 3.0; });
    DutTuneReading r = dutModel_tuneReading(1);
    EXPECT_FALSE(r.locked);
    EXPECT_EQ(r.volts, 3.0);
    EXPECT_EQ(r.noiseCounts, 0);

    loop(1, true);
    // The noise is drawn for each reading and may be 0, so a single reading proves nothing. Out of
    // 50 at least one has to differ from 0.
    bool varied = false;
    for (int i = 0; i < 50; i++) {
        r = dutModel_tuneReading(1);
        ASSERT_TRUE(r.locked);
        EXPECT_NEAR(r.volts, 9.2, 1e-9);
        EXPECT_GE(r.noiseCounts, -2);
        EXPECT_LE(r.noiseCounts, 2);
        varied |= r.noiseCounts != 0;
    }
    EXPECT_TRUE(varied);

    DutSettings s = dutModel_defaultSettings();
    s.tuneAdcStuck = true;
    dutModel_setSettings(s);
    EXPECT_TRUE(dutModel_tuneReading(1).stuck);
}

TEST_F(DutModel, CountsAndTheCounterInput)
{
    EXPECT_EQ(dutModel_count(1e9), 1'000'002'000.0);
    // 3.000002 GHz lies exactly 2 GHz from the DUT, and the edge of the window still counts.
    EXPECT_EQ(dutModel_count(3.000002e9), 1'000'002'000.0);  // |f_d - f| = W
    // Beyond the window there is no count, and -200 is returned in place of a frequency.
    EXPECT_EQ(dutModel_count(3.1e9), -200.0);
    EXPECT_EQ(dutModel_powerDbm(), 0.0);

    DutSettings s = dutModel_defaultSettings();
    s.frequencyHz = 5.013e9;
    dutModel_setSettings(s);
    for (int x = 0; x < 2; x++)
        dutModel_editChannel(x, [x](DutChannelState& c) {
            // The LOs put the beats at 13 MHz for A and 3 MHz for B. The divider of 32 lowers both
            // at the counter, so the checks multiply by it.
            c.mixerHarmonic = 1;
            c.lo1Hz = x == 0 ? 5e9 : 5.01e9;
            c.tuneVoltage = DUT_TUNE_CENTRE_V;
            c.counterDivider = 32;
        });
    EXPECT_DOUBLE_EQ(dutModel_counterInputHz(0, kBase / 2) * 32, 13e6);
    EXPECT_DOUBLE_EQ(dutModel_counterInputHz(1, kBase / 2) * 32, 3e6);

    // Without an LO: f_d / p / d, and 0 above the limit.
    dutModel_editChannel(0, [](DutChannelState& c) {
        c.lo1Hz = 0;
        c.prescaler = 4;
        c.counterDivider = 1;
    });
    // 5.013 GHz / 4 is about 1.253 GHz: below the 2 GHz limit here, above the 125 MHz limit of the
    // next call, which therefore gives 0.
    EXPECT_DOUBLE_EQ(dutModel_counterInputHz(0, 2e9), 5.013e9 / 4);
    EXPECT_EQ(dutModel_counterInputHz(0, kBase / 2), 0.0);
    s.on = false;
    dutModel_setSettings(s);
    EXPECT_EQ(dutModel_counterInputHz(1, kBase / 2), 0.0);
    EXPECT_EQ(dutModel_count(5.013e9), -200.0);
}

// The carrier is f0 + vco x V_tune + pushing x V_supply, worked out at each reading, so changes at
// the outputs show without any channel being edited.
TEST_F(DutModel, TheTunableCarrierFollowsTheTuneInputAndTheSupply)
{
    std::string why;
    ASSERT_EQ(dutModel_readText("frequency 1e9\nvco 1e7\npushing -2e5\n", &why), 0) << why;
    EXPECT_EQ(dutModel_settings().vcoHzPerV, 1e7);
    EXPECT_EQ(dutModel_settings().pushingHzPerV, -2e5);
    EXPECT_EQ(dutModel_carrierHz(), 1e9);

    // V_tune: board A's output while it is on, else B's, else 0 V.
    dutModel_setTuneOutput(1, true, 3.0);
    EXPECT_EQ(dutModel_tuneInputVoltage(), 3.0);
    dutModel_setTuneOutput(0, true, 2.0);
    EXPECT_EQ(dutModel_tuneInputVoltage(), 2.0);
    // B's output goes off while A drives, which must not disturb the 2.0 V.
    dutModel_setTuneOutput(1, false, 3.0);
    dutModel_setSupplyVoltage(1, 5.0);
    dutModel_setSupplyVoltage(2, 9.0);  // output 2 does not push
    // 1 GHz + 20 MHz - 1 MHz = 1.019 GHz. Output 2's 9 V would take off another 1.8 MHz if it
    // counted.
    const double fd = 1e9 + 2.0 * 1e7 - 5.0 * 2e5;
    EXPECT_EQ(dutModel_carrierHz(), fd);

    // The counts and the beat read f_d at the moment.
    EXPECT_EQ(dutModel_count(1e9), fd);
    reference(0, 0.0);  // the reference where f0 would be
    dutModel_editChannel(0, [](DutChannelState& c) { c.lo1Hz = 1e9; });
    EXPECT_DOUBLE_EQ(dutModel_beatHz(0), fd - 1e9);
    dutModel_setTuneOutput(0, false, 2.0);
    // With both boards' outputs off the tune input is 0 V and only the supply's -1 MHz remains.
    EXPECT_EQ(dutModel_count(1e9), 1e9 - 5.0 * 2e5);

    // Without the lines the carrier stays fixed, whatever the outputs do.
    dutModel_reset();
    dutModel_setTuneOutput(0, true, 10.0);
    dutModel_setSupplyVoltage(1, 12.0);
    EXPECT_EQ(dutModel_carrierHz(), 1'000'002'000.0);

    for (const char* bad : {"vco\n", "vco fast\n", "pushing 1 2\n", "vco inf\n"})
        EXPECT_EQ(dutModel_readText(bad, &why), 1) << bad;
}

// ---- spectra

TEST_F(DutModel, TheProfileIsLinearInDecibelsOverLogFrequencyAndHeldBeyondItsEnds)
{
    // Between 10 Hz and 1 kHz the profile falls 60 dB over two decades, so half a decade above 10
    // Hz it is 15 dB lower, at -75. The entry at 0 Hz has no logarithm and must give the first
    // point.
    const struct {
        double f, dbc;
    } cases[] = {{0, -60}, {1, -60}, {10, -60}, {std::sqrt(10.0) * 10, -75},
                 {1e3, -120}, {std::sqrt(10.0) * 1e3, -125}, {1e7, -150}, {1e9, -150}};
    for (const auto& c : cases)
        EXPECT_NEAR(dutModel_profileDbc(c.f), c.dbc, 1e-9) << c.f;
}

TEST_F(DutModel, LoopSuppressionFollowsTheLoopSet)
{
    // R1 as programmed, R2 1,400.4 ohm, capacitor 4 (9.4 uF), A 12,000 and
    // S 2,500 Hz/V: wn 70.01 rad/s, zeta 0.461.
    DutSettings s = dutModel_defaultSettings();
    s.loopSuppression = true;
    dutModel_setSettings(s);
    reference(0, 0.0);
    dutModel_editChannel(0, [](DutChannelState& c) {
        c.r1Ohm = 99880;
        c.r2Ohm = 1400.4;
        c.capacitor = 4;
    });
    // The setting alone does nothing: a factor of 1 means no suppression until the loop has
    // locked.
    EXPECT_EQ(dutModel_suppression(0, 1.0), 1.0);  // not locked yet
    loop(0, true);
    ASSERT_TRUE(dutModel_locked(0));
    const DutLoop l = dutModel_loop(0);
    EXPECT_NEAR(l.wn, 70.01, 0.01);
    EXPECT_NEAR(l.zeta, 0.461, 0.001);
    // 1 Hz is 6.28 rad/s. Far below wn the power falls about with the fourth power of the ratio:
    // 40 log(6.28 / 70.01) is close to -41.9 dB. At 10 kHz, far above wn, the loop has no effect.
    EXPECT_NEAR(10 * std::log10(dutModel_suppression(0, 1.0)), -41.8, 0.1);
    EXPECT_NEAR(10 * std::log10(dutModel_suppression(0, 1e4)), 0.0, 0.01);

    s.loopSuppression = false;
    dutModel_setSettings(s);
    EXPECT_EQ(dutModel_suppression(0, 1.0), 1.0);
}

// Means over many draws of one stage, drawn by draw(out) (by default the
// phase-noise path's).
template <typename Draw>
std::vector<double> meanBinsOf(Draw draw, int bins, int draws, bool imag = false)
{
    // Each bin takes two floats in the drawn buffer, real then imaginary, so bin j lies at 2j and
    // 2j + 1. The sums are kept in double and only the part asked for is added.
    std::vector<double> sum(size_t(bins), 0.0);
    std::vector<float> out(2 * size_t(bins));
    for (int d = 0; d < draws; d++) {
        draw(out.data());
        for (int j = 0; j < bins; j++)
            sum[size_t(j)] += out[2 * size_t(j) + (imag ? 1 : 0)];
    }
    for (double& v : sum)
        v /= draws;
    return sum;
}

// The number of correlations k lowers the scatter inside one draw, while draws is how many results
// are averaged here.
std::vector<double> meanBins(DutSpectrumMode mode, int bins, uint32_t k, double fs, int draws, bool imag = false)
{
    return meanBinsOf([&](float* out) { dutModel_stageSpectrum(mode, bins, k, fs, out); }, bins, draws, imag);
}

TEST_F(DutModel, StageBinsAverageToTheCovarianceOfTheContract)
{
    // Both channels are needed: with one of them unlocked the correlated term is 0 and the cross
    // spectrum has nothing to compare with.
    lockBoth();
    const int bins = 256;
    // The bins run from 0 to half the rate, with both ends included, so there are 255 steps of
    // about 49 Hz.
    const double fs = 25e3, width = fs / (2 * (bins - 1));
    const std::vector<double> cross = meanBins(DutSpectrumMode::Cross, bins, 10, fs, 200);
    std::vector<double> errors;
    for (int j = 1; j < bins; j++) {
        // The common part is the squared scale factor, the gain of 1e4 and the profile as a power
        // ratio. The magnitude is taken because a noisy cross bin may come out negative, which has
        // no logarithm.
        const double expected = std::pow(0.29296875, 2) * 1e4 * std::pow(10.0, dutModel_profileDbc(j * width) / 10);
        errors.push_back(10 * std::log10(std::fabs(cross[size_t(j)]) / expected));
    }
    // The median keeps single bins with large scatter from deciding the result.
    EXPECT_NEAR(median(errors), 0.0, 0.2);
    // The imaginary part has no mean.
    const std::vector<double> im = meanBins(DutSpectrumMode::Cross, bins, 10, fs, 200, true);
    // Bin 0 is left out here as in the loops, so both sides use the same bins.
    EXPECT_LT(std::fabs(median(std::vector<double>(im.begin() + 1, im.end()))), 0.1 * cross[100]);

    // Channel A alone: alpha_A^2 (L + F_A).
    const std::vector<double> auto_ = meanBins(DutSpectrumMode::ChannelA, bins, 10, fs, 200);
    errors.clear();
    for (int j = 1; j < bins; j++) {
        const DutCovariance c = dutModel_covariance(j * width);
        errors.push_back(10 * std::log10(auto_[size_t(j)] / c.aa));
        // Channel A exceeds the common part by just its own floor, -180 dB or 1e-18, scaled in the
        // same way.
        EXPECT_NEAR(c.aa, c.ab + std::pow(0.29296875, 2) * 1e4 * 1e-18, c.ab * 1e-9);
    }
    EXPECT_NEAR(median(errors), 0.0, 0.2);

    // Bin 0 takes the first profile point.
    EXPECT_EQ(dutModel_covariance(0.0).ab, dutModel_covariance(10.0).ab);
}

TEST_F(DutModel, ALineStandsAboveItsNeighboursAndAnUnlockedChannelGivesOnlyItsFloor)
{
    DutSettings s = dutModel_defaultSettings();
    s.lines = {{1e3, -70}};
    dutModel_setSettings(s);
    lockBoth();
    const int bins = 512;
    const double fs = 10e3, width = fs / (2 * (bins - 1));
    const std::vector<double> cross = meanBins(DutSpectrumMode::Cross, bins, 100, fs, 20);
    // The bins are 10,000 / 1,022 = 9.78 Hz wide, so the 1 kHz line falls nearest bin 102.
    const int j = int(std::lround(1e3 / width));
    // Compared with the bins two places away on either side, which leaves the direct neighbours
    // free to hold part of the line.
    EXPECT_GT(10 * std::log10(cross[size_t(j)] / cross[size_t(j - 2)]), 20.0);
    EXPECT_GT(10 * std::log10(cross[size_t(j)] / cross[size_t(j + 2)]), 20.0);

    // Channel B unlocked: no correlated term, A's own spectrum is unchanged.
    loop(1, false);
    const DutCovariance c = dutModel_covariance(100.0);
    EXPECT_EQ(c.ab, 0.0);
    EXPECT_NEAR(c.bb, std::pow(0.29296875, 2) * 1e4 * 1e-18, 1e-30);
    EXPECT_GT(c.aa, 1e3 * c.bb);
}

TEST_F(DutModel, TheCrossOfIndependentFloorsFallsWithTheSquareRootOfCorrelations)
{
    DutSettings s = dutModel_defaultSettings();
    s.profile = {{1, -220}};  // 40 dB below both floors
    dutModel_setSettings(s);
    lockBoth();
    // Median magnitude over 8 draws of 255 bins. Real and imaginary parts are combined, since with
    // no common signal worth noting both are only leftover noise.
    auto medianMagnitude = [](uint32_t k) {
        std::vector<float> out(2 * 256);
        std::vector<double> m;
        for (int d = 0; d < 8; d++) {
            dutModel_stageSpectrum(DutSpectrumMode::Cross, 256, k, 1e3, out.data());
            for (int j = 1; j < 256; j++)
                m.push_back(std::hypot(out[2 * j], out[2 * j + 1]));
        }
        return median(m);
    };
    // 100 times the correlations lower the magnitude by 10, which is 10 dB on this scale.
    EXPECT_NEAR(10 * std::log10(medianMagnitude(10) / medianMagnitude(1000)), 10.0, 1.0);
}

TEST_F(DutModel, DrawsRepeatFromTheSeed)
{
    // The reset puts the random sequence back to the start of the seed but also clears the
    // channels, so the same preparation is repeated before the second draw. A third draw without a
    // reset continues the sequence and has to differ.
    reference(0, 0.0);
    loop(0, true);
    std::vector<float> first(64), again(64), other(64);
    dutModel_stageSpectrum(DutSpectrumMode::Cross, 32, 5, 1e3, first.data());
    dutModel_reset();
    reference(0, 0.0);
    loop(0, true);
    dutModel_stageSpectrum(DutSpectrumMode::Cross, 32, 5, 1e3, again.data());
    dutModel_stageSpectrum(DutSpectrumMode::Cross, 32, 5, 1e3, other.data());
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

// ---- the AM and FM paths

TEST_F(DutModel, TheAmLevelSaturatesAtTheCompressionBeforeTheIfGain)
{
    // A_X = 12,000 * 10^((P - (a1 + a2) / 2 + 10 stages) / 20) counts.
    const double a0 = 12000 / 32768.0;
    // The knee acts before the IF gain and full scale after it. 10 dBm would give 1.158 and is
    // held at 0.5; another 10 dB of gain makes 1.58, which is cut to 1.0. Steps are half decibels,
    // so 20 + 20 are 20 dB, a factor of 0.1. The knob 3,276.8 is 0.1 of full scale, and 20 dB of
    // gain lift it to 1.0.
    const struct {
        double powerDbm;
        int a1, a2, preamps;
        double gainDb, compression, knob;
        bool on, locked;
        double level;
    } cases[] = {
        {0, 0, 0, 0, 0, 0.5, -1, true, false, a0},
        {0, 20, 20, 0, 10, 0.5, -1, true, false, a0 * 0.1 * std::sqrt(10.0)},
        {0, 20, 20, 0, 10, 0.5, -1, true, true, a0 * 0.1 * std::sqrt(10.0)},  // the lock plays no part
        {10, 0, 0, 0, 0, 0.5, -1, true, false, 0.5},                         // the knee
        {10, 0, 0, 0, 10, 0.5, -1, true, false, 1.0},                        // clipped at full scale
        {0, 0, 0, 0, 0, 0.25, -1, true, false, 0.25},
        {-80, 2, 2, 1, 30, 0.5, -1, true, false, 12000 * std::pow(10.0, -72 / 20.0) / 32768 * std::pow(10.0, 1.5)},
        {0, 0, 0, 0, 20, 0.5, 3276.8, true, false, 1.0},
        {0, 0, 0, 0, 0, 0.5, 3276.8, true, false, 0.1},  // the amplitude knob
        {0, 0, 0, 0, 10, 0.5, -1, false, false, 0.0},     // the DUT off
    };
    for (const auto& c : cases) {
        DutSettings s = dutModel_defaultSettings();
        s.powerDbm = c.powerDbm;
        s.compression = c.compression;
        // A negative knob keeps the formula. It is set for B only, which is the channel checked
        // below.
        s.amplitudeCounts[1] = c.knob;
        s.on = c.on;
        s.noLock = false;
        dutModel_setSettings(s);
        for (int x = 0; x < 2; x++) {
            reference(x, 0.0, c.gainDb);
            dutModel_editChannel(x, [&](DutChannelState& d) {
                d.attenuator1Steps = c.a1;
                d.attenuator2Steps = c.a2;
                d.preampStages = c.preamps;
            });
            loop(x, c.locked);
        }
        // Confirms that the case really has the lock state it asks for, so equal levels with and
        // without a lock mean something; with the DUT off no lock is possible.
        EXPECT_EQ(dutModel_locked(1), c.locked && c.on) << c.powerDbm << " " << c.gainDb;
        EXPECT_NEAR(dutModel_amLevel(1), c.level, 1e-9) << c.powerDbm << " " << c.gainDb << " " << c.knob;
        // Both loops are opened so that the next case starts unlocked and makes its own attempt.
        loop(0, false);
        loop(1, false);
    }
}

TEST_F(DutModel, AmBinsAverageToTheAmProfileOverTheLevels)
{
    DutSettings s = dutModel_defaultSettings();
    s.amplitudeCounts[1] = 6000;  // B at half A's level
    // A gets a floor 20 dB above B's. The 1e-16 and 1e-18 in the expected values are these two
    // floors, so mixing up the channels would show.
    s.floorDbcHz[0] = -160;
    dutModel_setSettings(s);
    reference(0, 30e6);
    reference(1, 30e6);
    const double a = dutModel_amLevel(0), b = dutModel_amLevel(1);
    ASSERT_NEAR(b / a, 0.5, 1e-9);
    const int bins = 256;
    const double fs = 25e3, width = fs / (2 * (bins - 1));
    auto draw = [&](DutSpectrumMode mode) {
        return meanBinsOf([&](float* out) { dutModel_amStageSpectrum(mode, bins, 10, fs, out); }, bins, 200);
    };
    const std::vector<double> cross = draw(DutSpectrumMode::Cross), autoA = draw(DutSpectrumMode::ChannelA);
    std::vector<double> crossErrors, autoErrors;
    for (int j = 1; j < bins; j++) {
        // The expected power is the AM profile raised by 3 dB. The cross term carries both levels,
        // a x b; each channel alone carries its own level squared plus its floor.
        const double l = std::pow(10.0, (dutModel_amProfileDbc(j * width) + 3) / 10);
        crossErrors.push_back(10 * std::log10(std::fabs(cross[size_t(j)]) / (a * b * l)));
        autoErrors.push_back(10 * std::log10(autoA[size_t(j)] / (a * a * (l + 1e-16))));
        const DutCovariance c = dutModel_amCovariance(j * width);
        EXPECT_NEAR(c.bb, b * b * (l + 1e-18), c.bb * 1e-9);
    }
    EXPECT_NEAR(median(crossErrors), 0.0, 0.2);
    EXPECT_NEAR(median(autoErrors), 0.0, 0.2);
    // The AM profile, not the phase-noise one; the lock changes nothing.
    EXPECT_NEAR(dutModel_amProfileDbc(1e4), -145.0, 1e-9);
    // Taken with A unlocked and 30 MHz off, then compared with the locked state. The gain is 0 dB
    // both times, so the level is the same and an exact match is expected.
    const DutCovariance open = dutModel_amCovariance(100.0);
    reference(0, 0.0);
    loop(0, true);
    ASSERT_TRUE(dutModel_locked(0));
    EXPECT_EQ(dutModel_amCovariance(100.0).ab, open.ab);
}

TEST_F(DutModel, TheFmMeanFollowsTheIfAndItsSpectraOnlyTheProfileAndPrescaler)
{
    // The mean is the IF over half the base rate: 50 / 125 = 0.4 and 32.25 / 125 = 0.258. The
    // second offset is negative and its sign is lost.
    const struct {
        double offHz;  // f_d - f_X
        double mean;
    } means[] = {{50e6, 0.4}, {-32.25e6, 0.258}, {0.0, 0.0}};
    for (const auto& m : means) {
        reference(0, m.offHz);
        EXPECT_DOUBLE_EQ(dutModel_ifHz(0), std::fabs(m.offHz));
        EXPECT_NEAR(dutModel_fmMean(0), m.mean, 1e-12) << m.offHz;
    }

    // E[bin] = 10^((L + 9.03) / 10) (f / fs0)^2 / p^2, whatever the level,
    // the gain or the lock.
    const double fs0 = 250e6;
    const struct {
        double powerDbm, gainDb;
        int prescaler;
        bool locked;
    } cases[] = {{0, 0, 1, false}, {-40, 30, 1, false}, {0, 10, 4, false}, {0, 10, 1, true}};
    for (const auto& c : cases) {
        DutSettings s = dutModel_defaultSettings();
        s.powerDbm = c.powerDbm;
        dutModel_setSettings(s);
        for (int x = 0; x < 2; x++) {
            reference(x, 0.0, c.gainDb);
            dutModel_editChannel(x, [&](DutChannelState& d) { d.prescaler = c.prescaler; });
            loop(x, c.locked);
        }
        for (double f : {10.0, 1e3, 1e6}) {
            // Frequency noise grows with the square of the offset relative to the base rate and
            // falls with the square of the prescaler, so a prescaler of 4 divides it by 16.
            const double common =
                std::pow(10.0, (dutModel_profileDbc(f) + 9.03) / 10) * (f / fs0) * (f / fs0) / (c.prescaler * c.prescaler);
            const DutCovariance v = dutModel_fmCovariance(f, fs0);
            EXPECT_NEAR(v.ab / common, 1.0, 1e-9) << c.powerDbm << " " << f;
            // Relative to the common part, A adds the ratio of its -180 dB floor to the profile at
            // that offset.
            EXPECT_NEAR(v.aa / common, 1.0 + std::pow(10.0, (-180 - dutModel_profileDbc(f)) / 10), 1e-9) << f;
        }
        loop(0, false);
        loop(1, false);
    }
    const int bins = 256;
    const double fs = 1.25e6, width = fs / (2 * (bins - 1));
    // Compared with the covariance under the same channel state, so what the last case left behind
    // affects both sides alike.
    const std::vector<double> cross = meanBinsOf(
        [&](float* out) { dutModel_fmStageSpectrum(DutSpectrumMode::Cross, bins, 10, fs, fs0, out); }, bins, 200);
    std::vector<double> errors;
    for (int j = 1; j < bins; j++)
        errors.push_back(10 * std::log10(std::fabs(cross[size_t(j)]) / dutModel_fmCovariance(j * width, fs0).ab));
    EXPECT_NEAR(median(errors), 0.0, 0.2);
    EXPECT_EQ(cross[0], 0.0);  // no offset, no frequency noise
}

}  // namespace

// The offset is added unless LO1 lies above the programmed frequency. Equality at 1 GHz and an LO1
// of 0 both still add, giving 1.03 GHz; 4 GHz subtracts and gives 0.97 GHz.
TEST_F(DutModel, TheConversionFrequencyTakesTheOffsetsSignFromTheFirstLO)
{
    struct Case {
        double lo1;
        double expected;
    };
    // 1 GHz programmed, an IS offset of +30 MHz.
    const Case cases[] = {{0.0, 1.03e9}, {0.5e9, 1.03e9}, {1e9, 1.03e9}, {4e9, 0.97e9}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(dutModel_conversionHz(1e9, 30e6, c.lo1), c.expected) << c.lo1;
}

TEST_F(DutModel, SpectrumPathBinsHoldWhiteNoiseAndTheTone)
{
    // 4,096 bins at 250 MHz, channel B at 10 dB IF gain behind 20 dB: the
    // DUT 30 MHz below f_B, at bin position 30e6 x 8190 / 250e6 = 982.8.
    const int H = 4096;
    // 10 dB of gain behind 40 half-decibel steps is a net -10 dB, which keeps the tone far from
    // clipping, at about 3,800 counts.
    dutModel_editChannel(1, [](DutChannelState& c) {
        c.ifGainDb = 10.0;
        c.attenuator2Steps = 40;
    });
    const double fd = dutModel_settings().frequencyHz;
    std::vector<float> bins(2 * H);
    dutModel_spectrumPathBins(H, kBase, fd + 30e6, bins.data());
    // Both values are brought to full scale. The tone's power is half its squared amplitude, and
    // the noise power per bin is sigma squared.
    const double sigma = dutModel_noiseSigma(1) / 32768.0;
    const double tone = std::pow(dutModel_amplitude(1) / 32768.0, 2) / 2;
    double noise = 0.0;
    for (int j = 0; j < H; j++) {
        EXPECT_EQ(bins[2 * j + 1], 0.0f);
        // The six bins 980 to 985 around the tone are left out of the noise mean, hence the
        // division by H - 6.
        if (j < 980 || j > 985)
            noise += bins[2 * j];
    }
    EXPECT_NEAR(noise / (H - 6), sigma * sigma, 0.05 * sigma * sigma);
    // 0.2 of the tone left to bin 982, 0.8 in bin 983, the nearest.
    const double position = 30e6 * 2 * (H - 1) / kBase;
    // The tone's power is shared between the two bins around its position by distance: at 982.8,
    // bin 983 gets 0.8 of it and bin 982 gets 0.2. The tolerance allows for the noise that lies in
    // the same bins.
    EXPECT_NEAR(bins[2 * 983], tone * (1 - (983 - position)), 20 * sigma * sigma);
    EXPECT_NEAR(bins[2 * 982], tone * (983 - position), 20 * sigma * sigma);
    EXPECT_LT(bins[2 * 984], 20 * sigma * sigma);

    // Nothing at or beyond half the rate, nor while the DUT is off.
    for (double fB : {fd + 125e6, fd - 200e6}) {
        dutModel_spectrumPathBins(H, kBase, fB, bins.data());
        EXPECT_LT(*std::max_element(bins.begin(), bins.end()), 30 * sigma * sigma) << fB;
    }
    DutSettings s = dutModel_settings();
    s.on = false;
    dutModel_setSettings(s);
    dutModel_spectrumPathBins(H, kBase, fd + 30e6, bins.data());
    // The bin that held most of the tone is back at the noise level.
    EXPECT_LT(bins[2 * 983], 30 * sigma * sigma);
}

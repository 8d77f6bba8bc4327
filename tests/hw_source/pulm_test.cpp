// Pulse modulation without the FS option: the modulator's driver stand-in
// records every request, the simulated board the polarity and source bits.
// Loading and binding, the internal pattern and its divider search, the
// period/width invariant, the bitstream text, window and bit clock, pause
// and resume, the jumps, the limits, the device layer's families and the
// output-protection loop; what the analyser's own start-up leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device/device_config.h"
#include "device/device_table.h"
#include "hw/source/multi_pulse.h"
#include "hw/source/zrcont_pulsemod.h"
#include "platform/zrtpt.h"
#include "sim/tpt_device.h"
#include "tests/hw_source/zrcont_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// One time base in seconds, about 15.14 ns. At the smallest divider seen here, 2, a period or
// width moves in steps of two of them, about 30.28 ns.
constexpr double kTb = 1.0 / 66'048'000;

// The list has 62 names and the tests compare the count of bound ones with 62 or 0, so a new pulse
// modulation slot belongs here and in that number.
const char* const kPulmSlots[] = {
    "Device_disableOutputProtection", "Device_enableOutputProtection", "Device_isOutputProtectionEnabled",
    "Device_setPulmPolarityNormal", "Device_setPulmPolarityInverted", "Device_isPulmPolarityNormal",
    "Device_isPulmPolarityInverted", "Device_enablePulm", "Device_disablePulm", "Device_isPulmEnabled",
    "Device_setPulmSourceInternal", "Device_setPulmSourceExternal", "Device_setPulmSourceBitstream",
    "Device_isPulmSourceInternal", "Device_isPulmSourceExternal", "Device_isPulmSourceBitstream",
    "Device_setPulmInternalFrequency", "Device_getPulmInternalFrequencyMin", "Device_getPulmInternalFrequencyMax",
    "Device_getPulmInternalFrequency", "Device_setPulmInternalFrequencyJump", "Device_setPulmInternalPeriod",
    "Device_getPulmInternalPeriodMin", "Device_getPulmInternalPeriodMax", "Device_getPulmInternalPeriod",
    "Device_setPulmInternalPeriodJump", "Device_setPulmInternalPulseWidth", "Device_setPulmInternalPulseWidthJump",
    "Device_getPulmInternalPulseWidthMin", "Device_getPulmInternalPulseWidthMax", "Device_getPulmInternalPulseWidth",
    "Device_getPulmInternalResolution", "Device_pausePulm", "Device_resumePulm", "Device_getPulmBitstream",
    "Device_setPulmBitstream", "Device_setPulmBitstreamBits", "Device_getPulmBitstreamBits",
    "Device_setPulmBitstreamStartbit", "Device_getPulmBitstreamStartbit", "Device_setPulmBitstreamRate",
    "Device_getPulmBitstreamRate", "Device_setPulmBitstreamTime", "Device_setPulmBitstreamTimeJump",
    "Device_getPulmBitstreamTime", "Device_setPulmBitstreamDirectionMsbfirst",
    "Device_setPulmBitstreamDirectionLsbfirst", "Device_isPulmBitstreamDirectionMsbfirst",
    "Device_isPulmBitstreamDirectionLsbfirst", "Device_setPulmIntline", "Device_setPulmVideoOutputSource",
    "Device_getPulmVideoOutputSource", "Device_getPulmVideoOutputSourceMin", "Device_getPulmVideoOutputSourceMax",
    "Device_isPulmOutputVideoPolarityNormal", "Device_isPulmOutputVideoPolarityInverted",
    "Device_setPulmOutputVideoPolarityNormal", "Device_setPulmOutputVideoPolarityInverted", "Device_getPulmCount",
    "Device_getPulmCountMin", "Device_getPulmCountMax", "Device_setPulmCount",
};


class PulmTest : public ZrcontTest {
protected:
    // Null until load() runs; a test that calls start() itself has to go through board->pulsemod.
    PulsemodState* s = nullptr;

    void SetUp() override
    {
        ZrcontTest::SetUp();
        ASSERT_EQ(sim_tpt_install(), 0);
        sim_pulm_install();
    }
    void TearDown() override
    {
        Zrtpt_release();
        sim_tpt_uninstall();
        ZrcontTest::TearDown();
    }
    // The device's start-up, the driver opened, the modulator loaded and the
    // operations bound; both logs emptied.
    void load(const std::string& code = kPlainCode)
    {
        // The order is fixed: the board must exist before its modulator is loaded, and the load
        // request needs the open driver. With the driver closed, ZrcontPulsemod_init() still
        // returns 0 but leaves modulatorLoaded at 0.
        start(code);
        ASSERT_EQ(Zrtpt_init(), 0);
        ASSERT_EQ(ZrcontPulsemod_init(dev, 1), 0);
        s = board->pulsemod;
        // Drops the requests and frames of loading, so a test's expected lists begin with its own
        // first call.
        sim_tpt_takeLog();
        zrcont_takeFrames();
    }
};

TEST_F(PulmTest, LoadingBindsTheOperationsAndSetsTheDefaults)
{
    start();
    // The device's start-up binds none of these; they appear with ZrcontPulsemod_init() below.
    EXPECT_EQ(zrcont_boundOf(kPulmSlots), 0);
    ASSERT_EQ(Zrtpt_init(), 0);
    ASSERT_EQ(ZrcontPulsemod_init(dev, 1), 0);
    EXPECT_EQ(zrcont_boundOf(kPulmSlots), 62);
    EXPECT_EQ(zrcont_boundOf(zrcont_trainSlots), 0);
    Lines log = sim_tpt_takeLog();
    // Asserted rather than expected, because the fixed indexes below would read past the end of a
    // short log.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "open 2");
    EXPECT_EQ(log[1], "0xe022");
    // After open and load the log must consist of whole pairs of 0xe025 and 0xe020, a stop and the
    // internal line off. How many pairs there are is left open, since it depends on how many
    // defaults are applied.
    EXPECT_EQ(log.size() % 2, 0u);
    for (size_t i = 2; i < log.size(); i += 2)
        EXPECT_EQ(Lines(log.begin() + long(i), log.begin() + long(i) + 2), (Lines{"0xe025", "0xe020"})) << i;

    s = board->pulsemod;
    EXPECT_EQ(s->modulatorLoaded, 1);
    EXPECT_EQ(s->device, dev);
    EXPECT_DOUBLE_EQ(*Device_getPulmInternalPeriod(dev), 0.1);
    EXPECT_DOUBLE_EQ(*Device_getPulmInternalPulseWidth(dev), 0.05);
    // The default width of 0.05 s is 3,302,400 time bases, which divider 2 turns into 1,651,200
    // counts. The rest of the 0.1 s period is just as long, so ones and zeroes are equal.
    EXPECT_EQ(s->divider, 2u);
    EXPECT_EQ(s->ones, 1'651'200u);
    EXPECT_EQ(s->zeroes, 1'651'200u);
    EXPECT_EQ(s->videoOutputSource, 1);
    EXPECT_EQ(Device_getPulmCount(dev), 0u);
    EXPECT_EQ(Device_isPulmSourceInternal(dev), 1);
    EXPECT_EQ(Device_isPulmBitstreamDirectionMsbfirst(dev), 1);
    EXPECT_EQ(Device_isPulmEnabled(dev), 0);
    // Off: the external and polarity bits clear.
    EXPECT_EQ(simZrcont_image(reg) & 0xCu, 0u);
}

TEST_F(PulmTest, SwitchedOnTheModulatorPlaysTheInternalPattern)
{
    load();
    EXPECT_EQ(Device_enablePulm(dev), 0);
    // The modulator is stopped (0xe025) before the new pattern is handed over (0xe026) and started
    // (0xe024) after it. The arguments are ones, zeroes and divider.
    EXPECT_EQ(sim_tpt_takeLog(), (Lines{"0xe025", "0xe026 {1651200, 1651200, 2}", "0xe024", "0xe020"}));
    // The source bit is written first, with no visible change as bit 2 is already clear; then
    // normal polarity sets bit 3.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 00 50 90", "F f0 m0 > 00 50 98"}));
    SimPulmPattern p = sim_pulm_pattern();
    EXPECT_TRUE(p.loaded);
    EXPECT_TRUE(p.running);
    EXPECT_TRUE(p.internal);
    EXPECT_DOUBLE_EQ(p.period, 0.1);
    EXPECT_DOUBLE_EQ(p.width, 0.05);

    // Inverted: bit 3 clear; external: bit 2 set, no pattern.
    EXPECT_EQ(Device_setPulmPolarityInverted(dev), 0);
    EXPECT_EQ(Device_isPulmPolarityInverted(dev), 1);
    EXPECT_EQ(Device_setPulmSourceExternal(dev), 0);
    // The first frame is the polarity change, the other two the source change: it sets bit 2 and
    // then writes the polarity once more, which leaves the image at 0x5094.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 00 50 90", "F f0 m0 > 00 50 94", "F f0 m0 > 00 50 94"}));
    // A stop with no start after it: with an external source the modulator has nothing to play.
    EXPECT_EQ(sim_tpt_takeLog(), (Lines{"0xe025", "0xe020"}));
    EXPECT_FALSE(sim_pulm_pattern().running);

    EXPECT_EQ(Device_disablePulm(dev), 0);
    EXPECT_EQ(Device_isPulmEnabled(dev), 0);
    // Switching off clears the external bit and the polarity bit whatever was chosen, which gives
    // the same image as after loading.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 00 50 90", "F f0 m0 > 00 50 90"}));
}

TEST_F(PulmTest, ThePatternFollowsPeriodAndWidth)
{
    load();
    // The total count may reach 0x1FFFC00 = 33,553,408. One second is 66,048,000 time bases,
    // 33,024,000 at divider 2, and fits. 1.1 s would be 36,326,400 at divider 2 and moves on to 4;
    // the expected divider is 4 although 3 would already fit (24,217,600). The longest period, at
    // divider 4095, is about 2080.32 s.
    struct Case {
        const char* name;
        double period;
        uint32_t divider;
        double storedPeriod;
    } cases[] = {
        {"1 s fits divider 2", 1.0, 2, 1.0},
        {"1.1 s needs divider 4", 1.1, 4, 1.1},
        {"10 ns is raised to two time bases", 10e-9, 2, 2 * kTb},
        {"the longest period at divider 4095", 0x1FFFC00 * 4095.0 * kTb, 4095, 0x1FFFC00 * 4095.0 * kTb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZrTime period = c.period;
        EXPECT_EQ(Device_setPulmInternalPeriod(dev, &period), 0);
        EXPECT_EQ(s->divider, c.divider);
        // The tolerance is relative because the periods run from about 30 ns to over 2000 s.
        EXPECT_NEAR(s->internalPeriod, c.storedPeriod, c.storedPeriod * 1e-12);
        EXPECT_NEAR(zrfreq2double(&s->internalFrequency, nullptr), 1 / c.storedPeriod, 1e-6 / c.storedPeriod);
        // The 10 ns row tests this hardest: the default width of 0.05 s has to shrink along with
        // the period.
        EXPECT_LE(s->internalPulseWidth, s->internalPeriod);
    }
    EXPECT_EQ(sim_tpt_takeLog(), Lines{});  // off: nothing sent
}

TEST_F(PulmTest, PeriodAndWidthKeepTheirOrder)
{
    // The value set last wins and the other one gives way, so the width never exceeds the period.
    // Setting one of them can therefore change the other without an error.
    struct Case {
        const char* name;
        bool setPeriod;
        double value;
        double period, width;
    } cases[] = {
        {"a shorter period cuts the width", true, 0.02, 0.02, 0.02},
        {"a longer width raises the period", false, 0.2, 0.2, 0.2},
        {"a width equal to the period is kept", false, 0.1, 0.1, 0.1},
        {"a width of 0", false, 0.0, 0.1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded anew for each row, so each starts from the defaults 0.1 s and 0.05 s and not from
        // the row before.
        load();
        ZrTime v = c.value;
        EXPECT_EQ(c.setPeriod ? Device_setPulmInternalPeriod(dev, &v) : Device_setPulmInternalPulseWidth(dev, &v), 0);
        EXPECT_NEAR(s->internalPeriod, c.period, 1e-12);
        EXPECT_NEAR(s->internalPulseWidth, c.width, 1e-12);
    }
    // Frequency and period are two views of one setting: 5 Hz becomes 0.2 s.
    ZrFrequency five{5, 0};
    EXPECT_EQ(Device_setPulmInternalFrequency(dev, &five), 0);
    EXPECT_NEAR(s->internalPeriod, 0.2, 1e-12);
}

TEST_F(PulmTest, APeriodBeyondTheLongestKeepsThePreviousPattern)
{
    load();
    // 3000 s is a little past the limit of about 2080 s; 1e30 s would give a count far beyond 64
    // bits and tests the conversion as well.
    for (double seconds : {3000.0, 1e30}) {
        ZrTime period = seconds;
        // The call returns 0 although nothing is taken over, so a caller learns of it only by
        // reading the period back.
        EXPECT_EQ(Device_setPulmInternalPeriod(dev, &period), 0);
        EXPECT_EQ(s->divider, 2u);
        EXPECT_DOUBLE_EQ(s->internalPeriod, 0.1);
        EXPECT_DOUBLE_EQ(s->internalPulseWidth, 0.05);
        // The frequency must return to 10 Hz too, or it would no longer match the period that was
        // kept.
        EXPECT_NEAR(zrfreq2double(&s->internalFrequency, nullptr), 10.0, 1e-9);
    }
}

TEST_F(PulmTest, TimesFrequenciesAndRatesThatAreNotPositiveAreRefused)
{
    load();
    // NaN is neither above nor below zero, so a check for "not above zero" catches it where a
    // check for "zero or below" would not. Infinity needs its own refusal, unlike the finite 1e30,
    // which is accepted and leaves the pattern as it was.
    for (double v : {double(NAN), double(INFINITY), -double(INFINITY), 0.0, -1e-3}) {
        SCOPED_TRACE(v);
        ZrTime t = v;
        EXPECT_EQ(Device_setPulmInternalPeriod(dev, &t), -224);
        EXPECT_EQ(Device_setPulmInternalPeriodJump(dev, &t), -224);
        EXPECT_EQ(Device_setPulmBitstreamTime(dev, &t), -224);
        EXPECT_EQ(Device_setPulmBitstreamTimeJump(dev, &t), -224);
        // A width of 0 is a width.
        if (v != 0.0) {
            EXPECT_EQ(Device_setPulmInternalPulseWidth(dev, &t), -224);
            EXPECT_EQ(Device_setPulmInternalPulseWidthJump(dev, &t), -224);
        }
    }
    // The third value pairs a negative integer part with a large fraction, so the fraction must
    // not hide the sign.
    for (ZrFrequency f : {ZrFrequency{0, 0}, ZrFrequency{-1, 0}, ZrFrequency{-1, 1ull << 63}}) {
        EXPECT_EQ(Device_setPulmInternalFrequency(dev, &f), -224);
        EXPECT_EQ(Device_setPulmInternalFrequencyJump(dev, &f), -224);
        EXPECT_EQ(Device_setPulmBitstreamRate(dev, &f), -224);
    }
    EXPECT_DOUBLE_EQ(s->internalPeriod, 0.1);
    EXPECT_DOUBLE_EQ(s->internalPulseWidth, 0.05);
    // The default 0.05 s: prescaler 807, divider 4092.
    EXPECT_EQ(s->bitstreamPrescaler, 807u);
    EXPECT_EQ(s->bitstreamDivider, 4092u);
    EXPECT_EQ(sim_tpt_takeLog(), Lines{});
}

TEST_F(PulmTest, TheBitstreamTextWindowAndClock)
{
    load();
    char text[8];
    // Seven digits and the terminator need exactly 8 bytes. With 7 the text is not cut short: the
    // buffer gets an empty string and the call returns 0. With size 0 the buffer is not touched at
    // all.
    EXPECT_EQ(Device_getPulmBitstream(dev, text, 8), 7);
    EXPECT_STREQ(text, "FCB7780");
    EXPECT_EQ(Device_getPulmBitstream(dev, text, 7), 0);
    EXPECT_STREQ(text, "");
    text[0] = 'x';
    EXPECT_EQ(Device_getPulmBitstream(dev, text, 0), 0);
    EXPECT_EQ(text[0], 'x');

    std::string longText(513, 'A');
    // A text that is too long is refused before anything is stored, so the 28 bits of the 7
    // default digits remain. A bad character is found while storing, so there the old pattern is
    // lost.
    EXPECT_EQ(Device_setPulmBitstream(dev, longText.c_str()), -223);
    EXPECT_EQ(s->bitstreamLength, 28u);
    // The digits before a bad character stay.
    EXPECT_EQ(Device_setPulmBitstream(dev, "a5G1"), -224);
    // Two digits before the 'G' make 8 bits, packed with the first digit in the high half; lower
    // case is accepted.
    EXPECT_EQ(s->bitstreamLength, 8u);
    EXPECT_EQ(s->bitstream[0], 0xA5);
    // Puts the 28-bit pattern back, which the window checks below count on.
    EXPECT_EQ(Device_setPulmBitstream(dev, "FCB7780"), 0);

    // Start bit at most length - 2, the bits cut to what is left.
    EXPECT_EQ(Device_setPulmBitstreamStartbit(dev, 100), 0);
    // 28 - 2 = 26, which leaves 28 - 26 = 2 bits. Neither call reports the cut.
    EXPECT_EQ(Device_getPulmBitstreamStartbit(dev), 26u);
    EXPECT_EQ(Device_getPulmBitstreamBits(dev), 2u);
    EXPECT_EQ(Device_setPulmBitstreamStartbit(dev, 4), 0);
    EXPECT_EQ(Device_setPulmBitstreamBits(dev, 100), 0);
    // From start bit 4 there are 28 - 4 = 24 bits left, so the 100 asked for become 24.
    EXPECT_EQ(Device_getPulmBitstreamBits(dev), 24u);

    // A division of 10,000: prescaler 3, divider 3333.
    EXPECT_EQ(ZRCONT_setPulmBitstreamDivider(board, 10'000), 0);
    // Prescaler 2 would need a divider of 5000, above 4095, so 3 is the first that fits. The
    // fraction is dropped: 3 * 3333 = 9999, not 10,000.
    EXPECT_EQ(s->bitstreamPrescaler, 3u);
    EXPECT_EQ(s->bitstreamDivider, 3333u);
    // Below 1 (a rate above the frequency base, a zero division) the
    // division is 1.
    ZrFrequency fast{100'000'000, 0};
    EXPECT_EQ(Device_setPulmBitstreamRate(dev, &fast), 0);
    EXPECT_EQ(s->bitstreamPrescaler, 1u);
    EXPECT_EQ(s->bitstreamDivider, 1u);
    EXPECT_EQ(ZRCONT_setPulmBitstreamDivider(board, 0.0), 0);
    EXPECT_EQ(s->bitstreamDivider, 1u);
    EXPECT_EQ(ZRCONT_setPulmBitstreamDivider(board, 1e12), 0);
    // Both factors stop at 4095, so the largest division is 16,769,025 and a larger request is cut
    // to it without an error.
    EXPECT_EQ(s->bitstreamPrescaler, 4095u);
    EXPECT_EQ(s->bitstreamDivider, 4095u);

    // On with the bitstream source: the window and the clock.
    ZrTime bitTime = 1e-3;
    EXPECT_EQ(Device_setPulmBitstreamTime(dev, &bitTime), 0);
    EXPECT_EQ(Device_setPulmSourceBitstream(dev), 0);
    sim_tpt_takeLog();
    EXPECT_EQ(Device_enablePulm(dev), 0);
    // The request carries start bit 4, 24 bits, divider 3885 and prescaler 17. One millisecond is
    // 66,048 time bases; prescaler 16 would need 4128, so 17 is taken and gives 66,045.
    EXPECT_EQ(sim_tpt_takeLog(), (Lines{"0xe025", "0xe027 {4, 24, 3885, 17, 1}", "0xe024"}));
    SimPulmPattern p = sim_pulm_pattern();
    EXPECT_TRUE(p.bitstream);
    EXPECT_TRUE(p.running);
    // Start bit 4 skips the leading F, so these are the digits CB7780 with the highest bit first.
    EXPECT_EQ(p.bits, "110010110111011110000000");
    EXPECT_NEAR(p.bitClock, 66'048'000.0 / (3885 * 17), 1e-9);
    // The getter reports the time the two factors really give, 66,045 time bases, and not the 1 ms
    // that was set.
    EXPECT_NEAR(*Device_getPulmBitstreamTime(dev), 66045 * kTb, 1e-15);
    EXPECT_EQ(Device_setPulmBitstreamDirectionLsbfirst(dev), 0);
    // The whole 24-bit window is reversed, not the bits within each digit. The change reaches the
    // running modulator at once, with no second enable.
    EXPECT_EQ(sim_pulm_pattern().bits, "000000011110111011010011");
}

TEST_F(PulmTest, PausesNestAndAnUnmatchedResumeChangesNothing)
{
    load();
    Device_enablePulm(dev);
    // The first pause switches the modulation off and the second only counts, so two resumes are
    // needed to bring it back.
    EXPECT_EQ(Device_pausePulm(dev), 0);
    EXPECT_EQ(Device_pausePulm(dev), 0);
    EXPECT_EQ(Device_resumePulm(dev), 0);
    EXPECT_EQ(Device_isPulmEnabled(dev), 0);
    EXPECT_EQ(Device_resumePulm(dev), 0);
    EXPECT_EQ(Device_isPulmEnabled(dev), 1);
    EXPECT_TRUE(sim_pulm_pattern().running);
    sim_tpt_takeLog();
    zrcont_takeFrames();
    EXPECT_EQ(Device_resumePulm(dev), 0);
    // The count must stop at 0. If it went to -1, the next pause would bring it to 0 rather than 1
    // and its resume would no longer match.
    EXPECT_EQ(s->pauseCount, 0);
    EXPECT_EQ(sim_tpt_takeLog(), Lines{});
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
    // The next pause still switches it off.
    EXPECT_EQ(Device_pausePulm(dev), 0);
    EXPECT_EQ(Device_isPulmEnabled(dev), 0);
    EXPECT_EQ(Device_resumePulm(dev), 0);
    EXPECT_EQ(Device_isPulmEnabled(dev), 1);
    // A pause that found it off brings nothing back.
    Device_disablePulm(dev);
    EXPECT_EQ(Device_pausePulm(dev), 0);
    EXPECT_EQ(Device_resumePulm(dev), 0);
    EXPECT_EQ(Device_isPulmEnabled(dev), 0);
}

TEST_F(PulmTest, JumpsTakeOneStepUnlessTheWantedValueIsBeyondIt)
{
    load();
    // One step is the divider times the time base, here 2 * 15.14 = 30.28 ns. A wish 10 ns away is
    // less than a step and would round back to the old value, so a whole step is taken; a wish
    // farther away is met as it stands. The rows build on each other: 0.1 s, one step up, 0.2 s,
    // one step down.
    struct Case {
        const char* name;
        double wanted;
        double result;
    } cases[] = {
        {"just above: one divider step up", 0.1 + 10e-9, 0.1 + 2 * kTb},
        {"far above: the wanted value", 0.2, 0.2},
        {"just below: one divider step down", 0.2 - 10e-9, 0.2 - 2 * kTb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZrTime wanted = c.wanted;
        EXPECT_EQ(Device_setPulmInternalPeriodJump(dev, &wanted), 0);
        // The tolerance is far below one step, so a missing or doubled step fails.
        EXPECT_NEAR(s->internalPeriod, c.result, 1e-14);
    }
    ZrTime same = s->internalPeriod;
    EXPECT_EQ(Device_setPulmInternalPeriodJump(dev, &same), 0);
    // Compared exactly: a jump to the present value must not move it by even a rounding error.
    EXPECT_EQ(s->internalPeriod, same);
    ZrTime width = 0.05 + 1e-9;
    EXPECT_EQ(Device_setPulmInternalPulseWidthJump(dev, &width), 0);
    EXPECT_NEAR(s->internalPulseWidth, 0.05 + 2 * kTb, 1e-14);
    ZrFrequency above{6, 0};
    EXPECT_EQ(Device_setPulmInternalFrequencyJump(dev, &above), 0);
    // 6 Hz lies many steps away from the present period of about 0.2 s, so it is reached directly.
    EXPECT_NEAR(s->internalPeriod, 1.0 / 6, 1e-9);
    // Bitstream time: one step of the bit clock.
    ZRCONT_setPulmBitstreamDivider(board, 4000);
    // The getter returns a pointer, so the time is copied before the jump changes it. One
    // picosecond more is enough to ask for the next step.
    ZrTime t = *Device_getPulmBitstreamTime(dev) + 1e-12;
    EXPECT_EQ(Device_setPulmBitstreamTimeJump(dev, &t), 0);
    // 4000 goes to 4001. As 4001 is prime, the product also shows that the prescaler is still 1.
    EXPECT_EQ(s->bitstreamPrescaler * s->bitstreamDivider, 4001u);
}

TEST_F(PulmTest, LimitsAndWhatTheBoardLacksWithoutFs)
{
    load();
    // The highest frequency is that of a single time base, while a period is never set below two
    // of them.
    EXPECT_NEAR(zrfreq2double(Device_getPulmInternalFrequencyMax(dev), nullptr), 66'048'000, 1e-6);
    EXPECT_NEAR(*Device_getPulmInternalPeriodMax(dev), 137'401'205'760.0 / 66'048'000, 1e-9);
    EXPECT_NEAR(*Device_getPulmInternalPulseWidthMin(dev), kTb, 1e-20);
    EXPECT_NEAR(*Device_getPulmInternalResolution(dev), 2 * kTb, 1e-20);
    EXPECT_EQ(Device_setPulmCount(dev, 5), -113);
    EXPECT_EQ(Device_setPulmOutputVideoPolarityInverted(dev), -113);
    EXPECT_EQ(Device_isPulmOutputVideoPolarityNormal(dev), 0);
    EXPECT_EQ(Device_setPulmVideoOutputSource(dev, 3), 0);
    // Without FS the value 3 is accepted with 0 and yet not taken over; the source stays 1. Count
    // and video polarity are refused openly instead.
    EXPECT_EQ(Device_getPulmVideoOutputSource(dev), 1u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Device_getPulmVideoOutputSourceMax(dev), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "getPulmVideoOutputSourceMax() error: not supported by standard (non FS) devices\n");
    // The argument is the query slot itself, not its answer. AM's slot yields -221, pulse
    // modulation's own slot is no conflict with itself.
    EXPECT_EQ(zrcont_pulsemod_checkConflict(dev, Device_isAmEnabled), -221);
    EXPECT_EQ(zrcont_pulsemod_checkConflict(dev, Device_isPulmEnabled), 0);
}

TEST_F(PulmTest, WithoutABoardTheFamiliesAnswerTheirNeutralValues)
{
    load();
    // The provider is replaced after loading, so the slots stay bound and each call has to cope
    // with a missing board itself.
    Device_getZrcontPtr = [](DeviceRecord*) -> ZrcontBoard* { return nullptr; };
    ZrTime t = 0.1;
    char text[4] = "abc";
    EXPECT_EQ(Device_setPulmInternalPeriod(dev, &t), -113);
    EXPECT_EQ(Device_setPulmInternalPeriodJump(dev, &t), -113);
    EXPECT_EQ(Device_enablePulm(dev), -113);
    EXPECT_EQ(Device_pausePulm(dev), -113);
    EXPECT_EQ(Device_setPulmIntline(dev, 1), -113);
    // The return type is unsigned, so the error arrives as a large number and a caller has to
    // convert it back to recognise it.
    EXPECT_EQ(Device_getPulmVideoOutputSource(dev), uint32_t(-113));
    EXPECT_EQ(Device_isPulmEnabled(dev), 0);
    EXPECT_EQ(Device_getPulmBitstream(dev, text, 4), 0);
    EXPECT_EQ(Device_isPulmSourceInternal(dev), 1);
    EXPECT_EQ(Device_isPulmPolarityNormal(dev), 1);
    // Getters of the board's stored values return null and must be checked before reading. The
    // maximum, below, does not need the board and stays readable.
    EXPECT_EQ(Device_getPulmInternalPeriod(dev), nullptr);
    EXPECT_EQ(Device_getPulmInternalResolution(dev), nullptr);
    EXPECT_NE(Device_getPulmInternalPeriodMax(dev), nullptr);
    EXPECT_EQ(Device_enableOutputProtection(dev), -113);
    EXPECT_EQ(ZrcontPulsemod_init(dev, 1), -241);
    EXPECT_EQ(ZrcontPulsemod_free(dev), -200);
}

// Recording stand-ins of the on-board operations the output protection
// drives.
std::vector<std::string> onBoard;
int recordExternal(DeviceRecord*)
{
    onBoard.push_back("external");
    return 0;
}
int recordInternal(DeviceRecord*)
{
    onBoard.push_back("internal");
    return 0;
}
int recordNormal(DeviceRecord*)
{
    onBoard.push_back("normal");
    return 0;
}
int recordInverted(DeviceRecord*)
{
    onBoard.push_back("inverted");
    return 0;
}
int recordSetSource(DeviceRecord*, int index)
{
    onBoard.push_back("source " + std::to_string(index));
    return 0;
}
// A fixed source other than the 0 the protection visits, so the final "source 2" shows that the
// previous selection is restored.
int sourceTwo(DeviceRecord*)
{
    return 2;
}

TEST_F(PulmTest, OutputProtectionHoldsTheOutputOffOnEverySource)
{
    load();
    onBoard.clear();
    // Replaced after load(), so that loading adds nothing to the record.
    Device_setPulmSourceExternalOnBoard = recordExternal;
    Device_setPulmSourceInternalOnBoard = recordInternal;
    Device_setPulmPolarityNormalOnBoard = recordNormal;
    Device_setPulmPolarityInvertedOnBoard = recordInverted;
    Device_setSource = recordSetSource;
    Device_getSource = sourceTwo;

    EXPECT_EQ(Device_enableOutputProtection(dev), 0);
    EXPECT_EQ(Device_isOutputProtectionEnabled(dev), 1);
    // The protection selects a source, puts it on external with normal polarity, which holds the
    // output off, and at the end returns to the source that was active.
    EXPECT_EQ(onBoard, (Lines{"source 0", "external", "normal", "source 2"}));
    onBoard.clear();
    // Protected and off: a source or polarity change stays off the board.
    EXPECT_EQ(Device_setPulmPolarityInverted(dev), 0);
    EXPECT_EQ(Device_setPulmSourceInternal(dev), 0);
    EXPECT_EQ(onBoard, Lines{});
    // Switched on, the source reaches the board; off again, protected.
    EXPECT_EQ(Device_enablePulm(dev), 0);
    EXPECT_EQ(Device_disablePulm(dev), 0);
    // Enabling brings the stored internal source to the board; disabling goes back to external and
    // normal, since the protection is still on.
    EXPECT_EQ(onBoard, (Lines{"internal", "external", "normal"}));
    onBoard.clear();
    // Unprotected: the stored source and polarity come back.
    EXPECT_EQ(Device_disableOutputProtection(dev), 0);
    EXPECT_EQ(Device_isOutputProtectionEnabled(dev), 0);
    // The changes made under protection were stored and not lost: internal and inverted now reach
    // the board.
    EXPECT_EQ(onBoard, (Lines{"source 0", "internal", "inverted", "source 2"}));
}

TEST_F(PulmTest, TheDriverOpensOnceAndAModulatorMayBeMissing)
{
    start();
    EXPECT_EQ(Zrtpt_init(), 0);
    // The second call finds the driver open and succeeds without another "open" in the log.
    EXPECT_EQ(Zrtpt_init(), 0);
    EXPECT_EQ(sim_tpt_takeLog(), (Lines{"open 2"}));
    Zrtpt_release();
    // -1 stands for a closed driver, and it lets the next Zrtpt_init() open it again.
    EXPECT_EQ(zrtpt_fid, -1);
    EXPECT_EQ(Zrtpt_init(), 0);
    EXPECT_EQ(sim_tpt_takeLog(), (Lines{"close", "open 2"}));

    sim_pulm_uninstall();
    // A missing modulator does not fail the initialisation: the load request gets -19, the result
    // is still 0, and modulatorLoaded alone tells the difference.
    EXPECT_EQ(ZrcontPulsemod_init(dev, 1), 0);
    EXPECT_EQ(board->pulsemod->modulatorLoaded, 0);
    EXPECT_EQ(sim_tpt_takeLog()[0], "0xe022 -> -19");

    // Without the driver open every request fails: not loaded either.
    Zrtpt_release();
    sim_tpt_takeLog();
    sim_pulm_install();
    EXPECT_EQ(ZrcontPulsemod_init(dev, 1), 0);
    EXPECT_EQ(board->pulsemod->modulatorLoaded, 0);
    EXPECT_EQ(sim_tpt_takeLog(), Lines{});

    // A failing internal-line request gives -200.
    EXPECT_EQ(Zrtpt_init(), 0);
    sim_tpt_script(ZRTPT_IOC_INTLINE_OFF, -5);
    // The driver's -5 is not passed on but becomes -200. The next call, on another request,
    // succeeds, so the failure does not stick.
    EXPECT_EQ(ZRCONT_setPulmIntMod(board, 1), -200);
    EXPECT_EQ(ZRCONT_setPulmIntOutp(board, 1), 0);
    EXPECT_EQ(sim_tpt_takeLog(), (Lines{"open 2", "0xe020 -> -5", "0xe021"}));

    // Freed: off and unloaded.
    EXPECT_EQ(ZrcontPulsemod_free(dev), 0);
    // Stopped first, then the line request 0xe021, and unloaded last, so the modulator is not
    // removed while it plays.
    EXPECT_EQ(sim_tpt_takeLog(), (Lines{"0xe025", "0xe021", "0xe023"}));
}

TEST_F(PulmTest, ASecondBoardTakesTheProvidersAccessAway)
{
    load();
    ZrcontBoard second{};
    // The second board starts out pointing at the first one's state. The refused initialisation
    // must still give it its own, or both boards would share one.
    second.pulsemod = &board->pulsemodOwn;
    EXPECT_EQ(pulsemod_init(dev, &second, 1), -241);
    EXPECT_EQ(board->accessEnabled, 0);
    EXPECT_EQ(second.pulsemod, &second.pulsemodOwn);
    // The first board has lost its access, so even unloading is refused from now on.
    EXPECT_EQ(ZRCONT_unloadSscPulseModulatorDriver(board), -241);
}

TEST_F(PulmTest, TheAnalysersStartUpLeavesPulseModulationAlone)
{
    start();
    EXPECT_EQ(sim_tpt_takeLog(), Lines{});
    EXPECT_EQ(zrtpt_fid, -1);
    // The two counts are added, which is enough because neither can be negative.
    EXPECT_EQ(zrcont_boundOf(kPulmSlots) + zrcont_boundOf(zrcont_trainSlots), 0);
    EXPECT_EQ(board->pulsemod->modulatorLoaded, 0);
    EXPECT_EQ(multi_pulse_isMultiPulse(board), 0);
}

}  // namespace

// ---- with the FS option: the FS block takes the work; here the state and
// the limits, its registers in fs_modulation_test.

const std::string kFsCode = zrcont_code({{5, 'A'}});

TEST_F(PulmTest, WithFsTheModulatorIsTheFpgasAndItsTimeBaseFiveNanoseconds)
{
    load(kFsCode);
    EXPECT_EQ(s->modulatorLoaded, 1);
    EXPECT_EQ(sim_tpt_takeLog(), Lines{});
    // The count starts at 1 here; without FS it reads 0 and cannot be set.
    EXPECT_EQ(Device_getPulmCount(dev), 1u);
    EXPECT_EQ(Device_getPulmCountMax(dev), 1u);
    EXPECT_NEAR(*Device_getPulmInternalResolution(dev), 5e-9, 1e-20);
    // A division of 10,000: divider 10,000 at prescaler 1.
    EXPECT_EQ(ZRCONT_setPulmBitstreamDivider(board, 10'000), 0);
    // Above the 4095 that limits the divider without FS, where the same division needs prescaler 3
    // and ends at 9999.
    EXPECT_EQ(s->bitstreamDivider, 10'000u);
    EXPECT_EQ(s->bitstreamPrescaler, 1u);
    EXPECT_EQ(ZRCONT_setPulmBitstreamDivider(board, 0.2), 0);
    EXPECT_EQ(s->bitstreamDivider, 1u);
    // Next steps of one time base, at least two for the period.
    ZrTime period = 1e-9;
    // Written straight into the state to get a period below the minimum without a setter in
    // between. The next lower step then stops at two time bases, 10 ns.
    s->internalPeriod = period;
    EXPECT_NEAR(*ZRCONT_getPulmInternalPeriodLower(board), 10e-9, 1e-20);
    EXPECT_NEAR(*ZRCONT_getPulmInternalPulseWidthHigher(board), s->internalPulseWidth + 5e-9, 1e-15);
    // The period is not floored here: the FS block takes it as it is.
    ZrTime shortPeriod = 1e-8;
    EXPECT_EQ(Device_setPulmInternalPeriod(dev, &shortPeriod), 0);
    // Without FS the same 10 ns would have been raised to two time bases of 15.14 ns.
    EXPECT_DOUBLE_EQ(s->internalPeriod, 1e-8);
    EXPECT_EQ(Device_setPulmCount(dev, 3), 0);
    EXPECT_EQ(Device_setPulmOutputVideoPolarityInverted(dev), 0);
    EXPECT_EQ(Device_isPulmOutputVideoPolarityInverted(dev), 1);
    // The video source range is the device's source range.
    EXPECT_EQ(Device_getPulmVideoOutputSourceMax(dev), 0u);
    Device_registerMandatoryFunctions();
    EXPECT_EQ(Device_getPulmVideoOutputSourceMin(dev), 1u);
    EXPECT_EQ(Device_getPulmVideoOutputSourceMax(dev), 1u);
}

TEST_F(PulmTest, TheHighestInternalFrequencyByTheCodesOptions)
{
    // Each row differs from the plain code in a few characters by index, and the highest frequency
    // follows from those alone. Option VOJ lowers the FS value of 100 MHz to 40 MHz, a SELVIR to a
    // third of it.
    struct Case {
        const char* name;
        std::string code;
        double hz;
    } cases[] = {
        {"without FS", kPlainCode, 66.048e6},
        {"FS", kFsCode, 100e6},
        {"FS with option VOJ", zrcont_code({{5, 'A'}, {11, '4'}}), 40e6},
        {"FS on a SELVIR", zrcont_code({{0, '9'}, {1, '1'}, {5, 'A'}}), 100e6 / 3},
    };
    powerUp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The code is read anew at each query, so overwriting the string is enough and no start-up
        // is needed between rows. The board may be null for the same reason.
        strcpy(device_config_sn, c.code.c_str());
        EXPECT_NEAR(ZRCONT_getPulmInternalFrequencyMaxValue(nullptr), c.hz, 1e-3);
    }
    // A HESKO without its own FS option: 10 MHz, 40 MHz with option NP.
    strcpy(device_config_sn, zrcont_code({{0, '4'}, {1, 'A'}, {5, 'A'}}).c_str());
    // These two assertions make sure that the code really selects the case meant; otherwise the
    // frequency below could match for another reason.
    ASSERT_TRUE(device_config_is_HESKO());
    ASSERT_FALSE(device_config_usesHESKO_OptionFS());
    EXPECT_NEAR(ZRCONT_getPulmInternalFrequencyMaxValue(nullptr), device_config_usesOptionNp() ? 40e6 : 10e6, 1e-3);
    // A KELD whose current source lacks its FS option: 40 MHz.
    strcpy(device_config_sn, zrcont_code({{1, 'A'}, {5, 'A'}}).c_str());
    ASSERT_TRUE(device_config_isKeldXXG());
    ASSERT_FALSE(device_config_is_HESKO());
    // Options checked earlier or a current source with its own FS option would lead to another
    // limit, so 40 MHz is expected only when none of them is present.
    if (!device_config_usesOptionVoj() && !device_config_usesOptionNp() && !device_config_usesKELD_OptionFS(0)) {
        EXPECT_NEAR(ZRCONT_getPulmInternalFrequencyMaxValue(nullptr), 40e6, 1e-3);
    }
}

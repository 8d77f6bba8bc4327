// Tuning words: exact cases, the rounding rules, the fast algorithm against
// a step-by-step oracle on 128-bit integers and against the exact quotient,
// the precomputed-factor words and the way back from a word.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "hw/chips/ftw.h"
#include "tests/core/core_values_util.h"

namespace {

// The fraction counts steps of 2^-64 Hz, so hz(1, uint64_t(1) << 63) is 1.5 Hz.
ZrFrequency hz(int64_t integer, uint64_t fraction = 0)
{
    return ZrFrequency{integer, fraction};
}

TEST(Ftw, ExactRatiosAndTheFirstExamples)
{
    struct Case {
        int64_t in, out;
        int32_t width;
        uint64_t word;
    } cases[] = {
        {3'000'000'000, 100'000'000, 48, 9382499223688},  // floor(2^48 / 30)
        {3'000'000'000, 100'000'000, 32, 143165576},
        {1'000'000'000, 250'000'000, 48, uint64_t(1) << 46},
        {1'000'000'000, 250'000'000, 32, uint64_t(1) << 30},
        {1'000'000'000, 250'000'000, 24, uint64_t(1) << 22},
        {0, 0, 48, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.out << " from " << c.in << " on " << c.width);
        FTW rec{};
        EXPECT_EQ(FTW_init(&rec, c.width), 0u);
        EXPECT_EQ(rec.word, 0u);
        FTW_setIn(&rec, hz(c.in));
        // The call returns 32 bits while the record holds the whole word. For the word 2^46 the
        // return value is 0, so the record has to be checked separately.
        EXPECT_EQ(FTW_setOut(&rec, hz(c.out)), uint32_t(c.word));
        EXPECT_EQ(rec.word, c.word);
        // The presets leave the word stale until the next computation.
        FTW_presetOut(&rec, &rec.f_in);
        EXPECT_EQ(rec.word, c.word);
        FTW_set(&rec, hz(c.in), hz(c.out));
        EXPECT_EQ(rec.word, c.word);
    }
}

TEST(Ftw, Rounding)
{
    // Candidates are the values k x 2^n + pattern, and the nearest one wins. In the third row 5 x
    // 2^30 + 0x30000000 lies 0x10000000 above one candidate and 0x30000000 below the next, so it
    // goes down.
    struct Case {
        uint64_t w;
        int32_t n;
        uint64_t pattern;
        uint64_t toPattern;
    } cases[] = {
        // Exactly between 2^29 below and 2^29 above: the larger.
        {uint64_t(5) << 30, 30, 0x20000000, (uint64_t(5) << 30) + 0x20000000},
        {(uint64_t(5) << 30) - 0x20000000 + 1, 30, 0x20000000, (uint64_t(5) << 30) - 0x20000000},
        {(uint64_t(5) << 30) + 0x30000000, 30, 0x20000000, (uint64_t(5) << 30) + 0x20000000},
        {8, 4, 0, 16},  // ties up to the pattern's multiple
        {7, 4, 0, 0},
        {~uint64_t(0), 4, 0, 0},  // the candidates wrap modulo 2^64
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        uint64_t w = c.w;
        FTW_roundToPattern(&w, c.n, c.pattern);
        EXPECT_EQ(w, c.toPattern);
    }

    // Plain rounding sends a tie down, unlike the pattern form above: 8 gives 0 and 24 gives 16,
    // while 9 and 25 go up. With n = 0 the word stays as it is.
    struct Plain {
        uint64_t w;
        int32_t n;
        uint64_t rounded;
    } plain[] = {{8, 4, 0}, {9, 4, 16}, {24, 4, 16}, {25, 4, 32}, {12345, 0, 12345}, {0x3FFF, 14, 0x4000}};
    for (const Plain& c : plain) {
        uint64_t w = c.w;
        FTW_round(&w, c.n);
        EXPECT_EQ(w, c.rounded) << c.w << " to 2^" << c.n;
    }
}

// The five steps again, on the tests' 128-bit integers.
uint64_t oracleWord(const ZrFrequency& in, const ZrFrequency& out, int width, int* divisions)
{
    // C++ leaves a shift by 64 or more undefined, so these two return 0 for it.
    auto shl = [](uint64_t x, int n) { return n >= 64 ? 0 : x << n; };
    auto shr = [](uint64_t x, int n) { return n >= 64 ? 0 : x >> n; };
    // Both frequencies are shifted by the same amount, which keeps their ratio and brings the
    // larger one's top bit to bit 63. For 3 GHz e is 31, so the integer moves up by 32 and the
    // fraction fills the low 32 bits. The test for both > 1 keeps 0 away from the builtin, which
    // is undefined there.
    uint64_t both = uint64_t(in.integer) | uint64_t(out.integer);
    int e = both > 1 ? 63 - __builtin_clzll(both) : 0;
    uint64_t xin = shl(uint64_t(in.integer), 63 - e) | shr(in.fraction, e + 1);
    uint64_t xout = shl(uint64_t(out.integer), 63 - e) | shr(out.fraction, e + 1);
    // The divisor is the upper half of xin plus one, hence a little too large. Each partial
    // quotient is therefore too small rather than too large, q cannot overshoot, and the remainder
    // r cannot wrap below zero.
    uint64_t d = (xin >> 32) + 1, h = xin >> 1, q = 0;
    int s = 0;
    *divisions = 0;
    for (;;) {
        uint64_t r = xout - uint64_t((u128(q) * u128(xin)) >> 64);
        if (r == 0)
            break;
        // The remainder is moved up until it reaches half of xin, so the next division yields as
        // many bits as it can. s carries over from the previous round.
        while (s <= 63 && shl(r, s) < h)
            s++;
        if (s > 63)
            break;
        uint64_t part = shl(r, s) / d;
        ++*divisions;
        // A partial quotient has the weight 2^(32 - s), so a shift beyond 32 moves it right
        // instead of left.
        q += s <= 31 ? part << (32 - s) : part >> (s - 32);
        s += 31;
    }
    return shr(q, 64 - width);
}

// floor(out x 2^bits / in) for out < in, by long division.
uint64_t exactQuotient(const ZrFrequency& in, const ZrFrequency& out, int bits)
{
    u128 divisor = toU(in), rest = toU(out), q = 0;
    // One quotient bit per turn. This needs out < in, so that the rest stays below the divisor.
    // For a ratio of 1/4 and two bits the turns give 0 and 1, the word 1.
    for (int i = 0; i < bits; ++i) {
        rest <<= 1;
        q <<= 1;
        if (rest >= divisor) {
            rest -= divisor;
            q |= u128(1);
        }
    }
    return uint64_t(q);
}

TEST(Ftw, FastWordAgreesWithTheOracleAndTheExactQuotient)
{
    std::mt19937_64 rng(2024);
    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
        int width = (i % 3 == 0) ? 48 : (i % 3 == 1) ? 32 : 24;
        // Clocks up to 12 GHz with random fractions, outputs below them.
        ZrFrequency in = hz(int64_t(1'000'000 + rng() % 12'000'000'000ull), rng());
        // The share is at most 0.999999. With the smallest clock, 1'000'000 Hz, the output's
        // integer is then at most 999'999, so out < in holds whatever the random fractions are.
        double share = double(rng() % 1'000'000) / 1'000'000.0;
        ZrFrequency out = hz(int64_t(double(in.integer) * share), rng());
        if (i % 50 == 0)
            out = hz(int64_t(rng() % 1000), rng());  // tiny outputs
        FTW rec{};
        FTW_init(&rec, width);
        FTW_presetIn(&rec, &in);
        FTW_presetOut(&rec, &out);
        int divisions = FTW_calcFtwFastCountingDivisions(&rec);
        int oracleDivisions;
        SCOPED_TRACE(testing::Message() << "case " << i);
        // The oracle fills oracleDivisions during this check, so the comparison of the counts has
        // to follow it.
        EXPECT_EQ(rec.word, oracleWord(in, out, width, &oracleDivisions));
        EXPECT_EQ(divisions, oracleDivisions);
        // s grows by at least 31 after a division and the loop ends past 63, so divisions can
        // happen at shifts such as 0, 31 and 62, three at the most.
        EXPECT_LE(divisions, 3);

        // Away from a multiple of 2^-width the word is the exact floor.
        uint64_t q64 = exactQuotient(in, out, 64);
        // These are the quotient bits below the word's last bit, 16 of them for width 48. Within
        // 64 units of either end a slightly low quotient could fall into the next word down, so
        // only 65 to 65471 are compared there.
        uint64_t below = q64 & ((uint64_t(1) << (64 - width)) - 1);
        if (below > 64 && below < (uint64_t(1) << (64 - width)) - 64) {
            EXPECT_EQ(rec.word, exactQuotient(in, out, width));
            compared++;
        }
    }
    // Without this bound the margin above could skip nearly every case and the test would still
    // pass.
    EXPECT_GT(compared, 2900);
}

TEST(Ftw, WordsFromAPrecomputedFactor)
{
    // The word is f x k / 2^s, rounded, and a negative s multiplies. In the fifth row 7.3125 x 3 x
    // 2^32 is 94220845056. In the last, k is just under 2^64 / 3, so 3 GHz gives 10^9 x 2^24 after
    // rounding up.
    struct Case {
        ZrFrequency f;
        uint64_t k;
        int16_t s;
        uint64_t word;
    } cases[] = {
        {hz(1, uint64_t(1) << 63), 1, 0, 2},  // 1.5 rounds half up
        {hz(100'000'000), uint64_t(1) << 32, 0, 429496729600000000},
        {hz(123456789, 0x9abcdef012345678), 0xfedcba9876543210, 63, 245816186},
        {hz(123456789, 0x9abcdef012345678), 0xfedcba9876543210, 31, 1055772477650970037},
        {hz(7, uint64_t(5) << 60), 3, -32, 94220845056},  // no bit below to round with
        {hz(3'000'000'000), 0x5555555555555555, 40, 16777216000000000},
    };
    for (const Case& c : cases) {
        uint64_t word = 0;
        FTW_calcFtwLut(c.f, c.k, &word, c.s);
        EXPECT_EQ(word, c.word) << "shift " << c.s;
    }
    FTW_calcFtwLut_highres(hz(1));
}

TEST(Ftw, BackFromTheWord)
{
    FTW rec{};
    FTW_init(&rec, 48);
    FTW_set(&rec, hz(1'000'000'000), hz(250'000'000));
    ZrFrequency clock = hz(1'000'000'000), out{}, in{};
    // 2^46 / 2^48 of 1 GHz is 250 MHz without a remainder, so both directions must come back with
    // a zero fraction.
    FTW_calcRealFout(&rec, &clock, &out);
    EXPECT_EQ(out.integer, 250'000'000);
    EXPECT_EQ(out.fraction, 0u);
    ZrFrequency wanted = hz(250'000'000);
    FTW_calcRealFin(&rec, &wanted, &in);
    EXPECT_EQ(in.integer, 1'000'000'000);
    EXPECT_EQ(in.fraction, 0u);

    // 100 MHz of 3 GHz is not exact on 48 bits: the real output is just
    // below, by less than the word's step.
    FTW_set(&rec, hz(3'000'000'000), hz(100'000'000));
    clock = hz(3'000'000'000);
    FTW_calcRealFout(&rec, &clock, &out);
    // 2^48 / 30 ends in .533, which the word drops. At a step of 3e9 / 2^48, about 0.0000107 Hz,
    // the output falls about 0.0000057 Hz short, enough to lower the integer part by one.
    EXPECT_EQ(out.integer, 99'999'999);
    EXPECT_GT(zrfreq2double(&out, nullptr), 100e6 - 3e9 / 281474976710656.0);
    // The upper half of the 128-bit product: 2^63 x 6 / 2^64 = 3.
    EXPECT_EQ(mulQuotientDivisor(uint64_t(1) << 63, 6), 3u);
}

TEST(Ftw, Printers)
{
    testing::internal::CaptureStdout();
    printBinary64(5);
    // Integer and fraction are printed as two groups of 64 digits, and the half shows as the first
    // digit of the second group.
    printBinary(hz(1, uint64_t(1) << 63));
    std::string zeros(61, '0');
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "value: " + zeros + "101\n" + "freq: " + std::string(63, '0') + "1 1" + std::string(63, '0') + "\n");
}

}  // namespace

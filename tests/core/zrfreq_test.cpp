/*
 * Tests the fixed-point frequency type, its array helpers, the float power helpers and the IPv4
 * text conversion. A frequency is a signed integer part plus a fraction in units of 2^-64 that
 * always counts upwards, so the pair behaves as one 128-bit two's-complement number. Hand-worked
 * examples pin the representation, and a broad sweep then turns each sample into a pair with
 * fromU, runs an operation and compares toU of the result with plain 128-bit arithmetic. Output
 * variables are often preloaded with odd values so that a call that writes nothing is noticed.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/zrfreq.h"
#include "tests/core/core_values_util.h"

namespace {

// As a fraction P63 is one half; ALL is the largest fraction, 2^-64 below 1.
constexpr uint64_t P63 = 0x8000000000000000ull;
constexpr uint64_t ALL = ~uint64_t(0);

// The fraction is added to the integer part for negative values too: F(-1, P63) is -0.5 and F(-2,
// P63) is -1.5.
ZrFrequency F(int64_t i, uint64_t f) { return ZrFrequency{i, f}; }

// The argument is evaluated once, into a_, and the do/while makes the macro a single statement.
#define EXPECT_FREQ(actual, i, f)                     \
    do {                                              \
        ZrFrequency a_ = (actual);                    \
        EXPECT_EQ(a_.integer, int64_t(i)) << "integer"; \
        EXPECT_EQ(a_.fraction, uint64_t(f)) << "fraction"; \
    } while (0)

}  // namespace

TEST(ZrFrequency, LayoutIsIntegerThenFraction)
{
    ZrFrequency f = F(-2, P63);
    unsigned char bytes[16];
    memcpy(bytes, &f, 16);
    int64_t i;
    uint64_t fr;
    memcpy(&i, bytes, 8);
    memcpy(&fr, bytes + 8, 8);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(fr, P63);
}

TEST(ZrFrequency, ExamplesOfAddCompareDivideMultiply)
{
    ZrFrequency a = F(0, 3 * (P63 >> 1)), b = F(0, P63), r;
    zrfreqAdd(&r, &a, &b);
    EXPECT_FREQ(r, 1, uint64_t(1) << 62);  // 0.75 + 0.5

    // Both integer parts are -1, so the fraction decides, and -0.5 is the greater.
    ZrFrequency half = F(-1, P63), minusOne = F(-1, 0);
    EXPECT_EQ(zrfreqCompare(&half, &minusOne), 1);
    EXPECT_EQ(zrfreqCompare(&minusOne, &half), -1);
    EXPECT_EQ(zrfreqCompare(&half, &half), 0);

    // -7 / 2 is -3.5, stored as -4 plus one half.
    ZrFrequency seven = F(-7, 0);
    zrfreqDivideByInt32(&r, &seven, 2);
    EXPECT_FREQ(r, -4, P63);
    ZrFrequency one = F(1, 0);
    zrfreqDivideByInt32(&r, &one, 3);
    EXPECT_FREQ(r, 0, 0x5555555555555555ull);

    // The fraction is a little over a third; three times it is 2^64 + 536870912, so 1 carries into
    // the integer part and 30 becomes 31.
    ZrFrequency x = F(10, 6148914691415474176ull);
    EXPECT_EQ(zrfreqMultiplyByInt32(&r, &x, 3), &r);
    EXPECT_FREQ(r, 31, 536870912);
}

// Every operation against the host's 128-bit integers on the same values.
TEST(ZrFrequency, ArithmeticMatchesA128BitOracle)
{
    // Gives 70 values, ten fixed and sixty random; index 31 below needs at least 22 random ones.
    std::vector<u128> values = sampleValues(60);
    const uint32_t factors[] = {0, 1, 2, 3, 10, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 123456789};
    for (u128 xv : values) {
        ZrFrequency x = fromU(xv), r;
        zrfreqInvert(&r, &x);
        // Negation wraps modulo 2^128, so -2^127 maps to itself.
        EXPECT_EQ(toU(r), u128(0) - xv);
        EXPECT_EQ(zrfreqNegative(&x), i128(xv) < 0 ? 1 : 0);
        // The partners include 1 Hz, the smallest negative step, the largest positive value and x
        // itself, which covers equality and x - x.
        for (u128 yv : {values[3], values[5], values[7], values[12], values[31], xv}) {
            ZrFrequency y = fromU(yv);
            zrfreqAdd(&r, &x, &y);
            EXPECT_EQ(toU(r), xv + yv);
            zrfreqSubtract(&r, &x, &y);
            EXPECT_EQ(toU(r), xv - yv);
            int expected = i128(xv) > i128(yv) ? 1 : (i128(xv) < i128(yv) ? -1 : 0);
            EXPECT_EQ(zrfreqCompare(&x, &y), expected);
        }
        for (uint32_t n : factors) {
            zrfreqMultiplyByInt32(&r, &x, int32_t(n));
            // The oracle widens n without a sign, so the factor 0xFFFFFFFF, passed as -1, has to
            // multiply as 4294967295. Modulo 2^128 that differs from a negation.
            EXPECT_EQ(toU(r), xv * n);
            // Preloaded because the true overflow is often 0, which an untouched variable must not
            // imitate.
            uint32_t overflow = 7;
            zrfreqMultiplyByUint32_ov(&r, &x, n, &overflow);
            EXPECT_EQ(toU(r), xv * n);
            // The 32 bits above: (high half * n + carry of the low half) >> 64.
            u128 lowProduct = u128(uint64_t(xv)) * n;
            // With all bits of x set and n = 2, the low product carries 1, the high product is
            // 2^65 - 1, and the overflow is 1.
            u128 highProduct = u128(uint64_t(xv >> 64)) * n + (lowProduct >> 64);
            EXPECT_EQ(overflow, uint32_t(highProduct >> 64));
            // The overflow pointer may be null when the caller does not need it.
            zrfreqMultiplyByUint32_ov(&r, &x, n, nullptr);

            uint32_t factor[2] = {n, 0x9E3779B9u ^ n};
            zrfreqMultiplyByFixedPointU32U32(&r, &x, factor);
            // factor[0] is the whole part and factor[1] counts 2^-32. The fractional product uses
            // x already shifted right by 32, so the low 32 bits of x do not contribute to it; the
            // shift is arithmetic to keep the sign.
            EXPECT_EQ(toU(r), xv * factor[0] + u128(i128(xv) >> 32) * factor[1]);
        }
        for (int32_t d : {1, 2, 3, 7, 10, 1000000007, 0x7FFFFFFF}) {
            zrfreqDivideByInt32(&r, &x, d);
            // Division works on the magnitude and so rounds towards zero: the smallest negative
            // step divided by 2 gives 0.
            bool negative = i128(xv) < 0;
            u128 magnitude = negative ? u128(0) - xv : xv;
            u128 q = magnitude / uint32_t(d);
            EXPECT_EQ(toU(r), negative ? u128(0) - q : q) << d;
        }
        // The counts 31, 32 and 33 lie on both sides of a 32-bit word boundary, and 0 must change
        // nothing.
        for (int n : {0, 1, 31, 32, 33, 63}) {
            ZrFrequency s = x;
            EXPECT_EQ(zrfreqShiftRight(&s, n), &s);
            // Unlike the division, the right shift rounds down: the smallest negative step stays
            // as it is for every count.
            EXPECT_EQ(toU(s), u128(i128(xv) >> n)) << n;
            s = x;
            zrfreqShiftLeft(&s, n);
            EXPECT_EQ(toU(s), xv << n) << n;
        }
    }
}

TEST(ZrFrequency, DivisionByZeroOrNegativeGivesZeroAndADebugLine)
{
    ZrFrequency x = F(5, 1), r = F(9, 9);
    CapturedOutput out;
    zrfreqDivideByInt32(&r, &x, 0);
    EXPECT_FREQ(r, 0, 0);
    r = F(9, 9);
    zrfreqDivideByInt32(&r, &x, -3);
    EXPECT_FREQ(r, 0, 0);
    std::string text = out.take();
    EXPECT_NE(text.find("zrfreqDivideByInt32(): divisor 0"), std::string::npos) << text;
    EXPECT_NE(text.find("divisor -3"), std::string::npos) << text;
}

TEST(ZrFrequency, MultiplyByDoubleUsesThe32Point32Factor)
{
    // 2.5 becomes the whole part 2 and the fraction 0x80000000, both exact, so 10.5 gives 26.25. A
    // negative factor or a NaN gives zero.
    ZrFrequency x = F(10, P63), r;  // 10.5 Hz
    double d = 2.5;
    zrfreqMultiplyByDouble(&r, &x, &d);
    EXPECT_FREQ(r, 26, 1ull << 62);  // 26.25
    d = -1.0;
    zrfreqMultiplyByDouble(&r, &x, &d);
    EXPECT_FREQ(r, 0, 0);
    d = std::nan("");
    zrfreqMultiplyByDouble(&r, &x, &d);
    EXPECT_FREQ(r, 0, 0);
}

TEST(ZrFrequency, LimitIntClampsToWholeHertz)
{
    // The fraction counts in the comparison: -3.5 rises to -3, and a value one step above 10 falls
    // to 10 with its fraction cleared, while one step above -3 is in range and stays.
    struct Row {
        ZrFrequency in;
        int64_t i;
        uint64_t f;
    } rows[] = {
        {F(-5, 0), -3, 0},  {F(-4, P63), -3, 0}, {F(-3, 0), -3, 0},  {F(-3, 1), -3, 1},
        {F(7, P63), 7, P63}, {F(10, 0), 10, 0},  {F(10, 1), 10, 0}, {F(11, 0), 10, 0},
    };
    for (const Row& row : rows) {
        ZrFrequency x = row.in;
        EXPECT_EQ(zrfreqLimitInt(&x, -3, 10), &x);
        EXPECT_FREQ(x, row.i, row.f);
    }
}

TEST(ZrFrequency, ConversionsFromAndToDouble)
{
    // The integer part is the floor, so -1.5 becomes -2 plus one half. Values from 2^63 up
    // saturate at the largest pair and those below -2^63 at the smallest; NaN gives zero. 2^63 -
    // 1024 is the largest double that still fits, as doubles are 1024 apart there.
    struct Row {
        double d;
        int64_t i;
        uint64_t f;
    } rows[] = {
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {-1.5, -2, P63},
        {0.75, 0, 3 * (P63 >> 1)},
        {123456789.25, 123456789, 1ull << 62},
        {-1e-300, -1, ALL},  // remainder rounds to 1: the largest value not above d
        {std::nan(""), 0, 0},
        {0x1p63, INT64_MAX, ALL},
        {1e300, INT64_MAX, ALL},
        {INFINITY, INT64_MAX, ALL},
        {-0x1p63, INT64_MIN, 0},
        {-1e300, INT64_MIN, 0},
        {-INFINITY, INT64_MIN, 0},
        {0x1p63 - 1024, INT64_MAX - 1023, 0},
    };
    for (const Row& row : rows) {
        ZrFrequency r = F(99, 99);
        double2zrfreq(&row.d, &r);
        EXPECT_FREQ(r, row.i, row.f);
    }

    ZrFrequency x = F(-2, P63);
    double out = 0;
    EXPECT_EQ(zrfreq2double(&x, &out), -1.5);
    EXPECT_EQ(out, -1.5);
    EXPECT_EQ(zrfreq2double(&x, nullptr), -1.5);
    // Two roundings: the integer part first, then the fraction added.
    x = F((int64_t(1) << 53) + 1, P63);
    // 2^53 + 1 first rounds to the even 2^53, and adding 0.5 rounds back to it; a single rounding
    // of the sum would give 2^53 + 2.
    EXPECT_EQ(zrfreq2double(&x, nullptr), 0x1p53);

    float f = -1.5f, fo = 0;
    float2zrfreq(&f, &x);
    EXPECT_FREQ(x, -2, P63);
    EXPECT_EQ(zrfreq2float(&x, &fo), -1.5f);
    EXPECT_EQ(fo, -1.5f);
    f = 0.1f;  // the exact double of the float
    float2zrfreq(&f, &x);
    ZrFrequency viaDouble;
    double fd = double(0.1f);
    double2zrfreq(&fd, &viaDouble);
    EXPECT_EQ(zrfreqCompare(&x, &viaDouble), 0);
}

TEST(ZrFrequency, PrintWritesTheExactTextAsDebugOutput)
{
    ZrFrequency x = F(-2, P63);
    {
        CapturedOutput out;
        zrfreqPrint(&x);
        EXPECT_EQ(out.take(), "-1.50000000000000000000\n");
    }
    // The first capture has to be over before this one starts, hence the inner scope above.
    CapturedOutput quiet(false);
    zrfreqPrint(&x);
    EXPECT_EQ(quiet.take(), "");
}

TEST(ZrFrequencyArray, AppendsKeepOrSkipAsSpecified)
{
    ZrFrequency a[4];
    int32_t count = 0;
    // An exact zero is skipped and still reports success; the tiniest fraction and negative values
    // are kept.
    EXPECT_EQ(zrfreqAppend(a, 4, &count, F(0, 0)), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(zrfreqAppend(a, 4, &count, F(0, 1)), 0);
    EXPECT_EQ(zrfreqAppend(a, 4, &count, F(-1, 0)), 0);
    EXPECT_EQ(zrfreqAppend(a, 4, &count, F(5, 0)), 0);
    EXPECT_EQ(count, 3);
    // With a capacity of 4 the fourth entry is refused, so one slot stays free. The room is
    // checked before the value, which is why even a zero gets -321 now.
    EXPECT_EQ(zrfreqAppend(a, 4, &count, F(6, 0)), -321);
    EXPECT_EQ(zrfreqAppend(a, 4, &count, F(0, 0)), -321);
    EXPECT_EQ(count, 3);
    EXPECT_FREQ(a[1], -1, 0);

    ZrFrequency b[4];
    count = 0;
    // This variant skips everything below 1 Hz, negatives included, and fills all 4 slots before
    // it refuses.
    EXPECT_EQ(zrfreqArrayAppend(b, 4, &count, F(0, P63)), 0);  // below 1 Hz
    EXPECT_EQ(zrfreqArrayAppend(b, 4, &count, F(-3, 0)), 0);
    EXPECT_EQ(count, 0);
    for (int64_t i = 1; i <= 4; i++)
        EXPECT_EQ(zrfreqArrayAppend(b, 4, &count, F(i, 0)), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(zrfreqArrayAppend(b, 4, &count, F(5, 0)), -321);
    EXPECT_EQ(zrfreqArrayAppend(b, 4, &count, F(0, 0)), -321);
    EXPECT_EQ(count, 4);
}

TEST(ZrFrequencyArray, SortAndRepeatRemoval)
{
    ZrFrequency a[] = {F(3, 0), F(-1, P63), F(3, 0), F(0, 5), F(-1, P63), F(-1, 0), F(3, 1)};
    zrfreqSortArrayAscending(a, 7);
    const ZrFrequency sorted[] = {F(-1, 0), F(-1, P63), F(-1, P63), F(0, 5), F(3, 0), F(3, 0), F(3, 1)};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(zrfreqCompare(&a[i], &sorted[i]), 0) << i;
    int32_t n = -1;
    // Two of the seven entries are repeats, -0.5 and 3, so 5 remain; 3 plus one step is a value of
    // its own.
    zrfreqSkipArrayMultiples(a, 7, &n);
    ASSERT_EQ(n, 5);
    EXPECT_FREQ(a[1], -1, P63);
    EXPECT_FREQ(a[3], 3, 0);
    EXPECT_FREQ(a[4], 3, 1);
    zrfreqSortArrayAscending(a, 1);
    zrfreqSortArrayAscending(a, 0);

    // Every repeat goes, the first occurrence and the order stay.
    struct Row {
        std::vector<int64_t> in, out;
    } rows[] = {
        {{1, 2, 2, 2}, {1, 2}}, {{1, 1}, {1}},          {{3, 1, 3, 1}, {3, 1}},
        {{}, {}},               {{7, 7, 7, 7, 7}, {7}}, {{5, -2, 9, -2, 5, 0}, {5, -2, 9, 0}},
    };
    for (Row& row : rows) {
        std::vector<int64_t> v = row.in;
        int32_t count = -1;
        skipInt64ArrayMultiples(v.data(), int32_t(v.size()), &count);
        // Only the first count entries hold the result. The row 3, 1, 3, 1 shows that the input
        // need not be sorted.
        v.resize(size_t(count));
        EXPECT_EQ(v, row.out);

        std::vector<ZrFrequency> fv;
        for (int64_t x : row.in)
            fv.push_back(F(x, 0));
        zrfreqSkipArrayMultiples(fv.data(), int32_t(fv.size()), &count);
        ASSERT_EQ(size_t(count), row.out.size());
        for (int32_t i = 0; i < count; i++)
            EXPECT_EQ(fv[size_t(i)].integer, row.out[size_t(i)]);
    }

    // The extremes would overflow a comparison made by subtraction; the repeated 5 must survive,
    // as sorting removes nothing.
    int64_t s[] = {5, INT64_MIN, 0, INT64_MAX, -1, 5};
    EXPECT_EQ(sortInt64Array(s, 6), s);
    const int64_t sortedS[] = {INT64_MIN, -1, 0, 5, 5, INT64_MAX};
    EXPECT_TRUE(std::equal(s, s + 6, sortedS));
}

TEST(ZrPower, OperationsAndCompare)
{
    ZrPower a = -3.5f, b = 2.0f, r = 0;
    EXPECT_EQ(zrpowAdd(&r, &a, &b), -1.5f);
    EXPECT_EQ(r, -1.5f);
    EXPECT_EQ(zrpowSubtract(&r, &a, &b), -5.5f);
    EXPECT_EQ(zrpowMultiplyByInt32(&r, &a, -2), 7.0f);
    EXPECT_EQ(zrpowMultiplyByUint32(&r, &b, 3u), 6.0f);
    EXPECT_EQ(zrpowDivideByInt32(&r, &a, 7), -0.5f);
    EXPECT_EQ(zrpowCompare(&a, &b), -1);
    EXPECT_EQ(zrpowCompare(&b, &a), 1);
    EXPECT_EQ(zrpowCompare(&a, &a), 0);
    ZrPower nan = std::numeric_limits<float>::quiet_NaN();
    // NaN is neither less nor greater, so the result is 0; a 0 therefore does not prove that two
    // powers are equal.
    EXPECT_EQ(zrpowCompare(&nan, &a), 0);
    EXPECT_EQ(zrpowCompare(&a, &nan), 0);

    // The scratch values exist once, for getters that hand out an address.
    globalZrFreq = F(1, 2);
    globalZrPow = 1.0f;
    globalZrTime = 2.0;
    globalZrAngle = 3.0;
    EXPECT_EQ(globalZrFreq.fraction, 2u);
}

TEST(Ipv4, ToStringAndStrictParse)
{
    char buf[IPV4_STRING_SIZE];
    // The first number sits in the top byte: 167772161 is 10 * 2^24 + 1.
    EXPECT_EQ(ipv4ToString(buf, 167772161u), 0);
    EXPECT_STREQ(buf, "10.0.0.1");
    EXPECT_EQ(ipv4ToString(buf, 0xFFFFFFFFu), 0);
    EXPECT_STREQ(buf, "255.255.255.255");
    ipv4ToString(buf, 0);
    EXPECT_STREQ(buf, "0.0.0.0");

    // Leading zeros are accepted and read as decimal, so "010" is 10 and not octal 8, and a part
    // may have more than three digits.
    struct Good {
        const char* text;
        uint32_t address;
    } good[] = {{"10.0.0.1", 167772161u},
                {"255.255.255.255", 0xFFFFFFFFu},
                {"0.0.0.0", 0},
                {"010.0.0.1", 167772161u},
                {"192.168.001.020", 0xC0A80114u},
                {"1.2.3.0004", 0x01020304u}};
    for (const Good& g : good) {
        uint32_t address = 1;
        EXPECT_EQ(stringToIpv4(&address, g.text), 0) << g.text;
        EXPECT_EQ(address, g.address) << g.text;
    }
    // 4294967306 is 2^32 + 10 and would pass as 10 if the sum wrapped at 32 bits; the twenty nines
    // exceed 64 bits as well.
    const char* bad[] = {"10.0.1",   "10.0.0.256", "10..0.1",   "10.0.0.1x", " 10.0.0.1",   "+10.0.0.1",
                         "10.0.0.1 ", "10.0.0.1.", ".10.0.0.1", "",          "10.0.0.-1",   "1.2.3.4.5",
                         "10.0.0.",  "4294967306.0.0.1", "10.0.0.0x1", "10.0.0.99999999999999999999", "a.b.c.d"};
    for (const char* text : bad) {
        // A rejected text must leave the caller's address untouched.
        uint32_t address = 0xDEADBEEF;
        EXPECT_EQ(stringToIpv4(&address, text), -224) << text;
        EXPECT_EQ(address, 0xDEADBEEFu) << text;
    }
    uint32_t address = 0;
    EXPECT_EQ(stringToIpv4(&address, nullptr), -224);
}

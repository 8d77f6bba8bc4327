#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/zrmath_wide.h"
#include "tests/core/core_values_util.h"

namespace {

constexpr uint64_t P63 = uint64_t(1) << 63;

ZrBinary128 fromDouble(double d)
{
    ZrBinary128 x;
    ld_fromDouble(&x, d);
    return x;
}

double toDouble(ZrBinary128 x) { return ld_toDouble(x); }

bool same(ZrBinary128 a, ZrBinary128 b) { return memcmp(&a, &b, sizeof a) == 0; }

// floor(num * 2^95 / den) for num < den, by binary long division.
u128 ratioTimes2Pow95(u128 num, u128 den)
{
    u128 q = 0, r = num;
    for (int i = 0; i < 95; i++) {
        r <<= 1;
        q <<= 1;
        if (r >= den) {
            r -= den;
            q |= 1;
        }
    }
    return q;
}

// The DDS tuning-word chain: floor(out / in * 2^95) in binary128.
u128 ddsWord(ZrFrequency out, ZrFrequency in, int* passes)
{
    ZrBinary128 a, b, q, s;
    ld_fromZrfreq(&a, &out);
    ld_fromZrfreq(&b, &in);
    *passes = ld_divideCountingPasses(&q, a, b);
    ld_multiplyByPow2(&s, q, 95);
    ZRMATH_UINT128 word;
    ld_toUint128(&word, s);
    return toU(word);
}

}  // namespace

#ifdef __SIZEOF_INT128__
// The target's tests use the portable oracle: it must agree with the host's.
TEST(WideIntegers, PortableOracleAgreesWithTheHost)
{
    auto P = [](u128 v) { return PortableU128(uint64_t(v >> 64), uint64_t(v), 0); };
    auto same = [](PortableU128 p, u128 v) { return p.hi == uint64_t(v >> 64) && p.lo == uint64_t(v); };
    std::vector<u128> values = sampleValues(60, 8);
    for (size_t i = 0; i < values.size(); i++) {
        u128 a = values[i], b = values[(i * 5 + 1) % values.size()];
        if (b == 0)
            b = 3;
        EXPECT_TRUE(same(P(a) + P(b), a + b));
        EXPECT_TRUE(same(P(a) - P(b), a - b));
        EXPECT_TRUE(same(P(a) * P(b), a * b));
        EXPECT_TRUE(same(P(a) / P(b), a / b));
        EXPECT_TRUE(same(P(a) % P(b), a % b));
        EXPECT_TRUE(same(P(a) / P(7), a / 7));
        EXPECT_EQ(P(a) < P(b), a < b);
        EXPECT_EQ(PortableI128(P(a)) < PortableI128(P(b)), i128(a) < i128(b));
        EXPECT_EQ(PortableI128(P(a)) < 0, i128(a) < 0);
        for (uint64_t n : {0, 1, 31, 63, 64, 65, 127, 128, 200}) {
            EXPECT_TRUE(same(P(a) << n, n >= 128 ? u128(0) : a << n));
            EXPECT_TRUE(same(P(a) >> n, n >= 128 ? u128(0) : a >> n));
            EXPECT_TRUE(same(PortableI128(P(a)) >> n, u128(i128(a) >> (n >= 128 ? 127 : n))));
        }
    }
}
#endif

TEST(WideIntegers, EdgeCases)
{
    ZRMATH_UINT128 zero = toW(0), one = toW(1), ones = toW(~u128(0)), r;
    zrmath_sub_uint128(&r, &zero, &one);
    EXPECT_EQ(toU(r), ~u128(0));
    zrmath_add_uint128(&r, &ones, &one);
    EXPECT_EQ(toU(r), u128(0));

    uint64_t m = ~uint64_t(0);
    zrmath_mul_uint64(&r, &m, &m);
    EXPECT_EQ(toU(r), ~u128(0) - (u128(1) << 65) + 2);  // 2^128 - 2^65 + 1

    ZRMATH_UINT128 x = toW(u128(0x0123456789ABCDEFull) << 64 | 0xFEDCBA9876543210ull);
    r = x;
    zrmath_shiftRight_uint128(&r, 0);
    EXPECT_EQ(toU(r), toU(x));
    r = x;
    zrmath_shiftRight_uint128(&r, 64);
    EXPECT_EQ(toU(r), u128(0x0123456789ABCDEFull));
    r = x;
    zrmath_shiftRight_uint128(&r, 200);
    EXPECT_EQ(toU(r), u128(0));
    r = x;
    zrmath_shiftLeft_uint128(&r, 128);
    EXPECT_EQ(toU(r), u128(0));

    // The 64-bit operands are read as values, whatever their alignment.
    uint64_t pair[3] = {0, 0x100000001ull, 3};
    zrmath_mul_uint64(&r, &pair[1], &pair[2]);
    EXPECT_EQ(toU(r), u128(0x300000003ull));
}

TEST(WideIntegers, MatchA128BitOracle)
{
    std::vector<u128> values = sampleValues(80, 4242);
    for (size_t i = 0; i < values.size(); i++) {
        u128 av = values[i], bv = values[(i * 7 + 3) % values.size()];
        ZRMATH_UINT128 a = toW(av), b = toW(bv), r;
        zrmath_add_uint128(&r, &a, &b);
        EXPECT_EQ(toU(r), av + bv);
        zrmath_sub_uint128(&r, &a, &b);
        EXPECT_EQ(toU(r), av - bv);
        zrmath_negate_uint128(&r, &a);
        EXPECT_EQ(toU(r), u128(0) - av);
        EXPECT_EQ(zrmath_compare_uint128(&a, &b), av > bv ? 1 : (av < bv ? -1 : 0));
        EXPECT_EQ(zrmath_compare_uint128(&a, &a), 0);
        r = a;
        zrmath_add_uint128(&r, &r, &r);  // output aliasing an input
        EXPECT_EQ(toU(r), av + av);

        uint64_t a64 = uint64_t(av), b64 = uint64_t(bv >> 64);
        zrmath_mul_uint64(&r, &a64, &b64);
        EXPECT_EQ(toU(r), u128(a64) * b64);

        // 256-bit product: low half by the oracle directly, high half from
        // the four 64 x 64 partial products.
        ZRMATH_UINT256 p;
        zrmath_mul_uint128(&p, &a, &b);
        u128 lo = u128(p.w[3]) << 96 | u128(p.w[2]) << 64 | u128(p.w[1]) << 32 | p.w[0];
        u128 hi = u128(p.w[7]) << 96 | u128(p.w[6]) << 64 | u128(p.w[5]) << 32 | p.w[4];
        EXPECT_EQ(lo, av * bv);
        u128 al = uint64_t(av), ah = av >> 64, bl = uint64_t(bv), bh = bv >> 64;
        u128 mid = (al * bl >> 64) + u128(uint64_t(ah * bl)) + u128(uint64_t(al * bh));
        EXPECT_EQ(hi, ah * bh + (ah * bl >> 64) + (al * bh >> 64) + (mid >> 64));

        ZRMATH_UINT256 s, n;
        zrmath_add_uint256(&s, &p, &p);
        zrmath_negate_uint256(&n, &p);
        ZRMATH_UINT256 sum;
        zrmath_add_uint256(&sum, &p, &n);  // x + (-x) = 0 modulo 2^256
        for (uint32_t w : sum.w)
            EXPECT_EQ(w, 0u);
        u128 slo = u128(s.w[3]) << 96 | u128(s.w[2]) << 64 | u128(s.w[1]) << 32 | s.w[0];
        EXPECT_EQ(slo, lo + lo);
        EXPECT_EQ(s.w[4], uint32_t((hi << 1) | (lo >> 127)));

        for (uint32_t k : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 96u, 127u, 128u, 129u, 1000u}) {
            r = a;
            zrmath_shiftRight_uint128(&r, k);
            EXPECT_EQ(toU(r), k >= 128 ? u128(0) : av >> k) << k;
            r = a;
            zrmath_shiftLeft_uint128(&r, k);
            EXPECT_EQ(toU(r), k >= 128 ? u128(0) : av << k) << k;
        }
    }
}

TEST(WideIntegers, DoubleToFixedPoint32Point32)
{
    struct Row {
        double x;
        uint32_t integer, fraction;
    } rows[] = {
        {2.5, 2, 0x80000000u},
        {-1.0, 0, 0},
        {0.0, 0, 0},
        {NAN, 0, 0},
        {0x1p-33, 0, 0},
        {1.0 + 0x1p-32, 1, 1},
        {4294967295.75, 0xFFFFFFFFu, 0xC0000000u},
        {4294967296.0, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {1e300, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {INFINITY, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Row& row : rows) {
        uint32_t out[2] = {7, 7};
        EXPECT_EQ(zrmath_double2FixedPointU32U32(out, row.x), out);
        EXPECT_EQ(out[0], row.integer) << row.x;
        EXPECT_EQ(out[1], row.fraction) << row.x;
    }
}

TEST(Binary128, FieldsZerosAndConversions)
{
    ZrBinary128 pz, nz;
    ld_positiveZero(&pz);
    ld_negativeZero(&nz);
    EXPECT_TRUE(ld_isPositiveZero(pz) && !ld_isNegativeZero(pz));
    EXPECT_TRUE(ld_isNegativeZero(nz) && !ld_isPositiveZero(nz));
    EXPECT_EQ(nz.w3, 0x80000000u);
    EXPECT_EQ(ld_getFraction64(pz), 0u);  // the zeros have significand 0
    EXPECT_EQ(ld_getFraction64(nz), 0u);

    ZrBinary128 x = fromDouble(-1.5);
    EXPECT_EQ(x.w3, 0xBFFF8000u);
    EXPECT_EQ(ld_getSign32(x), 1u);
    EXPECT_EQ(ld_getExponent32(x), 0);
    EXPECT_EQ(ld_getFraction64(x), 0xC000000000000000ull);
    ZRMATH_UINT128 f;
    ld_getFraction128(&f, x);
    EXPECT_EQ(toU(f), u128(0xC000000000000000ull) << 64);

    // Zero gives the zero patterns, not 2^-1023.
    EXPECT_TRUE(ld_isPositiveZero(fromDouble(0.0)));
    EXPECT_TRUE(ld_isNegativeZero(fromDouble(-0.0)));
    EXPECT_EQ(std::signbit(toDouble(nz)), true);

    std::mt19937_64 rng(99);
    for (int i = 0; i < 200; i++) {
        uint64_t bits = rng();
        uint64_t e = (bits >> 52) & 0x7FF;
        if (e == 0 || e == 0x7FF)
            continue;  // normal doubles only
        double d;
        memcpy(&d, &bits, 8);
        EXPECT_EQ(toDouble(fromDouble(d)), d);
    }

    // Beyond the double's range: infinities and zeros of the right sign.
    ZrBinary128 big, tiny;
    ld_multiplyByPow2(&big, fromDouble(1.0), 1100);
    EXPECT_EQ(toDouble(big), INFINITY);
    ld_multiplyByPow2(&big, fromDouble(-1.0), 1024);
    EXPECT_EQ(toDouble(big), -INFINITY);
    ld_multiplyByPow2(&big, fromDouble(1.0), 1023);
    EXPECT_EQ(toDouble(big), 0x1p1023);
    ld_divideByPow2(&tiny, fromDouble(-1.0), 1100);
    EXPECT_EQ(toDouble(tiny), 0.0);
    EXPECT_TRUE(std::signbit(toDouble(tiny)));
    ld_divideByPow2(&tiny, fromDouble(1.0), 1022);
    EXPECT_EQ(toDouble(tiny), 0x1p-1022);

    for (uint64_t v : std::initializer_list<uint64_t>{0, 1, 3, P63, ~uint64_t(0), 0x123456789ABCDEFull,
                       uint64_t(1) << 52 | 1}) {
        ZrBinary128 b;
        ld_fromUint64(&b, v);
        EXPECT_EQ(ld_toUint64(b), v);
    }
    for (u128 v : sampleValues(100, 5)) {
        ZrBinary128 b;
        ld_fromUint64(&b, uint64_t(v));
        EXPECT_EQ(ld_toUint64(b), uint64_t(v));
    }
    ZrBinary128 z;
    ld_fromUint64(&z, 0);
    EXPECT_TRUE(ld_isPositiveZero(z));
    EXPECT_EQ(ld_toUint64(fromDouble(2.75)), 2u);
    EXPECT_EQ(ld_toUint64(fromDouble(0.5)), 0u);
}

TEST(Binary128, RangeMessagesAndSubstitutes)
{
    struct Row {
        const char* what;
        std::string message;
    };
    CapturedOutput out(false);  // standard output, not debug output

    EXPECT_EQ(ld_toUint64(fromDouble(0x1p64)), ~uint64_t(0));
    EXPECT_EQ(ld_toUint64(fromDouble(-2.0)), 0u);
    ZRMATH_UINT128 u;
    ld_toUint128(&u, fromDouble(0x1p127));
    EXPECT_EQ(toU(u), u128(1) << 127);
    ld_toUint128(&u, fromDouble(0x1p128));
    EXPECT_EQ(toU(u), ~u128(0));
    ld_toUint128(&u, fromDouble(-3.0));
    EXPECT_EQ(toU(u), u128(0));
    ZrBinary128 q;
    ld_divide(&q, fromDouble(1.0), fromDouble(0.0));
    EXPECT_EQ(toDouble(q), 1e100);

    ZrBinary128 big, small, negBig;
    ld_multiplyByPow2(&big, fromDouble(1.0), 20000);
    EXPECT_EQ(ld_getSign32(big), 0u);
    ld_multiplyByPow2(&negBig, fromDouble(-1.0), 2000000000);
    EXPECT_EQ(ld_getSign32(negBig), 1u);  // the exponent does not spill into the sign
    ld_divideByPow2(&small, fromDouble(1.0), 16383);
    EXPECT_EQ(ld_getSign32(small), 0u);
    ZrBinary128 edge;
    ld_multiplyByPow2(&edge, fromDouble(1.0), 16383);  // the largest exponent: no message
    ld_divideByPow2(&edge, fromDouble(1.0), 16382);    // the smallest: no message

    EXPECT_EQ(out.take(),
              "ld_toUint64() error: number does not fit into uint64_t\n"
              "ld_toUint64() error: number is negative\n"
              "ld_toUint128() error: number does not fit into ZRMATH_UINT128\n"
              "ld_toUint128() error: number is negative\n"
              "ld_divide(): division by zero\n"
              "ld_fromS...(): NaN, exponent too large\n"
              "ld_fromS...(): NaN, exponent too large\n"
              "ld_fromS...(): NaN, exponent too small\n");
}

TEST(Binary128, ArithmeticExamples)
{
    struct Row {
        double x, y, sum, product, quotient;
    } rows[] = {
        {3.0, 4.0, 7.0, 12.0, 0.75},
        {1.0, 0.125, 1.125, 0.125, 8.0},
        {-6.0, 1.5, -4.5, -9.0, -4.0},
        {0x1p60, -0x1p-40, 0x1p60 - 128, -0x1p20, -0x1p100},  // the sum is truncated to a double, not rounded
        {0.0, -2.0, -2.0, -0.0, -0.0},
        {-2.5, 2.5, 0.0, -6.25, -1.0},
    };
    for (const Row& row : rows) {
        ZrBinary128 x = fromDouble(row.x), y = fromDouble(row.y), r;
        ld_add(&r, x, y);
        EXPECT_EQ(toDouble(r), row.sum) << row.x << " + " << row.y;
        ld_subtract(&r, x, fromDouble(-row.y));
        EXPECT_EQ(toDouble(r), row.sum) << row.x << " - " << -row.y;
        ld_multiply(&r, x, y);
        EXPECT_EQ(toDouble(r), row.product) << row.x << " * " << row.y;
        ld_divide(&r, x, y);
        EXPECT_EQ(toDouble(r), row.quotient) << row.x << " / " << row.y;
    }
    ZrBinary128 r, x = fromDouble(7.25);
    ld_add(&r, x, fromDouble(-7.25));
    EXPECT_TRUE(ld_isPositiveZero(r));
    ld_add(&r, fromDouble(0.0), fromDouble(0.0));
    EXPECT_TRUE(ld_isPositiveZero(r));
    ld_divide(&r, fromDouble(0.0), fromDouble(-2.0));
    EXPECT_TRUE(ld_isNegativeZero(r));
    ld_invert(&r, x);
    EXPECT_EQ(toDouble(r), -7.25);
    ld_invert(&r, r);
    EXPECT_TRUE(same(r, x));
    ld_multiplyByPow2(&r, x, -3);
    EXPECT_EQ(toDouble(r), 7.25 / 8);
    ld_divideByPow2(&r, x, -3);
    EXPECT_EQ(toDouble(r), 58.0);
    // Sums beyond a double's precision are kept: (2^100 + 1) - 2^100 = 1.
    ZrBinary128 p100, one = fromDouble(1.0);
    ld_multiplyByPow2(&p100, one, 100);
    ld_add(&r, p100, one);
    ld_subtract(&r, r, p100);
    EXPECT_EQ(toDouble(r), 1.0);
}

TEST(Binary128, FrequencyRoundTripAndDebugLines)
{
    ZrFrequency f = {1, P63}, back = {9, 9};
    ZrBinary128 x;
    ld_fromZrfreq(&x, &f);
    EXPECT_EQ(toDouble(x), 1.5);
    {
        CapturedOutput out;
        ld_toZrfreq(&back, x);
        EXPECT_EQ(back.integer, 1);
        EXPECT_EQ(back.fraction, P63);
        EXPECT_EQ(out.take(),
                  "ld_toZrfreq():\n        ld_printd(): f 13835058055282163712,0, e 0, s 0\n");
    }

    ZrFrequency neg = {-2, P63};
    ld_fromZrfreq(&x, &neg);
    EXPECT_EQ(toDouble(x), -1.5);
    {
        CapturedOutput out(false);
        ld_toZrfreq(&back, x);
        EXPECT_EQ(back.integer, 0);
        EXPECT_EQ(back.fraction, 0u);
        EXPECT_EQ(out.take(), "ld_toUint128() error: number is negative\n");
    }

    // Exact within 113 bits: every whole-hertz value with a short fraction.
    for (u128 v : sampleValues(100, 31)) {
        ZrFrequency g = fromU(v >> 16 << 16);
        if (g.integer < 0)
            g.integer = -(g.integer + 1);
        g.integer >>= 15;
        ld_fromZrfreq(&x, &g);
        ZrFrequency h;
        ld_toZrfreq(&h, x);
        EXPECT_EQ(h.integer, g.integer);
        EXPECT_EQ(h.fraction, g.fraction);
    }
    ZrFrequency minimum = {INT64_MIN, 0};
    ld_fromZrfreq(&x, &minimum);
    EXPECT_EQ(toDouble(x), -0x1p63);
}

TEST(Binary128, DdsTuningWordChain)
{
    int passes = 0;
    u128 quarter = ddsWord({1500000000, 0}, {6000000000, 0}, &passes);
    EXPECT_EQ(quarter, u128(1) << 93);
    EXPECT_EQ(toW(quarter).w[2], 0x20000000u);
    u128 third = ddsWord({1000000000, 0}, {3000000000, 0}, &passes);
    EXPECT_EQ(third, (u128(1) << 95) / 3);
    EXPECT_EQ(uint64_t(third / 1000000000000000000ull), 13204693752ull);  // 13,204,693,752,377,...,722
    EXPECT_EQ(uint64_t(third % 1000000000000000000ull), 377389598923991722ull);

    // Whole-hertz and fractional ratios against the exact floor.
    std::mt19937_64 rng(2024);
    int total = 0, count = 0, most = 0;
    for (int i = 0; i < 400; i++) {
        ZrFrequency in = {int64_t(1000000000 + rng() % 11000000000ull), 0};
        ZrFrequency out = {int64_t(rng() % uint64_t(in.integer)), 0};
        if (i % 2) {
            in.fraction = rng();
            out.fraction = rng();
        }
        if (out.integer == 0 && out.fraction == 0)
            continue;
        u128 expected = ratioTimes2Pow95(toU(out), toU(in));
        EXPECT_EQ(ddsWord(out, in, &passes), expected) << out.integer << " / " << in.integer;
        EXPECT_GE(passes, 1);
        total += passes;
        most = std::max(most, passes);
        count++;
    }
    double mean = double(total) / count;
    EXPECT_LE(most, 11);
    EXPECT_GT(mean, 4.0);  // about 7 of the 11 passes
    EXPECT_LT(mean, 8.0);
}

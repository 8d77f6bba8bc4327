#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/zrmath.h"
#include "tests/core/core_values_util.h"

namespace {
constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
}  // namespace

TEST(ZrMath, Sin90TableIsTheTruncatedQuarterWave)
{
    for (int k = 0; k <= 32; k++)
        EXPECT_EQ(sin90[size_t(k)], int16_t(32767 * std::sin(k * PI / 64))) << k;
}

TEST(ZrMath, SqrtMinMaxSignAbs)
{
    EXPECT_EQ(zrmath_sqrt(0), 0.0);
    EXPECT_EQ(zrmath_sqrt(-4), 0.0);
    EXPECT_DOUBLE_EQ(zrmath_sqrt(2), std::sqrt(2.0));  // within an ulp or two: Newton steps round
    EXPECT_DOUBLE_EQ(zrmath_sqrt(0.25), 0.5);
    // Eight steps from r = x stay far from the root for large x.
    EXPECT_GT(zrmath_sqrt(1e12), 2e9);

    EXPECT_EQ(zrmath_signum(-7), -1);
    EXPECT_EQ(zrmath_signum(0), 0);
    EXPECT_EQ(zrmath_signum(INT32_MAX), 1);
    EXPECT_EQ(zrmath_abs(-7), 7);
    EXPECT_EQ(zrmath_abs(INT32_MIN), INT32_MIN);  // wraps, no trap
    EXPECT_EQ(zrmath_min(3, -2), -2);
    EXPECT_EQ(zrmath_max(3, -2), 3);

    const float nanf = std::numeric_limits<float>::quiet_NaN();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(zrmath_minf(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(zrmath_maxf(1.0f, 2.0f), 2.0f);
    EXPECT_TRUE(std::isnan(zrmath_minf(1.0f, nanf)));  // NaNs give b
    EXPECT_EQ(zrmath_minf(nanf, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(zrmath_maxf(1.0f, nanf)));
    EXPECT_TRUE(std::signbit(zrmath_mind(0.0, -0.0)));  // ties give b
    EXPECT_TRUE(std::signbit(zrmath_maxd(0.0, -0.0)));
    EXPECT_EQ(zrmath_mind(nan, 5.0), 5.0);
    EXPECT_EQ(zrmath_maxd(-1.0, -2.0), -1.0);
}

TEST(ZrMath, IntegerHelpers)
{
    struct Pow2 {
        uint32_t v, r;
    } pow2[] = {{0, 1},         {1, 1},         {2, 2},         {3, 4},          {5, 4},
                {6, 8},         {6143, 4096},   {6144, 8192},   {8192, 8192},    {12287, 8192},
                {12288, 16384}, {0x80000000u, 0x80000000u},     {0xBFFFFFFFu, 0x80000000u},
                {0xC0000000u, 0x80000000u},     {0xFFFFFFFFu, 0x80000000u}};
    for (const Pow2& row : pow2)
        EXPECT_EQ(zrmath_roundToPow2(row.v), row.r) << row.v;

    struct Log2 {
        uint32_t n, r;
    } log2[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {1023, 9}, {1024, 10}, {0xFFFFFFFFu, 31}};
    for (const Log2& row : log2)
        EXPECT_EQ(zrmath_integerLog2(row.n), row.r) << row.n;
    EXPECT_NEAR(zrmath_log2(1024.0), 10.0, 1e-12);
    EXPECT_NEAR(zrmath_log2(0.5), -1.0, 1e-12);

    EXPECT_EQ(zrmath_pow(3, 4), 81);
    EXPECT_EQ(zrmath_pow(-2, 3), -8);
    EXPECT_EQ(zrmath_pow(5, 0), 1);
    EXPECT_EQ(zrmath_pow(5, 1), 5);
    EXPECT_EQ(zrmath_pow(5, -3), 5);  // any n <= 1 other than 0 gives a
    EXPECT_EQ(zrmath_pow(2, 32), 0);  // wraps

    std::mt19937 rng(7);
    for (int i = 0; i < 1000; i++) {
        uint32_t v = rng();
        EXPECT_EQ(zrmath_gray2bin(zrmath_bin2gray(v)), v);
    }
    for (uint32_t v : {0u, 1u, 2u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(zrmath_gray2bin(zrmath_bin2gray(v)), v);
    EXPECT_EQ(zrmath_bin2gray(2), 3u);
    EXPECT_EQ(zrmath_bin2gray(3), 2u);

    struct Gcd {
        uint64_t a, b, r;
    } gcd[] = {{12, 18, 6}, {0, 5, 5}, {5, 0, 5}, {0, 0, 0}, {7, 7, 7}, {17, 5, 1},
               {1ull << 40, 1ull << 20, 1ull << 20}, {600851475143ull, 6857ull * 3, 6857}, {48, 180, 12}};
    for (const Gcd& row : gcd)
        EXPECT_EQ(zrmath_gcd(row.a, row.b), row.r) << row.a << ", " << row.b;

    struct Split {
        uint32_t a, b, c, first, second;
    } split[] = {{3, 5, 10, 3, 0}, {9, 5, 10, 7, 2}, {20, 5, 10, 10, 10}, {16, 5, 10, 10, 6}};
    for (const Split& row : split) {
        uint32_t first = 99, second = 99;
        zrmath_distributeValue2(row.a, row.b, row.c, &first, &second);
        EXPECT_EQ(first, row.first) << row.a;
        EXPECT_EQ(second, row.second) << row.a;
    }

    struct Rational {
        double x;
        uint32_t limit;
        int32_t numerator;
        uint32_t denominator;
        int32_t result;
    } rational[] = {{0.5, 100, 1, 2, 0},     {-0.5, 100, -1, 2, 1},     {PI, 1000, 355, 113, 0},
                    {0.0, 100, 0, 1, 0},     {2.0 / 3.0, 10, 2, 3, 0}, {1e6, 100, 99, 1, 0}};
    for (const Rational& row : rational) {
        uint32_t n = 0, d = 0;
        EXPECT_EQ(zrmath_rationalApproximation(row.x, row.limit, &n, &d), row.result) << row.x;
        EXPECT_EQ(int32_t(n), row.numerator) << row.x;
        EXPECT_EQ(d, row.denominator) << row.x;
    }
}

TEST(ZrMath, AnglesAndShapes)
{
    EXPECT_EQ(zrmath_degree2rad(180.0), PI);
    EXPECT_EQ(zrmath_rad2degree(PI / 2), 90.0);

    struct Fold {
        double x, r;
    } fold[] = {
        {7.0, 7.0 - TWO_PI},      {-1.0, TWO_PI - 1.0},     {TWO_PI, TWO_PI}, {-TWO_PI, 0.0},
        {2 * TWO_PI, TWO_PI},     {0.0, 0.0},               {3.0, 3.0},       {100.0, 100.0 - 15 * TWO_PI},
    };
    for (const Fold& row : fold)
        EXPECT_EQ(zrmath_fitAngleInto2rad(row.x), row.r) << row.x;
    EXPECT_EQ(zrmath_fitAngleInto2rad(TWO_PI), TWO_PI);  // whole turns may stay 2 pi
    EXPECT_EQ(zrmath_fitAngleInto2rad(-TWO_PI), 0.0);
    // Just past a whole turn below zero the eleven-digit factor leaves the turn.
    EXPECT_NEAR(zrmath_fitAngleInto2rad(-(TWO_PI + 5e-11)), -5e-11, 1e-15);
    EXPECT_NEAR(zrmath_fitAngleIntoPlusMinusPiRad(3 * PI / 2), -PI / 2, 1e-12);
    EXPECT_NEAR(zrmath_fitAngleIntoPlusMinusPiRad(-0.5), -0.5, 1e-12);

    struct Shape {
        double x, rampup, rampdown, square, triangle;
    } shapes[] = {
        {0.0, -1.0, 1.0, 1.0, 1.0},
        {PI / 2, -0.5, 0.5, -1.0, 0.0},
        {PI, 0.0, 0.0, -1.0, -1.0},
        {3 * PI / 2, 0.5, -0.5, -1.0, 0.0},
        {1.75 * PI, 0.75, -0.75, 1.0, 0.5},
        {-PI / 4, 0.75, -0.75, 1.0, 0.5},
    };
    for (const Shape& row : shapes) {
        EXPECT_EQ(zrmath_rampup(row.x), row.rampup) << row.x;
        EXPECT_EQ(zrmath_rampdown(row.x), row.rampdown) << row.x;
        EXPECT_EQ(zrmath_square(row.x), row.square) << row.x;
        EXPECT_EQ(zrmath_triangle(row.x), row.triangle) << row.x;
    }
}

TEST(ZrMath, LookupSine)
{
    struct Row {
        int16_t phase, sin;
    } rows[] = {
        {0x0000, 0},          {0x2000, 32766},  {0x6000, -32766}, {0x1000, 23169},   {0x4000, 0},
        // The mirrored quarters interpolate from the other end: 0x3000 is not 0x1000.
        {0x0100, 1607},       {0x0180, 2409},   {0x3000, 23164},  {0x5000, -23169},  {0x7FFF, 0},
        {int16_t(0x8000), 0}, {int16_t(0xA000), 32766},           {int16_t(0xF000), -23164},
    };
    for (const Row& row : rows)
        EXPECT_EQ(zrmath_sin_lookup(row.phase), row.sin) << std::hex << row.phase;
    // Cosine: the phase advanced by 0x2001 within the turn.
    for (int p = 0; p < 0x10000; p += 0x35) {
        int16_t phase = int16_t(p);
        EXPECT_EQ(zrmath_cos_lookup(phase), zrmath_sin_lookup(int16_t(((p & 0x7FFF) + 0x2001) & 0x7FFF))) << p;
    }
    EXPECT_EQ(zrmath_cos_lookup(0), 32766);
    // Linear between table entries: off by at most the chord error and truncation.
    for (int p = 0; p < 0x8000; p += 7) {
        double expected = 32767 * std::sin(p * TWO_PI / 0x8000);
        EXPECT_NEAR(zrmath_sin_lookup(int16_t(p)), expected, 14.0) << p;
    }
}

TEST(ZrMath, FastSines)
{
    const float halfPi = float(PI / 2);
    EXPECT_NEAR(zrmath_fastSin4(halfPi), 1.0f, 0.001f);
    EXPECT_NEAR(zrmath_fastSin4(-halfPi), -1.0f, 0.001f);
    EXPECT_NEAR(zrmath_fastSin3(halfPi), 1.0f, 0.001f);
    EXPECT_NEAR(zrmath_fastCos4(0.0f), 1.0f, 0.001f);
    EXPECT_EQ(zrmath_fastSin4(0.0f), 0.0f);
    EXPECT_EQ(zrmath_fastSin3(0.0f), 0.0f);
    for (float x = -50.0f; x <= 50.0f; x += 0.37f) {
        EXPECT_NEAR(zrmath_fastSin(x), std::sin(x), 0.01) << x;
        EXPECT_NEAR(zrmath_fastSin2(x), std::sin(x), 0.001) << x;
        EXPECT_NEAR(zrmath_fastSin3(x), std::sin(x), 0.001) << x;
        EXPECT_NEAR(zrmath_fastSin4(x), std::sin(x), 0.001) << x;
        EXPECT_NEAR(zrmath_fastCos4(x), std::cos(x + 0.0f), 0.001) << x;
    }
    // The same bits on every machine (float order of operations, no fused
    // multiply-add): values as the host and the 32-bit target compute them.
    struct Golden {
        float x, sin1, sin2, sin3, sin4, cos4;
    } golden[] = {
        {0x1p-1f, 0x1.eaeb84p-2f, 0x1.eaee86p-2f, 0x1.eaeeb4p-2f, 0x1.eafc78p-2f, 0x1.c1595ep-1f},
        {-0x1p+1f, -0x1.d16614p-1f, -0x1.d18f42p-1f, -0x1.d18f52p-1f, -0x1.d190dcp-1f, -0x1.aa2c08p-2f},
        {0x1.8p+1f, 0x1.2103aep-3f, 0x1.2082fep-3f, 0x1.2103a8p-3f, 0x1.21047ep-3f, -0x1.fad27cp-1f},
        {0x1.91p+6f, -0x1.1bf12cp-2f, -0x1.1bf15cp-2f, -0x1.1bf168p-2f, -0x1.1bf476p-2f, 0x1.ebe14p-1f},
        {-0x1.fp+2f, -0x1.fd3a04p-1f, -0x1.fd3c0cp-1f, -0x1.fd3c2ap-1f, -0x1.fd317ep-1f, 0x1.a92534p-4f},
    };
    for (const Golden& g : golden) {
        EXPECT_EQ(zrmath_fastSin(g.x), g.sin1) << g.x;
        EXPECT_EQ(zrmath_fastSin2(g.x), g.sin2) << g.x;
        EXPECT_EQ(zrmath_fastSin3(g.x), g.sin3) << g.x;
        EXPECT_EQ(zrmath_fastSin4(g.x), g.sin4) << g.x;
        EXPECT_EQ(zrmath_fastCos4(g.x), g.cos4) << g.x;
    }
    // Angles whose fixed-point phase does not fit a 64-bit integer: every
    // such float is a whole number of turns, so the sine is 0, and NaN too.
    for (float x : {1e20f, -1e20f, INFINITY, -INFINITY, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(zrmath_fastSin4(x), 0.0f) << x;
        EXPECT_EQ(zrmath_fastSin3(x), 0.0f) << x;
    }
}

TEST(ZrMath, SelfTestPrintsTimingAndErrorLines)
{
#if TOLV_UNDER_EMULATION
    // 10^8 sine calls in soft float take minutes under the emulator, long
    // enough to time out on a loaded machine; the host builds run it.
    GTEST_SKIP() << "the self-test's fixed 10^8 calls are too slow under emulation";
#endif
    CapturedOutput out(false);
    zrmath_testSin();
    std::istringstream lines(out.take());
    const std::regex timing(
        "zrmath_testSin\\(\\): (standard lib sin|standard lib sinf|fast sin|fast sin 3|fast sin 4) "
        "\\(10000000x\\): [0-9]+ ms");
    const char* order[] = {"standard lib sin ", "standard lib sinf ", "fast sin ", "fast sin 3 ", "fast sin 4 "};
    std::string line;
    for (int start = 0; start < 2; start++) {
        for (const char* name : order) {
            ASSERT_TRUE(std::getline(lines, line));
            EXPECT_TRUE(std::regex_match(line, timing)) << line;
            EXPECT_EQ(line.rfind(std::string("zrmath_testSin(): ") + name + "(", 0), 0u) << line;
        }
    }
    ASSERT_TRUE(std::getline(lines, line));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m,
                                 std::regex("zrmath_testSin\\(\\): err1 ([0-9.]+), err3 ([0-9.]+), err4 ([0-9.]+)")))
        << line;
    EXPECT_LT(std::stod(m[1]), 0.01);
    EXPECT_LT(std::stod(m[2]), 0.001);
    EXPECT_LT(std::stod(m[3]), 0.001);
    EXPECT_FALSE(std::getline(lines, line)) << "unexpected: " << line;  // no "huge error"
}

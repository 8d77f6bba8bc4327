/*
 * Computes scalar helpers that depend on their arguments alone, plus a self test that prints. The
 * periodic functions first reduce the angle to one turn: the waveform shapes through
 * zrmath_fitAngleInto2rad, the float sines by subtracting the rounded turn count, the fixed-point
 * sines by masking an integer phase. These last run phaseOf, foldPhase and FixedAngle, then their
 * own polynomial. Nothing needs setting up first; the one variable that outlives a call is
 * testSinSink, written by the timing loop.
 */
#include "core/zrmath.h"

#include <cmath>
#include <cstdio>

#include "core/zrstuff.h"

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double THREE_HALF_PI = 4.71238898038469;

// The fixed-point angle of the fast sines: a float product truncated to an
// integer phase. Floats from 2^51 up are multiples of every turn used here,
// so NaN, infinities and products beyond int64 (whose conversion would be
// undefined) all take phase 0, as the modulo would.
inline int64_t phaseOf(float product)
{
    if (!(std::fabs(product) < 0x1p62f))
        return 0;
    return int64_t(product);
}

// The fold of the fixed-point sines, once the angle is a phase: the phase
// into (-half, half] by the mathematical modulo, then folded to
// [0, quarter] with a sign.
inline uint64_t foldPhase(int64_t p, int64_t half, bool* negative)
{
    int64_t turn = half * 2;
    // The mask is a modulo only because turn is a power of two. With half = 8, p = 10 gives q =
    // -6, beyond the quarter of 4, so the result is 2 with negative set: sin(225 deg) = -sin(45
    // deg).
    int64_t q = int64_t((uint64_t(p) + uint64_t(half)) & uint64_t(turn - 1)) - half;
    int64_t quarter = half / 2;
    *negative = q < 0;
    if (q >= 0)
        return uint64_t(q <= quarter ? q : half - q);
    return uint64_t(q >= -quarter ? -q : q + half);
}

}  // namespace

double zrmath_sqrt(double x)
{
    if (x <= 0)
        return 0;
    double r = x;
    // A start far above the root is only about halved by each step, so the count bounds the usable
    // range: x = 4 runs 4, 2.5, 2.05, 2.0006, while x = 1e6 stops near 3991.
    for (int i = 0; i < 8; i++)
        r = (r * r + x) / (2 * r);
    return r;
}

int32_t zrmath_signum(int32_t a) { return a > 0 ? 1 : (a < 0 ? -1 : 0); }
// Negating as unsigned avoids signed overflow; INT32_MIN comes back unchanged.
int32_t zrmath_abs(int32_t a) { return a < 0 ? int32_t(0u - uint32_t(a)) : a; }
int32_t zrmath_min(int32_t a, int32_t b) { return b < a ? b : a; }
int32_t zrmath_max(int32_t a, int32_t b) { return b < a ? a : b; }
float zrmath_minf(float a, float b) { return b > a ? a : b; }
float zrmath_maxf(float a, float b) { return a > b ? a : b; }
double zrmath_mind(double a, double b) { return b > a ? a : b; }
double zrmath_maxd(double a, double b) { return a > b ? a : b; }

uint32_t zrmath_roundToPow2(uint32_t v)
{
    if (v == 0)
        return 1;
    uint32_t k = zrmath_integerLog2(v);
    // 64 bits, as 2 * v and 3 * p can exceed 32. For v = 6, 12 >= 12 gives 8; for v = 5, 10 < 12
    // leaves 4.
    uint64_t p = uint64_t(1) << k;
    // 1.5 * 2^k and above round up; 2^32 does not fit, so 2^31 stays.
    if (2 * uint64_t(v) >= 3 * p && k < 31)
        p <<= 1;
    return uint32_t(p);
}

uint32_t zrmath_integerLog2(uint32_t n) { return n <= 1 ? 0 : uint32_t(31 - __builtin_clz(n)); }

double zrmath_log2(double x) { return log(x) * 1.4426950408889634; }

int32_t zrmath_pow(int32_t a, int32_t n)
{
    if (n == 0)
        return 1;
    // Wrapping, as the target's multiplication does.
    uint32_t r = uint32_t(a);
    for (int32_t i = 1; i < n; i++)
        r *= uint32_t(a);
    return int32_t(r);
}

double zrmath_degree2rad(double x) { return (x + x) * PI / 360; }
double zrmath_rad2degree(double x) { return x * 360 / TWO_PI; }

double zrmath_fitAngleInto2rad(double x)
{
    // The factor lies just below 1 / (2*pi), so x = 2*pi counts no whole turn and comes back as it
    // is.
    if (x >= TWO_PI)
        return x + floor(x * 0.15915494309) * (-TWO_PI);
    // One turn more than the floor lifts the result above zero: x = -7 gives floor(1.11) + 1 = 2
    // turns and 5.566.
    if (x < 0)
        return x + (floor(-x * 0.15915494309) + 1) * TWO_PI;
    return x;
}

double zrmath_fitAngleIntoPlusMinusPiRad(double x) { return zrmath_fitAngleInto2rad(x + PI) - PI; }

double zrmath_rampup(double x) { return (zrmath_fitAngleInto2rad(x) - PI) / PI; }
double zrmath_rampdown(double x) { return (PI - zrmath_fitAngleInto2rad(x)) / PI; }

double zrmath_square(double x)
{
    double a = zrmath_fitAngleInto2rad(x);
    return a < HALF_PI || a > THREE_HALF_PI ? 1.0 : -1.0;
}

// In phase with the cosine, like zrmath_square: 1 at 0, -1 at pi and 1 again at 2*pi, so either
// end of the folded turn gives the same value.
double zrmath_triangle(double x)
{
    double a = zrmath_fitAngleInto2rad(x);
    return a < PI ? (HALF_PI - a) / HALF_PI : (a - THREE_HALF_PI) / HALF_PI;
}

uint32_t zrmath_bin2gray(uint32_t v) { return v ^ (v >> 1); }

uint32_t zrmath_gray2bin(uint32_t g)
{
    // Each step doubles the run of higher bits XORed into a bit. Gray 110 becomes 111 at the shift
    // by 2 and 100 at the shift by 1, which is 4.
    g ^= g >> 16;
    g ^= g >> 8;
    g ^= g >> 4;
    g ^= g >> 2;
    g ^= g >> 1;
    return g;
}

// first takes everything below b, then both share the increase until first reaches c, then second
// fills up to c. With b = 4 and c = 10, a = 9 gives 6 and 3, a = 18 gives 10 and 8, and a = 25
// gives 10 and 10, dropping the excess.
void zrmath_distributeValue2(uint32_t a, uint32_t b, uint32_t c, uint32_t* first, uint32_t* second)
{
    if (a < b) {
        *first = a;
        *second = 0;
    } else if (a < 2 * c - b) {
        *first = (a + b) / 2;
        *second = (a - b + 1) / 2;
    } else {
        *first = c;
        *second = 2 * c < a ? c : a - c;
    }
}

int32_t zrmath_rationalApproximation(double x, uint32_t limit, uint32_t* numerator, uint32_t* denominator)
{
    double ax = fabs(x);
    // Keeps low <= |x| <= up with med as their mediant; up starts at 1/0 so that ratios above 1
    // can be reached. For 0.4 and limit 6, med runs 1/1, 1/2, 1/3, 2/5 and stops at 3/8, leaving
    // up = 2/5 as the closer bound.
    uint32_t lowN = 0, lowD = 1, upN = 1, upD = 0, medN = 1, medD = 1;
    while (medD < limit && medN < limit) {
        if (double(medD) * ax > double(medN)) {
            lowN = medN;
            lowD = medD;
            medN += upN;
            medD += upD;
        } else {
            upN = medN;
            upD = medD;
            medN += lowN;
            medD += lowD;
        }
    }
    // 1/0 has distance infinity and is never the closer one.
    uint32_t n = lowN, d = lowD;
    if (fabs(double(upN) / double(upD) - ax) < fabs(double(lowN) / double(lowD) - ax)) {
        n = upN;
        d = upD;
    }
    *numerator = x < 0 ? 0u - n : n;
    *denominator = d;
    return x < 0 ? 1 : 0;
}

uint64_t zrmath_gcd(uint64_t a, uint64_t b)
{
    uint64_t multiplier = 1;
    while (a != 0 && b != 0 && a != b) {
        bool aEven = (a & 1) == 0, bEven = (b & 1) == 0;
        if (aEven && bEven) {
            a >>= 1;
            b >>= 1;
            multiplier <<= 1;
        } else if (aEven) {
            a >>= 1;
        } else if (bEven) {
            b >>= 1;
        } else {
            uint64_t* larger = a > b ? &a : &b;
            uint64_t smaller = a > b ? b : a;
            // Odd numbers equal modulo 4 have a difference divisible by 4, otherwise their sum is;
            // either way the gcd is kept. 12 and 18 become 6 and 9 with multiplier 2, then 3 and
            // 9, then 3 and 12 / 4 = 3: result 6.
            if ((a & 3) == (b & 3))
                *larger = (*larger - smaller) / 4;
            else
                *larger = (a + b) / 4;
        }
    }
    return (a == 0 ? b : a) * multiplier;
}

float zrmath_fastSin(float x)
{
    float t = x * 0.15915494f;
    float a = (t - roundf(t)) * 6.2831855f;
    // sin(pi - a) = sin(a) folds a into [-pi/2, pi/2], where the short polynomial holds; at pi/2
    // it gives about 1.0005.
    if (a < -1.5707964f)
        a = -3.1415927f - a;
    else if (a > 1.5707964f)
        a = 3.1415927f - a;
    float a3 = a * a * a;
    float a5 = a3 * a * a;
    return a - a3 * 0.16666667f + a5 * 0.007916667f;
}

float zrmath_fastSin2(float x)
{
    float t = x * 0.15915494f;
    float a = (t - roundf(t)) * 6.2831855f;
    // a is not folded here and reaches pi, hence the terms up to a11; the next one, a^13 / 13!, is
    // about 0.0005 there.
    float a2 = a * a;
    float a3 = a2 * a, a5 = a3 * a2, a7 = a5 * a2, a9 = a7 * a2, a11 = a9 * a2;
    return a - a3 * 0.16666667f + a5 * 0.008333334f - a7 * 0.0001984127f + a9 * 2.7557319e-6f - a11 * 2.5052108e-8f;
}

namespace {

// The fixed-point sines share their steps: the angle as a phase of 2^bits
// units a turn, folded to a quarter, in radians with bits fraction bits,
// and the odd powers of it; only the polynomials differ.
template <int bits>
struct FixedAngle {
    bool negative;
    uint64_t r, r2, r3, r5;
    FixedAngle(float product, uint64_t radians)
    {
        // y is at most a quarter turn, 2^(bits - 2), so r stays below 2^(bits + 1) and the
        // products below fit 64 bits for the 27 and 28 bits in use.
        uint64_t y = foldPhase(phaseOf(product), int64_t(1) << (bits - 1), &negative);
        r = y * radians >> bits;
        r2 = r * r >> bits;
        r3 = r2 * r >> bits;
        r5 = r3 * r2 >> bits;
    }
    float result(uint64_t s) const
    {
        float v = float(s) * (1.0f / float(int64_t(1) << bits));  // exact: a power of two
        return negative ? -v : v;
    }
};

}  // namespace

float zrmath_fastSin4(float x)
{
    // The multiplier is 2^28 / (2*pi), phase units per radian; the second argument is 2*pi * 2^28.
    // With r at most pi/2 the unsigned subtraction cannot pass below zero.
    FixedAngle<28> a(x * 42722828.0f, 1686629713u);
    return a.result(a.r - (a.r3 * 44581390u >> 28) + (a.r5 * 2049175u >> 28));
}

float zrmath_fastSin3(float x)
{
    FixedAngle<27> a(x * 21361414.0f, 843314857u);
    uint64_t r7 = a.r5 * a.r2 >> 27;
    return a.result(a.r - (a.r3 * 22368296u >> 27) + (a.r5 * 1115664u >> 27) - (r7 * 24819u >> 27));
}

float zrmath_fastCos4(float x) { return zrmath_fastSin4(x + 1.5707964f); }

int16_t zrmath_sin_lookup(int16_t phase)
{
    int32_t p = phase & 0x7FFF;  // bit 15 dropped
    // Bits 8-12 pick one of 32 segments, bits 0-7 the place in it: phase 0x0180 lies halfway from
    // 1607 to 3211 and gives 2409.
    int32_t s = (p >> 8) & 31;
    int32_t f = p & 0xFF;
    if (p & 0x2000) {  // second or fourth quarter: mirrored
        // Counting back from 0x1FFF makes phase 0x2000 repeat the 32766 of 0x1FFF and keeps s + 1
        // within the table.
        s = 31 - s;
        f = 255 - f;
    }
    int16_t v = int16_t(sin90[s] + ((f * (sin90[s + 1] - sin90[s])) >> 8));
    return (p & 0x4000) ? int16_t(-v) : v;
}

int16_t zrmath_cos_lookup(int16_t phase)
{
    int32_t p = phase & 0x7FFF;
    // Modulo 0x8000 this adds 0x2001, a quarter turn and one step; subtracting instead keeps the
    // argument within int16_t.
    return zrmath_sin_lookup(int16_t(p - 0x5FFF));
}

namespace {

volatile float testSinSink;

template <typename F>
int timeCalls(F f, float start)
{
    uint64_t t0 = zr_abstime_ms();
    float angle = start;
    float sum = 0;
    for (int i = 0; i < 10000000; i++) {
        // Near 10 a float step is about 9.5e-7, so the angle still moves; from 32 up this
        // increment would round away.
        angle += 1e-6f;
        sum += f(angle);
    }
    // The volatile store keeps the compiler from dropping the loop as unused.
    testSinSink = sum;
    return int(zr_abstime_ms() - t0);
}

}  // namespace

void zrmath_testSin(void)
{
    for (float start : {1.0f, 10.0f}) {
        printf("zrmath_testSin(): standard lib sin (10000000x): %d ms\n",
               timeCalls([](float a) { return float(sin(double(a))); }, start));
        printf("zrmath_testSin(): standard lib sinf (10000000x): %d ms\n",
               timeCalls([](float a) { return sinf(a); }, start));
        printf("zrmath_testSin(): fast sin (10000000x): %d ms\n", timeCalls(zrmath_fastSin, start));
        printf("zrmath_testSin(): fast sin 3 (10000000x): %d ms\n", timeCalls(zrmath_fastSin3, start));
        printf("zrmath_testSin(): fast sin 4 (10000000x): %d ms\n", timeCalls(zrmath_fastSin4, start));
    }
    float err1 = 0, err3 = 0, err4 = 0;
    for (float x = -100.0f; x <= 100.0f; x = float(double(x) + 0.01)) {
        float ref = sinf(x);
        float e1 = fabsf(zrmath_fastSin(x) - ref);
        float e3 = fabsf(zrmath_fastSin3(x) - ref);
        float e4 = fabsf(zrmath_fastSin4(x) - ref);
        if (e3 > 0.1f || e4 > 0.1f)
            printf("huge error, check fastSin()\n");
        err1 = zrmath_maxf(err1, e1);
        err3 = zrmath_maxf(err3, e3);
        err4 = zrmath_maxf(err4, e4);
    }
    printf("zrmath_testSin(): err1 %f, err3 %f, err4 %f\n", double(err1), double(err3), double(err4));
    fflush(stdout);
}

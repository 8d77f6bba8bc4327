// Small numeric helpers shared by the measurement engine and the drivers:
// square root, minimum and maximum, rounding to powers of two, angles and
// waveform shapes, Gray code, rational approximation, gcd, fast sines and
// the lookup-table sine, and the self test of the fast sines.
#pragma once

#include <array>
#include <cstdint>

// First quarter wave, entry k = 32767 * sin(k * pi / 64) truncated.
constexpr std::array<int16_t, 33> sin90 = {
    0,     1607,  3211,  4807,  6392,  7961,  9511,  11038, 12539, 14009, 15446,
    16845, 18204, 19519, 20787, 22004, 23169, 24278, 25329, 26318, 27244, 28105,
    28897, 29621, 30272, 30851, 31356, 31785, 32137, 32412, 32609, 32727, 32767,
};

// 8 Newton steps from r = x; 0 for x <= 0. Far from the root for large x.
double zrmath_sqrt(double x);
int32_t zrmath_signum(int32_t a);
int32_t zrmath_abs(int32_t a);
int32_t zrmath_min(int32_t a, int32_t b);
int32_t zrmath_max(int32_t a, int32_t b);
float zrmath_minf(float a, float b);  // ties and NaNs give b
float zrmath_maxf(float a, float b);
double zrmath_mind(double a, double b);
double zrmath_maxd(double a, double b);
// Nearest power of two, 1.5 * 2^k rounding up; 0 gives 1; from 3 * 2^30 on
// 2^31.
uint32_t zrmath_roundToPow2(uint32_t v);
uint32_t zrmath_integerLog2(uint32_t n);  // floor(log2 n), 0 for n <= 1
double zrmath_log2(double x);
int32_t zrmath_pow(int32_t a, int32_t n);

// Angles in radians.
double zrmath_degree2rad(double x);
double zrmath_rad2degree(double x);
// Folded into one turn; whole turns may come out as 2*pi.
double zrmath_fitAngleInto2rad(double x);
double zrmath_fitAngleIntoPlusMinusPiRad(double x);
double zrmath_rampup(double x);
double zrmath_rampdown(double x);
double zrmath_square(double x);
double zrmath_triangle(double x);

uint32_t zrmath_bin2gray(uint32_t v);
uint32_t zrmath_gray2bin(uint32_t g);

// Splits a into two parts (unsigned arithmetic, wrapping).
void zrmath_distributeValue2(uint32_t a, uint32_t b, uint32_t c, uint32_t* first, uint32_t* second);
// Nearest fraction with numerator and denominator below limit (Stern-Brocot
// search). Returns 1 for x < 0, whose numerator is stored negated (two's
// complement), else 0.
int32_t zrmath_rationalApproximation(double x, uint32_t limit, uint32_t* numerator, uint32_t* denominator);
// Binary gcd; a + b is formed in 64 bits, so operands from 2^63 up can lose
// the carry.
uint64_t zrmath_gcd(uint64_t a, uint64_t b);

// Fast sines of x radians: polynomial in float (fastSin, fastSin2) or in
// fixed point after one float multiply (fastSin3, fastSin4).
float zrmath_fastSin(float x);
float zrmath_fastSin2(float x);
float zrmath_fastSin3(float x);
float zrmath_fastSin4(float x);
float zrmath_fastCos4(float x);

// Lookup phase: a full turn is 0x8000 (bit 15 ignored); amplitude 32767.
int16_t zrmath_sin_lookup(int16_t phase);
int16_t zrmath_cos_lookup(int16_t phase);

// Timing and accuracy of the fast sines, printed on standard output.
void zrmath_testSin(void);

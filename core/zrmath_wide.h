// Wide unsigned integers on 32-bit words, 32.32 fixed point, and software
// IEEE 754 binary128 numbers for the DDS tuning words. Pure functions on
// caller-owned values; no heap, no state.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"

// Unsigned 128-bit integer, least significant word first (unlike
// ZrFrequency, whose first half is the integer hertz).
struct ZRMATH_UINT128 {
    uint32_t w[4];
};
// Unsigned 256-bit integer for full 128 x 128 products.
struct ZRMATH_UINT256 {
    uint32_t w[8];
};
static_assert(sizeof(ZRMATH_UINT128) == 16 && sizeof(ZRMATH_UINT256) == 32);

// ---- wide integers (the output may be one of the inputs)
void zrmath_add_uint128(ZRMATH_UINT128* out, const ZRMATH_UINT128* a, const ZRMATH_UINT128* b);
void zrmath_sub_uint128(ZRMATH_UINT128* out, const ZRMATH_UINT128* a, const ZRMATH_UINT128* b);
void zrmath_negate_uint128(ZRMATH_UINT128* out, const ZRMATH_UINT128* a);
int zrmath_compare_uint128(const ZRMATH_UINT128* a, const ZRMATH_UINT128* b);  // 1, 0, -1
void zrmath_mul_uint64(ZRMATH_UINT128* out, const uint64_t* a, const uint64_t* b);
void zrmath_mul_uint128(ZRMATH_UINT256* out, const ZRMATH_UINT128* a, const ZRMATH_UINT128* b);
void zrmath_add_uint256(ZRMATH_UINT256* out, const ZRMATH_UINT256* a, const ZRMATH_UINT256* b);
void zrmath_negate_uint256(ZRMATH_UINT256* out, const ZRMATH_UINT256* a);
// Logical shifts in place by any n; 128 or more gives 0.
void zrmath_shiftRight_uint128(ZRMATH_UINT128* x, uint32_t n);
void zrmath_shiftLeft_uint128(ZRMATH_UINT128* x, uint32_t n);

// out = {integer, fraction in units of 2^-32}, truncated. NaN and x <= 0
// give {0, 0}; x >= 2^32 gives the largest value. Returns out.
uint32_t* zrmath_double2FixedPointU32U32(uint32_t out[2], double x);

// ---- software binary128
// w3: sign (bit 31), biased exponent (bits 16-30, bias 16383), top 16
// fraction bits; w2..w0 the other 96, w0 least significant. +0 and -0 are
// the only zeros; every other pattern is taken as a normalised number.
struct ZrBinary128 {
    uint32_t w0, w1, w2, w3;
};
static_assert(sizeof(ZrBinary128) == 16);

void ld_positiveZero(ZrBinary128* out);
void ld_negativeZero(ZrBinary128* out);
int ld_isPositiveZero(ZrBinary128 x);
int ld_isNegativeZero(ZrBinary128 x);
uint32_t ld_getSign32(ZrBinary128 x);
int32_t ld_getExponent32(ZrBinary128 x);  // unbiased
// Leading significand bits, the implicit 1 at the top (0 for the zeros).
uint64_t ld_getFraction64(ZrBinary128 x);
void ld_getFraction128(ZRMATH_UINT128* out, ZrBinary128 x);
// 1.f x 2^exponent from a significand whose leading 1 belongs at bit 112;
// prints a message (and stores no valid number) when the exponent leaves
// the range.
void ld_fromSignExponentFraction(ZrBinary128* out, uint32_t sign, int32_t exponent, const ZRMATH_UINT128* fraction);
void ld_fromUint64(ZrBinary128* out, uint64_t v);
void ld_fromZrfreq(ZrBinary128* out, const ZrFrequency* f);
void ld_fromDouble(ZrBinary128* out, double d);
double ld_toDouble(ZrBinary128 x);
uint64_t ld_toUint64(ZrBinary128 x);
void ld_toUint128(ZRMATH_UINT128* out, ZrBinary128 x);
void ld_toZrfreq(ZrFrequency* out, ZrBinary128 x);
void ld_invert(ZrBinary128* out, ZrBinary128 x);
void ld_multiplyByPow2(ZrBinary128* out, ZrBinary128 x, int32_t n);
void ld_divideByPow2(ZrBinary128* out, ZrBinary128 x, int32_t n);
void ld_add(ZrBinary128* out, ZrBinary128 x, ZrBinary128 y);
void ld_subtract(ZrBinary128* out, ZrBinary128 x, ZrBinary128 y);
void ld_multiply(ZrBinary128* out, ZrBinary128 x, ZrBinary128 y);
void ld_divide(ZrBinary128* out, ZrBinary128 x, ZrBinary128 y);
// Debug line with the working significand, the exponent and the sign.
void ld_printd(ZrBinary128 x);

// ld_divide, returning the pass (1 to 11) in which the remainder closed, or
// 0 when it did not; for the tests and the benchmark.
int ld_divideCountingPasses(ZrBinary128* out, ZrBinary128 x, ZrBinary128 y);

// Frequency and power values: the 128-bit fixed-point frequency with its
// arithmetic, conversions and arrays, the power value, the scratch values
// that getters hand out by address, and IPv4 text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/zrtypes.h"

// integer + fraction * 2^-64 Hz. As 128 bits it is a two's-complement
// number whose upper half is the integer part; the fraction is never
// negative, so -1.5 Hz is (-2, 2^63). All arithmetic wraps modulo 2^128.
struct ZrFrequency {
    int64_t integer;    // whole hertz
    uint64_t fraction;  // units of 2^-64 Hz
};
static_assert(sizeof(ZrFrequency) == 16 && offsetof(ZrFrequency, fraction) == 8, "ZrFrequency is exchanged as 16 bytes");

// A power or attenuation in dBm or dB.
typedef float ZrPower;

// Scratch values: a getter that hands out a value by address writes it here
// and returns the address; the next such call overwrites it.
extern ZrFrequency globalZrFreq;
extern ZrPower globalZrPow;
extern ZrTime globalZrTime;
extern double globalZrAngle;

// ---- arithmetic (dst may be one of the operands)
int zrfreqNegative(const ZrFrequency* x);
void zrfreqInvert(ZrFrequency* dst, const ZrFrequency* x);
void zrfreqAdd(ZrFrequency* dst, const ZrFrequency* x, const ZrFrequency* y);
void zrfreqSubtract(ZrFrequency* dst, const ZrFrequency* x, const ZrFrequency* y);
// n is taken as an unsigned 32-bit factor.
ZrFrequency* zrfreqMultiplyByInt32(ZrFrequency* dst, const ZrFrequency* x, int32_t n);
// x taken as unsigned 128 bits; the 32 bits above the 128 go to *overflow
// when it is given.
void zrfreqMultiplyByUint32_ov(ZrFrequency* dst, const ZrFrequency* x, uint32_t n, uint32_t* overflow);
// factor = {integer, fraction / 2^32}, unsigned 32.32 fixed point.
void zrfreqMultiplyByFixedPointU32U32(ZrFrequency* dst, const ZrFrequency* x, const uint32_t factor[2]);
// *d should lie in 0 to 2^32; it is converted to 32.32 fixed point first.
void zrfreqMultiplyByDouble(ZrFrequency* dst, const ZrFrequency* x, const double* d);
// Truncated toward zero. A divisor of 0 or below gives 0 Hz (and a debug line).
void zrfreqDivideByInt32(ZrFrequency* dst, const ZrFrequency* x, int32_t n);
ZrFrequency* zrfreqShiftRight(ZrFrequency* x, int32_t n);  // arithmetic, in place
void zrfreqShiftLeft(ZrFrequency* x, int32_t n);           // in place
int zrfreqCompare(const ZrFrequency* x, const ZrFrequency* y);  // 1, 0, -1
// Clamps in place to whole-hertz bounds; a bound reached has fraction 0.
ZrFrequency* zrfreqLimitInt(ZrFrequency* x, int64_t min, int64_t max);

// ---- conversions (out may be NULL)
double zrfreq2double(const ZrFrequency* x, double* out);
float zrfreq2float(const ZrFrequency* x, float* out);
// Integer part = floor(*d). NaN gives 0 Hz; values beyond the range
// saturate at the largest or smallest frequency.
void double2zrfreq(const double* d, ZrFrequency* dst);
void float2zrfreq(const float* f, ZrFrequency* dst);
// Exact decimal text of a frequency: "-" for negative values, the whole
// hertz, "." and exactly 20 truncated fraction digits. Returns 0 with the
// length in *len (len may be NULL); -400 with length 0 when freq or buf is
// NULL or the text does not fit (then as much as fits is written, always
// NUL-terminated inside size; size 0 writes nothing). The SCPI answers use
// it through scpi_zr_freq2str.
int zrfreq2str(const ZrFrequency* freq, char* buf, size_t size, size_t* len);
// Debug line with the exact decimal text.
void zrfreqPrint(const ZrFrequency* x);

// ---- arrays: caller-owned array, its capacity and a count by pointer
// Keeps one slot free and skips an exact zero; -321 when full.
int zrfreqAppend(ZrFrequency* array, int32_t capacity, int32_t* count, ZrFrequency value);
// Fills the array and skips values below 1 Hz; -321 when full.
int zrfreqArrayAppend(ZrFrequency* array, int32_t capacity, int32_t* count, ZrFrequency value);
void zrfreqSortArrayAscending(ZrFrequency* array, int32_t count);
// Removes every repeat, keeping first occurrences in their order.
void zrfreqSkipArrayMultiples(ZrFrequency* array, int32_t count, int32_t* newCount);
int64_t* sortInt64Array(int64_t* array, int32_t count);
void skipInt64ArrayMultiples(int64_t* array, int32_t count, int32_t* newCount);

// ---- power values (results also returned)
ZrPower zrpowMultiplyByInt32(ZrPower* dst, const ZrPower* p, int32_t n);
ZrPower zrpowMultiplyByUint32(ZrPower* dst, const ZrPower* p, uint32_t n);
ZrPower zrpowDivideByInt32(ZrPower* dst, const ZrPower* p, int32_t n);
ZrPower zrpowAdd(ZrPower* dst, const ZrPower* a, const ZrPower* b);
ZrPower zrpowSubtract(ZrPower* dst, const ZrPower* a, const ZrPower* b);
int zrpowCompare(const ZrPower* a, const ZrPower* b);  // 0 also when either is NaN

// ---- IPv4 text of a host-order address, most significant byte first
constexpr size_t IPV4_STRING_SIZE = 16;  // "255.255.255.255" and NUL
int ipv4ToString(char buf[IPV4_STRING_SIZE], uint32_t address);
// Strict dotted quad: digits and exactly three "."; -224 on any fault,
// leaving *address untouched.
int stringToIpv4(uint32_t* address, const char* text);

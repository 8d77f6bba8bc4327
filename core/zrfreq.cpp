/*
 * Calculates with frequencies as 128-bit fixed-point numbers held in two 64-bit halves, and adds
 * conversions, small array helpers, float power values and IPv4 text. The arithmetic works on
 * unsigned halves, where wrapping is defined, and passes carries and borrows between them by hand.
 * Results are complete before store writes them, which is why dst may be an operand. Multiplying
 * by a double goes through the fixed-point factor and from there through zrfreqMultiplyByInt32,
 * zrfreqShiftRight and zrfreqAdd.
 */
#include "core/zrfreq.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrmath_wide.h"

ZrFrequency globalZrFreq;
ZrPower globalZrPow;
ZrTime globalZrTime;
double globalZrAngle;

namespace {

// The two halves as unsigned numbers, so that every operation wraps.
inline uint64_t hi(const ZrFrequency* x) { return uint64_t(x->integer); }

inline void store(ZrFrequency* dst, uint64_t high, uint64_t low)
{
    dst->integer = int64_t(high);
    dst->fraction = low;
}

constexpr uint64_t LOW32 = 0xFFFFFFFFu;

}  // namespace

int zrfreqNegative(const ZrFrequency* x) { return x->integer < 0 ? 1 : 0; }

// Two's-complement negation, all bits flipped plus one; the one reaches the upper half only when
// the fraction is 0. 1.5 Hz as (1, 2^63) becomes (-2, 2^63). The smallest value, -2^63 Hz, has no
// counterpart and stays itself.
void zrfreqInvert(ZrFrequency* dst, const ZrFrequency* x)
{
    uint64_t low = 0 - x->fraction;
    uint64_t high = x->fraction == 0 ? 0 - hi(x) : ~hi(x);
    store(dst, high, low);
}

void zrfreqAdd(ZrFrequency* dst, const ZrFrequency* x, const ZrFrequency* y)
{
    uint64_t low = x->fraction + y->fraction;
    // An unsigned sum that wrapped is smaller than either operand, which reveals the carry.
    uint64_t carry = low < x->fraction ? 1 : 0;
    store(dst, hi(x) + hi(y) + carry, low);
}

void zrfreqSubtract(ZrFrequency* dst, const ZrFrequency* x, const ZrFrequency* y)
{
    // 1 - 0.25 Hz borrows: the integer part drops to 0 and the fraction wraps to 3 * 2^62, which
    // is 0.75.
    uint64_t borrow = x->fraction < y->fraction ? 1 : 0;
    store(dst, hi(x) - hi(y) - borrow, x->fraction - y->fraction);
}

ZrFrequency* zrfreqMultiplyByInt32(ZrFrequency* dst, const ZrFrequency* x, int32_t n)
{
    // Going through uint32_t prevents sign extension, so n = -1 multiplies by 4294967295.
    uint64_t m = uint32_t(n);
    uint64_t lo = m * (x->fraction & LOW32);
    uint64_t mid = m * (x->fraction >> 32) + (lo >> 32);  // cannot overflow: < 2^64
    uint64_t fraction = (mid << 32) | (lo & LOW32);
    // The bits of mid above 32 are the whole hertz that came out of the fraction. For 0.5 Hz times
    // 3, mid is 3 * 2^31: its upper part gives 1 Hz and the rest 2^63, so 1.5 Hz.
    store(dst, hi(x) * m + (mid >> 32), fraction);
    return dst;
}

void zrfreqMultiplyByUint32_ov(ZrFrequency* dst, const ZrFrequency* x, uint32_t n, uint32_t* overflow)
{
    // Four 32-bit words, least significant first, times n with a running carry.
    const uint64_t words[4] = {x->fraction & LOW32, x->fraction >> 32, hi(x) & LOW32, hi(x) >> 32};
    uint64_t out[4];
    uint64_t carry = 0;
    for (int i = 0; i < 4; i++) {
        // At most (2^32 - 1)^2 + 2^32 - 1, which still fits in 64 bits.
        uint64_t p = words[i] * n + carry;
        out[i] = p & LOW32;
        carry = p >> 32;
    }
    store(dst, (out[3] << 32) | out[2], (out[1] << 32) | out[0]);
    if (overflow)
        *overflow = uint32_t(carry);
}

// Adds x times the whole part and x / 2^32 times the fraction part, so {2, 2^31} multiplies by
// 2.5. Shifting before the second multiplication keeps that product within 128 bits, but drops the
// low 32 bits of x: the result may be low by less than 2^-32 Hz.
void zrfreqMultiplyByFixedPointU32U32(ZrFrequency* dst, const ZrFrequency* x, const uint32_t factor[2])
{
    ZrFrequency whole, part, shifted = *x;
    zrfreqMultiplyByInt32(&whole, x, int32_t(factor[0]));
    zrfreqShiftRight(&shifted, 32);
    zrfreqMultiplyByInt32(&part, &shifted, int32_t(factor[1]));
    zrfreqAdd(dst, &whole, &part);
}

void zrfreqMultiplyByDouble(ZrFrequency* dst, const ZrFrequency* x, const double* d)
{
    uint32_t factor[2];
    zrmath_double2FixedPointU32U32(factor, *d);
    zrfreqMultiplyByFixedPointU32U32(dst, x, factor);
}

void zrfreqDivideByInt32(ZrFrequency* dst, const ZrFrequency* x, int32_t n)
{
    if (n <= 0) {
        // A divisor read from a file may be 0; a trap would end the program.
        printd("zrfreqDivideByInt32(): divisor %d refused, result 0 Hz\n", int(n));
        store(dst, 0, 0);
        return;
    }
    // The division runs on the magnitude and the sign is put back at the end, which is what
    // truncates toward zero for negative values.
    bool negative = x->integer < 0;
    ZrFrequency m = *x;
    if (negative)
        zrfreqInvert(&m, x);
    // Long division: the whole hertz as one 64-bit number, then each 32-bit
    // half of the fraction with the remainder of the step before in front.
    uint64_t d = uint64_t(n);
    // Read as unsigned, so the magnitude of -2^63 Hz, which zrfreqInvert cannot make positive, is
    // still right.
    uint64_t whole = hi(&m);
    uint64_t q0 = whole / d;
    uint64_t r = whole % d;
    // The remainder is below d and so below 2^31, hence the shift loses nothing. For 1 Hz / 4 the
    // remainder 1 gives upper = 2^32 and q1 = 2^30, a fraction of 2^62, which is 0.25.
    uint64_t upper = (r << 32) | (m.fraction >> 32);
    uint64_t q1 = upper / d;
    r = upper % d;
    uint64_t lower = (r << 32) | (m.fraction & LOW32);
    uint64_t q2 = lower / d;
    store(dst, q0, (q1 << 32) | q2);
    if (negative)
        zrfreqInvert(dst, dst);
}

// Shifts both halves as one signed number, so it rounds down: a negative value ends at -2^-64 Hz,
// not at 0. Counts of 0 or less change nothing, which also keeps 64 - n below the full word width,
// where a shift is undefined.
ZrFrequency* zrfreqShiftRight(ZrFrequency* x, int32_t n)
{
    if (n <= 0)
        return x;
    int64_t high = x->integer;
    if (n >= 64) {
        // From 64 on, the integer part moves into the fraction and the sign fills the upper half.
        // The shift is held at 63, the largest one defined for 64 bits.
        int32_t k = n >= 127 ? 63 : n - 64;
        store(x, uint64_t(high >> 63), uint64_t(high >> k));
        return x;
    }
    store(x, uint64_t(high >> n), (x->fraction >> n) | (hi(x) << (64 - n)));
    return x;
}

void zrfreqShiftLeft(ZrFrequency* x, int32_t n)
{
    if (n <= 0)
        return;
    if (n >= 128) {
        store(x, 0, 0);
    } else if (n >= 64) {
        // The integer part is shifted out completely, and what remains of the fraction becomes the
        // integer part.
        store(x, x->fraction << (n - 64), 0);
    } else {
        store(x, (hi(x) << n) | (x->fraction >> (64 - n)), x->fraction << n);
    }
}

int zrfreqCompare(const ZrFrequency* x, const ZrFrequency* y)
{
    if (x->integer != y->integer)
        return x->integer > y->integer ? 1 : -1;
    // Holds for negative values too, as the fraction always counts upwards: -1.25 Hz is (-2, 3 *
    // 2^62) and ranks above -1.5 Hz, which is (-2, 2^63).
    if (x->fraction != y->fraction)
        return x->fraction > y->fraction ? 1 : -1;
    return 0;
}

// The upper bound must look at the fraction as well: 10.5 with max 10 has the integer part 10 and
// is still too large. At the lower bound an equal integer part is already enough.
ZrFrequency* zrfreqLimitInt(ZrFrequency* x, int64_t min, int64_t max)
{
    if (x->integer < min)
        store(x, uint64_t(min), 0);
    else if (x->integer > max || (x->integer == max && x->fraction != 0))
        store(x, uint64_t(max), 0);
    return x;
}

// Rounded to the 53 bits of a double: near 10 GHz the steps are 2^-19 Hz.
double zrfreq2double(const ZrFrequency* x, double* out)
{
    double d = double(x->integer) + double(x->fraction) * 0x1p-64;
    if (out)
        *out = d;
    return d;
}

// With 24 bits the steps near 10 GHz are 1024 Hz, so this suits only coarse use.
float zrfreq2float(const ZrFrequency* x, float* out)
{
    float f = float(x->integer) + float(x->fraction) * 0x1p-64f;
    if (out)
        *out = f;
    return f;
}

void double2zrfreq(const double* d, ZrFrequency* dst)
{
    double v = *d;
    // Out-of-range float-to-integer conversions are undefined (and differ
    // between host and target), so NaN and the ends are decided here.
    if (std::isnan(v)) {
        store(dst, 0, 0);
        return;
    }
    if (v >= 0x1p63) {
        store(dst, uint64_t(INT64_MAX), ~uint64_t(0));
        return;
    }
    if (v < -0x1p63) {
        store(dst, uint64_t(INT64_MIN), 0);
        return;
    }
    // floor, not truncation, keeps the fraction from going negative: -1.25 splits into -2 and
    // 0.75.
    double whole = std::floor(v);
    double scaled = (v - whole) * 0x1p64;
    // A tiny negative value leaves a remainder that rounds to 1: take the
    // largest fraction instead, the largest value not above v.
    uint64_t fraction = scaled >= 0x1p64 ? ~uint64_t(0) : uint64_t(scaled);
    dst->integer = int64_t(whole);
    dst->fraction = fraction;
}

void float2zrfreq(const float* f, ZrFrequency* dst)
{
    double d = double(*f);
    double2zrfreq(&d, dst);
}

int zrfreq2str(const ZrFrequency* freq, char* buf, size_t size, size_t* len)
{
    if (len)
        *len = 0;
    if (!freq || !buf)
        return -400;

    // Sign, up to 20 integer digits, ".", 20 fraction digits, NUL.
    char text[48];
    size_t n = 0;
    uint64_t whole = uint64_t(freq->integer);
    uint64_t fraction = freq->fraction;
    if (freq->integer < 0) {
        text[n++] = '-';
        // Magnitude as 128-bit two's complement. The whole hertz are printed
        // unsigned so that -2^63 keeps a single sign.
        fraction = 0 - fraction;
        // fraction is already negated here, but it is 0 exactly when the original was. For -1.5
        // Hz, ~(-2) gives 1 and the text starts "-1.5".
        whole = fraction == 0 ? 0 - whole : ~whole;
    }
    n += size_t(snprintf(text + n, sizeof text - n, "%llu.", (unsigned long long)whole));
    for (int i = 0; i < 20; i++) {
        // Ten times the fraction, on 32-bit halves: the part above 2^64 is
        // the digit, the rest the new fraction.
        uint64_t lo = (fraction & 0xFFFFFFFFu) * 10;
        // For 0.5 Hz the upper half is 2^31, times ten is 5 * 2^32: the digit is 5 and nothing
        // remains.
        uint64_t hi = (fraction >> 32) * 10 + (lo >> 32);
        text[n++] = char('0' + (hi >> 32));
        fraction = (hi << 32) | (lo & 0xFFFFFFFFu);
    }
    text[n] = '\0';

    // Must come before the copying below, where size - 1 would wrap around for 0.
    if (size == 0)
        return -400;
    if (n < size) {
        memcpy(buf, text, n + 1);
        if (len)
            *len = n;
        return 0;
    }
    memcpy(buf, text, size - 1);
    buf[size - 1] = '\0';
    return -400;
}

void zrfreqPrint(const ZrFrequency* x)
{
    char text[100];
    zrfreq2str(x, text, sizeof text, nullptr);
    printd("%s\n", text);
}

// ---- arrays

namespace {

// The two overloads let the templates below serve frequencies and plain integers alike.
int compareValues(const ZrFrequency* a, const ZrFrequency* b) { return zrfreqCompare(a, b); }
int compareValues(const int64_t* a, const int64_t* b) { return *a > *b ? 1 : (*a < *b ? -1 : 0); }

// Neighbour swaps until a pass swaps nothing.
template <typename T>
void sortAscending(T* array, int32_t count)
{
    // Sorts in place and leaves equal values in their order. A sorted array takes one pass, a
    // reversed one about count passes, so it is meant for short arrays.
    bool swapped = true;
    while (swapped && count >= 2) {
        swapped = false;
        for (int32_t i = 0; i + 1 < count; i++) {
            if (compareValues(&array[i], &array[i + 1]) > 0) {
                T t = array[i];
                array[i] = array[i + 1];
                array[i + 1] = t;
                swapped = true;
            }
        }
    }
}

// Every value is kept only at its first occurrence, in order.
template <typename T>
void skipRepeats(T* array, int32_t count, int32_t* newCount)
{
    // The first kept entries are the result so far. kept never exceeds i, so no unread value is
    // overwritten: 3, 1, 3, 2 becomes 3, 1, 2 with a count of 3. Entries behind the new count keep
    // old values.
    int32_t kept = 0;
    for (int32_t i = 0; i < count; i++) {
        bool seen = false;
        for (int32_t j = 0; j < kept && !seen; j++)
            seen = compareValues(&array[j], &array[i]) == 0;
        if (!seen)
            array[kept++] = array[i];
    }
    if (newCount)
        *newCount = kept;
}

}  // namespace

int zrfreqAppend(ZrFrequency* array, int32_t capacity, int32_t* count, ZrFrequency value)
{
    // A capacity of 4 takes 3 values. The room is checked before the zero, so a zero offered to a
    // full array also returns -321.
    if (*count + 1 >= capacity)
        return -321;
    if (value.integer == 0 && value.fraction == 0)
        return 0;
    array[(*count)++] = value;
    return 0;
}

int zrfreqArrayAppend(ZrFrequency* array, int32_t capacity, int32_t* count, ZrFrequency value)
{
    // Tests the integer part alone, so 0.5 Hz is skipped like 0 and negative values. A full array
    // is reported even for a skipped value.
    if (value.integer <= 0)
        return *count < capacity ? 0 : -321;
    if (*count >= capacity)
        return -321;
    array[(*count)++] = value;
    return 0;
}

void zrfreqSortArrayAscending(ZrFrequency* array, int32_t count) { sortAscending(array, count); }

void zrfreqSkipArrayMultiples(ZrFrequency* array, int32_t count, int32_t* newCount)
{
    skipRepeats(array, count, newCount);
}

int64_t* sortInt64Array(int64_t* array, int32_t count)
{
    sortAscending(array, count);
    return array;
}

void skipInt64ArrayMultiples(int64_t* array, int32_t count, int32_t* newCount)
{
    skipRepeats(array, count, newCount);
}

// ---- power values

ZrPower zrpowMultiplyByInt32(ZrPower* dst, const ZrPower* p, int32_t n) { return *dst = *p * float(n); }
// The factor becomes a float, so factors above 2^24 may be rounded: 16777217 counts as 16777216.
ZrPower zrpowMultiplyByUint32(ZrPower* dst, const ZrPower* p, uint32_t n) { return *dst = *p * float(n); }
ZrPower zrpowDivideByInt32(ZrPower* dst, const ZrPower* p, int32_t n) { return *dst = *p / float(n); }
ZrPower zrpowAdd(ZrPower* dst, const ZrPower* a, const ZrPower* b) { return *dst = *a + *b; }
ZrPower zrpowSubtract(ZrPower* dst, const ZrPower* a, const ZrPower* b) { return *dst = *a - *b; }

int zrpowCompare(const ZrPower* a, const ZrPower* b)
{
    if (*a > *b)
        return 1;
    if (*a < *b)
        return -1;
    return 0;
}

// ---- IPv4 text

int ipv4ToString(char buf[IPV4_STRING_SIZE], uint32_t address)
{
    snprintf(buf, IPV4_STRING_SIZE, "%u.%u.%u.%u", unsigned(address >> 24), unsigned((address >> 16) & 0xFF),
             unsigned((address >> 8) & 0xFF), unsigned(address & 0xFF));
    return 0;
}

int stringToIpv4(uint32_t* address, const char* text)
{
    // Client text: only digits and exactly three points, no blanks or signs.
    if (!address || !text)
        return -224;
    uint32_t result = 0;
    const char* p = text;
    for (int part = 0; part < 4; part++) {
        if (part > 0) {
            if (*p != '.')
                return -224;
            p++;
        }
        // Each part needs at least one digit, which refuses "1..2.3" and an empty text.
        if (*p < '0' || *p > '9')
            return -224;
        uint32_t number = 0;
        while (*p >= '0' && *p <= '9') {
            number = number * 10 + uint32_t(*p - '0');
            // Checked after each digit, so number never passes 2559 and cannot overflow however
            // long the text is. Leading zeros are accepted and read as decimal.
            if (number >= 256)
                return -224;
            p++;
        }
        // Each part pushes the earlier ones up by a byte, so the first ends as the most
        // significant.
        result = (result << 8) | number;
    }
    if (*p != '\0')
        return -224;
    *address = result;
    return 0;
}

/*
 * Computes DDS tuning words, the ratio of output to clock frequency scaled by 2^width, and
 * converts words back to frequencies. The setters store a frequency and go through FTW_calcFtwFast
 * to fastWord, which scales both frequencies alike and builds the quotient in a few divisions.
 * After a preset a calculation must follow before the word is used. The rounding and table-factor
 * functions work on the caller's values without a record.
 */
#include "hw/chips/ftw.h"

#include <cstdio>

#include "core/zrmath_wide.h"

namespace {
// Shifts of 64 or more give 0 (the operators' behaviour there is undefined).
constexpr uint64_t shl(uint64_t x, int n)
{
    return n >= 64 || n < 0 ? 0 : x << n;
}
constexpr uint64_t shr(uint64_t x, int n)
{
    return n >= 64 || n < 0 ? 0 : x >> n;
}

// Index of the highest set bit by a binary search over 32, 16, ..., 1;
// 0 for 0 and 1.
int highestBit(uint64_t v)
{
    int e = 0;
    // For 100 the steps 32, 16 and 8 find nothing, 4 leaves 6 with e = 4, and 2 leaves 1 with e =
    // 6.
    for (int step = 32; step > 0; step /= 2) {
        if (shr(v, step) != 0) {
            v >>= step;
            e += step;
        }
    }
    return e;
}

// The top 64 bits of the 128-bit value integer:fraction once the larger
// integer part's top bit is at bit 63 of the window.
uint64_t window(const ZrFrequency& f, int e)
{
    // Both frequencies are windowed with the same e, so their ratio is kept. At e = 63 the
    // fraction's shift is 64, which shr turns into 0.
    return shl(uint64_t(f.integer), 63 - e) | shr(f.fraction, e + 1);
}

uint64_t mulHigh(uint64_t a, uint64_t b)
{
    ZRMATH_UINT128 p;
    zrmath_mul_uint64(&p, &a, &b);
    return p.w[2] | uint64_t(p.w[3]) << 32;
}

// The word of the stored frequencies and the number of divisions used.
uint64_t fastWord(const FTW* rec, int* divisions)
{
    int e = highestBit(uint64_t(rec->f_in.integer) | uint64_t(rec->f_out.integer));
    uint64_t xin = window(rec->f_in, e);
    uint64_t xout = window(rec->f_out, e);
    // The divisor is rounded up so that a partial quotient does not overshoot and the remainder
    // below stays non-negative.
    uint64_t d = (xin >> 32) + 1;  // at most 33 bits, never 0
    uint64_t h = xin >> 1;
    uint64_t q = 0;
    int s = 0;
    *divisions = 0;
    // Each round recomputes the remainder from the whole quotient so far, shifts it up to at least
    // half of xin and divides. As s grows by at least 31 a round, it passes 63 after three. A 1 Hz
    // clock and 0.5 Hz output at width 48 take three divisions, reach q = 2^63 - 1 and give the
    // word 2^47 - 1, as the quotient is approached from below.
    for (;;) {
        uint64_t r = xout - mulHigh(q, xin);
        if (r == 0)
            break;
        while (s <= 63 && shl(r, s) < h)
            s++;
        if (s > 63)
            break;
        uint64_t part = shl(r, s) / d;
        ++*divisions;
        q += s <= 31 ? part << (32 - s) : part >> (s - 32);
        s += 31;
    }
    // q is a fraction of 2^64, so its top width bits are the word.
    return shr(q, 64 - rec->width);
}

// Bits pos to pos + 63 of a 256-bit value; bits outside it read 0.
uint64_t bitsAt(const ZRMATH_UINT256& v, int pos)
{
    uint64_t out = 0;
    for (int i = 0; i < 64; ++i) {
        int b = pos + i;
        if (b >= 0 && b < 256 && (v.w[b / 32] >> (b % 32) & 1u))
            out |= uint64_t(1) << i;
    }
    return out;
}

void printBits(uint64_t v)
{
    char text[65];
    for (int i = 0; i < 64; ++i)
        text[i] = (v >> (63 - i) & 1) ? '1' : '0';
    text[64] = 0;
    fputs(text, stdout);
}
}  // namespace

uint32_t FTW_init(FTW* rec, int32_t width)
{
    rec->width = width;
    rec->f_in = ZrFrequency{0, 0};
    rec->f_out = ZrFrequency{0, 0};
    // With both frequencies 0 the first remainder is 0, so the word becomes 0 without a division.
    return FTW_calcFtwFast(rec);
}

void FTW_presetIn(FTW* rec, const ZrFrequency* f)
{
    rec->f_in = *f;
}

void FTW_presetOut(FTW* rec, const ZrFrequency* f)
{
    rec->f_out = *f;
}

ZrFrequency FTW_getIn(const FTW* rec)
{
    return rec->f_in;
}

ZrFrequency FTW_getOut(const FTW* rec)
{
    return rec->f_out;
}

uint32_t FTW_setIn(FTW* rec, ZrFrequency f)
{
    rec->f_in = f;
    return FTW_calcFtwFast(rec);
}

uint32_t FTW_setOut(FTW* rec, ZrFrequency f)
{
    rec->f_out = f;
    return FTW_calcFtwFast(rec);
}

uint32_t FTW_set(FTW* rec, ZrFrequency in, ZrFrequency out)
{
    rec->f_in = in;
    rec->f_out = out;
    return FTW_calcFtwFast(rec);
}

uint32_t FTW_calcFtwFast(FTW* rec)
{
    int divisions;
    rec->word = fastWord(rec, &divisions);
    // For words wider than 32 bits the upper part is found only in rec->word.
    return uint32_t(rec->word);
}

int FTW_calcFtwFastCountingDivisions(FTW* rec)
{
    int divisions;
    rec->word = fastWord(rec, &divisions);
    return divisions;
}

uint32_t FTW_calcPreset(FTW* rec)
{
    return FTW_calcFtwFast(rec);
}

uint32_t FTW_calcFTW(FTW* rec)
{
    return FTW_calcFtwFast(rec);
}

void FTW_round(uint64_t* w, int32_t n)
{
    if (n <= 0)
        return;
    uint64_t down = *w & shl(~uint64_t(0), n);
    // With n = 3, 13 lies between 8 and 16 and goes to 16 (distance 3 < 4), while 12 is a tie and
    // goes to 8.
    uint64_t up = down + shl(1, n);
    *w = up - *w < shl(1, n - 1) ? up : down;
}

void FTW_roundToPattern(uint64_t* w, int32_t n, uint64_t pattern)
{
    uint64_t mask = shl(~uint64_t(0), n);
    uint64_t one = shl(1, n);
    // c shares the upper bits of *w, and o is the candidate on the other side of *w. With n = 3
    // and pattern 5, 8 has the candidates 13 and 5 and becomes 5; 9 is a tie and becomes 13.
    uint64_t c = (*w & mask) | pattern;
    if (c <= *w) {
        uint64_t o = ((*w + one) & mask) | pattern;
        *w = o - *w <= *w - c ? o : c;
    } else {
        uint64_t o = ((*w - one) & mask) | pattern;
        *w = c - *w <= *w - o ? c : o;
    }
}

void FTW_calcFtwLut(ZrFrequency f, uint64_t k, uint64_t* result, int16_t s)
{
    // The frequency in units of 2^-32 Hz: integer part and the upper half
    // of the fraction.
    uint64_t integer = uint64_t(f.integer);
    ZRMATH_UINT128 a = {{uint32_t(f.fraction >> 32), uint32_t(integer), uint32_t(integer >> 32), 0}};
    ZRMATH_UINT128 b = {{uint32_t(k), uint32_t(k >> 32), 0, 0}};
    ZRMATH_UINT256 p;
    zrmath_mul_uint128(&p, &a, &b);
    // The bit just below the word decides the rounding. With s = -32 the word starts at bit 0, and
    // the rounding bit at -1 reads as 0.
    uint64_t word = bitsAt(p, s + 32);
    if (bitsAt(p, s + 31) & 1)
        word += 1;
    *result = word;
}

void FTW_calcFtwLut_highres(ZrFrequency) {}

void FTW_calcRealFout(const FTW* rec, const ZrFrequency* clock, ZrFrequency* out)
{
    ZrFrequency sum = {0, 0};
    // Splitting the word into 16-bit parts keeps each factor non-negative as an int32_t. Part i
    // weighs 2^(16i), so its share of the division by 2^48 is a shift by 48 - 16i, down to 0 for
    // the top part.
    for (int i = 0; i < 4; ++i) {
        auto part = int32_t(uint32_t(rec->word >> (16 * i)) & 0xFFFF);
        ZrFrequency t;
        zrfreqMultiplyByInt32(&t, clock, part);
        zrfreqShiftRight(&t, 48 - 16 * i);
        zrfreqAdd(&sum, &sum, &t);
    }
    *out = sum;
}

void FTW_calcRealFin(const FTW* rec, const ZrFrequency* fout, ZrFrequency* out)
{
    // Restoring long division of the output by the word taken as a
    // frequency of word Hz: the quotient is floor(f_out x 2^127 / word).
    ZrFrequency n = *fout;
    ZrFrequency divisor = {int64_t(rec->word), 0};
    ZRMATH_UINT128 q = {};
    // Round i decides quotient bit 127 - i, and n doubles after each round in place of halving the
    // divisor.
    for (int i = 0; i < 192; ++i) {
        if (zrfreqCompare(&n, &divisor) >= 0) {
            if (i <= 127)
                q.w[(127 - i) / 32] |= 1u << ((127 - i) % 32);
            zrfreqSubtract(&n, &n, &divisor);
        }
        zrfreqShiftLeft(&n, 1);
    }
    // Read as 64 integer and 64 fraction bits, q is f_out x 2^63 / word. Width 48 therefore needs
    // a right shift by 15, and width 64 a left shift by 1.
    int shift = 63 - rec->width;
    if (shift >= 0)
        zrmath_shiftRight_uint128(&q, uint32_t(shift));
    else
        zrmath_shiftLeft_uint128(&q, uint32_t(-shift));
    out->integer = int64_t(q.w[2] | uint64_t(q.w[3]) << 32);
    out->fraction = q.w[0] | uint64_t(q.w[1]) << 32;
}

uint64_t mulQuotientDivisor(uint64_t a, uint64_t b)
{
    return mulHigh(a, b);
}

void printBinary64(uint64_t value)
{
    fputs("value: ", stdout);
    printBits(value);
    fputs("\n", stdout);
}

void printBinary(ZrFrequency f)
{
    fputs("freq: ", stdout);
    // A negative integer part prints as its two's complement bits.
    printBits(uint64_t(f.integer));
    fputs(" ", stdout);
    printBits(f.fraction);
    fputs("\n", stdout);
}

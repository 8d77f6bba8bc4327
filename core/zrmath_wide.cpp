/*
 * Does 128- and 256-bit integer arithmetic and binary128 floating point with plain integer
 * operations. The public 128-bit functions load word arrays into U128 values, compute on those and
 * save last, which is why an output may overwrite an input. Floating-point operands are taken
 * apart into sign, exponent and a significand with its leading 1 at bit 127; normalise then
 * shifts, range-checks and packs computed results. Surplus low bits are cut off, not rounded.
 * Errors appear as a message on standard output along with a substitute result, not as a status
 * the caller must test.
 */
#include "core/zrmath_wide.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"

namespace {

constexpr uint64_t LOW32 = 0xFFFFFFFFu;

// 128 bits as two 64-bit halves; the compiler turns these into 32-bit word
// operations with carries on the target.
struct U128 {
    uint64_t lo, hi;
};

inline U128 load(const ZRMATH_UINT128* a)
{
    return {a->w[0] | uint64_t(a->w[1]) << 32, a->w[2] | uint64_t(a->w[3]) << 32};
}

inline void save(ZRMATH_UINT128* out, U128 v)
{
    out->w[0] = uint32_t(v.lo);
    out->w[1] = uint32_t(v.lo >> 32);
    out->w[2] = uint32_t(v.hi);
    out->w[3] = uint32_t(v.hi >> 32);
}

inline bool isZero(U128 a) { return (a.lo | a.hi) == 0; }

inline U128 add(U128 a, U128 b)
{
    // An unsigned sum smaller than an operand has wrapped, which is the carry. A carry out of bit
    // 127 is dropped.
    uint64_t lo = a.lo + b.lo;
    return {lo, a.hi + b.hi + (lo < a.lo ? 1 : 0)};
}

// Wraps modulo 2^128; the negations subtract from {0, 0} and depend on it.
inline U128 sub(U128 a, U128 b) { return {a.lo - b.lo, a.hi - b.hi - (a.lo < b.lo ? 1 : 0)}; }

inline int compare(U128 a, U128 b)
{
    if (a.hi != b.hi)
        return a.hi > b.hi ? 1 : -1;
    if (a.lo != b.lo)
        return a.lo > b.lo ? 1 : -1;
    return 0;
}

// Shifts by any count; no count of 64 or more reaches a shift operator.
inline U128 shr(U128 a, uint32_t n)
{
    if (n == 0)
        return a;
    if (n >= 128)
        return {0, 0};
    if (n >= 64)
        return {a.hi >> (n - 64), 0};
    return {(a.lo >> n) | (a.hi << (64 - n)), a.hi >> n};
}

inline U128 shl(U128 a, uint32_t n)
{
    if (n == 0)
        return a;
    if (n >= 128)
        return {0, 0};
    if (n >= 64)
        return {0, a.lo << (n - 64)};
    return {a.lo << n, (a.hi << n) | (a.lo >> (64 - n))};
}

// Index of the highest set bit, -1 for zero.
inline int topBit(U128 a)
{
    // __builtin_clzll is undefined for 0, so each half is tested before use.
    if (a.hi)
        return 127 - __builtin_clzll(a.hi);
    if (a.lo)
        return 63 - __builtin_clzll(a.lo);
    return -1;
}

// Full 64 x 64 product from four 32 x 32 partial products.
inline U128 mul64(uint64_t a, uint64_t b)
{
    uint64_t al = a & LOW32, ah = a >> 32, bl = b & LOW32, bh = b >> 32;
    uint64_t ll = al * bl, hl = ah * bl, lh = al * bh, hh = ah * bh;
    // Three values below 2^32 cannot overflow 64 bits; what mid holds above bit 31 is the carry
    // into the high half.
    uint64_t mid = (ll >> 32) + (hl & LOW32) + (lh & LOW32);
    return {(mid << 32) | (ll & LOW32), hh + (hl >> 32) + (lh >> 32) + (mid >> 32)};
}

// Full 128 x 128 product as four 64-bit limbs, least significant first:
// the partial products low*low, high*low, low*high, high*high placed at bit
// 0, 64, 64 and 128 and summed.
inline void mul128(uint64_t r[4], U128 a, U128 b)
{
    U128 ll = mul64(a.lo, b.lo), hl = mul64(a.hi, b.lo), lh = mul64(a.lo, b.hi), hh = mul64(a.hi, b.hi);
    r[0] = ll.lo;
    U128 mid = add(add({ll.hi, 0}, {hl.lo, 0}), {lh.lo, 0});  // at bit 64, < 3 * 2^64
    r[1] = mid.lo;
    // mid.hi is the carry, 0 to 2, out of the limb at bit 64. The full product fits 256 bits, so
    // top loses nothing.
    U128 top = add(add(hh, {hl.hi, 0}), add({lh.hi, 0}, {mid.hi, 0}));  // at bit 128
    r[2] = top.lo;
    r[3] = top.hi;
}

// ---- binary128 fields

constexpr int32_t BIAS = 16383;
constexpr int32_t EXPONENT_MAX = 16383;
// With BIAS added the range is 1 to 32766, which leaves the biased exponent 0 to the zeros.
constexpr int32_t EXPONENT_MIN = -16382;

inline bool isZeroPattern(ZrBinary128 x) { return (x.w0 | x.w1 | x.w2 | (x.w3 & 0x7FFFFFFFu)) == 0; }
inline uint32_t sign(ZrBinary128 x) { return x.w3 >> 31; }
inline int32_t biased(ZrBinary128 x) { return int32_t((x.w3 >> 16) & 0x7FFF); }

// The 113-bit significand left-aligned (leading 1 at bit 127); 0 for the zeros.
inline U128 significand(ZrBinary128 x)
{
    if (isZeroPattern(x))
        return {0, 0};
    // 0x10000 restores the leading 1, which the format does not store; it lands at bit 112 and the
    // shift takes it to 127.
    U128 s = {uint64_t(x.w1) << 32 | x.w0, uint64_t(0x10000u | (x.w3 & 0xFFFFu)) << 32 | x.w2};
    return shl(s, 15);
}

inline ZrBinary128 zero(uint32_t s) { return {0, 0, 0, s << 31}; }

inline void message(const char* text)
{
    fputs(text, stdout);
    fputc('\n', stdout);
}

// Normalises a significand whose leading 1 belongs at bit 112. The exponent
// is 64-bit so that a scaling by any 32-bit count cannot overflow it.
void normalise(ZrBinary128* out, uint32_t s, int64_t exponent, U128 f)
{
    // ld_fromSignExponentFraction passes its caller's s straight through, so only bit 0 may count.
    s &= 1;
    int top = topBit(f);
    if (top < 0) {
        *out = zero(s);
        return;
    }
    // The exponent moves with the shift, keeping the value f * 2^(exponent - 112): f = 6 with
    // exponent 112 shifts left by 110 and leaves exponent 2, that is 1.5 * 2^2.
    if (top > 112) {
        f = shr(f, uint32_t(top - 112));  // bits falling off are lost
        exponent += top - 112;
    } else if (top < 112) {
        f = shl(f, uint32_t(112 - top));
        exponent -= 112 - top;
    }
    // Checked also when no shift was needed, as after a large scaling.
    if (exponent > EXPONENT_MAX)
        message("ld_fromS...(): NaN, exponent too large");
    else if (exponent < EXPONENT_MIN)
        message("ld_fromS...(): NaN, exponent too small");
    uint32_t e = uint32_t(uint64_t(exponent + BIAS) & 0x7FFF);  // the sign bit stays right
    out->w3 = s << 31 | e << 16 | uint32_t((f.hi >> 32) & 0xFFFF);
    out->w2 = uint32_t(f.hi);
    out->w1 = uint32_t(f.lo >> 32);
    out->w0 = uint32_t(f.lo);
}

}  // namespace

// ---- wide integers

void zrmath_add_uint128(ZRMATH_UINT128* out, const ZRMATH_UINT128* a, const ZRMATH_UINT128* b)
{
    save(out, add(load(a), load(b)));
}

void zrmath_sub_uint128(ZRMATH_UINT128* out, const ZRMATH_UINT128* a, const ZRMATH_UINT128* b)
{
    save(out, sub(load(a), load(b)));
}

void zrmath_negate_uint128(ZRMATH_UINT128* out, const ZRMATH_UINT128* a) { save(out, sub({0, 0}, load(a))); }

int zrmath_compare_uint128(const ZRMATH_UINT128* a, const ZRMATH_UINT128* b) { return compare(load(a), load(b)); }

void zrmath_mul_uint64(ZRMATH_UINT128* out, const uint64_t* a, const uint64_t* b) { save(out, mul64(*a, *b)); }

void zrmath_mul_uint128(ZRMATH_UINT256* out, const ZRMATH_UINT128* a, const ZRMATH_UINT128* b)
{
    uint64_t r[4];
    mul128(r, load(a), load(b));
    for (int i = 0; i < 4; i++) {
        out->w[2 * i] = uint32_t(r[i]);
        out->w[2 * i + 1] = uint32_t(r[i] >> 32);
    }
}

void zrmath_add_uint256(ZRMATH_UINT256* out, const ZRMATH_UINT256* a, const ZRMATH_UINT256* b)
{
    uint64_t carry = 0;
    for (int i = 0; i < 8; i++) {
        // At most 2 * (2^32 - 1) + 1, so the carry is 0 or 1. Both words are read before out is
        // written at the same index, which lets out be a or b.
        uint64_t s = uint64_t(a->w[i]) + b->w[i] + carry;
        out->w[i] = uint32_t(s);
        carry = s >> 32;
    }
}

void zrmath_negate_uint256(ZRMATH_UINT256* out, const ZRMATH_UINT256* a)
{
    uint64_t carry = 1;
    for (int i = 0; i < 8; i++) {
        // The complement is taken on the 32-bit word before widening; otherwise the upper half
        // would be ones and spoil the carry.
        uint64_t s = uint64_t(~a->w[i]) + carry;
        out->w[i] = uint32_t(s);
        carry = s >> 32;
    }
}

void zrmath_shiftRight_uint128(ZRMATH_UINT128* x, uint32_t n) { save(x, shr(load(x), n)); }

void zrmath_shiftLeft_uint128(ZRMATH_UINT128* x, uint32_t n) { save(x, shl(load(x), n)); }

uint32_t* zrmath_double2FixedPointU32U32(uint32_t out[2], double x)
{
    // Out-of-range conversions are undefined; NaN counts as 0 like x <= 0.
    if (!(x > 0.0)) {
        out[0] = out[1] = 0;
    } else if (x >= 4294967296.0) {
        out[0] = out[1] = 0xFFFFFFFFu;
    } else {
        out[0] = uint32_t(x);
        // x = 2.75 gives 2 and 0.75 * 2^32 = 3221225472. The remainder is below 1, so the product
        // stays below 2^32.
        out[1] = uint32_t((x - double(out[0])) * 4294967296.0);
    }
    return out;
}

// ---- binary128

void ld_positiveZero(ZrBinary128* out) { *out = zero(0); }
void ld_negativeZero(ZrBinary128* out) { *out = zero(1); }
int ld_isPositiveZero(ZrBinary128 x) { return (x.w0 | x.w1 | x.w2 | x.w3) == 0 ? 1 : 0; }
int ld_isNegativeZero(ZrBinary128 x) { return (x.w0 | x.w1 | x.w2) == 0 && x.w3 == 0x80000000u ? 1 : 0; }
uint32_t ld_getSign32(ZrBinary128 x) { return sign(x); }
int32_t ld_getExponent32(ZrBinary128 x) { return biased(x) - BIAS; }
uint64_t ld_getFraction64(ZrBinary128 x) { return significand(x).hi; }
void ld_getFraction128(ZRMATH_UINT128* out, ZrBinary128 x) { save(out, significand(x)); }

void ld_fromSignExponentFraction(ZrBinary128* out, uint32_t s, int32_t exponent, const ZRMATH_UINT128* fraction)
{
    normalise(out, s, exponent, load(fraction));
}

// v sits in the high half, so bit 64 weighs 1 and bit 112 weighs 2^48. For v = 6 the top bit is
// 66; normalise shifts by 46 and leaves exponent 2.
void ld_fromUint64(ZrBinary128* out, uint64_t v) { normalise(out, 0, 48, {0, v}); }

void ld_fromZrfreq(ZrBinary128* out, const ZrFrequency* f)
{
    U128 m = {f->fraction, uint64_t(f->integer)};
    uint32_t s = 0;
    if (f->integer < 0) {
        // Integer and fraction form one two's complement number, so they are negated together:
        // integer -1 with fraction 2^63 becomes the magnitude 0.5.
        m = sub({0, 0}, m);
        s = 1;
    }
    normalise(out, s, 48, m);
}

void ld_fromDouble(ZrBinary128* out, double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    uint32_t s = uint32_t(bits >> 63);
    uint32_t e = uint32_t(bits >> 52) & 0x7FF;
    uint64_t f = bits & ((uint64_t(1) << 52) - 1);
    if (e == 0 && f == 0) {
        *out = zero(s);
        return;
    }
    // Rebias from 1023 to 16383; the 52 fraction bits lead the 112.
    out->w3 = s << 31 | (e + uint32_t(BIAS - 1023)) << 16 | uint32_t(f >> 36);
    // The 52 bits split into 16 in w3, 32 here and the last 4 at the top of w1.
    out->w2 = uint32_t(f >> 4);
    out->w1 = uint32_t(f & 0xF) << 28;
    out->w0 = 0;
}

double ld_toDouble(ZrBinary128 x)
{
    uint64_t s = sign(x);
    uint64_t bits = s << 63;
    if (!isZeroPattern(x)) {
        int32_t e = biased(x) - (BIAS - 1023);
        if (e >= 0x7FF) {
            bits |= uint64_t(0x7FF) << 52;  // infinity: the sign must not take the spill
        } else if (e > 0) {
            // Takes the top 52 of the 112 fraction bits; cutting the other 60 rounds toward zero.
            uint64_t f = uint64_t(x.w3 & 0xFFFF) << 36 | uint64_t(x.w2) << 4 | x.w1 >> 28;
            bits |= uint64_t(e) << 52 | f;
        }
        // below the smallest normal double: the signed zero
    }
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

uint64_t ld_toUint64(ZrBinary128 x)
{
    int32_t e = ld_getExponent32(x);
    if (e > 63) {
        message("ld_toUint64() error: number does not fit into uint64_t");
        return ~uint64_t(0);
    }
    // -0 takes this branch too.
    if (sign(x)) {
        message("ld_toUint64() error: number is negative");
        return 0;
    }
    // The high half is 63 - e places too large: 6 has e = 2, and 0xC000000000000000 >> 61 is 6.
    // Values below 1 shift by 64 or more and give 0.
    return shr({significand(x).hi, 0}, uint32_t(63 - e)).lo;
}

void ld_toUint128(ZRMATH_UINT128* out, ZrBinary128 x)
{
    int32_t e = ld_getExponent32(x);
    if (e > 127) {
        message("ld_toUint128() error: number does not fit into ZRMATH_UINT128");
        save(out, {~uint64_t(0), ~uint64_t(0)});
        return;
    }
    U128 v = shr(significand(x), uint32_t(127 - e));
    if (sign(x)) {
        message("ld_toUint128() error: number is negative");
        v = {0, 0};
    }
    save(out, v);
}

void ld_toZrfreq(ZrFrequency* out, ZrBinary128 x)
{
    printd("ld_toZrfreq():\n        ");
    ld_printd(x);
    ZrBinary128 y;
    // Scaling by 2^64 makes the integer part the high half and the fraction the low one: 1.5
    // becomes 3 * 2^63, integer 1 and fraction 2^63.
    ld_multiplyByPow2(&y, x, 64);
    ZRMATH_UINT128 u;
    ld_toUint128(&u, y);
    U128 v = load(&u);
    out->integer = int64_t(v.hi);
    out->fraction = v.lo;
}

// Negates x by flipping the sign, zeros included; it forms no reciprocal. The shift by 15 brings
// the leading 1 back to bit 112, where normalise expects it.
void ld_invert(ZrBinary128* out, ZrBinary128 x)
{
    normalise(out, sign(x) ^ 1, ld_getExponent32(x), shr(significand(x), 15));
}

void ld_multiplyByPow2(ZrBinary128* out, ZrBinary128 x, int32_t n)
{
    // Widened before n is added, so the sum cannot overflow. Zero stays zero, as normalise ignores
    // the exponent when no bit is set.
    normalise(out, sign(x), int64_t(ld_getExponent32(x)) + n, shr(significand(x), 15));
}

void ld_divideByPow2(ZrBinary128* out, ZrBinary128 x, int32_t n)
{
    normalise(out, sign(x), int64_t(ld_getExponent32(x)) - n, shr(significand(x), 15));
}

void ld_add(ZrBinary128* out, ZrBinary128 x, ZrBinary128 y)
{
    U128 a = shr(significand(x), 15), b = shr(significand(y), 15);
    int32_t ea = ld_getExponent32(x), eb = ld_getExponent32(y);
    int32_t e = ea;
    // The operand with the smaller exponent is shifted to match; from a difference of 113 on,
    // nothing of it remains. A zero has the lowest exponent possible, so the other operand is left
    // unshifted.
    if (ea >= eb) {
        b = shr(b, uint32_t(ea - eb));
    } else {
        a = shr(a, uint32_t(eb - ea));
        e = eb;
    }
    // The sum may reach bit 113: 1.5 + 0.75 = 2.25 is shifted right once by normalise and gets
    // exponent 1.
    if (sign(x) == sign(y)) {
        normalise(out, sign(x), e, add(a, b));
        return;
    }
    // Taking the smaller magnitude from the larger avoids a wrapped difference, and the larger
    // one's sign holds. Leading bits that cancel are made up by normalise's left shift.
    int c = compare(a, b);
    if (c == 0)
        *out = zero(0);
    else if (c > 0)
        normalise(out, sign(x), e, sub(a, b));
    else
        normalise(out, sign(y), e, sub(b, a));
}

void ld_subtract(ZrBinary128* out, ZrBinary128 x, ZrBinary128 y)
{
    // y is a copy, so the caller's value keeps its sign.
    y.w3 ^= 0x80000000u;
    ld_add(out, x, y);
}

void ld_multiply(ZrBinary128* out, ZrBinary128 x, ZrBinary128 y)
{
    uint32_t s = sign(x) ^ sign(y);
    if (isZeroPattern(x) || isZeroPattern(y)) {
        *out = zero(s);
        return;
    }
    uint64_t r[4];
    mul128(r, significand(x), significand(y));
    int64_t e = int64_t(ld_getExponent32(x)) + ld_getExponent32(y);
    // Both significands are at least 2^127, so the upper half of the product has its leading 1 at
    // bit 126 or 127, after the shift 112 or 113. 1.5 * 1.5 = 2.25 is the second case and ends
    // with exponent 1.
    normalise(out, s, e, shr({r[2], r[3]}, 14));
}

namespace {

constexpr int DIVIDE_PASSES = 11;

// Returns the pass in which the remainder closed, 0 when it did not.
int divideCounted(ZrBinary128* out, ZrBinary128 x, ZrBinary128 y)
{
    uint32_t s = sign(x) ^ sign(y);
    // Tested before the divisor, so 0 / 0 gives a zero and reports pass 1.
    if (isZeroPattern(x)) {
        *out = zero(s);
        return 1;
    }
    U128 X = shr(significand(x), 1);  // leading 1 at bit 126
    U128 Y = significand(y);          // leading 1 at bit 127
    // Q approaches X / Y * 2^128 from 0; X was halved so that this stays below 2^128.
    U128 Q = {0, 0};
    uint64_t divisor = (Y.hi >> 31) + 1;  // top 33 bits, plus 1: t never overshoots
    for (int pass = 1; pass <= DIVIDE_PASSES; pass++) {
        uint64_t p[4];
        mul128(p, Y, Q);
        // The upper half of Y * Q is the part of X that Q already accounts for.
        U128 R = sub(X, {p[2], p[3]});
        if (isZero(R)) {
            // Q has its leading 1 at bit 127 for significand ratios from 1 up, else at 126, where
            // normalise lowers the exponent by 1. The two biases cancel.
            normalise(out, s, int64_t(biased(x)) - biased(y), shr(Q, 15));
            return pass;
        }
        uint32_t j = uint32_t(127 - topBit(R));
        R = shl(R, j);
        U128 t = {R.hi / divisor, 0};
        // R.hi weighs 2^64, divisor 2^95 and Q is scaled by 2^128, hence 64 - 95 + 128 = 97
        // places, less the j of the shift above. For 1 / 1 the first pass has j = 1 and adds (2^31
        // - 1) * 2^96, just under the 2^127 wanted.
        t = j < 97 ? shl(t, 97 - j) : shr(t, j - 97);
        Q = add(Q, t);
    }
    // A zero y ends here: Y * Q stays 0, so R stays X in every pass, while the + 1 in divisor
    // keeps the integer division defined. The stored 1e100 is positive whatever the signs.
    message("ld_divide(): division by zero");
    ld_fromDouble(out, 1e100);
    return 0;
}

}  // namespace

void ld_divide(ZrBinary128* out, ZrBinary128 x, ZrBinary128 y) { divideCounted(out, x, y); }

int ld_divideCountingPasses(ZrBinary128* out, ZrBinary128 x, ZrBinary128 y) { return divideCounted(out, x, y); }

void ld_printd(ZrBinary128 x)
{
    // Left-aligned, so 1.0 prints as f 9223372036854775808,0 with e 0.
    U128 f = significand(x);
    printd("ld_printd(): f %llu,%llu, e %d, s %d\n", (unsigned long long)f.hi, (unsigned long long)f.lo,
           int(ld_getExponent32(x)), int(sign(x)));
}

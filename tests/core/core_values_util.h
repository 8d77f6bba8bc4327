// Oracles and fixtures shared by the tests of the frequency, wide-integer
// and math modules. Tests may use the host's 128-bit integers; the code
// under test may not.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zrdebug.h"
#include "core/zrfreq.h"
#include "core/zrmath_wide.h"

// The oracle's 128-bit integers: the host's own where it has them, else
// (on the 32-bit target) this small class, which a host test checks
// against the host's.
struct PortableU128 {
    uint64_t hi = 0, lo = 0;  // hi first: the defaulted order compares it first
    constexpr PortableU128() = default;
    constexpr PortableU128(uint64_t v) : hi(0), lo(v) {}
    // The last argument is ignored; the high half comes first, so PortableU128(1, 0, 0) is 2^64.
    constexpr PortableU128(uint64_t h, uint64_t l, int) : hi(h), lo(l) {}
    explicit constexpr operator uint64_t() const { return lo; }
    explicit constexpr operator uint32_t() const { return uint32_t(lo); }
    explicit constexpr operator bool() const { return (hi | lo) != 0; }
    friend constexpr auto operator<=>(const PortableU128&, const PortableU128&) = default;

    friend constexpr PortableU128 operator+(PortableU128 a, PortableU128 b)
    {
        // Unsigned addition wraps, so l < a.lo holds exactly when the low half carried: 2^64 - 1
        // plus 1 gives l = 0 and puts 1 into the high half.
        uint64_t l = a.lo + b.lo;
        return {a.hi + b.hi + (l < a.lo), l, 0};
    }
    friend constexpr PortableU128 operator-(PortableU128 a, PortableU128 b)
    {
        return {a.hi - b.hi - (a.lo < b.lo), a.lo - b.lo, 0};
    }
    friend constexpr PortableU128 operator~(PortableU128 a) { return {~a.hi, ~a.lo, 0}; }
    friend constexpr PortableU128 operator|(PortableU128 a, PortableU128 b) { return {a.hi | b.hi, a.lo | b.lo, 0}; }
    friend constexpr PortableU128 operator&(PortableU128 a, PortableU128 b) { return {a.hi & b.hi, a.lo & b.lo, 0}; }
    friend constexpr PortableU128 operator^(PortableU128 a, PortableU128 b) { return {a.hi ^ b.hi, a.lo ^ b.lo, 0}; }
    friend constexpr PortableU128 operator<<(PortableU128 a, uint64_t n)
    {
        // A shift by 0 has to leave here: the last line would shift a 64-bit half by 64 - 0 = 64,
        // which is undefined.
        if (n == 0)
            return a;
        if (n >= 128)
            return {};
        if (n >= 64)
            return {a.lo << (n - 64), 0, 0};
        return {a.hi << n | a.lo >> (64 - n), a.lo << n, 0};
    }
    friend constexpr PortableU128 operator>>(PortableU128 a, uint64_t n)
    {
        if (n == 0)
            return a;
        if (n >= 128)
            return {};
        if (n >= 64)
            return {0, a.hi >> (n - 64), 0};
        // The low n bits of the high half become the top n bits of the low half; n is 1 to 63
        // here, so both shift counts are valid.
        return {a.hi >> n, a.lo >> n | a.hi << (64 - n), 0};
    }
    // 64 x 64 bits in 32-bit pieces.
    static constexpr PortableU128 wide(uint64_t a, uint64_t b)
    {
        // With 32-bit pieces each partial product fits 64 bits, as (2^32 - 1)^2 is below 2^64.
        uint64_t al = uint32_t(a), ah = a >> 32, bl = uint32_t(b), bh = b >> 32;
        // The middle products are widened before their shift by 32, so their upper bits move into
        // the high half instead of being lost.
        PortableU128 r = PortableU128(al * bl) + (PortableU128(ah * bl) << 32) + (PortableU128(al * bh) << 32);
        return r + PortableU128(ah * bh, 0, 0);
    }
    friend constexpr PortableU128 operator*(PortableU128 a, PortableU128 b)
    {
        PortableU128 r = wide(a.lo, b.lo);
        // The result is kept modulo 2^128: the cross products touch only the high half, and a.hi *
        // b.hi would start at bit 128, so it is left out.
        r.hi += a.hi * b.lo + a.lo * b.hi;
        return r;
    }
    // Shift-and-subtract long division, bit by bit.
    static constexpr void divide(PortableU128 n, PortableU128 d, PortableU128* q, PortableU128* r)
    {
        // Before each shift rest is at most n >> (i + 1), so no bit falls off the top. For 7 / 2
        // the last three steps see rest 1, 3 and 3, giving the quotient bits 0, 1, 1 and the rest
        // 1. A zero divisor does not trap: it yields a quotient of all ones and the rest n.
        PortableU128 quotient, rest;
        for (int i = 127; i >= 0; i--) {
            rest = rest << 1 | ((n >> uint64_t(i)) & PortableU128(1));
            quotient = quotient << 1;
            if (rest >= d) {
                rest = rest - d;
                quotient = quotient | PortableU128(1);
            }
        }
        *q = quotient;
        *r = rest;
    }
    friend constexpr PortableU128 operator/(PortableU128 a, PortableU128 b)
    {
        PortableU128 q, r;
        divide(a, b, &q, &r);
        return q;
    }
    friend constexpr PortableU128 operator%(PortableU128 a, PortableU128 b)
    {
        PortableU128 q, r;
        divide(a, b, &q, &r);
        return r;
    }
    PortableU128& operator|=(PortableU128 b) { return *this = *this | b; }
    PortableU128& operator-=(PortableU128 b) { return *this = *this - b; }
    PortableU128& operator<<=(uint64_t n) { return *this = *this << n; }
    PortableU128& operator>>=(uint64_t n) { return *this = *this >> n; }
};

// Its signed view: two's-complement order and arithmetic shifts.
struct PortableI128 {
    PortableU128 v;
    explicit constexpr PortableI128(PortableU128 u) : v(u) {}
    constexpr operator PortableU128() const { return v; }
    // Inverting the sign bit turns signed order into unsigned order: -1 becomes 0x7FFF... and 0
    // becomes 0x8000..., so -1 compares below 0.
    static constexpr PortableU128 flip(PortableU128 u) { return u ^ PortableU128(1ull << 63, 0, 0); }
    friend constexpr bool operator<(PortableI128 a, PortableI128 b) { return flip(a.v) < flip(b.v); }
    friend constexpr bool operator>(PortableI128 a, PortableI128 b) { return b < a; }
    // Meant for a comparison with the literal 0, answered from the sign bit; another right-hand
    // value gives false.
    friend constexpr bool operator<(PortableI128 a, int zero) { return zero == 0 && (a.v.hi >> 63) != 0; }
    friend constexpr PortableI128 operator>>(PortableI128 a, uint64_t n)
    {
        PortableU128 r = a.v >> n;
        // For a negative value the n vacated top bits are filled with ones, so -2 >> 1 gives -1
        // and the result rounds down.
        if (a.v.hi >> 63)
            r = r | ~(~PortableU128() >> n);
        return PortableI128(r);
    }
};

#ifdef __SIZEOF_INT128__
using u128 = unsigned __int128;
using i128 = __int128;
#else
using u128 = PortableU128;
using i128 = PortableI128;
#endif

// The 128-bit number counts units of 2^-64 in two's complement, so integer and fraction can be
// added, negated and compared as one value.
inline u128 toU(const ZrFrequency& f) { return u128(uint64_t(f.integer)) << 64 | f.fraction; }
inline ZrFrequency fromU(u128 v) { return ZrFrequency{int64_t(uint64_t(v >> 64)), uint64_t(v)}; }

inline u128 toU(const ZRMATH_UINT128& a)
{
    // w[0] is the least significant word; toW takes the words apart in the same order.
    return u128(a.w[3]) << 96 | u128(a.w[2]) << 64 | u128(a.w[1]) << 32 | a.w[0];
}
inline ZRMATH_UINT128 toW(u128 v)
{
    return ZRMATH_UINT128{{uint32_t(v), uint32_t(v >> 32), uint32_t(v >> 64), uint32_t(v >> 96)}};
}

// Values that stress carries and signs, then seeded random ones.
inline std::vector<u128> sampleValues(int randomCount, uint32_t seed = 12345)
{
    // The ten fixed values come first and the random ones start at index 10. Tests pick entries by
    // index (values[3] is 2^64, values[7] is 2^127 - 1), so a new entry belongs at the end of the
    // list. The default seed is fixed, so a failing value turns up again in the next run.
    const uint64_t m = ~uint64_t(0);
    std::vector<u128> v = {0,
                           1,
                           m,
                           u128(1) << 64,
                           u128(m) << 64,
                           ~u128(0),
                           u128(1) << 127,
                           (u128(1) << 127) - 1,
                           u128(0x8000000000000000ull) << 64 | 1,
                           u128(3) << 64 | 0x5555555555555555ull};
    std::mt19937_64 rng(seed);
    for (int i = 0; i < randomCount; i++) {
        u128 x = u128(rng()) << 64 | rng();
        // Every few values only a narrow band of bits, so carries meet zeros.
        if (i % 4 == 1)
            x >>= rng() % 128;
        if (i % 4 == 2)
            x <<= rng() % 128;
        v.push_back(x);
    }
    return v;
}

// Captures standard output, with debug output switched to it for the scope.
struct CapturedOutput {
    explicit CapturedOutput(bool debug = true)
    {
        // The settings are saved before they are changed, so the destructor can put back what the
        // test found.
        savedEnabled = debugEnabled;
        savedTarget = debugTarget;
        debugEnabled = debug ? 1 : 0;
        debugTarget = 0;
        testing::internal::CaptureStdout();
    }
    std::string take()
    {
        // Text still in the stdio buffer would miss the capture without this flush. Call take()
        // once per object, as it ends the capture.
        fflush(stdout);
        taken = true;
        return testing::internal::GetCapturedStdout();
    }
    ~CapturedOutput()
    {
        // A test that leaves early must still end the capture, because gtest allows only one on
        // standard output at a time.
        if (!taken)
            testing::internal::GetCapturedStdout();
        debugEnabled = savedEnabled;
        debugTarget = savedTarget;
    }
    int savedEnabled, savedTarget;
    bool taken = false;
};

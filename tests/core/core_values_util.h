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

using u128 = unsigned __int128;
using i128 = __int128;

inline u128 toU(const ZrFrequency& f) { return u128(uint64_t(f.integer)) << 64 | f.fraction; }
inline ZrFrequency fromU(u128 v) { return ZrFrequency{int64_t(uint64_t(v >> 64)), uint64_t(v)}; }

inline u128 toU(const ZRMATH_UINT128& a)
{
    return u128(a.w[3]) << 96 | u128(a.w[2]) << 64 | u128(a.w[1]) << 32 | a.w[0];
}
inline ZRMATH_UINT128 toW(u128 v)
{
    return ZRMATH_UINT128{{uint32_t(v), uint32_t(v >> 32), uint32_t(v >> 64), uint32_t(v >> 96)}};
}

// Values that stress carries and signs, then seeded random ones.
inline std::vector<u128> sampleValues(int randomCount, uint32_t seed = 12345)
{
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
        savedEnabled = debugEnabled;
        savedTarget = debugTarget;
        debugEnabled = debug ? 1 : 0;
        debugTarget = 0;
        testing::internal::CaptureStdout();
    }
    std::string take()
    {
        fflush(stdout);
        taken = true;
        return testing::internal::GetCapturedStdout();
    }
    ~CapturedOutput()
    {
        if (!taken)
            testing::internal::GetCapturedStdout();
        debugEnabled = savedEnabled;
        debugTarget = savedTarget;
    }
    int savedEnabled, savedTarget;
    bool taken = false;
};

// Clamps and conversions of the engine's settings.
#pragma once

#include <cmath>
#include <limits>

// value limited to [low, high]; a value below low gives low even when the
// limits cross (an unknown device maximum of 0).
inline double meas_clamp(double value, double low, double high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

// A double narrowed to an integer type as the target's conversion does it:
// truncated, NaN gives 0 and a value beyond the type's range gives the
// nearest limit. A plain conversion of such a value is undefined in C++
// (on x86 a negative double converted to unsigned reads back as a large
// count).
template <typename I>
I meas_saturate(double value)
{
    using L = std::numeric_limits<I>;
    if (std::isnan(value))
        return 0;
    if (value <= double(L::min()))
        return L::min();
    if (value >= double(L::max()))
        return L::max();
    return I(value);
}

// An integer setting clamped in double and truncated back.
inline int meas_clampInt(int value, double low, double high)
{
    return meas_saturate<int>(meas_clamp(double(value), low, high));
}

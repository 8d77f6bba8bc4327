// Value types shared by every subsystem.
#pragma once

#include <cstdint>

// An absolute time of the real-time clock, nanoseconds.
typedef int64_t ZrAbsTime;
// A time or duration in seconds.
typedef double ZrTime;

// The one clock of the program. Everything that reads the time or sleeps
// (rt_timer_read, the absolute waits, the microsecond delays) goes through
// here, so that tests can switch to a fake clock that advances without
// waiting.
#pragma once

#include <cstdint>
#include <ctime>

// Monotonic time in nanoseconds (what the real-time clock reads).
int64_t platform_clock_ns();

// Wall-clock time in nanoseconds (CLOCK_REALTIME), for condition waits that
// the platform defines on that clock. Follows the fake clock when it is on.
int64_t platform_realtime_ns();

// Fake clock: while on, time stands still until a sleep or
// platform_clock_advance moves it; sleeps return at once.
void platform_clock_setFake(bool on, int64_t start_ns = 0);
bool platform_clock_isFake();
void platform_clock_advance(int64_t ns);

// nanosleep through the clock: the real one, or an advance of the fake one.
int platform_nanosleep(const struct timespec* request, struct timespec* remain);

// Tests: called with the length of every sleep on the fake clock before the
// clock moves (to count a poll's steps, or to hold a poll until what it
// waits for has come); NULL for none.
void platform_clock_setFakeSleepHook(void (*hook)(int64_t ns));

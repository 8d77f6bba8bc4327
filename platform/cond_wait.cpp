#include "platform/cond_wait.h"

#include <cerrno>

#include "platform/clock.h"

namespace {
constexpr int64_t kNsPerS = 1000000000;

int64_t toNs(const struct timespec& ts)
{
    return int64_t(ts.tv_sec) * kNsPerS + ts.tv_nsec;
}

struct timespec realNowPlus(int64_t ns)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t at = toNs(now) + ns;
    return {time_t(at / kNsPerS), long(at % kNsPerS)};
}
}  // namespace

struct timespec platform_deadlineAfterUs(uint64_t us)
{
    int64_t now = platform_realtime_ns();
    int64_t sec = now / kNsPerS + int64_t(us / 1000000);
    int64_t usec = (now % kNsPerS) / 1000 + int64_t(us % 1000000);
    if (usec >= 1000000) {
        sec += 1;
        usec -= 1000000;
    }
    // Keep the nanoseconds below the microsecond: the carry above is in
    // microseconds, so a deadline is never earlier than now + us.
    return {time_t(sec), long(usec * 1000 + now % 1000)};
}

int platform_condTimedWait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* deadline)
{
    if (!platform_clock_isFake())
        return pthread_cond_timedwait(cond, mutex, deadline);

    int64_t left = toNs(*deadline) - platform_realtime_ns();
    if (left <= 0)
        return ETIMEDOUT;
    struct timespec grace = realNowPlus(PLATFORM_COND_GRACE_NS);
    if (pthread_cond_timedwait(cond, mutex, &grace) != ETIMEDOUT)
        return 0;
    // No signal in the grace period: the time-out is what happens next on
    // the fake clock. Other threads may move it too; never move it back.
    left = toNs(*deadline) - platform_realtime_ns();
    if (left > 0)
        platform_clock_advance(left);
    return ETIMEDOUT;
}

#include "platform/cond_wait.h"

#include <cerrno>
#include <chrono>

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

namespace {
// The fake clock's rule: a grace period of real time for the signal
// (graceWait answers whether it came); without one the time-out is what
// happens next on the fake clock. Other threads may move the clock too;
// it never moves back.
template <typename GraceWait>
int fakeClockWait(const struct timespec* deadline, GraceWait graceWait)
{
    int64_t left = toNs(*deadline) - platform_realtime_ns();
    if (left <= 0)
        return ETIMEDOUT;
    if (graceWait())
        return 0;
    left = toNs(*deadline) - platform_realtime_ns();
    if (left > 0)
        platform_clock_advance(left);
    return ETIMEDOUT;
}
}  // namespace

int platform_condTimedWait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* deadline)
{
    if (!platform_clock_isFake())
        return pthread_cond_timedwait(cond, mutex, deadline);
    return fakeClockWait(deadline, [&] {
        struct timespec grace = realNowPlus(PLATFORM_COND_GRACE_NS);
        return pthread_cond_timedwait(cond, mutex, &grace) != ETIMEDOUT;
    });
}

int platform_condTimedWait(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                           const struct timespec* deadline)
{
    if (!platform_clock_isFake()) {
        // The deadline is on CLOCK_REALTIME, the system clock's.
        auto at = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(toNs(*deadline))));
        return cond.wait_until(lock, at) == std::cv_status::timeout ? ETIMEDOUT : 0;
    }
    return fakeClockWait(deadline, [&] {
        return cond.wait_for(lock, std::chrono::nanoseconds(PLATFORM_COND_GRACE_NS)) == std::cv_status::no_timeout;
    });
}

/*
 * Serves monotonic and wall-clock time and sleeps from either the system or a simulated clock kept
 * in atomics. The simulated wall time is the simulated monotonic time plus an offset fixed at
 * switch-on, so both move together.
 */
#include "platform/clock.h"

#include <atomic>
#include <cerrno>

namespace {
std::atomic<bool> fakeOn{false};
std::atomic<int64_t> fakeNow{0};
std::atomic<int64_t> fakeWallOffset{0};
std::atomic<void (*)(int64_t)> fakeSleepHook{nullptr};

int64_t read_clock(clockid_t id)
{
    struct timespec ts;
    clock_gettime(id, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

int64_t platform_clock_ns()
{
    if (fakeOn.load(std::memory_order_acquire))
        return fakeNow.load(std::memory_order_acquire);
    return read_clock(CLOCK_MONOTONIC);
}

int64_t platform_realtime_ns()
{
    if (fakeOn.load(std::memory_order_acquire))
        return fakeNow.load(std::memory_order_acquire) + fakeWallOffset.load();
    return read_clock(CLOCK_REALTIME);
}

void platform_clock_setFake(bool on, int64_t start_ns)
{
    if (on) {
        // Both values are stored before the release store of fakeOn, so a thread that sees the
        // fake clock on also sees its start time and offset.
        fakeNow.store(start_ns);
        fakeWallOffset.store(read_clock(CLOCK_REALTIME) - start_ns);
    }
    fakeOn.store(on, std::memory_order_release);
}

bool platform_clock_isFake()
{
    return fakeOn.load(std::memory_order_acquire);
}

void platform_clock_advance(int64_t ns)
{
    // Zero and negative steps are ignored, so advancing never turns time back.
    if (ns > 0)
        fakeNow.fetch_add(ns, std::memory_order_acq_rel);
}

int platform_nanosleep(const struct timespec* request, struct timespec* remain)
{
    if (!request || request->tv_nsec < 0 || request->tv_nsec >= 1000000000 || request->tv_sec < 0) {
        errno = EINVAL;
        return -1;
    }
    if (fakeOn.load(std::memory_order_acquire)) {
        int64_t ns = int64_t(request->tv_sec) * 1000000000 + request->tv_nsec;
        // Runs before the advance, so the hook still sees the time at which the sleep began.
        if (void (*hook)(int64_t) = fakeSleepHook.load())
            hook(ns);
        platform_clock_advance(ns);
        if (remain)
            *remain = {0, 0};
        return 0;
    }
    return nanosleep(request, remain);
}

void platform_clock_setFakeSleepHook(void (*hook)(int64_t ns))
{
    fakeSleepHook.store(hook);
}

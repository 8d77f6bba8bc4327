// Timed condition waits on the platform clock. Every timed wait of the
// firmware and of the simulated devices goes through here, so that it
// follows the fake clock:
// - on the real clock it is an ordinary pthread_cond_timedwait;
// - on the fake clock it waits a short real grace period for the signal
//   (a result already on its way still arrives); when none comes it moves
//   the fake clock to the deadline and times out, so a long time-out costs
//   no real time.
// Conditions are on CLOCK_REALTIME (the default attributes); deadlines are
// on the platform's wall clock (platform_realtime_ns).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <pthread.h>

// Real time a wait on the fake clock gives the signal before it times out.
constexpr int64_t PLATFORM_COND_GRACE_NS = 50 * 1000 * 1000;

// Absolute deadline us microseconds from now on the platform's wall clock,
// the microseconds carried into seconds.
struct timespec platform_deadlineAfterUs(uint64_t us);

// Waits on cond with mutex held. 0 when woken (the caller tests its
// predicate again: wake-ups may be spurious), ETIMEDOUT once the deadline
// has passed.
int platform_condTimedWait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* deadline);

// The same for the records' standard condition and lock (the measurement
// engine's), with the same fake-clock rule.
int platform_condTimedWait(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                           const struct timespec* deadline);

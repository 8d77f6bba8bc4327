/*
 * Checks the timed condition wait in its pthread and standard-library forms, the deadlines handed
 * to it, and the per-thread query for primary mode. The typed suite runs the same test bodies over
 * both waiters. A test holds the waiter's lock across the wait while another thread raises the
 * flag under the same mutex. Tests that switch the fake clock on switch it off again at their end,
 * because the real-clock test relies on real time.
 */
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/cond_wait.h"
#include "platform/rt_native.h"
#include "tests/support/deadline.h"

namespace {
int64_t ns(const struct timespec& ts)
{
    // The cast comes before the multiplication, so the product is 64 bits wide even where time_t
    // is narrower.
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The two forms of the wait behind one face: the pthread types and the
// standard condition with its lock.
struct PthreadWaiter {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    bool flag = false;
    void lock() { pthread_mutex_lock(&mutex); }
    void unlock() { pthread_mutex_unlock(&mutex); }
    int wait(const struct timespec* deadline) { return platform_condTimedWait(&cond, &mutex, deadline); }
    void signal()
    {
        // Setting the flag under the mutex keeps a waiter from missing the signal between its
        // check of the flag and its wait.
        lock();
        flag = true;
        pthread_cond_signal(&cond);
        unlock();
    }
};

struct StdWaiter {
    std::mutex mutex;
    std::condition_variable cond;
    // Declared after the mutex it refers to, as members are built in that order; defer_lock leaves
    // it unlocked until lock().
    std::unique_lock<std::mutex> held{mutex, std::defer_lock};
    bool flag = false;
    void lock() { held.lock(); }
    void unlock() { held.unlock(); }
    int wait(const struct timespec* deadline) { return platform_condTimedWait(cond, held, deadline); }
    void signal()
    {
        // This runs on the signalling thread, so it locks the mutex itself; held belongs to the
        // waiting thread and must not be shared.
        std::lock_guard<std::mutex> guard(mutex);
        flag = true;
        cond.notify_one();
    }
};

template <typename W>
class CondWaitForms : public testing::Test {};
using WaitForms = testing::Types<PthreadWaiter, StdWaiter>;
TYPED_TEST_SUITE(CondWaitForms, WaitForms);
}  // namespace

TEST(CondWait, DeadlinesCarryMicrosecondsIntoSeconds)
{
    platform_clock_setFake(true, 5000000000);
    for (uint64_t us : {0ull, 1ull, 999999ull, 1000000ull, 1999999ull, 3600000000ull}) {
        SCOPED_TRACE(us);
        struct timespec deadline = platform_deadlineAfterUs(us);
        EXPECT_GE(deadline.tv_nsec, 0);
        EXPECT_LT(deadline.tv_nsec, 1000000000);
        // The fake clock stands still between the two calls, so the difference is exact: a
        // deadline may be late by less than 1000 ns, but never early.
        int64_t ahead = ns(deadline) - platform_realtime_ns();
        EXPECT_GE(ahead, int64_t(us) * 1000);
        EXPECT_LT(ahead, int64_t(us) * 1000 + 1000);
    }
    platform_clock_setFake(false);
}

// The 10 s time-out is the fake clock's move to the deadline, not a wait
// (what it costs in real time is the grace period only).
TYPED_TEST(CondWaitForms, OnTheFakeClockATimeOutMovesTheClockToTheDeadline)
{
    platform_clock_setFake(true, 0);
    TypeParam w;
    w.lock();
    struct timespec deadline = platform_deadlineAfterUs(10000000);  // 10 s
    EXPECT_EQ(w.wait(&deadline), ETIMEDOUT);
    EXPECT_GE(platform_realtime_ns(), ns(deadline));
    EXPECT_EQ(platform_clock_ns(), 10000000000);
    // Past the deadline: at once.
    EXPECT_EQ(w.wait(&deadline), ETIMEDOUT);
    w.unlock();

    // A signal on its way arrives, and the clock stays.
    w.lock();
    // Started while the lock is held, so the flag cannot be set before the wait gives up the
    // mutex.
    TestThread signaller([&] { w.signal(); });
    deadline = platform_deadlineAfterUs(10000000);
    const int64_t before = platform_clock_ns();
    int rc = 0;
    while (!w.flag && rc == 0)
        rc = w.wait(&deadline);
    EXPECT_TRUE(w.flag);
    EXPECT_EQ(platform_clock_ns(), before);
    // Unlocked before the join: had the wait timed out first, the signaller would still need this
    // mutex to finish.
    w.unlock();
    signaller.join();
    platform_clock_setFake(false);
}

TYPED_TEST(CondWaitForms, OnTheRealClockItIsAnOrdinaryTimedWait)
{
    TypeParam w;
    w.lock();
    struct timespec deadline = platform_deadlineAfterUs(2000);
    int rc = 0;
    // Nobody signals here, so a return of 0 is a spurious wake and the wait is repeated.
    while (rc == 0)
        rc = w.wait(&deadline);
    EXPECT_EQ(rc, ETIMEDOUT);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    EXPECT_GE(ns(now), ns(deadline));
    w.unlock();
}

TEST(RtNative, PrimaryModeNeedsATaskAndThePrimaryBit)
{
    TestThread([] {
        EXPECT_EQ(platform_rt_inPrimaryMode(), 0);
        rt_task_set_mode(0, T_PRIMARY, nullptr);  // not a task yet
        EXPECT_EQ(platform_rt_inPrimaryMode(), 0);
        rt_task_set_mode(T_PRIMARY, 0, nullptr);
        EXPECT_EQ(rt_task_shadow(nullptr, nullptr, 0, T_JOINABLE), 0);
        EXPECT_EQ(platform_rt_inPrimaryMode(), 0);
        rt_task_set_mode(0, T_PRIMARY | T_WARNSW, nullptr);
        EXPECT_EQ(platform_rt_inPrimaryMode(), 1);
        EXPECT_EQ(rt_task_shadow(nullptr, nullptr, 0, T_JOINABLE), 0);  // harmless again
        EXPECT_EQ(platform_rt_inPrimaryMode(), 1);
        rt_task_set_mode(T_PRIMARY | T_WARNSW, 0, nullptr);
        EXPECT_EQ(platform_rt_inPrimaryMode(), 0);
    }).join();
    // Per thread: this one was never made a task.
    EXPECT_EQ(platform_rt_inPrimaryMode(), 0);
}

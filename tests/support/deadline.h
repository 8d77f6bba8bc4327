// Waits with a deadline for the tests. A test waits for something to
// happen, never for a stretch of time to pass: what did not happen is shown
// by counting events (on the fake clock, or by an order that a wrong
// answer would break), not by a sleep.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Far beyond what any wait of a test takes on a loaded machine or under
// the emulator, and short of ctest's time-out, so a hang fails its test.
constexpr std::chrono::milliseconds TEST_WAIT_LIMIT{60000};
constexpr int TEST_WAIT_LIMIT_MS = int(TEST_WAIT_LIMIT.count());  // for the helpers that take milliseconds

// Polls done until it holds or limit has gone; returns done() (the
// failure is the caller's to report).
bool test_waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = TEST_WAIT_LIMIT);

// The kernel's id of the calling thread.
pid_t test_threadId();
// True while the thread sleeps in the kernel: on a lock, a join, a
// condition or a descriptor.
bool test_threadBlocked(pid_t tid);
// True when a read of the descriptor would not block now (select without a
// wait).
bool test_readable(int fd);

// A thread whose end the test waits for with a deadline. join() (and the
// destructor of a thread not joined) fails the test and ends the program
// when the thread has not ended by then: a thread left running would go
// on using the test's stack.
class TestThread {
public:
    TestThread() = default;
    template <class F>
    explicit TestThread(F&& body) : state_(std::make_shared<State>())
    {
        thread_ = std::thread([state = state_, body = std::forward<F>(body)]() mutable {
            state->tid = test_threadId();
            body();
            state->finish();
        });
    }
    TestThread(TestThread&&) = default;
    TestThread& operator=(TestThread&& other);
    ~TestThread();
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    bool joinable() const { return thread_.joinable(); }
    void join(std::chrono::milliseconds limit = TEST_WAIT_LIMIT);
    // The body has returned.
    bool finished() const;
    // The thread's kernel id, once it runs (waited for).
    pid_t tid() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cond;
        bool done = false;
        std::atomic<pid_t> tid{0};
        void finish();
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

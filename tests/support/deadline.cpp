/*
 * Implements the waits and the joinable thread the tests use, so that a hang ends in a failure.
 * Conditions are polled against a steady clock, while a thread's end is signalled through a state
 * block shared by the thread and its owner. That block holds the done flag and the kernel id.
 */
#include "tests/support/deadline.h"

#include <sys/select.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

bool test_waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Asks once more at the deadline, so a condition that came true during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= until)
            return done();
        // A poll, not a measure of time: the result does not depend on it.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

pid_t test_threadId()
{
    return pid_t(syscall(SYS_gettid));
}

bool test_readable(int fd)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval none = {0, 0};
    return select(fd + 1, &set, nullptr, nullptr, &none) == 1;
}

// A thread that has already gone has no stat file, and the answer is false.
bool test_threadBlocked(pid_t tid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(tid));
    FILE* file = fopen(path, "r");
    if (!file)
        return false;
    char line[512];
    const bool read = fgets(line, sizeof line, file) != nullptr;
    fclose(file);
    if (!read)
        return false;
    // "tid (name) S ...": the state follows the last ")" (a name may hold one).
    const char* close = strrchr(line, ')');
    return close && close[1] == ' ' && (close[2] == 'S' || close[2] == 'D');
}

void TestThread::State::finish()
{
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    cond.notify_all();
}

TestThread& TestThread::operator=(TestThread&& other)
{
    // Assigning over a joinable `std::thread` would terminate the program, so the old one is
    // joined first.
    if (thread_.joinable())
        join();
    state_ = std::move(other.state_);
    thread_ = std::move(other.thread_);
    return *this;
}

TestThread::~TestThread()
{
    if (thread_.joinable())
        join();
}

void TestThread::join(std::chrono::milliseconds limit)
{
    bool ended;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        // `std::thread::join` has no time limit, so the wait is on the done flag.
        ended = state_->cond.wait_for(lock, limit, [this] { return state_->done; });
    }
    if (!ended) {
        ADD_FAILURE() << "a test thread did not end within " << limit.count() << " ms";
        fprintf(stderr, "a test thread did not end in time; the test program ends here\n");
        // `_exit` does not flush stdio, so buffered output is written first.
        fflush(nullptr);
        _exit(1);
    }
    thread_.join();
}

bool TestThread::finished() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->done;
}

pid_t TestThread::tid() const
{
    // The id is 0 until the new thread stores its own.
    test_waitUntil([this] { return state_->tid.load() != 0; });
    return state_->tid;
}

// The executor's passes on a thread of their own, for tests whose
// transports run in the test thread: it runs every link of the list that
// asked for a pass, under deviceAccessMutex, without the tick (the tick
// follows the platform clock, which some tests make fake).
#pragma once

#include <atomic>

#include "tests/support/deadline.h"

struct ScpiLink;

struct ExecutorThread {
    explicit ExecutorThread(ScpiLink** list);
    ~ExecutorThread();
    ExecutorThread(const ExecutorThread&) = delete;
    ExecutorThread& operator=(const ExecutorThread&) = delete;

    ScpiLink** list;
    std::atomic<bool> stop{false};
    TestThread thread;  // joined with a deadline
};

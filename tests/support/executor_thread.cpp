/*
 * Runs a background thread that executes the commands of every link on a list, woken by `zrcommDo`
 * or after 20 ms at the latest.
 */
#include "tests/support/executor_thread.h"

#include <ctime>

#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"

namespace {
void executorLoop(ExecutorThread* e)
{
    scpi_link_initCond();
    while (!e->stop) {
        pthread_mutex_lock(&zrcommDoMutex);
        if (!zrcommDo) {
            struct timespec until;
            clock_gettime(CLOCK_MONOTONIC, &until);
            until.tv_nsec += 20 * 1000 * 1000;
            // Carries into the seconds: 990,000,000 + 20,000,000 ns becomes one second more and
            // 10,000,000 ns.
            if (until.tv_nsec >= 1000000000) {
                until.tv_sec++;
                until.tv_nsec -= 1000000000;
            }
            pthread_cond_timedwait(&zrcommDoCond, &zrcommDoMutex, &until);
        }
        zrcommDo = 0;
        pthread_mutex_unlock(&zrcommDoMutex);
        openSynchronousDeviceAccess();
        for (ScpiLink* l = *e->list; l; l = l->next)
            scpi_execute_link(l);
        closeSynchronousDeviceAccess();
    }
}
}  // namespace

ExecutorThread::ExecutorThread(ScpiLink** l) : list(l)
{
    thread = TestThread([this] { executorLoop(this); });
}

ExecutorThread::~ExecutorThread()
{
    // Set before the wake-up, so the loop finds it when it next tests its condition.
    stop = true;
    scpi_link_doHandle(nullptr);
    thread.join();
}

/*
 * Maps task and event calls onto POSIX threads. A task is created, started and joined in that
 * order, and its descriptor carries the entry and cookie to the new thread. An event is a word of
 * bits under a mutex: signalling adds bits and wakes the waiters, each of which tests its own mask
 * again. Mode bits live per thread and are only stored and reported. The task and event calls
 * report failure as a negative errno, so positive pthread results are negated.
 */
#include "platform/rt_native.h"

#include <cerrno>
#include <climits>

#include "platform/clock.h"
#include "platform/cond_wait.h"
#include "platform/threads.h"

namespace {
// Per thread, so a thread begun by rt_task_start also begins with mode 0 and unshadowed, until it
// calls rt_task_shadow itself.
thread_local int currentMode = 0;
thread_local bool shadowed = false;  // the thread is a task of the co-kernel

// Reads the descriptor from the new thread, so the RT_TASK must stay in place after rt_task_start
// returns.
void* task_trampoline(void* arg)
{
    RT_TASK* task = static_cast<RT_TASK*>(arg);
    task->entry(task->cookie);
    return nullptr;
}

}  // namespace

RTIME rt_timer_read(void)
{
    return platform_clock_ns();
}

int rt_task_sleep_until(RTIME)
{
    // The calling thread is not a task of the real-time co-kernel.
    return -1;
}

int rt_task_shadow(RT_TASK* task, const char*, int, int mode)
{
    if (task) {
        task->thread = pthread_self();
        task->created = 1;
        task->started = 1;
    }
    // A second call finds the thread a task already and changes nothing.
    if (!shadowed) {
        shadowed = true;
        currentMode = mode;
    }
    return 0;
}

int rt_task_set_mode(int clrmask, int setmask, int* mode_r)
{
    if (mode_r)
        *mode_r = currentMode;
    // Clears before it sets, so a bit in both masks ends up set. From T_PRIMARY, clearing
    // T_PRIMARY and setting T_WARNSW leaves 0x00040000.
    currentMode = (currentMode & ~clrmask) | setmask;
    return 0;
}

int platform_rt_currentMode(void)
{
    return currentMode;
}

int platform_rt_inPrimaryMode(void)
{
    return shadowed && (currentMode & T_PRIMARY) ? 1 : 0;
}

int rt_task_create(RT_TASK* task, const char*, int stksize, int, int)
{
    if (!task)
        return -EINVAL;
    *task = RT_TASK{};
    // Only remembered here; the thread itself is made in rt_task_start.
    task->stackSize = stksize;
    task->created = 1;
    return 0;
}

int rt_task_start(RT_TASK* task, void (*entry)(void*), void* cookie)
{
    // Refuses a second start while one is outstanding. A join resets started but not created, so
    // the same descriptor can then be started again.
    if (!task || !task->created || task->started)
        return -EINVAL;
    task->entry = entry;
    task->cookie = cookie;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, platform_threadStackSize(size_t(task->stackSize)));
    int rc = pthread_create(&task->thread, &attr, task_trampoline, task);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return -rc;
    // Set only on success, so after a failed start rt_task_join refuses the descriptor and the
    // start can be tried again.
    task->started = 1;
    return 0;
}

int rt_task_join(RT_TASK* task)
{
    if (!task || !task->started)
        return -EINVAL;
    int rc = pthread_join(task->thread, nullptr);
    task->started = 0;
    return rc ? -rc : 0;
}

int rt_event_create(RT_EVENT* event, const char*, unsigned long ivalue, int)
{
    if (!event)
        return -EINVAL;
    pthread_mutex_init(&event->mutex, nullptr);
    pthread_cond_init(&event->cond, nullptr);
    event->value = ivalue;
    event->created = 1;
    return 0;
}

int rt_event_delete(RT_EVENT* event)
{
    if (!event || !event->created)
        return -EINVAL;
    // No thread may still be waiting here: POSIX leaves destroying a condition variable in use
    // undefined.
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->mutex);
    event->created = 0;
    return 0;
}

int rt_event_signal(RT_EVENT* event, unsigned long mask)
{
    if (!event || !event->created)
        return -EINVAL;
    pthread_mutex_lock(&event->mutex);
    event->value |= mask;
    // Broadcast, because waiters may have different masks and waking just one could pick a thread
    // whose bits are still missing.
    pthread_cond_broadcast(&event->cond);
    pthread_mutex_unlock(&event->mutex);
    return 0;
}

int rt_event_wait(RT_EVENT* event, unsigned long mask, unsigned long* mask_r, int mode, RTIME timeout)
{
    if (!event || !event->created)
        return -EINVAL;
    // With value 0x2 and mask 0x6, EV_ANY is satisfied and EV_ALL is not. An empty mask satisfies
    // EV_ALL at once and EV_ANY never.
    auto satisfied = [&] {
        return (mode & EV_ANY) ? (event->value & mask) != 0 : (event->value & mask) == mask;
    };
    int rc = 0;
    pthread_mutex_lock(&event->mutex);
    if (timeout == TM_NONBLOCK) {
        if (!satisfied())
            rc = -EWOULDBLOCK;
    } else if (timeout == TM_INFINITE) {
        while (!satisfied())
            pthread_cond_wait(&event->cond, &event->mutex);
    } else {
        // Through the platform's timed wait, so a time-out follows the fake
        // clock as every other timed wait does.
        struct timespec deadline = platform_deadlineAfterUs(uint64_t(timeout) / 1000);
        // The deadline is computed once, before the loop, so wake-ups for other bits do not
        // lengthen the wait.
        while (!satisfied()) {
            if (platform_condTimedWait(&event->cond, &event->mutex, &deadline) == ETIMEDOUT) {
                // Bits signalled just as the time ran out still count as success.
                if (!satisfied())
                    rc = -ETIMEDOUT;
                break;
            }
        }
    }
    // Filled on failure too, and under the mutex so that it matches the test. The bits stay set;
    // consuming them takes rt_event_clear.
    if (mask_r)
        *mask_r = event->value & mask;
    pthread_mutex_unlock(&event->mutex);
    return rc;
}

int rt_event_clear(RT_EVENT* event, unsigned long mask, unsigned long* mask_r)
{
    if (!event || !event->created)
        return -EINVAL;
    pthread_mutex_lock(&event->mutex);
    // The whole word as it was before clearing, not just the masked bits that rt_event_wait
    // reports.
    if (mask_r)
        *mask_r = event->value;
    event->value &= ~mask;
    pthread_mutex_unlock(&event->mutex);
    return 0;
}

// The default sequentially consistent order guarantees that a thread which sees the hook also sees
// the cookie stored before it.
std::atomic<void (*)(void*)> rt_thread_exit{nullptr};
std::atomic<void*> rt_thread_exit_cookie{nullptr};

void rt_thread_exit_run(void)
{
    // The hook first: its cookie was stored before it.
    void (*hook)(void*) = rt_thread_exit.load();
    if (hook)
        hook(rt_thread_exit_cookie.load());
}

// Our stand-in of the real-time extension's native task, timer and event
// calls, on POSIX threads. Only what the firmware calls is declared. A
// thread is never really a real-time task here: rt_task_sleep_until answers
// as it does for a non-real-time caller (-1), so callers take their
// documented fallback path.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

typedef int64_t RTIME;  // nanoseconds of the real-time clock

#define TM_INFINITE 0
#define TM_NONBLOCK (-1)

// Mode bits of rt_task_set_mode and rt_task_shadow (kept, not acted on).
#define T_PRIMARY 0x00000200
#define T_WARNSW 0x00040000
#define T_JOINABLE 0x00000400

// Modes of rt_event_wait.
#define EV_ANY 0x1
#define EV_ALL 0x0
#define EV_PRIO 0x1
#define EV_FIFO 0x0

struct RT_TASK {
    pthread_t thread;
    int created;
    int started;
    int stackSize;
    void (*entry)(void*);
    void* cookie;
};

struct RT_EVENT {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    unsigned long value;
    int created;
};

RTIME rt_timer_read(void);
int rt_task_sleep_until(RTIME date);

int rt_task_shadow(RT_TASK* task, const char* name, int prio, int mode);
int rt_task_set_mode(int clrmask, int setmask, int* mode_r);
int rt_task_create(RT_TASK* task, const char* name, int stksize, int prio, int mode);
int rt_task_start(RT_TASK* task, void (*entry)(void* cookie), void* cookie);
int rt_task_join(RT_TASK* task);

int rt_event_create(RT_EVENT* event, const char* name, unsigned long ivalue, int mode);
int rt_event_delete(RT_EVENT* event);
int rt_event_signal(RT_EVENT* event, unsigned long mask);
// Waits until (EV_ANY) one or (EV_ALL) all bits of mask are set (a finite
// time-out follows the platform clock, the fake one too); timeout in
// ns relative, TM_INFINITE waits for ever, TM_NONBLOCK polls. The bits seen
// go to *mask_r. -ETIMEDOUT, -EWOULDBLOCK on failure.
int rt_event_wait(RT_EVENT* event, unsigned long mask, unsigned long* mask_r, int mode, RTIME timeout);
int rt_event_clear(RT_EVENT* event, unsigned long mask, unsigned long* mask_r);

// Mode word last given by rt_task_set_mode in this thread (for tests).
int platform_rt_currentMode(void);
// 1 while the calling thread is in primary mode: made a task by
// rt_task_shadow and T_PRIMARY set by rt_task_set_mode. The simulated
// real-time devices check it on the calls that must run there.
int platform_rt_inPrimaryMode(void);

// The program's exit hook: the exit path, after the device abort, calls it
// with its cookie when it is set. The digitiser's triggered-capture tasks
// install it while they run. Set the cookie before the hook, clear the
// hook first.
extern std::atomic<void (*)(void*)> rt_thread_exit;
extern std::atomic<void*> rt_thread_exit_cookie;
// Calls the hook when one is set.
void rt_thread_exit_run(void);

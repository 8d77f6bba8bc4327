/*
 * Exercises event flags, a joinable task and the calling thread's mode bits, then a long event
 * wait timed by the fake clock. A task signals the event its creator waits on, and failed waits
 * return negative errno values.
 */
#include <atomic>
#include <cerrno>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/rt_native.h"

TEST(RtNative, TasksEventsAndModes)
{
    // Static, so that the task's lambda can use it without a capture and still convert to a plain
    // function pointer.
    static RT_EVENT ev;
    ASSERT_EQ(rt_event_create(&ev, "ev", 0, EV_FIFO), 0);
    unsigned long seen = 0;
    EXPECT_EQ(rt_event_wait(&ev, 0x1, &seen, EV_ANY, TM_NONBLOCK), -EWOULDBLOCK);
    EXPECT_EQ(rt_event_wait(&ev, 0x1, &seen, EV_ANY, 1000000), -ETIMEDOUT);

    RT_TASK task;
    ASSERT_EQ(rt_task_create(&task, "t", 8192, 50, T_JOINABLE), 0);
    ASSERT_EQ(rt_task_start(&task, [](void*) { rt_event_signal(&ev, 0x6); }, nullptr), 0);
    EXPECT_EQ(rt_event_wait(&ev, 0x6, &seen, EV_ALL, TM_INFINITE), 0);
    EXPECT_EQ(seen, 0x6u);
    EXPECT_EQ(rt_task_join(&task), 0);

    // The mask handed back is the one before clearing: 0x6 loses 0x2 and keeps 0x4, so the next
    // wait for 0x2 would block.
    EXPECT_EQ(rt_event_clear(&ev, 0x2, &seen), 0);
    EXPECT_EQ(seen, 0x6u);
    EXPECT_EQ(rt_event_wait(&ev, 0x2, &seen, EV_ANY, TM_NONBLOCK), -EWOULDBLOCK);
    EXPECT_EQ(rt_event_delete(&ev), 0);

    EXPECT_EQ(rt_task_shadow(nullptr, nullptr, 0, 0x400), 0);
    int old = 0;
    // Bits to clear come first, bits to set second: 0x400 | 0x40200 = 0x40600.
    EXPECT_EQ(rt_task_set_mode(0, 0x40200, &old), 0);
    EXPECT_EQ(old, 0x400);
    EXPECT_EQ(platform_rt_currentMode(), 0x40600);
    rt_task_set_mode(0x40200, 0, nullptr);
    EXPECT_EQ(platform_rt_currentMode(), 0x400);
    // Never a real-time task here: callers take their fallback.
    EXPECT_EQ(rt_task_sleep_until(rt_timer_read() + 1000), -1);
}

TEST(RtNative, EventTimeOutFollowsTheFakeClock)
{
    platform_clock_setFake(true, 1000);
    RT_EVENT ev;
    ASSERT_EQ(rt_event_create(&ev, "ev", 0, EV_FIFO), 0);
    // Starts at 1, so the 0 expected below must come from the wait that timed out.
    unsigned long seen = 1;
    RTIME before = rt_timer_read();
    // Five seconds on the fake clock cost no five real seconds.
    EXPECT_EQ(rt_event_wait(&ev, 0x1, &seen, EV_ANY, 5000000000LL), -ETIMEDOUT);
    EXPECT_GE(rt_timer_read() - before, 5000000000LL);
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(rt_event_delete(&ev), 0);
    platform_clock_setFake(false);
}

/*
 * Tests the task that runs a board's transfer in its own thread: start, plain and timed join,
 * cancel, and commands sent from two threads at once. A task entry receives the board, does its
 * work and hands its result to the exit call, which completes the task for a joiner. Entries get
 * nothing but the board, so tests steer them through file-level globals such as the gate and the
 * counters, set before the start. Waits on a task's progress have deadlines, while timed joins are
 * measured on the virtual clock.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/zrstuff.h"
#include "hw/analyser/tolv_adfpga.h"
#include "platform/clock.h"
#include "sim/adfpga_core.h"
#include "sim/ssc_device.h"
#include "tests/hw_analyser/digitiser_fixture.h"
#include "tests/support/deadline.h"

namespace {
// A gate a task waits at until the test opens it.
struct Gate {
    // The mutex guards both flags. Neither is ever set back, so it does not matter whether the
    // task or the test arrives first, and each Gate serves one use.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    bool reached = false;

    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        cv.notify_all();
        // The wait has a limit so that a failing test does not hang. The failure is recorded
        // without leaving the function, so the task still goes on to its exit call.
        EXPECT_TRUE(cv.wait_for(lock, TEST_WAIT_LIMIT, [this] { return open; })) << "the gate was never opened";
    }
    void waitReached()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, TEST_WAIT_LIMIT, [this] { return reached; })) << "no task reached the gate";
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        // One condition variable serves both directions, so all waiters are woken and each checks
        // its own flag.
        cv.notify_all();
    }
};

// Points at a Gate on the test's stack, so it must be set before the task starts and may be
// cleared only after the task has been joined.
Gate* gate = nullptr;
std::atomic<int> order{0};
std::atomic<int> firstEnded{0};
std::atomic<int> secondStarted{0};

void* endsWithMinusSeven(void* arg)
{
    return reinterpret_cast<void*>(intptr_t(TOLV_ADFPGA_exitTransferTask(static_cast<DigitizerBoard*>(arg), -7)));
}

void* heldAtGate(void* arg)
{
    gate->pass();
    // The number is taken before the exit call, because that call lets a waiting second start go
    // ahead.
    firstEnded = ++order;
    TOLV_ADFPGA_exitTransferTask(static_cast<DigitizerBoard*>(arg), 5);
    return nullptr;
}

void* startsSecond(void* arg)
{
    secondStarted = ++order;
    TOLV_ADFPGA_exitTransferTask(static_cast<DigitizerBoard*>(arg), 6);
    return nullptr;
}

// A transfer loop as the captures run it: read until the bytes are in, a
// read delivers nothing or fails, or the transfer is cancelled.
std::atomic<int> loopReads{0};
void* readsUntilEnd(void* arg)
{
    DigitizerBoard* board = static_cast<DigitizerBoard*>(arg);
    // A timeout of 0 makes the data reads wait without bound. If the listen fails, the loop is
    // skipped and its code becomes the task's result.
    int rc = TOLV_ADFPGA_listenSsc_nonrt(board, 4096, 0);
    uint8_t buffer[4096];
    while (rc == 0 && !board->cancel) {
        uint32_t got = 0;
        TOLV_ADFPGA_enterPrimaryMode();
        rc = TOLV_ADFPGA_receiveSsc_rt(board, buffer, sizeof buffer, &got);
        TOLV_ADFPGA_leavePrimaryMode();
        loopReads++;
        // No bytes means the end of the transfer, a failure or a cancel; rc tells them apart and
        // is passed on.
        if (got == 0)
            break;
    }
    // The close comes before the exit call: once the task counts as complete, a joiner may start
    // another transfer on the same board.
    TOLV_ADFPGA_closeSsc(board);
    TOLV_ADFPGA_exitTransferTask(board, rc);
    return nullptr;
}

int failingCreate(pthread_t*, void* (*)(void*), void*, size_t)
{
    return -200;
}

std::atomic<int> creations{0};
// Counts the attempt, then creates a real thread, so a test can tell whether a start has got as
// far as making one.
int countingCreate(pthread_t* thread, void* (*entry)(void*), void* arg, size_t stack)
{
    creations++;
    return zrstuffPthreadCreate(thread, entry, arg, stack);
}

bool taskComplete(DigitizerBoard& board)
{
    // The task's thread sets the flag, so it is read under the mutex that belongs to it.
    pthread_mutex_lock(&board.completionMutex);
    bool done = board.transferComplete;
    pthread_mutex_unlock(&board.completionMutex);
    return done;
}

// The untimed join, once the task has ended (waited for with a deadline).
int joinEnded(DigitizerBoard& board, int* result)
{
    EXPECT_TRUE(test_waitUntil([&] { return taskComplete(board); })) << "the task did not end";
    return TOLV_ADFPGA_joinTransferTask(&board, result);
}
}  // namespace

TEST_F(DigitiserTest, TheJoinHandsOutTheTaskResult)
{
    ASSERT_EQ(TOLV_ADFPGA_startTransferTask(&board, endsWithMinusSeven), 0);
    int result = 0;
    EXPECT_EQ(joinEnded(board, &result), 0);
    EXPECT_EQ(result, -7);
    EXPECT_EQ(board.taskRunning, 0);

    // A completed task: the timed join returns at once (no time passes on
    // the fake clock) and joins it.
    ASSERT_EQ(TOLV_ADFPGA_startTransferTask(&board, endsWithMinusSeven), 0);
    // With the task already complete, the timed join has nothing to wait for, and the virtual
    // clock must not move.
    ASSERT_TRUE(test_waitUntil([&] { return taskComplete(board); }));
    const int64_t before = virtualUs();
    result = 0;
    EXPECT_EQ(TOLV_ADFPGA_joinTransferTask_timeout(&board, &result, 500000), 0);
    EXPECT_EQ(result, -7);
    EXPECT_EQ(board.taskRunning, 0);
    EXPECT_EQ(virtualUs(), before);
}

TEST_F(DigitiserTest, ATimedJoinGivesUpOnAHeldTaskAndLeavesItRunning)
{
    Gate held;
    gate = &held;
    ASSERT_EQ(TOLV_ADFPGA_startTransferTask(&board, heldAtGate), 0);
    held.waitReached();

    // Wake-ups that are no completion do not end the wait early: three
    // broadcasts while the join waits (from its start on it holds the mutex
    // everywhere but in its wait).
    std::atomic<bool> joining{false}, joined{false};
    std::atomic<int> wakeUps{0};
    TestThread spurious([&] {
        // The loop ends after three broadcasts or once the join has returned, so this thread can
        // be joined in either case.
        while (!joined && wakeUps < 3) {
            if (joining && pthread_mutex_trylock(&board.completionMutex) == 0) {
                pthread_cond_broadcast(&board.completionCond);
                wakeUps++;
                pthread_mutex_unlock(&board.completionMutex);
            }
            std::this_thread::yield();
        }
    });
    const int64_t before = virtualUs();
    int result = 99;
    joining = true;
    EXPECT_EQ(TOLV_ADFPGA_joinTransferTask_timeout(&board, &result, 500000), -365);
    joined = true;
    spurious.join();
    // A join that times out does not write the result. The task stays joinable, and the second
    // join below collects its 5.
    EXPECT_EQ(result, 99);
    EXPECT_GE(virtualUs() - before, 500000);
    EXPECT_EQ(board.taskRunning, 1);

    held.release();
    EXPECT_EQ(joinEnded(board, &result), 0);
    EXPECT_EQ(result, 5);
    gate = nullptr;
}

TEST_F(DigitiserTest, ASecondStartWaitsForTheFirstTask)
{
    Gate held;
    gate = &held;
    order = 0;
    firstEnded = 0;
    secondStarted = 0;
    creations = 0;
    TOLV_ADFPGA_setThreadCreate(countingCreate);
    ASSERT_EQ(TOLV_ADFPGA_startTransferTask(&board, heldAtGate), 0);
    held.waitReached();
    // The preset 1 is neither success nor the -200 of a failed creation, so it shows that the
    // start has not returned yet.
    std::atomic<int> startResult{1};
    TestThread starter([&] { startResult = TOLV_ADFPGA_startTransferTask(&board, startsSecond); });
    // The second start blocks (in its join of the first task) and has made
    // no thread while the first one is held.
    const pid_t tid = starter.tid();
    // Waiting for either outcome means that a start which wrongly returns is caught by the checks
    // below instead of running into the deadline.
    ASSERT_TRUE(test_waitUntil([&] { return starter.finished() || test_threadBlocked(tid); }));
    EXPECT_EQ(startResult, 1);
    EXPECT_EQ(creations, 1);
    EXPECT_EQ(secondStarted, 0);
    held.release();
    starter.join();
    // The creation hook outlives a test, so the default is put back before the remaining checks.
    TOLV_ADFPGA_setThreadCreate(nullptr);
    EXPECT_EQ(startResult, 0);
    EXPECT_EQ(creations, 2);
    int result = 0;
    EXPECT_EQ(joinEnded(board, &result), 0);
    EXPECT_EQ(result, 6);
    // The shared counter gives 1 to the first task's end and 2 to the second one's start, which
    // proves that they did not overlap.
    EXPECT_EQ(firstEnded, 1);
    EXPECT_EQ(secondStarted, 2);
    gate = nullptr;
}

TEST_F(DigitiserTest, ATaskWithoutAThreadIsFinishedAtOnce)
{
    TOLV_ADFPGA_setThreadCreate(failingCreate);
    EXPECT_EQ(TOLV_ADFPGA_startTransferTask(&board, endsWithMinusSeven), -200);
    EXPECT_EQ(board.taskRunning, 0);
    const int64_t before = virtualUs();
    int result = 0;
    // A failed creation counts as a completed task with the result -200, so a later join returns
    // at once and the board can start again.
    EXPECT_EQ(TOLV_ADFPGA_joinTransferTask_timeout(&board, &result, 500000), 0);
    EXPECT_EQ(result, -200);
    EXPECT_EQ(virtualUs(), before);

    TOLV_ADFPGA_setThreadCreate(nullptr);
    ASSERT_EQ(TOLV_ADFPGA_startTransferTask(&board, endsWithMinusSeven), 0);
    EXPECT_EQ(joinEnded(board, &result), 0);
    EXPECT_EQ(result, -7);
}

TEST_F(DigitiserTest, CancelReleasesATaskBlockedInAnUnboundedRead)
{
    loopReads = 0;
    ASSERT_EQ(TOLV_ADFPGA_startTransferTask(&board, readsUntilEnd), 0);
    // Until the task sits in its first data read (the arming read is one).
    ASSERT_TRUE(test_waitUntil([] { return ssc_device_record().reads >= 2; }));
    // The cancel's join ends because the cancel releases the read.
    TestThread cancel([&] { EXPECT_EQ(TOLV_ADFPGA_cancelTransferTask(&board), 0); });
    cancel.join();
    // The cancel clears its own flag after the join; if it stayed set, the loop of the next task
    // would stop before its first read.
    EXPECT_EQ(board.cancel, 0);
    EXPECT_EQ(board.taskRunning, 0);
    // One read was blocked and the cancel ended it. The arming read is made inside the listen and
    // is not counted here.
    EXPECT_EQ(loopReads, 1);
    int result = 0;
    // The cancel has already joined the task, yet the result is kept and can still be fetched.
    EXPECT_EQ(TOLV_ADFPGA_joinTransferTask_timeout(&board, &result, 1000), 0);
    EXPECT_EQ(result, -365);
    EXPECT_EQ(ssc_device_record().cancels, 1);
    EXPECT_EQ(ssc_device_record().readsOutsidePrimary, 0);
}

TEST_F(DigitiserTest, ATaskMovesAWholeTransfer)
{
    ASSERT_EQ(TOLV_ADFPGA_startTransferTask(&board, readsUntilEnd), 0);
    // Arming begins a fresh transfer, so the bytes are pushed only after it.
    ASSERT_TRUE(test_waitUntil([] { return ssc_device_record().armed != 0; }));
    std::vector<uint8_t> bytes(4096, 0x5A);
    // The 4096 bytes arrive as four pieces of 1000 and one of 96, so the task has to cope with a
    // transfer that comes in parts.
    for (size_t at = 0; at < bytes.size(); at += 1000)
        ssc_device_push(bytes.data() + at, std::min<size_t>(1000, bytes.size() - at));
    int result = 1;
    EXPECT_EQ(joinEnded(board, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ssc_device_record().delivered, 4096u);
}

namespace {
void* sendsStageLists(void* arg)
{
    DigitizerBoard* board = static_cast<DigitizerBoard*>(arg);
    int rc = 0;
    // Stops at the first command that fails, and that code becomes the result the test compares
    // with 0.
    for (int i = 0; i < 50 && rc == 0; i++)
        rc = TOLV_ADFPGA_fpgaCommandF(board, "stage%dl%d,stage%d%d", i % 9, 1024, i % 9, i);
    TOLV_ADFPGA_exitTransferTask(board, rc);
    return nullptr;
}
}  // namespace

TEST_F(DigitiserTest, ItemsOfTheTaskAndTheExecutorInterleaveWholly)
{
    ASSERT_EQ(TOLV_ADFPGA_startTransferTask(&board, sendsStageLists), 0);
    for (int i = 0; i < 50; i++)
        ASSERT_EQ(TOLV_ADFPGA_fpgaCommandsImmediate(&board, "muxr,muxaa,muxba,muxe"), 0);
    int result = 1;
    EXPECT_EQ(joinEnded(board, &result), 0);
    EXPECT_EQ(result, 0);
    // Every frame arrived whole (the fixture fails on a torn one); lists
    // may mix, items do not.
    std::vector<std::string> items = adfpga_core_items();
    // The task sends 50 lists of two items and the test 50 lists of four: 100 + 200 = 300.
    EXPECT_EQ(items.size(), 300u);
    EXPECT_EQ(std::count(items.begin(), items.end(), "muxaa"), 50);
    // i % 9 is 8 for i = 8, 17, 26, 35 and 44, hence five times.
    EXPECT_EQ(std::count(items.begin(), items.end(), "stage8l1024"), 5);
}

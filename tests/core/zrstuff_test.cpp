#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "platform/clock.h"
#include "platform/shell.h"
#include "tests/support/deadline.h"
#include "tests/support/temp_root.h"

namespace {
// Holds the fake clock for one scope. The destructor switches back to the real clock even when a
// failed ASSERT leaves the test early.
struct FakeClock {
    FakeClock() { platform_clock_setFake(true, 1000000000); }
    ~FakeClock() { platform_clock_setFake(false); }
};

int calls = 0;
void count_call(void*)
{
    calls++;
}
// Does nothing; it exists to give the queue a function address that differs from count_call.
void other_call(void*) {}

// Writes the two global slots directly, so that a call left over from elsewhere can't take up room
// or run in the middle of a test.
void clear_slots()
{
    deferredCalls[0] = {};
    deferredCalls[1] = {};
}
}  // namespace

TEST(Time, DelaysAndWaitsRunOnTheOneClock)
{
    FakeClock fake;
    ZrAbsTime start = zr_abstime();
    // The delay is in microseconds and ZrAbsTime in nanoseconds, so 2500 becomes 2500000.
    zrstuff_delay_us(2500);
    EXPECT_EQ(zr_abstime() - start, 2500000);

    ZrAbsTime t = start;  // already past: returns at once, the clock stands
    ZrAbsTime before = zr_abstime();
    EXPECT_EQ(zr_abstime_wait(&t), 0);
    EXPECT_EQ(zr_abstime(), before);

    ZrAbsTime deadline = 0;
    // Returns the time it built the deadline from, which allows an exact check: 10 microseconds
    // later is now + 10000.
    ZrAbsTime now = zr_abstime_setnew(&deadline, 10);
    EXPECT_EQ(deadline, now + 10000);
    // setmin moves a deadline later but not earlier. The clock stands still here, so 5 would give
    // now + 5000, which loses to now + 10000, while 50 gives now + 50000 and wins.
    zr_abstime_setmin(&deadline, 5);  // earlier: unchanged
    EXPECT_EQ(deadline, now + 10000);
    zr_abstime_setmin(&deadline, 50);
    EXPECT_EQ(deadline, now + 50000);

    EXPECT_EQ(zr_abstime_us(), uint64_t(zr_abstime()) / 1000);
    EXPECT_EQ(zr_abstime_ms(), uint64_t(zr_abstime()) / 1000000);
    EXPECT_DOUBLE_EQ(zr_abstime2zr_time(1500000000), 1.5);

    zr_tic();
    platform_clock_advance(7000);
    // zr_toc() reads the elapsed microseconds and leaves the start alone, so the next call still
    // sees 7. zr_toc_tic() reads and restarts, hence the 0 after it.
    EXPECT_EQ(zr_toc(), 7u);
    EXPECT_EQ(zr_toc_tic(), 7u);
    EXPECT_EQ(zr_toc(), 0u);
}

TEST(Time, SpiDelayIsSleptUnlessTheCaptureTakesIt)
{
    FakeClock fake;
    ZrAbsTime start = zr_abstime();
    EXPECT_EQ(zrstuff_delay_us_spi(0), 0);
    EXPECT_EQ(zr_abstime(), start);
    EXPECT_EQ(zrstuff_delay_us_spi(1000), 0);
    EXPECT_EQ(zr_abstime() - start, 1000000);

    // Static storage lets the lambda use the array without a capture, and a lambda without
    // captures converts to a plain function pointer.
    static uint32_t offered[3];
    zrstuff_setSpiCaptureOffer([](uint32_t slave, int len, uint32_t mode, const void* data) {
        offered[0] = slave;
        offered[1] = uint32_t(len);
        offered[2] = mode;
        // A delay is offered with null data. Answering 1 takes it over: zrstuff_delay_us_spi()
        // then returns 1 and leaves the clock alone.
        return data == nullptr ? 1 : 0;
    });
    start = zr_abstime();
    EXPECT_EQ(zrstuff_delay_us_spi(1000), 1);
    EXPECT_EQ(zr_abstime(), start);  // recorded, not slept
    EXPECT_EQ(offered[0], 0x103u);
    EXPECT_EQ(offered[1], 0u);
    // The length of the delay travels in the mode argument, in microseconds, while the data length
    // stays 0.
    EXPECT_EQ(offered[2], 1000u);
    // The hook outlives the test unless it is removed, and later SPI delays would then be recorded
    // instead of slept.
    zrstuff_setSpiCaptureOffer(nullptr);
}

TEST(DeferredCall, RunsOnTheNinthTickAndQueuesAtMostTwo)
{
    clear_slots();
    calls = 0;
    int a = 0, b = 0, c = 0;
    // The delay is in microseconds, the tick length in milliseconds. Eight ticks of 250 use up
    // 2000000 exactly, and the call runs on the tick that finds nothing left, the ninth.
    ASSERT_EQ(zrstuff_deferredCall(count_call, &a, 2000000), 0);
    for (int tick = 1; tick <= 8; tick++) {
        zrstuff_serveDeferredCalls(250);
        EXPECT_EQ(calls, 0) << "tick " << tick;
        if (tick == 4) {
            // Queuing the same call again changes nothing.
            EXPECT_EQ(zrstuff_deferredCall(count_call, &a, 2000000), 0);
            // Four ticks leave 2000000 - 4 * 250000 = 1000000. The repeated request neither
            // restarted the countdown nor took the second slot.
            EXPECT_EQ(deferredCalls[0].us, 1000000u);
            EXPECT_EQ(deferredCalls[1].function, nullptr);
        }
    }
    zrstuff_serveDeferredCalls(250);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(deferredCalls[0].function, nullptr);

    EXPECT_EQ(zrstuff_deferredCall(count_call, &a, 100), 0);
    EXPECT_EQ(zrstuff_deferredCall(other_call, &b, 100), 0);
    EXPECT_EQ(zrstuff_deferredCall(other_call, &b, 100), 0);  // same as slot 1
    // Function and argument together identify a call, so &c makes this a new one. Both slots are
    // taken, and it is refused with -321.
    EXPECT_EQ(zrstuff_deferredCall(other_call, &c, 100), -321);

    // Runs what is queued without waiting for the remaining time and empties both slots. Only
    // count_call counts, so calls goes from 1 to 2.
    zrstuff_executeDeferredCallsImmediately();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(deferredCalls[0].function, nullptr);
    EXPECT_EQ(deferredCalls[1].function, nullptr);

    EXPECT_EQ(zrstuff_deferredCall(count_call, &a, 0), 0);  // no delay: at once
    EXPECT_EQ(calls, 3);
    clear_slots();
}

TEST(Shell, CommandLengthLimit)
{
    platform_shell_setMode(ShellMode::Recording);
    platform_shell_recordReset();
    // Trailing blanks bring the command to an exact length without changing what it does: 510
    // characters are accepted, 511 are refused.
    std::string ok(510, ' ');
    ok.replace(0, 4, "true");
    std::string tooLong(511, ' ');
    tooLong.replace(0, 4, "true");
    EXPECT_EQ(zrstuffSystem(tooLong.c_str()), -200);
    EXPECT_EQ(zrstuffSystem(ok.c_str()), 0);
    // The refused command left no record, so the limit is applied before a command is handed on.
    ASSERT_EQ(platform_shell_record().commands.size(), 1u);
    EXPECT_EQ(platform_shell_record().commands[0], ok);
    platform_shell_setMode(ShellMode::Host);
}

TEST(Shell, HostFormRunsOnlyTheRootsStandIns)
{
    TempRoot root;
    platform_shell_setMode(ShellMode::Host);
    EXPECT_EQ(zrstuffSystem("shutdown -r now"), 0);
    EXPECT_EQ(root.toolsLog(), "shutdown -r now\n");

    // The result is a wait status with the exit code in its high byte, so exit 3 reads as 768. 127
    // is the shell's own code for a program it can't find, unlike -200, which means the command
    // was refused.
    EXPECT_EQ(zrstuffSystem("exit 3"), 3 << 8);
    EXPECT_EQ(zrstuffSystem("/no/such/program 2>/dev/null"), 127 << 8);

    unlink(root.at("/bin/shutdown").c_str());
    EXPECT_EQ(zrstuffSystem("shutdown -r now"), -200);
    EXPECT_EQ(zrstuffSystem("true; shutdown -r now"), -200);
    EXPECT_EQ(zrstuffSystem("/sbin/reboot"), -200);  // outside the root
    EXPECT_EQ(root.toolsLog(), "shutdown -r now\n");

    // Argument vectors carry outside text untouched by any shell.
    const char* argv[] = {"/bin/ifconfig", "eth0", "10.0.0.1; reboot", nullptr};
    EXPECT_EQ(zrstuffRunArgv(argv), 0);
    EXPECT_EQ(root.toolsLog(), "shutdown -r now\nifconfig eth0 10.0.0.1; reboot\n");
}

TEST(Shell, TargetFormRunsOnThePrivateStack)
{
#if defined(TOLV_SANITIZED)
    GTEST_SKIP() << "clone on a private stack is not compatible with the sanitizers";
#else
    platform_shell_setMode(ShellMode::Target);
    // Cleared first, so that the value checked below comes from this command. It has to rise above
    // 0 and stay within 4800.
    sused_max = 0;
    EXPECT_EQ(zrstuffSystem("exit 5"), 5 << 8);
    EXPECT_GT(sused_max, 0);
    EXPECT_LE(sused_max, 4800);
    platform_shell_setMode(ShellMode::Host);
#endif
}

TEST(Scripts, BannersAndAccessResult)
{
    TempRoot root;
    platform_shell_setMode(ShellMode::Host);
    // These two settings send the banners to standard output, where the capture can read them.
    debugEnabled = 1;
    debugTarget = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(zrstuffWriteZr(), 0);
    EXPECT_EQ(zrstuffProtectZr(), 0);
    zrstuffReadStorage();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\n#######################################################################\n"
                       "# zrstuffWriteZr(): Velmora file system is now writeable (vulnerable) #\n"
                       "#######################################################################\n\n"),
              std::string::npos);
    // Shorter messages are padded with blanks, so the closing # stays in the last column of the
    // 71-character frame.
    EXPECT_NE(out.find("# zrstuffProtectZr(): Velmora file system is now read-only (safe)     #\n"),
              std::string::npos);
    EXPECT_NE(out.find("# zrstuffReadStorage(): Velmora storage file system is now readable   #\n"),
              std::string::npos);
    EXPECT_EQ(root.toolsLog(), "write_zr\nprotect_zr\nread_storage\n");

    // Without an execute bit the script can't be started, not even by root. The call then returns
    // -1 and prints no banner, as nothing was changed.
    chmod(root.at("/bin/write_root").c_str(), 0644);
    testing::internal::CaptureStdout();
    EXPECT_EQ(zrstuffWriteRoot(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    debugEnabled = 0;
}

TEST(Scripts, PathPredicates)
{
    struct Case {
        const char* path;
        int temp, zr, storage, root;
    } cases[] = {
        {"/media/ram/x", 1, 0, 0, 0},
        {"/velmora/temp/restart.sh", 1, 0, 0, 0},
        {"/velmora/dev/sn", 0, 1, 0, 0},
        {"/storage/a", 0, 0, 1, 0},
        {"/root/krummeltaschen.tar", 0, 0, 0, 1},
        {"/velmoraX", 0, 0, 0, 1},
    };
    // Each path belongs to exactly one class. /velmora/temp counts as temporary although it lies
    // under /velmora, and /velmoraX shares only the leading letters, not the directory, so it
    // falls to root.
    for (const Case& c : cases) {
        EXPECT_EQ(zrstuffIsTempFile(c.path), c.temp) << c.path;
        EXPECT_EQ(zrstuffIsZrFile(c.path), c.zr) << c.path;
        EXPECT_EQ(zrstuffIsStorageFile(c.path), c.storage) << c.path;
        EXPECT_EQ(zrstuffIsRootFile(c.path), c.root) << c.path;
    }
}

TEST(UserMemory, StatisticsAndWipe)
{
    TempRoot root;
    platform_shell_setMode(ShellMode::Host);
    // Gives the statistics something to count: 5000 bytes of content put the used size at 4096 or
    // more.
    root.write("/velmora/cust/sav1", std::string(5000, 'x'));
    uint64_t freeBytes = 0, usedBytes = 0;
    ASSERT_EQ(zrstuff_getUserMemoryStats(&freeBytes, &usedBytes), 0);
    EXPECT_GE(usedBytes, 4096u);
    EXPECT_EQ(usedBytes % 1024, 0u);
    EXPECT_GT(freeBytes, 0u);

    // The wipe removes the saved file but leaves the flatness and list entries in place
    // afterwards, with one write-enable and one protect around the work.
    zrstuff_deleteUserMemory();
    EXPECT_FALSE(root.exists("/velmora/cust/sav1"));
    struct stat st;
    ASSERT_EQ(stat(root.at("/velmora/cust/flatness").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(root.exists("/velmora/cust/list"));
    EXPECT_EQ(root.toolsLog(), "write_zr\nprotect_zr\n");

    // 12345 is a marker. Zero is a valid amount of locked memory, so the test can only check that
    // the marker was overwritten.
    uint64_t vsize = 0, locked = 12345;
    zrstuff_printMemoryUsage(&vsize, &locked);
#if !TOLV_UNDER_EMULATION  // qemu-user answers /proc/self/stat with zeros
    EXPECT_GT(vsize, 0u);
#endif
    EXPECT_NE(locked, 12345u);
}

TEST(Threads, CreateRunsTheBody)
{
    pthread_t t;
    // Static, so the lambda needs no capture and can serve as a thread function; the flag also
    // stays valid if the join times out and the thread is still running.
    static std::atomic<int> ran{0};
    ASSERT_EQ(zrstuffPthreadCreate(
                  &t,
                  [](void*) -> void* {
                      ran = 1;
                      return nullptr;
                  },
                  nullptr, 4096),
              0);
    // pthread_timedjoin_np() takes an absolute CLOCK_REALTIME time, not a duration. With it, a
    // thread that hangs fails the test instead of blocking the run.
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += std::chrono::duration_cast<std::chrono::seconds>(TEST_WAIT_LIMIT).count();
    ASSERT_EQ(pthread_timedjoin_np(t, nullptr, &deadline), 0);
    EXPECT_EQ(ran.load(), 1);
}

TEST(Event, OneWaitConsumesOneSignal)
{
    ZrEvent ev;
    zr_event_init(&ev);
    zr_event_signal(&ev);
    // The event holds a flag, not a count: two signals before a wait leave one to consume, and the
    // wait puts the flag back to 0.
    zr_event_signal(&ev);
    zr_event_wait(&ev);  // returns at once
    EXPECT_EQ(ev.flag, 0);
    TestThread signaller([&] { zr_event_signal(&ev); });
    zr_event_wait(&ev);
    // Joined before the release, so the other thread can't still be inside zr_event_signal() when
    // the event goes away.
    signaller.join();
    zr_event_release(&ev);
}

TEST(Event, ATimedWaitEndsOnTheFakeClock)
{
    FakeClock clock;
    ZrEvent ev;
    zr_event_init(&ev);
    // Signalled before: at once, and the signal is used up.
    zr_event_signal(&ev);
    EXPECT_EQ(zr_event_waitTimed(&ev, 1'000'000), 0);
    int64_t before = platform_clock_ns();
    // No signal is left, so this wait ends by its timeout and returns -1. The limit is in
    // microseconds and the clock in nanoseconds, hence the thousandfold number below.
    EXPECT_EQ(zr_event_waitTimed(&ev, 1'000'000), -1);
    EXPECT_GE(platform_clock_ns() - before, 1'000'000'000);
    zr_event_release(&ev);
}

TEST(Random, RangeAndGaussianPairs)
{
    // A fixed seed repeats the same rand() sequence on each run with the same C library.
    srand(7);
    for (int i = 0; i < 1000; i++) {
        int r = zrstuff_getRandomNumber(-3, 3);
        EXPECT_GE(r, -3);
        EXPECT_LE(r, 3);
    }
    double sum = 0, sq = 0;
    const int n = 20000;
    for (int i = 0; i < n; i++) {
        double v = zrstuff_randn(2.0f, 0.5f);
        sum += v;
        sq += v * v;
    }
    // The spread is computed as the root of the mean square minus the squared mean. With 20000
    // draws the mean has a standard error of about 0.5 / 141 = 0.0035, so 0.02 leaves more than
    // five times that.
    double mean = sum / n;
    EXPECT_NEAR(mean, 2.0, 0.02);
    EXPECT_NEAR(sqrt(sq / n - mean * mean), 0.5, 0.02);
}

TEST(SmallFunctions, BitFields)
{
    EXPECT_EQ(getBfU32(0xF0, 7, 4), 15u);
    // Bits above 31 read as 0, and writing them below leaves the word unchanged.
    EXPECT_EQ(getBfU32(0xFFFFFFFF, 40, 32), 0u);
    EXPECT_EQ(getBfU32(0x80000001, 31, 0), 0x80000001u);
    uint32_t w = 0xFFFFFF00;
    // The value has five bits and the field four, so 0x1F is cut to 0xF and the neighbouring bits
    // stay as they were.
    setBfU32(&w, 3, 0, 0x1F);
    EXPECT_EQ(w, 0xFFFFFF0Fu);
    // A field of all 32 bits needs care in the mask, because shifting a 32-bit value by 32 is
    // undefined in C++.
    setBfU32(&w, 31, 0, 5);
    EXPECT_EQ(w, 5u);
    setBfU32(&w, 35, 32, 1);
    EXPECT_EQ(w, 5u);
    char bin[9];
    EXPECT_STREQ(uint8ToBin(0xA5, bin), "10100101");
}

TEST(SmallFunctions, StrappendCutsAndCounts)
{
    char buf[4];
    char* p = buf;
    int room = 4;
    // Like snprintf(), it returns the full length of the text, 10, although only three characters
    // and the terminator fit.
    EXPECT_EQ(strappend(&p, &room, "%s", "0123456789"), 10);
    EXPECT_STREQ(buf, "012");
    EXPECT_EQ(room, 0);
    EXPECT_EQ(strappend(&p, &room, "more"), 4);  // writes nothing
    EXPECT_EQ(room, 0);

    char big[32] = {};
    p = big;
    room = 32;
    strappend(&p, &room, "%d,", 12);
    strappend(&p, &room, "%s", "ab");
    EXPECT_STREQ(big, "12,ab");
    // Three characters and then two leave 32 - 5 = 27. The terminator isn't counted, so the next
    // append starts on top of it.
    EXPECT_EQ(room, 27);
    EXPECT_EQ(strappend(nullptr, &room, "x"), 0);
}

TEST(SmallFunctions, StringsAndRounding)
{
    EXPECT_EQ(strcicmp("FreQ", "freq"), 0);
    EXPECT_LT(strcicmp("abc", "abd"), 0);
    EXPECT_GT(strcicmp("abc", "ab"), 0);

    // Covers a single item, an empty line, repeated items, which are all kept, and an item that is
    // a prefix of another, which sorts first.
    struct {
        const char* in;
        const char* out;
    } sorts[] = {
        {"PN,AN,FN,BN", "AN,BN,FN,PN"},
        {"b", "b"},
        {"", ""},
        {"b,a,a", "a,a,b"},
        {"ab,a", "a,ab"},
    };
    for (auto& s : sorts) {
        char line[64];
        strcpy(line, s.in);
        EXPECT_EQ(sortCsvLine(line, ','), 0);
        EXPECT_STREQ(line, s.out);
    }
    char longItem[128];
    // An item of 49 characters is too long and gives -321. The line must then be unchanged, so
    // nothing may be written back before the lengths are known to fit.
    snprintf(longItem, sizeof longItem, "b,%s", std::string(49, 'x').c_str());
    std::string before = longItem;
    EXPECT_EQ(sortCsvLine(longItem, ','), -321);
    EXPECT_EQ(std::string(longItem), before);

    // Results lie on a grid of 538 + 244 * n and are held between 538 and 249906, which is n =
    // 1022. An excess of 100 is less than half a step and falls back to n = 10.
    EXPECT_EQ(roundResistance(0), 538);
    EXPECT_EQ(roundResistance(300000), 249906);
    EXPECT_EQ(roundResistance(538 + 244 * 10 + 100), 538 + 244 * 10);
    // 1.26 / 0.5 is 2.52, which rounds to 3 steps.
    EXPECT_DOUBLE_EQ(zrstuff_roundInStep(1.26, 0.5), 1.5);

    // In these four cases the time grows with the distance between the two values: 100000000 and
    // 2000000000 give 30, 3000000000 gives 100 and 31000000000 gives 500.
    int64_t f = 32000000000LL, prev = 31900000000LL;
    EXPECT_EQ(zrstuff_getVojMinimumTiming_us(&f, &prev), 30);
    prev = 1000000000LL;
    EXPECT_EQ(zrstuff_getVojMinimumTiming_us(&f, &prev), 500);
    f = 3000000000LL;
    EXPECT_EQ(zrstuff_getVojMinimumTiming_us(&f, &prev), 30);
    f = 4000000000LL;
    EXPECT_EQ(zrstuff_getVojMinimumTiming_us(&f, &prev), 100);
}

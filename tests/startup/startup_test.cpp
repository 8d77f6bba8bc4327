/*
 * Runs the startup steps against a temporary root and checks what they leave behind: folders and
 * the self-test report, replies printed while the settings file runs, battery levels, one watcher
 * cycle and the console's input handling. Commands pass through SCPI links that each test
 * initialises on a list of its own. The links, the parser pointer, the fallback flag and the
 * device table are shared by the whole program, so tests put back what they changed. The console
 * tests run the handler on a second thread while the test's own thread executes the commands.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "device/device.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "platform/clock.h"
#include "startup/startup.h"
#include <cstring>
#include "remote/links/zrconsole.h"
#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/zr_event.h"
#include "scpi_tree/scpi_parser.h"
#include "tests/support/deadline.h"
#include "tests/support/temp_root.h"

namespace {

// Keeps the permission bits only, without the file type; a path that cannot be read gives -1,
// which matches no expected mode.
int modeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

TEST(Startup, PreparesFoldersAndTheSelfTestReport)
{
    TempRoot root;
    // Removes the tree first, so the folders found afterwards were made by the call itself.
    ASSERT_EQ(system(("rm -rf " + root.at("/velmora")).c_str()), 0);
    // The old text is longer than the new report, so a tail left by overwriting without truncation
    // would show.
    root.write("/media/ram/selftest.txt", "an old report that is longer\n");
    preparePathsAndFiles();
    for (const char* folder : {"/velmora", "/velmora/cust", "/velmora/cust/list"})
        EXPECT_EQ(modeOf(root.at(folder)), 0755) << folder;
    EXPECT_EQ(root.read("/media/ram/selftest.txt"), "*TST? selftest report\r\n1;0\r\n");
}

// Gives each test a fresh root, with the file link on the list and a parser context of its own.
struct Settings : ::testing::Test {
    TempRoot root;
    ScpiLink* list = nullptr;
    ScpiParserContext context{};
    void SetUp() override
    {
        device_table_reset();
        scpi_link_initAll(&list);
        scpi_link_init(&list, &link_file, 128, 128, "File");
        scpi_parser_init(&context);
        fallbackEnabled = 0;
    }
    void TearDown() override
    {
        // `link_file` outlives the fixture, so its initialisation is undone here for the next
        // test.
        scpi_link_destroy(&link_file);
        parser = nullptr;
        fallbackEnabled = 0;
    }
    // Returns everything printed while the settings load, replies and messages alike.
    std::string run()
    {
        testing::internal::CaptureStdout();
        loadDefaultSettings(&device, &context);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Settings, RunsTheFileAndForgetsItsErrors)
{
    // The query reports the first bad header; the second one leaves an error that nobody reads,
    // and the load must clear it.
    root.write("/velmora/cust/sav0", "FOO:BAR\nSYST:ERR?\nFOO:BAR\n");
    EXPECT_EQ(run(), "-113,\"Undefined header\"\n");
    EXPECT_TRUE(scpi_isErrorQueueEmpty(&context.errorQueue));
}

TEST_F(Settings, FallbackModeSkipsTheFile)
{
    // Outside fallback mode this file would print the -113 reply, so the skip message alone shows
    // that no line ran.
    root.write("/velmora/cust/sav0", "FOO:BAR\nSYST:ERR?\n");
    fallbackEnabled = 1;
    EXPECT_EQ(run(), "loadDefaultSettings(): skipped (fallback mode)\n");
}

TEST_F(Settings, LongLinesAndALastLineWithoutNewline)
{
    // A line longer than the 128-byte buffer runs in pieces and reading
    // goes on; the last line without a newline stays unexecuted.
    root.write("/velmora/cust/sav0", std::string(300, 'A') + "\n" + std::string(127, 'B') + "\nSYST:ERR?\nSYST:ERR?");
    // The 127 letters and their newline fill the 128 bytes exactly. One reply, not two, shows that
    // only the terminated query ran.
    EXPECT_EQ(run(), "-113,\"Undefined header\"\n");
    // The unexecuted tail must not stay in the buffer, where later input would be appended to it.
    EXPECT_EQ(link_file.cmdLength, 0);
}

TEST_F(Settings, MissingFileDoesNothing)
{
    EXPECT_EQ(run(), "");
}

TEST(Startup, BatteryLevels)
{
    // The pairs sit on the thresholds, which belong to the lower level: 7.51 V gives 6 but 7.5 V
    // gives 5. From 6.7 V to 6.6 V the level drops from 3 straight to 1.
    struct Case {
        float volts;
        int level;
    } cases[] = {{8.0f, 6}, {7.51f, 6}, {7.5f, 5}, {7.3f, 5}, {7.2f, 4}, {7.0f, 4},
                 {6.9f, 3}, {6.7f, 3}, {6.6f, 1}, {0.0f, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(startup_batteryLevel(c.volts), c.level) << c.volts;
}

// The VXI-11 tick acts on link events under deviceAccessMutex, as every
// other path does.
int heldDuringEvent = -1;
int ledOffCheck(DeviceRecord*)
{
    // The hook runs inside the watcher's call, so EBUSY means the mutex is held at that moment. A
    // successful trylock has taken it and must give it back.
    heldDuringEvent = pthread_mutex_trylock(&deviceAccessMutex) == EBUSY;
    if (!heldDuringEvent)
        pthread_mutex_unlock(&deviceAccessMutex);
    return 0;
}

TEST(Startup, WatcherTicksTheVxiChannelsUnderTheDeviceMutex)
{
    device_table_reset();
    Device_disableLedRemote = ledOffCheck;
    global_activeLinks = 0x08;
    vxiALinkActivity = 1;
    vxiBLinkActivity = 0;
    int level = -1;
    startup_watcherCycle(&device, &level);
    EXPECT_EQ(vxiALinkActivity, 0);
    EXPECT_EQ(global_activeLinks, 0);
    EXPECT_EQ(heldDuringEvent, 1);
    EXPECT_EQ(level, -1);
    device_table_reset();
}

// The console thread ends at the end of its input instead of asking for
// passes again and again.
TEST(Startup, ConsoleThreadEndsAtEndOfInput)
{
    ScpiLink* list = nullptr;
    ScpiParserContext context{};
    scpi_link_initAll(&list);
    scpi_link_init(&list, &link_console, 1024, 1024, "Console");
    scpi_parser_init(&context);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* out = tmpfile();
    zrconsole_setStreams(fds[0], out);
    ASSERT_EQ(write(fds[1], "SYST:ERR?\n", 10), 10);
    // Closing the write end lets the console meet the end of input after the ten bytes.
    close(fds[1]);

    std::atomic<bool> ended{false};
    TestThread console([&] {
        consoleLinkHandler(nullptr);
        ended = true;
    });
    // This thread plays the executor; the count bounds the loop if the console never ends.
    for (int i = 0; i < 400 && !ended; i++)
        scpi_execute(list, &device, 10);
    console.join();
    EXPECT_TRUE(ended.load());
    rewind(out);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, out), nullptr);
    EXPECT_STREQ(line, "0,\"No error\"\n");
    fclose(out);
    close(fds[0]);
    zrconsole_setStreams(STDIN_FILENO, nullptr);
    scpi_link_destroy(&link_console);
    parser = nullptr;
}

}  // namespace

namespace {

// With no room the console does not read (a 0-byte read would look like
// the end of input): it asks for a pass and waits 100 ms.
TEST(Startup, ConsoleWithAFullBufferWaitsInsteadOfReading)
{
    ScpiLink* list = nullptr;
    ScpiLink link{};
    scpi_link_initAll(&list);
    scpi_link_init(&list, &link, 8, 64, "Console");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "X", 1), 1);
    FILE* out = tmpfile();
    zrconsole_setStreams(fds[0], out);
    // Starting the fake clock at 0 makes its later reading the time waited.
    platform_clock_setFake(true, 0);
    memcpy(link.cmdBuffer, "ABCDEFGH", 8);
    link.endMark = 7;
    // All 8 bytes are in use, so there is no room to read into.
    link.cmdLength = 8;

    // -2 stands for "not returned yet", apart from the -1 checked below.
    std::atomic<int> result{-2};
    TestThread console([&] { result = Zrconsole_handle(&link); });
    ASSERT_TRUE(test_waitUntil([&] {
        if (scpi_link_handlePending(&link))
            scpi_execute_link(&link);
        return result != -2;
    }));
    console.join();
    EXPECT_NE(result.load(), -1);
    // 100 ms is 100,000,000 ns.
    EXPECT_GE(platform_clock_ns(), 100000000);
    char c = 0;
    EXPECT_EQ(read(fds[0], &c, 1), 1);  // the input was left alone
    EXPECT_EQ(c, 'X');
    platform_clock_setFake(false);
    zrconsole_setStreams(STDIN_FILENO, nullptr);
    fclose(out);
    close(fds[0]);
    close(fds[1]);
    scpi_link_destroy(&link);
}

}  // namespace

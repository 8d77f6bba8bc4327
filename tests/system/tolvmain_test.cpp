/*
 * Runs the firmware as a process on its own root directory and checks what shows outside it:
 * console answers, status and report files, the crash log and the exit code. Tests of the running
 * program go through startAndWait, whose answered query proves start-up is over before a signal or
 * file check follows. Tests of the settings file or of start-up messages mostly start the process
 * directly and search the output gathered in fw.seen.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/system/firmware_harness.h"

namespace {

// No newline here, because answers of one message are joined by semicolons and the newline comes
// after the last.
const std::string NO_ERROR = "0,\"No error\"";
const std::string UNDEFINED = "-113,\"Undefined header\"";

// Up: the console answers, so the handlers are installed.
void startAndWait(Firmware& fw, const std::vector<std::string>& args = {})
{
    fw.start(args);
    fw.send("SYST:ERR?\n");
    // A failed ASSERT leaves this helper alone; the calling test carries on, already marked as
    // failed.
    ASSERT_TRUE(fw.waitFor(NO_ERROR + "\n"));
}

TEST(Tolvmain, StatusFilesAndTermination)
{
    Firmware fw;
    startAndWait(fw);
    EXPECT_EQ(fw.root.read("/media/ram/zr_framework_status"), "running\n");
    EXPECT_EQ(fw.root.read("/media/ram/selftest.txt"), "*TST? selftest report\r\n1;0\r\n");
    fw.signal(SIGTERM);
    EXPECT_EQ(fw.waitExit(), 0);
    EXPECT_NE(fw.seen.find("SIGINT or SIGTERM"), std::string::npos);
    EXPECT_EQ(fw.root.read("/media/ram/zr_framework_status"), "exit_success\n");
}

TEST(Tolvmain, ErrorQueueOverTheConsole)
{
    Firmware fw;
    startAndWait(fw);
    // The colon after the semicolon restarts the second header at the root instead of continuing
    // below SYST.
    EXPECT_EQ(fw.query("SYST:ERR?;:SYST:ERR?\n"), NO_ERROR + ";" + NO_ERROR + "\n");
    fw.send("SYST:ER");
    fw.readFor(100);  // the two pieces arrive in two reads
    EXPECT_EQ(fw.query("R?\n"), NO_ERROR + "\n");
    fw.readFor(100);
    EXPECT_EQ(fw.query("FOO:BAR\nSYST:ERR?\n"), UNDEFINED + "\n");
    EXPECT_EQ(fw.query("SYST:ERR?\n"), NO_ERROR + "\n");
}

TEST(Tolvmain, DefaultSettingsFileRunsAtStart)
{
    Firmware fw;
    fw.root.write("/velmora/cust/sav0", "FOO:BAR\nSYST:ERR?\n");
    fw.start();
    EXPECT_TRUE(fw.waitFor(UNDEFINED + "\n"));
    // Two answer lines are awaited. The empty line adds no error, so the first read takes the -113
    // and the second finds the queue empty.
    EXPECT_EQ(fw.query("FOO:BAR\n\nSYST:ERR?\nSYST:ERR?\n", 2), UNDEFINED + "\n" + NO_ERROR + "\n");
}

TEST(Tolvmain, FallbackModeSkipsTheDefaultSettings)
{
    Firmware fw;
    fw.root.write("/velmora/cust/sav0", "FOO:BAR\nSYST:ERR?\n");
    startAndWait(fw, {"-f"});
    EXPECT_EQ(fw.seen.rfind("fallback mode\n", 0), 0u);
    EXPECT_NE(fw.seen.find("loadDefaultSettings(): skipped (fallback mode)\n"), std::string::npos);
    // No -113 in the output means the file's FOO:BAR and SYST:ERR? were not run.
    EXPECT_EQ(fw.seen.find("-113"), std::string::npos);
}

TEST(Tolvmain, LongFirstLineOfTheSettingsFileDoesNotStopStartUp)
{
    Firmware fw;
    fw.root.write("/velmora/cust/sav0", std::string(300, 'A') + "\nSYST:ERR?\nFOO:BAR");
    fw.start();
    // The long line ran in pieces (each an undefined header); the errors
    // of the file are cleared after it.
    EXPECT_TRUE(fw.waitFor(UNDEFINED + "\n"));
    // The last line has no newline and stays unexecuted.
    EXPECT_EQ(fw.query("SYST:ERR?\n"), NO_ERROR + "\n");
}

TEST(Tolvmain, BlockDataRoundTrips)
{
    Firmware fw;
    startAndWait(fw);
    // After the # comes one digit for the length of the count, here 2, then the count 10, then ten
    // data bytes.
    fw.send("DIAG:TEST:DH #2100123456789\n");
    EXPECT_TRUE(fw.waitForFile("/media/ram/test.bin", "0123456789"));
    size_t from = fw.seen.size();
    fw.send("DIAG:TEST:DH?\n");
    // The explicit size 8 keeps the zero bytes, at which a plain C string would end. 0x0a is the
    // data's length, ten, low byte first.
    EXPECT_TRUE(fw.waitFor(std::string("\0\0\0\0\x0a\0\0\0", 8) + "0123456789", 10000, from));
    from = fw.seen.size();
    fw.send("TEST:FULL:REP?\n");
    EXPECT_TRUE(fw.waitFor("#228*TST? selftest report\r\n1;0\r\n", 10000, from));

    // Without a block, the data follows the newline in pieces, each behind a four-byte count: 8
    // with its digits, then 3 with abc. The file is expected to hold the last piece.
    fw.send("DIAG:TEST:DH\n" + std::string("\x08\0\0\0", 4) + "12345678" + std::string("\x03\0\0\0", 4) + "abc");
    EXPECT_TRUE(fw.waitForFile("/media/ram/test.bin", "abc"));
    EXPECT_EQ(fw.query("SYST:ERR?\n"), NO_ERROR + "\n");
}

TEST(Tolvmain, SegmentationFaultLeavesTheCrashLog)
{
    Firmware fw;
    startAndWait(fw);
    fw.signal(SIGSEGV);
    EXPECT_EQ(fw.waitExit(), 0);
    EXPECT_EQ(fw.root.read("/media/ram/zr_framework_status"), "segfault\n");
    EXPECT_EQ(fw.root.read("/velmora/segv").rfind("\nSegmentation violation Velmora device firmware\n", 0), 0u);
}

TEST(Tolvmain, HangUpIsAFailure)
{
    Firmware fw;
    startAndWait(fw);
    fw.signal(SIGHUP);
    // The exit code is 0 as after SIGTERM, so the status file is what tells the two apart.
    EXPECT_EQ(fw.waitExit(), 0);
    EXPECT_EQ(fw.root.read("/media/ram/zr_framework_status"), "exit_failure\n");
}

TEST(Tolvmain, IgnoredSignalsKeepItRunning)
{
    Firmware fw;
    startAndWait(fw);
    // By default each of these signals ends a Linux process, so an answer afterwards shows the
    // program survived it.
    for (int sig : {SIGPIPE, SIGVTALRM, SIGIO}) {
        fw.signal(sig);
        EXPECT_EQ(fw.query("SYST:ERR?\n"), NO_ERROR + "\n") << sig;
    }
    EXPECT_EQ(fw.root.read("/media/ram/zr_framework_status"), "running\n");
}

TEST(Tolvmain, VerboseAndIgnoredOptionPairs)
{
    {
        Firmware fw;
        fw.start({"-v"});
        EXPECT_TRUE(fw.waitFor("\nDevice is running!\n"));
        EXPECT_EQ(fw.seen.rfind("verbose mode\n", 0), 0u);
    }
    {
        Firmware fw;
        startAndWait(fw, {"-v", "-f"});
        // Given together, the two options cancel out: neither banner appears.
        EXPECT_EQ(fw.seen.find("verbose mode"), std::string::npos);
        EXPECT_EQ(fw.seen.find("fallback mode"), std::string::npos);
        EXPECT_EQ(fw.seen.find("Device is running"), std::string::npos);
    }
}

TEST(Tolvmain, EndOfStandardInputKeepsItRunning)
{
    Firmware fw;
    fw.start({"-v"}, true);
    EXPECT_TRUE(fw.waitFor("console link closed\n"));
    // After its console closed, it still serves a client.
    EXPECT_TRUE(fw.waitForSocket());
    EXPECT_EQ(fw.root.read("/media/ram/zr_framework_status"), "running\n");
    fw.signal(SIGTERM);
    EXPECT_EQ(fw.waitExit(), 0);
    EXPECT_EQ(fw.root.read("/media/ram/zr_framework_status"), "exit_success\n");
}

}  // namespace

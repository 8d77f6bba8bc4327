// The digitiser's console test parser on scripted input: leaving it, the
// end of its input, lines that are no command, the send and receive keys
// through the soft core, the flash select, the repeated SPI test and its
// end, over-long lines, and the refusals.
#include <string>

#include "hw/analyser/tolv_adfpga.h"
#include "sim/adfpga_board.h"
#include "sim/adfpga_core.h"
#include "tests/hw_analyser/bus_lines.h"
#include "tests/hw_analyser/capture_fixture.h"
#include "tests/hw_analyser/console_script.h"
#include "tests/support/deadline.h"

namespace {

class DigitiserConsole : public ConsoleScript<CaptureTest> {
protected:
    int result = 1;

    std::string run(const std::string& input)
    {
        return feed(input, [&] { result = TOLV_ADFPGA_test(&board); });
    }

    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            n++;
        return n;
    }
};

}  // namespace

TEST_F(DigitiserConsole, KeyZeroLeavesAndSoDoesTheEndOfTheInput)
{
    std::string out = run("0\n");
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find("\nExit test parser\n"), std::string::npos);
    EXPECT_NE(out.find("    22,x       Run Selftest (x times, default = 1)\n"), std::string::npos) << out;
    takeItems();
}

TEST_F(DigitiserConsole, TheEndOfTheInputLeavesAndANonCommandShowsTheMenuAgain)
{
    const std::string out = run("foo\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count(out, "    29         Flash debug\n"), 2);  // the menu once more, then the end
    EXPECT_EQ(out.find("\nExit test parser\n"), std::string::npos);
}

TEST_F(DigitiserConsole, TheSelfTestRunsOnceWithoutACount)
{
    const std::string out = run("22\n0\n");
    EXPECT_NE(out.find("Running Selftest 1 times\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Selftest passed 1 times! :)\n"), std::string::npos) << out;
}

TEST_F(DigitiserConsole, SendAndReceiveGoThroughTheSoftCore)
{
    const std::string out = run("9,ping\n10,5\n9,\n10,0\n0\n");
    EXPECT_NE(out.find("Receive data from FPGA: len 5, hex data:\n2A 70 6F 6E 67 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("Receive data from FPGA ascii: <*pong>\n"), std::string::npos) << out;
    EXPECT_EQ(count(out, "Receive data from FPGA: len"), 1);  // x 0 reads nothing
    EXPECT_EQ(takeItems(), std::vector<std::string>{"ping\n"});  // "9," with nothing after it sends nothing
}

TEST_F(DigitiserConsole, SelectingFlashBInvertsTheLinkBit)
{
    const std::string out = run("15,1\n0\n");
    EXPECT_NE(out.find("Select active flash B\n"), std::string::npos);
    EXPECT_EQ(board.flashSelectB, 1u);
    // The link off with flash B selected sets the bit.
    EXPECT_TRUE(simAdfpga_control(sim) >> TOLV_ADFPGA_SRI_FLASH_LINK & 1);
    TOLV_ADFPGA_enableFlashLink(&board);
    EXPECT_FALSE(simAdfpga_control(sim) >> TOLV_ADFPGA_SRI_FLASH_LINK & 1);
}

TEST_F(DigitiserConsole, TheSpiTestRepeatsItsCountOrUntilALineWaits)
{
    std::string out = run("19,3\n0\n");
    EXPECT_EQ(count(out, "Sent <ping>, received <*pong>\n"), 3) << out;
    EXPECT_EQ(count(out, "2A 70 6F 6E 67 00 00 00 00 00 \n"), 3) << out;
}

TEST_F(DigitiserConsole, AnOpenSpiTestEndsAtTheNextLineWhichIsNotRun)
{
    const std::string start = "19\n";
    ASSERT_EQ(write(fds[1], start.data(), start.size()), ssize_t(start.size()));
    TestThread parser([&] { result = TOLV_ADFPGA_test(&board); });
    const auto pings = [] {
        int n = 0;
        for (const std::string& item : adfpga_core_items())
            n += item == "ping";
        return n;
    };
    ASSERT_TRUE(test_waitUntil([&] { return pings() >= 2; }));
    // The line that ends the test would send an item if it ran.
    const std::string next = "9,xadcp\n";
    ASSERT_EQ(write(fds[1], next.data(), next.size()), ssize_t(next.size()));
    close(fds[1]);
    fds[1] = -1;
    parser.join();
    EXPECT_EQ(result, 0);
    for (const std::string& item : takeItems())
        EXPECT_EQ(item, "ping");
}

TEST_F(DigitiserConsole, TheTailOfAnOverlongLineIsNeverACommand)
{
    // Its tail would be key 9 sending an item.
    const std::string line = std::string(1023, ' ') + "9,xadcp\n";
    run("18" + line.substr(2) + "0\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(takeItems(), std::vector<std::string>{});
}

TEST_F(DigitiserConsole, ARunningTaskOrARecordWithoutMemoryIsRefused)
{
    TOLV_ADFPGA_enableFvst(&board);
    TOLV_ADFPGA_setTriggerSourceExternal(&board);
    ASSERT_EQ(TOLV_ADFPGA_captureFvstSamples(&board), 0);
    EXPECT_EQ(TOLV_ADFPGA_test(&board), -221);
    TOLV_ADFPGA_abort(&board);

    DigitizerBoard bare{};
    bare.version = 3;
    EXPECT_EQ(TOLV_ADFPGA_test(&bare), -241);
    takeItems();
}

// The console input seam on its own: lines for a parser that holds the
// claim, the rest for the console link.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "core/console_input.h"

namespace {

struct ConsoleSeam : ::testing::Test {
    void SetUp() override { console_input_reset(); }
    void TearDown() override { console_input_reset(); }

    static std::string readLine(int size = 100)
    {
        char line[200] = {};
        const int n = console_input_readLine(line, size);
        return n < 0 ? "<end>" : std::string(line, size_t(n));
    }
    static std::string forLink()
    {
        char text[64];
        return std::string(text, size_t(console_input_takeForLink(text, int(sizeof text))));
    }
};

// With the console thread as reader: what it reads while a parser holds
// the claim is the parser's; after the release the rest goes to the link.
TEST_F(ConsoleSeam, TheClaimKeepsTheBytesForTheParser)
{
    static int wakes = 0;
    wakes = 0;
    console_input_attachReader([](void*) { ++wakes; }, nullptr);
    EXPECT_FALSE(console_input_wantsInput());
    console_input_put("SYST:ERR?\n", 10);
    EXPECT_EQ(forLink(), "SYST:ERR?\n");

    {
        ConsoleInputClaim claim;
        console_input_put("2,26\n0\n*IDN?\n", 13);
        EXPECT_EQ(forLink(), "");  // claimed
        EXPECT_EQ(readLine(), "2,26\n");
        EXPECT_EQ(readLine(), "0\n");
        EXPECT_EQ(wakes, 0);  // lines were there: no need to wake the reader
    }
    EXPECT_EQ(forLink(), "*IDN?\n");
}

// No console thread: the parser reads the descriptor itself; long lines
// in pieces as fgets gives them, a last line without its newline, then
// the end (and the end again).
TEST_F(ConsoleSeam, WithoutAReaderTheParserReadsTheDescriptor)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    console_input_setFd(fds[0]);
    const std::string text = std::string(7, 'a') + "\nbc";
    ASSERT_EQ(write(fds[1], text.data(), text.size()), ssize_t(text.size()));
    close(fds[1]);
    ConsoleInputClaim claim;
    EXPECT_EQ(readLine(5), "aaaa");
    EXPECT_EQ(readLine(5), "aaa\n");
    EXPECT_EQ(readLine(5), "bc");
    EXPECT_EQ(readLine(5), "<end>");
    EXPECT_EQ(readLine(5), "<end>");
    EXPECT_EQ(readLine(1), "<end>");
    close(fds[0]);
}

// The console's input ends while a parser holds the claim: the parser
// gets what is left, then the end; parsers then read the descriptor.
TEST_F(ConsoleSeam, TheEndOfTheConsolesInput)
{
    console_input_attachReader([](void*) {}, nullptr);
    ConsoleInputClaim claim;
    console_input_put("3,26", 4);
    console_input_end();
    EXPECT_EQ(readLine(), "3,26");
    EXPECT_EQ(readLine(), "<end>");
    EXPECT_FALSE(console_input_wantsInput());
}

}  // namespace

// The poll never blocks and takes nothing: a whole line or the end of the
// input is waiting, a line's start is not.
TEST_F(ConsoleSeam, ThePollTellsWhetherALineOrTheEndWaits)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    console_input_setFd(fds[0]);
    ConsoleInputClaim claim;
    EXPECT_FALSE(console_input_lineWaiting());  // nothing written
    ASSERT_EQ(write(fds[1], "ab", 2), 2);
    EXPECT_FALSE(console_input_lineWaiting());
    ASSERT_EQ(write(fds[1], "c\nd", 3), 3);
    EXPECT_TRUE(console_input_lineWaiting());
    EXPECT_TRUE(console_input_lineWaiting());
    EXPECT_EQ(readLine(), "abc\n");
    EXPECT_FALSE(console_input_lineWaiting());
    close(fds[1]);
    EXPECT_TRUE(console_input_lineWaiting());
    EXPECT_EQ(readLine(), "d");
    EXPECT_EQ(readLine(), "<end>");
    close(fds[0]);
}

// With the console thread as reader the poll asks it to read.
TEST_F(ConsoleSeam, ThePollWakesTheConsoleThread)
{
    static int wakes = 0;
    wakes = 0;
    console_input_attachReader([](void*) { ++wakes; }, nullptr);
    ConsoleInputClaim claim;
    EXPECT_FALSE(console_input_lineWaiting());
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(console_input_wantsInput());
    console_input_put("19\n", 3);
    EXPECT_TRUE(console_input_lineWaiting());
    EXPECT_EQ(wakes, 1);
}

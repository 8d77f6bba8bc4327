// The console's input has one reader. While the console thread runs, a
// board's console test parser gets its lines from it, whether the parser
// was started from another link or by the console's own unit; what the
// parser does not take goes to the console link as SCPI.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/console_input.h"
#include "device/device.h"
#include "hw/analyser/tolv_alg.h"
#include "remote/links/zrconsole.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/executor_thread.h"
#include "tests/support/link_fixture.h"

namespace {

class ConsoleInput : public SimFixture {
protected:
    LinkFixture links;
    int fds[2] = {-1, -1};
    FILE* out = nullptr;
    AnalogBoard board{};
    std::unique_ptr<ExecutorThread> executor;
    TestThread console;
    std::atomic<int> parserResult{-2};

    void SetUp() override
    {
        root.write("/velmora/dev/sn", "000-00A000000-0000\n");  // 4A analog boards
        instrument.boards = true;
        SimFixture::SetUp();
        ASSERT_EQ(zrspiOpen(), 0);
        TOLV_ALG_init(&board, 0, 0);
        ASSERT_EQ(pipe(fds), 0);
        out = tmpfile();
        zrconsole_setStreams(fds[0], out);
        FakeParser::current = &links.fake;
        links.fake.hook = [this](ScpiLink*, char* text, char*, int) {
            if (std::string(text) != "ALG:TEST")
                return -1;
            parserResult = TOLV_ALG_test(&board);  // on the executor, as a command would
            return 0;
        };
        // Debug output into the debug file, read at the end.
        debugTarget = 1;
        debugEnabled = 1;
        executor = std::make_unique<ExecutorThread>(&links.list);
        console = TestThread([this] {
            while (Zrconsole_handle(&links.link) != -1) {
            }
        });
    }

    void TearDown() override
    {
        closeInput();
        if (console.joinable())
            console.join();
        executor.reset();
        debugEnabled = 0;
        zrconsole_setStreams(STDIN_FILENO, nullptr);
        fclose(out);
        close(fds[0]);
        SimFixture::TearDown();
    }

    void send(const std::string& text)
    {
        ASSERT_EQ(write(fds[1], text.data(), text.size()), ssize_t(text.size()));
    }
    void closeInput()
    {
        if (fds[1] >= 0)
            close(fds[1]);
        fds[1] = -1;
    }
    // The units the link ran so far (the executor records them under the
    // device mutex).
    std::vector<std::string> units()
    {
        pthread_mutex_lock(&deviceAccessMutex);
        std::vector<std::string> u = links.fake.units;
        pthread_mutex_unlock(&deviceAccessMutex);
        return u;
    }
    bool ran(const std::string& unit)
    {
        const std::vector<std::string> u = units();
        return std::find(u.begin(), u.end(), unit) != u.end();
    }
    // The parser's debug output holds each of the texts.
    void expectInDebug(std::initializer_list<const char*> texts)
    {
        const std::string debug = root.read("/media/ram/debug.txt");
        for (const char* t : texts)
            EXPECT_NE(debug.find(t), std::string::npos) << t;
    }
};

using Units = std::vector<std::string>;

// A parser started from another link's unit holds the seam: the lines
// typed meanwhile reach it and not the console link; after its exit
// command the link gets the text again.
TEST_F(ConsoleInput, AParserOfAnotherLinkGetsTheConsolesLines)
{
    send("*IDN?\n");
    ASSERT_TRUE(test_waitUntil([&] { return ran("*IDN?"); }));  // the console thread reads
    TestThread parser([&] { parserResult = TOLV_ALG_test(&board); });
    ASSERT_TRUE(test_waitUntil([] { return console_input_wantsInput(); }));
    send("2,26\n");
    ASSERT_TRUE(test_waitUntil([] { return console_input_wantsInput(); }));
    send("0\n");
    parser.join();
    EXPECT_EQ(parserResult.load(), 0);
    EXPECT_TRUE(SRI_getBit(&board.state.sri, 26));
    send("SYST:ERR?\n");
    ASSERT_TRUE(test_waitUntil([&] { return ran("SYST:ERR?"); }));
    EXPECT_EQ(units(), (Units{"*IDN?", "SYST:ERR?"}));
    expectInDebug({"Set shift register bit 26\n", "Leaving TOLV_ALG test parser\n"});
}

// A parser started by the console's own unit: the console thread, waiting
// for that unit, reads for it; text typed behind the exit command is the
// link's next command.
TEST_F(ConsoleInput, AParserOfTheConsolesOwnUnitGetsTheFollowingLines)
{
    send("ALG:TEST\n");
    ASSERT_TRUE(test_waitUntil([] { return console_input_wantsInput(); }));
    send("2,27\n3\n0\nSYST:ERR?\n");
    ASSERT_TRUE(test_waitUntil([&] { return parserResult != -2 && ran("SYST:ERR?"); }));
    EXPECT_EQ(parserResult.load(), 0);
    EXPECT_EQ(units(), (Units{"ALG:TEST", "SYST:ERR?"}));
    expectInDebug({"Read shift register bit 27: 1\n", "Leaving TOLV_ALG test parser\n"});
}

// The console's input ends while a parser waits: the parser sees the end
// of its input and returns 0, and the console thread ends.
TEST_F(ConsoleInput, TheEndOfTheInputEndsAWaitingParser)
{
    send("*IDN?\n");
    ASSERT_TRUE(test_waitUntil([&] { return ran("*IDN?"); }));
    TestThread parser([&] { parserResult = TOLV_ALG_test(&board); });
    ASSERT_TRUE(test_waitUntil([] { return console_input_wantsInput(); }));
    closeInput();
    parser.join();
    EXPECT_EQ(parserResult.load(), 0);
    console.join();
    EXPECT_EQ(units(), (Units{"*IDN?"}));
}

}  // namespace

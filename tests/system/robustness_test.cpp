// tolvmain used hard over its raw socket: pipelined queries, long
// messages, common commands behind a path, cut quoted texts.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>

#include "tests/support/deadline.h"
#include "tests/support/kill_loop.h"
#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";

TEST(TolvmainRobust, PipelinedQueriesAreAllAnswered)
{
    SocketSession s;
    s.start();
    std::string lines;
    for (int i = 0; i < 200; i++)
        lines += "*IDN?\n";
    s.client.send(lines);
    const std::string id = s.client.readLine(10000);
    ASSERT_EQ(id.rfind("Orvanel Corporation,", 0), 0u) << id;
    for (int i = 1; i < 200; i++)
        ASSERT_EQ(s.client.readLine(10000), id) << i;
    EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), NO_ERROR);

    // One message of 5,000 queries: one answer line of 5,000 fields.
    std::string message = "*OPC?";
    std::string expected = "1";
    for (int i = 1; i < 5000; i++) {
        message += ";*OPC?";
        expected += ";1";
    }
    s.client.send(message + "\n");
    EXPECT_EQ(s.client.readLine(20000), expected + "\n");
    EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), NO_ERROR);
}

TEST(TolvmainRobust, ACommonCommandBehindAPathIsMatchedFromTheRoot)
{
    SocketSession s;
    s.start();
    const std::string answer = s.ask("UNIT:POW?;*OPT?;POW?\n");
    EXPECT_EQ(answer.rfind("dBmW;\"0,", 0), 0u) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 7), "\";dBmW\n") << answer;
    EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), NO_ERROR);
}

// A quoted text longer than the command buffer: its rest never runs as
// commands. The cut unit fails on its own (its quote is not closed there),
// and the dropped rest queues -223 once. A ";" inside the quotes still ends
// a unit within the buffer (its rest is a unit of its own and fails).
TEST(TolvmainRobust, ACutQuotedTextNeverRunsAsCommands)
{
    SocketSession s;
    s.start();
    struct Case {
        std::string name;
        std::string errors;
    } cases[] = {
        {std::string(1013, 'A') + "*ESE 77;", "-224,\"Illegal parameter value\",-223,\"Too much data\"\n"},
        {std::string(700, 'A') + "*ESE 77;" + std::string(792, 'A'),
         "-224,\"Illegal parameter value\",-113,\"Undefined header\",-223,\"Too much data\"\n"},
    };
    for (const Case& c : cases) {
        s.client.send("SYST:NAME \"" + c.name + "\"\n");
        EXPECT_EQ(s.ask("*ESE?\n"), "0\n");
        EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), c.errors);
    }
    EXPECT_EQ(s.ask("SYST:NAME?\n"), "\"\"\n");
}

// Several sessions: a client that holds the link with an unfinished
// message and then waits loses that text after the hold limit (5 s under
// the default time-out); the others are served, and it stays connected.
TEST(TolvmainRobust, AnIdleHolderLosesTheLinkButNotItsConnection)
{
    SocketSession s;
    s.fw.mses = 1;
    s.start();
    TcpClient b;
    ASSERT_TRUE(b.connectServed(s.fw.port, 5000));
    s.client.send("*IDN?");
    b.send("*IDN?\n");
    const std::string id = b.readLine(15000);
    EXPECT_EQ(id.rfind("Orvanel Corporation,", 0), 0u) << id;
    EXPECT_EQ(s.ask("*IDN?\n"), id);
    EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), "-200,\"Execution error\"\n");
}

// One session: a client that closes and at once connects again is served
// every time (the listen socket stays open while a client is connected).
TEST(TolvmainRobust, AClientThatReconnectsAtOnceIsAlwaysServed)
{
    SocketSession s;
    s.start();
    s.client.close();
    int unserved = 0;
    for (int i = 0; i < 1000; i++) {
        TcpClient c;
        if (!c.connect(s.fw.port) || !c.send("*OPC?\n") || c.readLine(5000) != "1\n")
            unserved++;
    }
    EXPECT_EQ(unserved, 0);
}

bool temporariesIn(const std::string& folder)
{
    bool found = false;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir))
            found = found || (e->d_name[0] == '.' && std::string(e->d_name).find(".tmp") != std::string::npos);
        closedir(dir);
    }
    return found;
}

// kill -9 while configuration files are rewritten (SYST:NAME writes
// model_name_ext, SYST:COMM:LAN:MSES eth0_other_conf): every file is the
// old one or the new one, whole, and the next start leaves no temporary
// file. The kill comes, in turn, once a write of the second burst has its
// temporary file (inside a write), or once the burst's first name is in
// its file (between writes). 6 cycles here; TOLV_KILL_CYCLES=200 runs the
// long loop.
TEST(TolvmainRobust, KillNineDuringConfigurationWritesLeavesWholeFiles)
{
    const int cycles = test_killCycles(6);
    SocketSession s;
    s.start();
    const std::string conf = "port " + std::to_string(s.fw.port) + "\nmses 0\n";
    auto nameOf = [](int round, int i) { return "N" + std::to_string(round * 100 + i); };
    auto burst = [&](int round) {
        std::string text;
        for (int i = 0; i < 8; i++)
            text += "SYST:NAME \"" + nameOf(round, i) + "\";:SYST:COMM:LAN:MSES 0\n";
        return text;
    };
    int leftBehind = 0;
    for (int cycle = 0; cycle < cycles; cycle++) {
        s.client.send(burst(2 * cycle) + "*OPC?\n");
        ASSERT_EQ(s.client.readLine(20000), "1\n") << cycle;
        s.client.send(burst(2 * cycle + 1));
        if (cycle % 2 == 0)
            ASSERT_TRUE(test_waitUntil([&] {
                return temporariesIn(s.fw.root.at("/velmora/cust")) || temporariesIn(s.fw.root.at("/velmora/dev/conf"));
            })) << cycle;
        else
            ASSERT_TRUE(s.fw.waitForFile("/velmora/cust/model_name_ext", "[" + nameOf(2 * cycle + 1, 0) + "]", 20000));
        s.fw.kill9();
        const std::string name = s.fw.root.read("/velmora/cust/model_name_ext");
        ASSERT_TRUE(name.size() > 3 && name.rfind("[N", 0) == 0 && name.back() == ']') << cycle << ": " << name;
        ASSERT_EQ(s.fw.root.read("/velmora/dev/conf/eth0_other_conf"), conf) << cycle;
        leftBehind += temporariesIn(s.fw.root.at("/velmora/cust")) || temporariesIn(s.fw.root.at("/velmora/dev/conf"));
        s.restart();
        ASSERT_FALSE(temporariesIn(s.fw.root.at("/velmora/cust"))) << cycle;
        ASSERT_FALSE(temporariesIn(s.fw.root.at("/velmora/dev/conf"))) << cycle;
        ASSERT_EQ(s.ask("SYST:NAME?\n"), "\"" + name.substr(1, name.size() - 2) + "\"\n") << cycle;
    }
    RecordProperty("kills_inside_a_write", leftBehind);
    printf("kill -9 cycles: %d, of which %d left an unfinished write behind\n", cycles, leftBehind);
}

}  // namespace

// "#" blocks over the raw socket of tolvmain on a fresh root: a block no
// command takes is dropped with -168 and never runs, claimed blocks reach
// their file, a "#" inside quotes is text.
#include <gtest/gtest.h>

#include <string>

#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";

TEST(TolvmainBlocks, UnclaimedBlocksAreDroppedAndNeverRun)
{
    SocketSession s;
    s.start();
    s.client.send("FOO #213SYST:NAME \"X\"\n");
    EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), "-113,\"Undefined header\",-168,\"Block data not allowed\"\n");
    EXPECT_EQ(s.ask("SYST:NAME?\n"), "\"\"\n");

    // A refused query: neither its own answer nor the block's.
    s.client.send("*IDN? #15*IDN?\n");
    EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), "-108,\"Parameter not allowed\",-168,\"Block data not allowed\"\n");

    // A block larger than the command buffer drains whole.
    std::string block;
    while (block.size() < 4000)
        block += block.size() % 40 == 0 ? "SYST:NAME \"Y\"\n" : "*IDN?\n";
    block.resize(4000);
    s.client.send("FOO #44000" + block);
    s.client.send("\n*IDN?\n");
    std::string id = s.client.readLine(10000);
    EXPECT_EQ(id.rfind("Orvanel Corporation,", 0), 0u) << id;
    EXPECT_EQ(s.ask("SYST:NAME?\n"), "\"\"\n");  // no identification came before this answer
    EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), "-113,\"Undefined header\",-168,\"Block data not allowed\"\n");
}

TEST(TolvmainBlocks, ClaimedBlocksReachTheirFile)
{
    SocketSession s;
    s.start();
    s.client.send("DIAG:TEST:DH #15hello\n");
    EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
    EXPECT_EQ(s.fw.root.read("/media/ram/test.bin"), "hello");
    s.client.send("DIAG:TEST:DH #10\n");
    EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), NO_ERROR);
    EXPECT_TRUE(s.fw.root.exists("/media/ram/test.bin"));
    EXPECT_EQ(s.fw.root.read("/media/ram/test.bin"), "");
}

TEST(TolvmainBlocks, AHashInsideQuotesIsText)
{
    SocketSession s;
    s.start();
    s.client.send("SYST:NAME \"ROOM#15\"\n");
    EXPECT_EQ(s.ask("SYST:NAME?\n"), "\"ROOM#15\"\n");
    EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), NO_ERROR);
    // A ";" inside quotes still ends the unit.
    s.client.send("SYST:NAME \"A;B\"\n");
    EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), "-224,\"Illegal parameter value\",-113,\"Undefined header\"\n");
    std::string id = s.ask("*IDN?\n");
    EXPECT_EQ(id.rfind("Orvanel Corporation,", 0), 0u) << id;
}

}  // namespace

// The service rows of DIAGnostic over the raw socket of tolvmain on a fresh
// root: the node's suffix, the temperatures and the loop capacitors of the
// simulated boards, the attenuators and correlations, the loop mode, the
// IF path, the digitiser's raw commands and what the journal keeps.
#include <gtest/gtest.h>

#include <string>

#include "tests/links/tcp_client.h"
#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";
const std::string UNDEFINED = "-113,\"Undefined header\"\n";
const std::string ILLEGAL = "-224,\"Illegal parameter value\"\n";

void startServed(Firmware& fw, TcpClient& client)
{
    fw.start();
    fw.send("SYST:ERR?\n");
    ASSERT_TRUE(fw.waitFor(NO_ERROR));
    ASSERT_TRUE(fw.waitForSocket());
    ASSERT_TRUE(client.connectServed(fw.port, 10000));
}

std::string ask(TcpClient& c, const std::string& text)
{
    c.send(text);
    return c.readLine(10000);
}

// What a command left in the queue.
std::string queued(TcpClient& c, const std::string& command)
{
    c.send(command);
    return ask(c, "SYST:ERR?\n");
}

TEST(TolvmainDiagnostic, NodeTemperaturesAndCapacitors)
{
    Firmware fw;
    TcpClient c;
    startServed(fw, c);
    EXPECT_EQ(queued(c, "DIAG2:CNTR:BYTE?\n"), UNDEFINED);
    const std::string bytes = ask(c, "DIAG:CNTR:BYTE?\n");
    EXPECT_EQ(ask(c, "DIAG1:CNTR:BYTE?\n"), bytes);
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), NO_ERROR);

    EXPECT_EQ(ask(c, "DIAG:TEMP?\n"), "25.000000000\n");
    EXPECT_EQ(ask(c, "DIAG:TEMP:CONT?\n"), "25.000000000\n");
    EXPECT_EQ(queued(c, "DIAG:TEMP 5\n"), UNDEFINED);
    EXPECT_EQ(queued(c, "DIAG:TEMP:ALL?\n"), UNDEFINED);

    EXPECT_EQ(ask(c, "DIAG:PN:LOOP:CAP:LIST?\n"), "0.000000010,0.000000047,0.000002200,0.000009400\n");
    EXPECT_EQ(queued(c, "DIAG:PN:LOOP:CAP?\n"), UNDEFINED);
}

TEST(TolvmainDiagnostic, AttenuatorsAndCorrelations)
{
    Firmware fw;
    TcpClient c;
    startServed(fw, c);
    EXPECT_EQ(queued(c, "DIAG:ATT 10\n"), NO_ERROR);
    EXPECT_EQ(queued(c, "DIAG:ATT2 6\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "DIAG:ATT?;:DIAG:ATT2?\n"), "10;6\n");
    EXPECT_EQ(queued(c, "DIAG:ATT3 5\n"), ILLEGAL);
    EXPECT_EQ(queued(c, "DIAG:ATT3:FOO\n"), UNDEFINED);
    EXPECT_EQ(ask(c, "DIAG:ATT?;:DIAG:ATT2?\n"), "10;6\n");

    EXPECT_EQ(queued(c, "DIAG:PN:FD2:CORR 100\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "DIAG:PN:FD2:CORR?\n"), "100\n");
    EXPECT_EQ(queued(c, "DIAG:PN:FD:CORR 100\n"), UNDEFINED);
    EXPECT_EQ(queued(c, "*RST\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "DIAG:PN:FD:STAG?;:DIAG:PN:FD1:CORR?;:DIAG:PN:FD5:SAMP?\n"), "6;16666;256\n");
    EXPECT_EQ(queued(c, "SENS:PN:FREQ:STAR 0.01\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "DIAG:PN:FD:STAG?;:DIAG:PN:FD1:CORR?;:DIAG:PN:FD5:SAMP?;:DIAG:PN:FD8:CORR?\n"),
              "9;100000;512;1\n");
}

TEST(TolvmainDiagnostic, LoopModeIfPathAndRawCommands)
{
    Firmware fw;
    fw.environment = {{"TOLV_SIM_BUSLOG", "1"}};
    TcpClient c;
    startServed(fw, c);
    EXPECT_EQ(queued(c, "DIAG:PN:MODE HELP\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "DIAG:PN:MODE?\n"), "HELP\n");
    EXPECT_EQ(queued(c, "DIAG:PN:MODE PLL\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "DIAG:PN:MODE?\n"), "HELP\n");

    EXPECT_EQ(queued(c, "DIAG:IF:PATH BP20M\n"), NO_ERROR);
    EXPECT_EQ(queued(c, "DIAG:IF:PATH 4\n"), NO_ERROR);
    // A parameter is not allowed, but the path is answered all the same.
    EXPECT_EQ(ask(c, "DIAG:IF:PATH? 1\n"), ask(c, "DIAG:IF:PATH?\n"));
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), "-108,\"Parameter not allowed\"\n");
    EXPECT_EQ(queued(c, "DIAG:IF:SEL FOO\n"), NO_ERROR);

    // The soft core's command slave gets each item as its own frame, the
    // empty one too.
    size_t before = fw.root.read("/sim/bus.log").size();
    EXPECT_EQ(queued(c, "DIAG:FPGA:COMM:IMM muxd,,muxe\n"), NO_ERROR);
    EXPECT_EQ(fw.root.read("/sim/bus.log").substr(before),
              "F fb m0 > 6d 75 78 64 00\n"
              "F fb m0 > 00\n"
              "F fb m0 > 6d 75 78 65 00\n");
    // An item longer than the sender's buffer is refused before any copy.
    before = fw.root.read("/sim/bus.log").size();
    EXPECT_EQ(queued(c, "DIAG:FPGA:COMM:IMM " + std::string(104, 'x') + "\n"), "-321,\"Out of memory\"\n");
    EXPECT_EQ(fw.root.read("/sim/bus.log").find("F fb", before), std::string::npos);
}

TEST(TolvmainDiagnostic, ActionsStayOutOfTheJournal)
{
    Firmware fw;
    TcpClient c;
    startServed(fw, c);
    for (const char* command : {"DIAG:VCO:INST\n", "DIAG:CNTR:STAR\n", "DIAG:CNTR:STOP\n", "DIAG:PN:ASET 10\n"})
        EXPECT_EQ(queued(c, command), NO_ERROR) << command;
    const std::string settings = ask(c, "SYST:SETT?\n");
    EXPECT_NE(settings.find(":DIAG:PN:ASET"), std::string::npos) << settings;
    for (const char* header : {":DIAG:VCO:INST", ":DIAG:CNTR:STAR", ":DIAG:CNTR:STOP"})
        EXPECT_EQ(settings.find(header), std::string::npos) << header << " in " << settings;
}

}  // namespace

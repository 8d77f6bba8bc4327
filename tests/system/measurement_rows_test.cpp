// The measurement start, control and phase-noise settings rows over the raw
// socket of tolvmain on a fresh root, in a normal start and in fallback
// mode.
#include <gtest/gtest.h>

#include <string>

#include "tests/links/tcp_client.h"
#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";
const std::string UNDEFINED = "-113,\"Undefined header\"\n";

void startServed(Firmware& fw, TcpClient& client, const std::vector<std::string>& args = {})
{
    fw.start(args);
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

TEST(TolvmainMeasurementRows, NormalStart)
{
    Firmware fw;
    TcpClient c;
    startServed(fw, c);
    const std::string header = "THIS:IS:A:VERY:LONG:SCPI:NODE:REALly:VERY:LONG:HAVE:FUN";
    EXPECT_EQ(ask(c, header + "?\n"), "YES\n");
    EXPECT_EQ(queued(c, header + "\n"), NO_ERROR);
    EXPECT_EQ(queued(c, header + " 1,2\n"), NO_ERROR);

    for (const char* command : {"INIT?\n", "SENS\n", "SENS:PN\n", "SENS:MODE\n", "SENS:MODE FOO\n"})
        EXPECT_EQ(queued(c, command), UNDEFINED) << command;
    EXPECT_EQ(queued(c, "SENS:PN:POW?\n"), "-190,\"Command not yet implemented\"\n");
    for (const char* command : {"SENS:PN:INIT\n", "SENS:PN:AVER:COUN 10\n", "TRIG:ECO 5\n"})
        EXPECT_EQ(queued(c, command), NO_ERROR) << command;
    for (const char* command : {"SENS:PN:INIT?\n", "SENS:PN:MEAS:SPOT?\n", "TRIG:SEQ:MODE\n", "TRIG:KEY\n"})
        EXPECT_EQ(queued(c, command), UNDEFINED) << command;

    EXPECT_EQ(queued(c, "DISP:ENAB OFF\n"), "-241,\"Hardware missing\"\n");
    EXPECT_EQ(ask(c, "DISP:ENAB?\n"), "0\n");
    EXPECT_EQ(ask(c, "TEST:FAST?\n"), "0\n");
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), NO_ERROR);
}

TEST(TolvmainMeasurementRows, FallbackModeHasNoMeasurement)
{
    Firmware fw;
    TcpClient c;
    startServed(fw, c, {"-f"});
    // A query without answer yields an empty element in fallback mode.
    EXPECT_EQ(ask(c, "SENS:MODE?\n"), "\n");
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), UNDEFINED);
    EXPECT_EQ(queued(c, "INIT\n"), UNDEFINED);
}

}  // namespace

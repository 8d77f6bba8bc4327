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

// The rows on what the analyser binds: reset values, the limits the engine
// clamps to, RF, the test-set list and the stored Kphi and damping.
TEST(TolvmainMeasurementRows, AnalyserSettings)
{
    Firmware fw;
    TcpClient c;
    startServed(fw, c);
    EXPECT_EQ(queued(c, "*RST\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "SENS:MODE?;:SENS:PN:AVER?;:SENS:PN:CORR?;:SENS:PN:PPD?\n"), "PN;1;100;120\n");
    EXPECT_EQ(queued(c, "SENS:PN:AVER 5;CORR 7\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "SENS:PN:AVER?;CORR?\n"), "5;7\n");
    EXPECT_EQ(queued(c, "SENS:PN:AVER 20000\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "SENS:PN:AVER?\n"), "10000\n");
    EXPECT_EQ(ask(c, "SENS:PN:REF?\n"), "NORM\n");

    // RF on and off through the device model's operations.
    EXPECT_EQ(queued(c, "OUTP 7\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "OUTP?\n"), "1\n");
    EXPECT_EQ(queued(c, "OUTP OFF\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "OUTP?\n"), "0\n");
    EXPECT_EQ(queued(c, "OUTP MAYBE\n"), "-224,\"Illegal parameter value\"\n");

    EXPECT_EQ(queued(c, "SENS:PN:TEST o1e3,f,x,p\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "SENS:PN:TEST?\n"), "O1000,F,P\n");
    std::string tooMany = "SENS:PN:TEST f";
    for (int i = 1; i < 64; ++i)
        tooMany += ",f";
    EXPECT_EQ(queued(c, tooMany + "\n"), "-223,\"Too much data\"\n");
    EXPECT_EQ(ask(c, "SENS:PN:TEST?\n"), "O1000,F,P\n");

    // A negative Kphi reads as 0; the store keeps whole counts (12,287 for 0.3).
    EXPECT_EQ(queued(c, "*RST\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "SENS:PN:KPHI?\n"), "0.000000000\n");
    EXPECT_EQ(queued(c, "SENS:PN:KPHI 0.3\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "SENS:PN:KPHI?\n"), "0.299975586\n");
    EXPECT_EQ(queued(c, "SENS:PN:ZETA 0.7\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "SENS:PN:ZETA?\n"), "0.300000000\n");
}

}  // namespace

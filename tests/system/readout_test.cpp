// The other modes' settings and the result readout over the raw socket of
// tolvmain on a fresh root: what the engine's accessors make of the
// settings, and the traces before any measurement.
#include <gtest/gtest.h>

#include <string>

#include "tests/links/tcp_client.h"
#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";

std::string ask(TcpClient& c, const std::string& text)
{
    c.send(text);
    return c.readLine(10000);
}

TEST(TolvmainReadout, SettingsOfTheOtherModesAndTracesBeforeAnyMeasurement)
{
    Firmware fw;
    TcpClient c;
    fw.start({});
    fw.send("SYST:ERR?\n");
    ASSERT_TRUE(fw.waitFor(NO_ERROR));
    ASSERT_TRUE(fw.waitForSocket());
    ASSERT_TRUE(c.connectServed(fw.port, 10000));

    // The spectrum's limits are the engine's: clamped without an error.
    c.send("SENS:SPEC:TEST:FREQ:STAR 1E6\n");
    EXPECT_EQ(ask(c, "SENS:SPEC:TEST:FREQ:STAR?\n"), "5000000.000000000\n");
    c.send("SENS:SPEC:TEST:POIN 50\n");
    EXPECT_EQ(ask(c, "SENS:SPEC:TEST:POIN?\n"), "100\n");
    // The VCO's offsets: a zero ends the list of those in use.
    c.send("SENS:VCO:TEST:PN:OFFS 0,5,2E8\n");
    EXPECT_EQ(ask(c, "SENS:VCO:TEST:PN:COUN?\n"), "2\n");
    EXPECT_EQ(ask(c, "SENS:VCO:TEST:PN:OFFS3?\n"), "100000000.000000000\n");
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), NO_ERROR);

    // No measurement has run: the trace is an empty block.
    c.send("CALC:PN:TRAC:NOIS?\n");
    EXPECT_EQ(c.readBytes(3, 10000), "#10");
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), NO_ERROR);
}

}  // namespace

// The command tree's rows over the console of tolvmain on a fresh root.
#include <gtest/gtest.h>

#include <string>

#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"";

void startOnFixture(Firmware& fw, const std::vector<std::string>& args = {})
{
    // The files must be there before the start; *IDN? is expected to repeat the serial number
    // written here.
    fw.root.write("/velmora/dev/sn", "225-00A316G00-0001");
    fw.root.write("/velmora/dev/sn_all", "225-00A316G00-0001\n");
    fw.root.write("/velmora/dev/conf/eth0_other_conf", "port 5025\nmses 0\n");
    fw.start(args);
    fw.send("SYST:ERR?\n");
    ASSERT_TRUE(fw.waitFor(NO_ERROR + "\n"));
}

TEST(TolvmainTree, IdentificationAndOptions)
{
    Firmware fw;
    startOnFixture(fw);
    EXPECT_EQ(fw.query("*IDN?\n"), "Orvanel Corporation,MODEL 4500,225-00A316G00-0001,0.4.181\n");
    // The device record's status registers.
    EXPECT_EQ(fw.query("*STB?\n"), "0\n");
    EXPECT_EQ(fw.query("*ESE 36;*ESE?\n"), "36\n");
    EXPECT_EQ(fw.query("*OPT?\n"), "\"0,AM,APN,BURST,LN,PULSE,SPEC,TRAN,TSTAB,VCO\"\n");
    // Setting the name gives no answer, so the one line read is the identification, with the name
    // in brackets behind the model.
    EXPECT_EQ(fw.query("SYST:NAME \"LAB\"\n*IDN?\n"), "Orvanel Corporation,MODEL 4500[LAB],225-00A316G00-0001,0.4.181\n");
    EXPECT_EQ(fw.query("SYST:NAME?\n"), "\"LAB\"\n");
}

TEST(TolvmainTree, FallbackIdentification)
{
    Firmware fw;
    startOnFixture(fw, {"-f"});
    // The root holds the same serial number file as above, yet the last part of the number reads
    // RECO.
    EXPECT_EQ(fw.query("*IDN?\n"), "Orvanel Corporation,DEVICE,225-00A316G00-RECO,0.4.181\n");
    // The fallback device keeps no status registers.
    fw.send("*ESE?\nSYST:ERR?\n");
    EXPECT_TRUE(fw.waitFor("-113,\"Undefined header\"\n"));
}

TEST(TolvmainTree, ErrorsStatusAndFixedRows)
{
    Firmware fw;
    startOnFixture(fw);
    fw.send("FOO\n");
    EXPECT_EQ(fw.query("SYST:ERR?\n"), "-113,\"Undefined header\"\n");
    EXPECT_EQ(fw.query("SYST:ERR?\n"), NO_ERROR + "\n");
    // The refused *IDN? leaves neither text nor a semicolon in the answer line, just its error.
    EXPECT_EQ(fw.query("*IDN? 1;SYST:ERR?\n"), "-108,\"Parameter not allowed\"\n");
    fw.send("*RCL3 4\n*RCL1000\n");
    // ALL empties the queue in one answer, oldest first: -108 from *RCL3 4, then -113 from
    // *RCL1000.
    EXPECT_EQ(fw.query("SYST:ERR:ALL?\n"), "-108,\"Parameter not allowed\",-113,\"Undefined header\"\n");
    // The register keeps eight bits: 300 - 256 = 44.
    EXPECT_EQ(fw.query("*ESE 300;*ESE?\n"), "44\n");
    EXPECT_EQ(fw.query("*OPC?;*STB?;*ESR?\n"), "1;0;0\n");
    fw.send("STAT:OPER:ENAB 70000\n");
    // Sixteen bits are kept here: 70000 - 65536 = 4464.
    EXPECT_EQ(fw.query("STAT:OPER:ENAB?\n"), "4464\n");
    fw.send("*RST\n");
    EXPECT_EQ(fw.query("SYST:ERR?\n"), NO_ERROR + "\n");
    fw.send("FOO\n*CLS\n");
    EXPECT_EQ(fw.query("SYST:ERR?\n"), NO_ERROR + "\n");
    EXPECT_EQ(fw.query("SYST:VERS?\n"), "1999.0\n");
    EXPECT_EQ(fw.query("SYST:COMM:LAN:PORT? MAX\n"), "65535\n");
    EXPECT_EQ(fw.query("SYST:COMM:SOCK:ECHO?\n"), "0\n");
    fw.send("SYST:PRESet\n");
    EXPECT_EQ(fw.query("SYST:ERR?\n"), "-113,\"Undefined header\"\n");
    // Unlike *IDN? 1 above, this query still answers, with an empty string, and queues the -108 as
    // well.
    EXPECT_EQ(fw.query("SYST:COMM:LAN:GATE? 1\n"), "\"\"\n");
    EXPECT_EQ(fw.query("SYST:ERR?\n"), "-108,\"Parameter not allowed\"\n");
    EXPECT_EQ(fw.query("UNIT:POW?\n"), "dBmW\n");
    fw.send("UNIT:POW dBuV\nUNIT:POW mW\n");
    // The refused mW leaves the unit at the dBuV set just before it.
    EXPECT_EQ(fw.query("UNIT:POW?\n"), "dBuV\n");
    EXPECT_EQ(fw.query("SYST:ERR?\n"), "-131,\"Invalid suffix\"\n");
    // The undefined query sends nothing, so the line holds the error alone.
    EXPECT_EQ(fw.query("SYST:COMM:GPIB:ADDR?;:SYST:ERR?\n"), "-113,\"Undefined header\"\n");
}

TEST(TolvmainTree, RelativeHeaderAndJournal)
{
    Firmware fw;
    startOnFixture(fw);
    // SUBN has no leading colon, so it continues below SYST:COMM:LAN, the path of the header
    // before it.
    fw.send("SYST:COMM:LAN:IP \"10.0.0.2\";SUBN \"255.0.0.0\"\n");
    EXPECT_EQ(fw.query("SYST:COMM:LAN:SUBN?\n"), "\"255.0.0.0\"\n");
    // The journal gives each changed setting with its full path from the root, even where the
    // command was sent in relative form; CSEQ adds the values.
    EXPECT_EQ(fw.query("SYST:SETT?\n"), ":SYST:COMM:LAN:IP;:SYST:COMM:LAN:SUBN\n");
    EXPECT_EQ(fw.query("SYST:SETT:CSEQ?\n"),
              ":SYST:COMM:LAN:IP \"10.0.0.2\";:SYST:COMM:LAN:SUBN \"255.0.0.0\"\n");
    EXPECT_EQ(fw.query("SYST:ERR?\n"), NO_ERROR + "\n");
    // A common command behind a path is matched from the root.
    EXPECT_EQ(fw.query("SYST:NAME \"LAB\";*IDN?;NAME?\n"),
              "Orvanel Corporation,MODEL 4500[LAB],225-00A316G00-0001,0.4.181;\"LAB\"\n");
    EXPECT_EQ(fw.query("SYST:ERR?\n"), NO_ERROR + "\n");
}

}  // namespace

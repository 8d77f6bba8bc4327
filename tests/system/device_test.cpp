// The analyser's device model in tolvmain on a fresh root: the serial code
// that tools/sim-root writes names every board, so the start initialises
// them in its order (the identification: tree_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/deadline.h"
#include "tests/system/firmware_harness.h"

namespace {

TEST(TolvmainDevice, StartUpOutputInItsOrder)
{
    Firmware fw;
    fw.start({"-v"});
    ASSERT_TRUE(fw.waitFor("\nDevice is running!\n"));
    size_t at = 0;
    for (const char* line :
         {"ZRCONT_init()\n", "TOLV_ALG_init()\n", "Device_init() (TOLV): TOLV_IS_init_4A(): board A+B\n",
          "TOLV_ADFPGA_init()\n", "TOLV_DUT_SUPPLY_init()\n", "Device_loadCalibrationData()\n",
          "deviceStatusRegistersInit()\n", "Funcout_init()\n", "measure_init()\n",
          "\tinitMeasurementConfiguration():\n", "******************** Device contains:\n"}) {
        size_t found = fw.seen.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found + 1;
    }
    EXPECT_NE(fw.seen.find("\tTOLV_IS board a: "), std::string::npos);
    EXPECT_NE(fw.seen.find("\tTOLV_IS board b: "), std::string::npos);
    EXPECT_EQ(fw.seen.find("\tTOLV_IS6G board: "), std::string::npos);
}

// The start tunes the default frequency after the engine's creation, which
// selected the internal reference and with it switched RF on; its self
// test passes, and *TST? answers so (the answer line, after the
// digitiser's debug lines of the test).
TEST(TolvmainDevice, TheStartTunesFiveGigahertzAndPassesTheSelfTest)
{
    Firmware fw;
    fw.start({"-v"});
    ASSERT_TRUE(fw.waitFor("\nDevice is running!\n"));
    const size_t engine = fw.seen.find("measure_init()\n");
    ASSERT_NE(engine, std::string::npos);
    const size_t tuned = fw.seen.find("Device_setFrequency: frequency 5.000000 [GHz]   f_prescaled ", engine);
    ASSERT_NE(tuned, std::string::npos) << fw.seen;
    const size_t next = fw.seen.find('\n', tuned) + 1;
    EXPECT_EQ(fw.seen.substr(next, fw.seen.find('\n', next) + 1 - next), "RF enabled -> TOLV_IS_setFrequency()\n");

    const size_t from = fw.seen.size();
    fw.send("*TST?\n");
    ASSERT_TRUE(fw.waitFor("\n0\n", 10000, from - 1)) << fw.seen.substr(from);
    EXPECT_EQ(fw.seen.find("\n-1\n", from - 1), std::string::npos) << fw.seen.substr(from);
}

// The VCO calibration's thread through the console: a stop ends the run
// of the fresh root's board-4 synthesisers before their first point, those
// of generation 3 cannot calibrate at all; either way it no longer runs,
// did not succeed, and a new start is taken.
TEST(TolvmainDevice, TheVcoCalibrationEndsAndMayStartAgain)
{
    for (const char* code : {"225-00A316G00-0001", "225-00A316F00-0001"}) {
        SCOPED_TRACE(code);
        Firmware fw;
        fw.root.write("/velmora/dev/sn", code);
        fw.root.write("/velmora/dev/sn_all", std::string(code) + "\n");
        fw.start();
        fw.send("SYST:ERR?\n");
        ASSERT_TRUE(fw.waitFor("0,\"No error\"\n"));
        for (int run = 0; run < 2; ++run) {
            fw.send("DIAG:VCO:CAL\n");
            fw.send("DIAG:VCO:CAL:STOP\n");
            EXPECT_TRUE(test_waitUntil([&] { return fw.query("DIAG:VCO:CAL?\n") == "0\n"; })) << run;
            EXPECT_EQ(fw.query("DIAG:VCO:CAL:SUCC?\n"), "0\n");
        }
        EXPECT_EQ(fw.query("SYST:ERR?\n"), "0,\"No error\"\n");
    }
}

// A root without a serial code: the default code names no board, the start
// completes and reaches no synthesiser or analog board (so no frame to the
// bus addresses 00 to 09 of analog records no init has run on).
TEST(TolvmainDevice, ACodeLessRootStarts)
{
    Firmware fw;
    std::remove(fw.root.at("/velmora/dev/sn").c_str());
    std::remove(fw.root.at("/velmora/dev/sn_all").c_str());
    fw.environment = {{"TOLV_SIM_BUSLOG", "1"}};
    fw.start({"-v"});
    ASSERT_TRUE(fw.waitFor("\nDevice is running!\n"));
    EXPECT_EQ(fw.query("*IDN?\n"), "Orvanel Corporation,DEVICE,000-000000000-0000,0.4.181\n");
    EXPECT_EQ(fw.seen.find("TOLV_IS board"), std::string::npos);
    ASSERT_TRUE(test_waitUntil([&] { return fw.root.read("/sim/bus.log").find("IOUPD\n") != std::string::npos; }));
    std::string log = fw.root.read("/sim/bus.log");
    EXPECT_EQ(log.find("F 0"), std::string::npos) << log;
}

// The start loads the calibration file of the root and leaves its check
// copy byte for byte; a file the reader cannot use is logged and the start
// goes on on the built-in calibration.
TEST(TolvmainDevice, StartLoadsTheCalibrationFile)
{
    const std::string fixture = "33001;a;b;c;d;e;f;g;12.5\n";
    Firmware fw;
    fw.root.write("/velmora/dev/calibration.csv", fixture);
    fw.start({"-v"});
    ASSERT_TRUE(fw.waitFor("\nDevice is running!\n"));
    EXPECT_EQ(fw.root.read("/velmora/temp/calibration-check.csv"), fixture);
    EXPECT_NE(fw.seen.find("  > SINGLE CALIBRATION: got region: 33001, rowWithinRegion: 0\n"), std::string::npos);
}

TEST(TolvmainDevice, AnUnusableCalibrationFileStillStarts)
{
    Firmware fw;
    fw.root.write("/velmora/dev/calibration.csv", "hello;world\n");
    fw.start({"-v"});
    ASSERT_TRUE(fw.waitFor("\nDevice is running!\n"));
    EXPECT_NE(fw.seen.find("calibration file not usable, running on the built-in calibration\n"), std::string::npos);
}

}  // namespace

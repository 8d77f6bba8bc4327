// tolvmain on the simulated instrument it powers up itself: the driver is
// loaded before the SPI client opens, and with TOLV_SIM_BUSLOG=1 the
// board-bus log goes to the root's sim/bus.log.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tests/support/deadline.h"
#include "tests/system/firmware_harness.h"

namespace {

const std::string kCouldNotOpen = "could not open the SPI/GPIO kernel module device node";

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(TolvmainInstrument, TheSpiClientOpensTheDriver)
{
    Firmware fw;
    fw.start({"-v"});
    ASSERT_TRUE(fw.waitFor("\nDevice is running!\n"));
    EXPECT_FALSE(has(fw.seen, kCouldNotOpen));
    // The divider is set only on an open device.
    EXPECT_TRUE(has(fw.seen, "\nzrspiSetBitrateDivider( 40 )\n"));
    EXPECT_FALSE(has(fw.seen, "zrspiOpen(): fileno -"));
    EXPECT_FALSE(fw.root.exists("/sim/bus.log"));

    // Without the driver, as on an instrument whose boot did not load it.
    Firmware bare;
    bare.environment = {{"TOLV_SIM_ZRKO", "0"}};
    bare.start({"-v"});
    ASSERT_TRUE(bare.waitFor("\nDevice is running!\n"));
    EXPECT_TRUE(has(bare.seen, "zrspiOpen(): " + kCouldNotOpen + "\n"));
    EXPECT_FALSE(has(bare.seen, "zrspiSetBitrateDivider"));
}

TEST(TolvmainInstrument, TheBusLogIsAppendedToTheRootsFile)
{
    // A fresh root: the power-up makes the file.
    {
        Firmware fw;
        fw.environment = {{"TOLV_SIM_BUSLOG", "1"}};
        fw.start();
        fw.send("SYST:ERR?\n");
        ASSERT_TRUE(fw.waitFor("0,\"No error\"\n"));
        EXPECT_TRUE(fw.root.exists("/sim/bus.log"));
    }
    // Appended, never emptied: an earlier run's line stays first.
    Firmware fw;
    fw.root.write("/velmora/dev/sn", "225-00A316G00-0001\n");
    fw.root.write("/sim/bus.log", "F fb m0 > 00\n");
    fw.environment = {{"TOLV_SIM_BUSLOG", "1"}};
    fw.start();
    fw.send("SYST:ERR?\n");
    ASSERT_TRUE(fw.waitFor("0,\"No error\"\n"));
    EXPECT_EQ(fw.root.read("/sim/bus.log").rfind("F fb m0 > 00\n", 0), 0u);
}

// The controller board's start-up is the first traffic on the bus: the
// register cleared, the TC77, the LF generator's two chips, the user ADC,
// then the EATT line, UMOD/AM, DC-DC and RF bits.
TEST(TolvmainInstrument, TheControllerBoardStartsUpFirstOnTheBus)
{
    Firmware fw;
    fw.environment = {{"TOLV_SIM_BUSLOG", "1"}};
    fw.start({"-v"});
    ASSERT_TRUE(fw.waitFor("\nDevice is running!\n"));
    EXPECT_EQ(fw.root.read("/sim/bus.log").rfind("F f0 m0 > 00 00 00\n"
                                                "F f6 m0 < 0c 87\n"
                                                "F f5 m1 > 90 00\n"
                                                "F f5 m1 > 10 00\n"
                                                "F f4 m1 > 0e fb\n"
                                                "F f4 m1 > c9 99 d1 99\n"
                                                "F f4 m1 > 20 00 30 00\n"
                                                "F f4 m1 > c0 00 d8 00\n"
                                                "F f3 m0 < 00 00 00\n"
                                                "F f0 m0 > 00 0f 00\n"
                                                "F f0 m0 > 00 00 00\n"
                                                "F f0 m0 > 00 40 00\n"
                                                "F f0 m0 > 00 50 00\n"
                                                "F f0 m0 > 00 50 80\n",
                                                0),
              0u)
        << fw.root.read("/sim/bus.log");
    EXPECT_TRUE(has(fw.seen, "\nZRCONT_init()\n"));
}

// The device's start sends a frame tolvmain drives through its boards: the
// controller board's first write, then, with the relays set, the IO update
// of the device's start; each reaches the root's bus log as its line.
TEST(TolvmainInstrument, TheDevicesStartReachesTheBusLog)
{
    Firmware fw;
    fw.environment = {{"TOLV_SIM_BUSLOG", "1"}};
    fw.start();
    auto logHolds = [&](const std::string& line) {
        return test_waitUntil([&] { return fw.root.read("/sim/bus.log").find(line) != std::string::npos; });
    };
    EXPECT_TRUE(logHolds("F f0 m0 > 00 00 00\n"));
    EXPECT_TRUE(logHolds("IOUPD\n"));
}

// The digitiser's init at start-up, on the slaves of the generation-2
// board: control register, LTC6950 and its lock, the two ADCs, the
// configuration flash's identification and quad enable, the FPGA released.
TEST(TolvmainInstrument, TheDigitiserStartsUpOnTheBus)
{
    Firmware fw;
    fw.environment = {{"TOLV_SIM_BUSLOG", "1"}};
    fw.start({"-v"});
    ASSERT_TRUE(fw.waitFor("\nDevice is running!\n"));
    std::string digitiser;
    const std::string log = fw.root.read("/sim/bus.log");
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(at, end - at);
        for (const char* slave : {"F f8 ", "F f9 ", "F fa ", "F fc ", "F fd "})
            if (line.rfind(slave, 0) == 0)
                digitiser += line;
        at = end;
    }
    const std::string adc = "F fa m0 > 00 00 3c\n"
                            "F fa m0 > 00 00 18\n"
                            "F fa m0 > 00 15 0f\n"
                            "F fa m0 > 00 2c 04\n"
                            "F fa m0 > 00 ff 01\n"
                            "F fa m0 > 00 14 09\n"
                            "F fa m0 > 00 ff 01\n";
    const std::string init = "F f8 m0 > 00 00 00\n"
                             "F f8 m0 > 00 00 10\n"
                             "F f9 m0 > 00 00 04 30 08 0f 3b 00 00 01 00 64 44 80 84 00 01 00 00 80 84 00 04 00\n"
                             "F f8 m0 > 20 00 10\n"
                             "F f8 m0 < 10\n"
                             "F f8 m0 < 10\n"
                             "F f8 m0 > 20 02 10\n"
                             "F f8 m0 > 20 00 10\n"
                             "F f8 m0 > 20 00 10\n"
                             "F f8 m0 > 20 00 11\n" +
                             adc +
                             "F f8 m0 > 20 00 11\n"
                             "F f8 m0 > 20 00 10\n" +
                             adc +
                             "F f8 m0 > 20 20 10\n"
                             "F f8 m0 > 20 60 10\n"
                             "F f8 m0 > 20 60 18\n"
                             "F fc m0 > 9f < 01 02 20 4d 00 80 00 00\n"
                             "F fc m0 > f0\n"
                             "F fc m0 > 06\n"
                             "F fc m0 > 01 00 02\n";
    const size_t at = digitiser.find(init);
    ASSERT_NE(at, std::string::npos) << digitiser;
    // The register write polled until done, then the FPGA released.
    const std::string tail = "F fc m0 > 05 < 00\n"
                             "F fc m0 > 35 < 02\n"
                             "F f8 m0 > 20 60 10\n"
                             "F f8 m0 > 20 60 00\n";
    EXPECT_NE(digitiser.find(tail, at), std::string::npos) << digitiser;
}

}  // namespace

// The FS option: the FS FPGA's start-up on the FS board's register (hold
// pulse), then its self-test over the FS link; without the link the first
// read fails and the FPGA is shut down.
TEST(TolvmainInstrument, TheFsOptionStartsItsFpga)
{
    auto inOrder = [](const std::string& text, std::initializer_list<const char*> lines) {
        size_t at = 0;
        for (const char* line : lines) {
            size_t found = text.find(line, at);
            if (found == std::string::npos)
                return ::testing::AssertionFailure() << "missing or out of order: " << line;
            at = found;
        }
        return ::testing::AssertionSuccess();
    };
    {
        Firmware fw;
        fw.root.write("/velmora/dev/sn", "000-0A0000000-0000\n");
        fw.environment = {{"TOLV_SIM_FS_LINK", "0"}, {"TOLV_SIM_BUSLOG", "1"}};
        fw.start({"-v"});
        ASSERT_TRUE(fw.waitFor("\nDevice is running!\n"));
        EXPECT_TRUE(inOrder(fw.seen, {"FS_FPGA_init()\n", "FS_FPGA_reset(): FS_FPGA_restartRx()\n",
                                      "FS_FPGA_reset(): done\n", "    Test IMM path - Read status register\n",
                                      "FS_ZRCONT_readRegister() error: err -365, cond 0, regAddr 5, length 4\n",
                                      "        failed, shut down FPGA\n"}))
            << fw.seen;
        EXPECT_EQ(fw.root.read("/sim/bus.log").rfind("F fe m0 > 00\nF fe m0 > 02\nF fe m0 > 00\n", 0), 0u);
    }
    Firmware fw;
    fw.root.write("/velmora/dev/sn", "000-0A0000000-0000\n");
    fw.start({"-v"});
    ASSERT_TRUE(fw.waitFor("\nDevice is running!\n"));
    EXPECT_TRUE(inOrder(fw.seen, {"        0x00180000\n", "        TRGI 0, PULI 0, RLD1 1, RLD0 1\n",
                                  "    Test IMM path - Read XADC register\n", "    Test BUF path - channel  0\n",
                                  "        2 bytes SPI read at address 1330422 returned: error 0, data 3207 (TC77: "
                                  "25.000000 degC)\n",
                                  "    Test BUF path - channel  3\n"}))
        << fw.seen;
    EXPECT_EQ(fw.seen.find("failed, shut down FPGA"), std::string::npos);
}

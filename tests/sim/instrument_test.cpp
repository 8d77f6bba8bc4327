// The simulated instrument as one assembly: which rows the serial code
// fits, the drivers reading the attached models over the whole path, and
// the bus log appended to the root's sim/bus.log.
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cstdio>

#include "hw/analyser/tolv_adfpga.h"
#include "hw/analyser/tolv_ssc.h"
#include "hw/chips/ad7680.h"
#include "hw/chips/ad7940.h"
#include "hw/chips/ad9164.h"
#include "hw/chips/lmx2820.h"
#include "hw/chips/shift_register.h"
#include "hw/chips/tc77.h"
#include "kmod/zrko_ioctl.h"
#include "sim/adfpga_core.h"
#include "sim/analog_board.h"
#include "sim/chip_ad7680.h"
#include "sim/chip_ad7940.h"
#include "sim/chip_ad9164.h"
#include "sim/chip_lmx2820.h"
#include "sim/chip_tc77.h"
#include "sim/fs_fpga.h"
#include "sim/serial_code.h"
#include "sim/ssc_device.h"
#include "sim/synth_board.h"
#include "sim/zrcont_board.h"
#include "tests/sim/sim_fixture.h"

namespace {

// A full analyser: analog boards 4A, digitiser 2A, controller older than 1E.
constexpr const char* kAnalyser = "225-00A316G00-0001";

std::vector<std::string> fittedRows()
{
    std::vector<std::string> out;
    for (const SimRow* row : sim_instrument_fittedRows()) {
        std::string text = std::string(row->board) + ": " + row->model->name;
        for (uint8_t a : row->addresses.span()) {
            char hex[4];
            snprintf(hex, sizeof hex, " %02x", unsigned(a));
            text += hex;
        }
        out.push_back(text);
    }
    return out;
}

// The digitiser's soft core answers a ping over its two slaves.
std::string pingDigitiser()
{
    DigitizerBoard board{};
    board.version = 3;
    uint8_t reply[17] = {};  // 16 received, then a NUL
    EXPECT_EQ(TOLV_ADFPGA_sendFpga(&board, "ping"), 0);
    EXPECT_EQ(TOLV_ADFPGA_receiveFpga(&board, reply, 16, 0), 0);
    return reinterpret_cast<char*>(reply);
}

class Instrument : public SimFixture {
protected:
    void SetUp() override
    {
        instrument.boards = true;
        SimFixture::SetUp();
    }
    // Powers up again with another code (nullptr: the root's files).
    void powerUpWith(const char* code)
    {
        instrument.code = code;
        ASSERT_EQ(sim_instrument_powerUp(instrument), 0);
    }
};

TEST_F(Instrument, TheSerialCodeNamesTheRowsThatAreAttached)
{
    // Every code has a controller board: its register (a fourth byte with
    // the FS option), the battery ADC and the TC77.
    const std::vector<std::string> board = {"controller: controller shift register f0", "controller: battery ADC",
                                            "controller: TC77 f6"};
    auto with = [&](std::vector<std::string> rows) {
        rows.insert(rows.begin(), board.begin(), board.end());
        return rows;
    };
    // Board 4 by default, board 3 where a row says so.
    auto withSynthesisers = [&](std::vector<std::string> rows, int generation = 4) {
        rows = with(rows);
        const std::string kind = generation == 3 ? "synthesiser board 3" : "synthesiser board 4";
        // Board 3's LMX2820 is a row of its own; board 4's model holds it
        // (+10) and the board has its temperature sensor (+1).
        const std::vector<std::string> synthesisers =
            generation == 3 ? std::vector<std::string>{"synthesiser A: " + kind + " 60 62 63 64 65 66",
                                                       "synthesiser A: LMX2820 6a",
                                                       "synthesiser B: " + kind + " 70 72 73 74 75 76",
                                                       "synthesiser B: LMX2820 7a"}
                            : std::vector<std::string>{"synthesiser A: " + kind + " 60 62 63 64 65 66 6a",
                                                       "synthesiser A: TC77 61",
                                                       "synthesiser B: " + kind + " 70 72 73 74 75 76 7a",
                                                       "synthesiser B: TC77 71"};
        rows.insert(rows.end(), synthesisers.begin(), synthesisers.end());
        return rows;
    };
    const std::vector<std::string> controller = with({"controller: AD7680 f3"});
    // The DUT supply (position 7 above '1'; '3' the 12 V / 1 A variant).
    const std::string supply12V = "DUT supply: DUT supply 12 V e8 e9 ea eb ec";
    auto withSupply = [&](std::vector<std::string> rows) {
        rows.push_back(supply12V);
        return rows;
    };
    const std::vector<std::string> analyser = withSupply(
        withSynthesisers({"controller: AD7680 f3", "analog board A: analog board 4A a0 a1 a2 a3 a4 a5 a6 a7 a8 a9", "analog board B: analog board 4A b0 b1 b2 b3 b4 b5 b6 b7 b8 b9",
                          "digitiser: digitiser soft core fb fe", "digitiser: sample-data device",
                          "digitiser: digitiser board (generation 2) f8 f9 fa fc fd"}));
    struct Case {
        const char* code;
        std::vector<std::string> rows;
    } cases[] = {
        {"000-000000000-0000", controller},
        {kAnalyser, analyser},
        // Controller 1E and newer: a DAC where the user ADC was.
        {"225-02A316G00-0001", withSupply(withSynthesisers({"analog board A: analog board 4A a0 a1 a2 a3 a4 a5 a6 a7 a8 a9", "analog board B: analog board 4A b0 b1 b2 b3 b4 b5 b6 b7 b8 b9",
                                                 "digitiser: digitiser soft core fb fe",
                                                 "digitiser: sample-data device",
                                                 "digitiser: digitiser board (generation 2) f8 f9 fa fc fd"}))},
        // The other supplies; '1' names none.
        {"000-000200000-0000", with({"controller: AD7680 f3", "DUT supply: DUT supply e8 e9 ea eb ec"})},
        {"000-000500000-0000", with({"controller: AD7680 f3", "DUT supply: DUT supply e8 e9 ea eb ec"})},
        {"000-000100000-0000", controller},
        // The FS option: the four-byte register, the FS FPGA and its board;
        // with a digitiser the board shares 0xFE with the soft core.
        {"000-0A0000000-0000", {"controller: controller shift register (FS) f0", "controller: battery ADC",
                                "controller: TC77 f6", "FS FPGA: FS FPGA", "FS board: FS board fd fe"}},
        {"000-0A0006000-0000",
         {"controller: controller shift register (FS) f0", "controller: battery ADC", "controller: TC77 f6",
          "FS FPGA: FS FPGA", "FS board: FS board (shared reply slave) fe",
          "digitiser: digitiser soft core (commands) fb", "digitiser: sample-data device",
          "digitiser: digitiser board (generation 2) f8 f9 fa fc fd"}},
        // Synthesiser boards 3x and 4x of the family; none of another family.
        {"500-000000E00-0000", withSynthesisers({"controller: AD7680 f3"}, 3)},
        {"100-000000G00-0000", controller},
        {"200-000000C00-0000", controller},
        // Any digitiser revision: '1' to '5' generation 1, '6' generation 2,
        // beyond them the soft core alone; analog boards only of the
        // revisions 4x.
        {"000-009001000-0000", with({"controller: AD7680 f3", "digitiser: digitiser soft core fb fe",
                                     "digitiser: sample-data device",
                                     "digitiser: digitiser board (generation 1) f8 f9 fa fc fd"})},
        {"000-000007000-0000", with({"controller: AD7680 f3", "digitiser: digitiser soft core fb fe",
                                     "digitiser: sample-data device"})},
        {"000-00D000000-0000",
         with({"controller: AD7680 f3", "analog board A: analog board 4B a0 a1 a2 a3 a4 a5 a6 a7 a8 a9",
               "analog board B: analog board 4B b0 b1 b2 b3 b4 b5 b6 b7 b8 b9"})},
        // A short code keeps the default's characters behind its end.
        {"22", controller},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        powerUpWith(c.code);
        EXPECT_EQ(fittedRows(), c.rows);
    }

    // The root's own files: no code file is the default code (a fresh root
    // has the analyser's); the file is read by the firmware's rules (upper case).
    std::remove(root.at("/velmora/dev/sn").c_str());
    std::remove(root.at("/velmora/dev/sn_all").c_str());
    powerUpWith(nullptr);
    EXPECT_EQ(fittedRows(), controller);
    root.write("/velmora/dev/sn", "225-00a316g00-0001\n");
    powerUpWith(nullptr);
    EXPECT_EQ(fittedRows(), analyser);
}

TEST_F(Instrument, TheCodeIsReadAsTheFirmwareReadsIt)
{
    struct Case {
        const char* sn;  // nullptr: no file
        const char* snAll;
        const char* main;
        const char* channel3;
    } cases[] = {
        {nullptr, "SNCH3-111-111111111-1111\n", "000-000000000-0000", "000-000000000-0000"},
        {"1z0-000000000-0000\n", "snch3-abc\nSNCH9-999\nxx\n", "1Z0-000000000-0000", "ABC"},
        {"225-00A316G00-0001-and-a-very-long-tail\nSECOND\n", "", "225-00A316G00-0001-AND-A-VERY-LO",
         "000-000000000-0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main);
        if (c.sn)
            root.write("/velmora/dev/sn", c.sn);
        else
            unlink(root.at("/velmora/dev/sn").c_str());
        root.write("/velmora/dev/sn_all", c.snAll);
        SimSerialCode code = sim_readSerialCode();
        EXPECT_STREQ(code.main, c.main);
        EXPECT_STREQ(code.channel[3], c.channel3);
        EXPECT_STREQ(code.channel[2], "000-000000000-0000");
    }

    // 'Z' defers a position to the channel's sub-code; a short code ends
    // in NUL, and behind it the default's characters stay.
    SimSerialCode code = sim_serialCode("1Z0");
    strcpy(code.channel[2], "8C0");
    EXPECT_EQ(sim_codeAt(code, 1), 'Z');
    EXPECT_EQ(sim_codeAt(code, 1, 2), 'C');
    EXPECT_EQ(sim_codeAt(code, 0, 2), '1');
    EXPECT_EQ(sim_codeAt(code, 3), 0);
    EXPECT_FALSE(sim_codeIn(code, 3, "0-"));
    EXPECT_EQ(sim_codeAt(code, 4), '0');
    EXPECT_EQ(sim_codeAt(code, 32), 0);
    EXPECT_EQ(sim_codeAt(code, -1), 0);
    EXPECT_EQ(strlen(sim_serialCode(std::string(40, 'A').c_str()).main), 32u);
}

TEST_F(Instrument, TheDriversReadTheAttachedModels)
{
    powerUpWith(kAnalyser);
    ASSERT_EQ(zrspiOpen(), 0);

    Tc77Chip tc77{};
    EXPECT_FLOAT_EQ(TC77_init(&tc77, 0x144CF6, 1), 25.0f);

    auto* ad7680 = sim_instrument_chip<SimAd7680>(simAd7680_model, 0xF3);
    ASSERT_NE(ad7680, nullptr);
    simAd7680_setValue(ad7680, 0xF3, 0x1234);
    Ad7680Chip user{};
    EXPECT_EQ(AD7680_init(&user, 0x144CF3), 0x1234);

    // The analog boards: one record per board on its ten addresses.
    SimAnalogBoard* boardB = simAnalogBoard_attached(1);
    ASSERT_NE(boardB, nullptr);
    EXPECT_EQ(sim_instrument_chip<SimAnalogBoard>(simAnalogBoard4A_model, 0xA6),
              sim_instrument_chip<SimAnalogBoard>(simAnalogBoard4A_model, 0xA0));
    EXPECT_EQ(sim_instrument_chip<SimAnalogBoard>(simAnalogBoard4A_model, 0xB9), boardB);
    EXPECT_EQ(sim_instrument_model(simTc77_model, 0xB6), nullptr);  // another kind there
    simAnalogBoard_setCode(boardB, 6, 0x2ABC);
    Ad7940Chip tune{};
    AD7940_init(&tune, 176 + 6, 0);
    EXPECT_EQ(tune.value, 0x2ABC);

    // The synthesiser boards' chips: the LMX2820 of board B at base + 10
    // reads room temperature, the AD9164 of board A its last word, board A's
    // temperature sensor at base + 1 room temperature.
    auto lmx = std::make_unique<Lmx2820Chip>();
    LMX2820_configure(lmx.get(), 112 + 10, 1);
    EXPECT_DOUBLE_EQ(LMX2820_getTemperature(lmx.get()), 0.85 * 518 - 415);
    Ad9164Chip nco{};
    AD9164_init(&nco, 96 + 6);
    EXPECT_EQ(AD9164_applyPreset(&nco), 0);
    uint64_t word = 0;
    EXPECT_EQ(AD9164_readFtw(&nco, &word), 0);
    EXPECT_EQ(word, 0x088888888888u);
    EXPECT_EQ(simAd9164_register(simSynthBoard_nco(simSynthBoard_attached(0)), 0x66, 0x114), 0x88);
    Tc77Chip boardSensor{};
    EXPECT_FLOAT_EQ(TC77_init(&boardSensor, 96 + 1, 0), 25.0f);
    EXPECT_EQ(sim_joinLines(simLmx2820_takeAnomalies(simSynthBoard_lmx(simSynthBoard_attached(1)))), "");

    EXPECT_EQ(pingDigitiser(), "*pong");
    int fd = rt_dev_open(TOLV_SSC_DEVICE_NAME, O_RDWR);
    EXPECT_GT(fd, 0);
    rt_dev_close(fd);
    EXPECT_EQ(sim_joinLines(adfpga_core_takeAnomalies()), "");

    // Powered down, the rows are gone with their models.
    zrspiClose();
    sim_instrument_powerDown();
    EXPECT_TRUE(sim_instrument_fittedRows().empty());
    EXPECT_EQ(sim_instrument_model(simAnalogBoard4A_model, 0xB6), nullptr);
    EXPECT_LT(rt_dev_open(TOLV_SSC_DEVICE_NAME, O_RDWR), 0);
    ASSERT_EQ(sim_instrument_powerUp(instrument), 0);  // for the fixture's own end
}

// The controller's register latches what was shifted in when the chip is
// deselected; bit 19 routes the RESET line to PB31, else PHSTATUS is there.
// With the FS option and a digitiser, route F's 0xFE is both the FS
// board's register and the soft core's reply slave.
TEST_F(Instrument, TheFsRegisterAndTheDigitisersRepliesShareTheirAddress)
{
    powerUpWith("000-0A0006000-0000");
    ASSERT_EQ(zrspiOpen(), 0);
    auto* fsBoard = sim_instrument_chip<SimFsBoard>(simFsBoardShared_model, 0xFE);
    ASSERT_NE(fsBoard, nullptr);
    ShiftRegisterIn reg{};
    const uint8_t hold = 0x02;
    EXPECT_EQ(SRI_init(&reg, 0x40FE, &hold, 1), 0);
    EXPECT_EQ(simFsBoard_register(fsBoard), 0x02);

    EXPECT_EQ(pingDigitiser(), "*pong");
    // The register kept its byte; the soft core saw no write.
    EXPECT_EQ(simFsBoard_register(fsBoard), 0x02);
    EXPECT_EQ(sim_joinLines(adfpga_core_takeAnomalies()), "");
    EXPECT_EQ(sim_joinLines(simFsBoard_takeAnomalies(fsBoard)), "");
    zrspiClose();
}

TEST_F(Instrument, TheControllersRegisterKeepsItsImageAndDrivesPb31)
{
    powerUpWith(kAnalyser);
    ASSERT_EQ(zrspiOpen(), 0);
    SimZrcont* reg = simZrcont_attached();
    ASSERT_NE(reg, nullptr);
    simZrcont_setReset(reg, 1);
    simZrcont_setPhstatus(reg, 0);
    EXPECT_EQ(soc_pinLevel('B', 31), 0);
    const uint8_t resetRead[3] = {0x80, 0x50, 0x08};  // the last byte is shifted in first
    ASSERT_EQ(zrspiSend(0xF0, 3, 0, resetRead), 0);
    EXPECT_EQ(simZrcont_image(reg), 0x085080u);
    EXPECT_EQ(simZrcont_output(reg, SIM_ZRCONT_RF), 1);
    EXPECT_EQ(soc_pinLevel('B', 31), 1);
    int level = -1;
    EXPECT_EQ(rt_dev_ioctl(zrkono.load(), ZRKO_IOC_READ_PHSTATUS, &level), 0);
    EXPECT_EQ(level, 1);
    simZrcont_setReset(reg, 0);
    EXPECT_EQ(soc_pinLevel('B', 31), 0);

    // Four bytes into the three-byte register: the first is shifted out.
    const uint8_t longer[4] = {0x01, 0x0F, 0x00, 0xAA};
    ASSERT_EQ(zrspiSend(0xF0, 4, 0, longer), 0);
    EXPECT_EQ(simZrcont_image(reg), 0x000F01u);
    EXPECT_EQ(simZrcont_eattLine(reg), 15u);
    EXPECT_EQ(simZrcont_writes(reg), 2);
    simZrcont_setPhstatus(reg, 1);
    EXPECT_EQ(soc_pinLevel('B', 31), 1);

    // The battery ADC's words, then the idle word.
    SimBatteryAdc* adc = simBatteryAdc_attached();
    ASSERT_NE(adc, nullptr);
    simBatteryAdc_queue(adc, 0x1234);
    uint8_t word[2] = {};
    ASSERT_EQ(zrspiModule0Recv(2, word), 0);
    EXPECT_EQ(word[1] << 8 | word[0], 0x1234);  // the first byte received lands last
    ASSERT_EQ(zrspiModule0Recv(2, word), 0);
    EXPECT_EQ(word[1] << 8 | word[0], 0xFFFF);
    EXPECT_EQ(simBatteryAdc_frames(adc), 2);

    // Powered down, PB31 is the plain input again.
    zrspiClose();
    sim_instrument_powerDown();
    soc_setInput('B', 31, 0);
    EXPECT_EQ(soc_pinLevel('B', 31), 0);
    ASSERT_EQ(sim_instrument_powerUp(instrument), 0);
}

TEST_F(Instrument, TheBusLogFileGetsEachLineAsItsEntryEnds)
{
    instrument.busLogFile = true;
    powerUpWith(kAnalyser);
    ASSERT_EQ(zrspiOpen(), 0);
    DigitizerBoard board{};
    board.version = 3;
    EXPECT_EQ(TOLV_ADFPGA_sendFpga(&board, "ping"), 0);
    // On file before the power-down, in the bus log's own text.
    EXPECT_EQ(root.read("/sim/bus.log"), "F fb m0 > 70 69 6e 67 00\n");
    EXPECT_EQ(bus_logText(), "F fb m0 > 70 69 6e 67 00\n");

    // A new power-up appends; the file is written whether or not the ring
    // keeps the entries.
    zrspiClose();
    instrument.power.busLog = false;
    powerUpWith(kAnalyser);
    ASSERT_EQ(zrspiOpen(), 0);
    Tc77Chip tc77{};
    TC77_init(&tc77, 0x144CF6, 1);
    EXPECT_EQ(root.read("/sim/bus.log"), "F fb m0 > 70 69 6e 67 00\nF f6 m0 < 0c 87\n");
    EXPECT_EQ(bus_logText(), "");

    // Off, nothing more reaches the file.
    zrspiClose();
    instrument.busLogFile = false;
    powerUpWith(kAnalyser);
    ASSERT_EQ(zrspiOpen(), 0);
    TC77_init(&tc77, 0x144CF6, 1);
    EXPECT_EQ(root.read("/sim/bus.log"), "F fb m0 > 70 69 6e 67 00\nF f6 m0 < 0c 87\n");
}

TEST_F(Instrument, ARowThatCannotBeAttachedFailsThePowerUp)
{
    auto fitted = [](const SimSerialCode&) { return true; };
    const SimRow clash[] = {
        {"first", fitted, &simTc77_model, {0x31, 0x32}},
        {"second", fitted, &simAd7940_model, {0x32}},
        {"third", fitted, &simAd7940_model, {0x33}},
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(sim_instrument_powerUp(instrument, clash), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "sim: second: AD7940 at 32: the address is taken\n");
    EXPECT_EQ(fittedRows(), (std::vector<std::string>{"first: TC77 31 32", "third: AD7940 33"}));

    // The soft core takes only its own two slaves.
    const SimRow misplaced[] = {{"digitiser", fitted, &adfpga_core_model, {0xFE, 0xFB}}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(sim_instrument_powerUp(instrument, misplaced), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "sim: digitiser: digitiser soft core could not be attached\n");
    EXPECT_TRUE(fittedRows().empty());
}

TEST(InstrumentOptions, TheEnvironmentTurnsTheLogAndTheDriverOnAndOff)
{
    struct Case {
        const char* buslog;
        const char* zrko;
        bool log;
        bool driver;
    } cases[] = {{nullptr, nullptr, false, true}, {"1", nullptr, true, true}, {"0", "0", false, false},
                 {"", "1", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.buslog ? c.buslog : "unset") << " " << (c.zrko ? c.zrko : "unset"));
        c.buslog ? setenv("TOLV_SIM_BUSLOG", c.buslog, 1) : unsetenv("TOLV_SIM_BUSLOG");
        c.zrko ? setenv("TOLV_SIM_ZRKO", c.zrko, 1) : unsetenv("TOLV_SIM_ZRKO");
        SimInstrumentOptions options = sim_instrument_defaultOptions();
        EXPECT_EQ(options.busLogFile, c.log);
        EXPECT_EQ(options.power.busLog, c.log);
        EXPECT_EQ(options.power.loadDriver, c.driver);
        EXPECT_TRUE(options.boards);
        EXPECT_EQ(options.code, nullptr);
    }
    unsetenv("TOLV_SIM_BUSLOG");
    unsetenv("TOLV_SIM_ZRKO");
}

}  // namespace

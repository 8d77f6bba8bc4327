// Pulse modulation, pulse trains and the function output with the FS
// option, on the simulated FS FPGA: the pulse block's registers and RAM,
// the bit clock, the function output's source field, and the train's
// sweep program handed over in one piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_table.h"
#include "hw/source/fs_fpga.h"
#include "hw/source/multi_pulse.h"
#include "hw/source/zrcont_funcout.h"
#include "hw/source/zrcont_pulsemod.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/statusregister.h"
#include "sim/fs_fpga.h"
#include "tests/hw_source/zrcont_fixture.h"
#include "tests/support/deadline.h"
#include "tests/support/panel_port.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kFs = zrcont_code({{5, 'A'}});
const std::string kTrains = "110-0A0000000-0000";

// Channel 0's pulse registers.
constexpr int kPulseTimes = 19;
constexpr int kPulseControl = 21;
constexpr uint64_t kEnable = 1ull << 31, kTakeOver = 1ull << 30, kInverted = 1ull << 27;

class FsModulationTest : public ZrcontTest {
protected:
    SimFsFpga* fpga = nullptr;
    PulsemodState* s = nullptr;

    // The device's start-up on an FS code (the FS FPGA's start-up with it),
    // what it handed over played, then pulse modulation loaded and bound
    // with its defaults; the FPGA's logs emptied.
    void load(const std::string& code = kFs)
    {
        start(code);
        fpga = sim_instrument_chip<SimFsFpga>(simFsFpga_model);
        ASSERT_NE(fpga, nullptr);
        ASSERT_EQ(ZrcontPulsemod_init(dev, 1), 0);
        s = board->pulsemod;
        settle();
    }
    // Waits until the stream is played, then empties the FPGA's logs.
    void settle()
    {
        EXPECT_TRUE(test_waitUntil([] { return DOUBLE_BUFFER_pendingForRead(&fs_fpga_inst.stream) == 0; }));
        simFsFpga_clearLogs(fpga);
    }
    uint64_t control() { return simFsFpga_register(fpga, kPulseControl); }
    std::vector<uint8_t> ram() { return simFsFpga_ram(fpga, 0); }
};

// ---- the pulse block

TEST_F(FsModulationTest, TheDefaultsHandTheTimesOverInFiveNanosecondTicks)
{
    load();
    EXPECT_EQ(s->modulatorLoaded, 1);
    // 0.05 s high and 0.05 s low: on-count low word, off-count high word.
    EXPECT_EQ(simFsFpga_register(fpga, kPulseTimes), 10'000'000ull << 32 | 10'000'000ull);
    EXPECT_NE(control() & kTakeOver, 0u);
    EXPECT_EQ(control() & kEnable, 0u);
    // The default pattern, most significant bit first: 28 bits.
    EXPECT_EQ(simFsFpga_register(fpga, 10), 28u);
    EXPECT_EQ(ram(), (std::vector<uint8_t>{0xfc, 0xb7, 0x78, 0x00}));
}

TEST_F(FsModulationTest, WidthCorrectionAndPeriodMakeTheHighAndLowTimes)
{
    load();
    struct Case {
        const char* name;
        double width, correction, period;
        uint32_t on, off;
    } cases[] = {
        {"width and period", 1e-6, 0, 4e-6, 200, 600},
        {"a correction adds to the high time", 1e-6, 0.5e-6, 4e-6, 300, 600},
        // The high time is cut to the period; low stays period - width.
        {"a correction beyond the period", 3e-6, 2e-6, 4e-6, 800, 200},
        {"a width equal to the period", 4e-6, 0, 4e-6, 800, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZrTime width = c.width, period = c.period;
        s->pulseWidthCorrection = c.correction;
        ASSERT_EQ(Device_setPulmInternalPeriod(dev, &period), 0);
        ASSERT_EQ(Device_setPulmInternalPulseWidth(dev, &width), 0);
        EXPECT_EQ(simFsFpga_register(fpga, kPulseTimes), uint64_t(c.off) << 32 | c.on);
    }
}

TEST_F(FsModulationTest, SwitchingSourceAndPolarityGoToTheControlRegister)
{
    load();
    EXPECT_EQ(Device_enablePulm(dev), 0);
    EXPECT_NE(control() & kEnable, 0u);
    EXPECT_EQ(Device_setPulmPolarityInverted(dev), 0);
    EXPECT_NE(control() & kInverted, 0u);
    EXPECT_EQ(Device_setPulmPolarityNormal(dev), 0);
    EXPECT_EQ(control() & kInverted, 0u);
    struct Case {
        int (*set)(DeviceRecord*);
        uint64_t field;
    } cases[] = {
        {Device_setPulmSourceExternal, 1},
        {Device_setPulmSourceBitstream, 2},
        {Device_setPulmSourceInternal, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(dev), 0);
        EXPECT_EQ((control() >> 28) & 3, c.field);
    }
    EXPECT_EQ(Device_disablePulm(dev), 0);
    EXPECT_EQ(control() & kEnable, 0u);
    // Nothing on the controller board's polarity and source bits.
    EXPECT_EQ(recordImage() & 0xC, 0u);
}

TEST_F(FsModulationTest, TheBitstreamWindowReachesRamFirstBitFirst)
{
    load();
    struct Case {
        const char* name;
        int lsbFirst;
        uint32_t startBit, bits;
        std::vector<uint8_t> ram;
    } cases[] = {
        {"most significant bit first", 0, 0, 28, {0xfc, 0xb7, 0x78, 0x00}},
        // The 28 bits in reverse order, the last "0" digit's bits first.
        {"least significant bit first", 1, 0, 28, {0x01, 0xee, 0xd3, 0xf0}},
        // Bits 4..15 of 1111 1100 1011 0111 0111: 1100 1011 0111, the last
        // byte filled with the pattern's next bits (register 10 counts
        // what is played).
        {"a window, most significant bit first", 0, 4, 12, {0xcb, 0x77}},
        // The same window reversed, then bits 3..0: 1110 1101 0011 1111.
        {"a window, least significant bit first", 1, 4, 12, {0xed, 0x3f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Device_setPulmBitstream(dev, "FCB7780"), 0);
        ASSERT_EQ(c.lsbFirst ? Device_setPulmBitstreamDirectionLsbfirst(dev)
                             : Device_setPulmBitstreamDirectionMsbfirst(dev),
                  0);
        ASSERT_EQ(Device_setPulmBitstreamStartbit(dev, c.startBit), 0);
        ASSERT_EQ(Device_setPulmBitstreamBits(dev, c.bits), 0);
        EXPECT_EQ(simFsFpga_register(fpga, 10), c.bits);
        EXPECT_EQ(ram(), c.ram);
    }
    // A window that grows again takes the bytes it needs.
    ASSERT_EQ(Device_setPulmBitstreamDirectionMsbfirst(dev), 0);
    ASSERT_EQ(Device_setPulmBitstreamStartbit(dev, 0), 0);
    ASSERT_EQ(Device_setPulmBitstreamBits(dev, 4), 0);
    EXPECT_EQ(ram(), (std::vector<uint8_t>{0xfc}));
    ASSERT_EQ(Device_setPulmBitstreamBits(dev, 28), 0);
    EXPECT_EQ(simFsFpga_register(fpga, 10), 28u);
    EXPECT_EQ(ram(), (std::vector<uint8_t>{0xfc, 0xb7, 0x78, 0x00}));
}

TEST_F(FsModulationTest, TheBitClockIsOneDividerOfTheTwoHundredMegahertz)
{
    load();
    struct Case {
        const char* name;
        double seconds;   // a bit time, or 0 for the rate
        double rate;
        uint32_t divider;
    } cases[] = {
        {"a division of 10,000", 50e-6, 0, 10'000},
        {"a time rounds to the nearest tick", 12.4e-9, 0, 2},
        {"a rate", 0, 1e6, 200},
        // Below one tick the divider is 1, never 0.
        {"a rate above the frequency base", 0, 400e6, 1},
        // Beyond 32 bits it saturates.
        {"a time beyond 32 bits of ticks", 30.0, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.seconds > 0) {
            ZrTime t = c.seconds;
            ASSERT_EQ(Device_setPulmBitstreamTime(dev, &t), 0);
        } else {
            ZrFrequency f{};
            double hz = c.rate;
            double2zrfreq(&hz, &f);
            ASSERT_EQ(Device_setPulmBitstreamRate(dev, &f), 0);
        }
        EXPECT_EQ(s->bitstreamPrescaler, 1u);
        EXPECT_EQ(s->bitstreamDivider, c.divider);
        EXPECT_EQ(simFsFpga_register(fpga, 11), c.divider);
    }
}

TEST_F(FsModulationTest, CountAndVideoOutputAreTheFpgasSettings)
{
    load();
    auto played = [] { return test_waitUntil([] { return DOUBLE_BUFFER_pendingForRead(&fs_fpga_inst.stream) == 0; }); };
    // The count mode goes by the buffered stream.
    ASSERT_EQ(Device_setPulmCount(dev, 3), 0);
    ASSERT_TRUE(played());
    EXPECT_NE(control() & (1ull << 24), 0u);
    EXPECT_EQ(Device_getPulmCount(dev), 3u);
    ASSERT_EQ(Device_setPulmCount(dev, 0), 0);
    ASSERT_TRUE(played());
    EXPECT_EQ(control() & (1ull << 24), 0u);
    // The video output's polarity and source in register 5.
    auto video = [&] { return simFsFpga_register(fpga, 5); };
    ASSERT_EQ(Device_setPulmOutputVideoPolarityInverted(dev), 0);
    EXPECT_NE(video() & (1u << 17), 0u);
    ASSERT_EQ(Device_setPulmOutputVideoPolarityNormal(dev), 0);
    EXPECT_EQ(video() & (1u << 17), 0u);
    ASSERT_EQ(Device_setPulmVideoOutputSource(dev, 3), 0);
    EXPECT_EQ((video() >> 11) & 7, 2u);
    EXPECT_EQ(Device_getPulmVideoOutputSource(dev), 3u);
}

// ---- the function output

TEST_F(FsModulationTest, TheFunctionOutputsSourceIsAlsoTheFpgas)
{
    load();
    auto field = [&] { return (simFsFpga_register(fpga, 5) >> 14) & 3; };
    // After the start-up: off, so off-low.
    EXPECT_EQ(field(), 0u);
    ASSERT_EQ(Device_enableFuncout(dev), 0);
    struct Case {
        const char* name;
        int (*set)(DeviceRecord*);
        uint64_t field;
    } cases[] = {
        {"pulse modulation", Device_setFuncoutSourcePulm, 2},
        {"high", Device_setFuncoutSourceHigh, 1},
        {"LF generator", Device_setFuncoutSourceLfg, 0},
        {"pulse modulation again", Device_setFuncoutSourcePulm, 2},
        {"low", Device_setFuncoutSourceLow, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.set(dev), 0);
        EXPECT_EQ(field(), c.field);
    }
    // With FS pulse modulation leaves the controller board's digital bit 0
    // clear: the FPGA drives the output.
    ASSERT_EQ(Device_setFuncoutSourcePulm(dev), 0);
    EXPECT_EQ(recordImage() & 0x8003, 0u);
    ASSERT_EQ(Device_disableFuncout(dev), 0);
    EXPECT_EQ(field(), 0u);
}

// ---- pulse trains

// A train on a 1 us main pulse in 100 us, pulse modulation on.
class FsTrainTest : public FsModulationTest {
protected:
    void SetUp() override
    {
        FsModulationTest::SetUp();
        load(kTrains);
        ASSERT_EQ(multi_pulse_init(dev), 0);
        ZrTime width = 1e-6, period = 100e-6;
        ASSERT_EQ(Device_setPulmInternalPulseWidth(dev, &width), 0);
        ASSERT_EQ(Device_setPulmInternalPeriod(dev, &period), 0);
        ASSERT_EQ(Device_enablePulm(dev), 0);
        settle();
    }
    void TearDown() override
    {
        multi_pulse_setStatusHook(nullptr);
        FsModulationTest::TearDown();
    }
};

TEST_F(FsTrainTest, TheProgramIsOneHandOverFromItsLabelToItsJump)
{
    std::string out = sim_debugOutput([&] { ASSERT_EQ(Device_enablePulse2(dev), 0); });
    EXPECT_NE(out.find("multi_pulse_start(): pulse 1: tdwell 4.500000e-07, tdelay 7.925000e-05\n"),
              std::string::npos)
        << out;
    ASSERT_TRUE(simFsFpga_awaitStreams(fpga, 1));
    Lines streams = simFsFpga_hex(simFsFpga_streams(fpga));
    ASSERT_EQ(streams.size(), 1u);
    const std::string& program = streams[0];
    EXPECT_EQ(program.rfind("d0 05 00", 0), 0u) << program;
    EXPECT_EQ(program.substr(program.size() - 8), "d0 05 01") << program;
    // Two points: the main pulse (1 us on, 19.3 us off) and pulse 2 (0.45 us
    // on, the rest of the period off).
    EXPECT_EQ(simFsFpga_register(fpga, 16), uint64_t(15'850) << 32 | 90u);
    EXPECT_EQ(multi_pulse_isMultiPulseActive(board), 1);
    // The sweep timer runs; the FS pulse output is off while the train plays.
    EXPECT_NE(simFsFpga_register(fpga, 18) & (1u << 29), 0u);
    EXPECT_EQ(control() & kEnable, 0u);

    // Pulse 2 off: the sweep timer stops, the FS pulse output comes back
    // with the plain pattern's times, and nothing more is handed over.
    settle();
    ASSERT_EQ(Device_disablePulse2(dev), 0);
    EXPECT_EQ(multi_pulse_isMultiPulseActive(board), 0);
    EXPECT_EQ(simFsFpga_register(fpga, 18) & (1u << 29), 0u);
    EXPECT_NE(control() & kEnable, 0u);
    EXPECT_EQ(simFsFpga_register(fpga, kPulseTimes), uint64_t(19'800) << 32 | 200u);
    EXPECT_EQ(simFsFpga_streams(fpga), std::vector<std::vector<uint8_t>>{});
}

TEST_F(FsTrainTest, AShortPeriodSetsThePeriodBitAndPushesIt)
{
    // The start-up's registration, with a panel attached.
    TestPanel panel;
    multi_pulse_setStatusHook(hcupdate_pulseTrainStatus);
    StatusRegister* reg = &Device_getStatusRegisters(dev)->registers[STATUS_QUESTIONABLE_PULSE_MODULATION];
    ASSERT_EQ(Device_enablePulse2(dev), 0);
    EXPECT_EQ(panelport_pushes(), "");
    ZrTime period = 10e-6;
    ASSERT_EQ(Device_setPulmInternalPeriod(dev, &period), 0);
    EXPECT_EQ(statusregister_getCondition(reg), QUESTIONABLE_MODULATION_PULSE_PER);
    EXPECT_EQ(panelport_pushes(), "PTR:MOD:PULM:PER\n");
    // The same start again changes nothing; the train's stop clears it.
    ASSERT_EQ(Device_setPulmInternalPeriod(dev, &period), 0);
    EXPECT_EQ(panelport_pushes(), "");
    ASSERT_EQ(Device_disablePulse2(dev), 0);
    EXPECT_EQ(statusregister_getCondition(reg), 0u);
    EXPECT_EQ(panelport_pushes(), "NTR:MOD:PULM:PER\n");
}

}  // namespace

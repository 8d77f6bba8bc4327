// The FS FPGA's transport, front end, command interface and function blocks
// on the simulated FS FPGA (its frames and hand-overs as hex lines), and the
// same code without the FS link.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "core/console_input.h"
#include "device/device_table.h"
#include "hw/chips/ad5643.h"
#include "hw/chips/ad9164.h"
#include "hw/chips/ad9912.h"
#include "hw/chips/adrf57x0.h"
#include "hw/source/fs_fpga.h"
#include "hw/source/fs_fpga_if.h"
#include "hw/source/fs_fpga_tools.h"
#include "platform/clock.h"
#include "platform/instrument_paths.h"
#include "sim/flash_model.h"
#include "sim/fs_fpga.h"
#include "tests/hw_source/zrcont_fixture.h"
#include "tests/support/deadline.h"

namespace {
using Lines = std::vector<std::string>;

// Position 5 of the code takes 'A' here. The ControllerBoard2C test passes 'B' there instead and
// gets a different user ADC version.
const std::string kFs = zrcont_code({{5, 'A'}});

// Shared ground for the tests that need the FS FPGA. A test goes through startFs() for a started
// link with empty logs, or calls powerUp() and FS_FPGA_init() itself when it wants to see what the
// start-up sent. The driver's state is the global fs_fpga_inst, so a test must not use the link
// before one of these has run.
class FsFpgaTest : public ZrcontTest {
protected:
    // Null until a start-up has looked the chip up. startFs() checks it before clearing the logs,
    // because it is also called with instrument.fsLink off.
    SimFsFpga* fpga = nullptr;
    std::string initOutput;
    // 1 is neither success (0) nor the start-up's failure (-200), so a start-up that did not run
    // cannot pass for either.
    int initResult = 1;

    // The code on the instrument, then the FS start-up with its output kept.
    void startFs(const std::string& code = kFs)
    {
        // The instrument must be powered before the chip lookup and FS_FPGA_init(), since both
        // work on what powerUp() built.
        powerUp(code);
        fpga = sim_instrument_chip<SimFsFpga>(simFsFpga_model);
        initOutput = sim_debugOutput([&] { initResult = FS_FPGA_init(&fs_fpga_inst); });
        // What the start-up handed over has been played.
        EXPECT_TRUE(test_waitUntil([] { return DOUBLE_BUFFER_pendingForRead(&fs_fpga_inst.stream) == 0; }));
        // Clearing comes after the wait above. Otherwise a start-up hand-over still being played
        // would land in the emptied log and shift every count a test makes.
        if (fpga)
            simFsFpga_clearLogs(fpga);
        bus_logClear();
    }

    // The hand-overs once n have been played.
    Lines streams(size_t n)
    {
        // The count runs from the last simFsFpga_clearLogs(), not from the previous call. A test
        // that asks for 2, then for 2 again, is checking that nothing was added in between.
        EXPECT_TRUE(simFsFpga_awaitStreams(fpga, n));
        return simFsFpga_hex(simFsFpga_streams(fpga));
    }
    // Frames of the immediate path. Unlike streams() this does not wait, so it suits calls whose
    // frames are logged by the time they return.
    Lines frames() { return simFsFpga_hex(simFsFpga_frames(fpga)); }
};

// The lines of text in the order given, each found after the one before.
void expectInOrder(const std::string& text, const Lines& lines)
{
    // The search resumes behind the last match, so a line listed twice must also appear twice.
    // ASSERT_NE ends only this helper; the calling test carries on after the failure.
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
        at = found + line.size();
    }
}

std::string readLog()
{
    // Opens the log afresh each time and so sees only what has reached the file. A log that cannot
    // be opened reads as an empty string.
    std::ifstream in(tolv_path(TOLV_PATH_FS_LOG));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

// ---- start-up

TEST_F(FsFpgaTest, TheSelfTestPassesOnTheSimulatedFpga)
{
    startFs();
    EXPECT_EQ(initResult, 0);
    // The temperature follows from the XADC word printed above it: 0xA00 is 2560, and 2560 *
    // 503.975 / 4096 - 273.15 = 41.834375.
    expectInOrder(initOutput, {"FS_FPGA_init()\n", "FS_FPGA_reset(): FS_FPGA_restartRx()\n", "FS_FPGA_reset(): done\n",
                               "    Test IMM path - Read status register\n", "        0x00180000\n",
                               "        TRGI 0, PULI 0, RLD1 1, RLD0 1\n", "    Test IMM path - Read XADC register\n",
                               "        0x00000A00\n", "        ADC 0\n", "        temp 41.834375\n"});
    std::vector<std::string> reads;
    // Each channel searches the output from its beginning, so the reading must follow that
    // channel's own heading. The word 3207 is 0x0C87; without its three low bits it is 400, and
    // 400 * 0.0625 gives 25 degC. The address 1330422 is 0x144CF6 in decimal.
    for (int channel = 0; channel < 4; ++channel)
        expectInOrder(initOutput, {"    Test BUF path - channel  " + std::to_string(channel) + "\n",
                                   "        2 bytes SPI read at address 1330422 returned: error 0, data 3207 (TC77: "
                                   "25.000000 degC)\n"});
    // Continuous initiation on, every channel's sweep count cleared.
    EXPECT_EQ(simFsFpga_register(fpga, 7), 0x1000000u);
    EXPECT_EQ(simFsFpga_register(fpga, 6), 0u);
    // A second start changes nothing.
    EXPECT_EQ(FS_FPGA_init(&fs_fpga_inst), 0);
    // startFs() had emptied the log, so an empty list means the second start sent no immediate
    // frame.
    EXPECT_EQ(frames(), Lines{});
}

TEST_F(FsFpgaTest, EachBufferedTestReadIsItsOwnHandOvers)
{
    // Started by hand because startFs() empties the very hand-overs this test looks at.
    powerUp(kFs);
    fpga = sim_instrument_chip<SimFsFpga>(simFsFpga_model);
    sim_debugOutput([&] { initResult = FS_FPGA_init(&fs_fpga_inst); });
    Lines all = simFsFpga_hex(simFsFpga_streams(fpga));
    // Channel 0 needs no select; channel 1's four hand-overs follow its three.
    ASSERT_GE(all.size(), 7u);
    // One read is three hand-overs: select, two data bytes, deselect. The d0 05 09 between the two
    // reads selects channel 1, as d0 05 0a selects channel 2 in the bus configuration test.
    EXPECT_EQ(Lines(all.begin(), all.begin() + 7),
              (Lines{"82 15 f6", "91 00 00", "84", "d0 05 09", "82 15 f6", "91 00 00", "84"}));
    // Four channels with one two-byte read each make the eight bytes.
    EXPECT_EQ(simFsFpga_spiReceived(fpga, 2, 0xF6).size(), 8u);
}

TEST_F(FsFpgaTest, ControllerBoard2CWritesTheUserAdcVersion)
{
    startFs(zrcont_code({{5, 'B'}}));
    EXPECT_EQ(initResult, 0);
    // The version sits in bits 1 and 2 of register 6. With 'A' in the code the whole register is 0
    // after the start-up.
    EXPECT_EQ((simFsFpga_register(fpga, 6) >> 1) & 3, 1u);
}

TEST_F(FsFpgaTest, WithoutTheLinkTheSelfTestShutsTheFpgaDown)
{
    // Must be set before powerUp(), so that the instrument comes up without the link. startFs() is
    // avoided because it clears the bus log checked below.
    instrument.fsLink = false;
    powerUp(kFs);
    int64_t start = platform_clock_ns();
    initOutput = sim_debugOutput([&] { initResult = FS_FPGA_init(&fs_fpga_inst); });
    EXPECT_EQ(initResult, -200);
    // The read fails with -365, which the message keeps, while FS_FPGA_init() itself returns -200.
    expectInOrder(initOutput, {"FS_FPGA_init()\n", "FS_FPGA_reset(): FS_FPGA_restartRx()\n", "FS_FPGA_reset(): done\n",
                               "    Test IMM path - Read status register\n",
                               "FS_ZRCONT_readRegister() error: err -365, cond 0, regAddr 5, length 4\n",
                               "        failed, shut down FPGA\n"});
    std::vector<BusLogEntry> entries = bus_logEntries();
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F fe m0 > 00", "F fe m0 > 02", "F fe m0 > 00"}));
    ASSERT_EQ(entries.size(), 3u);
    // The second and third frames write 02 and then 00; the 02 has to stand for at least 10 ms.
    EXPECT_GE(entries[2].ns - entries[1].ns, 10'000'000);
    // The 10 ms of the reset step plus a full second, so the failing start-up cannot have returned
    // early.
    EXPECT_GE(platform_clock_ns() - start, 1'010'000'000);
    // Enabled, so bindings, the log and the queries behave; nothing is sent.
    EXPECT_EQ(fsBase.enabled, 1);
    EXPECT_TRUE(isBound(Device_isFsLogEnabled));
    EXPECT_EQ(FS_FPGA_setRegisterBits(1, 7, 0x1000000), -200);
    EXPECT_EQ(FS_FPGA_IF_setSweepTimerState_async(1), -200);
    EXPECT_EQ(FS_FPGA_getChannel(), 0);
    // The clock switch reports its register write.
    sim_debugOutput([] { EXPECT_EQ(FS_FPGA_setClkExt(&fs_fpga_inst), -200); });
}

TEST_F(FsFpgaTest, AFailedSelfTestStopsEverySend)
{
    powerUp(kFs);
    fpga = sim_instrument_chip<SimFsFpga>(simFsFpga_model);
    // One failing read is enough to fail the self-test. It has to be armed after powerUp() has
    // created the chip and before the start-up reads it.
    simFsFpga_failReads(fpga, 1);
    sim_debugOutput([&] { initResult = FS_FPGA_init(&fs_fpga_inst); });
    EXPECT_EQ(initResult, -200);
    EXPECT_EQ(fs_fpga_inst.usable, 0);
    // The simulated FPGA is still there and still logging, so the empty logs below show that the
    // driver itself refused, not that the link was dead.
    simFsFpga_clearLogs(fpga);
    EXPECT_EQ(FS_FPGA_setRegisterBits(1, 7, 1), -200);
    EXPECT_EQ(FS_FPGA_IF_markOutputValid(0.0), -200);
    EXPECT_EQ(frames(), Lines{});
    EXPECT_EQ(simFsFpga_streams(fpga).size(), 0u);
}

// ---- transport

TEST_F(FsFpgaTest, BufferedCommandsReachOnlyTheCurrentChannelsBlock)
{
    startFs();
    // Least significant byte first in memory, most significant first on the wire: 1, 2, 3, 4 is
    // sent as 04 03 02 01 and register 16 then holds 0x04030201.
    const uint8_t word[4] = {1, 2, 3, 4};
    EXPECT_EQ(FS_FPGA_writeRegister(0, 16, 4, word), 0);
    // Register 16 was accepted on channel 0 and register 32 is not. The check happens before
    // anything is queued, so no hand-over for it shows up below.
    std::string out = sim_debugOutput([&] { EXPECT_EQ(FS_FPGA_writeRegister(0, 32, 4, word), -200); });
    EXPECT_EQ(out, "FS_FPGA_longCommand() error: register 32 can not be reached from within buffered stream\n");
    // Op 5 passes whatever its register byte.
    EXPECT_EQ(FS_FPGA_longCommand(0, 5, 200, 0, nullptr), 0);
    // More than 15 data bytes do not fit a frame.
    uint8_t sixteen[16] = {};
    EXPECT_EQ(FS_FPGA_longCommand(0, 0, 16, 16, sixteen), -200);
    EXPECT_EQ(FS_FPGA_longCommand(1, 0, 16, 16, sixteen), -200);
    // The low four bits of the first byte count the data bytes, d4 for four and d0 for none, which
    // is where the limit of 15 comes from. The register number follows the op: 10 is 16 and c8 is
    // 200.
    EXPECT_EQ(streams(2), (Lines{"d4 00 10 04 03 02 01", "d0 05 c8"}));
    EXPECT_EQ(simFsFpga_register(fpga, 16), 0x04030201u);

    out = sim_debugOutput([&] { EXPECT_EQ(FS_FPGA_selectChannel(4), -200); });
    EXPECT_EQ(out, "FS_FPGA_sendSelectChannel_notThreadSafe() error: channel 4 is out of bounds\n");
    EXPECT_EQ(FS_FPGA_selectChannel(0), 0);
    EXPECT_EQ(FS_FPGA_getChannel(), 0);
    // Still two: neither the refused channel 4 nor selecting the channel that is already current
    // added a hand-over.
    EXPECT_EQ(streams(2).size(), 2u);
    EXPECT_EQ(frames(), Lines{});
}

TEST_F(FsFpgaTest, SpiWritesAndSelects)
{
    startFs();
    uint8_t data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = uint8_t(i);
    EXPECT_EQ(FS_FPGA_SPI_send(0, 0x144CF6, 20, data), 0);
    Lines handed = streams(1);
    ASSERT_EQ(handed.size(), 1u);
    // The data goes out last byte first and is cut into blocks of at most 16. Here the low four
    // bits hold the block's length less one: 9f carries 16 bytes and 93 the other 4, between the
    // select and the closing 84.
    EXPECT_EQ(handed[0], "82 16 f6 9f 13 12 11 10 0f 0e 0d 0c 0b 0a 09 08 07 06 05 04 93 03 02 01 00 84");
    EXPECT_EQ(FS_FPGA_SPI_send(0, 0x144DF6, 2, data), -200);  // address bit 8

    // One select for the same chip twice; a write inside it leaves it selected.
    EXPECT_EQ(FS_FPGA_SPI_selectChip(0, 0x144CF0), 0);
    EXPECT_EQ(FS_FPGA_SPI_selectChip(0, 0x144CF0), 0);
    EXPECT_EQ(FS_FPGA_longSpiWrite(0, 0, 0x144CF0, 1, data + 5), 0);
    EXPECT_EQ(FS_FPGA_SPI_deselectChip(0), 0);
    // Four in all: the 20-byte write above, one select, the write inside it and the deselect. The
    // second select adds none, and the inner write has no 84 at its end.
    Lines all = streams(4);
    EXPECT_EQ(Lines(all.begin() + 1, all.end()), (Lines{"82 16 f0", "82 16 f0 90 05", "84"}));

    // The immediate path: each frame on its own, in a begin/end bracket.
    simFsFpga_clearLogs(fpga);
    EXPECT_EQ(FS_FPGA_longSpiWrite(1, 1, 0x40A3, 2, data), 0);
    // The same command bytes as on the buffered path with 0x20 added: 91 becomes b1, 84 becomes a4
    // and d0 becomes f0. The data bytes 0 and 1 are again sent in reverse.
    EXPECT_EQ(frames(), (Lines{"f0 05 10", "a0 01 a3", "b1 01 00", "a4", "f0 05 11"}));
}

TEST_F(FsFpgaTest, SpiReadsReturnWhatTheChipAnswered)
{
    startFs();
    uint8_t bytes[4] = {9, 9, 9, 9};
    // A read of length 0 succeeds and leaves the caller's buffer alone.
    EXPECT_EQ(FS_FPGA_longSpiRead(0, 0x144CF6, 0, nullptr, bytes), 0);
    EXPECT_EQ(bytes[0], 9);
    // An atomic immediate read: the clock code raised to 5.
    simFsFpga_clearLogs(fpga);
    EXPECT_EQ(FS_FPGA_longSpiRead(1, 0x4CF6, 2, nullptr, bytes), 0);
    // The low byte comes first: 0x87 then 0x0C is 0x0C87, the 3207 printed by the self-test.
    EXPECT_EQ(bytes[0], 0x87);
    EXPECT_EQ(bytes[1], 0x0C);
    EXPECT_EQ(frames(), (Lines{"f0 05 10", "a2 15 f6", "b1 00 00", "a4", "f0 05 11"}));
    // A failed read keeps the caller's bytes.
    simFsFpga_failReads(fpga, 1);
    // A marker value, different from the 0x87 that a successful read would store.
    bytes[0] = 7;
    std::string out = sim_debugOutput([&] { EXPECT_EQ(FS_FPGA_longSpiRead(0, 0x144CF6, 2, nullptr, bytes), -365); });
    EXPECT_EQ(bytes[0], 7);
    EXPECT_NE(out.find("FS_FPGA_longSpiRead() error: err -365, address 1330422, length 2\n"), std::string::npos) << out;
    // A throttled channel refuses a buffered read.
    FS_FPGA_IF_setBufThrottled(2);
    EXPECT_EQ(FS_FPGA_longSpiRead(0, 0x144CF6, 2, nullptr, bytes), -200);
}

// ---- the double buffer

TEST(DoubleBufferTest, OpenFlipAndFlipMode)
{
    uint8_t a[8], b[8];
    DoubleBuffer db;
    // The storage is the caller's, two buffers of 8 bytes, so both arrays have to outlive the
    // DoubleBuffer.
    DOUBLE_BUFFER_init(&db, 8, a, b);
    uint8_t* at = nullptr;
    // Nothing written: a flip changes nothing and signals nothing.
    DOUBLE_BUFFER_flip(&db);
    EXPECT_EQ(db.writeIndex, 0u);
    EXPECT_EQ(DOUBLE_BUFFER_pendingForRead(&db), 0u);

    // Mode 1 collects; back to mode 0 hands the collection over.
    DOUBLE_BUFFER_setFlipMode(&db, 1);
    // An open returns the room left in the write buffer and its address; closeWrite() then states
    // how many bytes were really used.
    EXPECT_EQ(DOUBLE_BUFFER_openWrite(&db, &at), 8u);
    at[0] = 0x11;
    DOUBLE_BUFFER_closeWrite(&db, 1);
    EXPECT_EQ(DOUBLE_BUFFER_pendingForRead(&db), 0u);
    DOUBLE_BUFFER_setFlipMode(&db, 0);
    EXPECT_EQ(DOUBLE_BUFFER_pendingForRead(&db), 1u);

    // Write buffer 1, hand it over: buffer 0 is still pending, so an open
    // offers nothing although it has room.
    EXPECT_EQ(DOUBLE_BUFFER_openWrite(&db, &at), 8u);
    // These two bytes stay in buffer 1, because a hand-over has to wait until buffer 0 has been
    // read.
    DOUBLE_BUFFER_closeWrite(&db, 2);
    EXPECT_EQ(DOUBLE_BUFFER_openWrite(&db, &at), 0u);
    // The open that offered nothing is closed too, with a count of 0.
    DOUBLE_BUFFER_closeWrite(&db, 0);
    // Too many bytes: dropped with nothing counted.
    uint8_t* read = nullptr;
    EXPECT_EQ(DOUBLE_BUFFER_openRead(&db, &read), 1u);
    EXPECT_EQ(read[0], 0x11);
    // Closing the read frees buffer 0 and lets the two waiting bytes of buffer 1 become the
    // pending ones. That is why the next open offers a whole buffer of 8 again.
    DOUBLE_BUFFER_closeRead(&db);
    EXPECT_EQ(DOUBLE_BUFFER_openWrite(&db, &at), 8u);
    DOUBLE_BUFFER_closeWrite(&db, 9);
    // The 2 are the earlier bytes of buffer 1; none of the 9 were counted.
    EXPECT_EQ(DOUBLE_BUFFER_pendingForRead(&db), 2u);
    // Larger than a buffer: refused at once.
    EXPECT_EQ(DOUBLE_BUFFER_openWrite_blocking(&db, 9, &at), -200);
    DOUBLE_BUFFER_release(&db);
}

TEST_F(FsFpgaTest, AStalledConsumerRefusesAfterOneSecond)
{
    startFs();
    // The stall must be in place before the first write, or the consumer would play it and leave a
    // buffer free.
    simFsFpga_stallStream(fpga, true);
    uint8_t block[15] = {};
    // The consumer holds one hand-over; the other buffer fills, then the
    // next write finds no room.
    EXPECT_EQ(FS_FPGA_longCommand(0, 0, 16, 4, block), 0);
    // Seven bytes are one whole frame: three of command, op and register, and four of data.
    // Waiting for them makes sure the first write is in the consumer's hands before the second one
    // fills the other buffer.
    ASSERT_TRUE(test_waitUntil([&] { return DOUBLE_BUFFER_pendingForRead(&fs_fpga_inst.stream) == 7u; }));
    EXPECT_EQ(FS_FPGA_longCommand(0, 0, 16, 4, block), 0);
    int64_t before = platform_clock_ns();
    // Blocks for its full second before giving up, so the time is checked only as a lower bound.
    EXPECT_EQ(FS_FPGA_longCommand(0, 0, 16, 4, block), -200);
    EXPECT_GE(platform_clock_ns() - before, 1'000'000'000);
    simFsFpga_stallStream(fpga, false);
    EXPECT_EQ(FS_FPGA_longCommand(0, 0, 16, 4, block), 0);
    // Two writes from the stall and one after it. The refused write is dropped, not sent late.
    EXPECT_EQ(streams(3).size(), 3u);
}

// ---- command interface

TEST_F(FsFpgaTest, CommandInterfaceFrames)
{
    startFs();
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* handOver;
    };
    // Delays count 5 ns ticks: 10 us is 2000, or 0x7d0. Output-valid times count 80 ns ticks: 2 us
    // is 25 (0x19) and 10 us is 125 (0x7d). NaN becomes 0, and 80 marks the output invalid.
    const Case cases[] = {
        {"delay 10 us", [] { return FS_FPGA_IF_delayUs(10); }, "d4 04 00 00 00 07 d0"},
        {"valid at once", [] { return FS_FPGA_IF_markOutputValid(0.0); }, "d0 09 00"},
        {"valid after 2 us", [] { return FS_FPGA_IF_markOutputValid(2e-6); }, "d0 09 19"},
        {"valid after 10 us", [] { return FS_FPGA_IF_markOutputValid(1e-5); }, "d0 09 7d"},
        {"valid after NaN", [] { return FS_FPGA_IF_markOutputValid(NAN); }, "d0 09 00"},
        {"invalid", [] { return FS_FPGA_IF_markOutputInvalid(); }, "d0 09 80"},
        {"no operation", [] { return FS_FPGA_IF_noOperation(); }, "ce"},
        {"SYSREF", [] { return FS_FPGA_IF_armSysref(); }, "d0 0a 01"},
    };
    // The log is not cleared between cases, so n is the running total and each call must add
    // exactly one hand-over.
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), 0);
        Lines handed = streams(++n);
        ASSERT_EQ(handed.size(), n);
        EXPECT_EQ(handed.back(), c.handOver);
    }
}

TEST(FsFpgaTicks, TimesOutsideTheCountGiveItsEnds)
{
    struct Case {
        double seconds, scale, add;
        uint32_t ticks;
    };
    // The result is seconds * scale + add, cut to a whole number: 1e-6 * 2e8 + 0.5 is 200.5 and
    // gives 200. NaN and negative times give 0. 30 s would be 6,000,000,000 ticks and stops at
    // 0xFFFFFFFF, which 21.474836475 s just reaches.
    const Case cases[] = {
        {1e-6, 2e8, 0.0, 200},        {1e-6, 2e8, 0.5, 200},       {NAN, 2e8, 0.0, 0},
        {-1e-6, 2e8, 0.5, 0},          {30.0, 2e8, 0.0, 0xFFFFFFFFu}, {INFINITY, 12.5e6, 0.0, 0xFFFFFFFFu},
        {21.474836475, 2e8, 0.0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(FS_FPGA_ticks(c.seconds, c.scale, c.add), c.ticks);
    }
}

TEST_F(FsFpgaTest, AdcLimitsAreClampedToTheirFields)
{
    startFs();
    struct Case {
        uint32_t upper, lower, field;
    };
    // Each limit is divided by 256 and held to 63, then packed as upper * 64 + lower. 0x4000 gives
    // 64, held to 63, and 0x1200 gives 18, so 63 * 64 + 18 = 4050. 0x1234 gives 18, hence 18 * 64
    // = 1152, and 1215 with a lower limit of 63.
    for (const Case& c : {Case{0x4000, 0x1200, 4050}, Case{0x1234, 0, 1152}, Case{0x1234, 0x4000, 1215}}) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(FS_FPGA_IF_setAdcLimits(c.upper, c.lower), 0);
        EXPECT_EQ((simFsFpga_register(fpga, 6) >> 8) & 0xFFF, c.field);
    }
}

TEST_F(FsFpgaTest, AWaitForATriggerThrottlesTheChannel)
{
    startFs();
    EXPECT_EQ(FS_FPGA_IF_awaitTrigger(), 0);
    EXPECT_EQ(FS_FPGA_IF_isBufThrottled(), 1);
    rtdm_traceClear();
    EXPECT_EQ(FS_FPGA_IF_awaitIdle(), -200);
    // The empty trace shows that a throttled channel is turned away before any traced real-time
    // call.
    EXPECT_EQ(rtdm_trace().size(), 0u);
    // A loop: buffered SPI is refused until the stream buffer is off.
    FS_FPGA_IF_IMM_setCbufState(0);
    FS_FPGA_IF_clearBufThrottled(2);
    // The jump throttles the channel again after it was released. The same send is then tried
    // twice, refused at first and accepted once the stream buffer is off.
    EXPECT_EQ(FS_FPGA_IF_jumpToLabel(), 0);
    EXPECT_EQ(FS_FPGA_SPI_send(0, 0x144CF6, 1, reinterpret_cast<const uint8_t*>("x")), -200);
    sim_debugOutput([] { FS_FPGA_IF_IMM_setCbufState(0); });
    EXPECT_EQ(FS_FPGA_SPI_send(0, 0x144CF6, 1, reinterpret_cast<const uint8_t*>("x")), 0);
}

TEST_F(FsFpgaTest, IoUpdateFollowsTheBusConfiguration)
{
    startFs();
    EXPECT_EQ(FS_FPGA_IF_setBusConfiguration(1), 0);
    EXPECT_EQ(FS_FPGA_selectChannel(2), 0);
    EXPECT_EQ(FS_FPGA_ioupdate(), 0);
    EXPECT_EQ(FS_FPGA_IF_setBusConfiguration(2), 0);
    EXPECT_EQ(FS_FPGA_ioupdate(), 0);
    // Only the channel select and the two updates travel in the stream. The update's own byte
    // depends on the configuration, c9 for 1 and c7 for 2.
    EXPECT_EQ(streams(3), (Lines{"d0 05 0a", "c9", "c7"}));
    EXPECT_EQ((simFsFpga_register(fpga, 5) >> 2) & 3, 2u);
    // 3 stores 0.
    EXPECT_EQ(FS_FPGA_IF_setBusConfiguration(3), 0);
    // The driver's own copy and the register's two-bit field must agree, since the IO update is
    // chosen by the configuration.
    EXPECT_EQ(fsBase.busConfiguration, 0);
    EXPECT_EQ((simFsFpga_register(fpga, 5) >> 2) & 3, 0u);
}

// ---- function blocks

TEST_F(FsFpgaTest, PulseTimesGainsAndThePhaseLink)
{
    startFs();
    EXPECT_EQ(FS_FPGA_IF_pulm_setTimes(1e-6, 3e-6), 0);
    // 3 us and 1 us in 5 ns ticks are 600 (0x258) and 200 (0xc8), with the low time in the upper
    // word. The times go out before the second frame sets bit 30 of register 21.
    EXPECT_EQ(frames(), (Lines{"f8 00 13 00 00 02 58 00 00 00 c8", "f4 02 15 40 00 00 00"}));

    struct Gain {
        double desired;
        uint32_t ge;
    };
    // The gain is a power of two, 2^(ge - 19). A request of 1.0 gives ge 19, 100.0 comes back as
    // 2^3 = 8, and 0.0 as 2^-19 because ge 0 is the smallest setting.
    for (const Gain& g : {Gain{1.0, 19}, Gain{100.0, 22}, Gain{0.0, 0}}) {
        SCOPED_TRACE(g.desired);
        double actual = -1;
        EXPECT_EQ(FS_FPGA_IF_dalc_setGain(g.desired, &actual), 0);
        EXPECT_EQ(actual, std::ldexp(1.0, int(g.ge) - 19));
        // The gain goes through the buffered stream and reaches the register some time after the
        // call returns. The sample time below is set at once and is read without waiting.
        ASSERT_TRUE(test_waitUntil([&] { return ((simFsFpga_register(fpga, 29) >> 19) & 31) == g.ge; }));
    }
    double time = 0;
    EXPECT_EQ(FS_FPGA_IF_dalc_setSampleTime_imm(1e-6, &time), 0);
    // The caller gets the time really set, not the one asked for: 1 us becomes 1.28 us, code 2 in
    // the register.
    EXPECT_DOUBLE_EQ(time, 1.28e-6);
    EXPECT_EQ((simFsFpga_register(fpga, 29) >> 24) & 7, 2u);

    simFsFpga_clearLogs(fpga);
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(FS_FPGA_phsLink_sendData(4, data), 0);
    // Up to three bytes go into one word, 9 bits apart, with their number in the top two bits. 1
    // << 18 | 2 << 9 | 3 is 0x40403, and a count of 3 makes it 0xC0040403. The fourth byte goes
    // alone as 4 << 18 with a count of 1.
    EXPECT_EQ(frames(), (Lines{"f4 00 0e c0 04 04 03", "f4 00 0e 40 10 00 00"}));
    uint8_t buffer[8];
    int count = -1;
    EXPECT_EQ(FS_FPGA_phsLink_receiveData(2, buffer, &count), 0);
    EXPECT_EQ(count, 0);
    // Two valid slots, then two empty words end the call.
    simFsFpga_queueReceive(fpga, 0x80000000u | 0u << 9 | 1u);
    EXPECT_EQ(FS_FPGA_phsLink_receiveData(8, buffer, &count), 0);
    // The queued word has 2 in its top two bits, so only two of the eight bytes asked for arrive.
    // The lowest slot is the last of them.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(buffer[1], 1);
}

// ---- the FS log

TEST_F(FsFpgaTest, TheLogTracesFrontEndCallsAndParserLines)
{
    startFs();
    FS_FPGA_enableFsLog();
    // A bitfield write is a clear followed by a set, and each step traces itself. The log
    // therefore shows all three names in that order.
    EXPECT_EQ(FS_FPGA_writeRegisterBitfield(1, 6, 5, 5, 1), 0);
    EXPECT_EQ(readLog(),
              "            // FS_FPGA_writeRegisterBitfield()\n"
              "            // FS_FPGA_clearRegisterBits()\n"
              "            // FS_FPGA_setRegisterBits()\n");
    // A client's line is only the argument of its fixed format.
    EXPECT_EQ(fsFpgaLog_callback, &FS_FPGA_fslogCallback);
    FS_FPGA_fslog("            // scpi_parser(): %s\n", "%n%s%x");
    // The percent signs have to arrive unchanged; text from a client must not be read as a format.
    EXPECT_NE(readLog().find("            // scpi_parser(): %n%s%x\n"), std::string::npos);
    // Off: the parser has no hook to write through.
    FS_FPGA_disableFsLog();
    EXPECT_EQ(fsFpgaLog_callback, nullptr);
    std::string before = readLog();
    EXPECT_EQ(FS_FPGA_fslog("            // scpi_parser(): %s\n", "FREQ 1"), 0);
    EXPECT_EQ(readLog(), before);
    EXPECT_EQ(Device_isFsLogEnabled(nullptr), 0);
}

TEST_F(FsFpgaTest, WithoutTheLinkABitfieldWriteStopsAtItsClear)
{
    instrument.fsLink = false;
    // The start-up fails here and its result is not checked. Only the log matters, and that can
    // still be switched on.
    startFs();
    FS_FPGA_enableFsLog();
    EXPECT_EQ(FS_FPGA_writeRegisterBitfield(1, 6, 5, 5, 1), -200);
    // The failed clear ends the call, so the line of the set step must be missing.
    EXPECT_EQ(readLog(),
              "            // FS_FPGA_writeRegisterBitfield()\n"
              "            // FS_FPGA_clearRegisterBits()\n");
}

// ---- the controller board's FS operations

TEST_F(FsFpgaTest, RfAndTheClockGoToTheFpga)
{
    // The whole device start-up instead of startFs(), because board and dev are needed for the
    // calls below.
    start(kFs);
    fpga = sim_instrument_chip<SimFsFpga>(simFsFpga_model);
    simFsFpga_clearLogs(fpga);
    EXPECT_EQ(ZRCONT_enableRF(board), 0);
    // One immediate command that sets bits 0 and 1 of register 5.
    EXPECT_EQ(frames(), (Lines{"f4 02 05 00 00 00 03"}));
    std::string out = sim_debugOutput([&] { EXPECT_EQ(Device_setFsClockExt(dev), 0); });
    EXPECT_NE(out.find("FS_FPGA_setClkExt(): enable external clock driver, switch to external clock\n"),
              std::string::npos);
    // The external clock takes two steps: this write to the board at fe and bit 18 of register 5
    // in the FPGA.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F fe m0 > 08"}));
    EXPECT_EQ((simFsFpga_register(fpga, 5) >> 18) & 1, 1u);
    EXPECT_EQ(Device_isFsClockExt(dev), 1);
}

// ---- the chip drivers' FS variants

TEST_F(FsFpgaTest, ChipVariantsLetTheFpgaSupplyTheData)
{
    startFs();
    struct Case {
        const char* name;
        std::function<int()> call;
        Lines handOvers;
        const char* busFrame;  // a line the bus log holds, or ""
    };
    // Static, so that the lambdas below can reach the chips without capturing them.
    static Ad5643Chip dac{};
    dac.slave = 0x40F3;
    static Adrf57x0Chip attenuator{};
    attenuator.slave = 0x4CF2;
    static Ad9912Chip dds{};
    dds.slave = 0x4CF4;
    static Ad9164Chip nco{};
    AD9164_init(&nco, 0x4066);
    const int64_t factor = 0x0000000200000001;
    // In each sequence an 8f entry stands where the driver would otherwise send the value itself.
    // The phase memory case first stores its factor in register 22, most significant byte first,
    // and the SYSREF case ends in the same d0 0a 01 that FS_FPGA_IF_armSysref() sends.
    const Case cases[] = {
        {"AD5643", [] { return AD5643_setValue_unimod(&dac, 3); }, {"80 56 f3", "80 42 f3 90 1b", "8f 10", "84"}, ""},
        {"ADRF57X0", [] { return ADRF57X0_setAttenuation_unimod(&attenuator, 99); },
         {"d0 0b 02", "82 16 f2", "8f 10", "84"}, ""},
        {"AD9912", [] { return AD9912_setFrequency_unimod(&dds); }, {"d0 0b 02", "8f 10"}, "> 61 ab"},
        {"AD9164 frequency", [] { return AD9164_setFrequency_unimod(&nco); },
         {"80 16 66", "80 02 66 91 08 09", "8f 10", "84"}, "F 66 m0 > 08 00 01"},
        {"AD9164 DC test data", [] { return AD9164_setDcTestData_unimod(&nco); },
         {"80 16 66", "80 02 66 91 01 4e", "8f 10", "84"}, ""},
        {"AD9164 phase memory", [&] { return AD9164_setPhase_phaseMemory(&nco, &factor); },
         {"d8 00 16 00 00 00 02 00 00 00 01", "80 16 66", "8f 08", "84"}, ""},
        {"AD9164 SYSREF", [] { return AD9164_disableFtwLoadAtSysref_updatePhaseMemory(&nco); },
         {"80 16 66", "8f 00", "80 02 66 92 01 13 00", "84", "d0 0a 01"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both logs start empty for each case, so the expected hand-overs are the complete list.
        simFsFpga_clearLogs(fpga);
        bus_logClear();
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(streams(c.handOvers.size()), c.handOvers);
        // Some variants still do part of their work over the ordinary bus, which the hand-overs do
        // not show.
        if (*c.busFrame) {
            EXPECT_NE(bus_logText().find(c.busFrame), std::string::npos) << bus_logText();
        }
    }
    // The step asked for was 99; the driver holds it to 63.
    EXPECT_EQ(attenuator.step, 63);
    // Without the interface: -200 and nothing sent.
    FS_FPGA_resetForTests();
    EXPECT_EQ(AD5643_setValue_unimod(&dac, 3), -200);
    EXPECT_EQ(AD9912_setFrequency_unimod(&dds), -200);
}

// ---- flash upload and the console test

TEST_F(FsFpgaTest, AnUploadOfAMissingFileKeepsTheFpgaHeld)
{
    startFs();
    SimFsBoard* fsBoard = sim_instrument_chip<SimFsBoard>(simFsBoard_model, 0xFE);
    ASSERT_NE(fsBoard, nullptr);
    std::string missing = std::string(tolv_root()) + "/none.bin";
    int rc = 0;
    std::string out = sim_debugOutput([&] { rc = FS_FPGA_uploadBitstream(&fs_fpga_inst, missing.c_str()); });
    EXPECT_EQ(rc, -200);
    // The failed open is carried through: the erase and write steps report the same -200 and do
    // not hide the first error.
    expectInOrder(out, {"FS_FPGA_uploadBitstream() error: could not open <" + missing + ">\n",
                        "FS_FPGA_uploadBitstream(): file open status -200\n",
                        "FS_FPGA_uploadBitstream(): W25Q_eraseRange() status -200\n",
                        "FS_FPGA_uploadBitstream(): W25Q_writeBinary() status -200\n",
                        "FS_FPGA_uploadBitstream(): keeping FPGA disabled (and fans enabled)\n"});
    // The value 02 keeps the FPGA held, so it does not start from a flash that was not written.
    EXPECT_EQ(simFsBoard_register(fsBoard), 0x02);
    EXPECT_EQ(sim_joinLines(simFsBoard_takeAnomalies(fsBoard)), "");
}

TEST_F(FsFpgaTest, ABitstreamLandsAtAddressZeroAndCompares)
{
    startFs();
    SimFsBoard* fsBoard = sim_instrument_chip<SimFsBoard>(simFsBoard_model, 0xFE);
    ASSERT_NE(fsBoard, nullptr);
    // 5000 bytes cross a 4096-byte flash sector and end in a partly filled page, 19 * 256 + 136.
    // Within a page no value repeats, as 7 is odd.
    std::vector<uint8_t> bits(5000);
    for (size_t i = 0; i < bits.size(); ++i)
        bits[i] = uint8_t(i * 7 + 3);
    std::string file = std::string(tolv_root()) + "/bitstream.bin";
    root.write("/bitstream.bin", std::string(bits.begin(), bits.end()));
    int rc = -1;
    sim_debugOutput([&] { rc = FS_FPGA_uploadBitstream(&fs_fpga_inst, file.c_str()); });
    EXPECT_EQ(rc, 0);
    // Read straight from the simulated flash, so the upload is checked without relying on the
    // driver's own compare.
    EXPECT_EQ(simFlash_read(simFsBoard_flash(fsBoard), 0, bits.size()), bits);
    std::string out = sim_debugOutput([&] { rc = FS_FPGA_compareBitstream(&fs_fpga_inst, file.c_str()); });
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("FS_FPGA_compareBitstream(): W25Q_compareBinary() status 0\n"), std::string::npos) << out;
    // Flash access and hold released after the compare.
    EXPECT_EQ(simFsBoard_register(fsBoard), 0x00);
    EXPECT_EQ(sim_joinLines(simFsBoard_takeAnomalies(fsBoard)), "");
}

TEST_F(FsFpgaTest, TheConsoleTestReadsItsCommandsFromTheConsole)
{
    std::string out = sim_debugOutput([] { EXPECT_EQ(FS_FPGA_test(0, nullptr), -200); });
    EXPECT_EQ(out, "FS_FPGA_test() error: fs_fpga is NULL\n");

    startFs();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    console_input_reset();
    // The console is replaced by the read end of a pipe, which plays the part of someone typing.
    console_input_setFd(fds[0]);
    const std::string input = "14,7\n0\n";
    ASSERT_EQ(write(fds[1], input.data(), input.size()), ssize_t(input.size()));
    // With the write end closed, reading past the last command gives end of input instead of
    // blocking the test.
    close(fds[1]);
    int rc = -1;
    out = sim_debugOutput([&] { rc = FS_FPGA_test(0, &fs_fpga_inst); });
    // The console lets go of the descriptor before it is closed, so later input cannot use a stale
    // number.
    console_input_reset();
    close(fds[0]);
    EXPECT_EQ(rc, 0);
    expectInOrder(out, {"FS_FPGA_test() - FS_FPGA test parser\n", "    0          Exit test parser\n",
                        "    14,x       Select user ADC version", "Select user ADC version LTC 880 ns\n",
                        "Exit test parser\n"});
    // The 7 typed after 14 ends up as 3 in the two-bit field, which the start-up had left at 0.
    EXPECT_EQ((simFsFpga_register(fpga, 6) >> 1) & 3, 3u);
    EXPECT_EQ(FS_FPGA_findChannel(1, 3), 7);
    EXPECT_EQ(FS_FPGA_findChannel(2, 0), 127);
    // Only the low eight bits are printed: 0x1A5 loses its ninth bit and shows as 0xA5.
    EXPECT_STREQ(int8_binstr(0x1A5), "10100101");
}

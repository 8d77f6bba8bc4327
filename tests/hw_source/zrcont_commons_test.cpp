// The controller board's device operations: what start-up binds, the
// answers without a board, the FS operations, and the FCPort words on the
// shift register.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "device/device_table.h"
#include "hw/source/fs_fpga.h"
#include "sim/fs_fpga.h"
#include "hw/source/zrcont_commons.h"
#include "tests/hw_source/zrcont_fixture.h"
#include "tests/support/op_fakes.h"

namespace {

using Lines = std::vector<std::string>;

// An 'A' at position 5 of the code gives a board with the FS front end.
const std::string kFs = zrcont_code({{5, 'A'}});

// The slots that a start binds with or without FS. The binding test compares against the literal
// 29, so a name added here needs that number changed too.
const char* const kBoardSlots[] = {
    "Device_enableOutputLed",  "Device_disableOutputLed",  "Device_enableLedReady",   "Device_disableLedReady",
    "Device_enableLedRemote",  "Device_disableLedRemote",  "Device_enableLedError",   "Device_disableLedError",
    "Device_isFanEnabled",     "Device_enableFan",         "Device_disableFan",       "Device_isFanTestEnabled",
    "Device_enableFanTest",    "Device_disableFanTest",    "Device_setFanDac",        "Device_getFanDac",
    "Device_getPinStateRESET", "Device_getPinStatePHSTATUS", "Device_getBootDelay",   "Device_setBootDelay",
    "Device_opc",              "Device_setFcp8BitOutput",  "Device_setFcp16BitOutput", "Device_writeFcpTwM8Bit",
    "Device_writeFcpFwM8Bit",  "Device_writeFcpAwM8Bit",   "Device_writeFcpTwM16Bit", "Device_writeFcpFwM16Bit",
    "Device_writeFcpAwM16Bit",
};
const char* const kFsSlots[] = {"Device_readFsRegister", "Device_isFsClockInt", "Device_isFsClockExt",
                                "Device_setFsClockInt", "Device_setFsClockExt"};

// Counts the bound slots among the names. A name the device table does not know is reported as a
// failure and counts as unbound, so one misspelling does not end the loop.
int boundAmong(std::span<const char* const> names)
{
    int n = 0;
    for (const char* name : names) {
        const OpInfo* op = device_findOp(name);
        EXPECT_NE(op, nullptr) << name;
        n += op && op->bound();
    }
    return n;
}

// The (address, data) pairs of the strobe-low words of an FCPort word on
// the register (8-bit port: bits 1..4 and 5..8; 16-bit: the remapped word,
// bits 1..8 and 10..17), the idle word left out.
std::vector<std::pair<unsigned, unsigned>> portPairs(const Lines& frames, bool wide)
{
    std::vector<std::pair<unsigned, unsigned>> pairs;
    // Each pair is sent twice, first with bit 0 high and then with it low, so keeping the low
    // words gives one entry per strobe in the order sent. Lines of other chips do not match the
    // pattern and are skipped. For example 00 51 a0 on the 8-bit port is address 0 with data 0xD,
    // and 00 d0 10 on the 16-bit port is address 8 with data 0x34.
    for (const std::string& line : frames) {
        unsigned b2, b1, b0;
        if (sscanf(line.c_str(), "F f0 m0 > %x %x %x", &b2, &b1, &b0) != 3)
            continue;
        unsigned word = b2 << 16 | b1 << 8 | b0;
        if (word & 1)
            continue;  // strobe high
        if (wide)
            pairs.emplace_back(word >> 1 & 0xFF, word >> 10 & 0xFF);
        else
            pairs.emplace_back(word >> 1 & 0xF, word >> 5 & 0xF);
    }
    return pairs;
}

using Pairs = std::vector<std::pair<unsigned, unsigned>>;

class ZrcontCommons : public ZrcontTest {
protected:
    // The override replaces the fixture's own teardown, so that has to be called explicitly once
    // the fakes are gone.
    void TearDown() override
    {
        fake_reset();
        ZrcontTest::TearDown();
    }
};

// ---- binding

TEST_F(ZrcontCommons, StartUpBindsTheBoardsSlotsAndTheFsOnesOnlyWithFs)
{
    start();
    EXPECT_EQ(boundAmong(kBoardSlots), 29);
    EXPECT_EQ(boundAmong(kFsSlots), 0);
    EXPECT_EQ(Device_enableLedReady, &zrcont_commons_enableLedReady);
    EXPECT_EQ(Device_opc, &zrcont_commons_opc);
    // The word writers are shared functions rather than the board's own. They reach the board
    // through the port-output slot bound beside them, which is why a fake in that slot is enough
    // to watch them further down.
    EXPECT_EQ(Device_writeFcpAwM16Bit, &fcp_common_writeFcpAwM16Bit);
    EXPECT_EQ(Device_setFcp16BitOutput, &zrcont_commons_setFcp16BitOutput);

    start(kFs);
    EXPECT_EQ(boundAmong(kBoardSlots), 29);
    EXPECT_EQ(boundAmong(kFsSlots), 5);
    EXPECT_EQ(Device_setFsClockExt, &zrcont_commons_setFsClockExt);
}

// Setters and word writers return -113 when no board can be found. The queries have no error code
// to give, so each has a fixed answer: the fan is off, the fan test is on, both pins are high and
// the fan DAC is -1.
TEST_F(ZrcontCommons, WithoutABoardSettersRefuseAndQueriesAnswerNeutrally)
{
    start(kFs);
    // Clearing the table and registering only this group leaves the slot that hands out the board
    // pointer unbound. Every operation is then callable but finds no board.
    device_table_reset();
    zrcont_commons_registerDeviceFunctions();
    ASSERT_FALSE(isBound(Device_getZrcontPtr));
    EXPECT_EQ(zrcont_commons_getZrcontPtr(dev), nullptr);
    ZrPower amplitude = 1.0f;
    ZrFrequency frequency = {1000, 0};
    struct Case {
        const char* name;
        int result;
    } cases[] = {
        {"enableOutputLed", Device_enableOutputLed(dev, 0)},
        {"disableOutputLed", Device_disableOutputLed(dev, 0)},
        {"enableLedReady", Device_enableLedReady(dev)},
        {"disableLedReady", Device_disableLedReady(dev)},
        {"enableLedRemote", Device_enableLedRemote(dev)},
        {"disableLedRemote", Device_disableLedRemote(dev)},
        {"enableLedError", Device_enableLedError(dev)},
        {"disableLedError", Device_disableLedError(dev)},
        {"enableFan", Device_enableFan(dev)},
        {"disableFan", Device_disableFan(dev)},
        {"enableFanTest", Device_enableFanTest(dev)},
        {"disableFanTest", Device_disableFanTest(dev)},
        {"setFanDac", Device_setFanDac(dev, 0.5)},
        {"setFcp8BitOutput", Device_setFcp8BitOutput(dev, 1)},
        {"setFcp16BitOutput", Device_setFcp16BitOutput(dev, 1)},
        {"writeFcpTwM8Bit", Device_writeFcpTwM8Bit(dev, 1)},
        {"writeFcpFwM8Bit", Device_writeFcpFwM8Bit(dev, &frequency)},
        {"writeFcpAwM8Bit", Device_writeFcpAwM8Bit(dev, &amplitude)},
        {"writeFcpTwM16Bit", Device_writeFcpTwM16Bit(dev, 1, 0)},
        {"writeFcpFwM16Bit", Device_writeFcpFwM16Bit(dev, &frequency, 0)},
        {"writeFcpAwM16Bit", Device_writeFcpAwM16Bit(dev, &amplitude, 0)},
    };
    // The calls were already made, in order, while the table was being filled; this loop only
    // compares their results.
    for (const Case& c : cases)
        EXPECT_EQ(c.result, -113) << c.name;
    EXPECT_EQ(Device_isFanEnabled(dev), 0);
    EXPECT_EQ(Device_isFanTestEnabled(dev), 1);
    EXPECT_EQ(Device_getPinStateRESET(dev), 1);
    EXPECT_EQ(Device_getPinStatePHSTATUS(dev), 1);
    EXPECT_DOUBLE_EQ(Device_getFanDac(dev), -1.0);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});

    // A word stops at its first failing step and still sends the idle word.
    fake_bind(Device_setFcp8BitOutput);
    fake_setResult(Device_setFcp8BitOutput, -113);
    EXPECT_EQ(Device_writeFcpTwM8Bit(dev, 0xABCD), -113);
    // 417 is 0x1A1: strobe high, address 0 and the low nibble 0xD on bits 5..8. Its failure skips
    // the strobe-low write and the other three nibbles, and the 1 that follows is the idle word.
    EXPECT_EQ(fake_takeCalls(), (std::vector<std::string>{"Device_setFcp8BitOutput(417)", "Device_setFcp8BitOutput(1)"}));
    // An unbound port: -113 and no idle word.
    Device_setFcp8BitOutput = nullptr;
    EXPECT_EQ(fcp_write_8bit(dev, 0, 0), -113);
    EXPECT_EQ(Device_writeFcpTwM8Bit(dev, 0xABCD), -113);
}

TEST_F(ZrcontCommons, FsClockRegistersAndOperationComplete)
{
    start(kFs);
    EXPECT_EQ(Device_isFsClockInt(dev), 1);
    EXPECT_EQ(Device_isFsClockExt(dev), 0);
    EXPECT_EQ(Device_setFsClockExt(dev), 0);
    EXPECT_EQ(Device_isFsClockExt(dev), 1);
    EXPECT_EQ(Device_setFsClockInt(dev), 0);
    EXPECT_EQ(Device_isFsClockInt(dev), 1);
    // The FS board's clock-driver bit.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F fe m0 > 08", "F fe m0 > 00"}));

    // A read shows the value it wrote: RF on (bits 0, 1), the lock bits, the
    // count of the start-up's last SPI read (2 bytes).
    uint32_t value = 0;
    // The call runs inside the capture so that its debug line can be compared with the value it
    // returned.
    std::string read = sim_debugOutput([&] { EXPECT_EQ(Device_readFsRegister(dev, 5, &value), 0); });
    EXPECT_EQ(value, 0x40180003u);
    EXPECT_NE(read.find("zrcont_commons_readFsRegister(): register 5 = 0x40180003\n"), std::string::npos) << read;

    // A failed read: nothing is shown of the value it did not write.
    simFsFpga_failReads(sim_instrument_chip<SimFsFpga>(simFsFpga_model), 1);
    // A marker value, to show that a failed read leaves the caller's variable untouched.
    value = 0x5A5A5A5A;
    std::string out = sim_debugOutput([&] { EXPECT_EQ(Device_readFsRegister(dev, 5, &value), -365); });
    EXPECT_EQ(value, 0x5A5A5A5Au);
    EXPECT_NE(out.find("zrcont_commons_readFsRegister(): register 5 not read (-365)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("= 0x"), std::string::npos) << out;

    // Operation complete waits for the FS stream, then the sweep's.
    fake_bind(Device_sweepOpc);
    Device_opc(dev);
    EXPECT_EQ(fake_takeCalls(), (std::vector<std::string>{"Device_sweepOpc()"}));
    // Without the FS pointer the operation returns before it gets to the sweep, and both clock
    // queries answer 0, so neither source counts as selected.
    fs_fpga_ptr = nullptr;
    Device_opc(dev);
    EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{});
    EXPECT_EQ(Device_isFsClockInt(dev), 0);
    EXPECT_EQ(Device_isFsClockExt(dev), 0);

    // A front end that is not enabled refuses the clock and the register.
    fsBase.enabled = 0;
    EXPECT_EQ(Device_setFsClockExt(dev), -200);
    EXPECT_EQ(Device_setFsClockInt(dev), -200);
    EXPECT_EQ(Device_readFsRegister(dev, 5, &value), -200);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});

    // Without FS those headers are not there.
    start();
    EXPECT_FALSE(isBound(Device_setFsClockExt));
    EXPECT_FALSE(isBound(Device_readFsRegister));
}

// ---- FCPort words

TEST_F(ZrcontCommons, EightBitWordsAreNibbleStrobesOnTheRegistersLowBits)
{
    start();
    // The nibbles go out lowest first: D, C, B and A to addresses 0 to 3, each with the strobe
    // high and then low. C at address 1 is 0x180 | 2 | 1 = 0x183. Only bits 0..8 belong to the
    // port; the 0x5000 above them is the board's other state and survives into the idle word
    // 0x5001.
    EXPECT_EQ(Device_writeFcpTwM8Bit(dev, 0xABCD), 0);
    EXPECT_EQ(zrcont_takeFrames(),
              (Lines{"F f0 m0 > 00 51 a1", "F f0 m0 > 00 51 a0", "F f0 m0 > 00 51 83", "F f0 m0 > 00 51 82",
                     "F f0 m0 > 00 51 65", "F f0 m0 > 00 51 64", "F f0 m0 > 00 51 47", "F f0 m0 > 00 51 46",
                     "F f0 m0 > 00 50 01"}));
    EXPECT_EQ(simZrcont_output(reg, SIM_ZRCONT_RF), 0);  // the port overrides bits 0..8

    // -1.0 x 128 is -128, or 0xFF80 in 16 bits, sent from its low nibble at addresses 12 to 15.
    ZrPower minusOne = -1.0f;
    EXPECT_EQ(Device_writeFcpAwM8Bit(dev, &minusOne), 0);
    EXPECT_EQ(portPairs(zrcont_takeFrames(), false), (Pairs{{12, 0x0}, {13, 0x8}, {14, 0xF}, {15, 0xF}}));

    // A frequency is whole hertz plus a fraction in units of 2^-64. The word takes the low 40 bits
    // of the hertz and the top 8 of the fraction, here 0x123456789AAB, as twelve nibbles at
    // addresses 0 to 11, just below the amplitude's.
    ZrFrequency f = {0x123456789A, 0xAB00000000000000};
    EXPECT_EQ(Device_writeFcpFwM8Bit(dev, &f), 0);
    EXPECT_EQ(portPairs(zrcont_takeFrames(), false),
              (Pairs{{0, 0xB}, {1, 0xA}, {2, 0xA}, {3, 0x9}, {4, 0x8}, {5, 0x7}, {6, 0x6}, {7, 0x5}, {8, 0x4},
                     {9, 0x3}, {10, 0x2}, {11, 0x1}}));
}

TEST_F(ZrcontCommons, SixteenBitWordsAreRemappedAroundBit9)
{
    start();
    // Bytes go out low first, 0x34 to address 8 and 0x12 to address 9. This port spans bits 0 to
    // 17, so it also displaces the 0x5000 that the 8-bit port leaves alone, and its idle word is a
    // plain 1.
    EXPECT_EQ(Device_writeFcpTwM16Bit(dev, 0x1234, 8), 0);
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 00 d0 11", "F f0 m0 > 00 d0 10", "F f0 m0 > 00 48 13",
                                          "F f0 m0 > 00 48 12", "F f0 m0 > 00 00 01"}));
    // Seventeen ones: port bits 0..8 stay in place and bits 9..16 move up by one, which gives
    // 0x3FDFF.
    EXPECT_EQ(Device_setFcp16BitOutput(dev, 0x1FFFF), 0);
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 03 fd ff"}));
    // Register bit 9 stays clear: port bit 9 is data bit 0, on bit 10.
    EXPECT_EQ(zrcont_commons_remapFcp16(0x200), 0x400u);
    EXPECT_EQ(zrcont_commons_remapFcp16(0x1FFFF) & 0x200, 0u);

    // 1,000,000 is 0xF4240 and the half hertz is 0x80 in the top fraction byte, so the same 48
    // bits as on the 8-bit port leave as 80 40 42 0F 00 00.
    ZrFrequency f = {1'000'000, 0x8000000000000000};  // 1,000,000.5 Hz
    EXPECT_EQ(Device_writeFcpFwM16Bit(dev, &f, 0), 0);
    EXPECT_EQ(portPairs(zrcont_takeFrames(), true),
              (Pairs{{0, 0x80}, {1, 0x40}, {2, 0x42}, {3, 0x0F}, {4, 0x00}, {5, 0x00}}));
    // Addresses past 255 wrap in the port's 8 bits.
    EXPECT_EQ(Device_writeFcpTwM16Bit(dev, 0xBEEF, 255), 0);
    EXPECT_EQ(portPairs(zrcont_takeFrames(), true), (Pairs{{255, 0xEF}, {0, 0xBE}}));
}

// round(a x 128), halves away from zero, low 16 bits; anything that is not
// a finite product rounding into 64 bits is refused before any strobe.
TEST_F(ZrcontCommons, AmplitudesOutsideTheRoundableRangeAreRefused)
{
    // The limits are those of a signed 64-bit integer, which reaches -2^63 but stops one short of
    // 2^63, so the same magnitude passes with a minus sign and fails without it. Larger values
    // inside the limits are not clamped: 1000 x 128 is 0x1F400 and goes out as 0xF400.
    struct Case {
        float amplitude;
        int result;
        unsigned word;
    } cases[] = {
        {-1.0f, 0, 0xFF80},
        {1.5f, 0, 0x00C0},
        {0.00390625f, 0, 0x0001},   // 0.5 rounds up
        {-0.00390625f, 0, 0xFFFF},  // -0.5 rounds down
        {256.0f, 0, 0x8000},
        {1000.0f, 0, 0xF400},          // low 16 bits of 128,000
        {0x1p55f, 0, 0x0000},          // 2^62: fits
        {0x1p56f, -224, 0},            // 2^63: does not
        {-0x1p56f, 0, 0x0000},         // -2^63 does
        {1e30f, -224, 0},
        {std::numeric_limits<float>::infinity(), -224, 0},
        {-std::numeric_limits<float>::infinity(), -224, 0},
        {std::numeric_limits<float>::quiet_NaN(), -224, 0},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitude);
        ZrPower a = c.amplitude;
        EXPECT_EQ(Device_writeFcpAwM16Bit(dev, &a, 3), c.result);
        Lines frames = zrcont_takeFrames();
        if (c.result != 0) {
            // The amplitude is checked before the port is used, so a refusal sends no idle word
            // either, unlike a strobe that fails halfway. The 8-bit writer has to refuse the same
            // values.
            EXPECT_EQ(frames, Lines{});
            EXPECT_EQ(Device_writeFcpAwM8Bit(dev, &a), c.result);
            EXPECT_EQ(zrcont_takeFrames(), Lines{});
        } else {
            // Low byte at the given address, high byte at the next one.
            EXPECT_EQ(portPairs(frames, true), (Pairs{{3, c.word & 0xFF}, {4, c.word >> 8}}));
        }
    }
}

TEST_F(ZrcontCommons, AFailingStrobeStopsTheWordAndTheIdleWordFollows)
{
    start(zrcont_code({{5, '2'}}));
    // Holding the SPI lock makes every register write fail with -200, which gives a failing strobe
    // without a fake.
    zrspiLock();
    // This call fails outside the capture below, so its error line is not among those counted.
    EXPECT_EQ(Device_enableLedRemote(dev), -200);
    std::string out = sim_debugOutput([&] { EXPECT_EQ(Device_writeFcpTwM8Bit(dev, 0xABCD), -200); });
    zrspiUnlock();
    // The first strobe's write and the idle word's.
    size_t failures = 0;
    for (size_t at = out.find("SRI_writeValue(): error\n"); at != std::string::npos;
         at = out.find("SRI_writeValue(): error\n", at + 1))
        failures++;
    // A complete word would be eight strobe writes and the idle word, nine failures in all; two
    // show that the word was given up after its first write.
    EXPECT_EQ(failures, 2u) << out;
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
    // The register's image is updated even though the write never went out, so it ends on the idle
    // word: strobe high, address and data zero.
    EXPECT_EQ(recordImage() & 0x1FF, 1u);
}

}  // namespace

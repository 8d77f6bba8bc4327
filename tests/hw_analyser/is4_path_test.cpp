// Board-4 synthesiser start-up and path configuration on the simulated
// instrument: the frames of init in wire order, the path setters' table
// (bits, state, frame counts), the PFD dividers, the attenuators, the
// reset pulse.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/zrdebug.h"
#include "platform/clock.h"
#include "tests/hw_analyser/is4_fixture.h"

// Calls TOLV_IS_init directly, because the fixture's init() would throw away the frames this test
// examines.
TEST_F(Is4Test, InitInWireOrder)
{
    const std::string debug = sim_debugOutput([&] { TOLV_IS_init(&board, 0, SYNTH_BOARD4); });
    const std::vector<std::string> lines = take();
    // The image goes out highest byte first, so bits 0 to 7 are the last byte: 10 is bit 4
    // (standard reference), 08 is bit 11, and a6 is bits 17, 18, 21 and 23.
    EXPECT_EQ(lastBytes(lines, 0x60), "00 00 00 00 a6 08 10");
    // An ASSERT, because end() - 4 below would step before the start of a shorter list.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"F 60 m0 > 00 00 00 00 a6 08 10", "IOUPD", "F 68 m0 > 00", "F 69 m0 > 00"}));
    // The first byte picks one of two halves, which receive the same code. The closing d9 belongs
    // to the 100 ohm checked below; in the plan tests 200 ohm gives c0 and 900 ohm gives 0c, so
    // the code falls as the resistance rises.
    EXPECT_EQ(is3test_bytes(alg_linesOf(lines, 0x62)), (std::vector<std::string>{"00 00", "01 00", "00 d9", "01 d9"}));
    // Start-up leaves the LMX2820 unprogrammed.
    EXPECT_EQ(is4test_count(lines, 0x6A), 0u);
    EXPECT_NE(debug.find("LMX2820_LUT_tryLoadSynthCsv"), std::string::npos) << debug;
    EXPECT_NE(debug.find("LMX2820_LUT_FILTER_tryLoadSynthCsv"), std::string::npos) << debug;
    EXPECT_FLOAT_EQ(TOLV_IS_getBoardTemp(&board), 25.0f);

    EXPECT_EQ(s().referenceMode, 1u);
    EXPECT_EQ(s().loopResistorR1, 100);
    EXPECT_EQ(s().lutLength, 7u);
    EXPECT_EQ(s().refOut100MAvailable, 1);
    EXPECT_EQ(s().vcoDividerBase2, 0);
    EXPECT_EQ(s().integerMode, 1);
    EXPECT_EQ(s().rfOn, 0);
    EXPECT_EQ(is3test_value(s().frequency), 100e6);
    EXPECT_EQ(s().vcoSensitivity, 250.0);
    EXPECT_EQ(TOLV_IS_4_isReference_Standard(), 1);
    EXPECT_EQ(TOLV_IS_4_isOCXO100MEnabled(), 1);
    EXPECT_EQ(TOLV_IS_4_isOCXO10MEnabled(), 0);
    EXPECT_EQ(TOLV_IS_4_isOCXO100MAuxEnabled(), 0);
}

// Channel B moves the addresses up by 0x10: 69 becomes 79 and 6A becomes 7A. The look-up table
// file is also chosen by channel, here the one numbered 1.
TEST_F(Is4Test, InitOfChannelBUsesItsBase)
{
    TOLV_IS_init(&board, 1, SYNTH_BOARD4);
    const std::vector<std::string> lines = take();
    EXPECT_GT(is4test_count(lines, 0x70), 0u);
    EXPECT_EQ(is4test_count(lines, 0x60), 0u);
    EXPECT_EQ(lastBytes(lines, 0x79), "00");
    EXPECT_EQ(s().synth.writeSlave & 0xFF, 0x7Au);
    EXPECT_NE(std::string(s().synth.vcoLut.path).find("LMX2820_lut1.csv"), std::string::npos);
}

namespace {
// One setter call and what must hold after it. Bits in neither list are not checked, so a row
// names just those its setter decides or deliberately leaves.
struct PathRow {
    const char* name;
    int (*setter)(SynthBoard4State*);
    // Bit numbers in the shift register, counted from the lowest bit of image[0].
    std::vector<uint32_t> set;
    std::vector<uint32_t> cleared;
    // More than one where a setter works through several register writes: "VCO to LF" takes three.
    size_t frames;  // register frames, each with its strobe
    // Takes no board, so the answer comes from state kept outside the board structure.
    int (*query)(void);
    int answer;
};
}  // namespace

// The rows run in order on one board and build on each other. "none" finds bit 4 set by "LN", and
// "PFD REF" finds bit 6 set by "PFD DDS", so moving a row can change what it must expect.
TEST_F(Is4Test, PathSettersSetTheirBitsStateAndFrames)
{
    const PathRow rows[] = {
        {"LF amp on", TOLV_IS_4_2A_enableLFAmp, {1, 9}, {}, 1, TOLV_IS_4_2A_isLFAmpEnabled, 1},
        {"HF amp on", TOLV_IS_4_2A_enableHFAmp, {5, 8}, {}, 1, TOLV_IS_4_2A_isHFAmpEnabled, 1},
        {"HF amp off", TOLV_IS_4_2A_disableHFAmp, {}, {5, 8}, 1, TOLV_IS_4_2A_isHFAmpEnabled, 0},
        {"10M on", TOLV_IS_4_enableOCXO10M, {10, 12}, {}, 1, TOLV_IS_4_isOCXO10MEnabled, 1},
        {"100M off", TOLV_IS_4_disableOCXO100M, {}, {18, 21, 23}, 1, TOLV_IS_4_isOCXO100MEnabled, 0},
        {"100M on", TOLV_IS_4_enableOCXO100M, {18, 21, 23}, {}, 1, TOLV_IS_4_isOCXO100MEnabled, 1},
        {"aux on", TOLV_IS_4_enableOCXO100M_Aux, {19}, {}, 1, TOLV_IS_4_isOCXO100MAuxEnabled, 1},
        {"out on", TOLV_IS_4_enableOCXO100M_Out, {20}, {}, 1, TOLV_IS_4_isOCXO100MOutEnabled, 1},
        {"LN", TOLV_IS_4_selectReference_LN, {2, 3, 4}, {11}, 1, TOLV_IS_4_isReference_LN, 1},
        // none keeps bit 4 as the low-noise path left it
        {"none", TOLV_IS_4_selectReference_NONE, {4}, {2, 3, 11}, 1, TOLV_IS_4_isReference_Standard, 0},
        {"external", TOLV_IS_4_selectReference_External, {2}, {3, 4, 11}, 1, TOLV_IS_4_isReference_External, 1},
        {"standard", TOLV_IS_4_selectReference_Standard, {4, 11}, {2, 3}, 1, TOLV_IS_4_isReference_Standard, 1},
        {"VCO PFD", TOLV_IS_4_enableVCOPFD, {7}, {}, 1, TOLV_IS_4_isVCOPFDEnabled, 1},
        {"reference in", TOLV_IS_4_enableVCOReference, {25}, {}, 1, TOLV_IS_4_isVCOReferenceEnabled, 1},
        {"mute", TOLV_IS_4_muteVCO, {24}, {}, 1, TOLV_IS_4_isVCOMuted, 1},
        {"unmute", TOLV_IS_4_unmuteVCO, {}, {24}, 1, TOLV_IS_4_isVCOMuted, 0},
        {"tune CP", TOLV_IS_4_selectVCOTune_CP, {}, {14}, 1, TOLV_IS_4_isVCOTune_CP, 1},
        {"tune PFD", TOLV_IS_4_selectVCOTune_PFD, {14}, {}, 1, TOLV_IS_4_isVCOTune_PFD, 1},
        {"PFD amp off", TOLV_IS_4_disablePFDAmplifier, {}, {16}, 1, TOLV_IS_4_isPFDAmplifierEnabled, 0},
        {"PFD DDS", TOLV_IS_4_selectPFD_DDS, {6, 16}, {22}, 2, TOLV_IS_4_isPFD_DDS, 1},
        // REF keeps bit 6 as the DDS source left it
        {"PFD REF", TOLV_IS_4_selectPFD_REF, {6, 22}, {16}, 2, TOLV_IS_4_isPFD_REF, 1},
        {"DDS to LF", TOLV_IS_4_selectDDS_LF, {1, 9, 13}, {6}, 2, TOLV_IS_4_isDDS_LF, 1},
        {"VCO to LF", TOLV_IS_4_selectVCO_LF, {1, 9, 30}, {5, 8, 13}, 3, TOLV_IS_4_isVCO_LF, 1},
        {"VCO to HF", TOLV_IS_4_selectVCO_HF, {5, 8}, {30}, 2, TOLV_IS_4_isVCO_HF, 1},
        {"filter low", TOLV_IS_4_selectHFFilter_low, {26, 29}, {27, 28}, 1, TOLV_IS_4_isHFFilter_low, 1},
        {"filter mid-low", TOLV_IS_4_selectHFFilter_midlow, {28, 29}, {26, 27}, 1, TOLV_IS_4_isHFFilter_midlow, 1},
        {"filter mid-high", TOLV_IS_4_selectHFFilter_midhigh, {26, 27}, {28, 29}, 1, TOLV_IS_4_isHFFilter_midhigh, 1},
        {"filter high", TOLV_IS_4_selectHFFilter_high, {27, 28}, {26, 29}, 1, TOLV_IS_4_isHFFilter_high, 1},
    };
    init();
    // Starts the table from the low-noise reference instead of the standard one that init selects.
    // The frames are dropped so that the first row counts its own.
    TOLV_IS_4_selectReference_LN(&s());
    take();
    for (const PathRow& row : rows) {
        SCOPED_TRACE(row.name);
        row.setter(&s());
        const std::vector<std::string> lines = take();
        EXPECT_EQ(is4test_count(lines, 0x60), row.frames);
        // The strobe count must match the frame count: a register frame without its IOUPD fails
        // here.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("IOUPD")), long(row.frames));
        for (uint32_t b : row.set)
            EXPECT_EQ(bit(b), 1) << "bit " << b;
        for (uint32_t b : row.cleared)
            EXPECT_EQ(bit(b), 0) << "bit " << b;
        EXPECT_EQ(row.query(), row.answer);
    }
    // The VCO routes are one variable each: HF clears LF.
    EXPECT_EQ(TOLV_IS_4_isVCO_LF(), 0);
    EXPECT_EQ(TOLV_IS_4_isDDS_LF(), 0);
}

TEST_F(Is4Test, PfdDividersAreHeldToSevenBits)
{
    init();
    // N is stored one bit up: 3 gives 0x06. R is stored with its seven bits mirrored: 2 is
    // 0000010, reversed 0100000, and one bit up that makes 0x40. A 0 is raised to 1 and 200 is
    // lowered to 127, so neither divider can be zero or spill into bit 0.
    struct {
        uint8_t n, r;
        uint8_t image4, image5;
        uint8_t vco, ref;
    } cases[] = {
        {0, 0, 0x02, 0x80, 1, 1},
        {200, 5, 0xFE, 0xA0, 127, 5},
        {3, 2, 0x06, 0x40, 3, 2},
        {127, 127, 0xFE, 0xFE, 127, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.n));
        EXPECT_EQ(TOLV_IS_4_setPFDDivider(&s(), c.n, c.r), 0);
        EXPECT_EQ(s().shiftRegister.image[4], c.image4);
        EXPECT_EQ(s().shiftRegister.image[5], c.image5);
        EXPECT_EQ(TOLV_IS_4_getPFDDividerVCO(), c.vco);
        EXPECT_EQ(TOLV_IS_4_getPFDDividerREF(), c.ref);
        // Both dividers travel in a single frame, so the board does not see a new N with an old R.
        EXPECT_EQ(is4test_count(take(), 0x60), 1u);
    }
    // The single-divider setters keep the other divider in force.
    TOLV_IS_2C_setPfdFeedbackDivider(&board, 9);
    // The 127 comes from the last table row; setting N to 9 must not disturb it.
    EXPECT_EQ(TOLV_IS_4_getPFDDividerREF(), 127);
    TOLV_IS_2C_setPfdDdsDivider(&board, 4);
    EXPECT_EQ(TOLV_IS_4_getPFDDividerVCO(), 9);
}

TEST_F(Is4Test, AttenuatorsStepInHalfDecibels)
{
    init();
    // 10.25 dB is 20.5 half-decibel steps; the fraction is dropped and 20, or 0x14, is sent.
    EXPECT_EQ(TOLV_IS_4_setLFDatt(&s(), 10.25), 0);
    EXPECT_EQ(lastBytes(take(), 0x69), "14");
    EXPECT_EQ(TOLV_IS_4_setLFDatt(&s(), 40), 0);
    // The byte stops at 63 steps, which is 31.5 dB.
    EXPECT_EQ(lastBytes(take(), 0x69), "3f");
    // The getter gives back the request as stored, not the value the byte stands for.
    EXPECT_EQ(TOLV_IS_4_getLFDatt(&s()), 40.0);
    EXPECT_EQ(TOLV_IS_4_setHFDatt(&s(), 7.5), 0);
    EXPECT_EQ(TOLV_IS_4_getHFDatt(&s()), 7.5);
    EXPECT_EQ(TOLV_IS_4_setHFDatt(&s(), -3), 0);
    // A negative request, unlike one that is too large, is already held to 0 in the stored value.
    EXPECT_EQ(TOLV_IS_4_getHFDatt(&s()), 0.0);
}

TEST_F(Is4Test, ResetPulsesItsLineAndPlansAgain)
{
    initRfOn();
    // Taken before the reset, so that the check below can demand at least two seconds on the
    // platform clock.
    const int64_t before = platform_clock_ns();
    EXPECT_EQ(TOLV_IS_reset(&board), 0);
    const std::vector<std::string> lines = take();
    const std::vector<std::string> frames = is3test_bytes(alg_linesOf(lines, 0x60));
    // Guards the two index accesses that follow.
    ASSERT_GE(frames.size(), 2u);
    // Bit 17 set and sent at once, then cleared: it stays clear.
    EXPECT_EQ(frames[0].substr(12, 2), "a6");
    EXPECT_EQ(frames[1].substr(12, 2), "a4");
    EXPECT_EQ(bit(17), 0);
    EXPECT_GE(platform_clock_ns() - before, int64_t(2'000'000'000));
    // After the pulse the board is back on the 100 MHz that start-up sets.
    EXPECT_EQ(is3test_value(s().frequency), 100e6);
    EXPECT_EQ(s().dutBand, 1);
}

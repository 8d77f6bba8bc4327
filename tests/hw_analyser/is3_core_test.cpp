// Board-3 synthesiser core on the simulated instrument: the front's
// dispatch, start-up in wire order, references and their checks, RF and
// power, the unaddressed chips.
#include <gtest/gtest.h>

#include "core/zrdebug.h"
#include "platform/instrument_paths.h"
#include "tests/hw_analyser/is3_fixture.h"

namespace {
// Tells whether a bus log holds a frame to the address. The tests below ask it about 0x00, which
// shows that a chip without an address is skipped and not written at address 0.
bool sentTo(const std::vector<std::string>& lines, uint8_t address)
{
    return !alg_linesOf(lines, address).empty();
}
}  // namespace

TEST_F(Is3Test, UnknownVersionAnswersDefaultsAndSendsNothing)
{
    std::string debug = sim_debugOutput([&] {
        // The start-up is called directly because the fixture's init() clears the bus log
        // afterwards. Here a frame sent by any of these calls still shows up in the take() at the
        // end.
        TOLV_IS_init(&board, 0, 10);
        EXPECT_EQ(board.version, 10u);
        // The defaults differ by call: -241 for the OCXO type and the frequency setter, 1 for
        // several yes/no questions, -1 for the temperature and a null pointer for the frequency. A
        // caller can't tell an unknown version by one common value.
        EXPECT_EQ(TOLV_IS_getOCXOType(&board), -241);
        EXPECT_EQ(TOLV_IS_isRefOutEnabled(&board), 1);
        EXPECT_EQ(TOLV_IS_usesLowbandMixer(&board), 1);
        EXPECT_EQ(TOLV_IS_getBoardTemp(&board), -1.0f);
        EXPECT_EQ(TOLV_IS_getFrequency(&board), nullptr);
        const ZrFrequency f = is3test_hz(3'000'000'000);
        EXPECT_EQ(TOLV_IS_setFrequency(&board, &f, 2), -241);
        EXPECT_EQ(TOLV_IS_2C_isInternalReferencePhaseLocked(&board), 1);
        EXPECT_EQ(TOLV_IS_isVCODividerBase2ModeEnabled(&board), 1);
        EXPECT_EQ(TOLV_IS_getFtw(&board), 0u);
        TOLV_IS_printInfo(&board);
        TOLV_IS_printConfiguration(&board);
    });
    // The two lines must be adjacent, so the getters and setters called between the start-up and
    // printInfo may not print a debug line of their own.
    EXPECT_NE(debug.find("TOLV_IS_init()\nTOLV_IS_printInfo(): invalid board version"), std::string::npos) << debug;
    EXPECT_NE(debug.find("TOLV_IS_printConfiguration(): invalid board version"), std::string::npos) << debug;
    EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(Is3Test, TenMhzX100AnswersMissingWithoutForwarding)
{
    init();
    // The start-up leaves reference mode 1. The unchanged mode and the empty log together show
    // that the refusal neither switches the mode nor sends a frame.
    EXPECT_EQ(TOLV_IS_2A_setInternalReference10MhzX100(&board), -241);
    EXPECT_EQ(s().referenceMode, 1u);
    EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(Is3Test, InitInWireOrder)
{
    std::string debug = sim_debugOutput([&] { TOLV_IS_init(&board, 0, 7); });
    EXPECT_NE(debug.find("TOLV_IS_init(): version TOLV_IS_3B\nTOLV_IS_init(): base_addr 96\n"), std::string::npos);
    const std::vector<std::string> lines = take();
    // Both potentiometer channels are written 0 first and then 0xd9 (217), the code for a
    // loopResistorR1 of 100. The code falls as the resistance rises: the plan tests see 0x73 (115)
    // for 500 and 0x07 for 922.
    EXPECT_EQ(is3test_bytes(alg_linesOf(lines, 0x62)), (std::vector<std::string>{"00 00", "01 00", "00 d9", "01 d9"}));
    const std::vector<std::string> dac = is3test_bytes(alg_linesOf(lines, 0x64));
    // Taking the last three frames needs at least three. The middle one carries roscDacValue
    // shifted left by two: 8192 << 2 is 0x8000.
    ASSERT_GE(dac.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(dac.end() - 3, dac.end()),
              (std::vector<std::string>{"20 00 01", "18 80 00", "20 00 32"}));
    EXPECT_EQ(is3test_bytes(lastTo(lines, 0x60)), "00 00 00 00 a6 08 40");
    EXPECT_EQ(lines.back(), "IOUPD");
    EXPECT_FALSE(sentTo(lines, 0x66));
    EXPECT_FALSE(sentTo(lines, 0x00));
    EXPECT_EQ(s().loopResistorR1, 100);
    EXPECT_EQ(s().referenceMode, 1u);
    EXPECT_EQ(s().roscDacValue, 8192u);
    EXPECT_EQ(s().lutLength, 3u);
    EXPECT_EQ(s().vcoSensitivity, 250.0);
    EXPECT_EQ(is3test_value(s().frequency), 100e6);

    TOLV_IS_2A_enableRf(&board);
    // Against the start-up's image only the last byte differs, 0x40 becoming 0x42. That is bit 1,
    // the switch that path 0 uses in RfSwitchesByPath.
    EXPECT_EQ(is3test_bytes(lastTo(take(), 0x60)), "00 00 00 00 a6 08 42");
}

TEST_F(Is3Test, InitOfChannelBUsesItsBase)
{
    TOLV_IS_init(&board, 1, 8);
    const std::vector<std::string> lines = take();
    EXPECT_TRUE(sentTo(lines, 0x70));
    EXPECT_FALSE(sentTo(lines, 0x60));
    // Only the low byte of slave is compared; it is also the byte imageLine() prints as the
    // frame's address.
    EXPECT_EQ(s().shiftRegister.slave & 0xFF, 0x70u);
}

// The same instrument with a serial code that names no board-3 synthesiser. The base SetUp() still
// asserts that a board model is attached, so a silent bus here comes from the driver and not from
// an empty instrument.
class Is3WithoutBoard3Code : public Is3Test {
protected:
    void SetUp() override
    {
        // The code has to change before the base SetUp() runs, because that writes it to the
        // serial number file as its first step.
        code = "225-00A316G00-0001\n";
        Is3Test::SetUp();
    }
};

TEST_F(Is3WithoutBoard3Code, InitStoresDefaultsAndTouchesNoChip)
{
    TOLV_IS_init(&board, 0, 7);
    EXPECT_EQ(take(), std::vector<std::string>{});
    // The record is still filled with usable defaults, so later calls work on sensible numbers
    // although no chip has been set up.
    EXPECT_EQ(s().vcoSensitivity100M, 250.0);
    EXPECT_EQ(s().downconversionHarmonic, 6);
    // Nothing later reaches address 0 either.
    TOLV_IS_2A_enableRf(&board);
    const ZrFrequency f = is3test_hz(3'000'000'000);
    TOLV_IS_setFrequency(&board, &f, 2);
    EXPECT_FALSE(sentTo(take(), 0x00));
}

TEST_F(Is3Test, VcoSensitivityFromTheChannelsFile)
{
    // The sensitivity is taken over during the start-up, so the file must exist before init().
    // Channel 1 is started because this is the file of the second channel.
    root.write(tolv_logicalPath(TOLV_PATH_DEV_VCOSENSB), "312.5\n");
    init(7, 1);
    EXPECT_EQ(s().vcoSensitivity100M, 312.5);
    EXPECT_EQ(TOLV_IS_getVcoSensitivity(&board), 312.5);
}

// ---- references
TEST_F(Is3Test, LnTwiceSkipsTheSecondTime)
{
    init();
    std::string debug = sim_debugOutput([&] { TOLV_IS_2A_setInternalReference100MhzPllX10(&board); });
    EXPECT_NE(debug.find("---> LN"), std::string::npos);
    EXPECT_NE(debug.find("VCO locked, ADC 8000"), std::string::npos) << debug;
    // Taking one address empties the whole log, so the checks after the second call see only what
    // that call sent.
    EXPECT_FALSE(take(0x60).empty());
    debug = sim_debugOutput([&] { EXPECT_EQ(TOLV_IS_2A_setInternalReference100MhzPllX10(&board), 0); });
    // The whole debug text is compared, not searched: the second call may print the skip line and
    // nothing else.
    EXPECT_EQ(debug, "TOLV_IS_3_2A_setInternalReference100MhzPllX10(): skip setting because already in correct mode\n");
    EXPECT_EQ(take(), std::vector<std::string>{});
    EXPECT_EQ(s().referenceMode, 3u);
}

TEST_F(Is3Test, LnRunsItsWaitsWithoutTheLoopDac)
{
    init();
    // The hook's lambda captures nothing, so the list it fills needs static storage. Clearing it
    // keeps the waits of an earlier run in the same process out of the comparison.
    static std::vector<int64_t> waits;
    waits.clear();
    // The hook gets nanoseconds and stores microseconds, so the four entries of 100000 expected
    // below are waits of 100 ms each.
    platform_clock_setFakeSleepHook([](int64_t ns) { waits.push_back(ns / 1000); });
    TOLV_IS_2A_setInternalReference100MhzPllX10(&board);
    // The hook goes back to null before the checks, so no later sleep is added to the list.
    platform_clock_setFakeSleepHook(nullptr);
    EXPECT_EQ(waits, (std::vector<int64_t>{100000, 100000, 100000, 100000}));
    EXPECT_FALSE(sentTo(take(), 0x00));
}

TEST_F(Is3Test, StandardModeRunsEveryTime)
{
    init();
    // Unlike the LN mode, a repeated request is not skipped: each pass returns 0 and sends the
    // register exactly once, with the image the record holds.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(TOLV_IS_2A_setInternalReference100MhzX10(&board), 0);
        EXPECT_EQ(take(0x60), std::vector<std::string>{imageLine()});
    }
}

TEST_F(Is3Test, ExternalReferenceNeedsType3)
{
    init(2);
    // Version 2 refuses with -241 and keeps mode 1, while version 7 switches.
    EXPECT_EQ(TOLV_IS_2C_setInternalReferenceEXT10Mhz(&board), -241);
    EXPECT_EQ(s().referenceMode, 1u);
    init(7);
    EXPECT_EQ(TOLV_IS_2C_setInternalReferenceEXT10Mhz(&board), 0);
    EXPECT_EQ(TOLV_IS_getOCXOType(&board), 4);
    EXPECT_EQ((std::vector<int>{bit(12), bit(2), bit(19), bit(18), bit(4), bit(11), bit(3)}),
              (std::vector<int>{1, 1, 1, 1, 1, 0, 0}));
    take();
    // Once the external mode is set, asking for it again succeeds without a frame, as it does for
    // the LN mode.
    EXPECT_EQ(TOLV_IS_2C_setInternalReferenceEXT10Mhz(&board), 0);
    EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(Is3Test, LockCheckByItsFourReadings)
{
    // Four readings and the verdict they must give. The differences are taken from the last
    // reading: 8000, 8040 and 7990 against 8010 give 10, 30 and 20. The last row locks although
    // its neighbours are up to 110 apart, since against 8000 the differences are only 50, 60 and
    // 50. In the two over-range rows it is the last reading, 300 or 16151, that lies outside.
    struct Case {
        std::vector<uint16_t> readings;
        const char* verdict;
        int locked;
    };
    const Case cases[] = {
        {{8000, 8040, 7990, 8010}, "Diff=\t10,\t30,\t20,\t-> locked\n", 1},
        {{8000, 8040, 7990, 300}, "-> unlocked, over range\n", 0},
        {{8000, 8040, 7990, 16151}, "-> unlocked, over range\n", 0},
        {{8000, 8200, 7990, 8010}, "-> unlocked\n", 0},
        {{7950, 8060, 7950, 8000}, "-> locked\n", 1},
    };
    init();
    // The check reads the ADC only in the LN and external modes, so the queued readings would stay
    // unused without this call.
    TOLV_IS_2A_setInternalReference100MhzPllX10(&board);
    for (const Case& c : cases) {
        queueReadings(3, {c.readings[0], c.readings[1], c.readings[2], c.readings[3]});
        // Neither verdict is -1, so a call that never assigned the result would be noticed.
        int locked = -1;
        std::string debug = sim_debugOutput([&] { locked = TOLV_IS_2C_isInternalReferencePhaseLocked(&board); });
        EXPECT_EQ(locked, c.locked) << debug;
        EXPECT_NE(debug.find(c.verdict), std::string::npos) << debug;
    }
    // Outside the LN and external modes no check runs.
    TOLV_IS_2A_setInternalReference100MhzX10(&board);
    take();
    EXPECT_EQ(TOLV_IS_2C_isInternalReferencePhaseLocked(&board), 0);
    EXPECT_TRUE(take(0x63).empty());
}

TEST_F(Is3Test, ReadyByTwoReadingsInModes0And3)
{
    init();
    take();
    // In the mode the start-up leaves, the answer is 1 without a frame to the ADC at 0x63.
    EXPECT_EQ(TOLV_IS_isInternalReferenceReady(&board), 1);
    EXPECT_TRUE(take(0x63).empty());
    TOLV_IS_setInternalReference10x10MHz(&board);
    struct Case {
        uint16_t before, now;
        int ready;
    };
    // Two conditions are probed at their edges. The readings may differ by 99 but not by 100, in
    // either direction, and they must lie in a window: a steady 6000 is too low, 9499 passes and
    // 9500 does not.
    for (const Case& c : {Case{7000, 7099, 1}, Case{7000, 7100, 0}, Case{7100, 7001, 1}, Case{6000, 6000, 0},
                          Case{9499, 9499, 1}, Case{9500, 9500, 0}}) {
        queueReadings(3, {c.before, c.now});
        EXPECT_EQ(TOLV_IS_isInternalReferenceReady(&board), c.ready) << c.before << " " << c.now;
    }
}

TEST_F(Is3Test, FmSensitivityByReferenceMode)
{
    init();
    TOLV_IS_setVco10MSensitivity(&board, 40.0);
    TOLV_IS_setVco100MSensitivity(&board, 250.1);
    // The sensitivity passes through a float, and 250.1f is about 250.1000061. Comparing with the
    // double 250.1 would fail.
    EXPECT_DOUBLE_EQ(TOLV_IS_getFmSensitivity(&board), 1.0 * double(250.1f));
    TOLV_IS_2A_setInternalReference100MhzPllX10(&board);
    EXPECT_DOUBLE_EQ(TOLV_IS_getFmSensitivity(&board), 40.0);
    TOLV_IS_2C_setInternalReferenceEXT10Mhz(&board);
    // The external mode has no FM sensitivity: both the answer and the stored field become 0.
    EXPECT_EQ(TOLV_IS_getFmSensitivity(&board), 0.0);
    EXPECT_EQ(s().fmSensitivity, 0.0);
}

// ---- RF and power
TEST_F(Is3Test, RfSwitchesByPath)
{
    struct Case {
        int32_t path;
        std::vector<uint32_t> bits;
        int result;
    };
    const Case cases[] = {{0, {1}, 0}, {1, {5}, 0}, {2, {14}, 0}, {3, {1, 5}, 0}, {4, {1, 14}, 0}, {7, {}, -224}};
    for (const Case& c : cases) {
        init();
        // The path is set by hand, without a plan, so that every branch of the switch code can be
        // reached, including the unknown path 7.
        s().rfPath = c.path;
        EXPECT_EQ(TOLV_IS_2A_enableRf(&board), c.result);
        // rfOn follows the request even for the unknown path, which answers -224 and sends no
        // frame. The flag alone therefore doesn't prove that a switch was set.
        EXPECT_EQ(s().rfOn, 1);
        for (uint32_t b : c.bits)
            EXPECT_EQ(bit(b), 1) << c.path << " " << b;
        EXPECT_EQ(take(0x60).size(), c.result == 0 ? 1u : 0u);
        EXPECT_EQ(TOLV_IS_2A_disableRf(&board), c.result);
        EXPECT_EQ(s().rfOn, 0);
        for (uint32_t b : c.bits)
            EXPECT_EQ(bit(b), 0) << c.path << " " << b;
    }
}

TEST_F(Is3Test, FullPowerDownAndPowerUpRestoreTheLnReference)
{
    init();
    TOLV_IS_2A_setInternalReference100MhzPllX10(&board);
    take();
    EXPECT_EQ(TOLV_IS_fullPowerDown(&board), 0);
    // The first three bytes hold the dividers, which stay at 1 each. Of the lower four bytes only
    // bits 17 and 6 remain, so the reference bits 12, 18 and 19 are off.
    EXPECT_EQ(is3test_bytes(lastTo(take(), 0x60)), "80 02 02 00 02 00 40");
    // The power-down keeps the OCXO type at 3, which matches the LN mode that the power-up then
    // restores.
    EXPECT_EQ(TOLV_IS_getOCXOType(&board), 3);
    EXPECT_EQ(TOLV_IS_powerUp(&board), 0);
    EXPECT_EQ(is3test_bytes(lastTo(take(), 0x60)), "80 02 02 00 ae 14 4c");
    // A second power-up finds the references on and skips.
    TOLV_IS_powerUp(&board);
    EXPECT_TRUE(take(0x60).empty());
}

TEST_F(Is3Test, PowerUpAfterMuteKeepsTheReferences)
{
    init();
    TOLV_IS_2A_setInternalReference100MhzPllX10(&board);
    EXPECT_EQ(TOLV_IS_3A_fastPowerDown(&board), 0);
    // The fast power-down leaves the LN mode's reference bits set. The power-up below finds them
    // on and sends nothing to the register.
    EXPECT_EQ((std::vector<int>{bit(12), bit(18), bit(19)}), (std::vector<int>{1, 1, 1}));
    take();
    TOLV_IS_powerUp(&board);
    EXPECT_TRUE(take(0x60).empty());
}

TEST_F(Is3Test, FullPowerDownInMode0IsRestoredToo)
{
    init();
    TOLV_IS_setInternalReference10x10MHz(&board);
    const std::string before = imageLine();
    TOLV_IS_fullPowerDown(&board);
    TOLV_IS_powerUp(&board);
    EXPECT_EQ((std::vector<int>{bit(3), bit(10), bit(11)}), (std::vector<int>{1, 1, 1}));
}

// ---- chips without an address
TEST_F(Is3Test, UnaddressedChipsGetNothing)
{
    initRfOn();
    // The calls refuse in two ways, with -241 or with a plain 0. A return of 0 here doesn't mean
    // that a chip was written, so the bus log at the end decides for all of them.
    EXPECT_EQ(TOLV_IS_setFtw(&board, 123), -241);
    EXPECT_EQ(TOLV_IS_getFtw(&board), 0u);
    EXPECT_EQ(TOLV_IS_setDdsOutputDivider(&board, 2), -241);
    EXPECT_EQ(TOLV_IS_enableDdsOutputDivider(&board), -241);
    EXPECT_EQ(TOLV_IS_disableDdsOutputDivider(&board), -241);
    EXPECT_EQ(TOLV_IS_getReferenceExternalTuning(&board), 0);
    EXPECT_EQ(TOLV_IS_setDdsInputFrequency500MHz(&board), 0);
    EXPECT_EQ(TOLV_IS_fastPowerDown(&board), 0);
    EXPECT_EQ(TOLV_IS_reset(&board), 0);
    TOLV_IS_2C_setInternalReferenceEXT10Mhz(&board);
    EXPECT_FALSE(sentTo(take(), 0x00));
}

// ---- prints, diagnosis and the reset path
TEST_F(Is3Test, ConfigurationPrintDecodesTheRegister)
{
    initRfOn();
    const ZrFrequency f = is3test_hz(3'000'000'000);
    TOLV_IS_setFrequency(&board, &f, 2);
    std::string debug = sim_debugOutput([&] { TOLV_IS_printConfiguration(&board); });
    EXPECT_EQ(debug,
              "  Reference: 100M -> x10 x6 -> 6 GHz\n  IS LOW: 6 GHz -> DDS -> IS LOW (-1.000 GHz)\n  IS HIGH: 6 GHz -> "
              "VCO -> \n SW23(0) -> >5G(00) -> IS HIGH (-2.000 GHz)\n");
    // The LN reference changes more than the first line of the print: SW23 goes from 0 to 1 and
    // the branch from >5G to <5G.
    TOLV_IS_2A_setInternalReference100MhzPllX10(&board);
    debug = sim_debugOutput([&] { EXPECT_EQ(TOLV_IS_setFN_DIAG(&board), 0); });
    EXPECT_NE(debug.find("  Reference: LN 10M(1) -> 100M"), std::string::npos) << debug;
    EXPECT_NE(debug.find(" SW23(1) -> <5G(00) -> IS HIGH"), std::string::npos) << debug;
}

TEST_F(Is3Test, InfoPrintListsTheChipsFromType6)
{
    init(5);
    // For a supported version the list goes to stdout and not to the debug output, so it is
    // captured in a different way from the other prints.
    testing::internal::CaptureStdout();
    TOLV_IS_printInfo(&board);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\tcontains: \n"), std::string::npos);
    EXPECT_EQ(out.find("ad7940_ref"), std::string::npos);
    init(7);
    testing::internal::CaptureStdout();
    TOLV_IS_printInfo(&board);
    out = testing::internal::GetCapturedStdout();
    for (const char* chip : {"\t\tsri: ", "\t\tad7940_ref: ", "\t\tad7940_vco: ", "\t\tad5643_ref: ", "\t\tad8402_pll: ",
                             "\t\tad9164_dds: "})
        EXPECT_NE(out.find(chip), std::string::npos) << chip;
}

TEST_F(Is3Test, ResetPulsesTheDdsResetAndPlans100MHz)
{
    initRfOn();
    std::string debug = sim_debugOutput([&] { EXPECT_EQ(TOLV_IS_reset(&board), 0); });
    EXPECT_NE(debug.find("TOLV_IS_3_reset(): DDS reset...\nTOLV_IS_reset(): DDS reset done\n"), std::string::npos);
    const std::vector<std::string> lines = take();
    // Guards the fixed indexes below. Character 18 of a seven-byte frame starts its last byte,
    // which holds bits 0 to 7, so 0x46 and 0x42 differ in bit 2 alone.
    ASSERT_GE(lines.size(), 4u);
    // Bit 2 on and off, each with its strobe.
    EXPECT_EQ(is3test_bytes(lines[0]).substr(18), "46");
    EXPECT_EQ(lines[1], "IOUPD");
    EXPECT_EQ(is3test_bytes(lines[2]).substr(18), "42");
    EXPECT_EQ(lines[3], "IOUPD");
    EXPECT_EQ(s().referenceMode, 1u);
    // The reset doesn't end with the pulse: it also leaves mode 1 and a plan for 100 MHz in band
    // 1.
    EXPECT_EQ(s().dutBand, 1);
    EXPECT_EQ(is3test_value(s().frequency), 100e6);
    EXPECT_EQ(is3test_value(s().ddsInputFrequency), 3e9);
    EXPECT_FALSE(sentTo(lines, 0x00));
}

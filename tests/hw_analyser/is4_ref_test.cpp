// Board-4 synthesiser references and power on the simulated instrument:
// the LN and external modes once, the lock and readiness checks by their
// readings, power-down and power-up, the chips without an address, the
// FM sensitivity, the prints.
#include <gtest/gtest.h>

#include "core/zrdebug.h"
#include "platform/clock.h"
#include "tests/hw_analyser/is4_fixture.h"

// Runs the board-4 calls against the simulated instrument and judges them by return code, by the
// state behind s() and by the frames that take() hands over. Each take() yields only what was sent
// since the one before, so a test calls it to drop setup traffic before it counts frames. Readings
// are queued before the call that consumes them, and the debug and standard output are captured
// where the text itself is the result.
TEST_F(Is4Test, LowNoiseAndExternalModesRunOnce)
{
    init();
    EXPECT_EQ(TOLV_IS_2A_setInternalReference100MhzPllX10(&board), 0);
    std::vector<std::string> lines = take();
    EXPECT_EQ(s().referenceMode, 3u);
    EXPECT_EQ(TOLV_IS_4_isReference_LN(), 1);
    // The loop DAC has no address: nothing goes to slave 0.
    EXPECT_EQ(is4test_count(lines, 0x00), 0u);
    // Setting the mode already in force must succeed without bus traffic. The empty list holds
    // only because the take() above removed the frames of the first call.
    EXPECT_EQ(TOLV_IS_2A_setInternalReference100MhzPllX10(&board), 0);
    EXPECT_EQ(take(), std::vector<std::string>{});

    EXPECT_EQ(TOLV_IS_2C_setInternalReferenceEXT10Mhz(&board), 0);
    take();
    EXPECT_EQ(s().referenceMode, 4u);
    EXPECT_EQ(TOLV_IS_4_isReference_External(), 1);
    EXPECT_EQ(TOLV_IS_2C_setInternalReferenceEXT10Mhz(&board), 0);
    EXPECT_EQ(take(), std::vector<std::string>{});
    // With the external reference selected, both internal modes are refused with -241, and the
    // refusal comes before any frame is sent.
    EXPECT_EQ(TOLV_IS_2A_setInternalReference1Ghz(&board), -241);
    EXPECT_EQ(TOLV_IS_2A_setInternalReference10MhzX100(&board), -241);
    EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(Is4Test, LockCheckByItsFourReadings)
{
    init();
    queueReadings(3, {8000, 8040, 7990, 8010});
    std::string debug = sim_debugOutput([&] { EXPECT_EQ(TOLV_IS_2C_checkInternalReferencePhaseLock(&board), 0); });
    // The Diff values are the distances of the first three readings from 8010: 8000 gives 10, 8040
    // gives 30 and 7990 gives 20.
    EXPECT_NE(debug.find("TOLV_IS_4_checkLock(): ADC=\t8000,\t8040,\t7990,\t8010\tDiff=\t10,\t30,\t20,\t-> locked\n"),
              std::string::npos)
        << debug;
    EXPECT_EQ(s().referenceLocked, 1);

    // Only the last reading changes, to 300. The verdict is then reached on range alone, so no
    // Diff is printed, and the stored lock flag must fall from 1 back to 0.
    queueReadings(3, {8000, 8040, 7990, 300});
    debug = sim_debugOutput([&] { TOLV_IS_2C_checkInternalReferencePhaseLock(&board); });
    EXPECT_NE(debug.find("\t300\t-> unlocked, over range\n"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("Diff="), std::string::npos);
    EXPECT_EQ(s().referenceLocked, 0);

    // Modes 0 and 1 answer 0 without a check.
    take();
    EXPECT_EQ(TOLV_IS_2C_isInternalReferencePhaseLocked(&board), 0);
    EXPECT_EQ(is4test_count(take(), 0x63), 0u);
}

TEST_F(Is4Test, ReadinessByMode)
{
    init();
    struct {
        int mode;  // 1 and 4 answer at once
        // Zero means that no reading is queued, and the test then expects no frame to 0x63 at all.
        uint16_t last;
        int ready;
    } cases[] = {{1, 0, 1}, {4, 0, 1}, {0, 8000, 1}, {0, 6000, 0}, {3, 9500, 0}, {3, 9499, 1}};
    // In mode 3 the limit lies between neighbouring codes: 9499 is ready and 9500 is not. In mode
    // 0 the code 8000 is ready and 6000 is too low.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The mode is written straight into the state, so no switching frames mix with the
        // readiness check's own.
        s().referenceMode = uint32_t(c.mode);
        if (c.last != 0)
            queueReadings(3, {uint16_t(c.last - 10), c.last});
        EXPECT_EQ(TOLV_IS_isInternalReferenceReady(&board), c.ready);
        EXPECT_EQ(is4test_count(take(), 0x63), c.last != 0 ? 4u : 0u);
    }
}

TEST_F(Is4Test, FullPowerDownAndUpRestoreTheReferenceMode)
{
    initRfOn();
    TOLV_IS_2A_setInternalReference100MhzPllX10(&board);
    take();
    EXPECT_EQ(TOLV_IS_fullPowerDown(&board), 0);
    EXPECT_EQ(lastBytes(take(), 0x60), "00 80 02 00 02 00 10");
    // The mode survives the power-down, which lets the power-up below know what to restore.
    EXPECT_EQ(s().referenceMode, 3u);
    EXPECT_EQ(TOLV_IS_powerUp(&board), 0);
    const std::vector<std::string> frames = is3test_bytes(alg_linesOf(take(), 0x60));
    // The restoring frame is looked for anywhere in the list, since its position among the
    // power-up's other frames is not part of the check.
    EXPECT_NE(std::find(frames.begin(), frames.end(), "00 80 02 00 ae 14 1c"), frames.end());
    // The mark is gone: the next power-up keeps the shortcut.
    TOLV_IS_3A_fastPowerDown(&board);
    take();
    EXPECT_EQ(TOLV_IS_powerUp(&board), 0);
    const std::vector<std::string> again = is3test_bytes(alg_linesOf(take(), 0x60));
    EXPECT_EQ(std::find(again.begin(), again.end(), "00 80 02 00 ae 14 1c"), again.end());
}

TEST_F(Is4Test, FastPowerDownKeepsTheReferences)
{
    initRfOn();
    TOLV_IS_3A_fastPowerDown(&board);
    take();
    EXPECT_EQ(TOLV_IS_4_isOCXO100MEnabled(), 1);
    EXPECT_EQ(TOLV_IS_4_isReference_Standard(), 1);
    // The loop amplifier and the VCO's phase detector go off, while the oscillator, the standard
    // reference and the two bits below stay on.
    EXPECT_EQ(TOLV_IS_4_2A_isLFAmpEnabled(), 0);
    EXPECT_EQ(TOLV_IS_4_isVCOPFDEnabled(), 0);
    EXPECT_EQ(bit(33), 1);
    EXPECT_EQ(bit(47), 1);
}

TEST_F(Is4Test, ChipsWithoutAnAddressGetNothing)
{
    init();
    // The setter reports -241, but the getters have no error code to give and answer 0.
    EXPECT_EQ(TOLV_IS_setFtw(&board, 0x1234), -241);
    EXPECT_EQ(TOLV_IS_getReferenceExternalTuning(&board), 0);
    EXPECT_EQ(TOLV_IS_getFtw(&board), 0u);
    EXPECT_EQ(take(), std::vector<std::string>{});
}

TEST_F(Is4Test, FmSensitivityByReferenceMode)
{
    init();
    TOLV_IS_setVco10MSensitivity(&board, 100.0);
    TOLV_IS_setVco100MSensitivity(&board, 250.0);
    // At 2 GHz the expected result is 20 times a sensitivity: 20 * 100 = 2000 in modes 0 and 3, 20
    // * 250 = 5000 in mode 1. Mode 4 gives 0.
    s().frequency = is3test_hz(2'000'000'000);
    struct {
        uint32_t mode;
        double fm;
    } cases[] = {{0, 2000.0}, {1, 5000.0}, {3, 2000.0}, {4, 0.0}};
    for (const auto& c : cases) {
        s().referenceMode = c.mode;
        EXPECT_DOUBLE_EQ(TOLV_IS_getFmSensitivity(&board), c.fm) << c.mode;
    }
    EXPECT_EQ(s().fmSensitivity, 0.0);
}

TEST_F(Is4Test, ReferenceOutputAndPrints)
{
    init();
    EXPECT_EQ(TOLV_IS_enableRefOut(&board), 0);
    EXPECT_EQ(bit(20), 1);
    EXPECT_EQ(TOLV_IS_isRefOutEnabled(&board), 1);
    EXPECT_EQ(TOLV_IS_disableRefOut(&board), 0);
    EXPECT_EQ(bit(20), 0);
    testing::internal::CaptureStdout();
    TOLV_IS_printInfo(&board);
    const std::string info = testing::internal::GetCapturedStdout();
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(info.rfind("TOLV_IS_4: 0x", 0), 0u) << info;
    EXPECT_NE(info.find("\t\tad9162_dds: "), std::string::npos) << info;
    const std::string debug = sim_debugOutput([&] { EXPECT_EQ(TOLV_IS_selftest(&board), 0); });
    EXPECT_EQ(debug, "TOLV_IS_4_selftest() -> implement\n");
}

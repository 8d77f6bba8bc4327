// The DDS chips beside the tuning word: AD9912, AD9914 and the HMC988
// divider. Golden frames per chip, then failed transfers: every sequence
// goes on as far as its rule says and returns its first failure.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "chip_bus.h"
#include "core/zrdebug.h"
#include "hw/chips/ad9912.h"
#include "hw/chips/ad9914.h"
#include "hw/chips/hmc988.h"
#include "platform/clock.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint8_t kDds = 0x35;

// Whole frequencies only: the second member stays 0.
ZrFrequency hz(int64_t integer)
{
    return ZrFrequency{integer, 0};
}

TEST(Ad9912Golden, Frames)
{
    auto init = [](Ad9912Chip& r) { AD9912_init(&r, kDds, 2); };
    std::vector<GoldenRow<Ad9912Chip>> rows = {
        {"init: 48-bit word, power image, no traffic", nullptr,
         [](Ad9912Chip& r) {
             EXPECT_EQ(AD9912_init(&r, kDds, 2), 0);
             EXPECT_EQ(r.ftw.width, 48);
             // Init fills the power image without sending it; the first power call is what brings
             // it to the chip.
             EXPECT_EQ(r.power, 0xD0);
         },
         {}},
        {"a word: instruction 0x61ab, then bits 47 down to 0", init,
         [](Ad9912Chip& r) { EXPECT_EQ(AD9912_setFtw(&r, 0x0000123456789ABC), 0); },
         {"F 35 m0 > 61 ab 12 34 56 78 9a bc"}},
        {"the upper 16 bits only", init,
         [](Ad9912Chip& r) {
             // Bits 47-32 of the word are 0x1234. The instruction differs from the full write only
             // in its top bits, 0x21ab instead of 0x61ab.
             uint64_t w = 0x0000123456789ABC;
             EXPECT_EQ(AD9912_applyFast16bitFtwOnly(&r, &w), 0);
         },
         {"F 35 m0 > 21 ab 12 34"}},
        {"frequencies preset, computed once, applied", init,
         [](Ad9912Chip& r) {
             // A quarter of the input frequency is a quarter of 2^48, so the word is 2^46 and its
             // first byte 0x40. Presetting and calculating send nothing; only the apply call makes
             // a frame.
             ZrFrequency in = hz(1'000'000'000), out = hz(250'000'000);
             AD9912_presetDDSIn(&r, &in);
             AD9912_presetDDSOut(&r, &out);
             AD9912_calculatePreset(&r);
             uint64_t w = 0;
             AD9912_getFtwOnly(&r, &w);
             EXPECT_EQ(w, uint64_t(1) << 46);
             EXPECT_EQ(AD9912_applyFtwOnly(&r, &w), 0);
         },
         {"F 35 m0 > 61 ab 40 00 00 00 00 00"}},
        {"power down, up, the PLL and the CMOS driver", init,
         [](Ad9912Chip& r) {
             // Sets bit 1 of the power image, 0xd0 to 0xd2, and powering up clears it again.
             EXPECT_EQ(AD9912_powerDown(&r), 0);
             EXPECT_EQ(AD9912_powerUp(&r), 0);
             EXPECT_EQ(AD9912_enableSysclkPLL(&r, 1), 0);
             EXPECT_EQ(AD9912_enableCMOSdriver(&r, 0), 0);
         },
         {"F 35 m0 > 00 10 d2", "F 35 m0 > 00 10 d0", "F 35 m0 > 00 10 d4", "F 35 m0 > 00 10 d0"}},
        {"full-scale current, phase (negative angles give 0), single byte, update", init,
         [](Ad9912Chip& r) {
             EXPECT_EQ(AD9912_setFsc(&r, 0x3FF), 0);
             // Half a turn is half of the 14-bit range: 0x4000 / 2 is 0x2000. The exact half is
             // why the value reads back as M_PI on the next line.
             EXPECT_EQ(AD9912_setPhase_sync(&r, M_PI), 0);
             EXPECT_DOUBLE_EQ(AD9912_getPhase(&r), M_PI);
             EXPECT_EQ(AD9912_setPhase_sync(&r, -1.0), 0);
             EXPECT_EQ(r.phase, 0);
             EXPECT_EQ(AD9912_sendByte(&r, 0x1234, 0x5A), 0);
             EXPECT_EQ(AD9912_registerUpdate(&r), 0);
         },
         {"F 35 m0 > 24 0c 03 ff", "F 35 m0 > 21 ad 20 00", "F 35 m0 > 21 ad 00 00", "F 35 m0 > 00 34 5a",
          "F 35 m0 > 00 05 00"}},
        {"reset pulse: the soft-reset frame twice around bit 1 of the power image", init,
         [](Ad9912Chip& r) {
             EXPECT_EQ(AD9912_resetSpi(&r), 0);
             // Bit 1 is set and cleared again in the image, so a reset leaves the power settings
             // as they were.
             EXPECT_EQ(r.power, 0xD0);
         },
         {"F 35 m0 > 00 00 00", "F 35 m0 > 00 00 00"}},
    };
    chipbus_runGolden(rows, {{kDds, 0}});
}

// A plain TEST without the fixture, so it must call reset() and finish() itself.
TEST(Ad9912Failure, AWriteReportsMinus200AndTheErrorBlock)
{
    chipbus::reset();
    Ad9912Chip rec{};
    AD9912_init(&rec, kDds, 2);
    chipbus::failTransfers(true);
    int rc = 0;
    std::string err = chipbus_stderr([&] { rc = AD9912_setFtw(&rec, 0x1234); });
    EXPECT_EQ(rc, -200);
    // The address is printed in decimal: 53 is 0x35.
    EXPECT_EQ(err, "ERROR - writing FTW failed for: AD9912\n" + chipbus_icLine(&rec) +
                       "\tboard: 2\n\taddress: 53\n");
    EXPECT_EQ(rec.ftw.word, 0x1234u);  // the image keeps the new value
    err = chipbus_stderr([&] { rc = AD9912_powerDown(&rec); });
    EXPECT_EQ(rc, -200);
    // Only the first line is compared; the rest of the block was checked in full above.
    EXPECT_EQ(err.substr(0, err.find('\n')), "ERROR - writing power mode failed for: AD9912");
    chipbus::failTransfers(false);
    // A failed transfer leaves no log line, so the log is empty although two writes were tried.
    EXPECT_EQ(chipbus::log(), Lines{});
    chipbus::finish();
}

// Each frame is a register number and 32 bits, high byte first. The profiles take pairs of
// registers: the word at the odd numbers 0b to 19, amplitude with phase at the even ones 0c to 1a.
TEST(Ad9914Golden, Frames)
{
    auto init = [](Ad9914Chip& r) { AD9914_init(&r, kDds); };
    std::vector<GoldenRow<Ad9914Chip>> rows = {
        {"init writes CFR1 to CFR4", nullptr,
         [](Ad9914Chip& r) {
             EXPECT_EQ(AD9914_init(&r, kDds), 0);
             EXPECT_EQ(r.ftw.width, 32);
         },
         {"F 35 m0 > 00 00 01 00 c8", "F 35 m0 > 01 00 00 01 00", "F 35 m0 > 02 00 00 19 1c",
          "F 35 m0 > 03 00 05 21 20"}},
        {"the word to the eight profiles, registers 0b to 19", init,
         [](Ad9914Chip& r) {
             // The argument has 33 bits; bit 32 is dropped to fit the 32-bit width, in the frames
             // and in the stored word.
             EXPECT_EQ(AD9914_setFtw(&r, 0x1'12345678), 0);
             EXPECT_EQ(AD9914_getFtw(&r), 0x1'12345678u);
         },
         {"F 35 m0 > 0b 12 34 56 78", "F 35 m0 > 0d 12 34 56 78", "F 35 m0 > 0f 12 34 56 78",
          "F 35 m0 > 11 12 34 56 78", "F 35 m0 > 13 12 34 56 78", "F 35 m0 > 15 12 34 56 78",
          "F 35 m0 > 17 12 34 56 78", "F 35 m0 > 19 12 34 56 78"}},
        {"phase and amplitude are held to their ranges", init,
         [](Ad9914Chip& r) {
             EXPECT_EQ(AD9914_setPhaseOffsetWord(&r, 0x12345), 0);
             EXPECT_EQ(r.phase, 0xFFFF);
             // Drops the eight frames of the phase call, leaving those of the amplitude call to
             // compare.
             chipbus::clearLog();
             // Amplitude and phase share a register, so the phase set before goes along: 4095 is
             // 0x0FFF in the upper half, with 0xFFFF below it.
             EXPECT_EQ(AD9914_setAmplitudeScaleFactor(&r, 5000), 0);
             EXPECT_EQ(r.amplitude, 4095);
         },
         {"F 35 m0 > 0c 0f ff ff ff", "F 35 m0 > 0e 0f ff ff ff", "F 35 m0 > 10 0f ff ff ff",
          "F 35 m0 > 12 0f ff ff ff", "F 35 m0 > 14 0f ff ff ff", "F 35 m0 > 16 0f ff ff ff",
          "F 35 m0 > 18 0f ff ff ff", "F 35 m0 > 1a 0f ff ff ff"}},
        {"OSK, profile mode, power down and up", init,
         [](Ad9914Chip& r) {
             // Sets bit 8 of CFR1, 0x000100c8 to 0x000101c8, and the power calls after it keep
             // that bit. Profile mode sets bit 23 of CFR2.
             EXPECT_EQ(AD9914_enableOsk(&r), 0);
             EXPECT_EQ(AD9914_enableProfileMode(&r), 0);
             // The default image already has the power-down bits 0xc0, so this frame repeats the
             // OSK one. Powering up clears them, 0xc8 to 0x08.
             EXPECT_EQ(AD9914_powerDown(&r), 0);
             EXPECT_EQ(AD9914_powerUp(&r), 0);
         },
         {"F 35 m0 > 00 00 01 01 c8", "F 35 m0 > 01 00 80 01 00", "F 35 m0 > 00 00 01 01 c8",
          "F 35 m0 > 00 00 01 01 08"}},
        {"frequencies preset, computed, rounded", init,
         [](Ad9914Chip& r) {
             ZrFrequency in = hz(3'000'000'000), out = hz(100'000'000);
             EXPECT_EQ(AD9914_presetInputFrequency(&r, &in), 0);
             EXPECT_EQ(AD9914_presetOutputFrequency(&r, &out), 0);
             // 2^32 divided by 30 is 143165576.53, and the fraction is cut off rather than
             // rounded.
             EXPECT_EQ(AD9914_calculateFtw(&r), 0);
             EXPECT_EQ(AD9914_getFtw(&r), 143165576u);
             // Rounds to a multiple of 2^4. The word lies exactly midway between 143165568 and
             // 143165584, and the upper one is taken.
             EXPECT_EQ(AD9914_roundFtw(&r, 4), 0);
             EXPECT_EQ(AD9914_getFtw(&r), 143165584u);
             // Still the preset value: the rounded word would give about 5 Hz more, so the getter
             // does not compute back from the word.
             EXPECT_EQ(AD9914_getOutputFrequency(&r)->integer, 100'000'000);
         },
         {}},
    };
    chipbus_runGolden(rows, {{kDds, 0}});
}

TEST(Ad9914Calibration, StrobesBetweenWaitsAndRefusesInPowerDown)
{
    chipbus::reset();
    // Without this the strobes would not go to the simulated bus, and the log would lack its IOUPD
    // lines.
    chipbus::routeIoupdate();
    Ad9914Chip rec{};
    AD9914_init(&rec, kDds);
    AD9914_powerUp(&rec);  // the default image is powered down
    chipbus::clearLog();
    // The clock is the simulated one, so the waits can be compared to the microsecond.
    int64_t t0 = platform_clock_ns();
    EXPECT_EQ(AD9914_calibrateDac(&rec), 0);
    // The calibration bit is bit 24 of CFR4: written as 01 05 21 20, strobed, then written back as
    // 00 05 21 20 and strobed again. A register write needs its strobe to take effect, which is
    // why there are two.
    EXPECT_EQ(chipbus::timedLog(), (Lines{"+0 F 35 m0 > 03 01 05 21 20", "+1000 IOUPD", "+2001 F 35 m0 > 03 00 05 21 20",
                                          "+3001 IOUPD"}));
    // Nothing is logged after the second strobe at 3001 microseconds, so only the clock can show
    // the wait that follows it.
    EXPECT_GE(platform_clock_ns() - t0, 4'000'000);  // the last wait too
    EXPECT_EQ(rec.cfr[3], 0x00052120u);

    AD9914_powerDown(&rec);
    chipbus::clearLog();
    int rc = 0;
    // The message is debug output, so it must be captured with the debug flag on; callers
    // otherwise have only the -221. The refusal comes before the first write, hence the empty log.
    std::string out = chipbus_debug([&] { rc = AD9914_calibrateDac(&rec); });
    EXPECT_EQ(rc, -221);
    EXPECT_EQ(out, "AD9914_calibrateDac() error: can't calibrate in power down mode\n");
    EXPECT_EQ(chipbus::log(), Lines{});
    EXPECT_EQ(chipbus::anomalies(), "");
    chipbus::finish();
}

// Sends are replaced here, not locked, so that a chosen one fails while those after it succeed.
// Each replaceSends() restarts the numbering at 0.
TEST(Ad9914Failure, SequencesGoOnAndReturnTheirFirstFailure)
{
    chipbus::reset();
    chipbus::routeIoupdate();
    Ad9914Chip rec{};
    AD9914_init(&rec, kDds);
    AD9914_powerUp(&rec);

    // Profile 0 fails: all eight are still written, and -200 comes back.
    chipbus::replaceSends({0});
    EXPECT_EQ(AD9914_applyFtw(&rec), -200);
    // The failed send is recorded too, so eight entries mean that no profile was skipped.
    EXPECT_EQ(chipbus::replacedSends().size(), 8u);

    // The calibration runs to its end, so the bit ends cleared.
    chipbus::replaceSends({0});
    EXPECT_EQ(AD9914_calibrateDac(&rec), -200);
    // These lines have no clock digit, and no strobes appear, since the replacement sees only
    // sends.
    EXPECT_EQ(chipbus::replacedSends(), (Lines{"35 > 03 01 05 21 20", "35 > 03 00 05 21 20"}));
    EXPECT_EQ(rec.cfr[3] >> 24 & 1, 0u);

    // Send 0 is the set and fails; the clear is send 1 and returns 0, so a failure does not stick
    // to the record.
    chipbus::replaceSends({0});
    EXPECT_EQ(AD9914_setDacCalibrationBit(&rec), -200);
    EXPECT_EQ(AD9914_clearDacCalibrationBit(&rec), 0);
    chipbus::replaceSends({2});
    EXPECT_EQ(AD9914_init(&rec, kDds), -200);  // CFR3 failed, CFR4 went out
    EXPECT_EQ(chipbus::replacedSends().size(), 4u);
    chipbus::finish();
}

// A frame is the data shifted up by 7, with the register number at bits 6-3; the low three bits
// are 0 in these rows, whose setup gives chip address 0. The array starts at register 1, so reg[1]
// is register 2.
TEST(Hmc988Golden, Frames)
{
    auto init = [](Hmc988Chip& r) { HMC988_init(&r, kDds, 0, 7); };
    std::vector<GoldenRow<Hmc988Chip>> rows = {
        {"init: defaults and the listener, no traffic", nullptr,
         [](Hmc988Chip& r) {
             EXPECT_EQ(HMC988_init(&r, kDds, 9, 7), 0);
             // Chip address 9 was passed in and is kept as 1.
             EXPECT_EQ(r.chipAddress, 1u);
             EXPECT_EQ(r.reg[1], 0x0002);
             EXPECT_EQ(HMC988_isPoweredUp(&r), 1);
             EXPECT_EQ(r.listener.context, &r);
             // Run by hand to show its effect: it changes only the image, as the empty log
             // confirms.
             r.listener.callback(r.listener.context);  // never called by the client
             EXPECT_EQ(HMC988_isPoweredUp(&r), 0);
         },
         {}},
        {"divider: ratio 3 refused, 16 is code 4", init,
         [](Hmc988Chip& r) {
             // Only the call for 16 makes a frame. 16 is 2^4, so the code is 4, and 4 << 7 with
             // register 2 << 3 is 0x0210.
             EXPECT_EQ(HMC988_setDivider(&r, 3), -224);
             EXPECT_EQ(HMC988_setDivider(&r, 16), 0);
             EXPECT_EQ(r.reg[1], 0x0004);
         },
         {"F 35 m0 > 02 10"}},
        {"GPO selection 3 is 12; sync clears and sets bit 0", init,
         [](Hmc988Chip& r) {
             // 12 << 7 is 0x600, and register 5 << 3 is 0x28, together 0x0628. Selection 9 is
             // refused before sending.
             EXPECT_EQ(HMC988_selectGpo(&r, 3), 0);
             EXPECT_EQ(HMC988_selectGpo(&r, 9), -224);
             // Two frames to register 6: bit 0 low gives 0x0030, then high gives 0x00b0.
             EXPECT_EQ(HMC988_sync(&r), 0);
         },
         {"F 35 m0 > 06 28", "F 35 m0 > 00 30", "F 35 m0 > 00 b0"}},
        {"power, swing and the buffer bits", init,
         [](Hmc988Chip& r) {
             // Powering down writes 0 to register 1; powering up writes 15, and 15 << 7 with 0x08
             // is 0x0788.
             EXPECT_EQ(HMC988_powerDown(&r), 0);
             EXPECT_EQ(HMC988_powerUp(&r), 0);
             EXPECT_EQ(HMC988_setTransmitBufferSwing(&r, 4), -224);
             EXPECT_EQ(HMC988_setTransmitBufferSwing(&r, 1), 0);
             // This call and the next share register 4. Its data goes from 0xA to 0x8: the second
             // call clears bit 1 and keeps bit 3 from the image.
             EXPECT_EQ(HMC988_enableRxBufferDcBias(&r), 0);
             EXPECT_EQ(HMC988_disableExternalSyncPin(&r), 0);
         },
         {"F 35 m0 > 00 08", "F 35 m0 > 07 88", "F 35 m0 > 6d 18", "F 35 m0 > 05 20", "F 35 m0 > 04 20"}},
    };
    chipbus_runGolden(rows, {{kDds, 0}});
}

}  // namespace

// The digitiser's clock and converter chips: AD9512, AD9467 and AD9268,
// ADF4002, LTC6950. Golden frames per chip, then what a failed write
// prints and returns.
#include <string>

#include <gtest/gtest.h>

#include "chip_bus.h"
#include "hw/chips/ad9467.h"
#include "hw/chips/ad9512.h"
#include "hw/chips/adf4002.h"
#include "hw/chips/ltc6950.h"

namespace {

using Lines = std::vector<std::string>;

// The bus numbers show up twice in the expectations: as the second token of a logged frame ("F
// f9") and in decimal in the error blocks, where 0xF9 is "address: 249".
constexpr uint8_t kClock = 0xF9;
constexpr uint8_t kAdc = 0xFA;

// The LTC6950's frame: 0x00 and the 23 registers, with some changed.
std::string ltcFrame(std::initializer_list<std::pair<int, uint8_t>> changes)
{
    // The changes go into a local copy, so one row's edits cannot leak into reg_default or into
    // the next expected frame.
    uint8_t reg[LTC6950_REGISTERS];
    std::copy(reg_default, reg_default + LTC6950_REGISTERS, reg);
    for (auto [index, value] : changes)
        reg[index] = value;
    std::string line = "F f9 m0 > 00";
    for (uint8_t b : reg) {
        // Four characters are just enough: a space, two hex digits and the terminator. A uint8_t
        // never needs a third digit.
        char text[4];
        snprintf(text, sizeof text, " %02x", b);
        line += text;
    }
    return line;
}

TEST(Ad9512Golden, Frames)
{
    // Rows that name this as their setup list only the frames sent after it. Rows with nullptr
    // call the init inside their own body, because the init is what they check.
    auto init = [](Ad9512Chip& r) { AD9512_init(&r, kClock, 0); };
    std::vector<GoldenRow<Ad9512Chip>> rows = {
        {"init: default images, no traffic", nullptr,
         [](Ad9512Chip& r) {
             AD9512_init(&r, kClock, 0);
             EXPECT_EQ(r.serialPort, 0x10);
             EXPECT_EQ(r.level[0], 0x08);
             EXPECT_EQ(r.level[3], 0x02);
             EXPECT_EQ(r.divider[2], 0x33);
             EXPECT_EQ(r.clockInput, 0x01);
         },
         {}},
        {"the generation-1 board's sequence", init,
         [](Ad9512Chip& r) {
             // The image already holds 0x01 here, yet the frame is expected: the setters write
             // without comparing against the old value.
             AD9512_setClockInput(&r, 1);
             AD9512_powerUp(&r, 1);
             // A ratio of 1 is a bypass: 0x80 goes out in the first data byte, while the second
             // still carries the untouched divider image, 0x11 here and 0x33 for output 2.
             AD9512_setDivideRatio(&r, 1, 1);
             AD9512_powerUp(&r, 2);
             AD9512_setDivideRatio(&r, 2, 1);
             AD9512_update(&r);
         },
         {"F f9 m0 > 00 45 01", "F f9 m0 > 00 3e 08", "F f9 m0 > 20 4d 80 11", "F f9 m0 > 00 3f 08",
          "F f9 m0 > 20 4f 80 33", "F f9 m0 > 00 5a 01"}},
        {"levels: bits 3-2 on outputs 0-2, bits 2-1 on 3-4 (power bit kept)", init,
         [](Ad9512Chip& r) {
             // Level 2 shifted left by one gives 0x04 for output 3. On output 0 below, level 3
             // shifted left by two gives 0x0c.
             AD9512_setLevel(&r, 3, 2);
             AD9512_setLevel(&r, 0, 3);
             AD9512_setLevel(&r, 7, 1);  // no such output
         },
         {"F f9 m0 > 00 40 04", "F f9 m0 > 00 3d 0c"}},
        {"power down and up", init,
         [](Ad9512Chip& r) {
             // The power-down bits differ by output group: output 0 goes from 0x08 to 0x0a, output
             // 4 from 0x02 to 0x03. The level bits stay in both.
             AD9512_powerDown(&r, 0);
             AD9512_powerDown(&r, 4);
             AD9512_powerUp(&r, 4);
         },
         {"F f9 m0 > 00 3d 0a", "F f9 m0 > 00 41 03", "F f9 m0 > 00 41 02"}},
        {"divide ratios: low and high cycles; out of range keeps the images", init,
         [](Ad9512Chip& r) {
             // Each nibble holds a cycle count less one. Ratio 4 is 2 + 2 cycles, so 0x11; ratio 5
             // is 2 + 3, so 0x12; ratio 32 is 16 + 16, so 0xff, the largest that fits.
             AD9512_setDivideRatio(&r, 0, 4);
             AD9512_setDivideRatio(&r, 0, 5);
             AD9512_setDivideRatio(&r, 0, 32);
             // 33 does not fit the nibbles, so the image stays 0xff and is sent once more. The
             // call for output 5 below adds no frame.
             AD9512_setDivideRatio(&r, 0, 33);
             AD9512_writeDivideRatio(&r, 5);
         },
         {"F f9 m0 > 20 4b 00 11", "F f9 m0 > 20 4b 00 12", "F f9 m0 > 20 4b 00 ff", "F f9 m0 > 20 4b 00 ff"}},
        {"reset: soft reset and back, defaults again", init,
         [](Ad9512Chip& r) {
             // Ratio 8 gives 0x33, which differs from output 1's default of 0x11, so the check
             // after the reset can tell a reloaded image from a leftover one.
             AD9512_setDivideRatio(&r, 1, 8);
             std::string out = chipbus_debug([&] { AD9512_reset(&r); });
             // 0x34 is the serial port image 0x10 with 0x20 and 0x04 set; the second write clears
             // those two bits again.
             EXPECT_EQ(out, "AD9512_reset(): data 0x34\nAD9512_reset(): data 0x10\n");
             EXPECT_EQ(r.divider[1], 0x11);
         },
         {"F f9 m0 > 20 4d 00 33", "F f9 m0 > 00 00 34", "F f9 m0 > 00 00 10"}},
    };
    chipbus_runGolden(rows, {{kClock, 0}});
}

TEST(Ad9467Golden, Frames)
{
    auto init = [](Ad9467Chip& r) { AD9467_init(&r, kAdc); };
    std::vector<GoldenRow<Ad9467Chip>> rows = {
        {"output formats and bits, each followed by the transfer", init,
         [](Ad9467Chip& r) {
             // The init leaves the output mode at 0x08 and each setter changes its own bit of that
             // image: 0x01 for two's complement, 0x04 for invert, 0x10 for disable. The last frame
             // is therefore 0x1c, with invert still set.
             EXPECT_EQ(AD9467_setOutputMode2Complement(&r), 0);
             EXPECT_EQ(AD9467_setOutputModeOffsetBinary(&r), 0);
             AD9467_setOutputModeInvert(&r);
             AD9467_setOutputModeDisable(&r);
             // This one takes no record and sends nothing; the eight expected frames all belong to
             // the four calls above.
             EXPECT_EQ(AD9467_setOutputModeLvds(), 0);
         },
         {"F fa m0 > 00 14 09", "F fa m0 > 00 ff 01", "F fa m0 > 00 14 08", "F fa m0 > 00 ff 01",
          "F fa m0 > 00 14 0c", "F fa m0 > 00 ff 01", "F fa m0 > 00 14 1c", "F fa m0 > 00 ff 01"}},
        {"test mode keeps three bits; references", init,
         [](Ad9467Chip& r) {
             // 9 is binary 1001; its low three bits leave 1, the value in the frame.
             EXPECT_EQ(AD9467_setTestMode(&r, 9), 0);
             EXPECT_EQ(AD9467_enableIntVCM(&r), 0);
             EXPECT_EQ(AD9467_enableExtVoltageRef(&r), 0);
             EXPECT_EQ(AD9467_disableExtVoltageRef(&r), 0);
         },
         {"F fa m0 > 00 0d 01", "F fa m0 > 00 ff 01", "F fa m0 > 00 2c 00", "F fa m0 > 00 ff 01",
          "F fa m0 > 00 0f 80", "F fa m0 > 00 ff 01", "F fa m0 > 00 0f 00", "F fa m0 > 00 ff 01"}},
        {"AD9268: init sends nothing; LVDS, two's complement, test mode", nullptr,
         [](Ad9467Chip& r) {
             // The AD9268 functions share the Ad9467Chip record but start from their own init,
             // hence no setup function for this row.
             AD9268_init(&r, kAdc);
             AD9268_setOutputModeLvds(&r);
             EXPECT_EQ(AD9268_setOutputMode2Complement(&r), 0);
             EXPECT_EQ(AD9268_setTestMode(&r, 7), 0);
             // Only the format bit is cleared, 0x41 to 0x40, so the LVDS choice made earlier in
             // the row survives.
             EXPECT_EQ(AD9268_setOutputModeOffsetBinary(&r), 0);
         },
         {"F fa m0 > 00 14 40", "F fa m0 > 00 ff 01", "F fa m0 > 00 14 41", "F fa m0 > 00 ff 01",
          "F fa m0 > 00 0d 07", "F fa m0 > 00 ff 01", "F fa m0 > 00 14 40", "F fa m0 > 00 ff 01"}},
    };
    chipbus_runGolden(rows, {{kAdc, 0}});
}

// The soft reset, its 1 ms, the analog input and buffer current, transfer.
TEST_F(ChipBusTest, Ad9467InitResetsAndWaits)
{
    Ad9467Chip r{};
    AD9467_init(&r, kAdc);
    EXPECT_EQ(r.outputMode, 0x08);
    // The stamps count microseconds from the start, not from the previous frame. The wait comes
    // after the reset bits are released (0x18), and one transfer at the end covers both register
    // writes.
    EXPECT_EQ(chipbus::timedLog(), (Lines{"+0 F fa m0 > 00 00 3c", "+0 F fa m0 > 00 00 18", "+1000 F fa m0 > 00 15 0f",
                                          "+1000 F fa m0 > 00 2c 04", "+1000 F fa m0 > 00 ff 01"}));
}

TEST(Adf4002Golden, Frames)
{
    // This setup sends four frames of its own, which the rows using it do not list.
    auto init = [](Adf4002Chip& r) { ADF4002_init(&r, kClock, 0); };
    std::vector<GoldenRow<Adf4002Chip>> rows = {
        {"init: function latch with counter reset, R, N, function latch running", nullptr,
         [](Adf4002Chip& r) {
             ADF4002_init(&r, kClock, 0);
             // The two lowest bits of every word select the latch: 0 is R, 1 is N, 2 is function
             // and 3 is initialization. The first function write has 0x04 added to hold the
             // counters in reset while R and N are loaded.
             EXPECT_EQ(r.funcLatch, 0x1F8002u);
             EXPECT_EQ(r.fRef.integer, 100'000'000);
         },
         {"F f9 m0 > 1f 80 06", "F f9 m0 > 00 00 04", "F f9 m0 > 00 01 01", "F f9 m0 > 1f 80 02"}},
        {"the generation-1 board's settings", init,
         [](Adf4002Chip& r) {
             ADF4002_powerUp(&r);
             // N goes out before R. 25 shifted left by eight plus the latch bits is 0x1901, and 2
             // shifted left by two is 0x08.
             ADF4002_setManualRNConfig(&r, 2, 25);
             ADF4002_setMUX(&r, 1);
         },
         {"F f9 m0 > 1f 80 02", "F f9 m0 > 00 19 01", "F f9 m0 > 00 00 08", "F f9 m0 > 1f 80 12"}},
        {"charge pump, polarity, three-state, power, counter operation", init,
         [](Adf4002Chip& r) {
             // The current fills two three-bit fields from bit 15 up. 3 in both is binary 011011,
             // which turns 0x1F8002 into 0x0D8002.
             ADF4002_setCpCurrent(&r, 3);
             ADF4002_setCPPolarity(&r, 1);
             ADF4002_enableCPThreeState(&r);
             ADF4002_disableCPThreeStateSync(&r);
             ADF4002_powerDown(&r);
             ADF4002_setCounterOperationReset(&r);
             ADF4002_setCounterOperationNormal(&r);
             // The initialization latch goes out with nothing but its select bits; the function
             // settings built up above are not copied into it.
             ADF4002_writeInitLatch(&r);
         },
         {"F f9 m0 > 0d 80 02", "F f9 m0 > 0d 80 82", "F f9 m0 > 0d 81 82", "F f9 m0 > 0d 80 82",
          "F f9 m0 > 0d 80 8a", "F f9 m0 > 0d 80 8e", "F f9 m0 > 0d 80 8a", "F f9 m0 > 00 00 03"}},
        {"R and N from 10 MHz and 125 MHz: 5 MHz at the phase detector", init,
         [](Adf4002Chip& r) {
             ZrFrequency ref{10'000'000, 0}, clk{125'000'000, 0};
             // Each setter recalculates and writes N and R at once from both frequencies, so this
             // call still uses the 100 MHz reference left by the init. Swapping the two calls
             // would change the first pair of frames.
             EXPECT_EQ(ADF4002_setPLLClk(&r, &clk), 0);
             EXPECT_EQ(ADF4002_setPLLRef(&r, &ref), 0);
             EXPECT_EQ(r.R, 2u);
             EXPECT_EQ(r.N, 25u);
         },
         // 100 MHz to 125 MHz first: R 32, N 40 after the halvings
         {"F f9 m0 > 00 28 01", "F f9 m0 > 00 00 80", "F f9 m0 > 00 19 01", "F f9 m0 > 00 00 08"}},
    };
    chipbus_runGolden(rows, {{kClock, 0}});
}

// With the flag set, every latch write but the synchronous one is followed
// by the device's IO update.
TEST_F(ChipBusTest, Adf4002IoUpdateFollowsItsWritesWhenAsked)
{
    // Routed before the init so that the updates the init triggers are logged as IOUPD as well.
    chipbus::routeIoupdate();
    Adf4002Chip r{};
    ADF4002_initIoupdate(&r, kClock, 0, 0, 1);
    // Three-state is already off, so the word equals the previous one; the missing IOUPD after it
    // is what matters.
    ADF4002_disableCPThreeStateSync(&r);
    EXPECT_EQ(chipbus::log(), (Lines{"F f9 m0 > 1f 80 06", "IOUPD", "F f9 m0 > 00 00 04", "IOUPD",
                                     "F f9 m0 > 00 01 01", "IOUPD", "F f9 m0 > 1f 80 02", "IOUPD",
                                     "F f9 m0 > 1f 80 02"}));
}

TEST_F(ChipBusTest, Adf4002CalcNRRefusesAZeroFrequency)
{
    Adf4002Chip r{};
    ADF4002_init(&r, kClock, 0);
    // Drops the init's frames, so the empty log at the end speaks for the calculation alone.
    chipbus::clearLog();
    // Set directly in the record, since going through the setter would already calculate and
    // write.
    r.fClk = ZrFrequency{0, 0};
    int rc = 0;
    EXPECT_EQ(chipbus_stdout([&] { rc = ADF4002_calcNR(&r); }),
              "ADF4002_calcNR() warning: zero REF of VCO clock, can not calculate N and R\n");
    EXPECT_EQ(rc, -221);
    EXPECT_EQ(chipbus::log(), Lines{});
}

TEST(Ltc6950Golden, Frames)
{
    auto init = [](Ltc6950Chip& r) { LTC6950_init(&r, kClock, 0); };
    std::vector<GoldenRow<Ltc6950Chip>> rows = {
        {"init: the default image in one frame", nullptr,
         [](Ltc6950Chip& r) { EXPECT_EQ(LTC6950_init(&r, kClock, 0), 0); }, {ltcFrame({})}},
        {"the debug image", nullptr, [](Ltc6950Chip& r) { EXPECT_EQ(LTC6950_init_debug(&r, kClock, 0), 0); },
         {ltcFrame({{0x04, 0x0C}, {0x0E, 0x80}, {0x0F, 0x84}})}},
        {"R divider: the default image, then registers 7 and 8", init,
         [](Ltc6950Chip& r) { EXPECT_EQ(LTC6950_set_R_div(&r, 0x305), 0); },
         {ltcFrame({}), ltcFrame({{0x07, 0x03}, {0x08, 0x05}})}},
        {"charge pump: each change starts from the default image", init,
         [](Ltc6950Chip& r) {
             // 10 fits in the low byte, so only register 8 changes. The frames for sink and source
             // show register 8 back at its default: the divider set here is not carried over.
             EXPECT_EQ(LTC6950_set_R_div(&r, 10), 0);
             EXPECT_EQ(LTC6950_CP_sink(&r), 0);
             EXPECT_EQ(LTC6950_CP_source(&r), 0);
         },
         {ltcFrame({}), ltcFrame({{0x08, 0x0A}}), ltcFrame({}), ltcFrame({{0x06, 0x05}}), ltcFrame({}),
          ltcFrame({{0x06, 0x06}})}},
    };
    chipbus_runGolden(rows, {{kClock, 0}});
}

// A failed write prints the chip's block; the AD9467's result is -200 and
// its transfer is skipped.
TEST_F(ChipBusTest, FailedWritesPrintTheirBlocks)
{
    Ad9512Chip clock{};
    AD9512_init(&clock, kClock, 0);
    Adf4002Chip pll{};
    ADF4002_init(&pll, kClock, 0);
    Ltc6950Chip ltc{};
    LTC6950_init(&ltc, kClock, 0);
    Ad9467Chip adc{};
    AD9268_init(&adc, kAdc);
    // All four chips are initialised while transfers still work, so the messages and results below
    // come only from the calls under test.
    chipbus::clearLog();
    chipbus::failTransfers(true);
    EXPECT_EQ(chipbus_stderr([&] { AD9512_update(&clock); }),
              "ERROR - update failed for: AD9512\n" + chipbus_icLine(&clock) + "\tboard: 0\n\taddress: 249\n");
    EXPECT_EQ(chipbus_stderr([&] { ADF4002_setMUX(&pll, 1); }),
              "ERROR - writing FUNCTION latch failed for: ADF4002\n" + chipbus_icLine(&pll) +
                  "\tboard: 0\n\taddress: 249\n");
    // 0x1F8002 with multiplexer value 1 shifted left by four. The image is changed before the
    // write, so after a failure it can differ from what the chip holds.
    EXPECT_EQ(pll.funcLatch, 0x1F8012u);  // the image keeps the change
    int rc = 0;
    EXPECT_EQ(chipbus_stderr([&] { rc = LTC6950_update(&ltc); }),
              "ERROR - update failed for: LTC6950\n" + chipbus_icLine(&ltc) + "\tboard: 0\n\taddress: 249\n");
    EXPECT_EQ(rc, -200);
    EXPECT_EQ(AD9268_setTestMode(&adc, 7), -200);
    chipbus::failTransfers(false);
    // Failed transfers leave no entry in the log.
    EXPECT_EQ(chipbus::log(), Lines{});
}

TEST_F(ChipBusTest, PrintInfoShowsTheImages)
{
    Ad9512Chip clock{};
    AD9512_init(&clock, kClock, 0);
    std::string info = chipbus_stdout([&] { AD9512_printInfo(&clock); });
    EXPECT_NE(info.find("\toutput1:\n\t\tpwr = 0\n\t\tdivr = 0x11\n\t\tbyp = 0\n"), std::string::npos) << info;
    // Output 3 prints a divider of 0x0, unlike output 1 with its default of 0x11.
    EXPECT_NE(info.find("\toutput3:\n\t\tpwr = 0\n\t\tdivr = 0x0\n"), std::string::npos) << info;
    Adf4002Chip pll{};
    ADF4002_init(&pll, kClock, 0);
    info = chipbus_stdout([&] { ADF4002_printInfo(&pll); });
    // The counters are printed as whole latch words: R = 1 becomes 0x4, and N = 1 becomes 0x101
    // including its select bit.
    EXPECT_NE(info.find("\tf_ref = 100000000\n\tf_clk = 100000000\n\tR = 1\tN = 1\n\tr_counter = 0x4\n"
                        "\tn_counter = 0x101\n\tfunc_latch = 0x1F8002\n\n"),
              std::string::npos)
        << info;
}

}  // namespace

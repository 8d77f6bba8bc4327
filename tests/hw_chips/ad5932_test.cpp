// The LF generator's sweep DDS: the frames of its constructors and
// operations against the controller board's slave word, its printouts.
#include <string>

#include <gtest/gtest.h>

#include "chip_bus.h"
#include "hw/chips/ad5932.h"

namespace {

// The low byte, 0xF4, is the address the frames show as f4. AD5932_printInfo prints the whole
// word, 1330420 in decimal.
constexpr SpiSlaveAddress kSlave = 0x144CF4;

ZrFrequency hz(int64_t integer)
{
    return ZrFrequency{integer, 0};
}

// Row setup that leaves a 10 MHz reference, a 5 MHz output and the word 0x800000. The frames it
// sends are not in a row's expected list, which covers the calls under test alone.
void atTenMegahertz(Ad5932Chip& r)
{
    AD5932_init(&r, kSlave, 0);
    AD5932_setRefFreq(&r, hz(10'000'000));
}

TEST(Ad5932Golden, Frames)
{
    // A row holds a title, a setup (nullptr for none), the calls under test and their frames. In a
    // frame f4 is the address, m1 the mode, and the bytes after > are sent.
    std::vector<GoldenRow<Ad5932Chip>> rows = {
        {"init: control, 5 MHz against 50 MHz, no increment", nullptr,
         [](Ad5932Chip& r) {
             EXPECT_EQ(AD5932_init(&r, kSlave, 0), 0);
             // 5/50 of 2^24 is 1677721.6, cut to 0x199999. It goes out in 12-bit halves, low half
             // first: 0x999 behind a leading C, then 0x199 behind a leading D.
             EXPECT_EQ(r.ftw.word, 0x199999u);
             EXPECT_EQ(r.ftw.width, 24);
             EXPECT_EQ(r.control, 0x0EFB);
         },
         {"F f4 m1 > 0e fb", "F f4 m1 > c9 99 d1 99", "F f4 m1 > 20 00 30 00"}},
        {"cpolinv sends in mode 1", nullptr, [](Ad5932Chip& r) { EXPECT_EQ(AD5932_init_cpolinv(&r, kSlave, 0), 0); },
         {"F f4 m1 > 0e fb", "F f4 m1 > c9 99 d1 99", "F f4 m1 > 20 00 30 00"}},
        {"the 10 MHz reference rewrites the start word only", [](Ad5932Chip& r) { AD5932_init(&r, kSlave, 0); },
         [](Ad5932Chip& r) {
             EXPECT_EQ(AD5932_setRefFreq(&r, hz(10'000'000)), 0);
             EXPECT_EQ(r.ftw.word, 0x800000u);
         },
         {"F f4 m1 > c0 00 d8 00"}},
        {"400 Hz: the DAC enabled, word 671", atTenMegahertz,
         [](Ad5932Chip& r) {
             // The bit is cleared by hand so that the control frame 0e fb shows setStartFreq
             // putting it back. 400 Hz out of 10 MHz gives 671.09, cut to 671 or 0x29F, hence c2
             // 9f and d0 00.
             r.control &= uint16_t(~AD5932_CTRL_DAC_ENABLE);
             EXPECT_EQ(AD5932_setStartFreq(&r, hz(400)), 0);
             EXPECT_EQ(r.ftw.word, 671u);
         },
         {"F f4 m1 > 0e fb", "F f4 m1 > c2 9f d0 00"}},
        {"divider 3 as 2; the frequencies stay", atTenMegahertz,
         [](Ad5932Chip& r) {
             // The word is 2^24 over the divider, taken down to a power of two: 3 counts as 2 and
             // gives 0x800000, while 16 gives 0x100000.
             EXPECT_EQ(AD5932_setPow2Divider(&r, 3), 0);
             EXPECT_EQ(r.ftw.word, 0x800000u);
             EXPECT_EQ(r.ftw.f_out.integer, 5'000'000);
         },
         {"F f4 m1 > 0e fb", "F f4 m1 > c0 00 d8 00"}},
        {"divider 1: 2^24, whose 24 bits are zero", atTenMegahertz,
         [](Ad5932Chip& r) { EXPECT_EQ(AD5932_setPow2Divider(&r, 1), 0); },
         {"F f4 m1 > 0e fb", "F f4 m1 > c0 00 d0 00"}},
        {"divider 16", atTenMegahertz, [](Ad5932Chip& r) { EXPECT_EQ(AD5932_setPow2Divider(&r, 16), 0); },
         {"F f4 m1 > 0e fb", "F f4 m1 > c0 00 d1 00"}},
        {"the three bit pairs, one control frame each", atTenMegahertz,
         [](Ad5932Chip& r) {
             // Each pair changes one bit of 0x0EFB and puts it back: 0x100, then 0x200, then
             // 0x400.
             AD5932_enableMsbout(&r);
             AD5932_disableMsbout(&r);
             AD5932_setTriangleOut(&r);
             AD5932_setSineOut(&r);
             AD5932_powerDown(&r);
             AD5932_powerUp(&r);
         },
         {"F f4 m1 > 0f fb", "F f4 m1 > 0e fb", "F f4 m1 > 0c fb", "F f4 m1 > 0e fb", "F f4 m1 > 0a fb",
          "F f4 m1 > 0e fb"}},
    };
    chipbus_runGolden(rows, {{0xF4, 1}});
}

TEST(Ad5932Golden, CpolnormSendsInMode0)
{
    std::vector<GoldenRow<Ad5932Chip>> rows = {
        {"cpolnorm", nullptr, [](Ad5932Chip& r) { EXPECT_EQ(AD5932_init_cpolnorm(&r, kSlave, 0), 0); },
         {"F f4 m0 > 0e fb", "F f4 m0 > c9 99 d1 99", "F f4 m0 > 20 00 30 00"}},
    };
    chipbus_runGolden(rows, {{0xF4, 0}});
}

TEST_F(ChipBusTest, Ad5932PrintsItsLowTwelveControlBits)
{
    Ad5932Chip r{};
    AD5932_init(&r, kSlave, 0);
    std::string out = chipbus_stdout([&] { AD5932_printInfo(&r); });
    char head[64];
    snprintf(head, sizeof head, "AD5932: %p\n", static_cast<void*>(&r));
    char ftw[64];
    snprintf(ftw, sizeof ftw, "\tFTW instance = %p\n", static_cast<void*>(&r.ftw));
    EXPECT_EQ(out, std::string(head) + "\tboard = 0\n\taddress = 1330420\n\tctrl register = 0xEFB\n" + ftw + "\n");
}

TEST_F(ChipBusTest, Ad5932FailedFrameReportsAndKeepsTheImage)
{
    Ad5932Chip r{};
    AD5932_init(&r, kSlave, 0);
    chipbus::failTransfers(true);
    std::string err = chipbus_stderr([&] { EXPECT_NE(AD5932_setStartFreq(&r, hz(400)), 0); });
    chipbus::failTransfers(false);
    EXPECT_NE(err.find("ERROR - writing value failed for: AD5932\n"), std::string::npos) << err;
    EXPECT_NE(err.find(chipbus_icLine(&r)), std::string::npos);
    // The new 400 Hz stays in the struct although its frame failed, so the image holds what was
    // asked for, not what the chip received.
    EXPECT_EQ(r.ftw.f_out.integer, 400);
    EXPECT_EQ(r.control & AD5932_CTRL_DAC_ENABLE, AD5932_CTRL_DAC_ENABLE);
}

}  // namespace

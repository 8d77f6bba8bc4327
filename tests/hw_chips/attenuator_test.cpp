// Step attenuators: DAT-31 in chip-select and latch-enable mode, ADRF57X0.
#include <string>

#include <gtest/gtest.h>

#include "chip_bus.h"
#include "hw/chips/adrf57x0.h"
#include "hw/chips/dat31.h"

namespace {

using Lines = std::vector<std::string>;

TEST(Dat31Golden, Frames)
{
    std::vector<GoldenRow<Dat31Chip>> rows = {
        {"chip-select mode: init, 100 steps held to 63, no step past 63", nullptr,
         [](Dat31Chip& r) {
             EXPECT_EQ(DAT31_initChipSelect(&r, 0xA8), 0);
             // A step past the range is held and not refused: 100 returns 0 and sends 63 as 3f.
             // The increase after it finds the step at its limit, so it returns 0 without a frame.
             EXPECT_EQ(DAT31_setAttenuation(&r, 100), 0);
             EXPECT_EQ(r.step, 63);
             EXPECT_EQ(DAT31_increaseAttenuation(&r), 0);
             EXPECT_EQ(r.step, 63);
         },
         {"F a8 m0 > 00", "F a8 m0 > 3f"}},
        {"latch-enable mode: the byte is latched, no frame", nullptr,
         [](Dat31Chip& r) {
             // Plain init selects latch-enable mode, which the log marks with L in place of F. The
             // first setting, 0, is sent in both modes.
             EXPECT_EQ(DAT31_init(&r, 0xA8, 1), 0);
             EXPECT_EQ(r.mode, 2u);
         },
         {"L a8 > 00"}},
    };
    chipbus_runGolden(rows, {{0xA8, 0}});
}

TEST(Adrf57x0Golden, Frames)
{
    std::vector<GoldenRow<Adrf57x0Chip>> rows = {
        {"init, 64 steps held to 63", nullptr,
         [](Adrf57x0Chip& r) {
             EXPECT_EQ(ADRF57X0_init(&r, 0xA9), 0);
             EXPECT_EQ(ADRF57X0_setAttenuation(&r, 64), 0);
             EXPECT_EQ(ADRF57X0_getAttenuation(&r), 63u);
         },
         {"F a9 m0 > 00", "F a9 m0 > 3f"}},
    };
    chipbus_runGolden(rows, {{0xA9, 0}});
}

class AttenuatorTest : public ChipBusTest {};

TEST_F(AttenuatorTest, StepsUpAndDownWithinTheRange)
{
    Dat31Chip r{};
    DAT31_initChipSelect(&r, 0xA8);
    chipbus::clearLog();
    EXPECT_EQ(DAT31_decreaseAttenuation(&r), 0);  // at 0: nothing
    EXPECT_EQ(DAT31_increaseAttenuation(&r), 0);
    EXPECT_EQ(DAT31_setAttenuation(&r, 62), 0);
    EXPECT_EQ(DAT31_increaseAttenuation(&r), 0);
    EXPECT_EQ(DAT31_decreaseAttenuation(&r), 0);
    // Five calls give four frames, as the decrease at 0 sends nothing. The others send steps 1,
    // 62, 63 and 62 again.
    EXPECT_EQ(chipbus::log(), (Lines{"F a8 m0 > 01", "F a8 m0 > 3e", "F a8 m0 > 3f", "F a8 m0 > 3e"}));

    Adrf57x0Chip a{};
    EXPECT_EQ(ADRF57X0_initMaxAttenuation(&a, 0xA9), 0);
    EXPECT_EQ(ADRF57X0_getAttenuationMax(&a), 63u);
    EXPECT_EQ(ADRF57X0_setSpiClock(&a, 9), 0);
    // The clock setting sits from bit 18 up in the slave word, above the address. The 9 passed in
    // ends up as 1 there, and the call still returns 0.
    EXPECT_EQ(a.slave, 0xA9u | 1u << 18);
    EXPECT_EQ(chipbus::log().back(), "F a9 m0 > 3f");
}

TEST_F(AttenuatorTest, FailedWritesReturn200AndTheStepIsResent)
{
    Dat31Chip dat{};
    DAT31_initChipSelect(&dat, 0xA8);
    Adrf57x0Chip adrf{};
    ADRF57X0_init(&adrf, 0xA9);
    chipbus::clearLog();
    chipbus::failTransfers(true);
    int rc = 0;
    std::string err = chipbus_stderr([&] { rc = DAT31_setAttenuation(&dat, 20); });
    EXPECT_EQ(rc, -200);
    std::string ic = chipbus_icLine(&dat);
    EXPECT_EQ(err, "ERROR - writing value failed for: DAT31\n" + ic + "\tboard: 0\n\taddress: 168\n");
    chipbus_stderr([&] { EXPECT_EQ(DAT31_increaseAttenuation(&dat), -200); });
    EXPECT_EQ(ADRF57X0_setAttenuation(&adrf, 30), -200);
    // The step is stored before the write and stays when the write fails. The increase therefore
    // starts from the failed 20 and gets to 21, though the chip has received neither.
    EXPECT_EQ(dat.step, 21);
    EXPECT_EQ(ADRF57X0_getAttenuation(&adrf), 30u);

    chipbus::failTransfers(false);
    // writeValue sends the stored step again, 21 as 15 and 30 as 1e, which brings the chip back in
    // line with the struct. The failed attempts are not in the log, so these two frames are its
    // whole content.
    EXPECT_EQ(DAT31_writeValue(&dat), 0);
    EXPECT_EQ(ADRF57X0_writeValue(&adrf), 0);
    EXPECT_EQ(chipbus::log(), (Lines{"F a8 m0 > 15", "F a9 m0 > 1e"}));
}

TEST_F(AttenuatorTest, PrintInfo)
{
    Dat31Chip r{};
    DAT31_init(&r, 0xA8, 4);
    DAT31_setAttenuation(&r, 7);
    // Returns the struct, unlike ADRF57X0_setSpiClock, which returns a status. The printed address
    // is the whole slave word, clock bits included: 168 + 3 * 262144 = 786600.
    EXPECT_EQ(DAT31_setSpiClock(&r, 3), &r);
    char text[96];
    snprintf(text, sizeof text, "DAT31: %p\n\tboard = 4\n\taddress = %u\n\tvalue = 7\n\n", static_cast<void*>(&r),
             0xA8u | 3u << 18);
    EXPECT_EQ(chipbus_stdout([&] { DAT31_printInfo(&r); }), text);
}

}  // namespace

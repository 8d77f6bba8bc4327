// Converters read back: AD7940, AD7680 and the TC77 temperature sensor.
// Golden frames with the values decoded, then failed reads, which keep the
// last good value.
#include <string>

#include <gtest/gtest.h>

#include "chip_bus.h"
#include "hw/chips/ad7680.h"
#include "hw/chips/ad7940.h"
#include "hw/chips/tc77.h"

namespace {

using Lines = std::vector<std::string>;

TEST(Ad7940Golden, Frames)
{
    std::vector<GoldenRow<Ad7940Chip>> rows = {
        {"init reads twice from the model", nullptr,
         [](Ad7940Chip& r) {
             chipbus::modelAd7940(0xA1, 0x0FFF);
             // The model's 0x0FFF appears on the wire as 1f fe, the code moved up by one bit.
             EXPECT_EQ(AD7940_init(&r, 0xA1, 2), 0);
             EXPECT_EQ(r.value, 0x0FFF);
         },
         {"F a1 m1 < 1f fe", "F a1 m1 < 1f fe"}},
        {"scripted frames: the code is bits 14-1", nullptr,
         [](Ad7940Chip& r) {
             // The slave is set by hand because init would use up the two scripted answers. 0x1FFE
             // shifted right by one is 0x0FFF, and 0x7FFE gives 0x3FFF, the largest 14-bit code.
             r.slave = 0xA1;
             chipbus::answer(0xA1, {0x1F, 0xFE, 0x7F, 0xFE});
             EXPECT_EQ(AD7940_readValue(&r), 0);
             EXPECT_EQ(r.value, 0x0FFF);
             EXPECT_EQ(AD7940_readValue(&r), 0);
             EXPECT_EQ(r.value, 0x3FFF);
         },
         {"F a1 m1 < 1f fe", "F a1 m1 < 7f fe"}},
    };
    chipbus_runGolden(rows, {{0xA1, 1}});
}

TEST(Ad7680Golden, Frames)
{
    std::vector<GoldenRow<Ad7680Chip>> rows = {
        {"init reads once: bits 20-5 of 24 clocks", nullptr,
         [](Ad7680Chip& r) {
             chipbus::answer(0xF3, {0x0F, 0xFF, 0xF0});
             // init returns the value it read, not a status as AD7940_init does. 0x0FFFF0 shifted
             // right by 5 is 0x7FFF; the bits below are dropped.
             EXPECT_EQ(AD7680_init(&r, 0xF3), 0x7FFF);
             EXPECT_EQ(r.value, 0x7FFF);
         },
         {"F f3 m0 < 0f ff f0"}},
    };
    chipbus_runGolden(rows, {{0xF3, 0}});
}

TEST(Tc77Golden, Frames)
{
    std::vector<GoldenRow<Tc77Chip>> rows = {
        {"init reads 25.0, the next read -1.0", nullptr,
         [](Tc77Chip& r) {
             chipbus::answer(0xF6, {0x0C, 0x87, 0xFF, 0x80});
             // The temperature is the signed 16-bit word shifted right by 3, in steps of 0.0625.
             // 0x0C87 gives 400 steps or 25.0, its low three bits being ignored; 0xFF80 is -128,
             // so -16 steps or -1.0.
             EXPECT_EQ(TC77_init(&r, 0xF6, 1), 25.0f);
             EXPECT_EQ(TC77_getTemperature(&r), -1.0f);
         },
         {"F f6 m0 < 0c 87", "F f6 m0 < ff 80"}},
    };
    chipbus_runGolden(rows, {{0xF6, 0}});
}

class AdcTest : public ChipBusTest {};

TEST_F(AdcTest, ModelsGiveTheirValues)
{
    chipbus::modelAd7940(0xA1, 0x2ABC);
    chipbus::modelAd7680(0xF3, 0xBEEF);
    Ad7940Chip adc{};
    EXPECT_EQ(AD7940_init(&adc, 0xA1, 0), 0);
    EXPECT_EQ(AD7940_getValue(&adc), 0x2ABC);
    // 0xBEEF has its top bit set, so the check also shows that the 16-bit value does not come back
    // negative.
    Ad7680Chip old{};
    EXPECT_EQ(AD7680_init(&old, 0xF3), 0xBEEF);

    // The list holds both signs, zero and one step of 0.0625 either way. They are multiples of
    // 1/16, which a float holds exactly, so the comparison can ask for equality.
    const double temperatures[] = {25.0, -1.0, 0.0, -40.0, 125.0, 0.0625, -0.0625};
    for (double t : temperatures) {
        chipbus::modelTc77(0xF6, t);
        Tc77Chip sensor{};
        EXPECT_EQ(TC77_init(&sensor, 0xF6, 0), float(t)) << t;
    }
}

TEST_F(AdcTest, Ad7940FailedReadKeepsTheLastGoodCode)
{
    chipbus::modelAd7940(0xA1, 0x1234);
    Ad7940Chip r{};
    AD7940_init(&r, 0xA1, 0);
    chipbus::failTransfers(true);
    // getValue hands out the stored code and cannot show that the bus failed; readValue returns
    // the status. A struct that has never had a good read keeps 0.
    EXPECT_EQ(AD7940_getValue(&r), 0x1234);
    EXPECT_EQ(AD7940_readValue(&r), -200);
    EXPECT_EQ(r.value, 0x1234);
    Ad7940Chip fresh{};
    EXPECT_EQ(AD7940_init(&fresh, 0xA1, 0), -200);
    EXPECT_EQ(fresh.value, 0);
}

TEST_F(AdcTest, Ad7680FailedReadKeepsThePreviousValue)
{
    chipbus::modelAd7680(0xF3, 0x4321);
    Ad7680Chip r{};
    AD7680_init(&r, 0xF3);
    chipbus::failTransfers(true);
    EXPECT_EQ(AD7680_getValue(&r), 0x4321);
}

TEST_F(AdcTest, Tc77FailedReadKeepsTheTemperature)
{
    chipbus::modelTc77(0xF6, 25.0);
    Tc77Chip r{};
    EXPECT_EQ(TC77_init(&r, 0xF6, 5), 25.0f);
    chipbus::failTransfers(true);
    float t = 0;
    // getTemperature keeps quiet about the failure, while the _async call reports the same failure
    // on stderr. Both return the last good 25.0, so the return value does not reveal the failure
    // in either case.
    EXPECT_EQ(chipbus_stderr([&] { t = TC77_getTemperature(&r); }), "");
    EXPECT_EQ(t, 25.0f);
    EXPECT_EQ(TC77_readValue(&r), 25.0f);
    std::string err = chipbus_stderr([&] { t = TC77_getTemperature_async(&r); });
    EXPECT_EQ(t, 25.0f);
    EXPECT_EQ(err, "ERROR - reading temperature failed for: TC77\n" + chipbus_icLine(&r) +
                       "\tboard: 5\n\taddress: 246\n\n");
    chipbus::failTransfers(false);
    chipbus::modelTc77(0xF6, -12.5);
    // Once the transfers work again the next read replaces the kept 25.0: -12.5 is -200 steps of
    // 0.0625.
    EXPECT_EQ(TC77_readValue_async(&r), -12.5f);
}

TEST_F(AdcTest, PrintInfo)
{
    chipbus::modelAd7940(0xA1, 100);
    chipbus::modelTc77(0xF6, 25.0);
    Ad7940Chip adc{};
    AD7940_init(&adc, 0xA1, 2);
    Tc77Chip sensor{};
    TC77_init(&sensor, 0xF6, 1);
    char text[128];
    // Address and value are printed in decimal, so 0xA1 appears as 161. The struct's own address
    // is part of the text, which is why the expected string is built at run time.
    snprintf(text, sizeof text, "AD7940: %p\n\tboard = 2\n\taddress = 161\n\tvalue = 100\n\n",
             static_cast<void*>(&adc));
    EXPECT_EQ(chipbus_stdout([&] { AD7940_printInfo(&adc); }), text);
    snprintf(text, sizeof text, "TC77: %p\n\tboard = 1\n\taddress = 246\n\ttemperature = 25.000000\n\n",
             static_cast<void*>(&sensor));
    EXPECT_EQ(chipbus_stdout([&] { TC77_printInfo(&sensor); }), text);
    // The caller supplies the middle of the message; the chip's name, board and address are added
    // around it.
    EXPECT_EQ(chipbus_stderr([&] { AD7940_printErrMsg(&adc, "reading value failed for"); }),
              "ERROR - reading value failed for: AD7940\n" + chipbus_icLine(&adc) + "\tboard: 2\n\taddress: 161\n");
}

}  // namespace

// LMX2820: configuration and its default image, power-on, the field
// setters, the VCO plan, full assist, instant calibration with the lock
// poll, readback, and the mended failures, on the register-file model.
#include <cmath>
#include <cstring>
#include <string>

#include "core/zrdebug.h"
#include "lmx2820_fixture.h"
#include "platform/clock.h"

namespace {

using Lines = std::vector<std::string>;

// The fraction is in units of 2^-64 Hz, so uint64_t(1) << 63 stands for half a hertz.
ZrFrequency hz(int64_t integer, uint64_t fraction = 0)
{
    return ZrFrequency{integer, fraction};
}

// R0 to R113 as the chip's defaults list them.
const char* const kDefaultImage =
    "4070 57A0 B1F4 0041 4204 0032 0A43 00C8  C802 0005 0000 0602 0408 0038 3001 2001 "
    "271E 1440 03E8 2120 272C 1C64 E2BF 1102  0E34 0624 0DB0 8001 0639 318C B18C 0401 "
    "1001 0000 0000 3000 0038 0500 0000 03E8  0000 0000 0000 0000 0000 0000 0300 0300 "
    "4180 0000 0080 203F 0000 0000 0000 0002  0001 0001 0000 1388 01F4 03E8 0000 C350 "
    "4080 0001 003F 0000 0020 0011 000E 0000  0000 0000 0000 0000 0000 060C 0001 011E "
    "01C0 0000 0000 0F00 0040 0000 0040 FF00  03FF 0000 0000 0000 0000 1000 0000 0000 "
    "17F8 0000 1C80 19B9 0533 03E8 0028 0014  0014 000A 0000 0000 0000 0000 001F 0000 "
    "FFFF 0000";

// A copy of the registers held in the record, not of those in the model, so it can be compared
// before and after a call without touching the bus.
std::vector<uint16_t> image(const Lmx2820Chip* c)
{
    return std::vector<uint16_t>(c->reg, c->reg + LMX2820_REGISTERS);
}

TEST_F(Lmx2820Test, ConfigureGivesTheDefaultImageAndFallbackTablesWithoutTraffic)
{
    // The configuration runs once more inside the capture, because SetUp's run came before anyone
    // collected the messages about the missing tables.
    std::string out = chipbus_debug([&] { EXPECT_EQ(LMX2820_configure(chip, 0x1806A, 0), 0); });
    EXPECT_EQ(image(chip), lmx_words(kDefaultImage));
    EXPECT_EQ(frames(), Lines{});
    EXPECT_NE(out.find("LMX2820_LUT_tryLoadSynthCsv(): failed loading CSV SYNTH LUT, falling back to Automatic "
                       "configuration selection\n"),
              std::string::npos);
    EXPECT_NE(out.find("LMX2820_LUT_FILTER_tryLoadSynthCsv(): failed loading CSV SYNTH LUT, falling back to "
                       "Automatic configuration selection\n"),
              std::string::npos);
    EXPECT_EQ(chip->writeSlave, 0x6Au);  // bits 15 and 16 cleared
    EXPECT_EQ(chip->readSlave, 0x6Au);
    EXPECT_STREQ(chip->name, "LMX2820");
    EXPECT_STREQ(LMX2820_getLUTFilename(chip), "/velmora/dev/LMX2820_lut0.csv");
    EXPECT_STREQ(chip->filterLut.path, "/velmora/dev/LMX2820_lutFilter0.csv");
    EXPECT_EQ(chip->vcoLut.count, 2);
    EXPECT_EQ(chip->vcoLut.rows[1].frequency, 7'500'000'000u);
    EXPECT_EQ(chip->vcoLut.rows[1].capctrl, 220);
    EXPECT_EQ(chip->vcoLut.rows[0].daciset, 100);
    EXPECT_EQ(chip->filterLut.count, 2);
    EXPECT_EQ(chip->filterLut.rows[0].amp3Dacctrl, 1);
    EXPECT_EQ(chip->vcoMode, LMX2820_VCO_AUTO);
    EXPECT_EQ(chip->preR, 1u);

    // Either order of the presets on a cleared image, and the reset from a
    // changed one, give the same image.
    memset(chip->reg, 0, sizeof chip->reg);
    // The two presets own different bits or agree where they overlap. If one overwrote the other's
    // fields, this order would give another image.
    presetDefaultRegisterValues(chip);
    presetReservedRegisterValues(chip);
    EXPECT_EQ(image(chip), lmx_words(kDefaultImage));
    // A pattern with bits set in every register shows a register that the reset leaves out, which
    // a cleared image would hide wherever the default is 0.
    memset(chip->reg, 0xA5, sizeof chip->reg);
    EXPECT_EQ(LMX2820_resetRegisterSettings(chip), 0);
    EXPECT_EQ(image(chip), lmx_words(kDefaultImage));

    // A long name keeps 19 characters; the paths are built from them.
    LMX2820_configureCustomName(chip, kLmx, 257, std::string(40, 'N').c_str());
    EXPECT_EQ(std::string(chip->name), std::string(19, 'N'));
    // The index 257 shows up as 1, which is what remains of 0x101 in eight bits.
    EXPECT_EQ(std::string(chip->filterLut.path), "/velmora/dev/" + std::string(19, 'N') + "_lutFilter1.csv");
}

TEST_F(Lmx2820Test, PowerOnResetsAndWritesTheImageDownwards)
{
    chipbus::clearLog();
    int64_t t0 = platform_clock_ns();
    EXPECT_EQ(LMX2820_powerOn(chip), 0);
    EXPECT_GE(platform_clock_ns() - t0, 12'000'000);  // 1 + 1 + 10 ms and the gaps
    Lines timed = chipbus::timedLog();
    // Two writes of R0 for the reset, R112 down to R1 as 112 frames, and R0 once more: 2 + 112 + 1
    // = 115.
    ASSERT_EQ(timed.size(), 115u);
    // A frame is the register number and the value, high byte first. The first two differ in bit 1
    // of R0, which is set and then cleared 1 ms later; the times are in microseconds.
    EXPECT_EQ(timed[0], "+0 F 6a m0 > 00 40 72");
    EXPECT_EQ(timed[1], "+1000 F 6a m0 > 00 40 70");
    // From here the frame at index i carries register 114 - i, so index 113 is R1 and index 114 is
    // R0, which comes last.
    EXPECT_EQ(timed[2], "+2000 F 6a m0 > 70 ff ff");
    EXPECT_EQ(timed[3], "+2001 F 6a m0 > 6f 00 00");
    EXPECT_EQ(timed[4], "+2002 F 6a m0 > 6e 00 1f");
    EXPECT_EQ(timed[113], "+2111 F 6a m0 > 01 57 a0");
    EXPECT_EQ(timed[114], "+2112 F 6a m0 > 00 40 70");
    // The model holds the image; R113 was never written.
    std::vector<uint16_t> expected = lmx_words(kDefaultImage);
    for (uint8_t r = 0; r <= 112; ++r)
        EXPECT_EQ(simLmx2820_register(model, kLmx, r), expected[r]) << "R" << int(r);
    // 0x71 is R113. Its default is 0, so comparing values could not tell whether it was written,
    // and the frames are searched instead.
    for (const std::string& line : timed)
        EXPECT_EQ(line.find(" > 71 "), std::string::npos);
}

TEST_F(Lmx2820Test, FieldSetters)
{
    EXPECT_EQ(LMX2820_setChannelDivider(chip, 0, 8), 0);
    EXPECT_EQ(LMX2820_setChannelDivider(chip, 0, 2), 0);
    EXPECT_EQ(LMX2820_setChannelDivider(chip, 1, 128), 0);
    EXPECT_EQ(LMX2820_setChannelDivider(chip, 0, 3), 0);
    EXPECT_EQ(LMX2820_setChannelPower(chip, 0, 9), 0);
    // The divider code is the power of two less one: 8 gives 2 in bits 6 to 8 of R32, 128 gives 6
    // in bits 9 to 11. The divider 3 gives code 0, the same as 2, so the fourth frame repeats the
    // third.
    EXPECT_EQ(frames(), (Lines{"20 10 81", "20 10 01", "20 1c 01", "20 1c 01", "4f 01 1e"}));
    // The setter with 9 left R79 at its default 0x011E. The preset for channel 1 keeps the three
    // low bits instead, 9 & 7 = 1.
    LMX2820_presetChannelPower(chip, 1, 9);
    EXPECT_EQ(chip->reg[80] >> 6 & 7, 1);

    // Each limit belongs to the range below it: exactly 200 MHz is still code 0, and one hertz
    // more is code 1. The code is returned and also stored in bits 12 to 14 of R2.
    struct Oscin {
        int64_t hz;
        int code;
    } oscin[] = {{200'000'000, 0}, {200'000'001, 1}, {400'000'001, 2}, {800'000'000, 2}, {800'000'001, 3}};
    for (const Oscin& c : oscin) {
        ZrFrequency f = hz(c.hz);
        EXPECT_EQ(LMX2820_presetOscinRegisterSettings(chip, &f), c.code) << c.hz;
        EXPECT_EQ(chip->reg[2] >> 12 & 7, c.code);
    }

    // Two independent codes. The low one rises as the frequency falls below 10, 5 and 2.5 MHz, the
    // high one as it passes 100, 150 and 200 MHz. A frequency exactly on a limit keeps the smaller
    // code, and between 10 and 100 MHz both are 0.
    struct Pfd {
        int64_t hz;
        int low, high;  // R0 bits 7-8, 9-10
    } pfd[] = {{10'000'000, 0, 0},  {9'999'999, 1, 0},   {5'000'000, 1, 0},     {4'999'999, 2, 0},
               {2'500'000, 2, 0},   {2'499'999, 3, 0},   {100'000'000, 0, 0},   {100'000'001, 0, 1},
               {150'000'001, 0, 2}, {200'000'001, 0, 3}};
    for (const Pfd& c : pfd) {
        ZrFrequency f = hz(c.hz);
        LMX2820_presetPfdRegisterSettings(chip, &f);
        EXPECT_EQ(chip->reg[0] >> 7 & 3, c.low) << c.hz;
        EXPECT_EQ(chip->reg[0] >> 9 & 3, c.high) << c.hz;
    }

    // Held and masked values, and the recorded dividers.
    LMX2820_presetPllRpre(chip, 5000);
    // 4095 is the largest value of the 12-bit field. The record has to follow the register,
    // because later calculations use the recorded divider.
    EXPECT_EQ(chip->preR, 4095u);
    EXPECT_EQ(chip->reg[14] & 0xFFF, 4095);
    LMX2820_presetMult(chip, 8);
    // The register field has three bits, so 8 does not fit, and a factor of 1 is recorded in its
    // place.
    EXPECT_EQ(chip->mult, 1);
    LMX2820_presetMult(chip, 5);
    EXPECT_EQ(chip->reg[12] >> 10 & 7, 5);
    LMX2820_presetOsc_2x(chip, 1);
    // The argument is a switch, but the record keeps the factor: on means 2.
    EXPECT_EQ(chip->oscDoubler, 2);
    LMX2820_presetChargePumpGain(chip, 0x1F);
    // Five bits are read back so that a fifth bit spilling out of the four-bit gain would show.
    EXPECT_EQ(chip->reg[16] >> 1 & 0x1F, 0xF);

    chipbus::clearLog();
    // R36 takes 15 bits, so 0x18046 becomes 0x0046.
    EXPECT_EQ(LMX2820_setNDivider(chip, 0x18046), 0);
    // The denominator goes out first, to R38 and R39, then the numerator to R42 and R43, each with
    // its high half before its low half.
    EXPECT_EQ(LMX2820_setPllNumAndDen(chip, 0x12345678, 0x9ABCDEF0), 0);
    EXPECT_EQ(LMX2820_setEnablePfdIn(chip), 0);
    EXPECT_EQ(LMX2820_setDblr2Amp1Dacctrl(chip, 3), 0);
    EXPECT_EQ(frames(), (Lines{"24 00 46", "26 9a bc", "27 de f0", "2a 12 34", "2b 56 78", "0f 26 01", "39 00 00",
                               "57 ff 00"}));
}

TEST_F(Lmx2820Test, VcoPlan)
{
    // The VCO covers 5.65 to 11.3 GHz. Lower outputs are multiplied by a power of two up to 128,
    // higher ones are halved and use the doubler. A table row spans 5 MHz from 5.65 GHz: 1 GHz x 8
    // = 8 GHz gives (8000 - 5650) / 5 = 470. Rows outside the table are held at 0 and 2047, so 40
    // MHz x 128 = 5.12 GHz takes row 0.
    struct Case {
        ZrFrequency out;
        int64_t vco;
        uint64_t vcoFraction;
        int32_t doubler, divider;
        int row;
    } cases[] = {
        {hz(1'000'000'000), 8'000'000'000, 0, 1, 8, 470},
        {hz(5'649'999'999), 11'299'999'998, 0, 1, 2, 1129},
        {hz(11'300'000'000), 11'300'000'000, 0, 1, 1, 1130},  // not halved
        {hz(11'300'000'001), 5'650'000'000, uint64_t(1) << 63, 2, 1, 0},
        {hz(40'000'000), 5'120'000'000, 0, 1, 128, 0},  // below the range
        {hz(7'777'000'000), 7'777'000'000, 0, 1, 1, 425},
        {hz(40'000'000'000), 20'000'000'000, 0, 2, 1, 2047},  // past the table
    };
    // The row is looked up, and its message printed, in this mode alone, so the checks on the text
    // depend on it.
    LMX2820_presetVcoMode(chip, LMX2820_VCO_FULL_ASSIST);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out.integer);
        ZrFrequency vco{};
        int32_t doubler = 0, divider = 0;
        std::string out = chipbus_debug([&] { LMX2820_getVcoFrequency2(chip, c.out, &vco, &doubler, &divider); });
        EXPECT_EQ(vco.integer, c.vco);
        EXPECT_EQ(vco.fraction, c.vcoFraction);
        EXPECT_EQ(doubler, c.doubler);
        EXPECT_EQ(divider, c.divider);
        // The search from position 0 makes this a prefix check. The rest of the message is left
        // open.
        EXPECT_EQ(out.rfind("Chosen lut_point -> idx: " + std::to_string(c.row) + " ", 0), 0u) << out;
        EXPECT_EQ(LMX2820_LUT_rowIndex(&vco), c.row);
    }
    // Outside VCO mode 1 nothing is looked up; without a chip neither.
    LMX2820_presetVcoMode(chip, LMX2820_VCO_AUTO);
    // All result pointers are null here, so the call also has to cope with a caller that wants
    // none of them.
    EXPECT_EQ(chipbus_debug([&] { LMX2820_getVcoFrequency2(chip, hz(1'000'000'000), nullptr, nullptr, nullptr); }),
              "");
    LMX2820_getVcoFrequency2(nullptr, hz(1'000'000'000), nullptr, nullptr, nullptr);

    // The double plan halves from 11.3 GHz on.
    double vco = 0;
    int32_t doubler = 0, divider = 0, index = 0;
    // At exactly 11.3 GHz this plan uses the doubler, whereas LMX2820_getVcoFrequency2 above still
    // takes the frequency directly. The index is -1 when no divider is in use.
    LMX2820_getVcoFrequency(nullptr, hz(11'300'000'000), &vco, &doubler, &divider, &index);
    EXPECT_EQ(vco, 5.65e9);
    EXPECT_EQ(doubler, 2);
    EXPECT_EQ(index, -1);
    LMX2820_getVcoFrequency(nullptr, hz(1'000'000'000), &vco, &doubler, &divider, &index);
    EXPECT_EQ(vco, 8e9);
    EXPECT_EQ(divider, 8);
    // The index counts the dividers from 2 upwards: 2 is 0, 4 is 1 and 8 is 2.
    EXPECT_EQ(index, 2);
    double reference = 0;
    uint32_t n = 0;
    // 1 GHz needs a VCO of 8 GHz, and 8000 / 99 is 80.8. With N = 81 the reference becomes 98.77
    // MHz and stays below the 99 MHz asked for.
    LMX2820_getReferenceFrequencyIntN(hz(1'000'000'000), 99e6, &reference, &n);
    EXPECT_EQ(n, 81u);
    EXPECT_DOUBLE_EQ(reference, 8e9 / 81);
    LMX2820_getReferenceFrequencyFixedIntN(hz(1'000'000'000), 80, &reference);
    EXPECT_EQ(reference, 1e8);
    // These two numbers are the start and the spacing behind the row numbers in the cases above.
    EXPECT_EQ(LMX2820_getVcoFrequencyMin(), 5'650'000'000u);
    EXPECT_EQ(LMX2820_getVcoFrequencyStep(), 5'000'000u);
}

TEST_F(Lmx2820Test, FrequencyBands)
{
    // Edges 6 and 9 GHz: their halves ... 128ths, the edges and doubles, each
    // kept where no later candidate lies at or below it.
    const ZrFrequency edges[] = {hz(6'000'000'000), hz(9'000'000'000)};
    ZrFrequency bands[64];
    int32_t count = 0;
    // The range decides which fractions survive. 6 GHz / 64 is 93.75 MHz and falls below 100 MHz,
    // while 9 GHz / 64 is 140.625 MHz and becomes the first band. Both doubles, 12 and 18 GHz, lie
    // under the upper limit.
    EXPECT_EQ(LMX2820_getFrequencyBands(bands, 64, &count, edges, 2, hz(100'000'000), hz(20'000'000'000)), 0);
    std::vector<int64_t> got;
    for (int32_t i = 0; i < count; ++i)
        got.push_back(bands[i].integer);
    EXPECT_EQ(got, (std::vector<int64_t>{140'625'000, 187'500'000, 281'250'000, 375'000'000, 562'500'000, 750'000'000,
                                         1'125'000'000, 1'500'000'000, 2'250'000'000, 3'000'000'000, 4'500'000'000,
                                         6'000'000'000, 9'000'000'000, 12'000'000'000, 18'000'000'000}));
}

TEST_F(Lmx2820Test, FullAssistFromTheTables)
{
    // 7.777 GHz falls into row 425, which starts at 5650 + 425 x 5 = 7775 MHz. The row is found
    // from the frequency and not through count, which is still 2 from the fallback tables.
    chip->vcoLut.rows[425] = {7'775'000'000, 5, 0x81, 0x155};
    chip->filterLut.rows[425] = {7'775'000'000, 1, 0xF, 0x9, 0x5, 0x2, 0x1, 0x3};  // doubler 2
    ZrFrequency vco = hz(7'777'000'000);
    std::vector<uint16_t> before = image(chip);
    // Both forms refuse to run outside full assist, and they do so before changing the image,
    // which the comparison below confirms.
    EXPECT_EQ(LMX2820_setFrequencyFullAssist2(chip, &vco), -221);  // VCO mode 0
    EXPECT_EQ(LMX2820_setFrequencyFullAssist(chip, &vco), -221);
    EXPECT_EQ(image(chip), before);

    LMX2820_presetVcoMode(chip, LMX2820_VCO_FULL_ASSIST);
    // R10 is 0 and R23 is 0x1102 by default, so these three bits come from the mode preset.
    EXPECT_EQ(chip->reg[10] & 0x880, 0x880);
    EXPECT_EQ(chip->reg[23] & 1, 1);
    EXPECT_EQ(LMX2820_setFrequencyFullAssist2(chip, &vco), 0);
    // Core 5 goes to the top three bits of R22 and capctrl 0x81 to its low byte, giving 0xA281.
    // The nine bits of daciset, 0x155, replace the 0x12C in R20 and give 0x2755. The other five
    // frames carry the filter settings.
    EXPECT_EQ(frames(), (Lines{"16 a2 81", "14 27 55", "58 02 fd", "57 bf 90", "56 78 40", "54 00 00", "53 0f 00"}));
    EXPECT_EQ(chip->filterLut.chosen.ampCapctrl, 0xF);

    // Doubler 1 takes the other fields and powers doubler 2 down.
    chip->filterLut.rows[425].pdIndex = 0;
    // A preset changes the image alone, so the result is read from the registers in the record and
    // not from frames.
    LMX2820_presetFilterSettings(chip, &vco);
    EXPECT_EQ(chip->reg[87] & 0x3FFF, 0x3699);  // amp3 3, amp2 1, amp1 2, pregen capctrl 9 (twice)
    EXPECT_EQ(chip->reg[86] >> 7 & 0xF, 0xF);
    EXPECT_EQ(chip->reg[83] >> 11 & 1, 0);
    EXPECT_EQ(chip->reg[84] >> 6 & 1, 1);

    // A failed write no longer reads as success; every register is tried.
    chipbus::replaceSends({1});
    EXPECT_EQ(LMX2820_setFrequencyFullAssist2(chip, &vco), -240);
    // Seven attempts, as many as the frames listed above: a failure is remembered and the
    // remaining registers still go out. The shorter form below does the same with its two.
    EXPECT_EQ(chipbus::replacedSends().size(), 7u);
    chipbus::replaceSends({0});
    EXPECT_EQ(LMX2820_setFrequencyFullAssist(chip, &vco), -240);
    EXPECT_EQ(chipbus::replacedSends().size(), 2u);
    chipbus::replaceSends({0});
    EXPECT_EQ(LMX2820_setFrequency(chip, &vco), -240);
    EXPECT_EQ(chipbus::replacedSends().size(), 1u);  // stops at its first failure
}

TEST_F(Lmx2820Test, InstantCalibrationSetting)
{
    // 7'012'345'678 / 100'000'000 is N = 70 (0x46) with the remainder 12'345'678 as numerator. The
    // instant calibration takes the same fraction in units of 2^-32: 0.12345678 x 2^32 =
    // 530242832, or 0x1F9ADD10, split between R44 and R45.
    ZrFrequency x = hz(7'012'345'678), d = hz(100'000'000);
    std::string out = chipbus_debug([&] { EXPECT_EQ(LMX2820_setFrequencyInstantCalibration(chip, &x, &d), 0); });
    EXPECT_EQ(frames(), (Lines{"24 00 46", "26 05 f5", "27 e1 00", "2a 00 bc", "2b 61 4e", "2c 1f 9a", "2d dd 10",
                               "23 31 80", "00 40 20"}));
    EXPECT_NE(out.find("    Pll num: 12345678\n    Pll den: 100000000\n"), std::string::npos);
    EXPECT_NE(out.find("    Instant cal Pll num: 530242832\n"), std::string::npos);

    // No divisor, and one that is 0 in 32 bits: refused, nothing written.
    chipbus::clearLog();
    // 2^32 is a positive 64-bit number, but its low 32 bits are 0. A check for zero before the
    // conversion would let it through to the division.
    for (int64_t bad : {int64_t(0), int64_t(-5), int64_t(1) << 32}) {
        ZrFrequency divisor = hz(bad);
        EXPECT_EQ(LMX2820_setFrequencyInstantCalibration(chip, &x, &divisor), -224) << bad;
    }
    EXPECT_EQ(frames(), Lines{});
}

TEST_F(Lmx2820Test, InstantCalibrationPollsTheLock)
{
    struct Case {
        // Lock states the model hands out, one for each read. Polling goes on while the state is 0
        // and stops at the first other value, and 1 alone counts as success.
        std::initializer_list<uint8_t> states;
        int result;
        size_t reads;
        const char* message;
    } cases[] = {
        {{0, 0, 1}, 1, 3, "LMX INSTANT CALIBRATION : Calibration Sucessful, lockStatus 1\n"},
        {{0, 3}, 0, 2, "LMX INSTANT CALIBRATION : Calibration failed , lockStatus 3\n"},
        {{0, 0, 0, 0, 2}, 0, 5, "LMX INSTANT CALIBRATION : Calibration failed , lockStatus 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reads);
        chipbus::clearLog();
        simLmx2820_queueLockStates(model, kLmx, c.states);
        // Neither outcome is -1, so a call that did not store its result would be noticed.
        int result = -1;
        // N is 56 (0x38) and the fraction 500 / 1000, so the instant-calibration numerator is 0.5
        // x 2^32 = 0x80000000, seen as 80 00 in R44 and 00 00 in R45.
        std::string out = chipbus_debug([&] { result = LMX2820_runInstantCalibration_customDiv(chip, 56, 500, 1000); });
        EXPECT_EQ(result, c.result);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        Lines all = frames();
        // Twelve writes prepare and start the calibration, and each poll adds one read. The last
        // two writes differ in bit 4 of R0, which is set for the first and cleared for the second,
        // before the polling begins.
        ASSERT_EQ(all.size(), 12 + c.reads);
        EXPECT_EQ(Lines(all.begin(), all.begin() + 12),
                  (Lines{"24 00 38", "23 31 80", "02 b0 fa", "01 57 a3", "26 00 00", "27 03 e8", "2a 00 00",
                         "2b 01 f4", "2c 80 00", "2d 00 00", "00 40 70", "00 40 60"}));
        for (size_t i = 12; i < all.size(); ++i)
            EXPECT_EQ(all[i].substr(0, 4), "ca <");
    }
    // A numerator past its denominator saturates the instant-calibration
    // numerator (the target's conversion) instead of wrapping.
    simLmx2820_queueLockStates(model, kLmx, {1});
    // 2000 / 1000 x 2^32 is 2^33 and does not fit in 32 bits, so both halves have to read 0xFFFF.
    EXPECT_EQ(LMX2820_runInstantCalibration_customDiv(chip, 56, 2000, 1000), 1);
    EXPECT_EQ(chip->reg[44], 0xFFFF);
    EXPECT_EQ(chip->reg[45], 0xFFFF);
}

TEST_F(Lmx2820Test, InstantCalibrationFromTheRecordedReference)
{
    // No reference recorded yet: nothing to divide by.
    EXPECT_EQ(LMX2820_runInstantCalibration2(chip, 1.0f), -224);
    ZrFrequency reference = hz(100'000'000);
    // A pre-divider of 0 would make the reference a division by zero. The preset records a
    // frequency of 0 instead, and the calibration then refuses it like a missing one.
    LMX2820_presetPllRpre(chip, 0);
    std::string out = chipbus_stdout([&] { LMX2820_presetSettingsForInstantCalibration2(chip, &reference); });
    EXPECT_EQ(out, "freqPfd 0\n");
    EXPECT_EQ(LMX2820_runInstantCalibration2(chip, 1.0f), -224);
    EXPECT_EQ(frames(), Lines{});

    // 5.65 GHz from 30 MHz: N 188, remainder 10 MHz = 0.333... in single
    // precision, which becomes whole after eight steps of x 10.
    LMX2820_presetPllRpre(chip, 1);
    reference = hz(30'000'000);
    out = chipbus_stdout([&] {
        // This call records the reference that the calibration in the next line divides by, so the
        // order matters.
        LMX2820_presetSettingsForInstantCalibration2(chip, &reference);
        EXPECT_EQ(LMX2820_runInstantCalibration2(chip, 4.7f), 0);
    });
    EXPECT_EQ(chip->vcoMode, LMX2820_VCO_INSTANT);
    EXPECT_EQ(out.substr(0, out.find("pllNum")), "freqPfd 30000000\ninstcalDly 75\nn: 188\n");
    // The numerator shows the limits of single precision, as an exact third would give 33333333.
    // The last value follows from it: 33333338 / 100000000 x 2^32 = 1431655965, where the exact
    // third gives 1431655765.
    EXPECT_NE(out.find("pllNum 33333338\npllDen 100000000\ninstcalPllNum 1431655965\n"), std::string::npos) << out;
    EXPECT_EQ(frames().front(), "24 00 bc");
    // The delay printed above as 75 has to arrive in bits 1 to 11 of R2.
    EXPECT_EQ(chip->reg[2] >> 1 & 0x7FF, 75);
}

TEST_F(Lmx2820Test, Readback)
{
    simLmx2820_setTemperatureCode(model, kLmx, 600);
    EXPECT_EQ(LMX2820_getTemperature(chip), 95.0);
    // A read frame has the top bit of the register number set: 0xCC is R76. The value 0x0258 is
    // the code 600 set in the model.
    EXPECT_EQ(frames(), Lines{"cc < 02 58"});

    simLmx2820_setVco(model, kLmx, 3, 0x7B, 0x12C);
    Lmx2820VcoRow row = {7'500'000'000, 0, 0, 0};
    EXPECT_EQ(LMX2820_getFrequencyConfiguration(chip, &row), 0);
    EXPECT_EQ(row.core, 3);
    EXPECT_EQ(row.capctrl, 0x7B);
    EXPECT_EQ(row.daciset, 0x12C);
    // The read also records the values in the table's chosen row. The failed read further down
    // must leave that record as it is here.
    EXPECT_EQ(chip->vcoLut.chosen.capctrl, 0x7B);
    EXPECT_EQ(LMX2820_getLockDetect(chip), 2);

    // Long runs of ones in the two raw words bring fields back at full width, such as 0x1F for the
    // five bits of ampCapctrl.
    simLmx2820_setFilter(model, kLmx, 0x1E00, 0x7FFF);
    Lmx2820FilterRow filter = {};
    EXPECT_EQ(LMX2820_getFilterConfiguration(chip, &filter), 0);
    EXPECT_EQ(filter.pdIndex, 1);
    EXPECT_EQ(filter.pregenAmpDacctrl, 7);
    EXPECT_EQ(filter.pregenAmpCapctrl, 0xF);
    EXPECT_EQ(filter.amp3Dacctrl, 3);
    EXPECT_EQ(filter.ampCapctrl, 0x1F);

    // Failed reads invent nothing: the outputs and rows stay, -240, NaN.
    chipbus::failTransfers(true);
    EXPECT_TRUE(std::isnan(LMX2820_getTemperature(chip)));
    // Copies taken before the failing read, so that a partly filled row would show as a
    // difference.
    Lmx2820VcoRow kept = row;
    EXPECT_EQ(LMX2820_getFrequencyConfiguration(chip, &row), -240);
    EXPECT_EQ(memcmp(&kept, &row, sizeof row), 0);
    EXPECT_EQ(chip->vcoLut.chosen.capctrl, 0x7B);
    uint8_t lock = 9, core = 9, capctrl = 9;
    uint16_t daciset = 9;
    EXPECT_EQ(LMX2820_getRbRegisterValues(chip, &lock, &core, &capctrl, &daciset), -240);
    // Four outputs, each still at the 9 it started with, add up to 36.
    EXPECT_EQ(lock + core + capctrl + daciset, 36);
    Lmx2820FilterRow keptFilter = filter;
    EXPECT_EQ(LMX2820_getFilterConfiguration(chip, &filter), -240);
    EXPECT_EQ(memcmp(&keptFilter, &filter, sizeof filter), 0);
    // A caller that tests for the locked value 2 must not take a failed read for a lock, so the
    // failure reads as 0.
    EXPECT_EQ(LMX2820_getLockDetect(chip), 0);  // not locked
    uint8_t buf[2];
    EXPECT_EQ(LMX2820_read(chip, 74, 2, buf), -240);
    chipbus::failTransfers(false);
    // Transfers work again at this point, so the refusal comes from the null buffer and not from
    // the bus.
    EXPECT_EQ(LMX2820_read(chip, 74, 2, nullptr), -200);
}

TEST_F(Lmx2820Test, RegisterAccessLimitsAndMendedResults)
{
    // The image ends at R113 and a register has bits 0 to 15. A larger number is refused with -224
    // before the image is indexed, whereas a bad length or a null buffer gives -200.
    EXPECT_EQ(LMX2820_write2Byte(chip, 120), -224);
    EXPECT_EQ(LMX2820_writeByte(chip, 114), -224);
    EXPECT_EQ(LMX2820_setBit(chip, 114, 0), -224);
    EXPECT_EQ(LMX2820_clearBit(chip, 5, 16), -224);
    EXPECT_EQ(LMX2820_presetSetBit(chip, 200, 1), -224);
    const uint8_t nine[9] = {};
    EXPECT_EQ(LMX2820_write(chip, 0x10, 9, nine), -200);
    EXPECT_EQ(LMX2820_write(chip, 0x10, 1, nullptr), -200);
    EXPECT_EQ(frames(), Lines{});

    EXPECT_EQ(LMX2820_setBit(chip, 5, 15), 0);
    // R113 is the last valid register. Power-on leaves it out, but a direct write is allowed.
    EXPECT_EQ(LMX2820_write2Byte(chip, 113), 0);
    const uint8_t two[2] = {0x12, 0x34};
    EXPECT_EQ(LMX2820_write(chip, 0x10, 2, two), 0);
    EXPECT_EQ(frames(), (Lines{"05 80 32", "71 00 00", "00 11 34 12"}));
    // The two data bytes and their header make four bytes, and the model notes a frame that is not
    // three long. TearDown expects no anomalies, so the note has to be taken here.
    EXPECT_EQ(chipbus::anomalies(), "LMX2820 6a: write frame of other than 3 bytes (register 0)\n");

    chipbus::failTransfers(true);
    EXPECT_EQ(LMX2820_setBit(chip, 5, 1), -240);
    EXPECT_EQ(LMX2820_clearBit(chip, 5, 1), -240);
    EXPECT_EQ(LMX2820_setVCOModeAuto(chip), -240);
    EXPECT_EQ(LMX2820_setVCOModeManual(chip), -240);
    // The mode is recorded although the writes failed, so after -240 the record can differ from
    // the chip.
    EXPECT_EQ(chip->vcoMode, LMX2820_VCO_FULL_ASSIST);
    EXPECT_EQ(LMX2820_powerOn(chip), -240);
    ZrFrequency pfd = hz(100'000'000);
    EXPECT_EQ(LMX2820_setPfdRegSettingsForCalibration(chip, &pfd, 1), -240);
    chipbus::failTransfers(false);

    // The mode setters stop writing at their first failure.
    chipbus::replaceSends({0});
    EXPECT_EQ(LMX2820_setVCOModeAuto(chip), -240);
    // One attempt, the write of R57, and nothing after it. This differs from full assist, which
    // goes through its whole list.
    EXPECT_EQ(chipbus::replacedSends(), Lines{"6a > 39 00 01"});
}

}  // namespace

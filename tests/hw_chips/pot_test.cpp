// Digital potentiometers: AD5293 (single and daisy-chained), AD8402 and
// MCP4131. Golden frames per family, the chain's limits, failed writes.
#include <string>

#include <gtest/gtest.h>

#include "chip_bus.h"
#include "hw/chips/ad5293.h"
#include "hw/chips/ad8402.h"
#include "hw/chips/mcp4131.h"

namespace {

using Lines = std::vector<std::string>;

// Both chips share one slave number and one frame, so a golden row needs them together in a single
// object.
struct Chain {
    Ad5293Chip head;
    Ad5293Chip second;
};

// Type 2 is the 100 kOhm part. The first argument of AD5293_daisyChain is the chip nearer the
// head.
void makeChain(Chain& c)
{
    AD5293_init(&c.head, 0xA5, 2);
    AD5293_init(&c.second, 0xA5, 2);
    AD5293_daisyChain(&c.head, &c.second);
}

TEST(Ad5293Golden, Frames)
{
    std::vector<GoldenRow<Chain>> rows = {
        {"chain: init sends nothing; the tail's word leaves first", nullptr,
         [](Chain& c) {
             makeChain(c);
             EXPECT_EQ(chipbus::log(), Lines{});
             EXPECT_EQ(c.head.wiper, 512);
             // A word is a command from bit 10 up with its value below: 0x1802 is command 6, value
             // 2. Every frame here carries one word per chip, with 00 00 as no operation for the
             // chip not addressed. The words pass through the head to reach the second chip, so
             // the second chip's word has to go first.
             EXPECT_EQ(AD5293_enableSpiControl(&c.head), 0);
             EXPECT_EQ(AD5293_enableSpiControl(&c.second), 0);
         },
         {"F a5 m1 > 00 00 18 02", "F a5 m1 > 18 02 00 00"}},
        {"chain: the second chip's wiper, no-operation for the head", makeChain,
         [](Chain& c) {
             // Command 1 sets the wiper: 0x0400 with 100 = 0x64 gives 04 64.
             EXPECT_EQ(AD5293_setWiper(&c.second, 100), 0);
             EXPECT_EQ(c.second.wiper, 100);
             EXPECT_EQ(c.head.wiper, 512);
         },
         {"F a5 m1 > 04 64 00 00"}},
        {"single 100 kOhm: A-to-wiper 0 is wiper 1023; 1500 held; shutdown",
         [](Chain& c) { AD5293_init(&c.head, 0xA5, 2); },
         [](Chain& c) {
             EXPECT_EQ(AD5293_setWAResistance(&c.head, 0), 0);
             // Zero ohms to A works out as 1024, one more than ten bits hold, so it is held at
             // 1023. The 1500 below is held the same way and sends the same 07 ff. Shutdown is
             // command 8 with value 1.
             EXPECT_EQ(c.head.wiper, 1023);
             EXPECT_EQ(AD5293_setWiper(&c.head, 1500), 0);
             EXPECT_EQ(AD5293_setShutdownMode(&c.head), 0);
         },
         {"F a5 m1 > 07 ff", "F a5 m1 > 07 ff", "F a5 m1 > 20 01"}},
    };
    chipbus_runGolden(rows, {{0xA5, 1}});
}

TEST(Ad8402Golden, Frames)
{
    std::vector<GoldenRow<Ad8402Chip>> rows = {
        {"init both wipers to 0; 550 ohm is 128, 1050 ohm full scale", nullptr,
         [](Ad8402Chip& r) {
             EXPECT_EQ(AD8402_init(&r, 0x62, 1, 1000), 0);
             // The code is (ohm - 50) * 256 / 1000, the 50 being the wiper's own resistance: 550
             // gives 128, while 1050 gives 256 and is held at 255. Bit 8 of the word selects the
             // second channel, hence 0x1FF for word2.
             EXPECT_EQ(AD8402_setResistanceWB1(&r, 550), 0);
             EXPECT_EQ(AD8402_setResistanceWB2(&r, 1050), 0);
             EXPECT_EQ(r.word1, 128u);
             EXPECT_EQ(r.word2, 0x1FFu);
         },
         {"F 62 m0 > 00 00", "F 62 m0 > 01 00", "F 62 m0 > 00 80", "F 62 m0 > 01 ff"}},
    };
    chipbus_runGolden(rows, {{0x62, 0}});
}

TEST(Mcp4131Golden, Frames)
{
    std::vector<GoldenRow<Mcp4131Chip>> rows = {
        {"init sends nothing; ratios 0.5, 1.5 and -0.1", nullptr,
         [](Mcp4131Chip& r) {
             MCP4131_init(&r, 0xF1);
             EXPECT_EQ(chipbus::log(), Lines{});
             // Init puts 64 into the struct without a frame, so the struct has a value that this
             // driver has not sent.
             EXPECT_EQ(MCP4131_getWiper(&r), 64u);
             // The ratio is scaled by 127 and cut to a whole number: 0.5 gives 63.5 and so 63 =
             // 3f. The two ratios outside 0 to 1 are held at 127 and 0 and still return 0.
             EXPECT_EQ(MCP4131_setWiperRatio(&r, 0.5), 0);
             EXPECT_EQ(MCP4131_setWiperRatio(&r, 1.5), 0);
             EXPECT_EQ(MCP4131_setWiperRatio_imm(&r, -0.1), 0);
         },
         {"F f1 m0 > 00 3f", "F f1 m0 > 00 7f", "F f1 m0 > 00 00"}},
    };
    chipbus_runGolden(rows, {{0xF1, 0}});
}

class PotTest : public ChipBusTest {};

TEST_F(PotTest, Ad5293ResistanceToWiper)
{
    struct Case {
        int type;
        bool fromA;
        uint32_t ohm;
        uint16_t wiper;
    };
    // From A the wiper is 1024 - ohm * 1024 / Rab, so 50,000 of 100,000 gives 512. For 150,000
    // this is -512; taken as unsigned it would be huge and end up at 1023, the opposite end. From
    // B there is no subtraction: 200,000 gives 2048, held at 1023.
    const Case cases[] = {
        {2, true, 150000, 0},     // past Rab: the A end, not a wrap to 1023
        {2, true, 100000, 0},     //
        {2, true, 50000, 512},    //
        {0, true, 20000, 0},      // 20 kOhm part
        {1, true, 25000, 512},    // 50 kOhm part
        {2, false, 50000, 512},   // wiper to B
        {2, false, 200000, 1023}, // past Rab from B: held by the wiper's limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " ohm " << c.ohm);
        Ad5293Chip r{};
        AD5293_init(&r, 0xA5, c.type);
        EXPECT_EQ(c.fromA ? AD5293_setWAResistance(&r, c.ohm) : AD5293_setWBResistance(&r, c.ohm), 0);
        EXPECT_EQ(r.wiper, c.wiper);
    }
    // The same over-range value as seen on the bus: 04 00 is the wiper command with 0. The 20 00
    // after it is command 8 with value 0, the counterpart of the 20 01 that shuts down.
    Ad5293Chip r{};
    AD5293_init(&r, 0xA5, 2);
    chipbus::clearLog();
    AD5293_setWAResistance(&r, 150000);
    AD5293_setNormalMode(&r);
    EXPECT_EQ(chipbus::log(), (Lines{"F a5 m1 > 04 00", "F a5 m1 > 20 00"}));
}

TEST_F(PotTest, Ad5293ChainOfThirtyTwoAndNoMore)
{
    // Static storage lets the lambda below use the array without a capture. Both builds work on
    // the same chips, so build(40) initialises again what build(32) had linked.
    static Ad5293Chip chips[40];
    auto build = [](int n) {
        for (int i = 0; i < n; ++i)
            AD5293_init(&chips[i], 0xA5, 2);
        for (int i = 1; i < n; ++i)
            AD5293_daisyChain(&chips[i - 1], &chips[i]);
    };
    build(32);
    // The longest chain allowed sends 32 words, 64 bytes, in one frame: the tail's 04 01 and 31
    // no-operation words.
    EXPECT_EQ(AD5293_setWiper(&chips[31], 1), 0);
    Lines log = chipbus::log();
    ASSERT_EQ(log.size(), 1u);
    std::string expected = "F a5 m1 > 04 01";  // the tail's word first
    for (int i = 0; i < 31; ++i)
        expected += " 00 00";
    EXPECT_EQ(log[0], expected);

    chipbus::clearLog();
    build(40);
    // The length of the whole chain decides, not the place of the chip: head, tail and a chip in
    // the middle are refused alike. The log, cleared before the build, is checked at the end of
    // the test, so none of these calls may send anything.
    EXPECT_EQ(AD5293_setWiper(&chips[0], 1), -200);
    EXPECT_EQ(AD5293_setWiper(&chips[39], 1), -200);
    EXPECT_EQ(AD5293_enableSpiControl(&chips[10]), -200);

    // A loop has no head: refused as well.
    AD5293_init(&chips[0], 0xA5, 2);
    AD5293_init(&chips[1], 0xA5, 2);
    AD5293_daisyChain(&chips[0], &chips[1]);
    // A walk towards the head would now go from 0 to 1 and back without end, so the driver has to
    // bound it.
    AD5293_daisyChain(&chips[1], &chips[0]);
    EXPECT_EQ(AD5293_setWiper(&chips[1], 1), -200);
    EXPECT_EQ(chipbus::log(), Lines{});
}

// The second chip counts as chained although no chip follows it. The addresses are printed in
// decimal, 0xA5 as 165. How %p looks depends on the C library, so the expected text is built with
// the same format.
TEST_F(PotTest, Ad5293PrintInfo)
{
    Chain c{};
    makeChain(c);
    Ad5293Chip single{};
    AD5293_init(&single, 0xA3, 0);
    char text[96];
    snprintf(text, sizeof text, "AD5293: %p (daisy chain mode)\n\taddress = 165\n\n", static_cast<void*>(&c.second));
    EXPECT_EQ(chipbus_stdout([&] { AD5293_printInfo(&c.second); }), text);
    snprintf(text, sizeof text, "AD5293: %p\n\taddress = 163\n\n", static_cast<void*>(&single));
    EXPECT_EQ(chipbus_stdout([&] { AD5293_printInfo(&single); }), text);
}

TEST_F(PotTest, Ad8402Codes)
{
    Ad8402Chip r{};
    AD8402_init(&r, 0x62, 1, 1000);
    // 51 ohm gives 1 * 256 / 1000 = 0 and 1049 gives 999 * 256 / 1000 = 255. Values below the
    // wiper's 50 ohm must end at 0 and not wrap. For 4,000,000,000 the product with 256 does not
    // fit 32 bits, yet the code still has to be 255.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {50, 0}, {51, 0}, {550, 128}, {1049, 255}, {1050, 255},
                                                   {4000000000u, 255}};
    for (auto [ohm, code] : cases)
        EXPECT_EQ(AD8402_calcValueRWB(&r, ohm), code) << ohm;
}

// After a failed write the struct holds the value that was asked for, not the one the chip still
// has. A caller can therefore repeat the write from the struct once the bus works again.
TEST_F(PotTest, FailedWritesReturn200AndKeepTheShadow)
{
    Ad8402Chip pot{};
    AD8402_init(&pot, 0x62, 3, 1000);
    Ad5293Chip wiper{};
    AD5293_init(&wiper, 0xA5, 2);
    Mcp4131Chip fan{};
    MCP4131_init(&fan, 0xF1);
    // A failed transfer leaves no entry in the log, so the list at the end holds only the three
    // repeated writes.
    chipbus::clearLog();
    chipbus::failTransfers(true);

    int rc = 0;
    std::string err = chipbus_stderr([&] { rc = AD8402_setResistanceWB1(&pot, 550); });
    EXPECT_EQ(rc, -200);
    std::string ic = chipbus_icLine(&pot);
    EXPECT_EQ(err, "ERROR - writing value failed for: AD8402\n" + ic + "\tboard: 3\n\taddress: 98\n");
    EXPECT_EQ(pot.word1, 128u);
    EXPECT_EQ(AD5293_setWiper(&wiper, 300), -200);
    EXPECT_EQ(wiper.wiper, 300);
    EXPECT_EQ(MCP4131_setWiper(&fan, 20), -200);
    EXPECT_EQ(MCP4131_getWiper(&fan), 20u);

    chipbus::failTransfers(false);
    // Each chip is written again from its own struct: word1 128 goes out as 00 80, wiper 300 =
    // 0x12c as 05 2c and 20 as 14.
    EXPECT_EQ(AD8402_writeValue(&pot, pot.word1), 0);
    EXPECT_EQ(AD5293_setWiper(&wiper, wiper.wiper), 0);
    EXPECT_EQ(MCP4131_sendPreset(&fan), 0);
    EXPECT_EQ(chipbus::log(), (Lines{"F 62 m0 > 00 80", "F a5 m1 > 05 2c", "F f1 m0 > 00 14"}));
}

}  // namespace

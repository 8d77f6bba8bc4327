// The ADF4106 PLL, the HMC624 step attenuator, the ADF5355 synthesiser and
// the 20 GHz source's DDS divider table: golden frames per chip, the
// ADF4106's counter search with its refusals, the ADF5355's band approach,
// the table's look-up.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_bus.h"
#include "hw/chips/adf4106.h"
#include "hw/chips/adf5355.h"
#include "hw/chips/hmc624.h"
#include "hw/chips/vanto20g_dds_lut2.h"

namespace {

using Lines = std::vector<std::string>;

// These numbers appear in the expected frames in hex: in "F 25 m0 > 1f 80 06" the 25 is kPll, and
// the bytes after > are the ones sent, first byte first.
constexpr uint8_t kPll = 0x25, kAtt = 0x26, kSynth = 0x27, kSynthRx = 0x28;

// The first member is the whole part, read back below as fRf.integer. The second stays 0, so no
// test here uses a fraction of a hertz. The value needs 64 bits because 20 GHz does not fit in 32.
ZrFrequency hz(int64_t value)
{
    return ZrFrequency{value, 0};
}

TEST(Adf4106Golden, Frames)
{
    // Setup step for the rows below. The four frames it sends are absent from those rows' lists: a
    // row expects only what its own step sends.
    auto init = [](Adf4106Chip& r) { ADF4106_init(&r, kPll, 0); };
    // Each row holds a name, a setup step or nullptr, the step under test and the frames it must
    // send. The lowest two bits of a frame's last byte select the latch: 0 is R, 1 is N, 2 is the
    // function latch.
    std::vector<GoldenRow<Adf4106Chip>> rows = {
        {"init: function latch with counter reset, R, N, function latch running", nullptr,
         [](Adf4106Chip& r) {
             // Bit 2 of the function latch (06 against 02) holds the counters in reset while R and
             // N are loaded. The last write releases them, so it has to stay last.
             ADF4106_init(&r, kPll, 0);
             EXPECT_EQ(r.P, 8u);
             EXPECT_EQ(r.fRf.integer, 1'000'000'000);
         },
         {"F 25 m0 > 1f 80 06", "F 25 m0 > 00 00 04", "F 25 m0 > 00 04 01", "F 25 m0 > 1f 80 02"}},
        {"a 10 MHz reference for 1 GHz: prescaler 8/9, R 1, A 4, B 12", init,
         [](Adf4106Chip& r) {
             const ZrFrequency ref = hz(10'000'000);
             EXPECT_EQ(ADF4106_setPLLRef(&r, &ref), 0);
             // N is prescaler * B + A: 1 GHz / 10 MHz = 100 = 8 * 12 + 4. P now holds the latch's
             // prescaler code, where 0 means 8/9. A starts at bit 2 of the N latch and B at bit 8,
             // so A 4 gives 4 << 2 | 1 = 0x11 and B 12 the 0c before it.
             EXPECT_EQ((std::vector<uint32_t>{r.R, r.A, r.B, r.P}), (std::vector<uint32_t>{1, 4, 12, 0}));
         },
         {"F 25 m0 > 00 0c 11", "F 25 m0 > 00 00 04", "F 25 m0 > 1f 80 02"}},
        {"then 3 GHz: 375 MHz is too much for 8/9, so 16/17", [](Adf4106Chip& r) {
             ADF4106_init(&r, kPll, 0);
             const ZrFrequency ref = hz(10'000'000);
             ADF4106_setPLLRef(&r, &ref);
         },
         [](Adf4106Chip& r) {
             const ZrFrequency rf = hz(3'000'000'000);
             EXPECT_EQ(ADF4106_setPLLRf(&r, &rf), 0);
             // N is 300 = 16 * 18 + 12. Prescaler code 1 sits in the top two bits of the function
             // latch and turns 1f into 5f, so a new frequency has to rewrite that latch along with
             // N and R.
             EXPECT_EQ((std::vector<uint32_t>{r.R, r.A, r.B, r.P}), (std::vector<uint32_t>{1, 12, 18, 1}));
         },
         {"F 25 m0 > 00 12 31", "F 25 m0 > 00 00 04", "F 25 m0 > 5f 80 02"}},
        {"20 GHz on the 1 GHz reference: the product of both exceeds 64 bits, their multiple does not", init,
         [](Adf4106Chip& r) {
             const ZrFrequency rf = hz(20'000'000'000);
             EXPECT_EQ(ADF4106_setPLLRf(&r, &rf), 0);
             // The common multiple is 20 GHz, which alone gives N 20 and R 1. Prescaler 64 brings
             // the counter input down to 312.5 MHz, but 20 is less than 64, so both are scaled by
             // 16: N 320 = 64 * 5 + 0 and R 16. The phase detector then runs at 1 GHz / 16 = 62.5
             // MHz.
             EXPECT_EQ((std::vector<uint32_t>{r.R, r.A, r.B, r.P}), (std::vector<uint32_t>{16, 0, 5, 3}));
         },
         {"F 25 m0 > 00 05 01", "F 25 m0 > 00 00 40", "F 25 m0 > df 80 02"}},
        {"manual R and N on 64/65; the function latch's bits one by one", init,
         [](Adf4106Chip& r) {
             // N is 200 = 64 * 3 + 8, so B is 3 and A is 8, sent as 03 21. R 2 shifted past the
             // two latch bits is 08.
             EXPECT_EQ(ADF4106_setManualRNConfig(&r, 2, 200), 0);
             // From here each setter resends the whole function latch, so a frame also carries the
             // bits set before it: 0x100 for three-state, 0x80 for polarity, 0x08 for power-down,
             // with the mux adding 0x10. Power-up and output clear only their own bit. Reordering
             // these calls changes the expected frames.
             ADF4106_setCpPinThreeState(&r);
             ADF4106_setCPPolarity(&r, 1);
             ADF4106_setMUX(&r, 9);
             ADF4106_powerDown(&r);
             ADF4106_powerUp(&r);
             ADF4106_setCpPinOutput(&r);
         },
         {"F 25 m0 > 00 03 21", "F 25 m0 > 00 00 08", "F 25 m0 > df 80 02", "F 25 m0 > df 81 02",
          "F 25 m0 > df 81 82", "F 25 m0 > df 81 92", "F 25 m0 > df 81 9a", "F 25 m0 > df 81 92",
          "F 25 m0 > df 80 92"}},
    };
    chipbus_runGolden(rows, {{kPll, 0}});
}

// What has no counters: -224. A zero frequency or a multiple beyond 64 bits
// writes nothing; counters that do not fit leave the latches as they were
// and write them all the same.
TEST_F(ChipBusTest, Adf4106RefusesWhatHasNoCounters)
{
    struct Case {
        const char* name;
        int64_t ref, rf;
        Lines frames;
    };
    // In the first case the two frequencies share no factor, so R cannot go below 10,000,000, far
    // past the 14 bits of the R counter. Their product of about 1e16 still fits, so the old
    // latches are written again. In the last case the product is about 2e19, above 2^64 (about
    // 1.8e19), and nothing is sent.
    const Case cases[] = {
        {"1,000,000,001 Hz on 10 MHz: R would be 10 MHz", 10'000'000, 1'000'000'001,
         {"F 25 m0 > 00 04 01", "F 25 m0 > 00 00 04", "F 25 m0 > 1f 80 02"}},
        {"0 Hz", 10'000'000, 0, {}},
        {"a zero reference", 0, 1'000'000'000, {}},
        {"coprime to 1 GHz: 20,000,000,001 Hz x 1 GHz does not fit", 1'000'000'000, 20'000'000'001, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adf4106Chip r{};
        ADF4106_init(&r, kPll, 0);
        // Set directly in the struct, because ADF4106_setPLLRef would run a search and write
        // latches of its own.
        r.fRef = hz(c.ref);
        chipbus::clearLog();
        const ZrFrequency rf = hz(c.rf);
        EXPECT_EQ(ADF4106_setPLLRf(&r, &rf), -224);
        EXPECT_EQ(chipbus::log(), c.frames);
        // These are the values init left. A refused frequency must not leave half a result in the
        // struct.
        EXPECT_EQ((std::vector<uint32_t>{r.R, r.A, r.B}), (std::vector<uint32_t>{1, 0, 4}));
    }
}

// A failed transfer returns -200, unlike the -224 of a refused value. The message goes to stderr
// with the address in decimal (0x25 is 37) and the board number that was the last argument of
// init.
TEST_F(ChipBusTest, Adf4106AFailedWritePrintsItsBlock)
{
    Adf4106Chip r{};
    ADF4106_init(&r, kPll, 7);
    chipbus::failTransfers(true);
    int rc = 0;
    const std::string err = chipbus_stderr([&] { rc = ADF4106_powerDown(&r); });
    chipbus::failTransfers(false);
    EXPECT_EQ(rc, -200);
    EXPECT_EQ(err, "ERROR - writing FUNCTION latch failed for: ADF4106\n" + chipbus_icLine(&r) +
                       "\tboard: 7\n\taddress: 37\n");
}

// The byte sent is the complement of the attenuation code: 63 goes out as c0, 0 as ff and 1 as fe.
TEST(Hmc624Golden, Frames)
{
    auto init = [](Hmc624Chip& r) { HMC624_init(&r, kAtt); };
    std::vector<GoldenRow<Hmc624Chip>> rows = {
        {"init: code 0 as its complement", nullptr, [](Hmc624Chip& r) { HMC624_init(&r, kAtt); }, {"F 26 m0 > ff"}},
        {"70 is limited to 63; 0; a step up and down", init,
         [](Hmc624Chip& r) {
             EXPECT_EQ(HMC624_setAttenuation(&r, 70), 0);
             EXPECT_EQ(HMC624_getAttenuation(&r), 63);
             // A step at either end sends no frame, so the five set and step calls yield only
             // three. At 63 the step still returns 0, not an error.
             EXPECT_EQ(HMC624_increaseAttenuation(&r), 0);  // nothing at 63
             HMC624_setAttenuation(&r, 0);
             HMC624_decreaseAttenuation(&r);  // nothing at 0
             HMC624_increaseAttenuation(&r);
             EXPECT_EQ(HMC624_getAttenuationMax(&r), 63);
         },
         {"F 26 m0 > c0", "F 26 m0 > ff", "F 26 m0 > fe"}},
        {"the inverted latch enable strobes after the byte", nullptr,
         [](Hmc624Chip& r) {
             // The log marks this kind of transfer with L in place of F and gives no mode.
             HMC624_initInvertedLE(&r, kAtt);
             EXPECT_EQ(r.mode, 2u);
         },
         {"L 26 > ff"}},
    };
    chipbus_runGolden(rows, {});
}

TEST(Adf5355Golden, Frames)
{
    auto init = [](Adf5355Chip& r) { ADF5355_initIoupdate(&r, kSynth, kSynthRx, 0); };
    std::vector<GoldenRow<Adf5355Chip>> rows = {
        {"init: R12 down to R0", nullptr, [](Adf5355Chip& r) { EXPECT_EQ(ADF5355_init(&r, kSynth), 0); },
         {"F 27 m0 > ff ff 04 1c", "F 27 m0 > 00 61 30 0b", "F 27 m0 > 00 c0 03 7a", "F 27 m0 > 05 19 0a 29",
          "F 27 m0 > 10 2d 04 28", "F 27 m0 > 10 00 00 07", "F 27 m0 > 15 00 00 46", "F 27 m0 > 00 80 00 25",
          "F 27 m0 > 00 00 80 24", "F 27 m0 > 00 00 00 03", "F 27 m0 > 00 00 00 02", "F 27 m0 > 00 00 00 01",
          "F 27 m0 > 00 20 19 00"}},
        {"output divider and gain: what is no power of two up to 64, or above 3, changes nothing", init,
         [](Adf5355Chip& r) {
             // The three refused calls have no frame in the list. The divider is stored as its
             // logarithm: 8 becomes 3 in bits 21 to 23 of R6, which turns 15 00 into 15 60.
             EXPECT_EQ(ADF5355_setRfDvidier(&r, 3), -224);
             EXPECT_EQ(ADF5355_setRfDvidier(&r, 128), -224);
             EXPECT_EQ(ADF5355_setRfOutAOutputGain(&r, 4), -224);
             EXPECT_EQ(ADF5355_setRfDvidier(&r, 8), 0);
             EXPECT_EQ(ADF5355_setRfOutAOutputGain(&r, 3), 0);
             // Output A is on while bit 6 of R6 is set, output B while bit 10 is clear. Disabling
             // A therefore clears a bit (76 to 36) and disabling B sets one (00 to 04). Power-down
             // is bit 6 of R4.
             ADF5355_disableRfOutA(&r);
             ADF5355_disableRfOutB(&r);
             ADF5355_powerDown(&r);
         },
         {"F 27 m0 > 15 60 00 46", "F 27 m0 > 15 60 00 76", "F 27 m0 > 15 60 00 36", "F 27 m0 > 15 60 04 36",
          "F 27 m0 > 00 00 80 64"}},
        {"3,456,789,012 Hz on the 10 MHz phase detector: N 345 and its fraction", init,
         [](Adf5355Chip& r) {
             // The ratio is 345.6789012. Its fraction times 2^24 is 11,390,072 = 0xadcc78, which
             // R1 carries above its register number as 0a dc c7 81. N 345 is 0x159 and gives the
             // 15 90 of R0, again written last.
             const ZrFrequency f = hz(3'456'789'012);
             EXPECT_EQ(ADF5355_presetLutFrequency(&r, &f), 0);  // no table: calculated
             EXPECT_EQ(r.mod1, 1u << 24);
         },
         {"F 27 m0 > 00 c0 03 7a", "F 27 m0 > 0a dc c7 81", "F 27 m0 > 00 20 15 90"}},
    };
    chipbus_runGolden(rows, {{kSynth, 0}});
}

// A core-1 change from band 200 to 250: start band + 2, then steps of 4, 8
// and 16 while below the target, then the target; past 255 a byte's sum
// would wrap and never arrive.
TEST_F(ChipBusTest, Adf5355ApproachesACore1BandInGrowingSteps)
{
    Adf5355Chip r{};
    ADF5355_initIoupdate(&r, kSynth, kSynthRx, 0);
    // A count above 0 is enough to let the function run: the start and target bands are read from
    // r.current, filled in by hand below.
    r.lutCount = 1;
    r.current = Adf5355VcoEntry{};
    r.current.core = 1;
    r.current.band = 250;
    r.current.startBand = 200;
    chipbus::clearLog();
    const std::string out = chipbus_stdout([&] { EXPECT_EQ(ADF5355_postApplyLutFrequency(&r), 0); });
    std::string expected;
    // The steps are 200 + 2, + 4, + 8, + 16 and + 16 again. 246 + 16 = 262 would pass the target,
    // so the last step goes straight to 250.
    for (int band : {202, 206, 214, 230, 246, 250})
        expected += "ADF5355_postApplyLutFrequency: Preapplying band =" + std::to_string(band) + "\n";
    EXPECT_EQ(out, expected);
    const Lines log = chipbus::log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log.front(), "F 27 m0 > 00 01 0c ab");  // R11: core 1, bias 0, band 202
    // The band starts at bit 4, so 250 = 0xfa reads as 0f ab together with register number b.
    EXPECT_EQ(log.back(), "F 27 m0 > 00 01 0f ab");
    // Without a table nothing is applied.
    r.lutCount = 0;
    chipbus::clearLog();
    chipbus_stdout([&] { ADF5355_postApplyLutFrequency(&r); });
    EXPECT_EQ(chipbus::log(), Lines{});
}

TEST(Vanto20gDdsLut2, TheLastRowAtOrBelowTheFrequency)
{
    Vanto20gDdsLut2 table{};
    chipbus_debug([&] { VANTO20G_DDS_LUT2_loadBuiltin(&table); });
    ASSERT_EQ(table.count, 13u);
    struct Case {
        uint64_t hz;
        uint32_t row;
    };
    // 40 GHz gives the last row, not an error. The pair one hertz apart at 19.7 GHz shows that a
    // row applies from exactly its own frequency on.
    for (const Case& c : {Case{9'000'000'000, 0}, Case{10'000'000'000, 0}, Case{11'299'999'999, 1},
                          Case{11'950'000'000, 3}, Case{12'000'000'000, 3}, Case{19'699'999'999, 11},
                          Case{19'700'000'000, 12}, Case{40'000'000'000, 12}}) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(VANTO20G_DDS_LUT2_getDivider(&table, c.hz), c.row);
    }
    // The rows must rise strictly. With equal or unordered frequencies, "the last row at or below"
    // would no longer name the nearest one.
    for (uint32_t i = 1; i < table.count; i++)
        EXPECT_LT(table.rows[i - 1].frequency, table.rows[i].frequency) << "row " << i;
}

}  // namespace

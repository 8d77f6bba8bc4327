// The analog board's DUT path and frequency: bands with their hysteresis,
// the paths' switches, the external reference, attenuators and
// preamplifiers, pulse mode and the DUT power measurement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zrdebug.h"
#include "hw/spi/zrspi.h"
#include "tests/hw_analyser/alg_fixture.h"

namespace {

using Lines = std::vector<std::string>;

ZrFrequency hz(int64_t f)
{
    return ZrFrequency{f, 0};
}

// The low band's end with its hysteresis, on both codes, and the bands
// above it.
TEST_F(AlgTest, BandsAndTheirHysteresis)
{
    struct Step {
        int64_t hz;
        int path;
    };
    const struct {
        uint32_t version;
        std::vector<Step> steps;
    } cases[] = {
        {0,
         {{1'400'000'000, DUT_LOW}, {1'500'300'000, DUT_LOW}, {1'500'500'000, DUT_MID_LOW}, {3'000'000'000, DUT_MID_LOW},
          {1'500'300'000, DUT_MID_LOW}, {1'499'900'000, DUT_LOW}}},
        {1,
         {{800'000'000, DUT_LOW}, {900'300'000, DUT_LOW}, {900'500'000, DUT_MID_LOW}, {3'000'000'000, DUT_MID_LOW},
          {900'300'000, DUT_MID_LOW}, {899'900'000, DUT_LOW}}},
        {0,
         {{4'500'000'000, DUT_MID_HIGH}, {18'999'999'999, DUT_MID_HIGH}, {19'000'000'000, DUT_HIGH},
          {43'000'000'000, DUT_HIGH}, {4'499'999'999, DUT_MID_LOW}}},
    };
    for (const auto& c : cases) {
        init(c.version);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "version " << c.version << " at " << step.hz);
            EXPECT_EQ(TOLV_ALG_setFrequency(&board, hz(step.hz)), 0);
            EXPECT_EQ(TOLV_ALG_getDUTPath(&board), step.path);
            EXPECT_EQ(TOLV_ALG_getFrequencyMixer(&board).integer, step.hz);
        }
    }
}

// Each path's switches as the image shows them, on the 4A code (the 4B
// code differs only in SW4 and SW6).
TEST_F(AlgTest, ThePathsSwitches)
{
    init(0);
    const std::initializer_list<uint32_t> switches = {4, 5, 16, 17, 19, 40, 54, 55, 64, 65, 66, 67, 68, 69, 70, 71};
    const struct {
        int64_t hz;
        std::vector<uint32_t> set;
    } cases[] = {
        {100'000'000, {66, 68, 70, 71}},                  // no mixer
        {3'000'000'000, {4, 64, 65, 66, 69, 71}},         // MIX1, LO1 to it
        {10'000'000'000, {5, 65, 66, 68, 69, 70}},        // MIX3
        {25'000'000'000, {16, 40, 54, 66, 67, 68, 69}},   // MIX4 (SW1 takes over; 4A: bit 65 cleared)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        TOLV_ALG_setFrequency(&board, hz(c.hz));
        EXPECT_EQ(alg_bitsSet(board.state, switches), c.set);
    }
    // Bits 31, 20 and 18 are written on every application, attenuator 2
    // before the preamplifiers and attenuator 1 last.
    bus_logClear();
    TOLV_ALG_setDUTPath(&board);
    const Lines lines = take();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(Lines(lines.end() - 5, lines.end()),
              (Lines{"F a9 m0 > 00", registerLine(0xA0), registerLine(0xA0), registerLine(0xA0), "F a8 m0 > 00"}));
    EXPECT_EQ(alg_linesOf(lines, 0xA9).size(), 2u);  // and once more on DUT_HIGH before bit 40
}

// The external reference: DUT_MID through the external mixer, IF path 0,
// bit 55 written twice; the LO2 switch and SW6 stay; the band message.
TEST_F(AlgTest, TheExternalReference)
{
    init(0);
    TOLV_ALG_setFrequency(&board, hz(10'000'000'000));
    const bool lo2 = bit(19), sw6a = bit(64), sw6b = bit(65);
    bus_logClear();
    std::string out = sim_debugOutput([&] { EXPECT_EQ(TOLV_ALG_setRefExternalDirect(&board), 0); });
    EXPECT_EQ(TOLV_ALG_getDUTPath(&board), DUT_MID);
    EXPECT_TRUE(bit(55));
    EXPECT_FALSE(bit(66));
    EXPECT_TRUE(bit(29) && bit(30));
    EXPECT_EQ(bit(19), lo2);
    EXPECT_EQ(bit(64), sw6a);
    EXPECT_EQ(bit(65), sw6b);
    EXPECT_EQ(board.state.ifPath, 0);
    EXPECT_EQ(board.state.referenceBand, 1);
    EXPECT_EQ(board.state.referencePath, 1);
    EXPECT_NE(out.find("\t\tTOLV_ALG_4A_setFrequency: DUT_MID (EXTERNAL REF)\n"), std::string::npos);
    EXPECT_NE(out.find("\t\tTOLV_ALG_4A_setFrequency: REF EXT\n"), std::string::npos);
    EXPECT_NE(out.find("TOLV_ALG: EXT REF HIGH \n"), std::string::npos);
    // The low band takes LO2 from outside.
    out = sim_debugOutput([&] { TOLV_ALG_setFrequency(&board, hz(100'000'000)); });
    EXPECT_EQ(TOLV_ALG_getDUTPath(&board), DUT_LOW);
    EXPECT_TRUE(bit(19));
    EXPECT_NE(out.find("TOLV_ALG: EXT REF LOW \n"), std::string::npos);
    // Back to the internal reference, then below 1 MHz: stored, nothing
    // sent, and the next step's hysteresis starts from it.
    TOLV_ALG_setRefInternal(&board);
    TOLV_ALG_setFrequency(&board, hz(3'000'000'000));
    bus_logClear();
    EXPECT_EQ(TOLV_ALG_setFrequency(&board, hz(999'999)), 0);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(board.state.dutFrequency.integer, 999'999);
    EXPECT_EQ(TOLV_ALG_getDUTPath(&board), DUT_MID_LOW);
    TOLV_ALG_setFrequency(&board, hz(1'500'300'000));  // from below: still the low band
    EXPECT_EQ(TOLV_ALG_getDUTPath(&board), DUT_LOW);
}

TEST_F(AlgTest, AttenuatorsAndPreamplifiers)
{
    init(0);
    std::string out = sim_debugOutput([&] { EXPECT_EQ(TOLV_ALG_setDUTAttenuation(&board, 20), 0); });
    EXPECT_EQ(out, "TOLV_ALG_setDUTAttenuation: att = 20 (steps)\n");
    Lines lines = take();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "F a8 m0 > 14");
    EXPECT_EQ(lines[lines.size() - 2], "F a0 m0 > d4 00 00 62 a8 40 84 10 01");
    EXPECT_EQ(alg_linesOf(lines, 0xA9), (Lines{"F a9 m0 > 14"}));
    EXPECT_EQ(TOLV_ALG_getDUTAttenuation(&board), 20u);

    TOLV_ALG_setDUTAttenuation(&board, 100);
    lines = take();
    EXPECT_EQ(alg_linesOf(lines, 0xA8), (Lines{"F a8 m0 > 3f"}));
    EXPECT_EQ(alg_linesOf(lines, 0xA9), (Lines{"F a9 m0 > 3f"}));
    EXPECT_EQ(TOLV_ALG_getDUTAttenuationIndex(&board, 2), 63);

    EXPECT_EQ(TOLV_ALG_setDUTAttenuationIndex(&board, 3, 5), -224);
    EXPECT_EQ(TOLV_ALG_getDUTAttenuationIndex(&board, 3), -224);
    EXPECT_EQ(TOLV_ALG_enablePreamplifierIndex(&board, 0), -224);
    EXPECT_EQ(TOLV_ALG_isPreamplifierIndexEnabled(&board, 7), 1);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(TOLV_ALG_setDUTAttenuationIndex(&board, 1, 0), 0);
    EXPECT_FALSE(bit(18));

    EXPECT_EQ(TOLV_ALG_isPreamplifierEnabled(&board), 0);
    EXPECT_EQ(TOLV_ALG_enablePreamplifier(&board), 0);
    EXPECT_EQ(TOLV_ALG_isPreamplifierEnabled(&board), 1);
    EXPECT_TRUE(bit(31));
    EXPECT_EQ(TOLV_ALG_enablePreamplifierIndex(&board, 2), 0);
    EXPECT_TRUE(bit(20));
    EXPECT_EQ(TOLV_ALG_isPreamplifierIndexEnabled(&board, 2), 1);
    EXPECT_EQ(TOLV_ALG_disablePreamplifier(&board), 0);
    EXPECT_FALSE(bit(31));
    EXPECT_EQ(TOLV_ALG_isPreamplifierEnabled(&board), 0);
}

// The detector is routed by frequency, read ten times of two conversions
// after 9 ms, and the DUT path comes back.
TEST_F(AlgTest, DutPowerMeasurement)
{
    init(0);
    simAnalogBoard_setCode(model(), 1, 5000);
    uint16_t reading = 0;
    int path = -1;
    EXPECT_EQ(TOLV_ALG_getDutPowerAdcValue(&board, &reading, &path), 0);
    EXPECT_EQ(reading, 5000);
    EXPECT_EQ(path, 0);
    const std::vector<AlgFrame> frames = takeFrames();
    Lines texts;
    for (const AlgFrame& f : frames)
        texts.push_back(f.text);
    ASSERT_GE(texts.size(), 9u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(texts[size_t(i)].rfind("F a0 m0 >", 0), 0u) << i;
    EXPECT_EQ(texts[6], "F a8 m0 > 3f");
    EXPECT_EQ(texts[7], "F a9 m0 > 14");
    EXPECT_EQ(texts[8], "F a1 m1 < 27 10");
    EXPECT_GE(frames[8].ns - frames[7].ns, 9'000'000);
    EXPECT_EQ(alg_linesOf(texts, 0xA1).size(), 20u);
    const Lines after(texts.begin() + 28, texts.end());
    EXPECT_EQ(alg_linesOf(after, 0xA9), (Lines{"F a9 m0 > 00"}));
    EXPECT_EQ(alg_linesOf(after, 0xA8), (Lines{"F a8 m0 > 00"}));
    EXPECT_EQ(alg_linesOf(after, 0xA0).back(), "F a0 m0 > d4 00 00 60 a8 40 80 10 01");

    // From 900 MHz to 2 GHz the mid routing, whatever the path; no attenuator.
    TOLV_ALG_setFrequency(&board, hz(1'200'000'000));
    bus_logClear();
    EXPECT_EQ(TOLV_ALG_getDutPowerAdcValue(&board, nullptr, &path), 0);
    EXPECT_EQ(path, 2);
    EXPECT_EQ(TOLV_ALG_getDUTPath(&board), DUT_LOW);
    Lines mid = take();
    ASSERT_GE(mid.size(), 4u);
    EXPECT_EQ(Lines(mid.begin(), mid.begin() + 5).back(), "F a1 m1 < 27 10");
    // Above 2 GHz by the path: the high routing on DUT_HIGH.
    TOLV_ALG_setFrequency(&board, hz(25'000'000'000));
    bus_logClear();
    TOLV_ALG_getDutPowerAdcValue(&board, &reading, &path);
    EXPECT_EQ(path, DUT_HIGH);
    const Lines high = take();
    EXPECT_EQ(high[4], "F a9 m0 > 14");
}

// Failed receives are reported (the device model's "no reading"); the
// routing and the path still come back, the reading is the last good one.
TEST_F(AlgTest, FailedReadingsAreReported)
{
    init(0);
    simAnalogBoard_setCode(model(), 1, 4321);
    simAnalogBoard_setCode(model(), 6, 1234);
    uint16_t reading = 0;
    int path = -1;
    ASSERT_EQ(TOLV_ALG_getDutPowerAdcValue(&board, &reading, &path), 0);
    int16_t tune = 0;
    ASSERT_EQ(TOLV_ALG_getTuneAdcValue(&board, &tune), 0);
    EXPECT_EQ(tune, 1234);
    simAnalogBoard_setCode(model(), 1, 1);
    simAnalogBoard_setCode(model(), 6, 2);
    zrspiLock();
    testing::internal::CaptureStderr();
    EXPECT_EQ(TOLV_ALG_getDutPowerAdcValue(&board, &reading, &path), -200);
    tune = 0;
    EXPECT_EQ(TOLV_ALG_getTuneAdcValue(&board, &tune), -200);
    testing::internal::GetCapturedStderr();
    zrspiUnlock();
    EXPECT_EQ(reading, 4321);
    EXPECT_EQ(tune, 1234);
    EXPECT_FALSE(bit(41));  // step 6 ran
    EXPECT_FALSE(bit(22));
    EXPECT_TRUE(bit(23));
    EXPECT_EQ(board.state.attenuationLsbSteps, 0u);
    EXPECT_EQ(board.state.dat31_dut_dat_lsb.step, 0);  // the path's own attenuation again
}

// Pulse mode: the 5 MHz path, its offsets, and after every frequency step
// the threshold from the calibration's lookup and one detector measurement.
TEST_F(AlgTest, PulseModeAndItsThreshold)
{
    init(1);
    static int lookups;
    static double lastHz;
    static int lastPath;
    lookups = 0;
    TOLV_ALG_setPowerCalLookup([](double frequencyHz, double levelDb, bool preamp, int dutPath) {
        ++lookups;
        lastHz = frequencyHz;
        lastPath = dutPath;
        EXPECT_EQ(levelDb, 0.0);
        EXPECT_FALSE(preamp);
        return 1234.9;
    });
    TOLV_ALG_setFrequency(&board, hz(500'000'000));
    EXPECT_EQ(lookups, 0);  // pulse mode off
    bus_logClear();
    EXPECT_EQ(TOLV_ALG_enablePULSE(&board, 2), 0);
    EXPECT_EQ(board.state.pulseModeOn, 1);
    EXPECT_TRUE(bit(1) && bit(6) && bit(46));
    EXPECT_EQ(board.state.limAmpCntDcOffsetOn, 1);
    EXPECT_EQ(board.state.limAmpCntLosDetectionOn, 0);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(lastHz, 500e6);
    EXPECT_EQ(lastPath, DUT_LOW);
    const Lines lines = take();
    EXPECT_EQ(alg_linesOf(lines, 0xA2), (Lines{"F a2 m1 > 19 13 48"}));  // 1234 << 2 on channel 1
    EXPECT_EQ(alg_linesOf(lines, 0xA1).size(), 20u);
    EXPECT_EQ(TOLV_ALG_getIFMuxPath(&board), 2);

    // Channel 1 in pulse mode takes the 5 MHz path whatever the frequency.
    TOLV_ALG_setIFGain(&board, 40);
    EXPECT_EQ(TOLV_ALG_getIFMuxPath(&board), 2);

    TOLV_ALG_enablePULSE(&board, 0);
    EXPECT_FALSE(bit(1));
    EXPECT_EQ(board.state.pulseModeOn, 0);
    const int before = lookups;
    TOLV_ALG_setFrequency(&board, hz(600'000'000));
    EXPECT_EQ(lookups, before);
}

// The 4B code's SW4: the IF straight through SW4 for AN, FN and SPEC
// above the low band; the direct choices select IF paths 2 and 3.
TEST_F(AlgTest, The4BDirectPaths)
{
    init(1);
    TOLV_ALG_setOperationMode(&board, 2);
    TOLV_ALG_setFrequency(&board, hz(3'000'000'000));
    EXPECT_FALSE(bit(62));
    EXPECT_TRUE(bit(63));
    EXPECT_EQ(board.state.directIfSelected, 1);
    EXPECT_EQ(board.state.ifPath, 2);
    TOLV_ALG_setOperationMode(&board, 0);
    TOLV_ALG_setFrequency(&board, hz(3'000'000'000));
    EXPECT_TRUE(bit(62) && bit(63));
    EXPECT_EQ(board.state.ifPath, 1);

    EXPECT_EQ(TOLV_ALG_setDirectCNT(&board), 0);
    EXPECT_EQ(board.state.directCntSelected, 1);
    EXPECT_EQ(board.state.ifPath, 3);
    EXPECT_EQ(TOLV_ALG_setDirectIF(&board), 0);
    EXPECT_EQ(board.state.directCntSelected, 0);
    EXPECT_EQ(board.state.directIfSelected, 0);  // decided anew by path and mode

    bus_logClear();
    std::string out = sim_debugOutput([&] { EXPECT_EQ(TOLV_ALG_selectCNTDirectPath(&board), 0); });
    EXPECT_EQ(out, "select direct counter path (SW4->GALI-1+->HMC536)\n");
    EXPECT_EQ(take().size(), 3u);
    EXPECT_TRUE(bit(62) && !bit(63) && bit(41));
    out = sim_debugOutput([&] { TOLV_ALG_selectIFDirectPath(&board); });
    EXPECT_EQ(out, "select direct IF path (SW4->BB IF1)\n");
    EXPECT_TRUE(!bit(62) && bit(63) && bit(29) && !bit(30));
    out = sim_debugOutput([&] { TOLV_ALG_enableTransientACCoupling(&board); });
    EXPECT_EQ(out, "enable transient AC coupling\n");
    EXPECT_TRUE(bit(27) && !bit(21));
    TOLV_ALG_setIFMuxBBIn(&board);
    EXPECT_TRUE(bit(21));
    out = sim_debugOutput([&] { TOLV_ALG_disableTransientACCoupling(&board); });
    EXPECT_EQ(out, "disable transient AC coupling\n");
    EXPECT_TRUE(!bit(27) && !bit(21));
    EXPECT_EQ(take().size(), 13u);

    TOLV_ALG_enableLowIFMode(&board);
    EXPECT_EQ(TOLV_ALG_isLowIFModeEnabled(&board), 1);
    TOLV_ALG_disableLowIFMode(&board);
    EXPECT_EQ(TOLV_ALG_isLowIFModeEnabled(&board), 0);
}

}  // namespace

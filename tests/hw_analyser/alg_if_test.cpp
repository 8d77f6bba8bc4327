// The analog board's IF: operation mode, gain steps and the IF mux paths
// they select; the DUT counter with its prescaler and divider.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zrdebug.h"
#include "tests/hw_analyser/alg_fixture.h"

namespace {

using Lines = std::vector<std::string>;

ZrFrequency hz(int64_t f)
{
    return ZrFrequency{f, 0};
}

// Requested gains to the stored step and the IF path they leave, in PN
// mode at a 100 MHz mixer frequency (the 50 MHz band-pass) and in AN mode.
TEST_F(AlgTest, GainSteps)
{
    init(0);
    const struct {
        int mode;
        uint32_t requested;
        uint32_t stored;
        int ifMuxPath;
        bool bit24, bit25;
    } cases[] = {
        {0, 12, 10, 2, false, true},  {0, 5, 0, 2, false, false},   {0, 40, 40, 4, true, false},
        {0, 16, 20, 4, false, false}, {0, 37, 30, 4, false, true},  {0, 200, 50, 4, true, true},
        {0, 0, 0, 2, false, false},   {2, 45, 30, 1, true, true},   {2, 16, 20, 1, true, false},
        {2, 6, 10, 1, false, true},   {7, 3, 0, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.requested << " dB");
        TOLV_ALG_setOperationMode(&board, c.mode);
        EXPECT_EQ(TOLV_ALG_setIFGain(&board, c.requested), 0);
        EXPECT_EQ(TOLV_ALG_getIFGain(&board), c.stored);
        EXPECT_EQ(TOLV_ALG_getIFMuxPath(&board), c.ifMuxPath);
        EXPECT_EQ(bit(24), c.bit24);
        EXPECT_EQ(bit(25), c.bit25);
    }
    // PN, 12 dB from 0: the two gain bits and nothing else.
    TOLV_ALG_setOperationMode(&board, 0);
    TOLV_ALG_setIFGain(&board, 0);
    bus_logClear();
    TOLV_ALG_setIFGain(&board, 12);
    const Lines lines = take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(bit(24));
    EXPECT_TRUE(bit(25));
    EXPECT_EQ(lines[1], registerLine(0xA0));
}

// IF mux channel 1 by the mixer frequency (gain from 16 dB); below that
// only bit 0 (and bit 27 on the 4A code) changes. Channel 0 by mode.
TEST_F(AlgTest, IfMuxChannels)
{
    for (uint32_t version : {0u, 1u}) {
        SCOPED_TRACE(version);
        init(version);
        const struct {
            int64_t hz;
            int path;
        } cases[] = {{120'000'000, 5}, {119'999'999, 4}, {70'000'000, 4}, {23'000'000, 3}, {22'999'999, 2}};
        for (const auto& c : cases) {
            TOLV_ALG_setFrequency(&board, hz(c.hz));
            TOLV_ALG_setIFGain(&board, 20);
            EXPECT_EQ(TOLV_ALG_getIFMuxPath(&board), c.path) << c.hz;
        }
        // With 0 dB the 100 MHz band-pass keeps the path as it was.
        TOLV_ALG_setFrequency(&board, hz(120'000'000));
        TOLV_ALG_setIFGain(&board, 0);  // Kphi DC 5 MHz
        SRI_presetClearBit(&board.state.sri, 0);
        SRI_presetSetBit(&board.state.sri, 27);
        bus_logClear();
        EXPECT_EQ(TOLV_ALG_setIFMuxPath(&board, 1), 0);
        EXPECT_EQ(take().size(), version == 0 ? 2u : 1u);
        EXPECT_TRUE(bit(0));
        EXPECT_EQ(bit(27), version != 0);
        EXPECT_EQ(TOLV_ALG_getIFMuxPath(&board), 2);

        EXPECT_EQ(TOLV_ALG_setIFMuxPath(&board, 0), 0);
        EXPECT_EQ(TOLV_ALG_getIFMuxPath(&board), 2);
        TOLV_ALG_setOperationMode(&board, 4);
        std::string out = sim_debugOutput([&] { TOLV_ALG_setIFMuxPath(&board, 0); });
        EXPECT_EQ(out, version == 0 ? "TOLV_ALG_4A_setIFMuxPath: BN MODE do nothing here\n"
                                    : "TOLV_ALG_4B_setIFMuxPath: BN MODE do nothing here\n");
        TOLV_ALG_setOperationMode(&board, 5);
        out = sim_debugOutput([&] { TOLV_ALG_setIFMuxPath(&board, 0); });
        EXPECT_NE(out.find("_setIFMuxPath: AN,FN,TRAN;SPEC MODE set unfiltered DC PATH\n"), std::string::npos);
        EXPECT_EQ(TOLV_ALG_getIFMuxPath(&board), 1);
        EXPECT_TRUE(bit(36) && bit(37) && !bit(35));

        bus_logClear();
        out = sim_debugOutput([&] { EXPECT_EQ(TOLV_ALG_setIFMuxPath(&board, 2), -224); });
        EXPECT_EQ(out, "TOLV_ALG: invalid if channel selected\n");
        EXPECT_TRUE(take().empty());
    }
}

// The filter paths' switches, and the DC path sent in one frame.
TEST_F(AlgTest, IfPaths)
{
    init(0);
    TOLV_ALG_setIFGain(&board, 20);
    const std::initializer_list<uint32_t> filters = {0, 32, 33, 35, 36, 37, 38, 39, 45, 47};
    const struct {
        int (*setter)(AnalogBoard*);
        int path;
        std::vector<uint32_t> set;
    } cases[] = {
        {TOLV_ALG_setIFMuxBP100M, 5, {0, 35, 36, 38, 39, 45, 47}},  // 38, 39 as they were
        {TOLV_ALG_setIFMuxBP50M, 4, {0, 32, 35, 37, 38, 39, 45, 47}},
        {TOLV_ALG_setIFMuxBPxM, 3, {0, 33, 35, 37, 38, 45}},
        {TOLV_ALG_setIFMuxBP5M, 2, {0, 35, 37, 39}},
        {TOLV_ALG_setIFMuxKphiDcPath5MHz, 2, {0, 35, 37, 39, 45}},
        {TOLV_ALG_setIFMuxDC, 1, {0, 36, 37, 39, 45}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SRI_presetSetBit(&board.state.sri, 27);
        c.setter(&board);
        EXPECT_EQ(TOLV_ALG_getIFMuxPath(&board), c.path);
        EXPECT_EQ(alg_bitsSet(board.state, filters), c.set);
        EXPECT_FALSE(bit(27));
    }
    bus_logClear();
    TOLV_ALG_setIFMuxDC(&board);
    EXPECT_EQ(take().size(), 2u);  // bit 27, then the preset
    TOLV_ALG_setIFMuxBBIn(&board);
    EXPECT_TRUE(bit(27) && !bit(21) && !bit(0));
    EXPECT_EQ(TOLV_ALG_getIFMuxPath(&board), 1);

    // The 4B code's messages; the 5 MHz amplifier by the gain.
    init(1);
    std::string out = sim_debugOutput([&] { TOLV_ALG_setIFGain(&board, 20); });
    EXPECT_EQ(out, "");  // the 50 MHz band-pass says nothing
    out = sim_debugOutput([&] { TOLV_ALG_setIFMuxBP100M(&board); });
    EXPECT_EQ(out, "\t\tTOLV_ALG_4B_setIFMuxBP100M: 100MHZ path with 20 dB Gain \n");
    out = sim_debugOutput([&] { TOLV_ALG_setIFMuxBPxM(&board); });
    EXPECT_EQ(out, "\t\tTOLV_ALG_4B_setIFMuxBP20M: 20MHZ path with 20 dB Gain \n");
    out = sim_debugOutput([&] { TOLV_ALG_setIFMuxBP5M(&board); });
    EXPECT_EQ(out, "TOLV_ALG_4B_setIFMuxBP5M: enabled  amplifier since gain = 20\n");
    EXPECT_FALSE(bit(45));
    board.state.ifGainDb = 10;
    out = sim_debugOutput([&] { TOLV_ALG_setIFMuxBP5M(&board); });
    EXPECT_EQ(out, "TOLV_ALG_4B_setIFMuxBP5M: disabled  amplifier since gain = 10\n");
    EXPECT_TRUE(bit(45));
}

TEST_F(AlgTest, OperationModeOffsets)
{
    init(0);
    TOLV_ALG_setOperationMode(&board, 7);
    EXPECT_TRUE(bit(3) && bit(6));
    EXPECT_EQ(TOLV_ALG_4A_isUxnDcOffsetEnabled(&board.state), 1);
    EXPECT_EQ(TOLV_ALG_4A_isLimAmpCntDcOffsetEnabled(&board.state), 1);
    TOLV_ALG_setOperationMode(&board, 0);
    EXPECT_FALSE(bit(3) || bit(6));
    EXPECT_EQ(board.state.uxnDcOffsetOn, 0);
    EXPECT_EQ(TOLV_ALG_4B_enableLimAmpCntLosDetection(&board.state), 0);
    EXPECT_FALSE(bit(46));
    EXPECT_EQ(TOLV_ALG_4A_isLimAmpCntLosDetectionEnabled(&board.state), 1);
    TOLV_ALG_4A_disableLimAmpCntLosDetection(&board.state);
    EXPECT_TRUE(bit(46));
}

// The counter: low path below 2 GHz, the HMC862 from 2 GHz (ratio 4 from
// 3 GHz); the divider steps; the transient counter.
TEST_F(AlgTest, CounterPrescalerAndDivider)
{
    init(0);
    const struct {
        double hz;
        int prescaler;
        std::vector<uint32_t> set;
    } cases[] = {
        {2.5e9, 1, {24, 37, 53, 56, 63}},
        {3e9, 4, {24, 37, 53, 56, 57, 58, 63}},
        {1e9, 4, {24, 37, 41, 53, 57, 58}},  // the prescaler keeps its value and ratio
    };
    const std::initializer_list<uint32_t> counter = {24, 28, 36, 37, 41, 53, 56, 57, 58, 59, 63};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        EXPECT_EQ(TOLV_ALG_enableFrequencyCounter(&board, c.hz), 0);
        EXPECT_EQ(TOLV_ALG_getPrescaler(&board), c.prescaler);
        EXPECT_EQ(alg_bitsSet(board.state, counter), c.set);
    }
    std::string out = sim_debugOutput([&] { EXPECT_EQ(TOLV_ALG_disableFrequencyCounter(&board), 0); });
    EXPECT_EQ(out, "----> TOLV_ALG_4A_disableFrequencyCounter:  \n");
    EXPECT_EQ(alg_bitsSet(board.state, counter), (std::vector<uint32_t>{28, 37}));
    EXPECT_EQ(TOLV_ALG_getPrescaler(&board), 1);
    bus_logClear();
    EXPECT_EQ(TOLV_ALG_disableFrequencyCounter(&board), 0);  // already off
    EXPECT_TRUE(take().empty());

    for (auto [request, divider] : {std::pair{15u, 4}, {16u, 16}, {1000u, 32}, {3u, 1}, {31u, 16}}) {
        EXPECT_EQ(TOLV_ALG_setCounter(&board, request), 0);
        EXPECT_EQ(TOLV_ALG_getCounter(&board), divider) << request;
    }
    for (auto [value, stored] : {std::pair{0u, 1}, {5u, 5}, {500u, 127}}) {
        bus_logClear();
        TOLV_ALG_setPrescaler(&board, value);
        EXPECT_EQ(TOLV_ALG_getPrescaler(&board), stored);
        EXPECT_TRUE(take().empty());
    }
    TOLV_ALG_disableAutoPrescaler(&board);
    EXPECT_EQ(TOLV_ALG_isAutoPrescaler(&board), 0);
    TOLV_ALG_enableAutoPrescaler(&board);
    EXPECT_EQ(TOLV_ALG_isAutoPrescaler(&board), 1);

    out = sim_debugOutput([&] { TOLV_ALG_enableTranCounter(&board, 4e9); });
    EXPECT_EQ(out, "TOLV_ALG_4A_enableTranCounter: DUT_HIGH f = 4000.000 MHz      HMC862=8  \n");
    EXPECT_TRUE(bit(57) && bit(58) && bit(59));
    TOLV_ALG_enableTranCounter(&board, 3.9e9);
    EXPECT_EQ(TOLV_ALG_getPrescaler(&board), 1);
    out = sim_debugOutput([&] { TOLV_ALG_enableTranCounter(&board, 1e9); });
    EXPECT_EQ(out, "TOLV_ALG_4A_enableTranCounter: DUT_LOW f = 1000.000 MHz   LSB PATH for < 2 GHz IF \n");
    TOLV_ALG_enableTranCounter(&board, 25e9);
    EXPECT_TRUE(bit(67) && bit(40) && !bit(65) && !bit(70) && !bit(71));
}

// With the counter on in TRAN mode a frequency step only re-routes the
// transient counter; otherwise it keeps the counter on the low path.
TEST_F(AlgTest, FrequencyStepsWithTheCounterOn)
{
    init(1);
    TOLV_ALG_setFrequency(&board, hz(10'000'000'000));
    TOLV_ALG_enableFrequencyCounter(&board, 2.5e9);
    EXPECT_EQ(TOLV_ALG_getDUTPath(&board), DUT_LOW);  // the 4B code takes the mixer-side path
    EXPECT_TRUE(!bit(62) && !bit(63));                  // CNT_DIV
    TOLV_ALG_setFrequency(&board, hz(10'000'000'000));
    EXPECT_TRUE(bit(62) && !bit(63));  // CNT_DIR: the counter at 0 Hz
    EXPECT_EQ(TOLV_ALG_getPrescaler(&board), 1);
    EXPECT_EQ(board.state.counterOn, 1);

    TOLV_ALG_setOperationMode(&board, 7);
    const int ifPath = board.state.ifPath;
    const uint32_t gain = board.state.ifGainDb;
    bus_logClear();
    std::string out = sim_debugOutput([&] { TOLV_ALG_setFrequency(&board, hz(30'000'000'000)); });
    EXPECT_EQ(out, "TOLV_ALG_4B_enableTranCounter: DUT_HIGH f = 30000.000 MHz      HMC862=8  \n");
    EXPECT_EQ(board.state.dutFrequency.integer, 30'000'000'000);
    EXPECT_EQ(TOLV_ALG_getDUTPath(&board), DUT_HIGH);
    EXPECT_EQ(board.state.ifPath, ifPath);
    EXPECT_EQ(board.state.ifGainDb, gain);
    EXPECT_TRUE(bit(67) && !bit(64) && bit(65));

    // The 4B counter-off sets SW4 back for the IF.
    TOLV_ALG_setOperationMode(&board, 0);
    out = sim_debugOutput([&] { TOLV_ALG_disableFrequencyCounter(&board); });
    EXPECT_EQ(out,
              "----> TOLV_ALG_4B_disableFrequencyCounter:  \n----> TOLV_ALG_4B_disableFrequencyCounter: dutPath is not "
              "DUT_LOW\n");
    EXPECT_TRUE(bit(62) && bit(63));
}

}  // namespace

// The synthesiser boards' model against the board-4 plans: the LOs it
// decodes compose to the request, the LMX2820's lock field follows the
// decoded VCO.
#include <cmath>

#include <gtest/gtest.h>

#include "sim/chip_lmx2820.h"
#include "sim/dut_model.h"
#include "sim/synth_board.h"
#include "tests/hw_analyser/is4_fixture.h"

namespace {
struct Request {
    bool fractional;
    int64_t hz;
    int band;
};

// h x LO1 plus or minus LO2, whichever lies nearer the request.
double composed(const DutChannelState& c, int band, double request)
{
    const double h = band == 4 ? 2.0 : 1.0;
    const double plus = h * c.lo1Hz + c.lo2Hz, minus = h * c.lo1Hz - c.lo2Hz;
    return std::fabs(plus - request) < std::fabs(minus - request) ? plus : minus;
}
}  // namespace

TEST_F(Is4Test, ModelComposesThePlansToTheRequest)
{
    const Request requests[] = {
        {false, 3'000'000'000, 2}, {false, 18'000'000'000, 3}, {false, 20'000'000'000, 4},
        {false, 30'000'000'000, 4}, {false, 1'000'000'000, 1}, {false, 1'000'000'000, 0},
        {false, 500'000'000, 0},    {false, 100'000'000, 0},   {false, 25'000'000'000, 4},
        {true, 3'000'000'000, 2},   {true, 30'000'000'000, 4}, {true, 90'000'000, 0},
    };
    initRfOn();
    for (const Request& r : requests) {
        SCOPED_TRACE(r.hz);
        SCOPED_TRACE(r.band);
        const ZrFrequency f = is3test_hz(r.hz);
        EXPECT_EQ(r.fractional ? TOLV_IS_setFRACFrequency(&board, &f, r.band) : TOLV_IS_setFrequency(&board, &f, r.band),
                  0);
        const DutChannelState c = dutModel_channel(0);
        EXPECT_NEAR(composed(c, r.band, double(r.hz)), double(r.hz), 1.0) << c.lo1Hz << " " << c.lo2Hz;
        EXPECT_DOUBLE_EQ(c.fmSensitivityHzPerV, c.lo1Hz / 1e8 * 250.0);
        EXPECT_EQ(LMX2820_getLockDetect(&s().synth), 2);
    }
}

TEST_F(Is4Test, ModelLockFieldFollowsTheVco)
{
    initRfOn();
    const ZrFrequency f = is3test_hz(3'000'000'000);
    ASSERT_EQ(TOLV_IS_setFRACFrequency(&board, &f, 2), 0);
    EXPECT_EQ(LMX2820_getLockDetect(&s().synth), 2);
    // The LMX2820's own loop at 12 GHz: above its range.
    TOLV_IS_4_selectVCOTune_CP(&s());
    LMX2820_setNDivider(&s().synth, 2400);
    EXPECT_NEAR(simSynthBoard_vco(model()), 12e9, 1.0);
    EXPECT_EQ(LMX2820_getLockDetect(&s().synth), 0);
    // A queued state wins.
    simLmx2820_queueLockStates(simSynthBoard_lmx(model()), 0x6A, {2});
    EXPECT_EQ(LMX2820_getLockDetect(&s().synth), 2);
    EXPECT_EQ(LMX2820_getLockDetect(&s().synth), 0);
    // RF off: no output, no LO.
    TOLV_IS_2A_disableRfAllBands(&board);
    EXPECT_EQ(dutModel_channel(0).lo1Hz, 0.0);
}

TEST_F(Is4Test, ModelGivesTheSpectrumPathsConversionFrequency)
{
    // The programmed frequency plus the IS offset, minus it while the
    // board's first LO lies above the request (a high-side LO inverts it);
    // the DUT near the request (f_X takes the sign of LO2 nearer the DUT).
    const Request requests[] = {
        {true, 979'815'673, 0}, {true, 1'039'447'021, 0}, {false, 1'000'000'000, 1},
        {false, 3'000'000'000, 2}, {true, 3'000'000'000, 2}, {false, 18'000'000'000, 3},
    };
    initRfOn();
    // The analog board's path: the first mixer on LO1, the second on LO2.
    dutModel_editChannel(0, [](DutChannelState& c) {
        c.mixerHarmonic = 1;
        c.secondMixerOnLo2 = true;
    });
    for (const Request& r : requests) {
        for (int32_t offset : {30'120'849, -30'487'060}) {
            SCOPED_TRACE(r.hz);
            SCOPED_TRACE(offset);
            DutSettings dut = dutModel_settings();
            dut.frequencyHz = double(r.hz) + 2e6;
            dutModel_setSettings(dut);
            const ZrFrequency f = is3test_hz(r.hz);
            ASSERT_EQ(r.fractional ? TOLV_IS_setFRACFrequency(&board, &f, r.band)
                                   : TOLV_IS_setFrequency(&board, &f, r.band),
                      0);
            ASSERT_EQ(TOLV_IS_setFrequencyOffset(&board, offset), 0);
            const double lo1 = TOLV_IS_getLO1Frequency(&board);
            const double expected = dutModel_conversionHz(double(r.hz), offset, lo1);
            EXPECT_NEAR(dutModel_spectrumConversionHz(0), expected, 1.0) << "LO1 " << lo1;
        }
    }
}

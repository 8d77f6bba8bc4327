// The synthesiser boards' model against the board-3 plans: the LOs it
// decodes compose to the request, its ADCs answer inside the lock windows
// while the VCO lies within its range.
#include <cmath>

#include <gtest/gtest.h>

#include "sim/analog_board.h"
#include "sim/synth_board.h"
#include "tests/hw_analyser/is3_fixture.h"

namespace {
// With analog boards fitted, whose model holds the channel's state.
class Is3ModelTest : public Is3Test {
protected:
    // The serial code must name analog boards before the base SetUp() writes it; the assertion
    // stops the test if they were not attached.
    void SetUp() override
    {
        code = "200-00B000E00-0000\n";
        Is3Test::SetUp();
        ASSERT_NE(simAnalogBoard_attached(0), nullptr);
    }
    DutChannelState channel() { return dutModel_channel(0); }
    int64_t reading(int64_t command)
    {
        // Stays -1 if the command stores no value. Command 17 follows the codes set for the ADC at
        // offset 5, while command 8 reads another one that stays at 8000 when the VCO leaves its
        // range.
        int64_t value = -1;
        TOLV_IS_test_execute_get(&board, command, 0, 0, 0, &value);
        return value;
    }
};

struct Request {
    int kind;  // 0 integer, 1 integer with alternative, 2 fractional, 3 option LO
    int64_t hz;
    int band;
};

int planOf(SynthBoard* board, const Request& r)
{
    const ZrFrequency f = is3test_hz(r.hz);
    switch (r.kind) {
    case 0:
        return TOLV_IS_setFrequency(board, &f, r.band);
    case 1:
        return TOLV_IS_setFrequencyAlternative(board, &f, r.band, 1);
    case 2:
        return TOLV_IS_setFRACFrequency(board, &f, r.band);
    default:
        return TOLV_IS_setFrequencyOptionLO(board, &f, r.band);
    }
}
}  // namespace

TEST_F(Is3ModelTest, DecodedLosComposeToEveryPlannedRequest)
{
    const Request requests[] = {
        {0, 3'000'000'000, 2},  {1, 3'000'000'000, 2},  {0, 10'000'000'000, 3}, {0, 12'000'000'000, 3},
        {0, 18'000'000'000, 3}, {0, 30'000'000'000, 4}, {0, 1'000'000'000, 1},  {0, 1'000'000'000, 0},
        {0, 500'000'000, 0},    {1, 500'000'000, 0},    {2, 10'000'000'000, 3}, {2, 30'000'000'000, 4},
        {2, 90'000'000, 0},     {2, 90'000'001, 0},     {3, 150'000'000, 1},    {2, 3'000'000'000, 2},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(::testing::Message() << r.kind << " " << r.hz << " band " << r.band);
        // Each request starts from a fresh record with RF on, because the planners program nothing
        // while RF is off.
        initRfOn();
        ASSERT_EQ(planOf(&board, r), 0);
        const DutChannelState c = channel();
        // In band 4 LO1 counts twice: the 30 GHz integer plan has 14.4 GHz here, and 2 * 14.4 +
        // 1.2 is 30.
        const double h = r.band == 4 ? 2.0 : 1.0;
        const double f = double(r.hz);
        // The request may be the sum or the difference of the LOs, so the nearer one counts. 3 GHz
        // is 4 - 1 and 10 GHz is 9 + 1.
        const double error = std::min(std::fabs(f - (h * c.lo1Hz + c.lo2Hz)), std::fabs(f - (h * c.lo1Hz - c.lo2Hz)));
        EXPECT_LT(error, 1.0) << c.lo1Hz << " " << c.lo2Hz;
        // The model scales 250 by LO1 over 100 MHz. For the 3 GHz integer plan that is 40 * 250 =
        // 10000 Hz per volt.
        EXPECT_NEAR(c.fmSensitivityHzPerV, c.lo1Hz / 1e8 * 250.0, 1e-6);
        EXPECT_EQ(reading(8), 8000);
        EXPECT_EQ(reading(17), 8000);
    }
}

TEST_F(Is3ModelTest, TheIntegerPlanOf3GHzIsLo1AndLo2)
{
    initRfOn();
    ASSERT_EQ(planOf(&board, Request{0, 3'000'000'000, 2}), 0);
    EXPECT_NEAR(channel().lo1Hz, 4e9, 1e-3);
    EXPECT_NEAR(channel().lo2Hz, 1e9, 1e-3);
    // The dividers 1, 2 and 3 give 6 GHz * 2 = 12 GHz for the VCO and 12 / 3 = 4 GHz for LO1; 4 -
    // 1 is the 3 GHz asked for.
    EXPECT_NEAR(simSynthBoard_vco(model()), 12e9, 1e-3);
    // RF off: no LO1 leaves the board.
    TOLV_IS_2A_disableRf(&board);
    EXPECT_EQ(channel().lo1Hz, 0.0);
}

TEST_F(Is3ModelTest, AVcoOffItsRangeAnswersLow)
{
    initRfOn();
    TOLV_IS_test_execute_get(&board, 3, 22, 0, 0, nullptr);
    TOLV_IS_test_execute_get(&board, 15, 1, 0, 0, nullptr);
    // The value 127 drives the VCO out of its range, so its ADC answers 50. The same command with
    // 2 further down brings it back to 8000.
    TOLV_IS_test_execute_get(&board, 14, 127, 0, 0, nullptr);
    EXPECT_EQ(reading(17), 50);
    EXPECT_EQ(reading(8), 8000);
    // Queued codes win, then a code set, then the model again.
    const uint16_t queued[] = {1234, 1234};
    // One reading uses up two codes, the first being the stale conversion, so this queue lasts for
    // exactly one reading.
    simSynthBoard_queueCodes(model(), 5, queued);
    EXPECT_EQ(reading(17), 1234);
    simSynthBoard_setCode(model(), 5, 777);
    EXPECT_EQ(reading(17), 777);
    // Removes the fixed code. Without this the model's own answer would stay hidden behind 777.
    simSynthBoard_setCode(model(), 5, SIM_SYNTH_NO_CODE);
    TOLV_IS_test_execute_get(&board, 14, 2, 0, 0, nullptr);
    EXPECT_EQ(reading(17), 8000);
}

TEST_F(Is3ModelTest, TheVcoSensitivitySettingScalesTheFmSensitivity)
{
    simSynthBoard_setVcoSensitivity(model(), 100.0);
    initRfOn();
    ASSERT_EQ(planOf(&board, Request{2, 10'000'000'000, 3}), 0);
    // The planned LO1 is 10 GHz, so the setting of 100 is scaled by 100 to 10000.
    EXPECT_NEAR(channel().fmSensitivityHzPerV, 10e9 / 1e8 * 100.0, 1e-6);
}

TEST_F(Is3Test, WithoutAnalogBoardsTheLosReachTheDutDirectly)
{
    initRfOn();
    const ZrFrequency f = is3test_hz(10'000'000'000);
    ASSERT_EQ(TOLV_IS_setFRACFrequency(&board, &f, 3), 0);
    // The default serial code fits no analog boards, yet the LO arrives on channel 0. Channel 1
    // stays at 0, so the route does not mix the channels.
    EXPECT_NEAR(dutModel_channel(0).lo1Hz, 10e9, 1e-3);
    EXPECT_EQ(dutModel_channel(0).lo2Hz, 0.0);
    EXPECT_EQ(dutModel_channel(1).lo1Hz, 0.0);
}

// The analog board's model on the simulated instrument: what it decodes
// from the board's frames into the channel's DutChannelState, and what its
// two ADCs answer.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/hw_analyser/alg_fixture.h"

namespace {

ZrFrequency hz(int64_t f)
{
    return ZrFrequency{f, 0};
}

// The tune ADC's code back to volts, as the device model reads it.
double tuneVolts(int16_t code)
{
    return (code * 4.096 / 16384 - 0.04) * 30 / 4.01 - 7.04;
}

DutChannelState channelA()
{
    return simAnalogBoard_channel(simAnalogBoard_attached(0));
}

TEST_F(AlgTest, ModelDecodesPathAndGain)
{
    init(0);
    EXPECT_EQ(TOLV_ALG_setDUTAttenuation(&board, 20), 0);
    EXPECT_EQ(TOLV_ALG_enablePreamplifier(&board), 0);
    EXPECT_EQ(TOLV_ALG_setIFGain(&board, 40), 0);
    DutChannelState c = channelA();
    EXPECT_EQ(c.attenuator1Steps, 20);
    EXPECT_EQ(c.attenuator2Steps, 20);
    EXPECT_EQ(c.preampStages, 1);
    EXPECT_EQ(c.ifGainDb, 40.0);
    TOLV_ALG_enablePreamplifierIndex(&board, 2);
    EXPECT_EQ(channelA().preampStages, 2);

    // The mixer by the DUT path: none below 2 GHz, MIX1/MIX3 the first
    // harmonic, MIX4 the second; the second mixer on LO2 unless external.
    const struct {
        int64_t hz;
        int harmonic;
    } paths[] = {{100'000'000, 0}, {3'000'000'000, 1}, {10'000'000'000, 1}, {25'000'000'000, 2}};
    for (const auto& p : paths) {
        TOLV_ALG_setFrequency(&board, hz(p.hz));
        c = channelA();
        EXPECT_EQ(c.mixerHarmonic, p.harmonic) << p.hz;
        EXPECT_TRUE(c.secondMixerOnLo2) << p.hz;
    }

    // Divider and prescaler of the counter.
    for (auto [request, divider] : {std::pair{1u, 1}, {4u, 4}, {16u, 16}, {32u, 32}}) {
        TOLV_ALG_setCounter(&board, request);
        EXPECT_EQ(channelA().counterDivider, divider) << request;
    }
    TOLV_ALG_enableFrequencyCounter(&board, 3e9);
    EXPECT_EQ(channelA().prescaler, TOLV_ALG_getPrescaler(&board));
    EXPECT_EQ(channelA().prescaler, 4);
    TOLV_ALG_disableFrequencyCounter(&board);
    EXPECT_EQ(channelA().prescaler, 1);
}

TEST_F(AlgTest, ModelDecodesTheLoop)
{
    init(0);
    for (uint8_t cap = 0; cap < 5; ++cap) {
        TOLV_ALG_setLoopFilterCapArray(&board, cap);
        EXPECT_EQ(channelA().capacitor, cap);
    }
    TOLV_ALG_setLoopFilterR1(&board, 50000);
    TOLV_ALG_setLoopFilterR2(&board, 25000);
    TOLV_ALG_setAcquisitionDriverVout(&board, 2.5);
    const DutChannelState c = channelA();
    EXPECT_NEAR(c.r1Ohm, 50000, 100);
    EXPECT_NEAR(c.r2Ohm, 25000, 100);
    EXPECT_NEAR(c.helperVoltage, 2.5, 0.01);
    // R3's pot out of shutdown is the acquisition path switched on.
    EXPECT_FALSE(c.acquisitionOn);
    TOLV_ALG_setAcquisitionNormalMode(&board);
    EXPECT_TRUE(channelA().acquisitionOn);
    TOLV_ALG_setAcquisitionShutdownMode(&board);
    EXPECT_FALSE(channelA().acquisitionOn);

    // The DUT tune voltage, read back through the tune ADC's input 4.
    TOLV_ALG_setDutTuneVoltage(&board, 10);
    EXPECT_NEAR(simAnalogBoard_dutTuneVoltage(model()), 10.0, 0.001);
}

// The DUT tune output reaches the simulated DUT's tune input only while
// bit 26 switches it on.
TEST_F(AlgTest, ModelFeedsTheDutsTuneInputWhileTheOutputIsOn)
{
    init(0);
    TOLV_ALG_setDutTuneVoltage(&board, 2.0);
    EXPECT_EQ(dutModel_tuneInputVoltage(), 0.0);
    TOLV_ALG_enableDutTuneVoltage(&board);
    EXPECT_NEAR(dutModel_tuneInputVoltage(), 2.0, 0.001);
    TOLV_ALG_setDutTuneVoltage(&board, -3.5);
    EXPECT_NEAR(dutModel_tuneInputVoltage(), -3.5, 0.001);
    TOLV_ALG_disableDutTuneVoltage(&board);
    EXPECT_EQ(dutModel_tuneInputVoltage(), 0.0);
}

// Internal load, limits 0..5: the calibration source drives V_X through
// the clamp pair, the loop when it is closed; the tune ADC reads V_X back.
void checkTuneVoltage(AnalogBoard& board, SimAnalogBoard* model)
{
    TOLV_ALG_setRefTuneLoadInt(&board);
    EXPECT_FALSE(channelA().loopClosed);
    for (double volts : {3.0, 0.0, 5.0}) {
        EXPECT_EQ(TOLV_ALG_setCalTuneVoltage(&board, volts), 0);
        EXPECT_NEAR(channelA().tuneVoltage, volts, 0.05);
        int16_t code = 0;
        EXPECT_EQ(TOLV_ALG_getTuneAdcValue(&board, &code), 0);
        EXPECT_NEAR(tuneVolts(code), channelA().tuneVoltage, 0.01) << volts;
    }
    TOLV_ALG_setRefTuneSourceLoop(&board);
    simAnalogBoard_setLoopTuneVoltage(model, 1.7);
    EXPECT_TRUE(channelA().loopClosed);
    EXPECT_EQ(channelA().tuneVoltage, 1.7);
    int16_t code = 0;
    TOLV_ALG_getTuneAdcValue(&board, &code);
    EXPECT_NEAR(tuneVolts(code), 1.7, 0.01);
}

TEST_F(AlgTest, ModelTuneVoltageAndItsReading)
{
    init(0);
    checkTuneVoltage(board, model());
}

// A 4B board on the 4B model: its own clamp formula.
class AlgTest4B : public AlgTest {
protected:
    AlgTest4B() { revision = 'B'; }
};

TEST_F(AlgTest4B, ModelTuneVoltageAndItsReading)
{
    init(1);
    checkTuneVoltage(board, model());
}

// The detector answers the code the reset calibration turns into the DUT
// power; a code a test sets wins until it is taken back.
TEST_F(AlgTest, ModelPowerDetector)
{
    init(0);
    const struct {
        double dBm;
        uint16_t code;
    } cases[] = {{0.0, 3994}, {-125.0, 0}, {-200.0, 0}, {10.0, 4313}, {1000.0, 0x3FFF}};
    for (const auto& c : cases) {
        simAnalogBoard_setDutPower(model(), c.dBm);
        uint16_t reading = 1;
        int path = -1;
        EXPECT_EQ(TOLV_ALG_getDutPowerAdcValue(&board, &reading, &path), 0);
        EXPECT_EQ(reading, c.code) << c.dBm;
    }
    simAnalogBoard_setDutPower(model(), 0.0);
    simAnalogBoard_setCode(model(), 1, 77);
    uint16_t reading = 0;
    TOLV_ALG_getDutPowerAdcValue(&board, &reading, nullptr);
    EXPECT_EQ(reading, 77);
    simAnalogBoard_setCode(model(), 1, SIM_ALG_NO_CODE);
    TOLV_ALG_getDutPowerAdcValue(&board, &reading, nullptr);
    EXPECT_EQ(reading, 3994);
    // Without a power of its own the detector follows the simulated DUT.
    simAnalogBoard_setDutPower(model(), std::nan(""));
    ASSERT_EQ(dutModel_readText("power 10\n"), 0);
    TOLV_ALG_getDutPowerAdcValue(&board, &reading, nullptr);
    EXPECT_EQ(reading, 4313);
    ASSERT_EQ(dutModel_readText("dut off\n"), 0);
    TOLV_ALG_getDutPowerAdcValue(&board, &reading, nullptr);
    EXPECT_EQ(reading, 0);
    dutModel_reset();
}

// Channel B's frames reach B's model only.
TEST_F(AlgTest, ModelKeepsTheChannelsApart)
{
    init(0, 1);
    TOLV_ALG_setDUTAttenuation(&board, 30);
    const DutChannelState b = simAnalogBoard_channel(simAnalogBoard_attached(1));
    EXPECT_EQ(b.attenuator1Steps, 30);
    EXPECT_EQ(channelA().attenuator1Steps, 0);
    EXPECT_EQ(simAnalogBoard_frames(model(), 0), 0);
}

// The DUT model's channel follows the board's frames, keeping the LOs the
// synthesiser side gave it; closing the loop on a reference near the DUT
// locks it, and the tune ADC then reads V_req; a stuck tune ADC reads 0.
TEST_F(AlgTest, ModelWritesTheDutChannelAndReadsItsTuneVoltage)
{
    init(0);
    const double fd = dutModel_settings().frequencyHz;
    simAnalogBoard_setLo(model(), fd - 5e3, 0.0, 2500.0);
    TOLV_ALG_setFrequency(&board, hz(3'000'000'000));  // MIX1: the first harmonic
    TOLV_ALG_setIFGain(&board, 40);
    TOLV_ALG_setDUTAttenuation(&board, 6);
    DutChannelState d = dutModel_channel(0);
    EXPECT_EQ(d.lo1Hz, fd - 5e3);
    EXPECT_EQ(d.mixerHarmonic, 1);
    EXPECT_EQ(d.ifGainDb, 40.0);
    EXPECT_EQ(d.attenuator1Steps, 6);
    EXPECT_FALSE(dutModel_locked(0));
    EXPECT_EQ(dutModel_channel(1).ifGainDb, 0.0);  // B untouched

    TOLV_ALG_setRefTuneSourceLoop(&board);
    ASSERT_TRUE(dutModel_locked(0));
    for (int i = 0; i < 10; i++) {
        int16_t code = 0;
        EXPECT_EQ(TOLV_ALG_getTuneAdcValue(&board, &code), 0);
        EXPECT_NEAR(tuneVolts(code), 9.2, 0.02);  // 7.2 + 5 kHz / 2,500 Hz/V
    }

    DutSettings s = dutModel_settings();
    s.tuneAdcStuck = true;
    dutModel_setSettings(s);
    int16_t code = 1;
    EXPECT_EQ(TOLV_ALG_getTuneAdcValue(&board, &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_NEAR(tuneVolts(code), -7.34, 0.01);
    dutModel_reset();
}

}  // namespace

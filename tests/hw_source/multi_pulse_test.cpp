// Pulse trains on an FS code with the pulse-train option: the bindings by
// option, the defaults, the cascades of enabling and disabling, the start
// with its computed times (the debug lines; the program as the simulated FS
// FPGA receives it is in fs_modulation_test), the limits that raise short
// times and set the status bits through the status seam, pause and resume,
// the trigger's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_config.h"
#include "device/device_table.h"
#include "hw/source/multi_pulse.h"
#include "hw/source/zrcont_pulsemod.h"
#include "remote/scpi/statusregister.h"
#include "tests/hw_source/zrcont_fixture.h"

namespace {

const std::string kTrains = "110-0A0000000-0000";
const std::string kFs = zrcont_code({{5, 'A'}});


// The status seam as a start-up would register it: the device's
// QUEStionable:MODulation:PULModulation register, and the calls recorded.
std::vector<std::string> statusCalls;
void recordStatus(DeviceRecord* device, uint16_t bit, int set)
{
    statusCalls.push_back(std::to_string(bit) + (set ? " set" : " clear"));
    StatusRegister* reg = &Device_getStatusRegisters(device)->registers[STATUS_QUESTIONABLE_PULSE_MODULATION];
    (set ? statusregister_set : statusregister_clear)(reg, bit);
}

uint16_t pulseModulationCondition(DeviceRecord* device)
{
    return statusregister_getCondition(
        &Device_getStatusRegisters(device)->registers[STATUS_QUESTIONABLE_PULSE_MODULATION]);
}

class MultiPulseTest : public ZrcontTest {
protected:
    PulsemodState* s = nullptr;

    void TearDown() override
    {
        multi_pulse_setStatusHook(nullptr);
        ZrcontTest::TearDown();
    }
    // Pulse modulation loaded and bound, the trains initialised; a main
    // pulse of 1 us in 100 us.
    void startTrains(const std::string& code = kTrains)
    {
        start(code);
        ASSERT_TRUE(isBound(Device_getStatusRegisters));
        ASSERT_EQ(ZrcontPulsemod_init(dev, 1), 0);
        ASSERT_EQ(multi_pulse_init(dev), 0);
        s = board->pulsemod;
        ZrTime width = 1e-6, period = 100e-6;
        Device_setPulmInternalPulseWidth(dev, &width);
        Device_setPulmInternalPeriod(dev, &period);
        statusCalls.clear();
        multi_pulse_setStatusHook(recordStatus);
    }
};

TEST_F(MultiPulseTest, InitSetsTheDefaultsAndBindsByOption)
{
    startTrains();
    EXPECT_EQ(zrcont_boundOf(zrcont_trainSlots), 23);
    EXPECT_NEAR(s->pulseDelay[0], 2.0299999960e-5, 1e-15);
    EXPECT_NEAR(s->pulseDelay[1], 3.5299999581e-5, 1e-15);
    EXPECT_NEAR(s->pulseDelay[2], 5.0300001021e-5, 1e-15);
    EXPECT_DOUBLE_EQ(*Device_getPulseWidth2(dev), 0.45e-6);
    EXPECT_DOUBLE_EQ(*Device_getPulseWidth4(dev), 10e-6);
    EXPECT_DOUBLE_EQ(s->pulseWidthMin, 1e-8);
    EXPECT_DOUBLE_EQ(s->pulseSpacingMin, 1e-6 - 1e-8);
    EXPECT_DOUBLE_EQ(*Device_getPulseDelayMin(dev), 1e-6 - 1e-8);
    EXPECT_DOUBLE_EQ(*Device_getPulseDelayMax(dev), 21.0);
    EXPECT_EQ(Device_isPulse2Enabled(dev), 0);

    // FS without the pulse-train option: initialised, nothing bound.
    start(kFs);
    ASSERT_EQ(ZrcontPulsemod_init(dev, 1), 0);
    EXPECT_EQ(multi_pulse_init(dev), 0);
    EXPECT_EQ(zrcont_boundOf(zrcont_trainSlots), 0);
    // Without FS: -241, nothing bound.
    start();
    EXPECT_EQ(multi_pulse_init(dev), -241);
    EXPECT_EQ(zrcont_boundOf(zrcont_trainSlots), 0);
    EXPECT_EQ(multi_pulse_isMultiPulse(board), 0);
    Device_getZrcontPtr = [](DeviceRecord*) -> ZrcontBoard* { return nullptr; };
    EXPECT_EQ(multi_pulse_init(dev), -200);
}

TEST_F(MultiPulseTest, EnablingCascadesDownAndDisablingUp)
{
    startTrains();
    EXPECT_EQ(Device_enablePulse3(dev), 0);
    EXPECT_EQ(Device_isPulse2Enabled(dev), 1);
    EXPECT_EQ(Device_isPulse4Enabled(dev), 0);
    EXPECT_EQ(Device_enablePulse4(dev), 0);
    EXPECT_EQ(Device_disablePulse3(dev), 0);
    EXPECT_EQ(Device_isPulse2Enabled(dev), 1);
    EXPECT_EQ(Device_isPulse4Enabled(dev), 0);
    EXPECT_EQ(multi_pulse_isMultiPulse(board), 1);
    // No range check; index 3 is refused like a missing board.
    ZrTime t = -5.0;
    EXPECT_EQ(Device_setPulseDelay3(dev, &t), 0);
    EXPECT_DOUBLE_EQ(*Device_getPulseDelay3(dev), -5.0);
    EXPECT_EQ(multi_pulse_setPulseWidth(dev, 3, &t), -113);
    EXPECT_EQ(multi_pulse_enablePulse(dev, 3), -113);
    EXPECT_EQ(multi_pulse_isPulseEnabled(dev, 3), 0);
    globalZrTime = 9;
    EXPECT_DOUBLE_EQ(*multi_pulse_getPulseDelay(dev, 3), 0.0);
    std::string out = sim_debugOutput([&] { EXPECT_EQ(multi_pulse_resume(dev), -200); });
    EXPECT_NE(out.find("multi_pulse_resume(): Error: more calls than multi_pulse_pause()\n"), std::string::npos);
}

TEST_F(MultiPulseTest, ATrainStartsWithPulseModulationAndItsTimesAreComputed)
{
    startTrains();
    EXPECT_EQ(Device_enablePulse2(dev), 0);
    EXPECT_EQ(multi_pulse_isMultiPulseActive(board), 0);
    std::string out = sim_debugOutput([&] { EXPECT_EQ(Device_enablePulm(dev), 0); });
    EXPECT_NE(out.find("multi_pulse_start(): pulse 0: tdwell 1.000000e-06, tdelay 1.930000e-05\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("multi_pulse_start(): pulse 1: tdwell 4.500000e-07, tdelay 7.925000e-05\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("pulse 2:"), std::string::npos);
    EXPECT_EQ(multi_pulse_isMultiPulseActive(board), 1);
    EXPECT_EQ(statusCalls, (std::vector<std::string>{"1 clear", "2 clear", "4 clear"}));
    statusCalls.clear();

    // A 10 us period is shorter than the train: the period bit, the
    // frequency of the lengthened period, the period itself left.
    ZrTime period = 10e-6;
    EXPECT_EQ(Device_setPulmInternalPeriod(dev, &period), 0);
    EXPECT_EQ(statusCalls, (std::vector<std::string>{"1 set", "2 clear", "4 clear"}));
    EXPECT_EQ(pulseModulationCondition(dev), QUESTIONABLE_MODULATION_PULSE_PER);
    EXPECT_DOUBLE_EQ(s->internalPeriod, 10e-6);
    EXPECT_NEAR(zrfreq2double(&s->internalFrequency, nullptr), 1 / (20.75e-6 + 0.99e-6), 1e-3);
    statusCalls.clear();

    // Pulse 2 off: the train stops and its status bits are cleared.
    out = sim_debugOutput([&] { EXPECT_EQ(Device_disablePulse2(dev), 0); });
    EXPECT_NE(out.find("multi_pulse_stop()\n"), std::string::npos);
    EXPECT_EQ(multi_pulse_isMultiPulseActive(board), 0);
    EXPECT_EQ(statusCalls, (std::vector<std::string>{"1 clear", "2 clear", "4 clear"}));
    EXPECT_EQ(pulseModulationCondition(dev), 0);
}

TEST_F(MultiPulseTest, GapsAndWidthsBelowTheirLimitsAreRaised)
{
    startTrains();
    Device_enablePulse3(dev);
    ZrTime early = 20e-6, thin = 1e-9;
    Device_setPulseDelay3(dev, &early);  // before pulse 2 ends
    Device_setPulseWidth3(dev, &thin);
    std::string out = sim_debugOutput([&] { Device_enablePulm(dev); });
    EXPECT_NE(out.find("multi_pulse_start(): pulse 1: tdwell 4.500000e-07, tdelay 9.900000e-07\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("multi_pulse_start(): pulse 2: tdwell 1.000000e-08,"), std::string::npos) << out;
    EXPECT_EQ(statusCalls, (std::vector<std::string>{"1 clear", "2 set", "4 set"}));
}

TEST_F(MultiPulseTest, PausesNestAndTheLastResumeRestarts)
{
    startTrains();
    Device_enablePulse2(dev);
    Device_enablePulm(dev);
    EXPECT_EQ(multi_pulse_pause(dev), 0);
    EXPECT_EQ(multi_pulse_pause(dev), 0);
    EXPECT_EQ(multi_pulse_isMultiPulseActive(board), 0);
    EXPECT_EQ(multi_pulse_resume(dev), 0);
    EXPECT_EQ(multi_pulse_isMultiPulseActive(board), 0);
    EXPECT_EQ(multi_pulse_resume(dev), 0);
    EXPECT_EQ(multi_pulse_isMultiPulseActive(board), 1);
    EXPECT_EQ(s->restartOnResume, 0);
}

int answerZero(DeviceRecord*)
{
    return 0;
}
int answerOne(DeviceRecord*)
{
    return 1;
}

TEST_F(MultiPulseTest, TheTriggersAnswerDecidesTheSweepCountAndRestartsOnChange)
{
    startTrains();
    Device_isTriggerSourceImmediate = answerOne;
    Device_isInitiateContinuousEnabled = answerOne;
    EXPECT_EQ(multi_pulse_isContinuousImmediateTrigger(board), 1);
    Device_isInitiateContinuousEnabled = answerZero;
    EXPECT_EQ(multi_pulse_isContinuousImmediateTrigger(board), 0);
    Device_isTriggerSourceImmediate = answerZero;
    Device_isInitiateContinuousEnabled = answerOne;
    EXPECT_EQ(multi_pulse_isContinuousImmediateTrigger(board), 0);

    Device_enablePulse2(dev);
    Device_enablePulm(dev);
    // The answer turns to 1: a restart under flag 0x80 only, then no more.
    Device_isTriggerSourceImmediate = answerOne;
    EXPECT_EQ(multi_pulse_notifyState(dev, 0x01), 0);
    std::string out = sim_debugOutput([&] { EXPECT_EQ(multi_pulse_notifyState(dev, 0x80), 0); });
    EXPECT_NE(out.find("multi_pulse_stop()\nFS_FPGA_IF_IMM_setCbufState(): state 1, channel 0\n"
                       "FS_FPGA_IF_IMM_setCbufState(): state 0, channel 0\nmulti_pulse_start()\n"),
              std::string::npos)
        << out;
    out = sim_debugOutput([&] { EXPECT_EQ(multi_pulse_notifyState(dev, 0x80), 0); });
    EXPECT_EQ(out.find("multi_pulse_start()"), std::string::npos) << out;
    s->device = nullptr;
    EXPECT_EQ(multi_pulse_isContinuousImmediateTrigger(board), 1);
}

}  // namespace

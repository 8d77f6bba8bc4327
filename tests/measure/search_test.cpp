// The DUT frequency search and the LO rounding on the engine-level double.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/pn_search.h"
#include "sim/dut_model.h"
#include "tests/measure/fake_engine.h"
#include "tests/measure/sim_device.h"
#include "tests/support/op_fakes.h"

namespace {

using Calls = std::vector<std::string>;

class SearchTest : public SimEngineTest {
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        p->autoFrequency = 1;
        p->doFrequency = 1;
        p->redoFrequency = 0;
        p->ateMode = 0;
        p->frequency = 1e9;
        p->autoFrequencyMin = 0;
        p->autoFrequencyMax = 0;
        meas_data.searchResumeStep = 1.0;  // as the engine's creation leaves it
    }
    // The search with its debug output.
    int search(std::string* debug)
    {
        int result = 0;
        *debug = debugOutputOf([&] { result = pn_measure_frequencySearch(d); });
        return result;
    }
    Calls counts() { return callsStartingWith(fake_takeCalls(), "Device_getPhaseNoiseDUTFrequency"); }
};

std::string countAt(const char* ghz)
{
    return std::string("Device_getPhaseNoiseDUTFrequency(") + ghz + ", 1, 0)";
}

TEST_F(SearchTest, RoundsTheCarrierToAWholeMegahertzWhileTheReferenceCanTuneThere)
{
    dutModel_setSensitivity(0, 250000.0);
    dutModel_setSensitivity(1, 250000.0);
    p->frequency = 1000.2e6;
    EXPECT_DOUBLE_EQ(pn_measure_roundFrequency(d), 1000e6);
    EXPECT_DOUBLE_EQ(p->roundedFrequency, 1000e6);
    EXPECT_NEAR(DELTAV, 0.8, 1e-9);
    EXPECT_EQ(callsStartingWith(fake_takeCalls(), "Device_setFrequencyFixed"),
              Calls{"Device_setFrequencyFixed(1000000000)"});
    EXPECT_DOUBLE_EQ(dutModel_channelFrequency(0), 1000e6);

    // Within the window of the next megahertz: up.
    p->frequency = 1000.7e6;
    EXPECT_DOUBLE_EQ(pn_measure_roundFrequency(d), 1001e6);

    // RF off with the internal reference: the carrier as it is.
    simDevice.rfEnabled = false;
    p->frequency = 1000.2e6;
    EXPECT_DOUBLE_EQ(pn_measure_roundFrequency(d), 1000.2e6);
    EXPECT_EQ(callsStartingWith(fake_takeCalls(), "Device_setFrequencyFixed"),
              (Calls{"Device_setFrequencyFixed(1001000000)", "Device_setFrequencyFixed(1000200000)"}));

    // No carrier known: the references stay where they are.
    p->frequency = -1.0;
    EXPECT_DOUBLE_EQ(pn_measure_roundFrequency(d), -1.0);
    EXPECT_EQ(callsStartingWith(fake_takeCalls(), "Device_setFrequencyFixed"), Calls{});
    EXPECT_DOUBLE_EQ(dutModel_channelFrequency(0), 1000.2e6);

    // The search switched off with a known carrier only rounds.
    simDevice.rfEnabled = true;
    p->frequency = 1000.2e6;
    p->autoFrequency = 0;
    std::string debug;
    EXPECT_EQ(search(&debug), 0);
    EXPECT_TRUE(counts().empty());
    EXPECT_DOUBLE_EQ(p->roundedFrequency, 1000e6);
    EXPECT_EQ(meas_data.beatSamples, 4000);
    EXPECT_EQ(meas_data.beatDivider, 8);
    EXPECT_EQ(meas_data.beatCaptureArg, 2);
    EXPECT_NE(debug.find("---> frequencySearch: -> OMIT"), std::string::npos) << debug;

    // ... but with no carrier known it searches anyway.
    p->frequency = -1.0;
    EXPECT_EQ(search(&debug), 0);
    EXPECT_FALSE(counts().empty());
}

TEST_F(SearchTest, ResumesTheLadderWhereTheDutWasFoundAndRestartsOnceWhenItMoved)
{
    editDut([](DutSettings& s) {
        s.countWindowHz = 0.5e9;
        s.frequencyHz = 4.1e9;
    });
    dutModel_editChannel(0, [](DutChannelState& s) { s.attenuator2Steps = 7; });
    dutModel_editChannel(1, [](DutChannelState& s) { s.attenuator2Steps = 9; });
    std::string debug;
    ASSERT_EQ(search(&debug), 0) << debug;
    const Calls calls = fake_takeCalls();
    EXPECT_EQ(callsStartingWith(calls, "Device_getPhaseNoiseDUTFrequency"),
              (Calls{countAt("2.1e+09"), countAt("3.1e+09"), countAt("4.1e+09")}));
    // The gate is shortened from the second step of a fresh search.
    EXPECT_EQ(callsStartingWith(calls, "Device_setCounterTimeout"),
              (Calls{"Device_setCounterTimeout(0.01)", "Device_setCounterTimeout(0.01)"}));
    EXPECT_DOUBLE_EQ(counterTimeout, 0.01);
    EXPECT_EQ(meas_data.searchResumeStep, 3.0);
    EXPECT_DOUBLE_EQ(p->frequency, 4.1e9);
    EXPECT_DOUBLE_EQ(p->roundedFrequency, 4.1e9);
    const Calls variable = callsStartingWith(calls, "Device_setFreqVariable");
    ASSERT_FALSE(variable.empty());
    EXPECT_EQ(variable.back(), "Device_setFreqVariable(4100000000)");
    EXPECT_EQ(callsStartingWith(calls, "Device_setFrequencyFixed").back(), "Device_setFrequencyFixed(4100500000)");
    const Calls attenuators = callsStartingWith(calls, "Device_setAttenuationIndexChannelAB");
    ASSERT_FALSE(attenuators.empty());
    EXPECT_EQ(attenuators.front(), "Device_setAttenuationIndexChannelAB(2, 7, 9)");
    EXPECT_NE(debug.find("pn_measure_adjustATT: currently set:"), std::string::npos) << debug;
    EXPECT_NE(debug.find("GOOD:"), std::string::npos) << debug;
    EXPECT_DOUBLE_EQ(p->power, 0.0);

    // Moved down: the resumed first step misses, the ladder restarts once.
    editDut([](DutSettings& s) { s.frequencyHz = 2.0e9; });
    ASSERT_EQ(search(&debug), 0) << debug;
    EXPECT_EQ(counts(), (Calls{countAt("4.1e+09"), countAt("2e+09")}));
    EXPECT_NE(debug.find("frequencySearch: REDO !!!"), std::string::npos) << debug;
    EXPECT_EQ(meas_data.searchResumeStep, 1.0);
    EXPECT_DOUBLE_EQ(p->frequency, 2.0e9);

    // Found at step 1: a missed first step is no reason to restart.
    editDut([](DutSettings& s) { s.frequencyHz = 3.0e9; });
    ASSERT_EQ(search(&debug), 0) << debug;
    EXPECT_EQ(counts(), (Calls{countAt("2.1e+09"), countAt("3.1e+09")}));
    EXPECT_EQ(debug.find("REDO"), std::string::npos) << debug;
    EXPECT_EQ(meas_data.searchResumeStep, 2.0);
}

TEST_F(SearchTest, NoSignalAndAnAcceptedRange)
{
    editDut([](DutSettings& s) { s.on = false; });
    std::string debug = debugOutputOf([&] { EXPECT_EQ(Automeasure_config_searchForDUT(d), -200); });
    EXPECT_DOUBLE_EQ(p->frequency, -1.0);
    EXPECT_DOUBLE_EQ(p->power, -40.0);
    EXPECT_EQ(meas_data.searchResumeStep, 0.0);
    EXPECT_NE(debug.find("WARNING: No Frequency found"), std::string::npos) << debug;
    // The whole ladder from the resume step was counted, up to 40 GHz.
    const Calls all = counts();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), countAt("2.1e+09"));
    EXPECT_EQ(all.back(), countAt("4e+10"));

    // Only windows that overlap the accepted range are counted (the
    // ladder now from its first step, 1.1 GHz).
    p->autoFrequencyMin = 10e9;
    p->autoFrequencyMax = 12e9;
    EXPECT_EQ(search(&debug), -200);
    EXPECT_EQ(counts(), (Calls{countAt("9.1e+09"), countAt("1.11e+10"), countAt("1.31e+10")}));

    // A count outside the accepted range is not taken.
    editDut([](DutSettings& s) {
        s.on = true;
        s.frequencyHz = 9e9;
    });
    EXPECT_EQ(search(&debug), -200);
    EXPECT_NE(debug.find("frequencySearch: SKIP"), std::string::npos) << debug;
}

TEST_F(SearchTest, PowerSearchLevelsAndReadsThePower)
{
    editDut([](DutSettings& s) { s.powerDbm = -7.5; });
    std::string debug = debugOutputOf([&] { EXPECT_EQ(Automeasure_config_searchForDUTPow(d), 0); });
    EXPECT_DOUBLE_EQ(p->power, -7.5);
    EXPECT_NE(debug.find("pn_measure_adjustATT: currently set:"), std::string::npos) << debug;
    EXPECT_NE(debug.find("Completed power search"), std::string::npos) << debug;
    EXPECT_TRUE(simDevice.rfEnabled);
}

// The bound operations move the board selection and the references: while
// a measurement runs they are refused and touch nothing.
TEST_F(SearchTest, BoundOperationsAreRefusedWhileAMeasurementRuns)
{
    ASSERT_EQ(measure_startMeasurement(d), 0);
    fakeRun.waitStarted(1);
    fake_takeCalls();
    EXPECT_EQ(Automeasure_config_searchForDUT(d), -221);
    EXPECT_EQ(Automeasure_config_searchForDUTPow(d), -221);
    EXPECT_EQ(Automeasure_execSensitivity(d), -221);
    EXPECT_EQ(fake_takeCalls(), Calls{});
    EXPECT_EQ(simDevice.captures, 0u);
    fakeRun.releaseRun();
    measure_WaitUntilMeasurementEnded(d);
    // Idle again: the search runs.
    p->autoFrequency = 0;
    EXPECT_EQ(Automeasure_config_searchForDUT(d), 0);
    EXPECT_EQ(p->autoFrequency, 1);
}

}  // namespace

/*
 * Gives every test the same starting point on an engine that is created only once, and builds the
 * call lists that tests compare with the recorded log. The global environment binds the fakes and
 * creates the engine before the first test; each SetUp then puts fakes and configuration back, and
 * each TearDown ends any run still going. Engine, fakes and log are shared by all tests, so the
 * order inside SetUp and TearDown matters. The list builders mostly build on each other: a
 * reference switch contains a rounding and the voltage read-back.
 */
#include "tests/measure/engine_fixture.h"

#include <cstring>

#include "device/device_config.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/measure_standins.h"
#include "tests/measure/fake_engine.h"
#include "tests/support/op_fakes.h"

namespace {
class SharedEngine : public testing::Environment {
public:
    void SetUp() override
    {
        fakeDevice_bind();
        fakeRun_install();
        measure_init(testDevice);
    }
};
testing::Environment* const sharedEngine = testing::AddGlobalTestEnvironment(new SharedEngine);
}  // namespace

void EngineTest::SetUp()
{
    fakeRun.reset();
    fake_reset();
    fakeDevice_bind();
    // Written before the reset, so that the reset already runs with this code.
    strcpy(device_config_sn, "000-000000000-0000");
    ASSERT_EQ(Automeasure_config_reset(testDevice), 0);
    // Throws away the calls made by the reset, so a test finds only its own in the log.
    fake_takeCalls();
}

void EngineTest::TearDown()
{
    // Whatever a failed test left running ends here.
    fakeRun.releaseRun();
    // The release lets a blocked fake return, the stop ends a run that still polls, and the wait
    // makes sure that no run reaches into the next test's SetUp.
    measure_stopMeasurement(testDevice);
    measure_WaitUntilMeasurementEnded(testDevice);
}

void FreshRootTest::SetUp()
{
    // The base SetUp writes its own code and resets with it, so the other code has to be written
    // afterwards and needs a second reset.
    EngineTest::SetUp();
    strcpy(device_config_sn, "225-00A316G00-0001");
    ASSERT_EQ(Automeasure_config_reset(testDevice), 0);
    fake_takeCalls();
}

std::vector<std::string> takeCallsStartingWith(const std::string& prefix)
{
    // Calls that do not match are lost as well, because the take empties the whole log. A test
    // that needs both kinds must take once and filter for itself.
    std::vector<std::string> kept;
    for (const std::string& call : fake_takeCalls())
        if (call.compare(0, prefix.size(), prefix) == 0)
            kept.push_back(call);
    return kept;
}

std::vector<std::string> planCalls(const std::vector<int>& correlations, const std::vector<int>& fftSizes,
                                   const char* channelMode)
{
    // Two stages with correlations {4, 8} and sizes {1024, 512} give six calls: the count 2, a
    // pair for stage 0, a pair for stage 1, and the channel mode.
    std::vector<std::string> calls = {"Device_setFdStages(" + std::to_string(correlations.size()) + ")"};
    for (size_t i = 0; i < correlations.size(); i++) {
        calls.push_back("Device_setFdCorrelations(" + std::to_string(i) + ", " + std::to_string(correlations[i]) + ")");
        // at() throws when there are fewer sizes than correlations; surplus sizes are ignored.
        calls.push_back("Device_setFdSamplesCount(" + std::to_string(i) + ", " + std::to_string(fftSizes.at(i)) + ")");
    }
    calls.push_back(channelMode);
    return calls;
}

const std::vector<std::string> tuneVoltageReadBack = {
    "Device_selectPhaseNoiseAlgBoardB()", "Device_getExternalTuneOutputVoltage()", "Device_getTuneOutputVoltage()",
    "Device_selectPhaseNoiseAlgBoardA()", "Device_getExternalTuneOutputVoltage()", "Device_getTuneOutputVoltage()",
};

std::vector<std::string> internalReferenceCalls(const char* selection, bool retune)
{
    std::vector<std::string> calls = {
        "Device_enableRf()",
        "Device_enableOCXO()",
        "Device_selectPhaseNoiseAlgBoardB()",
        "Device_setReferenceSourceInternal()",
        "Device_selectPhaseNoiseAlgBoardA()",
        "Device_setReferenceSourceInternal()",
    };
    if (selection)
        calls.push_back(selection);
    if (retune) {
        calls.push_back("Device_isRfEnabled()");
        calls.push_back("Device_enableRf()");
        // The frequency is taken from configPN at the time of this call, so the list must be built
        // once the test has set it. The cast drops any fraction of a hertz.
        for (const std::string& call : roundingCalls(std::to_string(int64_t(configPN.frequency)), false))
            calls.push_back(call);
    }
    calls.insert(calls.end(), tuneVoltageReadBack.begin(), tuneVoltageReadBack.end());
    return calls;
}

std::vector<std::string> roundingCalls(const std::string& hz, bool rfOn)
{
    std::vector<std::string> calls = {"Device_isRfEnabled()"};
    if (!rfOn)
        calls.push_back("Device_isReferenceSourceInternal()");
    calls.insert(calls.end(), {"Device_getFmSensitivity()", "Device_getPrescaler()",
                               "Device_setFrequencyFixed(" + hz + ")"});
    return calls;
}

std::vector<std::string> internalTuneCalls(const std::string& volts)
{
    return {"Device_isPhaseNoiseAlgBoardASelected()", "Device_setTuneOutputVoltage(" + volts + ")",
            "Device_getTuneOutputVoltage()"};
}

std::vector<std::string> externalLimitCalls(const std::string& minA, const std::string& maxA,
                                            const std::string& minB, const std::string& maxB,
                                            const std::string& reported)
{
    std::vector<std::string> calls;
    // Adds the five calls for one limit. Board A is selected again at the end even when the limit
    // was for board A, so the six limits below make 30 calls.
    auto limit = [&](const char* board, const char* side, const std::string& volts) {
        for (const std::string& call :
             {std::string("Device_selectPhaseNoiseAlgBoard") + board + "()",
              std::string("Device_setVoutExt") + side + "Voltage(" + volts + ")",
              std::string("Device_getVoutExt") + side + "Voltage()", std::string("Device_getExternalTuneOutputVoltage()"),
              std::string("Device_selectPhaseNoiseAlgBoardA()")})
            calls.push_back(call);
    };
    limit("A", "Neg", minA);
    limit("A", "Pos", maxA);
    limit("A", "Neg", reported);
    limit("B", "Neg", minB);
    limit("B", "Pos", maxB);
    limit("B", "Neg", reported);
    return calls;
}

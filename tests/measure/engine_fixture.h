// One engine for the whole test program, created once with the recording
// device and the blocking fake in every mode; each test starts from a reset.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

class EngineTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The same on the fresh root's code "225-00A316G00-0001" (analog boards 4A,
// digitiser 2A), the digitiser answering 9 stages.
class FreshRootTest : public EngineTest {
protected:
    void SetUp() override;
};

// The calls logged since the last take that begin with the prefix; the log
// is emptied.
std::vector<std::string> takeCallsStartingWith(const std::string& prefix);
// What config_staging sends for a plan: the stage count, per stage its
// correlations and FFT size, the channel mode.
std::vector<std::string> planCalls(const std::vector<int>& correlations, const std::vector<int>& fftSizes,
                                   const char* channelMode = "Device_setFdChannelCrosscorrelation()");
// What configHW_setReference sends for an internal reference: both boards
// on their internal source, the selection (NULL: none), the retune (PN and
// INTN), the read-back of both channels' tune voltages (A selected last).
std::vector<std::string> internalReferenceCalls(const char* selection, bool retune);
extern const std::vector<std::string> tuneVoltageReadBack;

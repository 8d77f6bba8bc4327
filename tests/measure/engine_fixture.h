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
// INTN, with the rounding), the read-back of both channels' tune voltages (A selected last).
std::vector<std::string> internalReferenceCalls(const char* selection, bool retune);
extern const std::vector<std::string> tuneVoltageReadBack;
// What the LO rounding of a retune sends, the references set to hz: with
// the RF off (the fakes' answer) the reference source is asked too; the
// fakes' sensitivity of 0 leaves the carrier as it is.
std::vector<std::string> roundingCalls(const std::string& hz, bool rfOn);
// What applying a tune voltage to the selected channel's internal
// reference sends: the selection asked, the voltage, its read-back.
std::vector<std::string> internalTuneCalls(const std::string& volts);
// What re-applying the stored external tune limits sends, channel A then
// B: minimum, maximum, and the minimum again as read back (reported), each
// with the channel's board selected and read back with its tune voltage,
// board A after each.
std::vector<std::string> externalLimitCalls(const std::string& minA, const std::string& maxA,
                                            const std::string& minB, const std::string& maxB,
                                            const std::string& reported);

// The device model on the board fake: a code, a fresh record, Device_init,
// then an empty log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/zrdebug.h"
#include "device/device.h"
#include "device/device_model.h"
#include "tests/device_model/board_fake.h"
#include "tests/support/temp_root.h"

// The fresh root's analyser: TOLV20G, analog boards 4A, synthesisers 4A,
// digitiser 2A with FVST, 12 V / 1 A supply, LN option.
constexpr const char* TOLV20G_CODE = "225-00A316G00-0001";
constexpr const char* NO_CODE = "000-000000000-0000";

void model_useCode(const char* code);
// The code with one position changed.
std::string model_codeWith(const char* code, int position, char c);
// The calls in the log that begin with prefix.
std::vector<std::string> model_callsOf(const std::vector<std::string>& calls, const std::string& prefix);
// Whether wanted appears in calls in this order (other calls between).
bool model_inOrder(const std::vector<std::string>& calls, const std::vector<std::string>& wanted);

struct DeviceModel : ::testing::Test {
    DeviceRecord* d = nullptr;
    void SetUp() override { start(TOLV20G_CODE); }
    void TearDown() override;
    // A fresh record initialised on the code; the log emptied.
    void start(const char* code);
    // What the start leaves depends on whether it created the measurement
    // engine (the first start in a process selects the internal reference,
    // which switches RF on): the same state for every test instead, RF
    // off, board A, a continuous DUT in the active record, the log emptied.
    void settle();
};

// The device model with RF off and the engine's records in their start.
struct Settled : DeviceModel {
    void SetUp() override
    {
        DeviceModel::SetUp();
        settle();
    }
};

// A fixture with one fresh root for its suite (making one takes a while).
template <typename Base>
struct WithSuiteRoot : Base {
    static inline TempRoot* sharedRoot = nullptr;
    static void SetUpTestSuite() { sharedRoot = new TempRoot; }
    static void TearDownTestSuite()
    {
        delete sharedRoot;
        sharedRoot = nullptr;
    }
    TempRoot& root = *sharedRoot;
};

// The debug output of f (debug on while it runs).
template <typename F>
std::string debugOf(F&& f)
{
    testing::internal::CaptureStdout();
    const int was = debugEnabled, target = debugTarget;
    debugEnabled = 1;
    debugTarget = 0;
    f();
    debugEnabled = was;
    debugTarget = target;
    return testing::internal::GetCapturedStdout();
}

// The device model on the board fake: a code, a fresh record, Device_init,
// then an empty log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device.h"
#include "device/device_model.h"
#include "tests/device_model/board_fake.h"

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
};

// The digitiser's captures on the simulated instrument: a board record
// through its init (generation 2 unless a test says otherwise), the
// simulated DUT behind the soft core's streams, and the items and armings
// since the last look.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/zrmem.h"
#include "hw/analyser/tolv_adfpga.h"
#include "sim/adfpga_board.h"
#include "sim/adfpga_streams.h"
#include "sim/dut_model.h"
#include "sim/ssc_device.h"
#include "tests/hw_analyser/digitiser_fixture.h"

class CaptureTest : public DigitiserTest {
protected:
    uint32_t version = 3;
    size_t savedPool = 0;
    int operToken = 0;
    SimAdfpga* sim = nullptr;
    size_t itemMark = 0;

    void SetUp() override;
    void TearDown() override;

    // The soft core's items since the last call.
    std::vector<std::string> takeItems();
    // The items of the last call that match a prefix.
    static std::vector<std::string> starting(const std::vector<std::string>& items, const std::string& prefix);
    // Both channels' references on the DUT, the loop closed, at an IF gain.
    static void lockBoth(double gainDb);
    // A capture's stage as the engine reads it: {re, im} per bin.
    std::vector<float> stageBins(int stage, int* result = nullptr);
};

class CaptureGeneration1Test : public CaptureTest {
protected:
    CaptureGeneration1Test();
    void SetUp() override;
};

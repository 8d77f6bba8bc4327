// The LMX2820 tests' fixture: a fresh instrument root (the table files live
// there), the chip bus with the register-file model at 0x6a, and a chip
// configured on it. The record is large (two 2048-row tables), so it lives
// in the fixture, not on the stack.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_bus.h"
#include "hw/chips/lmx2820.h"
#include "sim/chip_lmx2820.h"
#include "tests/support/temp_root.h"

constexpr uint8_t kLmx = 0x6A;

class Lmx2820Test : public ::testing::Test {
protected:
    TempRoot root;
    std::unique_ptr<Lmx2820Chip> owned = std::make_unique<Lmx2820Chip>();
    Lmx2820Chip* chip = owned.get();
    SimLmx2820* model = nullptr;

    void SetUp() override
    {
        chipbus::reset();
        model = chipbus::modelLmx2820(kLmx);
        chipbus::expectClock(kLmx, 0);
        LMX2820_configure(chip, kLmx, 0);
        chipbus::clearLog();
    }
    void TearDown() override
    {
        EXPECT_EQ(chipbus::anomalies(), "");
        chipbus::finish();
    }

    // Frames to the chip, "F 6a m0 > " left out.
    std::vector<std::string> frames()
    {
        std::vector<std::string> out;
        for (const std::string& line : chipbus::log())
            out.push_back(line.rfind("F 6a m0 > ", 0) == 0 ? line.substr(10) : line);
        return out;
    }
};

// Words given as hexadecimal text, "4070 57A0 ...".
inline std::vector<uint16_t> lmx_words(const std::string& text)
{
    std::vector<uint16_t> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(uint16_t(std::stoul(w, nullptr, 16)));
    return out;
}

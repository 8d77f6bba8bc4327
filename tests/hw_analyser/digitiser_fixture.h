// A digitiser board record set up as the board's init leaves the task
// fields, on the fake clock, with the soft core and the sample device
// behind the SPI client. Every test ends by checking that neither model
// saw anything it does not take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hw/analyser/tolv_adfpga.h"

struct WireFrame {
    std::string text;  // "F fb m0 > 70 69 6e 67 00", "F fe m0 < 2a ..."
    int64_t ns;        // virtual time of the frame
};

class DigitiserTest : public ::testing::Test {
protected:
    DigitizerBoard board{};
    int64_t startNs = 0;

    void SetUp() override;
    void TearDown() override;

    // Frames on the soft core's slaves since the last call, oldest first.
    std::vector<WireFrame> takeFrames();
    std::vector<std::string> takeFrameTexts();
    // Microseconds of the fake clock since SetUp.
    int64_t virtualUs() const;
};

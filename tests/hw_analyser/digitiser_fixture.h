// A digitiser board record set up as the board's init leaves the task
// fields, on the powered-up simulated instrument (fake clock, driver, SoC
// model, bus log on) of a root whose serial code names the digitiser, so
// the instrument's rows put the soft core on the bus and register the
// sample device. Every test ends by checking that neither model saw
// anything it does not take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hw/analyser/tolv_adfpga.h"
#include "tests/sim/sim_fixture.h"

struct WireFrame {
    std::string text;  // the bus log's line: "F fb m0 > 70 69 6e 67 00"
    int64_t ns;        // virtual time of the frame
};

class DigitiserTest : public SimFixture {
protected:
    DigitizerBoard board{};
    int64_t startNs = 0;
    // The root's serial code, set before SetUp: the digitiser's revision
    // (position 9) picks the board's generation in the instrument's rows.
    std::string serialCode = "000-000006000-0000";

    void SetUp() override;
    void TearDown() override;

    // Frames on the soft core's slaves since the last call, oldest first.
    std::vector<WireFrame> takeFrames();
    std::vector<std::string> takeFrameTexts();
    // Microseconds of the fake clock since SetUp.
    int64_t virtualUs() const;
};

// Function output and LF generator of the controller board: the state kept
// in the board record. So far its fields; the operations come with the
// function-output code.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"

struct FuncoutState {
    uint8_t enabled;              // function output on
    int32_t source;               // 0 pulse modulation, 1 LF generator, 2 trigger, 3 low, 4 high, 5 DAC
    ZrFrequency lfgFrequency;     // LF-generator frequency
    ZrFrequency lfgFrequencyMin;  // its limits
    ZrFrequency lfgFrequencyMax;
};

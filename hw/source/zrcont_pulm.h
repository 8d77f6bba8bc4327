// Pulse modulation of the controller board: its state, part of the board
// record. So far the two flags the board's start-up clears; the rest of the
// state and the operations come with the pulse-modulation code.
#pragma once

#include <cstdint>

struct PulsemodState {
    uint8_t modulatorLoaded;  // a pulse modulator was loaded
    uint8_t paused;           // switched off by a pause
};

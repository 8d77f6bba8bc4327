// Pulse trains: up to three pulses after the main pulse of the internal
// pulse modulation, FS option only. So far what the pulse-modulation layer
// asks of it: whether a train is configured or running, and starting,
// stopping and the polarity of a train, which do nothing yet.
#pragma once

struct ZrcontBoard;

// 0 without a board or the FS option; else whether pulse 2, 3 or 4 is on.
int multi_pulse_isMultiPulse(ZrcontBoard* board);
// 0 without a board or the FS option; else whether a train runs.
int multi_pulse_isMultiPulseActive(ZrcontBoard* board);
// 0; nothing is programmed yet.
int multi_pulse_start(ZrcontBoard* board);
int multi_pulse_stop(ZrcontBoard* board, int keepStatus);
int multi_pulse_updatePolarity(ZrcontBoard* board);

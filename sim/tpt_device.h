// The pulse modulator's stand-ins: "zr_tpt_driver", a device of the RTDM
// stand-in that records every open and request in order (with the value or
// the record it carried) and answers 0xE020 / 0xE021 as scripted, and the
// modulator (ZRTPT_MODULATOR_NAME), a name in this registry that 0xE022 loads:
// it reports loaded, running (0xE024 / 0xE025) and the pattern it would
// play. Tests install both; the simulated analyser does not unless its
// setting asks (SimInstrumentOptions::pulseModulator).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Registers "zr_tpt_driver" (once per process) and clears its log and
// scripts; 0 or the registration's negative errno.
int sim_tpt_install(void);
// Opens fail with -ENODEV afterwards; the modulator goes too.
void sim_tpt_uninstall(void);
// The log as lines: "open 2", "close", "0xe022 -> 0", "0xe026 {z, o, d}",
// "0xe027 {start, bits, divider, prescaler, direction}", "0xe035 3".
std::vector<std::string> sim_tpt_takeLog(void);
// The next results of a request (0xE020 or 0xE021), oldest first; 0 once
// they are used up.
void sim_tpt_script(unsigned int request, int result);

// The modulator's name present or not: without it 0xE022 gives -ENODEV.
void sim_pulm_install(void);
void sim_pulm_uninstall(void);

struct SimPulmPattern {
    bool loaded = false;
    bool running = false;
    // Internal pattern at 66.048 MHz / divider.
    bool internal = false;
    double period = 0, width = 0;  // s
    uint32_t divider = 0;
    // Bitstream: the window's bits as '0'/'1' in the order played, and the
    // bit clock.
    bool bitstream = false;
    std::string bits;
    double bitClock = 0;  // Hz
};
SimPulmPattern sim_pulm_pattern(void);

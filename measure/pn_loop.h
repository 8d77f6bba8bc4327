// The loop-filter design of both channels' reference PLLs: the capacitor
// (number 4 or 3 of the analog board's four) and the two resistors R1, R2
// for a wanted bandwidth, automatic from the carrier or given, into
// meas_data.loopA/loopB, with the natural frequency and damping they give.
#pragma once

#include <cstdint>

struct DeviceRecord;

// The loop capacitors by number (1..4) in farad; 0 for another number.
double pn_loop_capacitor(int number);

// Designs channel A, then B; bandwidth <= 0 chooses it from the carrier.
// 0 when both channels have valid values; -1 when a channel found none
// (its values stay as they were and must not be programmed).
int pn_measure_lock_calcLoopParams(DeviceRecord* device, double bandwidth);

// The acceptance window of a designed resistor, 297..101000 ohm.
bool pn_loop_accepted(double ohms);
// A design value as the potentiometers take it: truncated to whole ohms.
// False (nothing to program) for a negative or non-finite value.
bool pn_loop_ohms(double value, uint32_t* ohms);
// Device_setResistance through that guard: -224 and no call for a value
// the guard refuses.
int pn_loop_setResistance(DeviceRecord* device, int which, double ohms);

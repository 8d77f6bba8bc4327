// TC77 model: a temperature per address, answered as the 16-bit word of
// temperature x 128 in steps of 1/16 degree, with the three low status bits
// set (25 degrees: 0x0C87).
#pragma once

#include <cstdint>
#include <span>

#include "sim/chip_readback.h"
#include "sim/sim_model.h"

struct SimTc77 {
    SimReadbackChip chip;
};

int simTc77_attach(SimTc77* model, std::span<const uint8_t> addresses);
// Held to the sensor's range (-256 to just below 256 degrees).
void simTc77_setTemperature(SimTc77* model, uint8_t address, double celsius);
// The row kind of the simulated instrument's table; its sensors start at
// 25 degrees.
extern const SimModelKind simTc77_model;

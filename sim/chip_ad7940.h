// AD7940 model: a 14-bit code per address, answered as the 16-clock frame
// code << 1 (a leading zero, the code, a trailing zero).
#pragma once

#include <cstdint>
#include <span>

#include "sim/chip_readback.h"
#include "sim/sim_model.h"

struct SimAd7940 {
    SimReadbackChip chip;
};

int simAd7940_attach(SimAd7940* model, std::span<const uint8_t> addresses);
void simAd7940_setCode(SimAd7940* model, uint8_t address, uint16_t code);
// The row kind of the simulated instrument's table.
extern const SimModelKind simAd7940_model;

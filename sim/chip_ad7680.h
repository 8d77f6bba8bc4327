// AD7680 model: a 16-bit value per address, answered in 24 clocks as
// value << 5 (the value in bits 20-5).
#pragma once

#include <cstdint>
#include <span>

#include "sim/chip_readback.h"
#include "sim/sim_model.h"

struct SimAd7680 {
    SimReadbackChip chip;
};

int simAd7680_attach(SimAd7680* model, std::span<const uint8_t> addresses);
void simAd7680_setValue(SimAd7680* model, uint8_t address, uint16_t value);
// The row kind of the simulated instrument's table.
extern const SimModelKind simAd7680_model;

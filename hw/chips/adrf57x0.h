// ADRF5720 / ADRF5730: 6-bit step attenuator, one byte (the step count),
// mode 0.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

constexpr uint8_t ADRF57X0_MAX_STEPS = 63;

struct Adrf57x0Chip {
    SpiSlaveAddress slave;
    uint8_t step;  // 0-63
};

// Results: 0, or -200 after a failed write; the step keeps the new value.
int ADRF57X0_init(Adrf57x0Chip* rec, SpiSlaveAddress slave);
int ADRF57X0_initMaxAttenuation(Adrf57x0Chip* rec, SpiSlaveAddress slave);
int ADRF57X0_setAttenuation(Adrf57x0Chip* rec, uint32_t steps);
// With the FS option: the FS FPGA learns the chip's bus and sends the
// modulator data to it over its bridge; the step is stored (limited) and
// the modulator send's result returned.
int ADRF57X0_setAttenuation_unimod(Adrf57x0Chip* rec, uint32_t steps);
int ADRF57X0_writeValue(Adrf57x0Chip* rec);
uint32_t ADRF57X0_getAttenuation(const Adrf57x0Chip* rec);
uint32_t ADRF57X0_getAttenuationMax(const Adrf57x0Chip* rec);
int ADRF57X0_setSpiClock(Adrf57x0Chip* rec, uint32_t code);

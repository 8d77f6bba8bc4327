// LTC6950 reference PLL and clock distributor of the generation-2
// digitiser: the whole image of registers 0x00..0x16 in one 24-byte write
// (0x00, then the registers in order), mode 0. Every change starts from the
// default image, so a divider change undoes an earlier charge-pump setting
// and the other way round.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

constexpr int LTC6950_REGISTERS = 23;

extern const uint8_t reg_default[LTC6950_REGISTERS];
// Differs from the default in registers 0x04, 0x0E and 0x0F.
extern const uint8_t reg_debug[LTC6950_REGISTERS];

struct Ltc6950Chip {
    SpiSlaveAddress slave;
    uint32_t board;
    uint8_t reg[LTC6950_REGISTERS];
};

// Results: 0, or -200 after a failed write (with the error block).
int LTC6950_init(Ltc6950Chip* rec, SpiSlaveAddress slave, uint32_t board);
int LTC6950_init_debug(Ltc6950Chip* rec, SpiSlaveAddress slave, uint32_t board);
int LTC6950_update(Ltc6950Chip* rec);
int LTC6950_CP_sink(Ltc6950Chip* rec);
int LTC6950_CP_source(Ltc6950Chip* rec);
// The reference divider R (10 bits: register 0x07 bits 1-0, register 0x08).
int LTC6950_set_R_div(Ltc6950Chip* rec, uint32_t r);
void LTC6950_printErrMsg(const Ltc6950Chip* rec, const char* text);

// AD7940: 14-bit ADC, one conversion read as a 2-byte frame with mode 1.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

struct Ad7940Chip {
    SpiSlaveAddress slave;
    uint32_t board;  // aux word of the receive
    uint16_t value;  // last good code, 14 bits
};

// Stores slave and board and reads once (getValue); 0 or -200.
int AD7940_init(Ad7940Chip* rec, SpiSlaveAddress slave, uint32_t board);
int AD7940_init_unregistered(Ad7940Chip* rec, SpiSlaveAddress slave, uint32_t board);
// One conversion: 0, or -200 with the previous code kept.
int AD7940_readValue(Ad7940Chip* rec);
// Two conversions (the first is stale); the last good code.
uint16_t AD7940_getValue(Ad7940Chip* rec);
Ad7940Chip* AD7940_setSpiClock(Ad7940Chip* rec, uint32_t code);
void AD7940_printInfo(const Ad7940Chip* rec);
void AD7940_printErrMsg(const Ad7940Chip* rec, const char* text);

// AD5432: 10-bit DAC of the controller board's LF generator, 16-bit words
// (control bits 15-12, code in bits 11-2), mode 1.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

struct Ad5432Chip {
    SpiSlaveAddress slave;
    uint32_t board;
    uint16_t word;  // image of the last word
};

// Results: 0, or -200 after a failed write (error block on standard error).
int AD5432_init(Ad5432Chip* rec, SpiSlaveAddress slave, uint32_t board);
int AD5432_reset(Ad5432Chip* rec);
// A value of 1024 or more changes and writes nothing (0).
int AD5432_setValue(Ad5432Chip* rec, uint32_t value);
int AD5432_writeValue(Ad5432Chip* rec);
uint32_t AD5432_getValue(const Ad5432Chip* rec);
void AD5432_printErrMsg(const Ad5432Chip* rec, const char* text);
void AD5432_printInfo(const Ad5432Chip* rec);

// AD5640 (14-bit) and AD5660 (16-bit) DACs: one record for both, 2-byte or
// 3-byte words with the two power-down bits above the code.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

struct Ad5640Chip {
    SpiSlaveAddress slave;
    uint32_t board;
    uint32_t config;  // each write's mode is config | 1
    uint32_t image;   // code and power-down bits
    uint32_t chip;    // 0 AD5640, 1 AD5660
};

// Results: 0, or -200 after a failed write (with the error block on
// standard error); the image keeps the new value.
int AD5640_init(Ad5640Chip* rec, SpiSlaveAddress slave, uint32_t board);
int AD5660_init(Ad5640Chip* rec, SpiSlaveAddress slave, uint32_t board);
// value in 14-bit units (an AD5660 takes it times 4).
int AD5640_setValue(Ad5640Chip* rec, uint32_t value);
// value in 16-bit units (an AD5640 takes it divided by 4).
int AD5640_setValue16(Ad5640Chip* rec, uint32_t value);
// Power-down mode 1, 2 or 3; any other is normal operation (0).
int AD5640_setOpMode(Ad5640Chip* rec, uint32_t mode);
int AD5640_reset(Ad5640Chip* rec);
// Stores the configuration and sets the output to zero.
int AD5640_setSpiConfiguration(Ad5640Chip* rec, uint32_t config);
int AD5640_writeValue(Ad5640Chip* rec);
uint32_t AD5640_getValue(const Ad5640Chip* rec);
Ad5640Chip* AD5640_setSpiClock(Ad5640Chip* rec, uint32_t code);
void AD5640_printErrMsg(const Ad5640Chip* rec, const char* text);
void AD5640_printInfo(const Ad5640Chip* rec);

// AD5760: 16-bit DAC with 24-bit register words, mode 1. The record keeps an
// image of each of its four registers; the slave word keeps 0x8000 set.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

struct Ad5760Chip {
    SpiSlaveAddress slave;
    uint32_t dac;        // 0x100000 | code << 4
    uint32_t control;    // 0x20000E at power-on
    uint32_t clearcode;  // 0x300000
    uint32_t swControl;  // 0x400000
};

// Results: 0, or -200 when a write failed; the images keep what was asked.
// init leaves the control register at 0x20003E (binary format, SDO off,
// output clamped to ground through its weak pull-down).
int AD5760_init(Ad5760Chip* rec, SpiSlaveAddress slave);
int AD5760_writeRegister(Ad5760Chip* rec, uint32_t value);
int AD5760_setDacFormatBinary(Ad5760Chip* rec);
int AD5760_setDacFormatTwosCompl(Ad5760Chip* rec);
int AD5760_disableSdo(Ad5760Chip* rec);
int AD5760_enableSdo(Ad5760Chip* rec);
int AD5760_setOutputWeakGnd(Ad5760Chip* rec);
int AD5760_setOutputHiZ(Ad5760Chip* rec);
int AD5760_setOutputDac(Ad5760Chip* rec);
int AD5760_load(Ad5760Chip* rec);
int AD5760_reset(Ad5760Chip* rec);
// Writes the DAC register, then loads it: the first failure.
int AD5760_setValue(Ad5760Chip* rec, uint32_t code);
uint32_t AD5760_getValue(const Ad5760Chip* rec);
Ad5760Chip* AD5760_setSpiClock(Ad5760Chip* rec, uint32_t code);
int AD5760_printInfo(const Ad5760Chip* rec);

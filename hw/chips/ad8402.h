// AD8402: dual 256-position digital potentiometer, 16-bit words (address
// byte 0 or 1, then the code), mode 0.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

struct Ad8402Chip {
    SpiSlaveAddress slave;
    uint32_t board;
    uint32_t rmax;    // maximum resistance, ohm
    uint32_t rwiper;  // wiper resistance, ohm (50)
    uint32_t word1;   // last word of wiper 1
    uint32_t word2;   // last word of wiper 2
};

// Results: 0, or -200 after a failed write (error block on standard error).
int AD8402_init(Ad8402Chip* rec, SpiSlaveAddress slave, uint32_t board, uint32_t rmax);
// Code for a wiper-to-B resistance in ohm, 0 to 255.
uint32_t AD8402_calcValueRWB(const Ad8402Chip* rec, uint32_t ohm);
int AD8402_setResistanceWB1(Ad8402Chip* rec, uint32_t ohm);
int AD8402_setResistanceWB2(Ad8402Chip* rec, uint32_t ohm);
int AD8402_setValueWB1(Ad8402Chip* rec, uint32_t code);
int AD8402_setValueWB2(Ad8402Chip* rec, uint32_t code);
int AD8402_writeValue(Ad8402Chip* rec, uint32_t word);
Ad8402Chip* AD8402_setSpiClock(Ad8402Chip* rec, uint32_t code);
// Returns the character count of its last line.
int AD8402_printErrMsg(const Ad8402Chip* rec, const char* text);
void AD8402_printInfo(const Ad8402Chip* rec);

// AD5293: 1024-position digital potentiometer, 16-bit command words, mode 1.
// Chips may be daisy-chained (up to 32): one frame carries a word for every
// chip of the chain, the no-operation word 0 for all but the addressed one.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

constexpr int AD5293_MAX_CHAIN = 32;

// The wiper comes before the slave word in this record.
struct Ad5293Chip {
    uint16_t wiper;  // 0-1023
    SpiSlaveAddress slave;
    uint32_t resistance;  // end to end, ohm
    Ad5293Chip* previous;  // NULL for the head of a chain
    Ad5293Chip* next;      // NULL for the tail
};

// Type 0: 20 kOhm, 1: 50 kOhm, any other: 100 kOhm. No SPI traffic.
void AD5293_init(Ad5293Chip* rec, SpiSlaveAddress slave, int type);
void AD5293_daisyChain(Ad5293Chip* first, Ad5293Chip* second);

// Results: 0, or -200 when the transfer failed or the chain is longer than
// 32 chips (or loops), in which case nothing is sent.
int AD5293_sendCommand(Ad5293Chip* rec, uint16_t word);
int AD5293_enableSpiControl(Ad5293Chip* rec);
int AD5293_setNormalMode(Ad5293Chip* rec);
int AD5293_setShutdownMode(Ad5293Chip* rec);
int AD5293_setWiper(Ad5293Chip* rec, uint32_t wiper);
int AD5293_setWBResistance(Ad5293Chip* rec, uint32_t ohm);
int AD5293_setWAResistance(Ad5293Chip* rec, uint32_t ohm);
void AD5293_printInfo(const Ad5293Chip* rec);

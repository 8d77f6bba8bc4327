// AD7680: 16-bit ADC of older controller boards, one conversion read as a
// 3-byte frame with mode 0.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

struct Ad7680Chip {
    SpiSlaveAddress slave;
    uint16_t value;  // last good conversion
};

// Stores the slave and reads once; the value read.
uint16_t AD7680_init(Ad7680Chip* rec, SpiSlaveAddress slave);
// One conversion; after a failed receive the previous value, kept.
uint16_t AD7680_getValue(Ad7680Chip* rec);

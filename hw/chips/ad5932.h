// AD5932: sweep DDS of the controller board's LF generator, 16-bit words,
// mode 1. The board runs it at a fixed frequency: the increment is written
// as 0 and the sweep registers are never touched.
//
// So far the record and the two operations of the board's start-up, on
// whole-hertz frequencies; the tuning-word record and the remaining
// operations come with the rest of the driver.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"
#include "hw/chips/chip_record.h"

struct Ad5932Chip {
    SpiSlaveAddress slave;
    uint32_t board;
    ZrFrequency referenceFrequency;  // master clock
    ZrFrequency outputFrequency;     // start frequency
    uint32_t word;                   // 24-bit start-frequency word
    uint16_t control;                // control register image, 0x0EFB by default
    uint8_t mode;                    // of every transfer
    uint32_t increment;              // frequency increment word, 0
};

// Clears the record, mode 1, defaults (control 0x0EFB, 50 MHz reference,
// 5 MHz output, increment 0), then the control, start-frequency and
// delta-frequency frames. 0 when the last frame went out, else -200.
int AD5932_init(Ad5932Chip* rec, SpiSlaveAddress slave, uint32_t board);
// New reference, then the start-frequency frame; 0 or -200.
int AD5932_setRefFreq(Ad5932Chip* rec, ZrFrequency reference);
void AD5932_printErrMsg(const Ad5932Chip* rec, const char* text);

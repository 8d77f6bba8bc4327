// AD5932: sweep DDS of the controller board's LF generator, 16-bit words.
// The board runs it at a fixed frequency: the increment is written as 0 and
// the number-of-increments and interval registers are never touched.
//
// Frames are 16-bit words built least significant byte first (the client
// sends the last byte first): the control word (bits 15..12 zero, the
// register address), the start frequency as 0xC000 | word bits 0..11 then
// 0xD000 | bits 12..23, the increment as 0x2000 / 0x3000 pairs.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"
#include "hw/chips/chip_record.h"
#include "hw/chips/ftw.h"

struct Ad5932Chip {
    SpiSlaveAddress slave;
    uint32_t board;
    FTW ftw;           // width 24: reference (f_in), start frequency (f_out), start word
    uint16_t control;  // control register image, 0x0EFB by default
    uint8_t mode;      // of every transfer
    uint32_t increment;  // frequency increment word, 0
};

// Control bits the program changes; the others stay as in 0x0EFB.
enum : uint16_t {
    AD5932_CTRL_MSBOUT = 1u << 8,
    AD5932_CTRL_SINE = 1u << 9,  // 0: triangle
    AD5932_CTRL_DAC_ENABLE = 1u << 10,
};

// Registers "AD5932", clears the record, SPI mode 1 (0 for _cpolnorm),
// defaults, then the control, start-frequency and delta-frequency frames.
// 0 when the last frame went out, else non-zero.
int AD5932_init(Ad5932Chip* rec, SpiSlaveAddress slave, uint32_t board);
int AD5932_init_cpolinv(Ad5932Chip* rec, SpiSlaveAddress slave, uint32_t board);
int AD5932_init_cpolnorm(Ad5932Chip* rec, SpiSlaveAddress slave, uint32_t board);
// Control 0x0EFB, increment 0, 50 MHz reference, 5 MHz output; no traffic.
void AD5932_setDefaultValues(Ad5932Chip* rec);
// New reference, then the start-frequency frame (no control word).
int AD5932_setRefFreq(Ad5932Chip* rec, ZrFrequency reference);
// DAC enabled, new output, then the control and start-frequency frames.
int AD5932_setStartFreq(Ad5932Chip* rec, ZrFrequency output);
// Word 2^24 >> floor(log2 n) (2^24, all 24 bits sent zero, for n < 2);
// the frequencies are left; then the control and start-frequency frames.
int AD5932_setPow2Divider(Ad5932Chip* rec, uint32_t n);
// One control bit changed, then the control frame.
void AD5932_enableMsbout(Ad5932Chip* rec);
void AD5932_disableMsbout(Ad5932Chip* rec);
void AD5932_setSineOut(Ad5932Chip* rec);
void AD5932_setTriangleOut(Ad5932Chip* rec);
void AD5932_powerUp(Ad5932Chip* rec);
void AD5932_powerDown(Ad5932Chip* rec);
// One frame from the record's image; 0 or non-zero.
int AD5932_writeCtrlReg(Ad5932Chip* rec);
int AD5932_writeStartFreq(Ad5932Chip* rec);
int AD5932_writeDeltaFreq(Ad5932Chip* rec);
void AD5932_printInfo(const Ad5932Chip* rec);
void AD5932_printErrMsg(const Ad5932Chip* rec, const char* text);

// AD9512 clock distributor of the generation-1 digitiser: five outputs with
// level/power, divider and divider-control images, one clock-input image.
// A register write is 3 bytes (instruction 0x00, address, data), mode 0.
// Nothing returns a result; a failed write prints the error block and
// leaves the image as changed.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

constexpr int AD9512_OUTPUTS = 5;

struct Ad9512Chip {
    SpiSlaveAddress slave;
    uint32_t board;
    uint8_t serialPort;                       // register 0x10
    uint8_t level[AD9512_OUTPUTS];            // 0x3D..0x41: level and power
    uint8_t clockInput;                       // 0x45
    uint8_t divider[AD9512_OUTPUTS];          // 0x4A, 0x4C, ..: low cycles 7-4, high 3-0
    uint8_t dividerControl[AD9512_OUTPUTS];   // 0x4B, 0x4D, ..: bit 7 bypass
};

// Images only: no traffic, no name registration.
void AD9512_init(Ad9512Chip* rec, SpiSlaveAddress slave, uint32_t board);
void AD9512_setDefaultValues(Ad9512Chip* rec);
// Input 1 sets bit 0 of the clock-input image, any other clears it.
void AD9512_setClockInput(Ad9512Chip* rec, uint32_t input);
void AD9512_setLevel(Ad9512Chip* rec, uint32_t output, uint32_t level);
void AD9512_powerUp(Ad9512Chip* rec, uint32_t output);
void AD9512_powerDown(Ad9512Chip* rec, uint32_t output);
// 1 bypasses the divider, 2..32 divides; other values keep the images. The
// divider pair is written in every case.
void AD9512_setDivideRatio(Ad9512Chip* rec, uint32_t output, uint32_t n);
void AD9512_writeDivideRatio(Ad9512Chip* rec, uint32_t output);
void AD9512_writeLevel(Ad9512Chip* rec, uint32_t output);
void AD9512_writePowerMode(Ad9512Chip* rec, uint32_t output);
void AD9512_writeClock(Ad9512Chip* rec);
// Register 0x5A <- 0x01: the buffered registers take effect.
void AD9512_update(Ad9512Chip* rec);
// Soft reset and back; the default images when both writes succeeded.
void AD9512_reset(Ad9512Chip* rec);
void AD9512_printErrMsg(const Ad9512Chip* rec, const char* text);
void AD9512_printInfo(const Ad9512Chip* rec);

// DAT-31: 6-bit step attenuator, one byte per write: either selected by its
// chip select (mode 0) or shifted with no chip selected and latched by a
// strobe of its select line (mode 2).
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

constexpr uint8_t DAT31_MAX_STEPS = 63;

struct Dat31Chip {
    SpiSlaveAddress slave;
    uint32_t board;
    uint32_t mode;  // 0 chip-select mode, 2 latch-enable mode
    uint8_t step;   // 0-63
};

// Results: 0, or -200 after a failed write (error block on standard error);
// the step keeps the new value.
int DAT31_initChipSelect(Dat31Chip* rec, SpiSlaveAddress slave);
int DAT31_init(Dat31Chip* rec, SpiSlaveAddress slave, uint32_t board);
int DAT31_setAttenuation(Dat31Chip* rec, uint32_t steps);
// One step; at the limit nothing is written (0).
int DAT31_increaseAttenuation(Dat31Chip* rec);
int DAT31_decreaseAttenuation(Dat31Chip* rec);
int DAT31_writeValue(Dat31Chip* rec);
Dat31Chip* DAT31_setSpiClock(Dat31Chip* rec, uint32_t code);
void DAT31_printErrMsg(const Dat31Chip* rec, const char* text);
void DAT31_printInfo(const Dat31Chip* rec);

// AD5643: dual 14-bit DAC, 24-bit words (command, address, data), mode 1.
// The record remembers the last code per channel and skips a set that
// would write the same code again.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

// The cache-invalidation listener (chip_record.h). The SPI client never
// calls listeners back, so once installed the skip stays active; reset and
// invalidate force the next write.
using Ad5643Listener = SpiInvalidationListener;

struct Ad5643Chip {
    SpiSlaveAddress slave;  // 0x8000 set
    int32_t last[2];        // last code per channel, -1: unknown
    uint32_t cal[2];        // calibration values kept for the board, never sent
    Ad5643Listener listener;
};

// Results: 0, or -200 after a failed write (error block on standard error).
int AD5643_init(Ad5643Chip* rec, SpiSlaveAddress slave);
int AD5643_init_unregistered(Ad5643Chip* rec, SpiSlaveAddress slave);
int AD5643_write(Ad5643Chip* rec, uint32_t command, uint32_t address, uint32_t data);
// Write and update the channel; skipped (0) when the channel already holds
// the code. A failed write forgets the channel's code, so the next set
// sends again.
int AD5643_setValue(Ad5643Chip* rec, uint32_t code, uint32_t channel);
// Input register only.
int AD5643_writeValue(Ad5643Chip* rec, uint32_t code, uint32_t channel);
// Write and update without the skip.
int AD5643_setValue_mod(Ad5643Chip* rec, uint32_t code, uint32_t channel);
// With the FS option: the FS FPGA's modulator data go to the channel
// (command 3) while its bridge holds the chip selected; the modulator
// send's result.
int AD5643_setValue_unimod(Ad5643Chip* rec, uint32_t channel);
// Mode 0 powers the channel up, 1 powers it down with the output
// three-state; any other mode is refused with -200.
int AD5643_setOperatingMode(Ad5643Chip* rec, uint32_t mode, uint32_t channel);
int AD5643_setInternalReferenceSetup(Ad5643Chip* rec, uint32_t setup);
int AD5643_reset(Ad5643Chip* rec);
void AD5643_invalidate(Ad5643Chip* rec);
void AD5643_invalidateCallback(void* rec);
uint32_t AD5643_getValue(const Ad5643Chip* rec, uint32_t channel);
void AD5643_setCalSet(Ad5643Chip* rec, uint32_t value, uint32_t channel);
uint32_t AD5643_getCalSet(const Ad5643Chip* rec, uint32_t channel);
Ad5643Chip* AD5643_setSpiClock(Ad5643Chip* rec, uint32_t code);
void AD5643_printErrMsg(const Ad5643Chip* rec, const char* text);
void AD5643_printInfo(const Ad5643Chip* rec);

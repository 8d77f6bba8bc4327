// AD9467 ADC (generation-2 digitiser, one per channel) and the AD9268 dual
// ADC (generation 1), which uses the same record. A register write is 3
// bytes (address high, address low, data), mode 0; the test-mode and
// output-mode registers take effect on the transfer (0xFF <- 0x01).
// Results: 0, or -200 from a failed write, which skips the transfer.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

struct Ad9467Chip {
    SpiSlaveAddress slave;
    uint8_t testMode;    // register 0x0D
    uint8_t outputMode;  // register 0x14
};

// Test modes the digitiser uses: 4 alternates 0x5555/0xAAAA, 7 0x0000/0xFFFF.
constexpr uint32_t AD9467_TEST_CHECKERBOARD = 4;
constexpr uint32_t AD9467_TEST_ONE_ZERO = 7;

int AD9467_sendBytes1(Ad9467Chip* rec, uint8_t data, uint16_t address);
int AD9467_transfer(Ad9467Chip* rec);
// Images 0 and 0x08, soft reset, 0x15 <- 0x0F, 0x2C <- 0x04, transfer; each
// step only after the previous write succeeded.
void AD9467_init(Ad9467Chip* rec, SpiSlaveAddress slave);
// 0x00 <- 0x3C, then 0x18, then 1 ms; the first failure.
int AD9467_softReset(Ad9467Chip* rec);
int AD9467_setOutputModeOffsetBinary(Ad9467Chip* rec);
int AD9467_setOutputMode2Complement(Ad9467Chip* rec);
void AD9467_setOutputModeInvert(Ad9467Chip* rec);
void AD9467_setOutputModeDisable(Ad9467Chip* rec);
int AD9467_setOutputModeLvds(void);
// Bits 2-0 of the test mode = mode & 7.
int AD9467_setTestMode(Ad9467Chip* rec, uint32_t mode);
int AD9467_enableIntVCM(Ad9467Chip* rec);
int AD9467_disableIntVCM(Ad9467Chip* rec);
int AD9467_enableExtVoltageRef(Ad9467Chip* rec);
int AD9467_disableExtVoltageRef(Ad9467Chip* rec);

// The AD9268: init stores the slave and clears both images (no traffic).
int AD9268_sendBytes1(Ad9467Chip* rec, uint8_t data, uint16_t address);
int AD9268_transfer(Ad9467Chip* rec);
void AD9268_init(Ad9467Chip* rec, SpiSlaveAddress slave);
int AD9268_setOutputModeOffsetBinary(Ad9467Chip* rec);
int AD9268_setOutputMode2Complement(Ad9467Chip* rec);
void AD9268_setOutputModeLvds(Ad9467Chip* rec);
int AD9268_setTestMode(Ad9467Chip* rec, uint32_t mode);

// HMC988 clock divider behind the AD9914 on the version-3 synthesiser
// board. A write is one 16-bit word, chip address | register << 3 |
// data << 7, sent as 2 bytes with SPI mode 0.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

struct Hmc988Chip {
    SpiSlaveAddress slave;
    uint32_t chipAddress;  // 3 bits used
    uint8_t value;         // fourth construction argument, kept only
    uint16_t reg[7];       // images of registers 1 to 7
    SpiInvalidationListener listener;
};

// Writes return 0, or -200 when the transfer failed; arguments outside
// their tables give -224 before anything changes.
constexpr int HMC988_ERR_ARGUMENT = -224;

// Clears the record, default images, the listener installed; no traffic.
int HMC988_init(Hmc988Chip* rec, SpiSlaveAddress slave, uint32_t chipAddress, uint8_t value);
int HMC988_writeRegister(Hmc988Chip* rec, uint32_t reg, uint32_t data);
// Ratio 1, 2, 4, 8, 16 or 32.
int HMC988_setDivider(Hmc988Chip* rec, uint32_t ratio);
int HMC988_powerUp(Hmc988Chip* rec);
int HMC988_powerDown(Hmc988Chip* rec);
int HMC988_isPoweredUp(const Hmc988Chip* rec);
// Swing 0 to 3.
int HMC988_setTransmitBufferSwing(Hmc988Chip* rec, uint32_t swing);
int HMC988_enableRxBufferDcBias(Hmc988Chip* rec);
int HMC988_disableRxBufferDcBias(Hmc988Chip* rec);
int HMC988_enableExternalSyncPin(Hmc988Chip* rec);
int HMC988_disableExternalSyncPin(Hmc988Chip* rec);
// Selection 0 to 8.
int HMC988_selectGpo(Hmc988Chip* rec, uint32_t selection);
// Register 6 bit 0 cleared and written, then set and written; the first
// failure.
int HMC988_sync(Hmc988Chip* rec);
// The listener's callback: marks the divider powered down in the image.
void HMC988_invalidate(Hmc988Chip* rec);
void HMC988_setSpiClock(Hmc988Chip* rec, uint32_t code);
void HMC988_printInfo(const Hmc988Chip* rec);

// AD9914 DDS (32-bit tuning word, eight profiles) of the version-3
// synthesiser board. A register write is one 5-byte frame: the register
// number, then the 32-bit value most significant byte first, SPI mode 0.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"
#include "hw/chips/ftw.h"

struct Ad9914Chip {
    SpiSlaveAddress slave;
    FTW ftw;             // width 32
    uint16_t phase;      // phase offset word, at most 0xFFFF
    uint16_t amplitude;  // amplitude scale factor, at most 4095
    uint32_t cfr[4];     // CFR1 to CFR4 (registers 0 to 3)
};

constexpr int AD9914_PROFILES = 8;
// Result of a DAC calibration asked for in power-down ("Settings conflict").
constexpr int AD9914_ERR_POWERED_DOWN = -221;

// Writes return 0, or -200 when a transfer failed (the image keeps its new
// value). The profile loops write all eight profiles and return the first
// failure.

// Clears the record, a 32-bit tuning word, writes the default CFR1..CFR4.
int AD9914_init(Ad9914Chip* rec, SpiSlaveAddress slave);
int AD9914_writeRegister(Ad9914Chip* rec, uint8_t reg, uint32_t value);
int AD9914_enableOsk(Ad9914Chip* rec);
int AD9914_enableProfileMode(Ad9914Chip* rec);
int AD9914_powerUp(Ad9914Chip* rec);
int AD9914_powerDown(Ad9914Chip* rec);
int AD9914_setDacCalibrationBit(Ad9914Chip* rec);
int AD9914_clearDacCalibrationBit(Ad9914Chip* rec);
// CFR4 bit 24 set, 1 ms, IO update, 1 ms, cleared, 1 ms, IO update, 1 ms
// (the waits and strobes join an open SPI capture); runs to its end and
// returns the first failed write. -221 without traffic in power-down.
int AD9914_calibrateDac(Ad9914Chip* rec);
// Profile p: tuning word to register 11 + 2p, phase and amplitude to 12 + 2p.
int AD9914_writeProfileFtw(Ad9914Chip* rec, uint32_t p);
int AD9914_writeProfilePhaseAmplitude(Ad9914Chip* rec, uint32_t p);
int AD9914_applyFtw(Ad9914Chip* rec);
int AD9914_setFtw(Ad9914Chip* rec, uint64_t word);
uint64_t AD9914_getFtw(const Ad9914Chip* rec);
const ZrFrequency* AD9914_getOutputFrequency(const Ad9914Chip* rec);
int AD9914_setPhaseOffsetWord(Ad9914Chip* rec, uint32_t value);
int AD9914_setAmplitudeScaleFactor(Ad9914Chip* rec, uint32_t value);
int AD9914_presetInputFrequency(Ad9914Chip* rec, const ZrFrequency* f);
int AD9914_presetOutputFrequency(Ad9914Chip* rec, const ZrFrequency* f);
int AD9914_calculateFtw(Ad9914Chip* rec);
// The word to the nearest multiple of 2^n, a tie upwards.
int AD9914_roundFtw(Ad9914Chip* rec, int32_t n);
void AD9914_printInfo(const Ad9914Chip* rec);

// HMC624 6-bit digital step attenuator (0.5 dB steps): one byte per write,
// the complement of the attenuation code, with the record's transfer mode
// (0, or 2 for a latch enable that strobes after the byte).
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

struct Hmc624Chip {
    SpiSlaveAddress slave;
    uint32_t mode;  // 0 normal latch enable, 2 inverted (load after)
    uint8_t code;   // 0..63
};

constexpr uint8_t HMC624_CODE_MAX = 63;

// Registers the slave's name, code 0, writes.
void HMC624_init(Hmc624Chip* rec, SpiSlaveAddress slave);
void HMC624_initInvertedLE(Hmc624Chip* rec, SpiSlaveAddress slave);
// The code limited to 63, written; 0 or -200.
int HMC624_setAttenuation(Hmc624Chip* rec, uint32_t code);
// One step up / down; nothing at 63 / 0.
int HMC624_increaseAttenuation(Hmc624Chip* rec);
int HMC624_decreaseAttenuation(Hmc624Chip* rec);
uint8_t HMC624_getAttenuation(const Hmc624Chip* rec);
uint8_t HMC624_getAttenuationMax(const Hmc624Chip* rec);
int HMC624_setSpiClock(Hmc624Chip* rec, uint32_t code);
void HMC624_printErrMsg(const Hmc624Chip* rec, const char* text);
void HMC624_printInfo(const Hmc624Chip* rec);

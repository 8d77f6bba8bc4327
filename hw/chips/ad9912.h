// AD9912 DDS (48-bit tuning word) of the 6 GHz synthesiser board. Frames
// are a 16-bit instruction (write, byte count, register address) followed
// by the data, highest register first, SPI mode 0.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"
#include "hw/chips/ftw.h"

struct Ad9912Chip {
    SpiSlaveAddress slave;
    uint32_t board;
    FTW ftw;                  // width 48
    uint32_t registerUpdate;  // low byte sent
    uint32_t softReset;       // low byte sent; no operation sets it
    uint16_t phase;           // 14 bits used
    uint16_t fsc;             // full-scale current code, 10 bits used
    uint32_t byteAddress;     // single-byte write, low byte sent
    uint8_t byteData;
    uint8_t power;  // power register image, 0xD0 by default
};

// Writers return 0, or -200 after a failed transfer (the error block naming
// the frame on standard error; the image keeps its new value).

// Fills the record (no clearing, no SPI traffic): slave name, slave word,
// board, a 48-bit tuning word, power image 0xD0.
int AD9912_init(Ad9912Chip* rec, SpiSlaveAddress slave, uint32_t board);
void AD9912_setDefaultValues(Ad9912Chip* rec);
void AD9912_setSpiClock(Ad9912Chip* rec, uint32_t code);

void AD9912_presetDDSIn(Ad9912Chip* rec, const ZrFrequency* f);
void AD9912_presetDDSOut(Ad9912Chip* rec, const ZrFrequency* f);
ZrFrequency AD9912_getDDSIn(const Ad9912Chip* rec);
ZrFrequency AD9912_getDDSOut(const Ad9912Chip* rec);
int AD9912_setDDSIn(Ad9912Chip* rec, ZrFrequency f);
int AD9912_setDDSOut(Ad9912Chip* rec, ZrFrequency f);
void AD9912_calculatePreset(Ad9912Chip* rec);
// Computes; copies the whole tuning-word record there when given.
void AD9912_calculateFtw(Ad9912Chip* rec, FTW* out);

void AD9912_presetFtwOnly(Ad9912Chip* rec, const uint64_t* word);
void AD9912_getFtwOnly(const Ad9912Chip* rec, uint64_t* word);
int AD9912_setFtw(Ad9912Chip* rec, uint64_t word);
int AD9912_applyFtwOnly(Ad9912Chip* rec, const uint64_t* word);
// Copies the record when given, then sends the word.
int AD9912_applyFtw(Ad9912Chip* rec, const FTW* ftw);
// Only bits 47-32 of the word.
int AD9912_applyFast16bitFtwOnly(Ad9912Chip* rec, const uint64_t* word);
// With the FS option: the tuning word's streaming write with the FS FPGA
// supplying the data bytes while the chip select is held; the modulator
// send's result.
int AD9912_setFrequency_unimod(Ad9912Chip* rec);
// FTW_calcFtwLut into the record's word; no SPI traffic.
void AD9912_getFtwLut(Ad9912Chip* rec, ZrFrequency f, uint64_t k, uint64_t* result, int16_t s);

int AD9912_setFsc(Ad9912Chip* rec, uint16_t code);
// Phase word = angle x 16384 / (2 pi) kept in 16 bits; negative angles
// give 0 (the target's saturating conversion).
int AD9912_setPhase_sync(Ad9912Chip* rec, double angle);
double AD9912_getPhase(const Ad9912Chip* rec);
int AD9912_powerUp(Ad9912Chip* rec);
int AD9912_powerDown(Ad9912Chip* rec);
int AD9912_enableSysclkPLL(Ad9912Chip* rec, int flag);
int AD9912_enableCMOSdriver(Ad9912Chip* rec, int flag);
int AD9912_sendByte(Ad9912Chip* rec, uint32_t address, uint8_t data);
int AD9912_registerUpdate(Ad9912Chip* rec);
// Power image bit 1 set, soft-reset frame, bit 1 cleared, soft-reset frame
// again; the first failure.
int AD9912_resetSpi(Ad9912Chip* rec);

void AD9912_printErrMsg(const Ad9912Chip* rec, const char* text);
void AD9912_printInfo(const Ad9912Chip* rec);

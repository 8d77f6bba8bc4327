// ADF4106 integer-N PLL: three 24-bit latches (R counter, N counter,
// function), each written as 3 bytes with mode 0. The counters follow from
// the reference and RF frequencies (ADF4106_calcValues); no board of the
// analyser fits the chip.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"
#include "hw/chips/chip_record.h"

struct Adf4106Chip {
    SpiSlaveAddress slave;
    uint32_t board;
    uint32_t R;
    uint32_t N;  // B * P + A
    uint32_t A;
    uint32_t B;
    uint32_t P;  // 8 after set-up; the prescaler code 0..3 (8/9 .. 64/65) once calculated or set
    uint32_t rCounter;  // latch images, 24 bits each
    uint32_t nCounter;
    uint32_t funcLatch;
    ZrFrequency fRef;
    ZrFrequency fRf;
};

// Defaults, then the function latch with the counter reset, R, N, and the
// function latch again with the counters running.
void ADF4106_init(Adf4106Chip* rec, SpiSlaveAddress slave, uint32_t board);
// Images and frequencies of the defaults (1 GHz reference and RF, R 1,
// B 4, A 0); no traffic.
void ADF4106_setDefaultValues(Adf4106Chip* rec);
// Store the frequency, calculate, write N, R and function latches. The
// function latch's result; -224 when no counters fit (the latches are
// written all the same) or, with nothing written, when a frequency is zero
// or the counters' common multiple does not fit in 64 bits.
int ADF4106_setPLLRef(Adf4106Chip* rec, const ZrFrequency* f);
int ADF4106_setPLLRf(Adf4106Chip* rec, const ZrFrequency* f);
// R, A, B and the prescaler from the integer hertz of both frequencies,
// into the latch images (no traffic): 0, or -224 as above.
int ADF4106_calcValues(Adf4106Chip* rec);
// These write N, R and function latches.
int ADF4106_setRDivider(Adf4106Chip* rec, uint32_t r);
int ADF4106_setNDivider(Adf4106Chip* rec, uint32_t a, uint32_t b, uint32_t prescaler);
int ADF4106_setManualRNConfig(Adf4106Chip* rec, uint32_t r, uint32_t n);
// These write the function latch only.
int ADF4106_setCpPinOutput(Adf4106Chip* rec);
int ADF4106_setCpPinThreeState(Adf4106Chip* rec);
int ADF4106_setCPPolarity(Adf4106Chip* rec, uint32_t flag);
int ADF4106_setMUX(Adf4106Chip* rec, uint32_t code);
int ADF4106_powerUp(Adf4106Chip* rec);
int ADF4106_powerDown(Adf4106Chip* rec);
int ADF4106_writeFuncLatch(Adf4106Chip* rec);
int ADF4106_writeRCounter(Adf4106Chip* rec);
int ADF4106_writeNCounter(Adf4106Chip* rec);
void ADF4106_printErrMsg(const Adf4106Chip* rec, const char* text);
void ADF4106_printInfo(const Adf4106Chip* rec);

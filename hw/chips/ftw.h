// DDS tuning words: the record every DDS and NCO chip record embeds (the
// chip's tuning-word width, its clock and output frequencies and the word
// computed from them) and the arithmetic on it. Pure functions on the
// caller's record; no SPI traffic, no state.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"

struct FTW {
    int32_t width;      // bits of the chip's tuning word (AD9912 48, AD9914 32, ...)
    ZrFrequency f_in;   // chip clock
    ZrFrequency f_out;  // wanted output
    uint64_t word;      // right-aligned: only the low width bits are meaningful
};

// ---- the record. The computing operations return the low 32 bits of the
// new word; the presets change a frequency without computing, so the word
// is stale until the next computation.
uint32_t FTW_init(FTW* rec, int32_t width);
void FTW_presetIn(FTW* rec, const ZrFrequency* f);
void FTW_presetOut(FTW* rec, const ZrFrequency* f);
ZrFrequency FTW_getIn(const FTW* rec);
ZrFrequency FTW_getOut(const FTW* rec);
uint32_t FTW_setIn(FTW* rec, ZrFrequency f);
uint32_t FTW_setOut(FTW* rec, ZrFrequency f);
uint32_t FTW_set(FTW* rec, ZrFrequency in, ZrFrequency out);
uint32_t FTW_calcFtwFast(FTW* rec);
uint32_t FTW_calcPreset(FTW* rec);
uint32_t FTW_calcFTW(FTW* rec);
// FTW_calcFtwFast that returns how many divisions it made (at most 3).
int FTW_calcFtwFastCountingDivisions(FTW* rec);

// ---- rounding in place
// Nearest multiple of 2^n, a tie to the smaller value; n = 0 keeps w.
void FTW_round(uint64_t* w, int32_t n);
// Nearest value whose low n bits are pattern (bits below n), a tie to the
// larger value; the candidates wrap modulo 2^64.
void FTW_roundToPattern(uint64_t* w, int32_t n, uint64_t pattern);

// ---- words from a precomputed factor k: frequency (in 2^-32 Hz, 96 bits)
// times k, shifted right by s + 32 bits, rounded half up; shifts s from
// -32 to 63 are meaningful.
void FTW_calcFtwLut(ZrFrequency f, uint64_t k, uint64_t* result, int16_t s);
void FTW_calcFtwLut_highres(ZrFrequency f);  // does nothing

// ---- back from the word
// clock x word / 2^48 with each 16-bit partial product truncated (right for
// 48-bit words only).
void FTW_calcRealFout(const FTW* rec, const ZrFrequency* clock, ZrFrequency* out);
// The clock for which the word gives that output: f_out x 2^width / word.
void FTW_calcRealFin(const FTW* rec, const ZrFrequency* fout, ZrFrequency* out);

// Upper 64 bits of a x b.
uint64_t mulQuotientDivisor(uint64_t a, uint64_t b);
// "value: " and the 64 bits, most significant first; "freq: " and the
// integer part's and the fraction's bits. Standard output.
void printBinary64(uint64_t value);
void printBinary(ZrFrequency f);

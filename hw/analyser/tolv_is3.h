// Board-3 synthesiser code shared by its files (tolv_is3.cpp: start-up,
// references, power, prints; tolv_is3_plan.cpp: dividers, table, DDS
// chain and the planners; tolv_is3_test.cpp: the console test parser):
// the operations no front reaches and the small helpers on the record.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "hw/analyser/tolv_is.h"

constexpr int IS3_NOT_ON_BOARD = -241;
constexpr int IS3_OUT_OF_RANGE = -224;
constexpr int IS3_FRACTIONAL_UNLOCKED = -240;
constexpr int IS3_INTEGER_UNLOCKED = -113;

// The planners' shared values: the last integer-N IF of either board, the
// last downconversion plan's measurement frequency, R and N.
namespace tolv_is3 {
extern double _lastIF;
extern double fMeas;
extern int r;
extern int n;
}  // namespace tolv_is3

// ---- operations of the board-3 code that no front forwards to
int TOLV_IS_3_2A_setInternalReference10MhzX100(SynthBoard3State* s);
int TOLV_IS_3_2A_setOutputDividerA(SynthBoard3State* s);
int TOLV_IS_3_2A_setOutputDividerB(SynthBoard3State* s);
int TOLV_IS_3_setFrequency_downconversion(SynthBoard3State* s, const ZrFrequency* f);
int TOLV_IS_3_calculateDownconversionParameters(SynthBoard3State* s);

// ---- helpers on the record
// A chip whose slave word names no bus address was never given one: the
// board code sends it nothing.
constexpr bool is3_addressed(SpiSlaveAddress slave)
{
    return (slave & 0x1FF) != 0;
}
void is3_set(SynthBoard3State* s, uint32_t bit);
void is3_clear(SynthBoard3State* s, uint32_t bit);
void is3_setBits(SynthBoard3State* s, std::initializer_list<uint32_t> bits);
void is3_clearBits(SynthBoard3State* s, std::initializer_list<uint32_t> bits);
int is3_bit(const SynthBoard3State* s, uint32_t bit);
// One reading of an ADC (two conversions, the second kept); an ADC without
// an address reads 0 and sends nothing.
uint16_t is3_read(Ad7940Chip* adc);
// The NCO operations, skipped without an address.
int is3_ncoPowerUp(SynthBoard3State* s);
int is3_ncoPowerDown(SynthBoard3State* s);
// The NCO's mode by mode95Bit, its clock, the output, applied.
int is3_ncoOutput(SynthBoard3State* s, const ZrFrequency* clock, const ZrFrequency* out);
double is3_hz(const ZrFrequency* f);
ZrFrequency is3_freq(int64_t hz);
// Runs the stored reference mode's sequence, the already-set shortcut of
// the LN and external modes left out when forced.
int is3_runReferenceMode(SynthBoard3State* s, bool forced);

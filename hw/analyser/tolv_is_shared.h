// What the board-3 and board-4 synthesiser code share over the common area
// of their states (tolv_is_fields.def): the accessors both generations
// answer alike, made for a prefix and a state type by IS_COMMON_OPS; the
// start-up of the common fields and chips; the reference lock check; the
// console tests' small helpers.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "hw/analyser/tolv_is.h"

// A chip whose slave word names no bus address was never given one.
constexpr bool is_addressed(SpiSlaveAddress slave)
{
    return (slave & 0x1FF) != 0;
}

// ---- accessors (P: the function prefix, S: the state type)
#define IS_COMMON_OPS(P, S)                                                                                         \
    int P##loadVcoSensitivity(S* s)                                                                                 \
    {                                                                                                               \
        double value = 250.0;                                                                                       \
        s->vcoSensitivity100M =                                                                                     \
            device_config_getVcoSensitivity(&value, s->channel == 1 ? 1 : 0) == 0 ? value : 250.0;                  \
        s->vcoSensitivity = s->vcoSensitivity100M;                                                                  \
        return 0;                                                                                                   \
    }                                                                                                               \
    int P##storeVcoSensitivity(S* s)                                                                                \
    {                                                                                                               \
        return device_config_setVcoSensitivity(s->vcoSensitivity100M, s->channel == 1 ? 1 : 0);                     \
    }                                                                                                               \
    int P##setVcoSensitivity(S* s, double value)                                                                    \
    {                                                                                                               \
        s->vcoSensitivity100M = value;                                                                              \
        s->vcoSensitivity = value;                                                                                  \
        return 0;                                                                                                   \
    }                                                                                                               \
    int P##setVco10MSensitivity(S* s, double value) { return (s->vcoSensitivity10M = value, 0); }                   \
    int P##setVco100MSensitivity(S* s, double value) { return (s->vcoSensitivity100M = value, 0); }                 \
    int P##setVco1000MSensitivity(S* s, double value) { return (s->vcoSensitivity1000M = value, 0); }               \
    double P##getVcoSensitivity(S* s) { return s->vcoSensitivity; }                                                \
    double P##getVco10MSensitivity(S* s) { return s->vcoSensitivity10M; }                                          \
    double P##getVco100MSensitivity(S* s) { return s->vcoSensitivity100M; }                                        \
    double P##getVco1000MSensitivity(S* s) { return s->vcoSensitivity1000M; }                                      \
    double P##getFmSensitivity(S* s) { return is_fmSensitivity(s); }                                                \
    int P##setIF(S* s, double hz) { return (s->secondLoFrequency = hz, 0); }                                        \
    int P##setDUTFrequency(S* s, const ZrFrequency* f) { return (s->dutFrequency = double(f->integer), 0); }        \
    int P##setLowBand(S* s, uint8_t on) { return (s->lowBand = on, 0); }                                            \
    int P##getFrequencyMin(S*, ZrFrequency* f) { return (*f = ZrFrequency{1'000'000, 0}, 0); }                      \
    int P##getOCXOType(S* s) { return int(s->referenceMode); }                                                      \
    int P##isInternalReference100x1MHz(S* s) { return s->referenceMode == 1; }                                      \
    int P##isInternalReference10x10MHz(S* s) { return s->referenceMode == 0; }                                      \
    int P##isRefOut100MegAvailable(S* s) { return s->refOut100MAvailable; }                                         \
    int P##isIntegerModeLowIFModeActive(S* s)                                                                       \
    {                                                                                                               \
        return (s->rfPath == 3 || s->rfPath == 4) && s->integerMode && s->planKind == 2;                            \
    }                                                                                                               \
    int P##usesLowbandMixer(S* s) { return s->planKind == 2; }                                                      \
    int P##isIntegerModeEnabled(S* s) { return s->integerMode; }                                                    \
    int P##isDownconversionMode(S* s) { return s->downconversionMode; }                                             \
    double P##getIF(S* s) { return s->ifFrequency; }                                                                \
    double P##getLO1Frequency(S* s) { return s->lo1Frequency; }                                                     \
    ZrFrequency* P##getFrequency(S* s) { return &s->frequency; }                                                    \
    ZrFrequency* P##getpdFrequency(S* s) { return &s->pdFrequency; }

// The FM sensitivity by the reference mode: the 10 MHz sensitivity for
// modes 0 and 3, the 1 GHz one for 2, none for the external mode above
// type 2, else the 100 MHz one; through single precision, times the
// frequency over 100 MHz.
template <class S>
double is_fmSensitivity(S* s)
{
    double sensitivity = s->vcoSensitivity100M;
    switch (s->referenceMode) {
    case 0:
    case 3:
        sensitivity = s->vcoSensitivity10M;
        break;
    case 2:
        sensitivity = s->vcoSensitivity1000M;
        break;
    case 4:
        sensitivity = s->boardType > 2 ? 0.0 : s->vcoSensitivity100M;
        break;
    default:
        break;
    }
    sensitivity = double(float(sensitivity));
    double hz = 0.0;
    zrfreq2double(&s->frequency, &hz);
    s->fmSensitivity = hz / 1e8 * sensitivity;
    return s->fmSensitivity;
}

// ---- start-up of the common part
template <class S>
void is_initDefaults(S* s)
{
    s->downconversionFrequency = 80e9;
    s->lo1Frequency = -1.0;
    s->downconversionMeasMin = 100e6;
    s->downconversionMeasMax = 1.3e9;
    s->secondLoFrequency = -1.0;
    s->ifFrequency = -1.0;
    s->refOut100MAvailable = 0;
    s->refOutEnabled = 0;
    s->downconversionMode = 0;
    s->downconversionHarmonic = 6;
}

// The ADCs (+3, +5), the reference DAC (+4: channel 0 normal at 8192,
// channel 1 three-state at 0) and the loop potentiometer (+2).
template <class S>
void is_initChips(S* s, uint32_t base)
{
    AD7940_init(&s->refAdc, base + 3, 0);
    AD7940_init(&s->vcoAdc, base + 5, 0);
    AD5643_init(&s->refDac, base + 4);
    AD8402_init(&s->loopPot, base + 2, 0, 1000);
    s->roscDacValue = 8192;
    AD5643_setOperatingMode(&s->refDac, 0, 0);
    AD5643_setValue(&s->refDac, 8192, 0);
    AD5643_setOperatingMode(&s->refDac, 1, 1);
    AD5643_setValue(&s->refDac, 0, 1);
}

// ---- the reference lock check: four readings of the reference loop while
// the reference DAC's channel 1 steers it (8300, 8100, then three-state);
// locked when the last is in range and the others lie near it. The result
// in referenceLocked; name prefixes the printed line.
template <class S>
void is_checkReferenceLock(S* s, const char* name, uint16_t (*read)(Ad7940Chip*))
{
    const bool dac = is_addressed(s->refDac.slave);
    s->referenceLocked = 0;
    const unsigned a1 = read(&s->refAdc);
    if (dac) {
        AD5643_setValue(&s->refDac, 8300, 1);
        AD5643_setOperatingMode(&s->refDac, 0, 1);
    }
    zrstuff_delay_us(100'000);
    const unsigned a2 = read(&s->refAdc);
    if (dac)
        AD5643_setValue(&s->refDac, 8100, 1);
    zrstuff_delay_us(100'000);
    const unsigned a3 = read(&s->refAdc);
    if (dac)
        AD5643_setOperatingMode(&s->refDac, 1, 1);
    zrstuff_delay_us(1'000'000);
    const unsigned a4 = read(&s->refAdc);
    printd("%s(): ADC=\t%u,\t%u,\t%u,\t%u\t", name, a1, a2, a3, a4);
    if (a4 < 400 || a4 > 16150) {
        printd("-> unlocked, over range\n");
        return;
    }
    const unsigned d1 = unsigned(std::abs(int(a4) - int(a1)));
    const unsigned d2 = unsigned(std::abs(int(a4) - int(a2)));
    const unsigned d3 = unsigned(std::abs(int(a4) - int(a3)));
    printd("Diff=\t%u,\t%u,\t%u,\t", d1, d2, d3);
    if (d1 <= 50 && d2 <= d1 + 50 && d3 <= d1 + 50) {
        printd("-> locked\n");
        s->referenceLocked = 1;
    } else {
        printd("-> unlocked\n");
    }
}

// ---- the console tests' helpers
// The DUT band of a test frequency: band 1 is never chosen.
inline int is_dutBandOf(double hz)
{
    if (hz < 1.5e9)
        return 0;
    if (hz < 4.5e9)
        return 2;
    if (hz < 19e9)
        return 3;
    return 4;
}

// A value read back: printed by the command, stored when asked for.
inline void is_readBack(int64_t value, int64_t* out)
{
    if (out)
        *out = value;
}

// x = 1 runs on, x = 0 off; any other value nothing.
template <typename On, typename Off>
void is_onOff(int64_t x, On on, Off off)
{
    if (x == 1)
        on();
    else if (x == 0)
        off();
}

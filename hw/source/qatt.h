// Step attenuators (QATT 12G, 20G, 40G): 0 to 63 dB in 0.5 dB steps, a
// path bit and two 6-bit stages on a shift register of their own
// (standalone, 2 bytes) or on 13 bits of another register (daisy chain).
// A set presets the bits, writes the register and pulses IO update.
//
// Results: 0; -241 for a NULL record or module; -224 for an attenuation
// that is not finite, too large for a stage code, or (20G) outside the
// stage table, with nothing preset or written. Getters return a pointer to
// the module's value or to globalZrPow.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"
#include "hw/chips/shift_register.h"

enum : int32_t { QATT12G = 0, QATT20G = 1, QATT40G = 2 };

struct QattModule {
    ShiftRegisterIn* shiftRegister;    // ownShiftRegister when standalone
    ShiftRegisterIn ownShiftRegister;  // 2 bytes
    uint32_t bitOffset;                // module bit 0 in shiftRegister
    ZrPower attenuation;               // dB, last computed
};

struct Qatt {
    int32_t type;  // QATT12G, QATT20G or QATT40G
    QattModule module;
};

// The 20G stage codes by attenuation in 0.5 dB steps: stage 1, stage 2.
constexpr int QATT_PELUT_ROWS = 127;
extern const int32_t PELUT[QATT_PELUT_ROWS][2];

// ---- by type
int QATT_setAttenuation(Qatt* qatt, ZrPower dB);
int QATT_presetAttenuation(Qatt* qatt, ZrPower dB);
ZrPower* QATT_getAttenuation(Qatt* qatt);
ZrPower* QATT_getMinimumAttenuation(Qatt* qatt);
ZrPower* QATT_getMaximumAttenuation(Qatt* qatt);
// The type, then the module's standalone init (initial image written, 0 dB
// set) or daisy-chain init (no traffic).
int QATT_init_standalone_QATT12G(Qatt* qatt, SpiSlaveAddress slave);
int QATT_init_standalone_QATT20G(Qatt* qatt, SpiSlaveAddress slave);
int QATT_init_standalone_QATT40G(Qatt* qatt, SpiSlaveAddress slave);
int QATT_init_daisyChain_QATT12G(Qatt* qatt, ShiftRegisterIn* sr, uint32_t offset);
int QATT_init_daisyChain_QATT20G(Qatt* qatt, ShiftRegisterIn* sr, uint32_t offset);
int QATT_init_daisyChain_QATT40G(Qatt* qatt, ShiftRegisterIn* sr, uint32_t offset);

// ---- one module type each
int QATT12G_presetAttenuation(QattModule* m, ZrPower dB);
int QATT20G_presetAttenuation(QattModule* m, ZrPower dB);
int QATT40G_presetAttenuation(QattModule* m, ZrPower dB);
int QATT12G_setAttenuation(QattModule* m, ZrPower dB);
int QATT20G_setAttenuation(QattModule* m, ZrPower dB);
int QATT40G_setAttenuation(QattModule* m, ZrPower dB);
int QATT12G_presetAtt1(QattModule* m, int32_t code);
int QATT20G_presetAtt1(QattModule* m, int32_t code);
int QATT40G_presetAtt1(QattModule* m, int32_t code);
int QATT12G_presetAtt2(QattModule* m, int32_t code);
int QATT20G_presetAtt2(QattModule* m, int32_t code);
int QATT40G_presetAtt2(QattModule* m, int32_t code);
ZrPower* QATT12G_getAttenuation(QattModule* m);
ZrPower* QATT20G_getAttenuation(QattModule* m);
ZrPower* QATT40G_getAttenuation(QattModule* m);
ZrPower* QATT12G_getMinimumAttenuation(QattModule* m);
ZrPower* QATT20G_getMinimumAttenuation(QattModule* m);
ZrPower* QATT40G_getMinimumAttenuation(QattModule* m);
ZrPower* QATT12G_getMaximumAttenuation(QattModule* m);
ZrPower* QATT20G_getMaximumAttenuation(QattModule* m);
ZrPower* QATT40G_getMaximumAttenuation(QattModule* m);
int QATT12G_init_daisyChain(QattModule* m, ShiftRegisterIn* sr, uint32_t offset);
int QATT20G_init_daisyChain(QattModule* m, ShiftRegisterIn* sr, uint32_t offset);
int QATT40G_init_daisyChain(QattModule* m, ShiftRegisterIn* sr, uint32_t offset);
int QATT12G_init_standalone(QattModule* m, SpiSlaveAddress slave);
int QATT20G_init_standalone(QattModule* m, SpiSlaveAddress slave);
int QATT40G_init_standalone(QattModule* m, SpiSlaveAddress slave);

// Step attenuators (QATT 12G, 20G, 40G) on a shift register of their own
// or daisy-chained into another. So far the records and the two standalone
// constructors the controller board calls; the attenuation operations come
// with the rest of the module.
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

// Sets the type; 0. Nothing is written yet.
int QATT_init_standalone_QATT12G(Qatt* qatt, SpiSlaveAddress slave);
int QATT_init_standalone_QATT40G(Qatt* qatt, SpiSlaveAddress slave);

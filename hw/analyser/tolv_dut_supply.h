// The DUT supply: two programmable outputs and a relay, a DutSupply record
// inside the device record. Its settings are mapped through the supply
// calibration of the device's calibration data, which the supply keeps a
// pointer to, so a calibration loaded later takes effect without a call.
#pragma once

#include <cstdint>

// A two-point linear map (x1 <-> y1, x2 <-> y2), taken at output voltage vAt.
struct SupplyCalibrationEntry {
    float vAt, x1, y1, x2, y2;
};

// Per output (1, then 2) six entries: 0 volts to DAC code, 1 amperes to DAC
// code, 4 and 5 current-ADC reading to amperes at their vAt (2, 3 unused).
struct SupplyCalibration {
    SupplyCalibrationEntry outputs[2][6];
};

struct DutSupplyOutput {
    uint8_t enabled;
    double voltage;  // V, last set
    double current;  // A, last set
};

// The fields the operations keep so far, in the supply's order (the chip
// records join them with the supply's code).
struct DutSupply {
    double voltageMax;  // V
    double currentMax;  // A
    DutSupplyOutput outputs[2];
    SupplyCalibration* calibration;
    uint32_t relayHigh;  // 1 high, 0 low
    uint8_t relayOnly;
};

#define BOARD_OP(ret, name, params) ret name params;
#include "hw/analyser/tolv_dut_supply_ops.def"
#undef BOARD_OP

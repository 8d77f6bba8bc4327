// The DUT supply: two programmable outputs and a relay, a DutSupply record
// inside the device record. Its settings are mapped through the supply
// calibration of the device's calibration data, which the supply keeps a
// pointer to, so a calibration loaded later takes effect without a call.
#pragma once

#include <cstdint>
#include <mutex>

#include "hw/chips/ad5640.h"
#include "hw/chips/ad7940.h"
#include "hw/chips/shift_register.h"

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
    Ad7940Chip currentAdc;  // slave 236 for output 1, 234 for output 2
    Ad5640Chip dac;         // setpoint DAC: 235 for output 1, 233 for output 2
    Ad5640Chip currentDac;  // a second record of the same chip, written by nothing
    uint8_t enabled;
    double voltage;  // V, last set
    double current;  // A, last set
};

// Register bits (slave 232, one byte).
constexpr uint32_t TOLV_DUT_SUPPLY_BIT_OUTPUT2 = 0;
constexpr uint32_t TOLV_DUT_SUPPLY_BIT_OUTPUT1 = 1;
constexpr uint32_t TOLV_DUT_SUPPLY_BIT_RELAY_LOW = 7;

struct DutSupply {
    ShiftRegisterIn shiftRegister;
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

int TOLV_DUT_SUPPLY_setDutRelayLow(DutSupply* supply);
int TOLV_DUT_SUPPLY_readDutRelay(DutSupply* supply);
// The two-point line of an entry and its inverse, in single precision.
float TOLV_DUT_SUPPLY_toAdcDac(const SupplyCalibrationEntry* entry, float x);
float TOLV_DUT_SUPPLY_fromAdcDac(const SupplyCalibrationEntry* entry, float y);
// The current of an ADC reading, interpolated between the entries 4 and 5
// at the output's voltage setting.
float TOLV_DUT_SUPPY_currentFromAdc(DutSupply* supply, int index, float adc);

// The lock the supply holds while it reads its calibration entries (the
// device model registers the calibration's mutex at start-up; without one
// the entries are read unlocked). It is never held across an SPI transfer.
void TOLV_DUT_SUPPLY_setCalibrationMutex(std::recursive_mutex* mutex);

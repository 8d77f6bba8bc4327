// The DUT supply's model on the simulated instrument (route 14): the control
// register at 0xE8 (one byte: bit 1 output 1 on, bit 0 output 2 on, bit 7
// relay low), the setpoint DACs at 0xEB (output 1) and 0xE9 (output 2),
// which keep the last code, and the current-sense ADCs at 0xEC (output 1)
// and 0xEA (output 2).
//
// It couples the supply to the simulated DUT:
//   voltage  while an output is on and the relay high, its DAC code mapped
//            back through entry 0 of the built-in supply calibration of the
//            code's variant (never below 0 V); else 0 V. Both outputs'
//            voltages go to the DUT model (dutModel_supplyVoltage);
//   current  the DUT draws the settings' supply current I on output 1 while
//            that output is on and the relay high; an ADC answers
//            round(200.1 + I x 32464.7) clipped to 0..16383 (the reading the
//            built-in entries 4 and 5 give for I), 200 with no current.
// Queued codes win, then a code a test set, then the model's answer.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "sim/chip_ad7940.h"
#include "sim/sim_model.h"

constexpr int SIM_SUPPLY_NO_CODE = -1;
constexpr uint8_t SIM_SUPPLY_REGISTER = 0xE8;
constexpr uint8_t SIM_SUPPLY_DAC_2 = 0xE9;
constexpr uint8_t SIM_SUPPLY_ADC_2 = 0xEA;
constexpr uint8_t SIM_SUPPLY_DAC_1 = 0xEB;
constexpr uint8_t SIM_SUPPLY_ADC_1 = 0xEC;

struct SimDutSupply {
    std::mutex mutex;
    bool supply12V = false;
    uint8_t image = 0;           // the register as last latched
    uint16_t dacCode[2] = {};    // output 1, output 2
    SimAd7940Codes adc[2];       // queued codes per output
    int codes[2] = {SIM_SUPPLY_NO_CODE, SIM_SUPPLY_NO_CODE};  // a code a test set
    // the open frame
    uint8_t address = 0;
    std::vector<uint8_t> bytes;
    uint16_t answer = 0;
};

// The record attached at 0xE8; NULL when the code names no supply.
SimDutSupply* simDutSupply_attached(void);
uint8_t simDutSupply_register(SimDutSupply* model);
// The last code the DAC of output 1 or 2 received.
uint16_t simDutSupply_dacCode(SimDutSupply* model, int output);
// The voltage output 1 or 2 gives now.
double simDutSupply_voltage(SimDutSupply* model, int output);
// ---- knobs
// A code the ADC of output 1 or 2 answers whatever the model says;
// SIM_SUPPLY_NO_CODE gives the model's answer back.
void simDutSupply_setAdcCode(SimDutSupply* model, int output, int code);
void simDutSupply_queueAdcCodes(SimDutSupply* model, int output, std::span<const uint16_t> codes);

// The row kinds: the standard supplies and the 12 V / 1 A supply.
extern const SimModelKind simDutSupply_model;
extern const SimModelKind simDutSupply12V_model;

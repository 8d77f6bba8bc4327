// The 6 GHz synthesiser board: two parts, A (slaves 0..7) and B (8..15),
// each a DDS-referenced VCO loop with a switchable output divider, from
// 5 MHz to 6 GHz (below 400 MHz the AD9912 drives the output directly).
// Every operation takes a part selector after the record: 0 part A, 1 part
// B, 2 both (A, then B); any other selects nothing. Getters read the first
// selected part, setters act on each. The device record keeps a pointer to
// such a board that nothing sets, so only tests and the console test menu
// reach it. Registers of this board are sent at once on every bit change.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"
#include "hw/chips/ad5640.h"
#include "hw/chips/ad7940.h"
#include "hw/chips/ad9912.h"
#include "hw/chips/shift_register.h"

struct Synth6GPart {
    uint32_t board;                  // board word of the chip records (0)
    ShiftRegisterIn shiftRegister;   // base + 0: bit 5 OCXO / base power, 6 base section, 7 base amplifier
    ShiftRegisterIn shiftRegister2;  // base + 1: bits 1-2 loop divider, 3-5 output divider, 6 6 GHz section, 7 its amplifier
    ShiftRegisterOut readback;       // base + 6
    ShiftRegisterOut readback2;      // base + 7
    Ad9912Chip dds;                  // base + 4, clocked at 1 GHz
    Ad7940Chip ocxoAdc;              // base + 5
    Ad7940Chip vcoAdc;               // base + 2
    Ad5640Chip lockDac;              // base + 3
    ZrFrequency requestedFrequency;
    ZrFrequency ddsFrequency;
    ZrFrequency frequency;
    uint8_t frequencyRounding;
    uint8_t rfOn;
    double fmSensitivity;
    double vcoSensitivity;  // 250.0 by default
};

struct Synth6GBoard {
    Synth6GPart part[2];
};

constexpr int TOLV_IS6G_PART_A = 0, TOLV_IS6G_PART_B = 1, TOLV_IS6G_BOTH = 2;

#define BOARD_OP(ret, name, params) ret name params;
#include "hw/analyser/tolv_is6g_ops.def"
#undef BOARD_OP

// The parts a selector names, one per call: 1 with *cursor the next part,
// 0 (and *cursor NULL) when done. Start with *cursor NULL.
int TOLV_IS6G_each(Synth6GBoard* board, int selector, Synth6GPart** cursor);
int TOLV_IS6G_init(Synth6GBoard* board, int selector);
// Creates the chips of one part at a slave base.
int TOLV_IS6G_path(Synth6GPart* part, uint32_t base);
void TOLV_IS6G_setFrequency(Synth6GBoard* board, int selector, const ZrFrequency* f);
void TOLV_IS6G_setDDSFrequency(Synth6GBoard* board, int selector, const ZrFrequency* f);
int TOLV_IS6G_setFSC(Synth6GBoard* board, int selector, uint16_t code);
void TOLV_IS6G_RFOn(Synth6GBoard* board, int selector);
void TOLV_IS6G_RFOff(Synth6GBoard* board, int selector);
void TOLV_IS6G_powerUp(Synth6GBoard* board, int selector);
void TOLV_IS6G_powerDown(Synth6GBoard* board, int selector);
int TOLV_IS6G_DDS_powerUp(Synth6GBoard* board, int selector);
int TOLV_IS6G_DDS_powerDown(Synth6GBoard* board, int selector);
// The lock DAC's code trunc(V x 3276.8); returns volts.
float TOLV_IS6G_setDAC_Vout(Synth6GBoard* board, int selector, float volts);
float TOLV_IS6G_getDAC_Vout(Synth6GBoard* board, int selector);
int TOLV_IS6G_setDAC_OpMode(Synth6GBoard* board, int selector, uint32_t mode);
// The DAC's lock sequence: 2.0 V, 3.0 V, then three-state, 5 ms apart.
void TOLV_IS6G_vcoLock(Synth6GBoard* board, int selector);
// 1 when the first selected part's loop tune voltage lies inside 0.5..13.5 V.
int TOLV_IS6G_vcoLockCheck(Synth6GBoard* board, int selector);
float TOLV_IS6G_getVtune_vco(Synth6GBoard* board, int selector);
float TOLV_IS6G_getVtune_ocxo(Synth6GBoard* board, int selector);
int TOLV_IS6G_loadVcoSensitivity(Synth6GBoard* board, int selector);
int TOLV_IS6G_storeVcoSensitivity(Synth6GBoard* board, int selector);
// The full-scale current code for a DDS output frequency (Hz).
uint16_t TOLV_IS6G_fscCode(int64_t hz);

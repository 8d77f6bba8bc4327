// The synthesiser boards' model on the simulated instrument: one record per
// channel on the board's chips (base 0x60 for A, 0x70 for B): +0 the 56-bit
// control register, +2 the loop potentiometer, +3 the reference-PLL ADC,
// +4 the reference DAC, +5 the VCO ADC, +6 the AD9164 (its model embedded).
// It keeps the last frame of each chip and decodes board 3's outputs, the
// inverse of the board's plans, into the channel's DutChannelState of the
// simulated DUT (the record keeps a copy):
//   LO1  the VCO (10.4 to 20.5 GHz) over the RF VCO divider, the VCO locked
//        to 6 GHz (bit 22) or to the NCO (bit 16) through the feedback and
//        DDS dividers; the NCO itself on the DDS-direct path (bit 13 alone);
//        0 while no RF output (bits 1, 5, 14) is on;
//   LO2  the NCO where the VCO is locked to 6 GHz and bit 13 is set;
//   FM sensitivity  LO1 / 1e8 x the VCO sensitivity setting (250.0).
// Its ADCs answer 8000, inside every lock and readiness window, while the
// decoded VCO lies within its range (or no VCO is in use); the VCO ADC
// answers 50 otherwise. Queued codes win, then a code a test set.
//
// Board 4 adds the LMX2820 at +10 (its model embedded) and decodes its
// plans backwards:
//   VCO  locked through the external PFD (tune bit 14, PFD bit 7) to 6 GHz
//        (bit 22) or to the NCO (bit 6) over the dividers N (bits 33-39)
//        and R (41-47); else the LMX2820's own loop from its register file
//        (100 MHz over R pre and R, N with the fraction);
//   LO1  the LMX2820's output A (channel divider, VCO or doubler) on the HF
//        output (bits 5, 8, VCO to HF: bit 30 clear), else on the LF output
//        (bits 1, 9) with the VCO there (bit 30) or the NCO (bit 13, not
//        feeding the PFD); 0 while no output is on;
//   LO2  the NCO on the LF output beside the VCO on the HF output;
//   FM sensitivity  LO1 / 1e8 x the VCO sensitivity setting.
// The LMX2820's lock field reads 2 while the decoded VCO lies within 5.65
// to 11.3 GHz, else 0; lock states a test queues win. Its ADCs answer 8000.
//
// The spectrum path's conversion frequency is the programmed frequency
// moved by the IS frequency offset, which moves the DDS output. Where the
// NCO is an output (beside LO1 on the dual-IF plans, or alone) the channel's
// f_X from the LOs is that frequency. Where it is the loop's reference
// (board 4's fractional plans) the model gives it as the channel's
// spectrumConversionHz: the loop's output as programmed, and the NCO itself
// once an offset moved it after the loop was set (the offset sets the DDS
// to the programmed frequency plus the offset).
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "sim/chip_ad7940.h"
#include "sim/chip_ad9164.h"
#include "sim/chip_lmx2820.h"
#include "sim/dut_model.h"
#include "sim/sim_model.h"

constexpr int SIM_SYNTH_OFFSETS = 11;  // +0 .. +10 (+1 and +7 to +9 not in the model)
constexpr int SIM_SYNTH_REGISTER_BYTES = 7;
constexpr int SIM_SYNTH_NO_CODE = -1;
constexpr uint16_t SIM_SYNTH_LOCKED_CODE = 8000;
constexpr uint16_t SIM_SYNTH_UNLOCKED_CODE = 50;

struct SimSynthBoard {
    std::mutex mutex;
    bool board3 = true;
    int channel = 0;
    uint8_t base = 0x60;
    SimAd9164 nco;  // the AD9164 at +6
    SimLmx2820 lmx;  // board 4: the LMX2820 at +10
    uint8_t image[SIM_SYNTH_REGISTER_BYTES] = {};  // bit n in image[n / 8]
    std::vector<uint8_t> last[SIM_SYNTH_OFFSETS];  // last frame per chip, in wire order
    SimAd7940Codes adc[2];                          // +3, +5: queued codes
    int codes[2] = {SIM_SYNTH_NO_CODE, SIM_SYNTH_NO_CODE};  // a code a test set
    double vcoSensitivity = 250.0;
    // decoded
    double vcoHz = 0.0;     // 0: no VCO in use
    bool vcoInRange = true;
    // the spectrum path
    double loopOutputHz = 0.0;  // the output when the loop was last set
    bool ncoMovedSinceLoop = false;
    DutChannelState channelState;  // the LO part, when no analog board holds it
    // the open frame
    int offset = -1;
    std::vector<uint8_t> bytes;
    uint16_t answer = 0;
};

// The record of channel 0 (A) or 1 (B); NULL when no synthesiser is fitted.
SimSynthBoard* simSynthBoard_attached(int channel);
// The LO fields as decoded (lo1Hz, lo2Hz, fmSensitivityHzPerV).
DutChannelState simSynthBoard_channel(SimSynthBoard* model);
double simSynthBoard_vco(SimSynthBoard* model);
std::vector<uint8_t> simSynthBoard_lastFrame(SimSynthBoard* model, int offset);
SimAd9164* simSynthBoard_nco(SimSynthBoard* model);
// Board 4's LMX2820 (its address is the base + 10).
SimLmx2820* simSynthBoard_lmx(SimSynthBoard* model);
// ---- knobs
// Codes the ADC at +3 or +5 answers next, one per frame (a reading of the
// firmware takes two).
void simSynthBoard_queueCodes(SimSynthBoard* model, int offset, std::span<const uint16_t> codes);
// A code the ADC at +3 or +5 answers whatever the model says;
// SIM_SYNTH_NO_CODE gives the model's answer back.
void simSynthBoard_setCode(SimSynthBoard* model, int offset, int code);
void simSynthBoard_setVcoSensitivity(SimSynthBoard* model, double hzPerV);

// The row kinds: board 3 (3A to 3C), board 4.
extern const SimModelKind simSynthBoard3_model;
extern const SimModelKind simSynthBoard4_model;

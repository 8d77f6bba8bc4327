// Analog board: the down-converter and phase-detector board of one channel
// (A or B), an AnalogBoard record inside the device record. The device model
// calls the operations of tolv_alg_ops.def; each is a dispatcher that runs
// the board's 4A code for version 0 and its 4B code for every other
// version (hw/analyser/tolv_alg_revision.h has the revisions' entry points
// and the operations nothing outside the board calls).
#pragma once

#include <cstdint>

#include "core/zrfreq.h"
#include "hw/chips/ad5293.h"
#include "hw/chips/ad5643.h"
#include "hw/chips/ad5760.h"
#include "hw/chips/ad7940.h"
#include "hw/chips/adrf57x0.h"
#include "hw/chips/dat31.h"
#include "hw/chips/shift_register.h"

// The DUT paths (dutPath).
enum : int32_t { DUT_LOW = 0, DUT_MID = 1, DUT_MID_LOW = 2, DUT_MID_HIGH = 3, DUT_HIGH = 4 };

// The revision-independent state of a board, in the board's order. Its
// 72-bit control register (sri) is the only copy of the switch settings:
// the register cannot be read back.
struct AnalogBoardState {
    uint32_t spiBase;              // 160 channel A, 176 channel B; chip = spiBase + offset
    ZrFrequency mixerFrequency;    // whole hertz of the last DUT frequency
    ZrFrequency dutFrequency;      // last DUT frequency set
    int64_t lowBandThreshold;      // Hz, with hysteresis; 0 until the first frequency
    uint32_t attenuationLsbSteps;  // DUT attenuator 1 (DAT-31), 0..63
    uint32_t attenuationUsbSteps;  // DUT attenuator 2 (ADRF5720), 0..63
    int32_t counterPrescaler;      // the HMC862 ratio the counter path uses
    uint8_t autoPrescalerOn;
    int32_t counterDivider;  // 1, 4, 16 or 32; 64 until first set
    uint32_t ifGainDb;
    double loopVddLimitInt;
    double loopVssLimitInt;
    double loopVddLimitExt;
    double loopVssLimitExt;
    uint8_t referenceInternal;
    uint8_t counterOn;
    uint8_t directIfSelected;   // 4B code: the IF straight through SW4
    uint8_t directCntSelected;  // 4B code: the direct counter path
    int32_t referencePath;      // 0 internal, 1 external
    int32_t referenceBand;      // 0 below lowBandThreshold, 1 at or above
    int32_t ifPath;             // 0, 1, 2 (4B direct IF), 3 (4B direct counter)
    int32_t dutPath;            // DUT_LOW .. DUT_HIGH
    int32_t operationMode;      // 0 PN, 2 AN, 3 FN, 4 BN, 5 SPEC, 7 TRAN
    int32_t tuneSource;         // 0 loop, 1 calibration voltage
    int32_t tuneLoad;           // 0 none, 1 internal, 2 external, 3 external HC
    int32_t tuneLoadApplied;    // the load the relays were last switched for
    int32_t ifMuxPath;          // 1 DC, 2 5 MHz, 3 20 MHz, 4 50 MHz, 5 100 MHz
    uint8_t preampLsb1On;
    uint8_t preampLsb2On;
    uint8_t dutTuneVoltageOn;
    uint8_t pulseModeOn;
    uint8_t lowIfModeOn;
    uint8_t uxnDcOffsetOn;
    uint8_t limAmpCntDcOffsetOn;
    uint8_t limAmpCntLosDetectionOn;
    double externalTuneVoltage;  // V, external load with the calibration source
    double dutTuneVoltage;       // V, the AD5760's output
    double calTuneVoltage;       // V, internal load with the calibration source
    // Last tune ADC readings of the multiplexer's inputs.
    uint16_t VTuneDut, ITuneDut, VTuneRef, ITuneRef, ITuneRefExtHC, VClampMin, VClampMax, VLoop;
    ShiftRegisterIn sri;                               // +0, 9 bytes
    Ad7940Chip ad7940_dut_pd;                          // +1, DUT power detector
    Ad7940Chip ad7940_tune;                            // +6, behind the tune multiplexer
    Ad5293Chip ad5293_pot1_lf;                         // +5, 100 kOhm: R1
    Ad5293Chip ad5293_pot2_lf;                         // +5 behind pot 1: R2
    Ad5293Chip ad5293_pot3_aq;                         // +4, 100 kOhm: R3, acquisition switch
    Ad5293Chip ad5293_pot4_aq;                         // +4 behind pot 3: acquisition driver
    Ad5293Chip ad5293_pot5_clamp_pos;                  // +3, 20 kOhm: positive clamp
    Ad5293Chip ad5293_pot6_clamp_neg;                  // +3 behind pot 5: negative clamp
    Ad5760Chip ad5760_dut_vtune;                       // +7, DUT tune DAC
    Ad5643Chip ad5643_pulse_th_amp_control;            // +2, 0 amplitude control, 1 pulse threshold
    Dat31Chip dat31_dut_dat_lsb;                       // +8, chip-select mode
    Adrf57x0Chip adrf5720_dut_dat_usb_lm;              // +9
};

struct AnalogBoard {
    uint32_t version;  // 0 = 4A, 1 = 4B, 2 = 4C, 3 = 4D
    AnalogBoardState state;
};

#define BOARD_OP(ret, name, params) ret name params;
#include "hw/analyser/tolv_alg_ops.def"
#undef BOARD_OP

// The pulse threshold's detector code for (frequency in Hz, level in dB,
// preamplifier, DUT path): the device model registers its calibration's
// lookup at start-up (the board sits below the calibration). Without one
// the threshold is 0.
typedef double (*AlgPowerCalLookup)(double frequencyHz, double levelDb, bool preamp, int dutPath);
void TOLV_ALG_setPowerCalLookup(AlgPowerCalLookup lookup);

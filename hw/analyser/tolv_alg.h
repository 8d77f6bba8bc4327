// Analog board: the down-converter and phase-detector board of one channel
// (A or B), an AnalogBoard record inside the device record. The device model
// calls the operations of tolv_alg_ops.def; the board's own code fills the
// record and the dispatchers by revision.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"

// The board state; the fields the operations keep so far, in the board's
// order (the chip records and the rest join them with the board's code).
struct AnalogBoardState {
    uint32_t spiBase;           // 160 channel A, 176 channel B
    ZrFrequency mixerFrequency;  // whole hertz of the last DUT frequency
    ZrFrequency dutFrequency;    // last DUT frequency set
    uint32_t attenuationLsbSteps;  // DUT attenuator 1, 0..63
    uint32_t attenuationUsbSteps;  // DUT attenuator 2, 0..63
    int32_t counterPrescaler;
    uint8_t autoPrescalerOn;
    int32_t counterDivider;  // 1, 4, 16 or 32; 64 until first set
    uint32_t ifGainDb;
    double loopVddLimitInt;
    double loopVssLimitInt;
    double loopVddLimitExt;
    double loopVssLimitExt;
    uint8_t referenceInternal;
    uint8_t counterOn;
    uint8_t directIfSelected;
    uint8_t directCntSelected;
    int32_t dutPath;        // 0 DUT_LOW .. 4 DUT_HIGH
    int32_t operationMode;  // 0 PN, 2 AN, 3 FN, 4 BN, 5 SPEC, 7 TRAN
    int32_t tuneSource;     // 0 loop, 1 calibration voltage
    int32_t tuneLoad;       // 0 none, 1 internal, 2 external, 3 external HC
    int32_t ifMuxPath;      // 1 DC, 2 5 MHz, 3 20 MHz, 4 50 MHz, 5 100 MHz
    uint8_t preampLsb1On;
    uint8_t preampLsb2On;
    uint8_t dutTuneVoltageOn;
    uint8_t pulseModeOn;
    double externalTuneVoltage;
    double dutTuneVoltage;
    double calTuneVoltage;
};

struct AnalogBoard {
    uint32_t version;  // 0 = 4A, 1 = 4B, 2 = 4C, 3 = 4D
    AnalogBoardState state;
};

#define BOARD_OP(ret, name, params) ret name params;
#include "hw/analyser/tolv_alg_ops.def"
#undef BOARD_OP

// Synthesiser (LO and reference) board of one channel, a SynthBoard record
// inside the device record. The device model calls the operations of
// tolv_is_ops.def; the board's own code fills the record and dispatches by
// board version.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "core/zrfreq.h"

// State of the VCO calibration, owned by the device record and shared with
// the calibration thread: every access holds the mutex.
struct VcoCalibrationStatus {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    uint8_t running;        // from the start request until it ends or stops
    uint8_t stopRequested;  // set by a stop request; cleared when honoured
    uint8_t successful;     // cleared at the start, set once tables are saved
    double completion;      // percent, 0 to 100
};

// The board state; the common fields the operations keep so far, in the
// board's order (the chip records and the board-specific areas join them
// with the board's code).
struct SynthBoardState {
    uint32_t channel;         // 0 A, 1 B
    ZrFrequency frequency;    // output frequency of the last plan
    double dutFrequency;      // whole hertz of the DUT frequency given
    uint32_t referenceMode;   // 0 10x10 MHz, 1 100 MHz x10, 3 LN PLL, 4 external 10 MHz
    int32_t dutBand;          // band type of the last frequency set
    uint8_t rfOn;
    uint8_t refOutEnabled;
    uint8_t refOut100MAvailable;
    double vcoSensitivity;
    double vcoSensitivity10M;
    double vcoSensitivity100M;
    double vcoSensitivity1000M;
    double fmSensitivity;
    uint8_t frequencyRounding;
    ZrFrequency pdFrequency;   // never written: stays zero
    double secondLoFrequency;  // IF / second LO of the current plan
    double ifFrequency;        // what getIF reports (-1.0 after init)
    double lo1Frequency;       // LO1 of the last plan (-1.0 until planned)
    uint8_t integerMode;
    uint8_t downconversionMode;
    double downconversionFrequency;
    uint64_t ftw;  // the DDS tuning word
};

struct SynthBoard {
    uint32_t version;  // 7 = 3B, 8 = 3C, 9 = 4A
    SynthBoardState state;
};

#define BOARD_OP(ret, name, params) ret name params;
#include "hw/analyser/tolv_is_ops.def"
#undef BOARD_OP

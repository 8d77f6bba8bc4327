// Synthesiser (LO and reference) board of one channel, a SynthBoard record
// inside the device record. The front operations of tolv_is_ops.def take
// the record and forward by its version: 0 to 8 to the board-3 code
// (TOLV_IS_3_...), 9 to the board-4 code (TOLV_IS_4_...); any other
// version answers the row's default and touches no hardware.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "core/zrfreq.h"
#include "hw/chips/ad5640.h"
#include "hw/chips/ad5643.h"
#include "hw/chips/ad7940.h"
#include "hw/chips/ad8402.h"
#include "hw/chips/ad9164.h"
#include "hw/chips/ad9914.h"
#include "hw/chips/adrf57x0.h"
#include "hw/chips/dat31.h"
#include "hw/chips/hmc988.h"
#include "hw/chips/lmx2820.h"
#include "hw/chips/shift_register.h"
#include "hw/chips/tc77.h"

// State of the VCO calibration, owned by the device record and shared with
// the calibration thread: every access holds the mutex.
struct VcoCalibrationStatus {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    uint8_t running;        // from the start request until it ends or stops
    uint8_t stopRequested;  // set by a stop request; cleared when honoured
    uint8_t successful;     // cleared at the start, set once tables are saved
    double completion;      // percent, 0 to 100
};

// One row of the divider look-up table: from this VCO frequency up, the
// phase-detector divider (and the loop resistance, printed only).
struct SynthLutRow {
    uint64_t frequency;  // Hz
    int32_t divider;
    int32_t resistance;  // ohm
};

constexpr uint32_t SYNTH_LUT_ROWS = 64;
constexpr uint32_t SYNTH_SHIFT_BYTES = 7;

// Board versions: 0 to 8 the board-3 code (7 = 3B, 8 = 3C), 9 board 4 (4A).
constexpr uint32_t SYNTH_LAST_BOARD3 = 8;
constexpr uint32_t SYNTH_BOARD4 = 9;

// Board 3: the common area, then its own fields.
struct SynthBoard3State {
#include "hw/analyser/tolv_is_fields.def"
    // Set by a full power-down: the next power-up runs the reference
    // sequence of the stored mode again.
    uint8_t referencesOff;
    uint32_t lutLength;
    SynthLutRow lut[SYNTH_LUT_ROWS];
};

// Board 4: the common area, its own chips (base + 1, + 8 to + 10) and the
// VCO calibration's flags, then the PFD divider table.
struct SynthBoard4State {
#include "hw/analyser/tolv_is_fields.def"
    Dat31Chip lfAttenuator;      // LF output, base + 9, chip-select mode
    Adrf57x0Chip hfAttenuator;   // HF output, base + 8
    Lmx2820Chip synth;           // base + 10, its tables by channel
    uint8_t calibrationOk;       // from a calibration's start until a stop
    ZrFrequency instantCalReference;  // PFD of the instant calibration (set by a run)
    uint8_t autoCalibrationMode; // the run found no usable VCO table
    uint8_t forceAutoCalibration;
    uint8_t filterLutFound;
    ZrFrequency fullAssistFrequency;
    int64_t fullAssistOutput;
    Tc77Chip tempSensor;         // base + 1
    // Set by a full power-down: the next power-up runs the reference
    // sequence of the stored mode again.
    uint8_t referencesOff;
    uint32_t lutLength;
    SynthLutRow lut[SYNTH_LUT_ROWS];
};

struct SynthBoard {
    uint32_t version;  // 7 = 3B, 8 = 3C, 9 = 4A
    union {
        SynthBoard3State is3;
        SynthBoard4State is4;
    } state;
};

// ---- the front operations and the two generations' columns
#define IS_TAIL_(first, ...) __VA_OPT__(, ) __VA_ARGS__
#define IS_TAIL(types) IS_TAIL_ types
#define IS_NONE_PROBE_IS_NONE ~, 1
#define IS_SECOND_(a, b, ...) b
#define IS_SECOND(...) IS_SECOND_(__VA_ARGS__, 0, )
#define IS_CAT_(a, b) a##b
#define IS_CAT(a, b) IS_CAT_(a, b)
// 1 when the column is IS_NONE (the default answers), else 0.
#define IS_ISNONE(col) IS_SECOND(IS_CAT(IS_NONE_PROBE_, col))
#define IS_IF_1(yes, no) yes
#define IS_IF_0(yes, no) no
#define IS_IF(c) IS_CAT(IS_IF_, c)
#define IS_DECLARE_COL(ret, col, state, types) \
    IS_IF(IS_ISNONE(col))(, ret col(state* IS_TAIL(types));)

#define IS_OP(ret, name, types, dflt, is3, is4) \
    ret name types;                             \
    IS_DECLARE_COL(ret, is3, SynthBoard3State, types) IS_DECLARE_COL(ret, is4, SynthBoard4State, types)
#define IS_INIT(ret, name, types) ret name types;
#include "hw/analyser/tolv_is_ops.def"
#undef IS_INIT
#undef IS_OP

// The generations' start-up behind the front's inits (which store the
// version first); TOLV_IS_3_init passes the extra value 0.
int TOLV_IS_3_init_fs(SynthBoard3State* s, uint32_t channel, uint32_t version, uint32_t extra);
int TOLV_IS_3_init(SynthBoard3State* s, uint32_t channel, uint32_t version);
int TOLV_IS_4_init_fs(SynthBoard4State* s, uint32_t channel, uint32_t version, uint32_t extra);

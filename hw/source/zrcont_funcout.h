// Function output and LF generator of the controller board, the board
// layer: the state kept in the board record (or supplied by another
// provider) and the operations that bring the hardware to it. The output's
// source switches are control-register bits 15, 1 and 0, the LF generator's
// power-down bit 4 and its control strobe bit 6, each change one immediate
// write of the register; the LF generator is the AD5932 with the AD5432
// setting its amplitude.
//
// Results 0 unless said; -241 without a board or (DAC source) on a board
// older than 1E; -224 for a shape other than 0..2 or an amplitude that is
// NaN or negative.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"

struct ZrcontBoard;

struct FuncoutState {
    uint8_t enabled;              // function output on
    int32_t source;               // 0 pulse modulation, 1 LF generator, 2 trigger, 3 low, 4 high, 5 DAC
    ZrFrequency lfgFrequency;     // LF-generator frequency
    ZrFrequency lfgFrequencyMin;  // its limits
    ZrFrequency lfgFrequencyMax;
};

enum : int32_t {
    FUNCOUT_SOURCE_PULM = 0,
    FUNCOUT_SOURCE_LFG = 1,
    FUNCOUT_SOURCE_TRIGGER = 2,
    FUNCOUT_SOURCE_LOW = 3,
    FUNCOUT_SOURCE_HIGH = 4,
    FUNCOUT_SOURCE_DAC = 5,
};

enum : int32_t { LFG_SHAPE_SINE = 0, LFG_SHAPE_TRIANGLE = 1, LFG_SHAPE_SQUARE = 2 };

constexpr int64_t DEFAULT_LFG_FREQUENCY_HZ = 400;
constexpr double DEFAULT_LFG_AMPLITUDE = 1.0;
constexpr float LFG_VOLTAGE_MAX = 1.8f;       // the amplitude clamp
constexpr double LFG_VOLTAGE_MAX_DAC = 2.25;  // the amplitude at full DAC scale
constexpr float LFG_VOLTAGE_SQUARE = 2.5f;    // what a square wave reports

// ---- the output and its source; with the FS option the FS FPGA's own
// function-output source first
int ZRCONT_applyFuncoutConfiguration(ZrcontBoard* board, FuncoutState* state);
int ZRCONT_enableFuncout(ZrcontBoard* board, FuncoutState* state);
int ZRCONT_disableFuncout(ZrcontBoard* board, FuncoutState* state);
int ZRCONT_setFuncoutSourcePulm(ZrcontBoard* board, FuncoutState* state);
// On the board's own state.
int ZRCONT_setFuncoutSourceLfg(ZrcontBoard* board);
int ZRCONT_setFuncoutSourceTrigger(ZrcontBoard* board, FuncoutState* state);
// Applied only when the source changes.
int ZRCONT_setFuncoutSourceLow(ZrcontBoard* board, FuncoutState* state);
int ZRCONT_setFuncoutSourceHigh(ZrcontBoard* board, FuncoutState* state);
// 1E and newer.
int ZRCONT_setFuncoutSourceDac(ZrcontBoard* board, FuncoutState* state);
int ZRCONT_isFuncoutSourcePulm(ZrcontBoard* board, FuncoutState* state);
int ZRCONT_isFuncoutSourceLfg(ZrcontBoard* board);
int ZRCONT_isFuncoutSourceTrigger(ZrcontBoard* board, FuncoutState* state);
int ZRCONT_isFuncoutSourceLow(ZrcontBoard* board, FuncoutState* state);
int ZRCONT_isFuncoutSourceHigh(ZrcontBoard* board, FuncoutState* state);
int ZRCONT_isFuncoutSourceDac(ZrcontBoard* board, FuncoutState* state);
int ZRCONT_isFuncoutEnabled(ZrcontBoard* board, FuncoutState* state);

// ---- LF generator: while it is off the setters only store their value
int ZRCONT_LFG_enable(ZrcontBoard* board);
int ZRCONT_LFG_disable(ZrcontBoard* board);
int ZRCONT_LFG_isEnabled(ZrcontBoard* board);
int ZRCONT_LFG_setShape(ZrcontBoard* board, int32_t shape);
int ZRCONT_LFG_setShapeSine(ZrcontBoard* board);
int ZRCONT_LFG_setShapeTriangle(ZrcontBoard* board);
int ZRCONT_LFG_setShapeSquare(ZrcontBoard* board);
int ZRCONT_LFG_isShapeSine(ZrcontBoard* board);
int ZRCONT_LFG_isShapeTriangle(ZrcontBoard* board);
int ZRCONT_LFG_isShapeSquare(ZrcontBoard* board);
// Not checked against the limits.
int ZRCONT_LFG_setFrequency(ZrcontBoard* board, const ZrFrequency* frequency);
ZrFrequency* ZRCONT_LFG_getFrequency(ZrcontBoard* board);
// Above 1.8 V clamped; the DAC code trunc(volts x 1023 / 2.25).
int ZRCONT_LFG_setVoltage(ZrcontBoard* board, float volts);
float ZRCONT_LFG_getVoltage(ZrcontBoard* board);
// Bit 6 set, 1 ms, cleared.
int ZRCONT_LFG_pulseCtrl(ZrcontBoard* board);

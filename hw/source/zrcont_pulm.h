// Pulse modulation of the controller board, the board layer: the state
// (part of the board record), the time bases and limits, computing and
// applying the internal pattern and the bitstream, the next-step queries
// of the jump operations, pause and resume, the defaults, and the requests
// to the pulse modulator's driver "zr_tpt_driver" (without the FS option;
// with it the FS FPGA's pulse block does the work).
//
// Without FS the internal pattern is ones and zeroes clocked at 66.048 MHz
// / divider; control-register bit 2 selects the external source and bit 3
// the polarity. Times are seconds by pointer to a double, frequencies by
// pointer to a ZrFrequency. Results 0 unless said; -113 for what the
// board's option lacks, -223 / -224 for a bad bitstream text, -224 for a
// time, frequency or rate that is not finite and positive (a width: not
// finite or negative), -200 for a failed internal-line request.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"

struct DeviceRecord;
struct ZrcontBoard;

constexpr uint32_t PULM_BITSTREAM_BYTES = 512;

enum : int32_t { PULM_SOURCE_INTERNAL = 0, PULM_SOURCE_EXTERNAL = 1, PULM_SOURCE_BITSTREAM = 2 };

struct PulsemodState {
    int32_t source;                // PULM_SOURCE_...
    int32_t enabled;               // 0 / 1
    int32_t polarity;              // 0 normal, 1 inverted
    ZrFrequency internalFrequency;  // 1 / internalPeriod
    double internalPeriod;         // s
    double internalPulseWidth;     // s
    double pulseWidthCorrection;   // s, added to the width on the FS path
    // pulse trains: pulses 2..4 after the main pulse
    uint8_t multiPulseActive;      // a train's sweep program runs
    uint8_t pulseEnabled[3];
    double pulseDelay[3];          // s from the start of the main pulse
    double pulseWidth[3];          // s
    double pulseSpacingMin;        // s
    double pulseWidthMin;          // s
    uint8_t modulatorLoaded;       // a pulse modulator was loaded
    uint8_t paused;                // switched off by a pause
    uint32_t ones;                 // internal pattern without FS
    uint32_t zeroes;
    uint32_t divider;              // 2..4095
    uint8_t bitstream[PULM_BITSTREAM_BYTES];  // first bit: the top bit of byte 0
    uint32_t bitstreamLength;      // bits, 4 per hex digit
    uint32_t startBit;
    uint32_t bitsUsed;
    uint32_t bitstreamDivider;     // 1..4095
    uint32_t bitstreamPrescaler;   // 1..4095 (1 with FS)
    int32_t pauseCount;            // nesting depth of pauses
    uint32_t direction;            // 0 LSB first, 1 MSB first
    uint8_t videoOutputSource;     // FS only; 1 without FS
    uint8_t videoPolarity;         // FS only: 0 normal, 1 inverted
    uint32_t count;                // FS only
    // pulse trains: the trigger answer last seen, pause depth, restart flag
    uint8_t continuousImmediate;
    uint8_t multiPulsePauseCount;
    uint8_t restartOnResume;
    uint8_t outputProtection;
    DeviceRecord* device;          // given to ZrcontPulsemod_init
};

// The driver's descriptor, -1 while it is not open.
extern int zrtpt_fid;

// ---- time bases and limits (by the FS option)
double ZRCONT_getPulmFreqbase(void);
double ZRCONT_getPulmTimebase(void);
ZrTime* ZRCONT_getPulmInternalResolution(void);
// Shortest and longest internal period (and width), lowest and highest
// internal frequency; the highest by the code's option list.
double ZRCONT_getPulmInternalPeriodMinValue(void);
double ZRCONT_getPulmInternalPeriodMaxValue(void);
double ZRCONT_getPulmInternalFrequencyMaxValue(DeviceRecord* device);
double ZRCONT_getPulmInternalFrequencyMinValue(void);

// ---- state
void ZRCONT_setPulmChannel(ZrcontBoard* board, PulsemodState* state);
int ZRCONT_isPulmEnabled(ZrcontBoard* board);
int ZRCONT_isPulmPolarityInverted(ZrcontBoard* board);
int ZRCONT_isPulmSourceInternal(ZrcontBoard* board);
int ZRCONT_isPulmSourceExternal(ZrcontBoard* board);
int ZRCONT_isPulmSourceBitstream(ZrcontBoard* board);
ZrFrequency* ZRCONT_getPulmInternalFrequency(ZrcontBoard* board);
ZrTime* ZRCONT_getPulmInternalPeriod(ZrcontBoard* board);
ZrTime* ZRCONT_getPulmInternalPulseWidth(ZrcontBoard* board);
// Upper-case hex digits and a NUL; the digits, or 0 (and "") when size is
// too small (0: nothing written).
int ZRCONT_getPulmBitstream(ZrcontBoard* board, char* text, int size);
uint32_t ZRCONT_getPulmBitstreamBits(ZrcontBoard* board);
uint32_t ZRCONT_getPulmBitstreamStartbit(ZrcontBoard* board);
int ZRCONT_isPulmBitstreamDirectionMsbfirst(ZrcontBoard* board);
int ZRCONT_isPulmBitstreamDirectionLsbfirst(ZrcontBoard* board);
uint32_t ZRCONT_getPulmVideoOutputSource(ZrcontBoard* board);
uint32_t ZRCONT_getPulmCount(ZrcontBoard* board);
uint32_t ZRCONT_getPulmCountMax(ZrcontBoard* board);
uint32_t ZRCONT_getPulmCountMin(ZrcontBoard* board);
int ZRCONT_enableOutputProtection(ZrcontBoard* board);
int ZRCONT_disableOutputProtection(ZrcontBoard* board);
int ZRCONT_isOutputProtectionEnabled(ZrcontBoard* board);
int ZRCONT_isPulmOutputVideoPolarityInverted(ZrcontBoard* board);
int ZRCONT_isPulmOutputVideoPolarityNormal(ZrcontBoard* board);
ZrTime* ZRCONT_getPulmBitstreamTime(ZrcontBoard* board);
ZrFrequency* ZRCONT_getPulmBitstreamRate(ZrcontBoard* board);

// ---- next steps of the jump operations (globalZrTime / globalZrFreq)
ZrTime* ZRCONT_getPulmInternalPeriodHigher(ZrcontBoard* board);
ZrTime* ZRCONT_getPulmInternalPeriodLower(ZrcontBoard* board);
ZrTime* ZRCONT_getPulmInternalPulseWidthHigher(ZrcontBoard* board);
ZrTime* ZRCONT_getPulmInternalPulseWidthLower(ZrcontBoard* board);
ZrTime* ZRCONT_getPulmBitstreamTimeHigher(ZrcontBoard* board);
ZrTime* ZRCONT_getPulmBitstreamTimeLower(ZrcontBoard* board);
ZrFrequency* ZRCONT_getPulmInternalFrequencyHigher(ZrcontBoard* board);
ZrFrequency* ZRCONT_getPulmInternalFrequencyLower(ZrcontBoard* board);

// ---- switching, source, polarity
int ZRCONT_setPulmState(ZrcontBoard* board, int on);
int ZRCONT_setPulmSourceInternal(ZrcontBoard* board);
int ZRCONT_setPulmSourceExternal(ZrcontBoard* board);
int ZRCONT_setPulmSourceBitstream(ZrcontBoard* board);
int ZRCONT_setPulmPolarity(ZrcontBoard* board, int inverted);

// ---- the internal pattern: period and width keep period >= width
int ZRCONT_setPulmInternalFrequency(ZrcontBoard* board, const ZrFrequency* frequency);
int ZRCONT_setPulmInternalPeriod(ZrcontBoard* board, const ZrTime* seconds);
int ZRCONT_setPulmInternalPulseWidth(ZrcontBoard* board, const ZrTime* seconds);
int ZRCONT_setPulmPulseWidthCorrection(ZrcontBoard* board, const ZrTime* seconds);
int ZRCONT_computeApplyConfiguration_pulm(ZrcontBoard* board);
int ZRCONT_computeApplyConfiguration_bitstream(ZrcontBoard* board);

// ---- the bitstream
int ZRCONT_setPulmBitstream(ZrcontBoard* board, const char* text);
int ZRCONT_setPulmBitstreamStartbit(ZrcontBoard* board, uint32_t n);
int ZRCONT_setPulmBitstreamBits(ZrcontBoard* board, uint32_t n);
int ZRCONT_setPulmBitstreamDirectionMsbfirst(ZrcontBoard* board);
int ZRCONT_setPulmBitstreamDirectionLsbfirst(ZrcontBoard* board);
// division = time x frequency base, or frequency base / rate; floored at 1.
int ZRCONT_setPulmBitstreamDivider(ZrcontBoard* board, double division);
int ZRCONT_setPulmBitstreamTime(ZrcontBoard* board, const ZrTime* seconds);
int ZRCONT_setPulmBitstreamRate(ZrcontBoard* board, const ZrFrequency* frequency);
// The window shifted to the front of a copy, most significant bit first or
// the whole 4096 bits reversed, to the FS pulse block.
int ZRCONT_sendFsBitstream(ZrcontBoard* board);

// ---- FS-only settings
int ZRCONT_setPulmCount(ZrcontBoard* board, uint32_t n);
int ZRCONT_setPulmOutputVideoPolarityInverted(ZrcontBoard* board);
int ZRCONT_setPulmOutputVideoPolarityNormal(ZrcontBoard* board);
int ZRCONT_setPulmVideoOutputSource(ZrcontBoard* board, uint32_t source);

// ---- pause and resume nest; an unmatched resume changes nothing
int ZRCONT_pausePulm(ZrcontBoard* board);
int ZRCONT_resumePulm(ZrcontBoard* board);

// ---- the internal line: bit 0 internal-modulation request, bit 1 output
int ZRCONT_setPulmIntMod(ZrcontBoard* board, int on);
int ZRCONT_setPulmIntOutp(ZrcontBoard* board, int on);
// The driver's RF-state request.
int ZRCONT_setSweepRfState(ZrcontBoard* board, int state);

// ---- defaults and loaders
int ZRCONT_setPulmDefaults(ZrcontBoard* board);
int ZRCONT_loadNonsscPulseModulator(ZrcontBoard* board);
int ZRCONT_loadSscPulseModulatorDriver(ZrcontBoard* board);
int ZRCONT_unloadSscPulseModulatorDriver(ZrcontBoard* board);
// Opens "zr_tpt_driver" once (flags 2); -200 when it cannot be opened.
int Zrtpt_init(void);
int Zrtpt_release(void);

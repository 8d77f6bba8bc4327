// The analog board's two codes as one: the shared code takes a constant
// revision record that holds what the 4A and the 4B code do differently
// (base of the low band, clamp wiper formula, lowest loop VSS, the
// switches only one of them drives, the messages). The entry points of
// each revision and the dispatchers come from tolv_alg_revision.def; the
// operations that nothing outside the board calls are declared here.
#pragma once

#include <cstdint>
#include <span>

#include "hw/analyser/tolv_alg.h"

// One single-bit change of the control register, sent at once.
struct AlgBit {
    uint8_t bit;
    bool on;
};
constexpr AlgBit algSet(uint8_t bit)
{
    return {bit, true};
}
constexpr AlgBit algClear(uint8_t bit)
{
    return {bit, false};
}
// A short run of changes kept by value in a record.
struct AlgBitRun {
    uint8_t count;
    AlgBit bits[2];
    std::span<const AlgBit> span() const { return {bits, count}; }
};

struct AlgRevision {
    const char* name;  // "TOLV_ALG_4A": the prefix of its entry points and messages
    int64_t bandBase;  // Hz: the low band ends at bandBase (from above) or + 500 kHz (from below)
    // Clamp wiper of v volts: (v + clampOffset) * 1023 / -clampSpan + clampTop
    double clampOffset;
    double clampSpan;
    double clampTop;
    double supplyFloor;  // the lowest loop VSS limit
    // SW4 is the pair 62/63 (CNT_DIV, CNT_DIR, IF_DIR, MIX2), with the
    // direct IF and counter choices; without it the code drives 63 alone.
    bool sw4Pair;
    AlgBitRun sw4CounterDirect;   // counter below 2 GHz
    AlgBitRun sw4CounterDivided;  // counter through the prescaler
    // SW6: LO1 to MIX4, MIX3, MIX1 (the band's routing, the transient counter)
    AlgBitRun sw6Mix4, sw6Mix3, sw6Mix1;
    bool clearsIfMux27;   // every IF filter path clears SW_IF_MUX's bit 27
    bool drivesIfMux21;   // SW_IF_MUX's second bit (the baseband input, transient AC coupling)
    bool followsDutPath;  // the counter's mixer-side switches set dutPath; the detector's
                          // low-path counter bit goes by dutPath, not the routing chosen
    bool tellsPaths;      // the IF setters, the 5 MHz channel and counter off tell what they do
};

extern const AlgRevision ALG_4A;
extern const AlgRevision ALG_4B;

constexpr uint32_t ALG_BYTES = 9;
constexpr uint32_t ALG_WAIT_US = 10000;
constexpr int ALG_OUT_OF_RANGE = -224;
constexpr int ALG_NOT_ON_BOARD = -241;
constexpr uint32_t ALG_MAX_STEPS = 63;

// ---- the generated declarations
#define ALG_WITH(...) __VA_OPT__(, ) __VA_ARGS__
#define ALG_REV(ret, name, params, args)                                \
    ret alg_##name(const AlgRevision& r, AnalogBoardState& s ALG_WITH params); \
    ret TOLV_ALG_4A_##name(AnalogBoardState* s ALG_WITH params);        \
    ret TOLV_ALG_4B_##name(AnalogBoardState* s ALG_WITH params);
#define ALG_OP(ret, name, params, args) \
    ALG_REV(ret, name, params, args)    \
    ret TOLV_ALG_##name(AnalogBoard* board ALG_WITH params);
#define ALG_OP_4B(ret, name, params, args)                              \
    ret alg_##name(const AlgRevision& r, AnalogBoardState& s ALG_WITH params); \
    ret TOLV_ALG_4B_##name(AnalogBoardState* s ALG_WITH params);        \
    ret TOLV_ALG_##name(AnalogBoard* board ALG_WITH params);
#include "hw/analyser/tolv_alg_revision.def"
#undef ALG_OP_4B
#undef ALG_OP
#undef ALG_REV

// Operations without revision code that nothing outside the board calls:
// -241, nothing changed.
int TOLV_ALG_setCalibrationDriverVout(AnalogBoard* board);
int TOLV_ALG_setRefTuneSourceNone(AnalogBoard* board);
int TOLV_ALG_setRefTuneLoadIntExt(AnalogBoard* board);
int TOLV_ALG_setRefExtAttenuation(AnalogBoard* board);
int TOLV_ALG_setDUT_RFinDirect(AnalogBoard* board);
int TOLV_ALG_setDUT_RFinAmp(AnalogBoard* board);
int TOLV_ALG_setDUT_RFinDiv(AnalogBoard* board);
int TOLV_ALG_clearDutCntMux(AnalogBoard* board);
int TOLV_ALG_setDutCntMux(AnalogBoard* board);
int TOLV_ALG_setPrescalerAuto(AnalogBoard* board);
int TOLV_ALG_setPrescalerManual(AnalogBoard* board);
int TOLV_ALG_getRefPowerAdcValue(AnalogBoard* board);

// The pulse threshold step that ends every frequency step (nothing unless
// pulse mode is on).
void set_PULSE_DAC_threshold_4A(AnalogBoardState* s);
void set_PULSE_DAC_threshold_4B(AnalogBoardState* s);

// ---- shared pieces of the code (tolv_alg*.cpp)
void alg_set(AnalogBoardState& s, uint32_t bit);
void alg_clear(AnalogBoardState& s, uint32_t bit);
void alg_write(AnalogBoardState& s, uint32_t bit, bool on);
void alg_apply(AnalogBoardState& s, std::span<const AlgBit> bits);
bool alg_bit(const AnalogBoardState& s, uint32_t bit);
void alg_wait(void);
// One reading of an AD7940: two conversions, the second kept (the chip's
// last good code); 0, or -200 when either receive failed.
int alg_readAdc(Ad7940Chip* adc, uint16_t* code);
void alg_setPulseThreshold(const AlgRevision& r, AnalogBoardState& s);
void alg_applyIfPath(AnalogBoardState& s);
void alg_applyReferenceRouting(const AlgRevision& r, AnalogBoardState& s);
// The counter's mixer-side path (no mixer, SW3 for the low band).
void alg_counterMixerSide(AnalogBoardState& s);
void alg_programHmc862(AnalogBoardState& s, int ratio);
// The tune multiplexer: relays for a changed load, then the clamp pair.
int alg_applyTuneMux(const AlgRevision& r, AnalogBoardState& s);
void alg_setClampPair(const AlgRevision& r, AnalogBoardState& s, double positive, double negative);
uint32_t alg_clampWiper(const AlgRevision& r, double volts);
// All eight tune multiplexer inputs into their fields, then their printout.
int alg_readAllTuneAdc(AnalogBoardState& s);

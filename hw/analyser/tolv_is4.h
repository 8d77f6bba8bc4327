// Board-4 synthesiser code shared by its files (tolv_is4_path.cpp: the
// path setters and the process-wide path state, the PFD dividers, the
// attenuators, the reset pulse; tolv_is4.cpp: start-up, tables, planning
// state, downconversion, offsets, the phase ramp; tolv_is4_plan.cpp: the
// planners; tolv_is4_ref.cpp: references, RF, power, sensitivities and
// prints; tolv_is4_vcocal.cpp: the LMX2820's VCO calibration;
// tolv_is4_test.cpp: the console test parser): the operations no front
// reaches, the path state, and the small helpers on the record.
#pragma once

#include <cstdint>

#include "hw/analyser/tolv_is.h"

constexpr int IS4_NOT_ON_BOARD = -241;
constexpr int IS4_OUT_OF_RANGE = -224;
constexpr int IS4_FRACTIONAL_UNLOCKED = -240;
constexpr int IS4_INTEGER_UNLOCKED = -113;

// The LMX2820's VCO range and the board's 6 GHz reference path.
constexpr double IS4_VCO_MIN_HZ = 5.65e9;
constexpr double IS4_VCO_MAX_HZ = 11.3e9;
constexpr double IS4_REFERENCE_HZ = 6e9;

// A plan for the LMX2820 and the external PFD, filled by the planners on
// their stack.
struct VcoPlan {
    double vcoFrequency;
    double pfdFrequency;
    double ddsFrequency;
    double outputAFrequency;
    double outputBFrequency;
    int32_t outputADoubler;  // 2 selects the doubler
    int32_t outputBDoubler;
    int32_t outputADivider;
    int32_t outputBDivider;
    int32_t n;  // VCO-side PFD divider
    int32_t r;  // reference-side PFD divider
};

// ---- the path state, process-wide: boards A and B share it, the last
// board written determines it
extern int32_t TOLV_IS_4_selectedHFFilter;  // 0 low, 1 mid-low, 2 mid-high, 3 high
extern uint8_t TOLV_IS_4_selectedVCO_HF;
extern uint8_t TOLV_IS_4_selectedVCO_LF;
extern uint8_t TOLV_IS_4_selectedDDS_LF;
extern uint8_t TOLV_IS_4_PFDAmplifierEnabled;
extern int32_t TOLV_IS_4_selectedPFD;          // 0 REF, 1 DDS
extern int32_t TOLV_IS_4_vcoTuneSource;        // 0 external PFD, 1 charge pump
extern int32_t TOLV_IS_4_referenceSelection;   // -1 none, 0 standard, 1 LN, 2 external
extern uint8_t TOLV_IS_OCXO100MEnabled;
extern uint8_t TOLV_IS_OCXO100MAuxEnabled;
extern uint8_t TOLV_IS_OCXO100MOutEnabled;
extern uint8_t TOLV_IS_OCXO10MEnabled;
extern double TOLV_IS_4_lfdat_attenuation_db;
extern uint8_t TOLV_IS_4_lfAmpEnabled;
extern uint8_t TOLV_IS_4_hfAmpEnabled;
extern uint8_t TOLV_IS_4_vcoMuted;
extern uint8_t TOLV_IS_4_vcoReferenceEnabled;
extern uint8_t TOLV_IS_4_vcoPFDEnabled;
extern uint8_t TOLV_IS_4_pfdDivVCO;
extern uint8_t TOLV_IS_4_pfdDivRef;

// The planners' shared values: the last downconversion plan's measurement
// frequency, R and N; an R1 that overrides the integer planner's look-up
// when 0 or more (test command 46).
extern double fMeas_IS4;
extern int32_t r_IS4;
extern int32_t n_IS4;
extern int32_t temporaryTestR1ForLoop;

// ---- path setters and queries (tolv_is4_paths.def)
#define IS4_PATH(name, nested, set, cleared, vars) int name(SynthBoard4State* s);
#define IS4_QUERY(name, expression) int name(void);
#include "hw/analyser/tolv_is4_paths.def"
#undef IS4_QUERY
#undef IS4_PATH

// ---- operations of the board-4 code that no front forwards to
int TOLV_IS_4_setPFDDivider(SynthBoard4State* s, uint8_t n, uint8_t r);
uint8_t TOLV_IS_4_getPFDDividerVCO(void);
uint8_t TOLV_IS_4_getPFDDividerREF(void);
int TOLV_IS_4_pulseReset(SynthBoard4State* s);
int TOLV_IS_4_setLFDatt(SynthBoard4State* s, double db);
double TOLV_IS_4_getLFDatt(SynthBoard4State* s);
int TOLV_IS_4_setHFDatt(SynthBoard4State* s, double db);
double TOLV_IS_4_getHFDatt(SynthBoard4State* s);
int TOLV_IS_4_2A_setInternalReference10MhzX100(SynthBoard4State* s);
int TOLV_IS_4_2A_setInternalReference1Ghz(SynthBoard4State* s);
int TOLV_IS_4_setDdsInputFrequency3GHz(SynthBoard4State* s);
int TOLV_IS_4_calculateDownconversionParameters(SynthBoard4State* s);
int TOLV_IS_4_setFrequency_downconversion(SynthBoard4State* s, const ZrFrequency* f);
int TOLV_IS_4_init(SynthBoard4State* s, uint32_t channel, uint32_t version);
// The LMX2820's calibration at the plan's VCO frequency and its outputs.
void setVCOAutoCalFrequency(SynthBoard4State* s, const VcoPlan* plan);
void setVCOOutputMode(SynthBoard4State* s, const VcoPlan* plan);
void selectHFFilter(SynthBoard4State* s, double f);
int32_t lookupLoopResistor1(int8_t r, int8_t n);
// The dual-IF search over 1 MHz to 32.768 GHz, printed (test command 45).
void testDualIFAlgorithm(SynthBoard4State* s);
int calculateVCOConfig_DualIf(SynthBoard4State* s, double f, VcoPlan* plan);
double calculateVCOConfiguration_DDS(double f, VcoPlan* plan);
double calculateVCOConfiguration_REF(double f, VcoPlan* plan);
// The VCO calibration's steps (tolv_is4_vcocal.cpp).
void TOLV_IS_4_configureAndPowerVco(SynthBoard4State* s);
int TOLV_IS_4_createVcoCalibrationForLmx(SynthBoard4State* s, Lmx2820Chip* synth, uint64_t step, uint64_t start,
                                         uint64_t end, VcoCalibrationStatus* status);
void TOLV_IS_4_setFrequencyAutoForLmxCalibration(Lmx2820Chip* synth, const ZrFrequency* f);
int TOLV_IS_4_instantCalibrateVco(Lmx2820Chip* synth, const ZrFrequency* pfd);
// The completion of a point of the VCO sweep (0, 0 to 50) or the filter
// sweep (1, 50 to 100).
void TOLV_IS_4_updateVcoCalibrationCompletionStatus(VcoCalibrationStatus* status, uint64_t f, int sweep);
int TOLV_IS_4_checkIfCalibrationWasStopped(VcoCalibrationStatus* status);
int TOLV_IS_4_setFrequencyInstantForLmxCalibration(Lmx2820Chip* synth, const ZrFrequency* f);
int saveLutAndCompleteCal(Lmx2820Chip* synth, VcoCalibrationStatus* status, const Lmx2820VcoLut* lut);
void updateVcoCalibrationCompletionStatus(VcoCalibrationStatus* status, uint64_t f, int sweep);
int checkIfCalibrationWasStopped(VcoCalibrationStatus* status);
void TOLV_IS_4_updateFrequencyFullAssist(SynthBoard4State* s);
void updatePllFrequency(SynthBoard4State* s, const ZrFrequency* vco);

// ---- helpers on the record
// A chip whose slave word names no bus address was never given one: the
// board code sends it nothing.
constexpr bool is4_addressed(SpiSlaveAddress slave)
{
    return (slave & 0x1FF) != 0;
}
void is4_set(SynthBoard4State* s, uint32_t bit);
void is4_clear(SynthBoard4State* s, uint32_t bit);
// One reading of an ADC (one AD7940_getValue); 0 without an address.
uint16_t is4_read(Ad7940Chip* adc);
// The NCO's mode by mode95Bit, its 6 GHz clock, the output, applied.
int is4_ncoOutput(SynthBoard4State* s, const ZrFrequency* out);
// The PFD divider of the divider-table row for a VCO frequency.
int32_t is4_lutDivider(SynthBoard4State* s, const ZrFrequency* f);
double is4_hz(const ZrFrequency* f);
ZrFrequency is4_freq(int64_t hz);
// Runs the stored reference mode's sequence, the already-set shortcut of
// the LN and external modes left out when forced.
int is4_runReferenceMode(SynthBoard4State* s, bool forced);
// The amplifiers a plan leaves on, as rfPath: LF alone 0, HF alone 1 or 2
// by the frequency (4.5 GHz), both 3 or 4.
void is4_setRfPath(SynthBoard4State* s, bool lf, bool hf);

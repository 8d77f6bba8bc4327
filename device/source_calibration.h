// Output-level calibration of the signal sources: the calibration record
// over frequency and output power, the lookups that turn a frequency and a
// power into hardware settings, band definition and validation, and the
// status files of the sub-calibrations. The analyser calls none of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/zrfreq.h"

struct DeviceRecord;

constexpr int CAL_FREQUENCY_POINTS = 2048;
constexpr int CAL_POWER_POINTS = 16;
constexpr int CAL_PE_STAGES = 20;
constexpr int CAL_ZONES = 8;
constexpr int CAL_EXT_ATTENUATORS = 4;
constexpr int CAL_AM_POWER_POINTS = 16;
constexpr int CAL_GAIN_STAGES = 32;
constexpr int CAL_SUPPORT_ROWS = 12;
constexpr int CAL_SUPPORT_WORDS = 4;

// One calibration point of a power point and a frequency point.
struct CalibrationCell {
    int16_t alcSetpoint;
    int16_t stepAttenuationA;
    int16_t stepAttenuationB;  // the pre-doubler digital attenuator
};

// AM pre-distortion of an AM power point and a frequency point.
struct AmPrewarp {
    uint16_t vva;
    uint16_t alc;  // milli
};

// Milli: an integer in thousandths of a dB or dBm. Frequencies: the lookups
// use the whole hertz. 743,784 bytes on the host and on the target: keep
// instances static or on the heap, never on a stack.
struct SourceCalibration {
    int32_t frequencyPoints;  // 2 to 2,048 for a valid record
    int32_t powerPoints;      // 2 to 16 for a valid record
    int32_t peLevelCount;     // power-extension stages in use
    // Nominal level of each stage (milli); entry 0 is the external
    // attenuation's reference level, entry 1 the power-extension limit.
    int32_t peLevel[CAL_PE_STAGES];
    int32_t peAttenuation[CAL_PE_STAGES][CAL_FREQUENCY_POINTS];  // milli dB
    ZrFrequency frequency[CAL_FREQUENCY_POINTS];                 // ascending
    float power[CAL_POWER_POINTS];  // dBm, ascending; a repeated value marks a zone border
    uint8_t zone[CAL_POWER_POINTS];
    int32_t alcAttMode;  // 2: ALC attenuation per zone; otherwise one row serves all
    uint8_t minAttoutPresent;
    uint8_t alcAttenuation[CAL_ZONES][CAL_FREQUENCY_POINTS];
    // 2^32 / (P[i+1] - P[i]) with both powers truncated to whole dBm; 0 where
    // they are equal.
    uint32_t inversePowerStep[CAL_POWER_POINTS - 1];
    CalibrationCell cell[CAL_POWER_POINTS][CAL_FREQUENCY_POINTS];
    int32_t nominalExtAtt[CAL_EXT_ATTENUATORS];                       // milli dB, A to D
    int16_t extAttDeviation[CAL_FREQUENCY_POINTS][CAL_EXT_ATTENUATORS];  // milli dB
    int32_t alcMargin[CAL_FREQUENCY_POINTS];                          // 0: high-DAC mode
    int32_t amPowerPoints;
    float amPower[CAL_AM_POWER_POINTS];  // dBm
    uint16_t amDepth[CAL_FREQUENCY_POINTS];  // milli, path C
    AmPrewarp amPrewarp[CAL_AM_POWER_POINTS][CAL_FREQUENCY_POINTS];
    uint8_t bandFlags[CAL_FREQUENCY_POINTS];  // bit 0: a band starts here
    uint32_t gainStageMask[CAL_ZONES][CAL_FREQUENCY_POINTS];  // bit n: stage n switched in
    uint32_t gainStageEnable;                                 // the stages that exist
    int32_t minAttout[CAL_FREQUENCY_POINTS];
    uint8_t saturated;   // set by the last interpolation that had to clamp below 0
    uint8_t optionFlag;  // set by the file's option row
    // Kept from the ALC-margin support region of the file; no lookup reads them.
    int32_t alcMarginSupportTable[CAL_SUPPORT_ROWS][CAL_FREQUENCY_POINTS];
    int32_t alcMarginSupportWords[CAL_SUPPORT_WORDS];  // the first row's key and value count
    uint8_t alcMarginSupported;
    uint8_t reserved;  // set by the file's second 64-bit region
    uint8_t amCalibrated;
    uint8_t peCalibrated;
};
static_assert(sizeof(SourceCalibration) == 743784, "the calibration record is 743,784 bytes on every ABI");
static_assert(offsetof(SourceCalibration, frequency) == 163936 && offsetof(SourceCalibration, cell) == 213236,
              "no ABI may move the record's fields");

// The points a lookup interpolates between; equal indices: no interpolation
// on that axis.
struct CalibrationCoord {
    int32_t fLo;
    int32_t fHi;
    int32_t pLo;
    int32_t pHi;
};

// The result of Calibration_getAm (one static record, interpAmCal).
struct AmCalibrationValue {
    int16_t depth;
    int16_t vva;
    int16_t alc;
};
extern AmCalibrationValue interpAmCal;

// ---- coordinates
void Calibration_findFrequencyCoord(const SourceCalibration* cal, const ZrFrequency* f, CalibrationCoord* coord);
void Calibration_findPowerCoord(const SourceCalibration* cal, float p, CalibrationCoord* coord);
void Calibration_findCoord(const SourceCalibration* cal, const ZrFrequency* f, float p, CalibrationCoord* coord);
void Calibration_findAmPowerCoord(const SourceCalibration* cal, float p, CalibrationCoord* coord);
// The power pair with the first zone border moved by threshold dB; fLo must
// be found first.
void Calibration_findPowerCoord_moveAlcAttConfigThreshold(const SourceCalibration* cal, float p, float threshold,
                                                         CalibrationCoord* coord);

// ---- settings interpolated over power at fLo (and over frequency, 2D)
uint16_t Calibration_getAlcSetpoint(SourceCalibration* cal, float p, const CalibrationCoord* coord);
uint16_t Calibration_getStepAttenuationA(SourceCalibration* cal, float p, const CalibrationCoord* coord);
uint16_t Calibration_getAlcSetpoint2D(SourceCalibration* cal, float p, const ZrFrequency* f,
                                      const CalibrationCoord* coord);
uint16_t Calibration_getStepAttenuationA2D(SourceCalibration* cal, float p, const ZrFrequency* f,
                                           const CalibrationCoord* coord);
int16_t Calibration_getStepAttenuationASignedInt(SourceCalibration* cal, float p, const CalibrationCoord* coord);
int16_t Calibration_getStepAttenuationBSignedInt(SourceCalibration* cal, float p, const CalibrationCoord* coord);
int16_t Calibration_getStepAttenuationA2D_signedInt(SourceCalibration* cal, float p, const ZrFrequency* f,
                                                    const CalibrationCoord* coord);
int16_t Calibration_getStepAttenuationB2D_signedInt(SourceCalibration* cal, float p, const ZrFrequency* f,
                                                    const CalibrationCoord* coord);
int16_t Calibration_getStepAttenuationB(const SourceCalibration* cal, const CalibrationCoord* coord);
// Units of step attenuation A per dB; 0 when pLo = pHi.
double Calibration_getStepAttAInterpSlope(const SourceCalibration* cal, const CalibrationCoord* coord);
// dB per ALC unit; 0 when the two setpoints are equal.
float Calibration_getAlcSlope(const SourceCalibration* cal, const CalibrationCoord* coord);

// ---- zones, gain stages, margins
bool Calibration_getAlcAttConfig(const SourceCalibration* cal, const CalibrationCoord* coord);
uint8_t Calibration_getAlcAttenuation(const SourceCalibration* cal, const CalibrationCoord* coord);
bool Calibration_getGainstage(const SourceCalibration* cal, const CalibrationCoord* coord, int n);
int32_t Calibration_getAlcMargin(const SourceCalibration* cal, const CalibrationCoord* coord);
bool Calibration_isHighDACMode(const SourceCalibration* cal, const CalibrationCoord* coord);
int32_t Calibration_getMinAttout(const SourceCalibration* cal, const CalibrationCoord* coord);

// ---- external attenuators (dB): at fLo, or interpolated towards fHi when f
// is given
float Calibration_getExtAttA(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f);
float Calibration_getExtAttB(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f);
float Calibration_getExtAttC(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f);
float Calibration_getExtAttD(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f);
float Calibration_getNomExtAttA(const SourceCalibration* cal);
float Calibration_getNomExtAttB(const SourceCalibration* cal);
float Calibration_getNomExtAttC(const SourceCalibration* cal);
float Calibration_getNomExtAttD(const SourceCalibration* cal);
float Calibration_getExtAttRefLevel(const SourceCalibration* cal);
int Calibration_setExtAttRefLevel(SourceCalibration* cal, float dBm);
float Calibration_getPELimit(const SourceCalibration* cal);

// ---- AM
AmCalibrationValue* Calibration_getAm(const SourceCalibration* cal, float p, const CalibrationCoord* coord);
double Calibration_getAmDepthPathC(const SourceCalibration* cal, const CalibrationCoord* coord);
double Calibration_getAmPrewPathCVva(const SourceCalibration* cal, const CalibrationCoord* coord);
double Calibration_getAmPrewPathCAlc(const SourceCalibration* cal, const CalibrationCoord* coord);

// ---- points and flags
float Calibration_getPow(const SourceCalibration* cal, int i);
int Calibration_getZone(const SourceCalibration* cal, int i);
int Calibration_getZones(const SourceCalibration* cal);
bool Calibration_isResultSaturated(const SourceCalibration* cal);
bool Calibration_isAlcMarginSupported(const SourceCalibration* cal);

// ---- power for a step attenuation, power-extension stages
float Calibration_getPowerForAtt(const SourceCalibration* cal, int att, const ZrFrequency* f,
                                 const CalibrationCoord* coord);
// The level of the stage that brings *power closest to the reference level;
// *power receives the power to expect.
float Calibration_getExtAtt(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f,
                            float* power);
// The stages that make up the sum of the values selected by mask (bits 0 to 7).
float Calibration_getTotalExtAtt(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f,
                                 int n, const float* values, uint32_t mask);

// ---- bands, validation, set-up
// Band flags from the limits (whole hertz) and the table's own switching
// points; returns the number of limits consumed.
int Calibration_defineBands(SourceCalibration* cal, const ZrFrequency* limits, int n);
int Calibration_defineBands_ext(SourceCalibration* cal, const ZrFrequency* limits, int n, bool exact);
// Moves the point after each limit onto it where the table lacks it; n.
int Calibration_forceAlcBands(SourceCalibration* cal, const ZrFrequency* limits, int n);
// 0, or -1 when the record was invalid and has been reset.
int Calibration_validate(SourceCalibration* cal);
int Calibration_validate_ext(SourceCalibration* cal, bool fixPolarity);
void Calibration_reset(SourceCalibration* cal);
// Reset, and the status operations bound.
void Calibration_init(SourceCalibration* cal);
void Calibration_registerDeviceFunctions(void);

// ---- status of the sub-calibrations: a 3-byte file {registered, approved,
// reserved} per name and source index
constexpr int SUB_CAL_TYPE_COUNT = 6;
extern const char* const SUB_CAL_TYPES[SUB_CAL_TYPE_COUNT];
// name: one of SUB_CAL_TYPES or "All". 0; -224 for NULL, -190 for another
// name (approve and reset: also for one whose file cannot be read).
int Calibration_registerCalSubsystem(DeviceRecord* device, const char* name);
int Calibration_setCalStatusApproved(DeviceRecord* device, const char* name);
int Calibration_resetCalStatus(DeviceRecord* device, const char* name);
// Appends "name,1.1" (registered, approved and present), "name,1.0" or
// "name,0.0" for every name, separated by ";" (out holds 96 more bytes).
int Calibration_getCalStatus(DeviceRecord* device, char* out);
// The same for one name.
int Calibration_getPowerCalStatus(DeviceRecord* device, char* out);
int Calibration_getOxcoCalStatus(DeviceRecord* device, char* out);
int Calibration_getVcoCalStatus(DeviceRecord* device, char* out);
int Calibration_getVcoFilterCalStatus(DeviceRecord* device, char* out);
int Calibration_getAmCalStatus(DeviceRecord* device, char* out);
int Calibration_getPeCalStatus(DeviceRecord* device, char* out);
// The status file of a name; 0, or -200 when it cannot be read.
int Calibration_loadCalStatus(DeviceRecord* device, const char* name, uint8_t status[3]);

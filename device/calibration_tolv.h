// The analyser's calibration data, the first member of the device record,
// and the operations that apply it: frequency correction, gain correction of
// traces, the DUT power from a detector reading and its inverse (the pulse
// threshold), the spectrum RF correction and the DUT supply's block.
//
// Lock: one calibration mutex. The reader (csvtables_tolv20g) holds it for
// the whole reset-and-read, and every operation here that reads the block
// holds it for its call, so a reload never shows a torn table. While the
// reader holds it, it calls device operations that take the SPI lock: the
// order is calibration, then SPI. A caller must not hold the SPI lock while
// it calls an operation of this file.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/zrfreq.h"
#include "hw/analyser/tolv_dut_supply.h"

struct DeviceRecord;

constexpr int CAL_TOLV_POWER_POINTS = 2048;  // power and detector tables
constexpr int CAL_TOLV_POINTS = 512;         // gain, multi-gain and spectrum tables
constexpr int CAL_TOLV_GAIN_STAGES = 6;
constexpr int CAL_TOLV_DETECTORS = 4;

// Single-detector power calibration.
struct PowerTable {
    int32_t count;
    double frequency[CAL_TOLV_POWER_POINTS];  // Hz, ascending
    double slope[CAL_TOLV_POWER_POINTS];
    double offset[CAL_TOLV_POWER_POINTS];
};

// One detector's readings at 0 dBm (c1) and +10 dBm (c2), and the same with
// the preamplifier (c3, c4); its point count precedes the four tables.
struct DetectorTable {
    double frequency[CAL_TOLV_POWER_POINTS];
    double c1[CAL_TOLV_POWER_POINTS];
    double c2[CAL_TOLV_POWER_POINTS];
    double c3[CAL_TOLV_POWER_POINTS];
    double c4[CAL_TOLV_POWER_POINTS];
};

struct PowerMultiTable {
    int32_t count[CAL_TOLV_DETECTORS];
    DetectorTable detector[CAL_TOLV_DETECTORS];  // D1 to D4
};

// Gain correction in dB of one IF path, [stage][point].
typedef double GainPathTable[CAL_TOLV_GAIN_STAGES][CAL_TOLV_POINTS];

// The older analog boards' gain table.
struct GainTable {
    int32_t points;
    int32_t paths;
    int32_t gainStages;
    double frequency[CAL_TOLV_POINTS];
    GainPathTable path50M;
    GainPathTable path20M;
    GainPathTable path5M;
};

// One preamplifier set of the multi-gain table.
struct MultiGainSet {
    GainPathTable path100M;
    GainPathTable path50M;
    GainPathTable path20M;
    GainPathTable path5M;
};

struct MultiGainTable {
    int32_t points;
    int32_t paths;       // filter count of the last table read
    int32_t gainStages;  // gain count of the last table read
    double frequency[CAL_TOLV_POINTS];  // shared by the three sets
    MultiGainSet set1GNO;
    MultiGainSet set1GPRE;
    MultiGainSet set3G;  // read, applied by nothing
};

struct SpectrumRfTable {
    int32_t count;
    double frequency[CAL_TOLV_POINTS];  // Hz
    double rf[CAL_TOLV_POINTS];         // dB
};

// About 760 KB: it lives in the static device record, never on a stack.
struct TolvCalibration {
    int32_t creationDate;  // yyyymmdd; the reset keeps it
    int32_t valid;
    double frequencyCorrectionPpm;
    PowerTable power;
    PowerMultiTable powerMulti;
    GainTable gain;
    MultiGainTable multiGain;
    SupplyCalibration supply;
    SpectrumRfTable spectrumRf;
};

// The device record whose calibration the board drivers use; NULL until the
// first load registers it.
extern std::atomic<DeviceRecord*> registeredCalibration;
// 1 once a POWER_MULTI header lists a detector line (cleared by the reset).
extern std::atomic<int> calibration_tolv_powerCalVersion;
// 1 once a multi-gain point has been read (cleared by the reader, not by the
// reset).
extern std::atomic<int> calibration_tolv_gainCalVersion;

// The calibration mutex (recursive: the reader resets under it, and the
// device operations it calls may read the block). Also taken by the DUT
// supply's reads of its entries.
std::recursive_mutex& calibration_tolv_mutex(void);
using CalibrationLock = std::lock_guard<std::recursive_mutex>;

// Every table cleared (the creation date kept), then the built-in defaults:
// one power point (100 MHz, slope 1, offset 0), one point per detector, one
// gain point, the built-in supply table of the supply variant, no spectrum
// points; the power calibration version back to 0. Init is the same.
void CalibrationTOLV_reset(TolvCalibration* calibration);
void CalibrationTOLV_init(TolvCalibration* calibration);

void calibration_tolv_registerDeviceCalibration(DeviceRecord* device);
// The supply block of the device's calibration (the supply keeps the
// pointer, so later loads take effect).
SupplyCalibration* calibration_tolv_getSupplyCalibration(DeviceRecord* device);

// *uncorrectedHz = *frequencyHz; *frequencyHz corrected by the ppm. 0.
int calibration_tolv_calibrateFrequency(DeviceRecord* device, double* frequencyHz, double* uncorrectedHz);

// Subtracts the gain correction of the IF path and gain stage from count
// trace values (frequencies ascending), by analog-board revision. 0.
int calibration_tolv_calibrateGain(DeviceRecord* device, double centreFrequencyHz, uint8_t preamp, int ifPath,
                                   int gainStage, int gainDb, int count, const float* frequencies, float* values);
// The three table choices behind it: 4x (set 1GPRE), 3x (1GPRE or 1GNO by
// preamp), and the older gain table; 4x and 3x fall back to the older table
// without multi-gain data.
int calibration_tolv_calibrateGain_ALG4(DeviceRecord* device, int ifPath, int gainStage, int count,
                                        const float* frequencies, float* values);
int calibration_tolv_calibrateGain_ALG3(DeviceRecord* device, uint8_t preamp, int ifPath, int gainStage, int count,
                                        const float* frequencies, float* values);
int calibration_tolv_calibrateGain_old(DeviceRecord* device, int ifPath, int gainStage, int count,
                                       const float* frequencies, float* values);
// The path table of an IF path (1 DC, 2 5M, 3 20M, 4 50M, 5 100M); 50M for
// 5 when table100M is NULL and for any other path.
const double* selectCalibrationPath(int ifPath, const double* table5M, const double* table20M,
                                    const double* table50M, const double* table100M);
// values[j] -= the gain stage's correction interpolated at frequencies[j];
// the table search only moves forward, and points above the table's last
// frequency stay as they are. 0.
int applyCalibration(int count, const float* frequencies, float* values, int gainStage, int points,
                     const double* tableFrequency, const double* pathTable);

// Spectrum RF correction of count points at startFrequencyHz + offsets[j]. 0.
int calibration_tolv_calibrateSpectrumRF(DeviceRecord* device, int count, double startFrequencyHz,
                                         const float* offsets, float* values);

// The DUT power in dBm from a power-detector reading at a frequency and DUT
// path; rawOut may be NULL. 0, or -200 with nothing written when the
// detector table's two columns are equal there.
int calibration_tolv_getDutPower(DeviceRecord* device, const ZrFrequency* frequency, bool preamp, int dutPath,
                                 uint16_t detectorAdc, float* powerDbm, float* rawOut, double splitFrequencyHz);
// The single detector's value of a reading alone. 0.
int calibration_tolv_getDutPower_old(DeviceRecord* device, const ZrFrequency* frequency, bool preamp, int dutPath,
                                     int detectorAdc, float* powerDbm);
// The detector reading of levelDb at a frequency (the pulse threshold): 0.0
// without a registered calibration or detector tables.
double calibration_tolv_readPowerCalDAC(double frequencyHz, double levelDb, bool preamp, int dutPath);

// (y1 (x - x0) + y0 (x1 - x)) / (x1 - x0).
double calibration_tolv_interpolate(double x0, double x1, double x, double y0, double y1);
int calibration_tolv_hasMultiGainCalibration(void);
int calibration_tolv_hasPowerDetectorX3Calibration(void);

// The built-in spectrum table used on 4x boards without one of their own
// (400 points, calibration_tolv_rf_response.cpp).
extern const SpectrumRfTable calibration_tolv_builtinSpectrum;

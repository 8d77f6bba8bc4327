// The amplitude-noise mode (AN, mode 3): both channels tuned so that the
// DUT falls on an IF offset from the carrier, the input attenuators and the
// IF gain levelled on the digitiser's amplitude statistics, then captures of
// the AM path's cross spectrum accumulated into the magnitude and
// imaginary-part traces in dB relative to the carrier level.
//
// The frequency-noise mode (fn_measure) shares the IF setting, the input
// levelling, the capture loop and the publication of this file: the loop
// takes a mode (AN or FN), which decides the order of the two IF settings,
// the capture and the trace conversion.
//
// Levelling and autoscaling act on the hardware through a small seam,
// NoiseIfLevel (attenuators, preamplifiers, IF gain, IF levels); the run's
// own goes to the device operations, a test's to a scripted level model.
//
// Runs on the measurement thread (32,768-byte stack); nothing is allocated
// during a run. The getters run on the executor.
#pragma once

#include <cstdint>

struct DeviceRecord;
struct DeviceStatusRegisters;
struct StepTime;

constexpr int AN_IF_DITHER_OFF = 0;
constexpr int AN_IF_DITHER_FIXED = 1;
constexpr int AN_IF_DITHER_RANDOM = 2;
constexpr int AN_IF_DITHER_ROWS = 20;
// Per row: the first setting's IF offset A, IF offset B (Hz), tune A,
// tune B (V), then the second setting's in the same order.
extern const double AN_IF_dither_table[AN_IF_DITHER_ROWS][8];

// ---- the mode run and the measurement
// 0, -113 (no status registers), -200 (automatic frequency in pulse mode),
// -131272 (no signal) or -327880 (a failed autoscaling or capture); every
// end is stored in waitResult. A stop ends it with 0.
int anMeasureFull(DeviceRecord* device);
// Grid, centre frequency, IF, levelling, VGA autoscaling and the captures:
// 0 (also after a stop), or the code of the device operation that failed.
int measureAmplitudeNoise(DeviceRecord* device);

// ---- IF setting
// Both synthesiser boards to the carrier, loop mode 1, internal-reference
// tune voltage 7.5 V.
void an_measure_setCenterFreq(DeviceRecord* device, double carrierHz);
// IF offsets of both channels, corrected by each board's FM sensitivity for
// the tune voltage's distance from 7.5 V, in whole hertz.
void an_measure_setIFFreqOffset(DeviceRecord* device, double ifA, double ifB, double tuneA, double tuneB);
// One setting of the dither row (mode 2 with newRow draws a row other than
// the last; modes 0 and 1 use row 0). The second setting's offsets are
// negative for a carrier above stage 0's sampling frequency. With both out
// pointers, |IF A| and |IF B| are stored there.
void an_measure_setIFFreqFromDitherTable(DeviceRecord* device, int mode, bool newRow, bool second, double* outIfA,
                                         double* outIfB);

// ---- levels and levelling
// The IF levels in dBFS at the stage (mean amplitudes, or the peaks over
// the duty cycle in pulse mode; -100 for no amplitude). The error of the
// statistics, with the outputs untouched.
int an_measure_getIFAmplitude(DeviceRecord* device, int stage, float threshold, bool pulse, double dutyCycle,
                              double* levelA, double* levelB);
// Attenuators 1 and 2 and preamplifier 1 set for the IF levels. 0.
int an_measure_adjustInputAttenuation(DeviceRecord* device, int stage, bool pulse, double dutyCycle,
                                      double backoffDb, bool alg4A);

// ---- captures and traces (the caller's accumulators, the active grid)
// The last capture's bins added to re/im: the grid from its top down, each
// stage's nearest bin for the points at or above its lower limit, the last
// stage's for every point left.
void subsampleFdBuffer(DeviceRecord* device, double* re, double* im, int points);
// Traces of iteration j (from 1) after c correlations: the accumulators'
// magnitude and imaginary part in dB less the scalings (with dithering the
// smaller of both settings), blended into the running means and copied into
// the main and imaginary-part traces. Magnitudes are floored at the
// smallest positive float; at least one capture is divided by.
void calcOutputArrays(int ditherMode, int iteration, int correlations, double scaling1Db, double scaling2Db);

// ---- status and results
// Clears QUESTIONABLE_POWER_OVERLOAD unless the power exceeds 2221 dBm
// (then sets it): 0, or -113 without status registers.
int an_measure_checkPowerOverload(DeviceRecord* device, double frequencyHz, double powerDbm);
// Bytes (points x 4) and the array: main, imaginary-part and power trace,
// offset grid.
int an_measure_getSpectrumData(DeviceRecord* device, float** data);
int an_measure_getSpectrumImagData(DeviceRecord* device, float** data);
int an_measure_getSpectrumPowerData(DeviceRecord* device, float** data);
int an_measure_getSpectrumFreq(DeviceRecord* device, float** data);
// No caller: the six statistics zeroed, then measured.
int an_measure_get_amplitudes(DeviceRecord* device, float* amplitudeA, float* amplitudeB, float* offsetA,
                              float* offsetB, float* peakA, float* peakB, int stage, float threshold);

// ---------------------------------------------------------------- seam
// The digitiser's amplitude statistics, fractions of ADC full scale.
struct AmStatistics {
    float meanA = 0.0f, meanB = 0.0f;
    float offsetA = 0.0f, offsetB = 0.0f;
    float peakA = 0.0f, peakB = 0.0f;
};

// What the levelling and the autoscaling act on.
class NoiseIfLevel {
public:
    virtual void setAttenuation(int attenuator, uint32_t stepsA, uint32_t stepsB) = 0;
    virtual void setPreamplifier(int index, bool on) = 0;
    virtual void setGain(unsigned db) = 0;
    // The DUT_LOW path (Device_getDutPath 0).
    virtual bool dutLowPath() = 0;
    // The statistics at the stage (zero amplitudes in): 0 or the error.
    virtual int measure(int stage, float threshold, AmStatistics* out) = 0;
    // Only the channel balance for the given amplitudes (non-zero).
    virtual int balance(float amplitudeA, float amplitudeB) = 0;
    // The first or second IF setting (the row's, or the fixed offsets).
    virtual void selectSetting(bool second) = 0;
    // FN: both synthesiser boards to the diagnosis path.
    virtual void diagnosisPath() = 0;
    // QUESTIONABLE_POWER_LOW set.
    virtual void powerLow() = 0;

protected:
    ~NoiseIfLevel() = default;
};

// Levels of both channels in dBFS from one statistics reading.
struct IfLevels {
    double a = -100.0;
    double b = -100.0;
};
// The reading's levels (mean amplitudes, or peaks over the duty cycle);
// the error of the reading, levels untouched on error.
int noise_readLevels(NoiseIfLevel& io, int stage, float threshold, bool pulse, double dutyCycle, IfLevels* levels);

struct LevellingSettings {
    int stage = 3;
    bool pulse = false;
    double dutyCycle = 1.0;
    double backoffDb = 6.0;
    bool alg4A = false;
    bool channelB = true;  // the AN record's method is not 0
    double carrierHz = 0.0;
};
// The input levelling over the seam. 0.
int noise_adjustInputAttenuation(NoiseIfLevel& io, const LevellingSettings& s);

struct AutoscaleSettings {
    int stage = 3;
    bool dithering = false;
    bool pulse = false;
    double dutyCycle = 1.0;
    bool gating = false;
};
struct AutoscaleResult {
    int error = 0;
    int gainIndex = 1;  // 0..3: 0, 10, 20, 30 dB
    int passes = 0;
    float threshold = 0.0f;
    double scaling1Db = 0.0;
    double scaling2Db = 0.0;
    AmStatistics first;  // of the first and the second IF setting
    AmStatistics second;
};
// The AN mode's VGA autoscaling: the last gain stays set.
AutoscaleResult an_autoscale(NoiseIfLevel& io, const AutoscaleSettings& s);
// The FN mode's: the channel balance reset (amplitudes 1.0) at the end.
AutoscaleResult fn_autoscale(NoiseIfLevel& io, bool dithering);

// The device's seam for the mode (IF settings from configAN or configFN).
enum class NoiseMode { AN, FN };
class DeviceIfLevel final : public NoiseIfLevel {
public:
    DeviceIfLevel(DeviceRecord* device, NoiseMode mode);
    void setAttenuation(int attenuator, uint32_t stepsA, uint32_t stepsB) override;
    void setPreamplifier(int index, bool on) override;
    void setGain(unsigned db) override;
    bool dutLowPath() override;
    int measure(int stage, float threshold, AmStatistics* out) override;
    int balance(float amplitudeA, float amplitudeB) override;
    void selectSetting(bool second) override;
    void diagnosisPath() override;
    void powerLow() override;

private:
    DeviceRecord* device_;
    NoiseMode mode_;
};

// ---------------------------------------------------------------- shared
// The parts of a mode run that AN and FN share.
// The status register block, or NULL when Device_getStatusRegisters is
// unbound or answers none.
DeviceStatusRegisters* noise_statusRegisters(DeviceRecord* device);
// The start-of-run reset of the counters under resultsMutex (the stop
// request stays: INIT clears it).
void noise_resetRun(void);
// Stores the result in waitResult (under resultsMutex) and returns it.
int noise_finish(int result);
// Up to three searches while they find nothing (doFrequency set after
// each); false after the third.
bool noise_searchFrequency(DeviceRecord* device);
// What the capture loop needs of the run.
struct CaptureLoopSettings {
    NoiseMode mode = NoiseMode::AN;
    int ditherMode = 0;
    int averages = 0;
    int correlations = 0;
    float threshold = 0.0f;  // AN's gating threshold
    double scaling1Db = 0.0;  // AN
    double scaling2Db = 0.0;
    float amplitudes1[2] = {0.0f, 0.0f};  // AN: the settings' channel balance
    float amplitudes2[2] = {0.0f, 0.0f};
    double fs0 = 0.0;  // FN: stage 0's sampling frequency
};
// The last capture's bins added to re/im (subsampleFdBuffer); with an
// error cell each bin is scaled by its stage's correction and a non-zero
// spectrum-read result stops it.
void noise_subsample(DeviceRecord* device, double* re, double* im, int points, int* error);
// The captures summed after c correlations: c over the staging factor, at
// least 1.
double noise_capturesSummed(int correlations);
// The running mean of iteration j: (j - 1) times the stored value in single
// precision, the rest in double.
float noise_blend(float stored, int iteration, double value);
// log10 of a magnitude floored at the smallest positive float.
double noise_log10Floored(double magnitude);
// The start of a mode run: the timing log restarted, the start time, the
// test set and the counters cleared, the given QUEStionable:POWer bits
// cleared; false without status registers.
bool noise_beginRun(DeviceRecord* device, uint16_t clearBits, StepTime* start);
// A carrier not above 0: doFrequency set, false. Else RF off and the DUT
// power read into the active record.
bool noise_carrierAndPower(DeviceRecord* device);
// The end of a mode run after the measurement's result: a device code is
// -327880 "Measurement failed" (with a debug line naming the code), board
// A selected, the elapsed time stored, the result stored in waitResult.
int noise_endRun(DeviceRecord* device, const char* mode, int measured, const StepTime& start);
// One preliminary result of iteration j after c correlations, with
// resultsMutex held: the mode's traces, the power trace, spurs (the
// imaginary trace's apart), smoothing, the test set, and the answer to a
// request for j averages or fewer.
void noise_publish(DeviceRecord* device, const CaptureLoopSettings& s, int iteration, int correlations);
// The iterations of captures with a preliminary result after each cycle:
// 0 (also after a stop) or the code of the capture step that failed.
int noise_captureLoop(DeviceRecord* device, NoiseIfLevel& io, const CaptureLoopSettings& s);

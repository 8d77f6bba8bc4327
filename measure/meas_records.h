// The measurement engine's records: one settings record per measurement
// mode, the mode-independent hardware settings and the shared state and
// results (meas_data). Both shares of the engine (the phase-noise pipeline
// and the mode engines) are written against this one header. All records
// are static singletons that live for the whole run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "core/ate_codes.h"

struct DeviceRecord;

// A trace holds one float per offset point.
constexpr size_t MEAS_MAX_POINTS = 82000;
constexpr size_t MEAS_MAX_STAGES = 9;
constexpr size_t MEAS_MAX_SPURS = 999;
// Room of the test-set item buffer: 63 items and the end mark (code 8).
constexpr int MEAS_TESTSET_CAPACITY = 64;
constexpr int MEAS_VCO_OFFSETS = 8;
constexpr int MEAS_VCO_ARRAYS = 14;
constexpr int MEAS_VCO_POINTS = 1000;  // room of each VCO array

// Settings of a phase-noise-type measurement; embedded as the last member of
// every mode record.
struct PnConfig {
    uint8_t doFrequency;  // 1 = search the DUT frequency in the next run
    uint8_t doAttenuation;
    uint8_t doKphi;
    uint8_t doIfGain;
    uint8_t freqInit;  // INIT clears it
    double frequency;  // Hz, carrier
    double roundedFrequency;  // Hz, carrier on the synthesiser grid
    uint8_t autoFrequency;
    double autoFrequencyMin;  // Hz
    double autoFrequencyMax;  // Hz; 0 means 44 GHz to the search
    int redoFrequency;  // 0 every run, 1 once after a reset, 2 never
    double attenuation;  // dB
    uint8_t autoAttenuation;
    int redoAttenuation;
    uint8_t autoKphi;
    int redoKphi;
    uint8_t autoIfGain;
    int redoIfGain;
    double ifPath;
    uint8_t autoIfPath;
    int measurementMethod;  // 0 channel A only, 2 cross-correlation
    int reference;  // 0 std internal, 1 low-noise, 2 none, 3 integer, 4 ext, 5 ext via controller
    double referenceSens;  // Hz/V
    int iterations;
    int correlations;
    int pointsPerDecade;
    int points;  // written by config_setPoints, read by nothing
    double offsetMin;  // Hz
    double offsetMax;  // Hz
    double spotFrequency;  // Hz
    double loopBandwidth;  // Hz
    uint8_t autoLoopBandwidth;
    uint8_t skipPowerReading;  // the next search skips its power reading
    uint8_t ateMode;
    uint8_t spurOmission;
    uint8_t subharmonicDetection;
    double spurThreshold;  // dB
    uint8_t smoothing;
    double smoothingAperture;
    uint8_t pulse;  // only configPN's is used
    uint8_t lockOnly;
    double statisticsStart;  // Hz
    double statisticsStop;  // Hz
    double power;  // dBm
    double powerRaw;  // dBm, never written
    double gain;  // dB
    double kphiA;  // ADC units; -1.0 = not measured
    double kphiB;
    double referenceSensA;  // Hz/V
    double referenceSensB;
    double dutyCycle;
    double pulseRate;  // Hz
    uint8_t gridStale;  // rebuild the offset grid before the next run
    int testSetCount;
    AteTestSetItem* testSetItems;  // MEAS_TESTSET_CAPACITY items; only configPN's
    double* testSetResults;  // MEAS_TESTSET_CAPACITY doubles; only configPN's
    double lastLoFrequency;  // Hz
};

struct VcoConfig {
    double voltageStart;  // V
    double voltageStop;  // V
    double pnOffsets[MEAS_VCO_OFFSETS];  // Hz; -1.0 = not used
    uint8_t phaseNoiseEnabled;
    uint8_t frequencyEnabled;
    uint8_t iSupplyEnabled;
    uint8_t kPushEnabled;
    uint8_t powerEnabled;
    uint8_t kvcoEnabled;
    int voltagePoints;
    double dwellTime;  // s
    int dutType;  // 0 VCO, 1 VCXO
    double tuneDelay;
    PnConfig configPN;
};

struct AnConfig {
    double ifFrequencyA;  // Hz
    double ifFrequencyB;
    double tuneVoltageA;  // V
    double tuneVoltageB;
    int ifDitherMode;  // 0 off, 1 fixed, 2 random
    uint8_t pulseEnabled;
    double pulseRate;  // Hz
    double dutyCycle;
    uint8_t pulseGating;
    double compressionBackoff;  // dB
    uint8_t alg4A;
    PnConfig configPN;
};

struct FnConfig {
    double ifFrequencyA;
    double ifFrequencyB;
    double tuneVoltageA;
    double tuneVoltageB;
    int ifDitherMode;
    double compressionBackoff;
    uint8_t alg4A;
    PnConfig configPN;
};

struct SpecConfig {
    double freqStart;  // Hz
    double freqStop;  // Hz
    double rbw;  // Hz
    double referenceLevel;  // dBm
    double attenuation;  // dB
    double autoAttenuationValue;  // dB
    uint8_t autoAttenuation;
    uint8_t autoRbw;
    uint8_t calMode;
    int iterations;
    int points;
    uint8_t alg4A;
    uint8_t calibrate;
    PnConfig configPN;  // not reset
};

// Mode-independent reference and DUT-supply settings; index 0 is channel A
// (or supply output 1), 1 channel B (output 2).
struct MeasHwConfig {
    double intRefMaxVoltage[2];
    double intRefMinVoltage[2];
    double intRefVoltage[2];
    double extRefMaxVoltage[2];
    double extRefMinVoltage[2];
    double extRefVoltage[2];
    double dutTuneVoltage;
    uint8_t dutTuneEnabled;
    uint8_t supplyOutputEnabled[2];
    double supplyVoltage[2];
    double supplyVoltageMax[2];
    double supplyVoltageMin[2];
};

// Decade stage plan sent to the digitiser; stage 0 is the widest.
struct StagePlan {
    double stageLow[MEAS_MAX_STAGES];  // Hz
    double stageHigh[MEAS_MAX_STAGES];  // Hz
    int stageCorrelations[MEAS_MAX_STAGES];
    int stageFftSize[MEAS_MAX_STAGES];
    int stagingFactor;
    int stageCount;
    double stageSampleRate[MEAS_MAX_STAGES];  // Hz
};

// Loop design of one channel's reference loop.
struct LoopDesign {
    double R1;  // ohms, resistor value less 120
    double R2;
    int capacitor;  // capacitor selection
    double wn;  // rad/s
    double zeta;
};

// Shared state and results.
//
// Locks: resultsMutex before stateMutex and before testSetMutex; nothing
// takes resultsMutex or testSetMutex while holding stateMutex. idle and
// doneSeq are touched only under stateMutex, the preliminary members under
// resultsMutex; stopRequested is polled without a lock.
struct MeasData {
    double* accumulators[4];  // MEAS_MAX_POINTS each
    int beatA;
    int beatB;
    int beatSamples;
    int beatDivider;
    int beatCaptureArg;
    LoopDesign loopA;
    LoopDesign loopB;
    uint8_t lockStatus;
    uint8_t locked;
    int counterDivider;
    double searchResumeStep;
    std::mutex stateMutex;
    std::mutex resultsMutex;
    std::mutex testSetMutex;
    std::condition_variable startCond;
    std::condition_variable finishedCond;
    std::condition_variable doneCond;
    std::condition_variable vcoDoneCond;
    int idle;  // 1 while no measurement runs
    int pointCount;
    float* workTrace1;
    float* workTrace2;
    float* pnTrace;
    float* imagTrace;
    float* powerTrace;
    float* offsetGrid;
    int spurCount;
    float* spurLevels;
    float* spurFrequencies;
    int allanCount;
    float* allanSigma;
    float* allanTau;
    uint8_t preliminaryRequested;
    int preliminaryIterations;
    int preliminaryTarget;
    int preliminaryCorrelations;
    int waitResult;
    double lastTime;  // s
    double lockTime;  // s
    std::atomic<uint8_t> stopRequested;
    StagePlan stagePlan;
    float* vcoArrays[MEAS_VCO_ARRAYS];
    int vcoPointCount;
    uint8_t vcoPreliminaryRequested;
    float* specFrequencies;
    float* specSpectrum;
    float* specMean;
    float* specSum;
    int specIterations;
    // Points of the last run's arrays (under resultsMutex; 0 before any):
    // the trace getters hand out this many, whatever the setting says now.
    int specPointCount;
    uint8_t specPreliminaryRequested;
    float* specMagnitude1;
    float* specMagnitude2;
    double* specBinOffsets;
    double specLoFrequency1;  // Hz
    double specLoFrequency2;
    int specDutPath;
    int specFftSize;
    // Raised (under stateMutex) whenever doneCond or vcoDoneCond is
    // signalled, so a waiter can tell a real signal from a spurious wake-up.
    uint32_t doneSeq;
};

extern PnConfig configPN;  // PN and INTN
extern PnConfig configAPN;  // not reset
extern PnConfig configTRAN;  // not reset
extern PnConfig configBN;
extern VcoConfig configVCO;
extern AnConfig configAN;
extern FnConfig configFN;
extern SpecConfig configSPEC;
extern MeasHwConfig config;
extern PnConfig* configPNPtr;  // the active mode's PnConfig
extern std::atomic<int> measurement_mode;  // a MeasurementMode value
extern int selected_config;  // which configuration the VCO accessors address
extern uint8_t measureFullPnWithEverything;  // source of the measurement status
extern MeasData& meas_data;

// The spur detector's work buffers.
extern int* SPURS;
extern float* ORIGINAL;
extern float* SMOOTHED;
extern float* __std;  // one float per trace point

// Creation: binds the operation table, takes the buffers from the pool and
// resets every record. Called once by measure_init.
int initMeasurementConfiguration(DeviceRecord* device);
// Every record to its defaults (*RST and creation); ends a running
// measurement first. Returns 0.
int config_reset(DeviceRecord* device);

// Stores at most MEAS_TESTSET_CAPACITY - 1 items of a list ended by code 8,
// then the end mark; -223 ("Too much data") for a longer list, which is
// still stored up to the capacity.
int configPN_setTestSetDefinition(DeviceRecord* device, const AteTestSetItem* items);

// Wakes the waiters of doneCond (or vcoDoneCond for the VCO mode): a
// finished measurement or a preliminary result. The caller may hold
// resultsMutex, never stateMutex.
void meas_publishDone(bool vco);
// The same with stateMutex already held (the measurement thread's end).
void meas_signalDoneLocked(bool vco);

// ---- the clients' waits of every mode (on the executor)
// What a wait for the next result asks of the run: a flag raised under
// resultsMutex, and optionally a value stored beside it.
struct MeasWaitRequest {
    uint8_t* flag;
    int* target = nullptr;
    int value = 0;
};
// Idle: at once. final: until the run ends (finishedCond). Otherwise the
// request, then until the next publication on nextCond (doneSeq changed)
// or the end; a publication after the call is never missed and a spurious
// wake-up ends nothing. stateMutex and resultsMutex are taken one after
// the other, never nested. When the deadline (if any) passes first,
// waitResult becomes -393416 ("Timeout"). Returns waitResult and clears it.
int meas_waitForResult(bool final, std::condition_variable& nextCond, const MeasWaitRequest& request,
                       const struct timespec* deadline);
// timeoutMs from now on the platform clock (0 for a time-out below 1 ms);
// the whole seconds carried correctly.
struct timespec meas_waitDeadline(int timeoutMs);

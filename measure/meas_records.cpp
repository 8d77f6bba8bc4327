/*
 * Holds the measurement engine's settings and shared results, puts them to their defaults, and
 * lets clients wait for results. initMeasurementConfiguration takes the buffers from the pool and
 * ends in config_reset, which also serves *RST and then first ends a running measurement. Settings
 * live in global records; meas_data carries the buffers, flags and conditions that the measurement
 * thread shares with its clients. A result is announced by raising doneSeq under stateMutex and
 * notifying a condition, and meas_waitForResult compares that count with the one it saw on entry.
 */
#include "measure/meas_records.h"

#include <cerrno>

#include "core/ate_codes.h"
#include "core/zrdebug.h"
#include "core/zrmem.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/config_hw.h"
#include "measure/measure.h"
#include "measure/mode_config.h"
#include "measure/pn_config.h"
#include "measure/spec_measure.h"
#include "measure/staging.h"
#include "platform/cond_wait.h"

PnConfig configPN;
PnConfig configAPN;
PnConfig configTRAN;
PnConfig configBN;
VcoConfig configVCO;
AnConfig configAN;
FnConfig configFN;
SpecConfig configSPEC;
MeasHwConfig config;
// The PN record until the first mode switch (the device model sets it too).
PnConfig* configPNPtr = &configPN;
std::atomic<int> measurement_mode;
int selected_config;
uint8_t measureFullPnWithEverything;
// Never destroyed: at exit the measurement thread still waits on its
// conditions, and destroying a condition with a waiter blocks.
MeasData& meas_data = *new MeasData();

int* SPURS;
float* ORIGINAL;
float* SMOOTHED;
float* __std;

namespace {

template <typename T>
T* poolArray(size_t bytes)
{
    return static_cast<T*>(zrmemAlloc(bytes));
}

constexpr size_t TRACE_BYTES = MEAS_MAX_POINTS * sizeof(float);  // 328,000
constexpr size_t ACCUMULATOR_BYTES = MEAS_MAX_POINTS * sizeof(double);  // 656,000
constexpr size_t SPUR_BYTES = 4000;
constexpr size_t ALLAN_BYTES = 1200;
constexpr size_t VCO_ARRAY_BYTES = MEAS_VCO_POINTS * sizeof(float);  // 4,000
constexpr size_t SPEC_ARRAY_BYTES = 40000;
constexpr size_t SPEC_MAGNITUDE_BYTES = 32768;
constexpr size_t SPEC_BIN_OFFSET_BYTES = 65536;

// What every embedded PnConfig gets from the reset; the columns of the
// defaults that differ between the modes are the arguments.
void resetModePn(PnConfig* c, int method, int pointsPerDecade, double offsetMax, double statisticsStart,
                 double statisticsStop)
{
    // Asks for all four preparation steps in the next run. Reference, attenuation, loop bandwidth,
    // smoothing and spur threshold are not touched here, so a caller that needs them reset does it
    // separately.
    c->doFrequency = c->doAttenuation = c->doKphi = c->doIfGain = 1;
    c->frequency = 100e6;
    c->autoFrequency = 1;
    c->autoFrequencyMin = 0.0;
    c->autoFrequencyMax = 44e9;
    c->redoFrequency = c->redoAttenuation = c->redoKphi = c->redoIfGain = 0;
    c->autoAttenuation = c->autoKphi = c->autoIfGain = c->autoIfPath = 1;
    c->measurementMethod = method;
    c->referenceSens = 1.0;
    c->iterations = 1;
    c->correlations = 100;
    c->pointsPerDecade = pointsPerDecade;
    c->offsetMin = 10.0;
    c->offsetMax = offsetMax;
    c->autoLoopBandwidth = 1;
    c->skipPowerReading = 0;
    c->ateMode = 1;
    c->spurOmission = 1;
    c->statisticsStart = statisticsStart;
    c->statisticsStop = statisticsStop;
    c->kphiA = c->kphiB = -1.0;
}

// The AN, FN and BN records share their spur and smoothing defaults.
void resetNoiseModePn(PnConfig* c)
{
    c->spurThreshold = 10.0;
    c->smoothing = 0;
    c->smoothingAperture = 0.05;
}

void resetVco(DeviceRecord*)
{
    VcoConfig& v = configVCO;
    v.voltageStart = 0.0;
    v.voltageStop = 5.0;
    // -1.0 marks a slot as unused, so the default measures phase noise at 10 kHz, 100 kHz and 1
    // MHz and leaves five slots free.
    const double offsets[MEAS_VCO_OFFSETS] = {10000.0, 100000.0, 1000000.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    for (int i = 0; i < MEAS_VCO_OFFSETS; i++)
        v.pnOffsets[i] = offsets[i];
    v.phaseNoiseEnabled = 1;
    v.frequencyEnabled = 1;
    v.iSupplyEnabled = 1;
    v.kPushEnabled = 0;
    v.powerEnabled = 1;
    v.kvcoEnabled = 1;
    v.voltagePoints = 10;
    v.dwellTime = 0.01;
    v.dutType = 0;
    v.tuneDelay = 0.0;
    resetModePn(&v.configPN, 2, 120, 50e6, 10.0, 50e6);
}

// AN and FN share their IF settings and their PnConfig defaults.
template <typename R>
void resetIfNoiseMode(R& r)
{
    r.ifFrequencyA = 32250000.0;
    r.ifFrequencyB = 32350000.0;
    r.tuneVoltageA = 1.0;
    r.tuneVoltageB = 5.0;
    r.ifDitherMode = 2;
    r.compressionBackoff = 6.0;
    r.alg4A = device_config_usesTOLV_ALG_4A() ? 1 : 0;
    resetModePn(&r.configPN, 2, 250, 40e6, 10.0, 50e6);
    resetNoiseModePn(&r.configPN);
}

void resetAn(DeviceRecord*)
{
    resetIfNoiseMode(configAN);
    configAN.pulseEnabled = 0;
    configAN.pulseRate = 100000.0;
    configAN.dutyCycle = 0.1;
    configAN.pulseGating = 1;
}

void resetSpec(DeviceRecord* device)
{
    SpecConfig& s = configSPEC;
    s.freqStart = 950e6;
    s.freqStop = 1050e6;
    s.points = 1000;
    s.autoRbw = 1;
    s.rbw = spec_measure_getRBW(device);  // follows start, stop and points
    s.attenuation = 10.0;
    s.iterations = 1;
    s.autoAttenuation = 1;
    s.calibrate = 1;
    s.calMode = 0;
    configSPEC_setReferenceLevel(device, 10.0);
    s.alg4A = device_config_usesTOLV_ALG_4A() ? 1 : 0;
}

// A *RST that arrives while a measurement runs ends it as ABORt does: the
// trigger system returns to idle, and the next INIT is not lost.
void endRunningMeasurement(DeviceRecord* device)
{
    // The run has to be over before config_reset goes on, because it rewrites records that the run
    // reads. Without a bound abort operation the stop flag is raised and the wait lasts until the
    // thread is idle; on an idle engine it returns at once.
    if (isBound(Device_abort)) {
        Device_abort(device);
    } else {
        measure_stopMeasurement(device);
        measure_WaitUntilMeasurementEnded(device);
    }
}

}  // namespace

// Raises the count before notifying, and the caller's hold on stateMutex keeps the two together
// for a waiter that tests its condition. Both conditions share the one count. Waiters test it for
// inequality, so its wrap from 4294967295 to 0 still reads as a change.
void meas_signalDoneLocked(bool vco)
{
    meas_data.doneSeq++;
    if (vco)
        meas_data.vcoDoneCond.notify_all();
    else
        meas_data.doneCond.notify_all();
}

void meas_publishDone(bool vco)
{
    std::lock_guard<std::mutex> state(meas_data.stateMutex);
    meas_signalDoneLocked(vco);
}

namespace {

int takeWaitResult()
{
    std::lock_guard<std::mutex> results(meas_data.resultsMutex);
    const int result = meas_data.waitResult;
    meas_data.waitResult = 0;
    return result;
}

// Until the run ends (final) or publishes after seen; false when the
// deadline passed first.
bool waitUntilDone(bool final, std::condition_variable& nextCond, uint32_t seen, const struct timespec* deadline)
{
    MeasData& m = meas_data;
    std::unique_lock<std::mutex> state(m.stateMutex);
    std::condition_variable& cond = final ? m.finishedCond : nextCond;
    // A final wait ignores doneSeq, so a preliminary result does not end it. Other waits end on
    // either event: with seen at 7, a count of 8 is enough, and so is a run that ends without
    // publishing.
    auto done = [&] { return m.idle == 1 || (!final && m.doneSeq != seen); };
    // The condition is tested before the first wait, so an event that came earlier is not slept
    // through. After a time-out it is tested once more, and a result that arrived just at the
    // deadline counts as success.
    while (!done()) {
        if (deadline == nullptr)
            cond.wait(state);
        else if (platform_condTimedWait(cond, state, deadline) == ETIMEDOUT && !done())
            return false;
    }
    return true;
}

}  // namespace

int meas_waitForResult(bool final, std::condition_variable& nextCond, const MeasWaitRequest& request,
                       const struct timespec* deadline)
{
    MeasData& m = meas_data;
    bool idle;
    uint32_t seen;
    {
        std::lock_guard<std::mutex> state(m.stateMutex);
        idle = m.idle == 1;
        // The count must be read before the request is raised below. If the run answers between
        // the request and the wait, doneSeq already differs from seen and the wait returns at
        // once; read afterwards, that answer would be missed.
        seen = m.doneSeq;
    }
    if (!idle) {
        if (!final) {
            std::lock_guard<std::mutex> results(m.resultsMutex);
            *request.flag = 1;
            if (request.target)
                *request.target = request.value;
        }
        if (!waitUntilDone(final, nextCond, seen, deadline)) {
            std::lock_guard<std::mutex> results(m.resultsMutex);
            // Written after waitUntilDone has let go of stateMutex, which keeps the lock order.
            // The request flag stays raised, so the run may still answer it later.
            m.waitResult = ATE_ERR_TIMEOUT;
        }
    }
    return takeWaitResult();
}

struct timespec meas_waitDeadline(int timeoutMs)
{
    // In microseconds on 64 bits: a long time-out does not wrap.
    const uint64_t us = timeoutMs > 0 ? uint64_t(timeoutMs) * 1000u : 0u;
    // 5,000,000 ms are 5,000,000,000 us, more than 32 bits hold, hence the cast before the
    // multiplication. Zero and negative time-outs give a deadline that is due at once.
    return platform_deadlineAfterUs(us);
}

int initMeasurementConfiguration(DeviceRecord* device)
{
    MeasData& m = meas_data;
    printd("\tinitMeasurementConfiguration():\n");
    // Comes first because it binds the device operations that the setters and config_reset below
    // call.
    registerAutomeasureFunctions();
    measureFullPnWithEverything = 1;

    m.workTrace1 = poolArray<float>(TRACE_BYTES);
    m.workTrace2 = poolArray<float>(TRACE_BYTES);
    m.pnTrace = poolArray<float>(TRACE_BYTES);
    m.imagTrace = poolArray<float>(TRACE_BYTES);
    m.powerTrace = poolArray<float>(TRACE_BYTES);
    m.offsetGrid = poolArray<float>(TRACE_BYTES);

    configPN_setIFgain(device, 0.0);
    configPN.gridStale = 1;

    m.allanTau = poolArray<float>(ALLAN_BYTES);
    m.allanSigma = poolArray<float>(ALLAN_BYTES);
    for (double*& accumulator : m.accumulators)
        accumulator = poolArray<double>(ACCUMULATOR_BYTES);
    m.spurLevels = poolArray<float>(SPUR_BYTES);
    m.spurFrequencies = poolArray<float>(SPUR_BYTES);
    SPURS = poolArray<int>(SPUR_BYTES);
    ORIGINAL = poolArray<float>(TRACE_BYTES);
    SMOOTHED = poolArray<float>(TRACE_BYTES);
    // One float per trace point: the spread of every point is written.
    __std = poolArray<float>(TRACE_BYTES);

    configPN.testSetItems = poolArray<AteTestSetItem>(MEAS_TESTSET_CAPACITY * sizeof(AteTestSetItem));
    configPN.testSetResults = poolArray<double>(MEAS_TESTSET_CAPACITY * sizeof(double));
    configPN.testSetCount = 0;

    for (float*& array : m.vcoArrays)
        array = poolArray<float>(VCO_ARRAY_BYTES);
    m.specFrequencies = poolArray<float>(SPEC_ARRAY_BYTES);
    m.specMean = poolArray<float>(SPEC_ARRAY_BYTES);
    m.specSpectrum = poolArray<float>(SPEC_ARRAY_BYTES);
    m.specSum = poolArray<float>(SPEC_ARRAY_BYTES);
    m.specMagnitude1 = poolArray<float>(SPEC_MAGNITUDE_BYTES);
    m.specMagnitude2 = poolArray<float>(SPEC_MAGNITUDE_BYTES);
    m.specBinOffsets = poolArray<double>(SPEC_BIN_OFFSET_BYTES);

    m.searchResumeStep = 1.0;
    m.specDutPath = -1;
    m.specLoFrequency1 = -1.0;
    m.specLoFrequency2 = -1.0;
    m.specFftSize = 0;
    m.specPointCount = 0;
    m.counterDivider = 16;

    return config_reset(device);
}

int config_reset(DeviceRecord* device)
{
    MeasData& m = meas_data;
    // Tells whether the thread exists, not whether a run is on. At creation it is false, and the
    // wait must be skipped: idle is still 0 then and no thread is there to set it, so waiting
    // would not end.
    const bool running = measure_threadExists();
    if (running)
        endRunningMeasurement(device);

    printd("config_reset\n");
    configPNPtr = &configPN;

    config_disableTuneDutVoltage(device);
    config_setTuneDutVoltage(device, 0.0);

    for (int channel = 1; channel <= 2; channel++) {
        config_setTuneExtRefMaxVoltage(device, channel, 3.0);
        config_setTuneExtRefMinVoltage(device, channel, 0.0);
    }

    Device_selectPhaseNoiseAlgBoardB(device);
    config_setTuneExtRefVoltage(device, 0.0);
    Device_selectPhaseNoiseAlgBoardA(device);
    config_setTuneExtRefVoltage(device, 0.0);

    configPN_setReferenceSens(device, 1, 10.0);
    configPN_setReferenceSens(device, 2, 10.0);

    for (int output = 1; output <= 2; output++)
        config_disableSupplyOutput(device, output);
    for (int output = 1; output <= 2; output++)
        config_setSupplyVoltage(device, output, 0.0);
    for (int output = 1; output <= 2; output++)
        config_getSupplyVoltageMax(device, output);
    for (int output = 1; output <= 2; output++)
        config_getSupplyVoltageMin(device, output);

    // Mode 0 is PN. The switch applies the reference and attenuation still stored from before, so
    // their defaults are set after it. It also sets gridStale, so the next PN run rebuilds its
    // offset grid.
    config_setMeasurementMode(device, 0);
    selected_config = 0;
    configPN.measurementMethod = 2;
    configPN_setReference(device, 0);

    Device_selectPhaseNoiseAlgBoardB(device);
    Device_selectPnLoopMode(device, 1);
    Device_selectPhaseNoiseAlgBoardA(device);
    Device_selectPnLoopMode(device, 1);
    // Replaces the 0.05 that the switch to PN has just set, so it must stay after
    // config_setMeasurementMode.
    const ZrTime counterTimeout = 0.1;
    Device_setCounterTimeout(device, &counterTimeout);

    configPN_setIFgain(device, 0.0);
    configPN_setAttenuation(device, 0.0);
    printd("configPN_setLoopBandwidth:  BW=%0.1f Hz\n", 1.0);

    // What the stage plan is built from, then the detect flags.
    resetModePn(&configPN, 2, 120, 100e6, 10.0, 10e6);
    configPN.spotFrequency = 1000.0;
    configPN.loopBandwidth = 1.0;
    m.lastTime = 0.0;
    m.lockTime = 0.0;
    config_resetDetectFlags(device);

    config_staging(device);

    configPN.smoothing = 1;
    configPN.smoothingAperture = 0.1;
    configPN.pulse = 0;
    configPN.lockOnly = 0;
    configPN.testSetCount = 0;
    resetVco(device);
    resetAn(device);
    resetIfNoiseMode(configFN);
    // The one record reset to method 0, channel A alone; its statistics range also starts lower,
    // at 0.1 Hz against 10 Hz in the others.
    resetModePn(&configBN, 0, 250, 100e6, 0.1, 100e6);
    resetNoiseModePn(&configBN);

    resetSpec(device);

    m.loopA = LoopDesign{-1.0, -1.0, -1, -1.0, -1.0};
    m.loopB = LoopDesign{-1.0, -1.0, -1, -1.0, -1.0};
    if (!running) {
        // Only at creation: afterwards the thread owns the engine state.
        std::lock_guard<std::mutex> state(m.stateMutex);
        m.idle = 1;
    }
    m.beatSamples = 0;
    m.beatDivider = 0;
    m.beatCaptureArg = 0;
    m.stopRequested.store(0);
    m.lockStatus = 0;
    m.locked = 0;
    {
        // Drops a preliminary request left over from a wait that timed out, which the next run
        // would otherwise find raised.
        std::lock_guard<std::mutex> results(m.resultsMutex);
        m.spurCount = 0;
        m.preliminaryRequested = 0;
        m.preliminaryCorrelations = 0;
        m.preliminaryTarget = 0;
        m.preliminaryIterations = 0;
    }
    return 0;
}

int configPN_setTestSetDefinition(DeviceRecord*, const AteTestSetItem* items)
{
    AteTestSetItem* store = configPN.testSetItems;
    if (store == nullptr)
        return -200;
    int count = 0;
    int result = 0;
    if (items != nullptr) {
        // The end mark is tested before the room is, so a list of exactly 63 items passes with
        // result 0. With 70 items, indexes 0 to 62 are stored, the item at 63 raises -223 and the
        // loop stops.
        for (; items[count].code != ATE_TESTSET_END; count++) {
            if (count == MEAS_TESTSET_CAPACITY - 1) {
                result = -223;
                break;
            }
            store[count] = items[count];
        }
    }
    // count is at most 63 here, so the end mark fits in the last slot. A null list arrives with
    // count 0 and empties the set.
    store[count] = AteTestSetItem{ATE_TESTSET_END, -1.0};
    configPN.testSetCount = count;
    return result;
}

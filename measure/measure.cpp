/*
 * Runs measurements on a thread of their own and switches between the modes.
 * config_setMeasurementMode prepares the hardware path and the settings; measure_startMeasurement
 * then sets idle to 0 and wakes the thread, which calls the mode's entry in
 * measure_fullMeasurement. When the entry returns, the thread signals the waiters, sets idle back
 * to 1 and sleeps again. stateMutex guards idle and the waits on it, while a stop is just an
 * atomic flag. measure_init has to run first, since without the thread a start is refused.
 */
#include "measure/measure.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "core/zrtypes.h"
#include "device/device_table.h"
#include "measure/an_measure.h"
#include "measure/automeasure_table.h"
#include "measure/config_hw.h"
#include "measure/fn_measure.h"
#include "measure/meas_records.h"
#include "measure/pn_config.h"
#include "measure/pn_results.h"
#include "measure/pn_sequence.h"
#include "measure/spec_measure.h"
#include "measure/vco_measure.h"
#include "platform/clock.h"
#include "remote/scpi/scpi_error.h"

namespace {
// What a mode's entry runs until its pipeline is built: nothing, result 0.
// Each pipeline's entry takes its place in the table below.
int pipelineNotBuilt(DeviceRecord*)
{
    return 0;
}
}  // namespace

// The index is the mode number, so the order must follow the values of MeasurementMode. In a mode
// with a null entry the thread measures nothing and goes straight to the end-of-run signals.
MeasureFullFunction measure_fullMeasurement[MEAS_MODE_COUNT] = {
    pnMeasureFull,     // PN
    nullptr,           // APN
    nullptr,           // BN
    anMeasureFull,     // AN
    nullptr,           // (no mode 4)
    nullptr,           // TRAN
    vcoMeasureFull,    // VCO
    fnMeasureFull,     // FN
    specMeasureFull,   // SPEC
    pnMeasureFull,     // INTN
};

MeasureThreadCreator measure_threadCreator = zrstuffPthreadCreate;

namespace {

// Set once at creation, before any client can start a measurement.
std::atomic<bool> threadExists{false};

bool isMode(int mode, MeasurementMode m)
{
    return mode == int(m);
}

// Modes whose end is signalled on doneCond.
bool signalsDone(int mode)
{
    // VCO is absent because measure_handler signals its end on vcoDoneCond. APN, BN and TRAN have
    // no entry in the table and publish no result at the end.
    return isMode(mode, MeasurementMode::PN) || isMode(mode, MeasurementMode::AN) ||
           isMode(mode, MeasurementMode::FN) || isMode(mode, MeasurementMode::SPEC) ||
           isMode(mode, MeasurementMode::INTN);
}

int64_t wallClockMicroseconds()
{
    return platform_realtime_ns() / 1000;
}

void setCounterTimeout(DeviceRecord* device, ZrTime seconds)
{
    Device_setCounterTimeout(device, &seconds);
}

// For board B, then board A: internal tune voltage 7 V and loop mode 1.
void setBothLoops(DeviceRecord* device)
{
    Device_selectPhaseNoiseAlgBoardB(device);
    config_setTuneIntRefVoltage(device, 7.0);
    Device_selectPnLoopMode(device, 1);
    Device_selectPhaseNoiseAlgBoardA(device);
    config_setTuneIntRefVoltage(device, 7.0);
    Device_selectPnLoopMode(device, 1);
}

}  // namespace

bool measure_threadExists(void)
{
    return threadExists.load();
}

int measure_init(DeviceRecord* device)
{
    // The engine is created once: a second call finds it made.
    static std::atomic<bool> created{false};
    if (created.exchange(true))
        return 0;
    // Must finish before the thread starts, because it sets idle to 1. The handler would otherwise
    // find idle at 0 and begin a measurement with no start given.
    initMeasurementConfiguration(device);
    startMeasurementThread(device);
    return 0;
}

int startMeasurementThread(DeviceRecord* device)
{
    // The mutexes and conditions live in meas_data, ready from program start.
    pthread_t thread;
    int result = measure_threadCreator(&thread, measure_handler, device, MEAS_THREAD_STACK);
    if (result == 0) {
        // Detached because measure_handler loops for good and nobody joins it. After a failed
        // creation threadExists stays false and measure_startMeasurement answers -200.
        pthread_detach(thread);
        threadExists.store(true);
    }
    return result;
}

void* measure_handler(void* argument)
{
    DeviceRecord* device = static_cast<DeviceRecord*>(argument);
    MeasData& m = meas_data;
    int lastResult = 0;
    std::unique_lock<std::mutex> state(m.stateMutex);
    for (;;) {
        // The wait gives up stateMutex while it sleeps and holds it again on waking; testing idle
        // in a loop sends a spurious wake-up back to sleep.
        while (m.idle == 1)
            m.startCond.wait(state);
        // The lock is let go for the whole run. Clients need it meanwhile to begin their waits,
        // and publishing a preliminary result through meas_publishDone locks it too.
        state.unlock();

        int64_t start = wallClockMicroseconds();
        resetTime();

        int mode = measurement_mode.load();
        if (mode >= 0 && mode < MEAS_MODE_COUNT && measure_fullMeasurement[mode] != nullptr)
            lastResult = measure_fullMeasurement[mode](device);

        char text[128];
        int length = 0;
        if (scpi_errorCode2Str(text, lastResult, sizeof text, &length) != 0)
            text[0] = '\0';
        printd("---> measureFull has finished with error code (%s).\n", text);
        int64_t elapsed = wallClockMicroseconds() - start;
        printd("Time elapsed = %.3f secs \n", double(elapsed) / 1000000.0);

        state.lock();
        // Notified before idle is set, yet no waiter can see the old value: all of this happens
        // under stateMutex, which is released when the next startCond wait begins, and by then
        // idle is 1.
        m.finishedCond.notify_all();
        // Read afresh, so the signal follows the mode set now, which may have changed since the
        // run began.
        mode = measurement_mode.load();
        if (signalsDone(mode))
            meas_signalDoneLocked(false);
        else if (isMode(mode, MeasurementMode::VCO))
            meas_signalDoneLocked(true);
        m.idle = 1;
        // A wait for the next result ends with the run in every mode: it
        // sees idle once woken (no publication: doneSeq stays).
        if (!signalsDone(mode))
            m.doneCond.notify_all();
        // No resultsMutex here: it is never taken under stateMutex.
        m.stopRequested.store(0);
    }
    return nullptr;
}

int measure_startMeasurement(DeviceRecord*)
{
    if (!threadExists.load())
        return -200;
    MeasData& m = meas_data;
    std::unique_lock<std::mutex> state(m.stateMutex);
    // A start during a run is not refused but waits for its end. Several starts may wake together,
    // and the loop lets one take the engine while the others find idle at 0 and wait again.
    while (m.idle == 0)
        m.finishedCond.wait(state);
    // Cleared here, not by the pipelines, so a stop right after the start
    // stops this run; a stop while idle still spares it.
    m.stopRequested.store(0);
    m.idle = 0;
    m.startCond.notify_one();
    return 0;
}

int measure_stopMeasurement(DeviceRecord*)
{
    // Returns at once; the run goes on until its pipeline next looks at the flag. A caller that
    // needs the engine idle follows this with measure_WaitUntilMeasurementEnded, as the reset
    // does.
    meas_data.stopRequested.store(1);
    return 0;
}

// Returns at once when idle. It has no deadline and must not be called on the measurement thread,
// which would wait for the idle state that it sets itself.
int measure_WaitUntilMeasurementEnded(DeviceRecord*)
{
    MeasData& m = meas_data;
    std::unique_lock<std::mutex> state(m.stateMutex);
    while (m.idle == 0)
        m.finishedCond.wait(state);
    return 0;
}

int config_setMeasurementMode(DeviceRecord* device, int mode)
{
    // Done ahead of the switch, so the pulse goes off even for an unknown mode or one refused with
    // -241.
    configPN.pulse = 0;
    Device_configPulse(device);

    switch (mode) {
    case int(MeasurementMode::PN):
    case int(MeasurementMode::INTN):
        printd("config_setMeasurementMode: PN / INTN: set path, PULSE is disabled\n");
        measurement_mode.store(mode);
        Device_setPath(device, mode == int(MeasurementMode::PN) ? 3 : 8);
        Device_setLnaGain(device, 0);
        measureFullPnWithEverything = 1;
        configPNPtr = &configPN;
        configPN.ateMode = 0;
        configHW_setReference(device, configPN.reference);
        configHW_setAttenuation(device, configPN.attenuation);
        configHW_setSpotFrequency(device, configPN.spotFrequency);
        // With the automatic search off, the stored frequency is programmed now; otherwise it is
        // left to the search.
        if (configPN.autoFrequency == 0)
            configHW_setFrequency(device, configPN.frequency);
        configPN.gridStale = 1;
        setCounterTimeout(device, 0.05);
        return 0;

    case int(MeasurementMode::APN):
        printd("config_setMeasurementMode: APN \n");
        measurement_mode.store(mode);
        Device_setPath(device, 10);
        Device_setLnaGain(device, 0);
        configAPN.ateMode = 1;
        configPNPtr = &configAPN;
        measureFullPnWithEverything = 0;
        return 0;

    case int(MeasurementMode::BN):
        printd("config_setMeasurementMode: BN \n");
        measurement_mode.store(mode);
        Device_setPath(device, 2);
        measureFullPnWithEverything = 0;
        Device_disableRf(device);
        return 0;

    case int(MeasurementMode::AN):
        // Tested before the mode is stored, so a refusal leaves the old mode, path and record
        // active.
        if (Device_isAMNoiseModeSupported(device) == 0)
            return -241;
        printd("config_setMeasurementMode: AN \n");
        measurement_mode.store(mode);
        Device_setPath(device, 6);
        Device_setLnaGain(device, 0);
        configPNPtr = &configAN.configPN;
        configHW_setReference(device, 1);
        configPNPtr->ateMode = 1;
        configPNPtr->gridStale = 1;
        measureFullPnWithEverything = 1;
        Automeasure_configAN_disablePulse(device);
        if (configPNPtr->autoFrequency == 0)
            configHW_setFrequency(device, configPNPtr->frequency);
        return 0;

    case int(MeasurementMode::TRAN):
        printd("config_setMeasurementMode: TRAN  \n");
        configPNPtr = &configTRAN;
        measurement_mode.store(mode);
        configTRAN.ateMode = 1;
        // TRAN turns channel 1 off and channel 2 on; SPEC does the reverse.
        Device_disableRfOneChannel(device, 1);
        Device_enableRfOneChannel(device, 2);
        Device_setPath(device, 5);
        configHW_setReference(device, 0);
        measureFullPnWithEverything = 0;
        setBothLoops(device);
        return 0;

    case int(MeasurementMode::VCO): {
        PnConfig& vco = configVCO.configPN;
        vco.ateMode = 1;
        measurement_mode.store(mode);
        Device_setPath(device, 3);
        configPNPtr = &vco;
        measureFullPnWithEverything = 0;
        configHW_setReference(device, vco.reference);
        configHW_setAttenuation(device, vco.attenuation);
        setCounterTimeout(device, 0.05);
        if (vco.ateMode) {
            vco.lastLoFrequency = 0.0;
            printd("frequencySearch: is in ATE MODE\n");
        }
        return 0;
    }

    case int(MeasurementMode::FN):
        if (Device_isFMNoiseModeSupported(device) == 0)
            return -241;
        measurement_mode.store(mode);
        Device_setPath(device, 7);
        Device_setLnaGain(device, 0);
        configFN.configPN.gridStale = 1;
        configFN.configPN.ateMode = 1;
        configPNPtr = &configFN.configPN;
        configHW_setReference(device, 1);
        measureFullPnWithEverything = 1;
        if (configPNPtr->autoFrequency == 0)
            configHW_setFrequency(device, configPNPtr->frequency);
        return 0;

    case int(MeasurementMode::SPEC):
        printd("config_setMeasurementMode: SPEC \n");
        measurement_mode.store(mode);
        Device_setPath(device, 9);
        Device_setLnaGain(device, 10);
        configPNPtr = &configSPEC.configPN;
        configPNPtr->ateMode = 1;
        measureFullPnWithEverything = 1;
        configHW_setReference(device, 0);
        Device_enableRfOneChannel(device, 1);
        Device_disableRfOneChannel(device, 2);
        setBothLoops(device);
        configPN.gridStale = 1;  // the PN record's, as the PN mode rebuilds it
        setCounterTimeout(device, 0.2);
        return 0;

    default:
        // An unknown number is accepted with result 0 and changes neither the mode nor the active
        // record.
        return 0;
    }
}

int measurement_setFrequency(void)
{
    return 0;
}

int measurement_adjustPowerLevels(void)
{
    return 0;
}

int measurement_frequencySearch(void)
{
    return 0;
}

/*
 * Steps a tuning voltage across the device under test and stores the readings of each step in
 * shared arrays. vcoMeasureFull takes its settings once through setUp, then for each point tunes,
 * settles, reads the frequency, takes the enabled extras and hands the finished Point to store. A
 * phase noise run swaps the counter for the RF path and back. The getters and waits may run beside
 * the sweep: results and point count are written under resultsMutex, and vcoPreliminaryRequested
 * lets a waiter ask for the points measured so far.
 */
#include "measure/vco_measure.h"

#include <cmath>
#include <cstdint>
#include <mutex>

#include "core/zrdebug.h"
#include "core/zrfreq.h"
#include "core/zrstuff.h"
#include "core/zrtypes.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/fn_measure.h"
#include "measure/meas_records.h"
#include "measure/mode_config.h"
#include "measure/pn_common.h"
#include "measure/pn_results.h"
#include "measure/pn_search.h"
#include "measure/pn_sequence.h"
#include "measure/staging.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr int NO_SIGNAL = -131272;
constexpr double FAST_GATE_S = 0.005;
constexpr double SLOW_GATE_S = 0.15;  // the VCXO's with phase noise, and a very slow slope
constexpr double MEDIUM_GATE_S = 0.05;
constexpr uint32_t PUSH_SETTLE_US = 10000;

// Takes no lock itself, because store and prepareVCOOutputArrays call it while holding
// resultsMutex, and a std::mutex must not be locked twice by one thread.
float* array(int which)
{
    return meas_data.vcoArrays[which];
}

// The size is in bytes and covers at least one float: a count of 0 or 1 gives 4, a count of 21
// gives 84. The lock covers only the fetch of address and count, so prepareVCOOutputArrays and
// store must not be holding it in the same thread.
int handOut(int which, float** data)
{
    Lock results(meas_data.resultsMutex);
    *data = array(which);
    const int count = meas_data.vcoPointCount;
    return (count > 1 ? count : 1) * int(sizeof(float));
}

void setCounterGate(DeviceRecord* device, double seconds)
{
    const ZrTime gate = seconds;
    Device_setCounterTimeout(device, &gate);
}

// The frequency estimate the search stored for the counter readings.
double estimate()
{
    return configPNPtr->lastLoFrequency;
}

int noSignal()
{
    printTime("ERROR detecting DUT frequency", 0);
    Lock results(meas_data.resultsMutex);
    meas_data.waitResult = NO_SIGNAL;
    return NO_SIGNAL;
}

// The per-point measurement's range: up to the limit of the mode that runs
// it, from 10 Hz (1 Hz with 3 correlations for offsets of 10 Hz or below,
// 1 Hz for those below 1 kHz); offsets below 1 Hz do not count.
void setPerPointRange(DeviceRecord* device, bool fm, const double* offsets)
{
    const double limit = fm ? Automeasure_configFN_getMaxOffsetMax(device) : Automeasure_config_getMaxOffsetMax(device);
    // Starting from the limit means that with no offset of 1 Hz or more the range is chosen as if
    // the limit were the lowest offset. Offsets 0.5, 100 and 10000 give m = 100, hence a 1 Hz
    // minimum and one correlation.
    double m = limit;
    for (int k = 0; k < MEAS_VCO_OFFSETS; k++) {
        const double offset = offsets[k];
        if (offset >= 1.0 && offset < m)
            m = offset;
    }
    double offsetMin = 1.0;
    int correlations = 1;
    if (m >= 1000.0)
        offsetMin = 10.0;
    else if (!(m > 10.0))
        correlations = 3;
    configVCO_setOffsetMin(device, offsetMin);
    configVCO_setOffsetMax(device, limit);
    configVCO_setCorrelations(device, correlations);
}

// The settings of one sweep, taken at its start: a setting changed during
// the sweep acts at the next run.
struct Sweep {
    double start;
    double step;
    int points;
    uint32_t td;  // tune delay unit, us
    double dwellUs;
    double supplyVolts;
    bool pnPerPoint;
    bool fm;  // the per-point run is the frequency-noise one
    double gate;
    bool kvco, power, current, kpush;
    double offsets[MEAS_VCO_OFFSETS];  // Hz; <= 0: not used
};

// The values of one point before they are stored.
struct Point {
    double f;
    float power = VCO_NOT_MEASURED;
    float current = 0.0f;
    double kpush = 0.0;
    float pn[MEAS_VCO_OFFSETS];
};

// Waits for the longer of ten tune delay units and the dwell time, not their sum. With td = 250
// and a dwell of 10000 us it waits 2500 us and then the remaining 7500 us; a dwell of 1000 us adds
// nothing.
void settle(const Sweep& s)
{
    const double unit = 10.0 * s.td;
    zrstuff_delay_us(uint32_t(unit));
    if (s.dwellUs > unit)
        zrstuff_delay_us(uint32_t(s.dwellUs - unit));
}

// Point 0's search: the carrier, the counter gate (the search changes it)
// and the first reading. false when no DUT is found.
bool firstPointSearch(DeviceRecord* device, double gate)
{
    pn_measure_frequencySearch(device);
    if (!(configPNPtr->frequency > 0))
        return false;
    setCounterGate(device, gate);
    if (estimate() < 2e9)
        configVCO.configPN.frequency = 500e6;
    Device_enableCounter(device);
    // The value is dropped here; the one that point 0 keeps is read afterwards by
    // measureFrequency.
    Device_getDUTFrequency(device, estimate());
    return true;
}

// The point's frequency (<= 0 when no DUT is found even by a search).
double measureFrequency(DeviceRecord* device, const Sweep& s)
{
    // setUp clears this flag, so the search of point 0 runs with it at 0 and later searches with
    // it at 1.
    configPNPtr->skipPowerReading = 1;
    double f;
    if (s.pnPerPoint) {
        pn_measure_frequencySearch(device);
        f = configPNPtr->frequency;
    } else {
        f = Device_getDUTFrequency(device, estimate());
    }
    // Written as a negation so that NaN also leads to the search. There is one retry; if that
    // fails too, the caller ends the sweep through noSignal.
    if (!(f > 0)) {
        pn_measure_frequencySearch(device);
        f = configPNPtr->frequency;
    }
    return f;
}

void measurePhaseNoise(DeviceRecord* device, const Sweep& s, Point& point)
{
    Device_enableRf(device);
    // measureFrequency has just settled the point's carrier, so the run is told not to look for it
    // again.
    configPNPtr->doFrequency = 0;
    Device_disableCounter(device);
    if (s.fm)
        fnMeasureFull(device);
    else
        pnMeasureFull(device);
    Device_enableCounter(device);
    int result;
    {
        Lock results(meas_data.resultsMutex);
        result = meas_data.waitResult;
    }
    // A failed run or an unused offset leaves the entry at VCO_NOT_MEASURED, which the caller
    // filled in, so the sweep goes on with the next point. The spot frequency must be set before
    // each read, as the read takes no offset of its own.
    for (int k = 0; k < MEAS_VCO_OFFSETS; k++) {
        const double offset = s.offsets[k];
        if (result != 0 || !(offset > 0))
            continue;
        configVCO_setSpotFrequency(device, offset);
        point.pn[k] = float(pn_measure_getSpotSpectrumData(device));
    }
    Device_disableRf(device);
}

// The point's values under resultsMutex, and the count a waiter or the
// last point publishes.
void store(int i, double volts, const Point& point, double kvcoPrevious, double kvcoLast, const Sweep& s)
{
    Lock results(meas_data.resultsMutex);
    array(VCO_VOLTAGE)[i] = float(volts);
    array(VCO_FREQUENCY)[i] = float(point.f);
    // Kvco lags one point behind, since the slope at a point needs the neighbour on each side:
    // point i completes entry i - 1. The last entry has no right neighbour, so it stays 0 until
    // the last point supplies kvcoLast.
    if (i > 0) {
        array(VCO_KVCO)[i - 1] = float(kvcoPrevious);
        array(VCO_KVCO)[s.points - 1] = float(kvcoLast);
    }
    if (s.power)
        array(VCO_POWER)[i] = point.power;
    if (s.current)
        array(VCO_ISUPPLY)[i] = point.current;
    if (s.kpush) {
        // A pushing above 20 % of the carrier per volt is taken for a misreading: at 1 GHz the
        // bound is 200 MHz/V. The previous point's value then stands in, or 0 at point 0.
        const bool plausible = std::fabs(point.kpush) <= 0.2 * point.f;
        array(VCO_KPUSH)[i] = plausible ? float(point.kpush) : i > 0 ? array(VCO_KPUSH)[i - 1] : 0.0f;
    }
    for (int k = 0; k < MEAS_VCO_OFFSETS; k++)
        array(VCO_PN + k)[i] = point.pn[k];
    uint8_t& waiter = meas_data.vcoPreliminaryRequested;
    // From the third point on, the slopes of points 0 and 1 are in place. Clearing the flag makes
    // one request good for one publication, so a waiter that wants more points has to raise it
    // again.
    if ((waiter && i > 1) || i >= s.points - 1) {
        meas_data.vcoPointCount = i + 1;
        if (waiter)
            meas_publishDone(true);
        waiter = 0;
    }
}

// The points measured, one line each.
void printPoints(int points)
{
    for (int i = 0; i < points; i++)
        printd("VCO %3d: %8.3f V %16.1f Hz %8.2f dBm %9.4f A Kvco %12.1f Hz/V Kpush %12.1f Hz/V\n", i,
               double(array(VCO_VOLTAGE)[i]), double(array(VCO_FREQUENCY)[i]), double(array(VCO_POWER)[i]),
               double(array(VCO_ISUPPLY)[i]), double(array(VCO_KVCO)[i]), double(array(VCO_KPUSH)[i]));
}

void finish(DeviceRecord* device, const Sweep& s)
{
    Device_disableCounter(device);
    Device_enableRf(device);
    Device_setDutTuneOutputVoltage(device, s.start);
}

// Set-up steps 2 to 13 of the sweep's settings; the hardware prepared.
Sweep setUp(DeviceRecord* device)
{
    Sweep s{};
    s.supplyVolts = Device_getSupplyOutputVoltage(device, 1);
    const VcoConfig& v = configVCO;
    for (int k = 0; k < MEAS_VCO_OFFSETS; k++)
        s.offsets[k] = v.pnOffsets[k];
    s.kvco = v.kvcoEnabled;
    s.power = v.powerEnabled;
    s.current = v.iSupplyEnabled;
    s.kpush = v.kPushEnabled;
    // The first offset decides for all: if it is 0 or negative, no phase noise is measured even
    // when later offsets are set.
    s.pnPerPoint = v.phaseNoiseEnabled && s.offsets[0] > 0;
    s.fm = Device_isFMNoiseModeSupported(device) != 0;
    setPerPointRange(device, s.fm, s.offsets);

    const double delay = configVCO.tuneDelay;
    // The range is tested before the cast because converting a double that does not fit into
    // uint32_t is undefined. Negative, NaN and oversized delays become 0 and so get the default of
    // 250 us below, whose hundredfold is the 25000 us settling time.
    s.td = delay > 0 && delay < 4294967296.0 ? uint32_t(delay) : 0u;
    double settleUs = 100.0 * s.td;
    if (s.td == 0) {
        settleUs = 25000.0;
        s.td = 250;
    }
    s.dwellUs = configVCO.dwellTime * 1e6;

    s.start = configVCO.voltageStart;
    const double stop = configVCO.voltageStop;
    // The arrays' room bounds the sweep, whatever the record holds.
    s.points = configVCO.voltagePoints < MEAS_VCO_POINTS ? configVCO.voltagePoints : MEAS_VCO_POINTS;
    // Both ends are included: 0 V to 10 V in 5 points gives steps of 2.5 V. A stop not above the
    // start leaves one point and a step of 0, which also keeps the Kvco calculation from dividing
    // by it.
    if (stop > s.start) {
        s.step = s.points >= 2 ? (stop - s.start) / (s.points - 1) : 0.0;
    } else {
        s.step = 0.0;
        s.points = 1;
    }

    if (!Device_isDutTuneOutputVoltageEnabled(device))
        Device_enableDutTuneOutputVoltage(device);
    printd("VCO: DUT tune output at %.3f V\n", Device_getDutTuneOutputVoltage(device));

    s.gate = s.pnPerPoint && configVCO.dutType == 1 ? SLOW_GATE_S : FAST_GATE_S;
    setCounterGate(device, s.gate);

    Device_disableRf(device);
    Device_enableSupplyOutput(device, 1);
    prepareVCOOutputArrays(s.points);

    PnConfig& vco = configVCO.configPN;
    vco.autoFrequency = 1;
    vco.doFrequency = 1;
    vco.doKphi = 1;
    vco.doIfGain = 1;

    Device_setDutTuneOutputVoltage(device, s.start);
    zrstuff_delay_us(uint32_t(s.dwellUs + settleUs));

    configPNPtr->skipPowerReading = 0;
    configPNPtr->ateMode = 1;
    return s;
}

}  // namespace

// Locks resultsMutex itself, so the caller must not hold it. A points value of 0 or less touches
// no array but still clears waitResult.
void prepareVCOOutputArrays(int points)
{
    const int n = points < MEAS_VCO_POINTS ? points : MEAS_VCO_POINTS;
    Lock results(meas_data.resultsMutex);
    for (int i = 0; i < n; i++) {
        array(VCO_VOLTAGE)[i] = -10.0f;
        array(VCO_FREQUENCY)[i] = 0.0f;
        array(VCO_ISUPPLY)[i] = 0.0f;
        array(VCO_KPUSH)[i] = 0.0f;
        array(VCO_KVCO)[i] = 0.0f;
        array(VCO_POWER)[i] = VCO_NOT_MEASURED;
        for (int k = 0; k < MEAS_VCO_OFFSETS; k++)
            array(VCO_PN + k)[i] = VCO_NOT_MEASURED;
    }
    meas_data.waitResult = 0;
}

// f0 must not be 0, which the sweep ensures by ending on such a reading. At 5 V the supply drops
// by 0.25 V; if 1 GHz moves by 100 kHz, the result is 100000 / 0.25 = 400000 Hz/V.
double testKPush(DeviceRecord* device, double volts, double f0)
{
    // No supply voltage, no pushing to measure (and no division by 0).
    if (!(volts > 0))
        return 0.0;
    Device_setSupplyOutputVoltage(device, 1, 0.95 * volts);
    zrstuff_delay_us(PUSH_SETTLE_US);
    double f1 = Device_getDUTFrequency(device, estimate());
    // A reading below half of f0 is not taken as pushing but read once more; the second value is
    // used whatever it is.
    if (f1 / f0 < 0.5)
        f1 = Device_getDUTFrequency(device, estimate());
    // Restored before returning, so that the phase noise run and the next point see the full
    // supply again.
    Device_setSupplyOutputVoltage(device, 1, volts);
    zrstuff_delay_us(PUSH_SETTLE_US);
    return std::trunc(std::fabs(f0 - f1)) / (0.05 * volts);
}

int vcoMeasureFull(DeviceRecord* device)
{
    {
        Lock results(meas_data.resultsMutex);
        meas_data.vcoPreliminaryRequested = 0;
        meas_data.vcoPointCount = 1;
    }
    resetTime();
    const Sweep s = setUp(device);
    if (s.points < 1) {
        finish(device, s);
        return 0;
    }

    // Allows the restart with a longer gate only once; without it a flat tuning curve would
    // restart the sweep at every second point.
    bool slopePending = true;
    double kvcoPrevious = 0.0;
    double kvcoLast = 0.0;
    double gate = s.gate;
    int i = 0;
    double volts = s.start;
    while (i < s.points) {
        if (meas_data.stopRequested.load())
            break;
        Device_setDutTuneOutputVoltage(device, volts);
        settle(s);
        if (i == 0 && !firstPointSearch(device, gate))
            return noSignal();

        Point point;
        for (float& value : point.pn)
            value = VCO_NOT_MEASURED;
        point.f = measureFrequency(device, s);
        if (!(point.f > 0))
            return noSignal();

        if (s.kvco && s.step > 0) {
            const float* f = array(VCO_FREQUENCY);
            if (i == 1) {
                kvcoPrevious = (point.f - f[0]) / s.step;
                if (slopePending) {
                    slopePending = false;
                    // The slope is judged relative to the carrier, since a weak slope needs finer
                    // frequency readings. At 100 MHz, 5 kHz/V gives 5e-5 and the 50 ms gate, 500
                    // Hz/V gives 5e-6 and the 150 ms gate.
                    const double r = std::fabs(std::trunc(kvcoPrevious)) / configPNPtr->frequency;
                    if (r < 1e-4) {
                        gate = r < 1e-5 ? SLOW_GATE_S : MEDIUM_GATE_S;
                        printd("Increase Counter Aperture Time to %0.1f ms\n", gate * 1e3);
                        setCounterGate(device, gate);
                        // Again from the start with the longer gate.
                        i = 0;
                        volts = s.start;
                        continue;
                    }
                }
            } else if (i >= 2) {
                // Central difference for the point before this one: 100, 104 and 110 MHz at 1 V
                // steps give 5 MHz/V for the middle point. The ends use one-sided differences,
                // here 4 and 6 MHz/V.
                kvcoPrevious = (point.f - f[i - 2]) / (2.0 * s.step);
            }
            if (i == s.points - 1 && i >= 1)
                kvcoLast = (point.f - f[i - 1]) / s.step;
        }

        if (s.power) {
            const ZrFrequency at{int64_t(point.f), 0};
            const ZrPower* dBm = Device_quicklyGetPower(device, at);
            if (dBm) {
                point.power = *dBm;
                configPNPtr->power = *dBm;
            }
        }
        if (s.current)
            point.current = float(Device_measureSupplyOutputCurrent(device, 1));
        if (s.kpush)
            point.kpush = testKPush(device, s.supplyVolts, point.f);
        if (s.pnPerPoint)
            measurePhaseNoise(device, s, point);

        // Stored only once every reading is in, so a getter's count never includes a half-measured
        // point.
        store(i, volts, point, kvcoPrevious, kvcoLast, s);
        volts += s.step;
        i++;
    }

    finish(device, s);
    // After a stop request i is the number of points completed, so untouched start values are not
    // printed.
    printPoints(i);
    printTime("completed tests", 0);
    return 0;
}

// ---------------------------------------------------------------- getters

int vco_measure_getVoltage(DeviceRecord*, float** data)
{
    return handOut(VCO_VOLTAGE, data);
}

int vco_measure_getVCOFrequency(DeviceRecord*, float** data)
{
    return handOut(VCO_FREQUENCY, data);
}

int vco_measure_getVCOPower(DeviceRecord*, float** data)
{
    return handOut(VCO_POWER, data);
}

int vco_measure_getKVCO(DeviceRecord*, float** data)
{
    return handOut(VCO_KVCO, data);
}

int vco_measure_getKPush(DeviceRecord*, float** data)
{
    return handOut(VCO_KPUSH, data);
}

int vco_measure_getISupply(DeviceRecord*, float** data)
{
    return handOut(VCO_ISUPPLY, data);
}

int vco_measure_getPNOffset(DeviceRecord*, float** data, int offset)
{
    if (offset < 1 || offset > MEAS_VCO_OFFSETS) {
        *data = nullptr;
        return 0;
    }
    return handOut(VCO_PN + offset - 1, data);
}

int vco_measure_getIteration(DeviceRecord*)
{
    Lock results(meas_data.resultsMutex);
    return meas_data.vcoPointCount;
}

// ---------------------------------------------------------------- waits

namespace {
// A wait for the next points raises the VCO-wait flag.
int waitForSweep(int which, const struct timespec* deadline)
{
    // store reads this same flag under resultsMutex and clears it after publishing.
    const MeasWaitRequest next{&meas_data.vcoPreliminaryRequested};
    return meas_waitForResult(which != 0, meas_data.vcoDoneCond, next, deadline);
}
}  // namespace

int vco_measure_waitForMeasurement(DeviceRecord*, int which)
{
    return waitForSweep(which, nullptr);
}

int vco_measure_timedWaitForMeasurement(DeviceRecord*, int which, int timeoutMs)
{
    const struct timespec deadline = meas_waitDeadline(timeoutMs);
    return waitForSweep(which, &deadline);
}

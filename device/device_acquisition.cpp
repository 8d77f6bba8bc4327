// DUT frequency acquisition: the counter readings the phase-noise search
// and the other modes ask for, the pulsed DUT's triggered captures, and the
// analog boards' counter path.
//
// Two facts shape it: the analog board routes the DUT signal through a
// counter divider of 1, 4, 16 or 32 before the digitiser counts it, so
// every count is multiplied back by the divider in use; and the two
// channels are tuned with their LOs 10 MHz apart, so a DUT above the LO
// shows the smaller beat on the higher LO, one below it the larger.
#include <cmath>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "device/device_model.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/source/zrcont.h"
#include "measure/meas_records.h"

namespace {

constexpr double LO_THRESHOLD_HZ = 2'000'000'000.0;  // below: RF off and no LO
constexpr int CHANNEL_OFFSET_HZ = 10'000'000;          // LO of channel B above A
constexpr int64_t LOW_BAND_LO_HZ = 100'000'000;        // analog boards below the threshold
constexpr double VALID_COUNT_HZ = 1'000'000.0;         // both channels above it
constexpr double SIDE_TOLERANCE_HZ = 100'000.0;
constexpr double AGREEMENT = 5e-6;
constexpr double NOT_FOUND = -200.0;
constexpr double NOT_VALID = -1.0;
constexpr int MEASURE_FAILED = -200;

// Counter settling.
constexpr uint32_t COUNTER_ENABLE_SETTLE_US = 5'000;
constexpr uint32_t DIVIDER_1_4_SETTLE_US = 80'000;
constexpr uint32_t DIVIDER_32_SETTLE_US = 10'000;

// Mux dividers of the counter path and the frequencies that choose them.
constexpr double MUX_1_BELOW_HZ = 30'000'000.0;
constexpr double MUX_4_BELOW_HZ = 80'000'000.0;
constexpr double MUX_16_BELOW_HZ = 350'000'000.0;
constexpr int COUNTER_PATH_DIVIDER = 32;  // the counts at or above the threshold
constexpr int DIVIDER_BEYOND = 256;       // the boards clamp it to 32

// measureFrequency on the 2A board: from prescaler 8 on the tests are
// waived; the counts are scaled by the prescaler times 64.
constexpr int PRESCALER_TESTED_UP_TO = 7;
constexpr int32_t COUNT_SCALE_2A = 64;

// ---- the pulsed DUT's captures
constexpr double PEAK_MIN = 0.75;
constexpr double PEAK_FULL_SCALE = 0.99;
constexpr double LOW_FACTOR = 0.25;
constexpr double PLATEAU_FACTOR = 0.9;
constexpr unsigned MEAN_SAMPLES_MIN = 6;
constexpr double SAMPLE_RATE_HZ = 250'000'000.0;
constexpr double WIDEBAND_SCALE = 32.0;  // the wideband step counts through the divide-by-32 path
constexpr unsigned SAMPLES_FAST = 96'000;
constexpr unsigned SAMPLES_SLOW = 16'000;
constexpr uint16_t DIVIDER_FAST = 8;
constexpr uint16_t DIVIDER_SLOW = 256;
constexpr uint16_t DIVIDER_NARROW_SLOW = 128;
constexpr double SAMPLE_TIME_FAST_MS = 3.072;
constexpr double SAMPLE_TIME_SLOW_MS = 16.384;
constexpr double THRESHOLD_WIDEBAND = 0.8;
constexpr double THRESHOLD_NARROWBAND = 0.98;
constexpr double WIDEBAND_SPREAD_MAX = 0.005;
constexpr double WIDEBAND_LO_DISTANCE_MIN = 1'000'000.0;
constexpr double WIDEBAND_DUTY_MAX = 0.999;
constexpr double WIDEBAND_ABOVE_HZ = 10'000'000.0;
constexpr double NARROWBAND_LO_ABOVE_HZ = 35'000'000.0;
constexpr double NARROWBAND_STEP_HZ = 10'000'000.0;
constexpr double NARROWBAND_TOLERANCE_HZ = 1'000'000.0;
constexpr double PULSED_FOUND_ABOVE_HZ = 1'000'000.0;
constexpr uint32_t LO_SETTLE_US = 20'000;
constexpr uint32_t CAPTURE_SETTLE_US = 100'000;
constexpr uint32_t SLOW_SETTLE_US = 10'000;
constexpr uint32_t NARROWBAND_SETTLE_US = 10'000;
constexpr int PULSED_ATTENUATOR = 2;
constexpr uint32_t PULSED_STEPS_SETUP = 6;
constexpr uint32_t PULSED_STEPS_WIDEBAND = 10;
constexpr unsigned LNA_GAIN_NARROWBAND_DB = 20;

// The capture buffers, allocated once: a detection takes nothing from the
// pool.
float captureA[DEVICE_CAPTURE_SAMPLES_MAX];
float captureB[DEVICE_CAPTURE_SAMPLES_MAX];

double megahertz(double hz)
{
    return hz / 1e6;
}

ZrFrequency wholeHertz(double hz)
{
    ZrFrequency f;
    double2zrfreq(&hz, &f);
    f.fraction = 0;
    return f;
}

double hertzOf(const ZrFrequency& f)
{
    double hz = 0;
    zrfreq2double(&f, &hz);
    return hz;
}

// ---- the analog boards' counter path, B then A where the Part says so
void onAlgs(DeviceRecord* d, int (*op)(AnalogBoard*, uint32_t), uint32_t value)
{
    if (!algReady(d))
        return;
    op(&d->algA, value);
    op(&d->algB, value);
}

void counterOn(DeviceRecord* d, double hz)
{
    if (!algReady(d))
        return;
    TOLV_ALG_enableFrequencyCounter(&d->algA, hz);
    TOLV_ALG_enableFrequencyCounter(&d->algB, hz);
}

void pulseMode(DeviceRecord* d, int on)
{
    if (!algReady(d))
        return;
    TOLV_ALG_enablePULSE(&d->algA, on);
    TOLV_ALG_enablePULSE(&d->algB, on);
}

int prescalerOf(DeviceRecord* d)
{
    return algReady(d) ? TOLV_ALG_getPrescaler(d->currentAlg) : 0;
}

// Below the threshold RF off and the boards in the low band; at or above
// it RF on and both channels at the estimate. The LO of the count.
double tuneForCount(DeviceRecord* d, double estimateHz, bool lowBandBoards)
{
    if (estimateHz < LO_THRESHOLD_HZ) {
        Device_disableRf(d);
        if (lowBandBoards) {
            const ZrFrequency lowBand{LOW_BAND_LO_HZ, 0};
            setFRACFrequency(d, &lowBand, int(LOW_BAND_LO_HZ));
        }
        return 0.0;
    }
    Device_enableRf(d);
    const ZrFrequency lo = wholeHertz(estimateHz);
    setFRACFrequency(d, &lo, CHANNEL_OFFSET_HZ);
    return estimateHz;
}

double pulsedAcquisition(DeviceRecord* d, double lo, double* duty, double* pulseRate)
{
    pulseMode(d, 0);
    if (algReady(d))
        TOLV_ALG_setCounter(&d->algA, COUNTER_PATH_DIVIDER);
    double f = detectFrequencyPulsed(d, lo, COUNTER_PATH_DIVIDER, lo > 0 ? CHANNEL_OFFSET_HZ : 0, duty, pulseRate);
    d->frequency = wholeHertz(f);
    pulseMode(d, 1);
    Device_setLnaGain(d, 0);
    return f > PULSED_FOUND_ABOVE_HZ ? f : NOT_FOUND;
}

void setDividers(DeviceRecord* d, int divider, uint32_t settleUs)
{
    onAlgs(d, TOLV_ALG_setCounter, uint32_t(divider));
    zrstuff_delay_us(settleUs);
}

double getPhaseNoiseDUTFrequency(DeviceRecord* d, double estimateHz, double* duty, double* pulseRate)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    const double lo = tuneForCount(d, estimateHz, true);
    int divider = lo > 0 ? COUNTER_PATH_DIVIDER : 1;
    counterOn(d, 0.0);
    zrstuff_delay_us(COUNTER_ENABLE_SETTLE_US);
    if (configPN.pulse)
        return pulsedAcquisition(d, lo, duty, pulseRate);
    if (divider == 1) {
        printd("getPhaseNoiseDUTFrequency: counter divider 1\n");
        setDividers(d, 1, DIVIDER_1_4_SETTLE_US);
    }
    for (int count = 0;; ++count) {
        double f1 = 0;
        double f2 = 0;
        if (readOutFrequencyCounter(d, estimateHz, &f1, &f2, lo, divider, CHANNEL_OFFSET_HZ)) {
            printd("getPhaseNoiseDUTFrequency:      VALID cnt=%d f1: %5.6f MHz - f2: %5.6f MHz   LO= %5.6f MHz\n", count,
                   megahertz(f1), megahertz(f2), megahertz(lo));
            meas_data.counterDivider = divider;
            const double f = (f1 + f2) * 0.5;
            d->frequency = wholeHertz(f);
            printd("\tgetPhaseNoiseDUTFrequency: sucessfully completed:  f = %.5f MHz   \n", megahertz(f));
            return f;
        }
        printd("getPhaseNoiseDUTFrequency:  NOT VALID cnt=%d f1: %5.6f MHz - f2: %5.6f MHz   LO= %5.6f MHz\n", count,
               megahertz(f1), megahertz(f2), megahertz(lo));
        if (divider == 1) {
            divider = 4;
            setDividers(d, divider, DIVIDER_1_4_SETTLE_US);
        } else if (divider == 4) {
            divider = COUNTER_PATH_DIVIDER;
            setDividers(d, divider, DIVIDER_32_SETTLE_US);
        } else {
            setDividers(d, DIVIDER_BEYOND, DIVIDER_32_SETTLE_US);
            return NOT_FOUND;
        }
    }
}

int disableCounter(DeviceRecord* d)
{
    selectAlgBoardB(d);
    if (algReady(d))
        TOLV_ALG_disableFrequencyCounter(&d->algB);
    selectAlgBoardA(d);
    if (algReady(d))
        TOLV_ALG_disableFrequencyCounter(&d->algA);
    return 0;
}

double getDUTFrequency(DeviceRecord* d, double estimateHz)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    const double lo = tuneForCount(d, estimateHz, false);
    counterOn(d, 0.0);
    zrstuff_delay_us(COUNTER_ENABLE_SETTLE_US);
    double f1 = 0;
    double f2 = 0;
    if (!readOutFrequencyCounter(d, estimateHz, &f1, &f2, lo, d->counterPrescaler, CHANNEL_OFFSET_HZ)) {
        disableCounter(d);
        return NOT_VALID;
    }
    printd("getDUTFrequency:      VALID cnt=%d f1: %5.6f MHz - f2: %5.6f MHz   LO= %5.6f MHz\n", 0, megahertz(f1),
           megahertz(f2), megahertz(lo));
    disableCounter(d);
    return (f1 + f2) * 0.5;
}

int muxDividerFor(double hz)
{
    if (hz < MUX_1_BELOW_HZ)
        return 1;
    if (hz < MUX_4_BELOW_HZ)
        return 4;
    if (hz < MUX_16_BELOW_HZ)
        return 16;
    return COUNTER_PATH_DIVIDER;
}

// The counter path for the active configuration's frequency; board A stays
// selected.
int enableCounter(DeviceRecord* d)
{
    const double hz = configPNPtr ? configPNPtr->frequency : 0.0;
    const int divider = muxDividerFor(hz);
    printd("Device_enableCounter: VCO MODE?  \n");
    const ZrFrequency f = wholeHertz(hz);
    selectAlgBoardB(d);
    if (algReady(d))
        TOLV_ALG_enableFrequencyCounter(&d->algB, hz);
    selectAlgBoardA(d);
    if (algReady(d)) {
        TOLV_ALG_enableFrequencyCounter(&d->algA, hz);
        TOLV_ALG_setFrequency(&d->algA, f);
        TOLV_ALG_setFrequency(&d->algB, f);
    }
    selectAlgBoardB(d);
    if (algReady(d))
        TOLV_ALG_setCounter(&d->algB, uint32_t(divider));
    selectAlgBoardA(d);
    if (algReady(d))
        TOLV_ALG_setCounter(&d->algA, uint32_t(divider));
    d->counterPrescaler = divider * prescalerOf(d);
    return 0;
}

unsigned getPrescaler(DeviceRecord* d)
{
    return unsigned(prescalerOf(d));
}

void storeMeasured(DeviceRecord* d, const ZrFrequency& count, int32_t factor)
{
    zrfreqMultiplyByInt32(&d->measuredFrequency, &count, factor);
    d->frequency = d->measuredFrequency;
}

// The 2A board's two-channel count: the tests apply up to prescaler 7 only,
// and only where they apply is the ratio taken.
int measureFrequency2A(DeviceRecord* d)
{
    ZrFrequency countA{};
    ZrFrequency countB{};
    if (int result = TOLV_ADFPGA_countFrequencyAdc(d->digitizer, &countA, &countB))
        return result;
    const int prescaler = prescalerOf(d);
    const double fa = hertzOf(countA);
    const double fb = hertzOf(countB);
    if (prescaler <= PRESCALER_TESTED_UP_TO) {
        if (fa < VALID_COUNT_HZ || fb < VALID_COUNT_HZ)
            return MEASURE_FAILED;
        if (std::trunc(std::fabs(fa - fb)) / fa > AGREEMENT)
            return MEASURE_FAILED;
    }
    storeMeasured(d, fa > VALID_COUNT_HZ ? countA : countB, prescaler * COUNT_SCALE_2A);
    return 0;
}

int measureFrequency(DeviceRecord* d)
{
    if (device_config_usesTOLV_ALG_2A())
        return measureFrequency2A(d);
    printd("start TOLV_ADFPGA_countFrequency \n");
    ZrFrequency count{};
    int result = TOLV_ADFPGA_countFrequency(d->digitizer, &count);
    printd("measureFrequency: frequency %.6f \n", megahertz(hertzOf(count)));
    if (result)
        return result;
    const int prescaler = prescalerOf(d);
    const int total = algReady(d) ? prescaler * TOLV_ALG_getCounter(d->currentAlg) : 0;
    printd("measureFrequency: prescaler %d \n", prescaler);
    printd("measureFrequency: cnt*prescaler %d \n", total);
    storeMeasured(d, count, total);
    return 0;
}

// ---- the pulsed DUT
// One channel's samples through its handler until all have come or the
// handler has nothing (the feature absent).
void readChannel(DeviceRecord* d, int (*handler)(DeviceRecord*, int, unsigned, char*), float* samples, unsigned count)
{
    memset(samples, 0, count * sizeof(float));
    char* bytes = reinterpret_cast<char*>(samples);
    const unsigned wanted = count * unsigned(sizeof(float));
    unsigned received = 0;
    while (received < wanted) {
        int n = handler(d, int(wanted - received), received, bytes + received);
        if (n <= 0)
            break;
        received += unsigned(n) < wanted - received ? unsigned(n) : wanted - received;
    }
}

// Index of the first sample from i on that fails keep, within count.
template <typename Keep>
unsigned runEnd(const float* b, unsigned i, unsigned count, Keep keep)
{
    while (i < count && keep(double(b[i])))
        ++i;
    return i;
}

void capture(DeviceRecord* d, unsigned samples, uint16_t divider)
{
    Device_setFvstASamplesCount(d, samples);
    Device_setFvstBSamplesCount(d, samples);
    Device_setFvstADivider(d, divider);
    Device_setFvstBDivider(d, divider);
}

// The wideband estimate on the side of the LO the two counts tell.
void wideSide(double lo, unsigned offsetHz, double* fA, double* fB)
{
    if (*fA > *fB || lo == 0) {
        *fA = lo + *fA;
        *fB = *fB + lo + offsetHz;
    } else {
        *fA = lo - *fA;
        *fB = lo - *fB + offsetHz;
    }
}

bool wideSpreadOrNearLo(double fA, double fB, double lo)
{
    return std::fabs(fA - fB) / fA > WIDEBAND_SPREAD_MAX || std::fabs(fA - lo) < WIDEBAND_LO_DISTANCE_MIN;
}

// One wideband step at the divider: fA, fB as the divide-by-32 path sees
// them, channel B again with the LO one offset up when the first beat
// allows.
void wideband(DeviceRecord* d, double lo, const ZrFrequency& loHz, unsigned offsetHz, unsigned samples,
              uint16_t divider, bool settle, double* fA, double* fB, double* duty, double* pulseRate)
{
    double a = 0;
    double b = 0;
    getFreqfromADC(d, &a, &b, samples, divider, THRESHOLD_WIDEBAND, duty, pulseRate);
    *fA = WIDEBAND_SCALE * a;
    *fB = WIDEBAND_SCALE * b;
    if (settle)
        zrstuff_delay_us(CAPTURE_SETTLE_US);
    if (lo > 0 && *fA > WIDEBAND_ABOVE_HZ) {
        ZrFrequency up = loHz;
        up.integer += offsetHz;
        setFRACFrequency(d, &up, int(offsetHz));
        if (settle)
            zrstuff_delay_us(LO_SETTLE_US);
        getFreqfromADC(d, &a, &b, samples, divider, THRESHOLD_WIDEBAND, duty, pulseRate);
        *fB = WIDEBAND_SCALE * b;
    }
    wideSide(lo, offsetHz, fA, fB);
}

double narrowbandBeat(DeviceRecord* d, int64_t loHz, uint16_t divider, double* duty, double* pulseRate)
{
    ZrFrequency lo{loHz, 0};
    Device_setFrequencyFixed(d, &lo);
    zrstuff_delay_us(NARROWBAND_SETTLE_US);
    double a = 0;
    double b = 0;
    getFreqfromADC(d, &a, &b, SAMPLES_FAST, divider, THRESHOLD_NARROWBAND, duty, pulseRate);
    return a;
}

constexpr OpBinding bindings[] = {
    OP_BIND(Device_getPhaseNoiseDUTFrequency, getPhaseNoiseDUTFrequency),
    OP_BIND(Device_getDUTFrequency, getDUTFrequency),
    OP_BIND(Device_measureFrequency, measureFrequency),
    OP_BIND(Device_enableCounter, enableCounter),
    OP_BIND(Device_disableCounter, disableCounter),
    OP_BIND(Device_getPrescaler, getPrescaler),
};

}  // namespace

const std::span<const OpBinding> device_acquisitionBindings{bindings};

int setFRACFrequency(DeviceRecord* d, const ZrFrequency* lo, int offsetHz)
{
    if (int refused = device_refuseWhileVcoCalibrates(d))
        return refused;
    d->frequency = *lo;
    if (algReady(d)) {
        TOLV_ALG_setFrequency(&d->algA, *lo);
        TOLV_ALG_setFrequency(&d->algB, *lo);
    }
    const ZrFrequency mixer = device_mixerFrequency(d, lo);
    if (!Device_isRfEnabled(d)) {
        ZRCONT_ioupdate();
        return 0;
    }
    if (d->synthA && TOLV_IS_setFRACFrequency(d->synthA, &mixer, device_dutPath(d, &d->algA)) != 0)
        printd("setFRACFrequency: ------------------>  error locking channel A\n");
    ZrFrequency mixerB = mixer;
    mixerB.integer += offsetHz;
    if (d->synthB && TOLV_IS_setFRACFrequency(d->synthB, &mixerB, device_dutPath(d, &d->algB)) != 0)
        printd("setFRACFrequency: ------------------> error locking channel B\n");
    ZRCONT_ioupdate();
    return 0;
}

// The side test is one-sided as the instrument has always made it: a DUT
// between the two LOs is taken as below and fails the agreement test.
int readOutFrequencyCounter(DeviceRecord* d, double, double* f1, double* f2, double loHz, int divider, int offsetHz)
{
    ZrFrequency countA{};
    ZrFrequency countB{};
    TOLV_ADFPGA_countFrequencyAdc(d->digitizer, &countA, &countB);
    *f1 = divider * hertzOf(countA);
    *f2 = divider * hertzOf(countB);
    if (loHz > 0 && *f1 > VALID_COUNT_HZ && *f2 > VALID_COUNT_HZ &&
        std::fabs(*f2 - *f1) - offsetHz < SIDE_TOLERANCE_HZ) {
        if (*f2 < *f1) {
            *f1 = loHz + *f1;
            *f2 = *f2 + (loHz + offsetHz);
        } else {
            *f1 = loHz - *f1;
            *f2 = (loHz + offsetHz) - *f2;
        }
    }
    return *f1 > 0 && std::fabs(*f1 - *f2) / *f1 < AGREEMENT ? 1 : 0;
}

double getFreqfromADC(DeviceRecord* d, double* freqA, double* freqB, unsigned samples, uint16_t divider,
                      double threshold, double* duty, double* pulseRate)
{
    *freqA = *freqB = 0;
    if (samples > DEVICE_CAPTURE_SAMPLES_MAX)
        return 0.0;
    Device_captureFvstSamples(d);
    Device_fvstAGetHBytes(d);
    Device_fvstBGetHBytes(d);
    readChannel(d, Device_fvstAHandler, captureA, samples);
    readChannel(d, Device_fvstBHandler, captureB, samples);
    const float* b = captureB;

    double peak = 0;
    for (unsigned i = 0; i < samples && peak < PEAK_FULL_SCALE; ++i)
        if (double(b[i]) > peak)
            peak = double(b[i]);
    if (samples == 0 || peak < PEAK_MIN) {
        printd("getFreqfromADC  (samples=%d/div=%d)  maxAmpl=%.2f --> NOTHING FOUND\n", int(samples), int(divider), peak);
        return -1.0;
    }
    const double high = threshold * peak;
    const double low = LOW_FACTOR * threshold * peak;
    const double plateau = PLATEAU_FACTOR * threshold * peak;
    auto atLeast = [](double level) { return [level](double v) { return v >= level; }; };
    auto below = [](double level) { return [level](double v) { return v < level; }; };

    // One period as an on run (at the plateau) and an off run (below the
    // low threshold), the edges between them skipped.
    unsigned on = 0;
    unsigned off = 0;
    unsigned i = 0;
    if (double(b[0]) >= high) {
        i = runEnd(b, i, samples, atLeast(low));
        unsigned end = runEnd(b, i, samples, below(low));
        off = end - i;
        i = runEnd(b, end, samples, below(high));
        on = runEnd(b, i, samples, atLeast(plateau)) - i;
    } else {
        i = runEnd(b, i, samples, below(high));
        unsigned end = runEnd(b, i, samples, atLeast(plateau));
        on = end - i;
        i = runEnd(b, end, samples, atLeast(low));
        off = runEnd(b, i, samples, below(low)) - i;
    }
    printd("on=%d   off=%d\n", int(on), int(off));

    double sum = 0;
    unsigned n = 0;
    for (unsigned k = 0; k < samples; ++k) {
        if (double(b[k]) >= high) {
            sum += double(captureA[k]);
            ++n;
        }
    }
    *duty = on >= 1 ? double(on) / double(on + off) : 1.0;
    *pulseRate = on + off >= 1 ? SAMPLE_RATE_HZ / double(on + off) / divider : 0.0;
    if (n < MEAN_SAMPLES_MIN)
        return 0.0;
    *freqA = *freqB = sum / n;
    return *freqA;
}

double detectFrequencyPulsed(DeviceRecord* d, double lo, int, unsigned offsetHz, double* duty, double* pulseRate)
{
    Device_setAttenuationIndexChannelAB(d, PULSED_ATTENUATOR, PULSED_STEPS_SETUP, PULSED_STEPS_SETUP);
    Device_enableDemodMonoA(d);
    Device_setDemodAFM(d);
    Device_setDemodBAM(d);
    capture(d, SAMPLES_FAST, DIVIDER_FAST);
    Device_disableContinousCapture(d);
    Device_setTriggerSourceImmediate(d);
    const ZrFrequency loHz = wholeHertz(lo);

    if (lo > 0) {
        setFRACFrequency(d, &loHz, int(offsetHz));
        zrstuff_delay_us(LO_SETTLE_US);
        zrstuff_delay_us(CAPTURE_SETTLE_US);
    }
    Device_setAttenuationIndexChannelAB(d, PULSED_ATTENUATOR, PULSED_STEPS_WIDEBAND, PULSED_STEPS_WIDEBAND);
    double fA = 0;
    double fB = 0;
    wideband(d, lo, loHz, offsetHz, SAMPLES_FAST, DIVIDER_FAST, true, &fA, &fB, duty, pulseRate);
    printd("detectFrequencyPulsed: WIDEBAND DIV=8:  div=%d sampT=%.3f ms LO=%.3f MHz -->  chA = %.3f MHz chB = %.3f "
           "MHz\n",
           DIVIDER_FAST, SAMPLE_TIME_FAST_MS, megahertz(lo), megahertz(fA), megahertz(fB));

    bool slow = false;
    if (wideSpreadOrNearLo(fA, fB, lo) || *duty > WIDEBAND_DUTY_MAX) {
        slow = true;
        setFRACFrequency(d, &loHz, int(offsetHz));
        capture(d, SAMPLES_SLOW, DIVIDER_SLOW);
        zrstuff_delay_us(SLOW_SETTLE_US);
        wideband(d, lo, loHz, offsetHz, SAMPLES_SLOW, DIVIDER_SLOW, false, &fA, &fB, duty, pulseRate);
        if (wideSpreadOrNearLo(fA, fB, lo))
            return 0.0;
    }
    printd("detectFrequencyPulsed: WIDEBAND successfull:  div=%d sampT=%.3f ms LO=%.3f MHz -->  chA = %.3f MHz chB = "
           "%.3f MHz\n",
           slow ? DIVIDER_SLOW : DIVIDER_FAST, slow ? SAMPLE_TIME_SLOW_MS : SAMPLE_TIME_FAST_MS, megahertz(lo),
           megahertz(fA), megahertz(fB));
    Device_disableCounter(d);
    Device_setLnaGain(d, LNA_GAIN_NARROWBAND_DB);
    Device_enableRf(d);
    Device_disableRfOneChannel(d, 2);

    // Narrowband: the beat itself, 35 MHz below an LO on a whole MHz, then
    // with the LO one channel offset lower.
    const uint16_t narrowDivider = slow ? DIVIDER_NARROW_SLOW : DIVIDER_FAST;
    capture(d, SAMPLES_FAST, narrowDivider);
    selectAlgBoardB(d);
    if (algReady(d))
        TOLV_ALG_setIFMuxDC(&d->algB);
    selectAlgBoardA(d);
    if (algReady(d))
        TOLV_ALG_setIFMuxDC(&d->algA);
    const double narrowLo = std::floor(((fA + fB) / 2 + NARROWBAND_LO_ABOVE_HZ) / 1e6) * 1e6;
    printd("detectFrequencyPulsed: NARROWBAND: On ch1 set LO     --->  %.3f MHz\n", megahertz(narrowLo));
    const int64_t narrowLoHz = wholeHertz(narrowLo).integer;
    const double b1 = narrowbandBeat(d, narrowLoHz, narrowDivider, duty, pulseRate);
    if (b1 <= 0)
        return 0.0;
    const int64_t lo2 = narrowLoHz - int64_t(NARROWBAND_STEP_HZ);
    const double b2 = narrowbandBeat(d, lo2, narrowDivider, duty, pulseRate);
    Device_setLnaGain(d, 0);
    // The beat must have moved by about the LO step.
    if (std::fabs(std::fabs(b1 - b2) - NARROWBAND_STEP_HZ) >= NARROWBAND_TOLERANCE_HZ)
        return 0.0;
    printd("detectFrequencyPulsed: NARROWBAND successfull: div=%d sampT=%.3f ms   --->  %.3f MHz \n", narrowDivider,
           narrowDivider * double(SAMPLES_FAST) / 125'000.0, megahertz(double(lo2) - b2));
    return b1 > b2 ? double(lo2) - b2 : double(lo2) + b2;
}

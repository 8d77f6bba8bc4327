#include "measure/pn_crosscorr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "measure/meas_convert.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/pn_common.h"
#include "measure/pn_lock.h"
#include "measure/pn_results.h"
#include "measure/spur_detector.h"
#include "measure/staging.h"

namespace {

using M = MeasurementMode;

constexpr double TWO_PI = 2.0 * M_PI;
// A magnitude of zero (no bins reached the point, or they cancelled) is
// taken as the smallest positive normal float, so the trace stays finite.
constexpr double MAGNITUDE_FLOOR = double(std::numeric_limits<float>::min());
constexpr double DEEMBED_STOP_DB = 0.1;
constexpr double DEEMBED_REACH = 10.0;  // offsets below 10 x wn
constexpr int DEEMBED_PRINT_EVERY = 80;

// The spurs of the imaginary trace: searched like the published ones, kept
// apart so the published list stays the magnitude trace's.
int imagSpurCount;
float imagSpurLevels[MEAS_MAX_SPURS + 1];
float imagSpurFrequencies[MEAS_MAX_SPURS + 1];

// One complex bin as the digitiser delivers it.
struct Bin {
    float re;
    float im;
};

// One stage of the last capture.
struct StageBins {
    const Bin* bins = nullptr;
    int count = 0;       // whole bins delivered
    double fs = 0.0;     // Hz
    int samples = 0;     // the stage's samples count N
    bool usable() const { return bins != nullptr && count > 0 && samples > 1 && fs > 0.0; }
};

StageBins stageBins(DeviceRecord* device, int stage)
{
    StageBins s;
    void* buffer = nullptr;
    const int32_t bytes = Device_getPhaseNoiseFdBuffer(device, stage, &buffer, nullptr);
    s.bins = static_cast<const Bin*>(buffer);
    s.count = bytes > 0 ? int(bytes / int32_t(sizeof(Bin))) : 0;
    s.fs = Device_getFdSamplingFreq(device, stage);
    s.samples = int(Device_getFdSamplesCount(device, stage));
    return s;
}

// What one publication divides by and reports.
struct Publication {
    double gainDb;       // the gain normalisation G
    double divisor;      // the magnitude is divided by it ...
    double factor;       // ... and multiplied by this
    int average;         // 1-based
    int correlations;    // reported as preliminaryCorrelations
    bool withPower;      // the DUT power goes into the test set too
};

double gainNormalisation(DeviceRecord* device, const PnConfig* p)
{
    // A prescaler below 1 counts as 1, as in the spur detector.
    const unsigned prescaler = std::max(Device_getPrescaler(device), 1u);
    return 10.0 * std::log10(kphi_volts(p->kphiA)) + 10.0 * std::log10(kphi_volts(p->kphiB)) + p->gain -
           20.0 * std::log10(double(prescaler));
}

// index truncated into 0 .. count - 1 (NaN gives 0).
int clampIndex(double index, int count)
{
    if (index >= double(count - 1))
        return count - 1;
    return index > 0.0 ? int(index) : 0;
}


// pn_crosscorr_accumulateCapture, or with the nearest bin.
void accumulateCapture(DeviceRecord* device, const StagePlan* plan, bool nearest)
{
    MeasData& m = meas_data;
    const float* grid = m.offsetGrid;
    double* re = m.accumulators[0];
    double* im = m.accumulators[1];
    const int stages = staging_stageCount(plan);
    int p = m.pointCount - 1;
    for (int k = 0; k < stages && p >= 0; k++) {
        const bool last = k == stages - 1;
        const StageBins s = stageBins(device, k);
        const double scale = s.usable() ? 2.0 * (s.samples - 1) / s.fs : 0.0;
        const double binHz = s.usable() ? s.fs * 0.5 / (s.samples - 1) : 0.0;  // f_j = j fs / (2 (N - 1))
        const float perBin = float(1.0 / binHz);
        for (; p >= 0 && (last || grid[p] >= plan->stageLow[k]); p--) {
            if (!s.usable())
                continue;
            const float offset = grid[p];
            if (nearest) {
                const Bin& b = s.bins[clampIndex(double(offset) * scale + 0.5, s.count)];
                re[p] += double(b.re);
                im[p] += double(b.im);
                continue;
            }
            const int j0 = clampIndex(double(offset) * scale, s.count);
            const int j1 = std::min(j0 + 1, s.count - 1);
            const Bin& b0 = s.bins[j0];
            const Bin& b1 = s.bins[j1];
            float vRe = b0.re;
            float vIm = b0.im;
            if (j1 != j0) {
                const float t = (offset - float(j0 * binHz)) * perBin;
                vRe = (b1.re - b0.re) * t + b0.re;
                vIm = (b1.im - b0.im) * t + b0.im;
            }
            re[p] += double(vRe);
            im[p] += double(vIm);
        }
    }
}

void zeroAccumulators(int n)
{
    std::fill_n(meas_data.accumulators[0], n, 0.0);
    std::fill_n(meas_data.accumulators[1], n, 0.0);
}

// The traces from the accumulators, with resultsMutex held.
void publish(DeviceRecord* device, const Publication& pub)
{
    MeasData& m = meas_data;
    PnConfig* p = configPNPtr;
    const int n = m.pointCount;
    printd("     > saving preliminary results\n");
    const double* re = m.accumulators[0];
    const double* im = m.accumulators[1];
    const double a = pub.average;
    for (int i = 0; i < n; i++) {
        const double magnitude = std::max(std::sqrt(re[i] * re[i] + im[i] * im[i]) / pub.divisor * pub.factor,
                                          MAGNITUDE_FLOOR);
        const double imaginary = std::max(std::fabs(im[i]) / pub.divisor * pub.factor, MAGNITUDE_FLOOR);
        const double level = 10.0 * std::log10(magnitude) - pub.gainDb;
        const double imagLevel = 10.0 * std::log10(imaginary) - pub.gainDb;
        m.workTrace1[i] = float(((a - 1.0) * m.workTrace1[i] + level) / a);
        m.workTrace2[i] = float(((a - 1.0) * m.workTrace2[i] + imagLevel) / a);
    }
    std::memcpy(m.pnTrace, m.workTrace1, sizeof(float) * size_t(n));
    std::memcpy(m.imagTrace, m.workTrace2, sizeof(float) * size_t(n));
    deembed();
    Device_calibrateTOLVGain(device, n, m.offsetGrid, m.pnTrace);
    Device_calibrateTOLVGain(device, n, m.offsetGrid, m.imagTrace);
    std::memcpy(m.powerTrace, m.pnTrace, sizeof(float) * size_t(n));

    if (p->spurOmission) {
        spur_detector_detectSpurs(device, m.pnTrace, m.offsetGrid, n);
        spur_detector_detectSpursInto(device, m.imagTrace, m.offsetGrid, n,
                                      SpurList{&imagSpurCount, imagSpurLevels, imagSpurFrequencies});
    } else {
        printd("     > Spur Detection: NO\n");
    }
    applySmoothing();
    applySmoothingImag();

    m.preliminaryCorrelations = pub.correlations;
    m.preliminaryIterations = pub.average;
    insertTestSetPowerFreq(1, p->frequency, pub.withPower ? 1 : 0, p->power);
    insertTestSetOffsets(device);
    // A request for n averages is answered once n are in.
    if (m.preliminaryRequested && m.preliminaryTarget <= pub.average) {
        meas_publishDone(false);
        m.preliminaryRequested = 0;
    }
}

// A final result waits for the lock; a preliminary one is made only in the
// first average and only when no reader holds the lock, and only when
// asked for from this average on.
void offerResults(DeviceRecord* device, const Publication& pub, bool final)
{
    MeasData& m = meas_data;
    std::unique_lock<std::mutex> results(m.resultsMutex, std::defer_lock);
    if (final)
        results.lock();
    else if (pub.average == 1)
        (void)results.try_lock();
    if (!results.owns_lock()) {
        printd("     > not saving preliminary results because data are being accessed by user.\n");
        return;
    }
    if (final || (m.preliminaryRequested && m.preliminaryTarget <= pub.average))
        publish(device, pub);
}

bool stopped(void)
{
    if (meas_data.stopRequested.load() == 0)
        return false;
    printd("   > Measurement stopped\n");
    return true;
}

// The FFT bins of each stage inside its limits, from the last stage (the
// lowest offsets) up; the number of offsets written.
int binGrid(DeviceRecord* device, const StagePlan* plan, const PnConfig* p, float* grid)
{
    int n = 0;
    for (int k = staging_stageCount(plan) - 1; k >= 0; k--) {
        const double samples = double(Device_getFdSamplesCount(device, k));
        const double width = Device_getFdSamplingFreq(device, k) / (2.0 * samples);
        if (!(width > 0.0) || !std::isfinite(width))
            continue;
        const double lo = std::max(plan->stageLow[k], p->offsetMin);
        const double hi = std::min(plan->stageHigh[k], p->offsetMax);
        const double end = std::min(samples, std::trunc(hi / width) + 1.0);
        for (double j = std::trunc(lo / width) + 1.0; j < end && n < int(MEAS_MAX_POINTS); j++)
            grid[n++] = float(j * width);
    }
    return n;
}

void logGrid(const PnConfig* p, float* grid, int n)
{
    const double ratio = p->offsetMax / p->offsetMin;
    for (int i = 0; i < n; i++)
        grid[i] = float(n > 1 ? p->offsetMin * std::pow(ratio, double(i) / double(n - 1)) : p->offsetMin);
}

void clearPreliminary(void)
{
    meas_data.preliminaryIterations = 0;
    meas_data.preliminaryTarget = 0;
    meas_data.waitResult = 0;
}

}  // namespace

namespace {

// What both loops start from: G, the grid and the staging factor (at least 1).
struct RunStart {
    const PnConfig* record;
    double gainDb;
    int stagingFactor;
};

RunStart startRun(DeviceRecord* device)
{
    const PnConfig* p = configPNPtr;
    const double gainDb = gainNormalisation(device, p);
    prepareOutputArrays(device, &meas_data.stagePlan);
    return RunStart{p, gainDb, std::max(staging_factor(&meas_data.stagePlan), 1)};
}

}  // namespace

void prepareOutputArrays(DeviceRecord* device, StagePlan* plan)
{
    PnConfig* p = configPNPtr;
    MeasData& m = meas_data;
    printd("final staging before measurement: %d corr, %.2fHz - %.2fHz\n", p->correlations, p->offsetMin,
           p->offsetMax);
    // The active record's grid is rebuilt; the plan only in the modes whose
    // record it is (the others build their own).
    p->gridStale = 1;
    if (measure_modeIs(M::PN, M::INTN))
        config_staging(device);

    std::lock_guard<std::mutex> results(m.resultsMutex);
    if (p->pointsPerDecade < 1) {
        p->gridStale = 0;
        m.pointCount = binGrid(device, plan, p, m.offsetGrid);
    } else {
        const long long points = (long long)staging_stageCount(plan) * p->pointsPerDecade + 1;
        const int n = int(std::min(points, (long long)MEAS_MAX_POINTS));
        m.pointCount = n;
        if (n < 1) {
            clearPreliminary();
            return;
        }
        if (p->gridStale) {
            p->gridStale = 0;
            logGrid(p, m.offsetGrid, n);
        }
    }
    clearPreliminary();
    const size_t n = size_t(std::max(m.pointCount, 0));
    std::fill_n(m.workTrace1, n, 0.0f);
    std::fill_n(m.workTrace2, n, 0.0f);
    for (double* accumulator : m.accumulators)
        std::fill_n(accumulator, n, 0.0);
}

void measurePhaseNoise(DeviceRecord* device)
{
    MeasData& m = meas_data;
    const RunStart run = startRun(device);
    const int step = run.stagingFactor;
    const int wanted = run.record->correlations;
    const int averages = run.record->iterations;
    const double gainDb = run.gainDb;
    for (int a = 1; a <= averages; a++) {
        // The capture that reaches or passes the correlations asked for is
        // final, so every average ends with a result.
        for (int c = step;; c += step) {
            printd("   > iteration (average %d/%d, correlation %d/%d[+%d])\n", a, averages, c, wanted, step);
            if (stopped())
                break;
            Device_capturePhaseNoiseFdSamples(device);
            pn_crosscorr_accumulateCapture(device, &m.stagePlan);
            printTime("completed data acquisition step", 1);
            const bool final = c >= wanted;
            offerResults(device, Publication{gainDb, double(c), double(step), a, c, true}, final);
            if (final)
                break;
        }
        zeroAccumulators(m.pointCount);
    }
    zeroAccumulators(m.pointCount);
}

void pn_crosscorr_accumulateCapture(DeviceRecord* device, const StagePlan* plan)
{
    accumulateCapture(device, plan, false);
}

void pn_crosscorr_publish(DeviceRecord* device, double gainDb, int average, int correlations, int step)
{
    publish(device, Publication{gainDb, double(correlations), double(step), average, correlations, true});
}

void deembed(void)
{
    MeasData& m = meas_data;
    const double wn = m.loopA.wn;
    const double zeta = m.loopA.zeta;
    printd("   deembed: BW=%.1f Hz, zeta=%.2f\n", wn / TWO_PI, zeta);
    printd("   deembed: go!   wn=%.1f Hz   z=%.1f\n", wn, zeta);
    const double wn2 = wn * wn;
    // The offset in Hz is compared with wn in rad/s, as the loop design
    // reports it.
    for (int i = 0; i < m.pointCount && m.offsetGrid[i] < DEEMBED_REACH * wn; i++) {
        const double w = TWO_PI * m.offsetGrid[i];
        const double w2 = w * w;
        const double h = w2 / std::sqrt(wn2 * wn2 + w2 * w2 + 2.0 * (2.0 * zeta * zeta - 1.0) * wn2 * w2);
        const double correction = 10.0 * std::log10(1.0 / (h * h));
        m.pnTrace[i] = float(m.pnTrace[i] + correction);
        m.imagTrace[i] = float(m.imagTrace[i] + correction);
        if (i % DEEMBED_PRINT_EVERY == 0)
            printd("   deembed subS: f=%.2f Hz, corr=%.1f dB  zeta=%.1f  fn=%.1f \n", double(m.offsetGrid[i]),
                   correction, zeta, wn / 6.28);
        if (correction <= DEEMBED_STOP_DB)
            break;
    }
}

void getRAWdata(DeviceRecord* device)
{
    MeasData& m = meas_data;
    const RunStart run = startRun(device);
    const PnConfig* p = run.record;
    const int captures = run.stagingFactor;
    const int averages = p->iterations;
    const double gainDb = run.gainDb;
    for (int a = 1; a <= averages; a++) {
        for (int r = 1; r <= captures; r++) {
            printd("   > iteration (average %d/%d, capture %d/%d)\n", a, averages, r, captures);
            if (stopped())
                break;
            Device_capturePhaseNoiseFdSamples(device);
            accumulateCapture(device, &m.stagePlan, true);
            printTime("completed data acquisition", 1);
            const bool final = r == captures;
            const int reported = final && a < averages ? 0 : int((long long)p->correlations * r / captures);
            offerResults(device, Publication{gainDb, double(r), 1.0, a, reported, false}, final);
        }
        zeroAccumulators(m.pointCount);
    }
    zeroAccumulators(m.pointCount);
}

int getNumberOfStages(double x)
{
    // Limited before the conversion; a minimum that is no positive finite
    // number gives all six.
    if (!(x > 0.0) || !std::isfinite(x))
        return 6;
    return int(std::clamp(6.0 - std::log10(x), 1.0, 6.0));
}

int getNumberOfSamples(int k)
{
    const int iterations = configPNPtr->iterations;
    const double blocks = std::ceil(double(iterations - 1) / 3.0 + 1.0);
    const int samples = 1 << meas_saturate<int>(std::ceil(std::log2(blocks * 256.0)));
    const int shift = 3 * k - 3;
    return shift >= 0 ? samples << shift : samples >> -shift;
}

int lock(DeviceRecord* device)
{
    return pn_measure_lock(device);
}

/*
 * Measures a spectrum on channel B by stepping through the span in chunks and capturing each chunk
 * with two LO placements. The sweep keeps the smaller magnitude of each bin pair, which suppresses
 * images that show in only one capture, then folds the bins into output points by peak and
 * averages these over the iterations. run() must clear the outputs, fill the bin offsets and set
 * the digitiser before the sweep starts. Results live in meas_data: the spectrum is published
 * under resultsMutex, while a few single values are read without a lock through relaxed atomics.
 */
#include "measure/spec_measure.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_convert.h"
#include "measure/meas_records.h"
#include "measure/pn_results.h"
#include "measure/staging.h"
#include "remote/scpi/statusregister.h"

namespace {

// Written by the sweep, read by the getters without a lock.
template <typename T>
void publishRelaxed(T& field, T value)
{
    // Relaxed order keeps one value whole but orders nothing else, so two fields read one after
    // the other may belong to different captures.
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <typename T>
T readRelaxed(T& field)
{
    return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

}  // namespace

double spec_measure_getRequestedRBW(DeviceRecord*)
{
    const SpecConfig& s = configSPEC;
    // Automatic mode asks for two point widths: a 100 MHz span over 1000 points gives 200 kHz.
    if (s.autoRbw)
        return 2.0 * (s.freqStop - s.freqStart) / s.points;
    return s.rbw;
}

int spec_measure_getENBWVectIndex(double requested)
{
    // Takes the first entry not above the request, which needs the table in descending order. If
    // it held 100, 50 and 20, a request of 60 would choose 50, and one of 5 would fall through to
    // the last entry although that is wider than asked.
    for (int i = 0; i < SPEC_RBW_ENTRIES - 1; i++)
        if (ENBWVect[i] <= requested)
            return i;
    return SPEC_RBW_ENTRIES - 1;
}

double spec_measure_getRBW(DeviceRecord* device)
{
    return ENBWVect[spec_measure_getENBWVectIndex(spec_measure_getRequestedRBW(device))];
}

double spec_measure_getMinRBW(DeviceRecord*)
{
    return ENBWVect[SPEC_RBW_ENTRIES - 1];
}

double spec_measure_getMaxRBW(DeviceRecord*)
{
    return ENBWVect[0];
}

// Written by the sweep on the measurement thread; read without a lock.
double spec_measure_getFreqLOMeas1(DeviceRecord*)
{
    return readRelaxed(meas_data.specLoFrequency1);
}

double spec_measure_getFreqLOMeas2(DeviceRecord*)
{
    return readRelaxed(meas_data.specLoFrequency2);
}

int spec_measure_getDutPath(DeviceRecord*)
{
    return readRelaxed(meas_data.specDutPath);
}

// ---------------------------------------------------------------- plan

SpecPlan spec_measure_plan(double start, double stop, double requestedRbw)
{
    SpecPlan plan;
    // One table index fixes the resolution, stage and FFT size together, so these tables must stay
    // aligned entry by entry.
    plan.entry = spec_measure_getENBWVectIndex(requestedRbw);
    plan.stage = stageVect[plan.entry];
    plan.fftSize = nfftVect[plan.entry];
    plan.bins = plan.fftSize / 2;
    plan.rate = STAGE_SAMPLE_RATE[plan.stage];
    plan.binWidth = plan.rate / plan.fftSize;
    plan.chunkBins = meas_saturate<unsigned>(specStageSpan[plan.stage] / plan.binWidth - 12.0);
    plan.chunkSpan = plan.chunkBins * plan.binWidth;
    // The added 1.0 gives the remainder of the range a chunk of its own. A range of exactly two
    // chunk spans gets three chunks; the extra one matters because an output point closes only
    // when a later bin reaches its upper edge.
    plan.chunks = meas_saturate<int>((stop - start) / plan.chunkSpan + 1.0);
    return plan;
}

// ---------------------------------------------------------------- sweep

// Built without errno (CMakeLists.txt), so the pass vectorises.
void spec_measure_magnitudes(const float* bins, int delivered, int count, float* magnitude)
{
    // The clamp covers short, empty and overlong deliveries. With 100 bins delivered and 128
    // wanted, the last 28 become 0; with none delivered the source is not read, so it may be null
    // then.
    const int n = std::clamp(delivered, 0, count);
    for (int k = 0; k < n; k++) {
        // Bins are interleaved pairs, real part first, so bin k starts at float 2k.
        const float re = bins[2 * k], im = bins[2 * k + 1];
        magnitude[k] = std::sqrt(re * re + im * im);
    }
    std::fill(magnitude + n, magnitude + count, 0.0f);
}

SpecFold spec_measure_foldOf(const SpecPlan& plan, double start, double stop, int points)
{
    MeasData& m = meas_data;
    // The fold holds pointers into meas_data, so folding writes the sums and means there directly.
    // The sums must already be zero.
    return SpecFold{.start = start,
                    .pointWidth = (stop - start) / points,
                    .binWidth = plan.binWidth,
                    .rbw = ENBWVect[plan.entry],
                    .points = points,
                    .binOffsets = m.specBinOffsets,
                    .offsets = m.specFrequencies,
                    .sum = m.specSum,
                    .mean = m.specMean,
                    .point = 0,
                    .iteration = 0,
                    .peak = 0.0f};
}

void spec_measure_fold(SpecFold& f, double fStart, unsigned n, const float* magnitude1, int d1,
                       const float* magnitude2, int d2, bool mirrored2)
{
    // Once the last point is closed, the rest of the chunk lies past the range and is dropped.
    if (n == 0 || f.point >= f.points)
        return;
    const int last = int(n) - 1;
    for (int j = 0; j <= last && f.point < f.points; j++) {
        // The lower edge of the bin decides: a point stays open until a bin starts at or beyond
        // the point's upper edge. Point, peak and sums live in f, so a point that straddles two
        // chunks carries on in the next call.
        const double binLow = fStart + f.binOffsets[j] - f.binWidth / 2;
        bool closed = false;
        // Loops because one bin may span several points. With 10 Hz bins and 4 Hz points from 0
        // Hz, the bin starting at 15 Hz closes the points at 4, 8 and 12 Hz, all with the peak of
        // the bin before it.
        while (f.point < f.points && binLow >= f.start + f.offsets[f.point] + f.pointWidth / 2) {
            const int p = f.point;
            f.sum[p] += float(f.peak * f.rbw);
            // The iteration count rises only after the last chunk, so the pass in progress needs
            // the + 1: in the third pass the sum is divided by 3.
            f.mean[p] = f.sum[p] / float(f.iteration + 1);
            f.point++;
            closed = true;
        }
        // Cleared after the loop, not inside it, or the second of several points closed together
        // would receive 0.
        if (closed)
            f.peak = 0.0f;
        // An LO above the chunk reverses the bin order. With 100 bins and d1 = 11, the lowest
        // frequency is at index 110 and the highest at 11; an LO below with d2 = 20 runs from 20
        // up to 119.
        const float x = magnitude1[d1 + last - j];
        const float y = mirrored2 ? magnitude2[d2 + last - j] : magnitude2[d2 + j];
        // A real signal appears at this place in both captures, an image normally in only one, so
        // the smaller value is kept.
        const float value = y < x ? y : x;
        if (f.peak < value)
            f.peak = value;
    }
}

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr double LOW_CARRIER_HZ = 100e6;  // below it both LOs lie above the chunk
constexpr unsigned LNA_GAIN_DB = 10;
constexpr int IS_CHANNEL_B = 2;

void setFrequency(DeviceRecord* device, double hz, int plan)
{
    ZrFrequency f{meas_saturate<int64_t>(hz), 0};
    Device_setFrequencyOneChannelAlternative(device, &f, plan);
}

// One capture of channel B with the first LO at lo (fDut on the plan):
// returns the first-LO frequency the board reports.
double capture(DeviceRecord* device, const SpecPlan& plan, double fDut, int freqPlan, double lo, float* magnitude)
{
    // The order is fixed: tune first, since the board's LO decides the sign of the offset, then
    // set the offset, and only then capture and fetch.
    Device_selectPhaseNoiseAlgBoardB(device);
    setFrequency(device, fDut, freqPlan);
    const double boardLo = Device_getLO1Frequency(device);
    double offset = lo - fDut;
    // A first LO above the DUT inverts the IS offset.
    if (boardLo != 0.0 && boardLo > fDut)
        offset = -offset;
    // Only the second capture of a chunk runs on plan 1, so the path is published once per chunk.
    if (freqPlan == 1)
        publishRelaxed(meas_data.specDutPath, Device_getDutPath(device));
    Device_setISFrequencyOffset(device, IS_CHANNEL_B, meas_saturate<int>(offset));
    Device_capturePhaseNoiseFdSamples(device);
    void* buffer = nullptr;
    const int32_t bytes = Device_getPhaseNoiseFdBuffer(device, plan.stage, &buffer, nullptr);
    // A bin takes two floats, 8 bytes, so 4096 bytes are 512 bins. A null buffer or a byte count
    // of 0 or less counts as none and gives magnitudes of 0.
    const int delivered = buffer != nullptr && bytes > 0 ? int(bytes / int32_t(2 * sizeof(float))) : 0;
    spec_measure_magnitudes(static_cast<const float*>(buffer), delivered, plan.bins, magnitude);
    return boardLo;
}

// Publication: preliminary ones only when no reader holds the lock, and
// only for a waiter; the final one waits for the lock.
void publish(DeviceRecord* device, const SpecFold& fold, int iterations, double att)
{
    MeasData& m = meas_data;
    // The sweep raises the iteration count before it publishes the last chunk, so the final call
    // already sees the full count.
    const bool final = fold.iteration >= iterations;
    std::unique_lock<std::mutex> results(m.resultsMutex, std::defer_lock);
    if (final)
        results.lock();
    else
        (void)results.try_lock();
    if (!results.owns_lock()) {
        printd("     > not saving preliminary results because data are being accessed by user.\n");
        return;
    }
    if (!m.specPreliminaryRequested && !final)
        return;
    // Points not yet closed in the first pass still have a NaN mean, and this carries through to
    // the spectrum. The attenuation is added back in dB to refer the level to the input.
    for (int k = 0; k < fold.points; k++)
        m.specSpectrum[k] = float(10.0 * std::log10(double(m.specMean[k])) + att);
    // Runs on the dB values while the lock is still held, so readers that take the lock see only
    // the corrected spectrum.
    if (configSPEC.calibrate)
        Device_calibrateTOLVSpectrumRF(device, fold.points, fold.start, m.specFrequencies, m.specSpectrum);
    publishRelaxed(m.specIterations, fold.iteration);
    if (m.specPreliminaryRequested) {
        meas_publishDone(false);
        // Cleared once served, so a request is answered by one publication and a later one needs a
        // new request.
        m.specPreliminaryRequested = 0;
    }
}

bool stopped(void)
{
    return meas_data.stopRequested.load() != 0;
}

void sweep(DeviceRecord* device, const SpecPlan& plan, int iterations, double att)
{
    MeasData& m = meas_data;
    const SpecConfig& s = configSPEC;
    SpecFold fold = spec_measure_foldOf(plan, s.freqStart, s.freqStop, s.points);
    const double df = plan.binWidth;
    const bool calMode = s.calMode != 0;
    while (fold.iteration < iterations && !stopped()) {
        for (int c = 0; c < plan.chunks && !stopped(); c++) {
            // Chunks join without overlap: the next one starts one bin above this fStop.
            const double fStart = fold.start + c * plan.chunkSpan;
            const double fStop = fStart + (plan.chunkBins - 1) * df;
            const double fDut = fStart + (plan.chunkBins / 2) * df;
            // Image guard bins, random outside calibration mode.
            const int d1 = calMode ? 0 : 11;
            // Outside calibration d2 is 19 to 23 and d1 is 11, so even two LOs on the same side
            // differ by at least 8 bins and an image moves between the captures. In calibration
            // mode both are 0 and the two captures use the same LO.
            const int d2 = calMode ? 0 : 19 + rand() % 5;
            // Passed on to the fold as the mirror flag, which must match the side chosen for lo2,
            // or the second capture would be read in the wrong direction.
            const bool bothAbove = fStart < LOW_CARRIER_HZ || calMode;
            const double lo1 = fStop + d1 * df;
            const double lo2 = bothAbove ? fStop + d2 * df : fStart - d2 * df;
            publishRelaxed(m.specLoFrequency1, capture(device, plan, fDut, 0, lo1, m.specMagnitude1));
            publishRelaxed(m.specLoFrequency2, capture(device, plan, fDut, 1, lo2, m.specMagnitude2));
            spec_measure_fold(fold, fStart, plan.chunkBins, m.specMagnitude1, d1, m.specMagnitude2, d2, bothAbove);
            // Only a completed pass counts as an iteration. A stop between chunks leaves the count
            // where it was.
            if (c == plan.chunks - 1) {
                fold.iteration++;
                fold.point = 0;
            }
            publish(device, fold, iterations, att);
        }
    }
}

// Set-up step 7: the output points, under resultsMutex.
void prepareOutputs(int points)
{
    MeasData& m = meas_data;
    const SpecConfig& s = configSPEC;
    const double width = (s.freqStop - s.freqStart) / points;
    Lock results(m.resultsMutex);
    for (int k = 0; k < points; k++) {
        // These are offsets from the start, not absolute frequencies. A float near 10 GHz moves in
        // steps of 1024 Hz, so narrow points would collapse if the start were added here.
        m.specFrequencies[k] = float(k * width);
        m.specSum[k] = 0.0f;
        // NaN marks a point without data; the sum starts at 0 because the fold adds to it.
        m.specMean[k] = NAN;
        m.specSpectrum[k] = NAN;
    }
    m.specPointCount = points;
}

// The digitiser to the plan's stage, channel B only; true when the board
// took its bin count and rate (a stage of another size or rate would give
// a wrong frequency axis).
bool setUpDigitiser(DeviceRecord* device, const SpecPlan& plan)
{
    // Stages are counted from 0, so using stage 3 means setting four. The lower ones get no
    // correlations and a minimal 64 samples, as only the last delivers data to the sweep.
    Device_setFdStages(device, uint32_t(plan.stage + 1));
    for (int k = 0; k < plan.stage; k++) {
        Device_setFdCorrelations(device, k, 0);
        Device_setFdSamplesCount(device, k, 64);
    }
    Device_setFdCorrelations(device, plan.stage, 1);
    Device_setFdSamplesCount(device, plan.stage, uint32_t(plan.bins));
    Device_setFdChannelBOnly(device);
    // Read back because the whole frequency axis rests on these two values. The rate may differ by
    // one part in a million, 100 Hz at 100 MHz.
    const uint32_t bins = Device_getFdSamplesCount(device, plan.stage);
    const double rate = Device_getFdSamplingFreq(device, plan.stage);
    if (bins == uint32_t(plan.bins) && std::fabs(rate - plan.rate) <= plan.rate * 1e-6)
        return true;
    printd("ERROR spectrum stage %d: %u bins at %f Hz, %d bins at %f Hz needed\n", plan.stage, bins, rate, plan.bins,
           plan.rate);
    return false;
}

int run(DeviceRecord* device)
{
    MeasData& m = meas_data;
    resetTime();
    clearTestSet();
    {
        Lock results(m.resultsMutex);
        m.preliminaryIterations = 0;
        m.pointCount = 0;
    }
    DeviceStatusRegisters* block = isBound(Device_getStatusRegisters) ? Device_getStatusRegisters(device) : nullptr;
    // Checked before the registers are touched, since the clearing below goes through this
    // pointer.
    if (block == nullptr) {
        printd("ERROR Device_getStatusRegisters not registered\n");
        return -113;
    }
    statusregister_clear(&block->registers[STATUS_QUESTIONABLE_POWER],
                         QUESTIONABLE_POWER_LOW | QUESTIONABLE_POWER_OVERLOAD);

    const SpecConfig& s = configSPEC;
    const double att = Automeasure_configSPEC_getAtt(device);
    const double start = s.freqStart, stop = s.freqStop;
    const int points = s.points, iterations = s.iterations;
    // An empty or reversed range ends here, before the RF path is changed, and keeps the plan from
    // a zero or negative span.
    if (stop <= start) {
        printd("ERROR fstart >= fstop. fstart: %f, fstop: %f\n", start, stop);
        return -221;
    }

    Device_setLnaGain(device, LNA_GAIN_DB);
    Device_disablePreamplifier(device);
    Device_selectPhaseNoiseAlgBoardA(device);
    // Board A is muted for the sweep. If that fails, its status ends the run before channel B is
    // set up.
    const int down = Device_muteTOLVISOneChannel(device);
    if (down != 0)
        return down;
    Device_selectPhaseNoiseAlgBoardB(device);
    Device_enableRf(device);
    // The index is twice the attenuation: 10 dB gives 20.
    Device_setAttenuationIndexChannelAB(device, 2, 63, meas_saturate<uint32_t>(2.0 * att));
    Device_selectPhaseNoiseAlgBoardB(device);

    prepareOutputs(points);
    const SpecPlan plan = spec_measure_plan(start, stop, spec_measure_getRequestedRBW(device));
    {
        Lock results(m.resultsMutex);
        m.specFftSize = plan.fftSize;
    }
    // The fold reads these offsets for each chunk, so they must be filled after the plan is known
    // and before the sweep.
    for (int k = 0; k < plan.bins; k++)
        m.specBinOffsets[k] = k * plan.binWidth;

    if (!setUpDigitiser(device, plan)) {
        // The refused plan ends the run after board A was muted, so it is unmuted here as at the
        // normal end.
        Device_selectPhaseNoiseAlgBoardA(device);
        Device_unmuteTOLVISOneChannel(device);
        return -241;
    }
    Device_selectPhaseNoiseAlgBoardB(device);
    Device_disableRfOneChannel(device, 1);
    Device_enableRfOneChannel(device, 2);
    setFrequency(device, start, 0);
    Device_setLnaGain(device, LNA_GAIN_DB);
    Device_disablePreamplifier(device);

    sweep(device, plan, iterations, att);
    // Reached after a stop as well, so board A is unmuted in both cases. The status of unmuting
    // becomes the result of the run, and a stopped sweep gives no code of its own.
    Device_selectPhaseNoiseAlgBoardA(device);
    return Device_unmuteTOLVISOneChannel(device);
}

// which 0: the next publication, on doneCond; else the end of the run.
int waitForSpectrum(int which, const struct timespec* deadline)
{
    return meas_waitForResult(which != 0, meas_data.doneCond, {.flag = &meas_data.specPreliminaryRequested},
                              deadline);
}

}  // namespace

int specMeasureFull(DeviceRecord* device)
{
    // Runs before the lock is taken, because run() locks resultsMutex itself several times.
    const int result = run(device);
    Lock results(meas_data.resultsMutex);
    meas_data.waitResult = result;
    return result;
}

// ---------------------------------------------------------------- results

int spec_measure_getSpectrum(DeviceRecord*, float** data, int type)
{
    MeasData& m = meas_data;
    // Type 0 is the finished spectrum in dB; 1 and 2 are the magnitudes of the two latest
    // captures. An unknown type returns 0 and leaves the caller's pointer untouched.
    if (type == 0)
        return meas_handOut(m.specSpectrum, m.specPointCount, data);
    if (type != 1 && type != 2)
        return 0;
    Lock results(m.resultsMutex);
    *data = type == 1 ? m.specMagnitude1 : m.specMagnitude2;
    // The length is in bytes: an FFT size of 8192 has 4096 bins, so 16384. The pointer refers to
    // the buffer in meas_data, which the caller must not free.
    return m.specFftSize / 2 * int(sizeof(float));
}

int spec_measure_getFrequencies(DeviceRecord*, float** data)
{
    // The values are offsets, so a caller adds the start frequency to get absolute ones.
    return meas_handOut(meas_data.specFrequencies, meas_data.specPointCount, data);
}

int spec_measure_getIteration(DeviceRecord*)
{
    return readRelaxed(meas_data.specIterations);
}

int spec_measure_waitForMeasurement(DeviceRecord*, int which)
{
    printd("spec_measure_waitForMeasurement(%d)\n", which);
    return waitForSpectrum(which, nullptr);
}

int spec_measure_timedWaitForMeasurement(DeviceRecord*, int which, int timeoutMs)
{
    printd("spec_measure_timedWaitForMeasurement(%d, %d ms)\n", which, timeoutMs);
    // Worked out once before the wait begins, so the timeout counts from the call.
    const struct timespec deadline = meas_waitDeadline(timeoutMs);
    return waitForSpectrum(which, &deadline);
}

/*
 * Separates narrow peaks from a noise trace: the peaks go into a list, and the trace keeps
 * filled-in baseline where they stood. spur_detector_detectSpursInto runs the chain of smooth,
 * findSpurs, mergeSpurs, cleanSpurs and the bandwidth correction in that order. The steps pass
 * trace indices along in SPURS and take levels from ORIGINAL, the untouched copy, because
 * findSpurs overwrites the trace. The work buffers are shared between runs, so two detections must
 * not overlap.
 */
#include "measure/spur_detector.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrmath.h"
#include "core/zrmem.h"
#include "core/zrstuff.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_convert.h"
#include "measure/meas_records.h"
#include "platform/clock.h"

namespace {

constexpr float SPREAD_FACTOR = 2.0f;
constexpr float MIN_THRESHOLD_DB = 2.5f;
constexpr int MAX_FLANK = 49;
constexpr int LIST_LIMIT = int(MEAS_MAX_SPURS);  // 999 counted, one spare slot after them
constexpr double FILL_AMPLITUDE = 0.2;
constexpr int FILL_PASSES = 3;
constexpr float MIN_HEIGHT_DB = 5.0f;
constexpr double HARMONIC_TOLERANCE = 0.05;
constexpr int REMOVED = -1;

// Window of 3.5 % of the trace: 1000 points give 35, so smooth reaches 17 points to each side.
// Below 58 points the half width is 0, the baseline equals the trace and nothing is detected.
int windowOf(int n)
{
    return int(n * 0.07 * 0.5);
}

// Appended as the detection does: once the list is full, into the spare
// slot, uncounted.
void append(int* list, int* count, int value)
{
    list[*count] = value;
    *count = zrmath_min(*count + 1, LIST_LIMIT);
}

// The difference cannot overflow here, as the entries are trace indices and so never negative.
int compareInts(const void* a, const void* b)
{
    return compare(static_cast<const int*>(a), static_cast<const int*>(b));
}

// A detection grows over a flank while the original trace falls away from
// it monotonically and stays above the baseline. The right-hand growth
// answers the point that failed a test, -1 when it ran to the end or its
// limit.
void growLeft(int c, const float* input, const float* smoothed, int* spurs, int* count)
{
    for (int j = 1; j <= MAX_FLANK; j++) {
        const int k = c - j;
        // Stops ahead of index 0, since the slope test reads input[k - 1].
        if (k <= 0)
            return;
        if (!(input[k - 1] <= input[k] && input[k] <= input[k + 1]) || input[k] < smoothed[k])
            return;
        // A point that was itself detected can be appended a second time; mergeSpurs folds such
        // duplicates.
        append(spurs, count, k);
    }
}

int growRight(int c, int n, const float* input, const float* smoothed, int* spurs, int* count)
{
    for (int j = 1; j <= MAX_FLANK; j++) {
        const int k = c + j;
        if (k + 1 >= n)
            return -1;
        if (!(input[k - 1] >= input[k] && input[k] >= input[k + 1]) || input[k] < smoothed[k])
            return k;
        append(spurs, count, k);
    }
    return -1;
}

// The harmonic distances of the reference that the clean-up tests an
// offset against: near when within 5 % of the offset.
bool within(double distance, float offset)
{
    return float(std::trunc(distance)) / offset <= HARMONIC_TOLERANCE;
}

// Tests an offset against multiples of e, the distance between the reference and its q-th harmonic
// folded into the first 1 GHz. For a 300 MHz reference and q = 4, 1.2 GHz folds to 200 MHz, so e
// is about 100 MHz and offsets near 50, 100, 150 MHz and so on match.
bool nearReferenceHarmonic(double reference, float offset)
{
    static const double factors[] = {1.0, 0.5, 1.5, 2.0, 2.5, 3.5};
    for (int q = 1; q <= 4; q++) {
        double h = q * reference / 1e9;
        if (h > 1.0)
            h -= std::ceil(h - 1.0);  // into (0, 1]
        const int64_t e = meas_saturate<int64_t>(std::fabs(std::trunc(h * 1e9 - reference)));
        for (double factor : factors)
            if (within(std::fabs(factor * double(e) - offset), offset))
                return true;
        for (int m = 3; m <= 48; m++) {
            const float x = float(double(m) * double(e));
            if (within(std::fabs(x - offset), offset))
                return true;
        }
    }
    return false;
}

}  // namespace

SpurList spur_detector_published(void)
{
    return SpurList{&meas_data.spurCount, meas_data.spurLevels, meas_data.spurFrequencies};
}

int compare(const int* a, const int* b)
{
    return *a - *b;
}

// Sums each window afresh. At the ends the window shrinks and the divisor with it: with w = 35,
// point 0 is the mean of points 0 to 17, 18 values. in and out must be different arrays, as later
// windows read points already passed.
void smooth(const float* in, float* out, int n, int w)
{
    const int h = w / 2;
    for (int i = 0; i < n; i++) {
        const int lo = zrmath_max(i - h, 0);
        const int hi = zrmath_min(i + h, n - 1);
        float sum = 0.0f;
        for (int j = lo; j <= hi; j++)
            sum += in[j];
        out[i] = sum / float(hi - lo + 1);
    }
}

void findSpurs(int n, int w, float k, const float*, float* trace, const float* input, float* smoothed, int* spurs,
               int* count)
{
    float* spread = __std;
    const int h = w / 2;
    // Detection against the local spread; a found point is replaced at once,
    // so that later windows see the baseline there.
    for (int idx = h; idx < n; idx++) {
        const int lo = idx - h;
        const int hi = zrmath_min(idx + h, n - 1);
        float s = 0.0f;
        for (int j = lo; j <= hi; j++) {
            const float d = trace[j] - smoothed[j];
            s += d * d;
        }
        // The root of the summed squares is divided by the point count, not by its root: 35 points
        // each 1 dB off the baseline give 0.17, not 1. With k = 2 the 2.5 dB floor therefore
        // decides until the deviation reaches about 7.4 dB RMS.
        spread[idx] = float(zrmath_sqrt(s) / (hi - lo + 1));
        const float threshold = zrmath_maxf(MIN_THRESHOLD_DB, k * spread[idx]);
        // The absolute value also catches dips. They are filled like peaks, but a dip on its own
        // later fails the height test in cleanSpurs.
        if (std::fabs(trace[idx] - smoothed[idx]) > threshold) {
            append(spurs, count, idx);
            trace[idx] = smoothed[idx];
        }
    }

    if (*count > 0 && spurs[0] >= 0) {
        // Growth appends to the same list, so the number of real detections is fixed first;
        // otherwise grown points would be grown again.
        const int detections = *count;
        int d = 0;
        while (d < detections) {
            const int c = spurs[d];
            growLeft(c, input, smoothed, spurs, count);
            const int stoppedAt = growRight(c, n, input, smoothed, spurs, count);
            d++;
            if (stoppedAt >= 0) {
                // The detections on the grown flank, and the first beyond it,
                // get no growth of their own.
                while (d < detections && spurs[d] < stoppedAt + 1)
                    d++;
                d++;
            }
        }
    }

    // Flank points stand behind the detections until here, while mergeSpurs compares neighbours
    // and needs ascending order.
    qsort(spurs, size_t(*count), sizeof(int), compareInts);

    // Flank points still hold their original levels when the first pass smooths, which lifts the
    // baseline around them. Each further pass smooths the trace with those points already filled,
    // so the peak's influence shrinks.
    for (int pass = 0; pass < FILL_PASSES; pass++) {
        smooth(trace, smoothed, n, w);
        for (int i = 0; i < *count; i++) {
            const int idx = spurs[i];
            const double r = zrstuff_randn(0.0f, 1.0f);
            trace[idx] = float(smoothed[idx] + r * FILL_AMPLITUDE * spread[idx]);
        }
    }
}

void mergeSpurs(int* spurs, int* count, const float* input)
{
    if (*count < 2)
        return;
    int kept = 0;
    int best = spurs[0];
    for (int i = 1; i < *count; i++) {
        // A difference of 0 is a duplicate, 1 a direct neighbour. With indices 10, 11, 11, 12, 20
        // and the highest level at 11, the result is 11, 20; on equal levels the earlier index
        // stays.
        if (spurs[i] - spurs[i - 1] <= 1) {
            if (input[spurs[i]] > input[best])
                best = spurs[i];
            continue;
        }
        // Compacting in place works because kept stays below i, so no entry still to be compared
        // is overwritten.
        spurs[kept++] = best;
        best = spurs[i];
    }
    spurs[kept++] = best;
    *count = kept;
}

double spur_detector_referenceFrequency(double carrier, unsigned prescaler)
{
    // A prescaler of 0 would make the reference infinite.
    double f = carrier / double(prescaler < 1 ? 1u : prescaler);
    if (!(f > 400e6))
        return f;
    // Doubling brings lower values to 3 GHz or above, where the band decides the divisor: 900 MHz
    // becomes 3.6 GHz and gives 300 MHz, 1 GHz becomes 4 GHz and gives 250 MHz.
    while (f < 3e9)
        f *= 2.0;
    if ((f > 3e9 && f < 3.9e9) || (f > 4.1e9 && f <= 4.5e9))
        return f / 12.0;
    if (f > 5.2e9 && f < 5.4e9)
        return f / 24.0;
    if ((f > 3.9e9 && f < 4.1e9) || (f > 4.5e9 && f <= 5.2e9) || (f > 5.4e9 && f <= 6.1e9))
        return f / 16.0;
    return f;
}

void cleanSpurs(DeviceRecord* device, int* spurs, int* count, const float* offsets, const float* trace,
                const float* input)
{
    const double reference =
        spur_detector_referenceFrequency(Automeasure_config_getFrequency(device), Device_getPrescaler(device));
    for (int i = 0; i < *count; i++) {
        const int idx = spurs[i];
        // The trace is already filled here, so the difference is the height above the baseline
        // with its synthetic noise. This is why findSpurs has to come first.
        if (input[idx] - trace[idx] < MIN_HEIGHT_DB || nearReferenceHarmonic(reference, offsets[idx]))
            spurs[i] = REMOVED;
    }
    int kept = 0;
    for (int i = 0; i < *count; i++)
        if (spurs[i] > 0)
            spurs[kept++] = spurs[i];
    *count = kept;
}

// Adds 10 log10 of the bin width in place: with 100 Hz bins, -80 dBc/Hz becomes -60 dBc. A second
// call on the same list would add it again, and spur_detector_detectSpursInto has already made the
// first.
void spur_detector_adjustListForRBW(DeviceRecord* device, SpurList list)
{
    for (int i = 0; i < *list.count; i++) {
        const int stage = Automeasure_getStageFromOffset(device, list.frequencies[i]);
        const double binWidth = Device_getFdSamplingFreq(device, stage) / Device_getFdSamplesCount(device, stage);
        list.levels[i] = float(list.levels[i] + 10.0 * std::log10(binWidth));
    }
}

void spur_detector_adjustForRBW(DeviceRecord* device)
{
    spur_detector_adjustListForRBW(device, spur_detector_published());
}

void spur_detector_detectSpursInto(DeviceRecord* device, float* trace, const float* offsets, int n, SpurList list)
{
    const int64_t started = platform_realtime_ns();
    int count = 0;
    // Points past the limit are neither searched nor filled.
    if (n > int(MEAS_MAX_POINTS))
        n = int(MEAS_MAX_POINTS);
    if (n > 0 && SPURS != nullptr) {
        const int w = windowOf(n);
        memcpy(SMOOTHED, trace, sizeof(float) * size_t(n));
        memcpy(ORIGINAL, trace, sizeof(float) * size_t(n));
        smooth(trace, SMOOTHED, n, w);
        findSpurs(n, w, SPREAD_FACTOR, offsets, trace, ORIGINAL, SMOOTHED, SPURS, &count);
        mergeSpurs(SPURS, &count, ORIGINAL);
        cleanSpurs(device, SPURS, &count, offsets, trace, ORIGINAL);
        for (int i = 0; i < count; i++) {
            list.frequencies[i] = offsets[SPURS[i]];
            list.levels[i] = ORIGINAL[SPURS[i]];
        }
    }
    *list.count = count;
    // The count must be stored before this, because the correction loops over *list.count. A run
    // without points or buffers leaves an empty list.
    spur_detector_adjustListForRBW(device, list);
    printd("   >> finished spur detection: %.1fms\n", double(platform_realtime_ns() - started) / 1e6);
}

void spur_detector_detectSpurs(DeviceRecord* device, float* trace, const float* offsets, int n)
{
    spur_detector_detectSpursInto(device, trace, offsets, n, spur_detector_published());
}

// Both limits are inclusive, so an offset on a boundary shared by two stages goes to the lower
// stage number.
int config_getStageFromOffset(DeviceRecord*, double offset)
{
    const StagePlan& plan = meas_data.stagePlan;
    for (int s = 0; s < 8; s++)
        if (plan.stageLow[s] <= offset && offset <= plan.stageHigh[s])
            return s;
    return 0;
}

// ---------------------------------------------------------------- no caller

void addToSpurList(int* list, int* count, int value)
{
    append(list, count, value);
}

// The caller owns the copy; the result is null when the allocation fails.
float* floatdup(const float* source, int n)
{
    float* copy = static_cast<float*>(zrmemAlloc(sizeof(float) * size_t(n)));
    if (copy != nullptr)
        memcpy(copy, source, sizeof(float) * size_t(n));
    return copy;
}

// offsets and levels are indexed by trace position, so they must be whole traces and not the
// compact arrays of a SpurList.
void printSpursToConsole(const int* spurs, int count, const float* offsets, const float* levels)
{
    printd("all spurs:\n");
    for (int i = 0; i < count; i++)
        printd("   | spur %d (%d): %.3f kHz / %.1f dBc/Hz\n", i, spurs[i], offsets[spurs[i]] / 1000.0,
               levels[spurs[i]]);
}

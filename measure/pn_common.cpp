/*
 * Captures the beat signal as 16-bit ADC counts and derives from it Kphi, the slope at the zero
 * crossings in counts per radian. measureKphi drives the chain: capture, low pass for low
 * carriers, peak-to-peak, centring, crossing search, slope and a plausibility check, repeated with
 * a detuned frequency when the check fails. The steps change the sample buffers in place, so their
 * order matters. Settings come from meas_data and the active record behind configPNPtr, and the
 * results go back there. The rest converts between counts and volts, averages the noise around the
 * spot frequency and times the measurement steps.
 */
#include "measure/pn_common.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/zrdebug.h"
#include "core/zrfreq.h"
#include "core/zrstuff.h"
#include "device/device_table.h"
#include "measure/meas_convert.h"
#include "measure/meas_records.h"
#include "measure/pn_config.h"
#include "platform/clock.h"

// The taps are symmetric about the middle one, so away from the ends the filter does not shift the
// crossings in time. They add up to about 0.987 rather than 1, which is why pn_lowPass divides by
// the weight it used.
const double FILTER_TAPS[FILTER_TAP_COUNT] = {
    -0.05301018365131711,   -0.01854654066815328, -0.012987435714716455, -9.957325483575241e-05,
    0.01985187049142429,    0.0453240537591354,   0.07370708657120852,   0.10137235737208547,
    0.12467042720004382,    0.14020037863681242,  0.14565030734120032,   0.14020037863681242,
    0.12467042720004382,    0.10137235737208547,  0.07370708657120852,   0.0453240537591354,
    0.01985187049142429,    -9.957325483575241e-05, -0.012987435714716455, -0.01854654066815328,
    -0.05301018365131711,
};

// Shared scratch buffer of pn_lowPass: two calls at the same time would overwrite each other's
// output.
uint16_t dataOut[LOWPASS_MAX_SAMPLES];
// Origin of the times printTime reports; it moves only when a caller asks for a restart.
StepTime start_time;

namespace {

constexpr int HYSTERESIS_COUNTS = 1228;  // 30 mV
constexpr int KPHI_PASSES = 3;
constexpr uint32_t KPHI_SETTLE_US = 5000;
constexpr double KPHI_DETUNE_HZ = 100e3;
constexpr double LOWPASS_BELOW_HZ = 30e6;
constexpr uint32_t NO_INTERNAL_REFERENCE = 2;

bool twoChannels(int channels)
{
    // Only the value 1 means a single channel; any other, 0 included, is handled as two.
    return channels != 1;
}

int signOf(int value)
{
    return (value > 0) - (value < 0);
}

// The start values lie at the opposite ends of the 16-bit range, so the first sample sets both
// limits. Without samples min stays above max.
struct MinMax {
    int min = 0xFFFF;
    int max = 0;
};

MinMax minMaxOf(const uint16_t* samples, int n)
{
    MinMax m;
    for (int i = 0; i < n; i++) {
        if (samples[i] < m.min)
            m.min = samples[i];
        if (samples[i] > m.max)
            m.max = samples[i];
    }
    return m;
}

bool reachesBothSides(const MinMax& m)
{
    return m.min <= ADC_ZERO && m.max >= ADC_ZERO;
}

void centre(uint16_t* samples, int n, const MinMax& m)
{
    // Uses the middle between the extremes, not the mean, so an incomplete last period does not
    // pull the zero line. With extremes 1000 and 3000, a sample of 2000 ends up at ADC_ZERO.
    const int offset = int(m.min * 0.5 + m.max * 0.5) - ADC_ZERO;
    for (int i = 0; i < n; i++)
        samples[i] = uint16_t(samples[i] - offset);
}

// The zero-crossing search of one channel.
int crossingsOf(const uint16_t* x, int count, IntArray* list)
{
    if (count < 1)
        return 0;
    int found = 0;
    // If the first sample lies exactly on ADC_ZERO the side is 0, and the first excursion beyond
    // the hysteresis already counts as a crossing.
    int side = signOf(int(x[0]) - ADC_ZERO);
    for (int i = 1; i < count; i++) {
        const int d = int(x[i]) - ADC_ZERO;
        const int s = signOf(d);
        // A crossing counts only once the signal is more than 1228 counts past zero on the other
        // side. Coming from +2000, a sample at -500 changes nothing and one at -1300 counts. As
        // side changes only here, noise around zero cannot count twice. The index stored is that
        // of the sample clearing the threshold, slightly after the true crossing.
        if (s != 0 && s != side && std::abs(d) > HYSTERESIS_COUNTS) {
            found++;
            if (list)
                arrayInsert(list, i);
            side = s;
        }
    }
    return found;
}

// The slope at the crossings of one channel, in counts per radian: the
// mean of the slopes of the crossings far enough from both ends; 0 with
// fewer than two crossings. A period under 36 samples still measures over
// one sample on each side.
double slopeAtCrossings(const uint16_t* x, int n, const IntArray& c, bool isA)
{
    if (c.count < 2)
        return 0.0;
    // Neighbouring crossings are half a period apart, hence the factor 2. Crossings at 100, 600
    // and 1100 give 2 * 1000 / 2 = 1000 samples, and h becomes 27, about ten degrees of the
    // period.
    const unsigned period = (2u * unsigned(c.data[c.count - 1] - c.data[0])) / (c.count - 1);
    int h = int(period * 10 / 360);
    printd("   > nZeroCrossings:%d  n10degreeA:%d", int(c.count), h);
    if (h < 1)
        h = 1;
    double sum = 0.0;
    int used = 0;
    for (unsigned k = 0; k < c.count; k++) {
        const int i = c.data[k];
        // Both x[i - h] and x[i + h] must lie inside the capture; crossings too near an end are
        // left out of the mean.
        if (i - h < 0 || i + h >= n - 1) {
            if (isA)
                printd("nothing");
            continue;
        }
        // Counts per sample times samples per radian. A difference of 5400 counts over 54 samples
        // at a period of 1000 gives about 15915 counts per radian. The absolute value is needed
        // because rising and falling crossings alternate and would cancel in the sum.
        sum += std::fabs(double(x[i - h]) - double(x[i + h])) * double(period) / (2.0 * h) / (2.0 * M_PI);
        used++;
    }
    return used > 0 ? sum / used : 0.0;
}

double notNaN(double value)
{
    return std::isnan(value) ? 0.0 : value;
}

void setOffsetted(DeviceRecord* device, double hz, int up)
{
    ZrFrequency f{meas_saturate<int64_t>(hz), 0};
    Device_setOffsettedFrequency(device, &f, up);
}

int64_t wallMicroseconds()
{
    return platform_realtime_ns() / 1000;
}

double secondsSince(int64_t seconds, int64_t microseconds)
{
    const StepTime now = stepTime_now();
    // The difference is formed in whole microseconds, so a smaller microsecond part needs no
    // borrow: from 5 s 900000 to 6 s 100000 gives 0.2 s.
    return double((now.seconds - seconds) * 1000000 + (now.microseconds - microseconds)) / 1e6;
}

}  // namespace

// ---------------------------------------------------------------- IntArray

void arrayInit(IntArray* list, int capacity)
{
    list->count = 0;
    // If the allocation fails the capacity is 0, and the list is still a valid empty one:
    // arrayInsert then tries to allocate four entries.
    list->data = capacity > 0 ? static_cast<int*>(malloc(sizeof(int) * size_t(capacity))) : nullptr;
    list->capacity = list->data ? capacity : 0;
}

int arrayInsert(IntArray* list, int value)
{
    if (list->count >= unsigned(list->capacity)) {
        const int grown = list->capacity > 0 ? list->capacity * 2 : 4;
        int* data = static_cast<int*>(realloc(list->data, sizeof(int) * size_t(grown)));
        // realloc leaves the old block intact when it fails, so the list keeps its contents and
        // only the new value is missing.
        if (data == nullptr)
            return -1;
        list->data = data;
        list->capacity = grown;
    }
    list->data[list->count++] = value;
    return 0;
}

void arrayFree(IntArray* list)
{
    free(list->data);
    // Resetting the fields leaves an empty list that can be filled again, and a second arrayFree
    // only frees null, which does nothing.
    list->data = nullptr;
    list->count = 0;
    list->capacity = 0;
}

int arrayContains(const IntArray* list, int value)
{
    for (unsigned i = 0; i < list->count; i++)
        if (list->data[i] == value)
            return 1;
    return 0;
}

// ---------------------------------------------------------------- Kphi

bool kphi_valid(double kphiA, double kphiB, int method)
{
    // The negated comparison also rejects NaN.
    if (!(kphiA > 0.0))
        return false;
    if (method != 2)
        return true;
    // With method 2 both channels must agree within a factor of 1.5: 3000 and 2000 pass, 3100 and
    // 2000 do not. Testing kphiB first keeps a zero out of the division.
    return kphiB > 0.0 && !(kphiA / kphiB > 1.5) && !(kphiB / kphiA > 1.5);
}

double kphi_volts(double kphi)
{
    // Kphi is a difference of counts, so it takes the scale without the -0.8 V offset.
    return adc2absvolt(meas_saturate<uint32_t>(kphi));
}

void measureKphi(DeviceRecord* device)
{
    // Runs before the omit check, so the gain is set to 0 even when no Kphi is measured.
    Device_setLnaGain(device, 0);
    if (!config_doKphi(device)) {
        printd("---> measureKphi: -> OMIT");
        return;
    }
    MeasData& m = meas_data;
    PnConfig* p = configPNPtr;
    IntArray crossingsA, crossingsB;
    arrayInit(&crossingsA, 4);
    arrayInit(&crossingsB, 4);

    for (int pass = 1; pass <= KPHI_PASSES; pass++) {
        // Only the counts are reset; the memory of the lists is reused by each pass. Both ways out
        // of the function below this point have to free them.
        crossingsA.count = 0;
        crossingsB.count = 0;
        zrstuff_delay_us(KPHI_SETTLE_US);
        const int requested = m.beatSamples % 65536;
        const int channels = m.beatCaptureArg;
        uint16_t* a = nullptr;
        uint16_t* b = nullptr;
        const int read = getTimeSamples(device, &a, &b, requested, m.beatDivider, channels);
        if (read < 1 || a == nullptr) {
            arrayFree(&crossingsA);
            arrayFree(&crossingsB);
            return;
        }
        // Never past what the device handed out.
        const int n = read < requested ? read : requested;
        if (!twoChannels(channels))
            b = nullptr;
        if (p->frequency < LOWPASS_BELOW_HZ) {
            lowPass10Percent(a, n);
            if (b)
                lowPass10Percent(b, n);
        }
        // Taken after the low pass, so in the filtered case the beat amplitude is that of the
        // filtered signal.
        m.beatA = measure_peakpeak(a, n);
        m.beatB = b ? measure_peakpeak(b, n) : 0;
        printd("   > measureKphi  read samples: %d div: %d beatA=%d beatB=%d ", read, m.beatDivider, m.beatA, m.beatB);
        // Has to precede the crossing search, which compares with ADC_ZERO and would miss
        // crossings of a beat riding on an offset.
        removeDC(a, b, n, b ? channels : 1);
        getZeroCrossings(a, b, n, b ? channels : 1, &crossingsA, b ? &crossingsB : nullptr);

        // Written to the active record before the check, so after three failed passes the last,
        // implausible values remain there.
        p->kphiA = notNaN(slopeAtCrossings(a, n, crossingsA, true));
        p->kphiB = b ? notNaN(slopeAtCrossings(b, n, crossingsB, false)) : 0.0;
        if (kphi_valid(p->kphiA, p->kphiB, p->measurementMethod))
            break;
        printd("   > error: Kphi: kphiA=%.3f [V]     kphiB=%.3f [V]", kphi_volts(p->kphiA), kphi_volts(p->kphiB));
        if (pass == KPHI_PASSES)
            break;
        // Detune and measure again: the beat moves away from a bad spot.
        if (Device_getInternalReferenceSelection(device) != NO_INTERNAL_REFERENCE) {
            setOffsetted(device, p->roundedFrequency, 0);
            setOffsetted(device, p->frequency - KPHI_DETUNE_HZ, 1);
        }
        zrstuff_delay_us(KPHI_SETTLE_US);
    }
    printd("   > completed: Kphi: kphiA=%.3f [V]     kphiB=%.3f [V]", kphi_volts(p->kphiA), kphi_volts(p->kphiB));
    arrayFree(&crossingsA);
    arrayFree(&crossingsB);
    // Puts the rounded frequency back, since an earlier pass may have left the device 100 kHz
    // below the carrier.
    setOffsetted(device, p->roundedFrequency, 0);
}

// ---------------------------------------------------------------- captures

int getTimeSamplesPREC(DeviceRecord* device, uint16_t** samplesA, uint16_t** samplesB, int channels)
{
    Device_getFilteredSamples(device, 1);
    // The device reports bytes and a sample has two, hence the halving. If the channels return
    // different lengths the result is 0, which measureKphi and getP2Pmin treat as a failed read.
    const int32_t bytesA = Device_getPhaseNoiseFbuffer(device, 0, 0, samplesA);
    if (!twoChannels(channels))
        return bytesA / 2;
    const int32_t bytesB = Device_getPhaseNoiseFbuffer(device, 1, 0, samplesB);
    return bytesA == bytesB ? bytesA / 2 : 0;
}

int getTimeSamples(DeviceRecord* device, uint16_t** samplesA, uint16_t** samplesB, int samples, int divider,
                   int channels)
{
    Device_setPhaseNoiseSamples(device, unsigned(samples));
    Device_setPhaseNoiseChannels(device, unsigned(channels));
    Device_setPhaseNoiseDivider(device, unsigned(divider));
    return getTimeSamplesPREC(device, samplesA, samplesB, channels);
}

int getP2Pmin(DeviceRecord* device, int samples, int divider)
{
    uint16_t* a = nullptr;
    uint16_t* b = nullptr;
    const int read = getTimeSamples(device, &a, &b, samples, divider, 2);
    if (read < 1 || a == nullptr || b == nullptr) {
        printd("  ERROR: getP2Pmin: could not read samples");
        return 0;
    }
    if (read == 1)
        return 0;
    const int ppA = measure_peakpeak(a, read);
    const int ppB = measure_peakpeak(b, read);
    // The smaller swing is returned, so the weaker channel decides.
    return ppB < ppA ? ppB : ppA;
}

// ---------------------------------------------------------------- conditioning

bool pn_lowPass(uint16_t* samples, int n)
{
    // A capture larger than the scratch buffer is left unfiltered; lowPass10Percent logs this and
    // its caller goes on with the raw samples.
    if (n > LOWPASS_MAX_SAMPLES)
        return false;
    constexpr int half = FILTER_TAP_COUNT / 2;
    for (int i = 0; i < n; i++) {
        double sum = 0.0;
        double weight = 0.0;
        for (int j = 0; j < FILTER_TAP_COUNT; j++) {
            const int at = i + j - half;
            // Near the ends part of the filter falls outside the data. Those taps are skipped and
            // not added to weight, so the output keeps its level: at i = 0 only the taps 10 to 20
            // are used.
            if (at < 0 || at >= n)
                continue;
            sum += FILTER_TAPS[j] * samples[at];
            weight += FILTER_TAPS[j];
        }
        // Goes to the scratch buffer because the following outputs still need the unfiltered
        // neighbours in samples.
        dataOut[i] = meas_saturate<uint16_t>(sum / weight);
    }
    if (n > 0)
        memcpy(samples, dataOut, sizeof(uint16_t) * size_t(n));
    return true;
}

void lowPass10Percent(uint16_t* samples, int n)
{
    if (!pn_lowPass(samples, n))
        printd("  skipping 10%% lowpass filter because dataset is too large (%d)", n);
}

void removeDC(uint16_t* samplesA, uint16_t* samplesB, int n, int channels)
{
    const bool two = twoChannels(channels) && samplesB != nullptr;
    const MinMax a = minMaxOf(samplesA, n);
    const MinMax b = two ? minMaxOf(samplesB, n) : MinMax{0, 0};
    if (!(reachesBothSides(a) && two && reachesBothSides(b)))
        printd(" measureKphi: ERROR: No ZERO CROSSING : Locking may not be impossible !! mina=%d :  maxa=%d   minb=%d  "
               "maxb=%d     ",
               a.min, a.max, b.min, b.max);
    if (n < 1)
        return;
    centre(samplesA, n, a);
    if (two)
        centre(samplesB, n, b);
}

int getZeroCrossings(const uint16_t* samplesA, const uint16_t* samplesB, int count, int channels, IntArray* listA,
                     IntArray* listB)
{
    const bool two = twoChannels(channels);
    // A missing buffer gives -1, distinct from 0 for a signal without crossings. With two channels
    // the smaller number is returned, while each list holds its own channel's crossings.
    if (samplesA == nullptr || (two && samplesB == nullptr))
        return -1;
    const int foundA = crossingsOf(samplesA, count, listA);
    if (!two)
        return foundA;
    const int foundB = crossingsOf(samplesB, count, listB);
    return foundB < foundA ? foundB : foundA;
}

uint16_t measure_peakpeak(const uint16_t* samples, int n)
{
    if (n < 1)
        return 0;
    const MinMax m = minMaxOf(samples, n);
    return uint16_t(m.max - m.min);
}

// ---------------------------------------------------------------- conversions

double adc2volt(uint32_t count)
{
    // Count 0 stands for -0.8 V. Use adc2absvolt for amplitudes and differences, where this offset
    // must not appear.
    return count * ADC_VOLTS_PER_COUNT - 0.8;
}

double adc2absvolt(uint32_t count)
{
    return count * ADC_VOLTS_PER_COUNT;
}

uint32_t volt2adc(double volts)
{
    return meas_saturate<uint32_t>((volts + 0.8) / ADC_VOLTS_PER_COUNT);
}

uint32_t absvolt2adc(double volts)
{
    return meas_saturate<uint32_t>(volts / ADC_VOLTS_PER_COUNT);
}

namespace {

template <typename W>
void adc2voltWeighted(double* out, const uint16_t* counts, int n, const W* weights)
{
    for (int i = 0; i < n; i++)
        out[i] = adc2volt(counts[i]);
    if (weights == nullptr || n < 1)
        return;
    // The mean is removed before weighting; otherwise the constant part would take on the shape of
    // the weights. Without weights the function returns above and the mean stays in the output.
    double mean = 0.0;
    for (int i = 0; i < n; i++)
        mean += out[i];
    mean /= n;
    for (int i = 0; i < n; i++)
        out[i] = (out[i] - mean) * weights[i];
}

}  // namespace

void adc2volt_array(double* out, const uint16_t* counts, int n, const double* weights)
{
    adc2voltWeighted(out, counts, n, weights);
}

void adc2volt_floatWeights(double* out, const uint16_t* counts, int n, const float* weights)
{
    adc2voltWeighted(out, counts, n, weights);
}

void volt2adc_array(uint16_t* out, const double* volts, int n)
{
    for (int i = 0; i < n; i++)
        out[i] = uint16_t(std::min<uint32_t>(volt2adc(volts[i]), UINT16_MAX));
}

// ---------------------------------------------------------------- spot noise

double pn_measure_getSpotSpectrumData_noMutex(void)
{
    // Takes no lock, as the name says: the caller has to keep the trace from changing meanwhile. A
    // spot outside the grid, or NaN, gives -1000.
    const MeasData& m = meas_data;
    const int n = m.pointCount;
    const float* g = m.offsetGrid;
    const double spot = configPNPtr->spotFrequency;
    if (n <= 0 || !(spot >= g[0] && spot <= g[n - 1]))
        return -1000.0;
    if (n == 1)
        return 0.0;
    int i = 1;
    // Finds the first pair of neighbouring grid points that encloses the spot, ends included; this
    // relies on ascending offsets.
    while (i < n && !(g[i - 1] <= spot && spot <= g[i]))
        i++;
    if (i == n)
        return 0.0;
    // Seven points around it, held inside the trace; a shorter trace gives
    // the mean of all its points.
    constexpr int window = 7;
    // With 100 points and i = 50 the mean covers 47 to 53. With i = 98 the window would end past
    // the trace, so it moves back to 93 to 99.
    int first = i - 3;
    if (n < window)
        first = 0;
    else if (first < 0)
        first = 0;
    else if (first + window > n)
        first = n - window;
    const int count = n < window ? n : window;
    double sum = 0.0;
    for (int k = first; k < first + count; k++)
        sum += m.pnTrace[k];
    return sum / count;
}

double pn_measure_getSpotSpectrumFreq(DeviceRecord*)
{
    return configPNPtr->spotFrequency;
}

// ---------------------------------------------------------------- step timer

StepTime stepTime_now(void)
{
    const int64_t us = wallMicroseconds();
    return StepTime{us / 1000000, us % 1000000};
}

void printTime(const char* name, int restart)
{
    const double seconds = secondsSince(start_time.seconds, start_time.microseconds);
    // The name is more than a log label: "locking" also stores the time as lockTime. That takes
    // resultsMutex, so a caller must not already hold it.
    if (strcmp(name, "locking") == 0) {
        std::lock_guard<std::mutex> results(meas_data.resultsMutex);
        meas_data.lockTime = seconds;
    }
    printd("   > time: %.3fs (%s)", seconds, name);
    if (restart)
        start_time = stepTime_now();
}

void printTimeSince(const char* name, int64_t startSeconds, int64_t startMicroseconds)
{
    // Measures from the caller's own start, leaving start_time and lockTime untouched.
    printd("  >> time: %.3fs (%s)", secondsSince(startSeconds, startMicroseconds), name);
}

// ---------------------------------------------------------------- no caller

void detectMinimalBeatMeasurementSettings(void)
{
    // Fixed inputs for measureKphi: 4000 samples at divider 8 on two channels.
    meas_data.beatSamples = 4000;
    meas_data.beatDivider = 8;
    meas_data.beatCaptureArg = 2;
}

int pn_measure_frequency(DeviceRecord*)
{
    return -200;
}

void updateLockProperties(void) {}

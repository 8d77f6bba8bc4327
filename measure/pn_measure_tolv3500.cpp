/*
 * Measures phase noise by cross-correlating two ADC channels over decade stages, each sampled
 * eight times slower than the one before. A measurement checks its settings, plans stages and
 * sample count, captures all stages at once, then transforms each stage and converts the averaged
 * cross-spectrum to a level relative to the beat. The locking part designs a PLL and a quadrature
 * loop per channel and runs them one after the other; the levelling part finds the attenuation and
 * prints Kphi estimates. Settings come from meas3500_config, and results, designs and spot tables
 * are kept in meas3500_data. Sample buffers belong to the device and are not freed here, while the
 * arrays pointing to them are.
 */
#include "measure/pn_measure_tolv3500.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/zrdebug.h"
#include "core/zrmath.h"
#include "core/zrstuff.h"
#include "device/device_table.h"
#include "measure/fftw_plan.h"
#include "measure/meas_convert.h"
#include "measure/pn_common.h"
#include "measure/pn_fsearch_3500.h"
#include "measure/pn_loop.h"

Meas3500Config meas3500_config;
Meas3500Data meas3500_data;
// The length for which the spot tables are valid, and 0 after their allocation failed. The spot
// routines never read past it.
int currentN;

namespace {

constexpr int FFT_SIZE = 256;
constexpr double SPOT_SAMPLE_RATE = 4166666.6667;  // the spot tables' fixed rate
constexpr double PI = 3.14159265358979323846;

double spotTableFrequency;  // what the spot tables were built for

// The running mean over segments of a x conj(b) / scale: mean += (x - mean)
// / k for the k-th segment.
void addCrossToMean(fftw_complex mean, const fftw_complex a, const fftw_complex b, double scale, int k)
{
    // The complex product is averaged, not its magnitude, so noise that is not common to both
    // channels tends towards zero as segments are added. k must start at 1: the first segment then
    // replaces the initial zero.
    const double re = (a[0] * b[0] + a[1] * b[1]) / scale;
    const double im = (a[1] * b[0] - a[0] * b[1]) / scale;
    mean[0] += (re - mean[0]) / k;
    mean[1] += (im - mean[1]) / k;
}

}  // namespace

// ---------------------------------------------------------------- ADC scale

double pn_measure_tolv3500_adc2volt(uint32_t s)
{
    return adc2volt(s);
}

double pn_measure_tolv3500_adc2absvolt(uint32_t s)
{
    return adc2absvolt(s);
}

uint32_t pn_measure_tolv3500_volt2adc(double v)
{
    return volt2adc(v);
}

void pn_measure_tolv3500_adc2volt_array(double* out, const uint16_t* samples, int count, const float* window)
{
    adc2volt_floatWeights(out, samples, count, window);
}

void pn_measure_tolv3500_volt2adc_array(uint16_t* out, const double* volts, int count)
{
    volt2adc_array(out, volts, count);
}

// ---------------------------------------------------------------- stage plan

int pn_measure_tolv3500_getFFTSize(void)
{
    return FFT_SIZE;
}

// One stage per decade below 1 MHz: a minimum offset of 1 Hz gives 6 stages, 500 Hz gives int(3.3)
// = 3, and 1 MHz is raised from 0 to 1. Unusable offsets get the full 6.
int pn_measure_tolv3500_getNumberOfStages(double offsetMin)
{
    if (!std::isfinite(offsetMin) || offsetMin <= 0.0)
        return 6;
    // limited before the conversion: 6 - log10 of a tiny minimum does not fit an int
    return int(std::clamp(6.0 - std::log10(offsetMin), 1.0, 6.0));
}

int64_t pn_measure_tolv3500_getNumberOfSamples(int stages)
{
    // Segments overlap by about two thirds, so three more averages cost about one more segment
    // length. Ten averages need ceil(9 / 3 + 1) = 4 lengths, that is 1024 samples.
    const double perSegment = std::ceil((meas3500_config.averages - 1) / 3.0 + 1.0);
    const int64_t wanted = int64_t(FFT_SIZE) * int64_t(std::max(perSegment, 1.0));
    int64_t samples = 1;
    while (samples < wanted)
        samples <<= 1;
    // Each further stage needs eight times the samples, hence three more bits. With 1024 samples
    // for the last of 6 stages the shift is 15, and the capture takes 33554432 samples. The 64-bit
    // result lets the caller detect a count too large for an int.
    return samples << (3 * std::max(stages, 1) - 3);
}

// Counts the segments that fit completely: 1024 samples, length 256 and step 85 give 768 / 85 + 1
// = 10. More are not used than the configured averages, and impossible arguments give 0, so
// callers' loops do not run.
int pn_measure_tolv3500_segmentCount(int total, int length, int step, int averages)
{
    if (step < 1 || length < 1 || total < length || averages < 1)
        return 0;
    return std::min(averages, (total - length) / step + 1);
}

// ---------------------------------------------------------------- window and transforms

float* getWindowingWeights(int count)
{
    // One point would divide by zero in the cosine argument below. The result comes from malloc,
    // and the caller must release it with free.
    if (count < 2)
        return nullptr;
    float* w = static_cast<float*>(malloc(sizeof(float) * size_t(count)));
    if (w == nullptr)
        return nullptr;
    for (int i = 0; i < count; i++) {
        const double c = std::cos(2.0 * PI * i / (count - 1));
        // The double and triple angle follow from the one cosine, which saves two further calls
        // per point.
        const double c2 = 2.0 * c * c - 1.0;        // cos 2x
        const double c3 = (4.0 * c * c - 3.0) * c;  // cos 3x
        // The four-term Blackman-Harris window. The factor 1.9689 brings its mean square to about
        // 1, so windowing keeps the noise power.
        w[i] = float(1.9689 * (0.35875 - 0.48829 * c + 0.14128 * c2 - 0.01168 * c3));
    }
    return w;
}

int pn_measure_tolv3500_preCalcSinCosHann(DeviceRecord*, int count, double frequency)
{
    Meas3500Data& d = meas3500_data;
    if (count < 2)
        return -224;
    // A repeated call for the same length and frequency keeps the tables. Both keys are needed,
    // because the tables depend on both.
    if (count == currentN && frequency == spotTableFrequency && d.window != nullptr)
        return 0;
    free(d.cosTable);
    free(d.sinTable);
    free(d.window);
    d.cosTable = static_cast<float*>(malloc(sizeof(float) * size_t(count)));
    d.sinTable = static_cast<float*>(malloc(sizeof(float) * size_t(count)));
    d.window = getWindowingWeights(count);
    // All or nothing: if one allocation fails, all three are released and set to null, and the
    // length becomes 0, so neither the reuse test nor the spot routines take a partial set.
    if (d.cosTable == nullptr || d.sinTable == nullptr || d.window == nullptr) {
        free(d.cosTable);
        free(d.sinTable);
        free(d.window);
        d.cosTable = d.sinTable = d.window = nullptr;
        currentN = 0;
        return -321;
    }
    const double omega = 2.0 * 2.0 * PI * frequency / SPOT_SAMPLE_RATE;
    for (int i = 0; i < count; i++) {
        d.cosTable[i] = float(std::cos(i * omega));
        d.sinTable[i] = float(std::sin(i * omega));
    }
    // The keys are set after the tables are filled, so they never describe unfinished contents.
    currentN = count;
    spotTableFrequency = frequency;
    return 0;
}

void pn_measure_tolv3500_spotFFT(fftw_complex* result, DeviceRecord*, const double* volts, int count)
{
    const Meas3500Data& d = meas3500_data;
    double re = 0.0, im = 0.0;
    // Missing tables give a result of zero, and a count above the table length is cut to it.
    const int n = d.cosTable == nullptr ? 0 : std::min(count, currentN);
    for (int i = 0; i < n; i++) {
        re += volts[i] * d.cosTable[i];
        // The sine is added with a positive sign for both channels. That only mirrors the phase of
        // the cross product, and the caller uses its magnitude.
        im += volts[i] * d.sinTable[i];
    }
    (*result)[0] = re;
    (*result)[1] = im;
}

double pn_measure_tolv3500_fftSpot(DeviceRecord* device, const uint16_t* samplesA, const uint16_t* samplesB, int total,
                                   int length)
{
    const Meas3500Data& d = meas3500_data;
    // For a length of 256 the step is 85, the same as the integer division in the full transform.
    const int step = int(length / 3.0);
    const int segments = pn_measure_tolv3500_segmentCount(total, length, step, meas3500_config.averages);
    // Zero stands for no result: too few samples, or tables which are missing or shorter than a
    // segment.
    if (segments == 0 || length > currentN || d.window == nullptr)
        return 0.0;
    FftwBuffer<double> voltsA = fftw_buffer<double>(size_t(length));
    FftwBuffer<double> voltsB = fftw_buffer<double>(size_t(length));
    if (!voltsA || !voltsB)
        return 0.0;
    // A sum over n samples grows with n, and the product of two such sums with n squared, so this
    // makes the result independent of the length.
    const double scale = double(length) * double(length);
    fftw_complex mean = {0.0, 0.0};
    for (int s = 0; s < segments; s++) {
        pn_measure_tolv3500_adc2volt_array(voltsA.get(), samplesA + s * step, length, d.window);
        pn_measure_tolv3500_adc2volt_array(voltsB.get(), samplesB + s * step, length, d.window);
        fftw_complex a, b;
        pn_measure_tolv3500_spotFFT(&a, device, voltsA.get(), length);
        pn_measure_tolv3500_spotFFT(&b, device, voltsB.get(), length);
        addCrossToMean(mean, a, b, scale, s + 1);
    }
    // The magnitude is taken after averaging. Taking it per segment would keep the uncorrelated
    // noise.
    return std::hypot(mean[0], mean[1]);
}

int pn_measure_tolv3500_fft2(DeviceRecord*, const uint16_t* samplesA, const uint16_t* samplesB, int total, int length,
                             int overlapDivisor, fftw_complex** cross)
{
    *cross = nullptr;
    // Refused arguments return 0 with *cross null. A step of 0 would place all segments on the
    // same samples.
    if (length < 2 || overlapDivisor < 1 || length / overlapDivisor < 1)
        return 0;
    // A real transform of 256 points has 129 distinct bins, from DC to half the sampling rate.
    const int bins = length / 2 + 1;
    const int step = length / overlapDivisor;
    FftwBuffer<double> inA = fftw_buffer<double>(size_t(length));
    FftwBuffer<double> inB = fftw_buffer<double>(size_t(length));
    FftwBuffer<fftw_complex> outA = fftw_buffer<fftw_complex>(size_t(bins));
    FftwBuffer<fftw_complex> outB = fftw_buffer<fftw_complex>(size_t(bins));
    FftwBuffer<fftw_complex> result = fftw_buffer<fftw_complex>(size_t(bins));
    std::unique_ptr<float, decltype(&free)> window(getWindowingWeights(length), &free);
    if (!inA || !inB || !outA || !outB || !result || !window)
        return 0;
    // The plans are tied to these buffers, so loading new samples and executing is enough for each
    // segment. They are made before the buffers are filled, since FFTW planning may overwrite its
    // arrays, and they are destroyed before the buffers because they are declared later.
    const FftwPlan planA(length, inA.get(), outA.get());
    const FftwPlan planB(length, inB.get(), outB.get());
    if (!planA || !planB)
        return 0;
    for (int k = 0; k < bins; k++)
        result[k][0] = result[k][1] = 0.0;
    // With no complete segment the loop is skipped and the caller receives a spectrum of zeros,
    // still with its bin count.
    const int segments = pn_measure_tolv3500_segmentCount(total, length, step, meas3500_config.averages);
    const double scale = double(length) * double(length);
    for (int s = 0; s < segments; s++) {
        pn_measure_tolv3500_adc2volt_array(inA.get(), samplesA + s * step, length, window.get());
        pn_measure_tolv3500_adc2volt_array(inB.get(), samplesB + s * step, length, window.get());
        planA.execute();
        planB.execute();
        for (int k = 0; k < bins; k++)
            addCrossToMean(result[k], outA[k], outB[k], scale, s + 1);
    }
    *cross = result.release();
    // Ownership of the spectrum has passed to the caller, who must release it with fftw_free.
    return bins;
}

// ---------------------------------------------------------------- entry and captures

namespace {

constexpr int LEVEL_SAMPLES = 262'144;
constexpr unsigned ATTENUATION_MAX = 63;
constexpr int KPHI_CROSSINGS_MAX = 1000;
constexpr double KPHI_TEST_ANGLE_DEG = 10.0;  // each side of a crossing
constexpr double QUAD_R3 = 25'000.0;
constexpr double PLL_R = 538.0;
constexpr double PLL_R2_LOW_CARRIER = 5'000.0;
constexpr double PLL_LOW_CARRIER_HZ = 20e6;
constexpr int LOCK_TRIES = 6;
constexpr double SATURATION_VOLTS = 0.9;

struct Capacitor {
    double farad;
    int index;
};
// largest first
constexpr Capacitor LOOP_CAPACITORS[] = {{25e-6, 4}, {4.7e-6, 3}, {470e-9, 2}, {100e-9, 1}};

// Band of each decade stage, [lower, upper); stage 0 also holds its upper
// limit, so each grid point belongs to one stage.
constexpr double STAGE_UPPER_HZ[] = {2e6, 100e3, 10e3, 1e3, 100.0, 10.0};
constexpr double STAGE_LOWER_HZ[] = {100e3, 10e3, 1e3, 100.0, 10.0, 1.0};
constexpr const char* STAGE_LABELS[] = {"100k   -1M     ", " 10k   - 100k  ", "  1k   -  10k  ", "   100 -   1k  ",
                                        "    10 -    100", "     1 -     10", "    0.1-      1"};

struct MinMax {
    // Reversed start values, so the first sample sets both. With no samples min stays above max.
    uint16_t min = 0xFFFF, max = 0;
};

MinMax extremes(const uint16_t* samples, int count)
{
    MinMax m;
    for (int i = 0; i < count; i++) {
        m.min = std::min(m.min, samples[i]);
        m.max = std::max(m.max, samples[i]);
    }
    return m;
}

bool selectChannel(DeviceRecord* device, int channel)
{
    return (channel == 0 ? Device_selectPhaseNoiseAlgBoardA(device) : Device_selectPhaseNoiseAlgBoardB(device)) == 0;
}

}  // namespace

int pn_measure_tolv3500_init(DeviceRecord* device, int arg)
{
    // The device table entry may be unbound, so it is tested before the call.
    if (!isBound(Device_getPnMeasurePtr))
        return -113;
    return Device_getPnMeasurePtr(device, arg) != nullptr ? 0 : -113;
}

int pn_measure_tolv3500_getAdcChannel(DeviceRecord* device)
{
    // Channel 1 is reported whenever board A is not the selected one.
    return Device_isPhaseNoiseAlgBoardASelected(device) ? 0 : 1;
}

int pn_measure_tolv3500_getBeat(DeviceRecord* device, uint16_t** buffer, int samples)
{
    Device_setPhaseNoiseSamples(device, unsigned(samples));
    Device_setPhaseNoiseChannels(device, 2);
    Device_setPhaseNoiseDivider(device, 2);
    // Starts the capture with stage 0 alone; the samples, channels and divider above must be set
    // before it.
    Device_getFilteredSamples(device, 0);
    *buffer = nullptr;
    const int32_t bytes = Device_getPhaseNoiseFbuffer(device, pn_measure_tolv3500_getAdcChannel(device), 0, buffer);
    // Samples are 16 bits wide, so the byte count is halved. A missing buffer or a negative count
    // is returned as 0.
    return *buffer == nullptr ? 0 : std::max(bytes / 2, 0);
}

int pn_measure_tolv3500_getSamples(DeviceRecord* device, uint16_t** bufferA, uint16_t** bufferB, int samples,
                                   int divider, int channels)
{
    return getTimeSamples(device, bufferA, bufferB, samples, divider, channels);
}

int pn_measure_tolv3500_isBeatSaturated(DeviceRecord* device, const uint16_t* samples, int count)
{
    const MinMax m = extremes(samples, count);
    const int low = Device_getPhaseNoiseSampleMin(device);
    const int high = Device_getPhaseNoiseSampleMax(device);
    // A tenth of the ADC range at each end counts as saturated. With limits of 0 and 65535,
    // samples below 6553.5 or above 58981.5 do.
    const double margin = 0.1 * (high - low);
    printd("pn_measure_isBeatSaturated(): min %d, max %d\n", m.min, m.max);
    return m.min < low + margin || m.max > high - margin;
}

int pn_measure_tolv3500_measureP2PValue(DeviceRecord* device, uint16_t* minA, uint16_t* maxA, uint16_t* minB,
                                        uint16_t* maxB, int samples, int divider, int channels)
{
    uint16_t* a = nullptr;
    uint16_t* b = nullptr;
    const int read = pn_measure_tolv3500_getSamples(device, &a, &b, samples, divider, channels);
    *minA = *maxA = *minB = *maxB = ADC_ZERO;
    if (read < 1 || a == nullptr || (channels == 2 && b == nullptr)) {
        printd("pn_measure_tolv3500_measureP2PValue(): ERROR: no samples read\n");
        return 0;
    }
    const MinMax ma = extremes(a, read);
    *minA = ma.min;
    *maxA = ma.max;
    // With one channel the B outputs keep the ADC_ZERO set above, so the caller never reads them
    // uninitialised.
    if (channels == 2) {
        const MinMax mb = extremes(b, read);
        *minB = mb.min;
        *maxB = mb.max;
    }
    return ma.max - ma.min;
}

int pn_measure_tolv3500_getFirSamples(DeviceRecord* device, int** counts, uint16_t*** bufferA, uint16_t*** bufferB,
                                      int stages, int samples, int divider, int channels)
{
    *counts = nullptr;
    *bufferA = *bufferB = nullptr;
    Device_selectPhaseNoiseAlgBoardA(device);
    Device_setPhaseNoiseSamples(device, unsigned(samples));
    Device_setPhaseNoiseChannels(device, unsigned(channels));
    Device_setPhaseNoiseDivider(device, unsigned(divider));
    Device_getFilteredSamples(device, stages);
    const int valid = Device_getPhaseNoiseValidSamplesCount(device);
    // A differing count is only printed here. What decides is the number of samples found per
    // stage below.
    if (valid != samples)
        printd("  ERROR: Measured 2^%.0f = %d, valid = %d\n", std::log2(double(samples)), samples, valid);
    if (stages < 1)
        return 0;
    const bool two = channels == 2;
    *counts = static_cast<int*>(calloc(size_t(stages), sizeof(int)));
    *bufferA = static_cast<uint16_t**>(calloc(size_t(stages), sizeof(uint16_t*)));
    if (two)
        *bufferB = static_cast<uint16_t**>(calloc(size_t(stages), sizeof(uint16_t*)));
    // The arrays already allocated are left in the outputs, so the caller has to free them after a
    // return of 0 as well.
    if (*counts == nullptr || *bufferA == nullptr || (two && *bufferB == nullptr))
        return 0;
    bool same = true;
    for (int s = 0; s < stages; s++) {
        // The entries point into device memory. Only the arrays that hold them belong to the
        // caller.
        const int32_t bytesA = Device_getPhaseNoiseFbuffer(device, 0, s, &(*bufferA)[s]);
        (*counts)[s] = (*bufferA)[s] == nullptr ? 0 : std::max(bytesA / 2, 0);
        if (two) {
            const int32_t bytesB = Device_getPhaseNoiseFbuffer(device, 1, s, &(*bufferB)[s]);
            const int countB = (*bufferB)[s] == nullptr ? 0 : std::max(bytesB / 2, 0);
            same = same && countB == (*counts)[s];
        }
    }
    // One stage with different counts for A and B spoils the whole capture, since the channels are
    // multiplied sample by sample. Otherwise the count of the last stage is returned.
    return same ? (*counts)[stages - 1] : 0;
}

// ---------------------------------------------------------------- lock

namespace {

// One channel's quadrature loop for its Kphi (V/rad); the channel is
// selected for its FM sensitivity.
Meas3500Quad designQuadrature(DeviceRecord* device, int channel, double kphi)
{
    const Meas3500Config& c = meas3500_config;
    selectChannel(device, channel);
    const double sensitivity = Device_getFmSensitivity(device);
    const double kv = 2 * PI * sensitivity;
    const double k = kv * kphi;
    // In automatic mode 1000 Hz/V gives 10 Hz. The start value of wn below is also limited to kv,
    // the tuning gain in rad/s per volt.
    const double fn = c.autoLoopBandwidth ? std::sqrt(sensitivity / 10.0) : c.loopBandwidth;
    const double wnStart = std::min(2 * PI * fn, kv);

    Meas3500Quad q = {0.0, 0.0, QUAD_R3, 1, wnStart};
    // Takes the first capacitor, from the largest down, which leaves R1 above 500 and R2 above 999
    // ohm. With 1000 Hz/V and 0.1 V/rad the 25 uF one gives R1 of about 6366 ohm and R2 of about
    // 637 ohm, which is raised to 1000, so index 4 is used.
    for (const Capacitor& cap : LOOP_CAPACITORS) {
        double wn = wnStart;
        double r1 = 0.0, r2 = 0.0;
        auto rule = [&] {
            r1 = k / (wn * wn) / cap.farad;
            r2 = 1.0 / (wn * cap.farad);
            // An R2 from 300 to 1000 ohm is raised to 1000 so that it passes the test below. A
            // smaller one stays as it is and makes the search go on to a smaller capacitor.
            if (r2 >= 300.0 && r2 <= 1000.0)
                r2 = 1000.0;
        };
        rule();
        // R1 falls with the square of wn, so each further step divides it by 1.2: 350000 becomes
        // 291667 and then 243056 ohm. The loop thus gets wider than asked for to keep R1 in range.
        for (double g = 1.0; r1 > 250'000.0;) {
            g *= 1.2;
            wn = std::sqrt(g) * 2 * PI * fn;
            rule();
        }
        // Kept for the case that no capacitor fits. The last pair is then returned without
        // rounding.
        q = {r1, r2, QUAD_R3, 1, wn};
        if (r1 > 500.0 && r2 > 999.0) {
            q.quadR1 = roundResistance(meas_saturate<int>(r1));
            q.quadR2 = roundResistance(meas_saturate<int>(r2));
            q.quadCapacitor = cap.index;
            return q;
        }
    }
    return q;  // index 1 with the last values
}

Meas3500Pll designPll(const Meas3500Quad& quad)
{
    // Carriers below 20 MHz get 5000 ohm for R2 instead of 538 ohm. The capacitor is the
    // quadrature loop's, so the later change of loop needs no new capacitor selection.
    const double r2 = meas3500_config.frequency < PLL_LOW_CARRIER_HZ ? PLL_R2_LOW_CARRIER : PLL_R;
    return {PLL_R, r2, PLL_R, quad.quadCapacitor};
}

bool ohmsUsable(double ohms)
{
    uint32_t unused;
    // Uses the same test as the programming call, so a design accepted here is not refused half
    // way through.
    return pn_loop_ohms(ohms, &unused);
}

bool designUsable(void)
{
    const Meas3500Data& d = meas3500_data;
    for (const Meas3500Quad* q : {&d.quadA, &d.quadB})
        if (!ohmsUsable(q->quadR1) || !ohmsUsable(q->quadR2) || !ohmsUsable(q->quadR3) ||
            !std::isfinite(q->quadOmega))
            return false;
    for (const Meas3500Pll* p : {&d.pllA, &d.pllB})
        if (!ohmsUsable(p->pllR1) || !ohmsUsable(p->pllR2) || !ohmsUsable(p->pllR3))
            return false;
    return true;
}

// One channel's beat extremes in volts: centred and within its Kphi.
bool channelLocked(uint16_t min, uint16_t max, double kphi)
{
    const double low = adc2volt(min), high = adc2volt(max);
    return high - low < kphi && std::fabs(std::trunc((low + high) / 2.0)) < 0.1;
}

bool waitForLock(DeviceRecord* device, bool saturationCheck)
{
    const Meas3500Data& d = meas3500_data;
    // Up to six captures. With the saturation check, a sample of either channel beyond +-0.9 V
    // uses up a try without being judged, because a clipped beat says nothing about the lock.
    for (int i = 0; i < LOCK_TRIES; i++) {
        uint16_t minA, maxA, minB, maxB;
        pn_measure_tolv3500_measureP2PValue(device, &minA, &maxA, &minB, &maxB, d.beatSamples, d.beatDivider,
                                            d.beatChannels);
        const double lowest = adc2volt(std::min(minA, minB));
        const double highest = adc2volt(std::max(maxA, maxB));
        if (saturationCheck && (lowest < -SATURATION_VOLTS || highest > SATURATION_VOLTS))
            continue;
        // One channel within its limits ends the wait; B is considered only when two channels are
        // captured.
        if (channelLocked(minA, maxA, d.kphiA) || (d.beatChannels == 2 && channelLocked(minB, maxB, d.kphiB)))
            return true;
    }
    return false;
}

double naturalHz(const Meas3500Quad& q)
{
    return q.quadOmega / (2 * PI);
}

}  // namespace

int pn_measure_tolv3500_lock(DeviceRecord* device)
{
    Meas3500Data& d = meas3500_data;
    // A negative R1 in channel A means that nothing was designed yet, and it triggers the design
    // of both channels. Later calls reuse the stored values, so a changed Kphi or bandwidth has no
    // effect until R1 is negative again.
    if (d.quadA.quadR1 < 0.0) {
        d.quadA = designQuadrature(device, 0, d.kphiA);
        d.quadB = designQuadrature(device, 1, d.kphiB);
    }
    if (d.pllA.pllR1 < 0.0) {
        d.pllA = designPll(d.quadA);
        d.pllB = designPll(d.quadB);
    }
    // Tested before any loop value is programmed. The function returns 0 here as well, so callers
    // have to read the locked field and not the return value.
    if (!designUsable()) {
        d.locked = 0;
        printd("  PLL not locked!\n");
        printd("  QUAD not locked! (fnA=%.1fHz, fnB=%.1fHz)\n", naturalHz(d.quadA), naturalHz(d.quadB));
        return 0;
    }

    // First stage: both channels are set up completely for mode 2 before either is judged.
    for (int channel = 0; channel < 2; channel++) {
        const Meas3500Pll& p = channel == 0 ? d.pllA : d.pllB;
        selectChannel(device, channel);
        Device_setTuneOutputVoltage(device, 7.5);
        Device_setCPPolarity(device, 1);
        pn_loop_setResistance(device, 1, p.pllR1);
        pn_loop_setResistance(device, 3, p.pllR3);
        pn_loop_setResistance(device, 2, p.pllR2);
        Device_selectLoopC(device, uint32_t(p.pllCapacitor));
        Device_selectPnLoopMode(device, 2);
    }
    selectChannel(device, 0);
    // This result is only printed. The quadrature stage follows in either case and decides alone.
    const bool pll = waitForLock(device, false);
    printd("  PLL %slocked!\n", pll ? "" : "not ");

    // Both channels change to mode 3 with a twenty-fifth of R1, so 5000 ohm starts as 200 ohm.
    // Full values follow in a second loop, after both channels have been switched.
    for (int channel = 0; channel < 2; channel++) {
        const Meas3500Quad& q = channel == 0 ? d.quadA : d.quadB;
        selectChannel(device, channel);
        Device_selectPnLoopMode(device, 3);
        pn_loop_setResistance(device, 3, QUAD_R3);
        pn_loop_setResistance(device, 1, q.quadR1 / 25.0);
    }
    for (int channel = 0; channel < 2; channel++) {
        const Meas3500Quad& q = channel == 0 ? d.quadA : d.quadB;
        selectChannel(device, channel);
        pn_loop_setResistance(device, 1, q.quadR1);
        pn_loop_setResistance(device, 2, q.quadR2);
    }
    // The saturation check is on here, unlike in the PLL stage, because this verdict is the one
    // stored.
    d.locked = waitForLock(device, true) ? 1 : 0;
    printd("  QUAD %slocked! (fnA=%.1fHz, fnB=%.1fHz)\n", d.locked ? "" : "not ", naturalHz(d.quadA),
           naturalHz(d.quadB));
    return 0;
}

// ---------------------------------------------------------------- levelling and Kphi

int pn_measure_tolv3500_adjustInputAttenuation(DeviceRecord* device)
{
    printd("pn_measure_adjustInputAttenuation()\n");
    // A binary search for the smallest attenuation without saturation. It relies on saturation
    // ending for good above some setting, and needs six captures for the 64 settings.
    unsigned lo = 0, hi = ATTENUATION_MAX;
    // 64 is outside the range and so differs from any result.
    unsigned captured = ATTENUATION_MAX + 1;  // none yet
    uint16_t* beat = nullptr;
    int count = 0;
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        Device_setTotalStepAttenuation(device, mid);
        printd("testing %u\n", mid);
        count = pn_measure_tolv3500_getBeat(device, &beat, LEVEL_SAMPLES);
        captured = mid;
        if (pn_measure_tolv3500_isBeatSaturated(device, beat, count)) {
            printd("beat is saturated\n");
            // A saturated setting is ruled out, while a usable one stays in the range as hi
            // because it may be the answer.
            lo = mid + 1;
        } else {
            printd("beat is ok\n");
            hi = mid;
        }
    }
    // The last setting tested need not be the one found. If all are saturated the last test is 62
    // and the result is 63, which is never tested itself. Setting and capture are then repeated,
    // so that the device holds a beat for the final attenuation.
    if (captured != lo) {
        Device_setTotalStepAttenuation(device, lo);
        count = pn_measure_tolv3500_getBeat(device, &beat, LEVEL_SAMPLES);
    }
    printd("found attenuation %d\n", int(lo));
    printd("mean %hu\n", pn_measure_getBeatMean(device, beat, count));
    return 0;
}

int pn_measure_tolv3500_kPhi(DeviceRecord* device, const uint16_t* samples, int count)
{
    // Converts ADC codes to volts below, with 5 V for the full range. The routine prints three
    // estimates of Kphi and stores none.
    const double range = double(Device_getPhaseNoiseSampleMax(device) - Device_getPhaseNoiseSampleMin(device));
    const uint16_t amplitude = pn_measure_getBeatAmplitude(device, samples, count);
    const uint16_t pp = pn_measure_getBeatPeakPeak(device, samples, count);
    const uint16_t mean = pn_measure_getBeatMean(device, samples, count);
    printd("kPhi (AC effective value) %f V\n", amplitude * 5.0 / range * std::sqrt(2.0) / PI);
    // The slope of a triangular characteristic: the peak-to-peak voltage over half a period, which
    // is pi.
    const double ppVolts = pp * 5.0 / range;
    printd("peak-peak %f V, kPhi %f V\n", ppVolts, ppVolts / PI);

    unsigned crossings[KPHI_CROSSINGS_MAX];
    const int found = pn_measure_getBeatZeroCrossings(samples, count, mean, uint16_t(pp / 20), crossings,
                                                      KPHI_CROSSINGS_MAX);
    // The number found may exceed the array. The list is cut to its size, while the period is
    // still taken from the full number.
    const int listed = std::min(found, KPHI_CROSSINGS_MAX);
    // two crossings per beat period; the samples' angle apart as they fall
    const double period = found > 0 ? 2.0 * count / found : 0.0;
    // 36000 samples with 200 crossings give a period of 360 samples, so 10 degrees are 10 samples.
    // With fewer than 36 samples per period this is 0, and no slope is measured.
    const int samplesPerTestAngle = meas_saturate<int>(period * KPHI_TEST_ANGLE_DEG / 360.0);
    // The angle between the two samples compared, in radians, from the whole number of samples and
    // not the nominal 20 degrees. In the example it is 20 * 2 pi / 360 = 0.349.
    const double testAngle = samplesPerTestAngle > 0 ? 2.0 * samplesPerTestAngle * 2.0 * PI / period : 0.0;
    double sum = 0.0;
    int n = 0;
    for (int i = 0; i < listed && samplesPerTestAngle > 0; i++) {
        const int at = int(crossings[i]);
        // Crossings too close to either end are left out, as one of their two samples would lie
        // outside the buffer.
        if (at - samplesPerTestAngle < 0 || at + samplesPerTestAngle >= count)
            continue;
        const double rise = adc2volt(samples[at + samplesPerTestAngle]) - adc2volt(samples[at - samplesPerTestAngle]);
        // Volts per radian at the crossing. The absolute value lets rising and falling crossings
        // add up.
        sum += std::fabs(rise) / testAngle;
        n++;
    }
    printd("kphi %f, n %d, samplesPerTestAngle %d, zeroCrossings %d\n", n > 0 ? sum / n : 0.0, n,
           samplesPerTestAngle, found);
    return 0;
}

ZrFrequency* pn_measure_tolv3500_measureDutFrequency(DeviceRecord* device)
{
    if (!isBound(Device_getPnMeasurePtr))
        return nullptr;
    ZrFrequency* dut = Device_getPnMeasurePtr(device, 0);
    if (dut == nullptr)
        return nullptr;
    // The order matters: the frequency search works on the record first, the levelling then leaves
    // a beat at the final attenuation, and the Kphi estimate reads that one.
    pn_measure_fsearch_frequencySearch(device, dut);
    pn_measure_tolv3500_adjustInputAttenuation(device);
    uint16_t* samples = nullptr;
    // Fetches the buffer of the levelling's last capture without starting a new one.
    const int32_t bytes = Device_getPhaseNoiseFbuffer(device, pn_measure_tolv3500_getAdcChannel(device), 0, &samples);
    const int count = samples == nullptr ? 0 : std::clamp(bytes / 2, 0, LEVEL_SAMPLES);
    pn_measure_tolv3500_kPhi(device, samples, count);
    return dut;
}

// ---------------------------------------------------------------- measurements

namespace {

// The settings a measurement cannot use (offsets, points, averages, Kphi).
bool settingsUsable(void)
{
    const Meas3500Config& c = meas3500_config;
    // Comparisons with NaN are false, so a NaN maximum or Kphi is refused too. Kphi of channel A
    // alone is required, because the noise level refers to it; that of B appears just in the log.
    return std::isfinite(c.offsetMin) && c.offsetMin > 0.0 && c.offsetMax > c.offsetMin && c.pointsPerDecade >= 1 &&
           c.averages >= 1 && meas3500_data.kphiA > 0.0;
}

// One measurement's FIR capture per stage; frees its three arrays.
struct StageCapture {
    // The owner of the three arrays for one measurement, released on each way out. It must not be
    // copied, since both copies would free the same arrays.
    int stages = 0;
    int samples = 0;
    int* counts = nullptr;
    uint16_t** a = nullptr;
    uint16_t** b = nullptr;
    ~StageCapture()
    {
        free(counts);
        free(a);
        free(b);
    }
    // 0, or -200 when A and B differ or a stage holds no samples.
    int take(DeviceRecord* device)
    {
        if (pn_measure_tolv3500_getFirSamples(device, &counts, &a, &b, stages, samples, 2, 2) <= 0)
            return -200;
        // The capture call reports only the last stage's count, so each stage is checked here
        // before its pointers are used.
        for (int s = 0; s < stages; s++)
            if (counts[s] < 1 || a[s] == nullptr || b[s] == nullptr)
                return -200;
        return 0;
    }
};

enum class Result { Trace, Spot };

// The common start of both measurements: the settings and the stage plan
// (-224, -222 before any capture), the trace's points or the spot tables,
// the board's rate, the capture (-200).
int startMeasurement(DeviceRecord* device, Result what, StageCapture* capture, double* rate)
{
    const Meas3500Config& c = meas3500_config;
    if (!settingsUsable())
        return -224;
    capture->stages = pn_measure_tolv3500_getNumberOfStages(c.offsetMin);
    const int64_t samples = pn_measure_tolv3500_getNumberOfSamples(capture->stages);
    // Ten points per decade and 6 stages give 61 points; the extra one closes the grid at the
    // maximum offset.
    const int64_t points = int64_t(c.pointsPerDecade) * capture->stages + 1;
    // The sample and point counts are narrowed to int later, so larger ones are refused here,
    // before anything is allocated or captured.
    if (samples > INT32_MAX || (what == Result::Trace && points > INT32_MAX))
        return -222;
    capture->samples = int(samples);
    if (what == Result::Spot) {
        const int result = pn_measure_tolv3500_preCalcSinCosHann(device, FFT_SIZE, c.spotFrequency);
        if (result != 0)
            return result;
    }
    // A missing rate becomes 0 and is refused, because later steps divide by it and take its
    // logarithm.
    const ZrFrequency* fs = Device_getPhaseNoiseSamplingFrequency(device);
    *rate = fs == nullptr ? 0.0 : zrfreq2double(fs, nullptr);
    if (!std::isfinite(*rate) || *rate <= 0.0)
        return -200;
    return capture->take(device);
}

double beatLevel(double kphi)
{
    // A Kphi of 0.1 gives 10 log10(0.1) = -10. Kphi must be above 0, which the settings check
    // ensures for channel A.
    return 10.0 * std::log10(kphi * kphi * 10.0);
}

// 20 log10(sqrt(|X|) sqrt(10)) - reference, for the stage's rate.
double noiseLevel(double magnitude, double fs)
{
    // Combines beat level, IF gain, 6 dB and the stage's bandwidth term. With Kphi 0.1, 0 dB gain
    // and a rate of 512 kHz this is -10 + 0 + 6 + 30 = 26, so a magnitude of 1e-12 yields -110 -
    // 26 = -136.
    const double reference = beatLevel(meas3500_data.kphiA) + meas3500_data.ifGain + 6.0 + 10.0 * std::log10(fs / 512.0);
    return 20.0 * std::log10(std::sqrt(magnitude) * std::sqrt(10.0)) - reference;
}

bool inStage(int stage, double f)
{
    const Meas3500Config& c = meas3500_config;
    // 100 kHz belongs to stage 0 and not to stage 1, because lower limits are included and upper
    // ones are not.
    const bool inBand = f >= STAGE_LOWER_HZ[stage] && (f < STAGE_UPPER_HZ[stage] || (stage == 0 && f == STAGE_UPPER_HZ[0]));
    return inBand && f >= c.offsetMin && f <= c.offsetMax;
}

// The bin of a grid point (bin width b, bins bins), as the path has always
// picked it.
int binOf(double f, double b, int bins)
{
    // Index k stands for the frequency (k + 1) * b here. With b = 1000 and f = 2600 this is 1.6,
    // so k is 1; the distances are 600 to 2000 and 400 to 3000, and index 2 is returned.
    const double at = f / b - 1.0;
    if (at < 0.0)
        return 0;
    // Frequencies past the end take the last bin, which also keeps k + 1 below within the
    // spectrum.
    if (at >= bins - 1)
        return bins - 1;
    const int k = int(at);
    // Distances are compared in whole hertz, and equal ones go to the upper index.
    const int64_t below = int64_t(std::fabs(f - (k + 1) * b));
    const int64_t above = int64_t(std::fabs(f - (k + 2) * b));
    return below < above ? k : k + 1;
}

int stageSegments(int count)
{
    // For the log. It has to use the same length and step as the transforms to report the averages
    // really taken.
    return pn_measure_tolv3500_segmentCount(count, FFT_SIZE, FFT_SIZE / 3, meas3500_config.averages);
}

}  // namespace

int pn_measure_tolv3500_measurePhaseNoise(DeviceRecord* device)
{
    const Meas3500Config& c = meas3500_config;
    Meas3500Data& d = meas3500_data;
    // Its destructor frees the capture arrays on every return below, including the early ones.
    StageCapture capture;
    double rate = 0.0;
    const int result = startMeasurement(device, Result::Trace, &capture, &rate);
    if (result != 0)
        return result;
    const int64_t points = int64_t(c.pointsPerDecade) * capture.stages + 1;
    const double beatA = beatLevel(d.kphiA), beatB = beatLevel(d.kphiB);

    // Zeroed, because a grid point outside all stages, such as one below 1 Hz, is never written
    // and then reads as 0.
    float* trace = static_cast<float*>(calloc(size_t(points), sizeof(float)));
    float* grid = static_cast<float*>(malloc(size_t(points) * sizeof(float)));
    if (trace == nullptr || grid == nullptr) {
        free(trace);
        free(grid);
        return -321;
    }
    // The previous trace is released only after both new arrays exist, so a failed allocation
    // leaves the last result intact.
    free(d.trace);
    free(d.grid);
    d.trace = trace;
    d.grid = grid;
    d.pointCount = int(points);
    const double steps = double(points - 1);
    // Equal ratios between neighbours. From 10 Hz to 100 kHz with 10 points per decade there are 5
    // stages and 51 points, so 50 steps cover four decades, which makes 12.5 per decade.
    for (int i = 0; i < d.pointCount; i++)
        d.grid[i] = float(c.offsetMin * std::pow(c.offsetMax / c.offsetMin, i / steps));

    printd("  measure phase noise: N=2^%.0f, div=%d, %d stages (%.0fkHz-%.0fkHz)\n", std::log2(double(capture.samples)),
           2, capture.stages, c.offsetMin / 1e3, c.offsetMax / 1e3);
    for (int s = 0; s < capture.stages; s++) {
        // Each stage runs at an eighth of the rate before it: 4 MHz, 500 kHz, 62.5 kHz. The bin
        // width shrinks in step, which gives the lower decades their resolution.
        const double fs = rate / std::pow(8.0, s);
        const double b = fs / FFT_SIZE;
        const int count = capture.counts[s];
        fftw_complex* cross = nullptr;
        const int bins = pn_measure_tolv3500_fft2(device, capture.a[s], capture.b[s], count, FFT_SIZE, 3, &cross);
        const double rbw = 10.0 * std::log10(fs / 512.0);
        // A failed transform returns 0 bins. Its points then keep their zero, and the other stages
        // are still evaluated.
        for (int i = 0; i < d.pointCount && bins > 0; i++) {
            const double f = d.grid[i];
            // The bands do not overlap, so a point is written by one stage at most.
            if (!inStage(s, f))
                continue;
            const int k = binOf(f, b, bins);
            d.trace[i] = float(noiseLevel(std::hypot(cross[k][0], cross[k][1]), fs));
        }
        // The spectrum was handed over by the transform; after a failure it is null, which
        // fftw_free accepts.
        fftw_free(cross);
        printd("   %d (%s): N=2^%2d -> %4d x FFT_%d (%.3fs) [beat: %.1fdBm/%.1fdBm, gain=%.0fdB, RBW=%.1fdB, Fs=%.1f]\n", s,
               STAGE_LABELS[s], int(zrmath_integerLog2(uint32_t(count))), stageSegments(count), FFT_SIZE, count / fs,
               beatA, beatB, d.ifGain, rbw, fs);
    }
    return 0;
}

int pn_measure_tolv3500_measureSpotPhaseNoise(DeviceRecord* device)
{
    const Meas3500Config& c = meas3500_config;
    Meas3500Data& d = meas3500_data;
    StageCapture capture;
    double rate = 0.0;
    // Builds the spot tables as well, so an allocation failure there is returned before any
    // capture starts.
    const int result = startMeasurement(device, Result::Spot, &capture, &rate);
    if (result != 0)
        return result;
    const double beatA = beatLevel(d.kphiA), beatB = beatLevel(d.kphiB);

    float* value = static_cast<float*>(malloc(sizeof(float)));
    float* frequency = static_cast<float*>(malloc(sizeof(float)));
    if (value == nullptr || frequency == nullptr) {
        free(value);
        free(frequency);
        return -321;
    }
    // As with the trace, the old result goes only once its replacement has been allocated.
    free(d.spotResult);
    free(d.spotResultFrequency);
    d.spotResult = value;
    d.spotResultFrequency = frequency;
    *d.spotResult = 0.0f;
    *d.spotResultFrequency = float(c.spotFrequency);

    printd("  measure spot noise: N=2^%.0f, div=%d, %d stages (%.0fkHz)\n", std::log2(double(capture.samples)), 2,
           capture.stages, c.spotFrequency / 1e3);
    for (int s = 0; s < capture.stages; s++) {
        const double fs = rate / std::pow(8.0, s);
        const int count = capture.counts[s];
        const double spot = pn_measure_tolv3500_fftSpot(device, capture.a[s], capture.b[s], count, FFT_SIZE);
        *d.spotResult = float(noiseLevel(spot, fs));  // the last stage's value remains
        printd("   %d (%s): N=2^%2d -> %4d x FFT_%d (%.3fs) [beat: %.1fdBm/%.1fdBm, RBW=%.1fdB]\n", s, STAGE_LABELS[s],
               int(zrmath_integerLog2(uint32_t(count))), stageSegments(count), FFT_SIZE, count / fs, beatA, beatB,
               10.0 * std::log10(fs / 512.0));
    }
    return 0;
}

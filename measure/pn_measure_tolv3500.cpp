#include "measure/pn_measure_tolv3500.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "measure/fftw_plan.h"
#include "measure/pn_common.h"

Meas3500Config meas3500_config;
Meas3500Data meas3500_data = {
    .pllA = {-1.0, -1.0, -1.0, 0},
    .pllB = {-1.0, -1.0, -1.0, 0},
    .quadA = {-1.0, -1.0, -1.0, 0, -1.0},
    .quadB = {-1.0, -1.0, -1.0, 0, -1.0},
};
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

int pn_measure_tolv3500_getNumberOfStages(double offsetMin)
{
    if (!std::isfinite(offsetMin) || offsetMin <= 0.0)
        return 6;
    // limited before the conversion: 6 - log10 of a tiny minimum does not fit an int
    return int(std::clamp(6.0 - std::log10(offsetMin), 1.0, 6.0));
}

int64_t pn_measure_tolv3500_getNumberOfSamples(int stages)
{
    const double perSegment = std::ceil((meas3500_config.averages - 1) / 3.0 + 1.0);
    const int64_t wanted = int64_t(FFT_SIZE) * int64_t(std::max(perSegment, 1.0));
    int64_t samples = 1;
    while (samples < wanted)
        samples <<= 1;
    return samples << (3 * std::max(stages, 1) - 3);
}

int pn_measure_tolv3500_segmentCount(int total, int length, int step, int averages)
{
    if (step < 1 || length < 1 || total < length || averages < 1)
        return 0;
    return std::min(averages, (total - length) / step + 1);
}

// ---------------------------------------------------------------- window and transforms

float* getWindowingWeights(int count)
{
    if (count < 2)
        return nullptr;
    float* w = static_cast<float*>(malloc(sizeof(float) * size_t(count)));
    if (w == nullptr)
        return nullptr;
    for (int i = 0; i < count; i++) {
        const double c = std::cos(2.0 * PI * i / (count - 1));
        const double c2 = 2.0 * c * c - 1.0;        // cos 2x
        const double c3 = (4.0 * c * c - 3.0) * c;  // cos 3x
        w[i] = float(1.9689 * (0.35875 - 0.48829 * c + 0.14128 * c2 - 0.01168 * c3));
    }
    return w;
}

int pn_measure_tolv3500_preCalcSinCosHann(DeviceRecord*, int count, double frequency)
{
    Meas3500Data& d = meas3500_data;
    if (count < 2)
        return -224;
    if (count == currentN && frequency == spotTableFrequency && d.window != nullptr)
        return 0;
    free(d.cosTable);
    free(d.sinTable);
    free(d.window);
    d.cosTable = static_cast<float*>(malloc(sizeof(float) * size_t(count)));
    d.sinTable = static_cast<float*>(malloc(sizeof(float) * size_t(count)));
    d.window = getWindowingWeights(count);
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
    currentN = count;
    spotTableFrequency = frequency;
    return 0;
}

void pn_measure_tolv3500_spotFFT(fftw_complex* result, DeviceRecord*, const double* volts, int count)
{
    const Meas3500Data& d = meas3500_data;
    double re = 0.0, im = 0.0;
    const int n = d.cosTable == nullptr ? 0 : std::min(count, currentN);
    for (int i = 0; i < n; i++) {
        re += volts[i] * d.cosTable[i];
        im += volts[i] * d.sinTable[i];
    }
    (*result)[0] = re;
    (*result)[1] = im;
}

double pn_measure_tolv3500_fftSpot(DeviceRecord* device, const uint16_t* samplesA, const uint16_t* samplesB, int total,
                                   int length)
{
    const Meas3500Data& d = meas3500_data;
    const int step = int(length / 3.0);
    const int segments = pn_measure_tolv3500_segmentCount(total, length, step, meas3500_config.averages);
    if (segments == 0 || length > currentN || d.window == nullptr)
        return 0.0;
    FftwBuffer<double> voltsA = fftw_buffer<double>(size_t(length));
    FftwBuffer<double> voltsB = fftw_buffer<double>(size_t(length));
    if (!voltsA || !voltsB)
        return 0.0;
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
    return std::hypot(mean[0], mean[1]);
}

int pn_measure_tolv3500_fft2(DeviceRecord*, const uint16_t* samplesA, const uint16_t* samplesB, int total, int length,
                             int overlapDivisor, fftw_complex** cross)
{
    *cross = nullptr;
    if (length < 2 || overlapDivisor < 1 || length / overlapDivisor < 1)
        return 0;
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
    const FftwPlan planA(length, inA.get(), outA.get());
    const FftwPlan planB(length, inB.get(), outB.get());
    if (!planA || !planB)
        return 0;
    for (int k = 0; k < bins; k++)
        result[k][0] = result[k][1] = 0.0;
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
    return bins;
}

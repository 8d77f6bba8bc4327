// The TOLV3500 path's stage plan, window and transforms, against a naive
// DFT of the same windowed segments.
#include <cmath>
#include <complex>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "measure/pn_common.h"
#include "measure/pn_measure_tolv3500.h"

namespace {

using Complex = std::complex<double>;
constexpr double PI = 3.14159265358979323846;

// meas3500_config is a global that the tested functions read, so a test's changes to it are undone
// afterwards. The tables in meas3500_data are not put back.
class Transforms3500Test : public testing::Test {
protected:
    void SetUp() override { saved = meas3500_config; }
    void TearDown() override { meas3500_config = saved; }
    Meas3500Config saved;
};

// The weights are released with free(), also when an assertion leaves the test early. A refused
// length gives an empty pointer.
std::unique_ptr<float, decltype(&free)> windowOf(int count)
{
    return {getWindowingWeights(count), &free};
}

// Two beats that drift in frequency and phase, so every segment differs.
std::vector<uint16_t> beat(size_t n, double cyclesPerSample, double phase)
{
    std::vector<uint16_t> samples(n);
    for (size_t i = 0; i < n; i++) {
        // The phase grows with i squared, so the local frequency climbs: from 0.043 to about 0.053
        // cycles per sample over 512 samples.
        const double x = 2 * PI * (cyclesPerSample + 1e-5 * double(i)) * double(i) + phase;
        // The two amplitudes add up to at most 10500 counts around 0x8000, so nothing wraps in the
        // cast.
        samples[i] = uint16_t(std::lround(0x8000 + 9000 * std::sin(x) + 1500 * std::cos(3.1 * x)));
    }
    return samples;
}

// The windowed volts of one segment, mean removed, as the path converts them.
std::vector<double> windowedVolts(const uint16_t* samples, int length, const float* window)
{
    std::vector<double> v(static_cast<size_t>(length));
    double mean = 0;
    // 0.8 V is mid-scale, 0x8000 counts, so the volts come out around 0. The assignment inside the
    // sum fills v on the way.
    for (int i = 0; i < length; i++)
        mean += v[size_t(i)] = samples[i] * 2.44140625e-5 - 0.8;
    mean /= length;
    // The mean has to go before the window is applied; otherwise the window would spread the
    // offset over the lowest bins.
    for (int i = 0; i < length; i++)
        v[size_t(i)] = (v[size_t(i)] - mean) * window[i];
    return v;
}

// The mean over segments of X_A conj(X_B) / length^2 by the plain DFT sum.
std::vector<Complex> naiveCross(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int length, int step,
                                int segments)
{
    auto window = windowOf(length);
    const int bins = length / 2 + 1;
    std::vector<Complex> mean(static_cast<size_t>(bins));
    // The caller picks segments so that (segments - 1) * step + length stays within both buffers:
    // 3 * 85 + 256 = 511 for four.
    for (int s = 0; s < segments; s++) {
        const auto va = windowedVolts(a.data() + s * step, length, window.get());
        const auto vb = windowedVolts(b.data() + s * step, length, window.get());
        for (int k = 0; k < bins; k++) {
            Complex xa, xb;
            for (int n = 0; n < length; n++) {
                const Complex e = std::polar(1.0, -2 * PI * double(k) * n / length);
                xa += va[size_t(n)] * e;
                xb += vb[size_t(n)] * e;
            }
            // Conjugating B cancels the phase both channels share and keeps their difference, so
            // segments that start at different phases still add up.
            mean[size_t(k)] += xa * std::conj(xb) / (double(length) * length) / double(segments);
        }
    }
    return mean;
}

// fft2 of the whole buffers; the bins as complex values.
std::vector<Complex> fft2Of(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int total)
{
    fftw_complex* cross = nullptr;
    // Length 256 with overlap divisor 3 gives a step of 256 / 3 = 85, the step the tests hand to
    // naiveCross().
    const int bins = pn_measure_tolv3500_fft2(nullptr, a.data(), b.data(), total, 256, 3, &cross);
    std::vector<Complex> out;
    for (int k = 0; k < bins; k++)
        out.emplace_back(cross[k][0], cross[k][1]);
    fftw_free(cross);
    return out;
}

// The tolerance is relative to the highest bin, as bins near zero would fail against their own
// size. An all-zero reference is rejected, since it would make the comparison meaningless.
void expectSameSpectrum(const std::vector<Complex>& got, const std::vector<Complex>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    double peak = 0;
    for (const Complex& e : expected)
        peak = std::max(peak, std::abs(e));
    ASSERT_GT(peak, 0.0);
    for (size_t k = 0; k < got.size(); k++)
        EXPECT_LE(std::abs(got[k] - expected[k]), 1e-9 * peak) << "bin " << k;
}

TEST_F(Transforms3500Test, StageCountFromTheLowestOffset)
{
    // Infinity is expected to give 6 although 1e9 gives 1: it is grouped with zero, negatives and
    // NaN, which name no usable offset.
    const std::pair<double, int> cases[] = {{1e6, 1},    {2e6, 1}, {1e9, 1}, {10.0, 5},       {3.0, 5}, {0.01, 6},
                                            {1e-300, 6}, {0.0, 6}, {-5, 6},  {INFINITY, 6}, {NAN, 6}};
    for (const auto& [offsetMin, stages] : cases)
        EXPECT_EQ(pn_measure_tolv3500_getNumberOfStages(offsetMin), stages) << offsetMin;
}

TEST_F(Transforms3500Test, SampleCountFromAveragesAndStages)
{
    struct Case {
        int averages, stages;
        int64_t samples;
    };
    // The counts are powers of two. Four segments of 256 at step 85 need 511 samples and fit in
    // 512; a fifth needs 596 and takes 1024. Each further stage multiplies by 8: 512, 4096, 32768.
    for (const Case& c : {Case{1, 1, 256}, Case{2, 1, 512}, Case{3, 1, 512}, Case{4, 1, 512}, Case{5, 1, 1024},
                          Case{4, 2, 4096}, Case{4, 3, 32768}, Case{64, 3, 524288},
                          // beyond 32 bits of the old int arithmetic
                          Case{383, 6, int64_t(1) << 31}, Case{1000, 6, int64_t(1) << 32}}) {
        meas3500_config.averages = c.averages;
        EXPECT_EQ(pn_measure_tolv3500_getNumberOfSamples(c.stages), c.samples) << c.averages << " " << c.stages;
    }
}

TEST_F(Transforms3500Test, WindowEndsCentreAndPower)
{
    auto w256 = windowOf(256);
    ASSERT_TRUE(w256);
    EXPECT_NEAR(w256.get()[0], 0.000118, 1e-6);
    EXPECT_NEAR(w256.get()[255], 0.000118, 1e-6);
    // The mean square tells how the window scales the power of white noise; near 1, it leaves it
    // almost unchanged.
    double power = 0;
    for (int i = 0; i < 256; i++)
        power += double(w256.get()[i]) * w256.get()[i];
    EXPECT_NEAR(power / 256, 0.9961, 1e-4);

    // An odd length has one weight exactly in the middle, index 128, where the peak can be
    // checked.
    auto w257 = windowOf(257);
    EXPECT_NEAR(w257.get()[128], 1.9689, 1e-5);
    // symmetric
    for (int i = 0; i < 257; i++)
        EXPECT_NEAR(w257.get()[i], w257.get()[256 - i], 1e-6) << i;

    // a length below 2 has no window
    EXPECT_EQ(getWindowingWeights(1), nullptr);
    EXPECT_EQ(getWindowingWeights(0), nullptr);
    EXPECT_EQ(getWindowingWeights(-3), nullptr);
}

TEST_F(Transforms3500Test, CrossSpectrumMatchesTheNaiveTransform)
{
    // Ten averages are more than the buffer has segments for, so here its length sets the count.
    meas3500_config.averages = 10;
    const auto a = beat(512, 0.043, 0.0);
    const auto b = beat(512, 0.043, 0.7);
    // step 85: segments at 0, 85, 170, 255 lie inside 512 samples
    EXPECT_EQ(pn_measure_tolv3500_segmentCount(512, 256, 85, 10), 4);
    expectSameSpectrum(fft2Of(a, b, 512), naiveCross(a, b, 256, 85, 4));

    // averages bound the count too
    meas3500_config.averages = 2;
    expectSameSpectrum(fft2Of(a, b, 512), naiveCross(a, b, 256, 85, 2));
}

TEST_F(Transforms3500Test, CrossSpectrumUsesOnlySegmentsInsideTheBuffer)
{
    meas3500_config.averages = 10;
    // Exactly 510 samples on the heap: a fourth segment (255..510) would
    // read one past the end.
    const auto a = beat(510, 0.061, 0.0);
    const auto b = beat(510, 0.061, -0.4);
    // Three segments need 2 * 85 + 256 = 426 samples, a fourth 511.
    EXPECT_EQ(pn_measure_tolv3500_segmentCount(510, 256, 85, 10), 3);
    expectSameSpectrum(fft2Of(a, b, 510), naiveCross(a, b, 256, 85, 3));
}

TEST_F(Transforms3500Test, CrossSpectrumOfTooFewSamplesIsZero)
{
    meas3500_config.averages = 10;
    const auto a = beat(255, 0.05, 0.0);
    const auto spectrum = fft2Of(a, a, 255);
    // The full 256 / 2 + 1 bins come back, all exactly zero, where an unusable length gives no
    // result at all.
    ASSERT_EQ(spectrum.size(), 129u);
    for (const Complex& bin : spectrum)
        EXPECT_EQ(bin, Complex(0.0, 0.0));
}

TEST_F(Transforms3500Test, CrossSpectrumRefusesWhatHasNoSegment)
{
    meas3500_config.averages = 10;
    const auto a = beat(512, 0.05, 0.0);
    struct Case {
        int length, overlapDivisor;
    };
    // Length 2 with divisor 3 gives a step of 2 / 3 = 0, which would never advance through the
    // buffer.
    for (const Case& c : {Case{1, 3}, Case{0, 3}, Case{256, 0}, Case{256, -1}, Case{2, 3}}) {
        fftw_complex stale;
        fftw_complex* cross = &stale;  // must be overwritten
        EXPECT_EQ(pn_measure_tolv3500_fft2(nullptr, a.data(), a.data(), 512, c.length, c.overlapDivisor, &cross), 0)
            << c.length << " " << c.overlapDivisor;
        EXPECT_EQ(cross, nullptr);
    }
}

TEST_F(Transforms3500Test, SpotBinUsesOnlySegmentsInsideTheBuffer)
{
    meas3500_config.averages = 10;
    const double spot = 20e3;
    // Has to come before fftSpot(), which is given no frequency and relies on the tables made
    // here.
    ASSERT_EQ(pn_measure_tolv3500_preCalcSinCosHann(nullptr, 256, spot), 0);
    const auto a = beat(512, 0.01, 0.0);
    const auto b = beat(512, 0.01, 0.3);
    // 512 / 85 - 1 would be 5 segments, the last ending at 596
    const double got = pn_measure_tolv3500_fftSpot(nullptr, a.data(), b.data(), 512, 256);

    // About 0.0603 rad per sample at 20 kHz; the second factor 2 doubles the angle of a plain 2 pi
    // f / fs.
    const double omega = 2 * 2 * PI * spot / 4166666.6667;
    auto window = windowOf(256);
    Complex mean;
    for (int s = 0; s < 4; s++) {
        const auto va = windowedVolts(a.data() + s * 85, 256, window.get());
        const auto vb = windowedVolts(b.data() + s * 85, 256, window.get());
        Complex xa, xb;
        for (int i = 0; i < 256; i++) {
            // Rounded to float as the path's tables are, since the rounding error of a float is
            // larger than the 1e-9 tolerance.
            const Complex e(float(std::cos(i * omega)), float(std::sin(i * omega)));
            xa += va[size_t(i)] * e;
            xb += vb[size_t(i)] * e;
        }
        mean += xa * std::conj(xb) / (256.0 * 256.0) / 4.0;
    }
    // Only magnitudes are compared, so the positive sine above, which merely conjugates the result
    // for real input, makes no difference.
    EXPECT_NEAR(got, std::abs(mean), 1e-9 * std::abs(mean));
    // nothing fits in fewer than 256 samples
    EXPECT_EQ(pn_measure_tolv3500_fftSpot(nullptr, a.data(), b.data(), 255, 256), 0.0);
}

TEST_F(Transforms3500Test, SpotTablesFollowCountAndFrequency)
{
    ASSERT_EQ(pn_measure_tolv3500_preCalcSinCosHann(nullptr, 256, 10e3), 0);
    const float at10k = meas3500_data.sinTable[1];
    // Same length, other frequency: a check on the length alone would keep the 10 kHz tables.
    ASSERT_EQ(pn_measure_tolv3500_preCalcSinCosHann(nullptr, 256, 50e3), 0);
    EXPECT_EQ(currentN, 256);
    EXPECT_FLOAT_EQ(meas3500_data.sinTable[1], float(std::sin(2 * 2 * PI * 50e3 / 4166666.6667)));
    EXPECT_NE(meas3500_data.sinTable[1], at10k);
    ASSERT_EQ(pn_measure_tolv3500_preCalcSinCosHann(nullptr, 128, 50e3), 0);
    EXPECT_EQ(currentN, 128);
    EXPECT_NEAR(meas3500_data.window[0], 0.000118, 1e-6);
    // too short: refused, the tables stay
    EXPECT_EQ(pn_measure_tolv3500_preCalcSinCosHann(nullptr, 1, 50e3), -224);
    EXPECT_EQ(currentN, 128);
}

TEST_F(Transforms3500Test, ConversionsSaturate)
{
    EXPECT_DOUBLE_EQ(pn_measure_tolv3500_adc2volt(0x8000), 0.0);
    // No mid-scale offset here: 4096 * 2.44140625e-5 = 0.1 V.
    EXPECT_DOUBLE_EQ(pn_measure_tolv3500_adc2absvolt(4096), 0.1);
    EXPECT_EQ(pn_measure_tolv3500_volt2adc(0.0), 0x8000u);
    EXPECT_EQ(pn_measure_tolv3500_volt2adc(-0.9), 0u);
    // -0.8 V is exactly count 0. 0.8 V would be 65536, one past the top, and 0.79998 V comes to
    // 65535.18, so both end at 65535.
    const double volts[] = {-5.0, -0.8, 0.0, 0.8, 0.79998, 3.0};
    uint16_t counts[6];
    pn_measure_tolv3500_volt2adc_array(counts, volts, 6);
    EXPECT_EQ(std::vector<uint16_t>(counts, counts + 6),
              (std::vector<uint16_t>{0, 0, 0x8000, 65535, 65535, 65535}));
}

}  // namespace

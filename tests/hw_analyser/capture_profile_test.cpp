// Spectra of the simulated DUT through the whole capture path, against the
// contract a measurement relies on: the cross bins average to
// K_A K_B 10^(g/10) L(f_j), a line stands in its nearest bin, independent
// floors average away with the captures, channel A alone gives its own
// spectrum, and the loop's suppression shows below its bandwidth; on the AM
// and FM paths the bins give back the AM profile and L(f) by the modes'
// own scales.
#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hw_analyser/capture_fixture.h"

namespace {

constexpr double kDetectorGain = 0.29296875;  // 12,000 counts x 2.44140625e-5 V

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double db(double x)
{
    return 10 * std::log10(x);
}

class CaptureProfile : public CaptureTest {
protected:
    struct Stage {
        uint32_t bins, correlations;
    };
    // The stages of a plan through the setters.
    void plan(const std::vector<Stage>& stages)
    {
        ASSERT_EQ(TOLV_ADFPGA_setFdStages(&board, uint32_t(stages.size())), 0);
        for (size_t i = 0; i < stages.size(); i++) {
            ASSERT_EQ(TOLV_ADFPGA_setFdSamplesCount(&board, int(i), stages[i].bins), 0);
            ASSERT_EQ(TOLV_ADFPGA_setFdCorrelations(&board, int(i), stages[i].correlations), 0);
        }
    }
    // Per stage, the mean over m captures of each bin (captures of the
    // phase-noise path unless another is given).
    std::vector<std::vector<std::complex<double>>> meanBins(int m, const std::function<int()>& capture = {})
    {
        const int stages = int(TOLV_ADFPGA_getFdStages(&board));
        std::vector<std::vector<std::complex<double>>> sum(static_cast<size_t>(stages));
        for (int c = 0; c < m; c++) {
            EXPECT_EQ(capture ? capture() : TOLV_ADFPGA_captureFdSamples(&board), 0);
            for (int i = 0; i < stages; i++) {
                int result = 1;
                const std::vector<float> bins = stageBins(i, &result);
                EXPECT_EQ(result, 0);
                sum[size_t(i)].resize(bins.size() / 2);
                for (size_t j = 0; j < bins.size() / 2; j++)
                    sum[size_t(i)][j] += std::complex<double>(bins[2 * j], bins[2 * j + 1]);
            }
        }
        for (auto& stage : sum)
            for (auto& bin : stage)
                bin /= m;
        return sum;
    }
    // The offset of bin j of a stage.
    double binHz(int stage, size_t j)
    {
        const double n = TOLV_ADFPGA_getFdSamplesCount(&board, stage);
        return double(j) * TOLV_ADFPGA_getFdSamplingFreq(&board, stage) / (2 * (n - 1));
    }
};

TEST_F(CaptureProfile, TheCrossBinsOfEachStageReproduceTheProfile)
{
    // The plan of 10 Hz and 100 correlations.
    plan({{4096, 20833}, {512, 16666}, {512, 1666}, {512, 166}, {512, 50}, {256, 10}});
    lockBoth(40.0);
    const auto means = meanBins(100);
    for (int i = 0; i < 6; i++) {
        std::vector<double> errors;
        for (size_t j = 1; j < means[size_t(i)].size(); j++)
            errors.push_back(db(std::abs(means[size_t(i)][j])) - db(kDetectorGain * kDetectorGain) - 40 -
                             dutModel_profileDbc(binHz(i, j)));
        EXPECT_NEAR(median(errors), 0.0, 0.2) << "stage " << i;
    }
}

// The engine's way from bins to dBc/Hz, written out here: the logarithmic
// grid, each stage's bins interpolated onto its part of the grid and summed
// over the captures of an average, the magnitude normalised by the
// detector gains (as measured: 1 % low) and the IF gain, the dB values
// averaged over the averages.
TEST_F(CaptureProfile, AMeasurementFromTheBinsReturnsTheProfileOnItsGrid)
{
    // The plan of 10 Hz and 100 correlations: six stages, a staging factor
    // of 10; ten averages.
    plan({{4096, 20833}, {512, 16666}, {512, 1666}, {512, 166}, {512, 50}, {256, 10}});
    const double low[6] = {5e6, 5e5, 5e4, 5e3, 500, 10};
    const int stages = 6, pointsPerDecade = 120, correlations = 100, factor = 10, averages = 10;
    lockBoth(40.0);
    const int n = stages * pointsPerDecade + 1;
    std::vector<float> grid(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        grid[size_t(i)] = float(10.0 * std::pow(100e6 / 10.0, double(i) / (n - 1)));
    const double kHat = 0.99 * kDetectorGain;
    const double g = 20 * std::log10(kHat) + 40;
    std::vector<double> trace(static_cast<size_t>(n), 0.0);
    for (int a = 1; a <= averages; a++) {
        std::vector<double> re(static_cast<size_t>(n), 0.0), im(static_cast<size_t>(n), 0.0);
        for (int c = factor; c <= correlations; c += factor) {
            ASSERT_EQ(TOLV_ADFPGA_captureFdSamples(&board), 0);
            int p = n - 1;
            for (int k = 0; k < stages; k++) {
                const std::vector<float> bins = stageBins(k);
                const int b = int(bins.size() / 2);
                const double fs = TOLV_ADFPGA_getFdSamplingFreq(&board, k);
                const double samples = TOLV_ADFPGA_getFdSamplesCount(&board, k);
                const double scale = 2 * (samples - 1) / fs;
                for (; p >= 0 && grid[size_t(p)] >= low[k]; p--) {
                    const int j0 = std::clamp(int(grid[size_t(p)] * scale), 0, b - 1), j1 = std::min(j0 + 1, b - 1);
                    const float f0 = float(fs * (j0 * 0.5) / (samples - 1)), f1 = float(fs * (j1 * 0.5) / (samples - 1));
                    for (int part = 0; part < 2; part++) {
                        const float v0 = bins[size_t(2 * j0 + part)], v1 = bins[size_t(2 * j1 + part)];
                        const float v = j0 == j1 ? v0 : (v1 - v0) * (grid[size_t(p)] - f0) / (f1 - f0) + v0;
                        (part == 0 ? re : im)[size_t(p)] += double(v);
                    }
                }
            }
        }
        for (size_t p = 0; p < size_t(n); p++) {
            const double m = std::sqrt(re[p] * re[p] + im[p] * im[p]) / correlations * factor;
            trace[p] = ((a - 1) * trace[p] + (db(m) - g)) / a;
        }
    }
    int off = 0;
    for (size_t p = 0; p < size_t(n); p++)
        if (std::fabs(trace[p] - dutModel_profileDbc(grid[p])) > 1.0 && off++ < 5)
            ADD_FAILURE() << grid[p] << " Hz: " << trace[p] << " dBc/Hz for " << dutModel_profileDbc(grid[p]);
    EXPECT_EQ(off, 0);
}

TEST_F(CaptureProfile, ALineStandsInItsNearestBinOfEveryStageThatReachesIt)
{
    DutSettings s = dutModel_settings();
    s.lines = {{1e3, -70}};
    dutModel_setSettings(s);
    plan({{4096, 20}, {512, 20}, {512, 20}, {512, 20}, {512, 20}});
    lockBoth(40.0);
    const auto means = meanBins(5);
    for (int i = 2; i < 5; i++) {
        const double width = binHz(i, 1);
        const size_t j = size_t(std::lround(1e3 / width));
        ASSERT_GE(j, 1u);
        const double line = db(std::abs(means[size_t(i)][j]));
        EXPECT_GT(line - db(std::abs(means[size_t(i)][j + 1])), 20.0) << "stage " << i;
        if (j > 1) {
            EXPECT_GT(line - db(std::abs(means[size_t(i)][j - 1])), 20.0) << "stage " << i;
        }
    }
}

TEST_F(CaptureProfile, FloorsAboveTheDutAverageAwayWithTheCaptures)
{
    DutSettings s = dutModel_settings();
    s.profile = {{1, -220}};  // 40 dB below both floors
    dutModel_setSettings(s);
    plan({{512, 1}});
    lockBoth(40.0);
    auto medianMagnitude = [&](int m) {
        const auto means = meanBins(m);
        std::vector<double> magnitudes;
        for (size_t j = 1; j < means[0].size(); j++)
            magnitudes.push_back(std::abs(means[0][j]));
        return median(magnitudes);
    };
    EXPECT_NEAR(db(medianMagnitude(10) / medianMagnitude(1000)), 10.0, 1.0);
}

TEST_F(CaptureProfile, ChannelAAloneGivesItsOwnSpectrumWithItsFloor)
{
    DutSettings s = dutModel_settings();
    s.floorDbcHz[0] = -125;  // above the profile from a few kHz on
    dutModel_setSettings(s);
    TOLV_ADFPGA_setFdChannelAOnly(&board);
    plan({{4096, 1}, {512, 1}, {512, 1}, {512, 1}, {512, 50}});
    lockBoth(40.0);
    const auto means = meanBins(20);
    std::vector<double> errors;
    const double alpha2 = kDetectorGain * kDetectorGain * 1e4;
    for (size_t j = 1; j < means[4].size(); j++) {
        const double l = std::pow(10.0, dutModel_profileDbc(binHz(4, j)) / 10), f = std::pow(10.0, -12.5);
        errors.push_back(db(means[4][j].real() / (alpha2 * (l + f))));
        EXPECT_EQ(means[4][j].imag(), 0.0);
    }
    EXPECT_NEAR(median(errors), 0.0, 0.2);
}

TEST_F(CaptureProfile, TheLoopSuppressesTheProfileBelowItsBandwidth)
{
    DutSettings s = dutModel_settings();
    s.loopSuppression = true;
    s.amplitudeCounts[0] = s.amplitudeCounts[1] = 12000;
    dutModel_setSettings(s);
    // The loop of the design check: wn 70.01 rad/s, zeta 0.461.
    for (int x = 0; x < 2; x++) {
        dutModel_setSensitivity(x, 2500);
        dutModel_editChannel(x, [](DutChannelState& c) {
            c.r1Ohm = 99880;
            c.r2Ohm = 1400.4;
            c.capacitor = 4;
        });
    }
    lockBoth(40.0);
    ASSERT_NEAR(dutModel_loop(0).wn, 70.01, 0.01);
    ASSERT_NEAR(dutModel_loop(1).zeta, 0.461, 0.001);
    plan({{4096, 1}, {512, 1}, {512, 1}, {512, 1}, {512, 50}, {64, 1}, {64, 1}, {64, 100}});
    const auto means = meanBins(20);
    const double alpha2 = kDetectorGain * kDetectorGain * 1e4;
    std::vector<double> errors;
    for (size_t j = 1; j < means[4].size(); j++)
        if (binHz(4, j) > 100)
            errors.push_back(db(std::abs(means[4][j]) / alpha2) - dutModel_profileDbc(binHz(4, j)));
    EXPECT_NEAR(median(errors), 0.0, 0.2);
    // Stage 7: the bin nearest 1 Hz.
    const size_t j = size_t(std::lround(1.0 / binHz(7, 1)));
    const double below = dutModel_profileDbc(binHz(7, j)) - db(std::abs(means[7][j]) / alpha2);
    EXPECT_NEAR(below, 41.8, 1.0) << binHz(7, j) << " Hz";
}

// ---- the AM and FM paths: open loops, both references 50 MHz off the DUT

void openReferences(double gainDb)
{
    const double fd = dutModel_settings().frequencyHz;
    for (int x = 0; x < 2; x++)
        dutModel_editChannel(x, [&](DutChannelState& c) {
            c.mixerHarmonic = 1;
            c.lo1Hz = fd - 50e6;
            c.tuneVoltage = DUT_TUNE_CENTRE_V;
            c.ifGainDb = gainDb;
            c.loopClosed = false;
        });
}

// The amplitude-noise mode's way: levels from the AM autoscaling, whose
// scales even the channels; 10 log10 |mean| - (the lower level + 3 dB).
TEST_F(CaptureProfile, AmBinsOverTheLowerLevelGiveTheAmProfile)
{
    DutSettings s = dutModel_settings();
    s.amplitudeCounts[1] = 3000;  // B 12 dB below A
    dutModel_setSettings(s);
    openReferences(10.0);
    plan({{4096, 20}, {512, 20}, {512, 20}});
    float levelA = 0, levelB = 0, raw[4] = {};
    ASSERT_EQ(TOLV_ADFPGA_AMNoiseAutoscaling(&board, &levelA, &levelB, &raw[0], &raw[1], &raw[2], &raw[3], 3, 0, 0,
                                             0),
              0);
    EXPECT_FLOAT_EQ(levelA, float(dutModel_amLevel(0)));
    EXPECT_FLOAT_EQ(raw[2], levelA);  // a CW carrier: the maximum is the mean
    EXPECT_NEAR(adfpgaStreams_state().scale[0], levelB / levelA, 1e-6);
    const double scaling = 20 * std::log10(std::min(levelA, levelB)) + 3;
    const auto means = meanBins(30, [&] { return TOLV_ADFPGA_captureFdSamplesAMNoise(&board, 0.0f); });
    for (int i = 0; i < 3; i++) {
        std::vector<double> errors;
        for (size_t j = 1; j < means[size_t(i)].size(); j++)
            errors.push_back(db(std::abs(means[size_t(i)][j])) - scaling - dutModel_amProfileDbc(binHz(i, j)));
        EXPECT_NEAR(median(errors), 0.0, 0.2) << "stage " << i;
    }

    // "fail am": the AM captures time out, the FM path's still deliver.
    s.failAm = true;
    dutModel_setSettings(s);
    EXPECT_EQ(TOLV_ADFPGA_captureFdSamplesAMNoise(&board, 0.0f), -365);
    EXPECT_EQ(TOLV_ADFPGA_captureFdSamplesFMNoise(&board), 0);
    s.failFm = true;
    dutModel_setSettings(s);
    EXPECT_EQ(TOLV_ADFPGA_captureFdSamplesFMNoise(&board), -365);
}

// The frequency-noise mode's way: each stage's bins times its scaling
// correction are 10^((L + 9.03) / 10) (f / fs0)^2 / p^2, whatever gain
// levels the FM autoscaling chose.
TEST_F(CaptureProfile, FmBinsTimesTheirCorrectionFollowThePhaseNoiseProfile)
{
    openReferences(10.0);
    dutModel_editChannel(0, [](DutChannelState& c) { c.prescaler = 2; });
    dutModel_editChannel(1, [](DutChannelState& c) { c.prescaler = 2; });
    adfpgaStreams_setPeak(0, 0.001f);  // level 4 on stage 0
    adfpgaStreams_setPeak(1, 0.001f);
    plan({{4096, 20}, {512, 20}, {512, 20}, {512, 20}});
    double offsetA = 0, offsetB = 0;
    ASSERT_EQ(TOLV_ADFPGA_FMNoiseAutoscaling(&board, &offsetA, &offsetB), 0);
    EXPECT_NEAR(offsetA, 0.4, 1e-6);  // 8e-9 per hertz of the 50 MHz IF
    EXPECT_EQ(adfpgaStreams_state().stages[0].level[0], 4);
    const double fs0 = TOLV_ADFPGA_getFdSamplingFreq(&board, 0);
    const auto means = meanBins(30, [&] { return TOLV_ADFPGA_captureFdSamplesFMNoise(&board); });
    for (int i = 0; i < 4; i++) {
        const double correction = TOLV_ADFPGA_getScalingCorrection(&board, i);
        std::vector<double> errors;
        for (size_t j = 1; j < means[size_t(i)].size(); j++) {
            const double f = binHz(i, j);
            errors.push_back(db(std::abs(means[size_t(i)][j]) * correction) - dutModel_profileDbc(f) - 9.03 -
                             20 * std::log10(f / fs0) + 20 * std::log10(2.0));
        }
        EXPECT_NEAR(median(errors), 0.0, 0.2) << "stage " << i;
    }
}

}  // namespace

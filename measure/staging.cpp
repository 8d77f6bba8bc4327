/*
 * Splits the offset range of a noise measurement into decade-like stages and works out each
 * stage's limits, FFT size and number of correlations. config_staging builds a plan from the
 * record behind configPNPtr, with the nine-stage or the eight-stage planner depending on the
 * board, publishes it in meas_data and then hands the counts to the device. The setters store a
 * value in their mode's record and run config_staging only while that mode is active. The shared
 * plan is copied through relaxed atomics, so each field arrives whole, but no order between fields
 * is promised.
 */
#include "measure/staging.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "measure/meas_convert.h"
#include "measure/measure.h"
#include "measure/mode_config.h"

// std::atomic_ref demands this alignment of the object it refers to; without it the in-place
// access to plain struct fields would be undefined.
static_assert(std::atomic_ref<int>::required_alignment <= alignof(int), "the plan's scalars are stored in place");
static_assert(std::atomic_ref<double>::required_alignment <= alignof(double), "the plan's limits are stored in place");

namespace {

constexpr int NINE = 9;
constexpr int EIGHT = 8;

// Nine stages: thresholds, lower and upper limits (the rates in staging.h).
constexpr double NINE_THRESHOLD[NINE] = {1e6, 1e5, 1e4, 1e3, 100.0, 10.0, 1.0, 0.1, 0.01};
constexpr double NINE_LOW[NINE] = {5e6, 5e5, 5e4, 5e3, 500.0, 50.0, 5.0, 0.5, 0.05};
constexpr double NINE_HIGH[NINE] = {5e7, 5e6, 5e5, 5e4, 5e3, 500.0, 50.0, 5.0, 0.5};

// Eight stages: lower and upper limits.
constexpr double EIGHT_LOW[EIGHT] = {1e6, 1e5, 1e4, 1e3, 100.0, 10.0, 1.0, 0.1};
constexpr double EIGHT_HIGH[EIGHT] = {5e7, 1e6, 1e5, 1e4, 1e3, 100.0, 10.0, 5.0};

// The integer part of x, limited in double before it is narrowed: the
// products pass the 32-bit range.
int limited(double x, double low, double high)
{
    return meas_saturate<int>(meas_clamp(std::trunc(x), low, high));
}

void storeScalars(StagePlan* plan, int count, int factor)
{
    std::atomic_ref<int>(plan->stageCount).store(count, std::memory_order_relaxed);
    std::atomic_ref<int>(plan->stagingFactor).store(factor, std::memory_order_relaxed);
}

// Correlations of the stages above the last one, each a decade above the
// next at its FFT size; from 'start' correlations at the last stage. The
// nine-stage plan's staging-factor pass divides by 3 at stage 3.
void upperCorrelations(StagePlan* plan, int last, double start, bool thirdAtStage3)
{
    // x carries the unlimited, untruncated value from stage to stage; only the stored count is
    // limited. With last = 3, start = 1 and FFT sizes 4096, 512, 512, 256, x runs 5, 50, 62.5, and
    // stage 0 stores 62.
    double x = start;
    for (int j = last - 1; j >= 0; j--) {
        x = x * 10.0 * plan->stageFftSize[j + 1] / plan->stageFftSize[j];
        // The division acts on the running value, so stages 2 to 0 inherit it as well.
        if (thirdAtStage3 && j == 3)
            x = x / 3.0;
        plan->stageCorrelations[j] = limited(x, 1.0, 100000.0);
    }
}

// floor(log10(x)) for x > 10, held exact at the powers of ten.
double decadeOf(double x)
{
    // A logarithm that lands slightly under 3 for x = 1000 would floor to 2; the comparison with
    // the power itself corrects that, and the same in the other direction.
    double e = std::floor(std::log10(x));
    if (std::pow(10.0, e + 1.0) <= x)
        e += 1.0;
    else if (std::pow(10.0, e) > x)
        e -= 1.0;
    return e;
}

}  // namespace

// The cast only serves std::atomic_ref<int>, which takes a non-const reference; the plan is not
// written.
int staging_stageCount(const StagePlan* plan)
{
    return std::atomic_ref<int>(const_cast<int&>(plan->stageCount)).load(std::memory_order_relaxed);
}

int staging_factor(const StagePlan* plan)
{
    return std::atomic_ref<int>(const_cast<int&>(plan->stagingFactor)).load(std::memory_order_relaxed);
}

namespace {
template <typename T>
void copyRelaxed(T& to, const T& from)
{
    std::atomic_ref<T>(to).store(std::atomic_ref<T>(const_cast<T&>(from)).load(std::memory_order_relaxed),
                                 std::memory_order_relaxed);
}
}  // namespace

// Copies each stage slot, including those past stageCount, so the target holds nothing of its own
// afterwards. A concurrent reader can meet old and new fields side by side.
void staging_copy(StagePlan* to, const StagePlan* from)
{
    for (size_t j = 0; j < MEAS_MAX_STAGES; j++) {
        copyRelaxed(to->stageLow[j], from->stageLow[j]);
        copyRelaxed(to->stageHigh[j], from->stageHigh[j]);
        copyRelaxed(to->stageCorrelations[j], from->stageCorrelations[j]);
        copyRelaxed(to->stageFftSize[j], from->stageFftSize[j]);
        copyRelaxed(to->stageSampleRate[j], from->stageSampleRate[j]);
    }
    copyRelaxed(to->stagingFactor, from->stagingFactor);
    copyRelaxed(to->stageCount, from->stageCount);
}

double staging_stageLow(const StagePlan* plan, int stage)
{
    return std::atomic_ref<double>(const_cast<double&>(plan->stageLow[stage])).load(std::memory_order_relaxed);
}

// Fills the plan for minimum offset omin and K requested correlations. Stages past the last one
// get limits and sizes too, but their correlation entries stay as they were.
void staging_planNineStages(StagePlan* plan, double omin, int K)
{
    double low[NINE];
    double high[NINE];
    std::copy(NINE_LOW, NINE_LOW + NINE, low);
    std::copy(NINE_HIGH, NINE_HIGH + NINE, high);
    // Exact minima of the command tree's choices move the lowest boundaries.
    if (omin == 0.1) {
        // For 0.1 the boundary between stages 6 and 7 drops from 5 Hz to 0.8 Hz, leaving stage 7
        // with 0.1 to 0.8 Hz. The comparison is exact, so a minimum that differs in the last digit
        // keeps the table's boundaries.
        low[6] = 0.8;
        high[7] = 0.8;
    }
    if (omin == 0.01) {
        low[6] = 0.8;
        low[7] = 0.08;
        high[7] = 0.8;
        high[8] = 0.08;
    }
    // The first threshold not above omin picks the last stage: 10 Hz gives index 5, hence six
    // stages. Anything under the smallest threshold stays at index 8.
    int last = NINE - 1;
    for (int i = 0; i < NINE; i++) {
        if (omin >= NINE_THRESHOLD[i]) {
            last = i;
            break;
        }
    }
    const int n = last + 1;
    // The last stage ends at the requested minimum and not at the table's limit.
    low[last] = omin;

    for (int j = 0; j < NINE; j++) {
        plan->stageLow[j] = low[j];
        plan->stageHigh[j] = high[j];
        plan->stageFftSize[j] = 512;
        plan->stageSampleRate[j] = STAGE_SAMPLE_RATE[j];
    }
    plan->stageFftSize[0] = 4096;
    // Must follow the assignment to stage 0: when that is the only stage, its 4096 is what gets
    // halved.
    plan->stageFftSize[last] /= 2;
    plan->stageCorrelations[last] = 1;

    if (n >= 2) {
        upperCorrelations(plan, last, 1.0, false);
        // After the limit, without limiting again.
        if (n >= 6)
            for (int j = n - 2; j >= 4; j--)
                plan->stageCorrelations[j] *= 3;
    }

    int factor = 1;
    if (K > 0 && omin >= 10.0) {
        // Repeats at the last stage are limited by both K and the whole hertz of omin. K = 100 at
        // 10 Hz gives d = 10, and the stages from 4 up to 0 then get 50, 166, 1666, 16666 and
        // 20833 correlations.
        const int d = meas_saturate<int>(std::min(double(K), std::trunc(omin)));
        factor = std::max(1, d);
        if (n >= 2)
            upperCorrelations(plan, last, d, true);
    }
    plan->stageCorrelations[last] = factor;
    storeScalars(plan, n, factor);
}

// Fills limits, sizes and correlations of all eight slots, whatever the stage count, but leaves
// stageSampleRate alone; the caller has to supply it.
void staging_planEightStages(StagePlan* plan, double omin, int K)
{
    int n;
    if (omin > 5000.0)
        n = 3;
    else if (omin > 500.0)
        n = 4;
    else if (omin > 50.0)
        n = 5;
    else if (omin > 5.0)
        n = 6;
    else if (omin == 5.0)
        n = 7;
    else
        n = 8;
    const int last = n - 1;

    double low[EIGHT];
    double high[EIGHT];
    std::copy(EIGHT_LOW, EIGHT_LOW + EIGHT, low);
    std::copy(EIGHT_HIGH, EIGHT_HIGH + EIGHT, high);
    // Raises each upper limit to five times the table's and moves the neighbour's lower limit
    // along, so adjacent stages meet without a gap. For four stages the boundaries become 50 kHz,
    // 500 kHz and 5 MHz. Stage 7 keeps its table value and is set below.
    for (int i = last; i >= 1; i--) {
        if (i == 7)
            continue;
        high[i] = 5.0 * high[i];
        low[i - 1] = high[i];
    }
    // In this order, so that the later ones win.
    if (omin < 5.0) {
        low[6] = 5.0;
        high[6] = 50.0;
        low[7] = 1.0;
        high[7] = 5.0;
    }
    if (omin < 1.0) {
        low[6] = 2.0;
        high[6] = 50.0;
        low[7] = 0.5;
        high[7] = 2.0;
    }
    // Each test that holds overwrites the one before, so low[7] ends on a fixed step at or below
    // omin: 0.3 gives 0.1, and 0.05 gives 0.05 because the last test is strict.
    if (omin < 0.5)
        low[7] = 0.1;
    if (omin < 0.1)
        low[7] = 0.05;
    if (omin < 0.05)
        low[7] = 0.01;

    for (int j = 0; j < EIGHT; j++) {
        plan->stageLow[j] = low[j];
        plan->stageHigh[j] = high[j];
        plan->stageFftSize[j] = 512;
    }

    // Starts as the correlation ratio between stage 0 and the last decade stage: 1000 for four
    // stages. Eight stages use the same 10^6 as seven, because stage 7 is scaled through its FFT
    // size instead.
    int64_t g = 1;
    for (int e = 0; e < (n == 8 ? 6 : last); e++)
        g *= 10;
    int* fft = plan->stageFftSize;
    // From 0.01 to 1.0, g is multiplied by fft[7] / 64, for example 2048 / 64 = 32, so the upper
    // stages get more correlations as the last capture grows longer. Minima that match none of
    // these values keep 512 and the plain g.
    if (omin == 0.01) {
        fft[6] = 128;
        fft[7] = 2048;
        g *= 32;
    } else if (omin == 0.05) {
        fft[6] = 128;
        fft[7] = 512;
        g *= 8;
    } else if (omin == 0.1) {
        fft[6] = 128;
        fft[7] = 256;
        g *= 4;
    } else if (omin == 0.5) {
        fft[6] = 128;
        fft[7] = 128;
        g *= 2;
    } else if (omin == 1.0) {
        fft[6] = 128;
        fft[7] = 64;
    } else if (omin == 5.0) {
        fft[6] = 128;
        fft[7] = 2;
        g /= 2;
    }

    const double k = K;
    const double gd = double(g);
    int* corr = plan->stageCorrelations;
    // Each of the stages 0 to 5 gets a tenth of the one above before its cap. Four stages with K =
    // 5 give 5000, 500, 50 and 5. The products are formed in double because g times K can leave
    // the int range.
    corr[0] = limited(gd * k, 1.0, 900000.0);
    corr[1] = limited(k * gd / 10.0, 1.0, 900000.0);
    corr[2] = limited(k * gd / 100.0, 1.0, 500000.0);
    corr[3] = limited(k * gd / 1000.0, 1.0, 100000.0);
    corr[4] = limited(k * gd / 10000.0, 1.0, 100000.0);
    corr[5] = limited(k * gd / 100000.0, 1.0, 100000.0);
    // The division is an integer one: size 64 gives 13 K, 2048 gives 478 K. Size 2 gives 0 and
    // thus -2 K, which the maximum with k in the next line lifts to K.
    const double six = std::trunc(k * double((fft[7] / 64) * 15 - 2));
    corr[6] = meas_saturate<int>(std::min(std::max(six, k), 100000.0));
    const int m = meas_clampInt(K, 1.0, 100000.0);
    corr[7] = m;

    int factor;
    if (omin > 10.0) {
        factor = 1;
        // With omin = 1000 and K = 500 the divisor is 10^2 and the factor 5, so the last of the
        // four stages drops from 500 to 100 correlations. When ten times m is less than omin, the
        // factor stays 1.
        if (10.0 * m / omin >= 1.0)
            factor = std::max(1, meas_saturate<int>(std::trunc(m / std::pow(10.0, decadeOf(omin) - 1.0))));
    } else {
        // At 10 Hz and below the whole request moves into the factor, which leaves stage 7 with a
        // single correlation.
        factor = m;
    }
    // Divides after the caps, so a capped stage shrinks too: 900000 with factor 20 becomes 45000.
    // The floor of 1 keeps small counts from vanishing in the integer division.
    for (int j = 0; j < EIGHT; j++)
        corr[j] = std::max(1, corr[j] / factor);
    storeScalars(plan, n, factor);
}

void getStaging_9stages(DeviceRecord*, StagePlan* plan)
{
    const double omin = configPNPtr->offsetMin;
    staging_planNineStages(plan, omin, configPNPtr->correlations);
    const int n = staging_stageCount(plan);
    printd("  Staging: selected %d with factor %d (down to %.2fHz)\n", n, staging_factor(plan), omin);
    for (int j = n - 1; j >= 0; j--) {
        const double low = plan->stageLow[j];
        const double high = plan->stageHigh[j];
        const int fft = plan->stageFftSize[j];
        const int correlations = plan->stageCorrelations[j];
        if (low < 1.0)
            printd("   -> stage %d: %.2fHz  - %.1fHz \tFFT_%d - nCorr: %d\n", j, low, high, fft, correlations);
        else
            printd("   -> stage %d: %.3fkHz - %.3fkHz\tFFT_%d - nCorr: %d\n", j, low / 1000.0, high / 1000.0, fft,
                   correlations);
    }
}

void getStaging(StagePlan* plan)
{
    staging_planEightStages(plan, configPNPtr->offsetMin, configPNPtr->correlations);
}

// Rebuilds the plan from the record configPNPtr points to, whichever setter called. Values must
// therefore be stored in the record before this runs.
int config_staging(DeviceRecord* device)
{
    // Built aside and published field by field: a running measurement reads
    // the plan meanwhile.
    StagePlan next;
    StagePlan* plan = &next;
    // Seeding from the published plan preserves what a planner does not write, such as the sample
    // rates in the eight-stage case. Without it, the copy back would publish uninitialised fields.
    staging_copy(plan, &meas_data.stagePlan);
    if (Device_getFdStagesMax(device) > 8)
        getStaging_9stages(device, plan);
    else
        getStaging(plan);
    staging_copy(&meas_data.stagePlan, plan);
    const int n = staging_stageCount(plan);
    Device_setFdStages(device, n);
    // Only the stages in use are sent to the device, while the published plan keeps all its slots.
    for (int i = 0; i < n; i++) {
        Device_setFdCorrelations(device, i, plan->stageCorrelations[i]);
        Device_setFdSamplesCount(device, i, plan->stageFftSize[i]);
    }
    if (configPNPtr->measurementMethod == 2)
        Device_setFdChannelCrosscorrelation(device);
    else
        Device_setFdChannelAOnly(device);
    return 0;
}

// ---------------------------------------------------------------- setters

namespace {

using M = MeasurementMode;

// The member pointer selects offsetMin or offsetMax, so one body serves both limits of each mode.
// gridStale is set even while the mode is inactive, whereas the staging is left alone then, since
// config_staging would read the active record.
int storeOffset(DeviceRecord* device, PnConfig& record, double PnConfig::*member, double hz, bool active)
{
    record.*member = hz;
    record.gridStale = 1;
    if (active)
        config_staging(device);
    return 0;
}

// Leaves gridStale untouched, unlike storeOffset: a new correlation count changes no offset limit.
int storeCorrelations(DeviceRecord* device, PnConfig& record, int correlations, bool active)
{
    record.correlations = correlations;
    if (active)
        config_staging(device);
    return 0;
}

// Both modes work on configPN, so a change to it has to restage in either.
bool phaseNoiseActive()
{
    return measure_modeIs(M::PN, M::INTN);
}

// AN, FN, BN: the record, its mode, the largest minimum it allows.
struct NoiseStaging {
    PnConfig& record;
    M mode;
    double (*maxOffsetMin)(DeviceRecord*);
    double (*minOffsetMax)(DeviceRecord*);
    double (*maxOffsetMax)(DeviceRecord*);
};

const NoiseStaging anStaging{configAN.configPN, M::AN, configAN_getMaxOffsetMin, configAN_getMinOffsetMax,
                             configAN_getMaxOffsetMax};
const NoiseStaging fnStaging{configFN.configPN, M::FN, configFN_getMaxOffsetMin, configFN_getMinOffsetMax,
                             configFN_getMaxOffsetMax};
const NoiseStaging bnStaging{configBN, M::BN, configBN_getMaxOffsetMin, configBN_getMinOffsetMax,
                             configBN_getMaxOffsetMax};

// The smallest minimum of the three families (the PN and VCO setters store
// what they get; the command tree checks those).
constexpr double NOISE_MIN_OFFSET_MIN = 0.01;

double noiseOffsetMin(DeviceRecord* device, const NoiseStaging& s, double hz)
{
    return meas_clamp(hz, NOISE_MIN_OFFSET_MIN, s.maxOffsetMin(device));
}

// Limits the value by the mode's bounds alone; the minimum stored in the record is not consulted
// here.
double noiseOffsetMax(DeviceRecord* device, const NoiseStaging& s, double hz)
{
    return meas_clamp(hz, s.minOffsetMax(device), s.maxOffsetMax(device));
}

int setNoiseOffsetMin(DeviceRecord* device, const NoiseStaging& s, double hz)
{
    return storeOffset(device, s.record, &PnConfig::offsetMin, noiseOffsetMin(device, s, hz), measure_modeIs(s.mode));
}

int setNoiseOffsetMax(DeviceRecord* device, const NoiseStaging& s, double hz)
{
    return storeOffset(device, s.record, &PnConfig::offsetMax, noiseOffsetMax(device, s, hz), measure_modeIs(s.mode));
}

int setNoiseCorrelations(DeviceRecord* device, const NoiseStaging& s, int correlations)
{
    return storeCorrelations(device, s.record, correlations, measure_modeIs(s.mode));
}

}  // namespace

int configPN_setOffsetMin(DeviceRecord* device, double hz)
{
    return storeOffset(device, configPN, &PnConfig::offsetMin, hz, phaseNoiseActive());
}

int configPN_setOffsetMax(DeviceRecord* device, double hz)
{
    return storeOffset(device, configPN, &PnConfig::offsetMax, hz, phaseNoiseActive());
}

int configPN_setCorrelations(DeviceRecord* device, int correlations)
{
    return storeCorrelations(device, configPN, correlations, phaseNoiseActive());
}

int configVCO_setOffsetMin(DeviceRecord* device, double hz)
{
    return storeOffset(device, configVCO.configPN, &PnConfig::offsetMin, hz, measure_modeIs(M::VCO));
}

int configVCO_setOffsetMax(DeviceRecord* device, double hz)
{
    return storeOffset(device, configVCO.configPN, &PnConfig::offsetMax, hz, measure_modeIs(M::VCO));
}

int configVCO_setCorrelations(DeviceRecord* device, int correlations)
{
    return storeCorrelations(device, configVCO.configPN, correlations, measure_modeIs(M::VCO));
}

int configAN_setOffsetMin(DeviceRecord* device, double hz)
{
    return setNoiseOffsetMin(device, anStaging, hz);
}

int configAN_setOffsetMax(DeviceRecord* device, double hz)
{
    return setNoiseOffsetMax(device, anStaging, hz);
}

int configAN_setCorrelations(DeviceRecord* device, int correlations)
{
    return setNoiseCorrelations(device, anStaging, correlations);
}

int configFN_setOffsetMin(DeviceRecord* device, double hz)
{
    // Limited here so that the log can show the stored value beside the requested one;
    // setNoiseOffsetMin limits it once more, which leaves a value already in range as it is.
    const double stored = noiseOffsetMin(device, fnStaging, hz);
    printd("new FN offset minimum: %.0f Hz (requested %.0f Hz)\n", stored, hz);
    return setNoiseOffsetMin(device, fnStaging, stored);
}

int configFN_setOffsetMax(DeviceRecord* device, double hz)
{
    // Only the log gets the limited value; hz is passed on unchanged and limited inside
    // setNoiseOffsetMax.
    printd("configFN_setOffsetMax: %f Hz\n", noiseOffsetMax(device, fnStaging, hz));
    return setNoiseOffsetMax(device, fnStaging, hz);
}

int configFN_setCorrelations(DeviceRecord* device, int correlations)
{
    return setNoiseCorrelations(device, fnStaging, correlations);
}

int configBN_setOffsetMin(DeviceRecord* device, double hz)
{
    return setNoiseOffsetMin(device, bnStaging, hz);
}

int configBN_setOffsetMax(DeviceRecord* device, double hz)
{
    return setNoiseOffsetMax(device, bnStaging, hz);
}

int configBN_setCorrelations(DeviceRecord* device, int correlations)
{
    return setNoiseCorrelations(device, bnStaging, correlations);
}

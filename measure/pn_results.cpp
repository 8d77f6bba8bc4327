/*
 * Turns the published phase-noise trace in meas_data into results and hands those results out.
 * Smoothing rewrites a trace in place; the statistics walk it segment by segment and integrate
 * noise and spurs; the Allan deviation sums it once for a list of averaging times. The range and
 * options come from the active record, configPNPtr, while the test-set items and results live in
 * configPN. calculateStatistics takes no lock itself, so the getters and insertTestSetOffsets can
 * call it with resultsMutex already held. Where both locks are needed, resultsMutex comes first
 * and testSetMutex second.
 */
#include "measure/pn_results.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/ate_codes.h"
#include "core/zrdebug.h"
#include "device/device_table.h"
#include "measure/meas_records.h"
#include "measure/pn_common.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

// Caps the list of averaging times and sizes the stack array of variances. At a factor of 1.1 per
// step, 300 values span a ratio of about 2e12 between the range's ends.
constexpr int ALLAN_MAX_TAUS = 300;
constexpr int PLOT_ROWS = 20;

// ---------------------------------------------------------------- statistics

// The linear value of a trace point in dBc/Hz (the tenth in single precision).
double linear(float dB)
{
    return std::pow(10.0, double(dB / 10.0f));
}

// The statistics' range: the configured one inside the grid, in single
// precision.
struct Range {
    float lo;
    float hi;
};

Range rangeOf(const PnConfig* p, const float* grid, int n)
{
    // The grid must ascend and hold at least one point. The limits are narrowed to float so that
    // they compare exactly with the float grid. A start beyond the last grid point leaves lo above
    // hi, and then no segment qualifies.
    const double lo = p->statisticsStart > grid[0] ? p->statisticsStart : grid[0];
    const double hi = p->statisticsStop < grid[n - 1] ? p->statisticsStop : grid[n - 1];
    return Range{float(lo), float(hi)};
}

// The integral walk: noise trapezoids (weighted by their mid-frequency
// squared for the residual FM) and, without spur omission, the counted
// spurs of each segment (their power, or power times offset squared).
struct Integral {
    bool fm;
    double sum = 0.0;

    void noise(double from, double levelFrom, double to, double levelTo, double shortening)
    {
        // Levels are linear here, not dB: 1e-10 to 3e-10 over 100 Hz gives 2e-8, or 1.99e-8 with a
        // shortening of 0.5 Hz.
        double area = (levelFrom + levelTo) / 2.0 * (to - from - shortening);
        if (fm) {
            const double mid = (from + to) / 2.0;
            area *= mid * mid;
        }
        sum += area;
    }
    void spur(double offset, double power) { sum += fm ? power * offset * offset : power; }
};

// The next spur, in order of offset, carries over between segments.
struct SpurWalk {
    // Offsets must ascend, because below() looks at the next spur alone and next moves only
    // forward.
    const float* offsets;
    const float* levels;
    int count;
    int next = 0;

    // Strictly below: a spur exactly on a grid point belongs to the segment that starts there.
    bool below(double f) const { return next < count && offsets[next] < f; }
};

// One segment [a, b]: split at every spur below b whose level stands at
// least the threshold above the noise interpolated there. A piece that
// starts or ends at a split spur is 0.5 Hz shorter; the last piece starts
// at the last split point with its level.
void integrateSegment(Integral& integral, SpurWalk* spurs, double threshold, double a, double la, double b, double lb)
{
    // A null walk means spurs are omitted; then, as in a segment without spurs, one trapezoid
    // covers the whole width.
    if (spurs == nullptr || !spurs->below(b)) {
        integral.noise(a, la, b, lb, 0.0);
        return;
    }
    double splitAt = a;
    double splitLevel = la;
    bool split = false;
    while (spurs->below(b)) {
        const double fs = spurs->offsets[spurs->next];
        const double ls = spurs->levels[spurs->next];
        spurs->next++;
        // Interpolates in linear power, not in dB. From 1e-10 at 100 Hz to 3e-10 at 200 Hz, a spur
        // at 150 Hz sees 2e-10, about -97 dB; with a threshold of 10 it must reach about -87 dB to
        // count.
        const double noiseThere = splitLevel + (lb - splitLevel) * (fs - splitAt) / (b - splitAt);
        // A spur that is too weak is used up without a split, so the noise trapezoid simply runs
        // on underneath it.
        if (ls - 10.0 * std::log10(noiseThere) < threshold)
            continue;
        // Splitting 100 to 200 Hz at 150 Hz gives two pieces of 49.5 Hz, leaving 1 Hz around the
        // spur out of the noise. A piece between two counted spurs loses 0.5 Hz, not 1.
        integral.noise(splitAt, splitLevel, fs, noiseThere, 0.5);
        integral.spur(fs, std::pow(10.0, ls / 10.0));
        splitAt = fs;
        splitLevel = noiseThere;
        split = true;
    }
    integral.noise(splitAt, splitLevel, b, lb, split ? 0.5 : 0.0);
}

// Only whole segments inside the range: the walk ends at the first segment
// reaching hi.
double integrate(const PnConfig* p, bool fm)
{
    const MeasData& m = meas_data;
    const int n = m.pointCount;
    const float* g = m.offsetGrid;
    const Range r = rangeOf(p, g, n);
    Integral integral{fm};
    SpurWalk walk{m.spurFrequencies, m.spurLevels, m.spurCount};
    SpurWalk* spurs = p->spurOmission ? nullptr : &walk;
    // Needs at least two points, which calculateStatistics checks beforehand. The level at b is
    // carried over as the next segment's level at a, so a point is converted once.
    double levelA = linear(m.pnTrace[0]);
    for (int i = 0; i + 1 < n; i++) {
        const double a = g[i];
        const double b = g[i + 1];
        const double levelB = linear(m.pnTrace[i + 1]);
        // Reaching hi is enough to stop: on a grid of 10, 100, 1000 and 10000 Hz with hi at 10000,
        // the last segment counted is 100 to 1000.
        if (b >= r.hi)
            break;
        if (spurs) {
            // Spurs below the part of the range walked so far count nowhere.
            while (spurs->below(a < r.lo ? b : a))
                spurs->next++;
        }
        // A segment that merely contains lo is skipped as a whole, but its end level is still
        // carried on below for the next one.
        if (a >= r.lo)
            integrateSegment(integral, spurs, p->spurThreshold, a, levelA, b, levelB);
        levelA = levelB;
    }
    return integral.sum;
}

// ---------------------------------------------------------------- bars

// A bar of width cells: "|" at the marked cells, the filled square between
// first and last when fill is set, blanks elsewhere.
void formatBar(char* out, size_t size, int width, int first, int last, bool fill)
{
    // Three bytes in UTF-8 for one visible cell, which is why the callers' buffers hold three
    // bytes per cell plus the terminator.
    static const char filled[] = "\xE2\x96\xA0";  // U+25A0
    size_t at = 0;
    out[0] = '\0';
    for (int c = 0; c < width; c++) {
        const char* cell = " ";
        if (c == first || c == last)
            cell = "|";
        else if (fill && c > first && c < last)
            cell = filled;
        const size_t length = strlen(cell);
        // Stops before a cell that would not fit whole, so a multi-byte square is never cut. The
        // terminator is copied along with each cell, which keeps the string ended at whatever
        // point the loop stops.
        if (at + length + 1 > size)
            break;
        memcpy(out + at, cell, length + 1);
        at += length;
    }
}

int barCell(double value, double min, double max, int width)
{
    // An empty scale would divide by zero; its mark goes to the first cell.
    if (max == min)
        return 0;
    // Rounds to the nearest cell: 5 on 0..10 with 21 cells gives 10.5, cut to cell 10. A value
    // well outside the scale yields a cell outside the bar, where formatBar draws no mark.
    return int((width - 1) * (value - min) / (max - min) + 0.5);
}

constexpr int BAR_MAX_WIDTH = 256;

}  // namespace

// ---------------------------------------------------------------- smoothing

void pn_smoothTrace(float* trace, float* scratch, int n, double aperturePercent)
{
    if (n < 1)
        return;
    // 5 percent of 401 points is 20.05, cut to 20 and raised to 21, so half becomes 10. The window
    // must be odd to be centred on its point.
    int window = int(aperturePercent * 0.01 * n);
    if (window % 2 == 0)
        window++;
    const int half = window / 2;
    if (half < 1)
        return;
    // The trace is overwritten while later windows still need the old values, so the sums read the
    // copy.
    memcpy(scratch, trace, sizeof(float) * size_t(n));
    // Both ends of the window only move up: add what enters, drop what leaves.
    double sum = 0.0;
    int lo = 0;
    // The window is lo..hi inclusive and starts out empty.
    int hi = -1;
    for (int i = 0; i < n; i++) {
        // With 10 points and a half width of 3, h runs 0, 1, 2, 3, 3, 3, 3, 2, 1, 0. The first and
        // last points are therefore averaged with no neighbours.
        int h = half;
        if (i < h)
            h = i;
        if (n - 1 - i < h)
            h = n - 1 - i;
        if (hi + 1 == i + h && lo + 1 == i - h) {
            // The middle: one value enters as one leaves (one add on the
            // running sum's chain).
            sum += double(scratch[++hi]) - double(scratch[lo++]);
        } else {
            // Near the start the upper end advances by two while the lower one stays; near the end
            // it is the other way round.
            while (hi < i + h)
                sum += scratch[++hi];
            while (lo < i - h)
                sum -= scratch[lo++];
        }
        trace[i] = float(sum / (hi - lo + 1));
    }
}

namespace {
// The spur detector's baseline buffer serves as scratch: both run on the
// measurement thread, one after the other.
void smoothPublished(float* trace)
{
    const PnConfig* p = configPNPtr;
    if (!p->smoothing || meas_data.pointCount < 1)
        return;
    pn_smoothTrace(trace, SMOOTHED, meas_data.pointCount, p->smoothingAperture);
}
}  // namespace

// Works in place, so a second call on the same publication would smooth the already smoothed
// values again.
void applySmoothing(void)
{
    smoothPublished(meas_data.pnTrace);
}

void applySmoothingImag(void)
{
    smoothPublished(meas_data.imagTrace);
}

// ---------------------------------------------------------------- statistics

double calculateStatistics(DeviceRecord*, int statistic)
{
    // The caller must hold resultsMutex, since the walk reads the live arrays. Locking it here
    // would deadlock the getters, because std::mutex is not recursive.
    if (meas_data.pointCount < 2)
        return -1.0;
    const PnConfig* p = configPNPtr;
    // Residual FM needs the walk weighted by frequency squared, so it is handled apart from the
    // figures that share the plain integral.
    if (statistic == PN_STAT_RESIDUAL_FM)
        return std::sqrt(2.0 * integrate(p, true));
    const double integral = integrate(p, false);
    // The trace is single-sideband noise, hence the factor 2. An integral of 5e-7 gives 1e-3 rad:
    // -63 dBc, 57.3 thousandths of a degree and, at a 1 GHz carrier, about 159 fs of jitter.
    const double phase = std::sqrt(2.0 * integral);  // rad rms
    switch (statistic) {
    case PN_STAT_JITTER:
        return phase / (2.0 * M_PI * p->frequency);
    case PN_STAT_INTEGRAL:
        return 10.0 * std::log10(integral);
    case PN_STAT_RESIDUAL_PM:
        return phase * 360.0 / (2.0 * M_PI) * 1000.0;
    case PN_STAT_RMS_PHASE:
        return phase * 1000.0;
    default:
        return -1.0;
    }
}

int pn_measure_calculateAVariance(DeviceRecord*)
{
    MeasData& m = meas_data;
    // Takes the lock itself, unlike calculateStatistics, so a caller must not already hold it.
    Lock results(m.resultsMutex);
    const int n = m.pointCount;
    if (n <= 1)
        return ATE_ERR_MEASUREMENT_FAILED;
    const float* g = m.offsetGrid;
    const Range r = rangeOf(configPNPtr, g, n);
    // Both limits are inverted below into averaging times, so neither may be zero.
    if (r.lo == 0.0f || r.hi == 0.0f)
        return ATE_ERR_MEASUREMENT_FAILED;

    int count = 0;
    const double last = 1.0 / r.lo;
    // Times run from 1/hi up to just below 1/lo: a range of 10 Hz to 1 kHz gives 49 values from 1
    // ms to about 97 ms.
    for (double tau = 1.0 / r.hi; tau < last && count < ALLAN_MAX_TAUS; tau *= 1.1)
        m.allanTau[count++] = float(tau);
    m.allanCount = count;

    // A left Riemann sum of the phase-noise form of the Allan variance.
    double variance[ALLAN_MAX_TAUS] = {};
    const double carrier = configPNPtr->frequency;
    for (int j = 1; j < n; j++) {
        const double f = g[j - 1];
        // Here the point itself decides, not the whole segment as in integrate, so the last strip
        // may extend past hi.
        if (!(f >= r.lo && f <= r.hi))
            continue;
        const double weight = linear(m.pnTrace[j - 1]) * (double(g[j]) - f);
        // The grid is the outer loop so that the costly conversion from dB is done once per point
        // rather than once per averaging time.
        for (int k = 0; k < count; k++) {
            const double tau = m.allanTau[k];
            const double s = std::sin(M_PI * f * tau);
            const double d = M_PI * carrier * tau;
            // The 4 is the 2 of the Allan formula times the 2 that turns single-sideband noise
            // into phase density.
            variance[k] += weight * 4.0 * s * s * s * s / (d * d);
        }
    }
    for (int k = 0; k < count; k++)
        m.allanSigma[k] = float(std::sqrt(variance[k]));
    printd("---> AVar done. Generated %i values.", count);
    return 0;
}

// ---------------------------------------------------------------- test set

void clearTestSet(void)
{
    Lock testSet(meas_data.testSetMutex);
    if (configPN.testSetResults == nullptr)
        return;
    // Clears the full capacity, not just testSetCount entries, so the results array must have room
    // for MEAS_TESTSET_CAPACITY values.
    for (int i = 0; i < MEAS_TESTSET_CAPACITY; i++)
        configPN.testSetResults[i] = 0.0;
}

void insertTestSetPowerFreq(int withFrequency, double frequency, int withPower, double power)
{
    Lock testSet(meas_data.testSetMutex);
    const PnConfig& p = configPN;
    // Several items may carry the same code; each of them receives the value.
    for (int i = 0; i < p.testSetCount; i++) {
        if (withFrequency && p.testSetItems[i].code == 1)
            p.testSetResults[i] = frequency;
        if (withPower && p.testSetItems[i].code == 2)
            p.testSetResults[i] = power;
    }
}

void insertTestSetOffsets(DeviceRecord* device)
{
    Lock testSet(meas_data.testSetMutex);
    const PnConfig& p = configPN;
    PnConfig* active = configPNPtr;
    // The spot reader takes its offset from the active record, so the field is borrowed for each
    // spot item and put back after the loop.
    const double spot = active->spotFrequency;
    for (int i = 0; i < p.testSetCount; i++) {
        const AteTestSetItem& item = p.testSetItems[i];
        if (item.code == 0) {
            active->spotFrequency = item.value;
            p.testSetResults[i] = pn_measure_getSpotSpectrumData_noMutex();
        } else if (item.code >= 3 && item.code <= 7) {
            // Codes 3 to 7 map onto statistics 0 to 4, so 3 is jitter and 7 is residual FM.
            const double value = calculateStatistics(device, item.code - 3);
            p.testSetResults[i] = item.code == 3 ? value * 1e15 : value;  // jitter in fs
        }
    }
    active->spotFrequency = spot;
}

// ---------------------------------------------------------------- getters

int meas_handOut(float* const& array, const int& count, float** data)
{
    // The array and count arrive by reference so that they are read after the lock is taken;
    // passed by value, they would be read before it.
    Lock results(meas_data.resultsMutex);
    *data = array;
    return count * int(sizeof(float));
}

int pn_measure_getSpectrumData(DeviceRecord*, float** data)
{
    return meas_handOut(meas_data.pnTrace, meas_data.pointCount, data);
}

int pn_measure_getSpectrumImagData(DeviceRecord*, float** data)
{
    return meas_handOut(meas_data.imagTrace, meas_data.pointCount, data);
}

int pn_measure_getSpectrumPowerData(DeviceRecord*, float** data)
{
    return meas_handOut(meas_data.powerTrace, meas_data.pointCount, data);
}

int pn_measure_getSpectrumFreq(DeviceRecord*, float** data)
{
    return meas_handOut(meas_data.offsetGrid, meas_data.pointCount, data);
}

int pn_measure_getSpurData(DeviceRecord*, float** data)
{
    return meas_handOut(meas_data.spurLevels, meas_data.spurCount, data);
}

int pn_measure_getSpurFreq(DeviceRecord*, float** data)
{
    // Levels and frequencies are fetched by separate calls with the lock released in between, so a
    // publication may fall between the two.
    return meas_handOut(meas_data.spurFrequencies, meas_data.spurCount, data);
}

int pn_measure_getFunctionAVarianceSigma(DeviceRecord*, float** data)
{
    return meas_handOut(meas_data.allanSigma, meas_data.allanCount, data);
}

int pn_measure_getFunctionAVarianceTau(DeviceRecord*, float** data)
{
    return meas_handOut(meas_data.allanTau, meas_data.allanCount, data);
}

double pn_measure_getSpotSpectrumData(DeviceRecord*)
{
    Lock results(meas_data.resultsMutex);
    return pn_measure_getSpotSpectrumData_noMutex();
}

double pn_measure_getFunctionIntegral(DeviceRecord* device)
{
    // Held for the whole integration, not just for reading an address as in the array getters.
    Lock results(meas_data.resultsMutex);
    return calculateStatistics(device, PN_STAT_INTEGRAL);
}

double pn_measure_getFunctionJitter(DeviceRecord* device)
{
    Lock results(meas_data.resultsMutex);
    return calculateStatistics(device, PN_STAT_JITTER);
}

int pn_measure_getPreliminaryAverageCount(DeviceRecord*)
{
    Lock results(meas_data.resultsMutex);
    return meas_data.preliminaryIterations;
}

int pn_measure_getPreliminaryCorrelationCount(DeviceRecord*)
{
    Lock results(meas_data.resultsMutex);
    return meas_data.preliminaryCorrelations;
}

int pn_measure_triggerPreliminaryResult(DeviceRecord*)
{
    Lock results(meas_data.resultsMutex);
    // Sets the flag alone and returns at once; preliminaryTarget is left as it was.
    meas_data.preliminaryRequested = 1;
    return 0;
}

// ---------------------------------------------------------------- waits

namespace {
MeasWaitRequest preliminaryRequest(int averages)
{
    // Passes the addresses of the flag and the target along with the count; nothing is written at
    // this point.
    return MeasWaitRequest{&meas_data.preliminaryRequested, &meas_data.preliminaryTarget, averages};
}
}  // namespace

int pn_measure_waitForMeasurement(DeviceRecord*, int final, int averages)
{
    return meas_waitForResult(final != 0, meas_data.doneCond, preliminaryRequest(averages), nullptr);
}

int pn_measure_timedWaitForMeasurement(DeviceRecord*, int final, int averages, int timeoutMs)
{
    const struct timespec deadline = meas_waitDeadline(timeoutMs);
    return meas_waitForResult(final != 0, meas_data.doneCond, preliminaryRequest(averages), &deadline);
}

// ---------------------------------------------------------------- debug output

int pn_measure_plotTimeData(DeviceRecord* device)
{
    uint16_t* a = nullptr;
    uint16_t* b = nullptr;
    const int read = getTimeSamples(device, &a, &b, 1024, 512, 2);
    // A failed or empty capture is simply not plotted, and the status stays 0.
    if (read > 0 && a != nullptr && b != nullptr)
        plotADCData(a, b, read, 2, PLOT_ROWS);
    return 0;
}

void plotADCData(const uint16_t* samplesA, const uint16_t* samplesB, int n, int channels, int rows)
{
    // A missing second channel falls back to the single plot even when two channels were asked
    // for.
    if (channels == 1 || samplesB == nullptr)
        zrstuff_plotADC(samplesA, n, 0, 0xFFFF, -1.0, 1.0, rows);
    else
        zrstuff_plotADC2(samplesA, samplesB, n, 0, 0xFFFF, -1.0, 1.0, rows);
}

void printBar_range_int(int lo, int hi, int min, int max, int width, const char* unit)
{
    char bar[BAR_MAX_WIDTH * 3 + 1];
    if (width > BAR_MAX_WIDTH)
        width = BAR_MAX_WIDTH;
    // With 20 and 80 on 0..100 and 11 cells, the marks fall in cells 2 and 8 and squares fill 3 to
    // 7.
    formatBar(bar, sizeof bar, width, barCell(lo, min, max, width), barCell(hi, min, max, width), true);
    unit = unit ? unit : "";
    printd("%5d%s [%s] %5d%s", lo, unit, bar, hi, unit);
}

void printBar_value_double(double value, double lo, double hi, int width, const char* unit)
{
    char bar[BAR_MAX_WIDTH * 3 + 1];
    if (width > BAR_MAX_WIDTH)
        width = BAR_MAX_WIDTH;
    const int cell = barCell(value, lo, hi, width);
    formatBar(bar, sizeof bar, width, cell, cell, false);
    printd("[%s] % 2.1f%s", bar, value, unit ? unit : "");
}

void resetTime(void)
{
    start_time = stepTime_now();
}

// ---------------------------------------------------------------- no caller

double getPower(DeviceRecord* device)
{
    const ZrPower* power = Device_getPowerFixed(device);
    // Without a reading this returns 0.0, whereas the search's dutPower keeps the previous value.
    return power ? double(*power) : 0.0;
}

double getTune(DeviceRecord* device, double* tuneA, double* tuneB)
{
    // Board B is read first so that board A is the one left selected. Both pointers are written
    // without a check and must be valid.
    Device_selectPhaseNoiseAlgBoardB(device);
    *tuneB = Device_getIsTuneVoltage(device);
    Device_selectPhaseNoiseAlgBoardA(device);
    *tuneA = Device_getIsTuneVoltage(device);
    return *tuneA;
}

int getFFTSize(void)
{
    return 256;
}

void resetOutputArraysForCorrelationStage(void)
{
    MeasData& m = meas_data;
    if (m.accumulators[0] == nullptr)
        return;
    // The count is limited to MEAS_MAX_POINTS; a count of zero clears nothing.
    const int n = m.pointCount < int(MEAS_MAX_POINTS) ? m.pointCount : int(MEAS_MAX_POINTS);
    for (int i = 0; i < n; i++)
        m.accumulators[0][i] = m.accumulators[1][i] = 0.0;
}

int checkPhaseAfterLocking(void)
{
    return 1;
}

double getFreq(void)
{
    // May be -1.0, which a failed frequency search stores in the record.
    const double frequency = configPNPtr->frequency;
    printd("---> f returning %.1f   ", frequency);
    return frequency;
}

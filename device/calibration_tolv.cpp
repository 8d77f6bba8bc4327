// The analyser's calibration data: reset to the built-in defaults, and the
// operations that apply it. Every operation that reads the block holds the
// calibration mutex for its call, so a reload (which holds it throughout)
// is seen whole or not at all.
#include "device/calibration_tolv.h"

#include <cstring>
#include <type_traits>

#include "core/zrdebug.h"
#include "device/device.h"
#include "device/device_config.h"

// Lets calibration_tolv_readPowerCalDAC(), which gets no device argument, find the record. The
// pointer is not owned, so the record must outlive its registration.
std::atomic<DeviceRecord*> registeredCalibration{nullptr};
// 1 selects the per-path detector tables; with other values DUT power comes from the
// single-detector slope and offset.
std::atomic<int> calibration_tolv_powerCalVersion{0};
// 1 selects the multi-gain sets; with other values the gain corrections fall back to the old
// table.
std::atomic<int> calibration_tolv_gainCalVersion{0};

static_assert(std::is_trivially_copyable_v<TolvCalibration>, "the reset clears the block as bytes");

namespace {
// Recursive because the ALG3 and ALG4 corrections lock it and may then call the old one, which
// locks it again in the same thread.
std::recursive_mutex calibrationMutex;

constexpr double DEFAULT_FREQUENCY_HZ = 100'000'000.0;
constexpr double DETECTOR_DEFAULT_0DBM = 2000.0;
constexpr double DETECTOR_DEFAULT_10DBM = 4000.0;
// The upper end of the power lookup's hold above the last point.
constexpr double LOOKUP_TOP_HZ = 1e12;
// Spectrum: below this creation date, points under 1 GHz were calibrated
// apart and get the fixed lift.
constexpr int32_t SPECTRUM_SPLIT_DATE = 20210311;
constexpr double SPECTRUM_SPLIT_HZ = 1e9;
constexpr float SPECTRUM_OFFSET_DB = 18.5f;
constexpr float SPECTRUM_LOW_LIFT_DB = 4.5f;

// The built-in supply table (both outputs alike); entry 0 differs by variant.
constexpr SupplyCalibrationEntry supplyVoltageStandard = {0.0f, 0.26575f, 1000.0f, 5.0425f, 15000.0f};
constexpr SupplyCalibrationEntry supplyVoltage12V1A = {0.0f, 0.5f, 1600.0f, 16.0f, 18190.0f};
constexpr SupplyCalibrationEntry supplyCommon[5] = {
    {0.0f, 0.0f, 0.0f, 0.5f, 16383.0f},     // 1 current limit
    {1.0f, 0.0f, 0.0f, 0.5f, 16383.0f},     // 2
    {0.0f, 0.0f, 0.0f, 5.0f, 16383.0f},     // 3
    {0.0f, 0.0f, 200.1f, 1.0f, 32664.8f},   // 4 current reading at 0 V
    {1.0f, 0.0f, 200.1f, 1.0f, 32664.8f},   // 5 ... at 1 V
};

const char* ifPathName(int ifPath)
{
    switch (ifPath) {
    case 1: return "DC";
    case 2: return "5M";
    case 3: return "20M";
    case 4: return "50M";
    default: return "100M";
    }
}

// Values of two columns of a table at a frequency: held at the ends, linear
// between the points that bracket it; A 1 and B 0 when none does (a table
// that is not ascending).
struct ColumnPair {
    double a;
    double b;
};

ColumnPair lookupPair(int n, const double* f, const double* a, const double* b, double x)
{
    // An empty table gives slope 1 and offset 0, which leaves a single-detector value as it is.
    if (n < 1)
        return {1.0, 0.0};
    // The stored count is not relied on to fit the arrays.
    if (n > CAL_TOLV_POWER_POINTS)
        n = CAL_TOLV_POWER_POINTS;
    if (x <= f[0])
        return {a[0], b[0]};
    if (x >= f[n - 1])
        return {a[n - 1], b[n - 1]};
    for (int i = 1; i < n; i++) {
        if (f[i - 1] <= x && x <= f[i]) {
            if (f[i] == f[i - 1])  // a repeated point: its first value, not 0/0
                return {a[i - 1], b[i - 1]};
            return {calibration_tolv_interpolate(f[i - 1], f[i], x, a[i - 1], a[i]),
                    calibration_tolv_interpolate(f[i - 1], f[i], x, b[i - 1], b[i])};
        }
    }
    return {1.0, 0.0};
}

// The detector table and its columns for a DUT path.
struct DetectorColumns {
    int n;
    const double* frequency;
    const double* a;
    const double* b;
};

// The preamplifier has its own pair of columns. In both pairs the first column is the detector
// reading at 0 dBm and the second the one at 10 dBm. The result points into the calibration block,
// so it is valid only while the caller holds the mutex.
DetectorColumns detectorColumns(const TolvCalibration& cal, int table, bool preamp)
{
    const DetectorTable& t = cal.powerMulti.detector[table];
    return {cal.powerMulti.count[table], t.frequency, preamp ? t.c3 : t.c1, preamp ? t.c4 : t.c2};
}

const char* dutPathName(int dutPath, bool splitAbove)
{
    switch (dutPath) {
    case 0: return "LOW\n";
    case 1: return splitAbove ? "MID <4.2 GHz \n" : "MID >4.2 GHz\n";
    case 2: return "MID LOW <4.2 GHz\n";
    case 3: return "MID >4.2 GHz\n";
    case 4: return "HIGH\n ";
    default: return "ELSE\n";
    }
}

// The single detector's value of an ADC reading.
double singleDetectorValue(int adc)
{
    // Reading 0 gives -125, and reading 4000 gives 2.4414 / 0.0195 - 125, about 0.2.
    return (2.0 * double(adc)) * 5.0 / 16384.0 / 0.0195 - 85.0 - 40.0;
}

// Flattens the table to a plain pointer; applyCalibration() finds a stage's row at gainStage *
// CAL_TOLV_POINTS.
const double* stageRow(const GainPathTable& t)
{
    return &t[0][0];
}

int calibrateWithSet(const MultiGainSet& set, const MultiGainTable& m, int ifPath, int gainStage, int count,
                     const float* frequencies, float* values)
{
    // The paths of both sets share the one frequency axis and point count in m; only the gain
    // values differ.
    const double* table =
        selectCalibrationPath(ifPath, stageRow(set.path5M), stageRow(set.path20M), stageRow(set.path50M),
                              stageRow(set.path100M));
    return applyCalibration(count, frequencies, values, gainStage, m.points, m.frequency, table);
}
}  // namespace

// Gives other code the same lock, so it can hold it over a change made of several steps.
std::recursive_mutex& calibration_tolv_mutex(void)
{
    return calibrationMutex;
}

void CalibrationTOLV_reset(TolvCalibration* c)
{
    CalibrationLock lock(calibrationMutex);
    // The creation date outlives the clearing, since calibration_tolv_calibrateSpectrumRF()
    // chooses its handling of low frequencies by it.
    const int32_t creationDate = c->creationDate;
    memset(static_cast<void*>(c), 0, sizeof *c);
    c->creationDate = creationDate;
    c->valid = 1;
    c->frequencyCorrectionPpm = 0.0;

    // One point holds over all frequencies, so slope 1 and offset 0 pass the single detector's
    // value through unchanged.
    c->power.count = 1;
    c->power.frequency[0] = DEFAULT_FREQUENCY_HZ;
    c->power.slope[0] = 1.0;
    c->power.offset[0] = 0.0;

    for (int d = 0; d < CAL_TOLV_DETECTORS; d++) {
        DetectorTable& t = c->powerMulti.detector[d];
        c->powerMulti.count[d] = 1;
        t.frequency[0] = d < 3 ? DEFAULT_FREQUENCY_HZ : 0.0;
        // With these defaults a reading of 3000 lies halfway between 2000 and 4000 and means 5
        // dBm.
        t.c1[0] = t.c3[0] = DETECTOR_DEFAULT_0DBM;
        t.c2[0] = t.c4[0] = DETECTOR_DEFAULT_10DBM;
    }

    // applyCalibration() needs two points to correct anything, so a single point leaves measured
    // values unchanged.
    c->gain.points = 1;
    c->gain.frequency[0] = DEFAULT_FREQUENCY_HZ;
    c->multiGain.points = 1;

    const bool supply12V = device_config_isTolvDutSupply_12V_1A() != 0;
    for (auto& output : c->supply.outputs) {
        output[0] = supply12V ? supplyVoltage12V1A : supplyVoltageStandard;
        for (int e = 1; e < 6; e++)
            output[e] = supplyCommon[e - 1];
    }
    // An empty table makes the spectrum correction use the built-in one on ALG 4x devices and a
    // correction of 0 on others.
    c->spectrumRf.count = 0;
    // Sends the power calculation back to the single-detector table until a calibration sets the
    // version again.
    calibration_tolv_powerCalVersion = 0;
}

void CalibrationTOLV_init(TolvCalibration* calibration)
{
    CalibrationTOLV_reset(calibration);
}

void calibration_tolv_registerDeviceCalibration(DeviceRecord* device)
{
    registeredCalibration = device;
}

SupplyCalibration* calibration_tolv_getSupplyCalibration(DeviceRecord* device)
{
    // Points into the live record and takes no lock itself; a caller that needs a consistent table
    // holds calibration_tolv_mutex() while reading.
    return &device->calibration.supply;
}

int calibration_tolv_calibrateFrequency(DeviceRecord* device, double* frequencyHz, double* uncorrectedHz)
{
    // The input is saved before it is overwritten. With a correction of 2 ppm, 1000000000 Hz
    // becomes 999998000 Hz and *uncorrectedHz keeps the former value.
    CalibrationLock lock(calibrationMutex);
    *uncorrectedHz = *frequencyHz;
    *frequencyHz = *frequencyHz * (1.0 - device->calibration.frequencyCorrectionPpm * 1e-6);
    return 0;
}

// ---- gain correction

const double* selectCalibrationPath(int ifPath, const double* table5M, const double* table20M,
                                    const double* table50M, const double* table100M)
{
    // Paths without a table of their own, DC and unknown numbers, borrow the 50M one. So does 100M
    // when the caller has no table for it, as with the old calibration.
    switch (ifPath) {
    case 1:
        printd("   select 50M calibration (error:DC selected)\n");
        return table50M;
    case 2:
        printd("   select 5M calibration\n");
        return table5M;
    case 3:
        printd("   select 20M calibration\n");
        return table20M;
    case 4:
        printd("   select 50M calibration\n");
        return table50M;
    case 5:
        printd("   select 100M calibration\n");
        return table100M ? table100M : table50M;
    default:
        printd("   select 50M calibration (error:NONE selected)\n");
        return table50M;
    }
}

int applyCalibration(int count, const float* frequencies, float* values, int gainStage, int points,
                     const double* f, const double* pathTable)
{
    // Subtracts the interpolated gain error from each value. A stage outside the table changes
    // nothing and still returns 0.
    if (gainStage < 0 || gainStage >= CAL_TOLV_GAIN_STAGES)
        return 0;
    if (points > CAL_TOLV_POINTS)
        points = CAL_TOLV_POINTS;
    const double* g = pathTable + gainStage * CAL_TOLV_POINTS;
    // The bracket index is carried from one value to the next, so the tables are walked only once;
    // this relies on ascending frequencies.
    int i = 1;
    for (int j = 0; j < count; j++) {
        if (i >= points)
            break;
        const double x = frequencies[j];
        double correction;
        if (x < f[i - 1]) {
            // Below the first point, the first point's gain is held.
            correction = g[i - 1];
        } else {
            while (!(f[i - 1] <= x && x <= f[i])) {
                // A frequency above the last point ends the whole call, so this value and those
                // after it stay uncorrected.
                if (++i >= points)
                    return 0;
            }
            // A repeated point gives its first value, not 0/0.
            correction = f[i] == f[i - 1] ? g[i - 1]
                                          : (g[i] * (x - f[i - 1]) + g[i - 1] * (f[i] - x)) / (f[i] - f[i - 1]);
        }
        values[j] = float(double(values[j]) - correction);
    }
    return 0;
}

int calibration_tolv_calibrateGain_old(DeviceRecord* device, int ifPath, int gainStage, int count,
                                       const float* frequencies, float* values)
{
    CalibrationLock lock(calibrationMutex);
    const GainTable& g = device->calibration.gain;
    printd("select calibration: 100M_OLD, gainStage: %d\n", gainStage);
    // The old table has no 100M column, so null is passed and that path ends up with the 50M
    // values.
    const double* table =
        selectCalibrationPath(ifPath, stageRow(g.path5M), stageRow(g.path20M), stageRow(g.path50M), nullptr);
    return applyCalibration(count, frequencies, values, gainStage, g.points, g.frequency, table);
}

int calibration_tolv_calibrateGain_ALG4(DeviceRecord* device, int ifPath, int gainStage, int count,
                                        const float* frequencies, float* values)
{
    CalibrationLock lock(calibrationMutex);
    if (calibration_tolv_gainCalVersion != 1)
        return calibration_tolv_calibrateGain_old(device, ifPath, gainStage, count, frequencies, values);
    const MultiGainTable& m = device->calibration.multiGain;
    printd("select calibration: 1G, gainStage: %d\n", gainStage);
    // ALG4 has no preamplifier choice and uses the set1GPRE values throughout.
    return calibrateWithSet(m.set1GPRE, m, ifPath, gainStage, count, frequencies, values);
}

int calibration_tolv_calibrateGain_ALG3(DeviceRecord* device, uint8_t preamp, int ifPath, int gainStage, int count,
                                        const float* frequencies, float* values)
{
    CalibrationLock lock(calibrationMutex);
    if (calibration_tolv_gainCalVersion != 1)
        return calibration_tolv_calibrateGain_old(device, ifPath, gainStage, count, frequencies, values);
    const MultiGainTable& m = device->calibration.multiGain;
    printd(preamp ? "select calibration: 1G_PREAMP, gainStage: %d\n" : "select calibration: 1G_NO, gainStage: %d\n",
           gainStage);
    return calibrateWithSet(preamp ? m.set1GPRE : m.set1GNO, m, ifPath, gainStage, count, frequencies, values);
}

int calibration_tolv_calibrateGain(DeviceRecord* device, double centreFrequencyHz, uint8_t preamp, int ifPath,
                                   int gainStage, int gainDb, int count, const float* frequencies, float* values)
{
    // The line is left open on purpose of the layout: the selection messages that follow complete
    // it. Centre frequency and gain in dB go only into this log and do not affect the correction.
    printd(" > Calibrate results (n: %d) - fC: %.3f GHz, prea: %d, gain: %d dB, path: %s    -> ", count,
           centreFrequencyHz / 1e9, preamp, gainDb, ifPathName(ifPath));
    if (device_config_usesTOLV_ALG_4x())
        return calibration_tolv_calibrateGain_ALG4(device, ifPath, gainStage, count, frequencies, values);
    if (device_config_usesTOLV_ALG_3x())
        return calibration_tolv_calibrateGain_ALG3(device, preamp, ifPath, gainStage, count, frequencies, values);
    return calibration_tolv_calibrateGain_old(device, ifPath, gainStage, count, frequencies, values);
}

// ---- spectrum RF correction

int calibration_tolv_calibrateSpectrumRF(DeviceRecord* device, int count, double startFrequencyHz,
                                         const float* offsets, float* values)
{
    CalibrationLock lock(calibrationMutex);
    const TolvCalibration& cal = device->calibration;
    printd(">>> calibrate spectrum - n:%d, fStart:%.1fMHz\n", count, startFrequencyHz / 1e6);
    // A threshold of 0 switches off both the skipping of low segments and the lift for newer
    // calibrations.
    const double threshold = cal.creationDate < SPECTRUM_SPLIT_DATE ? SPECTRUM_SPLIT_HZ : 0.0;
    const SpectrumRfTable* t = &cal.spectrumRf;
    if (t->count == 0 && device_config_usesTOLV_ALG_4x()) {
        printd(">>> no calibration found -> use static default table\n");
        t = &calibration_tolv_builtinSpectrum;
    }
    const int n = t->count < CAL_TOLV_POINTS ? t->count : CAL_TOLV_POINTS;
    const double* f = t->frequency;
    const double* rf = t->rf;
    int i = 0;
    for (int j = 0; j < count; j++) {
        const double x = double(offsets[j]) + startFrequencyHz;
        double correction = 0.0;  // no table
        if (n == 1) {
            correction = rf[0];
        } else if (n > 1) {
            // Moves on to the segment that holds x and also past segments that end below the
            // threshold. With points at 0.5, 0.9 and 1.5 GHz and a 1 GHz threshold, 0.6 GHz is
            // extrapolated from the upper segment. The stop at n - 2 keeps f[i + 1] inside the
            // table. The index is never reset, so offsets must ascend.
            while (i < n - 2 && (x > f[i + 1] || threshold > f[i + 1]))
                i++;
            // Two equal frequencies would divide by zero; the correction then stays 0. Outside the
            // table the nearest usable segment is extended, not held.
            if (f[i] != f[i + 1])
                correction = rf[i] + (rf[i + 1] - rf[i]) * (x - f[i]) / (f[i + 1] - f[i]);
        }
        // A value of -20 with a correction of 1.5 becomes -40; below the threshold the lift makes
        // it -35.5.
        values[j] = float(double(values[j]) - correction) - SPECTRUM_OFFSET_DB;
        if (threshold > 0.0 && x < threshold)
            values[j] += SPECTRUM_LOW_LIFT_DB;
    }
    return 0;
}

// ---- DUT power and the pulse threshold

int calibration_tolv_getDutPower(DeviceRecord* device, const ZrFrequency* frequency, bool preamp, int dutPath,
                                 uint16_t detectorAdc, float* powerDbm, float* rawOut, double splitFrequencyHz)
{
    CalibrationLock lock(calibrationMutex);
    const TolvCalibration& cal = device->calibration;
    double f = 0.0;
    zrfreq2double(frequency, &f);
    // True when the signal lies below the split frequency, as it is the split that is above.
    const bool splitAbove = splitFrequencyHz > f;
    printd(" power_calibration: f:%.1fMHz (mbfs:%.1fMHz), preamp:%s, dutPath:%s", f / 1e6, splitFrequencyHz / 1e6,
           preamp ? "true" : "false", dutPathName(dutPath, splitAbove));

    double power;
    ColumnPair p;
    if (calibration_tolv_powerCalVersion == 1) {
        // Table 3 serves the paths not named below. Path 1 covers both sides of the split and
        // takes table 1 below it and table 2 from it upwards, the tables that paths 2 and 3 use
        // directly.
        int table = 3;
        if (dutPath == 0)
            table = 0;
        else if (dutPath == 1)
            table = splitAbove ? 1 : 2;
        else if (dutPath == 2)
            table = 1;
        else if (dutPath == 3)
            table = 2;
        const DetectorColumns c = detectorColumns(cal, table, preamp);
        p = lookupPair(c.n, c.frequency, c.a, c.b, f);
        // Equal columns would divide by zero. *powerDbm and *rawOut are left unwritten in this
        // case.
        if (p.b == p.a) {
            printd(" detector=%d: both calibration points equal -> no power\n", detectorAdc);
            return -200;
        }
        // A straight line through the 0 dBm and 10 dBm readings, extended beyond both: with 2000
        // and 4000, a reading of 5000 gives 15 dBm.
        power = (double(detectorAdc) - p.a) * 10.0 / (p.b - p.a);
    } else {
        const PowerTable& t = cal.power;
        p = lookupPair(t.count, t.frequency, t.slope, t.offset, f);
        power = singleDetectorValue(detectorAdc) * p.a - p.b;
    }
    *powerDbm = float(power);
    if (rawOut)
        *rawOut = float(detectorAdc);
    printd(" detector=%d,   a=%.6f, b=%.6f -> outPower=%.1f\n", detectorAdc, p.a, p.b, power);
    return 0;
}

// Converts the reading alone; frequency, path and calibration have no influence, so no lock is
// needed.
int calibration_tolv_getDutPower_old(DeviceRecord*, const ZrFrequency*, bool, int, int detectorAdc, float* powerDbm)
{
    *powerDbm = float(singleDetectorValue(detectorAdc));
    return 0;
}

double calibration_tolv_readPowerCalDAC(double frequencyHz, double levelDb, bool preamp, int dutPath)
{
    CalibrationLock lock(calibrationMutex);
    // Loaded once, so the pointer that was tested is the one used even if another device is
    // registered meanwhile.
    DeviceRecord* device = registeredCalibration;
    if (!device || calibration_tolv_powerCalVersion != 1)
        return 0.0;
    const int table = dutPath == 0 ? 0 : dutPath == 2 ? 1 : dutPath == 3 ? 2 : 3;
    const DetectorColumns c = detectorColumns(device->calibration, table, preamp);
    const ColumnPair p = lookupPair(c.n, c.frequency, c.a, c.b, frequencyHz);
    // The inverse of the detector formula in calibration_tolv_getDutPower(): 5 dB between readings
    // 2000 and 4000 gives 3000. The 0.0 returned above means that no detector calibration is
    // available.
    return p.a + (levelDb / 10.0) * (p.b - p.a);
}

double calibration_tolv_interpolate(double x0, double x1, double x, double y0, double y1)
{
    // Weights each end by the distance to the other: from 100 at 0 to 200 at 10, x = 2.5 gives
    // (200 * 2.5 + 100 * 7.5) / 10 = 125. x0 and x1 must differ; lookupPair() handles equal points
    // before calling.
    return (y1 * (x - x0) + y0 * (x1 - x)) / (x1 - x0);
}

int calibration_tolv_hasMultiGainCalibration(void)
{
    // The same test by which the ALG3 and ALG4 corrections choose between the multi-gain sets and
    // the old table.
    return calibration_tolv_gainCalVersion == 1;
}

int calibration_tolv_hasPowerDetectorX3Calibration(void)
{
    return calibration_tolv_powerCalVersion == 1;
}

/*
 * Turns a table of calibration points over power and frequency into hardware settings for a
 * requested level and frequency. Validation comes first, since it derives the inverse power steps
 * and zones that the lookups read. A caller then finds a coordinate, a pair of neighbouring
 * indices per axis, and passes it with the same power and frequency to the interpolating getters.
 * Unsigned lookups leave a clamp flag in the table and the AM lookup fills one global, so both
 * must be read before the next call. The last part keeps a three-byte status file per
 * sub-calibration and reports it as text.
 */
#include "device/source_calibration.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/stat.h>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "platform/instrument_paths.h"

// Result slot of Calibration_getAm, which returns its address. The next call overwrites it, so a
// caller copies what it wants to keep.
AmCalibrationValue interpAmCal;

namespace {
// Scale of inversePowerStep, which holds 2^32 divided by the power step as a fixed-point
// reciprocal.
constexpr double twoTo32 = 4294967296.0;

// Lookups and interpolation work on the integer member alone, so two frequencies within the same
// hertz count as equal.
int64_t hz(const ZrFrequency& f)
{
    return f.integer;
}

// Float to integer without leaving the type's range (the host and the
// target differ out of range); NaN gives 0.
template <typename T>
T clampTo(double v)
{
    // NaN has to go first: both comparisons below are false for it, and the cast would then be
    // undefined.
    if (std::isnan(v))
        return 0;
    // The limits themselves are caught here too, so just values strictly inside the range reach
    // the cast, which cuts toward zero.
    if (v <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(v);
}

// The binary search of the lookups: the largest index below count whose
// value is at or below the key (0 when the key lies below the first), in
// halving steps from first.
template <typename Below>
int searchIndex(int count, int first, Below atOrBelow)
{
    int index = 0;
    // The values must ascend. With 5 points, first 4 and a key between points 3 and 4, step 4 is
    // refused, step 2 gives index 2 and step 1 gives index 3. The steps must add up to at least
    // count - 1, or the top points stay out of reach.
    for (int step = first; step > 0; step >>= 1)
        if (index + step < count && atOrBelow(index + step))
            index += step;
    return index;
}

// The pair around index i of count points: (i, i + 1), or the last two
// above the last point.
void powerPair(int i, int count, CalibrationCoord* coord)
{
    // With a single point both indices stay equal, which the interpolators take as "return the
    // value as it is". At the last point the pair steps back, 3 of 4 points giving (2, 3), so
    // powers above the table are extrapolated along the last segment.
    coord->pLo = coord->pHi = i;
    if (i + 1 < count)
        coord->pHi = i + 1;
    else if (i > 0)
        coord->pLo = i - 1;
}

// Between the values at fLo and fHi, linear in the whole hertz; the value
// at fLo without f or where the two points coincide.
double overFrequency(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f, double lo,
                     double hi)
{
    if (!f || coord->fLo == coord->fHi)
        return lo;
    double fLo = double(hz(cal->frequency[coord->fLo]));
    double fHi = double(hz(cal->frequency[coord->fHi]));
    // Two different points may share the same whole hertz, and the division below needs a span.
    if (fHi == fLo)
        return lo;
    double at = double(hz(*f));
    // The weights are the distances to the opposite points: 10 at 100 Hz and 20 at 200 Hz give (10
    // * 50 + 20 * 50) / 100 = 15 at 150 Hz.
    return (lo * (fHi - at) + hi * (at - fLo)) / (fHi - fLo);
}

using CellField = int16_t CalibrationCell::*;

// Over power at frequency point fi, unsigned: clamps below 0 and says so.
uint16_t overPower(SourceCalibration* cal, float p, int fi, const CalibrationCoord* coord, CellField field)
{
    // Cleared on entry, so the flag speaks of this call alone and a caller that combines two calls
    // has to save it in between.
    cal->saturated = 0;
    int lo = coord->pLo, hi = coord->pHi;
    int16_t yLo = cal->cell[lo][fi].*field;
    if (lo == hi)
        return uint16_t(yLo);
    int16_t yHi = cal->cell[hi][fi].*field;
    // Truncated just as inverseStep truncates them, so that the weights and the reciprocal refer
    // to the same step.
    float pLo = truncf(cal->power[lo]), pHi = truncf(cal->power[hi]);
    float sum = float(yLo) * (pHi - p) + float(yHi) * (p - pLo);
    // Held within +-2^31, the product with the step stays in 64 bits.
    int64_t s = clampTo<int32_t>(truncf(sum));
    // Multiplying by the reciprocal replaces the division, and adding 2^31 rounds to nearest.
    // Values 100 and 200 at powers 0 and 10 give s = 1400 at p = 4; times 429496729 that is just
    // under 140 * 2^32, which the rounding brings to 140 where a plain shift would give 139.
    int64_t r = (s * int64_t(cal->inversePowerStep[lo]) + (int64_t(1) << 31)) >> 32;
    // Reached when extrapolation runs below zero; the flag lets the caller tell this 0 from a
    // calibrated one.
    if (r < 0) {
        cal->saturated = 1;
        return 0;
    }
    return uint16_t(r);
}

// Over power at frequency point fi, signed, with the untruncated powers.
int16_t overPowerSigned(const SourceCalibration* cal, float p, int fi, const CalibrationCoord* coord, CellField field)
{
    int lo = coord->pLo, hi = coord->pHi;
    int16_t yLo = cal->cell[lo][fi].*field;
    if (lo == hi)
        return yLo;
    int16_t yHi = cal->cell[hi][fi].*field;
    double sum = double(yLo) * (double(cal->power[hi]) - p) + double(yHi) * (p - double(cal->power[lo]));
    // A negative result is valid here, so the table is const and the saturated flag stays as the
    // last unsigned lookup left it. Results beyond 16 bits stop at the limits instead of wrapping.
    return clampTo<int16_t>(std::round(sum * double(cal->inversePowerStep[lo]) / twoTo32));
}

// Interpolates over power at both frequency points first and then between the two results, so each
// frequency point contributes a value for the same power.
uint16_t overPowerAndFrequency(SourceCalibration* cal, float p, const ZrFrequency* f, const CalibrationCoord* coord,
                               CellField field)
{
    uint16_t a = overPower(cal, p, coord->fLo, coord, field);
    // The second call clears the flag, so the first one is set aside and merged afterwards: a
    // clamp at either frequency point marks the combined result.
    uint8_t saturatedA = cal->saturated;
    uint16_t b = overPower(cal, p, coord->fHi, coord, field);
    cal->saturated |= saturatedA;
    uint64_t fLo = uint64_t(hz(cal->frequency[coord->fLo]));
    uint64_t fHi = uint64_t(hz(cal->frequency[coord->fHi]));
    if (coord->fLo == coord->fHi || fLo == fHi)
        return a;
    // f is first read here, after the return for coinciding points.
    uint64_t at = uint64_t(hz(*f));
    // Half the span is added to round to nearest: 100 at 1000 Hz and 201 at 2000 Hz give (50000 +
    // 100500 + 500) / 1000 = 151 at 1500 Hz.
    return uint16_t((a * (fHi - at) + b * (at - fLo) + (fHi - fLo) / 2) / (fHi - fLo));
}

int16_t overPowerAndFrequencySigned(const SourceCalibration* cal, float p, const ZrFrequency* f,
                                    const CalibrationCoord* coord, CellField field)
{
    int16_t a = overPowerSigned(cal, p, coord->fLo, coord, field);
    int16_t b = overPowerSigned(cal, p, coord->fHi, coord, field);
    int64_t fLo = hz(cal->frequency[coord->fLo]);
    int64_t fHi = hz(cal->frequency[coord->fHi]);
    // f is read before the points are compared, so it must be valid here even when the coordinate
    // holds a single frequency point, unlike in the unsigned variant. Exactly on the lower point
    // the value is returned without passing through float.
    if (hz(*f) == fLo || coord->fLo == coord->fHi || fHi == fLo)
        return a;
    return clampTo<int16_t>(roundf(float(a) + float(hz(*f) - fLo) / float(fHi - fLo) * float(b - a)));
}

// Does not check the index: it is meant for indices from a coordinate or below powerPoints.
// Calibration_getZone is the checked way in.
int zoneAt(const SourceCalibration* cal, int powerPoint)
{
    return cal->zone[powerPoint];
}

// The ALC attenuation row that a power point uses.
uint8_t alcAttenuationFor(const SourceCalibration* cal, int powerPoint, int fi)
{
    // Mode 2 keeps one attenuation row per zone; in the other modes row 0 serves all power points.
    return cal->alcAttenuation[cal->alcAttMode == 2 ? zoneAt(cal, powerPoint) : 0][fi];
}

float extAtt(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f, int k)
{
    // Nominal value and deviation are both in thousandths of a dB: 20000 with a deviation of -150
    // gives 19.85 dB. The deviations have this unit only after validation has converted them.
    auto v = [&](int i) { return (cal->nominalExtAtt[k] + cal->extAttDeviation[i][k]) * 0.001; };
    return float(overFrequency(cal, coord, f, v(coord->fLo), v(coord->fHi)));
}

// A stage's calibrated attenuation in dB, interpolated as the external
// attenuators are.
double stageAtt(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f, int k)
{
    return overFrequency(cal, coord, f, cal->peAttenuation[k][coord->fLo] * 0.001,
                         cal->peAttenuation[k][coord->fHi] * 0.001);
}

// An axis needs two points to have a step, so smaller tables are rejected along with oversized
// ones. The one-point table that Calibration_reset leaves would fail this test too.
bool validCounts(const SourceCalibration* cal)
{
    if (cal->powerPoints < 2 || cal->powerPoints > CAL_POWER_POINTS || cal->frequencyPoints < 2 ||
        cal->frequencyPoints > CAL_FREQUENCY_POINTS)
        return false;
    // Every repeated power value starts a zone; the zone tables hold eight.
    int borders = 0;
    for (int i = 0; i + 1 < cal->powerPoints; i++)
        borders += cal->power[i] == cal->power[i + 1] ? 1 : 0;
    // Borders lie between zones, so there may be one fewer than zones: seven borders already make
    // eight.
    return borders < CAL_ZONES;
}

uint32_t inverseStep(float lower, float upper)
{
    // Powers are expected to ascend. Both ends are cut to whole numbers before the subtraction:
    // -20.5 and -10 give -20 and -10, a step of 10 and an inverse of 429496729.
    int64_t step = int64_t(clampTo<int32_t>(truncf(upper))) - clampTo<int32_t>(truncf(lower));
    // Covers equal powers at a zone border and also two points that truncate to the same whole
    // number; neither has a step to divide by.
    if (step == 0)
        return 0;
    int64_t inverse = (int64_t(1) << 32) / step;
    // A step of 1 dB would be 2^32, one more than the word holds.
    return inverse >= (int64_t(1) << 32) ? 0xFFFFFFFFu : uint32_t(inverse);
}

// Brings the deviations to thousandths of a dB. The unit is inferred from the data: the largest
// span that a single attenuator shows over frequency decides, and above 99 the values are taken to
// be in thousandths already.
void convertExtAttUnits(SourceCalibration* cal)
{
    int spread = 0;
    for (int k = 0; k < CAL_EXT_ATTENUATORS; k++) {
        // Needs at least one frequency point, because hi - lo on these start values would
        // overflow. The count check or the reset in validation provides it.
        int lo = INT_MAX, hi = INT_MIN;
        for (int i = 0; i < cal->frequencyPoints; i++) {
            lo = std::min(lo, int(cal->extAttDeviation[i][k]));
            hi = std::max(hi, int(cal->extAttDeviation[i][k]));
        }
        spread = std::max(spread, hi - lo);
    }
    if (spread > 99) {
        printd("Calibration_validate(): 1/1000 dB ext attformat -> ok\n");
        return;
    }
    printd("Calibration_validate(): 1/10 dB ext att format -> conversion to 1/1000 dB\n");
    // A span from -30 to 45 is 75, so the table counts as tenths and -30 becomes -3000. All
    // attenuators are converted together, whichever of them had the largest span.
    for (int i = 0; i < cal->frequencyPoints; i++)
        for (int k = 0; k < CAL_EXT_ATTENUATORS; k++)
            cal->extAttDeviation[i][k] = int16_t(cal->extAttDeviation[i][k] * 100);
}

void fixAlcPolarity(SourceCalibration* cal)
{
    int border = 0;
    for (int i = 0; i < cal->powerPoints; i++)
        if (cal->zone[i] != cal->zone[0])
            border = i;
    int first = cal->cell[0][0].alcSetpoint, second = cal->cell[border][0].alcSetpoint;
    int delta = second - first;
    printd("Calibration_validate(): first zone border ALC setpoints are %d, %d, delta %d\n", first, second, delta);
    // With a single zone border stays 0, both setpoints are the same cell and the table is left
    // alone.
    if (delta >= 0) {
        printd("    normal ALC setpoint polarity\n");
        return;
    }
    printd("    inverted ALC setpoint polarity -> converting to default polarity...\n");
    // Mirrors each setpoint within 0 to 0x3FFF, so 0 becomes 16383 and 1000 becomes 15383. This
    // changes the table in place, and the slope over power changes its sign with it.
    for (int p = 0; p < cal->powerPoints; p++)
        for (int i = 0; i < cal->frequencyPoints; i++)
            cal->cell[p][i].alcSetpoint = int16_t(0x3FFF - cal->cell[p][i].alcSetpoint);
    printd("    done\n");
}
}  // namespace

// ---- coordinates

void Calibration_findFrequencyCoord(const SourceCalibration* cal, const ZrFrequency* f, CalibrationCoord* coord)
{
    int lo = searchIndex(cal->frequencyPoints, CAL_FREQUENCY_POINTS / 2,
                         [&](int i) { return hz(cal->frequency[i]) <= hz(*f); });
    // Equal indices mean "do not interpolate over frequency", which is the result unless the next
    // point passes the checks below.
    coord->fLo = coord->fHi = lo;
    // Bit 0 marks a point where a new band starts, and values must not be blended across it: with
    // a flagged point at 2000 Hz, 1999 Hz still gets the values of the point below. Validation
    // flags each point, so no pair opens until the bands have been defined.
    if (lo + 1 < cal->frequencyPoints && !(cal->bandFlags[lo + 1] & 1) &&
        hz(cal->frequency[lo + 1]) - hz(cal->frequency[lo]) > 2)
        coord->fHi = lo + 1;
}

// Of two equal powers the search lands on the upper one, so a request exactly on a zone border
// belongs to the higher zone. With powers 0, 10, 10, 20 a request of 10 gives the pair (2, 3),
// while 9.9 gives (0, 1).
void Calibration_findPowerCoord(const SourceCalibration* cal, float p, CalibrationCoord* coord)
{
    int i = searchIndex(cal->powerPoints, CAL_POWER_POINTS / 2, [&](int k) { return cal->power[k] <= p; });
    powerPair(i, cal->powerPoints, coord);
}

void Calibration_findCoord(const SourceCalibration* cal, const ZrFrequency* f, float p, CalibrationCoord* coord)
{
    Calibration_findFrequencyCoord(cal, f, coord);
    Calibration_findPowerCoord(cal, p, coord);
}

// Replaces pLo and pHi with indices on the AM power axis. Such a coordinate no longer fits the
// main cell table, which is why Calibration_getAm works on a copy.
void Calibration_findAmPowerCoord(const SourceCalibration* cal, float p, CalibrationCoord* coord)
{
    int i = searchIndex(cal->amPowerPoints, CAL_AM_POWER_POINTS / 2, [&](int k) { return cal->amPower[k] <= p; });
    powerPair(i, cal->amPowerPoints, coord);
}

// Moves the power at which the ALC attenuation configuration switches by threshold, which may be
// negative, and extrapolates from the chosen side. With powers 0, 10, 10, 20 and threshold 3, a
// request of 12 is still below 13 and uses (0, 1) instead of (2, 3); with threshold -3, a request
// of 8 already uses (2, 3).
void Calibration_findPowerCoord_moveAlcAttConfigThreshold(const SourceCalibration* cal, float p, float threshold,
                                                         CalibrationCoord* coord)
{
    Calibration_findPowerCoord(cal, p, coord);
    int border = -1;
    // Stops at the first change, so later borders keep their normal switching power. In mode 2 the
    // comparison is made at coord->fLo, which the power search does not set, so the frequency must
    // have been looked up before.
    for (int i = 0; i + 1 < cal->powerPoints && border < 0; i++) {
        bool changes = cal->alcAttMode == 2 ? alcAttenuationFor(cal, i, coord->fLo) !=
                                                  alcAttenuationFor(cal, i + 1, coord->fLo)
                                            : cal->zone[i] != cal->zone[i + 1];
        if (changes)
            border = i;
    }
    if (border < 0)
        return;
    // At or above the moved border both indices must lie on the upper side. If just one point
    // exists there, the pair collapses to it and its value is used without a slope.
    if (p >= cal->power[border] + threshold) {
        if (coord->pLo <= border) {
            coord->pLo = border + 1;
            coord->pHi = border + 2 < cal->powerPoints ? border + 2 : border + 1;
        }
    } else if (coord->pHi > border) {
        // The mirror case: the pair is pulled down to end at the border, or collapses to point 0
        // when the border is the first point.
        coord->pLo = border > 0 ? border - 1 : 0;
        coord->pHi = border;
    }
}

// ---- interpolated settings

uint16_t Calibration_getAlcSetpoint(SourceCalibration* cal, float p, const CalibrationCoord* coord)
{
    // Uses the lower frequency point alone, as the other getters without 2D in their names do; the
    // 2D ones also blend towards fHi.
    return overPower(cal, p, coord->fLo, coord, &CalibrationCell::alcSetpoint);
}

uint16_t Calibration_getStepAttenuationA(SourceCalibration* cal, float p, const CalibrationCoord* coord)
{
    return overPower(cal, p, coord->fLo, coord, &CalibrationCell::stepAttenuationA);
}

uint16_t Calibration_getAlcSetpoint2D(SourceCalibration* cal, float p, const ZrFrequency* f,
                                      const CalibrationCoord* coord)
{
    return overPowerAndFrequency(cal, p, f, coord, &CalibrationCell::alcSetpoint);
}

uint16_t Calibration_getStepAttenuationA2D(SourceCalibration* cal, float p, const ZrFrequency* f,
                                           const CalibrationCoord* coord)
{
    return overPowerAndFrequency(cal, p, f, coord, &CalibrationCell::stepAttenuationA);
}

int16_t Calibration_getStepAttenuationASignedInt(SourceCalibration* cal, float p, const CalibrationCoord* coord)
{
    return overPowerSigned(cal, p, coord->fLo, coord, &CalibrationCell::stepAttenuationA);
}

int16_t Calibration_getStepAttenuationBSignedInt(SourceCalibration* cal, float p, const CalibrationCoord* coord)
{
    return overPowerSigned(cal, p, coord->fLo, coord, &CalibrationCell::stepAttenuationB);
}

int16_t Calibration_getStepAttenuationA2D_signedInt(SourceCalibration* cal, float p, const ZrFrequency* f,
                                                    const CalibrationCoord* coord)
{
    return overPowerAndFrequencySigned(cal, p, f, coord, &CalibrationCell::stepAttenuationA);
}

int16_t Calibration_getStepAttenuationB2D_signedInt(SourceCalibration* cal, float p, const ZrFrequency* f,
                                                    const CalibrationCoord* coord)
{
    return overPowerAndFrequencySigned(cal, p, f, coord, &CalibrationCell::stepAttenuationB);
}

// Not interpolated: the value holds from one table point to the next. Calibration_defineBands
// therefore starts a new band where it changes over frequency.
int16_t Calibration_getStepAttenuationB(const SourceCalibration* cal, const CalibrationCoord* coord)
{
    return cal->cell[coord->pLo][coord->fLo].stepAttenuationB;
}

double Calibration_getStepAttAInterpSlope(const SourceCalibration* cal, const CalibrationCoord* coord)
{
    // A single point has no slope, and its inverse step belongs to a different pair.
    if (coord->pLo == coord->pHi)
        return 0;
    int delta = cal->cell[coord->pHi][coord->fLo].stepAttenuationA - cal->cell[coord->pLo][coord->fLo].stepAttenuationA;
    // In attenuation units per unit of power: 100 and 200 at powers 0 and 10 give about 10.
    return delta * double(cal->inversePowerStep[coord->pLo]) / twoTo32;
}

float Calibration_getAlcSlope(const SourceCalibration* cal, const CalibrationCoord* coord)
{
    // The slope runs the other way round from the step attenuation's, as power per setpoint count:
    // setpoints 1000 and 1500 at powers 0 and 10 give -10 / -500 = 0.02. Equal setpoints, and so
    // also a collapsed pair, return 0 instead of dividing by zero.
    int delta = cal->cell[coord->pLo][coord->fLo].alcSetpoint - cal->cell[coord->pHi][coord->fLo].alcSetpoint;
    if (delta == 0)
        return 0;
    return (cal->power[coord->pLo] - cal->power[coord->pHi]) / float(delta);
}

// ---- zones, gain stages, margins

bool Calibration_getAlcAttConfig(const SourceCalibration* cal, const CalibrationCoord* coord)
{
    // In mode 2 the stored attenuation decides, so the answer can vary with frequency; otherwise
    // all zones above the first count as switched in.
    if (cal->alcAttMode == 2)
        return alcAttenuationFor(cal, coord->pLo, coord->fLo) != 0;
    return zoneAt(cal, coord->pLo) != 0;
}

uint8_t Calibration_getAlcAttenuation(const SourceCalibration* cal, const CalibrationCoord* coord)
{
    return alcAttenuationFor(cal, coord->pLo, coord->fLo);
}

bool Calibration_getGainstage(const SourceCalibration* cal, const CalibrationCoord* coord, int n)
{
    // Checked before the shift below, which is undefined for a negative count or one as wide as
    // the word.
    if (n < 0 || n >= CAL_GAIN_STAGES)
        return false;
    uint32_t bit = uint32_t(1) << n;
    // A stage is on only if both the mask for this zone and frequency and the table-wide enable
    // mask have its bit. Clearing gainStageEnable, as the reset does, turns all stages off.
    return (cal->gainStageMask[zoneAt(cal, coord->pLo)][coord->fLo] & cal->gainStageEnable & bit) != 0;
}

int32_t Calibration_getAlcMargin(const SourceCalibration* cal, const CalibrationCoord* coord)
{
    return cal->alcMargin[coord->fLo];
}

// A margin of exactly 0 is the marker for this mode, not merely a small margin.
bool Calibration_isHighDACMode(const SourceCalibration* cal, const CalibrationCoord* coord)
{
    return cal->alcMargin[coord->fLo] == 0;
}

int32_t Calibration_getMinAttout(const SourceCalibration* cal, const CalibrationCoord* coord)
{
    // Avoids index -1 on an empty table.
    int last = cal->powerPoints > 0 ? cal->powerPoints - 1 : 0;
    // The minimum applies in the topmost zone only; lower zones report 0.
    return zoneAt(cal, coord->pLo) == zoneAt(cal, last) ? cal->minAttout[coord->fLo] : 0;
}

// ---- external attenuators

float Calibration_getExtAttA(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f)
{
    // Indices 0 to 3 stand for attenuators A to D. f may be null, in which case the value at the
    // lower frequency point is returned.
    return extAtt(cal, coord, f, 0);
}

float Calibration_getExtAttB(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f)
{
    return extAtt(cal, coord, f, 1);
}

float Calibration_getExtAttC(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f)
{
    return extAtt(cal, coord, f, 2);
}

float Calibration_getExtAttD(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f)
{
    return extAtt(cal, coord, f, 3);
}

float Calibration_getNomExtAttA(const SourceCalibration* cal)
{
    return float(cal->nominalExtAtt[0] * 0.001);
}

float Calibration_getNomExtAttB(const SourceCalibration* cal)
{
    return float(cal->nominalExtAtt[1] * 0.001);
}

float Calibration_getNomExtAttC(const SourceCalibration* cal)
{
    return float(cal->nominalExtAtt[2] * 0.001);
}

float Calibration_getNomExtAttD(const SourceCalibration* cal)
{
    return float(cal->nominalExtAtt[3] * 0.001);
}

// Entry 0 of peLevel is the reference level and entry 1 the limit, both in thousandths. The stages
// that Calibration_getExtAtt tries start at entry 2.
float Calibration_getExtAttRefLevel(const SourceCalibration* cal)
{
    return float(cal->peLevel[0] * 0.001);
}

int Calibration_setExtAttRefLevel(SourceCalibration* cal, float dBm)
{
    // Cut toward zero to whole thousandths, so 12.3456 is stored as 12345. Out-of-range input
    // stops at the 32-bit limits and NaN becomes 0.
    cal->peLevel[0] = clampTo<int32_t>(std::trunc(double(dBm) * 1000));
    return 0;
}

float Calibration_getPELimit(const SourceCalibration* cal)
{
    double limit = cal->peLevel[1] * 0.001;
    printd("Calibration_getPELimit: %.1f dBm\n", limit);
    return float(limit);
}

// ---- AM

AmCalibrationValue* Calibration_getAm(const SourceCalibration* cal, float p, const CalibrationCoord* coord)
{
    // AM values come from the lower frequency point and are interpolated over power only.
    int fi = coord->fLo;
    if (cal->amPowerPoints <= 1) {
        // The first point from fLo on that holds a value; zeros when none.
        auto empty = [&](int i) {
            return cal->amDepth[i] == 0 && cal->amPrewarp[0][i].vva == 0 && cal->amPrewarp[0][i].alc == 0;
        };
        // Gaps in a sparsely filled table are bridged by the next filled point above; the bound
        // ends the scan at the last frequency point.
        while (empty(fi) && fi + 1 < cal->frequencyPoints)
            fi++;
        interpAmCal = {int16_t(cal->amDepth[fi]), int16_t(cal->amPrewarp[0][fi].vva),
                       int16_t(cal->amPrewarp[0][fi].alc)};
        return &interpAmCal;
    }
    // A copy, since the AM search overwrites the power indices that the caller still needs for the
    // main table.
    CalibrationCoord am = *coord;
    Calibration_findAmPowerCoord(cal, p, &am);
    const AmPrewarp& lo = cal->amPrewarp[am.pLo][fi];
    const AmPrewarp& hi = cal->amPrewarp[am.pHi][fi];
    float pLo = cal->amPower[am.pLo], pHi = cal->amPower[am.pHi];
    auto between = [&](uint16_t atLo, uint16_t atHi) {
        // Covers a collapsed pair and repeated AM powers, neither of which has a span to divide
        // by.
        if (pHi == pLo)
            return atLo;
        // The added 0.5 rounds to nearest, as clampTo cuts: 100 and 200 at powers 0 and 10 give
        // 125.7 at 2.57, hence 126. Extrapolation below zero ends at 0.
        return clampTo<uint16_t>(((p - pLo) * atHi + (pHi - p) * atLo) / (pHi - pLo) + 0.5f);
    };
    interpAmCal = {int16_t(cal->amDepth[fi]), int16_t(between(lo.vva, hi.vva)), int16_t(between(lo.alc, hi.alc))};
    return &interpAmCal;
}

double Calibration_getAmDepthPathC(const SourceCalibration* cal, const CalibrationCoord* coord)
{
    return cal->amDepth[coord->fLo] * 0.001;
}

// Uses AM power row 0 whatever the requested power. The value is returned as stored, whereas depth
// and ALC prewarp are scaled by 0.001.
double Calibration_getAmPrewPathCVva(const SourceCalibration* cal, const CalibrationCoord* coord)
{
    return cal->amPrewarp[0][coord->fLo].vva;
}

double Calibration_getAmPrewPathCAlc(const SourceCalibration* cal, const CalibrationCoord* coord)
{
    return cal->amPrewarp[0][coord->fLo].alc * 0.001;
}

// ---- points and flags

float Calibration_getPow(const SourceCalibration* cal, int i)
{
    // The bound is the array size and not powerPoints, so a caller that wants filled points only
    // has to check the count itself.
    return i >= 0 && i < CAL_POWER_POINTS ? cal->power[i] : 0.0f;
}

int Calibration_getZone(const SourceCalibration* cal, int i)
{
    return i >= 0 && i < CAL_POWER_POINTS ? cal->zone[i] : 0;
}

int Calibration_getZones(const SourceCalibration* cal)
{
    // Zones are numbered from 0 without gaps, so the last point's zone plus one is their count. An
    // empty table passes -1, which reads as zone 0 and gives 1.
    return Calibration_getZone(cal, cal->powerPoints - 1) + 1;
}

bool Calibration_isResultSaturated(const SourceCalibration* cal)
{
    return cal->saturated != 0;
}

bool Calibration_isAlcMarginSupported(const SourceCalibration* cal)
{
    return cal->alcMarginSupported != 0;
}

// ---- power for a step attenuation, power-extension stages

float Calibration_getPowerForAtt(const SourceCalibration* cal, int att, const ZrFrequency* f,
                                 const CalibrationCoord* coord)
{
    printd("Calibration_getPowerForAtt(): coordinates fa = %d, fb = %d, pa = %d, pb = %d\n", coord->fLo, coord->fHi,
           coord->pLo, coord->pHi);
    // Solves the step attenuation line for power, the reverse of the getters: with 100 at power 0
    // and 200 at power 10, att 140 gives (0 * 60 + 40 * 10) / 100 = 4.
    auto powerAt = [&](int fi) {
        int a = cal->cell[coord->pLo][fi].stepAttenuationA, b = cal->cell[coord->pHi][fi].stepAttenuationA;
        // On a flat segment each power fits, so the lower one is chosen and the division by zero
        // avoided.
        if (a == b)
            return cal->power[coord->pLo];
        return (cal->power[coord->pLo] * float(b - att) + float(att - a) * cal->power[coord->pHi]) / float(b - a);
    };
    float atLo = powerAt(coord->fLo);
    float atHi = coord->fHi == coord->fLo ? atLo : powerAt(coord->fHi);
    printd("Calibration_getPowerForAtt(): interpolated power levels @fa = %f, @fb = %f\n", atLo, atHi);
    int64_t fLo = hz(cal->frequency[coord->fLo]), fHi = hz(cal->frequency[coord->fHi]);
    float power = atLo;
    // One point (or two at the same frequency): nothing to interpolate.
    if (coord->fHi != coord->fLo && fHi != fLo)
        power = (atLo * float(fHi - hz(*f)) + atHi * float(hz(*f) - fLo)) / float(fHi - fLo);
    printd("Calibration_getPowerForAtt(): interpolated power level = %f\n", power);
    return power;
}

// Picks the stage that brings the requested power nearest to the reference level. *power is both
// input and output: on entry the request, on return the power expected with the chosen stage, or
// 200 if none was chosen. The return value is the stage's nominal level, or the reference level
// itself without a stage.
float Calibration_getExtAtt(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f,
                            float* power)
{
    double ref = cal->peLevel[0] * 0.001;
    // Two entries are the reference and the limit, so fewer than three leave no stage to choose.
    if (cal->peLevelCount < 3) {
        *power = 200.0f;
        return float(ref);
    }
    // Starts far off, so that the first stage normally wins against it.
    double previous = 200.0;
    int chosen = 0;
    for (int k = 2; k < cal->peLevelCount && k < CAL_PE_STAGES; k++) {
        double v = *power + stageAtt(cal, coord, f, k);
        // Distances are compared in whole dB and the search ends as soon as one does not shrink,
        // so ties go to the earlier stage and the stages must be ordered. With reference 10,
        // request -30 and attenuations 20, 41 and 60 the sums are -10, 11 and 30; the distances
        // 20, 1 and 20 select the second and *power becomes 11.
        if (std::fabs(std::trunc(previous - ref)) <= std::fabs(std::trunc(v - ref)))
            break;
        previous = v;
        chosen = k;
    }
    *power = float(previous);
    printd("Calibration_getExtAtt: expectedPow %.2f dBm\n", previous);
    return float(cal->peLevel[chosen] * 0.001);
}

// Sums the values selected by mask and returns the calibrated attenuation for that nominal sum.
// Values 10, 20 and 30 with mask 5 ask for 40.
float Calibration_getTotalExtAtt(const SourceCalibration* cal, const CalibrationCoord* coord, const ZrFrequency* f,
                                 int n, const float* values, uint32_t mask)
{
    float sum = 0;
    for (int i = 0; i < n && i < 8; i++)
        if (mask & (uint32_t(1) << i))
            sum += values[i];
    // In thousandths, as the levels are kept, so that the sums are exact.
    int64_t target = clampTo<int32_t>(std::round(double(sum) * 1000));
    // A stage that matches the sum alone is preferred over a combination, so just its own
    // calibrated deviation enters the result.
    for (int k = 0; k < CAL_PE_STAGES; k++)
        if (cal->peLevel[k] == target)
            return float(cal->peLevel[k] * 0.001 + stageAtt(cal, coord, f, k));
    double total = 0;
    int64_t remaining = target;
    // Otherwise the sum is filled greedily from the highest index down, each stage being used at
    // most once. With levels 20 and 30 and a target of 50, 30 is taken first, then 20 covers the
    // rest. Levels have to ascend with the index for the largest to come first.
    for (int k = CAL_PE_STAGES - 1; k >= 0 && remaining != 0; k--) {
        if (k == 0)
            printd("Calibration_getTotalExtAtt(): Combination of Pe stages don't reaches the Att values, the "
                   "closest is used \n");
        int64_t level = cal->peLevel[k];
        if (level != 0 && level <= remaining) {
            total += level * 0.001 + stageAtt(cal, coord, f, k);
            remaining -= level;
        }
    }
    return float(total);
}

// ---- bands, validation, set-up

int Calibration_defineBands(SourceCalibration* cal, const ZrFrequency* limits, int n)
{
    return Calibration_defineBands_ext(cal, limits, n, false);
}

// Sets bit 0 of bandFlags where interpolation over frequency must stop, at the given limits and
// where the hardware settings change. Limits must ascend, because k only moves forward. The return
// value is the number of limits dealt with; with exact set, a limit that has no point at its
// frequency holds k there.
int Calibration_defineBands_ext(SourceCalibration* cal, const ZrFrequency* limits, int n, bool exact)
{
    int k = 0;
    for (int i = 0; i < cal->frequencyPoints; i++) {
        long long point = hz(cal->frequency[i]);
        // Old marks are removed first, so the function can be run again with other limits; the
        // remaining bits are kept.
        cal->bandFlags[i] &= uint8_t(~1u);
        if (k < n && (exact ? hz(limits[k]) == point : hz(limits[k]) <= point)) {
            cal->bandFlags[i] |= 1;
            printd("Calibration_defineBands(): %lld is a band switching band limit   because %lld\n", point,
                   (long long)hz(limits[k]));
            // Several limits can fall before the same point: with points 100, 200, 300 and limits
            // 150 and 180, point 200 takes both and k becomes 2.
            while (k < n && hz(limits[k]) <= point)
                k++;
            continue;
        }
        // The comparisons below look at the previous point, which the first one lacks.
        if (i == 0)
            continue;
        for (int z = 0; z < CAL_ZONES; z++) {
            if (cal->gainStageMask[z][i] != cal->gainStageMask[z][i - 1]) {
                cal->bandFlags[i] |= 1;
                printd("Calibration_defineBands(): %lld is a zone %d gain switching band limit\n", point, z);
            }
        }
        for (int p = 0; p < cal->powerPoints && p < CAL_POWER_POINTS; p++) {
            if (cal->cell[p][i].stepAttenuationB != cal->cell[p][i - 1].stepAttenuationB) {
                printd("Calibration_defineBands(): %lld is a pre doubler DAT switching band limit\n", point);
                // With exact set the change is logged but does not start a band.
                if (!exact)
                    cal->bandFlags[i] |= 1;
                // One differing power point is enough to decide for this frequency.
                break;
            }
        }
    }
    return k;
}

// Gives a limit that lies between two points a point of its own by moving the next one down: with
// points 1000 and 2000, a limit of 1500 turns 2000 into 1500. Only the frequency changes, the
// calibrated values stay. Run it before defining bands with exact set, which needs an equal
// frequency.
int Calibration_forceAlcBands(SourceCalibration* cal, const ZrFrequency* limits, int n)
{
    for (int k = 0; k < n; k++) {
        CalibrationCoord coord;
        Calibration_findFrequencyCoord(cal, &limits[k], &coord);
        long long limit = hz(limits[k]);
        if (hz(cal->frequency[coord.fLo]) == limit) {
            printd("Band limit at %lld Hz is ok\n", limit);
        } else if (coord.fLo + 1 < cal->frequencyPoints) {
            ZrFrequency& next = cal->frequency[coord.fLo + 1];
            printd("Band limit at %llu Hz is missing in the calibration table\n", (unsigned long long)limit);
            printd("Shifting next point which was at %lld Hz\n", (long long)hz(next));
            // The point found is the last one at or below the limit, so for a limit inside the
            // table the moved point stays above it and the order is kept.
            next = {limit, 0};
        } else {
            printd("Band limit at %lld is above last calibration point\n", limit);
        }
    }
    return n;
}

int Calibration_validate(SourceCalibration* cal)
{
    return Calibration_validate_ext(cal, false);
}

int Calibration_validate_ext(SourceCalibration* cal, bool fixPolarity)
{
    int status = 0;
    // A rejected table is replaced and the function goes on, so the derived fields below fit the
    // replacement as well; the caller learns of it from -1.
    if (!validCounts(cal)) {
        Calibration_reset(cal);
        status = -1;
    }
    // The last point has no successor and gets no inverse step, which is why a pair at the top of
    // the table starts one point lower.
    for (int i = 0; i + 1 < cal->powerPoints; i++)
        cal->inversePowerStep[i] = inverseStep(cal->power[i], cal->power[i + 1]);
    // A repeated power value opens the next zone: powers 0, 10, 10, 20 give zones 0, 0, 1, 1.
    cal->zone[0] = 0;
    for (int i = 1; i < cal->powerPoints; i++)
        cal->zone[i] = uint8_t(cal->zone[i - 1] + (cal->power[i - 1] == cal->power[i] ? 1 : 0));
    // Until Calibration_defineBands clears these marks, each point is a band of its own and
    // lookups hold the value of the lower frequency point.
    for (int i = 0; i < cal->frequencyPoints; i++)
        cal->bandFlags[i] |= 1;
    convertExtAttUnits(cal);
    // Has to follow the zone numbering, which the polarity check reads.
    if (fixPolarity)
        fixAlcPolarity(cal);
    return status;
}

// Leaves a one-point table of zeros. Coordinates on it collapse on both axes, so lookups return
// the single value without dividing. Only the first elements are written and zone is not touched;
// validation sets it.
void Calibration_reset(SourceCalibration* cal)
{
    cal->frequencyPoints = 1;
    cal->frequency[0] = {0, 0};
    cal->powerPoints = 1;
    cal->power[0] = 0;
    cal->peLevelCount = 0;
    cal->peLevel[0] = 0;
    cal->peAttenuation[0][0] = 0;
    cal->cell[0][0] = {0, 0, 0};
    for (int k = 0; k < CAL_EXT_ATTENUATORS; k++) {
        cal->extAttDeviation[0][k] = 0;
        cal->nominalExtAtt[k] = 0;
    }
    cal->alcAttenuation[0][0] = 0;
    cal->inversePowerStep[0] = 0;
    cal->minAttout[0] = 0;
    // Nonzero, so that the reset table does not report high DAC mode.
    cal->alcMargin[0] = 16;
    cal->amPowerPoints = 1;
    cal->gainStageEnable = 0;
}

// Call it before a table is loaded, because it discards the point counts.
void Calibration_init(SourceCalibration* cal)
{
    Calibration_reset(cal);
    Calibration_registerDeviceFunctions();
}

// Binds the status operations only. The source index and the calibration record are also fetched
// through the table further down, but are bound elsewhere, hence the isBound checks there.
void Calibration_registerDeviceFunctions(void)
{
    static constexpr OpBinding status[] = {
        OP_BIND(Device_registerCalStatus, Calibration_registerCalSubsystem),
        OP_BIND(Device_setCalStatusApproved, Calibration_setCalStatusApproved),
        OP_BIND(Device_resetCalStatus, Calibration_resetCalStatus),
        OP_BIND(Device_getCalStatus, Calibration_getCalStatus),
    };
    op_bindAll(status);
}

// ---- status of the sub-calibrations

const char* const SUB_CAL_TYPES[SUB_CAL_TYPE_COUNT] = {"Power", "OCXO", "VCO", "VCO_Filter", "AM", "PE"};

namespace {
// Indices into SUB_CAL_TYPES. Both must keep the same order, since the index selects the name used
// for the file and the output as well as the check in present.
enum SubCal { SUB_POWER, SUB_OCXO, SUB_VCO, SUB_VCO_FILTER, SUB_AM, SUB_PE };
constexpr size_t pathSize = 4096;
// Byte 0 is written as 1 on creation, byte 1 holds the approval and byte 2 is the reserved one.
constexpr uint8_t statusBytes = 3;

int subCalIndex(const char* name)
{
    for (int i = 0; i < SUB_CAL_TYPE_COUNT; i++)
        if (strcmp(name, SUB_CAL_TYPES[i]) == 0)
            return i;
    return -1;
}

int sourceIndex(DeviceRecord* device)
{
    // A device without this operation counts as source 0.
    return isBound(Device_getSource) ? Device_getSource(device) : 0;
}

bool exists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

bool statusPath(DeviceRecord* device, const char* name, char path[pathSize])
{
    return tolv_formatPath(path, pathSize, TOLV_PATH_DEV_CAL_STATUS_PATTERN, name, sourceIndex(device)) == 0;
}

int storeStatus(const char* path, const uint8_t status[statusBytes])
{
    // The store has to sit between these two calls. Its result is kept in rc so that the closing
    // call also runs after a failure.
    zrstuffWriteZr();
    int rc = device_config_storeBinary(path, status, statusBytes);
    zrstuffProtectZr();
    return rc;
}

int notSupported(const char* name)
{
    printd("Sub calibration %s not supported\n", name);
    return -190;
}

// Runs one status operation on a name, or on every name for "All".
int forNames(DeviceRecord* device, const char* name, int (*one)(DeviceRecord*, int))
{
    if (!name)
        return -224;
    if (strcmp(name, "All") == 0) {
        // Results of the single operations are dropped here, so one failing name does not stop the
        // rest and "All" returns 0. A single name passes its own result on.
        for (int i = 0; i < SUB_CAL_TYPE_COUNT; i++)
            one(device, i);
        return 0;
    }
    int index = subCalIndex(name);
    return index < 0 ? notSupported(name) : one(device, index);
}

int registerOne(DeviceRecord* device, int index)
{
    char path[pathSize];
    if (!statusPath(device, SUB_CAL_TYPES[index], path))
        return notSupported(SUB_CAL_TYPES[index]);
    // Registering again must not wipe an approval that was already given, so an existing file is
    // left as it is.
    if (exists(path)) {
        printd("    File already exists, do nothing: %s\n\n", path);
        return 0;
    }
    const uint8_t fresh[statusBytes] = {1, 0, 0};
    // A failed store is only logged; the caller gets 0 either way.
    if (storeStatus(path, fresh) == 0)
        printd("    Created: %s\n\n", path);
    else
        printd("    Not created: %s\n\n", path);
    return 0;
}

// Reads the status file, sets the approval byte (and clears the reserved
// one) and writes it back.
int setApproval(DeviceRecord* device, int index, uint8_t approved, bool clearReserved)
{
    uint8_t status[statusBytes];
    char path[pathSize];
    if (Calibration_loadCalStatus(device, SUB_CAL_TYPES[index], status) != 0 ||
        !statusPath(device, SUB_CAL_TYPES[index], path))
        return notSupported(SUB_CAL_TYPES[index]);
    // The bytes not changed here are written back as read. A name without a status file was turned
    // away above, so it has to be registered before it can be approved or reset.
    status[1] = approved;
    if (clearReserved)
        status[2] = 0;
    return storeStatus(path, status);
}

int approveOne(DeviceRecord* device, int index)
{
    return setApproval(device, index, 1, false);
}

int resetOne(DeviceRecord* device, int index)
{
    return setApproval(device, index, 0, true);
}

bool patternExists(TolvPathId pattern, const char* chip, int source)
{
    char path[pathSize];
    // A path that cannot be formed counts as absent.
    return tolv_formatPath(path, pathSize, pattern, chip, source) == 0 && exists(path);
}

// Whether the calibration of a name is there: its file, or for AM and PE
// the flag of the source's calibration record.
bool present(DeviceRecord* device, int index)
{
    int source = sourceIndex(device);
    char path[pathSize];
    switch (index) {
    case SUB_POWER:
        return tolv_formatPath(path, pathSize, TOLV_PATH_DEV_CALIBRATION_INDEXED_PATTERN, source) == 0 &&
               exists(path);
    case SUB_OCXO:
        // This file has no source index in its path, so all sources share it.
        return exists(tolv_path(TOLV_PATH_DEV_VCOTUNING));
    case SUB_VCO:
        // Either of the two tuning tables is enough.
        return patternExists(TOLV_PATH_DEV_LUT_PATTERN, "LMX2820", source) ||
               patternExists(TOLV_PATH_DEV_LUT_PATTERN, "lmx2595", source);
    case SUB_VCO_FILTER:
        return patternExists(TOLV_PATH_DEV_LUT_FILTER_PATTERN, "LMX2820", source);
    default: {
        // Without a calibration record, AM and PE count as absent.
        SourceCalibration* cal = isBound(Device_getCalibration) ? Device_getCalibration(device) : nullptr;
        if (!cal)
            return false;
        return (index == SUB_AM ? cal->amCalibrated : cal->peCalibrated) != 0;
    }
    }
}

int appendStatus(DeviceRecord* device, int index, char* out)
{
    if (!out)
        return -224;
    const char* name = SUB_CAL_TYPES[index];
    uint8_t status[statusBytes];
    // Text is added behind what out already holds, so out must be a terminated string with room
    // for the addition.
    char* end = out + strlen(out);
    if (Calibration_loadCalStatus(device, name, status) != 0) {
        sprintf(end, "%s,0.0", name);
        return 0;
    }
    // Without a readable status file the entry is "Power,0.0". With one it is "Power,1.1" if
    // approved and the calibration is present, and "Power,1.0" otherwise.
    sprintf(end, "%s,1.%u", name, status[1] && present(device, index) ? 1u : 0u);
    return 0;
}
}  // namespace

int Calibration_registerCalSubsystem(DeviceRecord* device, const char* name)
{
    return forNames(device, name, registerOne);
}

int Calibration_setCalStatusApproved(DeviceRecord* device, const char* name)
{
    return forNames(device, name, approveOne);
}

int Calibration_resetCalStatus(DeviceRecord* device, const char* name)
{
    return forNames(device, name, resetOne);
}

int Calibration_loadCalStatus(DeviceRecord* device, const char* name, uint8_t status[3])
{
    char path[pathSize];
    if (!name || !status || !statusPath(device, name, path))
        return -200;
    return device_config_loadBinary(path, status, statusBytes);
}

int Calibration_getCalStatus(DeviceRecord* device, char* out)
{
    if (!out)
        return -224;
    // Yields "Power,1.1;OCXO,0.0;..." in the order of SUB_CAL_TYPES. As the entries are appended,
    // out has to be an empty string on entry if the result is to hold nothing else.
    for (int i = 0; i < SUB_CAL_TYPE_COUNT; i++) {
        if (i > 0)
            strcat(out, ";");
        appendStatus(device, i, out);
    }
    printd("    Cal Status: %s\n\n", out);
    return 0;
}

// Like the single-name getters below, appends one entry to out and returns -224 when out is null.
int Calibration_getPowerCalStatus(DeviceRecord* device, char* out)
{
    return appendStatus(device, SUB_POWER, out);
}

int Calibration_getOxcoCalStatus(DeviceRecord* device, char* out)
{
    return appendStatus(device, SUB_OCXO, out);
}

int Calibration_getVcoCalStatus(DeviceRecord* device, char* out)
{
    return appendStatus(device, SUB_VCO, out);
}

int Calibration_getVcoFilterCalStatus(DeviceRecord* device, char* out)
{
    return appendStatus(device, SUB_VCO_FILTER, out);
}

int Calibration_getAmCalStatus(DeviceRecord* device, char* out)
{
    return appendStatus(device, SUB_AM, out);
}

int Calibration_getPeCalStatus(DeviceRecord* device, char* out)
{
    return appendStatus(device, SUB_PE, out);
}

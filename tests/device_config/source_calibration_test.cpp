// The signal-source calibration record and its lookups, band definition and
// validation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "device/source_calibration.h"

namespace {

// Builds a frequency of whole hertz. The second member stays 0, so no test here involves a
// fraction of a hertz.
ZrFrequency hzOf(int64_t hz)
{
    return {hz, 0};
}

// Records are too large for a stack: each test takes its own from the heap.
std::unique_ptr<SourceCalibration> newRecord()
{
    // make_unique value-initialises the record, nearly 744 kB, and the tests count on untouched
    // fields reading as 0. The external attenuator test, for one, sets power[1] and leaves
    // power[0] alone.
    return std::make_unique<SourceCalibration>();
}

// A record of the given points with one ALC setpoint per power point and
// frequency point, validated and with the bands of the table itself.
std::unique_ptr<SourceCalibration> table(const std::vector<int64_t>& frequencies, const std::vector<float>& powers,
                                         const std::vector<std::vector<int16_t>>& alc)
{
    auto cal = newRecord();
    cal->frequencyPoints = int(frequencies.size());
    cal->powerPoints = int(powers.size());
    for (size_t i = 0; i < frequencies.size(); i++)
        cal->frequency[i] = hzOf(frequencies[i]);
    // alc is indexed by power point first and frequency point second. Power points without a row
    // keep their cells as they are, which is how tests that don't need setpoints can pass {}. A
    // row that is given must hold one value per frequency point, because alc[p][i] is not bounds
    // checked.
    for (size_t p = 0; p < powers.size(); p++) {
        cal->power[p] = powers[p];
        for (size_t i = 0; i < frequencies.size() && p < alc.size(); i++)
            cal->cell[p][i].alcSetpoint = alc[p][i];
    }
    // Ten thousandths of spread keep the deviations as they are.
    cal->extAttDeviation[0][3] = 1000;
    // Validation derives the zones from the powers, so the points and powers have to be filled in
    // before it. EXPECT_EQ does not leave the helper: a failure is reported and the record is
    // still returned.
    EXPECT_EQ(Calibration_validate(cal.get()), 0);
    // A null list with count 0 adds no limits from outside, which leaves the band starts that
    // follow from the record.
    Calibration_defineBands(cal.get(), nullptr, 0);
    return cal;
}

std::unique_ptr<SourceCalibration> fixture()
{
    // At 1 GHz the setpoints are 1000, 3000 and 5000 for 0, 10 and 20 dBm, and at 2 GHz each is
    // 1000 higher. Both columns rise by 200 per dB, and the expected values below follow from
    // that.
    return table({1000000000, 2000000000}, {0, 10, 20}, {{1000, 2000}, {3000, 4000}, {5000, 6000}});
}

// Turns debug output on and captures stdout for as long as the object lives. googletest allows one
// stdout capture at a time, so two of these must not overlap. That is why several tests put theirs
// in a block of its own.
struct Debug {
    Debug()
    {
        debugEnabled = 1;
        debugTarget = 0;
        testing::internal::CaptureStdout();
    }
    // Fetching the text also ends the capture, so this is called once per object, after the calls
    // whose output is wanted.
    std::string text() { return testing::internal::GetCapturedStdout(); }
    ~Debug()
    {
        // The debug switches are global. Without this step the tests that run later would print as
        // well.
        debugEnabled = 0;
        debugTarget = 1;
    }
};

TEST(SourceCalibration, RecordSize)
{
    // Pins the memory layout: a field added, removed or resized shows up as a different total. The
    // next check keeps optionFlag in the byte directly after saturated.
    EXPECT_EQ(sizeof(SourceCalibration), 743784u);
    EXPECT_EQ(offsetof(SourceCalibration, optionFlag), offsetof(SourceCalibration, saturated) + 1);
}

TEST(SourceCalibration, SetpointsOverPowerAndFrequency)
{
    auto cal = fixture();
    // The step is stored as 2^32 divided by the dB between two power points: 4294967296 / 10 =
    // 429496729.6, truncated.
    EXPECT_EQ(cal->inversePowerStep[0], 429496729u);
    const ZrFrequency f = hzOf(1500000000);
    CalibrationCoord c;
    // The lookups take their neighbouring points from c, so Calibration_findCoord has to run again
    // whenever the frequency or the power changes.
    Calibration_findCoord(cal.get(), &f, 5.0f, &c);
    EXPECT_EQ(c.fLo, 0);
    EXPECT_EQ(c.fHi, 1);
    EXPECT_EQ(c.pLo, 0);
    EXPECT_EQ(c.pHi, 1);
    // Interpolates over power at fLo alone: 1000 + (3000 - 1000) * 5 / 10 = 2000.
    EXPECT_EQ(Calibration_getAlcSetpoint(cal.get(), 5.0f, &c), 2000);
    // The 2-D form does the same at fHi, 2000 + 2000 * 5 / 10 = 3000, and then interpolates over
    // frequency. 1.5 GHz is halfway, which gives 2500.
    EXPECT_EQ(Calibration_getAlcSetpoint2D(cal.get(), 5.0f, &f, &c), 2500);
    // The slope is in dB per setpoint count: 10 dB / 2000 counts = 0.005.
    EXPECT_FLOAT_EQ(Calibration_getAlcSlope(cal.get(), &c), 0.005f);
    EXPECT_FALSE(Calibration_isResultSaturated(cal.get()));

    // Above the last point: the last pair, extrapolated.
    Calibration_findCoord(cal.get(), &f, 25.0f, &c);
    EXPECT_EQ(c.pLo, 1);
    EXPECT_EQ(c.pHi, 2);
    // From the pair at 10 and 20 dBm: 3000 + 2000 * 15 / 10 = 6000.
    EXPECT_EQ(Calibration_getAlcSetpoint(cal.get(), 25.0f, &c), 6000);

    // Below the first point: clamped at 0 and said so, until the next lookup.
    Calibration_findCoord(cal.get(), &f, -20.0f, &c);
    EXPECT_EQ(c.pLo, 0);
    EXPECT_EQ(c.pHi, 1);
    // The straight line would give 1000 - 20 * 200 = -3000, which the lookup raises to 0.
    EXPECT_EQ(Calibration_getAlcSetpoint(cal.get(), -20.0f, &c), 0);
    EXPECT_TRUE(Calibration_isResultSaturated(cal.get()));
    EXPECT_EQ(Calibration_getAlcSetpoint2D(cal.get(), -20.0f, &f, &c), 0);
    EXPECT_TRUE(Calibration_isResultSaturated(cal.get()));
    Calibration_findCoord(cal.get(), &f, 5.0f, &c);
    // Called for its effect on the saturation flag; the value itself was checked above.
    Calibration_getAlcSetpoint(cal.get(), 5.0f, &c);
    EXPECT_FALSE(Calibration_isResultSaturated(cal.get()));

    // At the first frequency point and above the last: no frequency interpolation.
    const ZrFrequency above = hzOf(3000000000);
    // Past the last point both frequency indices are 1, so the 2-D form returns the value of that
    // column: 2000 + 2000 * 5 / 10 = 3000.
    Calibration_findCoord(cal.get(), &above, 5.0f, &c);
    EXPECT_EQ(c.fLo, 1);
    EXPECT_EQ(c.fHi, 1);
    EXPECT_EQ(Calibration_getAlcSetpoint2D(cal.get(), 5.0f, &above, &c), 3000);
}

TEST(SourceCalibration, OneDecibelStepAndEqualSetpoints)
{
    // 2^32 for a 1 dB step does not fit the word: the largest word instead.
    auto cal = table({1000000000, 2000000000}, {0, 1}, {{1000, 1000}, {2000, 1000}});
    EXPECT_EQ(cal->inversePowerStep[0], 0xFFFFFFFFu);
    const ZrFrequency f = hzOf(1000000000);
    CalibrationCoord c;
    Calibration_findCoord(cal.get(), &f, 0.5f, &c);
    // The stored step is one below 2^32, yet halfway between 1000 and 2000 must still come out as
    // exactly 1500.
    EXPECT_EQ(Calibration_getAlcSetpoint(cal.get(), 0.5f, &c), 1500);

    // Equal setpoints at both power points: slope 0, not a division by 0.
    const ZrFrequency f2 = hzOf(2000000000);
    Calibration_findCoord(cal.get(), &f2, 0.5f, &c);
    EXPECT_EQ(c.fLo, 1);
    EXPECT_EQ(Calibration_getAlcSlope(cal.get(), &c), 0.0f);
}

TEST(SourceCalibration, SignedVariantsAndSlope)
{
    auto cal = fixture();
    // Step attenuation A rises by 100 per 10 dB at the first point, 200 at the second.
    const int16_t a[3][2] = {{100, 200}, {200, 400}, {300, 600}};
    for (int p = 0; p < 3; p++)
        for (int i = 0; i < 2; i++) {
            // B mirrors A with the sign turned, so one set of numbers checks both the positive and
            // the negative results.
            cal->cell[p][i].stepAttenuationA = a[p][i];
            cal->cell[p][i].stepAttenuationB = int16_t(-a[p][i]);
        }
    const ZrFrequency f = hzOf(1500000000);
    CalibrationCoord c;
    Calibration_findCoord(cal.get(), &f, 5.0f, &c);
    // At fLo: 100 + 100 * 5 / 10 = 150. The 2-D form also takes 200 + 200 * 5 / 10 = 300 at fHi,
    // and halfway between the two is 225.
    EXPECT_EQ(Calibration_getStepAttenuationA(cal.get(), 5.0f, &c), 150);
    EXPECT_EQ(Calibration_getStepAttenuationA2D(cal.get(), 5.0f, &f, &c), 225);
    EXPECT_EQ(Calibration_getStepAttenuationASignedInt(cal.get(), 5.0f, &c), 150);
    EXPECT_EQ(Calibration_getStepAttenuationBSignedInt(cal.get(), 5.0f, &c), -150);
    EXPECT_EQ(Calibration_getStepAttenuationA2D_signedInt(cal.get(), 5.0f, &f, &c), 225);
    EXPECT_EQ(Calibration_getStepAttenuationB2D_signedInt(cal.get(), 5.0f, &f, &c), -225);
    // This lookup takes no power and does not interpolate. It returns the cell at pLo and fLo.
    EXPECT_EQ(Calibration_getStepAttenuationB(cal.get(), &c), -100);
    // Here the slope is attenuation units per dB, 100 / 10 = 10, which is the other way up from
    // Calibration_getAlcSlope.
    EXPECT_NEAR(Calibration_getStepAttAInterpSlope(cal.get(), &c), 10.0, 1e-6);

    // The signed variant is not clamped below 0.
    Calibration_findCoord(cal.get(), &f, -20.0f, &c);
    // 100 - 20 * 10 = -100 is returned as it is, while the plain variant stops at 0.
    EXPECT_EQ(Calibration_getStepAttenuationASignedInt(cal.get(), -20.0f, &c), -100);
    EXPECT_EQ(Calibration_getStepAttenuationA(cal.get(), -20.0f, &c), 0);

    // At the point itself the 2-D signed form takes the value there.
    const ZrFrequency f0 = hzOf(1000000000);
    Calibration_findCoord(cal.get(), &f0, 5.0f, &c);
    EXPECT_EQ(Calibration_getStepAttenuationA2D_signedInt(cal.get(), 5.0f, &f0, &c), 150);
    // One power point pair collapsed: the value at pLo, slope 0.
    c.pHi = c.pLo;
    EXPECT_EQ(Calibration_getStepAttenuationASignedInt(cal.get(), 5.0f, &c), 100);
    EXPECT_EQ(Calibration_getStepAttAInterpSlope(cal.get(), &c), 0.0);
}

TEST(SourceCalibration, FrequencyPointsCloserThanThreeHertzAreNotInterpolated)
{
    // 1001 Hz lies between the two points for both gaps. At 1000 and 1002 Hz fHi falls back to
    // fLo, and at 1000 and 1003 Hz the pair is kept.
    for (int64_t gap : {2, 3}) {
        auto cal = table({1000, 1000 + gap}, {0, 10}, {{100, 200}, {100, 200}});
        const ZrFrequency f = hzOf(1001);
        CalibrationCoord c;
        Calibration_findFrequencyCoord(cal.get(), &f, &c);
        EXPECT_EQ(c.fLo, 0);
        EXPECT_EQ(c.fHi, gap == 2 ? 0 : 1) << gap;
    }
    // A band start is never interpolated across; below the first point: point 0.
    auto cal = fixture();
    // Bit 0 marks a frequency point as the start of a band. It is set after the helper has run
    // Calibration_defineBands, because that call works the flags out anew. 1.5 GHz then keeps to
    // point 0, on its own side of the border.
    cal->bandFlags[1] |= 1;
    const ZrFrequency f = hzOf(1500000000), low = hzOf(5);
    CalibrationCoord c;
    Calibration_findFrequencyCoord(cal.get(), &f, &c);
    EXPECT_EQ(c.fHi, 0);
    Calibration_findFrequencyCoord(cal.get(), &low, &c);
    EXPECT_EQ(c.fLo, 0);
}

TEST(SourceCalibration, ZonesFromRepeatedPowers)
{
    // The same power twice in a row marks a zone border. Points 0 and 1 form zone 0 and points 2
    // and 3 form zone 1, each covering 10 dB.
    auto cal = table({1000000000, 2000000000}, {0, 10, 10, 20}, {});
    EXPECT_EQ(cal->zone[0], 0);
    EXPECT_EQ(cal->zone[1], 0);
    EXPECT_EQ(cal->zone[2], 1);
    EXPECT_EQ(cal->zone[3], 1);
    EXPECT_EQ(Calibration_getZones(cal.get()), 2);
    // Between the two points at 10 dBm the step is 0 dB, and the stored inverse is 0 instead of
    // the result of a division by 0.
    EXPECT_EQ(cal->inversePowerStep[1], 0u);  // equal powers
    EXPECT_EQ(Calibration_getPow(cal.get(), 3), 20.0f);
    EXPECT_EQ(Calibration_getZone(cal.get(), 2), 1);

    // The zone border moved by a threshold: the first border is after point 1.
    const ZrFrequency f = hzOf(1000000000);
    struct {
        float p, threshold;
        int pLo, pHi;
    } moves[] = {
        {12, 5, 0, 1},   // below 10 + 5: back below the border
        {16, 5, 2, 3},   // above: stays
        {5, -8, 2, 3},   // at or above 10 - 8: over the border
        {1, -8, 0, 1},   // below: stays
    };
    for (auto m : moves) {
        CalibrationCoord c;
        // The frequency pair is filled in first. With alcAttMode 2 the border depends on the
        // attenuation at the frequency point, as a later test shows.
        Calibration_findFrequencyCoord(cal.get(), &f, &c);
        Calibration_findPowerCoord_moveAlcAttConfigThreshold(cal.get(), m.p, m.threshold, &c);
        EXPECT_EQ(c.pLo, m.pLo) << m.p << " " << m.threshold;
        EXPECT_EQ(c.pHi, m.pHi) << m.p << " " << m.threshold;
    }
    // Zone configuration and the last zone's minimum attenuation.
    cal->minAttout[0] = 77;
    CalibrationCoord c;
    Calibration_findCoord(cal.get(), &f, 15.0f, &c);
    EXPECT_TRUE(Calibration_getAlcAttConfig(cal.get(), &c));
    EXPECT_EQ(Calibration_getMinAttout(cal.get(), &c), 77);
    Calibration_findCoord(cal.get(), &f, 5.0f, &c);
    EXPECT_FALSE(Calibration_getAlcAttConfig(cal.get(), &c));
    EXPECT_EQ(Calibration_getMinAttout(cal.get(), &c), 0);

    // One zone only: nothing to move.
    auto single = fixture();
    Calibration_findFrequencyCoord(single.get(), &f, &c);
    // 12 dBm is below 10 + 50, which would push it back across a border. Without a border it keeps
    // the ordinary pair at 10 and 20 dBm.
    Calibration_findPowerCoord_moveAlcAttConfigThreshold(single.get(), 12, 50, &c);
    EXPECT_EQ(c.pLo, 1);
    EXPECT_EQ(c.pHi, 2);
}

TEST(SourceCalibration, AlcAttenuationPerZoneAndGainStages)
{
    auto cal = table({1000000000, 2000000000}, {0, 10, 10, 20}, {});
    // The first index of alcAttenuation is the zone and the second is the frequency point. Outside
    // mode 2 the lookup reads row 0, so zone 1 gets 0 until the mode is changed.
    cal->alcAttenuation[0][0] = 0;
    cal->alcAttenuation[1][0] = 9;
    // Mask 0x5 selects stages 0 and 2, and enable 0x4 permits stage 2 alone. A stage is on when
    // both words have its bit. Stage 32 has to answer false, since shifting a 32-bit word by 32 is
    // undefined in C++.
    cal->gainStageMask[1][0] = 0x5;
    cal->gainStageEnable = 0x4;
    const ZrFrequency f = hzOf(1000000000);
    CalibrationCoord c;
    Calibration_findCoord(cal.get(), &f, 15.0f, &c);  // zone 1
    EXPECT_EQ(Calibration_getAlcAttenuation(cal.get(), &c), 0);  // one row serves all
    cal->alcAttMode = 2;
    EXPECT_EQ(Calibration_getAlcAttenuation(cal.get(), &c), 9);
    EXPECT_TRUE(Calibration_getAlcAttConfig(cal.get(), &c));
    EXPECT_FALSE(Calibration_getGainstage(cal.get(), &c, 0));  // not enabled
    EXPECT_TRUE(Calibration_getGainstage(cal.get(), &c, 2));
    EXPECT_FALSE(Calibration_getGainstage(cal.get(), &c, 32));
    // In mode 2 the border is where the ALC attenuation changes.
    cal->alcAttenuation[1][0] = 0;
    Calibration_findFrequencyCoord(cal.get(), &f, &c);
    Calibration_findPowerCoord_moveAlcAttConfigThreshold(cal.get(), 12, 5, &c);
    EXPECT_EQ(c.pLo, 2);
    EXPECT_EQ(c.pHi, 3);

    // The margin is kept per frequency point, and a margin of 0 means high DAC mode. Moving fLo by
    // hand from 0 to 1 switches from one entry to the other.
    cal->alcMargin[0] = 0;
    cal->alcMargin[1] = 12;
    EXPECT_TRUE(Calibration_isHighDACMode(cal.get(), &c));
    c.fLo = 1;
    EXPECT_EQ(Calibration_getAlcMargin(cal.get(), &c), 12);
    EXPECT_FALSE(Calibration_isHighDACMode(cal.get(), &c));
}

TEST(SourceCalibration, ExternalAttenuatorsAndTheirUnits)
{
    // The record is built by hand because table() plants a deviation of 1000, which would settle
    // the unit that this test is about.
    auto cal = newRecord();
    cal->frequencyPoints = 2;
    cal->powerPoints = 2;
    cal->frequency[0] = hzOf(1000000000);
    cal->frequency[1] = hzOf(2000000000);
    cal->power[1] = 10;
    // Nominal value and deviation are both in thousandths of a dB and are added: 10000 + 500 is
    // 10.5 dB at 1 GHz, and 10000 + 1500 is 11.5 dB at 2 GHz.
    cal->nominalExtAtt[0] = 10000;
    cal->extAttDeviation[0][0] = 500;
    cal->extAttDeviation[1][0] = 1500;
    {
        Debug debug;
        EXPECT_EQ(Calibration_validate(cal.get()), 0);
        EXPECT_EQ(debug.text(), "Calibration_validate(): 1/1000 dB ext attformat -> ok\n");
    }
    Calibration_defineBands(cal.get(), nullptr, 0);
    const ZrFrequency f = hzOf(1500000000);
    CalibrationCoord c;
    Calibration_findCoord(cal.get(), &f, 0, &c);
    // Without a frequency the value at fLo is returned. With 1.5 GHz it is interpolated to 11.0.
    EXPECT_FLOAT_EQ(Calibration_getExtAttA(cal.get(), &c, nullptr), 10.5f);
    EXPECT_FLOAT_EQ(Calibration_getExtAttA(cal.get(), &c, &f), 11.0f);
    EXPECT_FLOAT_EQ(Calibration_getNomExtAttA(cal.get()), 10.0f);
    EXPECT_FLOAT_EQ(Calibration_getExtAttB(cal.get(), &c, &f), 0.0f);

    // A spread of at most 99 is tenths of a dB.
    cal->extAttDeviation[0][0] = 5;
    cal->extAttDeviation[1][0] = 10;
    cal->extAttDeviation[1][2] = -7;
    {
        Debug debug;
        Calibration_validate(cal.get());
        EXPECT_EQ(debug.text(), "Calibration_validate(): 1/10 dB ext att format -> conversion to 1/1000 dB\n");
    }
    EXPECT_EQ(cal->extAttDeviation[0][0], 500);
    EXPECT_EQ(cal->extAttDeviation[1][0], 1000);
    EXPECT_EQ(cal->extAttDeviation[1][2], -700);

    // The reference level is kept in peLevel[0] in thousandths of a dBm, and the limit is read
    // from peLevel[1].
    EXPECT_EQ(Calibration_setExtAttRefLevel(cal.get(), -12.5f), 0);
    EXPECT_EQ(cal->peLevel[0], -12500);
    EXPECT_FLOAT_EQ(Calibration_getExtAttRefLevel(cal.get()), -12.5f);
    cal->peLevel[1] = 18000;
    Debug debug;
    EXPECT_FLOAT_EQ(Calibration_getPELimit(cal.get()), 18.0f);
    EXPECT_EQ(debug.text(), "Calibration_getPELimit: 18.0 dBm\n");
}

TEST(SourceCalibration, InvalidRecordsAreReset)
{
    // The powers are left empty where the number of points alone makes the record invalid. In the
    // last case eight equal pairs make eight borders and so nine zones.
    struct Case {
        int powerPoints;
        std::vector<float> powers;
        const char* what;
    } cases[] = {
        {17, {}, "17 power points"},
        {1, {}, "one power point"},
        {16, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}, "nine zones"},
    };
    for (const Case& k : cases) {
        auto cal = newRecord();
        cal->frequencyPoints = 4;
        cal->powerPoints = k.powerPoints;
        for (size_t i = 0; i < k.powers.size(); i++)
            cal->power[i] = k.powers[i];
        // Planted values: after the reset, 0 Hz and margin 16 can only come from the reset having
        // overwritten them.
        cal->frequency[0] = hzOf(123);
        cal->alcMargin[0] = 3;
        EXPECT_EQ(Calibration_validate(cal.get()), -1) << k.what;
        EXPECT_EQ(cal->frequencyPoints, 1) << k.what;
        EXPECT_EQ(cal->powerPoints, 1) << k.what;
        EXPECT_EQ(cal->frequency[0].integer, 0) << k.what;
        EXPECT_EQ(cal->alcMargin[0], 16) << k.what;
        EXPECT_EQ(cal->amPowerPoints, 1) << k.what;
        // The lookups work on the one-point record.
        const ZrFrequency f = hzOf(5000);
        CalibrationCoord c;
        Calibration_findCoord(cal.get(), &f, 3.0f, &c);
        EXPECT_EQ(c.fLo, 0);
        EXPECT_EQ(c.fHi, 0);
        EXPECT_EQ(c.pLo, 0);
        EXPECT_EQ(c.pHi, 0);
        EXPECT_EQ(Calibration_getAlcSetpoint(cal.get(), 3.0f, &c), 0);
    }
    // Eight zones still fit the tables.
    auto cal = newRecord();
    cal->frequencyPoints = 2;
    cal->powerPoints = 15;
    // Seven equal pairs after a single 0 make seven borders and eight zones, one fewer than in the
    // rejected case.
    const float powers[15] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
    memcpy(cal->power, powers, sizeof powers);
    EXPECT_EQ(Calibration_validate(cal.get()), 0);
    EXPECT_EQ(Calibration_getZones(cal.get()), 8);
}

TEST(SourceCalibration, AlcPolarity)
{
    // The setpoints fall as the power rises. The plain validation inside table() leaves them
    // alone; the conversion takes Calibration_validate_ext with its flag set.
    auto cal = table({1000, 2000}, {0, 10, 10, 20}, {{5000, 5000}, {4000, 4000}, {3000, 3000}, {2000, 2000}});
    {
        Debug debug;
        EXPECT_EQ(Calibration_validate_ext(cal.get(), true), 0);
        EXPECT_NE(debug.text().find("first zone border ALC setpoints are 5000, 2000, delta -3000\n"
                                    "    inverted ALC setpoint polarity -> converting to default polarity...\n"
                                    "    done\n"),
                  std::string::npos);
    }
    // The conversion mirrors a setpoint within 14 bits: 16383 - 5000 = 11383 at the lowest power
    // and 16383 - 2000 = 14383 at the highest.
    EXPECT_EQ(cal->cell[0][0].alcSetpoint, 0x3FFF - 5000);
    EXPECT_EQ(cal->cell[3][1].alcSetpoint, 0x3FFF - 2000);
    Debug debug;
    // After the conversion the setpoints rise with power, so a second run finds normal polarity
    // and changes nothing. Validating a record twice must not flip it back.
    Calibration_validate_ext(cal.get(), true);
    EXPECT_NE(debug.text().find("    normal ALC setpoint polarity\n"), std::string::npos);
    EXPECT_EQ(cal->cell[0][0].alcSetpoint, 0x3FFF - 5000);
}

TEST(SourceCalibration, Am)
{
    auto cal = table({1000, 2000, 3000}, {0, 10}, {});
    const ZrFrequency f = hzOf(1000);
    CalibrationCoord c;
    Calibration_findCoord(cal.get(), &f, 0, &c);

    // One AM point: the first entry from fLo on that holds anything.
    cal->amPowerPoints = 1;
    cal->amDepth[2] = 700;
    cal->amPrewarp[0][2] = {11, 22};
    AmCalibrationValue* v = Calibration_getAm(cal.get(), 0, &c);
    // The result is one shared object that the next call overwrites, so a caller has to copy what
    // it wants to keep.
    EXPECT_EQ(v, &interpAmCal);
    // fLo is 0, and entries 0 and 1 are empty, so the search moves on to entry 2.
    EXPECT_EQ(v->depth, 700);
    EXPECT_EQ(v->vva, 11);
    EXPECT_EQ(v->alc, 22);
    // Nothing anywhere: zeros, and the walk ends at the last point.
    cal->amDepth[2] = 0;
    cal->amPrewarp[0][2] = {0, 0};
    v = Calibration_getAm(cal.get(), 0, &c);
    EXPECT_EQ(v->depth, 0);
    EXPECT_EQ(v->vva, 0);
    EXPECT_EQ(v->alc, 0);

    // Two AM points: VVA and ALC over the AM power, the depth at fLo.
    cal->amPowerPoints = 2;
    cal->amPower[0] = 0;
    cal->amPower[1] = 10;
    cal->amDepth[0] = 500;
    cal->amPrewarp[0][0] = {100, 1000};
    cal->amPrewarp[1][0] = {201, 2000};
    v = Calibration_getAm(cal.get(), 5, &c);
    // The depth is not interpolated. Halfway between the AM powers, ALC is 1000 + 1000 / 2 = 1500,
    // and VVA is 100 + 101 / 2 = 150.5 before rounding.
    EXPECT_EQ(v->depth, 500);
    EXPECT_EQ(v->vva, 151);  // 150.5 + 0.5, truncated
    EXPECT_EQ(v->alc, 1500);
    EXPECT_EQ(c.pLo, 0);  // the caller's power pair stays
    EXPECT_EQ(c.pHi, 1);
    // Equal AM powers: the values at the lower one, not a division by 0.
    cal->amPower[1] = 0;
    v = Calibration_getAm(cal.get(), 5, &c);
    EXPECT_EQ(v->vva, 100);
    EXPECT_EQ(v->alc, 1000);

    // The path C lookups read the entry at fLo. Depth 500 and ALC 1000 are divided by 1000, while
    // VVA is returned unscaled.
    EXPECT_DOUBLE_EQ(Calibration_getAmDepthPathC(cal.get(), &c), 0.5);
    EXPECT_DOUBLE_EQ(Calibration_getAmPrewPathCVva(cal.get(), &c), 100.0);
    EXPECT_DOUBLE_EQ(Calibration_getAmPrewPathCAlc(cal.get(), &c), 1.0);
    CalibrationCoord am;
    // 50 is far above both AM powers and still yields the last pair, not an index past the end.
    Calibration_findAmPowerCoord(cal.get(), 50, &am);
    EXPECT_EQ(am.pLo, 0);
    EXPECT_EQ(am.pHi, 1);
}

TEST(SourceCalibration, PowerForAStepAttenuation)
{
    auto cal = table({1000000000, 2000000000}, {0, 10}, {});
    cal->cell[0][0].stepAttenuationA = 100;
    cal->cell[1][0].stepAttenuationA = 200;
    cal->cell[0][1].stepAttenuationA = 200;
    cal->cell[1][1].stepAttenuationA = 400;
    const ZrFrequency f = hzOf(1500000000);
    CalibrationCoord c;
    Calibration_findCoord(cal.get(), &f, 0, &c);
    {
        Debug debug;
        // Solves for power at each frequency point. At fa 150 lies halfway from 100 to 200, which
        // is 5 dBm. At fb it lies below 200, so the line is extended to -2.5 dBm. Halfway between
        // the two is 1.25.
        EXPECT_FLOAT_EQ(Calibration_getPowerForAtt(cal.get(), 150, &f, &c), 1.25f);
        EXPECT_EQ(debug.text(),
                  "Calibration_getPowerForAtt(): coordinates fa = 0, fb = 1, pa = 0, pb = 1\n"
                  "Calibration_getPowerForAtt(): interpolated power levels @fa = 5.000000, @fb = -2.500000\n"
                  "Calibration_getPowerForAtt(): interpolated power level = 1.250000\n");
    }
    // One frequency point: the power there, not 0 / 0.
    c.fHi = c.fLo;
    EXPECT_FLOAT_EQ(Calibration_getPowerForAtt(cal.get(), 150, &f, &c), 5.0f);
    // Equal attenuations: the lower power point.
    cal->cell[1][0].stepAttenuationA = 100;
    EXPECT_FLOAT_EQ(Calibration_getPowerForAtt(cal.get(), 150, &f, &c), 0.0f);
}

TEST(SourceCalibration, PowerExtensionStages)
{
    auto cal = table({1000000000, 2000000000}, {0, 10}, {});
    const ZrFrequency f = hzOf(1000000000);
    CalibrationCoord c;
    Calibration_findCoord(cal.get(), &f, 0, &c);
    float power = 0;
    cal->peLevel[0] = -10000;  // reference level -10 dBm
    // With two levels the expected result is -10, and power is overwritten with 200.
    cal->peLevelCount = 2;
    EXPECT_FLOAT_EQ(Calibration_getExtAtt(cal.get(), &c, &f, &power), -10.0f);
    EXPECT_EQ(power, 200.0f);

    cal->peLevelCount = 5;
    const int32_t levels[5] = {-10000, 0, 10000, 20000, 40000};
    const int32_t att[5] = {0, 0, -10000, -20000, -40000};
    for (int k = 0; k < 5; k++) {
        cal->peLevel[k] = levels[k];
        cal->peAttenuation[k][0] = att[k];
        cal->peAttenuation[k][1] = att[k];
    }
    // The call writes through this pointer, so the 200 from above has to be cleared before the
    // next one.
    power = 0;
    {
        Debug debug;
        EXPECT_FLOAT_EQ(Calibration_getExtAtt(cal.get(), &c, &f, &power), 10.0f);
        EXPECT_EQ(debug.text(), "Calibration_getExtAtt: expectedPow -10.00 dBm\n");
    }
    EXPECT_FLOAT_EQ(power, -10.0f);

    // Totals: an exact stage, a sum of stages, and one that no sum reaches.
    cal->peLevel[0] = 0;
    // Attenuations are in thousandths of a dB. A total of 10 meets level 2 and becomes 10 + 0.1.
    // Mask 0x3 asks for 10 + 20, met by levels 2 and 3, and gives 30 + 0.1 + 0.2 = 30.3. Mask 0x4
    // asks for 7, which no sum of 10, 20 and 40 makes.
    cal->peAttenuation[2][0] = 100;
    cal->peAttenuation[3][0] = 200;
    cal->peAttenuation[4][0] = 400;
    const float values[3] = {10, 20, 7};
    EXPECT_FLOAT_EQ(Calibration_getTotalExtAtt(cal.get(), &c, &f, 3, values, 0x1), 10.1f);
    EXPECT_FLOAT_EQ(Calibration_getTotalExtAtt(cal.get(), &c, &f, 3, values, 0x3), 30.3f);
    Debug debug;
    EXPECT_FLOAT_EQ(Calibration_getTotalExtAtt(cal.get(), &c, &f, 3, values, 0x4), 0.0f);
    EXPECT_EQ(debug.text(), "Calibration_getTotalExtAtt(): Combination of Pe stages don't reaches the Att values, "
                            "the closest is used \n");
}

TEST(SourceCalibration, Bands)
{
    auto cal = table({1000, 2000, 3000, 4000, 5000}, {0, 10}, {});
    // Points 3 and 4 hold the same mask, so the gain switches once, at point 3.
    cal->gainStageMask[2][3] = 1;  // a gain switch at point 3
    cal->gainStageMask[2][4] = 1;
    cal->cell[1][4].stepAttenuationB = 5;  // a pre-doubler switch at point 4
    const ZrFrequency limits[] = {hzOf(1500), hzOf(1800), hzOf(3000)};
    {
        Debug debug;
        // A limit between two points moves up to the next point, so 1500 starts a band at 2000.
        // 1800 leads to that same point and prints no line of its own.
        EXPECT_EQ(Calibration_defineBands(cal.get(), limits, 3), 3);
        EXPECT_EQ(debug.text(),
                  "Calibration_defineBands(): 2000 is a band switching band limit   because 1500\n"
                  "Calibration_defineBands(): 3000 is a band switching band limit   because 3000\n"
                  "Calibration_defineBands(): 4000 is a zone 2 gain switching band limit\n"
                  "Calibration_defineBands(): 5000 is a pre doubler DAT switching band limit\n");
    }
    auto bands = [&] {
        std::string starts;
        for (int i = 0; i < cal->frequencyPoints; i++)
            starts += (cal->bandFlags[i] & 1) ? '1' : '0';
        return starts;
    };
    EXPECT_EQ(bands(), "01111");

    // Exact: only equal points are limits, and the pre-doubler sets no band.
    EXPECT_EQ(Calibration_defineBands_ext(cal.get(), limits, 3, true), 0);
    // The flags are worked out afresh on each call. Of the earlier 01111 just the gain switch at
    // point 3 is left.
    EXPECT_EQ(bands(), "00010");

    const ZrFrequency force[] = {hzOf(2000), hzOf(2500), hzOf(9000)};
    Debug debug;
    // This call edits the record: 2500 is no point of the table, so the point at 3000 is moved
    // down to it. 2000 is already there, and 9000 lies past the last point and is reported.
    EXPECT_EQ(Calibration_forceAlcBands(cal.get(), force, 3), 3);
    EXPECT_EQ(debug.text(),
              "Band limit at 2000 Hz is ok\n"
              "Band limit at 2500 Hz is missing in the calibration table\n"
              "Shifting next point which was at 3000 Hz\n"
              "Band limit at 9000 is above last calibration point\n");
    EXPECT_EQ(cal->frequency[2].integer, 2500);
}

TEST(SourceCalibration, ResetAndInit)
{
    auto cal = fixture();
    cal->gainStageEnable = 7;
    cal->nominalExtAtt[2] = 5;
    Calibration_init(cal.get());
    EXPECT_EQ(cal->frequencyPoints, 1);
    EXPECT_EQ(cal->powerPoints, 1);
    EXPECT_EQ(cal->alcMargin[0], 16);
    EXPECT_EQ(cal->gainStageEnable, 0u);
    EXPECT_EQ(cal->nominalExtAtt[2], 0);
    EXPECT_EQ(cal->cell[1][1].alcSetpoint, 4000);  // the rest stays as it was
    // Besides resetting the record, Calibration_init binds the calibration status entries of the
    // device table. Device_getSource is not among them.
    EXPECT_TRUE(isBound(Device_registerCalStatus));
    EXPECT_TRUE(isBound(Device_setCalStatusApproved));
    EXPECT_TRUE(isBound(Device_resetCalStatus));
    EXPECT_TRUE(isBound(Device_getCalStatus));
    EXPECT_FALSE(isBound(Device_getSource));
    // The device table outlives the test, so the bindings are taken out again before other tests
    // run.
    device_table_reset();
}

}  // namespace

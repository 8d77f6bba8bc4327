// The mode records' accessors through their slots: spectrum, VCO, the
// noise families, the board-dependent limits, the baseband results.
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "device/device_config.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/mode_config.h"
#include "measure/spec_measure.h"
#include "remote/scpi/statusregister.h"
#include "tests/measure/engine_fixture.h"
#include "tests/measure/fake_engine.h"
#include "tests/support/op_fakes.h"

namespace {

// The one device record that is passed to each accessor. The settings themselves sit in global
// records such as configSPEC and configVCO, which the tests also read directly.
DeviceRecord* const d = testDevice;

// A switch: its query, enable and disable, and the member they work on.
struct SwitchRow {
    int (*is)(DeviceRecord*);
    int (*enable)(DeviceRecord*);
    int (*disable)(DeviceRecord*);
    // Lets the stored byte be checked beside the query, since a query can answer something else:
    // isPowerEnabled says 0 for an unselected VCO configuration although the member is 1.
    const uint8_t* member;
};

// Disables and then enables each switch, so every row ends at 1 whatever it was before. Callers
// that go on afterwards find all these switches on.
void checkSwitches(std::initializer_list<SwitchRow> rows)
{
    int n = 0;
    for (const SwitchRow& s : rows) {
        // A failure names the row by its index, counted from 0.
        SCOPED_TRACE(n++);
        EXPECT_EQ(s.disable(d), 0);
        EXPECT_EQ(*s.member, 0);
        EXPECT_EQ(s.is(d), 0);
        EXPECT_EQ(s.enable(d), 0);
        EXPECT_EQ(*s.member, 1);
        EXPECT_EQ(s.is(d), 1);
    }
}

}  // namespace

// ---------------------------------------------------------------- spectrum

TEST_F(FreshRootTest, SpectrumSettingsAfterReset)
{
    // The 200 kHz asked for is not a table entry. The first entry not above it is 61.2 kHz, and
    // that is what gets stored and reported.
    EXPECT_EQ(Automeasure_configSPEC_getRBW(d), 61200.0);  // 2 x 100 MHz / 1000 points asked
    EXPECT_EQ(configSPEC.rbw, 61200.0);
    EXPECT_EQ(Automeasure_configSPEC_getAtt(d), 20.0);

    // The automatic attenuation moves in 10 dB steps with the reference level: 10.5 needs 30 dB,
    // while exactly 10.0 still belongs to the 20 dB step.
    EXPECT_EQ(Automeasure_configSPEC_setReferenceLevel(d, 10.5), 0);
    EXPECT_EQ(Automeasure_configSPEC_getAtt(d), 30.0);
    EXPECT_EQ(Automeasure_configSPEC_setReferenceLevel(d, 10.0), 0);
    EXPECT_EQ(Automeasure_configSPEC_getAtt(d), 20.0);
    EXPECT_EQ(Automeasure_configSPEC_setReferenceLevel(d, 0.0), 0);
    EXPECT_EQ(Automeasure_configSPEC_getAtt(d), 10.0);

    // With the automatic off, getAtt answers the manual value.
    EXPECT_EQ(Automeasure_configSPEC_disableAutoAtt(d), 0);
    EXPECT_EQ(Automeasure_configSPEC_setAtt(d, 25.0), 0);
    EXPECT_EQ(Automeasure_configSPEC_getAtt(d), 25.0);
    EXPECT_EQ(Automeasure_configSPEC_setReferenceLevel(d, 15.0), 0);  // the automatic value rests
    EXPECT_EQ(configSPEC.autoAttenuationValue, 10.0);
    // The level goes back to 0 before the automatic is switched on again, so the 10 dB expected
    // below fits both the level and the value kept meanwhile.
    EXPECT_EQ(Automeasure_configSPEC_setReferenceLevel(d, 0.0), 0);
    EXPECT_EQ(Automeasure_configSPEC_enableAutoAtt(d), 0);
    EXPECT_EQ(Automeasure_configSPEC_isAutoAtt(d), 1);
    EXPECT_EQ(Automeasure_configSPEC_getAtt(d), 10.0);

    EXPECT_EQ(Automeasure_configSPEC_disableAutoRBW(d), 0);
    // A manual request is accepted as it is and rounded down to a table entry on reading: 100 Hz
    // gives 61.2 Hz.
    EXPECT_EQ(Automeasure_configSPEC_setRBW(d, 100.0), 0);
    EXPECT_EQ(Automeasure_configSPEC_getRBW(d), 61.2);
    // Below the smallest entry there is nothing to round down to, so 1 Hz gives the smallest, 2.45
    // Hz.
    EXPECT_EQ(Automeasure_configSPEC_setRBW(d, 1.0), 0);
    EXPECT_EQ(Automeasure_configSPEC_getRBW(d), 2.45);
    EXPECT_EQ(Automeasure_configSPEC_getMinRBW(d), 2.45);
    EXPECT_EQ(Automeasure_configSPEC_getMaxRBW(d), 3950000.0);

    // Out-of-range values are not refused: the setter returns 0 and stores the nearest limit.
    EXPECT_EQ(Automeasure_configSPEC_setFreqStart(d, 1e6), 0);
    EXPECT_EQ(Automeasure_configSPEC_getFreqStart(d), 5e6);
    EXPECT_EQ(Automeasure_configSPEC_setPoints(d, 50), 0);
    EXPECT_EQ(Automeasure_configSPEC_getPoints(d), 100);
}

// Calls the functions directly where the test before went through the Automeasure slots.
TEST_F(FreshRootTest, SpectrumClampsAndSwitches)
{
    struct Row {
        int (*set)(DeviceRecord*, double);
        double (*get)(DeviceRecord*);
        double value;
        double stored;
    };
    // Each row asks for a value beyond a limit and names the limit that must be stored. Both ends
    // are tried for the reference level and the attenuation.
    const Row rows[] = {
        {configSPEC_setFreqStop, configSPEC_getFreqStop, 1e6, 10e6},
        {configSPEC_setReferenceLevel, configSPEC_getReferenceLevel, -100.0, -60.0},
        {configSPEC_setReferenceLevel, configSPEC_getReferenceLevel, 30.0, 20.0},
        {configSPEC_setAtt, configSPEC_getAtt, 1.0, 5.0},
        {configSPEC_setAtt, configSPEC_getAtt, 40.0, 30.0},
    };
    // Otherwise getAtt would answer the automatic value and the two attenuation rows would not see
    // what they set.
    ASSERT_EQ(configSPEC_disableAutoAtt(d), 0);
    for (const Row& r : rows) {
        EXPECT_EQ(r.set(d, r.value), 0);
        EXPECT_EQ(r.get(d), r.stored) << r.value;
    }
    struct Count {
        int (*set)(DeviceRecord*, int);
        int (*get)(DeviceRecord*);
        int value;
        int stored;
    };
    // The last row is within the range and must come back unchanged.
    const Count counts[] = {{configSPEC_setIterations, configSPEC_getIterations, 0, 1},
                            {configSPEC_setIterations, configSPEC_getIterations, 5000, 1000},
                            {configSPEC_setPoints, configSPEC_getPoints, 20000, 10000},
                            {configSPEC_setPoints, configSPEC_getPoints, 777, 777}};
    for (const Count& c : counts) {
        EXPECT_EQ(c.set(d, c.value), 0);
        EXPECT_EQ(c.get(d), c.stored) << c.value;
    }
    // The limits the command tree asks for.
    EXPECT_EQ(Automeasure_configSPEC_getMinFreqStart(d), 5e6);
    EXPECT_EQ(Automeasure_configSPEC_getMinFreqStop(d), 10e6);
    EXPECT_EQ(Automeasure_configSPEC_getMinReferenceLevel(d), -60.0);
    EXPECT_EQ(Automeasure_configSPEC_getMaxReferenceLevel(d), 20.0);
    // Lower and upper limit are checked as a sum: 1 + 1000 iterations, 100 + 10000 points and 5 +
    // 30 dB.
    EXPECT_EQ(Automeasure_configSPEC_getMinIterations(d) + Automeasure_configSPEC_getMaxIterations(d), 1001);
    EXPECT_EQ(Automeasure_configSPEC_getMinPoints(d) + Automeasure_configSPEC_getMaxPoints(d), 10100);
    EXPECT_EQ(Automeasure_configSPEC_getMinAtt(d) + Automeasure_configSPEC_getMaxAtt(d), 35.0);

    checkSwitches({
        {Automeasure_configSPEC_isAutoRBW, Automeasure_configSPEC_enableAutoRBW, Automeasure_configSPEC_disableAutoRBW,
         &configSPEC.autoRbw},
        {Automeasure_configSPEC_isCalibrate, Automeasure_configSPEC_enableCalibrate,
         Automeasure_configSPEC_disableCalibrate, &configSPEC.calibrate},
        {Automeasure_configSPEC_isCalMode, Automeasure_configSPEC_enableCalMode, Automeasure_configSPEC_disableCalMode,
         &configSPEC.calMode},
        {Automeasure_configSPEC_isAutoAtt, Automeasure_configSPEC_enableAutoAtt, Automeasure_configSPEC_disableAutoAtt,
         &configSPEC.autoAttenuation},
    });
}

// Needs no fixture: the lookup depends on its argument and the fixed tables alone.
TEST(SpectrumResolution, TheFirstEntryNotAboveTheRequest)
{
    struct Row {
        double requested;
        int index;
    };
    // An entry equal to the request is taken, so 3950000 gives 0 and one hertz less gives 1.
    // Requests below the smallest entry end at the last index, 12. So does NaN, which compares
    // false with every entry.
    const Row rows[] = {{1e9, 0}, {3950000.0, 0}, {3949999.0, 1}, {200000.0, 3}, {61.2, 9},
                        {6.12, 11}, {6.0, 12}, {1.0, 12}, {0.0, 12}, {std::nan(""), 12}};
    for (const Row& r : rows)
        EXPECT_EQ(spec_measure_getENBWVectIndex(r.requested), r.index) << r.requested;
    // Entry 3: stage 0 and FFT size 8192; the last entry: stage 5, 1024.
    EXPECT_EQ(stageVect[3], 0);
    // The stage and FFT size tables run parallel to the bandwidths, so one index must be used for
    // all of them.
    EXPECT_EQ(nfftVect[3], 8192);
    EXPECT_EQ(stageVect[12], 5);
    EXPECT_EQ(nfftVect[12], 1024);
}

TEST_F(FreshRootTest, SpectrumReadOutsBeforeAnySweep)
{
    // The value -1 stands for "not yet known" in all three read-outs, so callers must not take it
    // for a frequency or a path.
    EXPECT_EQ(Automeasure_configSPEC_getFreqLOMeas1(d), -1.0);
    EXPECT_EQ(Automeasure_configSPEC_getFreqLOMeas2(d), -1.0);
    EXPECT_EQ(Automeasure_configSPEC_getDutPath(d), -1);
    // Automatic RBW over 100 MHz and 1000 points asks for 200 kHz.
    EXPECT_EQ(spec_measure_getRequestedRBW(d), 200000.0);
}

// ---------------------------------------------------------------- VCO

TEST_F(FreshRootTest, VcoPhaseNoiseOffsets)
{
    EXPECT_EQ(Automeasure_configVCO_getNumberOfUsedOffsets(d), 3);
    // The slot is a function pointer. Calling it while null would crash the whole test program
    // instead of failing this test.
    ASSERT_NE(Automeasure_configVCO_setPnOffsets, nullptr);
    // Zero means unused and stays zero. Other values are clamped to 10 Hz and 100 MHz, so 5 and -1
    // both become 10. Seven of the eight are then in use.
    EXPECT_EQ(Automeasure_configVCO_setPnOffsets(d, 0, 5, 2e8, -1, 1000, 1000, 1000, 1000), 0);
    EXPECT_EQ(Automeasure_configVCO_getNumberOfUsedOffsets(d), 7);
    struct Row {
        int number;
        double offset;
    };
    // Offsets are numbered from 1 to 8. Numbers outside that range answer -1 and touch no memory
    // beyond the list.
    const Row rows[] = {{1, 0.0}, {2, 10.0}, {3, 100e6}, {4, 10.0}, {8, 1000.0}, {9, -1.0}, {0, -1.0}, {-3, -1.0}};
    for (const Row& r : rows)
        EXPECT_EQ(Automeasure_configVCO_getPnOffset(d, r.number), r.offset) << r.number;

    // A second call replaces all eight values, so the five old offsets of 10 and 1000 Hz that had
    // no successor are gone from the count.
    EXPECT_EQ(Automeasure_configVCO_setPnOffsets(d, 1e3, 1e4, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(Automeasure_configVCO_getNumberOfUsedOffsets(d), 2);
}

TEST_F(FreshRootTest, VcoSettingsActOnlyWhileSelected)
{
    // Reset leaves selected_config at 0: the VCO configuration is not addressed.
    const double before = configVCO.voltageStart;
    // Refused with the member untouched, so the old value is still the one reported.
    EXPECT_EQ(Automeasure_configVCO_setVoltageStart(d, 2.5), -224);
    EXPECT_EQ(configVCO.voltageStart, before);
    EXPECT_EQ(Automeasure_configVCO_getVoltageStart(d), 3.0);
    EXPECT_EQ(Automeasure_configVCO_setVoltageStop(d, 2.5), -224);
    EXPECT_EQ(Automeasure_configVCO_getVoltageStop(d), 3.0);
    EXPECT_EQ(Automeasure_configVCO_setVoltagePoints(d, 20), -224);
    EXPECT_EQ(Automeasure_configVCO_getVoltagePoints(d), 3);
    // The switches refuse with 3 where the value setters above give -224. Callers cannot test for
    // one code alone.
    EXPECT_EQ(Automeasure_configVCO_enableKPush(d), 3);
    EXPECT_EQ(configVCO.kPushEnabled, 0);
    EXPECT_EQ(Automeasure_configVCO_isPowerEnabled(d), 0);  // although it is on

    // The selection is set directly, without a change of the measurement mode. From here on the
    // same setters take effect.
    selected_config = 6;
    EXPECT_EQ(Automeasure_configVCO_setVoltageStart(d, 2.5), 0);
    EXPECT_EQ(Automeasure_configVCO_getVoltageStart(d), 2.5);
    // Once selected, the number of points is clamped instead of refused: 5000 becomes 1000 and 0
    // becomes 1.
    EXPECT_EQ(Automeasure_configVCO_setVoltagePoints(d, 5000), 0);
    EXPECT_EQ(Automeasure_configVCO_getVoltagePoints(d), 1000);
    EXPECT_EQ(Automeasure_configVCO_setVoltagePoints(d, 0), 0);
    EXPECT_EQ(configVCO.voltagePoints, 1);
    EXPECT_EQ(Automeasure_configVCO_getMinVoltagePoints(d), 1);
    EXPECT_EQ(Automeasure_configVCO_getMaxVoltagePoints(d), 1000);
    EXPECT_EQ(Automeasure_configVCO_getMinVoltageStart(d), -5.0);
    EXPECT_EQ(Automeasure_configVCO_getMaxVoltageStop(d), 21.0);

    // These rows pass only while the configuration is selected, so they must stay between the two
    // assignments to selected_config.
    checkSwitches({
        {Automeasure_configVCO_isFrequencyEnabled, Automeasure_configVCO_enableFrequency,
         Automeasure_configVCO_disableFrequency, &configVCO.frequencyEnabled},
        {Automeasure_configVCO_isISupplyEnabled, Automeasure_configVCO_enableISupply,
         Automeasure_configVCO_disableISupply, &configVCO.iSupplyEnabled},
        {Automeasure_configVCO_isKPushEnabled, Automeasure_configVCO_enableKPush, Automeasure_configVCO_disableKPush,
         &configVCO.kPushEnabled},
        {Automeasure_configVCO_isKVCOEnabled, Automeasure_configVCO_enableKVCO, Automeasure_configVCO_disableKVCO,
         &configVCO.kvcoEnabled},
        {Automeasure_configVCO_isPhaseNoiseEnabled, Automeasure_configVCO_enablePhaseNoise,
         Automeasure_configVCO_disablePhaseNoise, &configVCO.phaseNoiseEnabled},
        {Automeasure_configVCO_isPowerEnabled, Automeasure_configVCO_enablePower, Automeasure_configVCO_disablePower,
         &configVCO.powerEnabled},
    });
    // The selection is global and goes back to its value after reset.
    selected_config = 0;
}

TEST_F(FreshRootTest, VcoTuneDelayAndDwellTime)
{
    // The delay is passed by pointer. Values below zero or too large are refused with 3 and leave
    // the stored 0 alone.
    std::string debug = debugOutputOf([&] {
        double delay = -1.0;
        EXPECT_EQ(Automeasure_configVCO_setTuneDelay(d, &delay), 3);
        delay = 1e7 + 1;
        EXPECT_EQ(Automeasure_configVCO_setTuneDelay(d, &delay), 3);
        EXPECT_EQ(*Automeasure_configVCO_getTuneDelay(d), 0.0);
        delay = 12.345;
        EXPECT_EQ(Automeasure_configVCO_setTuneDelay(d, &delay), 0);
    });
    // The getter returns the address of the field itself, so a later change shows through the same
    // pointer.
    EXPECT_EQ(Automeasure_configVCO_getTuneDelay(d), &configVCO.tuneDelay);
    EXPECT_EQ(configVCO.tuneDelay, 12.345);
    // The debug text has two decimals and appears even for a refused value. The accepted 12.345 is
    // printed rounded but stored in full.
    EXPECT_NE(debug.find("-1.00\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("12.35\n"), std::string::npos) << debug;

    EXPECT_EQ(Automeasure_configVCO_setDwellTime(d, 99.0), 0);  // stored as given
    EXPECT_EQ(Automeasure_configVCO_getDwellTime(d), 99.0);
    // The maximum is only reported: the setter above took 99 without clamping or refusing it.
    EXPECT_EQ(Automeasure_configVCO_getMaxDwellTime(d), 10.0);
}

TEST_F(FreshRootTest, VcoReferenceAndSpotReachTheHardwareInVcoModeOnly)
{
    // Outside VCO mode both values are stored and no device operation is called.
    EXPECT_EQ(Automeasure_configVCO_setReference(d, 4), 0);
    EXPECT_EQ(configVCO.configPN.reference, 4);
    EXPECT_EQ(configVCO_setSpotFrequency(d, 2000.0), 0);
    EXPECT_EQ(configVCO_getSpotFrequency(d), 2000.0);
    EXPECT_TRUE(fake_takeCalls().empty());

    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, 6), 0);
    // Drops the calls of the mode change itself, so the lists below hold only what the setters do.
    fake_takeCalls();
    // An unknown reference is refused before anything is stored, so the 4 from above remains.
    EXPECT_EQ(Automeasure_configVCO_setReference(d, 7), -224);
    EXPECT_EQ(configVCO.configPN.reference, 4);
    EXPECT_EQ(Automeasure_configVCO_setReference(d, 0), 0);
    EXPECT_EQ(takeCallsStartingWith("Device_setInternalReferenceSelection"),
              std::vector<std::string>{"Device_setInternalReferenceSelection(1)"});
    // The device gets whole hertz and a 64-bit binary fraction: 1500.5 is 1500 and 0.5 * 2^64 =
    // 0x8000000000000000.
    EXPECT_EQ(configVCO_setSpotFrequency(d, 1500.5), 0);
    EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_setSpotFreq(1500+0x8000000000000000)"});

    // Without the operation the setter still succeeds and stores the value. It must test the
    // binding before calling.
    device_findOp("Device_setSpotFreq")->reset();  // a device without a spot frequency
    EXPECT_EQ(configVCO_setSpotFrequency(d, 1000.0), 0);
    EXPECT_EQ(configVCO.configPN.spotFrequency, 1000.0);
    EXPECT_TRUE(fake_takeCalls().empty());
}

// ---------------------------------------------------------------- noise families

TEST_F(FreshRootTest, NoiseFamiliesShareOneImplementationOverTheirRecords)
{
    // One row holds a family's setters and the record they must reach. AN and FN keep a PnConfig
    // inside a larger record, while BN's record is a PnConfig itself.
    struct Family {
        const char* name;
        PnConfig* record;
        int (*setSpur)(DeviceRecord*, double);
        int (*setAperture)(DeviceRecord*, double);
        int (*setPoints)(DeviceRecord*, int);
        int (*setIterations)(DeviceRecord*, int);
        int (*setSpot)(DeviceRecord*, double);
        int (*disableOmission)(DeviceRecord*);
        int (*enableSmoothing)(DeviceRecord*);
        int (*method)(DeviceRecord*, int);
    };
    const Family families[] = {
        {"AN", &configAN.configPN, Automeasure_configAN_setSpurThreshold, Automeasure_configAN_setSmoothingAperture,
         Automeasure_configAN_setPointsPerDecade, Automeasure_configAN_setIterations,
         Automeasure_configAN_setSpotFrequency, Automeasure_configAN_disableSpurOmission,
         Automeasure_configAN_enableSmoothing, Automeasure_configAN_setMeasurementMethod},
        {"FN", &configFN.configPN, Automeasure_configFN_setSpurThreshold, Automeasure_configFN_setSmoothingAperture,
         Automeasure_configFN_setPointsPerDecade, Automeasure_configFN_setIterations,
         Automeasure_configFN_setSpotFrequency, Automeasure_configFN_disableSpurOmission,
         Automeasure_configFN_enableSmoothing, Automeasure_configFN_setMeasurementMethod},
        {"BN", &configBN, Automeasure_configBN_setSpurThreshold, Automeasure_configBN_setSmoothingAperture,
         Automeasure_configBN_setPointsPerDecade, Automeasure_configBN_setIterations,
         Automeasure_configBN_setSpotFrequency, Automeasure_configBN_disableSpurOmission,
         Automeasure_configBN_enableSmoothing, Automeasure_configBN_setMeasurementMethod},
    };
    // A full copy, to show afterwards that no family's setter wrote into PN's record.
    const PnConfig pnBefore = configPN;
    // Counts the families, so each gets its own values: AN 31, FN 32 and BN 33 as spur threshold.
    // A setter bound to the wrong record would show.
    int n = 1;
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        PnConfig& p = *f.record;
        // Cleared first, so the 1 expected below proves that changing the settings marked the grid
        // for rebuilding.
        p.gridStale = 0;
        EXPECT_EQ(f.setSpur(d, 30.0 + n), 0);
        EXPECT_EQ(f.setAperture(d, 5.0 + n), 0);
        EXPECT_EQ(f.setPoints(d, 100 + n), 0);
        EXPECT_EQ(f.setIterations(d, 10 + n), 0);
        EXPECT_EQ(f.setSpot(d, 1000.0 + n), 0);
        EXPECT_EQ(f.disableOmission(d), 0);
        EXPECT_EQ(f.enableSmoothing(d), 0);
        // Method 1 is refused and 0 accepted, in this order, so the stored 0 is also the last
        // value asked for.
        EXPECT_EQ(f.method(d, 1), -224);
        EXPECT_EQ(f.method(d, 0), 0);
        EXPECT_EQ(p.spurThreshold, 30.0 + n);
        EXPECT_EQ(p.smoothingAperture, 5.0 + n);
        EXPECT_EQ(p.pointsPerDecade, 100 + n);
        EXPECT_EQ(p.gridStale, 1);
        EXPECT_EQ(p.iterations, 10 + n);
        EXPECT_EQ(p.spotFrequency, 1000.0 + n);
        EXPECT_EQ(p.spurOmission, 0);
        EXPECT_EQ(p.smoothing, 1);
        EXPECT_EQ(p.measurementMethod, 0);
        n++;
    }
    EXPECT_EQ(configPN.spurThreshold, pnBefore.spurThreshold);  // PN's record is none of them
    EXPECT_EQ(configPN.pointsPerDecade, pnBefore.pointsPerDecade);
    // Read after the loop, when all three families have been set: 100 + 3, 30 + 2 and 10 + 1 show
    // that no later family overwrote an earlier one.
    EXPECT_EQ(Automeasure_configBN_getPointsPerDecade(d), 103);
    EXPECT_EQ(Automeasure_configFN_getSpurThreshold(d), 32.0);
    EXPECT_EQ(Automeasure_configAN_getIterations(d), 11);
    EXPECT_EQ(Automeasure_configBN_getMaxOffsetMax(d), 40e6);
    EXPECT_EQ(Automeasure_configFN_getMinOffsetMax(d), 0.1);
    EXPECT_EQ(Automeasure_configAN_getMinOffsetMin(d), 0.01);
}

TEST_F(FreshRootTest, NoiseIfSectionsAndCarrier)
{
    // Tune voltages are clamped to 0 and 15 V and the setter still returns 0. AN's voltage B keeps
    // its 5 V when FN's is set.
    EXPECT_EQ(Automeasure_configAN_setTuneVoltageA(d, 20.0), 0);
    EXPECT_EQ(Automeasure_configFN_setTuneVoltageB(d, -1.0), 0);
    EXPECT_EQ(configAN.tuneVoltageA, 15.0);
    EXPECT_EQ(configFN.tuneVoltageB, 0.0);
    EXPECT_EQ(configAN.tuneVoltageB, 5.0);
    EXPECT_EQ(Automeasure_configFN_setANIFFrequencyA(d, 1e6), 0);
    EXPECT_EQ(configFN.ifFrequencyA, 1e6);
    EXPECT_EQ(configAN.ifFrequencyA, 32250000.0);
    EXPECT_EQ(Automeasure_configAN_setCompressionBackoff(d, 3.0), 0);
    EXPECT_EQ(configAN.compressionBackoff, 3.0);

    for (int mode : {3, -1}) {
        // The dither mode is refused where the voltages are clamped, and the mode in use stays.
        EXPECT_EQ(Automeasure_configAN_setIFDitherMode(d, mode), -224) << mode;
        EXPECT_EQ(configAN.ifDitherMode, 2);
    }
    EXPECT_EQ(Automeasure_configFN_setIFDitherMode(d, 1), 0);
    EXPECT_EQ(configFN.ifDitherMode, 1);
    EXPECT_EQ(configAN.ifDitherMode, 2);

    // In PN mode the carrier is only stored; in AN mode it retunes.
    fake_takeCalls();
    EXPECT_EQ(Automeasure_configAN_setFrequency(d, 2e9), 0);
    EXPECT_EQ(Automeasure_configAN_getFrequency(d), 2e9);
    EXPECT_TRUE(fake_takeCalls().empty());
    // Mode 3 makes AN the active family, and its calls are dropped before the carrier is set.
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, 3), 0);
    fake_takeCalls();
    EXPECT_EQ(Automeasure_configAN_setFrequency(d, 3e9), 0);
    // The whole list is compared, so the order counts too: the RF state is asked and RF switched
    // on before the calls that tune to the rounded carrier.
    std::vector<std::string> expected = {"Device_isRfEnabled()", "Device_enableRf()"};
    for (const std::string& call : roundingCalls("3000000000", false))
        expected.push_back(call);
    EXPECT_EQ(fake_takeCalls(), expected);
    // AN is still active, so FN's carrier is stored without a device call.
    EXPECT_EQ(Automeasure_configFN_setFrequency(d, 4e9), 0);
    EXPECT_TRUE(fake_takeCalls().empty());
    EXPECT_EQ(Automeasure_configFN_getMinFrequency(d), 30e6);
}

TEST_F(FreshRootTest, DetectFlagsFollowTheRedoPolicies)
{
    PnConfig& an = configAN.configPN;
    // Three different policies with all flags at 0: policy 2 leaves its flag as it is, while 1 and
    // 0 raise theirs to 1.
    an.redoFrequency = 2;
    an.redoAttenuation = 1;
    an.redoIfGain = 0;
    an.doFrequency = an.doAttenuation = an.doIfGain = 0;
    an.doKphi = 0;
    // Set to the opposite of what the reset must leave, like freqInit below, so the zeros at the
    // end are the reset's work.
    an.skipPowerReading = 1;
    configPN.freqInit = 1;
    EXPECT_EQ(Automeasure_configAN_setRedoFrequency(d, 2), 0);
    EXPECT_EQ(Automeasure_configAN_getRedoFrequency(d), 2);
    EXPECT_EQ(Automeasure_configAN_resetDetectFlags(d), 0);
    EXPECT_EQ(an.doFrequency, 0);
    EXPECT_EQ(an.doAttenuation, 1);
    EXPECT_EQ(an.doIfGain, 1);
    EXPECT_EQ(an.doKphi, 0);  // not one of its steps
    EXPECT_EQ(an.skipPowerReading, 0);
    EXPECT_EQ(configPN.freqInit, 0);  // the active record's

    // BN's own policy is left as the reset gave it, and the flag is raised.
    configBN.doFrequency = 0;
    EXPECT_EQ(Automeasure_configBN_resetDetectFlags(d), 0);
    EXPECT_EQ(configBN.doFrequency, 1);
}

TEST_F(FreshRootTest, AmplitudeNoisePulseRefusesBeyondItsLimits)
{
    // Result and stored value are separate because a refused value still changes the setting.
    struct Row {
        int (*set)(DeviceRecord*, double);
        double (*get)(DeviceRecord*);
        double value;
        int result;
        double stored;
    };
    // An out-of-range value returns -224 and the nearest limit is stored: a rate of 100 gives 250,
    // a duty cycle of 2.0 gives 1.0. After this error the old value is gone, unlike with the VCO
    // setters.
    const Row rows[] = {
        {Automeasure_configAN_setPulseRate, Automeasure_configAN_getPulseRate, 100.0, -224, 250.0},
        {Automeasure_configAN_setPulseRate, Automeasure_configAN_getPulseRate, 2e7, -224, 1e7},
        {Automeasure_configAN_setPulseRate, Automeasure_configAN_getPulseRate, 250.0, 0, 250.0},
        {Automeasure_configAN_setDutyCycle, Automeasure_configAN_getDutyCycle, 2.0, -224, 1.0},
        {Automeasure_configAN_setDutyCycle, Automeasure_configAN_getDutyCycle, 0.0001, -224, 0.001},
        {Automeasure_configAN_setDutyCycle, Automeasure_configAN_getDutyCycle, 0.5, 0, 0.5},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.set(d, r.value), r.result) << r.value;
        EXPECT_EQ(r.get(d), r.stored) << r.value;
    }
    EXPECT_EQ(Automeasure_configAN_getMinPulseRate(d), 250.0);
    EXPECT_EQ(Automeasure_configAN_getMaxPulseRate(d), 1e7);
    EXPECT_EQ(Automeasure_configAN_getMinDutyCycle(d), 0.001);
    EXPECT_EQ(Automeasure_configAN_getMaxDutyCycle(d), 1.0);

    // Switches of all three families in one table, each with its own record's member, so a slot
    // bound to another family would fail.
    checkSwitches({
        {Automeasure_configAN_isPulseEnabled, Automeasure_configAN_enablePulse, Automeasure_configAN_disablePulse,
         &configAN.pulseEnabled},
        {Automeasure_configAN_isPulseGatingEnabled, Automeasure_configAN_enablePulseGating,
         Automeasure_configAN_disablePulseGating, &configAN.pulseGating},
        {Automeasure_configFN_isAutoFrequency, Automeasure_configFN_enableAutoFrequency,
         Automeasure_configFN_disableAutoFrequency, &configFN.configPN.autoFrequency},
        {Automeasure_configBN_isSpurOmissionEnabled, Automeasure_configBN_enableSpurOmission,
         Automeasure_configBN_disableSpurOmission, &configBN.spurOmission},
        {Automeasure_configAN_isSmoothingEnabled, Automeasure_configAN_enableSmoothing,
         Automeasure_configAN_disableSmoothing, &configAN.configPN.smoothing},
    });
    // The check reaches the QUEStionable:POWer register: this engine has none.
    EXPECT_EQ(Automeasure_configAN_checkPowerOverload(d), -113);
}

TEST_F(FreshRootTest, FrequencyNoiseDiagnosisPath)
{
    EXPECT_EQ(Automeasure_configFN_setDiagPath(d, 2.5), 0);
    // The path value goes to the device as given, in a single call.
    EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_setFN_DIAG(2.5)"});
}

// ---------------------------------------------------------------- board limits

TEST_F(EngineTest, BoardLimitsFollowTheCodes)
{
    // One board code with the limits it must lead to.
    struct Row {
        const char* code;
        double maxIfGain;
        double maxOffsetMax;
        double maxOffsetMin;  // of the AN, FN and BN minimum
    };
    // The upper offset limit follows the digitiser: 100 MHz for the codes with 316, 50 MHz for
    // those with 315. Gain and lowest offset follow the analog board, so 4A and 4B agree on 56 dB
    // and 1 MHz despite different digitisers.
    const Row rows[] = {
        {"225-00A316G00-0001", 56.0, 100e6, 1e6},  // 4A, digitiser 2A
        {"225-002316G00-0001", 46.0, 100e6, 1e6},  // 1C
        {"225-007316G00-0001", 50.0, 100e6, 5e6},  // 3A
        {"225-008316G00-0001", 50.0, 100e6, 5e6},  // 3B
        {"225-009315G00-0001", 50.0, 50e6, 5e6},   // 3C, another digitiser
        {"225-00B315G00-0001", 56.0, 50e6, 1e6},   // 4B
    };
    for (const Row& r : rows) {
        // Only the code is replaced between rows, so the getters must evaluate it on each call and
        // not keep an earlier answer.
        strcpy(device_config_sn, r.code);
        EXPECT_EQ(Automeasure_config_getMaxIFgain(d), r.maxIfGain) << r.code;
        EXPECT_EQ(Automeasure_config_getMaxOffsetMax(d), r.maxOffsetMax) << r.code;
        EXPECT_EQ(Automeasure_configAN_getMaxOffsetMin(d), r.maxOffsetMin) << r.code;
        EXPECT_EQ(Automeasure_configFN_getMaxOffsetMin(d), r.maxOffsetMin) << r.code;
        EXPECT_EQ(Automeasure_configBN_getMaxOffsetMin(d), r.maxOffsetMin) << r.code;
    }
}

// ---------------------------------------------------------------- baseband results

namespace {
// Stands in for the device's registers while the test has the operation bound to the function
// below.
DeviceStatusRegisters statusBlock;
DeviceStatusRegisters* statusRegisters(DeviceRecord*)
{
    return &statusBlock;
}
}  // namespace

TEST_F(FreshRootTest, BasebandResultsAndItsStartRoutine)
{
    {
        // The inner block releases the mutex before the start routine runs. A std::mutex is not
        // recursive, so holding it across code that locks it again would hang.
        std::lock_guard<std::mutex> results(meas_data.resultsMutex);
        meas_data.pointCount = 5;
        meas_data.spurCount = 3;
        meas_data.preliminaryIterations = 2;
    }
    struct Row {
        int (*get)(DeviceRecord*, float**);
        float* trace;
    };
    const Row rows[] = {{Automeasure_getBnSpectrumData, meas_data.pnTrace},
                        {Automeasure_getBnSpectrumImagData, meas_data.imagTrace},
                        {Automeasure_getBnSpectrumPowerData, meas_data.powerTrace},
                        {Automeasure_getBnSpectrumFreq, meas_data.offsetGrid}};
    for (const Row& r : rows) {
        float* out = nullptr;
        // The getters return a size in bytes: 5 points of 4 bytes make 20.
        EXPECT_EQ(r.get(d, &out), 20);
        // The pointer leads into the shared trace itself and is no copy, so a later run changes
        // what it shows.
        EXPECT_EQ(out, r.trace);
    }

    deviceStatusRegistersInit(&statusBlock);
    StatusRegister* power = &statusBlock.registers[STATUS_QUESTIONABLE_POWER];
    // The third bit belongs to neither condition. It must survive when the start routine clears
    // overload and low.
    statusregister_set(power, QUESTIONABLE_POWER_OVERLOAD | QUESTIONABLE_POWER_LOW | 0x4);
    static constexpr OpBinding rowsOfTheBlock[] = {OP_BIND(Device_getStatusRegisters, statusRegisters)};
    op_bindAll(rowsOfTheBlock);
    std::string debug = debugOutputOf([&] {
        EXPECT_EQ(bnMeasureFull(d), 0);
    });
    // Unbound again at once, since the pulse test expects an engine without status registers.
    device_findOp("Device_getStatusRegisters")->reset();
    EXPECT_EQ(statusregister_getCondition(power), 0x4);
    std::lock_guard<std::mutex> results(meas_data.resultsMutex);
    // The counts of the earlier run are cleared at the start, so its points and spurs cannot be
    // read as results of this one.
    EXPECT_EQ(meas_data.pointCount, 0);
    EXPECT_EQ(meas_data.spurCount, 0);
    EXPECT_EQ(meas_data.preliminaryIterations, 0);
    EXPECT_NE(debug.find("IF dither mode 2"), std::string::npos) << debug;
}

// The decade stage plan: both plans as pure functions over a table of
// cases, what config_staging sends, and which setters restage in which mode.
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/staging.h"
#include "tests/measure/engine_fixture.h"
#include "tests/measure/fake_engine.h"
#include "tests/support/op_fakes.h"

namespace {

// Checks stage planning at two levels. The planners first fill a bare StagePlan, which is compared
// with written tables of counts, factors, correlations, FFT sizes and limits. The setters then run
// against a fake device, and the calls it records are compared with those expected for a plan. Two
// inputs steer that path: the measurement mode decides whether a setter sends a plan or only
// stores its value, and the stage maximum reported by the device picks the planner. Recorded calls
// pile up until taken, so tests drain them before the step they want to observe.
struct PlanCase {
    const char* what;
    bool nine;
    double omin;
    int correlations;
    int count;
    int factor;
    std::vector<int> stageCorrelations;
    std::vector<int> fftSizes;
    std::vector<double> lowLimits;  // empty: not checked
    std::vector<double> highLimits;
};

StagePlan build(const PlanCase& c)
{
    StagePlan plan{};
    // A rate of -7 is a marker no planner produces, so finding it afterwards shows that the field
    // was not written.
    for (double& rate : plan.stageSampleRate)
        rate = -7.0;  // the eight-stage plan leaves them
    if (c.nine)
        staging_planNineStages(&plan, c.omin, c.correlations);
    else
        staging_planEightStages(&plan, c.omin, c.correlations);
    return plan;
}

}  // namespace

TEST(StagePlan, BothPlansFollowTheirTables)
{
    // In the nine-stage rows the last stage starts at the requested minimum wherever limits are
    // given, and its correlations equal the factor: 10 Hz with 100 correlations ends in a stage of
    // 10 with factor 10. The eight-stage rows list all eight entries even when the count is lower,
    // as at 10 Hz, where only six stages are in use.
    const PlanCase cases[] = {
        {"nine, 10 Hz", true, 10.0, 100, 6, 10, {20833, 16666, 1666, 166, 50, 10}, {4096, 512, 512, 512, 512, 256},
         {5e6, 5e5, 5e4, 5e3, 500, 10}, {5e7, 5e6, 5e5, 5e4, 5e3, 500}},
        {"nine, 0.01 Hz: the factor 3 after the limit",
         true,
         0.01,
         100,
         9,
         1,
         {100000, 100000, 100000, 50000, 15000, 1500, 150, 15, 1},
         {4096, 512, 512, 512, 512, 512, 512, 512, 256},
         {5e6, 5e5, 5e4, 5e3, 500, 50, 0.8, 0.08, 0.01},
         {5e7, 5e6, 5e5, 5e4, 5e3, 500, 50, 0.8, 0.08}},
        {"nine, 100 kHz", true, 1e5, 100, 2, 100, {62, 100}, {4096, 256}, {5e6, 1e5}, {5e7, 5e6}},
        {"nine, 10 kHz", true, 1e4, 100, 3, 100, {625, 500, 100}, {4096, 512, 256}, {}, {}},
        {"nine, 1 MHz: min(K, 1e6)", true, 1e6, 2000000, 1, 1000000, {1000000}, {2048}, {1e6}, {5e7}},
        {"nine, 1 MHz without correlations", true, 1e6, 0, 1, 1, {1}, {2048}, {}, {}},
        {"nine, 0.1 Hz moves stage 6 and 7",
         true,
         0.1,
         100,
         8,
         1,
         {100000, 100000, 50000, 5000, 1500, 150, 15, 1},
         {4096, 512, 512, 512, 512, 512, 512, 256},
         {5e6, 5e5, 5e4, 5e3, 500, 50, 0.8, 0.1},
         {5e7, 5e6, 5e5, 5e4, 5e3, 500, 50, 0.8}},
        {"eight, 10 Hz", false, 10.0, 100, 6, 100, {9000, 9000, 1000, 100, 10, 1, 118, 1},
         {512, 512, 512, 512, 512, 512, 512, 512}, {}, {}},
        {"eight, 0.01 Hz",
         false,
         0.01,
         100,
         8,
         100,
         {9000, 9000, 5000, 1000, 1000, 320, 478, 1},
         {512, 512, 512, 512, 512, 512, 128, 2048},
         {5e6, 5e5, 5e4, 5e3, 500, 50, 2, 0.01},
         {5e7, 5e6, 5e5, 5e4, 5e3, 500, 50, 2}},
        {"eight, 100 Hz: the factor of the decade", false, 100.0, 100, 5, 10, {90000, 10000, 1000, 100, 10, 1, 1180, 10},
         {512, 512, 512, 512, 512, 512, 512, 512}, {5e6, 5e5, 5e4, 5e3, 100, 10, 1, 0.1},
         {5e7, 5e6, 5e5, 5e4, 5e3, 100, 10, 5}},
        {"eight, 1 kHz: a power of ten is its own decade", false, 1000.0, 100, 4, 1,
         {100000, 10000, 1000, 100, 10, 1, 11800, 100}, {512, 512, 512, 512, 512, 512, 512, 512}, {}, {}},
        {"eight, 5 Hz: seven stages, g halved", false, 5.0, 100, 7, 100, {9000, 9000, 5000, 500, 50, 5, 1, 1},
         {512, 512, 512, 512, 512, 512, 128, 2}, {}, {}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        StagePlan plan = build(c);
        EXPECT_EQ(staging_stageCount(&plan), c.count);
        EXPECT_EQ(staging_factor(&plan), c.factor);
        const size_t stages = c.nine ? size_t(c.count) : 8u;  // the eight-stage plan fills all eight
        // Stops the test before the loop could index past a short row. Only this list's length is
        // asserted, so a new row must give fftSizes the same length.
        ASSERT_EQ(c.stageCorrelations.size(), stages);
        for (size_t j = 0; j < stages; j++) {
            EXPECT_EQ(plan.stageCorrelations[j], c.stageCorrelations[j]) << "stage " << j;
            EXPECT_EQ(plan.stageFftSize[j], c.fftSizes[j]) << "stage " << j;
        }
        // The low limits set the loop's length, so a row has to fill both limit lists or leave
        // both empty.
        for (size_t j = 0; j < c.lowLimits.size(); j++) {
            EXPECT_DOUBLE_EQ(plan.stageLow[j], c.lowLimits[j]) << "stage " << j;
            EXPECT_DOUBLE_EQ(plan.stageHigh[j], c.highLimits[j]) << "stage " << j;
        }
        // Stage 0 stands for the whole rate table here: the nine-stage plan writes 250e6, the
        // eight-stage plan leaves the marker.
        EXPECT_EQ(plan.stageSampleRate[0], c.nine ? 250e6 : -7.0);
    }
}

TEST(StagePlan, NineStagesBelowTheLastThresholdEndAtStageEight)
{
    // No threshold matches: stage 8 is the last one, from the minimum.
    for (double omin : {0.001, 0.0, -5.0, std::nan("")}) {
        SCOPED_TRACE(omin);
        StagePlan plan{};
        staging_planNineStages(&plan, omin, 100);
        EXPECT_EQ(staging_stageCount(&plan), 9);
        EXPECT_EQ(staging_factor(&plan), 1);
        EXPECT_EQ(plan.stageFftSize[8], 256);
        EXPECT_EQ(plan.stageCorrelations[8], 1);
        // Without a matching threshold the upper limit stays at 0.5. The 0.01 Hz row in the table
        // above shows it lowered to 0.08 instead.
        EXPECT_EQ(plan.stageHigh[8], 0.5);
        // NaN is unequal even to itself, so the equality check in the other branch would fail on a
        // correct plan.
        if (std::isnan(omin))
            EXPECT_TRUE(std::isnan(plan.stageLow[8]));
        else
            EXPECT_EQ(plan.stageLow[8], omin);
        EXPECT_EQ(plan.stageSampleRate[8], 1.25);
    }
}

TEST_F(FreshRootTest, ResetSendsThePlanOfTheDefaultMinimum)
{
    std::string debug = debugOutputOf([&] {
        // ASSERT_EQ returns from the enclosing void function, which here is the lambda: a failure
        // ends the captured block, and the checks after it still run.
        ASSERT_EQ(Automeasure_config_reset(testDevice), 0);
    });
    // The default minimum yields the same six stages as the nine-stage table row for 10 Hz and 100
    // correlations.
    EXPECT_EQ(takeCallsStartingWith("Device_setFd"),
              planCalls({20833, 16666, 1666, 166, 50, 10}, {4096, 512, 512, 512, 512, 256}));
    for (const char* line : {"  Staging: selected 6 with factor 10 (down to 10.00Hz)\n",
                             "   -> stage 5: 0.010kHz - 0.500kHz\tFFT_256 - nCorr: 10\n",
                             "   -> stage 0: 5000.000kHz - 50000.000kHz\tFFT_4096 - nCorr: 20833\n"})
        EXPECT_NE(debug.find(line), std::string::npos) << line << debug;
    // From the lowest stage up.
    EXPECT_LT(debug.find("   -> stage 5:"), debug.find("   -> stage 0:"));
}

TEST_F(FreshRootTest, PhaseNoiseMinimumOffsetsRestage)
{
    std::string debug = debugOutputOf([&] {
        ASSERT_EQ(Automeasure_configPN_setOffsetMin(testDevice, 0.01), 0);
    });
    EXPECT_EQ(takeCallsStartingWith("Device_setFd"),
              planCalls({100000, 100000, 100000, 50000, 15000, 1500, 150, 15, 1},
                        {4096, 512, 512, 512, 512, 512, 512, 512, 256}));
    // The lowest stage is printed in Hz instead of kHz, and its upper limit with one decimal: the
    // plan's 0.08 shows as 0.1.
    EXPECT_NE(debug.find("   -> stage 8: 0.01Hz  - 0.1Hz \tFFT_256 - nCorr: 1\n"), std::string::npos) << debug;
    EXPECT_EQ(configPN.offsetMin, 0.01);

    // Cleared by hand, so the 1 found below can only come from the next setter call.
    configPN.gridStale = 0;
    ASSERT_EQ(Automeasure_configPN_setOffsetMin(testDevice, 10000.0), 0);
    // Equality with just three stages also shows that the earlier take emptied the log; the nine
    // stages sent before would otherwise still be in it.
    EXPECT_EQ(takeCallsStartingWith("Device_setFd"), planCalls({625, 500, 100}, {4096, 512, 256}));
    EXPECT_EQ(configPN.gridStale, 1);

    // Channel A only follows the method.
    configPN.measurementMethod = 0;
    // The 10 kHz minimum set above still applies. A tenth of the correlations turns 625, 500, 100
    // into 62, 50, 10, with 62.5 cut down to 62.
    ASSERT_EQ(Automeasure_configPN_setCorrelations(testDevice, 10), 0);
    EXPECT_EQ(takeCallsStartingWith("Device_setFd"),
              planCalls({62, 50, 10}, {4096, 512, 256}, "Device_setFdChannelAOnly()"));
}

TEST_F(FreshRootTest, AmplitudeNoiseRestagesOnlyInItsOwnMode)
{
    ASSERT_EQ(Automeasure_config_setMeasurementMode(testDevice, 3), 0);
    EXPECT_TRUE(takeCallsStartingWith("Device_setFd").empty());  // the switch keeps the last plan

    ASSERT_EQ(Automeasure_configAN_setOffsetMin(testDevice, 1e5), 0);
    EXPECT_EQ(takeCallsStartingWith("Device_setFd"), planCalls({62, 100}, {4096, 256}));

    // The request is clamped before planning, so the plan is the single 1 MHz stage, whose
    // correlations are the smaller of 100 and 1e6.
    ASSERT_EQ(Automeasure_configAN_setOffsetMin(testDevice, 1e7), 0);
    EXPECT_EQ(configAN.configPN.offsetMin, 1e6);  // the 4A maximum
    EXPECT_EQ(takeCallsStartingWith("Device_setFd"), planCalls({100}, {2048}));

    // Mode 3 is still active, so the phase noise setter stores its value but sends nothing to the
    // device.
    ASSERT_EQ(Automeasure_configPN_setOffsetMin(testDevice, 100.0), 0);
    EXPECT_EQ(configPN.offsetMin, 100.0);
    EXPECT_TRUE(takeCallsStartingWith("Device_setFd").empty());
}

TEST_F(FreshRootTest, EightStageDigitiser)
{
    // The planner follows the device's stage maximum, read again at the next setter call; changing
    // it back to 9 below takes effect in the same way.
    fake_setResult(Device_getFdStagesMax, 8);
    ASSERT_EQ(Automeasure_configPN_setOffsetMin(testDevice, 10.0), 0);
    // The plan fills eight entries, but only the six that count are sent; the trailing 118 and 1
    // from the table row do not appear.
    EXPECT_EQ(takeCallsStartingWith("Device_setFd"),
              planCalls({9000, 9000, 1000, 100, 10, 1}, {512, 512, 512, 512, 512, 512}));
    EXPECT_EQ(staging_factor(&meas_data.stagePlan), 100);

    ASSERT_EQ(Automeasure_configPN_setOffsetMin(testDevice, 0.01), 0);
    EXPECT_EQ(takeCallsStartingWith("Device_setFd"),
              planCalls({9000, 9000, 5000, 1000, 1000, 320, 478, 1}, {512, 512, 512, 512, 512, 512, 128, 2048}));

    // A minimum the tables do not know, on nine stages: stage 8 from it.
    fake_setResult(Device_getFdStagesMax, 9);
    // The phase noise minimum is stored without a lower clamp, so 0.001 reaches the planner and
    // becomes the low limit of stage 8.
    ASSERT_EQ(Automeasure_configPN_setOffsetMin(testDevice, 0.001), 0);
    EXPECT_EQ(staging_stageCount(&meas_data.stagePlan), 9);
    EXPECT_EQ(meas_data.stagePlan.stageLow[8], 0.001);
    EXPECT_EQ(takeCallsStartingWith("Device_setFdStages"), std::vector<std::string>{"Device_setFdStages(9)"});
}

TEST_F(FreshRootTest, EachSetterStoresItsRecordAndRestagesInItsModeOnly)
{
    struct Row {
        const char* what;
        int mode;       // where the setter restages
        int otherMode;  // where it only stores
        int (*set)(DeviceRecord*, double);
        // Points into the live record, so the loop reads what the setter has just stored and not a
        // copy taken when the table was built.
        const double* stored;
        double value;
        double expected;  // after the clamp
        uint8_t* gridStale;
    };
    // Where value and expected differ, the row exercises a clamp: the AN minimum rises from 0.001
    // to 0.01, the FN maximum from 0.01 to 0.1, and the BN minimum drops from 1e7 to 1e6. The VCO
    // minimum keeps 0.001. The INTN row uses the configPN setter and record, which therefore
    // restage in mode 9 as well as in mode 0.
    const Row rows[] = {
        {"PN max", 0, 6, configPN_setOffsetMax, &configPN.offsetMax, 1e9, 1e9, &configPN.gridStale},
        {"INTN min", 9, 3, configPN_setOffsetMin, &configPN.offsetMin, 20.0, 20.0, &configPN.gridStale},
        {"VCO min", 6, 0, configVCO_setOffsetMin, &configVCO.configPN.offsetMin, 0.001, 0.001,
         &configVCO.configPN.gridStale},
        {"VCO max", 6, 0, configVCO_setOffsetMax, &configVCO.configPN.offsetMax, 1e6, 1e6,
         &configVCO.configPN.gridStale},
        {"AN min", 3, 0, configAN_setOffsetMin, &configAN.configPN.offsetMin, 0.001, 0.01, &configAN.configPN.gridStale},
        {"AN max", 3, 7, configAN_setOffsetMax, &configAN.configPN.offsetMax, 1e9, 40e6, &configAN.configPN.gridStale},
        {"FN max", 7, 3, configFN_setOffsetMax, &configFN.configPN.offsetMax, 0.01, 0.1, &configFN.configPN.gridStale},
        {"BN min", 2, 0, configBN_setOffsetMin, &configBN.offsetMin, 1e7, 1e6, &configBN.gridStale},
        {"BN max", 2, 0, configBN_setOffsetMax, &configBN.offsetMax, 2e7, 2e7, &configBN.gridStale},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Both passes expect the value stored and the grid marked stale; only the restaging
        // depends on the mode.
        for (int mode : {r.otherMode, r.mode}) {
            ASSERT_EQ(Automeasure_config_setMeasurementMode(testDevice, mode), 0);
            *r.gridStale = 0;
            // Discards whatever the mode switch recorded, so the count below belongs to the setter
            // alone.
            fake_takeCalls();
            EXPECT_EQ(r.set(testDevice, r.value), 0);
            EXPECT_EQ(*r.stored, r.expected);
            EXPECT_EQ(*r.gridStale, 1);
            // One Device_setFdStages call stands for one restage, so this also catches a plan sent
            // twice.
            EXPECT_EQ(takeCallsStartingWith("Device_setFdStages").size(), mode == r.mode ? 1u : 0u) << mode;
        }
    }

    struct Count {
        int mode;
        int (*set)(DeviceRecord*, int);
        const int* stored;
    };
    const Count counts[] = {{0, configPN_setCorrelations, &configPN.correlations},
                            {6, configVCO_setCorrelations, &configVCO.configPN.correlations},
                            {3, configAN_setCorrelations, &configAN.configPN.correlations},
                            {7, configFN_setCorrelations, &configFN.configPN.correlations},
                            {2, configBN_setCorrelations, &configBN.correlations}};
    for (const Count& c : counts) {
        // Picks a mode in which the setter must only store. Mode 0 serves for all rows but the
        // first, whose own mode it is; that one uses mode 8.
        ASSERT_EQ(Automeasure_config_setMeasurementMode(testDevice, c.mode == 0 ? 8 : 0), 0);
        fake_takeCalls();
        EXPECT_EQ(c.set(testDevice, 12345), 0);
        EXPECT_EQ(*c.stored, 12345) << c.mode;
        // The shorter prefix matches every call of a plan, not just the stage count, so a partly
        // sent plan would fail too.
        EXPECT_TRUE(takeCallsStartingWith("Device_setFd").empty()) << c.mode;
        ASSERT_EQ(Automeasure_config_setMeasurementMode(testDevice, c.mode), 0);
        fake_takeCalls();
        // A value different from the 12345 stored before, now in the setter's own mode, where
        // exactly one restage is due.
        EXPECT_EQ(c.set(testDevice, 7), 0);
        EXPECT_EQ(takeCallsStartingWith("Device_setFdStages").size(), 1u) << c.mode;
    }
}

TEST_F(FreshRootTest, FrequencyNoiseOffsetsWriteTheirLines)
{
    std::string debug = debugOutputOf([&] {
        ASSERT_EQ(Automeasure_configFN_setOffsetMin(testDevice, 1e7), 0);
        ASSERT_EQ(Automeasure_configFN_setOffsetMax(testDevice, 1e9), 0);
    });
    // Both requests lie above their limits: 1e7 is cut to 1e6 and 1e9 to 40e6. The minimum's line
    // reports the stored and the requested value, the maximum's line only the stored one.
    EXPECT_EQ(configFN.configPN.offsetMin, 1e6);
    EXPECT_EQ(configFN.configPN.offsetMax, 40e6);
    EXPECT_NE(debug.find("new FN offset minimum: 1000000 Hz (requested 10000000 Hz)\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("configFN_setOffsetMax: 40000000.000000 Hz\n"), std::string::npos) << debug;
}

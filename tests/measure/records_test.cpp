// The records after a reset, the test-set store and the measurement codes.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/ate_codes.h"
#include "device/device_config.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/measure_standins.h"
#include "remote/scpi/scpi_error.h"
#include "tests/measure/engine_fixture.h"
#include "tests/measure/fake_engine.h"

// Changes the global records, runs the reset or a setter from the measurement table, and compares
// the records field by field with the expected values. The reset tests cover both sides: fields
// that go back to defaults and fields that must survive. The test-set store is checked at its
// capacity limit. The last two tests need no engine and tie the numeric measurement codes to their
// texts, first in the table and then through the SCPI formatter.
TEST_F(EngineTest, ResetRestoresThePhaseNoiseDefaults)
{
    // Starts from another mode, so that the reset has to bring back mode 0, the record pointer and
    // the selection, and not only the values.
    ASSERT_EQ(Automeasure_config_setMeasurementMode(testDevice, 8), 0);
    configPN.frequency = 5.0;
    configPN.offsetMax = 7.0;
    configPN.correlations = 3;
    configPN.smoothing = 0;
    configPN.measurementMethod = 0;
    // The two spur thresholds get different values, so that the checks after the reset can tell
    // that each record kept its own.
    configPN.spurThreshold = 33.0;
    configVCO.configPN.spurThreshold = 44.0;
    configVCO.pnOffsets[5] = 123.0;
    configBN.measurementMethod = 2;
    selected_config = 6;

    ASSERT_EQ(Automeasure_config_reset(testDevice), 0);

    EXPECT_EQ(measurement_mode.load(), 0);
    EXPECT_EQ(configPNPtr, &configPN);
    EXPECT_EQ(selected_config, 0);
    const PnConfig& p = configPN;
    EXPECT_EQ(p.frequency, 100e6);
    EXPECT_EQ(p.offsetMin, 10.0);
    EXPECT_EQ(p.offsetMax, 100e6);
    EXPECT_EQ(p.correlations, 100);
    EXPECT_EQ(p.iterations, 1);
    EXPECT_EQ(p.pointsPerDecade, 120);
    EXPECT_EQ(p.spotFrequency, 1000.0);
    EXPECT_EQ(p.spurOmission, 1);
    EXPECT_EQ(p.smoothing, 1);
    EXPECT_EQ(p.smoothingAperture, 0.1);
    EXPECT_EQ(p.measurementMethod, 2);
    EXPECT_EQ(p.ateMode, 1);  // the PN switch cleared it, the defaults set it again
    EXPECT_EQ(p.autoFrequencyMax, 44e9);
    EXPECT_EQ(p.statisticsStart, 10.0);
    EXPECT_EQ(p.statisticsStop, 10e6);
    EXPECT_EQ(p.loopBandwidth, 1.0);
    // The sum is 4 when all four flags are 1.
    EXPECT_EQ(p.doFrequency + p.doAttenuation + p.doKphi + p.doIfGain, 4);
    EXPECT_EQ(p.freqInit, 0);
    EXPECT_EQ(p.kphiA, -1.0);
    EXPECT_EQ(p.testSetCount, 0);
    // The reset leaves this threshold alone: 33.0 is the value set above, not a default.
    EXPECT_EQ(p.spurThreshold, 33.0);
    EXPECT_EQ(configVCO.configPN.spurThreshold, 44.0);

    // Three offsets are in use and the other slots hold -1.0, so the 123.0 written to slot 5 must
    // be gone.
    const double offsets[MEAS_VCO_OFFSETS] = {10000.0, 100000.0, 1000000.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    for (int i = 0; i < MEAS_VCO_OFFSETS; i++)
        EXPECT_EQ(configVCO.pnOffsets[i], offsets[i]) << i;
    // The default here is 0, whereas configPN gets 2 for the same field.
    EXPECT_EQ(configBN.measurementMethod, 0);
    EXPECT_EQ(configBN.statisticsStart, 0.1);
    EXPECT_EQ(configBN.statisticsStop, 100e6);
}

TEST_F(EngineTest, ResetRestoresTheModeRecordsAndKeepsTheUnresetOnes)
{
    // These three values must survive the reset. For configSPEC that holds for the embedded
    // configPN only; its own sweep fields are checked against defaults further down.
    configAPN.frequency = 7.0;
    configTRAN.frequency = 8.0;
    configSPEC.configPN.frequency = 9.0;
    // The reset reads this character of the serial number; the alg4A flags checked below are 1
    // because of it.
    device_config_sn[6] = 'A';  // analog boards of revision 4A
    ASSERT_EQ(Automeasure_config_reset(testDevice), 0);

    EXPECT_EQ(configAPN.frequency, 7.0);
    EXPECT_EQ(configTRAN.frequency, 8.0);
    EXPECT_EQ(configSPEC.configPN.frequency, 9.0);

    struct Row {
        const PnConfig* record;
        int pointsPerDecade;
        double offsetMax;
        double statisticsStop;
    };
    // The records differ in grid and range. In configAN and configFN statisticsStop, 50 MHz, lies
    // beyond offsetMax, 40 MHz, so neither value may be derived from the other.
    const Row rows[] = {
        {&configVCO.configPN, 120, 50e6, 50e6},
        {&configAN.configPN, 250, 40e6, 50e6},
        {&configFN.configPN, 250, 40e6, 50e6},
        {&configBN, 250, 100e6, 100e6},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.record->frequency, 100e6);
        EXPECT_EQ(r.record->pointsPerDecade, r.pointsPerDecade);
        EXPECT_EQ(r.record->offsetMax, r.offsetMax);
        EXPECT_EQ(r.record->statisticsStop, r.statisticsStop);
        EXPECT_EQ(r.record->ateMode, 1);
        EXPECT_EQ(r.record->correlations, 100);
    }
    EXPECT_EQ(configAN.configPN.spurThreshold, 10.0);
    EXPECT_EQ(configAN.configPN.smoothingAperture, 0.05);
    EXPECT_EQ(configAN.ifFrequencyB, 32350000.0);
    EXPECT_EQ(configAN.ifDitherMode, 2);
    EXPECT_EQ(configAN.pulseGating, 1);
    EXPECT_EQ(configAN.alg4A, 1);
    EXPECT_EQ(configFN.alg4A, 1);
    EXPECT_EQ(configFN.compressionBackoff, 6.0);
    EXPECT_EQ(configVCO.voltageStop, 5.0);
    EXPECT_EQ(configVCO.voltagePoints, 10);
    EXPECT_EQ(configVCO.kPushEnabled, 0);
    EXPECT_EQ(configSPEC.freqStart, 950e6);
    EXPECT_EQ(configSPEC.freqStop, 1050e6);
    EXPECT_EQ(configSPEC.points, 1000);
    EXPECT_EQ(configSPEC.iterations, 1);
    EXPECT_EQ(configSPEC.calibrate, 1);
    EXPECT_EQ(configSPEC.alg4A, 1);
}

TEST_F(EngineTest, ResetLeavesTheEngineIdleWithNothingPending)
{
    {
        // The block releases the lock before the reset; the same mutex is locked again below for
        // the checks.
        std::lock_guard<std::mutex> results(meas_data.resultsMutex);
        meas_data.preliminaryRequested = 1;
        meas_data.preliminaryTarget = 20;
        meas_data.spurCount = 4;
    }
    meas_data.locked = 1;
    meas_data.loopA.R1 = 1000.0;
    ASSERT_EQ(Automeasure_config_reset(testDevice), 0);
    std::lock_guard<std::mutex> results(meas_data.resultsMutex);
    EXPECT_EQ(meas_data.preliminaryRequested, 0);
    EXPECT_EQ(meas_data.preliminaryTarget, 0);
    EXPECT_EQ(meas_data.spurCount, 0);
    EXPECT_EQ(meas_data.locked, 0);
    // The loop value goes back to -1.0 and not to zero.
    EXPECT_EQ(meas_data.loopA.R1, -1.0);
    EXPECT_EQ(meas_data.stopRequested.load(), 0);
}

TEST_F(EngineTest, TestSetStoresAtMost63ItemsAndTheEndMark)
{
    struct Row {
        int items;
        int result;
        int stored;
    };
    // 64 is the first length that does not fit. An oversized list is cut to its first 63 items and
    // reported with -223, the SCPI code for too much data, not refused as a whole.
    const Row rows[] = {{70, -223, 63}, {64, -223, 63}, {63, 0, 63}, {1, 0, 1}, {0, 0, 0}};
    for (const Row& row : rows) {
        std::vector<AteTestSetItem> list;
        // Codes cycle through 0 to 7 while the values keep rising, so a shifted or swapped item
        // shows: item 9 has code 1 and value 900.
        for (int i = 0; i < row.items; i++)
            list.push_back(AteTestSetItem{i % 8, 100.0 * i});
        list.push_back(AteTestSetItem{ATE_TESTSET_END, -1.0});
        EXPECT_EQ(Automeasure_setTestSetDefinition(testDevice, list.data()), row.result) << row.items;
        EXPECT_EQ(configPN.testSetCount, row.stored) << row.items;
        for (int i = 0; i < row.stored; i++) {
            EXPECT_EQ(configPN.testSetItems[i].code, i % 8);
            EXPECT_EQ(configPN.testSetItems[i].value, 100.0 * i);
        }
        // The lists get shorter from row to row, so items of the previous one may still lie behind
        // the new end. The mark must therefore be written after each store; with 63 items it sits
        // at index 63.
        EXPECT_EQ(configPN.testSetItems[row.stored].code, ATE_TESTSET_END) << row.items;
    }
    // A null list is accepted and empties the store, like a list holding only the end mark.
    EXPECT_EQ(Automeasure_setTestSetDefinition(testDevice, nullptr), 0);
    EXPECT_EQ(configPN.testSetCount, 0);
    EXPECT_EQ(configPN.testSetItems[0].code, ATE_TESTSET_END);
}

TEST(AteCodes, TableHoldsEachCodeWithItsTextAndEnds)
{
    struct Row {
        int code;
        int n;
        const char* text;
    };
    // Each code is -(n * 65536 + 200), which puts the number n above the SCPI execution error
    // -200. Timeout, n = 6, gives -(393216 + 200) = -393416.
    const Row rows[] = {
        {-65736, 1, "No measurement running"}, {-131272, 2, "No signal detected"},
        {-196808, 3, "No valid beat detected"}, {-262344, 4, "Lock failed"},
        {-327880, 5, "Measurement failed"},    {-393416, 6, "Timeout"},
    };
    int i = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(ateerr_strings[i].code, row.code);
        EXPECT_STREQ(ateerr_strings[i].text, row.text);
        EXPECT_EQ(ateErrorCode(row.n), row.code);
        EXPECT_EQ(ateerr_subCode(row.code), row.n);
        i++;
    }
    // After the loop i points behind the last code, where a row with code 0 and no text ends the
    // table.
    EXPECT_EQ(ateerr_strings[i].code, 0);
    EXPECT_EQ(ateerr_strings[i].text, nullptr);
    // A plain -200 has nothing above the SCPI part, so its sub-code is 0 and it has no measurement
    // text.
    EXPECT_EQ(ateerr_subCode(-200), 0);
    EXPECT_EQ(ateerr_text(-200), nullptr);
}

TEST(AteCodes, FormatterRendersMeasurementCodesWithBothTexts)
{
    struct Row {
        int code;
        const char* text;
    };
    // The full number is printed, followed by the general SCPI text and the measurement text,
    // joined by a semicolon within one pair of quotes. Code 0 has only one text.
    const Row rows[] = {
        {-393416, "-393416,\"Execution error;Timeout\""},
        {-131272, "-131272,\"Execution error;No signal detected\""},
        {0, "0,\"No error\""},
    };
    for (const Row& row : rows) {
        char buffer[128];
        // Starts at -1 so that a length that was never written fails the check. The length
        // excludes the terminating zero: 12 for the last row.
        int length = -1;
        ASSERT_EQ(scpi_errorCode2Str(buffer, row.code, sizeof buffer, &length), 0);
        EXPECT_STREQ(buffer, row.text);
        EXPECT_EQ(length, int(std::string(row.text).size()));
    }
}

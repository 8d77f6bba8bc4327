// Setters with hardware effects: references, carrier and spot frequency,
// reference sensitivity, the loop and IF switches, the converted Kphi and
// the test-set texts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/config_hw.h"
#include "measure/meas_convert.h"
#include "measure/meas_records.h"
#include "tests/measure/engine_fixture.h"
#include "tests/measure/fake_engine.h"
#include "tests/support/op_fakes.h"

namespace {

// The tests drive every setter through this one handle and then look at three things: the return
// code, the calls the fake device recorded, and the shared records such as configPN and config.
// fake_takeCalls() hands over the recorded calls and empties the list, so a bare call to it drops
// what the setup caused.
DeviceRecord* const d = testDevice;

// The calls that must close a reference change. They end the expected list for external
// references, and they are also required after a selection that failed.
const std::vector<std::string>& readBack = tuneVoltageReadBack;

// Takes the first list by value so it can be extended and returned while the caller's list stays
// as it was. The order matters, because call lists are compared element by element.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(FreshRootTest, InternalReferencesInPhaseNoiseMode)
{
    std::string debug = debugOutputOf([&] {
        EXPECT_EQ(Automeasure_configPN_setReference(d, 1), 0);
    });
    // The whole list is compared, so an extra, missing or reordered device call fails the test.
    EXPECT_EQ(fake_takeCalls(), internalReferenceCalls("Device_setInternalReferenceSelection(3)", true));
    EXPECT_NE(debug.find("config_setReference LN REFERENCES\n"), std::string::npos) << debug;
    EXPECT_EQ(configPN.reference, 1);

    // Reference 2: both boards internal, no selection, the carrier retuned.
    debug = debugOutputOf([&] {
        EXPECT_EQ(Automeasure_configPN_setReference(d, 2), 0);
    });
    EXPECT_EQ(fake_takeCalls(), internalReferenceCalls(nullptr, true));
    EXPECT_NE(debug.find("config_setReference NOTHING !\n"), std::string::npos) << debug;

    struct Row {
        int reference;
        const char* selection;
        const char* line;
    };
    // The selection number is not the reference plus a constant: 0 gives 1, 1 gives 3, 3 gives 4,
    // and 2 makes no selection at all.
    const Row rows[] = {{0, "Device_setInternalReferenceSelection(1)", "config_setReference STANDARD REFERENCES\n"},
                        {3, "Device_setInternalReferenceSelection(4)",
                         "config_setReference INTEGER MODE INTERNAL REFS !\n"}};
    for (const Row& r : rows) {
        // A new capture for each row, so a line written for an earlier reference cannot satisfy
        // the search for this one.
        DebugCapture capture;
        EXPECT_EQ(Automeasure_configPN_setReference(d, r.reference), 0);
        EXPECT_NE(capture.text().find(r.line), std::string::npos) << r.reference;
        // Compares just the calls with this prefix, which proves that one selection was made and
        // that it had the right number.
        EXPECT_EQ(takeCallsStartingWith("Device_setInternal"), std::vector<std::string>{r.selection});
        EXPECT_EQ(configPN.reference, r.reference);
    }
}

TEST_F(FreshRootTest, RefusedReferencesChangeNothing)
{
    // Starts from a stored 0 and an empty call list, so the loop can show that a refused value
    // touches neither the record nor the device.
    ASSERT_EQ(Automeasure_configPN_setReference(d, 0), 0);
    fake_takeCalls();
    // One value on each side of the accepted codes: 5 is the highest reference used in these tests
    // and 0 the lowest.
    for (int reference : {6, -1}) {
        EXPECT_EQ(Automeasure_configPN_setReference(d, reference), -224) << reference;
        EXPECT_TRUE(fake_takeCalls().empty());
        EXPECT_EQ(configPN.reference, 0);
    }
    // A failing selection is returned, nothing stored, the read-back runs.
    fake_setResult(Device_setInternalReferenceSelection, -224);
    EXPECT_EQ(Automeasure_configPN_setReference(d, 1), -224);
    EXPECT_EQ(configPN.reference, 0);
    std::vector<std::string> calls = fake_takeCalls();
    // Must stop the test when it fails: the next check steps back from the end by the length of
    // the read-back, which would run past the beginning of a shorter list.
    ASSERT_GE(calls.size(), readBack.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - long(readBack.size()), calls.end()), readBack);
}

TEST_F(FreshRootTest, ReferencesOutsideTheModesThatApplyThemAreOnlyStored)
{
    // Mode 6 makes configVCO the active record. The setter writes there, which is why the configPN
    // global still holds 0 at the end.
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, 6), 0);
    fake_takeCalls();
    EXPECT_EQ(Automeasure_configPN_setReference(d, 4), 0);
    EXPECT_TRUE(fake_takeCalls().empty());
    EXPECT_EQ(configVCO.configPN.reference, 4);  // the active record
    EXPECT_EQ(configPN.reference, 0);
}

TEST_F(FreshRootTest, ExternalReferences)
{
    // Four different limits, so a swap of minimum and maximum or of the two channels shows up in
    // the expected calls.
    config.extRefMinVoltage[0] = 0.5;
    config.extRefMaxVoltage[0] = 3.0;
    config.extRefMinVoltage[1] = 1.0;
    config.extRefMaxVoltage[1] = 2.5;
    std::string debug = debugOutputOf([&] {
        EXPECT_EQ(configHW_setReference(d, 5), 0);
    });
    // The stored tune limits are applied again and read back (the recording
    // device answers 0 V).
    std::vector<std::string> expected = {"Device_disableRf()", "Device_disableOCXO()"};
    // RF and OCXO go off before the limits are applied, and the sources are switched last, board B
    // before board A.
    expected = joined(expected, externalLimitCalls("0.5", "3", "1", "2.5", "0"));
    expected = joined(expected, {
        "Device_selectPhaseNoiseAlgBoardB()",
        "Device_setReferenceSourceExternalHC()",
        "Device_selectPhaseNoiseAlgBoardA()",
        "Device_setReferenceSourceExternalHC()",
    });
    EXPECT_EQ(fake_takeCalls(), joined(expected, readBack));
    // The 0.5 set above has been replaced by the 0 V read back, while the debug line below still
    // shows the limits as they were before the read-back.
    EXPECT_EQ(config.extRefMinVoltage[0], 0.0);
    EXPECT_NE(debug.find("config_setReference EXT minA=0.5 V   maxA=3.0 V   minB=1.0 V   maxB=2.5 V\n"),
              std::string::npos)
        << debug;
    EXPECT_NE(debug.find("disabling RF (because APN is not active with LO)\n"), std::string::npos) << debug;

    // APN with an LO output on keeps the RF.
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, 1), 0);
    // Only the second LO output reports on. Both are queried, and one that is on is enough to keep
    // the RF.
    fake_setResult(Device_isTOLVLO2Enabled, 1);
    fake_takeCalls();
    debug = debugOutputOf([&] {
        EXPECT_EQ(Automeasure_configPN_setReference(d, 4), 0);
    });
    std::vector<std::string> apn = {
        "Device_isTOLVLO1Enabled()",
        "Device_isTOLVLO2Enabled()",
        "Device_enableRf()",
        "Device_enableOCXO()",
    };
    // All limits are now 0, because the read-back of the first half overwrote the stored ones.
    // Reference 4 uses the plain external source, where 5 used the HC one.
    apn = joined(apn, externalLimitCalls("0", "0", "0", "0", "0"));
    apn = joined(apn, {
        "Device_selectPhaseNoiseAlgBoardB()",
        "Device_setReferenceSourceExternal()",
        "Device_selectPhaseNoiseAlgBoardA()",
        "Device_setReferenceSourceExternal()",
    });
    EXPECT_EQ(fake_takeCalls(), joined(apn, readBack));
    EXPECT_NE(debug.find("enabling RF (because APN is active with LO)\n"), std::string::npos) << debug;
    EXPECT_EQ(configAPN.reference, 4);
}

TEST_F(FreshRootTest, TuneVoltagesAreReadBackPerChannel)
{
    // Different answers for the two operations, so external and internal voltages cannot end up in
    // each other's fields unnoticed.
    fake_setResult(Device_getExternalTuneOutputVoltage, 1.25);
    fake_setResult(Device_getTuneOutputVoltage, 7.5);
    // Cleared first, so the 1.25 found afterwards can only come from the read-back.
    config.extRefVoltage[0] = config.extRefVoltage[1] = 0.0;
    // Reference 2 selects nothing on the device, yet the tune voltages are still read back.
    EXPECT_EQ(configHW_setReference(d, 2), 0);
    EXPECT_EQ(config.extRefVoltage[0], 1.25);
    EXPECT_EQ(config.extRefVoltage[1], 1.25);
    EXPECT_EQ(config.intRefVoltage[0], 7.5);
    EXPECT_EQ(config.intRefVoltage[1], 7.5);
}

TEST_F(FreshRootTest, CarrierFrequency)
{
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, 8), 0);
    fake_takeCalls();
    std::string debug = debugOutputOf([&] {
        EXPECT_EQ(Automeasure_config_setFrequency(d, 1234567890.7), 0);
    });
    // The device gets whole hertz, cut and not rounded: 1234567890.7 is sent as 1234567890. The
    // record keeps the fraction, and the debug line rounds to 1234.568 MHz.
    EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_setFrequencyOneChannel(1234567890)"});
    EXPECT_NE(debug.find("config_setFrequency: IN TRAN or SPEC MODE: just selcted channel  1234.568 MHz!\n"),
              std::string::npos)
        << debug;
    EXPECT_EQ(configSPEC.configPN.frequency, 1234567890.7);

    // A value no frequency holds is sent saturated, not undefined.
    EXPECT_EQ(Automeasure_config_setFrequency(d, std::nan("")), 0);
    EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_setFrequencyOneChannel(0)"});

    // In the other modes the analyser retunes, switching the RF on first.
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, 0), 0);
    fake_takeCalls();
    EXPECT_EQ(Automeasure_config_setFrequency(d, 1e9), 0);
    // The fake reports the RF as off here, so it is switched on before the retune. Once it reports
    // 1, further down, the enable call must disappear.
    std::vector<std::string> expected = {"Device_isRfEnabled()", "Device_enableRf()"};
    for (const std::string& call : roundingCalls("1000000000", false))
        expected.push_back(call);
    EXPECT_EQ(fake_takeCalls(), expected);
    fake_setResult(Device_isRfEnabled, 1);
    EXPECT_EQ(Automeasure_configPN_setFrequency(d, 2e9), 0);
    expected = {"Device_isRfEnabled()"};
    for (const std::string& call : roundingCalls("2000000000", true))
        expected.push_back(call);
    EXPECT_EQ(fake_takeCalls(), expected);
    EXPECT_EQ(configPN.frequency, 2e9);

    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, 6), 0);
    fake_takeCalls();
    EXPECT_EQ(Automeasure_configPN_setFrequency(d, 3e9), 0);
    EXPECT_TRUE(fake_takeCalls().empty());
    // In mode 6 the frequency does reach configPN, unlike the reference, which in that mode lands
    // only in the active record.
    EXPECT_EQ(configPN.frequency, 3e9);
}

TEST_F(FreshRootTest, SpotFrequency)
{
    EXPECT_EQ(Automeasure_configPN_setSpotFrequency(d, 1234.5), 0);
    // The frequency is passed as a whole part and a 64-bit binary fraction: 0.5 times 2^64 is
    // 0x8000000000000000.
    EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_setSpotFreq(1234+0x8000000000000000)"});
    // With the operation reset no call can be recorded, and the setter must still store the value
    // and return 0.
    device_findOp("Device_setSpotFreq")->reset();
    EXPECT_EQ(Automeasure_configPN_setSpotFrequency(d, 100.0), 0);
    EXPECT_EQ(configPN.spotFrequency, 100.0);
    EXPECT_TRUE(fake_takeCalls().empty());
}

TEST_F(FreshRootTest, ReferenceSensitivity)
{
    // The limits themselves are refused, both 0 and 100000. NaN needs its own case because every
    // ordered comparison with it is false, so a check that only looks for values outside the range
    // would let it through.
    for (double refused : {0.0, -1.0, 100000.0, std::nan("")})
        EXPECT_EQ(Automeasure_configPN_setReferenceSens(d, 1, refused), -224) << refused;
    EXPECT_EQ(Automeasure_configPN_setReferenceSens(d, 3, 50.0), -224);

    // Outside PN: one value for both channels.
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, 6), 0);
    // Set through channel 2 and read through channel 1, which shows that outside PN both share
    // configPN.referenceSens.
    EXPECT_EQ(Automeasure_configPN_setReferenceSens(d, 2, 50.0), 0);
    EXPECT_EQ(Automeasure_configPN_getReferenceSens(d, 1), 50.0);
    EXPECT_EQ(configPN.referenceSens, 50.0);

    // In PN: per channel in the active record, with the lines.
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, 0), 0);
    fake_takeCalls();
    std::string debug = debugOutputOf([&] {
        EXPECT_EQ(Automeasure_configPN_setReferenceSens(d, 1, 20.0), 0);
        EXPECT_EQ(Automeasure_configPN_setReferenceSens(d, 2, 30.0), 0);
        EXPECT_EQ(Automeasure_configPN_getReferenceSens(d, 1), 20.0);
        EXPECT_EQ(Automeasure_configPN_getReferenceSens(d, 2), 30.0);
        // An unknown channel reads as -1.0, a value the setter would refuse, so it cannot be
        // mistaken for a stored sensitivity. The setter answers the same mistake with -224.
        EXPECT_EQ(Automeasure_configPN_getReferenceSens(d, 3), -1.0);
    });
    EXPECT_TRUE(fake_takeCalls().empty());  // no device operation
    EXPECT_EQ(configPN.referenceSensA, 20.0);
    EXPECT_EQ(configPN.referenceSensB, 30.0);
    EXPECT_EQ(configHW_setReferenceSens(d, 0, 1.0), -224);
    for (const char* line : {"configPN_setReferenceSens(): set A 20.0 Hz/V\n", "configHW_setReferenceSens(): set   20.0 Hz/V\n",
                             "configHW_setReferenceSens(): set   30.0 Hz/V\n",
                             "configPN_getReferenceSens(): get A 20.0 Hz/V\n"})
        EXPECT_NE(debug.find(line), std::string::npos) << line << debug;
    EXPECT_EQ(debug.find("set A 30.0"), std::string::npos) << debug;  // channel 2 writes no line of its own
}

TEST_F(FreshRootTest, LoopAndIfSwitches)
{
    std::string debug = debugOutputOf([&] {
        EXPECT_EQ(Automeasure_configPN_setLoopBandwidth(d, 12.5), 0);
        EXPECT_EQ(Automeasure_configPN_setLoopZeta(d, 0.7), 0);
        EXPECT_EQ(Automeasure_configPN_getLoopZeta(d), 0.3);
        // Each switch is turned off, checked, and turned on again, so the final 1 is the work of
        // the enable call and not a leftover default.
        EXPECT_EQ(Automeasure_configPN_disableAutoIFgain(d), 0);
        EXPECT_EQ(configPN.autoIfGain, 0);
        EXPECT_EQ(Automeasure_configPN_enableAutoIFgain(d), 0);
        EXPECT_EQ(Automeasure_configPN_disableAutoIFpath(d), 0);
        EXPECT_EQ(configPN.autoIfPath, 0);
        EXPECT_EQ(Automeasure_configPN_enableAutoIFpath(d), 0);
    });
    EXPECT_EQ(configPN.loopBandwidth, 12.5);
    EXPECT_EQ(configPN.autoIfGain, 1);
    EXPECT_EQ(configPN.autoIfPath, 1);
    for (const char* line :
         {"configPN_setLoopBandwidth:  BW=12.5 Hz\n", "configPN_setLoopZeta:  zeta=0.700\n", "TODO: zeta is not saved yet\n",
          "configPN_enableAutoIFgain: ON\n", "configPN_disableAutoIFgain: OFF\n", "configPN_enableAutoIFpath: ON\n",
          "configPN_disableAutoIFpath: OFF\n"})
        EXPECT_NE(debug.find(line), std::string::npos) << line << debug;
}

TEST_F(FreshRootTest, IfGainStepFollowsItsRedoPolicy)
{
    struct Row {
        int redo;
        int first;  // this measurement
        int next;   // the one after
    };
    // Policy 0 runs the step on every measurement; 1 and 2 run it once and then answer 0.
    const Row rows[] = {{0, 1, 1}, {1, 1, 0}, {2, 1, 0}};
    for (const Row& r : rows) {
        // Armed again for every row, so no row depends on what the previous one left in the flag.
        configPN.doIfGain = 1;
        configPN.redoIfGain = r.redo;
        DebugCapture capture;
        EXPECT_EQ(config_doIFgain(), r.first) << r.redo;
        EXPECT_EQ(config_doIFgain(), r.next) << r.redo;
        std::string debug = capture.text();
        size_t first = debug.find("config_doIFgain(): do IF gain!\n");
        EXPECT_NE(first, std::string::npos);
        // Searches behind the first match for a second one: the line must appear once for each
        // time the step is done, so twice under policy 0 and once under the others.
        EXPECT_EQ(debug.find("config_doIFgain(): do IF gain!\n", first + 1) != std::string::npos, r.next == 1);
    }
}

TEST_F(FreshRootTest, KphiConvertedToVolts)
{
    // After a reset Kphi is -1.0 ("not measured"): 0 V, as on the target.
    char text[32];
    snprintf(text, sizeof text, "%.9f", Automeasure_config_getKphi_converted(d));
    EXPECT_STREQ(text, "0.000000000");

    struct Row {
        double counts;
        const char* volts;
    };
    // The count is cut to a whole number and divided by 40960: 12287 / 40960 = 0.299975586. The
    // last row saturates at 4294967295, which gives 104857.599975586. The -1.0 of a reset
    // saturates to 0 in the same way, hence 0 V.
    const Row rows[] = {{12287.0, "0.299975586"},  // what 0.3 V becomes when stored
                        {12287.9, "0.299975586"},  // truncated
                        {std::nan(""), "0.000000000"},
                        {1e12, "104857.599975586"}};  // the largest count
    for (const Row& r : rows) {
        // Written through the pointer to the active record, which is where the conversion reads
        // it.
        configPNPtr->kphiA = r.counts;
        snprintf(text, sizeof text, "%.9f", Automeasure_config_getKphi_converted(d));
        EXPECT_STREQ(text, r.volts) << r.counts;
    }
}

TEST(SaturatingConversion, LimitsNaNAndTruncation)
{
    EXPECT_EQ(meas_saturate<uint32_t>(-1.0), 0u);
    // Lies above the largest uint32_t but truncates to it, so clamping and cutting must agree
    // here.
    EXPECT_EQ(meas_saturate<uint32_t>(4294967295.5), 4294967295u);
    EXPECT_EQ(meas_saturate<uint32_t>(5e9), 4294967295u);
    EXPECT_EQ(meas_saturate<uint32_t>(7.9), 7u);
    // Truncation goes toward zero, so -7.9 becomes -7 and not -8.
    EXPECT_EQ(meas_saturate<int>(-7.9), -7);
    EXPECT_EQ(meas_saturate<int>(-3e9), std::numeric_limits<int>::min());
    // The largest int64_t has no exact double; it rounds up to 2^63. The limit check must
    // therefore catch values from 2^63 on before the cast, which would be undefined for them.
    EXPECT_EQ(meas_saturate<int64_t>(1e19), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(meas_saturate<int64_t>(-1e19), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(meas_saturate<int64_t>(std::nan("")), 0);
    EXPECT_EQ(meas_saturate<int64_t>(1234567890.7), 1234567890);
}

// ---------------------------------------------------------------- test set

TEST(TestSetText, DefinitionAndResultsFormats)
{
    char text[64];
    // Code 0 is the only one that prints its number, without decimals, so 1.5 comes out as O2.
    // Codes 1 to 7 print one letter each, and 9 stands for an unknown code.
    const AteTestSetItem items[] = {{0, 1000.0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {9, 0}, {0, 1.5}};
    // The count decides how much of the array is used: with 3, the items from J on are left out.
    EXPECT_EQ(testSet_formatDefinition(text, sizeof text, items, 3), 0);
    EXPECT_STREQ(text, "O1000,F,P");
    EXPECT_EQ(testSet_formatDefinition(text, sizeof text, items, 10), 0);
    EXPECT_STREQ(text, "O1000,F,P,J,I,D,R,M,,O2");  // an unknown code writes nothing but its comma
    EXPECT_EQ(testSet_formatDefinition(text, sizeof text, items, 0), 0);
    EXPECT_STREQ(text, "");

    const double values[] = {1.5, -2.25, 0.00004};
    EXPECT_EQ(testSet_formatResults(text, sizeof text, values, 3), 0);
    EXPECT_STREQ(text, "1.5000,-2.2500,0.0000");
    // A negative count acts like an empty list: it succeeds and leaves an empty string.
    EXPECT_EQ(testSet_formatResults(text, sizeof text, values, -1), 0);
    EXPECT_STREQ(text, "");
}

TEST(TestSetText, ATextThatDoesNotFitEndsAtTheLastWholeItem)
{
    const AteTestSetItem items[] = {{0, 1000.0}, {1, 0}, {2, 0}, {3, 0}};
    char text[16];
    memset(text, 'x', sizeof text);
    EXPECT_EQ(testSet_formatDefinition(text, 10, items, 4), -223);  // "O1000,F,P" and its end fill 10
    EXPECT_STREQ(text, "O1000,F,P");
    // One byte less than the text with P needs. The comma goes together with its item, so the
    // result is "O1000,F" with no trailing comma.
    EXPECT_EQ(testSet_formatDefinition(text, 9, items, 4), -223);
    EXPECT_STREQ(text, "O1000,F");
    EXPECT_EQ(text[10], 'x');  // nothing written past the size

    const double values[] = {123.0, 4.0};
    // "123.0000" and its end take 9 bytes; ",4.0000" would need 7 more, 16 in all against a size
    // of 12.
    EXPECT_EQ(testSet_formatResults(text, 12, values, 2), -223);
    EXPECT_STREQ(text, "123.0000");
    // Size 0 leaves no room even for the terminating zero, and the answer is the same -223.
    EXPECT_EQ(testSet_formatResults(text, 0, values, 2), -223);
}

TEST_F(FreshRootTest, TheLongestTestSetFitsTheTextSize)
{
    // A very large negative number gives the longest print of an item, and 63 of them plus the end
    // marker make the longest list tested.
    std::vector<AteTestSetItem> list(63, AteTestSetItem{0, -1.7e308});
    list.push_back(AteTestSetItem{ATE_TESTSET_END, -1.0});
    ASSERT_EQ(Automeasure_setTestSetDefinition(d, list.data()), 0);
    // One byte more than the promised size, filled with x, to show that nothing is written beyond
    // AUTOMEASURE_TEXT_SIZE.
    std::vector<char> text(AUTOMEASURE_TEXT_SIZE + 1, 'x');
    EXPECT_EQ(Automeasure_getTestSetDefinition(d, text.data()), 0);
    const size_t length = strlen(text.data());
    EXPECT_EQ(length, 63u * 312 - 1);  // "O-", 309 digits, a comma between
    EXPECT_LT(length, AUTOMEASURE_TEXT_SIZE);
    EXPECT_EQ(text[AUTOMEASURE_TEXT_SIZE], 'x');
    // The double nearest to -1.7e308 is slightly smaller in magnitude, so its full digits begin
    // with 169 and not 170.
    EXPECT_EQ(std::string(text.data(), 5), "O-169");

    {
        // The results are guarded by this mutex. The block releases it before
        // Automeasure_getTestSet is called, since a std::mutex must not be locked twice by one
        // thread.
        std::lock_guard<std::mutex> testSet(meas_data.testSetMutex);
        for (int i = 0; i < 63; i++)
            configPN.testSetResults[i] = -1.7e308;
    }
    EXPECT_EQ(Automeasure_getTestSet(d, text.data()), 0);
    // Each result is a minus sign, 309 digits, a point and 4 decimals, 315 characters, plus a
    // comma: 63 * 316 - 1 = 19907.
    EXPECT_EQ(strlen(text.data()), 63u * 316 - 1);

    // Passes the address of the end marker, so the new definition has no items. The old results
    // are still in the record, but both texts must come out empty.
    ASSERT_EQ(Automeasure_setTestSetDefinition(d, &list.back()), 0);  // no items
    EXPECT_EQ(Automeasure_getTestSetDefinition(d, text.data()), 0);
    EXPECT_STREQ(text.data(), "");
    EXPECT_EQ(Automeasure_getTestSet(d, text.data()), 0);
    EXPECT_STREQ(text.data(), "");
}

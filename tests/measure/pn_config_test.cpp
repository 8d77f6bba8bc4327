// The phase-noise accessors and appliers through their slots on the
// recording device: IF gain, attenuation, Kphi in volts, the detect and
// redo controls, the tune and supply voltages with their read-back, and
// the records each row acts on.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/meas_records.h"
#include "measure/pn_config.h"
#include "tests/measure/engine_fixture.h"
#include "tests/measure/fake_engine.h"
#include "tests/support/op_fakes.h"

namespace {
DeviceRecord* const d = testDevice;
}  // namespace

TEST_F(EngineTest, IfGainIsQuantisedAndAppliedInThePhaseNoiseModes)
{
    struct Case {
        double dB;
        int result;
        // For a refused request this is the -1 seeded before the call, so a match shows that the
        // setter left the record alone.
        double stored;
    };
    const Case cases[] = {{14.9, 0, 10.0}, {4.9, 0, 0.0}, {25.0, 0, 30.0}, {44.9, 0, 40.0},
                          {60.0, 0, 50.0}, {60.1, -224, -1}, {-0.1, -224, -1}};
    for (const Case& c : cases) {
        // Both fields are seeded again for each case: -1 is no gain the setter stores, and the
        // automatic flag must start at 1 for its clearing to be visible.
        configPN.gain = -1;
        configPN.autoIfGain = 1;
        EXPECT_EQ(Automeasure_configPN_setIFgain(d, c.dB), c.result) << c.dB;
        EXPECT_EQ(configPN.gain, c.stored) << c.dB;
        EXPECT_EQ(Automeasure_configPN_getIFgain(d), c.stored);
        std::vector<std::string> calls = fake_takeCalls();
        if (c.result == 0) {
            // The device gets the quantised gain, not the requested one: 14.9 dB must appear as
            // Device_setLnaGain(10). Setting a gain by hand also switches the automatic gain off.
            EXPECT_EQ(calls, std::vector<std::string>{"Device_setLnaGain(" + std::to_string(int(c.stored)) + ")"});
            EXPECT_EQ(configPN.autoIfGain, 0);
        } else {
            // A refusal comes before any side effect: no device call, and the automatic gain stays
            // on.
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(configPN.autoIfGain, 1);
        }
    }
    // In mode 8 even 0.0 and 14.9, both accepted above, give -224, so here the mode decides and
    // not the range. The ASSERT stops the test if the switch fails, because the loop would then
    // prove nothing.
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, 8), 0);
    // Drops whatever the mode switch logged, so that the empty check after the loop speaks for the
    // gain setter alone.
    fake_takeCalls();
    for (double dB : {0.0, 14.9, 60.0})
        EXPECT_EQ(Automeasure_configPN_setIFgain(d, dB), -224) << dB;
    EXPECT_TRUE(fake_takeCalls().empty());
}

TEST_F(EngineTest, AttenuationInHalfDecibelStepsOnlyWhereItApplies)
{
    // The device counts in half decibels: 10.5 dB is sent as 10.5 * 2 = 21 steps, while the record
    // and the getter keep decibels.
    EXPECT_EQ(Automeasure_configPN_setAttenuation(d, 10.5), 0);
    EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_setTotalStepAttenuation(21)"});
    EXPECT_EQ(Automeasure_configPN_getAttenuation(d), 10.5);
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, 6), 0);
    fake_takeCalls();
    // In mode 6 the value is accepted and stored but not sent. 7.25 is no multiple of 0.5 and is
    // still kept as given, so the record alone does not tell what the hardware is set to.
    EXPECT_EQ(Automeasure_configPN_setAttenuation(d, 7.25), 0);
    EXPECT_TRUE(fake_takeCalls().empty());
    EXPECT_EQ(configPN.attenuation, 7.25);
}

TEST_F(EngineTest, KphiIsGivenInVoltsAndKeptInCountsOfTheSelectedBoard)
{
    // Both channels start at -1 so that each setter call shows which one it wrote and that the
    // other was left alone.
    configPN.kphiA = configPN.kphiB = -1.0;
    fake_setResult(Device_isPhaseNoiseAlgBoardASelected, 1);
    EXPECT_EQ(Automeasure_configPN_setKphi(d, 0.3), 0);
    // One volt is 40960 counts, so 0.3 V is nominally 12288. The conversion truncates a product
    // just below that, hence 12287, and the voltage read back is one count under the request.
    EXPECT_EQ(configPN.kphiA, 12287.0);
    EXPECT_EQ(configPN.kphiB, -1.0);
    EXPECT_DOUBLE_EQ(Automeasure_config_getKphi_converted(d), 12287 * 2.44140625e-5);  // 0.299975586 V
    // The plain getter returns the raw counts; only the converted one multiplies by the volts per
    // count.
    EXPECT_EQ(Automeasure_config_getKphi(d), 12287.0);
    // With board A no longer selected the same setter writes kphiB: 1.0 V gives 40960 counts, and
    // kphiA keeps its 12287.
    fake_setResult(Device_isPhaseNoiseAlgBoardASelected, 0);
    EXPECT_EQ(Automeasure_configPN_setKphi(d, 1.0), 0);
    EXPECT_EQ(configPN.kphiB, 40960.0);
    EXPECT_EQ(configPN.kphiA, 12287.0);
}

TEST_F(EngineTest, DetectFlagsFollowTheirRedoPolicies)
{
    struct Case {
        int redo;
        // The do flag expected after one query: policy 0 keeps it armed for the next run, 1 and 2
        // use it up.
        int left;
    };
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{2, 0}}) {
        configPN.doFrequency = configPN.doAttenuation = configPN.doKphi = 1;
        configPN.redoFrequency = configPN.redoAttenuation = configPN.redoKphi = c.redo;
        // The query returns the flag as it was before the policy is applied, so it answers 1 in
        // all three cases. Asking has a side effect: with policy 1 or 2 a second query would find
        // the flag cleared.
        EXPECT_EQ(config_doFrequency(d), 1);
        EXPECT_EQ(config_doAttenuation(d), 1);
        EXPECT_EQ(config_doKphi(d), 1);
        EXPECT_EQ(configPN.doFrequency, c.left) << c.redo;
        EXPECT_EQ(configPN.doAttenuation, c.left) << c.redo;
        EXPECT_EQ(configPN.doKphi, c.left) << c.redo;
    }
    // The reset re-arms all but "never"; the frequency initialisation of
    // the active record is cleared.
    configPN.redoIfGain = 2;
    // Starts disarmed under policy 2, so a reset that armed every flag would show up here.
    configPN.doIfGain = 0;
    configPN.freqInit = 1;
    configPN.skipPowerReading = 1;
    EXPECT_EQ(Automeasure_configPN_resetDetectFlags(d), 0);
    EXPECT_EQ(configPN.doFrequency, 0);  // redo 2 from the loop
    EXPECT_EQ(configPN.doIfGain, 0);
    EXPECT_EQ(configPN.freqInit, 0);
    EXPECT_EQ(configPN.skipPowerReading, 0);
    // This is where policies 1 and 2 part: both lose the flag on a query, but a reset arms it
    // again only under 1. doFrequency is 0 at this point and must come back as 1.
    configPN.redoFrequency = 1;
    EXPECT_EQ(Automeasure_config_resetDetectFlags(d), 0);
    EXPECT_EQ(configPN.doFrequency, 1);

    // Redo 0 of the search redoes Kphi every run too.
    configPN.redoKphi = 2;
    // A policy other than 0 does not reach Kphi, so redoKphi stays 2; passing 0 below overwrites
    // it with 0.
    EXPECT_EQ(Automeasure_config_setRedoFrequency(d, 1), 0);
    EXPECT_EQ(configPN.redoKphi, 2);
    EXPECT_EQ(Automeasure_configPN_setRedoFrequency(d, 0), 0);
    EXPECT_EQ(configPN.redoKphi, 0);
    EXPECT_EQ(Automeasure_config_getRedoFrequency(d), 0);
}

TEST_F(EngineTest, RowsActOnTheRecordTheyName)
{
    // Mode 6 makes configVCO.configPN the active record, so a row that writes the active one can
    // be told from a row that always writes configPN. The slot's prefix does not settle which it
    // is: below, a configPN_ setter for the duty cycle lands in the VCO record.
    ASSERT_EQ(Automeasure_config_setMeasurementMode(d, 6), 0);  // VCO: another active record
    PnConfig& vco = configVCO.configPN;
    // Given in the wrong order, the minimum is pulled down to the maximum and both ends become
    // 1e9; the two are not swapped. An ordered pair is stored as it is.
    const double range[2] = {2e9, 1e9};
    EXPECT_EQ(Automeasure_config_setAutoFreqRange(d, range), 0);
    EXPECT_EQ(vco.autoFrequencyMin, 1e9);
    EXPECT_EQ(vco.autoFrequencyMax, 1e9);
    EXPECT_EQ(Automeasure_config_getAutoFreqRange(d)[1], 1e9);
    const double ordered[2] = {1e6, 3e9};
    Automeasure_config_setAutoFreqRange(d, ordered);
    EXPECT_EQ(Automeasure_config_getAutoFreqRange(d)[0], 1e6);

    EXPECT_EQ(Automeasure_config_disableAutoFrequency(d), 0);
    EXPECT_EQ(vco.autoFrequency, 0);
    // The plain record still has its automatic search on, and the configPN_ query that follows
    // reads this record and not the active one.
    EXPECT_EQ(configPN.autoFrequency, 1);
    EXPECT_EQ(Automeasure_configPN_isAutoFrequency(d), 1);
    EXPECT_EQ(Automeasure_configPN_setSpurThreshold(d, 33.0), 0);
    EXPECT_EQ(configPN.spurThreshold, 33.0);
    EXPECT_EQ(Automeasure_configPN_setdutyCycle(d, 0.25), 0);
    EXPECT_EQ(vco.dutyCycle, 0.25);
    EXPECT_EQ(Automeasure_configPN_getdutyCycle(d), 0.25);
    // The two records get references with different answers: 5 maps to 4 and 0 maps to 1. A result
    // of 4 therefore proves that the active VCO record was read.
    vco.reference = 5;
    configPN.reference = 0;
    EXPECT_EQ(Automeasure_configPN_getReference(d), 4);
    EXPECT_EQ(Automeasure_configPN_setFunctionRange(d, 100.0f, 2e6f), 0);
    EXPECT_EQ(configPN.statisticsStart, 100.0);
    EXPECT_EQ(configPN.statisticsStop, 2e6);
    EXPECT_EQ(Automeasure_config_setVCODUTType(d, 1), 0);
    EXPECT_EQ(Automeasure_config_getVCODUTType(d), 1);
    EXPECT_EQ(Automeasure_configPN_setIFpath(d, 3.0), 0);
    EXPECT_EQ(configPN.ifPath, 3.0);
    // Giving a path explicitly leaves the automatic path reported as off.
    EXPECT_EQ(Automeasure_configPN_isAutoIFpath(d), 0);
    EXPECT_EQ(Automeasure_config_getMeasurementMode(d), 6);
    EXPECT_EQ(Automeasure_getMaxSpurThreshold(d), 70.0);
    EXPECT_EQ(Automeasure_getMinSmoothingAperture(d), 0.05);
    EXPECT_EQ(Automeasure_configPN_getMaxReferenceSens(d, 1), 100000.0);

    // The pulse: stored, then the device configures it.
    fake_takeCalls();
    EXPECT_EQ(Automeasure_config_enablePulse(d), 0);
    EXPECT_EQ(Automeasure_config_getPulseStatus(d), 1);
    EXPECT_EQ(fake_takeCalls(), std::vector<std::string>{"Device_configPulse()"});

    // The reference mapping of the active record.
    const int commands[] = {1, 0, 2, -1, 3, 4, -1};
    // The index into commands is the stored reference. 3 and 6 have no command number and read as
    // -1, while 0 and 1 come out exchanged.
    for (int reference = 0; reference <= 6; reference++) {
        vco.reference = reference;
        EXPECT_EQ(Automeasure_configPN_getReference(d), commands[reference]) << reference;
    }
}

TEST_F(EngineTest, MethodsWithOneChannelNeedAnotherReference)
{
    // Set directly in the record, so that only the method setter is under test. With reference 0
    // it refuses methods 1 and 0 and keeps 2; with reference 4 it accepts method 1.
    configPN.reference = 0;
    configPN.measurementMethod = 2;
    EXPECT_EQ(Automeasure_configPN_setMeasurementMethod(d, 1), -224);
    EXPECT_EQ(Automeasure_configPN_setMeasurementMethod(d, 0), -224);
    EXPECT_EQ(configPN.measurementMethod, 2);
    configPN.reference = 4;
    EXPECT_EQ(Automeasure_configPN_setMeasurementMethod(d, 1), 0);
    EXPECT_EQ(configPN.measurementMethod, 1);
}

TEST_F(EngineTest, DeviceFrequencyRangeInWholeHertz)
{
    // The second field of the lower limit has its top bit set, yet the result must be exactly 5e6:
    // only the first field counts. Static storage keeps the structs alive as long as the fake
    // holds their addresses.
    static ZrFrequency low{5000000, 0x8000000000000000ull}, high{44000000000, 0};
    fake_setResult(Device_getFrequencyMin, &low);
    fake_setResult(Device_getFrequencyMax, &high);
    EXPECT_EQ(Automeasure_config_getMinFrequency(d), 5e6);
    EXPECT_EQ(Automeasure_config_getMaxFrequency(d), 44e9);
    // A null pointer from the device must give 0.0 and must not be dereferenced.
    fake_setResult(Device_getFrequencyMax, nullptr);
    EXPECT_EQ(Automeasure_config_getMaxFrequency(d), 0.0);
}

TEST_F(EngineTest, TuneLimitsAreAppliedPerChannelAndReadBack)
{
    // The read-back values differ from the 2.8 requested below, so the checks can tell a stored
    // read-back from a stored request.
    fake_setResult(Device_getVoutExtPosVoltage, 2.75);
    fake_setResult(Device_getExternalTuneOutputVoltage, 1.25);
    EXPECT_EQ(Automeasure_config_setTuneExtRefMaxVoltage(d, 2, 2.8), 0);
    // The voltage calls carry no channel, so the board has to be selected first. Limit and output
    // are both read while B is still selected, and A is selected again at the end.
    const std::vector<std::string> expected = {"Device_selectPhaseNoiseAlgBoardB()", "Device_setVoutExtPosVoltage(2.8)",
                                               "Device_getVoutExtPosVoltage()", "Device_getExternalTuneOutputVoltage()",
                                               "Device_selectPhaseNoiseAlgBoardA()"};
    EXPECT_EQ(fake_takeCalls(), expected);
    // Channels count from 1 and the arrays from 0: channel 2 is index 1.
    EXPECT_EQ(config.extRefMaxVoltage[1], 2.75);
    EXPECT_EQ(config.extRefVoltage[1], 1.25);
    EXPECT_EQ(Automeasure_config_getTuneExtRefMaxVoltage(d, 2), 2.75);

    // A refusal of the device is returned at once, board B still selected.
    fake_setResult(Device_setVoutIntNegVoltage, -240);
    EXPECT_EQ(config_setTuneIntRefMinVoltage(d, 2, 0.1), -240);
    EXPECT_EQ(fake_takeCalls(),
              (std::vector<std::string>{"Device_selectPhaseNoiseAlgBoardB()", "Device_setVoutIntNegVoltage(0.1)"}));
    // Other channels.
    EXPECT_EQ(Automeasure_config_setTuneExtRefMinVoltage(d, 3, 1.0), -224);
    // The channel is checked before a board is selected, so a bad one leaves the selection as it
    // was.
    EXPECT_TRUE(fake_takeCalls().empty());
    // These getters answer an unknown channel with a fixed voltage instead of -224, and the value
    // depends on the getter: -100 here, 100 in the next two.
    EXPECT_EQ(Automeasure_config_getTuneExtRefMinVoltage(d, 0), -100.0);
    EXPECT_EQ(Automeasure_config_getTuneExtRefMaxVoltage(d, 3), 100.0);
    EXPECT_EQ(config_getTuneIntRefMinVoltage(d, 3), 100.0);

    // The limits of the reference in use.
    config.intRefMaxVoltage[0] = 12.0;
    config.extRefMaxVoltage[0] = 3.0;
    // Reference 1 takes the internal limit of 12 V and reference 5 the external one of 3 V; index
    // 0 is channel A.
    configPN.reference = 1;
    EXPECT_EQ(config_getTuneVoltMaxA(d), 12.0);
    configPN.reference = 5;
    EXPECT_EQ(config_getTuneVoltMaxA(d), 3.0);

    // The selected channel's tune output.
    fake_setResult(Device_isPhaseNoiseAlgBoardASelected, 0);
    fake_setResult(Device_getTuneOutputVoltage, 6.5);
    EXPECT_EQ(Automeasure_config_setTuneIntRefVoltage(d, 7.0), 0);
    // Board B is selected, hence index 1, and the stored value is the 6.5 the device reports, not
    // the 7.0 requested.
    EXPECT_EQ(config.intRefVoltage[1], 6.5);
    EXPECT_EQ(Automeasure_config_getTuneIntRefVoltage(d), 6.5);
    fake_setResult(Device_setExternalTuneOutputVoltage, -200);
    config.extRefVoltage[1] = 9.0;
    EXPECT_EQ(Automeasure_config_setTuneExtRefVoltage(d, 1.0), -200);
    EXPECT_EQ(config.extRefVoltage[1], 9.0);  // nothing read back
}

TEST_F(EngineTest, DutTuneAndSupplyOutputsAreReadBack)
{
    fake_setResult(Device_getDutTuneOutputVoltage, 4.5);
    fake_setResult(Device_isDutTuneOutputVoltageEnabled, 1);
    EXPECT_EQ(Automeasure_config_setTuneDutVoltage(d, 4.6), 0);
    EXPECT_EQ(Automeasure_config_getTuneDutVoltage(d), 4.5);
    EXPECT_EQ(Automeasure_config_enableTuneDutVoltage(d), 0);
    EXPECT_EQ(Automeasure_config_isTuneDutVoltageEnabled(d), 1);
    // Setter and getter both ran, yet each value is read from the device just once. A second read
    // in either of them would break this exact list.
    EXPECT_EQ(fake_takeCalls(), (std::vector<std::string>{"Device_setDutTuneOutputVoltage(4.6)",
                                                          "Device_getDutTuneOutputVoltage()",
                                                          "Device_enableDutTuneOutputVoltage()",
                                                          "Device_isDutTuneOutputVoltageEnabled()"}));

    fake_setResult(Device_getSupplyOutputVoltage, 11.9);
    fake_setResult(Device_isSupplyOutputEnabled, 1);
    fake_setResult(Device_getSupplyOutputVoltageMax, 15.0);
    EXPECT_EQ(Automeasure_config_setSupplyVoltage(d, 2, 12.0), 0);
    EXPECT_EQ(Automeasure_config_getSupplyVoltage(d, 2), 11.9);
    EXPECT_EQ(Automeasure_config_enableSupplyOutput(d, 1), 0);
    EXPECT_EQ(Automeasure_config_isSupplyOutputEnabled(d, 1), 1);
    // No setter ran for this limit, so the getter itself asks the device and keeps the answer in
    // the record, at index 1 for output 2.
    EXPECT_EQ(Automeasure_config_getSupplyVoltageMax(d, 2), 15.0);
    EXPECT_EQ(config.supplyVoltageMax[1], 15.0);
    EXPECT_EQ(fake_takeCalls(),
              (std::vector<std::string>{"Device_setSupplyOutputVoltage(2, 12)", "Device_getSupplyOutputVoltage(2)",
                                        "Device_enableSupplyOutput(1)", "Device_isSupplyOutputEnabled(1)",
                                        "Device_getSupplyOutputVoltageMax(2)"}));

    // Other outputs are refused without a call.
    EXPECT_EQ(Automeasure_config_getSupplyVoltage(d, 3), -224.0);
    EXPECT_EQ(Automeasure_config_getSupplyVoltageMin(d, 0), -224.0);
    // Outputs are numbered 1 and 2; 0 and 3 fall just outside on either side.
    EXPECT_EQ(Automeasure_config_setSupplyVoltage(d, 3, 1.0), -224);
    EXPECT_EQ(Automeasure_config_disableSupplyOutput(d, 0), -224);
    EXPECT_EQ(Automeasure_config_isSupplyOutputEnabled(d, 3), 1);
    EXPECT_TRUE(fake_takeCalls().empty());
}

TEST(MeasureTableRows, AliasesAndUnboundOperations)
{
    // Rows bound under another slot's name.
    for (const char* alias :
         {"Automeasure_getMinSpurThreshold", "Automeasure_getMaxSpurThreshold", "Automeasure_getMinSmoothingAperture",
          "Automeasure_getMaxSmoothingAperture", "Automeasure_configPN_getdutyCycle", "Automeasure_configPN_setdutyCycle",
          "Automeasure_configPN_getpulseRate", "Automeasure_configPN_setpulseRate", "Automeasure_configPN_setIFpath",
          "Automeasure_configPN_isAutoIFpath", "Automeasure_getStageFromOffset"}) {
        const OpInfo* op = automeasure_findOp(alias);
        // Must stop the test on a missing name, since the next line dereferences op.
        ASSERT_NE(op, nullptr) << alias;
        EXPECT_TRUE(op->bound()) << alias;
    }
    // Operations the pipeline calls itself have no slot of their name.
    for (const char* unbound :
         {"config_setPoints", "configHW_setAttenuation", "configHW_setIFgain", "config_getTuneVoltMinA",
          "config_getTuneVoltMinB", "config_getTuneVoltMaxA", "config_getTuneVoltMaxB", "config_setTuneIntRefMinVoltage",
          "config_getTuneIntRefMinVoltage", "config_setTuneIntRefMaxVoltage", "config_getTuneIntRefMaxVoltage",
          "configVCO_resetDetectFlags", "config_doFrequency", "config_doAttenuation", "config_doKphi"}) {
        // The prefix is added because slots carry it. These functions are reached by a direct
        // call, as the tests above do with config_doKphi and config_getTuneVoltMaxA.
        EXPECT_EQ(automeasure_findOp(("Automeasure_" + std::string(unbound)).c_str()), nullptr) << unbound;
        // Looks through the binding rows as well, so a row with such a name is caught even if the
        // lookup by name does not find it.
        for (const AutomeasureBinding& row : automeasureBindings)
            EXPECT_STRNE(row.binding.name, ("Automeasure_" + std::string(unbound)).c_str());
    }
}

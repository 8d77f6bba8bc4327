// [SOURce<n>] on the tree kit: the branch and its suffix, the typed rows
// with their push lists, the keyword, event, count and list rows, the
// reference lock flag, the small rows of their own, and what the analyser
// serves of them.
#include <cstring>
#include <string>

#include "device/device_table.h"
#include "remote/scpi/scpi_units.h"
#include "scpi_tree/scpi_tree.h"
#include "scpi_tree/tree_nodes.h"
#include "scpi_tree/tree_typed.h"
#include "tests/support/panel_port.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

ZrFrequency hertz(int64_t integer)
{
    return ZrFrequency{integer, 0};
}

// Values the getters hand out by pointer.
ZrFrequency fixedFrequency = hertz(5000000000);
ZrFrequency minimumFrequency = hertz(100000);
ZrFrequency maximumFrequency = hertz(26500000000);
ZrPower fixedPower = -10.0f;

void frequencyLimits()
{
    fake_setResult(Device_getFrequencyMin, &minimumFrequency);
    fake_setResult(Device_getFrequencyMax, &maximumFrequency);
    fake_setResult(Device_getFrequency, &fixedFrequency);
}

TEST_F(TreeKit, SourceBranchAndItsSuffix)
{
    const TreeCase cases[] = {
        // SOURce written or not, suffix 1 or none: the same row.
        {"FREQ?", P::Analyser, "5000000000.00000000000000000000", "", "Device_getFrequencyFixed()", "", "", "",
         [] { fake_setResult(Device_getFrequencyFixed, &fixedFrequency); }},
        {"SOUR:FREQ:CW?", P::Analyser, "5000000000.00000000000000000000", "", "Device_getFrequencyFixed()", "", "",
         "SOUR:FREQ:", [] { fake_setResult(Device_getFrequencyFixed, &fixedFrequency); }},
        {"SOUR1:FREQ:FIX?", P::Analyser, "5000000000.00000000000000000000", "", "Device_getFrequencyFixed()", "", "",
         "SOUR:FREQ:", [] { fake_setResult(Device_getFrequencyFixed, &fixedFrequency); }},
        // Another suffix ends the unit before any child, queries included.
        {"SOUR2:FREQ?", P::Analyser, "", "-113", "", "", "", "SOUR:"},
        // With the select slot bound the suffix goes to it.
        {"SOUR2:FREQ?", P::Analyser, "5000000000.00000000000000000000", "",
         "Device_setSourceIndex(2) Device_getFrequencyFixed()", "", "", "SOUR:",
         [] {
             fake_bind(Device_setSourceIndex);
             fake_setResult(Device_getFrequencyFixed, &fixedFrequency);
         }},
        {"SOUR3:FREQ?", P::Analyser, "", "-222", "Device_setSourceIndex(3)", "", "", "SOUR:",
         [] { fake_bind(Device_setSourceIndex, -222); }},
        // A written SOURce whose children all miss is -113; a unit that
        // matches no child reaches the second chain.
        {"SOUR:FOO?", P::Analyser, "", "-113", "", "", "", "SOUR:"},
        {"STAT:OPER:COND?", P::Analyser, "0", "", "", "", "", "STAT:OPER:"},
        // A child whose rows are all unbound ends the unit with -113.
        {"DME:STAT?", P::Analyser, "", "-113", "", "", "", "DME:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, SourceTypedRows)
{
    const TreeCase cases[] = {
        // The three forms of the fixed frequency make the same call; the
        // limits are read first, the value clamped, the push follows.
        {"FREQ 1 GHz", P::All, "", "",
         "Device_getFrequencyMin() Device_getFrequencyMax() Device_setFrequencyFixed(1000000000) Device_getFrequency()",
         "FREQ 5000000000.00000000000000000000\n", ":FREQ", "", frequencyLimits},
        {"SOUR:FREQ:CW 1 GHz", P::All, "", "",
         "Device_getFrequencyMin() Device_getFrequencyMax() Device_setFrequencyFixed(1000000000) Device_getFrequency()",
         "FREQ 5000000000.00000000000000000000\n", ":SOUR:FREQ", "SOUR:FREQ:", frequencyLimits},
        {"FREQ:FIX 1 GHz", P::All, "", "",
         "Device_getFrequencyMin() Device_getFrequencyMax() Device_setFrequencyFixed(1000000000) Device_getFrequency()",
         "FREQ 5000000000.00000000000000000000\n", ":FREQ", "FREQ:", frequencyLimits},
        {"FREQ 100 GHz", P::All, "", "",
         "Device_getFrequencyMin() Device_getFrequencyMax() Device_setFrequencyFixed(26500000000) "
         "Device_getFrequency()",
         "FREQ 5000000000.00000000000000000000\n", ":FREQ", "", frequencyLimits},
        {"FREQ? MAX", P::All, "26500000000.00000000000000000000", "", "Device_getFrequencyMax()", "", "", "",
         frequencyLimits},
        {"FREQ? MIN,1", P::All, "", "-108", "", "", "", ""},
        // A failed setting pushes nothing.
        {"FREQ 1 GHz", P::All, "", "-222", "Device_getFrequencyMin() Device_getFrequencyMax() Device_setFrequencyFixed(1000000000)",
         "", "", "", [] { fake_setResult(Device_setFrequencyFixed, -222); }},
        // FREQ:STEP: the frequency group, the sweep count, the power step, in order.
        {"FREQ:STEP 1 MHz", P::All, "", "",
         "Device_setFrequencyStep(1000000) Device_getFrequencyCenter() Device_getFrequencySpan() "
         "Device_getFrequencyStart() Device_getFrequencyStop() Device_getFrequencyStep() Device_getSweepCount() "
         "Device_getPowerStep()",
         "FREQ:CENT \nFREQ:SPAN \nFREQ:STAR \nFREQ:STOP \nFREQ:STEP \nSWE:COUN 0\nPOW:STEP 0\n", ":FREQ:STEP",
         "FREQ:"},
        // A dash is no form: no limits on FREQ:STEP, no setting on FREQ:EXACt.
        {"FREQ:STEP? MAX", P::All, "", "-113", "", "", "", "FREQ:"},
        {"FREQ:EXAC 1", P::All, "", "-113", "", "", "", "FREQ:"},
        // POW:STEP[:LINear]: the power group, the count, the frequency step.
        {"POW:STEP:LIN 1", P::All, "", "",
         "Device_getPowerStepMin() Device_getPowerStepMax() Device_setPowerStep(1) Device_getPowerCenter() "
         "Device_getPowerSpan() Device_getPowerStart() Device_getPowerStop() Device_getPowerStep() "
         "Device_getSweepCount() Device_getFrequencyStep()",
         "POW:CENT 0\nPOW:SPAN 0\nPOW:STAR 0\nPOW:STOP 0\nPOW:STEP 0\nSWE:COUN 0\nFREQ:STEP \n", ":POW:STEP",
         "POW:STEP:"},
        // The amplitude chain: every shorter form is the same leaf.
        {"POW:LEV:IMM:AMPL?", P::All, "-10.000000", "", "Device_getPowerFixed()", "", "", "POW:LEV:IMM:",
         [] { fake_setResult(Device_getPowerFixed, &fixedPower); }},
        {"POW:IMM?", P::All, "-10.000000", "", "Device_getPowerFixed()", "", "", "POW:",
         [] { fake_setResult(Device_getPowerFixed, &fixedPower); }},
        {"POW:LEV:FOO?", P::All, "", "-113", "", "", "", "POW:LEV:"},
        // The pushes come from the panel never.
        {"SWE:TRIG:OUTP:PWID 1us", P::All, "", "",
         "Device_getSweepTriggerOutputWidthMin() Device_getSweepTriggerOutputWidthMax() "
         "Device_setSweepTriggerOutputWidth(1e-06) Device_getSweepTriggerOutputDelay()",
         "SWE:TRIG:OUTP:DEL 0.0\n", ":SWE:TRIG:OUTP:PWID", "SWE:TRIG:OUTP:"},
        // Index rows take the node's suffix, 0x7fffffff without one.
        {"SUPP2:VOLT 5", P::All, "", "",
         "Automeasure_config_getSupplyVoltageMin(2) Automeasure_config_getSupplyVoltageMax(2) "
         "Automeasure_config_setSupplyVoltage(2, 5)",
         "", ":SUPP:VOLT", "SUPP:", [] { fake_setResult(Automeasure_config_getSupplyVoltageMax, 12.0); }},
        {"SUPP:VOLT 5", P::All, "", "",
         "Automeasure_config_getSupplyVoltageMin(2147483647) Automeasure_config_getSupplyVoltageMax(2147483647) "
         "Automeasure_config_setSupplyVoltage(2147483647, 5)",
         "", ":SUPP:VOLT", "SUPP:", [] { fake_setResult(Automeasure_config_getSupplyVoltageMax, 12.0); }},
        {"TUNE:REF2:MIN 1.5", P::All, "", "", "Automeasure_config_setTuneExtRefMinVoltage(2, 1.5)", "",
         ":TUNE:REF:MIN", "TUNE:REF:"},
        // Modulation depths and deviations with their units.
        {"AM 30 PCT", P::All, "", "",
         "Device_getAmDepthMin() Device_getAmDepthMax() Device_setAmDepth(0.3) Device_getAmDepth()",
         "AM:DEPT 0.000000000\n", ":AM", "", [] { fake_setResult(Device_getAmDepthMax, 1.0); }},
        {"AM 0.3", P::All, "", "",
         "Device_getAmDepthMin() Device_getAmDepthMax() Device_setAmDepth(0.3) Device_getAmDepth()",
         "AM:DEPT 0.000000000\n", ":AM", "", [] { fake_setResult(Device_getAmDepthMax, 1.0); }},
        {"FM:DEV 10 kHz", P::All, "", "",
         "Device_getFmDeviationMin() Device_getFmDeviationMax() Device_setFmDeviation(10000) Device_getFmDeviation()",
         "FM:DEV 0.000000000\n", ":FM:DEV", "FM:", [] { fake_setResult(Device_getFmDeviationMax, 1e6); }},
        {"LFO:DAC 512", P::All, "", "", "Device_setFuncoutDac(512)", "", ":LFO:DAC", "LFO:"},
        {"LFO:DAC?", P::All, "", "-113", "", "", "", "LFO:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, PowerWithoutUnitIsDbmFromThePanelOnly)
{
    bind(Profile::All);
    ASSERT_EQ(scpi_unit_setPowerUnit("dBuV"), 0);
    EXPECT_EQ(unit("POW -10"), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(calls(), "Device_getPowerMin() Device_getPowerMax() Device_setPowerFixed(-116.99) Device_getPower()");
    EXPECT_EQ(pushes(), "POW 0\n");
    EXPECT_EQ(unit("POW -10", &link_hc), "");
    EXPECT_EQ(calls(), "Device_getPowerMin() Device_getPowerMax() Device_setPowerFixed(-10)");
    EXPECT_EQ(pushes(), "");
}

TEST_F(TreeKit, SourceKeywordRows)
{
    const TreeCase cases[] = {
        // Accepted keywords: unknown ones change nothing and still push.
        {"FREQ:MODE XYZ", P::All, "", "",
         "Device_isFrequencyModeFixed() Device_isFrequencyModeSweep() Device_isFrequencyModeList() "
         "Device_isFrequencyModeChirp()",
         "FREQ:MODE FIX\n", ":FREQ:MODE", "FREQ:", [] { fake_setResult(Device_isFrequencyModeFixed, 1); }},
        {"FREQ:MODE CW", P::All, "", "",
         "Device_setFrequencyModeFixed() Device_isFrequencyModeFixed() Device_isFrequencyModeSweep() "
         "Device_isFrequencyModeList() Device_isFrequencyModeChirp()",
         "", ":FREQ:MODE", "FREQ:", nullptr},
        {"FREQ:MODE", P::All, "", "-109", "", "", "", "FREQ:"},
        {"FREQ:MODE?", P::All, "SWE", "", "Device_isFrequencyModeFixed() Device_isFrequencyModeSweep()", "", "",
         "FREQ:", [] { fake_setResult(Device_isFrequencyModeSweep, 1); }},
        {"FREQ:RES XYZ", P::All, "", "-113", "", "", "", "FREQ:"},
        // -113 for both.
        {"PHAS:MODE", P::All, "", "-113", "", "", "", "PHAS:"},
        {"PHAS:MODE XYZ", P::All, "", "-113", "", "", "", "PHAS:"},
        {"SWE:DIR XYZ", P::All, "", "-113", "", "", "", "SWE:"},
        {"FM:SOUR XYZ", P::All, "", "-113", "", "", "", "FM:"},
        {"FM:INT:SHAP", P::All, "", "-109", "", "", "", "FM:INT:"},
        {"SWE:TRIG:TYPE XYZ", P::All, "", "",
         "Device_getSweepTriggerTypeNormal() Device_getSweepTriggerTypePoint()", "", ":SWE:TRIG:TYPE", "SWE:TRIG:"},
        // The ALC bandwidth: -224 for every wrong setting, one predicate answers.
        {"POW:ALC:BAND", P::All, "", "-224", "", "", "", "POW:ALC:"},
        {"POW:ALC:BAND XYZ", P::All, "", "-224", "", "", "", "POW:ALC:"},
        {"POW:ALC:BAND LOW", P::All, "", "", "Device_setAlcBandwidthLow()", "", ":POW:ALC:BAND", "POW:ALC:",
         [] { fake_setResult(Device_setAlcBandwidthLow, -200); }},
        {"POW:ALC:BAND HIGH", P::None, "", "-224", "", "", "", "POW:ALC:"},
        {"POW:ALC:BWID?", P::All, "HIGH", "", "Device_isAlcBandwidthLow()", "", "", "POW:ALC:"},
        {"POW:ALC:BAND?", P::All, "LOW", "", "Device_isAlcBandwidthLow()", "", "", "POW:ALC:",
         [] { fake_setResult(Device_isAlcBandwidthLow, 1); }},
        {"POW:ALC:BWID:AUTO ON", P::All, "", "", "Device_enableAlcBandwidthAuto()", "", ":POW:ALC:BWID:AUTO",
         "POW:ALC:BWID:"},
        {"POW:ALC:BAND:AUTO ON", P::All, "", "", "Device_enableAlcBandwidthAuto()", "", ":POW:ALC:BAND:AUTO",
         "POW:ALC:BAND:"},
        // The reference source: two keywords for one setter, a push, the lock flag.
        {"ROSC:SOUR CIN", P::All, "", "",
         "Device_setReferenceSourceExternalSysClock() Device_isReferenceSourceExternalVariable() "
         "Device_isReferenceSourceExternal()",
         "ROSC:SOUR INT\n", ":ROSC:SOUR", "ROSC:"},
        {"ROSC:SOUR FOO", P::All, "", "-113", "", "", "", "ROSC:"},
        {"ROSC:SOUR?", P::All, "CIN", "",
         "Device_isReferenceSourceInternal() Device_isReferenceSourceExternal() Device_isDirectIF() "
         "Device_isDirectCNT() Device_isReferenceSourceExternalAmpAtt() Device_isReferenceSourceSlave() "
         "Device_isReferenceSourceFreeRun() Device_isReferenceSourceExternalVariable() "
         "Device_isReferenceSourceExternalSysClock()",
         "", "", "ROSC:", [] { fake_setResult(Device_isReferenceSourceExternalSysClock, 1); }},
        // The LF source answers its long forms, even behind a count error.
        {"LFO:SOUR? 1", P::All, "LFGenerator", "-108", "Device_isFuncoutSourcePulm() Device_isFuncoutSourceLfg()", "",
         "", "LFO:", [] { fake_setResult(Device_isFuncoutSourceLfg, 1); }},
        // Set and asked as the slots are; any nonzero selection answers LOW.
        {"AM:HPAS LOW", P::All, "", "", "Device_setAmHighpass(1)", "", ":AM:HPAS", "AM:",
         [] { fake_setResult(Device_setAmHighpass, -200); }},
        {"AM:HPAS XYZ", P::None, "", "", "", "", ":AM:HPAS", "AM:"},
        {"AM:HPAS?", P::None, "HIGH", "", "", "", "", "AM:"},
        {"AM:HPAS?", P::All, "LOW", "", "Device_getAmHighpass()", "", "", "AM:",
         [] { fake_setResult(Device_getAmHighpass, 7); }},
        {"TUNE:POL INV", P::All, "", "", "Device_setCPPolarity(1)", "", ":TUNE:POL", "TUNE:"},
        {"TUNE:POL FOO", P::None, "", "", "", "", ":TUNE:POL", "TUNE:"},
        {"TUNE:POL?", P::All, "", "-113", "", "", "", "TUNE:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// Spurs at the given hertz, written as the device fills the tree's list.
std::vector<int64_t> scriptedSpurs;
void spursAt(std::vector<int64_t> spurs)
{
    scriptedSpurs = std::move(spurs);
    Device_getSpurs = [](DeviceRecord*, ZrFrequency* list, int capacity, int32_t* count) {
        fake_log("spurs " + std::to_string(capacity) + " " + std::to_string(*count));
        *count = int32_t(scriptedSpurs.size());
        for (size_t i = 0; i < scriptedSpurs.size() && int(i) < capacity; ++i)
            list[i] = ZrFrequency{scriptedSpurs[i], 0};
        return -200;  // not the row's
    };
}

TEST_F(TreeKit, SpursAndAttenuationLists)
{
    bind(Profile::All);
    spursAt({1500, 2000, 3250});
    EXPECT_EQ(unit("FREQ:SPUR? 5"), "1500,2000,3250");  // the parameters are not looked at
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(calls(), "spurs 100 0");
    spursAt({});
    EXPECT_EQ(unit("FREQ:SPUR?"), "");
    EXPECT_EQ(errors(), "");
    // A device that reports more than the list holds is read to the list's end.
    spursAt(std::vector<int64_t>(150, 7));
    std::string hundred = "7";
    for (int i = 1; i < 100; ++i)
        hundred += ",7";
    EXPECT_EQ(unit("FREQ:SPUR?", nullptr, 512), hundred);
    EXPECT_EQ(errors(), "");
    // Long spurs in a short answer: the items that fit, -400, nothing past the size.
    spursAt(std::vector<int64_t>(100, 12345678901234));
    EXPECT_EQ(unit("FREQ:SPUR?", nullptr, 64), "12345678901234,12345678901234,12345678901234,12345678901234");
    EXPECT_EQ(errors(), "-400");
    EXPECT_EQ(std::string(answer + 64, sizeof answer - 64), std::string(sizeof answer - 64, '\x55'));
    EXPECT_EQ(unit("FREQ:SPUR"), "");
    EXPECT_EQ(errors(), "-113");
    calls();

    Device_getAvailableAttenuations = [](DeviceRecord*, ZrPower* list, int32_t* count) {
        list[0] = 0.0f;
        list[1] = 10.5f;
        *count = 2;
        return 0;
    };
    EXPECT_EQ(unit("POW:ATT:LIST?"), "0.000000,10.500000");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(unit("POW:ATT:LIST?", nullptr, 12), "0.000000,");  // the separator fits, the second item not
    EXPECT_EQ(errors(), "-400");
    EXPECT_EQ(unit("POW:ATT:LIST? 1"), "");
    EXPECT_EQ(errors(), "-108");
    Device_getAvailableAttenuations = [](DeviceRecord*, ZrPower*, int32_t* count) {
        *count = 3;
        return -241;
    };
    EXPECT_EQ(unit("POW:ATT:LIST?"), "");
    EXPECT_EQ(errors(), "-241");
}

TEST_F(TreeKit, SourceEventCountAndListRows)
{
    const TreeCase cases[] = {
        // FREQ:MEAS calls its slot as it is: the default's 0 on the bare table.
        {"FREQ:MEAS", P::None, "", "", "", "", ":FREQ:MEAS", "FREQ:"},
        {"FREQ:MEAS", P::Analyser, "", "-240", "Device_measureFrequency()", "", "", "FREQ:",
         [] { fake_setResult(Device_measureFrequency, -240); }},
        {"FREQ:MEAS?", P::Analyser, "", "", "", "", "", "FREQ:"},
        {"FREQ:MEAS 5", P::Analyser, "", "-108", "", "", "", "FREQ:"},
        {"FREQ:MEAS", P::Analyser, "", "-113", "", "", "", "FREQ:", [] { Device_measureFrequency = nullptr; }},
        {"FREQ:MEAS:TIM 5", P::All, "", "-113", "", "", "", "FREQ:MEAS:"},
        {"FREQ:MEAS:CMIN 3", P::Analyser, "", "", "Device_setCounterMinimum(3)", "", ":FREQ:MEAS:CMIN",
         "FREQ:MEAS:"},
        // Sweep events: the trigger is the immediate one, SEQuence is optional.
        {"SWE:TRIG", P::All, "", "", "Device_executeSweepTriggerImmediate()", "", ":SWE:TRIG", "SWE:"},
        {"SWE:TRIG?", P::All, "", "-113", "", "", "", "SWE:"},
        {"SWE:FREQ:TRIG:SEQ:IMM", P::All, "", "", "Device_executeSweepTriggerImmediate()", "",
         ":SWE:TRIG:SEQ", "SWE:FREQ:TRIG:SEQ:"},
        {"SWE:TRIG:ABOR 1", P::All, "", "-108", "", "", "", "SWE:TRIG:"},
        {"SWE:TRIG:INIT", P::All, "", "", "Device_initSweepTriggerImmediate()", "", ":SWE:TRIG:INIT", "SWE:TRIG:"},
        {"SWE:TRIG:SOUR EXT", P::All, "", "",
         "Device_setSweepTriggerSourceExternal() Device_getSweepTriggerSourceImmediate() "
         "Device_getSweepTriggerSourceBus() Device_getSweepTriggerSourceExternal()",
         "", ":SWE:TRIG:SOUR", "SWE:TRIG:"},
        {"SWE:TRIG:SEQ:SOUR EXT", P::All, "", "",
         "Device_setSweepTriggerSourceExternal() Device_getSweepTriggerSourceImmediate() "
         "Device_getSweepTriggerSourceBus() Device_getSweepTriggerSourceExternal()",
         "", ":SWE:TRIG:SEQ:SOUR", "SWE:TRIG:SEQ:"},
        {"SWE:TRIG:SEQ:FOO", P::All, "", "-113", "", "", "", "SWE:TRIG:SEQ:"},
        // Count rows: INFinite sets 0 whatever the setter says, 0 answers INF.
        {"SWE:COUN INF", P::All, "", "", "Device_setSweepCount(0) Device_getSweepCount()", "SWE:COUN 0\n",
         ":SWE:COUN", "SWE:", [] { fake_setResult(Device_setSweepCount, -200); }},
        {"SWE:COUN?", P::All, "INF", "", "Device_getSweepCount()", "", "", "SWE:"},
        {"SWE:COUN?", P::All, "5", "", "Device_getSweepCount() Device_getSweepCount()", "", "", "SWE:",
         [] { fake_setResult(Device_getSweepCount, 5u); }},
        {"SWE:COUN? MAX", P::All, "9", "", "Device_getListSweepCountMax()", "", "", "SWE:",
         [] { fake_setResult(Device_getListSweepCountMax, 9u); }},
        {"SWE:COUN 12", P::All, "", "",
         "Device_getListSweepCountMin() Device_getListSweepCountMax() Device_setSweepCount(9) Device_getSweepCount()",
         "SWE:COUN 0\n", ":SWE:COUN", "SWE:", [] { fake_setResult(Device_getListSweepCountMax, 9u); }},
        {"SWE:COUN INF", P::None, "", "-113", "", "", "", "SWE:"},
        {"LIST:COUN INFinite", P::All, "", "", "Device_setListCount(0) Device_getListCount()", "LIST:COUN 0\n",
         ":LIST:COUN", "LIST:"},
        // SWE:POIN: as written, no clamping; three pushes.
        {"SWE:POIN X", P::All, "", "-224", "", "", "", "SWE:"},
        {"SWE:POIN 11", P::All, "", "",
         "Device_setSweepPoints(11) Device_getSweepPoints() Device_getPowerStep() Device_getFrequencyStep()",
         "SWE:POIN 0\nPOW:STEP 0\nFREQ:STEP \n", ":SWE:POIN", "SWE:"},
        // Blanking of invalid points.
        {"SWE:BLAN:INV 0", P::All, "", "", "Device_setSweepListBlankInvalidOff()", "", ":SWE:BLAN:INV",
         "SWE:BLAN:"},
        {"SWE:FREQ:BLAN:INV ON", P::All, "", "", "", "", ":SWE:BLAN:INV", "SWE:FREQ:BLAN:"},
        {"SWE:BLAN:INV THIS", P::All, "", "", "Device_setSweepListBlankInvalidThis()", "", ":SWE:BLAN:INV",
         "SWE:BLAN:"},
        {"SWE:BLAN:INV MAYBE", P::All, "", "-224", "", "", "", "SWE:BLAN:"},
        {"SWE:BLAN:INV?", P::All, "0", "", "Device_isSweepListBlankInvalidOff()", "", "", "SWE:BLAN:",
         [] { fake_setResult(Device_isSweepListBlankInvalidOff, 1); }},
        // LIST: the optional CURRent holds POINts alone.
        {"LIST:CURR:POIN?", P::All, "4", "", "Device_getListPoints()", "", "", "LIST:CURR:",
         [] { fake_setResult(Device_getListPoints, 4u); }},
        {"LIST:POIN?", P::All, "4", "", "Device_getListPoints()", "", "", "LIST:",
         [] { fake_setResult(Device_getListPoints, 4u); }},
        {"LIST:CURR:DEL?", P::All, "", "-113", "", "", "", "LIST:CURR:"},
        {"LIST:DEL:POIN?", P::All, "0", "", "Device_getDelayListPoints()", "", "", "LIST:DEL:"},
        {"LIST:MAN UP", P::All, "", "", "Device_setListManualUp()", "", ":LIST:MAN", "LIST:"},
        {"LIST:MAN 7", P::All, "", "",
         "Device_getListManualPointMin() Device_getListManualPointMax() Device_setListManualPoint(7)", "",
         ":LIST:MAN", "LIST:", [] { fake_setResult(Device_getListManualPointMax, 100u); }},
        {"LIST:MAN DOWN", P::Analyser, "", "-113", "", "", "", "LIST:"},
        {"LIST:TYPE FREQ", P::None, "", "", "", "", ":LIST:TYPE", "LIST:"},
        {"LIST:TYPE FREQ", P::None, "", "-113", "", "", "", "LIST:", [] { Device_setListTypeFrequency = nullptr; }},
        {"LIST:TYPE POW", P::All, "", "-113", "", "", "", "LIST:"},
        {"LIST:TYPE? 1", P::None, "FREQ", "-108", "", "", "", "LIST:"},
        // The lists: error 0, the continuation queues the list's own.
        {"LIST:FREQUENCY, 1GHz", P::All, "", "",
         "Device_setListFrequency(0, null) Device_setListFrequency(1, 1000000000) Device_setListFrequency(2, null)",
         "", ":LIST:FREQ", "LIST:"},
        {"LIST:FREQ, 1GHz", P::All, "", "-113", "", "", "", "LIST:"},
        {"LIST:FREQ 1GHz,2GHz", P::Analyser, "", "-113", "", "", ":LIST:FREQ", "LIST:"},
        {"LIST:FREQ:POIN?", P::All, "0", "", "Device_getFrequencyListPoints()", "", "", "LIST:FREQ:"},
        {"LIST:DWEL:FOO 1", P::All, "", "-113", "", "", "", "LIST:DWEL:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, ListOverSeveralBuffers)
{
    bind(Profile::All);
    EXPECT_EQ(buffers({"LIST:FREQ 1GHz,2GHz,", "3GHz,", "4GHz"}), "");
    EXPECT_EQ(calls(),
              "Device_setListFrequency(0, null) Device_setListFrequency(1, 1000000000) "
              "Device_setListFrequency(1, 2000000000) Device_setListFrequency(1, 3000000000) "
              "Device_setListFrequency(1, 4000000000) Device_setListFrequency(2, null)");
    EXPECT_EQ(errors(), "");
    // Uninstalled at the end: the next unit is a header again.
    EXPECT_EQ(unit("LIST:FREQ:POIN?"), "0");
}

TEST_F(TreeKit, ReferenceLockFlag)
{
    bind(Profile::All);
    EXPECT_EQ(unit("ROSC:LOCK:VAL?"), "0");  // no test since start
    fake_setResult(Device_checkReferencePhaselock, -200);
    EXPECT_EQ(unit("ROSC:LOCK:TEST"), "");
    EXPECT_EQ(errors(), "-200");
    EXPECT_EQ(unit("ROSC:LOCK:VAL?"), "1");  // ran, even though it failed
    // A changed external frequency clears it, from the panel too (no push there).
    EXPECT_EQ(unit("ROSC:EXT:FREQ 10 MHz", &link_hc), "");
    EXPECT_EQ(pushes(), "");
    EXPECT_EQ(unit("ROSC:LOCK:VAL? 1"), "0");
    EXPECT_EQ(errors(), "-108");
    unit("ROSC:LOCK:TEST");
    errors();
    // A failed change leaves it.
    fake_setResult(Device_setReferenceFrequency, -222);
    EXPECT_EQ(unit("ROSC:EXT:FREQ 10 MHz"), "");
    EXPECT_EQ(errors(), "-222");
    EXPECT_EQ(unit("ROSC:LOCK:VAL?"), "1");
    // The jump, the variable frequency and the source clear it and push.
    calls();
    EXPECT_EQ(unit("ROSC:EXT:FREQ:JUMP 5 MHz"), "");
    EXPECT_EQ(calls(), "Device_setReferenceFrequencyJump(5000000) Device_getReferenceFrequency()");
    EXPECT_EQ(pushes(), "ROSC:EXT:FREQ \n");
    EXPECT_EQ(unit("ROSC:LOCK:VAL?"), "0");
    unit("ROSC:LOCK:TEST");
    errors();
    EXPECT_EQ(unit("ROSC:SOUR EXT"), "");
    EXPECT_EQ(pushes(), "ROSC:SOUR INT\n");
    EXPECT_EQ(unit("ROSC:LOCK:VAL?"), "0");
    // The test's query answers its result and leaves the flag.
    EXPECT_EQ(unit("ROSC:LOCK:TEST?"), "-200");
    EXPECT_EQ(unit("ROSC:LOCK:VAL?"), "0");
    // Without a lock test the flag is always valid.
    Device_checkReferencePhaselock = nullptr;
    EXPECT_EQ(unit("ROSC:LOCK:VAL?"), "1");
    EXPECT_EQ(unit("ROSC:LOCK:TEST"), "");
    EXPECT_EQ(errors(), "-113");
}

TEST_F(TreeKit, ReferenceRows)
{
    static ZrFrequency lower = hertz(9000000);
    const TreeCase cases[] = {
        {"ROSC:SOUR:AVAI? 1", P::All, "0,INT,EXT,EXTA,SLAV,FREE,EXTV,EXTS", "", "", "", "", "ROSC:SOUR:"},
        {"ROSC:SOUR:AVAI?", P::None, "0", "", "", "", "", "ROSC:SOUR:"},
        {"ROSC:INT:MODE HSENS", P::All, "", "", "Device_setInternalReferenceSelection(2)", "", ":ROSC:INT:MODE",
         "ROSC:INT:"},
        {"ROSC:INT:MODE", P::All, "", "-113", "", "", "", "ROSC:INT:"},
        {"ROSC:INT:MODE? 3", P::All, "HSENS", "", "Device_getInternalReferenceSelection()", "", "", "ROSC:INT:",
         [] { fake_setResult(Device_getInternalReferenceSelection, 2u); }},
        {"ROSC:INT:MODE?", P::All, "", "", "Device_getInternalReferenceSelection()", "", "", "ROSC:INT:",
         [] { fake_setResult(Device_getInternalReferenceSelection, 7u); }},
        {"ROSC:INT:MODE:READY? 1", P::All, "1", "", "Device_isInternalReferenceReady()", "", "", "ROSC:INT:MODE:",
         [] { fake_setResult(Device_isInternalReferenceReady, 1); }},
        // The oven switch: called as it is, its result dropped.
        {"ROSC:INT:STAT ON", P::All, "", "", "Device_enableOCXO()", "", ":ROSC:INT:STAT", "ROSC:INT:",
         [] { fake_setResult(Device_enableOCXO, -200); }},
        {"ROSC:INT:STAT OFF", P::None, "", "", "", "", ":ROSC:INT:STAT", "ROSC:INT:"},
        {"ROSC:INT:STAT?", P::All, "", "-113", "", "", "", "ROSC:INT:"},
        {"ROSC:INT:TUN?", P::All, "0.000000000", "", "Device_getInternalReferenceTuning()", "", "", "ROSC:INT:"},
        {"ROSC:EXT:FREQ? LOW", P::All, "9000000.00000000000000000000", "", "Device_getReferenceFrequencyLower()", "",
         "", "ROSC:EXT:", [] { fake_setResult(Device_getReferenceFrequencyLower, &lower); }},
        {"ROSC:EXT:FREQ? MIN", P::All, "9000000.00000000000000000000", "", "Device_getReferenceFrequencyMin()", "", "",
         "ROSC:EXT:", [] { fake_setResult(Device_getReferenceFrequencyMin, &lower); }},
        {"ROSC:EXT:FREQ? HIGH", P::All, "", "-113", "", "", "", "ROSC:EXT:",
         [] { Device_getReferenceFrequencyHigher = nullptr; }},
        {"ROSC:SYSR:OUTP ON", P::All, "", "", "Device_enableSysClockOutput()", "", ":ROSC:SYSR:OUTP",
         "ROSC:SYSR:"},
        // The local oscillators' keyword is FREQ alone.
        {"LO1:FREQ 1e9", P::All, "", "",
         "Device_getTOLVLO1FrequencyMin() Device_getTOLVLO1FrequencyMax() Device_setTOLVLO1Frequency(1e+09)", "",
         ":LO1:FREQ", "LO1:", [] { fake_setResult(Device_getTOLVLO1FrequencyMax, 2e10); }},
        {"LO1:FREQUENCY 1e9", P::All, "", "-113", "", "", "", "LO1:"},
        {"SEL? MAX", P::Analyser, "1", "", "Device_getSourceIndexMax()", "", "", "",
         [] { fake_setResult(Device_getSourceIndexMax, 1); }},
        {"SEL 2", P::Analyser, "", "-113", "", "", "", ""},
        {"NOIS:POW ON", P::All, "", "", "Device_setNoisePowerHigh()", "", ":NOIS:POW", "NOIS:"},
        {"COUP ON", P::All, "", "", "Device_enableSourceCoupling()", "", ":COUP", ""},
        {"COUP:OFFS 1 kHz", P::All, "", "", "Device_setSourceCouplingOffsetFrequency(1000)", "", ":COUP:OFFS",
         "COUP:"},
        {"CARR:ALC:DAC 77", P::All, "", "", "Device_setCarrierAlcDac(77)", "", ":CARR:ALC:DAC", "CARR:ALC:"},
        {"CORR:FLAT ON", P::All, "", "", "Device_enableFlatness()", "", ":CORR:FLAT", "CORR:"},
        {"CORR:FLAT:PRES", P::All, "", "", "Device_flatnessPreset()", "", ":CORR:FLAT:PRES", "CORR:FLAT:"},
        {"CORR:FLAT:MODE", P::All, "", "-113", "", "", "", "CORR:FLAT:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, FlatnessPairs)
{
    static ZrFrequency point = hertz(1000000000);
    static ZrPower level = -10.0f;
    bind(Profile::All);
    ASSERT_EQ(scpi_unit_setPowerUnit("dBuV"), 0);
    EXPECT_EQ(unit("CORR:FLAT:PAIR 1GHz,-10", &link_hc), "");
    EXPECT_EQ(calls(), "Device_addFlatnessPoint(1000000000, -10)");
    EXPECT_EQ(unit("CORR:FLAT:PAIR 1GHz,97"), "");
    EXPECT_EQ(calls(), "Device_addFlatnessPoint(1000000000, -9.9897)");
    EXPECT_EQ(unit("CORR:FLAT:PAIR 1GHz"), "");
    EXPECT_EQ(unit("CORR:FLAT:PAIR 1XHz,-10"), "");
    EXPECT_EQ(errors(), "-109,-131");
    EXPECT_EQ(calls(), "");
    ASSERT_EQ(scpi_unit_setPowerUnit("dBm"), 0);
    Device_getFlatnessPoint = [](DeviceRecord*, uint32_t index, ZrFrequency* frequency, ZrPower* dBm) {
        fake_log("point " + std::to_string(index));
        *frequency = point;
        *dBm = level;
        return index < 2 ? 0 : -222;
    };
    EXPECT_EQ(unit("CORR:FLAT:PAIR? 0"), "1000000000.00000000000000000000,-10.000000");
    EXPECT_EQ(unit("CORR:FLAT:PAIR? 0", nullptr, 32), "");  // the frequency and the comma fit, the power not
    EXPECT_EQ(unit("CORR:FLAT:PAIR? 5"), "");
    EXPECT_EQ(unit("CORR:FLAT:PAIR?"), "");
    EXPECT_EQ(errors(), "-400,-222,-109");
    EXPECT_EQ(calls(), "point 0 point 0 point 5");
}

TEST_F(TreeKit, SwitchRowsDropTheirResult)
{
    const TreeCase cases[] = {
        {"POW:ALC 1", P::All, "", "", "Device_enableAlc() Device_isAlcEnabled()", "POW:ALC 0\n", ":POW:ALC", "POW:",
         [] { fake_setResult(Device_enableAlc, -200); }},
        {"POW:ALC:STAT OFF", P::All, "", "", "Device_disableAlc() Device_isAlcEnabled()", "POW:ALC 0\n",
         ":POW:ALC", "POW:ALC:"},
        {"POW:ALC MAYBE", P::All, "", "-224", "", "", "", "POW:"},
        {"POW:ALC? 1", P::All, "", "-108", "", "", "", "POW:"},
        {"POW:ALC 1", P::All, "", "-113", "", "", "", "POW:", [] { Device_disableAlc = nullptr; }},
        {"LFO:STAT 1", P::All, "", "", "Device_enableFuncout() Device_isFuncoutEnabled()", "LFO:STAT 1\n",
         ":LFO:STAT", "LFO:",
         [] {
             fake_setResult(Device_enableFuncout, -241);
             fake_setResult(Device_isFuncoutEnabled, 1);
         }},
        {"LFO:STAT?", P::Analyser, "1", "", "Device_isFuncoutEnabled()", "", "", "LFO:",
         [] { fake_setResult(Device_isFuncoutEnabled, 1); }},
        // The one-time ALC search, in either form; else the search switch.
        {"POW:ALC:SEAR ONCE", P::All, "", "-200", "Device_doAlcSearchOnce()", "", "", "POW:ALC:",
         [] { fake_setResult(Device_doAlcSearchOnce, -200); }},
        {"POW:ALC:SEAR? ONCE", P::All, "", "", "Device_doAlcSearchOnce()", "", "", "POW:ALC:"},
        {"POW:ALC:SEAR?", P::All, "1", "", "Device_isAlcSearchEnabled()", "", "", "POW:ALC:",
         [] { fake_setResult(Device_isAlcSearchEnabled, 1); }},
        {"POW:ALC:SEAR ON", P::All, "", "", "Device_enableAlcSearch()", "", ":POW:ALC:SEAR", "POW:ALC:"},
        {"POW:ALC:CENT 5", P::All, "", "-113", "", "", "", "POW:ALC:"},
        {"POW:ALC:STAT:CENT 5", P::All, "", "-113", "", "", "", "POW:ALC:STAT:"},
        {"PHAS:MEM:REST 1,2", P::All, "", "", "Device_restartPhaseMemory()", "", ":PHAS:MEM:REST", "PHAS:MEM:"},
        {"PHAS:MEM:REST?", P::All, "", "-113", "", "", "", "PHAS:MEM:"},
        {"IQ:SOUR BB", P::None, "", "", "", "", ":IQ:SOUR", "IQ:"},
        {"IQ:SOUR BB,1", P::None, "", "-113", "", "", "", "IQ:"},
        {"IQ:SOUR? 7", P::None, "BB", "", "", "", "", "IQ:"},
        {"IQ:CRES?", P::All, "", "-113", "", "", "", "IQ:", [] { Device_getCrestFactorCorrection = nullptr; }},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// What the analyser serves of the source rows: its bound slots run, the
// rows that call without the bound test end without error, and every other
// row is -113.
TEST_F(TreeKit, WhatTheAnalyserServes)
{
    static ZrFrequency frequency = hertz(1000000000);
    static ZrPower power = -3.0f;
    struct Served {
        const char* unit;
        const char* errors;
    };
    const Served served[] = {
        // Served: the fixed frequency in every form, the centre's limits,
        // the counter, prescaler and rounding, the power queries.
        {"FREQ 1 GHz", ""}, {"FREQ:CW?", ""}, {"FREQ:FIX? MIN", ""}, {"FREQ:CENT? MAX", ""},
        {"FREQ:MEAS", ""}, {"FREQ:MEAS:CMIN 4", ""}, {"FREQ:PRE?", ""}, {"FREQ:PRE:AUTO ON", ""},
        {"FREQ:ROUN OFF", ""}, {"POW?", ""}, {"POW:RAW?", ""}, {"POW:REF?", ""},
        {"ROSC:SOUR INT", ""}, {"ROSC:SOUR EXT", ""}, {"ROSC:SOUR EXTA", ""}, {"ROSC:SOUR DIR", ""},
        {"ROSC:SOUR CDIR", ""}, {"ROSC:SOUR:AVAI?", ""}, {"ROSC:INT:STAT ON", ""}, {"ROSC:INT:MODE NORM", ""},
        {"ROSC:INT:MODE:READY?", ""}, {"SUPP1:CURR?", ""}, {"SUPP1:STAT ON", ""}, {"SUPP2:VOLT?", ""},
        {"TUNE:EXT:VOLT?", ""}, {"TUNE:DUT:VOLT 1", ""}, {"TUNE:DUT:STAT?", ""}, {"TUNE:REF1:MAX?", ""},
        {"TUNE:VOLT 2", ""}, {"LO1:STAT ON", ""}, {"LO2:FREQ?", ""}, {"SEL?", ""}, {"SEL? MIN", ""},
        {"LFO:AMPL 1", ""}, {"LFO:DAC 512", ""}, {"LFO:FREQ?", ""}, {"LFO:SHAP SQU", ""}, {"LFO:SOUR LFG", ""},
        {"LFO:STAT 1", ""}, {"FM:SENS?", ""},
        // Without an error although unbound.
        {"FREQ:MODE XYZ", ""}, {"FREQ:MEAS?", ""}, {"POW:MODE XYZ", ""}, {"SWE:TRIG:SOUR XYZ", ""},
        {"SWE:TRIG:TYPE XYZ", ""}, {"SWE:TRIG:EXT:SLOP XYZ", ""}, {"SWE:TRIG:OUTP:POL XYZ", ""},
        {"LIST:TYPE FREQ", ""}, {"TUNE:POL INV", ""}, {"AM:HPAS LOW", ""}, {"AM:HPAS?", ""}, {"IQ:SOUR BB", ""},
        {"IQ:SOUR?", ""}, {"ROSC:LOCK:VAL?", ""}, {"LIST:FREQ 1GHz", "-113"}, {"POW:ALC:BAND LOW", "-224"},
        // -113.
        {"POW? MAX", "-113"}, {"POW 1", "-113"}, {"FREQ:CENT?", "-113"}, {"FREQ:SPUR?", "-113"},
        {"FREQ:MODE CW", "-113"}, {"POW:ALC?", "-113"}, {"POW:ATT:LIST?", "-113"}, {"PHAS?", "-113"},
        {"SWE:COUN INF", "-113"}, {"SWE:TRIG", "-113"}, {"LIST:MAN UP", "-113"}, {"ROSC:SOUR SLAV", "-113"},
        {"ROSC:EXT:FREQ?", "-113"}, {"ROSC:LOCK:TEST", "-113"}, {"ROSC:LOCK?", "-113"}, {"SEL 1", "-113"},
        {"CORR:FLAT:PAIR? 0", "-113"}, {"COUP?", "-113"}, {"CARR:DAT?", "-113"}, {"NOIS:STAT?", "-113"},
        {"AM?", "-113"}, {"FM:DEV?", "-113"}, {"FM:SENS 5", "-113"}, {"PM:STAT?", "-113"}, {"FSK:STAT?", "-113"},
        {"IQ:STAT?", "-113"}, {"IQ:CRES?", "-113"}, {"LFO:DAC?", "-113"},
    };
    for (const Served& row : served) {
        SCOPED_TRACE(row.unit);
        SetUp();
        bind(Profile::Analyser);
        // The pointer getters hand out a value, as the device's do.
        for (auto get : {&Device_getFrequencyFixed, &Device_getFrequencyMin, &Device_getFrequencyMax,
                         &Device_getFrequency, &Device_getLfgFrequency, &Device_getLfgFrequencyMin,
                         &Device_getLfgFrequencyMax})
            fake_setResultAt(get, fake_resultOf(&frequency));
        for (auto get : {&Device_getPowerFixed, &Device_getPowerRaw, &Device_getREFPower, &Device_getPower})
            fake_setResultAt(get, fake_resultOf(&power));
        fake_setResult(Automeasure_config_getSupplyVoltageMax, 12.0);
        fake_setResult(Automeasure_config_getTuneDutVoltage, 0.5);
        unit(row.unit);
        EXPECT_EQ(errors(), row.errors);
        TearDown();
    }
}

// ---- every typed row of the branch, walked from its table

struct TypedRowAt {
    std::string header;  // short forms, every optional node written, suffixes 2
    const Leaf* leaf;
    bool indexed;  // an indexed node on the way: the slots take 2 first
    std::string selected;  // ... or a selection node's call before the row's
};

std::string nameOf(const void* slot);
bool ofTypedKind(const Leaf& leaf);

// An optional node whose first child is an optional leaf with siblings
// behind it (PDW:TRIGger[:SEQuence] with [IMMediate] first): written and
// followed by ':', it leaves the header complete for that leaf, which then
// ends the unit, so its other children are reached with the node left out.
bool leftOutOnTheWay(const Node& n)
{
    if (n.kind != NodeKind::Optional || n.children.count < 2)
        return false;
    const Node& first = n.children.nodes[0].elsewhere ? *n.children.nodes[0].elsewhere : n.children.nodes[0];
    return first.kind == NodeKind::Optional && first.leaf;
}

void collectTypedRows(const Children& table, const std::string& path, bool indexed, std::vector<TypedRowAt>& rows,
                      const std::string& selected = "")
{
    for (const Node& entry : table) {
        const Node& n = entry.elsewhere ? *entry.elsewhere : entry;
        std::string word;
        for (const char* k = n.keyword; *k && !(*k >= 'a' && *k <= 'z'); ++k)
            word += *k;
        if (word.find(',') != std::string::npos)
            continue;  // the list's second keyword, the same rows
        bool suffixed = n.kind == NodeKind::Indexed;
        std::string header = path + (path.empty() ? "" : ":") + word + (suffixed ? "2" : "");
        if (leftOutOnTheWay(n))
            header = path;
        // A node with a select slot (a selection node, a connector) hands
        // its suffix to that slot alone.
        bool selection = suffixed && n.indexRule.select;
        std::string selects = selection ? selected + nameOf(n.indexRule.select) + "(2) " : selected;
        bool takes = indexed || (suffixed && !selection);
        // The text rows (identifications) and the rows with a runner of
        // their own have tests of their own.
        if (n.leaf && n.leaf->pattern == Pattern::Typed && n.leaf->typed.run != &typed::String::run &&
            ofTypedKind(*n.leaf))
            rows.push_back({header, n.leaf, takes, selects});
        collectTypedRows(n.children, header, takes, rows, selects);
    }
}

std::string nameOf(const void* slot)
{
    const FakeOp* op = fake_find(slot);
    return op ? op->name : "?";
}

// Large limits for a row's maximum slot, by its kind.
ZrFrequency bigFrequency = hertz(1000000000000);
ZrPower bigPower = 100.0f;
ZrTime bigTime = 100.0;
FakeResult largeOf(const Leaf& leaf)
{
    if (leaf.typed.run == &typed::Freq::run)
        return fake_resultOf(&bigFrequency);
    if (leaf.typed.run == &typed::Pow::run)
        return fake_resultOf(&bigPower);
    if (leaf.typed.run == &typed::Time::run)
        return fake_resultOf(&bigTime);
    return FakeResult{.integer = 100, .real = 100.0};
}

// The rows of the typed kinds' own runners; a row with a runner of its own
// (the PDW parameters' indexed queries) has tests of its own.
bool ofTypedKind(const Leaf& leaf)
{
    for (TypedRun run : {&typed::Double::run, &typed::IndexDouble::run, &typed::DblUnit::run, &typed::Float::run,
                         &typed::IndexFloat::run, &typed::Int32::run, &typed::Int::run, &typed::Uint32::run,
                         &typed::IndexUint32::run, &typed::Uint64::run, &typed::Angle::run, &typed::Time::run,
                         &typed::Pow::run, &typed::Freq::run, &typed::Bool::run, &typed::IndexBool::run,
                         &typed::String::run})
        if (leaf.typed.run == run)
            return true;
    return false;
}

bool isSwitch(const Leaf& leaf)
{
    return leaf.typed.run == &typed::Bool::run || leaf.typed.run == &typed::IndexBool::run;
}

// What the row's pushes send, called in their order by hand (a channel's
// push with the suffix 2 of the row's header).
std::string pushesOf(const Leaf& leaf)
{
    if (leaf.push)
        leaf.push(nullptr);
    if (leaf.pushes)
        for (size_t i = 0; i < leaf.pushes->count; ++i)
            leaf.pushes->push[i](nullptr);
    if (leaf.indexPush)
        leaf.indexPush(nullptr, 2);
    return panelport_pushes();
}

// A query calls the getter, MINimum and MAXimum the limits (a dash is
// -113), a setting the setter with the value clamped; the row's pushes
// follow in their order, not from the panel, not after an error. A row
// marked "any" pushes after a successful query too, one marked "set, all
// links" after a setting from the panel too.
TEST_F(TreeKit, EveryTypedSourceRow)
{
    std::vector<TypedRowAt> rows;
    collectTypedRows(sourceNode.children, "", false, rows);
    ASSERT_GT(rows.size(), 120u);
    int pushing = 0;
    for (const TypedRowAt& row : rows) {
        SCOPED_TRACE(row.header);
        SetUp();
        bind(Profile::All);
        const Leaf& leaf = *row.leaf;
        const void* const* slot = leaf.typed.slot;
        const std::string index = row.indexed ? "2" : "";
        const std::string comma = row.indexed ? "2, " : "";
        auto called = [&](const void* s, const std::string& arguments) { return nameOf(s) + "(" + arguments + ")"; };
        const bool anyForm = leaf.quirks & QUIRK_PUSH_ANY_FORM;
        const bool allLinks = leaf.quirks & QUIRK_PUSH_ALL_LINKS;
        // What the pushes send and read.
        calls();
        const std::string pushText = pushesOf(leaf);
        const std::string pushCalls = calls();
        // A query pushes when it answered without error (a pointer getter
        // that gives no value is an error).
        auto queried = [&](const void* s, bool answered) {
            if (!s)
                return row.selected.empty() ? std::string() : row.selected.substr(0, row.selected.size() - 1);
            return row.selected + called(s, index) + (anyForm && answered && !pushCalls.empty() ? " " + pushCalls : "");
        };
        // The query.
        unit((row.header + "?").c_str());
        bool answered = errors().empty();
        EXPECT_EQ(calls(), queried(slot[0], answered));
        EXPECT_EQ(pushes(), anyForm && answered ? pushText : "");
        if (isSwitch(leaf)) {
            unit((row.header + " ON").c_str());
            std::string result = calls();
            EXPECT_EQ(errors(), slot[1] && slot[2] ? "" : "-113");
            // A query-only switch behind a selection calls the selection alone.
            const std::string first = slot[1] && slot[2] ? row.selected + called(slot[1], index)
                                      : row.selected.empty() ? ""
                                                             : row.selected.substr(0, row.selected.size() - 1);
            EXPECT_EQ(result.rfind(first, 0), 0u) << result;
        } else {
            for (int limit : {2, 3}) {
                unit((row.header + (limit == 2 ? "? MIN" : "? MAX")).c_str());
                std::string queued = errors();
                EXPECT_EQ(calls(), queried(slot[limit], queued.empty()));
                EXPECT_EQ(pushes(), anyForm && queued.empty() ? pushText : "");
                if (!slot[limit])
                    EXPECT_EQ(queued, "-113");
            }
            if (slot[3])
                fake_setResultAt(slot[3], largeOf(leaf));
            unit((row.header + " 5").c_str());
            std::string result = calls();
            EXPECT_EQ(errors(), slot[1] ? "" : "-113");
            if (slot[1]) {
                const std::string set = called(slot[1], comma + "5");
                EXPECT_EQ(result.find(set), result.find(nameOf(slot[1]))) << result;
                EXPECT_NE(result.find(set), std::string::npos) << result;
            }
        }
        std::string pushed = pushes();
        if (!slot[1]) {
            EXPECT_EQ(pushed, "");
            TearDown();
            continue;
        }
        EXPECT_EQ(pushed, pushesOf(leaf));
        pushing += !pushed.empty();
        // Not from the panel, not after an error.
        calls();
        unit((row.header + (isSwitch(leaf) ? " ON" : " 5")).c_str(), &link_hc);
        EXPECT_EQ(pushes(), allLinks ? pushText : "");
        fake_setResultAt(slot[1], FakeResult{.integer = -200});
        unit((row.header + (isSwitch(leaf) ? " ON" : " 5")).c_str());
        EXPECT_EQ(errors(), "-200");
        EXPECT_EQ(pushes(), "");
        TearDown();
    }
    EXPECT_GT(pushing, 30);
}

// The listing walk runs no row: no operation, push, lock-flag change or
// list continuation, with every slot bound.
TEST_F(TreeKit, ListingRunsNoSourceRow)
{
    bind(Profile::All);
    reference_lock_valid = 1;
    Listing listed = listing();
    EXPECT_NE(listed.listed.find("SOURce:LIST:FREQuency:POINts"), std::string::npos);
    EXPECT_NE(listed.listed.find("SOURce:ROSCillator:SOURce:AVAIlable"), std::string::npos);
    EXPECT_EQ(calls(), "sh:/bin/write_zr sh:/bin/protect_zr");
    EXPECT_EQ(pushes(), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(reference_lock_valid, 1);
    EXPECT_EQ(link.continuation.continuation, nullptr);
}

// Every child of [SOURce<n>] is an entry for a node of another file; each
// names its node's keyword and kind, which the index sorted it by. VOR is
// the last: the branch closes behind it.
TEST(SourceTable, EntriesMatchTheirNodes)
{
    int linked = 0;
    for (const Node& entry : sourceNode.children) {
        ASSERT_TRUE(entry.elsewhere) << entry.keyword;
        ++linked;
        EXPECT_STREQ(entry.keyword, entry.elsewhere->keyword);
        EXPECT_EQ(entry.kind, entry.elsewhere->kind) << entry.keyword;
    }
    EXPECT_EQ(linked, 33);
    EXPECT_STREQ(sourceNode.children.nodes[32].keyword, "VOR");
}

}  // namespace

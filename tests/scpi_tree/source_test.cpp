// [SOURce<n>] on the tree kit: the branch and its suffix, the typed rows
// with their push lists, the keyword, event, count and list rows, the
// reference lock flag, the small rows of their own, and what the analyser
// serves of them.
#include <cstring>
#include <string>

#include "device/device_table.h"
#include "remote/scpi/scpi_units.h"
#include "scpi_tree/scpi_tree.h"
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
        // The subtrees not built yet match and end the unit.
        {"PULM:STAT?", P::All, "", "-113", "", "", "", "PULM:"},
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
         "", ":FREQ:MODE", "FREQ:"},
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

}  // namespace

// [SOURce]:DME, ILS and VOR on the tree kit: the rows of the naming rule,
// the keyword rows' policies, the identification texts, the defaults with
// their whole-state push, the test settings with their fixed lines, the
// alias, the journal and the listing.
#include <string>

#include "device/device_table.h"
#include "remote/scpi/scpi_link.h"
#include "scpi_tree/scpi_tree.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

// The time getters answer with a pointer, so the fakes are given this variable's address. It lives
// at namespace scope so that the address stays valid while the cases run. As the upper limit it
// comes back from DME:PWID? MAX as 1.000000E-05.
ZrTime maximumWidth = 1e-5;
ZrTime width = 3.5e-6;

// Preparation step named in the last column of the width cases. It gives no result to the minimum
// getter; the expected calls still list that getter, and 3.5e-06 reaches the setter unchanged.
void widthLimits()
{
    fake_setResult(Device_getAvioDmeMainPulseWidthMax, &maximumWidth);
    fake_setResult(Device_getAvioDmeMainPulseWidth, &width);
}

// The two PSEL cases show how a bound works. The integer limits of the fakes are 0 unless a result
// is set, so with both getters bound -7 is raised to the minimum and the setter sees 0. With the
// minimum getter set to null only the upper limit of 0 is left, and -7 passes through it as it
// stands.
TEST_F(TreeKit, DmeRowsOfTheNamingRule)
{
    // Each row reads: the unit sent, the profile that is bound, the answer, the queued errors, the
    // device calls in their order, the pushed lines, the journal entry, the path kept for a
    // following relative unit, and optionally a step that prepares the fakes. The path is the
    // header up to its last colon, with failed units too, so DME:ECHO:STAT leaves DME:ECHO:
    // behind. Queries and failed settings have an empty journal column.
    const TreeCase cases[] = {
        // A time: clamped into the limits, set, pushed with the getter's value.
        {"DME:PWID 3.5us", P::All, "", "",
         "Device_getAvioDmeMainPulseWidthMin() Device_getAvioDmeMainPulseWidthMax() "
         "Device_setAvioDmeMainPulseWidth(3.5e-06) Device_getAvioDmeMainPulseWidth()",
         "DME:PWID 0.000003500\n", ":DME:PWID", "DME:", widthLimits},
        {"DME:PWID? MAX", P::All, "1.000000E-05", "", "Device_getAvioDmeMainPulseWidthMax()", "", "", "DME:",
         widthLimits},
        // A switch, deeper down.
        {"DME:ECHO:STAT ON", P::All, "", "", "Device_enableAvioDmeEchoState() Device_isAvioDmeEchoStateEnabled()",
         "DME:ECHO:STAT 0\n", ":DME:ECHO:STAT", "DME:ECHO:"},
        {"DME:IDEN:SQTR:STAT?", P::All, "1", "", "Device_isAvioDmeIdentMorseSquitterEnabled()", "", "",
         "DME:IDEN:SQTR:", [] { fake_setResult(Device_isAvioDmeIdentMorseSquitterEnabled, 1); }},
        // The pulse selection: clamped, but with no bound on a missing side.
        {"DME:APUL:PSEL -7", P::All, "", "",
         "Device_getAvioDmeAddPulseSelMin() Device_getAvioDmeAddPulseSelMax() Device_setAvioDmeAddPulseSel(0)", "",
         ":DME:APUL:PSEL", "DME:APUL:"},
        {"DME:APUL:PSEL -7", P::All, "", "", "Device_getAvioDmeAddPulseSelMax() Device_setAvioDmeAddPulseSel(-7)", "",
         ":DME:APUL:PSEL", "DME:APUL:", [] { Device_getAvioDmeAddPulseSelMin = nullptr; }},
        // The sample clock has no push.
        {"DME:CLOC 10MHz", P::All, "", "",
         "Device_getDmeSampleRateMin() Device_getDmeSampleRateMax() Device_setDmeSampleRate(10000000)", "",
         ":DME:CLOC", "DME:"},
        // Zero crossings: setting only.
        {"DME:FILT:ZERO:CROS 4", P::All, "", "", "Device_setFilterZeroCrossings(4)", "", ":DME:FILT:ZERO:CROS",
         "DME:FILT:ZERO:"},
        {"DME:FILT:ZERO:CROS?", P::All, "", "-113", "", "", "", "DME:FILT:ZERO:"},
        // Unbound, as on the analyser.
        {"DME:PWID 3.5us", P::Analyser, "", "-113", "", "", "", "DME:"},
        {"DME:STAT ON", P::Analyser, "", "-113", "", "", "", "DME:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// The attenuations read a power without unit in dBm from the panel.
TEST_F(TreeKit, DmeAttenuationTakesThePanelsUnit)
{
    bind(Profile::All);
    // With another unit set as the default, the test can tell the two readings apart: if the row
    // took 3 as dBuV, it would be converted and the setter would not be called with 3.
    scpi_unit_setPowerUnit("dBuV");
    EXPECT_EQ(unit("DME:ECHO:ATT 3", &link_hc), "");
    EXPECT_EQ(errors(), "");
    // The list ends with the setter. The getter is not asked afterwards, since a setting from the
    // panel has no push that would need the value.
    EXPECT_EQ(calls(), "Device_getAvioDmeEchoAttenuationMin() Device_getAvioDmeEchoAttenuationMax() "
                       "Device_setAvioDmeEchoAttenuation(3)");
    EXPECT_EQ(pushes(), "");
}

// A keyword setting reads the state back for its push by asking one predicate after the other
// until one says yes. The fakes all say 0 here, so a setting asks the whole list, finds no word
// and pushes nothing. The query walks the same way: with Gauss set to 1 it stops after Lin and
// Gauss and answers GAUSs.
TEST_F(TreeKit, DmeKeywordRows)
{
    // Count errors differ from row to row and must stay so: DME:FILT? 1 is -108 with no device
    // call, whereas DME:IDEN:MODE? 1 still asks the device and answers CONT beside its -108. A
    // mode query for which no predicate says yes gives -113 and no answer.
    const TreeCase cases[] = {
        // The filters: the setters' names are one step off the keywords.
        {"DME:FILT COS2", P::All, "", "", "Device_setAvioDmeFilterCosCos2() Device_isAvioDmeFilterLin() "
         "Device_isAvioDmeFilterGauss() Device_isAvioDmeFilterCos() Device_isAvioDmeFilterCos2() "
         "Device_isAvioDmeFilterCosCos2()", "", ":DME:FILT", "DME:"},
        {"DME:FILT COS", P::All, "", "", "Device_setAvioDmeFilterCos2() Device_isAvioDmeFilterLin() "
         "Device_isAvioDmeFilterGauss() Device_isAvioDmeFilterCos() Device_isAvioDmeFilterCos2() "
         "Device_isAvioDmeFilterCosCos2()", "", ":DME:FILT", "DME:"},
        {"DME:FILT RCOS", P::All, "", "", "Device_setAvioDmeFilterCos() Device_isAvioDmeFilterLin() "
         "Device_isAvioDmeFilterGauss() Device_isAvioDmeFilterCos() Device_isAvioDmeFilterCos2() "
         "Device_isAvioDmeFilterCosCos2()", "", ":DME:FILT", "DME:"},
        // RCOS has no long form; a count error is -113.
        {"DME:FILT RCOSINE", P::All, "", "-113", "", "", "", "DME:"},
        {"DME:FILT LIN,GAUS", P::All, "", "-113", "", "", "", "DME:"},
        {"DME:FILT", P::All, "", "-113", "", "", "", "DME:"},
        {"DME:FILT?", P::All, "GAUSs", "", "Device_isAvioDmeFilterLin() Device_isAvioDmeFilterGauss()", "", "",
         "DME:", [] { fake_setResult(Device_isAvioDmeFilterGauss, 1); }},
        {"DME:FILT? 1", P::All, "", "-108", "", "", "", "DME:"},
        {"DME:APUL:PTYP SING,DOUB", P::All, "", "-113", "", "", "", "DME:APUL:"},
        {"DME:APUL:PTYP TRIP", P::All, "", "-113", "", "", "", "DME:APUL:"},
        {"DME:APUL:PTYP DOUBLE", P::All, "", "",
         "Device_setAvioDmeAddPulseTypeDouble() Device_isAvioDmeAddPulseTypeSingle() "
         "Device_isAvioDmeAddPulseTypeDouble()", "", ":DME:APUL:PTYP", "DME:APUL:"},
        // The keying mode answers behind a count error, and reports it.
        {"DME:IDEN:MODE? 1", P::All, "CONT", "-108",
         "Device_isDmeIdentModePeriodic() Device_isDmeIdentModeContinuous()", "", "", "DME:IDEN:",
         [] { fake_setResult(Device_isDmeIdentModeContinuous, 1); }},
        {"DME:IDEN:MODE CONT", P::All, "", "",
         "Device_setDmeIdentModeContinuous() Device_isDmeIdentModePeriodic() Device_isDmeIdentModeContinuous()",
         "", ":DME:IDEN:MODE", "DME:IDEN:"},
        {"DME:IDEN:MODE BURS", P::All, "", "-113", "", "", "", "DME:IDEN:"},
        {"DME:IDEN:MODE?", P::All, "", "-113", "Device_isDmeIdentModePeriodic() Device_isDmeIdentModeContinuous()",
         "", "", "DME:IDEN:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// The setter receives the text together with its length, 3 for ABC. The pushed line is filled from
// the getter, not from the command, so it ends after the blank as long as the fake getter has been
// given no text.
TEST_F(TreeKit, DmeIdentificationText)
{
    const TreeCase cases[] = {
        {"DME:IDEN ABC", P::All, "", "", "Device_setDmeIdent(\"ABC\", 3) Device_getDmeIdent(ptr, 0)", "DME:IDEN \n",
         ":DME:IDEN", "DME:"},
        {"DME:IDEN?", P::All, "XYZ", "", "Device_getDmeIdent(ptr, 0)", "", "", "DME:",
         [] { fake_setText(Device_getDmeIdent, "XYZ"); }},
        // Behind IDENt its children.
        {"DME:IDEN:STAT 1", P::All, "", "", "Device_enableAvioDmeIdent() Device_isAvioDmeIdentEnabled()",
         "DME:IDEN:STAT 0\n", ":DME:IDEN:STAT", "DME:IDEN:"},
        {"DME:IDEN ABC", P::Analyser, "", "-113", "", "", "", "DME:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// Two rules differ from the other settings: the push also happens for a unit from the panel, and
// it happens even when the device function fails.
TEST_F(TreeKit, DmeDefaultsPushTheWholeState)
{
    // From the panel too, and whatever the result.
    bind(Profile::All);
    // The failure has to show up in the error queue and still not hold back the push checked
    // below.
    fake_setResult(Device_dmeSetDefaultValues, -222);
    EXPECT_EQ(unit("DME:DEF", &link_hc), "");
    EXPECT_EQ(errors(), "-222");
    std::string made = calls();
    // Searching backwards from position 0 can only match at the very start, so this proves that
    // the defaults are set before the first value is read. Read earlier, the pushed lines would
    // carry the old state.
    EXPECT_EQ(made.rfind("Device_dmeSetDefaultValues() ", 0), 0u) << made;
    EXPECT_NE(made.find("Device_isAvioDmeStatusEnabled()"), std::string::npos) << made;
    // Asking for the pushes also empties the record, so the text is kept here for both searches.
    std::string pushed = pushes();
    EXPECT_NE(pushed.find("DME:STAT 0\n"), std::string::npos) << pushed;
    // The width is looked for without its value, because this test gives the fake width getter no
    // result.
    EXPECT_NE(pushed.find("DME:PWID "), std::string::npos) << pushed;

    // Parameters are not looked at; the query does nothing.
    const TreeCase cases[] = {
        {"DME:DEF 1,2", P::None, "", "", "", "", ":DME:DEF", "DME:"},
        {"DME:DEF?", P::All, "", "-113", "", "", "", "DME:"},
    };
    // With the empty profile DME:DEF still raises no error and enters the journal, while the other
    // unbound settings in these tables end in -113.
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, AvionicsThroughTheAlias)
{
    // One expected text serves both spellings of a unit, which is how the test proves that the
    // alias makes no difference to calls, pushes, errors or journal.
    struct Case {
        const char* unit;
        const char* made;  // calls|pushes|errors|journal of both forms
    };
    // The journal entry leaves out an optional STATe but keeps a required one: VOR:STAT is entered
    // as :VOR, DME:STAT in full.
    const Case cases[] = {
        {"DME:STAT ON", "Device_enableAvioDmeStatus() Device_isAvioDmeStatusEnabled()|DME:STAT 0\n||:DME:STAT"},
        {"VOR:STAT 1", "Device_enableVorModulation() Device_isVorModulationEnabled()|VOR:STAT 0\n||:VOR"},
    };
    for (const Case& c : cases) {
        // DME:STAT ON, for example, runs once as it stands and once as BB:AVIO:DME:STAT ON. The
        // journal must name the target row both times, never the alias.
        for (std::string unitText : {std::string(c.unit), "BB:AVIO:" + std::string(c.unit)}) {
            SCOPED_TRACE(unitText);
            // Each spelling gets a fresh fixture, otherwise the journal of the first run would
            // show up in the second. The test framework also calls SetUp before the body and
            // TearDown after it, so both must bear being run twice in a row.
            SetUp();
            bind(Profile::All);
            EXPECT_EQ(unit(unitText.c_str()), "");
            EXPECT_EQ(calls() + "|" + pushes() + "|" + errors() + "|" + journal(), c.made);
            TearDown();
        }
    }
}

// Pushed values come from the getters, which know nothing of what was set: after AM0 0.4 the line
// reads 0.000000000, and the identification frequency is pushed empty because its getter has no
// result.
TEST_F(TreeKit, IlsAndVorRowsOfTheNamingRule)
{
    // The depth cases set the upper limit to 1.0 so that 0.4, 0.2 and 0.3 lie inside the limits.
    // AM0 and AM0:DEPT share one journal entry, :ILS:GS:AM0, because the optional node is dropped
    // there, but they leave different paths, ILS:GS: and ILS:GS:AM0:. The same goes for
    // ILS:LOC:STAT, entered as :ILS:LOC, while the tone's own STAT is a required node and stays in
    // the entry. VOR 1 has no colon in its header and leaves the empty path.
    const TreeCase cases[] = {
        // A depth, with and without its optional node, pushes AM0, DDM and SDM.
        {"ILS:GS:AM0 0.4", P::All, "", "",
         "Device_getIlsGsAm0Min() Device_getIlsGsAm0Max() Device_setIlsGsAm0(0.4) Device_getIlsGsAm0() "
         "Device_getIlsGsDdm() Device_getIlsGsSdm()",
         "ILS:GS:AM0 0.000000000\nILS:GS:DDM 0.000000000\nILS:GS:SDM 0.000000000\n", ":ILS:GS:AM0", "ILS:GS:",
         [] { fake_setResult(Device_getIlsGsAm0Max, 1.0); }},
        {"ILS:GS:AM0:DEPT 0.4", P::All, "", "",
         "Device_getIlsGsAm0Min() Device_getIlsGsAm0Max() Device_setIlsGsAm0(0.4) Device_getIlsGsAm0() "
         "Device_getIlsGsDdm() Device_getIlsGsSdm()",
         "ILS:GS:AM0 0.000000000\nILS:GS:DDM 0.000000000\nILS:GS:SDM 0.000000000\n", ":ILS:GS:AM0", "ILS:GS:AM0:",
         [] { fake_setResult(Device_getIlsGsAm0Max, 1.0); }},
        {"ILS:LOC:AM1 0.2", P::All, "", "",
         "Device_getIlsLocAm1Min() Device_getIlsLocAm1Max() Device_setIlsLocAm1(0.2) Device_getIlsLocAm1() "
         "Device_getIlsLocDdm() Device_getIlsLocSdm()",
         "ILS:LOC:AM1 0.000000000\nILS:LOC:DDM 0.000000000\nILS:LOC:SDM 0.000000000\n", ":ILS:LOC:AM1", "ILS:LOC:",
         [] { fake_setResult(Device_getIlsLocAm1Max, 1.0); }},
        // The tone's switch shares the name part.
        {"ILS:GS:AM0:STAT 1", P::All, "", "", "Device_enableIlsGsAm0()", "", ":ILS:GS:AM0:STAT", "ILS:GS:AM0:"},
        // [STATe] of the signal.
        {"ILS:GS 1", P::All, "", "", "Device_enableIlsGsModulation() Device_isIlsGsModulationEnabled()",
         "ILS:GS:STAT 0\n", ":ILS:GS", "ILS:"},
        {"ILS:GS?", P::All, "1", "", "Device_isIlsGsModulationEnabled()", "", "", "ILS:",
         [] { fake_setResult(Device_isIlsGsModulationEnabled, 1); }},
        {"ILS:LOC:STAT 0", P::All, "", "", "Device_disableIlsLocModulation() Device_isIlsLocModulationEnabled()",
         "ILS:LOC:STAT 0\n", ":ILS:LOC", "ILS:LOC:"},
        {"VOR 1", P::All, "", "", "Device_enableVorModulation() Device_isVorModulationEnabled()", "VOR:STAT 0\n",
         ":VOR", ""},
        {"VOR:AM1 0.3", P::All, "", "",
         "Device_getVorAm1Min() Device_getVorAm1Max() Device_setVorAm1(0.3) Device_getVorAm1()", "VOR:AM1 0.000000000\n",
         ":VOR:AM1", "VOR:", [] { fake_setResult(Device_getVorAm1Max, 1.0); }},
        {"VOR:FM:IND?", P::All, "16.000000000", "", "Device_getVorFmIndex()", "", "", "VOR:FM:",
         [] { fake_setResult(Device_getVorFmIndex, 16.0); }},
        // DDM acts itself when the header ends there.
        {"ILS:LOC:DDM?", P::All, "0.155000000", "", "Device_getIlsLocDdm()", "", "", "ILS:LOC:",
         [] { fake_setResult(Device_getIlsLocDdm, 0.155); }},
        // The identification's switch: [STATe] behind the text row.
        {"VOR:IDEN:STAT ON", P::All, "", "", "Device_enableVorIdent() Device_isVorIdentEnabled()",
         "VOR:IDEN:STAT 0\n", ":VOR:IDEN", "VOR:IDEN:"},
        {"ILS:GS:IDEN:TEST:STAT 1", P::All, "", "", "Device_enableIlsGsIdentTest()", "",
         ":ILS:GS:IDEN:TEST:STAT", "ILS:GS:IDEN:TEST:"},
        {"ILS:LOC:IDEN:FREQ 1020Hz", P::All, "", "",
         "Device_getIlsLocIdentFreqMin() Device_getIlsLocIdentFreqMax() Device_setIlsLocIdentFreq(1020) "
         "Device_getIlsLocIdentFreq()",
         "ILS:LOC:IDEN:FREQ \n", ":ILS:LOC:IDEN:FREQ", "ILS:LOC:IDEN:"},
        // The glide slope has no identification frequency.
        {"ILS:GS:IDEN:FREQ 1020Hz", P::All, "", "-113", "", "", "", "ILS:GS:IDEN:"},
        {"VOR:IDEN ABC", P::All, "", "", "Device_setVorIdent(\"ABC\", 3) Device_getVorIdent(ptr, 0)", "VOR:IDEN \n",
         ":VOR:IDEN", "VOR:"},
        {"ILS:GS:AM0 0.4", P::Analyser, "", "-113", "", "", "", "ILS:GS:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// The bearing is read in degrees and answered in radians.
TEST_F(TreeKit, VorBearingInDegreesAnsweredInRadians)
{
    // Static, because the two functions below must do without captures to fit into the device
    // table, and because the getter hands out this variable's address.
    static double stored = 0.0;
    bind(Profile::All);
    // The ordinary fakes forget what they are given. This pair replaces them so that the query
    // reads back what the setting stored, and the conversion is seen on the whole way from text to
    // text.
    Device_setVorBearing = [](DeviceRecord*, double* radians) {
        stored = *radians;
        return 0;
    };
    Device_getVorBearing = [](DeviceRecord*) { return &stored; };
    // 90 degrees times pi / 180 is 1.570796327 with nine decimals, so the setter already receives
    // radians.
    EXPECT_EQ(unit("VOR:BEAR 90DEG"), "");
    EXPECT_EQ(unit("VOR:BEAR?"), "1.570796327");
    EXPECT_EQ(errors(), "");
    // One line only: the setting pushes, the query after it does not.
    EXPECT_EQ(pushes(), "VOR:BEAR 1.570796327\n");
}

// Three policies for an unknown word stand side by side. DDM:POL calls no setter but still reads
// the state for a push, which comes out empty because neither predicate says yes. IDEN:MODE
// refuses the word with -113. BEAR:DIR makes no device call at all. The first and the last also
// enter the journal as if the setting had worked.
TEST_F(TreeKit, IlsAndVorKeywordRows)
{
    // The order of the predicates decides how many are asked: P150_90 comes first, so a yes there
    // ends the search after one call, while P90_150 takes two. BEAR:DIR? asks for FROM first.
    const TreeCase cases[] = {
        // A polarity outside the list is ignored and still pushed.
        {"ILS:GS:DDM:POL P90_150", P::All, "", "",
         "Device_setIlsGsDdmPolarity_90_150() Device_isIlsGsDdmPolarity_150_90() Device_isIlsGsDdmPolarity_90_150()",
         "", ":ILS:GS:DDM:POL", "ILS:GS:DDM:"},
        {"ILS:GS:DDM:POL FOO", P::All, "", "",
         "Device_isIlsGsDdmPolarity_150_90() Device_isIlsGsDdmPolarity_90_150()", "", ":ILS:GS:DDM:POL",
         "ILS:GS:DDM:"},
        {"ILS:GS:DDM:POL? 1", P::All, "P150_90", "-108", "Device_isIlsGsDdmPolarity_150_90()", "", "", "ILS:GS:DDM:",
         [] { fake_setResult(Device_isIlsGsDdmPolarity_150_90, 1); }},
        {"ILS:LOC:DDM:POL?", P::All, "P90_150", "",
         "Device_isIlsLocDdmPolarity_150_90() Device_isIlsLocDdmPolarity_90_150()", "", "", "ILS:LOC:DDM:",
         [] { fake_setResult(Device_isIlsLocDdmPolarity_90_150, 1); }},
        // The identification modes: -113 outside the list, answers behind a count error.
        {"VOR:IDEN:MODE BURS", P::All, "", "-113", "", "", "", "VOR:IDEN:"},
        {"ILS:LOC:IDEN:MODE? 1", P::All, "PER", "-108", "Device_isIlsLocIdentModePeriodic()", "", "",
         "ILS:LOC:IDEN:", [] { fake_setResult(Device_isIlsLocIdentModePeriodic, 1); }},
        {"ILS:GS:IDEN:MODE PER", P::All, "", "",
         "Device_setIlsGsIdentModePeriodic() Device_isIlsGsIdentModePeriodic() Device_isIlsGsIdentModeContinuous()",
         "", ":ILS:GS:IDEN:MODE", "ILS:GS:IDEN:"},
        // The direction: an unknown word is ignored, nothing pushed.
        {"VOR:BEAR:DIR TO", P::All, "", "", "Device_setAvioVorBearingDirectionTo()", "", ":VOR:BEAR:DIR",
         "VOR:BEAR:"},
        {"VOR:BEAR:DIR X", P::All, "", "", "", "", ":VOR:BEAR:DIR", "VOR:BEAR:"},
        {"VOR:BEAR:DIR?", P::All, "FROM", "", "Device_isAvioVorBearingDirectionFrom()", "", "", "VOR:BEAR:",
         [] { fake_setResult(Device_isAvioVorBearingDirectionFrom, 1); }},
        // Unbound, as on the analyser: the unknown word is no error there either.
        {"VOR:BEAR:DIR X", P::Analyser, "", "", "", "", ":VOR:BEAR:DIR", "VOR:BEAR:"},
        {"ILS:GS:DDM:POL FOO", P::Analyser, "", "", "", "", ":ILS:GS:DDM:POL", "ILS:GS:DDM:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// The pushed line is a constant of the matched row, with no getter behind it, so NORTH and its
// short form both give VOR:TEST NORT. It is sent only after the setter has succeeded: FLAG, made
// to fail with -222, leaves neither a push nor a journal entry.
TEST_F(TreeKit, TestSettingsPushTheirFixedLine)
{
    const TreeCase cases[] = {
        // Short and long form; the line is the row's own, not the keyword as written.
        {"ILS:LOC:TEST RIGH", P::All, "", "", "Device_setIlsLocModulationTestRight()", "ILS:LOC:TEST RIGH\n",
         ":ILS:LOC:TEST", "ILS:LOC:"},
        {"ILS:LOC:TEST RIGHT", P::All, "", "", "Device_setIlsLocModulationTestRight()", "ILS:LOC:TEST RIGH\n",
         ":ILS:LOC:TEST", "ILS:LOC:"},
        {"VOR:TEST 2", P::All, "", "", "Device_setVorModulationTest2()", "VOR:TEST 2\n", ":VOR:TEST", "VOR:"},
        {"VOR:TEST NORTH", P::All, "", "", "Device_setVorModulationTestNorth()", "VOR:TEST NORT\n", ":VOR:TEST",
         "VOR:"},
        {"ILS:GS:TEST DDM0", P::All, "", "", "Device_setIlsGsModulationTestDdm0()", "ILS:GS:TEST DDM0\n",
         ":ILS:GS:TEST", "ILS:GS:"},
        // A failed setter pushes nothing.
        {"ILS:GS:TEST FLAG", P::All, "", "-222", "Device_setIlsGsModulationTestFlag()", "", "", "ILS:GS:",
         [] { fake_setResult(Device_setIlsGsModulationTestFlag, -222); }},
        // Another row's keyword, a wrong count, the query: -113.
        {"ILS:LOC:TEST UP", P::All, "", "-113", "", "", "", "ILS:LOC:"},
        {"ILS:LOC:TEST", P::All, "", "-113", "", "", "", "ILS:LOC:"},
        {"VOR:TEST 1,2", P::All, "", "-113", "", "", "", "VOR:"},
        {"ILS:LOC:TEST?", P::All, "", "-113", "", "", "", "ILS:LOC:"},
        {"VOR:TEST 3", P::All, "", "-113", "", "", "", "VOR:"},
        // Unbound setter.
        {"ILS:LOC:TEST RIGHT", P::Analyser, "", "-113", "", "", "", "ILS:LOC:"},
    };
    for (const TreeCase& c : cases)
        check(c);
    // Not from the panel.
    SetUp();
    // The table rows have no column for the link, so the panel case is bound and sent by hand
    // after the fixture has been set up again.
    bind(Profile::All);
    EXPECT_EQ(unit("VOR:TEST WEST", &link_hc), "");
    EXPECT_EQ(errors(), "");
    // The setter does run for the panel; only the push is held back.
    EXPECT_EQ(calls(), "Device_setVorModulationTestWest()");
    EXPECT_EQ(pushes(), "");
}

// The journal keeps the settings, without optional nodes; a failed setting
// and a query leave it.
TEST_F(TreeKit, AvionicsSettingsInTheJournal)
{
    bind(Profile::All);
    // Five units in one message, each after the first led by a colon so that it starts at the root
    // and not below the path of the unit before. The only answer, 0.0, belongs to DME:PWID?.
    EXPECT_EQ(message("DME:STAT ON;:VOR:AM0:DEPT 0.1;:ILS:GS:TEST FOO;:DME:PWID?;:VOR:TEST EAST"), "0.0");
    // The unknown word FOO is the single error, and it does not stop the message: VOR:TEST EAST
    // behind it still reaches the journal.
    EXPECT_EQ(errors(), "-113");
    // Three of the five units are left. VOR:AM0:DEPT has lost its optional node, the refused
    // ILS:GS:TEST and the query are missing, and the entries keep the order in which they were
    // sent.
    EXPECT_EQ(unit("SYST:SETT?"), ":DME:STAT;:VOR:AM0;:VOR:TEST");
}

// The listing walks the new subtrees and runs none of their rows.
TEST_F(TreeKit, ListingRunsNoAvionicsRow)
{
    bind(Profile::All);
    Listing listed = listing();
    // The headers are given in their long form, with the short form in capitals. The line end is
    // part of the search, so a longer header that merely begins the same way does not count as
    // found.
    for (const char* header : {"SOURce:DME:DEFault\n", "SOURce:DME:FILTer:ZERO:CROSsings\n",
                               "SOURce:ILS:LOCalizer:TEST\n", "SOURce:ILS:GS:AM0:DEPTh\n", "SOURce:VOR:TEST\n",
                               "SOURce:VOR:IDEN:TEST:STATe\n"})
        EXPECT_NE(listed.listed.find(header), std::string::npos) << header;
    // The two shell commands are all that is recorded. A row that had been run would add its
    // Device_ calls here, or a line or an error below.
    EXPECT_EQ(calls(), "sh:/bin/write_zr sh:/bin/protect_zr");
    EXPECT_EQ(pushes(), "");
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, RandomAvionicsUnitsStayWithinTheirAnswerSize)
{
    // Keywords, separators and values are mixed, so that valid headers, broken ones, wrong counts
    // and unclosed quotes can all arise. The colon is listed twice, which gives it more weight in
    // an even pick.
    static const char* const pieces[] = {
        "DME", "ILS", "GS", "LOC", "VOR", "BB", "AVIO", "IDEN", "IDENT", "MODE", "FILT", "ZERO", "CROS", "APUL",
        "PTYP", "PSEL", "ATT", "ECHO", "INT", "DEAD", "DEL", "TRIG", "OUT", "SPAC", "SQTR", "VID", "DEF", "AM0",
        "AM1", "DEPT", "DDM", "POL", "SDM", "TEST", "BEAR", "DIR", "FM", "IND", "STAT", "PWID", "CLOC",
        ":", ":", "?", " ", ",", "\"", "MAX", "0", "1E-6", "ON", "RIGH", "P150_90", "COS2", "GAUS", "CONT", "2",
    };
    bind(Profile::All);
    // The loop goes over the addresses of the table's entries, which works because the four
    // getters have the same type. Each gets a text of 300 characters, so that an identification
    // query has a long answer to fit into the space it is given.
    for (auto get : {&Device_getDmeIdent, &Device_getIlsGsIdent, &Device_getIlsLocIdent, &Device_getVorIdent})
        fake_setText(*get, std::string(300, 'M'));
    // With one predicate saying yes, the filter and polarity queries have a word to answer, so the
    // random units also reach the code that writes it.
    fake_setResult(Device_isAvioDmeFilterGauss, 1);
    fake_setResult(Device_isIlsGsDdmPolarity_90_150, 1);
    randomUnits(pieces, 20261219, 3000);
}

}  // namespace

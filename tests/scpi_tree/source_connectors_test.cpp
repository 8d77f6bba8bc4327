// [SOURce]:MF, MF<n> and AIN<n> on the tree kit: the two ways a channel
// is selected (MF<n> ends the unit on a failed or unbound selection, AIN<n>
// goes on to the leaf), the pushes that carry the channel's suffix, the
// inputs' actions and what the analyser answers of them.
#include <gmock/gmock.h>

#include <string>

#include "device/device_table.h"
#include "scpi_tree/scpi_tree.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

void unbindConnectorSelection()
{
    Device_setMultiFunctionIndex = &OpUnregistered<int(DeviceRecord*, int32_t)>::call;
}

// The source predicates the MF source push asks, in its order.
constexpr const char* sourcePredicates =
    "Device_isMultiFunctionOutputSourceLow() Device_isMultiFunctionOutputSourceHigh() "
    "Device_isMultiFunctionOutputSourcePulm() Device_isMultiFunctionOutputSourceArbitrary() "
    "Device_isMultiFunctionOutputSourceSweep() Device_isMultiFunctionOutputSourcePdw()";

TEST_F(TreeKit, MultiFunctionConnectorsSelectTheirChannel)
{
    const std::string pulm = std::string("Device_setMultiFunctionIndex(2) Device_setMultiFunctionOutputSourcePulm() ") +
                             sourcePredicates;
    const std::string ignored = std::string("Device_setMultiFunctionIndex(2) ") + sourcePredicates;
    const TreeCase cases[] = {
        // The connector is selected first; the push names it.
        {"MF2:OUTP:SOUR PULM", P::All, "", "", pulm.c_str(), "MF2:OUTP:SOUR PULM\n", ":MF:OUTP:SOUR", "MF:OUTP:",
         [] { fake_setResult(Device_isMultiFunctionOutputSourcePulm, 1); }},
        // An unknown source is ignored and the current one still pushed.
        {"MF2:OUTP:SOUR FOO", P::All, "", "", ignored.c_str(), "MF2:OUTP:SOUR PULM\n", ":MF:OUTP:SOUR", "MF:OUTP:",
         [] { fake_setResult(Device_isMultiFunctionOutputSourcePulm, 1); }},
        // ... but for the PDW source, whose video source is answered in full.
        {"MF2:OUTP:PDW:SOUR FOO", P::All, "", "-113", "Device_setMultiFunctionIndex(2)", "", "", "MF:OUTP:PDW:"},
        {"MF1:OUTP:PDW:SOUR?", P::All, "VIDEO", "",
         "Device_setMultiFunctionIndex(1) Device_isMultiFunctionOutputPdwSourceTrigger() "
         "Device_isMultiFunctionOutputPdwSourceMarker() Device_isMultiFunctionOutputPdwSourceVideo()",
         "", "", "MF:OUTP:PDW:", [] { fake_setResult(Device_isMultiFunctionOutputPdwSourceVideo, 1); }},
        {"MF3:OUTP:STAT ON", P::All, "", "",
         "Device_setMultiFunctionIndex(3) Device_enableMultiFunctionOutput() Device_isMultiFunctionOutputEnabled()",
         "MF3:OUTP:STAT 0\n", ":MF:OUTP:STAT", "MF:OUTP:"},
        {"MF3:OUTP:MARK:SOUR 2", P::All, "", "",
         "Device_setMultiFunctionIndex(3) Device_getMultiFunctionOutputMarkerChannelMin() "
         "Device_getMultiFunctionOutputMarkerChannelMax() Device_setMultiFunctionOutputMarkerChannel(2) "
         "Device_getMultiFunctionOutputMarkerChannel()",
         "MF3:OUTP:MARK:SOUR 0\n", ":MF:OUTP:MARK:SOUR", "MF:OUTP:MARK:",
         [] { fake_setResult(Device_getMultiFunctionOutputMarkerChannelMax, 4u); }},
        // A failed selection ends the unit with its error.
        {"MF2:OUTP:STAT?", P::All, "", "-222", "Device_setMultiFunctionIndex(2)", "", "", "MF:",
         [] { fake_setResult(Device_setMultiFunctionIndex, -222); }},
        // Unbound: only connector 1 (or none written) reaches the leaf.
        {"MF3:OUTP:STAT?", P::All, "", "-113", "", "", "", "MF:", unbindConnectorSelection},
        {"MF1:OUTP:STAT?", P::All, "0", "", "Device_isMultiFunctionOutputEnabled()", "", "", "MF:OUTP:",
         unbindConnectorSelection},
        // Without a suffix MF has only the count.
        {"MF:OUTP:STAT 1", P::All, "", "-113", "", "", "", "MF:"},
        {"MF:COUN?", P::All, "4", "", "Device_getMultiFunctionChannels()", "", "", "MF:",
         [] { fake_setResult(Device_getMultiFunctionChannels, 4u); }},
        {"MF2:INP:STAT?", P::All, "1", "", "Device_setMultiFunctionIndex(2) Device_isMultiFunctionInputState()", "", "",
         "MF:INP:", [] { fake_setResult(Device_isMultiFunctionInputState, 1); }},
        {"MF2:INP:STAT 1", P::All, "", "-113", "Device_setMultiFunctionIndex(2)", "", "", "MF:INP:"},
    };
    for (const TreeCase& c : cases)
        check(c);
    // Not pushed from the panel.
    SetUp();
    bind(P::All);
    EXPECT_EQ(unit("MF2:OUTP:SOUR PULM", &link_hc), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(calls(), "Device_setMultiFunctionIndex(2) Device_setMultiFunctionOutputSourcePulm()");
    EXPECT_EQ(pushes(), "");
}

TEST_F(TreeKit, AnalogInputsGoOnToTheLeaf)
{
    const TreeCase cases[] = {
        // Gain and offset push with the input's number after a query too.
        {"AIN2:GAIN?", P::All, "1.500000000", "", "Device_setAnalogInputChannel(2) Device_getAinGain() Device_getAinGain()",
         "AIN2:GAIN 1.500000000\n", "", "AIN:", [] { fake_setResult(Device_getAinGain, 1.5); }},
        // A failed selection is replaced by the leaf's result.
        {"AIN2:GAIN?", P::All, "1.500000000", "", "Device_setAnalogInputChannel(2) Device_getAinGain() Device_getAinGain()",
         "AIN2:GAIN 1.500000000\n", "", "AIN:",
         [] {
             fake_setResult(Device_getAinGain, 1.5);
             fake_setResult(Device_setAnalogInputChannel, -222);
         }},
        // ... and stays the error where the leaf does not run.
        {"AIN2:VOLT 1", P::All, "", "-222", "Device_setAnalogInputChannel(2)", "", "", "AIN:",
         [] { fake_setResult(Device_setAnalogInputChannel, -222); }},
        // No suffix: the selection and the push are given 0x7fffffff.
        {"AIN:OFFS 0.5", P::All, "", "",
         "Device_setAnalogInputChannel(2147483647) Device_getAinOffsetMin() Device_getAinOffsetMax() "
         "Device_setAinOffset(0.5) Device_getAinOffset()",
         "AIN2147483647:OFFS 0.000000000\n", ":AIN:OFFS", "AIN:", [] { fake_setResult(Device_getAinOffsetMax, 1.0); }},
        // The state: [STATe] optional, its push names no input.
        {"AIN1 ON", P::All, "", "",
         "Device_setAnalogInputChannel(1) Device_enableAinState() Device_isAinStateEnabled()", "AIN:STAT 0\n",
         ":AIN", ""},
        {"AIN1:STAT ON", P::All, "", "",
         "Device_setAnalogInputChannel(1) Device_enableAinState() Device_isAinStateEnabled()", "AIN:STAT 0\n",
         ":AIN", "AIN:"},
        {"AIN2:SOUR QIN", P::All, "", "",
         "Device_setAnalogInputChannel(2) Device_setAinSourceQin() Device_setAnalogInputChannel(2) "
         "Device_isAinSourceIin() Device_isAinSourceQin()",
         "", ":AIN:SOUR", "AIN:"},
        {"AIN2:SOUR FOO", P::All, "", "-113", "Device_setAnalogInputChannel(2)", "", "", "AIN:"},
        {"AIN2:OVR:HOLD:STAT?", P::All, "1", "", "Device_setAnalogInputChannel(2) Device_getAinOvrHoldState()", "",
         "", "AIN:OVR:HOLD:", [] { fake_setResult(Device_getAinOvrHoldState, 1); }},
    };
    for (const TreeCase& c : cases)
        check(c);
    // From the panel the query pushes nothing.
    SetUp();
    bind(P::All);
    fake_setResult(Device_getAinGain, 1.5);
    EXPECT_EQ(unit("AIN2:GAIN?", &link_hc), "1.500000000");
    EXPECT_EQ(pushes(), "");
}

TEST_F(TreeKit, AnalogInputActions)
{
    const TreeCase cases[] = {
        // Either form runs the action; it is never journalled.
        {"AIN1:CAL:ZERO", P::All, "", "", "Device_setAnalogInputChannel(1) Device_setAinCalibrateZero()", "", "",
         "AIN:CAL:"},
        {"AIN1:CAL:ZERO?", P::All, "", "", "Device_setAnalogInputChannel(1) Device_setAinCalibrateZero()", "", "",
         "AIN:CAL:"},
        {"AIN1:CAL:ZERO", P::All, "", "-221", "Device_setAnalogInputChannel(1) Device_setAinCalibrateZero()", "", "",
         "AIN:CAL:", [] { fake_setResult(Device_setAinCalibrateZero, -221); }},
        {"AIN1:OLO:HOLD:RES", P::All, "", "", "Device_setAnalogInputChannel(1) Device_setAinOloadHoldReset()", "",
         "", "AIN:OLO:HOLD:"},
        {"AIN1:OVR:HOLD:RES?", P::All, "", "", "Device_setAnalogInputChannel(1) Device_setAinOvrHoldReset()", "", "",
         "AIN:OVR:HOLD:"},
        // A parameter, or no operation: -190.
        {"AIN1:CAL:ZERO 5", P::All, "", "-190", "Device_setAnalogInputChannel(1)", "", "", "AIN:CAL:"},
        {"AIN1:CAL:ZERO", P::None, "", "-190", "", "", "", "AIN:CAL:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// A settings read-back must not run an action again: after one, the
// journal holds only the setting beside it.
TEST_F(TreeKit, AnalogInputActionsStayOutOfTheJournal)
{
    bind(P::All);
    EXPECT_EQ(message("AIN1:CAL:ZERO;:AIN1:GAIN 0"), "");
    EXPECT_EQ(unit("SYST:SETT?"), ":AIN:GAIN");
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, ConnectorsOnTheAnalyser)
{
    const TreeCase cases[] = {
        {"MF:OUTP:STAT 1", P::Analyser, "", "-113", "", "", "", "MF:"},
        {"MF2:OUTP:SOUR FOO", P::Analyser, "", "-113", "", "", "", "MF:"},
        {"MF1:OUTP:SOUR FOO", P::Analyser, "", "", "", "", ":MF:OUTP:SOUR", "MF:OUTP:"},
        {"MF:COUN?", P::Analyser, "", "-113", "", "", "", "MF:"},
        {"AIN1:CAL:ZERO", P::Analyser, "", "-190", "", "", "", "AIN:CAL:"},
        {"AIN1:CAL:ZERO 5", P::Analyser, "", "-190", "", "", "", "AIN:CAL:"},
        {"AIN3:GAIN?", P::Analyser, "", "-113", "", "", "", "AIN:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, ListingRunsNoConnectorRow)
{
    bind(Profile::All);
    Listing listed = listing();
    for (const char* header : {"SOURce:MF:COUNt\n", "SOURce:AIN:CALibrate:ZERO\n",
                               "SOURce:AIN:STATe\n", "SOURce:AIN:OVR:HOLD:RESet\n"})
        EXPECT_NE(listed.listed.find(header), std::string::npos) << header;
    EXPECT_EQ(calls(), "sh:/bin/write_zr sh:/bin/protect_zr");
    EXPECT_EQ(pushes(), "");
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, RandomConnectorUnitsStayWithinTheirAnswerSize)
{
    static const char* const pieces[] = {
        "MF", "MF2", "MF0", "AIN", "AIN1", "AIN99", "OUTP", "INP", "ARB", "MARK", "PDW", "PULM", "SWE", "SOUR",
        "STAT", "COUN", "CAL", "ZERO", "GAIN", "OFFS", "OLO", "OVR", "HOLD", "RES", "VOLT", ":", ":", "?", " ",
        ",", "VID", "PULM", "QIN", "1", "MAX", "ON",
    };
    bind(Profile::All);
    fake_setResult(Device_isMultiFunctionOutputPdwSourceVideo, 1);
    fake_setResult(Device_getAinGain, -1.25e-300);
    randomUnits(pieces, 20261219, 3000);
}

}  // namespace

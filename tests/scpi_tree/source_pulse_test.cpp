// [SOURce]:PULM, CHIRp and CDW on the tree kit: the count rows with
// INFinite, the zero-width setting, the keyword rows' policies, the
// bit-stream text, the manual line and the configuration's end, and what
// the analyser answers of them.
#include <gmock/gmock.h>

#include <string>

#include "device/device_table.h"
#include "scpi_tree/scpi_tree.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

ZrTime minimumWidth = 1e-9;
ZrTime maximumWidth = 1.0;
ZrTime width = 2e-6;

void widthLimits()
{
    fake_setResult(Device_getPulmInternalPulseWidthMin, &minimumWidth);
    fake_setResult(Device_getPulmInternalPulseWidthMax, &maximumWidth);
    fake_setResult(Device_getPulmInternalPulseWidth, &width);
}

TEST_F(TreeKit, PulseAndChirpCounts)
{
    const TreeCase cases[] = {
        // INFinite sets 0 whatever the setter says, and pushes.
        {"PULM:COUN INF", P::All, "", "", "Device_setPulmCount(0) Device_getPulmCount()", "PULM:COUN 0\n",
         ":PULM:COUN", "PULM:", [] { fake_setResult(Device_setPulmCount, -200); }},
        {"PULM:COUN?", P::All, "INF", "", "Device_getPulmCount()", "", "", "PULM:"},
        {"PULM:COUN?", P::All, "7", "", "Device_getPulmCount() Device_getPulmCount()", "", "", "PULM:",
         [] { fake_setResult(Device_getPulmCount, 7u); }},
        // Anything else is the typed row: clamped into the limits.
        {"PULM:COUN 5", P::All, "", "",
         "Device_getPulmCountMin() Device_getPulmCountMax() Device_setPulmCount(3) Device_getPulmCount()",
         "PULM:COUN 0\n", ":PULM:COUN", "PULM:", [] { fake_setResult(Device_getPulmCountMax, 3u); }},
        {"PULM:COUN INF,1", P::All, "", "-108", "Device_getPulmCountMin() Device_getPulmCountMax()", "", "", "PULM:"},
        {"PULM:COUN INF", P::None, "", "-113", "", "", "", "PULM:"},
        {"CHIR:COUN INF", P::All, "", "", "Device_setChirpCount(0) Device_getChirpCount()", "CHIR:COUN 0\n",
         ":CHIR:COUN", "CHIR:"},
        {"CHIR:COUN?", P::All, "INF", "", "Device_getChirpCount()", "", "", "CHIR:"},
    };
    for (const TreeCase& c : cases)
        check(c);
    // Not pushed from the panel.
    SetUp();
    bind(Profile::All);
    EXPECT_EQ(unit("PULM:COUN INF", &link_hc), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(calls(), "Device_setPulmCount(0)");
    EXPECT_EQ(pushes(), "");
}

TEST_F(TreeKit, PulseWidthOfZeroPassesTheLimits)
{
    const TreeCase cases[] = {
        // Exactly 0 s, with or without unit, goes to the setter as it is.
        {"PULM:INT:PWID 0", P::All, "", "", "Device_setPulmInternalPulseWidth(0) Device_getPulmInternalPulseWidth()",
         "PULM:INT:WIDT 0.000002000\n", ":PULM:INT:PWID", "PULM:INT:", widthLimits},
        {"PULM:INT:WIDT 0 s", P::All, "", "", "Device_setPulmInternalPulseWidth(0) Device_getPulmInternalPulseWidth()",
         "PULM:INT:WIDT 0.000002000\n", ":PULM:INT:WIDT", "PULM:INT:", widthLimits},
        // ... whatever the setter says.
        {"PULM:INT:PWID 0.0", P::All, "", "", "Device_setPulmInternalPulseWidth(0) Device_getPulmInternalPulseWidth()",
         "PULM:INT:WIDT 0.000002000\n", ":PULM:INT:PWID", "PULM:INT:",
         [] {
             widthLimits();
             fake_setResult(Device_setPulmInternalPulseWidth, -222);
         }},
        // Any other width is raised to the minimum by the typed row.
        {"PULM:INT:PWID 1e-12", P::All, "", "",
         "Device_getPulmInternalPulseWidthMin() Device_getPulmInternalPulseWidthMax() "
         "Device_setPulmInternalPulseWidth(1e-09) Device_getPulmInternalPulseWidth()",
         "PULM:INT:WIDT 0.000002000\n", ":PULM:INT:PWID", "PULM:INT:", widthLimits},
        // A count or unit error is the typed row's.
        {"PULM:INT:PWID 0,0", P::All, "", "-108", "Device_getPulmInternalPulseWidthMin() Device_getPulmInternalPulseWidthMax()",
         "", "", "PULM:INT:", widthLimits},
        {"PULM:INT:PWID 0 Hz", P::All, "", "-131",
         "Device_getPulmInternalPulseWidthMin() Device_getPulmInternalPulseWidthMax()", "", "", "PULM:INT:", widthLimits},
        {"PULM:INT:PWID?", P::All, "2.000000E-06", "", "Device_getPulmInternalPulseWidth()", "", "", "PULM:INT:",
         widthLimits},
        // Unbound: the typed row's -113, no zero mode.
        {"PULM:INT:PWID 0", P::None, "", "-113", "", "", "", "PULM:INT:"},
        // The two keywords share one JUMP child.
        {"PULM:INT:WIDT:JUMP 1us", P::All, "", "",
         "Device_setPulmInternalPulseWidthJump(1e-06) Device_getPulmInternalPulseWidth()", "PULM:INT:WIDT 0.000002000\n",
         ":PULM:INT:WIDT:JUMP", "PULM:INT:WIDT:", widthLimits},
        {"PULM:INT:PWID:JUMP 1us", P::All, "", "",
         "Device_setPulmInternalPulseWidthJump(1e-06) Device_getPulmInternalPulseWidth()", "PULM:INT:WIDT 0.000002000\n",
         ":PULM:INT:PWID:JUMP", "PULM:INT:PWID:", widthLimits},
        // FREQuency and PERiod act themselves or pass to JUMP.
        {"PULM:INT:PER:JUMP 1ms", P::All, "", "", "Device_setPulmInternalPeriodJump(0.001) Device_getPulmInternalPeriod()",
         "PULM:INT:PER 0.0\n", ":PULM:INT:PER:JUMP", "PULM:INT:PER:"},
        {"PULM:INT:FREQ:JUMP?", P::All, "", "-113", "", "", "", "PULM:INT:FREQ:"},
    };
    for (const TreeCase& c : cases)
        check(c);
    SetUp();
    bind(Profile::All);
    widthLimits();
    EXPECT_EQ(debugLines("PULM:INT:PWID 0"), "scpi_parser(): [:SOUR]:PULM:INT:PWID|WIDT \"zero\" mode\n");
    EXPECT_THAT(debugLines("PULM:INT:PWID 1e-12"), testing::Not(testing::HasSubstr("zero")));
}

TEST_F(TreeKit, PulseAndChirpKeywordRows)
{
    const TreeCase cases[] = {
        // The source: -113 for a wrong count and an unknown word, no push.
        {"PULM:SOUR XYZ", P::All, "", "-113", "", "", "", "PULM:"},
        {"PULM:SOUR INT,EXT", P::All, "", "-113", "", "", "", "PULM:"},
        {"PULM:SOUR", P::All, "", "-113", "", "", "", "PULM:"},
        {"PULM:SOUR? 1", P::All, "", "-113", "", "", "", "PULM:"},
        {"PULM:SOUR BITS", P::All, "", "",
         "Device_setPulmSourceBitstream() Device_isPulmSourceInternal() Device_isPulmSourceExternal()", "",
         ":PULM:SOUR", "PULM:"},
        {"PULM:SOUR?", P::All, "BITS", "",
         "Device_isPulmSourceInternal() Device_isPulmSourceExternal() Device_isPulmSourceBitstream()", "", "", "PULM:",
         [] { fake_setResult(Device_isPulmSourceBitstream, 1); }},
        // The polarity: an unknown word is ignored and still pushes; a count error is kept.
        {"PULM:POL XYZ", P::All, "", "", "Device_isPulmPolarityNormal() Device_isPulmPolarityInverted()", "",
         ":PULM:POL", "PULM:"},
        {"PULM:POL NORM", P::All, "", "",
         "Device_setPulmPolarityNormal() Device_isPulmPolarityNormal() Device_isPulmPolarityInverted()",
         "PULM:POL NORM\n", ":PULM:POL", "PULM:",
         [] { fake_setResult(Device_isPulmPolarityNormal, 1); }},
        {"PULM:POL", P::All, "", "-109", "", "", "", "PULM:"},
        // BANDwidth and BWIDth are one mode, answered BWID.
        {"PULM:MODE BAND", P::All, "", "", "Device_setPulmModeBandwidth()", "", ":PULM:MODE", "PULM:"},
        {"PULM:MODE BWID", P::All, "", "", "Device_setPulmModeBandwidth()", "", ":PULM:MODE", "PULM:"},
        {"PULM:MODE?", P::All, "BWID", "", "Device_isPulmModeRatio() Device_isPulmModeBandwidth()", "", "", "PULM:",
         [] { fake_setResult(Device_isPulmModeBandwidth, 1); }},
        {"PULM:MODE?", P::All, "", "-113", "Device_isPulmModeRatio() Device_isPulmModeBandwidth()", "", "", "PULM:"},
        {"PULM:MODE XYZ", P::All, "", "", "", "", ":PULM:MODE", "PULM:"},
        // Chirp direction and mode: -113 for both.
        {"CHIR:DIR UD", P::All, "", "",
         "Device_setChirpDirectionUpDown() Device_isChirpDirectionDownUp() Device_isChirpDirectionUpDown() "
         "Device_isChirpDirectionDown() Device_isChirpDirectionUp()",
         "", ":CHIR:DIR", "CHIR:"},
        {"CHIR:DIR?", P::All, "UD", "", "Device_isChirpDirectionUp() Device_isChirpDirectionUpDown()", "", "",
         "CHIR:", [] { fake_setResult(Device_isChirpDirectionUpDown, 1); }},
        {"CHIR:DIR SIDEWAYS", P::All, "", "-113", "", "", "", "CHIR:"},
        {"CHIR:MODE MAN,AUTO", P::All, "", "-113", "", "", "", "CHIR:"},
        {"CHIR:MODE MAN", P::All, "", "", "Device_setChirpModeManual()", "", ":CHIR:MODE", "CHIR:"},
        // Unbound setters: -113.
        {"PULM:POL NORM", P::None, "", "-113", "", "", "", "PULM:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, BitStreamManualLineAndConfigurationEnd)
{
    const TreeCase cases[] = {
        // The pattern goes to the device as its text; the query answers what
        // the device wrote, also behind a count error.
        {"PULM:BITS 10110", P::All, "", "", "Device_setPulmBitstream(\"10110\")", "", ":PULM:BITS", "PULM:"},
        {"PULM:BITS?", P::All, "10110", "", "Device_getPulmBitstream(ptr, 256)", "", "", "PULM:",
         [] {
             fake_setText(Device_getPulmBitstream, "10110");
             fake_setResult(Device_getPulmBitstream, 5);
         }},
        {"PULM:BITS? 1", P::All, "10110", "-108", "Device_getPulmBitstream(ptr, 256)", "", "", "PULM:",
         [] {
             fake_setText(Device_getPulmBitstream, "10110");
             fake_setResult(Device_getPulmBitstream, 5);
         }},
        // A length outside the answer is no answer.
        {"PULM:BITS?", P::All, "", "-400", "Device_getPulmBitstream(ptr, 256)", "", "", "PULM:",
         [] { fake_setResult(Device_getPulmBitstream, 256); }},
        {"PULM:BITS?", P::All, "", "-400", "Device_getPulmBitstream(ptr, 256)", "", "", "PULM:",
         [] { fake_setResult(Device_getPulmBitstream, -1); }},
        {"PULM:BITS?", P::None, "", "-113", "", "", "", "PULM:"},
        {"PULM:BITS 1,0", P::All, "", "-108", "", "", "", "PULM:"},
        // Its children when the header goes on.
        {"PULM:BITS:BITS 12", P::All, "", "", "Device_setPulmBitstreamBits(12)", "", ":PULM:BITS:BITS", "PULM:BITS:"},
        {"PULM:BITS:TIME:JUMP 1us", P::All, "", "", "Device_setPulmBitstreamTimeJump(1e-06)", "",
         ":PULM:BITS:TIME:JUMP", "PULM:BITS:TIME:"},
        // The manual line: the slot as it is, its result and its absence no error.
        {"PULM:INT:MAN ON", P::All, "", "", "Device_setPulmIntline(1)", "", ":PULM:INT:MAN", "PULM:INT:",
         [] { fake_setResult(Device_setPulmIntline, -200); }},
        {"PULM:INT:MAN ON", P::None, "", "", "", "", ":PULM:INT:MAN", "PULM:INT:"},
        {"PULM:INT:MAN ON", P::None, "", "", "", "", ":PULM:INT:MAN", "PULM:INT:",
         [] { Device_setPulmIntline = nullptr; }},
        {"PULM:INT:MAN MAYBE", P::All, "", "-224", "", "", "", "PULM:INT:"},
        {"PULM:INT:MAN?", P::All, "", "-113", "", "", "", "PULM:INT:"},
        // The configuration's end reads no parameter.
        {"CDW:CONF:END 1,2", P::All, "", "-222", "Device_setCdwConfigEnd()", "", "", "CDW:CONF:",
         [] { fake_setResult(Device_setCdwConfigEnd, -222); }},
        {"CDW:CONF:END", P::None, "", "-113", "", "", "", "CDW:CONF:"},
        {"CDW:CONF:END?", P::All, "", "-113", "", "", "", "CDW:CONF:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

ZrFrequency maximumFrequency{26500000000, 0};

// What the analyser binds of these rows: the frequency limits only.
TEST_F(TreeKit, PulseChirpAndCdwOnTheAnalyser)
{
    const TreeCase cases[] = {
        {"PULM:INT:MAN ON", P::Analyser, "", "", "", "", ":PULM:INT:MAN", "PULM:INT:"},
        {"PULM:POL XYZ", P::Analyser, "", "", "", "", ":PULM:POL", "PULM:"},
        {"PULM:SOUR XYZ", P::Analyser, "", "-113", "", "", "", "PULM:"},
        {"PULM:STAT?", P::Analyser, "", "-113", "", "", "", "PULM:"},
        // The limits answer; the power limits are not bound there.
        {"CHIR:STAR? MAX", P::Analyser, "26500000000.00000000000000000000", "", "Device_getFrequencyMax()", "", "",
         "CHIR:", [] { fake_setResult(Device_getFrequencyMax, &maximumFrequency); }},
        {"CDW:FREQ? MAX", P::Analyser, "26500000000.00000000000000000000", "", "Device_getFrequencyMax()", "", "",
         "CDW:", [] { fake_setResult(Device_getFrequencyMax, &maximumFrequency); }},
        {"CDW:POW? MIN", P::Analyser, "", "-113", "", "", "", "CDW:"},
        {"CDW:FREQ 1GHz", P::Analyser, "", "-113", "", "", "", "CDW:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

}  // namespace

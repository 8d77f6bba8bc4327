// [SOURce]:PDW and FCPort on the tree kit: the indexed queries of the PDW
// parameter rows and what every other form of them does, the single-word
// and the list rows, the modes, the trigger system behind its optional
// node, the FCP port's word width and diagnostics, and what the analyser
// answers of them.
#include <gmock/gmock.h>

#include <string>

#include "device/device_table.h"
#include "platform/instrument_paths.h"
#include "scpi_tree/scpi_tree.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

ZrFrequency listFrequency{1500000000, 0};
ZrFrequency currentFrequency{2000000000, 0};
ZrFrequency maximumFrequency{26500000000, 0};
ZrTime listWidth = 2e-6;

TEST_F(TreeKit, PdwIndexedQueriesReadTheListedPdw)
{
    const TreeCase cases[] = {
        // A leading number selects the PDW, the list getter reads it.
        {"PDW:FREQ? 7", P::All, "1500000000.00000000000000000000", "",
         "Device_setPdwReadIndex(7) Device_getPdwCarrierFrequencyList()", "", "", "PDW:",
         [] { fake_setResult(Device_getPdwCarrierFrequencyList, &listFrequency); }},
        // ... and a second parameter is not looked at.
        {"PDW:FREQ? 7,99", P::All, "1500000000.00000000000000000000", "",
         "Device_setPdwReadIndex(7) Device_getPdwCarrierFrequencyList()", "", "", "PDW:",
         [] { fake_setResult(Device_getPdwCarrierFrequencyList, &listFrequency); }},
        {"PDW:MARK? 3", P::All, "5", "", "Device_setPdwReadIndex(3) Device_getPdwMarkerBitsList()", "", "", "PDW:",
         [] { fake_setResult(Device_getPdwMarkerBitsList, 5u); }},
        {"PDW:PHAS:MODE? 3", P::All, "1", "",
         "Device_setPdwReadIndex(3) Device_isPdwPhaseSweepStateEnabledList()", "", "", "PDW:PHAS:",
         [] { fake_setResult(Device_isPdwPhaseSweepStateEnabledList, 1); }},
        {"PDW:PWID? 12", P::All, "2.000000E-06", "", "Device_setPdwReadIndex(12) Device_getPdwPulseWidthList()", "",
         "", "PDW:", [] { fake_setResult(Device_getPdwPulseWidthList, &listWidth); }},
        // Without a leading number the row is its typed handler.
        {"PDW:FREQ?", P::All, "2000000000.00000000000000000000", "", "Device_getPdwCarrierFrequency()", "", "", "PDW:",
         [] { fake_setResult(Device_getPdwCarrierFrequency, &currentFrequency); }},
        {"PDW:FREQ? MAX", P::All, "26500000000.00000000000000000000", "", "Device_getFrequencyMax()", "", "", "PDW:",
         [] { fake_setResult(Device_getFrequencyMax, &maximumFrequency); }},
        {"PDW:FREQ? FOO", P::All, "", "-113", "", "", "", "PDW:"},
        {"PDW:FREQ? 1,2,3", P::All, "", "-108", "", "", "", "PDW:"},
        // A number that does not convert ends the row before anything is called.
        {"PDW:FREQ? 7X", P::All, "", "-224", "", "", "", "PDW:"},
        // The converter's error is the row's: no frequency to answer.
        {"PDW:FREQ? 7", P::All, "", "-400", "Device_setPdwReadIndex(7) Device_getPdwCarrierFrequencyList()", "", "",
         "PDW:"},
        // The setting is the typed handler's.
        {"PDW:MARK 9", P::All, "", "", "Device_getPdwMarkerBitsMin() Device_getPdwMarkerBitsMax() Device_setPdwMarkerBits(9)",
         "", ":PDW:MARK", "PDW:", [] { fake_setResult(Device_getPdwMarkerBitsMax, 10u); }},
        {"PDW:STAR:TIME? 2", P::All, "0.0", "", "Device_setPdwReadIndex(2) Device_getPdwStartTimeList()", "", "",
         "PDW:STAR:"},
        {"PDW:WAV:WSEG? 2", P::All, "0", "", "Device_setPdwReadIndex(2) Device_getPdwWaveSegmentIdList()", "", "",
         "PDW:WAV:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, PdwPhaseModeAnswersFixWhileUnbound)
{
    const TreeCase cases[] = {
        {"PDW:PHAS:MODE?", P::All, "SWE", "", "Device_isPdwPhaseSweepStateEnabled()", "", "", "PDW:PHAS:",
         [] { fake_setResult(Device_isPdwPhaseSweepStateEnabled, 1); }},
        {"PDW:PHAS:MODE?", P::All, "FIX", "", "Device_isPdwPhaseSweepStateEnabled()", "", "", "PDW:PHAS:"},
        {"PDW:PHAS:MODE?", P::None, "FIX", "", "", "", "", "PDW:PHAS:"},
        {"PDW:PHAS:MODE? MAX", P::All, "", "-108", "", "", "", "PDW:PHAS:"},
        {"PDW:PHAS:MODE SWE", P::All, "", "", "Device_enablePdwPhaseSweepState()", "", ":PDW:PHAS:MODE", "PDW:PHAS:"},
        {"PDW:PHAS:MODE FIXED", P::All, "", "", "Device_disablePdwPhaseSweepState()", "", ":PDW:PHAS:MODE",
         "PDW:PHAS:"},
        {"PDW:PHAS:MODE FOO", P::All, "", "-113", "", "", "", "PDW:PHAS:"},
        {"PDW:PHAS:MODE SWE", P::None, "", "-113", "", "", "", "PDW:PHAS:"},
        // PHASe acts itself when the header ends there.
        {"PDW:PHAS? 4", P::All, "", "-400", "Device_setPdwReadIndex(4) Device_getPdwCarrierPhaseList()", "", "",
         "PDW:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, PdwWordsListModesAndTrigger)
{
    const TreeCase cases[] = {
        // One word: both numbers to the slot as it is.
        {"PDW:DATA 16,1024", P::All, "", "", "Device_setPdwSingleAddress(16, 1024)", "", ":PDW:DATA", "PDW:"},
        {"PDW:DATA 16,1024", P::All, "", "-222", "Device_setPdwSingleAddress(16, 1024)", "", "", "PDW:",
         [] { fake_setResult(Device_setPdwSingleAddress, -222); }},
        {"PDW:DATA 16", P::All, "", "-224", "", "", "", "PDW:"},
        {"PDW:DATA A,1", P::All, "", "-224", "", "", "", "PDW:"},
        {"PDW:DATA 1,B", P::All, "", "-224", "", "", "", "PDW:"},
        {"PDW:DATA", P::All, "", "-224", "", "", "", "PDW:"},
        {"PDW:DATA 1,2,3", P::All, "", "-108", "", "", "", "PDW:"},
        {"PDW:DATA?", P::All, "", "-113", "", "", "", "PDW:"},
        // The list count: 0 is INFinite.
        {"PDW:LIST:COUN INF", P::All, "", "", "Device_setPdwListCount(0)", "", ":PDW:LIST:COUN", "PDW:LIST:",
         [] { fake_setResult(Device_setPdwListCount, -200); }},
        {"PDW:LIST:COUN?", P::All, "INF", "", "Device_getPdwListCount()", "", "", "PDW:LIST:"},
        {"PDW:LIST:COUN?", P::All, "7", "", "Device_getPdwListCount() Device_getPdwListCount()", "", "", "PDW:LIST:",
         [] { fake_setResult(Device_getPdwListCount, 7u); }},
        {"PDW:LIST:COUN INF,1", P::All, "", "-108", "Device_getPdwListCountMin() Device_getPdwListCountMax()", "", "",
         "PDW:LIST:"},
        {"PDW:LIST:DEL 1,2", P::All, "", "", "Device_deletePdwList()", "", ":PDW:LIST:DEL", "PDW:LIST:"},
        {"PDW:LIST:DEL?", P::All, "", "-113", "", "", "", "PDW:LIST:"},
        {"PDW:CONF:END", P::None, "", "-113", "", "", "", "PDW:CONF:"},
        // CONTrol is the single mode; an unknown word is -113.
        {"PDW:MODE CONT", P::All, "", "", "Device_setPdwModeSingle()", "", ":PDW:MODE", "PDW:"},
        {"PDW:MODE?", P::All, "SING", "", "Device_isPdwModeList() Device_isPdwModeStream() Device_isPdwModeSingle()",
         "", "", "PDW:", [] { fake_setResult(Device_isPdwModeSingle, 1); }},
        {"PDW:MODE FOO", P::All, "", "-113", "", "", "", "PDW:"},
        {"PDW:MODE:LIST", P::All, "", "-113", "", "", "", "PDW:MODE:"},
        {"PDW:STAR:TIME:MODE ABS", P::All, "", "", "Device_enablePdwStartTimeModeAbsolute()", "",
         ":PDW:STAR:TIME:MODE", "PDW:STAR:TIME:"},
        {"PDW:STAR:TIME:MODE FOO", P::All, "", "-113", "", "", "", "PDW:STAR:TIME:"},
        // The state pushes itself, then the RF output state.
        {"PDW:STAT ON", P::All, "", "", "Device_enablePdwState() Device_isPdwStateEnabled() Device_isRfEnabled()",
         "PDW:STAT 1\nOUTP:STAT 0\n", ":PDW:STAT", "PDW:", [] { fake_setResult(Device_isPdwStateEnabled, 1); }},
        // The trigger behind its optional node.
        {"PDW:TRIG", P::All, "", "", "Device_executePdwTriggerImmediate()", "", ":PDW:TRIG", "PDW:"},
        {"PDW:TRIG:IMM", P::All, "", "", "Device_executePdwTriggerImmediate()", "", ":PDW:TRIG", "PDW:TRIG:"},
        {"PDW:TRIG:SEQ:IMM", P::All, "", "", "Device_executePdwTriggerImmediate()", "", ":PDW:TRIG",
         "PDW:TRIG:SEQ:"},
        {"PDW:TRIG:ABOR", P::All, "", "", "Device_abortPdwTrigger()", "", ":PDW:TRIG:ABOR", "PDW:TRIG:"},
        // A written [SEQuence] followed by ':' leaves the header complete for
        // the optional [IMMediate] behind it, which ends the unit there.
        {"PDW:TRIG:SEQ:ABOR", P::All, "", "-113", "", "", "", "PDW:TRIG:SEQ:"},
        {"PDW:TRIG:INIT", P::All, "", "", "Device_initPdwTriggerImmediate()", "", ":PDW:TRIG:INIT", "PDW:TRIG:"},
        {"PDW:TRIG:EXT:DEL?", P::All, "0.0", "", "Device_getPdwTriggerDelay()", "", "", "PDW:TRIG:EXT:"},
        {"PDW:TRIG:EXT:SLOP FOO", P::All, "", "", "", "", ":PDW:TRIG:EXT:SLOP", "PDW:TRIG:EXT:"},
        {"PDW:TRIG 1", P::All, "", "-108", "", "", "", "PDW:"},
        {"PDW:TRIG", P::None, "", "-113", "", "", "", "PDW:"},
        {"PDW:WAV:WSEQ", P::All, "", "-113", "", "", "", "PDW:WAV:"},
        {"PDW:WAV:WSEQ? 1", P::All, "", "-113", "", "", "", "PDW:WAV:"},
    };
    for (const TreeCase& c : cases)
        check(c);
    SetUp();
    bind(P::All);
    EXPECT_EQ(debugLines("PDW:DATA 16,1024"), "[SOUR]:PDW:DATA address = 16\n[SOUR]:PDW:DATA parameter = 1024\n");
}

TEST_F(TreeKit, FcpModeAndDiagnostics)
{
    const TreeCase cases[] = {
        {"FCP:MODE 16", P::All, "", "", "Device_setFcpMode16bits()", "", ":FCP:MODE", "FCP:"},
        {"FCP:MODE 16B", P::All, "", "", "Device_setFcpMode16bits()", "", ":FCP:MODE", "FCP:"},
        {"FCP:MODE 16BITS", P::All, "", "", "Device_setFcpMode16bits()", "", ":FCP:MODE", "FCP:"},
        {"FCP:MODE 8", P::All, "", "", "Device_setFcpMode8bits()", "", ":FCP:MODE", "FCP:"},
        {"FCP:MODE 12", P::All, "", "-224", "", "", "", "FCP:"},
        {"FCP:MODE 16", P::None, "", "-113", "", "", "", "FCP:"},
        {"FCP:MODE?", P::All, "16", "", "Device_isFcpMode8bits() Device_isFcpMode16bits()", "", "", "FCP:",
         [] { fake_setResult(Device_isFcpMode16bits, 1); }},
        {"FCP:MODE?", P::All, "", "-113", "Device_isFcpMode8bits() Device_isFcpMode16bits()", "", "", "FCP:"},
        // The report: printed by the device, never journalled.
        {"FCP:DIAG", P::All, "", "", "Device_printFcpDiag()", "", "", "FCP:"},
        {"FCP:DIAG", P::All, "", "-200", "Device_printFcpDiag()", "", "", "FCP:",
         [] { fake_setResult(Device_printFcpDiag, -200); }},
        {"FCP:DIAG", P::None, "", "-190", "", "", "", "FCP:"},
        {"FCP:DIAG 1", P::All, "", "-113", "", "", "", "FCP:"},
        {"FCP:DIAG:X", P::All, "", "-113", "", "", "", "FCP:DIAG:"},
        {"FCP:DIR FOO", P::All, "", "-113", "", "", "", "FCP:"},
        {"FCP:DIR MAST", P::All, "", "", "Device_setFcpDirMaster() Device_isFcpDirSlave() Device_isFcpDirMaster()",
         "FCP:DIR MAST\n", ":FCP:DIR", "FCP:", [] { fake_setResult(Device_isFcpDirMaster, 1); }},
        {"FCP:STR:PDW ON", P::All, "", "", "Device_enableFcpStreamPdw() Device_isFcpStreamPdw()", "FCP:STR:PDW 0\n",
         ":FCP:STR:PDW", "FCP:STR:"},
        {"FCP:STR:CAL 5", P::All, "", "", "Device_setFcpInDelay(5)", "", ":FCP:STR:CAL", "FCP:STR:"},
        {"FCP:TEST ON", P::All, "", "", "Device_enableFcpTest()", "", ":FCP:TEST", "FCP:"},
        {"FCP:TEST:STAT?", P::All, "0", "", "Device_isFcpTest()", "", "", "FCP:TEST:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// The report goes out as block data: behind the "#" header, or in the
// binary framing when the query had a parameter; no error either way.
TEST_F(TreeKit, FcpDiagnosticsQuerySendsTheReport)
{
    bind(P::All);
    root.write(tolv_logicalPath(TOLV_PATH_FCP_DIAG), "OK\n");
    EXPECT_EQ(unit("FCP:DIAG?"), "");
    EXPECT_EQ(blockSent(), "#13OK\n");
    EXPECT_EQ(unit("FCP:DIAG? X"), "");
    EXPECT_EQ(blockSent(), std::string("\0\0\0\0\3\0\0\0OK\n", 11));
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(calls(), "");
}

// A setting of the report or of the inputs' actions is no setting a
// read-back may run again.
TEST_F(TreeKit, PdwAndFcpActionsStayOutOfTheJournal)
{
    bind(P::All);
    EXPECT_EQ(message("FCP:DIAG;:PDW:MARK 1"), "");
    EXPECT_EQ(unit("SYST:SETT?"), ":PDW:MARK");
    EXPECT_EQ(errors(), "");
}

// What the analyser binds of these rows: the frequency limits; the rows
// that call their slots as they are reach the table's defaults.
TEST_F(TreeKit, PdwAndFcpOnTheAnalyser)
{
    const TreeCase cases[] = {
        {"PDW:FREQ? MAX", P::Analyser, "26500000000.00000000000000000000", "", "Device_getFrequencyMax()", "", "",
         "PDW:", [] { fake_setResult(Device_getFrequencyMax, &maximumFrequency); }},
        {"PDW:FREQ 1GHz", P::Analyser, "", "-113", "", "", "", "PDW:"},
        {"PDW:FREQ?", P::Analyser, "", "-113", "", "", "", "PDW:"},
        {"PDW:POW? MIN", P::Analyser, "", "-113", "", "", "", "PDW:"},
        // The defaults' zero and null pointer as the converters answer them.
        {"PDW:FREQ? 7", P::Analyser, "", "-400", "", "", "", "PDW:"},
        {"PDW:PHAS? 7", P::Analyser, "", "-400", "", "", "", "PDW:"},
        {"PDW:PWID? 7", P::Analyser, "0.0", "", "", "", "", "PDW:"},
        {"PDW:POW? 7", P::Analyser, "0", "", "", "", "", "PDW:"},
        {"PDW:MARK? 7", P::Analyser, "0", "", "", "", "", "PDW:"},
        {"PDW:PHAS:MODE?", P::Analyser, "FIX", "", "", "", "", "PDW:PHAS:"},
        {"PDW:DATA 16,1024", P::Analyser, "", "", "", "", ":PDW:DATA", "PDW:"},
        {"PDW:LIST:COUN INF", P::Analyser, "", "-113", "", "", "", "PDW:LIST:"},
        {"PDW:WAV:WSEQ", P::Analyser, "", "-113", "", "", "", "PDW:WAV:"},
        {"FCP:MODE 16", P::Analyser, "", "-113", "", "", "", "FCP:"},
        {"FCP:DIAG", P::Analyser, "", "-190", "", "", "", "FCP:"},
        {"FCP:DIAG 1", P::Analyser, "", "-113", "", "", "", "FCP:"},
        {"FCP:DIAG?", P::Analyser, "", "", "", "", "", "FCP:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// The listing walks the new subtrees and runs none of their rows.
TEST_F(TreeKit, ListingRunsNoPdwRow)
{
    bind(Profile::All);
    Listing listed = listing();
    for (const char* header : {"SOURce:PDW:FREQuency\n", "SOURce:PDW:PHASe:MODE\n", "SOURce:PDW:DATA\n",
                               "SOURce:PDW:TRIGger:SEQuence:IMMediate\n", "SOURce:PDW:WAVeform:WSEQuence\n",
                               "SOURce:FCPort:DIAGnostic\n", "SOURce:FCPort:TEST:STATe\n"})
        EXPECT_NE(listed.listed.find(header), std::string::npos) << header;
    EXPECT_EQ(calls(), "sh:/bin/write_zr sh:/bin/protect_zr");
    EXPECT_EQ(pushes(), "");
    EXPECT_EQ(errors(), "");
    EXPECT_FALSE(scpi_exec_sendingBlockData(&link));
}

TEST_F(TreeKit, RandomPdwAndFcpUnitsStayWithinTheirAnswerSize)
{
    static const char* const pieces[] = {
        "PDW", "FCP", "FREQ", "MARK", "PHAS", "MODE", "STEP", "POW", "PWID", "STAR", "TIME", "SWE", "DWEL",
        "WAV", "WSEG", "WSEQ", "STAT", "DATA", "LIST", "COUN", "DEL", "TRIG", "SEQ", "IMM", "EXT", "SLOP",
        "INIT", "OUTP", "DIAG", "DIR", "STR", "CAL", "TEST", "CONT", ":", ":", "?", " ", ",", "#", "7", "12",
        "7X", "MAX", "INF", "16B", "8", "SWE", "FIX",
    };
    bind(Profile::All);
    fake_setResult(Device_getPdwCarrierFrequencyList, &maximumFrequency);
    fake_setResult(Device_getPdwCarrierFrequency, &maximumFrequency);
    randomUnits(pieces, 20261219, 3000);
}

}  // namespace

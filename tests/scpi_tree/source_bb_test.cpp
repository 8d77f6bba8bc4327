// [SOURce]:BB on the tree kit: the arbitrary-waveform generator's keyword,
// event and own rows, the selection node MF<n>, the push marks "any" and
// "set, all links", the noise and digital-modulation rows, the list rows,
// the IQ memory's block, the aliases, and what the analyser answers of
// them.
#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "device/device_table.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_blockdata.h"
#include "scpi_tree/scpi_tree.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

TEST_F(TreeKit, ArbitraryKeywordAndEventRows)
{
    const TreeCase cases[] = {
        // The type's keyword is CONTinous; the panel sees the trigger source.
        {"BB:ARB:TRIG:TYPE CONTINOUS", P::All, "", "",
         "Device_setArbitraryTriggerTypeContinous() Device_getArbitraryTriggerSourceImmediate() "
         "Device_getArbitraryTriggerSourceBus() Device_getArbitraryTriggerSourceExternal() "
         "Device_getArbitraryTriggerSourceSynchronous()",
         "", ":BB:ARB:TRIG:TYPE", "BB:ARB:TRIG:"},
        {"BB:ARB:TRIG:TYPE CONT", P::All, "", "",
         "Device_setArbitraryTriggerTypeContinous() Device_getArbitraryTriggerSourceImmediate() "
         "Device_getArbitraryTriggerSourceBus() Device_getArbitraryTriggerSourceExternal() "
         "Device_getArbitraryTriggerSourceSynchronous()",
         "", ":BB:ARB:TRIG:TYPE", "BB:ARB:TRIG:"},
        {"BB:ARB:TRIG:TYPE CONTINUOUS", P::All, "", "",
         "Device_getArbitraryTriggerSourceImmediate() Device_getArbitraryTriggerSourceBus() "
         "Device_getArbitraryTriggerSourceExternal() Device_getArbitraryTriggerSourceSynchronous()",
         "", ":BB:ARB:TRIG:TYPE", "BB:ARB:TRIG:"},
        {"BB:ARB:TRIG:SEQ:TYPE?", P::All, "CONT", "",
         "Device_getArbitraryTriggerTypeSingle() Device_getArbitraryTriggerTypeContinous()", "", "",
         "BB:ARB:TRIG:SEQ:", [] { fake_setResult(Device_getArbitraryTriggerTypeContinous, 1); }},
        // The immediate trigger: every written form, never the query.
        {"BB:ARB:TRIG", P::All, "", "", "Device_executeArbitraryTriggerImmediate()", "", ":BB:ARB:TRIG", "BB:ARB:"},
        {"BB:ARB:TRIG:IMM", P::All, "", "", "Device_executeArbitraryTriggerImmediate()", "", ":BB:ARB:TRIG",
         "BB:ARB:TRIG:"},
        {"BB:ARB:TRIG:SEQ:IMM", P::All, "", "", "Device_executeArbitraryTriggerImmediate()", "",
         ":BB:ARB:TRIG:SEQ", "BB:ARB:TRIG:SEQ:"},
        {"BB:ARB:TRIG?", P::All, "", "-113", "", "", "", "BB:ARB:"},
        {"BB:ARB:TRIG:SEQ:FOO", P::All, "", "-113", "", "", "", "BB:ARB:TRIG:SEQ:"},
        // The count is asked only while the operation is bound.
        {"BB:ARB:TRIG:ABOR 1", P::All, "", "-108", "", "", "", "BB:ARB:TRIG:"},
        {"BB:ARB:TRIG:ABOR 1", P::None, "", "-113", "", "", "", "BB:ARB:TRIG:"},
        {"BB:ARB:TRIG:INIT", P::All, "", "-200", "Device_initArbitraryTriggerImmediate()", "", "", "BB:ARB:TRIG:",
         [] { fake_setResult(Device_initArbitraryTriggerImmediate, -200); }},
        // Segment mode: -113 for a count error and an unknown word; the
        // generator's mode ignores an unknown word.
        {"BB:ARB:WSEG:MODE FOO", P::All, "", "-113", "", "", "", "BB:ARB:WSEG:"},
        {"BB:ARB:WSEG:MODE SEAM,IMM", P::All, "", "-113", "", "", "", "BB:ARB:WSEG:"},
        {"BB:ARB:WSEG:MODE IMM", P::All, "", "",
         "Device_setIqSegTransitionImmediate() Device_isIqSegTransitionSeamless() Device_isIqSegTransitionImmediate()",
         "", ":BB:ARB:WSEG:MODE", "BB:ARB:WSEG:"},
        {"BB:ARB:WSEG:SOUR FOO", P::All, "", "-113", "", "", "", "BB:ARB:WSEG:"},
        {"BB:ARB:WSEG:SOUR", P::All, "", "-109", "", "", "", "BB:ARB:WSEG:"},
        {"BB:ARB:MODE FOO", P::All, "", "", "", "", ":BB:ARB:MODE", "BB:ARB:"},
        // A query-only clock.
        {"BB:ARB:AIQ:CLOC 1MHz", P::All, "", "-113", "", "", "", "BB:ARB:AIQ:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

ZrFrequency sampleRate{1000000, 0};

TEST_F(TreeKit, ArbitraryPushesAfterQueriesToo)
{
    bind(Profile::All);
    // "any": a successful query pushes, in the listed order ...
    EXPECT_EQ(unit("BB:ARB:AIQ:SOUR:I?"), "0");
    EXPECT_EQ(calls(), "Device_getAiqSourceI() Device_getAiqSourceI() Device_getAiqSourceQ()");
    EXPECT_EQ(pushes(), "BB:ARB:AIQ:SOUR:I 0\nBB:ARB:AIQ:SOUR:Q 0\n");
    // ... never from the panel, in either form.
    EXPECT_EQ(unit("BB:ARB:AIQ:SOUR:I?", &link_hc), "0");
    EXPECT_EQ(unit("BB:ARB:AIQ:SOUR:I 2", &link_hc), "");
    EXPECT_EQ(pushes(), "");
    // A failed query pushes nothing.
    EXPECT_EQ(unit("BB:ARB:AIQ:SOUR:I? 1"), "");
    EXPECT_EQ(errors(), "-113");
    EXPECT_EQ(pushes(), "");
    // [STATe] and CLOCk act only when the header ends there.
    EXPECT_EQ(unit("BB:ARB:AIQ?"), "0");
    EXPECT_EQ(pushes(), "BB:ARB:AIQ:STAT 0\n");
    fake_setResult(Device_getArbitrarySampleRate, &sampleRate);
    fake_setResult(Device_getArbitraryWaveformSampleRate, &sampleRate);
    fake_setResult(Device_getArbitraryFcpSampleRate, &sampleRate);
    EXPECT_EQ(unit("BB:ARB:CLOC?"), "1000000.00000000000000000000");
    EXPECT_EQ(pushes(), "BB:ARB:WAV:CLOC 1000000.00000000000000000000\nBB:ARB:FCP:CLOC 1000000.00000000000000000000\n");
    EXPECT_EQ(unit("BB:ARB:CLOC:ADJ ON"), "");
    EXPECT_EQ(pushes(), "BB:ARB:CLOC:ADJ 0\n");
    calls();
    // "set": the FCP switch pushes after a setting only.
    EXPECT_EQ(unit("BB:ARB:FCP?"), "0");
    EXPECT_EQ(unit("BB:ARB:FCP ON"), "");
    EXPECT_EQ(pushes(), "BB:ARB:FCP:STAT 0\n");
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, ArbitrarySegmentsAndTheirInputs)
{
    const TreeCase cases[] = {
        // One number asks the segment, anything else is the active one.
        {"BB:ARB:WSEG? 5", P::All, "1", "", "Device_isIqSegWritten(5)", "", "", "BB:ARB:",
         [] { fake_setResult(Device_isIqSegWritten, 1); }},
        {"BB:ARB:WSEG? MAX", P::All, "31", "", "Device_getIqSegMax()", "", "", "BB:ARB:",
         [] { fake_setResult(Device_getIqSegMax, 31u); }},
        {"BB:ARB:WSEG?", P::All, "4", "", "Device_getIqSegActive()", "", "", "BB:ARB:",
         [] { fake_setResult(Device_getIqSegActive, 4u); }},
        {"BB:ARB:WSEG? 5", P::None, "", "-190", "", "", "", "BB:ARB:"},
        {"BB:ARB:WSEG? 5,6", P::All, "", "-108", "", "", "", "BB:ARB:"},
        // The setting: an unbound selection is -113 like every unbound setting.
        {"BB:ARB:WSEG 4", P::All, "", "-222", "Device_setIqSegActive(4)", "", "", "BB:ARB:",
         [] { fake_setResult(Device_setIqSegActive, -222); }},
        {"BB:ARB:WSEG 4", P::None, "", "-113", "", "", "", "BB:ARB:"},
        {"BB:ARB:WSEG X", P::None, "", "-224", "", "", "", "BB:ARB:"},
        // Its children when the header goes on.
        {"BB:ARB:WSEG:COUN? MAX", P::All, "8", "", "Device_getIqSegCountMax()", "", "", "BB:ARB:WSEG:",
         [] { fake_setResult(Device_getIqSegCountMax, 8u); }},
        {"BB:ARB:WSEG:RES?", P::All, "", "-113", "", "", "", "BB:ARB:WSEG:"},
        // MF<n> selects the input, then the row runs on it.
        {"BB:ARB:WSEG:MF2:INP:SLOP POS", P::All, "", "",
         "Device_setMultiFunctionIndex(2) Device_setMultiFunctionSegmentSlopePositive()", "",
         ":BB:ARB:WSEG:MF:INP:SLOP", "BB:ARB:WSEG:MF:INP:"},
        {"BB:ARB:WSEG:MF:INP?", P::All, "1", "", "Device_setMultiFunctionIndex(2147483647) Device_isMultiFunctionInputEnabled()",
         "", "", "BB:ARB:WSEG:MF:", [] { fake_setResult(Device_isMultiFunctionInputEnabled, 1); }},
        // A failed selection is the error, and the row's own result replaces it.
        {"BB:ARB:WSEG:MF7:INP:SLOP NEG", P::All, "", "",
         "Device_setMultiFunctionIndex(7) Device_setMultiFunctionSegmentSlopeNegative()", "",
         ":BB:ARB:WSEG:MF:INP:SLOP", "BB:ARB:WSEG:MF:INP:", [] { fake_setResult(Device_setMultiFunctionIndex, -222); }},
        {"BB:ARB:WSEG:MF7:INP:FOO", P::All, "", "-222", "Device_setMultiFunctionIndex(7)", "", "",
         "BB:ARB:WSEG:MF:INP:", [] { fake_setResult(Device_setMultiFunctionIndex, -222); }},
        // Unbound, any suffix goes on.
        {"BB:ARB:WSEG:MF9:INP:SLOP POS", P::None, "", "-113", "", "", "", "BB:ARB:WSEG:MF:INP:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

std::vector<std::string> fileNames;
const char* fileNameAt(DeviceRecord*, int index)
{
    return index < int(fileNames.size()) ? fileNames[size_t(index)].c_str() : nullptr;
}
std::vector<double> taps;
double* tapAt(DeviceRecord*, int index)
{
    return index < int(taps.size()) ? &taps[size_t(index)] : nullptr;
}
int takeTap(DeviceRecord*, int phase, double* tap)
{
    fake_log("tap " + std::to_string(phase) + (tap ? " " + std::to_string(*tap) : ""));
    return 0;
}

TEST_F(TreeKit, ArbitraryDeletionListsAndSequenceError)
{
    const TreeCase cases[] = {
        // ALL clears the memory; an unbound clear is -113; the query does nothing.
        {"BB:ARB:WAV:DATA:DEL ALL", P::All, "", "-200", "Device_clearIqModData()", "", "", "BB:ARB:WAV:DATA:",
         [] { fake_setResult(Device_clearIqModData, -200); }},
        {"BB:ARB:WAV:DATA:DEL ALL", P::None, "", "-113", "", "", "", "BB:ARB:WAV:DATA:"},
        {"BB:ARB:WAV:DATA:DEL? ALL", P::All, "", "", "", "", "", "BB:ARB:WAV:DATA:"},
        {"BB:ARB:WAV:DATA:DEL 1", P::All, "", "-113", "", "", "", "BB:ARB:WAV:DATA:"},
        {"BB:ARB:WAV:DATA:DEL", P::All, "", "-113", "", "", "", "BB:ARB:WAV:DATA:"},
        {"BB:ARB:WAV:DATA:FREE? MAX", P::All, "4000000000", "", "Device_getArbitraryWaveformSamplesMax()", "", "",
         "BB:ARB:WAV:DATA:", [] { fake_setResult(Device_getArbitraryWaveformSamplesMax, uint64_t(4000000000)); }},
        // The script's error text, quoted; a missing text is empty.
        {"BB:ARB:WSEQ:LOAD:ERR?", P::All, "\"line 3\"", "", "Device_getIqSequenceScriptError(ptr)", "", "",
         "BB:ARB:WSEQ:LOAD:",
         [] {
             Device_getIqSequenceScriptError = [](DeviceRecord*, char** text) {
                 static char message[] = "line 3";
                 *text = message;
                 fake_log("Device_getIqSequenceScriptError(ptr)");
                 return 0;
             };
         }},
        {"BB:ARB:WSEQ:LOAD:ERR? 1", P::All, "\"\"", "", "Device_getIqSequenceScriptError(ptr)", "", "",
         "BB:ARB:WSEQ:LOAD:"},
        {"BB:ARB:WSEQ:LOAD:ERR?", P::All, "", "-222", "Device_getIqSequenceScriptError(ptr)", "", "",
         "BB:ARB:WSEQ:LOAD:", [] { fake_setResult(Device_getIqSequenceScriptError, -222); }},
        {"BB:ARB:WSEQ:LOAD:ERR?", P::None, "", "-113", "", "", "", "BB:ARB:WSEQ:LOAD:"},
        // Unbound lists: -113 from the streaming, no answer.
        {"BB:ARB:WAV:FILE:LIST?", P::None, "", "-113", "", "", "", "BB:ARB:WAV:FILE:"},
        {"BB:DM:FILT:TAPS?", P::None, "", "-113", "", "", "", "BB:DM:FILT:"},
        {"BB:ARB:WAV:FILE:LIST", P::All, "", "-113", "", "", "", "BB:ARB:WAV:FILE:"},
    };
    for (const TreeCase& c : cases)
        check(c);

    SetUp();
    bind(Profile::All);
    fileNames = {"a", "b"};
    Device_getIqFileListEntry = fileNameAt;
    EXPECT_EQ(unit("BB:ARB:WAV:FILE:LIST?"), "\"a\",\"b\"");
    EXPECT_EQ(errors(), "");
    fileNames = {};
    EXPECT_EQ(unit("BB:ARB:WAV:FILE:LIST?"), "");
    EXPECT_EQ(errors(), "");
    // The taps: phases begin, item per number, end; the query prints six decimals.
    Device_setDmFilterTap = takeTap;
    EXPECT_EQ(unit("BB:DM:FILT:TAPS 0.1,0.2,0.3"), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(calls(), "tap 0 tap 1 0.100000 tap 1 0.200000 tap 1 0.300000 tap 2");
    taps = {0.1, 0.2};
    Device_getDmFilterTap = tapAt;
    EXPECT_EQ(unit("BB:DM:FILT:TAPS?"), "0.100000,0.200000");
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, IqMemoryIsSentAsABlock)
{
    bind(Profile::None);
    root.write(tolv_logicalPath(TOLV_PATH_DM_IQ_MEMORY), std::string("\x01\x02\x03", 3));
    EXPECT_EQ(unit("BB:DM:DATA?"), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(blockSent(), std::string("#13\x01\x02\x03", 6));
    // A parameter sends nothing; the setting is no row.
    EXPECT_EQ(unit("BB:DM:DATA? 1"), "");
    EXPECT_EQ(errors(), "-108");
    EXPECT_FALSE(scpi_exec_sendingBlockData(&link));
    EXPECT_EQ(unit("BB:DM:DATA"), "");
    EXPECT_EQ(errors(), "-113");
    // Without the file an empty block goes out, without error.
    std::remove(root.at(tolv_logicalPath(TOLV_PATH_DM_IQ_MEMORY)).c_str());
    EXPECT_EQ(unit("BB:DM:DATA?"), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(blockSent(), "#10");
}

TEST_F(TreeKit, NoiseAndDigitalModulationRows)
{
    const TreeCase cases[] = {
        // The CNR pushes its group in order, from the panel too.
        {"BB:AWGN:CNR 10", P::All, "", "",
         "Device_getAwgnCnrMin() Device_getAwgnCnrMax() Device_setAwgnCnr(10) Device_getAwgnCnr() "
         "Device_getAwgnCarrierPower() Device_getAwgnNoisePower() Device_getPower()",
         "BB:AWGN:CNR 0\nBB:AWGN:POW:CARR 0\nBB:AWGN:POW:NOIS 0\nPOW 0\n", ":BB:AWGN:CNR", "BB:AWGN:"},
        {"BB:AWGN:POW:NOIS -20", P::All, "", "",
         "Device_getAwgnNoisePowerMin() Device_getAwgnNoisePowerMax() Device_setAwgnNoisePower(-20) "
         "Device_getAwgnNoisePower() Device_getAwgnCarrierPower() Device_getAwgnCnr() Device_getPower()",
         "BB:AWGN:POW:NOIS 0\nBB:AWGN:POW:CARR 0\nBB:AWGN:CNR 0\nPOW 0\n", ":BB:AWGN:POW:NOIS", "BB:AWGN:POW:"},
        // ... but not after a query or an error.
        {"BB:AWGN:CNR?", P::All, "0", "", "Device_getAwgnCnr()", "", "", "BB:AWGN:"},
        {"BB:AWGN:CNR 10", P::All, "", "-222",
         "Device_getAwgnCnrMin() Device_getAwgnCnrMax() Device_setAwgnCnr(10)", "", "", "BB:AWGN:",
         [] { fake_setResult(Device_setAwgnCnr, -222); }},
        // Keyword rows: -113 for an unknown word and (FILT:TYPE, FORMat) a count error.
        {"BB:AWGN:POW:CONT FOO", P::All, "", "-113", "", "", "", "BB:AWGN:POW:"},
        {"BB:AWGN:POW:CONT TOT,CARR", P::All, "", "-108", "", "", "", "BB:AWGN:POW:"},
        {"BB:DM:FORM QAM8,QAM16", P::All, "", "-113", "", "", "", "BB:DM:"},
        {"BB:DM:FILT:TYPE", P::All, "", "-113", "", "", "", "BB:DM:FILT:"},
        {"BB:DM:FORM QAM1024", P::All, "", "",
         "Device_setDmFormatQam1024() Device_isDmFormatQam8() Device_isDmFormatQam16() Device_isDmFormatQam32() "
         "Device_isDmFormatQam64() Device_isDmFormatQam128() Device_isDmFormatQam256() Device_isDmFormatQam512() "
         "Device_isDmFormatQam1024() Device_isDmFormatQam2048() Device_isDmFormatQam4096()",
         "", ":BB:DM:FORM", "BB:DM:"},
        {"BB:DM:FILT:TYPE?", P::All, "RCOS", "",
         "Device_isDmFiltertypeGauss() Device_isDmFiltertypeRectangle() Device_isDmFiltertypeRectasymm() "
         "Device_isDmFiltertypeDirac() Device_isDmFiltertypeRaisedcosine() Device_isDmFiltertypeRootraisedcosine()",
         "", "", "BB:DM:FILT:", [] { fake_setResult(Device_isDmFiltertypeRootraisedcosine, 1); }},
        {"BB:DM:FILT:TYPE RCOS", P::All, "", "",
         "Device_setDmFiltertypeRootraisedcosine() Device_isDmFiltertypeRootraisedcosine() "
         "Device_isDmFiltertypeRaisedcosine() Device_isDmFiltertypeRectangle() Device_isDmFiltertypeRectasymm() "
         "Device_isDmFiltertypeDirac() Device_isDmFiltertypeGauss()",
         "", ":BB:DM:FILT:TYPE", "BB:DM:FILT:"},
        {"BB:DM:CLOC 1MHz", P::All, "", "-113", "", "", "", "BB:DM:"},
        {"BB:AWGN ON", P::All, "", "", "Device_enableAwgn() Device_isAwgnEnabled()", "BB:AWGN:STAT 0\n", ":BB:AWGN",
         "BB:"},
    };
    for (const TreeCase& c : cases)
        check(c);
    // From the panel: the power rows push, the bandwidth does not.
    SetUp();
    bind(Profile::All);
    EXPECT_EQ(unit("BB:AWGN:CNR 10", &link_hc), "");
    EXPECT_EQ(pushes(), "BB:AWGN:CNR 0\nBB:AWGN:POW:CARR 0\nBB:AWGN:POW:NOIS 0\nPOW 0\n");
    EXPECT_EQ(unit("BB:AWGN:BAND 1MHz", &link_hc), "");
    EXPECT_EQ(pushes(), "");
    EXPECT_EQ(errors(), "");
}

ZrFrequency cdwFrequency{2500000000, 0};
void cdwAnswers()
{
    fake_setResult(Device_getCdwCarrierFrequency, &cdwFrequency);
}

TEST_F(TreeKit, AliasesRunTheRestAsACommand)
{
    const TreeCase cases[] = {
        {"BB:AVIO:CDW:FREQ?", P::All, "2500000000.00000000000000000000", "", "Device_getCdwCarrierFrequency()", "",
         "", "BB:AVIO:", cdwAnswers},
        {"BB:GEN:CDW:FREQ?", P::All, "2500000000.00000000000000000000", "", "Device_getCdwCarrierFrequency()", "",
         "", "BB:GEN:", cdwAnswers},
        // The nested run queues its own error; an empty rest is no error.
        {"BB:AVIO:CDW:FOO", P::All, "", "-113", "", "", "", "BB:AVIO:"},
        {"BB:AVIO?", P::All, "", "", "", "", "", "BB:"},
        {"SOUR:BB:GEN:PULM:COUN INF", P::All, "", "", "Device_setPulmCount(0) Device_getPulmCount()",
         "PULM:COUN 0\n", ":PULM:COUN", "SOUR:BB:GEN:"},
    };
    for (const TreeCase& c : cases)
        check(c);

    // The link's path is the alias's afterwards: a relative unit behind it
    // goes through the alias again.
    SetUp();
    bind(Profile::All);
    cdwAnswers();
    EXPECT_EQ(message("BB:AVIO:CDW:FREQ?;CDW:FREQ?"),
              "2500000000.00000000000000000000;2500000000.00000000000000000000");
    EXPECT_EQ(calls(), "Device_getCdwCarrierFrequency() Device_getCdwCarrierFrequency()");
    EXPECT_STREQ(link.storedPath, "BB:AVIO:");
    // The deepest chain a command buffer holds answers too.
    std::string chain;
    for (int i = 0; i < 126; ++i)
        chain += "BB:AVIO:";
    chain += "CDW:FREQ?";
    ASSERT_LT(chain.size(), 1024u);
    char text[1024];
    snprintf(text, sizeof text, "%s", chain.c_str());
    link.storedPath[0] = 0;
    int n = scpi_parser(&link, text, answer, 256, 0, 0);
    EXPECT_EQ(std::string(answer, size_t(n > 0 ? n : 0)), "2500000000.00000000000000000000");
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, BasebandOnTheAnalyser)
{
    const TreeCase cases[] = {
        {"BB:AVIO?", P::Analyser, "", "", "", "", "", "BB:"},
        {"BB:ARB:WAV:DATA:DEL ALL", P::Analyser, "", "-113", "", "", "", "BB:ARB:WAV:DATA:"},
        {"BB:ARB:WSEG 4", P::Analyser, "", "-113", "", "", "", "BB:ARB:"},
        {"BB:ARB:WSEG? 5", P::Analyser, "", "-190", "", "", "", "BB:ARB:"},
        {"BB:ARB:WAV:FILE:LIST?", P::Analyser, "", "-113", "", "", "", "BB:ARB:WAV:FILE:"},
        {"BB:DM:DATA", P::Analyser, "", "-113", "", "", "", "BB:DM:"},
        {"BB:DM:DATA? 1", P::Analyser, "", "-108", "", "", "", "BB:DM:"},
        {"BB:ARB:TRIG", P::Analyser, "", "-113", "", "", "", "BB:ARB:"},
        {"BB:AWGN:CNR?", P::Analyser, "", "-113", "", "", "", "BB:AWGN:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// The listing walks the new subtrees and runs none of their rows, the
// aliases above all (a run would walk the tree again below them).
TEST_F(TreeKit, ListingRunsNoBasebandRow)
{
    bind(Profile::All);
    Listing listed = listing();
    for (const char* header : {"SOURce:BB:AVIO\n", "SOURce:BB:GENeral\n", "SOURce:PULM:INTernal:MANual\n",
                               "SOURce:BB:ARBitrary:WSEGment:MF:INPut:SLOPe\n", "SOURce:CHIRp:DIRection\n"})
        EXPECT_NE(listed.listed.find(header), std::string::npos) << header;
    EXPECT_EQ(calls(), "sh:/bin/write_zr sh:/bin/protect_zr");
    EXPECT_EQ(pushes(), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(link.continuation.continuation, nullptr);
}

TEST_F(TreeKit, RandomPulseAndBasebandUnitsStayWithinTheirAnswerSize)
{
    static const char* const pieces[] = {
        "PULM", "CHIR", "CDW", "BB", "ARB", "AVIO", "GEN", "AWGN", "DM", "INT", "PWID", "WIDT", "JUMP", "BITS",
        "COUN", "SOUR", "MODE", "DIR", "WSEG", "MF2", "INP", "SLOP", "TRIG", "SEQ", "TYPE", "FILT", "TAPS",
        "FORM", "DATA", "DEL", "LIST", "FILE", "WSEQ", "LOAD", "ERR", "CLOC", "AIQ", "I", "STAT", "MAN",
        ":", ":", "?", " ", ",", "\"", "MAX", "0", "1E-9", "INF", "ALL", "CONT", "BWID", "QAM8",
    };
    bind(Profile::All);
    fake_setText(Device_getPulmBitstream, std::string(300, '1'));
    fake_setResult(Device_getPulmBitstream, 300);
    randomUnits(pieces, 20261219, 3000);
}

}  // namespace

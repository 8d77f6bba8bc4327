// DIAGnostic on the tree kit: the node's suffix rule, the rows of the
// analyser boards, the phase-noise path and the analyser hardware, the
// event, two-step, code and handler-block patterns, and what the service
// rows leave in the journal, the answer and the RAM disk.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "device/device_table.h"
#include "hw/source/fs_fpga.h"
#include "measure/automeasure_table.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_blockdata.h"
#include "scpi_tree/scpi_tree.h"
#include "scpi_tree/tree_nodes.h"
#include "tests/support/tree_kit.h"

namespace {

using namespace std::string_literals;
using P = Profile;

// Gives the whole file as it is, or an empty string when it cannot be opened.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The entries of DIAGnostic's table for the nodes of the row files name
// their node's keyword and kind, which the index sorted them by; the plain
// twins come before the indexed ones.
TEST(DiagnosticTable, EntriesMatchTheirNodesInOrder)
{
    // Collects the names in the order of the table. An indexed entry gets "<n>", since
    // ATTenuation, for one, occurs in both kinds and the keyword alone would not tell them apart.
    std::vector<std::string> linked;
    for (const Node& entry : diagnosticNode.children) {
        // An entry without a linked node has nothing to be compared with.
        if (!entry.elsewhere)
            continue;
        // Keyword and kind are stored twice, in the entry and in the node it points to; a change
        // made in one place alone fails here.
        EXPECT_STREQ(entry.keyword, entry.elsewhere->keyword);
        EXPECT_EQ(entry.kind, entry.elsewhere->kind) << entry.keyword;
        linked.push_back(std::string(entry.keyword) + (entry.kind == NodeKind::Indexed ? "<n>" : ""));
    }
    // Compared with its order, not as a set. ATTenuation and PREAmplifier stand here twice, the
    // plain entry in front, and the rows for DIAG:ATT? and DIAG:ATT2? further down need both to be
    // found. A row that is added, dropped or moved has to be changed here as well.
    EXPECT_EQ(linked, (std::vector<std::string>{
                          "AIQ", "ALC", "ARBitrary", "OFFS", "ALG", "AM", "AMP", "AN", "DCM", "ATTenuation",
                          "ATTenuation<n>", "AWGN", "BAND", "BASeband<n>", "BATTery", "BOARd", "BOOT", "BUILd",
                          "CALibration", "CNTR", "COMB", "COMCheck", "COMPlete", "CONFiguration", "CRESt", "DALC",
                          "DDS", "DOUBler", "EATTenuator", "GALBet", "EVENt", "FAN", "FCP", "FCPO8BIT", "FCPO16BIT",
                          "FBANd", "FILTpath", "FM", "FN", "FPGA", "FREQuency", "FS", "FVST", "FW", "GPIB", "GS",
                          "HC", "IF", "ILS", "IO", "IOUPdate", "IS", "LED", "LIST", "LUT", "MEMory", "MF<n>",
                          "MODulation", "NETLog", "PCM", "PDW", "PHASe", "PHS", "PLL", "PN", "POWer", "PREAmplifier",
                          "PREAmplifier<n>", "PREThreshold", "PRINT", "RAMCheck", "RFControl", "REFerence", "RESet",
                          "ROSCillator", "SLEep", "SN", "SPEC", "SPI1", "STATus<n>", "SUPPly<n>", "TAX",
                          "TEMPerature", "TEST", "TRAN", "TRIGger", "UTRigger", "VCO", "VOR", "VOUT", "VVA", "LMX",
                          "LOCKhelper", "MUX", "SEGFault"}));
    // The list above has 95 names too, so no child of the node is without a link. A new child
    // changes both the list and this count.
    EXPECT_EQ(diagnosticNode.children.count, 95);
}

// The node hands the suffix to the select slot, if the profile has one, and goes on to the child
// only when that succeeds. Without the slot the node itself decides which suffixes pass.
TEST_F(TreeKit, DiagnosticSuffixRule)
{
    // Without a suffix the select gets 2147483647, which is 0x7fffffff, and the byte count is read
    // after it. With DIAG3 it gets 3 and fails with -224; Device_getCntrAvailableBytes is missing
    // from the calls column because the child was not reached, and the kept path stays at DIAG:
    // instead of going on to DIAG:CNTR:.
    const TreeCase cases[] = {
        // Unbound select: only no suffix or 1 reach the children.
        {"DIAG2:CNTR:BYTE?", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:CNTR:BYTE?;:DIAG1:CNTR:BYTE?", P::Analyser, "4096;4096", "",
         "Device_getCntrAvailableBytes() Device_getCntrAvailableBytes()", "", "", "DIAG:CNTR:",
         [] { fake_setResult(Device_getCntrAvailableBytes, 4096u); }},
        // Bound, it takes the suffix (0x7fffffff for none); its error ends the unit.
        {"DIAG:CNTR:BYTE?", P::Analyser, "0", "", "Device_setSourceIndex(2147483647) Device_getCntrAvailableBytes()",
         "", "", "DIAG:CNTR:", [] { fake_bind(Device_setSourceIndex); }},
        {"DIAG3:CNTR:BYTE?", P::Analyser, "", "-224", "Device_setSourceIndex(3)", "", "", "DIAG:",
         [] { fake_bind(Device_setSourceIndex, -224); }},
        // The byte count is a query only; the rows still without their
        // subtree end with -113.
        {"DIAG:CNTR:BYTE 5", P::Analyser, "", "-113", "", "", "", "DIAG:CNTR:"},
        {"DIAG:AIQ?", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        // ... and so does a row in a form it does not have.
        {"DIAG:SEGF?", P::Analyser, "", "-113", "", "", "", "DIAG:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// Each row names its own profile, because the slots a profile binds decide whether a row exists.
// The same unit can act under one profile and end with -113 under another: DIAG:FM:CAL? answers 7
// under All and is refused for the analyser, and DIAG:GS? 2,MAX behaves in the same way.
TEST_F(TreeKit, DiagnosticBoardRows)
{
    // The IF path keywords stand for numbers in both directions: BP20M and 3 make the same call, 4
    // reads back as BP50M and 1 as DC, while 9 has no word and gives an empty answer without an
    // error. The trigger source query asks immediate, A, B and external in turn, and answers EXT
    // here because just the last one says yes. In DIAG:ATT:DIST a single number becomes the pair
    // 5, 0, so the second argument is given a value even when the unit has none.
    const TreeCase cases[] = {
        // The plain attenuation before the indexed one; the indexed one acts
        // only when the header ends there, with the suffix as written.
        {"DIAG:ATT?", P::Analyser, "10", "", "Device_getTotalStepAttenuation()", "", "", "DIAG:",
         [] { fake_setResult(Device_getTotalStepAttenuation, 10u); }},
        {"DIAG:ATT3 5", P::Analyser, "", "-224", "Device_setAttenuationIndex(3, 5)", "", "", "DIAG:",
         [] { fake_setResult(Device_setAttenuationIndex, -224); }},
        {"DIAG:ATT2?", P::Analyser, "6", "", "Device_getAttenuationIndex(2)", "", "", "DIAG:",
         [] { fake_setResult(Device_getAttenuationIndex, 6u); }},
        {"DIAG:ATT3:FOO", P::Analyser, "", "-113", "", "", "", "DIAG:ATT:"},
        // Distribution: two numbers, else one with 0; the one-parameter
        // fetch reports the count error on the text as it came.
        {"DIAG:ATT:DIST 5", P::All, "", "", "Device_distributeAtt(5, 0)", "", ":DIAG:ATT:DIST", "DIAG:ATT:"},
        {"DIAG:ATT:DIST? -3,7", P::All, "", "", "Device_distributeAtt(-3, 7)", "", "", "DIAG:ATT:"},
        {"DIAG:ATT:DIST 5,7,9", P::All, "", "-108", "", "", "", "DIAG:ATT:"},
        {"DIAG:ATT:DIST X", P::All, "", "-224", "", "", "", "DIAG:ATT:"},
        {"DIAG:ATT:DIST:SUPP?", P::All, "1", "", "", "", "", "DIAG:ATT:DIST:"},
        {"DIAG:ATT:DIST:SUPP?", P::Analyser, "", "-113", "", "", "", "DIAG:ATT:DIST:"},
        // Dither and method: tested first; count errors and unknown words -113.
        {"DIAG:AN:METH CC", P::Analyser, "", "", "Automeasure_configAN_setMeasurementMethod(2)", "",
         ":DIAG:AN:METH", "DIAG:AN:"},
        {"DIAG:AN:METH XYZ", P::Analyser, "", "-113", "", "", "", "DIAG:AN:"},
        {"DIAG:AN:METH", P::Analyser, "", "-113", "", "", "", "DIAG:AN:"},
        {"DIAG:AN:METH?", P::Analyser, "", "-113", "", "", "", "DIAG:AN:"},
        {"DIAG:FN:IF:DITH RAND", P::Analyser, "", "", "Automeasure_configFN_setIFDitherMode(2)", "",
         ":DIAG:FN:IF:DITH", "DIAG:FN:IF:"},
        {"DIAG:FN:IF:DITH FIX", P::None, "", "-113", "", "", "", "DIAG:FN:IF:"},
        {"DIAG:AN:IF:VTUN:B 1.5", P::Analyser, "", "", "Automeasure_configAN_setTuneVoltageB(1.5)", "",
         ":DIAG:AN:IF:VTUN:B", "DIAG:AN:IF:VTUN:"},
        // Keyword rows of the capture unit: an unknown keyword is -113.
        {"DIAG:FVST:MODE FOO", P::Analyser, "", "-113", "", "", "", "DIAG:FVST:"},
        {"DIAG:FVST:MODE POS", P::Analyser, "", "", "Device_setTriggerModePositive()", "", ":DIAG:FVST:MODE",
         "DIAG:FVST:"},
        {"DIAG:FVST:TRIG?", P::Analyser, "EXT", "",
         "Device_isTriggerSourceImmediate() Device_isTriggerSourceA() Device_isTriggerSourceB() "
         "Device_isTriggerSourceExternal()",
         "", "", "DIAG:FVST:", [] { fake_setResult(Device_isTriggerSourceExternal, 1); }},
        {"DIAG:FVST:DEMOD:MONO ON", P::Analyser, "", "", "Device_enableDemodMonoB()", "",
         ":DIAG:FVST:DEMOD:MONO", "DIAG:FVST:DEMOD:"},
        // LEVel is the row only when the header ends there.
        {"DIAG:FVST:LEV 0.5;LEV:HIGH?", P::Analyser, "0.000000000", "",
         "Device_setTriggerLevel(0.5) Device_getTriggerLevelHigh()", "", ":DIAG:FVST:LEV", "DIAG:FVST:LEV:"},
        // IF: SELect is called as it is and an unknown word ignored; PATH
        // takes its keywords or a number, and its query answers even with a
        // parameter.
        {"DIAG:IF:SEL FOO", P::Analyser, "", "", "", "", ":DIAG:IF:SEL", "DIAG:IF:"},
        {"DIAG:IF:SEL CDIR", P::Analyser, "", "", "Device_selectCNTDirectPath()", "", ":DIAG:IF:SEL", "DIAG:IF:",
         [] { fake_setResult(Device_selectCNTDirectPath, -240); }},
        {"DIAG:IF:SEL DIR", P::None, "", "", "", "", ":DIAG:IF:SEL", "DIAG:IF:"},
        {"DIAG:IF:PATH BP20M", P::Analyser, "", "", "Device_setIFPath(3)", "", ":DIAG:IF:PATH", "DIAG:IF:"},
        {"DIAG:IF:PATH 3", P::Analyser, "", "", "Device_setIFPath(3)", "", ":DIAG:IF:PATH", "DIAG:IF:",
         [] { fake_setResult(Device_setIFPath, -224); }},
        {"DIAG:IF:PATH X", P::Analyser, "", "-224", "", "", "", "DIAG:IF:"},
        {"DIAG:IF:PATH?", P::Analyser, "BP50M", "", "Device_getIFPath()", "", "", "DIAG:IF:",
         [] { fake_setResult(Device_getIFPath, 4); }},
        {"DIAG:IF:PATH? 1", P::Analyser, "DC", "-108", "Device_getIFPath()", "", "", "DIAG:IF:",
         [] { fake_setResult(Device_getIFPath, 1); }},
        {"DIAG:IF:PATH?", P::Analyser, "", "", "Device_getIFPath()", "", "", "DIAG:IF:",
         [] { fake_setResult(Device_getIFPath, 9); }},
        {"DIAG:IF:PATH?", P::None, "", "-113", "", "", "", "DIAG:IF:"},
        // Gain stages: unbound in the analyser; the limits by keyword.
        {"DIAG:GS? 2,FOO", P::All, "", "", "", "", "", "DIAG:"},
        {"DIAG:GS? 2,MAX", P::All, "31", "", "Device_getGainstageMaximum(2)", "", "", "DIAG:",
         [] { fake_setResult(Device_getGainstageMaximum, 31); }},
        {"DIAG:GS? 2", P::All, "0", "", "Device_getGainstage(2)", "", "", "DIAG:"},
        {"DIAG:GS? 2,MAX", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:GS? 1,2,3", P::All, "", "-108", "", "", "", "DIAG:"},
        {"DIAG:GS 1,5", P::All, "", "", "Device_setGainstage(1, 5)", "", ":DIAG:GS", "DIAG:"},
        {"DIAG:GS:BAS? 1", P::All, "1", "", "Device_isGainstageInBaseband(1)", "", "", "DIAG:GS:",
         [] { fake_setResult(Device_isGainstageInBaseband, 1); }},
        // FM:CALibrate? calibrates at every query; unbound in the analyser.
        {"DIAG:FM:CAL?;CAL?", P::All, "7;7", "",
         "Device_calibrateFmInputOffset() Device_calibrateFmInputOffset()", "", "", "DIAG:FM:",
         [] { fake_setResult(Device_calibrateFmInputOffset, 7u); }},
        {"DIAG:FM:CAL?", P::Analyser, "", "-113", "", "", "", "DIAG:FM:"},
        // The FPGA's reset is a setting that must end the header; its count.
        {"DIAG:FPGA:RES?", P::Analyser, "", "-113", "", "", "", "DIAG:FPGA:"},
        {"DIAG:FPGA:RES", P::Analyser, "", "-240", "Device_resetFpga()", "", "", "DIAG:FPGA:",
         [] { fake_setResult(Device_resetFpga, -240); }},
        {"DIAG:FPGA:RES:COUN?", P::Analyser, "3", "", "Device_getResetCount()", "", "", "DIAG:FPGA:RES:",
         [] { fake_setResult(Device_getResetCount, 3u); }},
        // The JESD link: the latency, or the test's text in the answer.
        {"DIAG:FPGA:JESD?", P::All, "12", "", "Device_getJesdLinkLatency()", "", "", "DIAG:FPGA:",
         [] { fake_setResult(Device_getJesdLinkLatency, 12u); }},
        {"DIAG:FPGA:JESD? 1", P::All, "link ok", "", "Device_testJesdSubclass1(\"1\", ptr, 256)", "", "",
         "DIAG:FPGA:", [] { fake_setText(Device_testJesdSubclass1, "link ok"); }},
        {"DIAG:FPGA:JESD", P::All, "link ok", "-240", "Device_testJesdSubclass1(null, ptr, 256)", "",
         "", "DIAG:FPGA:",
         [] {
             // Text and result are faked together, to show that the test's text is still answered
             // when its -240 is queued.
             fake_setText(Device_testJesdSubclass1, "link ok");
             fake_setResult(Device_testJesdSubclass1, -240);
         }},
        {"DIAG:FPGA:JESD? 1,2", P::All, "", "-108", "", "", "", "DIAG:FPGA:"},
        // The FPGA's commands go on unparsed, in either form; fallback's
        // empty slot is -113.
        {"DIAG:FPGA:COMM:IMM muxd,,muxe", P::Analyser, "", "", "Device_fpgaCommandsImmediate(ptr)", "", "",
         "DIAG:FPGA:COMM:"},
        {"DIAG:FPGA:COMM:IMM? x", P::Analyser, "", "-321", "Device_fpgaCommandsImmediate(ptr)", "", "",
         "DIAG:FPGA:COMM:", [] { fake_setResult(Device_fpgaCommandsImmediate, -321); }},
        {"DIAG:FPGA:COMM:IMM x", P::None, "", "-113", "", "", "", "DIAG:FPGA:COMM:"},
        // Counting starts and stops in either form, whatever it returns.
        {"DIAG:CNTR:STAR? 5", P::Analyser, "", "", "Device_cntrStartContinuousCounting()", "", "", "DIAG:CNTR:",
         [] { fake_setResult(Device_cntrStartContinuousCounting, -240); }},
        {"DIAG:CNTR:STOP", P::None, "", "", "", "", "", "DIAG:CNTR:"},
        {"DIAG:ALG:ADC1?", P::Analyser, "", "-240", "Device_diagAlgAdc1()", "", "", "DIAG:ALG:",
         [] { fake_setResult(Device_diagAlgAdc1, -240); }},
        {"DIAG:FVST:CAPT 1", P::Analyser, "", "-108", "", "", "", "DIAG:FVST:"},
        {"DIAG:IS:FREQ 1E9", P::Analyser, "", "", "Device_setISFrequency(1000000000)", "", ":DIAG:IS:FREQ",
         "DIAG:IS:"},
    };
    // The journal column tells which results are looked at. DIAG:ATT3 5 fails with -224 and leaves
    // no entry, because the row reports its slot's result. DIAG:IF:SEL CDIR is journalled although
    // its slot returns -240, because that result is dropped. So when a row starts to check its
    // slot, both its errors and its journal column change.
    for (const TreeCase& c : cases)
        check(c);
}

// The table above can show just that some pointer was passed, printed as ptr. Here the slot keeps
// the text itself, so that its content can be checked.
TEST_F(TreeKit, DiagnosticFpgaCommandsGetTheRestOfTheUnit)
{
    bind(Profile::Analyser);
    // Static, because the slot is a plain function pointer and a lambda with a capture would not
    // convert to one.
    static std::string received;
    // A static outlives the test, so a text from an earlier run must not satisfy the checks.
    received.clear();
    Device_fpgaCommandsImmediate = [](DeviceRecord*, char* text) {
        // Copied during the call, as the pointer need not stay valid after it.
        received = text;
        return int32_t(0);
    };
    EXPECT_EQ(unit("DIAG:FPGA:COMM:IMM muxd,,muxe"), "");
    EXPECT_EQ(errors(), "");
    // The empty field between the two commas arrives as it was written. Just the end is compared,
    // which leaves open whether a blank comes before it.
    EXPECT_THAT(received, testing::EndsWith("muxd,,muxe"));
    // The header has to be skipped, so the device must not find the keyword in front of its
    // commands.
    EXPECT_THAT(received, testing::Not(testing::HasSubstr("IMM")));
}

TEST_F(TreeKit, DiagnosticAdcLimitsGoToTheFsInterface)
{
    bind(Profile::Analyser);
    // The interface counts its calls in a global, so the count starts from zero here.
    fs_fpga_adcLimits = {};
    // Each cut to 16 bits; the interface's -200 (off) is not reported.
    EXPECT_EQ(unit("DIAG:FPGA:ADCL 70000,5"), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(fs_fpga_adcLimits.calls, 1u);
    // 70000 - 65536 = 4464, the low 16 bits of the first value; 5 fits and stays as it is.
    EXPECT_EQ(fs_fpga_adcLimits.upper, 4464);
    EXPECT_EQ(fs_fpga_adcLimits.lower, 5);
    // One value too few, a second one that is no number, and the query form. Each has to end in an
    // error, whichever it is, before the interface is called, so the count below is still 1.
    for (const char* bad : {"DIAG:FPGA:ADCL 7", "DIAG:FPGA:ADCL 1,X", "DIAG:FPGA:ADCL? 1,2"}) {
        unit(bad);
        EXPECT_NE(errors(), "") << bad;
    }
    EXPECT_EQ(fs_fpga_adcLimits.calls, 1u);
}

// A handler block takes its length from one slot and its bytes from another. The length goes out
// first, in the header, so the data has to follow in exactly that size whatever the second slot
// does; the receiver would otherwise wait for the rest.
TEST_F(TreeKit, DiagnosticHandlerBlocks)
{
    // Four zero bytes, then the length 8 in little-endian order. The 8 given to the constructor
    // keeps the zero bytes, at the first of which a plain C string would end.
    const std::string header8("\0\0\0\0\x08\0\0\0", 8);
    struct Case {
        const char* unit;
        bool chunkBound;
        std::string sent;
    };
    const Case cases[] = {
        {"DIAG:CNTR:READ?", true, header8 + "ABCDEFGH"},
        // Unbound, the rest of the block is zero bytes: the link never stalls.
        {"DIAG:CNTR:READ?", false, header8 + std::string(8, '\0')},
        {"DIAG:FVST:READ:A?", true, header8 + "ABCDEFGH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // Each round gets a kit of its own, so that a slot unbound in one case does not stay
        // unbound in the next.
        SetUp();
        bind(Profile::Analyser);
        // Both sources announce 8 bytes and hold the same data, so the cases differ just in the
        // unit and in whether the chunk slot is bound.
        fake_setResult(Device_getCntrAvailableBytes, 8u);
        fake_setResult(Device_fvstAGetHBytes, 8);
        fake_setBytes(Device_cntrBlockDataHandler, "ABCDEFGH");
        fake_setBytes(Device_fvstAHandler, "ABCDEFGH");
        // Puts in the default of a slot that no device has bound. It is a function and not null,
        // so the row can still call it; what it has to do then is fill up the 8 bytes it has
        // announced.
        if (!c.chunkBound)
            Device_cntrBlockDataHandler = &OpUnregistered<int(DeviceRecord*, int, unsigned, char*)>::call;
        // The unit's own answer is empty because the block leaves over the link, where blockSent()
        // picks it up.
        EXPECT_EQ(unit(c.unit), "");
        EXPECT_EQ(errors(), "");
        EXPECT_EQ(blockSent(), c.sent);
        TearDown();
    }
    // The loop ended with a TearDown. The checks below, and the TearDown that the framework runs
    // after the test, need a kit again.
    SetUp();
    bind(Profile::Analyser);
    // A negative count is an empty block and its error; a parameter sends nothing.
    fake_setResult(Device_fvstBGetHBytes, -240);
    unit("DIAG:FVST:READ:B?");
    EXPECT_EQ(errors(), "-240");
    // Eight zero bytes are a complete header with the length 0. Whoever waits for a block gets
    // one, and the reason it is empty is in the error queue.
    EXPECT_EQ(blockSent(), std::string("\0\0\0\0\0\0\0\0", 8));
    unit("DIAG:CNTR:READ? 1");
    EXPECT_EQ(errors(), "-108");
    // Not even a header: the parameter is refused before the block starts, unlike the failing
    // count above, which is found out too late for that.
    EXPECT_EQ(blockSent(), "");
    unit("DIAG:CNTR:READ");
    EXPECT_EQ(errors(), "-113");
}

// The row keeps its value in a file and has no query, so the file is the one place where the
// result can be seen.
TEST_F(TreeKit, DiagnosticTxSysrefDelayFile)
{
    bind(Profile::Analyser);
    const std::string file = tolv_path(TOLV_PATH_TX_SYSREF_DELAY);
    EXPECT_EQ(unit("DIAG:FPGA:JESD:TXSD 12"), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(readFile(file), "12");
    EXPECT_EQ(unit("DIAG:FPGA:JESD:TXSD 7"), "");
    // The shorter text replaces the longer one. Written over it in place, 7 would have left 72.
    EXPECT_EQ(readFile(file), "7");
    unit("DIAG:FPGA:JESD:TXSD?");
    EXPECT_EQ(errors(), "-113");
    // A file that cannot be opened is an execution error.
    ASSERT_EQ(remove(file.c_str()), 0);
    // A directory under the file's name makes the opening fail for any user, where taking away the
    // write permission would not stop root. These are ASSERTs because without the directory the
    // unit would simply write the file again.
    ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
    unit("DIAG:FPGA:JESD:TXSD 12");
    EXPECT_EQ(errors(), "-200");
    // Takes the directory away, so that the name is free for a file again.
    rmdir(file.c_str());
}

// Three kinds of row stand side by side: those that test their slot first and end with -113, those
// that parse first and test the slot afterwards, and those that call without looking at the
// result. The errors and the journal columns tell them apart, so a row moved from one kind to
// another shows up here.
TEST_F(TreeKit, DiagnosticPhaseNoisePathRows)
{
    // On the analyser K1 0.5 gives -113 but K2 X gives -224, so the number is parsed before the
    // slot is tested. HELP is 4 in both directions. DIAG:PN:FD2:CORR passes the suffix 2 to the
    // device but is journalled as DIAG:PN:FD:CORR, without it. For the slope RAMP is 1 and DOWN is
    // -1, and with one parameter the helper is 0; UP is accepted and journalled, yet calls
    // nothing.
    const TreeCase cases[] = {
        // Loop mode: keywords or any number, called as it is with its result
        // unused; a mode outside the table answers -200.
        {"DIAG:PN:MODE HELP", P::Analyser, "", "", "Device_selectPnLoopMode(4)", "", ":DIAG:PN:MODE", "DIAG:PN:"},
        {"DIAG:PN:MODE 7", P::Analyser, "", "", "Device_selectPnLoopMode(7)", "", ":DIAG:PN:MODE", "DIAG:PN:",
         [] { fake_setResult(Device_selectPnLoopMode, -224); }},
        {"DIAG:PN:MODE EXTO", P::None, "", "", "", "", ":DIAG:PN:MODE", "DIAG:PN:"},
        {"DIAG:PN:MODE FOO", P::Analyser, "", "-224", "", "", "", "DIAG:PN:"},
        {"DIAG:PN:MODE?", P::Analyser, "HELP", "", "Device_getPnLoopMode()", "", "", "DIAG:PN:",
         [] { fake_setResult(Device_getPnLoopMode, 4); }},
        {"DIAG:PN:MODE?", P::Analyser, "", "-200", "Device_getPnLoopMode()", "", "", "DIAG:PN:",
         [] { fake_setResult(Device_getPnLoopMode, 7); }},
        {"DIAG:PN:MIX?", P::Analyser, "HIGH", "", "Device_getMixerToCalibrate()", "", "", "DIAG:PN:",
         [] { fake_setResult(Device_getMixerToCalibrate, 2); }},
        {"DIAG:PN:MIX?", P::Analyser, "", "-200", "Device_getMixerToCalibrate()", "", "", "DIAG:PN:"},
        {"DIAG:PN:MIX LOW", P::Analyser, "", "-113", "", "", "", "DIAG:PN:"},
        // The digitiser channel: -113 for a wrong count and an unknown word.
        {"DIAG:PN:FD:CHAN XCOR", P::Analyser, "", "", "Device_setFdChannelCrosscorrelation()", "",
         ":DIAG:PN:FD:CHAN", "DIAG:PN:FD:"},
        {"DIAG:PN:FD:CHAN C", P::Analyser, "", "-113", "", "", "", "DIAG:PN:FD:"},
        {"DIAG:PN:FD:CHAN A,B", P::Analyser, "", "-113", "", "", "", "DIAG:PN:FD:"},
        {"DIAG:PN:FD:CHAN?", P::Analyser, "B", "", "Device_isFdChannelAOnly() Device_isFdChannelBOnly()", "", "",
         "DIAG:PN:FD:", [] { fake_setResult(Device_isFdChannelBOnly, 1); }},
        // The plain FD first: its stage rows need digits.
        {"DIAG:PN:FD2:CORR 100", P::Analyser, "", "", "Device_setFdCorrelations(2, 100)", "",
         ":DIAG:PN:FD:CORR", "DIAG:PN:FD:"},
        {"DIAG:PN:FD:CORR 100", P::Analyser, "", "-113", "", "", "", "DIAG:PN:FD:"},
        {"DIAG:PN:FD99:CORR 5", P::Analyser, "", "-224", "Device_setFdCorrelations(99, 5)", "", "",
         "DIAG:PN:FD:", [] { fake_setResult(Device_setFdCorrelations, -224); }},
        {"DIAG:PN:FD5:SAMP?", P::Analyser, "256", "", "Device_getFdSamplesCount(5)", "", "", "DIAG:PN:FD:",
         [] { fake_setResult(Device_getFdSamplesCount, 256u); }},
        // The IF and the measurement time exist only while their getters do.
        {"DIAG:PN:IF?", P::None, "", "-113", "", "", "", "DIAG:PN:"},
        {"DIAG:PN:IF 2E6", P::Analyser, "", "", "Device_setIF(2e+06)", "", ":DIAG:PN:IF", "DIAG:PN:"},
        {"DIAG:PN:MEAS:TIME?", P::Analyser, "1500", "", "Automeasure_getLastMeasurementTimeMs()", "", "",
         "DIAG:PN:MEAS:", [] { fake_setResult(Automeasure_getLastMeasurementTimeMs, 1500); }},
        {"DIAG:PN:MEAS:TIME 5", P::Analyser, "", "-113", "", "", "", "DIAG:PN:MEAS:"},
        {"DIAG:PN:MEAS:TIME?", P::None, "", "-113", "", "", "", "DIAG:PN:MEAS:"},
        // Lock helper: index,voltage else the voltage of helper 0; the
        // one-parameter fetch reports its own count error.
        {"DIAG:LOCK:VOLT 1.5", P::Analyser, "", "", "Device_setLockhelperVoltage(0, 1.5)", "", ":DIAG:LOCK:VOLT",
         "DIAG:LOCK:"},
        {"DIAG:LOCK:VOLT 2,1.5", P::Analyser, "", "", "Device_setLockhelperVoltage(2, 1.5)", "",
         ":DIAG:LOCK:VOLT", "DIAG:LOCK:"},
        {"DIAG:LOCK:VOLT 2,1.5,3", P::Analyser, "", "-108", "", "", "", "DIAG:LOCK:"},
        {"DIAG:LOCK:VOLT", P::Analyser, "", "-109", "", "", "", "DIAG:LOCK:"},
        {"DIAG:LOCK:SLOP 1,RAMP", P::All, "", "", "Device_setLockHelperSlope(1, 1)", "", ":DIAG:LOCK:SLOP",
         "DIAG:LOCK:"},
        {"DIAG:LOCK:SLOP DOWN", P::All, "", "", "Device_setLockHelperSlope(0, -1)", "", ":DIAG:LOCK:SLOP",
         "DIAG:LOCK:"},
        {"DIAG:LOCK:SLOP UP", P::All, "", "", "", "", ":DIAG:LOCK:SLOP", "DIAG:LOCK:"},
        {"DIAG:LOCK:SLOP?", P::All, "", "-113", "", "", "", "DIAG:LOCK:"},
        {"DIAG:LOCK:TIME:RAMP 0.5", P::Analyser, "", "-113", "", "", "", "DIAG:LOCK:TIME:"},
        // Slots the analyser does not bind: parsing errors first, then -113.
        {"DIAG:PN:LOOP:CORR:K1 0.5", P::Analyser, "", "-113", "", "", "", "DIAG:PN:LOOP:CORR:"},
        {"DIAG:PN:LOOP:CORR:K2 X", P::Analyser, "", "-224", "", "", "", "DIAG:PN:LOOP:CORR:"},
        {"DIAG:PN:LOOP:CORR:K2 0.5", P::All, "", "", "Device_setFastLockFactor(2, 0.5)", "",
         ":DIAG:PN:LOOP:CORR:K2", "DIAG:PN:LOOP:CORR:", [] { fake_setResult(Device_setFastLockFactor, -240); }},
        {"DIAG:PN:LOCK:TIME 10,20", P::All, "", "", "Device_setLockWaitTime(10, 20)", "", ":DIAG:PN:LOCK:TIME",
         "DIAG:PN:LOCK:"},
        {"DIAG:PN:LOCK:TIME 10", P::All, "", "-109", "", "", "", "DIAG:PN:LOCK:"},
        {"DIAG:PN:SENS 100", P::All, "", "", "Device_setRefSensitivity(100)", "", ":DIAG:PN:SENS", "DIAG:PN:"},
        // Loop filter: the capacity has no query; C, R1..R3 are called as they are.
        {"DIAG:PN:LOOP:CAP?", P::Analyser, "", "-113", "", "", "", "DIAG:PN:LOOP:"},
        {"DIAG:PN:LOOP:CAP 3", P::Analyser, "", "", "Device_selectLoopC(3)", "", ":DIAG:PN:LOOP:CAP",
         "DIAG:PN:LOOP:"},
        {"DIAG:PN:LOOP:R2 470", P::Analyser, "", "", "Device_setResistance(2, 470)", "", ":DIAG:PN:LOOP:R2",
         "DIAG:PN:LOOP:", [] { fake_setResult(Device_setResistance, -224); }},
        {"DIAG:PN:LOOP:C -1", P::Analyser, "", "", "Device_selectLoopC(0)", "", ":DIAG:PN:LOOP:C", "DIAG:PN:LOOP:"},
        {"DIAG:PN:LOOP:CAP:LIST?", P::Analyser, "0.000000010,0.000000047", "", "Device_getLoopCListStr(ptr)", "",
         "", "DIAG:PN:LOOP:CAP:", [] { fake_setText(Device_getLoopCListStr, "0.000000010,0.000000047"); }},
        {"DIAG:PN:LOOP:CAP:LIST?", P::Analyser, "", "-224", "Device_getLoopCListStr(ptr)", "", "",
         "DIAG:PN:LOOP:CAP:", [] { fake_setResult(Device_getLoopCListStr, -224); }},
        {"DIAG:PN:LOOP:CAP:LIST? 1", P::Analyser, "", "-108", "", "", "", "DIAG:PN:LOOP:CAP:"},
        // The information texts: made even with a parameter, then its error.
        {"DIAG:PN:MEAS:INFO? 1", P::Analyser, "", "-108", "Automeasure_printPnMeasInfo(ptr)", "", "",
         "DIAG:PN:MEAS:", [] { fake_setText(Automeasure_printPnMeasInfo, "info"); }},
        {"DIAG:PN:MEAS:FTIM?", P::Analyser, "t=1", "", "Automeasure_printTimes(ptr)", "", "", "DIAG:PN:MEAS:",
         [] { fake_setText(Automeasure_printTimes, "t=1"); }},
        {"DIAG:PN:MEAS:INFO?", P::None, "", "-113", "", "", "", "DIAG:PN:MEAS:"},
        {"DIAG:PN:PLOT", P::Analyser, "", "-240", "Automeasure_plotTimeData()", "", "", "DIAG:PN:",
         [] { fake_setResult(Automeasure_plotTimeData, -240); }},
        // Preamplifiers: the plain row first, the indexed one with digits.
        {"DIAG:PREA1 ON", P::Analyser, "", "", "Device_enablePreamplifierIndex(1)", "", ":DIAG:PREA", "DIAG:"},
        {"DIAG:PREA ON", P::Analyser, "", "", "Device_enablePreamplifier()", "", ":DIAG:PREA", "DIAG:"},
        {"DIAG:PREA3 ON", P::Analyser, "", "-224", "Device_enablePreamplifierIndex(3)", "", "", "DIAG:",
         [] { fake_setResult(Device_enablePreamplifierIndex, -224); }},
        {"DIAG:PRET?", P::Analyser, "400000000", "", "Device_getDivThresFrequency()", "", "", "DIAG:",
         [] { fake_setResult(Device_getDivThresFrequency, 400000000u); }},
        {"DIAG:PN:VCO:HIGH:SENS?", P::Analyser, "0.000000000", "", "Device_getVco1000MSensitivity()", "", "",
         "DIAG:PN:VCO:HIGH:"},
    };
    // Two results of one getter show the edge of a keyword table: loop mode 4 answers HELP, while
    // 7 has no word and gives -200. For the mixer 2 is HIGH, and the 0 that a fake returns when
    // nothing is set gives -200. Loop filter values are brought into range before the call, so C
    // -1 reaches the device as 0.
    for (const TreeCase& c : cases)
        check(c);
}

// These rows call their slot without asking first whether the device has it. The call lands in the
// slot's default, and the debug lines report it. That makes the log the one place where the
// missing slot becomes visible.
TEST_F(TreeKit, DiagnosticUncheckedCallsLogTheUnregisteredCall)
{
    // The parameters are complete and valid, as a unit refused while parsing would not get as far
    // as the call. DIAG:FPGA:JESD stands here in its setting form; the query asks for its slot
    // first and belongs to the list of the next test.
    const char* units[] = {"DIAG:PN:SENS 100", "DIAG:LOCK:SLOP RAMP", "DIAG:ATT:DIST 5", "DIAG:LMX:POW 1,2,3",
                           "DIAG:LMX:VTUN? 0", "DIAG:VOUT:POS 1", "DIAG:VCO:INST", "DIAG:VCO:TEST:HIGH",
                           "DIAG:FPGA:JESD"};
    for (const char* text : units) {
        SCOPED_TRACE(text);
        // A new kit for each unit keeps the counts apart, so that the log speaks of 1 call and not
        // of a sum.
        SetUp();
        bind(Profile::Analyser);
        EXPECT_THAT(debugLines(text), testing::HasSubstr("1 unregistered device function calls"));
        // Takes the errors away without comparing them: the log is the subject here, and the units
        // need not agree in what they queue.
        errors();
        TearDown();
    }
}

// The counterpart of the test above: these rows test their slot first, so a well-formed unit ends
// with -113, without an answer and without a call.
TEST_F(TreeKit, DiagnosticRowsTheAnalyserLacks)
{
    // GS and TEMP:CAL are listed as setting and as query, since the two forms use different slots
    // and each has to test its own.
    const char* units[] = {"DIAG:FM:CAL?", "DIAG:FPGA:CLOC:SLIP 1", "DIAG:FPGA:LOG?", "DIAG:FPGA:JESD?",
                           "DIAG:GS 1,2", "DIAG:GS? 1", "DIAG:ATT:DIST:SUPP?", "DIAG:TEMP:ALL?",
                           "DIAG:TEMP:ALL:NAME?", "DIAG:TEMP:CAL?", "DIAG:TEMP:CAL", "DIAG:TEMP:NCAL?",
                           "DIAG:VCO:CONF", "DIAG:VCO:CONF:BAND?", "DIAG:VCO:CONF:POW ON", "DIAG:VCO:POW 3",
                           "DIAG:VVA:B3B4 1", "DIAG:VVA:LIM?", "DIAG:VVA:SENS?", "DIAG:PN:LOCK:TIME 1,2"};
    bind(Profile::Analyser);
    for (const char* text : units) {
        EXPECT_EQ(unit(text), "") << text;
        EXPECT_EQ(errors(), "-113") << text;
    }
    // The record grows until it is read, so one check after the loop covers the 20 units.
    EXPECT_EQ(calls(), "");
}

// The same text source is tried against two answer sizes, since the limit that counts is the size
// the caller gives. A text that does not fit is dropped whole and leaves -400.
TEST_F(TreeKit, DiagnosticInformationTextIsBounded)
{
    bind(Profile::Analyser);
    fake_setText(Automeasure_printPnMeasInfo, std::string(300, 'i'));
    EXPECT_EQ(unit("DIAG:PN:MEAS:INFO?"), "");
    EXPECT_EQ(errors(), "-400");
    // The longest text fits the tree's buffer, and a big answer takes it.
    fake_setText(Automeasure_printPnMeasInfo, std::string(400, 'i'));
    // The parser is called directly here, so the path kept from the unit before is cleared by
    // hand; the header would otherwise be taken as a continuation of it.
    link.storedPath[0] = 0;
    // An array, because the parser takes its text as writable memory, which a string literal is
    // not.
    char text[32] = "DIAG:PN:MEAS:INFO?";
    static char big[1024];
    // The return value is the length of the answer: 400 characters pass whole, where 300 were
    // refused in the smaller space of unit().
    EXPECT_EQ(scpi_parser(&link, text, big, sizeof big, 0, 0), 400);
    EXPECT_EQ(errors(), "");
}

// The hardware rows bring their numbers into range in different ways: cut toward zero, cut to the
// low bits, replaced by 0 or refused. The calls column shows the number that reaches the device in
// the end.
TEST_F(TreeKit, DiagnosticHardwareRows)
{
    // LMX keeps the low 8 bits: 300 - 256 = 44, and 257 - 256 = 1. The offset drops its fraction,
    // so 1234.9 gives 1234 and -1234.9 gives -1234, but 3E9 lies above 2147483647 and ends with
    // -222 before the call. TAX 30,5 uses the first value alone on the analyser and both under
    // All. VTUN? without a parameter answers 0.000000 and queues -109 as well, so an answer is no
    // proof of success there.
    const TreeCase cases[] = {
        // TEMPerature alone is the controller's.
        {"DIAG:TEMP?;:DIAG:TEMP:CONT?", P::Analyser, "25.000000000;25.000000000", "",
         "Device_getContTemperature() Device_getContTemperature()", "", "", "DIAG:TEMP:",
         [] { fake_setResult(Device_getContTemperature, 25.0f); }},
        {"DIAG:TEMP 5", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:TEMP:ALL?", P::Analyser, "", "-113", "", "", "", "DIAG:TEMP:"},
        {"DIAG:TEMP:ALL?", P::All, "41.500000,39.250000,45.000000", "", "Device_getTemperatures(0, 100, 0)", "",
         "", "DIAG:TEMP:", [] { fake_setValues(Device_getTemperatures, {41.5f, 39.25f, 45.0f}); }},
        {"DIAG:TEMP:ALL?", P::All, "", "", "Device_getTemperatures(0, 100, 0)", "", "", "DIAG:TEMP:"},
        {"DIAG:TEMP:ALL:NAME?", P::All, "ctrl,fpga", "", "Device_getTemperaturesExt(0, 100, 0, ptr, 256)", "", "",
         "DIAG:TEMP:ALL:", [] { fake_setText(Device_getTemperaturesExt, "ctrl,fpga"); }},
        {"DIAG:TEMP:CAL?", P::All, "30.500000000", "", "Device_getCalibrationTemperature()", "", "", "DIAG:TEMP:",
         [] { fake_setResult(Device_getCalibrationTemperature, 30.5f); }},
        {"DIAG:TEMP:CAL X", P::All, "", "", "Device_setCalibrationTemperature()", "", ":DIAG:TEMP:CAL",
         "DIAG:TEMP:"},
        // The offset: truncated toward zero, or out of range with no call.
        {"DIAG:SPEC:FREQ:OFFS 1234.9", P::Analyser, "", "", "Device_setISFrequencyOffset(1, 1234)", "",
         ":DIAG:SPEC:FREQ:OFFS", "DIAG:SPEC:FREQ:"},
        {"DIAG:SPEC:FREQ:OFFS -1234.9", P::Analyser, "", "", "Device_setISFrequencyOffset(1, -1234)", "",
         ":DIAG:SPEC:FREQ:OFFS", "DIAG:SPEC:FREQ:"},
        {"DIAG:SPEC:FREQ:OFFS?", P::Analyser, "", "-109", "", "", "", "DIAG:SPEC:FREQ:"},
        {"DIAG:SPEC:FREQ:OFFS 3E9", P::Analyser, "", "-222", "", "", "", "DIAG:SPEC:FREQ:"},
        {"DIAG:SPEC:FREQ:OFFS -3E9", P::Analyser, "", "-222", "", "", "", "DIAG:SPEC:FREQ:"},
        {"DIAG:SPEC:FREQUENCY:OFFS 5", P::Analyser, "", "-113", "", "", "", "DIAG:SPEC:"},
        {"DIAG:SPEC:PATH?", P::Analyser, "3", "", "Automeasure_configSPEC_getDutPath()", "", "", "DIAG:SPEC:",
         [] { fake_setResult(Automeasure_configSPEC_getDutPath, 3); }},
        // The step attenuation: two values, else one; a bad value passes 0.
        {"DIAG:TAX 30,5", P::Analyser, "", "", "Device_setTotalStepAttenuation(30)", "", ":DIAG:TAX", "DIAG:"},
        {"DIAG:TAX X", P::Analyser, "", "", "Device_setTotalStepAttenuation(0)", "", ":DIAG:TAX", "DIAG:"},
        {"DIAG:TAX 30,5", P::All, "", "", "Device_setStepAttenuation(30, 5)", "", ":DIAG:TAX", "DIAG:"},
        {"DIAG:TAX 30", P::All, "", "-224", "Device_setStepAttenuation(30, 0)", "", "", "DIAG:",
         [] { fake_setResult(Device_setStepAttenuation, -224); }},
        {"DIAG:TAX 1,2,3", P::Analyser, "", "-108", "", "", "", "DIAG:"},
        {"DIAG:TAX 30", P::None, "", "-113", "", "", "", "DIAG:"},
        // LMX: three values else two (the first 0), each its low 8 bits.
        {"DIAG:LMX:POW 300,1,1", P::All, "", "", "Device_setLmxPower(44, 1, 1)", "", ":DIAG:LMX:POW", "DIAG:LMX:"},
        {"DIAG:LMX:POW 1,2", P::All, "", "", "Device_setLmxPower(0, 1, 2)", "", ":DIAG:LMX:POW", "DIAG:LMX:"},
        {"DIAG:LMX:POW 1", P::All, "", "-109", "", "", "", "DIAG:LMX:"},
        {"DIAG:LMX:VTUN?", P::Analyser, "0.000000", "-109", "", "", "", "DIAG:LMX:"},
        {"DIAG:LMX:VTUN? 257", P::All, "1.250000", "", "Device_getLmxTuneVoltage(1)", "", "", "DIAG:LMX:",
         [] { fake_setResult(Device_getLmxTuneVoltage, 1.25); }},
        // The DUT supply's suffix as written.
        {"DIAG:SUPP:CURR:ADC?", P::Analyser, "0.500000", "", "Device_getSupplyOutputCurrentAdc(2147483647)", "", "",
         "DIAG:SUPP:CURR:", [] { fake_setResult(Device_getSupplyOutputCurrentAdc, 0.5); }},
        {"DIAG:SUPP2:CURR:ADC?", P::Analyser, "0.000000", "", "Device_getSupplyOutputCurrentAdc(2)", "", "",
         "DIAG:SUPP:CURR:"},
        {"DIAG:SUPP3:VOLT:DAC? 100", P::Analyser, "", "-114", "Device_setSupplyOutputVoltageDac(3, 100)", "", "",
         "DIAG:SUPP:VOLT:", [] { fake_setResult(Device_setSupplyOutputVoltageDac, -114); }},
        // Output voltages, divider: called as they are, results unused.
        {"DIAG:VOUT:VPOS 2.5", P::Analyser, "", "", "Device_setVoutIntPosVoltage(2.5)", "", ":DIAG:VOUT:VPOS",
         "DIAG:VOUT:", [] { fake_setResult(Device_setVoutIntPosVoltage, -240); }},
        {"DIAG:VOUT:NEG -3", P::All, "", "", "Device_setVoutNeg(-3)", "", ":DIAG:VOUT:NEG", "DIAG:VOUT:"},
        {"DIAG:MUX:DIV 4", P::Analyser, "", "", "Device_setMuxDivider(4)", "", ":DIAG:MUX:DIV", "DIAG:MUX:"},
        {"DIAG:MUX:DIV?", P::Analyser, "", "-113", "", "", "", "DIAG:MUX:"},
        {"DIAG:VVA:IN 3", P::Analyser, "", "-113", "", "", "", "DIAG:VVA:"},
        {"DIAG:TRAN:COUP ON", P::Analyser, "", "", "Device_enableTransientACCoupling()", "", ":DIAG:TRAN:COUP",
         "DIAG:TRAN:"},
        // The VCO calibration and configuration rows.
        {"DIAG:VCO:CAL", P::Analyser, "", "", "Device_createVcoCalibration()", "", ":DIAG:VCO:CAL", "DIAG:VCO:"},
        {"DIAG:VCO:CAL?", P::Analyser, "1", "", "Device_isVcoCalibrationRunning()", "", "", "DIAG:VCO:",
         [] { fake_setResult(Device_isVcoCalibrationRunning, 1); }},
        {"DIAG:VCO:CAL:STOP?", P::Analyser, "", "", "Device_stopVcoCalibration()", "", "", "DIAG:VCO:CAL:"},
        {"DIAG:VCO:CAL:SUCC?", P::Analyser, "0", "", "Device_isVcoCalibrationSuccessful()", "", "", "DIAG:VCO:CAL:"},
        {"DIAG:VCO:CAL:SUCC 1", P::Analyser, "", "-113", "", "", "", "DIAG:VCO:CAL:"},
        {"DIAG:VCO:CAL:COMP?", P::Analyser, "0.500000000", "", "Device_getVcoCalibrationCompletion()", "", "",
         "DIAG:VCO:CAL:", [] { fake_setResult(Device_getVcoCalibrationCompletion, 0.5); }},
        {"DIAG:VCO:INST?", P::All, "", "-240", "Device_instantCalVco()", "", "", "DIAG:VCO:",
         [] { fake_setResult(Device_instantCalVco, -240); }},
        {"DIAG:VCO:CONF", P::Analyser, "", "-113", "", "", "", "DIAG:VCO:"},
        {"DIAG:VCO:CONF?", P::All, "", "", "Device_readSynConfiguration()", "", "", "DIAG:VCO:"},
        {"DIAG:VCO:CONF:BAND 3", P::All, "", "", "Device_setSynBand(3)", "", ":DIAG:VCO:CONF:BAND",
         "DIAG:VCO:CONF:"},
        {"DIAG:VCO:CONF:APP 7", P::All, "", "", "Device_applyVcoConfiguration()", "", "", "DIAG:VCO:CONF:"},
        {"DIAG:VCO:POW?", P::Analyser, "", "-113", "", "", "", "DIAG:VCO:"},
        {"DIAG:VCO:TUNE:DEL 0.25", P::Analyser, "", "", "Automeasure_configVCO_setTuneDelay(0.25)", "",
         ":DIAG:VCO:TUNE:DEL", "DIAG:VCO:TUNE:"},
    };
    // Some rows take no notice of a parameter: TEMP:CAL X and VCO:CONF:APP 7 make their call as if
    // nothing had been written. A temperature list with no entries is an empty answer and no
    // error. VCO:CAL starts the calibration as a setting, while its query asks whether one is
    // running, so the two forms must not be joined into one call.
    for (const TreeCase& c : cases)
        check(c);
}

// Two limits meet here: the array of 100 values that the device fills, and the size the caller
// gives for the answer. Neither may be passed, whatever count the device reports.
TEST_F(TreeKit, DiagnosticTemperatureListStaysWithinTheAnswer)
{
    bind(Profile::All);
    // 123.5 is printed as 123.500000, ten characters, from which the full length below is worked
    // out.
    std::vector<float> hundred(100, 123.5f);
    // A count above the array's 100 entries reads only the array.
    fake_setValues(Device_getTemperatures, hundred, 150);
    link.storedPath[0] = 0;
    char text[32] = "DIAG:TEMP:ALL?";
    static char big[2048];
    int length = scpi_parser(&link, text, big, sizeof big, 0, 0);
    // 100 values of 10 characters and the 99 commas between them make 1099. A list read as far as
    // the reported 150 entries would be longer.
    EXPECT_EQ(length, 100 * 10 + 99);
    EXPECT_EQ(std::count(big, big + length, ','), 99);
    EXPECT_EQ(errors(), "");
    // The whole list or nothing: -400, and not a byte past the size.
    char out[96];
    // The parser is told of 64 of these 96 bytes. The 32 behind them keep the pattern unless
    // something writes past the size.
    memset(out, 0x55, sizeof out);
    link.storedPath[0] = 0;
    // The text is written anew before each call, as the parser is free to change the buffer it
    // works on.
    strcpy(text, "DIAG:TEMP:ALL?");
    EXPECT_EQ(scpi_parser(&link, text, out, 64, 0, 0), 0);
    EXPECT_EQ(errors(), "-400");
    // Starts at 64, the first byte outside the size given to the parser.
    for (size_t i = 64; i < sizeof out; ++i)
        ASSERT_EQ(out[i], 0x55) << i;
    // The names are read within their 256 bytes.
    fake_setText(Device_getTemperaturesExt, std::string(255, 'n'));
    // 255 characters and the closing zero fill the 256 bytes offered to the slot, so this is the
    // longest list of names it can return.
    link.storedPath[0] = 0;
    strcpy(text, "DIAG:TEMP:ALL:NAME?");
    EXPECT_EQ(scpi_parser(&link, text, big, sizeof big, 0, 0), 255);
    EXPECT_EQ(errors(), "");
    link.storedPath[0] = 0;
    strcpy(text, "DIAG:TEMP:ALL:NAME?");
    // The same 255 characters cannot go into 64 bytes, so the names follow the rule of the values:
    // nothing is answered and -400 is queued.
    EXPECT_EQ(scpi_parser(&link, text, out, 64, 0, 0), 0);
    EXPECT_EQ(errors(), "-400");
}

// The number in the keyword goes to the getter as its buffer index, and the trace that comes back
// leaves as a block of binary floats.
TEST_F(TreeKit, DiagnosticSpectrumBuffers)
{
    bind(Profile::Analyser);
    // One point is enough to show both the block's header and the byte order.
    fake_setTrace(Automeasure_getSPECSpectrum, {1.0f});
    EXPECT_EQ(unit("DIAG:SPEC:BUF1?"), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(calls(), "Automeasure_getSPECSpectrum(ptr, 1)");
    // #14 announces 4 bytes. 1.0f is 0x3f800000, sent low byte first as 00 00 80 3f. With the 3
    // bytes of the header that makes 7, passed as a size because the data holds zero bytes.
    EXPECT_EQ(blockSent(), std::string("#14\0\0\x80\x3f", 7));
    EXPECT_EQ(unit("DIAG:SPEC:BUF2? 1"), "");
    EXPECT_EQ(errors(), "-108");
    // Nothing is sent, and the getter is not asked either: the calls compared further down hold
    // just the one of the later query.
    EXPECT_EQ(blockSent(), "");
    fake_setResult(Automeasure_getSPECSpectrum, -240);
    unit("DIAG:SPEC:BUF2?");
    EXPECT_EQ(errors(), "-240");
    EXPECT_EQ(calls(), "Automeasure_getSPECSpectrum(ptr, 2)");
    // Without the getter the buffers do not exist.
    Automeasure_getSPECSpectrum = nullptr;
    // With the slot null the row has to end before the call, and it answers like a header that is
    // not in the tree. This differs from an unregistered slot, which still holds a function.
    unit("DIAG:SPEC:BUF1?");
    EXPECT_EQ(errors(), "-113");
}

// Each row chains units, and the journal column holds just the headers of those that store a
// value: of the four units in the first row DIAG:PN:ASET, of the three in the second none. In the
// last row three settings leave three entries, in the order they ran. DIAG:VCO:INST leaves nothing
// in the first calls column, as the analyser has no slot for it.
TEST_F(TreeKit, DiagnosticActionsAreNoSettings)
{
    // Rows that act in either form are not journalled; the rows that store
    // a value are.
    const TreeCase cases[] = {
        {"DIAG:VCO:INST;:DIAG:CNTR:STAR;:DIAG:CNTR:STOP;:DIAG:PN:ASET 10", P::Analyser, "", "",
         "Device_cntrStartContinuousCounting() Device_cntrStopContinuousCounting() "
         "Device_setTotalStepAttenuation(10)",
         "", ":DIAG:PN:ASET", "DIAG:PN:"},
        {"DIAG:ALG:ADC1;:DIAG:FPGA:COMM:IMM x;:DIAG:VCO:CAL:STOP", P::Analyser, "", "",
         "Device_diagAlgAdc1() Device_fpgaCommandsImmediate(ptr) Device_stopVcoCalibration()", "", "",
         "DIAG:VCO:CAL:"},
        {"DIAG:VCO:CONF;:DIAG:VCO:CONF:APP;:DIAG:VCO:TEST:HIGH", P::All, "", "",
         "Device_readSynConfiguration() Device_applyVcoConfiguration() Device_testTuneHigh()", "", "",
         "DIAG:VCO:TEST:"},
        {"DIAG:ATT:DIST 5;:DIAG:SPEC:FREQ:OFFS 5;:DIAG:SUPP:VOLT:DAC 7", P::All, "", "",
         "Device_distributeAtt(5, 0) Device_setISFrequencyOffset(1, 5) Device_setSupplyOutputVoltageDac(2147483647, "
         "7)",
         "", ":DIAG:ATT:DIST;:DIAG:SPEC:FREQ:OFFS;:DIAG:SUPP:VOLT:DAC", "DIAG:SUPP:VOLT:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// Listing the tree must not set off the rows it passes. The test prepares a trace for four kinds
// of effect, a device call, a started block, a call of the FS interface and a written file, and
// looks for each afterwards.
TEST_F(TreeKit, DiagnosticListingRunsNothing)
{
    bind(Profile::All);
    // A counter read that ran by mistake would have 8 bytes to send and would leave the link
    // sending.
    fake_setResult(Device_getCntrAvailableBytes, 8u);
    const std::string file = tolv_path(TOLV_PATH_TX_SYSREF_DELAY);
    // Removed first, so that a file found at the end can come from nothing but the listing. The
    // result is not checked, since the file may not exist.
    remove(file.c_str());
    fs_fpga_adcLimits = {};
    listing();
    // Two shell commands are expected here, and no device slot beside them.
    EXPECT_EQ(calls(), "sh:/bin/write_zr sh:/bin/protect_zr");
    EXPECT_FALSE(scpi_exec_sendingBlockData(&link));
    EXPECT_EQ(fs_fpga_adcLimits.calls, 0u);
    struct stat info;
    // stat() failing means that the delay file was not made.
    EXPECT_NE(stat(file.c_str(), &info), 0);
}

// Complements the fixed tables with units that nobody wrote down: words of several subtrees are
// mixed with separators and values, so headers break off, run on or get parameters they do not
// take.
TEST_F(TreeKit, RandomDiagnosticUnitsStayWithinTheirAnswerSize)
{
    // The values suit some rows and are out of range or of the wrong kind for others: 300 passes 8
    // bits, 1E12 passes 32, and -5, 2.5 and X reach rows that want a whole number or a keyword.
    static const char* const pieces[] = {
        "DIAG", "DIAG2", "ATT", "ATT3", "DIST", "SUPP", "CNTR", "READ", "BYTE", "STAR", "FPGA", "JESD", "TXSD",
        "COMM", "IMM", "RES", "COUN", "FVST", "LEV", "HIGH", "MODE", "IF", "PATH", "SEL", "GS", "BAS", "PN",
        "FD", "FD2", "CHAN", "CORR", "LOOP", "CAP", "LIST", "MEAS", "INFO", "FTIM", "TIME", "MIX", "LOCK",
        "VOLT", "SLOP", "PREA", "PREA2", "TEMP", "ALL", "NAME", "SPEC", "BUF1", "FREQ", "OFFS", "SUPP2",
        "CURR", "ADC", "TAX", "LMX", "POW", "VTUN", "VCO", "CAL", "CONF", "INST", "AN", "METH", "DITH",
        ":", ":", "?", " ", ",", "1", "300", "X", "-5", "2.5", "MAX", "HELP", "BP20M", "1E12",
    };
    bind(Profile::All);
    // Texts of 100 to 300 characters, and a temperature count of 150 over 100 values, bring the
    // rows that copy device text or go by a reported count up to their limits.
    fake_setText(Automeasure_printPnMeasInfo, std::string(300, 'i'));
    fake_setText(Device_getLoopCListStr, std::string(100, 'c'));
    fake_setText(Device_getTemperaturesExt, std::string(200, 'n'));
    fake_setText(Device_testJesdSubclass1, std::string(200, 'j'));
    fake_setValues(Device_getTemperatures, std::vector<float>(100, -12.5f), 150);
    randomUnits(pieces, 20261219, 3000);
}

}  // namespace

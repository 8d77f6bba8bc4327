/*
 * Drives the SCPI parser through the fixture's link, one unit or a whole semicolon-separated
 * message at a time, and checks the answer text, the queued error numbers and the path kept in the
 * link. The hooks are plain global function pointers that a test sets before it sends a unit.
 * Reading errors() also empties the list, so each check covers only the units sent since the
 * previous one.
 */
#include <cstdarg>
#include <cstring>

#include "device/device_table.h"
#include "hw/source/fs_fpga.h"
#include "remote/scpi/scpi_execute.h"
#include "tests/support/tree_kit.h"

namespace {

TEST_F(TreeKit, EmptyAndBlankUnitsAreNoError)
{
    for (const char* text : {"", "   ", "\t"}) {
        // A path is planted before each text, so the empty path afterwards shows that a blank unit
        // clears it.
        strcpy(link.storedPath, "SYST:");
        char unit[8];
        strcpy(unit, text);
        EXPECT_EQ(scpi_parser(&link, unit, answer, 64, 0, 0), 0) << text;
        EXPECT_STREQ(link.storedPath, "") << text;
    }
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, KeywordsMatchShortOrLongFormInAnyCase)
{
    for (const char* text : {"SYST:VERS?", "system:version?", "SyStEm:VeRsIoN?", ":SYST:VERSION?"})
        EXPECT_EQ(unit(text), "1999.0") << text;
    // A keyword has to be exactly the short or the long form: SYSTE lies between SYST and SYSTEM,
    // and VER is shorter than VERS. An empty keyword between or after colons fails too, which
    // makes five times -113.
    for (const char* text : {"SYSTE:VERS?", "SYSTX:VERS?", "SYST:VER?", "SYST::VERS?", "SYST:VERS:?"})
        EXPECT_EQ(unit(text), "") << text;
    EXPECT_EQ(errors(), "-113,-113,-113,-113,-113");
}

TEST_F(TreeKit, RelativeHeadersReadTheStoredPathFirst)
{
    // MSES? is found behind SYST:COMM:LAN:, the path left by PORT?. The leading colon then goes
    // back to the root, and ERR? is read behind SYST:.
    EXPECT_EQ(message("SYST:COMM:LAN:PORT?;MSES?;:SYST:VERS?;ERR?"), "18;0;1999.0;0,\"No error\"");
    EXPECT_EQ(errors(), "");
    // A top-level node of the first chain is read behind the path too, but
    // a common command is matched from the root and leaves the path.
    EXPECT_EQ(message("SYST:VERS?;DIAG:TEST:DH?;VERS?"), "1999.0;1999.0");
    // The single error is the middle unit's. It adds no empty field to the answer, and the last
    // VERS? still finds its path.
    EXPECT_EQ(errors(), "-113");
    EXPECT_EQ(message("SYST:VERS?; *OPC?;VERS?"), "1999.0;1;1999.0");
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, AnalyserHookKeepsTheSecondChainClosed)
{
    Device_isAnalyzer = [](DeviceRecord*) { return 1; };
    // The header itself is unknown now, hence -113, while *IDN? is still matched and fails only on
    // its surplus parameter with -108.
    EXPECT_EQ(unit("SYST:ERR?"), "");
    EXPECT_EQ(unit("*IDN? 1"), "");
    EXPECT_EQ(errors(), "-113,-108");
}

TEST_F(TreeKit, SourceSuffixRule)
{
    // Unbound: only no suffix or 1 passes, and no child exists yet.
    EXPECT_EQ(unit("SOUR2:FREQ?"), "");
    EXPECT_EQ(unit("SOUR1:FREQ?"), "");
    EXPECT_EQ(errors(), "-113,-113");
    // Static, because a lambda that becomes a plain function pointer cannot capture a local.
    static int32_t seen;
    Device_setSourceIndex = [](DeviceRecord*, int32_t index) { return seen = index, index == 3 ? -222 : 0; };
    EXPECT_EQ(unit("SOURce3:FREQ?"), "");
    EXPECT_EQ(seen, 3);
    // The hook's error stands alone, with no -113 for the header beside it.
    EXPECT_EQ(errors(), "-222");
    EXPECT_EQ(unit("SYST:VERS?"), "1999.0");
    // The hook runs for a header without a suffix as well and then gets 2147483647, which replaces
    // the 3 seen before.
    EXPECT_EQ(seen, 0x7fffffff);
}

TEST_F(TreeKit, DeviceErrorHookReplacesSuccessOnly)
{
    Device_lastDeviceError = [](DeviceRecord*) { return -240; };
    // The answer is still delivered although -240 is queued for this unit. The next unit fails by
    // itself and keeps its own -108.
    EXPECT_EQ(unit("SYST:VERS?"), "1999.0");
    EXPECT_EQ(unit("SYST:VERS? 1"), "");
    EXPECT_EQ(errors(), "-240,-108");
}

TEST_F(TreeKit, IgnoredErrorsAreNotQueued)
{
    char text[] = "FOO";
    // The last argument is 1 here, and the unknown header then leaves no -113 behind.
    EXPECT_EQ(scpi_parser(&link, text, answer, 64, 0, 1), 0);
    EXPECT_EQ(errors(), "");
}

int continued = 0;
TEST_F(TreeKit, ContinuationTakesTheWholeUnit)
{
    link.continuation.continuation = [](ScpiLink*, char* text, char* answer, int, int) {
        ++continued;
        strcpy(answer, text);
        return int(strlen(text));
    };
    // The unit comes back as its own answer instead of 1999.0, and the empty journal confirms that
    // the hook took it over.
    EXPECT_EQ(unit("SYST:VERS?"), "SYST:VERS?");
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(journal(), "");
    link.continuation.continuation = nullptr;
}

TEST_F(TreeKit, AliasRunsFromTheRootAndRestoresThePath)
{
    // Read behind this path, the header would become SYST:COMM:SYST:VERS? and fail. The result 6
    // is the length of 1999.0.
    strcpy(link.storedPath, "SYST:COMM:");
    char text[] = "SYST:VERS?";
    EXPECT_EQ(scpi_alias(&link, text, answer, 64, 0, 0), 6);
    EXPECT_STREQ(link.storedPath, "SYST:COMM:");
}

TEST_F(TreeKit, UnregisteredCallsAreCountedPerUnit)
{
    // Starts from a nonzero count, so that the 0 afterwards proves the reset.
    Device_unregisteredFunctionCalls = 5;
    unit("SYST:VERS?");
    EXPECT_EQ(Device_unregisteredFunctionCalls, 0);
}

std::string logged;
TEST_F(TreeKit, EveryUnitGoesToTheFsLog)
{
    fsFpgaLog_callback = [](const char* format, va_list arguments) -> int32_t {
        char line[128];
        vsnprintf(line, sizeof line, format, arguments);
        logged += line;
        return -5;
    };
    unit("SYST:VERS?");
    EXPECT_EQ(logged, "            // scpi_parser(): SYST:VERS?\n");
    // The callback's -5 reaches the caller as -1, and without a callback the result is 0.
    EXPECT_EQ(fsFpgaLog("%s", "x"), -1);
    fsFpgaLog_callback = nullptr;
    EXPECT_EQ(fsFpgaLog("%s", "x"), 0);
}

TEST_F(TreeKit, HooksOfTheProgramMessage)
{
    // This first pair runs before the test sets either hook and queues nothing, so the list below
    // holds only the two hook results, in call order.
    scpi_parser_prepare();
    scpi_parser_execute();
    Device_prepare = [](DeviceRecord*) { return -200; };
    Device_execute = [](DeviceRecord*) { return -310; };
    scpi_parser_prepare();
    scpi_parser_execute();
    EXPECT_EQ(errors(), "-200,-310");
    EXPECT_EQ(scpi_execute_parser, scpi_parser);
}

TEST_F(TreeKit, ListingMatchesTheInventory)
{
    bind(Profile::Analyser);
    Listing listed = listing();
    Listing inventory = kit_inventory();
    // The two parts are compared separately, so a row that moves from one to the other is noticed
    // even if the total stays the same.
    EXPECT_EQ(listed.listed, inventory.listed);
    EXPECT_EQ(listed.unsupported, inventory.unsupported);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(calls(), "sh:/bin/write_zr sh:/bin/protect_zr");  // the lister's own; no row ran
    EXPECT_EQ(pushes(), "");
}

TEST_F(TreeKit, RandomUnitsStayWithinTheirAnswerSize)
{
    static const char* const pieces[] = {
        "*IDN", "*RCL", "*ESE", "*OPT", "*TST", "SYST", "SYSTEM", "COMM", "LAN", "IP", "CONF", "ERR", "ALL",
        "NEXT", "STAT", "OPER", "QUES", "MOD", "PULM", "ENAB", "EVEN", "UNIT", "POW", "SYNC", "INP", "MODE",
        "SETT", "CSEQ", "CHAN", "REST", "FW", "PRES", "*CLS", "*SAV", "*SDS", "GPIB", "ADDR", "RTMO", "PORT", "MSES", "NAME", "VERS", "TEMP", "SOUR2",
        "SENS", "PN", "FREQ", "DET", "REF2", "SENS", "TEST", "O1E3,F", "AVER", "COUN", "FUNC", "RANG", "SPUR", "THR",
        "POW", "TRIG", "SEQ", "SYNC", "SLOP", "OUTP", "OUTP3", "VAL", "SOUR", "ECO", "KEY", "INIT", "IMM", "ABOR",
        "THIS", "IS", "FAST", "DISP", "ENAB", "ALL", "ONCE", "INTN",
        "CALC", "TRAC", "NOIS", "JITT", "SPOT", "WAIT", "CONF", "GAIN", "LIST", "MEAS", "VCO", "OFFS3", "RANG",
        "BOAR", "FN",
        ":", ":", "?", " ", ",", "\"", "MAX", "1E9", "-5", "\"LAB\"", "INF", "on",
    };
    bind(Profile::All);
    // Texts of 300 characters are far longer than the 64 passed as answer size elsewhere in these
    // tests.
    fake_setText(Automeasure_getTestSetDefinition, std::string(300, 'F'));
    fake_setText(Automeasure_getTestSet, std::string(300, '9'));
    fake_setText(Device_getLnaGainList, std::string(300, '1'));
    randomUnits(pieces, 20261219, 3000);
}

}  // namespace

// DIAGnostic's signal-source and service rows on the tree kit: what the
// analyser serves of them, the typed, keyword and inline rows, the tuning
// words' checks, the I/Q upload on the executor's test transport, the PDW,
// phase and power rows, and the command listing.
#include <gmock/gmock.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/device_ioupdate.h"
#include "device/device_table.h"
#include "remote/panel/zrhc.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_units.h"
#include "scpi_tree/tree_diagnostic.h"
#include "scpi_tree/tree_nodes.h"
#include "tests/support/link_fixture.h"
#include "tests/support/tree_kit.h"

namespace {

using namespace std::string_literals;
using P = Profile;

// Writes "strobe" into the same fake log the device calls go to, so the strobes show up in a
// case's expected calls. Returning 0 reports success. The IOUP case runs the row once as a query
// and once as a command, hence "strobe strobe".
int loggedStrobe()
{
    fake_log("strobe");
    return 0;
}
// The first operation is filled in and the second stays null. The object has static storage, so
// the pointer handed to Device_setIoupdateOps stays valid for the whole run.
constexpr DeviceIoupdateOps strobeOps{loggedStrobe, nullptr};

// A case gives the message and the profile to bind, then the expected answer, error codes, device
// calls, lines pushed to the panel, headers noted for settings, and the header path the message
// ends on. A setup that programs the fakes may follow. The path is what a relative header
// continues from: "DIAG:FAN:DAC 2.5;TEST?" ends on "DIAG:FAN:", so TEST? is found as
// DIAG:FAN:TEST?. A row can succeed and still note no header, as IOUP does.
TEST_F(TreeKit, DiagnosticServiceRows)
{
    // The strobe goes through its own operations table and not through a fake device slot, so it
    // is installed once here for all the cases.
    Device_setIoupdateOps(&strobeOps);
    // BATT? stands under both profiles to show that the slot decides and not the header: -113 on
    // the analyser, 12.500000 where bound. COMP? scales its unit before the call, so 5 ms arrives
    // as 0.005; an unknown suffix gives -131 and a missing number -109, both without a call.
    // FAN:SOUR asks the device for its limits before it sets, so the setup raises the maximum to 5
    // to leave room for the 3.
    const TreeCase cases[] = {
        // What the analyser serves.
        {"DIAG:HC?", P::Analyser, "HC comm test: command only!", "", "", "", "", "DIAG:"},
        {"DIAG:HC \"X\"", P::Analyser, "", "", "", "\"X\"\n", ":DIAG:HC", "DIAG:"},
        {"DIAG:HC:EE:WC?", P::Analyser, "", "-241", "", "", "", "DIAG:HC:EE:", [] { Zrhc_close(&zrhc); }},
        {"DIAG:IOUP?;:DIAG:IOUP", P::Analyser, "", "", "strobe strobe", "", "", "DIAG:"},
        {"DIAG:GPIB?;:DIAG:GPIB", P::Analyser, "0;0", "", "", "", "", "DIAG:"},
        {"DIAG:FAN?;:DIAG:FAN 1", P::Analyser, "0", "", "Device_isFanEnabled() Device_enableFan()", "", ":DIAG:FAN",
         "DIAG:"},
        {"DIAG:FAN:DAC 2.5;TEST?", P::Analyser, "0", "", "Device_setFanDac(2.5) Device_isFanTestEnabled()", "",
         ":DIAG:FAN:DAC", "DIAG:FAN:"},
        {"DIAG:LED:ON 3;OFF 4;ERR ON;READ 0;REM 1", P::Analyser, "", "",
         "Device_enableOutputLed(3) Device_disableOutputLed(4) Device_enableLedError() Device_disableLedReady() "
         "Device_enableLedRemote()",
         "", ":DIAG:LED:ON;:DIAG:LED:OFF;:DIAG:LED:ERR;:DIAG:LED:READ;:DIAG:LED:REM", "DIAG:LED:"},
        {"DIAG:IO:PHST?;RES?", P::Analyser, "1;0", "", "Device_getPinStatePHSTATUS() Device_getPinStateRESET()", "",
         "", "DIAG:IO:", [] { fake_setResult(Device_getPinStatePHSTATUS, 1); }},
        {"DIAG:BOOT:DEL 5", P::Analyser, "", "", "Device_setBootDelay(5)", "", ":DIAG:BOOT:DEL", "DIAG:BOOT:"},
        {"DIAG:COMP? 0.5", P::Analyser, "3", "", "Device_complete(0.5)", "", "", "DIAG:",
         [] { fake_setResult(Device_complete, 3); }},
        {"DIAG:COMP? 5 ms", P::Analyser, "0", "", "Device_complete(0.005)", "", "", "DIAG:"},
        {"DIAG:COMP? x", P::Analyser, "", "-131", "", "", "", "DIAG:"},
        {"DIAG:COMP?", P::Analyser, "", "-109", "", "", "", "DIAG:"},
        // The rest is -113 there.
        {"DIAG:MEM", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:PCM:SCAL 1", P::Analyser, "", "-113", "", "", "", "DIAG:PCM:"},
        {"DIAG:PCM", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:BATT?", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:FAN:MODE?", P::Analyser, "", "-113", "", "", "", "DIAG:FAN:"},
        {"DIAG2:FAN?", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:IO:SET 5", P::Analyser, "", "-113", "", "", "", "DIAG:IO:"},
        {"DIAG:BOAR:POW?", P::Analyser, "", "-113", "", "", "", "DIAG:BOAR:"},
        // Where the slots are bound.
        {"DIAG:FAN:MODE CONS;MODE?", P::All, "NORM", "",
         "Device_setFanModeConstantTemperature() Device_isFanModeNormal()", "", ":DIAG:FAN:MODE", "DIAG:FAN:",
         [] { fake_setResult(Device_isFanModeNormal, 1); }},
        {"DIAG:FAN:MODE FOO", P::All, "", "-113", "", "", "", "DIAG:FAN:"},
        {"DIAG:FAN:SOUR 3;TARG 40", P::All, "", "",
         "Device_getFanConstantSourceMin() Device_getFanConstantSourceMax() Device_setFanConstantSource(3) "
         "Device_setFanConstantTarget(40)",
         "", ":DIAG:FAN:SOUR;:DIAG:FAN:TARG", "DIAG:FAN:",
         [] { fake_setResult(Device_getFanConstantSourceMax, 5u); }},
        {"DIAG:IO:SET 5;CLE 1", P::All, "", "", "Device_setIo(5) Device_clearIo(1)", "", ":DIAG:IO:SET;:DIAG:IO:CLE",
         "DIAG:IO:"},
        {"DIAG:BOAR:POW -3", P::All, "", "", "Device_setBoardPower(-3)", "", ":DIAG:BOAR:POW", "DIAG:BOAR:"},
        {"DIAG:COMC 7", P::All, "", "", "Device_fpgaComCheck(7)", "", ":DIAG:COMC", "DIAG:"},
        {"DIAG:BATT?", P::All, "12.500000", "", "Device_getBatteryVoltage()", "", "", "DIAG:",
         [] { fake_setResult(Device_getBatteryVoltage, 12.5f); }},
    };
    for (const TreeCase& c : cases)
        check(c);
    // Taken out by hand, so that the logging strobe does not stay installed for later tests.
    Device_setIoupdateOps(nullptr);
}

// The two figures depend on the running process, so the test pins the form of the answer and not
// its values.
TEST_F(TreeKit, DiagnosticMemoryUsageEndsWithItsNewline)
{
    bind(P::Analyser);
    // MatchesRegex has to match the whole string: a second newline, a blank or a sign would fail
    // here.
    EXPECT_THAT(message("DIAG:MEM?"), testing::MatchesRegex("[0-9]+,[0-9]+\n"));
    EXPECT_EQ(errors(), "");
}

// The listing stays on for the rest of the run; the test puts it back.
TEST_F(TreeKit, DiagnosticListCommandsListsAndStaysOn)
{
    // From the listing command on, the checks are EXPECT and not ASSERT, so a failed one still
    // reaches the clean-up at the end. The two ASSERTs come before the listing is switched on and
    // leave nothing of it behind.
    bind(P::Analyser);
    char cwd[4096];
    // The working directory is kept because the listing files are expected in the current
    // directory, which the test moves to the fixture's temporary one. If the move failed, going on
    // would drop the files wherever the run was started.
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(root.path.c_str()), 0);
    // Reading the log also empties it. This drops what was logged so far, so the later check sees
    // the listing's calls alone.
    calls();
    EXPECT_EQ(message("DIAG:LIST:CMD"), "");
    // The flag is still set after the message has ended; that is why the query below is walked and
    // not executed.
    EXPECT_EQ(scpiListMode, 1);
    // The next query walks as a listing too: nothing is answered.
    EXPECT_EQ(message("*IDN?"), "");
    EXPECT_EQ(errors(), "");
    // This covers both messages, since the log was last emptied before the first of them.
    EXPECT_EQ(calls(), "sh:/bin/write_zr sh:/bin/protect_zr");  // the lister's own; no row ran
    EXPECT_EQ(access((root.path + "/SCPI_Commands.txt").c_str(), F_OK), 0);
    EXPECT_EQ(access((root.path + "/SCPI_Not_Supp_Commands.txt").c_str(), F_OK), 0);
    EXPECT_EQ(chdir(cwd), 0);
    // The listing state is global and would outlive the fixture: with the flag left at 1, later
    // queries in this process would get no answer.
    scpiListMode = 0;
    listMode_reachedEnd = 0;
    // The qualifier matters: a plain root is the fixture's temporary directory, while ::root is
    // the node tree the listing works on. The tree may be absent, hence the test. currentNode is
    // cleared after it so that it cannot point into the tree just taken down.
    if (::root) {
        cleanUpTree(::root);
        removeNode(::root);
    }
    currentNode = nullptr;
}

}  // namespace

namespace {

// Keyword rows behave in two ways here. A word they do not know falls through to the default 0, so
// "DIAG:DDS:TUNE FOO" succeeds without a call, while the known "DIAG:DDS:TUNE LOW" reaches a slot
// that is not bound and gives -113. Setups are not needed, as these cases run on the analyser's
// own bindings.
TEST_F(TreeKit, DiagnosticSourceRowsOnTheAnalyser)
{
    // LWM and TWM of the 8-bit port share one device function, so it appears twice in the calls.
    // Headers are noted without their numeric suffix: MF1:OUTP:DIAG:SOUR is listed as
    // :DIAG:MF:OUTP:DIAG:SOUR. The path also tells where a walk stopped: MF2:OUTP:SOUR? ends on
    // "DIAG:MF:", at the suffix, whereas the same query without one gets to "DIAG:MF:OUTP:".
    // ALC:SOFT raises no error in either form, yet its header is not noted.
    const TreeCase cases[] = {
        // Served: the amplifier coupling, and the rows without the bound
        // test that end with the default's 0.
        {"DIAG:AMP:COUP 1", P::Analyser, "", "", "Device_selectHP(1)", "", ":DIAG:AMP:COUP", "DIAG:AMP:"},
        {"DIAG:BAND 3;:DIAG:ALC:SOFT;:DIAG:ALC:SOFT 4;:DIAG:DDS:CLOC:STOR", P::Analyser, "", "", "", "",
         ":DIAG:BAND;:DIAG:DDS:CLOC:STOR", "DIAG:DDS:CLOC:"},
        {"DIAG:AM:DEPT 0.5;PREW 2;:DIAG:DDS:REF 7;:DIAG:DDS:REF:FTW 8", P::Analyser, "", "", "", "",
         ":DIAG:AM:DEPT;:DIAG:AM:PREW;:DIAG:DDS:REF", "DIAG:DDS:REF:"},
        {"DIAG:DDS:TUNE FOO;:DIAG:FS:SSTR 1;:DIAG:MOD:IQ:SOUR FOO;:DIAG:MF:OUTP:SOUR FOO;:DIAG:MF1:OUTP:DIAG:SOUR X",
         P::Analyser, "", "", "", "",
         ":DIAG:DDS:TUNE;:DIAG:FS:SSTR;:DIAG:MOD:IQ:SOUR;:DIAG:MF:OUTP:SOUR;:DIAG:MF:OUTP:DIAG:SOUR",
         "DIAG:MF:OUTP:DIAG:"},
        {"DIAG:MOD:ACDC 1;OFFS 5;:DIAG:FCP:STR:DATA 1,2", P::Analyser, "", "", "", "",
         ":DIAG:MOD:ACDC;:DIAG:MOD:OFFS;:DIAG:FCP:STR:DATA", "DIAG:FCP:STR:"},
        {"DIAG:MOD?;:DIAG:MOD:PULM?;:DIAG:MOD:PULM:PWRE?;:DIAG:MOD:ADC?;:DIAG:MOD:AM?", P::Analyser,
         "1;1;1.500000E-08;0;1", "", "", "", "", "DIAG:MOD:"},
        {"DIAG:FCPO8BIT:LWM 3;TWM 3;:DIAG:FCPO8BIT 9", P::Analyser, "", "",
         "Device_writeFcpTwM8Bit(3) Device_writeFcpTwM8Bit(3) Device_setFcp8BitOutput(9)", "",
         ":DIAG:FCPO8BIT:LWM;:DIAG:FCPO8BIT:TWM;:DIAG:FCPO8BIT", "DIAG:"},
        {"DIAG:DDS:FTW abc", P::Analyser, "", "-224", "", "", "", "DIAG:DDS:"},
        // The rest is -113 there.
        {"DIAG:ALC:COUP 5", P::Analyser, "", "-113", "", "", "", "DIAG:ALC:"},
        {"DIAG:DDS:TUNE LOW", P::Analyser, "", "-113", "", "", "", "DIAG:DDS:"},
        {"DIAG:AWGN:MODE ADD", P::Analyser, "", "-113", "", "", "", "DIAG:AWGN:"},
        {"DIAG:AWGN:MODE?", P::Analyser, "", "-113", "", "", "", "DIAG:AWGN:"},
        {"DIAG:AM:CAL", P::Analyser, "", "-113", "", "", "", "DIAG:AM:"},
        {"DIAG:FS:CLKS?", P::Analyser, "", "-113", "", "", "", "DIAG:FS:"},
        {"DIAG:FS:REG? 5", P::Analyser, "", "-113", "", "", "", "DIAG:FS:"},
        {"DIAG:FS:LOG?", P::Analyser, "", "-113", "", "", "", "DIAG:FS:"},
        {"DIAG:MF2:OUTP:SOUR?", P::Analyser, "", "-113", "", "", "", "DIAG:MF:"},
        {"DIAG:MF:OUTP:SOUR?", P::Analyser, "", "-113", "", "", "", "DIAG:MF:OUTP:"},
        {"DIAG:FREQ:BAND:ALC?", P::Analyser, "", "-113", "", "", "", "DIAG:FREQ:BAND:"},
        {"DIAG:FBAN 1,2", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:AIQ 1", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:MOD:IQ:MON:READ?", P::Analyser, "", "-113", "", "", "", "DIAG:MOD:IQ:MON:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// The words are read as exact 64-bit integers. 18446744073709551615 is the largest unsigned value
// and would be rounded by a double, so seeing it unchanged in the call rules out a detour through
// floating point. FTW is unsigned and STEP is signed, each tested at its limit and one beyond.
TEST_F(TreeKit, DiagnosticTuningWordsAreWholeNumbers)
{
    // Text that is not one whole number gives -224, a well-formed number that does not fit gives
    // -222, and a missing one -109. So "-1" for FTW is -224 and does not wrap round to a huge
    // word, and "5e9" is refused although it is integral. Blanks around the number and one leading
    // plus are accepted. In the REF case the device's own return of -200 becomes the error, and
    // the header is then not noted.
    const TreeCase cases[] = {
        {"DIAG:DDS:FTW 5000000000;FTW?", P::All, "5000000000", "", "Device_setFtw(5000000000) Device_getFtw()", "",
         ":DIAG:DDS:FTW", "DIAG:DDS:", [] { fake_setResult(Device_getFtw, uint64_t(5000000000)); }},
        {"DIAG:DDS:FTW  +12 ", P::All, "", "", "Device_setFtw(12)", "", ":DIAG:DDS:FTW", "DIAG:DDS:"},
        {"DIAG:DDS:FTW 18446744073709551615", P::All, "", "", "Device_setFtw(18446744073709551615)", "",
         ":DIAG:DDS:FTW", "DIAG:DDS:"},
        {"DIAG:DDS:FTW:STEP -7", P::All, "", "", "Device_setFtwStep(-7)", "", ":DIAG:DDS:FTW:STEP", "DIAG:DDS:FTW:"},
        {"DIAG:DDS:FTW:STEP -9223372036854775808", P::All, "", "", "Device_setFtwStep(-9223372036854775808)", "",
         ":DIAG:DDS:FTW:STEP", "DIAG:DDS:FTW:"},
        {"DIAG:DDS:REF 7", P::All, "", "-200", "Device_setReferenceDdsFtw(7)", "", "", "DIAG:DDS:",
         [] { fake_setResult(Device_setReferenceDdsFtw, -200); }},
        // Typos are no tuning words: nothing is called.
        {"DIAG:DDS:FTW -1", P::All, "", "-224", "", "", "", "DIAG:DDS:"},
        {"DIAG:DDS:FTW 5e9", P::All, "", "-224", "", "", "", "DIAG:DDS:"},
        {"DIAG:DDS:FTW 1 2", P::All, "", "-224", "", "", "", "DIAG:DDS:"},
        {"DIAG:DDS:FTW +", P::All, "", "-224", "", "", "", "DIAG:DDS:"},
        {"DIAG:DDS:FTW 18446744073709551616", P::All, "", "-222", "", "", "", "DIAG:DDS:"},
        {"DIAG:DDS:FTW", P::All, "", "-109", "", "", "", "DIAG:DDS:"},
        {"DIAG:DDS:FTW:STEP 9223372036854775808", P::All, "", "-222", "", "", "", "DIAG:DDS:FTW:"},
        {"DIAG:DDS:FTW:STEP -9223372036854775809", P::All, "", "-222", "", "", "", "DIAG:DDS:FTW:"},
        {"DIAG:DDS:FTW:STEP --1", P::All, "", "-224", "", "", "", "DIAG:DDS:FTW:"},
        {"DIAG:DDS:REF:FTW x", P::All, "", "-224", "", "", "", "DIAG:DDS:REF:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// Serves both band queries, plain and ALC. It reports three bands at 1, 2 and 3 GHz through count,
// and the answer must stop after those three however much room the caller offered.
int fillBands(DeviceRecord*, ZrFrequency* bands, uint32_t capacity, uint32_t* count)
{
    // The capacity goes into the log so that the cases can pin what the row offers: "bands(100)".
    fake_log("bands(" + std::to_string(capacity) + ")");
    // The cast comes before the multiplication because 3 * 1000000000 does not fit a 32-bit int.
    // The loop needs room for three entries, which the expected capacity of 100 covers.
    for (int i = 0; i < 3; ++i)
        bands[i] = ZrFrequency{int64_t(i + 1) * 1000000000, 0};
    *count = 3;
    return 0;
}

// Four different values show that the outputs are answered in parameter order, and the -3 that the
// third keeps its sign: "1,2,-3,4". The first two are bytes and must be printed as numbers, not as
// characters. Nothing is logged, so the case expects no calls.
int dalcCondition(DeviceRecord*, uint8_t* a, uint8_t* b, int32_t* c, int32_t* d)
{
    *a = 1;
    *b = 2;
    *c = -3;
    *d = 4;
    return 0;
}

// Fills the outputs and still returns an error, to pin that the row reports -200 and gives the
// samples as well.
int monitorSamples(DeviceRecord*, int16_t* samples, uint8_t* flag, int)
{
    // A ramp makes the order visible. The row answers each pair swapped, "1,0,3,2,5,4,7,6", which
    // equal samples would hide.
    for (int16_t i = 0; i < 8; ++i)
        samples[i] = i;
    *flag = 1;
    return -200;
}

// With the slots bound, the calls show how parameters are turned into arguments. FCP:STR:DATA
// packs two bytes, high one first: "1,2" is 1 * 256 + 2 = 258, "A,2" gives 2 because the A counts
// as 0, and a single 5 is passed as it is. The 16-bit rows fill in a missing second number, 6 for
// AWM and 0 for TWM and FWM. Without a suffix the MF rows select index 2147483647, with MF3 they
// select 3.
TEST_F(TreeKit, DiagnosticSourceRowsWhereBound)
{
    // Fakes without a set result return 0, which shapes some expectations. CIQ:I 0.5 sets 0, since
    // both its limits read 0. AWGN:MODE? and the test source query ask the states one after
    // another and stop at the first that says yes, so the setup decides how many calls are logged.
    // The coupler fake returns -200 but the row reports no error, unlike REF in the tuning word
    // cases. A bad keyword after a good one leaves the good one in force: "DIR LOOP;DIR FOO" sets
    // the loopback, then gives -113.
    const TreeCase cases[] = {
        {"DIAG:AIQ 1;:DIAG:AIQ:STAT 1;:DIAG:AIQ?", P::All, "0", "",
         "Device_enableAinAiq() Device_enableAinAiq() Device_isAinAiqEnabled()", "", ":DIAG:AIQ", "DIAG:"},
        {"DIAG:EATT 3;:DIAG:EATT:STA?;:DIAG:EATT:LINE 1", P::All, "0", "",
         "Device_setEattStage(3) Device_getEattStage() Device_setEattLine(1)", "",
         ":DIAG:EATT;:DIAG:EATT:LINE", "DIAG:EATT:"},
        {"DIAG:FBAN 3,x", P::All, "", "-224", "", "", "", "DIAG:"},
        {"DIAG:FBAN 3,-4", P::All, "", "", "Device_forceBand(3, -4)", "", ":DIAG:FBAN", "DIAG:"},
        {"DIAG:FREQ:BAND?", P::All, "1000000000,2000000000,3000000000", "", "bands(100)", "", "", "DIAG:FREQ:",
         [] { Device_getFrequencyBands = fillBands; }},
        {"DIAG:FREQ:BAND:ALC?", P::All, "1000000000,2000000000,3000000000", "", "bands(100)", "", "",
         "DIAG:FREQ:BAND:", [] { Device_getAlcFrequencyBands = fillBands; }},
        {"DIAG:DALC:COND?", P::All, "1,2,-3,4", "", "", "", "", "DIAG:DALC:",
         [] { Device_getDalcCondition = dalcCondition; }},
        {"DIAG:DALC:GAIN 2;GAIN:AUTO 1", P::All, "", "", "Device_setDalcGain(2) Device_enableDalcGainAuto()", "",
         ":DIAG:DALC:GAIN;:DIAG:DALC:GAIN:AUTO", "DIAG:DALC:GAIN:"},
        {"DIAG:AM:CAL XYZ", P::All, "", "-113", "", "", "", "DIAG:AM:"},
        {"DIAG:AM:CAL MLA,SLA", P::All, "", "-113", "", "", "", "DIAG:AM:"},
        {"DIAG:AM:CAL MLA;CAL?", P::All, "SLA", "",
         "Device_setAmCalibrationModeMla() Device_isAmCalibrationModeSla()", "", ":DIAG:AM:CAL", "DIAG:AM:",
         [] { fake_setResult(Device_isAmCalibrationModeSla, 1); }},
        {"DIAG:AWGN:MODE?", P::All, "AWGN ADDED", "", "Device_isAwgnModeOff() Device_isAwgnModeAdd()", "", "",
         "DIAG:AWGN:", [] { fake_setResult(Device_isAwgnModeAdd, 1); }},
        {"DIAG:DDS:TUNE HIGH", P::All, "", "", "Device_setDdsTuningHigh()", "", ":DIAG:DDS:TUNE", "DIAG:DDS:"},
        {"DIAG:DDS:TUNE?", P::All, "", "-113", "", "", "", "DIAG:DDS:"},
        {"DIAG:ALC:COUP 5", P::All, "", "", "coupler 5", "", ":DIAG:ALC:COUP", "DIAG:ALC:",
         [] { Device_setDetectorCoupler = [](DeviceRecord*, int value) { return fake_log("coupler " + std::to_string(value)), -200; }; }},
        // The ports.
        {"DIAG:FCP:STR:DATA 1,2;DATA A,2;DATA 5", P::All, "", "",
         "Device_setFcpStreamData(258) Device_setFcpStreamData(2) Device_setFcpStreamData(5)", "",
         ":DIAG:FCP:STR:DATA", "DIAG:FCP:STR:"},
        {"DIAG:FCP:STR:DATA?", P::All, "7", "", "Device_getFcpStreamData()", "", "", "DIAG:FCP:STR:",
         [] { fake_setResult(Device_getFcpStreamData, 7u); }},
        {"DIAG:FCPO16BIT:AWM -1.0;AWM 2,8;TWM 3;LWM 4,5", P::All, "", "",
         "Device_writeFcpAwM16Bit(-1, 6) Device_writeFcpAwM16Bit(2, 8) Device_writeFcpTwM16Bit(3, 0) "
         "Device_writeFcpTwM16Bit(4, 5)",
         "", ":DIAG:FCPO16BIT:AWM;:DIAG:FCPO16BIT:TWM;:DIAG:FCPO16BIT:LWM", "DIAG:FCPO16BIT:"},
        {"DIAG:FCPO16BIT:FWM 1MHz", P::All, "", "", "Device_writeFcpFwM16Bit(1000000, 0)", "",
         ":DIAG:FCPO16BIT:FWM", "DIAG:FCPO16BIT:"},
        {"DIAG:FCPO16BIT:TWM 3,x", P::All, "", "-224", "", "", "", "DIAG:FCPO16BIT:"},
        {"DIAG:FCP:STR:OUTP 1", P::All, "", "", "Device_enableFcpStreamOut() Device_isFcpStreamOut()",
         "DIAG:FCP:STR:OUTP 0\n", ":DIAG:FCP:STR:OUTP", "DIAG:FCP:STR:", [] { fake_bind(Device_isFcpStreamOut); }},
        {"DIAG:FCP:DIR LOOP;DIR FOO", P::All, "", "-113", "Device_setDiagFcpLoopback()", "", ":DIAG:FCP:DIR",
         "DIAG:FCP:"},
        {"DIAG:FS:CLKS FOO", P::All, "", "-113", "", "", "", "DIAG:FS:"},
        {"DIAG:FS:REG? 5", P::All, "0", "", "Device_readFsRegister(5, 0)", "", "", "DIAG:FS:"},
        {"DIAG:MF:OUTP:TEST:SOUR MFO;SOUR?", P::All, "OFF", "",
         "Device_setMultiFunctionIndex(2147483647) Device_setMultiFunctionOutputTestSourceMfo() "
         "Device_setMultiFunctionIndex(2147483647) Device_isMultiFunctionOutputTestSourceMfo()",
         "",
         ":DIAG:MF:OUTP:TEST:SOUR", "DIAG:MF:OUTP:TEST:",
         [] { fake_setResult(Device_isMultiFunctionOutputTestSourceMfo, 1); }},
        {"DIAG:MF:OUTP:TEST:SOUR?", P::All, "CLOC", "",
         "Device_setMultiFunctionIndex(2147483647) Device_isMultiFunctionOutputTestSourceMfo() "
         "Device_isMultiFunctionOutputTestSourceSysref() "
         "Device_isMultiFunctionOutputTestSourceTrigger() Device_isMultiFunctionOutputTestSourceClock()",
         "", "", "DIAG:MF:OUTP:TEST:", [] { fake_setResult(Device_isMultiFunctionOutputTestSourceClock, 1); }},
        {"DIAG:MF:OUTP:TEST:SOUR FOO", P::All, "", "-113", "Device_setMultiFunctionIndex(2147483647)", "", "",
         "DIAG:MF:OUTP:TEST:"},
        {"DIAG:MF3:OUTP:SOUR UTR", P::All, "", "",
         "Device_setMultiFunctionIndex(3) Device_setMultiFunctionOutputSourceUserTrigger()", "",
         ":DIAG:MF:OUTP:SOUR", "DIAG:MF:OUTP:", [] { fake_bind(Device_setMultiFunctionIndex); }},
        // Modulation.
        {"DIAG:MOD:IQ:MON:READ?", P::All, "1,0,3,2,5,4,7,6", "-200", "", "", "", "DIAG:MOD:IQ:MON:",
         [] { Device_readMonitor4Samples = monitorSamples; }},
        {"DIAG:MOD:ACDC 0;ACDC 2", P::All, "", "", "Device_setFmCouplingDc() Device_setFmCouplingAc()", "",
         ":DIAG:MOD:ACDC", "DIAG:MOD:"},
        {"DIAG:MOD:IQ:CIQ:I 0.5", P::All, "", "",
         "Device_getConstantIMin() Device_getConstantIMax() Device_setConstantI(0)", "", ":DIAG:MOD:IQ:CIQ:I",
         "DIAG:MOD:IQ:CIQ:"},
        {"DIAG:MOD:IQ:DATA 1,2", P::All, "", "-108", "", "", "", "DIAG:MOD:IQ:"},
        {"DIAG:MOD:IQ:DATA x", P::All, "", "-224", "", "", "", "DIAG:MOD:IQ:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

// The table above already covers this row's call and result; debug output is not among a case's
// columns, so it is checked here.
TEST_F(TreeKit, DiagnosticSixteenBitFrequencyWordLogsItsTest)
{
    bind(P::All);
    // debugLines runs the message as well as collecting its output, which is why the call can be
    // checked right after it. A substring is enough, as other debug lines may surround this one.
    EXPECT_THAT(debugLines("DIAG:FCPO16BIT:FWM 1MHz"), testing::HasSubstr("test 3\n"));
    EXPECT_EQ(calls(), "Device_writeFcpFwM16Bit(1000000, 0)");
}

// The I/Q upload on the executor's test transport.
std::string iqReceived;
// Collects the payload in iqReceived and logs each chunk as count@offset. Bytes are appended in
// order of arrival, so the offset is proved by the log and not by the text: "hello" in one piece
// gives "chunk 5@0". Returning count tells the caller that the whole chunk was taken.
int takeIq(DeviceRecord*, int count, unsigned offset, char* data)
{
    // The length is passed explicitly because a binary payload may hold zero bytes.
    iqReceived.append(data, size_t(count));
    fake_log("chunk " + std::to_string(count) + "@" + std::to_string(offset));
    return count;
}
// Logged so that the cases can see the sink closed exactly once, and after the last chunk.
int closeIq(DeviceRecord*, const char*)
{
    fake_log("close");
    return 0;
}

// Drives the tree through a link fixture instead of message(), since a block has to pass the
// executor's byte-wise receive. sent keeps the replies of all runs in a test and is not cleared
// between them, so counts of newlines in it add up from run to run.
struct IqUpload : TreeKit {
    std::string sent;
    // Feeds the bytes first and then takes the errors they raised, so the returned codes belong to
    // this run alone.
    std::vector<int> run(LinkFixture& wire, const std::string& bytes)
    {
        sent += wire.feedAll(bytes);
        return wire.popErrors();
    }
};
using Codes = std::vector<int>;

// Sends the same kind of upload in both framings. In "#15hello" the 1 says that one digit of
// length follows, and that digit is 5. The sink must get the payload alone, without header or
// terminator.
TEST_F(IqUpload, ReceivedWhereTheSinkIsBound)
{
    bind(P::All);
    // bind() decides which slots are set, so the two sinks are put in after it.
    Device_writeIqModDataToRam = takeIq;
    Device_closeIqModDataToRam = closeIq;
    // The buffer is global and keeps its content from test to test.
    iqReceived.clear();
    LinkFixture wire(OnTree{&context});
    EXPECT_EQ(run(wire, "DIAG:MOD:IQ:DATA #15hello\n"), Codes{});
    EXPECT_EQ(iqReceived, "hello");
    EXPECT_EQ(calls(), "chunk 5@0 close");
    // The binary framing: no header parameter.
    iqReceived.clear();
    // Eight bytes come before the payload, the fifth of them holding the length 2. The string is
    // built with an explicit size because its first byte is zero and would otherwise end it at
    // once. *IDN? follows "ok" without a separator, so it is recognised only if the receive stops
    // after exactly two bytes.
    EXPECT_EQ(run(wire, "DIAG:MOD:IQ:DATA\n"s + std::string("\0\0\0\0\2\0\0\0", 8) + "ok*IDN?\n"), Codes{});
    EXPECT_EQ(iqReceived, "ok");
    EXPECT_EQ(calls(), "chunk 2@0 close");
    // One newline means one reply, that of *IDN?; the uploads themselves send nothing back.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 1) << sent;
}

// Without a sink the payload must still be consumed. Otherwise its bytes would be read as
// commands, or the link would go on waiting for data and swallow the next query. Each run ends
// with *IDN? to show that the link answers again.
TEST_F(IqUpload, OnTheAnalyserTheBlockNeitherStallsNorRuns)
{
    bind(P::Analyser);
    LinkFixture wire(OnTree{&context});
    std::string block(4000, 'x');
    // Plants a complete command line inside the payload. The replacement is as long as what it
    // replaces, five characters, so the block stays at the 4000 bytes announced by #44000.
    block.replace(100, 5, "*RST\n");
    // The row's own result is 0; the executor takes the block (-168).
    EXPECT_EQ(run(wire, "DIAG:MOD:IQ:DATA #44000" + block + "\n*IDN?\n"), Codes{-168});
    // The replies add up over the three runs, so the expected count goes 1, 2, 3: one *IDN? answer
    // each time and nothing from the blocks.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 1) << sent;
    // A count error starts no receive: the next query is answered.
    EXPECT_EQ(run(wire, "DIAG:MOD:IQ:DATA 1,2\n*IDN?\n"), Codes{-108});
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 2) << sent;
    // In the binary framing the block is read and dropped.
    EXPECT_EQ(run(wire, "DIAG:MOD:IQ:DATA\n"s + std::string("\0\0\0\0\5\0\0\0", 8) + "*RST\n*IDN?\n"), Codes{});
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 3) << sent;
    // Checked once for all three runs: neither planted *RST nor any upload got as far as a device
    // call.
    EXPECT_EQ(calls(), "");
    // A receive left open would not show in the replies alone if it began after the last query.
    EXPECT_FALSE(scpi_exec_receivingBlockData(&wire.link));
}

}  // namespace

namespace {

// The return value here is a reading and not a status. It comes first in the answer, before the
// four outputs: "5.000000,1.000000,2.000000,3.000000,4.000000".
double sysclkPhase(DeviceRecord*, double* a, double* b, double* c, double* d)
{
    *a = 1;
    *b = 2;
    *c = 3;
    *d = 4;
    return 5.0;
}

// The return value here is a status, unlike in sysclkPhase. With -200 the row raises the error and
// still answers all six values, in parameter order.
int phsDiagnostics(DeviceRecord*, double* a, double* b, double* c, double* d, double* e, double* f)
{
    *a = 1;
    *b = 2;
    *c = 3;
    *d = 4;
    *e = 5;
    *f = 6;
    return -200;
}

// The analyser cases show the order of the checks in the PDW rows: a form the row does not have
// gives -190 even where nothing is bound, and a proper form without its slot gives -113. So "COUN
// 5" is -190 but "COUN?" is -113.
TEST_F(TreeKit, DiagnosticSourceHardwareRows)
{
    // Rows differ in what they make of text that is no number. PDW:DATA:PREL? x gives -224 and
    // calls nothing, PHAS x resets the phase to 0 without an error, and POW:TRAN? x raises -131
    // but still calls with 0 and answers 0.00. TRIG:MAST:SOUR? asks Low, Bus, External and
    // Syncpattern in that order and stops at the first yes. ADC:PD? accepts a number, yet its call
    // carries none.
    const TreeCase cases[] = {
        // On the analyser.
        {"DIAG:PLL:LOOP 5;:DIAG:UTR:POL XYZ", P::Analyser, "", "", "", "", ":DIAG:PLL:LOOP;:DIAG:UTR:POL",
         "DIAG:UTR:"},
        {"DIAG:PLL:CP 5", P::Analyser, "", "-113", "", "", "", "DIAG:PLL:"},
        {"DIAG:PHAS x", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:PHAS?", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:REF:ATTU?", P::Analyser, "", "-113", "", "", "", "DIAG:REF:"},
        {"DIAG:PDW:COUN?", P::Analyser, "", "-113", "", "", "", "DIAG:PDW:"},
        {"DIAG:TRIG:MAST:SOUR XYZ", P::Analyser, "", "-113", "", "", "", "DIAG:TRIG:MAST:"},
        {"DIAG:UTR", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:VOR:CLOC?", P::Analyser, "", "-113", "", "", "", "DIAG:VOR:"},
        // The PDW rows' forms they do not have: -190.
        {"DIAG:PDW:COUN 5", P::Analyser, "", "-190", "", "", "", "DIAG:PDW:"},
        {"DIAG:PDW:COUN? 5", P::Analyser, "", "-190", "", "", "", "DIAG:PDW:"},
        {"DIAG:PDW:DATA:DEF", P::Analyser, "", "-190", "", "", "", "DIAG:PDW:DATA:"},
        {"DIAG:PDW:LIST:IDX 3", P::Analyser, "", "-190", "", "", "", "DIAG:PDW:LIST:"},
        {"DIAG:PDW:DATA:ACT 3", P::Analyser, "", "-190", "", "", "", "DIAG:PDW:DATA:"},
        {"DIAG:PDW:DATA:ACT?", P::Analyser, "", "-113", "", "", "", "DIAG:PDW:DATA:"},
        // The CDW operation answers where the PDW one is missing; a
        // non-number calls nothing.
        {"DIAG:PDW:DATA:ACT? 4", P::Analyser, "9", "", "Device_getCdwReadParamActive(4)", "", "", "DIAG:PDW:DATA:",
         [] { fake_bind(Device_getCdwReadParamActive, 9); }},
        {"DIAG:PDW:DATA:PREL? x", P::All, "", "-224", "", "", "", "DIAG:PDW:DATA:"},
        {"DIAG:PDW:DATA:PREL? 2;:DIAG:PDW:COUN:MEM?", P::All, "0;0", "",
         "Device_getPdwReadParamPreload(2) Device_getPdwMemCount()", "", "", "DIAG:PDW:COUN:"},
        {"DIAG:PDW:DATA:DEF", P::All, "", "", "Device_resetPdwPacketDefault()", "", ":DIAG:PDW:DATA:DEF",
         "DIAG:PDW:DATA:"},
        // Phase and power.
        {"DIAG:PHAS x", P::All, "", "", "Device_phaseReset(0)", "", ":DIAG:PHAS", "DIAG:"},
        {"DIAG:PHAS -3", P::All, "", "-221", "Device_phaseReset(-3)", "", "", "DIAG:",
         [] { fake_setResult(Device_phaseReset, -221); }},
        {"DIAG:PHAS?", P::All, "5.000000,1.000000,2.000000,3.000000,4.000000", "", "", "", "", "DIAG:",
         [] { Device_getSysclkPhase = sysclkPhase; }},
        {"DIAG:PHS?", P::All, "1.000000,2.000000,3.000000,4.000000,5.000000,6.000000", "-200", "", "", "", "DIAG:",
         [] { Device_getPhsDiagnostics = phsDiagnostics; }},
        {"DIAG:PHAS:MODE MAST;MODE FOO", P::All, "", "-113", "Device_phsLink_setModeMaster()", "",
         ":DIAG:PHAS:MODE", "DIAG:PHAS:"},
        {"DIAG:PHAS:MODE", P::All, "", "-113", "", "", "", "DIAG:PHAS:"},
        {"DIAG:TRIG:MAST:SOUR SPAT;SOUR?", P::All, "SPAT", "",
         "Device_setTriggerMasterSourceSyncpattern() Device_isTriggerMasterSourceLow() "
         "Device_isTriggerMasterSourceBus() Device_isTriggerMasterSourceExternal() "
         "Device_isTriggerMasterSourceSyncpattern()",
         "", ":DIAG:TRIG:MAST:SOUR", "DIAG:TRIG:MAST:",
         [] { fake_setResult(Device_isTriggerMasterSourceSyncpattern, 1); }},
        {"DIAG:TRIG:MAST:SOUR XYZ", P::All, "", "-113", "", "", "", "DIAG:TRIG:MAST:"},
        {"DIAG:POW:TRAN? -10", P::All, "-3.50", "", "Device_findPELevelTransition(-10)", "", "", "DIAG:POW:",
         [] {
             // Another power unit is selected to show that this row does not convert: -10 reaches
             // the device as it is, and -3.5 comes back as "-3.50".
             scpi_unit_setPowerUnit("dBuV");
             fake_setResult(Device_findPELevelTransition, -3.5f);
         }},
        {"DIAG:POW:TRAN? x", P::All, "0.00", "-131", "Device_findPELevelTransition(0)", "", "", "DIAG:POW:"},
        {"DIAG:POW:MAX;:DIAG:POW:MIN?", P::All, "", "-113", "Device_setMaxPower()", "", ":DIAG:POW:MAX", "DIAG:POW:"},
        // The reference board's node keeps its spelling.
        {"DIAG:REF:ATTUENATION?", P::All, "0", "", "Device_getRefBoardStepAttenuation()", "", "", "DIAG:REF:"},
        {"DIAG:REF:ATTENUATION?", P::All, "", "-113", "", "", "", "DIAG:REF:"},
        {"DIAG:REF:ADC:PD? 1;VTUN?", P::All, "0;0", "", "Device_getRefBoardPd() Device_getRefBoardVtune()", "", "",
         "DIAG:REF:ADC:"},
        {"DIAG:TRIG:SLAV:SYNC?", P::All, "0", "", "Device_synchronizeSlaveTrigger(0)", "", "", "DIAG:TRIG:SLAV:"},
        {"DIAG:UTR;:DIAG:UTR:POL INV", P::All, "", "",
         "Device_executeUserTriggerImmediate() Device_setUserTriggerPolarityInverted()", "",
         ":DIAG:UTR;:DIAG:UTR:POL", "DIAG:UTR:"},
        {"DIAG:VOR:BEAR:CORR:WEIG 0.5", P::All, "", "", "Device_setVorBearingCorrectionWeight(0.5)", "",
         ":DIAG:VOR:BEAR:CORR:WEIG", "DIAG:VOR:BEAR:CORR:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

}  // namespace

namespace {

// The stream output's push follows a setting from every link but the panel.
TEST_F(TreeKit, DiagnosticStreamOutputPushesNotToThePanelItself)
{
    bind(P::All);
    // The fake says 1 whatever was set, which tells the state read back from the number sent: the
    // push after "OUTP 0" must read "OUTP 1".
    fake_bind(Device_isFcpStreamOut, 1);
    // Sent over the panel's own link: the setting is carried out, but no line is pushed back to
    // where it came from.
    EXPECT_EQ(message("DIAG:FCP:STR:OUTP 1", &link_hc), "");
    EXPECT_EQ(pushes(), "");
    EXPECT_EQ(message("DIAG:FCP:STR:OUTP 0"), "");
    EXPECT_EQ(pushes(), "DIAG:FCP:STR:OUTP 1\n");
    // The state is read once for two settings. It belongs to the second one, so the panel's own
    // setting does not even query the device for a push.
    EXPECT_EQ(calls(), "Device_enableFcpStreamOut() Device_disableFcpStreamOut() Device_isFcpStreamOut()");
    EXPECT_EQ(errors(), "");
}

}  // namespace

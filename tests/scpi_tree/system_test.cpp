/*
 * Sends SCPI program text for the status, system, unit and sync subtrees through the parser and
 * compares the results with expected strings. Table rows go through check(), which rebuilds the
 * fixture per row and compares answer, error codes, calls, panel lines, journal and stored path in
 * one go. The other tests drive unit() or message() step by step where order, a second link or
 * files under the temporary root matter. Since errors(), calls() and pushes() empty what they
 * read, an assertion on them covers what happened since the previous read, while journal() only
 * looks.
 */
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "device/device_config.h"
#include "device/device_table.h"
#include "platform/instrument_paths.h"
#include "platform/shell.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/statusregister.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

TEST_F(TreeKit, StatusSubtree)
{
    // Register values keep 16 bits: 70000 - 65536 = 4464. A unit without a leading colon continues
    // from the stored path, so "ENAB?" after "STAT:OPER:ENAB" finds STAT:OPER:ENAB?, while ":STAT"
    // starts again at the root. An unknown last word gives -113 and still leaves the part matched
    // before it as the path. With Profile::None the same valid headers end in -113, because no
    // slot is bound to serve them.
    const TreeCase cases[] = {
        {"STAT:OPER:ENAB 70000;ENAB?", P::Analyser, "4464", "", "", "", "", "STAT:OPER:"},
        {"STAT:OPER:ENAB 4", P::None, "", "-113", "", "", "", "STAT:OPER:"},
        {"STAT:OPER?", P::Analyser, "0", "", "", "", "", "STAT:"},
        {"STAT:OPER:SWE:PTR 9;:STAT:OPER:SWE:PTR?", P::Analyser, "9", "", "", "", "", "STAT:OPER:SWE:"},
        {"STAT:QUES:MOD:PULM:COND?", P::Analyser, "0", "", "", "", "", "STAT:QUES:MOD:PULM:"},
        {"STAT:QUES:FOO?", P::Analyser, "", "-113", "", "", "", "STAT:QUES:"},
        {"STAT:FOO", P::Analyser, "", "-113", "", "", "", "STAT:"},
        {"STAT:NOIS?", P::All, "0", "", "Device_getStatus()", "", "", "STAT:"},
        {"STAT:NOIS ON", P::All, "", "", "Device_enableStatus()", "", ":STAT:NOIS", "STAT:"},
        {"STAT:NOIS 0", P::All, "", "", "Device_disableStatus()", "", ":STAT:NOIS", "STAT:"},
        {"STAT:NOIS ON", P::None, "", "-113", "", "", "", "STAT:"},
    };
    // check() runs SetUp() and TearDown() itself, so rows do not see each other's registers, and
    // code placed after this loop would run with the fixture already torn down.
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, StatusEventReadClearsIt)
{
    bind(Profile::Analyser);
    // The transition filter has to be set before the bit rises, since the event is latched at the
    // moment of the change. The answer below shows that OPERATION_MEASURING has the weight 16.
    unit("STAT:OPER:PTR 16");
    // The bit is set directly in the block that the bound Device_getStatusRegisters slot returns,
    // so the parser reads the same registers.
    statusregister_set(&block.registers[STATUS_OPERATION], OPERATION_MEASURING);
    EXPECT_EQ(unit("STAT:OPER?"), "16");
    // With and without EVEN the header reads the same event register; the first read returned 16
    // and cleared it, which leaves 0 here.
    EXPECT_EQ(unit("STAT:OPER:EVEN?"), "0");
    EXPECT_EQ(journal(), "");  // register words are not settings of the journal
}

// In the SYST:ERR rows the error moves from the queue into the answer, so the errors column stays
// empty. "*RCL3 4" queues -108 and "*RCL1000" queues -113, and ERR:ALL? returns both, oldest
// first. Common commands leave the stored path alone: "SYST:NAME "LAB";*IDN?" still ends on
// "SYST:".
TEST_F(TreeKit, SystemSubtree)
{
    // Limits show in pairs: PORT? MIN and MAX answer 1 and 65535, while PORT 0 gives -224, and so
    // does PORT MAX, as the words serve only the query. RTMO 2E6 is capped to 1.000000E+06. A
    // header set twice in a row is journalled once, in its short upper-case form. The bad unit in
    // "UNIT:POW mW" gives -131 and keeps dBuV. SYNC:OUTP:MODE? asks four predicates in turn and
    // ends in -113 when the fakes answer 0 to each.
    const TreeCase cases[] = {
        {"SYST:ERR?", P::None, "0,\"No error\"", "", "", "", "", "SYST:"},
        {"FOO;SYST:ERR:NEXT?", P::None, "-113,\"Undefined header\"", "", "", "", "", "SYST:ERR:"},
        {"*IDN? 1;:SYST:ERR?", P::None, "-108,\"Parameter not allowed\"", "", "", "", "", "SYST:"},
        {"*RCL3 4;*RCL1000;SYST:ERR:ALL?", P::Analyser, "-108,\"Parameter not allowed\",-113,\"Undefined header\"", "",
         "", "*OPC\n*OPC\n", "", "SYST:ERR:"},
        {"SYST:ERR:FOO?", P::None, "", "-113", "", "", "", "SYST:ERR:"},
        {"SYST:VERS?", P::None, "1999.0", "", "", "", "", "SYST:"},
        {"SYST:VERS", P::None, "", "-113", "", "", "", "SYST:"},
        {"SYST:COMM:SOCK:ECHO?", P::None, "0", "", "", "", "", "SYST:COMM:SOCK:"},
        {"SYST:COMM:SOCK:ECHO ON", P::None, "", "", "", "", ":SYST:COMM:SOCK:ECHO", "SYST:COMM:SOCK:"},
        {"SYST:COMM:SOCK:ECHO X", P::None, "", "-224", "", "", "", "SYST:COMM:SOCK:"},
        {"SYST:PRESet", P::All, "", "-113", "", "", "", "SYST:"},
        {"SYST:PRES", P::None, "", "-113", "", "", "", "SYST:"},
        {"syst:pres", P::All, "", "", "Device_reset() Device_isRfEnabled() Device_getFrequency() Device_getPower() Device_getReferenceFrequency() Device_isReferenceSourceExternalVariable() Device_isReferenceSourceExternal()",
         "OUTP:STAT 0\nFREQ \nPOW 0\nROSC:EXT:FREQ \nROSC:SOUR INT\n*OPC\n", ":SYST:PRES", "SYST:"},
        {"SYST:COMM:LAN:GATE? 1", P::None, "\"\"", "-108", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:PORT? MAX", P::None, "65535", "", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:PORT? MIN", P::None, "1", "", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:PORT? 5", P::None, "", "-113", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:PORT MAX", P::None, "", "-224", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:PORT 0", P::None, "", "-224", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:MSES? MAX", P::None, "1", "", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:MSES 2", P::None, "", "-224", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:CONF FOO", P::None, "", "-113", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:CONF", P::None, "", "-113", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:CONF MAN,1", P::None, "", "-113", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:CONF? 1", P::None, "", "-113", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:CONF MAN;CONF?", P::None, "MAN", "", "", "", ":SYST:COMM:LAN:CONF", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:IP \"10.0.0.2\";SUBN \"255.0.0.0\";SUBN?", P::None, "\"255.0.0.0\"", "", "", "",
         ":SYST:COMM:LAN:IP;:SYST:COMM:LAN:SUBN", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:SUBN \"255.0.255.0\"", P::None, "", "-224", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:IP 10.0.0.2", P::None, "", "-224", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:RTMO?", P::None, "INF", "", "", "", "", "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:RTMO 2E6;RTMO?", P::None, "1.000000E+06", "", "", "", ":SYST:COMM:LAN:RTMO",
         "SYST:COMM:LAN:"},
        {"SYST:COMM:LAN:RTMO 5 ms;RTMO? MAX;RTMO INF;RTMO?", P::None, "1.000000E+06;INF", "", "", "",
         ":SYST:COMM:LAN:RTMO", "SYST:COMM:LAN:"},
        {"SYST:COMM:VXI:RTMO 2.5;RTMO?", P::None, "2.500000E+00", "", "", "", ":SYST:COMM:VXI:RTMO",
         "SYST:COMM:VXI:"},
        {"SYST:COMM:VXI:RTMO INF;RTMO?", P::None, "INF", "", "", "", ":SYST:COMM:VXI:RTMO", "SYST:COMM:VXI:"},
        {"SYST:COMM:GPIB:ADDR?", P::None, "", "-113", "", "", "", "SYST:COMM:GPIB:"},
        {"SYST:COMM:GPIB:ADDR \"5\"", P::None, "", "-113", "", "", "", "SYST:COMM:GPIB:"},
        {"SYST:LOCK", P::None, "", "", "", "SYST:LOCK\n", ":SYST:LOCK", "SYST:"},
        {"SYST:LOCK:REL", P::None, "", "", "", "SYST:LOCK:REL\n", ":SYST:LOCK:REL", "SYST:LOCK:"},
        {"SYST:LOCK 1", P::None, "", "-108", "", "", "", "SYST:"},
        {"SYST:LOCK:FOO", P::None, "", "-113", "", "", "", "SYST:LOCK:"},
        {"SYST:NAME \"LAB\";NAME?", P::None, "\"LAB\"", "", "sh:/bin/write_zr sh:/bin/protect_zr", "", ":SYST:NAME", "SYST:"},
        {"SYST:NAME LAB", P::None, "", "-224", "", "", "", "SYST:"},
        {"SYST:NAME \"LAB\";*IDN?", P::None, "Orvanel Corporation,undefined[LAB],225-00A316G00-0001,0.4.181", "",
         "sh:/bin/write_zr sh:/bin/protect_zr", "", ":SYST:NAME", "SYST:"},
        {"SYST:RESTart", P::None, "", "", "sh:shutdown -r now", "", ":SYST:REST", "SYST:"},
        {"SYST:REST 1", P::None, "", "-108", "", "", "", "SYST:"},
        {"SYST:FIRM:UPD?", P::None, "0", "-232",
         "sh:/bin/write_root sh:/bin/write_zr sh:/bin/protect_zr sh:/bin/protect_root", "", "", "SYST:FIRM:"},
        {"SYST:TEMP?", P::All, "0.500000000", "", "Device_getTemperatureMax()", "", "", "SYST:"},
        {"SYST:TEMP?", P::None, "", "-113", "", "", "", "SYST:"},
        {"SYST:TEMP 3", P::All, "", "-113", "", "", "", "SYST:"},
        {"UNIT:POW?", P::None, "dBmW", "", "", "", "", "UNIT:"},
        {"UNIT:POW dBuV;:UNIT:POW mW;:UNIT:POW?", P::None, "dBuV", "-131", "", "", ":UNIT:POW", "UNIT:"},
        {"UNIT:POW? 1", P::None, "", "-108", "", "", "", "UNIT:"},
        {"SYNC:INP:MODE FOO", P::None, "", "", "", "", ":SYNC:INP:MODE", "SYNC:INP:"},
        {"SYNC:INP:MODE?", P::None, "", "-113", "", "", "", "SYNC:INP:"},
        {"SYNC:INP:MODE ALIGN", P::None, "", "-113", "", "", "", "SYNC:INP:"},
        {"SYNC:INP:MODE ALIGN", P::All, "", "", "Device_setSyncInputModeAlign()", "", ":SYNC:INP:MODE", "SYNC:INP:"},
        {"SYNC:OUTP:MODE?", P::All, "", "-113", "Device_isSyncOutputModeOff() Device_isSyncOutputModeInitialize() "
         "Device_isSyncOutputModeAlign() Device_isSyncOutputModeRun()", "", "", "SYNC:OUTP:"},
        {"SYNC:SUCC?", P::All, "0", "", "Device_isSyncSuccessful()", "", "", "SYNC:"},
        {"SYNC:SUCC 1", P::All, "", "-113", "", "", "", "SYNC:"},
        {"SYNC:FOO?", P::All, "", "-113", "", "", "", "SYNC:"},
    };
    // The rows need the recording shell that check() switches on through SetUp(): the SYST:REST
    // row issues "shutdown -r now", which must only be noted down.
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, EnumerationAnswersTheFirstTrueValue)
{
    bind(Profile::All);
    // Two predicates are true at once, a state that shows the order of the questions: Align is
    // asked before Run, so the answer is ALI.
    fake_setResult(Device_isSyncInputModeAlign, 1);
    fake_setResult(Device_isSyncInputModeRun, 1);
    EXPECT_EQ(unit("SYNC:INP:MODE?"), "ALI");
    // A negative result of the setter becomes the queued error of the unit. The text also checks
    // long header forms and a lower-case parameter word.
    fake_setResult(Device_setSyncInputModeRun, -222);
    EXPECT_EQ(unit("SYNCHRONOUS:INPUT:MODE run"), "");
    EXPECT_EQ(errors(), "-222");
}

TEST_F(TreeKit, QueryEchoIsPerLink)
{
    EXPECT_EQ(unit("SYST:COMM:QUER:ECHO ON"), "");
    EXPECT_EQ(unit("SYST:COMM:QUER:ECHO?"), "1");
    // The flag belongs to the link that set it, so the panel's link still reports 0.
    EXPECT_EQ(unit("SYST:COMM:QUER:ECHO?", &link_hc), "0");
    // With echo on, a query without answer yields an empty element.
    EXPECT_EQ(unit("SYST:COMM:GPIB:ADDR?"), "");
    // unit() returns "" both for no answer and for an empty element, so the buffer has to tell
    // them apart. message() fills it with 0x55 before parsing, hence a zero here was written by
    // the parser.
    EXPECT_EQ(answer[0], 0);
    EXPECT_EQ(errors(), "-113");
    char text[] = "SYST:COMM:GPIB:ADDR?";
    // Direct calls bypass message(), which otherwise empties the stored path; without this the
    // full header would be looked up below the path left by the previous unit.
    link.storedPath[0] = 0;
    // The count of 1 is the single zero byte that stands for an empty element; after echo is
    // switched off the same query returns 0.
    EXPECT_EQ(scpi_parser(&link, text, answer, 64, 0, 0), 1);
    link.storedPath[0] = 0;
    char off[] = "SYST:COMM:QUER:ECHO 0";
    scpi_parser(&link, off, answer, 64, 0, 0);
    char again[] = "SYST:COMM:GPIB:ADDR?";
    link.storedPath[0] = 0;
    EXPECT_EQ(scpi_parser(&link, again, answer, 64, 0, 0), 0);
}

TEST_F(TreeKit, PanelLinkPushesNothingForItsOwnSettings)
{
    // On the default link SYST:LOCK pushes a line to the panel, as the table above shows. Coming
    // from the panel's own link it must not be sent back.
    EXPECT_EQ(unit("SYST:LOCK", &link_hc), "");
    EXPECT_EQ(unit("SYST:LOCK:REL", &link_hc), "");
    EXPECT_EQ(pushes(), "");
    bind(Profile::All);
    EXPECT_EQ(unit("SYST:PRES", &link_hc), "");
    // A preset is different: it changes values the panel did not send, so the panel's link gets
    // the same lines as the default link does.
    EXPECT_EQ(pushes(), "OUTP:STAT 0\nFREQ \nPOW 0\nROSC:EXT:FREQ \nROSC:SOUR INT\n*OPC\n");
}

TEST_F(TreeKit, FirmwareRestartWritesTheScriptAndRunsIt)
{
    EXPECT_EQ(unit("SYST:REST:FW"), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(root.read("/velmora/temp/restart.sh"), "killall tolvmain &\nsleep 5 && nohup tolvmain &\n");
    // Order matters: the script is made executable before it is run. Reading the calls also
    // empties the record, so the later checks for "" start from nothing.
    EXPECT_EQ(calls(), "sh:chmod +x /velmora/temp/restart.sh sh:/velmora/temp/restart.sh");
    EXPECT_EQ(unit("SYST:REST:FW 1"), "");
    EXPECT_EQ(errors(), "-108");
    // The surplus parameter is rejected before the script is started, so no shell command is
    // recorded.
    EXPECT_EQ(calls(), "");

    // No script, no restart, and no success reported.
    chmod(root.at("/velmora/temp").c_str(), 0555);
    // Directory mode bits do not bind root, so this part is left out when the tests run as root.
    if (access(root.at("/velmora/temp/probe").c_str(), F_OK) != 0 && geteuid() != 0) {
        unlink(root.at("/velmora/temp/restart.sh").c_str());
        EXPECT_EQ(unit("SYST:REST:FW"), "");
        EXPECT_EQ(errors(), "-200");
        EXPECT_EQ(calls(), "");
    }
    // Entries can be created or removed in the directory again only once it has its write
    // permission back.
    chmod(root.at("/velmora/temp").c_str(), 0755);
}

// In the host form the restart script is checked before any of it runs: a
// root without the killall stand-in must never reach the host's killall,
// which would end every tolvmain on the machine. Spies of the host's tools
// come next on PATH, so even a broken check would end no real program.
TEST_F(TreeKit, FirmwareRestartRunsNothingWithoutTheKillallStandIn)
{
    std::string spies = root.at("/spies");
    mkdir(spies.c_str(), 0755);
    for (const char* tool : {"killall", "nohup", "chmod", "sleep"}) {
        // Each spy appends its own path and arguments to one log, so an empty log proves that none
        // of the four was started.
        root.write(std::string("/spies/") + tool, "#!/bin/sh\necho \"$0 $*\" >> " + spies + "/log\n");
        chmod((spies + "/" + tool).c_str(), 0755);
    }
    // The value is copied into a string because setenv() below may invalidate the pointer that
    // getenv() returned.
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (spies + ":" + oldPath).c_str(), 1);
    // Host mode really executes commands, unlike the recording mode that SetUp() chose.
    platform_shell_setMode(ShellMode::Host);
    unlink(root.at("/bin/killall").c_str());

    EXPECT_EQ(unit("SYST:REST:FW"), "");
    EXPECT_EQ(errors(), "-200");
    // Writing the script comes before the check, so the file exists although the unit failed with
    // -200.
    EXPECT_EQ(root.read("/velmora/temp/restart.sh"), "killall tolvmain &\nsleep 5 && nohup tolvmain &\n");
    EXPECT_EQ(root.toolsLog(), "");
    EXPECT_EQ(root.read("/spies/log"), "");
    struct stat st;
    ASSERT_EQ(stat(root.at("/velmora/temp/restart.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);  // not even the chmod ran

    // PATH belongs to the process and not to the fixture, so later tests would keep finding the
    // spies if it stayed changed.
    setenv("PATH", oldPath.c_str(), 1);
    platform_shell_setMode(ShellMode::Recording);
}

TEST_F(TreeKit, FirmwareDataPreparesTheReceive)
{
    // "#15" is only the head of a definite-length block: one length digit, then the length 5. No
    // data follows, so the link is left waiting for five bytes.
    EXPECT_EQ(unit("SYST:FIRM:DATA #15"), "");
    EXPECT_EQ(errors(), "");
    EXPECT_TRUE(scpi_exec_receivingBlockData(&link));
    // The receive is ended by hand, so that the next text is parsed as a command on an idle link.
    scpi_exec_cancelBlockDataReceive(&link);
    EXPECT_EQ(unit("SYST:FIRM:DATA"), "");
    EXPECT_EQ(errors(), "-109");
}

TEST_F(TreeKit, MultiSessionWordsAreExactLowerCase)
{
    // Only the exact words "on" and "off" count here, whereas SYST:COMM:SOCK:ECHO accepts ON.
    EXPECT_EQ(unit("SYST:COMM:LAN:MSES on"), "");
    EXPECT_EQ(unit("SYST:COMM:LAN:MSES?"), "1");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(unit("SYST:COMM:LAN:MSES ON"), "");
    EXPECT_NE(errors(), "");
    EXPECT_EQ(unit("SYST:COMM:LAN:MSES off;MSES?"), "0");
}

TEST_F(TreeKit, SettingsJournalAnswers)
{
    // Both settings are in one message because SUBN relies on the path that the IP unit leaves
    // behind.
    message("SYST:COMM:LAN:IP \"10.0.0.2\";SUBN \"255.0.0.0\"");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(unit("SYST:SETT?"), ":SYST:COMM:LAN:IP;:SYST:COMM:LAN:SUBN");
    // SETT? lists the headers in the order they were set; CSEQ? adds the present value to each,
    // giving text that could be sent as commands.
    EXPECT_EQ(unit("SYST:SETT:CSEQ?"), ":SYST:COMM:LAN:IP \"10.0.0.2\";:SYST:COMM:LAN:SUBN \"255.0.0.0\"");
    EXPECT_EQ(unit("SYST:SETT:FOO?"), "");
    EXPECT_EQ(errors(), "-113");
}

}  // namespace

namespace {

void useCode(TempRoot& root, const char* code)
{
    root.write("/velmora/dev/sn", code);
    root.write("/velmora/dev/sn_all", std::string(code) + "\n");
    // SetUp() has already configured the device with its own code, so the files must be read again
    // for the new one to take effect.
    device_config_readSN();
}

TEST_F(TreeKit, GpibAddressWithAndWithoutGpib)
{
    // Without GPIB the setter's -113 is the unit's error, and nothing is pushed.
    EXPECT_EQ(unit("SYST:COMM:GPIB:ADDR \"5\""), "");
    EXPECT_EQ(errors(), "-113");
    EXPECT_EQ(pushes(), "");
    EXPECT_EQ(journal(), "");
    // This code differs from the one of SetUp() in G10 instead of G00, and with it the address
    // setter is accepted.
    useCode(root, "225-00A316G10-0001");
    EXPECT_EQ(unit("SYST:COMM:GPIB:ADDR \"5\";ADDR?"), "\"5\"");
    EXPECT_EQ(errors(), "");
    // The panel line carries the address without the quotes that the command requires; an unquoted
    // 7 below gives -224.
    EXPECT_EQ(pushes(), "SYST:COMM:GPIB:ADDR 5\n");
    EXPECT_EQ(unit("SYST:COMM:GPIB:ADDR \"7\"", &link_hc), "");
    EXPECT_EQ(pushes(), "");  // the panel's own setting
    EXPECT_EQ(unit("SYST:COMM:GPIB:ADDR 7"), "");
    EXPECT_EQ(errors(), "-224");
    EXPECT_EQ(unit("SYST:COMM:GPIB:ADDR? 1"), "\"\"");
    EXPECT_EQ(errors(), "-108");
}

TEST_F(TreeKit, StaticNetworkIsAppliedByRestart)
{
    for (const char* text : {"SYST:COMM:LAN:CONF MAN", "SYST:COMM:LAN:IP \"192.168.1.10\"",
                             "SYST:COMM:LAN:SUBN \"255.255.255.0\"", "SYST:COMM:LAN:GATE \"192.168.1.1\""})
        EXPECT_EQ(unit(text), "") << text;
    EXPECT_FALSE(root.exists("/velmora/dev/conf/eth0_static_conf"));  // the record only
    // The settings above only change the record. The restart turns it into the interface files, so
    // it has to come last.
    EXPECT_EQ(unit("SYST:COMM:LAN:REST"), "");
    EXPECT_EQ(errors(), "");
    const std::string staticPart =
        "auto eth0\niface eth0 inet static\n   address 192.168.1.10\n   netmask 255.255.255.0\n"
        "   gateway 192.168.1.1\n   post-up /usr/sbin/ZR_generateAvahiServices\n";
    EXPECT_EQ(root.read("/velmora/dev/conf/eth0_static_conf"), staticPart);
    // The interfaces file is the loopback part followed by the static part, so both sources must
    // be in place when it is put together.
    EXPECT_EQ(root.read("/etc/network/interfaces"), root.read("/velmora/dev/conf/lo_conf") + staticPart);
    EXPECT_EQ(unit("SYST:COMM:LAN:CONF?"), "MAN");
    EXPECT_EQ(unit("SYST:COMM:LAN:IP:CONF?"), "\"192.168.1.10\"");
    EXPECT_EQ(unit("SYST:COMM:LAN:REST 1"), "");
    EXPECT_EQ(errors(), "-108");
}

}  // namespace

namespace {

TEST_F(TreeKit, PortAndMultiSessionAreStored)
{
    // Both values share one file. Starting from known lines shows that setting one rewrites its
    // own line and keeps the other: port 5026 leaves "mses 0" as it was.
    root.write("/velmora/dev/conf/eth0_other_conf", "port 5025\nmses 0\n");
    EXPECT_EQ(unit("SYST:COMM:LAN:PORT 5026"), "");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(root.read("/velmora/dev/conf/eth0_other_conf"), "port 5026\nmses 0\n");
    EXPECT_EQ(unit("SYST:COMM:LAN:PORT?"), "5026");
    EXPECT_EQ(unit("SYST:COMM:LAN:MSES on"), "");
    EXPECT_EQ(root.read("/velmora/dev/conf/eth0_other_conf"), "port 5026\nmses 1\n");
}

}  // namespace

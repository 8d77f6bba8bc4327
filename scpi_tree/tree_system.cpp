// The SYSTem, UNIT and SYNChronous subtrees of the second chain.
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "device/device_firmware.h"
#include "device/device_table.h"
#include "hw/spi/zrspi.h"
#include "platform/instrument_paths.h"
#include "remote/links/zrsocket.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/param_list.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/scpi_error.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/scpi_node.h"
#include "remote/scpi/scpi_units.h"
#include "remote/scpi/state_reporter.h"
#include "remote/vxi11/zr_vxi_link.h"
#include "scpi_tree/scpi_parser.h"
#include "scpi_tree/tree_nodes.h"

namespace {

// ---------------------------------------------------------------- LAN

void lanConfig(TreeUnit& u, RowArg)
{
    // Every failure of this row is an undefined header.
    if (u.mode == SCPI_MODE_QUERY) {
        // The parameter error is dropped on purpose: returning here keeps the header error the
        // unit came in with, where most other rows would report the parameter's own error.
        if (tree_getParameters(u, 0))
            return;
        // The first test that holds decides the answer. If none does, answer stays null, nothing
        // is written and the preset error remains.
        const char* answer = device_config_isLanConfigAuto()  ? "AUTO"
                             : device_config_isLanConfigDhcp() ? "DHCP"
                             : device_config_isLanConfigMan()  ? "MAN"
                                                               : nullptr;
        if (answer)
            u.error = tree_answer(u, answer);
        return;
    }
    char* parameter = nullptr;
    if (tree_getParameters(u, 1, &parameter))
        return;
    // The capitals of "MANual" mark its short form, which is also the word the query answers. The
    // setters' outcome is not looked at here.
    if (scpi_isParam("AUTO", parameter))
        device_config_setLanConfigAuto();
    else if (scpi_isParam("DHCP", parameter))
        device_config_setLanConfigDhcp();
    else if (scpi_isParam("MANual", parameter))
        device_config_setLanConfigMan();
    else
        return;
    // Reached only after one of the three words matched; this is the one place where a setting
    // clears the preset error.
    u.error = 0;
}

// PORT and MSESsion: the configuration's integer with its limits.
struct IntegerOps {
    // The tables below fill these fields by position. The first three have the same type, so
    // swapping two of them would still compile and answer the wrong number.
    int (*get)(void);
    int (*getMin)(void);
    int (*getMax)(void);
    // Returns an error code, which integerRow hands on as the result of the whole row.
    int (*set)(int);
};
constexpr IntegerOps portOps{device_config_getPort, device_config_getMinPort, device_config_getMaxPort,
                             device_config_setPort};
// Same shape as portOps, so both rows can share integerRow and differ only in their table and tag.
constexpr IntegerOps msesOps{device_config_getMses, device_config_getMinMses, device_config_getMaxMses,
                             device_config_setMses};
constexpr int32_t TAKES_ON_OFF = 1;  // the row's tag: also the exact lower-case words "on" and "off"

// The value, or with MINimum/MAXimum its limit.
void limitedQuery(TreeUnit& u, const IntegerOps& ops)
{
    // Starts as null because the MAXimum test below looks at it even when the one-parameter call
    // has failed or left it unset.
    char* parameter = nullptr;
    int value;
    // The cases are tried in turn. No parameter fits the first call; "MIN" fails it, then fits the
    // second. "MAX" also passes the second call but not its word test, and the third test reuses
    // the pointer that call left behind. The first call must therefore leave the unit's text
    // readable for the second.
    if (tree_getParameters(u, 0) == 0)
        value = ops.get();
    else if (tree_getParameters(u, 1, &parameter) == 0 && scpi_isParam("MINimum", parameter))
        value = ops.getMin();
    else if (parameter && scpi_isParam("MAXimum", parameter))
        value = ops.getMax();
    else
        return;  // -113
    // The longest 32-bit value, -2147483648, takes 11 characters and a terminator, so 16 bytes
    // hold any such int.
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    u.error = tree_answer(u, text);
}

// One integer for the setter; the row's data is its IntegerOps.
void integerRow(TreeUnit& u, RowArg arg)
{
    // The cast is unchecked: a leaf that names this handler must put an IntegerOps in its data, as
    // portLeaf and msesLeaf do.
    const IntegerOps& ops = *static_cast<const IntegerOps*>(arg.data);
    if (u.mode == SCPI_MODE_QUERY) {
        limitedQuery(u, ops);
        return;
    }
    char* parameter = nullptr;
    int32_t value = 0;
    int result = tree_getParameters(u, 1, &parameter);
    if (!result) {
        // The match is case-sensitive. On the MSESsion row "on" gives 1, while "ON" goes on to
        // scpi_str2int; on the PORT row, which sets no tag, "on" goes there too.
        if (arg.tag == TAKES_ON_OFF && strcmp(parameter, "on") == 0)
            value = 1;
        else if (arg.tag == TAKES_ON_OFF && strcmp(parameter, "off") == 0)
            value = 0;
        else
            result = scpi_str2int(parameter, &value);
    }
    // The setter runs only after a successful conversion. The limits are not compared here; this
    // handler uses getMin and getMax for queries alone, so range checking is up to the setter.
    u.error = result ? result : ops.set(value);
}

// LAN:RTMO and VXI:RTMO: the server's inactivity time-out.
struct TimeoutOps {
    // The three getters share one type and are filled by position, so their order must be kept:
    // value, minimum, maximum.
    ZrTime* (*get)(DeviceRecord*);
    ZrTime* (*getMin)(DeviceRecord*);
    ZrTime* (*getMax)(DeviceRecord*);
    int (*set)(DeviceRecord*, ZrTime*);
    // Infinite has its own setter and test because it is handled as a state beside the ZrTime
    // value, not as a number within the limits.
    int (*setInfinite)(DeviceRecord*);
    int (*isInfinite)(DeviceRecord*);
};

constexpr TimeoutOps socketTimeout{Zrsocket_getInactivityTimeout,         Zrsocket_getInactivityTimeoutMin,
                                   Zrsocket_getInactivityTimeoutMax,      Zrsocket_setInactivityTimeout,
                                   Zrsocket_setInactivityTimeoutInfinite, Zrsocket_isInactivityTimeoutInfinite};
// Lists the calls in the same order as socketTimeout, which lets one handler serve both servers.
constexpr TimeoutOps vxiTimeout{zr_vxi_getInactivityTimeout,         zr_vxi_getInactivityTimeoutMin,
                                zr_vxi_getInactivityTimeoutMax,      zr_vxi_setInactivityTimeout,
                                zr_vxi_setInactivityTimeoutInfinite, zr_vxi_isInactivityTimeoutInfinite};

// The row's data is its TimeoutOps.
void timeoutRow(TreeUnit& u, RowArg arg)
{
    const TimeoutOps& ops = *static_cast<const TimeoutOps*>(arg.data);
    // Only a query without parameters is answered here. With MINimum or MAXimum the parameter test
    // fails, so the limits go to the time handler even while the time-out is infinite.
    if (u.mode == SCPI_MODE_QUERY && tree_getParameters(u, 0) == 0 && ops.isInfinite(u.device)) {
        u.error = tree_answer(u, "INF");
        return;
    }
    // The time handler fetches the parameter itself.
    if (u.mode == SCPI_MODE_COMMAND && tree_isOnlyParam(u, "INFinite")) {
        // The setter's result becomes the row's error, and returning here keeps the word away from
        // the time handler.
        u.error = ops.setInfinite(u.device);
        return;
    }
    // Everything else lands here: finite values, queries with a parameter and settings in time
    // units. The handler gets pointers to the unit's error and length, so nothing is copied back
    // afterwards.
    scpi_node_time(&u.error, u.mode, u.cursor, u.answer, u.size, &u.length, u.device, ops.get, ops.getMin,
                   ops.getMax, ops.set);
}

void queryEcho(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        int result = tree_getParameters(u, 0);
        if (!result) {
            // scpi_bool2str wants a size_t while the unit keeps an int, so the length goes through
            // a local. On failure the unit's length is set to 0 and no partial answer counts.
            size_t length = 0;
            result = scpi_bool2str(scpi_link_isQueryEchoEnabled(u.link), u.answer, size_t(u.size), &length);
            u.length = result ? 0 : int(length);
        }
        u.error = result;
        return;
    }
    // The parameter is converted before the link is touched, so a word that is not a boolean
    // leaves the echo setting as it was.
    uint8_t on = 0;
    int result = tree_getBool(u, &on);
    if (!result) {
        if (on)
            scpi_link_enableQueryEcho(u.link);
        else
            scpi_link_disableQueryEcho(u.link);
    }
    u.error = result;
}

// ---------------------------------------------------------------- rest of SYSTem

// SYST:ERR:ALL? and [NEXT]?: the row's tag is ERROR_ALL or ERROR_NEXT.
constexpr int32_t ERROR_ALL = 0;
// errorRow compares the tag with ERROR_ALL alone, so any other value would act like this one.
constexpr int32_t ERROR_NEXT = 1;

void errorRow(TreeUnit& u, RowArg arg)
{
    int result = tree_getParameters(u, 0);
    // A parameter error takes precedence; -200 is reported only when the parameters were fine but
    // there is no parser, and so no queue to read.
    if (result || !parser) {
        u.error = result ? result : -200;
        return;
    }
    // Both calls work on the parser's own queue, not a copy, and write text and length straight
    // into the unit.
    if (arg.tag == ERROR_ALL)
        u.error = scpi_getAndClearWholeErrorQueue(&parser->errorQueue, u.answer, u.size, &u.length);
    else
        u.error = scpi_popErrorQueue(&parser->errorQueue, nullptr, u.answer, u.size, &u.length);
}

void firmwareData(TreeUnit& u, RowArg)
{
    char* header = nullptr;
    int result = tree_getParameters(u, 1, &header);
    if (result) {
        u.error = result;
        return;
    }
    // The one parameter is passed on as the block's header. The call's outcome is not seen here,
    // so the 0 below means that the receive was requested, not that the package has arrived.
    scpi_exec_startBdReceive_file(u.link, tolv_logicalPath(TOLV_PATH_FIRMWARE_PACKAGE), nullptr, nullptr, header);
    u.error = 0;
}

void firmwareUpdate(TreeUnit& u, RowArg)
{
    int result = tree_getParameters(u, 0);
    if (result) {
        u.error = result;
        return;
    }
    // A nonzero return counts as success and is answered "1".
    if (installFirmware(u.device)) {
        u.error = tree_answer(u, "1");
    } else {
        // The answer's own result is dropped so that -232 stands as the error, with "0" still
        // written as the text.
        tree_answer(u, "0");
        u.error = -232;
    }
}

void preset(TreeUnit& u, RowArg)
{
    // Without a bound reset the row ends at once: no parameter check, no SPI reset and no call to
    // hcupdate_remoteOPC.
    if (!isBound(Device_reset))
        return;
    u.error = tree_getParameters(u, 0);
    if (u.error == 0) {
        // The SPI reset comes before the device reset, and each step runs only if the one before
        // gave 0, so u.error keeps the first failure.
        u.error = zrspiReset();
        if (u.error == 0)
            u.error = Device_reset(u.device);
    }
    // The panel learns the reset values whatever link reset them.
    if (u.error == 0) {
        hcupdate_rfOutputState(u.device);
        hcupdate_frequencyFixed(u.device);
        hcupdate_powerFixed(u.device);
        hcupdate_roscExtFreq(u.device);
        hcupdate_roscSour(u.device);
    }
    // Runs after a failure too, such as an unexpected parameter, whereas the value updates above
    // need a complete reset.
    hcupdate_remoteOPC();
}

void restart(TreeUnit& u, RowArg)
{
    // u.error is settled before the shutdown is requested, and the command's own result does not
    // change it.
    u.error = tree_getParameters(u, 0);
    if (u.error == 0)
        zrstuffSystem("shutdown -r now");
}

void restartFirmware(TreeUnit& u, RowArg)
{
    u.error = tree_getParameters(u, 0);
    if (u.error)
        return;
    // This pointer is used again for the check, the chmod and the run, so it must stay valid to
    // the end of the function.
    const char* script = tolv_path(TOLV_PATH_RESTART_SCRIPT);
    // Mode "w" empties a script left by an earlier restart, so old lines cannot be run again.
    FILE* f = fopen(script, "w");
    if (!f) {
        u.error = -200;  // no script, no restart: not a success
        return;
    }
    // Both script lines end in "&", so the script does not wait for them. The five seconds give
    // the old process time to end before the new one starts, and nohup keeps the new one from
    // dying on a hangup.
    int written = fprintf(f, "killall %s &\n", "tolvmain");
    // Skipped if the first write failed, which leaves the negative result in written for the test
    // below.
    if (written >= 0)
        written = fprintf(f, "sleep 5 && nohup tolvmain &\n");
    // fclose stands first so the file is closed even after a failed write. It also flushes the
    // buffer, so a full disk can show up here, and the text is complete before the script is
    // checked and run.
    if (fclose(f) != 0 || written < 0) {
        u.error = -200;
        return;
    }
    // The script is checked like a command text before anything of it
    // runs: a tool it calls without its stand-in in the root (the host's
    // killall would end every tolvmain of the machine) stops the restart.
    if (zrstuffSystemCheck(script) != 0) {
        u.error = -200;
        return;
    }
    printd("running shell script to restart firmware.\n");
    char command[512];
    // A file made by fopen has no execute permission, so the script could not be started by its
    // path without this. "chmod +x " takes 9 characters, leaving room for a path of 502.
    snprintf(command, sizeof command, "chmod +x %s", script);
    zrstuffSystem(command);
    if (zrstuffSystem(script) != 0)
        u.error = -200;
}

// SETTings, its CHANged and CSEQuence forms: the changed-settings journal;
// the row's tag is the journal's read mode (state_reporter_read).
void settingsRow(TreeUnit& u, RowArg arg)
{
    int result = tree_getParameters(u, 0);
    if (result) {
        u.error = result;
        return;
    }
    // Must come before the query: it gives the link the read mode and an empty list operation,
    // which the query then works with.
    paramListParser_configure(u.link, ScpiListOperation{}, arg.tag);
    // The length comes back as the return value and no error does, so u.error is simply set to 0
    // afterwards.
    u.length = paramListParser_systSettQuery(u.link, u.cursor, u.answer, u.size, u.cbufFull);
    u.error = 0;
}

// ---------------------------------------------------------------- UNIT

void powerUnit(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        int result = tree_getParameters(u, 0);
        if (result) {
            u.error = result;
            return;
        }
        // Stays null if no unit name is delivered, and the answer then falls back to "dBmW".
        const char* name = nullptr;
        scpi_unit_getPowerUnit(nullptr, &name);
        u.error = tree_answer(u, name ? name : "dBmW");
        return;
    }
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    // The word is passed on unconverted, so accepting or refusing it is left to the setter, whose
    // result is the row's error.
    u.error = result ? result : scpi_unit_setPowerUnit(parameter);
}

// ---------------------------------------------------------------- tables

constexpr Leaf gpibAddressLeaf{.forms = FORM_BOTH,
                               .pattern = Pattern::QuotedText,
                               .quirks = QUIRK_PUSH_AFTER_SET | QUIRK_QUOTES_ON_ERROR,
                               .quoted = {.getInto = device_config_getGPIBaddr, .set = device_config_setGPIBaddr},
                               .push = hcupdate_gpibAddress};
constexpr auto gpibChildren = tree_children({{.keyword = "ADDRess", .leaf = &gpibAddressLeaf}});

constexpr Leaf lanConfigLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = lanConfig};
// An Action leaf names its function directly; with FORM_SET alone there is no query form.
constexpr Leaf lanDefaultLeaf{.forms = FORM_SET, .pattern = Pattern::Action, .action = device_config_setDefaultLanConfig};
constexpr Leaf gatewayLeaf{.forms = FORM_BOTH,
                           .pattern = Pattern::QuotedText,
                           .quirks = QUIRK_QUOTES_ON_ERROR,
                           .quoted = {.get = device_config_getGW, .set = device_config_setGW}};
constexpr Leaf ipLeaf{.forms = FORM_BOTH,
                      .pattern = Pattern::QuotedText,
                      .quirks = QUIRK_QUOTES_ON_ERROR,
                      .quoted = {.get = device_config_getIP, .set = device_config_setIP}};
// Has its own getter and no setter, so the configured address can be read here but is changed
// through the IP leaf.
constexpr Leaf configuredIpLeaf{.forms = FORM_QUERY,
                                .pattern = Pattern::QuotedText,
                                .quoted = {.get = device_config_getConfiguredIP}};
constexpr auto ipChildren = tree_children({{.keyword = "CONFigured", .leaf = &configuredIpLeaf}});
// The QuotedText leaves here name either get or getInto, never both; this one and the GPIB address
// use getInto.
constexpr Leaf macLeaf{.forms = FORM_QUERY, .pattern = Pattern::QuotedText, .quoted = {.getInto = device_config_getMacAddr}};
// RESTart under LAN calls device_config_setLanConfig; rebooting the machine is the separate
// SYSTem:RESTart.
constexpr Leaf lanRestartLeaf{.forms = FORM_SET, .pattern = Pattern::Action, .action = device_config_setLanConfig};
constexpr Leaf lanTimeoutLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = timeoutRow, .arg = {.data = &socketTimeout}};
constexpr Leaf subnetLeaf{.forms = FORM_BOTH,
                          .pattern = Pattern::QuotedText,
                          .quirks = QUIRK_QUOTES_ON_ERROR,
                          .quoted = {.get = device_config_getSubn, .set = device_config_setSubn}};
constexpr Leaf portLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = integerRow, .arg = {.data = &portOps}};
constexpr Leaf msesLeaf{.forms = FORM_BOTH,
                        .pattern = Pattern::Handler,
                        .handler = integerRow,
                        .arg = {.tag = TAKES_ON_OFF, .data = &msesOps}};
constexpr auto lanChildren = tree_children({
    {.keyword = "CONFig", .leaf = &lanConfigLeaf},
    {.keyword = "DEFault", .leaf = &lanDefaultLeaf},
    {.keyword = "GATEway", .leaf = &gatewayLeaf},
    {.keyword = "IP", .children = ipChildren, .leaf = &ipLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "MAC", .leaf = &macLeaf},
    {.keyword = "RESTart", .leaf = &lanRestartLeaf},
    {.keyword = "RTMO", .leaf = &lanTimeoutLeaf},
    {.keyword = "SUBNet", .leaf = &subnetLeaf},
    {.keyword = "PORT", .leaf = &portLeaf},
    {.keyword = "MSESsion", .leaf = &msesLeaf},
});

constexpr Leaf queryEchoLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = queryEcho};
constexpr auto queryChildren = tree_children({{.keyword = "ECHO", .leaf = &queryEchoLeaf}});
// Query and setting are both fixed: a boolean is accepted but no setter is named, and the answer
// stays "0". The echo that can really be switched is QUERy:ECHO.
constexpr Leaf socketEchoLeaf{.forms = FORM_BOTH, .pattern = Pattern::Fixed, .param = ParamKind::Bool, .text = "0"};
constexpr auto socketChildren = tree_children({{.keyword = "ECHO", .leaf = &socketEchoLeaf}});
constexpr Leaf vxiTimeoutLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = timeoutRow, .arg = {.data = &vxiTimeout}};
constexpr auto vxiChildren = tree_children({{.keyword = "RTMO", .leaf = &vxiTimeoutLeaf}});

constexpr auto communicateChildren = tree_children({
    {.keyword = "GPIB", .children = gpibChildren},
    {.keyword = "LAN", .children = lanChildren},
    {.keyword = "QUERy", .children = queryChildren},
    {.keyword = "SOCKet", .children = socketChildren},
    {.keyword = "VXI", .children = vxiChildren},
});

constexpr Leaf errorAllLeaf{
    .forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = errorRow, .arg = {.tag = ERROR_ALL}};
constexpr Leaf errorNextLeaf{
    .forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = errorRow, .arg = {.tag = ERROR_NEXT}};
// NEXT is optional, so SYST:ERR? and SYST:ERR:NEXT? reach the same leaf, while ALL must be spelled
// out.
constexpr auto errorChildren = tree_children({
    {.keyword = "ALL", .leaf = &errorAllLeaf},
    {.keyword = "NEXT", .kind = NodeKind::Optional, .leaf = &errorNextLeaf},
});

constexpr Leaf firmwareDataLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = firmwareData};
// A query that acts: asking it starts the installation, so it must not be polled like a plain
// status.
constexpr Leaf firmwareUpdateLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = firmwareUpdate};
constexpr auto firmwareChildren = tree_children({
    {.keyword = "DATA", .leaf = &firmwareDataLeaf},
    {.keyword = "UPDate", .leaf = &firmwareUpdateLeaf},
});

// No handler or setter is named; the effect given here is the push to the panel after the command
// was accepted.
constexpr Leaf lockLeaf{
    .forms = FORM_SET, .pattern = Pattern::Fixed, .quirks = QUIRK_PUSH_AFTER_SET, .push = hcupdate_lock};
constexpr Leaf releaseLeaf{
    .forms = FORM_SET, .pattern = Pattern::Fixed, .quirks = QUIRK_PUSH_AFTER_SET, .push = hcupdate_release};
constexpr auto lockChildren = tree_children({{.keyword = "REL", .leaf = &releaseLeaf}});

constexpr Leaf nameLeaf{.forms = FORM_BOTH,
                        .pattern = Pattern::QuotedText,
                        .quirks = QUIRK_RESULT_UNUSED | QUIRK_EMPTY_QUOTES | QUIRK_QUOTES_ON_ERROR,
                        .quoted = {.get = device_config_getModelNameExt, .set = device_config_setModelNameExt}};
constexpr Leaf presetLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = preset};
constexpr Leaf restartLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = restart};
constexpr Leaf restartFirmwareLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = restartFirmware};
// The two levels differ greatly: RESTart alone reboots the machine, RESTart:FW restarts just the
// tolvmain process.
constexpr auto restartChildren = tree_children({{.keyword = "FW", .leaf = &restartFirmwareLeaf}});

// Builds the four journal leaves, which differ in nothing but the mode that settingsRow passes on.
constexpr Leaf journalLeaf(int32_t readMode)
{
    return Leaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = settingsRow, .arg = {.tag = readMode}};
}
constexpr Leaf settingsLeaf = journalLeaf(0);
constexpr Leaf settingsChangedLeaf = journalLeaf(STATE_REPORTER_ONLY_CHANGED);
constexpr Leaf sequenceLeaf = journalLeaf(STATE_REPORTER_WITH_VALUE);
// The modes are bit flags: CSEQuence sets one, CHANged the other, and this leaf combines both with
// "|". Plain SETTings uses 0.
constexpr Leaf sequenceChangedLeaf = journalLeaf(STATE_REPORTER_WITH_VALUE | STATE_REPORTER_ONLY_CHANGED);
constexpr auto sequenceChildren = tree_children({{.keyword = "CHANged", .leaf = &sequenceChangedLeaf}});
constexpr auto settingsChildren = tree_children({
    {.keyword = "CHANged", .leaf = &settingsChangedLeaf},
    {.keyword = "CSEQuence", .children = sequenceChildren, .leaf = &sequenceLeaf, .flags = NODE_LEAF_FIRST},
});

constexpr Leaf versionLeaf{.forms = FORM_QUERY, .pattern = Pattern::Fixed, .text = "1999.0"};

// Here, every node with both children and a leaf of its own carries NODE_LEAF_FIRST; keep that
// when adding one.
constexpr auto systemChildren = tree_children({
    {.keyword = "COMMunicate", .children = communicateChildren},
    {.keyword = "ERRor", .children = errorChildren},
    {.keyword = "FIRMware", .children = firmwareChildren},
    {.keyword = "LOCK", .children = lockChildren, .leaf = &lockLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "NAME", .leaf = &nameLeaf},
    {.keyword = "PRES", .leaf = &presetLeaf},
    {.keyword = "RESTart", .children = restartChildren, .leaf = &restartLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "SETTings", .children = settingsChildren, .leaf = &settingsLeaf, .flags = NODE_LEAF_FIRST},
    TYPED_ROW(Float, "TEMPerature", Device_getTemperatureMax),
    {.keyword = "VERSion", .leaf = &versionLeaf},
});

constexpr Leaf powerUnitLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = powerUnit};
constexpr auto unitChildren = tree_children({{.keyword = "POWer", .leaf = &powerUnitLeaf}});

// SYNChronous: both modes are enumerations whose unknown words are ignored.
constexpr EnumValue syncInputModes[] = {
    {"OFF", "OFF", &Device_setSyncInputModeOff, &Device_isSyncInputModeOff},
    {"INITialize", "INIT", &Device_setSyncInputModeInitialize, &Device_isSyncInputModeInitialize},
    {"ALIgn", "ALI", &Device_setSyncInputModeAlign, &Device_isSyncInputModeAlign},
    {"RUN", "RUN", &Device_setSyncInputModeRun, &Device_isSyncInputModeRun},
};
// Each row holds the accepted keyword, the answered word, the setter and the test. "INITialize" is
// thus answered as "INIT", and the two tables must stay separate because input and output have
// their own calls.
constexpr EnumValue syncOutputModes[] = {
    {"OFF", "OFF", &Device_setSyncOutputModeOff, &Device_isSyncOutputModeOff},
    {"INITialize", "INIT", &Device_setSyncOutputModeInitialize, &Device_isSyncOutputModeInitialize},
    {"ALIgn", "ALI", &Device_setSyncOutputModeAlign, &Device_isSyncOutputModeAlign},
    {"RUN", "RUN", &Device_setSyncOutputModeRun, &Device_isSyncOutputModeRun},
};
constexpr Leaf syncInputLeaf{.forms = FORM_BOTH, .pattern = Pattern::Enumeration, .values = syncInputModes};
constexpr Leaf syncOutputLeaf{.forms = FORM_BOTH, .pattern = Pattern::Enumeration, .values = syncOutputModes};
constexpr auto syncInputChildren = tree_children({{.keyword = "MODE", .leaf = &syncInputLeaf}});
constexpr auto syncOutputChildren = tree_children({{.keyword = "MODE", .leaf = &syncOutputLeaf}});
// SUCCessful is given a getter and no switch calls, so it reports the state without offering a way
// to set it.
constexpr auto synchronousChildren = tree_children({
    {.keyword = "INPut", .children = syncInputChildren},
    {.keyword = "OUTPut", .children = syncOutputChildren},
    TYPED_ROW(Bool, "SUCCessful", Device_isSyncSuccessful),
});

}  // namespace

// This root and the two below have no leaf, so each needs a further keyword to reach a command.
constexpr Node systemNode{.keyword = "SYSTem", .children = systemChildren};
constexpr Node unitNode{.keyword = "UNIT", .children = unitChildren};
constexpr Node synchronousNode{.keyword = "SYNChronous", .children = synchronousChildren};

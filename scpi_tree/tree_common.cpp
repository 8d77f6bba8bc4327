// The IEEE 488.2 common commands, which open the first chain.
#include <cstdio>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "device/device_ident.h"
#include "device/device_table.h"
#include "hw/spi/zrspi.h"
#include "measure/automeasure_table.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_context.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/scpi_error.h"
#include "remote/scpi/scpi_store.h"
#include "remote/scpi/statusregister.h"
#include "scpi_tree/scpi_parser.h"
#include "scpi_tree/tree_nodes.h"

namespace {

// Gives null when the device table has no status getter bound. The callers then return without an
// answer, leaving u.error as it stood at that point.
DeviceStatusRegisters* statusBlock(TreeUnit& u)
{
    return isBound(Device_getStatusRegisters) ? Device_getStatusRegisters(u.device) : nullptr;
}

// Writes the digits straight into the unit's answer buffer and hands back the conversion's result
// for u.error. The length is published only on success, so a failed conversion leaves an answer of
// length 0.
int answerUnsigned(TreeUnit& u, uint32_t value)
{
    size_t length = 0;
    int result = scpi_uint2str(value, u.answer, size_t(u.size), &length);
    u.length = result ? 0 : int(length);
    return result;
}

int answerSigned(TreeUnit& u, int32_t value)
{
    size_t length = 0;
    int result = scpi_int2str(value, u.answer, size_t(u.size), &length);
    u.length = result ? 0 : int(length);
    return result;
}

// Does nothing but refuse parameters; as the *WAI handler it makes no device call and waits for
// nothing itself.
void parametersOnly(TreeUnit& u, RowArg)
{
    u.error = tree_getParameters(u, 0);
}

// *ESE and *SRE: an 8-bit word of the status block; the row's data is its
// StatusWord.
struct StatusWord {
    uint32_t (*get)(DeviceStatusRegisters*);
    void (*set)(DeviceStatusRegisters*, uint32_t);
};
constexpr StatusWord eventEnable{statusregister_getEse, statusregister_setEse};
constexpr StatusWord serviceRequestEnable{statusregister_getSre, statusregister_setSre};

// Serves both registers and both forms: the row's data picks the getter and setter, u.mode picks
// between them. A query takes no parameter, a set takes one.
void wordRow(TreeUnit& u, RowArg arg)
{
    const StatusWord& word = *static_cast<const StatusWord*>(arg.data);
    DeviceStatusRegisters* block = statusBlock(u);
    if (!block)
        return;
    if (u.mode == SCPI_MODE_QUERY) {
        int result = tree_getParameters(u, 0);
        u.error = result ? result : answerUnsigned(u, word.get(block));
        return;
    }
    char* parameter = nullptr;
    uint32_t value = 0;
    int result = tree_getParameters(u, 1, &parameter);
    if (!result)
        result = scpi_str2uint(parameter, &value);
    // The register is written only after the parameter was both present and readable, so a bad
    // value leaves the old word in force.
    if (!result)
        word.set(block, value);
    u.error = result;
}

void cls(TreeUnit& u, RowArg)
{
    u.error = tree_getParameters(u, 0);
    if (!u.error)
        scpi_parser_clearStatus(u.device);
}

// The getter runs only once the parameter check has passed, so a malformed query does not touch
// the register, which IEEE 488.2 defines as cleared by reading.
void esr(TreeUnit& u, RowArg)
{
    DeviceStatusRegisters* block = statusBlock(u);
    if (!block)
        return;
    int result = tree_getParameters(u, 0);
    u.error = result ? result : answerUnsigned(u, statusregister_getEsr(block));
}

void idn(TreeUnit& u, RowArg)
{
    int result = tree_getParameters(u, 0);
    if (result) {
        u.error = result;
        return;
    }
    int length = getIdentificationString(u.answer, size_t(u.size), u.device);
    // A length equal to the size is already too long because the terminating zero needs a byte:
    // with u.size 64, 63 characters pass and 64 are refused.
    if (length < 0 || length >= u.size) {
        // Too long for the room given: no part of it is answered.
        if (u.size > 0)
            u.answer[0] = 0;
        u.error = -400;
        return;
    }
    u.length = length;
    u.error = 0;
    u.activity = false;  // identification polls are no link activity
}

void opc(TreeUnit& u, RowArg)
{
    int result = tree_getParameters(u, 0);
    u.error = result;
    // The set form ends with the parameter check; only the query goes on to the device and answers
    // 1.
    if (u.mode != SCPI_MODE_QUERY)
        return;
    if (isBound(Device_opc))
        Device_opc(u.device);
    if (!result)
        u.error = tree_answer(u, "1");
}

void opt(TreeUnit& u, RowArg)
{
    int result = tree_getParameters(u, 0);
    if (result) {
        u.error = result;
        return;
    }
    printd("scpi_parser(): *OPT? query\n");
    char options[256];
    // Starts as an empty string, so the quoting below reads a terminated buffer even if nothing
    // gets written to it.
    options[0] = 0;
    device_config_getOptionsString(options);
    u.error = tree_answerQuoted(u, options);
    printd("scpi_parser(): ans <%s>\n", u.length ? u.answer : "");
    // The panel shows the options whatever link asked.
    char line[300];
    // The answer is read only when it has a length; otherwise the panel line is just the command
    // word and a space. Longer text is cut at 299 characters.
    snprintf(line, sizeof line, "%s %s", "*OPT", u.length ? u.answer : "");
    printd("scpi_parser(): send %s to FP\n", line);
    hcupdate(line);
}

// The pushes after *RCL and *RST.
void pushReset(TreeUnit& u)
{
    // Settings are pushed only after a successful reset or recall, and the reset notice is left
    // out when the command came from the panel itself. The remote OPC push below goes out after a
    // failure too.
    if (u.error == 0) {
        if (!tree_fromPanel(u))
            hcupdate_rst(u.device);
        hcupdate_settings(u.device);
    }
    hcupdate_remoteOPC();
}

// Each step runs only while u.error is 0, so the first failure stops the chain and its code is
// what remains. The recall must come last: a device reset after it would undo the settings just
// loaded.
void rcl(TreeUnit& u, RowArg)
{
    int32_t number = 0;
    u.error = tree_settingsNumber(u, true, &number);
    if (!u.error)
        u.error = zrspiReset();
    if (!u.error && isBound(Device_reset))
        u.error = Device_reset(u.device);
    if (!u.error)
        u.error = scpi_recallDeviceSettings(u.link, number);
    pushReset(u);
}

void rst(TreeUnit& u, RowArg)
{
    u.error = tree_getParameters(u, 0);
    // The measurement configuration is reset before the device, and a failure here keeps the SPI
    // and device resets from running.
    if (isBound(Automeasure_config_reset) && u.error == 0)
        u.error = Automeasure_config_reset(u.device);
    // With no device reset bound the command ends here, without the SPI reset and without any
    // push, unlike rcl, which skips only that one step.
    if (!isBound(Device_reset))
        return;
    if (u.error == 0) {
        u.error = zrspiReset();
        if (u.error == 0)
            u.error = Device_reset(u.device);
    }
    pushReset(u);
}

// *SAV and *SDS: a settings number for the store; the row's data is the
// store's operation.
struct SettingsFileOp {
    int (*run)(ScpiLink* link, int number);
};
constexpr SettingsFileOp storeSettings{scpi_storeDeviceSettings};
constexpr SettingsFileOp deleteSettings{scpi_deleteDeviceSettings};

// The store's operation works on the link, not the device, and is reached only with a valid
// settings number.
void settingsFileRow(TreeUnit& u, RowArg arg)
{
    int32_t number = 0;
    u.error = tree_settingsNumber(u, false, &number);
    if (!u.error)
        u.error = static_cast<const SettingsFileOp*>(arg.data)->run(u.link, number);
}

void stb(TreeUnit& u, RowArg)
{
    u.error = tree_getParameters(u, 0);
    if (u.error)
        return;
    // Only the low eight bits are answered: a status of 0x1C0 gives 0xC0, sent as 192. The mask
    // also keeps the signed conversion from ever going negative.
    if (DeviceStatusRegisters* block = statusBlock(u))
        u.error = answerSigned(u, int32_t(statusregister_getStb(block) & 0xff));
}

// The binding is tested before the parameters, so without a trigger function even a stray
// parameter goes unreported.
void trg(TreeUnit& u, RowArg)
{
    if (!isBound(Device_triggerImmediate))
        return;
    int result = tree_getParameters(u, 0);
    u.error = result ? result : Device_triggerImmediate(u.device);
}

void tst(TreeUnit& u, RowArg)
{
    u.error = tree_getParameters(u, 0);
    if (u.error)
        return;
    int result = 0;
    // The full self-test is preferred and the short one is the fallback; with neither bound,
    // result stays 0 and that is what gets answered.
    if (isBound(Device_fullSelftest))
        result = Device_fullSelftest(u.device);
    else if (isBound(Device_selftest))
        result = Device_selftest(u.device);
    // A failing self-test shows in the value only.
    u.error = tree_answerSelftest(u, result);
}

constexpr Leaf clsLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = cls};
constexpr Leaf eseLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = wordRow, .arg = {.data = &eventEnable}};
constexpr Leaf esrLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = esr};
constexpr Leaf idnLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = idn};
constexpr Leaf opcLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = opc};
constexpr Leaf optLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = opt};
constexpr Leaf rclLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = rcl};
constexpr Leaf rstLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = rst};
constexpr Leaf savLeaf{
    .forms = FORM_SET, .pattern = Pattern::Handler, .handler = settingsFileRow, .arg = {.data = &storeSettings}};
constexpr Leaf sdsLeaf{
    .forms = FORM_SET, .pattern = Pattern::Handler, .handler = settingsFileRow, .arg = {.data = &deleteSettings}};
constexpr Leaf sreLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = wordRow, .arg = {.data = &serviceRequestEnable}};
constexpr Leaf stbLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = stb};
constexpr Leaf trgLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = trg};
constexpr Leaf tstLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = tst};
constexpr Leaf waiLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = parametersOnly};

}  // namespace

// The array size is fixed by COMMON_COMMAND_COUNT, so a new command needs that constant raised as
// well: an extra row fails to compile, while too large a count leaves empty nodes at the end. The
// Indexed rows are the three whose handlers read a settings number through tree_settingsNumber.
constexpr Node commonCommands[COMMON_COMMAND_COUNT] = {
    {.keyword = "*CLS", .leaf = &clsLeaf},
    {.keyword = "*ESE", .leaf = &eseLeaf},
    {.keyword = "*ESR", .leaf = &esrLeaf},
    {.keyword = "*IDN", .leaf = &idnLeaf},
    {.keyword = "*OPC", .leaf = &opcLeaf},
    {.keyword = "*OPT", .leaf = &optLeaf},
    {.keyword = "*RCL", .kind = NodeKind::Indexed, .leaf = &rclLeaf},
    {.keyword = "*RST", .leaf = &rstLeaf},
    {.keyword = "*SAV", .kind = NodeKind::Indexed, .leaf = &savLeaf},
    {.keyword = "*SDS", .kind = NodeKind::Indexed, .leaf = &sdsLeaf},
    {.keyword = "*SRE", .leaf = &sreLeaf},
    {.keyword = "*STB", .leaf = &stbLeaf},
    {.keyword = "*TRG", .leaf = &trgLeaf},
    {.keyword = "*TST", .leaf = &tstLeaf},
    {.keyword = "*WAI", .leaf = &waiLeaf},
};

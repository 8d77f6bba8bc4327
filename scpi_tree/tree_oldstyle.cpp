// The old-style factory commands of the PC tool ("mt/", "ta=" ...) and
// EXIT, at the end of the second chain. A name is a prefix of the whole
// unit; a value follows it directly. The operations are called without the
// bound test (their slots always hold the default, which answers 0),
// except where a row says so, and the unit ends without error unless the
// row says otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/zrdebug.h"
#include "device/device_firmware.h"
#include "platform/instrument_paths.h"
#include "remote/links/zrsocket.h"
#include "remote/scpi/scpi_link.h"
#include "scpi_tree/tree_nodes.h"

namespace {

// strtol base 10 as the target computes it: a 32-bit long, saturating at
// its range; an unreadable number is 0. end (may be NULL) is set behind
// the digits, or to text when there were none.
int32_t targetNumber(const char* text, const char** end = nullptr)
{
    char* stop = nullptr;
    long long value = strtoll(text, &stop, 10);
    if (end)
        *end = stop;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

int32_t unitNumber(const TreeUnit& u)
{
    return targetNumber(u.cursor ? u.cursor : "");
}

// An int slot's value as "%d"; the slot never holds NULL, but an empty
// one answers 0 all the same.
void answerNumber(TreeUnit& u, DeviceIntOp op)
{
    int value = 0;
    op_callAny(op, &value, u.device);
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    tree_answer(u, text);
    u.error = 0;
}

template <auto& Slot>
void getRow(TreeUnit& u, RowArg)
{
    answerNumber(u, Slot);
}

template <typename V>
void setNumber(int (*op)(DeviceRecord*, V), TreeUnit& u)
{
    op_callStatus(op, u.device, V(unitNumber(u)));
}

// A setting of the number: the slot's result is not the unit's. With the
// tag set, only when the slot is bound.
template <auto& Slot>
void setRow(TreeUnit& u, RowArg arg)
{
    if (!arg.tag || isBound(Slot))
        setNumber(Slot, u);
    u.error = 0;
}

void alcCorrection(TreeUnit& u, RowArg)
{
    printd("got <alccorr=%d/>\n", int(unitNumber(u)));
    u.error = 0;
}

void nothing(TreeUnit& u, RowArg)
{
    u.error = 0;
}

void fmpmReply(TreeUnit& u, RowArg)
{
    tree_answer(u, "LFO DAC: 0, FM/PM DAC: 0");
    u.error = 0;
}

void rfState(TreeUnit& u, RowArg)
{
    int on = 0;
    op_callAny(Device_isRfEnabled, &on, u.device);
    tree_answer(u, on ? "rf on" : "rf off");
    u.error = 0;
}

void temperature(TreeUnit& u, RowArg)
{
    float celsius = 0;
    op_callAny(Device_getContTemperature, &celsius, u.device);
    char text[48];
    snprintf(text, sizeof text, "temp_celsius=%.4f/", double(celsius));
    tree_answer(u, text);
    u.error = 0;
}

void autoAttenuation(TreeUnit& u, RowArg)
{
    DeviceIntOp op = unitNumber(u) ? Device_enableAutoAttenuation : Device_disableAutoAttenuation;
    if (isBound(op))
        op(u.device);
    u.error = 0;
}

// "tax=a?b?c": the step attenuation of the first two values (negative ones
// 0; missing ones 0), then every '?' of the unit becomes ',' so that the
// end block does not take it for a query.
void stepAttenuation(TreeUnit& u, RowArg)
{
    int32_t values[3] = {};
    const char* p = u.cursor ? u.cursor : "";
    for (int i = 0; i < 3; ++i) {
        const char* end = p;
        values[i] = targetNumber(p, &end);
        if (end == p || *end != '?')
            break;
        p = end + 1;
    }
    uint32_t first = values[0] < 0 ? 0 : uint32_t(values[0]);
    uint32_t second = values[1] < 0 ? 0 : uint32_t(values[1]);
    u.error = 0;
    if (isBound(Device_setStepAttenuation))
        u.error = Device_setStepAttenuation(u.device, first, second);
    else if (isBound(Device_setTotalStepAttenuation))
        u.error = Device_setTotalStepAttenuation(u.device, first);
    for (char* c = u.text; *c; ++c)
        if (*c == '?')
            *c = ',';
}

// The transfers with the PC tool go only to the socket client that sent
// the command: from any other link -113 and nothing moves.
bool fromToolLink(TreeUnit& u)
{
    if (u.link == &link_socket)
        return true;
    u.error = -113;
    return false;
}

// A transfer that breaks off is the transfer's own affair; only a command
// from another link is an error.
void sendToTool(TreeUnit& u, const char* path)
{
    int r = Zrsocket_dvqSendFile(&zrsocket, u.link, path);
    u.error = r == -113 ? -113 : 0;
}

void calibrationToTool(TreeUnit& u, RowArg)
{
    if (fromToolLink(u))
        sendToTool(u, tolv_logicalPath(TOLV_PATH_CALIBRATION_CSV));
}

void calibrationFromTool(TreeUnit& u, RowArg)
{
    if (!fromToolLink(u))
        return;
    if (!isBound(Device_loadCalibrationData))
        return;  // -113
    int result = Zrsocket_dvqReceiveFile(&zrsocket, u.link, tolv_logicalPath(TOLV_PATH_CALIBRATION_CSV));
    // A failed transfer kept the old file: it is not loaded again.
    if (result == 0)
        result = Device_loadCalibrationData(u.device);
    tree_answer(u, result == 0 ? "Tobrel: calibration table updated" : "Tobrel: invalid calibration data file");
    u.error = result;
}

// The look-up table's file, as the device names it (NULL: nothing moves).
const char* lutFile(TreeUnit& u)
{
    const char* name = nullptr;
    op_callAny(Device_getSynthesizerLutFilename, &name, u.device);
    return name;
}

void lutToTool(TreeUnit& u, RowArg)
{
    if (!fromToolLink(u))
        return;
    u.error = 0;
    if (const char* name = lutFile(u))
        sendToTool(u, name);
}

void lutFromTool(TreeUnit& u, RowArg)
{
    if (!fromToolLink(u))
        return;
    u.error = 0;
    const char* name = lutFile(u);
    if (!name)
        return;
    int result = Zrsocket_dvqReceiveFile(&zrsocket, u.link, name);
    if (result) {
        u.error = result;  // the old table stays, and is not loaded again
        return;
    }
    int32_t length = 0;
    result = op_callStatus(Device_loadSynthesizerLut, u.device, &length);
    char text[64];
    snprintf(text, sizeof text, "Tobrel: synth_lut updated, new len = %d", int(length));
    tree_answer(u, text);
    u.error = result;
}

void exitProgram(TreeUnit& u, RowArg)
{
    u.error = 0;
    firmware_endProgram();
}

template <TreeHandler H, int32_t Tag = 0>
constexpr Leaf oldLeaf{.forms = FORM_ANY, .pattern = Pattern::Handler, .handler = H, .arg = {Tag}};
constexpr int32_t ONLY_BOUND = 1;

}  // namespace

const Node oldStyleNodes[OLD_STYLE_COUNT] = {
    {"alcadc/", NodeKind::OldStyle, {}, &oldLeaf<getRow<Device_getAlcAdc>>},
    {"alcadc=", NodeKind::OldStyle, {}, &oldLeaf<setRow<Device_setAlcSetpoint>, ONLY_BOUND>},
    {"alccorr=", NodeKind::OldStyle, {}, &oldLeaf<alcCorrection>},
    {"alcdac=", NodeKind::OldStyle, {}, &oldLeaf<setRow<Device_setAlcDac>>},
    {"alcdac16=", NodeKind::OldStyle, {}, &oldLeaf<setRow<Device_setAlcDac16>>},
    {"alcdac/", NodeKind::OldStyle, {}, &oldLeaf<getRow<Device_getAlcDac>>},
    {"flutrd/", NodeKind::OldStyle, {}, &oldLeaf<lutToTool>},
    {"flutwr/", NodeKind::OldStyle, {}, &oldLeaf<lutFromTool>},
    {"fmpmset/", NodeKind::OldStyle, {}, &oldLeaf<fmpmReply>},
    {"fp=", NodeKind::OldStyle, {}, &oldLeaf<nothing>},
    {"mrf/", NodeKind::OldStyle, {}, &oldLeaf<rfState>},
    {"mt/", NodeKind::OldStyle, {}, &oldLeaf<temperature>},
    {"ta=", NodeKind::OldStyle, {}, &oldLeaf<setRow<Device_setTotalStepAttenuation>>},
    {"tae=", NodeKind::OldStyle, {}, &oldLeaf<setRow<Device_setEattStage>>},
    {"tae/", NodeKind::OldStyle, {}, &oldLeaf<getRow<Device_getEattStage>>},
    {"taeauto=", NodeKind::OldStyle, {}, &oldLeaf<autoAttenuation>},
    {"tax=", NodeKind::OldStyle, {}, &oldLeaf<stepAttenuation>},
    {"tcg/", NodeKind::OldStyle, {}, &oldLeaf<calibrationToTool>},
    {"tcs/", NodeKind::OldStyle, {}, &oldLeaf<calibrationFromTool>},
};

const Node exitNode{"EXIT", NodeKind::OldStyle, {}, &oldLeaf<exitProgram>};

// The DIAGnostic<n> subtree: the nodes its row files hold (the node's own
// child table is in tree_diagnostic.cpp), and the row patterns its service
// rows share.
#pragma once

#include <cstdint>
#include <type_traits>

#include "device/device_table.h"
#include "remote/scpi/scpi_blockdata.h"
#include "scpi_tree/tree_nodes.h"

// ---- the children of DIAGnostic<n>, each in the file of its rows
// The analyser boards (tree_diag_boards.cpp)
extern const Node diagOffsNode;
extern const Node diagAlgNode;
extern const Node diagAnNode;
extern const Node diagDcmNode;
extern const Node diagAttenuationNode;
extern const Node diagAttenuationIndexNode;
extern const Node diagCntrNode;
extern const Node diagFmNode;
extern const Node diagFnNode;
extern const Node diagFpgaNode;
extern const Node diagFvstNode;
extern const Node diagGsNode;
extern const Node diagIfNode;
extern const Node diagIsNode;
// The phase-noise path (tree_diag_pn.cpp)
extern const Node diagPnNode;
extern const Node diagPreamplifierNode;
extern const Node diagPreamplifierIndexNode;
extern const Node diagPreThresholdNode;
extern const Node diagLockhelperNode;
// The analyser hardware (tree_diag_hw.cpp)
extern const Node diagSpecNode;
extern const Node diagSupplyNode;
extern const Node diagTaxNode;
extern const Node diagTemperatureNode;
extern const Node diagTranNode;
extern const Node diagVcoNode;
extern const Node diagVoutNode;
extern const Node diagVvaNode;
extern const Node diagLmxNode;
extern const Node diagMuxNode;
// Calibration, file transfers and firmware (tree_diag_files.cpp)
extern const Node diagBuildNode;
extern const Node diagCalibrationNode;
extern const Node diagConfigurationNode;
extern const Node diagGalbetNode;
extern const Node diagFwNode;
extern const Node diagLutNode;
extern const Node diagNetlogNode;
// Self tests and system rows (tree_diag_system.cpp)
extern const Node diagPrintNode;
extern const Node diagRamCheckNode;
extern const Node diagResetNode;
extern const Node diagSleepNode;
extern const Node diagSnNode;
extern const Node diagSpiNode;
extern const Node diagStatusNode;
extern const Node diagTestNode;
extern const Node diagSegfaultNode;

// The completion callbacks of the file rows' transfers, (context, path)
// with parser as the context: each queues its own result and returns 0.
int DiagCalRead_Callback(void* context, const char* path);
int DiagCalIlsvRead_Callback(void* context, const char* path);
int DiagCalWrit_Callback(void* context, const char* path);
int DiagCalIlsvWrit_Callback(void* context, const char* path);
int DiagLutWrit_Callback(void* context, const char* path);
int DiagGalTcs_Callback(void* context, const char* path);
int eraseXMLCallback(void* context, const char* path);

// DIAG:SEGFault's end: raise(sig), so the crash handler runs as for a real
// fault; tests put a recorder here.
extern void (*tree_raiseFatal)(int sig);
// DIAG:TEST:SINE's test of the fast sine routines (zrmath_testSin, some
// 100 million calls); the fuzz target puts a no-op here.
extern void (*tree_sineTest)(void);
// The controller board, front panel and firmware (tree_diag_service.cpp)
extern const Node diagBatteryNode;
extern const Node diagBoardNode;
extern const Node diagBootNode;
extern const Node diagComcheckNode;
extern const Node diagCompleteNode;
extern const Node diagFanNode;
extern const Node diagGpibNode;
extern const Node diagHcNode;
extern const Node diagIoNode;
extern const Node diagIoupdateNode;
extern const Node diagLedNode;
extern const Node diagListNode;
extern const Node diagMemoryNode;
extern const Node diagPcmNode;
// The signal sources' level control, attenuators, DDS, ports, FS FPGA and
// modulation hardware (tree_diag_source.cpp)
extern const Node diagAiqNode;
extern const Node diagAlcNode;
extern const Node diagArbitraryNode;
extern const Node diagAmNode;
extern const Node diagAmpNode;
extern const Node diagAwgnNode;
extern const Node diagBandNode;
extern const Node diagBasebandNode;
extern const Node diagCombNode;
extern const Node diagCrestNode;
extern const Node diagDalcNode;
extern const Node diagDdsNode;
extern const Node diagDoublerNode;
extern const Node diagEattenuatorNode;
extern const Node diagEventNode;
extern const Node diagFcpNode;
extern const Node diagFcpo8Node;
extern const Node diagFcpo16Node;
extern const Node diagFbandNode;
extern const Node diagFiltpathNode;
extern const Node diagFrequencyNode;
extern const Node diagFsNode;
extern const Node diagIlsNode;
extern const Node diagMfNode;
extern const Node diagModulationNode;
// The signal sources' hardware (tree_diag_sighw.cpp)
extern const Node diagPdwNode;
extern const Node diagPhaseNode;
extern const Node diagPhsNode;
extern const Node diagPllNode;
extern const Node diagPowerNode;
extern const Node diagRfControlNode;
extern const Node diagReferenceNode;
extern const Node diagRoscillatorNode;
extern const Node diagTriggerNode;
extern const Node diagUserTriggerNode;
extern const Node diagVorNode;

// ---- event rows: one operation called with the device record alone.
// The flags:
constexpr int32_t EVENT_ANY_FORM = 0x1;       // the query acts as the setting (else setting only); such a
                                              // row is no setting and is not journalled
constexpr int32_t EVENT_PARAMS_UNREAD = 0x2;  // the parameters are not looked at (else none is allowed)
constexpr int32_t EVENT_NO_BOUND_TEST = 0x4;  // called as it is: an unbound slot runs its default,
                                              // only an empty one is -113
constexpr int32_t EVENT_RESULT_UNUSED = 0x8;  // the result is not the unit's error
void tree_eventRow(TreeUnit& u, RowArg arg);

// ---- the two-step fetch: exactly `many` parameters, else exactly
// `fewer`. Each attempt reads the parameter text as it came (a failed
// fetch has cut it in place), so the fewer attempt reports its own count
// error. out takes up to three parameters; *got is the count fetched.
int tree_getParametersOr(TreeUnit& u, int many, int fewer, char** out, int* got);

// Exactly one signed number (scpi_str2int); 0 or the error.
int tree_getInt(TreeUnit& u, int32_t* value);

// A number of the row's type from one parameter text.
int tree_convert(char* text, uint32_t* value);
int tree_convert(char* text, int32_t* value);
int tree_convert(char* text, float* value);
int tree_convert(char* text, double* value);

// The answer so far, with text appended (the room left is the answer's);
// -400 and nothing appended when it does not fit.
int tree_appendAnswer(TreeUnit& u, const char* text);

namespace tree_rows {

template <auto& Slot, int32_t Flags>
consteval Leaf eventLeaf()
{
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(Slot)>, DeviceIntOp>,
                  "event row: the slot must be an int (*)(DeviceRecord*) of an operation table");
    return Leaf{.forms = (Flags & EVENT_ANY_FORM) ? FORM_BOTH : FORM_SET,
                .pattern = Pattern::Handler,
                .quirks = (Flags & EVENT_ANY_FORM) ? QUIRK_NOT_JOURNALLED : 0,
                .handler = tree_eventRow,
                .arg = {Flags, &Slot}};
}
template <auto& Slot, int32_t Flags>
inline constexpr Leaf eventLeafOf = eventLeaf<Slot, Flags>();

// The chunk slot as the block sender's callback: while it is unbound the
// send's source has failed (-1), so the rest of the block goes out as zero
// bytes and the link never waits for bytes that do not come.
template <auto& Chunk>
int chunkOf(void* device, int count, unsigned int offset, char* data)
{
    if (!isBound(Chunk))
        return -1;
    return Chunk(static_cast<DeviceRecord*>(device), count, offset, data);
}

// Handler block: the byte count from Count (called as it is), then a
// binary block whose bytes Chunk produces as the link sends; the start's
// result is the error. A negative count is an empty block and its error.
template <auto& Count, auto& Chunk>
void handlerBlockRow(TreeUnit& u, RowArg)
{
    using CountType = std::invoke_result_t<decltype(Count), DeviceRecord*>;
    static_assert(std::is_integral_v<CountType>, "handler block row: the count slot returns a byte count");
    int result = tree_getParameters(u, 0);
    if (result) {
        u.error = result;
        return;
    }
    CountType count = 0;
    if (!op_callAny(Count, &count, u.device))
        return;  // an empty slot: -113
    bool negative = false;
    if constexpr (std::is_signed_v<CountType>)
        negative = count < 0;
    result = scpi_exec_startBdSend_handler(u.link, negative ? 0u : unsigned(count), &chunkOf<Chunk>, u.device,
                                           nullptr, nullptr);
    u.error = result ? result : (negative ? int(count) : 0);
}
template <auto& Count, auto& Chunk>
inline constexpr Leaf handlerBlockLeafOf{
    .forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = &handlerBlockRow<Count, Chunk>};

// A setting of one number passed to its slot (device, Lead..., value)
// without the bound test, its result unused: only an empty slot is -113,
// and a conversion error ends the unit before the call.
template <auto& Slot, typename T, int... Lead>
void numberSettingRow(TreeUnit& u, RowArg)
{
    if (!Slot)
        return;
    char* parameter = nullptr;
    T value{};
    int result = tree_getParameters(u, 1, &parameter);
    if (!result)
        result = tree_convert(parameter, &value);
    if (result) {
        u.error = result;
        return;
    }
    op_callStatus(Slot, u.device, Lead..., value);
    u.error = 0;
}
template <auto& Slot, typename T, int... Lead>
inline constexpr Leaf numberSettingLeafOf{
    .forms = FORM_SET, .pattern = Pattern::Handler, .handler = &numberSettingRow<Slot, T, Lead...>};

}  // namespace tree_rows

// Event row: slot(device) with the EVENT_ flags.
#define EVENT_LEAF(slot, flags) (&tree_rows::eventLeafOf<slot, flags>)
#define EVENT_ROW(key, slot, flags) Node{.keyword = key, .leaf = EVENT_LEAF(slot, flags)}
// Handler block: a query sending count(device) bytes that chunk produces.
#define HANDLER_BLOCK_ROW(key, count, chunk) Node{.keyword = key, .leaf = &tree_rows::handlerBlockLeafOf<count, chunk>}
// A setting of one number of the type, passed after the leading arguments,
// without the bound test and with the result unused.
#define NUMBER_SETTING_ROW(key, slot, ...) \
    Node{.keyword = key, .leaf = &tree_rows::numberSettingLeafOf<slot, __VA_ARGS__>}

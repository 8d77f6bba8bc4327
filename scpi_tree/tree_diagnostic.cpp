// The DIAGnostic<n> subtree: the node with its children in their order,
// the block-data round trip, and the row patterns of the service rows.
// The rows are in tree_diag_boards.cpp (the analyser boards),
// tree_diag_pn.cpp (the phase-noise path), tree_diag_hw.cpp (the
// analyser hardware), tree_diag_files.cpp (calibration, file transfers,
// firmware), tree_diag_system.cpp (self tests and system rows),
// tree_diag_service.cpp (the controller board, panel and firmware),
// tree_diag_source.cpp (the signal sources' level control, DDS, ports and
// modulation) and tree_diag_sighw.cpp (the signal sources' hardware); the
// children still without rows have empty tables.
#include "scpi_tree/tree_diagnostic.h"

#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_convert.h"

void tree_eventRow(TreeUnit& u, RowArg arg)
{
    DeviceIntOp op = *static_cast<DeviceIntOp const*>(arg.data);
    // An unbound slot still holds a callable default, so with EVENT_NO_BOUND_TEST only a null
    // pointer is refused. Without the flag the default is refused too.
    if ((arg.tag & EVENT_NO_BOUND_TEST) ? !op : !isBound(op))
        return;
    // Unless the flag is set, a single parameter is enough to end the unit with the fetch's error
    // before the operation runs.
    if (!(arg.tag & EVENT_PARAMS_UNREAD)) {
        int result = tree_getParameters(u, 0);
        if (result) {
            u.error = result;
            return;
        }
    }
    int result = op_callStatus(op, u.device);
    // With EVENT_RESULT_UNUSED the operation still runs, but a failure it returns is reported as
    // 0.
    u.error = (arg.tag & EVENT_RESULT_UNUSED) ? 0 : result;
}

namespace {

// Longer parameter texts than this are taken as the longer form only.
constexpr size_t PROBE_SIZE = 256;

int fetch(char* text, int count, char** out)
{
    // All three addresses are passed whatever the count, so out must have at least three elements
    // even when fewer parameters are wanted.
    return _scpi_getParameters(text, count, &out[0], &out[1], &out[2]);
}

}  // namespace

int tree_getParametersOr(TreeUnit& u, int many, int fewer, char** out, int* got)
{
    // A trial copy is needed because a failed fetch cuts the text in place, and the second attempt
    // has to see it whole.
    char probe[PROBE_SIZE];
    // A null cursor is measured and copied as empty text, since strlen and strcpy must not be
    // given a null pointer.
    const char* text = u.cursor ? u.cursor : "";
    *got = many;
    // The copy needs room for the terminator, so texts of up to 255 characters are tried. From 256
    // on, only the longer form is attempted and *got stays at many.
    if (strlen(text) >= sizeof probe)
        return fetch(u.cursor, many, out);
    strcpy(probe, text);
    // The successful trial leaves out pointing into probe, which ends with this function. Fetching
    // again from u.cursor replaces those pointers with ones into the unit's own text. For a call
    // with many 1 and fewer 0, one parameter takes this way.
    if (fetch(probe, many, out) == 0)
        return fetch(u.cursor, many, out);
    *got = fewer;
    // *got is set before the fetch is known to succeed, so callers must check the result before
    // relying on it.
    return fetch(u.cursor, fewer, out);
}

int tree_getInt(TreeUnit& u, int32_t* value)
{
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    // The conversion is skipped after a failed fetch, when parameter may still be null; *value is
    // then left untouched.
    return result ? result : scpi_str2int(parameter, value);
}

// The overloads let numberSettingRow pick the conversion from its value type alone. A further type
// needs an overload here and a declaration in the header.
int tree_convert(char* text, uint32_t* value)
{
    return scpi_str2uint(text, value);
}

int tree_convert(char* text, int32_t* value)
{
    return scpi_str2int(text, value);
}

int tree_convert(char* text, float* value)
{
    return scpi_str2float(text, value);
}

int tree_convert(char* text, double* value)
{
    return scpi_str2double(text, value);
}

int tree_appendAnswer(TreeUnit& u, const char* text)
{
    size_t length = strlen(text);
    // The >= keeps one byte for the terminator: with size 10 and length 4 there are 6 bytes left,
    // so 5 characters fit and 6 give -400. Negative lengths and empty buffers are refused before
    // the subtraction is turned into size_t.
    if (u.length < 0 || u.size <= 0 || length >= size_t(u.size - u.length))
        return -400;
    // Copies the terminator as well and starts at u.length, so it overwrites the old terminator
    // and the answer stays one string.
    memcpy(u.answer + u.length, text, length + 1);
    // Counts the characters without the terminator, which is what lets the next append start in
    // the right place.
    u.length += int(length);
    return 0;
}

namespace {

// The children in the order they are tried; plain ATTenuation and
// PREAmplifier before their indexed twins. The rows of the other files
// are entries under their node's keyword and kind.
constexpr auto diagnosticChildren = tree_children({
    {.keyword = "AIQ", .elsewhere = &diagAiqNode},
    {.keyword = "ALC", .elsewhere = &diagAlcNode},
    {.keyword = "ARBitrary", .elsewhere = &diagArbitraryNode},
    {.keyword = "OFFS", .elsewhere = &diagOffsNode},
    {.keyword = "ALG", .elsewhere = &diagAlgNode},
    {.keyword = "AM", .elsewhere = &diagAmNode},
    {.keyword = "AMP", .elsewhere = &diagAmpNode},
    {.keyword = "AN", .elsewhere = &diagAnNode},
    {.keyword = "DCM", .elsewhere = &diagDcmNode},
    {.keyword = "ATTenuation", .elsewhere = &diagAttenuationNode},
    {.keyword = "ATTenuation", .kind = NodeKind::Indexed, .elsewhere = &diagAttenuationIndexNode},
    {.keyword = "AWGN", .elsewhere = &diagAwgnNode},
    {.keyword = "BAND", .elsewhere = &diagBandNode},
    {.keyword = "BASeband", .kind = NodeKind::Indexed, .elsewhere = &diagBasebandNode},
    {.keyword = "BATTery", .elsewhere = &diagBatteryNode},
    {.keyword = "BOARd", .elsewhere = &diagBoardNode},
    {.keyword = "BOOT", .elsewhere = &diagBootNode},
    {.keyword = "BUILd", .elsewhere = &diagBuildNode},
    {.keyword = "CALibration", .elsewhere = &diagCalibrationNode},
    {.keyword = "CNTR", .elsewhere = &diagCntrNode},
    {.keyword = "COMB", .elsewhere = &diagCombNode},
    {.keyword = "COMCheck", .elsewhere = &diagComcheckNode},
    {.keyword = "COMPlete", .elsewhere = &diagCompleteNode},
    {.keyword = "CONFiguration", .kind = NodeKind::Optional, .elsewhere = &diagConfigurationNode},
    {.keyword = "CRESt", .elsewhere = &diagCrestNode},
    {.keyword = "DALC", .elsewhere = &diagDalcNode},
    {.keyword = "DDS", .elsewhere = &diagDdsNode},
    {.keyword = "DOUBler", .elsewhere = &diagDoublerNode},
    {.keyword = "EATTenuator", .elsewhere = &diagEattenuatorNode},
    {.keyword = "GALBet", .elsewhere = &diagGalbetNode},
    {.keyword = "EVENt", .elsewhere = &diagEventNode},
    {.keyword = "FAN", .elsewhere = &diagFanNode},
    {.keyword = "FCP", .elsewhere = &diagFcpNode},
    {.keyword = "FCPO8BIT", .elsewhere = &diagFcpo8Node},
    {.keyword = "FCPO16BIT", .elsewhere = &diagFcpo16Node},
    {.keyword = "FBANd", .elsewhere = &diagFbandNode},
    {.keyword = "FILTpath", .elsewhere = &diagFiltpathNode},
    {.keyword = "FM", .elsewhere = &diagFmNode},
    {.keyword = "FN", .elsewhere = &diagFnNode},
    {.keyword = "FPGA", .elsewhere = &diagFpgaNode},
    {.keyword = "FREQuency", .elsewhere = &diagFrequencyNode},
    {.keyword = "FS", .elsewhere = &diagFsNode},
    {.keyword = "FVST", .elsewhere = &diagFvstNode},
    {.keyword = "FW", .elsewhere = &diagFwNode},
    {.keyword = "GPIB", .elsewhere = &diagGpibNode},
    {.keyword = "GS", .elsewhere = &diagGsNode},
    {.keyword = "HC", .elsewhere = &diagHcNode},
    {.keyword = "IF", .elsewhere = &diagIfNode},
    {.keyword = "ILS", .elsewhere = &diagIlsNode},
    {.keyword = "IO", .elsewhere = &diagIoNode},
    {.keyword = "IOUPdate", .elsewhere = &diagIoupdateNode},
    {.keyword = "IS", .elsewhere = &diagIsNode},
    {.keyword = "LED", .elsewhere = &diagLedNode},
    {.keyword = "LIST", .elsewhere = &diagListNode},
    {.keyword = "LUT", .elsewhere = &diagLutNode},
    {.keyword = "MEMory", .elsewhere = &diagMemoryNode},
    {.keyword = "MF", .kind = NodeKind::Indexed, .elsewhere = &diagMfNode},
    {.keyword = "MODulation", .elsewhere = &diagModulationNode},
    {.keyword = "NETLog", .elsewhere = &diagNetlogNode},
    {.keyword = "PCM", .elsewhere = &diagPcmNode},
    {.keyword = "PDW", .elsewhere = &diagPdwNode},
    {.keyword = "PHASe", .elsewhere = &diagPhaseNode},
    {.keyword = "PHS", .elsewhere = &diagPhsNode},
    {.keyword = "PLL", .elsewhere = &diagPllNode},
    {.keyword = "PN", .elsewhere = &diagPnNode},
    {.keyword = "POWer", .elsewhere = &diagPowerNode},
    {.keyword = "PREAmplifier", .elsewhere = &diagPreamplifierNode},
    {.keyword = "PREAmplifier", .kind = NodeKind::Indexed, .elsewhere = &diagPreamplifierIndexNode},
    {.keyword = "PREThreshold", .elsewhere = &diagPreThresholdNode},
    {.keyword = "PRINT", .elsewhere = &diagPrintNode},
    {.keyword = "RAMCheck", .elsewhere = &diagRamCheckNode},
    {.keyword = "RFControl", .elsewhere = &diagRfControlNode},
    {.keyword = "REFerence", .elsewhere = &diagReferenceNode},
    {.keyword = "RESet", .elsewhere = &diagResetNode},
    {.keyword = "ROSCillator", .elsewhere = &diagRoscillatorNode},
    {.keyword = "SLEep", .elsewhere = &diagSleepNode},
    {.keyword = "SN", .elsewhere = &diagSnNode},
    {.keyword = "SPEC", .elsewhere = &diagSpecNode},
    {.keyword = "SPI1", .elsewhere = &diagSpiNode},
    {.keyword = "STATus", .kind = NodeKind::Indexed, .elsewhere = &diagStatusNode},
    {.keyword = "SUPPly", .kind = NodeKind::Indexed, .elsewhere = &diagSupplyNode},
    {.keyword = "TAX", .elsewhere = &diagTaxNode},
    {.keyword = "TEMPerature", .elsewhere = &diagTemperatureNode},
    {.keyword = "TEST", .elsewhere = &diagTestNode},
    {.keyword = "TRAN", .elsewhere = &diagTranNode},
    {.keyword = "TRIGger", .elsewhere = &diagTriggerNode},
    {.keyword = "UTRigger", .elsewhere = &diagUserTriggerNode},
    {.keyword = "VCO", .elsewhere = &diagVcoNode},
    {.keyword = "VOR", .elsewhere = &diagVorNode},
    {.keyword = "VOUT", .elsewhere = &diagVoutNode},
    {.keyword = "VVA", .elsewhere = &diagVvaNode},
    {.keyword = "LMX", .elsewhere = &diagLmxNode},
    {.keyword = "LOCKhelper", .elsewhere = &diagLockhelperNode},
    {.keyword = "MUX", .elsewhere = &diagMuxNode},
    {.keyword = "SEGFault", .elsewhere = &diagSegfaultNode},
});

}  // namespace

// The child table is local to its unnamed namespace, so the rest of the tree reaches it through
// this node. Its entries can hold the addresses of extern nodes at compile time but cannot read
// their contents, which is why each entry repeats keyword and kind. If a node's keyword or kind
// changes, its entry must change too.
constexpr Node diagnosticNode{.keyword = "DIAGnostic",
                              .kind = NodeKind::Indexed,
                              .children = diagnosticChildren,
                              .indexRule = IndexRule::Source};

// [SOURce]:PDW and FCPort: the pulse-descriptor-word generator (the
// parameters of the current PDW, read back for any PDW of the list by
// number, single words and blocks, the list and the PDW trigger system) and
// the FCP port that streams PDW, IQ, CDW and segment data into the
// generator. Only the signal generators bind these rows' operations; the
// analyser binds the frequency limits, so there the rows end with -113
// wherever they reach an operation, except the few that call theirs as it
// is.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "platform/instrument_paths.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_source.h"
#include "scpi_tree/tree_upload.h"

namespace {

constexpr uint32_t PUSHED = QUIRK_PUSH_AFTER_SET;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// ---------------------------------------------------------------- indexed PDW rows

// A PDW parameter row reads the parameter of any PDW of the list when its
// query begins with a number ("PDW:FREQ? 12"): the number selects the PDW
// to read (Device_setPdwReadIndex), the row's list getter reads the value
// and the converter answers it. Both operations are called as they are (an
// unbound one is the table's default: zero, or a null pointer that the
// converters answer as they do). A number that does not convert ends the
// row with its error before anything is called; a second parameter is not
// looked at. Every other form (a setting, a query without parameter or
// with MINimum or MAXimum) is the row's own handler, starting from -113 as
// every row does: the parameters are only looked at here.
//
// True when the query took the indexed path (the unit's error is set).
template <auto& List, auto Convert>
bool pdwIndexedQuery(TreeUnit& u)
{
    if (u.mode != SCPI_MODE_QUERY || !u.cursor)
        return false;
    const char* text = u.cursor;
    while (*text == ' ' || *text == '\t')
        ++text;
    if (!isDigit(*text))
        return false;
    char* first = nullptr;
    char* second = nullptr;
    if (tree_getTwoOrFewer(u, &first, &second, true) != 0 || !first)
        return false;  // more than two: the handler's count error
    uint32_t index = 0;
    u.error = scpi_str2uint(first, &index);
    if (u.error)
        return true;
    (void)op_callAny(Device_setPdwReadIndex, static_cast<int*>(nullptr), u.device, index);
    auto get = List;
    using Value = std::invoke_result_t<decltype(get), DeviceRecord*>;
    Value value{};
    (void)op_callAny(get, &value, u.device);
    size_t length = 0;
    u.error = Convert(value, u.answer, size_t(u.size > 0 ? u.size : 0), &length);
    u.length = u.error ? 0 : int(length);
    if (u.error && u.size > 0)
        u.answer[0] = 0;
    return true;
}

// The typed row of a PDW parameter with its indexed query: the leaf is the
// kind's typed leaf, run through this runner, so the listing marks it as
// the kind's runner does.
template <typename Kind, auto& List, auto Convert>
void pdwIndexedRun(TreeUnit& u, const Leaf& leaf)
{
    if (!scpiListMode && pdwIndexedQuery<List, Convert>(u))
        return;
    Kind::run(u, leaf);
}

template <typename Kind, auto& List, auto Convert, auto&... Slot>
consteval Leaf pdwLeaf()
{
    Leaf leaf = typed::rowLeaf<Kind, nullptr, nullptr, 0, NO_PRESELECT, Slot...>();
    leaf.typed.run = &pdwIndexedRun<Kind, List, Convert>;
    return leaf;
}
template <typename Kind, auto& List, auto Convert, auto&... Slot>
inline constexpr Leaf pdwLeafOf = pdwLeaf<Kind, List, Convert, Slot...>();

// A PDW parameter row: the kind and slots as a typed row (getter, setter,
// minimum, maximum), then the list getter and its converter.
#define PDW_ROW(kind, key, list, convert, ...) \
    Node{.keyword = key, .leaf = &pdwLeafOf<typed::kind, list, convert, __VA_ARGS__>}
#define PDW_LEAF(kind, list, convert, ...) (&pdwLeafOf<typed::kind, list, convert, __VA_ARGS__>)

// PHASe:MODE: the indexed query of the sweep state, else its keywords. The
// query answers SWE while the sweep is on and FIX otherwise, also while the
// predicate is unbound.
constexpr EnumValue phaseModes[] = {
    {"FIXed", "FIX", &Device_disablePdwPhaseSweepState, nullptr},
    {"SWEep", "SWE", &Device_enablePdwPhaseSweepState, nullptr},
};
constexpr Leaf phaseModeKeywords = keywordLeaf(phaseModes, QUIRK_UNMATCHED_113);

void phaseModeRow(TreeUnit& u, RowArg)
{
    if (pdwIndexedQuery<Device_isPdwPhaseSweepStateEnabledList, scpi_bool2str>(u))
        return;
    if (u.mode == SCPI_MODE_QUERY) {
        u.error = tree_getParameters(u, 0);
        if (!u.error)
            u.error = tree_answer(u, scpi_isEnumElement(Device_isPdwPhaseSweepStateEnabled) ? "SWE" : "FIX");
        return;
    }
    tree_runEnumeration(u, phaseModeKeywords);
}
constexpr Leaf phaseModeLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = phaseModeRow};

// ---------------------------------------------------------------- PDW: rows of their own

// One PDW word (address and word, two numbers, to the slot as it is, with
// both printed) or one "#" header, whose block goes to the PDW sink
// through the upload rules; no other form.
void dataRow(TreeUnit& u, RowArg)
{
    char* first = nullptr;
    char* second = nullptr;
    u.error = tree_getTwoOrFewer(u, &first, &second, true);
    if (u.error)
        return;
    if (first && second) {
        uint32_t address = 0, word = 0;
        if (!isDigit(first[0]) || !isDigit(second[0])) {
            u.error = -224;
            return;
        }
        u.error = scpi_str2uint(first, &address);
        if (u.error)
            return;
        printd("[SOUR]:PDW:DATA address = %d\n", int(address));
        u.error = scpi_str2uint(second, &word);
        if (u.error)
            return;
        printd("[SOUR]:PDW:DATA parameter = %d\n", int(word));
        u.error = op_callStatus(Device_setPdwSingleAddress, u.device, address, word);
        return;
    }
    if (!first || first[0] != '#' || !isDigit(first[1])) {
        u.error = -224;
        return;
    }
    u.error = upload_checkHeader(first);
    const bool bound = isBound(Device_writePdwBlockData) && isBound(Device_closePdwBlockData);
    const UploadSink sink{.chunk = upload_chunkOf<Device_writePdwBlockData>,
                          .chunkContext = u.device,
                          .done = upload_doneOf<Device_closePdwBlockData>,
                          .doneContext = u.device};
    upload_receive(u.link, u.error, first, bound ? &sink : nullptr);
}

// The waveform sequence is not offered: the node answers -113 in every form.
void noSequenceRow(TreeUnit& u, RowArg)
{
    u.error = -113;
}

constexpr Leaf dataLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = dataRow};
constexpr Leaf noSequenceLeaf{.forms = FORM_ANY, .pattern = Pattern::Handler, .handler = noSequenceRow};
// The end of a configuration and the list's deletion: their parameters are
// not read.
constexpr Leaf configEndLeaf{.forms = FORM_SET,
                             .pattern = Pattern::DeviceAction,
                             .quirks = QUIRK_ANY_PARAMS,
                             .op = &Device_setPdwConfigEnd};
constexpr Leaf listDeleteLeaf{.forms = FORM_SET,
                              .pattern = Pattern::DeviceAction,
                              .quirks = QUIRK_ANY_PARAMS,
                              .op = &Device_deletePdwList};
// The list count: 0 is INFinite.
constexpr Leaf listCountLeaf{
    .forms = FORM_BOTH,
    .pattern = Pattern::Handler,
    .handler = tree_countRow,
    .arg = {.data = TYPED_LEAF(Uint32, Device_getPdwListCount, Device_setPdwListCount, Device_getPdwListCountMin,
                               Device_getPdwListCountMax)}};

// ---------------------------------------------------------------- PDW: keyword rows

// CONTrol is the single mode by another name.
constexpr EnumValue pdwModes[] = {
    {"LIST", "LIST", &Device_setPdwModeList, &Device_isPdwModeList},
    {"STReam", "STR", &Device_setPdwModeStream, &Device_isPdwModeStream},
    {"SINGle", "SING", &Device_setPdwModeSingle, &Device_isPdwModeSingle},
    {"CONTrol", "SING", &Device_setPdwModeSingle, nullptr},
};
constexpr EnumValue startTimeModes[] = {
    {"RELative", "REL", &Device_disablePdwStartTimeModeAbsolute, &Device_isPdwStartTimeModeRelative},
    {"ABSolute", "ABS", &Device_enablePdwStartTimeModeAbsolute, &Device_isPdwStartTimeModeAbsolute},
};
constexpr EnumValue triggerSlopes[] = {
    {"POSitive", "POS", &Device_setPdwTriggerExternalSlopePositive, &Device_getPdwTriggerExternalSlopePositive},
    {"NEGative", "NEG", &Device_setPdwTriggerExternalSlopeNegative, &Device_getPdwTriggerExternalSlopeNegative},
    {"ANY", "ANY", &Device_setPdwTriggerExternalSlopeAny, &Device_getPdwTriggerExternalSlopeAny},
};
constexpr EnumValue triggerExternalSources[] = {
    {"MF1", "MF1", &Device_setPdwTriggerExternalSourceMf1, &Device_getPdwTriggerExternalSourceMf1},
    {"MF2", "MF2", &Device_setPdwTriggerExternalSourceMf2, &Device_getPdwTriggerExternalSourceMf2},
};
constexpr EnumValue triggerPolarities[] = {
    {"NORMal", "NORM", &Device_setPdwTriggerOutputPolarityNormal, &Device_isPdwTriggerOutputPolarityNormal},
    {"INVerted", "INV", &Device_setPdwTriggerOutputPolarityInverted, &Device_isPdwTriggerOutputPolarityInverted},
};
constexpr EnumValue triggerSources[] = {
    {"IMMediate", "IMM", &Device_setPdwTriggerSourceImmediate, &Device_getPdwTriggerSourceImmediate},
    {"EXTernal", "EXT", &Device_setPdwTriggerSourceExternal, &Device_getPdwTriggerSourceExternal},
    {"BUS", "BUS", &Device_setPdwTriggerSourceBus, &Device_getPdwTriggerSourceBus},
    {"SYNChronous", "SYNC", &Device_setPdwTriggerSourceSynchronous, &Device_getPdwTriggerSourceSynchronous},
};
constexpr Leaf pdwModeLeaf = keywordLeaf(pdwModes, QUIRK_UNMATCHED_113);
constexpr Leaf startTimeModeLeaf = keywordLeaf(startTimeModes, QUIRK_UNMATCHED_113);
constexpr Leaf triggerSlopeLeaf = keywordLeaf(triggerSlopes);
constexpr Leaf triggerExternalSourceLeaf = keywordLeaf(triggerExternalSources);
constexpr Leaf triggerPolarityLeaf = keywordLeaf(triggerPolarities);
constexpr Leaf triggerSourceLeaf = keywordLeaf(triggerSources);

// ---------------------------------------------------------------- PDW: the tables

constexpr PushList statePushes = push_list({hcupdate_pdwState, hcupdate_rfOutputState});

constexpr auto conditionChildren = tree_children({
    TYPED_ROW(Uint32, "DISCarded", Device_getPdwConditionDiscarded),
});
constexpr auto configureChildren = tree_children({
    {.keyword = "END", .leaf = &configEndLeaf},
});
constexpr auto listChildren = tree_children({
    {.keyword = "COUNt", .leaf = &listCountLeaf},
    {.keyword = "DELete", .leaf = &listDeleteLeaf},
});
constexpr auto outputChildren = tree_children({
    PDW_ROW(Bool, "STATe", Device_isPdwOutputStateEnabledList, scpi_bool2str, Device_isPdwOutputStateEnabled,
            Device_enablePdwOutputState, Device_disablePdwOutputState),
});
constexpr auto phaseChildren = tree_children({
    {.keyword = "MODE", .leaf = &phaseModeLeaf},
    PDW_ROW(Angle, "STEP", Device_getPdwPhaseStepList, scpi_zr_angle2str, Device_getPdwPhaseStep,
            Device_setPdwPhaseStep, Device_getPdwCarrierPhaseMin, Device_getPdwCarrierPhaseMax),
});
constexpr auto simulationChildren = tree_children({
    TYPED_ROW(Time, "TIME", Device_getPdwSimulationTime, noSlot, Device_getPdwStartTimeMin,
              Device_getPdwStartTimeMax),
});
constexpr auto startTimeChildren = tree_children({
    {.keyword = "MODE", .leaf = &startTimeModeLeaf},
});
constexpr auto startChildren = tree_children({
    {.keyword = "TIME",
     .children = startTimeChildren,
     .leaf = PDW_LEAF(Time, Device_getPdwStartTimeList, scpi_zr_time2str, Device_getPdwStartTime,
                      Device_setPdwStartTime, Device_getPdwStartTimeMin, Device_getPdwStartTimeMax),
     .flags = NODE_LEAF_FIRST},
});
constexpr auto streamChildren = tree_children({
    TYPED_ROW(Uint32, "COUNt", Device_getPdwStreamCount, noSlot, Device_getPdwStreamCountMin,
              Device_getPdwStreamCountMax),
});
constexpr auto sweepChildren = tree_children({
    PDW_ROW(Time, "DWELl", Device_getPdwSweepDwellTimeList, scpi_zr_time2str, Device_getPdwSweepDwellTime,
            Device_setPdwSweepDwellTime, Device_getPdwSweepDwellTimeMin, Device_getPdwSweepDwellTimeMax),
    PDW_ROW(Time, "STEP", Device_getPdwSweepStepTimeList, scpi_zr_time2str, Device_getPdwSweepStepTime,
            Device_setPdwSweepStepTime, Device_getPdwSweepStepTimeMin, Device_getPdwSweepStepTimeMax),
});

// EXTernal:DELay and DELay are one setting.
constexpr const Leaf* triggerDelayLeaf = TYPED_LEAF(Time, Device_getPdwTriggerDelay, Device_setPdwTriggerDelay,
                                                    Device_getPdwTriggerDelayMin, Device_getPdwTriggerDelayMax);
constexpr auto triggerExternalChildren = tree_children({
    {.keyword = "DELay", .leaf = triggerDelayLeaf},
    {.keyword = "SLOPe", .leaf = &triggerSlopeLeaf},
    {.keyword = "SOURce", .leaf = &triggerExternalSourceLeaf},
});
constexpr auto triggerInitChildren = tree_children({
    {.keyword = "IMMediate", .kind = NodeKind::Optional, .leaf = ACTION_LEAF(Device_initPdwTriggerImmediate)},
    TYPED_ROW(Bool, "CONTinuous", Device_isPdwTriggerInitiateContinuousEnabled,
              Device_enablePdwTriggerInitiateContinuous, Device_disablePdwTriggerInitiateContinuous),
});
constexpr auto triggerOutputChildren = tree_children({
    TYPED_ROW(Time, "DELay", Device_getPdwTriggerOutputDelay, Device_setPdwTriggerOutputDelay,
              Device_getPdwTriggerOutputDelayMin, Device_getPdwTriggerOutputDelayMax),
    {.keyword = "POLarity", .leaf = &triggerPolarityLeaf},
    TYPED_ROW(Time, "PWIDth", Device_getPdwTriggerOutputWidth, Device_setPdwTriggerOutputWidth,
              Device_getPdwTriggerOutputWidthMin, Device_getPdwTriggerOutputWidthMax),
});
constexpr auto triggerSequenceChildren = tree_children({
    {.keyword = "IMMediate", .kind = NodeKind::Optional, .leaf = ACTION_LEAF(Device_executePdwTriggerImmediate)},
    ACTION_ROW("ABORt", Device_abortPdwTrigger),
    {.keyword = "DELay", .leaf = triggerDelayLeaf},
    {.keyword = "EXTernal", .children = triggerExternalChildren},
    {.keyword = "INIT", .children = triggerInitChildren},
    {.keyword = "OUTPut", .children = triggerOutputChildren},
    {.keyword = "SOURce", .leaf = &triggerSourceLeaf},
});
// [SEQuence] is an optional node (no branch state): its children are tried
// whether it was written or not.
constexpr auto triggerChildren = tree_children({
    {.keyword = "SEQuence", .kind = NodeKind::Optional, .children = triggerSequenceChildren},
});
constexpr auto waveformChildren = tree_children({
    PDW_ROW(Bool, "STATe", Device_isPdwWaveStateEnabledList, scpi_bool2str, Device_isPdwWaveStateEnabled,
            Device_enablePdwWaveState, Device_disablePdwWaveState),
    PDW_ROW(Uint32, "WSEGment", Device_getPdwWaveSegmentIdList, scpi_uint2str, Device_getPdwWaveSegmentId,
            Device_setPdwWaveSegmentId, Device_getIqSegMin, Device_getIqSegMax),
    {.keyword = "WSEQuence", .leaf = &noSequenceLeaf},
});

constexpr auto pdwChildren = tree_children({
    {.keyword = "CONDition", .children = conditionChildren},
    {.keyword = "CONFigure", .children = configureChildren},
    {.keyword = "DATA", .leaf = &dataLeaf},
    PDW_ROW(Freq, "FREQuency", Device_getPdwCarrierFrequencyList, scpi_zr_freq2str, Device_getPdwCarrierFrequency,
            Device_setPdwCarrierFrequency, Device_getFrequencyMin, Device_getFrequencyMax),
    {.keyword = "LIST", .children = listChildren},
    PDW_ROW(Uint32, "MARKer", Device_getPdwMarkerBitsList, scpi_uint2str, Device_getPdwMarkerBits,
            Device_setPdwMarkerBits, Device_getPdwMarkerBitsMin, Device_getPdwMarkerBitsMax),
    {.keyword = "MODE", .leaf = &pdwModeLeaf},
    {.keyword = "OUTPut", .children = outputChildren},
    {.keyword = "PHASe",
     .children = phaseChildren,
     .leaf = PDW_LEAF(Angle, Device_getPdwCarrierPhaseList, scpi_zr_angle2str, Device_getPdwCarrierPhase,
                      Device_setPdwCarrierPhase, Device_getPdwCarrierPhaseMin, Device_getPdwCarrierPhaseMax),
     .flags = NODE_LEAF_FIRST},
    PDW_ROW(Pow, "POWer", Device_getPdwOutputPowerList, scpi_zr_pow2str, Device_getPdwOutputPower,
            Device_setPdwOutputPower, Device_getPowerMin, Device_getPowerMax),
    PDW_ROW(Time, "PWIDth", Device_getPdwPulseWidthList, scpi_zr_time2str, Device_getPdwPulseWidth,
            Device_setPdwPulseWidth, Device_getPdwPulseWidthMin, Device_getPdwPulseWidthMax),
    {.keyword = "SIMulation", .children = simulationChildren},
    {.keyword = "STARt", .children = startChildren},
    {.keyword = "STATe",
     .leaf = TYPED_LEAF_PUSHES(Bool, statePushes, 0, Device_isPdwStateEnabled, Device_enablePdwState,
                               Device_disablePdwState)},
    {.keyword = "STReam", .children = streamChildren},
    {.keyword = "SWEep", .children = sweepChildren},
    {.keyword = "TRIGger", .children = triggerChildren},
    {.keyword = "WAVeform", .children = waveformChildren},
});

#undef PDW_ROW
#undef PDW_LEAF

// ---------------------------------------------------------------- FCPort

// The word width: the keywords 8Bits and 16Bits, or the number 8 or 16
// (any other number is -224). The query answers the width as a number.
constexpr EnumValue fcpModes[] = {
    {"8Bits", "8", &Device_setFcpMode8bits, &Device_isFcpMode8bits},
    {"16Bits", "16", &Device_setFcpMode16bits, &Device_isFcpMode16bits},
};
constexpr Leaf fcpModeKeywords = keywordLeaf(fcpModes);

void fcpModeRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY || tree_isOnlyParam(u, "8Bits") || tree_isOnlyParam(u, "16Bits")) {
        tree_runEnumeration(u, fcpModeKeywords);
        return;
    }
    uint32_t bits = 0;
    u.error = tree_getUnsigned(u, &bits);
    if (u.error)
        return;
    u.error = bits == 8    ? scpi_setEnumElement(Device_setFcpMode8bits)
              : bits == 16 ? scpi_setEnumElement(Device_setFcpMode16bits)
                           : -224;
}

// The port's diagnostics: the query sends the device's report file as block
// data (behind the "#" header when it has no parameter, else in the binary
// framing) and reports no error whatever came of it; the setting has the
// device print the report. Neither is a setting to journal.
void fcpDiagnosticRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        (void)scpi_exec_startBdSend_file(u.link, tolv_logicalPath(TOLV_PATH_FCP_DIAG), nullptr, nullptr);
        if (tree_getParameters(u, 0) == 0)
            (void)scpi_exec_bdSend_asciiHeader(u.link);
        u.error = 0;
        return;
    }
    if (tree_getParameters(u, 0) != 0) {
        u.error = -113;
        return;
    }
    u.error = isBound(Device_printFcpDiag) ? Device_printFcpDiag(u.device) : -190;
}

constexpr Leaf fcpModeLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = fcpModeRow};
constexpr Leaf fcpDiagnosticLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED, .handler = fcpDiagnosticRow};

constexpr EnumValue directions[] = {
    {"MASTer", "MAST", &Device_setFcpDirMaster, &Device_isFcpDirMaster},
    {"SLAVe", "SLAV", &Device_setFcpDirSlave, &Device_isFcpDirSlave},
};
constexpr Leaf directionLeaf = keywordLeaf(directions, QUIRK_UNMATCHED_113 | PUSHED, hcupdate_fcpDir);

constexpr auto controlChildren = tree_children({
    TYPED_ROW(Bool, "AMPLitude", Device_isFcpAmplCtrlEnabled, Device_enableFcpAmplCtrl, Device_disableFcpAmplCtrl),
    TYPED_ROW(Bool, "FREQuency", Device_isFcpFreqCtrlEnabled, Device_enableFcpFreqCtrl, Device_disableFcpFreqCtrl),
    TYPED_ROW(Bool, "LIST", Device_isFcpListCtrlEnabled, Device_enableFcpListCtrl, Device_disableFcpListCtrl),
});
constexpr auto fcpStreamChildren = tree_children({
    TYPED_ROW(Uint32, "CALibrate", noSlot, Device_setFcpInDelay),
    TYPED_ROW_PUSH(Bool, "CDW", hcupdate_fcpStreamCdw, Device_isFcpStreamCdw, Device_enableFcpStreamCdw,
                   Device_disableFcpStreamCdw),
    TYPED_ROW_PUSH(Bool, "IQ", hcupdate_fcpStreamIQ, Device_isFcpStreamIQ, Device_enableFcpStreamIQ,
                   Device_disableFcpStreamIQ),
    TYPED_ROW_PUSH(Bool, "PDW", hcupdate_fcpStreamPdw, Device_isFcpStreamPdw, Device_enableFcpStreamPdw,
                   Device_disableFcpStreamPdw),
    TYPED_ROW_PUSH(Bool, "SEGment", hcupdate_fcpStreamSegment, Device_isFcpStreamSegment,
                   Device_enableFcpStreamSegment, Device_disableFcpStreamSegment),
});
constexpr auto testChildren = tree_children({
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF(Bool, Device_isFcpTest, Device_enableFcpTest, Device_disableFcpTest)},
});

constexpr auto fcpChildren = tree_children({
    {.keyword = "MODE", .leaf = &fcpModeLeaf},
    {.keyword = "CONTrol", .children = controlChildren},
    {.keyword = "DIAGnostic", .leaf = &fcpDiagnosticLeaf},
    {.keyword = "DIRection", .leaf = &directionLeaf},
    {.keyword = "STReam", .children = fcpStreamChildren},
    {.keyword = "TEST", .children = testChildren},
});

}  // namespace

constexpr Node sourcePdwNode{.keyword = "PDW", .children = pdwChildren};
constexpr Node sourceFcpNode{.keyword = "FCPort", .children = fcpChildren};

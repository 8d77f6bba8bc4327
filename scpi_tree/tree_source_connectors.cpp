// [SOURce]:MF, MF<n> and AIN<n>: the multi-function connectors of the
// signal generators (each an output of a selectable signal, or an input)
// and the analog IQ inputs. The suffix selects the channel in the device
// before the leaf runs, and the rows' pushes carry it. The analyser binds
// none of these operations: there the rows end with -113, the inputs'
// actions with -190.
#include "device/device_table.h"
#include "remote/panel/zrhcupdate.h"
#include "scpi_tree/tree_source.h"

namespace {

constexpr uint32_t ANY_FORM = QUIRK_PUSH_ANY_FORM;

// ---------------------------------------------------------------- MF and MF<n>

constexpr EnumValue arbitrarySources[] = {
    {"MARKer", "MARK", &Device_setMultiFunctionOutputArbitrarySourceMarker,
     &Device_isMultiFunctionOutputArbitrarySourceMarker},
    {"TRIGger", "TRIG", &Device_setMultiFunctionOutputArbitrarySourceTrigger,
     &Device_isMultiFunctionOutputArbitrarySourceTrigger},
};
// The video source is answered in full.
constexpr EnumValue pdwSources[] = {
    {"TRIGger", "TRIG", &Device_setMultiFunctionOutputPdwSourceTrigger, &Device_isMultiFunctionOutputPdwSourceTrigger},
    {"MARKer", "MARK", &Device_setMultiFunctionOutputPdwSourceMarker, &Device_isMultiFunctionOutputPdwSourceMarker},
    {"VIDeo", "VIDEO", &Device_setMultiFunctionOutputPdwSourceVideo, &Device_isMultiFunctionOutputPdwSourceVideo},
};
constexpr EnumValue pulmSources[] = {
    {"VIDeo", "VID", &Device_setMultiFunctionOutputPulmSourceVideo, &Device_isMultiFunctionOutputPulmSourceVideo},
};
constexpr EnumValue outputSources[] = {
    {"LOW", "LOW", &Device_setMultiFunctionOutputSourceLow, &Device_isMultiFunctionOutputSourceLow},
    {"HIGH", "HIGH", &Device_setMultiFunctionOutputSourceHigh, &Device_isMultiFunctionOutputSourceHigh},
    {"PULModulation", "PULM", &Device_setMultiFunctionOutputSourcePulm, &Device_isMultiFunctionOutputSourcePulm},
    {"ARBitrary", "ARB", &Device_setMultiFunctionOutputSourceArbitrary,
     &Device_isMultiFunctionOutputSourceArbitrary},
    {"SWEep", "SWE", &Device_setMultiFunctionOutputSourceSweep, &Device_isMultiFunctionOutputSourceSweep},
    {"PDW", "PDW", &Device_setMultiFunctionOutputSourcePdw, &Device_isMultiFunctionOutputSourcePdw},
};
constexpr EnumValue sweepSources[] = {
    {"VALid", "VAL", &Device_setMultiFunctionOutputSweepSourceValid, &Device_isMultiFunctionOutputSweepSourceValid},
    {"TRIGger", "TRIG", &Device_setMultiFunctionOutputSweepSourceTrigger,
     &Device_isMultiFunctionOutputSweepSourceTrigger},
};
// A keyword outside the list is ignored and the current source still
// pushed, but for the PDW source.
constexpr Leaf arbitrarySourceLeaf =
    indexedKeywordLeaf(arbitrarySources, 0, hcupdate_multiFunctionArbitrarySource);
constexpr Leaf pdwSourceLeaf = indexedKeywordLeaf(pdwSources, QUIRK_UNMATCHED_113, hcupdate_multiFunctionPdwSource);
constexpr Leaf pulmSourceLeaf = indexedKeywordLeaf(pulmSources, 0, hcupdate_multiFunctionPulmSource);
constexpr Leaf outputSourceLeaf = indexedKeywordLeaf(outputSources, 0, hcupdate_multiFunctionSource);
constexpr Leaf sweepSourceLeaf = indexedKeywordLeaf(sweepSources, 0, hcupdate_multiFunctionSweepSource);

constexpr auto mfCountChildren = tree_children({
    TYPED_ROW(Uint32, "COUNt", Device_getMultiFunctionChannels, noSlot, Device_getMultiFunctionChannels,
              Device_getMultiFunctionChannels),
});

constexpr auto inputChildren = tree_children({
    TYPED_ROW(Bool, "STATe", Device_isMultiFunctionInputState),
});
constexpr auto arbitraryChildren = tree_children({
    {.keyword = "SOURce", .leaf = &arbitrarySourceLeaf},
});
constexpr auto markChildren = tree_children({
    {.keyword = "SOURce",
     .leaf = TYPED_LEAF_INDEX_PUSH(Uint32, hcupdate_multiFunctionMarkerChannel, 0,
                                   Device_getMultiFunctionOutputMarkerChannel,
                                   Device_setMultiFunctionOutputMarkerChannel,
                                   Device_getMultiFunctionOutputMarkerChannelMin,
                                   Device_getMultiFunctionOutputMarkerChannelMax)},
});
constexpr auto pdwMarkChildren = tree_children({
    {.keyword = "SOURce",
     .leaf = TYPED_LEAF_INDEX_PUSH(Uint32, hcupdate_multiFunctionPdwMarkerSource, 0,
                                   Device_getMultiFunctionOutputPdwMarkerChannel,
                                   Device_setMultiFunctionOutputPdwMarkerChannel,
                                   Device_getMultiFunctionOutputPdwMarkerChannelMin,
                                   Device_getMultiFunctionOutputPdwMarkerChannelMax)},
});
constexpr auto pdwChildren = tree_children({
    {.keyword = "MARK", .children = pdwMarkChildren},
    {.keyword = "SOURce", .leaf = &pdwSourceLeaf},
});
constexpr auto pulmChildren = tree_children({
    {.keyword = "SOURce", .leaf = &pulmSourceLeaf},
});
constexpr auto sweepChildren = tree_children({
    {.keyword = "SOURce", .leaf = &sweepSourceLeaf},
});
constexpr auto outputChildren = tree_children({
    {.keyword = "ARB", .children = arbitraryChildren},
    {.keyword = "MARK", .children = markChildren},
    {.keyword = "PDW", .children = pdwChildren},
    {.keyword = "PULM", .children = pulmChildren},
    {.keyword = "STATe",
     .leaf = TYPED_LEAF_INDEX_PUSH(Bool, hcupdate_multiFunctionState, 0, Device_isMultiFunctionOutputEnabled,
                                   Device_enableMultiFunctionOutput, Device_disableMultiFunctionOutput)},
    {.keyword = "SOURce", .leaf = &outputSourceLeaf},
    {.keyword = "SWEep", .children = sweepChildren},
});
constexpr auto mfIndexedChildren = tree_children({
    {.keyword = "INPut", .children = inputChildren},
    {.keyword = "OUTPut", .children = outputChildren},
});

// ---------------------------------------------------------------- AIN<n>

// The inputs' actions (zero calibration, the hold flags' resets) run in
// either form, without parameter; a parameter or an unbound operation is
// -190. They are no setting: a settings read-back must not run them again.
void ainActionRow(TreeUnit& u, RowArg arg)
{
    DeviceIntOp op = *static_cast<const DeviceIntOp*>(arg.data);
    if (tree_getParameters(u, 0) != 0) {
        u.error = -190;
        return;
    }
    u.error = isBound(op) ? op(u.device) : -190;
}
template <auto& Slot>
inline constexpr Leaf ainActionLeaf{.forms = FORM_BOTH,
                                    .pattern = Pattern::Handler,
                                    .quirks = QUIRK_NOT_JOURNALLED,
                                    .handler = ainActionRow,
                                    .arg = {.data = &Slot}};

constexpr EnumValue ainSources[] = {
    {"IIN", "IIN", &Device_setAinSourceIin, &Device_isAinSourceIin},
    {"QIN", "QIN", &Device_setAinSourceQin, &Device_isAinSourceQin},
};
constexpr Leaf ainSourceLeaf = indexedKeywordLeaf(ainSources, QUIRK_UNMATCHED_113, hcupdate_ainSource);

constexpr auto calibrateChildren = tree_children({
    {.keyword = "ZERO", .leaf = &ainActionLeaf<Device_setAinCalibrateZero>},
});
constexpr auto oloadHoldChildren = tree_children({
    {.keyword = "RESet", .leaf = &ainActionLeaf<Device_setAinOloadHoldReset>},
    TYPED_ROW(Bool, "STATe", Device_getAinOloadHoldState),
});
constexpr auto oloadChildren = tree_children({
    {.keyword = "HOLD", .children = oloadHoldChildren},
    TYPED_ROW(Bool, "STATe", Device_getAinOloadState),
});
constexpr auto ovrHoldChildren = tree_children({
    {.keyword = "RESet", .leaf = &ainActionLeaf<Device_setAinOvrHoldReset>},
    TYPED_ROW(Bool, "STATe", Device_getAinOvrHoldState),
});
constexpr auto ovrChildren = tree_children({
    {.keyword = "HOLD", .children = ovrHoldChildren},
    TYPED_ROW(Bool, "STATe", Device_getAinOvrState),
});
// Gain, offset and state are pushed after a query too; the state's push
// names no input.
constexpr auto ainChildren = tree_children({
    {.keyword = "CALibrate", .children = calibrateChildren},
    {.keyword = "GAIN",
     .leaf = TYPED_LEAF_INDEX_PUSH(Double, hcupdate_ainGain, ANY_FORM, Device_getAinGain, Device_setAinGain,
                                   Device_getAinGainMin, Device_getAinGainMax)},
    {.keyword = "OFFSet",
     .leaf = TYPED_LEAF_INDEX_PUSH(Double, hcupdate_ainOffset, ANY_FORM, Device_getAinOffset, Device_setAinOffset,
                                   Device_getAinOffsetMin, Device_getAinOffsetMax)},
    {.keyword = "OLOad", .children = oloadChildren},
    {.keyword = "OVR", .children = ovrChildren},
    {.keyword = "SOURce", .leaf = &ainSourceLeaf},
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF_PUSH_QUIRKS(Bool, hcupdate_ainState, ANY_FORM, Device_isAinStateEnabled,
                                    Device_enableAinState, Device_disableAinState)},
    TYPED_ROW(Double, "VOLTage", Device_getAinVoltage, noSlot, Device_getAinVoltageMin, Device_getAinVoltageMax),
});

}  // namespace

// MF without a suffix has only the channel count; MF<n> selects its
// connector first (only connector 1 while the selection is unbound), AIN<n>
// its input (a failed selection is the unit's error until the leaf's own
// result replaces it).
constexpr Node sourceMfNode{.keyword = "MF", .children = mfCountChildren};
constexpr Node sourceMfIndexedNode{.keyword = "MF",
                                   .kind = NodeKind::Indexed,
                                   .children = mfIndexedChildren,
                                   .indexRule = {&Device_setMultiFunctionIndex, IndexUnbound::FirstOnly}};
constexpr Node sourceAinNode{.keyword = "AIN",
                             .kind = NodeKind::Indexed,
                             .children = ainChildren,
                             .indexRule = {&Device_setAnalogInputChannel, IndexUnbound::Selection}};

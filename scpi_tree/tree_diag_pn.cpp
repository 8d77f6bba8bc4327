// DIAGnostic rows of the phase-noise path: PN (input attenuation and
// preamplifier, the digitiser's cross-correlation settings, the IF, the
// lock timing, the reference loops' filter and mode, the mixer, the VCO
// sensitivities, the measurement's timing reports), LOCKhelper,
// PREAmplifier and PREThreshold.
#include <cstdint>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_diagnostic.h"

namespace {

// ---------------------------------------------------------------- FD

// The channel: a wrong count of the setting and an unknown keyword are
// both -113.
constexpr EnumValue channels[] = {
    {"A", "A", &Device_setFdChannelAOnly, &Device_isFdChannelAOnly},
    {"B", "B", &Device_setFdChannelBOnly, &Device_isFdChannelBOnly},
    {"XCORr", "XCOR", &Device_setFdChannelCrosscorrelation, &Device_isFdChannelCrosscorrelation},
};
constexpr Leaf channelLeaf{.forms = FORM_BOTH,
                           .pattern = Pattern::Enumeration,
                           .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113,
                           .values = channels};
constexpr auto fdChildren = tree_children({
    {.keyword = "CHANnel", .leaf = &channelLeaf},
    TYPED_ROW(Uint32, "STAGes", Device_getFdStages, Device_setFdStages, Device_getFdStagesMin, Device_getFdStagesMax),
});
// The stage as written (the digitiser refuses the ones it does not have).
constexpr auto fdStageChildren = tree_children({
    TYPED_ROW(IndexUint32, "CORRelations", Device_getFdCorrelations, Device_setFdCorrelations),
    TYPED_ROW(IndexUint32, "SAMPles", Device_getFdSamplesCount, Device_setFdSamplesCount),
});

// ---------------------------------------------------------------- LOCK, LOOP

// Settings of slots the analyser does not bind: only parsing errors are
// reported; a slot that is not there is -113, a result is not used.
void lockTimeRow(TreeUnit& u, RowArg)
{
    char* first = nullptr;
    char* second = nullptr;
    uint32_t a = 0, b = 0;
    int result = tree_getParameters(u, 2, &first, &second);
    if (!result)
        result = scpi_str2uint(first, &a);
    if (!result)
        result = scpi_str2uint(second, &b);
    if (result) {
        u.error = result;
        return;
    }
    if (!isBound(Device_setLockWaitTime))
        return;
    Device_setLockWaitTime(u.device, a, b);
    u.error = 0;
}

// K1 and K2 of the fast lock: the factor's number is the tag.
void fastLockRow(TreeUnit& u, RowArg arg)
{
    char* parameter = nullptr;
    float factor = 0;
    int result = tree_getParameters(u, 1, &parameter);
    if (!result)
        result = scpi_str2float(parameter, &factor);
    if (result) {
        u.error = result;
        return;
    }
    if (!isBound(Device_setFastLockFactor))
        return;
    Device_setFastLockFactor(u.device, arg.tag, factor);
    u.error = 0;
}

// The capacitor list: the slot is tested before the parameters.
void capacitorListRow(TreeUnit& u, RowArg)
{
    if (!isBound(Device_getLoopCListStr))
        return;
    u.error = tree_getParameters(u, 0);
    if (!u.error)
        u.error = tree_answerText(u, Device_getLoopCListStr);
}

constexpr Leaf lockTimeLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = lockTimeRow};
constexpr Leaf k1Leaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = fastLockRow, .arg = {.tag = 1}};
constexpr Leaf k2Leaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = fastLockRow, .arg = {.tag = 2}};
constexpr Leaf capacitorListLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = capacitorListRow};

constexpr auto lockChildren = tree_children({{.keyword = "TIME", .leaf = &lockTimeLeaf}});
constexpr auto correctionChildren = tree_children({
    {.keyword = "K1", .leaf = &k1Leaf},
    {.keyword = "K2", .leaf = &k2Leaf},
});
constexpr auto capacityChildren = tree_children({{.keyword = "LIST", .leaf = &capacitorListLeaf}});
constexpr auto loopChildren = tree_children({
    {.keyword = "CORRection", .children = correctionChildren},
    {.keyword = "CAPacity",
     .children = capacityChildren,
     .leaf = TYPED_LEAF(Uint32, noSlot, Device_selectLoopC),
     .flags = NODE_LEAF_FIRST},
    NUMBER_SETTING_ROW("C", Device_selectLoopC, uint32_t),
    NUMBER_SETTING_ROW("R1", Device_setResistance, uint32_t, 1),
    NUMBER_SETTING_ROW("R2", Device_setResistance, uint32_t, 2),
    NUMBER_SETTING_ROW("R3", Device_setResistance, uint32_t, 3),
});

// ---------------------------------------------------------------- MEAS

// The engine's information texts: the count error is kept, but the text
// is made in any case; then the error, or the text through the tree's
// text buffer (-400 when it does not fit).
void measurementTextRow(TreeUnit& u, RowArg arg)
{
    TextOp print = *static_cast<const TextOp*>(arg.data);
    if (!isBound(print))
        return;
    int countError = tree_getParameters(u, 0);
    char* text = tree_text();
    print(u.device, text);
    text[TREE_TEXT_SIZE - 1] = 0;
    u.error = countError ? countError : tree_answer(u, text);
}

constexpr Leaf measurementInfoLeaf{.forms = FORM_QUERY,
                                   .pattern = Pattern::Handler,
                                   .handler = measurementTextRow,
                                   .arg = {.data = &Automeasure_printPnMeasInfo}};
constexpr Leaf measurementTimesLeaf{.forms = FORM_QUERY,
                                    .pattern = Pattern::Handler,
                                    .handler = measurementTextRow,
                                    .arg = {.data = &Automeasure_printTimes}};
constexpr auto measurementChildren = tree_children({
    {.keyword = "INFO", .leaf = &measurementInfoLeaf},
    {.keyword = "FTIM", .leaf = &measurementTimesLeaf},
    {.keyword = "TIME",
     .leaf = TYPED_LEAF(Int, Automeasure_getLastMeasurementTimeMs),
     .guard = TREE_BOUND(Automeasure_getLastMeasurementTimeMs)},
    TYPED_ROW(Int, "LTIM", Automeasure_getLockTimeMs),
});

// ---------------------------------------------------------------- MIXer, MODE

constexpr CodeWord mixerAnswers[] = {{"LOW", 1}, {"HIGH", 2}};
constexpr CodeRow mixerRow{.get = &Device_getMixerToCalibrate, .answers = mixerAnswers, .quirks = QUIRK_UNKNOWN_200};
// A keyword, or any number as the loop mode; the setter is called as it
// is and its result unused; a mode outside the table is -200.
constexpr CodeWord loopModeWords[] = {{"OPENloop", 1}, {"EXTOpen", 5}, {"PLL", 2}, {"QUADrature", 3}, {"HELPer", 4}};
constexpr CodeWord loopModeAnswers[] = {{"OPEN", 1}, {"EXTO", 5}, {"PLL", 2}, {"QUAD", 3}, {"HELP", 4}};
constexpr CodeRow loopModeRow{.set = &Device_selectPnLoopMode,
                              .get = &Device_getPnLoopMode,
                              .words = loopModeWords,
                              .answers = loopModeAnswers,
                              .quirks = QUIRK_UNMATCHED_NUMBER | QUIRK_NO_BOUND_TEST | QUIRK_RESULT_UNUSED |
                                        QUIRK_UNKNOWN_200};

// ---------------------------------------------------------------- VCO

constexpr auto highSensitivityChildren = tree_children({
    TYPED_ROW(Double, "SENSitivity", Device_getVco1000MSensitivity, Device_setVco1000MSensitivity),
});
constexpr auto lowNoiseChildren = tree_children({
    TYPED_ROW(Double, "SENSitivity", Device_getVco10MSensitivity, Device_setVco10MSensitivity),
});
constexpr auto normalChildren = tree_children({
    TYPED_ROW(Double, "SENSitivity", Device_getVco100MSensitivity, Device_setVco100MSensitivity),
});
constexpr auto vcoChildren = tree_children({
    {.keyword = "HIGHsensitivity", .children = highSensitivityChildren},
    {.keyword = "LOWNoise", .children = lowNoiseChildren},
    {.keyword = "NORMal", .children = normalChildren},
    TYPED_ROW(Double, "SENSitivity", Device_getVcoSensitivity, Device_setVcoSensitivity),
});

constexpr auto pnChildren = tree_children({
    TYPED_ROW(Uint32, "ASET", Device_getTotalStepAttenuation, Device_setTotalStepAttenuation),
    TYPED_ROW(Bool, "PREAmp", Device_isPreamplifierEnabled, Device_enablePreamplifier, Device_disablePreamplifier),
    {.keyword = "FD", .children = fdChildren},
    {.keyword = "FD", .kind = NodeKind::Indexed, .children = fdStageChildren},
    {.keyword = "IF", .leaf = TYPED_LEAF(Double, Device_getIF, Device_setIF), .guard = TREE_BOUND(Device_getIF)},
    {.keyword = "LOCK", .children = lockChildren},
    {.keyword = "LOOP", .children = loopChildren},
    {.keyword = "MEAS", .children = measurementChildren},
    CODE_ROW("MIXer", mixerRow),
    CODE_ROW("MODE", loopModeRow),
    TYPED_ROW(Double, "PD", Device_getPdFrequency),
    ACTION_ROW("PLOT", Automeasure_plotTimeData),
    // The number is passed as a double.
    NUMBER_SETTING_ROW("SENSitivity", Device_setRefSensitivity, uint32_t),
    {.keyword = "VCO", .children = vcoChildren},
    TYPED_ROW(Double, "VTUNe", Device_getIsTuneVoltage),
});

// ---------------------------------------------------------------- LOCKhelper

// The lock helper's voltage: index,voltage, else the voltage of helper 0;
// called as it is, the result unused.
void lockhelperVoltageRow(TreeUnit& u, RowArg)
{
    if (!Device_setLockhelperVoltage)
        return;
    char* parameters[3] = {};
    int got = 0;
    uint32_t index = 0;
    float volts = 0;
    int result = tree_getParametersOr(u, 2, 1, parameters, &got);
    if (!result && got == 2)
        result = scpi_str2uint(parameters[0], &index);
    if (!result)
        result = scpi_str2float(parameters[got - 1], &volts);
    if (result) {
        u.error = result;
        return;
    }
    op_callStatus(Device_setLockhelperVoltage, u.device, int(index), volts);
    u.error = 0;
}

// The slope: [index,] DOWN -1, RAMP 1 or OFF 0; another word is ignored.
constexpr CodeWord slopeWords[] = {{"DOWN", -1}, {"RAMP", 1}, {"OFF", 0}};

void lockhelperSlopeRow(TreeUnit& u, RowArg)
{
    if (!Device_setLockHelperSlope)
        return;
    char* parameters[3] = {};
    int got = 0;
    uint32_t index = 0;
    int result = tree_getParametersOr(u, 2, 1, parameters, &got);
    if (!result && got == 2)
        result = scpi_str2uint(parameters[0], &index);
    if (result) {
        u.error = result;
        return;
    }
    u.error = 0;
    for (const CodeWord& w : slopeWords) {
        if (scpi_isParam(w.word, parameters[got - 1])) {
            op_callStatus(Device_setLockHelperSlope, u.device, index, int(w.code));
            return;
        }
    }
}

constexpr Leaf lockhelperVoltageLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = lockhelperVoltageRow};
constexpr Leaf lockhelperSlopeLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = lockhelperSlopeRow};
constexpr auto lockhelperTimeChildren = tree_children({
    TYPED_ROW(Time, "DOWN", noSlot, Device_setLockHelperDownTime),
    TYPED_ROW(Time, "RAMP", noSlot, Device_setLockHelperRampTime),
    TYPED_ROW(Time, "DEL", noSlot, Device_setLockHelperDelayTime),
});
constexpr auto lockhelperChildren = tree_children({
    {.keyword = "VOLTage", .leaf = &lockhelperVoltageLeaf},
    {.keyword = "SLOPe", .leaf = &lockhelperSlopeLeaf},
    {.keyword = "TIME", .children = lockhelperTimeChildren},
});

}  // namespace

constexpr Node diagPnNode{.keyword = "PN", .children = pnChildren};
constexpr Node diagPreamplifierNode = TYPED_ROW(Bool, "PREAmplifier", Device_isPreamplifierEnabled,
                                                Device_enablePreamplifier, Device_disablePreamplifier);
// Only when the header ends at the indexed node; the suffix as written.
constexpr Node diagPreamplifierIndexNode{.keyword = "PREAmplifier",
                                         .kind = NodeKind::Indexed,
                                         .leaf = TYPED_LEAF(IndexBool, Device_isPreamplifierIndexEnabled,
                                                            Device_enablePreamplifierIndex,
                                                            Device_disablePreamplifierIndex),
                                         .flags = NODE_LEAF_FIRST};
constexpr Node diagPreThresholdNode =
    TYPED_ROW(Uint32, "PREThreshold", Device_getDivThresFrequency, Device_setDivThresFrequency);
constexpr Node diagLockhelperNode{.keyword = "LOCKhelper", .children = lockhelperChildren};

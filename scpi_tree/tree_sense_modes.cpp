// SENSe beside MODE and PN: the settings of the amplitude-, frequency- and
// baseband-noise modes, the spectrum and VCO modes, the mode-independent
// carrier with its searches, the reference oscillators, the signal paths
// and the baseband method. Each node takes its place in SENSe's child table
// (tree_sense_pn.cpp) through its entry there.
#include <cstdio>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/statusregister.h"
#include "scpi_tree/tree_nodes.h"

namespace {

// ---------------------------------------------------------------- AN, FN, BN

// The rows every noise mode has, on its own record (M: AN, FN or BN); the
// limits of counts, smoothing and spurs are the engine's common ones.
#define MODE_COUNT_ROWS(M)                                                                                         \
    TYPED_ROW(Int32, "AVERage", Automeasure_config##M##_getIterations, Automeasure_config##M##_setIterations,      \
              Automeasure_config_getMinIterations, Automeasure_config_getMaxIterations),                           \
        TYPED_ROW(Int32, "CORRelation", Automeasure_config##M##_getCorrelations,                                   \
                  Automeasure_config##M##_setCorrelations, Automeasure_config_getMinCorrelations,                  \
                  Automeasure_config_getMaxCorrelations)
// Points per decade takes its limits from the engine's common functions, so AN, FN and BN share
// one range, although each mode reads and writes its own record.
#define MODE_PPD_ROW(M)                                                                                            \
    TYPED_ROW(Int32, "PPD", Automeasure_config##M##_getPointsPerDecade, Automeasure_config##M##_setPointsPerDecade, \
              Automeasure_config_getMinPointsPerDecade, Automeasure_config_getMaxPointsPerDecade)
// Unlike the counts, the offset limits are asked of the mode's own record, so STARt and STOP can
// be bounded differently in each mode. The macro yields two rows with a comma between them and
// none behind, so it can stand in a longer list, as for AN and FN, or be the whole list, as for
// BN.
#define MODE_OFFSET_ROWS(M)                                                                                        \
    TYPED_ROW(Double, "STARt", Automeasure_config##M##_getOffsetMin, Automeasure_config##M##_setOffsetMin,         \
              Automeasure_config##M##_getMinOffsetMin, Automeasure_config##M##_getMaxOffsetMin),                   \
        TYPED_ROW(Double, "STOP", Automeasure_config##M##_getOffsetMax, Automeasure_config##M##_setOffsetMax,      \
                  Automeasure_config##M##_getMinOffsetMax, Automeasure_config##M##_getMaxOffsetMax)
// The two rows differ in shape: the Double row names getter, setter, minimum and maximum, the Bool
// row getter, enable and disable. A switch therefore has no setter that takes a value. The macro
// expands to a complete tree_children call, so its result has to be given a name before a node can
// refer to it.
#define MODE_SMOOTHING_CHILDREN(M)                                                                                 \
    tree_children({                                                                                                \
        TYPED_ROW(Double, "APERture", Automeasure_config##M##_getSmoothingAperture,                                \
                  Automeasure_config##M##_setSmoothingAperture, Automeasure_getMinSmoothingAperture,               \
                  Automeasure_getMaxSmoothingAperture),                                                            \
        TYPED_ROW(Bool, "STATe", Automeasure_config##M##_isSmoothingEnabled, Automeasure_config##M##_enableSmoothing, \
                  Automeasure_config##M##_disableSmoothing),                                                       \
    })
// Both exist only while the engine offers them.
#define MODE_SPURIOUS_CHILDREN(M)                                                                                  \
    tree_children({                                                                                                \
        {.keyword = "OMISsion",                                                                                    \
         .leaf = TYPED_LEAF(Bool, Automeasure_config##M##_isSpurOmissionEnabled,                                   \
                            Automeasure_config##M##_enableSpurOmission, Automeasure_config##M##_disableSpurOmission), \
         .guard = TREE_BOUND(Automeasure_config##M##_enableSpurOmission)},                                         \
        {.keyword = "THReshold",                                                                                   \
         .leaf = TYPED_LEAF(Double, Automeasure_config##M##_getSpurThreshold, Automeasure_config##M##_setSpurThreshold, \
                            Automeasure_getMinSpurThreshold, Automeasure_getMaxSpurThreshold),                     \
         .guard = TREE_BOUND(Automeasure_config##M##_setSpurThreshold)},                                           \
    })
// The carrier of AN and FN: a value with its switch, its search policy and
// the offset range.
#define MODE_FREQUENCY_CHILDREN(M)                                                                                 \
    tree_children({                                                                                                \
        TYPED_ROW(Bool, "AUTO", Automeasure_config##M##_isAutoFrequency, Automeasure_config##M##_enableAutoFrequency, \
                  Automeasure_config##M##_disableAutoFrequency),                                                   \
        DETECT_ROW("DETect", Automeasure_config##M##_setRedoFrequency, Automeasure_config##M##_getRedoFrequency), \
        MODE_OFFSET_ROWS(M),                                                                                       \
    })
// Kept apart from MODE_FREQUENCY_CHILDREN because one node needs both: the leaf serves FREQuency
// itself, the children the keywords below it.
#define MODE_FREQUENCY_LEAF(M)                                                                                     \
    TYPED_LEAF(Double, Automeasure_config##M##_getFrequency, Automeasure_config##M##_setFrequency,                 \
               Automeasure_config##M##_getMinFrequency, Automeasure_config##M##_getMaxFrequency)

// The tables are built from the bottom up: a child table must be defined before the table that
// names it, so a new level goes above its parent here.
constexpr auto anFrequencyChildren = MODE_FREQUENCY_CHILDREN(AN);
// Of the three noise modes only AN gets a pulse branch. The switch for pulse operation itself is
// not among these rows; it is the leaf of the PULSe node in anChildren, so "PULSe" takes a Bool
// while "PULSe:RATE" takes a number.
constexpr auto anPulseChildren = tree_children({
    TYPED_ROW(Double, "DUTYcycle", Automeasure_configAN_getDutyCycle, Automeasure_configAN_setDutyCycle,
              Automeasure_configAN_getMinDutyCycle, Automeasure_configAN_getMaxDutyCycle),
    TYPED_ROW(Bool, "GATE", Automeasure_configAN_isPulseGatingEnabled, Automeasure_configAN_enablePulseGating,
              Automeasure_configAN_disablePulseGating),
    TYPED_ROW(Double, "RATE", Automeasure_configAN_getPulseRate, Automeasure_configAN_setPulseRate,
              Automeasure_configAN_getMinPulseRate, Automeasure_configAN_getMaxPulseRate),
});
constexpr auto anSmoothingChildren = MODE_SMOOTHING_CHILDREN(AN);
constexpr auto anSpuriousChildren = MODE_SPURIOUS_CHILDREN(AN);
// FREQuency and PULSe carry a leaf as well as children and therefore set NODE_LEAF_FIRST;
// SMOothing and SPURious have no value of their own and only lead to their children. RESet here
// works on the AN detect flags, while the RESet directly below SENSe calls the mode-independent
// function.
constexpr auto anChildren = tree_children({
    MODE_COUNT_ROWS(AN),
    {.keyword = "FREQuency", .children = anFrequencyChildren, .leaf = MODE_FREQUENCY_LEAF(AN), .flags = NODE_LEAF_FIRST},
    MODE_PPD_ROW(AN),
    {.keyword = "PULSe",
     .children = anPulseChildren,
     .leaf = TYPED_LEAF(Bool, Automeasure_configAN_isPulseEnabled, Automeasure_configAN_enablePulse,
                        Automeasure_configAN_disablePulse),
     .flags = NODE_LEAF_FIRST},
    ACTION_ROW("RESet", Automeasure_configAN_resetDetectFlags),
    {.keyword = "SMOothing", .children = anSmoothingChildren},
    {.keyword = "SPURious", .children = anSpuriousChildren},
});

constexpr auto fnFrequencyChildren = MODE_FREQUENCY_CHILDREN(FN);
constexpr auto fnSmoothingChildren = MODE_SMOOTHING_CHILDREN(FN);
constexpr auto fnSpuriousChildren = MODE_SPURIOUS_CHILDREN(FN);
// The same shape as anChildren without the pulse branch. A row that all noise modes should have
// belongs in MODE_COUNT_ROWS or one of the other shared macros, not in one of these tables.
constexpr auto fnChildren = tree_children({
    MODE_COUNT_ROWS(FN),
    {.keyword = "FREQuency", .children = fnFrequencyChildren, .leaf = MODE_FREQUENCY_LEAF(FN), .flags = NODE_LEAF_FIRST},
    MODE_PPD_ROW(FN),
    ACTION_ROW("RESet", Automeasure_configFN_resetDetectFlags),
    {.keyword = "SMOothing", .children = fnSmoothingChildren},
    {.keyword = "SPURious", .children = fnSpuriousChildren},
});

// Baseband noise has no carrier: FREQuency holds only the offset range.
constexpr auto bnFrequencyChildren = tree_children({MODE_OFFSET_ROWS(BN)});
constexpr auto bnSmoothingChildren = MODE_SMOOTHING_CHILDREN(BN);
constexpr auto bnSpuriousChildren = MODE_SPURIOUS_CHILDREN(BN);
// FREQuency has neither leaf nor NODE_LEAF_FIRST here, in contrast to AN and FN: only
// FREQuency:STARt and FREQuency:STOP lead to a setting.
constexpr auto bnChildren = tree_children({
    MODE_COUNT_ROWS(BN),
    {.keyword = "FREQuency", .children = bnFrequencyChildren},
    MODE_PPD_ROW(BN),
    ACTION_ROW("RESet", Automeasure_configBN_resetDetectFlags),
    {.keyword = "SMOothing", .children = bnSmoothingChildren},
    {.keyword = "SPURious", .children = bnSpuriousChildren},
});

// ---------------------------------------------------------------- carrier, searches

// A search acts in either form and looks at no parameter. In AN mode a
// found carrier is also checked for overload; otherwise, and whenever the
// search did not succeed, the overload condition is cleared.
void carrierSearch(TreeUnit& u, RowArg)
{
    // With the search slot unbound the whole block is skipped and control goes straight to
    // clearing the overload condition; u.error then keeps the value it had on entry, unless the
    // register block is missing too.
    if (isBound(Automeasure_config_searchForDUT)) {
        // Configuration 0 is the mode-independent carrier, the same one that the FREQuency value
        // and its DETect row select. It has to be in force before the search runs; if the selector
        // is unbound, the search works with whatever is selected at the time.
        if (isBound(Automeasure_config_selectConfiguration))
            Automeasure_config_selectConfiguration(u.device, 0);
        // The search's result is the unit's error. A result other than 0 skips the overload check
        // below and falls through to the clearing, which leaves that error in place.
        u.error = Automeasure_config_searchForDUT(u.device);
        if (u.error == 0 && isBound(Automeasure_config_getMeasurementMode)) {
            // Mode 3 is the AN mode. The result of the check replaces the 0 of the search, so a
            // command that did find its carrier can still end with an error.
            if (Automeasure_config_getMeasurementMode(u.device) == 3 && isBound(Automeasure_configAN_checkPowerOverload))
                u.error = Automeasure_configAN_checkPowerOverload(u.device);
            return;
        }
    }
    // Reached when the search is unbound, when it failed, or when the measurement mode cannot be
    // read. Without the getter, or when it returns NULL, there is no register to clear.
    DeviceStatusRegisters* block = isBound(Device_getStatusRegisters) ? Device_getStatusRegisters(u.device) : nullptr;
    if (!block) {
        // This overwrites the search's own error: a search that failed with another code is
        // reported as -113 if the registers cannot be reached.
        u.error = -113;
        return;
    }
    // Only the overload condition of the questionable power register is named here, and u.error is
    // not touched, so the client still sees why the search failed.
    statusregister_clear(&block->registers[STATUS_QUESTIONABLE_POWER], QUESTIONABLE_POWER_OVERLOAD);
}

// Unlike carrierSearch it neither selects a configuration first nor deals with the overload
// condition afterwards. The form is not looked at either, so command and query both start a
// search, and the query sends no answer from here.
void powerSearch(TreeUnit& u, RowArg)
{
    // If the slot is unbound, u.error stays as the dispatcher handed it over.
    if (isBound(Automeasure_config_searchForDUTPow))
        u.error = Automeasure_config_searchForDUTPow(u.device);
}

// The auto-frequency range {lower, upper}, passed as written; the query
// answers "lower, upper" with nine decimals.
void rangeRow(TreeUnit& u, RowArg)
{
    // Command and query use different slots, each with its own bound test, so one form can work
    // while the other is not available.
    if (u.mode == SCPI_MODE_COMMAND) {
        if (!isBound(Automeasure_config_setAutoFreqRange))
            return;
        // lower and upper are only set by tree_getParameters, so they may be converted only after
        // it has returned 0. The chain of tests on result ensures this and keeps the first error
        // that occurs.
        char* lower = nullptr;
        char* upper = nullptr;
        double range[2] = {};
        int result = tree_getParameters(u, 2, &lower, &upper);
        if (!result)
            result = scpi_str2double(lower, &range[0]);
        if (!result)
            result = scpi_str2double(upper, &range[1]);
        // The setter is called only when both numbers were read, so a bad second value does not
        // leave half a range behind. With "1E6,abc" range[0] is already 1000000, but the
        // conversion error is returned and the device keeps its old range.
        u.error = result ? result : Automeasure_config_setAutoFreqRange(u.device, range);
        return;
    }
    if (!isBound(Automeasure_config_getAutoFreqRange))
        return;
    // The query allows no parameter. The count is tested before the engine is asked, and a wrong
    // one ends the unit without an answer.
    u.error = tree_getParameters(u, 0);
    if (u.error)
        return;
    // The getter returns a pointer to two doubles, lower limit first, in the same order as the
    // command. They are only read here and not freed.
    const double* range = Automeasure_config_getAutoFreqRange(u.device);
    if (!range) {
        u.error = -200;  // no range to read
        return;
    }
    // Ample for frequencies: 1000000000.000000000 takes 20 characters, so two such values with ",
    // " between them need 42 of the 256. The size is passed on, and a failed conversion suppresses
    // the answer. length is filled by the call but not used here.
    char text[256];
    size_t length = 0;
    u.error = scpi_doubleArray2strf(2, range, text, sizeof text, &length, SCPI_FMT_FIXED);
    if (!u.error)
        u.error = tree_answer(u, text);
}

// FORM_BOTH lets the query form reach the handler as well; carrierSearch does not ask which one it
// was. Both search leaves carry the quirk that the range leaf does without, since a range is a
// setting and a search is an action.
constexpr Leaf carrierSearchLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED, .handler = carrierSearch};
constexpr Leaf powerSearchLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED, .handler = powerSearch};
constexpr Leaf rangeLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = rangeRow};
// The search policy of the mode-independent carrier, after its selector.
constexpr Leaf carrierDetectLeaf{
    .forms = FORM_BOTH,
    .pattern = Pattern::Detect,
    .codes = &tree_rows::detectRowOf<Automeasure_config_setRedoFrequency, Automeasure_config_getRedoFrequency>,
    .preselect = 0};

// HARMonics switches subharmonic detection on the PN record although it stands below the
// mode-independent carrier. EXECute, DETect and RANGe need leaves written out by hand: two have
// their own handlers, and DETect needs the preselection of configuration 0.
constexpr auto carrierChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Automeasure_config_isAutoFrequency, Automeasure_config_enableAutoFrequency,
              Automeasure_config_disableAutoFrequency),
    {.keyword = "EXECute", .leaf = &carrierSearchLeaf},
    {.keyword = "DETect", .leaf = &carrierDetectLeaf},
    TYPED_ROW(Bool, "HARMonics", Automeasure_configPN_isSubharmonicDetectionEnabled,
              Automeasure_configPN_enableSubharmonicDetection, Automeasure_configPN_disableSubharmonicDetection),
    {.keyword = "RANGe", .leaf = &rangeLeaf},
});
constexpr auto powerChildren = tree_children({{.keyword = "EXECute", .leaf = &powerSearchLeaf}});

// ---------------------------------------------------------------- reference oscillators

constexpr uint32_t REFERENCE_QUIRKS = QUIRK_COUNT_IS_113 | QUIRK_QUERY_COUNT_IS_113 | QUIRK_UNMATCHED_113;
// Each row ties a keyword and its short form to a setter without a value and to a test that tells
// whether this source is selected. A new source therefore needs its own pair of device functions,
// not a code number.
constexpr EnumValue transientSources[] = {
    {"EXTernal", "EXT", &Device_setTransientRoscillatorSourceEXT, &Device_isTransientRoscillatorSourceEXT},
    {"INTernal", "INT", &Device_setTransientRoscillatorSourceINT, &Device_isTransientRoscillatorSourceINT},
};
// The query asks only whether the internal reference is selected.
constexpr EnumValue adcSources[] = {
    {"INTernal", "INT", &Device_setAdcReferenceSource10MInternal, &Device_isAdcReferenceSourceInternal},
    {"EXTernal", "EXT", &Device_setAdcReferenceSource10MExternal, nullptr},
};
// Both source leaves take the same REFERENCE_QUIRKS, so a wrong parameter count, in command or
// query, and an unknown source name are reported alike for both oscillators.
constexpr Leaf transientSourceLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = REFERENCE_QUIRKS, .values = transientSources};
constexpr Leaf adcSourceLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = REFERENCE_QUIRKS, .values = adcSources};

// This table is used twice: below SENSe's TRANsient and below SPECtrum:TEST. Both paths reach the
// same device functions, so a source set through one is seen through the other, and a row added
// here appears in both places.
constexpr auto transientRoscChildren = tree_children({
    {.keyword = "SOURce", .leaf = &transientSourceLeaf},
    INT_ROW_ANY_PARAMS("LOCKed", Device_isTransientRoscillatorSourceEXTLocked),
});
// Only "SOUR" names the ADC's source.
constexpr auto adcRoscChildren = tree_children({
    {.keyword = "SOUR", .leaf = &adcSourceLeaf},
    INT_ROW_ANY_PARAMS("LOCKed", Device_isAdcReferenceSourceLocked),
});
constexpr auto adcChildren = tree_children({{.keyword = "ROSCillator", .children = adcRoscChildren}});
constexpr auto transientChildren = tree_children({{.keyword = "ROSCillator", .children = transientRoscChildren}});

// The low-noise switch is a child of INTernal, whose own value is the number of the selected
// internal reference; the two are set independently.
constexpr auto internalChildren = tree_children({
    TYPED_ROW(Bool, "LOWNoise", Device_isReferenceLownoiseEnabled, Device_enableReferenceLownoise,
              Device_disableReferenceLownoise),
});
// The selection is an unsigned number whose limits are asked of the device, so the allowed range
// is not fixed in this table.
constexpr auto roscChildren = tree_children({
    {.keyword = "INTernal",
     .children = internalChildren,
     .leaf = TYPED_LEAF(Uint32, Device_getInternalReferenceSelection, Device_setInternalReferenceSelection,
                        Device_getInternalReferenceSelectionMin, Device_getInternalReferenceSelectionMax),
     .flags = NODE_LEAF_FIRST},
});

// ---------------------------------------------------------------- SPECtrum:TEST

constexpr auto specAttenuationChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Automeasure_configSPEC_isAutoAtt, Automeasure_configSPEC_enableAutoAtt,
              Automeasure_configSPEC_disableAutoAtt),
});
// The spectrum mode has limit functions of its own for each numeric row; it does not use the
// engine's common limits as the noise modes do for their counts.
constexpr auto specFrequencyChildren = tree_children({
    TYPED_ROW(Double, "STARt", Automeasure_configSPEC_getFreqStart, Automeasure_configSPEC_setFreqStart,
              Automeasure_configSPEC_getMinFreqStart, Automeasure_configSPEC_getMaxFreqStart),
    TYPED_ROW(Double, "STOP", Automeasure_configSPEC_getFreqStop, Automeasure_configSPEC_setFreqStop,
              Automeasure_configSPEC_getMinFreqStop, Automeasure_configSPEC_getMaxFreqStop),
});
constexpr auto specRbwChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Automeasure_configSPEC_isAutoRBW, Automeasure_configSPEC_enableAutoRBW,
              Automeasure_configSPEC_disableAutoRBW),
});
// ATTenuation and RBW are each a value with an AUTO switch below it, hence NODE_LEAF_FIRST: "RBW"
// addresses the bandwidth itself, "RBW:AUTO" the choice by the engine. ROSCillator refers to the
// transient oscillator's table and not to a copy.
constexpr auto specTestChildren = tree_children({
    {.keyword = "ATTenuation",
     .children = specAttenuationChildren,
     .leaf = TYPED_LEAF(Double, Automeasure_configSPEC_getAtt, Automeasure_configSPEC_setAtt,
                        Automeasure_configSPEC_getMinAtt, Automeasure_configSPEC_getMaxAtt),
     .flags = NODE_LEAF_FIRST},
    TYPED_ROW(Bool, "CALibrate", Automeasure_configSPEC_isCalibrate, Automeasure_configSPEC_enableCalibrate,
              Automeasure_configSPEC_disableCalibrate),
    {.keyword = "FREQuency", .children = specFrequencyChildren},
    {.keyword = "RBW",
     .children = specRbwChildren,
     .leaf = TYPED_LEAF(Double, Automeasure_configSPEC_getRBW, Automeasure_configSPEC_setRBW,
                        Automeasure_configSPEC_getMinRBW, Automeasure_configSPEC_getMaxRBW),
     .flags = NODE_LEAF_FIRST},
    TYPED_ROW(Double, "RLEVel", Automeasure_configSPEC_getReferenceLevel, Automeasure_configSPEC_setReferenceLevel,
              Automeasure_configSPEC_getMinReferenceLevel, Automeasure_configSPEC_getMaxReferenceLevel),
    {.keyword = "ROSCillator", .children = transientRoscChildren},
    TYPED_ROW(Int32, "ITERations", Automeasure_configSPEC_getIterations, Automeasure_configSPEC_setIterations,
              Automeasure_configSPEC_getMinIterations, Automeasure_configSPEC_getMaxIterations),
    TYPED_ROW(Int32, "POINt", Automeasure_configSPEC_getPoints, Automeasure_configSPEC_setPoints,
              Automeasure_configSPEC_getMinPoints, Automeasure_configSPEC_getMaxPoints),
});
constexpr auto spectrumChildren = tree_children({{.keyword = "TEST", .children = specTestChildren}});

// ---------------------------------------------------------------- VCO

// One to eight offsets, the missing ones 0; the query reads the offset of
// the suffix (1 without one).
constexpr int VCO_OFFSETS = 8;

// Splits the rest of the unit into parameters, checks their number and only then converts them. It
// writes just the offsets that were given, so the caller must pass a zeroed array for the missing
// ones to be 0. The result is 0 or the error for the unit.
int readOffsets(TreeUnit& u, double (&offsets)[VCO_OFFSETS])
{
    // One place more than offsets allowed, so that a ninth parameter can be noticed. With nine
    // items the loop stores the last one at index 8 and ends with count 9, which is reported as
    // -108; further items are not read.
    char* items[VCO_OFFSETS + 1] = {};
    int count = 0;
    // The loop ends when the text is used up, when no item is found or when count reaches 9. The
    // bound count <= VCO_OFFSETS keeps the index within the nine places of items; raising it would
    // write behind the array.
    for (char* rest = u.cursor; rest && count <= VCO_OFFSETS;) {
        char* item = nullptr;
        char* next = nullptr;
        scpi_getNextParameter(rest, &item, &next, 0);
        if (!item)
            break;
        items[count++] = item;
        rest = next;
    }
    // No parameter at all is normally -109, the missing parameter of SCPI. With cbufFull set it is
    // -350 instead, so that the client learns of the full buffer and not of a parameter it may
    // well have sent.
    if (count == 0)
        return u.cbufFull ? -350 : -109;
    if (count > VCO_OFFSETS)
        return -108;
    // Conversion stops at the first unreadable number. Earlier offsets are in the array by then,
    // but offsetsRow does not call the setter after an error, so they have no effect.
    for (int i = 0; i < count; ++i) {
        int result = scpi_str2double(items[i], &offsets[i]);
        if (result)
            return result;
    }
    return 0;
}

// The suffix matters only to the query. The command replaces the whole list from the first offset
// on, whatever suffix it was sent with.
void offsetsRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_COMMAND) {
        if (!isBound(Automeasure_configVCO_setPnOffsets))
            return;
        // The zeros are what the setter receives for missing values: "1E3,1E4" becomes 1000, 10000
        // and six zeros. A shorter list thus overwrites the later offsets of a longer one and does
        // not keep them.
        double o[VCO_OFFSETS] = {};
        int result = readOffsets(u, o);
        u.error = result ? result
                         : Automeasure_configVCO_setPnOffsets(u.device, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]);
        return;
    }
    if (!isBound(Automeasure_configVCO_getPnOffset))
        return;
    // Offsets count from 1 in the query, so OFFSet and OFFSet1 read the same one and OFFSet3
    // passes 3. The number goes to the getter as it is; no upper limit is tested here.
    int index = u.index == SCPI_NO_INDEX ? 1 : int(u.index);
    double offset = Automeasure_configVCO_getPnOffset(u.device, index);
    printd("test %d -> %.9f\n", index, offset);
    // The largest double has 309 digits before the point; with sign, point, nine decimals and the
    // terminating zero that makes 321 characters, so nothing is cut off.
    char text[400];  // "%.9f" of any double
    snprintf(text, sizeof text, "%.9f", offset);
    u.error = tree_answer(u, text);
}

// The DUT type: VCO 0, VCXO 1; any other value, or a query with a
// parameter, answers "unknown".
void dutTypeRow(TreeUnit& u, RowArg)
{
    // The setter is called without a bound test because the guard on the TYPE node already
    // requires it. Anyone using this handler in another node must give that node the same guard.
    if (u.mode == SCPI_MODE_COMMAND) {
        // A wrong parameter count returns with u.error untouched, and so does a word that is
        // neither VCO nor VCXO: in both cases the unit keeps the error it came in with.
        char* parameter = nullptr;
        if (tree_getParameters(u, 1, &parameter))
            return;
        if (scpi_isParam("VCO", parameter))
            u.error = Automeasure_config_setVCODUTType(u.device, 0);
        else if (scpi_isParam("VCXO", parameter))
            u.error = Automeasure_config_setVCODUTType(u.device, 1);
        return;
    }
    if (!isBound(Automeasure_config_getVCODUTType))
        return;
    // The start value -1 is neither of the two types, so a query with a parameter skips the getter
    // and is answered "unknown". The count error itself is dropped: u.error becomes the result of
    // sending the answer.
    int type = -1;
    if (tree_getParameters(u, 0) == 0)
        type = Automeasure_config_getVCODUTType(u.device);
    u.error = tree_answer(u, type == 0 ? "VCO" : type == 1 ? "VCXO" : "unknown");
}

// INT and NORM are two words for the same code 0. The codes are not consecutive: no word stands
// for 3, so the position in this list must not be taken for the code.
constexpr CodeWord vcoReferenceWords[] = {{"INT", 0}, {"NORM", 0}, {"LN", 1}, {"HIGH", 2}, {"EXT", 4}};
// The query carries no parameter, so it is -113 as every count error.
constexpr CodeRow vcoReferenceRow{.set = &Automeasure_configVCO_setReference,
                                  .words = vcoReferenceWords,
                                  .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113 | QUIRK_QUERY_UNBOUND_SETS};

// The offsets and DUT type leaves have no quirks: their handlers test the slots and count the
// parameters themselves.
constexpr Leaf offsetsLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = offsetsRow};
constexpr Leaf dutTypeLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = dutTypeRow};

// The sweep rows select configuration 6 before the access, like the result switches below. DWELL
// in vcoChildren is a plain row without this selection.
constexpr auto vcoVoltageChildren = tree_children({
    TYPED_ROW_SELECT(Int32, "POINts", 6, Automeasure_configVCO_getVoltagePoints, Automeasure_configVCO_setVoltagePoints,
                     Automeasure_configVCO_getMinVoltagePoints, Automeasure_configVCO_getMaxVoltagePoints),
    TYPED_ROW_SELECT(Double, "STARt", 6, Automeasure_configVCO_getVoltageStart, Automeasure_configVCO_setVoltageStart,
                     Automeasure_configVCO_getMinVoltageStart, Automeasure_configVCO_getMaxVoltageStart),
    TYPED_ROW_SELECT(Double, "STOP", 6, Automeasure_configVCO_getVoltageStop, Automeasure_configVCO_setVoltageStop,
                     Automeasure_configVCO_getMinVoltageStop, Automeasure_configVCO_getMaxVoltageStop),
});
// OFFSet must be an Indexed node because offsetsRow takes the offset to be read from the suffix in
// u.index. COUNt tells how many offsets are in use, while the handler accepts up to eight.
constexpr auto vcoPnChildren = tree_children({
    INT_ROW_ANY_PARAMS("COUNt", Automeasure_configVCO_getNumberOfUsedOffsets),
    {.keyword = "OFFSet", .kind = NodeKind::Indexed, .leaf = &offsetsLeaf},
});
// The result switches work on the VCO record, which selector 6 puts in force.
constexpr auto vcoTestChildren = tree_children({
    TYPED_ROW_SELECT(Bool, "FREQuency", 6, Automeasure_configVCO_isFrequencyEnabled,
                     Automeasure_configVCO_enableFrequency, Automeasure_configVCO_disableFrequency),
    TYPED_ROW_SELECT(Bool, "ISUPply", 6, Automeasure_configVCO_isISupplyEnabled, Automeasure_configVCO_enableISupply,
                     Automeasure_configVCO_disableISupply),
    TYPED_ROW_SELECT(Bool, "KVCO", 6, Automeasure_configVCO_isKVCOEnabled, Automeasure_configVCO_enableKVCO,
                     Automeasure_configVCO_disableKVCO),
    TYPED_ROW_SELECT(Bool, "KPUSh", 6, Automeasure_configVCO_isKPushEnabled, Automeasure_configVCO_enableKPush,
                     Automeasure_configVCO_disableKPush),
    {.keyword = "PNoise",
     .children = vcoPnChildren,
     .leaf = TYPED_LEAF_SELECT(Bool, 6, Automeasure_configVCO_isPhaseNoiseEnabled,
                               Automeasure_configVCO_enablePhaseNoise, Automeasure_configVCO_disablePhaseNoise),
     .flags = NODE_LEAF_FIRST},
    TYPED_ROW_SELECT(Bool, "POWer", 6, Automeasure_configVCO_isPowerEnabled, Automeasure_configVCO_enablePower,
                     Automeasure_configVCO_disablePower),
});
// TEST:PNoise is both a switch and the parent of the offsets, so "PNoise" turns the phase noise
// result on or off and "PNoise:OFFSet" sets its list.
constexpr auto vcoChildren = tree_children({
    TYPED_ROW(Double, "DWELL", Automeasure_configVCO_getDwellTime, Automeasure_configVCO_setDwellTime,
              Automeasure_configVCO_getMinDwellTime, Automeasure_configVCO_getMaxDwellTime),
    {.keyword = "REFerences", .kind = NodeKind::Indexed, .leaf = CODE_LEAF(vcoReferenceRow)},
    {.keyword = "VOLTage", .children = vcoVoltageChildren},
    {.keyword = "TEST", .children = vcoTestChildren},
    // The whole row needs its setter.
    {.keyword = "TYPE", .leaf = &dutTypeLeaf, .guard = TREE_BOUND(Automeasure_config_setVCODUTType)},
});

// ---------------------------------------------------------------- paths, baseband

// The paths are set as they are: no bound test, the result unused, an
// unknown keyword ignored.
constexpr CodeWord pathWords[] = {{"AM", 1}, {"BB", 2}, {"PN", 3}, {"MUX", 4}, {"TRAN", 5}};
// The codes 1 to 5 go to Device_setPath as they stand in pathWords. The quirks belong to the row,
// and pathLeaf takes them over from here, so a change is made in one place only.
constexpr CodeRow pathRow{
    .set = &Device_setPath, .words = pathWords, .quirks = QUIRK_NO_BOUND_TEST | QUIRK_RESULT_UNUSED};

// One switch of a path: ON passes 0, OFF 1; called as it is, its result unused.
using PathSwitchOp = int (*)(DeviceRecord*, int);
// One handler serves all four path switches; the leaf's argument says which device operation is
// meant.
void pathSwitch(TreeUnit& u, RowArg arg)
{
    // arg.data holds the address of the slot, not the function in it, so the operation is looked
    // up at each call and a slot bound later takes effect. The type is lost on the way through the
    // pointer: the template below must be used only with slots of exactly the PathSwitchOp
    // signature.
    PathSwitchOp op = *static_cast<const PathSwitchOp*>(arg.data);
    // Only an empty slot is caught here, and u.error then stays as it was. A slot holding its
    // default is called like any other.
    if (!op)
        return;
    uint8_t on = 0;
    // An unreadable switch value is the unit's error and the device is not called. After a valid
    // one u.error is 0 whatever the operation returns.
    u.error = tree_getBool(u, &on);
    if (!u.error)
        op(u.device, on ? 0 : 1);
}
// Each slot gets a leaf of its own, with static storage, so the node tables can keep its address.
template <auto& Slot>
inline constexpr Leaf pathSwitchLeafOf{
    .forms = FORM_SET, .pattern = Pattern::Handler, .handler = pathSwitch, .arg = {.data = &Slot}};

// These keywords repeat words of pathWords but do something else: "PATH AM" selects a path by its
// code, "PATH:AM ON" works the single switch of that path. TRAN can only be selected; it has no
// switch here.
constexpr auto pathChildren = tree_children({
    {.keyword = "AM", .leaf = &pathSwitchLeafOf<Device_setAm>},
    {.keyword = "BB", .leaf = &pathSwitchLeafOf<Device_setBb>},
    {.keyword = "PN", .leaf = &pathSwitchLeafOf<Device_setPn>},
    {.keyword = "MUX", .leaf = &pathSwitchLeafOf<Device_setMuxPath>},
});
constexpr Leaf pathLeaf{.forms = FORM_SET, .pattern = Pattern::Codes, .quirks = pathRow.quirks, .codes = &pathRow};

// The codes are 0 and 2; no word is given for 1.
constexpr CodeWord bbMethodWords[] = {{"SINGle", 0}, {"CC", 2}};
constexpr CodeRow bbMethodRow{.set = &Automeasure_configBB_setMeasurementMethod,
                              .words = bbMethodWords,
                              .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113};
// The baseband configuration is selector 2, chosen also before a wrong count.
constexpr Leaf bbMethodLeaf{
    .forms = FORM_SET, .pattern = Pattern::Codes, .quirks = bbMethodRow.quirks, .codes = &bbMethodRow, .preselect = 2};
constexpr auto bbChildren = tree_children({{.keyword = "METHod", .leaf = &bbMethodLeaf}});

}  // namespace

// These nodes stand outside the unnamed namespace because SENSe's table in another source names
// them. A constexpr object at namespace scope has internal linkage unless an earlier declaration
// makes it extern, so that declaration must be seen before these definitions.
constexpr Node senseAdcNode{.keyword = "ADC", .children = adcChildren};
constexpr Node senseAnNode{.keyword = "AN", .children = anChildren};
constexpr Node senseBnNode{.keyword = "BN", .children = bnChildren};
constexpr Node senseFnNode{.keyword = "FN", .children = fnChildren};
// The mode-independent carrier: selector 0 before the value.
constexpr Node senseFrequencyNode{
    .keyword = "FREQuency",
    .children = carrierChildren,
    .leaf = TYPED_LEAF_SELECT(Double, 0, Automeasure_config_getFrequency, Automeasure_config_setFrequency,
                              Automeasure_config_getMinFrequency, Automeasure_config_getMaxFrequency),
    .flags = NODE_LEAF_FIRST};
// POWer has no value of its own; only POWer:EXECute below it does anything.
constexpr Node sensePowerNode{.keyword = "POWer", .children = powerChildren};
// The mode-independent counterpart of the RESet rows in the AN, FN and BN tables, which act on
// their own records.
constexpr Node senseResetNode = ACTION_ROW("RESet", Automeasure_config_resetDetectFlags);
constexpr Node senseSpectrumNode{.keyword = "SPECtrum", .children = spectrumChildren};
constexpr Node senseTransientNode{.keyword = "TRANsient", .children = transientChildren};
constexpr Node senseVcoNode{.keyword = "VCO", .children = vcoChildren};
constexpr Node senseBbNode{.keyword = "BB", .children = bbChildren};
// The leaf accepts only the set form, and so do the switches below it, so neither the chosen path
// nor a switch can be queried.
constexpr Node sensePathNode{.keyword = "PATH", .children = pathChildren, .leaf = &pathLeaf, .flags = NODE_LEAF_FIRST};
constexpr Node senseRoscNode{.keyword = "ROSCillator", .children = roscChildren};

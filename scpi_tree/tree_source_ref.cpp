// [SOURce]:ROSCillator, TUNE, SUPPly<n>, SELect, CORRection, COUPling,
// CARRier, LO1, LO2 and NOISe: the reference oscillator with its lock
// flag, the DUT's tuning voltages and supply, the default source, the
// local oscillators and the auxiliary source settings. The analyser binds
// the reference source and its internal modes, the supply, the tuning
// voltages, the local oscillators and SELect's query.
#include <cstdio>
#include <cstring>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_source.h"

// Serves its commands from constant tables whose leaves name slots of the device or of the
// automatic measurement, with handlers where a typed row is not enough. A command follows the
// keywords from a node at the end down to a leaf, which leaves its error and answer in the unit.
// The one piece of changeable state is this flag. The setting form of LOCKed:TEST raises it,
// LOCKed:VALid reads it, and leaves with QUIRK_CLEARS_REFERENCE_LOCK ask for it to be cleared. It
// therefore tells that a test was made since the last such change, not that the reference is
// locked.
uint8_t reference_lock_valid = 0;

namespace {

// ---------------------------------------------------------------- ROSCillator

// LOWer and HIGHer (one parameter of the query) answer the reference's
// range; everything else is the typed row, the row's data.
void externalFrequencyRow(TreeUnit& u, RowArg arg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        // The slot is picked by keyword but not called yet. Any other parameter, or none, leaves
        // the pointer null.
        ZrFrequency* (*limit)(DeviceRecord*) = tree_isOnlyParam(u, "LOWer")    ? Device_getReferenceFrequencyLower
                                               : tree_isOnlyParam(u, "HIGHer") ? Device_getReferenceFrequencyHigher
                                                                               : nullptr;
        // A null pointer and an unbound slot both fall through to the typed row, which then deals
        // with the parameter in its own way.
        if (isBound(limit)) {
            size_t length = 0;
            u.error = scpi_zr_freq2str(limit(u.device), u.answer, size_t(u.size), &length);
            // The length goes through a local and is taken only on success, so a failed conversion
            // answers nothing.
            u.length = u.error ? 0 : int(length);
            return;
        }
    }
    // The cast is unchecked: a leaf that uses this handler must put a typed leaf into its data, as
    // externalFrequencyLeaf does.
    const Leaf& frequency = *static_cast<const Leaf*>(arg.data);
    // The inner leaf is passed, with the slots and limits. The lock and push quirks sit on the
    // outer leaf, so they are not part of this call.
    frequency.typed.run(u, frequency);
}

// Pairs a selecting slot with the text it adds to the list. The slot is held by address because
// its binding is looked up when the query runs.
struct SourceOffer {
    DeviceIntOp* set;
    const char* text;
};
// The order here is the order of the answer. The texts begin with the comma because "0" always
// stands before them, so no entry has to know whether it is the first.
constexpr SourceOffer sourceOffers[] = {
    {&Device_setReferenceSourceInternal, ",INT"},
    {&Device_setReferenceSourceExternal, ",EXT"},
    {&Device_setReferenceSourceExternalAmpAtt, ",EXTA"},
    {&Device_setReferenceSourceSlave, ",SLAV"},
    {&Device_setReferenceSourceFreeRun, ",FREE"},
    {&Device_setReferenceSourceExternalVariable, ",EXTV"},
    {&Device_setReferenceSourceExternalSysClock, ",EXTS"},
};

// "0" and the sources the device can select; the parameters are not looked at.
void sourcesAvailableRow(TreeUnit& u, RowArg)
{
    // With all seven sources the text is 34 characters and its terminator, which fits the 64
    // bytes. A device that can select just the internal and external source answers "0,INT,EXT".
    char text[64] = "0";
    // The position and the space left are worked out anew for each entry. If the list outgrew the
    // buffer, snprintf would cut it short and still terminate it.
    for (const SourceOffer& offer : sourceOffers)
        if (isBound(*offer.set))
            snprintf(text + strlen(text), sizeof text - strlen(text), "%s", offer.text);
    u.error = tree_answer(u, text);
}

// The oven oscillator on or off, called as the slots are (an unbound
// slot's default gives 0); the switch's result is not the row's.
void internalStateRow(TreeUnit& u, RowArg)
{
    uint8_t on = 0;
    u.error = tree_getBool(u, &on);
    if (u.error)
        return;
    // The typed null pointer gives the call its result type without a place to store the result.
    // What decides on -113 is whether op_callAny reports the call as made, not what the switch
    // returned.
    if (!op_callAny(on ? Device_enableOCXO : Device_disableOCXO, static_cast<int*>(nullptr), u.device))
        u.error = -113;
}

// The internal reference's selection 0 to 4 by its keyword.
constexpr const char* internalModes[] = {"LN", "NORM", "HSENS", "LNPLL", "REF"};
// Taken from the array, so the query's bound and the search loop follow when a keyword is added.
// The position is the number exchanged with the device, so new keywords belong at the end and the
// order must stay.
constexpr uint32_t INTERNAL_MODE_COUNT = sizeof internalModes / sizeof internalModes[0];

// A keyword outside the list, or a count error, is -113; the query does not
// look at its parameters and answers nothing for another selection.
void internalModeRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        if (!isBound(Device_getInternalReferenceSelection))
            return;
        uint32_t selection = Device_getInternalReferenceSelection(u.device);
        // The value is unsigned, so one comparison covers the range: 2 answers HSENS, while 5 or
        // more gives an empty answer without an error.
        u.error = selection < INTERNAL_MODE_COUNT ? tree_answer(u, internalModes[selection]) : 0;
        return;
    }
    if (!isBound(Device_setInternalReferenceSelection))
        return;
    char* parameter = nullptr;
    // The count error's own code is dropped on purpose: returning without writing u.error leaves
    // the result the unit came with, the -113 named above.
    if (tree_getParameters(u, 1, &parameter))
        return;
    // The matching position is what the device gets, so NORM sends 1, and the slot's result
    // becomes the error. Running out of the loop leaves u.error as it came, as a wrong count does.
    for (uint32_t selection = 0; selection < INTERNAL_MODE_COUNT; ++selection) {
        if (scpi_isParam(internalModes[selection], parameter)) {
            u.error = Device_setInternalReferenceSelection(u.device, selection);
            return;
        }
    }
}

// The lock test: the setting (no parameter) runs it and its result is the
// error, and marks the lock flag valid even when it failed; the query
// answers the test's result "%d" (a parameter is still -108).
void lockTestRow(TreeUnit& u, RowArg)
{
    if (!isBound(Device_checkReferencePhaselock))
        return;
    // The count is checked first but only kept, because the query still has to answer when it is
    // wrong.
    int counted = tree_getParameters(u, 0);
    if (u.mode == SCPI_MODE_QUERY) {
        // The query runs the test even with a surplus parameter, and it leaves the lock flag
        // alone. The count error then takes the place of the answer's own error.
        int answered = tree_answerInt(u, Device_checkReferencePhaselock(u.device));
        u.error = counted ? counted : answered;
        return;
    }
    // The conditional evaluates one side, so a setting with a parameter reports the count error
    // without starting the test.
    u.error = counted ? counted : Device_checkReferencePhaselock(u.device);
    reference_lock_valid = 1;
}

// The lock flag, "1" on a device without a lock test; a parameter is -108,
// and the flag is answered all the same.
void lockValidRow(TreeUnit& u, RowArg)
{
    int counted = tree_getParameters(u, 0);
    // A device that has the test answers 0 until LOCKed:TEST has been sent as a setting. The
    // answer is written before the count error is put in place, so the two can go out together.
    int answered = tree_answerInt(u, isBound(Device_checkReferencePhaselock) ? reference_lock_valid : 1);
    u.error = counted ? counted : answered;
}

// EXTSysclock and CIN select through one slot and are both answered CIN, while SOURce:AVAIlable
// lists that source as EXTS. DIRect and CDIRect can be selected here but are not part of that
// list.
constexpr EnumValue referenceSources[] = {
    {"INTernal", "INT", &Device_setReferenceSourceInternal, &Device_isReferenceSourceInternal},
    {"EXTernal", "EXT", &Device_setReferenceSourceExternal, &Device_isReferenceSourceExternal},
    {"DIRect", "DIR", &Device_setDirectIF, &Device_isDirectIF},
    {"CDIRect", "CDIR", &Device_setDirectCNT, &Device_isDirectCNT},
    {"EXTAmpatt", "EXTA", &Device_setReferenceSourceExternalAmpAtt, &Device_isReferenceSourceExternalAmpAtt},
    {"SLAVe", "SLAV", &Device_setReferenceSourceSlave, &Device_isReferenceSourceSlave},
    {"FREErun", "FREE", &Device_setReferenceSourceFreeRun, &Device_isReferenceSourceFreeRun},
    {"EXTVariable", "EXTV", &Device_setReferenceSourceExternalVariable, &Device_isReferenceSourceExternalVariable},
    {"EXTSysclock", "CIN", &Device_setReferenceSourceExternalSysClock, &Device_isReferenceSourceExternalSysClock},
    {"CIN", "CIN", &Device_setReferenceSourceExternalSysClock, nullptr},
};
// A lock test made on the old source says nothing about the new one, hence the quirk that clears
// the flag. A wrong count in the setting and an unknown keyword are -113; the flag for the query's
// count is not set.
constexpr Leaf referenceSourceLeaf{.forms = FORM_BOTH,
                                   .pattern = Pattern::Enumeration,
                                   .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113 | QUIRK_PUSH_AFTER_SET |
                                             QUIRK_CLEARS_REFERENCE_LOCK,
                                   .values = referenceSources,
                                   .push = hcupdate_roscSour};
constexpr Leaf sourcesAvailableLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = sourcesAvailableRow};
// The oven oscillator can be switched but not read back through this row.
constexpr Leaf internalStateLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = internalStateRow};
constexpr Leaf internalModeLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = internalModeRow};
constexpr Leaf lockTestLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = lockTestRow};
constexpr Leaf lockValidLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = lockValidRow};

// A change of the external reference frequency clears the lock flag, from
// the panel too, before its push.
constexpr PushList externalFrequencyPushes = push_list({hcupdate_roscExtFreq});
// A list of its own, since the variable reference has a different panel update from the fixed
// external one.
constexpr PushList variableFrequencyPushes = push_list({hcupdate_roscExtVarFreq});
constexpr Leaf externalFrequencyLeaf{
    .forms = FORM_BOTH,
    .pattern = Pattern::Handler,
    .quirks = QUIRK_CLEARS_REFERENCE_LOCK | QUIRK_PUSH_AFTER_SET,
    .handler = externalFrequencyRow,
    .arg = {.data = TYPED_LEAF(Freq, Device_getReferenceFrequency, Device_setReferenceFrequency,
                               Device_getReferenceFrequencyMin, Device_getReferenceFrequencyMax)},
    .pushes = &externalFrequencyPushes};

// STATe is optional, so ROSC:COUT ON and ROSC:COUT:STAT ON are the same command. The table is used
// a second time under SYSReference:OUTPut, so a change here alters both paths.
constexpr auto coutChildren = tree_children({
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF(Bool, Device_isSysClockOutputEnabled, Device_enableSysClockOutput,
                        Device_disableSysClockOutput)},
});
// The jump alters the same frequency as its parent, so it shares the parent's push list and clears
// the lock flag too. Without the quirk, LOCKed:VALid would go on vouching for a test made at the
// old frequency.
constexpr auto externalFrequencyChildren = tree_children({
    {.keyword = "JUMP",
     .leaf = TYPED_LEAF_PUSHES(Freq, externalFrequencyPushes, QUIRK_CLEARS_REFERENCE_LOCK, noSlot,
                               Device_setReferenceFrequencyJump)},
});
// This is another way to move the reference, so it clears the lock flag like the fixed external
// frequency. It has its own range and its own push.
constexpr auto variableChildren = tree_children({
    {.keyword = "FREQuency",
     .leaf = TYPED_LEAF_PUSHES(Freq, variableFrequencyPushes, QUIRK_CLEARS_REFERENCE_LOCK,
                               Device_getReferenceFrequencyVariable, Device_setReferenceFrequencyVariable,
                               Device_getReferenceFrequencyVariableMin, Device_getReferenceFrequencyVariableMax)},
});
constexpr auto externalChildren = tree_children({
    {.keyword = "FREQuency",
     .children = externalFrequencyChildren,
     .leaf = &externalFrequencyLeaf,
     .flags = NODE_LEAF_FIRST},
    {.keyword = "VARiable", .children = variableChildren},
});
// Built once and used by both keywords, so their slots and limits cannot drift apart.
constexpr const Leaf* internalTuningLeaf =
    TYPED_LEAF(Double, Device_getInternalReferenceTuning, Device_setInternalReferenceTuning,
               Device_getInternalReferenceTuningMin, Device_getInternalReferenceTuningMax);
// READY is capitals throughout and so has no short form. Parameters of the query are ignored.
constexpr auto internalModeChildren = tree_children({INT_ROW_ANY_PARAMS("READY", Device_isInternalReferenceReady)});
// TUNing is a second keyword of TUNE.
constexpr auto internalChildren = tree_children({
    {.keyword = "STATe", .leaf = &internalStateLeaf},
    {.keyword = "TUNE", .leaf = internalTuningLeaf},
    {.keyword = "TUNing", .leaf = internalTuningLeaf},
    {.keyword = "MODE", .children = internalModeChildren, .leaf = &internalModeLeaf, .flags = NODE_LEAF_FIRST},
});
// The usual course is LOCK:TEST, after which LOCK:VAL? answers 1. Choosing another source or
// changing the external frequency brings it back to 0 until the next test.
constexpr auto lockedChildren = tree_children({
    {.keyword = "TEST", .leaf = &lockTestLeaf},
    {.keyword = "VALid", .leaf = &lockValidLeaf},
});
// The optional STATe lets ROSC:OUTP ON work as a switch, while ROSC:OUTP:FREQ still reaches its
// sibling.
constexpr auto outputChildren = tree_children({
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF_PUSH(Bool, hcupdate_roscOutp, Device_isReferenceOutputEnabled, Device_enableReferenceOutput,
                             Device_disableReferenceOutput)},
    TYPED_ROW_PUSH(Freq, "FREQuency", hcupdate_roscOutpFreq, Device_getReferenceOutputFrequency,
                   Device_setReferenceOutputFrequency, Device_getReferenceOutputFrequencyMin,
                   Device_getReferenceOutputFrequencyMax),
});
constexpr auto sourceChildren = tree_children({{.keyword = "AVAIlable", .leaf = &sourcesAvailableLeaf}});
constexpr auto sysReferenceChildren = tree_children({{.keyword = "OUTPut", .children = coutChildren}});

// LOCKed by itself asks the device for the present lock state and ignores parameters. It does not
// touch the flag that LOCKed:VALid reports, so the two can differ.
constexpr auto roscChildren = tree_children({
    {.keyword = "COUT", .children = coutChildren},
    {.keyword = "EXTernal", .children = externalChildren},
    {.keyword = "INTernal", .children = internalChildren},
    {.keyword = "LOCKed",
     .children = lockedChildren,
     .leaf = &tree_rows::intLeafOf<Device_isReferencePhaselocked, INT_ROW_ANY_PARAMS>,
     .flags = NODE_LEAF_FIRST},
    {.keyword = "OUTPut", .children = outputChildren},
    {.keyword = "SOURce", .children = sourceChildren, .leaf = &referenceSourceLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "SYSReference", .children = sysReferenceChildren},
});

// ---------------------------------------------------------------- TUNE, SUPPly<n>

// The charge pump's polarity, set as the slot is (an unbound slot's default
// gives 0); an unknown keyword changes nothing, the result is not the row's.
constexpr CodeWord polarityWords[] = {{"INVerted", 1}, {"NORMal", 0}};
// TUNE:POL INV calls the slot with 1 and NORM with 0. No reading slot is named, so the polarity
// has no value to answer.
constexpr CodeRow polarityRow{
    .set = &Device_setCPPolarity, .words = polarityWords, .quirks = QUIRK_NO_BOUND_TEST | QUIRK_RESULT_UNUSED};

constexpr auto tuneExternalChildren = tree_children({
    TYPED_ROW(Double, "VOLTage", Automeasure_config_getTuneExtRefVoltage, Automeasure_config_setTuneExtRefVoltage),
});
// The switch is called STATus here and not STATe as elsewhere. The short form STAT fits both, but
// the long form STATE does not match this row.
constexpr auto tuneDutChildren = tree_children({
    TYPED_ROW(Double, "VOLTage", Automeasure_config_getTuneDutVoltage, Automeasure_config_setTuneDutVoltage),
    TYPED_ROW(Bool, "STATus", Automeasure_config_isTuneDutVoltageEnabled, Automeasure_config_enableTuneDutVoltage,
              Automeasure_config_disableTuneDutVoltage),
});
// The reference's suffix goes to the limits (0x7fffffff without one).
constexpr auto tuneReferenceChildren = tree_children({
    TYPED_ROW(IndexDouble, "MINimum", Automeasure_config_getTuneExtRefMinVoltage,
              Automeasure_config_setTuneExtRefMinVoltage),
    TYPED_ROW(IndexDouble, "MAXimum", Automeasure_config_getTuneExtRefMaxVoltage,
              Automeasure_config_setTuneExtRefMaxVoltage),
});
// The plain TUNE:VOLTage belongs to the internal reference; the external reference and the DUT
// have their voltages under their own keywords. REFerence is indexed, so TUNE:REF2:MIN passes 2 to
// the slot.
constexpr auto tuneChildren = tree_children({
    {.keyword = "EXTernal", .children = tuneExternalChildren},
    {.keyword = "DUT", .children = tuneDutChildren},
    {.keyword = "REFerence", .kind = NodeKind::Indexed, .children = tuneReferenceChildren},
    TYPED_ROW(Double, "VOLTage", Automeasure_config_getTuneIntRefVoltage, Automeasure_config_setTuneIntRefVoltage),
    CODE_ROW("POLarity", polarityRow),
});

// The output's suffix goes to every operation (0x7fffffff without one).
constexpr auto supplyChildren = tree_children({
    TYPED_ROW(IndexDouble, "CURRent", Device_getSupplyOutputCurrent, Device_setSupplyOutputCurrent,
              Device_getSupplyOutputCurrentMin, Device_getSupplyOutputCurrentMax),
    TYPED_ROW(IndexBool, "STATe", Automeasure_config_isSupplyOutputEnabled, Automeasure_config_enableSupplyOutput,
              Automeasure_config_disableSupplyOutput),
    TYPED_ROW(IndexDouble, "VOLTage", Automeasure_config_getSupplyVoltage, Automeasure_config_setSupplyVoltage,
              Automeasure_config_getSupplyVoltageMin, Automeasure_config_getSupplyVoltageMax),
});

// ---------------------------------------------------------------- CORRection

// A flatness point: set as a frequency and a power (the link's unit rule),
// read back by its index as frequency, ',' and power.
void flatnessPairRow(TreeUnit& u, RowArg)
{
    ZrFrequency frequency{};
    ZrPower power = 0;
    if (u.mode == SCPI_MODE_COMMAND) {
        if (!isBound(Device_addFlatnessPoint))
            return;
        char* first = nullptr;
        char* second = nullptr;
        // Exactly two parameters are needed. From here on a step runs only if the one before it
        // succeeded, so the device never gets a point with half of its values converted.
        u.error = tree_getParameters(u, 2, &first, &second);
        if (!u.error)
            u.error = scpi_str2zr_freq(first, &frequency);
        // The panel flag goes to the conversion because the unit assumed for the power depends on
        // the link the command came from.
        if (!u.error)
            u.error = scpi_str2zr_pow(second, &power, u.panelFlag);
        if (!u.error)
            u.error = Device_addFlatnessPoint(u.device, &frequency, &power);
        return;
    }
    if (!isBound(Device_getFlatnessPoint))
        return;
    uint32_t index = 0;
    u.error = tree_getUnsigned(u, &index);
    // The range of the index is not tested here; the slot refuses a point it does not have, and
    // its error ends the row before anything is written to the answer.
    if (!u.error)
        u.error = Device_getFlatnessPoint(u.device, index, &frequency, &power);
    if (u.error)
        return;
    size_t length = 0;
    u.error = scpi_zr_freq2str(&frequency, u.answer, size_t(u.size), &length);
    // Room is needed for the comma and at least one byte behind it. With a size of 32 a frequency
    // of 30 characters passes, and one of 31 gives -400.
    if (!u.error && int(length) + 1 >= u.size)
        u.error = -400;
    size_t powerLength = 0;
    if (!u.error) {
        // The length moves past the comma before the next line uses it, so the power starts behind
        // the comma and gets just the space that is left. A frequency of 10 characters puts the
        // comma at index 10 and the power at 11.
        u.answer[length++] = ',';
        u.error = scpi_zr_pow2str(&power, u.answer + length, size_t(u.size) - length, &powerLength);
    }
    // The pair is answered whole or not at all. If the power fails, the frequency already in the
    // buffer is dropped, so a client never reads half a point.
    u.length = u.error ? 0 : int(length + powerLength);
    if (u.error && u.size > 0)
        u.answer[0] = 0;
}

constexpr EnumValue flatnessModes[] = {
    {"LOWer", "LOW", &Device_setFlatnessModeLower, &Device_isFlatnessModeLower},
    {"HIGHer", "HIGH", &Device_setFlatnessModeHigher, &Device_isFlatnessModeHigher},
    {"INTerpolation", "INT", &Device_setFlatnessModeInterpolation, &Device_isFlatnessModeInterpolation},
};
constexpr Leaf flatnessModeLeaf{.forms = FORM_BOTH,
                                .pattern = Pattern::Enumeration,
                                .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113,
                                .values = flatnessModes};
// The two forms take different parameters: the setting wants a frequency and a power, the query
// wants the point's index.
constexpr Leaf flatnessPairLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = flatnessPairRow};

// STATe is optional, so CORR:FLAT ON switches the correction. POINts names a reading slot alone;
// points are added one by one through PAIR.
constexpr auto flatnessChildren = tree_children({
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF(Bool, Device_isFlatnessEnabled, Device_enableFlatness, Device_disableFlatness)},
    {.keyword = "MODE", .leaf = &flatnessModeLeaf},
    {.keyword = "PAIR", .leaf = &flatnessPairLeaf},
    TYPED_ROW(Uint32, "POINts", Device_getFlatnessPoints),
    ACTION_ROW("PRESet", Device_flatnessPreset),
});
constexpr auto correctionChildren = tree_children({{.keyword = "FLATness", .children = flatnessChildren}});

// ---------------------------------------------------------------- COUPling, CARRier, LO1, LO2, NOISe

constexpr auto couplingChildren = tree_children({
    TYPED_ROW(Freq, "OFFSet", Device_getSourceCouplingOffsetFrequency, Device_setSourceCouplingOffsetFrequency),
});
// The converter value ADC can only be read, while DAC can be read and set.
constexpr auto carrierAlcChildren = tree_children({
    TYPED_ROW(Uint32, "ADC", Device_getCarrierAlcAdc),
    TYPED_ROW(Uint32, "DAC", Device_getCarrierAlcDac, Device_setCarrierAlcDac),
});
constexpr auto carrierReferenceChildren = tree_children({
    TYPED_ROW(Uint32, "DAT", Device_getCarrierReferenceDat, Device_setCarrierReferenceDat),
    TYPED_ROW(Bool, "STATe", Device_isCarrierReferenceEnabled, Device_enableCarrierReference,
              Device_disableCarrierReference),
});
// DAT occurs here and under REFerence with separate slots. Both are plain unsigned numbers without
// limit slots in the table.
constexpr auto carrierChildren = tree_children({
    {.keyword = "ALC", .children = carrierAlcChildren},
    TYPED_ROW(Uint32, "DAT", Device_getCarrierDat, Device_setCarrierDat),
    {.keyword = "REFerence", .children = carrierReferenceChildren},
    TYPED_ROW(Bool, "STATe", Device_isCarrierEnabled, Device_enableCarrier, Device_disableCarrier),
});
// The frequency keyword is FREQ alone: LO1:FREQUENCY matches nothing.
constexpr auto lo1Children = tree_children({
    TYPED_ROW(Bool, "STATe", Device_isTOLVLO1Enabled, Device_enableTOLVLO1, Device_disableTOLVLO1),
    TYPED_ROW(Double, "FREQ", Device_getTOLVLO1Frequency, Device_setTOLVLO1Frequency, Device_getTOLVLO1FrequencyMin,
              Device_getTOLVLO1FrequencyMax),
});
// Built like LO1 on slots of its own, with the same FREQ keyword that has no long form. The
// frequency is a Double row and not a Freq row, so it does not go through the frequency type used
// elsewhere.
constexpr auto lo2Children = tree_children({
    TYPED_ROW(Bool, "STATe", Device_isTOLVLO2Enabled, Device_enableTOLVLO2, Device_disableTOLVLO2),
    TYPED_ROW(Double, "FREQ", Device_getTOLVLO2Frequency, Device_setTOLVLO2Frequency, Device_getTOLVLO2FrequencyMin,
              Device_getTOLVLO2FrequencyMax),
});
// ON is the high noise power, OFF the low one.
constexpr auto noiseChildren = tree_children({
    TYPED_ROW(Bool, "STATe", Device_isNoiseEnabled, Device_enableNoise, Device_disableNoise),
    TYPED_ROW(Bool, "POWer", Device_isNoisePowerHigh, Device_setNoisePowerHigh, Device_setNoisePowerLow),
});

}  // namespace

constexpr Node sourceRoscNode{.keyword = "ROSCillator", .children = roscChildren};
constexpr Node sourceTuneNode{.keyword = "TUNE", .children = tuneChildren};
// Indexed, so SUPP2:VOLT hands 2 to the slot. The current comes from the device table, but the
// switch and the voltage go through the automatic measurement's configuration.
constexpr Node sourceSupplyNode{.keyword = "SUPPly", .kind = NodeKind::Indexed, .children = supplyChildren};
// The row macro yields a complete node, so this command needs no table of children.
constexpr Node sourceSelectNode = TYPED_ROW(Int32, "SELect", Device_getDefaultSourceIndex, Device_setDefaultSourceIndex,
                                            Device_getSourceIndexMin, Device_getSourceIndexMax);
constexpr Node sourceCorrectionNode{.keyword = "CORRection", .children = correctionChildren};
// The node is a switch and a parent at once: COUP ON couples the source, and COUP:OFFS sets the
// frequency offset.
constexpr Node sourceCouplingNode{.keyword = "COUPling",
                                  .children = couplingChildren,
                                  .leaf = TYPED_LEAF(Bool, Device_isSourceCouplingEnabled, Device_enableSourceCoupling,
                                                     Device_disableSourceCoupling),
                                  .flags = NODE_LEAF_FIRST};
constexpr Node sourceCarrierNode{.keyword = "CARRier", .children = carrierChildren};
// The digit is part of the keyword and not an index, so LO1 and LO2 are separate nodes and no
// suffix reaches their slots.
constexpr Node sourceLo1Node{.keyword = "LO1", .children = lo1Children};
constexpr Node sourceLo2Node{.keyword = "LO2", .children = lo2Children};
constexpr Node sourceNoiseNode{.keyword = "NOISe", .children = noiseChildren};

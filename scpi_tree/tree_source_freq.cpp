// [SOURce]:FREQuency, POWer (with its ALC and ATTenuation groups) and
// PHASe: the typed, keyword and event rows of a signal source's carrier.
// The analyser binds the fixed frequency with its limits, the counter, the
// prescaler and the rounding, and the power queries; every other row is
// -113 there.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "device/device_table.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_source.h"

namespace {

// ---------------------------------------------------------------- pushes

// The sweep's frequency and power settings, in the order the panel takes them.
constexpr PushList frequencyGroup = push_list({hcupdate_frequencyCenter, hcupdate_frequencySpan,
                                               hcupdate_frequencyStart, hcupdate_frequencyStop,
                                               hcupdate_frequencyStep});
// The STEP row pushes the five values of frequencyGroup and then the sweep count and the power
// step, two values that the CENTer, SPAN, STARt and STOP rows leave alone. The list's order is the
// order of the pushes.
constexpr PushList frequencyStepPushes = push_list({hcupdate_frequencyCenter, hcupdate_frequencySpan,
                                                    hcupdate_frequencyStart, hcupdate_frequencyStop,
                                                    hcupdate_frequencyStep, hcupdate_sweepCount, hcupdate_powerStep});
// Pushed by POWer's CENTer, SPAN, STARt and STOP rows: setting one end, the middle or the width
// refreshes all five values together, as frequencyGroup does for the frequency.
constexpr PushList powerGroup = push_list(
    {hcupdate_powerCenter, hcupdate_powerSpan, hcupdate_powerStart, hcupdate_powerStop, hcupdate_powerStep});
// Mirror of frequencyStepPushes: a new power step also refreshes the sweep count and the frequency
// step, so the two step rows push each other's value.
constexpr PushList powerStepPushes =
    push_list({hcupdate_powerCenter, hcupdate_powerSpan, hcupdate_powerStart, hcupdate_powerStop,
               hcupdate_powerStep, hcupdate_sweepCount, hcupdate_frequencyStep});

// ---------------------------------------------------------------- FREQuency

// The setting measures the carrier, through the slot as it is (an unbound
// slot's default gives 0); the query does nothing and is no error.
void measureRow(TreeUnit& u, RowArg)
{
    // Cleared before the mode is looked at, because the query leaves by the early return and would
    // otherwise keep the error the unit came in with.
    u.error = 0;
    if (u.mode != SCPI_MODE_COMMAND)
        return;
    // The command takes no parameter. A nonzero result is the unit's error and keeps the
    // measurement from starting.
    u.error = tree_getParameters(u, 0);
    if (!u.error)
        u.error = op_callStatus(Device_measureFrequency, u.device);
}

// The spur list the device fills, and the most the answer reads of it.
constexpr int SPUR_CAPACITY = 100;

// The integer hertz of each spur, joined by ','. An item or separator that
// does not fit ends the answer with -400; nothing is written past the size.
// The parameters are not looked at; the device's result is not used.
void spursRow(TreeUnit& u, RowArg)
{
    // Leaves u.error as the caller set it, which is how a row without its operation ends with
    // -113. The clearing further down must therefore stay after this test.
    if (!isBound(Device_getSpurs))
        return;
    // Static, so the hundred entries stay off the stack and one buffer serves all calls: calls
    // must not overlap. Entries from count onwards may be left from an earlier query and must not
    // be read.
    static ZrFrequency spurs[SPUR_CAPACITY];
    // Starts at 0 because the device's result is dropped: if the call fails without writing a
    // count, the answer is empty and no error is raised.
    int32_t count = 0;
    Device_getSpurs(u.device, spurs, SPUR_CAPACITY, &count);
    // The loop trusts count as its bound, so a device that reports more spurs than it was given
    // room for must not lead it past the array. A count of 0 or below skips the loop.
    if (count > SPUR_CAPACITY)
        count = SPUR_CAPACITY;
    u.error = 0;
    u.length = 0;
    // Makes the answer a valid empty string when there are no spurs. With a size of 0 there is no
    // byte to write, and the first item then fails the size test.
    if (u.size > 0)
        u.answer[0] = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Large enough for any item: a comma, at most 20 characters for a signed 64-bit number and
        // the terminator make 22 bytes, so snprintf does not cut it and n is the true length.
        char item[32];
        // The separator is part of the item, in front of all but the first, so one size test
        // covers both. Spurs of 1000000 and 2500000 Hz give "1000000" and ",2500000".
        int n = snprintf(item, sizeof item, "%s%" PRId64, i ? "," : "", spurs[i].integer);
        // The >= keeps a byte for the terminator. After "1000000" (length 7) the item ",2500000"
        // needs 8 more: with a size of 16, 15 is below 16 and it fits; with a size of 15 the row
        // ends with -400 and the answer still holds the first item.
        if (u.length + n >= u.size) {
            u.error = -400;
            return;
        }
        // The extra byte copies the terminator, so the answer is a complete string after each
        // item. u.length does not count it, and the next item overwrites it.
        memcpy(u.answer + u.length, item, size_t(n) + 1);
        u.length += n;
    }
}

// CW shares the setter of FIXed but has no predicate, so a query can only report that mode through
// the first row, as FIX. A second predicate here would test the same state twice.
constexpr EnumValue frequencyModes[] = {
    {"FIXed", "FIX", &Device_setFrequencyModeFixed, &Device_isFrequencyModeFixed},
    {"CW", "FIX", &Device_setFrequencyModeFixed, nullptr},
    {"SWEep", "SWE", &Device_setFrequencyModeSweep, &Device_isFrequencyModeSweep},
    {"LIST", "LIST", &Device_setFrequencyModeList, &Device_isFrequencyModeList},
    {"CHIRp", "CHIR", &Device_setFrequencyModeChirp, &Device_isFrequencyModeChirp},
};
constexpr EnumValue frequencyResolutions[] = {
    {"LOW", "LOW", &Device_setFrequencyResolutionLow, &Device_isFrequencyResolutionLow},
    {"HIGH", "HIGH", &Device_setFrequencyResolutionHigh, &Device_isFrequencyResolutionHigh},
};

// An unknown mode is accepted without effect, and the mode still pushed.
constexpr Leaf frequencyModeLeaf{.forms = FORM_BOTH,
                                 .pattern = Pattern::Enumeration,
                                 .quirks = QUIRK_PUSH_AFTER_SET,
                                 .values = frequencyModes,
                                 .push = hcupdate_frequencyMode};
// Unlike the mode leaf, a keyword outside the list is refused with -113, and no setting is pushed
// to the panel.
constexpr Leaf frequencyResolutionLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_UNMATCHED_113, .values = frequencyResolutions};
// Both forms are admitted although only the command measures: measureRow itself tells them apart
// and lets the query pass without an answer.
constexpr Leaf measureLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = measureRow};
constexpr Leaf spursLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = spursRow};

// FREQuency[:CW|:FIXed]: also the leaf when no child is written.
constexpr const Leaf* fixedFrequencyLeaf =
    TYPED_LEAF_PUSH(Freq, hcupdate_frequencyFixed, Device_getFrequencyFixed, Device_setFrequencyFixed,
                    Device_getFrequencyMin, Device_getFrequencyMax);

// CMINimum has a getter and a setter but no limit operations. These children hang below MEAS,
// which also has a leaf of its own.
constexpr auto measureChildren = tree_children({
    TYPED_ROW(Uint32, "CMINimum", Device_getCounterMinimum, Device_setCounterMinimum),
    {.keyword = "TIMEout"},  // matched, but no row: -113
});
constexpr auto prescalerChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Device_isAutoPrescaler, Device_enableAutoPrescaler, Device_disableAutoPrescaler),
});
// STATe is optional, so FREQuency:TRIGger and FREQuency:TRIGger:STATe reach the same switch.
constexpr auto frequencyTriggerChildren = tree_children({
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF(Bool, Device_isCwTriggerEnabled, Device_enableCwTrigger, Device_disableCwTrigger)},
});

// CW and FIXed are both optional and share one leaf, so FREQuency alone, FREQuency:CW and
// FREQuency:FIXed all act on the fixed frequency. CENTer takes the carrier's limits, whereas SPAN,
// STARt and STOP have their own and STEP has none. MEAS and PREscaler carry a leaf as well as
// children, hence NODE_LEAF_FIRST. EXACt has only a getter.
constexpr auto frequencyChildren = tree_children({
    TYPED_ROW_PUSHES(Freq, "CENTer", frequencyGroup, Device_getFrequencyCenter, Device_setFrequencyCenter,
                     Device_getFrequencyMin, Device_getFrequencyMax),
    {.keyword = "CW", .kind = NodeKind::Optional, .leaf = fixedFrequencyLeaf},
    {.keyword = "FIXed", .kind = NodeKind::Optional, .leaf = fixedFrequencyLeaf},
    TYPED_ROW(Bool, "AUTO", Device_isFrequencyModeAuto, Device_enableFrequencyModeAuto,
              Device_disableFrequencyModeAuto),
    TYPED_ROW(Freq, "EXACt", Device_getFrequencyExact),
    {.keyword = "MEAS", .children = measureChildren, .leaf = &measureLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "MODE", .leaf = &frequencyModeLeaf},
    {.keyword = "PREscaler",
     .children = prescalerChildren,
     .leaf = TYPED_LEAF(Uint32, Device_getPrescaler, Device_setPrescaler),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "RESolution", .leaf = &frequencyResolutionLeaf},
    TYPED_ROW(Bool, "ROUNding", Device_isFrequencyRoundingEnabled, Device_enableFrequencyRounding,
              Device_disableFrequencyRounding),
    TYPED_ROW_PUSHES(Freq, "SPAN", frequencyGroup, Device_getFrequencySpan, Device_setFrequencySpan,
                     Device_getFrequencySpanMin, Device_getFrequencySpanMax),
    {.keyword = "SPURs", .leaf = &spursLeaf},
    TYPED_ROW_PUSHES(Freq, "STARt", frequencyGroup, Device_getFrequencyStart, Device_setFrequencyStart,
                     Device_getFrequencyStartMin, Device_getFrequencyStartMax),
    TYPED_ROW_PUSHES(Freq, "STEP", frequencyStepPushes, Device_getFrequencyStep, Device_setFrequencyStep),
    TYPED_ROW_PUSHES(Freq, "STOP", frequencyGroup, Device_getFrequencyStop, Device_setFrequencyStop,
                     Device_getFrequencyStopMin, Device_getFrequencyStopMax),
    {.keyword = "TRIGger", .children = frequencyTriggerChildren},
});

// ---------------------------------------------------------------- POWer

// The capacity of the attenuation list the device fills: the most the
// operation may write, and the most the answer reads.
constexpr int32_t ATTENUATION_CAPACITY = DEVICE_AVAILABLE_ATTENUATIONS_MAX;

// The available attenuations through the power formatter, joined by ',';
// an item or separator that does not fit ends the answer with -400.
void attenuationListRow(TreeUnit& u, RowArg)
{
    // Tested before the parameters, so an unbound operation leaves the unit's earlier error in
    // place even when parameters were written.
    if (!isBound(Device_getAvailableAttenuations))
        return;
    u.error = tree_getParameters(u, 0);
    if (u.error)
        return;
    // The operation is given no capacity, unlike Device_getSpurs, so the array itself must hold
    // the most it may write. Static like the spur list, it is shared between calls, which must not
    // overlap.
    static ZrPower attenuations[ATTENUATION_CAPACITY];
    int32_t count = 0;
    int result = Device_getAvailableAttenuations(u.device, attenuations, &count);
    // A device error is passed on before the answer or its length is touched, whereas spursRow
    // ignores the device's result.
    if (result) {
        u.error = result;
        return;
    }
    // Limits only what is read back. It cannot make up for an array that is too small, since the
    // device has already written by then.
    if (count > ATTENUATION_CAPACITY)
        count = ATTENUATION_CAPACITY;
    // Started afresh here because the loop appends at u.length. An empty list leaves an empty
    // string and the 0 that tree_getParameters gave as the error.
    u.length = 0;
    if (u.size > 0)
        u.answer[0] = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The separator test below keeps u.length under u.size before each further item, so the
        // difference stays positive and the cast to size_t cannot wrap. The formatter gets just
        // this remainder, not the whole size.
        size_t room = size_t(u.size - u.length);
        size_t written = 0;
        // Formats straight into the answer, without the intermediate item buffer of spursRow. The
        // formatter's own code becomes the unit's error, and the length only grows after a
        // success.
        int formatted = scpi_zr_pow2str(&attenuations[i], u.answer + u.length, room, &written);
        if (formatted) {
            u.error = formatted;
            return;
        }
        u.length += int(written);
        // Leaves before the separator, so the list does not end in a comma and the last item needs
        // no room for one.
        if (i + 1 == count)
            break;
        // Needs room for the comma and the terminator. With a size of 10 and a length of 8, 9 is
        // below 10: the comma goes to index 8 and the terminator to 9. With a length of 9 the row
        // ends with -400.
        if (u.length + 1 >= u.size) {
            u.error = -400;
            return;
        }
        u.answer[u.length++] = ',';
        // Terminates again after the comma, which has just overwritten the old terminator, so the
        // answer is a string even if the next item fails.
        u.answer[u.length] = 0;
    }
}

// ONCE (alone, in either form) runs the one-time search; everything else is
// the search switch.
void alcSearchRow(TreeUnit& u, RowArg arg)
{
    // Asked first, because ONCE is not a value of the switch and must not reach its typed row. The
    // form is not tested, so a query with ONCE starts the search as well.
    if (tree_isOnlyParam(u, "ONCE")) {
        // Unbound, the one-time search leaves the unit's error as it was and does not fall through
        // to the switch.
        if (isBound(Device_doAlcSearchOnce))
            u.error = Device_doAlcSearchOnce(u.device);
        return;
    }
    // arg.data must point to a Leaf, as alcSearchLeaf arranges; the cast cannot check it.
    const Leaf& search = *static_cast<const Leaf*>(arg.data);
    // The inner leaf is passed along so that the typed row works with the switch's operations and
    // not with the handler leaf that was matched in the tree.
    search.typed.run(u, search);
}

// Predicate, enabling and disabling operation for tree_switchRow, which gets this row through
// alcStateLeaf's argument. The slots are held by address, so the row names where the operations
// are bound.
constexpr SwitchRow alcRow{&Device_isAlcEnabled, &Device_enableAlc, &Device_disableAlc};

// Same scheme as frequencyModes, with CW as a set-only second keyword of FIXed, but without a
// chirp mode.
constexpr EnumValue powerModes[] = {
    {"FIXed", "FIX", &Device_setPowerModeFixed, &Device_isPowerModeFixed},
    {"CW", "FIX", &Device_setPowerModeFixed, nullptr},
    {"SWEep", "SWE", &Device_setPowerModeSweep, &Device_isPowerModeSweep},
    {"LIST", "LIST", &Device_setPowerModeList, &Device_isPowerModeList},
};
constexpr EnumValue alcControllers[] = {
    {"INTernal", "INT", &Device_setAlcControllerInternal, &Device_isAlcControllerInternal},
    {"EXTernal", "EXT", &Device_setAlcControllerExternal, &Device_isAlcControllerExternal},
    {"FPGA", "FPGA", &Device_setAlcControllerFpga, &Device_isAlcControllerFpga},
};
// One predicate answers both: low bandwidth LOW, else HIGH.
constexpr EnumValue alcBandwidths[] = {
    {"HIGH", "HIGH", &Device_setAlcBandwidthHigh, nullptr},
    {"LOW", "LOW", &Device_setAlcBandwidthLow, &Device_isAlcBandwidthLow},
};

// Has the quirks of frequencyModeLeaf: an unknown keyword changes nothing, raises no error and
// still pushes the power mode.
constexpr Leaf powerModeLeaf{.forms = FORM_BOTH,
                             .pattern = Pattern::Enumeration,
                             .quirks = QUIRK_PUSH_AFTER_SET,
                             .values = powerModes,
                             .push = hcupdate_powerMode};
// A keyword outside the three is -113, and a change of controller pushes nothing.
constexpr Leaf alcControllerLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_UNMATCHED_113, .values = alcControllers};
// Every wrong setting is -224 alike, and the switch's result is not passed on.
constexpr Leaf alcBandwidthLeaf{.forms = FORM_BOTH,
                                .pattern = Pattern::Enumeration,
                                .quirks = QUIRK_ONE_PREDICATE | QUIRK_COUNT_IS_224 | QUIRK_UNMATCHED_224 |
                                          QUIRK_UNBOUND_SET_224 | QUIRK_RESULT_UNUSED,
                                .values = alcBandwidths};
// A handler leaf where most switches here use a typed one; the push follows a setting but not a
// query.
constexpr Leaf alcStateLeaf{.forms = FORM_BOTH,
                            .pattern = Pattern::Handler,
                            .quirks = QUIRK_PUSH_AFTER_SET,
                            .handler = tree_switchRow,
                            .arg = {.data = &alcRow},
                            .push = hcupdate_powAlcState};
// Wraps an ordinary Bool leaf: alcSearchRow picks out ONCE and hands everything else to the leaf
// in its argument. Replacing this with the plain Bool leaf would lose ONCE.
constexpr Leaf alcSearchLeaf{.forms = FORM_BOTH,
                             .pattern = Pattern::Handler,
                             .handler = alcSearchRow,
                             .arg = {.data = TYPED_LEAF(Bool, Device_isAlcSearchEnabled, Device_enableAlcSearch,
                                                        Device_disableAlcSearch)}};
constexpr Leaf attenuationListLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = attenuationListRow};

// Hung below both BANDwidth and BWIDth, so a row added here appears under either keyword.
constexpr auto alcBandwidthChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Device_isAlcBandwidthAuto, Device_enableAlcBandwidthAuto, Device_disableAlcBandwidthAuto),
});
constexpr auto alcControllerChildren = tree_children({
    TYPED_ROW(Double, "CENTer", Device_getAlcControllerCenter, Device_setAlcControllerCenter,
              Device_getAlcControllerCenterMin, Device_getAlcControllerCenterMax),
    TYPED_ROW(Double, "SENSitivity", Device_getAlcControllerSensitivity, Device_setAlcControllerSensitivity,
              Device_getAlcControllerSensitivityMin, Device_getAlcControllerSensitivityMax),
});
// AUTO pushes its own state, separate from the push of the HOLD switch above it. DELay pushes
// nothing.
constexpr auto alcHoldChildren = tree_children({
    TYPED_ROW_PUSH(Bool, "AUTO", hcupdate_powAlcHoldAutoState, Device_isAlcHoldAutoEnabled, Device_enableAlcHoldAuto,
                   Device_disableAlcHoldAuto),
    TYPED_ROW(Time, "DELay", Device_getAlcHoldDelay, Device_setAlcHoldDelay, Device_getAlcHoldDelayMin,
              Device_getAlcHoldDelayMax),
});
// VALid has only a getter: it reports on the search and cannot be set.
constexpr auto alcSearchChildren = tree_children({
    TYPED_ROW(Bool, "BLANking", Device_isAlcSearchBlankingEnabled, Device_enableAlcSearchBlanking,
              Device_disableAlcSearchBlanking),
    TYPED_ROW(Bool, "VALid", Device_isAlcSearchValid),
});
// BWIDth is a second keyword of BANDwidth.
constexpr auto alcChildren = tree_children({
    {.keyword = "STATe", .kind = NodeKind::Optional, .leaf = &alcStateLeaf},
    {.keyword = "BANDwidth", .children = alcBandwidthChildren, .leaf = &alcBandwidthLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "BWIDth", .children = alcBandwidthChildren, .leaf = &alcBandwidthLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "CONTroller", .children = alcControllerChildren, .leaf = &alcControllerLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "HOLD",
     .children = alcHoldChildren,
     .leaf = TYPED_LEAF_PUSH(Bool, hcupdate_powAlcHoldState, Device_isAlcHoldEnabled, Device_enableAlcHold,
                             Device_disableAlcHold),
     .flags = NODE_LEAF_FIRST},
    TYPED_ROW(Bool, "LOWNoise", Device_isAlcLownoiseEnabled, Device_enableAlcLownoise, Device_disableAlcLownoise),
    {.keyword = "SEARch", .children = alcSearchChildren, .leaf = &alcSearchLeaf, .flags = NODE_LEAF_FIRST},
});

constexpr auto attenuationAutoChildren = tree_children({
    TYPED_ROW(Bool, "CROSsing", Device_isExternalAttenuatorCrossing),
});
// AUTO is a switch with a child of its own, so its leaf and CROSsing are both reachable. LIMit and
// REFPower are bound without limit operations, unlike the attenuation itself.
constexpr auto attenuationChildren = tree_children({
    {.keyword = "AUTO",
     .children = attenuationAutoChildren,
     .leaf = TYPED_LEAF(Bool, Device_isAutoAttenuationEnabled, Device_enableAutoAttenuation,
                        Device_disableAutoAttenuation),
     .flags = NODE_LEAF_FIRST},
    TYPED_ROW(Pow, "LIMit", Device_getAttenuationLimit, Device_setAttenuationLimit),
    {.keyword = "LIST", .leaf = &attenuationListLeaf},
    TYPED_ROW(Pow, "REFPower", Device_getAttenuationReferencePower, Device_setAttenuationReferencePower),
});

// POWer[:LEVel][:IMMediate][:AMPLitude]: the innermost optional node holds
// the leaf, which every shorter form reaches through the left-out ones.
constexpr auto amplitudeChildren = tree_children({
    {.keyword = "AMPLitude",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF_PUSH(Pow, hcupdate_powerFixed, Device_getPowerFixed, Device_setPowerFixed, Device_getPowerMin,
                             Device_getPowerMax)},
});
// The nesting fixes the order of the optional words: POWer:LEVel:AMPLitude passes over IMMediate
// and arrives at the leaf, but nothing can follow AMPLitude, which has no children.
constexpr auto immediateChildren = tree_children({
    {.keyword = "IMMediate", .kind = NodeKind::Optional, .children = amplitudeChildren},
});
// LINear is optional, so POWer:STEP alone sets the step. The 0 stands for no quirks. Unlike the
// frequency step, this one has limit operations.
constexpr auto powerStepChildren = tree_children({
    {.keyword = "LINear",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF_PUSHES(Pow, powerStepPushes, 0, Device_getPowerStep, Device_setPowerStep,
                               Device_getPowerStepMin, Device_getPowerStepMax)},
});

// LEVel has no leaf, so a bare POWer gets its value from AMPLitude two levels further down. CENTer
// is bounded by the carrier's limits, STARt, STOP and SPAN by their own. RAW and REF have only a
// getter; VARiate has noSlot in the getter's place and can only be set.
constexpr auto powerChildren = tree_children({
    {.keyword = "ALC", .children = alcChildren},
    {.keyword = "ATTenuation",
     .children = attenuationChildren,
     .leaf = TYPED_LEAF(Pow, Device_getAttenuation, Device_setAttenuation, Device_getAttenuationMin,
                        Device_getAttenuationMax),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "LEVel", .kind = NodeKind::Optional, .children = immediateChildren},
    {.keyword = "MODE", .leaf = &powerModeLeaf},
    TYPED_ROW(Pow, "RAW", Device_getPowerRaw),
    TYPED_ROW(Pow, "REF", Device_getREFPower),
    TYPED_ROW_PUSHES(Pow, "STARt", powerGroup, Device_getPowerStart, Device_setPowerStart, Device_getPowerStartMin,
                     Device_getPowerStartMax),
    {.keyword = "STEP", .children = powerStepChildren},
    TYPED_ROW_PUSHES(Pow, "STOP", powerGroup, Device_getPowerStop, Device_setPowerStop, Device_getPowerStopMin,
                     Device_getPowerStopMax),
    TYPED_ROW_PUSHES(Pow, "CENTer", powerGroup, Device_getPowerCenter, Device_setPowerCenter, Device_getPowerMin,
                     Device_getPowerMax),
    TYPED_ROW_PUSHES(Pow, "SPAN", powerGroup, Device_getPowerSpan, Device_setPowerSpan, Device_getPowerSpanMin,
                     Device_getPowerSpanMax),
    TYPED_ROW(Pow, "VARiate", noSlot, Device_variateHoldPower),
});

// ---------------------------------------------------------------- PHASe

constexpr EnumValue phaseModes[] = {
    {"FIXed", "FIX", &Device_setPhaseModeFixed, &Device_isPhaseModeFixed},
    {"CW", "FIX", &Device_setPhaseModeFixed, nullptr},
    {"SWEep", "SWE", &Device_setPhaseModeSweep, &Device_isPhaseModeSweep},
    {"LIST", "LIST", &Device_setPhaseModeList, &Device_isPhaseModeList},
};
// The answers HIR and HIF differ only in their third letter, so they cannot be cut shorter without
// becoming the same.
constexpr EnumValue phaseStabilities[] = {
    {"NORMal", "NORM", &Device_setPhaseStabilityModeNormal, &Device_isPhaseStabilityModeNormal},
    {"HIReference", "HIR", &Device_setPhaseStabilityModeHighIntRef, &Device_isPhaseStabilityModeHighIntRef},
    {"HIFeedback", "HIF", &Device_setPhaseStabilityModeHighIntFb, &Device_isPhaseStabilityModeHighIntFb},
};
// Stricter than the frequency and power modes: a wrong number of parameters and an unknown keyword
// both give -113, and the mode is not pushed.
constexpr Leaf phaseModeLeaf{.forms = FORM_BOTH,
                             .pattern = Pattern::Enumeration,
                             .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113,
                             .values = phaseModes};
constexpr Leaf phaseStabilityLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_UNMATCHED_113, .values = phaseStabilities};
// The restart does not look at its parameters.
constexpr Leaf phaseMemoryRestartLeaf{
    .forms = FORM_SET, .pattern = Pattern::DeviceAction, .quirks = QUIRK_ANY_PARAMS, .op = &Device_restartPhaseMemory};

// RESTart exists only as a setting and calls its operation directly through the DeviceAction
// pattern; STATe is an ordinary switch with a query.
constexpr auto phaseMemoryChildren = tree_children({
    {.keyword = "RESTart", .leaf = &phaseMemoryRestartLeaf},
    TYPED_ROW(Bool, "STATe", Device_isPhaseMemoryEnabled, Device_enablePhaseMemory, Device_disablePhaseMemory),
});
constexpr auto pcmChildren = tree_children({
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF(Bool, Device_isPcmEnabled, Device_enablePcm, Device_disablePcm)},
});

// ADJust is optional, so PHASe with a value sets the fixed phase, and it is the only row here that
// pushes. The sweep rows CENTer, SPAN, STARt, STEP and STOP refresh no other value, unlike their
// frequency and power counterparts. Only COMPensation, a time and not an angle, has limit
// operations.
constexpr auto phaseChildren = tree_children({
    {.keyword = "ADJust",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF_PUSH(Angle, hcupdate_phaseFixed, Device_getPhaseFixed, Device_setPhaseFixed)},
    TYPED_ROW(Angle, "CENTer", Device_getPhaseCenter, Device_setPhaseCenter),
    TYPED_ROW(Time, "COMPensation", Device_getPhaseCompensation, Device_setPhaseCompensation,
              Device_getPhaseCompensationMin, Device_getPhaseCompensationMax),
    {.keyword = "MEMory", .children = phaseMemoryChildren},
    {.keyword = "MODE", .leaf = &phaseModeLeaf},
    {.keyword = "PCM", .children = pcmChildren},
    TYPED_ROW(Angle, "SPAN", Device_getPhaseSpan, Device_setPhaseSpan),
    TYPED_ROW(Angle, "STARt", Device_getPhaseStart, Device_setPhaseStart),
    TYPED_ROW(Angle, "STEP", Device_getPhaseStep, Device_setPhaseStep),
    TYPED_ROW(Angle, "STOP", Device_getPhaseStop, Device_setPhaseStop),
    {.keyword = "STABility", .leaf = &phaseStabilityLeaf},
});

}  // namespace

// None of the three root nodes has a leaf: the bare keyword works through an optional child, here
// CW or FIXed, for POWer the LEVel chain and for PHASe ADJust. Making those children mandatory
// would leave the short form without a row.
constexpr Node sourceFrequencyNode{.keyword = "FREQuency", .children = frequencyChildren};
constexpr Node sourcePowerNode{.keyword = "POWer", .children = powerChildren};
constexpr Node sourcePhaseNode{.keyword = "PHASe", .children = phaseChildren};

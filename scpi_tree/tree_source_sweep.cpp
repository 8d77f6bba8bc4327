// [SOURce]:SWEep and LIST: the sweep's count, timing, direction, spacing,
// blanking and trigger, and the list sweep, whose frequency, power, phase,
// delay and dwell lists stream through the engine's list continuations.
// Nothing of it is bound in the analyser; LIST:TYPE answers and sets
// without asking whether its slot is bound.
#include <cstdio>

#include "device/device_table.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/param_list.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_source.h"

namespace {

// ---------------------------------------------------------------- small rows

// A query of a double slot (the row's data) answered "%lf", no parameter.
void progressRow(TreeUnit& u, RowArg arg)
{
    // The row's data holds the address of the slot, not the function in it, because the table is a
    // compile-time constant while the slot's content is looked up on each query. The void pointer
    // carries no type, so a row using this handler must point at a slot returning double that
    // takes a DeviceRecord.
    auto get = *static_cast<double (*const*)(DeviceRecord*)>(arg.data);
    // An unbound slot ends the query here, before the parameters are looked at: nothing is
    // answered and u.error keeps the value it had on entry.
    if (!isBound(get))
        return;
    u.error = tree_getParameters(u, 0);
    if (u.error)
        return;
    // With "%lf" the text has six decimals, so a progress of 12.5 is answered as 12.500000. The
    // size passed to snprintf keeps the text within 63 characters and the terminator.
    char text[64];
    snprintf(text, sizeof text, "%lf", get(u.device));
    u.error = tree_answer(u, text);
}

// The sweep points: an unsigned number passed as it is (no MINimum,
// MAXimum or clamping), answered "%d".
void sweepPointsRow(TreeUnit& u, RowArg)
{
    // The query and the setting test their own slots, so a device that can report its sweep points
    // but not change them still answers the query.
    if (u.mode == SCPI_MODE_QUERY) {
        if (!isBound(Device_getSweepPoints))
            return;
        u.error = tree_getParameters(u, 0);
        if (!u.error)
            u.error = tree_answerInt(u, int(Device_getSweepPoints(u.device)));
        return;
    }
    // The slot is checked before the parameter is parsed, so with no setter a malformed number
    // raises no error here either.
    if (!isBound(Device_setSweepPoints))
        return;
    // The zero never reaches the device by itself: the setter runs only when tree_getUnsigned
    // reports no error. The setter's own status then becomes the command's error, which matters
    // because no limits are applied here and refusing a count is left to it.
    uint32_t points = 0;
    u.error = tree_getUnsigned(u, &points);
    if (!u.error)
        u.error = Device_setSweepPoints(u.device, points);
}

// OFF, THIS, ALL; otherwise a boolean: 0 is OFF, ON (or another nonzero
// number) changes nothing. The query answers OFF as "0".
void blankInvalidRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        u.error = tree_getParameters(u, 0);
        if (u.error)
            return;
        // The predicates are asked in order and the first that holds decides the answer. When Off
        // and This do not hold but All does, the answer is ALL; when none holds, the pointer stays
        // null and the query ends in -113 instead of an empty answer.
        const char* answer = scpi_isEnumElement(Device_isSweepListBlankInvalidOff)    ? "0"
                             : scpi_isEnumElement(Device_isSweepListBlankInvalidThis) ? "THIS"
                             : scpi_isEnumElement(Device_isSweepListBlankInvalidAll)  ? "ALL"
                                                                                      : nullptr;
        u.error = answer ? tree_answer(u, answer) : -113;
        return;
    }
    char* parameter = nullptr;
    u.error = tree_getParameters(u, 1, &parameter);
    if (u.error)
        return;
    // The three keywords are tried before the boolean, so OFF is settled here and does not reach
    // scpi_str2bool. Only what matches none of them, such as 0, 1 or ON, goes on to the last
    // branch.
    if (scpi_isParam("OFF", parameter)) {
        u.error = scpi_setEnumElement(Device_setSweepListBlankInvalidOff);
    } else if (scpi_isParam("THIS", parameter)) {
        u.error = scpi_setEnumElement(Device_setSweepListBlankInvalidThis);
    } else if (scpi_isParam("ALL", parameter)) {
        u.error = scpi_setEnumElement(Device_setSweepListBlankInvalidAll);
    } else {
        // The value is read only after a successful conversion. Traced: 0 leaves on at 0 and
        // selects Off; 1 gives a nonzero on, which calls no setter and yields 0 if the Off slot is
        // bound, otherwise -113; text that is no boolean keeps the converter's error.
        uint8_t on = 0;
        u.error = scpi_str2bool(parameter, &on);
        // ON is no selection: nothing changes, but only on a device that
        // has the setting at all.
        if (!u.error)
            u.error = on ? (isBound(Device_setSweepListBlankInvalidOff) ? 0 : -113)
                         : scpi_setEnumElement(Device_setSweepListBlankInvalidOff);
    }
}

// UP and DOWN step the manual point; everything else (a number, MINimum,
// MAXimum, the query) is the point's typed row, the row's data.
void listManualRow(TreeUnit& u, RowArg arg)
{
    // A query skips the keyword test altogether and goes straight to the typed row at the end.
    if (u.mode == SCPI_MODE_COMMAND) {
        // Each step applies only when the keyword is the sole parameter. Anything else leaves step
        // null, which here means "not a step" and sends the command on to the typed row.
        DeviceIntOp step = tree_isOnlyParam(u, "UP")     ? Device_setListManualUp
                           : tree_isOnlyParam(u, "DOWN") ? Device_setListManualDown
                                                         : nullptr;
        // Once UP or DOWN is recognised the command ends here, even when the slot is unbound.
        // Falling through would hand the word to the typed row, which expects a point number.
        if (step) {
            if (isBound(step))
                u.error = step(u.device);
            return;
        }
    }
    // This row's data is a complete Leaf, unlike progressRow's, which is a slot address. The leaf
    // is handed to its own run function so that it finds its getter, setter and limits there;
    // u.mode is untouched, so the same call serves both the query and the setting.
    const Leaf& point = *static_cast<const Leaf*>(arg.data);
    point.typed.run(u, point);
}

// FREQuency is the only list type: the setting calls its slot as it is (an
// unbound slot's default gives 0); the query answers without asking, and a
// parameter behind it is still -108.
void listTypeRow(TreeUnit& u, RowArg)
{
    if (u.mode == SCPI_MODE_QUERY) {
        // Both calls are made before either result is looked at, so FREQ is answered even when the
        // count is wrong. For LIST:TYPE? 1 counted is -108, the answer is still given, and -108 is
        // reported because the count error takes precedence over the answer's status.
        int counted = tree_getParameters(u, 0);
        int answered = tree_answer(u, "FREQ");
        u.error = counted ? counted : answered;
        return;
    }
    // A parameter other than FREQ or FREQUENCY calls no slot and leaves u.error as it was on
    // entry.
    if (tree_isOnlyParam(u, "FREQuency"))
        u.error = op_callStatus(Device_setListTypeFrequency, u.device);
}

// ---------------------------------------------------------------- SWEep

constexpr PushList sweepPointsPushes = push_list({hcupdate_sweepPoints, hcupdate_powerStep, hcupdate_frequencyStep});

// Each row holds the accepted spelling, the text answered to a query, the slot that selects the
// value and the slot that tests it. Capitals mark the short form, so RAND and RANDOM both select
// the third row, and the query answers RAND. The slots are stored by address, which keeps the
// table constant whatever is bound later.
constexpr EnumValue sweepDirections[] = {
    {"UP", "UP", &Device_setSweepDirectionUp, &Device_isSweepDirectionUp},
    {"DOWN", "DOWN", &Device_setSweepDirectionDown, &Device_isSweepDirectionDown},
    {"RANDom", "RAND", &Device_setSweepDirectionRandom, &Device_isSweepDirectionRandom},
};
// Both spellings are all capitals, so these keywords have no separate long form in the table.
constexpr EnumValue sweepSpacings[] = {
    {"LIN", "LIN", &Device_setSweepSpacingLin, &Device_isSweepSpacingLin},
    {"LOG", "LOG", &Device_setSweepSpacingLog, &Device_isSweepSpacingLog},
};
// The testing slots here are named get rather than is, but they fill the same column and are used
// as yes-or-no tests of the current source.
constexpr EnumValue triggerSources[] = {
    {"IMMediate", "IMM", &Device_setSweepTriggerSourceImmediate, &Device_getSweepTriggerSourceImmediate},
    {"EXTernal", "EXT", &Device_setSweepTriggerSourceExternal, &Device_getSweepTriggerSourceExternal},
    {"BUS", "BUS", &Device_setSweepTriggerSourceBus, &Device_getSweepTriggerSourceBus},
};
constexpr EnumValue triggerTypes[] = {
    {"NORMal", "NORM", &Device_setSweepTriggerTypeNormal, &Device_getSweepTriggerTypeNormal},
    {"POINt", "POIN", &Device_setSweepTriggerTypePoint, &Device_getSweepTriggerTypePoint},
};
constexpr EnumValue externalSlopes[] = {
    {"POSitive", "POS", &Device_setSweepTriggerExternalSlopePositive, &Device_getSweepTriggerExternalSlopePositive},
    {"NEGative", "NEG", &Device_setSweepTriggerExternalSlopeNegative, &Device_getSweepTriggerExternalSlopeNegative},
    {"ANY", "ANY", &Device_setSweepTriggerExternalSlopeAny, &Device_getSweepTriggerExternalSlopeAny},
};
constexpr EnumValue externalSources[] = {
    {"MF1", "MF1", &Device_setSweepTriggerExternalSourceMf1, &Device_getSweepTriggerExternalSourceMf1},
    {"MF2", "MF2", &Device_setSweepTriggerExternalSourceMf2, &Device_getSweepTriggerExternalSourceMf2},
};
constexpr EnumValue outputModes[] = {
    {"NORMal", "NORM", &Device_setSweepTriggerOutputModeNormal, &Device_isSweepTriggerOutputModeNormal},
    {"POINt", "POIN", &Device_setSweepTriggerOutputModePoint, &Device_isSweepTriggerOutputModePoint},
};
constexpr EnumValue outputPolarities[] = {
    {"NORMal", "NORM", &Device_setSweepTriggerOutputPolarityNormal, &Device_isSweepTriggerOutputPolarityNormal},
    {"INVerted", "INV", &Device_setSweepTriggerOutputPolarityInverted, &Device_isSweepTriggerOutputPolarityInverted},
};

// A keyword row the panel shows: an unknown keyword is accepted without
// effect, and the setting still pushed.
constexpr Leaf acceptedKeywords(std::span<const EnumValue> values, DevicePush push)
{
    // The push quirk stands alone here. Adding STRICT would turn the silently accepted unknown
    // keyword into -113 for the trigger rows built with this function.
    return Leaf{.forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_PUSH_AFTER_SET, .values = values,
                .push = push};
}
// ... one whose count errors and unknown keywords are -113 (with a push:
// the quirks say so, a function's address is not compared in a constant
// expression).
constexpr uint32_t STRICT = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113;
// A quirks argument replaces the default instead of adding to it, so a caller that wants a push
// must name STRICT again together with QUIRK_PUSH_AFTER_SET. Passing a push alone in the third
// place is not possible without also spelling out the quirks.
constexpr Leaf strictKeywords(std::span<const EnumValue> values, uint32_t quirks = STRICT, DevicePush push = nullptr)
{
    return Leaf{.forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = quirks, .values = values, .push = push};
}

// The strict keyword row that also pushes: it repeats STRICT for the -113 errors and adds the push
// quirk that goes with hcupdate_sweepDirection. The spacing row below takes the defaults and has
// no push.
constexpr Leaf sweepDirectionLeaf = strictKeywords(sweepDirections, STRICT | QUIRK_PUSH_AFTER_SET, hcupdate_sweepDirection);
constexpr Leaf sweepSpacingLeaf = strictKeywords(sweepSpacings);
constexpr Leaf triggerSourceLeaf = acceptedKeywords(triggerSources, hcupdate_sweepTriggerSource);
constexpr Leaf triggerTypeLeaf = acceptedKeywords(triggerTypes, hcupdate_sweepTriggerType);
constexpr Leaf externalSlopeLeaf = acceptedKeywords(externalSlopes, hcupdate_sweepTriggerExternalSlope);
constexpr Leaf externalSourceLeaf = acceptedKeywords(externalSources, hcupdate_sweepTriggerExternalSource);
constexpr Leaf outputModeLeaf = acceptedKeywords(outputModes, hcupdate_sweepTriggerOutputMode);
constexpr Leaf outputPolarityLeaf = acceptedKeywords(outputPolarities, hcupdate_sweepTriggerOutputPolarity);

// The limits come from the list sweep's count slots, the same pair that LIST:COUNt uses further
// down; only the getter, the setter and the push differ between the two counts.
constexpr Leaf sweepCountLeaf = countLeaf(
    TYPED_LEAF(Uint32, Device_getSweepCount, Device_setSweepCount, Device_getListSweepCountMin,
               Device_getListSweepCountMax),
    hcupdate_sweepCount);
// One setting of the points refreshes three panel values, the points and the power and frequency
// steps, so this row uses the list in pushes instead of the single push. The leaf keeps the list's
// address, so the list has to be a static object.
constexpr Leaf sweepPointsLeaf{.forms = FORM_BOTH,
                               .pattern = Pattern::Handler,
                               .quirks = QUIRK_PUSH_AFTER_SET,
                               .handler = sweepPointsRow,
                               .pushes = &sweepPointsPushes};
constexpr Leaf sweepProgressLeaf{
    .forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = progressRow, .arg = {.data = &Device_getSweepListProgress}};
constexpr Leaf blankInvalidLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = blankInvalidRow};

// TRIGger is optional and carries the boolean, so SWE:BLAN ON and SWE:BLAN:TRIG ON are the same
// command. LIST:BLANking uses these same three slots, so a change through either header shows in
// both.
constexpr auto blankingChildren = tree_children({
    {.keyword = "TRIGger",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF(Bool, Device_isSweepListBlankingEnabled, Device_enableSweepListBlanking,
                        Device_disableSweepListBlanking)},
    {.keyword = "INValid", .leaf = &blankInvalidLeaf},
});
constexpr auto sweepDelayChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Device_isDelayTimeAuto, Device_enableDelayTimeAuto, Device_disableDelayTimeAuto),
});

// One leaf serves both TRIGger:DELay and TRIGger:EXTernal:DELay. The two headers therefore read
// and write one delay, with the same limits and the same panel push, and a change here affects
// both.
constexpr const Leaf* triggerDelayLeaf =
    TYPED_LEAF_PUSH(Time, hcupdate_sweepTriggerExternalDelay, Device_getSweepTriggerDelay, Device_setSweepTriggerDelay,
                    Device_getSweepTriggerDelayMin, Device_getSweepTriggerDelayMax);
constexpr auto triggerExternalChildren = tree_children({
    {.keyword = "DELay", .leaf = triggerDelayLeaf},
    {.keyword = "SLOPe", .leaf = &externalSlopeLeaf},
    {.keyword = "SOURce", .leaf = &externalSourceLeaf},
});
// IMMediate is optional, so a header ending at INIT runs Device_initSweepTriggerImmediate. That is
// a different slot from the one behind the sequence's own IMMediate, which executes the trigger.
constexpr auto triggerInitChildren = tree_children({
    {.keyword = "IMMediate", .kind = NodeKind::Optional, .leaf = ACTION_LEAF(Device_initSweepTriggerImmediate)},
    TYPED_ROW_PUSH(Bool, "CONTinuous", hcupdate_initiateSweepTriggerContinuous,
                   Device_isSweepTriggerInitiateContinuousEnabled, Device_enableSweepTriggerInitiateContinuous,
                   Device_disableSweepTriggerInitiateContinuous),
});
// The width pushes the output delay: the panel shows no width.
constexpr auto triggerOutputChildren = tree_children({
    TYPED_ROW_PUSH(Time, "DELay", hcupdate_sweepTriggerOutputDelay, Device_getSweepTriggerOutputDelay,
                   Device_setSweepTriggerOutputDelay, Device_getSweepTriggerOutputDelayMin,
                   Device_getSweepTriggerOutputDelayMax),
    {.keyword = "MODE", .leaf = &outputModeLeaf},
    {.keyword = "POLarity", .leaf = &outputPolarityLeaf},
    TYPED_ROW_PUSH(Time, "PWIDth", hcupdate_sweepTriggerOutputDelay, Device_getSweepTriggerOutputWidth,
                   Device_setSweepTriggerOutputWidth, Device_getSweepTriggerOutputWidthMin,
                   Device_getSweepTriggerOutputWidthMax),
});
// The child tables are defined before the tables that name them, as constant expressions require,
// so the tree reads from the leaves upwards. IMMediate is optional here too: a header that ends at
// SEQuence executes the trigger, while ABORt and the others need their own keyword.
constexpr auto triggerSequenceChildren = tree_children({
    {.keyword = "IMMediate", .kind = NodeKind::Optional, .leaf = ACTION_LEAF(Device_executeSweepTriggerImmediate)},
    ACTION_ROW("ABORt", Device_abortSweepTrigger),
    {.keyword = "DELay", .leaf = triggerDelayLeaf},
    {.keyword = "EXTernal", .children = triggerExternalChildren},
    {.keyword = "INIT", .children = triggerInitChildren},
    {.keyword = "OUTPut", .children = triggerOutputChildren},
    {.keyword = "SOURce", .leaf = &triggerSourceLeaf},
    {.keyword = "TYPE", .leaf = &triggerTypeLeaf},
});
// SWE:TRIG:SOUR and SWE:TRIG:SEQ:SOUR are one header.
constexpr auto sweepTriggerChildren = tree_children({
    {.keyword = "SEQuence",
     .kind = NodeKind::OptionalBranch,
     .children = triggerSequenceChildren,
     .branch = BRANCH_SWEEP_TRIGGER_SEQUENCE},
});

// DELay has both a value and a child; NODE_LEAF_FIRST lets SWE:DEL 0.01 set the time while
// SWE:DEL:AUTO ON goes on to the child table. TPOint has noSlot in the setter's place, so the time
// per point can be read with its limits but not set, and SYNChronous has only its test.
constexpr auto sweepFrequencyChildren = tree_children({
    {.keyword = "BLANking", .children = blankingChildren},
    {.keyword = "COUNt", .leaf = &sweepCountLeaf},
    {.keyword = "DELay",
     .children = sweepDelayChildren,
     .leaf = TYPED_LEAF_PUSH(Time, hcupdate_sweepDelayTime, Device_getDelayTime, Device_setDelayTime,
                             Device_getDelayTimeMin, Device_getDelayTimeMax),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "DIRection", .leaf = &sweepDirectionLeaf},
    TYPED_ROW_PUSH(Time, "DWELl", hcupdate_sweepDwellTime, Device_getDwellTime, Device_setDwellTime,
                   Device_getDwellTimeMin, Device_getDwellTimeMax),
    {.keyword = "POINts", .leaf = &sweepPointsLeaf},
    {.keyword = "PROGress", .leaf = &sweepProgressLeaf},
    {.keyword = "SPACing", .leaf = &sweepSpacingLeaf},
    TYPED_ROW(Bool, "SYNChronous", Device_hasSynchronousSweeps),
    TYPED_ROW(Time, "TPOint", Device_getPointTime, noSlot, Device_getPointTimeMin, Device_getPointTimeMax),
    {.keyword = "TRIGger", .children = sweepTriggerChildren},
});
// Every header below SWEep may be written with or without FREQuency.
constexpr auto sweepChildren = tree_children({
    {.keyword = "FREQuency", .kind = NodeKind::Optional, .children = sweepFrequencyChildren},
});

// ---------------------------------------------------------------- LIST

constexpr ListRow frequencyList{paramListParser_ListFreqCmd, paramListParser_ListFreqQuery};
// Each pair names the parser for the command form first and the one for the query second. Swapping
// them would still compile if both have the same type, so the order has to be kept by hand.
constexpr ListRow powerList{paramListParser_ListPowCmd, paramListParser_ListPowQuery};
constexpr ListRow phaseList{paramListParser_ListPhasCmd, paramListParser_ListPhasQuery};
constexpr ListRow delayList{paramListParser_ListDelCmd, paramListParser_ListDelQuery};
constexpr ListRow dwellList{paramListParser_ListDwelCmd, paramListParser_ListDwelQuery};

constexpr Leaf listLeaf(const ListRow& row)
{
    // The leaf keeps the address of the row, which is why the parameter is a reference: a copy
    // would be gone when the function returns. The rows passed in are static constants, as a
    // constexpr leaf requires.
    return Leaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = tree_listRow, .arg = {.data = &row}};
}
// These leaves are named objects rather than expressions inside the tree because listNode stores
// their addresses.
constexpr Leaf frequencyListLeaf = listLeaf(frequencyList);
constexpr Leaf powerListLeaf = listLeaf(powerList);
constexpr Leaf phaseListLeaf = listLeaf(phaseList);
constexpr Leaf delayListLeaf = listLeaf(delayList);
constexpr Leaf dwellListLeaf = listLeaf(dwellList);

// The list has direction slots of its own, so LIST:DIRection and SWEep:DIRection set separate
// device functions even though their keywords are the same.
constexpr EnumValue listDirections[] = {
    {"UP", "UP", &Device_setListDirectionUp, &Device_isListDirectionUp},
    {"DOWN", "DOWN", &Device_setListDirectionDown, &Device_isListDirectionDown},
    {"RANDom", "RAND", &Device_setListDirectionRandom, &Device_isListDirectionRandom},
};
constexpr EnumValue listModes[] = {
    {"AUTO", "AUTO", &Device_setListModeAuto, &Device_isListModeAuto},
    {"MANual", "MAN", &Device_setListModeManual, &Device_isListModeManual},
};
// Neither the direction nor the mode row has a push, so the default quirks suffice. Unlike the
// trigger keywords, an unknown word such as LIST:MODE FOO is an error, -113.
constexpr Leaf listDirectionLeaf = strictKeywords(listDirections);
constexpr Leaf listModeLeaf = strictKeywords(listModes);

constexpr Leaf listCountLeaf = countLeaf(
    TYPED_LEAF(Uint32, Device_getListCount, Device_setListCount, Device_getListSweepCountMin,
               Device_getListSweepCountMax),
    hcupdate_listCount);
// The typed leaf in the data is not the row's own pattern; it is what listManualRow falls back to.
// LIST:MAN 5 goes through it with its minimum and maximum, while LIST:MAN UP calls the step slot
// and bypasses this leaf.
constexpr Leaf listManualLeaf{.forms = FORM_BOTH,
                              .pattern = Pattern::Handler,
                              .handler = listManualRow,
                              .arg = {.data = TYPED_LEAF(Uint32, Device_getListManualPoint, Device_setListManualPoint,
                                                         Device_getListManualPointMin, Device_getListManualPointMax)}};
// This reads the same slot as SWEep:PROGress, so both headers report the same progress.
constexpr Leaf listProgressLeaf{
    .forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = progressRow, .arg = {.data = &Device_getSweepListProgress}};
constexpr Leaf listTypeLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = listTypeRow};

// The point counts of the lists: queries with the list's limits.
#define LIST_POINTS_ROW(get) TYPED_ROW(Uint32, "POINts", get, noSlot, Device_getListPointsMin, Device_getListPointsMax)
// CURRent is an optional branch in the list's table, so LIST:POIN? and LIST:CURR:POIN? both ask
// for this count. The macro fixes noSlot as the setter, so the point counts cannot be set; a row
// supplies only its getter, and all of them share one minimum and one maximum.
constexpr auto currentChildren = tree_children({LIST_POINTS_ROW(Device_getListPoints)});
// The delay list is the one with a second child: AUTO switches the list's own automatic delay,
// separate from the slots behind SWEep:DELay:AUTO.
constexpr auto delayChildren = tree_children({
    TYPED_ROW(Bool, "AUTO", Device_isListDelayTimeAuto, Device_enableListDelayTimeAuto,
              Device_disableListDelayTimeAuto),
    LIST_POINTS_ROW(Device_getDelayListPoints),
});
constexpr auto dwellChildren = tree_children({LIST_POINTS_ROW(Device_getDwellListPoints)});
constexpr auto frequencyChildren = tree_children({LIST_POINTS_ROW(Device_getFrequencyListPoints)});
constexpr auto phaseChildren = tree_children({LIST_POINTS_ROW(Device_getPhaseListPoints)});
constexpr auto powerChildren = tree_children({LIST_POINTS_ROW(Device_getPowerListPoints)});
#undef LIST_POINTS_ROW

// A list node: its list when the header ends there, else its children.
constexpr Node listNode(const char* keyword, const Children& children, const Leaf& leaf)
{
    // The flag settles a node that has both a list and children: LIST:POW 0,-5 is taken by the
    // leaf, while LIST:POW:POIN? goes on to the children. The leaf's address is stored, so the
    // argument must be a static object and not a temporary.
    return Node{.keyword = keyword, .children = children, .leaf = &leaf, .flags = NODE_LEAF_FIRST};
}

// "FREQuency," (the whole word and a comma) is a second keyword of the
// frequency list: LIST:FREQUENCY, 1GHz is the frequency list, LIST:FREQ,
// matches nothing.
constexpr auto listChildren = tree_children({
    TYPED_ROW(Bool, "BLANking", Device_isSweepListBlankingEnabled, Device_enableSweepListBlanking,
              Device_disableSweepListBlanking),
    {.keyword = "COUNt", .leaf = &listCountLeaf},
    {.keyword = "CURRent",
     .kind = NodeKind::OptionalBranch,
     .children = currentChildren,
     .branch = BRANCH_LIST_CURRENT},
    listNode("DELay", delayChildren, delayListLeaf),
    {.keyword = "DIRection", .leaf = &listDirectionLeaf},
    listNode("DWELl", dwellChildren, dwellListLeaf),
    listNode("FREQuency", frequencyChildren, frequencyListLeaf),
    listNode("FREQuency,", frequencyChildren, frequencyListLeaf),
    TYPED_ROW(Uint32, "INDex", Device_getListIndex, Device_setListIndex, Device_getListIndexMin,
              Device_getListIndexMax),
    {.keyword = "MANual", .leaf = &listManualLeaf},
    {.keyword = "MODE", .leaf = &listModeLeaf},
    listNode("PHASe", phaseChildren, phaseListLeaf),
    listNode("POWer", powerChildren, powerListLeaf),
    {.keyword = "PROGress", .leaf = &listProgressLeaf},
    TYPED_ROW(Uint32, "STARt", Device_getListStartIndex, Device_setListStartIndex, Device_getListStartIndexMin,
              Device_getListStartIndexMax),
    TYPED_ROW(Uint32, "STOP", Device_getListStopIndex, Device_setListStopIndex, Device_getListStopIndexMin,
              Device_getListStopIndexMax),
    TYPED_ROW(Bool, "SYNChronous", Device_hasSynchronousSweeps),
    {.keyword = "TYPE", .leaf = &listTypeLeaf},
});

}  // namespace

// The node has children but no leaf, so SWEep is purely a branch. It stands outside the unnamed
// namespace, yet constexpr still gives it internal linkage unless an earlier declaration says
// extern, so other sources can name it only through such a declaration.
constexpr Node sourceSweepNode{.keyword = "SWEep", .children = sweepChildren};
constexpr Node sourceListNode{.keyword = "LIST", .children = listChildren};

// Measurement start and control: ABORt, INIT, TEST:FAST, TRIGger and THIS
// of the second chain, OUTPut<n> and DISPlay of the first.
#include "core/zrdebug.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/scpi_node.h"
#include "scpi_tree/tree_nodes.h"

namespace {

// ---------------------------------------------------------------- ABORt, INIT

// ABORt on a device that cannot abort is no error.
constexpr Leaf abortLeaf{
    .forms = FORM_SET, .pattern = Pattern::DeviceAction, .quirks = QUIRK_UNBOUND_NO_ERROR, .op = &Device_abort};

// Only the value 1 selects the carrier form. initLeaf gives no tag, so initRow takes its other
// branch for INIT[:IMMediate].
constexpr int32_t INIT_AT_FREQUENCY = 1;  // the row's tag: INIT:FREQuency

// Both need the start operation. INIT[:IMMediate] clears the
// frequency-initialisation flag first, so a carrier given once with
// INIT:FREQuency is not waited for in every later run; INIT:FREQuency
// stores the carrier and sets the flag. The start blocks every link while
// a run lasts.
void initRow(TreeUnit& u, RowArg arg)
{
    // Tested before anything is read or stored. Without a start operation, neither form counts its
    // parameters, changes the carrier or touches the flag, and u.error stays as it was.
    if (!isBound(Device_initImmediate))
        return;
    if (arg.tag == INIT_AT_FREQUENCY) {
        char* parameter = nullptr;
        double frequency = 0;
        // Exactly one number is needed here. A missing one (-109) is passed on as the error, where
        // captureRow of MEASure takes it as 0.
        int result = tree_getParameters(u, 1, &parameter);
        if (!result)
            result = scpi_str2double(parameter, &frequency);
        // Leaves before the first setter, so a missing or unreadable number keeps the old carrier
        // and flag and starts no run. With INIT:FREQ 1e9 the result is 0, frequency becomes 1e9,
        // and the steps below store it, set the flag and start.
        if (result) {
            u.error = result;
            return;
        }
        // The carrier is stored before the flag is set, and both come before the start, so the run
        // finds them in place. Either slot may be unbound: it is then passed over and the run
        // starts all the same.
        if (isBound(Automeasure_configPN_setFrequency))
            Automeasure_configPN_setFrequency(u.device, frequency);
        if (isBound(Automeasure_configPN_enableFreqInit))
            Automeasure_configPN_enableFreqInit(u.device);
    } else {
        // The count is checked before the flag is cleared, so INIT with a stray parameter is an
        // error that changes nothing and starts nothing.
        u.error = tree_getParameters(u, 0);
        if (u.error)
            return;
        if (isBound(Automeasure_configPN_disableFreqInit))
            Automeasure_configPN_disableFreqInit(u.device);
    }
    // Both forms end here, and the command's final error is the start's own result.
    u.error = Device_initImmediate(u.device);
}

// Both leaves share initRow and differ only in the tag, so a change to the handler affects INIT
// and INIT:FREQuency alike.
constexpr Leaf initLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = initRow};
constexpr Leaf initFrequencyLeaf{
    .forms = FORM_SET, .pattern = Pattern::Handler, .handler = initRow, .arg = {.tag = INIT_AT_FREQUENCY}};
// CONTinuous does not pass through initRow. It is a typed switch with separate enable and disable
// operations and a panel push, so it neither touches the frequency-initialisation flag nor calls
// Device_initImmediate.
constexpr auto initChildren = tree_children({
    {.keyword = "IMMediate", .kind = NodeKind::Optional, .leaf = &initLeaf},
    {.keyword = "FREQuency", .kind = NodeKind::Optional, .leaf = &initFrequencyLeaf},
    TYPED_ROW_PUSH(Bool, "CONTinuous", hcupdate_initiateContinuous, Device_isInitiateContinuousEnabled,
                   Device_enableInitiateContinuous, Device_disableInitiateContinuous),
});

// ---------------------------------------------------------------- TEST:FAST

void fastSelftest(TreeUnit& u, RowArg)
{
    // Counting comes first, so a query with a stray parameter reports the error without running
    // the self-test.
    u.error = tree_getParameters(u, 0);
    if (u.error)
        return;
    // An unbound self-test counts as result 0, so the query is still answered; initRow, by
    // contrast, returns silently when its operation is unbound.
    u.error = tree_answerSelftest(u, isBound(Device_fastSelftest) ? Device_fastSelftest(u.device) : 0);
}

// ---------------------------------------------------------------- TRIGger

// Only the panel's key may trigger; everything else is refused with a line.
void keyRow(TreeUnit& u, RowArg)
{
    // Origin and form are tested together, so a query from the panel is refused just like a
    // command from another link. The refusal leaves u.error alone: the sender gets no error from
    // here, only the debug line is printed. It also comes before the bound test, so the line
    // appears even on a device without the key operation.
    if (!tree_fromPanel(u) || u.mode != SCPI_MODE_COMMAND) {
        printd("scpi_parser(): dropping TRIG:KEY from link not allowed to send a key trigger signal\n");
        return;
    }
    if (!isBound(Device_triggerKey))
        return;
    u.error = tree_getParameters(u, 0);
    if (!u.error)
        u.error = Device_triggerKey(u.device);
}

void sequenceMode(TreeUnit&, RowArg)
{
    printd("got <TRIG[:SEQ]:MODE>\n");
}

// Source 0 is every source, "ALL"; other sources are numbers.
void outputSource(TreeUnit& u, RowArg)
{
    // The conditions run from left to right, so the device is asked only for a query with a
    // correct count and a bound getter. If one of them fails, nothing is stored and the request
    // goes on to the numeric row. A source of 0 is answered as ALL; a source of 3 fails the last
    // test and is read a second time by the numeric row.
    if (u.mode == SCPI_MODE_QUERY && tree_getParameters(u, 0) == 0 && isBound(Device_getTriggerOutputSource) &&
        Device_getTriggerOutputSource(u.device) == 0) {
        u.error = tree_answer(u, "ALL");
        return;
    }
    // ALL goes straight to the setter as 0, past the minimum and maximum that the numeric row is
    // given, so it does not depend on 0 lying within those limits. With an unbound setter the word
    // falls through to the numeric row.
    if (u.mode == SCPI_MODE_COMMAND && tree_isOnlyParam(u, "ALL") && isBound(Device_setTriggerOutputSource)) {
        u.error = Device_setTriggerOutputSource(u.device, 0);
        return;
    }
    // The numeric row takes the unit in pieces. Error and answer length go by address, so its
    // outcome lands in u just as if the handler had written it.
    scpi_node_uint32(&u.error, u.mode, u.cursor, u.answer, u.size, &u.length, u.device, Device_getTriggerOutputSource,
                     Device_getTriggerOutputSourceMin, Device_getTriggerOutputSourceMax, Device_setTriggerOutputSource);
}

// Each entry holds the keyword in SCPI notation, its short form, the operation that selects it and
// the one that tells whether it is selected. The short form must be the capitals of the keyword,
// as in SYSRef and SYSR. The two operations must belong to the same word, or a query would not
// report what was set.
constexpr EnumValue outputModes[] = {
    {"NORMal", "NORM", &Device_setTriggerOutputModeNormal, &Device_isTriggerOutputModeNormal},
    {"POINt", "POIN", &Device_setTriggerOutputModePoint, &Device_isTriggerOutputModePoint},
    {"GATE", "GATE", &Device_setTriggerOutputModeGate, &Device_isTriggerOutputModeGate},
    {"VALid", "VAL", &Device_setTriggerOutputModeValid, &Device_isTriggerOutputModeValid},
    {"SYSRef", "SYSR", &Device_setTriggerOutputModeSysref, &Device_isTriggerOutputModeSysref},
};
constexpr EnumValue outputPolarities[] = {
    {"NORMal", "NORM", &Device_setTriggerOutputPolarityNormal, &Device_isTriggerOutputPolarityNormal},
    {"INVerted", "INV", &Device_setTriggerOutputPolarityInverted, &Device_isTriggerOutputPolarityInverted},
};
// PN and NP name the two edge orders, positive then negative and the reverse. They have no longer
// spelling, so both strings are the same.
constexpr EnumValue slopes[] = {
    {"POSitive", "POS", &Device_setTriggerSlopePositive, &Device_isTriggerSlopePositive},
    {"NEGative", "NEG", &Device_setTriggerSlopeNegative, &Device_isTriggerSlopeNegative},
    {"PN", "PN", &Device_setTriggerSlopePositiveNegative, &Device_isTriggerSlopePositiveNegative},
    {"NP", "NP", &Device_setTriggerSlopeNegativePositive, &Device_isTriggerSlopeNegativePositive},
};
constexpr EnumValue sources[] = {
    {"IMMediate", "IMM", &Device_setTriggerSourceImmediate, &Device_isTriggerSourceImmediate},
    {"KEY", "KEY", &Device_setTriggerSourceKey, &Device_isTriggerSourceKey},
    {"EXTernal", "EXT", &Device_setTriggerSourceExternal, &Device_isTriggerSourceExternal},
    {"BUS", "BUS", &Device_setTriggerSourceBus, &Device_isTriggerSourceBus},
};
// These words also occur in outputModes, but there they set the trigger output and here the
// trigger itself, so the two tables cannot be merged.
constexpr EnumValue types[] = {
    {"NORMal", "NORM", &Device_setTriggerTypeNormal, &Device_isTriggerTypeNormal},
    {"GATE", "GATE", &Device_setTriggerTypeGate, &Device_isTriggerTypeGate},
    {"POINt", "POIN", &Device_setTriggerTypePoint, &Device_isTriggerTypePoint},
};
constexpr EnumValue syncPorts[] = {
    {"MF1", "MF1", &Device_setTriggerSynchronousExternalSourcePortMf1,
     &Device_isTriggerSynchronousExternalSourcePortMf1},
    {"MF2", "MF2", &Device_setTriggerSynchronousExternalSourcePortMf2,
     &Device_isTriggerSynchronousExternalSourcePortMf2},
};
// There are no edge pairs here: TRIG:SYNC:SLOP PN matches no entry and is -113, while TRIG:SLOP PN
// is valid through the slopes table.
constexpr EnumValue syncSlopes[] = {
    {"POSitive", "POS", &Device_setTriggerSynchronousSlopePositive, &Device_isTriggerSynchronousSlopePositive},
    {"NEGative", "NEG", &Device_setTriggerSynchronousSlopeNegative, &Device_isTriggerSynchronousSlopeNegative},
};
constexpr EnumValue syncSources[] = {
    {"BUS", "BUS", &Device_setTriggerSynchronousSourceBus, &Device_isTriggerSynchronousSourceBus},
    {"EXTernal", "EXT", &Device_setTriggerSynchronousSourceExternal, &Device_isTriggerSynchronousSourceExternal},
};

// The trigger settings the panel shows: an unmatched word is ignored and
// the (unchanged) setting pushed.
constexpr Leaf enumerationLeaf(std::span<const EnumValue> values, DevicePush push)
{
    // The leaf refers to the table instead of holding its entries, so the table must outlive it.
    // The constexpr arrays at namespace scope do.
    return Leaf{.forms = FORM_BOTH,
                .pattern = Pattern::Enumeration,
                .quirks = QUIRK_PUSH_AFTER_SET,
                .values = values,
                .push = push};
}
// The synchronous trigger's: an unmatched word is -113, nothing is pushed.
constexpr Leaf strictEnumerationLeaf(std::span<const EnumValue> values)
{
    return Leaf{.forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_UNMATCHED_113, .values = values};
}

// Leaves are named objects because the nodes store their addresses, and each must be defined
// before the child list that points to it.
constexpr Leaf outputModeLeaf = enumerationLeaf(outputModes, hcupdate_triggerOutputMode);
constexpr Leaf outputPolarityLeaf = enumerationLeaf(outputPolarities, hcupdate_triggerOutputPolarity);
// A handler instead of a typed number row, because the word ALL has to be caught before the
// parameter is read as a number.
constexpr Leaf outputSourceLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = outputSource};
constexpr auto validChildren = tree_children({{.keyword = "SOURce", .leaf = &outputSourceLeaf}});
// VALid may be left out like SEQuence, so TRIG:OUTP:SOUR and TRIG:OUTP:VAL:SOUR reach the same
// leaf. The VALid in outputModes is a parameter of MODE and has nothing to do with this branch.
constexpr auto triggerOutputChildren = tree_children({
    {.keyword = "MODE", .leaf = &outputModeLeaf},
    {.keyword = "POLarity", .leaf = &outputPolarityLeaf},
    {.keyword = "VALid",
     .kind = NodeKind::OptionalBranch,
     .children = validChildren,
     .branch = BRANCH_TRIGGER_OUTPUT_VALID},
});

// Every form is let through to keyRow, so that the handler itself decides what is refused and
// prints its line.
constexpr Leaf keyLeaf{.forms = FORM_ANY, .pattern = Pattern::Handler, .handler = keyRow};
constexpr Leaf sequenceModeLeaf{.forms = FORM_ANY, .pattern = Pattern::Handler, .handler = sequenceMode};
constexpr Leaf slopeLeaf = enumerationLeaf(slopes, hcupdate_triggerSlope);
constexpr Leaf sourceLeaf = enumerationLeaf(sources, hcupdate_triggerSource);
constexpr Leaf typeLeaf = enumerationLeaf(types, hcupdate_triggerType);
// DELay is given limits and a panel push; ECOunt has neither, so no range is applied to it at this
// level. IMMediate may be left out, which makes TRIG:SEQ the same trigger as TRIG:SEQ:IMM.
constexpr auto sequenceChildren = tree_children({
    TYPED_ROW_PUSH(Time, "DELay", hcupdate_triggerDelay, Device_getTriggerDelay, Device_setTriggerDelay,
                   Device_getTriggerDelayMin, Device_getTriggerDelayMax),
    // Never an error, not even for a wrong parameter or an unbound operation.
    TYPED_ROW_QUIRKS(Uint32, "ECOunt", QUIRK_NO_ERROR, Device_getTriggerEventCount, Device_setTriggerEventCount),
    {.keyword = "IMMediate", .kind = NodeKind::Optional, .leaf = ACTION_LEAF(Device_triggerImmediate)},
    {.keyword = "MODE", .leaf = &sequenceModeLeaf},
    {.keyword = "SLOPe", .leaf = &slopeLeaf},
    {.keyword = "SOURce", .leaf = &sourceLeaf},
    {.keyword = "TYPE", .leaf = &typeLeaf},
});

constexpr Leaf syncPortLeaf = strictEnumerationLeaf(syncPorts);
constexpr Leaf syncSlopeLeaf = strictEnumerationLeaf(syncSlopes);
constexpr Leaf syncSourceLeaf = strictEnumerationLeaf(syncSources);
// PORT may be left out, so TRIG:SYNC:EXT:SOUR MF2 and TRIG:SYNC:EXT:SOUR:PORT MF2 set the same
// port.
constexpr auto externalSourceChildren = tree_children({{.keyword = "PORT", .kind = NodeKind::Optional, .leaf = &syncPortLeaf}});
constexpr auto externalChildren = tree_children({{.keyword = "SOURce", .children = externalSourceChildren}});
constexpr auto syncSourceChildren = tree_children({
    TYPED_ROW(Uint32, "CHANnel", Device_getTriggerSynchronousSourceChannel, Device_setTriggerSynchronousSourceChannel,
              Device_getTriggerSynchronousSourceChannelMin, Device_getTriggerSynchronousSourceChannelMax),
});
// SOURce is both a setting and a branch: TRIG:SYNC:SOUR BUS uses its own leaf, while
// TRIG:SYNC:SOUR:CHAN with a number goes to the child. EXTernal as a keyword leads to the port; as
// a parameter of SOURce it selects the source.
constexpr auto triggerSyncChildren = tree_children({
    {.keyword = "IMMediate", .kind = NodeKind::Optional, .leaf = ACTION_LEAF(Device_triggerSynchronousImmediate)},
    {.keyword = "EXTernal", .children = externalChildren},
    {.keyword = "SLOPe", .leaf = &syncSlopeLeaf},
    {.keyword = "SOURce", .children = syncSourceChildren, .leaf = &syncSourceLeaf, .flags = NODE_LEAF_FIRST},
});

// SYNChronous is reached only once [SEQuence] closed: SEQuence not written
// and none of its children matched.
constexpr auto triggerChildren = tree_children({
    {.keyword = "OUTPut", .children = triggerOutputChildren},
    {.keyword = "KEY", .leaf = &keyLeaf},
    {.keyword = "SEQuence",
     .kind = NodeKind::OptionalBranch,
     .children = sequenceChildren,
     .branch = BRANCH_TRIGGER_SEQUENCE},
    {.keyword = "SYNChronous", .children = triggerSyncChildren},
});

// ---------------------------------------------------------------- THIS

// A twelve-level test header: any form, no parameter count, no error.
void thisRow(TreeUnit& u, RowArg)
{
    // The parameters are never read, so they cannot cause an error. A query can fail only in
    // writing its answer, and the other forms set the error to 0.
    u.error = u.mode == SCPI_MODE_QUERY ? tree_answer(u, "YES") : 0;
}

constexpr Leaf funLeaf{.forms = FORM_ANY, .pattern = Pattern::Handler, .handler = thisRow};
// One node a level, from the last one up.
constexpr auto funLevel = tree_children({{.keyword = "FUN", .leaf = &funLeaf}});
// A level must exist before its parent can name it, so the definitions run against the header,
// which reads THIS:IS:A:VERY:LONG:SCPI:NODE:REALly:VERY:LONG:HAVE:FUN.
constexpr auto haveLevel = tree_children({{.keyword = "HAVE", .children = funLevel}});
// LONG and VERY each occur twice in the header and need a separate list each time, because
// different levels follow: HAVE after this LONG, SCPI after the other.
constexpr auto secondLongLevel = tree_children({{.keyword = "LONG", .children = haveLevel}});
constexpr auto secondVeryLevel = tree_children({{.keyword = "VERY", .children = secondLongLevel}});
constexpr auto reallyLevel = tree_children({{.keyword = "REALly", .children = secondVeryLevel}});
constexpr auto nodeLevel = tree_children({{.keyword = "NODE", .children = reallyLevel}});
constexpr auto scpiLevel = tree_children({{.keyword = "SCPI", .children = nodeLevel}});
constexpr auto longLevel = tree_children({{.keyword = "LONG", .children = scpiLevel}});
constexpr auto veryLevel = tree_children({{.keyword = "VERY", .children = longLevel}});
constexpr auto aLevel = tree_children({{.keyword = "A", .children = veryLevel}});
constexpr auto isLevel = tree_children({{.keyword = "IS", .children = aLevel}});

// ---------------------------------------------------------------- OUTPut<n>, DISPlay

constexpr auto blankingChildren = tree_children({
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF_PUSH(Bool, hcupdate_rfOutputBlanking, Device_isOutputBlankingEnabled,
                             Device_enableOutputBlanking, Device_disableOutputBlanking)},
});
constexpr EnumValue offModes[] = {
    {"QUICk", "QUIC", &Device_setOutputOffModeQuick, &Device_isOutputOffModeQuick},
    {"FULL", "FULL", &Device_setOutputOffModeFull, &Device_isOutputOffModeFull},
};
// Written out because neither helper above has this mix: a matched word is pushed to the panel, as
// with enumerationLeaf, but an unmatched word or a wrong parameter count is -113.
constexpr Leaf offModeLeaf{.forms = FORM_BOTH,
                           .pattern = Pattern::Enumeration,
                           .quirks = QUIRK_PUSH_AFTER_SET | QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113,
                           .values = offModes,
                           .push = hcupdate_rfOutputOffMode};
constexpr auto offChildren = tree_children({{.keyword = "MODE", .leaf = &offModeLeaf}});
// STATe may be left out here and under BLANking, so OUTP1 ON switches the RF output and OUTP1:BLAN
// ON the blanking. PROTection has no panel push, unlike the other settings of this branch.
constexpr auto outputChildren = tree_children({
    {.keyword = "STATe",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF_PUSH(Bool, hcupdate_rfOutputState, Device_isRfEnabled, Device_enableRf, Device_disableRf)},
    {.keyword = "BLANking", .children = blankingChildren},
    {.keyword = "OFF", .children = offChildren},
    TYPED_ROW(Bool, "PROTection", Device_isOutputProtectionEnabled, Device_enableOutputProtection,
              Device_disableOutputProtection),
});

// The panel's display switch in the form of device operations, as the
// typed row calls them.
int displayEnabled(DeviceRecord*)
{
    return hcupdate_isDisplayEnabled();
}
int enableDisplay(DeviceRecord*)
{
    return hcupdate_enableDisplay();
}
int disableDisplay(DeviceRecord*)
{
    return hcupdate_disableDisplay();
}
// Typed rows are given operation slots, which are pointer objects, so the three functions get
// constants of that kind. All three have the same type: exchanging displayOn and displayOff in the
// row below would still compile and would invert the switch.
constexpr DeviceIntOp displayIs = displayEnabled;
constexpr DeviceIntOp displayOn = enableDisplay;
constexpr DeviceIntOp displayOff = disableDisplay;
constexpr auto displayChildren = tree_children({
    TYPED_ROW_PUSH(Bool, "ENABle", hcupdate_displayState, displayIs, displayOn, displayOff),
});

}  // namespace

// From here on the objects lie outside the unnamed namespace, for use by the rest of the tree. A
// constexpr object still has internal linkage unless an earlier declaration makes it extern, so
// each one needs such a declaration to be reachable from elsewhere.
constexpr Leaf testFastLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = fastSelftest};

constexpr Node abortNode{.keyword = "ABORt", .leaf = &abortLeaf};
constexpr Node initNode{.keyword = "INIT", .children = initChildren};
constexpr Node triggerNode{.keyword = "TRIGger", .children = triggerChildren};
constexpr Node thisNode{.keyword = "THIS", .children = isLevel};
// The number after OUTPut is handled by a rule of its own, named here explicitly; SUPPly under
// MEASure is also indexed but names none.
constexpr Node outputNode{
    .keyword = "OUTPut", .kind = NodeKind::Indexed, .children = outputChildren, .indexRule = IndexRule::Output};
constexpr Node displayNode{.keyword = "DISPlay", .children = displayChildren};

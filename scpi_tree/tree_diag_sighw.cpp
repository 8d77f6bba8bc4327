// DIAGnostic rows of the signal sources' hardware: the pulse-descriptor-word
// store (PDW), the phase synchronisation of several instruments (PHASe, PHS,
// TRIGger, UTRigger), the RF synthesiser's PLL, power limits and the level
// transition, the reference board, RF control, the reference oscillator's
// tuning and the VOR corrections. The analyser binds none of them.
#include <cstdio>

#include "device/device_table.h"
#include "remote/scpi/scpi_convert.h"
#include "scpi_tree/tree_diagnostic.h"

namespace {

// ---------------------------------------------------------------- PDW

// The PDW rows answer a form they do not have with -190.
constexpr int NOT_YET_IMPLEMENTED = -190;

// COUNt? and COUNt:MEMory?: the count, "%d"; a parameter is -190 too.
void pdwCountRow(TreeUnit& u, RowArg arg)
{
    // The leaf's arg holds the address of a device slot, not a function, so the slot is read at
    // each request and this one handler serves both COUNt and COUNt:MEMory. The data pointer
    // carries no type: a leaf that uses this handler must point it at a DeviceIntOp, because the
    // compiler cannot check the cast.
    DeviceIntOp count = *static_cast<DeviceIntOp const*>(arg.data);
    // The || keeps the order: a setting is refused before its parameters are looked at. The
    // parameter check's own code is dropped in favour of -190, unlike in pdwValueRow, where a
    // wrong count returns without setting u.error.
    if (u.mode != SCPI_MODE_QUERY || tree_getParameters(u, 0)) {
        u.error = NOT_YET_IMPLEMENTED;
        return;
    }
    // The form was tested first, so a setting gets -190 even on a device without this operation. A
    // query of an unbound slot returns with u.error as it was on entry.
    if (!isBound(count))
        return;
    // The operation's return value is the count itself, so it has no way to report a failure here;
    // u.error takes the result of writing the answer.
    u.error = tree_answerInt(u, count(u.device));
}

// DATA:ACTive? and DATA:PRELoad? index: the PDW operation's value, else
// the CDW operation's. A parameter that is no number is its conversion's
// error, and nothing is called.
struct PdwValueRow {
    // Address of the slot that is tried first. pdwValueRow dereferences it on each valid query, so
    // it must not be null even where the slot itself is unbound.
    int (**pdw)(DeviceRecord*, uint32_t);
    // Address of the fallback slot, read only when the first slot is unbound. Both fields have the
    // same type, so a swapped initialiser would compile and reverse the preference.
    int (**cdw)(DeviceRecord*, uint32_t);
};

void pdwValueRow(TreeUnit& u, RowArg arg)
{
    // The row must outlive the request because the leaf stores just its address; activeRow and
    // preloadRow have static storage for that reason.
    const PdwValueRow& row = *static_cast<const PdwValueRow*>(arg.data);
    if (u.mode != SCPI_MODE_QUERY) {
        u.error = NOT_YET_IMPLEMENTED;
        return;
    }
    char* parameter = nullptr;
    if (tree_getParameters(u, 1, &parameter))
        return;  // -113
    // The index is converted before either slot is looked at, so a malformed index reports its
    // conversion error even on a device that binds neither operation.
    uint32_t index = 0;
    int result = scpi_str2uint(parameter, &index);
    if (result) {
        u.error = result;
        return;
    }
    // The choice is made anew for each query. With the first slot bound its operation is taken,
    // whatever the second holds; with just the second bound that one is taken; with neither, get
    // is null and the row returns with u.error untouched.
    int (*get)(DeviceRecord*, uint32_t) = isBound(*row.pdw) ? *row.pdw : isBound(*row.cdw) ? *row.cdw : nullptr;
    if (!get)
        return;
    // The index goes to the operation without a range check here, and whatever comes back is
    // printed as the value, not read as a status.
    u.error = tree_answerInt(u, get(u.device, index));
}

// DATA:DEFault: the PDW packet back to its defaults; -190 while unbound.
void pdwDefaultRow(TreeUnit& u, RowArg)
{
    // The PDW rows that read values refuse settings; this one is the reverse and refuses the
    // query, because it performs an action and has nothing to answer.
    if (u.mode == SCPI_MODE_QUERY) {
        u.error = NOT_YET_IMPLEMENTED;
        return;
    }
    if (tree_getParameters(u, 0))
        return;  // -113
    // An unbound slot is -190 here, while the other PDW rows leave u.error untouched in that case.
    // When bound, the operation's status becomes the row's error.
    u.error = isBound(Device_resetPdwPacketDefault) ? Device_resetPdwPacketDefault(u.device) : NOT_YET_IMPLEMENTED;
}

// LIST:IDX?: the list index, "%d"; parameters not read.
void pdwListIndexRow(TreeUnit& u, RowArg)
{
    if (u.mode != SCPI_MODE_QUERY) {
        u.error = NOT_YET_IMPLEMENTED;
        return;
    }
    if (!isBound(Device_getPdwListIndex))
        return;
    u.error = tree_answerInt(u, Device_getPdwListIndex(u.device));
}

// These initialisers are positional: first the PDW slot, then the CDW slot. Taking the slots'
// addresses keeps the rows constant while the bindings behind them can still change at run time.
constexpr PdwValueRow activeRow{&Device_getPdwReadParamActive, &Device_getCdwReadParamActive};
constexpr PdwValueRow preloadRow{&Device_getPdwReadParamPreload, &Device_getCdwReadParamPreload};
// The PDW leaves accept both forms although each handler serves one. That lets the other form
// reach the handler, which answers it with -190; a leaf narrowed to one form would take that
// answer out of the handler's hands.
constexpr Leaf pdwCountLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = pdwCountRow, .arg = {.data = &Device_getPdwIdCount}};
constexpr Leaf pdwMemoryCountLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = pdwCountRow, .arg = {.data = &Device_getPdwMemCount}};
constexpr Leaf pdwActiveLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = pdwValueRow, .arg = {.data = &activeRow}};
constexpr Leaf pdwPreloadLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = pdwValueRow, .arg = {.data = &preloadRow}};
constexpr Leaf pdwDefaultLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = pdwDefaultRow};
constexpr Leaf pdwListIndexLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = pdwListIndexRow};

constexpr auto pdwCountChildren = tree_children({{.keyword = "MEMory", .leaf = &pdwMemoryCountLeaf}});
constexpr auto pdwDataChildren = tree_children({
    {.keyword = "ACTive", .leaf = &pdwActiveLeaf},
    {.keyword = "DEFault", .leaf = &pdwDefaultLeaf},
    {.keyword = "PRELoad", .leaf = &pdwPreloadLeaf},
});
constexpr auto pdwListChildren = tree_children({{.keyword = "IDX", .leaf = &pdwListIndexLeaf}});
// COUNt is a row and also a parent: the header can end there or go on to MEMory. Like the other
// nodes here with both a leaf and children, it carries NODE_LEAF_FIRST. DATA and LIST have no leaf
// and just lead to their children.
constexpr auto pdwChildren = tree_children({
    {.keyword = "COUNt", .children = pdwCountChildren, .leaf = &pdwCountLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "DATA", .children = pdwDataChildren},
    {.keyword = "LIST", .children = pdwListChildren},
});

// ---------------------------------------------------------------- PHASe, PHS

// PHASe value resets the phase (a missing or invalid value is 0); PHASe?
// answers the SYSCLK phase report.
void phaseRow(TreeUnit& u, RowArg)
{
    if (u.mode != SCPI_MODE_QUERY) {
        // The bound test stands before the parameter is read, so an unbound reset returns with
        // u.error untouched whatever the value looks like.
        if (!isBound(Device_phaseReset))
            return;
        char* parameter = nullptr;
        int32_t value = 0;
        // The order inside the condition matters: the conversion runs only after the parameter has
        // been fetched, so it is not handed the null pointer. Setting value to 0 again discards
        // anything a failed conversion may have stored, and the failure itself is not reported;
        // u.error is the reset's status.
        if (tree_getParameters(u, 1, &parameter) || scpi_str2int(parameter, &value))
            value = 0;
        u.error = Device_phaseReset(u.device, value);
        return;
    }
    if (!isBound(Device_getSysclkPhase))
        return;
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
    // The return value is a fifth figure and is printed first, ahead of the four filled in through
    // pointers. With a return of 1.5 and outputs 0, 0, 0 and 2 the text is
    // "1.500000,0.000000,0.000000,0.000000,2.000000".
    const double e = Device_getSysclkPhase(u.device, &a, &b, &c, &d);
    // Five values, four commas and the terminator leave 31 characters for each value. snprintf
    // cuts a longer report short and does not write past the buffer.
    char text[160];
    snprintf(text, sizeof text, "%f,%f,%f,%f,%f", e, a, b, c, d);
    u.error = tree_appendAnswer(u, text);
}

// PHS?: six values, answered whatever the operation reports.
void phsRow(TreeUnit& u, RowArg)
{
    if (!isBound(Device_getPhsDiagnostics))
        return;
    // Zeroed first because the text is built even after a failure: values the operation did not
    // fill in are then answered as 0.000000.
    double v[6] = {};
    int result = Device_getPhsDiagnostics(u.device, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    char text[192];
    snprintf(text, sizeof text, "%f,%f,%f,%f,%f,%f", v[0], v[1], v[2], v[3], v[4], v[5]);
    int answered = tree_appendAnswer(u, text);
    // The operation's error takes precedence over one from appending the text. The text has been
    // appended by then, so an error and an answer can occur together.
    u.error = result ? result : answered;
}

// Each entry gives the accepted keyword, the text the query answers, the slot that sets the choice
// and the slot that tests for it. The query needs a test that holds; the setting needs a keyword
// that matches.
constexpr EnumValue phaseModes[] = {
    {"INITialize", "INIT", &Device_phsLink_setModeInit, &Device_phsLink_isModeInit},
    {"MASTer", "MAST", &Device_phsLink_setModeMaster, &Device_phsLink_isModeMaster},
    {"SLAVe", "SLAV", &Device_phsLink_setModeSlave, &Device_phsLink_isModeSlave},
};
constexpr Leaf phaseModeLeaf{.forms = FORM_BOTH,
                             .pattern = Pattern::Enumeration,
                             .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113,
                             .values = phaseModes};
constexpr Leaf phaseLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = phaseRow};
constexpr Leaf phsLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = phsRow};

// ADC names just a getter and so can be queried but not set. ALIgn and SLIP are events whose
// parameters are not read, so a stray value does not stop them.
constexpr auto phaseChildren = tree_children({
    TYPED_ROW(Uint32, "ADC", Device_getPdAdc),
    EVENT_ROW("ALIgn", Device_align_phs, EVENT_PARAMS_UNREAD),
    {.keyword = "MODE", .leaf = &phaseModeLeaf},
    EVENT_ROW("SLIP", Device_slip_phs, EVENT_PARAMS_UNREAD),
});

// ---------------------------------------------------------------- PLL, POWer

constexpr auto pllChildren = tree_children({
    TYPED_ROW(Uint32, "CP", noSlot, Device_setRfPllChargePumpCurrent),
    TYPED_ROW(Freq, "FREQuency", Device_getDdsOutFrequency, Device_setDdsOutFrequency),
    NUMBER_SETTING_ROW("LOOPfilter", Device_setLoopFilterValue, int32_t),
    TYPED_ROW(Uint32, "IDIVider", Device_getRfPllIntegerDivider, Device_setRfPllIntegerDivider),
    TYPED_ROW(Uint32, "NDIVider", Device_getPllN1Divider, Device_setPllN1Divider),
    TYPED_ROW(Uint32, "MDIVider", Device_getPllN2Divider),
    TYPED_ROW(Uint32, "RDIVider", Device_getPllRDivider),
});

// POWer:TRANsition? power: the level transition near the power, read in
// dBm whatever UNIT:POWer says; a conversion error is reported beside the
// answer for 0 dBm.
void transitionRow(TreeUnit& u, RowArg)
{
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    // A wrong parameter count ends the row without an answer, while a failed conversion further
    // down still lets the answer be written.
    if (result) {
        u.error = result;
        return;
    }
    ZrPower power = 0.0f;
    // The fixed last argument makes the reading independent of the unit's own settings; word16Row,
    // by contrast, passes u.panelFlag in the same place. The result is kept aside and reported
    // after the answer has been written.
    const int converted = scpi_str2zr_pow(parameter, &power, 8);
    if (!isBound(Device_findPELevelTransition))
        return;
    char text[32];
    snprintf(text, sizeof text, "%.2f", double(Device_findPELevelTransition(u.device, power)));
    int answered = tree_answer(u, text);
    // The conversion error wins over the result of writing the answer, so a caller sees that the
    // figure does not belong to the parameter sent.
    u.error = converted ? converted : answered;
}

// With FORM_QUERY alone, transitionRow has no need to test u.mode; widening the forms would make
// it answer settings as well.
constexpr Leaf transitionLeaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = transitionRow};
constexpr auto powerChildren = tree_children({
    EVENT_ROW("MAXimum", Device_setMaxPower, EVENT_PARAMS_UNREAD),
    EVENT_ROW("MINimum", Device_setMinPower, EVENT_PARAMS_UNREAD),
    {.keyword = "TRANsition", .leaf = &transitionLeaf},
});

// ---------------------------------------------------------------- REFerence, RFControl, ROSCillator

constexpr auto referenceAdcChildren = tree_children({
    INT_ROW_ANY_PARAMS("PD", Device_getRefBoardPd),
    INT_ROW_ANY_PARAMS("VTUN", Device_getRefBoardVtune),
});
// The node's keyword is spelt "ATTuenation".
constexpr auto referenceChildren = tree_children({
    {.keyword = "ADC", .children = referenceAdcChildren},
    TYPED_ROW(Uint32, "ATTuenation", Device_getRefBoardStepAttenuation, Device_setRefBoardStepAttenuation,
              Device_getRefBoardStepAttenuationMin, Device_getRefBoardStepAttenuationMax),
    TYPED_ROW(Bool, "OUTPut", Device_isRefOutputsEnable, Device_enableAllRefOutputs, Device_disableAllRefOutputs),
});
// The slots after the type and keyword are positional. A Bool row lists the getter, the enabling
// and the disabling operation; in numeric rows such as ATTuenation the getter is followed by the
// setter and then the minimum and maximum.
constexpr auto blankChildren = tree_children({
    TYPED_ROW(Bool, "ENABle", Device_isRfControlBlankEnabled, Device_enableRfControlBlank,
              Device_disableRfControlBlank),
});
constexpr auto rfControlChildren = tree_children({
    {.keyword = "BLANk", .children = blankChildren},
    TYPED_ROW(Time, "TIMEr", Device_getDiagRfcControlTimerValue, Device_setDiagRfcControlTimerValue),
});
constexpr auto roscillatorChildren = tree_children({
    TYPED_ROW(Uint32, "TUNE", Device_getAbsoluteRoscTuning, Device_setAbsoluteRoscTuning),
});

// ---------------------------------------------------------------- TRIGger, UTRigger

// TRIGger:SLAVe:SYNChronize, any form: the synchronisation's value is
// answered by the query.
void synchronizeRow(TreeUnit& u, RowArg)
{
    if (!isBound(Device_synchronizeSlaveTrigger))
        return;
    int32_t value = 0;
    // A parameter in either form is an error and keeps the synchronisation from running.
    int result = tree_getParameters(u, 0);
    if (!result)
        result = Device_synchronizeSlaveTrigger(u.device, &value);
    u.error = result;
    // The query performs the same synchronisation as the setting and differs in answering its
    // value. The answer is written only on success, and the result of writing it then replaces the
    // 0 in u.error.
    if (u.mode == SCPI_MODE_QUERY && result == 0)
        u.error = tree_answerInt(u, value);
}

// UTRigger: the user trigger at once (setting, no parameter).
void userTriggerRow(TreeUnit& u, RowArg)
{
    if (!isBound(Device_executeUserTriggerImmediate))
        return;
    // Any failure of the parameter check is reported and the trigger is not fired.
    int result = tree_getParameters(u, 0);
    u.error = result ? result : Device_executeUserTriggerImmediate(u.device);
}

constexpr EnumValue masterSources[] = {
    {"LOW", "LOW", &Device_setTriggerMasterSourceLow, &Device_isTriggerMasterSourceLow},
    {"BUS", "BUS", &Device_setTriggerMasterSourceBus, &Device_isTriggerMasterSourceBus},
    {"EXTernal", "EXT", &Device_setTriggerMasterSourceExternal, &Device_isTriggerMasterSourceExternal},
    {"SPATtern", "SPAT", &Device_setTriggerMasterSourceSyncpattern, &Device_isTriggerMasterSourceSyncpattern},
    {"HIGH", "HIGH", &Device_setTriggerMasterSourceHigh, &Device_isTriggerMasterSourceHigh},
};
constexpr EnumValue userTriggerPolarities[] = {
    {"NORMal", "NORM", &Device_setUserTriggerPolarityNormal, &Device_isUserTriggerPolarityNormal},
    {"INVerted", "INV", &Device_setUserTriggerPolarityInverted, &Device_isUserTriggerPolarityInverted},
};
constexpr Leaf masterSourceLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = QUIRK_UNMATCHED_113, .values = masterSources};
constexpr Leaf userTriggerPolarityLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Enumeration, .values = userTriggerPolarities};
constexpr Leaf synchronizeLeaf{
    .forms = FORM_BOTH, .pattern = Pattern::Handler, .quirks = QUIRK_NOT_JOURNALLED, .handler = synchronizeRow};
constexpr Leaf userTriggerLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = userTriggerRow};

constexpr auto masterChildren = tree_children({{.keyword = "SOURce", .leaf = &masterSourceLeaf}});
// Reading and writing are split between the rows: PHASe and POLYphase have just a getter, POLarity
// and STARt put noSlot in the getter's place and have just a setter.
constexpr auto slaveChildren = tree_children({
    TYPED_ROW(Uint32, "PHASe", Device_getTriggerCapturePhase),
    TYPED_ROW(Uint32, "POLarity", noSlot, Device_setSyncTriggerPolyphasePolarity),
    TYPED_ROW(Uint32, "POLYphase", Device_getTriggerCapturePolyphase),
    {.keyword = "SYNChronize", .leaf = &synchronizeLeaf},
    TYPED_ROW(Uint32, "STARt", noSlot, Device_setSyncTriggerStartPolyphase),
});
// TRIGger has no leaf, so a header must go on to a child. MASTer alone switches the trigger master
// on or off, and MASTer:SOURce chooses among masterSources.
constexpr auto triggerChildren = tree_children({
    {.keyword = "MASTer",
     .children = masterChildren,
     .leaf = TYPED_LEAF(Bool, Device_isTriggerMasterEnabled, Device_enableTriggerMaster, Device_disableTriggerMaster),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "SLAVe", .children = slaveChildren},
});
constexpr auto userTriggerChildren = tree_children({
    {.keyword = "POLarity", .leaf = &userTriggerPolarityLeaf},
    TYPED_ROW(Time, "PWIDth", Device_getUserTriggerPulseWidth, Device_setUserTriggerPulseWidth,
              Device_getUserTriggerPulseWidthMin, Device_getUserTriggerPulseWidthMax),
});

// ---------------------------------------------------------------- VOR

constexpr auto vorAmChildren = tree_children({TYPED_ROW(Double, "PREWarp", noSlot, Device_setVorAmPrewarp)});
// AM0 and AM1 use the same keyword CORRection but different setters, so each needs a table of its
// own. noSlot stands where the getter would be, so the value can be set but not queried.
constexpr auto vorAm0Children = tree_children({TYPED_ROW(Double, "CORRection", noSlot, Device_setVorAm0Correction)});
constexpr auto vorAm1Children = tree_children({TYPED_ROW(Double, "CORRection", noSlot, Device_setVorAm1Correction)});
constexpr auto bearingCorrectionChildren = tree_children({
    TYPED_ROW(Double, "PHASe", noSlot, Device_setVorBearingCorrectionPhase),
    TYPED_ROW(Double, "WEIGht", noSlot, Device_setVorBearingCorrectionWeight),
});
constexpr auto bearingChildren = tree_children({{.keyword = "CORRection", .children = bearingCorrectionChildren}});
// In CLOCk noSlot holds the setter's place. Without it the minimum slot would move up and be taken
// for the setter.
constexpr auto vorChildren = tree_children({
    {.keyword = "AM", .children = vorAmChildren},
    {.keyword = "AM0", .children = vorAm0Children},
    {.keyword = "AM1", .children = vorAm1Children},
    {.keyword = "BEARing", .children = bearingChildren},
    TYPED_ROW(Freq, "CLOCk", Device_getVorSampleRate, noSlot, Device_getVorSampleRateMin, Device_getVorSampleRateMax),
});

}  // namespace

// The nodes stand outside the unnamed namespace so that other files can refer to them. A constexpr
// object is still local to its file unless an earlier declaration makes it extern, so such a
// declaration must be visible above.
constexpr Node diagPdwNode{.keyword = "PDW", .children = pdwChildren};
constexpr Node diagPhaseNode{.keyword = "PHASe", .children = phaseChildren, .leaf = &phaseLeaf, .flags = NODE_LEAF_FIRST};
constexpr Node diagPhsNode{.keyword = "PHS", .leaf = &phsLeaf};
constexpr Node diagPllNode{.keyword = "PLL", .children = pllChildren};
constexpr Node diagPowerNode{.keyword = "POWer", .children = powerChildren};
constexpr Node diagRfControlNode{
    .keyword = "RFControl",
    .children = rfControlChildren,
    .leaf = TYPED_LEAF(Bool, Device_isRfControlDefaultEnabled, Device_enableRfControlDefault,
                       Device_disableRfControlDefault),
    .flags = NODE_LEAF_FIRST};
constexpr Node diagReferenceNode{.keyword = "REFerence", .children = referenceChildren};
constexpr Node diagRoscillatorNode{.keyword = "ROSCillator", .children = roscillatorChildren};
constexpr Node diagTriggerNode{.keyword = "TRIGger", .children = triggerChildren};
// UTRigger alone fires the trigger, while its children POLarity and PWIDth configure it. Its leaf
// has just the setting form, so it cannot be queried.
constexpr Node diagUserTriggerNode{
    .keyword = "UTRigger", .children = userTriggerChildren, .leaf = &userTriggerLeaf, .flags = NODE_LEAF_FIRST};
constexpr Node diagVorNode{.keyword = "VOR", .children = vorChildren};

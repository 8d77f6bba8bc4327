// [SOURce]:DME, ILS and VOR: the avionics simulators of the signal
// generators. DME sets the pulse pairs of the distance-measuring
// equipment (main, added, echo and interfering pulses, dead time,
// squitter, the Morse identification, trigger and video outputs, the pulse
// filter) and loads its defaults; ILS the glide slope and localizer, VOR
// the omnidirectional range (tone depths, DDM and SDM, bearing, FM index,
// identification, fixed test settings). Most rows name their slots by the
// naming rule (NAMED_ROW). The analyser binds none of them: the rows end
// with -113, but DME:DEFault, which calls its operation as it is.
#include "device/device_table.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_analyse.h"
#include "scpi_tree/tree_source.h"

namespace {

// keywordLeaf does not add this flag when it is given a push, so each quirk set used with one has
// to contain it.
constexpr uint32_t PUSHED = QUIRK_PUSH_AFTER_SET;
// A keyword outside the list is -113; the query still answers behind a
// count error (and reports it).
constexpr uint32_t IDENT_MODE = QUIRK_UNMATCHED_113 | QUIRK_ANSWER_AFTER_PARAM_ERROR | PUSHED;

// ---------------------------------------------------------------- test settings

// One keyword of a test setting: its setter, and the fixed line the panel
// is sent once it is set.
struct TestSetting {
    // Written in SCPI style, with the capitals as the short form: RIGHt stands for RIGH and RIGHT.
    const char* keyword;
    // The address of the device's slot, read only when the command runs, so the table can be
    // constant although the slots are bound later.
    DeviceIntOp* set;
    // Complete command text without the SOURce prefix and with the keyword in its short form. It
    // has to name the same setting as keyword, since nothing derives one from the other.
    const char* line;
};

// A test setting: exactly one keyword of the row's list, tried in order;
// a wrong count and a word outside the list are -113. The setter's result
// is the error; after a success from any link but the panel, the keyword's
// line goes to the panel. There is no query form. The row's data is a
// std::span<const TestSetting>.
void testRow(TreeUnit& u, RowArg arg)
{
    // The cast back is unchecked: the data has to be the address of a span object, not of the
    // array behind it.
    const auto& settings = *static_cast<const std::span<const TestSetting>*>(arg.data);
    char* parameter = nullptr;
    // Whatever code the parameter check returns is replaced by -113, so a missing and a surplus
    // parameter look the same to the caller.
    if (tree_getParameters(u, 1, &parameter)) {
        u.error = -113;
        return;
    }
    for (const TestSetting& s : settings) {
        if (!scpi_isParam(s.keyword, parameter))
            continue;
        // The slot is read through its address here. A result other than 0 becomes the unit's
        // error and keeps the line from being sent, so the panel does not show a setting that
        // failed.
        u.error = scpi_setEnumElement(*s.set);
        // A command that came from the panel is not echoed to it.
        if (!u.error && !tree_fromPanel(u))
            hcupdate(s.line);
        // Leaving at the first match also keeps the setter's result; running on to the end of the
        // function would replace it with -113.
        return;
    }
    u.error = -113;
}

// Builds the setting-only leaf for one keyword list. It keeps the pointer and does not copy the
// span, so the span has to live as long as the leaf; the named constants gsTests, locTests and
// vorTests do.
constexpr Leaf testLeaf(const std::span<const TestSetting>* settings)
{
    return Leaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = testRow, .arg = {.data = settings}};
}

// ---------------------------------------------------------------- DME

// The defaults, called as the slot is (the table's default answers 0);
// the whole DME state goes to the panel whatever the result and whichever
// link asked. The parameters are not looked at.
void dmeDefaultRow(TreeUnit& u, RowArg)
{
    // There is no isBound test as in other handlers, so u.error is overwritten on each call
    // instead of keeping its value from entry.
    u.error = op_callStatus(Device_dmeSetDefaultValues, u.device);
    // Comes after the call, so that the panel is sent the state the defaults have left. The leaf
    // itself has no push; this line is the row's only update.
    hcupdate_dme(u.device);
}

// No number stands for the mode: each value brings its own setter and its own is-operation, and
// the two in a line have to belong to the same value.
constexpr EnumValue dmeIdentModes[] = {
    {"PERiodic", "PER", &Device_setDmeIdentModePeriodic, &Device_isDmeIdentModePeriodic},
    {"CONTinuous", "CONT", &Device_setDmeIdentModeContinuous, &Device_isDmeIdentModeContinuous},
};
// RCOS has no long form; the setters' names are one step off the keywords.
constexpr EnumValue dmeFilters[] = {
    {"LINear", "LIN", &Device_setAvioDmeFilterLin, &Device_isAvioDmeFilterLin},
    {"GAUSs", "GAUSs", &Device_setAvioDmeFilterGauss, &Device_isAvioDmeFilterGauss},
    {"RCOS", "RCOS", &Device_setAvioDmeFilterCos, &Device_isAvioDmeFilterCos},
    {"COS", "COS", &Device_setAvioDmeFilterCos2, &Device_isAvioDmeFilterCos2},
    {"COS2", "COS2", &Device_setAvioDmeFilterCosCos2, &Device_isAvioDmeFilterCosCos2},
};
// Applies to the added pulse only; the main pulse has no such keyword under DME.
constexpr EnumValue dmePulseTypes[] = {
    {"SINGle", "SING", &Device_setAvioDmeAddPulseTypeSingle, &Device_isAvioDmeAddPulseTypeSingle},
    {"DOUBle", "DOUB", &Device_setAvioDmeAddPulseTypeDouble, &Device_isAvioDmeAddPulseTypeDouble},
};
// A setting of the wrong count and a word outside the list are -113.
constexpr uint32_t DME_STRICT = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113 | PUSHED;
// IDENT_MODE lacks QUIRK_COUNT_IS_113, so unlike the two leaves below this one does not turn a
// wrong count into -113.
constexpr Leaf dmeIdentModeLeaf = keywordLeaf(dmeIdentModes, IDENT_MODE, hcupdate_dmeIdentMode);
constexpr Leaf dmeFilterLeaf = keywordLeaf(dmeFilters, DME_STRICT, hcupdate_dmeFilter);
constexpr Leaf dmePulseTypeLeaf = keywordLeaf(dmePulseTypes, DME_STRICT, hcupdate_dmeAddPulseType);
// Setting only. The handler updates the panel itself, so neither a push nor its quirk is given
// here.
constexpr Leaf dmeDefaultLeaf{.forms = FORM_SET, .pattern = Pattern::Handler, .handler = dmeDefaultRow};

// Not the same switch as DME:SQTR:STATe: this one, under IDENt, belongs to the Morse
// identification (AvioDmeIdentMorseSquitter), the other to the squitter itself (AvioDmeSquitter).
constexpr auto dmeIdentSquitterChildren = tree_children({
    NAMED_ROW_PUSH(Bool, "STATe", hcupdate_dmeIdentSquitterMorseState, AvioDmeIdentMorseSquitter),
});
// The last argument of a named row is the stem of its slot names. The stems are not uniform: the
// switch uses AvioDmeIdent, while the times and the identification text use DmeIdent. Changing one
// to match the others would name different slots.
constexpr auto dmeIdentChildren = tree_children({
    NAMED_ROW_PUSH(Time, "DOT", hcupdate_dmeIdentDotDuration, DmeIdentDotDuration),
    {.keyword = "MODE", .leaf = &dmeIdentModeLeaf},
    NAMED_ROW_PUSH(Time, "PERiod", hcupdate_dmeIdentPeriod, DmeIdentPeriod),
    NAMED_ROW_PUSH(Bool, "STATe", hcupdate_dmeIdentState, AvioDmeIdent),
    {.keyword = "SQTR", .children = dmeIdentSquitterChildren},
});
constexpr auto dmeTriggerOutChildren = tree_children({
    NAMED_ROW_PUSH(Time, "SPACing", hcupdate_dmeTriggerOutSpacing, AvioDmeTriggerOutSpacing),
    NAMED_ROW_PUSH(Bool, "STATe", hcupdate_dmeTriggerOutState, AvioDmeTriggerOut),
});
// TRIGger and OUT only lead further down; neither has a leaf, so the shortest header that reaches
// a row here ends at SPACing or STATe.
constexpr auto dmeTriggerChildren = tree_children({
    {.keyword = "OUT", .children = dmeTriggerOutChildren},
});
constexpr auto dmeSquitterChildren = tree_children({
    NAMED_ROW_PUSH(Bool, "STATe", hcupdate_dmeSquitterState, AvioDmeSquitter),
});
constexpr auto dmeVideoOutChildren = tree_children({
    NAMED_ROW_PUSH(Bool, "STATe", hcupdate_dmeVideoOutState, AvioDmeVideoOut),
});
constexpr auto dmeVideoChildren = tree_children({
    {.keyword = "OUT", .children = dmeVideoOutChildren},
});
// The getter's place holds noSlot, and the row has no push: the number of crossings can be set,
// but there is no operation to read it and the panel is not told of a change.
constexpr auto dmeFilterZeroChildren = tree_children({
    TYPED_ROW(Uint32, "CROSsings", noSlot, Device_setFilterZeroCrossings),
});
// FILTer carries both a value and this subtree: FILT GAUS chooses the shape through dmeFilterLeaf,
// FILT:ZERO:CROS 4 passes 4 to Device_setFilterZeroCrossings.
constexpr auto dmeFilterChildren = tree_children({
    {.keyword = "ZERO", .children = dmeFilterZeroChildren},
});
// PWIDth, PRISe, PFALl and PSPacing also stand directly under DME. There they act on the main
// pulse, here on the added one, so APUL:PWID and DME:PWID are two settings with separate slots and
// pushes.
constexpr auto dmeAddPulseChildren = tree_children({
    NAMED_ROW_PUSH(Bool, "STATe", hcupdate_dmeAddPulseState, AvioDmeAddPulseStatus),
    NAMED_ROW_PUSH(Int, "PSELect", hcupdate_dmeAddPulseSel, AvioDmeAddPulseSel),
    {.keyword = "PTYPe", .leaf = &dmePulseTypeLeaf},
    NAMED_ROW_PUSH(Pow, "ATTenuation", hcupdate_dmeAddPulsePower, AvioDmeAddPulseAttenuation),
    NAMED_ROW_PUSH(Time, "PWIDth", hcupdate_dmeAddPulseWidth, AvioDmeAddPulseWidth),
    NAMED_ROW_PUSH(Time, "PRISe", hcupdate_dmeAddPulseRise, AvioDmeAddPulseRise),
    NAMED_ROW_PUSH(Time, "PFALl", hcupdate_dmeAddPulseFall, AvioDmeAddPulseFall),
    NAMED_ROW_PUSH(Time, "PSPacing", hcupdate_dmeAddPulseSpacing, AvioDmeAddPulseSpac),
    NAMED_ROW_PUSH(Time, "DELay", hcupdate_dmeAddPulseDelay, AvioDmeAddPulseDelay),
});
// ECHO and INTerference offer the same three keywords, but each has slots and pushes of its own; a
// setting of one does not touch the other through these rows.
constexpr auto dmeEchoChildren = tree_children({
    NAMED_ROW_PUSH(Bool, "STATe", hcupdate_dmeEchoState, AvioDmeEchoState),
    NAMED_ROW_PUSH(Time, "DELay", hcupdate_dmeEchoDelay, AvioDmeEchoDelay),
    NAMED_ROW_PUSH(Pow, "ATTenuation", hcupdate_dmeEchoAttenuation, AvioDmeEchoAttenuation),
});
constexpr auto dmeInterferenceChildren = tree_children({
    NAMED_ROW_PUSH(Bool, "STATe", hcupdate_dmeInterfState, AvioDmeInterfState),
    NAMED_ROW_PUSH(Time, "DELay", hcupdate_dmeInterfDelay, AvioDmeInterfDelay),
    NAMED_ROW_PUSH(Pow, "ATTenuation", hcupdate_dmeInterfAttenuation, AvioDmeInterfAttenuation),
});
// Dead time has a switch and a delay, but no attenuation.
constexpr auto dmeDeadtimeChildren = tree_children({
    NAMED_ROW_PUSH(Bool, "STATe", hcupdate_dmeDeadtimeState, AvioDmeDeadtimeState),
    NAMED_ROW_PUSH(Time, "DELay", hcupdate_dmeDeadtimeDelay, AvioDmeDeadtimeDelay),
});

// CLOCk is the one named row here without a push, so a new sample rate is not sent to the panel.
// IDENt has a text and children: a header that ends at IDENt reads or sets the text, while
// IDEN:STAT goes on to the switch. In TYPED_LEAF_PUSH the push comes before the getter and the
// setter.
constexpr auto dmeChildren = tree_children({
    NAMED_ROW_PUSH(Bool, "STATe", hcupdate_dmeState, AvioDmeStatus),
    NAMED_ROW(Freq, "CLOCk", DmeSampleRate),
    {.keyword = "DEFault", .leaf = &dmeDefaultLeaf},
    NAMED_ROW_PUSH(Freq, "FREQuency", hcupdate_dmeMainPulseFrequency, AvioDmeMainPulseFrequency),
    {.keyword = "IDENt",
     .children = dmeIdentChildren,
     .leaf = TYPED_LEAF_PUSH(String, hcupdate_dmeIdent, Device_getDmeIdent, Device_setDmeIdent),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "TRIGger", .children = dmeTriggerChildren},
    NAMED_ROW_PUSH(Time, "PWIDth", hcupdate_dmeMainPulseWidth, AvioDmeMainPulseWidth),
    NAMED_ROW_PUSH(Time, "PRISe", hcupdate_dmeMainPulseRise, AvioDmeMainPulseRise),
    NAMED_ROW_PUSH(Time, "PFALl", hcupdate_dmeMainPulseFall, AvioDmeMainPulseFall),
    NAMED_ROW_PUSH(Time, "PSPacing", hcupdate_dmeMainPulseSpacing, AvioDmeMainPulseSpac),
    {.keyword = "SQTR", .children = dmeSquitterChildren},
    {.keyword = "VIDeo", .children = dmeVideoChildren},
    {.keyword = "FILTer", .children = dmeFilterChildren, .leaf = &dmeFilterLeaf, .flags = NODE_LEAF_FIRST},
    {.keyword = "APULse", .children = dmeAddPulseChildren},
    {.keyword = "ECHO", .children = dmeEchoChildren},
    {.keyword = "INTerference", .children = dmeInterferenceChildren},
    {.keyword = "DEADtime", .children = dmeDeadtimeChildren},
});

// ---------------------------------------------------------------- ILS and VOR

// The test settings, tried in this order.
constexpr TestSetting gsTestSettings[] = {
    {"MANual", &Device_setIlsGsModulationTestManual, "ILS:GS:TEST MAN"},
    {"DDM0", &Device_setIlsGsModulationTestDdm0, "ILS:GS:TEST DDM0"},
    {"UP", &Device_setIlsGsModulationTestUp, "ILS:GS:TEST UP"},
    {"DOWN", &Device_setIlsGsModulationTestDown, "ILS:GS:TEST DOWN"},
    {"FLAG", &Device_setIlsGsModulationTestFlag, "ILS:GS:TEST FLAG"},
};
// For ILS:LOC:TEST RIGH, testRow passes over MANual, DDM0 and LEFT, matches the fourth entry and
// calls its slot. If that returns 0 and the command did not come from the panel, the line
// ILS:LOC:TEST RIGH is sent there.
constexpr TestSetting locTestSettings[] = {
    {"MANual", &Device_setIlsLocModulationTestManual, "ILS:LOC:TEST MAN"},
    {"DDM0", &Device_setIlsLocModulationTestDdm0, "ILS:LOC:TEST DDM0"},
    {"LEFT", &Device_setIlsLocModulationTestLeft, "ILS:LOC:TEST LEFT"},
    {"RIGHt", &Device_setIlsLocModulationTestRight, "ILS:LOC:TEST RIGH"},
    {"FLAG", &Device_setIlsLocModulationTestFlag, "ILS:LOC:TEST FLAG"},
};
// The last two keywords are digits, but they go through scpi_isParam like the others and are not
// converted to numbers.
constexpr TestSetting vorTestSettings[] = {
    {"MANual", &Device_setVorModulationTestManual, "VOR:TEST MAN"},
    {"NORTh", &Device_setVorModulationTestNorth, "VOR:TEST NORT"},
    {"SOUTh", &Device_setVorModulationTestSouth, "VOR:TEST SOUT"},
    {"EAST", &Device_setVorModulationTestEast, "VOR:TEST EAST"},
    {"WEST", &Device_setVorModulationTestWest, "VOR:TEST WEST"},
    {"1", &Device_setVorModulationTest1, "VOR:TEST 1"},
    {"2", &Device_setVorModulationTest2, "VOR:TEST 2"},
};
// testRow needs the number of settings as well as their address, and the row's data holds a single
// pointer. The span carries both, and as a named constant it has a lasting address to point to.
constexpr std::span<const TestSetting> gsTests{gsTestSettings};
constexpr std::span<const TestSetting> locTests{locTestSettings};
constexpr std::span<const TestSetting> vorTests{vorTestSettings};
constexpr Leaf gsTestLeaf = testLeaf(&gsTests);
constexpr Leaf locTestLeaf = testLeaf(&locTests);
constexpr Leaf vorTestLeaf = testLeaf(&vorTests);

// The names have no shorter form, so both spellings in a line are the same. The order of the two
// numbers is the whole difference between the values and has to agree with the slot names beside
// them.
constexpr EnumValue gsPolarities[] = {
    {"P150_90", "P150_90", &Device_setIlsGsDdmPolarity_150_90, &Device_isIlsGsDdmPolarity_150_90},
    {"P90_150", "P90_150", &Device_setIlsGsDdmPolarity_90_150, &Device_isIlsGsDdmPolarity_90_150},
};
constexpr EnumValue locPolarities[] = {
    {"P150_90", "P150_90", &Device_setIlsLocDdmPolarity_150_90, &Device_isIlsLocDdmPolarity_150_90},
    {"P90_150", "P90_150", &Device_setIlsLocDdmPolarity_90_150, &Device_isIlsLocDdmPolarity_90_150},
};
// The words are the same for glide slope, localizer and VOR. The lists are separate because the
// slots behind them are, so a new mode has to be added to each.
constexpr EnumValue gsIdentModes[] = {
    {"PERiodic", "PER", &Device_setIlsGsIdentModePeriodic, &Device_isIlsGsIdentModePeriodic},
    {"CONTinuous", "CONT", &Device_setIlsGsIdentModeContinuous, &Device_isIlsGsIdentModeContinuous},
};
constexpr EnumValue locIdentModes[] = {
    {"PERiodic", "PER", &Device_setIlsLocIdentModePeriodic, &Device_isIlsLocIdentModePeriodic},
    {"CONTinuous", "CONT", &Device_setIlsLocIdentModeContinuous, &Device_isIlsLocIdentModeContinuous},
};
constexpr EnumValue vorIdentModes[] = {
    {"PERiodic", "PER", &Device_setVorIdentModePeriodic, &Device_isVorIdentModePeriodic},
    {"CONTinuous", "CONT", &Device_setVorIdentModeContinuous, &Device_isVorIdentModeContinuous},
};
// Tells whether the bearing is meant from the station or to it; the angle itself is the value of
// the BEARing node.
constexpr EnumValue bearingDirections[] = {
    {"FROM", "FROM", &Device_setAvioVorBearingDirectionFrom, &Device_isAvioVorBearingDirectionFrom},
    {"TO", "TO", &Device_setAvioVorBearingDirectionTo, &Device_isAvioVorBearingDirectionTo},
};
// A polarity outside the list is ignored (and still pushed); the query
// answers behind a count error.
constexpr uint32_t POLARITY = QUIRK_ANSWER_AFTER_PARAM_ERROR | PUSHED;
// Without QUIRK_UNMATCHED_113 an unknown word does not end with -113: no setter runs, and the push
// still sends the polarity in force.
constexpr Leaf gsPolarityLeaf = keywordLeaf(gsPolarities, POLARITY, hcupdate_ilsGsDdmPol);
constexpr Leaf locPolarityLeaf = keywordLeaf(locPolarities, POLARITY, hcupdate_ilsLocDdmPol);
// Stricter than the polarity: here a word outside the list ends with -113.
constexpr Leaf gsIdentModeLeaf = keywordLeaf(gsIdentModes, IDENT_MODE, hcupdate_ilsGsIdentMode);
constexpr Leaf locIdentModeLeaf = keywordLeaf(locIdentModes, IDENT_MODE, hcupdate_ilsLocIdentMode);
constexpr Leaf vorIdentModeLeaf = keywordLeaf(vorIdentModes, IDENT_MODE, hcupdate_vorIdentMode);
// No quirks and no push, so a change of direction is not sent to the panel by this row, although a
// change of the bearing is.
constexpr Leaf bearingDirectionLeaf = keywordLeaf(bearingDirections);

// A depth of AM0 or AM1 changes the signal's DDM and SDM too.
constexpr PushList gsAm0Pushes = push_list({hcupdate_ilsGsAm0, hcupdate_ilsGsDdm, hcupdate_ilsGsSdm});
// DDM is the difference and SDM the sum of the two tone depths. With depths of 40 and 40 they are
// 0 and 80; raising one tone to 45 makes them 5 and 85. Pushing the depth alone would leave two
// old values on the panel.
constexpr PushList gsAm1Pushes = push_list({hcupdate_ilsGsAm1, hcupdate_ilsGsDdm, hcupdate_ilsGsSdm});
// The localizer has its own DDM and SDM, so its lists must not share pushes with the glide slope.
constexpr PushList locAm0Pushes = push_list({hcupdate_ilsLocAm0, hcupdate_ilsLocDdm, hcupdate_ilsLocSdm});
constexpr PushList locAm1Pushes = push_list({hcupdate_ilsLocAm1, hcupdate_ilsLocDdm, hcupdate_ilsLocSdm});

// The children of a tone: its [DEPTh], then its switch.
#define TONE_CHILDREN(pushes, X, statePush)                                                      \
    tree_children({                                                                          \
        {.keyword = "DEPTh", .kind = NodeKind::Optional, .leaf = NAMED_LEAF_PUSHES(Double, pushes, X)}, \
        NAMED_ROW_PUSH(Bool, "STATe", statePush, X),                                         \
    })
// The stem IlsGsAm0 serves twice, for the depth as a number and for the switch as a boolean. Since
// DEPTh is optional, ILS:GS:AM0 40 and ILS:GS:AM0:DEPT 40 are the same setting. A depth sends the
// three updates of the list, the switch only its own.
constexpr auto gsAm0Children = TONE_CHILDREN(gsAm0Pushes, IlsGsAm0, hcupdate_ilsGsAm0State);
constexpr auto gsAm1Children = TONE_CHILDREN(gsAm1Pushes, IlsGsAm1, hcupdate_ilsGsAm1State);
constexpr auto locAm0Children = TONE_CHILDREN(locAm0Pushes, IlsLocAm0, hcupdate_ilsLocAm0State);
constexpr auto locAm1Children = TONE_CHILDREN(locAm1Pushes, IlsLocAm1, hcupdate_ilsLocAm1State);
#undef TONE_CHILDREN

// The polarity is a child, the DDM value the leaf of the node above: DDM 0.1 sets the value,
// DDM:POL P90_150 the sign convention.
constexpr auto gsDdmChildren = tree_children({
    {.keyword = "POLarity", .leaf = &gsPolarityLeaf},
});
constexpr auto locDdmChildren = tree_children({
    {.keyword = "POLarity", .leaf = &locPolarityLeaf},
});
// The identification test has no push for glide slope, localizer or VOR, so switching it remotely
// does not update the panel through these rows.
constexpr auto gsIdentTestChildren = tree_children({
    NAMED_ROW(Bool, "STATe", IlsGsIdentTest),
});
constexpr auto locIdentTestChildren = tree_children({
    NAMED_ROW(Bool, "STATe", IlsLocIdentTest),
});
constexpr auto vorIdentTestChildren = tree_children({
    NAMED_ROW(Bool, "STATe", VorIdentTest),
});
// Fewer rows than for the localizer and VOR: the glide slope's identification has no FREQuency and
// no PERiod. STATe is optional, yet a header that ends at IDEN does not reach it, because the
// parent's NODE_LEAF_FIRST gives that header to the identification text. The switch therefore has
// to be written out as IDEN:STAT.
constexpr auto gsIdentChildren = tree_children({
    NAMED_ROW_PUSH(Double, "DEPTh", hcupdate_ilsGsIdentDepth, IlsGsIdentDepth),
    {.keyword = "MODE", .leaf = &gsIdentModeLeaf},
    {.keyword = "STATe", .kind = NodeKind::Optional, .leaf = NAMED_LEAF_PUSH(Bool, hcupdate_ilsGsIdentState, IlsGsIdent)},
    {.keyword = "TEST", .children = gsIdentTestChildren},
});
constexpr auto locIdentChildren = tree_children({
    NAMED_ROW_PUSH(Double, "DEPTh", hcupdate_ilsLocIdentDepth, IlsLocIdentDepth),
    NAMED_ROW_PUSH(Freq, "FREQuency", hcupdate_ilsLocIdentFreq, IlsLocIdentFreq),
    {.keyword = "MODE", .leaf = &locIdentModeLeaf},
    NAMED_ROW_PUSH(Time, "PERiod", hcupdate_ilsLocIdentPeriod, IlsLocIdentPeriod),
    {.keyword = "STATe", .kind = NodeKind::Optional, .leaf = NAMED_LEAF_PUSH(Bool, hcupdate_ilsLocIdentState, IlsLocIdent)},
    {.keyword = "TEST", .children = locIdentTestChildren},
});

// GS has no leaf, so the optional STATe takes a header that ends there: ILS:GS ON is the same as
// ILS:GS:STAT ON. Giving GS a value of its own would compete with that. IDEN is spelled without a
// longer form, unlike IDENt under DME.
constexpr auto gsChildren = tree_children({
    {.keyword = "AM0", .children = gsAm0Children},
    {.keyword = "AM1", .children = gsAm1Children},
    {.keyword = "DDM",
     .children = gsDdmChildren,
     .leaf = NAMED_LEAF_PUSH(Double, hcupdate_ilsGsDdm, IlsGsDdm),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "IDEN",
     .children = gsIdentChildren,
     .leaf = TYPED_LEAF_PUSH(String, hcupdate_ilsGsIdent, Device_getIlsGsIdent, Device_setIlsGsIdent),
     .flags = NODE_LEAF_FIRST},
    NAMED_ROW_PUSH(Double, "SDM", hcupdate_ilsGsSdm, IlsGsSdm),
    {.keyword = "STATe", .kind = NodeKind::Optional, .leaf = NAMED_LEAF_PUSH(Bool, hcupdate_ilsGsState, IlsGsModulation)},
    {.keyword = "TEST", .leaf = &gsTestLeaf},
});
// Built like the glide slope's table but bound to the localizer's slots and pushes throughout; a
// row added to one is not added to the other.
constexpr auto locChildren = tree_children({
    {.keyword = "AM0", .children = locAm0Children},
    {.keyword = "AM1", .children = locAm1Children},
    {.keyword = "DDM",
     .children = locDdmChildren,
     .leaf = NAMED_LEAF_PUSH(Double, hcupdate_ilsLocDdm, IlsLocDdm),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "IDEN",
     .children = locIdentChildren,
     .leaf = TYPED_LEAF_PUSH(String, hcupdate_ilsLocIdent, Device_getIlsLocIdent, Device_setIlsLocIdent),
     .flags = NODE_LEAF_FIRST},
    NAMED_ROW_PUSH(Double, "SDM", hcupdate_ilsLocSdm, IlsLocSdm),
    {.keyword = "STATe", .kind = NodeKind::Optional, .leaf = NAMED_LEAF_PUSH(Bool, hcupdate_ilsLocState, IlsLocModulation)},
    {.keyword = "TEST", .leaf = &locTestLeaf},
});
// ILS has no value or switch of its own. GS and LOCalizer are switched separately, each by its own
// optional STATe.
constexpr auto ilsChildren = tree_children({
    {.keyword = "GS", .children = gsChildren},
    {.keyword = "LOCalizer", .children = locChildren},
});

// The VOR tones have a depth but no switch, and a new depth sends only its own update, so the tone
// macro of the ILS does not fit here. DEPTh may be left out: VOR:AM0 30 sets the depth.
constexpr auto vorAm0Children = tree_children({
    {.keyword = "DEPTh", .kind = NodeKind::Optional, .leaf = NAMED_LEAF_PUSH(Double, hcupdate_vorAm0, VorAm0)},
});
constexpr auto vorAm1Children = tree_children({
    {.keyword = "DEPTh", .kind = NodeKind::Optional, .leaf = NAMED_LEAF_PUSH(Double, hcupdate_vorAm1, VorAm1)},
});
// A header that ends at BEARing reads or sets the angle and updates the panel; only BEAR:DIR comes
// to this table.
constexpr auto bearingChildren = tree_children({
    {.keyword = "DIRection", .leaf = &bearingDirectionLeaf},
});
// FM has no leaf and INDex is not optional, so the keyword has to be written: VOR:FM:IND.
constexpr auto vorFmChildren = tree_children({
    NAMED_ROW_PUSH(Double, "INDex", hcupdate_vorFmInd, VorFmIndex),
});
// The same keywords as the localizer's identification, on VOR slots. Here too STATe has to be
// written out, since a header that ends at IDEN belongs to the text.
constexpr auto vorIdentChildren = tree_children({
    NAMED_ROW_PUSH(Double, "DEPTh", hcupdate_vorIdentDepth, VorIdentDepth),
    NAMED_ROW_PUSH(Freq, "FREQuency", hcupdate_vorIdentFreq, VorIdentFreq),
    {.keyword = "MODE", .leaf = &vorIdentModeLeaf},
    NAMED_ROW_PUSH(Time, "PERiod", hcupdate_vorIdentPeriod, VorIdentPeriod),
    {.keyword = "STATe", .kind = NodeKind::Optional, .leaf = NAMED_LEAF_PUSH(Bool, hcupdate_vorIdentState, VorIdent)},
    {.keyword = "TEST", .children = vorIdentTestChildren},
});
// The optional STATe makes VOR ON the same as VOR:STAT ON. TEST is setting only, so the test in
// force cannot be queried through this table.
constexpr auto vorChildren = tree_children({
    {.keyword = "STATe", .kind = NodeKind::Optional, .leaf = NAMED_LEAF_PUSH(Bool, hcupdate_vorState, VorModulation)},
    {.keyword = "AM0", .children = vorAm0Children},
    {.keyword = "AM1", .children = vorAm1Children},
    {.keyword = "BEARing",
     .children = bearingChildren,
     .leaf = NAMED_LEAF_PUSH(Angle, hcupdate_vorBear, VorBearing),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "FM", .children = vorFmChildren},
    {.keyword = "IDEN",
     .children = vorIdentChildren,
     .leaf = TYPED_LEAF_PUSH(String, hcupdate_vorIdent, Device_getVorIdent, Device_setVorIdent),
     .flags = NODE_LEAF_FIRST},
    {.keyword = "TEST", .leaf = &vorTestLeaf},
});

}  // namespace

// The three nodes stand outside the unnamed namespace because the child table of SOURce points to
// them. A constexpr object would be private to its file by default; the extern declarations in
// tree_source.h, seen first, give these external linkage, and without that include the references
// would not link.
constexpr Node sourceDmeNode{.keyword = "DME", .children = dmeChildren};
constexpr Node sourceIlsNode{.keyword = "ILS", .children = ilsChildren};
constexpr Node sourceVorNode{.keyword = "VOR", .children = vorChildren};

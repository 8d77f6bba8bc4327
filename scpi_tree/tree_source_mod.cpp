// [SOURce]:AM, FM, PM, FSK, IQ and LFOutput: the analog modulations, the
// I/Q settings and the LF output with its generator. The analyser's
// function output binds every LFOutput row and its device the FM
// sensitivity query; AM:HPASs and IQ:SOURce answer whatever is bound.
#include "device/device_table.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_units.h"
#include "scpi_tree/tree_source.h"

namespace {

// Describes six modulation and output subsystems as constant tables that a command parser walks,
// with almost no code of its own. Keyword tables pair each accepted word with its answer, setter
// and predicate; leaves wrap those tables with error and push behaviour; child lists hang the
// leaves under their keywords, and the six nodes at the end expose the lists. A command therefore
// travels from node to child to leaf, and from there to a device slot or a handler. Since every
// table is a constant that refers to earlier ones, a leaf must be defined before the list naming
// it, and a list before its parent.
constexpr uint32_t PUSHED = QUIRK_PUSH_AFTER_SET;
// Rows that need only the unmatched-keyword half name that bit alone, as the FM and PM shapes do,
// so the two spellings are not interchangeable.
constexpr uint32_t STRICT = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113;

// ---------------------------------------------------------------- AM

constexpr EnumValue amShapes[] = {
    {"SINE", "SINE", &Device_setAmInternalShapeSine, &Device_isAmInternalShapeSine},
    {"TRIangle", "TRI", &Device_setAmInternalShapeTriangle, &Device_isAmInternalShapeTriangle},
    {"SQUare", "SQU", &Device_setAmInternalShapeSquare, &Device_isAmInternalShapeSquare},
};
// The first column is the accepted keyword, its capitals forming the short form, and the second is
// the text a query answers: INT and INTERNAL both select the internal source, which reads back as
// INT.
constexpr EnumValue amSources[] = {
    {"INTernal", "INT", &Device_setAmSourceInternal, &Device_isAmSourceInternal},
    {"EXTernal", "EXT", &Device_setAmSourceExternal, &Device_isAmSourceExternal},
};
constexpr Leaf amShapeLeaf = keywordLeaf(amShapes, STRICT);
// The push bit and the update function are given together; the shape leaf above has neither, so a
// new shape is not pushed.
constexpr Leaf amSourceLeaf = keywordLeaf(amSources, STRICT | PUSHED, hcupdate_amSource);

// HIGH 0, LOW 1, set and asked as the slots are (an unbound slot's default
// gives 0: HIGH); an unknown keyword changes nothing, the setter's result is
// not the row's, and any nonzero selection answers LOW.
constexpr CodeWord highpassWords[] = {{"HIGH", 0}, {"LOW", 1}};
// Only 0 is listed, so any other selection falls through to the row's .unknown text: 0 answers
// HIGH, while 1 and 2 both answer LOW. Adding LOW here would change nothing for 1.
constexpr CodeWord highpassAnswers[] = {{"HIGH", 0}};
// Setting and query have separate bits for skipping the bound test, and both are needed for the
// row to work in the two forms when nothing is bound.
constexpr CodeRow highpassRow{.set = &Device_setAmHighpass,
                              .get = &Device_getAmHighpass,
                              .words = highpassWords,
                              .answers = highpassAnswers,
                              .unknown = "LOW",
                              .quirks = QUIRK_NO_BOUND_TEST | QUIRK_QUERY_NO_BOUND_TEST | QUIRK_RESULT_UNUSED};

// Slots are positional: getter, setter, minimum, maximum. The update function comes before them
// and is not a slot.
constexpr auto amInternalChildren = tree_children({
    TYPED_ROW_PUSH(Freq, "FREQuency", hcupdate_amInternalFrequency, Device_getAmInternalFrequency,
                   Device_setAmInternalFrequency, Device_getAmInternalFrequencyMin, Device_getAmInternalFrequencyMax),
    {.keyword = "SHAPe", .leaf = &amShapeLeaf},
});
// DEPTh is optional, so AM? and AM:DEPTh? read the same value. SENSitivity gives no limit slots,
// unlike its FM and PM counterparts. In a Bool row the three slots are predicate, enable and
// disable, so the third is not a minimum.
constexpr auto amChildren = tree_children({
    {.keyword = "DEPTh",
     .kind = NodeKind::Optional,
     .leaf = TYPED_LEAF_PUSH(DblUnit, hcupdate_amDepth, unitRatio, Device_getAmDepth, Device_setAmDepth,
                             Device_getAmDepthMin, Device_getAmDepthMax)},
    CODE_ROW("HPASs", highpassRow),
    {.keyword = "INTernal", .children = amInternalChildren},
    TYPED_ROW_PUSH(Double, "SENSitivity", hcupdate_amSensitivity, Device_getAmSensitivity, Device_setAmSensitivity),
    {.keyword = "SOURce", .leaf = &amSourceLeaf},
    TYPED_ROW_PUSH(Bool, "STATe", hcupdate_amState, Device_isAmEnabled, Device_enableAm, Device_disableAm),
});

// ---------------------------------------------------------------- FM, PM, FSK

constexpr EnumValue fmCouplings[] = {
    {"AC", "AC", &Device_setFmCouplingAc, &Device_isFmCouplingAc},
    {"DC", "DC", &Device_setFmCouplingDc, &Device_isFmCouplingDc},
};
// RU and RD, the rising and falling ramps, are missing from the AM table, so AM:INTernal:SHAPe RU
// counts there as an unmatched keyword.
constexpr EnumValue fmShapes[] = {
    {"SINE", "SINE", &Device_setFmInternalShapeSine, &Device_isFmInternalShapeSine},
    {"TRIangle", "TRI", &Device_setFmInternalShapeTriangle, &Device_isFmInternalShapeTriangle},
    {"SQUare", "SQU", &Device_setFmInternalShapeSquare, &Device_isFmInternalShapeSquare},
    {"RU", "RU", &Device_setFmInternalShapeRampup, &Device_isFmInternalShapeRampup},
    {"RD", "RD", &Device_setFmInternalShapeRampdown, &Device_isFmInternalShapeRampdown},
};
constexpr EnumValue fmSources[] = {
    {"INTernal", "INT", &Device_setFmSourceInternal, &Device_isFmSourceInternal},
    {"EXTernal", "EXT", &Device_setFmSourceExternal, &Device_isFmSourceExternal},
};
// The keywords equal those of FM, but each entry carries its own setter and predicate, so sharing
// one table would make PM commands act on FM.
constexpr EnumValue pmShapes[] = {
    {"SINE", "SINE", &Device_setPmInternalShapeSine, &Device_isPmInternalShapeSine},
    {"TRIangle", "TRI", &Device_setPmInternalShapeTriangle, &Device_isPmInternalShapeTriangle},
    {"SQUare", "SQU", &Device_setPmInternalShapeSquare, &Device_isPmInternalShapeSquare},
    {"RU", "RU", &Device_setPmInternalShapeRampup, &Device_isPmInternalShapeRampup},
    {"RD", "RD", &Device_setPmInternalShapeRampdown, &Device_isPmInternalShapeRampdown},
};
constexpr EnumValue pmSources[] = {
    {"INTernal", "INT", &Device_setPmSourceInternal, &Device_isPmSourceInternal},
    {"EXTernal", "EXT", &Device_setPmSourceExternal, &Device_isPmSourceExternal},
};
constexpr Leaf fmCouplingLeaf = keywordLeaf(fmCouplings, STRICT | PUSHED, hcupdate_fmCoupling);
// Without QUIRK_COUNT_IS_113 a wrong number of parameters is not turned into -113 here, as it is
// for the AM shape.
constexpr Leaf fmShapeLeaf = keywordLeaf(fmShapes, QUIRK_UNMATCHED_113);
constexpr Leaf fmSourceLeaf = keywordLeaf(fmSources, STRICT | PUSHED, hcupdate_fmSource);
constexpr Leaf pmShapeLeaf = keywordLeaf(pmShapes, QUIRK_UNMATCHED_113);
constexpr Leaf pmSourceLeaf = keywordLeaf(pmSources, STRICT | PUSHED, hcupdate_pmSource);

// The rate is a DblUnit with unitFrequency as its unit rule, placed between the update function
// and the getter; the AM rate uses the Freq kind, which takes no such argument.
constexpr auto fmInternalChildren = tree_children({
    TYPED_ROW_PUSH(DblUnit, "FREQuency", hcupdate_fmInternalFrequency, unitFrequency, Device_getFmInternalFrequency,
                   Device_setFmInternalFrequency, Device_getFmInternalFrequencyMin, Device_getFmInternalFrequencyMax),
    {.keyword = "SHAPe", .leaf = &fmShapeLeaf},
});
// AMPLitude works on the input range slots, not on a modulation amplitude. It and CENTer are plain
// typed rows, so setting them pushes nothing, while DEViation, SENSitivity and STATe do push.
constexpr auto fmChildren = tree_children({
    TYPED_ROW(Double, "AMPLitude", Device_getFmInputRange, Device_setFmInputRange, Device_getFmInputRangeMin,
              Device_getFmInputRangeMax),
    TYPED_ROW(Double, "CENTer", Device_getFmCenter, Device_setFmCenter, Device_getFmCenterMin, Device_getFmCenterMax),
    {.keyword = "COUPling", .leaf = &fmCouplingLeaf},
    TYPED_ROW_PUSH(DblUnit, "DEViation", hcupdate_fmDeviation, unitFrequency, Device_getFmDeviation,
                   Device_setFmDeviation, Device_getFmDeviationMin, Device_getFmDeviationMax),
    {.keyword = "INTernal", .children = fmInternalChildren},
    TYPED_ROW_PUSH(Double, "SENSitivity", hcupdate_fmSensitivity, Device_getFmSensitivity, Device_setFmSensitivity,
                   Device_getFmSensitivityMin, Device_getFmSensitivityMax),
    {.keyword = "SOURce", .leaf = &fmSourceLeaf},
    TYPED_ROW_PUSH(Bool, "STATe", hcupdate_fmState, Device_isFmEnabled, Device_enableFm, Device_disableFm),
});

constexpr auto pmInternalChildren = tree_children({
    TYPED_ROW_PUSH(DblUnit, "FREQuency", hcupdate_pmInternalFrequency, unitFrequency, Device_getPmInternalFrequency,
                   Device_setPmInternalFrequency, Device_getPmInternalFrequencyMin, Device_getPmInternalFrequencyMax),
    {.keyword = "SHAPe", .leaf = &pmShapeLeaf},
});
// PM has no AMPLitude, CENTer or COUPling, so those headers find no row here although FM accepts
// them.
constexpr auto pmChildren = tree_children({
    TYPED_ROW_PUSH(DblUnit, "DEViation", hcupdate_pmDeviation, unitFrequency, Device_getPmDeviation,
                   Device_setPmDeviation, Device_getPmDeviationMin, Device_getPmDeviationMax),
    {.keyword = "INTernal", .children = pmInternalChildren},
    TYPED_ROW_PUSH(Double, "SENSitivity", hcupdate_pmSensitivity, Device_getPmSensitivity, Device_setPmSensitivity,
                   Device_getPmSensitivityMin, Device_getPmSensitivityMax),
    {.keyword = "SOURce", .leaf = &pmSourceLeaf},
    TYPED_ROW_PUSH(Bool, "STATe", hcupdate_pmState, Device_isPmEnabled, Device_enablePm, Device_disablePm),
});

// Neither row names an update function, so FSK changes are not pushed, unlike the AM, FM and PM
// deviation, depth and state.
constexpr auto fskChildren = tree_children({
    TYPED_ROW(DblUnit, "DEViation", unitFrequency, Device_getFskDeviation, Device_setFskDeviation,
              Device_getFskDeviationMin, Device_getFskDeviationMax),
    TYPED_ROW(Bool, "STATe", Device_isFskEnabled, Device_enableFsk, Device_disableFsk),
});

// ---------------------------------------------------------------- IQ

// The I/Q source is the baseband: BB is accepted and changes nothing, the
// query answers BB without looking at its parameters.
void iqSourceRow(TreeUnit& u, RowArg)
{
    // The return keeps the result of tree_answer: falling through with BB as a parameter would
    // overwrite a failed answer with 0.
    if (u.mode == SCPI_MODE_QUERY) {
        u.error = tree_answer(u, "BB");
        return;
    }
    // A row starts with its error at -113, and only BB as the sole parameter clears it. IQ:SOURce
    // BB thus ends with 0, while IQ:SOURce EXT, or BB followed by a second parameter, leaves -113
    // standing.
    if (tree_isOnlyParam(u, "BB"))
        u.error = 0;
}
// FORM_BOTH sends settings and queries to the same handler, which is why it tests the mode itself.
constexpr Leaf iqSourceLeaf{.forms = FORM_BOTH, .pattern = Pattern::Handler, .handler = iqSourceRow};

// A row with a single slot has only a getter, so AUTOmatic, AWGN and TOTal can be read but not
// set; MANual is the one crest value a client can change. TOTal is optional, so CRESt? answers the
// total.
constexpr auto crestChildren = tree_children({
    TYPED_ROW(Pow, "AUTOmatic", Device_getAutomaticCrestDb),
    TYPED_ROW(Pow, "AWGN", Device_getAwgnCrestDb),
    TYPED_ROW_PUSH(Pow, "MANual", hcupdate_iqCrestManual, Device_getManualCrestDb, Device_setManualCrestDb),
    {.keyword = "TOTal", .kind = NodeKind::Optional, .leaf = TYPED_LEAF(Pow, Device_getCrestFactorCorrection)},
});
constexpr auto iqChildren = tree_children({
    {.keyword = "CRESt", .children = crestChildren},
    {.keyword = "SOURce", .leaf = &iqSourceLeaf},
    TYPED_ROW(Bool, "STATe", Device_isIqModEnabled, Device_enableIqMod, Device_disableIqMod),
});

// ---------------------------------------------------------------- LFOutput

constexpr EnumValue lfoShapes[] = {
    {"SINE", "SINE", &Device_setLfgShapeSine, &Device_isLfgShapeSine},
    {"TRIangle", "TRI", &Device_setLfgShapeTriangle, &Device_isLfgShapeTriangle},
    {"SQUare", "SQU", &Device_setLfgShapeSquare, &Device_isLfgShapeSquare},
};
// The generator and the trigger answer their long forms as written.
constexpr EnumValue lfoSources[] = {
    {"PULM", "PULM", &Device_setFuncoutSourcePulm, &Device_isFuncoutSourcePulm},
    {"LFGenerator", "LFGenerator", &Device_setFuncoutSourceLfg, &Device_isFuncoutSourceLfg},
    {"TRIGger", "TRIGger", &Device_setFuncoutSourceTrigger, &Device_isFuncoutSourceTrigger},
    {"LOW", "LOW", &Device_setFuncoutSourceLow, &Device_isFuncoutSourceLow},
    {"HIGH", "HIGH", &Device_setFuncoutSourceHigh, &Device_isFuncoutSourceHigh},
    {"DAC", "DAC", &Device_setFuncoutSourceDac, &Device_isFuncoutSourceDac},
};
// Unknown keywords are accepted without effect and the setting still
// pushed; the source's query answers even behind a count error.
constexpr Leaf lfoShapeLeaf = keywordLeaf(lfoShapes, PUSHED, hcupdate_lfoShape);
// Adding STRICT here would turn the accepted unknown keywords into -113 errors.
constexpr Leaf lfoSourceLeaf = keywordLeaf(lfoSources, PUSHED | QUIRK_ANSWER_AFTER_PARAM_ERROR, hcupdate_lfoSource);

// The order is predicate, enable, disable; exchanging the last two would invert the switch.
constexpr SwitchRow lfoRow{&Device_isFuncoutEnabled, &Device_enableFuncout, &Device_disableFuncout};
// The handler finds its slots through .arg.data, which also carries other types for other
// handlers, so what it points to must be the SwitchRow that tree_switchRow expects. The row sits
// at namespace scope because the constant leaf keeps its address.
constexpr Leaf lfoStateLeaf{.forms = FORM_BOTH,
                            .pattern = Pattern::Handler,
                            .quirks = QUIRK_PUSH_AFTER_SET,
                            .handler = tree_switchRow,
                            .arg = {.data = &lfoRow},
                            .push = hcupdate_lfoState};

// noSlot fills the getter position of DAC, which makes that row a setting without a readback. This
// DAC takes a number, whereas DAC as a parameter of SOURce selects the output's source. AMPLitude
// has no limit slots, FREQuency has both.
constexpr auto lfoChildren = tree_children({
    TYPED_ROW_PUSH(Double, "AMPLitude", hcupdate_lfoAmplitude, Device_getLfgAmplitude, Device_setLfgAmplitude),
    TYPED_ROW(Uint32, "DAC", noSlot, Device_setFuncoutDac),
    TYPED_ROW_PUSH(Freq, "FREQuency", hcupdate_lfoFrequency, Device_getLfgFrequency, Device_setLfgFrequency,
                   Device_getLfgFrequencyMin, Device_getLfgFrequencyMax),
    {.keyword = "SHAPe", .leaf = &lfoShapeLeaf},
    {.keyword = "SOURce", .leaf = &lfoSourceLeaf},
    {.keyword = "STATe", .leaf = &lfoStateLeaf},
});

}  // namespace

// The nodes stand outside the unnamed namespace to be reachable from other sources. A
// namespace-scope constexpr object still has internal linkage in C++ unless an earlier declaration
// makes it extern, so each name must match its declaration exactly.
constexpr Node sourceAmNode{.keyword = "AM", .children = amChildren};
constexpr Node sourceFmNode{.keyword = "FM", .children = fmChildren};
constexpr Node sourcePmNode{.keyword = "PM", .children = pmChildren};
constexpr Node sourceFskNode{.keyword = "FSK", .children = fskChildren};
constexpr Node sourceIqNode{.keyword = "IQ", .children = iqChildren};
constexpr Node sourceLfoNode{.keyword = "LFOutput", .children = lfoChildren};

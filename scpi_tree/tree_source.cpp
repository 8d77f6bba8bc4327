// [SOURce<n>]: the branch node with its child table, and the row handlers
// that the source subtrees share. The frame enters the branch as an
// optional branch with a suffix (its index rule hands the suffix to
// Device_setSourceIndex); when no child matches, a branch whose keyword was
// not written closes after VOR and the unit goes on to the second chain.
#include "scpi_tree/tree_source.h"

#include "remote/scpi/scpi_node.h"
#include "scpi_tree/tree_typed.h"

namespace {

// The children in matching order; VOR is the last, behind it the branch
// closes.
constexpr auto sourceChildren = tree_children({
    {.keyword = "AIN", .kind = NodeKind::Indexed, .elsewhere = &sourceAinNode},
    {.keyword = "AM", .elsewhere = &sourceAmNode},
    {.keyword = "BB", .elsewhere = &sourceBbNode},
    {.keyword = "CARRier", .elsewhere = &sourceCarrierNode},
    {.keyword = "CDW", .elsewhere = &sourceCdwNode},
    {.keyword = "CHIRp", .elsewhere = &sourceChirpNode},
    {.keyword = "CORRection", .elsewhere = &sourceCorrectionNode},
    {.keyword = "COUPling", .elsewhere = &sourceCouplingNode},
    {.keyword = "DME", .elsewhere = &sourceDmeNode},
    {.keyword = "FCPort", .elsewhere = &sourceFcpNode},
    {.keyword = "FM", .elsewhere = &sourceFmNode},
    {.keyword = "FREQuency", .elsewhere = &sourceFrequencyNode},
    {.keyword = "FSK", .elsewhere = &sourceFskNode},
    {.keyword = "ILS", .elsewhere = &sourceIlsNode},
    {.keyword = "IQ", .elsewhere = &sourceIqNode},
    {.keyword = "LFOutput", .elsewhere = &sourceLfoNode},
    {.keyword = "LIST", .elsewhere = &sourceListNode},
    {.keyword = "LO1", .elsewhere = &sourceLo1Node},
    {.keyword = "LO2", .elsewhere = &sourceLo2Node},
    {.keyword = "MF", .elsewhere = &sourceMfNode},
    {.keyword = "MF", .kind = NodeKind::Indexed, .elsewhere = &sourceMfIndexedNode},
    {.keyword = "NOISe", .elsewhere = &sourceNoiseNode},
    {.keyword = "PDW", .elsewhere = &sourcePdwNode},
    {.keyword = "PHASe", .elsewhere = &sourcePhaseNode},
    {.keyword = "PM", .elsewhere = &sourcePmNode},
    {.keyword = "POWer", .elsewhere = &sourcePowerNode},
    {.keyword = "PULM", .elsewhere = &sourcePulmNode},
    {.keyword = "ROSCillator", .elsewhere = &sourceRoscNode},
    {.keyword = "SUPPly", .kind = NodeKind::Indexed, .elsewhere = &sourceSupplyNode},
    {.keyword = "TUNE", .elsewhere = &sourceTuneNode},
    {.keyword = "SELect", .elsewhere = &sourceSelectNode},
    {.keyword = "SWEep", .elsewhere = &sourceSweepNode},
    {.keyword = "VOR", .elsewhere = &sourceVorNode},
});
static_assert(sizeof(sourceChildren.nodes) / sizeof(Node) == 33, "[SOURce<n>] has 33 children");

}  // namespace

constexpr Node sourceNode{.keyword = "SOURce",
                          .kind = NodeKind::OptionalBranch,
                          .children = sourceChildren,
                          .indexRule = IndexRule::Source,
                          .branch = BRANCH_SOURCE};

void tree_switchRow(TreeUnit& u, RowArg arg)
{
    const SwitchRow& row = *static_cast<const SwitchRow*>(arg.data);
    if (u.mode == SCPI_MODE_QUERY) {
        if (!isBound(*row.is))
            return;
        u.error = tree_getParameters(u, 0);
        if (!u.error)
            u.error = tree_answerInt(u, (*row.is)(u.device));
        return;
    }
    if (!isBound(*row.enable) || !isBound(*row.disable))
        return;
    uint8_t on = 0;
    u.error = tree_getBool(u, &on);
    if (u.error)
        return;
    (on ? *row.enable : *row.disable)(u.device);  // its result is not the row's
}

void tree_countRow(TreeUnit& u, RowArg arg)
{
    const Leaf& typedLeaf = *static_cast<const Leaf*>(arg.data);
    auto get = *static_cast<typed::Get<uint32_t> const*>(typedLeaf.typed.slot[0]);
    auto set = *static_cast<typed::Set<uint32_t> const*>(typedLeaf.typed.slot[1]);
    if (u.mode == SCPI_MODE_QUERY && isBound(get) && tree_getParameters(u, 0) == 0 && get(u.device) == 0) {
        u.error = tree_answer(u, "INF");
        return;
    }
    if (u.mode == SCPI_MODE_COMMAND && isBound(set) && tree_isOnlyParam(u, "INFinite")) {
        set(u.device, 0);  // its result is not the row's
        u.error = 0;
        return;
    }
    typedLeaf.typed.run(u, typedLeaf);
}

void tree_listRow(TreeUnit& u, RowArg arg)
{
    const ListRow& row = *static_cast<const ListRow*>(arg.data);
    u.error = 0;
    u.length = (u.mode == SCPI_MODE_QUERY ? row.query : row.command)(u.link, u.cursor, u.answer, u.size, u.cbufFull);
}

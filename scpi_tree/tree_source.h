// The [SOURce<n>] branch: its subtrees, defined one group per file
// (tree_source_freq.cpp, tree_source_sweep.cpp, tree_source_ref.cpp,
// tree_source_mod.cpp, tree_source_pulse.cpp, tree_source_bb.cpp,
// tree_source_pdw.cpp, tree_source_connectors.cpp) and reached from the branch's child table
// (tree_source.cpp), and the row handlers that several of them share.
#pragma once

#include "remote/scpi/scpi_link.h"
#include "scpi_tree/tree_nodes.h"

extern const Node sourceFrequencyNode;    // FREQuency
extern const Node sourcePowerNode;        // POWer
extern const Node sourcePhaseNode;        // PHASe
extern const Node sourceSweepNode;        // SWEep
extern const Node sourceListNode;         // LIST
extern const Node sourceRoscNode;         // ROSCillator
extern const Node sourceTuneNode;         // TUNE
extern const Node sourceSupplyNode;       // SUPPly<n>
extern const Node sourceSelectNode;       // SELect
extern const Node sourceCorrectionNode;   // CORRection
extern const Node sourceCouplingNode;     // COUPling
extern const Node sourceCarrierNode;      // CARRier
extern const Node sourceLo1Node;          // LO1
extern const Node sourceLo2Node;          // LO2
extern const Node sourceNoiseNode;        // NOISe
extern const Node sourceAmNode;           // AM
extern const Node sourceFmNode;           // FM
extern const Node sourcePmNode;           // PM
extern const Node sourceFskNode;          // FSK
extern const Node sourceIqNode;           // IQ
extern const Node sourceLfoNode;          // LFOutput
extern const Node sourcePulmNode;         // PULM
extern const Node sourceChirpNode;        // CHIRp
extern const Node sourceCdwNode;          // CDW
extern const Node sourceBbNode;           // BB
extern const Node sourceDmeNode;          // DME, ILS and VOR (tree_source_avionics.cpp)
extern const Node sourceIlsNode;
extern const Node sourceVorNode;
extern const Node sourcePdwNode;          // PDW
extern const Node sourceFcpNode;          // FCPort
extern const Node sourceMfNode;           // MF (the channel count)
extern const Node sourceMfIndexedNode;    // MF<n>
extern const Node sourceAinNode;          // AIN<n>

// A keyword row (an enumeration) with its quirks; with a push,
// QUIRK_PUSH_AFTER_SET among them (a function's address is not compared in
// a constant expression).
constexpr Leaf keywordLeaf(std::span<const EnumValue> values, uint32_t quirks = 0, DevicePush push = nullptr)
{
    return Leaf{.forms = FORM_BOTH, .pattern = Pattern::Enumeration, .quirks = quirks, .values = values, .push = push};
}

// ... pushed with the channel's suffix after a successful setting (MF<n>,
// AIN<n>).
constexpr Leaf indexedKeywordLeaf(std::span<const EnumValue> values, uint32_t quirks, DeviceIndexOp push)
{
    return Leaf{.forms = FORM_BOTH,
                .pattern = Pattern::Enumeration,
                .quirks = quirks | QUIRK_PUSH_AFTER_SET,
                .values = values,
                .indexPush = push};
}

// An on/off row whose switches' results are not passed on (POWer:ALC,
// LFOutput:STATe): the query answers is-enabled "%d" (no parameter); the
// setting needs both switches, reads one boolean and ends with error 0
// once it was read. The row's data is a SwitchRow.
struct SwitchRow {
    DeviceIntOp* is;
    DeviceIntOp* enable;
    DeviceIntOp* disable;
};
void tree_switchRow(TreeUnit& u, RowArg arg);

// A count row with INFinite (SWEep:COUNt, LIST:COUNt): a count of 0 is
// answered "INF" and INFinite sets 0 (the setter's result not passed on);
// everything else goes to the row's typed unsigned leaf (get, set, min,
// max), which is the row's data.
void tree_countRow(TreeUnit& u, RowArg arg);
// The count row's leaf over its typed unsigned leaf, pushed after a
// successful setting.
constexpr Leaf countLeaf(const Leaf* typedLeaf, DevicePush push)
{
    return Leaf{.forms = FORM_BOTH,
                .pattern = Pattern::Handler,
                .quirks = QUIRK_PUSH_AFTER_SET,
                .handler = tree_countRow,
                .arg = {.data = typedLeaf},
                .push = push};
}

// A list row (LIST:FREQuency, POWer, PHASe, DELay, DWELl): the header ends
// at the node, the unit's error is 0, and the parameter text goes to the
// setting's or the query's continuation, which streams the list (also over
// the link's following buffers) and queues the list's error itself; its
// result is the answer length. The row's data is a ListRow.
struct ListRow {
    ScpiContinuationHandler command;
    ScpiContinuationHandler query;
};
void tree_listRow(TreeUnit& u, RowArg arg);

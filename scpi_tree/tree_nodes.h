// The subtrees that the chains of top-level nodes are made of, one file per
// subtree.
#pragma once

#include "measure/automeasure_table.h"
#include "scpi_tree/scpi_tree.h"

constexpr int COMMON_COMMAND_COUNT = 15;
extern const Node commonCommands[COMMON_COMMAND_COUNT];  // *CLS ... *WAI
extern const Node statusNode;
extern const Node synchronousNode;
extern const Node systemNode;
extern const Node unitNode;
extern const Node diagnosticNode;
extern const Node memoryNode;  // MEMory<n>: user files and memory buffers (tree_memory.cpp)
extern const Node testNode;
extern const Node abortNode;    // ABORt, INIT, TEST:FAST, TRIGger, THIS, OUTPut<n>, DISPlay
extern const Node initNode;
extern const Node triggerNode;
extern const Node thisNode;
extern const Node outputNode;
extern const Node displayNode;
extern const Leaf testFastLeaf;
extern const Node calculateNode;  // CALCulate: the results
extern const Node configureNode;  // CONFigure: the settings shortcuts
extern const Node measureNode;    // MEASure: direct measurements
extern const Node senseNode;      // SENSe
extern const Node sourceNode;     // [SOURce<n>]: the signal-source settings (tree_source.cpp)
// SENSe's children beside MODE and PN (tree_sense_modes.cpp).
extern const Node senseAdcNode;
extern const Node senseAnNode;
extern const Node senseBnNode;
extern const Node senseFnNode;
extern const Node senseFrequencyNode;
extern const Node sensePowerNode;
extern const Node senseResetNode;
extern const Node senseSpectrumNode;
extern const Node senseTransientNode;
extern const Node senseVcoNode;
extern const Node senseBbNode;
extern const Node sensePathNode;
extern const Node senseRoscNode;
// Old-style factory commands ("alcadc/" ... "tcs/"), in the order they are
// tried, and EXIT behind them.
constexpr int OLD_STYLE_COUNT = 19;
extern const Node oldStyleNodes[OLD_STYLE_COUNT];
extern const Node exitNode;

// The phase-noise measurement method, set only: SENSe:PN:METHod and
// CONFigure:PN:METHod.
inline constexpr CodeWord pnMethodWords[] = {{"SINGle", 0}, {"DUT", 1}, {"CC", 2}};
inline constexpr CodeRow pnMethodRow{.set = &Automeasure_configPN_setMeasurementMethod,
                                     .words = pnMethodWords,
                                     .quirks = QUIRK_COUNT_IS_113 | QUIRK_UNMATCHED_113};

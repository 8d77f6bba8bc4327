// The subtrees that the chains of top-level nodes are made of, one file per
// subtree.
#pragma once

#include "scpi_tree/scpi_tree.h"

constexpr int COMMON_COMMAND_COUNT = 15;
extern const Node commonCommands[COMMON_COMMAND_COUNT];  // *CLS ... *WAI
extern const Node statusNode;
extern const Node synchronousNode;
extern const Node systemNode;
extern const Node unitNode;
extern const Node diagnosticNode;
extern const Node testNode;
extern const Node abortNode;    // ABORt, INIT, TEST:FAST, TRIGger, THIS, OUTPut<n>, DISPlay
extern const Node initNode;
extern const Node triggerNode;
extern const Node thisNode;
extern const Node outputNode;
extern const Node displayNode;
extern const Leaf testFastLeaf;
extern const Node calculateNode;  // CALCulate: the results
extern const Node senseNode;      // SENSe: MODE and PN so far
// Old-style factory commands ("tcg/").
extern const Leaf tcgLeaf;

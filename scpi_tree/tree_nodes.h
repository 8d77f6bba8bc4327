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
// Old-style factory commands ("tcg/").
extern const Leaf tcgLeaf;

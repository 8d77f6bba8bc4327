// The command tree's entry points: the binding of the tree to its parser
// context (remote/scpi/scpi_context.h: the device, the error queue, the
// program-message hooks), the parser of one message unit and its re-entry
// for aliases.
#pragma once

#include <cstdint>
#include <span>

#include "remote/scpi/scpi_context.h"

struct ScpiLink;
struct Node;

// Binds the tree to its context (once, at start-up): empties the error
// queue, starts the compatibility parser and points the executor at
// scpi_parser. 0.
int scpi_parser_init(ScpiParserContext* context);
// Parses and executes one message unit (modified in place); writes the
// answer at answer (never more than size bytes with the NUL) and returns
// its length: 0 none, 1 with an empty text an empty answer. Errors go to
// the context's queue, unless ignoreErrors (then they are only logged).
int scpi_parser(ScpiLink* link, char* text, char* answer, int size, int cbufFull, int ignoreErrors);
// Runs text as a unit of its own on the same link, from the root.
int scpi_alias(ScpiLink* link, char* text, char* answer, int size, int cbufFull, int ignoreErrors);

// The tree the parser walks: its two chains of top-level nodes (the first
// ends at [SOURce<n>], the junction).
struct TreeChains {
    std::span<const Node* const> first;
    std::span<const Node* const> second;
};
extern const TreeChains instrumentTree;
// A benchmark or a test puts in a tree of its own; NULL puts back the
// instrument's.
void scpi_parser_setTree(const TreeChains* chains);

// Writes through the FS log while it is on: 0, or -1 when the log failed.
int32_t fsFpgaLog(const char* format, ...);

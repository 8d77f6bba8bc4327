// Command-list mode: the node checks record every node they are asked about
// in a tree instead of matching text, and the lister walks the command tree
// path by path until every leaf is written to the two listing files. The
// only part of header analysis that uses the heap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ScpiLink;

struct ScpiListNode {
    const char* name;  // as the tree passed it, not copied
    uint8_t done;      // the node and everything below it listed
    ScpiListNode* parent;  // NULL for the root
    std::vector<ScpiListNode*> children;  // in order of first visit
    uint8_t supported;  // 0 when a handler below found its operations unbound
};

extern uint8_t scpiListMode;         // set by the listing command, never cleared
extern uint8_t listMode_reachedEnd;  // set by the parser when it fell off its last chain
extern ScpiListNode* root;           // "root", made on first use
extern ScpiListNode* currentNode;    // where the next node check looks for a child
extern int nNodes;
extern FILE* scpiFile;
extern FILE* scpiNotSupportedFile;

// 1: descend into the node (made current); 0: already listed, skip it.
int processNode(const char* name);
ScpiListNode* createNode(const char* name, ScpiListNode* parent);
ScpiListNode* insertChild(ScpiListNode* parent, const char* name);
int equalsKey(const char* name, const ScpiListNode* node);
// The node's full header: the names from below the root down, joined by ":".
std::string getSCPICommand(const ScpiListNode* node);
void printTree(const ScpiListNode* node, int depth);
void removeNode(ScpiListNode* node);
void cleanUpTree(ScpiListNode* node);
// Marks the current node not supported and done; returns result unchanged.
int markCurrentNodeAsNotSupported(int result);

// Writes "SCPI_Commands.txt" and "SCPI_Not_Supp_Commands.txt" in the working
// directory by running the parser with an empty text until every path of
// the tree has been walked.
void scpi_analize_listAllCommands(ScpiLink* link, char* text, char* answer, int answerSize, int cbufFull,
                                  int ignoreErrors);

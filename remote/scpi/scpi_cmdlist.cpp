/*
 * Grows a tree of command names while the parser is run again and again with an empty text, and
 * writes at most one full header per pass to a listing file. processNode moves currentNode down
 * the tree name by name; after the pass the lister looks at the node where it stopped, marks it
 * done and sets currentNode back to root. Tree, cursor and files are globals, so two listings
 * cannot run side by side.
 */
#include "remote/scpi/scpi_cmdlist.h"

#include <algorithm>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "remote/scpi/scpi_execute.h"

uint8_t scpiListMode = 0;
uint8_t listMode_reachedEnd = 0;
ScpiListNode* root = nullptr;
ScpiListNode* currentNode = nullptr;
int nNodes = 0;
FILE* scpiFile = nullptr;
FILE* scpiNotSupportedFile = nullptr;

int processNode(const char* name)
{
    if (!root) {
        root = createNode("root", nullptr);
        currentNode = root;
    }
    // A finished child answers 0 and leaves currentNode alone, so the next name is looked up among
    // the same siblings.
    for (ScpiListNode* child : currentNode->children) {
        if (equalsKey(name, child)) {
            if (child->done)
                return 0;
            currentNode = child;
            return 1;
        }
    }
    currentNode = insertChild(currentNode, name);
    return 1;
}

// Does not link the node into the parent's child list; insertChild does that. The name's text must
// outlive the node.
ScpiListNode* createNode(const char* name, ScpiListNode* parent)
{
    ScpiListNode* node = new ScpiListNode{name, 0, parent, {}, 1};
    ++nNodes;
    return node;
}

ScpiListNode* insertChild(ScpiListNode* parent, const char* name)
{
    // The list grows as needed: a capped list would let two names take
    // turns in its last slot and the walk would never end.
    ScpiListNode* node = createNode(name, parent);
    parent->children.push_back(node);
    return node;
}

int equalsKey(const char* name, const ScpiListNode* node)
{
    return node && name && strcmp(name, node->name) == 0;
}

std::string getSCPICommand(const ScpiListNode* node)
{
    if (!node || !node->parent)
        return "";
    if (!node->parent->parent)
        return node->name;  // a child of the root: the root's name is never part of a header
    // For B below A below the root, the inner call returns "A" and this level appends ":B".
    return getSCPICommand(node->parent) + ":" + node->name;
}

void printTree(const ScpiListNode* node, int depth)
{
    if (!node)
        return;
    for (const ScpiListNode* child : node->children) {
        printf("|  %*s%s\n", depth, "", child->name);
        printTree(child, depth + 1);
    }
}

void removeNode(ScpiListNode* node)
{
    if (!node)
        return;
    // Each child erases itself from this vector in its own call, which is what ends the loop.
    while (!node->children.empty())
        removeNode(node->children.back());
    if (node->parent) {
        auto& siblings = node->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    }
    // The cursor must not keep pointing at freed memory; it moves to the parent, or to NULL when
    // the root goes.
    if (currentNode == node)
        currentNode = node->parent;
    if (root == node)
        root = nullptr;
    delete node;
    --nNodes;
}

void cleanUpTree(ScpiListNode* node)
{
    if (!node)
        return;
    // The node itself stays, with an empty child list.
    while (!node->children.empty()) {
        ScpiListNode* child = node->children.front();
        printf("Free Address%p\n", static_cast<void*>(child));
        removeNode(child);
    }
}

int markCurrentNodeAsNotSupported(int result)
{
    if (currentNode) {
        currentNode->supported = 0;
        currentNode->done = 1;
    }
    return result;
}

void scpi_analize_listAllCommands(ScpiLink* link, char* text, char* answer, int answerSize, int cbufFull,
                                  int ignoreErrors)
{
    (void)text;
    zrstuffWriteZr();
    scpiFile = fopen("SCPI_Commands.txt", "w");
    scpiNotSupportedFile = scpiFile ? fopen("SCPI_Not_Supp_Commands.txt", "w") : nullptr;
    if (!scpiFile || !scpiNotSupportedFile) {
        // The second file is opened only after the first succeeded, so at most this one is open
        // here.
        if (scpiFile)
            fclose(scpiFile);
        scpiFile = nullptr;
        zrstuffProtectZr();
        printf("Couldn't open file\n");
        return;
    }

    int listed = 0;
    listMode_reachedEnd = 0;
    // With A:B and A:C, pass one creates A and B, pass two skips B and creates C, pass three skips
    // both and stops on A, which is then marked done without a line of its own.
    while (!listMode_reachedEnd) {
        char empty[1] = "";
        if (scpi_execute_parser)
            scpi_execute_parser(link, empty, answer, answerSize, cbufFull, ignoreErrors);
        if (!root || currentNode == root) {
            // The walk found nothing new: every path is listed (also a
            // guard against a parser that never reports the end).
            if (root)
                root->done = 1;
            break;
        }
        if (currentNode->children.empty()) {
            std::string command = getSCPICommand(currentNode);
            fprintf(currentNode->supported ? scpiFile : scpiNotSupportedFile, "%s\n", command.c_str());
            printf("%s\n", command.c_str());
            printd("%04d (list size: %d)> %s\n", ++listed, nNodes, command.c_str());
        }
        currentNode->done = 1;
        // processNode searches only below currentNode, so the next pass has to start from the root
        // again.
        currentNode = root;
    }

    fclose(scpiFile);
    fclose(scpiNotSupportedFile);
    scpiFile = nullptr;
    scpiNotSupportedFile = nullptr;
    zrstuffProtectZr();
    printf("done\n");
}

/*
 * Takes one program message unit from text to answer. scpi_parser fills a fresh TreeUnit, offers
 * the unit to a pending continuation and then to the compatibility parser, and walks the two
 * chains of the active tree only when neither takes it. The nodes' handlers leave their error,
 * mode and answer length in the TreeUnit, and endBlock turns these into queued errors, log lines
 * and a state report. What lasts from one unit to the next is the path stored in the link, which
 * lets a later unit continue below an earlier one. scpi_parser_init must come first, as it sets
 * the context that supplies the device.
 */
#include "scpi_tree/scpi_parser.h"

#include <cstdarg>
#include <cstring>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "hw/source/fs_fpga.h"
#include "remote/scpi/anritsu.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/scpi_units.h"
#include "remote/scpi/state_reporter.h"
#include "remote/scpi/zr_event.h"
#include "scpi_tree/tree_nodes.h"

namespace {

// Top-level nodes whose subtrees are not built yet: they match, and their
// units end with -113.
constexpr const Node* firstChain[] = {
    &commonCommands[0],  &commonCommands[1],  &commonCommands[2],  &commonCommands[3], &commonCommands[4],
    &commonCommands[5],  &commonCommands[6],  &commonCommands[7],  &commonCommands[8], &commonCommands[9],
    &commonCommands[10], &commonCommands[11], &commonCommands[12], &commonCommands[13],
    &commonCommands[14], &calculateNode,      &configureNode,      &measureNode,       &diagnosticNode,
    &displayNode,        &memoryNode,         &outputNode,         &senseNode,         &sourceNode,
};
// A sixteenth common command stops the build here. The assertion counts the table, not the chain,
// so the new entry must be added to firstChain along with the new number.
static_assert(COMMON_COMMAND_COUNT == 15, "the first chain lists every common command");

constexpr const Node* secondChain[] = {
    &statusNode,        &synchronousNode,   &systemNode,        &unitNode,          &abortNode,
    &initNode,          &testNode,          &triggerNode,       &thisNode,          &oldStyleNodes[0],
    &oldStyleNodes[1],  &oldStyleNodes[2],  &oldStyleNodes[3],  &oldStyleNodes[4],  &oldStyleNodes[5],
    &oldStyleNodes[6],  &oldStyleNodes[7],  &oldStyleNodes[8],  &oldStyleNodes[9],  &oldStyleNodes[10],
    &oldStyleNodes[11], &oldStyleNodes[12], &oldStyleNodes[13], &oldStyleNodes[14], &oldStyleNodes[15],
    &oldStyleNodes[16], &oldStyleNodes[17], &oldStyleNodes[18], &exitNode,
};
static_assert(OLD_STYLE_COUNT == 19, "the second chain lists every old-style command");

// Holds a pointer, not a copy: a tree put in by scpi_parser_setTree must outlive its use.
const TreeChains* activeTree = &instrumentTree;

void startUnit(TreeUnit& u, ScpiLink* link, char* text, char* answer, int size, int cbufFull, int ignoreErrors)
{
    u.link = link;
    u.text = text;
    u.cursor = text;
    u.mode = SCPI_MODE_CHILDREN;
    // Undefined header is the starting assumption: a handler has to overwrite it, so a unit that
    // no node takes fails without further code.
    u.error = -113;
    u.answer = answer;
    u.size = size > 0 ? size : 0;
    u.length = 0;
    u.cbufFull = uint8_t(cbufFull != 0);
    u.ignoreErrors = uint8_t(ignoreErrors != 0);
    u.panelFlag = link == &link_hc ? SCPI_UNIT_FLAG_FIRST_ENTRY : 0;
    u.activity = false;
    u.index = SCPI_NO_INDEX;
    for (int32_t& state : u.branch)
        state = SCPI_BRANCH_OPEN;
    // With this slot bound, the source node may not be left out: walkOne ends the unit at that
    // node when its check fails, and the second chain is not reached.
    if (isBound(Device_isAnalyzer))
        u.branch[BRANCH_SOURCE] = SCPI_BRANCH_MANDATORY;
    u.device = parser ? parser->device : nullptr;
}

void endBlock(TreeUnit& u)
{
    ScpiLink* link = u.link;
    // Length 1 with an empty text tells the caller that an empty answer is due, where 0 means
    // none. The unit's error plays no part, so a failed query gets this element too.
    if (u.length == 0 && scpi_isQuery(u.text) && (scpi_link_isQueryEchoEnabled(link) || fallbackEnabled) &&
        !scpi_exec_sendingBlockData(link) && u.size > 0) {
        u.answer[0] = 0;
        u.length = 1;  // an empty answer element
    }
    // The device is asked only when the unit itself ended without error, so a parser error such as
    // -113 is never replaced by a device error.
    if (u.error == 0 && isBound(Device_lastDeviceError))
        u.error = Device_lastDeviceError(u.device);
    if (scpiListMode)
        u.error = 0;
    if (u.error) {
        // Ignoring keeps the error out of the queue but does not clear it, so the state report at
        // the end is still left out.
        if (u.ignoreErrors) {
            printd("scpi_parser(): ignoring errors\n");
        } else {
            char text[128];
            int length = 0;
            scpi_errorCode2Str(text, u.error, sizeof text, &length);
            printd("scpi_parser(): error %d (%s) on command <%s>\n", u.error, text, u.text);
            scpi_parser_error(u.error);
        }
    }
    if (!scpiListMode && Device_unregisteredFunctionCalls > 0) {
        printd("scpi_parser(): %d unregistered device function calls on command <%s>\n",
               int(Device_unregisteredFunctionCalls), u.text);
        Device_unregisteredFunctionCalls = 0;
    }
    if (u.activity)
        zr_event_indicateLinkActivity(link);
    // Only a setting that succeeded is reported; queries and failed settings leave what was
    // collected unwritten, and the next walked unit clears it.
    if (u.mode == SCPI_MODE_COMMAND && u.error == 0)
        state_reporter_write();
}

// The link's stored path put aside for a walk from the root, and put back
// afterwards.
struct PathAside {
    ScpiLink* link;
    // When false, constructor and destructor do nothing, so the object can be declared
    // unconditionally and still cover the rest of its scope.
    bool active;
    char saved[SCPI_STORED_PATH_SIZE];
    PathAside(ScpiLink* l, bool on) : link(l), active(on)
    {
        if (!active)
            return;
        // The whole buffer is copied, whatever the path's length, so the restore needs no length
        // of its own.
        memcpy(saved, link->storedPath, sizeof saved);
        link->storedPath[0] = 0;
        link->pathCursor = link->storedPath;
    }
    ~PathAside()
    {
        if (!active)
            return;
        memcpy(link->storedPath, saved, sizeof saved);
        link->pathCursor = link->storedPath;
    }
    // A copy would put the path back a second time, possibly over a newer one.
    PathAside(const PathAside&) = delete;
    PathAside& operator=(const PathAside&) = delete;
};

// A header that begins with "*": a common command.
bool isCommonCommand(const char* text)
{
    // Only blanks are skipped: "  *RST" is a common command, while a tab before the star makes it
    // none.
    while (*text == ' ')
        text++;
    return *text == '*';
}

}  // namespace

const TreeChains instrumentTree{firstChain, secondChain};

void scpi_parser_setTree(const TreeChains* chains)
{
    activeTree = chains ? chains : &instrumentTree;
}

int scpi_parser_init(ScpiParserContext* context)
{
    // The context is kept by pointer and its device is read anew for each unit, so it must stay
    // alive as long as units are parsed.
    parser = context;
    scpi_initErrorQueue(&context->errorQueue);
    ANRITSU_init(&anritsu, context->device);
    scpi_execute_parser = scpi_parser;
    return 0;
}

int32_t fsFpgaLog(const char* format, ...)
{
    if (!fsFpgaLog_callback)
        return 0;
    va_list arguments;
    va_start(arguments, format);
    int32_t result = fsFpgaLog_callback(format, arguments);
    va_end(arguments);
    // A callback result such as 12 becomes 0, and any negative one becomes -1.
    return result < 0 ? -1 : 0;
}

int scpi_parser(ScpiLink* link, char* text, char* answer, int size, int cbufFull, int ignoreErrors)
{
    listMode_reachedEnd = 0;
    TreeUnit u;
    startUnit(u, link, text, answer, size, cbufFull, ignoreErrors);

    // A pending continuation takes the text before the path, the counters or the answer buffer are
    // touched, and its result is returned without endBlock.
    if (link->continuation.continuation)
        return link->continuation.continuation(link, text, answer, size, cbufFull);

    scpi_analyse_setCbufFull(u.cbufFull);
    if (u.size > 0)
        answer[0] = 0;

    // Either case forgets the path, so the unit starts at the root; any other unit is matched
    // relative to the path left before it. The absolute-path check works on the cursor, while text
    // keeps the start of the unit for the later tests and logs.
    if (scpi_checkForAbsolutePath(&u.cursor) || scpi_isEmptyCommand(text))
        link->storedPath[0] = 0;
    link->pathCursor = link->storedPath;

    // Both are cleared before anything runs, so that what endBlock reports belongs to this unit
    // alone.
    Device_unregisteredFunctionCalls = 0;
    state_reporter_collectorClear();
    fsFpgaLog("            // scpi_parser(): %s\n", text);

    if (!scpiListMode) {
        int length = 0;
        // Result 0 means the unit was dealt with there: its length goes straight back, and neither
        // the tree nor endBlock sees it.
        if (ANRITSU_parse(&anritsu, link, text, answer, u.size, u.cbufFull, &length) == 0)
            return length;
        u.error = -113;
    }

    // A common command is valid anywhere in a message: it is matched from
    // the root, and the units behind it read the path as it was.
    PathAside commonFromRoot(link, !scpiListMode && isCommonCommand(text));
    bool decided = tree_walkChain(u, activeTree->first);
    // The junction: the first chain lets a unit go on only when [SOURce<n>]
    // closed; the listing run goes on once the first chain is all listed.
    if (!decided) {
        // Reached only when the first chain left the unit undecided. If this chain does too, an
        // empty command counts as success without link activity, and any other text sets the end
        // mark that the next call clears.
        if (!tree_walkChain(u, activeTree->second)) {
            u.activity = true;
            if (scpi_isEmptyCommand(text)) {
                u.error = 0;
                u.activity = false;
            } else {
                listMode_reachedEnd = 1;
            }
        }
    }
    endBlock(u);
    return u.length;
}

int scpi_alias(ScpiLink* link, char* text, char* answer, int size, int cbufFull, int ignoreErrors)
{
    printd("scpi_alias(): recurse into scpi_parser(), command/query <%s>\n", text);
    // The handler that called this is still inside its own unit, so the path must be back when the
    // nested run returns. That run goes through its own endBlock: its errors are already queued or
    // logged, and the caller gets only the answer length.
    PathAside aside(link, true);
    return scpi_parser(link, text, answer, size, cbufFull, ignoreErrors);
}

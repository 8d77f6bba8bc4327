/*
 * Matches one message unit against the node names of the command tree and cuts its parameters out
 * in place. The checks share a cursor and a mode: a match moves the cursor behind the node and its
 * ending character, and the mode then says whether children, a query or a command follow. Nodes
 * are taken from the link's stored path while pathCursor still has text, then from the input;
 * input nodes followed by ":" extend that path. With scpiListMode set, the tree's node checks hand
 * their pattern to processNode and leave the input alone.
 */
#include "remote/scpi/scpi_analyse.h"

#include <cstring>

#include "core/zrdebug.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/state_reporter.h"

uint8_t scpi_analyse_cbufFull = 0;

namespace {
// A blank is any byte below "!" but newline (NUL included); bytes from 0x80
// on are text.
bool isBlank(char c)
{
    // Plain char may be signed; without the cast, bytes from 0x80 on would be negative and count
    // as blanks.
    unsigned char u = static_cast<unsigned char>(c);
    return u < '!' && u != '\n';
}

bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The mode a node is followed by, or 0 when the character cannot end a node.
int32_t modeAfter(char c)
{
    if (c == ':')
        return SCPI_MODE_CHILDREN;
    if (c == '?')
        return SCPI_MODE_QUERY;
    // The closing NUL is a blank too, so a header without parameters ends as a command. A newline
    // is not, so a node directly before one does not match.
    if (isBlank(c))
        return SCPI_MODE_COMMAND;
    return SCPI_MODE_NONE;
}

// Compares the name's characters [from, to) with the input ignoring case;
// the input position behind them, or NULL on a difference.
const char* matchRun(const char* name, size_t from, size_t to, const char* input)
{
    // The end of the input differs from every name character, so the loop stops there and never
    // reads past it.
    for (size_t i = from; i < to; ++i, ++input)
        if (asciiLower(name[i]) != asciiLower(*input))
            return nullptr;
    return input;
}

bool pathActive(const ScpiLink* link)
{
    return link && link->pathCursor && *link->pathCursor != '\0';
}

// Blanks only from text on.
bool onlyBlanks(const char* text)
{
    for (; *text; ++text)
        if (!isBlank(*text))
            return false;
    return true;
}
}  // namespace

// ------------------------------------------------------- message-unit tests

int scpi_isEmptyCommand(const char* text)
{
    if (scpiListMode)
        return 0;
    return !text || onlyBlanks(text);
}

int scpi_isQuery(const char* text)
{
    return text && strchr(text, '?') != nullptr;
}

int scpi_checkForAbsolutePath(char** text)
{
    if (text && *text && **text == ':') {
        ++*text;
        return 1;
    }
    return 0;
}

void scpi_analyse_setCbufFull(uint8_t flag)
{
    scpi_analyse_cbufFull = flag;
}

int scpi_checkMessageUnitComplete(const int32_t* mode)
{
    if (scpiListMode)
        return 0;
    return *mode != SCPI_MODE_NONE && *mode != SCPI_MODE_CHILDREN;
}

// Clears the value-2 bit: a branch left out goes from 2 to 0, a written one from 3 to 1. Only the
// 0 makes the next scpi_checkOptionalBranchNode refuse the branch.
void scpi_setOptionalBranchNoSubUsed(int32_t* state)
{
    *state &= ~SCPI_BRANCH_LEFT_OUT;
}

int scpi_checkIfOptionalBranchWasUsed(const int32_t* state)
{
    if (scpiListMode)
        return 0;
    return *state != SCPI_BRANCH_CLOSED;
}

// --------------------------------------------------------------- node checks

int scpi_compareNodes(const char* name, char** cursor, int32_t* mode)
{
    if (!cursor || !*cursor)
        return 0;
    const char* input = *cursor;
    while (*input == ' ')
        ++input;

    // The short form is the name up to its first lower-case letter. For FREQuency that is FREQ,
    // length 4: "freq" and "frequency" match, "frequ" fails because the rest must then be there in
    // full.
    size_t shortLength = 0;
    while (name[shortLength] && !isLower(name[shortLength]))
        ++shortLength;
    const char* behind = matchRun(name, 0, shortLength, input);
    if (!behind)
        return 0;
    int32_t m = modeAfter(*behind);
    if (m == SCPI_MODE_NONE) {
        // Not the short form: the whole name must follow.
        behind = matchRun(name, shortLength, strlen(name), behind);
        if (!behind || shortLength == strlen(name))
            return 0;
        m = modeAfter(*behind);
        if (m == SCPI_MODE_NONE)
            return 0;
    }

    // Behind a command the cursor lands on the first parameter. Behind ":" or "?" exactly one
    // character is skipped, and further blanks are left to the next check or the parameter fetch.
    if (m == SCPI_MODE_COMMAND) {
        while (*behind && isBlank(*behind))
            ++behind;
    } else {
        ++behind;  // the ":" or "?"
    }
    *cursor = const_cast<char*>(behind);
    *mode = m;
    // The short length is returned whichever form was written, so the stored path and the journal
    // get the short form.
    return int(shortLength);
}

// Appends the first length characters of the name and a ":", so "SOUR:" becomes "SOUR:FREQ:".
// pathCursor ends on the closing NUL, which keeps pathActive false and lets the following checks
// go on with the input.
void scpi_expandStoredPath(const char* name, int length, ScpiLink* link)
{
    if (!link || length < 0)
        return;
    if (!link->pathCursor)
        link->pathCursor = link->storedPath + strnlen(link->storedPath, SCPI_STORED_PATH_SIZE - 1);
    size_t stored = size_t(link->pathCursor - link->storedPath);
    // The 2 are the ":" and the closing NUL. A node that does not fit leaves the path as it was.
    if (stored + size_t(length) + 2 > size_t(SCPI_STORED_PATH_SIZE)) {
        printd("scpi_expandStoredPath(): Path too long!\n");
        return;
    }
    memcpy(link->pathCursor, name, size_t(length));
    link->pathCursor[length] = ':';
    link->pathCursor[length + 1] = '\0';
    link->pathCursor += length + 1;
}

int scpi_checkNode(const char* name, char** cursor, int32_t* mode, ScpiLink* link)
{
    if (scpiListMode)
        return processNode(name);
    if (!cursor || !*cursor)
        return 0;

    // A local mode keeps the caller's value untouched on a mismatch, so sibling nodes can be tried
    // with it.
    int32_t m = SCPI_MODE_NONE;
    int length;
    if (pathActive(link)) {
        // A relative header: the nodes of the stored path come first. They
        // are collected too, so the journal sees the whole header.
        length = scpi_compareNodes(name, &link->pathCursor, &m);
        if (!length)
            return 0;
    } else {
        length = scpi_compareNodes(name, cursor, &m);
        if (!length)
            return 0;
        // The last node of a header ends in "?" or a blank and is not stored, so the path holds
        // just the levels above it.
        if (m == SCPI_MODE_CHILDREN)
            scpi_expandStoredPath(name, length, link);
    }
    state_reporter_collectorAppend(name, length);
    *mode = m;
    return 1;
}

const char* scpi_nextNodeText(const char* cursor, const ScpiLink* link)
{
    const char* text = pathActive(link) ? link->pathCursor : cursor;
    if (!text)
        return "";
    while (*text == ' ')
        ++text;
    return text;
}

// Matches a node with a numeric suffix by hiding the suffix for a moment, so the text must be
// writable. For "SWE12:STAR" the value 12 is read, ":" is put over the "1" so that the check sees
// "SWE:", and then the "1" is put back. A name that itself ends in a digit cannot match from the
// input here.
int scpi_checkNodeWithIndex(const char* name, char** cursor, int32_t* mode, int32_t* index, ScpiLink* link)
{
    if (scpiListMode)
        return processNode(name);
    if (!cursor || !*cursor)
        return 0;
    if (!index)
        return scpi_checkNode(name, cursor, mode, link);
    if (pathActive(link)) {
        // Matched from the path, the node's suffix is not in the input: the
        // input word belongs to a later node and stays where it is.
        *index = SCPI_NO_INDEX;
        return scpi_checkNode(name, cursor, mode, link);
    }

    char* word = *cursor;
    while (*word == ' ')
        ++word;
    char* end = word;
    while (*end && *end != ':' && *end != '?' && !isBlank(*end))
        ++end;
    if (end == word || !isDigit(end[-1])) {
        *index = SCPI_NO_INDEX;
        return scpi_checkNode(name, cursor, mode, link);
    }

    char* digits = end;
    while (digits > word && isDigit(digits[-1]))
        --digits;
    int32_t value = 0;
    // The word is cut for the conversion and mended before the result is looked at, so a failed
    // number leaves the input as it was.
    char ending = *end;
    *end = '\0';
    int rc = scpi_str2int(digits, &value);
    *end = ending;
    if (rc)
        return 0;

    char first = *digits;
    *digits = ending;
    // The check would leave the cursor inside the suffix, so it runs on a copy. The real cursor is
    // set from the word's true end, and stays on the NUL when the text ends there.
    char* probe = *cursor;
    int matched = scpi_checkNode(name, &probe, mode, link);
    *digits = first;
    if (!matched) {
        *index = SCPI_NO_INDEX;
        return 0;
    }
    *cursor = ending ? end + 1 : end;
    *index = value;
    return 1;
}

int scpi_checkOptionalNode(const char* name, char** cursor, int32_t* mode, ScpiLink* link)
{
    if (scpiListMode)
        return processNode(name);
    // A written node followed by ":" gives SCPI_MODE_OPTIONAL instead of SCPI_MODE_CHILDREN; both
    // let another optional node follow.
    if (*mode == SCPI_MODE_CHILDREN || *mode == SCPI_MODE_OPTIONAL) {
        int32_t m = *mode;
        if (scpi_checkNode(name, cursor, &m, link)) {
            *mode = m == SCPI_MODE_CHILDREN ? SCPI_MODE_OPTIONAL : m;
            state_reporter_collectorRemove();  // journal headers hold no optional node
        }
    }
    // A node left out also gives 1, since the caller then goes on with the children.
    return *mode != SCPI_MODE_NONE;
}

int scpi_checkOptionalBranchNode(const char* name, char** cursor, int32_t* mode, ScpiLink* link, int32_t* state,
                                 int32_t* index)
{
    if (scpiListMode)
        return processNode(name);
    if (index)
        *index = SCPI_NO_INDEX;
    if (*state == SCPI_BRANCH_CLOSED)
        return 0;
    // With the value-4 bit the branch has to be written: a mismatch gives 0 and the state stays as
    // it is.
    if (*state & 4)
        return scpi_checkNodeWithIndex(name, cursor, mode, index, link);

    *state = SCPI_BRANCH_OPEN;
    // When the branch is not written the state becomes 2 and the result is still 1, so its
    // children are tried directly.
    if (*mode == SCPI_MODE_CHILDREN && scpi_checkNodeWithIndex(name, cursor, mode, index, link))
        return 1;
    *state = SCPI_BRANCH_LEFT_OUT;
    return 1;
}

int scpi_isOldStyleCommand(const char* pattern, char* text, char** rest)
{
    if (scpiListMode)
        return processNode(pattern);
    if (!text)
        return 0;
    size_t n = strlen(pattern);
    for (size_t i = 0; i < n; ++i)
        if (!text[i] || asciiLower(text[i]) != asciiLower(pattern[i]))
            return 0;
    // Set even when a ":" follows and the result is 0, so look at the result before using it.
    if (rest)
        *rest = text + n;
    return text[n] == ':' ? 0 : int(n);
}

// ---------------------------------------------------------------- parameters

int scpi_getParameterList(char* text, int count, std::span<char** const> out)
{
    if (scpi_analyse_cbufFull)
        printd("_scpi_getParameters(): buffer full, trying to read as many parameters as expected\n");
    if (!text)
        return count == 0 ? 0 : -109;

    char* p = text;
    for (int i = 0; i < count; ++i) {
        while (*p && isBlank(*p))
            ++p;
        // With a full buffer the missing parameter may have been cut off, hence a different error.
        // Parameters found before it are already stored.
        if (!*p)
            return scpi_analyse_cbufFull ? -350 : -109;
        char* start = p;
        char* lastText = nullptr;  // last character above the blanks
        while (*p && *p != ',') {
            if (!isBlank(*p))
                lastText = p;
            ++p;
        }
        // Both are taken before the NUL is written: in "1,,2" the second parameter is empty and
        // its cut falls on the comma itself.
        bool comma = *p == ',';
        char* cut = lastText ? lastText + 1 : start;
        char* next = comma ? p + 1 : p;
        *cut = '\0';
        *out[size_t(i)] = start;
        p = next;
    }
    return onlyBlanks(p) ? 0 : -108;
}

int scpi_getNextParameter(char* text, char** param, char** next, int blankSeparates)
{
    if (param)
        *param = nullptr;
    if (next)
        *next = nullptr;
    if (!text || onlyBlanks(text))
        return 0;

    char* start = text;
    while (*start && isBlank(*start))
        ++start;
    char* p = start;
    char* lastText = nullptr;
    while (*p && *p != ',' && !(blankSeparates && p != start && isBlank(*p))) {
        if (!isBlank(*p))
            lastText = p;
        ++p;
    }
    // Read before the cut, which may overwrite this very character. "1 , 2" gives "1" and leaves "
    // 2" as the rest.
    char ending = *p;
    char* cut = lastText ? lastText + 1 : start;
    char* rest = ending ? p + 1 : nullptr;
    *cut = '\0';
    if (param)
        *param = start;
    if (next)
        *next = rest;
    if (ending == ',')
        return 2;
    if (ending)
        return 2;  // a blank, with blankSeparates
    // With blankSeparates the last parameter gives 2 as well, with next NULL; a further call on
    // that NULL gives 0 and ends the loop.
    return blankSeparates ? 2 : 1;
}

int scpi_isParam(const char* keyword, const char* text)
{
    if (!text || !keyword)
        return 0;
    size_t shortLength = 0;
    while (keyword[shortLength] && !isLower(keyword[shortLength]))
        ++shortLength;
    // For MINimum, "min" and "minimum" pass, with blanks behind them or not; "mini" fails both
    // comparisons.
    const char* behind = matchRun(keyword, 0, shortLength, text);
    if (behind && onlyBlanks(behind))
        return 1;
    behind = matchRun(keyword, 0, strlen(keyword), text);
    return behind && onlyBlanks(behind);
}

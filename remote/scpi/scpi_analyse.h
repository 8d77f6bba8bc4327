// Header analysis: the node checks that the command tree is made of, the
// match modes they report, the optional-branch state word, the message-unit
// tests and the parameter fetch. Executor thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

struct ScpiLink;

// Match mode, owned by the caller and written by a node check on a match.
constexpr int32_t SCPI_MODE_NONE = 0;
constexpr int32_t SCPI_MODE_QUERY = 1;     // node followed by "?"
constexpr int32_t SCPI_MODE_COMMAND = 2;   // node followed by a blank or the end
constexpr int32_t SCPI_MODE_CHILDREN = 3;  // node followed by ":"; the start mode of a unit
constexpr int32_t SCPI_MODE_OPTIONAL = 4;  // a written optional node followed by ":"

// Optional-branch state word (one per optional branch, starting at 3).
constexpr int32_t SCPI_BRANCH_CLOSED = 0;
constexpr int32_t SCPI_BRANCH_WRITTEN_UNUSED = 1;
constexpr int32_t SCPI_BRANCH_LEFT_OUT = 2;
constexpr int32_t SCPI_BRANCH_OPEN = 3;
constexpr int32_t SCPI_BRANCH_MANDATORY = 7;  // value-4 bit: matched like an indexed node

constexpr int32_t SCPI_NO_INDEX = 0x7fffffff;  // no numeric suffix written

// Set per parse: the unit was cut from a full command buffer.
extern uint8_t scpi_analyse_cbufFull;

// ---- message-unit tests
int scpi_isEmptyCommand(const char* text);  // only blanks or nothing; 0 in list mode
int scpi_isQuery(const char* text);         // a "?" anywhere
int scpi_checkForAbsolutePath(char** text); // steps over a leading ":"
void scpi_analyse_setCbufFull(uint8_t flag);
int scpi_checkMessageUnitComplete(const int32_t* mode);  // mode not 0 or 3; 0 in list mode
void scpi_setOptionalBranchNoSubUsed(int32_t* state);
int scpi_checkIfOptionalBranchWasUsed(const int32_t* state);  // 0 in list mode

// ---- node checks (1 on a match, else 0; mode and cursor written only on a match)
// The matching core: the short form's length on a match, else 0.
int scpi_compareNodes(const char* name, char** cursor, int32_t* mode);
int scpi_checkNode(const char* name, char** cursor, int32_t* mode, ScpiLink* link);
void scpi_expandStoredPath(const char* name, int length, ScpiLink* link);
// A NULL index makes it scpi_checkNode.
int scpi_checkNodeWithIndex(const char* name, char** cursor, int32_t* mode, int32_t* index, ScpiLink* link);
int scpi_checkOptionalNode(const char* name, char** cursor, int32_t* mode, ScpiLink* link);
int scpi_checkOptionalBranchNode(const char* name, char** cursor, int32_t* mode, ScpiLink* link, int32_t* state,
                                 int32_t* index);
// The text the next node check compares: the stored path while it lasts
// (a relative header), else the unit at cursor; leading blanks skipped as
// the checks skip them.
const char* scpi_nextNodeText(const char* cursor, const ScpiLink* link);
// Factory commands ("mt/"): the pattern's length when it is a prefix of the
// whole unit text not followed by ":", else 0; *rest behind it.
int scpi_isOldStyleCommand(const char* pattern, char* text, char** rest);

// ---- parameters
// Takes exactly count comma-separated parameters, cut in place: 0, -109
// (missing; -350 when the command buffer was full), or -108 (too many).
int scpi_getParameterList(char* text, int count, std::span<char** const> out);

template <typename... Out>
int _scpi_getParameters(char* text, int count, Out... out)
{
    static_assert((std::is_same_v<Out, char**> && ...), "parameters are fetched into char pointers");
    const std::array<char**, sizeof...(Out)> pointers{out...};
    // More wanted than places to store them: nothing is stored.
    if (count < 0 || size_t(count) > pointers.size())
        return -109;
    return scpi_getParameterList(text, count, pointers);
}

// One parameter at a time: 0 none, 1 the last one, 2 another follows.
int scpi_getNextParameter(char* text, char** param, char** next, int blankSeparates);
// 1 when the parameter text is the keyword (short or long form).
int scpi_isParam(const char* keyword, const char* text);

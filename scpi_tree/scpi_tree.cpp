#include "scpi_tree/scpi_tree.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "device/device_table.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/scpi_node.h"
#include "remote/scpi/statusregister.h"
#include "scpi_tree/scpi_parser.h"

namespace {

bool check(TreeUnit& u, const Node& n)
{
    char* keyword = const_cast<char*>(n.keyword);  // the checks only read it
    switch (n.kind) {
    case NodeKind::Plain:
        return scpi_checkNode(keyword, &u.cursor, &u.mode, u.link);
    case NodeKind::Indexed:
        return scpi_checkNodeWithIndex(keyword, &u.cursor, &u.mode, &u.index, u.link);
    case NodeKind::Optional:
        return scpi_checkOptionalNode(keyword, &u.cursor, &u.mode, u.link);
    case NodeKind::OptionalBranch:
        return scpi_checkOptionalBranchNode(keyword, &u.cursor, &u.mode, u.link, &u.branch[n.branch], &u.index);
    case NodeKind::OldStyle:
        return scpi_isOldStyleCommand(keyword, u.text, &u.cursor) != 0;
    }
    return false;
}

// A leaf runs only in the forms it has: a query, a setting, or any form.
bool formAllowed(const TreeUnit& u, const Leaf& leaf)
{
    if (leaf.forms & FORM_ANY)
        return true;
    if (u.mode == SCPI_MODE_QUERY)
        return leaf.forms & FORM_QUERY;
    if (u.mode == SCPI_MODE_COMMAND)
        return leaf.forms & FORM_SET;
    return false;
}

void runEnumeration(TreeUnit& u, const Leaf& leaf)
{
    if (u.mode == SCPI_MODE_QUERY) {
        int result = tree_getParameters(u, 0);
        if (result) {
            u.error = leaf.quirks & QUIRK_COUNT_IS_113 ? -113 : result;
            return;
        }
        for (const EnumValue& v : leaf.values) {
            if (v.is && scpi_isEnumElement(*v.is)) {
                u.error = tree_answer(u, v.answer);
                return;
            }
        }
        u.error = -113;
        return;
    }
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    if (result) {
        u.error = leaf.quirks & QUIRK_COUNT_IS_113 ? -113 : result;
        return;
    }
    for (const EnumValue& v : leaf.values) {
        if (scpi_isParam(v.keyword, parameter)) {
            u.error = v.set ? scpi_setEnumElement(*v.set) : -113;
            return;
        }
    }
    u.error = leaf.quirks & QUIRK_UNMATCHED_113 ? -113 : 0;
}

void runStatusRegister(TreeUnit& u, const Leaf& leaf)
{
    if (scpiListMode) {
        static StatusRegister listed;  // the sub-nodes are listed whatever the device has
        scpi_node_status_registers(&u.error, u.mode, u.cursor, u.answer, u.size, &u.length, u.link, &listed);
        return;
    }
    if (!isBound(Device_getStatusRegisters))
        return;
    DeviceStatusRegisters* block = Device_getStatusRegisters(u.device);
    if (!block)
        return;
    // The sub-nodes are matched on their own copies of the mode and cursor.
    scpi_node_status_registers(&u.error, u.mode, u.cursor, u.answer, u.size, &u.length, u.link,
                               &block->registers[leaf.arg.tag]);
}

void runQuoted(TreeUnit& u, const Leaf& leaf)
{
    if (u.mode == SCPI_MODE_QUERY) {
        int result = tree_getParameters(u, 0);
        if (result) {
            u.error = result;
            if (leaf.quirks & QUIRK_QUOTES_ON_ERROR)
                tree_answer(u, "\"\"");  // answered all the same
            return;
        }
        if (leaf.quoted.getInto) {
            char text[32];
            text[0] = 0;
            result = leaf.quoted.getInto(text, sizeof text);
            u.error = result ? result : tree_answerQuoted(u, text);
        } else {
            u.error = tree_answerQuoted(u, leaf.quoted.get());
        }
        return;
    }
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    char* text = nullptr;
    if (!result) {
        if ((leaf.quirks & QUIRK_EMPTY_QUOTES) && strcmp(parameter, "\"\"") == 0) {
            parameter[0] = 0;
            text = parameter;
        } else {
            result = scpi_str2chararray(parameter, &text);
        }
    }
    if (result) {
        u.error = result;
        return;
    }
    result = leaf.quoted.set(text);
    u.error = leaf.quirks & QUIRK_RESULT_UNUSED ? 0 : result;
}

void runFixed(TreeUnit& u, const Leaf& leaf)
{
    if (u.mode == SCPI_MODE_QUERY) {
        int result = tree_getParameters(u, 0);
        u.error = result ? result : tree_answer(u, leaf.text);
        return;
    }
    uint8_t ignored = 0;
    u.error = leaf.param == ParamKind::Bool ? tree_getBool(u, &ignored) : tree_getParameters(u, 0);
}

void runAction(TreeUnit& u, const Leaf& leaf)
{
    int result = tree_getParameters(u, 0);
    u.error = result ? result : leaf.action();
}

// The listing run executes nothing; a typed row with every slot unbound
// marks its node not supported (its handler does that in listing mode).
void listLeaf(TreeUnit& u, const Leaf& leaf)
{
    if (leaf.pattern == Pattern::StatusRegister)
        runStatusRegister(u, leaf);
    else if (leaf.pattern == Pattern::Typed)
        leaf.typed.run(u, leaf);
}

void runLeaf(TreeUnit& u, const Leaf& leaf)
{
    if (scpiListMode) {
        listLeaf(u, leaf);
        return;
    }
    u.activity = true;
    if (!formAllowed(u, leaf))
        return;
    switch (leaf.pattern) {
    case Pattern::Handler:
        leaf.handler(u, leaf.arg);
        break;
    case Pattern::Enumeration:
        runEnumeration(u, leaf);
        break;
    case Pattern::StatusRegister:
        runStatusRegister(u, leaf);
        break;
    case Pattern::Fixed:
        runFixed(u, leaf);
        break;
    case Pattern::QuotedText:
        runQuoted(u, leaf);
        break;
    case Pattern::Action:
        runAction(u, leaf);
        break;
    case Pattern::Typed:
        leaf.typed.run(u, leaf);
        break;
    }
    if (!leaf.push)
        return;
    bool pushed = u.mode == SCPI_MODE_COMMAND || (leaf.quirks & QUIRK_PUSH_ANY_LINK);
    if (!(leaf.quirks & QUIRK_PUSH_ON_ERROR) && u.error)
        pushed = false;
    if (!(leaf.quirks & QUIRK_PUSH_ANY_LINK) && tree_fromPanel(u))
        pushed = false;
    if (pushed)
        leaf.push(u.device);
}

// The suffix rule of [SOURce<n>]: false when it ends the unit.
bool sourceIndexAccepted(TreeUnit& u)
{
    if (isBound(Device_setSourceIndex)) {
        int result = Device_setSourceIndex(u.device, u.index);
        if (result) {
            u.error = result;
            return false;
        }
        return true;
    }
    return u.index == 1 || u.index == SCPI_NO_INDEX;
}

// A node matched: true when it decided the unit.
bool walkMatched(TreeUnit& u, const Node& n)
{
    if (scpiListMode) {
        // Every check records its keyword: the children first, the leaf's
        // own sub-nodes once they are all listed.
        if (!tree_walk(u, n.children) && n.leaf)
            runLeaf(u, *n.leaf);
        return true;
    }
    if (n.indexRule == IndexRule::Source && !sourceIndexAccepted(u))
        return true;

    bool optional = n.kind == NodeKind::Optional ||
                    (n.kind == NodeKind::OptionalBranch && u.branch[n.branch] == SCPI_BRANCH_LEFT_OUT);
    if (n.leaf && ((n.flags & NODE_LEAF_FIRST) || optional) && scpi_checkMessageUnitComplete(&u.mode)) {
        runLeaf(u, *n.leaf);
        return true;
    }
    if (tree_walk(u, n.children))
        return true;
    if (n.leaf && !(n.flags & NODE_LEAF_FIRST) && !optional) {
        runLeaf(u, *n.leaf);  // it ends the unit with -113 when the form does not fit
        return true;
    }
    if (n.kind == NodeKind::OptionalBranch) {
        // No child matched: a written node stays open (1), a left-out one
        // closes (0) and the walk goes on behind it.
        scpi_setOptionalBranchNoSubUsed(&u.branch[n.branch]);
        u.activity = true;
        return scpi_checkIfOptionalBranchWasUsed(&u.branch[n.branch]);
    }
    return !optional;
}

bool walkOne(TreeUnit& u, const Node& n)
{
    // Subtrees still without rows have nothing to list.
    if (scpiListMode && n.children.empty() && !n.leaf)
        return false;
    if (!check(u, n)) {
        if (n.kind == NodeKind::OptionalBranch && u.branch[n.branch] != SCPI_BRANCH_CLOSED && !scpiListMode) {
            u.activity = true;  // a mandatory branch node that was not written
            return true;
        }
        return false;
    }
    return walkMatched(u, n);
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// A plain or indexed node with a short form: its check can only match a
// word that begins with the short form (the checks compare ASCII letters in
// any case), and when it misses it does nothing, or for an indexed node
// clears the suffix.
bool prechecked(const Node& n)
{
    return (n.kind == NodeKind::Plain || n.kind == NodeKind::Indexed) && n.keyword && !(n.keyword[0] >= 'a' && n.keyword[0] <= 'z');
}

bool mayMatch(const char* text, const char* keyword)
{
    for (; *keyword && !(*keyword >= 'a' && *keyword <= 'z'); ++keyword, ++text)
        if (upper(*text) != *keyword)
            return false;
    return true;
}

// The walk of one sequence of siblings without the checks that cannot
// match. What stays exact: a left-out plain node's check would have done
// nothing; a left-out indexed node's check would have cleared the suffix,
// whatever its keyword, so the first one left out is checked before the
// next node that is walked (or at the end), which clears it as all of them
// would have; every other node is checked in its turn, and after it the
// word is read again (it may have moved the cursor or the stored path).
struct SiblingWalk {
    TreeUnit& u;
    const char* text;  // the word the next check compares
    const Node* missedIndexed = nullptr;

    explicit SiblingWalk(TreeUnit& unit) : u(unit), text(scpi_nextNodeText(unit.cursor, unit.link)) {}

    char key() const { return upper(*text); }

    void settle()
    {
        // It misses (the text does not begin with its short form); without
        // a suffix there is nothing for it to clear.
        if (missedIndexed && u.index != SCPI_NO_INDEX)
            check(u, *missedIndexed);
        missedIndexed = nullptr;
    }

    // True when n decided the unit.
    bool visit(const Node& n)
    {
        bool keyed = prechecked(n);
        if (keyed && !mayMatch(text, n.keyword)) {
            if (n.kind == NodeKind::Indexed && !missedIndexed)
                missedIndexed = &n;
            return false;
        }
        settle();
        if (walkOne(u, n))
            return true;
        if (!keyed)
            text = scpi_nextNodeText(u.cursor, u.link);
        return false;
    }

    bool end()
    {
        settle();
        return false;
    }
};

constexpr size_t NO_POSITION = SIZE_MAX;

// The first entry of the keyed nodes with this key (or behind them all).
size_t bucketOf(const Children& c, char key)
{
    size_t low = 0, high = c.keyedCount;
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (c.keys[mid] < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

}  // namespace

bool tree_walkEveryNode = false;

bool tree_walk(TreeUnit& u, const Children& siblings)
{
    if (scpiListMode || tree_walkEveryNode) {
        // Every check records its keyword.
        for (const Node& n : siblings)
            if (walkOne(u, n))
                return true;
        return false;
    }
    // The keyed nodes of another first letter cannot match; the others
    // (indexed, optional, branches, prefixes) are visited in their turn.
    SiblingWalk walk(u);
    size_t from = 0;   // the table position the walk has reached
    size_t other = 0;  // the next entry of the other nodes
    char key = walk.key();
    size_t keyed = bucketOf(siblings, key);  // the next entry of the key's nodes
    for (;;) {
        while (other < siblings.otherCount && siblings.others[other] < from)
            ++other;
        while (keyed < siblings.keyedCount && siblings.keys[keyed] == key && siblings.keyed[keyed] < from)
            ++keyed;
        size_t otherAt = other < siblings.otherCount ? siblings.others[other] : NO_POSITION;
        size_t keyedAt = keyed < siblings.keyedCount && siblings.keys[keyed] == key ? siblings.keyed[keyed] : NO_POSITION;
        size_t at = keyedAt < otherAt ? keyedAt : otherAt;
        if (at == NO_POSITION)
            return walk.end();
        if (walk.visit(siblings.nodes[at]))
            return true;
        if (at == otherAt && walk.key() != key) {
            key = walk.key();
            keyed = bucketOf(siblings, key);
        }
        from = at + 1;
    }
}

bool tree_walkChain(TreeUnit& u, std::span<const Node* const> chain)
{
    if (scpiListMode || tree_walkEveryNode) {
        for (const Node* n : chain)
            if (walkOne(u, *n))
                return true;
        return false;
    }
    // A chain is short and fixed: its nodes are looked at as they come.
    SiblingWalk walk(u);
    for (const Node* n : chain)
        if (walk.visit(*n))
            return true;
    return walk.end();
}

int tree_getParameters(TreeUnit& u, int count, char** first, char** second)
{
    char* ignored = nullptr;
    if (count <= 0)
        return _scpi_getParameters(u.cursor, 0);
    if (count == 1)
        return _scpi_getParameters(u.cursor, 1, first ? first : &ignored);
    return _scpi_getParameters(u.cursor, 2, first ? first : &ignored, second ? second : &ignored);
}

int tree_getBool(TreeUnit& u, uint8_t* on)
{
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    return result ? result : scpi_str2bool(parameter, on);
}

int tree_answer(TreeUnit& u, const char* text)
{
    size_t length = 0;
    int result = scpi_buffer2str(text, u.answer, size_t(u.size > 0 ? u.size : 0), &length);
    u.length = result ? 0 : int(length);
    if (result && u.size > 0)
        u.answer[0] = 0;
    return result;
}

int tree_answerQuoted(TreeUnit& u, const char* text)
{
    size_t length = 0;
    int result = scpi_chararray2str(text ? text : "", u.answer, size_t(u.size > 0 ? u.size : 0), &length);
    u.length = result ? 0 : int(length);
    if (result && u.size > 0)
        u.answer[0] = 0;
    return result;
}

int scpi_isEnumElement(DeviceIntOp predicate)
{
    if (!isBound(predicate))
        return 0;
    return predicate(parser ? parser->device : nullptr);
}

int scpi_setEnumElement(DeviceIntOp operation)
{
    if (!isBound(operation))
        return -113;
    return operation(parser ? parser->device : nullptr);
}

bool tree_fromPanel(const TreeUnit& u)
{
    return u.link == &link_hc;
}

int tree_settingsNumber(TreeUnit& u, bool unsignedNumber, int32_t* number)
{
    if (u.index < 0)
        return -113;
    if (u.index != SCPI_NO_INDEX) {
        if (u.index > 999)
            return -113;
        int result = tree_getParameters(u, 0);
        if (!result)
            *number = u.index;
        return result;
    }
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    if (result)
        return result;
    if (!unsignedNumber)
        return scpi_str2int(parameter, number);
    // The unsigned converter reads "-5" as 0: a negative number is outside
    // 0 to 999 like any other and must not recall file 0.
    char probe[32];
    snprintf(probe, sizeof probe, "%s", parameter);
    int32_t signedValue = 0;
    if (scpi_str2int(probe, &signedValue) == 0 && signedValue < 0)
        return -113;
    uint32_t value = 0;
    result = scpi_str2uint(parameter, &value);
    if (!result)
        *number = value > 0x7fffffffu ? 0x7fffffff : int32_t(value);
    return result;
}

#include "scpi_tree/scpi_tree.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/scpi_node.h"
#include "remote/scpi/state_reporter.h"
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

// The error of a setting's count error, of a keyword outside the row's
// list and of an unbound setter: each kept (or 0 for the keyword), -113 or
// -224 by the row's quirks.
int enumerationError(uint32_t quirks, uint32_t is113, uint32_t is224, int kept)
{
    if (quirks & is224)
        return -224;
    return quirks & is113 ? -113 : kept;
}

void runEnumerationQuery(TreeUnit& u, const Leaf& leaf)
{
    int result = tree_getParameters(u, 0);
    if (result && !(leaf.quirks & QUIRK_ANSWER_AFTER_PARAM_ERROR)) {
        u.error = leaf.quirks & QUIRK_QUERY_COUNT_IS_113 ? -113 : result;
        return;
    }
    const char* answer = nullptr;
    if (leaf.quirks & QUIRK_ONE_PREDICATE) {
        // One predicate answers both ways: nonzero its value, zero the
        // first value without a predicate.
        const EnumValue* asked = nullptr;
        const EnumValue* otherwise = nullptr;
        for (const EnumValue& v : leaf.values) {
            if (v.is && !asked)
                asked = &v;
            else if (!v.is && !otherwise)
                otherwise = &v;
        }
        if (asked && isBound(*asked->is))
            answer = scpi_isEnumElement(*asked->is) ? asked->answer : otherwise ? otherwise->answer : nullptr;
    } else {
        for (const EnumValue& v : leaf.values) {
            if (v.is && scpi_isEnumElement(*v.is)) {
                answer = v.answer;
                break;
            }
        }
    }
    if (!answer) {
        u.error = -113;
        return;
    }
    int answered = tree_answer(u, answer);
    u.error = result ? result : answered;
}

void runEnumeration(TreeUnit& u, const Leaf& leaf)
{
    if (u.mode == SCPI_MODE_QUERY) {
        runEnumerationQuery(u, leaf);
        return;
    }
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    if (result) {
        u.error = enumerationError(leaf.quirks, QUIRK_COUNT_IS_113, QUIRK_COUNT_IS_224, result);
        return;
    }
    for (const EnumValue& v : leaf.values) {
        if (!scpi_isParam(v.keyword, parameter))
            continue;
        // Without the bound test only an empty slot is unbound.
        bool noTest = leaf.quirks & QUIRK_NO_BOUND_TEST;
        if (!v.set || (noTest ? !*v.set : !isBound(*v.set))) {
            u.error = enumerationError(leaf.quirks, 0, QUIRK_UNBOUND_SET_224, -113);
            return;
        }
        result = noTest ? op_callStatus(*v.set, u.device) : scpi_setEnumElement(*v.set);
        u.error = leaf.quirks & QUIRK_RESULT_UNUSED ? 0 : result;
        return;
    }
    u.error = enumerationError(leaf.quirks, QUIRK_UNMATCHED_113, QUIRK_UNMATCHED_224, 0);
}

}  // namespace

void tree_runEnumeration(TreeUnit& u, const Leaf& leaf)
{
    runEnumeration(u, leaf);
}

namespace {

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

void runDeviceAction(TreeUnit& u, const Leaf& leaf)
{
    DeviceIntOp op = *leaf.op;
    if (!isBound(op) && !(leaf.quirks & QUIRK_UNBOUND_NO_ERROR))
        return;
    u.error = leaf.quirks & QUIRK_ANY_PARAMS ? 0 : tree_getParameters(u, 0);
    if (u.error == 0 && isBound(op))
        u.error = op(u.device);
}

// The code of the first keyword the parameter is; -1 for none.
int32_t codeOf(std::span<const CodeWord> words, const char* parameter)
{
    if (!parameter)
        return -1;
    for (const CodeWord& w : words)
        if (scpi_isParam(w.word, parameter))
            return w.code;
    return -1;
}

const char* answerOf(std::span<const CodeWord> answers, int32_t code)
{
    for (const CodeWord& w : answers)
        if (w.code == code)
            return w.word;
    return nullptr;
}

// The whole row is -113 while the setter is unbound. A setting without a
// policy word is -113 whatever the count; a policy word among more
// parameters is the count error. A query with a parameter asks nothing; an
// unknown policy is answered with nothing, without error.
void runDetect(TreeUnit& u, const Leaf& leaf)
{
    const CodeRow& row = *leaf.codes;
    if (!isBound(*row.set))
        return;
    if (u.mode == SCPI_MODE_QUERY) {
        int result = tree_getParameters(u, 0);
        if (result) {
            u.error = result;
            return;
        }
        if (!isBound(*row.get))
            return;
        const char* answer = answerOf(row.answers, (*row.get)(u.device));
        u.error = answer ? tree_answer(u, answer) : 0;
        return;
    }
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    int32_t policy = codeOf(row.words, parameter);
    if (policy < 0)
        return;
    u.error = result ? result : (*row.set)(u.device, policy);
}

void runCodesSetting(TreeUnit& u, const CodeRow& row, uint32_t quirks)
{
    // Without the bound test only an empty slot is no row.
    DeviceCodeOp set = row.set ? *row.set : nullptr;
    if (quirks & QUIRK_NO_BOUND_TEST ? !set : !isBound(set))
        return;
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    if (result) {
        u.error = quirks & QUIRK_COUNT_IS_113 ? -113 : result;
        return;
    }
    int32_t code = codeOf(row.words, parameter);
    if (code < 0 && (quirks & QUIRK_UNMATCHED_NUMBER)) {
        uint32_t number = 0;
        result = scpi_str2uint(parameter, &number);
        if (result) {
            u.error = result;
            return;
        }
        code = int32_t(number);
    } else if (code < 0) {
        u.error = quirks & QUIRK_UNMATCHED_113 ? -113 : 0;
        return;
    }
    result = set(u.device, code);
    u.error = quirks & QUIRK_RESULT_UNUSED ? 0 : result;
}

void runCodes(TreeUnit& u, const Leaf& leaf)
{
    const CodeRow& row = *leaf.codes;
    if (u.mode == SCPI_MODE_COMMAND) {
        runCodesSetting(u, row, leaf.quirks);
        return;
    }
    // Without the bound test only an empty getter is no query.
    DeviceIntOp get = row.get ? *row.get : nullptr;
    if (leaf.quirks & QUIRK_QUERY_NO_BOUND_TEST ? !get : !isBound(get)) {
        if (leaf.quirks & QUIRK_QUERY_UNBOUND_SETS)
            runCodesSetting(u, row, leaf.quirks);
        return;
    }
    int result = leaf.quirks & QUIRK_QUERY_ANY_PARAMS ? 0 : tree_getParameters(u, 0);
    bool answered = !result || (leaf.quirks & QUIRK_ANSWER_AFTER_PARAM_ERROR);
    if (result && !answered && !(leaf.quirks & QUIRK_GET_AFTER_PARAM_ERROR)) {
        u.error = result;
        return;
    }
    int32_t code = get(u.device);
    u.error = result;
    if (!answered)
        return;  // asked, but not answered
    const char* answer = answerOf(row.answers, code);
    if (!answer)
        answer = row.unknown;
    int answerError = answer ? tree_answer(u, answer) : (leaf.quirks & QUIRK_UNKNOWN_200 ? -200 : -113);
    if (!u.error)
        u.error = answerError;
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

// A detect or code row whose operation for this form is unbound does not
// exist: it selects no configuration either.
bool rowExists(const TreeUnit& u, const Leaf& leaf)
{
    if (leaf.pattern == Pattern::Detect)
        return isBound(*leaf.codes->set);
    if (leaf.pattern == Pattern::Codes) {
        if (u.mode == SCPI_MODE_COMMAND)
            return leaf.codes->set && isBound(*leaf.codes->set);
        return leaf.codes->get && isBound(*leaf.codes->get);
    }
    return true;
}

// The configuration the row's accessors work on; its result is not the
// row's, which runs all the same.
void preselect(TreeUnit& u, const Leaf& leaf)
{
    bool ended = u.mode == SCPI_MODE_QUERY || u.mode == SCPI_MODE_COMMAND;
    if (leaf.preselect != NO_PRESELECT && ended && rowExists(u, leaf) &&
        isBound(Automeasure_config_selectConfiguration))
        Automeasure_config_selectConfiguration(u.device, leaf.preselect);
}

void runLeaf(TreeUnit& u, const Leaf& leaf)
{
    if (scpiListMode) {
        listLeaf(u, leaf);
        return;
    }
    u.activity = true;
    if (!formAllowed(u, leaf)) {
        if (leaf.quirks & QUIRK_NO_ERROR)
            u.error = 0;
        return;
    }
    preselect(u, leaf);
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
    case Pattern::DeviceAction:
        runDeviceAction(u, leaf);
        break;
    case Pattern::Detect:
        runDetect(u, leaf);
        break;
    case Pattern::Codes:
        runCodes(u, leaf);
        break;
    }
    if (leaf.quirks & QUIRK_NO_ERROR)
        u.error = 0;
    // Waits, searches, traces and sampling act in either form; a settings
    // read-back must not run them again.
    if (leaf.quirks & QUIRK_NOT_JOURNALLED)
        state_reporter_collectorClear();
    // The external reference changed: a lock test is due again, whatever
    // link changed it.
    if ((leaf.quirks & QUIRK_CLEARS_REFERENCE_LOCK) && u.mode == SCPI_MODE_COMMAND && u.error == 0)
        reference_lock_valid = 0;
    if (!leaf.push && !leaf.pushes && !leaf.indexPush)
        return;
    bool pushed = u.mode == SCPI_MODE_COMMAND || (leaf.quirks & (QUIRK_PUSH_ANY_LINK | QUIRK_PUSH_ANY_FORM));
    if (!(leaf.quirks & QUIRK_PUSH_ON_ERROR) && u.error)
        pushed = false;
    if (!(leaf.quirks & (QUIRK_PUSH_ANY_LINK | QUIRK_PUSH_ALL_LINKS)) && tree_fromPanel(u))
        pushed = false;
    if (!pushed)
        return;
    if (leaf.push)
        leaf.push(u.device);
    if (leaf.pushes)
        for (size_t i = 0; i < leaf.pushes->count; ++i)
            leaf.pushes->push[i](u.device);
    if (leaf.indexPush)
        leaf.indexPush(u.device, u.index);
}

// The node's suffix rule: false when it ends the unit.
bool indexAccepted(TreeUnit& u, const IndexRule& rule)
{
    DeviceIndexOp select = *rule.select;
    if (isBound(select)) {
        int result = select(u.device, u.index);
        if (result) {
            u.error = result;
            return rule.unbound == IndexUnbound::Selection;
        }
        return true;
    }
    switch (rule.unbound) {
    case IndexUnbound::Selection:
        return true;
    case IndexUnbound::FirstOnly:
        return u.index == 1 || u.index == SCPI_NO_INDEX;
    case IndexUnbound::NoSuffix:
        return u.index == SCPI_NO_INDEX;
    }
    return false;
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
    if (n.indexRule.select && !indexAccepted(u, n.indexRule))
        return true;
    if (n.entry) {
        int result = n.entry(u.device);
        if (result) {
            u.error = result;
            return true;
        }
    }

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

// The node an entry stands for.
const Node& resolved(const Node& n)
{
    return n.elsewhere ? *n.elsewhere : n;
}

// A node whose guard says it does not exist now.
bool skipped(const Node& n)
{
    return n.guard && !n.guard();
}

// Something to list below the node: a leaf, or a child (that exists now)
// with something to list.
bool listable(const Node& n)
{
    if (skipped(n))
        return false;
    if (n.leaf)
        return true;
    for (const Node& child : n.children)
        if (listable(resolved(child)))
            return true;
    return false;
}

bool walkOne(TreeUnit& u, const Node& n)
{
    // Subtrees still without rows, or whose rows are all guarded away, have
    // nothing to list.
    if (scpiListMode && !listable(n))
        return false;
    if (skipped(n))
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
        // Not there at all: not even the suffix clearing of a miss.
        if (skipped(n))
            return false;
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
            if (walkOne(u, resolved(n)))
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
        if (walk.visit(resolved(siblings.nodes[at])))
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

int tree_getTwoOrFewer(TreeUnit& u, char** first, char** second, bool orNone)
{
    *first = *second = nullptr;
    const int last = orNone ? 0 : 1;
    for (int count = 2; count > last; --count) {
        char probe[1024];
        const char* text = u.cursor ? u.cursor : "";
        if (strlen(text) < sizeof probe) {
            strcpy(probe, text);
            char* a = nullptr;
            char* b = nullptr;
            if ((count == 2 ? _scpi_getParameters(probe, 2, &a, &b) : _scpi_getParameters(probe, 1, &a)) != 0)
                continue;
        }
        int result = tree_getParameters(u, count, first, second);
        if (result == 0)
            return 0;
        *first = *second = nullptr;
    }
    return tree_getParameters(u, last, first, second);
}

int tree_getBool(TreeUnit& u, uint8_t* on)
{
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    return result ? result : scpi_str2bool(parameter, on);
}

int tree_getUnsigned(TreeUnit& u, uint32_t* value)
{
    char* parameter = nullptr;
    int result = tree_getParameters(u, 1, &parameter);
    return result ? result : scpi_str2uint(parameter, value);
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

bool tree_isOnlyParam(const TreeUnit& u, const char* keyword)
{
    char probe[64];
    const char* text = u.cursor ? u.cursor : "";
    if (strlen(text) >= sizeof probe)
        return false;  // longer than any keyword with its blanks
    strcpy(probe, text);
    char* parameter = nullptr;
    return _scpi_getParameters(probe, 1, &parameter) == 0 && scpi_isParam(keyword, parameter);
}

// The engine's text getters write up to their buffer size.
static_assert(TREE_TEXT_SIZE >= AUTOMEASURE_TEXT_SIZE, "the tree's text holds what the engine writes");

char* tree_text(void)
{
    static char text[TREE_TEXT_SIZE];
    text[0] = 0;
    return text;
}

int tree_answerInt(TreeUnit& u, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return tree_answer(u, text);
}

void tree_intRow(TreeUnit& u, RowArg arg)
{
    DeviceIntOp get = *static_cast<DeviceIntOp const*>(arg.data);
    if (!isBound(get))
        return;
    u.error = arg.tag == INT_ROW_ANY_PARAMS ? 0 : tree_getParameters(u, 0);
    if (!u.error)
        u.error = tree_answerInt(u, get(u.device));
}

int tree_sendTrace(TreeUnit& u, int length, const float* array)
{
    if (length < 0)
        return length;
    if (length > 0 && !array)
        return -200;
    int result = scpi_exec_startBdSend_memory(u.link, unsigned(length), array, nullptr, nullptr);
    if (!result)
        scpi_exec_bdSend_asciiHeader(u.link);
    return result;
}

int tree_answerText(TreeUnit& u, TextOp get)
{
    char* text = tree_text();
    int result = get(u.device, text);
    text[TREE_TEXT_SIZE - 1] = 0;
    return result ? result : tree_answer(u, text);
}

int tree_answerSelftest(TreeUnit& u, int result)
{
    int16_t value = int16_t(result);
    char text[32];
    snprintf(text, sizeof text, "%d", int(value));
    int error = tree_answer(u, text);
    char line[32];
    snprintf(line, sizeof line, "*TST %d", int(value));
    hcupdate(line);
    return error;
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

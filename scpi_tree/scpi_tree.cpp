#include "scpi_tree/scpi_tree.h"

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

// The form test of rule 1: only a query or a setting the leaf has.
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

bool bound(DeviceIntOp* slot)
{
    return slot && isBound(*slot);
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
                               &block->registers[leaf.statusRegister]);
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

void runTyped(TreeUnit& u, const Leaf& leaf)
{
    if (leaf.pattern == Pattern::TypedBool) {
        const BoolSlots& s = leaf.boolSlots;
        scpi_node_bool(&u.error, u.mode, u.cursor, u.answer, u.size, &u.length, u.device,
                       s.isEnabled ? *s.isEnabled : nullptr, s.enable ? *s.enable : nullptr,
                       s.disable ? *s.disable : nullptr);
        return;
    }
    const FloatSlots& s = leaf.floatSlots;
    scpi_node_float(&u.error, u.mode, u.cursor, u.answer, u.size, &u.length, u.device, s.get ? *s.get : nullptr,
                    s.getMin ? *s.getMin : nullptr, s.getMax ? *s.getMax : nullptr, s.set ? *s.set : nullptr);
}

// The listing run executes nothing; a typed row with every slot unbound
// marks its node not supported.
void listLeaf(const Leaf& leaf)
{
    bool anyBound = true;
    if (leaf.pattern == Pattern::TypedBool) {
        const BoolSlots& s = leaf.boolSlots;
        anyBound = bound(s.isEnabled) || bound(s.enable) || bound(s.disable);
    } else if (leaf.pattern == Pattern::TypedFloat) {
        const FloatSlots& s = leaf.floatSlots;
        anyBound = (s.get && isBound(*s.get)) || (s.getMin && isBound(*s.getMin)) ||
                   (s.getMax && isBound(*s.getMax)) || (s.set && isBound(*s.set));
    }
    if (!anyBound)
        markCurrentNodeAsNotSupported(0);
}

void runLeaf(TreeUnit& u, const Leaf& leaf)
{
    if (scpiListMode) {
        if (leaf.pattern == Pattern::StatusRegister)
            runStatusRegister(u, leaf);
        else
            listLeaf(leaf);
        return;
    }
    u.activity = true;
    if (!formAllowed(u, leaf))
        return;
    switch (leaf.pattern) {
    case Pattern::Handler:
        leaf.handler(u);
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
    case Pattern::TypedBool:
    case Pattern::TypedFloat:
        runTyped(u, leaf);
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

}  // namespace

bool tree_walk(TreeUnit& u, std::span<const Node> siblings)
{
    for (const Node& n : siblings)
        if (walkOne(u, n))
            return true;
    return false;
}

bool tree_walkChain(TreeUnit& u, std::span<const Node* const> chain)
{
    for (const Node* n : chain)
        if (walkOne(u, *n))
            return true;
    return false;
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

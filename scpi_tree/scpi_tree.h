// The command tree as data: constant tables of nodes, each with its
// keyword, its kind, its children and an optional leaf, and one walker that
// visits the sibling tables in order and calls each node's check. The
// stored path, the journal collector and the listing nodes all come from
// those calls, so they follow the tables and nothing else.
//
// A leaf holds its forms, a row pattern with the addresses of the operation
// slots it calls (addresses, so that bindings made at start-up are seen),
// its parameter kind, its quirks and a row argument. A row that fits no
// pattern names a small handler; one handler serves a family of rows
// through their arguments.
//
// Each sibling table carries an index built at compile time
// (tree_children), through which the walker skips the nodes that cannot
// match the next word; see tree_walk for what stays exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "device/device_table.h"
#include "remote/scpi/scpi_analyse.h"

struct ScpiLink;
struct DeviceRecord;

// The optional branches of the tree, one state word each.
enum TreeBranch : uint8_t {
    BRANCH_SOURCE = 0,
    BRANCH_TRIGGER_SEQUENCE,
    BRANCH_TRIGGER_OUTPUT_VALID,
    BRANCH_SWEEP_TRIGGER_SEQUENCE,
    BRANCH_ARB_TRIGGER_SEQUENCE,
    BRANCH_LIST_CURRENT,
    BRANCH_COUNT,
};

// The parse state of one unit (one scpi_parser call).
struct TreeUnit {
    ScpiLink* link;
    char* text;    // the whole unit
    char* cursor;  // next unparsed character
    int32_t mode;
    int32_t error;
    char* answer;
    int size;    // bytes the answer may take, its NUL included
    int length;  // answer bytes written
    uint8_t cbufFull;
    uint8_t ignoreErrors;
    uint32_t panelFlag;  // 8 on the front-panel link: power values without unit are dBm
    bool activity;
    int32_t index;  // suffix of the last indexed node; SCPI_NO_INDEX for none
    int32_t branch[BRANCH_COUNT];
    DeviceRecord* device;
};

struct Leaf;

// The row argument: what one handler needs to serve a family of rows (a
// channel, a board, an index, a table of its own).
struct RowArg {
    int32_t tag = 0;
    const void* data = nullptr;
};

using TreeHandler = void (*)(TreeUnit& u, RowArg arg);
using DeviceIntOp = int (*)(DeviceRecord*);
using DeviceCodeOp = int (*)(DeviceRecord*, int);
using DevicePush = int (*)(DeviceRecord*);
using DeviceIndexOp = int (*)(DeviceRecord*, int32_t);

enum class NodeKind : uint8_t {
    Plain,           // KEYword
    Indexed,         // KEYword<n>
    Optional,        // [KEYword]
    OptionalBranch,  // [KEYword<n>] with a branch state word
    OldStyle,        // a prefix of the whole unit text ("mt/")
};

// What an indexed node does with its suffix before its children are tried:
// the suffix goes to the node's select operation (0x7fffffff without one),
// whose nonzero result ends the unit; while that operation is unbound, the
// unbound policy says which suffixes go on (any other ends the unit with
// -113). A table entry: {&Device_setMemoryIndex, IndexUnbound::NoSuffix}.
enum class IndexUnbound : uint8_t {
    FirstOnly,  // no suffix or 1 ([SOURce<n>], OUTPut<n>, MF<n>, DIAGnostic<n>)
    NoSuffix,   // no suffix only (MEMory<n>)
    // A selection node (WSEGment:MF<n>, AIN<n>): any suffix goes on; a
    // failed select is the unit's error, the children are tried all the
    // same and the leaf's result replaces it.
    Selection,
};
struct IndexRule {
    DeviceIndexOp* select = nullptr;  // the slot; NULL: the node has no rule
    IndexUnbound unbound = IndexUnbound::FirstOnly;

    static const IndexRule None;
    static const IndexRule Source;  // Device_setSourceIndex
    static const IndexRule Output;  // Device_setOutputIndex
};
inline constexpr IndexRule IndexRule::None{};
inline constexpr IndexRule IndexRule::Source{&Device_setSourceIndex, IndexUnbound::FirstOnly};
inline constexpr IndexRule IndexRule::Output{&Device_setOutputIndex, IndexUnbound::FirstOnly};

// Forms of a leaf.
constexpr uint8_t FORM_QUERY = 1;
constexpr uint8_t FORM_SET = 2;
constexpr uint8_t FORM_BOTH = FORM_QUERY | FORM_SET;
constexpr uint8_t FORM_ANY = 4;  // the leaf matches sub-nodes of its own and tests the form itself

// Quirks of a leaf.
constexpr uint32_t QUIRK_PUSH_AFTER_SET = 0x01;  // push after a successful setting, not from the panel
constexpr uint32_t QUIRK_PUSH_ANY_LINK = 0x02;   // ... from the panel too
constexpr uint32_t QUIRK_PUSH_ON_ERROR = 0x04;   // ... also after an error
constexpr uint32_t QUIRK_COUNT_IS_113 = 0x08;    // a parameter-count error of the setting becomes -113
constexpr uint32_t QUIRK_UNMATCHED_113 = 0x10;   // a keyword outside the list is -113 (else ignored)
constexpr uint32_t QUIRK_RESULT_UNUSED = 0x20;   // the setter's result is not the unit's error
constexpr uint32_t QUIRK_EMPTY_QUOTES = 0x40;    // '""' sets an empty text
constexpr uint32_t QUIRK_QUOTES_ON_ERROR = 0x80; // a failed query check still answers '""'
constexpr uint32_t QUIRK_NO_ERROR = 0x100;       // the unit never reports an error, in any form
constexpr uint32_t QUIRK_UNBOUND_NO_ERROR = 0x200;        // action: an unbound operation is no error
constexpr uint32_t QUIRK_GET_AFTER_PARAM_ERROR = 0x400;   // code row: the getter runs even after a count error
constexpr uint32_t QUIRK_QUERY_ANY_PARAMS = 0x800;        // code row: the query does not look at its parameters
constexpr uint32_t QUIRK_QUERY_UNBOUND_SETS = 0x1000;     // code row: a query without getter runs the setting
constexpr uint32_t QUIRK_NOT_JOURNALLED = 0x2000;         // the row acts in either form but is no setting
constexpr uint32_t QUIRK_NO_BOUND_TEST = 0x4000;          // the row calls its slots as they are (an unbound
                                                          // DEFAULT slot runs its default; an EMPTY one is -113)

constexpr uint32_t QUIRK_QUERY_COUNT_IS_113 = 0x8000;    // enumeration: ... of the query too
constexpr uint32_t QUIRK_UNMATCHED_NUMBER = 0x10000;     // code row: an unmatched word is a number (scpi_str2uint),
                                                         // passed as the code
constexpr uint32_t QUIRK_UNKNOWN_200 = 0x20000;          // code row: a code outside the answers is -200
constexpr uint32_t QUIRK_ANSWER_AFTER_PARAM_ERROR = 0x40000;  // code row, enumeration: a query with a count
                                                              // error still answers (and reports the count error)
// Keyword rows (enumerations) of the source subtrees.
constexpr uint32_t QUIRK_COUNT_IS_224 = 0x80000;          // a count error of the setting is -224
constexpr uint32_t QUIRK_UNMATCHED_224 = 0x100000;        // a keyword outside the list is -224
constexpr uint32_t QUIRK_UNBOUND_SET_224 = 0x200000;      // the keyword's setter unbound is -224
constexpr uint32_t QUIRK_ONE_PREDICATE = 0x400000;        // the query asks the one predicate of the row:
                                                          // nonzero its value's answer, zero the other's
// A successful setting clears reference_lock_valid, from any link, before the pushes.
constexpr uint32_t QUIRK_CLEARS_REFERENCE_LOCK = 0x800000;
constexpr uint32_t QUIRK_ANY_PARAMS = 0x1000000;  // device action: the parameters are not looked at
constexpr uint32_t QUIRK_QUERY_NO_BOUND_TEST = 0x2000000;  // code row: the getter too is called as it is
// Push marks of the baseband rows: after a successful query as well as a
// setting, never from the panel ("any"); after a successful setting from
// every link, the panel included ("set, all links").
constexpr uint32_t QUIRK_PUSH_ANY_FORM = 0x4000000;
constexpr uint32_t QUIRK_PUSH_ALL_LINKS = 0x8000000;
// Time row: an exact zero width is set as it is, past the limits (the
// pulse width's "zero" mode).
constexpr uint32_t QUIRK_ZERO_WIDTH = 0x10000000;

// The configuration a row selects before it runs (preselect), or none.
constexpr int8_t NO_PRESELECT = -1;

enum class Pattern : uint8_t {
    Handler,         // a small handler of its own
    Enumeration,     // keywords with their is/set slots
    StatusRegister,  // the sub-nodes of one register of the device's block (the register: arg.tag)
    Fixed,           // a fixed answer
    QuotedText,      // a text in double quotes, got and set through the configuration
    Action,          // a setting without parameter that runs one function
    Typed,           // one typed leaf handler with its slots (scpi_tree/tree_typed.h)
    DeviceAction,    // a setting without parameter: op(device) is the error
    Detect,          // a redo policy ALWays/ONCe/NEVer: set(device, policy), get(device)
    Codes,           // keywords mapped to codes of one setter, the getter's code to an answer
};

enum class ParamKind : uint8_t {
    None,
    Bool,  // one boolean, converted (and for fixed rows otherwise ignored)
};

struct EnumValue {
    const char* keyword;  // parameter keyword (short form in capitals)
    const char* answer;   // query answer
    DeviceIntOp* set;
    DeviceIntOp* is;
};

// One keyword of a code row and its code (setting), or one code and its
// answer (query).
struct CodeWord {
    const char* word;
    int32_t code;
};

// A code-keyword row: in the setting, the keywords are tried in order and
// the first match passes its code to set; the query answers get's code
// with the text of answers, or unknown ("": nothing, without error; NULL:
// -113, or -200 with QUIRK_UNKNOWN_200). A NULL slot is a form the row does not have. The
// row's quirks: QUIRK_COUNT_IS_113, QUIRK_UNMATCHED_113 (else an unmatched
// word is ignored without error), QUIRK_UNMATCHED_NUMBER (... or converted
// and passed as the code), QUIRK_GET_AFTER_PARAM_ERROR,
// QUIRK_ANSWER_AFTER_PARAM_ERROR, QUIRK_QUERY_ANY_PARAMS,
// QUIRK_QUERY_UNBOUND_SETS, QUIRK_NO_BOUND_TEST and QUIRK_RESULT_UNUSED
// (the setter).
struct CodeRow {
    DeviceCodeOp* set = nullptr;
    DeviceIntOp* get = nullptr;
    std::span<const CodeWord> words = {};
    std::span<const CodeWord> answers = {};
    const char* unknown = nullptr;
    uint32_t quirks = 0;
};

// The pushes of a row, called in order after a successful setting (a
// frequency group, then a count and a step). Written with push_list().
constexpr size_t PUSH_LIST_MAX = 7;
struct PushList {
    DevicePush push[PUSH_LIST_MAX] = {};
    uint8_t count = 0;
};
template <size_t N>
consteval PushList push_list(const DevicePush (&pushes)[N])
{
    static_assert(N >= 1 && N <= PUSH_LIST_MAX, "a row pushes one to seven settings");
    PushList list{};
    for (size_t i = 0; i < N; ++i)
        list.push[i] = pushes[i];
    list.count = uint8_t(N);
    return list;
}

struct QuotedText {
    const char* (*get)(void) = nullptr;       // the text, or ...
    int (*getInto)(char*, size_t) = nullptr;  // ... written into a buffer; its result ends the unit
    int (*set)(const char*) = nullptr;
};

// The typed pattern's part of a leaf: its kind's runner and the addresses
// of its slots in row order (NULL: absent). Written by the typed row
// builder, which checks every slot's type against the kind.
using TypedRun = void (*)(TreeUnit& u, const Leaf& leaf);
struct TypedSlots {
    TypedRun run = nullptr;
    const void* slot[4] = {};
};

struct Leaf {
    uint8_t forms;
    Pattern pattern;
    uint32_t quirks = 0;
    ParamKind param = ParamKind::None;
    TreeHandler handler = nullptr;
    RowArg arg = {};
    std::span<const EnumValue> values = {};
    const char* text = nullptr;  // fixed answer
    QuotedText quoted = {};
    int (*action)(void) = nullptr;
    TypedSlots typed = {};
    DeviceIntOp* op = nullptr;       // DeviceAction: the slot
    const CodeRow* codes = nullptr;  // Codes and Detect
    DevicePush push = nullptr;
    const PushList* pushes = nullptr;  // after push, in order, on the same terms
    // A push of a numbered channel (MF<n>, AIN<n>): called with the suffix
    // of the last indexed node of the header (0x7fffffff without one),
    // after the others, on the same terms.
    DeviceIndexOp indexPush = nullptr;
    // Automeasure_config_selectConfiguration(device, preselect) before the
    // row runs, in every form it has, when the header ends at the row.
    int8_t preselect = NO_PRESELECT;
};

// Node flags.
constexpr uint8_t NODE_LEAF_FIRST = 0x01;  // a leaf when the header ends here, else its children

struct Node;
template <size_t N>
struct ChildTable;

// A node's children: the sibling table and its index, both parts of one
// ChildTable (the only way to make one, so no table goes without its index).
struct Children {
    const Node* nodes = nullptr;
    const uint16_t* keyed = nullptr;   // positions of the keyed nodes, by key, then position
    const char* keys = nullptr;        // their keys, in the same order
    const uint16_t* others = nullptr;  // positions of the other nodes, in order
    uint16_t count = 0;
    uint16_t keyedCount = 0;
    uint16_t otherCount = 0;

    constexpr Children() = default;
    template <size_t N>
    constexpr Children(const ChildTable<N>& table);
    constexpr bool empty() const { return count == 0; }
    constexpr const Node* begin() const { return nodes; }
    constexpr const Node* end() const;
};

// A skip guard: the node exists only while the guard says so (a slot is
// bound); otherwise it is not checked at all, so it leaves nothing in the
// stored path, the journal collector or the listing, and the walk goes on
// with its next sibling. TREE_BOUND(slot) makes one.
using TreeGuard = bool (*)(void);

// An entry test: asked once the node matched, before its children; a
// nonzero result ends the unit with that error (CALCulate:FN outside its
// mode). The listing run does not ask it.
using TreeEntry = int (*)(DeviceRecord*);

struct Node {
    const char* keyword;
    NodeKind kind = NodeKind::Plain;
    Children children = {};
    const Leaf* leaf = nullptr;
    uint8_t flags = 0;
    IndexRule indexRule = IndexRule::None;
    TreeBranch branch = BRANCH_SOURCE;  // optional branches only
    TreeGuard guard = nullptr;
    TreeEntry entry = nullptr;
    // A node defined in another file (a subtree split over files): the
    // entry names the keyword and kind for the index and points to the
    // node, which the walk takes in its place.
    const Node* elsewhere = nullptr;
};

constexpr const Node* Children::end() const
{
    return nodes + count;
}

// The key of a node in its table's index: the first character of its short
// form for a plain node, or 0 for a node that the walk visits in its turn
// whatever the next word is (an indexed node's miss clears the suffix;
// optional nodes, branches and old-style prefixes match or act without the
// word; a keyword without a short form).
constexpr char tree_keyOf(const Node& n)
{
    if (n.kind != NodeKind::Plain || !n.keyword)
        return 0;
    char c = n.keyword[0];
    return c >= 'a' && c <= 'z' ? 0 : c;
}

template <size_t N>
struct ChildTable {
    Node nodes[N];
    uint16_t keyed[N];
    char keys[N];
    uint16_t others[N];
    uint16_t keyedCount;
    uint16_t otherCount;
};

// A sibling table with its index:
//     constexpr auto lanChildren = tree_children({
//         {.keyword = "CONFig", .leaf = &lanConfigLeaf},
//         ...
//     });
template <size_t N>
consteval ChildTable<N> tree_children(const Node (&nodes)[N])
{
    static_assert(N < 0xffff, "a sibling table holds fewer than 65535 nodes");
    ChildTable<N> t{};
    for (size_t i = 0; i < N; ++i) {
        t.nodes[i] = nodes[i];
        char key = tree_keyOf(nodes[i]);
        if (!key) {
            t.others[t.otherCount++] = uint16_t(i);
            continue;
        }
        // Insertion by key; equal keys stay in table order.
        size_t at = t.keyedCount++;
        while (at > 0 && t.keys[at - 1] > key) {
            t.keys[at] = t.keys[at - 1];
            t.keyed[at] = t.keyed[at - 1];
            --at;
        }
        t.keys[at] = key;
        t.keyed[at] = uint16_t(i);
    }
    return t;
}

template <size_t N>
constexpr Children::Children(const ChildTable<N>& table)
    : nodes(table.nodes),
      keyed(table.keyed),
      keys(table.keys),
      others(table.others),
      count(uint16_t(N)),
      keyedCount(table.keyedCount),
      otherCount(table.otherCount)
{
}

// Walks one sibling table: true when a node of it decided the unit (it
// matched and there is no backtracking), false when none matched or an
// optional node let the walk go on. The checks that have an effect are
// called in table order, as a walk of every node would call them: the
// index leaves out the plain nodes of another first letter, and a plain or
// indexed node whose short form the next word does not begin with is not
// checked (its check would miss; the suffix that an indexed node's miss
// clears is cleared all the same). The listing run checks every node.
bool tree_walk(TreeUnit& u, const Children& siblings);
// The same over a chain of top-level nodes.
bool tree_walkChain(TreeUnit& u, std::span<const Node* const> chain);
// Set: every walk checks every node in order, as the listing run does
// (tests compare the walks; the firmware never sets it).
extern bool tree_walkEveryNode;

// ---- helpers of the leaves
// Fetches exactly count parameters (the unit's buffer-full flag applies).
int tree_getParameters(TreeUnit& u, int count, char** first = nullptr, char** second = nullptr);
// Two parameters, or else one, or else (with orNone) none: the first count
// that fits, each tried on a copy so a count that does not fit leaves the
// unit's text as it came; the error is that of the last count tried.
int tree_getTwoOrFewer(TreeUnit& u, char** first, char** second, bool orNone);
// Exactly one boolean parameter (scpi_str2bool); 0 or the error.
int tree_getBool(TreeUnit& u, uint8_t* on);
// Exactly one unsigned number (scpi_str2uint); 0 or the error.
int tree_getUnsigned(TreeUnit& u, uint32_t* value);
// Writes a short text as the answer; -400 and no answer when it does not fit.
int tree_answer(TreeUnit& u, const char* text);
// "%s" in double quotes; -400 when it does not fit.
int tree_answerQuoted(TreeUnit& u, const char* text);
// Exactly one parameter, and it is the keyword; looked at on a copy, so the
// unit's text stays for a typed handler that reads it afterwards.
bool tree_isOnlyParam(const TreeUnit& u, const char* keyword);
// A keyword leaf (Pattern::Enumeration) run as the frame runs it, for a
// row that serves some of its forms itself.
void tree_runEnumeration(TreeUnit& u, const Leaf& leaf);
// The enumeration helpers: 0 for an unbound predicate; -113 for an unbound setter.
int scpi_isEnumElement(DeviceIntOp predicate);
int scpi_setEnumElement(DeviceIntOp operation);
// The reference lock flag: 0 after a change of the external reference
// (frequency or source, from any link), 1 once a lock test ran
// (ROSCillator:LOCKed:TEST); ROSCillator:LOCKed:VALid? reads it. 0 at start.
extern uint8_t reference_lock_valid;

// 1 when the unit came from the front-panel link.
bool tree_fromPanel(const TreeUnit& u);
// A settings number of *RCL<n>, *SAV<n>, *SDS<n>: the suffix (0 to 999, no
// parameter) or one parameter through the converter; 0 or the error.
int tree_settingsNumber(TreeUnit& u, bool unsignedNumber, int32_t* number);

// Answers a number as "%d".
int tree_answerInt(TreeUnit& u, int value);
// A query answering an int slot as "%d" (counters, lock states): the
// row's data is the slot, which must be bound; the query takes no
// parameter, or with the tag INT_ROW_ANY_PARAMS does not look at them.
void tree_intRow(TreeUnit& u, RowArg arg);
constexpr int32_t INT_ROW_ANY_PARAMS = 1;

// The tree's text buffer, for getters that write a long text without a
// size (the test-set definition, the result lists, the information texts):
// one static buffer, emptied and handed out; the text then goes into the
// answer with tree_answer, bounded by the unit's size (-400 and no answer
// when it does not fit).
constexpr size_t TREE_TEXT_SIZE = 20480;
char* tree_text(void);
// A trace as it is: a block-data send of the engine's array with the "#"
// header in front. A negative length is its error; a length without an
// array is -200; neither sends.
int tree_sendTrace(TreeUnit& u, int length, const float* array);

// A getter's text through the tree's text buffer into the answer: the
// getter's nonzero result is the error, else the bounded copy's.
using TextOp = int (*)(DeviceRecord*, char*);
int tree_answerText(TreeUnit& u, TextOp get);

// The self-test value as *TST? and TEST:FAST? answer it: the result taken
// as a signed 16-bit value, "%d"; the panel gets "*TST %d" whatever link
// asked.
int tree_answerSelftest(TreeUnit& u, int result);

// ---- rows of the new patterns as table lines (the slots are named, not
// called: the leaf keeps their addresses)
namespace tree_rows {

template <auto& Slot>
bool bound()
{
    return isBound(Slot);
}

template <auto& Slot>
consteval Leaf actionLeaf()
{
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(Slot)>, DeviceIntOp>,
                  "action row: the slot must be an int (*)(DeviceRecord*) of an operation table");
    return Leaf{.forms = FORM_SET, .pattern = Pattern::DeviceAction, .op = &Slot};
}
template <auto& Slot>
inline constexpr Leaf actionLeafOf = actionLeaf<Slot>();

// The policy words of every detect row.
inline constexpr CodeWord detectWords[] = {{"ALWays", 0}, {"ONCe", 1}, {"NEVer", 2}};
inline constexpr CodeWord detectAnswers[] = {{"ALW", 0}, {"ONCE", 1}, {"NEV", 2}};

template <auto& Set, auto& Get>
consteval CodeRow detectRow()
{
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(Set)>, DeviceCodeOp>,
                  "detect row: the setter must be an int (*)(DeviceRecord*, int) of an operation table");
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(Get)>, DeviceIntOp>,
                  "detect row: the getter must be an int (*)(DeviceRecord*) of an operation table");
    return CodeRow{.set = &Set, .get = &Get, .words = detectWords, .answers = detectAnswers};
}
template <auto& Set, auto& Get>
inline constexpr CodeRow detectRowOf = detectRow<Set, Get>();
template <auto& Set, auto& Get>
inline constexpr Leaf detectLeafOf{.forms = FORM_BOTH, .pattern = Pattern::Detect, .codes = &detectRowOf<Set, Get>};

template <const CodeRow& Row>
inline constexpr Leaf codeLeafOf{.forms = FORM_BOTH, .pattern = Pattern::Codes, .quirks = Row.quirks, .codes = &Row};

template <auto& Slot, int32_t Tag>
consteval Leaf intLeaf()
{
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(Slot)>, DeviceIntOp>,
                  "int row: the slot must be an int (*)(DeviceRecord*) of an operation table");
    return Leaf{.forms = FORM_QUERY, .pattern = Pattern::Handler, .handler = tree_intRow, .arg = {Tag, &Slot}};
}
template <auto& Slot, int32_t Tag>
inline constexpr Leaf intLeafOf = intLeaf<Slot, Tag>();

}  // namespace tree_rows

// The guard of a node that exists only while the slot is bound.
#define TREE_BOUND(slot) (&tree_rows::bound<slot>)
// Device action: a setting without parameter, slot(device) is the error; an
// unbound slot and the query are -113.
#define ACTION_LEAF(slot) (&tree_rows::actionLeafOf<slot>)
#define ACTION_ROW(key, slot) Node{.keyword = key, .leaf = ACTION_LEAF(slot)}
// Detect row: ALWays 0, ONCe 1, NEVer 2 through set(device, policy); the
// query answers ALW, ONCE, NEV from get(device).
#define DETECT_LEAF(set, get) (&tree_rows::detectLeafOf<set, get>)
#define DETECT_ROW(key, set, get) Node{.keyword = key, .leaf = DETECT_LEAF(set, get)}
// Code-keyword row of a CodeRow record.
#define CODE_LEAF(row) (&tree_rows::codeLeafOf<row>)
#define CODE_ROW(key, row) Node{.keyword = key, .leaf = CODE_LEAF(row)}

// A query of an int slot answered "%d" (a counter): no parameter; the
// _ANY_PARAMS form does not look at its parameters (lock states).
#define INT_ROW(key, slot) Node{.keyword = key, .leaf = &tree_rows::intLeafOf<slot, 0>}
#define INT_ROW_ANY_PARAMS(key, slot) Node{.keyword = key, .leaf = &tree_rows::intLeafOf<slot, INT_ROW_ANY_PARAMS>}

#include "scpi_tree/tree_typed.h"

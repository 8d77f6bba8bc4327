// The command tree as data: constant tables of nodes, each with its
// keyword, its kind, its children and an optional leaf, and one walker that
// visits the sibling tables in order and calls each node's check. The
// stored path, the journal collector and the listing nodes all come from
// those calls, so they follow the tables and nothing else.
//
// A leaf holds its forms, a row pattern with the addresses of the operation
// slots it calls (addresses, so that bindings made at start-up are seen),
// its parameter kind and its quirks. A row that fits no pattern names a
// small handler.
#pragma once

#include <cstdint>
#include <span>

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

using TreeHandler = void (*)(TreeUnit& u);
using DeviceIntOp = int (*)(DeviceRecord*);
using DevicePush = int (*)(DeviceRecord*);

enum class NodeKind : uint8_t {
    Plain,           // KEYword
    Indexed,         // KEYword<n>
    Optional,        // [KEYword]
    OptionalBranch,  // [KEYword<n>] with a branch state word
    OldStyle,        // a prefix of the whole unit text ("mt/")
};

enum class IndexRule : uint8_t {
    None,
    Source,  // the suffix goes to Device_setSourceIndex, or must be 1 when unbound
};

// Forms of a leaf.
constexpr uint8_t FORM_QUERY = 1;
constexpr uint8_t FORM_SET = 2;
constexpr uint8_t FORM_BOTH = FORM_QUERY | FORM_SET;
constexpr uint8_t FORM_ANY = 4;  // the leaf matches sub-nodes of its own and tests the form itself

// Quirks of a leaf.
constexpr uint16_t QUIRK_PUSH_AFTER_SET = 0x01;  // push after a successful setting, not from the panel
constexpr uint16_t QUIRK_PUSH_ANY_LINK = 0x02;   // ... from the panel too
constexpr uint16_t QUIRK_PUSH_ON_ERROR = 0x04;   // ... also after an error
constexpr uint16_t QUIRK_COUNT_IS_113 = 0x08;    // a parameter-count error becomes -113
constexpr uint16_t QUIRK_UNMATCHED_113 = 0x10;   // a keyword outside the list is -113 (else ignored)
constexpr uint16_t QUIRK_RESULT_UNUSED = 0x20;   // the setter's result is not the unit's error
constexpr uint16_t QUIRK_EMPTY_QUOTES = 0x40;    // '""' sets an empty text
constexpr uint16_t QUIRK_QUOTES_ON_ERROR = 0x80; // a failed query check still answers '""'

enum class Pattern : uint8_t {
    Handler,         // a small handler of its own
    Enumeration,     // keywords with their is/set slots
    StatusRegister,  // the sub-nodes of one register of the device's block
    Fixed,           // a fixed answer
    QuotedText,      // a text in double quotes, got and set through the configuration
    Action,          // a setting without parameter that runs one function
    TypedBool,       // scpi_node_bool
    TypedFloat,      // scpi_node_float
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

struct QuotedText {
    const char* (*get)(void) = nullptr;       // the text, or ...
    int (*getInto)(char*, size_t) = nullptr;  // ... written into a buffer; its result ends the unit
    int (*set)(const char*) = nullptr;
};

struct BoolSlots {
    DeviceIntOp* isEnabled = nullptr;
    DeviceIntOp* enable = nullptr;
    DeviceIntOp* disable = nullptr;
};

struct FloatSlots {
    float (**get)(DeviceRecord*) = nullptr;
    float (**getMin)(DeviceRecord*) = nullptr;
    float (**getMax)(DeviceRecord*) = nullptr;
    int (**set)(DeviceRecord*, float) = nullptr;
};

struct Leaf {
    uint8_t forms;
    Pattern pattern;
    uint16_t quirks = 0;
    ParamKind param = ParamKind::None;
    TreeHandler handler = nullptr;
    std::span<const EnumValue> values = {};
    int statusRegister = -1;
    const char* text = nullptr;  // fixed answer
    QuotedText quoted = {};
    int (*action)(void) = nullptr;
    BoolSlots boolSlots = {};
    FloatSlots floatSlots = {};
    DevicePush push = nullptr;
};

// Node flags.
constexpr uint8_t NODE_LEAF_FIRST = 0x01;  // a leaf when the header ends here, else its children

struct Node {
    const char* keyword;
    NodeKind kind = NodeKind::Plain;
    std::span<const Node> children = {};
    const Leaf* leaf = nullptr;
    uint8_t flags = 0;
    IndexRule indexRule = IndexRule::None;
    TreeBranch branch = BRANCH_SOURCE;  // optional branches only
};

// Walks one sibling table: true when a node of it decided the unit (it
// matched and there is no backtracking), false when none matched or an
// optional node let the walk go on.
bool tree_walk(TreeUnit& u, std::span<const Node> siblings);
// The same over a chain of top-level nodes.
bool tree_walkChain(TreeUnit& u, std::span<const Node* const> chain);

// ---- helpers of the leaves
// Fetches exactly count parameters (the unit's buffer-full flag applies).
int tree_getParameters(TreeUnit& u, int count, char** first = nullptr, char** second = nullptr);
// Exactly one boolean parameter (scpi_str2bool); 0 or the error.
int tree_getBool(TreeUnit& u, uint8_t* on);
// Writes a short text as the answer; -400 and no answer when it does not fit.
int tree_answer(TreeUnit& u, const char* text);
// "%s" in double quotes; -400 when it does not fit.
int tree_answerQuoted(TreeUnit& u, const char* text);
// The enumeration helpers: 0 for an unbound predicate; -113 for an unbound setter.
int scpi_isEnumElement(DeviceIntOp predicate);
int scpi_setEnumElement(DeviceIntOp operation);
// 1 when the unit came from the front-panel link.
bool tree_fromPanel(const TreeUnit& u);
// A settings number of *RCL<n>, *SAV<n>, *SDS<n>: the suffix (0 to 999, no
// parameter) or one parameter through the converter; 0 or the error.
int tree_settingsNumber(TreeUnit& u, bool unsignedNumber, int32_t* number);

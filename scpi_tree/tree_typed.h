// Typed rows: a leaf that is one call of a typed leaf handler
// (scpi_node_<type>, remote/scpi/scpi_node.h) with the operation slots of
// its row. A row names its kind and its slots in the order
//
//     numbers:  getter, setter, minimum getter, maximum getter
//     DblUnit:  the unit table, then as numbers
//     Bool:     is-enabled, enable, disable
//     String:   getter, setter
//
// trailing slots may be left out and `noSlot` stands for one in between;
// an absent slot is unbound to the handler (a missing limit is no limit).
// The slots are the pointers of either operation table (device/device_ops.def,
// measure/automeasure_ops.def), named, not called: the leaf keeps their
// addresses, so bindings made at start-up are seen. Each slot's type is
// checked at compile time against the kind:
//
//     TYPED_ROW(Float, "TEMPerature", Device_getTemperatureMax),
//     TYPED_ROW(Double, "CENTer", Device_getAlcControllerCenter, Device_setAlcControllerCenter,
//               Device_getAlcControllerCenterMin, Device_getAlcControllerCenterMax),
//     TYPED_ROW(Time, "DELay", noSlot, Device_setAlcHoldDelay),
//     TYPED_ROW_PUSH(Bool, "STATe", push, is-enabled slot, enable slot, disable slot),
//     TYPED_ROW_QUIRKS(Uint32, "ECOunt", QUIRK_NO_ERROR, getter slot, setter slot),
//     {.keyword = "PREAmplifier", .kind = NodeKind::Indexed, .leaf = TYPED_LEAF(IndexBool, ...)},
//
// The indexed kinds take the node's suffix (the last indexed node of the
// header), Pow takes the front-panel unit flag of the unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/zrfreq.h"
#include "core/zrtypes.h"
#include "remote/scpi/scpi_units.h"

// The absent slot of a row.
struct NoSlot {};
inline constexpr NoSlot noSlot{};

namespace typed {

template <typename T>
using Get = T (*)(DeviceRecord*);
template <typename T>
using Set = int (*)(DeviceRecord*, T);
template <typename T>
using IndexGet = T (*)(DeviceRecord*, int);
template <typename T>
using IndexSet = int (*)(DeviceRecord*, int, T);

// The slot types of a kind, in row order.
template <typename... S>
struct Slots {
    static constexpr size_t count = sizeof...(S);
};

template <typename G, typename S>
struct NumberKind {
    using Getter = G;
    using Setter = S;
    using Row = Slots<G, S, G, G>;
    static constexpr bool unitTable = false;  // the row's first entry is a unit table
};

struct Double : NumberKind<Get<double>, Set<double>> {
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct IndexDouble : NumberKind<IndexGet<double>, IndexSet<double>> {
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct DblUnit : NumberKind<Get<double>, Set<double>> {
    using Row = Slots<ScpiUnitTable, Get<double>, Set<double>, Get<double>, Get<double>>;
    static constexpr bool unitTable = true;
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct Float : NumberKind<Get<float>, Set<float>> {
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct IndexFloat : NumberKind<IndexGet<float>, IndexSet<float>> {
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct Int32 : NumberKind<Get<int32_t>, Set<int32_t>> {
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct Int : NumberKind<Get<int32_t>, Set<int32_t>> {
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct Uint32 : NumberKind<Get<uint32_t>, Set<uint32_t>> {
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct IndexUint32 : NumberKind<IndexGet<uint32_t>, IndexSet<uint32_t>> {
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct Uint64 : NumberKind<Get<uint64_t>, Set<uint64_t>> {
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct Angle : NumberKind<Get<double*>, Set<double*>> {
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct Time : NumberKind<Get<ZrTime*>, Set<ZrTime*>> {
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct Pow : NumberKind<Get<ZrPower*>, Set<ZrPower*>> {
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct Freq : NumberKind<Get<ZrFrequency*>, Set<ZrFrequency*>> {
    static void run(TreeUnit& u, const Leaf& leaf);
};

struct Bool {
    using Row = Slots<Get<int>, Get<int>, Get<int>>;
    static constexpr bool unitTable = false;
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct IndexBool {
    using Row = Slots<IndexGet<int>, IndexGet<int>, IndexGet<int>>;
    static constexpr bool unitTable = false;
    static void run(TreeUnit& u, const Leaf& leaf);
};
struct String {
    using Row = Slots<int (*)(DeviceRecord*, char*, int*), int (*)(DeviceRecord*, const char*, int)>;
    static constexpr bool unitTable = false;
    static void run(TreeUnit& u, const Leaf& leaf);
};

// ---- the row builder

template <size_t I, typename R>
struct SlotAt;
template <size_t I, typename First, typename... Rest>
struct SlotAt<I, Slots<First, Rest...>> : SlotAt<I - 1, Slots<Rest...>> {};
template <typename First, typename... Rest>
struct SlotAt<0, Slots<First, Rest...>> {
    using Type = First;
};

// One slot of a row against its place in the kind: instantiated per slot,
// so a compiler's message names the kind, the place (from 0, in row order)
// and both types.
template <typename Kind, size_t Place, typename Given>
consteval bool slotFits()
{
    using Wanted = typename SlotAt<Place, typename Kind::Row>::Type;
    static_assert(!std::is_function_v<Given>, "typed row: name the operation slot (the table's pointer), not a function");
    static_assert(std::is_same_v<Given, NoSlot> || std::is_same_v<Given, Wanted>,
                  "typed row: this slot's type does not fit the handler kind at this place");
    return true;
}

template <typename Kind, typename... Given, size_t... Place>
consteval bool rowFits(std::index_sequence<Place...>)
{
    return (slotFits<Kind, Place, Given>() && ...);
}

template <typename T>
constexpr const void* slotAddress(const T& slot)
{
    if constexpr (std::is_same_v<T, NoSlot> || std::is_function_v<T>)
        return nullptr;
    else
        return &slot;
}

template <typename Kind, DevicePush Push, const PushList* Pushes, uint32_t Quirks, int8_t Preselect, auto&... Slot>
consteval Leaf rowLeaf()
{
    constexpr size_t given = sizeof...(Slot);
    static_assert(given >= 1 && given <= Kind::Row::count, "typed row: more slots than the handler kind takes");
    Leaf leaf{.forms = FORM_BOTH, .pattern = Pattern::Typed, .push = Push, .pushes = Pushes};
    if constexpr (given >= 1 && given <= Kind::Row::count) {
        static_assert(rowFits<Kind, std::remove_cvref_t<decltype(Slot)>...>(std::make_index_sequence<given>()));
    }
    const void* addresses[] = {slotAddress(Slot)...};
    // The macros give a push its quirk: comparing a function's address in a
    // constant expression is refused under the sanitizers.
    leaf.quirks = Quirks;
    leaf.preselect = Preselect;
    leaf.typed.run = &Kind::run;
    size_t first = 0;
    if constexpr (Kind::unitTable) {
        leaf.arg.data = addresses[0];
        first = 1;
    }
    for (size_t i = first; i < given; ++i)
        leaf.typed.slot[i - first] = addresses[i];
    return leaf;
}

// One leaf per distinct row, in static storage.
template <typename Kind, DevicePush Push, const PushList* Pushes, uint32_t Quirks, int8_t Preselect, auto&... Slot>
inline constexpr Leaf rowLeafOf = rowLeaf<Kind, Push, Pushes, Quirks, Preselect, Slot...>();

// ... with the push of a numbered channel (Leaf::indexPush).
template <typename Kind, DeviceIndexOp Push, uint32_t Quirks, auto&... Slot>
consteval Leaf rowLeafIndexPushed()
{
    Leaf leaf = rowLeaf<Kind, nullptr, nullptr, Quirks, NO_PRESELECT, Slot...>();
    leaf.indexPush = Push;
    return leaf;
}
template <typename Kind, DeviceIndexOp Push, uint32_t Quirks, auto&... Slot>
inline constexpr Leaf rowLeafIndexPushedOf = rowLeafIndexPushed<Kind, Push, Quirks, Slot...>();

}  // namespace typed

// The typed leaf of a row (a const Leaf*), for a node written out in full.
#define TYPED_LEAF(kind, ...) (&typed::rowLeafOf<typed::kind, nullptr, nullptr, 0, NO_PRESELECT, __VA_ARGS__>)
// ... pushed after a successful setting (not from the panel).
#define TYPED_LEAF_PUSH(kind, push, ...) \
    (&typed::rowLeafOf<typed::kind, push, nullptr, QUIRK_PUSH_AFTER_SET, NO_PRESELECT, __VA_ARGS__>)
// ... with an ordered list of pushes (a PushList made with push_list) and
// quirks of the leaf (0 for none).
#define TYPED_LEAF_PUSHES(kind, pushes, quirks, ...) \
    (&typed::rowLeafOf<typed::kind, nullptr, &pushes, QUIRK_PUSH_AFTER_SET | (quirks), NO_PRESELECT, __VA_ARGS__>)
// ... with its push marks (QUIRK_PUSH_ANY_FORM, QUIRK_PUSH_ALL_LINKS) or
// other quirks.
#define TYPED_LEAF_PUSH_QUIRKS(kind, push, quirks, ...) \
    (&typed::rowLeafOf<typed::kind, push, nullptr, QUIRK_PUSH_AFTER_SET | (quirks), NO_PRESELECT, __VA_ARGS__>)
// ... pushed with the channel's suffix (a numbered push, (device, n)), with
// its push marks or 0.
#define TYPED_LEAF_INDEX_PUSH(kind, push, quirks, ...) \
    (&typed::rowLeafIndexPushedOf<typed::kind, push, QUIRK_PUSH_AFTER_SET | (quirks), __VA_ARGS__>)
// ... with quirks of the leaf (QUIRK_NO_ERROR: the row never reports an error).
#define TYPED_LEAF_QUIRKS(kind, quirks, ...) \
    (&typed::rowLeafOf<typed::kind, nullptr, nullptr, quirks, NO_PRESELECT, __VA_ARGS__>)
// ... after the configuration selector (selectConfiguration(device, selector) first).
#define TYPED_LEAF_SELECT(kind, selector, ...) \
    (&typed::rowLeafOf<typed::kind, nullptr, nullptr, 0, selector, __VA_ARGS__>)
// A plain node with its typed leaf: one table line.
#define TYPED_ROW(kind, key, ...) Node{.keyword = key, .leaf = TYPED_LEAF(kind, __VA_ARGS__)}
#define TYPED_ROW_PUSH(kind, key, push, ...) Node{.keyword = key, .leaf = TYPED_LEAF_PUSH(kind, push, __VA_ARGS__)}
#define TYPED_ROW_PUSHES(kind, key, pushes, ...) \
    Node{.keyword = key, .leaf = TYPED_LEAF_PUSHES(kind, pushes, 0, __VA_ARGS__)}
#define TYPED_ROW_QUIRKS(kind, key, quirks, ...) Node{.keyword = key, .leaf = TYPED_LEAF_QUIRKS(kind, quirks, __VA_ARGS__)}
#define TYPED_ROW_SELECT(kind, key, selector, ...) \
    Node{.keyword = key, .leaf = TYPED_LEAF_SELECT(kind, selector, __VA_ARGS__)}

// The naming rule (device/device_ops.def, DEVICE_NUMBER and DEVICE_SWITCH):
// a row names the common part X of its slots once. A number kind expands it
// into Device_get<X>, Device_set<X>, Device_get<X>Min and Device_get<X>Max
// (row order), Bool into Device_is<X>Enabled, Device_enable<X> and
// Device_disable<X>; a misspelt X names no slot and does not compile:
//
//     NAMED_ROW_PUSH(Time, "PWIDth", hcupdate_dmeMainPulseWidth, AvioDmeMainPulseWidth),
//     {.keyword = "DEPTh", .kind = NodeKind::Optional, .leaf = NAMED_LEAF_PUSHES(Double, pushes, IlsGsAm0)},
#define NAMED_SLOTS(kind, X) NAMED_SLOTS_##kind(X)
#define NAMED_NUMBER_SLOTS(X) Device_get##X, Device_set##X, Device_get##X##Min, Device_get##X##Max
#define NAMED_SLOTS_Double(X) NAMED_NUMBER_SLOTS(X)
#define NAMED_SLOTS_Int(X) NAMED_NUMBER_SLOTS(X)
#define NAMED_SLOTS_Angle(X) NAMED_NUMBER_SLOTS(X)
#define NAMED_SLOTS_Time(X) NAMED_NUMBER_SLOTS(X)
#define NAMED_SLOTS_Pow(X) NAMED_NUMBER_SLOTS(X)
#define NAMED_SLOTS_Freq(X) NAMED_NUMBER_SLOTS(X)
#define NAMED_SLOTS_Bool(X) Device_is##X##Enabled, Device_enable##X, Device_disable##X
#define NAMED_LEAF(kind, X) TYPED_LEAF(kind, NAMED_SLOTS(kind, X))
#define NAMED_LEAF_PUSH(kind, push, X) TYPED_LEAF_PUSH(kind, push, NAMED_SLOTS(kind, X))
#define NAMED_LEAF_PUSHES(kind, pushes, X) TYPED_LEAF_PUSHES(kind, pushes, 0, NAMED_SLOTS(kind, X))
#define NAMED_ROW(kind, key, X) Node{.keyword = key, .leaf = NAMED_LEAF(kind, X)}
#define NAMED_ROW_PUSH(kind, key, push, X) Node{.keyword = key, .leaf = NAMED_LEAF_PUSH(kind, push, X)}

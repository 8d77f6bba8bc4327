// The push table as data (rows of remote/panel/hcupdate_pushes.def) and the
// limit rows, for the pushes themselves and for tests that walk them. A row
// holds the addresses of its operation slots, never their values, so a push
// sees what start-up bound.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "core/zrfreq.h"
#include "core/zrtypes.h"

struct DeviceRecord;

// A row's value type: its helper (hcupdate_t<kind>) and its slot's type.
enum class HcKind : uint8_t { Freq, Pow, Time, Double, Angle, Uint32, State, String, Enum, Empty };

template <HcKind K>
struct HcSlotType;
template <>
struct HcSlotType<HcKind::Freq> {
    using type = ZrFrequency* (*)(DeviceRecord*);
};
template <>
struct HcSlotType<HcKind::Pow> {
    using type = ZrPower* (*)(DeviceRecord*);
};
template <>
struct HcSlotType<HcKind::Time> {
    using type = ZrTime* (*)(DeviceRecord*);
};
template <>
struct HcSlotType<HcKind::Double> {
    using type = double (*)(DeviceRecord*);
};
template <>
struct HcSlotType<HcKind::Angle> {
    using type = double* (*)(DeviceRecord*);
};
template <>
struct HcSlotType<HcKind::Uint32> {
    using type = uint32_t (*)(DeviceRecord*);
};
template <>
struct HcSlotType<HcKind::State> {
    using type = int (*)(DeviceRecord*);
};
template <>
struct HcSlotType<HcKind::String> {
    using type = int (*)(DeviceRecord*, char*, int*);
};

// The address of one operation slot with its kind.
struct HcSlot {
    HcKind kind;
    union {
        ZrFrequency* (**freq)(DeviceRecord*);
        ZrPower* (**pow)(DeviceRecord*);
        ZrTime* (**time)(DeviceRecord*);
        double (**real)(DeviceRecord*);
        double* (**angle)(DeviceRecord*);
        uint32_t (**count)(DeviceRecord*);
        int (**state)(DeviceRecord*);
        int (**text)(DeviceRecord*, char*, int*);
    };
};

// A slot of a row whose kind it must fit: a mismatch stops the build.
template <HcKind K, typename S>
constexpr HcSlot hc_slot(S* slot)
{
    static_assert(std::is_same_v<S, typename HcSlotType<K>::type>,
                  "push table: the slot's type does not fit the row's kind");
    HcSlot s{K, {}};
    if constexpr (K == HcKind::Freq)
        s.freq = slot;
    else if constexpr (K == HcKind::Pow)
        s.pow = slot;
    else if constexpr (K == HcKind::Time)
        s.time = slot;
    else if constexpr (K == HcKind::Double)
        s.real = slot;
    else if constexpr (K == HcKind::Angle)
        s.angle = slot;
    else if constexpr (K == HcKind::Uint32)
        s.count = slot;
    else if constexpr (K == HcKind::State)
        s.state = slot;
    else
        s.text = slot;
    return s;
}

struct HcMember {
    const char* line;  // header, blank, member keyword ("%i" in numbered rows)
    int (**predicate)(DeviceRecord*);
};

struct HcPushRow {
    const char* name;
    HcKind kind;
    const char* header;  // single-value rows
    HcSlot slot;         // single-value rows
    bool numbered;       // the header (or every member line) holds "%i"
    std::span<const HcMember> members;      // enumerated rows
    int (**select)(DeviceRecord*, int);     // enumerated rows: called with n first, or NULL
};

// Every row of the list, in its order.
extern const std::span<const HcPushRow> hcupdate_pushRows;
// Runs one row as its push does (n: the output or input number).
int hcupdate_runPush(const HcPushRow& row, DeviceRecord* device, int n);
// Sends "header value" by the slot's kind.
int hcupdate_sendSlot(const char* header, const HcSlot& slot, DeviceRecord* device);

// One row of the limits: "header:MIN value" and "header:MAX value".
struct HcLimitRow {
    const char* header;
    HcSlot min;
    HcSlot max;
    bool maxFirst;
};
// Sent to every panel, and only to the STM touch panel.
extern const std::span<const HcLimitRow> hcupdate_limitsEveryPanel;
extern const std::span<const HcLimitRow> hcupdate_limitsTouchPanel;

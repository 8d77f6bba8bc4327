// The device operation table: one global pointer per device operation,
// declared once in device/device_ops.def. A pointer that nobody bound keeps
// its start value: the table's "unregistered" default (one typed function
// per signature: logs, counts, returns a zero value) or NULL. Callers test
// isBound() before they call.
//
// The generic parts (OpUnregistered, isBound, OpInfo, OpBinding, OP_BIND)
// serve every operation table of the firmware; the measurement table uses
// them too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "core/zrfreq.h"
#include "core/zrtypes.h"

struct DeviceRecord;
struct DeviceStatusRegisters;
struct FuncoutState;
struct SourceCalibration;
struct ZrcontBoard;

// How often an unregistered default was called (all tables together). The
// measurement thread reaches defaults too, hence atomic.
extern std::atomic<int32_t> Device_unregisteredFunctionCalls;

// The common default: debug "WARNING: Calling an unregistered device
// function!" and "\n", counts the call, returns 0.
int Device_unregisteredFunction(...);

// The typed default of one signature. Every slot of that signature starts
// at the same function, so isBound() can tell it apart.
template <typename F>
struct OpUnregistered;

template <typename R, typename... A>
struct OpUnregistered<R(A...)> {
    static R call(A...)
    {
        Device_unregisteredFunction();
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

// Bound: neither NULL nor the unregistered default of its signature.
template <typename R, typename... A>
bool isBound(R (*op)(A...))
{
    return op != nullptr && op != &OpUnregistered<R(A...)>::call;
}

// The start value of a slot of signature F: NULL (EMPTY) or the typed default.
template <typename F>
constexpr F* op_startValue(bool empty)
{
    return empty ? nullptr : &OpUnregistered<F>::call;
}

// Calls a slot without the binding test, as the command tree's rows that
// rely on the default's zero do: an unbound DEFAULT slot runs the default
// and gives a zero; an EMPTY slot cannot be called, so the result is false
// and the caller takes its -113 path.
template <typename R, typename... A, typename... P>
bool op_callAny(R (*op)(A...), R* result, P&&... args)
{
    if (op == nullptr)
        return false;
    if (result)
        *result = op(std::forward<P>(args)...);
    else
        op(std::forward<P>(args)...);
    return true;
}

// The int form of the above: the slot's status, -113 when the slot is empty.
template <typename... A, typename... P>
int op_callStatus(int (*op)(A...), P&&... args)
{
    int status = -113;
    op_callAny(op, &status, std::forward<P>(args)...);
    return status;
}

// The path operations' contract: each writes a NUL-terminated logical path
// into the caller's zero-filled buffer of this size, passed as char (&)[N]
// so the capacity is part of the slot's type. Lists and flatness tables
// (Device_getListAbsolutePath, Device_getFlatnessAbsolutePath) take
// DEVICE_FILE_PATH_SIZE, the I/Q files DEVICE_IQ_PATH_SIZE. The delete
// operations of lists and flatness tables take the name "*" for every entry
// of their own folder, removed without a shell or a glob.
constexpr size_t DEVICE_FILE_PATH_SIZE = 256;
constexpr size_t DEVICE_IQ_PATH_SIZE = 128;

// ---- the pointers
#define DEVICE_OP(ret, name, params, start) extern ret(*name) params;
#include "device/device_ops.def"
#undef DEVICE_OP

// The most attenuations Device_getAvailableAttenuations writes into the
// caller's array (it is handed no capacity).
constexpr int32_t DEVICE_AVAILABLE_ATTENUATIONS_MAX = 64;

// ---- the name table, for listings and tests
struct OpInfo {
    const char* name;
    bool startsEmpty;
    bool (*bound)();
    void (*reset)();  // back to the start value
};

#define DEVICE_OP(ret, name, params, start) +1
constexpr size_t DEVICE_OP_COUNT = 0
#include "device/device_ops.def"
    ;
#undef DEVICE_OP

extern const OpInfo deviceOpTable[DEVICE_OP_COUNT];

// Name-table helpers that every operation table uses.
const OpInfo* op_find(std::span<const OpInfo> table, const char* name);
size_t op_countBound(std::span<const OpInfo> table);
void op_resetAll(std::span<const OpInfo> table);

// The entry of a name ("Device_getName"); NULL when there is none.
const OpInfo* device_findOp(const char* name);
// Operations bound now.
size_t device_countBound(void);
// Every pointer back to its start value and the call count to 0 (tests
// between cases; the firmware fills the table once).
void device_table_reset(void);

// ---- binders: data tables of {slot, function}, so the compiler checks
// every signature at the assignment.
struct OpBinding {
    const char* name;
    void (*bind)(bool onlyWhereFree);
};

#define OP_BIND(slot, function)                                   \
    OpBinding                                                     \
    {                                                             \
#slot, [](bool onlyWhereFree) {                               \
            if (!onlyWhereFree || !isBound(slot))                 \
                slot = (function);                                \
        }                                                         \
    }

// Binds every row of the table.
void op_bindAll(std::span<const OpBinding> bindings);
// Binds only the rows whose slot is not bound yet.
void op_bindWhereFree(std::span<const OpBinding> bindings);

// ---- the operations every device gets
int Device_default_getSourceIndex(DeviceRecord* device);
// Binds the three source-index operations to the default where free.
void Device_registerMandatoryFunctions(void);

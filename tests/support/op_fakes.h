// Recording fakes of both operation tables, generated from their lists
// (device/device_ops.def, measure/automeasure_ops.def): one fake per slot,
// with the slot's own signature. A bound fake logs its call as the slot's
// name and its arguments but the device record ("Device_setPath(9)",
// "Device_opc()") and returns the result a test scripted for it, until then
// the typed default (zero, NULL). A fake handed a text buffer (char*)
// writes the text scripted for it there. The log, the results and the texts
// are shared by all threads (the measurement thread calls fakes too).
//
//     fake_bind(Device_setPath);                       // the fake into the slot
//     fake_bind(Device_isAMNoiseModeSupported, 1);     // ... and its result
//     fake_setResult(Device_reset, -200);              // a result later on
//     fake_setText(Automeasure_getTestSetDefinition, "O1000,F");  // written into its buffer
//     fake_setTrace(Automeasure_getPnSpectrumData, {1.0f, 2.0f});  // handed out, 8 bytes
//     fake_setValues(Device_getTemperatures, {41.5f, 39.25f});      // filled in, count 2
//     fake_setBytes(Device_cntrBlockDataHandler, "\x01\x02");     // a chunk callback's bytes
//     EXPECT_EQ(fake_takeCalls(), (std::vector<std::string>{"Device_setPath(9)"}));
//
// Arguments in the log: numbers as numbers ("%g" for floating point), a
// value handed by pointer as the value, a constant text in double quotes,
// a frequency as "hertz" or "hertz+0xfraction", NULL as "null", any other
// pointer (buffers, traces, records) as "ptr".
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "device/device_table.h"
#include "measure/automeasure_table.h"

// One argument as the log shows it (see above).
template <typename T>
void fake_formatArgument(std::string& line, T value)
{
    char text[64];
    if constexpr (std::is_same_v<std::remove_cv_t<T>, ZrFrequency>) {
        fake_formatArgument(line, &value);
        return;
    } else if constexpr (std::is_same_v<std::remove_cv_t<T>, const char*>) {
        if (!value) {
            line += "null";
            return;
        }
        line += '"';
        line += value;
        line += '"';
        return;
    } else if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_cv_t<std::remove_pointer_t<T>>;
        if (!value) {
            line += "null";
        } else if constexpr (std::is_same_v<P, ZrFrequency>) {
            snprintf(text, sizeof text, "%" PRId64, value->integer);
            line += text;
            if (value->fraction) {
                snprintf(text, sizeof text, "+0x%016" PRIx64, value->fraction);
                line += text;
            }
        } else if constexpr (std::is_arithmetic_v<P> && !std::is_same_v<P, char>) {
            fake_formatArgument(line, *value);  // a value handed by pointer
        } else {
            line += "ptr";  // a buffer, a trace, a record: the fake cannot tell in from out
        }
        return;
    } else if constexpr (std::is_floating_point_v<T>) {
        snprintf(text, sizeof text, "%g", double(value));
    } else if constexpr (std::is_signed_v<T>) {
        snprintf(text, sizeof text, "%" PRId64, int64_t(value));
    } else {
        snprintf(text, sizeof text, "%" PRIu64, uint64_t(value));
    }
    line += text;
}

// A scripted result, held for a slot of any return type.
struct FakeResult {
    int64_t integer = 0;
    double real = 0;
    const void* pointer = nullptr;
};

template <typename V>
constexpr FakeResult fake_resultOf(V value)
{
    if constexpr (std::is_pointer_v<V>)
        return FakeResult{.pointer = value};
    else if constexpr (std::is_null_pointer_v<V>)
        return FakeResult{};
    else if constexpr (std::is_floating_point_v<V>)
        // A double beyond int64's range (or NaN) has no integer form: 0.
        return FakeResult{.integer = value > -9.2e18 && value < 9.2e18 ? int64_t(value) : 0, .real = double(value)};
    else
        return FakeResult{.integer = int64_t(value), .real = double(value)};
}

// The fake of one slot.
struct FakeOp {
    const char* name;
    const void* slot;  // the slot's address
    void (*bind)();    // puts the fake into the slot
    bool (*holds)();   // the slot holds the fake
};
// Every slot of both tables, in list order (the device table first).
extern const std::span<const FakeOp> fakeOps;

// The fake of a slot, by the slot's address or name; NULL for none.
const FakeOp* fake_find(const void* slot);
const FakeOp* fake_findName(const char* name);

// ---- binding and scripting (a slot that is none of the two tables' fails the test)
void fake_bindAt(const void* slot);
void fake_setResultAt(const void* slot, FakeResult result);
void fake_setLogged(const void* slot, bool logged);
void fake_setTextAt(const void* slot, const std::string& text);
void fake_setTraceAt(const void* slot, const std::vector<float>& values);
void fake_bindAll();

template <typename R, typename... A>
void fake_bind(R (*&slot)(A...))
{
    fake_bindAt(&slot);
}

template <typename R, typename... A, typename V>
void fake_setResult(R (*&slot)(A...), V value)
{
    static_assert(std::is_convertible_v<V, R>, "the scripted result must fit the slot's return type");
    fake_setResultAt(&slot, fake_resultOf(value));
}

// The text (with its NUL) the fake writes into each char buffer it is
// handed, as a getter that fills the caller's buffer does. A buffer of
// known capacity (char (&)[N], a path operation's) takes at most N bytes,
// so a text of N bytes or more leaves it without a NUL.
template <typename R, typename... A>
void fake_setText(R (*&slot)(A...), const std::string& text)
{
    static_assert(((std::is_same_v<A, char*> ||
                    (std::is_reference_v<A> && std::is_array_v<std::remove_reference_t<A>> &&
                     std::is_same_v<std::remove_extent_t<std::remove_reference_t<A>>, char>)) ||
                   ...),
                  "the slot takes no text buffer");
    fake_setTextAt(&slot, text);
}

// The array a result getter hands out: the fake stores its address through
// the slot's float** and returns its byte length (a later fake_setResult
// may script another length).
template <typename R, typename... A>
void fake_setTrace(R (*&slot)(A...), const std::vector<float>& values)
{
    static_assert((std::is_same_v<A, float**> || ...), "the slot hands out no array");
    fake_setTraceAt(&slot, values);
}

// The values a getter fills into the caller's float array, and the count
// it stores through its int32_t* (by default the number of values; a test
// may script a larger count than it gives values).
void fake_setValuesAt(const void* slot, const std::vector<float>& values, int32_t count);
template <typename R, typename... A>
void fake_setValues(R (*&slot)(A...), const std::vector<float>& values, int32_t count = -1)
{
    static_assert((std::is_same_v<A, float*> || ...), "the slot fills no float array");
    fake_setValuesAt(&slot, values, count < 0 ? int32_t(values.size()) : count);
}

// The bytes a chunk callback (count, offset, destination) produces: each
// call copies what there is of its piece and returns that many bytes.
void fake_setBytesAt(const void* slot, const std::string& bytes);
template <typename R, typename... A>
void fake_setBytes(R (*&slot)(A...), const std::string& bytes)
{
    static_assert(std::is_same_v<std::tuple<A...>, std::tuple<DeviceRecord*, int, unsigned, char*>>,
                  "the slot is no chunk callback");
    fake_setBytesAt(&slot, bytes);
}

template <typename R, typename... A, typename V>
void fake_bind(R (*&slot)(A...), V result)
{
    fake_bind(slot);
    fake_setResult(slot, result);
}

// A profile is data: the slots to bind, each with its start result; a
// slot whose calls do not matter to the tests (a record they read
// directly) may stay out of the log.
struct FakeRow {
    const void* slot;
    FakeResult result = {};
    bool logged = true;
};
void fake_bindRows(std::span<const FakeRow> rows);

// ---- the log
std::vector<std::string> fake_calls();      // the calls so far, oldest first
std::vector<std::string> fake_takeCalls();  // the same, and the log emptied
// A test's own function (one that must act, not only record) adds its
// line to the same log, so its order with the fakes' calls shows.
void fake_log(const std::string& line);
// Results and log back to their start. The slots are reset by the tables'
// own resets (device_table_reset, op_resetAll).
void fake_reset();

// ---- the fakes by name, for binder tables (OP_BIND(Device_x, fake::Device_x))
namespace fake {
#define DEVICE_OP(ret, name, params, start) extern ret(&name) params;
#include "device/device_ops.def"
#undef DEVICE_OP
#define AUTOMEASURE_OP(ret, name, params, start) extern ret(&name) params;
#include "measure/automeasure_ops.def"
#undef AUTOMEASURE_OP
}  // namespace fake

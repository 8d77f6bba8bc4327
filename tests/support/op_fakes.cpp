/*
 * Generates one fake function per operation slot from the two .def lists and keeps what a test
 * scripts for it. The lists are expanded in the same order into an id enum, a name array and a
 * table of slots, so one id indexes all of them and the per-slot arrays of the shared state. The
 * setters turn a slot's address into that id and store under the mutex. A bound fake formats its
 * arguments, takes the mutex, logs the line, fills the caller's buffers and returns the scripted
 * result.
 */
#include "tests/support/op_fakes.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <tuple>

namespace {

enum FakeId : int {
#define DEVICE_OP(ret, name, params, start) FAKE_##name,
#include "device/device_ops.def"
#undef DEVICE_OP
#define AUTOMEASURE_OP(ret, name, params, start) FAKE_##name,
#include "measure/automeasure_ops.def"
#undef AUTOMEASURE_OP
    FAKE_COUNT
};

constexpr const char* names[FAKE_COUNT] = {
#define DEVICE_OP(ret, name, params, start) #name,
#include "device/device_ops.def"
#undef DEVICE_OP
#define AUTOMEASURE_OP(ret, name, params, start) #name,
#include "measure/automeasure_ops.def"
#undef AUTOMEASURE_OP
};

// Guarded by mutex, with the arrays indexed by FakeId. The has flags tell an empty script from
// none: an empty text still writes its NUL, while no text leaves the buffer alone.
struct State {
    std::mutex mutex;
    std::vector<std::string> calls;
    FakeResult results[FAKE_COUNT];
    // Stored as the opposite of logged, so the zeroed state logs every slot.
    bool quiet[FAKE_COUNT];
    std::string texts[FAKE_COUNT];
    bool hasText[FAKE_COUNT];
    std::vector<float> traces[FAKE_COUNT];
    bool hasTrace[FAKE_COUNT];
    std::vector<float> values[FAKE_COUNT];
    int32_t valueCount[FAKE_COUNT];
    bool hasValues[FAKE_COUNT];
    std::string bytes[FAKE_COUNT];
    bool hasBytes[FAKE_COUNT];
};
State state;

// A buffer of known capacity (char (&)[N]) takes what fits of the text and
// its NUL: a text of N bytes or more fills it without a NUL.
template <typename T>
void writeText(T&& argument, const std::string& text)
{
    using U = std::remove_reference_t<T>;
    // The forwarding reference keeps a char array's extent, which a by-value parameter would lose.
    // For N = 4, "abc" copies four bytes with the NUL and "abcd" four without it. A const char*
    // matches neither branch, so constant texts stay untouched.
    if constexpr (std::is_array_v<U> && std::is_same_v<std::remove_extent_t<U>, char>) {
        memcpy(argument, text.c_str(), std::min(text.size() + 1, std::extent_v<U>));
    } else if constexpr (std::is_same_v<std::remove_cv_t<U>, char*>) {
        if (argument)
            memcpy(argument, text.c_str(), text.size() + 1);
    }
}

// Hands out the address of the stored vector's own data, not a copy, so it holds only until the
// slot's trace is scripted again or reset.
template <typename T>
void writeTrace(T argument, std::vector<float>& trace)
{
    if constexpr (std::is_same_v<T, float**>) {
        if (argument)
            *argument = trace.data();
    }
}

// A float array the caller provides, and its count.
template <typename T>
void writeValues(T argument, const std::vector<float>& values, int32_t count)
{
    if constexpr (std::is_same_v<T, float*>) {
        if (argument && !values.empty())
            memcpy(argument, values.data(), values.size() * sizeof(float));
    } else if constexpr (std::is_same_v<T, int32_t*>) {
        if (argument)
            *argument = count;
    }
}

// The slot's return type picks the field; the cast of the integer also works for void.
template <typename R>
R resultAs(const FakeResult& r)
{
    if constexpr (std::is_pointer_v<R>)
        return static_cast<R>(const_cast<void*>(r.pointer));
    else if constexpr (std::is_floating_point_v<R>)
        return R(r.real);
    else
        return R(r.integer);
}

// One call's log line and scripted effects (the device record is never
// among the arguments).
template <int Id, typename R, typename... A>
R fakeCall(A... arguments);

// A chunk callback's piece of the scripted bytes: what is there of it.
inline int chunkOf(const std::string& bytes, int count, unsigned offset, char* data)
{
    // With 5 bytes scripted and a count of 4, offset 0 gives 4 bytes, offset 4 gives 1 and offset
    // 5 gives 0.
    if (count <= 0 || offset >= bytes.size())
        return 0;
    size_t n = std::min(size_t(count), bytes.size() - offset);
    memcpy(data, bytes.data() + offset, n);
    return int(n);
}

// Splits the slot's pointer type into return and argument types. With a DeviceRecord* first both
// specializations fit and the narrower one wins, which drops the record before fakeCall sees the
// arguments.
template <int Id, typename F>
struct Fake;

// The few slots without a device record (the list store's names).
template <int Id, typename R, typename... A>
struct Fake<Id, R (*)(A...)> {
    static R call(A... arguments) { return fakeCall<Id, R, A...>(arguments...); }
};

// Every slot takes the device record first; it is left out of the log.
template <int Id, typename R, typename... A>
struct Fake<Id, R (*)(DeviceRecord*, A...)> {
    static R call(DeviceRecord*, A... arguments) { return fakeCall<Id, R, A...>(arguments...); }
};

template <int Id, typename R, typename... A>
R fakeCall(A... arguments)
{
    // The line is built before any buffer is filled, so it shows the arguments as the caller
    // passed them. The comma fold runs left to right, and first keeps the separator off the first
    // argument.
    std::string line = names[Id];
    line += '(';
    bool first = true;
    ((line += first ? "" : ", ", first = false, fake_formatArgument(line, arguments)), ...);
    line += ')';
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.quiet[Id])
        state.calls.push_back(std::move(line));
    if (state.hasText[Id])
        (writeText(arguments, state.texts[Id]), ...);
    if (state.hasTrace[Id])
        (writeTrace(arguments, state.traces[Id]), ...);
    if (state.hasValues[Id])
        (writeValues(arguments, state.values[Id], state.valueCount[Id]), ...);
    // Only this argument list expands into chunkOf's last three parameters. Scripted bytes take
    // precedence over the scripted result.
    if constexpr (std::is_same_v<std::tuple<A...>, std::tuple<int, unsigned, char*>>) {
        if (state.hasBytes[Id])
            return R(chunkOf(state.bytes[Id], arguments...));
    }
    return resultAs<R>(state.results[Id]);
}

// The row order must match FakeId, since table[id] is read by id. The lambdas capture nothing, so
// they convert to FakeOp's plain function pointers.
const FakeOp table[FAKE_COUNT] = {
#define FAKE_ROW(name)                                                  \
    {#name, &name, [] { name = &Fake<FAKE_##name, decltype(name)>::call; }, \
     [] { return name == &Fake<FAKE_##name, decltype(name)>::call; }},
#define DEVICE_OP(ret, name, params, start) FAKE_ROW(name)
#include "device/device_ops.def"
#undef DEVICE_OP
#define AUTOMEASURE_OP(ret, name, params, start) FAKE_ROW(name)
#include "measure/automeasure_ops.def"
#undef AUTOMEASURE_OP
#undef FAKE_ROW
};

int idOf(const void* slot)
{
    for (int i = 0; i < FAKE_COUNT; ++i)
        if (table[i].slot == slot)
            return i;
    return -1;
}

// ADD_FAILURE marks the test failed but does not stop it, so callers must still handle -1.
int checkedId(const void* slot)
{
    int id = idOf(slot);
    if (id < 0)
        ADD_FAILURE() << "not a slot of the device or the measurement table";
    return id;
}

}  // namespace

const std::span<const FakeOp> fakeOps{table};

const FakeOp* fake_find(const void* slot)
{
    int id = idOf(slot);
    return id < 0 ? nullptr : &table[id];
}

const FakeOp* fake_findName(const char* name)
{
    for (const FakeOp& op : table)
        if (name && strcmp(op.name, name) == 0)
            return &op;
    return nullptr;
}

void fake_bindAt(const void* slot)
{
    int id = checkedId(slot);
    if (id >= 0)
        table[id].bind();
}

void fake_setResultAt(const void* slot, FakeResult result)
{
    int id = checkedId(slot);
    if (id < 0)
        return;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.results[id] = result;
}

void fake_setLogged(const void* slot, bool logged)
{
    int id = checkedId(slot);
    if (id < 0)
        return;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.quiet[id] = !logged;
}

void fake_setTextAt(const void* slot, const std::string& text)
{
    int id = checkedId(slot);
    if (id < 0)
        return;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.texts[id] = text;
    state.hasText[id] = true;
}

void fake_setTraceAt(const void* slot, const std::vector<float>& values)
{
    int id = checkedId(slot);
    if (id < 0)
        return;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.traces[id] = values;
    state.hasTrace[id] = true;
    // Two floats script a result of 8. This replaces an earlier result, so another length has to
    // be set after the trace.
    state.results[id] = fake_resultOf(int(values.size() * sizeof(float)));
}

void fake_setValuesAt(const void* slot, const std::vector<float>& values, int32_t count)
{
    int id = checkedId(slot);
    if (id < 0)
        return;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.values[id] = values;
    state.valueCount[id] = count;
    state.hasValues[id] = true;
}

void fake_setBytesAt(const void* slot, const std::string& bytes)
{
    int id = checkedId(slot);
    if (id < 0)
        return;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.bytes[id] = bytes;
    state.hasBytes[id] = true;
}

void fake_bindAll()
{
    for (const FakeOp& op : table)
        op.bind();
}

void fake_bindRows(std::span<const FakeRow> rows)
{
    // Each row overwrites the slot's result and logging, but leaves its scripted text, trace,
    // values and bytes as they were.
    for (const FakeRow& row : rows) {
        fake_bindAt(row.slot);
        fake_setResultAt(row.slot, row.result);
        fake_setLogged(row.slot, row.logged);
    }
}

std::vector<std::string> fake_calls()
{
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.calls;
}

std::vector<std::string> fake_takeCalls()
{
    std::lock_guard<std::mutex> lock(state.mutex);
    std::vector<std::string> calls;
    // The swap reads and empties the log under one lock, so no call from another thread is lost in
    // between.
    calls.swap(state.calls);
    return calls;
}

void fake_log(const std::string& line)
{
    std::lock_guard<std::mutex> lock(state.mutex);
    state.calls.push_back(line);
}

void fake_reset()
{
    std::lock_guard<std::mutex> lock(state.mutex);
    state.calls.clear();
    for (FakeResult& r : state.results)
        r = FakeResult{};
    for (bool& q : state.quiet)
        q = false;
    for (int i = 0; i < FAKE_COUNT; ++i) {
        state.texts[i].clear();
        state.hasText[i] = false;
        state.traces[i].clear();
        state.hasTrace[i] = false;
        state.values[i].clear();
        state.valueCount[i] = 0;
        state.hasValues[i] = false;
        state.bytes[i].clear();
        state.hasBytes[i] = false;
    }
}

namespace fake {
// The :: is needed: past its declarator the plain name means the reference being defined here, not
// the slot.
#define DEVICE_OP(ret, name, params, start) ret(&name) params = Fake<FAKE_##name, decltype(::name)>::call;
#include "device/device_ops.def"
#undef DEVICE_OP
#define AUTOMEASURE_OP(ret, name, params, start) ret(&name) params = Fake<FAKE_##name, decltype(::name)>::call;
#include "measure/automeasure_ops.def"
#undef AUTOMEASURE_OP
}  // namespace fake

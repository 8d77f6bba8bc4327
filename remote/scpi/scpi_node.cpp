/*
 * Connects the leaves of the command tree to device operations: a query formats what an operation
 * returns into the answer area, and a command parses its parameter, limits it to the bounds and
 * passes it to the set operation. The public handlers pack their arguments into a Leaf, choose a
 * conversion and hand over to a shared template for plain values, pointer values or booleans; the
 * string handler does its own work. Operations may be unbound, and in list mode a leaf is only
 * inspected. Results leave through the error pointer, where a missing operation keeps the value
 * found on entry.
 */
#include "remote/scpi/scpi_node.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include "device/device_table.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_convert.h"

namespace {

// What every handler is called with.
struct Leaf {
    int* error;
    int entry;  // the error on entry, put back when an operation is missing
    char* parameters;
    char* answer;
    int answerSize;
    // Written only through answerWith, so a command leaves the caller's length untouched.
    int* answerLength;
};

size_t room(const Leaf& leaf)
{
    // A negative size cast directly to size_t would turn into a huge room; here it becomes 0.
    return leaf.answerSize > 0 ? size_t(leaf.answerSize) : 0;
}

template <typename Format>
int answerWith(const Leaf& leaf, Format format)
{
    // Starts at 0 so that a formatter failing before it sets a length leaves an empty answer.
    size_t length = 0;
    int rc = format(leaf.answer, room(leaf), &length);
    *leaf.answerLength = int(length);
    return rc;
}

// In list mode the leaf is only looked at: marked when nothing is bound.
bool listModeVisit(bool anyBound)
{
    // True tells the handler to return at once, before it calls a device operation or reads a
    // parameter.
    if (!scpiListMode)
        return false;
    if (!anyBound)
        markCurrentNodeAsNotSupported(0);
    return true;
}

// Passed to the answer function so that only the operation the query asks for is called.
enum class Which { Get, Min, Max };

// The query: no parameter answers get, one MINimum or MAXimum answers that
// bound; answer(which) formats and returns the formatter's result.
template <typename Answer>
void query(const Leaf& leaf, bool hasGet, bool hasMin, bool hasMax, Answer answer)
{
    // Asking for zero parameters sorts the cases: 0 means a plain query, -108 (parameter not
    // allowed) means there is text to look at, and another code is reported as it is. A query with
    // MINimum gets -108 here, is read again below with a count of 1 and then answers the lower
    // bound.
    int rc = _scpi_getParameters(leaf.parameters, 0);
    if (rc == 0) {
        *leaf.error = hasGet ? answer(Which::Get) : leaf.entry;
        return;
    }
    if (rc != -108) {
        *leaf.error = rc;
        return;
    }
    char* p = nullptr;
    rc = _scpi_getParameters(leaf.parameters, 1, &p);
    if (rc != 0) {
        *leaf.error = rc;
        return;
    }
    // A keyword counts only when its operation is bound. Other text, or a keyword without its
    // operation, puts back the error found on entry and writes no answer.
    if (hasMin && scpi_isParam("MINimum", p))
        *leaf.error = answer(Which::Min);
    else if (hasMax && scpi_isParam("MAXimum", p))
        *leaf.error = answer(Which::Max);
    else
        *leaf.error = leaf.entry;
}

// ---- value handlers: the operations give and take the value itself

template <typename T>
struct ValueConv {
    // Returns 0 or the error code that the handler reports unchanged; the value is used only after
    // 0.
    int (*parse)(char* text, T* value, const void* extra);
    int (*format)(T value, char* buf, size_t size, size_t* len);
    std::optional<T> lowMissing;  // bound when min is missing; nullopt: none
    std::optional<T> highMissing;
    const void* extra;  // unit table of the unit handler
};

// The operation forms of a value type, without and with an index.
struct NoIndex {};

// Lets valueNode be written once for operations with and without an index: it passes an index in
// each call, and this layer decides whether the operation sees it. The two call overloads are told
// apart by the operation's type.
template <typename T, typename I>
struct ValueOps {
    using Get = T (*)(DeviceRecord*, I);
    using Set = int (*)(DeviceRecord*, I, T);
    static T call(Get f, DeviceRecord* d, I i) { return f(d, i); }
    static int call(Set f, DeviceRecord* d, I i, T v) { return f(d, i, v); }
};

// Operations without an index: the empty NoIndex tag is accepted and dropped.
template <typename T>
struct ValueOps<T, NoIndex> {
    using Get = T (*)(DeviceRecord*);
    using Set = int (*)(DeviceRecord*, T);
    static T call(Get f, DeviceRecord* d, NoIndex) { return f(d); }
    static int call(Set f, DeviceRecord* d, NoIndex, T v) { return f(d, v); }
};

// Shared body of the handlers whose operations pass values directly. A query answers get, min or
// max; a command reads the bounds, takes one parameter as keyword or number, clamps it and gives
// it to set, whose result becomes the error. The index type defaults to NoIndex.
template <typename T, typename I = NoIndex>
void valueNode(Leaf leaf, int mode, const ValueConv<T>& conv, DeviceRecord* device,
               typename ValueOps<T, I>::Get get, typename ValueOps<T, I>::Get min, typename ValueOps<T, I>::Get max,
               typename ValueOps<T, I>::Set set, I index = I{})
{
    using Ops = ValueOps<T, I>;
    const bool hasGet = isBound(get), hasMin = isBound(min), hasMax = isBound(max), hasSet = isBound(set);
    // One bound operation is enough for the leaf to count as supported.
    if (listModeVisit(hasGet || hasMin || hasMax || hasSet))
        return;
    if (mode == SCPI_MODE_QUERY) {
        query(leaf, hasGet, hasMin, hasMax, [&](Which which) {
            // Called only once query has accepted the parameters, so a refused query does not
            // touch the device.
            T value = Ops::call(which == Which::Get ? get : which == Which::Min ? min : max, device, index);
            return answerWith(leaf, [&](char* buf, size_t size, size_t* len) {
                return conv.format(value, buf, size, len);
            });
        });
        return;
    }
    // Without a set operation the error keeps its entry value and the parameter is not even
    // parsed.
    if (mode != SCPI_MODE_COMMAND || !hasSet)
        return;
    // Both bounds are read before the parameter.
    std::optional<T> low = hasMin ? std::optional<T>(Ops::call(min, device, index)) : conv.lowMissing;
    // A missing operation falls back to the bound of the conversion; if that is empty too, this
    // side is not limited.
    std::optional<T> high = hasMax ? std::optional<T>(Ops::call(max, device, index)) : conv.highMissing;
    char* p = nullptr;
    int rc = _scpi_getParameters(leaf.parameters, 1, &p);
    if (rc != 0) {
        *leaf.error = rc;
        return;
    }
    T value{};
    // Keywords are tried before the parser, and only for bound operations; otherwise the word goes
    // to the parser like other text. A keyword value passes through the clamp below as well.
    if (hasMin && scpi_isParam("MINimum", p)) {
        value = Ops::call(min, device, index);
    } else if (hasMax && scpi_isParam("MAXimum", p)) {
        value = Ops::call(max, device, index);
    } else if ((rc = conv.parse(p, &value, conv.extra)) != 0) {
        *leaf.error = rc;
        return;
    }
    // The upper check sees the result of the lower one, so the maximum wins if the bounds cross.
    // With bounds 0 and 10, a value of 12.5 becomes 10 and -3 becomes 0; a value out of range is
    // adjusted, not refused.
    if (low && value < *low)
        value = *low;
    if (high && value > *high)
        value = *high;
    *leaf.error = Ops::call(set, device, index, value);
}

// The wrappers from here on give the converters the common signature of ValueConv; those without a
// unit table ignore the last argument.
int parseDouble(char* text, double* value, const void*)
{
    return scpi_str2double(text, value);
}

int parseDoubleUnit(char* text, double* value, const void* units)
{
    // The pointer arrives untyped, so a conversion using this parser must carry a ScpiUnitTable in
    // its extra field.
    return scpi_str2double_unit(text, value, static_cast<const ScpiUnitTable*>(units));
}

int parseFloat(char* text, float* value, const void*)
{
    return scpi_str2float(text, value);
}

// A double beyond the float range becomes an infinity before narrowing.
float narrow(double value)
{
    // Converting a double outside the float range is undefined in C++, so the range is tested
    // first. For example 1e39 lies above FLT_MAX (about 3.4e38) and becomes infinity, which a
    // bound maximum then clamps.
    if (value > double(FLT_MAX))
        return INFINITY;
    if (value < -double(FLT_MAX))
        return -INFINITY;
    return float(value);
}

int parseDoubleAsFloat(char* text, float* value, const void*)
{
    double d = 0;
    int rc = scpi_str2double(text, &d);
    // Narrowed only after a successful parse; on an error the caller's value stays as it was.
    if (rc == 0)
        *value = narrow(d);
    return rc;
}

int parseInt(char* text, int32_t* value, const void*)
{
    return scpi_str2int(text, value);
}

int parseUint(char* text, uint32_t* value, const void*)
{
    return scpi_str2uint(text, value);
}

int parseUlint(char* text, uint64_t* value, const void*)
{
    return scpi_str2ulint(text, value);
}

int formatDoubleFixed(double value, char* buf, size_t size, size_t* len)
{
    // Fixes the format argument so that the function fits the format pointer of ValueConv.
    return scpi_double2strf(value, buf, size, len, SCPI_FMT_FIXED);
}

// Without a bound operation the limits are the largest finite doubles, so an infinite value would
// be clamped to DBL_MAX before set sees it.
const ValueConv<double> doubleConv{parseDouble, scpi_double2str, -DBL_MAX, DBL_MAX, nullptr};
// Infinite limits change nothing, so unlike with doubles an infinity can reach the set operation.
const ValueConv<float> floatConv{parseFloat, scpi_float2str, -INFINITY, INFINITY, nullptr};
// Differs from floatConv only in the parser: the text is read as a double and then narrowed.
const ValueConv<float> indexFloatConv{parseDoubleAsFloat, scpi_float2str, -INFINITY, INFINITY, nullptr};
const ValueConv<int32_t> int32Conv{parseInt, scpi_int2str, INT32_MIN, INT32_MAX, nullptr};
// Has no fallback limits. The full-range limits of int32Conv cannot change an int32_t either, so
// both clamp only to bounds that the device operations give.
const ValueConv<int32_t> intConv{parseInt, scpi_int2str, std::nullopt, std::nullopt, nullptr};
// Zero and the type's maximum span the whole range, so text out of range has to be dealt with by
// the parser, before the clamp; the same holds for uint64Conv.
const ValueConv<uint32_t> uint32Conv{parseUint, scpi_uint2str, 0u, UINT32_MAX, nullptr};
const ValueConv<uint64_t> uint64Conv{parseUlint, scpi_ulint2str, uint64_t(0), UINT64_MAX, nullptr};

// ---- pointer-value handlers: the operations give and take pointers; a
// NULL min or max is no bound

template <typename V>
struct PointerConv {
    // Gets the flags of this record with each call; apart from the power conversion they are 0 and
    // ignored.
    int (*parse)(char* text, V* value, uint32_t flags);
    int (*format)(const V* value, char* buf, size_t size, size_t* len);
    void (*clamp)(V* value, const V* low, const V* high);  // NULL: no clamp
    uint32_t flags;
};

// The pointer leads into the optional, so it is valid only as long as that optional lives;
// pointerNode keeps both bounds until the clamp has returned.
template <typename V>
const V* optionalPointer(const std::optional<V>& v)
{
    return v ? &*v : nullptr;
}

// Turns a NULL from an operation into an empty optional, which later means no bound.
template <typename V>
std::optional<V> copyOf(const V* p)
{
    return p ? std::optional<V>(*p) : std::nullopt;
}

// Counterpart of valueNode for operations that exchange pointers. It copies bounds instead of
// keeping pointers, has no fallback limits, and leaves the clamping to the conversion, because the
// value types compare in different ways.
template <typename V>
void pointerNode(Leaf leaf, int mode, const PointerConv<V>& conv, DeviceRecord* device, V* (*get)(DeviceRecord*),
                 V* (*min)(DeviceRecord*), V* (*max)(DeviceRecord*), int (*set)(DeviceRecord*, V*))
{
    const bool hasGet = isBound(get), hasMin = isBound(min), hasMax = isBound(max), hasSet = isBound(set);
    if (listModeVisit(hasGet || hasMin || hasMax || hasSet))
        return;
    if (mode == SCPI_MODE_QUERY) {
        query(leaf, hasGet, hasMin, hasMax, [&](Which which) {
            // Formatted right after the call and before another operation runs, so a place shared
            // between the operations still holds this value.
            const V* value = which == Which::Get ? get(device) : which == Which::Min ? min(device) : max(device);
            return answerWith(leaf, [&](char* buf, size_t size, size_t* len) {
                return conv.format(value, buf, size, len);
            });
        });
        return;
    }
    if (mode != SCPI_MODE_COMMAND || !hasSet)
        return;
    // Copied at once: the operations may hand out one shared place.
    std::optional<V> low = hasMin ? copyOf<V>(min(device)) : std::nullopt;
    std::optional<V> high = hasMax ? copyOf<V>(max(device)) : std::nullopt;
    char* p = nullptr;
    int rc = _scpi_getParameters(leaf.parameters, 1, &p);
    if (rc != 0) {
        *leaf.error = rc;
        return;
    }
    // The operation is asked again here instead of reusing low or high. The optional stays empty
    // for text that is no keyword, for an unbound operation and for a NULL result.
    std::optional<V> bound;
    if (hasMin && scpi_isParam("MINimum", p))
        bound = copyOf<V>(min(device));
    else if (hasMax && scpi_isParam("MAXimum", p))
        bound = copyOf<V>(max(device));
    // The set operation gets the address of this local, so it must copy what it wants to keep
    // after returning.
    V value{};
    if (bound) {
        value = *bound;
    } else if ((rc = conv.parse(p, &value, conv.flags)) != 0) {
        // A bound keyword whose operation gave NULL lands here as a number.
        *leaf.error = rc;
        return;
    }
    // Without a clamp function, as for angles, the bounds answer queries and keywords but do not
    // limit a number that was sent.
    if (conv.clamp)
        conv.clamp(&value, optionalPointer(low), optionalPointer(high));
    *leaf.error = set(device, &value);
}

int parseAngle(char* text, double* value, uint32_t)
{
    return scpi_str2zr_angle(text, value);
}

int parseTime(char* text, ZrTime* value, uint32_t)
{
    return scpi_str2zr_time(text, value);
}

int parsePow(char* text, ZrPower* value, uint32_t flags)
{
    // The only pointer parser that uses the flags; they come from the caller of scpi_node_pow.
    return scpi_str2zr_pow(text, value, flags);
}

int parseFreq(char* text, ZrFrequency* value, uint32_t)
{
    return scpi_str2zr_freq(text, value);
}

// Below the minimum becomes the minimum, then above the maximum the maximum.
void clampTime(ZrTime* value, const ZrTime* low, const ZrTime* high)
{
    // Two separate checks, so the maximum has the last word: in plain numbers, value 5 with
    // minimum 10 and maximum 8 first becomes 10 and then 8.
    if (low && *value < *low)
        *value = *low;
    if (high && *value > *high)
        *value = *high;
}

// Below the minimum becomes the minimum, else above the maximum the maximum.
void clampPow(ZrPower* value, const ZrPower* low, const ZrPower* high)
{
    // The else makes the minimum final: the same value 5 with minimum 10 and maximum 8 stays at
    // 10, unlike in clampTime.
    if (low && zrpowCompare(value, low) < 0)
        *value = *low;
    else if (high && zrpowCompare(value, high) > 0)
        *value = *high;
}

void clampFreq(ZrFrequency* value, const ZrFrequency* low, const ZrFrequency* high)
{
    // Follows the rule of clampPow, with the comparison function for frequencies.
    if (low && zrfreqCompare(value, low) < 0)
        *value = *low;
    else if (high && zrfreqCompare(value, high) > 0)
        *value = *high;
}

// Has no clamp function, so an angle reaches the set operation as parsed.
const PointerConv<double> angleConv{parseAngle, scpi_zr_angle2str, nullptr, 0};
const PointerConv<ZrTime> timeConv{parseTime, scpi_zr_time2str, clampTime, 0};
const PointerConv<ZrFrequency> freqConv{parseFreq, scpi_zr_freq2str, clampFreq, 0};

// ---- booleans

template <typename I>
struct BoolOps {
    using Op = int (*)(DeviceRecord*, I);
    static int call(Op f, DeviceRecord* d, I i) { return f(d, i); }
};

// The form without an index, used when boolNode is called with its default index type.
template <>
struct BoolOps<NoIndex> {
    using Op = int (*)(DeviceRecord*);
    static int call(Op f, DeviceRecord* d, NoIndex) { return f(d); }
};

// Shared body of the two boolean handlers. Instead of one set operation there is a pair, and the
// parsed parameter chooses which of them runs. A query accepts no parameter, since a boolean has
// no bounds to ask for.
template <typename I = NoIndex>
void boolNode(Leaf leaf, int mode, DeviceRecord* device, typename BoolOps<I>::Op get, typename BoolOps<I>::Op enable,
              typename BoolOps<I>::Op disable, I index = I{})
{
    using Ops = BoolOps<I>;
    const bool hasGet = isBound(get), hasEnable = isBound(enable), hasDisable = isBound(disable);
    if (listModeVisit(hasGet || hasEnable || hasDisable))
        return;
    if (mode == SCPI_MODE_QUERY) {
        if (!hasGet)
            return;
        // The state is read before the parameter check, so get also runs for a query that is then
        // refused.
        int value = Ops::call(get, device, index);
        int rc = _scpi_getParameters(leaf.parameters, 0);
        if (rc != 0) {
            *leaf.error = rc;
            return;
        }
        *leaf.error = answerWith(leaf, [&](char* buf, size_t size, size_t* len) {
            return scpi_bool2str(value, buf, size, len);
        });
        return;
    }
    // Both directions must be bound; with only one of them the command does nothing and the error
    // keeps its entry value.
    if (mode != SCPI_MODE_COMMAND || !hasEnable || !hasDisable)
        return;
    char* p = nullptr;
    int rc = _scpi_getParameters(leaf.parameters, 1, &p);
    uint8_t on = 0;
    // The text is converted only when exactly one parameter was found, so p is set; both kinds of
    // failure then leave through the same check.
    if (rc == 0)
        rc = scpi_str2bool(p, &on);
    if (rc != 0) {
        *leaf.error = rc;
        return;
    }
    *leaf.error = Ops::call(on ? enable : disable, device, index);
}

bool isBlankChar(char c)
{
    // The newline is left out on purpose of the caller's loop: it ends a string parameter and must
    // not be skipped as leading space.
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

void scpi_node_double(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                      DeviceRecord* device, double (*get)(DeviceRecord*), double (*min)(DeviceRecord*),
                      double (*max)(DeviceRecord*), int (*set)(DeviceRecord*, double))
{
    // The entry error is copied into the Leaf before the template can overwrite it through the
    // pointer; the other handlers build their Leaf the same way.
    valueNode<double>(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, doubleConv, device, get, min,
              max, set);
}

void scpi_node_index_double(int* error, int mode, char* parameters, char* answer, int answerSize,
                            int* answerLength, DeviceRecord* device, int index, double (*get)(DeviceRecord*, int),
                            double (*min)(DeviceRecord*, int), double (*max)(DeviceRecord*, int),
                            int (*set)(DeviceRecord*, int, double))
{
    // The index is handed to each operation as given, so its valid range is a matter for the
    // operations.
    valueNode<double, int>(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, doubleConv,
                           device, get, min, max, set, index);
}

void scpi_node_dblunit(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                       DeviceRecord* device, const ScpiUnitTable* units, double (*get)(DeviceRecord*),
                       double (*min)(DeviceRecord*), double (*max)(DeviceRecord*), int (*set)(DeviceRecord*, double))
{
    // Built for each call because the unit table is an argument; it only has to live until
    // valueNode returns. Answers use the fixed format, unlike those of scpi_node_double.
    const ValueConv<double> conv{parseDoubleUnit, formatDoubleFixed, -DBL_MAX, DBL_MAX, units};
    valueNode<double>(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, conv, device, get, min, max,
              set);
}

void scpi_node_float(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                     DeviceRecord* device, float (*get)(DeviceRecord*), float (*min)(DeviceRecord*),
                     float (*max)(DeviceRecord*), int (*set)(DeviceRecord*, float))
{
    valueNode<float>(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, floatConv, device, get, min,
              max, set);
}

void scpi_node_index_float(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                           DeviceRecord* device, int index, float (*get)(DeviceRecord*, int),
                           float (*min)(DeviceRecord*, int), float (*max)(DeviceRecord*, int),
                           int (*set)(DeviceRecord*, int, float))
{
    // Uses the conversion that parses through a double, where scpi_node_float parses directly to
    // float.
    valueNode<float, int>(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, indexFloatConv,
                          device, get, min, max, set, index);
}

void scpi_node_int32(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                     DeviceRecord* device, int32_t (*get)(DeviceRecord*), int32_t (*min)(DeviceRecord*),
                     int32_t (*max)(DeviceRecord*), int (*set)(DeviceRecord*, int32_t))
{
    valueNode<int32_t>(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, int32Conv, device, get, min,
              max, set);
}

void scpi_node_int(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                   DeviceRecord* device, int32_t (*get)(DeviceRecord*), int32_t (*min)(DeviceRecord*),
                   int32_t (*max)(DeviceRecord*), int (*set)(DeviceRecord*, int32_t))
{
    // Same value type as scpi_node_int32, but with the conversion that has no fallback limits.
    valueNode<int32_t>(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, intConv, device, get, min,
              max, set);
}

void scpi_node_uint32(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                      DeviceRecord* device, uint32_t (*get)(DeviceRecord*), uint32_t (*min)(DeviceRecord*),
                      uint32_t (*max)(DeviceRecord*), int (*set)(DeviceRecord*, uint32_t))
{
    valueNode<uint32_t>(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, uint32Conv, device, get, min,
              max, set);
}

void scpi_node_index_uint32(int* error, int mode, char* parameters, char* answer, int answerSize,
                            int* answerLength, DeviceRecord* device, int index, uint32_t (*get)(DeviceRecord*, int),
                            uint32_t (*min)(DeviceRecord*, int), uint32_t (*max)(DeviceRecord*, int),
                            int (*set)(DeviceRecord*, int, uint32_t))
{
    valueNode<uint32_t, int>(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, uint32Conv,
                             device, get, min, max, set, index);
}

void scpi_node_uint64(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                      DeviceRecord* device, uint64_t (*get)(DeviceRecord*), uint64_t (*min)(DeviceRecord*),
                      uint64_t (*max)(DeviceRecord*), int (*set)(DeviceRecord*, uint64_t))
{
    valueNode<uint64_t>(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, uint64Conv, device, get, min,
              max, set);
}

void scpi_node_angle(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                     DeviceRecord* device, double* (*get)(DeviceRecord*), double* (*min)(DeviceRecord*),
                     double* (*max)(DeviceRecord*), int (*set)(DeviceRecord*, double*))
{
    // The value type is deduced from the conversion and the operations, so all of them must agree
    // on double.
    pointerNode(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, angleConv, device, get, min,
                max, set);
}

void scpi_node_time(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                    DeviceRecord* device, ZrTime* (*get)(DeviceRecord*), ZrTime* (*min)(DeviceRecord*),
                    ZrTime* (*max)(DeviceRecord*), int (*set)(DeviceRecord*, ZrTime*))
{
    pointerNode(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, timeConv, device, get, min,
                max, set);
}

void scpi_node_pow(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                   DeviceRecord* device, uint32_t flags, ZrPower* (*get)(DeviceRecord*),
                   ZrPower* (*min)(DeviceRecord*), ZrPower* (*max)(DeviceRecord*), int (*set)(DeviceRecord*, ZrPower*))
{
    // Built for each call because the flags are an argument; they affect parsing only, not the
    // answer.
    const PointerConv<ZrPower> conv{parsePow, scpi_zr_pow2str, clampPow, flags};
    pointerNode(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, conv, device, get, min, max,
                set);
}

void scpi_node_freq(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                    DeviceRecord* device, ZrFrequency* (*get)(DeviceRecord*), ZrFrequency* (*min)(DeviceRecord*),
                    ZrFrequency* (*max)(DeviceRecord*), int (*set)(DeviceRecord*, ZrFrequency*))
{
    pointerNode(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, freqConv, device, get, min,
                max, set);
}

void scpi_node_bool(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                    DeviceRecord* device, int (*get)(DeviceRecord*), int (*enable)(DeviceRecord*),
                    int (*disable)(DeviceRecord*))
{
    // The empty angle brackets select NoIndex, which leads to the operations that take only the
    // device.
    boolNode<>(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, device, get, enable, disable);
}

void scpi_node_index_bool(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                          DeviceRecord* device, int index, int (*get)(DeviceRecord*, int),
                          int (*enable)(DeviceRecord*, int), int (*disable)(DeviceRecord*, int))
{
    boolNode<int>(Leaf{error, *error, parameters, answer, answerSize, answerLength}, mode, device, get, enable,
                  disable, index);
}

// Passes text between the parameter area and the device through a local buffer. It takes the
// parameters as raw text instead of splitting them, so commas and quotes stay part of the string.
void scpi_node_string(int* error, int mode, char* parameters, char* answer, int answerSize, int* answerLength,
                      DeviceRecord* device, int (*get)(DeviceRecord*, char*, int*),
                      int (*set)(DeviceRecord*, const char*, int))
{
    const Leaf leaf{error, *error, parameters, answer, answerSize, answerLength};
    const bool hasGet = isBound(get), hasSet = isBound(set);
    if (listModeVisit(hasGet || hasSet))
        return;
    char buffer[SCPI_NODE_STRING_SIZE];
    if (mode == SCPI_MODE_QUERY) {
        if (!hasGet)
            return;
        // A getter that reports success without writing then gives an empty string. The answer
        // ends at the NUL in the buffer; the length the getter reports is not used.
        buffer[0] = '\0';
        int length = 0;
        // A failing getter is no error for the client: the answer is the word none and the error
        // is set to 0, even over the formatter's own result.
        if (get(device, buffer, &length) != 0) {
            answerWith(leaf, [](char* buf, size_t size, size_t* len) { return scpi_buffer2str("none", buf, size, len); });
            *error = 0;
            return;
        }
        // A getter that filled the whole buffer is cut, never read past.
        buffer[SCPI_NODE_STRING_SIZE - 1] = '\0';
        *error = answerWith(leaf, [&](char* buf, size_t size, size_t* len) {
            return scpi_buffer2str(buffer, buf, size, len);
        });
        return;
    }
    if (mode != SCPI_MODE_COMMAND || !hasSet)
        return;
    // Absent or empty text is a missing parameter (-109). Text of blanks alone passes this test
    // and is set as an empty string of length 0.
    if (!parameters || !*parameters) {
        *error = -109;
        return;
    }
    const char* text = parameters;
    while (isBlankChar(*text))
        text++;
    int length = 0;
    // Stops at the NUL, at a newline or when only the terminator still fits; longer text is cut
    // there. Two blanks, LAB 1 and a newline give LAB 1 with length 5, while blanks before the
    // newline would be kept.
    while (text[length] && text[length] != '\n' && length < SCPI_NODE_STRING_SIZE - 1)
        length++;
    memcpy(buffer, text, size_t(length));
    // Terminated as well as counted, so set can use either form; the buffer is local, so set must
    // copy text it wants to keep.
    buffer[length] = '\0';
    *error = set(device, buffer, length);
}

/*
 * Turns device state into text lines for the front panel. A generated entry point hands its row of
 * pushRows to hcupdate_runPush, which picks a typed helper by the row's kind; the helper calls the
 * bound operation, writes "header value" into a PanelLine on the stack and passes it to
 * Zrhc_writeAsync in one piece. hcupdate_settings walks the groups of pushes in a fixed order, and
 * hcupdate_constants sends the MIN and MAX lines from the limit rows. Both go through zrhcs, which
 * Zrhcupdate_init has to set first; until then lines are dropped.
 */
#include "remote/panel/zrhcupdate.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "remote/links/zrsocket.h"
#include "remote/panel/hcupdate_table.h"
#include "remote/panel/zrhc.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/statusregister.h"
#include "remote/scpi/zr_event.h"

// The panel record that the pushes write to, shared with the display flag and the EEPROM query in
// zrhc.cpp. It is null until Zrhcupdate_init; Zrhc_connected counts null as closed, so an early
// push sends nothing instead of failing.
Zrhc* zrhcs = nullptr;

namespace {

// A line to the panel: at most 1,023 characters, so that it still takes its
// newline within 1,024 bytes. Built on the caller's stack; longer text is cut.
constexpr size_t LINE_SIZE = 1024;
// Headers with their number filled in, and the limit headers.
constexpr size_t HEADER_SIZE = 64;

// Builds one line and sends it with a single write. Since the text is complete before the panel
// mutex is taken, lines pushed from several threads cannot mix. Invariant: length stays at or
// below LINE_SIZE - 1, which leaves one byte for the newline.
struct PanelLine {
    // Not cleared, and append leaves no NUL behind its text; length alone says where the line
    // ends.
    char bytes[LINE_SIZE];
    size_t length = 0;

    // Copies text as it stands, so a percent sign in it has no effect. The text must not be null.
    // What passes 1,023 characters is dropped silently.
    void append(const char* text)
    {
        while (*text && length < LINE_SIZE - 1)
            bytes[length++] = *text++;
    }

    // Appends formatted text behind what is already there, so a line can be built in several
    // calls.
    void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        // vsnprintf gets the remaining room including its NUL and returns the length the whole
        // text would have had, not what it stored. Hence the clamp below: with length 1000 and a
        // text of 50, n is 50, 22 + 1 characters fit, and length becomes 1023 instead of 1050.
        int n = vsnprintf(bytes + length, LINE_SIZE - length, format, args);
        va_end(args);
        if (n > 0)
            length = length + size_t(n) < LINE_SIZE - 1 ? length + size_t(n) : LINE_SIZE - 1;
    }

    // One write of the text and its newline; 0 whether it went out or not.
    int send()
    {
        // The newline replaces the terminating NUL, if there is one. At the maximum length of 1023
        // this is the last byte of the array, and the write is then 1,024 bytes long.
        bytes[length] = '\n';
        Zrhc_writeAsync(zrhcs, int(length + 1), bytes);
        return 0;
    }
};

// ---- the typed helpers' common steps

template <typename Op>
bool usable(Op op)
{
    // The panel is checked before the slot, and both before the operation runs, so without a panel
    // the device is not asked at all.
    return Zrhc_connected(zrhcs) && isBound(op);
}

// "header value": the value as the formatter writes it behind the blank.
template <typename R, typename Format>
int pushValue(const char* header, R (*op)(DeviceRecord*), DeviceRecord* device, Format format)
{
    // -1 means that nothing was sent because the record is closed or the operation is unbound.
    // Once past this check the result is 0, even if the write itself fails.
    if (!usable(op))
        return -1;
    PanelLine line;
    line.appendf("%s ", header);
    // The operation runs once and its result goes straight to the formatter. A formatter that
    // writes nothing still leaves a line to send: the header and its blank.
    format(line, op(device));
    return line.send();
}

void appendReal(PanelLine& line, double value)
{
    // Fixed notation with nine decimals, without an exponent: 1.5 becomes "1.500000000", and a
    // value below 0.0000000005 becomes "0.000000000".
    line.appendf("%.9lf", value);
}

// Fills a numbered header or member line ("MF%i:OUTP:STAT" with n).
const char* numbered(const char* pattern, bool isNumbered, int n, char (&buffer)[HEADER_SIZE])
{
    // A plain row hands back its own string and leaves the buffer alone, so the result may point
    // to either; use it before the buffer is filled again.
    if (!isNumbered)
        return pattern;
    // The pattern is used as the format string, which is why it has to come from the table and
    // hold exactly one "%i". With n = 2, "MF%i:OUTP:STAT" gives "MF2:OUTP:STAT".
    snprintf(buffer, sizeof buffer, pattern, n);
    return buffer;
}

}  // namespace

// Connects the pushes to the panel record and registers the link pushes with the event code. The
// record is not opened or owned here, so it must outlive its use through zrhcs.
void Zrhcupdate_init(Zrhc* hc)
{
    // Filled by position, so the order has to match the fields of ZrEventPanelPushes: connect
    // before disconnect, for LAN, USB and GPIB. It is static because its address is handed out and
    // must stay valid after the return.
    static constexpr ZrEventPanelPushes linkPushes = {
        hcupdate_connectLan,  hcupdate_disconnectLan,  hcupdate_connectUsb,
        hcupdate_disconnectUsb, hcupdate_connectGpib, hcupdate_disconnectGpib,
    };
    // Set before the pushes are registered, so a link event that arrives right afterwards already
    // finds the record.
    zrhcs = hc;
    zr_event_setPanelPushes(&linkPushes);
}

// ---- senders

int hcupdate(const char* text)
{
    // A null text becomes an empty line: the panel gets a lone newline.
    return Zrhcupdate(text ? text : "");
}

// Sends one line and adds the newline itself; a text that already ends in one makes the panel see
// an empty line behind it. Unlike hcupdate it needs a text that is not null.
int Zrhcupdate(const char* line)
{
    PanelLine out;
    out.append(line);
    return out.send();
}

// Sends the bytes unchanged: no newline is added and the 1,024-byte limit of PanelLine does not
// apply. As with the lines, 0 comes back whether the write succeeded or not.
int Zrhcupdate_n(int len, const void* data)
{
    Zrhc_writeAsync(zrhcs, len, data);
    return 0;
}

// ---- typed helpers

int hcupdate_tFreq(const char* header, ZrFrequency* (*op)(DeviceRecord*), DeviceRecord* device)
{
    // The SCPI converter makes the text. On a null frequency or a failed conversion nothing is
    // appended, so the panel gets the header with an empty value.
    return pushValue(header, op, device, [](PanelLine& line, ZrFrequency* value) {
        char text[64];
        size_t length;
        if (value && scpi_zr_freq2str(value, text, sizeof text, &length) == 0)
            line.append(text);
    });
}

int hcupdate_tPow(const char* header, ZrPower* (*op)(DeviceRecord*), DeviceRecord* device)
{
    // Two decimals, so a power of -10 goes out as "-10.00". A null pointer is sent as "0", which
    // the panel cannot tell from a real zero by its value, only by the missing decimals.
    return pushValue(header, op, device, [](PanelLine& line, ZrPower* value) {
        if (value)
            line.appendf("%.2f", double(*value));
        else
            line.append("0");
    });
}

int hcupdate_tTime(const char* header, ZrTime* (*op)(DeviceRecord*), DeviceRecord* device)
{
    // A present time has nine decimals, 0.001 becoming "0.001000000"; a null pointer is sent as
    // "0.0".
    return pushValue(header, op, device, [](PanelLine& line, ZrTime* value) {
        if (value)
            appendReal(line, *value);
        else
            line.append("0.0");
    });
}

int hcupdate_tDouble(const char* header, double (*op)(DeviceRecord*), DeviceRecord* device)
{
    // The operation returns its number by value, so there is no null case and appendReal serves
    // directly as the formatter.
    return pushValue(header, op, device, appendReal);
}

// Not reachable from the table, because HcKind has no float kind; callers pass the operation
// directly.
int hcupdate_tFloat(const char* header, float (*op)(DeviceRecord*), DeviceRecord* device)
{
    // Widening to double keeps the float's rounding error, and nine decimals can show it: 0.1f
    // goes out as "0.100000001".
    return pushValue(header, op, device, [](PanelLine& line, float value) { appendReal(line, double(value)); });
}

int hcupdate_tAngle(const char* header, double* (*op)(DeviceRecord*), DeviceRecord* device)
{
    // The operation returns a pointer. When it is null the value stays empty, unlike powers and
    // times, which send a zero.
    return pushValue(header, op, device, [](PanelLine& line, double* value) {
        if (value)
            appendReal(line, *value);
    });
}

// Sends a list in one line, "header a, b, c", from two operations: one for the number of items,
// one for the array. Both must be bound, else -1 and neither is called.
int hcupdate_tDoubleArray(const char* header, int (*count)(DeviceRecord*), double* (*array)(DeviceRecord*),
                          DeviceRecord* device)
{
    if (!usable(count) || !isBound(array))
        return -1;
    PanelLine line;
    line.appendf("%s ", header);
    int n = count(device);
    const double* items = array(device);
    // The separator stands before each item but the first. A null array or a count of zero or less
    // leaves the header with an empty value. A long list is cut without notice, possibly inside a
    // number: behind a header of 10 characters, 78 items such as 0.500000000 fill the 1,023
    // characters exactly (11 + 78 * 11 + 77 * 2 = 1023).
    for (int i = 0; items && i < n; i++)
        line.appendf(i ? ", %.9lf" : "%.9lf", items[i]);
    return line.send();
}

int hcupdate_tUint32(const char* header, uint32_t (*op)(DeviceRecord*), DeviceRecord* device)
{
    // Unsigned, so counts from 2^31 upwards do not turn negative.
    return pushValue(header, op, device, [](PanelLine& line, uint32_t value) { line.appendf("%u", value); });
}

int hcupdate_tState(const char* header, int (*op)(DeviceRecord*), DeviceRecord* device)
{
    // The integer goes out as the operation returned it, with its sign; it is not reduced to 0 or
    // 1 as sendFlag does.
    return pushValue(header, op, device, [](PanelLine& line, int value) { line.appendf("%d", value); });
}

// Does not use pushValue, because the operation fills a buffer instead of returning its value.
int hcupdate_tString(const char* header, int (*op)(DeviceRecord*, char*, int*), DeviceRecord* device)
{
    if (!usable(op))
        return -1;
    // The text operation gets the room the query's handler gives it, cleared;
    // what does not fit the line behind the header is cut.
    char text[LINE_SIZE] = {};
    // The operation requires this argument, but the length is not read afterwards; the NUL decides
    // where the text ends.
    int length = 0;
    op(device, text, &length);
    // Ends the text even if the operation filled the whole buffer, since the "%s" below reads up
    // to a NUL.
    text[sizeof text - 1] = 0;
    PanelLine line;
    // No quotes are added here; an operation whose text needs them has to supply them.
    line.appendf("%s %s", header, text);
    return line.send();
}

// One candidate of an enumerated setting: the line is sent when its predicate holds. 0 therefore
// means that the predicate could be asked, not that a line went out.
int hcupdate_tEnumMember(const char* memberLine, int (*predicate)(DeviceRecord*), DeviceRecord* device)
{
    if (!usable(predicate))
        return -1;
    if (predicate(device))
        Zrhcupdate(memberLine);
    return 0;
}

// ---- the table

namespace {

// The value of a row's numbered field, chosen by pasting the row's form, PLAIN or NUMBERED, onto
// the common prefix. A new form in the list needs its own constant here, and its own parameter and
// number macros further down.
constexpr bool HCUPDATE_NUMBERED_PLAIN = false;
constexpr bool HCUPDATE_NUMBERED_NUMBERED = true;
// Takes the address of the operation slot, not its value: the table is fixed at build time, while
// the slot is bound at start-up. The predicate is read through this address at each push.
#define HC_MEMBER(line, predicate) HcMember{line, &predicate}

// The members of the enumerated rows.
#define HC_PUSH(push, kind, header, slot, form)
// First pass over the list. It emits one array, push##_members, for each enumerated row; the table
// below refers to it by that name, so this pass has to come first.
#define HC_ENUM(push, form, ...) constexpr HcMember push##_members[] = {__VA_ARGS__};
#define HC_ENUM_SELECTING(push, select, ...) constexpr HcMember push##_members[] = {__VA_ARGS__};
// Empty rows and fixed lines have no members, so they expand to nothing in this pass.
#define HC_EMPTY(push)
// Stays defined until the table is finished, so the next two passes skip the fixed lines as well.
// These therefore get neither an id nor a row.
#define HC_LINE(push, text, params, trace)
#include "remote/panel/hcupdate_pushes.def"
#undef HC_PUSH
#undef HC_ENUM
#undef HC_ENUM_SELECTING
#undef HC_EMPTY

// Second pass: one id per row. Ids and rows come from the same list in the same order, so
// pushRows[HC_ID_x] is the row of push x. A macro that emits an id here must emit a row below, or
// later ids would point to the wrong rows.
enum HcPushId : int {
#define HC_PUSH(push, kind, header, slot, form) HC_ID_##push,
#define HC_ENUM(push, form, ...) HC_ID_##push,
#define HC_ENUM_SELECTING(push, select, ...) HC_ID_##push,
// Empty rows take an id too, because they also take a place in the table.
#define HC_EMPTY(push) HC_ID_##push,
#include "remote/panel/hcupdate_pushes.def"
#undef HC_PUSH
#undef HC_ENUM
#undef HC_ENUM_SELECTING
#undef HC_EMPTY
    // Last in the enum, so its value is the number of rows and gives the table its size.
    HC_PUSH_COUNT
};

// Third pass: the rows themselves, fields in the order of HcPushRow. A single-value row has a
// header and a slot and no members; an enumerated row has members instead, and a selecting one
// also the address of its select operation and is numbered without stating a form. hc_slot stops
// the build if a slot does not fit its kind.
constexpr HcPushRow pushRows[HC_PUSH_COUNT] = {
#define HC_PUSH(push, kind, header, slot, form) \
    {#push, HcKind::kind, header, hc_slot<HcKind::kind>(&slot), HCUPDATE_NUMBERED_##form, {}, nullptr},
#define HC_ENUM(push, form, ...) \
    {#push, HcKind::Enum, nullptr, {HcKind::Enum, {}}, HCUPDATE_NUMBERED_##form, push##_members, nullptr},
#define HC_ENUM_SELECTING(push, select, ...) \
    {#push, HcKind::Enum, nullptr, {HcKind::Enum, {}}, true, push##_members, &select},
#define HC_EMPTY(push) {#push, HcKind::Empty, nullptr, {HcKind::Empty, {}}, false, {}, nullptr},
#include "remote/panel/hcupdate_pushes.def"
#undef HC_PUSH
#undef HC_ENUM
#undef HC_ENUM_SELECTING
#undef HC_EMPTY
};
#undef HC_LINE
#undef HC_MEMBER

}  // namespace

// Gives tests and other callers the table, although the array itself is local to this unit.
const std::span<const HcPushRow> hcupdate_pushRows{pushRows};

// Reads the operation through the slot's address at the moment of the call, so a slot bound or
// changed since the last push takes effect. The kind says which union member is valid; hc_slot
// sets both together.
int hcupdate_sendSlot(const char* header, const HcSlot& slot, DeviceRecord* device)
{
    switch (slot.kind) {
    case HcKind::Freq:
        return hcupdate_tFreq(header, *slot.freq, device);
    case HcKind::Pow:
        return hcupdate_tPow(header, *slot.pow, device);
    case HcKind::Time:
        return hcupdate_tTime(header, *slot.time, device);
    case HcKind::Double:
        return hcupdate_tDouble(header, *slot.real, device);
    case HcKind::Angle:
        return hcupdate_tAngle(header, *slot.angle, device);
    case HcKind::Uint32:
        return hcupdate_tUint32(header, *slot.count, device);
    case HcKind::State:
        return hcupdate_tState(header, *slot.state, device);
    case HcKind::String:
        return hcupdate_tString(header, *slot.text, device);
    case HcKind::Enum:
    case HcKind::Empty:
        break;
    }
    // Enumerated and empty kinds have no single value to send. A kind added to HcKind without a
    // case above ends up here as well.
    return -1;
}

// Enumerated rows return 0 whatever their members did; single-value rows pass on the helper's 0 or
// -1. For plain rows n has no effect on the text.
int hcupdate_runPush(const HcPushRow& row, DeviceRecord* device, int n)
{
    // Room for one filled-in header or member line. It is reused for each member, which works
    // because the line has been sent before the next one is written.
    char buffer[HEADER_SIZE];
    if (row.kind == HcKind::Empty)
        return 0;
    // The slot is meaningful for single-value rows only, so these leave here and enumerated rows
    // go on to the members.
    if (row.kind != HcKind::Enum)
        return hcupdate_sendSlot(numbered(row.header, row.numbered, n, buffer), row.slot, device);
    // The input is selected even when that operation is unbound (its default
    // only counts the call).
    if (row.select) {
        // The selection has to come before the members, because their predicates take no number
        // and answer for the input selected last. The value received here is not used.
        int selected = 0;
        op_callAny(*row.select, &selected, device, n);
    }
    // The loop does not stop at the first match: if several predicates hold, several lines go out,
    // in the order of the list. An unbound predicate is skipped, since the -1 of the helper is
    // ignored.
    for (const HcMember& member : row.members)
        hcupdate_tEnumMember(numbered(member.line, row.numbered, n, buffer), *member.predicate, device);
    return 0;
}

// ---- the entry points of the rows and the fixed lines

#define HCUPDATE_PARAMS_PLAIN (DeviceRecord * device)
// Parameter lists and number arguments are picked by pasting the form as well. A NUMBERED row x
// thus becomes int x(DeviceRecord* device, int n) and passes n on; a PLAIN one takes the device
// alone and passes 0.
#define HCUPDATE_PARAMS_NUMBERED (DeviceRecord * device, int n)
#define HCUPDATE_NUMBER_PLAIN 0
#define HCUPDATE_NUMBER_NUMBERED n
#define HCUPDATE_LINE_VOID (void)
#define HCUPDATE_LINE_DEVICE (DeviceRecord*)
// Carries its own semicolon, so that the quiet variant can expand to nothing in front of the
// return statement of HC_LINE.
#define HCUPDATE_TRACE_TRACED(push) printd("%s()\n", #push);
#define HCUPDATE_TRACE_QUIET(push)
// Fourth pass over the list, now producing the functions. Kind, header and slot are unused here,
// because the function finds them in its row.
#define HC_PUSH(push, kind, header, slot, form)              \
    int push HCUPDATE_PARAMS_##form                          \
    {                                                        \
        return hcupdate_runPush(pushRows[HC_ID_##push], device, HCUPDATE_NUMBER_##form); \
    }
// The dash merely fills the slot argument, which HC_PUSH does not use in this pass; the members
// are already in the table.
#define HC_ENUM(push, form, ...) HC_PUSH(push, Enum, nullptr, -, form)
#define HC_ENUM_SELECTING(push, select, ...) HC_PUSH(push, Enum, nullptr, -, NUMBERED)
// The function exists so that callers and step lists can name it, but it sends nothing and does
// not consult its row.
#define HC_EMPTY(push)       \
    int push(DeviceRecord*) \
    {                        \
        return 0;            \
    }
// A fixed line has no row: its text goes straight to hcupdate. The params argument decides whether
// the function takes a device, which it would ignore, and trace whether its name is printed first.
#define HC_LINE(push, text, params, trace) \
    int push HCUPDATE_LINE_##params        \
    {                                      \
        HCUPDATE_TRACE_##trace(push) return hcupdate(text); \
    }
#include "remote/panel/hcupdate_pushes.def"
#undef HC_PUSH
#undef HC_ENUM
#undef HC_ENUM_SELECTING
#undef HC_EMPTY
#undef HC_LINE

// ---- pushes that build their own line

namespace {

// "header 1" or "header 0" from a predicate; -1 when it is unbound.
int sendFlag(const char* header, int (*predicate)(DeviceRecord*), DeviceRecord* device)
{
    // Only the slot is checked, not the panel. On a closed record the predicate still runs, the
    // write drops the line and the result is 0, where the typed helpers give -1.
    if (!isBound(predicate))
        return -1;
    PanelLine line;
    // Any nonzero answer is sent as 1.
    line.appendf("%s %d", header, predicate(device) ? 1 : 0);
    return line.send();
}

// Counts an unbound predicate as false, so that a choice between several can fall through to its
// default.
bool holds(int (*predicate)(DeviceRecord*), DeviceRecord* device)
{
    return isBound(predicate) && predicate(device);
}

}  // namespace

int hcupdate_displayState(DeviceRecord*)
{
    // A closed record also counts as disabled, but the line then goes nowhere anyway.
    return hcupdate(hcupdate_isDisplayEnabled() ? "DISP:ENAB 1" : "DISP:ENAB 0");
}

int hcupdate_batteryState(int level)
{
    PanelLine line;
    line.appendf("BATT %d", level);
    return line.send();
}

// Sends the given address in quotes; null stands for the device's own address, which is looked up
// at the time of the call. The whole-state push relies on that.
int hcupdate_ipAddress(const char* address)
{
    char own[32];
    if (!address) {
        ZrsocketGetMyAddr(own);
        address = own;
    }
    PanelLine line;
    line.appendf("SYST:COMM:SOCK:ADDR \"%s\"", address);
    return line.send();
}

int hcupdate_gpibAddress(DeviceRecord*)
{
    // A device without GPIB is no error: nothing is sent and the result is 0.
    if (!device_config_usesGPIB())
        return 0;
    char address[32];
    device_config_getGPIBaddr(address, sizeof address);
    PanelLine line;
    line.appendf("SYST:COMM:GPIB:ADDR %s", address);
    return line.send();
}

int hcupdate_roscOutp(DeviceRecord* device)
{
    return sendFlag("ROSC:OUTP", Device_isReferenceOutputEnabled, device);
}

int hcupdate_roscLock(DeviceRecord* device)
{
    return sendFlag("ROSC:LOCK", Device_isReferencePhaselocked, device);
}

// Sends exactly one of three sources. The variable external reference is asked first, so it wins
// if both predicates hold; INT is the answer when neither holds, which includes both being
// unbound.
int hcupdate_roscSour(DeviceRecord* device)
{
    if (holds(Device_isReferenceSourceExternalVariable, device))
        return hcupdate("ROSC:SOUR EXTV");
    if (holds(Device_isReferenceSourceExternal, device))
        return hcupdate("ROSC:SOUR EXT");
    return hcupdate("ROSC:SOUR INT");
}

int Zrhcupdate_sn(DeviceRecord* device)
{
    // An unbound operation and a null name both end up as "undefined".
    const char* name = isBound(Device_getName) ? Device_getName(device) : nullptr;
    // The panel's identity line carries its own newline, so the panel gets
    // an empty line behind it; a name longer than the 64 bytes allow is cut.
    char line[64];
    // The fixed characters take 13 of the 63 available, so serial number and name share 50. If
    // they need more, the line's own newline is cut off too, and the one that Zrhcupdate adds ends
    // the line.
    snprintf(line, sizeof line, "mserial-no=%s?%s\n", device_config_getSN(), name ? name : "undefined");
    return Zrhcupdate(line);
}

// Sends the option string in quotes. It is fetched anew at each call, and an empty string still
// goes out as a pair of quotes.
int hcupdate_options(void)
{
    printd("hcupdate_options()\n");
    char options[128] = "";
    device_config_getOptionsString(options);
    printd("initialize() : sending initalizing options to FP <%s>\n", options);
    PanelLine line;
    line.appendf("*OPT \"%s\"", options);
    return line.send();
}

// Updates one condition bit of the pulse modulation status register and tells the panel when that
// changed it. Without a register block neither happens.
void hcupdate_pulseTrainStatus(DeviceRecord* device, uint16_t bit, int set)
{
    struct Pushes {
        uint16_t bit;
        int (*set)(DeviceRecord*);
        int (*clear)(DeviceRecord*);
    };
    // Pairs each status bit with the pushes that report it set and cleared. A bit without an entry
    // is still kept in the register, but the panel hears nothing of it.
    static constexpr Pushes pushes[] = {
        {QUESTIONABLE_MODULATION_PULSE_PER, hcupdate_setQuesModPulmPer, hcupdate_clearQuesModPulmPer},
        {QUESTIONABLE_MODULATION_PULSE_SPAC, hcupdate_setQuesModPulmSpac, hcupdate_clearQuesModPulmSpac},
        {QUESTIONABLE_MODULATION_PULSE_WIDT, hcupdate_setQuesModPulmWidt, hcupdate_clearQuesModPulmWidt},
    };
    DeviceStatusRegisters* block = isBound(Device_getStatusRegisters) ? Device_getStatusRegisters(device) : nullptr;
    if (!block)
        return;
    StatusRegister* reg = &block->registers[STATUS_QUESTIONABLE_PULSE_MODULATION];
    // Has to be read before the update below, which would otherwise hide whether the bit changed.
    bool was = (statusregister_getCondition(reg) & bit) != 0;
    if (set)
        statusregister_set(reg, bit);
    else
        statusregister_clear(reg, bit);
    // Only a change reaches the panel.
    if (was == (set != 0))
        return;
    // The comparison is for equality, so the caller passes one bit per call; a mask of two bits
    // would match no entry.
    for (const Pushes& p : pushes)
        if (p.bit == bit)
            (set ? p.set : p.clear)(device);
}

// ---- the whole state: 26 groups of pushes in a fixed order

namespace {

// One call in a list of pushes. Exactly one of the two pointers is set, and each constructor sees
// to that; runSteps depends on it when it takes a null plain pointer to mean a numbered push.
struct SettingsStep {
    int (*plain)(DeviceRecord*);
    int (*numbered)(DeviceRecord*, int);
    int n;
    // Not explicit on purpose of use: a bare function name in the lists below converts to a step,
    // while a numbered push is written as a pair such as {hcupdate_ainGain, 1}.
    constexpr SettingsStep(int (*push)(DeviceRecord*)) : plain(push), numbered(nullptr), n(0) {}
    constexpr SettingsStep(int (*push)(DeviceRecord*, int), int number) : plain(nullptr), numbered(push), n(number) {}
};

// Runs the steps in list order and ignores their results, so a push whose operation is unbound
// does not keep the following ones from being sent.
void runSteps(std::span<const SettingsStep> steps, DeviceRecord* device)
{
    for (const SettingsStep& step : steps) {
        if (step.plain)
            step.plain(device);
        else
            step.numbered(device, step.n);
    }
}

constexpr SettingsStep rfOutputSteps[] = {
    hcupdate_rfOutputState, hcupdate_rfOutputBlanking,    hcupdate_rfOutputOffMode,
    hcupdate_powAlcState,   hcupdate_powAlcHoldState, hcupdate_powAlcHoldAutoState,
};
constexpr SettingsStep frequencySteps[] = {
    hcupdate_frequencyFixed, hcupdate_frequencyStart, hcupdate_frequencyStop, hcupdate_frequencyMode,
};
constexpr SettingsStep powerSteps[] = {
    hcupdate_powerFixed, hcupdate_powerStart, hcupdate_powerStop,     hcupdate_powerCenter,
    hcupdate_powerSpan,  hcupdate_powerMode,  hcupdate_iqCrestManual,
};
// The output and lock flags, hcupdate_roscOutp and hcupdate_roscLock, are not in this group; they
// are sent by their own calls.
constexpr SettingsStep referenceSteps[] = {hcupdate_roscExtFreq, hcupdate_roscExtVarFreq, hcupdate_roscSour};
constexpr SettingsStep triggerSteps[] = {hcupdate_triggerDelay};
constexpr SettingsStep pulseSteps[] = {
    hcupdate_pulmState,       hcupdate_pulmInternalPulseWidth, hcupdate_pulmInternalPeriod,
    hcupdate_pulmPolarity,    hcupdate_pulmSource,             hcupdate_pulmOutputVideoPolarity,
    hcupdate_pulmCount,       hcupdate_pulmModulator,          hcupdate_pulmOutputSource,
    hcupdate_pulmExternalSource, hcupdate_pulmInternalResolution,
};
constexpr SettingsStep amSteps[] = {
    hcupdate_amState, hcupdate_amInternalFrequency, hcupdate_amSensitivity, hcupdate_amDepth, hcupdate_amSource,
};
constexpr SettingsStep fmSteps[] = {
    hcupdate_fmState,   hcupdate_fmInternalFrequency, hcupdate_fmSensitivity,
    hcupdate_fmDeviation, hcupdate_fmCoupling,        hcupdate_fmSource,
};
constexpr SettingsStep pmSteps[] = {
    hcupdate_pmState, hcupdate_pmInternalFrequency, hcupdate_pmSensitivity, hcupdate_pmDeviation, hcupdate_pmSource,
};
constexpr SettingsStep chirpSteps[] = {
    hcupdate_chirpTime, hcupdate_chirpCount, hcupdate_chirpDirection, hcupdate_chirpBlanking,
};
constexpr SettingsStep vorSteps[] = {
    hcupdate_vorState,      hcupdate_vorBear,      hcupdate_vorFmInd,    hcupdate_vorAm0,
    hcupdate_vorAm1,        hcupdate_vorIdent,     hcupdate_vorIdentDepth, hcupdate_vorIdentMode,
    hcupdate_vorIdentState, hcupdate_vorIdentFreq, hcupdate_vorIdentPeriod,
};
constexpr SettingsStep glideSlopeSteps[] = {
    hcupdate_ilsGsState,      hcupdate_ilsGsAm0,        hcupdate_ilsGsAm1,          hcupdate_ilsGsDdm,
    hcupdate_ilsGsDdmPol,     hcupdate_ilsGsSdm,        hcupdate_ilsGsAm0State,     hcupdate_ilsGsAm1State,
    hcupdate_ilsGsIdentState, hcupdate_ilsGsIdent,      hcupdate_ilsGsIdentDepth,   hcupdate_ilsGsIdentMode,
};
constexpr SettingsStep localizerSteps[] = {
    hcupdate_ilsLocState,      hcupdate_ilsLocAm0,       hcupdate_ilsLocAm1,        hcupdate_ilsLocDdm,
    hcupdate_ilsLocDdmPol,     hcupdate_ilsLocSdm,       hcupdate_ilsLocAm0State,   hcupdate_ilsLocAm1State,
    hcupdate_ilsLocIdentState, hcupdate_ilsLocIdent,     hcupdate_ilsLocIdentDepth, hcupdate_ilsLocIdentMode,
    hcupdate_ilsLocIdentFreq,  hcupdate_ilsLocIdentPeriod,
};
// Run through hcupdate_dme, which can also be called alone, and not listed in settingsOrder
// directly.
constexpr SettingsStep dmeSteps[] = {
    hcupdate_dmeState,           hcupdate_dmeTriggerOutSpacing, hcupdate_dmeTriggerOutState,
    hcupdate_dmeSquitterState,   hcupdate_dmeVideoOutState,     hcupdate_dmeAddPulseSel,
    hcupdate_dmeFilter,          hcupdate_dmeMainPulseFrequency, hcupdate_dmeMainPulseWidth,
    hcupdate_dmeMainPulseRise,   hcupdate_dmeMainPulseFall,     hcupdate_dmeMainPulseSpacing,
    hcupdate_dmeIdent,           hcupdate_dmeIdentState,        hcupdate_dmeIdentMode,
    hcupdate_dmeIdentDotDuration, hcupdate_dmeIdentPeriod,      hcupdate_dmeIdentSquitterMorseState,
    hcupdate_dmeAddPulseState,   hcupdate_dmeAddPulseType,      hcupdate_dmeAddPulsePower,
    hcupdate_dmeAddPulseWidth,   hcupdate_dmeAddPulseRise,      hcupdate_dmeAddPulseFall,
    hcupdate_dmeAddPulseSpacing, hcupdate_dmeAddPulseDelay,     hcupdate_dmeEchoState,
    hcupdate_dmeEchoDelay,       hcupdate_dmeEchoAttenuation,   hcupdate_dmeInterfState,
    hcupdate_dmeInterfDelay,     hcupdate_dmeInterfAttenuation, hcupdate_dmeDeadtimeState,
    hcupdate_dmeDeadtimeDelay,
};
// Wraps the whole DME block as a single step, so a change to dmeSteps reaches both hcupdate_dme
// and the whole state.
constexpr SettingsStep dmeBlockSteps[] = {hcupdate_dme};
constexpr SettingsStep constantIqSteps[] = {
    hcupdate_iqState, hcupdate_iqI, hcupdate_iqQ, hcupdate_iqAngle, hcupdate_iqAmplitude,
};
constexpr SettingsStep arbitrarySteps[] = {
    hcupdate_bbArbWavStat,           hcupdate_arbitraryWaveformSampleRate,  hcupdate_arbitraryWaveformSampleRateAdjust,
    hcupdate_arbitraryFcpSampleRate, hcupdate_iqSegTransitionMode,          hcupdate_iqSegSource,
    hcupdate_markerBitsState,        hcupdate_arbitraryTriggerExternalDelay, hcupdate_arbTriggerExternalSlope,
    hcupdate_arbTriggerExternalSource, hcupdate_initiateArbTriggerContinuous, hcupdate_arbTriggerOutputDelay,
    hcupdate_arbTriggerOutputPWidth, hcupdate_arbTriggerOutputPolarity,      hcupdate_arbTriggerSource,
};
constexpr SettingsStep lfOutputSteps[] = {
    hcupdate_lfoState, hcupdate_lfoSource, hcupdate_lfoFrequency, hcupdate_lfoAmplitude, hcupdate_lfoShape,
};
constexpr SettingsStep sweepSteps[] = {
    hcupdate_sweepPoints,             hcupdate_sweepCount,                     hcupdate_sweepDwellTime,
    hcupdate_sweepDelayTime,          hcupdate_listCount,                      hcupdate_sweepTriggerExternalSlope,
    hcupdate_sweepTriggerExternalSource, hcupdate_initiateSweepTriggerContinuous, hcupdate_sweepTriggerOutputDelay,
    hcupdate_sweepTriggerOutputMode,  hcupdate_sweepTriggerOutputPolarity,     hcupdate_sweepTriggerSource,
};
constexpr SettingsStep fcpSteps[] = {
    hcupdate_fcpDir,      hcupdate_fcpStreamIQ,  hcupdate_fcpStreamSegment, hcupdate_fcpStreamCdw,
    hcupdate_fcpStreamPdw, hcupdate_fcpStreamOut, hcupdate_arbitraryFcp,
};
constexpr SettingsStep awgnSteps[] = {
    hcupdate_awgnState,    hcupdate_awgnCNR,         hcupdate_awgnBandwidth,
    hcupdate_awgnPowerCtrl, hcupdate_awgnCarrierPower, hcupdate_awgnNoisePower,
};
constexpr SettingsStep digitalModulationSteps[] = {
    hcupdate_dmStat,           hcupdate_dmFilterType,   hcupdate_dmPatternLength, hcupdate_dmFormat,
    hcupdate_dmFilterParameter, hcupdate_dmOversampling, hcupdate_dmSymbolrate,
};
// Gain, offset and source go out for both inputs, each with its number in the line; the state is a
// plain push and is sent once, at the end.
constexpr SettingsStep analogInputSteps[] = {
    {hcupdate_ainGain, 1},   {hcupdate_ainGain, 2},   {hcupdate_ainOffset, 1}, {hcupdate_ainOffset, 2},
    {hcupdate_ainSource, 1}, {hcupdate_ainSource, 2}, hcupdate_ainState,
};
constexpr SettingsStep analogIqSteps[] = {hcupdate_aiqSourceI, hcupdate_aiqSourceQ, hcupdate_arbAiqState};
constexpr SettingsStep pdwSteps[] = {hcupdate_pdwState};
// The same eight pushes twice, first all for number 1, then all for number 2. A new push has to be
// added to both halves.
constexpr SettingsStep multiFunctionSteps[] = {
    {hcupdate_multiFunctionState, 1},        {hcupdate_multiFunctionSource, 1},
    {hcupdate_multiFunctionPulmSource, 1},   {hcupdate_multiFunctionArbitrarySource, 1},
    {hcupdate_multiFunctionMarkerChannel, 1}, {hcupdate_multiFunctionSweepSource, 1},
    {hcupdate_multiFunctionPdwSource, 1},    {hcupdate_multiFunctionPdwMarkerSource, 1},
    {hcupdate_multiFunctionState, 2},        {hcupdate_multiFunctionSource, 2},
    {hcupdate_multiFunctionPulmSource, 2},   {hcupdate_multiFunctionArbitrarySource, 2},
    {hcupdate_multiFunctionMarkerChannel, 2}, {hcupdate_multiFunctionSweepSource, 2},
    {hcupdate_multiFunctionPdwSource, 2},    {hcupdate_multiFunctionPdwMarkerSource, 2},
};
// The lambdas adapt functions whose parameters do not fit a step. The plus sign turns each into a
// function pointer; without it, two user-defined conversions would be needed to reach
// SettingsStep, which the language does not allow. The null makes hcupdate_ipAddress look up the
// device's own address.
constexpr SettingsStep interfaceSteps[] = {
    +[](DeviceRecord*) { return hcupdate_ipAddress(nullptr); },
    hcupdate_gpibAddress,
    +[](DeviceRecord*) { return hcupdate_clearQuesPow(); },
};

// The order in which the panel receives the whole state, read row by row. Moving a group changes
// the sequence of lines on the wire; a group left out here is not sent by hcupdate_settings at
// all.
constexpr std::span<const SettingsStep> settingsOrder[] = {
    rfOutputSteps,  frequencySteps,  powerSteps,     referenceSteps,         triggerSteps,     pulseSteps,
    amSteps,        fmSteps,         pmSteps,        chirpSteps,             vorSteps,         glideSlopeSteps,
    localizerSteps, dmeBlockSteps,   constantIqSteps, arbitrarySteps,        lfOutputSteps,    sweepSteps,
    fcpSteps,       awgnSteps,       digitalModulationSteps, analogInputSteps, analogIqSteps, pdwSteps,
    multiFunctionSteps, interfaceSteps,
};
// Catches a group that was added or dropped by accident; change the number together with the list.
static_assert(std::size(settingsOrder) == 26, "the whole state has 26 groups");

// ---- the limits

constexpr bool MIN_FIRST = false;
// Value of maxFirst. Two rows use it, the AWGN carrier and noise power.
constexpr bool MAX_FIRST = true;
// One kind serves both ends of a limit, so the two operations must have the same type; hc_slot
// checks each. The kind follows the operation, not the header: AM:INT:FREQ is a Freq and
// FM:INT:FREQ a Double, so the two are formatted differently.
#define HC_LIMIT(kind, header, min, max, order) \
    {header, hc_slot<HcKind::kind>(&min), hc_slot<HcKind::kind>(&max), order}

// Four rows, hence at most eight lines, sent whatever type of panel is installed.
constexpr HcLimitRow everyPanelLimits[] = {
    HC_LIMIT(Freq, "FREQ", Device_getFrequencyMin, Device_getFrequencyMax, MIN_FIRST),
    HC_LIMIT(Freq, "FREQ:SPAN", Device_getFrequencySpanMin, Device_getFrequencySpanMax, MIN_FIRST),
    HC_LIMIT(Pow, "POW", Device_getPowerMin, Device_getPowerMax, MIN_FIRST),
    HC_LIMIT(Pow, "POW:SPAN", Device_getPowerSpanMin, Device_getPowerSpanMax, MIN_FIRST),
};

// Shared pairs: one pulse-delay pair, the single pulse width's pair for the
// double, triple and quadruple pulses, one pair for both analog inputs and
// both IQ sources; the constant-IQ limits go by "ANG" and "AMP".
constexpr HcLimitRow touchPanelLimits[] = {
    HC_LIMIT(Time, "SWE:DWEL", Device_getDwellTimeMin, Device_getDwellTimeMax, MIN_FIRST),
    HC_LIMIT(Time, "SWE:DEL", Device_getDelayTimeMin, Device_getDelayTimeMax, MIN_FIRST),
    HC_LIMIT(Time, "TRIG:DEL", Device_getTriggerDelayMin, Device_getTriggerDelayMax, MIN_FIRST),
    HC_LIMIT(Time, "PULM:INT:WIDT", Device_getPulmInternalPulseWidthMin, Device_getPulmInternalPulseWidthMax, MIN_FIRST),
    HC_LIMIT(Time, "PULM:INT:PER", Device_getPulmInternalPeriodMin, Device_getPulmInternalPeriodMax, MIN_FIRST),
    HC_LIMIT(Time, "PULM:INT:DOUB:DEL", Device_getPulseDelayMin, Device_getPulseDelayMax, MIN_FIRST),
    HC_LIMIT(Time, "PULM:INT:DOUB:WIDT", Device_getPulmInternalPulseWidthMin, Device_getPulmInternalPulseWidthMax, MIN_FIRST),
    HC_LIMIT(Time, "PULM:INT:TRIP:DEL", Device_getPulseDelayMin, Device_getPulseDelayMax, MIN_FIRST),
    HC_LIMIT(Time, "PULM:INT:TRIP:WIDT", Device_getPulmInternalPulseWidthMin, Device_getPulmInternalPulseWidthMax, MIN_FIRST),
    HC_LIMIT(Time, "PULM:INT:QUAD:WIDT", Device_getPulmInternalPulseWidthMin, Device_getPulmInternalPulseWidthMax, MIN_FIRST),
    HC_LIMIT(Freq, "AM:INT:FREQ", Device_getAmInternalFrequencyMin, Device_getAmInternalFrequencyMax, MIN_FIRST),
    HC_LIMIT(Double, "AM:DEPT", Device_getAmDepthMin, Device_getAmDepthMax, MIN_FIRST),
    HC_LIMIT(Double, "AM:SENS", Device_getAmSensitivityMin, Device_getAmSensitivityMax, MIN_FIRST),
    HC_LIMIT(Double, "FM:INT:FREQ", Device_getFmInternalFrequencyMin, Device_getFmInternalFrequencyMax, MIN_FIRST),
    HC_LIMIT(Double, "FM:DEV", Device_getFmDeviationMin, Device_getFmDeviationMax, MIN_FIRST),
    HC_LIMIT(Double, "FM:SENS", Device_getFmSensitivityMin, Device_getFmSensitivityMax, MIN_FIRST),
    HC_LIMIT(Double, "PM:INT:FREQ", Device_getPmInternalFrequencyMin, Device_getPmInternalFrequencyMax, MIN_FIRST),
    HC_LIMIT(Double, "PM:DEV", Device_getPmDeviationMin, Device_getPmDeviationMax, MIN_FIRST),
    HC_LIMIT(Double, "PM:SENS", Device_getPmSensitivityMin, Device_getPmSensitivityMax, MIN_FIRST),
    HC_LIMIT(Time, "CHIR:TIME", Device_getChirpTimeMin, Device_getChirpTimeMax, MIN_FIRST),
    HC_LIMIT(Uint32, "CHIR:COUN", Device_getChirpCountMin, Device_getChirpCountMax, MIN_FIRST),
    HC_LIMIT(Angle, "VOR:BEAR", Device_getVorBearingMin, Device_getVorBearingMax, MIN_FIRST),
    HC_LIMIT(Double, "VOR:FM:IND", Device_getVorFmIndexMin, Device_getVorFmIndexMax, MIN_FIRST),
    HC_LIMIT(Double, "VOR:AM0", Device_getVorAm0Min, Device_getVorAm0Max, MIN_FIRST),
    HC_LIMIT(Double, "VOR:AM1", Device_getVorAm1Min, Device_getVorAm1Max, MIN_FIRST),
    HC_LIMIT(Double, "VOR:IDEN:DEPT", Device_getVorIdentDepthMin, Device_getVorIdentDepthMax, MIN_FIRST),
    HC_LIMIT(Freq, "VOR:IDEN:FREQ", Device_getVorIdentFreqMin, Device_getVorIdentFreqMax, MIN_FIRST),
    HC_LIMIT(Time, "VOR:IDEN:PER", Device_getVorIdentPeriodMin, Device_getVorIdentPeriodMax, MIN_FIRST),
    HC_LIMIT(Double, "ILS:GS:AM0", Device_getIlsGsAm0Min, Device_getIlsGsAm0Max, MIN_FIRST),
    HC_LIMIT(Double, "ILS:GS:AM1", Device_getIlsGsAm1Min, Device_getIlsGsAm1Max, MIN_FIRST),
    HC_LIMIT(Double, "ILS:GS:DDM", Device_getIlsGsDdmMin, Device_getIlsGsDdmMax, MIN_FIRST),
    HC_LIMIT(Double, "ILS:GS:SDM", Device_getIlsGsSdmMin, Device_getIlsGsSdmMax, MIN_FIRST),
    HC_LIMIT(Double, "ILS:LOC:AM0", Device_getIlsLocAm0Min, Device_getIlsLocAm0Max, MIN_FIRST),
    HC_LIMIT(Double, "ILS:LOC:AM1", Device_getIlsLocAm1Min, Device_getIlsLocAm1Max, MIN_FIRST),
    HC_LIMIT(Double, "ILS:LOC:DDM", Device_getIlsLocDdmMin, Device_getIlsLocDdmMax, MIN_FIRST),
    HC_LIMIT(Double, "ILS:LOC:SDM", Device_getIlsLocSdmMin, Device_getIlsLocSdmMax, MIN_FIRST),
    HC_LIMIT(Double, "ILS:LOC:IDEN:DEPT", Device_getIlsLocIdentDepthMin, Device_getIlsLocIdentDepthMax, MIN_FIRST),
    HC_LIMIT(Freq, "ILS:LOC:IDEN:FREQ", Device_getIlsLocIdentFreqMin, Device_getIlsLocIdentFreqMax, MIN_FIRST),
    HC_LIMIT(Time, "ILS:LOC:IDEN:PER", Device_getIlsLocIdentPeriodMin, Device_getIlsLocIdentPeriodMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:TRIG:OUT:SPAC", Device_getAvioDmeTriggerOutSpacingMin, Device_getAvioDmeTriggerOutSpacingMax, MIN_FIRST),
    HC_LIMIT(Freq, "DME:FREQ", Device_getAvioDmeMainPulseFrequencyMin, Device_getAvioDmeMainPulseFrequencyMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:PWID", Device_getAvioDmeMainPulseWidthMin, Device_getAvioDmeMainPulseWidthMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:PRIS", Device_getAvioDmeMainPulseRiseMin, Device_getAvioDmeMainPulseRiseMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:PFAL", Device_getAvioDmeMainPulseFallMin, Device_getAvioDmeMainPulseFallMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:PSP", Device_getAvioDmeMainPulseSpacMin, Device_getAvioDmeMainPulseSpacMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:IDEN:PER", Device_getDmeIdentPeriodMin, Device_getDmeIdentPeriodMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:IDEN:DOT", Device_getDmeIdentDotDurationMin, Device_getDmeIdentDotDurationMax, MIN_FIRST),
    HC_LIMIT(Pow, "DME:APUL:ATT", Device_getAvioDmeAddPulseAttenuationMin, Device_getAvioDmeAddPulseAttenuationMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:APUL:PWID", Device_getAvioDmeAddPulseWidthMin, Device_getAvioDmeAddPulseWidthMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:APUL:PRIS", Device_getAvioDmeAddPulseRiseMin, Device_getAvioDmeAddPulseRiseMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:APUL:PFAL", Device_getAvioDmeAddPulseFallMin, Device_getAvioDmeAddPulseFallMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:APUL:PSP", Device_getAvioDmeAddPulseSpacMin, Device_getAvioDmeAddPulseSpacMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:APUL:DEL", Device_getAvioDmeAddPulseDelayMin, Device_getAvioDmeAddPulseDelayMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:ECHO:DEL", Device_getAvioDmeEchoDelayMin, Device_getAvioDmeEchoDelayMax, MIN_FIRST),
    HC_LIMIT(Pow, "DME:ECHO:ATT", Device_getAvioDmeEchoAttenuationMin, Device_getAvioDmeEchoAttenuationMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:INT:DEL", Device_getAvioDmeInterfDelayMin, Device_getAvioDmeInterfDelayMax, MIN_FIRST),
    HC_LIMIT(Pow, "DME:INT:ATT", Device_getAvioDmeInterfAttenuationMin, Device_getAvioDmeInterfAttenuationMax, MIN_FIRST),
    HC_LIMIT(Time, "DME:DEAD:DEL", Device_getAvioDmeDeadtimeDelayMin, Device_getAvioDmeDeadtimeDelayMax, MIN_FIRST),
    HC_LIMIT(Freq, "ROSC:EXT:FREQ", Device_getReferenceFrequencyMin, Device_getReferenceFrequencyMax, MIN_FIRST),
    HC_LIMIT(Freq, "ROSC:EXT:VAR:FREQ", Device_getReferenceFrequencyVariableMin, Device_getReferenceFrequencyVariableMax, MIN_FIRST),
    HC_LIMIT(Double, "DIAG:MOD:IQ:CIQ:I", Device_getConstantIMin, Device_getConstantIMax, MIN_FIRST),
    HC_LIMIT(Double, "DIAG:MOD:IQ:CIQ:Q", Device_getConstantQMin, Device_getConstantQMax, MIN_FIRST),
    HC_LIMIT(Double, "DIAG:MOD:IQ:CIQ:ANG", Device_getConstantAngleMin, Device_getConstantAngleMax, MIN_FIRST),
    HC_LIMIT(Double, "DIAG:MOD:IQ:CIQ:AMP", Device_getConstantAmplitudeMin, Device_getConstantAmplitudeMax, MIN_FIRST),
    HC_LIMIT(Freq, "ROSC:OUTP:FREQ", Device_getReferenceOutputFrequencyMin, Device_getReferenceOutputFrequencyMax, MIN_FIRST),
    HC_LIMIT(Freq, "BB:ARB:WAV:CLOC", Device_getArbitraryWaveformSampleRateMin, Device_getArbitraryWaveformSampleRateMax, MIN_FIRST),
    HC_LIMIT(Time, "BB:ARB:TRIG:DEL", Device_getArbitraryTriggerDelayMin, Device_getArbitraryTriggerDelayMax, MIN_FIRST),
    HC_LIMIT(Time, "BB:ARB:TRIG:OUTP:DEL", Device_getArbitraryTriggerOutputDelayMin, Device_getArbitraryTriggerOutputDelayMax, MIN_FIRST),
    HC_LIMIT(Time, "BB:ARB:TRIG:OUTP:PWID", Device_getArbitraryTriggerOutputWidthMin, Device_getArbitraryTriggerOutputWidthMax, MIN_FIRST),
    HC_LIMIT(Pow, "BB:AWGN:CNR", Device_getAwgnCnrMin, Device_getAwgnCnrMax, MIN_FIRST),
    HC_LIMIT(Freq, "BB:AWGN:BAND", Device_getAwgnBandwidthMin, Device_getAwgnBandwidthMax, MIN_FIRST),
    HC_LIMIT(Pow, "BB:AWGN:POW:CARR", Device_getAwgnCarrierPowerMin, Device_getAwgnCarrierPowerMax, MAX_FIRST),
    HC_LIMIT(Pow, "BB:AWGN:POW:NOIS", Device_getAwgnNoisePowerMin, Device_getAwgnNoisePowerMax, MAX_FIRST),
    HC_LIMIT(Uint32, "BB:DM:PATT:LENG", Device_getDmPatternLengthMin, Device_getDmPatternLengthMax, MIN_FIRST),
    HC_LIMIT(Freq, "BB:DM:SRAT", Device_getDmSymbolrateMin, Device_getDmSymbolrateMax, MIN_FIRST),
    HC_LIMIT(Double, "BB:DM:FILT:PAR", Device_getDmFilterParameterMin, Device_getDmFilterParameterMax, MIN_FIRST),
    HC_LIMIT(Uint32, "BB:DM:OSAM", Device_getDmOversamplingMin, Device_getDmOversamplingMax, MIN_FIRST),
    HC_LIMIT(Double, "AIN1:GAIN", Device_getAinGainMin, Device_getAinGainMax, MIN_FIRST),
    HC_LIMIT(Double, "AIN1:OFFS", Device_getAinOffsetMin, Device_getAinOffsetMax, MIN_FIRST),
    HC_LIMIT(Double, "AIN2:GAIN", Device_getAinGainMin, Device_getAinGainMax, MIN_FIRST),
    HC_LIMIT(Double, "AIN2:OFFS", Device_getAinOffsetMin, Device_getAinOffsetMax, MIN_FIRST),
    HC_LIMIT(Uint32, "BB:ARB:AIQ:SOUR:I", Device_getAiqSourceMin, Device_getAiqSourceMax, MIN_FIRST),
    HC_LIMIT(Uint32, "BB:ARB:AIQ:SOUR:Q", Device_getAiqSourceMin, Device_getAiqSourceMax, MIN_FIRST),
    HC_LIMIT(Freq, "BB:ARB:FCP:CLOC", Device_getArbitraryFcpSampleRateMin, Device_getArbitraryFcpSampleRateMax, MIN_FIRST),
    HC_LIMIT(Pow, "IQ:CRES:MAN", Device_getManualCrestDbMin, Device_getManualCrestDbMax, MIN_FIRST),
};
static_assert(std::size(touchPanelLimits) == 85, "the touch panel gets 85 limit rows");
#undef HC_LIMIT

// Sends both ends of one limit. For the row "FREQ" these are "FREQ:MIN value" and then "FREQ:MAX
// value". An unbound operation drops its own line and leaves the other.
void sendLimits(const HcLimitRow& row, DeviceRecord* device)
{
    char header[HEADER_SIZE];
    auto send = [&](const char* which, const HcSlot& slot) {
        // The longest header in the tables, "BB:ARB:TRIG:OUTP:PWID", takes 25 characters with its
        // suffix, well within the 64 bytes.
        snprintf(header, sizeof header, "%s:%s", row.header, which);
        hcupdate_sendSlot(header, slot, device);
    };
    // Some rows need the maximum first, so the order is part of the row and not fixed here.
    if (row.maxFirst) {
        send("MAX", row.max);
        send("MIN", row.min);
    } else {
        send("MIN", row.min);
        send("MAX", row.max);
    }
}

}  // namespace

const std::span<const HcLimitRow> hcupdate_limitsEveryPanel{everyPanelLimits};
const std::span<const HcLimitRow> hcupdate_limitsTouchPanel{touchPanelLimits};

// Sends the DME settings alone; also the fourteenth group of hcupdate_settings. The result is 0
// even if some of the pushes could not be sent.
int hcupdate_dme(DeviceRecord* device)
{
    runSteps(dmeSteps, device);
    return 0;
}

// Sends the whole state, group by group. Each line takes the panel mutex for itself, so pushes
// from other threads can come in between, and a setting changed meanwhile is sent with the value
// it has when its step runs.
int hcupdate_settings(DeviceRecord* device)
{
    printd("hcupdate_settings()\n");
    for (std::span<const SettingsStep> group : settingsOrder)
        runSteps(group, device);
    printd("hcupdate_settings(): done\n");
    return 0;
}

int hcupdate_constants(DeviceRecord* device)
{
    // Called before the first limit line; keep it ahead of the loops.
    hcupdate_resetHcCommandParser();
    printd("hcupdate_constants()\n");
    for (const HcLimitRow& row : hcupdate_limitsEveryPanel)
        sendLimits(row, device);
    // Adds up to 170 lines from 85 rows, which other panels do not get. With the eight lines above
    // that makes at most 178.
    if (device_config_usesFpTpStm())
        for (const HcLimitRow& row : hcupdate_limitsTouchPanel)
            sendLimits(row, device);
    return 0;
}

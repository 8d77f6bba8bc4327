/*
 * Runs a unit of command text as a string of short mnemonics for an Anritsu-compatible remote
 * control. ANRITSU_parse copies the text and feeds it to ANRITSU_parseNode, which tries the table
 * rows in order and calls the action of the first match; -190 tells the caller that the unit is
 * not handled here. The actions change the modes in the parser record, operate the device through
 * its bound operations, and report through the output table set by ANRITSU_setOutputs. A frequency
 * list is loaded buffer by buffer through the link's continuation, and GET events or *TRG then
 * step through it with the parser's list index.
 */
#include "remote/scpi/anritsu.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrfreq.h"
#include "device/device_table.h"
#include "remote/scpi/param_list.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_context.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/state_reporter.h"

// ANRITSU_configureDevice and ANRITSU_paramListFreq take their device from this instance,
// whichever parser the caller works with, so ANRITSU_init must have set its device before either
// runs.
AnritsuParser anritsu;

// The entries must be upper case, because ANRITSU_isDataTerminator folds only the text. The size
// must equal the number of entries: a slot left over would be a null pointer handed to strlen.
const char* const dataTerminators[23] = {
    "ADR", "DB", "DG", "DM", "DV", "GH", "GV", "HZ",  "KH",  "KV",  "MH", "MS",
    "MV",  "NS", "PCT", "PCV", "RD", "RV", "SEC", "SPS", "TMS", "US", "VT",
};

namespace {

constexpr int TEXT_MAX = 1023;
constexpr int NOT_HANDLED = -190;
// The status bytes of RF switching.
constexpr int STB_RF_DONE = 64;
constexpr int STB_RF_SWITCHING = 68;
constexpr int STB_RF_SWITCHING_LS1 = 69;
// A number without unit mnemonic is dBm, whatever unit is selected.
constexpr uint32_t POW_NUMBER_IS_DBM = 0x8;
// Buffers in a row without an item after which a list without "ZEL" ends.
constexpr int LIST_IDLE_BUFFERS = 11;
constexpr uint32_t GET_PUSH_EVERY_MASK = 31;  // a push on every 32nd GET
constexpr int MHZ_DIGITS = 6;
constexpr int OF1_DECIMALS = 9;
// The cut drops decimals from the right without rounding: 20000 MHz leaves room for eight of the
// nine, "20000.00000000".
constexpr int OF1_LENGTH = 14;

// Only the pointer is atomic and the table is not copied, so it must outlive its use. Each sender
// loads the pointer once, so that its test and its call see the same table.
std::atomic<const AnritsuOutputs*> outputs{nullptr};

// The cast keeps bytes above 127 from turning negative and passing for blanks. The terminating
// zero counts as blank too, so loops that skip blanks must test for it first.
bool isBlank(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u < '!' && u != '\n';
}

void sendStb(int stb)
{
    const AnritsuOutputs* o = outputs;
    if (o && o->updateStb)
        o->updateStb(stb);
}

// A panel push, never for a unit of the panel's own link.
void push(int (*AnritsuOutputs::*which)(DeviceRecord*), ScpiLink* link, DeviceRecord* device)
{
    const AnritsuOutputs* o = outputs;
    if (link != &link_hc && o && o->*which)
        (o->*which)(device);
}

// The link's stored path as it was before the mnemonics were tried, and an
// empty journal collector when they failed: the tree then walks the unit
// as if this parser had not looked at it.
struct PathKept {
    ScpiLink* link;
    char saved[SCPI_STORED_PATH_SIZE];
    // An offset into the stored path, with -1 for a null cursor. The destructor restores on
    // success as well as on failure.
    ptrdiff_t cursor;
    explicit PathKept(ScpiLink* l) : link(l)
    {
        memcpy(saved, link->storedPath, sizeof saved);
        cursor = link->pathCursor ? link->pathCursor - link->storedPath : -1;
    }
    ~PathKept()
    {
        memcpy(link->storedPath, saved, sizeof saved);
        link->pathCursor = cursor >= 0 ? link->storedPath + cursor : nullptr;
    }
    // A copy would write the saved path back a second time, at the end of its own life.
    PathKept(const PathKept&) = delete;
    PathKept& operator=(const PathKept&) = delete;
};

// One mnemonic being done.
struct Unit {
    AnritsuParser* parser;
    ScpiLink* link;
    // The caller's read position: an action that takes parameters must move it behind them, or
    // they are tried as mnemonics next.
    char** cursor;
    char* answer;
    int answerSize;
    int* answerLength;
    int cbufFull;
    int32_t index;  // the suffix of an indexed mnemonic
    DeviceRecord* device() const { return parser->device; }
};

// A row of the mnemonic table: one action serves the rows that differ by
// their tag or their mode field.
struct Mnemonic {
    const char* name;
    int (*action)(Unit& u, const Mnemonic& row);
    int tag = 0;
    unsigned char AnritsuParser::*mode = nullptr;  // the mode rows' field
    bool indexed = false;                          // a numeric suffix follows (ZLn, ZSn)
};

// Appends an answer; -400 when it does not fit.
template <typename... A>
int answerf(Unit& u, const char* format, A... arguments)
{
    // The room includes the terminating zero: with a size of 10 and 4 characters written, 6 are
    // left and an answer of 5 still fits. Answers of several mnemonics follow each other without a
    // separator.
    int room = u.answerSize - *u.answerLength;
    if (room <= 0)
        return -400;
    int n = snprintf(u.answer + *u.answerLength, size_t(room), format, arguments...);
    if (n < 0 || n >= room) {
        // Cuts off the partial text, so the answers before it stay intact.
        u.answer[*u.answerLength] = 0;
        return -400;
    }
    *u.answerLength += n;
    return 0;
}

// The value and its unit mnemonic behind the cursor, ended in place for a
// converter (the text is the parser's copy); NULL when there is none.
char* valueWithUnit(char* text, char** behind)
{
    // For "5.0 GH 3 GH" this returns "5.0 GH" and sets behind to "3 GH". At the end of the text
    // behind stays on the terminating zero instead of passing it. With NULL, behind is not
    // touched, which the list loader relies on when it goes on searching from there.
    const char* value;
    const char* end;
    if (!ANRITSU_getNextParameter(text, &value, &end))
        return nullptr;
    char* v = const_cast<char*>(value);
    char* e = const_cast<char*>(end);
    *behind = *e ? e + 1 : e;
    *e = 0;
    return v;
}

// ---- actions

int clearStatusByte(Unit& u, const Mnemonic& row)
{
    sendStb(0);
    if (row.tag)  // *CLS: this unit never reaches the tree's *CLS row
        scpi_parser_clearStatus(u.device());
    return 0;
}

int trigger(Unit& u, const Mnemonic&)
{
    // While the parser is not listening this returns -190, so *TRG is then left to the tree.
    return ANRITSU_handleEvent(u.parser, u.link, ZREV_GET);
}

int setMode(Unit& u, const Mnemonic& row)
{
    u.parser->*row.mode = static_cast<unsigned char>(row.tag);
    // Only SQ1 configures the device; SQ0 clears the flag and leaves the device settings as they
    // are.
    if (row.mode == &AnritsuParser::sqMode && row.tag)
        ANRITSU_configureDevice();
    return 0;
}

int listen(Unit& u, const Mnemonic& row)
{
    // The list index is kept, so GTO followed by GTF resumes at the point that was next.
    u.parser->getListening = row.tag;
    return 0;
}

int powerLevel(Unit& u, const Mnemonic&)
{
    char* behind;
    char* value = valueWithUnit(*u.cursor, &behind);
    if (!value)
        return -113;
    ZrPower dBm = 0;
    // The value is converted before the binding is checked, so a malformed level is reported even
    // on a device without the power operation. The cursor moves only after a good conversion.
    int rc = scpi_str2zr_pow(value, &dBm, POW_NUMBER_IS_DBM);
    if (rc)
        return rc;
    *u.cursor = behind;
    if (!isBound(Device_setPower))
        return 0;
    rc = Device_setPower(u.device(), &dBm);
    if (rc == 0)
        push(&AnritsuOutputs::powerFixed, u.link, u.device());
    return rc;
}

int nothing(Unit&, const Mnemonic&)
{
    // Accepts the mnemonic without any effect, so the rest of the unit is still carried out.
    return 0;
}

// The fixed frequency in MHz: the exact text with its point six places to
// the left, nine decimals, at most 14 characters.
int fixedFrequency(Unit& u, const Mnemonic&)
{
    // Works on the digits as text, so no floating-point rounding enters. The text "1234567890.5"
    // has 10 whole digits, 4 of them before the MHz point, and gives "1234.567890500". Without a
    // readable frequency the answer stays empty and the result is 0.
    if (!isBound(Device_getFrequencyFixed))
        return 0;
    const ZrFrequency* f = Device_getFrequencyFixed(u.device());
    char exact[64];
    if (!f || scpi_zr_freq2str(f, exact, sizeof exact, nullptr) != 0)
        return 0;
    const char* digits = exact[0] == '-' ? exact + 1 : exact;
    const char* point = strchr(digits, '.');
    const int whole = point ? int(point - digits) : int(strlen(digits));
    const char* fraction = point ? point + 1 : "";
    // Every digit in order, padded with zeros in front so that the MHz
    // point has at least one digit before it.
    char all[96];
    // "500" gets four zeros and becomes "0000500": one digit stands before the point and the
    // answer is "0.000500000".
    int pad = whole > MHZ_DIGITS ? 0 : MHZ_DIGITS + 1 - whole;
    snprintf(all, sizeof all, "%.*s%.*s%s", pad, "0000000", whole, digits, fraction);
    const int before = whole + pad - MHZ_DIGITS;
    int first = 0;
    // Stops one short of the point, so a value below 1 MHz keeps its single zero.
    while (first < before - 1 && all[first] == '0')
        first++;
    char mhz[96];
    int n = snprintf(mhz, sizeof mhz, "%s%.*s.", exact[0] == '-' ? "-" : "", before - first, all + first);
    const char* decimals = all + before;
    for (int i = 0; i < OF1_DECIMALS && n < int(sizeof mhz) - 1; i++)
        mhz[n++] = *decimals ? *decimals++ : '0';
    mhz[n < OF1_LENGTH ? n : OF1_LENGTH] = 0;
    return answerf(u, "%s", mhz);
}

int identification(Unit& u, const Mnemonic&)
{
    const ZrFrequency* max = isBound(Device_getFrequencyMax) ? Device_getFrequencyMax(u.device()) : nullptr;
    if (!max)
        return answerf(u, "3692 0.0020.00-110.014.02.070000002A");
    double hz = 0;
    zrfreq2double(max, &hz);
    // The width of 5 keeps the field's length below 10 GHz by a leading space; a maximum of 20 GHz
    // gives the same text as the fixed answer above.
    return answerf(u, "3692 0.00%5.2f-110.014.02.070000002A", hz / 1e9);
}

int listPointsMax(Unit& u, const Mnemonic&)
{
    return answerf(u, "%u", isBound(Device_getListPointsMax) ? unsigned(Device_getListPointsMax(u.device())) : 0u);
}

int rfOff(Unit& u, const Mnemonic&)
{
    if (isBound(Device_disableRf))
        Device_disableRf(u.device());
    push(&AnritsuOutputs::rfOutputState, u.link, u.device());
    return 0;
}

int rfOn(Unit& u, const Mnemonic&)
{
    // The switching status goes out before the device is touched and the done status after the
    // push, so a controller polling the status byte does not see "done" early.
    ANRITSU_setRfStatus(u.parser, 1);
    ANRITSU_configureDevice();
    if (isBound(Device_enableRf))
        Device_enableRf(u.device());
    push(&AnritsuOutputs::rfOutputState, u.link, u.device());
    ANRITSU_setRfStatus(u.parser, 0);
    return 0;
}

int statusByte(Unit& u, const Mnemonic&)
{
    const char* start;
    const char* end;
    if (!ANRITSU_isolateWord(*u.cursor, &start, &end))
        return -109;
    char* e = const_cast<char*>(end);
    // The character behind the number is replaced by a zero for the conversion and then put back;
    // otherwise the parse loop would take it for the end of the unit and drop the mnemonics that
    // follow.
    char saved = *e;
    *e = 0;
    uint32_t value = 0;
    int rc = scpi_str2uint(const_cast<char*>(start), &value);
    *e = saved;
    if (rc)
        return rc;
    *u.cursor = e;
    // Only the low eight bits are sent: 300 becomes 44.
    sendStb(int(value & 0xFF));
    return 0;
}

int loadList(Unit& u, const Mnemonic&)
{
    ANRITSU_configureDevice();
    char* rest = *u.cursor;
    *u.cursor = rest + strlen(rest);  // the list takes the rest of the text
    // The result is not passed on: errors in the list are reported by the loader itself when the
    // list ends.
    ANRITSU_paramListFreq(u.link, rest, nullptr, 0, u.cbufFull);
    return 0;
}

int jump(Unit& u, const Mnemonic&)
{
    return ANRITSU_setListIndex(u.parser, u.link, u.index);
}

// In the order they are tried.
constexpr Mnemonic mnemonics[] = {
    {"*CLS", clearStatusByte, 1},
    {"*TRG", trigger},
    {"CSB", clearStatusByte, 0},
    {"FB0", setMode, 0, &AnritsuParser::fbMode},
    {"FB1", setMode, 1, &AnritsuParser::fbMode},
    {"GTF", listen, 1},
    {"GTO", listen, 0},
    {"L1", powerLevel},
    {"LS0", setMode, 0, &AnritsuParser::lsMode},
    {"LS1", setMode, 1, &AnritsuParser::lsMode},
    {"MB1", nothing},
    {"OF1", fixedFrequency},
    {"OI", identification},
    {"OZN", listPointsMax},
    {"OZS", listPointsMax},
    {"RF0", rfOff},
    {"RF1", rfOn},
    {"SQ0", setMode, 0, &AnritsuParser::sqMode},
    {"SQ1", setMode, 1, &AnritsuParser::sqMode},
    {"STB", statusByte},
    {"ZL", loadList, 0, nullptr, true},
    {"ZS", jump, 0, nullptr, true},
};

// The list point at index, or NULL (also when the list cannot be read).
ZrFrequency* listPoint(DeviceRecord* device, int index)
{
    return isBound(Device_getListFrequency) ? Device_getListFrequency(device, index) : nullptr;
}

// Tunes to a point, the status byte telling that RF switches.
void tuneTo(AnritsuParser* parser, ZrFrequency* point)
{
    // Leaves the status byte at "switching"; the caller must send the done status with
    // ANRITSU_setRfStatus(parser, 0).
    ANRITSU_setRfStatus(parser, 1);
    if (isBound(Device_setFrequencyFixed))
        Device_setFrequencyFixed(parser->device, point);
}

}  // namespace

void ANRITSU_setOutputs(const AnritsuOutputs* o)
{
    // Keeps the pointer; NULL turns off the status byte and the panel pushes.
    outputs = o;
}

int ANRITSU_isolateWord(const char* text, const char** start, const char** end)
{
    // Returns 0 only at the end of the text. A newline is not a blank, so it counts as part of a
    // word.
    while (*text && isBlank(*text))
        text++;
    const char* behind = text;
    while (*behind && !isBlank(*behind))
        behind++;
    *start = text;
    *end = behind;
    return int(behind - text);
}

int ANRITSU_isWord(const char* text, const char* word)
{
    size_t i = 0;
    for (; word[i]; i++)
        if (toupper(static_cast<unsigned char>(text[i])) != toupper(static_cast<unsigned char>(word[i])))
            return 0;
    return text[i] == 0 || isBlank(text[i]);
}

int ANRITSU_isDataTerminator(const char* text)
{
    for (const char* word : dataTerminators) {
        size_t n = strlen(word);
        size_t i = 0;
        while (i < n && toupper(static_cast<unsigned char>(text[i])) == word[i])
            i++;
        if (i < n)
            continue;
        unsigned char behind = static_cast<unsigned char>(text[n]);
        // The end of the text also counts as a boundary. "MHZ" is no match for "MH", because a Z
        // follows.
        if (behind < '!' && behind != '\n')
            return 1;
    }
    return 0;
}

int ANRITSU_getNextParameter(const char* text, const char** value, const char** end)
{
    const char* first;
    const char* firstEnd;
    const char* unit;
    const char* unitEnd;
    // Value and unit must be two words: "10 GH" is a parameter, "10GH" is not. Without one, the
    // outputs are left unset.
    if (!ANRITSU_isolateWord(text, &first, &firstEnd) || ANRITSU_isDataTerminator(first))
        return 0;
    if (!ANRITSU_isolateWord(firstEnd, &unit, &unitEnd) || !ANRITSU_isDataTerminator(unit))
        return 0;
    *value = first;
    *end = unitEnd;
    return 1;
}

void ANRITSU_init(AnritsuParser* parser, DeviceRecord* device)
{
    *parser = AnritsuParser{};
    parser->device = device;
}

int ANRITSU_parseNode(AnritsuParser* parser, ScpiLink* link, char** cursor, char* answer, int answerSize,
                      int cbufFull, int* answerLength)
{
    Unit u{parser, link, cursor, answer, answerSize, answerLength, cbufFull, SCPI_NO_INDEX};
    for (const Mnemonic& row : mnemonics) {
        // Set afresh for each row, since the check receives it by pointer.
        int32_t mode = SCPI_MODE_CHILDREN;
        int matched = row.indexed ? scpi_checkNodeWithIndex(row.name, cursor, &mode, &u.index, link)
                                  : scpi_checkNode(row.name, cursor, &mode, link);
        if (matched)
            return row.action(u, row);
    }
    return NOT_HANDLED;
}

int ANRITSU_parse(AnritsuParser* parser, ScpiLink* link, char* text, char* answer, int answerSize, int cbufFull,
                  int* answerLength)
{
    *answerLength = 0;
    const size_t length = strlen(text);
    if (length > size_t(TEXT_MAX))
        return -321;
    // The actions write zeros into the text to end values, so they work on a copy and the tree
    // still finds the unit unchanged.
    char copy[TEXT_MAX + 1];
    memcpy(copy, text, length + 1);
    PathKept kept(link);
    char* cursor = copy;
    int result = NOT_HANDLED;  // a unit without a mnemonic is the tree's
    for (;;) {
        while (*cursor && isBlank(*cursor))
            cursor++;
        if (!*cursor)
            break;
        result = ANRITSU_parseNode(parser, link, &cursor, answer, answerSize, cbufFull, answerLength);
        // What earlier mnemonics did is not undone: "GTF" followed by an unknown word leaves the
        // parser listening and returns -190.
        if (result != 0)
            break;
    }
    if (result != 0)
        state_reporter_collectorClear();
    return result;
}

int ANRITSU_setRfStatus(AnritsuParser* parser, int on)
{
    if (!on)
        sendStb(STB_RF_DONE);
    else
        sendStb(parser->lsMode ? STB_RF_SWITCHING_LS1 : STB_RF_SWITCHING);
    return 0;
}

void ANRITSU_configureDevice(void)
{
    printd("ANRITSU_configureDevice(): configuring device for Anritsu compliance\n");
    if (isBound(Device_disableOutputBlanking))
        Device_disableOutputBlanking(anritsu.device);
    if (isBound(Device_setAlcBandwidthHigh))
        Device_setAlcBandwidthHigh(anritsu.device);
}

int ANRITSU_setListIndex(AnritsuParser* parser, ScpiLink*, int index)
{
    // The index is stored even if the point does not exist; the next GET then starts at point 0.
    // After a jump to an existing point the index is not advanced, so the next GET tunes to that
    // same point once more.
    parser->listIndex = index;
    ZrFrequency* point = listPoint(parser->device, index);
    if (!point) {
        printd("%d ANRITSU_setListIndex() warning: selected list index does not exist\n", __LINE__);
        return 0;
    }
    tuneTo(parser, point);
    printd("%d ANRITSU_setListIndex(): jump to point %u (%llu Hz)\n", __LINE__, unsigned(index),
           static_cast<unsigned long long>(point->integer));
    ANRITSU_setRfStatus(parser, 0);
    return 0;
}

int ANRITSU_handleEvent(AnritsuParser* parser, ScpiLink* link, int event)
{
    if (event != ZREV_GET)
        return NOT_HANDLED;
    if (!parser->getListening) {
        printd("%d ANRITSU_handleEvent() error: GET, but not configured to listen\n", __LINE__);
        return NOT_HANDLED;
    }
    // The list index names the next point to tune to. With three points, GETs visit 0, 1 and 2;
    // index 3 has no point, so point 0 is used and the index becomes 1.
    ZrFrequency* point = listPoint(parser->device, parser->listIndex);
    if (point) {
        parser->listIndex++;
    } else {
        // Past the last point the list starts again.
        point = listPoint(parser->device, 0);
        if (!point) {
            printd("%d ANRITSU_handleEvent(): GET, but list is empty\n", __LINE__);
            return 0;
        }
        parser->listIndex = 1;
    }
    tuneTo(parser, point);
    ANRITSU_setRfStatus(parser, 0);
    parser->getCounter++;
    // The counter rises only on a GET that tuned to a point, so between pushes the panel can show
    // a frequency up to 31 steps old. The mask form needs an interval that is a power of two.
    if ((parser->getCounter & GET_PUSH_EVERY_MASK) == 0)
        push(&AnritsuOutputs::frequencyFixed, link, parser->device);
    return 0;
}

int ANRITSU_paramListFreq(ScpiLink* link, char* text, char*, int, int)
{
    ScpiContinuation& c = link->continuation;
    DeviceRecord* device = anritsu.device;
    const bool bound = isBound(Device_setListFrequency);
    // The stored function tells a first buffer from a later one. From here on, c.index counts
    // buffers without an item and c.state holds the first error, which stops further items from
    // being added.
    if (c.continuation != ANRITSU_paramListFreq) {
        c.continuation = ANRITSU_paramListFreq;
        c.index = 0;
        // Without the operation the list is still read to its end and the error reported there, so
        // its numbers are not taken for commands.
        c.state = bound ? 0 : -113;
        if (bound)
            Device_setListFrequency(device, PARAMLIST_BEGIN, nullptr);
    }
    bool added = false;
    char* p = text;
    char* value;
    while (c.state == 0 && (value = valueWithUnit(p, &p)) != nullptr) {
        ZrFrequency item{};
        c.state = scpi_str2zr_freq(value, &item);
        if (c.state == 0) {
            c.state = Device_setListFrequency(device, PARAMLIST_ITEM, &item);
            added = true;
            printd("%d ANRITSU_paramListFreq(): add %llu\n", __LINE__, static_cast<unsigned long long>(item.integer));
        }
    }
    bool end = false;
    const char* word;
    const char* behind;
    // Searches what the item loop left over, word by word; after an error this skips the remaining
    // values up to "ZEL".
    for (const char* q = p; !end && ANRITSU_isolateWord(q, &word, &behind); q = behind)
        end = ANRITSU_isWord(word, "ZEL");
    // An item resets the count. Eleven buffers without one raise it to 11, and the twelfth ends
    // the list, so a sender that stops without "ZEL" does not hold the link forever.
    if (added)
        c.index = 0;
    else if (c.index < LIST_IDLE_BUFFERS)
        c.index++;
    else
        end = true;
    if (!end)
        return 0;
    printd("%d ANRITSU_paramListFreq(): no more data\n", __LINE__);
    if (bound) {
        if (c.state == 0)
            c.state = Device_setListFrequency(device, PARAMLIST_END, nullptr);
        else
            Device_setListFrequency(device, PARAMLIST_ABORT, nullptr);
    }
    scpi_parser_error(c.state);
    // Releases the link; the next ZL then begins a new list.
    c.continuation = nullptr;
    return 0;
}

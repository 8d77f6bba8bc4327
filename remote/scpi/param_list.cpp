#include "remote/scpi/param_list.h"

#include <cfloat>
#include <cstdio>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_context.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/state_reporter.h"

namespace {

DeviceRecord* currentDevice()
{
    return parser ? parser->device : nullptr;
}

// Queues the list's final error and removes the continuation.
void finish(ScpiLink* link)
{
    scpi_parser_error(link->continuation.state);
    link->continuation.continuation = nullptr;
}

bool installed(ScpiLink* link, ScpiContinuationHandler self)
{
    return link->continuation.continuation == self;
}

void install(ScpiLink* link, ScpiContinuationHandler self)
{
    link->continuation.continuation = self;
    link->continuation.index = 0;
    link->continuation.state = 0;
}

// ---- command lists

// Walks the parameters of one buffer; item(parameter) returns the new state.
template <typename Item>
void forEachParameter(ScpiLink* link, char* text, bool blankSeparates, Item item)
{
    char* p = text;
    while (p && link->continuation.state == 0) {
        if (blankSeparates)
            while (*p == ' ' || *p == '\t' || *p == ',')
                p++;
        char* param = nullptr;
        char* next = nullptr;
        if (scpi_getNextParameter(p, &param, &next, blankSeparates) == 0)
            break;
        link->continuation.state = item(param);
        p = next;
    }
}

// The common steps of a command list of items V: begin on the first call,
// one item call per parameter while the state is 0, end or abort at the end
// of the message.
template <typename V, typename Parse, typename Clamp>
int commandList(ScpiLink* link, char* text, int moreFollows, ScpiContinuationHandler self,
                int (*op)(DeviceRecord*, int, V*), Parse parse, Clamp clamp, bool blankSeparates = false)
{
    DeviceRecord* device = currentDevice();
    const bool bound = isBound(op);
    if (!installed(link, self)) {
        install(link, self);
        if (bound)
            op(device, PARAMLIST_BEGIN, nullptr);
        else
            link->continuation.state = -113;
    }
    forEachParameter(link, text, blankSeparates, [&](char* param) {
        V value{};
        int rc = parse(param, &value);
        if (rc != 0)
            return rc;
        clamp(device, &value);
        return bound ? op(device, PARAMLIST_ITEM, &value) : -113;
    });
    if (moreFollows)
        return 0;
    if (bound) {
        if (link->continuation.state == 0)
            link->continuation.state = op(device, PARAMLIST_END, nullptr);
        else
            op(device, PARAMLIST_ABORT, nullptr);
    }
    finish(link);
    return 0;
}

auto noClamp = [](DeviceRecord*, auto*) {};

// The time lists' limits are read for every item; a missing or NULL limit
// is 0 below and DBL_MAX above.
template <ZrTime* (**Min)(DeviceRecord*), ZrTime* (**Max)(DeviceRecord*)>
void clampTime(DeviceRecord* device, ZrTime* value)
{
    const ZrTime* low = isBound(*Min) ? (*Min)(device) : nullptr;
    const ZrTime* high = isBound(*Max) ? (*Max)(device) : nullptr;
    ZrTime lo = low ? *low : 0.0;
    ZrTime hi = high ? *high : DBL_MAX;
    if (*value < lo)
        *value = lo;
    if (*value > hi)
        *value = hi;
}

int parseFreq(char* text, ZrFrequency* value)
{
    return scpi_str2zr_freq(text, value);
}

int parsePow(char* text, ZrPower* value)
{
    return scpi_str2zr_pow(text, value, 0);
}

int parseDouble(char* text, double* value)
{
    return scpi_str2double(text, value);
}

int parseAngle(char* text, double* value)
{
    return scpi_str2zr_angle(text, value);
}

int parseTime(char* text, ZrTime* value)
{
    return scpi_str2zr_time(text, value);
}

// ---- query lists

// The common steps of a query list. item(index, buffer, &written) writes
// one item into at most SCPI_ANSWER_SPARE bytes and returns 1, 0 after the
// last item, or a negative error.
template <typename Item>
int queryList(ScpiLink* link, char* text, char* answer, int answerSize, ScpiContinuationHandler self, bool bound,
              char separator, Item item)
{
    ScpiContinuation& c = link->continuation;
    if (!installed(link, self)) {
        install(link, self);
        c.state = _scpi_getParameters(text, 0);
        if (c.state == 0 && !bound)
            c.state = -113;
    }
    if (answerSize <= 0)
        return 0;  // called again when the answer buffer has room
    if (c.state != 0) {
        finish(link);
        return 0;
    }
    int length = 0;
    for (;;) {
        const int at = length + (c.index > 0 ? 1 : 0);
        int written = 0;
        int rc = item(c.index, answer + at, &written);
        if (rc == 0) {
            finish(link);
            return length;
        }
        if (rc < 0) {
            c.state = rc;
            return length;
        }
        if (c.index > 0)
            answer[length] = separator;
        length = at + written;
        c.index++;
        if (length >= answerSize) {
            if (length > 1000)
                printd("paramListParser_query(): reaching end of answer buffer\n");
            return length;
        }
    }
}

// snprintf into the spare area; the bytes actually written, never its
// return value (a huge "%f" is longer than the area).
template <typename... A>
int spareText(char* buffer, const char* format, A... args)
{
    int n = snprintf(buffer, SCPI_ANSWER_SPARE, format, args...);
    if (n < 0)
        return 0;
    return n < SCPI_ANSWER_SPARE ? n : SCPI_ANSWER_SPARE - 1;
}

// An item of a typed list written with its formatter.
template <typename V>
auto formattedItem(V* (*op)(DeviceRecord*, int), int (*format)(const V*, char*, size_t, size_t*))
{
    return [op, format](int index, char* buffer, int* written) {
        V* value = op(currentDevice(), index);
        if (!value)
            return 0;
        size_t n = 0;
        int rc = format(value, buffer, SCPI_ANSWER_SPARE, &n);
        *written = int(n);
        return rc < 0 ? rc : 1;
    };
}

// The time lists answer their limits for MINimum or MAXimum.
int timeListQuery(ScpiLink* link, char* text, char* answer, int answerSize, ScpiContinuationHandler self,
                  ZrTime* (*op)(DeviceRecord*, int), ZrTime* (*min)(DeviceRecord*), ZrTime* (*max)(DeviceRecord*))
{
    if (!installed(link, self) && _scpi_getParameters(text, 0) == -108) {
        char* p = nullptr;
        int rc = _scpi_getParameters(text, 1, &p);
        if (rc != 0) {
            scpi_parser_error(rc);
            return 0;
        }
        ZrTime* (*limit)(DeviceRecord*) = scpi_isParam("MINimum", p)   ? min
                                          : scpi_isParam("MAXimum", p) ? max
                                                                       : nullptr;
        const ZrTime* value = isBound(limit) ? limit(currentDevice()) : nullptr;
        if (!value) {
            scpi_parser_error(-113);
            return 0;
        }
        size_t n = 0;
        rc = scpi_zr_time2str(value, answer, answerSize > 0 ? size_t(answerSize) : 0, &n);
        scpi_parser_error(rc);
        return int(n);
    }
    return queryList(link, text, answer, answerSize, self, isBound(op), ',', formattedItem(op, scpi_zr_time2str));
}

}  // namespace

void paramListParser_configure(ScpiLink* link, ScpiListOperation operation, int modeWord)
{
    link->continuation.operation = operation;
    link->continuation.mode = modeWord;
}

int paramListParser_command(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)answer;
    (void)answerSize;
    if (link->continuation.mode != 0) {
        link->continuation.state = -113;
        finish(link);
        return 0;
    }
    const ScpiListOperation& op = link->continuation.operation;
    auto* numbers = op.form == ScpiListOpForm::NumberCommand ? op.numberCommand : nullptr;
    return commandList(link, text, moreFollows, paramListParser_command, numbers, parseDouble, noClamp);
}

int paramListParser_ListFreqCmd(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)answer;
    (void)answerSize;
    // The other maker's compatibility mode also separates by blanks.
    const bool blanks = isBound(Device_isMg37022aModeEnabled) && Device_isMg37022aModeEnabled(currentDevice()) != 0;
    return commandList(link, text, moreFollows, paramListParser_ListFreqCmd, Device_setListFrequency, parseFreq,
                       noClamp, blanks);
}

int paramListParser_ListPowCmd(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)answer;
    (void)answerSize;
    return commandList(link, text, moreFollows, paramListParser_ListPowCmd, Device_setListPower, parsePow, noClamp);
}

int paramListParser_ListPhasCmd(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)answer;
    (void)answerSize;
    return commandList(link, text, moreFollows, paramListParser_ListPhasCmd, Device_setListPhase, parseAngle,
                       noClamp);
}

int paramListParser_ListDelCmd(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)answer;
    (void)answerSize;
    return commandList(link, text, moreFollows, paramListParser_ListDelCmd, Device_setListDelayTime, parseTime,
                       clampTime<&Device_getListDelayTimeMin, &Device_getListDelayTimeMax>);
}

int paramListParser_ListDwelCmd(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)answer;
    (void)answerSize;
    return commandList(link, text, moreFollows, paramListParser_ListDwelCmd, Device_setListDwellTime, parseTime,
                       clampTime<&Device_getListDwellTimeMin, &Device_getListDwellTimeMax>);
}

int paramListParser_AteTestSetCmd(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)answer;
    (void)answerSize;
    ScpiContinuation& c = link->continuation;
    const bool bound = isBound(Automeasure_setTestSetDefinition);
    if (!installed(link, paramListParser_AteTestSetCmd)) {
        install(link, paramListParser_AteTestSetCmd);
        c.itemCount = 0;
        if (!bound)
            c.state = -113;
    }
    forEachParameter(link, text, false, [&](char* param) {
        static constexpr char letters[] = "ofpjidrm";  // codes 0 to 7
        const char lower = char(param[0] | 0x20);
        int code = -1;
        for (int i = 0; letters[i]; i++)
            if (param[0] && lower == letters[i])
                code = i;
        if (code < 0)
            return 0;  // other letters are skipped
        double value = -1.0;
        if (code == ATE_TESTSET_SPOT) {
            int rc = scpi_str2double(param + 1, &value);
            if (rc != 0)
                return rc;
        }
        // One place stays for the end item.
        if (c.itemCount >= SCPI_TESTSET_ITEMS - 1)
            return -223;
        c.items[c.itemCount++] = AteTestSetItem{code, value};
        return 0;
    });
    if (moreFollows)
        return 0;
    if (c.state == 0) {
        c.items[c.itemCount] = AteTestSetItem{ATE_TESTSET_END_CODE, -1.0};
        c.state = Automeasure_setTestSetDefinition(currentDevice(), c.items);
    }
    finish(link);
    return 0;
}

int paramListParser_query(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)moreFollows;
    const ScpiContinuation& c = link->continuation;
    if (c.mode != 0 && c.mode != 1) {
        link->continuation.state = -113;
        finish(link);
        return 0;
    }
    if (c.mode == 0) {
        auto* op = c.operation.form == ScpiListOpForm::NumberQuery ? c.operation.numberQuery : nullptr;
        return queryList(link, text, answer, answerSize, paramListParser_query, isBound(op), ',',
                         [op](int index, char* buffer, int* written) {
                             const double* value = op(currentDevice(), index);
                             if (!value)
                                 return 0;
                             *written = spareText(buffer, "%f", *value);
                             return 1;
                         });
    }
    auto* op = c.operation.form == ScpiListOpForm::TextQuery ? c.operation.textQuery : nullptr;
    return queryList(link, text, answer, answerSize, paramListParser_query, isBound(op), ',',
                     [op](int index, char* buffer, int* written) {
                         const char* value = op(currentDevice(), index);
                         if (!value)
                             return 0;
                         *written = spareText(buffer, "\"%s\"", value);
                         return 1;
                     });
}

int paramListParser_ListFreqQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)moreFollows;
    return queryList(link, text, answer, answerSize, paramListParser_ListFreqQuery, isBound(Device_getListFrequency),
                     ',', formattedItem(Device_getListFrequency, scpi_zr_freq2str));
}

int paramListParser_ListPowQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)moreFollows;
    return queryList(link, text, answer, answerSize, paramListParser_ListPowQuery, isBound(Device_getListPower), ',',
                     formattedItem(Device_getListPower, scpi_zr_pow2str));
}

int paramListParser_ListPhasQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)moreFollows;
    return queryList(link, text, answer, answerSize, paramListParser_ListPhasQuery, isBound(Device_getListPhase), ',',
                     formattedItem(Device_getListPhase, scpi_zr_angle2str));
}

int paramListParser_ListDelQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)moreFollows;
    return timeListQuery(link, text, answer, answerSize, paramListParser_ListDelQuery, Device_getListDelayTime,
                         Device_getListDelayTimeMin, Device_getListDelayTimeMax);
}

int paramListParser_ListDwelQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)moreFollows;
    return timeListQuery(link, text, answer, answerSize, paramListParser_ListDwelQuery, Device_getListDwellTime,
                         Device_getListDwellTimeMin, Device_getListDwellTimeMax);
}

int paramListParser_ListFreqBandQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)moreFollows;
    return queryList(link, text, answer, answerSize, paramListParser_ListFreqBandQuery,
                     isBound(Device_getListFrequencyBand), ',', [](int index, char* buffer, int* written) {
                         const int64_t* value = Device_getListFrequencyBand(currentDevice(), index);
                         if (!value)
                             return 0;
                         *written = spareText(buffer, "%lld", static_cast<long long>(*value));
                         return 1;
                     });
}

int paramListParser_systSettQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows)
{
    (void)moreFollows;
    const bool first = !installed(link, paramListParser_systSettQuery);
    const int mode = link->continuation.mode;
    bool none = false;
    int length = queryList(link, text, answer, answerSize, paramListParser_systSettQuery, true, ';',
                           [&](int index, char* buffer, int* written) {
                               int n = 0;
                               int rc = state_reporter_read(link, buffer, SCPI_ANSWER_SPARE, &n, index, mode);
                               if (rc < 0)
                                   return rc;
                               if (n == 0) {
                                   none = index == 0;
                                   return 0;
                               }
                               *written = n;
                               return 1;
                           });
    // An empty journal answers an empty line.
    if (first && none && length == 0 && answerSize > 0) {
        answer[0] = '\0';
        return 1;
    }
    return length;
}

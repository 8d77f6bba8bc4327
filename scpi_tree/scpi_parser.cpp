#include "scpi_tree/scpi_parser.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/anritsu.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/zr_event.h"

ScpiParserContext* parser = nullptr;

namespace {

constexpr int SPARE = SCPI_ANSWER_SPARE;

// A keyword in its long form; its short form is the leading capitals.
struct Keyword {
    const char* name;
    bool optional;
};

bool matchesKeyword(const char* word, size_t length, const char* name)
{
    size_t shortLength = 0;
    while (name[shortLength] && isupper(static_cast<unsigned char>(name[shortLength])))
        shortLength++;
    size_t longLength = strlen(name);
    if (length != shortLength && length != longLength)
        return false;
    for (size_t i = 0; i < length; i++)
        if (toupper(static_cast<unsigned char>(word[i])) != toupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Matches the header's colon-separated words against the keywords; an
// optional keyword may be left out.
template <size_t N>
bool matchesHeader(const char* header, size_t length, const Keyword (&keywords)[N])
{
    const char* p = header;
    const char* end = header + length;
    for (const Keyword& k : keywords) {
        if (p >= end) {
            if (k.optional)
                continue;
            return false;
        }
        const char* word = p;
        while (p < end && *p != ':')
            p++;
        if (matchesKeyword(word, size_t(p - word), k.name)) {
            if (p < end && ++p == end)
                return false;  // a colon with no keyword behind it
            continue;
        }
        if (!k.optional)
            return false;
        p = word;
    }
    return p >= end;
}

struct Unit {
    ScpiLink* link;
    const char* header;
    size_t headerLength;
    bool query;
    char* parameters;  // blanks around removed; "" when none
    int parameterCount;
    char* answer;
    int limit;  // characters the answer may hold
};

int countParameters(const char* text)
{
    if (!*text)
        return 0;
    int n = 1;
    for (const char* p = text; *p; p++)
        n += *p == ',';
    return n;
}

constexpr Keyword systErr[] = {{"SYSTem", false}, {"ERRor", false}, {"NEXT", true}};
constexpr Keyword diagTestDh[] = {{"DIAGnostic", false}, {"TEST", false}, {"DH", false}};
constexpr Keyword testFullReport[] = {{"TEST", false}, {"FULL", false}, {"REPort", false}};

int rowSystemError(const Unit& u, int* length)
{
    if (!u.query)
        return -113;
    if (u.parameterCount)
        return -108;
    if (!parser)
        return -200;
    return scpi_popErrorQueue(&parser->errorQueue, nullptr, u.answer, u.limit + 1, length);
}

int rowDiagTestDh(const Unit& u, int*)
{
    const char* testFile = tolv_logicalPath(TOLV_PATH_BLOCKDATA_TEST_FILE);
    if (u.query)
        return scpi_exec_startBdSend_file(u.link, testFile, nullptr, nullptr);
    printd("DIAG:TEST:DH receive block data to handler test\n");
    const char* header = nullptr;
    int error = 0;
    if (u.parameterCount == 1)
        header = u.parameters;
    else if (u.parameterCount > 1)
        error = -108;
    scpi_exec_startBdReceive_file(u.link, testFile, nullptr, nullptr, header);
    return error;
}

int rowTestFullReport(const Unit& u, int*)
{
    if (!u.query)
        return -113;
    if (u.parameterCount)
        return -108;
    scpi_exec_startBdSend_file(u.link, tolv_logicalPath(TOLV_PATH_SELFTEST_REPORT), nullptr,
                               parser ? parser->device : nullptr);
    scpi_exec_bdSend_asciiHeader(u.link);
    return 0;
}

}  // namespace

int scpi_parser_init(ScpiParserContext* context)
{
    parser = context;
    scpi_initErrorQueue(&context->errorQueue);
    ANRITSU_init(&anritsu, context->device);
    scpi_execute_parser = scpi_parser;
    return 0;
}

void scpi_parser_prepare(void)
{
    if (!parser || !isBound(Device_prepare))
        return;
    scpi_parser_error(Device_prepare(parser->device));
}

void scpi_parser_execute(void)
{
    if (!parser || !isBound(Device_execute))
        return;
    scpi_parser_error(Device_execute(parser->device));
}

void scpi_parser_error(int code)
{
    if (parser && code)
        scpi_pushErrorQueue(code, &parser->errorQueue);
}

int scpi_parser(ScpiLink* link, char* text, char* answer, int room, int, int ignoreErrors)
{
    if (link == &link_vxiA || link == &link_vxiB)
        zr_event_indicateLinkActivity(link);
    while (*text == ' ')
        text++;
    if (*text == 0 || *text == ':') {
        link->storedPath[0] = 0;
        link->pathCursor = link->storedPath;
    }
    if (*text == 0)
        return 0;

    Unit u{};
    u.link = link;
    u.answer = answer;
    u.limit = (room > 0 ? room : 0) + SPARE;
    u.header = *text == ':' ? text + 1 : text;
    char* p = const_cast<char*>(u.header);
    while (*p && *p != ' ')
        p++;
    u.headerLength = size_t(p - u.header);
    if (u.headerLength > 0 && u.header[u.headerLength - 1] == '?') {
        u.query = true;
        u.headerLength--;
    }
    while (*p == ' ')
        p++;
    char* last = p + strlen(p);
    while (last > p && last[-1] == ' ')
        *--last = 0;
    u.parameters = p;
    u.parameterCount = countParameters(p);

    int length = 0;
    int error;
    if (u.headerLength > 0 && matchesHeader(u.header, u.headerLength, systErr))
        error = rowSystemError(u, &length);
    else if (u.headerLength > 0 && matchesHeader(u.header, u.headerLength, diagTestDh))
        error = rowDiagTestDh(u, &length);
    else if (u.headerLength > 0 && matchesHeader(u.header, u.headerLength, testFullReport))
        error = rowTestFullReport(u, &length);
    else
        error = -113;

    if (error) {
        if (ignoreErrors)
            printd("scpi_parser(): ignoring errors\n");
        else
            scpi_parser_error(error);
    }
    return length;
}

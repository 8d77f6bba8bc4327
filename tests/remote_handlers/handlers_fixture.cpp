/*
 * Gives the handler tests a parser context and a nested parser of their own. SetUp swaps them in
 * for the globals and TearDown puts the saved ones back, so the two must run as a pair. Nested
 * parses then land in ScriptedParser::parse, which finds the running test's script through
 * current, logs the call and answers from the script's tables. A command that succeeds goes into
 * the settings journal; a failing one queues an error, unless errors are ignored, which errors()
 * drains.
 */
#include "tests/remote_handlers/handlers_fixture.h"

#include <cstring>

#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/state_reporter.h"

ScriptedParser* ScriptedParser::current = nullptr;

int ScriptedParser::parse(ScpiLink* link, char* text, char* answer, int room, int partial, int ignoreErrors)
{
    (void)partial;
    ScriptedParser* self = current;
    // Logged before the hook runs, so calls also holds the units that a hook answers.
    self->calls.push_back({text, room, ignoreErrors, link});
    if (self->hook) {
        int n = self->hook(link, text, answer, room);
        if (n != -1)
            return n;
    }
    std::string unit = text;
    state_reporter_collectorClear();
    // A leading colon is skipped, or the first node would be empty: ":LIST:FREQ?" gives the nodes
    // LIST and FREQ.
    size_t start = unit[0] == ':' ? 1 : 0;
    size_t end = unit.find_first_of(" ?", start);
    std::string header = unit.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t p = 0;
    while (p <= header.size()) {
        size_t colon = header.find(':', p);
        std::string node = header.substr(p, colon == std::string::npos ? std::string::npos : colon - p);
        state_reporter_collectorAppend(node.c_str(), int(node.size()));
        if (colon == std::string::npos)
            break;
        p = colon + 1;
    }
    if (self->lists.count(unit)) {
        link->continuation.continuation = [](ScpiLink*, char*, char*, int, int) { return 0; };
        return 0;
    }
    if (unit.find('?') != std::string::npos) {
        auto it = self->answers.find(unit);
        if (it == self->answers.end())
            return 0;
        // Up to room characters plus the NUL are written, so the buffer needs a byte beyond room;
        // strlen then counts what was kept, where snprintf would return the uncut length.
        snprintf(answer, size_t(room) + 1, "%s", it->second.c_str());
        return int(strlen(answer));
    }
    if (self->failing.count(unit)) {
        if (!ignoreErrors)
            scpi_parser_error(-113);
        return 0;
    }
    // Queries and list units have returned above, so they fill the collector but are not
    // journalled.
    state_reporter_write();
    return 0;
}

std::vector<std::string> ScriptedParser::texts() const
{
    std::vector<std::string> out;
    for (const Call& c : calls)
        out.push_back(c.text);
    return out;
}

void HandlersTest::SetUp()
{
    savedContext = parser;
    parser = &context;
    scpi_initErrorQueue(&context.errorQueue);
    device_table_reset();
    for (const OpInfo& op : automeasureOpTable)
        op.reset();
    state_reporter_init();
    scpiListMode = 0;
    savedParser = scpi_execute_parser;
    ScriptedParser::current = &scripted;
    scpi_execute_parser = ScriptedParser::parse;
    link.storedPath[0] = '\0';
    link.pathCursor = link.storedPath;
    link_file.pathCursor = link_file.storedPath;
}

void HandlersTest::TearDown()
{
    parser = savedContext;
    scpi_execute_parser = savedParser;
    ScriptedParser::current = nullptr;
    device_table_reset();
    for (const OpInfo& op : automeasureOpTable)
        op.reset();
    scpiListMode = 0;
}

std::vector<int> HandlersTest::errors()
{
    std::vector<int> out;
    while (!scpi_isErrorQueueEmpty(&context.errorQueue)) {
        int code = 0;
        char text[256];
        int length = 0;
        scpi_popErrorQueue(&context.errorQueue, &code, text, sizeof text, &length);
        out.push_back(code);
    }
    return out;
}

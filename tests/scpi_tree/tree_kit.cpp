/*
 * Runs program text through the parser against fake device operations and turns the effects into
 * strings that tests can compare. SetUp() brings the shared tables, the configuration, the
 * recorders and the links to a known state, bind() then fills the operation slots, and message()
 * feeds the units to the parser one at a time. The fakes note their calls in kit_calls and take
 * their results from a map, both at file scope because the slots get lambdas without captures.
 * Afterwards errors(), calls() and pushes() hand over and empty their records.
 */
#include "tests/scpi_tree/tree_kit.h"

#include <cstring>
#include <map>

#include "device/device_config.h"
#include "device/device_table.h"
#include "device/startup.h"
#include "platform/netif.h"
#include "measure/automeasure_table.h"
#include "platform/instrument_paths.h"
#include "platform/shell.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/state_reporter.h"
#include "remote/scpi/scpi_units.h"

std::vector<std::string> kit_calls;

namespace {

std::map<std::string, int> results;
// The Device_getStatusRegisters fake cannot capture the fixture, so it reaches the registers
// through this pointer. It is valid only between SetUp() and TearDown().
DeviceStatusRegisters* kitBlock = nullptr;

int record(const char* name)
{
    // The call is noted before the result is looked up, so a fake that is told to fail still shows
    // up in calls().
    kit_calls.push_back(std::string(name) + "()");
    auto it = results.find(name);
    return it == results.end() ? 0 : it->second;
}

// The slot's spelling serves as both the recorded name and the key of its result, so the two
// cannot drift apart.
#define FAKE(slot) slot = [](DeviceRecord*) { return record(#slot); }

void bindAll()
{
    FAKE(Device_opc);
    FAKE(Device_reset);
    FAKE(Device_fullSelftest);
    FAKE(Device_selftest);
    FAKE(Device_triggerImmediate);
    FAKE(Device_getStatus);
    FAKE(Device_enableStatus);
    FAKE(Device_disableStatus);
    FAKE(Device_isSyncSuccessful);
    FAKE(Device_setSyncInputModeOff);
    FAKE(Device_setSyncInputModeInitialize);
    FAKE(Device_setSyncInputModeAlign);
    FAKE(Device_setSyncInputModeRun);
    FAKE(Device_isSyncInputModeOff);
    FAKE(Device_isSyncInputModeInitialize);
    FAKE(Device_isSyncInputModeAlign);
    FAKE(Device_isSyncInputModeRun);
    FAKE(Device_setSyncOutputModeOff);
    FAKE(Device_setSyncOutputModeInitialize);
    FAKE(Device_setSyncOutputModeAlign);
    FAKE(Device_setSyncOutputModeRun);
    FAKE(Device_isSyncOutputModeOff);
    FAKE(Device_isSyncOutputModeInitialize);
    FAKE(Device_isSyncOutputModeAlign);
    FAKE(Device_isSyncOutputModeRun);
    // This slot returns a float, so it is written out. The added half makes the unset result 0 +
    // 0.5 = 0.5, which shows that the fraction reaches the answer.
    Device_getTemperatureMax = [](DeviceRecord*) { return float(record("Device_getTemperatureMax")) + 0.5f; };
}

std::string joined(const std::vector<std::string>& items, const char* separator)
{
    std::string s;
    // The separator is left out while the text is still empty, so empty items at the front leave
    // no trace: "" and "1" give "1", but "1" and "" give "1;".
    for (const std::string& item : items)
        s += (s.empty() ? "" : separator) + item;
    return s;
}

}  // namespace

void kit_setResult(const std::string& slot, int value)
{
    // SetUp() clears the map, so a result must be set after it; one set before check() is lost.
    results[slot] = value;
}

void TreeKit::SetUp()
{
    // The identity of the instrument of the system checks: no GPIB.
    root.write("/velmora/dev/sn", "225-00A316G00-0001");
    root.write("/velmora/dev/sn_all", "225-00A316G00-0001\n");
    root.write("/velmora/cust/model_name_ext", "");
    fallbackEnabled = 0;
    platform_netif_unscript();
    device_config_resetLanRecord();
    device_config_init();
    device_table_reset();
    op_resetAll(std::span(automeasureOpTable));
    results.clear();
    kit_calls.clear();
    // From here on commands are recorded and not executed, which rows such as the one for
    // SYST:REST depend on.
    platform_shell_setMode(ShellMode::Recording);
    platform_shell_recordReset();
    hcupdate_stubReset();
    state_reporter_init();
    scpi_unit_setPowerUnit("dBmW");
    scpi_parser_init(&context);
    snprintf(link.name, sizeof link.name, "Fake");
    link.pathCursor = link.storedPath;
    deviceStatusRegistersInit(&block);
    kitBlock = &block;
    // link_hc is not a member of the fixture, so what an earlier test left in it has to be cleared
    // by hand.
    link_hc.storedPath[0] = 0;
    link_hc.pathCursor = link_hc.storedPath;
    link_hc.flags = 0;
}

void TreeKit::TearDown()
{
    // The tables and the shell mode outlive the fixture, so they are put back here. kitBlock
    // points at a member and must not stay set after it is gone.
    platform_shell_setMode(ShellMode::Host);
    device_table_reset();
    op_resetAll(std::span(automeasureOpTable));
    kitBlock = nullptr;
    parser = nullptr;
}

void TreeKit::bind(Profile profile)
{
    if (profile == Profile::None)
        return;
    Device_getStatusRegisters = [](DeviceRecord*) { return kitBlock; };
    Automeasure_config_reset = [](DeviceRecord*) { return record("Automeasure_config_reset"); };
    // All includes the two slots of Analyser and adds the recording fakes on top.
    if (profile == Profile::All)
        bindAll();
}

std::string TreeKit::message(const char* units, ScpiLink* on, int size)
{
    ScpiLink* l = on ? on : &link;
    l->storedPath[0] = 0;  // the executor empties it at the end of every message
    std::string all = units;
    std::vector<std::string> answers;
    size_t start = 0;
    for (;;) {
        // The split pays no heed to quotes, so a string parameter must not contain ';'. The stored
        // path is kept from unit to unit, which lets a later unit use a short header.
        size_t end = all.find(';', start);
        std::string one = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The parser takes writable text, so each unit gets its own copy; one longer than 255
        // characters would be cut.
        char text[256];
        snprintf(text, sizeof text, "%s", one.c_str());
        memset(answer, 0x55, sizeof answer);
        int n = scpi_parser(l, text, answer, size, 0, 0);
        EXPECT_LE(n, size) << one;
        // One zero byte is an empty answer element and counts as an answer; a count of 0 adds
        // nothing.
        if (n == 1 && answer[0] == 0)
            answers.emplace_back("");
        else if (n > 0)
            answers.emplace_back(answer, size_t(n));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string result = joined(answers, ";");
    return result;
}

std::string TreeKit::unit(const char* text, ScpiLink* on, int size)
{
    // Text with several units is still split, and each call starts with an empty stored path, so
    // the first header must be complete.
    return message(text, on, size);
}

std::string TreeKit::errors()
{
    std::vector<std::string> codes;
    while (!scpi_isErrorQueueEmpty(&context.errorQueue)) {
        int code = 0;
        char text[160];
        int length = 0;
        scpi_popErrorQueue(&context.errorQueue, &code, text, sizeof text, &length);
        codes.push_back(std::to_string(code));
    }
    return joined(codes, ",");
}

std::string TreeKit::calls()
{
    // Fake calls come first and shell commands after them, so the string does not show how the two
    // were interleaved.
    std::vector<std::string> all = kit_calls;
    // Commands are shown with the logical paths.
    std::string rootPrefix = tolv_root();
    for (std::string command : platform_shell_record().commands) {
        // An empty prefix would be found at position 0 every time and the loop would not end,
        // hence the test before find().
        for (size_t at; !rootPrefix.empty() && (at = command.find(rootPrefix)) != std::string::npos;)
            command.erase(at, rootPrefix.size());
        all.push_back("sh:" + command);
    }
    kit_calls.clear();
    platform_shell_recordReset();
    return joined(all, " ");
}

std::string TreeKit::pushes()
{
    std::string lines = hcupdate_stubLines();
    hcupdate_stubReset();
    return lines;
}

std::string TreeKit::journal()
{
    std::vector<const StateReporterEntry*> entries;
    for (const StateReporterEntry& e : state_reporter.entries)
        if (e.header[0])
            entries.push_back(&e);
    // The place in the table does not give the order of the settings; the stamp does.
    std::sort(entries.begin(), entries.end(), [](auto a, auto b) { return a->stamp < b->stamp; });
    std::vector<std::string> headers;
    for (const StateReporterEntry* e : entries)
        headers.emplace_back(e->header);
    return joined(headers, ";");
}

void TreeKit::check(const TreeCase& c)
{
    // The test framework has already run SetUp() once and will run TearDown() again after the
    // test, so both must bear being repeated.
    SetUp();
    bind(c.profile);
    link.storedPath[0] = 0;
    SCOPED_TRACE(c.units);
    EXPECT_EQ(message(c.units), c.answer);
    EXPECT_EQ(errors(), c.errors);
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(pushes(), c.pushes);
    EXPECT_EQ(journal(), c.journal);
    EXPECT_STREQ(link.storedPath, c.path);
    TearDown();
}

// The parser context with its error queue, a fresh operation table, a link
// of the test's own and a scriptable parser for the nested parses.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"
#include "scpi_tree/scpi_parser.h"

// Answers queries from a table and journals succeeded commands as the
// command tree does: the collector is cleared and filled with the unit's
// header nodes, a command not in the failing set is journalled. A unit in
// the list set installs a continuation (a list answer).
struct ScriptedParser {
    struct Call {
        std::string text;
        int room;
        int ignoreErrors;
        ScpiLink* link;
    };
    std::map<std::string, std::string> answers;
    std::set<std::string> failing;
    std::set<std::string> lists;
    std::vector<Call> calls;
    // Runs first when set (e.g. to re-enter); its result, when not -1, is
    // the answer length.
    std::function<int(ScpiLink*, char*, char*, int)> hook;

    static ScriptedParser* current;
    static int parse(ScpiLink* link, char* text, char* answer, int room, int partial, int ignoreErrors);
    std::vector<std::string> texts() const;
};

struct HandlersTest : ::testing::Test {
    ScpiParserContext context{};
    ScpiParserContext* savedContext = nullptr;
    ScpiUnitParser savedParser = nullptr;
    ScriptedParser scripted;
    ScpiLink link{};

    void SetUp() override;
    void TearDown() override;
    // Every queued code, oldest first; the queue is empty afterwards.
    std::vector<int> errors();
};

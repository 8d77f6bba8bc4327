// The command tree's test kit: a fake link, recording fakes of both
// operation tables in three binding profiles, the push sink and a runner
// of case tables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/scpi/scpi_link.h"
#include "remote/scpi/statusregister.h"
#include "scpi_tree/scpi_parser.h"
#include "tests/support/temp_root.h"

enum class Profile {
    None,      // nothing bound
    Analyser,  // what the analyser binds of these subtrees: status block, measurement reset
    All,       // every slot these subtrees call, as a recording fake
};

// What a fake returns, by slot name (0 unless set).
void kit_setResult(const std::string& slot, int value);
// "name()" or "name(arg)" per call, in order.
extern std::vector<std::string> kit_calls;

struct TreeCase {
    const char* units;    // one program message: units joined by ';'
    Profile profile;
    const char* answer;   // the answers joined by ';' (an empty answer element is "")
    const char* errors;   // queued codes joined by ','
    const char* calls;    // operation calls and shell commands joined by ' '
    const char* pushes;   // the panel lines, each ended by '\n'
    const char* journal;  // journalled headers joined by ';'
    const char* path;     // stored path afterwards
};

struct TreeKit : ::testing::Test {
    TempRoot root;
    ScpiParserContext context{};
    ScpiLink link{};
    DeviceStatusRegisters block;
    char answer[512];

    void SetUp() override;
    void TearDown() override;
    void bind(Profile profile);
    // Runs one program message on the given link (the fake one by default):
    // the answers joined by ';'.
    std::string message(const char* units, ScpiLink* on = nullptr, int size = 256);
    // One unit alone.
    std::string unit(const char* text, ScpiLink* on = nullptr, int size = 256);
    // Pops every queued code.
    std::string errors();
    std::string calls();
    std::string pushes();
    std::string journal();
    void check(const TreeCase& c);
};

// The command tree's test kit: a fake link, the generated recording fakes
// of both operation tables (tests/support/op_fakes.h) in three binding
// profiles, the push sink, a runner of case tables and the listing run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "remote/scpi/scpi_link.h"
#include "remote/scpi/statusregister.h"
#include "scpi_tree/scpi_parser.h"
#include "tests/support/op_fakes.h"
#include "tests/support/temp_root.h"

// Which slots the fakes fill (tree_kit.cpp holds them as rows of slots).
enum class Profile {
    None,      // nothing bound
    Analyser,  // what the analyser binds of these subtrees: the status block, every measurement slot
               // the engine binds, the device's start, abort, RF, preamplifier and capture trigger
    All,       // every slot these subtrees call
};

struct TreeCase {
    const char* units;    // one program message: units joined by ';'
    Profile profile;
    const char* answer;   // the answers joined by ';' (an empty answer element is "")
    const char* errors;   // queued codes joined by ','
    const char* calls;    // the fakes' calls and shell commands joined by ' '
    const char* pushes;   // the panel lines, each ended by '\n'
    const char* journal;  // journalled headers joined by ';'
    const char* path;     // stored path afterwards
    void (*script)() = nullptr;  // results scripted for the fakes, after the profile is bound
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
    // One unit delivered in several buffers, as a link whose command buffer
    // ran full passes it on: every buffer but the last with the buffer-full
    // flag. The answers of the calls joined by ';'.
    std::string buffers(const std::vector<std::string>& pieces, int size = 256);
    // Pops every queued code.
    std::string errors();
    // The fakes' calls, then the shell commands ("sh:..."), then the ends
    // of the program the units reached ("end" for the end step, "signal:N"
    // for a fatal signal; the kit records them in place of ending), joined
    // by ' '; the logs are emptied.
    std::string calls();
    // The panel lines pushed since the last look, each ended by '\n'.
    std::string pushes();
    // The status bytes the compatibility set sent since the last look,
    // joined by ' ' (what start-up's updateStb would send to the GPIB
    // driver).
    std::string statusBytes();
    std::string journal();
    // The block data the last units started on the fake link, drained in
    // small pieces as the executor's passes would (empty when none).
    std::string blockSent();
    // The debug lines the units print (debug output on while they run).
    std::string debugLines(const char* units);
    void check(const TreeCase& c);
    // Random messages of the pieces (up to eight each) on answer sizes
    // below 40: none may answer past its size. A block a unit started is
    // dropped before the next one.
    void randomUnits(std::span<const char* const> pieces, uint32_t seed, int rounds);

    // The listing run in the root: the two files it writes.
    struct Listing {
        std::string listed;
        std::string unsupported;
    };
    Listing listing();
};

// Feeds bytes to the receive a unit started, as the link would, until the
// receive has ended or the bytes are used up.
void kit_feedReceive(ScpiLink& link, const std::string& bytes);
// Data in the binary framing: no header words, the length, the data.
std::string kit_binaryBlock(const std::string& data);

// The inventory a listing of today's tree must match: its two files in
// tests/support (tree_inventory.txt, tree_inventory_unsupported.txt).
TreeKit::Listing kit_inventory();


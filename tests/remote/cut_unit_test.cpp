// A full command buffer cut inside a unit: the rest of a quoted string or
// of a unit that is no list continuation never starts a new unit; it is
// dropped with -223, once. List continuations stream as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/scpi/scpi_blockdata.h"
#include "tests/support/link_fixture.h"

namespace {

using Units = std::vector<std::string>;

TEST(CutUnits, TheRestOfACutUnitIsDroppedOnce)
{
    const std::string a60(60, 'A');
    struct Case {
        const char* name;
        std::string text;
        Units units;
    } cases[] = {
        // Inside quotes: a ";" inside them does not end the drop.
        {"quoted", "N \"A" + a60 + "*ES 77;\"\nQ?\n", {"N \"A" + a60, "Q?"}},
        {"quoted over three buffers", "N \"" + std::string(150, 'B') + "\"\nQ?\n", {"N \"" + std::string(61, 'B'), "Q?"}},
        // Outside quotes, a unit with no list behind it: up to its ";".
        {"no cut point", "FOO " + a60 + " *ES 77;Q?\n", {"FOO " + a60, "Q?"}},
        {"comma", "FOO " + std::string(50, '1') + ",2,3,4,5,6 *ES 77;Q?\n", {"FOO " + std::string(50, '1') + ",2,3,4,5", "Q?"}},
        // A block inside the dropped rest goes with it, ";" and all.
        {"block", "FOO " + a60 + " #15a;b;c\nQ?\n", {"FOO " + a60, "Q?"}},
    };
    for (const Case& c : cases) {
        LinkFixture f(64, 64);
        f.fake.answers["Q?"] = "ok";
        EXPECT_EQ(f.feed(c.text), "ok\n") << c.name;
        EXPECT_EQ(f.fake.units, c.units) << c.name;
        EXPECT_EQ(f.popErrors(), std::vector<int>{-223}) << c.name;
        EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link)) << c.name;
        EXPECT_EQ(f.link.dropUnit, 0) << c.name;
    }
}

// A unit cut at a ";" outside quotes is no cut unit: nothing is dropped.
TEST(CutUnits, ACutBehindASemicolonDropsNothing)
{
    LinkFixture f(64, 64);
    f.fake.answers["Q?"] = "ok";
    const std::string name = "N \"A;" + std::string(50, 'A') + "\"";
    EXPECT_EQ(f.feed(name + ";Q?;Q?\n"), "ok;ok\n");
    EXPECT_EQ(f.fake.units, (Units{"N \"A", std::string(50, 'A') + "\"", "Q?", "Q?"}));
    EXPECT_EQ(f.popErrors(), std::vector<int>{});
}

// A list that installs its continuation takes the rest of its unit buffer
// by buffer, as before: each piece ends at a cut behind a ",", and the
// piece that is not partial ends the list.
TEST(CutUnits, AListContinuationStreamsItsUnit)
{
    LinkFixture f(64, 64);
    static std::vector<std::string> pieces;
    pieces.clear();
    f.fake.hook = [](ScpiLink* link, char* text, char*, int) {
        std::string unit = text;
        if (!link->continuation.continuation && unit.rfind("LIST ", 0) != 0)
            return -1;
        if (!link->continuation.continuation) {
            link->continuation.continuation = [](ScpiLink*, char*, char*, int, int) { return 0; };
            unit = unit.substr(5);
        }
        pieces.push_back(unit);
        if (!FakeParser::current->partials.back())
            link->continuation.continuation = nullptr;
        return 0;
    };
    f.fake.answers["Q?"] = "ok";
    std::string list;
    for (int i = 0; i < 40; i++)
        list += std::to_string(1000 + i) + (i < 39 ? "," : "");
    EXPECT_EQ(f.feed("LIST " + list + "\nQ?\n"), "ok\n");
    std::string joined;
    for (const std::string& piece : pieces)
        joined += (joined.empty() ? "" : ",") + piece;
    EXPECT_EQ(joined, list);
    EXPECT_GT(pieces.size(), 3u);
    EXPECT_EQ(f.popErrors(), std::vector<int>{});
}

}  // namespace

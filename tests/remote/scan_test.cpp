#include <gtest/gtest.h>

#include <string>

#include "remote/scpi/scpi_scan.h"

namespace {

using End = ScpiScanEnd;

std::span<const char> span(const std::string& s)
{
    return {s.data(), s.size()};
}

TEST(Scanner, MessageEnds)
{
    constexpr bool Q = true;  // inside quotes
    struct Case {
        std::string text;
        int from;
        int endMark;
        ScpiScanState in;
        End end;
        int position;
        int blankEnd;
        ScpiScanState out;
        int header = -1;
    } cases[] = {
        // Newline, or the text runs out.
        {"A?\n", 0, -1, {0, -1, false}, End::Newline, 2, 3, {0, -1, false}},
        {"SYST:ER", 0, -1, {0, -1, false}, End::None, 7, 7, {0, -1, false}},
        {"", 0, -1, {0, -1, false}, End::None, 0, 0, {0, -1, false}},
        {"A?\nB?\n", 3, -1, {0, -1, false}, End::Newline, 5, 6, {0, -1, false}},
        // Commas are cut points; the last one before the end counts, and
        // one carried from the last pass stays until a later one.
        {"LIST 1,2,3,4", 0, -1, {0, -1, false}, End::None, 12, 12, {10, -1, false}},
        {"A,B\nC,D", 0, -1, {0, -1, false}, End::Newline, 3, 4, {1, -1, false}},
        {"A,B,C", 4, -1, {3, -1, false}, End::None, 5, 5, {3, -1, false}},
        // The END byte ends the message and belongs to it, even a blank
        // or a digit of a pending header.
        {"*IDN?NEXT", 0, 4, {0, -1, false}, End::EndMark, 4, 5, {0, -1, false}},
        {"A\n", 0, 0, {0, -1, false}, End::EndMark, 0, 1, {0, -1, false}},
        {"#3100", 0, 3, {0, -1, false}, End::EndMark, 3, 4, {0, 0, false}},
        // A complete definite-length header ends the text to execute; the
        // data behind it are not looked at.
        {"RECV #3100\nxy", 0, -1, {0, -1, false}, End::BlockHeader, 10, 10, {0, -1, false}, 5},
        {"RECV #15ab\ncd", 0, -1, {0, -1, false}, End::BlockHeader, 8, 8, {0, -1, false}, 5},
        {"#9123456789", 0, -1, {0, -1, false}, End::BlockHeader, 11, 11, {0, -1, false}, 0},
        // Incomplete: the "#" stays pending, and a later pass goes on from
        // where this one stopped.
        {"RECV #3", 0, -1, {0, -1, false}, End::None, 7, 7, {0, 5, false}},
        {"RECV #31", 0, -1, {0, -1, false}, End::None, 8, 8, {0, 5, false}},
        {"RECV #3100", 8, -1, {0, 5, false}, End::BlockHeader, 10, 10, {0, -1, false}, 5},
        // Not a header: the "#" is forgotten and the byte counts as usual.
        {"#0\n", 0, -1, {0, -1, false}, End::Newline, 2, 3, {0, -1, false}},
        {"#\n", 0, -1, {0, -1, false}, End::Newline, 1, 2, {0, -1, false}},
        {"#3\n12", 0, -1, {0, -1, false}, End::Newline, 2, 3, {0, -1, false}},
        {"#3,00", 0, -1, {0, -1, false}, End::None, 5, 5, {2, -1, false}},
        {"##3100", 0, -1, {0, -1, false}, End::BlockHeader, 6, 6, {0, -1, false}, 1},
        {"#31x#15", 0, -1, {0, -1, false}, End::BlockHeader, 7, 7, {0, -1, false}, 4},
        {"#31x#2", 0, -1, {0, -1, false}, End::None, 6, 6, {0, 4, false}},
        // Inside double quotes a "#" and a "," are text; doubled quotes
        // toggle twice. A newline still ends the message, with the flag as
        // it stood in front of it.
        {"SYST:NAME \"ROOM#15\"\n", 0, -1, {0, -1, false}, End::Newline, 19, 20, {0, -1, false}},
        {"N \"a,b\",c", 0, -1, {0, -1, false}, End::None, 9, 9, {7, -1, false}},
        {"N \"a\"\"#15\"x", 0, -1, {0, -1, false}, End::None, 11, 11, {0, -1, false}},
        {"N \"ab\nC #15x", 0, -1, {0, -1, false}, End::Newline, 5, 6, {0, -1, Q}},
        {"N \"A;B #15x", 0, -1, {0, -1, false}, End::None, 11, 11, {0, -1, Q}},
        // The flag survives between passes: the closing quote comes later.
        {"N \"ab#15xy\" #15hi", 6, -1, {0, -1, Q}, End::BlockHeader, 15, 15, {0, -1, false}, 12},
        // A quote behind a pending "#" makes it no header and counts.
        {"#1\"#12ab", 0, -1, {0, -1, false}, End::None, 8, 8, {0, -1, Q}},
    };
    for (const Case& c : cases) {
        const ScpiScan s = scpi_scanMessage(span(c.text), c.from, c.endMark, c.in);
        EXPECT_EQ(s.end, c.end) << c.text;
        EXPECT_EQ(s.position, c.position) << c.text;
        EXPECT_EQ(s.blankEnd, c.blankEnd) << c.text;
        EXPECT_EQ(s.state.lastComma, c.out.lastComma) << c.text;
        EXPECT_EQ(s.state.blockHeader, c.out.blockHeader) << c.text;
        EXPECT_EQ(s.state.quoted, c.out.quoted) << c.text;
        EXPECT_EQ(s.header, c.header) << c.text;
    }
}

TEST(Scanner, QuoteParityBetweenTwoPositions)
{
    const std::string text = "A \"b;c\" \"\"d\"";
    EXPECT_FALSE(scpi_scanQuotesOdd(span(text), 0, 2));
    EXPECT_TRUE(scpi_scanQuotesOdd(span(text), 0, 5));
    EXPECT_FALSE(scpi_scanQuotesOdd(span(text), 0, 8));
    EXPECT_TRUE(scpi_scanQuotesOdd(span(text), 5, 8));
    EXPECT_TRUE(scpi_scanQuotesOdd(span(text), 0, int(text.size())));
}

TEST(Scanner, BlanksReplaceControlBytesButNotNewlines)
{
    std::string text("A\tB\r\n\0C\x1f\x7f\x80", 10);
    scpi_scanBlanks(text.data(), 0, 9);
    EXPECT_EQ(text, std::string("A B \n C \x7f\x80", 10));
    std::string part("\t\t\t");
    scpi_scanBlanks(part.data(), 1, 2);
    EXPECT_EQ(part, "\t \t");
}

TEST(Scanner, FullBufferCuts)
{
    struct Case {
        std::string text;
        int lastComma;
        bool quotedAtStart;
        ScpiCutAt at;
        int position;
        bool quoted;
    } cases[] = {
        {"LIST 1,2,3,45678", 10, false, ScpiCutAt::Comma, 10, false},
        {",ABC", 0, false, ScpiCutAt::Comma, 0, false},
        // Behind the last data terminator that stands between two blanks,
        // in any case.
        {"ZL0 100 MH 200 M", 0, false, ScpiCutAt::Terminator, 10, false},
        {"F1 1 GH 2 mh 3 x", 0, false, ScpiCutAt::Terminator, 12, false},
        {"MH 200 300", 0, false, ScpiCutAt::Whole, 10, false},
        {"XX 100 MH", 0, false, ScpiCutAt::Whole, 9, false},
        {"XX 100 MHZ 5", 0, false, ScpiCutAt::Whole, 12, false},
        {"ABCDEFGH", 0, false, ScpiCutAt::Whole, 8, false},
        // A ";" outside quotes behind every other cut point ends whole units.
        {"*OPC?;*OPC?;*OP", 0, false, ScpiCutAt::Unit, 11, false},
        {"A 1,2;B 3", 3, false, ScpiCutAt::Unit, 5, false},
        {"A 1;B 2,3,4", 7, false, ScpiCutAt::Comma, 7, false},
        {"A;ZL0 100 MH 2", 0, false, ScpiCutAt::Terminator, 12, false},
        {"N \"a;b\" ;X \"c;d", 0, false, ScpiCutAt::Unit, 8, false},
        {"N \"a;b;c", 0, false, ScpiCutAt::Whole, 8, true},
        {"c;d\" 5 MH x", 0, true, ScpiCutAt::Terminator, 9, false},
        {"AB \"x MH y", 0, false, ScpiCutAt::Terminator, 8, true},
        {"rest of; it", 0, true, ScpiCutAt::Whole, 11, true},
    };
    for (const Case& c : cases) {
        const ScpiCut cut = scpi_scanCut(span(c.text), c.lastComma, c.quotedAtStart);
        EXPECT_EQ(cut.at, c.at) << c.text;
        EXPECT_EQ(cut.position, c.position) << c.text;
        EXPECT_EQ(cut.quoted, c.quoted) << c.text;
    }
}

TEST(Scanner, UnitEnds)
{
    struct Case {
        std::string text;
        int from;
        int last;
        int endMark;
        bool lastEndsUnit;
        ScpiUnitEnd end;
        int position;
    } cases[] = {
        {"A;B\n", 0, 3, -1, false, ScpiUnitEnd::Separator, 1},
        {"A;B\n", 2, 3, -1, false, ScpiUnitEnd::Separator, 3},
        {std::string("AB\0", 3), 0, 2, -1, false, ScpiUnitEnd::Separator, 2},
        // A partial range: its last byte is no part of the unit.
        {"LIST 1,", 0, 6, -1, true, ScpiUnitEnd::Separator, 6},
        {"AB", 0, 1, -1, false, ScpiUnitEnd::None, 2},
        // The END byte belongs to its unit; a separator there ends it first.
        {"*IDN?NEXT", 0, 4, 4, false, ScpiUnitEnd::EndByte, 4},
        {"A;", 0, 1, 1, false, ScpiUnitEnd::Separator, 1},
        {"AB", 0, 1, 1, true, ScpiUnitEnd::Separator, 1},
    };
    for (const Case& c : cases) {
        const ScpiUnitBound u = scpi_scanUnit(span(c.text), c.from, c.last, c.endMark, c.lastEndsUnit);
        EXPECT_EQ(u.end, c.end) << c.text << " from " << c.from;
        EXPECT_EQ(u.position, c.position) << c.text << " from " << c.from;
    }
}

}  // namespace

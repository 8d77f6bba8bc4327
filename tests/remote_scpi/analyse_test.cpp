// Node checks, match modes, optional branches, the stored header path with
// the journal collector, and the parameter fetch.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/state_reporter.h"
#include "tests/remote_scpi/scpi_test_link.h"

namespace {
// What one node check leaves behind: its result, the mode it wrote and the text it did not
// consume. The rows below compare all three, because a failed check has to leave mode and cursor
// as they were.
struct Match {
    int matched;
    int32_t mode;
    std::string rest;  // the input behind the cursor
};

// Runs one check on a fresh link, so no stored path from an earlier row can match in place of the
// input. The input is copied because the cursor is a writable char*, and rest is built as a
// std::string while that buffer still lives; a bare pointer would dangle after the return.
Match check(const char* name, const char* input)
{
    auto link = makeTestLink();
    std::string text = input;
    char* cursor = text.data();
    int32_t mode = SCPI_MODE_CHILDREN;
    int r = scpi_checkNode(name, &cursor, &mode, link.get());
    return {r, mode, cursor};
}
}  // namespace

// A name matches in full or cut to its capital letters, in either case, and nothing between: FREQ
// and FREQUENCY fit FREQuency, FREQU and FRE do not. The character behind the node picks the mode:
// '?' gives a query, ':' children, a blank or the end a command, and the cursor moves past it.
// Tab, blank and the control byte 1 all count as white space, so that row is left with just "5".
TEST(NodeChecks, ShortAndLongForms)
{
    struct Case {
        const char* name;
        const char* input;
        int matched;
        int32_t mode;
        const char* rest;
    } cases[] = {
        {"FREQuency", "freq?", 1, SCPI_MODE_QUERY, ""},
        {"FREQuency", "FREQUENCY?", 1, SCPI_MODE_QUERY, ""},
        {"FREQuency", "FrEqUeNcY:CW 1", 1, SCPI_MODE_CHILDREN, "CW 1"},
        {"FREQuency", "FREQ 1 GHz", 1, SCPI_MODE_COMMAND, "1 GHz"},
        {"FREQuency", "FREQ\t \x01 5", 1, SCPI_MODE_COMMAND, "5"},
        {"FREQuency", "FREQ", 1, SCPI_MODE_COMMAND, ""},
        {"FREQuency", "  FREQ:X", 1, SCPI_MODE_CHILDREN, "X"},
        {"FREQuency", "FREQU?", 0, SCPI_MODE_CHILDREN, "FREQU?"},
        {"FREQuency", "FRE?", 0, SCPI_MODE_CHILDREN, "FRE?"},
        {"FREQuency", "FREQX", 0, SCPI_MODE_CHILDREN, "FREQX"},
        {"FREQuency", "FREQ\n", 0, SCPI_MODE_CHILDREN, "FREQ\n"},      // newline is text
        {"FREQuency", "FREQ\xa0", 0, SCPI_MODE_CHILDREN, "FREQ\xa0"},  // so are bytes from 0x80
        {"FREQuency", "FREQUENCYX", 0, SCPI_MODE_CHILDREN, "FREQUENCYX"},
        {"*CLS", "*cls", 1, SCPI_MODE_COMMAND, ""},
        {"*CLS", "*CLSX", 0, SCPI_MODE_CHILDREN, "*CLSX"},
    };
    for (const Case& c : cases) {
        Match m = check(c.name, c.input);
        EXPECT_EQ(m.matched, c.matched) << c.input;
        EXPECT_EQ(m.mode, c.mode) << c.input;
        EXPECT_EQ(m.rest, c.rest) << c.input;
    }
    // The pointer to the cursor is valid here but the cursor itself is null, which counts as no
    // match.
    char* nullCursor = nullptr;
    int32_t mode = 3;
    EXPECT_EQ(scpi_compareNodes("FREQuency", &nullCursor, &mode), 0);
    // Nine letters are matched and the result is still 4, so it must not be taken as the length of
    // the matched input.
    std::string text = "frequency?";
    char* cursor = text.data();
    EXPECT_EQ(scpi_compareNodes("FREQuency", &cursor, &mode), 4);  // the short form's length
}

// The suffix digits stand in the input and not in the name passed in: "SOUR2:" against SOURce
// gives index 2. A match without digits and a failed match both give SCPI_NO_INDEX. SOURX2 fails
// because the letters before the digits are neither the short nor the long form.
TEST(NodeChecks, NumericSuffix)
{
    struct Case {
        const char* input;
        int matched;
        int32_t index;
        int32_t mode;
        const char* rest;
    } cases[] = {
        {"SOUR2:FREQ", 1, 2, SCPI_MODE_CHILDREN, "FREQ"},
        {"SOUR:FREQ", 1, SCPI_NO_INDEX, SCPI_MODE_CHILDREN, "FREQ"},
        {"source12?", 1, 12, SCPI_MODE_QUERY, ""},
        {"SOUR3", 1, 3, SCPI_MODE_COMMAND, ""},
        {"SOUR3 4", 1, 3, SCPI_MODE_COMMAND, "4"},
        {"2:FREQ", 0, SCPI_NO_INDEX, SCPI_MODE_CHILDREN, "2:FREQ"},
        {"SOURX2:FREQ", 0, SCPI_NO_INDEX, SCPI_MODE_CHILDREN, "SOURX2:FREQ"},
    };
    for (const Case& c : cases) {
        auto link = makeTestLink();
        std::string text = c.input;
        char* cursor = text.data();
        // The index starts at -5, which no suffix row expects, so a call that left it unwritten
        // would show.
        int32_t mode = SCPI_MODE_CHILDREN, index = -5;
        EXPECT_EQ(scpi_checkNodeWithIndex("SOURce", &cursor, &mode, &index, link.get()), c.matched) << c.input;
        EXPECT_EQ(index, c.index) << c.input;
        EXPECT_EQ(mode, c.mode) << c.input;
        EXPECT_EQ(std::string(cursor), c.rest) << c.input;
        // The whole buffer is compared and not just the part behind the cursor, since a lasting
        // change to the digits would spoil the text for whoever reads it next.
        EXPECT_EQ(text, c.input) << "the digits are put back";
    }
    auto link = makeTestLink();
    std::string text = "SOUR2:FREQ:CW 1";
    char* cursor = text.data();
    int32_t mode = 3, index = 0;
    ASSERT_EQ(scpi_checkNodeWithIndex("SOURce", &cursor, &mode, &index, link.get()), 1);
    EXPECT_STREQ(link->storedPath, "SOUR:");  // the path keeps the node without its suffix
}

// A result of 1 means that the parse may go on, not that the node was written: it comes back for a
// written CW, for a CW left out and for a parent that already ended in '?'. The cursor tells them
// apart, as it moves only past a written node. When ':' follows the node, the mode becomes
// SCPI_MODE_OPTIONAL instead of SCPI_MODE_CHILDREN, and a further optional node accepts that mode
// too.
TEST(NodeChecks, OptionalNodes)
{
    struct Case {
        const char* input;
        int32_t modeBefore;
        int result;
        int32_t modeAfter;
        const char* rest;
    } cases[] = {
        {"", SCPI_MODE_QUERY, 1, SCPI_MODE_QUERY, ""},            // 'FREQ?' ended at the parent
        {"CW?", SCPI_MODE_CHILDREN, 1, SCPI_MODE_QUERY, ""},      // 'FREQ:CW?'
        {"CW:X", SCPI_MODE_CHILDREN, 1, SCPI_MODE_OPTIONAL, "X"}, // 'FREQ:CW:X'
        {"MODE", SCPI_MODE_CHILDREN, 1, SCPI_MODE_CHILDREN, "MODE"},  // left out
        {"CW:X", SCPI_MODE_OPTIONAL, 1, SCPI_MODE_OPTIONAL, "X"},
        {"CW", SCPI_MODE_NONE, 0, SCPI_MODE_NONE, "CW"},
    };
    for (const Case& c : cases) {
        auto link = makeTestLink();
        std::string text = c.input;
        char* cursor = text.data();
        int32_t mode = c.modeBefore;
        EXPECT_EQ(scpi_checkOptionalNode("CW", &cursor, &mode, link.get()), c.result) << c.input;
        EXPECT_EQ(mode, c.modeAfter) << c.input;
        EXPECT_EQ(std::string(cursor), c.rest) << c.input;
    }
}

// The state decides how a missing SOURce is taken. An open branch accepts its absence: it returns
// 1 and turns to SCPI_BRANCH_LEFT_OUT, so the nodes below can be tried at once. A mandatory one
// returns 0 for the same input, and a closed one returns 0 even when SOUR is written. In the third
// row the mode is 1 on entry, so the text is not matched: SOUR stands there and the branch still
// counts as left out.
TEST(NodeChecks, OptionalBranchStates)
{
    struct Case {
        const char* input;
        int32_t stateBefore;
        int32_t modeBefore;
        int result;
        int32_t stateAfter;
        int32_t modeAfter;
        int32_t index;
    } cases[] = {
        {"SOUR2:FREQ", SCPI_BRANCH_OPEN, 3, 1, SCPI_BRANCH_OPEN, 3, 2},
        {"FREQ?", SCPI_BRANCH_OPEN, 3, 1, SCPI_BRANCH_LEFT_OUT, 3, SCPI_NO_INDEX},
        {"SOUR:FREQ", SCPI_BRANCH_OPEN, 1, 1, SCPI_BRANCH_LEFT_OUT, 1, SCPI_NO_INDEX},
        {"SOUR:FREQ", SCPI_BRANCH_CLOSED, 3, 0, SCPI_BRANCH_CLOSED, 3, SCPI_NO_INDEX},
        {"SOUR1:FREQ", SCPI_BRANCH_MANDATORY, 3, 1, SCPI_BRANCH_MANDATORY, 3, 1},
        {"FREQ", SCPI_BRANCH_MANDATORY, 3, 0, SCPI_BRANCH_MANDATORY, 3, SCPI_NO_INDEX},
    };
    for (const Case& c : cases) {
        auto link = makeTestLink();
        std::string text = c.input;
        char* cursor = text.data();
        int32_t mode = c.modeBefore, state = c.stateBefore, index = 0;
        EXPECT_EQ(scpi_checkOptionalBranchNode("SOURce", &cursor, &mode, link.get(), &state, &index), c.result)
            << c.input;
        EXPECT_EQ(state, c.stateAfter) << c.input;
        EXPECT_EQ(mode, c.modeAfter) << c.input;
        EXPECT_EQ(index, c.index) << c.input;
    }
    // The case that no node below the branch matched. If SOURce was written, the branch counts as
    // used; if it was left out, the branch closes and reports unused, so another tree may be
    // tried. walkUnit below depends on both answers.
    int32_t state = SCPI_BRANCH_OPEN;
    scpi_setOptionalBranchNoSubUsed(&state);
    EXPECT_EQ(state, SCPI_BRANCH_WRITTEN_UNUSED);
    EXPECT_EQ(scpi_checkIfOptionalBranchWasUsed(&state), 1);
    state = SCPI_BRANCH_LEFT_OUT;
    scpi_setOptionalBranchNoSubUsed(&state);
    EXPECT_EQ(state, SCPI_BRANCH_CLOSED);
    EXPECT_EQ(scpi_checkIfOptionalBranchWasUsed(&state), 0);
}

// Tab, blank and carriage return make an empty unit, and so does a null text. A newline or a byte
// from 0x80 is text, the same rule the node checks follow.
TEST(MessageUnits, Tests)
{
    EXPECT_EQ(scpi_isEmptyCommand(""), 1);
    EXPECT_EQ(scpi_isEmptyCommand(" \t\r"), 1);
    EXPECT_EQ(scpi_isEmptyCommand(nullptr), 1);
    EXPECT_EQ(scpi_isEmptyCommand("\n"), 0);
    EXPECT_EQ(scpi_isEmptyCommand(" \xa0"), 0);
    EXPECT_EQ(scpi_isQuery("A:B? 1"), 1);
    EXPECT_EQ(scpi_isQuery("A:B 1"), 0);
    std::string text = ":SOUR";
    char* cursor = text.data();
    // One leading colon is taken off and the cursor moved behind it, so the same call on the rest
    // returns 0. A caller has to ask once per unit and keep the answer.
    EXPECT_EQ(scpi_checkForAbsolutePath(&cursor), 1);
    EXPECT_STREQ(cursor, "SOUR");
    EXPECT_EQ(scpi_checkForAbsolutePath(&cursor), 0);
    for (int32_t mode : {0, 3})
        EXPECT_EQ(scpi_checkMessageUnitComplete(&mode), 0);
    // The result is checked for being non-zero, not for one fixed value, and callers should rely
    // on no more than that.
    for (int32_t mode : {1, 2, 4})
        EXPECT_NE(scpi_checkMessageUnitComplete(&mode), 0);

    // The prefix is matched in either case and its length returned, 3 for "MT/", with rest set to
    // the text behind it. A colon right behind the prefix refuses the match, and so does a text
    // shorter than the prefix.
    text = "mt/5";
    char* rest = nullptr;
    EXPECT_EQ(scpi_isOldStyleCommand("MT/", text.data(), &rest), 3);
    EXPECT_STREQ(rest, "5");
    text = "ta=:1";
    EXPECT_EQ(scpi_isOldStyleCommand("ta=", text.data(), &rest), 0);
    text = "t";
    EXPECT_EQ(scpi_isOldStyleCommand("ta=", text.data(), nullptr), 0);
}

// The count is exact: -108 reports a parameter too many, -109 one missing, and -350 takes the
// place of -109 while the full flag is set. One trailing comma is forgiven, so "5," counts as one
// parameter, but "5,," does not. Blanks around a parameter are dropped and those inside it kept:
// "a b , c" gives "a b" and "c". Parameters read before an error are still handed out, as the rows
// with a first text and a negative code show.
TEST(Parameters, ExactCount)
{
    struct Case {
        const char* text;
        int count;
        uint8_t bufferFull;
        int rc;
        const char* first;
        const char* second;
    } cases[] = {
        {"  5 ,  6 ", 2, 0, 0, "5", "6"},
        {"  5 ,  6 ", 1, 0, -108, "5", nullptr},
        {"  5 ,  6 ", 3, 0, -109, "5", "6"},
        {"  5 ,  6 ", 3, 1, -350, "5", "6"},
        {",6", 2, 0, 0, "", "6"},
        {"5,", 1, 0, 0, "5", nullptr},
        {"5,,", 1, 0, -108, "5", nullptr},
        {"", 0, 0, 0, nullptr, nullptr},
        {"  ", 1, 0, -109, nullptr, nullptr},
        {"x", 0, 0, -108, nullptr, nullptr},
        {"a b , c", 2, 0, 0, "a b", "c"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        char* p1 = nullptr;
        char* p2 = nullptr;
        char* p3 = nullptr;
        // The flag is kept by the analyser between calls, so each row sets its own value.
        scpi_analyse_setCbufFull(c.bufferFull);
        // Three places are passed whatever the count is, so having more places than wanted is
        // accepted.
        EXPECT_EQ(_scpi_getParameters(text.data(), c.count, &p1, &p2, &p3), c.rc) << c.text << " " << c.count;
        if (c.first) {
            EXPECT_STREQ(p1, c.first) << c.text;
        }
        if (c.second) {
            EXPECT_STREQ(p2, c.second) << c.text;
        }
    }
    // Leaves the flag cleared for later tests, whatever the last row of the table holds; while it
    // is set, a missing parameter is answered with -350 instead of -109.
    scpi_analyse_setCbufFull(0);
    char* p = nullptr;
    EXPECT_EQ(_scpi_getParameters(nullptr, 0), 0);
    EXPECT_EQ(_scpi_getParameters(nullptr, 1, &p), -109);
    EXPECT_EQ(_scpi_getParameters(nullptr, 2, &p), -109);  // fewer places than wanted
}

// The result tells whether to go on: 2 while more follows, 1 for the last parameter, 0 for none.
// With the last argument 1 a blank splits as well as a comma, so "1 2,3" gives three parameters
// instead of two. In that form the last one returns 2 as well, so a loop has to stop at a null
// next and not at the result.
TEST(Parameters, OneAtATime)
{
    std::string text = "1 2,3";
    char* param = nullptr;
    char* next = nullptr;
    EXPECT_EQ(scpi_getNextParameter(text.data(), &param, &next, 0), 2);
    EXPECT_STREQ(param, "1 2");
    EXPECT_STREQ(next, "3");
    // next is both the text to read and the place for the new rest. This works because the
    // argument is evaluated before the call can write to it.
    EXPECT_EQ(scpi_getNextParameter(next, &param, &next, 0), 1);
    EXPECT_STREQ(param, "3");
    EXPECT_EQ(next, nullptr);

    text = "1 2,3";
    EXPECT_EQ(scpi_getNextParameter(text.data(), &param, &next, 1), 2);
    EXPECT_STREQ(param, "1");
    EXPECT_STREQ(next, "2,3");
    EXPECT_EQ(scpi_getNextParameter(next, &param, &next, 1), 2);
    EXPECT_STREQ(param, "2");
    EXPECT_STREQ(next, "3");
    EXPECT_EQ(scpi_getNextParameter(next, &param, &next, 1), 2);  // the end still gives 2 here
    EXPECT_STREQ(param, "3");
    EXPECT_EQ(next, nullptr);

    // A comma with nothing before it yields an empty parameter, while blanks alone or a null text
    // yield none. For the blanks param is set to null, so the old pointer does not linger.
    text = " , 4";
    EXPECT_EQ(scpi_getNextParameter(text.data(), &param, &next, 0), 2);
    EXPECT_STREQ(param, "");
    text = "   ";
    EXPECT_EQ(scpi_getNextParameter(text.data(), &param, &next, 0), 0);
    EXPECT_EQ(param, nullptr);
    EXPECT_EQ(scpi_getNextParameter(nullptr, &param, &next, 0), 0);
}

// The whole text has to be the keyword, in its short or long form. Blanks behind it are allowed
// and blanks before it are not; the parameter fetch tested above has already taken those off.
TEST(Parameters, Keywords)
{
    struct Case {
        const char* keyword;
        const char* text;
        int result;
    } cases[] = {
        {"MINimum", "min  ", 1}, {"MINimum", "MINIMUM", 1}, {"MINimum", "MINI", 0}, {"MINimum", "MINIMUMS", 0},
        {"MINimum", " MIN", 0},  {"ON", "on", 1},            {"OFF", "of", 0},       {"MINimum", "", 0},
        {"MINimum", "MIN\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scpi_isParam(c.keyword, c.text), c.result) << c.keyword << " " << c.text;
    EXPECT_EQ(scpi_isParam("ON", nullptr), 0);
}

// ------------------------------------------------- the test walker

namespace {
// A small stand-in of the command tree, walking node checks in a fixed
// order the way the parser does:
//   *ESE
//   [SOURce<n>]:FREQuency:{CW, MODE}, [SOURce<n>]:POWer[:LEVel][:IMMediate]:AMPLitude
//   DIAGnostic<n>:SUPPly<n>:VOLTage
// It returns the header it reached as "NODE/NODE/...", "" when none.
struct Walk {
    // Stays empty when no chain of checks ran to its end; walkUnit uses that to decide whether to
    // try the next tree.
    std::string reached;
    int32_t mode = 0;
    // Not reached and written without a suffix look the same in the two indexes, so reached has to
    // be read first.
    int32_t sourceIndex = SCPI_NO_INDEX;
    int32_t supplyIndex = SCPI_NO_INDEX;
};

// The cursor runs through the input and link->pathCursor through the path left by the unit before.
// A relative MODE after SOUR:FREQ:CW thus takes SOUR and FREQ from the path and MODE from the
// input. A failed check leaves the cursor in place, which is what lets the next sibling be tried.
Walk walkUnit(ScpiLink* link, char* text)
{
    Walk w;
    char* cursor = text;
    int32_t mode = SCPI_MODE_CHILDREN;
    int32_t sourceState = SCPI_BRANCH_OPEN;
    // A leading colon or an empty unit drops the stored path, so the nodes are matched from the
    // root. This has to happen before the first node check, which would otherwise compare with the
    // old path.
    if (scpi_checkForAbsolutePath(&cursor) || scpi_isEmptyCommand(text))
        link->storedPath[0] = '\0';
    // Each unit compares from the front of the path; left where the last unit stopped, the nodes
    // in it would be passed over.
    link->pathCursor = link->storedPath;
    // Without the clear, nodes of the previous unit would stay in front of this header. It also
    // enables a collector that an overlong header had switched off.
    state_reporter_collectorClear();

    if (scpi_checkNode("*ESE", &cursor, &mode, link)) {
        w.reached = "*ESE";
    } else if (scpi_checkOptionalBranchNode("SOURce", &cursor, &mode, link, &sourceState, &w.sourceIndex)) {
        if (scpi_checkNode("FREQuency", &cursor, &mode, link)) {
            if (scpi_checkNode("CW", &cursor, &mode, link))
                w.reached = "FREQ/CW";
            else if (scpi_checkNode("MODE", &cursor, &mode, link))
                w.reached = "FREQ/MODE";
        } else if (scpi_checkNode("POWer", &cursor, &mode, link)) {
            // Optional checks answer 1 when their node is left out, so POW:AMPL, POW:LEV:AMPL and
            // POW:IMM:AMPL all get through to AMPLitude.
            if (scpi_checkOptionalNode("LEVel", &cursor, &mode, link) &&
                scpi_checkOptionalNode("IMMediate", &cursor, &mode, link) &&
                scpi_checkNode("AMPLitude", &cursor, &mode, link))
                w.reached = "POW/AMPL";
        }
        // Has to come before the test below. A branch left out is closed here, so DIAGnostic is
        // tried next; a written SOURce counts as used, and a DIAGnostic behind it is not matched
        // as if SOURce were absent.
        if (w.reached.empty())
            scpi_setOptionalBranchNoSubUsed(&sourceState);
    }
    if (w.reached.empty() && !scpi_checkIfOptionalBranchWasUsed(&sourceState)) {
        int32_t diag = 0;
        if (scpi_checkNodeWithIndex("DIAGnostic", &cursor, &mode, &diag, link) &&
            scpi_checkNodeWithIndex("SUPPly", &cursor, &mode, &w.supplyIndex, link) &&
            scpi_checkNode("VOLTage", &cursor, &mode, link))
            w.reached = "DIAG/SUPP/VOLT";
    }
    w.mode = mode;
    return w;
}

// Runs a program message unit by unit as the executor does; the path is
// emptied at its end.
std::vector<Walk> walkMessage(ScpiLink* link, std::string message, std::vector<std::string>* headers = nullptr)
{
    // The message is taken by value because each ';' is overwritten with NUL to end its unit. A
    // ';' at the very end leaves one more, empty unit to walk.
    std::vector<Walk> walks;
    char* unit = message.data();
    while (unit) {
        char* end = strchr(unit, ';');
        if (end)
            *end = '\0';
        walks.push_back(walkUnit(link, unit));
        // Copied at once, since the next unit clears the collector.
        if (headers)
            headers->push_back(state_reporter.collector);
        unit = end ? end + 1 : nullptr;
    }
    link->storedPath[0] = '\0';
    return walks;
}
}  // namespace

// The second unit holds only MODE; the path SOUR:FREQ: left by the first supplies the rest. CW is
// not part of that path, because a node is stored when a ':' follows it.
TEST(RelativeHeaders, StoredPathAndJournal)
{
    auto link = makeTestLink();
    std::vector<std::string> headers;
    auto walks = walkMessage(link.get(), "SOUR:FREQ:CW 1GHz;MODE CW;:POW:LEV:AMPL 3;*ESE 4", &headers);
    ASSERT_EQ(walks.size(), 4u);
    EXPECT_EQ(walks[0].reached, "FREQ/CW");
    EXPECT_EQ(headers[0], ":SOUR:FREQ:CW");
    EXPECT_EQ(walks[1].reached, "FREQ/MODE");  // read as SOURce:FREQuency:MODE
    EXPECT_EQ(walks[1].mode, SCPI_MODE_COMMAND);
    EXPECT_EQ(headers[1], ":SOUR:FREQ:MODE");
    // Absolute: the path starts again; the written optional node stays out
    // of the journal header.
    EXPECT_EQ(walks[2].reached, "POW/AMPL");
    EXPECT_EQ(headers[2], ":POW:AMPL");
    // The path now holds POW:LEV: and the common command is compared with it.
    EXPECT_EQ(walks[3].reached, "");

    // headers still holds the four entries from above and grows to six, so back() is the second
    // unit of this message. IMM is found below the POW: of the path, with LEVel left out between
    // them.
    walks = walkMessage(link.get(), "POW:AMPL 1;IMM:AMPL 2", &headers);
    EXPECT_EQ(walks[0].reached, "POW/AMPL");
    EXPECT_EQ(walks[1].reached, "POW/AMPL");
    EXPECT_EQ(headers.back(), ":POW:AMPL");
}

// The path holds DIAG:SUPP: without the 1, so a suffix is known just to the unit that wrote it. To
// reach another supply, a unit has to begin with ':' and give the whole header.
TEST(RelativeHeaders, SuffixOfAPathNodeIsNotTakenFromTheInput)
{
    auto link = makeTestLink();
    auto walks = walkMessage(link.get(), "DIAG:SUPP1:VOLT 5;SUPP2:VOLT 5;VOLT 6");
    EXPECT_EQ(walks[0].reached, "DIAG/SUPP/VOLT");
    EXPECT_EQ(walks[0].supplyIndex, 1);
    // SUPPly matches from the path: the written "SUPP2" stays in the input
    // and the unit matches nothing rather than the supply without suffix.
    EXPECT_EQ(walks[1].reached, "");
    EXPECT_EQ(walks[2].reached, "DIAG/SUPP/VOLT");
    EXPECT_EQ(walks[2].supplyIndex, SCPI_NO_INDEX);
}

// A node too long for the path field is still matched but not stored, so a later relative unit
// would be compared with the shorter path.
TEST(RelativeHeaders, OverlongPathStaysAsStored)
{
    auto link = makeTestLink();
    std::string text = "ABCDEFGHIJ:ABCDEFGHIJ:ABCDEFGH:X";
    char* cursor = text.data();
    int32_t mode = 3;
    ASSERT_EQ(scpi_checkNode("ABCDEFGHIJ", &cursor, &mode, link.get()), 1);
    ASSERT_EQ(scpi_checkNode("ABCDEFGHIJ", &cursor, &mode, link.get()), 1);
    EXPECT_STREQ(link->storedPath, "ABCDEFGHIJ:ABCDEFGHIJ:");
    // 22 + 8 + ":" + NUL = 32 still fits; one more character would not.
    ASSERT_EQ(scpi_checkNode("ABCDEFGH", &cursor, &mode, link.get()), 1);
    EXPECT_STREQ(link->storedPath, "ABCDEFGHIJ:ABCDEFGHIJ:ABCDEFGH:");
    EXPECT_EQ(link->pathCursor, link->storedPath + 31);

    // Here 22 stored characters, 9 for the name, the ':' and the NUL make 33, one too many. The
    // path cursor then rests on the closing NUL, and further nodes are read from the input.
    auto other = makeTestLink();
    text = "ABCDEFGHIJ:ABCDEFGHIJ:ABCDEFGHI:X";
    cursor = text.data();
    for (const char* name : {"ABCDEFGHIJ", "ABCDEFGHIJ", "ABCDEFGHI"})
        ASSERT_EQ(scpi_checkNode(name, &cursor, &mode, other.get()), 1);
    EXPECT_STREQ(other->storedPath, "ABCDEFGHIJ:ABCDEFGHIJ:");
    EXPECT_EQ(*other->pathCursor, '\0');
}

// An append copies the given number of characters behind a ':', so "SOURce" with 4 becomes
// ":SOUR". The collector is one global; the test clears it first and last, so no other test finds
// it disabled.
TEST(Journal, Collector)
{
    state_reporter_collectorClear();
    EXPECT_EQ(state_reporter_collectorAppend("SOURce", 4), 0);
    EXPECT_EQ(state_reporter_collectorAppend("FREQuency", 4), 0);
    EXPECT_STREQ(state_reporter.collector, ":SOUR:FREQ");
    EXPECT_EQ(state_reporter_collectorRemove(), 0);
    EXPECT_STREQ(state_reporter.collector, ":SOUR");
    EXPECT_EQ(state_reporter_collectorRemove(), 0);
    EXPECT_STREQ(state_reporter.collector, ":SOUR");  // a single element stays

    // 30 characters are the most; the next append empties and disables.
    state_reporter_collectorClear();
    // Each append adds ':' and four letters, so six of them make 6 * 5 = 30 characters.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(state_reporter_collectorAppend("ABCD", 4), 0);
    EXPECT_EQ(strlen(state_reporter.collector), 30u);
    EXPECT_EQ(state_reporter_collectorAppend("A", 1), -350);
    EXPECT_STREQ(state_reporter.collector, "");
    EXPECT_EQ(state_reporter.collectorEnabled, 0);
    // While disabled, the collector takes appends without storing them and without an error, so an
    // overflow is reported once and not for each further node.
    EXPECT_EQ(state_reporter_collectorAppend("A", 1), 0);
    EXPECT_STREQ(state_reporter.collector, "");
    state_reporter_collectorClear();
    EXPECT_EQ(state_reporter.collectorEnabled, 1);
}

// A test transport and a scriptable fake parser for the link and executor
// tests.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"
#include "scpi_tree/scpi_parser.h"

// Answers units from a table (exact unit text -> answer; one longer than
// the room is refused with -400, as the tree's rows do), or with a text
// of a chosen length ("LEN:n" answers n characters 'a'..'z' in turn, up to
// the room and the spare bytes, as a list does);
// "RECV" starts a block-data receive into memory, "SEND:text" a send of
// the text. Every unit seen is recorded.
struct FakeParser {
    std::map<std::string, std::string> answers;
    std::vector<std::string> units;
    std::vector<int> partials;
    std::string received;  // bytes the receive handler took
    int receiveDone = 0;
    std::string sendText;
    std::function<int(ScpiLink*, char*, char*, int)> hook;  // runs first when set; -1 = fall through

    static FakeParser* current;
    static int parse(ScpiLink* link, char* text, char* answer, int room, int partial, int ignoreErrors);
};

// Pattern of LEN:n answers.
std::string lengthAnswer(int n);

// The executor's test transport on the command tree (tests/support/tree_kit):
// the parser that scpi_parser_init put in place and the tree's context, the
// operation tables left as the kit bound them.
struct OnTree {
    ScpiParserContext* context;
};

// One link of its own, the fake parser installed; torn down afterwards.
struct LinkFixture {
    ScpiLink* list = nullptr;
    ScpiLink link{};
    FakeParser fake;
    ScpiParserContext context{};
    ScpiParserContext* queue = &context;  // where the units' errors go
    bool ownsTables = true;

    explicit LinkFixture(int commandSize = 1024, int answerSize = 1024);
    explicit LinkFixture(OnTree tree, int commandSize = 1024, int answerSize = 1024);
    ~LinkFixture();

    // Appends text to the command buffer as a transport does; returns the
    // bytes that fitted.
    int send(const std::string& text);
    // Asks for a pass and runs it (the executor's side).
    void pass();
    // Takes at most max unread answer bytes; more-to-come in *more.
    std::string take(int max = 1 << 30, int* more = nullptr);
    // Sends, then passes and takes until nothing more comes.
    std::string exchange(const std::string& text, int takeSize = 1 << 30);
    // Sends text as a transport does, what fits and then a pass, until all
    // is in; returns the answers taken after each pass.
    std::string feed(const std::string& text);
    // feed, then passes until no answer or block send is left (a bounded
    // number of passes); all answers taken.
    std::string feedAll(const std::string& text);
    int popError();
    // Every queued code, oldest first; the queue is empty afterwards.
    std::vector<int> popErrors();
};

// What becomes of "#" blocks on a link: a block that no command takes is
// dropped with -168, a "#" inside double quotes is text, and chunk sinks
// and sources may move fewer bytes than they are offered.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/zrdebug.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "tests/support/link_fixture.h"

namespace {

using Units = std::vector<std::string>;

// A chunk sink or source whose result for each offer the test decides.
struct Chunks {
    std::function<int(int count, unsigned int offset)> rule;
    std::string moved{};
    std::vector<std::string> calls{};  // "count@offset=result"

    static int chunk(void* context, int count, unsigned int offset)
    {
        Chunks* c = static_cast<Chunks*>(context);
        int r = c->rule(count, offset);
        c->calls.push_back(std::to_string(count) + "@" + std::to_string(offset) + "=" + std::to_string(r));
        return r;
    }
    static int sink(void* context, int count, unsigned int offset, char* data)
    {
        int r = chunk(context, count, offset);
        if (r > 0)
            static_cast<Chunks*>(context)->moved.append(data, size_t(r < count ? r : count));
        return r;
    }
    static int source(void* context, int count, unsigned int offset, char* data)
    {
        int r = chunk(context, count, offset);
        const std::string& text = static_cast<Chunks*>(context)->moved;
        for (int i = 0; i < r; i++)
            data[i] = text[offset + unsigned(i)];
        return r;
    }
};

// "SINK <header>" starts a receive into the chunks' sink; "SOURCE n" a
// send of n bytes of the chunks' text from their source.
void useChunks(LinkFixture& f, Chunks& chunks)
{
    f.fake.hook = [&chunks](ScpiLink* link, char* text, char*, int) {
        std::string unit = text;
        if (unit.rfind("SINK ", 0) == 0) {
            scpi_exec_startBdReceive_handler(link, Chunks::sink, &chunks, nullptr, nullptr, unit.c_str() + 5);
            return 0;
        }
        if (unit.rfind("SOURCE ", 0) == 0) {
            scpi_exec_startBdSend_handler(link, unsigned(std::stoi(unit.substr(7))), Chunks::source, &chunks,
                                          nullptr, nullptr);
            scpi_exec_bdSend_asciiHeader(link);
            return 0;
        }
        return -1;
    };
}

std::string debugOutputOf(const std::function<void()>& body)
{
    const int was = debugEnabled, target = debugTarget;
    debugEnabled = 1;
    debugTarget = 0;
    testing::internal::CaptureStdout();
    body();
    debugEnabled = was;
    debugTarget = target;
    return testing::internal::GetCapturedStdout();
}

TEST(BlockRules, ABlockNoCommandTakesIsDroppedWithAnError)
{
    struct Case {
        std::string text;
        Units units;
        std::vector<int> errors;
    } cases[] = {
        // A header the parser refuses: the block's bytes never run, the
        // text behind it does.
        {"FOO #15hello\nQ?\n", {"FOO #15", "", "Q?"}, {-168}},
        {"FOO #213SYST:NAME \"X\"\nQ?\n", {"FOO #213", "", "Q?"}, {-168}},
        {"Q? #15Q?;Q?\nQ?\n", {"Q? #15", "", "Q?"}, {-168}},
        {"FOO #10\nQ?\n", {"FOO #10", "", "Q?"}, {-168}},
        // The units before the header run as usual.
        {"Q?;FOO #13*RS;Q?\n", {"Q?", "FOO #13", "", "Q?"}, {-168}},
        // A command that starts a receive takes its block.
        {"RECV #15hello\nQ?\n", {"RECV #15", "", "Q?"}, {}},
    };
    for (const Case& c : cases) {
        LinkFixture f;
        f.fake.answers["Q?"] = "ok";
        f.exchange(c.text);
        EXPECT_EQ(f.fake.units, c.units) << c.text;
        EXPECT_EQ(f.popErrors(), c.errors) << c.text;
        EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link)) << c.text;
    }
}

TEST(BlockRules, ADroppedBlockLargerThanTheBufferDrainsBufferByBuffer)
{
    LinkFixture f;
    f.fake.answers["Q?"] = "ok";
    std::string block;
    while (block.size() < 4000)
        block += block.size() % 50 == 0 ? "SYST:NAME \"Y\"\n" : "Q?\n";
    block.resize(4000);
    std::string out = debugOutputOf([&] { f.feed("FOO #44000" + block); });
    EXPECT_NE(out.find("scpi_execute_link(): block data not taken by its command, 4000 bytes dropped\n"),
              std::string::npos);
    EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link));
    EXPECT_EQ(f.exchange("\nQ?\n"), "ok\n");
    EXPECT_EQ(f.fake.units, (Units{"FOO #44000", "", "Q?"}));
    EXPECT_EQ(f.popErrors(), std::vector<int>{-168});

    // A device clear ends a drop as it ends any receive.
    f.send("FOO #3999abc");
    f.pass();
    ASSERT_TRUE(scpi_exec_receivingBlockData(&f.link));
    f.link.clearRequest = SCPI_CLEAR_DEVICE;
    f.pass();
    EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link));
    f.pass();
    EXPECT_EQ(f.exchange("Q?\n"), "ok\n");
}

TEST(BlockRules, TheListingModeNeitherDropsNorQueues)
{
    LinkFixture f;
    scpiListMode = 1;
    f.exchange("FOO #12ab\n");
    scpiListMode = 0;
    EXPECT_EQ(f.fake.units, (Units{"FOO #12", "ab"}));
    EXPECT_EQ(f.popErrors(), std::vector<int>{});
}

TEST(BlockRules, AHashInsideQuotesIsText)
{
    struct Case {
        std::vector<std::string> pieces;  // sent one after the other, a pass after each
        Units units;
        std::vector<int> errors;
    } cases[] = {
        {{"NAME \"ROOM#15\"\nQ?\n"}, {"NAME \"ROOM#15\"", "Q?"}, {}},
        // A ";" inside quotes still ends a unit.
        {{"NAME \"A;B\"\nQ?\n"}, {"NAME \"A", "B\"", "Q?"}, {}},
        // A newline ends an unclosed quote with its message.
        {{"NAME \"AB\nFOO #12ab\nQ?\n"}, {"NAME \"AB", "FOO #12", "", "Q?"}, {-168}},
        // The quote flag survives between passes.
        {{"NAME \"A#1", "5xy\" #13abc\nQ?\n"}, {"NAME \"A#15xy\" #13", "", "Q?"}, {-168}},
        // A device clear empties the link and the flag with it.
        {{"NAME \"A", "\x01", "FOO #12ab\nQ?\n"}, {"FOO #12", "", "Q?"}, {-168}},
    };
    for (const Case& c : cases) {
        LinkFixture f;
        f.fake.answers["Q?"] = "ok";
        std::string out;
        for (const std::string& piece : c.pieces) {
            if (piece == "\x01") {
                f.link.clearRequest = SCPI_CLEAR_DEVICE;
                f.pass();
                EXPECT_EQ(f.link.quoteOpen, 0);
                continue;
            }
            out += f.exchange(piece);
        }
        EXPECT_EQ(out, "ok\n") << c.pieces[0];
        EXPECT_EQ(f.fake.units, c.units) << c.pieces[0];
        EXPECT_EQ(f.popErrors(), c.errors) << c.pieces[0];
    }
}

// A unit whose answer is cut holds the units behind it: the block behind
// them is neither dropped nor run until the cut answer is out, and then
// its receive takes it. The scan resumes with the quote flag it had at the
// held unit (here inside quotes, as a ";" inside quotes ended the unit).
TEST(BlockRules, HeldUnitsKeepTheirBlockUntilTheCutAnswerIsOut)
{
    struct Case {
        std::string text;
        Units units;
    } cases[] = {
        {"LEN:100;RECV #15hello\nQ?\n", {"LEN:100", "RECV #15", "", "Q?"}},
        {"N \"A;LEN:100;B\" ;RECV #15hello\nQ?\n", {"N \"A", "LEN:100", "B\" ", "RECV #15", "", "Q?"}},
    };
    for (const Case& c : cases) {
        LinkFixture f(128, 32);
        f.fake.answers["Q?"] = "ok";
        f.send(c.text);
        f.pass();
        EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link));
        EXPECT_EQ(f.fake.received, "");
        std::string out = f.take();
        int more = 1;
        for (int guard = 0; more && guard < 100; guard++) {
            f.pass();
            out += f.take(1 << 30, &more);
        }
        EXPECT_EQ(out, lengthAnswer(100) + "\nok\n") << c.text;
        EXPECT_EQ(f.fake.received, "hello") << c.text;
        EXPECT_EQ(f.fake.units, c.units) << c.text;
        EXPECT_EQ(f.popErrors(), std::vector<int>{}) << c.text;
    }
}

TEST(BlockRules, ASinkMayTakeFewerBytesThanOffered)
{
    struct Case {
        const char* name;
        std::string block;
        std::function<int(int, unsigned int)> rule;
        std::string moved;
        std::vector<std::string> calls;
    } cases[] = {
        {"at most 3 a call", "#210abcdefghij", [](int n, unsigned) { return n < 3 ? n : 3; }, "abcdefghij",
         {"10@0=3", "7@3=3", "4@6=3", "1@9=1"}},
        {"4 of the last 7, then the other 3", "#17abcdefg", [](int n, unsigned) { return n == 7 ? 4 : n; },
         "abcdefg", {"7@0=4", "3@4=3"}},
        {"nothing of the last piece: skipped", "#17abcdefg", [](int, unsigned) { return 0; }, "", {"7@0=0"}},
        {"more than offered: taken as offered", "#210abcdefghij", [](int n, unsigned) { return n + 5; },
         "abcdefghij", {"10@0=15"}},
    };
    for (const Case& c : cases) {
        LinkFixture f;
        f.fake.answers["Q?"] = "ok";
        Chunks sink{c.rule};
        useChunks(f, sink);
        f.send("SINK " + c.block + "\nQ?\n");
        std::string out = debugOutputOf([&] { f.pass(); });  // all in one pass
        EXPECT_EQ(f.take(), "ok\n") << c.name;
        EXPECT_EQ(sink.moved, c.moved) << c.name;
        EXPECT_EQ(sink.calls, c.calls) << c.name;
        EXPECT_EQ(f.popErrors(), std::vector<int>{}) << c.name;
        const bool skipped = out.find("last chunk not accepted, skipping 7 bytes\n") != std::string::npos;
        EXPECT_EQ(skipped, c.moved.empty()) << c.name;
    }
}

// A sink that takes nothing of a piece that is not the last ends the pass;
// the rest waits for it.
TEST(BlockRules, ASinkThatTakesNothingEndsThePass)
{
    LinkFixture f;
    bool ready = false;
    Chunks sink{[&ready](int n, unsigned) { return ready ? n : 0; }};
    useChunks(f, sink);
    f.send("SINK #210abcde");
    f.pass();
    EXPECT_TRUE(scpi_exec_receivingBlockData(&f.link));
    EXPECT_EQ(f.link.handleRequest, 0);
    ready = true;
    f.send("fghij\n");
    f.pass();
    EXPECT_EQ(sink.moved, "abcdefghij");
    EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link));
}

// A sink that fails: the rest of the block is taken and dropped across
// passes, -200 follows once after its last byte, and the text behind runs.
TEST(BlockRules, AFailingSinkDrainsTheBlockAndQueuesOneError)
{
    LinkFixture f;
    f.fake.answers["Q?"] = "ok";
    Chunks sink{[](int n, unsigned offset) { return offset >= 3 ? -1 : (n < 3 ? n : 3); }};
    useChunks(f, sink);
    const std::string block(3000, 'b');
    f.feed("SINK #43000" + block.substr(0, 1500));
    EXPECT_TRUE(scpi_exec_receivingBlockData(&f.link));
    EXPECT_EQ(f.popErrors(), std::vector<int>{});
    f.feed(block.substr(1500));
    EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link));
    EXPECT_EQ(f.exchange("\nQ?\n"), "ok\n");
    EXPECT_EQ(sink.moved, "bbb");
    EXPECT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(f.popErrors(), std::vector<int>{-200});
}

// A source may give fewer bytes than asked: the executor asks again in the
// same pass, or, when it gave nothing, in the next one with more-to-come.
TEST(BlockRules, ASourceMayGiveFewerBytesThanAsked)
{
    LinkFixture f;
    int calls = 0;
    Chunks source{[&calls](int n, unsigned offset) {
        calls++;
        return offset == 5 && calls == 2 ? 0 : (n < 5 ? n : 5);
    }};
    source.moved = "0123456789AB";
    useChunks(f, source);
    f.send("SOURCE 12\n");
    f.pass();
    int more = 0;
    std::string out = f.take(1 << 30, &more);
    EXPECT_EQ(out, "#21201234");
    EXPECT_EQ(more, 1);
    f.pass();
    out += f.take(1 << 30, &more);
    EXPECT_EQ(out, "#2120123456789AB");
    EXPECT_EQ(more, 0);
    EXPECT_EQ(source.calls, (std::vector<std::string>{"12@0=5", "7@5=0", "7@5=5", "2@10=2"}));
}

}  // namespace

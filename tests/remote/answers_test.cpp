// Answers that do not fit the answer buffer: pipelined queries, messages
// whose answers or text exceed the buffers, lists over several passes.
// None is lost, none reordered, and one message gives one answer line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/scpi/scpi_blockdata.h"
#include "tests/support/link_fixture.h"

namespace {

// Sends text buffer by buffer as a transport does; after each piece the
// passes run and the answers are taken in reads of takeSize until nothing
// more comes. Returns all answers.
std::string stream(LinkFixture& f, const std::string& text, int takeSize)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        at += size_t(f.send(text.substr(at)));
        int more = 0;
        int guard = 0;
        do {
            f.pass();
            out += f.take(takeSize, &more);
        } while ((more || f.link.ansLength > f.link.ansRead) && ++guard < 100000);
    }
    return out;
}

std::string answerOf(int i)
{
    return "answer " + std::to_string(i) + " of a pipelined query, ok";
}

TEST(Answers, PipelinedQueriesKeepEveryAnswerInOrder)
{
    for (int takeSize : {1 << 30, 100, 7}) {
        LinkFixture f;
        std::string text, expected;
        for (int i = 0; i < 50; i++) {
            f.fake.answers["Q" + std::to_string(i) + "?"] = answerOf(i);
            text += "Q" + std::to_string(i) + "?\n";
            expected += answerOf(i) + "\n";
        }
        EXPECT_EQ(stream(f, text, takeSize), expected) << takeSize;
        EXPECT_EQ(f.popErrors(), std::vector<int>{}) << takeSize;
    }
}

// The answers of one message beyond the answer buffer, and its text beyond
// the command buffer: one line, every field, in order. A full command
// buffer is cut behind its last ";", so no unit is cut.
TEST(Answers, OneMessageBeyondBothBuffersIsOneLine)
{
    for (int takeSize : {1 << 30, 33}) {
        LinkFixture f(256, 128);
        std::string text, expected;
        for (int i = 0; i < 400; i++) {
            const std::string unit = "Q" + std::to_string(i % 37) + "?";
            f.fake.answers[unit] = std::to_string(i % 37);
            text += (i ? ";" : "") + unit;
            expected += (i ? ";" : "") + std::to_string(i % 37);
        }
        EXPECT_EQ(stream(f, text + "\nQ1?\n", takeSize), expected + "\n1\n") << takeSize;
        EXPECT_EQ(f.popErrors(), std::vector<int>{}) << takeSize;
        EXPECT_EQ(f.fake.partials, std::vector<int>(401, 0));
    }
}

// A list answer over several passes (its pieces fill the room each time):
// one line, with its newline at the end only.
TEST(Answers, AListAnswerOverSeveralPassesIsOneLine)
{
    LinkFixture f;
    static int index;
    index = 0;
    auto list = [](ScpiLink* link, char*, char* answer, int size) {
        if (!link->continuation.continuation)
            link->continuation.continuation = [](ScpiLink*, char*, char*, int, int) { return 0; };
        int length = 0;
        for (; index < 300 && length < size; index++) {
            length += snprintf(answer + length, 16, "%sitem%06d", index ? "," : "", index);
        }
        if (index == 300)
            link->continuation.continuation = nullptr;
        return length;
    };
    f.fake.hook = [list](ScpiLink* link, char* text, char* answer, int size) {
        return link->continuation.continuation || std::string(text) == "LIST?" ? list(link, text, answer, size) : -1;
    };
    f.fake.answers["Q?"] = "ok";
    std::string expected = "1;";
    for (int i = 0; i < 300; i++)
        expected += std::string(i ? "," : "") + "item" + std::string(6 - std::to_string(i).size(), '0') +
                    std::to_string(i);
    f.fake.answers["A?"] = "1";
    EXPECT_EQ(f.exchange("A?;LIST?\n", 100), expected + "\n");
    EXPECT_EQ(f.exchange("Q?\n"), "ok\n");
}

// A block send that ends exactly at the end of the answer buffer: the
// query behind it waits for room instead of failing.
TEST(Answers, AQueryBehindAFullBlockSendWaitsForRoom)
{
    LinkFixture f(128, 64);
    f.fake.answers["Q?"] = "ok";
    const std::string text(56, 's');  // 8 bytes of framing and 56 fill the 64
    EXPECT_EQ(f.exchange("SEND:" + text + "\nQ?\n"), std::string("\0\0\0\0\x38\0\0\0", 8) + text + "ok\n");
    EXPECT_EQ(f.popErrors(), std::vector<int>{});
}

}  // namespace

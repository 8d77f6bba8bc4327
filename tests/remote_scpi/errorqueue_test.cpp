// The error queue through its entry points: order, overflow with -350 also
// after the indices wrapped, the texts of ordinary and measurement codes.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "remote/scpi/scpi_error.h"

namespace {
// Starting length at -1 makes a pop that leaves it unwritten fail loudly: size_t(-1) exceeds what
// std::string can hold, so the constructor throws instead of passing for an empty text.
std::string pop(ScpiErrorQueue* q, int* code = nullptr)
{
    char buf[128];
    int length = -1;
    EXPECT_EQ(scpi_popErrorQueue(q, code, buf, sizeof buf, &length), 0);
    return std::string(buf, size_t(length));
}

// Takes the whole queue as one comma-separated text and leaves it empty, so a second call in the
// same test sees just what was pushed in between.
std::string all(ScpiErrorQueue* q)
{
    char buf[1024];
    int length = -1;
    EXPECT_EQ(scpi_getAndClearWholeErrorQueue(q, buf, sizeof buf, &length), 0);
    return std::string(buf, size_t(length));
}

std::string repeated(const std::string& item, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + item;
    return s;
}
}  // namespace

TEST(ErrorQueue, OrderAndEmpty)
{
    ScpiErrorQueue q;
    scpi_initErrorQueue(&q);
    // Code 0 means no error and takes no place in the queue, which therefore still reports empty.
    scpi_pushErrorQueue(0, &q);
    EXPECT_EQ(scpi_isErrorQueueEmpty(&q), 1);
    EXPECT_EQ(scpi_pushErrorQueue(-113, &q), -113);
    scpi_pushErrorQueue(-222, &q);
    int code = 1;
    EXPECT_EQ(pop(&q, &code), "-113,\"Undefined header\"");
    EXPECT_EQ(code, -113);
    EXPECT_EQ(pop(&q), "-222,\"Data out of range\"");
    // code still holds -113 from the first pop, so the 0 checked next must have been written by
    // this pop on the empty queue.
    EXPECT_EQ(pop(&q, &code), "0,\"No error\"");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(scpi_isErrorQueueEmpty(&q), 1);
    EXPECT_EQ(all(&q), "0,\"No error\"");
}

TEST(ErrorQueue, OverflowKeepsNineAndMarksTheTenth)
{
    const std::string undefined = "-113,\"Undefined header\"";
    // Every start position of the ring, so the full test is met across the wrap.
    for (int start = 0; start < SCPI_ERROR_QUEUE_SIZE; ++start) {
        ScpiErrorQueue q;
        scpi_initErrorQueue(&q);
        // Each round puts two entries in and takes two out, so the queue is empty again but its
        // positions have moved on.
        for (int i = 0; i < start; ++i) {
            scpi_pushErrorQueue(-100, &q);
            scpi_pushErrorQueue(-100, &q);
            pop(&q);
            pop(&q);
        }
        // Of the twelve pushes nine keep their code, the tenth place ends as -350 and the rest are
        // lost.
        for (int i = 0; i < 12; ++i)
            scpi_pushErrorQueue(-113, &q);
        EXPECT_EQ(all(&q), repeated(undefined, 9) + ",-350,\"Queue overflow\"") << start;
        EXPECT_EQ(scpi_isErrorQueueEmpty(&q), 1);

        // Exactly ten fit without a mark; -350 appears only once an eleventh arrives. Reusing the
        // drained queue also shows that the overflow leaves nothing behind.
        for (int i = 0; i < 10; ++i)
            scpi_pushErrorQueue(-113, &q);
        EXPECT_EQ(all(&q), repeated(undefined, 10)) << start;
    }
}

TEST(ErrorQueue, Texts)
{
    // A measurement code packs two numbers: -131272 is -(2 * 65536 + 200), and -458952 is -(7 *
    // 65536 + 200). A code without a text still gives its number and empty quotes. INT32_MIN is
    // listed because its negation does not fit in 32 bits.
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "0,\"No error\""},
        {-113, "-113,\"Undefined header\""},
        {-321, "-321,\"Out of memory\""},
        {-226, "-226,\"Lists not same length\""},
        {-131272, "-131272,\"Execution error;No signal detected\""},
        {-393416, "-393416,\"Execution error;Timeout\""},
        {-458952, "-458952,\"\""},  // a measurement code without a sub-text
        {-999, "-999,\"\""},
        {INT32_MIN, "-2147483648,\"\""},
    };
    for (const Case& c : cases) {
        char buf[96];
        int length = -1;
        EXPECT_EQ(scpi_errorCode2Str(buf, c.code, sizeof buf, &length), 0) << c.code;
        EXPECT_EQ(std::string(buf, size_t(length)), c.text);
    }
    // Eight bytes cannot hold the number and its quoted text, so the call answers -400 and sets
    // length to 0 rather than leaving a cut text.
    char small[8];
    int length = -1;
    EXPECT_EQ(scpi_errorCode2Str(small, -113, sizeof small, &length), -400);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(scpi_errorCode2Str(nullptr, -113, 8, &length), 0);

    ScpiErrorQueue q;
    scpi_initErrorQueue(&q);
    scpi_pushErrorQueue(-113, &q);
    scpi_pushErrorQueue(-109, &q);
    EXPECT_EQ(all(&q), "-113,\"Undefined header\",-109,\"Missing parameter\"");
}

TEST(ErrorQueue, Itoa)
{
    // Digits above 9 are letters from a = 10, so 34 in base 35 is the single digit y. Bases 1 and
    // 36 lie outside the accepted range and give an empty string.
    struct Case {
        int32_t value;
        int base;
        const char* text;
    } cases[] = {{0, 10, "0"}, {255, 16, "ff"}, {-42, 10, "-42"}, {5, 2, "101"}, {34, 35, "y"},
                 {INT32_MIN, 10, "-2147483648"}, {7, 36, ""}, {7, 1, ""}};
    for (const Case& c : cases) {
        // The initial "x" proves that a refused base really empties the buffer.
        char buf[40] = "x";
        EXPECT_EQ(itoa(c.value, buf, c.base), buf);
        EXPECT_STREQ(buf, c.text) << c.value << " base " << c.base;
    }
    char text[] = "abcd";
    // The second pointer names the last character itself, not the terminator behind it.
    strreverse(text, text + 3);
    EXPECT_STREQ(text, "dcba");
}

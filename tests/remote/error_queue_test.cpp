/*
 * Checks the error queue from push to text: codes come out oldest first, one at a time or joined
 * by commas in a single answer, and an empty queue answers with code 0. The formatter behind those
 * texts is also tested directly, with unknown codes and a buffer that is too small.
 */
#include <gtest/gtest.h>

#include <string>

#include "remote/scpi/scpi_error.h"

namespace {

std::string pop(ScpiErrorQueue& q, int* code = nullptr)
{
    char text[128];
    int length = 0;
    scpi_popErrorQueue(&q, code, text, sizeof text, &length);
    return std::string(text, size_t(length));
}

TEST(ErrorQueue, OrderEmptyAndOverflow)
{
    ScpiErrorQueue q;
    scpi_initErrorQueue(&q);
    scpi_pushErrorQueue(0, &q);
    EXPECT_TRUE(scpi_isErrorQueueEmpty(&q));
    EXPECT_EQ(pop(q), "0,\"No error\"");
    EXPECT_TRUE(scpi_isErrorQueueEmpty(&q));

    scpi_pushErrorQueue(-113, &q);
    scpi_pushErrorQueue(-222, &q);
    EXPECT_EQ(pop(q), "-113,\"Undefined header\"");
    EXPECT_EQ(pop(q), "-222,\"Data out of range\"");
    EXPECT_EQ(pop(q), "0,\"No error\"");

    // Ten codes fill the queue. The eleventh turns the newest entry, -10, into -350, so -1 to -9
    // survive and the overflow is reported in its place in the order.
    for (int i = 1; i <= 10; i++)
        scpi_pushErrorQueue(-i, &q);
    scpi_pushErrorQueue(-100, &q);  // the 11th replaces the newest
    scpi_pushErrorQueue(-101, &q);  // the 12th changes nothing more
    int code;
    for (int i = 1; i <= 9; i++) {
        pop(q, &code);
        EXPECT_EQ(code, -i);
    }
    pop(q, &code);
    EXPECT_EQ(code, -350);
    EXPECT_TRUE(scpi_isErrorQueueEmpty(&q));
}

TEST(ErrorQueue, Formatting)
{
    // A code may carry a detail number above its base code: 131272 is 2 * 65536 + 200, which adds
    // "No signal detected" to the text of -200. Detail 9 has no text, and then the base text is
    // left out as well. Unknown codes still get their quotes.
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {-113, "-113,\"Undefined header\""},
        {0, "0,\"No error\""},
        {-131272, "-131272,\"Execution error;No signal detected\""},
        {-999, "-999,\"\""},
        {-(9 * 65536 + 200), "-590024,\"\""},
        {-226, "-226,\"Lists not same length\""},
        {-168, "-168,\"Block data not allowed\""},
    };
    for (const Case& c : cases) {
        char buffer[128];
        int length = -1;
        EXPECT_EQ(scpi_errorCode2Str(buffer, c.code, sizeof buffer, &length), 0);
        EXPECT_EQ(std::string(buffer, size_t(length)), c.text);
    }
    // The full text takes 23 characters. A buffer that cannot hold it yields -400 and length 0,
    // not a shortened text.
    char small[8];
    int length = -1;
    EXPECT_EQ(scpi_errorCode2Str(small, -113, sizeof small, &length), -400);
    EXPECT_EQ(length, 0);
}

TEST(ErrorQueue, AllInOneAnswerAndClear)
{
    ScpiErrorQueue q;
    scpi_initErrorQueue(&q);
    char buffer[256];
    int length;
    EXPECT_EQ(scpi_getAndClearWholeErrorQueue(&q, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, size_t(length)), "0,\"No error\"");
    scpi_pushErrorQueue(-113, &q);
    scpi_pushErrorQueue(-109, &q);
    EXPECT_EQ(scpi_getAndClearWholeErrorQueue(&q, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, size_t(length)), "-113,\"Undefined header\",-109,\"Missing parameter\"");
    scpi_pushErrorQueue(-113, &q);
    scpi_pushErrorQueue(-109, &q);
    EXPECT_EQ(scpi_clearWholeErrorQueue(&q), 0);
    EXPECT_TRUE(scpi_isErrorQueueEmpty(&q));
}

}  // namespace

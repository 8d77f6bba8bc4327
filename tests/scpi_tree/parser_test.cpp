/*
 * Feeds single program units straight to scpi_parser and checks three results: the answer text,
 * the queued error codes, and the state left on the link, such as its stored path or an open block
 * transfer. Every test starts from a reset device table and a newly initialised context and link,
 * so bindings and errors do not carry over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/device_table.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/zr_event.h"
#include "scpi_tree/scpi_parser.h"
#include "tests/support/temp_root.h"

namespace {

struct Parser : ::testing::Test {
    ScpiParserContext context{};
    ScpiLink* list = nullptr;
    ScpiLink link{};
    char answer[1024 + SCPI_ANSWER_SPARE];

    void SetUp() override
    {
        device_table_reset();
        scpi_parser_init(&context);
        scpi_link_init(&list, &link, 1024, 1024, "Test");
    }
    void TearDown() override
    {
        scpi_exec_cancelBlockData(&link);
        scpi_link_destroy(&link);
        // The global still points at this fixture's context, which dies with the test.
        parser = nullptr;
    }
    // One unit as a program message of its own: the executor empties the
    // stored path at the end of every message.
    std::string run(const char* unit, int room = 1022, int ignore = 0)
    {
        link.storedPath[0] = 0;
        return runInMessage(unit, room, ignore);
    }
    // Leaves the stored path alone, so a test can see how one unit affects the next. The answer is
    // built from the returned length, not from a terminator.
    std::string runInMessage(const char* unit, int room = 1022, int ignore = 0)
    {
        char text[256];
        snprintf(text, sizeof text, "%s", unit);
        int n = scpi_parser(&link, text, answer, room, 0, ignore);
        return std::string(answer, size_t(n));
    }
    // Takes one entry off the queue; 0 means it was empty.
    int pop()
    {
        int code;
        char text[64];
        int length;
        scpi_popErrorQueue(&context.errorQueue, &code, text, sizeof text, &length);
        return code;
    }
};

TEST_F(Parser, InitPointsTheExecutorAtTheParser)
{
    EXPECT_EQ(parser, &context);
    EXPECT_EQ(scpi_execute_parser, scpi_parser);
}

TEST_F(Parser, ErrorQueryInItsForms)
{
    for (const char* unit : {"SYST:ERR?", "syst:err?", ":SYSTem:ERRor?", "SYSTEM:ERROR:NEXT?", "SYST:ERR:NEXT?",
                             "  SYST:ERR?"}) {
        scpi_pushErrorQueue(-222, &context.errorQueue);
        EXPECT_EQ(run(unit), "-222,\"Data out of range\"") << unit;
    }
    EXPECT_EQ(run("SYST:ERR?"), "0,\"No error\"");
}

TEST_F(Parser, OtherUnitsAreUndefinedHeaders)
{
    // Near misses count as unknown too: "ERRO" lies between the short and long form, "SYS" is
    // below the short form, and "SYST:ERR" lacks its question mark.
    for (const char* unit : {"FOO:BAR", "SYST:ERR", "SYST:ERRO?", "SYS:ERR?", "SYST:ERR:?", "SYSTEM:ERR:NEX?",
                             "DIAG:TEST?", "TEST:FULL:REP"}) {
        EXPECT_EQ(run(unit), "") << unit;
        EXPECT_EQ(pop(), -113) << unit;
    }
    // A known header with a surplus parameter gives -108, not -113.
    EXPECT_EQ(run("SYST:ERR? 1"), "");
    EXPECT_EQ(pop(), -108);
    EXPECT_EQ(run(""), "");
    EXPECT_EQ(pop(), 0);
}

TEST_F(Parser, IgnoringErrorsPushesNothing)
{
    EXPECT_EQ(run("FOO", 1022, 1), "");
    EXPECT_EQ(pop(), 0);
}

TEST_F(Parser, AbsoluteAndEmptyUnitsResetTheStoredPath)
{
    strcpy(link.storedPath, "SYST:");
    // The cursor stands just behind the five characters of "SYST:", where a relative unit
    // continues.
    link.pathCursor = link.storedPath + 5;
    runInMessage("FOO");
    EXPECT_STREQ(link.storedPath, "SYST:");
    runInMessage(":FOO");
    EXPECT_STREQ(link.storedPath, "");
    EXPECT_EQ(link.pathCursor, link.storedPath);
    strcpy(link.storedPath, "SYST:");
    runInMessage("");
    EXPECT_STREQ(link.storedPath, "");
}

TEST_F(Parser, AnswerStaysWithinItsSize)
{
    // A text that does not fit is not answered in part.
    EXPECT_EQ(run("SYST:ERR?", 5), "");
    EXPECT_EQ(pop(), -400);
    // The text has 12 characters, so a room of 13 holds it whole.
    EXPECT_EQ(run("SYST:ERR?", 13), "0,\"No error\"");
}

TEST_F(Parser, BlockDataRows)
{
    TempRoot root;
    // In "#15" the 1 is the number of length digits and the 5 the length, so the receive stays
    // open for five bytes.
    EXPECT_EQ(run("DIAG:TEST:DH #15"), "");
    EXPECT_TRUE(scpi_exec_receivingBlockData(&link));
    EXPECT_EQ(link.receive.dataLength, 5u);
    EXPECT_EQ(pop(), 0);
    scpi_exec_cancelBlockDataReceive(&link);

    // A count error starts nothing: the block behind it is the executor's
    // to drop, not a receive that reads the next commands as a length.
    EXPECT_EQ(run("DIAG:TEST:DH #15,2"), "");
    EXPECT_EQ(pop(), -108);
    EXPECT_FALSE(scpi_exec_receivingBlockData(&link));

    EXPECT_EQ(run("TEST:FULL:REP? 1"), "");
    EXPECT_EQ(pop(), -108);
    EXPECT_FALSE(scpi_exec_sendingBlockData(&link));
    EXPECT_EQ(run("TEST:FULL:REPORT?"), "");
    EXPECT_TRUE(scpi_exec_sendingBlockData(&link));
    EXPECT_EQ(link.send.asciiHeader[0], '#');
    scpi_exec_stopBlockDataSend(&link);
    EXPECT_EQ(run("DIAGNOSTIC:TEST:DH?"), "");
    EXPECT_TRUE(scpi_exec_sendingBlockData(&link));
    // This reply has no ASCII header, unlike the one before. TearDown ends the send still open
    // here.
    EXPECT_EQ(link.send.asciiHeader[0], 0);
}

TEST_F(Parser, UnitsOfTheVxiChannelsCountAsActivity)
{
    vxiALinkActivity = 0;
    char text[] = "SYST:ERR?";
    scpi_parser(&link_vxiA, text, answer, 100, 0, 0);
    EXPECT_EQ(vxiALinkActivity, 5);
    zr_event_handle(nullptr, ZREV_DISCONNECT_VXIA);
    vxiALinkActivity = 0;
}

// At namespace scope because the hooks below are lambdas without captures.
int prepared = 0, executed = 0;
TEST_F(Parser, MessageHooksWhenBound)
{
    scpi_parser_prepare();
    scpi_parser_execute();
    // Unbound hooks are skipped, not called through their default.
    EXPECT_EQ(Device_unregisteredFunctionCalls, 0);
    Device_prepare = [](DeviceRecord*) { return ++prepared, -200; };
    Device_execute = [](DeviceRecord*) { return ++executed, 0; };
    scpi_parser_prepare();
    scpi_parser_execute();
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(executed, 1);
    // Only the -200 of the prepare hook was queued; the 0 of the execute hook adds no entry.
    EXPECT_EQ(pop(), -200);
    EXPECT_EQ(pop(), 0);
}

}  // namespace

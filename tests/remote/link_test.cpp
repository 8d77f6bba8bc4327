/*
 * Tests how a transport and the executor share a SCPI link: the transport fills the command buffer
 * and drains the answer buffer with the zrcomm calls, and the executor runs what has arrived in a
 * pass. The tests play both sides in a fixed order, running the pass themselves through the
 * fixture's pass(), scpi_execute or scpi_execute_link. Where a caller blocks until a pass is done,
 * it runs on a second thread, and the test waits until its request is pending before it runs the
 * pass.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/clock.h"
#include "remote/scpi/zr_event.h"
#include "tests/support/deadline.h"
#include "tests/support/link_fixture.h"

namespace {

TEST(ScpiLink, InitAppendsInOrderAndCutsTheName)
{
    ScpiLink* list = nullptr;
    ScpiLink a{}, b{};
    scpi_link_initAll(&list);
    scpi_link_init(&list, &a, 128, 128, "File");
    scpi_link_init(&list, &b, 16, 16, "A name of more than thirty-two characters");
    EXPECT_EQ(list, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.next, nullptr);
    // The text is cut after 32 characters, with the NUL behind them.
    EXPECT_STREQ(b.name, "A name of more than thirty-two c");
    EXPECT_EQ(b.blockHeaderPos, -1);
    EXPECT_EQ(b.endMark, -1);
    EXPECT_EQ(b.pathCursor, b.storedPath);
    scpi_link_destroy(&a);
    scpi_link_destroy(&b);
}

TEST(ScpiLink, EventNames)
{
    char name[32];
    EXPECT_EQ(ZR_EVENT_toString(name, ZREV_NULL), 9);
    EXPECT_STREQ(name, "ZREV_NULL");
    // The result counts the characters without the NUL: 5 for "ZREV_", 10 for "DISCONNECT" and 5
    // for "_VXIB" make 20.
    EXPECT_EQ(ZR_EVENT_toString(name, ZREV_DISCONNECT_VXIB), 20);
    EXPECT_STREQ(name, "ZREV_DISCONNECT_VXIB");
    EXPECT_EQ(ZR_EVENT_toString(name, ZREV_GET), 8);
    EXPECT_EQ(ZR_EVENT_toString(name, 13), 9);
    EXPECT_STREQ(name, "(unknown)");
    EXPECT_EQ(ZR_EVENT_toString(name, -1), 9);
}

TEST(ScpiLink, EndMarkHoldsBackInputUntilExecuted)
{
    LinkFixture f;
    f.fake.answers["*IDN?"] = "ID";
    char* dst;
    int room = zrcommOpenCmd(&f.link, &dst);
    EXPECT_EQ(room, 1024);
    memcpy(dst, "*IDN?", 5);
    zrcommEndCmd(&f.link, 5);  // END on the "?"
    zrcommCloseCmd(&f.link, 5);
    // The mark at index 4 stops further input although 1019 of the 1024 bytes are still free.
    EXPECT_EQ(zrcommOpenCmd(&f.link, &dst), 0);
    zrcommCloseCmd(&f.link, 0);
    f.pass();
    EXPECT_EQ(f.take(), "ID\n");
    EXPECT_EQ(f.fake.units, std::vector<std::string>{"*IDN?"});
    EXPECT_EQ(f.link.endMark, -1);
    EXPECT_EQ(zrcommOpenCmd(&f.link, &dst), 1024);
    zrcommCloseCmd(&f.link, 0);
}

TEST(ScpiLink, ClearAnsTakesOnlyTheUnreadBytes)
{
    LinkFixture f;
    f.fake.answers["Q?"] = "12345";
    f.send("Q?\n");
    f.pass();
    char* src;
    int more;
    EXPECT_EQ(zrcommPeekAns(&f.link, &src, &more), 6);
    EXPECT_EQ(zrcommClearAns(&f.link, 4, &more), 4);
    EXPECT_EQ(zrcommPeekAns(&f.link, &src, nullptr), 2);
    // Six bytes were ready, the five digits and a newline; 4 are gone, so a request for 100 takes
    // just the last 2.
    EXPECT_EQ(zrcommClearAns(&f.link, 100, nullptr), 2);
    EXPECT_EQ(zrcommPeekAns(&f.link, &src, nullptr), 0);
    EXPECT_EQ(zrcommClearAns(&f.link, 5, nullptr), 0);
}

TEST(ScpiLink, WriteCmdCopiesWhatFits)
{
    LinkFixture f(8, 64);
    EXPECT_EQ(zrcommWriteCmd(&f.link, "0123456789", 10), 8);
    EXPECT_EQ(zrcommWriteCmd(&f.link, "x", 1), 0);
    EXPECT_EQ(std::string(f.link.cmdBuffer, 8), "01234567");
}

TEST(ScpiLink, TwoRequestsBeforeTheExecutorWakesGiveOnePass)
{
    LinkFixture f;
    platform_clock_setFake(true, 0);
    scpi_execute_reset();
    f.fake.answers["Q?"] = "1";
    f.send("Q?\n");
    scpi_link_doHandle(&f.link);
    scpi_link_doHandle(&f.link);
    scpi_execute(f.list, nullptr, 250);
    // One pass uses up both requests, so no request is left standing without new input.
    EXPECT_EQ(f.link.handleRequest, 0);
    EXPECT_EQ(zrcommDo, 0);
    EXPECT_EQ(f.fake.units.size(), 1u);
    EXPECT_EQ(f.take(), "1\n");
    platform_clock_setFake(false);
}

// zrcommEvent on a link returns only after the executor's pass; on NULL it
// acts at once.
TEST(ScpiLink, EventWaitsForThePass)
{
    LinkFixture f;
    global_activeLinks = 0;
    std::atomic<bool> returned{false};
    TestThread transport([&] {
        zrcommEvent(&f.link, ZREV_CONNECT_LAN);
        returned = true;
    });
    // The transport asked for its pass and waits for it.
    const pid_t tid = transport.tid();
    ASSERT_TRUE(test_waitUntil([&] {
        // Pending alone is too early, as the thread may not wait yet; a true "returned" ends the
        // wait at once when the event did not block, so the check below reports it.
        return returned || (scpi_link_handlePending(&f.link) && test_threadBlocked(tid));
    }));
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(global_activeLinks, 0);
    scpi_execute_link(&f.link);
    transport.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(global_activeLinks, 1);

    zrcommEvent(nullptr, ZREV_DISCONNECT_LAN);
    EXPECT_EQ(global_activeLinks, 0);
}

TEST(ScpiLink, ClearRequesterReturnsAfterTheFollowingPass)
{
    LinkFixture f;
    f.send("PARTIAL");
    f.pass();
    std::atomic<bool> returned{false};
    TestThread transport([&] {
        zrcommClear(&f.link);
        returned = true;
    });
    ASSERT_TRUE(test_waitUntil([&] { return scpi_link_handlePending(&f.link) != 0; }));
    scpi_execute_link(&f.link);  // acts on the clear, keeps the request
    EXPECT_EQ(f.link.cmdLength, 0);
    EXPECT_EQ(f.link.handleRequest, 1);
    EXPECT_FALSE(returned.load());
    // The first pass left the request standing, so this second one releases the requester; joining
    // before it would hang.
    scpi_execute_link(&f.link);
    transport.join();
    EXPECT_TRUE(returned.load());
}

}  // namespace

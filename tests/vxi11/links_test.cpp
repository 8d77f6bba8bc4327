// The channels of the VXI-11 links: ids, take-over after the inactivity
// time-out (on the fake clock), what a take-over and a close leave behind.
#include "core/zrstuff.h"
#include "platform/clock.h"
#include "remote/vxi11/zr_vxi_link.h"
#include "tests/vxi11/vxi_fixture.h"

namespace {

// Indexes into vxilink.channel, in the order in which the two links are given to zr_vxi_link_init.
// NONE stands for an open that is refused.
constexpr int A = 0;
constexpr int B = 1;
constexpr int NONE = -1;

// An open hands out nextLinkId and then moves the counter past ids still held, going from 99999
// back to 1. With the counter at 99999 and B holding 1, the new link gets 99999, the counter wraps
// to 1, finds it held and stops at 2. With both channels free, A is taken first.
TEST_F(VxiKit, LinkIdsCountUpAndNeverRepeatAHeldId)
{
    struct Case {
        int next, idA, idB;     // before the open
        int channel;            // where the new link goes
        int id, nextAfter;
    };
    const Case cases[] = {
        {1, VXI_LINK_FREE, VXI_LINK_FREE, A, 1, 2},
        {2, 1, VXI_LINK_FREE, B, 2, 3},
        {99999, VXI_LINK_FREE, 5, A, 99999, 1},
        // After the last id both held ids are skipped, channel B's too.
        {99999, VXI_LINK_FREE, 1, A, 99999, 2},
        {99999, 1, VXI_LINK_FREE, B, 99999, 2},
        {99998, VXI_LINK_FREE, 99999, A, 99998, 1},
        {5, VXI_LINK_FREE, 6, A, 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        zr_vxi_link_init(&link_vxiA, &link_vxiB);
        // The state is written straight into vxilink, since reaching id 99999 through opens would
        // take that many calls.
        vxilink.nextLinkId = c.next;
        vxilink.channel[A].linkId = c.idA;
        vxilink.channel[B].linkId = c.idB;
        int id = 0;
        ASSERT_EQ(zr_vxi_link_open(&id), 1);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(vxilink.channel[c.channel].linkId, c.id);
        EXPECT_EQ(vxilink.nextLinkId, c.nextAfter);
        EXPECT_EQ(zr_vxi_link_get(id), c.channel == A ? &link_vxiA : &link_vxiB);
    }
}

// With both channels held, a third open succeeds if a channel has been idle for at least the
// time-out, and it takes the one idle longest. For a time-out of 10000 with idle times 11000 and
// 12000 both qualify and B goes; with 9000 and 12000 B alone qualifies. On equal idle times A
// goes.
TEST_F(VxiKit, ATakeOverNeedsTheTimeOutAndTakesTheChannelIdleLongest)
{
    struct Case {
        uint32_t timeoutMs;
        int64_t idleA, idleB;  // ms since each channel's last call
        int taken;
    };
    const Case cases[] = {
        {VXI_TIMEOUT_INFINITE, 100000, 100000, NONE},
        {10000, 11000, 5000, A},
        {10000, 11000, 12000, B},  // B was used before A
        {10000, 9000, 12000, B},
        {10000, 12000, 9000, A},
        {10000, 9000, 9000, NONE},
        {10000, 10000, 10000, A},  // idle exactly the time-out
        {0, 0, 0, A},              // a time-out of 0 takes over at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timeoutMs << " " << c.idleA << " " << c.idleB);
        platform_clock_setFake(true, 1000000000000);
        zr_vxi_link_init(&link_vxiA, &link_vxiB);
        int idA = 0, idB = 0, id = 0;
        ASSERT_EQ(zr_vxi_link_open(&idA), 1);
        ASSERT_EQ(zr_vxi_link_open(&idB), 1);
        vxilink.timeoutMs = c.timeoutMs;
        platform_clock_advance(100000 * int64_t(1000000));
        uint64_t now = zr_abstime_ms();
        // Idle times are made by setting lastUse back from the present. The fake clock stands
        // still meanwhile, so the case of exactly 10000 ms is not blurred by the test's own
        // running time.
        vxilink.channel[A].lastUse = now - uint64_t(c.idleA);
        vxilink.channel[B].lastUse = now - uint64_t(c.idleB);
        int opened = zr_vxi_link_open(&id);
        // Put back before the checks, because a failing ASSERT leaves the test at once and would
        // hand the fake clock to the tests after it.
        platform_clock_setFake(false);
        if (c.taken == NONE) {
            EXPECT_EQ(opened, 0);
            EXPECT_NE(zr_vxi_link_get(idA), nullptr);
            EXPECT_NE(zr_vxi_link_get(idB), nullptr);
            continue;
        }
        ASSERT_EQ(opened, 1);
        // The first two opens took 1 and 2. The take-over brings a fresh id instead of passing on
        // the old one, which is how the former client's calls can be told from the new one's.
        EXPECT_EQ(id, 3);
        EXPECT_EQ(vxilink.channel[c.taken].linkId, 3);
        // The client that held it learns it at its next call.
        EXPECT_EQ(zr_vxi_link_get(c.taken == A ? idA : idB), nullptr);
        EXPECT_NE(zr_vxi_link_get(c.taken == A ? idB : idA), nullptr);
    }
}

TEST_F(VxiKit, ATakeOverOrACloseDropsTheTextAndTheLockOfTheFormerClient)
{
    for (bool takeOver : {true, false}) {
        SCOPED_TRACE(takeOver ? "take-over" : "close");
        zr_vxi_link_init(&link_vxiA, &link_vxiB);
        int idA = 0, idB = 0, id = 0;
        ASSERT_EQ(zr_vxi_link_open(&idA), 1);
        ASSERT_EQ(zr_vxi_link_open(&idB), 1);
        // Four characters without a newline stay in the command buffer as an unfinished message.
        ASSERT_EQ(zrcommWriteCmd(&link_vxiA, "*ESE", 4), 4);
        ASSERT_EQ(zr_vxi_link_lock(idA), VXI_OK);
        if (takeOver) {
            vxilink.timeoutMs = 0;
            // With a time-out of 0 both channels may be taken; the later use of B makes A the one
            // idle longest.
            vxilink.channel[B].lastUse = vxilink.channel[A].lastUse + 1;
            ASSERT_EQ(zr_vxi_link_open(&id), 1);
            EXPECT_EQ(vxilink.channel[A].linkId, id);
        } else {
            zr_vxi_link_close(idA);
            EXPECT_EQ(vxilink.channel[A].linkId, VXI_LINK_FREE);
        }
        EXPECT_EQ(link_vxiA.cmdLength, 0);
        EXPECT_EQ(vxilink.lockHolder, VXI_LINK_FREE);
        // The lock of a client that is gone must not shut out the link that remains.
        EXPECT_EQ(zr_vxi_link_lockedByOther(idB), 0);
    }
}

TEST_F(VxiKit, NoIdReachesAFreeChannel)
{
    // VXI_LINK_FREE is what a free channel stores as its id, so a lookup that merely compared ids
    // would find one. Closing such an id must be harmless too.
    for (int id : {VXI_LINK_FREE, 0, 2}) {
        EXPECT_EQ(zr_vxi_link_get(id), nullptr) << id;
        zr_vxi_link_close(id);
    }
    int opened = 0;
    ASSERT_EQ(zr_vxi_link_open(&opened), 1);
    EXPECT_EQ(zr_vxi_link_get(VXI_LINK_FREE), nullptr);
    // With no lock held, lockHolder is VXI_LINK_FREE as well; a bare comparison would take this
    // caller for the holder.
    EXPECT_EQ(zr_vxi_link_unlock(VXI_LINK_FREE), VXI_NO_LOCK_HELD);
}

TEST_F(VxiKit, TheTimeOutReadsInSecondsAndHoldsItsLimits)
{
    struct Case {
        double set;
        double read;
    };
    // Values below 0 or above 1e6 are brought to the nearest limit. The time-out is kept in whole
    // milliseconds, so 0.0005 s reads back as 0 and 12.345 s comes back unchanged.
    const Case cases[] = {{1.0, 1.0}, {0.0005, 0.0}, {-3.0, 0.0}, {2e6, 1e6}, {1e6, 1e6}, {12.345, 12.345}};
    for (const Case& c : cases) {
        double s = c.set;
        EXPECT_EQ(zr_vxi_setInactivityTimeout(nullptr, &s), 0);
        EXPECT_DOUBLE_EQ(*zr_vxi_getInactivityTimeout(nullptr), c.read) << c.set;
        EXPECT_EQ(zr_vxi_isInactivityTimeoutInfinite(nullptr), 0);
    }
    EXPECT_EQ(zr_vxi_setInactivityTimeoutInfinite(nullptr), 0);
    EXPECT_EQ(zr_vxi_isInactivityTimeoutInfinite(nullptr), 1);
    // Infinite is the largest 32-bit count of milliseconds, 4294967295, read in seconds. It lies
    // above the maximum of 1000000 s, so no finite setting can be mistaken for it.
    EXPECT_DOUBLE_EQ(*zr_vxi_getInactivityTimeout(nullptr), 4294967.295);
    EXPECT_EQ(*zr_vxi_getInactivityTimeoutMin(nullptr), 0.0);
    EXPECT_EQ(*zr_vxi_getInactivityTimeoutMax(nullptr), 1000000.0);
}

}  // namespace

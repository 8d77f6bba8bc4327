// The digitiser's sample ring (one single-producer single-consumer ring
// behind both the triggered capture's and the counter's): grants stop at
// the buffer's end and at the other side's count, the counters run freely
// past the capacity, an end lets the reader take what is left, an abort
// frees a waiting writer, and two threads move many times the capacity
// exactly once and in order.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "hw/analyser/tolv_adfpga_ring.h"
#include "tests/support/deadline.h"

namespace {

class RingTest : public ::testing::Test {
protected:
    static constexpr uint32_t kCapacity = 16;
    TolvRingCounters counters{};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kCapacity * 4);
    RT_EVENT event{};
    TolvRing ring{};

    void SetUp() override
    {
        ASSERT_EQ(rt_event_create(&event, nullptr, 0, 0), 0);
        ring = {&counters, buffer.data(), kCapacity, 4, &event};
        tolvRing_reset(ring);
    }
    void TearDown() override { rt_event_delete(&event); }

    uint32_t placeOf(const uint8_t* p) const { return uint32_t(p - buffer.data()) / 4; }
};

}  // namespace

TEST_F(RingTest, GrantsStopAtTheBufferEndAndAtTheOtherSidesCount)
{
    uint8_t* p = nullptr;
    EXPECT_EQ(tolvRing_openRead(ring, 4, &p), 0u);  // nothing committed
    EXPECT_EQ(tolvRing_openWrite(ring, 12, &p), 12u);
    EXPECT_EQ(tolvRing_openRead(ring, 4, &p), 0u);  // granted, not committed
    tolvRing_closeWrite(ring);
    EXPECT_EQ(tolvRing_waiting(ring), 12u);
    EXPECT_EQ(tolvRing_openRead(ring, 10, &p), 10u);
    EXPECT_EQ(placeOf(p), 0u);
    EXPECT_EQ(tolvRing_waiting(ring), 2u);  // granted to the reader is not waiting

    // 4 free before the end; the write continues at the start only with a new grant.
    EXPECT_EQ(tolvRing_openWrite(ring, 10, &p), 4u);
    EXPECT_EQ(placeOf(p), 12u);
    EXPECT_EQ(tolvRing_openWrite(ring, 10, &p), 0u);  // full until the reader releases
    EXPECT_EQ(tolvRing_openRead(ring, 10, &p), 6u);   // releases 10, reaches the end
    EXPECT_EQ(placeOf(p), 10u);
    EXPECT_EQ(tolvRing_openWrite(ring, 100, &p), 10u);
    EXPECT_EQ(placeOf(p), 0u);
    tolvRing_closeWrite(ring);
    tolvRing_closeRead(ring);
    EXPECT_EQ(counters.writeIndex.load(), 26u);  // running counts, never reduced
    EXPECT_EQ(counters.readIndex.load(), 16u);
}

TEST_F(RingTest, TheCountersWrapPastTheirThirtyTwoBits)
{
    counters.writeIndex = counters.readIndex = 0xFFFFFFF8u;
    uint8_t* p = nullptr;
    EXPECT_EQ(tolvRing_openWrite(ring, 16, &p), 8u);  // up to the end of the buffer
    EXPECT_EQ(placeOf(p), 8u);
    EXPECT_EQ(tolvRing_openWrite(ring, 16, &p), 8u);
    EXPECT_EQ(placeOf(p), 0u);
    tolvRing_closeWrite(ring);
    EXPECT_EQ(counters.writeIndex.load(), 8u);
    EXPECT_EQ(tolvRing_waiting(ring), 16u);
    EXPECT_EQ(tolvRing_openWrite(ring, 1, &p), 0u);
}

TEST_F(RingTest, AnEndedRingGivesWhatIsLeftThenTellsTheReader)
{
    uint8_t* p = nullptr;
    uint32_t granted = 0;
    ASSERT_EQ(tolvRing_openWrite(ring, 3, &p), 3u);
    tolvRing_closeWrite(ring);
    tolvRing_end(ring);
    EXPECT_EQ(tolvRing_openBlockingRead(ring, 8, &p, &granted), 0);
    EXPECT_EQ(granted, 3u);
    EXPECT_EQ(tolvRing_openBlockingRead(ring, 8, &p, &granted), 1);
    EXPECT_EQ(granted, 0u);
    EXPECT_EQ(tolvRing_openBlockingRead(ring, 0, &p, &granted), 0);  // nothing wanted: at once
}

TEST_F(RingTest, AnAbortFreesAWriterWaitingOnAFullRing)
{
    uint8_t* p = nullptr;
    ASSERT_EQ(tolvRing_openWrite(ring, kCapacity, &p), kCapacity);
    tolvRing_closeWrite(ring);
    int result = -1;
    TestThread writer([&] {
        uint32_t granted = 0;
        result = tolvRing_openBlockingWrite(ring, 1, &p, &granted);
    });
    ASSERT_TRUE(test_waitUntil([&] { return test_threadBlocked(writer.tid()); }));
    rt_event_signal(&event, TOLV_RING_ABORT);
    writer.join();
    EXPECT_EQ(result, 1);
}

TEST_F(RingTest, TwoThreadsMoveEveryEntryOnceAndInOrder)
{
    constexpr uint32_t kEntries = 1u << 20;
    TestThread writer([&] {
        uint32_t next = 0;
        while (next < kEntries) {
            uint8_t* p = nullptr;
            uint32_t granted = 0;
            ASSERT_EQ(tolvRing_openBlockingWrite(ring, kEntries - next, &p, &granted), 0);
            for (uint32_t i = 0; i < granted; i++, next++)
                memcpy(p + 4 * i, &next, 4);
        }
        tolvRing_closeWrite(ring);
        tolvRing_end(ring);
    });
    uint32_t expected = 0, wrong = 0;
    for (;;) {
        uint8_t* p = nullptr;
        uint32_t granted = 0;
        // Odd sizes, so the grants fall across the buffer's end in every way.
        if (tolvRing_openBlockingRead(ring, 1 + expected % 7, &p, &granted) != 0)
            break;
        for (uint32_t i = 0; i < granted; i++, expected++) {
            uint32_t v;
            memcpy(&v, p + 4 * i, 4);
            wrong += v != expected;
        }
    }
    writer.join();
    EXPECT_EQ(expected, kEntries);
    EXPECT_EQ(wrong, 0u);
}

/*
 * Drives the pool allocator from an empty pool to an exactly full one, checking addresses and the
 * byte counter along the way.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "core/zrmem.h"

TEST(MemoryPool, AlignedBlocksUntilExactlyFull)
{
    // The counter is global, so its value is kept here and put back at the end.
    size_t saved = zrmemAllocated;
    zrmemAllocated = 0;
    void* a = zrmemAlloc(3);
    void* b = zrmemAlloc(13);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
    EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a), 8);
    // 3 rounds up to 8 and 13 to 16, which makes 24.
    EXPECT_EQ(zrmemAllocated, 24u);

    size_t left = zrmemBufferSize - zrmemAllocated;  // a multiple of 8
    EXPECT_EQ(zrmemAlloc(left + 1), nullptr);        // one aligned unit too many
    EXPECT_EQ(zrmemAllocated, 24u);
    EXPECT_NE(zrmemAlloc(left), nullptr);
    EXPECT_EQ(zrmemAllocated, zrmemBufferSize);
    EXPECT_EQ(zrmemAlloc(1), nullptr);
    EXPECT_EQ(zrmemFree(a), 0);
    zrmemAllocated = saved;
}

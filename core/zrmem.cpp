/*
 * Hands out blocks from one static array by advancing a shared offset, which freeing leaves where
 * it is.
 */
#include "core/zrmem.h"

#include "core/zrdebug.h"

alignas(8) uint8_t zrmemBuffer[ZRMEM_BUFFER_SIZE];
const size_t zrmemBufferSize = ZRMEM_BUFFER_SIZE;
size_t zrmemAllocated = 0;

void* zrmemAlloc(size_t n)
{
    // Round up to 8 bytes so that every block can hold doubles.
    size_t rounded = (n + 7u) & ~size_t(7);
    // The test rounded < n catches n + 7 wrapping past the size_t limit.
    if (rounded < n || zrmemAllocated + rounded > zrmemBufferSize)
        return nullptr;
    void* block = zrmemBuffer + zrmemAllocated;
    zrmemAllocated += rounded;
    printd("zrmemAlloc(): allocated %d, free %d\n", int(zrmemAllocated), int(zrmemBufferSize - zrmemAllocated));
    return block;
}

int zrmemFree(void*)
{
    return 0;
}

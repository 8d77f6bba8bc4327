// The memory pool: a bump allocator over one static buffer, for the large
// scratch buffers of start-up and measurement set-up. Nothing is given back.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t ZRMEM_BUFFER_SIZE = 15000000;

extern uint8_t zrmemBuffer[ZRMEM_BUFFER_SIZE];
extern const size_t zrmemBufferSize;
extern size_t zrmemAllocated;

// Every block is 8-byte aligned (requests are rounded up to 8 bytes), so
// callers may keep doubles in it. NULL when the pool is exhausted.
void* zrmemAlloc(size_t n);
int zrmemFree(void* pointer);

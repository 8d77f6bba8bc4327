/*
 * Scales a stack request, then raises it to two minimums in turn; the memory-lock call just
 * reports success.
 */
#include "platform/threads.h"

#include <climits>
#include <pthread.h>

size_t platform_threadStackSize(size_t requested)
{
#if defined(TOLV_SANITIZED)
    const size_t scale = 4;
    const size_t floor = 1024 * 1024;
#else
    const size_t scale = 1;
    const size_t floor = 256 * 1024;
#endif
    size_t size = requested * scale;
    if (size < floor)
        size = floor;
    // pthread_attr_setstacksize rejects a size below this minimum with EINVAL.
    if (size < size_t(PTHREAD_STACK_MIN))
        size = size_t(PTHREAD_STACK_MIN);
    return size;
}

int platform_lockAllMemory(void)
{
    return 0;
}

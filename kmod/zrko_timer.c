/* Timer- and DMA-paced output. The dispatcher has copied and checked the
 * records; the output itself is not built yet, so every operation accepts
 * and does nothing. */
#include "kmod/zrko.h"

int spi1_timer1_init(void)
{
    return 0;
}

void spi1_timer1_release(void)
{
}

int spi1_timer1_allocmem(int size)
{
    (void)size;
    return 0;
}

void spi1_timer1_freemem(void)
{
}

int spi1_timer1_writemem(int count, int start, const uint16_t *values)
{
    (void)count;
    (void)start;
    (void)values;
    return 0;
}

int spi1_timer1_start(const ZrkoTimerRequest *request)
{
    (void)request;
    return 0;
}

void spi1_timer1_stop(void)
{
}

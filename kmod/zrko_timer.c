/* Timer- and DMA-paced output: a table of 16-bit values played to one SPI1
 * slave, one value per RC compare of timer channel 1 (interrupt 18), or by
 * cyclic peripheral DMA (interrupt 13 queues the table again), each value
 * followed by a transfer to a dummy slave. The dispatcher has copied and
 * checked the records. While the output runs, the facility owns the SPI1
 * chip-select registers: the dispatcher refuses other SPI1 transfers. */
#include "kmod/zrko.h"

#define TC_PHYS 0xFFFA0000u
#define TC_SIZE 0x4000u

#define TC1_CCR 0x40
#define TC1_CMR 0x44
#define TC1_RA 0x54
#define TC1_RC 0x5C
#define TC1_SR 0x60
#define TC1_IER 0x64
#define TC1_IDR 0x68
#define TC_BMR 0xC4
#define TC_CLKEN 0x1u
#define TC_CLKDIS 0x2u
#define TC_SWTRG 0x4u
#define TC_CPCS (1u << 4)
#define TC1_CMR_DEFAULT 0x6C003u /* MCK/128, up to RC with restart, TIOA cleared on RA, set on RC */

#define SPI_MR 0x04
#define SPI_TDR 0x0C
#define SPI_SR 0x10
#define SPI_IER 0x14
#define SPI_IDR 0x18
#define SPI_CSR(n) (0x30 + 4 * (n))
#define SPI_TPR 0x108
#define SPI_TCR 0x10C
#define SPI_TNPR 0x118
#define SPI_TNCR 0x11C
#define SPI_PTCR 0x120
#define SPI_PTCR_TXTEN 0x100u
#define SPI_PTCR_TXTDIS 0x200u
#define SPI_SR_ENDTX 0x20u
#define SPI_TDR_LASTXFER (1u << 24)
#define SPI_MR_FAST16 0x06000017u
#define SPI_CSR_TARGET 0x462889u /* clock idles high, 16 bits, divider 40, delay 70, chip select kept */
#define SPI_CSR_DUMMY 0x460288u  /* clock idles low, 16 bits, divider 2, delay 70 */

#define IRQ_SPI1 13
#define IRQ_TC1 18
#define PMC_TC1_TC2 0xC0000u
/* One table entry is two 32-bit words: the first carries the value for the target slave, the
   second the word for the dummy slave. Timer mode reads just the first two bytes of an entry and
   steps over the rest. */
#define ENTRY_BYTES 8
#define RC_MAX 0xFFFFu

int spi1_tc1_initialised;
/* Tells both handlers whether a run is on, hence volatile. It is raised before the hardware is let
   go and dropped only after both interrupt sources are shut off. */
volatile int spi1_tc1_active;
static uint8_t *spi1_timer1_mem;
static int spi1_timer1_memsize;
static int spi1_timer1_count;
static int spi1_timer1_index;
static int spi1_timer1_datainc = ENTRY_BYTES;
static uint32_t spi1_timer1_address;
static uint32_t spi1_timer1_mode;
static uint8_t *spi1_timer1_data;
static dma_addr_t spi1_dma_handle;
/* Copy of the timer mode register, so that the clock selection in its low three bits can change
   without losing the waveform settings. */
static uint32_t tc1cmr = TC1_CMR_DEFAULT;
static void __iomem *tc_base;
static rtdm_irq_t tc1_irq;
static rtdm_irq_t spi1_irq;

static void tc_write(uint32_t offset, uint32_t value)
{
    __raw_writel(value, ZRKO_REG(tc_base, offset));
}

static uint32_t tc_read(uint32_t offset)
{
    return __raw_readl(ZRKO_REG(tc_base, offset));
}

static void spi_write(uint32_t offset, uint32_t value)
{
    __raw_writel(value, ZRKO_REG(zrspi1_base, offset));
}

static uint32_t spi_read(uint32_t offset)
{
    return __raw_readl(ZRKO_REG(zrspi1_base, offset));
}

/* Whole entries only: a table of 20 bytes counts as 2, and no table counts as 0, which makes start
   refuse every count. */
static int entries(void)
{
    return spi1_timer1_mem ? spi1_timer1_memsize / ENTRY_BYTES : 0;
}

/* Copied bytewise because the table is a plain byte buffer. On a little-endian CPU these two bytes
   are also the low half of the entry's first word, so the value survives when DMA start fills in
   the upper half. */
static uint16_t entry_value(const uint8_t *entry)
{
    uint16_t value;
    memcpy(&value, entry, sizeof value);
    return value;
}

static uint32_t entry_word(const uint8_t *entry, int n)
{
    uint32_t word;
    memcpy(&word, entry + 4 * n, sizeof word);
    return word;
}

static void set_entry_word(uint8_t *entry, int n, uint32_t word)
{
    memcpy(entry + 4 * n, &word, sizeof word);
}

/* ---- SPI1 routines */

void zrspi1_send_fast16(uint32_t address, uint16_t value)
{
    spi_write(SPI_TDR, value | ((address & 0xFu) << 16) | SPI_TDR_LASTXFER);
}

/* Prepares all four chip-select registers alike, so it does not matter which one the slave uses.
   The routing is set once here and holds for the whole run. */
void zrspi1_start_send_fast16_interrupt(uint32_t address, uint32_t mode)
{
    printk("<2>zrspi1_start_send_fast16_interrupt()\n");
    if (mode & ZRKO_MODE_CPOL0)
        spi1csr &= ~0x01u;
    else
        spi1csr |= 0x01u;
    spi1csr |= 0x80u; /* 16 bits per transfer */
    zrspi1_setCsr(spi1csr);
    zrspi1_setAddress(address);
}

int zrspi1_start_send_fast16_dma(uint32_t target, uint32_t dummy, uint32_t mode)
{
    printk("<2>zrspi1_start_send_fast16_dma()\n");
    /* Four decoder outputs share one chip-select register, and target and dummy need different
       settings. Addresses 5 and 6 both give register 1 and are refused; 5 and 9 give registers 1
       and 2 and pass. */
    if (((target & 0xFu) >> 2) == ((dummy & 0xFu) >> 2))
        return -1; /* both on one chip-select register */
    printk("<2>zrspi1_start_send_fast16_dma(): target address %d, dummy address %d\n", (int)target, (int)dummy);
    spi_write(SPI_MR, SPI_MR_FAST16);
    /* These writes bypass spi1csr, which keeps the ordinary settings for the stop routine to build
       on. The clock polarity of the mode applies to the target alone. */
    spi_write(SPI_CSR((target & 0xFu) >> 2), (mode & ZRKO_MODE_CPOL0) ? SPI_CSR_TARGET & ~0x01u : SPI_CSR_TARGET);
    spi_write(SPI_CSR((dummy & 0xFu) >> 2), SPI_CSR_DUMMY);
    zrspi1_setAddress(target);
    return 0;
}

void zrspi1_stop_send_fast16(void)
{
    printk("<2>zrspi1_stop_send_fast16()\n");
    /* Back to 8-bit words with the clock idle high. Writing all four registers also replaces what
       a DMA start put there, and it comes before the dummy byte so that this byte is already
       clocked with the restored settings. */
    spi1csr &= ~0x89u;
    spi1csr |= 0x09u;
    zrspi1_setCsr(spi1csr);
    zrspi1_setAddress(0);
    zrspi1_sendDummyByte();
}

/* ---- interrupt handlers */

int spi1_timer1_interrupt(rtdm_irq_t *irq)
{
    (void)irq;
    /* Reading the status register clears the compare flag; without it the interrupt would be
       raised again at once. It is done even when no run is on. */
    tc_read(TC1_SR);
    if (!spi1_tc1_active || !spi1_timer1_data)
        return RTDM_IRQ_HANDLED;
    zrspi1_send_fast16(spi1_timer1_address, entry_value(spi1_timer1_data));
    spi1_timer1_data += spi1_timer1_datainc;
    /* Index and pointer wrap together: with a count of 3 the entries go out as 0, 1, 2, 0 and so
       on. */
    if (++spi1_timer1_index >= spi1_timer1_count) {
        spi1_timer1_index = 0;
        spi1_timer1_data = spi1_timer1_mem;
    }
    return RTDM_IRQ_HANDLED;
}

/* Runs when the controller has finished one pass and moved on to the queued one. It refills the
   queue slot, which also clears the end-of-transmit flag, so it has a full pass of time before the
   output would run dry. */
int spi1_dma_interrupt(rtdm_irq_t *irq)
{
    (void)irq;
    spi_read(SPI_SR);
    if (!spi1_tc1_active)
        return RTDM_IRQ_HANDLED;
    spi_write(SPI_TNPR, spi1_dma_handle);
    spi_write(SPI_TNCR, (uint32_t)(2 * spi1_timer1_count));
    return RTDM_IRQ_HANDLED;
}

/* ---- claim and release */

static void unmap_timer(void)
{
    iounmap(tc_base);
    tc_base = NULL;
    release_mem_region(TC_PHYS, TC_SIZE);
}

/* The flag spi1_tc1_initialised, not the return value, tells whether the timer is usable: a
   failure on the timer's memory or interrupt line returns 0 with the flag cleared, and only the
   SPI1 line gives -1. Each failure undoes the earlier claims in reverse order. */
int spi1_timer1_init(void)
{
    if (spi1_tc1_initialised)
        return 0;
    spi1_tc1_initialised = 1;
    if (!request_mem_region(TC_PHYS, TC_SIZE, "zrtimer")) {
        printk("<2>spi1_timer1_config_init(): failed to allocate TC IO memory\n");
        spi1_tc1_initialised = 0;
        return 0;
    }
    tc_base = ioremap(TC_PHYS, TC_SIZE);
    if (!tc_base) {
        printk("<2>spi1_timer1_config_init(): failed to ioremap TC IO memory\n");
        release_mem_region(TC_PHYS, TC_SIZE);
        spi1_tc1_initialised = 0;
        return 0;
    }

    printk("<2>spi1_timer1_config_init(): setting TC1 and TC2 bit in PMC_PCER\n");
    /* The timer's peripheral clock must run before its registers accept writes. */
    __raw_writel(PMC_TC1_TC2, ZRKO_REG(ZRKO_PMC, ZRKO_PMC_PCER));
    tc_write(TC_BMR, tc_read(TC_BMR) | 0x30u);

    /* The channel is stopped, its interrupts masked and old flags cleared before the compare
       interrupt is enabled, so nothing stale fires once the handler is attached. */
    tc_write(TC1_CCR, TC_CLKDIS);
    tc_write(TC1_IDR, 0xFFFFFFFFu);
    tc_read(TC1_SR);
    tc1cmr = TC1_CMR_DEFAULT;
    tc_write(TC1_CMR, tc1cmr);
    tc_write(TC1_IER, TC_CPCS);
    tc_write(TC1_RA, 1);

    /* A line that is not ours leaves nothing claimed behind. */
    printk("<2>spi1_timer1_config_init(): request_irq() for timer\n");
    if (rtdm_irq_request(&tc1_irq, IRQ_TC1, spi1_timer1_interrupt, 0, "zrspi", NULL) != 0) {
        printk("<2>spi1_timer1_config_init(): irq 1 already claimed\n");
        unmap_timer();
        spi1_tc1_initialised = 0;
        return 0;
    }

    /* Masks the SPI1 sources before the line is claimed; DMA start later enables the one it needs. */
    spi_write(SPI_IDR, 0xFFFFFFFFu);
    printk("<2>spi1_timer1_config_init(): request_irq() for DMA\n");
    if (rtdm_irq_request(&spi1_irq, IRQ_SPI1, spi1_dma_interrupt, 0, "zrspi", NULL) != 0) {
        printk("<2>spi1_timer1_config_init(): request_irq() failed, IRQ already claimed\n");
        rtdm_irq_free(&tc1_irq);
        unmap_timer();
        spi1_tc1_initialised = 0;
        return -1;
    }
    return 0;
}

/* Stopping comes first because it still writes timer registers, and unmapping last for the same
   reason. The table is kept, so a later init can play it again. */
void spi1_timer1_release(void)
{
    if (!spi1_tc1_initialised)
        return;
    spi1_timer1_stop();
    tc_write(TC1_IDR, 0xFFFFFFFFu);
    printk("<2>Module timer exit\n");
    rtdm_irq_free(&tc1_irq);
    rtdm_irq_free(&spi1_irq);
    unmap_timer();
    spi1_tc1_initialised = 0;
}

void spi1_timer1_unload(void)
{
    spi1_timer1_release();
    kfree(spi1_timer1_mem);
    spi1_timer1_mem = NULL;
    spi1_timer1_memsize = 0;
}

/* ---- entry memory */

int spi1_timer1_allocmem(int size)
{
    /* A running output reads the table from the handler or by DMA, so it must not be freed under
       it. */
    if (spi1_tc1_active) {
        printk("<2>spi1_timer1_allocmem() error: timed output running\n");
        return 0;
    }
    printk("<2>spi1_timer1_allocmem()\n");
    kfree(spi1_timer1_mem);
    /* The size is in bytes and the old contents are gone by now. A size of zero or less, or a
       failed allocation, leaves no table and still returns 0. */
    spi1_timer1_mem = size > 0 ? (uint8_t *)kmalloc((size_t)size, GFP_KERNEL | GFP_DMA) : NULL;
    spi1_timer1_memsize = spi1_timer1_mem ? size : 0;
    return 0;
}

void spi1_timer1_freemem(void)
{
    if (spi1_tc1_active) {
        printk("<2>spi1_timer1_freemem() error: timed output running\n");
        return;
    }
    printk("<2>spi1_timer1_freemem()\n");
    if (!spi1_timer1_mem)
        return;
    kfree(spi1_timer1_mem);
    spi1_timer1_mem = NULL;
    spi1_timer1_memsize = 0;
}

int spi1_timer1_writemem(int count, int start, const uint16_t *values)
{
    int n = entries();
    int i;

    if (!spi1_timer1_mem || start < 0 || start >= n || count <= 0)
        return 0;
    /* Clips to the table's end: with 10 entries, start 8 and count 5, two values are written.
       Comparing with n - start avoids an overflow in start + count. */
    if (count > n - start)
        count = n - start;
    for (i = 0; i < count; i++)
        memcpy(spi1_timer1_mem + (size_t)(start + i) * ENTRY_BYTES, &values[i], sizeof values[i]);
    return 0;
}

/* ---- start and stop */

int spi1_timer1_start(const ZrkoTimerRequest *request)
{
    int n = entries();

    if (!spi1_tc1_initialised) {
        printk("<2>spi1_timer1_start() error: SPI1 timer system not initialised\n");
        return 0;
    }
    /* The output must never read past the table. */
    if (request->count < 1 || request->count > n) {
        printk("<2>spi1_timer1_start() error: count %d outside 1..%d entries\n", (int)request->count, n);
        return 0;
    }
    spi1_timer1_address = (uint32_t)request->address;
    spi1_timer1_mode = (uint32_t)request->mode;
    spi1_timer1_data = spi1_timer1_mem;
    spi1_timer1_datainc = ENTRY_BYTES;
    spi1_timer1_count = request->count;
    spi1_timer1_index = 0;

    /* A positive rate is the period in master-clock cycles and selects the timer; zero or less
       selects DMA, where the SPI clock and delays set the pace. */
    if (request->rate > 0) {
        uint32_t rate = (uint32_t)request->rate, value;
        int selection;

        printk("<2>spi1_timer1_start(): Interrupt mode\n");
        /* Picks a prescaler of 2, 8, 32 or 128 by size, keeping the finest step that fits. A rate
           of 200,000 lies above 0x20000, so it takes selection 1 and gives 200,000 / 8 = 25,000
           ticks. */
        if (rate > 0x200000u)
            selection = 3, value = rate >> 7;
        else if (rate > 0x80000u)
            selection = 2, value = rate >> 5;
        else if (rate > 0x20000u)
            selection = 1, value = rate >> 3;
        else
            selection = 0, value = rate >> 1;
        /* RC holds 16 bits: 0 would interrupt without end, a wrapped
         * value play far too fast. */
        if (value == 0 || value > RC_MAX) {
            printk("<2>spi1_timer1_start() error: rate %d out of range\n", (int)request->rate);
            return 0;
        }
        zrspi1_start_send_fast16_interrupt(spi1_timer1_address, spi1_timer1_mode);
        printk("<2>spi1_timer1_start(): mckdiv %d, tc1rc %d\n", selection, (int)value);
        tc1cmr = (tc1cmr & ~7u) | (uint32_t)selection;
        tc_write(TC1_CMR, tc1cmr);
        tc_write(TC1_RC, value & RC_MAX);
        spi1_tc1_active = 1;
        /* Enabling the clock alone does not start the count; the software trigger resets and
           starts it. The first value goes out one full period later. */
        tc_write(TC1_CCR, TC_CLKEN | TC_SWTRG);
        return 0;
    }

    {
        uint32_t target = spi1_timer1_address, dummy = (uint32_t)request->dummyAddress;
        int i;

        printk("<2>spi1_timer1_start(): DMA mode\n");
        if (zrspi1_start_send_fast16_dma(target, dummy, spi1_timer1_mode) != 0)
            return 0;
        /* Built from the entries' 16-bit values, so a later start with
         * other slaves selects them. */
        for (i = 0; i < spi1_timer1_count; i++) {
            uint8_t *entry = spi1_timer1_mem + (size_t)i * ENTRY_BYTES;
            /* Keeps the low 16 bits and replaces the rest: value 0x1234 for slave 5 becomes
               0x01051234. */
            set_entry_word(entry, 0, (entry_word(entry, 0) & 0xFFFFu) | ((target & 0xFu) << 16) | SPI_TDR_LASTXFER);
            set_entry_word(entry, 1, (entry_word(entry, 1) & 0xFFFFu) | ((dummy & 0xFu) << 16) | SPI_TDR_LASTXFER);
        }
        /* Mapped only after the words are built, so that they have reached memory before the
           controller reads them. */
        spi1_dma_handle = dma_map_single(NULL, spi1_timer1_mem, (size_t)spi1_timer1_count * ENTRY_BYTES, DMA_TO_DEVICE);
        /* Current and next slot both get the whole table, counted in words, two per entry. The
           second pass is thus queued before the first interrupt arrives. */
        spi_write(SPI_TPR, spi1_dma_handle);
        spi_write(SPI_TCR, (uint32_t)(2 * spi1_timer1_count));
        spi_write(SPI_TNPR, spi1_dma_handle);
        spi_write(SPI_TNCR, (uint32_t)(2 * spi1_timer1_count));
        spi_write(SPI_PTCR, SPI_PTCR_TXTDIS);
        spi_read(SPI_SR);
        spi_write(SPI_IDR, 0xFFFFFFFFu);
        spi_write(SPI_IER, SPI_SR_ENDTX);
        spi1_tc1_active = 1;
        spi_write(SPI_PTCR, SPI_PTCR_TXTEN);
    }
    return 0;
}

void spi1_timer1_stop(void)
{
    if (!spi1_tc1_initialised) {
        printk("<2>spi1_timer1_stop() error: SPI1 timer system not initialised\n");
        return;
    }
    /* Shuts down both kinds of output without asking which one runs, and only then restores the
       SPI1 settings, so no late word goes out with them. */
    spi_write(SPI_PTCR, SPI_PTCR_TXTDIS);
    spi_write(SPI_IDR, 0xFFFFFFFFu);
    tc_write(TC1_CCR, TC_CLKDIS);
    spi1_tc1_active = 0;
    zrspi1_stop_send_fast16();
}

void spi1_timer1_set_TCCLKS(uint32_t clock)
{
    tc1cmr = (tc1cmr & ~7u) | (clock & 7u);
    tc_write(TC1_CMR, tc1cmr);
}

/* Takes timer ticks, not the master-clock cycles that start takes, and does not limit the range.
   If the new value is below the present count, the counter first runs on to its 16-bit wrap,
   giving one long period. */
void spi1_timer1_set_RC(uint32_t value)
{
    tc_write(TC1_RC, value);
}

/* SPI1 and SPI0 master transfers and the pins around them.
 *
 * SPI1's four chip-select outputs (PB3, PC5, PC4, PC3 as decoder bits 0-3)
 * feed a 4-to-16 decoder; route lines PB23/24/26/27 carry address bits 4-7
 * to a board; PB4 is high while the master writes and low while it reads.
 * Every transfer walks the caller's buffer from its last byte to its first.
 * A transfer whose status flag never comes fails with -EFAULT (the
 * driver's error for a failed request) after a warning, with the lines put
 * back at rest, instead of spinning for ever. */
#include "kmod/zrko.h"

#define ZRKO_SPI_CR 0x00
#define ZRKO_SPI_MR 0x04
#define ZRKO_SPI_RDR 0x08
#define ZRKO_SPI_TDR 0x0C
#define ZRKO_SPI_SR 0x10
#define ZRKO_SPI_CR_LASTXFER (1u << 24)
#define ZRKO_SPI_CSR(n) (0x30 + 4 * (n))

#define ZRKO_SPI_SR_TDRE (1u << 1)
#define ZRKO_SPI_SR_TXEMPTY (1u << 9)
#define ZRKO_SPI_TDR_LASTXFER (1u << 24)
#define ZRKO_SPI_CSR_CPOL (1u << 0)
#define ZRKO_SPI_CSR_NCPHA (1u << 1)

#define SPI0_PERIPHERAL_ID 12
#define SPI1_PERIPHERAL_ID 13

#define PB_DIRECTION PIN(4)
#define PB_ROUTE (PIN(23) | PIN(24) | PIN(26) | PIN(27))
#define PB_NPCS0 PIN(3)
#define PC_NPCS123 (PIN(3) | PIN(4) | PIN(5))
#define PCS_NONE 15

void __iomem *zrspi1_base;
void __iomem *zrspi0_base;
uint32_t spi1mr = 0x06000017;
uint32_t spi1csr;
int currentManualPcs = PCS_NONE;

static void reg_write(void __iomem *base, uint32_t offset, uint32_t value)
{
    __raw_writel(value, ZRKO_REG(base, offset));
}

static uint32_t reg_read(void __iomem *base, uint32_t offset)
{
    return __raw_readl(ZRKO_REG(base, offset));
}

static uint32_t tx_word(uint8_t byte, int pcs, int last)
{
    return byte | ((uint32_t)(pcs & 0xF) << 16) | (last ? ZRKO_SPI_TDR_LASTXFER : 0);
}

/* How many status reads a wait may take. The longest legal wait is two
 * bytes (the one in the shifter and the one waiting in the transmit
 * register) at the slowest clock: with divider 255 a byte is 8 x 255 =
 * 2,040 master-clock cycles, plus at most 255 cycles of delay before the
 * clock, 255 x 32 = 8,160 of delay between transfers and 255 between chip
 * selects, so 10,710 cycles a byte and 21,420 for two. A status read takes
 * at least one master-clock cycle, so a legal wait ends within 21,420
 * reads; a flag still clear after more than ten times that is stuck. */
#define ZRKO_SPI_POLL_LIMIT 250000

/* Waits for one of the status bits; 0, or -EFAULT when they never came: the
 * warning is printed and the controller told to release its chip select
 * (the last-transfer bit of the aborted frame never went out). */
static int wait_status(void __iomem *base, uint32_t bits)
{
    int reads;

    for (reads = 0; reads < ZRKO_SPI_POLL_LIMIT; reads++)
        if (reg_read(base, ZRKO_SPI_SR) & bits)
            return 0;
    printk("<2>ZRKO: %s status flag 0x%03x not set after %d reads, transfer failed\n",
           base == zrspi0_base ? "SPI0" : "SPI1", (unsigned int)bits, ZRKO_SPI_POLL_LIMIT);
    reg_write(base, ZRKO_SPI_CR, ZRKO_SPI_CR_LASTXFER);
    return -EFAULT;
}

/* ---- pin routines */

void PIO_configureOutputHigh(void __iomem *pio, uint32_t mask)
{
    reg_write(pio, ZRKO_PIO_SODR, mask);
    reg_write(pio, ZRKO_PIO_PER, mask);
    reg_write(pio, ZRKO_PIO_OER, mask);
}

void PIO_configureOutputLow(void __iomem *pio, uint32_t mask)
{
    reg_write(pio, ZRKO_PIO_CODR, mask);
    reg_write(pio, ZRKO_PIO_PER, mask);
    reg_write(pio, ZRKO_PIO_OER, mask);
}

void PIO_configurePeripheralA(void __iomem *pio, uint32_t mask)
{
    reg_write(pio, ZRKO_PIO_PDR, mask);
    reg_write(pio, ZRKO_PIO_ASR, mask);
}

void PIO_configurePeripheralB(void __iomem *pio, uint32_t mask)
{
    reg_write(pio, ZRKO_PIO_PDR, mask);
    reg_write(pio, ZRKO_PIO_BSR, mask);
}

void PIO_configureInput(void __iomem *pio, uint32_t mask)
{
    reg_write(pio, ZRKO_PIO_PER, mask);
    reg_write(pio, ZRKO_PIO_ODR, mask);
}

void zrspi1_setDirectionWrite(void)
{
    reg_write(ZRKO_PIOB, ZRKO_PIO_SODR, PB_DIRECTION);
}

void zrspi1_setDirectionRead(void)
{
    reg_write(ZRKO_PIOB, ZRKO_PIO_CODR, PB_DIRECTION);
}

/* ---- routing and chip select */

void zrspi1_setAddress(uint32_t address)
{
    static const uint32_t line[4] = {PIN(23), PIN(24), PIN(26), PIN(27)};
    uint32_t set = 0, clear = 0;
    int i;

    for (i = 0; i < 4; i++) {
        if (address & (0x10u << i))
            set |= line[i];
        else
            clear |= line[i];
    }
    if (clear)
        reg_write(ZRKO_PIOB, ZRKO_PIO_CODR, clear);
    if (set)
        reg_write(ZRKO_PIOB, ZRKO_PIO_SODR, set);
}

void zrspi1_setPcs(int value)
{
    reg_write(ZRKO_PIOB, (value & 1) ? ZRKO_PIO_SODR : ZRKO_PIO_CODR, PIN(3));
    reg_write(ZRKO_PIOC, (value & 2) ? ZRKO_PIO_SODR : ZRKO_PIO_CODR, PIN(5));
    reg_write(ZRKO_PIOC, (value & 4) ? ZRKO_PIO_SODR : ZRKO_PIO_CODR, PIN(4));
    reg_write(ZRKO_PIOC, (value & 8) ? ZRKO_PIO_SODR : ZRKO_PIO_CODR, PIN(3));
    currentManualPcs = value;
}

void zrspi1_pcsManual(int value)
{
    zrspi1_setPcs(value);
    reg_write(ZRKO_PIOB, ZRKO_PIO_PER, PB_NPCS0);
    reg_write(ZRKO_PIOB, ZRKO_PIO_OER, PB_NPCS0);
    reg_write(ZRKO_PIOC, ZRKO_PIO_PER, PC_NPCS123);
    reg_write(ZRKO_PIOC, ZRKO_PIO_OER, PC_NPCS123);
}

void zrspi1_pcsAuto(void)
{
    reg_write(ZRKO_PIOC, ZRKO_PIO_PDR, PC_NPCS123);
    reg_write(ZRKO_PIOB, ZRKO_PIO_PDR, PB_NPCS0);
    currentManualPcs = PCS_NONE;
}

void zrspi1_selectChip(uint32_t address)
{
    zrspi1_setAddress(address);
    zrspi1_pcsManual((int)(address & 0xF));
}

void zrspi1_deselectChip(void)
{
    zrspi1_pcsAuto();
    zrspi1_setAddress(0);
}

/* ---- settings */

void zrspi1_setCsr(uint32_t value)
{
    int i;

    for (i = 0; i < 4; i++)
        reg_write(zrspi1_base, ZRKO_SPI_CSR(i), value);
}

void zrspi1_setBitrateDivider(int divider)
{
    uint32_t value = (uint32_t)divider & 0xFF;

    printk("zrspi1_setBitrateDivider( %d )\n", divider);
    if (value == 0)
        value = 1; /* 0 is no valid divider for the controller */
    spi1csr = (spi1csr & ~0x0000FF00u) | (value << 8);
    zrspi1_setCsr(spi1csr);
}

void zrspi1_setChipSelectDelay(int delay)
{
    printk("zrspi1_setChipSelectDelay( %d )\n", delay);
    spi1csr = (spi1csr & ~0x00FF0000u) | (((uint32_t)delay & 0xFF) << 16);
    zrspi1_setCsr(spi1csr);
}

/* ---- set-up */

void zrspi1_init(void)
{
    PIO_configureOutputHigh(ZRKO_PIOB, PB_DIRECTION);
    PIO_configureOutputLow(ZRKO_PIOB, PB_ROUTE);
    reg_write(ZRKO_PMC, ZRKO_PMC_PCER, PIN(SPI1_PERIPHERAL_ID));
    PIO_configurePeripheralA(ZRKO_PIOB, PIN(0) | PIN(1) | PIN(2) | PIN(3));
    PIO_configurePeripheralB(ZRKO_PIOC, PC_NPCS123);
    reg_write(zrspi1_base, ZRKO_SPI_MR, spi1mr);
    spi1csr = 0xFF09;
    zrspi1_setCsr(spi1csr);
    zrspi1_setBitrateDivider(40);
    zrspi1_setChipSelectDelay(70);
    reg_write(zrspi1_base, ZRKO_SPI_CR, 9);
    zrspi1_setAddress(0);
    zrspi1_setDirectionWrite();
}

void zrspi1_release(void)
{
}

void zrspi0_init(void)
{
    void __iomem *base;
    int i;

    printk("<2>zrspi0_init(): allocating SPI0 IO memory\n");
    if (!request_mem_region(ZRKO_SPI0_PHYS, ZRKO_SPI_SIZE, "zrspi")) {
        printk("<2>zrspi0_init(): failed to allocate SPI0 IO memory\n");
        return;
    }
    base = ioremap(ZRKO_SPI0_PHYS, ZRKO_SPI_SIZE);
    if (!base) {
        printk("<2>zrspi0_init(): failed to ioremap SPI0 IO memory\n");
        release_mem_region(ZRKO_SPI0_PHYS, ZRKO_SPI_SIZE);
        return;
    }
    printk("<2>zrspi0_init(): BASE_SPI0=%p\n", base);
    printk("<2>zrspi0_init(): disable PIO control\n");
    reg_write(ZRKO_PIOA, ZRKO_PIO_PDR, PIN(0) | PIN(1) | PIN(2) | PIN(3));
    printk("<2>zrspi0_init(): enable SPI0 in power management\n");
    reg_write(ZRKO_PMC, ZRKO_PMC_PCER, PIN(SPI0_PERIPHERAL_ID));
    printk("<2>zrspi0_init(): writing SPI0 chip select register\n");
    for (i = 0; i < 4; i++)
        reg_write(base, ZRKO_SPI_CSR(i), 0xFF0B);
    printk("<2>zrspi0_init(): writing SPI0 mode register\n");
    reg_write(base, ZRKO_SPI_MR, 0x06000013);
    printk("<2>zrspi0_init(): writing SPI0 control register\n");
    reg_write(base, ZRKO_SPI_CR, 1);
    printk("<2>zrspi0_init(): successfully done\n");
    zrspi0_base = base;
}

void zrspi0_release(void)
{
    if (!zrspi0_base)
        return;
    iounmap(zrspi0_base);
    release_mem_region(ZRKO_SPI0_PHYS, ZRKO_SPI_SIZE);
    zrspi0_base = NULL;
}

/* ---- transfers */

int zrspi1_sendCselect(int len, uint32_t address, const uint8_t *data)
{
    int rc = 0;
    int i;

    zrspi1_setAddress(address);
    for (i = len - 1; i >= 0 && !rc; i--) {
        reg_write(zrspi1_base, ZRKO_SPI_TDR, tx_word(data[i], (int)(address & 0xF), i == 0));
        rc = wait_status(zrspi1_base, ZRKO_SPI_SR_TDRE);
    }
    if (!rc)
        rc = wait_status(zrspi1_base, ZRKO_SPI_SR_TXEMPTY);
    zrspi1_setAddress(0);
    return rc;
}

/* Bytes shifted with no chip selected (the latch is strobed apart). */
static int send_unselected(int len, uint32_t address, const uint8_t *data)
{
    int rc = 0;
    int i;

    for (i = len - 1; i >= 0 && !rc; i--) {
        reg_write(zrspi1_base, ZRKO_SPI_TDR, tx_word(data[i], (int)(address & 0xF), i == 0));
        rc = wait_status(zrspi1_base, ZRKO_SPI_SR_TXEMPTY);
    }
    return rc;
}

int zrspi1_sendCloadFirst(int len, uint32_t address, const uint8_t *data)
{
    int rc;

    zrspi1_setAddress(address);
    zrspi1_pcsManual((int)(address & 0xF));
    udelay(1);
    zrspi1_pcsManual(PCS_NONE);
    rc = send_unselected(len, address, data);
    zrspi1_pcsAuto();
    zrspi1_setAddress(0);
    return rc;
}

int zrspi1_sendCload(int len, uint32_t address, const uint8_t *data)
{
    int rc;

    zrspi1_setAddress(address);
    zrspi1_pcsManual(PCS_NONE);
    rc = send_unselected(len, address, data);
    /* a word cut short is never latched */
    if (!rc) {
        zrspi1_pcsManual((int)(address & 0xF));
        udelay(1);
    }
    zrspi1_pcsAuto();
    zrspi1_setAddress(0);
    return rc;
}

int zrspi1_sendCmanual(int len, const uint8_t *data)
{
    int rc = 0;
    int i;

    for (i = len - 1; i >= 0 && !rc; i--) {
        reg_write(zrspi1_base, ZRKO_SPI_TDR, tx_word(data[i], currentManualPcs, 0));
        rc = wait_status(zrspi1_base, ZRKO_SPI_SR_TXEMPTY);
    }
    return rc;
}

/* Clocks len bytes in on one controller, each with tx as its transmit word
 * (the last-transfer bit added to the final one when last is set). */
static int recv_bytes(void __iomem *base, int len, uint32_t tx, int last, uint8_t *buf)
{
    int rc = 0;
    int i;

    for (i = len - 1; i >= 0 && !rc; i--) {
        reg_write(base, ZRKO_SPI_TDR, tx | (last && i == 0 ? ZRKO_SPI_TDR_LASTXFER : 0));
        rc = wait_status(base, ZRKO_SPI_SR_TXEMPTY);
        if (!rc)
            buf[i] = (uint8_t)(reg_read(base, ZRKO_SPI_RDR) & 0xFF);
    }
    return rc;
}

int zrspi1_recv(int len, uint32_t address, int aux, uint8_t *buf)
{
    int rc;

    (void)aux;
    zrspi1_setDirectionRead();
    zrspi1_setAddress(address);
    rc = recv_bytes(zrspi1_base, len, tx_word(0, (int)(address & 0xF), 0), 1, buf);
    zrspi1_setAddress(0);
    zrspi1_setDirectionWrite();
    return rc;
}

int zrspi1_recvCmanual(int len, uint8_t *buf)
{
    int rc;

    zrspi1_setDirectionRead();
    rc = recv_bytes(zrspi1_base, len, tx_word(0, currentManualPcs, 0), 0, buf);
    zrspi1_setDirectionWrite();
    return rc;
}

int zrspi1_sendDummyByte(void)
{
    int rc;

    zrspi1_setAddress(0);
    zrspi1_pcsManual(PCS_NONE);
    reg_write(zrspi1_base, ZRKO_SPI_TDR, 0x010F00FF);
    rc = wait_status(zrspi1_base, ZRKO_SPI_SR_TXEMPTY);
    zrspi1_pcsAuto();
    return rc;
}

int zrspi0_recv(int len, uint8_t *buf)
{
    return recv_bytes(zrspi0_base, len, tx_word(0, 0, 0), 1, buf);
}

/* ---- by mode */

static int clock_changed(uint32_t mode)
{
    return (mode & (ZRKO_MODE_CPOL0 | ZRKO_MODE_NCPHA1)) != 0;
}

static void clock_apply(uint32_t mode)
{
    if (mode & ZRKO_MODE_CPOL0)
        spi1csr &= ~ZRKO_SPI_CSR_CPOL;
    if (mode & ZRKO_MODE_NCPHA1)
        spi1csr |= ZRKO_SPI_CSR_NCPHA;
}

static void clock_rest(void)
{
    spi1csr |= ZRKO_SPI_CSR_CPOL;
    spi1csr &= ~ZRKO_SPI_CSR_NCPHA;
    zrspi1_setCsr(spi1csr);
}

int zrspi1_send_c(ZrkoTransfer *header)
{
    uint32_t mode = header->mode;
    int rc;

    if (clock_changed(mode)) {
        clock_apply(mode);
        zrspi1_setCsr(spi1csr);
    }
    if (mode & ZRKO_MODE_MANUAL)
        rc = zrspi1_sendCmanual(header->len, header->data);
    else if (mode & ZRKO_MODE_LOAD_FIRST)
        rc = zrspi1_sendCloadFirst(header->len, header->address, header->data);
    else if (mode & ZRKO_MODE_LOAD_AFTER)
        rc = zrspi1_sendCload(header->len, header->address, header->data);
    else
        rc = zrspi1_sendCselect(header->len, header->address, header->data);
    if (clock_changed(mode))
        clock_rest();
    return rc;
}

int zrspi1_recv_c(ZrkoTransfer *header)
{
    uint32_t mode = header->mode;
    int rc = 0;

    if (clock_changed(mode)) {
        clock_apply(mode);
        /* still clocked with the registers' old value */
        rc = zrspi1_sendDummyByte();
    } else {
        spi1csr |= ZRKO_SPI_CSR_CPOL;
    }
    zrspi1_setCsr(spi1csr);
    if (!rc && (mode & ZRKO_MODE_MANUAL))
        rc = zrspi1_recvCmanual(header->len, header->data);
    else if (!rc)
        rc = zrspi1_recv(header->len, header->address, header->aux, header->data);
    if (clock_changed(mode)) {
        /* the clock comes to rest idle-high with no chip selected; after a
         * failure the registers only, no byte on a stuck controller */
        clock_rest();
        if (!rc)
            rc = zrspi1_sendDummyByte();
    }
    return rc;
}

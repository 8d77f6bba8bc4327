/* zrko: the SPI and GPIO real-time driver. Registration and unloading, the
 * open and close handlers, the request dispatcher, the IO-update pulse and
 * the replay of captured SPI batches.
 *
 * Every request that uses the shared header `spi`, the buffers or clocks
 * bytes runs under zrko_lock: the client serialises its own SPI1 requests,
 * but the SPI0 receive arrives without its lock. */
#include "kmod/zrko.h"

/* Turns each request on the device into work on SPI1, SPI0, the PIOB pins or the timer facility.
   Both ioctl entries lead to zrko_ioctl, whose switch either uses the argument as a plain number
   or treats it as a user address to copy from or to. A transfer request passes through get_header
   into the shared `spi`, and its bytes cross spisend or spidata, so the SPI functions are handed
   driver memory. A captured batch takes the same send path, record by record. Loading maps SPI1
   and sets up the pins; unloading ends timed output first and unmaps SPI1 afterwards. */
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("SPI and GPIO driver");
MODULE_VERMAGIC();

/* Masks of PIOB lines, one bit each: PIN(11) is 1u << 11 = 0x800. Writing a mask to SODR or CODR
   acts on its 1 bits alone, so the other lines of the port keep their level without a
   read-modify-write. */
#define PB_RECV_STATUS PIN(11) /* also the reference lock detect */
#define PB_REF_LD_FILT PIN(13)
#define PB_TRIGGER PIN(22)
#define PB_IOUPDATE PIN(25)
#define PB_PHSTATUS PIN(31)

struct zrko_class_device {
    struct device_class *cls;
    struct device *dev;
    kdev_t devno;
    int result;
};

static struct zrko_class_device mydevice;
/* Holds the request being served. Its data pointer is the client's at first and is redirected to
   spisend or spidata before the transfer starts. */
static ZrkoTransfer spi;
/* Receive buffer for SPI1 and SPI0 alike. Its size is the max that spi_recv gives get_header, so
   the two must change together. */
static uint8_t spidata[ZRKO_RECV_MAX];
/* Filled by spi1_send and by the replay; both check the length against ZRKO_SEND_MAX before
   copying. */
static uint8_t spisend[ZRKO_SEND_MAX];
/* Bit 0 lets a flagged IO update move the trigger line, bit 1 inverts that line: 1 gives a high
   trigger pulse, 3 a low one, 0 and 2 leave the line alone. */
static int trigger_output;
/* Taken in zrko_ioctl around the handler call; the transfer helpers expect it held and do not take
   it themselves. */
static rtdm_lock_t zrko_lock;
static struct fasync_struct *zrko_async_queue;
static int zrko_pending_events;

/* RTDM calls this entry for real-time callers and the _nrt one for ordinary ones. Both share the
   dispatcher, so a handler can be reached from either context. */
static int zrko_ioctl_rt(struct rtdm_dev_context *context, rtdm_user_info_t *user_info, unsigned int request,
                         void __user *argument)
{
    return zrko_ioctl(context, user_info, request, argument);
}

static int zrko_ioctl_nrt(struct rtdm_dev_context *context, rtdm_user_info_t *user_info, unsigned int request,
                          void __user *argument)
{
    return zrko_ioctl(context, user_info, request, argument);
}

/* RTDM_EXCLUSIVE admits one open context at a time, which is why zrko_open keeps no use count. */
static struct rtdm_device zrko_device = {
    .struct_version = RTDM_DEVICE_STRUCT_VER,
    .device_flags = RTDM_NAMED_DEVICE | RTDM_EXCLUSIVE,
    .context_size = 16000,
    .device_name = "zrko",
    .open_nrt = zrko_open,
    .ops = {
        .close_nrt = zrko_release,
        .ioctl_rt = zrko_ioctl_rt,
        .ioctl_nrt = zrko_ioctl_nrt,
    },
    .device_class = RTDM_CLASS_EXPERIMENTAL,
    .device_sub_class = 0,
    .profile_version = 1,
    .driver_name = "zrko",
    .driver_version = RTDM_DRIVER_VER(0, 0, 0),
    .peripheral_name = "zrko",
    .provider_name = "Velmora AG",
    .proc_name = zrko_device.device_name,
};

/* ---- notification */

void zrko_async(int mask)
{
    /* Without a subscriber the mask is dropped, not kept for a later one. */
    if (zrko_async_queue) {
        zrko_pending_events |= mask;
        kill_fasync(&zrko_async_queue, SIGIO, POLL_IN);
    }
}

int zrko_fasync(int descriptor, void *file, int on)
{
    /* Adds the file when `on` is non-zero and removes it when 0, updating the queue head that
       zrko_async tests. */
    return fasync_helper(descriptor, file, on, &zrko_async_queue);
}

/* ---- handlers */

int zrko_open(struct rtdm_dev_context *context, rtdm_user_info_t *user_info, int oflags)
{
    (void)context;
    (void)user_info;
    (void)oflags;
    return 0;
}

/* Runs the same timer release as ZRKO_IOC_TIMER_RELEASE, which covers a client that closes without
   having sent that request. */
int zrko_release(struct rtdm_dev_context *context, rtdm_user_info_t *user_info)
{
    (void)context;
    (void)user_info;
    printk("<2>zrko_release()\n");
    spi1_timer1_release();
    return 0;
}

/* ---- IO update */

void zrko_ioupdate(int flag)
{
    void __iomem *piob = ZRKO_PIOB;

    /* The flag counts only while bit 0 of trigger_output is set; otherwise IO update pulses alone. */
    if (!flag || !(trigger_output & 1)) {
        __raw_writel(PB_IOUPDATE, ZRKO_REG(piob, ZRKO_PIO_SODR));
        udelay(1);
        __raw_writel(PB_IOUPDATE, ZRKO_REG(piob, ZRKO_PIO_CODR));
    } else if (!(trigger_output & 2)) {
        /* The trigger encloses the pulse: it is at its active level before IO update rises and
           leaves it after IO update has fallen. The branch below keeps this order with the trigger
           levels swapped. */
        __raw_writel(PB_TRIGGER, ZRKO_REG(piob, ZRKO_PIO_SODR));
        __raw_writel(PB_IOUPDATE, ZRKO_REG(piob, ZRKO_PIO_SODR));
        udelay(1);
        __raw_writel(PB_IOUPDATE, ZRKO_REG(piob, ZRKO_PIO_CODR));
        __raw_writel(PB_TRIGGER, ZRKO_REG(piob, ZRKO_PIO_CODR));
    } else {
        __raw_writel(PB_TRIGGER, ZRKO_REG(piob, ZRKO_PIO_CODR));
        __raw_writel(PB_IOUPDATE, ZRKO_REG(piob, ZRKO_PIO_SODR));
        udelay(1);
        __raw_writel(PB_IOUPDATE, ZRKO_REG(piob, ZRKO_PIO_CODR));
        __raw_writel(PB_TRIGGER, ZRKO_REG(piob, ZRKO_PIO_SODR));
    }
}

/* ---- transfer requests */

/* Steps shared by the three transfer requests: the header checked and
 * copied into `spi`, its length checked against max. */
static int get_header(const char *name, void __user *argument, int max)
{
    if (!access_ok(VERIFY_READ, argument, sizeof(ZrkoTransfer))) {
        printk("<2>%s access_ok() on header failed\n", name);
        return -EFAULT;
    }
    /* copy_from_user returns the number of bytes it could not copy, so any non-zero result is a
       failure. access_ok above tests just the address range, and the copy can still fault. */
    if (copy_from_user(&spi, argument, sizeof(ZrkoTransfer))) {
        printk("<2>%s copy_from_user() on header failed\n", name);
        return -EFAULT;
    }
    /* Needed before the callers cast the length to unsigned long: -1 would pass the test against
       max and then become a huge size. */
    if (spi.len < 0) {
        printk("<2>%s spi.len is invalid (%d)\n", name, spi.len);
        return -EFAULT;
    }
    /* The limit itself is allowed: for sends 520 passes and 521 is refused. A length of 0 passes
       too. */
    if (spi.len > max) {
        printk("<2>%s spi.len is too large (%d/%d)\n", name, spi.len, max);
        return -EFAULT;
    }
    return 0;
}

static int spi1_send(void __user *argument)
{
    static const char name[] = "ZRKO_IOC_SPI1SEND_C";
    int rc = get_header(name, argument, ZRKO_SEND_MAX);

    if (rc)
        return rc;
    if (!access_ok(VERIFY_READ, spi.data, (unsigned long)spi.len)) {
        printk("<2>%s access_ok() on data failed\n", name);
        return -EFAULT;
    }
    if (copy_from_user(spisend, spi.data, (unsigned long)spi.len)) {
        printk("<2>%s copy_from_user() on data failed\n", name);
        return -EFAULT;
    }
    /* The client's pointer has served its purpose; from here the header describes the driver's
       copy. */
    spi.data = spisend;
    return zrspi1_send_c(&spi);
}

/* Serves both receive requests. SPI0 gets only the length and buffer, so the header's address and
   mode have no effect there. */
static int spi_recv(const char *name, void __user *argument, int spi0)
{
    uint8_t __user *user_data;
    int rc = get_header(name, argument, ZRKO_RECV_MAX);

    if (rc)
        return rc;
    /* Saved because spi.data is redirected below and the copy out still needs the client's
       address. */
    user_data = spi.data;
    /* Tested ahead of the transfer, so a bad destination range is refused before any byte is
       clocked. */
    if (!access_ok(VERIFY_WRITE, user_data, (unsigned long)spi.len)) {
        printk("<2>%s access_ok() on data failed\n", name);
        return -EFAULT;
    }
    spi.data = spidata;
    rc = spi0 ? zrspi0_recv(spi.len, spidata) : zrspi1_recv_c(&spi);
    /* bytes of a failed receive are not handed out */
    if (rc)
        return rc;
    if (copy_to_user(user_data, spidata, (unsigned long)spi.len)) {
        printk("<2>%s copy_to_user() on data failed\n", name);
        return -EFAULT;
    }
    return 0;
}

static int spi0_recv(void __user *argument)
{
    static const char name[] = "ZRKO_IOC_SPI0RECV_C";

    /* zrspi0_init returns no result and the load goes on regardless, so the mapping is tested here
       on each request. */
    if (!zrspi0_base) {
        printk("<2>%s SPI0 not set up\n", name);
        return -EFAULT;
    }
    return spi_recv(name, argument, 1);
}

/* ---- pins */

static int read_pin(const char *name, uint32_t pin, void __user *argument)
{
    uint32_t pdsr = __raw_readl(ZRKO_REG(ZRKO_PIOB, ZRKO_PIO_PDSR));
    /* Reduced to 0 or 1 because the masked word is not a usable level: for PIN(31) it would be
       0x80000000. */
    int level = (pdsr & pin) ? 1 : 0;

    if (!access_ok(VERIFY_WRITE, argument, sizeof(int))) {
        printk("<2>%s access_ok() on data failed\n", name);
        return -EFAULT;
    }
    if (copy_to_user(argument, &level, sizeof(int))) {
        printk("<2>%s copy_to_user() on data failed\n", name);
        return -EFAULT;
    }
    return 0;
}

/* ---- replay */

int zrko_sendCapture(void __user *buffer)
{
    const uint8_t __user *position = buffer;
    ZrkoCaptureRecord record;

    /* Covers the first word only; copy_from_user checks the range of each later read itself. */
    if (!access_ok(VERIFY_READ, position, sizeof(uint32_t))) {
        printk("<2>ZRKO_IOC_SENDCAPTURE access_ok() failed\n");
        return -EFAULT;
    }
    for (;;) {
        /* the end mark is a single word: read the address before the rest */
        if (copy_from_user(&record.address, position, sizeof(uint32_t))) {
            printk("<2>ZRKO_IOC_SENDCAPTURE copy_from_user() on record failed\n");
            return -EFAULT;
        }
        if (record.address == ZRKO_CAPTURE_END)
            return 0;
        /* Reads len and mode together, the 8 bytes at offsets 4 and 8 of the record. */
        if (copy_from_user(&record.len, position + 4, 2 * sizeof(uint32_t))) {
            printk("<2>ZRKO_IOC_SENDCAPTURE copy_from_user() on record failed\n");
            return -EFAULT;
        }
        /* a bad length would make the walk run backwards or past the
         * send buffer */
        if (record.len < 0 || record.len > ZRKO_SEND_MAX) {
            printk("<2>ZRKO_IOC_SENDCAPTURE record length %d invalid\n", record.len);
            return -EFAULT;
        }
        if (record.address == ZRKO_CAPTURE_IOUPDATE) {
            zrko_ioupdate(0);
        } else if (record.address == ZRKO_CAPTURE_IOUPDATE_TRIGGER) {
            zrko_ioupdate(1);
        } else if (record.address == ZRKO_CAPTURE_DELAY) {
            /* In a delay record the mode field carries the wait in microseconds. The wait is a
               busy loop with zrko_lock held, so other transfers wait as well. */
            udelay(record.mode);
        } else if (record.address <= 0xFF && record.len > 0) {
            /* The data follow the 12-byte header. Records with an unknown address or no data skip
               this branch and are merely stepped over. */
            if (copy_from_user(spisend, position + sizeof(ZrkoCaptureRecord), (unsigned long)record.len)) {
                printk("<2>ZRKO_IOC_SENDCAPTURE copy_from_user() on record failed\n");
                return -EFAULT;
            }
            spi.address = record.address;
            spi.len = record.len;
            spi.mode = record.mode;
            spi.aux = 0;
            spi.data = spisend;
            /* A failed send ends the replay; records before it have already gone out and are not
               undone. */
            if (zrspi1_send_c(&spi))
                return -EFAULT;
        }
        /* Header plus data padded to whole words: len 5 gives (5 + 15) & ~3 = 20, that is 12 + 8,
           and len 0 gives 12. */
        position += ZRKO_CAPTURE_STEP(record.len);
    }
}

/* ---- timer requests: records copied and checked here */

#define WRITEMEM_CHUNK 64

static int timer_writemem(void __user *argument)
{
    ZrkoTimerWrite write;
    uint16_t values[WRITEMEM_CHUNK];
    int done = 0;

    if (copy_from_user(&write, argument, sizeof write))
        return -EFAULT;
    if (write.count < 0)
        return -EFAULT;
    /* Works in pieces to keep the stack buffer at 128 bytes. A count of 150 goes as 64, 64 and 22
       values, written at start, start + 64 and start + 128. A count of 0 writes nothing and
       succeeds. */
    while (done < write.count) {
        int n = write.count - done < WRITEMEM_CHUNK ? write.count - done : WRITEMEM_CHUNK;
        /* A fault in a later piece leaves the earlier pieces written. */
        if (copy_from_user(values, write.values + done, (unsigned long)n * sizeof(uint16_t)))
            return -EFAULT;
        spi1_timer1_writemem(n, write.start + done, values);
        done += n;
    }
    return 0;
}

/* ---- dispatcher */

/* While timed output runs it owns SPI1's chip-select registers. */
static int spi1_busy(void)
{
    if (!spi1_tc1_active)
        return 0;
    printk("<2>ZRKO: SPI1 busy with timed output\n");
    return 1;
}

/* Select, IO update, bitrate divider and chip-select delay take the argument as a number; the
   other requests that use it take a user address. Unknown codes give -ENOTTY. */
int zrko_ioctl(struct rtdm_dev_context *context, rtdm_user_info_t *user_info, unsigned int request,
               void __user *argument)
{
    unsigned long value = (unsigned long)(uintptr_t)argument;
    int rc = 0;

    (void)context;
    (void)user_info;
    switch (request) {
    case ZRKO_IOC0:
        printk("<2>zrko_ioctl() cmd=ZRKO_IOC0\n");
        return 0;
    case ZRKO_IOC_SPI1SELECT:
        rtdm_lock_get(&zrko_lock);
        zrspi1_selectChip((uint32_t)value);
        rtdm_lock_put(&zrko_lock);
        return 0;
    case ZRKO_IOC_SPI1DESELECT:
        rtdm_lock_get(&zrko_lock);
        zrspi1_deselectChip();
        rtdm_lock_put(&zrko_lock);
        return 0;
    case ZRKO_IOC_SPI1SEND_C:
        /* Refused at once instead of waiting for the output to end, so the client must stop timed
           output or try again. */
        if (spi1_busy())
            return -EBUSY;
        rtdm_lock_get(&zrko_lock);
        rc = spi1_send(argument);
        rtdm_lock_put(&zrko_lock);
        return rc;
    case ZRKO_IOC_SPI1RECV_C:
        if (spi1_busy())
            return -EBUSY;
        rtdm_lock_get(&zrko_lock);
        rc = spi_recv("ZRKO_IOC_SPI1RECV_C", argument, 0);
        rtdm_lock_put(&zrko_lock);
        return rc;
    case ZRKO_IOC_SENDCAPTURE:
        if (spi1_busy())
            return -EBUSY;
        rtdm_lock_get(&zrko_lock);
        rc = zrko_sendCapture(argument);
        rtdm_lock_put(&zrko_lock);
        return rc;
    case ZRKO_IOC_SPI0RECV_C:
        /* No busy test here, since timed output occupies SPI1 and not SPI0. */
        rtdm_lock_get(&zrko_lock);
        rc = spi0_recv(argument);
        rtdm_lock_put(&zrko_lock);
        return rc;
    case ZRKO_IOC_IOUPDATE:
        zrko_ioupdate(value != 0);
        return 0;
    case ZRKO_IOC_TRIGGER_OUTPUT: {
        int configuration;
        /* Copied to a local first, so a faulting address leaves the current trigger setting as it
           was. */
        if (copy_from_user(&configuration, argument, sizeof configuration))
            return -EFAULT;
        trigger_output = configuration;
        return 0;
    }
    case ZRKO_IOC_RECV_STATUS:
        return read_pin("ZRKO_IOC_RECV_STATUS", PB_RECV_STATUS, argument);
    case ZRKO_IOC_READ_PHSTATUS:
        return read_pin("ZRKO_IOC_READ_PHSTATUS", PB_PHSTATUS, argument);
    case ZRKO_IOC_READ_REF_LD:
        return read_pin("ZRKO_IOC_READ_REF_LD", PB_RECV_STATUS, argument);
    case ZRKO_IOC_READ_REF_LD_FILT:
        return read_pin("ZRKO_IOC_READ_REF_LD_FILT", PB_REF_LD_FILT, argument);
    case ZRKO_IOC_SPI1BITRATE_DIVIDER:
        rtdm_lock_get(&zrko_lock);
        zrspi1_setBitrateDivider((int)value);
        rtdm_lock_put(&zrko_lock);
        return 0;
    case ZRKO_IOC_SPI1CS_DELAY:
        rtdm_lock_get(&zrko_lock);
        zrspi1_setChipSelectDelay((int)value);
        rtdm_lock_put(&zrko_lock);
        return 0;
    case ZRKO_IOC_TIMER_INIT:
        spi1_timer1_init();
        return 0;
    case ZRKO_IOC_TIMER_RELEASE:
        spi1_timer1_release();
        return 0;
    case ZRKO_IOC_TIMER_START: {
        ZrkoTimerRequest start;
        if (copy_from_user(&start, argument, sizeof start))
            return -EFAULT;
        spi1_timer1_start(&start);
        return 0;
    }
    case ZRKO_IOC_TIMER_STOP:
        spi1_timer1_stop();
        return 0;
    case ZRKO_IOC_TIMER_ALLOCMEM: {
        ZrkoTimerWrite alloc;
        /* Only count is used, yet the whole ZrkoTimerWrite must be readable at the argument. */
        if (copy_from_user(&alloc, argument, sizeof alloc))
            return -EFAULT;
        spi1_timer1_allocmem(alloc.count);
        return 0;
    }
    case ZRKO_IOC_TIMER_FREEMEM:
        spi1_timer1_freemem();
        return 0;
    case ZRKO_IOC_TIMER_WRITEMEM:
        return timer_writemem(argument);
    default:
        return -ENOTTY;
    }
}

/* ---- load and unload */

static void undo_registration(void)
{
    /* Goes backwards through the registration: the device node before its class, the RTDM device
       last. The failing load paths use it too. */
    device_destroy(mydevice.cls, mydevice.devno);
    class_unregister(mydevice.cls);
    class_destroy(mydevice.cls);
    rtdm_dev_unregister(&zrko_device, 0);
}

int zrspi_init_module(void)
{
    int result;

    /* Has to precede the registration, because the device can be opened from then on. */
    rtdm_lock_init(&zrko_lock);
    result = rtdm_dev_register(&zrko_device);
    if (result < 0) {
        printk("<2>zr_timer: can't register ZR timer device, result = %d\n", result);
        return -1;
    }
    mydevice.result = result;
    mydevice.cls = class_create(THIS_MODULE, "zrko");
    mydevice.devno = MKDEV(0, 0);
    mydevice.dev = device_create(mydevice.cls, NULL, mydevice.devno, NULL, "zrko");

    /* Without SPI1 the driver cannot serve a request: the load fails. */
    if (!request_mem_region(ZRKO_SPI1_PHYS, ZRKO_SPI_SIZE, "zrspi")) {
        printk("<2>ZRKO: failed to allocate SPI1 IO memory\n");
        /* The region was not obtained, so only the registration is taken back. */
        undo_registration();
        return -EBUSY;
    }
    zrspi1_base = ioremap(ZRKO_SPI1_PHYS, ZRKO_SPI_SIZE);
    if (!zrspi1_base) {
        printk("<2>ZRKO: failed to ioremap SPI1 IO memory\n");
        /* By now the region is held and must be returned, or a later load could not claim it. */
        release_mem_region(ZRKO_SPI1_PHYS, ZRKO_SPI_SIZE);
        undo_registration();
        return -ENOMEM;
    }

    /* Hands these lines to the PIO controller. Only IO update becomes an output, and it is driven
       low, the level between pulses in zrko_ioupdate. */
    __raw_writel(PB_RECV_STATUS | PB_REF_LD_FILT | PB_IOUPDATE | PB_PHSTATUS, ZRKO_REG(ZRKO_PIOB, ZRKO_PIO_PER));
    __raw_writel(PB_IOUPDATE, ZRKO_REG(ZRKO_PIOB, ZRKO_PIO_OER));
    __raw_writel(PB_IOUPDATE, ZRKO_REG(ZRKO_PIOB, ZRKO_PIO_CODR));

    trigger_output = 0;
    zrko_async_queue = NULL;
    zrko_pending_events = 0;

    zrspi1_init();
    zrspi0_init();
    printk("<2>ZRKO: successfully done!\n");
    return 0;
}

void zrspi_exit_module(void)
{
    /* Comes first, while the SPI1 registers that timed output uses are still mapped. */
    spi1_timer1_unload();
    printk("<2>ZRKO: unload character device\n");
    zrspi1_release();
    zrspi0_release();
    iounmap(zrspi1_base);
    release_mem_region(ZRKO_SPI1_PHYS, ZRKO_SPI_SIZE);
    zrspi1_base = NULL;
    /* CODR drives the lines in the mask low: bits 3 to 5 of PIOC (0x38), then bit 3 of PIOB. */
    __raw_writel(PIN(3) | PIN(4) | PIN(5), ZRKO_REG(ZRKO_PIOC, ZRKO_PIO_CODR));
    __raw_writel(PIN(3), ZRKO_REG(ZRKO_PIOB, ZRKO_PIO_CODR));
    undo_registration();
    printk("<2>ZRKO: successfully unloaded character device\n");
}

const struct kernel_module zrko_module = {"zrko", zrspi_init_module, zrspi_exit_module};

/* Request codes and records of the zrko device: the one interface between
 * the SPI client in user space and the kernel driver. C and C++ compatible,
 * freestanding (the driver builds without a C library). */
#ifndef ZRKO_IOCTL_H
#define ZRKO_IOCTL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZRKO_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define ZRKO_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* Plain numbers: the codes carry no direction or size bits. */
#define ZRKO_IOC0 0xE000
#define ZRKO_IOC_SPI1SELECT 0xE008
#define ZRKO_IOC_SPI1DESELECT 0xE009
#define ZRKO_IOC_SPI1SEND_C 0xE00A
#define ZRKO_IOC_SPI1RECV_C 0xE00B
#define ZRKO_IOC_SENDCAPTURE 0xE00C
#define ZRKO_IOC_SPI0RECV_C 0xE00D
#define ZRKO_IOC_IOUPDATE 0xE00E
#define ZRKO_IOC_TRIGGER_OUTPUT 0xE011
#define ZRKO_IOC_RECV_STATUS 0xE013
#define ZRKO_IOC_READ_PHSTATUS 0xE015
#define ZRKO_IOC_READ_REF_LD 0xE016
#define ZRKO_IOC_READ_REF_LD_FILT 0xE017
#define ZRKO_IOC_SPI1BITRATE_DIVIDER 0xE028
#define ZRKO_IOC_SPI1CS_DELAY 0xE029
#define ZRKO_IOC_TIMER_INIT 0xE02A
#define ZRKO_IOC_TIMER_RELEASE 0xE02B
#define ZRKO_IOC_TIMER_START 0xE02C
#define ZRKO_IOC_TIMER_STOP 0xE02D
#define ZRKO_IOC_TIMER_ALLOCMEM 0xE02E
#define ZRKO_IOC_TIMER_FREEMEM 0xE02F
#define ZRKO_IOC_TIMER_WRITEMEM 0xE030

/* ZrkoTransferMode bits */
#define ZRKO_MODE_CPOL0 0x01       /* clock idles low during the transfer */
#define ZRKO_MODE_LOAD_AFTER 0x02  /* send: shift with no chip, then strobe */
#define ZRKO_MODE_MANUAL 0x04      /* keep the decoder value latched by SPI1SELECT */
#define ZRKO_MODE_NCPHA1 0x08      /* clock phase bit NCPHA = 1 */
#define ZRKO_MODE_LOAD_FIRST 0x10  /* send: strobe, then shift with no chip */

/* Largest receive, and the module's send buffer (a 512-byte flash page with
 * its command and four address bytes fits). */
#define ZRKO_RECV_MAX 512
#define ZRKO_SEND_MAX 520

/* Addresses of the capture records that are not SPI transfers. */
#define ZRKO_CAPTURE_END 0x100
#define ZRKO_CAPTURE_IOUPDATE 0x101
#define ZRKO_CAPTURE_IOUPDATE_TRIGGER 0x102
#define ZRKO_CAPTURE_DELAY 0x103

/* Header of every SPI transfer request. On the 32-bit target it is 20 bytes
 * with the data pointer at 16; the host keeps its native pointer (client and
 * driver share one process and this one definition). */
typedef struct ZrkoTransfer {
    uint32_t address; /* bits 0-3 decoder value, bits 4-7 route lines */
    int32_t len;
    uint32_t mode;    /* ZRKO_MODE_* */
    int32_t aux;      /* the client's board word in receives; unused */
    uint8_t *data;    /* sent from data[len-1] down to data[0] */
} ZrkoTransfer;

/* Start request of timer-paced output: nine signed words. */
typedef struct ZrkoTimerRequest {
    int32_t address;
    int32_t len;
    int32_t mode;
    int32_t aux;
    int32_t reserved0;
    int32_t spare;
    int32_t count;
    int32_t rate;
    int32_t dummyAddress;
} ZrkoTimerRequest;

/* Values for timed output; also the argument of ALLOCMEM (size in count). */
typedef struct ZrkoTimerWrite {
    int32_t count;
    int32_t start;
    uint16_t *values;
} ZrkoTimerWrite;

/* Header of one record of a capture buffer; len data bytes follow it, padded
 * to whole words, and the next record starts ZRKO_CAPTURE_STEP(len) bytes
 * after this one. */
typedef struct ZrkoCaptureRecord {
    uint32_t address;
    int32_t len;
    uint32_t mode;
} ZrkoCaptureRecord;

#define ZRKO_CAPTURE_STEP(len) ((((int32_t)(len)) + 15) & ~3)

ZRKO_STATIC_ASSERT(offsetof(ZrkoTransfer, address) == 0, "ZrkoTransfer.address at 0");
ZRKO_STATIC_ASSERT(offsetof(ZrkoTransfer, len) == 4, "ZrkoTransfer.len at 4");
ZRKO_STATIC_ASSERT(offsetof(ZrkoTransfer, mode) == 8, "ZrkoTransfer.mode at 8");
ZRKO_STATIC_ASSERT(offsetof(ZrkoTransfer, aux) == 12, "ZrkoTransfer.aux at 12");
ZRKO_STATIC_ASSERT(offsetof(ZrkoTransfer, data) == 16, "ZrkoTransfer.data at 16");
ZRKO_STATIC_ASSERT(sizeof(ZrkoTimerRequest) == 36, "ZrkoTimerRequest is 36 bytes");
ZRKO_STATIC_ASSERT(offsetof(ZrkoTimerRequest, dummyAddress) == 32, "dummy address at 32");
ZRKO_STATIC_ASSERT(offsetof(ZrkoTimerWrite, values) == 8, "ZrkoTimerWrite.values at 8");
ZRKO_STATIC_ASSERT(sizeof(ZrkoCaptureRecord) == 12, "capture header is 12 bytes");
#if UINTPTR_MAX == 0xFFFFFFFFu
ZRKO_STATIC_ASSERT(sizeof(ZrkoTransfer) == 20, "ZrkoTransfer is 20 bytes on the target");
ZRKO_STATIC_ASSERT(sizeof(ZrkoTimerWrite) == 12, "ZrkoTimerWrite is 12 bytes on the target");
#else
ZRKO_STATIC_ASSERT(sizeof(ZrkoTransfer) == 24, "ZrkoTransfer keeps the native pointer");
#endif

#endif /* ZRKO_IOCTL_H */

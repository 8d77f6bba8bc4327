/* Internal interface of the zrko driver: the SPI master and pins, the
 * timer facility and the module entry points. C11, kernel style. */
#ifndef ZRKO_H
#define ZRKO_H

#include "kmod/zrko_ioctl.h"
#include "platform/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- physical addresses */
#define ZRKO_SPI1_PHYS 0xFFFCC000u
#define ZRKO_SPI0_PHYS 0xFFFC8000u
#define ZRKO_SPI_SIZE 0x4000u
#define ZRKO_PIOA_PHYS 0xFFFFF400u
#define ZRKO_PIOB_PHYS 0xFFFFF600u
#define ZRKO_PIOC_PHYS 0xFFFFF800u
#define ZRKO_PMC_PHYS 0xFFFFFC00u

/* ---- module entry points, and the record the kernel loads them by */
int zrspi_init_module(void);
void zrspi_exit_module(void);
extern const struct kernel_module zrko_module;

/* ---- SPI master and pins */
extern void __iomem *zrspi1_base;
extern void __iomem *zrspi0_base;
extern uint32_t spi1mr;
extern uint32_t spi1csr;
extern int currentManualPcs;

void zrspi1_init(void);
void zrspi1_release(void);
void zrspi0_init(void);
void zrspi0_release(void);

/* Transfers: 0, or -EFAULT when a status flag never came (warned, lines
 * back at rest). */
int zrspi1_send_c(ZrkoTransfer *header);
int zrspi1_recv_c(ZrkoTransfer *header);
int zrspi1_sendCselect(int len, uint32_t address, const uint8_t *data);
int zrspi1_sendCloadFirst(int len, uint32_t address, const uint8_t *data);
int zrspi1_sendCload(int len, uint32_t address, const uint8_t *data);
int zrspi1_sendCmanual(int len, const uint8_t *data);
int zrspi1_recv(int len, uint32_t address, int aux, uint8_t *buf);
int zrspi1_recvCmanual(int len, uint8_t *buf);
int zrspi1_sendDummyByte(void);
int zrspi0_recv(int len, uint8_t *buf);

void zrspi1_selectChip(uint32_t address);
void zrspi1_deselectChip(void);
void zrspi1_setAddress(uint32_t address);
void zrspi1_setPcs(int value);
void zrspi1_pcsManual(int value);
void zrspi1_pcsAuto(void);
void zrspi1_setDirectionWrite(void);
void zrspi1_setDirectionRead(void);

void zrspi1_setBitrateDivider(int divider);
void zrspi1_setChipSelectDelay(int delay);
void zrspi1_setCsr(uint32_t value);

void PIO_configureOutputHigh(void __iomem *pio, uint32_t mask);
void PIO_configureOutputLow(void __iomem *pio, uint32_t mask);
void PIO_configurePeripheralA(void __iomem *pio, uint32_t mask);
void PIO_configurePeripheralB(void __iomem *pio, uint32_t mask);
void PIO_configureInput(void __iomem *pio, uint32_t mask);

/* Register access of the fixed blocks and the mapped SPI bases. */
#define ZRKO_PIOA zr_sys_p2v(ZRKO_PIOA_PHYS)
#define ZRKO_PIOB zr_sys_p2v(ZRKO_PIOB_PHYS)
#define ZRKO_PIOC zr_sys_p2v(ZRKO_PIOC_PHYS)
#define ZRKO_PMC zr_sys_p2v(ZRKO_PMC_PHYS)
#define ZRKO_REG(base, offset) ((void __iomem *)((uint8_t __iomem *)(base) + (offset)))

#define ZRKO_PIO_PER 0x00
#define ZRKO_PIO_PDR 0x04
#define ZRKO_PIO_OER 0x10
#define ZRKO_PIO_ODR 0x14
#define ZRKO_PIO_SODR 0x30
#define ZRKO_PIO_CODR 0x34
#define ZRKO_PIO_PDSR 0x3C
#define ZRKO_PIO_ASR 0x70
#define ZRKO_PIO_BSR 0x74
#define ZRKO_PMC_PCER 0x10

#define PIN(n) (1u << (n))

/* ---- timer- and DMA-paced output */
extern int spi1_tc1_initialised;
extern volatile int spi1_tc1_active; /* output running: SPI1 belongs to it */
int spi1_timer1_init(void);
void spi1_timer1_release(void);
/* At unload: released, and the entry memory freed. */
void spi1_timer1_unload(void);
int spi1_timer1_allocmem(int size);
void spi1_timer1_freemem(void);
int spi1_timer1_writemem(int count, int start, const uint16_t *values);
int spi1_timer1_start(const ZrkoTimerRequest *request);
void spi1_timer1_stop(void);
void spi1_timer1_set_TCCLKS(uint32_t clock);
void spi1_timer1_set_RC(uint32_t value);
int spi1_timer1_interrupt(rtdm_irq_t *irq);
int spi1_dma_interrupt(rtdm_irq_t *irq);
void zrspi1_send_fast16(uint32_t address, uint16_t value);
void zrspi1_start_send_fast16_interrupt(uint32_t address, uint32_t mode);
/* -1 when target and dummy share a chip-select register. */
int zrspi1_start_send_fast16_dma(uint32_t target, uint32_t dummy, uint32_t mode);
void zrspi1_stop_send_fast16(void);

/* ---- device handlers */
int zrko_open(struct rtdm_dev_context *context, rtdm_user_info_t *user_info, int oflags);
int zrko_release(struct rtdm_dev_context *context, rtdm_user_info_t *user_info);
int zrko_ioctl(struct rtdm_dev_context *context, rtdm_user_info_t *user_info, unsigned int request,
               void __user *argument);
void zrko_async(int mask);
int zrko_fasync(int descriptor, void *file, int on);
void zrko_ioupdate(int flag);
int zrko_sendCapture(void __user *buffer);

#ifdef __cplusplus
}
#endif

#endif /* ZRKO_H */

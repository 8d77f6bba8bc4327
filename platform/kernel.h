/* Our stand-in of the kernel interfaces that the zrko driver calls: kernel
 * log, I/O regions and mappings, register access, user-memory checks and
 * copies, busy waits, the RTDM lock, device classes and RTDM device
 * registration. Declared from what the driver needs, nothing more. C and
 * C++ compatible and freestanding, so the driver compiles as kernel code
 * for the 32-bit target too. Test-side controls are in kernel_sim.h. */
#ifndef PLATFORM_KERNEL_H
#define PLATFORM_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define __iomem
#define __user

#ifndef EFAULT
#define EFAULT 14
#endif
#ifndef EBUSY
#define EBUSY 16
#endif
#ifndef ENOMEM
#define ENOMEM 12
#endif
#ifndef ENOTTY
#define ENOTTY 25
#endif
#ifndef SIGIO
#define SIGIO 29
#endif
#ifndef POLL_IN
#define POLL_IN 1
#endif

#ifndef __cplusplus
void *memcpy(void *dst, const void *src, size_t n);
void *memset(void *s, int c, size_t n);
#endif

/* ---- kernel log */
int printk(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* ---- I/O memory. The system controller (PIO, PMC) sits at a fixed kernel
 * address; other blocks are requested and mapped. */
#define ZR_SYS_PHYS 0xFFFFF000u
#define ZR_SYS_VIRT 0xFEFFF000u
#define zr_sys_p2v(phys) ((void __iomem *)(uintptr_t)((phys) - ZR_SYS_PHYS + ZR_SYS_VIRT))

struct resource;
struct resource *request_mem_region(unsigned long start, unsigned long n, const char *name);
void release_mem_region(unsigned long start, unsigned long n);
void __iomem *ioremap(unsigned long phys, size_t size);
void iounmap(void __iomem *address);
uint32_t __raw_readl(const volatile void __iomem *address);
void __raw_writel(uint32_t value, volatile void __iomem *address);

/* ---- user memory: access_ok is non-zero when the range may be used;
 * the copies return the number of bytes not copied. */
#define VERIFY_READ 0
#define VERIFY_WRITE 1
int access_ok(int type, const void __user *address, unsigned long size);
unsigned long copy_from_user(void *to, const void __user *from, unsigned long n);
unsigned long copy_to_user(void __user *to, const void *from, unsigned long n);

/* ---- real-time interrupts: a handler per line, called in interrupt
 * context (in the stand-in: synchronously by whoever raises the line). */
typedef struct rtdm_irq {
    unsigned int irq;
    void *cookie;
} rtdm_irq_t;
typedef int (*rtdm_irq_handler_t)(rtdm_irq_t *handle);
#define RTDM_IRQ_NONE 0x1
#define RTDM_IRQ_HANDLED 0x2
#ifndef EINVAL
#define EINVAL 22
#endif
/* 0, or -EBUSY when the line is taken. */
int rtdm_irq_request(rtdm_irq_t *handle, unsigned int irq, rtdm_irq_handler_t handler, unsigned long flags,
                     const char *name, void *cookie);
int rtdm_irq_free(rtdm_irq_t *handle);
#define rtdm_irq_get_arg(handle, type) ((type *)(handle)->cookie)

/* ---- kernel memory the peripheral DMA can reach, and the cache cleaning
 * that makes what the CPU wrote visible to it. dma_map_single cleans the
 * range and gives its bus address (on the target its physical address). */
struct device;
typedef uint32_t dma_addr_t;
#define GFP_KERNEL 0x10u
#define GFP_DMA 0x01u
#define DMA_TO_DEVICE 1
void *kmalloc(size_t size, unsigned int flags);
void kfree(const void *block);
dma_addr_t dma_map_single(struct device *dev, void *address, size_t size, int direction);
void dma_unmap_single(struct device *dev, dma_addr_t handle, size_t size, int direction);

/* ---- busy wait */
void udelay(unsigned long us);

/* ---- RTDM lock, usable from real-time and normal context */
typedef union rtdm_lock {
    long long align;
    unsigned char opaque[64];
} rtdm_lock_t;
void rtdm_lock_init(rtdm_lock_t *lock);
void rtdm_lock_get(rtdm_lock_t *lock);
void rtdm_lock_put(rtdm_lock_t *lock);

/* ---- device classes */
typedef uint32_t kdev_t;
#define MKDEV(major, minor) ((kdev_t)(((major) << 20) | (minor)))
#define THIS_MODULE ((void *)0)
struct device_class;
struct device;
struct device_class *class_create(void *owner, const char *name);
void class_unregister(struct device_class *cls);
void class_destroy(struct device_class *cls);
struct device *device_create(struct device_class *cls, struct device *parent, kdev_t devt, void *drvdata,
                             const char *format, ...) __attribute__((format(printf, 5, 6)));
void device_destroy(struct device_class *cls, kdev_t devt);
#define IS_ERR(pointer) ((uintptr_t)(pointer) >= (uintptr_t)-4095)

/* ---- asynchronous notification */
struct fasync_struct;
int fasync_helper(int fd, void *file, int on, struct fasync_struct **queue);
void kill_fasync(struct fasync_struct **queue, int signal, int band);

/* ---- module information */
#define VERMAGIC_STRING "2.6.33 preempt mod_unload ARMv5 "
#define ZR_MODINFO(tag, text) const char __modinfo_##tag[] = #tag "=" text
#define MODULE_LICENSE(text) ZR_MODINFO(license, text)
#define MODULE_DESCRIPTION(text) ZR_MODINFO(description, text)
#define MODULE_VERMAGIC() ZR_MODINFO(vermagic, VERMAGIC_STRING)

/* ---- module entry points. A module hands the kernel a record of its init
 * and exit (the module_init/module_exit pair); the kernel stand-in loads it
 * through that record (kernel_loadModule), so it never calls a driver by
 * name. */
struct kernel_module {
    const char *name;
    int (*init)(void);
    void (*exit)(void);
};

/* ---- RTDM device registration */
#define RTDM_EXCLUSIVE 0x0001
#define RTDM_NAMED_DEVICE 0x0010
#define RTDM_DEVICE_STRUCT_VER 5
#define RTDM_CLASS_EXPERIMENTAL 224
#define RTDM_MAX_DEVNAME_LEN 31
#define RTDM_DRIVER_VER(major, minor, patch) (((major) << 16) | ((minor) << 8) | (patch))

struct rtdm_dev_context {
    struct rtdm_device *device;
    int fd;
    /* context_size bytes of the driver's own follow */
    unsigned char dev_private[];
};
typedef struct rtdm_user_info rtdm_user_info_t;

struct rtdm_operations {
    int (*close_nrt)(struct rtdm_dev_context *context, rtdm_user_info_t *user_info);
    int (*ioctl_rt)(struct rtdm_dev_context *context, rtdm_user_info_t *user_info, unsigned int request,
                    void __user *argument);
    int (*ioctl_nrt)(struct rtdm_dev_context *context, rtdm_user_info_t *user_info, unsigned int request,
                     void __user *argument);
    long (*read_nrt)(struct rtdm_dev_context *context, rtdm_user_info_t *user_info, void *buffer,
                     size_t size);
    long (*write_nrt)(struct rtdm_dev_context *context, rtdm_user_info_t *user_info, const void *buffer,
                      size_t size);
};

struct rtdm_device {
    int struct_version;
    int device_flags;
    size_t context_size;
    char device_name[RTDM_MAX_DEVNAME_LEN + 1];
    int (*open_nrt)(struct rtdm_dev_context *context, rtdm_user_info_t *user_info, int oflags);
    struct rtdm_operations ops;
    int device_class;
    int device_sub_class;
    int profile_version;
    const char *driver_name;
    int driver_version;
    const char *peripheral_name;
    const char *provider_name;
    const char *proc_name;
};

int rtdm_dev_register(struct rtdm_device *device);
int rtdm_dev_unregister(struct rtdm_device *device, unsigned int poll_delay);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_KERNEL_H */

/*
 * Runs a driver's kernel calls inside a host process and gives tests control over how they turn
 * out. kernel_loadModule runs a module's init, which claims resources and registers a device;
 * user-side calls then come back through the bridge functions to the driver's handlers. Register
 * accesses are translated from mapped to physical addresses and handed to the installed hooks, so
 * the hooks must be set before a driver touches registers. Bookkeeping, injected failures and
 * recorded misuse share the one state object, guarded by a non-recursive mutex. That mutex is
 * released before any driver handler or hook runs, since those may call straight back into these
 * functions.
 */
#include "platform/kernel.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/kernel_sim.h"
#include "platform/rt_native.h"
#include "platform/rtdm.h"

// The driver's entry points; the firmware set is linked as one group, so
// this upward call resolves at link time.

struct device_class {
    std::string name;
    bool registered;
};
// Identified by the pair of class pointer and number, which is what device_destroy matches on.
struct device {
    device_class* cls;
    kdev_t devt;
};
struct resource {
    unsigned long start;
    unsigned long n;
};
struct fasync_struct {
    int fd;
};

namespace {
// Mappings are handed out one stride apart, so the first is 0xC8800000 and the second 0xC8900000.
// ioremap refuses sizes above the stride, which keeps neighbours from overlapping.
constexpr uintptr_t kFirstMapping = 0xC8800000u;
constexpr uintptr_t kMappingStride = 0x00100000u;

// These virtual addresses are only numbers for translate to look up; no host memory lies behind
// them, so they must never be dereferenced.
struct Mapping {
    uintptr_t virt;
    uint32_t phys;
    size_t size;
};

// A null handler marks the line as free.
struct IrqLine {
    rtdm_irq_t* handle;
    rtdm_irq_handler_t handler;
};

// A block of kernel memory: what the CPU sees, and what the peripheral DMA
// sees (the memory as of the last cache clean).
struct MemoryBlock {
    // Owned by the block: allocated in kmalloc and released in kfree.
    uint8_t* cpu;
    size_t size;
    uint32_t bus;
    // Holds as many bytes as the CPU side. Only dma_map_single copies into it, so a driver that
    // forgets the clean leaves old bytes here for kernel_dmaRead to show.
    std::vector<uint8_t> device;
};
constexpr uint32_t kFirstBusAddress = 0x20100000u;  // above the kernel image
constexpr uint32_t kBusAlignment = 0x1000u;

// Lets rtdm_dev_unregister find and free the contexts that are still open on a device.
struct OpenContext {
    rtdm_device* device;
    rtdm_dev_context* context;
};

// Every member is read and written under the mutex. The fail lists stay in force until
// kernel_clearFailures, while failRegistration is used up by one attempt and the copy and check
// counters run down call by call.
struct KernelState {
    std::mutex mutex;
    std::string log;
    std::vector<resource*> regions;
    std::vector<Mapping> mappings;
    uintptr_t nextMapping = kFirstMapping;
    std::vector<device_class*> classes;
    std::vector<device*> devices;
    std::vector<rtdm_device*> rtdmDevices;
    std::vector<OpenContext> contexts;
    std::vector<std::string> oopses;
    std::vector<uint32_t> failRegions;
    std::vector<uint32_t> failMappings;
    bool failRegistration = false;
    int failCopies = 0;
    int failChecks = 0;
    int goodCopies = 0;  // passing ones before the failures
    int goodChecks = 0;
    int signals = 0;
    IrqLine irqs[32] = {};
    std::vector<unsigned int> failIrqs;
    std::vector<MemoryBlock> blocks;
    uint32_t nextBus = kFirstBusAddress;
    bool failAllocations = false;
    int cacheCleans = 0;
    const kernel_module* loaded = nullptr;  // the module whose init succeeded
};
KernelState k;
// Atomic so that register accesses can load it without the mutex. Only the pointer is kept, so the
// hooks object must outlive its use; read and write are called without a null check, while
// requestDone and busyWait may be null.
std::atomic<const KernelIoHooks*> hooks{nullptr};
constexpr size_t kLogLimit = 1 << 20;

bool contains(const std::vector<uint32_t>& list, uint32_t value)
{
    for (uint32_t v : list)
        if (v == value)
            return true;
    return false;
}

// Records misuse for kernel_takeOopses instead of stopping the process. It takes the mutex itself,
// so code already holding it must push to the list directly, as kfree and dma_map_single do.
void oops(const char* format, uintptr_t value)
{
    char text[128];
    snprintf(text, sizeof text, format, (unsigned long)value);
    std::lock_guard<std::mutex> lock(k.mutex);
    k.oopses.push_back(text);
}

// Physical address behind a kernel virtual one; false outside every mapping.
bool translate(uintptr_t virt, uint32_t* phys)
{
    // The system controller's page is reachable without ioremap. For example, 0xFEFFF400 becomes
    // 0xFFFFF400.
    if (virt >= ZR_SYS_VIRT && virt < uintptr_t(ZR_SYS_VIRT) + 0x1000) {
        *phys = uint32_t(virt - ZR_SYS_VIRT + ZR_SYS_PHYS);
        return true;
    }
    std::lock_guard<std::mutex> lock(k.mutex);
    for (const Mapping& m : k.mappings) {
        if (virt >= m.virt && virt < m.virt + m.size) {
            *phys = uint32_t(m.phys + (virt - m.virt));
            return true;
        }
    }
    return false;
}

// Removes and frees the first entry that matches.
template <typename T, typename Match>
void removeOwned(std::vector<T*>& list, Match match)
{
    // The caller must hold the mutex. Returning right after the erase matters, because the erase
    // invalidates the iterator.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (match(*it)) {
            delete *it;
            list.erase(it);
            return;
        }
    }
}

// Tells the hooks that a driver handler has returned, whether it succeeded or failed. Call it
// without the mutex.
void requestDone()
{
    const KernelIoHooks* h = hooks.load();
    if (h && h->requestDone)
        h->requestDone();
}

// ---- the bridge from the user side's calls to the driver's handlers

int bridgeOpen(void* deviceArg, int flags, void** contextOut)
{
    auto* dev = static_cast<rtdm_device*>(deviceArg);
    // The driver's private bytes follow the header in the same allocation and start zeroed, so one
    // free releases both.
    auto* context = static_cast<rtdm_dev_context*>(calloc(1, sizeof(rtdm_dev_context) + dev->context_size));
    if (!context)
        return -ENOMEM;
    context->device = dev;
    // A device without an open handler opens successfully.
    int rc = dev->open_nrt ? dev->open_nrt(context, nullptr, flags) : 0;
    requestDone();
    // The context is recorded only after a successful open, so a refused one is freed here and
    // never appears in the list.
    if (rc < 0) {
        free(context);
        return rc;
    }
    std::lock_guard<std::mutex> lock(k.mutex);
    k.contexts.push_back({dev, context});
    *contextOut = context;
    return 0;
}

int bridgeClose(void* contextArg)
{
    auto* context = static_cast<rtdm_dev_context*>(contextArg);
    rtdm_device* dev = context->device;
    // The handler runs first because it still needs the context. The context is then dropped and
    // freed whatever the handler returned, and its result goes back to the caller.
    int rc = dev->ops.close_nrt ? dev->ops.close_nrt(context, nullptr) : 0;
    requestDone();
    std::lock_guard<std::mutex> lock(k.mutex);
    for (auto it = k.contexts.begin(); it != k.contexts.end(); ++it) {
        if (it->context == context) {
            k.contexts.erase(it);
            break;
        }
    }
    free(context);
    return rc;
}

int bridgeIoctl(void* contextArg, unsigned int request, void* argument)
{
    auto* context = static_cast<rtdm_dev_context*>(contextArg);
    rtdm_device* dev = context->device;
    // A caller in primary mode reaches the real-time handler.
    bool primary = platform_rt_inPrimaryMode() != 0;
    // A primary-mode caller falls back to the ordinary handler when the driver has no real-time
    // one; with neither, the request ends in -ENOSYS.
    auto handler = primary && dev->ops.ioctl_rt ? dev->ops.ioctl_rt : dev->ops.ioctl_nrt;
    int rc = handler ? handler(context, nullptr, request, argument) : -ENOSYS;
    requestDone();
    return rc;
}

const RtdmUserOps bridgeOps = {bridgeOpen, bridgeClose, bridgeIoctl, nullptr, nullptr};
}  // namespace

// ---- kernel log

extern "C" int printk(const char* format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    // Text beyond 511 characters is cut from the log, yet the returned count is the full formatted
    // length, as vsnprintf reports it.
    int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(k.mutex);
    // A long run keeps the newest part of the log.
    if (k.log.size() > kLogLimit)
        k.log.erase(0, k.log.size() - kLogLimit / 2);
    k.log += text;
    return n;
}

// ---- I/O memory

extern "C" struct resource* request_mem_region(unsigned long start, unsigned long n, const char*)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    // An injected failure matches the exact start address only, not a range that merely contains
    // it.
    if (contains(k.failRegions, uint32_t(start)))
        return nullptr;
    // Ranges are half-open, so neighbours may touch: with 0x1000 to 0x10FF held, a request
    // starting at 0x1100 passes and one starting at 0x10FF is refused.
    for (resource* r : k.regions)
        if (start < r->start + r->n && r->start < start + n)
            return nullptr;
    auto* r = new resource{start, n};
    k.regions.push_back(r);
    return r;
}

extern "C" void release_mem_region(unsigned long start, unsigned long n)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    // Start and length must both equal those of the request; anything else leaves the region held,
    // which kernel_regionsHeld then shows.
    removeOwned(k.regions, [&](resource* r) { return r->start == start && r->n == n; });
}

extern "C" void __iomem* ioremap(unsigned long phys, size_t size)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    if (contains(k.failMappings, uint32_t(phys)) || size == 0 || size > kMappingStride)
        return nullptr;
    // Addresses are not reused after iounmap, so an access through a stale mapping is recorded as
    // an oops rather than landing in a newer one.
    uintptr_t virt = k.nextMapping;
    k.nextMapping += kMappingStride;
    k.mappings.push_back({virt, uint32_t(phys), size});
    return reinterpret_cast<void*>(virt);
}

extern "C" void iounmap(void __iomem* address)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    for (auto it = k.mappings.begin(); it != k.mappings.end(); ++it) {
        // Only the base address that ioremap returned removes a mapping; an address inside it does
        // nothing.
        if (it->virt == reinterpret_cast<uintptr_t>(address)) {
            k.mappings.erase(it);
            return;
        }
    }
}

extern "C" uint32_t __raw_readl(const volatile void __iomem* address)
{
    uintptr_t virt = reinterpret_cast<uintptr_t>(address);
    uint32_t phys = 0;
    // translate has released the mutex by the time it returns, so both oops and the hook can run
    // from here.
    if (!translate(virt, &phys)) {
        oops("register read at 0x%08lx outside every mapped region", virt);
        return 0;
    }
    // Starts at zero so that a read with no hooks installed gives a defined value beside the oops.
    uint32_t value = 0;
    const KernelIoHooks* h = hooks.load();
    if (!h || !h->read(phys, &value))
        oops("register read at physical 0x%08lx: no register there", phys);
    return value;
}

extern "C" void __raw_writel(uint32_t value, volatile void __iomem* address)
{
    uintptr_t virt = reinterpret_cast<uintptr_t>(address);
    uint32_t phys = 0;
    if (!translate(virt, &phys)) {
        oops("register write at 0x%08lx outside every mapped region", virt);
        return;
    }
    const KernelIoHooks* h = hooks.load();
    if (!h || !h->write(phys, value))
        oops("register write at physical 0x%08lx: no register there", phys);
}

// ---- real-time interrupts

extern "C" int rtdm_irq_request(rtdm_irq_t* handle, unsigned int irq, rtdm_irq_handler_t handler, unsigned long,
                                const char*, void* cookie)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    if (irq >= 32 || !handle || !handler)
        return -EINVAL;
    // Injected failures give the same -EBUSY as a line that is really taken, so the driver goes
    // through its normal error path.
    for (unsigned int taken : k.failIrqs)
        if (taken == irq)
            return -EBUSY;
    if (k.irqs[irq].handler)
        return -EBUSY;
    handle->irq = irq;
    handle->cookie = cookie;
    // The handle is kept by pointer and passed to the handler on each raise, so the driver must
    // keep it alive until rtdm_irq_free.
    k.irqs[irq] = {handle, handler};
    return 0;
}

extern "C" int rtdm_irq_free(rtdm_irq_t* handle)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    // Only the handle that claimed the line can free it; a second free gets -EINVAL because the
    // slot is already empty.
    if (!handle || handle->irq >= 32 || k.irqs[handle->irq].handle != handle)
        return -EINVAL;
    k.irqs[handle->irq] = {};
    return 0;
}

// ---- kernel memory and the DMA's view of it

extern "C" void* kmalloc(size_t size, unsigned int)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    if (k.failAllocations || size == 0 || size > 0x1000000)
        return nullptr;
    auto* cpu = static_cast<uint8_t*>(calloc(1, size));
    if (!cpu)
        return nullptr;
    // What was there before the allocation: noise, until a clean.
    std::vector<uint8_t> device(size, 0xA5);
    k.blocks.push_back({cpu, size, k.nextBus, std::move(device)});
    // Bus addresses advance in whole 4 KiB steps: a block of 5000 bytes takes 8192, so the first
    // such block at 0x20100000 puts the next at 0x20102000.
    k.nextBus += uint32_t((size + kBusAlignment - 1) / kBusAlignment * kBusAlignment);
    return cpu;
}

extern "C" void kfree(const void* block)
{
    // Freeing null is allowed and is not recorded as misuse.
    if (!block)
        return;
    std::lock_guard<std::mutex> lock(k.mutex);
    for (auto it = k.blocks.begin(); it != k.blocks.end(); ++it) {
        if (it->cpu == block) {
            free(it->cpu);
            k.blocks.erase(it);
            return;
        }
    }
    // Pushed directly because the mutex is already held; calling oops here would deadlock. A
    // double free ends up here as well.
    k.oopses.push_back("kfree of memory that was not allocated");
}

extern "C" dma_addr_t dma_map_single(struct device*, void* address, size_t size, int)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    const auto* at = static_cast<const uint8_t*>(address);
    for (MemoryBlock& b : k.blocks) {
        // The address may point into the middle of a block, and the bus address returned carries
        // the same offset.
        if (at >= b.cpu && at < b.cpu + b.size) {
            const size_t offset = size_t(at - b.cpu);
            // The copy is clipped at the block's end: 100 bytes asked for at offset 4090 of a
            // 4096-byte block copy only 6.
            const size_t n = size < b.size - offset ? size : b.size - offset;
            memcpy(b.device.data() + offset, at, n);
            k.cacheCleans++;
            return b.bus + uint32_t(offset);
        }
    }
    k.oopses.push_back("dma_map_single of memory that is no kernel block");
    return 0;
}

// Nothing to undo, since mapping only copied bytes and left no record of its own.
extern "C" void dma_unmap_single(struct device*, dma_addr_t, size_t, int) {}

// ---- user memory

extern "C" int access_ok(int, const void __user* address, unsigned long size)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    // The passes granted before the failures are used up first, and such a call still goes through
    // the real range check below.
    if (k.goodChecks > 0) {
        k.goodChecks--;
    } else if (k.failChecks > 0) {
        k.failChecks--;
        return 0;
    }
    // Address 0 is never user memory; a range must not wrap.
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    return a != 0 && a + size >= a;
}

namespace {
// Counts down one copy per call. After kernel_failUserCopies(2, 3), three copies pass, the next
// two fail and later ones pass again.
bool copyFails()
{
    std::lock_guard<std::mutex> lock(k.mutex);
    if (k.goodCopies > 0) {
        k.goodCopies--;
    } else if (k.failCopies > 0) {
        k.failCopies--;
        return true;
    }
    return false;
}
}  // namespace

namespace {
unsigned long userCopy(void* to, const void* from, unsigned long n)
{
    if (n == 0)
        return 0;
    // Order matters: empty copies and null pointers are settled before copyFails runs, so they use
    // up none of the injected counts. A failure copies nothing and reports all n bytes as left
    // over.
    if (!from || !to || copyFails())
        return n;
    memcpy(to, from, n);
    return 0;
}
}  // namespace

extern "C" unsigned long copy_from_user(void* to, const void __user* from, unsigned long n)
{
    return userCopy(to, from, n);
}

extern "C" unsigned long copy_to_user(void __user* to, const void* from, unsigned long n)
{
    return userCopy(to, from, n);
}

// ---- busy wait: the time passes on the platform clock (at once on the
// fake clock) and the bus hears of it.

extern "C" void udelay(unsigned long us)
{
    const KernelIoHooks* h = hooks.load();
    // The hook hears of the wait before the clock moves, so it still sees the time at which the
    // wait began.
    if (h && h->busyWait)
        h->busyWait(us);
    int64_t ns = int64_t(us) * 1000;
    if (platform_clock_isFake()) {
        // A wait of 5 microseconds moves the fake clock 5000 ns at once; spinning would hang if
        // nothing else advanced that clock.
        platform_clock_advance(ns);
    } else {
        int64_t end = platform_clock_ns() + ns;
        while (platform_clock_ns() < end) {
        }
    }
}

// ---- RTDM lock: a mutex here

static_assert(sizeof(pthread_mutex_t) <= sizeof(rtdm_lock_t), "rtdm_lock_t holds a mutex");

extern "C" void rtdm_lock_init(rtdm_lock_t* lock)
{
    // Builds the mutex in place inside the caller's opaque bytes, so this must run before the
    // first get or put. The assertion above guarantees that it fits.
    new (lock->opaque) pthread_mutex_t(PTHREAD_MUTEX_INITIALIZER);
}

extern "C" void rtdm_lock_get(rtdm_lock_t* lock)
{
    pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(lock->opaque));
}

extern "C" void rtdm_lock_put(rtdm_lock_t* lock)
{
    pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(lock->opaque));
}

// ---- device classes

extern "C" struct device_class* class_create(void*, const char* name)
{
    auto* cls = new device_class{name ? name : "", true};
    std::lock_guard<std::mutex> lock(k.mutex);
    k.classes.push_back(cls);
    return cls;
}

extern "C" void class_unregister(struct device_class* cls)
{
    // Only clears the flag; the class stays allocated and counted until class_destroy. Error
    // pointers, the top 4095 address values, are skipped because they must not be dereferenced.
    if (cls && !IS_ERR(cls))
        cls->registered = false;
}

extern "C" void class_destroy(struct device_class* cls)
{
    if (!cls || IS_ERR(cls))
        return;
    std::lock_guard<std::mutex> lock(k.mutex);
    removeOwned(k.classes, [&](device_class* c) { return c == cls; });
}

extern "C" struct device* device_create(struct device_class* cls, struct device*, kdev_t devt, void*,
                                        const char*, ...)
{
    auto* dev = new device{cls, devt};
    std::lock_guard<std::mutex> lock(k.mutex);
    k.devices.push_back(dev);
    return dev;
}

extern "C" void device_destroy(struct device_class* cls, kdev_t devt)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    // Does nothing when no device has both this class and this number, so cleanup code may call it
    // for a device that was never created.
    removeOwned(k.devices, [&](device* d) { return d->cls == cls && d->devt == devt; });
}

// ---- asynchronous notification: listeners are recorded, signals counted
// (nothing is sent to the host process)

extern "C" int fasync_helper(int fd, void*, int on, struct fasync_struct** queue)
{
    // One static record serves all queues, so switching off only clears the caller's pointer and
    // nothing has to be freed.
    static fasync_struct listener;
    listener.fd = fd;
    *queue = on ? &listener : nullptr;
    return 0;
}

extern "C" void kill_fasync(struct fasync_struct** queue, int, int)
{
    // A signal counts only while a listener is set on the queue.
    if (queue && *queue) {
        std::lock_guard<std::mutex> lock(k.mutex);
        k.signals++;
    }
}

// ---- RTDM device registration

extern "C" int rtdm_dev_register(struct rtdm_device* device)
{
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        if (k.failRegistration) {
            // Cleared on use, so a retry after the injected failure can succeed.
            k.failRegistration = false;
            return -ENOMEM;
        }
    }
    unsigned flags = (device->device_flags & RTDM_EXCLUSIVE) ? RTDM_USER_EXCLUSIVE : 0;
    // Passes the device as the argument that bridgeOpen casts back. The mutex is not held during
    // this call, and the device is listed only once the user side has accepted it.
    int rc = rtdm_user_register(device->device_name, &bridgeOps, device, flags);
    if (rc < 0)
        return rc;
    std::lock_guard<std::mutex> lock(k.mutex);
    k.rtdmDevices.push_back(device);
    return 0;
}

extern "C" int rtdm_dev_unregister(struct rtdm_device* device, unsigned int)
{
    rtdm_user_unregister(device->device_name);
    std::lock_guard<std::mutex> lock(k.mutex);
    // Contexts still open die with the device; their descriptors answer
    // -ENODEV and only close.
    for (auto it = k.contexts.begin(); it != k.contexts.end();) {
        if (it->device == device) {
            // Frees the memory without calling the driver's close handler.
            free(it->context);
            it = k.contexts.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = k.rtdmDevices.begin(); it != k.rtdmDevices.end(); ++it) {
        if (*it == device) {
            k.rtdmDevices.erase(it);
            return 0;
        }
    }
    // Reached when the device was not in the list; its name and any contexts have been dropped by
    // then all the same.
    return -ENODEV;
}

// ---- controls

void kernel_setIoHooks(const KernelIoHooks* h)
{
    hooks = h;
}

int kernel_loadModule(const kernel_module* module)
{
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        if (k.loaded)
            return -EBUSY;
    }
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        // The count starts afresh with each load, so it covers the cleans of this module's init
        // and whatever follows.
        k.cacheCleans = 0;
    }
    // Called without the mutex, because init itself calls functions here that take it. The module
    // counts as loaded only once init has returned 0.
    int rc = module->init();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.loaded = rc == 0 ? module : nullptr;
    return rc;
}

void kernel_unloadModule(void)
{
    const kernel_module* module;
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        module = k.loaded;
        if (!module)
            return;
        // Cleared before exit runs, so a second unload finds nothing and exit is called once per
        // load.
        k.loaded = nullptr;
    }
    module->exit();
}

bool kernel_moduleLoaded(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    return k.loaded != nullptr;
}

std::string kernel_log(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    return k.log;
}

void kernel_logClear(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    k.log.clear();
}

void kernel_failRegion(uint32_t phys)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    k.failRegions.push_back(phys);
}

void kernel_failMapping(uint32_t phys)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    k.failMappings.push_back(phys);
}

void kernel_failRegistration(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    k.failRegistration = true;
}

void kernel_failUserCopies(int n, int after)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    // A later call replaces the earlier setting rather than adding to it, and n of 0 also drops
    // the passes still outstanding.
    k.failCopies = n;
    k.goodCopies = n > 0 ? after : 0;
}

void kernel_failAccessChecks(int n, int after)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    k.failChecks = n;
    k.goodChecks = n > 0 ? after : 0;
}

void kernel_failIrq(unsigned int irq)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    k.failIrqs.push_back(irq);
}

void kernel_failAllocations(bool on)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    k.failAllocations = on;
}

int kernel_irqsHeld(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    int n = 0;
    for (const IrqLine& line : k.irqs)
        n += line.handler != nullptr;
    return n;
}

bool kernel_irqClaimed(unsigned int irq)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    return irq < 32 && k.irqs[irq].handler != nullptr;
}

int kernel_raiseIrq(unsigned int irq)
{
    IrqLine line{};
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        if (irq >= 32)
            return 0;
        // The line is copied out and its handler called after the unlock, in the raiser's own
        // thread. The handler can then use printk or free its line without deadlocking.
        line = k.irqs[irq];
    }
    // Returns the handler's own result; 0 means nobody was listening or the number is above 31.
    return line.handler ? line.handler(line.handle) : 0;
}

int kernel_memoryBlocksHeld(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    return int(k.blocks.size());
}

bool kernel_dmaRead(uint32_t bus, void* out, size_t n)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    for (const MemoryBlock& b : k.blocks) {
        // The whole range must lie in one block. For a 4096-byte block, reading 16 bytes at offset
        // 4080 passes and at offset 4081 fails, leaving out untouched.
        if (bus >= b.bus && bus - b.bus + n <= b.size) {
            // Reads the device's copy, so bytes the CPU wrote after the last clean are not seen,
            // and a block never cleaned gives the fill pattern.
            memcpy(out, b.device.data() + (bus - b.bus), n);
            return true;
        }
    }
    return false;
}

int kernel_cacheCleans(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    return k.cacheCleans;
}

// Lifts injected failures only; the log, recorded oopses, counters of past events and held
// resources stay as they are.
void kernel_clearFailures(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    k.failIrqs.clear();
    k.failAllocations = false;
    k.failRegions.clear();
    k.failMappings.clear();
    k.failRegistration = false;
    k.failCopies = 0;
    k.failChecks = 0;
    k.goodCopies = 0;
    k.goodChecks = 0;
}

std::vector<std::string> kernel_takeOopses(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    std::vector<std::string> out;
    // The swap empties the list under the same lock, so each oops is handed out once and one
    // recorded meanwhile waits for the next call.
    out.swap(k.oopses);
    return out;
}

int kernel_regionsHeld(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    return int(k.regions.size());
}

int kernel_mappingsHeld(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    return int(k.mappings.size());
}

int kernel_classesHeld(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    return int(k.classes.size());
}

int kernel_devicesHeld(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    // Adds up class devices and registered RTDM devices, so zero means that both kinds are gone.
    return int(k.devices.size()) + int(k.rtdmDevices.size());
}

// Returns the driver's own record, not a copy, and null when no registered device has that name.
const rtdm_device* kernel_rtdmDevice(const char* name)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    for (rtdm_device* d : k.rtdmDevices)
        if (strcmp(d->device_name, name) == 0)
            return d;
    return nullptr;
}

int kernel_signalsSent(void)
{
    std::lock_guard<std::mutex> lock(k.mutex);
    // A running total that nothing here resets; to count one step, compare the readings before and
    // after it.
    return k.signals;
}

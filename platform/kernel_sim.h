// Controls of the kernel stand-in for the simulated instrument and tests:
// the register-access hooks that the SoC model installs, module load and
// unload, the kernel log, failure injection and the oops record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel.h"

// Where register accesses, busy waits and request ends go (the SoC model).
// read/write return false when no register answers at that address.
struct KernelIoHooks {
    bool (*read)(uint32_t phys, uint32_t* value);
    bool (*write)(uint32_t phys, uint32_t value);
    void (*busyWait)(unsigned long us);
    void (*requestDone)(void);
};
void kernel_setIoHooks(const KernelIoHooks* hooks);

// Loads a module (its init) / unloads the loaded one (its exit). Load
// returns the init's result; a second load while one is loaded returns
// -EBUSY.
int kernel_loadModule(const kernel_module* module);
void kernel_unloadModule(void);
bool kernel_moduleLoaded(void);

// The kernel log, in order, exactly as printed.
std::string kernel_log(void);
void kernel_logClear(void);

// Failure injection: a region request or mapping of the block at phys, the
// next RTDM registration, n user copies or user-range checks after the
// next `after` good ones.
void kernel_failRegion(uint32_t phys);
void kernel_failMapping(uint32_t phys);
void kernel_failRegistration(void);
void kernel_failUserCopies(int n, int after = 0);
void kernel_failAccessChecks(int n, int after = 0);
// Another driver holds this interrupt line (until kernel_clearFailures).
void kernel_failIrq(unsigned int irq);
// An allocation of kernel memory fails.
void kernel_failAllocations(bool on);
void kernel_clearFailures(void);

// Register accesses outside every mapped region (and other driver faults);
// each text names the address. Tests fail when any is left.
std::vector<std::string> kernel_takeOopses(void);

// What the driver holds right now.
int kernel_regionsHeld(void);
int kernel_mappingsHeld(void);
int kernel_classesHeld(void);
int kernel_devicesHeld(void);
const rtdm_device* kernel_rtdmDevice(const char* name);
int kernel_irqsHeld(void);
bool kernel_irqClaimed(unsigned int irq);
// Raises an interrupt line: its handler runs now, in the caller's thread.
// The handler's result; 0 when no handler holds the line.
int kernel_raiseIrq(unsigned int irq);

// Kernel memory blocks held, and what the peripheral DMA reads at a bus
// address: the memory as of the last cache clean over it (a byte never
// cleaned reads as it was when allocated). false outside every block.
int kernel_memoryBlocksHeld(void);
bool kernel_dmaRead(uint32_t bus, void* out, size_t n);
// Cache cleans (dma_map_single) since load.
int kernel_cacheCleans(void);

// Notification signals sent by kill_fasync since load.
int kernel_signalsSent(void);

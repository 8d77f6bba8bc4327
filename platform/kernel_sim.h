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
// Notification signals sent by kill_fasync since load.
int kernel_signalsSent(void);

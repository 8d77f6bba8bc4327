#include "sim/sim_power.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "kmod/zrko.h"
#include "platform/kernel_sim.h"
#include "sim/bus.h"
#include "sim/soc.h"

namespace {
const KernelIoHooks socHooks = {soc_read, soc_write, soc_busyWait, soc_requestDone};
std::atomic<bool> powered{false};

// Unset or empty gives the fallback; any text but "0" means on, even "false".
bool envSetting(const char* name, bool fallback)
{
    const char* value = getenv(name);
    if (!value || !value[0])
        return fallback;
    return strcmp(value, "0") != 0;
}
}  // namespace

SimPowerOptions sim_defaultOptions(void)
{
    SimPowerOptions options;
    options.loadDriver = envSetting("TOLV_SIM_ZRKO", true);
    options.busLog = envSetting("TOLV_SIM_BUSLOG", false);
    return options;
}

int sim_powerUp(const SimPowerOptions& options)
{
    // A power-up while powered goes through power-down first, which clears the flag, so it is set
    // again here.
    if (powered.exchange(true))
        sim_powerDown(), powered = true;
    kernel_logClear();
    kernel_clearFailures();
    soc_reset();
    bus_reset();
    bus_logEnable(options.busLog);
    // Set before the module loads, so that register accesses made while loading reach the SoC
    // model; sim_powerDown takes the steps back in reverse.
    kernel_setIoHooks(&socHooks);
    if (!options.loadDriver)
        return 0;
    return kernel_loadModule(&zrko_module);
}

int sim_powerUp(void)
{
    return sim_powerUp(sim_defaultOptions());
}

void sim_powerDown(void)
{
    if (!powered.exchange(false))
        return;
    kernel_unloadModule();
    kernel_setIoHooks(nullptr);
}

bool sim_poweredUp(void)
{
    return powered.load();
}

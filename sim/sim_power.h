// Power-up of the simulated instrument: the SoC model at reset, an empty
// board bus, and the kernel driver loaded into the kernel stand-in (as the
// target's boot loads it before the firmware starts). Programs call
// sim_powerUp first and sim_powerDown at exit; tests do so per case.
#pragma once

struct SimPowerOptions {
    // Load the kernel driver. The environment setting TOLV_SIM_ZRKO=0
    // turns it off for a whole program run.
    bool loadDriver = true;
    // Keep the bus log (off in the simulated analyser unless asked:
    // TOLV_SIM_BUSLOG=1).
    bool busLog = false;
};

// Options from the environment settings above.
SimPowerOptions sim_defaultOptions(void);
// Returns the driver's load result (0 also when it is not loaded).
int sim_powerUp(const SimPowerOptions& options);
int sim_powerUp(void);
// Unloads the driver and detaches the kernel stand-in from the SoC model.
void sim_powerDown(void);
bool sim_poweredUp(void);

// Device configuration: serial and hardware codes, configuration files,
// network, socket port, GPIB address, boot delay and the hardware-variant
// predicates. Until those files are read, every function answers what a
// fresh root without configuration files gives.
#pragma once

#include <atomic>

// 0 power-up, 1 firmware, 2 user reset; 0 while start-up runs, 2 once every
// link is up. Read by other threads.
extern std::atomic<int> device_config_reset_cause;

int device_config_init(void);
const char* device_config_getSN(void);
const char* device_config_getModelNameExt_bracketed(void);
int device_config_loadBootDelay(double* seconds);
int device_config_initResetCounter(void);
int device_config_getLanConfig(void);
int device_config_getPort(void);
int device_config_getMses(void);

int device_config_usesFp(void);
int device_config_usesFpStm(void);
int device_config_usesGPIB(void);
int device_config_usesBattery(void);

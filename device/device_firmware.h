// The firmware package check and installation. Until it is built, every
// package is refused and nothing is installed.
#pragma once

struct DeviceRecord;

// 1 when the installation of the package was scheduled, 0 when the package
// was refused (and deleted).
int installFirmware(DeviceRecord* device);

// The FS FPGA front end: the one door to the FS FPGA for the callers above
// its transport. So far what the LMX2820's table push calls; the analyser
// has no FS interface, so both answer as an interface that is off.
#pragma once

#include <cstdint>

// The current memory channel; 0 while the FS interface is off.
int32_t FS_FPGA_getChannel(void);
// A RAM operation (mode) of length bytes on a memory channel; -200 while
// the FS interface is off.
int32_t FS_FPGA_modifyRam(int32_t ram, int32_t mode, int32_t length, const uint8_t* data);

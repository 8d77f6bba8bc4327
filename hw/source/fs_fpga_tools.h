// Service tools of the FS FPGA: writing a new bitstream into its
// configuration flash and comparing it, a throughput test of both paths,
// the interactive console test, and two small helpers.
#pragma once

#include <cstdint>

#include "hw/source/fs_fpga.h"

// The times of the throughput test's real-time task.
extern uint64_t tocRtImm;
extern uint64_t tocRtBuf;

// Holds the FPGA (bit 1) and opens the flash (bit 2) while it works; the
// FPGA stays held after an upload. The failing flash step's status (-200
// when the file cannot be opened).
int FS_FPGA_uploadBitstream(FsFpgaInstance* instance, const char* path);
int FS_FPGA_compareBitstream(FsFpgaInstance* instance, const char* path);
// The register and flash records only, while the interface is not up; 0.
int FS_FPGA_initUploadBitstream(FsFpgaInstance* instance);
// The controller board's fan bit, once, over the FS bridge; 0.
int FS_FPGA_enableFan(void);
int FS_FPGA_throughputTest(FsFpgaInstance* instance);
int FS_FPGA_throughputTestHandler(FsFpgaInstance* instance);
// The console test: commands from the console's input until "0" or the
// end of the input (0); -200 with a NULL instance.
int FS_FPGA_test(int ignored, FsFpgaInstance* instance);
// 2 x b + a for a in 0..1 and b in 0..3; 127 otherwise.
int FS_FPGA_findChannel(int a, int b);
// The low byte's 8 bits, bit 7 first, in a static buffer.
const char* int8_binstr(int value);

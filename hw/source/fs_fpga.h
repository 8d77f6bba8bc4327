// The FS FPGA of the signal sources with the FS option: its instance, the
// front end's state and the log hook the command tree writes through.
//
// So far the part the controller board reaches: the start-up, the register
// bit commands, the register reads, the clock switch, the flush modes of a
// pulse train's program and the front end's enabled flag. None of them
// talks to the FPGA yet: the start-up answers -200 as the specified
// self-test does, the register reads fail with -365 and leave the output
// unwritten, the bit commands, the clock switch and the flush modes
// succeed without traffic.
#pragma once

#include <cstdarg>
#include <cstdint>

// The FS FPGA link record (one static instance).
struct FsFpgaInstance {
    uint8_t usable;         // 1 after the start-up
    uint8_t externalClock;  // 1 after FS_FPGA_setClkExt
};

// The front end's state (one global): every FS operation refuses with -200
// while enabled is 0.
struct FsFpgaBase {
    uint8_t enabled;
};

extern FsFpgaInstance fs_fpga_inst;
// NULL until FS_FPGA_init.
extern FsFpgaInstance* fs_fpga_ptr;
extern FsFpgaBase fsBase;

// Registers the instance (fs_fpga_ptr) and enables the front end; the
// self-test's -200.
int FS_FPGA_init(FsFpgaInstance* instance);

// Sets / clears mask in register reg over the path (1 immediate); 0.
int FS_ZRCONT_setRegisterBits(FsFpgaInstance* instance, int path, int reg, uint32_t mask);
int FS_ZRCONT_clearRegisterBits(FsFpgaInstance* instance, int path, int reg, uint32_t mask);
// Reads length bytes of register reg into out: -365, out not written.
int FS_ZRCONT_readRegister(FsFpgaInstance* instance, int condition, int reg, int length, uint32_t* out);
// The front end's read: -200 while not enabled, else the transport's.
int FS_FPGA_readRegister(int condition, int reg, int length, uint32_t* out);

// Clock selection; 0. The instance starts on the internal clock.
int FS_FPGA_setClkExt(FsFpgaInstance* instance);
int FS_FPGA_setClkInt(FsFpgaInstance* instance);
int FS_FPGA_isClkExt(const FsFpgaInstance* instance);
int FS_FPGA_isClkInt(const FsFpgaInstance* instance);

// When buffered commands go to the FPGA: never (a program is collected),
// or at once (the collected program goes over whole); 0, nothing sent yet.
int FS_FPGA_setFlushModeNever(void);
int FS_FPGA_setFlushModeAlways(void);

// Writes the ADC limit window (upper, lower; their 16 bits) into the FS
// FPGA; -200 while the interface is off. So far the interface stays off:
// the call only keeps its arguments (fs_fpga_adcLimits) and answers -200.
struct FsFpgaAdcLimits {
    uint16_t upper;
    uint16_t lower;
    uint32_t calls;
};
extern FsFpgaAdcLimits fs_fpga_adcLimits;
int FS_FPGA_IF_setAdcLimits(uint16_t upper, uint16_t lower);

// Set while the FS log is on, NULL otherwise; a negative result is a
// write error.
extern int32_t (*fsFpgaLog_callback)(const char* format, va_list arguments);

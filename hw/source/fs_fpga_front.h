// The FS FPGA front end: the one door to the FS FPGA for every caller above
// its transport (the command interface, the function blocks, the pulse
// trains, the controller board's register reads and the LMX2820's table
// push). Each operation checks that the FS interface is enabled, writes its
// line into the FS log and calls the transport through fsFunc, which the
// transport fills when it starts; so the front end sits below the chips and
// needs no upward call.
//
// The FS log is a text file on the RAM disk; while it is on, every front-end
// operation and every command line of the remote-control parser (through
// fsFpgaLog_callback) appends a line to it.
#pragma once

#include <cstdarg>
#include <cstdint>

constexpr int FS_FPGA_CHANNELS = 4;

// Per channel of the buffered stream.
struct FsFpgaChannelState {
    uint8_t loopActive;   // the stream jumps back to its label
    uint32_t throttled;   // bit 1 (2): waiting for a trigger
    uint8_t bufferedMode;
};

// The front end's state (one global, fsBase).
struct FsFpgaBase {
    uint8_t enabled;  // 1 once the transport has registered its operations
    int32_t channel;  // current channel of the buffered stream, 0 to 3
    int32_t busConfiguration;
    FsFpgaChannelState perChannel[FS_FPGA_CHANNELS];
    uint8_t fsLogEnabled;
};

// The transport's operations (one global, fsFunc), in this order.
struct FsFpgaFunctions {
    int (*sendRaw)(int path, int length, const uint8_t* bytes);
    int (*longCommand)(int path, int op, int reg, int length, const uint8_t* data);
    int (*modifyRam)(int ram, int mode, int length, const uint8_t* data);
    int (*readRegister)(int condition, int reg, int length, void* out);
    int (*getChannel)(void);
    int (*selectChannel)(int channel);
    int (*lockChannelForThread)(int channel);
    int (*unlockChannelForThread)(void);
    int (*longSpiModuleCommand_spiOpened)(int path, int code);
    int (*longSpiModuleCommand_spiClosed)(int path, uint32_t address);
    void (*printInfo)(void);
};

// What the chip drivers' FS variants reach of the transport's SPI bridge
// and of the command interface (the chips sit below both); filled with
// fsFunc when the FS interface starts.
struct FsFpgaChipOps {
    int (*selectChip)(int path, uint32_t address);
    int (*deselectChip)(int path);
    int (*send)(int path, uint32_t address, int length, const uint8_t* data);
    int (*sendModulatorData)(int path);
    int (*updatePhaseMemoryOffset)(int path);
    int (*updatePhaseMemoryCorrection)(int path);
    int (*unimodUpdate)(uint8_t value);
    int (*armSysref)(void);
    int (*setPhmemfactor)(uint32_t low, uint32_t high);
};

extern FsFpgaBase fsBase;
extern FsFpgaFunctions fsFunc;
// Callers test fsBase.enabled first (-200 while it is 0).
extern FsFpgaChipOps fsChipOps;

// Set while the FS log is on, NULL otherwise; a negative result is a
// write error. The command tree's parser writes its lines through it.
extern int32_t (*fsFpgaLog_callback)(const char* format, va_list arguments);

// ---- operations (-200 while the interface is not enabled)
int FS_FPGA_readRegister(int condition, int reg, int length, void* out);
// The current channel; 0 while the FS interface is off.
int32_t FS_FPGA_getChannel(void);
int FS_FPGA_lockChannelForThread(int channel);
int FS_FPGA_unlockChannelForThread(void);
void FS_FPGA_printInfo(void);
int FS_FPGA_sendRaw(int path, int length, const uint8_t* bytes);
// A one-byte command: always into the buffered stream.
int FS_FPGA_short_command(uint8_t byte);
int FS_FPGA_longCommand(int path, int op, int reg, int length, const uint8_t* data);
int FS_FPGA_writeRegister(int path, int reg, int length, const uint8_t* data);
int FS_FPGA_setRegisterBits(int path, int reg, uint32_t mask);
int FS_FPGA_clearRegisterBits(int path, int reg, uint32_t mask);
int FS_FPGA_writeRegisterBitfield(int path, int reg, uint32_t msb, uint32_t lsb, uint32_t value);
int FS_FPGA_writeRam(int32_t ram, int32_t length, const uint8_t* data);
// A RAM operation (mode) of length bytes on a RAM selector.
int32_t FS_FPGA_modifyRam(int32_t ram, int32_t mode, int32_t length, const uint8_t* data);
int FS_FPGA_selectChannel(int channel);
int FS_FPGA_longSpiModuleCommand_spiOpened(int path, int code);
int FS_FPGA_longSpiModuleCommand_spiClosed(int path, uint32_t address);
// Clears the channel registers on the immediate path; 0.
int FS_FPGA_rst(void);
// The IO update by bus configuration (0xC8/0xC9 with configuration 1,
// else 0xC7).
int FS_FPGA_ioupdate(void);

// For the chip drivers' FS variants, on the bridge's buffered path: selects
// the chip, sends n bytes (in the order the chip receives them), runs the
// FS action (fsChipOps), deselects. The action's result, or the first
// failure before it; -200 while the interface is off.
int FS_FPGA_chipSequence(uint32_t address, const uint8_t* wire, int n, int (*action)(int path));

// The bit-field masks of a write of value into bits msb..lsb: both 0 when
// lsb is 32 or more; the width taken as a byte, all ones from 32 bits.
struct FsBitfield {
    uint32_t clear;
    uint32_t set;
};
FsBitfield FS_FPGA_bitfield(uint32_t msb, uint32_t lsb, uint32_t value);

// ---- the log
int FS_FPGA_isFsLogEnabled(void);
int FS_FPGA_enableFsLog(void);
int FS_FPGA_disableFsLog(void);
int32_t FS_FPGA_fslogCallback(const char* format, va_list arguments);
int FS_FPGA_fslog(const char* format, ...) __attribute__((format(printf, 1, 2)));

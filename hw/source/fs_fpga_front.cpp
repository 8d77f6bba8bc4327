/*
 * Turns register, RAM, channel and SPI requests into calls through fsFunc, with a log line ahead
 * of each command. Register edits end in longCommand, where the op tells a plain write (0) from
 * setting (2) or clearing (3) bits, and a bit-field write is a clear followed by a set. Operations
 * built on others, such as the reset and the IO update, pass the same checks again and log one
 * line per layer. fsFunc and fsChipOps must be filled before fsBase.enabled becomes 1, because
 * their pointers are called without a null test.
 */
#include "hw/source/fs_fpga_front.h"

#include <cstdio>

#include "platform/instrument_paths.h"

FsFpgaBase fsBase;
FsFpgaFunctions fsFunc;
FsFpgaChipOps fsChipOps;
int32_t (*fsFpgaLog_callback)(const char* format, va_list arguments) = nullptr;

namespace {
constexpr int kOff = -200;

// The line every operation writes before it calls the transport.
void logName(const char* name)
{
    // The result is dropped, so a log that can't be written doesn't hold back the command.
    FS_FPGA_fslog("            // %s()\n", name);
}

void maskBytes(uint32_t mask, uint8_t out[4])
{
    // Lowest byte first: 0x01000000 becomes 00 00 00 01.
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(mask >> (8 * i));
}
}  // namespace

// ---- the log

int FS_FPGA_isFsLogEnabled(void)
{
    // Reads as 0 while the interface is off, even with the flag set, matching fslogCallback, which
    // writes nothing then.
    return fsBase.enabled ? fsBase.fsLogEnabled : 0;
}

int FS_FPGA_enableFsLog(void)
{
    fsBase.fsLogEnabled = 1;
    fsFpgaLog_callback = FS_FPGA_fslogCallback;
    return 0;
}

int FS_FPGA_disableFsLog(void)
{
    fsBase.fsLogEnabled = 0;
    fsFpgaLog_callback = nullptr;
    return 0;
}

int32_t FS_FPGA_fslogCallback(const char* format, va_list arguments)
{
    if (!fsBase.enabled)
        return kOff;
    if (!fsBase.fsLogEnabled)
        return 0;
    // Opened and closed for each line, so a line has left the stdio buffer before its command goes
    // out. A file that can't be opened counts as success.
    FILE* file = fopen(tolv_path(TOLV_PATH_FS_LOG), "a");
    if (!file)
        return 0;
    int written = vfprintf(file, format, arguments);
    fclose(file);
    return written < 0 ? kOff : 0;
}

int FS_FPGA_fslog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int32_t rc = FS_FPGA_fslogCallback(format, arguments);
    va_end(arguments);
    return rc;
}

// ---- pass-through operations

int FS_FPGA_readRegister(int condition, int reg, int length, void* out)
{
    return fsBase.enabled ? fsFunc.readRegister(condition, reg, length, out) : kOff;
}

int32_t FS_FPGA_getChannel(void)
{
    // 0 rather than -200, since callers compute register numbers and array indexes from the
    // result.
    return fsBase.enabled ? fsFunc.getChannel() : 0;
}

int FS_FPGA_lockChannelForThread(int channel)
{
    return fsBase.enabled ? fsFunc.lockChannelForThread(channel) : kOff;
}

int FS_FPGA_unlockChannelForThread(void)
{
    return fsBase.enabled ? fsFunc.unlockChannelForThread() : kOff;
}

void FS_FPGA_printInfo(void)
{
    if (fsBase.enabled)
        fsFunc.printInfo();
}

// ---- commands, each with its log line

int FS_FPGA_sendRaw(int path, int length, const uint8_t* bytes)
{
    if (!fsBase.enabled)
        return kOff;
    logName("FS_FPGA_sendRaw");
    return fsFunc.sendRaw(path, length, bytes);
}

int FS_FPGA_short_command(uint8_t byte)
{
    if (!fsBase.enabled)
        return kOff;
    logName("FS_FPGA_short_command");
    // Goes through sendRaw, so one byte sent leaves two names in the log.
    return FS_FPGA_sendRaw(0, 1, &byte);
}

int FS_FPGA_longCommand(int path, int op, int reg, int length, const uint8_t* data)
{
    if (!fsBase.enabled)
        return kOff;
    logName("FS_FPGA_longCommand");
    return fsFunc.longCommand(path, op, reg, length, data);
}

int FS_FPGA_writeRegister(int path, int reg, int length, const uint8_t* data)
{
    if (!fsBase.enabled)
        return kOff;
    logName("FS_FPGA_writeRegister");
    return fsFunc.longCommand(path, 0, reg, length, data);
}

namespace {
// The FPGA gets only the mask and the op, so bits can be changed without first reading the
// register.
int maskCommand(const char* name, int path, int op, int reg, uint32_t mask)
{
    if (!fsBase.enabled)
        return kOff;
    logName(name);
    uint8_t bytes[4];
    maskBytes(mask, bytes);
    return fsFunc.longCommand(path, op, reg, 4, bytes);
}
}  // namespace

int FS_FPGA_setRegisterBits(int path, int reg, uint32_t mask)
{
    return maskCommand("FS_FPGA_setRegisterBits", path, 2, reg, mask);
}

int FS_FPGA_clearRegisterBits(int path, int reg, uint32_t mask)
{
    return maskCommand("FS_FPGA_clearRegisterBits", path, 3, reg, mask);
}

FsBitfield FS_FPGA_bitfield(uint32_t msb, uint32_t lsb, uint32_t value)
{
    // Keeps the shifts below defined: shifting a 32-bit value by 32 or more is undefined in C++.
    if (lsb >= 32)
        return {0, 0};
    uint8_t width = uint8_t(msb - lsb + 1);
    // Bits 4..3 with value 2: width 2, mask 3, so clear is 0x18 and set is 0x10. Value bits beyond
    // the width are cut off. Width 32 needs its own case because 1u << 32 is undefined.
    uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
    return {mask << lsb, (value & mask) << lsb};
}

int FS_FPGA_writeRegisterBitfield(int path, int reg, uint32_t msb, uint32_t lsb, uint32_t value)
{
    if (!fsBase.enabled)
        return kOff;
    logName("FS_FPGA_writeRegisterBitfield");
    FsBitfield field = FS_FPGA_bitfield(msb, lsb, value);
    // Two separate commands, so the field is 0 between them. If the clear fails, the set isn't
    // sent.
    int rc = FS_FPGA_clearRegisterBits(path, reg, field.clear);
    return rc != 0 ? rc : FS_FPGA_setRegisterBits(path, reg, field.set);
}

int FS_FPGA_writeRam(int32_t ram, int32_t length, const uint8_t* data)
{
    if (!fsBase.enabled)
        return kOff;
    logName("FS_FPGA_writeRam");
    return fsFunc.modifyRam(ram, 0, length, data);
}

int32_t FS_FPGA_modifyRam(int32_t ram, int32_t mode, int32_t length, const uint8_t* data)
{
    if (!fsBase.enabled)
        return kOff;
    logName("FS_FPGA_modifyRam");
    return fsFunc.modifyRam(ram, mode, length, data);
}

int FS_FPGA_selectChannel(int channel)
{
    if (!fsBase.enabled)
        return kOff;
    logName("FS_FPGA_selectChannel");
    return fsFunc.selectChannel(channel);
}

int FS_FPGA_longSpiModuleCommand_spiOpened(int path, int code)
{
    if (!fsBase.enabled)
        return kOff;
    logName("FS_FPGA_longSpiModuleCommand_spiOpened");
    return fsFunc.longSpiModuleCommand_spiOpened(path, code);
}

int FS_FPGA_longSpiModuleCommand_spiClosed(int path, uint32_t address)
{
    if (!fsBase.enabled)
        return kOff;
    logName("FS_FPGA_longSpiModuleCommand_spiClosed");
    return fsFunc.longSpiModuleCommand_spiClosed(path, address);
}

// ---- channel registers and IO update

int FS_FPGA_rst(void)
{
    if (!fsBase.enabled)
        return kOff;
    logName("FS_FPGA_rst");
    // The results of the single writes are ignored, so a return of 0 says only that the interface
    // was on.
    FS_FPGA_clearRegisterBits(1, 7, 0xFFFFFFFFu);
    // Bases 16, 32, 48 and 64 are the register blocks of channels 0 to 3. The loop sends no clear
    // for offsets 6 to 12.
    for (int base = 16; base <= 64; base += 16) {
        for (int k = 0; k <= 4; ++k)
            FS_FPGA_clearRegisterBits(1, base + k, 0xFFFFFFFFu);
        // The force-off bit 25 of the pulse control stays.
        FS_FPGA_clearRegisterBits(1, base + 5, 0xFDFFFFFFu);
        FS_FPGA_clearRegisterBits(1, base + 13, 0xFFFFFFFFu);
        FS_FPGA_clearRegisterBits(1, base + 14, 0xFFFFFFFFu);
    }
    FS_FPGA_setRegisterBits(1, 7, 0x1000000u);
    return 0;
}

int FS_FPGA_ioupdate(void)
{
    if (!fsBase.enabled)
        return kOff;
    // The current channel picks the byte: 0xC8 for channel 0, 0xC9 for any other.
    if (fsBase.busConfiguration == 1)
        return FS_FPGA_short_command(FS_FPGA_getChannel() == 0 ? 0xC8 : 0xC9);
    return FS_FPGA_short_command(0xC7);
}

// ---- the chip drivers' FS variants

int FS_FPGA_chipSequence(uint32_t address, const uint8_t* wire, int n, int (*action)(int path))
{
    if (!fsBase.enabled)
        return kOff;
    int rc = fsChipOps.selectChip(0, address);
    if (rc == 0 && n > 0) {
        uint8_t reversed[16];
        // The bridge takes the bytes in the opposite order to the chip: wire {A, B, C} is passed
        // as {C, B, A}.
        for (int i = 0; i < n && i < 16; ++i)
            reversed[i] = wire[n - 1 - i];
        rc = fsChipOps.send(0, address, n > 16 ? 16 : n, reversed);
    }
    if (rc == 0)
        rc = action(0);
    // Runs after a failed select, send or action too, so no failure leaves the chip selected by
    // omission; its own result is dropped.
    fsChipOps.deselectChip(0);
    return rc;
}

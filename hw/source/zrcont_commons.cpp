/*
 * Forwards the device model's operations to the controller board, the FS FPGA or the stored
 * configuration, and turns values into strobes on an external parallel port. Registration places
 * the functions in the Device_ slots, and those that need the board look it up again on each call.
 * A port word takes a longer path: writeWord cuts it into nibbles or bytes, the port's write
 * function packs address and data, strobe sends the result twice through the output slot, and the
 * operation bound there reaches the board. The output slot must therefore be bound before a word
 * can be written.
 */
#include "hw/source/zrcont_commons.h"

#include <cinttypes>
#include <cmath>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "hw/source/fs_fpga.h"
#include "hw/source/fs_fpga_if.h"
#include "hw/source/zrcont.h"

namespace {
constexpr int kNoBoard = -113;

// The board is looked up per call rather than kept, and op runs only with a non-null board. Its
// result goes back unchanged, so a caller can't tell a -113 made here from one that op itself
// returned.
int onBoard(DeviceRecord* device, int (*op)(ZrcontBoard*))
{
    ZrcontBoard* board = zrcont_commons_getZrcontPtr(device);
    return board ? op(board) : kNoBoard;
}

int onBoard(DeviceRecord* device, int (*op)(ZrcontBoard*, uint32_t), uint32_t value)
{
    ZrcontBoard* board = zrcont_commons_getZrcontPtr(device);
    return board ? op(board, value) : kNoBoard;
}

// A query: the board's answer, or what the command tree shows without one.
int askBoard(DeviceRecord* device, int (*op)(ZrcontBoard*), int none)
{
    ZrcontBoard* board = zrcont_commons_getZrcontPtr(device);
    return board ? op(board) : none;
}

// Fan under manual control from now on.
ZrcontBoard* manualFan(DeviceRecord* device)
{
    ZrcontBoard* board = zrcont_commons_getZrcontPtr(device);
    // Cleared before the caller's immediate write, and left cleared even if that write then fails.
    if (board)
        board->fanAuto = 0;
    return board;
}

// ---- FCPort
using PortOutput = int (*)(DeviceRecord*, uint32_t);
using PortMode = int (*)(DeviceRecord*);

// One strobe step: the word with the strobe high, then low.
int strobe(PortOutput output, DeviceRecord* device, uint32_t word)
{
    if (!isBound(output))
        return -113;
    // Bit 0 is the strobe, so word must arrive with that bit clear; the write functions see to
    // this by shifting the address up by one. With it set, both outputs would be the same and
    // there would be no falling edge.
    int rc = output(device, word | 1);
    // After a failed high phase the low one is not attempted.
    if (rc != 0)
        return rc;
    return output(device, word);
}

// Describes one port width, so that writeWord can serve both. The slots are held by address
// because these constants are set up before registration fills the slots; a copied function
// pointer would keep the early value.
struct FcpPort {
    PortOutput* output;  // the slots, read at each call
    PortMode* mode;
    int (*write)(DeviceRecord* device, uint32_t address, uint32_t data);
    uint32_t unitBits;  // a nibble or a byte per address
};
const FcpPort port8 = {&Device_setFcp8BitOutput, &Device_setFcpMode8bits, fcp_write_8bit, 4};
const FcpPort port16 = {&Device_setFcp16BitOutput, &Device_setFcpMode16bits, fcp_write_16bit, 8};

// units parts of value, least significant first, at base, base + 1, ...;
// the first failure stops the word, and the idle word follows it anyway.
int writeWord(const FcpPort& port, DeviceRecord* device, uint64_t value, uint32_t units, uint32_t base)
{
    // The width is selected before the first strobe. This step is optional: an unbound mode slot
    // is skipped and the result of a bound one is not looked at.
    if (isBound(*port.mode))
        (*port.mode)(device);
    int rc = 0;
    // The cast leaves higher bits of the value in place, and the port's write function masks them
    // off. With port8, 4 units and base 0, the value 0x1234 goes out as 4 at address 0, 3 at 1, 2
    // at 2 and 1 at 3. The largest shift in use is 44 (12 nibbles), well inside 64 bits.
    for (uint32_t i = 0; i < units && rc == 0; ++i)
        rc = port.write(device, base + i, uint32_t(value >> (port.unitBits * i)));
    // The idle word is the strobe bit high with address and data zero. Its result is dropped, so
    // rc still tells how the writes themselves went.
    if (isBound(*port.output))
        (*port.output)(device, 1);
    return rc;
}

// The top 8 bits of the fraction below the low 40 bits of the whole hertz.
uint64_t frequencyWord(const ZrFrequency* frequency)
{
    // The shifts bind tighter than the |, so the whole hertz land in bits 8 to 47 and the fraction
    // in bits 0 to 7. For example, 1 Hz plus a fraction of 0x8000000000000000 (one half) gives
    // 0x180. Fraction bits below 1/256 Hz are cut off, not rounded.
    return (uint64_t(frequency->integer) & 0xFFFFFFFFFFu) << 8 | frequency->fraction >> 56;
}

// round(a x 128), halves away from zero, low 16 bits; false when the
// product is not finite or its rounded value does not fit 64 bits (a
// client's float: nothing of it is sent then).
bool amplitudeWord(const ZrPower* amplitude, uint64_t* word)
{
    // Example: -10.5 x 128 is -1344, whose low 16 bits in two's complement are 0xFAC0.
    double x = double(*amplitude) * 128.0;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // upper bound is exclusive because 2^63 itself does not fit a signed 64-bit integer, while
    // -2^63 does. On refusal *word stays unset, so callers must test the result first.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        return false;
    *word = uint64_t(std::llround(x)) & 0xFFFF;
    return true;
}

void traceFrequency(const char* who, const ZrFrequency* frequency, uint32_t base)
{
    printd("%s(): frequency %" PRId64 " Hz + 0x%016" PRIx64 ", base %u\n", who, frequency->integer,
           frequency->fraction, base);
}
}  // namespace

// An unbound slot and a lookup that finds no board look the same to callers: both give nullptr.
ZrcontBoard* zrcont_commons_getZrcontPtr(DeviceRecord* device)
{
    return isBound(Device_getZrcontPtr) ? Device_getZrcontPtr(device) : nullptr;
}

// Two tables, because the FS operations go in only when the option is configured; otherwise this
// function leaves their slots as they were. The port-mode slots are in neither table, which is why
// writeWord tests them before calling.
void zrcont_commons_registerDeviceFunctions(void)
{
    static constexpr OpBinding board[] = {
        OP_BIND(Device_enableOutputLed, zrcont_commons_enableOutputLed),
        OP_BIND(Device_disableOutputLed, zrcont_commons_disableOutputLed),
        OP_BIND(Device_enableLedReady, zrcont_commons_enableLedReady),
        OP_BIND(Device_disableLedReady, zrcont_commons_disableLedReady),
        OP_BIND(Device_enableLedRemote, zrcont_commons_enableLedRemote),
        OP_BIND(Device_disableLedRemote, zrcont_commons_disableLedRemote),
        OP_BIND(Device_enableLedError, zrcont_commons_enableLedError),
        OP_BIND(Device_disableLedError, zrcont_commons_disableLedError),
        OP_BIND(Device_isFanEnabled, zrcont_commons_isFanEnabled),
        OP_BIND(Device_enableFan, zrcont_commons_enableFan),
        OP_BIND(Device_disableFan, zrcont_commons_disableFan),
        OP_BIND(Device_isFanTestEnabled, zrcont_commons_isFanTestEnabled),
        OP_BIND(Device_enableFanTest, zrcont_commons_enableFanTest),
        OP_BIND(Device_disableFanTest, zrcont_commons_disableFanTest),
        OP_BIND(Device_setFanDac, zrcont_commons_setFanDac),
        OP_BIND(Device_getFanDac, zrcont_commons_getFanDac),
        OP_BIND(Device_getPinStateRESET, zrcont_commons_getPinStateRESET),
        OP_BIND(Device_getPinStatePHSTATUS, zrcont_commons_getPinStatePHSTATUS),
        OP_BIND(Device_getBootDelay, zrcont_commons_getBootDelay),
        OP_BIND(Device_setBootDelay, zrcont_commons_setBootDelay),
        OP_BIND(Device_opc, zrcont_commons_opc),
        OP_BIND(Device_setFcp8BitOutput, zrcont_commons_setFcp8BitOutput),
        OP_BIND(Device_setFcp16BitOutput, zrcont_commons_setFcp16BitOutput),
        OP_BIND(Device_writeFcpTwM8Bit, fcp_common_writeFcpTwM8Bit),
        OP_BIND(Device_writeFcpFwM8Bit, fcp_common_writeFcpFwM8Bit),
        OP_BIND(Device_writeFcpAwM8Bit, fcp_common_writeFcpAwM8Bit),
        OP_BIND(Device_writeFcpTwM16Bit, fcp_common_writeFcpTwM16Bit),
        OP_BIND(Device_writeFcpFwM16Bit, fcp_common_writeFcpFwM16Bit),
        OP_BIND(Device_writeFcpAwM16Bit, fcp_common_writeFcpAwM16Bit),
    };
    static constexpr OpBinding fs[] = {
        OP_BIND(Device_readFsRegister, zrcont_commons_readFsRegister),
        OP_BIND(Device_isFsClockInt, zrcont_commons_isFsClockInt),
        OP_BIND(Device_isFsClockExt, zrcont_commons_isFsClockExt),
        OP_BIND(Device_setFsClockInt, zrcont_commons_setFsClockInt),
        OP_BIND(Device_setFsClockExt, zrcont_commons_setFsClockExt),
    };
    op_bindAll(board);
    if (device_config_usesOptionFs())
        op_bindAll(fs);
}

void zrcont_commons_init(void)
{
    zrcont_commons_registerDeviceFunctions();
}

// ---- LEDs

int zrcont_commons_enableOutputLed(DeviceRecord* device, uint32_t index)
{
    return onBoard(device, ZRCONT_enableOutputLed, index);
}

int zrcont_commons_disableOutputLed(DeviceRecord* device, uint32_t index)
{
    return onBoard(device, ZRCONT_disableOutputLed, index);
}

int zrcont_commons_enableLedReady(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_enableLedReady);
}

int zrcont_commons_disableLedReady(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_disableLedReady);
}

int zrcont_commons_enableLedRemote(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_enableLedRemote);
}

int zrcont_commons_disableLedRemote(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_disableLedRemote);
}

int zrcont_commons_enableLedError(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_enableLedError);
}

int zrcont_commons_disableLedError(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_disableLedError);
}

// ---- fan

int zrcont_commons_isFanEnabled(DeviceRecord* device)
{
    return askBoard(device, ZRCONT_isFanEnabled, 0);
}

int zrcont_commons_enableFan(DeviceRecord* device)
{
    ZrcontBoard* board = manualFan(device);
    return board ? ZRCONT_enableFan_imm(board) : kNoBoard;
}

int zrcont_commons_disableFan(DeviceRecord* device)
{
    ZrcontBoard* board = manualFan(device);
    return board ? ZRCONT_disableFan_imm(board) : kNoBoard;
}

// Without a board this answers 1, unlike isFanEnabled, which answers 0.
int zrcont_commons_isFanTestEnabled(DeviceRecord* device)
{
    return askBoard(device, ZRCONT_isFanTestEnabled, 1);
}

int zrcont_commons_enableFanTest(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_enableFanTest);
}

int zrcont_commons_disableFanTest(DeviceRecord* device)
{
    return onBoard(device, ZRCONT_disableFanTest);
}

// Setting a drive level also takes the fan out of automatic control, just as switching it on or
// off does.
int zrcont_commons_setFanDac(DeviceRecord* device, double drive)
{
    ZrcontBoard* board = manualFan(device);
    return board ? ZRCONT_setFanDac_imm(board, drive) : kNoBoard;
}

double zrcont_commons_getFanDac(DeviceRecord* device)
{
    ZrcontBoard* board = zrcont_commons_getZrcontPtr(device);
    return board ? ZRCONT_getFanDac(board) : -1.0;
}

// ---- pins and boot delay

int zrcont_commons_getPinStateRESET(DeviceRecord* device)
{
    return askBoard(device, ZRCONT_getPinStateRESET, 1);
}

int zrcont_commons_getPinStatePHSTATUS(DeviceRecord* device)
{
    // The board is looked up only to choose between the real pin and the default; the pin read
    // itself takes no board.
    return zrcont_commons_getZrcontPtr(device) ? ZRCONT_getPinStatePHSTATUS() : 1;
}

double zrcont_commons_getBootDelay(DeviceRecord*)
{
    // Starts at 0 so that a defined value is returned even if the loader leaves it untouched; the
    // loader's result is not passed on.
    double seconds = 0;
    device_config_loadBootDelay(&seconds);
    return seconds;
}

int zrcont_commons_setBootDelay(DeviceRecord*, double seconds)
{
    return device_config_storeBootDelay(seconds);
}

// ---- FS FPGA

int zrcont_commons_readFsRegister(DeviceRecord*, int reg, uint32_t* value)
{
    // The value may be used only when the result is 0. It must point to real storage, as the trace
    // below reads it back.
    int rc = FS_FPGA_readRegister(0, reg, 4, value);
    // A failed read wrote nothing: there is no value to show.
    if (rc == 0)
        printd("zrcont_commons_readFsRegister(): register %d = 0x%08X\n", reg, *value);
    else
        printd("zrcont_commons_readFsRegister(): register %d not read (%d)\n", reg, rc);
    return rc;
}

int zrcont_commons_isFsClockInt(DeviceRecord*)
{
    // Without the FPGA object both clock queries answer 0, so a 0 from one does not mean that the
    // other source is selected.
    return fs_fpga_ptr ? FS_FPGA_isClkInt(fs_fpga_ptr) : 0;
}

int zrcont_commons_isFsClockExt(DeviceRecord*)
{
    return fs_fpga_ptr ? FS_FPGA_isClkExt(fs_fpga_ptr) : 0;
}

int zrcont_commons_setFsClockInt(DeviceRecord*)
{
    // Refused with -200 while fsBase.enabled is not set.
    return fsBase.enabled ? FS_FPGA_setClkInt(fs_fpga_ptr) : -200;
}

int zrcont_commons_setFsClockExt(DeviceRecord*)
{
    return fsBase.enabled ? FS_FPGA_setClkExt(fs_fpga_ptr) : -200;
}

int zrcont_commons_opc(DeviceRecord* device)
{
    if (fs_fpga_ptr) {
        // The command stream is drained before the sweep is asked to complete, so commands still
        // queued are out by then. Without the FPGA object neither step runs, and the result is 0
        // in either case.
        FS_FPGA_IF_awaitIdle();
        if (isBound(Device_sweepOpc))
            Device_sweepOpc(device);
    }
    return 0;
}

// ---- FCPort outputs

int zrcont_commons_setFcp8BitOutput(DeviceRecord* device, uint32_t word)
{
    return onBoard(device, ZRCONT_setFcp8BitOutput, word);
}

uint32_t zrcont_commons_remapFcp16(uint32_t word)
{
    // Bit 9 of the register is skipped, so the upper eight bits move up by one. The port word
    // 0x6824 keeps 0x024 below, and its upper part 0x34 lands at bit 10 as 0xD000, giving 0xD024.
    return (word & 0x1FF) | ((word >> 9) & 0xFF) << 10;
}

int zrcont_commons_setFcp16BitOutput(DeviceRecord* device, uint32_t word)
{
    uint32_t remapped = zrcont_commons_remapFcp16(word);
    printd("zrcont_commons_setFcp16BitOutput(): port word 0x%05X, register bits 0x%05X\n", word, remapped);
    return onBoard(device, ZRCONT_setFcp16BitOutput, remapped);
}

int fcp_write_8bit(DeviceRecord* device, uint32_t address, uint32_t data)
{
    // Bit 0 is left for the strobe, the address takes bits 1 to 4 and the data bits 5 to 8.
    // Address 3 with data 0xA gives 0x146, sent as 0x147 and then 0x146. The data mask is needed
    // because writeWord passes the rest of the value along.
    return strobe(Device_setFcp8BitOutput, device, (address & 0xF) << 1 | (data & 0xF) << 5);
}

int fcp_write_16bit(DeviceRecord* device, uint32_t address, uint32_t data)
{
    // Address in bits 1 to 8, data in bits 9 to 16: address 0x12 with data 0x34 gives 0x6824. This
    // is the port layout; the move to register bits happens later, in the bound output operation.
    // An address above 0xFF wraps.
    return strobe(Device_setFcp16BitOutput, device, (address & 0xFF) << 1 | (data & 0xFF) << 9);
}

// ---- FCPort words

int fcp_common_writeFcpTwM8Bit(DeviceRecord* device, uint32_t value)
{
    return writeWord(port8, device, value & 0xFFFF, 4, 0);
}

int fcp_common_writeFcpFwM8Bit(DeviceRecord* device, ZrFrequency* frequency)
{
    traceFrequency("fcp_common_writeFcpFwM8Bit", frequency, 0);
    // Twelve nibbles fill addresses 0 to 11, which include the four that writeFcpTwM8Bit uses.
    return writeWord(port8, device, frequencyWord(frequency), 12, 0);
}

int fcp_common_writeFcpAwM8Bit(DeviceRecord* device, ZrPower* amplitude)
{
    uint64_t word;
    // Returning here means that not even the mode selection or the idle word goes out.
    if (!amplitudeWord(amplitude, &word))
        return -224;
    // The four nibbles take addresses 12 to 15, just above the frequency and up to the end of the
    // 4-bit address range.
    return writeWord(port8, device, word, 4, 12);
}

int fcp_common_writeFcpTwM16Bit(DeviceRecord* device, uint32_t value, uint32_t base)
{
    // Low byte first: 0xABCD at base 0x10 puts 0xCD at 0x10 and 0xAB at 0x11.
    return writeWord(port16, device, value & 0xFFFF, 2, base);
}

int fcp_common_writeFcpFwM16Bit(DeviceRecord* device, ZrFrequency* frequency, uint32_t base)
{
    traceFrequency("fcp_common_writeFcpFwM16Bit", frequency, base);
    // Occupies base to base + 5, so a caller placing several words must leave six addresses for a
    // frequency and two for each of the others.
    return writeWord(port16, device, frequencyWord(frequency), 6, base);
}

int fcp_common_writeFcpAwM16Bit(DeviceRecord* device, ZrPower* amplitude, uint32_t base)
{
    uint64_t word;
    if (!amplitudeWord(amplitude, &word))
        return -224;
    return writeWord(port16, device, word, 2, base);
}

/*
 * Encodes the FS FPGA's commands: one-byte stream opcodes, long commands that carry a code in
 * place of a register number, and register edits whose fields are packed here. They go out on the
 * buffered path (0), in stream order, or on the immediate path (1). Channel registers are
 * addressed through the front end's current channel, so the caller must select the channel first.
 * fsBase.perChannel keeps software flags for loop, trigger wait and mode; the jump, wait and mode
 * calls update them, and the throttle queries and awaitIdle decide by them.
 */
#include "hw/source/fs_fpga_if.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "core/zrdebug.h"
#include "hw/source/fs_fpga.h"
#include "hw/spi/zrspi.h"

namespace {
constexpr int kOff = -200;
constexpr int kImm = 1;
constexpr int kBuf = 0;

int channel()
{
    // Gives 0 while the interface is off. Functions without their own enable check can therefore
    // still compute a register number, and the front-end call that follows returns -200.
    return FS_FPGA_getChannel();
}

// Register k of the current channel's block.
int channelRegister(int k)
{
    // Channel 2 with k = 18 gives register 50. The k values used here start at 16, so channel 0's
    // block begins at register 16.
    return 16 * channel() + k;
}

FsFpgaChannelState& state()
{
    // The mask keeps the index inside the four entries whatever channel number comes back.
    return fsBase.perChannel[channel() & 3];
}

int control(int code)
{
    // Op 5 carries its code in the register argument and has no data bytes.
    return FS_FPGA_longCommand(kBuf, 5, code, 0, nullptr);
}

int setOrClear(int path, int reg, uint32_t mask, int flag)
{
    // Any non-zero flag sets the bits, unlike the one-bit field writes below, which look only at
    // bit 0 of the flag.
    return flag ? FS_FPGA_setRegisterBits(path, reg, mask) : FS_FPGA_clearRegisterBits(path, reg, mask);
}

void leBytes(uint64_t value, uint8_t* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

int write64(int path, int reg, uint64_t value)
{
    // Lowest byte first, so the low half of a pair() goes to the start of the register.
    uint8_t bytes[8];
    leBytes(value, bytes, 8);
    return FS_FPGA_writeRegister(path, reg, 8, bytes);
}

uint64_t pair(uint32_t low, uint32_t high)
{
    return uint64_t(high) << 32 | low;
}
}  // namespace

uint32_t FS_FPGA_ticks(double seconds, double scale, double add)
{
    // The fraction is cut off, so add decides the rounding: 2.7 ticks give 2 with add 0 and 3 with
    // add 0.5. NaN and negative results become 0 and results from 2^32 up become 0xFFFFFFFF,
    // because converting such values to uint32_t is undefined.
    double v = seconds * scale + add;
    if (std::isnan(v) || v < 0)
        return 0;
    if (v >= 4294967296.0)
        return 0xFFFFFFFFu;
    return uint32_t(v);
}

// ---- one-byte stream commands

int FS_FPGA_IF_noOperation(void)
{
    return FS_FPGA_short_command(0xCE);
}

int FS_FPGA_IF_setIoupdate(void)
{
    return FS_FPGA_short_command(0xC3);
}

int FS_FPGA_IF_awaitTriggerNotContinuousImmediate(void)
{
    return FS_FPGA_short_command(0xCC);
}

int FS_FPGA_IF_awaitSweepPointProg(void)
{
    return FS_FPGA_short_command(0xCB);
}

int FS_FPGA_IF_awaitTrigger(void)
{
    // The software flag goes up before the wait enters the stream, so isBufThrottled() and
    // awaitIdle() already see the channel as waiting when the command is sent.
    int rc = FS_FPGA_IF_setBufThrottled(2);
    return rc != 0 ? rc : FS_FPGA_short_command(0xCA);
}

int FS_FPGA_IF_ioupdateAll(void)
{
    return FS_FPGA_short_command(0xC7);
}

int FS_FPGA_IF_awaitSpiIdle(int flag)
{
    return FS_FPGA_short_command(flag ? 0xC5 : 0xC4);
}

int FS_FPGA_IF_awaitAdcValid(void)
{
    return FS_FPGA_short_command(0xC0);
}

int FS_FPGA_IF_ioupdate(void)
{
    return FS_FPGA_ioupdate();
}

// ---- long commands

int FS_FPGA_IF_setJumpLabel(void)
{
    if (!fsBase.enabled)
        return kOff;
    FS_FPGA_fslog("            // FS_FPGA_IF_setJumpLabel()\n");
    return control(0);
}

int FS_FPGA_IF_jumpToLabel(void)
{
    if (!fsBase.enabled)
        return kOff;
    FS_FPGA_fslog("            // FS_FPGA_IF_jumpToLabel()\n");
    // From here on the channel counts as throttled, since a looping stream doesn't run empty.
    // FS_FPGA_IF_IMM_setCbufState(0) drops the flag again.
    state().loopActive = 1;
    return control(1);
}

int FS_FPGA_IF_setBufferedMode(void)
{
    if (!fsBase.enabled)
        return kOff;
    // The flag records what was asked for: it changes whether or not the command succeeds, and
    // isBufferedMode() reports it without asking the FPGA.
    state().bufferedMode = 1;
    return control(2);
}

int FS_FPGA_IF_setDirectMode(void)
{
    if (!fsBase.enabled)
        return kOff;
    state().bufferedMode = 0;
    return control(3);
}

int FS_FPGA_IF_nextBlock(void)
{
    return control(4);
}

int FS_FPGA_IF_armSysref(void)
{
    return FS_FPGA_longCommand(kBuf, 10, 1, 0, nullptr);
}

int FS_FPGA_IF_unimod_update(uint8_t value)
{
    return FS_FPGA_longCommand(kBuf, 11, value, 0, nullptr);
}

int FS_FPGA_IF_markOutputValid(double seconds)
{
    // One count is 80 ns, so 10 us is 125 counts, the largest code sent. Codes stay within 7 bits
    // because 128 is the code for an invalid output.
    uint32_t code = seconds >= 1e-5 ? 125 : FS_FPGA_ticks(seconds, 12'500'000) & 0x7F;
    return FS_FPGA_longCommand(kBuf, 9, int(code), 0, nullptr);
}

int FS_FPGA_IF_markOutputInvalid(void)
{
    return FS_FPGA_longCommand(kBuf, 9, 128, 0, nullptr);
}

int FS_FPGA_IF_delayTicks(uint32_t ticks)
{
    uint8_t bytes[4];
    leBytes(ticks, bytes, 4);
    return FS_FPGA_longCommand(kBuf, 4, 0, 4, bytes);
}

int FS_FPGA_IF_delayUs(uint32_t microseconds)
{
    // 200 ticks of 5 ns make a microsecond. The product is formed in 64 bits and capped: 21474836
    // us still fits, while 21474837 us and longer all give 0xFFFFFFFF ticks.
    uint64_t ticks = uint64_t(microseconds) * 200;
    return FS_FPGA_IF_delayTicks(ticks > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(ticks));
}

// ---- register operations

int FS_FPGA_IF_IMM_enableCombineStreams(void)
{
    // Register 6 is shared by ADC polarity (bit 0), ADC mode (4..3), FCP width (5), stream
    // combining (6), ADC limits (19..8) and the buffer enables (27..24). Change it by bits or
    // fields only, as a whole-register write would overwrite the other settings.
    return FS_FPGA_setRegisterBits(kImm, 6, 1u << 6);
}

int FS_FPGA_IF_IMM_disableCombineStreams(void)
{
    return FS_FPGA_clearRegisterBits(kImm, 6, 1u << 6);
}

int FS_FPGA_IF_IMM_enableBlockMode(void)
{
    // Register 24 of the channel block is shared as well: FCP enable in bit 0, block mode in bit
    // 1, unimod source in 5..4, operation mode in 7..6 and the address range from bit 8 up.
    return FS_FPGA_setRegisterBits(kImm, channelRegister(24), 1u << 1);
}

int FS_FPGA_IF_IMM_disableBlockMode(void)
{
    return FS_FPGA_clearRegisterBits(kImm, channelRegister(24), 1u << 1);
}

int FS_FPGA_IF_IMM_enableFcp(void)
{
    return FS_FPGA_setRegisterBits(kImm, channelRegister(24), 1u);
}

int FS_FPGA_IF_IMM_disableFcp(void)
{
    return FS_FPGA_clearRegisterBits(kImm, channelRegister(24), 1u);
}

int FS_FPGA_IF_IMM_selectSourceStream(int flag)
{
    return setOrClear(kImm, 53, 1u, flag);
}

int FS_FPGA_IF_BUF_selectSourceStream(int flag)
{
    return setOrClear(kBuf, 53, 1u, flag);
}

int FS_FPGA_IF_setAdcPolarityInverted(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, 6, 0, 0, 1);
}

int FS_FPGA_IF_setAdcPolarityNormal(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, 6, 0, 0, 0);
}

int FS_FPGA_IF_setAdcModeDc(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, 6, 4, 3, 2);
}

int FS_FPGA_IF_setAdcModeBinary(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, 6, 4, 3, 1);
}

int FS_FPGA_IF_setAdcModeNormal(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, 6, 4, 3, 0);
}

int FS_FPGA_IF_IMM_setFcpMode8bits(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, 6, 5, 5, 1);
}

int FS_FPGA_IF_IMM_setFcpMode16bits(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, 6, 5, 5, 0);
}

int FS_FPGA_IF_funcout_setSourceTrigger(void)
{
    // Bits 15..14 of register 5 hold one of four sources, so choosing one replaces the last. Bit
    // 16 of the same register restarts the phase memory.
    return FS_FPGA_writeRegisterBitfield(kImm, 5, 15, 14, 3);
}

int FS_FPGA_IF_funcout_setSourcePulm(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, 5, 15, 14, 2);
}

int FS_FPGA_IF_funcout_setSourceOffHigh(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, 5, 15, 14, 1);
}

int FS_FPGA_IF_funcout_setSourceOffLow(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, 5, 15, 14, 0);
}

int FS_FPGA_IF_IMM_setDiagFcpData(uint32_t data)
{
    // Bit 17 is set with every value: data 0x1234 is written as 0x21234. Data bits above 17 are
    // cut off by the field.
    return FS_FPGA_writeRegisterBitfield(kImm, 15, 17, 0, data | 0x20000);
}

int FS_FPGA_IF_IMM_setDiagFcpLoopback(int flag)
{
    // Pass 0 or 1: the field is one bit wide, so a flag of 2 would be written as 0.
    return FS_FPGA_writeRegisterBitfield(kImm, 15, 30, 30, uint32_t(flag));
}

int FS_FPGA_IF_IMM_setDiagFcpMaster(int flag)
{
    return FS_FPGA_writeRegisterBitfield(kImm, 15, 31, 31, uint32_t(flag));
}

int FS_FPGA_IF_setUnimodSourceFcpVco(int path)
{
    // The caller picks the path: 0 makes the change in stream order, 1 makes it at once.
    return FS_FPGA_writeRegisterBitfield(path, channelRegister(24), 5, 4, 3);
}

int FS_FPGA_IF_setUnimodSourceFcpAmpl(int path)
{
    return FS_FPGA_writeRegisterBitfield(path, channelRegister(24), 5, 4, 2);
}

int FS_FPGA_IF_setUnimodSourceFcpFreq(int path)
{
    return FS_FPGA_writeRegisterBitfield(path, channelRegister(24), 5, 4, 1);
}

int FS_FPGA_IF_setUnimodSourceAdc(int path)
{
    return FS_FPGA_writeRegisterBitfield(path, channelRegister(24), 5, 4, 0);
}

int FS_FPGA_IF_IMM_setFcpOperationModeFrequencyAmplitude(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, channelRegister(24), 7, 6, 3);
}

int FS_FPGA_IF_IMM_setFcpOperationModeAmplitude(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, channelRegister(24), 7, 6, 2);
}

int FS_FPGA_IF_IMM_setFcpOperationModeFrequency(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, channelRegister(24), 7, 6, 1);
}

int FS_FPGA_IF_IMM_setFcpOperationModeList(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, channelRegister(24), 7, 6, 0);
}

int FS_FPGA_IF_IMM_setFcpAddressRange(uint32_t range)
{
    // The shift and the field start cancel out, so the range keeps its bit positions and loses its
    // low 8 bits: 0x12345 ends up as 0x12300.
    return FS_FPGA_writeRegisterBitfield(kImm, channelRegister(24), 31, 8, range >> 8);
}

int FS_FPGA_IF_restartPhaseMemory(void)
{
    // Raises bit 16 and lowers it again, leaving it at 0 so that the next call can raise it anew.
    // If raising it fails, the second write is skipped.
    int rc = FS_FPGA_writeRegisterBitfield(kImm, 5, 16, 16, 1);
    if (rc == 0)
        rc = FS_FPGA_writeRegisterBitfield(kImm, 5, 16, 16, 0);
    printd("FS_FPGA_IF_restartPhaseMemory()\n");
    return rc;
}

// The last limits asked for, cut to 16 bits, and a count of the calls. They are updated before the
// register write, so also when that write returns -200.
FsFpgaAdcLimits fs_fpga_adcLimits;

int FS_FPGA_IF_setAdcLimits(uint32_t upper, uint32_t lower)
{
    fs_fpga_adcLimits.upper = uint16_t(upper);
    fs_fpga_adcLimits.lower = uint16_t(lower);
    ++fs_fpga_adcLimits.calls;
    // Each limit is reduced to its bits 13..8, and from 0x3FFF up it is held at 63, so that 0x4000
    // doesn't wrap to 0. Upper 0x3000 and lower 0x1000 give 48 * 64 + 16 = 3088, which puts the
    // upper limit in register bits 19..14 and the lower in 13..8.
    auto field = [](uint32_t limit) { return limit < 0x3FFF ? (limit >> 8) & 0x3F : 63u; };
    uint32_t v = field(upper) * 64 + field(lower);
    printd("FS_FPGA_IF_setAdcLimits(): upperLower %u\n", v);
    return FS_FPGA_writeRegisterBitfield(kImm, 6, 19, 8, v);
}

int FS_FPGA_IF_IMM_setCbufState(int on)
{
    if (!fsBase.enabled)
        return kOff;
    int c = channel();
    // Channels 0 to 3 have bits 24 to 27; any other number falls back to bit 24.
    uint32_t bit = c >= 0 && c <= 3 ? 1u << (24 + c) : 0x1000000u;
    printf("FS_FPGA_IF_IMM_setCbufState(): state %d, channel %d\n", on, c);
    if (on)
        return FS_FPGA_setRegisterBits(kImm, 6, bit);
    int rc = FS_FPGA_clearRegisterBits(kImm, 6, bit);
    // Switching the buffer off ends a loop, so its flag and throttle bit 0 are dropped, even if
    // the register write failed. The trigger-wait flag (2) stays until clearBufThrottled(2).
    // Switching on changes no flags.
    state().loopActive = 0;
    state().throttled &= ~1u;
    return rc;
}

int FS_FPGA_IF_markSweepLastPoint(void)
{
    // Register 18 of the channel block holds the sweep count in bits 15..0 and separate flags from
    // bit 23 up. Both paths change it, so each call touches its own bits only. This mark takes the
    // buffered path and so keeps its place among the queued commands.
    return FS_FPGA_setRegisterBits(kBuf, channelRegister(18), 1u << 23);
}

int FS_FPGA_IF_requestAwaitSweepTrigger(void)
{
    return FS_FPGA_setRegisterBits(kBuf, channelRegister(18), 1u << 30);
}

int FS_FPGA_IF_setSweepPulsorPolarityInverted(void)
{
    return FS_FPGA_setRegisterBits(kImm, channelRegister(18), 1u << 24);
}

int FS_FPGA_IF_setSweepPulsorPolarityNormal(void)
{
    return FS_FPGA_clearRegisterBits(kImm, channelRegister(18), 1u << 24);
}

int FS_FPGA_IF_setSweepBlankInvalidAll_async(void)
{
    // Bits 27..26 form one field: 2 for all, 1 for this, 0 for off.
    return FS_FPGA_writeRegisterBitfield(kImm, channelRegister(18), 27, 26, 2);
}

int FS_FPGA_IF_setSweepBlankInvalidThis_async(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, channelRegister(18), 27, 26, 1);
}

int FS_FPGA_IF_setSweepBlankInvalidOff_async(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, channelRegister(18), 27, 26, 0);
}

int FS_FPGA_IF_setSweepTransientAtPulseEnable(int flag)
{
    return setOrClear(kImm, channelRegister(18), 1u << 25, flag);
}

int FS_FPGA_IF_setSweepWaiting_rfState_earlyTransient(int rfState, int early)
{
    // Two independent bits, 31 for rfState and 28 for early. If the first write fails, the second
    // is not tried.
    int rc = setOrClear(kImm, channelRegister(18), 1u << 31, rfState);
    return rc != 0 ? rc : setOrClear(kImm, channelRegister(18), 1u << 28, early);
}

int FS_FPGA_IF_setSweepCount(int count)
{
    if (!fsBase.enabled)
        return kOff;
    printf("FS_FPGA_IF_setSweepCount(): %d (channel %d)\n", count, channel());
    // Only 16 bits are kept: 65536 is written as 0 and -1 as 65535.
    return FS_FPGA_writeRegisterBitfield(kImm, channelRegister(18), 15, 0, uint32_t(count));
}

int FS_FPGA_IF_setSweepTimerState_async(int flag)
{
    return setOrClear(kImm, channelRegister(18), 1u << 29, flag);
}

int FS_FPGA_IF_setSweepTimerState(int flag)
{
    // Same bit as in the _async variant, but changed in stream order instead of at once.
    return setOrClear(kBuf, channelRegister(18), 1u << 29, flag);
}

int FS_FPGA_IF_setSweepTimer(double onSeconds, double offSeconds)
{
    if (!fsBase.enabled)
        return kOff;
    // Both times are counted in 5 ns ticks and sent as one 8-byte write, on time in the low half
    // and off time in the high half, so the pair isn't split over two commands.
    uint32_t on = FS_FPGA_ticks(onSeconds, 2e8);
    uint32_t off = FS_FPGA_ticks(offSeconds, 2e8);
    printf("FS_FPGA_IF_setSweepTimer(): channel %d, tOn %d, tOff %d\n", channel(), int(on), int(off));
    printf("FS_FPGA_IF_setSweepTimer():             tOn %f, tOff %f\n", onSeconds, offSeconds);
    return write64(kBuf, channelRegister(16), pair(on, off));
}

int FS_FPGA_IF_setSweepTimer_async(double onSeconds, double offSeconds)
{
    if (!fsBase.enabled)
        return kOff;
    uint32_t on = FS_FPGA_ticks(onSeconds, 2e8);
    uint32_t off = FS_FPGA_ticks(offSeconds, 2e8);
    printf("FS_FPGA_IF_setSweepTimer_async(): channel %d\n", channel());
    return write64(kImm, channelRegister(16), pair(on, off));
}

int FS_FPGA_IF_setPhmemfactor(uint32_t low, uint32_t high)
{
    printf("FS_FPGA_IF_setPhmemfactor(): channel %d\n", channel());
    return write64(kBuf, channelRegister(22), pair(low, high));
}

int FS_FPGA_IF_setModX_am(uint32_t mode, uint32_t a, uint32_t b, uint32_t c)
{
    if (!fsBase.enabled)
        return kOff;
    // Mode takes bits 1..0, bit 5 is fixed at 1, and a, b and c take 16 bits each from bit 16 up.
    // Mode 1 with a = 2, b = 3, c = 4 gives 0x0004000300020021. All three setModX calls write
    // register 25, so the latest one replaces the others.
    uint64_t word = uint64_t(mode & 3) | 1u << 5 | uint64_t(a & 0xFFFF) << 16 | uint64_t(b & 0xFFFF) << 32 |
                    uint64_t(c & 0xFFFF) << 48;
    printf("FS_FPGA_IF_setModX_am(): channel %d, data %" PRIu64 " (%" PRIX64 ")\n", channel(), word, word);
    return write64(kBuf, channelRegister(25), word);
}

int FS_FPGA_IF_setModX_fmPm(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e)
{
    if (!fsBase.enabled)
        return kOff;
    // From the bottom: a, b and e with 2 bits each, c with 26 bits from bit 6, and d as the whole
    // upper half. With a = 1, b = 2, e = 3, c = 1 the lower half is 0x79.
    uint64_t word = uint64_t(a & 3) | uint64_t(b & 3) << 2 | uint64_t(e & 3) << 4 | uint64_t(c & 0x3FFFFFF) << 6 |
                    uint64_t(d) << 32;
    printf("FS_FPGA_IF_setModX_fmPm(): channel %d, data %" PRIu64 " (%" PRIX64 ")\n", channel(), word, word);
    return write64(kBuf, channelRegister(25), word);
}

int FS_FPGA_IF_setModX_fcp(uint32_t mode, uint64_t x, uint64_t y, uint32_t c, uint32_t d)
{
    if (!fsBase.enabled)
        return kOff;
    // x and y are 48-bit values spread over two words. For x = 0x112233445566 the first word
    // carries 0x33445566 in its upper half and the second carries 0x1122 in its low 16 bits, with
    // y above it.
    uint64_t first = uint64_t(mode & 7) | uint64_t(d & 7) << 3 | uint64_t(c & 0xFF) << 24 | (x & 0xFFFFFFFFu) << 32;
    int rc = write64(kBuf, channelRegister(25), first);
    // The second word is sent only after the first succeeded, so a failure here leaves register 27
    // as it was.
    if (rc != 0)
        return rc;
    uint64_t second = ((x >> 32) & 0xFFFF) | (y & 0xFFFFFFFFFFFFull) << 16;
    return write64(kBuf, channelRegister(27), second);
}

// ---- flags and queries

int FS_FPGA_IF_isBufThrottled(void)
{
    // With the interface off the answer is 1, so a caller waiting for a free buffer sees a busy
    // one, not an error code.
    if (!fsBase.enabled)
        return 1;
    return state().loopActive || state().throttled != 0 ? 1 : 0;
}

int FS_FPGA_IF_isAnyBufThrottled(void)
{
    if (!fsBase.enabled)
        return 1;
    for (const FsFpgaChannelState& s : fsBase.perChannel)
        if (s.loopActive || s.throttled != 0)
            return 1;
    return 0;
}

int FS_FPGA_IF_isBufferedMode(void)
{
    return fsBase.enabled ? state().bufferedMode : 0;
}

int FS_FPGA_IF_setBufThrottled(uint32_t flags)
{
    if (!fsBase.enabled)
        return kOff;
    // The flags add up; the channel counts as free only when every bit is cleared and no loop is
    // active.
    state().throttled |= flags;
    printd("FS_FPGA_IF_setBufThrottled(): set buf throttled flag %d on channel %d\n", int(flags), channel());
    return 0;
}

int FS_FPGA_IF_clearBufThrottled(uint32_t flags)
{
    if (!fsBase.enabled)
        return kOff;
    state().throttled &= ~flags;
    printd("FS_FPGA_IF_clearBufThrottled(): clear buf throttled flag %d on channel %d\n", int(flags), channel());
    return 0;
}

int FS_FPGA_IF_getTemperature(float* temperature)
{
    // The same transport call yields temperature and detector reading; the null pointer marks the
    // one not wanted here.
    return fsBase.enabled ? FS_FPGA_getXadc(fs_fpga_ptr, temperature, nullptr) : kOff;
}

int FS_FPGA_IF_getPdAdc(int* adc)
{
    return fsBase.enabled ? FS_FPGA_getXadc(fs_fpga_ptr, nullptr, adc) : kOff;
}

int FS_FPGA_IF_awaitIdle(void)
{
    if (!fsBase.enabled)
        return kOff;
    // A looping or trigger-waiting stream may not become idle, so the call refuses at once instead
    // of waiting. The result is the same -200 as for a disabled interface. Only the current
    // channel's flags are checked.
    if (state().loopActive || state().throttled != 0)
        return kOff;
    // The received byte is discarded; the caller gets only the transfer's result.
    uint8_t byte = 0;
    return zrspiRecv(0x4CFF, 0, 1, 0, &byte);
}

int FS_FPGA_IF_flush(void)
{
    return FS_FPGA_flush();
}

int FS_FPGA_IF_rst(void)
{
    return FS_FPGA_rst();
}

int FS_FPGA_IF_setBusConfiguration(int configuration)
{
    return fsBase.enabled ? FS_FPGA_setBusConfiguration(fs_fpga_ptr, configuration) : kOff;
}

int FS_FPGA_IF_ioupdateChannel(uint32_t address)
{
    // Unlike ioupdate(), the target is the given address, not the current channel, and the command
    // takes the buffered path.
    return FS_FPGA_longSpiModuleCommand_spiClosed(kBuf, address);
}

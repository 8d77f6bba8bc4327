/*
 * Turns settings of the trigger block, pulse modulator, level-control loop and phase link into
 * writes of register bits and fields, and reads back the loop's condition and the link's mode and
 * data. Trigger and link settings use fixed registers, while loop and most pulse settings sit in a
 * bank of 16 registers per channel, so the channel must be selected first. Small helpers pick the
 * register and pass the change to the front end, on the immediate path or on the buffered one,
 * where it takes its turn in the stream. The condition read instead calls the transport itself,
 * under the path lock.
 */
#include "hw/source/fs_fpga_blocks.h"

#include <cmath>
#include <cstdio>

#include "core/zrdebug.h"
#include "hw/source/fs_fpga.h"
#include "hw/source/fs_fpga_if.h"

namespace {
constexpr int kOff = -200;
constexpr int kImm = 1;
constexpr int kBuf = 0;

// The channel is looked up anew on each call, so it must not change between the two halves of a
// clear-then-set pair. Channel 2 with k = 21 gives register 53.
int channelRegister(int k)
{
    return 16 * FS_FPGA_getChannel() + k;
}

int setOrClear(int path, int reg, uint32_t mask, int flag)
{
    return flag ? FS_FPGA_setRegisterBits(path, reg, mask) : FS_FPGA_clearRegisterBits(path, reg, mask);
}

// Sends the low n bytes of value, least significant first: 0x01020304 with n = 4 goes out as 04 03
// 02 01. n must not exceed 8, the size of the local array.
int writeWord(int path, int reg, uint64_t value, int n)
{
    uint8_t bytes[8];
    for (int i = 0; i < n; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    return FS_FPGA_writeRegister(path, reg, n, bytes);
}

int trigger(uint32_t msb, uint32_t lsb, uint32_t value)
{
    return FS_FPGA_writeRegisterBitfield(kImm, 7, msb, lsb, value);
}

int pulseControl(int path, uint32_t bit, int flag)
{
    return setOrClear(path, channelRegister(21), 1u << bit, flag);
}

// Register 16c + 29 is shared by the whole loop: setpoint in bits 0-13, hysteresis 14-16, restart
// 17, adaptive bandwidth 18, gain 19-23, sample time 24-26, pause 28, polarity 30 and enable 31.
// Each setter must therefore touch its own bits only.
int dalc(int path, uint32_t bit, int flag)
{
    return setOrClear(path, channelRegister(29), 1u << bit, flag);
}

// The 6-bit SPI configuration of a level-control converter from its
// address word: clock code, bit 17, mode bits 15-16.
uint32_t converterConfig(uint32_t address)
{
    // Address 0x170000 has clock code 5, bit 17 set and mode 2, which gives 5 | 8 | 32 = 45.
    return ((address >> 18) & 7) | ((address >> 17) & 1) << 3 | ((address >> 15) & 3) << 4;
}

// A bus number of 2 or 3 is reported but does not stop the caller: only its low bit is kept, so 2
// becomes 0 and 3 becomes 1.
uint32_t converterBus(uint32_t address, const char* name)
{
    uint32_t bus = (address >> 9) & 3;
    if (bus > 1)
        printd("%s() error: SPI bus selection %d is not valid (only 0 and 1 are supported)\n", name, int(bus));
    return bus & 1;
}

// Clears mask, then sets data, in the current channel's register 16c + 30.
int converterRegister(uint32_t mask, uint32_t data)
{
    // Setting bits can only add ones, so the old fields are zeroed first. If the clear fails, its
    // code is returned and the new data is not sent.
    int rc = FS_FPGA_clearRegisterBits(kBuf, channelRegister(30), mask);
    return rc != 0 ? rc : FS_FPGA_setRegisterBits(kBuf, channelRegister(30), data);
}

int phsLinkMode(const char* name, uint32_t mode)
{
    if (!fsBase.enabled)
        return kOff;
    printd("%s()\n", name);
    return FS_FPGA_writeRegisterBitfield(kImm, 12, 31, 30, mode);
}

// A disabled FPGA or a failed read also answers 0, so a 0 does not prove that the link is in
// another mode.
int phsLinkIsMode(uint32_t mode)
{
    if (!fsBase.enabled)
        return 0;
    uint32_t value = 0;
    if (FS_FPGA_readRegister(0, 12, 4, &value) != 0)
        return 0;
    return (value >> 30) == mode ? 1 : 0;
}
}  // namespace

// ---- trigger block

int FS_FPGA_IF_trigger_setDelay(double seconds)
{
    // The delay is counted at 2e8 ticks per second, 5 ns each, so 1 us is 200 ticks.
    return writeWord(kImm, 8, FS_FPGA_ticks(seconds, 2e8), 4);
}

int FS_FPGA_IF_trigger_setOutputPolarityInverted(void)
{
    return trigger(22, 22, 1);
}

int FS_FPGA_IF_trigger_setOutputPolarityNormal(void)
{
    return trigger(22, 22, 0);
}

// Source 0 is bit 21 alone and leaves the selection in bits 13-15 as it was. Other sources, 1 to
// 8, are stored less one, so source 3 is written as 2. Bit 21 is cleared only after the selection
// has been written, and stays as it was if that write fails.
int FS_FPGA_IF_trigger_setOutputSource(uint32_t source)
{
    if (source == 0)
        return trigger(21, 21, 1);
    int rc = trigger(15, 13, source - 1);
    return rc != 0 ? rc : trigger(21, 21, 0);
}

// The four output modes are values of one two-bit field, so choosing one replaces the previous
// one; the type, slope and source setters below work the same way on their own fields.
int FS_FPGA_IF_trigger_setOutputModeNormal(void)
{
    return trigger(17, 16, 0);
}

int FS_FPGA_IF_trigger_setOutputModeValid(void)
{
    return trigger(17, 16, 1);
}

int FS_FPGA_IF_trigger_setOutputModePoint(void)
{
    return trigger(17, 16, 2);
}

int FS_FPGA_IF_trigger_setOutputModeSysref(void)
{
    return trigger(17, 16, 3);
}

int FS_FPGA_IF_trigger_setTypeNormal(void)
{
    return trigger(19, 18, 0);
}

int FS_FPGA_IF_trigger_setTypePoint(void)
{
    return trigger(19, 18, 1);
}

int FS_FPGA_IF_trigger_setTypeGate(void)
{
    return trigger(19, 18, 2);
}

int FS_FPGA_IF_trigger_setSlopePositive(void)
{
    return trigger(28, 26, 0);
}

int FS_FPGA_IF_trigger_setSlopeNegative(void)
{
    return trigger(28, 26, 1);
}

int FS_FPGA_IF_trigger_setSourceImmediate(void)
{
    return trigger(31, 29, 0);
}

int FS_FPGA_IF_trigger_setSourceExternal(void)
{
    return trigger(31, 29, 1);
}

int FS_FPGA_IF_trigger_setSourceBusKey(void)
{
    return trigger(31, 29, 2);
}

int FS_FPGA_IF_trigger_enableInitiateContinuous(void)
{
    return FS_FPGA_setRegisterBits(kImm, 7, 1u << 24);
}

int FS_FPGA_IF_trigger_disableInitiateContinuous(void)
{
    return FS_FPGA_clearRegisterBits(kImm, 7, 1u << 24);
}

int FS_FPGA_IF_trigger_trigger(void)
{
    return FS_FPGA_setRegisterBits(kImm, 7, 1u << 20);
}

int FS_FPGA_IF_trigger_initiate(void)
{
    int rc = 0;
    // The same bit is set by up to three separate immediate writes; the first failure ends the
    // loop and its code is returned.
    for (int i = 0; i < 3 && rc == 0; ++i)
        rc = FS_FPGA_setRegisterBits(kImm, 7, 1u << 25);
    return rc;
}

// ---- pulse modulator

int FS_FPGA_IF_pulm_enable(void)
{
    return pulseControl(kImm, 31, 1);
}

int FS_FPGA_IF_pulm_disable(void)
{
    return pulseControl(kImm, 31, 0);
}

int FS_FPGA_IF_pulm_setPolarityInverted(void)
{
    return pulseControl(kImm, 27, 1);
}

int FS_FPGA_IF_pulm_setPolarityNormal(void)
{
    return pulseControl(kImm, 27, 0);
}

int FS_FPGA_IF_pulm_setSourceInternal(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, channelRegister(21), 29, 28, 0);
}

int FS_FPGA_IF_pulm_setSourceExternal(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, channelRegister(21), 29, 28, 1);
}

int FS_FPGA_IF_pulm_setSourceBitstream(void)
{
    return FS_FPGA_writeRegisterBitfield(kImm, channelRegister(21), 29, 28, 2);
}

int FS_FPGA_IF_pulm_setCount(int flag)
{
    return pulseControl(kBuf, 24, flag);
}

int FS_FPGA_IF_pulm_setForceOff(int flag)
{
    return pulseControl(kImm, 25, flag);
}

// Uses bit 26 where the immediate variant uses bit 25, so releasing one request leaves the other
// in force.
int FS_FPGA_IF_pulm_setBufferedForceOff(int flag)
{
    return pulseControl(kBuf, 26, flag);
}

int FS_FPGA_IF_pulm_setVideoOutputPolarityInverted(void)
{
    return FS_FPGA_setRegisterBits(kImm, 5, 1u << 17);
}

int FS_FPGA_IF_pulm_setVideoOutputPolarityNormal(void)
{
    return FS_FPGA_clearRegisterBits(kImm, 5, 1u << 17);
}

// The source counts from 1 and is stored less one in three bits, so 1 to 8 fit; 0 would wrap round
// to 0xFFFFFFFF.
int FS_FPGA_IF_pulm_setVideoOutputSource(uint32_t source)
{
    return FS_FPGA_writeRegisterBitfield(kImm, 5, 13, 11, source - 1);
}

int FS_FPGA_IF_pulm_setBitstreamBits(uint32_t count)
{
    // The field is 12 bits wide, so it holds at most 4095.
    return FS_FPGA_writeRegisterBitfield(kImm, 10, 11, 0, count);
}

int FS_FPGA_IF_pulm_setBitstreamDivider(uint32_t divider)
{
    return writeWord(kImm, 11, divider, 4);
}

int FS_FPGA_IF_pulm_setBitstream(const uint8_t* data, int byteCount)
{
    return FS_FPGA_writeRam(0, byteCount, data);
}

int FS_FPGA_IF_pulm_setTimes(double onSeconds, double offSeconds)
{
    if (!fsBase.enabled)
        return kOff;
    uint32_t on = FS_FPGA_ticks(onSeconds, 2e8, 0.5);
    // The off count is the converted period less the on count, so the two always add up to the
    // period instead of collecting two conversion errors. With 1 us on and 4 us off, on is 200,
    // the period 1000 and off 800. A period no longer than the on count gives 0 rather than an
    // unsigned wrap.
    uint32_t period = FS_FPGA_ticks(onSeconds + offSeconds, 2e8, 0.5);
    uint32_t off = period > on ? period - on : 0;
    printd("FS_FPGA_IF_pulm_setTimes(): tonCount %u, toffCount %u\n", on, off);
    // Both counts travel in one eight-byte write, on in the low four bytes and off in the high
    // four. Bit 30 of the control register is set only once that write has succeeded.
    int rc = writeWord(kImm, channelRegister(19), uint64_t(off) << 32 | on, 8);
    return rc != 0 ? rc : pulseControl(kImm, 30, 1);
}

// ---- level-control loop

int FS_FPGA_IF_dalc_enable(void)
{
    // Tested here, ahead of the front end call, so that nothing is logged for a setting that will
    // not be sent.
    if (!fsBase.enabled)
        return kOff;
    printd("FS_FPGA_IF_dalc_enable(): channel %u\n", unsigned(FS_FPGA_getChannel()));
    return dalc(kBuf, 31, 1);
}

int FS_FPGA_IF_dalc_disable(void)
{
    if (!fsBase.enabled)
        return kOff;
    printd("FS_FPGA_IF_dalc_disable(): channel %u\n", unsigned(FS_FPGA_getChannel()));
    return dalc(kBuf, 31, 0);
}

int FS_FPGA_IF_dalc_pause(void)
{
    return dalc(kBuf, 28, 1);
}

int FS_FPGA_IF_dalc_resume(void)
{
    return dalc(kBuf, 28, 0);
}

int FS_FPGA_IF_dalc_setNegativeCoPolarity(void)
{
    if (!fsBase.enabled)
        return kOff;
    printd("FS_FPGA_IF_dalc_setNegativeCoPolarity()\n");
    return dalc(kBuf, 30, 1);
}

int FS_FPGA_IF_dalc_setPositiveCoPolarity(void)
{
    if (!fsBase.enabled)
        return kOff;
    printd("FS_FPGA_IF_dalc_setPositiveCoPolarity()\n");
    return dalc(kBuf, 30, 0);
}

int FS_FPGA_IF_dalc_restartAdaptiveBandwidth(void)
{
    if (!fsBase.enabled)
        return kOff;
    printd("FS_FPGA_IF_dalc_restartAdaptiveBandwidth()\n");
    return dalc(kBuf, 17, 1);
}

int FS_FPGA_IF_dalc_enableAdaptiveBandwidth_imm(void)
{
    if (!fsBase.enabled)
        return kOff;
    printd("FS_FPGA_IF_dalc_enableAdaptiveBandwidth()\n");
    return dalc(kImm, 18, 1);
}

int FS_FPGA_IF_dalc_disableAdaptiveBandwidth_imm(void)
{
    if (!fsBase.enabled)
        return kOff;
    printd("FS_FPGA_IF_dalc_disableAdaptiveBandwidth()\n");
    return dalc(kImm, 18, 0);
}

int FS_FPGA_IF_dalc_setLimitCycleCancellationHysteresis(uint32_t h)
{
    // 0x1C000 covers bits 14-16. Only the low three bits of h are used, so 9 would be stored as 1.
    int rc = FS_FPGA_clearRegisterBits(kBuf, channelRegister(29), 0x1C000);
    return rc != 0 ? rc : FS_FPGA_setRegisterBits(kBuf, channelRegister(29), (h & 7) << 14);
}

int FS_FPGA_IF_dalc_setSetpoint(uint32_t value, uint32_t restart)
{
    if (!fsBase.enabled)
        return kOff;
    printd("FS_FPGA_IF_dalc_setSetpoint(): %u\n", value);
    // The clear covers only the 14 setpoint bits. A restart of 1 adds bit 17 in the second write,
    // while 0 leaves that bit as it was. Setpoints above 0x3FFF lose their upper bits.
    int rc = FS_FPGA_clearRegisterBits(kBuf, channelRegister(29), 0x3FFF);
    return rc != 0 ? rc : FS_FPGA_setRegisterBits(kBuf, channelRegister(29), (value & 0x3FFF) | (restart & 1) << 17);
}

int FS_FPGA_IF_dalc_setGain(double desired, double* actual)
{
    if (!fsBase.enabled)
        return kOff;
    int ge = 0;
    double gain = std::ldexp(1.0, -19);
    // Climbs the powers of two from 2^-19 to 2^3 and stops at the first whose 1.5-fold exceeds the
    // wish. For 0.01, 2^-8 fails (0.0059) and 2^-7 passes (0.0117), so the field is 12 and the
    // actual gain 0.0078125. Zero or negative wishes stay at field 0; the negated comparison sends
    // a NaN to the top, 22.
    while (!(1.5 * gain > desired) && ge < 22) {
        ++ge;
        gain = std::ldexp(1.0, ge - 19);
    }
    if (actual)
        *actual = gain;
    printd("FS_FPGA_IF_dalc_setGain(): desired gain %.8f, actual gain %.8f, GE bitfield %d\n", desired, gain, ge);
    return FS_FPGA_writeRegisterBitfield(kBuf, channelRegister(29), 23, 19, uint32_t(ge));
}

int FS_FPGA_IF_dalc_setSampleTime_imm(double desired, double* actual)
{
    if (!fsBase.enabled)
        return kOff;
    int st = 0;
    double time = 3.2e-7;
    // Same search as for the gain, doubling from 320 ns up to 40.96 us. For 1 us, 640 ns fails
    // (960 ns) and 1.28 us passes, so the field is 2.
    while (!(1.5 * time > desired) && st < 7) {
        ++st;
        time = 3.2e-7 * std::ldexp(1.0, st);
    }
    // Reported before the register write, so the caller gets the rounded time even when the write
    // fails.
    if (actual)
        *actual = time;
    printd("FS_FPGA_IF_dalc_setSampleTime_imm(): desired sample time %.9f, actual sample time %.9f, ST bitfield %d\n",
           desired, time, st);
    return FS_FPGA_writeRegisterBitfield(kImm, channelRegister(29), 26, 24, uint32_t(st));
}

int FS_FPGA_IF_dalc_configureDac(uint32_t address, uint32_t dacChannel, int dacType)
{
    if (!fsBase.enabled)
        return kOff;
    if (dacType == -1)
        printf("FS_FPGA_IF_dalc_configureDac() error: invalid DAC type\n");
    // Type 0 ignores dacChannel and always sets the channel bit; for other types any nonzero
    // channel sets it.
    uint32_t channelBit = dacType == 0 ? 1u : (dacChannel != 0 ? 1u : 0u);
    uint32_t bus = converterBus(address, "FS_FPGA_IF_dalc_configureDac");
    uint32_t config = converterConfig(address);
    printd("FS_FPGA_IF_dalc_configureDac(): dacChannel %u, dacType %u, spiConfig %u, spiAddress %u\n", dacChannel,
           unsigned(dacType), config, address & 0xFF);
    uint32_t data = channelBit << 28 | (uint32_t(dacType) & 1) << 29 | config << 22 | bus << 31 | (address & 0xFF) << 8;
    // Exactly the bits the DAC fields occupy: 8-15, 22-29 and 31. The rest of the register belongs
    // to the ADC setup, whose mask is the complement of this one, so either converter can be
    // configured without disturbing the other.
    constexpr uint32_t kMask = 0xBFC0FF00u;
    printd("FS_FPGA_IF_dalc_configureDac(): regData 0x%08X, regMask 0x%08X\n", data, kMask);
    return converterRegister(kMask, data);
}

int FS_FPGA_IF_dalc_configureAdc(uint32_t address)
{
    if (!fsBase.enabled)
        return kOff;
    uint32_t bus = converterBus(address, "FS_FPGA_IF_dalc_configureAdc");
    uint32_t config = converterConfig(address);
    printd("FS_FPGA_IF_dalc_configureAdc(): spiConfig %u, spiAddress %u\n", config, address & 0xFF);
    uint32_t data = (address & 0xFF) | config << 16 | bus << 30;
    constexpr uint32_t kMask = 0x403F00FFu;
    printd("FS_FPGA_IF_dalc_configureAdc(): regData 0x%08X, regMask 0x%08X\n", data, kMask);
    return converterRegister(kMask, data);
}

// While the FPGA is disabled or has no instance, the outputs are left unwritten. Otherwise those
// given are written even when an error is returned, so check the result before using them.
int FS_FPGA_IF_dalc_getCondition(uint32_t* flag31, uint32_t* flag30, uint32_t* value14, uint32_t* value0)
{
    FsFpgaInstance* instance = fs_fpga_ptr;
    if (!fsBase.enabled || !instance)
        return kOff;
    uint32_t value = 0;
    // Held across flush, command and read, so that another user of the lock cannot slip in between
    // the request and its answer. The lockAlways calls are used because the lock is already taken
    // here.
    pthread_mutex_lock(&instance->pathLock);
    FS_FPGA_flush();
    // Bytes go least significant first, so 0x20 in the last one is bit 29 of the register.
    uint8_t mask[4] = {0, 0, 0, 0x20};
    int rc = FS_ZRCONT_longCommand_lockAlways(instance, kImm, 2, channelRegister(29), 4, mask);
    if (rc != 0) {
        printd("FS_FPGA_IF_dalc_getCondition(): FS_ZRCONT_longCommand_lockAlways() returned error %d\n", rc);
        printd("FS_FPGA_IF_dalc_getCondition(): FS_FPGA_readRegister_lockAlways() returned error %d\n", rc);
    } else {
        rc = FS_FPGA_readRegister_lockAlways(instance, 4, 4, &value);
        if (rc != 0)
            printd("FS_FPGA_IF_dalc_getCondition(): FS_FPGA_readRegister_lockAlways() returned error %d\n", rc);
    }
    pthread_mutex_unlock(&instance->pathLock);
    if (flag31)
        *flag31 = value >> 31;
    if (flag30)
        *flag30 = (value >> 30) & 1;
    if (value14)
        *value14 = (value >> 14) & 0x3FFF;
    if (value0)
        *value0 = value & 0x3FFF;
    return rc;
}

// ---- phase link

int FS_FPGA_phsLink_setModeInit(void)
{
    return phsLinkMode("FS_FPGA_phsLink_setModeInit", 0);
}

int FS_FPGA_phsLink_setModeMaster(void)
{
    return phsLinkMode("FS_FPGA_phsLink_setModeMaster", 1);
}

int FS_FPGA_phsLink_setModeSlave(void)
{
    return phsLinkMode("FS_FPGA_phsLink_setModeSlave", 2);
}

int FS_FPGA_phsLink_isModeInit(void)
{
    return phsLinkIsMode(0);
}

int FS_FPGA_phsLink_isModeMaster(void)
{
    return phsLinkIsMode(1);
}

int FS_FPGA_phsLink_isModeSlave(void)
{
    return phsLinkIsMode(2);
}

int FS_FPGA_phsLink_sendCommand(uint32_t command)
{
    // The top two bits say one slot is filled, and bit 26, the ninth bit of the slot at bits
    // 18-26, marks a command rather than data. Command 0x12 gives 0x44480000. A command must fit
    // in 8 bits, or it would run into these marks.
    return writeWord(kImm, 14, (command << 18) | 0x44000000u, 4);
}

// Packs up to three bytes into a word, in nine-bit slots at bits 18, 9 and 0, with their number in
// the top two bits. The bytes 0x11 0x22 become 0x80444400, and five bytes take a word of three and
// a word of two. On an error the words before it have already been written.
int FS_FPGA_phsLink_sendData(int length, const uint8_t* data)
{
    if (!fsBase.enabled)
        return kOff;
    for (int at = 0; at < length;) {
        int left = length - at;
        uint32_t word;
        if (left > 2) {
            word = 0xC0000000u | uint32_t(data[at]) << 18 | uint32_t(data[at + 1]) << 9 | data[at + 2];
            at += 3;
        } else if (left == 2) {
            word = 0x80000000u | uint32_t(data[at]) << 18 | uint32_t(data[at + 1]) << 9;
            at += 2;
        } else {
            word = 0x40000000u | uint32_t(data[at]) << 18;
            at += 1;
        }
        int rc = writeWord(kImm, 14, word, 4);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int FS_FPGA_phsLink_receiveData(int maximum, uint8_t* buffer, int* count)
{
    *count = 0;
    if (!fsBase.enabled)
        return kOff;
    int emptyWords = 0;
    // A word can bring three bytes, so another is read only while there is room for all three. Up
    // to two bytes at the end of the buffer may stay unused, and a maximum below 3 reads nothing.
    while (maximum - *count > 2) {
        uint32_t word = 0;
        int rc = FS_FPGA_readRegister(0, 13, 4, &word);
        if (rc != 0)
            return rc;
        int slots = int(word >> 30);
        if (slots == 0) {
            // Empty words are counted over the whole call, not in a row: the second one ends it
            // with success, even if data came in between.
            if (++emptyWords >= 2)
                return 0;
            continue;
        }
        // Receive order: the highest valid slot first.
        for (int slot = slots - 1; slot >= 0; --slot) {
            uint32_t value = (word >> (9 * slot)) & 0x1FF;
            // The ninth bit marks a command, which is logged but neither stored nor counted.
            if (value > 0xFF) {
                printd("FS_FPGA_phsLink_receiveData(): command 0x%02X\n", value & 0xFF);
                continue;
            }
            // The comparison with the running count affects only the log; the byte is stored
            // either way.
            if (value != (uint32_t(*count) & 0xFF))
                printd("FS_FPGA_phsLink_receiveData(): packet %d: expected 0x%02X, got 0x%02X, chunk %lld\n", slot,
                       unsigned(*count) & 0xFF, value, static_cast<long long>(slots));
            buffer[(*count)++] = uint8_t(value);
        }
    }
    return 0;
}

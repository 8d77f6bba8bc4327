// The AD9164's readback, JESD204 link start-up, SYSREF, hopping and status
// printing. No board calls them; each follows its row of the driver's
// table.
#include <cstdio>
#include <initializer_list>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "hw/chips/ad9164.h"
#include "hw/chips/ad9164_regs.h"

using namespace ad9164;

namespace {
// A round of the phase search costs one phase read and, on a mismatch, one clock slip, so this
// also bounds the number of slips.
constexpr int kSysrefRounds = 200;
// The SERDES PLL is given 100 polls with a kPollWaitUs pause after each unlocked one, so about 100
// ms plus transfer time.
constexpr int kPllPolls = 100;
constexpr int kResetPolls = 100;
constexpr uint32_t kPollWaitUs = 1000;
constexpr int kLinkBlock = 14;  // link configuration 0x450..0x45D, received 0x400..0x40D

int readByte(Ad9164Chip* chip, uint16_t address, uint8_t* value)
{
    return AD9164_read(chip, address, 1, value);
}

// Reads registers one by one into out, stopping at the first failure.
int readEach(Ad9164Chip* chip, uint16_t first, int count, uint8_t* out)
{
    int rc = 0;
    // On a failure the entries past the failing register are not written, so a caller may use the
    // whole array only when the result is 0, or must fill it beforehand as AD9164_checkJESD does.
    for (int i = 0; i < count && rc == 0; ++i)
        rc = readByte(chip, uint16_t(first + i), &out[i]);
    return rc;
}

// Writes the (address, value) pairs in order, stopping at the first failure.
struct RegisterValue {
    uint16_t address;
    uint8_t value;
};
// The braces are evaluated before the first transfer, so a list cannot contain a value that
// depends on one of its own writes. Such steps need a separate call, as with the checksum in part
// 3.
int writeAll(Ad9164Chip* chip, std::initializer_list<RegisterValue> writes)
{
    int rc = 0;
    for (const auto& w : writes) {
        if (rc != 0)
            break;
        rc = AD9164_writeByte(chip, w.address, w.value);
    }
    return rc;
}

// A write to the register latches the 16-bit value it and the next hold
// (low byte first).
int latchAndRead16(Ad9164Chip* chip, uint16_t address, uint16_t* value)
{
    // The pointer is checked before the latch write, so a rejected call causes no bus traffic. On
    // a failed transfer the caller's value stays as it was.
    if (value == nullptr)
        return CHIP_ERR_TRANSFER;
    uint8_t buf[2];
    int rc = AD9164_writeByte(chip, address, 0);
    if (rc == 0)
        rc = AD9164_read(chip, address, 2, buf);
    if (rc == 0)
        *value = uint16_t(buf[1] << 8 | buf[0]);
    return rc;
}

// The buffer needs nine chars, eight binary digits and the terminator. Callers reuse one buffer
// for successive values, so each printf may contain only one call of this.
const char* bits(uint8_t value, char text[9])
{
    return uint8ToBin(value, text);
}

// The link configuration registers 0x450 to 0x45C as the lane-0 checksum
// adds them: mode 1 the whole registers, mode 0 the fields.
uint8_t checksum(const uint8_t c[kLinkBlock], bool wholeRegisters)
{
    // The sum is kept in an unsigned and cut to its low 8 bits at the end, so the result is the
    // total modulo 256. Byte 13, the checksum itself, is never added.
    unsigned sum = 0;
    if (wholeRegisters) {
        for (int i = 0; i < 13; ++i)
            sum += c[i];
        return uint8_t(sum);
    }
    // The masks and shifts add each packed field as its own small number. With scrambling on and 8
    // lanes, c[3] is 0x87: whole-register mode adds 135, while this mode adds 1 + 7 = 8.
    sum += c[0] + (c[1] & 0x0F) + (c[2] & 0x1F) + (c[3] >> 7) + (c[3] & 0x1F) + c[4] + (c[5] & 0x1F) + c[6];
    sum += (c[7] >> 6) + (c[7] & 0x1F) + (c[8] >> 5) + (c[8] & 0x1F) + (c[9] >> 5) + (c[9] & 0x1F);
    sum += (c[10] >> 7) + (c[10] & 0x1F);
    return uint8_t(sum);
}

// Lane-rate bands, fastest first: CDR mode and SERDES PLL divider images.
struct RateBand {
    double low, high;
    uint8_t cdr, pll;
};
// Neighbouring bands overlap, and AD9164_configureJesdSetup takes the first match, so the order
// decides. A rate of 6.1 fits the first two rows and gets 0x28 and 0x04 from the first. The row
// index is also stored as laneRateBand.
constexpr RateBand kBands[] = {
    {6.0, 12.5, 0x28, 0x04},
    {3.0, 6.25, 0x08, 0x05},
    {1.5, 3.125, 0x0A, 0x06},
    {0.75, 1.5625, 0x0C, 0x06},
};
// The position in this list, not the count, is stored as modeCode: 8 converters give 5. Inserting
// or reordering entries would change the stored codes.
constexpr uint32_t kConverterCounts[] = {1, 2, 3, 4, 6, 8, 12, 16, 24};

// The format must have exactly one integer conversion, since the byte is passed as its only
// argument. The value is logged and not compared with what was written.
int printReadBack(Ad9164Chip* chip, uint16_t address, const char* format)
{
    uint8_t value = 0;
    int rc = readByte(chip, address, &value);
    if (rc == 0)
        printd(format, value);
    return rc;
}

// One line of the comparison of the received link parameters.
bool compareLine(const char* name, uint8_t tx, uint8_t rx)
{
    printd("AD9164_configureJesdStartup(): %s : TX = %d, RX = %d\t%s\n", name, tx, rx, tx == rx ? "" : "failed");
    return tx == rx;
}

// Logs the transmit settings kept in link.config against what the chip received over the link.
// Part 3 must have filled link.config first. Mismatches only show as "failed" in the log; the
// return value reports register read errors alone.
int compareReceivedParameters(Ad9164Chip* chip)
{
    // The names follow the register order, so names[i] belongs to config[i] and rx[i]. The
    // fourteenth byte, the checksum, differs per lane and is compared in the lane loop.
    static const char* const names[kLinkBlock - 1] = {"DID_REG", "BID_REG", "LLID0", "SCR_L", "F",    "K",   "M",
                                                      "CS_N",    "NP",      "S",     "HD_CF", "RES1", "RES2"};
    uint8_t rx[kLinkBlock];
    int rc = readEach(chip, LINK_RECEIVED, kLinkBlock, rx);
    for (int i = 0; rc == 0 && i < kLinkBlock - 1; ++i)
        compareLine(names[i], chip->link.config[i], rx[i]);
    // The received blocks lie 0x10 apart from 0x400, so four lanes end inside 0x43D. Lane index 5
    // would already read 0x450, which is LINK_CONFIG and not a received block.
    int lanes = chip->link.laneCount < 4 ? chip->link.laneCount : 4;
    for (int lane = 0; rc == 0 && lane < lanes; ++lane) {
        uint8_t block[kLinkBlock];
        rc = readEach(chip, uint16_t(LINK_RECEIVED + 0x10 * lane), kLinkBlock, block);
        if (rc != 0)
            break;
        // Each lane's block differs from lane 0's in its lane identity.
        uint8_t lid = uint8_t((chip->link.lid0 + lane) & 0x1F);
        // The lane identity is part of the sum, so the expected checksum rises by one per lane:
        // 0x2A for lane 0 means 0x2D for lane 3.
        compareLine("CHECKSUM", uint8_t(chip->link.config[13] + lane), block[13]);
        // This line checks the received block against itself: the checksum it carries on the TX
        // side, and the field sum worked out from its other bytes on the RX side.
        compareLine("COMPSUM", block[13], checksum(block, false));
        compareLine("LID", lid, uint8_t(block[2] & 0x1F));
    }
    return rc;
}
}  // namespace

// ---- readback

int AD9164_readProductId(Ad9164Chip* chip, uint16_t* id)
{
    // The null check comes before the transfer, and id is assigned only after a good read. The low
    // byte arrives first.
    if (id == nullptr)
        return CHIP_ERR_TRANSFER;
    uint8_t buf[2];
    int rc = AD9164_read(chip, PRODUCT_ID, 2, buf);
    if (rc == 0)
        *id = uint16_t(buf[1] << 8 | buf[0]);
    return rc;
}

int AD9164_readChipType(Ad9164Chip* chip, uint8_t* type)
{
    if (type == nullptr)
        return CHIP_ERR_TRANSFER;
    return readByte(chip, CHIP_TYPE, type);
}

int AD9164_readChipGrade(Ad9164Chip* chip, uint8_t* grade, uint8_t* revision)
{
    if (grade == nullptr || revision == nullptr)
        return CHIP_ERR_TRANSFER;
    uint8_t value;
    int rc = readByte(chip, CHIP_GRADE, &value);
    // One register holds both numbers, the grade in the high four bits and the revision in the low
    // four: 0x42 gives grade 4 and revision 2.
    if (rc == 0) {
        *grade = uint8_t(value >> 4);
        *revision = uint8_t(value & 0x0F);
    }
    return rc;
}

int AD9164_readFtw(Ad9164Chip* chip, uint64_t* word)
{
    if (word == nullptr)
        return CHIP_ERR_TRANSFER;
    *word = 0;
    uint8_t buf[6];
    int rc = AD9164_read(chip, FTW_WORD, 6, buf);
    // Six bytes, least significant first, form a 48-bit word, with buf[5] landing in bits 40 to
    // 47. The cast to 64 bits is needed because a shift of 32 or more is undefined on an int. A
    // failed read leaves the word 0.
    for (int i = 0; rc == 0 && i < 6; ++i)
        *word |= uint64_t(buf[i]) << (8 * i);
    return rc;
}

int AD9164_readDynamicLinkLatency(Ad9164Chip* chip, uint8_t* latency)
{
    if (latency == nullptr)
        return CHIP_ERR_TRANSFER;
    return readByte(chip, LINK_LATENCY, latency);
}

int AD9164_readLinkStatus(Ad9164Chip* chip, uint8_t status[AD9164_LANES])
{
    if (status == nullptr)
        return CHIP_ERR_TRANSFER;
    return readEach(chip, LINK_STATUS, AD9164_LANES, status);
}

int AD9164_readTemperature(Ad9164Chip* chip, float* celsius)
{
    if (celsius == nullptr)
        return CHIP_ERR_TRANSFER;
    uint8_t high = 0, low = 0;
    // The sensor is enabled and TEMP_CONTROL is pulsed from 1 to 0 before the raw value is read,
    // so these three writes must keep their order and come ahead of the reads.
    int rc = writeAll(chip, {{TEMP_ENABLE, 0xA1}, {TEMP_CONTROL, 1}, {TEMP_CONTROL, 0}});
    if (rc == 0)
        rc = readByte(chip, TEMP_RAW + 1, &high);
    if (rc == 0)
        rc = readByte(chip, TEMP_RAW, &low);
    if (rc == 0)
        rc = AD9164_writeByte(chip, TEMP_ENABLE, 0x20);
    if (rc != 0)
        return rc;
    // The raw value has 16 bits, which a float holds exactly. A raw value of 34403 gives 37.9
    // degrees, and 1000 counts more add about 6.62, giving 44.52.
    float raw = float(high * 256 + low);
    printd("AD9164_readTemperature(): raw value %.0f\n", double(raw));
    *celsius = (raw - 34403.0f) * 6.6244225f / 1000.0f + 37.9f;
    return 0;
}

int AD9164_readSysrefPhase(Ad9164Chip* chip, uint16_t* phase)
{
    return latchAndRead16(chip, SYSREF_PHASE, phase);
}

int AD9164_readSysrefCount(Ad9164Chip* chip, uint8_t* count)
{
    if (count == nullptr)
        return CHIP_ERR_TRANSFER;
    // The count is read only after writes to both SYSREF_COUNT and SYSREF_LMFC have succeeded. The
    // 0 is not a count being stored.
    int rc = writeAll(chip, {{SYSREF_COUNT, 0}, {SYSREF_LMFC, 0}});
    return rc != 0 ? rc : readByte(chip, SYSREF_COUNT, count);
}

int AD9164_readSysrefLmfcDelay(Ad9164Chip* chip, uint16_t* delay)
{
    return latchAndRead16(chip, SYSREF_LMFC, delay);
}

int AD9164_readSysrefJitter(Ad9164Chip* chip, uint8_t* flag)
{
    if (flag == nullptr)
        return CHIP_ERR_TRANSFER;
    // The flag is bit 4 of IRQ_STATUS and must be taken before the writes below, which touch that
    // same bit. If those writes fail, the flag has already been stored although an error is
    // returned.
    uint8_t irq;
    int rc = readByte(chip, IRQ_STATUS, &irq);
    if (rc != 0)
        return rc;
    *flag = uint8_t(irq >> 4 & 1);
    return writeAll(chip, {{SYSREF_JITTER, 0}, {IRQ_STATUS, 0x10}});
}

// Reads the phase, and slips the sample clock once for every reading that is not exactly the
// wanted value. Success returns straight after the matching read, with no further slip, so the
// phase found is the one left in place.
int AD9164_findSysrefSamplePhase(Ad9164Chip* chip, uint16_t wanted)
{
    for (int round = 0; round < kSysrefRounds; ++round) {
        uint16_t phase = 0;
        int rc = AD9164_readSysrefPhase(chip, &phase);
        if (rc != 0)
            return rc;
        if (phase == wanted)
            return 0;
        rc = AD9164_slipSysrefSampleClock(chip);
        if (rc != 0)
            return rc;
    }
    // All rounds are used up. The last round also ended with a slip, so the phase now differs from
    // the one read last.
    return -240;
}

int AD9164_checkJESD(Ad9164Chip* chip, Ad9164JesdStatus* status)
{
    if (status == nullptr)
        return CHIP_ERR_TRANSFER;
    *status = Ad9164JesdStatus{};
    // The lane count comes from the stored link settings, not from the chip;
    // AD9164_configureJesdSetup sets it.
    status->laneCount = chip->link.laneCount;
    uint8_t pll = 0;
    int rc = readByte(chip, DLL_STATUS, &status->dllLock);
    if (rc == 0)
        rc = readByte(chip, SERDES_PLL_STATUS, &pll);
    // Only bit 0 is the lock. After a failed read of DLL_STATUS, pll is still its initial 0, so no
    // lock is reported.
    status->serdesPllLock = uint8_t(pll & 1);
    uint8_t lanes[8] = {};
    if (rc == 0)
        rc = readEach(chip, LANE_STATUS, 8, lanes);
    // The pointers follow the register order from 0x46C to 0x473, so lanes[i] reaches the matching
    // field. Each byte has one bit per lane. The array starts at zero, so registers not reached
    // after a failure show as 0.
    uint8_t* fields[8] = {&status->laneDeskew, &status->badDisparity, &status->notInTable, &status->unexpectedK,
                          &status->codeGroupSync, &status->frameSync, &status->goodChecksum,
                          &status->initialLaneSync};
    for (int i = 0; i < 8; ++i)
        *fields[i] = lanes[i];
    return rc;
}

// Returns 1 or 0 for the lock, or the nonzero error of the read. Compare the result with 1, since
// a plain truth test would take a failed read for a lock.
int AD9164_getSerdesPllLocked(Ad9164Chip* chip)
{
    uint8_t value;
    int rc = readByte(chip, SERDES_PLL_STATUS, &value);
    if (rc != 0)
        return rc;
    printd("AD9164_configureJesdStartup(): SERDES PLL lock state = %d\n", value & 1);
    return value & 1;
}

// ---- printing (standard output)

int AD9164_printIrqState(Ad9164Chip* chip)
{
    uint8_t v[3];
    int rc = readByte(chip, IRQ_STATUS, &v[0]);
    // The two JESD registers are adjacent, so one call fills v[1] and v[2]. The line is printed
    // only when all three reads succeed.
    if (rc == 0)
        rc = readEach(chip, JESD_IRQ_STATUS_A, 2, &v[1]);
    if (rc == 0)
        printf("AD9164_getIrqStatus(): 0x024 = %d, 0x4BA = %d, 0x4BB = %d\n", v[0], v[1], v[2]);
    return rc;
}

int AD9164_printLaneState(Ad9164Chip* chip)
{
    uint8_t status[AD9164_LANES];
    int rc = AD9164_readLinkStatus(chip, status);
    if (rc != 0)
        return rc;
    printf("AD9164_getIrqStatus(): Status: \t\t\t BDE NIT UEK ILD ILS CKS FS CGS\n");
    char text[9];
    for (int i = 0; i < AD9164_LANES; ++i)
        printf("AD9164_printLaneStatus(): Lane %d status = \t %s\n", i, bits(status[i], text));
    return 0;
}

int AD9164_printLaneErrorCounter(Ad9164Chip* chip)
{
    static const struct {
        uint16_t first;
        const char* title;
    } counters[] = {
        {BAD_DISPARITY_COUNT, "AD9164_printLaneErrorCounter(): Bad disparity counter:\t"},
        {NOT_IN_TABLE_COUNT, "AD9164_printLaneErrorCounter(): Not in table counter:\t"},
        {UNEXPECTED_K_COUNT, "AD9164_printLaneErrorCounter(): Unexpected k character:\t"},
    };
    // Each counter is read for all lanes before its line is printed, so a failure leaves the
    // earlier lines complete and prints no partial one.
    for (const auto& c : counters) {
        uint8_t counts[AD9164_LANES];
        int rc = readEach(chip, c.first, AD9164_LANES, counts);
        if (rc != 0)
            return rc;
        printf("%s", c.title);
        for (int i = 0; i < AD9164_LANES; ++i)
            printf("L%d=%d\t", i, counts[i]);
        printf("\n");
    }
    return 0;
}

int AD9164_printLinkState(Ad9164Chip* chip)
{
    // Labels are in register order from LANE_STATUS on. The heading 76543210 fits the binary text,
    // where the leftmost digit is lane 7.
    static const char* const labels[8] = {"Lane deskew",          "Bad disparity",     "Not in table",
                                          "Unexpected K char",    "CGS status",        "Frame sync status",
                                          "Good checksum status", "Inital sync status"};
    uint8_t lanes[8];
    int rc = readEach(chip, LANE_STATUS, 8, lanes);
    if (rc != 0)
        return rc;
    printf("AD9164_printLinkState(): Lanes: \t\t 76543210\n");
    char text[9];
    for (int i = 0; i < 8; ++i)
        printf("AD9164_printLinkState(): %s = \t\t %s\n", labels[i], bits(lanes[i], text));
    return 0;
}

// All values are collected before anything is printed, so the single output line is either
// complete or absent.
int AD9164_printState(Ad9164Chip* chip)
{
    uint8_t pll = 0, lanes[8] = {}, irq[3] = {}, status[8] = {}, counts[3][8] = {};
    int rc = readByte(chip, SERDES_PLL_STATUS, &pll);
    if (rc == 0)
        rc = readEach(chip, LANE_STATUS, 8, lanes);
    // IRQ_STATUS has to be read before AD9164_readSysrefJitter below, because that call writes
    // 0x10 to the same register.
    if (rc == 0)
        rc = readByte(chip, IRQ_STATUS, &irq[0]);
    if (rc == 0)
        rc = readEach(chip, JESD_IRQ_STATUS_A, 2, &irq[1]);
    if (rc == 0)
        rc = readEach(chip, LINK_STATUS, 8, status);
    const uint16_t counters[3] = {BAD_DISPARITY_COUNT, NOT_IN_TABLE_COUNT, UNEXPECTED_K_COUNT};
    for (int c = 0; c < 3 && rc == 0; ++c)
        rc = readEach(chip, counters[c], 8, counts[c]);
    uint8_t jitter = 0, sysrefCount = 0, latency = 0;
    uint16_t lmfc = 0, phase = 0;
    if (rc == 0)
        rc = AD9164_readSysrefJitter(chip, &jitter);
    if (rc == 0)
        rc = AD9164_readSysrefLmfcDelay(chip, &lmfc);
    if (rc == 0)
        rc = AD9164_readSysrefCount(chip, &sysrefCount);
    if (rc == 0)
        rc = AD9164_readSysrefPhase(chip, &phase);
    if (rc == 0)
        rc = AD9164_readDynamicLinkLatency(chip, &latency);
    if (rc != 0)
        return rc;

    static const char* const laneNames[8] = {
        ",LANE_DESKEW(0x46C)=%s",   ",BAD_DISPARITY(0x46D)=%s", ",NOT_IN_TABLE(0x46E)=%s",
        ",UNEXPECTED_KCHAR(0x46F)=%s", ",CODE_GRP_SYNC(0x470)=%s", ",FRAME_SYNC(0x471)=%s",
        ",GOOD_CHECKSUM(0x472)=%s", ",INIT_LANE_SYNC(0x473)=%s"};
    static const char* const counterNames[3] = {",BD_CNTi(0x498+i)=", ",NIT_CNTi(0x4A0+i)=", ",UEK_CNTi(0x4A8+i)="};
    char text[9];
    printf("PLL_STATUS(0x281)=%s", bits(pll, text));
    for (int i = 0; i < 8; ++i)
        printf(laneNames[i], bits(lanes[i], text));
    printf(",IRQ_STATUS(0x024)=%s", bits(irq[0], text));
    printf(",JESD_IRQ_STATUSA(0x4BA)=%s", bits(irq[1], text));
    printf(",JESD_IRQ_STATUSB(0x4BB)=%s", bits(irq[2], text));
    printf(",LINK_STATUSi(0x4B0+i)=");
    for (int i = 0; i < 8; ++i)
        printf(i ? " %s" : "%s", bits(status[i], text));
    for (int c = 0; c < 3; ++c) {
        printf("%s", counterNames[c]);
        for (int i = 0; i < 8; ++i)
            printf(i ? " %d" : "%d", counts[c][i]);
    }
    printf(",SysrefJitterFlag=%d", jitter);
    printf(",LmfcDelay=%d", lmfc);
    printf(",SysrefCount=%d", sysrefCount);
    printf(",SysrefCapturePhase=%d", phase);
    printf(",DynamicLinkLatency=%d\n", latency);
    return 0;
}

// ---- JESD204 link

int AD9164_configureJesdSetup(Ad9164Chip* chip, uint32_t lanes, uint32_t converters, double laneRateGbps,
                              int subclass1, int jesdVersion1, uint8_t did, uint8_t bid, uint32_t lid0,
                              uint8_t scrambling)
{
    // Everything is validated before the first assignment, so a call that returns -224 leaves the
    // earlier settings intact. Nothing is sent from here: parts 2 and 3 of the start-up write
    // these values to the chip.
    if (lanes < 1 || lanes > AD9164_LANES || lid0 > 31)
        return -224;
    int mode = -1;
    for (int i = 0; i < int(sizeof kConverterCounts / sizeof kConverterCounts[0]); ++i)
        if (kConverterCounts[i] == converters)
            mode = i;
    const RateBand* band = nullptr;
    for (const auto& b : kBands)
        if (band == nullptr && laneRateGbps >= b.low && laneRateGbps <= b.high)
            band = &b;
    if (mode < 0 || band == nullptr)
        return -224;
    Ad9164JesdLink& l = chip->link;
    l.laneCount = uint8_t(lanes);
    l.modeCode = uint8_t(mode);
    l.laneRateBand = uint8_t(band - kBands);
    l.did = did;
    l.bid = bid;
    l.lid0 = uint8_t(lid0);
    l.scrambling = scrambling ? 1 : 0;
    chip->reg.cdrMode = band->cdr;
    chip->reg.pllDivider = band->pll;
    // Only bit 5 is changed; the other bits of both images belong to the register's remaining
    // fields and must survive. The images go to LINK_CONFIG + 8 and + 9 in part 3.
    chip->reg.subclass = uint8_t(subclass1 ? chip->reg.subclass | 0x20 : chip->reg.subclass & ~0x20);
    chip->reg.jesdVersion = uint8_t(jesdVersion1 ? chip->reg.jesdVersion | 0x20 : chip->reg.jesdVersion & ~0x20);
    return 0;
}

int AD9164_setLanetoSerdin(Ad9164Chip* chip, uint32_t lane, uint32_t serdin)
{
    if (lane >= AD9164_LANES || serdin >= AD9164_LANES)
        return -224;
    // Two 3-bit fields a byte: even lanes in bits 0-2, odd lanes in 3-5.
    uint8_t& b = chip->link.crossbar[lane / 2];
    // Lane 3 on input 5 changes crossbar[1]: the shift is 3, bits 3 to 5 are cleared and 5 << 3 =
    // 0x28 is set, while lane 2's field stays. Only memory changes here; part 3 sends all four
    // bytes.
    int shift = lane % 2 ? 3 : 0;
    b = uint8_t((b & ~(7 << shift)) | serdin << shift);
    return 0;
}

int AD9164_setSerdinxInvert(Ad9164Chip* chip, uint32_t serdin, int invert)
{
    if (serdin >= AD9164_LANES)
        return -224;
    // One bit per input, so input 3 is 0x08. Unlike the crossbar, the mask is written at once, and
    // part 3 writes the stored copy again.
    uint8_t bit = uint8_t(1u << serdin);
    chip->link.serdinInvert = uint8_t(invert ? chip->link.serdinInvert | bit : chip->link.serdinInvert & ~bit);
    return AD9164_writeByte(chip, SERDIN_INVERT, chip->link.serdinInvert);
}

int AD9164_configureJesdStartupPart1(Ad9164Chip* chip)
{
    // Bit 0 is cleared in the stored image as well as on the chip. The link and the SERDES PLL are
    // thereby off while parts 2 and 3 change the configuration.
    chip->reg.serdesLink = uint8_t(chip->reg.serdesLink & ~1);
    int rc = writeAll(chip, {{SERDES_LINK, chip->reg.serdesLink},
                             {SERDES_PLL_ENABLE, 0},
                             {SYNC_REQUEST, 9},
                             {JESD_IRQ_ENABLE, 0xFF},
                             {JESD_IRQ_ENABLE2, 1}});
    for (int i = 0; i < 8 && rc == 0; ++i)
        rc = AD9164_writeByte(chip, uint16_t(ERROR_CONTROL + i), 0x38);
    return rc;
}

int AD9164_configureJesdStartupPart2(Ad9164Chip* chip)
{
    // These two images are overwritten with fixed values whatever was set before, while the CDR
    // mode and divider come from AD9164_configureJesdSetup, which must therefore run first.
    chip->reg.interpMode = 0x81;
    chip->reg.datapath = 0x41;
    static const struct {
        uint16_t address;
        const char* format;
    } steps[] = {
        {INTERP_MODE, "AD9164_configureJesdStartup(): interp_mode_reg %d\n"},
        {DATAPATH, "AD9164_configureJesdStartup(): datapath_cfg %d\n"},
        {CDR_MODE, "AD9164_configureJesdStartup(): cdr_operating_mode_reg_0 %d\n"},
        {PLL_DIVIDER, "AD9164_configureJesdStartup(): ref_clk_divider_ldo %d\n"},
        {PLL_REF_CLK_PD, "AD9164_configureJesdStartup(): pll_ref_clk_pd  %d\n"},
    };
    // Runs parallel to steps: value i goes to steps[i].address, so both lists must be extended
    // together, along with the 5 in the loop.
    const uint8_t values[] = {chip->reg.interpMode, chip->reg.datapath, chip->reg.cdrMode, chip->reg.pllDivider, 0};
    int rc = 0;
    for (int i = 0; i < 5 && rc == 0; ++i) {
        rc = AD9164_writeByte(chip, steps[i].address, values[i]);
        if (rc == 0)
            rc = printReadBack(chip, steps[i].address, steps[i].format);
    }
    return rc;
}

int AD9164_configureJesdStartupPart3(Ad9164Chip* chip)
{
    Ad9164JesdLink& l = chip->link;
    // The register holds the lane count minus one, so 8 lanes are written as 7. An unset count of
    // 0 is taken as 1, since 0 - 1 would set every bit of the byte.
    uint8_t lanes = l.laneCount ? l.laneCount : 1;
    int rc = writeAll(chip, {{PHY_POWER, 0},
                             {SYNC_REQUEST, 9},
                             {LINK_CONFIG + 3, uint8_t((l.scrambling ? 0x80 : 0) | (lanes - 1))},
                             {LINK_CONFIG + 8, chip->reg.subclass}});
    if (rc == 0)
        rc = printReadBack(chip, LINK_CONFIG + 8, "AD9164_configureJesdStartupPart3(): ils_np  %d\n");
    if (rc == 0)
        rc = writeAll(chip, {{LINK_CONFIG + 9, chip->reg.jesdVersion},
                             {LINK_CONFIG + 0, l.did},
                             {LINK_CONFIG + 1, l.bid},
                             {LINK_CONFIG + 2, l.lid0}});
    // The block is read back so that the checksum covers what the chip really holds, including
    // registers not written here such as byte 5, whose low five bits hold K minus one.
    uint8_t serdes = 0;
    if (rc == 0)
        rc = readEach(chip, LINK_CONFIG, kLinkBlock, l.config);
    if (rc == 0)
        rc = readByte(chip, SERDES_LINK, &serdes);
    if (rc != 0)
        return rc;
    printd("AD9164_configureJesdStartupPart3(): K = %d\n", (l.config[5] & 0x1F) + 1);
    // Bit 6 of SERDES_LINK selects how the checksum is formed, and the sum must follow it: 1 adds
    // whole registers, 0 adds the separate fields.
    int mode = serdes >> 6 & 1;
    printd("AD9164_configureJesdStartup(): Checksum mode = %d\n", mode);
    l.config[13] = checksum(l.config, mode == 1);
    printd("AD9164_configureJesdStartup(): ChecksumL0 = %d\n", l.config[13]);
    // The checksum can be written only after every other link parameter is final. Changing one of
    // bytes 0 to 12 later means computing and writing it again.
    rc = AD9164_writeByte(chip, LINK_CONFIG + 13, l.config[13]);
    if (rc == 0)
        rc = AD9164_write(chip, CROSSBAR, 4, l.crossbar);
    if (rc == 0)
        rc = AD9164_writeByte(chip, SERDIN_INVERT, l.serdinInvert);
    // PHY_START is taken to 0 and then 1, and the PLL is enabled last, when the settings before it
    // are in place. Part 4 then waits for its lock.
    if (rc == 0)
        rc = writeAll(chip, {{SYNC_REQUEST, 1},
                             {PHY_CONTROL, 0},
                             {PLL_CAL, 1},
                             {PLL_CAL2, 1},
                             {EQ_BOOST, 0x1F},
                             {PHY_START, 0},
                             {PHY_START, 1},
                             {SERDES_PLL_ENABLE, 1}});
    return rc;
}

int AD9164_configureJesdStartupPart4(Ad9164Chip* chip)
{
    int locked = 0;
    for (int count = 0; count < kPllPolls && !locked; ++count) {
        uint8_t value;
        int rc = readByte(chip, SERDES_PLL_STATUS, &value);
        if (rc != 0)
            return rc;
        locked = value & 1;
        printd("AD9164_configureJesdStartup(): Count = %d, SERDES PLL lock state = %d\n", count, locked);
        // While unlocked, the PLL is switched off and on again at counts 5, 15, 25 and so on to
        // 95. The first comes after five polls, which gives the PLL time to lock undisturbed.
        if (!locked && count % 10 == 5) {
            uint8_t enable = 0;
            rc = readByte(chip, SERDES_PLL_ENABLE, &enable);
            if (rc == 0)
                rc = writeAll(chip, {{SERDES_PLL_ENABLE, 0}, {SERDES_PLL_ENABLE, 1}});
            if (rc != 0)
                return rc;
            printd("AD9164_configureJesdStartup(): synth_enable_cntrl = %d \n", enable);
            printd("AD9164_configureJesdStartup(): recalibration\n");
        }
        if (!locked)
            zrstuff_delay_us(kPollWaitUs);
    }
    // The link is enabled only with the PLL locked. Running out of polls gives the same code as
    // the null checks elsewhere.
    if (!locked)
        return CHIP_ERR_TRANSFER;
    int rc = AD9164_enableSerdesLink(chip);
    if (rc != 0)
        return rc;
    // The link gets 100 ms to come up before its lane status is printed and the received
    // parameters are compared.
    zrstuff_delay_us(100'000);
    rc = AD9164_printLinkState(chip);
    return rc != 0 ? rc : compareReceivedParameters(chip);
}

// The DAC start-up comes first and any failure skips the link part. The DLL state is only logged,
// so an unlocked DLL does not stop the sequence.
int AD9164_powerUpJesdNcoPart1(Ad9164Chip* chip)
{
    int rc = AD9164_configureDacStartup(chip);
    if (rc == 0)
        rc = printReadBack(chip, DLL_STATUS, "AD9164_powerUpJesdNcoPart1(): DLL lock state = %d\n");
    return rc != 0 ? rc : AD9164_configureJesdStartupPart1(chip);
}

int AD9164_powerUpJesdNcoPart2(Ad9164Chip* chip)
{
    return AD9164_configureJesdStartupPart2(chip);
}

int AD9164_powerUpJesdNcoPart3(Ad9164Chip* chip)
{
    return AD9164_configureJesdStartupPart3(chip);
}

int AD9164_powerUpJesdNcoPart4(Ad9164Chip* chip)
{
    // The NCO sequence runs only after the link came up without error, and the mode is applied
    // last from chip->mode, which the caller must have set.
    int rc = AD9164_configureJesdStartupPart4(chip);
    if (rc == 0)
        rc = AD9164_configureNcoSequence(chip);
    return rc != 0 ? rc : AD9164_setMode(chip, chip->mode);
}

int AD9164_setSoftReset(Ad9164Chip* chip)
{
    int rc = AD9164_writeByte(chip, SPI_CONFIG, 0x81);
    if (rc != 0)
        return rc;
    // The first poll follows at once and later ones wait kPollWaitUs, so a reset that never
    // finishes returns -365 after 99 waits, about 99 ms. A reading other than 1 counts as
    // finished.
    for (int poll = 0; poll < kResetPolls; ++poll) {
        if (poll > 0)
            zrstuff_delay_us_spi(kPollWaitUs);
        uint8_t value;
        rc = readByte(chip, SPI_CONFIG, &value);
        if (rc != 0)
            return rc;
        if (value != 1) {
            printd("AD9164_setSoftReset(): soft reset done\n");
            return 0;
        }
    }
    return -365;
}

// ---- hopping

int AD9164_set_frequency_specified_hopf_nco(Ad9164Chip* chip, uint32_t n, const ZrFrequency* out,
                                            ZrFrequency clock)
{
    if (n >= AD9164_HOPF_NCOS || out == nullptr)
        return CHIP_ERR_TRANSFER;
    FTW& nco = chip->hopf[n];
    // The width must be set before the word is calculated, because these NCOs take four bytes
    // where the main tuning word has six.
    nco.width = 32;
    FTW_presetIn(&nco, &clock);
    FTW_presetOut(&nco, out);
    FTW_calcPreset(&nco);
    // The words lie four bytes apart, so NCO 5 is at 0x806 + 20 = 0x81A. The data goes out least
    // significant byte first.
    uint16_t address = uint16_t(HOPF_WORD + 4 * n);
    printd("Setting NCO #%u to %lld Hz\n", n, (long long)out->integer);
    printd("FTW for this NCO set to %llu\n", (unsigned long long)nco.word);
    printd("Register address to write to for this NCO is %u\n", unsigned(address));
    const uint8_t data[4] = {uint8_t(nco.word), uint8_t(nco.word >> 8), uint8_t(nco.word >> 16),
                             uint8_t(nco.word >> 24)};
    int rc = AD9164_write(chip, address, 4, data);
    uint8_t readBack[4];
    AD9164_read(chip, address, 4, readBack);
    return rc;
}

int AD9164_applyPreset_required_NCOs(Ad9164Chip* chip, uint32_t count, const ZrFrequency* outs, ZrFrequency clock)
{
    // A null list is accepted only with a count of 0. In another mode than HOPF the call succeeds
    // without writing anything.
    if (count > AD9164_HOPF_NCOS || (count > 0 && outs == nullptr))
        return CHIP_ERR_TRANSFER;
    if (chip->mode != AD9164_MODE_HOPF)
        return 0;
    chip->remainder = 0;
    int rc = 0;
    for (uint32_t i = 0; i < count && rc == 0; ++i) {
        rc = AD9164_set_frequency_specified_hopf_nco(chip, i, &outs[i], clock);
        // The select value is one higher than the index, so NCO 0 is selected with 1. It is
        // written only after that NCO's word went out, and after a full run the last NCO of the
        // list stays selected.
        if (rc == 0)
            rc = AD9164_writeByte(chip, HOPF_SELECT, uint8_t(i + 1));
    }
    return rc;
}

/*
 * Sets up the ADF4002 by sending whole 24-bit latches kept as images in the record. Setters change
 * a field of the function latch and send it, while ADF4002_setPLLRef and ADF4002_setPLLClk store a
 * frequency and let ADF4002_calcNR derive and send both counters. Each latch write ends in an
 * optional IO update, switched by the record's ioupdate flag. The latch writers return nothing, so
 * a failed transfer shows up only as the printed error block.
 */
#include "hw/chips/adf4002.h"

#include <cstdio>

#include "core/zrdebug.h"
#include "device/device_ioupdate.h"
#include "hw/spi/zrspi.h"

namespace {
constexpr int kErrSettings = -221;

// The two lowest bits of a latch word select the latch: 0 for R, 1 for N, 2 for function, 3 for
// init. Field changes must leave them alone.
constexpr uint32_t kRCounterDefault = 0x000004;  // R = 1
constexpr uint32_t kNCounterDefault = 0x000101;  // N = 1
constexpr uint32_t kFuncLatchDefault = 0x1F8002;  // both currents 7, counter running
constexpr uint32_t kInitLatchDefault = 0x000003;
constexpr int64_t kDefaultHz = 100'000'000;

constexpr uint32_t kCounterReset = 1u << 2;
constexpr uint32_t kPowerDown = 1u << 3;
constexpr uint32_t kMuxShift = 4;
constexpr uint32_t kPolarity = 1u << 7;
constexpr uint32_t kThreeState = 1u << 8;
constexpr uint32_t kCurrent1Shift = 15;
constexpr uint32_t kCurrent2Shift = 18;
constexpr uint64_t kPhaseDetectorMaxHz = 5'000'000;

// Bits of value outside the mask are dropped, so an oversized field cannot spill into its
// neighbours or the latch selection.
void setBits(uint32_t& word, uint32_t mask, uint32_t value)
{
    word = (word & ~mask) | (value & mask);
}

// One latch; the IO update after it when asked and the write succeeded.
void writeLatch(Adf4002Chip* rec, uint32_t latch, const char* failure, bool withIoupdate)
{
    if (chip_sendWord(rec->slave, 3, rec->spiMode, latch & 0xFFFFFF) != 0) {
        ADF4002_printErrMsg(rec, failure);
        return;
    }
    if (withIoupdate)
        ADF4002_ioupdate(rec);
}

void setFunction(Adf4002Chip* rec, uint32_t mask, uint32_t value)
{
    setBits(rec->funcLatch, mask, value);
    ADF4002_writeFuncLatch(rec);
}

// Euclid's divisor of the two whole-hertz frequencies, stopped before it
// falls below limit (where R or N would leave their counters).
uint64_t commonDivisor(uint64_t a, uint64_t b, uint64_t limit)
{
    if (a < b) {
        uint64_t t = a;
        a = b;
        b = t;
    }
    while (b != 0) {
        // A remainder below the limit ends the search and b is returned, which then divides a only
        // approximately. The result is never larger than the smaller input, so R and N come out as
        // at least 1.
        uint64_t r = a % b;
        if (r != 0 && r < limit)
            break;
        a = b;
        b = r;
    }
    return b != 0 ? b : a;
}
}  // namespace

void ADF4002_init(Adf4002Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    ADF4002_initSpiConf(rec, slave, board, 0);
}

void ADF4002_initSpiConf(Adf4002Chip* rec, SpiSlaveAddress slave, uint32_t board, uint32_t mode)
{
    ADF4002_initIoupdate(rec, slave, board, mode, 0);
}

void ADF4002_initIoupdate(Adf4002Chip* rec, SpiSlaveAddress slave, uint32_t board, uint32_t mode, uint32_t flag)
{
    zrspi_addSlave(slave, "ADF4002");
    // Has to come before the reset bit is set, since it overwrites the whole function latch.
    ADF4002_setDefaultValues(rec);
    rec->funcLatch |= kCounterReset;
    rec->slave = slave;
    rec->board = board;
    rec->spiMode = mode;
    // Slave, mode and this flag must be in place before the first latch write, which uses all
    // three.
    rec->ioupdate = flag;
    // The counters are held in reset while R and N are loaded and released by the last write. The
    // sequence is 0x1F8006, 0x000004, 0x000101, 0x1F8002; the init latch is not sent.
    ADF4002_writeFuncLatch(rec);
    ADF4002_writeRCounter(rec);
    ADF4002_writeNCounter(rec);
    rec->funcLatch &= ~kCounterReset;
    ADF4002_writeFuncLatch(rec);
}

void ADF4002_setDefaultValues(Adf4002Chip* rec)
{
    rec->rCounter = kRCounterDefault;
    rec->nCounter = kNCounterDefault;
    rec->funcLatch = kFuncLatchDefault;
    rec->initLatch = kInitLatchDefault;
    rec->R = 1;
    rec->N = 1;
    rec->fRef = ZrFrequency{kDefaultHz, 0};
    rec->fClk = ZrFrequency{kDefaultHz, 0};
}

void ADF4002_setManualRNConfig(Adf4002Chip* rec, uint32_t R, uint32_t N)
{
    // R has 14 bits and N has 13. The caller keeps them within 1 to 16383 and 1 to 8191, because
    // the masks drop higher bits while the record stores the arguments unchanged. fRef and fClk
    // are not adapted.
    setBits(rec->rCounter, 0xFFFC, R << 2);
    setBits(rec->nCounter, 0x1FFF00, N << 8);
    rec->R = R;
    rec->N = N;
    ADF4002_writeNCounter(rec);
    ADF4002_writeRCounter(rec);
}

void ADF4002_setMUX(Adf4002Chip* rec, uint32_t mux)
{
    setFunction(rec, 7u << kMuxShift, (mux & 7) << kMuxShift);
}

void ADF4002_setCpCurrent(Adf4002Chip* rec, uint32_t current)
{
    // Both current settings get the same code: 5 gives 0x28000 | 0x140000 = 0x168000.
    uint32_t c = current & 7;
    setFunction(rec, 7u << kCurrent1Shift | 7u << kCurrent2Shift, c << kCurrent1Shift | c << kCurrent2Shift);
}

void ADF4002_setCPPolarity(Adf4002Chip* rec, int positive)
{
    setFunction(rec, kPolarity, positive ? kPolarity : 0);
}

void ADF4002_enableCPThreeState(Adf4002Chip* rec)
{
    setFunction(rec, kThreeState, kThreeState);
}

void ADF4002_disableCPThreeState(Adf4002Chip* rec)
{
    setFunction(rec, kThreeState, 0);
}

void ADF4002_disableCPThreeStateSync(Adf4002Chip* rec)
{
    // Bypasses setFunction because that would add an IO update; here the strobe is left to the
    // caller.
    rec->funcLatch &= ~kThreeState;
    ADF4002_writeFuncLatchSync(rec);
}

void ADF4002_powerUp(Adf4002Chip* rec)
{
    setFunction(rec, kPowerDown, 0);
}

void ADF4002_powerDown(Adf4002Chip* rec)
{
    setFunction(rec, kPowerDown, kPowerDown);
}

void ADF4002_setCounterOperationReset(Adf4002Chip* rec)
{
    setFunction(rec, kCounterReset, kCounterReset);
}

void ADF4002_setCounterOperationNormal(Adf4002Chip* rec)
{
    setFunction(rec, kCounterReset, 0);
}

void ADF4002_writeFuncLatch(Adf4002Chip* rec)
{
    writeLatch(rec, rec->funcLatch, "writing FUNCTION latch failed for", true);
}

void ADF4002_writeFuncLatchSync(Adf4002Chip* rec)
{
    writeLatch(rec, rec->funcLatch, "writing FUNCTION latch failed for", false);
}

void ADF4002_writeRCounter(Adf4002Chip* rec)
{
    writeLatch(rec, rec->rCounter, "writing R counter failed for", true);
}

void ADF4002_writeNCounter(Adf4002Chip* rec)
{
    writeLatch(rec, rec->nCounter, "writing N counter failed for", true);
}

void ADF4002_writeInitLatch(Adf4002Chip* rec)
{
    writeLatch(rec, rec->initLatch, "writing INIT latch failed for", true);
}

int ADF4002_setPLLRef(Adf4002Chip* rec, const ZrFrequency* f)
{
    // Stored before the check in ADF4002_calcNR, so a rejected frequency stays in the record.
    rec->fRef = *f;
    return ADF4002_calcNR(rec);
}

int ADF4002_setPLLClk(Adf4002Chip* rec, const ZrFrequency* f)
{
    rec->fClk = *f;
    return ADF4002_calcNR(rec);
}

int ADF4002_calcNR(Adf4002Chip* rec)
{
    // Only whole hertz count: a frequency below 1 Hz is refused as zero, before any counter is
    // changed or sent.
    if (rec->fRef.integer <= 0 || rec->fClk.integer <= 0) {
        printf("ADF4002_calcNR() warning: zero REF of VCO clock, can not calculate N and R\n");
        return kErrSettings;
    }
    const uint64_t ref = uint64_t(rec->fRef.integer), clk = uint64_t(rec->fClk.integer);
    printd("ADF4002_calcNR(): f_clk %lld, f_ref %lld\n", (long long)ref, (long long)clk);
    uint64_t R = 1, N = 1;
    if (ref != clk) {
        // g must keep R = ref / g within 16383 and N = clk / g within 8191.
        uint64_t limitN = clk / ADF4002_N_MAX, limitR = ref / ADF4002_R_MAX;
        // For ref 10 MHz and clk 100 MHz the limits are 610 and 12208, g is 10 MHz, and R = 1, N =
        // 10. With clk 100000020 the remainder 20 is below 12208, so g stays 10 MHz and N is
        // rounded down to 10.
        uint64_t g = commonDivisor(ref, clk, limitN > limitR ? limitN : limitR);
        R = ref / g;
        N = clk / g;
    }
    // Doubling both keeps their ratio while lowering the phase detector frequency to 5 MHz or
    // less: 1 and 10 become 2 and 20. Two equal 100 MHz clocks end at R = N = 32, for 3.125 MHz.
    while (ref / R > kPhaseDetectorMaxHz || clk / N > kPhaseDetectorMaxHz) {
        R *= 2;
        N *= 2;
    }
    // Still needed after the limits above, because doubling can push a counter past its range.
    // Limiting one counter changes the ratio, yet the result stays 0; the reference stored below
    // reflects the change.
    if (N > ADF4002_N_MAX) {
        printd("ADF4002_calcNR(): N overflow\n");
        N = ADF4002_N_MAX;
    }
    if (R > ADF4002_R_MAX) {
        printd("ADF4002_calcNR(): R overflow\n");
        R = ADF4002_R_MAX;
    }
    rec->R = uint32_t(R);
    rec->N = uint32_t(N);
    // Replaces the requested reference by the one the counters really give, and the next
    // calculation starts from it. In the 100000020 Hz example R = 4 and N = 40, so 10000000
    // becomes 10000002.
    rec->fRef = ZrFrequency{int64_t(R * clk / N), 0};
    setBits(rec->rCounter, 0xFFFC, rec->R << 2);
    setBits(rec->nCounter, 0x1FFF00, rec->N << 8);
    printd("ADF4002_calcNR(): N %d, R %d, N bitfield %d, R bitfield %d\n", int(rec->N), int(rec->R),
           int(rec->nCounter), int(rec->rCounter));
    ADF4002_writeNCounter(rec);
    ADF4002_writeRCounter(rec);
    return 0;
}

int ADF4002_ioupdate(Adf4002Chip* rec)
{
    if (rec->ioupdate)
        Device_ioupdate();
    return 0;
}

// After a calculation this is the adjusted reference, not the one passed to ADF4002_setPLLRef. The
// pointer leads into the record.
ZrFrequency* ADF4002_getPLLRef(Adf4002Chip* rec)
{
    return &rec->fRef;
}

void ADF4002_printErrMsg(const Adf4002Chip* rec, const char* text)
{
    chip_printErrMsg("ADF4002", rec, text, &rec->board, rec->slave);
}

int ADF4002_printInfo(const Adf4002Chip* rec)
{
    printf("ADF4002: %p\n", static_cast<const void*>(rec));
    printf("\tboard = %u\n", rec->board);
    printf("\taddress = %u\n", rec->slave);
    printf("\tf_ref = %llu\n", (unsigned long long)rec->fRef.integer);
    printf("\tf_clk = %llu\n", (unsigned long long)rec->fClk.integer);
    printf("\tR = %u\tN = %u\n", rec->R, rec->N);
    printf("\tr_counter = 0x%X\n", rec->rCounter);
    printf("\tn_counter = 0x%X\n", rec->nCounter);
    printf("\tfunc_latch = 0x%X\n", rec->funcLatch);
    printf("\n");
    return 0;
}

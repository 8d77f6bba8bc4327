/*
 * Works on latch images held in the record: the setters edit an image and then send whole 24-bit
 * latches. A frequency change runs through calculate, buildLatches and writeAll, while single
 * function-latch settings go through setFunction. Set-up has to come first, because later calls
 * replace only their own bits and rely on the rest of each image. A failed write is printed and
 * the image keeps the change, so the next write of that latch sends it again.
 */
#include "hw/chips/adf4106.h"

#include <cstdio>

#include "hw/spi/zrspi.h"

namespace {
constexpr int kErrIllegal = -224;

// Bits 0-1 of these defaults are 2, 0 and 1 and tell the chip which latch a word is for. No field
// mask below covers them, so they survive every edit.
constexpr uint32_t kFuncLatchDefault = 0x1F8002;  // both charge-pump currents 7, counters running
constexpr uint32_t kRCounterDefault = 0x000004;   // R 1
constexpr uint32_t kNCounterDefault = 0x000401;   // B 4, A 0
constexpr int64_t kDefaultHz = 1'000'000'000;

constexpr uint32_t kCounterReset = 1u << 2;
constexpr uint32_t kPowerDown = 1u << 3;
constexpr uint32_t kMuxShift = 4;
constexpr uint32_t kPolarity = 1u << 7;
constexpr uint32_t kThreeState = 1u << 8;
constexpr uint32_t kPrescalerShift = 22;
constexpr uint32_t kRMask = 0x3FFFu << 2;
constexpr uint32_t kAMask = 0x3Fu << 2;
constexpr uint32_t kBMask = 0x1FFFu << 8;

// Largest values the search accepts, one below the fields' maxima.
constexpr uint64_t kAMax = 62, kBMin = 4, kBMax = 8190, kRMax = 16382;
constexpr uint64_t kPrescalerInputMax = 324'999'999;

void setBits(uint32_t& word, uint32_t mask, uint32_t value)
{
    word = (word & ~mask) | (value & mask);
}

int writeLatch(const Adf4106Chip* rec, uint32_t latch, const char* failure)
{
    int rc = chip_sendWord(rec->slave, 3, 0, latch & 0xFFFFFF);
    if (rc != 0)
        ADF4106_printErrMsg(rec, failure);
    return rc;
}

int setFunction(Adf4106Chip* rec, uint32_t mask, uint32_t value)
{
    setBits(rec->funcLatch, mask, value);
    return ADF4106_writeFuncLatch(rec);
}

// All three latches are sent even if one fails. Only the function latch's result is returned; N
// and R failures are just printed.
int writeAll(Adf4106Chip* rec)
{
    ADF4106_writeNCounter(rec);
    ADF4106_writeRCounter(rec);
    return ADF4106_writeFuncLatch(rec);
}

void buildLatches(Adf4106Chip* rec)
{
    setBits(rec->rCounter, kRMask, rec->R << 2);
    setBits(rec->nCounter, kAMask | kBMask, rec->A << 2 | rec->B << 8);
    // P is 8 after set-up; shifted, that lies outside the mask, so the field becomes 0, the same
    // as code 0.
    setBits(rec->funcLatch, 3u << kPrescalerShift, rec->P << kPrescalerShift);
}

// Euclid's algorithm; calculate passes positive values only, so the result it divides by is at
// least 1.
uint64_t gcd(uint64_t a, uint64_t b)
{
    while (b != 0) {
        uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// The search of the counters; *computed false (and nothing changed) when
// it cannot start: a zero frequency, or a common multiple beyond 64 bits.
int calculate(Adf4106Chip* rec, bool* computed)
{
    *computed = false;
    const int64_t refHz = rec->fRef.integer, rfHz = rec->fRf.integer;
    if (refHz <= 0 || rfHz <= 0)
        return kErrIllegal;
    const uint64_t ref = uint64_t(refHz), rf = uint64_t(rfHz);
    // Takes the smallest prescaler whose output stays below 325 MHz. 6 GHz gives 750 MHz by 8, 375
    // MHz by 16 and 187.5 MHz by 32, hence code 2. If none is low enough, code 3 stays.
    uint32_t code = 3;
    for (uint32_t c = 0; c < 4; c++) {
        if (rf / (8u << c) <= kPrescalerInputMax) {
            code = c;
            break;
        }
    }
    const uint64_t p = 8u << code;
    // The least common multiple of both, exactly: (rf / g) * ref.
    const uint64_t g = gcd(rf, ref);
    // Tests the product by division, so the test itself cannot overflow.
    if (rf / g > UINT64_MAX / ref)
        return kErrIllegal;
    const uint64_t l = rf / g * ref;
    // The smallest whole pair with ref / r equal to rf / n. Reference 10 MHz and RF 1 GHz give r 1
    // and n 100, which by 8 is b 12, a 4 and is accepted.
    uint64_t r = l / rf, n = l / ref;
    bool accepted = false;
    while (r <= kRMax) {
        const uint64_t a = n % p, b = n / p;
        if (b > kBMax)
            break;  // doubling only makes B larger (and N could overflow)
        // A rejected pair is doubled, which keeps n / r. With both frequencies at 1 GHz, n 1 to 16
        // leaves b below 4; n 32 gives b 4, a 0 and r 32.
        if (a <= kAMax && b >= kBMin && b <= kBMax && b >= a) {
            rec->R = uint32_t(r);
            rec->A = uint32_t(a);
            rec->B = uint32_t(b);
            rec->N = uint32_t(n);
            rec->P = code;
            accepted = true;
            break;
        }
        r *= 2;
        n *= 2;
    }
    // Also runs when no pair was accepted; R, A, B and P then still hold their earlier values and
    // the images are rebuilt from those.
    buildLatches(rec);
    *computed = true;
    return accepted ? 0 : kErrIllegal;
}

// Calculate and write; nothing written when the calculation cannot start.
int setAndWrite(Adf4106Chip* rec)
{
    bool computed = false;
    const int calc = calculate(rec, &computed);
    if (!computed)
        return calc;
    const int rc = writeAll(rec);
    // A failed search outranks the write result, although the latches have been sent.
    return calc != 0 ? calc : rc;
}
}  // namespace

void ADF4106_init(Adf4106Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    ADF4106_setDefaultValues(rec);
    rec->slave = slave;
    rec->board = board;
    // The counters stay in reset until both R and N are loaded, so they never run on a
    // half-changed pair.
    rec->funcLatch |= kCounterReset;
    ADF4106_writeFuncLatch(rec);
    ADF4106_writeRCounter(rec);
    ADF4106_writeNCounter(rec);
    rec->funcLatch &= ~kCounterReset;
    ADF4106_writeFuncLatch(rec);
}

void ADF4106_setDefaultValues(Adf4106Chip* rec)
{
    rec->fRef = ZrFrequency{kDefaultHz, 0};
    rec->fRf = ZrFrequency{kDefaultHz, 0};
    rec->R = 1;
    rec->A = 0;
    rec->B = 4;
    rec->N = 4 * 8;
    rec->P = 8;
    rec->rCounter = kRCounterDefault;
    rec->nCounter = kNCounterDefault;
    rec->funcLatch = kFuncLatchDefault;
}

int ADF4106_calcValues(Adf4106Chip* rec)
{
    bool computed = false;
    return calculate(rec, &computed);
}

int ADF4106_setPLLRef(Adf4106Chip* rec, const ZrFrequency* f)
{
    rec->fRef = *f;
    return setAndWrite(rec);
}

int ADF4106_setPLLRf(Adf4106Chip* rec, const ZrFrequency* f)
{
    rec->fRf = *f;
    return setAndWrite(rec);
}

int ADF4106_setRDivider(Adf4106Chip* rec, uint32_t r)
{
    rec->R = r;
    setBits(rec->rCounter, kRMask, r << 2);
    return writeAll(rec);
}

int ADF4106_setNDivider(Adf4106Chip* rec, uint32_t a, uint32_t b, uint32_t prescaler)
{
    // A prescaler other than 16, 32 or 64 counts as 8. With a 4, b 12 and prescaler 16, the code
    // is 1 and N is 12 * 16 + 4 = 196.
    const uint32_t code = prescaler == 16 ? 1 : prescaler == 32 ? 2 : prescaler == 64 ? 3 : 0;
    rec->A = a;
    rec->B = b;
    rec->P = code;
    rec->N = b * (8u << code) + a;
    setBits(rec->nCounter, kAMask | kBMask, a << 2 | b << 8);
    setBits(rec->funcLatch, 3u << kPrescalerShift, code << kPrescalerShift);
    return writeAll(rec);
}

int ADF4106_setManualRNConfig(Adf4106Chip* rec, uint32_t r, uint32_t n)
{
    // The prescaler is fixed at 64, so n 1000 gives b 15, a 40. 0x7FFFF is 8191 * 64 + 63, the
    // most the fields hold; above it b and a stop at their maxima while N keeps the requested
    // value.
    const uint32_t b = n > 0x7FFFF ? 8191 : n / 64;
    const uint32_t a = n - 64 * b > 63 ? 63 : n - 64 * b;
    rec->R = r;
    rec->A = a;
    rec->B = b;
    rec->N = n;
    rec->P = 3;
    setBits(rec->rCounter, kRMask, r << 2);
    setBits(rec->nCounter, kAMask | kBMask, a << 2 | b << 8);
    setBits(rec->funcLatch, 3u << kPrescalerShift, 3u << kPrescalerShift);
    return writeAll(rec);
}

int ADF4106_setCpPinOutput(Adf4106Chip* rec)
{
    return setFunction(rec, kThreeState, 0);
}

int ADF4106_setCpPinThreeState(Adf4106Chip* rec)
{
    return setFunction(rec, kThreeState, kThreeState);
}

int ADF4106_setCPPolarity(Adf4106Chip* rec, uint32_t flag)
{
    return setFunction(rec, kPolarity, flag ? kPolarity : 0);
}

int ADF4106_setMUX(Adf4106Chip* rec, uint32_t code)
{
    return setFunction(rec, 7u << kMuxShift, (code & 7) << kMuxShift);
}

int ADF4106_powerUp(Adf4106Chip* rec)
{
    return setFunction(rec, kPowerDown, 0);
}

int ADF4106_powerDown(Adf4106Chip* rec)
{
    return setFunction(rec, kPowerDown, kPowerDown);
}

int ADF4106_writeFuncLatch(Adf4106Chip* rec)
{
    return writeLatch(rec, rec->funcLatch, "writing FUNCTION latch failed for");
}

int ADF4106_writeRCounter(Adf4106Chip* rec)
{
    return writeLatch(rec, rec->rCounter, "writing R counter failed for");
}

int ADF4106_writeNCounter(Adf4106Chip* rec)
{
    return writeLatch(rec, rec->nCounter, "writing N counter failed for");
}

void ADF4106_printErrMsg(const Adf4106Chip* rec, const char* text)
{
    chip_printErrMsg("ADF4106", rec, text, &rec->board, rec->slave);
}

void ADF4106_printInfo(const Adf4106Chip* rec)
{
    printf("ADF4106: %p\n", static_cast<const void*>(rec));
    printf("\tboard = %u\n", rec->board);
    printf("\taddress = %u\n", rec->slave);
    printf("\tf_ref = %llu\n", (unsigned long long)rec->fRef.integer);
    printf("\tf_rf = %llu\n", (unsigned long long)rec->fRf.integer);
    printf("\tR = %u\tA = %u\tB = %u\tP = %u\t(N=BP+A)\n", rec->R, rec->A, rec->B, rec->P);
    printf("\tr_counter = 0x%X\n", rec->rCounter);
    printf("\tn_counter = 0x%X\n", rec->nCounter);
    printf("\tfunc_latch = 0x%X\n", rec->funcLatch);
    printf("\n");
}

/*
 * Keeps the pulse modulation settings in the state that board->pulsemod points to and carries them
 * to the hardware, by ioctl on zrtpt_fid or, with the FS option, by FS_FPGA_IF calls. A setter
 * typically checks its argument, stores it, brings dependent values into line and then applies the
 * result, so state and hardware move together. Without FS, ZRCONT_setPulmState is the central
 * path: stop, load the pattern of the selected source, start, then rewrite the polarity. Computed
 * times and rates come back in two shared globals, which the next such query overwrites.
 * Zrtpt_init must have opened the driver before any ioctl can succeed.
 */
#include "hw/source/zrcont_pulm.h"

#include <cmath>
#include <cstring>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "hw/source/fs_fpga_if.h"
#include "hw/source/multi_pulse.h"
#include "hw/source/zrcont.h"
#include "platform/rtdm.h"
#include "platform/zrtpt.h"

int zrtpt_fid = -1;

namespace {
constexpr int kNotHere = -113;
constexpr int kRange = -224;
constexpr double kFreqbaseStd = 66'048'000.0;
constexpr double kFreqbaseFs = 200'000'000.0;
// 33553408 bits. With the largest divider this gives the longest period without FS, 33553408 *
// 4095 / 66.048 MHz, about 2080 s.
constexpr uint32_t kPatternMax = 0x1FFFC00;  // ones + zeroes the modulator takes
constexpr uint32_t kDividerMax = 4095;
// The reciprocal of shortestStd(), 66.048 MHz / 2, kept as an integer so that it can be stored in
// a ZrFrequency without rounding.
constexpr int64_t kShortestFrequencyStd = 33'024'000;
constexpr double kLongestFs = 21.0;
constexpr uint32_t kLengthMax = PULM_BITSTREAM_BYTES * 8;

bool withFs()
{
    return device_config_usesOptionFs() != 0;
}

// Gives null both for a missing board and for a board without a state, so callers need only one
// test before they use either.
PulsemodState* stateOf(ZrcontBoard* board)
{
    return board ? board->pulsemod : nullptr;
}

int request(unsigned int code, const void* argument = nullptr)
{
    return rt_dev_ioctl(zrtpt_fid, int(code), argument);
}

// The result lives in a global, so a caller has to read or copy it before the next query that
// returns a time.
ZrTime* scratchTime(double value)
{
    globalZrTime = value;
    return &globalZrTime;
}

ZrFrequency* scratchFrequency(double value)
{
    double2zrfreq(&value, &globalZrFreq);
    return &globalZrFreq;
}

// The finite test also turns away NaN and infinity, which would otherwise spread into the period,
// the frequency and the counts.
bool positive(double value)
{
    return std::isfinite(value) && value > 0;
}

// The shortest period as the modulator clocks it (two time bases), applied
// as a floor without FS.
double shortestStd()
{
    // About 30.28 ns.
    return 2.0 / kFreqbaseStd;
}

int stateOrMissing(PulsemodState* s)
{
    return s ? 0 : -241;
}

// Step 3 of a bitstream change: FS gets the pattern, otherwise the state is
// applied again.
int applyBitstream(ZrcontBoard* board)
{
    // Reads board->pulsemod without a test, so callers must have checked the state first. Passing
    // the stored enabled value leaves an inactive modulator off.
    return withFs() ? ZRCONT_sendFsBitstream(board) : ZRCONT_setPulmState(board, board->pulsemod->enabled);
}

// Mirrors the bits by swapping nibbles, then pairs, then neighbours: 0x12 becomes 0x21, then 0x84,
// then 0x48.
uint8_t reversed(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Round half up to an unsigned word; the callers keep the value in range.
uint32_t roundUp(double x)
{
    return uint32_t(x + 0.5);
}

// The divider search of the internal pattern; false when even 4095 leaves
// the pattern too long (nothing stored then). The counts are rounded as
// doubles and converted only once they fit.
bool searchDivider(PulsemodState* s)
{
    // Tries 2, 4, 8 and so on up to 2048, then 4095, and takes the first divider that fits, which
    // gives the finest steps of this series. A period of 2 s needs 66048000 bits at divider 2,
    // which is too many, but 33024000 at divider 4, which fits.
    uint32_t divider = 2;
    for (;;) {
        double ones = std::floor(s->internalPulseWidth * kFreqbaseStd / divider + 0.5);
        double total = std::floor(s->internalPeriod * kFreqbaseStd / divider + 0.5);
        if (total <= kPatternMax) {
            // A width above the period becomes a pattern without zeroes. Otherwise total - ones
            // would be negative and could not be converted to an unsigned count.
            if (ones > total)
                ones = total;
            s->divider = divider;
            s->ones = uint32_t(ones);
            s->zeroes = uint32_t(total - ones);
            return true;
        }
        if (divider == kDividerMax)
            return false;
        // Doubling 2048 would give 4096, one more than allowed, so the last try is clamped to
        // 4095. The test above then ends the loop.
        divider = divider * 2 > kDividerMax ? kDividerMax : divider * 2;
    }
}

// Replaces the requested times by those the rounded counts really produce, so later queries report
// the actual pattern. A request of 100 ns at divider 2 gives 3.3 bits, rounded to 3, and is stored
// as 90.84 ns.
void recomputeFromPattern(PulsemodState* s)
{
    double tb = ZRCONT_getPulmTimebase();
    s->internalPulseWidth = double(s->ones) * s->divider * tb;
    s->internalPeriod = double(s->ones + s->zeroes) * s->divider * tb;
    // An empty pattern has no frequency, so zero is stored in place of a division by zero.
    if (s->internalPeriod > 0) {
        double f = 1.0 / s->internalPeriod;
        double2zrfreq(&f, &s->internalFrequency);
    } else {
        s->internalFrequency = ZrFrequency{};
    }
}

void setFrequencyOf(PulsemodState* s, double period)
{
    double f = 1.0 / period;
    double2zrfreq(&f, &s->internalFrequency);
}

// Duration of one bit. The conversion to double comes first, so the product is not limited to 32
// bits.
double bitstreamTime(const PulsemodState* s)
{
    return double(s->bitstreamPrescaler) * s->bitstreamDivider / ZRCONT_getPulmFreqbase();
}

// The bit pattern moved so that its window starts the buffer (first bit =
// top bit of byte 0), or the whole pattern reversed for LSB first.
void windowOf(const PulsemodState* s, uint8_t* out)
{
    uint32_t shift;
    if (s->direction) {
        memcpy(out, s->bitstream, PULM_BITSTREAM_BYTES);
        shift = s->startBit;
    } else {
        // Reversing the byte order and the bits in each byte moves bit i to 4095 - i, so the
        // window ends up near the end of the buffer.
        for (uint32_t i = 0; i < PULM_BITSTREAM_BYTES; ++i)
            out[i] = reversed(s->bitstream[PULM_BITSTREAM_BYTES - 1 - i]);
        // Start of the window after the reversal. Start bit 8 with 20 bits covers bits 8 to 27,
        // and bit 27 lands at 4068 = 4096 - 8 - 20. The setters keep start plus count within the
        // text's length, so this cannot go below zero.
        shift = kLengthMax - s->startBit - s->bitsUsed;
    }
    // The shift is split into whole bytes and remaining bits. A shift of 12 gives b = 1 and r = 4,
    // so byte 0 is built from the low half of byte 1 and the high half of byte 2.
    uint32_t b = shift / 8, r = shift % 8;
    // Working upwards is what allows the move in place, because each step reads only bytes at or
    // after the one it writes. With an empty window and start bit 0, least significant bit first,
    // b is 512 and nothing moves.
    for (uint32_t j = 0; b + j <= PULM_BITSTREAM_BYTES - 1; ++j) {
        // Nothing is borrowed from the next byte when whole bytes move or when the buffer ends. In
        // the second case zero bits come in from the right.
        uint8_t next = b + j + 1 < PULM_BITSTREAM_BYTES && r ? uint8_t(out[b + j + 1] >> (8 - r)) : 0;
        out[j] = uint8_t(out[b + j] << r | next);
    }
}
}  // namespace

// ---- time bases and limits

double ZRCONT_getPulmFreqbase(void)
{
    return withFs() ? kFreqbaseFs : kFreqbaseStd;
}

double ZRCONT_getPulmTimebase(void)
{
    return 1.0 / ZRCONT_getPulmFreqbase();
}

ZrTime* ZRCONT_getPulmInternalResolution(void)
{
    // Without FS the smallest divider is 2, so one pattern bit lasts at least two time bases,
    // about 30.28 ns. With FS one tick of 5 ns is the step.
    return scratchTime((withFs() ? 1 : 2) * ZRCONT_getPulmTimebase());
}

double ZRCONT_getPulmInternalPeriodMinValue(void)
{
    // With FS the minimum is two ticks of 5 ns, the same floor the next-step queries use.
    return withFs() ? 1e-8 : shortestStd();
}

double ZRCONT_getPulmInternalPeriodMaxValue(void)
{
    return withFs() ? kLongestFs : double(kPatternMax) * kDividerMax / kFreqbaseStd;
}

double ZRCONT_getPulmInternalFrequencyMinValue(void)
{
    // Derived from the longest period so the two limits cannot drift apart: about 0.048 Hz with FS
    // and 0.00048 Hz without.
    return 1.0 / ZRCONT_getPulmInternalPeriodMaxValue();
}

// The first test that matches decides. A device can meet several of these conditions, so changing
// their order can change its limit.
double ZRCONT_getPulmInternalFrequencyMaxValue(DeviceRecord* device)
{
    if (!withFs())
        return kFreqbaseStd;
    if (device_config_usesOptionVoj() || device_config_usesOptionNp())
        return 40e6;
    if (device_config_is_HESKO() && !device_config_usesHESKO_OptionFS())
        return device_config_usesOptionNp() ? 40e6 : 10e6;
    if (device_config_isKeldXXG()) {
        // Index 0 is used when Device_getSource is not bound. A device whose option is present for
        // this index goes on to the tests below.
        int index = isBound(Device_getSource) ? Device_getSource(device) : 0;
        if (!device_config_usesKELD_OptionFS(index))
            return 40e6;
    }
    if (device_config_isSELVIRXX())
        return 100e6 / 3;
    return 100e6;
}

// ---- state

void ZRCONT_setPulmChannel(ZrcontBoard* board, PulsemodState* state)
{
    // A null state switches back to the board's own one, so the pointer is not null after this
    // call. Another state is only referenced, so it must stay alive while it is selected.
    if (board)
        board->pulsemod = state ? state : &board->pulsemodOwn;
}

int ZRCONT_isPulmEnabled(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s && s->enabled != 0;
}

int ZRCONT_isPulmPolarityInverted(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s && s->polarity == 1;
}

int ZRCONT_isPulmSourceInternal(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s && s->source == PULM_SOURCE_INTERNAL;
}

int ZRCONT_isPulmSourceExternal(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s && s->source == PULM_SOURCE_EXTERNAL;
}

int ZRCONT_isPulmSourceBitstream(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s && s->source == PULM_SOURCE_BITSTREAM;
}

// This and the next two queries return pointers into the state itself, not into the shared
// globals. The values behind them change with later setters.
ZrFrequency* ZRCONT_getPulmInternalFrequency(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s ? &s->internalFrequency : nullptr;
}

ZrTime* ZRCONT_getPulmInternalPeriod(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s ? &s->internalPeriod : nullptr;
}

ZrTime* ZRCONT_getPulmInternalPulseWidth(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s ? &s->internalPulseWidth : nullptr;
}

int ZRCONT_getPulmBitstream(ZrcontBoard* board, char* text, int size)
{
    PulsemodState* s = stateOf(board);
    if (!s || !text || size <= 0)
        return 0;
    uint32_t digits = s->bitstreamLength / 4;
    // One extra byte is needed for the terminator: a 28-bit stream has 7 digits and needs a size
    // of at least 8.
    if (uint32_t(size) < digits + 1) {
        text[0] = '\0';
        return 0;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (uint32_t k = 0; k < digits; ++k) {
        uint8_t byte = s->bitstream[k / 2];
        // The high nibble comes first, in the order in which ZRCONT_setPulmBitstream packs the
        // digits, so text that was set reads back the same apart from letter case.
        text[k] = kHex[k % 2 ? byte & 0xF : byte >> 4];
    }
    text[digits] = '\0';
    return int(digits);
}

uint32_t ZRCONT_getPulmBitstreamBits(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s ? s->bitsUsed : 0;
}

uint32_t ZRCONT_getPulmBitstreamStartbit(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s ? s->startBit : 0;
}

// Without a state both direction queries answer 0, so one is not simply the negation of the other.
int ZRCONT_isPulmBitstreamDirectionMsbfirst(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s && s->direction == 1;
}

int ZRCONT_isPulmBitstreamDirectionLsbfirst(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s && s->direction == 0;
}

uint32_t ZRCONT_getPulmVideoOutputSource(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s ? s->videoOutputSource : 0;
}

uint32_t ZRCONT_getPulmCount(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s ? s->count : 0;
}

uint32_t ZRCONT_getPulmCountMax(ZrcontBoard*)
{
    return withFs() ? 1 : 0;
}

uint32_t ZRCONT_getPulmCountMin(ZrcontBoard*)
{
    return withFs() ? 1 : 0;
}

// Only records the flag in the state; nothing is sent to the hardware.
int ZRCONT_enableOutputProtection(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (s)
        s->outputProtection = 1;
    return stateOrMissing(s);
}

int ZRCONT_disableOutputProtection(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (s)
        s->outputProtection = 0;
    return stateOrMissing(s);
}

int ZRCONT_isOutputProtectionEnabled(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return s ? s->outputProtection : 0;
}

// Needs FS as well as the flag, so without FS this query and the one for normal polarity both
// answer 0.
int ZRCONT_isPulmOutputVideoPolarityInverted(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return withFs() && s && s->videoPolarity == 1;
}

int ZRCONT_isPulmOutputVideoPolarityNormal(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return withFs() && s && s->videoPolarity == 0;
}

ZrTime* ZRCONT_getPulmBitstreamTime(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    return scratchTime(s ? bitstreamTime(s) : 0);
}

ZrFrequency* ZRCONT_getPulmBitstreamRate(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    uint32_t division = s ? s->bitstreamPrescaler * s->bitstreamDivider : 0;
    // A zero division, also used for a missing state, answers 0 Hz and so avoids dividing by zero.
    return scratchFrequency(division ? ZRCONT_getPulmFreqbase() / division : 0);
}

// ---- next steps

ZrTime* ZRCONT_getPulmInternalPeriodHigher(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return scratchTime(0);
    double tb = ZRCONT_getPulmTimebase();
    if (withFs())
        return scratchTime(std::fmax(s->internalPeriod + tb, 2 * tb));
    // One more bit is the normal step. At the full length of 33553408 a longer pattern has to move
    // to the next divider. Where that is double the old one, its counts are worth two old bits, so
    // k = 2 lands on a whole count and is not left to rounding.
    uint32_t n = s->ones + s->zeroes;
    // A pattern near the modulator's length grows by whole pairs of bits.
    uint32_t k = n <= 0x1FFFBFF ? 1 : ((n + 2) & ~1u) - n;
    return scratchTime(s->internalPeriod + k * tb * s->divider);
}

ZrTime* ZRCONT_getPulmInternalPeriodLower(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return scratchTime(0);
    double tb = ZRCONT_getPulmTimebase();
    if (withFs())
        return scratchTime(std::fmax(s->internalPeriod - tb, 2 * tb));
    // Computed before the stored period may be changed below. The result can be 0 when the pattern
    // is a single bit long.
    ZrTime* lower = scratchTime(s->internalPeriod - tb * s->divider);
    // This query can also change the state: a stored period below the floor is lifted to it,
    // together with its frequency.
    if (s->internalPeriod < shortestStd()) {
        s->internalPeriod = shortestStd();
        s->internalFrequency = ZrFrequency{kShortestFrequencyStd, 0};
    }
    return lower;
}

ZrTime* ZRCONT_getPulmInternalPulseWidthHigher(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return scratchTime(0);
    double tb = ZRCONT_getPulmTimebase();
    if (withFs())
        return scratchTime(std::fmax(s->internalPulseWidth + tb, tb));
    // While there are zeroes, a longer pulse takes one of them and the total stays the same. Only
    // a pulse that fills the whole full-length pattern makes it longer, and then the step is two
    // bits, as for the period.
    uint32_t k = s->zeroes == 0 && s->ones > 0x1FFFBFF ? ((s->ones + 2) & ~1u) - s->ones : 1;
    return scratchTime(s->internalPulseWidth + k * tb * s->divider);
}

ZrTime* ZRCONT_getPulmInternalPulseWidthLower(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return scratchTime(0);
    double tb = ZRCONT_getPulmTimebase();
    if (withFs())
        return scratchTime(std::fmax(s->internalPulseWidth - tb, tb));
    return scratchTime(s->internalPulseWidth - tb * s->divider);
}

ZrTime* ZRCONT_getPulmBitstreamTimeHigher(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return scratchTime(0);
    double fb = ZRCONT_getPulmFreqbase();
    if (withFs())
        return scratchTime(std::fmax(bitstreamTime(s) + 1 / fb, 1 / fb));
    uint32_t p = s->bitstreamPrescaler, q = s->bitstreamDivider;
    // The smallest divider that, at prescaler p + 1, gives a product above p * q. With p = 1 and q
    // = 1000, c is 501; since that is at most 4094, the answer is 1 * 1001 ticks and not 2 * 501.
    uint32_t c = p * q / (p + 1) + 1;
    return scratchTime(c <= 4094 ? double(p * (q + 1)) / fb : double((p + 1) * c) / fb);
}

ZrTime* ZRCONT_getPulmBitstreamTimeLower(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return scratchTime(0);
    double fb = ZRCONT_getPulmFreqbase();
    if (withFs())
        return scratchTime(std::fmax(bitstreamTime(s) - 1 / fb, 1 / fb));
    uint32_t p = s->bitstreamPrescaler, q = s->bitstreamDivider;
    // The divider is already at its minimum, so the present time is returned unchanged.
    if (q == 1)
        return scratchTime(double(p) / fb);
    uint32_t r = p > 1 ? p - 1 : 1;
    // Tries the next smaller prescaler, but not below 1. With p = 3 and q = 2731, c is 8193 / 2 -
    // 1 = 4095 and the answer is 2 * 4095 = 8190 ticks. With p = 2 and q = 3000, c would be 5999,
    // so p stays and the answer is 2 * 2999.
    uint32_t c = p * q / r - 1;
    return scratchTime(c >= 4096 ? double(p * (q - 1)) / fb : double(r * c) / fb);
}

ZrFrequency* ZRCONT_getPulmInternalFrequencyHigher(ZrcontBoard* board)
{
    // The next higher frequency is the reciprocal of the next shorter period, so the step size is
    // set by the time grid. It also takes over that query's possible change to the state.
    double period = *ZRCONT_getPulmInternalPeriodLower(board);
    return scratchFrequency(period > 0 ? 1 / period : 0);
}

ZrFrequency* ZRCONT_getPulmInternalFrequencyLower(ZrcontBoard* board)
{
    double period = *ZRCONT_getPulmInternalPeriodHigher(board);
    return scratchFrequency(period > 0 ? 1 / period : 0);
}

// ---- switching, source, polarity

int ZRCONT_setPulmState(ZrcontBoard* board, int on)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    // Pulse trains come before the FS branch because they do their own starting and stopping. They
    // apply only to the internal source.
    if (multi_pulse_isMultiPulse(board) && s->source == PULM_SOURCE_INTERNAL) {
        s->enabled = on != 0;
        return on ? multi_pulse_start(board) : multi_pulse_stop(board, 0);
    }
    if (withFs()) {
        s->enabled = on != 0;
        return on ? FS_FPGA_IF_pulm_enable() : FS_FPGA_IF_pulm_disable();
    }
    // Stops the driver in each case, so a new pattern is loaded only after the stop request and
    // the old source does not run on after a change.
    request(ZRTPT_IOC_STOP);
    if (on) {
        // Has to be set before the configuration calls below, because they send their record only
        // while the state says enabled.
        s->enabled = 1;
        switch (s->source) {
        case PULM_SOURCE_EXTERNAL:
            ZRCONT_setPulmIntMod(board, 1);
            ZRCONT_writeControlBit(board, ZRCONT_BIT_PULM_EXTERNAL, 1);
            break;
        case PULM_SOURCE_INTERNAL:
            ZRCONT_computeApplyConfiguration_pulm(board);
            // The start request follows the pattern, since the call above has just loaded the
            // counts that are to run.
            request(ZRTPT_IOC_START);
            ZRCONT_setPulmIntMod(board, 1);
            ZRCONT_writeControlBit(board, ZRCONT_BIT_PULM_EXTERNAL, 0);
            break;
        case PULM_SOURCE_BITSTREAM:
            ZRCONT_computeApplyConfiguration_bitstream(board);
            request(ZRTPT_IOC_START);
            break;
        default:
            break;
        }
    } else {
        // Off uses the same internal line and source bit as a running internal pattern; the
        // difference is that the driver stays stopped.
        ZRCONT_setPulmIntMod(board, 1);
        ZRCONT_writeControlBit(board, ZRCONT_BIT_PULM_EXTERNAL, 0);
        s->enabled = 0;
    }
    // The polarity bit depends on enabled, so it is written again once enabled has its new value.
    ZRCONT_setPulmPolarity(board, s->polarity);
    return 0;
}

namespace {
// Without FS the present on or off state is applied again, which loads the new source's pattern if
// the modulator is on. With FS the function passed in only switches the source.
int setSource(ZrcontBoard* board, int32_t source, int (*fs)(void))
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    s->source = source;
    return withFs() ? fs() : ZRCONT_setPulmState(board, s->enabled);
}
}  // namespace

int ZRCONT_setPulmSourceInternal(ZrcontBoard* board)
{
    return setSource(board, PULM_SOURCE_INTERNAL, FS_FPGA_IF_pulm_setSourceInternal);
}

int ZRCONT_setPulmSourceExternal(ZrcontBoard* board)
{
    return setSource(board, PULM_SOURCE_EXTERNAL, FS_FPGA_IF_pulm_setSourceExternal);
}

int ZRCONT_setPulmSourceBitstream(ZrcontBoard* board)
{
    return setSource(board, PULM_SOURCE_BITSTREAM, FS_FPGA_IF_pulm_setSourceBitstream);
}

int ZRCONT_setPulmPolarity(ZrcontBoard* board, int inverted)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    s->polarity = inverted ? 1 : 0;
    if (withFs()) {
        int rc = s->polarity ? FS_FPGA_IF_pulm_setPolarityInverted() : FS_FPGA_IF_pulm_setPolarityNormal();
        if (multi_pulse_isMultiPulse(board))
            multi_pulse_updatePolarity(board);
        return rc;
    }
    // The bit is set only for normal polarity while the modulation is on. When it is off, the bit
    // is 0 for both polarities.
    ZRCONT_writeControlBit(board, ZRCONT_BIT_PULM_POLARITY, s->enabled && s->polarity == 0);
    return 0;
}

// ---- the internal pattern

int ZRCONT_setPulmInternalFrequency(ZrcontBoard* board, const ZrFrequency* frequency)
{
    PulsemodState* s = stateOf(board);
    if (!s || !frequency)
        return -241;
    double f = zrfreq2double(frequency, nullptr);
    if (!positive(f))
        return kRange;
    double period = 1.0 / f;
    // The reciprocal is checked separately, because a finite frequency above zero does not by
    // itself guarantee a finite period.
    if (!positive(period))
        return kRange;
    s->internalFrequency = *frequency;
    s->internalPeriod = period;
    // A width longer than the new period is cut to it. The width setter then sees equal values and
    // applies the pattern, so there is no call back to here.
    if (s->internalPulseWidth > s->internalPeriod)
        return ZRCONT_setPulmInternalPulseWidth(board, &s->internalPeriod);
    return ZRCONT_computeApplyConfiguration_pulm(board);
}

int ZRCONT_setPulmInternalPeriod(ZrcontBoard* board, const ZrTime* seconds)
{
    PulsemodState* s = stateOf(board);
    if (!s || !seconds)
        return -241;
    if (!positive(*seconds))
        return kRange;
    s->internalPeriod = *seconds;
    setFrequencyOf(s, s->internalPeriod);
    // The shorter period wins: with a width of 0.05 s, a new period of 0.02 s also sets the width
    // to 0.02 s. The two setters call each other at most once, as the values are equal after the
    // first hop.
    if (s->internalPulseWidth > s->internalPeriod) {
        double width = s->internalPeriod;
        return ZRCONT_setPulmInternalPulseWidth(board, &width);
    }
    return ZRCONT_computeApplyConfiguration_pulm(board);
}

int ZRCONT_setPulmInternalPulseWidth(ZrcontBoard* board, const ZrTime* seconds)
{
    PulsemodState* s = stateOf(board);
    if (!s || !seconds)
        return -241;
    // Zero is allowed, unlike for the period, and gives a pattern with no ones.
    if (!std::isfinite(*seconds) || *seconds < 0)
        return kRange;
    s->internalPulseWidth = *seconds;
    // Here the new width wins and stretches the period, the reverse of what the period setter
    // does.
    if (s->internalPulseWidth > s->internalPeriod) {
        double period = s->internalPulseWidth;
        return ZRCONT_setPulmInternalPeriod(board, &period);
    }
    return ZRCONT_computeApplyConfiguration_pulm(board);
}

int ZRCONT_setPulmPulseWidthCorrection(ZrcontBoard* board, const ZrTime* seconds)
{
    PulsemodState* s = stateOf(board);
    if (!s || !seconds)
        return -241;
    // A negative correction is accepted; it shortens the pulse.
    if (!std::isfinite(*seconds))
        return kRange;
    s->pulseWidthCorrection = *seconds;
    return ZRCONT_computeApplyConfiguration_pulm(board);
}

int ZRCONT_computeApplyConfiguration_pulm(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    // Pulse trains first: a train takes over while pulses 2..4 are on;
    // otherwise a running one ends and the plain modulator returns.
    if (multi_pulse_isMultiPulse(board) && s->source == PULM_SOURCE_INTERNAL && s->enabled) {
        // Whatever is running is ended before the train starts with the new settings, be it an
        // earlier train or the plain modulator.
        if (multi_pulse_isMultiPulseActive(board))
            multi_pulse_stop(board, 1);
        else
            FS_FPGA_IF_pulm_disable();
        multi_pulse_start(board);
        return 0;
    }
    if (multi_pulse_isMultiPulseActive(board)) {
        multi_pulse_stop(board, 0);
        FS_FPGA_IF_pulm_enable();
    }
    if (withFs()) {
        // The corrected high time is capped at the period, while the low time is taken from the
        // uncorrected width.
        double high = std::fmin(s->internalPulseWidth + s->pulseWidthCorrection, s->internalPeriod);
        double low = s->internalPeriod - s->internalPulseWidth;
        FS_FPGA_IF_pulm_setTimes(high, low);
        return 0;
    }
    // The floor is exactly one bit at divider 2, so the total number of bits cannot round down to
    // zero.
    if (s->internalPeriod < shortestStd()) {
        s->internalPeriod = shortestStd();
        s->internalFrequency = ZrFrequency{kShortestFrequencyStd, 0};
    }
    // A period beyond the longest keeps the previous pattern and divider.
    if (!searchDivider(s))
        printd("ZRCONT_computeApplyConfiguration_pulm(): period %e s too long, pattern kept\n", s->internalPeriod);
    // This also runs after a failed search. The counts then still describe the kept pattern, so
    // the stored period returns to that pattern's value.
    recomputeFromPattern(s);
    // With another source, or while off, only the state is updated. ZRCONT_setPulmState calls this
    // function again when the internal pattern is switched on.
    if (s->source == PULM_SOURCE_INTERNAL && s->enabled) {
        printd("ZRCONT_computeApplyConfiguration_pulm(): zeroes %u, ones %u, divider %u\n", s->zeroes, s->ones,
               s->divider);
        ZrtptPulseRecord record = {s->zeroes, s->ones, s->divider};
        request(ZRTPT_IOC_PULSE, &record);
    }
    return 0;
}

int ZRCONT_computeApplyConfiguration_bitstream(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    // Like the internal pattern, the record is sent only while this source is active. It holds a
    // pointer to the state's bit buffer, not a copy of the bits.
    if (s->source == PULM_SOURCE_BITSTREAM && s->enabled) {
        ZrtptBitstreamRecord record = {s->startBit,           s->bitsUsed,  s->bitstreamDivider,
                                       s->bitstreamPrescaler, s->direction, s->bitstream};
        request(ZRTPT_IOC_BITSTREAM, &record);
    }
    return 0;
}

// ---- the bitstream

int ZRCONT_setPulmBitstream(ZrcontBoard* board, const char* text)
{
    PulsemodState* s = stateOf(board);
    if (!s || !text)
        return -241;
    // Looks at no more than 513 characters, so an overlong text is refused without reading to its
    // end. The limit of 512 digits gives 2048 bits, half of the buffer.
    size_t n = strnlen(text, PULM_BITSTREAM_BYTES + 1);
    if (n > PULM_BITSTREAM_BYTES)
        return -223;
    // The window is reset to the whole new text. If a bad digit follows, the digits before it stay
    // stored with their length, but nothing is applied.
    s->bitstreamLength = s->bitsUsed = s->startBit = 0;
    for (size_t k = 0; k < n; ++k) {
        int digit = hexDigit(text[k]);
        if (digit < 0)
            return kRange;
        s->bitstreamLength += 4;
        s->bitsUsed += 4;
        uint8_t& byte = s->bitstream[k / 2];
        // The even digit overwrites the whole byte, so no old bits remain for the odd digit to be
        // merged with. FCB7780 gives the bytes FC B7 78 00 and a length of 28 bits.
        byte = k % 2 ? uint8_t(byte | digit) : uint8_t(digit << 4);
    }
    return applyBitstream(board);
}

int ZRCONT_setPulmBitstreamStartbit(ZrcontBoard* board, uint32_t n)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    // The start bit is limited so that at least two bits follow it. With a length of 28, a request
    // for 40 becomes 26, and the window then shrinks to at most 2 bits.
    uint32_t last = s->bitstreamLength >= 2 ? s->bitstreamLength - 2 : 0;
    s->startBit = n < last ? n : last;
    if (s->bitsUsed > s->bitstreamLength - s->startBit)
        s->bitsUsed = s->bitstreamLength - s->startBit;
    return applyBitstream(board);
}

int ZRCONT_setPulmBitstreamBits(ZrcontBoard* board, uint32_t n)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    // Cannot go below zero, because the start-bit setter stays within the length and a new text
    // resets the start to 0.
    uint32_t room = s->bitstreamLength - s->startBit;
    s->bitsUsed = n < room ? n : room;
    // With FS the window goes over again with its count: least significant
    // bit first its shift depends on the count, and a longer window needs
    // bytes the last hand-over did not carry.
    return withFs() ? ZRCONT_sendFsBitstream(board) : ZRCONT_setPulmState(board, s->enabled);
}

int ZRCONT_setPulmBitstreamDirectionMsbfirst(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    s->direction = 1;
    return applyBitstream(board);
}

int ZRCONT_setPulmBitstreamDirectionLsbfirst(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    s->direction = 0;
    return applyBitstream(board);
}

int ZRCONT_setPulmBitstreamDivider(ZrcontBoard* board, double division)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    // NaN has to be caught first: it would fail each comparison below and reach the integer
    // conversion, where the result is undefined.
    if (std::isnan(division))
        return kRange;
    // Below 1 (a zero time, a rate above the frequency base) P would be 0
    // and the division 0/0.
    if (division < 1)
        division = 1;
    // The smallest prescaler that keeps the divider within 4095. For 0.05 s the division is
    // 3302400, so p = 807 and the divider is 4092; their product of 3302244 ticks is 0.0499976 s.
    double p = std::ceil(division / kDividerMax);
    // Reached above 4095 * 4095 = 16769025 ticks, including infinity. Both factors then stay at
    // their maximum, the longest bit time without FS.
    if (p > kDividerMax) {
        s->bitstreamDivider = s->bitstreamPrescaler = kDividerMax;
    } else {
        s->bitstreamDivider = roundUp(division / p);
        s->bitstreamPrescaler = roundUp(p);
    }
    // The FS path needs no split into two factors, so both values just stored are replaced:
    // prescaler 1 and the full tick count as divider.
    if (withFs()) {
        s->bitstreamPrescaler = 1;
        // Saturated: the FS tick count is a 32-bit word.
        s->bitstreamDivider = division >= 4294967295.0 ? 0xFFFFFFFFu : roundUp(division);
        if (s->bitstreamDivider == 0)
            s->bitstreamDivider = 1;
        return FS_FPGA_IF_pulm_setBitstreamDivider(s->bitstreamDivider);
    }
    return ZRCONT_setPulmState(board, s->enabled);
}

int ZRCONT_setPulmBitstreamTime(ZrcontBoard* board, const ZrTime* seconds)
{
    if (!seconds || !positive(*seconds))
        return seconds ? kRange : -241;
    // For 0.05 s this gives 3302400 ticks without FS and 10000000 with it. A rate of 20 Hz leads
    // to the same numbers.
    return ZRCONT_setPulmBitstreamDivider(board, *seconds * ZRCONT_getPulmFreqbase());
}

int ZRCONT_setPulmBitstreamRate(ZrcontBoard* board, const ZrFrequency* frequency)
{
    if (!frequency)
        return -241;
    double rate = zrfreq2double(frequency, nullptr);
    if (!positive(rate))
        return kRange;
    return ZRCONT_setPulmBitstreamDivider(board, ZRCONT_getPulmFreqbase() / rate);
}

int ZRCONT_sendFsBitstream(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    // The static buffer is shared by all calls, so they must not overlap.
    static uint8_t buffer[PULM_BITSTREAM_BYTES];
    windowOf(s, buffer);
    int rc = FS_FPGA_IF_pulm_setBitstreamBits(s->bitsUsed);
    // The bits are sent only if the count was accepted. The byte count is rounded up, so 28 bits
    // take 4 bytes and 20 bits take 3.
    if (rc == 0)
        rc = FS_FPGA_IF_pulm_setBitstream(buffer, int((s->bitsUsed + 7) / 8));
    return rc;
}

// ---- FS-only settings

int ZRCONT_setPulmCount(ZrcontBoard* board, uint32_t n)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    // Without FS the stored count goes back to 0, the value that the minimum and maximum queries
    // also give there.
    if (!withFs()) {
        s->count = 0;
        return kNotHere;
    }
    s->count = n;
    return FS_FPGA_IF_pulm_setCount(int(n));
}

int ZRCONT_setPulmOutputVideoPolarityInverted(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s || !withFs())
        return s ? kNotHere : -241;
    s->videoPolarity = 1;
    return FS_FPGA_IF_pulm_setVideoOutputPolarityInverted();
}

int ZRCONT_setPulmOutputVideoPolarityNormal(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s || !withFs())
        return s ? kNotHere : -241;
    s->videoPolarity = 0;
    return FS_FPGA_IF_pulm_setVideoOutputPolarityNormal();
}

int ZRCONT_setPulmVideoOutputSource(ZrcontBoard* board, uint32_t source)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    // Unlike the other FS-only settings, this one reports success without FS and stores the fixed
    // value 1.
    if (!withFs()) {
        s->videoOutputSource = 1;
        return 0;
    }
    s->videoOutputSource = uint8_t(source);
    return FS_FPGA_IF_pulm_setVideoOutputSource(source);
}

// ---- pause and resume

int ZRCONT_pausePulm(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    s->pauseCount += 1;
    // An inner pause normally finds the modulation already off and only raises the count. If it
    // was switched on again in between, this pause turns it off as well.
    if (s->pauseCount != 0 && s->enabled) {
        // Remembers that a pause did the switching off, so that a modulator which was already off
        // is not switched on by the resume.
        s->paused = 1;
        ZRCONT_setPulmState(board, 0);
    }
    return 0;
}

int ZRCONT_resumePulm(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    // A resume without its pause would leave the count at -1 and make the
    // next pause do nothing.
    if (s->pauseCount <= 0)
        return 0;
    s->pauseCount -= 1;
    // Only the resume that matches the first pause switches on again: after two pauses, the first
    // resume merely lowers the count to 1.
    if (s->pauseCount == 0 && s->paused) {
        s->paused = 0;
        ZRCONT_setPulmState(board, 1);
    }
    return 0;
}

// ---- the internal line

namespace {
int updateIntLine(ZrcontBoard* board, uint32_t bit, int on)
{
    if (!board)
        return -241;
    // Both bits are kept on the board, so each caller changes its own request without knowing the
    // other. The line goes on only when both are set, and clearing either one turns it off.
    board->pulmIntLine = on ? board->pulmIntLine | bit : board->pulmIntLine & ~bit;
    unsigned int code = (board->pulmIntLine & 3) == 3 ? ZRTPT_IOC_INTLINE_ON : ZRTPT_IOC_INTLINE_OFF;
    return request(code) < 0 ? -200 : 0;
}
}  // namespace

int ZRCONT_setPulmIntMod(ZrcontBoard* board, int on)
{
    printd("ZRCONT_setPulmIntMod(%d)\n", on);
    return updateIntLine(board, 1, on);
}

int ZRCONT_setPulmIntOutp(ZrcontBoard* board, int on)
{
    return updateIntLine(board, 2, on);
}

int ZRCONT_setSweepRfState(ZrcontBoard*, int state)
{
    // The driver gets the number itself in the pointer argument, not the address of a variable.
    return request(ZRTPT_IOC_RF_STATE, reinterpret_cast<void*>(intptr_t(state)));
}

// ---- defaults and loaders

int ZRCONT_setPulmDefaults(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    const ZrTime bitTime = 0.05, width = 0.05, period = 0.1;
    // Switched off first, so that the setters below store and prepare their values without
    // starting a pattern.
    ZRCONT_setPulmState(board, 0);
    ZRCONT_setPulmBitstream(board, "FCB7780");
    ZRCONT_setPulmBitstreamDirectionMsbfirst(board);
    ZRCONT_setPulmBitstreamTime(board, &bitTime);
    // Width before period: a shorter old period is stretched to 0.05 s by this call, and the next
    // one then sets 0.1 s without cutting the width.
    ZRCONT_setPulmInternalPulseWidth(board, &width);
    ZRCONT_setPulmInternalPeriod(board, &period);
    // Without FS this stores 0, and the -113 it returns is ignored on purpose of reaching the
    // remaining defaults.
    ZRCONT_setPulmCount(board, 1);
    s->videoOutputSource = 1;
    s->pulseWidthCorrection = 0;
    s->source = PULM_SOURCE_INTERNAL;
    return 0;
}

int ZRCONT_loadNonsscPulseModulator(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s)
        return -241;
    // Set without any driver request, unlike in the SSC loader below.
    s->modulatorLoaded = 1;
    ZRCONT_setPulmDefaults(board);
    return 0;
}

int ZRCONT_loadSscPulseModulatorDriver(ZrcontBoard* board)
{
    PulsemodState* s = stateOf(board);
    if (!s || !board->accessEnabled) {
        printd("ZRCONT_loadSscPulseModulatorDriver(): no access to the pulse modulator\n");
        return -241;
    }
    // A failed load does not end the function: the defaults are still set and the result is 0, so
    // modulatorLoaded is what tells whether it worked.
    if (request(ZRTPT_IOC_LOAD) == 0) {
        s->modulatorLoaded = 1;
    } else {
        printd("ZRCONT_loadSscPulseModulatorDriver(): loading the pulse modulator failed\n");
        s->modulatorLoaded = 0;
    }
    ZRCONT_setPulmDefaults(board);
    return 0;
}

int ZRCONT_unloadSscPulseModulatorDriver(ZrcontBoard* board)
{
    if (!stateOf(board) || !board->accessEnabled) {
        printd("ZRCONT_unloadSscPulseModulatorDriver(): no access to the pulse modulator\n");
        return -241;
    }
    // Switching off comes before the unload, so the stop request reaches the driver while its
    // modulator is still loaded.
    ZRCONT_setPulmState(board, 0);
    request(ZRTPT_IOC_UNLOAD);
    return 0;
}

int Zrtpt_init(void)
{
    // A repeated call keeps the open descriptor. After a failed open it is still -1, so a later
    // call tries again.
    if (zrtpt_fid != -1)
        return 0;
    int fd = rt_dev_open(ZRTPT_DEVICE_NAME, 2);
    if (fd < 0) {
        printd("Zrtpt_init(): opening %s failed\n", ZRTPT_DEVICE_NAME);
        return -200;
    }
    zrtpt_fid = fd;
    return 0;
}

int Zrtpt_release(void)
{
    if (zrtpt_fid != -1) {
        rt_dev_close(zrtpt_fid);
        // Back to -1, so a second release does nothing and Zrtpt_init can open the driver again.
        zrtpt_fid = -1;
    }
    return 0;
}

/*
 * Puts a synthesiser board on the simulated bus and works out from the programmed registers which
 * frequencies it emits. Frames arrive through frameBegin, byte and frameEnd; those for the
 * embedded NCO and LMX2820 are passed to their own models, and ADC frames are answered with a lock
 * code. When a frame to the control register, the NCO or board 4's LMX2820 ends, the whole board
 * is decoded afresh and the result goes to the simulated DUT's channel. The record's mutex guards
 * the decoding and is released before that last step.
 */
#include "sim/synth_board.h"

#include "sim/bus.h"
#include "sim/instrument.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr int REGISTER = 0;
constexpr int REF_ADC = 3;
constexpr int VCO_ADC = 5;
constexpr int NCO = 6;
constexpr int LMX = 10;
// The chips' distances from the base, in the order in which a row must list its addresses; attach
// compares them one by one. The leading 0 makes the first address the base.
constexpr uint8_t OFFSETS3[] = {0, 2, 3, 4, 5, 6};
constexpr uint8_t OFFSETS4[] = {0, 2, 3, 4, 5, 6, 10};
constexpr double CLOCK_HZ = 6e9;  // 100 MHz x 10 x 6: the NCO's and the loop's reference
constexpr double VCO_MIN_HZ = 10.4e9;
constexpr double VCO_MAX_HZ = 20.5e9;
constexpr uint16_t FTW_LOW = 0x114;  // the 48-bit word, 0x114 (low) to 0x119
constexpr double LMX_VCO_MIN_HZ = 5.65e9;
constexpr double LMX_VCO_MAX_HZ = 11.3e9;
constexpr double LMX_REFERENCE_HZ = 100e6;
constexpr uint8_t LMX_LOCKED = 2;

int bit(const SimSynthBoard* m, int n)
{
    // Bit 22, for example, is bit 6 of image[2].
    return m->image[n / 8] >> (n % 8) & 1;
}

// A 7-bit divider field, value bit 0 lowest or (msbFirst) value bit 6 lowest.
int field(const SimSynthBoard* m, int low, bool msbFirst)
{
    // With low 49 and msbFirst, control bit 55 is value bit 0 and control bit 49 is value bit 6.
    int v = 0;
    for (int i = 0; i < 7; ++i)
        if (bit(m, msbFirst ? low + 6 - i : low + i))
            v |= 1 << i;
    return v;
}

double ncoHz(SimSynthBoard* m)
{
    const uint8_t address = uint8_t(m->base + NCO);
    // Built from the highest register down, eight bits at a time. The divisor below is 2 to the
    // 48th, so a word of 2 to the 47th gives half the clock, 3 GHz.
    uint64_t word = 0;
    for (int i = 5; i >= 0; --i)
        word = word << 8 | simAd9164_register(&m->nco, address, uint16_t(FTW_LOW + i));
    return double(word) * CLOCK_HZ / 281474976710656.0;
}

struct Outputs {
    double lo1 = 0, lo2 = 0, fm = 0;
    double conversion = 0;  // the spectrum path's
};

// Board 3's plans backwards (the register of types above 5).
Outputs decode(SimSynthBoard* m)
{
    Outputs o;
    // The dividers lie at bits 33-39, 41-47 and 49-55; only the last is stored in reverse bit
    // order.
    const int d = field(m, 33, false), n = field(m, 41, false), r = field(m, 49, true);
    const double nco = ncoHz(m);
    double lo1 = 0.0;
    m->vcoHz = 0.0;
    if (bit(m, 16) || bit(m, 22)) {
        // Bit 16 wins when both reference bits are set. Locked to 6 GHz with n 5, r 2 and d 3, the
        // VCO runs at 15 GHz and LO1 is 5 GHz. A divider of 0 yields 0 Hz instead of a division by
        // zero.
        const double reference = bit(m, 16) ? nco : CLOCK_HZ;
        m->vcoHz = r > 0 ? reference * n / r : 0.0;
        lo1 = d > 0 ? m->vcoHz / d : 0.0;
        if (!bit(m, 16) && bit(m, 13))
            o.lo2 = nco;
    } else if (bit(m, 13)) {
        lo1 = nco;
    }
    // 0 Hz passes as in range, so the NCO-direct path, which uses no VCO, keeps the locked code on
    // the VCO ADC.
    m->vcoInRange = m->vcoHz == 0.0 || (m->vcoHz >= VCO_MIN_HZ && m->vcoHz <= VCO_MAX_HZ);
    const bool output = bit(m, 1) || bit(m, 5) || bit(m, 14);
    o.lo1 = output ? lo1 : 0.0;
    // An LO1 of 5 GHz at the default sensitivity of 250 gives 12500 Hz per volt.
    o.fm = o.lo1 / 1e8 * m->vcoSensitivity;
    return o;
}

uint16_t lmxRegister(SimSynthBoard* m, uint8_t reg)
{
    return simLmx2820_register(&m->lmx, uint8_t(m->base + LMX), reg);
}

uint32_t lmxWide(SimSynthBoard* m, uint8_t high)
{
    // The lower register number holds the upper 16 bits.
    return uint32_t(lmxRegister(m, high)) << 16 | lmxRegister(m, uint8_t(high + 1));
}

// The LMX2820's own loop: 100 MHz (doubled by R11 bit 4) x MULT (R12 bits
// 10-12) over R pre (R14 bits 0-11) and R (R13 bits 5-12), N (R36) with
// NUM (R42/43) over DEN (R38/39).
double lmxVco(SimSynthBoard* m)
{
    const double doubler = (lmxRegister(m, 11) >> 4 & 1) ? 2.0 : 1.0;
    const int mult = lmxRegister(m, 12) >> 10 & 7;
    const int preR = lmxRegister(m, 14) & 0xFFF;
    const int postR = lmxRegister(m, 13) >> 5 & 0xFF;
    // A register file without R dividers gives 0 Hz, which decode4 treats as out of range and
    // therefore unlocked.
    if (preR == 0 || postR == 0)
        return 0.0;
    const double pfd = LMX_REFERENCE_HZ * doubler * (mult > 1 ? mult : 1) / preR / postR;
    const uint32_t den = lmxWide(m, 38), num = lmxWide(m, 42);
    // With R dividers of 1, no doubler and no multiplier the phase detector runs at 100 MHz; N 80
    // with 1 over 2 then gives 8.05 GHz. A denominator of 0 means no fraction.
    return pfd * ((lmxRegister(m, 36) & 0x7FFF) + (den != 0 ? double(num) / den : 0.0));
}

// Output A of the LMX2820: R78 bits 0-1 (0 channel divider, 1 VCO, 2
// doubler), the divider 2 << R32 bits 6-8.
double lmxOutputA(SimSynthBoard* m, double vco)
{
    const int source = lmxRegister(m, 78) & 3;
    // The divider starts at 2: a field of 2 divides by 8, so 8 GHz comes out as 1 GHz.
    if (source == 0)
        return vco / double(2 << (lmxRegister(m, 32) >> 6 & 7));
    return source == 2 ? 2 * vco : vco;
}

// Board 4's spectrum-path conversion frequency where the NCO is the loop's
// reference (see the header); 0 elsewhere: the LOs give it.
double conversion4(const SimSynthBoard* m, bool ncoIsReference, double nco)
{
    if (!ncoIsReference)
        return 0.0;
    return m->ncoMovedSinceLoop ? nco : m->loopOutputHz;
}

// Board 4's plans backwards.
Outputs decode4(SimSynthBoard* m)
{
    Outputs o;
    const double nco = ncoHz(m);
    if (bit(m, 14) && bit(m, 7)) {
        // Bit 22 takes precedence over bit 6. With neither set the loop has no reference, and the
        // VCO decodes to 0 Hz.
        const double reference = bit(m, 22) ? CLOCK_HZ : bit(m, 6) ? nco : 0.0;
        const int n = field(m, 33, false), r = field(m, 41, true);
        m->vcoHz = r > 0 ? reference * n / r : 0.0;
    } else {
        m->vcoHz = lmxVco(m);
    }
    // Unlike on board 3, 0 Hz is out of range here, so the lock field reads 0 until a loop is set
    // up.
    m->vcoInRange = m->vcoHz >= LMX_VCO_MIN_HZ && m->vcoHz <= LMX_VCO_MAX_HZ;
    const double outA = lmxOutputA(m, m->vcoHz);
    const bool lfOn = bit(m, 1) && bit(m, 9), hfOn = bit(m, 5) && bit(m, 8);
    // Bit 30 moves output A from the HF to the LF output, which silences HF. The NCO reaches LF
    // only while bit 6 is clear, because with it set the NCO feeds the phase detector.
    const bool vcoToLf = bit(m, 30), ddsToLf = bit(m, 13) && !bit(m, 6);
    const double hf = hfOn && !vcoToLf ? outA : 0.0;
    const double lf = !lfOn ? 0.0 : vcoToLf ? outA : ddsToLf ? nco : 0.0;
    // LF counts as LO1 when it is alone and as LO2 beside a running HF output.
    o.lo1 = hf != 0.0 ? hf : lf;
    o.lo2 = hf != 0.0 ? lf : 0.0;
    o.fm = o.lo1 / 1e8 * m->vcoSensitivity;
    o.conversion = conversion4(m, bit(m, 14) && bit(m, 7) && !bit(m, 22) && bit(m, 6), nco);
    return o;
}

// The outputs to the simulated DUT's channel (called without the record's
// lock). Only the DUT model's lock is taken: a frame ends under the SoC's
// lock, and the instrument's table (where the analog model would be looked
// up) is locked before the SoC's at power-up.
void publish(SimSynthBoard* m, const Outputs& o)
{
    // Edits just these fields in place; the rest of the channel's state stays as it was.
    dutModel_editChannel(m->channel, [&](DutChannelState& c) {
        c.lo1Hz = o.lo1;
        c.lo2Hz = o.lo2;
        c.fmSensitivityHzPerV = o.fm;
        c.spectrumConversionHz = o.conversion;
    });
}

int adcIndex(int offset)
{
    return offset == REF_ADC ? 0 : offset == VCO_ADC ? 1 : -1;
}

void frameBegin(void* p, uint8_t address)
{
    auto* m = static_cast<SimSynthBoard*>(p);
    Lock lock(m->mutex);
    m->offset = address - m->base;
    m->bytes.clear();
    if (m->offset == NCO)
        simAd9164_ops.frameBegin(&m->nco, address);
    if (m->offset == LMX && !m->board3)
        simLmx2820_ops.frameBegin(&m->lmx, address);
    const int adc = adcIndex(m->offset);
    if (adc >= 0) {
        // The model's code comes first, a code set by a test replaces it, and next() draws the
        // answer. Board 4's ADCs start from the locked code whatever its VCO does.
        uint16_t model = SIM_SYNTH_LOCKED_CODE;
        if (m->board3 && adc == 1 && !m->vcoInRange)
            model = SIM_SYNTH_UNLOCKED_CODE;
        if (m->codes[adc] != SIM_SYNTH_NO_CODE)
            model = uint16_t(m->codes[adc]);
        m->adc[adc].constant = model;
        // The answer is fixed as the frame opens, so both of its bytes belong to one code even if
        // a test sets another one meanwhile.
        m->answer = m->adc[adc].next();
    }
}

uint8_t byte(void* p, uint8_t mosi, bool read)
{
    auto* m = static_cast<SimSynthBoard*>(p);
    Lock lock(m->mutex);
    const int position = int(m->bytes.size());
    // Recorded before any forwarding, so the last-frame log also covers the embedded chips. The
    // position is taken beforehand and is 0 for the first byte.
    m->bytes.push_back(mosi);
    if (m->offset == NCO)
        return simAd9164_ops.byte(&m->nco, mosi, read);
    if (m->offset == LMX && !m->board3)
        return simLmx2820_ops.byte(&m->lmx, mosi, read);
    if (adcIndex(m->offset) >= 0)
        return simAd7940_frameByte(m->answer, position);
    return 0;
}

void frameEnd(void* p)
{
    auto* m = static_cast<SimSynthBoard*>(p);
    Outputs o;
    bool changed = false;
    {
        Lock lock(m->mutex);
        // An end without an open frame finds offset -1 and changes nothing.
        if (m->offset < 0 || m->offset >= SIM_SYNTH_OFFSETS)
            return;
        m->last[m->offset] = m->bytes;
        if (m->offset == NCO)
            simAd9164_ops.frameEnd(&m->nco);
        if (m->offset == LMX && !m->board3)
            simLmx2820_ops.frameEnd(&m->lmx);
        // The register takes a frame of exactly 7 bytes, the highest first: wire byte 0 becomes
        // image[6], which holds bits 48-55. A frame of another length is logged but leaves the
        // image alone.
        if (m->offset == REGISTER && m->bytes.size() == SIM_SYNTH_REGISTER_BYTES)
            for (int i = 0; i < SIM_SYNTH_REGISTER_BYTES; ++i)
                m->image[i] = m->bytes[SIM_SYNTH_REGISTER_BYTES - 1 - i];
        if (m->offset == REGISTER || m->offset == NCO || (m->offset == LMX && !m->board3)) {
            // The loop is set by the LMX2820's frames; an NCO frame after
            // them moves the DDS (the IS offset).
            const bool loopFrame = m->offset == LMX && !m->board3;
            if (loopFrame)
                m->ncoMovedSinceLoop = false;
            else if (m->offset == NCO)
                m->ncoMovedSinceLoop = true;
            o = m->board3 ? decode(m) : decode4(m);
            if (loopFrame)
                m->loopOutputHz = o.lo1;
            // Uses the vcoInRange that decode4 has just set, so the lock readback follows the
            // frame at once.
            if (!m->board3)
                simLmx2820_setIdleLock(&m->lmx, uint8_t(m->base + LMX), m->vcoInRange ? LMX_LOCKED : 0);
            // The record's copy takes the LO fields; the conversion frequency goes to the DUT
            // model alone.
            m->channelState.lo1Hz = o.lo1;
            m->channelState.lo2Hz = o.lo2;
            m->channelState.fmSensitivityHzPerV = o.fm;
            changed = true;
        }
        m->offset = -1;
    }
    if (changed)
        publish(m, o);
}

const BusChipOps ops = {frameBegin, byte, frameEnd, nullptr, nullptr, nullptr};

// The two model kinds share this code; the template parameter tells the board type, which the
// addresses alone are not asked for.
template <bool Board3>
void* attach(std::span<const uint8_t> addresses)
{
    const std::span<const uint8_t> offsets = Board3 ? std::span<const uint8_t>(OFFSETS3) : std::span<const uint8_t>(OFFSETS4);
    // Also turns away an empty list before addresses[0] is read.
    if (addresses.size() != offsets.size())
        return nullptr;
    for (size_t i = 0; i < addresses.size(); ++i)
        if (addresses[i] != addresses[0] + offsets[i])
            return nullptr;
    auto* m = new SimSynthBoard();
    m->board3 = Board3;
    m->base = addresses[0];
    m->channel = (m->base & 0xF0) == 0x70 ? 1 : 0;
    m->nco.chips[uint8_t(m->base + NCO)];
    if (!Board3)
        m->lmx.chips[uint8_t(m->base + LMX)];
    // A refused attach returns no pointer through which the record could be released later, so it
    // is freed here.
    if (bus_attach(addresses, &ops, m) != 0) {
        delete m;
        return nullptr;
    }
    return m;
}

void release(void* model)
{
    delete static_cast<SimSynthBoard*>(model);
}

}  // namespace

const SimModelKind simSynthBoard3_model = {"synthesiser board 3", attach<true>, release};
const SimModelKind simSynthBoard4_model = {"synthesiser board 4", attach<false>, release};

SimSynthBoard* simSynthBoard_attached(int channel)
{
    // Any channel other than 1 is looked up as channel A. Board 3 is tried first, then board 4.
    const uint8_t base = channel == 1 ? 0x70 : 0x60;
    if (auto* m = sim_instrument_chip<SimSynthBoard>(simSynthBoard3_model, base))
        return m;
    return sim_instrument_chip<SimSynthBoard>(simSynthBoard4_model, base);
}

DutChannelState simSynthBoard_channel(SimSynthBoard* m)
{
    Lock lock(m->mutex);
    return m->channelState;
}

double simSynthBoard_vco(SimSynthBoard* m)
{
    Lock lock(m->mutex);
    return m->vcoHz;
}

std::vector<uint8_t> simSynthBoard_lastFrame(SimSynthBoard* m, int offset)
{
    Lock lock(m->mutex);
    // Returns a copy, so the caller can keep it while new frames arrive; an offset outside the
    // table gives an empty frame.
    return offset >= 0 && offset < SIM_SYNTH_OFFSETS ? m->last[offset] : std::vector<uint8_t>{};
}

SimAd9164* simSynthBoard_nco(SimSynthBoard* m)
{
    // The chip model stays part of the board's record; the caller must not free it or use it after
    // the record is released.
    return &m->nco;
}

SimLmx2820* simSynthBoard_lmx(SimSynthBoard* m)
{
    return &m->lmx;
}

void simSynthBoard_queueCodes(SimSynthBoard* m, int offset, std::span<const uint16_t> codes)
{
    Lock lock(m->mutex);
    const int adc = adcIndex(offset);
    if (adc < 0)
        return;
    // Codes are cut to 14 bits. Offsets other than the two ADCs' are ignored.
    for (uint16_t c : codes)
        m->adc[adc].queued.push_back(uint16_t(c & 0x3FFF));
}

void simSynthBoard_setCode(SimSynthBoard* m, int offset, int code)
{
    Lock lock(m->mutex);
    const int adc = adcIndex(offset);
    // SIM_SYNTH_NO_CODE has to bypass the mask: -1 & 0x3FFF would be 16383, an ordinary code.
    if (adc >= 0)
        m->codes[adc] = code == SIM_SYNTH_NO_CODE ? code : code & 0x3FFF;
}

void simSynthBoard_setVcoSensitivity(SimSynthBoard* m, double hzPerV)
{
    Lock lock(m->mutex);
    // Takes effect with the next frame that triggers a decode; what is already published is not
    // recalculated.
    m->vcoSensitivity = hzPerV;
}

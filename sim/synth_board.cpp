#include "sim/synth_board.h"

#include "sim/bus.h"
#include "sim/instrument.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr int REGISTER = 0;
constexpr int REF_ADC = 3;
constexpr int VCO_ADC = 5;
constexpr int NCO = 6;
constexpr uint8_t OFFSETS[] = {0, 2, 3, 4, 5, 6};
constexpr double CLOCK_HZ = 6e9;  // 100 MHz x 10 x 6: the NCO's and the loop's reference
constexpr double VCO_MIN_HZ = 10.4e9;
constexpr double VCO_MAX_HZ = 20.5e9;
constexpr uint16_t FTW_LOW = 0x114;  // the 48-bit word, 0x114 (low) to 0x119

int bit(const SimSynthBoard* m, int n)
{
    return m->image[n / 8] >> (n % 8) & 1;
}

// A 7-bit divider field, value bit 0 lowest or (msbFirst) value bit 6 lowest.
int field(const SimSynthBoard* m, int low, bool msbFirst)
{
    int v = 0;
    for (int i = 0; i < 7; ++i)
        if (bit(m, msbFirst ? low + 6 - i : low + i))
            v |= 1 << i;
    return v;
}

double ncoHz(SimSynthBoard* m)
{
    const uint8_t address = uint8_t(m->base + NCO);
    uint64_t word = 0;
    for (int i = 5; i >= 0; --i)
        word = word << 8 | simAd9164_register(&m->nco, address, uint16_t(FTW_LOW + i));
    return double(word) * CLOCK_HZ / 281474976710656.0;
}

struct Outputs {
    double lo1 = 0, lo2 = 0, fm = 0;
};

// Board 3's plans backwards (the register of types above 5).
Outputs decode(SimSynthBoard* m)
{
    Outputs o;
    const int d = field(m, 33, false), n = field(m, 41, false), r = field(m, 49, true);
    const double nco = ncoHz(m);
    double lo1 = 0.0;
    m->vcoHz = 0.0;
    if (bit(m, 16) || bit(m, 22)) {
        const double reference = bit(m, 16) ? nco : CLOCK_HZ;
        m->vcoHz = r > 0 ? reference * n / r : 0.0;
        lo1 = d > 0 ? m->vcoHz / d : 0.0;
        if (!bit(m, 16) && bit(m, 13))
            o.lo2 = nco;
    } else if (bit(m, 13)) {
        lo1 = nco;
    }
    m->vcoInRange = m->vcoHz == 0.0 || (m->vcoHz >= VCO_MIN_HZ && m->vcoHz <= VCO_MAX_HZ);
    const bool output = bit(m, 1) || bit(m, 5) || bit(m, 14);
    o.lo1 = output ? lo1 : 0.0;
    o.fm = o.lo1 / 1e8 * m->vcoSensitivity;
    return o;
}

// The outputs to the simulated DUT's channel (called without the record's
// lock). Only the DUT model's lock is taken: a frame ends under the SoC's
// lock, and the instrument's table (where the analog model would be looked
// up) is locked before the SoC's at power-up.
void publish(SimSynthBoard* m, const Outputs& o)
{
    dutModel_editChannel(m->channel, [&](DutChannelState& c) {
        c.lo1Hz = o.lo1;
        c.lo2Hz = o.lo2;
        c.fmSensitivityHzPerV = o.fm;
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
    const int adc = adcIndex(m->offset);
    if (adc >= 0) {
        uint16_t model = SIM_SYNTH_LOCKED_CODE;
        if (m->board3 && adc == 1 && !m->vcoInRange)
            model = SIM_SYNTH_UNLOCKED_CODE;
        if (m->codes[adc] != SIM_SYNTH_NO_CODE)
            model = uint16_t(m->codes[adc]);
        m->adc[adc].constant = model;
        m->answer = m->adc[adc].next();
    }
}

uint8_t byte(void* p, uint8_t mosi, bool read)
{
    auto* m = static_cast<SimSynthBoard*>(p);
    Lock lock(m->mutex);
    const int position = int(m->bytes.size());
    m->bytes.push_back(mosi);
    if (m->offset == NCO)
        return simAd9164_ops.byte(&m->nco, mosi, read);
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
        if (m->offset < 0 || m->offset >= SIM_SYNTH_OFFSETS)
            return;
        m->last[m->offset] = m->bytes;
        if (m->offset == NCO)
            simAd9164_ops.frameEnd(&m->nco);
        if (m->offset == REGISTER && m->bytes.size() == SIM_SYNTH_REGISTER_BYTES)
            for (int i = 0; i < SIM_SYNTH_REGISTER_BYTES; ++i)
                m->image[i] = m->bytes[SIM_SYNTH_REGISTER_BYTES - 1 - i];
        if (m->board3 && (m->offset == REGISTER || m->offset == NCO)) {
            o = decode(m);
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

template <bool Board3>
void* attach(std::span<const uint8_t> addresses)
{
    if (addresses.size() != sizeof OFFSETS)
        return nullptr;
    for (size_t i = 0; i < addresses.size(); ++i)
        if (addresses[i] != addresses[0] + OFFSETS[i])
            return nullptr;
    auto* m = new SimSynthBoard();
    m->board3 = Board3;
    m->base = addresses[0];
    m->channel = (m->base & 0xF0) == 0x70 ? 1 : 0;
    m->nco.chips[uint8_t(m->base + NCO)];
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
    return offset >= 0 && offset < SIM_SYNTH_OFFSETS ? m->last[offset] : std::vector<uint8_t>{};
}

SimAd9164* simSynthBoard_nco(SimSynthBoard* m)
{
    return &m->nco;
}

void simSynthBoard_queueCodes(SimSynthBoard* m, int offset, std::span<const uint16_t> codes)
{
    Lock lock(m->mutex);
    const int adc = adcIndex(offset);
    if (adc < 0)
        return;
    for (uint16_t c : codes)
        m->adc[adc].queued.push_back(uint16_t(c & 0x3FFF));
}

void simSynthBoard_setCode(SimSynthBoard* m, int offset, int code)
{
    Lock lock(m->mutex);
    const int adc = adcIndex(offset);
    if (adc >= 0)
        m->codes[adc] = code == SIM_SYNTH_NO_CODE ? code : code & 0x3FFF;
}

void simSynthBoard_setVcoSensitivity(SimSynthBoard* m, double hzPerV)
{
    Lock lock(m->mutex);
    m->vcoSensitivity = hzPerV;
}

/*
 * Stands in for the chips on one channel's analog board: it keeps the bytes clocked to ten bus
 * addresses as register bits, wiper positions and DAC codes, and turns these into the channel
 * state the simulated DUT works from. frameBegin and byte gather a frame, frameEnd takes it over,
 * and decode then rebuilds the channel and hands it to the DUT model. ADC codes go the other way,
 * worked out as a read frame opens. The record's mutex is taken by the bus callbacks and by the
 * public functions given a record; the inner helpers expect it held and must not lock again.
 */
#include "sim/analog_board.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/bus.h"
#include "sim/instrument.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr int POWER_DETECTOR = 1;
constexpr int CLAMP_POTS = 3;   // pots 5, 6
constexpr int AQ_POTS = 4;      // pots 3, 4
constexpr int FILTER_POTS = 5;  // pots 1, 2
constexpr int TUNE_ADC = 6;
constexpr int DUT_TUNE_DAC = 7;
constexpr int DUT_TUNE_ON_BIT = 26;
constexpr int ATTENUATOR_1 = 8;
constexpr int ATTENUATOR_2 = 9;
constexpr uint16_t ADC_MAX = 0x3FFF;
// Lies below the -125 dBm at which the detector's code reaches 0, so a DUT that is off reads as
// code 0.
constexpr double DETECTOR_NO_SIGNAL_DBM = -200.0;
constexpr double POT_OHM = 100000.0;

uint16_t adcCode(double value)
{
    // Written as a negated comparison so that NaN also gives 0 and does not reach the conversion
    // to an integer.
    if (!(value > 0))
        return 0;
    return value >= ADC_MAX ? ADC_MAX : uint16_t(std::lround(value));
}

int bit(const SimAnalogBoard* m, int n)
{
    return m->image[n / 8] >> (n % 8) & 1;
}

// Inverse of the board's clamp wiper formula.
double clampVoltage(const SimAnalogBoard* m, int pot)
{
    // pot counts from 0, so 4 is pot 5. At midscale, 512, the 4B formula gives about 7.98 V and
    // the 4A one about 8.04 V.
    const double wiper = m->wipers[pot];
    return m->rev4B ? (wiper - 1024) * -28.03 / 1023 - 6.05 : (wiper - 1023) * -29.98 / 1023 - 6.94;
}

double dutTuneVoltage(const SimAnalogBoard* m)
{
    return m->dutTuneCode * 26.28054 / 65535 - 5.26629;
}

// The wiper-to-A resistance of a 100 kOhm pot.
double resistance(uint16_t wiper)
{
    // Falls as the wiper rises: 0 gives 100 kOhm, 512 gives 50 kOhm and 1023 still leaves about 98
    // ohm.
    return (1024 - wiper) * POT_OHM / 1024;
}

// The filtered IF paths add their own 20 dB: the band-pass paths, the
// 5 MHz one only with its amplifier on (bit 45 clear); DC adds nothing.
int filteredGain(const SimAnalogBoard* m)
{
    if (bit(m, 36) && bit(m, 37))
        return 0;
    const bool fiveMhz = !bit(m, 47) && !bit(m, 33) && !bit(m, 32) && !bit(m, 38) && bit(m, 39);
    if (fiveMhz)
        return bit(m, 45) ? 0 : 20;
    return 20;
}

int capacitor(const SimAnalogBoard* m)
{
    // Capacitor 0: 8..11 all set; 1..4: one of 10, 8, 9, 11 cleared.
    static constexpr int CLEARED[] = {-1, 10, 8, 9, 11};
    // The -1 of capacitor 0 equals no bit number, so all four bits must be set there. Two clear
    // bits, or the all-zero register at power-up, match no entry and give -1.
    for (int c = 0; c < 5; ++c) {
        bool match = true;
        for (int b = 8; b <= 11; ++b)
            match = match && bit(m, b) == (b == CLEARED[c] ? 0 : 1);
        if (match)
            return c;
    }
    return -1;
}

int prescaler(const SimAnalogBoard* m)
{
    if (!bit(m, 56))
        return 1;
    // The three bits fill up from bit 57: 1, 3 and 7 select 2, 4 and 8, and other patterns count
    // as no division.
    const int ratio = bit(m, 57) | bit(m, 58) << 1 | bit(m, 59) << 2;
    return ratio == 1 ? 2 : ratio == 3 ? 4 : ratio == 7 ? 8 : 1;
}

int channelOf(const SimAnalogBoard* m)
{
    return m->base == 0xB0 ? 1 : 0;
}

// Rebuilds the channel from the stored register, wipers and shutdown flags, then passes it on. The
// attenuator steps are not derived here, as setStep has already put them in the record. Call it
// after a change to anything it reads, or the DUT model keeps the old state.
void decode(SimAnalogBoard* m)
{
    DutChannelState& c = m->channel;
    c.preampStages = bit(m, 31) + bit(m, 20);
    c.ifGainDb = 20 * bit(m, 24) + 10 * bit(m, 25) + filteredGain(m);
    c.counterDivider = bit(m, 42) ? 1 : bit(m, 43) ? 4 : bit(m, 44) ? 16 : 32;
    c.prescaler = prescaler(m);
    c.loopClosed = !bit(m, 12);
    c.capacitor = capacitor(m);
    c.mixerHarmonic = bit(m, 67) ? 2 : (bit(m, 68) && !bit(m, 69)) ? 0 : 1;
    const bool mix2 = m->rev4B ? bit(m, 62) && bit(m, 63) : !bit(m, 63);
    c.secondMixerOnLo2 = mix2 && !bit(m, 19);
    c.tuneVoltage = c.loopClosed ? m->loopTuneVoltage : clampVoltage(m, 4);
    c.r1Ohm = resistance(m->wipers[0]);
    c.r2Ohm = resistance(m->wipers[1]);
    c.r3Ohm = resistance(m->wipers[2]);
    c.helperVoltage = (1024 - m->wipers[3]) * 5.0 / 1024;
    c.acquisitionOn = !m->shutdown[2];
    // The DUT model's channel takes the board's part; the LOs are the
    // synthesiser models'.
    dutModel_editChannel(channelOf(m), [&c](DutChannelState& d) {
        // Copied before the whole channel is overwritten, since the DUT model's three LO fields
        // must outlive that.
        const DutChannelState lo = d;
        d = c;
        d.lo1Hz = lo.lo1Hz;
        d.lo2Hz = lo.lo2Hz;
        d.fmSensitivityHzPerV = lo.fmSensitivityHzPerV;
    });
    // The DUT tune output: the AD5760's voltage while bit 26 switches it on.
    dutModel_setTuneOutput(channelOf(m), bit(m, DUT_TUNE_ON_BIT), dutTuneVoltage(m));
}

// What reaches the power detector: a power a test set, else the DUT's.
double detectorInputDbm(const SimAnalogBoard* m)
{
    if (!std::isnan(m->dutPowerDbm))
        return m->dutPowerDbm;
    const DutSettings dut = dutModel_settings();
    return dut.on ? dut.powerDbm : DETECTOR_NO_SIGNAL_DBM;
}

int tuneInput(const SimAnalogBoard* m)
{
    return bit(m, 50) | bit(m, 51) << 1 | bit(m, 52) << 2;
}

uint16_t answerOf(const SimAnalogBoard* m, int offset)
{
    // A code set by a test is returned before the DUT model is asked, so it also hides a stuck
    // tune reading.
    if (m->codes[offset] != SIM_ALG_NO_CODE)
        return uint16_t(m->codes[offset]);
    if (offset == POWER_DETECTOR)
        return simAnalogBoard_detectorCode(detectorInputDbm(m));
    const DutTuneReading reading = dutModel_tuneReading(channelOf(m));
    if (reading.stuck)
        return 0;
    switch (tuneInput(m)) {
    case 0: {
        // Noise is added in ADC counts after the conversion has clamped, so the sum needs a clamp
        // of its own.
        const int code = simAnalogBoard_tuneCode(reading.volts) + reading.noiseCounts;
        return uint16_t(std::clamp(code, 0, int(ADC_MAX)));
    }
    case 3:
        return simAnalogBoard_tuneCode(clampVoltage(m, 5));
    case 4:
        return simAnalogBoard_tuneCode(dutTuneVoltage(m));
    case 7:
        return simAnalogBoard_tuneCode(clampVoltage(m, 4));
    default:
        return 0;
    }
}

// A pair of daisy-chained pots: the first word on the wire is the tail's.
void chainWipers(SimAnalogBoard* m, int headPot)
{
    if (m->length != 4)
        return;
    // Bytes 06 00 05 00 to the clamp pair: the first word, 0x0600, is command 1 with 512 for pot
    // 6, and 0x0500 puts 256 in pot 5.
    const uint16_t words[2] = {uint16_t(m->bytes[2] << 8 | m->bytes[3]), uint16_t(m->bytes[0] << 8 | m->bytes[1])};
    for (int i = 0; i < 2; ++i) {
        const int command = words[i] >> 10 & 0xF;
        if (command == 1)  // write the wiper
            m->wipers[headPot + i] = uint16_t(words[i] & 0x3FF);
        else if (command == 8)  // shutdown (bit 0) or normal mode
            m->shutdown[headPot + i] = words[i] & 1;
    }
}

void dutTuneWord(SimAnalogBoard* m)
{
    if (m->length != 3)
        return;
    // A new code takes two frames: 18 00 00 makes 32768 pending, and 40 00 01 moves it to the
    // output, about 7.87 V.
    const uint32_t word = uint32_t(m->bytes[0]) << 16 | uint32_t(m->bytes[1]) << 8 | m->bytes[2];
    const uint32_t reg = word >> 20 & 0xF;
    if (reg == 1)
        m->dutTunePending = word >> 4 & 0xFFFF;
    else if (reg == 4 && (word & 1))  // software load
        m->dutTuneCode = m->dutTunePending;
}

// ---- the bus side
void frameBegin(void* chip, uint8_t address)
{
    auto* m = static_cast<SimAnalogBoard*>(chip);
    Lock lock(m->mutex);
    m->offset = address - m->base;
    m->length = 0;
    // Shifting starts from the current outputs, so the master reads the old contents back while
    // the new ones go in.
    if (m->offset == 0)
        memcpy(m->shifting, m->image, sizeof m->image);
    // The code is fixed as the frame opens. Code 3924 becomes 0x1EA8, sent as 1E and then A8.
    if (m->offset == POWER_DETECTOR || m->offset == TUNE_ADC)
        m->answer = uint16_t(answerOf(m, m->offset) << 1);  // 16 clocks: 0, the code, 0
}

uint8_t byte(void* chip, uint8_t mosi, bool)
{
    auto* m = static_cast<SimAnalogBoard*>(chip);
    Lock lock(m->mutex);
    const int at = m->length;
    if (m->length < int(sizeof m->bytes))
        m->bytes[m->length++] = mosi;
    if (m->offset == 0) {
        // Each byte pushes the register on; the last one ends in byte 0.
        uint8_t out = m->shifting[SIM_ALG_REGISTER_BYTES - 1];
        memmove(m->shifting + 1, m->shifting, SIM_ALG_REGISTER_BYTES - 1);
        m->shifting[0] = mosi;
        return out;
    }
    if (m->offset == POWER_DETECTOR || m->offset == TUNE_ADC)
        return at == 0 ? uint8_t(m->answer >> 8) : at == 1 ? uint8_t(m->answer) : 0;
    return 0;
}

void setStep(SimAnalogBoard* m, int offset, uint8_t value)
{
    if (offset == ATTENUATOR_1)
        m->channel.attenuator1Steps = value & 0x3F;
    else
        m->channel.attenuator2Steps = value & 0x3F;
}

void frameEnd(void* chip)
{
    auto* m = static_cast<SimAnalogBoard*>(chip);
    Lock lock(m->mutex);
    if (m->offset < 0 || m->offset >= SIM_ALG_CHIPS)
        return;
    m->frames[m->offset]++;
    switch (m->offset) {
    case 0:
        // The outputs change only here, so decode does not see a half-shifted register.
        memcpy(m->image, m->shifting, sizeof m->image);
        break;
    case CLAMP_POTS:
        chainWipers(m, 4);
        break;
    case AQ_POTS:
        chainWipers(m, 2);
        break;
    case FILTER_POTS:
        chainWipers(m, 0);
        break;
    case DUT_TUNE_DAC:
        dutTuneWord(m);
        break;
    case ATTENUATOR_1:
    case ATTENUATOR_2:
        if (m->length == 1)
            setStep(m, m->offset, m->bytes[0]);
        break;
    default:
        break;
    }
    decode(m);
    m->offset = -1;
}

// The DAT-31 also takes its byte latched (its other mode).
void latch(void* chip, uint8_t address, const uint8_t* bytes, size_t n)
{
    auto* m = static_cast<SimAnalogBoard*>(chip);
    Lock lock(m->mutex);
    // Only the first attenuator listens to a strobe, and of the bytes shifted the last one counts.
    if (address - m->base == ATTENUATOR_1 && n >= 1) {
        setStep(m, ATTENUATOR_1, bytes[n - 1]);
        decode(m);
    }
}

// byteAt stays null, so a frame that moves between the board's addresses counts wholly for the
// offset it opened on.
const BusChipOps ops = {frameBegin, byte, frameEnd, latch, nullptr, nullptr};

// Needs ten consecutive addresses in rising order and gives null otherwise. The DUT model's
// channel is not touched here; it first hears from the board at a later decode or setLo.
template <bool Rev4B>
void* attach(std::span<const uint8_t> addresses)
{
    if (addresses.size() != SIM_ALG_CHIPS)
        return nullptr;
    for (size_t i = 0; i < addresses.size(); ++i)
        if (addresses[i] != addresses[0] + i)
            return nullptr;
    auto* m = new SimAnalogBoard();
    m->rev4B = Rev4B;
    m->base = addresses[0];
    if (bus_attach(addresses, &ops, m) != 0) {
        delete m;
        return nullptr;
    }
    return m;
}

// The bus table holds a bare pointer to the record, so the board has to be off the bus before
// this.
void release(void* model)
{
    delete static_cast<SimAnalogBoard*>(model);
}

}  // namespace

const SimModelKind simAnalogBoard4A_model = {"analog board 4A", attach<false>, release};
const SimModelKind simAnalogBoard4B_model = {"analog board 4B", attach<true>, release};

uint16_t simAnalogBoard_tuneCode(double volts)
{
    // 16384 / 4.096 is 4000 codes per volt at the ADC: 0 V gives 3924, and from about 23.3 V on
    // the code stays at 16383.
    return adcCode(((volts + 7.04) * 4.01 / 30 + 0.04) * 16384 / 4.096);
}

uint16_t simAnalogBoard_detectorCode(double dBm)
{
    return adcCode((dBm + 125) * 0.0195 * 16384 / 5 / 2);
}

SimAnalogBoard* simAnalogBoard_attached(int channel)
{
    const uint8_t base = channel == 1 ? 0xB0 : 0xA0;
    if (auto* m = sim_instrument_chip<SimAnalogBoard>(simAnalogBoard4A_model, base))
        return m;
    return sim_instrument_chip<SimAnalogBoard>(simAnalogBoard4B_model, base);
}

DutChannelState simAnalogBoard_channel(SimAnalogBoard* m)
{
    Lock lock(m->mutex);
    return m->channel;
}

// Both copies are written because decode leaves the LO fields of the DUT model's channel alone.
void simAnalogBoard_setLo(SimAnalogBoard* m, double lo1Hz, double lo2Hz, double fmHzPerV)
{
    Lock lock(m->mutex);
    m->channel.lo1Hz = lo1Hz;
    m->channel.lo2Hz = lo2Hz;
    m->channel.fmSensitivityHzPerV = fmHzPerV;
    dutModel_editChannel(channelOf(m), [=](DutChannelState& d) {
        d.lo1Hz = lo1Hz;
        d.lo2Hz = lo2Hz;
        d.fmSensitivityHzPerV = fmHzPerV;
    });
}

void simAnalogBoard_setLoopTuneVoltage(SimAnalogBoard* m, double volts)
{
    Lock lock(m->mutex);
    // Kept even while the loop is open; decode uses it once register bit 12 is clear.
    m->loopTuneVoltage = volts;
    decode(m);
}

void simAnalogBoard_setDutPower(SimAnalogBoard* m, double dBm)
{
    Lock lock(m->mutex);
    m->dutPowerDbm = dBm;
}

void simAnalogBoard_setCode(SimAnalogBoard* m, int offset, int code)
{
    Lock lock(m->mutex);
    // The sentinel is tested before masking, which would turn -1 into the valid code 16383.
    if (offset == POWER_DETECTOR || offset == TUNE_ADC)
        m->codes[offset] = code == SIM_ALG_NO_CODE ? code : code & ADC_MAX;
}

int simAnalogBoard_bit(SimAnalogBoard* m, int n)
{
    Lock lock(m->mutex);
    return n >= 0 && n < 8 * SIM_ALG_REGISTER_BYTES ? bit(m, n) : 0;
}

int simAnalogBoard_tuneInput(SimAnalogBoard* m)
{
    Lock lock(m->mutex);
    return tuneInput(m);
}

double simAnalogBoard_dutTuneVoltage(SimAnalogBoard* m)
{
    Lock lock(m->mutex);
    return dutTuneVoltage(m);
}

double simAnalogBoard_clampVoltage(SimAnalogBoard* m, int which)
{
    Lock lock(m->mutex);
    return clampVoltage(m, which == 0 ? 4 : 5);
}

int simAnalogBoard_frames(SimAnalogBoard* m, int offset)
{
    Lock lock(m->mutex);
    return offset >= 0 && offset < SIM_ALG_CHIPS ? m->frames[offset] : 0;
}

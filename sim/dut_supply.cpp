/*
 * Simulates a two-output power supply as a bus device. The bytes of a frame are collected from
 * frameBegin to frameEnd, and the end of the frame latches them into the control register or a DAC
 * code and sends the resulting voltages to the DUT model. Current readings go the other way:
 * frameBegin fixes the answer and byte hands it out. Bus callbacks and test accessors share one
 * SimDutSupply under its mutex, and the helpers that compute voltages and readings take no lock
 * themselves.
 */
#include "sim/dut_supply.h"

#include <algorithm>
#include <cmath>

#include "sim/bus.h"
#include "sim/dut_model.h"
#include "sim/instrument.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr uint8_t BIT_OUTPUT1 = 1u << 1;
constexpr uint8_t BIT_OUTPUT2 = 1u << 0;
constexpr uint8_t BIT_RELAY_LOW = 1u << 7;
constexpr int ADC_MAX = 0x3FFF;
// The built-in current-reading entries: 200.1 at 0 A, 32664.8 at 1 A.
constexpr double READING_ZERO = 200.1;
// The slope 32664.8 - 200.1. With it the 14-bit reading saturates at about 0.498 A.
constexpr double READING_PER_AMPERE = 32464.7;

// Entry 0 (volts x to DAC code y) of the built-in supply calibration.
struct VoltageLine {
    double x1, y1, x2, y2;
};
constexpr VoltageLine STANDARD_LINE = {0.26575, 1000.0, 5.0425, 15000.0};
constexpr VoltageLine LINE_12V_1A = {0.5, 1600.0, 16.0, 18190.0};

// Gives the array index, 0 for output 1. Addresses other than output 1's fall to index 1, so
// callers check the address first.
int outputAt(uint8_t address)
{
    return address == SIM_SUPPLY_DAC_1 || address == SIM_SUPPLY_ADC_1 ? 0 : 1;
}

bool isOn(const SimDutSupply* m, int output)
{
    const uint8_t bit = output == 0 ? BIT_OUTPUT1 : BIT_OUTPUT2;
    // The relay bit overrides both enable bits: image 0x03 turns both outputs on, 0x83 neither.
    return (m->image & bit) && !(m->image & BIT_RELAY_LOW);
}

double voltageOf(const SimDutSupply* m, int output)
{
    if (!isOn(m, output))
        return 0.0;
    const VoltageLine& l = m->supply12V ? LINE_12V_1A : STANDARD_LINE;
    const double c = m->dacCode[output];
    // Linear interpolation from code back to volts. On the standard line code 8000 lies halfway
    // between 1000 and 15000 and gives 2.654 V; code 0 would give -0.075 V and is raised to 0.
    return std::max(0.0, ((l.y2 - c) * l.x1 + (c - l.y1) * l.x2) / (l.y2 - l.y1));
}

uint16_t readingOf(const SimDutSupply* m, int output)
{
    // Output 2 carries no modelled load, so it reads round(200.1) = 200. Output 1 at 0.1 A reads
    // 3447.
    const double amperes = output == 0 && isOn(m, 0) ? dutModel_settings().supplyCurrentA : 0.0;
    const double code = std::round(READING_ZERO + amperes * READING_PER_AMPERE);
    return uint16_t(std::clamp(code, 0.0, double(ADC_MAX)));
}

// The DUT sees both outputs' voltages after every frame that may move them.
void pushVoltages(const SimDutSupply* m)
{
    dutModel_setSupplyVoltage(1, voltageOf(m, 0));
    dutModel_setSupplyVoltage(2, voltageOf(m, 1));
}

void frameBegin(void* p, uint8_t address)
{
    auto* m = static_cast<SimDutSupply*>(p);
    Lock lock(m->mutex);
    m->address = address;
    m->bytes.clear();
    if (address == SIM_SUPPLY_ADC_1 || address == SIM_SUPPLY_ADC_2) {
        const int output = outputAt(address);
        SimAd7940Codes& q = m->adc[output];
        // Chosen once per frame, so both bytes belong to one sample even if a test changes the
        // code in between.
        if (!q.queued.empty())
            m->answer = q.next();
        else
            m->answer = m->codes[output] != SIM_SUPPLY_NO_CODE ? uint16_t(m->codes[output]) : readingOf(m, output);
    }
}

uint8_t byte(void* p, uint8_t mosi, bool)
{
    auto* m = static_cast<SimDutSupply*>(p);
    Lock lock(m->mutex);
    // Taken before the push, so the first byte of a frame has position 0.
    const int position = int(m->bytes.size());
    m->bytes.push_back(mosi);
    if (m->address == SIM_SUPPLY_ADC_1 || m->address == SIM_SUPPLY_ADC_2)
        return simAd7940_frameByte(m->answer, position);
    return 0;
}

void frameEnd(void* p)
{
    auto* m = static_cast<SimDutSupply*>(p);
    Lock lock(m->mutex);
    // The last bytes of the frame count. For a DAC, 0xDF 0x40 masked with 0x3FFF stores 0x1F40 =
    // 8000.
    const std::vector<uint8_t>& b = m->bytes;
    if (m->address == SIM_SUPPLY_REGISTER && !b.empty()) {
        m->image = b.back();
    } else if ((m->address == SIM_SUPPLY_DAC_1 || m->address == SIM_SUPPLY_DAC_2) && b.size() >= 2) {
        // 16 clocks: the two power-down bits, then the 14-bit code.
        m->dacCode[outputAt(m->address)] = uint16_t((b[b.size() - 2] << 8 | b.back()) & ADC_MAX);
    } else {
        // ADC frames, empty frames and one-byte DAC frames change no output, so nothing is pushed.
        return;
    }
    // The mutex is still held here and is not recursive, so the DUT model must not call back into
    // this supply's accessors.
    pushVoltages(m);
}

const BusChipOps supplyOps = {frameBegin, byte, frameEnd, nullptr, nullptr, nullptr};

int attach(SimDutSupply* m, std::span<const uint8_t> addresses)
{
    return bus_attach(addresses, &supplyOps, m);
}

void setupStandard(SimDutSupply* m, std::span<const uint8_t>)
{
    pushVoltages(m);
}

void setup12V(SimDutSupply* m, std::span<const uint8_t>)
{
    // Set before the push, because voltageOf picks its calibration line by this flag.
    m->supply12V = true;
    pushVoltages(m);
}

}  // namespace

SimDutSupply* simDutSupply_attached(void)
{
    // Both kinds use the same record type, so callers need not know which supply is attached.
    if (void* m = sim_instrument_model(simDutSupply_model, SIM_SUPPLY_REGISTER))
        return static_cast<SimDutSupply*>(m);
    return sim_instrument_chip<SimDutSupply>(simDutSupply12V_model, SIM_SUPPLY_REGISTER);
}

uint8_t simDutSupply_register(SimDutSupply* m)
{
    Lock lock(m->mutex);
    return m->image;
}

uint16_t simDutSupply_dacCode(SimDutSupply* m, int output)
{
    Lock lock(m->mutex);
    // Callers count outputs from 1, the arrays from 0; a number other than 2 selects output 1.
    return m->dacCode[output == 2 ? 1 : 0];
}

double simDutSupply_voltage(SimDutSupply* m, int output)
{
    Lock lock(m->mutex);
    return voltageOf(m, output == 2 ? 1 : 0);
}

void simDutSupply_setAdcCode(SimDutSupply* m, int output, int code)
{
    Lock lock(m->mutex);
    m->codes[output == 2 ? 1 : 0] = code;
}

void simDutSupply_queueAdcCodes(SimDutSupply* m, int output, std::span<const uint16_t> codes)
{
    Lock lock(m->mutex);
    // Appended behind codes still waiting, so earlier ones are answered first.
    for (uint16_t c : codes)
        m->adc[output == 2 ? 1 : 0].queued.push_back(c);
}

// The kinds share record and bus callbacks; only the setup step, and with it the calibration line,
// differs.
const SimModelKind simDutSupply_model = sim_heapModelKind<SimDutSupply, attach, setupStandard>("DUT supply");
const SimModelKind simDutSupply12V_model = sim_heapModelKind<SimDutSupply, attach, setup12V>("DUT supply 12 V");

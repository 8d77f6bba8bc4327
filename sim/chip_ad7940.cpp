/*
 * Answers each bus frame with one code, fetched when the frame begins and kept until the next one,
 * so both bytes belong to the same code even if a test changes the constant in between. The
 * setters and the bus callbacks share the model's mutex.
 */
#include "sim/chip_ad7940.h"

#include "sim/bus.h"

uint16_t SimAd7940Codes::next()
{
    if (queued.empty())
        return constant;
    const uint16_t code = queued.front();
    queued.pop_front();
    return code;
}

uint8_t simAd7940_frameByte(uint16_t code, int position)
{
    // The mask drops the two top bits, which leaves the leading zero: 0x2001 becomes 0x4002, sent
    // as 40 and then 02.
    const uint32_t word = uint32_t(code & 0x3FFF) << 1;
    return position == 0 ? uint8_t(word >> 8) : position == 1 ? uint8_t(word) : 0;
}

namespace {
void frameBegin(void* p, uint8_t address)
{
    auto* m = static_cast<SimAd7940*>(p);
    std::lock_guard<std::mutex> lock(m->mutex);
    m->address = address;
    m->position = 0;
    m->answer = m->codes[address].next();
}

uint8_t byte(void* p, uint8_t, bool)
{
    auto* m = static_cast<SimAd7940*>(p);
    std::lock_guard<std::mutex> lock(m->mutex);
    return simAd7940_frameByte(m->answer, m->position++);
}

const BusChipOps ad7940Ops = {frameBegin, byte, nullptr, nullptr, nullptr, nullptr};
}  // namespace

int simAd7940_attach(SimAd7940* model, std::span<const uint8_t> addresses)
{
    return bus_attach(addresses, &ad7940Ops, model);
}

void simAd7940_setCode(SimAd7940* model, uint8_t address, uint16_t code)
{
    std::lock_guard<std::mutex> lock(model->mutex);
    model->codes[address].constant = code;
}

void simAd7940_queueCodes(SimAd7940* model, uint8_t address, std::span<const uint16_t> codes)
{
    // Held over the whole loop, so no frame can begin with half of the batch queued.
    std::lock_guard<std::mutex> lock(model->mutex);
    for (uint16_t c : codes)
        model->codes[address].queued.push_back(c);
}

const SimModelKind simAd7940_model = sim_heapModelKind<SimAd7940, simAd7940_attach>("AD7940");

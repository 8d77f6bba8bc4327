/*
 * Decodes frames byte by byte: the first two bytes build the command, and each later one reads or
 * writes a register one below the last. Register values outlive the frame, while position and
 * command restart when a frame begins. A malformed frame does not fail on the bus; it leaves a
 * text that a test collects afterwards.
 */
#include "sim/chip_ad9164.h"

#include <cstdio>

#include "sim/bus.h"

namespace {
constexpr uint16_t kRead = 0x8000;
constexpr uint8_t kResetBits = 0x81;

void anomaly(SimAd9164* m, const char* what)
{
    char text[96];
    snprintf(text, sizeof text, "AD9164 %02x: %s (address 0x%03x)", m->address, what, unsigned(m->command & 0x7FFF));
    m->anomalies.push_back(text);
}

void frameBegin(void* p, uint8_t address)
{
    auto* m = static_cast<SimAd9164*>(p);
    std::lock_guard<std::mutex> lock(m->mutex);
    m->address = address;
    m->position = 0;
    m->command = 0;
}

uint8_t byte(void* p, uint8_t mosi, bool read)
{
    auto* m = static_cast<SimAd9164*>(p);
    std::lock_guard<std::mutex> lock(m->mutex);
    // Advances for refused bytes too, so a later byte's register still follows from its place in
    // the frame.
    int at = m->position++;
    if (at < 2) {
        if (read)
            anomaly(m, "read byte in the address");
        m->command = uint16_t(at == 0 ? mosi << 8 : m->command | mosi);
        return 0;
    }
    bool reading = (m->command & kRead) != 0;
    // With command 0x8005 the third byte (at = 2) reads register 5 and the fourth register 4.
    int reg = int(m->command & 0x7FFF) - (at - 2);
    if (reading != read) {
        anomaly(m, reading ? "write byte inside a read" : "read byte inside a write");
        return 0;
    }
    if (reg < 0) {
        anomaly(m, "stream below register 0");
        return 0;
    }
    auto& file = m->chips[m->address];
    if (reading) {
        // A lookup with find leaves the map as it is; indexing would add an entry for each
        // register read.
        auto it = file.find(uint16_t(reg));
        return it == file.end() ? 0 : it->second;
    }
    // Writing 0xBD to register 0 stores 0x3C.
    file[uint16_t(reg)] = reg == 0 ? uint8_t(mosi & ~kResetBits) : mosi;
    return 0;
}

void frameEnd(void* p)
{
    auto* m = static_cast<SimAd9164*>(p);
    std::lock_guard<std::mutex> lock(m->mutex);
    if (m->position < 2)
        anomaly(m, "frame shorter than its address");
    else if (m->position == 2)
        anomaly(m, (m->command & kRead) ? "read without data" : "write without data");
}

}  // namespace

const BusChipOps simAd9164_ops = {frameBegin, byte, frameEnd, nullptr, nullptr, nullptr};

int simAd9164_attach(SimAd9164* model, std::span<const uint8_t> addresses)
{
    for (uint8_t a : addresses)
        model->chips[a];
    return bus_attach(addresses, &simAd9164_ops, model);
}

void simAd9164_setRegister(SimAd9164* model, uint8_t address, uint16_t reg, uint8_t value)
{
    std::lock_guard<std::mutex> lock(model->mutex);
    model->chips[address][uint16_t(reg & 0x7FFF)] = value;
}

uint8_t simAd9164_register(SimAd9164* model, uint8_t address, uint16_t reg)
{
    std::lock_guard<std::mutex> lock(model->mutex);
    auto& file = model->chips[address];
    auto it = file.find(uint16_t(reg & 0x7FFF));
    return it == file.end() ? 0 : it->second;
}

std::vector<std::string> simAd9164_takeAnomalies(SimAd9164* model)
{
    std::lock_guard<std::mutex> lock(model->mutex);
    std::vector<std::string> out;
    // The swap empties the model's list, so an anomaly is handed out once.
    out.swap(model->anomalies);
    return out;
}

const SimModelKind simAd9164_model = sim_heapModelKind<SimAd9164, simAd9164_attach>("AD9164");

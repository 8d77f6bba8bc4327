/*
 * Decodes frames of one register byte and two data bytes. A read fixes its value at the first data
 * byte, while a write is stored when the frame ends, and then only if it had exactly three bytes,
 * so a broken write leaves the register as it was. The readback registers answer from fields that
 * tests set, not from the written array. The helpers anomaly and readValue expect the caller to
 * hold the mutex.
 */
#include "sim/chip_lmx2820.h"

#include <cstdio>

#include "sim/bus.h"

namespace {
constexpr uint8_t kRead = 0x80;
constexpr int kLastRegister = 122;
constexpr int kLastImage = 113;

void anomaly(SimLmx2820* m, const char* what)
{
    char text[96];
    snprintf(text, sizeof text, "LMX2820 %02x: %s (register %u)", m->address, what, unsigned(m->command & 0x7F));
    m->anomalies.push_back(text);
}

uint16_t readValue(SimLmx2820Chip& c, int reg)
{
    switch (reg) {
    // Each read uses up one queued state. Lock 2, capctrl 5 and core 3 give 0x8000 + 0xA0 + 0x0C =
    // 0x80AC.
    case 74: {
        uint8_t lock = c.idleLock;
        if (!c.lockStates.empty()) {
            lock = c.lockStates.front();
            c.lockStates.pop_front();
        }
        return uint16_t(lock << 14 | c.capctrl << 5 | (c.core & 7) << 2);
    }
    case 75: return c.daciset;
    case 76: return c.temperature;
    case 121: return c.r121;
    case 122: return c.r122;
    // R114 to R120 read 0 even after a write, and numbers past the array end here without indexing
    // it.
    default: return reg <= kLastImage ? c.reg[size_t(reg)] : 0;
    }
}

void frameBegin(void* p, uint8_t address)
{
    auto* m = static_cast<SimLmx2820*>(p);
    std::lock_guard<std::mutex> lock(m->mutex);
    m->address = address;
    m->position = 0;
    m->command = 0;
}

uint8_t byte(void* p, uint8_t mosi, bool read)
{
    auto* m = static_cast<SimLmx2820*>(p);
    std::lock_guard<std::mutex> lock(m->mutex);
    int at = m->position++;
    if (at == 0) {
        m->command = mosi;
        if (read)
            anomaly(m, "frame begins with a read");
        if ((mosi & 0x7F) > kLastRegister)
            anomaly(m, "no such register");
        return 0;
    }
    if (m->command & kRead) {
        if (!read) {
            anomaly(m, "write byte inside a read");
            return 0;
        }
        // Fixing the value here gives both halves from one reading and takes one lock state per
        // frame, not one per byte.
        if (at == 1)
            m->value = readValue(m->chips[m->address], m->command & 0x7F);
        return at == 1 ? uint8_t(m->value >> 8) : at == 2 ? uint8_t(m->value) : 0;
    }
    // Data bytes past the second are dropped, which keeps the index inside data; frameEnd reports
    // the wrong length from the position.
    if (read)
        anomaly(m, "read byte inside a write");
    else if (at <= 2)
        m->data[at - 1] = mosi;
    return 0;
}

void frameEnd(void* p)
{
    auto* m = static_cast<SimLmx2820*>(p);
    std::lock_guard<std::mutex> lock(m->mutex);
    // A frame without bytes still has command 0 and so is reported as a write.
    if (m->command & kRead) {
        if (m->position != 3)
            anomaly(m, "read of other than 2 bytes");
        return;
    }
    if (m->position != 3) {
        anomaly(m, "write frame of other than 3 bytes");
        return;
    }
    // Bit 7 is clear here, so the command is the register number. Numbers 123 to 127 were reported
    // at the first byte and must not index the array. Data 0x12, 0x34 is stored as 0x1234.
    if (m->command <= kLastRegister)
        m->chips[m->address].reg[m->command] = uint16_t(m->data[0] << 8 | m->data[1]);
}


template <typename F>
void withChip(SimLmx2820* m, uint8_t address, F&& f)
{
    // The mutex is not recursive, so f must not lock it again. An address not seen before gets a
    // chip with its initial values.
    std::lock_guard<std::mutex> lock(m->mutex);
    f(m->chips[address]);
}
}  // namespace

int simLmx2820_attach(SimLmx2820* model, std::span<const uint8_t> addresses)
{
    for (uint8_t a : addresses)
        model->chips[a];
    return bus_attach(addresses, &simLmx2820_ops, model);
}

void simLmx2820_queueLockStates(SimLmx2820* model, uint8_t address, std::initializer_list<uint8_t> states)
{
    withChip(model, address, [&](SimLmx2820Chip& c) { c.lockStates.insert(c.lockStates.end(), states); });
}

void simLmx2820_setVco(SimLmx2820* model, uint8_t address, uint8_t core, uint8_t capctrl, uint16_t daciset)
{
    withChip(model, address, [&](SimLmx2820Chip& c) {
        c.core = core;
        c.capctrl = capctrl;
        c.daciset = daciset;
    });
}

void simLmx2820_setTemperatureCode(SimLmx2820* model, uint8_t address, uint16_t code)
{
    withChip(model, address, [&](SimLmx2820Chip& c) { c.temperature = code; });
}

void simLmx2820_setIdleLock(SimLmx2820* model, uint8_t address, uint8_t state)
{
    withChip(model, address, [&](SimLmx2820Chip& c) { c.idleLock = state; });
}

void simLmx2820_setFilter(SimLmx2820* model, uint8_t address, uint16_t r121, uint16_t r122)
{
    withChip(model, address, [&](SimLmx2820Chip& c) {
        c.r121 = r121;
        c.r122 = r122;
    });
}

uint16_t simLmx2820_register(SimLmx2820* model, uint8_t address, uint8_t reg)
{
    uint16_t value = 0;
    // Looks at the written array, so for R74 it returns what was written, not the lock word a read
    // frame gets.
    withChip(model, address, [&](SimLmx2820Chip& c) { value = reg <= kLastRegister ? c.reg[reg] : 0; });
    return value;
}

std::vector<std::string> simLmx2820_takeAnomalies(SimLmx2820* model)
{
    std::lock_guard<std::mutex> lock(model->mutex);
    std::vector<std::string> out;
    out.swap(model->anomalies);
    return out;
}

const BusChipOps simLmx2820_ops = {frameBegin, byte, frameEnd, nullptr, nullptr, nullptr};

const SimModelKind simLmx2820_model = sim_heapModelKind<SimLmx2820, simLmx2820_attach>("LMX2820");

// Until the simulated instrument's bus is in the tree, the client's
// replacement functions stand in for it: they see every transfer with the
// slave already masked and write the log lines as the bus would.
#include "chip_bus.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <map>

#include "hw/spi/zrspi.h"

namespace {
struct Bus {
    std::vector<std::string> lines;
    std::map<uint8_t, std::deque<uint8_t>> answers;
    std::map<uint8_t, int> clocks;
    std::map<uint8_t, std::vector<uint8_t>> models;  // the word a model answers
    std::string anomalies;
    bool fail = false;
};
Bus bus;

constexpr uint32_t kLatchMode = 2;

std::string bytesText(const char* prefix, const std::vector<uint8_t>& bytes)
{
    std::string text = prefix;
    for (uint8_t b : bytes) {
        char hex[4];
        snprintf(hex, sizeof hex, " %02x", b);
        text += hex;
    }
    return text;
}

void checkClock(uint8_t address, int digit)
{
    auto it = bus.clocks.find(address);
    if (it != bus.clocks.end() && it->second != digit) {
        char text[64];
        snprintf(text, sizeof text, "frame to %02x with clock m%x, expected m%x\n", address, unsigned(digit),
                 unsigned(it->second));
        bus.anomalies += text;
    }
}

int send(uint32_t slave, int len, uint32_t mode, const uint8_t* buf)
{
    if (bus.fail || buf == nullptr)
        return -1;
    if (len <= 0)
        return 0;  // nothing clocked
    std::vector<uint8_t> wire(buf, buf + len);
    std::vector<uint8_t> inOrder(wire.rbegin(), wire.rend());
    uint8_t address = uint8_t(slave & 0xFF);
    char head[16];
    if (mode == kLatchMode) {
        snprintf(head, sizeof head, "L %02x >", address);
        bus.lines.push_back(bytesText(head, inOrder));
        return 0;
    }
    checkClock(address, int(mode & 0xF));
    snprintf(head, sizeof head, "F %02x m%x >", address, unsigned(mode & 0xF));
    bus.lines.push_back(bytesText(head, inOrder));
    return 0;
}

int recv(uint32_t slave, int, int len, uint32_t mode, uint8_t* buf)
{
    if (bus.fail || buf == nullptr)
        return -1;
    uint8_t address = uint8_t(slave & 0xFF);
    checkClock(address, int(mode & 0xF));
    std::vector<uint8_t> inOrder;
    auto& queue = bus.answers[address];
    if (queue.empty() && bus.models.count(address) != 0) {
        auto& word = bus.models[address];
        queue.insert(queue.end(), word.begin(), word.end());
    }
    for (int i = 0; i < len; ++i) {
        uint8_t b = 0;
        if (!queue.empty()) {
            b = queue.front();
            queue.pop_front();
        }
        inOrder.push_back(b);
        buf[len - 1 - i] = b;  // first byte received at the end
    }
    char head[16];
    snprintf(head, sizeof head, "F %02x m%x <", address, unsigned(mode & 0xF));
    bus.lines.push_back(bytesText(head, inOrder));
    return 0;
}
}  // namespace

namespace chipbus {

void reset()
{
    bus = Bus{};
    zrspiRegisterSendFunction(send);
    zrspiRegisterRecvFunction(recv);
}

std::vector<std::string> log()
{
    return bus.lines;
}

void clearLog()
{
    bus.lines.clear();
}

void answer(uint8_t address, std::initializer_list<uint8_t> bytes)
{
    auto& queue = bus.answers[address];
    queue.insert(queue.end(), bytes);
}

void modelAd7940(uint8_t address, uint16_t code)
{
    uint16_t word = uint16_t(code << 1);
    bus.models[address] = {uint8_t(word >> 8), uint8_t(word)};
}

void modelAd7680(uint8_t address, uint16_t value)
{
    uint32_t word = uint32_t(value) << 5;
    bus.models[address] = {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
}

void modelTc77(uint8_t address, double celsius)
{
    // Steps of 1/16 degree above the three status bits, which read as ones.
    uint16_t word = uint16_t(int16_t(llround(celsius * 16) * 8) | 7);
    bus.models[address] = {uint8_t(word >> 8), uint8_t(word)};
}

void expectClock(uint8_t address, int digit)
{
    bus.clocks[address] = digit;
}

void failTransfers(bool on)
{
    bus.fail = on;
}

std::string anomalies()
{
    return bus.anomalies;
}

}  // namespace chipbus

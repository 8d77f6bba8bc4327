/*
 * Records what the bus sends to a chip and answers its reads from a script. The bus calls the
 * functions in scriptedOps with the ScriptedChip as context. They append to its frames, latches
 * and update count and take bytes from its reply queue, while the test fills the queue and copies
 * the frames out. The callbacks, the queueing and the copy lock the chip's mutex, so bus and test
 * may run on different threads.
 */
#include "sim/scripted_chip.h"

#include "sim/bus.h"

namespace {
void frameBegin(void* c, uint8_t address)
{
    auto* chip = static_cast<ScriptedChip*>(c);
    std::lock_guard<std::mutex> lock(chip->mutex);
    chip->frames.push_back({address, {}, {}});
    chip->inFrame = true;
}

uint8_t byte(void* c, uint8_t mosi, bool read)
{
    auto* chip = static_cast<ScriptedChip*>(c);
    std::lock_guard<std::mutex> lock(chip->mutex);
    // A write returns its own byte, so the single push below records MOSI for writes and the reply
    // for reads.
    uint8_t value = mosi;
    if (read) {
        value = 0x00;
        if (!chip->replies.empty()) {
            value = chip->replies.front();
            chip->replies.pop_front();
        }
    }
    // A byte outside a frame still uses up a reply but is not recorded; the test also keeps back()
    // off an empty vector and off a frame that has ended.
    if (chip->inFrame) {
        chip->frames.back().bytes.push_back(value);
        chip->frames.back().reads.push_back(read);
    }
    return value;
}

void frameEnd(void* c)
{
    auto* chip = static_cast<ScriptedChip*>(c);
    std::lock_guard<std::mutex> lock(chip->mutex);
    chip->inFrame = false;
}

void latch(void* c, uint8_t, const uint8_t* bytes, size_t n)
{
    auto* chip = static_cast<ScriptedChip*>(c);
    std::lock_guard<std::mutex> lock(chip->mutex);
    chip->latches.emplace_back(bytes, bytes + n);
}

void ioUpdate(void* c)
{
    auto* chip = static_cast<ScriptedChip*>(c);
    std::lock_guard<std::mutex> lock(chip->mutex);
    chip->ioUpdates++;
}

const BusChipOps scriptedOps = {frameBegin, byte, frameEnd, latch, ioUpdate, nullptr};
}  // namespace

int scripted_attach(ScriptedChip* chip, std::span<const uint8_t> addresses)
{
    return bus_attach(addresses, &scriptedOps, chip);
}

int scripted_attach(ScriptedChip* chip, std::initializer_list<uint8_t> addresses)
{
    return bus_attach(std::span<const uint8_t>(addresses.begin(), addresses.size()), &scriptedOps, chip);
}

void scripted_attachSpi0(ScriptedChip* chip)
{
    bus_attachSpi0(&scriptedOps, chip);
}

void scripted_queue(ScriptedChip* chip, std::initializer_list<uint8_t> bytes)
{
    scripted_queueBytes(chip, bytes.begin(), bytes.size());
}

void scripted_queueBytes(ScriptedChip* chip, const uint8_t* bytes, size_t n)
{
    std::lock_guard<std::mutex> lock(chip->mutex);
    chip->replies.insert(chip->replies.end(), bytes, bytes + n);
}

// Returns a copy made under the lock, so the caller can walk it while the bus goes on recording.
std::vector<ScriptedFrame> scripted_frames(ScriptedChip* chip)
{
    std::lock_guard<std::mutex> lock(chip->mutex);
    return chip->frames;
}

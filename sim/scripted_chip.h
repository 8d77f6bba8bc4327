// A chip model for tests: attached to any set of bus addresses, it records
// the frames, latches and IO updates it sees and answers reads from queued
// bytes (0x00 once the queue is empty).
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <span>
#include <vector>

struct ScriptedFrame {
    uint8_t address;
    std::vector<uint8_t> bytes;  // MOSI of writes, MISO of reads, in clock order
    std::vector<bool> reads;
};

struct ScriptedChip {
    std::mutex mutex;
    std::deque<uint8_t> replies;
    std::vector<ScriptedFrame> frames;
    std::vector<std::vector<uint8_t>> latches;
    int ioUpdates = 0;
    bool inFrame = false;
};

int scripted_attach(ScriptedChip* chip, std::span<const uint8_t> addresses);
int scripted_attach(ScriptedChip* chip, std::initializer_list<uint8_t> addresses);
void scripted_attachSpi0(ScriptedChip* chip);
void scripted_queue(ScriptedChip* chip, std::initializer_list<uint8_t> bytes);
void scripted_queueBytes(ScriptedChip* chip, const uint8_t* bytes, size_t n);
std::vector<ScriptedFrame> scripted_frames(ScriptedChip* chip);

// The device finder of the maker's PC tool: a UDP socket (port 9998) that
// answers an empty datagram with the instrument's name and serial code.
#pragma once

#include <cstdint>

struct DeviceRecord;

struct ZrsocketBcast {
    int socket;  // -1 when none
    DeviceRecord* device;
};

extern ZrsocketBcast dvqdevFinderSocket;

constexpr int DVQ_FINDER_PORT = 9998;

// The answer datagram: zeros, the name with its bracketed extension at 21
// (byte 50 stays 0), the serial code at 51.
struct DvqFinderAnswer {
    uint8_t reserved0[21];
    char name[30];
    char serial[29];
    uint8_t reserved1[31];
};
static_assert(sizeof(DvqFinderAnswer) == 111, "the PC tool reads 111 bytes");

void zrsocketBcastOpen(ZrsocketBcast* finder, int port, DeviceRecord* device);
// One turn of the finder thread: waits for a datagram and answers it.
void zrsocketBcastHandle(ZrsocketBcast* finder);
void zrsocketBcastClose(ZrsocketBcast* finder);
// Builds the answer (tests look at it directly).
void zrsocketBcast_buildAnswer(DvqFinderAnswer* answer, DeviceRecord* device);

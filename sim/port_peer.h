// The simulated peer of a device port: the other end of the USB cable or
// of the GPIB bus (platform/device_port_wire.h). It listens on the port's
// socket in the instrument root before the firmware opens the device,
// sends data with or without END, triggers, device clears and driver
// signals, and collects what the device sends: answer pieces with their
// "more" mark and driver requests, keeping the last status byte as its
// serial-poll answer. One device at a time; a device that left may be
// followed by another (a restarted firmware).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/instrument_paths.h"

struct PortPeerPiece {
    bool more;  // the device said more of this answer follows
    std::string data;
};

struct PortPeerRequest {
    uint32_t code;
    uint32_t word;     // a word argument (the status byte); 0 without
    std::string text;  // a text argument (the serial number); "" without
};

struct PortPeer {
    std::string path;
    int listenFd = -1;
    int conn = -1;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    int attached = 0;  // devices that connected so far
    bool connected = false;
    bool deviceGone = false;  // the last device closed its end
    std::vector<PortPeerPiece> pieces;  // not yet taken
    std::vector<PortPeerRequest> requests;
    int statusByte = -1;  // the serial-poll answer; -1 before any
    // Called on the peer's thread as things come (the command-line peer
    // prints them); set before listening.
    std::function<void(const PortPeerPiece&)> onPiece;
    std::function<void(const PortPeerRequest&)> onRequest;
    std::function<void(bool attached)> onDevice;
    // A port of another wire form (the front panel's) takes every datagram
    // from the device here, whole, instead of the pieces and requests above.
    std::function<void(std::span<const uint8_t> datagram)> onDatagram;

    PortPeer() = default;
    ~PortPeer();
    PortPeer(const PortPeer&) = delete;
    PortPeer& operator=(const PortPeer&) = delete;
};

// Listens on the socket (an id of the path table, resolved against the
// root); 0, or -1 with a message on standard error (a path too long,
// another peer listening there, ...).
int portpeer_listen(PortPeer* peer, TolvPathId socket);
// The peer leaves: the device sees its port unusable.
void portpeer_close(PortPeer* peer);

bool portpeer_waitConnected(PortPeer* peer, int ms);
bool portpeer_waitGone(PortPeer* peer, int ms);

// Each 0, or -1 when no device is connected.
int portpeer_send(PortPeer* peer, std::string_view data, bool end);
int portpeer_trigger(PortPeer* peer);
int portpeer_clear(PortPeer* peer);
int portpeer_signal(PortPeer* peer, uint32_t source, uint32_t mask);
// One datagram of the port's own form: the header bytes, then the payload.
int portpeer_sendDatagram(PortPeer* peer, std::span<const uint8_t> header, std::string_view payload);

// Waits until a piece without the "more" mark ends in a newline, and takes
// the pieces up to it, joined; false (nothing taken) at the deadline.
bool portpeer_waitAnswer(PortPeer* peer, std::string* answer, int ms);
// The same, the pieces as they came.
bool portpeer_waitAnswerPieces(PortPeer* peer, std::vector<PortPeerPiece>* pieces, int ms);
// Waits until at least n pieces came; false at the deadline.
bool portpeer_waitPieces(PortPeer* peer, size_t n, int ms);
std::vector<PortPeerPiece> portpeer_takePieces(PortPeer* peer);
// Waits until a request with the code came; *out (when given) gets the
// first such.
bool portpeer_waitRequest(PortPeer* peer, uint32_t code, int ms, PortPeerRequest* out = nullptr);
std::vector<PortPeerRequest> portpeer_requests(PortPeer* peer);
int portpeer_statusByte(PortPeer* peer);
// Devices that connected so far.
int portpeer_attached(PortPeer* peer);

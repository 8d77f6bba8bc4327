// The simulated front-panel controller: the other end of /dev/zrhc, in the
// panel's wire form (platform/device_port_wire.h). It listens on the root's
// panel socket before the firmware opens the device, logs every write of the
// firmware with the port it went out on and every driver request in order,
// answers the firmware's own queries on port 1 ("*IDN?\n" with the AT91
// identification, "DIAG:EE:WC?\n" with an EEPROM write-cycle count), and
// sends panel commands on port 2, collecting their answers. Waits have
// deadlines.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/port_peer.h"

// One thing the firmware did: a write (request 0) or a driver request.
struct PanelPeerEvent {
    uint32_t request;  // the request's code; 0 for data
    int port;          // data: its port (0: none selected yet); the receive-port request: the port answered; else -1
    std::string data;
};

struct PanelPeer {
    PortPeer link;  // the socket and the device's coming and going
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<PanelPeerEvent> events;  // not yet taken, in order
    std::string answers;                 // port-2 data not yet taken
    // Set before listening: the answer to "*IDN?\n" on port 1 (empty: none)
    // and to "DIAG:EE:WC?\n" on port 1 (-1: none).
    std::string identification = "HC0000000000\n";
    int eepromCount = -1;
    // Called on the peer's thread as things come (the command-line peer
    // prints them).
    std::function<void(const PanelPeerEvent&)> onEvent;

    PanelPeer() = default;
    ~PanelPeer();
    PanelPeer(const PanelPeer&) = delete;
    PanelPeer& operator=(const PanelPeer&) = delete;
};

// Listens on the root's panel socket; 0, or -1 with a message.
int panelpeer_listen(PanelPeer* peer);
// The panel leaves: the firmware's next write fails.
void panelpeer_close(PanelPeer* peer);
bool panelpeer_waitConnected(PanelPeer* peer, int ms);

// Bytes from the panel on a port (1 answers to the firmware's queries, 2
// panel commands); 0, or -1 without a device.
int panelpeer_send(PanelPeer* peer, int port, std::string_view data);
// A panel command: the text on port 2.
int panelpeer_command(PanelPeer* peer, std::string_view text);
// Waits until the port-2 data holds a newline and takes it up to there;
// false (nothing taken) at the deadline.
bool panelpeer_waitAnswer(PanelPeer* peer, std::string* answer, int ms);
// Waits until a write of exactly this text came on the port.
bool panelpeer_waitData(PanelPeer* peer, int port, std::string_view data, int ms);
// Waits until a request with the code came.
bool panelpeer_waitRequest(PanelPeer* peer, uint32_t code, int ms);
std::vector<PanelPeerEvent> panelpeer_events(PanelPeer* peer);
std::vector<PanelPeerEvent> panelpeer_takeEvents(PanelPeer* peer);
// "0xE00A", "0xE007 1", "1 FREQ 1000000000.0...\n": one event as text.
std::string panelpeer_describe(const PanelPeerEvent& event);

// The command-line peer, for a person: prints what the panel receives
// (requests in brackets) and sends each typed line as a panel command; a
// line "!help" lists the commands, "!quit" leaves. 0, or 1 when it cannot
// listen.
int panelpeer_console(std::FILE* in, std::FILE* out);
// The program around it: the root from TOLV_ROOT, no arguments.
int panelpeer_consoleMain(int argc, char** argv);

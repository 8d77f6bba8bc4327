// The panel test port: an in-process front panel on the device-port seam
// (platform/device_port.h). It stands for /dev/zrhc (other paths go on to
// the ports installed before it), records every write with the port it went
// out on and every driver request, in order, and hands out what a test
// sends as the panel, datagram by datagram, as the host stand-in does: a
// longer one over several reads, the receive-port request answered with the
// port of the last data read, the descriptor readable while something waits
// (so the link thread's select works). A read that finds nothing fails at
// once with EAGAIN. One port for the process; safe between threads.
//
//     panelport_install();                       // the kit's fixtures do this
//     panelport_attach(&zrhc, false);            // an open AT91 panel, no handshake
//     hcupdate_frequencyFixed(device);
//     EXPECT_EQ(panelport_pushes(), "FREQ 1000000000.00000000000000000000\n");
//     panelport_send(2, "*IDN?\n");              // a panel command (a link thread reads it)
//     EXPECT_EQ(panelport_log(), (std::vector<std::string>{"0xE00A", "1 FREQ 1000000000.000...\n"}));
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Zrhc;

// What the firmware did: a write (request 0) or a driver request.
struct PanelPortEvent {
    unsigned long request;  // the request's code; 0 for a write
    int port;               // a write: its port (0 none selected yet); the receive-port request: the port answered; else -1
    std::string data;
};

// Installs the port as the device-port table, empty (again when it is
// installed already); uninstall closes what is still open on it and puts
// back the table it found.
void panelport_install(void);
void panelport_uninstall(void);
struct PanelPortInstall {
    PanelPortInstall() { panelport_install(); }
    ~PanelPortInstall() { panelport_uninstall(); }
};

// Opens the record over the port without the handshake (Zrhc_openDevice),
// as an STM panel or not, and makes it the pushes' record (Zrhcupdate_init).
// Nothing is recorded.
void panelport_attach(Zrhc* hc, bool stm);

// For a fixture's lifetime: the port installed and the pushes' record
// (zrhc) attached as an open panel; closed and uninstalled at the end.
struct TestPanel {
    explicit TestPanel(bool stm = false);
    ~TestPanel();
    TestPanel(const TestPanel&) = delete;
    TestPanel& operator=(const TestPanel&) = delete;
};

// ---- the panel's side
// Bytes the panel sends on a port (1 the push port, 2 panel commands).
void panelport_send(int port, std::string_view data);
// Datagrams sent and not yet read.
size_t panelport_unread(void);
// Runs on every write of the firmware, after it was recorded and outside the
// port's lock (to answer a query, to stop the panel); NULL for none.
void panelport_onWrite(std::function<void(int port, const std::string& data)> hook);
// Every write from now on fails with this errno (0: they succeed again).
void panelport_failWrites(int error);
// Opens fail with this errno (0: they succeed again).
void panelport_failOpens(int error);

// ---- what the firmware did; the take forms empty the record
std::vector<PanelPortEvent> panelport_events(void);
std::vector<PanelPortEvent> panelport_takeEvents(void);
// The port-1 writes, joined: the pushed lines; taken, or left in the record.
std::string panelport_pushes(void);
std::string panelport_pushed(void);
// Every event as text: "0xE00A", "0xE007 1", "1 FREQ ...\n".
std::vector<std::string> panelport_log(void);

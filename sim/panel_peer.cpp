/*
 * Plays the panel's end of the link: each datagram from the firmware becomes an event, is logged
 * under the mutex and, if it is one of two known queries on port 1, gets its answer. Datagrams
 * arrive on the link's own thread while the caller's thread sends and waits; the two share the
 * events and the port-2 text. Callbacks and the two answers must be set before listening, since
 * that starts the thread.
 */
#include "sim/panel_peer.h"

#include <chrono>
#include <cstring>

#include "platform/device_port.h"
#include "platform/device_port_wire.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr char IDENTIFICATION_QUERY[] = "*IDN?\n";
constexpr char EEPROM_QUERY[] = "DIAG:EE:WC?\n";

void record(PanelPeer* p, PanelPeerEvent event)
{
    {
        std::lock_guard lock(p->mutex);
        // Port-2 text is kept twice, in the event log and joined in answers, so an answer split
        // over several writes can still be read as one line.
        if (event.request == 0 && event.port == 2)
            p->answers += event.data;
        p->events.push_back(event);
        p->changed.notify_all();
    }
    // Called after the lock is released, so the callback may use functions that take the same
    // mutex, such as panelpeer_events.
    if (p->onEvent)
        p->onEvent(event);
}

// The firmware's own queries on the push port get their answers there.
void answerQuery(PanelPeer* p, const PanelPeerEvent& event)
{
    if (event.request != 0 || event.port != 1)
        return;
    if (event.data == IDENTIFICATION_QUERY && !p->identification.empty())
        panelpeer_send(p, 1, p->identification);
    else if (event.data == EEPROM_QUERY && p->eepromCount >= 0)
        panelpeer_send(p, 1, std::to_string(p->eepromCount) + "\n");
}

void received(PanelPeer* p, std::span<const uint8_t> datagram)
{
    if (datagram.empty())
        return;
    PanelPeerEvent event{0, datagram[0], {}};
    if (datagram[0] == DEVPORT_PANEL_NOTICE) {
        // A notice is the type byte and a four-byte code, so 5 bytes at least; a sixth byte, when
        // there, is the port.
        if (datagram.size() < 5) {
            fprintf(stderr, "panel peer: a notice of %zu bytes not understood\n", datagram.size());
            return;
        }
        event.request = devport_getWord(datagram.data() + 1);
        event.port = datagram.size() > 5 ? datagram[5] : -1;
    } else {
        event.data.assign(reinterpret_cast<const char*>(datagram.data() + 1), datagram.size() - 1);
    }
    // Logged before it is answered, so by the time the firmware has its answer the query is
    // already among the events.
    record(p, event);
    answerQuery(p, event);
}

template <typename Ready>
bool waitUntil(PanelPeer* p, int ms, Ready ready)
{
    std::unique_lock lock(p->mutex);
    return p->changed.wait_until(lock, Clock::now() + std::chrono::milliseconds(ms), ready);
}
}  // namespace

PanelPeer::~PanelPeer()
{
    // Joins the link's thread while the mutex and the events still exist; link is the first member
    // and so would be destroyed last, after them.
    panelpeer_close(this);
}

int panelpeer_listen(PanelPeer* p)
{
    // Must be set before the thread starts; with it the link hands over whole datagrams and keeps
    // no pieces or requests itself.
    p->link.onDatagram = [p](std::span<const uint8_t> datagram) { received(p, datagram); };
    return portpeer_listen(&p->link, TOLV_PATH_SIM_ZRHC_SOCKET);
}

void panelpeer_close(PanelPeer* p)
{
    portpeer_close(&p->link);
}

bool panelpeer_waitConnected(PanelPeer* p, int ms)
{
    return portpeer_waitConnected(&p->link, ms);
}

int panelpeer_send(PanelPeer* p, int port, std::string_view data)
{
    const uint8_t header[1] = {uint8_t(port)};
    return portpeer_sendDatagram(&p->link, header, data);
}

int panelpeer_command(PanelPeer* p, std::string_view text)
{
    return panelpeer_send(p, 2, text);
}

bool panelpeer_waitAnswer(PanelPeer* p, std::string* answer, int ms)
{
    std::unique_lock lock(p->mutex);
    if (!p->changed.wait_until(lock, Clock::now() + std::chrono::milliseconds(ms),
                               [p] { return p->answers.find('\n') != std::string::npos; }))
        return false;
    // With "1\n2\n" waiting, end is 2: the caller gets "1\n", and "2\n" stays for the next call.
    size_t end = p->answers.find('\n') + 1;
    *answer = p->answers.substr(0, end);
    p->answers.erase(0, end);
    return true;
}

bool panelpeer_waitData(PanelPeer* p, int port, std::string_view data, int ms)
{
    // Looks at events logged earlier too and removes none, so an old match returns at once; take
    // the events first to wait for a new one.
    return waitUntil(p, ms, [&] {
        for (const PanelPeerEvent& e : p->events)
            if (e.request == 0 && e.port == port && e.data == data)
                return true;
        return false;
    });
}

bool panelpeer_waitRequest(PanelPeer* p, uint32_t code, int ms)
{
    // The code must not be 0, as that marks data and would match a plain write.
    return waitUntil(p, ms, [&] {
        for (const PanelPeerEvent& e : p->events)
            if (e.request == code)
                return true;
        return false;
    });
}

std::vector<PanelPeerEvent> panelpeer_events(PanelPeer* p)
{
    std::lock_guard lock(p->mutex);
    return p->events;
}

std::vector<PanelPeerEvent> panelpeer_takeEvents(PanelPeer* p)
{
    std::lock_guard lock(p->mutex);
    std::vector<PanelPeerEvent> taken;
    // Leaves answers as it is, so port-2 text can still be read after its events are taken.
    taken.swap(p->events);
    return taken;
}

std::string panelpeer_describe(const PanelPeerEvent& e)
{
    char text[32];
    if (e.request == 0) {
        snprintf(text, sizeof text, "%d ", e.port);
        return text + e.data;
    }
    if (e.port >= 0)
        snprintf(text, sizeof text, "0x%X %d", unsigned(e.request), e.port);
    else
        snprintf(text, sizeof text, "0x%X", unsigned(e.request));
    return text;
}

// ---- the command-line peer

namespace {

void help(std::FILE* out)
{
    fprintf(out,
            "Typed lines go to the firmware as panel commands (port 2); what the panel receives is\n"
            "shown as \"<port> <line>\", driver requests in brackets. Commands:\n"
            "  !help     list the commands\n"
            "  !quit     leave (the firmware's next push fails and closes the link)\n");
    fflush(out);
}

void print(std::FILE* out, const PanelPeerEvent& e)
{
    if (e.request == 0)
        fprintf(out, "%d %s%s", e.port, e.data.c_str(), !e.data.empty() && e.data.back() == '\n' ? "" : "\n");
    else
        fprintf(out, "[request %s]\n", panelpeer_describe(e).c_str());
    fflush(out);
}

}  // namespace

int panelpeer_console(std::FILE* in, std::FILE* out)
{
    PanelPeer peer;
    // The default of -1 gives no answer; with 0 the firmware's count query gets "0\n".
    peer.eepromCount = 0;
    peer.onEvent = [out](const PanelPeerEvent& e) { print(out, e); };
    peer.link.onDevice = [out](bool attached) {
        fprintf(out, attached ? "[firmware attached]\n" : "[firmware left]\n");
        fflush(out);
    };
    if (panelpeer_listen(&peer) != 0)
        return 1;
    fprintf(out, "[listening on %s: start tolvmain on this root now]\n", tolv_path(TOLV_PATH_SIM_ZRHC_SOCKET));
    help(out);
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, in)) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (line == "!quit")
            break;
        if (line == "!help") {
            help(out);
        } else if (line.rfind("!", 0) == 0) {
            fprintf(out, "[unknown command %s; !help lists them]\n", line.c_str());
            fflush(out);
        } else if (panelpeer_command(&peer, line + "\n") != 0) {
            fprintf(out, "[no firmware attached]\n");
            fflush(out);
        }
    }
    panelpeer_close(&peer);
    return 0;
}

int panelpeer_consoleMain(int argc, char** argv)
{
    if (argc > 1) {
        fprintf(stderr, "usage: TOLV_ROOT=DIR %s\n", argv[0]);
        return 2;
    }
    if (tolv_requireRoot(argv[0]) != 0)
        return 1;
    return panelpeer_console(stdin, stdout);
}

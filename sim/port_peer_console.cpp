/*
 * Lets a person act as the peer of a port from a terminal. Lines read from the input are sent as
 * messages or, with a leading "!", looked up in the command table; meanwhile callbacks on the
 * peer's thread print what the device sends. Both threads write to the same output and flush it,
 * so the texts appear as they come. The callbacks are set before listening, and the loop ends at
 * "!quit" or at the end of the input.
 */
#include "sim/port_peer_console.h"

#include <cstring>
#include <string>

#include "platform/device_port.h"
#include "sim/port_peer.h"

namespace {

struct Command {
    const char* name;
    bool gpibOnly;
    const char* help;
};

// A new entry also needs a branch in command(): a name without one falls through to the last
// branch and sends a device clear.
constexpr Command commands[] = {
    {"!trigger", true, "send a group execute trigger"},
    {"!clear", false, "send a device clear"},
    {"!stb", true, "show the serial-poll byte"},
    {"!help", false, "list the commands"},
    {"!quit", false, "leave (the device sees its port unusable)"},
};

void help(std::FILE* out, bool gpib)
{
    fprintf(out, "Typed lines go out as messages with END on the newline. Commands:\n");
    for (const Command& c : commands)
        if (gpib || !c.gpibOnly)
            fprintf(out, "  %-9s %s\n", c.name, c.help);
    fflush(out);
}

void printRequest(std::FILE* out, const PortPeerRequest& r)
{
    if (r.code == GPIB_IOC_SET_STB)
        fprintf(out, "[request 0x%X: status byte %u]\n", unsigned(r.code), unsigned(r.word));
    else if (!r.text.empty())
        fprintf(out, "[request 0x%X: \"%s\"]\n", unsigned(r.code), r.text.c_str());
    else
        fprintf(out, "[request 0x%X]\n", unsigned(r.code));
    fflush(out);
}

// Runs one "!" command; false for "!quit".
bool command(PortPeer* peer, const std::string& line, bool gpib, std::FILE* out)
{
    const Command* found = nullptr;
    // A GPIB-only name counts as unknown when gpib is false, in line with what help() lists.
    for (const Command& c : commands)
        if (line == c.name && (gpib || !c.gpibOnly))
            found = &c;
    if (!found) {
        fprintf(out, "[unknown command %s; !help lists them]\n", line.c_str());
    } else if (line == "!quit") {
        return false;
    } else if (line == "!help") {
        help(out, gpib);
    } else if (line == "!stb") {
        int stb = portpeer_statusByte(peer);
        if (stb < 0)
            fprintf(out, "[status byte: none yet]\n");
        else
            fprintf(out, "[status byte: %d]\n", stb);
    } else if ((line == "!trigger" ? portpeer_trigger(peer) : portpeer_clear(peer)) != 0) {
        fprintf(out, "[no device attached]\n");
    }
    fflush(out);
    return true;
}
}  // namespace

int portpeer_console(TolvPathId socket, bool gpib, std::FILE* in, std::FILE* out)
{
    PortPeer peer;
    peer.onPiece = [out](const PortPeerPiece& p) {
        // Written by length, so an answer with zero bytes in it comes out whole.
        fwrite(p.data.data(), 1, p.data.size(), out);
        fflush(out);
    };
    peer.onRequest = [out](const PortPeerRequest& r) { printRequest(out, r); };
    peer.onDevice = [out](bool attached) {
        fprintf(out, attached ? "[device attached]\n" : "[device left]\n");
        fflush(out);
    };
    if (portpeer_listen(&peer, socket) != 0)
        return 1;
    fprintf(out, "[listening on %s: start tolvmain on this root now]\n", tolv_path(socket));
    help(out, gpib);
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, in)) {
        std::string line = buffer;
        // The last line of the input may lack a newline; commands are compared without one, and
        // messages get it back when sent.
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (line.rfind("!", 0) == 0) {
            if (!command(&peer, line, gpib, out))
                break;
        } else if (portpeer_send(&peer, line + "\n", true) != 0) {
            fprintf(out, "[no device attached]\n");
            fflush(out);
        }
    }
    portpeer_close(&peer);
    return 0;
}

int portpeer_consoleMain(int argc, char** argv, TolvPathId socket, bool gpib)
{
    if (argc > 1) {
        fprintf(stderr, "usage: TOLV_ROOT=DIR %s\n", argv[0]);
        return 2;
    }
    // The socket's path is resolved against this root, so it is checked before listening.
    if (tolv_requireRoot(argv[0]) != 0)
        return 1;
    return portpeer_console(socket, gpib, stdin, stdout);
}

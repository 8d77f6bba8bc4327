// tolvmain's USB-TMC and GPIB links with the simulated peers listening on
// the root's sockets before it starts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <thread>

#include "platform/device_port.h"
#include "sim/port_peer.h"
#include "sim/port_peer_console.h"
#include "tests/links/tcp_client.h"
#include "tests/support/deadline.h"
#include "tests/system/firmware_harness.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr int WAIT_MS = 10000;
const char* const WITH_GPIB = "225-00A316G10-0001";
const char* const WITHOUT_GPIB = "225-00A316G00-0001";
const std::string NO_ERROR = "0,\"No error\"\n";

std::string identification(const std::string& code)
{
    return "Orvanel Corporation,DEVICE," + code.substr(0, 14) + "RECO,0.4.181";
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The program on a fresh root with the code, the named peers listening
// first.
void startWith(Firmware& fw, const char* code, const std::string& option, PortPeer* usb, PortPeer* gpib)
{
    fw.root.write("/velmora/dev/sn", code);
    fw.root.write("/velmora/dev/sn_all", std::string(code) + "\n");
    if (usb) {
        ASSERT_EQ(portpeer_listen(usb, TOLV_PATH_SIM_USBTMC_SOCKET), 0);
    }
    if (gpib) {
        ASSERT_EQ(portpeer_listen(gpib, TOLV_PATH_SIM_GPIB_SOCKET), 0);
    }
    fw.start({option});
    fw.send("SYST:ERR?\n");
    ASSERT_TRUE(fw.waitFor(NO_ERROR));
}

std::string ask(PortPeer* peer, const std::string& text, bool end)
{
    EXPECT_EQ(portpeer_send(peer, text, end), 0);
    std::string answer;
    EXPECT_TRUE(portpeer_waitAnswer(peer, &answer, WAIT_MS)) << text;
    return answer;
}

// A device clear between a half message and the next: only the next one
// is answered.
void clearDropsTheHalfMessage(PortPeer* peer, bool end)
{
    ASSERT_EQ(portpeer_send(peer, "SYST:ER", false), 0);
    ASSERT_EQ(portpeer_clear(peer), 0);
    EXPECT_EQ(ask(peer, "SYST:ERR?\n", end), NO_ERROR);
    EXPECT_TRUE(portpeer_takePieces(peer).empty());
}

bool waitTasks(pid_t pid, int n)
{
    return test_waitUntil([pid, n] { return taskCount(pid) == n; });
}

TEST(TolvmainPorts, GpibAnswers)
{
    Firmware fw;
    PortPeer usb, gpib;
    startWith(fw, WITH_GPIB, "-f", &usb, &gpib);
    ASSERT_TRUE(portpeer_waitConnected(&gpib, WAIT_MS));
    EXPECT_EQ(ask(&gpib, "*IDN?\n", true), identification(WITH_GPIB) + "\n");
    EXPECT_EQ(ask(&gpib, "*IDN?", true), identification(WITH_GPIB) + "\n");
    clearDropsTheHalfMessage(&gpib, true);
}

TEST(TolvmainPorts, GpibTriggerAndSignals)
{
    Firmware fw;
    PortPeer gpib;
    startWith(fw, WITH_GPIB, "-v", nullptr, &gpib);
    ASSERT_TRUE(portpeer_waitConnected(&gpib, WAIT_MS));
    ASSERT_EQ(portpeer_trigger(&gpib), 0);
    EXPECT_TRUE(portpeer_waitRequest(&gpib, GPIB_IOC_ACK_GET, WAIT_MS));
    ASSERT_EQ(portpeer_signal(&gpib, 1, 2), 0);
    EXPECT_EQ(ask(&gpib, "SYST:ERR?\n", true), NO_ERROR);
    EXPECT_TRUE(fw.waitFor(" zrgpib_handle(): received a signal not handled in the GPIB kernel module\n"
                           "        source: 1, mask: 2\n"));
}

TEST(TolvmainPorts, UsbAnswers)
{
    Firmware fw;
    PortPeer usb, gpib;
    startWith(fw, WITHOUT_GPIB, "-f", &usb, &gpib);
    ASSERT_TRUE(portpeer_waitConnected(&usb, WAIT_MS));
    PortPeerRequest serial;
    ASSERT_TRUE(portpeer_waitRequest(&usb, USB_IOC_SET_SN, WAIT_MS, &serial));
    EXPECT_EQ(serial.text, "225-00A316G00-RECO");
    EXPECT_EQ(ask(&usb, "*IDN?\n", false), identification(WITHOUT_GPIB) + "\n");

    clearDropsTheHalfMessage(&usb, false);

    // Without GPIB no connection to its socket is tried.
    EXPECT_EQ(portpeer_attached(&gpib), 0);
}

// An answer longer than the link's buffer comes in pieces marked "more" on
// all but the last, which join to the exact answer with one newline, and
// no error is queued (the units whose answers do not fit wait their turn).
TEST(TolvmainPorts, UsbLongAnswerInPieces)
{
    Firmware fw;
    PortPeer usb;
    startWith(fw, WITHOUT_GPIB, "-f", &usb, nullptr);
    ASSERT_TRUE(portpeer_waitConnected(&usb, WAIT_MS));
    std::string message, expected;
    for (int i = 0; i < 25; i++) {
        message += "*IDN?;";
        expected += (i ? ";" : "") + identification(WITHOUT_GPIB);
    }
    expected += "\n";
    ASSERT_EQ(expected.size(), 1350u);
    ASSERT_EQ(portpeer_send(&usb, message + "\n", false), 0);
    std::vector<PortPeerPiece> pieces;
    ASSERT_TRUE(portpeer_waitAnswerPieces(&usb, &pieces, WAIT_MS));
    ASSERT_GE(pieces.size(), 2u);
    std::string joined;
    for (size_t i = 0; i < pieces.size(); i++) {
        EXPECT_EQ(pieces[i].more, i + 1 < pieces.size()) << i;
        joined += pieces[i].data;
    }
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(ask(&usb, "SYST:ERR?\n", false), NO_ERROR);
}

// A peer that leaves ends its link's thread (and the stand-in's receive
// thread behind it); the socket keeps answering.
TEST(TolvmainPorts, PeersGone)
{
    Firmware fw;
    PortPeer usb, gpib;
    startWith(fw, WITH_GPIB, "-v", &usb, &gpib);
    ASSERT_TRUE(portpeer_waitConnected(&usb, WAIT_MS));
    ASSERT_TRUE(portpeer_waitConnected(&gpib, WAIT_MS));
    ASSERT_TRUE(fw.waitFor("\nDevice is running!\n"));
    ASSERT_TRUE(fw.waitForSocket());
    const int tasks = taskCount(fw.pid);
    TcpClient client;
    ASSERT_TRUE(client.connectServed(fw.port, WAIT_MS));

    portpeer_close(&usb);
    EXPECT_TRUE(fw.waitFor("usbLinkHandler(): error: USB link halted\n"));
    EXPECT_TRUE(waitTasks(fw.pid, tasks - 2));
    client.send("SYST:ERR?\n");
    EXPECT_EQ(client.readLine(WAIT_MS), NO_ERROR);

    portpeer_close(&gpib);
    EXPECT_TRUE(fw.waitFor("gpibLinkHandler(): error: GPIB link halted\n"));
    EXPECT_TRUE(waitTasks(fw.pid, tasks - 4));
    client.send("SYST:ERR?\n");
    EXPECT_EQ(client.readLine(WAIT_MS), NO_ERROR);
}

// Holds the VXI-11 ports (1024, 1025), so that the service of every
// firmware started meanwhile gives up the same way whatever else runs on
// this machine, and its threads do not change the counts compared.
struct VxiPortsHeld {
    int fds[2] = {-1, -1};
    bool take()
    {
        const uint16_t ports[2] = {1024, 1025};
        for (int i = 0; i < 2; i++) {
            if (fds[i] >= 0)
                continue;
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(ports[i]);
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0)
                fds[i] = fd;
            else if (fd >= 0)
                close(fd);
        }
        return fds[0] >= 0 && fds[1] >= 0;
    }
    ~VxiPortsHeld()
    {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
};

// The firmware's VXI-11 service has given up the held ports.
bool vxiGaveUp(Firmware& fw)
{
    return test_waitUntil([&fw] {
        fw.readFor(10);
        return has(fw.raw, "Fatal error in VXI-11 link, shutting down VXI-11\n");
    });
}

// No peer at start: the USB link is in the list but has no thread; on an
// instrument without GPIB its socket is never tried.
TEST(TolvmainPorts, PeersAbsent)
{
    VxiPortsHeld vxi;
    ASSERT_TRUE(test_waitUntil([&vxi] { return vxi.take(); })) << "ports 1024 and 1025 stayed taken";
    int withoutPeer;
    {
        Firmware fw;
        PortPeer gpib;
        startWith(fw, WITHOUT_GPIB, "-v", nullptr, &gpib);
        ASSERT_TRUE(fw.waitFor("\nDevice is running!\n"));
        ASSERT_TRUE(vxiGaveUp(fw));
        ASSERT_TRUE(fw.waitForSocket());
        EXPECT_TRUE(has(fw.raw, "zrusb_open() error: could not open the USBTMC character device\n"));
        EXPECT_TRUE(has(fw.seen, " link name: <USB>\n"));
        EXPECT_TRUE(has(fw.seen, "    Device without GPIB\n"));
        EXPECT_EQ(portpeer_attached(&gpib), 0);
        withoutPeer = taskCount(fw.pid);
    }
    // With a peer the program runs the USB thread and the stand-in's
    // receive thread besides everything it runs without; they may start
    // after the start-up line, so the count is awaited.
    Firmware fw;
    PortPeer usb;
    startWith(fw, WITHOUT_GPIB, "-v", &usb, nullptr);
    ASSERT_TRUE(fw.waitFor("\nDevice is running!\n"));
    ASSERT_TRUE(vxiGaveUp(fw));
    EXPECT_FALSE(has(fw.raw, "zrusb_open() error"));
    EXPECT_TRUE(waitTasks(fw.pid, withoutPeer + 2)) << taskCount(fw.pid) << " threads, " << withoutPeer << " without";
}

// Reads the fd until the text came (from offset from on); false at the
// deadline or the end.
bool readUntil(int fd, std::string& seen, const std::string& text, size_t from = 0)
{
    auto until = Clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (seen.find(text, from) == std::string::npos) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        struct pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return false;
        char buffer[1024];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen.append(buffer, size_t(n));
    }
    return true;
}

// The command-line peer a person types into: lines go out as messages,
// answers and requests are printed, "!" commands trigger and show the
// serial-poll byte.
TEST(TolvmainPorts, CommandLinePeer)
{
    Firmware fw;
    fw.root.write("/velmora/dev/sn", WITH_GPIB);
    fw.root.write("/velmora/dev/sn_all", std::string(WITH_GPIB) + "\n");
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    FILE* input = fdopen(in[0], "r");
    FILE* output = fdopen(out[1], "w");
    TestThread console([&] {
        portpeer_console(TOLV_PATH_SIM_GPIB_SOCKET, true, input, output);
        fclose(output);
        fclose(input);
    });
    std::string seen;
    auto type = [&](const std::string& line, const std::string& expected) {
        size_t from = seen.size();
        EXPECT_EQ(write(in[1], line.data(), line.size()), ssize_t(line.size()));
        EXPECT_TRUE(readUntil(out[0], seen, expected, from)) << line << " gave " << seen.substr(from);
    };
    EXPECT_TRUE(readUntil(out[0], seen, "  !stb      show the serial-poll byte\n"));
    fw.start({"-f"});
    EXPECT_TRUE(readUntil(out[0], seen, "[device attached]\n"));
    type("*IDN?\n", identification(WITH_GPIB) + "\n");
    type("!trigger\n", "[request 0xD003]\n");
    type("!stb\n", "[status byte: none yet]\n");
    type("!bogus\n", "[unknown command !bogus; !help lists them]\n");
    type("!quit\n", "");
    console.join();
    EXPECT_EQ(close(in[1]), 0);
    close(out[0]);
}

}  // namespace

// The USB and GPIB turns over a scripted device port, an executor thread
// and the fake parser, on the fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "startup/startup.h"
#include "platform/clock.h"
#include "platform/device_port.h"
#include "remote/links/zrusb.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/zr_event.h"
#include "tests/links/scripted_port.h"
#include "tests/support/deadline.h"
#include "tests/support/panel_port.h"
#include "tests/support/executor_thread.h"
#include "tests/support/link_fixture.h"
#include "tests/support/op_fakes.h"

namespace {

// Calls of a recording fake so far.
int calls(const std::string& name)
{
    int n = 0;
    for (const std::string& call : fake_calls())
        n += call == name + "()";
    return n;
}

enum class Bus { Usb, Gpib };

struct PortTurn : ::testing::Test {
    ScriptedPortInstall install;
    TestPanel panel;  // on top of the scripted port: the link events' pushes
    LinkFixture f{64, 64};
    ExecutorThread executor{&f.list};

    void SetUp() override
    {
        platform_clock_setFake(true, 1000000000);
        global_activeLinks = 0;
        fake_reset();
        fake_bind(Device_clear);
        fake_bind(Device_triggerImmediate);
        fake_bind(Device_enableLedRemote);
        fake_bind(Device_disableLedRemote);
        f.fake.answers = {{"*IDN?", "ID"}, {"SYST:ERR?", "0,\"No error\""}};
        for (Zrusb* p : {&zrusb, &zrgpib}) {
            p->fd = SCRIPTED_FD;
            p->activity = 0;
            p->connected = 0;
        }
        ackGetIoctl = 0;
        gpibState = 0;
        debugTarget = 0;
    }
    void TearDown() override
    {
        zrusb.fd = zrgpib.fd = -1;
        debugEnabled = 0;
        platform_clock_setFake(false);
    }

    ScriptedPort& port() { return scriptedPort(); }
    int turn(Bus bus) { return bus == Bus::Usb ? zrusb_handle(&zrusb, &f.link) : zrgpib_handle(&zrgpib, &f.link); }
    std::string written()
    {
        std::string all;
        for (const ScriptedWrite& w : port().writes)
            all += w.bytes;
        return all;
    }
    std::vector<unsigned long> requestCodes()
    {
        std::vector<unsigned long> codes;
        for (const ScriptedRequest& r : port().requests)
            codes.push_back(r.code);
        return codes;
    }
};

using Units = std::vector<std::string>;

// A message ends at its newline or at the byte that carried END; a
// message without either waits for the next read.
TEST_F(PortTurn, GpibMessageEnds)
{
    struct Case {
        const char* name;
        std::vector<ScriptedRead> reads;
        Units units;
        std::string answer;
    } cases[] = {
        {"END on the newline", {{"*IDN?\n", GPIB_READ_END}}, {"*IDN?"}, "ID\n"},
        {"END on the last byte", {{"*IDN?", GPIB_READ_END}}, {"*IDN?"}, "ID\n"},
        {"newline without END", {{"*IDN?\n"}}, {"*IDN?"}, "ID\n"},
        {"END in a second read", {{"*ID"}, {"N?", GPIB_READ_END}}, {"*IDN?"}, "ID\n"},
        {"no end yet", {{"*IDN?"}}, {}, ""},
        {"two messages", {{"*IDN?\n"}, {"SYST:ERR?", GPIB_READ_END}}, {"*IDN?", "SYST:ERR?"},
         "ID\n0,\"No error\"\n"},
    };
    for (const Case& c : cases) {
        port().reads.assign(c.reads.begin(), c.reads.end());
        port().writes.clear();
        port().readCounts.clear();
        f.fake.units.clear();
        scpi_link_flush(&f.link);
        for (size_t i = 0; i < c.reads.size(); i++)
            EXPECT_EQ(turn(Bus::Gpib), 0) << c.name;
        EXPECT_EQ(f.fake.units, c.units) << c.name;
        EXPECT_EQ(written(), c.answer) << c.name;
        // Every read asks for the flags with the room as its size.
        for (size_t count : port().readCounts) {
            EXPECT_EQ(count & ~size_t(DEVPORT_COUNT_MASK), GPIB_READ_FLAGS) << c.name;
            EXPECT_GT(count & DEVPORT_COUNT_MASK, 0u) << c.name;
        }
        for (const ScriptedWrite& w : port().writes)
            EXPECT_EQ(w.count, w.bytes.size()) << c.name;
    }
}

// A group execute trigger without data is acted on (the device's trigger),
// acknowledged, counted and taken as activity.
TEST_F(PortTurn, GpibTriggerWithoutData)
{
    port().reads = {{"", GPIB_READ_TRIGGER}};
    EXPECT_EQ(turn(Bus::Gpib), 0);
    EXPECT_EQ(calls("Device_triggerImmediate"), 1);
    EXPECT_EQ(requestCodes(), std::vector<unsigned long>{GPIB_IOC_ACK_GET});
    EXPECT_EQ(ackGetIoctl.load(), 1);
    EXPECT_TRUE(f.fake.units.empty());
    EXPECT_EQ(panelport_pushed(), "SYST:COMM:CONN GPIB\n");
}

// With no room in the command buffer the turn does not read: it waits
// 100 ms, lets the executor run, and reads again in the next turn.
TEST_F(PortTurn, GpibFullBufferWaitsThenPassesThenReads)
{
    std::string full(64, 'x');
    full[20] = ';';  // a cut between two units: the second waits whole
    ASSERT_EQ(zrcommWriteCmd(&f.link, full.data(), int(full.size())), 64);
    port().reads = {{"\n", GPIB_READ_END}};
    int64_t before = platform_clock_ns();
    EXPECT_EQ(turn(Bus::Gpib), 0);
    EXPECT_EQ(platform_clock_ns() - before, 100000000);
    EXPECT_TRUE(port().readCounts.empty());
    // The pass cut the full buffer behind its ";".
    EXPECT_EQ(f.fake.units, Units{std::string(20, 'x')});
    EXPECT_EQ(turn(Bus::Gpib), 0);
    ASSERT_EQ(port().readCounts.size(), 1u);
    EXPECT_EQ(port().readCounts[0] & DEVPORT_COUNT_MASK, 21u);
    EXPECT_EQ(f.fake.units.size(), 2u);
}

// A device clear (ECANCELED on a read or a write) empties the link and
// calls the device's clear; the text before it is never run.
TEST_F(PortTurn, DeviceClearOnReadAndWrite)
{
    struct Case {
        Bus bus;
        std::vector<ScriptedRead> reads;
        std::vector<int> writeErrors;
        Units units;
        std::string answer;
        int clears;
    } cases[] = {
        {Bus::Gpib, {{"SYST:ER"}, {"", 0, ECANCELED}, {"SYST:ERR?\n", GPIB_READ_END}}, {}, {"SYST:ERR?"},
         "0,\"No error\"\n", 1},
        {Bus::Usb, {{"SYST:ER"}, {"", 0, ECANCELED}, {"SYST:ERR?\n"}}, {}, {"SYST:ERR?"}, "0,\"No error\"\n", 1},
        {Bus::Gpib, {{"*IDN?\n", GPIB_READ_END}}, {ECANCELED}, {"*IDN?"}, "ID\n", 1},
        {Bus::Usb, {{"*IDN?\n"}}, {ECANCELED}, {"*IDN?"}, "ID\n", 1},
        {Bus::Usb, {{"*IDN?\n"}}, {EIO}, {"*IDN?"}, "ID\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus == Bus::Usb ? "USB" : "GPIB");
        port().reads.assign(c.reads.begin(), c.reads.end());
        port().writeErrors.assign(c.writeErrors.begin(), c.writeErrors.end());
        port().writes.clear();
        f.fake.units.clear();
        fake_reset();
        for (size_t i = 0; i < c.reads.size(); i++)
            EXPECT_EQ(turn(c.bus), 0);
        EXPECT_EQ(f.fake.units, c.units);
        EXPECT_EQ(written(), c.answer);
        EXPECT_EQ(calls("Device_clear"), c.clears);
        // A failed write ends the answer: nothing of it is left.
        char* src;
        EXPECT_EQ(zrcommPeekAns(&f.link, &src, nullptr), 0);
        zrcommClearAns(&f.link, 0, nullptr);
    }
}

// An unusable device (EFAULT) ends the turn with -1 on both buses.
TEST_F(PortTurn, UnusableDeviceEndsTheTurn)
{
    for (Bus bus : {Bus::Usb, Bus::Gpib}) {
        port().reads = {{"", 0, EFAULT}};
        EXPECT_EQ(turn(bus), -1);
        EXPECT_TRUE(port().writes.empty());
    }
}

// A USB answer longer than the answer buffer goes out in pieces; every
// write but the last carries the more flag, and the pieces join to the
// answer with one newline.
TEST_F(PortTurn, UsbMoreOnEveryPieceButTheLast)
{
    port().reads = {{"LEN:150\n"}};
    EXPECT_EQ(turn(Bus::Usb), 0);
    const std::vector<ScriptedWrite>& writes = port().writes;
    ASSERT_GE(writes.size(), 2u);
    for (size_t i = 0; i < writes.size(); i++)
        EXPECT_EQ((writes[i].count & USB_WRITE_MORE) != 0, i + 1 < writes.size()) << i;
    EXPECT_EQ(written(), lengthAnswer(150) + "\n");
}

// gpibState follows the steps of the turn: the read in step 2, the trigger's
// acknowledgement in step 5, the writes in step 6, 7 at the end; a turn
// without room goes from 1 to 6. The thread's end leaves -1.
TEST_F(PortTurn, GpibStateFollowsTheSteps)
{
    std::vector<std::string> seen;
    port().onCall = [&seen](const char* call) { seen.push_back(std::string(call) + ":" + std::to_string(gpibState)); };
    port().reads = {{"*IDN?\n", GPIB_READ_END | GPIB_READ_TRIGGER}};
    EXPECT_EQ(turn(Bus::Gpib), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"read:2", "ioctl:5", "write:6"}));
    EXPECT_EQ(gpibState.load(), 7);

    seen.clear();
    std::vector<int> parserSaw;
    f.fake.hook = [&parserSaw](ScpiLink*, char*, char*, int) {
        parserSaw.push_back(gpibState);
        return -1;
    };
    std::string full(64, 'x');
    ASSERT_EQ(zrcommWriteCmd(&f.link, full.data(), 64), 64);
    EXPECT_EQ(turn(Bus::Gpib), 0);
    f.fake.hook = nullptr;
    EXPECT_TRUE(seen.empty());  // no read
    EXPECT_EQ(parserSaw, std::vector<int>{6});
    EXPECT_EQ(gpibState.load(), 7);

    ScpiLink* own = nullptr;
    scpi_link_init(&own, &link_gpib, 64, 64, "GPIB");
    port().reads = {{"", 0, EFAULT}};
    debugEnabled = 1;
    testing::internal::CaptureStdout();
    gpibLinkHandler(nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("gpibLinkHandler(): error: GPIB link halted\n"), std::string::npos);
    EXPECT_EQ(gpibState.load(), -1);
    scpi_link_destroy(&link_gpib);
}

// Signals the link does not handle are listed until the driver says none
// is left, or until a request fails; the data still runs.
TEST_F(PortTurn, SignalDrainEnds)
{
    struct Case {
        const char* name;
        std::deque<std::vector<int>> answers;
        size_t requests;
        std::string lines;
    } cases[] = {
        {"until none is left", {{0, 1, 2}, {0, 0x1f, 0xa0}, {0, 0, 0}}, 3,
         "        source: 1, mask: 2\n        source: 1f, mask: a0\n"},
        {"first request fails", {{-1, 0, 0}}, 1, ""},
        {"a later request fails", {{0, 1, 2}, {-1, 0, 0}}, 2, "        source: 1, mask: 2\n"},
    };
    debugEnabled = 1;
    for (const Case& c : cases) {
        port().reads = {{"*IDN?\n", GPIB_READ_END | GPIB_READ_SIGNALS}};
        port().signals = c.answers;
        port().requests.clear();
        port().writes.clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(turn(Bus::Gpib), 0) << c.name;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(port().requests.size(), c.requests) << c.name;
        for (const ScriptedRequest& r : port().requests)
            EXPECT_EQ(r.code, GPIB_IOC_NEXT_SIGNAL) << c.name;
        EXPECT_NE(out.find(" zrgpib_handle(): received a signal not handled in the GPIB kernel module\n"),
                  std::string::npos)
            << c.name;
        size_t first = out.find("        source:");
        EXPECT_EQ(first == std::string::npos ? "" : out.substr(first, c.lines.size()), c.lines) << c.name;
        EXPECT_EQ(written(), "ID\n") << c.name;
    }
}

// Opening: the counter and the flag go to 0; in fallback mode the driver
// gets the reported serial number; the flush drops what is pending with
// non-blocking reads and restores the flags.
TEST_F(PortTurn, UsbOpenAndFlush)
{
    for (int fallback : {0, 1}) {
        fallbackEnabled = fallback;
        port().requests.clear();
        port().setFlags.clear();
        port().readCounts.clear();
        port().flags = O_RDWR;
        port().reads = {{"stale"}, {"", 0, EAGAIN}};
        zrusb.activity = 2;
        zrusb.connected = 1;
        EXPECT_EQ(zrusb_open(&zrusb, "usbtmc"), 0);
        EXPECT_EQ(zrusb.fd, SCRIPTED_FD);
        EXPECT_EQ(zrusb.activity, 0);
        EXPECT_EQ(zrusb.connected, 0);
        ASSERT_EQ(port().requests.size(), size_t(fallback));
        if (fallback) {
            EXPECT_EQ(port().requests[0].code, USB_IOC_SET_SN);
            EXPECT_EQ(port().requests[0].text, device_config_getSN());
        }
        EXPECT_EQ(port().setFlags, (std::vector<int>{O_RDWR | O_NONBLOCK, O_RDWR}));
        EXPECT_EQ(port().readCounts, (std::vector<size_t>{1024, 1024}));
    }
    fallbackEnabled = 0;
    port().openError = ENXIO;
    testing::internal::CaptureStdout();
    EXPECT_EQ(zrusb_open(&zrusb, "usbtmc"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "zrusb_open() error: could not open the USBTMC character device\n");
    EXPECT_EQ(zrgpib_open(&zrgpib, "gpib"), -1);
    EXPECT_EQ(zrgpib.fd, -1);
}

TEST_F(PortTurn, StatusByteGoesToTheDriver)
{
    EXPECT_EQ(updateStb(44), 0);
    ASSERT_EQ(port().requests.size(), 1u);
    EXPECT_EQ(port().requests[0].code, GPIB_IOC_SET_STB);
    EXPECT_EQ(port().requests[0].argument, 44u);
}

// Traffic connects a port at once; the watcher's ticks disconnect it on the
// second tick after the last traffic. USB and GPIB overlapping switch the
// remote LED on once and off once.
TEST_F(PortTurn, ConnectionEventsFollowTraffic)
{
    auto tick = [] {
        zrusb_check_connection(&zrusb, &link_usb, 0);
        zrgpib_check_connection(&zrgpib, &link_gpib, 0);
        return panelport_pushed();
    };
    port().reads = {{"*IDN?\n"}};
    EXPECT_EQ(turn(Bus::Usb), 0);
    EXPECT_EQ(panelport_pushed(), "SYST:COMM:CONN USB\n");
    EXPECT_EQ(tick(), "SYST:COMM:CONN USB\n");
    port().reads = {{"*IDN?\n", GPIB_READ_END}};
    EXPECT_EQ(turn(Bus::Gpib), 0);
    EXPECT_EQ(tick(), "SYST:COMM:CONN USB\nSYST:COMM:CONN GPIB\nSYST:COMM:DISC USB\n");
    EXPECT_EQ(tick(), "SYST:COMM:CONN USB\nSYST:COMM:CONN GPIB\nSYST:COMM:DISC USB\nSYST:COMM:DISC GPIB\n");
    EXPECT_EQ(tick(), "SYST:COMM:CONN USB\nSYST:COMM:CONN GPIB\nSYST:COMM:DISC USB\nSYST:COMM:DISC GPIB\n");
    EXPECT_EQ(calls("Device_enableLedRemote"), 1);
    EXPECT_EQ(calls("Device_disableLedRemote"), 1);
    EXPECT_EQ(global_activeLinks, 0);
}

// The port's thread reporting traffic and the watcher ticking at once:
// every event is posted once, so connects and disconnects alternate and the
// flag agrees with the last one.
TEST_F(PortTurn, ConcurrentChecksPostEachEventOnce)
{
    constexpr int ROUNDS = 3000;
    TestThread traffic([] {
        for (int i = 0; i < ROUNDS; i++)
            zrgpib_check_connection(&zrgpib, &link_gpib, 1);
    });
    TestThread watcher([] {
        for (int i = 0; i < ROUNDS; i++)
            zrgpib_check_connection(&zrgpib, &link_gpib, 0);
    });
    traffic.join();
    watcher.join();
    std::string lines = panelport_pushed();
    const std::string on = "SYST:COMM:CONN GPIB\n", off = "SYST:COMM:DISC GPIB\n";
    bool connected = false;
    for (size_t at = 0; at < lines.size();) {
        const std::string& expected = connected ? off : on;
        ASSERT_EQ(lines.compare(at, expected.size(), expected), 0) << "at " << at;
        at += expected.size();
        connected = !connected;
    }
    EXPECT_EQ(zrgpib.connected, connected ? 1 : 0);
    EXPECT_EQ((global_activeLinks & 0x04) != 0, connected);
    EXPECT_EQ(calls("Device_enableLedRemote") - calls("Device_disableLedRemote"), connected ? 1 : 0);
}

}  // namespace

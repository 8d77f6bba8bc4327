// The VXI-11 server of the whole program: the raw RPC client of the
// generated stubs, a VISA session (pyvisa-py) and the LXI command line,
// against tolvmain with the portmapper running (the device model runs:
// *ESE reaches its status registers, which fallback mode has not).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/links/tcp_client.h"
#include "tests/support/deadline.h"
#include "tests/system/vxi_harness.h"

namespace {

TEST_F(TolvmainVxi, RegistersItsChannelsAndServesTwoLinks)
{
    EXPECT_EQ(vxi_portmapperPort(VXI_CORE_PROGRAM), VXI_CORE);
    EXPECT_EQ(vxi_portmapperPort(VXI_ABORT_PROGRAM), VXI_ABORT);
    VxiClient client;
    ASSERT_TRUE(client.connect(VXI_CORE));
    VxiLinkReply first = client.createLink("INST0");
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(first.lid, 1);
    EXPECT_EQ(first.abortPort, VXI_ABORT);
    EXPECT_EQ(first.maxRecvSize, 1024u);
    // The name is matched without regard to case, but inst1 is refused as not accessible and takes
    // up no channel. INST0 and the next inst0 fill both channels, so the third link gets 9, out of
    // resources.
    EXPECT_EQ(client.createLink("inst1").error, 3);
    EXPECT_EQ(client.createLink("inst0").error, 0);
    EXPECT_EQ(client.createLink("inst0").error, 9);

    long lid = first.lid;
    VxiWriteReply w = client.write(lid, "*IDN?\n");
    EXPECT_EQ(w.error, 0);
    EXPECT_EQ(w.size, 6u);
    // A read cut off by its byte count reports REQCNT and leaves the rest of the answer for the
    // next read, which reports END.
    VxiReadReply head = client.read(lid, 5);
    EXPECT_EQ(head.data, "Orvan");
    EXPECT_EQ(head.reason, VXI_TEST_REASON_REQCNT);
    VxiReadReply rest = client.read(lid, 100);
    EXPECT_EQ(rest.data, idn.substr(5) + "\n");
    EXPECT_EQ(rest.reason, VXI_TEST_REASON_END);
    VxiReadReply none = client.read(lid, 100);
    EXPECT_EQ(none.data, "");
    EXPECT_EQ(none.reason, VXI_TEST_REASON_END);
    int stb = -1;
    EXPECT_EQ(client.readStb(lid, &stb), 0);
    EXPECT_EQ(stb, 0);

    // 375 units of 8 bytes make 3000, well over the 1024 announced as maxRecvSize, and the full
    // count is still expected back.
    VxiWriteReply many = client.write(lid, vxi_repeated("*ESE 12\n", 375));
    EXPECT_EQ(many.error, 0);
    EXPECT_EQ(many.size, 3000u);
    EXPECT_EQ(query(client, lid, "*ESE?\n"), "12\n");
}

// Fallback mode: the minimal device, its identification over VXI-11.
class TolvmainVxiFallback : public TolvmainVxi {
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the flag is already set by then.
    TolvmainVxiFallback() { fallback = true; }
};

TEST_F(TolvmainVxiFallback, IdentifiesTheRecoveryDevice)
{
    EXPECT_EQ(idn, VXI_IDN_FALLBACK);
    VxiClient client;
    long lid = open(client);
    EXPECT_EQ(client.write(lid, "*IDN?\n").size, 6u);
    VxiReadReply head = client.read(lid, 5);
    EXPECT_EQ(head.data, "Orvan");
    EXPECT_EQ(head.reason, VXI_TEST_REASON_REQCNT);
    VxiReadReply rest = client.read(lid, 100);
    // The identification has 53 characters, 54 with its newline; five went with the first read,
    // which leaves 49.
    EXPECT_EQ(rest.data.size(), 49u);
    EXPECT_EQ(head.data + rest.data, VXI_IDN_FALLBACK + "\n");
    EXPECT_EQ(rest.reason, VXI_TEST_REASON_END);
}

TEST_F(TolvmainVxi, AnIdleChannelIsTakenOverAndItsTextGoesWithIt)
{
    TcpClient socket;
    ASSERT_TRUE(socket.connectServed(fw->port, 10000));
    // Sets the idle time after which a channel may be taken over to one second. The error query in
    // the same message confirms the setting before the first link opens.
    socket.send("SYST:COMM:VXI:RTMO 1;:SYST:ERR?\n");
    ASSERT_EQ(socket.readLine(10000), "0,\"No error\"\n");
    socket.close();

    VxiClient one, two, three;
    // These two links fill both channels. Link a is used last before b is, so it is the first to
    // reach the idle time.
    long a = open(one);
    long b = open(two);
    EXPECT_EQ(one.write(a, "*ESE").error, 0);  // a half message
    EXPECT_EQ(query(two, b, "*ESE?\n"), "0\n");
    // Refused until channel A has been idle for the second.
    ASSERT_TRUE(three.connect(VXI_CORE));
    VxiLinkReply taken;
    // Each refused attempt returns 9 and is repeated; the reply that ends the wait stays in taken
    // for the checks below.
    ASSERT_TRUE(test_waitUntil([&] {
        taken = three.createLink("inst0");
        return taken.error != 9;
    }));
    EXPECT_EQ(taken.error, 0);
    // The old link's number is no longer valid, so the second half of its message is refused with
    // 4.
    EXPECT_EQ(one.write(a, "?\n").error, 4);
    // Had the half message stayed in the channel, this text would have been appended to it and
    // read as *ESE*ESE?. The plain 0 shows it was dropped.
    EXPECT_EQ(query(three, taken.lid, "*ESE?\n"), "0\n");
    EXPECT_EQ(query(two, b, "*IDN?\n"), idn + "\n");
}

TEST_F(TolvmainVxi, LocksDocmdStuckWritesAndEnd)
{
    VxiClient a, b;
    long la = open(a);
    long lb = open(b);
    EXPECT_EQ(a.lock(la), 0);
    // While a holds the lock, b gets 11 for a write and for a lock of its own, and 12 for an
    // unlock, since it holds none.
    EXPECT_EQ(b.write(lb, "*ESE 1\n").error, 11);
    EXPECT_EQ(b.lock(lb), 11);
    EXPECT_EQ(b.unlock(lb), 12);
    // Destroying the link also releases its lock, which lets b's next write through.
    EXPECT_EQ(a.destroyLink(la), 0);
    EXPECT_EQ(b.write(lb, "*ESE 1\n").error, 0);
    EXPECT_EQ(b.docmd(lb), 8);

    // The answers of 500 queries fill the link; the write stops with an
    // I/O error instead of holding the only RPC thread.
    VxiWriteReply stuck = b.write(lb, vxi_repeated("*IDN?\n", 500));
    EXPECT_EQ(stuck.error, 17);
    // 500 queries of 6 bytes are 3000; the smaller size tells how far the write got before it
    // stopped.
    EXPECT_LT(stuck.size, 3000u);
    // Clear drops the unread answers. Otherwise the *STB? read below would return an
    // identification left over from the stuck write.
    EXPECT_EQ(b.generic(VxiGeneric::Clear, lb), 0);
    EXPECT_EQ(query(b, lb, "*IDN?\n"), idn + "\n");

    // The END flag completes a message that has no newline. Without the flag, as in the write
    // after this, the text waits and the read comes back empty until a newline arrives.
    EXPECT_EQ(b.write(lb, "*STB?", VXI_TEST_FLAG_END).error, 0);
    VxiReadReply ended = b.read(lb, 100);
    EXPECT_EQ(ended.data, "0\n");
    EXPECT_EQ(ended.reason, VXI_TEST_REASON_END);
    EXPECT_EQ(b.write(lb, "*STB?").error, 0);
    EXPECT_EQ(b.read(lb, 100).data, "");
    EXPECT_EQ(b.write(lb, "\n").error, 0);
    EXPECT_EQ(b.read(lb, 100).data, "0\n");
}

TEST_F(TolvmainVxi, TheInterruptChannelGoesBackToTheCallerOnly)
{
    VxiListener here("127.0.0.1");
    VxiListener elsewhere("127.0.0.2");
    ASSERT_NE(here.port, 0);
    ASSERT_NE(elsewhere.port, 0);
    VxiClient client;
    ASSERT_TRUE(client.connect(VXI_CORE));
    EXPECT_EQ(client.createIntrChan(0x7F000002, elsewhere.port), 6);
    EXPECT_FALSE(elsewhere.connected());
    EXPECT_EQ(client.createIntrChan(0x7F000001, here.port), 0);
    EXPECT_TRUE(here.connected());
    // One interrupt channel can be open at a time: a second request gets 29, and destroying one
    // that is not there gets 6.
    EXPECT_EQ(client.createIntrChan(0x7F000001, here.port), 29);
    EXPECT_EQ(client.destroyIntrChan(), 0);
    EXPECT_EQ(client.destroyIntrChan(), 6);
    // Address and port are the ones accepted above and no channel is open, so the 8 is due to the
    // further arguments.
    EXPECT_EQ(client.createIntrChan(0x7F000001, here.port, 0x0607B1, 1, 2), 8);
    EXPECT_EQ(client.createIntrChan(0x7F000001, here.port, 0x0607B2), 8);
}

// A VISA session through pyvisa-py, then the LXI command line.
TEST_F(TolvmainVxi, VisaAndLxiClients)
{
    // The printed lines are compared in one piece afterwards. 511 is cut to eight bits and reads
    // 255; the clear discards the unread answer 4, so the next query gives 8. While a holds the
    // lock, b's write and status read are refused; after the unlock b writes 32 and a reads it, as
    // both links share the register.
    const char* script = R"PY(
import pyvisa
rm = pyvisa.ResourceManager("@py")
a = rm.open_resource("TCPIP::127.0.0.1::inst0::INSTR", timeout=20000)
print("IDN", a.query("*IDN?").strip())
a.write("*ESE 511")
print("ESE", a.query("*ESE?").strip())
a.write("*ESE 4")
a.write("*ESE?")
a.clear()
a.write("*ESE 8")
print("CLEARED", a.query("*ESE?").strip())
a.lock_excl()
b = rm.open_resource("TCPIP::127.0.0.1::inst0::INSTR", timeout=20000)
try:
    b.write("*ESE 16")
    print("LOCKED-WRITE accepted")
except pyvisa.VisaIOError as e:
    print("LOCKED-WRITE refused")
try:
    b.read_stb()
    print("LOCKED-STB accepted")
except pyvisa.VisaIOError as e:
    print("LOCKED-STB", e.error_code == pyvisa.constants.StatusCode.error_resource_locked)
a.unlock()
b.write("*ESE 32")
print("UNLOCKED", a.query("*ESE?").strip())
b.close()
a.close()
)PY";
    // The interpreter runs outside the firmware's root and needs the real path, whereas write
    // takes the path within the root.
    std::string path = fw->root.at("/visa_session.py");
    fw->root.write("/visa_session.py", script);
    int status = -1;
    std::string out = vxi_run("/usr/bin/python3 " + path, &status);
    ASSERT_EQ(status, 0) << out << "(python3-pyvisa-py comes with tools/deps)";
    EXPECT_EQ(out, "IDN " + idn +
                       "\nESE 255\nCLEARED 8\nLOCKED-WRITE refused\nLOCKED-STB True\nUNLOCKED 32\n");

    std::string lxi = vxi_run("lxi scpi --address 127.0.0.1 '*IDN?'", &status);
    EXPECT_EQ(status, 0) << lxi;
    // A search rather than a comparison, so text the tool prints around the answer does no harm.
    EXPECT_NE(lxi.find(idn), std::string::npos) << lxi;
}

}  // namespace

namespace {

// The other maker's generator commands over the raw socket, each unit
// followed by "SYST:ERR?".
TEST(TolvmainCompat, MnemonicsOverTheSocket)
{
    SocketSession s;
    s.start({"-f"});
    struct Case {
        const char* units;
        const char* answer;  // "" none
        const char* error;
    };
    // The cases share one session and run in order. Each one's error query takes its error out of
    // the queue, so the next starts with an empty one; in the last case *CLS has already removed
    // FOO's error.
    const Case cases[] = {
        // No maximum frequency is bound in fallback mode.
        {"OI", "3692 0.0020.00-110.014.02.070000002A\n", "0,\"No error\"\n"},
        {"OZN", "0\n", "0,\"No error\"\n"},
        {"RF1 L1 -10 DM", "", "0,\"No error\"\n"},
        {"rf1", "", "0,\"No error\"\n"},
        {"RF2", "", "-113,\"Undefined header\"\n"},
        {"ZL0 1000 MH ZEL", "", "-113,\"Undefined header\"\n"},
        {"FOO\n*CLS", "", "0,\"No error\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        s.client.send(std::string(c.units) + "\nSYST:ERR?\n");
        // With no answer expected, the first line read must already be the error; a stray answer
        // would fail that comparison.
        if (*c.answer) {
            EXPECT_EQ(s.client.readLine(10000), c.answer);
        }
        EXPECT_EQ(s.client.readLine(10000), c.error);
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/cond_wait.h"
#include "platform/netif.h"
#include "platform/shell.h"
#include "remote/links/zrsocket.h"
#include "remote/scpi/scpi_link.h"
#include "startup/startup.h"
#include "tests/links/socket_fixture.h"

namespace {
const std::string NO_ERROR = "0,\"No error\"\n";

// Returns once a limited wait on the fake clock that began before this
// call has timed out: it is one such wait itself, of a microsecond.
void fakeClockWitness()
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    pthread_mutex_lock(&mutex);
    struct timespec deadline = platform_deadlineAfterUs(1);
    while (platform_condTimedWait(&cond, &mutex, &deadline) == 0) {
    }
    pthread_mutex_unlock(&mutex);
}

// Two clients; A's half message holds the link.
void halfMessageFromA(SocketFixture& f, TcpClient& a, TcpClient& b)
{
    ASSERT_TRUE(a.connect(f.port));
    ASSERT_TRUE(b.connect(f.port));
    a.send("SYST:ER");
    ASSERT_TRUE(f.waitForText());
}
}  // namespace

// ---- listen socket

TEST(ZrsocketListen, OpensClosesAndReopensOnTheSamePort)
{
    TempRoot root;
    Zrsocket s;
    int port = tcp_freePort();
    Zrsocket_open(&s, port);
    ASSERT_GE(s.listenSocket, 0);
    EXPECT_EQ(s.port, port);
    EXPECT_EQ(Zrsocket_isInactivityTimeoutInfinite(nullptr), 1);
    TcpClient c;
    EXPECT_TRUE(c.connect(port));
    c.close();
    Zrsocket_closeListenSocket(&s);
    EXPECT_EQ(s.listenSocket, -1);
    EXPECT_FALSE(c.connect(port));
    EXPECT_EQ(Zrsocket_openListenSocket(&s), 0);
    EXPECT_EQ(Zrsocket_openListenSocket(&s), 0);  // open already: nothing
    EXPECT_TRUE(c.connect(port));
    Zrsocket_closeListenSocket(&s);
    close(s.wakePipe[0]);
    close(s.wakePipe[1]);
}

TEST(ZrsocketListen, PortInUseAboveTheRangeStaysClosed)
{
    int port = tcp_freePort();
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(holder, 1);
    Zrsocket s;
    s.port = port;
    EXPECT_EQ(Zrsocket_openListenSocket(&s), -1);
    EXPECT_EQ(s.listenSocket, -1);
    EXPECT_EQ(s.port, port);
    close(holder);
}

// A port of 1023 or below that cannot be bound (no privilege, or taken)
// moves by 2,000; the redirect hint is only printed, no command runs.
TEST(ZrsocketListen, PrivilegedPortRetriesTwoThousandHigherWithoutShellCommand)
{
    platform_shell_setMode(ShellMode::Recording);
    platform_shell_recordReset();
    // A low port whose shifted partner is free; taken by us when we may
    // bind it, so the server's bind fails either way.
    int low = -1, holder = -1;
    for (int p = 1000; p > 600 && low < 0; p--) {
        int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(p + 2000));
        bool partnerFree = bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(probe);
        if (!partnerFree)
            continue;
        holder = socket(AF_INET, SOCK_STREAM, 0);
        a.sin_port = htons(uint16_t(p));
        if (bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            listen(holder, 1);
        } else {
            close(holder);
            holder = -1;
        }
        low = p;
    }
    ASSERT_GT(low, 0);
    Zrsocket s;
    s.port = low;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Zrsocket_openListenSocket(&s), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.port, low + 2000);
    EXPECT_NE(out.find("zrsockOpen(): please note: need root privileges to bind() to a port <1024\n"),
              std::string::npos);
    EXPECT_NE(out.find("will use port " + std::to_string(low + 2000) + "\n"), std::string::npos);
    EXPECT_NE(out.find("\t\tiptables -t nat -A PREROUTING -p tcp --dport " + std::to_string(low) +
                       " \n\t\t-j REDIRECT --to-ports " + std::to_string(low + 2000) + "\n"),
              std::string::npos);
    EXPECT_TRUE(platform_shell_record().commands.empty());
    TcpClient c;
    EXPECT_TRUE(c.connect(low + 2000));
    Zrsocket_closeListenSocket(&s);
    if (holder >= 0)
        close(holder);
    platform_shell_setMode(ShellMode::Host);
}

// ---- time-out operations

TEST(ZrsocketTimeout, SetGetClampAndInfinite)
{
    struct Row {
        ZrTime set;
        int seconds;
        int microseconds;
    } rows[] = {{5.0, 5, 0}, {1.5, 1, 500000}, {0.0, 0, 0}, {-3.0, 0, 0}, {2e6, 1000000, 0}};
    for (Row& r : rows) {
        Zrsocket_setInactivityTimeout(nullptr, &r.set);
        EXPECT_EQ(zrsocket.timeoutSeconds, r.seconds) << r.set;
        EXPECT_EQ(zrsocket.timeoutMicroseconds, r.microseconds) << r.set;
        EXPECT_EQ(Zrsocket_isInactivityTimeoutInfinite(nullptr), 0);
        EXPECT_DOUBLE_EQ(*Zrsocket_getInactivityTimeout(nullptr), r.seconds + r.microseconds * 1e-6);
    }
    EXPECT_EQ(*Zrsocket_getInactivityTimeoutMin(nullptr), 0.0);
    EXPECT_EQ(*Zrsocket_getInactivityTimeoutMax(nullptr), 1000000.0);
    Zrsocket_setInactivityTimeoutInfinite(nullptr);
    EXPECT_EQ(Zrsocket_isInactivityTimeoutInfinite(nullptr), 1);
    EXPECT_EQ(zrsocket.timeoutSeconds, 0x7FFFFFFF);
}

TEST(ZrsocketTimeout, CommandTreeRows)
{
    SocketFixture f(0, false);
    EXPECT_EQ(f.console("SYST:COMM:LAN:RTMO?\n"), "INF\n");
    EXPECT_EQ(f.console("SYST:COMM:LAN:RTMO 5\n"), "");
    EXPECT_EQ(f.console("SYST:COMM:LAN:RTMO?\n"), "5.000000E+00\n");
    EXPECT_EQ(f.console(":SYSTEM:COMMUNICATE:LAN:RTMO 2E6\n"), "");
    EXPECT_EQ(f.console("SYST:COMM:LAN:RTMO?\n"), "1.000000E+06\n");
    EXPECT_EQ(f.console("SYST:COMM:LAN:RTMO? MIN\n"), "0.000000E+00\n");
    EXPECT_EQ(f.console("SYST:COMM:LAN:RTMO inf\n"), "");
    EXPECT_EQ(f.console("SYST:COMM:LAN:RTMO?\n"), "INF\n");
    EXPECT_EQ(f.console("SYST:COMM:LAN:RTMO\n"), "");
    EXPECT_EQ(f.console("SYST:ERR?\n"), "-109,\"Missing parameter\"\n");
    EXPECT_EQ(f.console("SYST:ERR?\n"), NO_ERROR);
}

// ---- one session

TEST(ZrsocketSingle, InfiniteTimeOutKeepsTheSessionAndRefusesOthers)
{
    SocketFixture f(0);
    TcpClient a, b;
    ASSERT_TRUE(a.connect(f.port));
    EXPECT_EQ(ask(a, "SYST:ERR?;:SYST:ERR?\n"), "0,\"No error\";0,\"No error\"\n");
    EXPECT_TRUE(b.refused(f.port));
    EXPECT_EQ(ask(a, "SYST:COMM:LAN:RTMO?\n"), "INF\n");
    a.close();
    ASSERT_TRUE(b.connectWithin(f.port, 3000));
    EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR);
    b.close();
    ASSERT_TRUE(f.waitForPush("SYST:COMM:DISC LAN", 2));
    EXPECT_EQ(f.pushCount("SYST:COMM:CONN LAN"), 2);
}

TEST(ZrsocketSingle, FiniteTimeOutLetsANewClientTakeOverAnIdleOne)
{
    SocketFixture f(0);
    TcpClient a, b;
    ASSERT_TRUE(a.connect(f.port));
    EXPECT_EQ(ask(a, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_TRUE(b.refused(f.port));
    // Five seconds of silence, on the fake clock: once the server's wait
    // has moved the clock past them, a new client takes over.
    int64_t start = platform_clock_ns();
    platform_clock_setFake(true, start);
    EXPECT_EQ(ask(a, "SYST:COMM:LAN:RTMO 5;:SYST:COMM:LAN:RTMO?\n"), "5.000000E+00\n");
    ASSERT_TRUE(test_waitUntil([&] { return platform_clock_ns() - start >= int64_t(5000000000); }));
    ASSERT_TRUE(b.connect(f.port));
    EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_TRUE(a.expectEof());
    EXPECT_EQ(f.pushCount("SYST:COMM:DISC LAN"), 0);  // a take-over is no disconnect
}

TEST(ZrsocketSingle, ZeroTimeOutTakesOverAtOnceFromTheNextClientOn)
{
    SocketFixture f(0);
    TcpClient a, b, c;
    ASSERT_TRUE(a.connect(f.port));
    EXPECT_EQ(ask(a, "SYST:COMM:LAN:RTMO 0;:SYST:COMM:LAN:RTMO?\n"), "0.000000E+00\n");
    ASSERT_TRUE(b.connect(f.port));
    EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_TRUE(a.expectEof());
    ASSERT_TRUE(c.connect(f.port));
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_TRUE(b.expectEof());
}

// A take-over drops the old client's half message.
TEST(ZrsocketSingle, TakeOverDropsTheOldClientsText)
{
    SocketFixture f(0);
    double zero = 0;
    Zrsocket_setInactivityTimeout(nullptr, &zero);
    TcpClient a, b;
    ASSERT_TRUE(a.connect(f.port));
    a.send("SYST:ER");
    ASSERT_TRUE(f.waitForText());
    ASSERT_TRUE(b.connect(f.port));
    EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR);
}

// A block receive that a leaving client started ends with it: the next
// client's text is not taken for its data, the old file stays.
TEST(ZrsocketSingle, DisconnectCancelsTheBlockReceive)
{
    SocketFixture f(0);
    f.root.write("/media/ram/test.bin", "old content");
    TcpClient a, b;
    ASSERT_TRUE(a.connect(f.port));
    a.send("DIAG:TEST:DH #2100123");
    ASSERT_TRUE(f.waitForReceive());
    a.close();
    ASSERT_TRUE(b.connectWithin(f.port, 3000));
    EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_EQ(f.root.read("/media/ram/test.bin"), "old content");
}

// A full command buffer is no disconnect: the server lets the executor make
// room and reads on.
TEST(ZrsocketSingle, NoRoomIsNoDisconnect)
{
    SocketFixture f(0);
    TcpClient a;
    ASSERT_TRUE(a.connect(f.port));
    ASSERT_TRUE(f.waitForPush("SYST:COMM:CONN LAN", 1));
    std::string blanks(1024, ' ');
    ASSERT_EQ(zrcommWriteCmd(&link_socket, blanks.data(), 1024), 1024);
    EXPECT_EQ(ask(a, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_EQ(f.pushCount("SYST:COMM:DISC LAN"), 0);
}

TEST(ZrsocketSingle, ConsoleServedBesideTheSocket)
{
    SocketFixture f(0);
    TcpClient a;
    ASSERT_TRUE(a.connect(f.port));
    a.send("SYST:ERR?\n");
    EXPECT_EQ(f.console("SYST:ERR?\n"), NO_ERROR);
    EXPECT_EQ(a.readLine(), NO_ERROR);
}

// ---- several sessions

TEST(ZrsocketMulti, ClientsGetTheirOwnAnswersAndOnePushEach)
{
    SocketFixture f(1);
    TcpClient a, b;
    ASSERT_TRUE(a.connect(f.port));
    ASSERT_TRUE(b.connect(f.port));
    EXPECT_EQ(ask(a, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_EQ(ask(b, "SYST:COMM:LAN:RTMO?\n"), "INF\n");
    a.close();
    EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_EQ(f.pushCount("SYST:COMM:DISC LAN"), 0);
    b.close();
    ASSERT_TRUE(f.waitForPush("SYST:COMM:DISC LAN", 1));
    EXPECT_EQ(f.pushCount("SYST:COMM:CONN LAN"), 1);
    EXPECT_EQ(f.pushCount("SYST:COMM:DISC LAN"), 1);
}

// A half message holds the link for its client: the other client's text
// waits and is not joined to it.
TEST(ZrsocketMulti, HalfMessageHoldsTheLink)
{
    SocketFixture f(1);
    TcpClient a, b;
    halfMessageFromA(f, a, b);
    b.send("SYST:ERR?\n");
    EXPECT_TRUE(f.bytesHeldBack(10));
    a.send("R?\n");
    EXPECT_EQ(a.readLine(), NO_ERROR);
    EXPECT_EQ(b.readLine(), NO_ERROR);
    EXPECT_EQ(ask(a, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR);
}

TEST(ZrsocketMulti, HolderThatLeavesLosesOnlyItsText)
{
    SocketFixture f(1);
    TcpClient a, b;
    halfMessageFromA(f, a, b);
    b.send("SYST:ERR?\n");
    a.close();
    EXPECT_EQ(b.readLine(), NO_ERROR);
    EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_EQ(f.pushCount("SYST:COMM:DISC LAN"), 0);
}

// A holder idle for the time-out (5 s here), or for the hold limit of 5 s
// where the time-out is infinite or 0, on the fake clock and counted from
// its last byte, loses its unfinished text with -200 and the link; it
// stays connected and is served afterwards. Under the time-out 0 new
// clients still connect at once.
TEST(ZrsocketMulti, IdleHolderLosesTheLinkAfterTheHoldLimit)
{
    for (double timeout : {-1.0, 0.0, 5.0}) {
        SocketFixture f(1);
        if (timeout >= 0)
            Zrsocket_setInactivityTimeout(nullptr, &timeout);
        TcpClient a, b;
        halfMessageFromA(f, a, b);
        // The server sleeps in its wait before the clock turns fake; 4 s
        // later A sends a byte more, still unfinished: the limit counts
        // from there.
        ASSERT_TRUE(f.sleepsWithClients(2));
        platform_clock_setFake(true, platform_clock_ns());
        platform_clock_advance(4000000000LL);
        const int64_t lastByte = platform_clock_ns();
        a.send("R");
        ASSERT_TRUE(f.waitForText(TEST_WAIT_LIMIT_MS, 8));
        if (timeout == 0) {
            TcpClient c;
            EXPECT_TRUE(c.connect(f.port));
        }
        b.send("SYST:ERR?\n");
        EXPECT_EQ(b.readLine(), "-200,\"Execution error\"\n") << timeout;
        EXPECT_GE(platform_clock_ns() - lastByte, ZRSOCKET_HOLD_LIMIT_US * 1000) << timeout;
        EXPECT_EQ(ask(a, "SYST:ERR?\n"), NO_ERROR) << timeout;
        EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR) << timeout;
    }
}

TEST(ZrsocketMulti, TwentySessionsAtMost)
{
    SocketFixture f(1);
    TcpClient clients[ZRSOCKET_MAX_CLIENTS];
    for (TcpClient& c : clients) {
        ASSERT_TRUE(c.connect(f.port));
        ASSERT_EQ(ask(c, "SYST:ERR?\n"), NO_ERROR);
    }
    // The listen socket leaves the wait; a 21st client gets no session.
    TcpClient extra;
    if (extra.connect(f.port)) {
        EXPECT_TRUE(extra.send("SYST:ERR?\n"));
        EXPECT_TRUE(f.sleepsWithClients(ZRSOCKET_MAX_CLIENTS));
        EXPECT_EQ(extra.readLine(0), "");
    }
    clients[3].close();
    TcpClient next;
    ASSERT_TRUE(next.connectWithin(f.port, 3000));
    EXPECT_EQ(ask(next, "SYST:ERR?\n"), NO_ERROR);
}

// ---- the wait's own rules

TEST(ZrsocketWait, ResetEndsTheWaitAndClientsStay)
{
    SocketFixture f(0);
    TcpClient a;
    ASSERT_TRUE(a.connect(f.port));
    EXPECT_EQ(ask(a, "SYST:ERR?\n"), NO_ERROR);
    int before = f.resets;
    // A reset that comes while the thread ends its turn is spent on that
    // turn (the next wait starts afresh anyway): ask again until one ends
    // a wait.
    EXPECT_TRUE(test_waitUntil([&] {
        if (f.resets != before)
            return true;
        Zrsocket_reset(&zrsocket);
        return false;
    }));
    EXPECT_EQ(ask(a, "SYST:ERR?\n"), NO_ERROR);
}

// The watcher's cycle on an address change restarts the wait only: the
// connected client stays and is served.
TEST(ZrsocketWait, AddressChangeOnlyRestartsTheWait)
{
    SocketFixture f(0);
    const PlatformNetif first[] = {{"lo", "127.0.0.1", "255.0.0.0"}, {"eth0", "192.168.1.5", "255.255.255.0"}};
    const PlatformNetif second[] = {{"lo", "127.0.0.1", "255.0.0.0"}, {"eth0", "192.168.1.9", "255.255.255.0"}};
    platform_netif_script(first);
    char text[18];
    Zrsocket_hasAddressChanged(text);
    TcpClient a;
    ASSERT_TRUE(a.connect(f.port));
    EXPECT_EQ(ask(a, "SYST:ERR?\n"), NO_ERROR);
    platform_netif_script(second);
    int before = f.resets;
    int level = -1;
    startup_watcherCycle(&f.record, &level);
    EXPECT_TRUE(test_waitUntil([&] { return f.resets != before; }));
    EXPECT_STREQ(currentIpAddress, "192.168.1.9");
    EXPECT_EQ(ask(a, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_EQ(f.pushCount("SYST:COMM:DISC LAN"), 0);
}

TEST(ZrsocketWait, LinkFlagBitOneStopsTheWait)
{
    SocketFixture f(0, false);
    link_socket.flags |= 2;
    EXPECT_EQ(Zrsocket_wait_single(&zrsocket, &link_socket), 0);
    EXPECT_EQ(Zrsocket_wait_multi(&zrsocket, &link_socket), 0);
    link_socket.flags &= ~2;
}

TEST(ZrsocketWait, WaitWithoutClientHasNoTimeLimit)
{
    SocketFixture f(0, false);
    double five = 5;
    Zrsocket_setInactivityTimeout(nullptr, &five);
    platform_clock_setFake(true, platform_clock_ns());
    int64_t before = platform_clock_ns();
    TcpClient a;
    // The client comes once a limited wait that began before it would have
    // timed out: a witness wait on the fake clock, begun after this thread
    // sleeps in its wait, has run out its grace period.
    const pid_t waiter = test_threadId();
    TestThread connectLater([&] {
        EXPECT_TRUE(test_waitUntil([&] { return test_threadBlocked(waiter); }));
        fakeClockWitness();
        a.connect(f.port);
    });
    EXPECT_EQ(Zrsocket_wait_single(&zrsocket, &link_socket), ZRSOCKET_NEW_CONNECTION);
    connectLater.join();
    // No time-out ran (5 s); the witness moved the clock by a microsecond.
    EXPECT_LE(platform_clock_ns() - before, 1000);
}

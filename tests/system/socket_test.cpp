/*
 * Starts the whole program, talks to it over TCP, UDP and its console, and compares what comes
 * back with exact texts. A test makes a Firmware, lets startServer bring it up, then connects
 * TcpClients and sends commands in a fixed order, since later answers depend on the settings and
 * connections that earlier steps left. A query sent behind a silent command shows that the command
 * was handled.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/links/tcp_client.h"
#include "tests/system/firmware_harness.h"

namespace {
// Whether this machine's UDP port is free for the firmware under test.
bool udp_portFree(int port)
{
    // A trial bind to all local addresses fails if another socket holds the port. The socket is
    // closed before the return so that the firmware can bind the port itself.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return free;
}


const std::string NO_ERROR = "0,\"No error\"\n";

// Fallback mode on a fresh root, the socket server on the harness's port.
void startServer(Firmware& fw, int mses = 0)
{
    fw.mses = mses;
    fw.start({"-f"});
    fw.send("SYST:ERR?\n");
    ASSERT_TRUE(fw.waitFor("0,\"No error\"\n"));
    ASSERT_TRUE(fw.waitForSocket());
}

std::string ask(TcpClient& c, const std::string& text)
{
    c.send(text);
    return c.readLine(10000);
}

}  // namespace

TEST(TolvmainSocket, AnswersBesideTheConsole)
{
    Firmware fw;
    startServer(fw);
    TcpClient a;
    ASSERT_TRUE(a.connectServed(fw.port, 5000));
    a.send("SYST:ERR?;:SYST:ERR?\n");
    // startServer has already left an answer in the console's text, so the wait looks only behind
    // this mark.
    size_t from = fw.seen.size();
    fw.send("FOO\nSYST:ERR?\n");
    EXPECT_TRUE(fw.waitFor("-113,\"Undefined header\"\n", 10000, from));
    EXPECT_EQ(a.readLine(10000), "0,\"No error\";0,\"No error\"\n");
}

TEST(TolvmainSocket, FinderAnswersOnlyAnEmptyDatagram)
{
    if (!udp_portFree(9998))
        GTEST_SKIP() << "UDP port 9998 is held by another program on this machine";
    Firmware fw;
    startServer(fw);
    std::string answer = udp_query(9998, "", 5000);
    ASSERT_EQ(answer.size(), 111u);
    // Zero bytes with two texts laid over bytes 21 to 26 and 51 to 68. Each replaces as many bytes
    // as it has, so the length stays 111.
    std::string expected(111, '\0');
    expected.replace(21, 6, "DEVICE");  // the fallback device, on the fresh root's code
    expected.replace(51, 18, "225-00A316G00-RECO");
    EXPECT_EQ(answer, expected);
    // The finder takes datagrams in order: once the empty one sent after
    // "x" is answered, an answer to "x" would be in its socket already.
    UdpAsker x(9998, "x");
    EXPECT_EQ(udp_query(9998, "", 5000).size(), 111u);
    // Starts true, so the check passes only if take itself clears it.
    bool got = true;
    x.take(0, &got);
    EXPECT_FALSE(got);
}

TEST(TolvmainSocket, OneSessionAndItsTimeOuts)
{
    Firmware fw;
    startServer(fw);
    TcpClient a, b, c;
    ASSERT_TRUE(a.connectServed(fw.port, 5000));
    EXPECT_EQ(ask(a, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_TRUE(b.refused(fw.port));
    EXPECT_EQ(ask(a, "SYST:COMM:LAN:RTMO?\n"), "INF\n");
    a.send("SYST:COMM:LAN:RTMO 1\n");
    EXPECT_EQ(ask(a, "SYST:COMM:LAN:RTMO?\n"), "1.000000E+00\n");
    EXPECT_TRUE(b.refused(fw.port));
    // The whole program runs on the real clock: a second of silence from
    // A (the time-out itself is tested on the fake clock in tests/links).
    ASSERT_TRUE(b.connectServed(fw.port, 10000));
    EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_TRUE(a.expectEof());
    // With 0 a newcomer takes over at once: c is served while b is still connected.
    b.send("SYST:COMM:LAN:RTMO 0\n");
    EXPECT_EQ(ask(b, "SYST:COMM:LAN:RTMO?\n"), "0.000000E+00\n");
    ASSERT_TRUE(c.connectServed(fw.port, 3000));
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_TRUE(b.expectEof());
}

TEST(TolvmainSocket, LeftTextAndTransfersGoWithTheirClient)
{
    Firmware fw;
    fw.root.write("/media/ram/test.bin", "fixture");
    startServer(fw);
    TcpClient a, b, c, d;
    ASSERT_TRUE(a.connectServed(fw.port, 5000));
    a.send("SYST:COMM:LAN:RTMO 0\n");
    EXPECT_EQ(ask(a, "SYST:COMM:LAN:RTMO?\n"), "0.000000E+00\n");
    // Left without a newline. Were it kept for the next client, b's query would be read as
    // SYST:ERSYST:ERR? and fail.
    a.send("SYST:ER");
    ASSERT_TRUE(b.connectWithin(fw.port, 3000));
    EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR);
    // The block announces 10 bytes (#2, then 10) but only 0123 follows, so the transfer is open
    // when b closes.
    b.send("DIAG:TEST:DH #2100123");
    fw.readFor(200);
    b.close();
    ASSERT_TRUE(c.connectServed(fw.port, 3000));
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_EQ(fw.root.read("/media/ram/test.bin"), "fixture");
}

TEST(TolvmainSocket, SeveralSessions)
{
    Firmware fw;
    startServer(fw, 1);
    TcpClient a, b;
    ASSERT_TRUE(a.connectServed(fw.port, 5000));
    ASSERT_TRUE(b.connect(fw.port));
    EXPECT_EQ(ask(a, "SYST:ERR?\n"), NO_ERROR);
    EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR);
    // a's query comes in two pieces with b's whole one between them, so unfinished text has to be
    // kept for each client separately.
    a.send("SYST:ER");
    fw.readFor(100);
    b.send("SYST:ERR?\n");
    fw.readFor(100);
    a.send("R?\n");
    EXPECT_EQ(a.readLine(10000), NO_ERROR);
    EXPECT_EQ(b.readLine(10000), NO_ERROR);
    EXPECT_EQ(ask(a, "SYST:ERR?\n"), NO_ERROR);
    a.close();
    EXPECT_EQ(ask(b, "SYST:ERR?\n"), NO_ERROR);
}

TEST(TolvmainSocket, CalibrationFileToThePcToolOnlyOverTheSocket)
{
    Firmware fw;
    std::string file;
    for (int i = 0; file.size() < 299; i++)
        file.push_back(char('a' + i % 26));
    file.push_back('\n');
    ASSERT_EQ(file.size(), 300u);
    fw.root.write("/velmora/dev/calibration.csv", file);
    startServer(fw);
    TcpClient a;
    ASSERT_TRUE(a.connectServed(fw.port, 5000));
    a.send("tcg/\n");
    // The file's 300 bytes come as 301: the 299 letters, a slash and the newline.
    EXPECT_EQ(a.readBytes(301, 10000), file.substr(0, 299) + "/\n");
    EXPECT_EQ(ask(a, "SYST:ERR?\n"), NO_ERROR);
    size_t from = fw.seen.size();
    fw.send("tcg/\nSYST:ERR?\n");
    EXPECT_TRUE(fw.waitFor("-113,\"Undefined header\"\n", 10000, from));
}

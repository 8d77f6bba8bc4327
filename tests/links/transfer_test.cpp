// The PC tool's file transfer on a loopback socket pair, and the finder and
// own-address rules.
#include <gtest/gtest.h>

#include <cstdio>

#include <array>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/device_table.h"
#include "platform/netif.h"
#include "remote/links/zrsocket.h"
#include "remote/links/zrsocket_bcast.h"
#include "remote/scpi/scpi_link.h"
#include "tests/links/tcp_client.h"
#include "tests/support/deadline.h"
#include "tests/support/temp_root.h"

namespace {

// The path is as the instrument sees it. The tests reach the file through the fixture's root, so
// each fixture has its own copy below a temporary directory.
const char* const TARGET = "/velmora/dev/calibration.csv";

// A server record whose slot 0 is one end of a socket pair, with the
// executing client set as the socket thread sets it.
struct TransferFixture {
    TempRoot root;
    Zrsocket s;
    ScpiLink link{};
    // Never stored in s.link, so it plays a client other than the one whose command is executing.
    ScpiLink other{};
    int peer = -1;

    TransferFixture()
    {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        s.clients[0] = pair[0];
        peer = pair[1];
        s.link = &link;
        // The link and the slot together name the executing client;
        // OnlyTheExecutingSocketClientIsAPeer upsets one at a time and expects -113 for each.
        s.executingSlot = 0;
        s.transferLimitMs = 200;
        // Failure cases look for this text afterwards: "old\n" still in place means the broken
        // transfer did not replace the file.
        root.write(TARGET, "old\n");
    }
    ~TransferFixture()
    {
        close(s.clients[0]);
        if (peer >= 0)
            close(peer);
    }
    // One write hands over the whole text. A failed ASSERT_EQ leaves put alone, not the test that
    // called it.
    void put(const std::string& bytes) { ASSERT_EQ(write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Never blocks: nothing waiting, end of file and an error all give "". A stream keeps no
    // message boundaries, so two answers sent before the call come back joined.
    std::string take()
    {
        char buffer[1024];
        ssize_t n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, size_t(n)) : "";
    }
    // Everything the peer got, after the transfer.
    std::string takeAll()
    {
        // Stops at the first empty take, so it is complete only once the sending side has
        // returned.
        std::string all, part;
        while (!(part = take()).empty())
            all += part;
        return all;
    }
};

// Letters A to Z in a cycle, so pattern(28) ends in "ZAB". It holds neither a slash nor a newline,
// which leaves the end mark in an expected text unambiguous.
std::string pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s.push_back(char('A' + i % 26));
    return s;
}

}  // namespace

TEST(DvqReceive, PieceWithSlashReplacesTheFile)
{
    TransferFixture f;
    f.put("abc/");
    EXPECT_EQ(Zrsocket_dvqReceiveFile(&f.s, &f.link, TARGET), 0);
    EXPECT_EQ(f.root.read(TARGET), "abc\n");
    EXPECT_EQ(f.takeAll(), "/\n");
    struct stat st;
    ASSERT_EQ(stat(f.root.at(TARGET).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(DvqReceive, EveryPieceIsAnsweredAndOnlyTheTextBeforeTheSlashKept)
{
    TransferFixture f;
    // The tool sends its second piece once the first is answered, so the
    // two never arrive as one read however slowly the receive starts.
    std::string firstAnswer;
    // The receive blocks the test's own thread, so the tool needs a second one. If no answer comes
    // within 10 s, firstAnswer stays empty and the second piece goes out all the same, which
    // leaves the failure to the checks below.
    TestThread tool([&] {
        f.put("first,");
        struct pollfd p = {f.peer, POLLIN, 0};
        if (poll(&p, 1, 10000) == 1)
            firstAnswer = f.take();
        f.put("second/ignored");
    });
    EXPECT_EQ(Zrsocket_dvqReceiveFile(&f.s, &f.link, TARGET), 0);
    // Joining comes before firstAnswer is read, because the thread writes it without a lock.
    tool.join();
    EXPECT_EQ(f.root.read(TARGET), "first,second\n");
    EXPECT_EQ(firstAnswer, "/\n");
    EXPECT_EQ(f.takeAll(), "/\n");
}

TEST(DvqReceive, BrokenTransfersKeepTheOldFile)
{
    {
        TransferFixture f;  // the tool stops: the time limit
        f.put("partial");
        EXPECT_EQ(Zrsocket_dvqReceiveFile(&f.s, &f.link, TARGET), -365);
        EXPECT_EQ(f.root.read(TARGET), "old\n");
    }
    {
        TransferFixture f;  // the tool goes away before its "/"
        f.put("partial");
        // Only the sending direction is shut: the receiver reads "partial" and then end of file,
        // while the descriptor stays open for the fixture to close.
        shutdown(f.peer, SHUT_WR);
        EXPECT_EQ(Zrsocket_dvqReceiveFile(&f.s, &f.link, TARGET), -200);
        EXPECT_EQ(f.root.read(TARGET), "old\n");
    }
    {
        TransferFixture f;  // a new connection waits that would take over (time-out 0)
        f.s.timeoutSeconds = f.s.timeoutMicroseconds = 0;
        f.s.listenSocket = socket(AF_INET, SOCK_STREAM, 0);
        int port = tcp_freePort();
        Zrsocket_closeListenSocket(&f.s);
        f.s.port = port;
        ASSERT_EQ(Zrsocket_openListenSocket(&f.s), 0);
        TcpClient intruder;
        // The kernel completes this connect in the listen queue without an accept, so the newcomer
        // is already pending when the receive starts.
        ASSERT_TRUE(intruder.connect(port));
        EXPECT_EQ(Zrsocket_dvqReceiveFile(&f.s, &f.link, TARGET), -200);
        EXPECT_EQ(f.root.read(TARGET), "old\n");
        Zrsocket_closeListenSocket(&f.s);
    }
}

TEST(DvqTransfer, OnlyTheExecutingSocketClientIsAPeer)
{
    TransferFixture f;
    f.put("evil/");
    EXPECT_EQ(Zrsocket_dvqReceiveFile(&f.s, &f.other, TARGET), -113);
    EXPECT_EQ(Zrsocket_dvqSendFile(&f.s, &f.other, TARGET), -113);
    f.s.executingSlot = -1;
    EXPECT_EQ(Zrsocket_dvqReceiveFile(&f.s, &f.link, TARGET), -113);
    EXPECT_EQ(f.root.read(TARGET), "old\n");
    // The refusals are silent towards the tool: no "/\n" answer went out, although "evil/" was
    // waiting to be read.
    EXPECT_EQ(f.take(), "");
}

TEST(DvqSend, LastNewlineHeldBackThenEndMark)
{
    // A file's contents and the bytes the tool must get for them. One final newline is left out
    // and "/\n" follows, so "\n" and an empty file look alike on the wire.
    struct Row {
        std::string file;
        std::string sent;
    } rows[] = {
        {pattern(299) + "\n", pattern(299) + "/\n"},
        {pattern(300), pattern(300) + "/\n"},
        {pattern(128) + "\n", pattern(128) + "/\n"},
        {"", "/\n"},
        {"\n", "/\n"},
    };
    for (const Row& r : rows) {
        TransferFixture f;
        f.root.write(TARGET, r.file);
        // Nobody reads the peer until the send has returned, so a row's bytes must fit in the
        // socket's buffer.
        EXPECT_EQ(Zrsocket_dvqSendFile(&f.s, &f.link, TARGET), 0);
        EXPECT_EQ(f.takeAll(), r.sent) << r.file.size();
    }
    TransferFixture f;
    // A file that does not exist is sent like an empty one, with result 0, so the tool still gets
    // its end mark.
    EXPECT_EQ(Zrsocket_dvqSendFile(&f.s, &f.link, "/velmora/dev/missing"), 0);
    EXPECT_EQ(f.takeAll(), "/\n");
}

// ---- finder

TEST(Finder, AnswerLayout)
{
    TempRoot root;
    // Without a code file: the default code (a fresh root has the analyser's).
    std::remove(root.at("/velmora/dev/sn").c_str());
    device_table_reset();
    DvqFinderAnswer a;
    zrsocketBcast_buildAnswer(&a, nullptr);
    std::string bytes(reinterpret_cast<const char*>(&a), sizeof a);
    // The whole struct is compared byte by byte, so bytes outside the two texts must be zero. The
    // name's 30 bytes start at 21 and the code follows at 21 + 30 = 51.
    std::string expected(111, '\0');
    expected.replace(21, 17, "(ARM test device)");
    expected.replace(51, 18, "000-000000000-0000");
    EXPECT_EQ(bytes, expected);

    Device_getName = [](DeviceRecord*) -> const char* { return "A NAME LONGER THAN TWENTY-NINE CHARACTERS"; };
    zrsocketBcast_buildAnswer(&a, nullptr);
    // Of the longer name 29 characters are kept, and the 30th byte is the terminating zero.
    EXPECT_EQ(std::string(a.name, 30), std::string("A NAME LONGER THAN TWENTY-NIN") + '\0');
    device_table_reset();
}

TEST(Finder, AnswersAnEmptyDatagramFromALocalSender)
{
    TempRoot root;
    device_table_reset();
    ZrsocketBcast finder{-1, nullptr};
    int port = tcp_freePort();
    zrsocketBcastOpen(&finder, port, nullptr);
    ASSERT_GE(finder.socket, 0);

    // Loopback is a local subnet. Each handle serves the one datagram
    // waiting; an answer is in the asker's socket when it returns.
    UdpAsker asker(port, "");
    zrsocketBcastHandle(&finder);
    EXPECT_EQ(asker.take(TEST_WAIT_LIMIT_MS).size(), 111u);

    // Starting from true, the checks below pass only when take itself writes false.
    bool got = true;
    UdpAsker one(port, "x");
    zrsocketBcastHandle(&finder);
    one.take(0, &got);
    EXPECT_FALSE(got);

    // A sender outside every local subnet gets nothing.
    const PlatformNetif remote[] = {{"eth0", "10.1.2.3", "255.255.255.0"}};
    platform_netif_script(remote);
    UdpAsker outside(port, "");
    zrsocketBcastHandle(&finder);
    outside.take(0, &got);
    EXPECT_FALSE(got);
    platform_netif_unscript();
    zrsocketBcastClose(&finder);
    EXPECT_EQ(finder.socket, -1);
}

// ---- own address

TEST(OwnAddress, AvahiBeforeEthAndFailures)
{
    const PlatformNetif both[] = {
        {"lo", "127.0.0.1", "255.0.0.0"},
        {"eth0", "192.168.1.5", "255.255.255.0"},
        {"eth0:avahi", "169.254.7.7", "255.255.0.0"},
    };
    const PlatformNetif ethOnly[] = {{"lo", "127.0.0.1", "255.0.0.0"}, {"eth0", "192.168.1.5", "255.255.255.0"}};
    const PlatformNetif none[] = {{"lo", "127.0.0.1", "255.0.0.0"}};
    char text[18];
    platform_netif_script(both);
    // The avahi address wins although eth0 stands before it in the list, so the choice does not
    // follow list order.
    EXPECT_EQ(ZrsocketGetMyAddr(text), 0);
    EXPECT_STREQ(text, "169.254.7.7");
    platform_netif_script(ethOnly);
    EXPECT_EQ(ZrsocketGetMyAddr(text), 0);
    EXPECT_STREQ(text, "192.168.1.5");
    platform_netif_script(none);
    EXPECT_EQ(ZrsocketGetMyAddr(text), -1);
    EXPECT_STREQ(text, "0.0.0.0");
    // This list gave an address above, so the -1 that follows comes from the failing ioctl.
    platform_netif_script(ethOnly);
    platform_netif_failIoctl(true);
    EXPECT_EQ(ZrsocketGetMyAddr(text), -1);
    EXPECT_STREQ(text, "0.0.0.0");
    platform_netif_failIoctl(false);
    platform_netif_failSocket(true);
    EXPECT_EQ(ZrsocketGetMyAddr(text), -1);
    platform_netif_unscript();
}

TEST(OwnAddress, ChangeIsReportedOnce)
{
    const PlatformNetif first[] = {{"eth0", "192.168.1.5", "255.255.255.0"}};
    const PlatformNetif second[] = {{"eth0", "192.168.1.6", "255.255.255.0"}};
    char text[18];
    platform_netif_script(first);
    // The last address seen outlives a test, so this first result depends on what ran before and
    // is not checked.
    Zrsocket_hasAddressChanged(text);  // whatever was seen before
    EXPECT_EQ(Zrsocket_hasAddressChanged(text), 0);
    EXPECT_STREQ(currentIpAddress, "192.168.1.5");
    platform_netif_script(second);
    EXPECT_EQ(Zrsocket_hasAddressChanged(text), 1);
    EXPECT_STREQ(text, "192.168.1.6");
    EXPECT_EQ(Zrsocket_hasAddressChanged(text), 0);
    platform_netif_unscript();
}

TEST(OwnAddress, InstrumentRootsOwnInterfaceView)
{
    TempRoot root;
    root.write("/sim/netif", "lo 127.0.0.1 255.0.0.0\neth0 10.20.30.40 255.255.0.0\n");
    char text[18];
    EXPECT_EQ(ZrsocketGetMyAddr(text), 0);
    EXPECT_STREQ(text, "10.20.30.40");
    // Rewriting the file between two calls shows that the interfaces are read afresh each time.
    root.write("/sim/netif", "lo 127.0.0.1 255.0.0.0\n");
    EXPECT_EQ(ZrsocketGetMyAddr(text), -1);
    EXPECT_STREQ(text, "0.0.0.0");
}

// tolvmain with the simulated front panel listening on the root's panel
// socket before it starts: the handshake and the start-up lines of each
// panel kind, panel commands, pushes from other links, no panel, and the
// panel going away.
#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "platform/device_port.h"
#include "sim/panel_peer.h"
#include "tests/links/tcp_client.h"
#include "tests/support/deadline.h"
#include "tests/system/firmware_harness.h"

namespace {

constexpr int WAIT_MS = 10000;
const std::string NO_ERROR = "0,\"No error\"\n";
const char* const AT91 = "225-20A316G00-0001";
const char* const STM = "225-40A316G00-0001";
const char* const STM_GPIB = "225-40A316G10-0001";
const char* const NO_PANEL = "225-00A316G00-0001";
// The harness's interface view is loopback only: the panel learns no address.
const std::string ADDRESS_LINE = "1 SYST:COMM:SOCK:ADDR \"0.0.0.0\"\n";
const std::string READY_LINE = "DIAG:HC:READ\n";

using Log = std::vector<std::string>;

void startWithPanel(Firmware& fw, const char* code, PanelPeer* peer, const std::string& option = "-f")
{
    fw.root.write("/velmora/dev/sn", code);
    fw.root.write("/velmora/dev/sn_all", std::string(code) + "\n");
    if (peer) {
        ASSERT_EQ(panelpeer_listen(peer), 0);
    }
    fw.start({option});
    fw.send("SYST:ERR?\n");
    ASSERT_TRUE(fw.waitFor(NO_ERROR));
}

Log described(const std::vector<PanelPeerEvent>& events)
{
    Log log;
    for (const PanelPeerEvent& e : events)
        log.push_back(panelpeer_describe(e));
    return log;
}

// The events as text, up to and with the first write of the line.
Log upTo(PanelPeer* peer, const std::string& line)
{
    EXPECT_TRUE(panelpeer_waitData(peer, 1, line, WAIT_MS)) << line;
    Log log;
    for (const PanelPeerEvent& e : panelpeer_takeEvents(peer)) {
        log.push_back(panelpeer_describe(e));
        if (log.back() == "1 " + line)
            break;
    }
    return log;
}

// Waits until the events hold n port-1 writes and takes them all as text.
Log takePushes(PanelPeer* peer, size_t n)
{
    auto pushes = [peer] {
        size_t count = 0;
        for (const PanelPeerEvent& e : panelpeer_events(peer))
            count += e.request == 0 && e.port == 1;
        return count;
    };
    EXPECT_TRUE(test_waitUntil([&] { return pushes() >= n; }));
    return described(panelpeer_takeEvents(peer));
}

// The program serves its socket; the probe's connection and its end were
// pushed and are taken.
void socketServed(Firmware& fw, PanelPeer* peer)
{
    ASSERT_TRUE(fw.waitForSocket());
    EXPECT_TRUE(panelpeer_waitData(peer, 1, "SYST:COMM:DISC LAN\n", WAIT_MS));
    panelpeer_takeEvents(peer);
}

// Started, the start-up lines and the probe's pushes taken.
void startServed(Firmware& fw, const char* code, PanelPeer* peer)
{
    startWithPanel(fw, code, peer);
    upTo(peer, READY_LINE);
    socketServed(fw, peer);
}

// A client connects (a push) and is answered.
void socketAnswers(Firmware& fw)
{
    TcpClient client;
    ASSERT_TRUE(client.connectServed(fw.port, WAIT_MS));
    client.send("SYST:ERR?\n");
    EXPECT_EQ(client.readLine(WAIT_MS), NO_ERROR);
}

std::string identification(Firmware& fw)
{
    std::string answer = fw.query("*IDN?\n");
    return answer.substr(answer.rfind("Orvanel"));
}

TEST(TolvmainPanel, At91StartUp)
{
    Firmware fw;
    PanelPeer peer;
    startWithPanel(fw, AT91, &peer);
    Log all = upTo(&peer, READY_LINE);
    EXPECT_EQ(all, (Log{"0xE006", "0xE00A", "1 *IDN?\n", "0xE003", "0xE00A", "1 : \n", "1 : \n", "1 ROSC:SOUR INT\n",
                        ADDRESS_LINE, "1 NTR:POW\n", "1 " + READY_LINE}));
    for (const PanelPeerEvent& e : panelpeer_events(&peer))
        EXPECT_NE(e.request == 0 ? e.port : -1, 0) << panelpeer_describe(e);
}

TEST(TolvmainPanel, StmStartUp)
{
    struct Case {
        const char* code;
        Log lines;
    } cases[] = {
        {STM,
         {"0xE008", "0xE00A", "1 : \n", "1 mserial-no=225-40A316G00-RECO?DEVICE\n\n", "1 : \n", "1 ROSC:SOUR INT\n",
          ADDRESS_LINE, "1 NTR:POW\n", "1 " + READY_LINE}},
        {STM_GPIB,
         {"0xE008", "0xE00A", "1 : \n", "1 mserial-no=225-40A316G10-RECO?DEVICE\n\n", "1 : \n", "1 ROSC:SOUR INT\n",
          ADDRESS_LINE, "1 SYST:COMM:GPIB:ADDR 1\n", "1 NTR:POW\n", "1 " + READY_LINE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Firmware fw;
        PanelPeer peer;
        startWithPanel(fw, c.code, &peer);
        EXPECT_EQ(upTo(&peer, READY_LINE), c.lines);
    }
}

// A panel command is answered on port 2 (an STM panel's read asks for its
// port first); the next push switches back once; an answer longer than the
// link's buffer comes in pieces that join to the exact answer.
TEST(TolvmainPanel, PanelCommands)
{
    for (const char* code : {AT91, STM}) {
        SCOPED_TRACE(code);
        const Log readPort = code == STM ? Log{"0xE007 2"} : Log{};
        Firmware fw;
        PanelPeer peer;
        startServed(fw, code, &peer);
        const std::string idn = identification(fw);

        ASSERT_EQ(panelpeer_command(&peer, "*IDN?\n"), 0);
        std::string answer;
        ASSERT_TRUE(panelpeer_waitAnswer(&peer, &answer, WAIT_MS));
        EXPECT_EQ(answer, idn);
        Log expected = readPort;
        expected.insert(expected.end(), {"0xE00B", "2 " + idn});
        EXPECT_EQ(described(panelpeer_takeEvents(&peer)), expected);

        TcpClient client;
        ASSERT_TRUE(client.connectServed(fw.port, WAIT_MS));
        EXPECT_EQ(takePushes(&peer, 1), (Log{"0xE00A", "1 SYST:COMM:CONN LAN\n"}));

        std::string six, joined;
        for (int i = 0; i < 6; i++) {
            six += i ? ";*IDN?" : "*IDN?";
            joined += (i ? ";" : "") + idn.substr(0, idn.size() - 1);
        }
        ASSERT_GT(joined.size(), 256u);
        ASSERT_EQ(panelpeer_command(&peer, six + "\n"), 0);
        ASSERT_TRUE(panelpeer_waitAnswer(&peer, &answer, WAIT_MS));
        EXPECT_EQ(answer, joined + "\n");
        size_t pieces = 0;
        for (const PanelPeerEvent& e : panelpeer_takeEvents(&peer))
            pieces += e.request == 0 && e.port == 2;
        EXPECT_GE(pieces, 2u);
    }
}

// Settings from other links are pushed; the panel's own are not.
TEST(TolvmainPanel, PushesFromOtherLinks)
{
    Firmware fw;
    PanelPeer peer;
    startServed(fw, AT91, &peer);
    {
        TcpClient client;
        ASSERT_TRUE(client.connectServed(fw.port, WAIT_MS));
        client.send("SYST:LOCK\n*OPT?\n");
        std::string options = client.readLine(WAIT_MS);
        ASSERT_FALSE(options.empty());
        EXPECT_EQ(takePushes(&peer, 3),
                  (Log{"1 SYST:COMM:CONN LAN\n", "1 SYST:LOCK\n", "1 *OPT " + options}));

        ASSERT_EQ(panelpeer_command(&peer, "SYST:LOCK\n*OPC?\n"), 0);
        std::string answer;
        ASSERT_TRUE(panelpeer_waitAnswer(&peer, &answer, WAIT_MS));
        EXPECT_EQ(answer, "1\n");
        EXPECT_EQ(described(panelpeer_takeEvents(&peer)), (Log{"0xE00B", "2 1\n"}));
    }
    EXPECT_EQ(takePushes(&peer, 1), (Log{"0xE00A", "1 SYST:COMM:DISC LAN\n"}));
}

TEST(TolvmainPanel, NoPanel)
{
    {
        Firmware fw;
        PanelPeer peer;
        startWithPanel(fw, NO_PANEL, &peer, "-v");
        EXPECT_TRUE(fw.waitFor("    Device without HC\n"));
        ASSERT_TRUE(fw.waitForSocket());
        EXPECT_EQ(portpeer_attached(&peer.link), 0);
    }
    // A panel code with nobody listening: nothing to push to, the socket as
    // usual.
    Firmware fw;
    startWithPanel(fw, AT91, nullptr);
    ASSERT_TRUE(fw.waitForSocket());
    socketAnswers(fw);
}

// The panel leaves: the next push reports the failed write and closes the
// link, its thread ends, nothing is pushed any more, the socket answers.
TEST(TolvmainPanel, PanelGone)
{
    Firmware fw;
    PanelPeer peer;
    startServed(fw, AT91, &peer);
    const int tasks = taskCount(fw.pid);
    panelpeer_close(&peer);
    {
        TcpClient client;
        ASSERT_TRUE(client.connectServed(fw.port, WAIT_MS));
        EXPECT_TRUE(fw.waitFor("Zrhc_writeAsync() error: write() failed (maybe no front panel installed?)\n"
                               "Zrhc_writeAsync() error: write() failed, closing link\n"));
    }
    // The link thread and the stand-in's receive thread behind it.
    EXPECT_TRUE(test_waitUntil([&] { return taskCount(fw.pid) == tasks - 2; }));
    PanelPeer again;
    ASSERT_EQ(panelpeer_listen(&again), 0);
    socketAnswers(fw);
    EXPECT_EQ(portpeer_attached(&again.link), 0);
}

}  // namespace

// DIAGnostic's calibration, file, self-test and system rows and the
// old-style factory commands over the raw socket of tolvmain on a fresh
// root.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "tests/links/tcp_client.h"
#include "tests/support/deadline.h"
#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";

// Returns the first line to arrive after the command, so it suits commands that answer nothing
// themselves. An answer of their own would be read in place of the queue entry.
std::string queued(SocketSession& s, const std::string& command)
{
    s.client.send(command);
    return s.ask("SYST:ERR?\n");
}

// One "#" block: the header, then as many bytes as it announces.
std::string readHashBlock(TcpClient& c)
{
    // The second character gives the count of length digits: in "#15hello" one digit follows, "5",
    // and then five bytes. Anything else is returned as it came, so that the caller's comparison
    // shows it.
    std::string head = c.readBytes(2, 10000);
    if (head.size() != 2 || head[0] != '#' || head[1] < '1' || head[1] > '9')
        return head;
    std::string digits = c.readBytes(size_t(head[1] - '0'), 10000);
    return head + digits + c.readBytes(std::stoul(digits), 10000);
}

// Builds the eight-byte binary header some answers carry: four zero bytes, then n with its lowest
// byte first. header8(5) is 00 00 00 00 05 00 00 00.
std::string header8(uint32_t n)
{
    std::string h(8, '\0');
    for (int i = 0; i < 4; ++i)
        h[4 + i] = char((n >> (8 * i)) & 0xff);
    return h;
}

TEST(TolvmainDiagnosticFiles, CalibrationCapabilityAndBuild)
{
    SocketSession s;
    s.start();
    EXPECT_EQ(s.ask("DIAG:CAL:DATE?\n"), "2000/01/01/00/00\n");
    EXPECT_EQ(queued(s, "DIAG:CAL:DATE 2024/05/01/12/00\n"), NO_ERROR);
    EXPECT_EQ(s.fw.root.read("/velmora/dev/calibration_date.csv"), "2024/05/01/12/00\n");
    EXPECT_EQ(s.ask("DIAG:CAL:DATE?\n"), "2024/05/01/12/00\n");
    EXPECT_EQ(queued(s, "DIAG:CAL:DATE\n"), "-109,\"Missing parameter\"\n");
    EXPECT_EQ(s.ask("DIAG:CAL:MODE?\n"), "SOFT\n");

    // The upload replaces the file, and the load's verdict follows.
    EXPECT_EQ(queued(s, "DIAG:CAL:WRIT #15hello\n"), "-200,\"Execution error\"\n");
    // The error came from loading the file, not from storing it, so the uploaded bytes are there
    // all the same.
    EXPECT_EQ(s.fw.root.read("/velmora/dev/calibration.csv"), "hello");
    // A refused unit starts nothing; the executor drops the block.
    s.client.send("DIAG:CAL:WRIT 1,#15hello\n");
    // One refused message leaves two entries, read oldest first; the third read shows that nothing
    // else was queued.
    EXPECT_EQ(s.ask("SYST:ERR?\n"), "-108,\"Parameter not allowed\"\n");
    EXPECT_EQ(s.ask("SYST:ERR?\n"), "-168,\"Block data not allowed\"\n");
    EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
    // A known content makes it visible that the refused plain number leaves the file alone.
    s.fw.root.write("/velmora/dev/calibration.csv", "kept");
    EXPECT_EQ(queued(s, "DIAG:CAL:WRIT 5\n"), "-224,\"Illegal parameter value\"\n");
    EXPECT_EQ(s.fw.root.read("/velmora/dev/calibration.csv"), "kept");

    s.fw.root.write("/velmora/temp/calibration-check.csv", "check");
    s.client.send("DIAG:CAL:READ?\n");
    EXPECT_EQ(s.client.readBytes(8 + 5, 10000), header8(5) + "check");

    // The capability file goes out with the "#" header and is gone afterwards.
    for (const char* query : {"DIAG:CONF?\n", "DIAG?\n"}) {
        SCOPED_TRACE(query);
        s.client.send(query);
        std::string block = readHashBlock(s.client);
        EXPECT_TRUE(std::regex_search(block, std::regex("^#[1-9][0-9]+<\\?xml version=\"1.0\" encoding=\"utf-8\"\\?>"
                                                        "<configuration>")))
            << block.substr(0, 80);
        // Also proves that exactly the announced bytes came: a surplus byte would stand in front
        // of this answer.
        EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
        EXPECT_FALSE(s.fw.root.exists("/media/ram/HW_options_configuration.xml"));
    }
    EXPECT_EQ(queued(s, "DIAG:CONF\n"), "-113,\"Undefined header\"\n");

    // The loader's log.
    EXPECT_EQ(s.ask("DIAG:FW:STAT?\n"), "0\n");
    s.client.send("DIAG:FW:LOGF?\n");
    // An empty log is still a block: one length digit, and that digit is 0.
    EXPECT_EQ(s.client.readBytes(3, 10000), "#10");
    // With an entry in the log the status turns from 0 to -1, and the block announces three bytes,
    // the newline included.
    s.fw.root.write("/velmora/dev/fwupdate", "E1\n");
    EXPECT_EQ(s.ask("DIAG:FW:STAT?\n"), "-1\n");
    s.client.send("DIAG:FW:LOGF?\n");
    EXPECT_EQ(s.client.readBytes(6, 10000), "#13E1\n");

    // The day may be padded with a space, as in "May  1 2024, 12:00:00".
    EXPECT_TRUE(std::regex_match(s.ask("DIAG:BUIL?\n"),
                                 std::regex("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}, [0-9]{2}:[0-9]{2}:[0-9]{2}\n")));
    s.client.send("DIAG:NETL?\n");
    EXPECT_EQ(s.client.readBytes(8, 10000), header8(0));
    EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
}

TEST(TolvmainDiagnosticSystem, SelfTestsStatusAndSleep)
{
    SocketSession s;
    s.start();
    // The answer's own newline, then the message's.
    s.client.send("DIAG:TEST:MATH 1024\n");
    EXPECT_EQ(s.client.readBytes(23, 10000), "value 1024, result 10\n\n");
    EXPECT_EQ(s.ask("DIAG:RES:SCOP?\n"), "USER\n");
    EXPECT_EQ(queued(s, "DIAG:RES:SCOP FIRM\n"), NO_ERROR);
    EXPECT_EQ(s.ask("DIAG:RES:SCOP?\n"), "FIRM\n");
    EXPECT_EQ(queued(s, "DIAG:RES\n"), "-113,\"Undefined header\"\n");
    EXPECT_EQ(s.ask("DIAG:RAMC?\n"), "0\n");

    s.client.send("DIAG:STAT?\n");
    std::string status;
    // The status has several lines and ends with an empty one. readLine keeps the newline, so "\n"
    // marks the end and "" means that the deadline passed.
    for (std::string line; !(line = s.client.readLine(10000)).empty() && line != "\n";)
        status += line;
    EXPECT_EQ(status.rfind(" > device: MODEL 4500 (225-00A316G00-0001)\n", 0), 0u) << status;
    s.client.send("DIAG:STAT7?\n");
    std::string again;
    for (std::string line; !(line = s.client.readLine(10000)).empty() && line != "\n";)
        again += line;
    // The node suffix 7 is accepted here. Only the first 60 characters are compared, the 43 of the
    // device line and 17 of what follows; later text may differ between the two queries.
    EXPECT_EQ(again.substr(0, 60), status.substr(0, 60));

    // Taken before the send, so the measured time covers the whole sleep. Only the lower bound is
    // checked, which a slow machine cannot break.
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(s.ask("DIAG:SLE? 0.5\n"), "0.500000\n");
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_EQ(queued(s, "DIAG:SLE -1\n"), "-222,\"Data out of range\"\n");
}

TEST(TolvmainDiagnosticSystem, BlockRoundTripAndItsLimit)
{
    SocketSession s;
    s.start();
    EXPECT_EQ(queued(s, "DIAG:TEST:DH #15hello\n"), NO_ERROR);
    EXPECT_EQ(s.fw.root.read("/media/ram/test.bin"), "hello");
    s.client.send("DIAG:TEST:DH?\n");
    EXPECT_EQ(s.client.readBytes(13, 10000), header8(5) + "hello");
    EXPECT_EQ(queued(s, "DIAG:TEST:DH 1,2\n"), "-108,\"Parameter not allowed\"\n");
    EXPECT_EQ(s.ask("*IDN?\n").rfind("Orvanel Corporation,MODEL 4500,", 0), 0u);

    // One byte above 16 MiB is 16777217, eight digits long, which is why the header below starts
    // with "#8".
    const size_t over = 16u * 1024u * 1024u + 1u;
    s.client.send("DIAG:TEST:DH #8" + std::to_string(over));
    std::string piece(1 << 16, 'x');
    // 256 full pieces of 65536 bytes make up 16 MiB, and the 257th pass sends the single byte left
    // over.
    for (size_t sent = 0; sent < over; sent += piece.size())
        s.client.send(piece.substr(0, std::min(piece.size(), over - sent)));
    s.client.send("\n");
    // The longer deadline leaves time for the whole block to be taken in before the query behind
    // it is answered.
    EXPECT_EQ(s.ask("SYST:ERR?\n", 60000), "-223,\"Too much data\"\n");
    // The block that was too long must not replace what the earlier upload stored.
    EXPECT_EQ(s.fw.root.read("/media/ram/test.bin"), "hello");
    EXPECT_EQ(s.ask("SYST:SETT?\n").find(":DIAG:TEST:DH"), std::string::npos);
}

TEST(TolvmainDiagnosticSystem, SerialCode)
{
    SocketSession s;
    s.start();
    EXPECT_EQ(s.ask("DIAG:SN?\n"), "225-00A316G00-0001\n");
    EXPECT_EQ(queued(s, "DIAG:SN? A,B\n"), "-108,\"Parameter not allowed\"\n");
    // Both files are kept here to show that neither refused command below changes them.
    const std::string sn = s.fw.root.read("/velmora/dev/sn");
    const std::string all = s.fw.root.read("/velmora/dev/sn_all");
    // With a first parameter other than the current serial code the command reports itself as
    // unknown. With the right one the second parameter is checked, and "AB?C" fails there.
    EXPECT_EQ(queued(s, "DIAG:SN 999,X\n"), "-113,\"Undefined header\"\n");
    EXPECT_EQ(queued(s, "DIAG:SN 225-00A316G00-0001,AB?C\n"), "-224,\"Illegal parameter value\"\n");
    EXPECT_EQ(s.fw.root.read("/velmora/dev/sn"), sn);
    EXPECT_EQ(s.fw.root.read("/velmora/dev/sn_all"), all);
    EXPECT_EQ(queued(s, "DIAG:SN 225-00A316G00-0001,225-00A316G00-0002\n"), NO_ERROR);
    EXPECT_NE(s.ask("*IDN?\n").find("225-00A316G00-0002"), std::string::npos);
}

TEST(TolvmainDiagnosticSystem, CrashTestEndsTheProgramOutsideFallback)
{
    {
        // The inner scope ends this session, and its destructor kills the program, before the
        // second one starts.
        SocketSession s;
        s.start({"-f"});
        EXPECT_EQ(queued(s, "DIAG:SEGF\n"), "-113,\"Undefined header\"\n");
        EXPECT_FALSE(s.ask("*IDN?\n").empty());
    }
    SocketSession s;
    s.start();
    s.client.send("DIAG:SEGF\n");
    // waitExit gives -1 for a death by signal, so 0 means that the program caught the fault and
    // ended by itself.
    EXPECT_EQ(s.fw.waitExit(TEST_WAIT_LIMIT_MS), 0);
    EXPECT_EQ(s.fw.root.read("/media/ram/zr_framework_status"), "segfault\n");
    EXPECT_NE(s.fw.root.read("/velmora/segv").find("Segmentation violation"), std::string::npos);
}

TEST(TolvmainOldStyle, RepliesAndTheEnd)
{
    SocketSession s;
    s.start();
    EXPECT_EQ(s.ask("mt/\n"), "temp_celsius=25.0000/\n");
    EXPECT_EQ(s.ask("MT/\n"), "temp_celsius=25.0000/\n");
    // RF is on after the start (the reference's reset switches it on).
    EXPECT_EQ(s.ask("mrf/\n"), "rf on\n");
    EXPECT_EQ(queued(s, "OUTP:STAT 0\n"), NO_ERROR);
    EXPECT_EQ(s.ask("mrf/\n"), "rf off\n");
    EXPECT_EQ(s.ask("fmpmset/\n"), "LFO DAC: 0, FM/PM DAC: 0\n");
    EXPECT_EQ(s.ask("tae/\n"), "0\n");
    // The "?" separates two values here and asks nothing; the first value is the one DIAG:ATT?
    // returns.
    EXPECT_EQ(queued(s, "tax=10?20\n"), NO_ERROR);
    EXPECT_EQ(s.ask("DIAG:ATT?\n"), "10\n");
    EXPECT_EQ(queued(s, "SYST:COMM:QUER:ECHO ON\n"), NO_ERROR);
    EXPECT_EQ(s.ask("tax=10?20;*IDN?\n").rfind("Orvanel Corporation,", 0), 0u);

    s.fw.root.write("/velmora/dev/calibration.csv", "A;1\nB;2\n");
    s.client.send("tcg/\n");
    // The "/" takes the place of the file's last newline: seven bytes of content, the slash and
    // the message's newline make nine.
    EXPECT_EQ(s.client.readBytes(9, 10000), "A;1\nB;2/\n");

    // The same command is unknown on the console but accepted on the socket. Searching from this
    // offset keeps earlier console output from matching.
    size_t from = s.fw.seen.size();
    s.fw.send("flutrd/\nSYST:ERR?\n");
    EXPECT_TRUE(s.fw.waitFor("-113,\"Undefined header\"\n", 10000, from));
    EXPECT_EQ(queued(s, "flutrd/\n"), NO_ERROR);

    s.client.send("EXIT\n");
    EXPECT_EQ(s.fw.waitExit(TEST_WAIT_LIMIT_MS), 0);
    EXPECT_EQ(s.fw.root.read("/media/ram/zr_framework_status"), "exit_success\n");
}

}  // namespace

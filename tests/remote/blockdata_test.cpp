/*
 * Exercises block data on a link: recognising an ASCII block header, sending a block and receiving
 * one. A send test starts a source, may ask for the ASCII header, and lets drainSend collect the
 * chunks; without that request the block goes out in binary framing. A receive test starts a sink,
 * then feeds bytes until the link stops receiving. The file tests run in a temporary tree with the
 * shell in recording mode. Completion is counted in doneCalls, which the tests share and set to
 * zero themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/shell.h"
#include "remote/scpi/scpi_blockdata.h"
#include "tests/support/link_fixture.h"
#include "tests/support/temp_root.h"

namespace {

TEST(BlockData, ArbitraryBlockHeaders)
{
    // The result is the header length once complete, -1 while more bytes are needed to decide, and
    // 0 for text that starts no block. "#3100" gives 5: "#", the digit 3 and three length digits;
    // "#310" is one digit short, so -1. A wrong character decides at once, as in "#31a", and "#0"
    // gives 0 too.
    struct Case {
        const char* text;
        int available;
        int result;
    } cases[] = {
        {"", 0, -1},       {"#", 1, -1},      {"#0", 2, 0},      {"#3", 2, -1},     {"#31", 3, -1},
        {"#310", 4, -1},   {"#31a", 4, 0},    {"#310x", 5, 0},   {"#3100", 5, 5},   {"#21", 3, -1},
        {"#210", 4, 4},    {"x", 1, 0},       {"#a", 2, 0},      {"#9123456789", 11, 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zrscpi_isArbitraryBlock(c.text, c.available), c.result) << c.text << " " << c.available;
}

std::string drainSend(LinkFixture& f, int room)
{
    std::string out;
    // room is passed on as the space available, so callers must keep it within these 300 bytes.
    char buffer[300];
    int guard = 0;
    while (scpi_exec_sendingBlockData(&f.link) && guard++ < 1000) {
        int n = scpi_exec_handleBlockDataSend(&f.link, buffer, room);
        out.append(buffer, size_t(n));
        if (n == 0)
            break;
    }
    return out;
}

std::string le(uint32_t v)
{
    // The braces build a string of exactly four bytes, zeros included: le(10) is 0x0a and three
    // zero bytes.
    return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
}

TEST(BlockData, SendFramings)
{
    LinkFixture f;
    const char data[] = "0123456789";
    scpi_exec_startBdSend_memory(&f.link, 10, data, nullptr, nullptr);
    // Ten bytes give "#210": two length digits, then 10. With room 3 the 14 bytes need at least
    // five calls, so header and data are both cut.
    ASSERT_EQ(scpi_exec_bdSend_asciiHeader(&f.link), 0);
    EXPECT_EQ(drainSend(f, 3), "#2100123456789");

    scpi_exec_startBdSend_memory(&f.link, 10, data, nullptr, nullptr);
    EXPECT_EQ(drainSend(f, 5), le(0) + le(10) + "0123456789");

    // Two fragments of 3 and 5 bytes; a chunk never spans two fragments.
    scpi_exec_bd_clearFragments(&f.link);
    EXPECT_EQ(scpi_exec_bd_appendFragment(&f.link, 3, "abc"), 0);
    EXPECT_EQ(scpi_exec_bd_appendFragment(&f.link, 5, "defgh"), 0);
    // For fragments the first word counts the header bytes behind it: 12 for the words 1, 3 and 5.
    // The total 8 and the data follow. The refused ASCII request leaves the send running in binary
    // framing.
    scpi_exec_startBdSend_fragmentedMemory(&f.link, nullptr, nullptr);
    EXPECT_EQ(scpi_exec_bdSend_asciiHeader(&f.link), -200);
    EXPECT_EQ(drainSend(f, 100), le(12) + le(1) + le(3) + le(5) + le(8) + "abcdefgh");

    // With the two fragments from above and no clear in between, these make eight appends; the
    // ninth has to be refused.
    for (int i = 0; i < 6; i++)
        scpi_exec_bd_appendFragment(&f.link, 1, "x");
    EXPECT_EQ(scpi_exec_bd_appendFragment(&f.link, 1, "x"), -200);
}

int failAfterFour(void*, int count, unsigned int offset, char* buffer)
{
    if (offset >= 4)
        return -1;
    // A first request for 3 bytes would let 7 through, since offset 3 still passes the test above.
    // The exact "zzzz" therefore needs a first request of four or more, which room 4 allows behind
    // 8 bytes of framing.
    int n = count < 4 ? count : 4;
    memset(buffer, 'z', size_t(n));
    return n;
}

int doneCalls = 0;
int countDone(void*, const char*)
{
    doneCalls++;
    return 0;
}

TEST(BlockData, FailingSourceStillSendsTheAnnouncedLength)
{
    LinkFixture f;
    doneCalls = 0;
    scpi_exec_startBdSend_handler(&f.link, 10, failAfterFour, nullptr, countDone, nullptr);
    // The length 10 is already out when the source fails at offset 4, so six zero bytes fill the
    // gap and the reader stays in step.
    EXPECT_EQ(drainSend(f, 4), le(0) + le(10) + "zzzz" + std::string(6, '\0'));
    EXPECT_EQ(doneCalls, 1);
}

TEST(BlockData, BinaryReceiveSkipsTheHeaderWords)
{
    LinkFixture f;
    std::string got;
    scpi_exec_startBdReceive_handler(
        &f.link,
        [](void* context, int count, unsigned int, char* data) {
            static_cast<std::string*>(context)->append(data, size_t(count));
            return count;
        },
        &got, nullptr, nullptr, "");
    // The first word announces eight header bytes to skip, the word behind them three data bytes.
    // That makes 4 + 8 + 4 + 3 = 19 bytes; "rest" lies behind the block and must stay unread.
    std::string stream = le(8) + "HHHHHHHH" + le(3) + "abc" + "rest";
    // Byte by byte: the framing is taken in pieces too.
    int consumed = 0;
    for (size_t i = 0; i < stream.size() && scpi_exec_receivingBlockData(&f.link); i++)
        consumed += scpi_exec_handleBlockDataReceive(&f.link, &stream[i], 1);
    EXPECT_EQ(consumed, 8 + 8 + 3);
    EXPECT_EQ(got, "abc");
    EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link));
}

int takeNothing(void*, int, unsigned int, char*)
{
    return 0;
}

TEST(BlockData, LastChunkNotAcceptedIsSkipped)
{
    LinkFixture f;
    scpi_exec_startBdReceive_handler(&f.link, takeNothing, nullptr, nullptr, nullptr, "#13");
    char data[] = "xyz";
    // These three bytes are the whole block. They count as consumed though the handler took none;
    // otherwise the link would wait for data that has already gone by.
    EXPECT_EQ(scpi_exec_handleBlockDataReceive(&f.link, data, 3), 3);
    EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link));
}

struct FileTransfer : ::testing::Test {
    TempRoot root;
    LinkFixture f;
    void SetUp() override
    {
        // The mode outlives the fixture object, so TearDown has to put Host back for later tests.
        platform_shell_setMode(ShellMode::Recording);
        platform_shell_recordReset();
    }
    void TearDown() override { platform_shell_setMode(ShellMode::Host); }
    std::string commands()
    {
        std::string s;
        for (const std::string& c : platform_shell_record().commands)
            s += c + "\n";
        return s;
    }
};

TEST_F(FileTransfer, ReceiveReplacesTheTargetOnlyWhenComplete)
{
    root.write("/velmora/cust/sav1", "old");
    doneCalls = 0;
    scpi_exec_startBdReceive_file(&f.link, "/velmora/cust/sav1", countDone, nullptr, "#16");
    char data[] = "new";
    EXPECT_EQ(scpi_exec_handleBlockDataReceive(&f.link, data, 3), 3);
    EXPECT_EQ(root.read("/velmora/cust/sav1"), "old");  // not complete: the old file stays
    EXPECT_EQ(scpi_exec_handleBlockDataReceive(&f.link, data, 3), 3);
    EXPECT_EQ(root.read("/velmora/cust/sav1"), "newnew");
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(f.popError(), 0);
    EXPECT_NE(commands().find("write_zr"), std::string::npos);
    EXPECT_NE(commands().find("protect_zr"), std::string::npos);

    // A cancelled upload keeps the target and leaves no temporary file.
    scpi_exec_startBdReceive_file(&f.link, "/velmora/cust/sav1", countDone, nullptr, "#16");
    // Two of the six announced bytes, then the cancel, which runs the done callback as well and
    // brings the count to 2.
    EXPECT_EQ(scpi_exec_handleBlockDataReceive(&f.link, data, 2), 2);
    EXPECT_EQ(scpi_exec_cancelBlockDataReceive(&f.link), 0);
    EXPECT_EQ(root.read("/velmora/cust/sav1"), "newnew");
    EXPECT_EQ(doneCalls, 2);
    std::string listing;
    // ls -A also lists names with a leading dot. The target itself cannot match ".sav1", because
    // no dot stands before its name.
    FILE* p = popen(("ls -A " + root.at("/velmora/cust")).c_str(), "r");
    char line[256];
    while (fgets(line, sizeof line, p))
        listing += line;
    pclose(p);
    EXPECT_EQ(listing.find(".sav1"), std::string::npos) << listing;
}

TEST_F(FileTransfer, ReceiveThatCannotStoreReportsAnError)
{
    // A folder that does not exist, and a path leaving the tree: the data
    // are taken and dropped, -200 is queued, the done callback still runs.
    for (const char* path : {"/velmora/nothing/here", "/velmora/../outside", "relative"}) {
        platform_shell_recordReset();
        doneCalls = 0;
        scpi_exec_startBdReceive_file(&f.link, path, countDone, nullptr, "#14");
        char data[] = "abcd";
        EXPECT_EQ(scpi_exec_handleBlockDataReceive(&f.link, data, 4), 4) << path;
        EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link));
        EXPECT_EQ(f.popError(), -200) << path;
        EXPECT_EQ(doneCalls, 1);
    }
    EXPECT_EQ(commands(), "");  // nothing write-enabled for the escaping path
    EXPECT_FALSE(root.exists("/outside"));
}

TEST_F(FileTransfer, ReceiveOverItsLimitIsDroppedWithTooMuchData)
{
    // Both framings, the length known at the start or read from the
    // stream; a block at the limit is taken.
    struct Case {
        const char* header;
        std::string stream;
        unsigned int limit;
        int error;
        const char* file;
    };
    // Five bytes are refused at limit 4 and taken at limit 5; limit 0 means no limit.
    const Case cases[] = {
        {"#15", "hello", 4, -223, "old"},
        {"", le(0) + le(5) + "hello", 4, -223, "old"},
        {"#15", "hello", 5, 0, "hello"},
        {"", le(0) + le(5) + "hello", 0, 0, "hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream.size());
        root.write("/media/ram/test.bin", "old");
        doneCalls = 0;
        scpi_exec_startBdReceive_file(&f.link, "/media/ram/test.bin", countDone, nullptr, c.header);
        // The limit is set behind the start, since it applies to the receive that is running.
        scpi_exec_setBdReceiveLimit(&f.link, c.limit);
        std::string stream = c.stream;
        int consumed = 0;
        for (size_t i = 0; i < stream.size() && scpi_exec_receivingBlockData(&f.link); i++) {
            consumed += scpi_exec_handleBlockDataReceive(&f.link, &stream[i], 1);
            if (i + 1 < stream.size())
                EXPECT_EQ(f.popError(), 0);  // only once the block has passed
        }
        EXPECT_EQ(consumed, int(stream.size()));
        EXPECT_FALSE(scpi_exec_receivingBlockData(&f.link));
        EXPECT_EQ(f.popError(), c.error);
        EXPECT_EQ(root.read("/media/ram/test.bin"), c.file);
        EXPECT_EQ(doneCalls, 1);
    }
    // Without a receive the limit is not kept for the next one.
    scpi_exec_setBdReceiveLimit(&f.link, 1);
    // These two bytes exceed the limit of 1 set just before; had it survived, they would be
    // dropped with -223.
    scpi_exec_startBdReceive_file(&f.link, "/media/ram/test.bin", nullptr, nullptr, "#12");
    char data[] = "ok";
    EXPECT_EQ(scpi_exec_handleBlockDataReceive(&f.link, data, 2), 2);
    EXPECT_EQ(f.popError(), 0);
    EXPECT_EQ(root.read("/media/ram/test.bin"), "ok");
}

TEST_F(FileTransfer, SendOfAMissingFileSendsOnlyTheFraming)
{
    scpi_exec_startBdSend_file(&f.link, "/media/ram/none.bin", nullptr, nullptr);
    EXPECT_EQ(drainSend(f, 64), le(0) + le(0));
    root.write("/media/ram/report.txt", "12345");
    scpi_exec_startBdSend_file(&f.link, "/media/ram/report.txt", nullptr, nullptr);
    scpi_exec_bdSend_asciiHeader(&f.link);
    // Reads as "#15", one length digit and the length 5, followed by the file's "12345".
    EXPECT_EQ(drainSend(f, 2), "#1512345");
}

TEST_F(FileTransfer, ReadFileForAHandler)
{
    root.write("/media/ram/data.txt", "hello");
    std::string got;
    auto collect = [](void* context, int count, unsigned int, char* data) {
        static_cast<std::string*>(context)->append(data, size_t(count));
        return count;
    };
    doneCalls = 0;
    EXPECT_EQ(scpi_exec_startBdReadFile_handler(collect, &got, countDone, nullptr, "/media/ram/data.txt"), 0);
    EXPECT_EQ(got, "hello");
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(scpi_exec_startBdReadFile_handler(collect, &got, countDone, nullptr, "/media/ram/none"), -200);
}

TEST_F(FileTransfer, CancelDrainsTheSource)
{
    std::string big(1000, 'q');
    scpi_exec_startBdSend_memory(&f.link, unsigned(big.size()), big.data(), countDone, nullptr);
    doneCalls = 0;
    char buffer[16];
    scpi_exec_handleBlockDataSend(&f.link, buffer, sizeof buffer);
    EXPECT_EQ(scpi_exec_cancelBlockDataSend(&f.link), 0);
    // position counts framing and data together. The single call moved at most 16 bytes, so the
    // cancel has to run through the rest of the source.
    EXPECT_EQ(f.link.send.position, 8u + 1000u);
    EXPECT_EQ(doneCalls, 1);
    EXPECT_FALSE(scpi_exec_sendingBlockData(&f.link));
}

}  // namespace

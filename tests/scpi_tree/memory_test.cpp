// MEMory<n> on the tree kit: its suffix rule, the name rows with the name
// and path rules, the list and flatness transfers on the executor's test
// transport (in the kit's instrument root), the list callbacks, the user
// folder's rows and the RAM buffers with the test block.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "platform/shell.h"
#include "remote/scpi/scpi_blockdata.h"
#include "scpi_tree/tree_memory.h"
#include "tests/support/link_fixture.h"
#include "tests/support/tree_kit.h"

namespace {

using namespace std::string_literals;
using P = Profile;

// The test block: row r of eleven floats c + r/10, little-endian.
std::string testBlock()
{
    std::string bytes;
    for (int r = 0; r < 5; ++r)
        for (int c = 1; c <= 11; ++c) {
            float value = float(double(10 * c + r) / 10.0);
            bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
    return bytes;
}

TEST_F(TreeKit, MemorySuffixAndNameRows)
{
    const TreeCase cases[] = {
        // A written suffix ends the unit while the select is unbound, 1 too.
        {"MEM2:FILE:FREE?", P::Analyser, "", "-113", "", "", "", "MEM:"},
        {"MEM1:FILE:FREE?", P::Analyser, "", "-113", "", "", "", "MEM:"},
        {"MEM3:RAM:FD2:SIZE?", P::Analyser, "7", "", "Device_setMemoryIndex(3) Device_getPhaseNoiseFdBufferSize(2)",
         "", "", "MEM:RAM:FD:", [] {
             fake_bind(Device_setMemoryIndex);
             fake_setResult(Device_getPhaseNoiseFdBufferSize, 7);
         }},
        {"MEM:RAM:FD2:SIZE?", P::Analyser, "", "-222", "Device_setMemoryIndex(2147483647)", "", "", "MEM:",
         [] { fake_bind(Device_setMemoryIndex, -222); }},
        // The guarded rows of lists and flatness tables: -113 before any
        // parameter is looked at.
        {"MEM:FILE:LIST:DEL ALL", P::Analyser, "", "-113", "", "", "", "MEM:FILE:LIST:"},
        {"MEM:FILE:LIST:LOAD \"a\"", P::Analyser, "", "-113", "", "", "", "MEM:FILE:LIST:"},
        {"MEM:FILE:CORR:FLAT:STOR x,y", P::Analyser, "", "-113", "", "", "", "MEM:FILE:CORR:FLAT:"},
        // The list names: no bound test, NULL answered as "".
        {"MEM:FILE:LIST?", P::Analyser, "\"\"", "", "", "", "", "MEM:FILE:"},
        {"MEM:FILE:LIST \"a\"", P::Analyser, "", "", "", "", ":MEM:FILE:LIST", "MEM:FILE:"},
        {"MEM:FILE:LIST? FOO", P::All, "", "", "", "", "", "MEM:FILE:"},
        {"MEM:FILE:LIST? NEXT;:MEM:FILE:LIST? last", P::All, "\"b\";\"b\"", "",
         "Device_getNextListName() Device_getLastListName()", "", "", "MEM:FILE:",
         [] {
             fake_setResult(Device_getNextListName, "b");
             fake_setResult(Device_getLastListName, "b");
         }},
        {"MEM:FILE:LIST? NEXT,LAST", P::All, "", "-108", "", "", "", "MEM:FILE:"},
        {"MEM:FILE:LIST \"../x\"", P::All, "", "-224", "", "", "", "MEM:FILE:"},
        // ALL is every entry; a quoted "*" and other names the rules refuse
        // call nothing.
        {"MEM:FILE:LIST:DEL ALL", P::All, "", "", "Device_deleteList(\"*\")", "", ":MEM:FILE:LIST:DEL", "MEM:FILE:LIST:"},
        {"MEM:FILE:CORR:FLAT:DEL all", P::All, "", "", "Device_flatnessDelete(\"*\")", "", ":MEM:FILE:CORR:FLAT:DEL",
         "MEM:FILE:CORR:FLAT:"},
        {"MEM:FILE:LIST:DEL abc", P::All, "", "-224", "", "", "", "MEM:FILE:LIST:"},
        {"MEM:FILE:LIST:DEL \"*\"", P::All, "", "-224", "", "", "", "MEM:FILE:LIST:"},
        {"MEM:FILE:LIST:LOAD \"../dev/sn\"", P::All, "", "-224", "", "", "", "MEM:FILE:LIST:"},
        {"MEM:FILE:LIST:LOAD \"/velmora/dev/sn\"", P::All, "", "-224", "", "", "", "MEM:FILE:LIST:"},
        {"MEM:FILE:CORR:FLAT:LOAD \"\"", P::All, "", "-224", "", "", "", "MEM:FILE:CORR:FLAT:"},
        {"MEM:FILE:LIST:LOAD \"a\"", P::All, "", "-256", "Device_loadList(\"a\")", "", "", "MEM:FILE:LIST:",
         [] { fake_setResult(Device_loadList, -256); }},
        {"MEM:FILE:LIST:STOR \"a\",\"b\"", P::All, "", "-108", "", "", "", "MEM:FILE:LIST:"},
        {"MEM:FILE:LIST:LOAD?", P::All, "\"l1\"", "", "Device_getLoadedListName()", "", "", "MEM:FILE:LIST:",
         [] { fake_setResult(Device_getLoadedListName, "l1"); }},
        // PEEK answers the points only when the operation succeeded.
        {"MEM:FILE:LIST:PEEK? \"a\"", P::All, "0", "", "Device_peekList(\"a\", 0)", "", "", "MEM:FILE:LIST:"},
        {"MEM:FILE:CORR:FLAT:PEEK? \"a\"", P::All, "", "-200", "Device_flatnessPeek(\"a\", 0)", "", "",
         "MEM:FILE:CORR:FLAT:", [] { fake_setResult(Device_flatnessPeek, -200); }},
        // A refused name or path starts nothing and names no file.
        {"MEM:FILE:LIST:DATA? \"a/b\"", P::All, "", "-224", "", "", "", "MEM:FILE:LIST:"},
        {"MEM:FILE:CORR:FLAT:READ? \"a\"", P::All, "", "-224", "Device_getFlatnessAbsolutePath(\"a\", ptr)", "", "",
         "MEM:FILE:CORR:FLAT:",
         [] { fake_setText(Device_getFlatnessAbsolutePath, "/velmora/cust/list/a"); }},
        // The RAM rows' indexed nodes need their suffix.
        {"MEM:RAM:FD:SIZE?", P::Analyser, "", "-113", "", "", "", "MEM:RAM:FD:"},
        {"MEM:RAM:FNA:SIZE?", P::Analyser, "", "-113", "", "", "", "MEM:RAM:FNA:"},
        {"MEM:RAM:FNB2:SIZE?;:MEM:RAM:FNA4:SIZE?", P::Analyser, "9;9", "", "Device_getFNSize(2) Device_getFNSize(4)",
         "", "", "MEM:RAM:FNA:", [] { fake_setResult(Device_getFNSize, 9); }},
        {"MEM:RAM:FNA1:SAMP?", P::Analyser, "0", "", "", "", "", "MEM:RAM:FNA:"},
        {"MEM:RAM:TEST:DATA", P::Analyser, "", "-113", "", "", "", "MEM:RAM:TEST:"},
        {"MEM:FILE:DEL:ALL 1", P::Analyser, "", "-108", "", "", "", "MEM:FILE:DEL:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, MemoryFreeAndDeleteAll)
{
    bind(P::Analyser);
    // The shell's tools run (in the root) for the usage figures.
    platform_shell_setMode(ShellMode::Host);
    EXPECT_THAT(message("MEM:FILE:FREE?;:MEM:FILE:FREE:ALL?"), testing::MatchesRegex("[0-9]+,[0-9]+;[0-9]+,[0-9]+"));
    EXPECT_EQ(errors(), "");

    root.write("/velmora/cust/list/a", "1GHz");
    root.write("/velmora/cust/flatness/f", "1");
    root.write("/velmora/cust/sav3", "*RST");
    calls();
    EXPECT_EQ(message("MEM:FILE:DEL:ALL"), "");
    EXPECT_EQ(errors(), "");
    EXPECT_FALSE(root.exists("/velmora/cust/list/a"));
    EXPECT_FALSE(root.exists("/velmora/cust/flatness/f"));
    EXPECT_FALSE(root.exists("/velmora/cust/sav3"));
    EXPECT_TRUE(root.exists("/velmora/cust/list"));
    EXPECT_TRUE(root.exists("/velmora/cust/flatness"));
}

TEST_F(TreeKit, MemoryRamBlocks)
{
    bind(P::Analyser);
    EXPECT_EQ(message("MEM:RAM:TEST:DATA?"), "");
    EXPECT_EQ(blockSent(), "#3220" + testBlock());
    EXPECT_EQ(message("MEM:RAM:TEST:READ?"), "");
    EXPECT_EQ(blockSent(), "\0\0\0\0\xDC\0\0\0"s + testBlock());
    EXPECT_EQ(testBlock().substr(44, 4), "\xCD\xCC\x8C\x3F");

    // A stage that holds nothing: an empty binary block.
    EXPECT_EQ(message("MEM:RAM:FD3:READ?;:MEM:RAM:FNA2:READ?"), "");
    EXPECT_EQ(calls(), "Device_getPhaseNoiseFdBuffer(3, ptr, null) Device_getPhaseNoiseFbuffer(0, 2, ptr)");
    EXPECT_EQ(blockSent(), std::string(8, '\0'));
    EXPECT_EQ(errors(), "");

    // A negative count is its error and an empty block.
    fake_setResult(Device_getPhaseNoiseFdBuffer, -200);
    EXPECT_EQ(message("MEM:RAM:FD1:READ?"), "");
    EXPECT_EQ(blockSent(), std::string(8, '\0'));
    EXPECT_EQ(errors(), "-200");
}

TEST_F(TreeKit, MemoryCaptureChannelIsOneBlockOfSixStages)
{
    bind(P::Analyser);
    calls();
    // Every stage reports bytes without handing its memory out: each still
    // takes its place in the header, with no bytes.
    fake_setResult(Device_getPhaseNoiseFbuffer, 0);
    EXPECT_EQ(message("MEM:RAM:FNB:READ?"), "");
    EXPECT_EQ(calls(), "Device_getPhaseNoiseFbuffer(1, 0, ptr) Device_getPhaseNoiseFbuffer(1, 1, ptr) "
                       "Device_getPhaseNoiseFbuffer(1, 2, ptr) Device_getPhaseNoiseFbuffer(1, 3, ptr) "
                       "Device_getPhaseNoiseFbuffer(1, 4, ptr) Device_getPhaseNoiseFbuffer(1, 5, ptr)");
    const std::string sent = blockSent();
    ASSERT_GE(sent.size(), 4u);
    const uint32_t headerLength = uint32_t(uint8_t(sent[0])) | uint32_t(uint8_t(sent[1])) << 8;
    EXPECT_EQ(sent.size(), 4 + headerLength + 4);
    // Word 1, then six lengths of 0.
    EXPECT_EQ(headerLength, 4u * 7);
    EXPECT_EQ(errors(), "");
}

// The transfers over the executor's test transport, in the kit's root.
struct MemoryTransfer : TreeKit {
    void SetUp() override
    {
        TreeKit::SetUp();
        bind(P::All);
    }
    std::vector<int> run(LinkFixture& wire, const std::string& bytes)
    {
        sent += wire.feedAll(bytes);
        return wire.popErrors();
    }
    std::string sent;
};

using Codes = std::vector<int>;
const std::string binaryHello = std::string("\0\0\0\0\5\0\0\0", 8) + "hello";

TEST_F(MemoryTransfer, FlatnessDataGoesIntoItsFileOrNowhere)
{
    LinkFixture wire(OnTree{&context});
    root.write("/velmora/cust/flatness/a", "old");
    fake_setText(Device_getFlatnessAbsolutePath, "/velmora/cust/flatness/a");
    EXPECT_EQ(run(wire, "MEM:FILE:CORR:FLAT:DATA \"a\",#15hello\n"), Codes{});
    EXPECT_EQ(root.read("/velmora/cust/flatness/a"), "hello");
    EXPECT_EQ(calls(), "Device_getFlatnessAbsolutePath(\"a\", ptr) sh:/bin/write_zr sh:/bin/protect_zr");

    // A path out of the folder: -224, no file touched, the block dropped.
    root.write("/velmora/dev/sn", "225-00A316G00-0001");
    fake_setText(Device_getFlatnessAbsolutePath, "/velmora/cust/flatness/../../dev/sn");
    EXPECT_EQ(run(wire, "MEM:FILE:CORR:FLAT:DATA \"a\",#15hello;*OPC?\n"), (Codes{-224, -168}));
    EXPECT_EQ(root.read("/velmora/dev/sn"), "225-00A316G00-0001");
    EXPECT_EQ(calls(), "Device_getFlatnessAbsolutePath(\"a\", ptr) Device_opc()");

    // A header parameter that is none: nothing opened, nothing emptied.
    fake_setText(Device_getFlatnessAbsolutePath, "/velmora/cust/flatness/a");
    EXPECT_EQ(run(wire, "MEM:FILE:CORR:FLAT:DATA \"a\",x\n"), Codes{-224});
    EXPECT_EQ(root.read("/velmora/cust/flatness/a"), "hello");
    EXPECT_EQ(calls(), "");
    EXPECT_FALSE(scpi_exec_receivingBlockData(&wire.link));
}

TEST_F(MemoryTransfer, ListSentWithItsCallback)
{
    LinkFixture wire(OnTree{&context});
    root.write("/velmora/cust/list/current", "L1");
    fake_setText(Device_getListAbsolutePath, "/velmora/cust/list/current");
    EXPECT_EQ(run(wire, "MEM:FILE:LIST:DATA?\n"), Codes{});
    EXPECT_EQ(sent, "#12L1");
    EXPECT_EQ(calls(), "Device_getListAbsolutePath(null, ptr) Device_storeList(null) Device_deleteList(null)");

    // READ? of a name: the binary header, the list not stored first.
    sent.clear();
    EXPECT_EQ(run(wire, "MEM:FILE:LIST:READ? \"x\"\n"), Codes{});
    EXPECT_EQ(sent, "\0\0\0\0\2\0\0\0L1"s);
    EXPECT_EQ(calls(), "Device_getListAbsolutePath(\"x\", ptr) Device_deleteList(null)");
}

TEST_F(MemoryTransfer, ListReceivedThenVerifiedOrLoaded)
{
    LinkFixture wire(OnTree{&context});
    fake_setText(Device_getListAbsolutePath, "/velmora/cust/list/new");
    fake_setResult(Device_verifyList, -222);
    EXPECT_EQ(run(wire, "MEM:FILE:LIST:WRIT \"new\"\n" + binaryHello + "*OPC?\n"), Codes{-222});
    EXPECT_EQ(root.read("/velmora/cust/list/new"), "hello");
    EXPECT_EQ(calls(), "Device_getListAbsolutePath(\"new\", ptr) Device_isRamList(\"/velmora/cust/list/new\") "
                       "Device_verifyList(\"/velmora/cust/list/new\") Device_deleteList(null) Device_opc() "
                       "sh:/bin/write_zr sh:/bin/protect_zr");

    // A RAM list is loaded instead; its 0 queues nothing.
    fake_setResult(Device_isRamList, 1);
    EXPECT_EQ(run(wire, "MEM:FILE:LIST:DATA #15world\n"), Codes{});
    EXPECT_EQ(root.read("/velmora/cust/list/new"), "world");
    EXPECT_EQ(calls(), "Device_getListAbsolutePath(null, ptr) Device_isRamList(\"/velmora/cust/list/new\") "
                       "Device_loadList(\"/velmora/cust/list/new\") Device_deleteList(null) "
                       "sh:/bin/write_zr sh:/bin/protect_zr");
}

TEST_F(MemoryTransfer, RefusedUploadsNeitherRunNorStall)
{
    LinkFixture wire(OnTree{&context});
    device_table_reset();
    bind(P::Analyser);
    // The guard unbound: -113, the "#" block is the executor's (-168).
    EXPECT_EQ(run(wire, "MEM:FILE:LIST:DATA \"a\",#15*RST\n;*IDN?\n"), (Codes{-113, -168}));
    // In the binary framing the block is read and dropped.
    EXPECT_EQ(run(wire, "MEM:FILE:LIST:WRIT\n" + binaryHello + "*IDN?\n"), Codes{-113});
    EXPECT_EQ(run(wire, "MEM:FILE:CORR:FLAT:WRIT \"a\"\n" + binaryHello + "*IDN?\n"), Codes{-113});
    // Each identification answered; nothing of a block ran.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 3) << sent;
    EXPECT_EQ(sent.find("hello"), std::string::npos);
    EXPECT_EQ(calls(), "");
    EXPECT_FALSE(scpi_exec_receivingBlockData(&wire.link));
}

// The callbacks as the engine calls them.
TEST_F(TreeKit, MemoryListCallbacks)
{
    EXPECT_EQ(MemFileListRead_Callback(&context, "/velmora/cust/list/a"), 0);
    EXPECT_EQ(MemFileListWrite_Callback(&context, "/velmora/cust/list/a"), 0);
    EXPECT_EQ(errors(), "-113");  // neither operation bound
    EXPECT_EQ(calls(), "");
    bind(P::All);
    fake_setResult(Device_isRamList, 1);
    fake_setResult(Device_loadList, -256);
    EXPECT_EQ(MemFileListWrite_Callback(&context, "/velmora/cust/list/a"), 0);
    EXPECT_EQ(errors(), "-256");
    EXPECT_EQ(calls(), "Device_isRamList(\"/velmora/cust/list/a\") Device_loadList(\"/velmora/cust/list/a\") "
                       "Device_deleteList(null)");
}

}  // namespace

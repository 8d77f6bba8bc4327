// The uploading rows of the source side (CDW:DATA, BB:ARB:WAV:DATA,
// WAV:FILE, FILE:DELete, WSEQ:LOAD) over the executor's test transport on
// the tree: where the block goes, which names and headers are refused,
// and that a refused or unclaimed block never runs as commands.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device/device_table.h"
#include "remote/scpi/scpi_blockdata.h"
#include "scpi_tree/scpi_tree.h"
#include "tests/support/link_fixture.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;
using Codes = std::vector<int>;
using namespace std::string_literals;

const std::string binaryHello = std::string("\0\0\0\0\5\0\0\0", 8) + "hello";

// The chunk and done recorders: what the sink took, at which offsets, how
// often it was closed; a chunk takes what it is given.
struct Recorder {
    std::string bytes;
    std::vector<unsigned> offsets;
    int closed = 0;
};
Recorder recorded;
int recordChunk(DeviceRecord*, int count, unsigned offset, char* data)
{
    recorded.bytes.append(data, size_t(count));
    recorded.offsets.push_back(offset);
    return count;
}
int recordDone(DeviceRecord*, const char*)
{
    recorded.closed++;
    return 0;
}

struct SourceUpload : TreeKit {
    std::string answered;
    void SetUp() override
    {
        TreeKit::SetUp();
        recorded = {};
        // The IQ files' folder of the device the path fakes stand for.
        std::filesystem::create_directories(root.at("/velmora/iq"));
    }
    // Feeds the bytes and passes until nothing is left to send; the queued
    // codes.
    Codes run(LinkFixture& wire, const std::string& bytes)
    {
        answered += wire.feed(bytes);
        for (int pass = 0; pass < 100 && (scpi_exec_sendingBlockData(&wire.link) || wire.link.ansLength); ++pass) {
            wire.pass();
            answered += wire.take();
        }
        return wire.popErrors();
    }
    void bindSinks()
    {
        Device_writeCdwBlockData = recordChunk;
        Device_closeCdwBlockData = recordDone;
        Device_writePdwBlockData = recordChunk;
        Device_closePdwBlockData = recordDone;
        Device_writeIqModDataToRam = recordChunk;
        Device_closeIqModDataToRam = recordDone;
        Device_writeIqSequenceScript = recordChunk;
        Device_finishIqSequenceScript = recordDone;
    }
};

TEST_F(SourceUpload, CdwWordsAndTheirForms)
{
    const TreeCase cases[] = {
        // Two numbers go to the slot as it is; its result is the row's.
        {"CDW:DATA 12,34", P::All, "", "-222", "Device_setCdwSingleAddress(12, 34)", "", "", "CDW:",
         [] { fake_setResult(Device_setCdwSingleAddress, -222); }},
        {"CDW:DATA 12,34", P::None, "", "", "", "", ":CDW:DATA", "CDW:"},
        {"CDW:DATA A,3", P::All, "", "-224", "", "", "", "CDW:"},
        {"CDW:DATA 3,A", P::All, "", "-224", "", "", "", "CDW:"},
        {"CDW:DATA 3", P::All, "", "-224", "", "", "", "CDW:"},
        {"CDW:DATA", P::All, "", "-224", "", "", "", "CDW:"},
        {"CDW:DATA 1,2,3", P::All, "", "-108", "", "", "", "CDW:"},
        {"CDW:DATA? 1,2", P::All, "", "-113", "", "", "", "CDW:"},
    };
    for (const TreeCase& c : cases)
        check(c);
    SetUp();
    bind(P::All);
    EXPECT_EQ(debugLines("CDW:DATA 12,34"), "[SOUR]:CDW:DATA address = 12\n[SOUR]:CDW:DATA parameter = 34\n");
}

TEST_F(SourceUpload, CdwBlockGoesToItsSinkOrToTheExecutor)
{
    bind(P::All);
    bindSinks();
    LinkFixture wire(OnTree{&context});
    EXPECT_EQ(run(wire, "CDW:DATA #15hello\n"), Codes{});
    EXPECT_EQ(recorded.bytes, "hello");
    EXPECT_EQ(recorded.offsets, std::vector<unsigned>{0});
    EXPECT_EQ(recorded.closed, 1);
    // A header that is not one whole header is refused; nothing starts.
    EXPECT_EQ(run(wire, "CDW:DATA #1x\n"), Codes{-224});
    EXPECT_EQ(recorded.closed, 1);

    // Unbound sinks: -113, and the executor takes the block.
    device_table_reset();
    bind(P::Analyser);
    answered.clear();
    EXPECT_EQ(run(wire, "CDW:DATA #16*IDN?\n"), (Codes{-113, -168}));
    EXPECT_EQ(answered, "");
}

TEST_F(SourceUpload, PdwBlockGoesToItsSinkOrToTheExecutor)
{
    bind(P::All);
    bindSinks();
    LinkFixture wire(OnTree{&context});
    EXPECT_EQ(run(wire, "PDW:DATA #15hello\n"), Codes{});
    EXPECT_EQ(recorded.bytes, "hello");
    EXPECT_EQ(recorded.closed, 1);
    EXPECT_EQ(run(wire, "PDW:DATA #1x\n"), Codes{-224});
    EXPECT_EQ(run(wire, "PDW:DATA #\n"), Codes{-224});
    EXPECT_EQ(recorded.closed, 1);

    // Unbound sinks (the analyser): the row's 0, and the executor takes the
    // block, which never runs as commands.
    device_table_reset();
    bind(P::Analyser);
    answered.clear();
    EXPECT_EQ(run(wire, "PDW:DATA #16*IDN?\n"), (Codes{-168}));
    EXPECT_EQ(answered, "");
    EXPECT_EQ(recorded.closed, 1);
}

struct Fixture {
    const char* name;
    std::string data;
};

TEST_F(SourceUpload, WaveformBlocksAndFiles)
{
    bind(P::All);
    bindSinks();
    LinkFixture wire(OnTree{&context});
    // Segment and block.
    EXPECT_EQ(run(wire, "BB:ARB:WAV:DATA 3,#15hello\n"), Codes{});
    EXPECT_EQ(calls(), "Device_setIqTargetSeg(3)");
    EXPECT_EQ(recorded.bytes, "hello");
    EXPECT_EQ(recorded.closed, 1);
    recorded = {};
    EXPECT_EQ(run(wire, "BB:ARB:WAV:DATA #15hello\n"), Codes{});
    EXPECT_EQ(calls(), "Device_setIqTargetSeg(0)");
    EXPECT_EQ(recorded.bytes, "hello");
    // The binary framing behind a segment.
    recorded = {};
    EXPECT_EQ(run(wire, "BB:ARB:WAV:DATA 3\n" + binaryHello), Codes{});
    EXPECT_EQ(recorded.bytes, "hello");
    EXPECT_EQ(recorded.closed, 1);
    calls();
    // An instrument file through the same operations.
    recorded = {};
    root.write("/velmora/iq/wave1.wv", "from the file");
    fake_setText(Device_getIqFileQidPath, "/velmora/iq/wave1.wv");
    EXPECT_EQ(run(wire, "BB:ARB:WAV:DATA \"wave1\"\n"), Codes{});
    EXPECT_EQ(calls(), "Device_setIqTargetSeg(0) Device_getIqFileQidPath(\"wave1\", ptr)");
    EXPECT_EQ(recorded.bytes, "from the file");
    EXPECT_EQ(recorded.closed, 1);
    // A path of the device that leaves its folder, or a refused name.
    recorded = {};
    fake_setText(Device_getIqFileQidPath, "/velmora/iq/../dev/calibration.csv");
    EXPECT_EQ(run(wire, "BB:ARB:WAV:DATA \"wave1\"\n"), Codes{-224});
    EXPECT_EQ(run(wire, "BB:ARB:WAV:DATA \"../dev/calibration.csv\"\n"), Codes{-224});
    EXPECT_EQ(recorded.bytes, "");
    calls();

    // A failed target segment: its error, the executor takes the block, no
    // byte of it runs and the sink sees nothing.
    fake_setResult(Device_setIqTargetSeg, -222);
    answered.clear();
    EXPECT_EQ(run(wire, "BB:ARB:WAV:DATA 9,#15*IDN?\n"), (Codes{-222, -168}));
    EXPECT_EQ(answered, "");
    EXPECT_EQ(recorded.bytes, "");
    EXPECT_EQ(calls(), "Device_setIqTargetSeg(9)");
}

TEST_F(SourceUpload, WaveformDataForms)
{
    const TreeCase cases[] = {
        {"BB:ARB:WAV:DATA A,B", P::All, "", "-224", "", "", "", "BB:ARB:WAV:"},
        {"BB:ARB:WAV:DATA 1,2,3,4", P::All, "", "-108", "", "", "", "BB:ARB:WAV:"},
        {"BB:ARB:WAV:DATA?", P::All, "", "-113", "", "", "", "BB:ARB:WAV:"},
        {"BB:ARB:WAV:DATA X", P::None, "", "-224", "", "", "", "BB:ARB:WAV:"},
        {"BB:ARB:WAV:DATA wave1", P::All, "", "-224", "Device_setIqTargetSeg(0)", "", "", "BB:ARB:WAV:"},
        // The file read waits for its chunk operation.
        {"BB:ARB:WAV:DATA \"wave1\"", P::All, "", "-113", "Device_setIqTargetSeg(0) Device_getIqFileQidPath(\"wave1\", ptr)",
         "", "", "BB:ARB:WAV:", [] { fake_setText(Device_getIqFileQidPath, "/velmora/iq/wave1.wv"); }},
        // Its children when the header goes on.
        {"BB:ARB:WAV:DATA:DEL ALL", P::All, "", "", "Device_clearIqModData()", "", ":BB:ARB:WAV:DATA:DEL",
         "BB:ARB:WAV:DATA:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(SourceUpload, UnboundSinksDropEveryBlock)
{
    bind(P::Analyser);
    LinkFixture wire(OnTree{&context});
    // A "#" block: the row's 0, the executor's -168, the query behind it answered.
    answered.clear();
    EXPECT_EQ(run(wire, "BB:ARB:WAV:DATA #44000" + std::string(4000, 'x') + "\n*OPC?\n"), Codes{-168});
    EXPECT_THAT(answered, testing::HasSubstr("1"));
    // A binary block larger than the command buffer drains all the same.
    answered.clear();
    std::string big(5000, 'y');
    std::string header("\0\0\0\0\x88\x13\0\0", 8);  // 5000
    EXPECT_EQ(run(wire, "BB:ARB:WAV:DATA\n" + header + big + "*OPC?\n"), Codes{});
    EXPECT_THAT(answered, testing::HasSubstr("1"));
    EXPECT_FALSE(scpi_exec_receivingBlockData(&wire.link));
    // The sequence script in the "#" framing.
    EXPECT_EQ(run(wire, "BB:ARB:WSEQ:LOAD #15hello\n"), Codes{-168});
}

TEST_F(SourceUpload, FilesInTheInstrument)
{
    bind(P::All);
    LinkFixture wire(OnTree{&context});
    fake_setText(Device_getIqFileWritePath, "/velmora/iq/wave1.wv");
    EXPECT_EQ(run(wire, "BB:ARB:WAV:FILE \"wave1\",#15hello\n"), Codes{});
    EXPECT_EQ(root.read("/velmora/iq/wave1.wv"), "hello");
    EXPECT_EQ(calls(), "Device_getIqFileWritePath(\"wave1\", ptr) sh:/bin/write_zr sh:/bin/protect_zr");

    // Refused names: nothing called or written, the block the executor's.
    const std::string longest(64, 'n');
    for (const std::string& name : {"../cust/sav0"s, "a/b"s, ".x"s, ""s, longest + "n"}) {
        SCOPED_TRACE(name);
        answered.clear();
        EXPECT_EQ(run(wire, "BB:ARB:WAV:FILE \"" + name + "\",#15*RST\n;*OPC?\n"), (Codes{-224, -168}));
        EXPECT_EQ(calls(), "Device_opc()");
    }
    EXPECT_EQ(root.read("/velmora/cust/sav0"), "");
    EXPECT_EQ(run(wire, "BB:ARB:WAV:FILE \"" + longest + "\",#15hello\n"), Codes{});
    EXPECT_EQ(calls(), "Device_getIqFileWritePath(\"" + longest + "\", ptr) sh:/bin/write_zr sh:/bin/protect_zr");
    // Without a header the binary framing follows; a refused name there
    // takes no block, so the next unit is the client's.
    EXPECT_EQ(run(wire, "BB:ARB:WAV:FILE \"wave1\"\n" + binaryHello), Codes{});
    EXPECT_EQ(root.read("/velmora/iq/wave1.wv"), "hello");
    calls();
    answered.clear();
    EXPECT_EQ(run(wire, "BB:ARB:WAV:FILE wave1\n*OPC?\n"), Codes{-224});
    EXPECT_THAT(answered, testing::HasSubstr("1"));
    EXPECT_EQ(calls(), "Device_opc()");
    // Unquoted: the debug line, then -224.
    EXPECT_THAT(debugLines("BB:ARB:WAV:FILE wave1,#15"), testing::HasSubstr("BB:ARB:WAV:FILE wave1 #15\n"));
    errors();
    EXPECT_EQ(run(wire, "BB:ARB:WAV:FILE wave1,#15hello\n"), (Codes{-224, -168}));
    // A header that is not one: -224, and the next units run.
    EXPECT_EQ(run(wire, "BB:ARB:WAV:FILE \"wave1\",foo\n"), Codes{-224});
    EXPECT_EQ(run(wire, "BB:ARB:WSEQ:LOAD foo\n*OPC?\n"), Codes{-224});
    calls();
    // A path of the device outside the rules.
    fake_setText(Device_getIqFileWritePath, "/velmora/iq/../cust/sav0");
    EXPECT_EQ(run(wire, "BB:ARB:WAV:FILE \"wave1\",#15hello\n"), (Codes{-224, -168}));
    EXPECT_EQ(root.read("/velmora/cust/sav0"), "");
    calls();

    // Delete by name.
    const TreeCase cases[] = {
        {"BB:ARB:WAV:FILE:DEL \"wave1\"", P::All, "", "", "Device_deleteIqFile(\"wave1\")", "",
         ":BB:ARB:WAV:FILE:DEL", "BB:ARB:WAV:FILE:"},
        {"BB:ARB:WAV:FILE:DEL \"../x\"", P::All, "", "-224", "", "", "", "BB:ARB:WAV:FILE:"},
        {"BB:ARB:WAV:FILE:DEL wave1", P::All, "", "-224", "", "", "", "BB:ARB:WAV:FILE:"},
        {"BB:ARB:WAV:FILE:DEL \"wave1\"", P::None, "", "-190", "", "", "", "BB:ARB:WAV:FILE:"},
        {"BB:ARB:WAV:FILE \"x\",#13", P::None, "", "-190", "", "", "", "BB:ARB:WAV:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(SourceUpload, RefusedPathStartsNothing)
{
    bind(P::All);
    LinkFixture wire(OnTree{&context});
    answered.clear();
    EXPECT_EQ(run(wire, "BB:ARB:WAV:FILE \"../x\",#15*IDN?\n"), (Codes{-224, -168}));
    EXPECT_EQ(answered, "");
    EXPECT_EQ(calls(), "");
}

TEST_F(SourceUpload, SequenceScript)
{
    bind(P::All);
    bindSinks();
    LinkFixture wire(OnTree{&context});
    EXPECT_EQ(run(wire, "BB:ARB:WSEQ:LOAD #15hello\n"), Codes{});
    EXPECT_EQ(recorded.bytes, "hello");
    EXPECT_EQ(recorded.closed, 1);
    EXPECT_EQ(run(wire, "BB:ARB:WSEQ:LOAD\n"), Codes{-109});
}

}  // namespace

// Settings store and recall on a temporary root, the recording shell runner
// and the scripted parser.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/zrfile.h"
#include "device/device_table.h"
#include "platform/shell.h"
#include "remote/scpi/scpi_store.h"
#include "remote/scpi/state_reporter.h"
#include "tests/remote_handlers/handlers_fixture.h"
#include "tests/support/kill_loop.h"
#include "tests/support/temp_root.h"

namespace {

// Checks saving, recalling and deleting numbered settings files under a temporary root. A save
// turns each storable header into a nested query on the asking link and writes the answers as
// command lines; a recall runs those lines on link_file, with errors ignored. The scripted parser
// stands between the store and the command tree: it supplies answers and notes the calls, while
// the shell runner records the write-enable and protect commands. The last test kills saves in
// progress and checks that the file is still whole.
const char* storable = "FREQ\nOUTP\nLIST:FREQ\n";
const char* storableList(DeviceRecord*)
{
    return storable;
}
const char* noList(DeviceRecord*)
{
    return nullptr;
}

bool endsWith(const std::string& s, const std::string& tail)
{
    // The size test comes first, because the unsigned difference would wrap for a string shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct StoreTest : HandlersTest {
    TempRoot root;

    void SetUp() override
    {
        HandlersTest::SetUp();
        // In this mode the commands are kept for shell() to return; the reset removes those of
        // earlier tests.
        platform_shell_setMode(ShellMode::Recording);
        platform_shell_recordReset();
    }
    void TearDown() override
    {
        // The mode is global, so it is set back before other tests run.
        platform_shell_setMode(ShellMode::Host);
        HandlersTest::TearDown();
    }
    std::vector<std::string> shell() const { return platform_shell_record().commands; }
    // The journal's headers in entry order.
    std::vector<std::string> journal() const
    {
        std::vector<std::string> out;
        for (const StateReporterEntry& e : state_reporter.entries)
            if (e.header[0])
                out.push_back(e.header);
        return out;
    }
};

TEST_F(StoreTest, SaveWritesOneLinePerStorableHeader)
{
    Device_getStoredScpiParameters = storableList;
    // The storable list has bare headers; the save adds the colon and question mark, so FREQ is
    // asked as ":FREQ?".
    scripted.answers = {{":FREQ?", "2000000000.00000000000000000000"}, {":OUTP?", "1"}};
    scripted.lists = {":LIST:FREQ?"};
    // The asking link's state that the nested queries must leave alone.
    snprintf(link.storedPath, sizeof link.storedPath, "SOUR");
    // The cursor points just behind "SOUR". Together with flags and continuation it forms the
    // state that the save must put aside and restore, as the nested queries run on the same link.
    link.pathCursor = link.storedPath + 4;
    link.flags = 1;
    // Never called; its address serves as a mark that can be recognised after the save.
    auto outer = [](ScpiLink*, char*, char*, int, int) { return 0; };
    link.continuation.continuation = outer;
    scripted.hook = [](ScpiLink* l, char*, char*, int) {
        // Each nested query sees a fresh link.
        EXPECT_EQ(l->continuation.continuation, nullptr);
        EXPECT_EQ(l->flags, 0);
        EXPECT_STREQ(l->storedPath, "");
        // With -1 the scripted answers still apply, as the file contents below show.
        return -1;
    };

    EXPECT_EQ(scpi_storeDeviceSettings(&link, 3), 0);
    // A line is the colon, the header, a blank and the answer. The list query leaves an empty
    // value, and an empty line closes the file.
    EXPECT_EQ(root.read("/velmora/cust/sav3"), ":FREQ 2000000000.00000000000000000000\n:OUTP 1\n:LIST:FREQ \n\n");
    EXPECT_EQ(scripted.texts(), (std::vector<std::string>{":FREQ?", ":OUTP?", ":LIST:FREQ?"}));
    for (const auto& c : scripted.calls) {
        EXPECT_EQ(c.ignoreErrors, 1);
        EXPECT_EQ(c.room, SCPI_NESTED_ANSWER_SIZE);
        EXPECT_EQ(c.link, &link);
    }
    std::vector<std::string> commands = shell();
    // Write enable comes before protect; only the end of each command is compared, so the path in
    // front is left open.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_TRUE(endsWith(commands[0], "/bin/write_zr"));
    EXPECT_TRUE(endsWith(commands[1], "/bin/protect_zr"));
    // The list query's continuation is gone, the link's own is back.
    EXPECT_EQ(link.continuation.continuation, outer);
    EXPECT_STREQ(link.storedPath, "SOUR");
    EXPECT_EQ(link.pathCursor, link.storedPath + 4);
    EXPECT_EQ(link.flags, 1);
}

TEST_F(StoreTest, NumbersOutsideTheRangeTouchNoFile)
{
    Device_getStoredScpiParameters = storableList;
    // A file that a negative number would name if it were put into the path unchecked; it must
    // survive the delete with -1.
    root.write("/velmora/cust/sav-1", ":FREQ 1\n\n");
    // -1 and 1000 lie just outside the accepted range.
    for (int n : {-1, -5, 1000, 1 << 30}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(scpi_storeDeviceSettings(&link, n), -113);
        EXPECT_EQ(scpi_recallDeviceSettings(&link, n), -113);
        EXPECT_EQ(scpi_deleteDeviceSettings(&link, n), -113);
    }
    // The number is checked before write access is enabled and before a query is run.
    EXPECT_TRUE(shell().empty());
    EXPECT_TRUE(scripted.calls.empty());
    EXPECT_TRUE(root.exists("/velmora/cust/sav-1"));
    EXPECT_FALSE(root.exists("/velmora/cust/sav-5"));
    EXPECT_FALSE(root.exists("/velmora/cust/sav1000"));
}

TEST_F(StoreTest, SaveFailures)
{
    EXPECT_EQ(scpi_storeDeviceSettings(&link, 0), -113);  // no storable list
    // An operation that returns null counts the same as no operation.
    Device_getStoredScpiParameters = noList;
    EXPECT_EQ(scpi_storeDeviceSettings(&link, 0), -113);
    EXPECT_TRUE(shell().empty());

    Device_getStoredScpiParameters = storableList;
    // A directory in the file's place makes opening it for writing fail after write access has
    // been enabled.
    ASSERT_EQ(mkdir(root.at("/velmora/cust/sav4").c_str(), 0755), 0);  // cannot be opened for writing
    EXPECT_EQ(scpi_storeDeviceSettings(&link, 4), -200);
    std::vector<std::string> commands = shell();
    // Protect has to run on the failure path too, or the storage would stay writable.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_TRUE(endsWith(commands[1], "/bin/protect_zr"));
}

TEST_F(StoreTest, RecallRunsCompleteLinesOnTheFileLinkWithErrorsIgnored)
{
    // The lengths probe the line limit: 80 and 127 characters run, 128 and 149 are skipped.
    const std::string line80 = ":FREQ 3 GHz" + std::string(69, ' ');
    const std::string line127 = ":OUTP 1" + std::string(120, ' ');
    const std::string line128 = ":OUTP 0" + std::string(121, ' ');
    // A long line has to be skipped to its end; the command at its tail must not run as a line of
    // its own.
    const std::string line149 = std::string(138, 'A') + ":FREQ 4 GHz";
    ASSERT_EQ(line80.size(), 80u);
    ASSERT_EQ(line149.size(), 149u);
    root.write("/velmora/cust/sav7", ":FREQ 2 GHz\n:FREQU 1\n\n" + line80 + "\n" + line149 + "\n" + line127 + "\n" +
                                         line128 + "\n:OUTP 5");
    scripted.failing = {":FREQU 1"};
    EXPECT_EQ(scpi_recallDeviceSettings(&link, 7), 0);
    // The empty line in the middle does not end the recall, nor does the failing ":FREQU 1".
    EXPECT_EQ(scripted.texts(), (std::vector<std::string>{":FREQ 2 GHz", ":FREQU 1", line80, line127}));
    for (const auto& c : scripted.calls) {
        EXPECT_EQ(c.link, &link_file);
        EXPECT_EQ(c.ignoreErrors, 1);
    }
    EXPECT_EQ(errors(), std::vector<int>{});
    EXPECT_TRUE(shell().empty());

    scripted.calls.clear();
    // A missing file is no error: the result is 0 and nothing is run.
    EXPECT_EQ(scpi_recallDeviceSettings(&link, 5), 0);  // no file
    EXPECT_TRUE(scripted.calls.empty());
}

TEST_F(StoreTest, RecallLeavesTheOuterJournalHeaderAlone)
{
    root.write("/velmora/cust/sav7", ":FREQ 2 GHz\n:SOUR:FREQU 1\n\n");
    scripted.failing = {":SOUR:FREQU 1"};
    // The outer unit '*RCL 7' as the tree collects it.
    state_reporter_collectorClear();
    // The recalled lines pass through the same collector, so the outer header has to be put back
    // after them.
    state_reporter_collectorAppend("*RCL", 4);
    ASSERT_EQ(scpi_recallDeviceSettings(&link, 7), 0);
    state_reporter_write();
    // The failed line leaves no entry, and the outer header is written last, after the recalled
    // ":FREQ".
    EXPECT_EQ(journal(), (std::vector<std::string>{":FREQ", ":*RCL"}));
}

TEST_F(StoreTest, RecallDoesNotNest)
{
    root.write("/velmora/cust/sav5", "*RCL 5\n*RCL 6\n");
    root.write("/velmora/cust/sav6", ":FREQ 1\n");
    std::vector<int> results;
    scripted.hook = [&](ScpiLink* l, char* text, char*, int) {
        // text[5] is the digit behind "*RCL ", so the two lines try files 5 and 6. Both get -221:
        // another file number does not make nesting allowed.
        results.push_back(scpi_recallDeviceSettings(l, text[5] - '0'));
        return 0;
    };
    EXPECT_EQ(scpi_recallDeviceSettings(&link, 5), 0);
    EXPECT_EQ(results, (std::vector<int>{-221, -221}));
    EXPECT_EQ(scripted.calls.size(), 2u);
    // Usable again afterwards.
    scripted.hook = nullptr;
    // The block has to be lifted when the outer recall ends; the one line of file 6 makes the
    // third call.
    EXPECT_EQ(scpi_recallDeviceSettings(&link, 6), 0);
    EXPECT_EQ(scripted.calls.size(), 3u);
}

TEST_F(StoreTest, DeleteRemovesTheFileBetweenWriteEnableAndProtect)
{
    root.write("/velmora/cust/sav12", ":FREQ 1\n\n");
    EXPECT_EQ(scpi_deleteDeviceSettings(&link, 12), 0);
    EXPECT_FALSE(root.exists("/velmora/cust/sav12"));
    // Deleting a missing file succeeds and still runs its own enable and protect pair, hence four
    // commands.
    EXPECT_EQ(scpi_deleteDeviceSettings(&link, 12), 0);  // already gone
    std::vector<std::string> commands = shell();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_TRUE(endsWith(commands[0], "/bin/write_zr"));
    EXPECT_TRUE(endsWith(commands[1], "/bin/protect_zr"));
}

}  // namespace

// A kill at any moment of *SAV leaves the settings file of the last store
// or of the one before, whole; what the kill left behind goes at the next
// start (core/zrfile).
TEST_F(StoreTest, AKillDuringSaveLeavesAWholeFile)
{
    Device_getStoredScpiParameters = storableList;
    // Static, so that the hook can read it without a capture.
    static int round;
    scripted.hook = [](ScpiLink*, char* text, char* answer, int) {
        // The round number goes into every answer, so lines from two different stores can be told
        // apart.
        return snprintf(answer, 64, "%s round %d", text, round);
    };
    const std::string folder = root.at("/velmora/cust");
    for (int cycle = 0, cycles = test_killCycles(50); cycle < cycles; cycle++) {
        ASSERT_GE(test_killAfterRuns(
                      [&](int i) {
                          // Distinct per run while i stays below 1000: cycle 2, run 5 gives 2005.
                          round = cycle * 1000 + i;
                          scpi_storeDeviceSettings(&link, 1);
                      },
                      1 + cycle % 3),
                  1);
        // Three lines of one store, then the empty line.
        const std::string file = root.read("/velmora/cust/sav1");
        int r = -1;
        // Any round is accepted, as the kill may fall before or after the new file takes effect.
        // The first line names it, and the others must agree.
        ASSERT_EQ(sscanf(file.c_str(), ":FREQ :FREQ? round %d", &r), 1) << file;
        const std::string whole = ":FREQ :FREQ? round " + std::to_string(r) + "\n:OUTP :OUTP? round " +
                                  std::to_string(r) + "\n:LIST:FREQ :LIST:FREQ? round " + std::to_string(r) + "\n\n";
        ASSERT_EQ(file, whole) << cycle;
        // Clears what the kill left, as the next start would, so that leftovers do not pile up
        // over the cycles.
        zrfile_removeTemporaries(folder.c_str());
        EXPECT_FALSE(zrfile_hasTemporaries(folder.c_str()));
    }
}

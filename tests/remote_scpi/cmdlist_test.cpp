// Command-list mode: the lister walks a test tree through the node checks,
// one path per parse, and writes every leaf once to the right file.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/shell.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/statusregister.h"
#include "tests/remote_scpi/scpi_test_link.h"
#include "tests/support/temp_root.h"

namespace {
// Node names must outlive the list tree: it keeps the pointers.
const std::array<std::string, 95>& wideNames()
{
    // Built on first use and kept until the process ends. It is handed out by reference, because a
    // returned copy would take its strings with it and leave the tree with dangling pointers.
    static const std::array<std::string, 95> names = [] {
        std::array<std::string, 95> n;
        for (size_t i = 0; i < n.size(); ++i)
            n[i] = "CHILd" + std::to_string(i);
        return n;
    }();
    return names;
}

// Noted by the walker on its first call, to show what the lister had done before it began to
// parse.
struct WalkerLog {
    int calls = 0;
    size_t commandsAtFirstCall = 0;
    bool filesOpenAtFirstCall = false;
};
// Global because the parser is called through a plain function pointer, which cannot carry data of
// the test.
WalkerLog walkerLog;
StatusRegister walkerRegister;

// The parser's place in list mode: node checks in a fixed order; falling off
// the end of the chain reports the end, as the parser does.
//   WIDE:{CHILd0 ... CHILd94}   (every seventh leaf's operations unbound)
//   DEEP<n>:[OPTional]:LEAF
//   STATus:{CONDition, ENABle, [EVENt], NTRansition, PTRansition}
int listWalker(ScpiLink* link, char* text, char* answer, int room, int, int)
{
    if (walkerLog.calls++ == 0) {
        walkerLog.commandsAtFirstCall = platform_shell_record().commands.size();
        walkerLog.filesOpenAtFirstCall = access("SCPI_Commands.txt", F_OK) == 0 &&
                                         access("SCPI_Not_Supp_Commands.txt", F_OK) == 0;
    }
    // Cleared on each parse and set again at the very bottom, so a parse that stops inside the
    // tree tells the lister to go on.
    listMode_reachedEnd = 0;
    char* cursor = text;
    int32_t mode = SCPI_MODE_CHILDREN;
    int32_t index = SCPI_NO_INDEX;
    // The text is empty while listing, so a check goes by the list tree: it succeeds while the
    // node has something left to list and fails once it is done. Each parse thus stops at the
    // first leaf not yet written.
    if (scpi_checkNode("WIDE", &cursor, &mode, link)) {
        for (size_t i = 0; i < wideNames().size(); ++i)
            if (scpi_checkNode(wideNames()[i].c_str(), &cursor, &mode, link)) {
                // The mark goes to the current node, so it has to follow the matching check
                // directly.
                if (i % 7 == 0)
                    markCurrentNodeAsNotSupported(0);
                return 0;
            }
        // Comes into play when every child is done: WIDE was entered but no leaf matched, which
        // lets the lister finish WIDE itself.
        return 0;
    }
    if (scpi_checkNodeWithIndex("DEEP", &cursor, &mode, &index, link)) {
        if (scpi_checkOptionalNode("OPTional", &cursor, &mode, link))
            scpi_checkNode("LEAF", &cursor, &mode, link);
        return 0;
    }
    if (scpi_checkNode("STATus", &cursor, &mode, link)) {
        int32_t error = -113;
        int length = 0;
        // The helper does the node checks below STATus itself; its error and answer are ignored
        // here.
        scpi_node_status_registers(&error, mode, cursor, answer, room, &length, link, &walkerRegister);
        return 0;
    }
    listMode_reachedEnd = 1;
    return 0;
}

// A file that cannot be opened gives an empty list, which then fails the comparison in the test.
std::vector<std::string> lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}
}  // namespace

TEST(CommandList, WritesEveryLeafOnceAndEnds)
{
    TempRoot instrument;
    // The lister writes into the current folder, so the test moves to a temporary one and keeps
    // the old path to return to.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(instrument.path.c_str()), 0);
    platform_shell_setMode(ShellMode::Recording);
    platform_shell_recordReset();
    ScpiUnitParser previous = scpi_execute_parser;
    scpi_execute_parser = listWalker;
    walkerLog = {};
    statusRegisterInit(&walkerRegister);

    auto link = makeTestLink();
    char answer[64];
    char text[1] = "";
    scpiListMode = 1;
    testing::internal::CaptureStdout();
    scpi_analize_listAllCommands(link.get(), text, answer, sizeof answer, 0, 0);
    std::string out = testing::internal::GetCapturedStdout();

    // Read while the temporary folder is still current, because the names are relative.
    std::vector<std::string> supported = lines("SCPI_Commands.txt");
    std::vector<std::string> unsupported = lines("SCPI_Not_Supp_Commands.txt");
    std::vector<std::string> commands = platform_shell_record().commands;

    // Leave the process as it was before touching the results.
    testing::internal::CaptureStdout();
    // Everything below the root goes first and the root last. The output is captured just to keep
    // the messages of the clean-up off the console.
    cleanUpTree(root);
    removeNode(root);
    testing::internal::GetCapturedStdout();
    scpiListMode = 0;
    scpi_execute_parser = previous;
    platform_shell_setMode(ShellMode::Host);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(nNodes, 0);

    std::vector<std::string> expectedSupported, expectedUnsupported;
    // The multiples of 7 from 0 to 91 make 14 unsupported leaves, and the other 81 are supported.
    // The comparison goes by position, so the files have to follow the order of the walk.
    for (size_t i = 0; i < wideNames().size(); ++i)
        (i % 7 == 0 ? expectedUnsupported : expectedSupported).push_back("WIDE:" + wideNames()[i]);
    expectedSupported.push_back("DEEP:OPTional:LEAF");
    for (const char* sub : {"CONDition", "ENABle", "EVENt", "NTRansition", "PTRansition"})
        expectedSupported.push_back(std::string("STATus:") + sub);
    EXPECT_EQ(supported, expectedSupported);
    EXPECT_EQ(unsupported, expectedUnsupported);

    // Write-enabled before the files were opened, protected after.
    EXPECT_EQ(walkerLog.commandsAtFirstCall, 1u);
    EXPECT_TRUE(walkerLog.filesOpenAtFirstCall);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_NE(commands[0].find("write_zr"), std::string::npos);
    EXPECT_NE(commands[1].find("protect_zr"), std::string::npos);

    // One parse per leaf and per finished inner node, plus the last one.
    EXPECT_LT(walkerLog.calls, 200);
    // Guards the next line: with a shorter output the unsigned size() - 5 would wrap round and
    // substr would throw.
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(out.substr(out.size() - 5), "done\n");
    EXPECT_NE(out.find("WIDE:CHILd94\n"), std::string::npos);
}

// Works on the tree without the lister. processNode adds a name below currentNode and moves there,
// making the root on first use. The tree is global, so the test needs root to be null on entry and
// takes everything down at the end.
TEST(CommandList, TreeOperations)
{
    ASSERT_EQ(root, nullptr);
    scpiListMode = 1;
    EXPECT_EQ(processNode("A"), 1);
    ScpiListNode* a = currentNode;
    EXPECT_EQ(processNode("B"), 1);
    ScpiListNode* b = currentNode;
    EXPECT_EQ(getSCPICommand(b), "A:B");
    EXPECT_EQ(nNodes, 3);  // root, A, B
    b->done = 1;
    // Back to the parent, since a name is looked up among the children of currentNode.
    currentNode = a;
    EXPECT_EQ(processNode("B"), 0);  // already listed
    EXPECT_EQ(currentNode, a);
    EXPECT_EQ(equalsKey("B", b), 1);
    EXPECT_EQ(equalsKey("BB", b), 0);

    testing::internal::CaptureStdout();
    printTree(root, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "|  A\n|   B\n");

    currentNode = b;
    EXPECT_EQ(markCurrentNodeAsNotSupported(-113), -113);
    EXPECT_EQ(b->supported, 0);
    // Takes b out of its parent's children and out of the count; the pointer must not be used
    // afterwards.
    removeNode(b);
    EXPECT_TRUE(a->children.empty());
    EXPECT_EQ(nNodes, 2);
    testing::internal::CaptureStdout();
    cleanUpTree(root);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Free Address"), std::string::npos);
    removeNode(root);
    scpiListMode = 0;
    EXPECT_EQ(nNodes, 0);
}

// The protect command has to run even when the files fail, hence two recorded commands. The exact
// output also shows that the lister gave up before printing "done".
TEST(CommandList, FilesThatCannotBeOpened)
{
    TempRoot instrument;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(instrument.path.c_str()), 0);
    // A folder in the second file's place: it cannot be opened for writing.
    ASSERT_EQ(mkdir("SCPI_Not_Supp_Commands.txt", 0755), 0);
    platform_shell_setMode(ShellMode::Recording);
    platform_shell_recordReset();
    auto link = makeTestLink();
    char answer[8];
    char text[1] = "";
    testing::internal::CaptureStdout();
    scpi_analize_listAllCommands(link.get(), text, answer, sizeof answer, 0, 0);
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> commands = platform_shell_record().commands;
    platform_shell_setMode(ShellMode::Host);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(out, "Couldn't open file\n");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_NE(commands[1].find("protect_zr"), std::string::npos);
}

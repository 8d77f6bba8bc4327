// Test programs of the target build run under the emulator, but every
// command they start is the host's (/bin/sh, tools/sim-root, the root's
// stand-ins). Both forms of the shell runner must work across that seam:
// the target form (clone on a private stack, as on the instrument) and the
// host form the tests use.
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "platform/shell.h"
#include "tests/support/temp_root.h"

namespace {

struct EmulatedShell : ::testing::Test {
    TempRoot root;  // made by tools/sim-root, itself run through system()
    std::vector<char> stack = std::vector<char>(64 * 1024);
    void TearDown() override { platform_shell_setMode(ShellMode::Host); }
};

TEST_F(EmulatedShell, TargetFormRunsOnThePrivateStack)
{
    platform_shell_setMode(ShellMode::Target);
    std::string command = root.at("/bin/write_zr") + " part1";
    int status = platform_shell_run(command.c_str(), stack.data(), stack.size());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(root.toolsLog(), "write_zr part1\n");

    status = platform_shell_run("exit 3", stack.data(), stack.size());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST_F(EmulatedShell, HostFormFindsTheRootsStandIns)
{
    platform_shell_setMode(ShellMode::Host);
    int status = platform_shell_run("protect_zr && write_root x", stack.data(), stack.size());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(root.toolsLog(), "protect_zr\nwrite_root x\n");

    std::string tool = root.at("/bin/write_storage");
    const char* argv[] = {tool.c_str(), "a b", nullptr};
    status = platform_run_argv(argv);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(root.toolsLog(), "protect_zr\nwrite_root x\nwrite_storage a b\n");
}

}  // namespace

// The host form of the shell runner: the one list of the instrument's
// tools, the root's stand-ins of them, and scripts checked by their text.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/shell.h"
#include "tests/support/temp_root.h"

namespace {
struct HostShell : ::testing::Test {
    TempRoot root;
    void SetUp() override { platform_shell_setMode(ShellMode::Host); }

    // A script of the root, made runnable.
    std::string script(const std::string& logical, const std::string& text)
    {
        root.write(logical, text);
        chmod(root.at(logical).c_str(), 0755);
        return root.at(logical);
    }
};

// Through the host's ls: a 32-bit readdir under the emulator cannot read
// every host file system.
std::set<std::string> filesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (FILE* ls = popen(("ls -A " + folder).c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, ls)) {
            line[strcspn(line, "\n")] = 0;
            names.insert(line);
        }
        pclose(ls);
    }
    return names;
}
}  // namespace

// The root stands in exactly the tools the runner refuses: a tool missing
// from either side would either run the host's program or be refused in a
// fresh root.
TEST_F(HostShell, TheRootStandsInEveryListedToolAndNoOther)
{
    std::set<std::string> listed;
    for (const char* tool : platform_shell_instrumentTools())
        listed.insert(tool);
    EXPECT_TRUE(listed.count("nohup"));
    EXPECT_TRUE(listed.count("killall"));
    EXPECT_EQ(filesIn(root.at("/bin")), listed);

    for (const std::string& tool : listed) {
        EXPECT_EQ(platform_shell_check(tool.c_str()), 0) << tool;
        EXPECT_EQ(access(root.at("/bin/" + tool).c_str(), X_OK), 0) << tool;
    }
    // The tools the firmware calls by path have their stand-in there too.
    for (const char* at : {"/etc/init.d/ifplugd.init", "/root/janitor.sh", "/usr/sbin/ZR_generateAvahiServices"})
        EXPECT_EQ(platform_shell_check(root.at(at).c_str()), 0) << at;

    unlink(root.at("/bin/nohup").c_str());
    EXPECT_EQ(platform_shell_check("sleep 5 && nohup tolvmain &"), -200);
    EXPECT_EQ(platform_shell_run("nohup tolvmain", nullptr, 0), -200);
    EXPECT_EQ(root.toolsLog(), "");
}

// A script run by its path is checked line by line; one tool without its
// stand-in refuses the whole script, and nothing of it runs.
TEST_F(HostShell, ScriptsAreCheckedLikeCommandTexts)
{
    unlink(root.at("/bin/killall").c_str());
    struct {
        const char* text;
        int check;
    } cases[] = {
        {"killall tolvmain &\nsleep 5 && nohup tolvmain &\n", -200},
        {"sleep 0 && nohup tolvmain &\n", 0},
        {"#!/bin/sh\n# killall is named in a comment only; so is reboot\necho done\n", 0},
        {"echo `killall tolvmain`\n", -200},
        {"x=$(killall tolvmain)\n", -200},
        {"if true; then killall tolvmain; fi\n", -200},
        {"{ killall tolvmain; }\n", -200},
        {"'killall' tolvmain\n", -200},
        {"PATH=/usr/bin killall tolvmain\n", -200},
        {"/usr/bin/killall tolvmain\n", -200},  // outside the root
        {"echo killall tolvmain\n", 0},       // an argument, not a command
    };
    for (const auto& c : cases) {
        std::string path = script("/velmora/temp/case.sh", c.text);
        EXPECT_EQ(platform_shell_check(path.c_str()), c.check) << c.text;
        EXPECT_EQ(platform_shell_check(("chmod +x " + path + "; " + path).c_str()), c.check) << c.text;
    }

    // Scripts calling scripts: checked through, and a script that calls
    // itself is refused rather than read for ever.
    std::string inner = script("/velmora/temp/inner.sh", "killall tolvmain\n");
    std::string outer = script("/velmora/temp/outer.sh", "echo first\n" + inner + "\n");
    EXPECT_EQ(platform_shell_check(outer.c_str()), -200);
    std::string self = root.at("/velmora/temp/self.sh");
    script("/velmora/temp/self.sh", self + "\n");
    EXPECT_EQ(platform_shell_check(self.c_str()), -200);
    // A script that cannot be read cannot be checked.
    std::string locked = script("/velmora/temp/locked.sh", "echo\n");
    chmod(locked.c_str(), 0111);
    if (geteuid() != 0) {
        EXPECT_EQ(platform_shell_check(locked.c_str()), -200);
    }
    // A path to nothing is the shell's to report.
    EXPECT_EQ(platform_shell_check(root.at("/velmora/temp/none.sh").c_str()), 0);

    // Refused scripts run nothing; allowed ones run through the stand-ins.
    std::string restart = script("/velmora/temp/restart.sh", "killall tolvmain\nnohup tolvmain\n");
    EXPECT_EQ(platform_shell_run(restart.c_str(), nullptr, 0), -200);
    const char* argv[] = {restart.c_str(), nullptr};
    EXPECT_EQ(platform_run_argv(argv), -200);
    char out[16];
    EXPECT_EQ(platform_shell_capture(restart.c_str(), out, sizeof out), -200);
    EXPECT_EQ(root.toolsLog(), "");
    script("/bin/killall", "#!/bin/sh\necho \"killall $*\" >> " + root.at("/tools.log") + "\n");
    EXPECT_EQ(platform_shell_run(restart.c_str(), nullptr, 0), 0);
    EXPECT_EQ(root.toolsLog(), "killall tolvmain\nnohup tolvmain\n");
}

// Only the host form refuses: the recording form records what it is given
// and the check lets everything pass there.
TEST_F(HostShell, OnlyTheHostFormRefuses)
{
    unlink(root.at("/bin/killall").c_str());
    EXPECT_EQ(platform_shell_check("killall tolvmain"), -200);
    platform_shell_setMode(ShellMode::Recording);
    platform_shell_recordReset();
    EXPECT_EQ(platform_shell_check("killall tolvmain"), 0);
    EXPECT_TRUE(platform_shell_record().commands.empty());
    EXPECT_EQ(platform_shell_check(nullptr), -200);
    platform_shell_setMode(ShellMode::Host);
}

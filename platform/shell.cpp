#include "platform/shell.h"

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/instrument_paths.h"

extern char** environ;

namespace {
std::atomic<ShellMode> mode{ShellMode::Host};
std::mutex recordMutex;
ShellRecord record;

constexpr const char* instrumentTools[] = {
#define INSTRUMENT_TOOL(name, folder) name,
#include "platform/instrument_tools.def"
#undef INSTRUMENT_TOOL
};

// Scripts that call scripts: deep enough for the firmware's own, and a
// script that calls itself still ends the check (refused).
constexpr int kScriptDepth = 4;
// A script is read whole to be checked; a longer one is refused.
constexpr off_t kScriptLimit = 64 * 1024;

int take_recorded_status()
{
    if (record.nextStatus < record.statuses.size())
        return record.statuses[record.nextStatus++];
    return 0;
}

int wait_child(pid_t pid)
{
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) >= 0)
            return status;
        if (errno != EINTR)
            return -1;
    }
}

// Target form: the child shares our memory and runs on the caller's stack
// until it has exec'd. A failed exec ends the child with 127 (as system()
// does), never with a status that reads as success.
int child_body(void* arg)
{
    const char* command = static_cast<const char*>(arg);
    execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
}

int run_target(const char* command, void* stack, size_t stackSize)
{
    char* top = static_cast<char*>(stack) + stackSize - 4;
    // clone wants an aligned stack top on some ABIs.
    top = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(top) & ~uintptr_t(15));
    pid_t pid = clone(child_body, top, CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<char*>(command));
    if (pid < 0)
        return -1;
    return wait_child(pid);
}

bool is_executable(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

bool host_check_text(const char* text, int depth);

// A file the shell is asked to run by its path: a program runs as it is,
// anything else is a script the shell reads, so its text is checked as a
// command text. A path to nothing is left to the shell (status 127).
bool host_allows_script(const char* path, int depth)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kScriptLimit) {
        // The shell runs no folder (status 126); anything else unread is refused.
        bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        close(fd);
        return folder;
    }
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    if (got != text.size())
        return false;
    if (text.compare(0, 4, "\x7f" "ELF") == 0)
        return true;
    // A NUL would end the check where the shell reads on.
    if (text.find('\0') != std::string::npos || depth >= kScriptDepth)
        return false;
    return host_check_text(text.c_str(), depth + 1);
}

// The host form allows an instrument tool only as the root's stand-in: a
// bare name must be in $TOLV_ROOT/bin, a path must lie inside the root.
// Any other path names a program or a script (checked by its text).
bool host_allows(const char* word, size_t len, int depth)
{
    // The word as the shell sees it once its quotes are gone.
    char name[PATH_MAX];
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        if (word[i] == '\'' || word[i] == '"' || word[i] == '\\')
            continue;
        if (n + 1 >= sizeof name)
            return false;
        name[n++] = word[i];
    }
    name[n] = 0;
    if (n == 0)
        return true;
    const char* base = strrchr(name, '/');
    base = base ? base + 1 : name;
    if (!platform_shell_isInstrumentTool(base))
        return strchr(name, '/') ? host_allows_script(name, depth) : true;
    const char* root = tolv_root();
    if (!*root)
        return false;
    char path[PATH_MAX];
    if (strchr(name, '/')) {
        size_t rl = strlen(root);
        if (strncmp(name, root, rl) != 0 || name[rl] != '/' || strstr(name, "/../"))
            return false;
        snprintf(path, sizeof path, "%s", name);
    } else if (snprintf(path, sizeof path, "%s/bin/%s", root, name) >= int(sizeof path)) {
        return false;
    }
    return is_executable(path);
}

// Words after which the shell still expects a command.
bool keeps_command_position(const char* word, size_t len)
{
    static constexpr const char* words[] = {"!", "{", "}", "if", "then", "else", "elif", "do", "while", "until",
                                            "exec", "time"};
    for (const char* w : words)
        if (strlen(w) == len && memcmp(w, word, len) == 0)
            return true;
    return false;
}

// Looks at the first word of every simple command in the text (after
// ; & | && || ` ( ) and newlines, past leading assignments and the words
// that leave a command to follow); comments are skipped.
bool host_check_text(const char* text, int depth)
{
    static constexpr const char* separators = ";&|\n()`";
    const char* p = text;
    bool atStart = true;
    while (*p) {
        if (strchr(separators, *p)) {
            atStart = true;
            p++;
            continue;
        }
        if (*p == ' ' || *p == '\t') {
            p++;
            continue;
        }
        if (*p == '#') {
            while (*p && *p != '\n')
                p++;
            continue;
        }
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && !strchr(separators, *p))
            p++;
        if (atStart) {
            size_t len = size_t(p - start);
            bool assignment = memchr(start, '=', len) != nullptr && start[0] != '/';
            if (!assignment && !keeps_command_position(start, len)) {
                if (!host_allows(start, len, depth))
                    return false;
                atStart = false;
            }
        }
    }
    return true;
}

bool host_check_command(const char* command)
{
    return host_check_text(command, 0);
}

// Environment of a host child: the parent's, with $TOLV_ROOT/bin first on
// PATH.
struct HostEnv {
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    HostEnv()
    {
        const char* root = tolv_root();
        const char* path = getenv("PATH");
        std::string newPath = "PATH=";
        if (*root)
            newPath += std::string(root) + "/bin:";
        newPath += path ? path : "/usr/bin:/bin";
        strings.push_back(newPath);
        for (char** e = environ; *e; e++)
            if (strncmp(*e, "PATH=", 5) != 0)
                strings.push_back(*e);
        for (auto& s : strings)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

int spawn_and_wait(const char* program, char* const argv[])
{
    HostEnv env;
    pid_t pid;
    int rc = posix_spawn(&pid, program, nullptr, nullptr, argv, env.pointers.data());
    if (rc != 0)
        return -1;
    return wait_child(pid);
}

// /bin/sh -c command with its standard output on a pipe; reads all of it
// (keeping what fits) so the child never blocks, then waits for it.
int spawn_capture(const char* command, char* out, size_t size, bool hostEnv)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    char sh[] = "sh";
    char dashC[] = "-c";
    char* argv[] = {sh, dashC, const_cast<char*>(command), nullptr};
    pid_t pid;
    int rc;
    if (hostEnv) {
        HostEnv env;
        rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, env.pointers.data());
    } else {
        rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    size_t used = 0;
    char scratch[256];
    for (;;) {
        char* into = used + 1 < size ? out + used : scratch;
        size_t room = used + 1 < size ? size - 1 - used : sizeof scratch;
        ssize_t n = read(fds[0], into, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (into != scratch)
            used += size_t(n);
    }
    close(fds[0]);
    if (size)
        out[used] = 0;
    return wait_child(pid);
}

int run_host(const char* command)
{
    if (!host_check_command(command))
        return -200;
    char sh[] = "sh";
    char dashC[] = "-c";
    char* argv[] = {sh, dashC, const_cast<char*>(command), nullptr};
    return spawn_and_wait("/bin/sh", argv);
}
}  // namespace

void platform_shell_setMode(ShellMode m)
{
    mode.store(m);
}

ShellMode platform_shell_mode(void)
{
    return mode.load();
}

bool platform_shell_isInstrumentTool(const char* name)
{
    for (const char* tool : instrumentTools)
        if (strcmp(tool, name) == 0)
            return true;
    return false;
}

std::span<const char* const> platform_shell_instrumentTools(void)
{
    return instrumentTools;
}

int platform_shell_check(const char* command)
{
    if (!command)
        return -200;
    if (mode.load() != ShellMode::Host)
        return 0;
    return host_check_command(command) ? 0 : -200;
}

int platform_shell_run(const char* command, void* stack, size_t stackSize)
{
    switch (mode.load()) {
    case ShellMode::Recording: {
        std::lock_guard<std::mutex> lock(recordMutex);
        record.commands.emplace_back(command);
        return take_recorded_status();
    }
    case ShellMode::Target:
        return run_target(command, stack, stackSize);
    case ShellMode::Host:
    default:
        return run_host(command);
    }
}

int platform_run_argv(const char* const argv[])
{
    if (!argv || !argv[0] || argv[0][0] != '/')
        return -1;
    if (mode.load() == ShellMode::Recording) {
        std::string joined;
        for (const char* const* a = argv; *a; a++) {
            if (a != argv)
                joined += ' ';
            joined += *a;
        }
        std::lock_guard<std::mutex> lock(recordMutex);
        record.commands.push_back(joined);
        return take_recorded_status();
    }
    if (!host_allows(argv[0], strlen(argv[0]), 0))
        return -200;
    return spawn_and_wait(argv[0], const_cast<char* const*>(argv));
}

int platform_shell_capture(const char* command, char* out, size_t size)
{
    if (size)
        out[0] = 0;
    if (!command)
        return -1;
    switch (mode.load()) {
    case ShellMode::Recording: {
        std::lock_guard<std::mutex> lock(recordMutex);
        record.commands.emplace_back(command);
        if (record.nextOutput < record.outputs.size() && size) {
            const std::string& text = record.outputs[record.nextOutput];
            size_t n = std::min(text.size(), size - 1);
            memcpy(out, text.data(), n);
            out[n] = 0;
        }
        record.nextOutput++;
        return take_recorded_status();
    }
    case ShellMode::Target:
        return spawn_capture(command, out, size, false);
    case ShellMode::Host:
    default:
        if (!host_check_command(command))
            return -200;
        return spawn_capture(command, out, size, true);
    }
}

ShellRecord& platform_shell_record(void)
{
    return record;
}

void platform_shell_recordReset(void)
{
    std::lock_guard<std::mutex> lock(recordMutex);
    record = ShellRecord{};
}

#include "platform/shell.h"

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    "write_zr", "protect_zr", "write_root", "protect_root", "write_storage", "protect_storage",
    "read_storage", "ifplugd.init", "shutdown", "reboot", "killall", "ifconfig", "route",
    "janitor.sh", "ZR_generateAvahiServices",
};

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

// The host form allows an instrument tool only as the root's stand-in:
// a bare name must be in $TOLV_ROOT/bin, a path must lie inside the root.
bool host_allows(const char* word, size_t len)
{
    char name[256];
    if (len == 0 || len >= sizeof name)
        return true;
    memcpy(name, word, len);
    name[len] = 0;
    const char* base = strrchr(name, '/');
    base = base ? base + 1 : name;
    if (!platform_shell_isInstrumentTool(base))
        return true;
    const char* root = tolv_root();
    if (!*root)
        return false;
    char path[4096];
    if (strchr(name, '/')) {
        size_t rl = strlen(root);
        if (strncmp(name, root, rl) != 0 || name[rl] != '/' || strstr(name, "/../"))
            return false;
        snprintf(path, sizeof path, "%s", name);
    } else {
        snprintf(path, sizeof path, "%s/bin/%s", root, name);
    }
    return is_executable(path);
}

// Looks at the first word of every simple command in the text (after
// ; & | && || and newlines, past leading assignments).
bool host_check_command(const char* command)
{
    const char* p = command;
    bool atStart = true;
    while (*p) {
        if (*p == ';' || *p == '&' || *p == '|' || *p == '\n' || *p == '(' || *p == ')') {
            atStart = true;
            p++;
            continue;
        }
        if (*p == ' ' || *p == '\t') {
            p++;
            continue;
        }
        const char* start = p;
        while (*p && !strchr(" \t;&|\n()", *p))
            p++;
        if (atStart) {
            size_t len = size_t(p - start);
            bool assignment = memchr(start, '=', len) != nullptr && start[0] != '/';
            if (!assignment) {
                if (!host_allows(start, len))
                    return false;
                atStart = false;
            }
        }
    }
    return true;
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
    if (!host_allows(argv[0], strlen(argv[0])))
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

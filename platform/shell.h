// How shell commands are run. zrstuffSystem (core) prepares the command and
// the child's private stack and hands them here.
//  - target form: clone() on the private stack with CLONE_VM|CLONE_VFORK,
//    the child execs /bin/sh -c;
//  - host form (the default on this build): posix_spawn of /bin/sh -c with
//    $TOLV_ROOT/bin first on PATH; a command naming one of the instrument's
//    system tools (platform/instrument_tools.def) is refused unless the root
//    holds its stand-in, and a script the command runs by its path is
//    checked the same way, line by line, before anything runs;
//  - recording form (tests): every command text is kept and a scripted
//    status is returned, nothing runs.
// Commands that must carry outside text (a name, an address, a client's
// path) never go through a shell string: platform_run_argv runs a fixed
// program with an argument vector.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

enum class ShellMode { Target, Host, Recording };

void platform_shell_setMode(ShellMode mode);
ShellMode platform_shell_mode(void);

// Runs command; returns the wait status, -1 when waiting failed, -200 when
// the host form refuses the command. stack/stackSize are the caller's
// private child stack (used by the target form only).
int platform_shell_run(const char* command, void* stack, size_t stackSize);

// Runs argv[0] (an absolute path, resolved by the caller) with the given
// arguments and no shell; returns the wait status, -1 on failure to start,
// -200 when the host form refuses it.
int platform_run_argv(const char* const argv[]);

// Runs command through the shell with its standard output read into out:
// at most size-1 bytes, NUL-ended (out is "" when nothing came). Returns
// the wait status, -1 when it cannot start, -200 when the host form refuses
// it. The recording form keeps the command and hands out the next scripted
// output.
int platform_shell_capture(const char* command, char* out, size_t size);

// 0 when the current form would run command, -200 when the host form
// refuses it (nothing is run or recorded). For a caller that must not start
// a sequence of commands unless all of them would run.
int platform_shell_check(const char* command);

// Names of the instrument's system tools that have stand-ins in a root.
bool platform_shell_isInstrumentTool(const char* name);
std::span<const char* const> platform_shell_instrumentTools(void);

// Recording form.
struct ShellRecord {
    std::vector<std::string> commands;  // argv runs are recorded joined by blanks
    std::vector<int> statuses;          // returned in order; 0 when used up
    size_t nextStatus = 0;
    std::vector<std::string> outputs;  // captured outputs, in order; "" when used up
    size_t nextOutput = 0;
};
ShellRecord& platform_shell_record(void);
void platform_shell_recordReset(void);

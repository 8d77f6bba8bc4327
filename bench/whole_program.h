// tolvmain as a child on a fresh instrument root, for the whole-program
// benchmarks: the root made by tools/sim-root, TOLV_ROOT pointing at it in
// this process too (so its paths resolve here), the program's output
// dropped.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/instrument_paths.h"

struct WholeProgram {
    std::string root;
    pid_t pid = -1;
    int input = -1;
    int output = -1;  // the program's standard output, when kept
};

// Makes the root; the caller writes its files before starting.
inline bool wholeProgram_makeRoot(WholeProgram* p)
{
    char tmpl[] = "/tmp/tolv-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    p->root = tmpl;
    std::string cmd = std::string(TOLV_SOURCE_DIR) + "/tools/sim-root " + p->root + " >/dev/null";
    if (system(cmd.c_str()) != 0)
        return false;
    setenv("TOLV_ROOT", p->root.c_str(), 1);
    tolv_paths_reset();
    return true;
}

inline bool wholeProgram_writeFile(TolvPathId id, const std::string& text)
{
    FILE* f = fopen(tolv_path(id), "w");
    if (!f)
        return false;
    fputs(text.c_str(), f);
    return fclose(f) == 0;
}

// Starts tolvmain with its one option; with keepOutput its standard output
// is p->output, else dropped.
inline bool wholeProgram_start(WholeProgram* p, const char* option, bool keepOutput = false)
{
    int in[2];
    int out[2] = {-1, -1};
    if (pipe(in) != 0 || (keepOutput && pipe(out) != 0))
        return false;
    p->pid = fork();
    if (p->pid == 0) {
        dup2(in[0], STDIN_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(keepOutput ? out[1] : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(TOLVMAIN_PATH, TOLVMAIN_PATH, option, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    p->input = in[1];
    if (keepOutput) {
        close(out[1]);
        p->output = out[0];
    }
    return p->pid > 0;
}

inline void wholeProgram_stop(WholeProgram* p)
{
    if (p->pid > 0) {
        kill(p->pid, SIGKILL);
        waitpid(p->pid, nullptr, 0);
    }
    if (p->input >= 0)
        close(p->input);
    if (p->output >= 0)
        close(p->output);
    if (!p->root.empty()) {
        std::string cmd = "rm -rf " + p->root;
        if (system(cmd.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", p->root.c_str());
    }
}

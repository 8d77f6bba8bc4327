// tolvmain as a child on a fresh instrument root, for the whole-program
// benchmarks: the root made by tools/sim-root, TOLV_ROOT pointing at it in
// this process too (so its paths resolve here), the program's output
// dropped.
#pragma once

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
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

// Reads the program's kept output until it holds the text, at most ms
// (polled in steps of 100 ms); false at the deadline or the output's end.
inline bool wholeProgram_readUntil(const WholeProgram& p, const std::string& text, int ms, std::string* seen)
{
    char buffer[4096];
    for (int waited = 0; waited < ms;) {
        pollfd ready{p.output, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            waited += 100;
            continue;
        }
        const ssize_t n = read(p.output, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen->append(buffer, size_t(n));
        if (seen->find(text) != std::string::npos)
            return true;
    }
    return false;
}

inline bool wholeProgram_send(const WholeProgram& p, const std::string& text)
{
    return write(p.input, text.data(), text.size()) == ssize_t(text.size());
}

// The last line of the answer that ends with a closing quote and a line
// end (the error queue's answer), without its line end; "" when none came.
inline std::string wholeProgram_lastQuotedLine(const std::string& seen)
{
    const size_t end = seen.rfind("\"\n");
    if (end == std::string::npos)
        return "";
    const size_t newline = end == 0 ? std::string::npos : seen.rfind('\n', end - 1);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    return seen.substr(begin, end + 1 - begin);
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

// A client's view of one run: per iteration tolvmain on a fresh root with
// its output kept, the set-up (a message ending in *OPC?) outside the
// timing, then the timed run's message until the error queue's quoted
// answer, reported as the label.
inline void wholeProgram_clientRun(benchmark::State& state, const std::string& setUp, const std::string& run,
                                   int runMs)
{
    std::string answer;
    for (auto _ : state) {
        state.PauseTiming();
        WholeProgram p;
        std::string seen;
        bool ok = wholeProgram_makeRoot(&p) && wholeProgram_start(&p, "", true) && wholeProgram_send(p, setUp) &&
                  wholeProgram_readUntil(p, "1\n", 10000, &seen);
        seen.clear();
        state.ResumeTiming();
        ok = ok && wholeProgram_send(p, run) && wholeProgram_readUntil(p, "\"\n", runMs, &seen);
        state.PauseTiming();
        answer = wholeProgram_lastQuotedLine(seen);
        wholeProgram_stop(&p);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.SetLabel(answer);
}

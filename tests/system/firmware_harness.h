// Runs tolvmain as a child on a fresh instrument root (tools/sim-root in a
// temporary folder, TOLV_ROOT set) with piped standard input and output.
// Reads wait with a deadline; the child is killed by its own pid at
// teardown.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "tests/links/tcp_client.h"
#include "tests/support/temp_root.h"

struct Firmware {
    TempRoot root;
    pid_t pid = -1;
    int input = -1;   // the child's standard input
    int output = -1;  // the child's standard output and error
    std::string seen;  // everything read so far, less the noise lines (firmware_harness.cpp)
    std::string raw;   // everything read so far
    // The socket server's port and session flag, written into
    // eth0_other_conf by start() (0: a free unprivileged port is chosen).
    int port = 0;
    int mses = 0;
    // Settings of the simulated instrument the child gets (TOLV_SIM_BUSLOG,
    // TOLV_SIM_ZRKO); those of the test's own environment never reach it.
    std::vector<std::pair<std::string, std::string>> environment;

    Firmware() = default;
    ~Firmware();
    Firmware(const Firmware&) = delete;
    Firmware& operator=(const Firmware&) = delete;

    // Starts tolvmain with the arguments; with inputAtEnd its standard
    // input is at end of file from the start. Writes "port P\nmses M\n"
    // into eth0_other_conf first, and the interface view "lo" only into
    // sim/netif unless the test wrote one.
    void start(const std::vector<std::string>& args = {}, bool inputAtEnd = false);
    void send(const std::string& text);
    // Reads until the output (from offset `from` on) holds text or the
    // deadline passes; true when found.
    bool waitFor(const std::string& text, int ms = 10000, size_t from = 0);
    // Sends a command and waits until n more newlines have come; returns
    // what came.
    std::string query(const std::string& text, int lines = 1, int ms = 10000);
    // Reads for ms milliseconds (or until end of output).
    void readFor(int ms);
    // Waits until the program ended; its exit status, or -1 after the
    // deadline (or when it died by a signal).
    int waitExit(int ms = 10000);
    void signal(int sig);
    // Kills the program with SIGKILL and reaps it; start() may run it again
    // on the same root.
    void kill9();
    // Polls a file of the root until it holds text.
    bool waitForFile(const std::string& logical, const std::string& text, int ms = 10000);
    // Waits until the socket server serves clients (a probe asks the
    // time-out and leaves).
    bool waitForSocket(int ms = 10000);
};

// Threads of a process now; -1 when it is gone.
int taskCount(pid_t pid);

// tolvmain on a fresh root with one raw-socket client connected and
// served (the console checked first).
struct SocketSession {
    Firmware fw;
    TcpClient client;
    void start(const std::vector<std::string>& args = {});
    // kill -9, then the program again on the same root, served again.
    void restart(const std::vector<std::string>& args = {});
    // Sends text and returns the next answer line ("" at the deadline).
    std::string ask(const std::string& text, int ms = 10000);
    // Sends the query and reads its answer as a definite-length block of
    // floats: its framing and data only, no terminator follows, so exactly
    // the announced bytes are read. The header ("#44000") into *header when
    // given. False when the answer is no such block or came short; *why then
    // holds what came.
    bool floats(const std::string& query, std::vector<float>* values, std::string* header, std::string* why);
};

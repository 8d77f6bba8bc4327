// Round trips of "SYST:ERR?" over the raw socket of the whole program
// (tolvmain -f on a fresh root, loopback): the socket thread wakes the
// executor at once, so a round trip stays far below the 250 ms tick.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/whole_program.h"

namespace {

struct Program {
    WholeProgram program;
    int client = -1;
    int port = 0;
};

bool connectTo(int port, int* fd)
{
    *fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return true;
    close(*fd);
    *fd = -1;
    return false;
}

// One line within 5 s; empty on failure.
std::string roundTrip(int fd, const char* text)
{
    send(fd, text, strlen(text), MSG_NOSIGNAL);
    std::string line;
    char c;
    struct pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 5000) == 1 && read(fd, &c, 1) == 1) {
        line.push_back(c);
        if (c == '\n')
            break;
    }
    return line;
}

bool start(Program* p)
{
    if (!wholeProgram_makeRoot(&p->program))
        return false;
    p->port = 20000 + int(getpid() % 10000);
    // The port file of this root, named by the instrument-path table.
    if (!wholeProgram_writeFile(TOLV_PATH_ETH0_OTHER_CONF, "port " + std::to_string(p->port) + "\nmses 0\n"))
        return false;
    if (!wholeProgram_start(&p->program, "-f"))
        return false;
    for (int i = 0; i < 500; i++) {
        if (connectTo(p->port, &p->client) && !roundTrip(p->client, "SYST:ERR?\n").empty())
            return true;
        if (p->client >= 0)
            close(p->client);
        p->client = -1;
        usleep(10000);
    }
    return false;
}

void stop(Program* p)
{
    if (p->client >= 0)
        close(p->client);
    wholeProgram_stop(&p->program);
}

void BM_SocketErrorQueryRoundTrip(benchmark::State& state)
{
    Program p;
    if (!start(&p)) {
        stop(&p);
        state.SkipWithError("tolvmain did not serve the socket");
        return;
    }
    for (auto _ : state) {
        std::string answer = roundTrip(p.client, "SYST:ERR?\n");
        if (answer != "0,\"No error\"\n") {
            state.SkipWithError("wrong answer");
            break;
        }
    }
    stop(&p);
}
BENCHMARK(BM_SocketErrorQueryRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

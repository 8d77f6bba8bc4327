/*
 * Forks a child that repeats a body and writes one byte down a pipe after each finished run, while
 * the parent counts the bytes and kills the child once enough have come.
 */
#include "tests/support/kill_loop.h"

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/deadline.h"

int test_killAfterRuns(const std::function<void(int)>& body, int runs)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        close(pipeFds[0]);
        for (int i = 0;; i++) {
            body(i);
            const char done = 1;
            if (write(pipeFds[1], &done, 1) != 1)
                _exit(1);
        }
    }
    // With the parent's copy of the write end closed, the child holds the last one, so read
    // returns 0 once the child is gone.
    close(pipeFds[1]);
    int reported = 0;
    const auto until = std::chrono::steady_clock::now() + TEST_WAIT_LIMIT;
    while (reported < runs && std::chrono::steady_clock::now() < until) {
        struct pollfd p = {pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        char bytes[64];
        ssize_t n = read(pipeFds[0], bytes, sizeof bytes);
        if (n <= 0)
            break;  // the child ended on its own
        // One read can collect several bytes, so the count may pass runs.
        reported += int(n);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(pipeFds[0]);
    return reported >= runs ? reported : -1;
}

int test_killCycles(int fallback)
{
    const char* env = getenv("TOLV_KILL_CYCLES");
    const int n = env ? atoi(env) : 0;
    return n > 0 ? n : fallback;
}

#include "tests/system/firmware_harness.h"

#include "tests/links/tcp_client.h"

#include <cerrno>
#include <dirent.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Lines that tell nothing about the program under test, kept out of what
// the exact-output checks see:
// - the finder's port is fixed: when another program on this machine (a
//   second test run, a simulated analyser) holds it, the firmware says so;
// - a root without a USB peer (the usual case here) makes the USB open
//   fail with a line on standard output;
// - the VXI-11 ports are fixed too (another program, such as a second
//   firmware of a test running beside, may hold them: with both held no
//   service is bound and the service loop returns at once, or the link
//   shuts down at its start), and a machine without a portmapper refuses
//   the registration.
constexpr const char* noiseLines[] = {
    "zrsockBcast(): error in bind() (98)\n",
    "zrusb_open() error: could not open the USBTMC character device\n",
    "device_core_open() (VXI-11): error in bind() (98)\n",
    "zr_device_async_svc() (VXI-11): error in bind() (98)\n",
    "zr_device_core_svc_init(): unable to register (DEVICE_CORE, DEVICE_CORE_VERSION, tcp).\n",
    "zr_device_async_svc_init(): unable to register (DEVICE_ASYNC, DEVICE_ASYNC_VERSION, tcp).\n",
    "svc_run returned\n",
    "zr_vxi_link_run(): svc_run() returned\n",
    "Fatal error in VXI-11 link, shutting down VXI-11\n",
};

// Waits at most ms for output and appends what came; false at the end of
// the output.
bool readSome(int fd, Firmware& fw, int ms)
{
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return true;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        fw.raw.append(buffer, size_t(n));
        fw.seen.append(buffer, size_t(n));
        for (std::string noise : noiseLines)
            for (size_t at; (at = fw.seen.find(noise)) != std::string::npos;)
                fw.seen.erase(at, noise.size());
    }
    return n != 0;
}
}  // namespace

int taskCount(pid_t pid)
{
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!dir)
        return -1;
    int n = 0;
    while (struct dirent* e = readdir(dir))
        n += e->d_name[0] != '.';
    closedir(dir);
    return n;
}

Firmware::~Firmware()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (input >= 0)
        close(input);
    if (output >= 0)
        close(output);
}

void Firmware::start(const std::vector<std::string>& args, bool inputAtEnd)
{
    if (port == 0)
        port = tcp_freePort();
    root.write("/velmora/dev/conf/eth0_other_conf",
               "port " + std::to_string(port) + "\nmses " + std::to_string(mses) + "\n");
    // The same interfaces on every host: loopback only, unless the test
    // wrote its own.
    if (!root.exists("/sim/netif"))
        root.write("/sim/netif", "lo 127.0.0.1 255.0.0.0\n");
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    std::string program = TOLVMAIN_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        unsetenv("TOLV_SIM_BUSLOG");
        unsetenv("TOLV_SIM_ZRKO");
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input = in[1];
    output = out[0];
    fcntl(output, F_SETFL, fcntl(output, F_GETFL) | O_NONBLOCK);
    if (inputAtEnd) {
        close(input);
        input = -1;
    }
}

void Firmware::send(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(input, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

bool Firmware::waitFor(const std::string& text, int ms, size_t from)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (seen.find(text, from) != std::string::npos)
            return true;
        int left = remainingMs(deadline);
        if (left == 0)
            return false;
        if (!readSome(output, *this, left))
            return seen.find(text, from) != std::string::npos;
    }
}

std::string Firmware::query(const std::string& text, int lines, int ms)
{
    size_t from = seen.size();
    send(text);
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int count = 0;
        for (size_t i = from; i < seen.size(); i++)
            count += seen[i] == '\n';
        if (count >= lines || remainingMs(deadline) == 0)
            break;
        readFor(20);
    }
    return seen.substr(from);
}

void Firmware::readFor(int ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    int left;
    while ((left = remainingMs(deadline)) > 0)
        if (!readSome(output, *this, left))
            return;
}

int Firmware::waitExit(int ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            pid = -1;
            readFor(50);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (remainingMs(deadline) == 0)
            return -1;
        readFor(10);
    }
}

void Firmware::kill9()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    for (int* fd : {&input, &output}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    seen.clear();
}

void Firmware::signal(int sig)
{
    if (pid > 0)
        kill(pid, sig);
}

bool Firmware::waitForFile(const std::string& logical, const std::string& text, int ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (root.read(logical) != text) {
        if (remainingMs(deadline) == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool Firmware::waitForSocket(int ms)
{
    TcpClient probe;
    if (!probe.connectServed(port, ms))
        return false;
    // Leaves only once the server closed its side.
    shutdown(probe.fd, SHUT_WR);
    return probe.expectEof(ms);
}

void SocketSession::start(const std::vector<std::string>& args)
{
    fw.start(args);
    fw.send("SYST:ERR?\n");
    if (!fw.waitFor("0,\"No error\"\n") || !fw.waitForSocket() || !client.connectServed(fw.port, 5000))
        throw std::runtime_error("tolvmain did not serve its socket");
}

void SocketSession::restart(const std::vector<std::string>& args)
{
    client.close();
    fw.kill9();
    start(args);
}

std::string SocketSession::ask(const std::string& text, int ms)
{
    client.send(text);
    return client.readLine(ms);
}

bool SocketSession::floats(const std::string& query, std::vector<float>* values, std::string* header,
                           std::string* why)
{
    values->clear();
    client.send(query + "\n");
    const std::string head = client.readBytes(2, 10000);
    if (head.size() != 2 || head[0] != '#' || head[1] < '1' || head[1] > '9') {
        *why = head + client.readLine(1000);
        return false;
    }
    const std::string digits = client.readBytes(size_t(head[1] - '0'), 10000);
    if (header)
        *header = head + digits;
    const size_t bytes = std::stoul(digits);
    const std::string body = client.readBytes(bytes, 10000);
    values->resize(body.size() / sizeof(float));
    memcpy(values->data(), body.data(), values->size() * sizeof(float));
    if (body.size() != bytes) {
        *why = head + digits + " and " + std::to_string(body.size()) + " bytes";
        return false;
    }
    return true;
}

/*
 * Builds a running server around the global zrsocket and links, and gives tests ways to watch it.
 * Client text reaches link_socket through the socket thread, while console() feeds link_console
 * directly; the executor thread works on the list that holds both links. The waiting methods poll
 * a condition up to a limit and report whether it came true. Because this state is global, only
 * one fixture can live at a time.
 */
#include "tests/links/socket_fixture.h"

#include <ctime>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "device/device_config.h"
#include "device/device_table.h"
#include "platform/clock.h"
#include "platform/netif.h"
#include "remote/scpi/scpi_blockdata.h"
#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/zr_event.h"


SocketFixture::SocketFixture(int mses, bool start)
{
    port = tcp_freePort();
    device_config_resetLanRecord();
    setMses(mses);
    device_table_reset();
    global_activeLinks = 0;
    scpi_link_initAll(&list);
    scpi_link_init(&list, &link_console, 1024, 1024, "Console");
    scpi_link_init(&list, &link_socket, 1024, 1024, "Socket");
    context.device = &record;
    scpi_parser_init(&context);
    Zrsocket_open(&zrsocket, port);
    zrsocket.transferLimitMs = ZRSOCKET_TRANSFER_LIMIT_MS;
    executor = std::make_unique<ExecutorThread>(&list);
    if (start)
        startServer();
}

void SocketFixture::setMses(int mses)
{
    device_config_setMses(mses);
}

void SocketFixture::startServer()
{
    server = TestThread([this] {
        while (!serverStop)
            if (Zrsocket_handle(&zrsocket, &link_socket) == -256)
                resets++;
    });
}

void SocketFixture::stopServer()
{
    if (!server.joinable())
        return;
    // The flag is set before the reset wakes the thread: the loop tests it after each turn, and
    // with the order swapped the thread could begin another wait and leave the join hanging.
    serverStop = true;
    Zrsocket_reset(&zrsocket);
    server.join();
}

SocketFixture::~SocketFixture()
{
    // Both threads end before the sockets and links they work on are closed or destroyed.
    stopServer();
    executor.reset();
    for (std::atomic<int>& c : zrsocket.clients) {
        if (c >= 0)
            close(c);
        c = -1;
    }
    Zrsocket_closeListenSocket(&zrsocket);
    // The global socket outlives the fixture, so its time-out and link pointer are put back for
    // the next one.
    Zrsocket_setInactivityTimeoutInfinite(nullptr);
    zrsocket.link = nullptr;
    scpi_link_destroy(&link_socket);
    scpi_link_destroy(&link_console);
    parser = nullptr;
    platform_clock_setFake(false);
    platform_netif_unscript();
}

std::string SocketFixture::console(const std::string& text)
{
    zrcommWriteCmd(&link_console, text.data(), int(text.size()));
    std::string answer;
    int more;
    // The command is written once, but its answer can come in portions: each turn lets the
    // executor make a pass, copies what it left and clears that much.
    do {
        scpi_link_doHandle(&link_console);
        EXPECT_TRUE(test_waitUntil([] { return scpi_link_handlePending(&link_console) == 0; }))
            << "the executor thread made no pass";
        char* src;
        int n = zrcommPeekAns(&link_console, &src, &more);
        answer.append(src, size_t(n));
        zrcommClearAns(&link_console, n, &more);
    } while (more);
    return answer;
}

bool SocketFixture::waitForText(int ms, int atLeast)
{
    return test_waitUntil(
        [atLeast] {
            ScpiMutexGuard lock(&link_socket.mutex);
            return link_socket.cmdLength >= atLeast;
        },
        std::chrono::milliseconds(ms));
}

bool SocketFixture::waitForReceive(int ms)
{
    return test_waitUntil(
        [] {
            // The transfer records belong to the executor's pass.
            ScpiMutexGuard access(&deviceAccessMutex);
            return scpi_exec_receivingBlockData(&link_socket) != 0;
        },
        std::chrono::milliseconds(ms));
}

int SocketFixture::pushCount(const std::string& line)
{
    std::string lines = panelport_pushed();
    int n = 0;
    // The added newline ties a match to the end of a pushed line, so a longer line that merely
    // begins with the text is not counted.
    for (size_t at = lines.find(line + "\n"); at != std::string::npos; at = lines.find(line + "\n", at + 1))
        n++;
    return n;
}

bool SocketFixture::waitForPush(const std::string& line, int n, int ms)
{
    return test_waitUntil([&] { return pushCount(line) >= n; }, std::chrono::milliseconds(ms));
}

bool SocketFixture::bytesHeldBack(size_t bytes)
{
    const pid_t tid = server.tid();
    auto unread = [](int fd) {
        int n = 0;
        return fd >= 0 && ioctl(fd, FIONREAD, &n) == 0 ? size_t(n) : size_t(0);
    };
    return test_waitUntil([&] {
        bool waiting = false;
        for (int slot = 0; slot < ZRSOCKET_MAX_CLIENTS; slot++)
            if (slot != zrsocket.holder && unread(zrsocket.clients[slot]) >= bytes)
                waiting = true;
        // Unread bytes alone could mean that the thread has not got to them yet; only its sleeping
        // while they lie there shows that it leaves them.
        return waiting && test_threadBlocked(tid);
    });
}

bool SocketFixture::sleepsWithClients(int n)
{
    const pid_t tid = server.tid();
    return test_waitUntil([&] { return zrsocket.connected == n && test_threadBlocked(tid); });
}

std::string ask(TcpClient& c, const std::string& text)
{
    c.send(text);
    return c.readLine();
}

// The socket server on link_socket with the real command tree, an executor
// thread and a socket thread, on a free loopback port of a fresh root.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "device/device.h"
#include "remote/links/zrsocket.h"
#include "scpi_tree/scpi_parser.h"
#include "tests/links/tcp_client.h"
#include "tests/support/deadline.h"
#include "tests/support/executor_thread.h"
#include "tests/support/panel_port.h"
#include "tests/support/temp_root.h"

struct SocketFixture {
    TempRoot root;
    TestPanel panel;  // the pushes of the link events go to it
    int port = 0;
    ScpiLink* list = nullptr;
    DeviceRecord record{};
    ScpiParserContext context{};
    std::atomic<bool> serverStop{false};  // the socket thread
    std::atomic<int> resets{0};  // -256 turns of the socket thread
    std::unique_ptr<ExecutorThread> executor;
    TestThread server;

    // mses 0 or 1; the server starts at once unless told otherwise.
    explicit SocketFixture(int mses, bool start = true);
    ~SocketFixture();
    void setMses(int mses);
    void startServer();
    void stopServer();
    // Runs a command on the console link (the executor's side) and returns
    // its answer.
    std::string console(const std::string& text);
    // Waits until the link holds at least that many bytes of unexecuted
    // text (a half message arrived).
    bool waitForText(int ms = 3000, int atLeast = 1);
    // Waits until a block receive runs on the link.
    bool waitForReceive(int ms = 3000);
    // Waits until the panel got the line n times.
    bool waitForPush(const std::string& line, int n, int ms = 3000);
    int pushCount(const std::string& line);
    // Waits until the server's end of a client other than the link's
    // holder has the bytes unread while the socket thread sleeps in its
    // wait; false when they were read instead (the client was not held
    // back).
    bool bytesHeldBack(size_t bytes);
    // Waits until the socket thread sleeps in its wait with n clients.
    bool sleepsWithClients(int n);
};

// Exchanges one command on a client and returns the answer line.
std::string ask(TcpClient& c, const std::string& text);

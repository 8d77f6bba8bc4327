// A loopback TCP and UDP client with deadlines, for the socket server and
// finder tests (unit and whole-program).
#pragma once

#include <string>

struct TcpClient {
    int fd = -1;
    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Connects to 127.0.0.1:port; false when refused (or failed).
    bool connect(int port);
    // Retries connect until it succeeds or ms have gone.
    bool connectWithin(int port, int ms);
    // True when the server refuses a connection: the connect fails, or the
    // server closes it at once (within ms) without a byte.
    bool refused(int port, int ms = 3000);
    // Connects and checks with a query that the server serves this
    // connection (a loopback connect just after the listen socket closed can
    // look successful and be reset a moment later); retries until ms have
    // gone.
    bool connectServed(int port, int ms);
    bool send(const std::string& text);
    // One line with its newline ("" at the deadline or end of file).
    std::string readLine(int ms = 3000);
    // n bytes, or what came before the deadline or end of file.
    std::string readBytes(size_t n, int ms = 3000);
    // True when the server closed the connection within ms (data before
    // the end is dropped).
    bool expectEof(int ms = 3000);
    void close();
};

// A free unprivileged TCP port below the kernel's ephemeral range.
int tcp_freePort(void);
// Sends a datagram of the given bytes to 127.0.0.1:port from a fresh
// socket and returns what comes back within ms ("" for nothing); *got is
// set when anything (even an empty datagram) came.
std::string udp_query(int port, const std::string& bytes, int ms, bool* got = nullptr);

// The same in two steps: the datagram goes out when the asker is made, the
// answer is taken later. On loopback an answer is in the asker's socket as
// soon as the server's send returns, so once the server has handled a
// later datagram, take(0) tells whether this one was answered.
struct UdpAsker {
    int fd = -1;
    UdpAsker(int port, const std::string& bytes);
    ~UdpAsker();
    UdpAsker(const UdpAsker&) = delete;
    UdpAsker& operator=(const UdpAsker&) = delete;
    // What came within ms ("" for nothing); *got as for udp_query.
    std::string take(int ms, bool* got = nullptr);
};

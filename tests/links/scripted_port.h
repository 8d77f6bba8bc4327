// A scripted device port for the USB and GPIB turns: reads hand out the
// scripted results in order (bytes with the count's flag bits, or an
// error), writes and requests are recorded with their counts and
// arguments. Installed as the device-port table; one port for the process.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct ScriptedRead {
    std::string bytes;
    uint32_t flags = 0;  // or'ed into the count
    int error = 0;       // a failed read with this errno
};

struct ScriptedWrite {
    std::string bytes;
    size_t count;  // as passed, flag bits included
};

struct ScriptedRequest {
    unsigned long code;
    uintptr_t argument;  // by value, or the address
    std::string text;    // a text argument
};

struct ScriptedPort {
    int openError = 0;  // open fails with this errno
    std::deque<ScriptedRead> reads;  // used up: the device is unusable (EFAULT)
    std::vector<size_t> readCounts;  // counts asked, flag bits included
    std::vector<ScriptedWrite> writes;
    std::deque<int> writeErrors;  // per write: 0 done, else its errno
    std::vector<ScriptedRequest> requests;
    // Answers of the next-signal request: {result, source, mask}.
    std::deque<std::vector<int>> signals;
    int flags = 0;  // F_GETFL
    std::vector<int> setFlags;  // F_SETFL arguments
    // Runs at each call with its name ("read", "write", "ioctl").
    std::function<void(const char*)> onCall;
};

// Installs the port (reset) as the device-port table; uninstalls on
// destruction.
struct ScriptedPortInstall {
    ScriptedPortInstall();
    ~ScriptedPortInstall();
};

ScriptedPort& scriptedPort(void);
// The descriptor that open hands out.
constexpr int SCRIPTED_FD = 77;

// A measurement client end to end: tolvmain on a fresh root whose
// simulated DUT has the test's settings lines after the default file's
// (a later line of a keyword wins; pn and am lines replace their
// profiles), one raw-socket client, SYST:ERR? after each unit. Block
// answers are their framing and data only: no terminator follows them.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/system/firmware_harness.h"

constexpr int MEASUREMENT_RUN_MS = 600000;  // the deadline of a whole measurement

struct MeasurementSession {
    SocketSession s;

    // Appends the lines to the root's DUT settings file (and to the test's
    // own model, which the profile oracles read), then starts tolvmain.
    void start(const std::string& dutLines = "", const std::vector<std::string>& args = {});
    // Appends lines to the DUT settings file of the running instrument; the
    // simulated DUT takes them at the soft core's next list reset.
    void changeDut(const std::string& dutLines);
    // Sends a unit and returns its answer line ("" at the deadline).
    std::string ask(const std::string& text, int ms = 10000);
    // What a unit left in the error queue.
    std::string queued(const std::string& command, int ms = 10000);
    // INIT and the untimed wait for the whole run; the error it left.
    std::string measure();
    // The raw definite-length block a query answers ("" and a failure when
    // it is none).
    std::string block(const std::string& query);
    // The block as little-endian floats.
    std::vector<float> floats(const std::string& query);
};

// The mean of trace - oracle(grid) over the points in [from, to); the
// number of points in *points.
double meanDeviation(const std::vector<float>& grid, const std::vector<float>& trace, double from, double to,
                     double (*oracle)(double), int* points);

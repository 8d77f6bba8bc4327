// A fresh instrument root for one test: made by tools/sim-root in a
// temporary folder, TOLV_ROOT pointed at it, removed afterwards. The
// folder is made in $TOLV_TEST_ROOTS when that is set (tools/test gives
// each run its own and removes it, with whatever a killed test left
// there), else in /tmp.
#pragma once

#include <string>

struct TempRoot {
    std::string path;
    TempRoot();
    // In the given folder (the fuzz target's root on a RAM disk).
    explicit TempRoot(const char* parent);
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    // Absolute host path of a logical instrument path ("/velmora/dev/sn").
    std::string at(const std::string& logical) const;
    // Contents of a file in the root ("" when missing).
    std::string read(const std::string& logical) const;
    void write(const std::string& logical, const std::string& contents) const;
    bool exists(const std::string& logical) const;
    // Lines the tool stand-ins logged.
    std::string toolsLog() const;
};

// A fresh root holding the serial-code files, the shell in its recording
// form, the fake clock, a clean operation table and configuration state.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_root.h"

extern const char* const fixtureSn;

struct ConfigTest : ::testing::Test {
    TempRoot root;
    void SetUp() override;
    void TearDown() override;

    // Writes the main code into sn and sn_all (with the fixture's sub-codes)
    // and reads the codes again.
    void useCode(const std::string& code);
    // Commands the recording shell kept, in order.
    std::vector<std::string> commands() const;
    // A logical path as the program resolves it.
    std::string resolved(const char* logical) const { return root.at(logical); }
};

// One engine for the whole test program, created once with the recording
// device and the blocking fake in every mode; each test starts from a reset.
#pragma once

#include <gtest/gtest.h>

class EngineTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

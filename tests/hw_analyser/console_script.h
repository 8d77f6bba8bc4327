// A board fixture whose console input is a pipe the test writes: the
// parser under test reads the descriptor itself (no console thread).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "core/console_input.h"
#include "tests/sim/sim_fixture.h"

template <class Board>
class ConsoleScript : public Board {
protected:
    int fds[2] = {-1, -1};

    void SetUp() override
    {
        Board::SetUp();
        ASSERT_EQ(pipe(fds), 0);
        console_input_reset();
        console_input_setFd(fds[0]);
    }
    void TearDown() override
    {
        console_input_reset();
        close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
        Board::TearDown();
    }
    // The parser's debug output for the input, which then ends.
    template <class Parser>
    std::string feed(const std::string& input, Parser parser)
    {
        EXPECT_EQ(write(fds[1], input.data(), input.size()), ssize_t(input.size()));
        close(fds[1]);
        fds[1] = -1;
        return sim_debugOutput(parser);
    }
};

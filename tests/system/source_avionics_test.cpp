// The DME, ILS and VOR rows over the raw socket of tolvmain on a fresh
// root: the analyser binds none of their operations, so they end with
// -113, but the rows that call theirs as they are (DME:DEFault) and the
// keyword rows that ignore a word outside their list.
#include <gtest/gtest.h>

#include <string>

#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";
const std::string UNDEFINED = "-113,\"Undefined header\"\n";

TEST(TolvmainAvionics, WhatTheAnalyserAnswers)
{
    SocketSession s;
    s.start();
    struct Case {
        const char* unit;
        std::string queued;
    };
    const Case cases[] = {
        {"DME:DEF", NO_ERROR},
        {"VOR:BEAR:DIR X", NO_ERROR},
        {"ILS:GS:DDM:POL FOO", NO_ERROR},
        {"DME:STAT ON", UNDEFINED},
        {"BB:AVIO:DME:STAT ON", UNDEFINED},
        {"ILS:LOC:TEST RIGHT", UNDEFINED},
        {"DME:DEF?", UNDEFINED},
        {"VOR:IDEN:TEST:STAT?", UNDEFINED},
        {"ILS:GS:AM0 0.4", UNDEFINED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        s.client.send(std::string(c.unit) + "\n");
        EXPECT_EQ(s.ask("SYST:ERR?\n"), c.queued);
        EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
    }
    // No answer came for any of them: the next query's answer is its own.
    EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
}

}  // namespace

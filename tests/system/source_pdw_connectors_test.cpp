// The PDW, FCPort, MF and AIN rows over the raw socket of tolvmain on a
// fresh root: what the analyser answers of them (the frequency limits are
// its only slots there; the rows that call theirs as they are reach the
// table's defaults), and that a PDW block never runs as commands.
#include <gtest/gtest.h>

#include <string>

#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";
const std::string UNDEFINED = "-113,\"Undefined header\"\n";
const std::string QUERY_ERROR = "-400,\"Query error\"\n";
const std::string ILLEGAL = "-224,\"Illegal parameter value\"\n";
const std::string NOT_YET = "-190,\"Command not yet implemented\"\n";

TEST(TolvmainPdwConnectors, WhatTheAnalyserAnswers)
{
    SocketSession s;
    s.start();
    const std::string maximum = s.ask("FREQ? MAX\n");
    struct Case {
        const char* unit;
        std::string answer;  // empty: none
        std::string queued;
    };
    const Case cases[] = {
        {"PDW:FREQ? MAX", maximum, NO_ERROR},
        {"PDW:MARK? 7", "0\n", NO_ERROR},
        {"PDW:PHAS:MODE?", "FIX\n", NO_ERROR},
        {"PDW:DATA 16,1024", "", NO_ERROR},
        {"MF1:OUTP:SOUR FOO", "", NO_ERROR},
        {"PDW:FREQ 1GHz", "", UNDEFINED},
        {"PDW:FREQ?", "", UNDEFINED},
        {"PDW:POW? MIN", "", UNDEFINED},
        {"PDW:DATA?", "", UNDEFINED},
        {"PDW:LIST:COUN INF", "", UNDEFINED},
        {"PDW:WAV:WSEQ", "", UNDEFINED},
        {"FCP:MODE 16", "", UNDEFINED},
        {"FCP:DIAG 1", "", UNDEFINED},
        {"MF:OUTP:STAT 1", "", UNDEFINED},
        {"MF2:OUTP:SOUR FOO", "", UNDEFINED},
        {"PDW:FREQ? 7", "", QUERY_ERROR},
        {"PDW:DATA 16", "", ILLEGAL},
        {"PDW:FREQ? 7X", "", ILLEGAL},
        {"FCP:MODE 12", "", ILLEGAL},
        {"FCP:DIAG", "", NOT_YET},
        {"AIN1:CAL:ZERO", "", NOT_YET},
        {"AIN1:CAL:ZERO 5", "", NOT_YET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        if (c.answer.empty())
            s.client.send(std::string(c.unit) + "\n");
        else
            EXPECT_EQ(s.ask(std::string(c.unit) + "\n"), c.answer);
        EXPECT_EQ(s.ask("SYST:ERR?\n"), c.queued);
    }
    // The FCP report: an empty definite-length block while there is none.
    s.client.send("FCP:DIAG?\n");
    EXPECT_EQ(s.client.readBytes(3, 10000), "#10");
    EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
}

TEST(TolvmainPdwConnectors, PdwBlockNeverRunsAsCommands)
{
    SocketSession s;
    s.start();
    // No PDW sink on the analyser: the row's 0, the executor's -168, and the
    // block's "*IDN?" is never answered.
    s.client.send("PDW:DATA #16*IDN?\n\n");
    EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), "-168,\"Block data not allowed\"\n");
}

}  // namespace

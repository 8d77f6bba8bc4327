// The pulse, chirp, CDW and baseband rows over the raw socket of tolvmain
// on a fresh root: what the analyser answers of them, and that their
// refused or unclaimed blocks never run as commands.
#include <gtest/gtest.h>

#include <string>

#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";
const std::string UNDEFINED = "-113,\"Undefined header\"\n";
const std::string ILLEGAL = "-224,\"Illegal parameter value\"\n";
const std::string NOT_YET = "-190,\"Command not yet implemented\"\n";
const std::string BLOCK_NOT_ALLOWED = "-168,\"Block data not allowed\"\n";

TEST(TolvmainBaseband, WhatTheAnalyserAnswers)
{
    SocketSession s;
    s.start();
    const std::string frequency = s.ask("FREQ?\n");
    const std::string maximum = s.ask("FREQ? MAX\n");
    struct Case {
        const char* unit;
        std::string answer;  // empty: none
        std::string queued;
        bool blockBehind;    // a second SYST:ERR? gives -168
    };
    const Case cases[] = {
        {"CDW:DATA 12,34", "", NO_ERROR, false},
        {"PULM:INT:MAN ON", "", NO_ERROR, false},
        {"PULM:POL XYZ", "", NO_ERROR, false},
        {"BB:AVIO?", "", NO_ERROR, false},
        {"PULM:SOUR XYZ", "", UNDEFINED, false},
        {"CDW:POW? MIN", "", UNDEFINED, false},
        {"BB:ARB:WAV:DATA:DEL ALL", "", UNDEFINED, false},
        {"BB:ARB:WSEG 4", "", UNDEFINED, false},
        {"BB:ARB:WAV:FILE:LIST?", "", UNDEFINED, false},
        {"BB:DM:DATA", "", UNDEFINED, false},
        {"CHIR:STAR? MAX", maximum, NO_ERROR, false},
        {"BB:GEN:FREQ?", frequency, NO_ERROR, false},
        {"CDW:DATA A,3", "", ILLEGAL, false},
        {"BB:ARB:WAV:FILE \"../x\",#13abc", "", ILLEGAL, true},
        {"BB:ARB:WAV:FILE wave1", "", ILLEGAL, false},
        {"BB:ARB:WAV:FILE \"x\",#13abc", "", NOT_YET, true},
        {"BB:ARB:WSEG? 5", "", NOT_YET, false},
        {"BB:DM:DATA? 1", "", "-108,\"Parameter not allowed\"\n", false},
    };
    // The IQ memory: an empty definite-length block while there is none.
    s.client.send("BB:DM:DATA?\n");
    EXPECT_EQ(s.client.readBytes(3, 10000), "#10");
    EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        if (c.answer.empty())
            s.client.send(std::string(c.unit) + "\n");
        else
            EXPECT_EQ(s.ask(std::string(c.unit) + "\n"), c.answer);
        EXPECT_EQ(s.ask("SYST:ERR?\n"), c.queued);
        if (c.blockBehind)
            EXPECT_EQ(s.ask("SYST:ERR?\n"), BLOCK_NOT_ALLOWED);
        EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
    }
}

TEST(TolvmainBaseband, UploadBlocksNeverRunAsCommands)
{
    SocketSession s;
    s.start();
    // A refused CDW block ("*IDN?" and its newline): the row's -113, the
    // executor's -168, no answer; the message ends behind the block.
    s.client.send("CDW:DATA #16*IDN?\n\n");
    EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), "-113,\"Undefined header\",-168,\"Block data not allowed\"\n");

    // A waveform larger than the command buffer: the row's 0, the block
    // drained whole, the query behind it answered.
    std::string block;
    while (block.size() < 4000)
        block += "*IDN?\n";
    block.resize(4000);
    s.client.send("BB:ARB:WAV:DATA #44000" + block);
    s.client.send("\n*IDN?\n");
    std::string id = s.client.readLine(10000);
    EXPECT_EQ(id.rfind("Orvanel Corporation,", 0), 0u) << id;
    EXPECT_EQ(s.ask("SYST:ERR:ALL?\n"), BLOCK_NOT_ALLOWED);
}

}  // namespace

// The [SOURce<n>] rows over the raw socket of tolvmain on a fresh root:
// the fixed frequency with its limits, the rows the analyser leaves unbound
// or answers irregularly, the reference, local oscillators and supply, and
// the LF output.
#include <gtest/gtest.h>

#include <string>

#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";
const std::string UNDEFINED = "-113,\"Undefined header\"\n";

TEST(TolvmainSource, FixedFrequencyAndItsLimits)
{
    SocketSession s;
    s.start();
    EXPECT_EQ(s.ask("FREQ?\n"), "5000000000.00000000000000000000\n");
    // SOUR, SOUR1, CW and FIX lead to this same setting, so both longer spellings read the 1 GHz
    // back.
    s.client.send("FREQ 1 GHz\n");
    EXPECT_EQ(s.ask("SOUR:FREQ:CW?\n"), "1000000000.00000000000000000000\n");
    EXPECT_EQ(s.ask("SOUR1:FREQ:FIX?\n"), "1000000000.00000000000000000000\n");
    EXPECT_EQ(s.ask("FREQ? MAX\n"), "26500000000.00000000000000000000\n");
    // 100 GHz lies above the 26.5 GHz maximum: it is clamped, and no error is queued.
    s.client.send("FREQ 100 GHz\n");
    EXPECT_EQ(s.ask("FREQ?\n"), "26500000000.00000000000000000000\n");
    EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
    // MAXI is neither the short MAX nor the long MAXIMUM. The refused query adds nothing to the
    // line, not even a semicolon, so the line is the error text alone.
    EXPECT_EQ(s.ask("FREQ? MAXI;:SYST:ERR?\n"), UNDEFINED);
    s.client.send("FREQ? MIN,1\n");
    EXPECT_EQ(s.ask("SYST:ERR?\n"), "-108,\"Parameter not allowed\"\n");
    // Another source is not there: no answer, and -113.
    s.client.send("SOUR2:FREQ?\n");
    EXPECT_EQ(s.ask("SYST:ERR?\n"), UNDEFINED);
    // The centre only has its limits.
    EXPECT_EQ(s.ask("FREQ:CENT? MIN\n"), "900000.00000000000000000000\n");
    s.client.send("FREQ:CENT?\n");
    EXPECT_EQ(s.ask("SYST:ERR?\n"), UNDEFINED);
}

TEST(TolvmainSource, UnboundAndIrregularRows)
{
    SocketSession s;
    s.start();
    struct Case {
        const char* unit;
        const char* answer;  // nullptr: none
        const char* queued;
    };
    // FREQ:MODE shows three outcomes: XYZ queues nothing, CW gives -113, and no parameter at all
    // gives -109. LIST:TYPE? 1 both answers and queues -108. The c_str() pointers stay valid
    // because both strings live as long as the program.
    const Case cases[] = {
        {"FREQ:MODE XYZ", nullptr, NO_ERROR.c_str()},
        {"FREQ:MEAS?", nullptr, NO_ERROR.c_str()},
        {"TUNE:POL FOO", nullptr, NO_ERROR.c_str()},
        {"AM:HPAS XYZ", nullptr, NO_ERROR.c_str()},
        {"IQ:SOUR BB", nullptr, NO_ERROR.c_str()},
        {"FREQ:MODE CW", nullptr, UNDEFINED.c_str()},
        {"FREQ:MEAS:TIM 5", nullptr, UNDEFINED.c_str()},
        {"FREQ:SPUR?", nullptr, UNDEFINED.c_str()},
        {"POW? MAX", nullptr, UNDEFINED.c_str()},
        {"PHAS:MODE", nullptr, UNDEFINED.c_str()},
        {"SWE:COUN INF", nullptr, UNDEFINED.c_str()},
        {"LIST:TYPE POW", nullptr, UNDEFINED.c_str()},
        {"FM:SENS 5", nullptr, UNDEFINED.c_str()},
        {"FREQ:MODE", nullptr, "-109,\"Missing parameter\"\n"},
        {"FREQ:MEAS 5", nullptr, "-108,\"Parameter not allowed\"\n"},
        {"POW:ALC:BAND HIGH", nullptr, "-224,\"Illegal parameter value\"\n"},
        {"LIST:FREQ 1GHz,2GHz", nullptr, UNDEFINED.c_str()},
        {"POW:REF?", "0\n", NO_ERROR.c_str()},
        {"LIST:TYPE? 1", "FREQ\n", "-108,\"Parameter not allowed\"\n"},
        {"IQ:SOUR?", "BB\n", NO_ERROR.c_str()},
        {"AM:HPAS?", "HIGH\n", NO_ERROR.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // An answer is read only where one is expected. From a row that should be silent, it would
        // be taken for the reply to SYST:ERR? and fail the check below.
        if (c.answer)
            EXPECT_EQ(s.ask(std::string(c.unit) + "\n"), c.answer);
        else
            s.client.send(std::string(c.unit) + "\n");
        EXPECT_EQ(s.ask("SYST:ERR?\n"), c.queued);
    }
}

TEST(TolvmainSource, ReferenceLocalOscillatorsAndSupply)
{
    SocketSession s;
    s.start();
    EXPECT_EQ(s.ask("ROSC:SOUR:AVAI?\n"), "0,INT,EXT,EXTA\n");
    EXPECT_EQ(s.ask("ROSC:SOUR?\n"), "INT\n");
    // The second header goes on from the path of the first, so SOUR? here means ROSC:SOUR?.
    EXPECT_EQ(s.ask("ROSC:SOUR DIR;SOUR?\n"), "DIR\n");
    s.client.send("ROSC:SOUR EXT\n");
    EXPECT_EQ(s.ask("ROSC:SOUR?\n"), "EXT\n");
    s.client.send("ROSC:SOUR EXTA\n");
    EXPECT_EQ(s.ask("ROSC:SOUR?\n"), "EXTA\n");
    for (const char* unit : {"ROSC:SOUR CIN\n", "ROSC:SOUR FOO\n", "ROSC:INT:MODE FOO\n", "ROSC:INT:STAT?\n",
                             "ROSC:LOCK:TEST\n", "LO1:FREQUENCY 1e9\n", "SEL 2\n"}) {
        SCOPED_TRACE(unit);
        s.client.send(unit);
        EXPECT_EQ(s.ask("SYST:ERR?\n"), UNDEFINED);
    }
    s.client.send("ROSC:INT:MODE NORM\n");
    EXPECT_EQ(s.ask("ROSC:INT:MODE?\n"), "NORM\n");
    s.client.send("ROSC:INT:STAT ON\n");
    EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
    EXPECT_EQ(s.ask("ROSC:LOCK:VAL?\n"), "1\n");
    EXPECT_EQ(s.ask("LO1:FREQ? MAX\n"), "20000000000.000000000\n");
    EXPECT_EQ(s.ask("LO2:FREQ? MIN\n"), "1000000.000000000\n");
    // The value and both its limits are 1, which fits the refusal of SEL 2 above.
    EXPECT_EQ(s.ask("SEL?\n"), "1\n");
    EXPECT_EQ(s.ask("SEL? MIN\n"), "1\n");
    EXPECT_EQ(s.ask("SEL? MAX\n"), "1\n");
    for (const char* unit : {"SUPP3:VOLT 5\n", "SUPP:VOLT 5\n"}) {
        SCOPED_TRACE(unit);
        s.client.send(unit);
        EXPECT_EQ(s.ask("SYST:ERR?\n"), "-224,\"Illegal parameter value\"\n");
    }
    // The loops take one error for each unit; a second one left behind would show here.
    EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
}

TEST(TolvmainSource, LfOutput)
{
    SocketSession s;
    s.start();
    EXPECT_EQ(s.ask("LFO:FREQ?\n"), "400.00000000000000000000\n");
    EXPECT_EQ(s.ask("LFO:AMPL?\n"), "1.000000000\n");
    EXPECT_EQ(s.ask("LFO:SHAP?\n"), "SINE\n");
    EXPECT_EQ(s.ask("LFO:SOUR?\n"), "LFGenerator\n");
    EXPECT_EQ(s.ask("LFO:STAT?\n"), "0\n");
    EXPECT_EQ(s.ask("LFO:FREQ? MAX\n"), "5000000.00000000000000000000\n");
    // Only the shape is set, yet the amplitude reads 2.5 where it read 1.0 before: it depends on
    // the shape.
    s.client.send("LFO:SHAP SQU\n");
    EXPECT_EQ(s.ask("LFO:AMPL?\n"), "2.500000000\n");
    s.client.send("LFO:DAC?\n");
    EXPECT_EQ(s.ask("SYST:ERR?\n"), UNDEFINED);
    // A word the row does not know is ignored: no error is queued.
    s.client.send("LFO:SOUR XYZ\n");
    EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
}

// Settings files and the journal over the fixed frequency (each case on
// a fresh program, without sav0).
TEST(TolvmainSource, RecallStoreAndJournal)
{
    {
        SocketSession s;
        // Written before the start. The header FREQU in the second line is no valid one, yet the
        // error queue is still empty after the recall.
        s.fw.root.write("/velmora/cust/sav7", ":FREQ 2 GHz\n:SOUR:FREQU 1\n\n");
        s.start();
        s.client.send("*RCL7\n");
        EXPECT_EQ(s.ask("FREQ?\n"), "2000000000.00000000000000000000\n");
        EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
        // The command from the file is journaled ahead of the recall that ran it.
        EXPECT_EQ(s.ask("SYST:SETT?\n"), ":FREQ;:*RCL\n");
    }
    {
        // A line longer than the recall reads is cut, and its rest is no line.
        SocketSession s;
        // The first line is 80 characters, its command padded with spaces. The second has 138
        // letters and then a whole command, 149 in all. Were the part behind the cut read as a
        // line of its own, it could set 4 GHz; the 3 GHz read back shows that it is dropped.
        std::string first = ":FREQ 3 GHz";
        first.resize(80, ' ');
        std::string second = std::string(138, 'A') + ":FREQ 4 GHz";
        s.fw.root.write("/velmora/cust/sav8", first + "\n" + second + "\n");
        s.start();
        s.client.send("*RCL 8\n");
        EXPECT_EQ(s.ask("FREQ?\n"), "3000000000.00000000000000000000\n");
    }
    {
        SocketSession s;
        s.start();
        s.client.send("*RCL 5\n");
        EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
        for (const char* unit : {"*SAV 1000\n", "*SDS -5\n", "*SAV 3\n"}) {
            SCOPED_TRACE(unit);
            s.client.send(unit);
            EXPECT_EQ(s.ask("SYST:ERR?\n"), UNDEFINED);
        }
    }
    {
        SocketSession s;
        s.start();
        // The same setting made twice gives one entry, and reading the list empties it: the second
        // CHAN? gets a bare newline.
        s.client.send("FREQ 1 GHz\nFREQ 1 GHz\n");
        EXPECT_EQ(s.ask("SYST:SETT:CHAN?\n"), ":FREQ\n");
        EXPECT_EQ(s.ask("SYST:SETT:CHAN?\n"), "\n");
        // On the console; its *OPC? answer says the setting ran.
        EXPECT_EQ(s.fw.query("FREQ 2 GHz;*OPC?\n"), "1\n");
        // A setting made on the console is journaled too. CHAN? has just emptied its own list, yet
        // CSEQ? still gives the header with its latest value, and SETT? names the header once for
        // all three settings.
        EXPECT_EQ(s.ask("SYST:SETT:CHAN?\n"), ":FREQ\n");
        EXPECT_EQ(s.ask("SYST:SETT:CSEQ?\n"), ":FREQ 2000000000.00000000000000000000\n");
        EXPECT_EQ(s.ask("SYST:SETT?\n"), ":FREQ\n");
    }
    {
        // The optional node CW leaves the journal's header.
        SocketSession s;
        s.start();
        // MODE goes on from SOUR:FREQ, as the journal shows. FOO is ignored without an error, but
        // the command is still journaled.
        s.client.send("SOUR:FREQ:CW 1GHz;MODE FOO\n");
        EXPECT_EQ(s.ask("SYST:ERR?\n"), NO_ERROR);
        EXPECT_EQ(s.ask("SYST:SETT?\n"), ":SOUR:FREQ;:SOUR:FREQ:MODE\n");
    }
}

}  // namespace

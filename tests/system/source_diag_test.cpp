// DIAGnostic's service and signal-source rows and MEMory over the raw
// socket of tolvmain on a fresh root: what the analyser serves, the memory
// buffers and the test block, the user folder's rows, refused uploads that
// neither hang nor run, and the command listing in a run of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>

#include "tests/links/tcp_client.h"
#include "tests/support/deadline.h"
#include "tests/system/firmware_harness.h"

namespace {

const std::string NO_ERROR = "0,\"No error\"\n";
const std::string UNDEFINED = "-113,\"Undefined header\"\n";

// The console query shows that commands are being handled before the socket is tried. The ASSERT
// macros need a void function, so the client comes in by reference.
void startServed(Firmware& fw, TcpClient& client)
{
    fw.start();
    fw.send("SYST:ERR?\n");
    ASSERT_TRUE(fw.waitFor(NO_ERROR));
    ASSERT_TRUE(fw.waitForSocket());
    ASSERT_TRUE(client.connectServed(fw.port, 10000));
}

std::string ask(TcpClient& c, const std::string& text)
{
    c.send(text);
    return c.readLine(10000);
}

// For a command expected to give no answer. If it did answer, that line would be read here in
// place of the error text, so the comparison also proves silence. One entry is taken; a second
// would show in the next call.
std::string queued(TcpClient& c, const std::string& command)
{
    c.send(command);
    return ask(c, "SYST:ERR?\n");
}

std::string testBlock()
{
    std::string bytes;
    for (int r = 0; r < 5; ++r)
        for (int c = 1; c <= 11; ++c) {
            // 5 rows of 11 floats of 4 bytes make 220 bytes. Row 2, column 3 gives 32 / 10 = 3.2,
            // and the block runs from 1.0 to 11.4. The bytes are compared exactly, so the rounding
            // to float matters.
            float value = float(double(10 * c + r) / 10.0);
            bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
    return bytes;
}

TEST(TolvmainSourceDiagnostic, ServiceAndMemoryRows)
{
    Firmware fw;
    TcpClient c;
    startServed(fw, c);
    EXPECT_EQ(ask(c, "DIAG:HC?\n"), "HC comm test: command only!\n");
    EXPECT_EQ(queued(c, "DIAG:HC:EE:WC?\n"), "-241,\"Hardware missing\"\n");
    EXPECT_EQ(queued(c, "DIAG:HC \"X\"\n"), NO_ERROR);
    EXPECT_EQ(queued(c, "DIAG:IOUP?\n"), NO_ERROR);
    EXPECT_EQ(ask(c, "DIAG:GPIB?\n"), "0\n");
    EXPECT_EQ(ask(c, "DIAG:GPIB\n"), "0\n");
    const std::string memory = ask(c, "DIAG:MEM?\n");
    EXPECT_TRUE(std::regex_match(memory, std::regex("[0-9]+,[0-9]+\n"))) << memory;
    EXPECT_EQ(c.readLine(2000), "\n");  // the answer's own newline, then the message's
    for (const char* refused : {"DIAG:MEM\n", "DIAG:PCM:SCAL 1\n", "DIAG:BATT?\n", "DIAG:FAN:MODE?\n", "DIAG2:FAN?\n",
                                "MEM:RAM:FD:SIZE?\n", "MEM1:FILE:FREE?\n", "MEM2:FILE:FREE?\n",
                                "MEM:FILE:LIST:DEL ALL\n"})
        EXPECT_EQ(queued(c, refused), UNDEFINED) << refused;

    c.send("MEM:RAM:TEST:DATA?\n");
    // #3220 is a length of 3 digits, 220, with the data behind it. It is read by count, as float
    // bytes may include a newline. No newline follows the block, since the next read starts at
    // once with the READ? header.
    EXPECT_EQ(c.readBytes(5 + 220, 10000), "#3220" + testBlock());
    c.send("MEM:RAM:TEST:READ?\n");
    // The fifth byte, 0xDC, is the 220 bytes of data that follow. The explicit 8 keeps the zero
    // bytes, at which a plain C string would end.
    EXPECT_EQ(c.readBytes(8 + 220, 10000), std::string("\0\0\0\0\xDC\0\0\0", 8) + testBlock());
    EXPECT_EQ(ask(c, "MEM:RAM:FD3:SIZE?\n"), "0\n");
    c.send("MEM:RAM:FD3:READ?\n");
    EXPECT_EQ(c.readBytes(8, 10000), std::string(8, '\0'));

    const std::string free = ask(c, "MEM:FILE:FREE?\n");
    EXPECT_TRUE(std::regex_match(free, std::regex("[0-9]+,[0-9]+\n"))) << free;
    const std::string all = ask(c, "MEM:FILE:FREE:ALL?\n");
    EXPECT_TRUE(std::regex_match(all, std::regex("[0-9]+,[0-9]+\n"))) << all;
    EXPECT_EQ(ask(c, "MEM:FILE:LIST?\n"), "\"\"\n");
    EXPECT_EQ(queued(c, "MEM:FILE:LIST? FOO\n"), NO_ERROR);

    fw.root.write("/velmora/cust/list/a", "1GHz");
    fw.root.write("/velmora/cust/sav3", "*RST\n");
    // Only what the log gains from here on is searched, not the entries of the start.
    const size_t logged = fw.root.toolsLog().size();
    EXPECT_EQ(queued(c, "MEM:FILE:DEL:ALL\n"), NO_ERROR);
    EXPECT_FALSE(fw.root.exists("/velmora/cust/list/a"));
    EXPECT_FALSE(fw.root.exists("/velmora/cust/sav3"));
    EXPECT_TRUE(fw.root.exists("/velmora/cust/list"));
    EXPECT_TRUE(fw.root.exists("/velmora/cust/flatness"));
    const std::string tools = fw.root.toolsLog().substr(logged);
    // protect_zr is searched from where write_zr was found, so the check passes only if it is
    // logged behind it.
    const size_t write = tools.find("write_zr");
    EXPECT_NE(write, std::string::npos) << tools;
    EXPECT_NE(tools.find("protect_zr", write), std::string::npos) << tools;
}

TEST(TolvmainSourceDiagnostic, SignalSourceRowsOnTheAnalyser)
{
    Firmware fw;
    TcpClient c;
    startServed(fw, c);
    for (const char* accepted : {"DIAG:AMP:COUP 1", "DIAG:BAND 3", "DIAG:ALC:SOFT", "DIAG:DDS:CLOC:STOR",
                                 "DIAG:DDS:TUNE FOO", "DIAG:FS:SSTR 1", "DIAG:MOD:IQ:SOUR FOO",
                                 "DIAG:MF:OUTP:SOUR FOO", "DIAG:PLL:LOOP 5", "DIAG:UTR:POL XYZ"})
        EXPECT_EQ(queued(c, std::string(accepted) + "\n"), NO_ERROR) << accepted;
    // DDS:TUNE LOW gives -113 here while TUNE FOO passed above without an error: a word outside
    // the row's list is ignored, and one in it is refused.
    for (const char* refused : {"DIAG:ALC:COUP 5", "DIAG:DDS:TUNE LOW", "DIAG:AWGN:MODE ADD", "DIAG:AM:CAL",
                                "DIAG:FS:CLKS?", "DIAG:FS:REG? 5", "DIAG:MF2:OUTP:SOUR?", "DIAG:PDW:COUN?",
                                "DIAG:PLL:CP 5", "DIAG:PHAS x", "DIAG:REF:ATTU?"})
        EXPECT_EQ(queued(c, std::string(refused) + "\n"), UNDEFINED) << refused;
    for (const char* pdw : {"DIAG:PDW:COUN 5", "DIAG:PDW:COUN? 5", "DIAG:PDW:DATA:DEF"})
        EXPECT_EQ(queued(c, std::string(pdw) + "\n"), "-190,\"Command not yet implemented\"\n") << pdw;
    EXPECT_EQ(queued(c, "DIAG:DDS:FTW abc\n"), "-224,\"Illegal parameter value\"\n");
    EXPECT_EQ(ask(c, "DIAG:MOD?;:DIAG:MOD:PULM?;:DIAG:MOD:PULM:PWRE?;:DIAG:MOD:ADC?\n"), "1;1;1.500000E-08;0\n");
}

TEST(TolvmainSourceDiagnostic, UploadsNeitherHangNorRun)
{
    Firmware fw;
    TcpClient c;
    startServed(fw, c);
    const std::string identity = ask(c, "*IDN?\n");
    ASSERT_FALSE(identity.empty());
    std::string block(4000, 'x');
    // Five bytes replace five, so the block keeps the 4000 bytes its header #44000 announces. Were
    // it read as commands, the newline inside would end a line and queue other errors than the one
    // -168.
    block.replace(1000, 5, "*RST\n");
    c.send("DIAG:MOD:IQ:DATA #44000" + block + "\n*IDN?\n");
    EXPECT_EQ(c.readLine(10000), identity);
    EXPECT_EQ(ask(c, "SYST:ERR:ALL?\n"), "-168,\"Block data not allowed\"\n");

    // The 5 bytes are *RST and its newline, so *IDN? stands directly behind the block, with no
    // newline between them, and must still be answered.
    c.send("MEM:FILE:LIST:DATA \"a\",#15*RST\n*IDN?\n");
    EXPECT_EQ(c.readLine(10000), identity);
    EXPECT_EQ(ask(c, "SYST:ERR:ALL?\n"), "-113,\"Undefined header\",-168,\"Block data not allowed\"\n");

    c.send("DIAG:MOD:IQ:DATA 1,2\n*IDN?\n");
    EXPECT_EQ(c.readLine(10000), identity);
    EXPECT_EQ(ask(c, "SYST:ERR?\n"), "-108,\"Parameter not allowed\"\n");
}

// The listing stays on once it ran (the tree kit shows that the next
// query is not answered), so it has a run of its own; the lister writes
// into the working folder the firmware started in.
TEST(TolvmainSourceDiagnostic, ListingLeavesItsFilesAndStaysOn)
{
    Firmware fw;
    TcpClient c;
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // The program inherits the folder it is started in, so the test moves there first and back
    // straight after. A failed ASSERT in startServed leaves only that helper, so the way back is
    // still reached.
    ASSERT_EQ(chdir(fw.root.path.c_str()), 0);
    startServed(fw, c);
    ASSERT_EQ(chdir(cwd), 0);
    c.send("DIAG:LIST:CMD\n");
    // With a newline on both sides only a whole line matches, not the start of a longer command or
    // a line still being written. The newline put in front lets the first line match too.
    auto listed = [&](const char* file, const char* command) {
        return ("\n" + fw.root.read(file)).find(std::string("\n") + command + "\n") != std::string::npos;
    };
    // The second chain's last node, EXIT, ends the list (in either file).
    auto ends = [&] {
        return listed("/SCPI_Commands.txt", "EXIT") || listed("/SCPI_Not_Supp_Commands.txt", "EXIT");
    };
    ASSERT_TRUE(test_waitUntil(ends));
    EXPECT_TRUE(listed("/SCPI_Commands.txt", "MEMory:RAM:TEST:DATA"));
    EXPECT_TRUE(test_waitUntil([&] { return listed("/SCPI_Not_Supp_Commands.txt", "DIAGnostic:VOR:CLOCk"); }));
}

}  // namespace

/*
 * Brings up the simulated instrument with analog boards and turns its bus log into text the tests
 * can compare. SetUp leaves the log empty, init() starts a board and empties it again, and the
 * take functions read and clear it, so each take sees only what came after the last. The log is
 * shared by all addresses.
 */
#include "tests/hw_analyser/alg_fixture.h"

#include <cstdio>
#include <sstream>

#include "hw/spi/zrspi.h"

void AlgTest::SetUp()
{
    std::string code = "000-000000000-0000\n";
    code[6] = revision;
    // The serial code and the boards flag must be in place before SimFixture::SetUp, which powers
    // up from them; a test that wants another revision has to set it earlier still.
    root.write("/velmora/dev/sn", code);
    instrument.boards = true;
    SimFixture::SetUp();
    ASSERT_EQ(zrspiOpen(), 0);
    ASSERT_NE(model(), nullptr);
    bus_logClear();
}

void AlgTest::TearDown()
{
    // The lookup is set without a board, so one left by a test would outlive its record.
    TOLV_ALG_setPowerCalLookup(nullptr);
    SimFixture::TearDown();
}

void AlgTest::init(uint32_t version, int channel)
{
    board = AnalogBoard{};
    TOLV_ALG_init(&board, channel, version);
    bus_logClear();
}

std::vector<std::string> AlgTest::take()
{
    std::vector<std::string> lines;
    std::istringstream text(bus_logText());
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    bus_logClear();
    return lines;
}

std::vector<std::string> AlgTest::take(uint8_t address)
{
    // The whole log is cleared, so lines of other addresses are lost too.
    return alg_linesOf(take(), address);
}

std::vector<AlgFrame> AlgTest::takeFrames()
{
    std::vector<AlgFrame> out;
    for (const BusLogEntry& e : bus_logEntries())
        out.push_back({bus_entryText(e), e.ns});
    bus_logClear();
    return out;
}

std::string AlgTest::registerLine(uint8_t address) const
{
    char text[16];
    snprintf(text, sizeof text, "F %02x m0 >", unsigned(address));
    std::string line = text;
    // A signed index, since an unsigned one would never fall below 0 and end the loop.
    for (int i = int(ALG_BYTES) - 1; i >= 0; --i) {
        snprintf(text, sizeof text, " %02x", unsigned(board.state.sri.image[i]));
        line += text;
    }
    return line;
}

std::vector<std::string> alg_linesOf(const std::vector<std::string>& lines, uint8_t address)
{
    char prefix[8];
    snprintf(prefix, sizeof prefix, "F %02x ", unsigned(address));
    char latch[8];
    // Latch lines may end right after the address, so this prefix has no trailing space.
    snprintf(latch, sizeof latch, "L %02x", unsigned(address));
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0 || l.rfind(latch, 0) == 0)
            out.push_back(l);
    return out;
}

std::vector<uint32_t> alg_bitsSet(const AnalogBoardState& s, std::initializer_list<uint32_t> bits)
{
    std::vector<uint32_t> out;
    for (uint32_t b : bits)
        if (SRI_getBit(&s.sri, b))
            out.push_back(b);
    return out;
}

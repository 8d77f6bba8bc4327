/*
 * Brings up the simulated instrument for the board-3 tests and turns its bus log into lines they
 * can compare. Set-up writes the serial code, starts the base fixture, opens the SPI layer and
 * routes the IO-update strobe through the driver, so strobes and frames stand in one log in their
 * order. Tests then call the synthesiser code on the shared board record and take the lines logged
 * since the last clear. In the other direction, ADC codes are handed to the board model, which
 * answers them on later reads.
 */
#include "tests/hw_analyser/is3_fixture.h"

#include <cstdio>
#include <sstream>

#include "device/device_config.h"
#include "device/device_ioupdate.h"
#include "hw/spi/zrspi.h"
#include "kmod/zrko_ioctl.h"
#include "platform/instrument_paths.h"
#include "platform/rtdm.h"
#include "sim/synth_board.h"

namespace {
// If zrspi_doCapture() takes the strobe, nothing more is sent. Otherwise it goes out as an ioctl,
// whose negative results become -200.
int ioupdateOnBus(void)
{
    if (!zrspi_doCapture(ZRKO_CAPTURE_IOUPDATE, 0, 0, nullptr))
        return rt_dev_ioctl(zrkono.load(), ZRKO_IOC_IOUPDATE, nullptr) < 0 ? -200 : 0;
    return 0;
}
const DeviceIoupdateOps busIoupdate = {ioupdateOnBus, nullptr};
}  // namespace

void Is3Test::SetUp()
{
    root.write(tolv_logicalPath(TOLV_PATH_DEV_SN), code);
    instrument.boards = true;
    SimFixture::SetUp();
    device_config_init();
    ASSERT_EQ(zrspiOpen(), 0);
    Device_setIoupdateOps(&busIoupdate);
    ASSERT_NE(model(), nullptr);
    // Comes last, so that a test's first take() holds none of the set-up's traffic.
    bus_logClear();
}

void Is3Test::TearDown()
{
    Device_setIoupdateOps(nullptr);
    SimFixture::TearDown();
}

SimSynthBoard* Is3Test::model(int channel) const
{
    return simSynthBoard_attached(channel);
}

void Is3Test::init(uint32_t version, uint32_t channel)
{
    // Zeroing the record first keeps one start-up's state from leaking into the next when a test
    // calls init() several times.
    board = SynthBoard{};
    TOLV_IS_init(&board, channel, version);
    bus_logClear();
}

void Is3Test::initRfOn(uint32_t version)
{
    init(version);
    TOLV_IS_2A_enableRf(&board);
    bus_logClear();
}

std::vector<std::string> Is3Test::take()
{
    std::vector<std::string> lines;
    std::istringstream text(bus_logText());
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    bus_logClear();
    return lines;
}

std::vector<std::string> Is3Test::take(uint8_t address)
{
    // The other addresses' lines are dropped too, because take() clears the log.
    return alg_linesOf(take(), address);
}

std::string Is3Test::lastTo(const std::vector<std::string>& lines, uint8_t address)
{
    const std::vector<std::string> mine = alg_linesOf(lines, address);
    return mine.empty() ? "" : mine.back();
}

std::string Is3Test::imageLine() const
{
    const ShiftRegisterIn& sr = board.state.is3.shiftRegister;
    char text[16];
    snprintf(text, sizeof text, "F %02x m0 >", unsigned(sr.slave & 0xFF));
    std::string line = text;
    // The highest byte is printed first, so bits 0 to 7 come last in the line.
    for (int i = int(SYNTH_SHIFT_BYTES) - 1; i >= 0; --i) {
        snprintf(text, sizeof text, " %02x", unsigned(sr.image[i]));
        line += text;
    }
    return line;
}

void Is3Test::queueReadings(uint8_t offset, std::initializer_list<uint16_t> readings)
{
    std::vector<uint16_t> codes;
    for (uint16_t r : readings) {
        codes.push_back(r);  // the stale conversion
        codes.push_back(r);
    }
    simSynthBoard_queueCodes(model(), offset, codes);
}

void Is3Test::setAdc(uint8_t offset, int code)
{
    simSynthBoard_setCode(model(), offset, code);
}

uint32_t Is3Test::field(uint32_t low, bool msbFirst) const
{
    // Builds a seven-bit number from register bits. With msbFirst the lowest register bit has the
    // highest weight: in the DDS field at 49, bit 55 alone reads as 1.
    uint32_t v = 0;
    for (uint32_t i = 0; i < 7; ++i)
        if (bit(msbFirst ? low + 6 - i : low + i))
            v |= 1u << i;
    return v;
}

ZrFrequency is3test_hz(int64_t hz)
{
    return ZrFrequency{hz, 0};
}

double is3test_value(const ZrFrequency& f)
{
    double hz = 0;
    zrfreq2double(&f, &hz);
    return hz;
}

std::string is3test_bytes(const std::string& line)
{
    // A line without a byte part, such as a strobe, comes back unchanged.
    const size_t at = line.find("> ");
    return at == std::string::npos ? line : line.substr(at + 2);
}

std::vector<std::string> is3test_bytes(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        out.push_back(is3test_bytes(l));
    return out;
}

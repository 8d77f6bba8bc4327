/*
 * Puts the simulated instrument, the driver and the device state into a known condition for one
 * test and turns the bus log into comparable lines. The start-up with a device builds on the plain
 * power-up, which sets the code before anything reads it, then powers the instrument and opens the
 * client. Both end with empty logs, so the frames taken later come from the test's own calls. The
 * tear-down resets the process-wide state that the next test would otherwise inherit.
 */
#include "tests/hw_source/zrcont_fixture.h"

#include <cstring>
#include <sstream>

#include "device/device_config.h"
#include "device/device_ioupdate.h"
#include "device/device_table.h"
#include "hw/source/fs_fpga.h"
#include "platform/kernel_sim.h"

std::string zrcont_code(std::initializer_list<std::pair<int, char>> positions)
{
    std::string code = kPlainCode;
    for (auto [at, c] : positions)
        code[size_t(at)] = c;
    return code;
}

const char* const zrcont_trainSlots[23] = {
    "Device_isPulse2Enabled", "Device_enablePulse2", "Device_disablePulse2", "Device_getPulseDelay2",
    "Device_setPulseDelay2",  "Device_getPulseWidth2", "Device_setPulseWidth2", "Device_isPulse3Enabled",
    "Device_enablePulse3",    "Device_disablePulse3", "Device_getPulseDelay3", "Device_setPulseDelay3",
    "Device_getPulseWidth3",  "Device_setPulseWidth3", "Device_isPulse4Enabled", "Device_enablePulse4",
    "Device_disablePulse4",   "Device_getPulseDelay4", "Device_setPulseDelay4", "Device_getPulseWidth4",
    "Device_setPulseWidth4",  "Device_getPulseDelayMin", "Device_getPulseDelayMax",
};

int zrcont_boundOf(std::span<const char* const> names)
{
    int bound = 0;
    for (const char* name : names) {
        const OpInfo* op = device_findOp(name);
        EXPECT_NE(op, nullptr) << name;
        // An unknown name has already failed the expectation; the null check lets the loop go on
        // and report further unknown names too.
        bound += op && op->bound();
    }
    return bound;
}

std::vector<std::string> zrcont_takeFrames()
{
    std::vector<std::string> lines;
    std::istringstream text(bus_logText());
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    bus_logClear();
    return lines;
}

void ZrcontTest::TearDown()
{
    zrspiUnlock();
    kernel_clearFailures();
    device_table_reset();
    Device_setIoupdateOps(nullptr);
    device_config_reset_cause = 0;
    FS_FPGA_resetForTests();
    SimFixture::TearDown();
}

void ZrcontTest::powerUp(const std::string& code)
{
    // Over the default, as the configuration reads a short code.
    strcpy(device_config_sn, kPlainCode);
    // The extra byte is the terminating zero. After a short code, the rest of the default stays in
    // the buffer behind it.
    memcpy(device_config_sn, code.c_str(), code.size() + 1);
    device_config_reset_cause = 0;
    device_table_reset();
    FS_FPGA_resetForTests();
    zrspiClose();
    instrument.boards = true;
    instrument.code = device_config_sn;
    ASSERT_EQ(sim_instrument_powerUp(instrument), 0);
    ASSERT_EQ(zrspiOpen(), 0);
    reg = simZrcont_attached();
    ASSERT_NE(reg, nullptr);
    bus_logClear();
    rtdm_traceClear();
}

void ZrcontTest::start(const std::string& code)
{
    powerUp(code);
    dev = Device_create();
    Device_init(dev);
    bus_logClear();
    rtdm_traceClear();
}

uint32_t ZrcontTest::recordImage()
{
    std::lock_guard<std::mutex> lock(zrcont_imageMutex);
    uint64_t value = SRI_getValue(board->shiftRegister);
    // Four shift register bytes give a full 32-bit image; otherwise bits above 23 are masked off.
    return uint32_t(value & (board->shiftRegister->count == 4 ? 0xFFFFFFFFu : 0xFFFFFFu));
}

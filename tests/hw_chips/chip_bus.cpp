// The chip tests' bus: the simulated instrument (sim/instrument) powered up
// with the kernel driver loaded, a bare bus and the client open, so every
// transfer runs the whole path (client, driver, SoC model, board bus).
// Write-only chips need only the bus log; reads come from scripted chips or
// the read-back chip models that a test puts at its addresses.
#include "chip_bus.h"

#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "device/device_ioupdate.h"
#include "kmod/zrko_ioctl.h"
#include "platform/rtdm.h"

#include "core/zrdebug.h"
#include "hw/spi/zrspi.h"
#include "platform/clock.h"
#include "platform/kernel_sim.h"
#include "sim/bus.h"
#include "sim/chip_ad7680.h"
#include "sim/chip_ad7940.h"
#include "sim/chip_ad9164.h"
#include "sim/chip_lmx2820.h"
#include "sim/chip_tc77.h"
#include "sim/flash_model.h"
#include "sim/scripted_chip.h"
#include "sim/instrument.h"
#include "sim/soc.h"

namespace {
// One chip per address, attached when a test first gives the address
// something to answer.
struct Chips {
    // Owned by their unique_ptr: assigning Chips{} destroys these models, so reset() and finish()
    // do that only after powerDown().
    std::map<uint8_t, std::unique_ptr<ScriptedChip>> scripted;
    std::map<uint8_t, std::unique_ptr<SimAd7940>> ad7940;
    std::map<uint8_t, std::unique_ptr<SimAd7680>> ad7680;
    std::map<uint8_t, std::unique_ptr<SimTc77>> tc77;
    std::map<uint8_t, std::unique_ptr<SimAd9164>> ad9164;
    std::map<uint8_t, std::unique_ptr<SimLmx2820>> lmx2820;
    // Raw pointers from simFlash_create(), which Chips{} would not free; dropFlashes() must run
    // before the struct is overwritten.
    std::vector<SimFlash*> flashes;
    // Expected clock digit by address; an address without an entry is not checked.
    std::map<uint8_t, int> clocks;
    // Text gathered by log(), timedLog() and anomalies() alike, kept until anomalies() hands it
    // out.
    std::string anomalies;
};
Chips chips;

// The replaced sends (the client calls the replacement in its own thread).
struct Replaced {
    // Guards the fields below, which the sending thread and the test both touch.
    std::mutex mutex;
    std::set<int> fail;
    // Number of the next send, counted from 0 and looked up in fail.
    int calls = 0;
    std::vector<std::string> frames;
} replaced;

// The buffer is walked from its last byte to its first, because the wire order is the reverse of
// the memory order: "35 > 03 01 05 21 20" had 0x03 in buf[4] and 0x20 in buf[0]. Only the low byte
// of slave is shown, so 0x80A7 reads "a7".
int replacementSend(uint32_t slave, int len, uint32_t, const uint8_t* buf)
{
    std::lock_guard<std::mutex> lock(replaced.mutex);
    char text[8];
    snprintf(text, sizeof text, "%02x >", unsigned(slave & 0xFF));
    std::string line = text;
    for (int i = len - 1; i >= 0; --i) {
        snprintf(text, sizeof text, " %02x", unsigned(buf[i]));
        line += text;
    }
    replaced.frames.push_back(line);
    // The count advances on failures too, and the frame is already stored, so replacedSends() also
    // lists the sends that failed.
    return replaced.fail.count(replaced.calls++) ? -1 : 0;
}

// A zero from the capture call means the pulse was not taken there, so it goes to the driver at
// once; a negative ioctl result becomes -200.
int ioupdateOnBus(void)
{
    if (!zrspi_doCapture(ZRKO_CAPTURE_IOUPDATE, 0, 0, nullptr))
        return rt_dev_ioctl(zrkono.load(), ZRKO_IOC_IOUPDATE, nullptr) < 0 ? -200 : 0;
    return 0;
}
const DeviceIoupdateOps busIoupdate = {ioupdateOnBus, nullptr};

// Creates and attaches the model on the first call for an address and returns the same one
// afterwards, so a second attach never happens. EXPECT is used because ASSERT needs a function
// returning void; after a failed attach the model is still returned.
template <typename Model>
Model* modelAt(std::map<uint8_t, std::unique_ptr<Model>>& models, uint8_t address,
               int (*attach)(Model*, std::span<const uint8_t>))
{
    auto& slot = models[address];
    if (!slot) {
        slot = std::make_unique<Model>();
        EXPECT_EQ(attach(slot.get(), std::span<const uint8_t>(&address, 1)), 0);
    }
    return slot.get();
}

int attachScripted(ScriptedChip* chip, std::span<const uint8_t> addresses)
{
    return scripted_attach(chip, addresses);
}

// What the SoC model and the kernel stand-in noticed, and frames whose clock
// digit differs from the one declared for their address.
void collectAnomalies()
{
    for (const auto& text : soc_takeAnomalies())
        chips.anomalies += text + "\n";
    for (const auto& text : kernel_takeOopses())
        chips.anomalies += "oops: " + text + "\n";
    for (auto& [address, model] : chips.ad9164)
        for (const auto& text : simAd9164_takeAnomalies(model.get()))
            chips.anomalies += text + "\n";
    for (auto& [address, model] : chips.lmx2820)
        for (const auto& text : simLmx2820_takeAnomalies(model.get()))
            chips.anomalies += text + "\n";
    for (SimFlash* flash : chips.flashes)
        for (const auto& text : simFlash_takeAnomalies(flash))
            chips.anomalies += text + "\n";
}

// Clearing the list keeps a second call from destroying the same models again.
void dropFlashes()
{
    for (SimFlash* flash : chips.flashes)
        simFlash_destroy(flash);
    chips.flashes.clear();
}

// Looks only at frames still in the log, which is how chipbus_runGolden keeps a row's setup frames
// out of the check: it clears the log first.
void checkClocks(const std::vector<BusLogEntry>& entries)
{
    for (const auto& e : entries) {
        if (e.kind != BusLogKind::Frame)
            continue;
        // find() instead of operator[], which would insert digit 0 for an undeclared address and
        // turn its frames into mismatches.
        auto it = chips.clocks.find(e.address);
        if (it != chips.clocks.end() && it->second != e.modeDigit) {
            char text[64];
            snprintf(text, sizeof text, "frame to %02x with clock m%x, expected m%x\n", e.address,
                     unsigned(e.modeDigit), unsigned(it->second));
            chips.anomalies += text;
        }
    }
}

// Reading the log also runs the checks, so their findings wait in chips.anomalies. An empty log
// gives an empty vector, equal to a row's {}.
std::vector<std::string> lines(unsigned flags)
{
    checkClocks(bus_logEntries());
    collectAnomalies();
    std::vector<std::string> out;
    std::istringstream text(bus_logText(flags));
    for (std::string line; std::getline(text, line);)
        out.push_back(line);
    return out;
}

// The two hooks are removed even when nothing is powered, since they are set independently of the
// instrument. The unlock undoes a failTransfers(true) that a test left on, and the client closes
// before the instrument under it goes down.
void powerDown()
{
    zrspiRegisterSendFunction(nullptr);
    Device_setIoupdateOps(nullptr);
    if (!sim_poweredUp())
        return;
    zrspiUnlock();
    zrspiClose();
    sim_instrument_powerDown();
}
}  // namespace

// Each call also sets debugTarget to 0. chipbus_debug() puts back the flag through the returned
// reference, but the target stays 0.
int& chipbus_debugFlag()
{
    debugTarget = 0;
    return debugEnabled;
}

namespace chipbus {

// Tears down first, so it also works after a test that never reached finish(). A failed ASSERT
// leaves only this function; chipbus_runGolden would go on with its row.
void reset()
{
    powerDown();
    dropFlashes();
    chips = Chips{};
    // Set before power-up, so that times start from the same value in each test.
    platform_clock_setFake(true, 1'000'000'000);
    SimInstrumentOptions options;
    options.boards = false;
    options.power.busLog = true;
    ASSERT_EQ(sim_instrument_powerUp(options), 0);
    ASSERT_EQ(zrspiOpen(), 0);
    // Drops whatever power-up and opening the client logged, so a test's log starts with its own
    // frames.
    bus_logClear();
}

void finish()
{
    powerDown();
    dropFlashes();
    chips = Chips{};
    platform_clock_setFake(false);
}

std::vector<std::string> log()
{
    return lines(0);
}

std::vector<std::string> timedLog()
{
    return lines(BUS_LOG_TIMES);
}

void clearLog()
{
    bus_logClear();
}

void answer(uint8_t address, std::initializer_list<uint8_t> bytes)
{
    scripted_queue(modelAt(chips.scripted, address, attachScripted), bytes);
}

void modelAd7940(uint8_t address, uint16_t code)
{
    simAd7940_setCode(modelAt(chips.ad7940, address, simAd7940_attach), address, code);
}

void modelAd7680(uint8_t address, uint16_t value)
{
    simAd7680_setValue(modelAt(chips.ad7680, address, simAd7680_attach), address, value);
}

void modelTc77(uint8_t address, double celsius)
{
    simTc77_setTemperature(modelAt(chips.tc77, address, simTc77_attach), address, celsius);
}

SimAd9164* modelAd9164(uint8_t address)
{
    return modelAt(chips.ad9164, address, simAd9164_attach);
}

SimLmx2820* modelLmx2820(uint8_t address)
{
    return modelAt(chips.lmx2820, address, simLmx2820_attach);
}

// Unlike the models by address, each call makes a new flash, so a test should keep the returned
// pointer.
SimFlash* modelFlash(SimFlashFamily family, uint8_t tx, uint8_t rx)
{
    SimFlash* flash = simFlash_create(family, nullptr);
    EXPECT_NE(flash, nullptr);
    EXPECT_EQ(simFlash_attach(flash, tx, rx), 0);
    chips.flashes.push_back(flash);
    return flash;
}

void expectClock(uint8_t address, int digit)
{
    chips.clocks[address] = digit;
}

void failTransfers(bool on)
{
    if (on)
        zrspiLock();
    else
        zrspiUnlock();
}

// May be called again while the replacement is registered: numbering restarts at 0 and old frames
// are dropped. The state is set before registering, so the first replaced send already sees it,
// and the lock is released before calling into the client.
void replaceSends(std::initializer_list<int> fail)
{
    {
        std::lock_guard<std::mutex> lock(replaced.mutex);
        replaced.fail = fail;
        replaced.calls = 0;
        replaced.frames.clear();
    }
    zrspiRegisterSendFunction(replacementSend);
}

std::vector<std::string> replacedSends()
{
    std::lock_guard<std::mutex> lock(replaced.mutex);
    return replaced.frames;
}

void routeIoupdate()
{
    Device_setIoupdateOps(&busIoupdate);
}

// Runs the checks itself, so a test that never reads the log still has its clocks checked.
std::string anomalies()
{
    checkClocks(bus_logEntries());
    collectAnomalies();
    std::string text = chips.anomalies;
    chips.anomalies.clear();
    return text;
}

}  // namespace chipbus

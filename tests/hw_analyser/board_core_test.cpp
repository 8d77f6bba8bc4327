// The digitiser board core on the simulated board of both generations: the
// inits' frames in wire order with their waits and the pool they take, the
// references and their lock, the self tests and what stops them, the FPGA
// temperature, the time-domain transfers and their settings, and the
// configuration flash update. Every test ends by checking that the board
// model saw nothing it does not take.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zrmem.h"
#include "core/zrstuff.h"
#include "device/device_error.h"
#include "hw/analyser/tolv_adfpga.h"
#include "platform/instrument_paths.h"
#include "sim/adfpga_board.h"
#include "sim/adfpga_core.h"
#include "sim/bus.h"
#include "sim/flash_model.h"
#include "sim/ssc_device.h"
#include "tests/hw_analyser/bus_lines.h"
#include "tests/hw_analyser/digitiser_fixture.h"
#include "tests/support/deadline.h"

namespace {

using Lines = std::vector<std::string>;

Lines splitLines(const std::string& text)
{
    return busLines_split(text);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Errors that reached the global hook, as "code: text". It lives at file scope because the hook is
// a plain function without a context argument; SetUp empties it, so a test sees the errors since
// its own start.
Lines handled;
// Installed as the global error hook in SetUp. It hands the code back unchanged, so a caller that
// passes on the hook's result still returns its own error.
int recordError(int code, const char* text)
{
    handled.push_back(std::to_string(code) + ": " + text);
    return code;
}

// Lines of a log on one slave ("f8"), the slave's prefix kept.
Lines onSlave(const Lines& log, const char* slave)
{
    Lines out;
    const std::string prefix = std::string("F ") + slave + " ";
    for (const std::string& line : log) {
        // The frame may follow a time, as in "+14000 F fa m0 > 00 00 3c", so the prefix is
        // compared at the first "F " and not at the start of the line. The blank that ends the
        // prefix keeps the match to the whole slave name.
        size_t at = line.find("F ");
        if (at != std::string::npos && line.compare(at, prefix.size(), prefix) == 0)
            out.push_back(line);
    }
    return out;
}

long controlValue(const std::string& line)
{
    return busLines_controlValue(line);
}

// Fixture for one simulated digitiser board. SetUp zeroes the pool counter and hooks the errors
// before the base class brings the board up, then fetches the model; TearDown checks the model's
// anomalies first and undoes the rest. The board's init is left to each test, because the version
// and the log it wants differ.
class BoardCore : public DigitiserTest {
public:  // the cases' arrangements reach in
    size_t savedPool = 0;
    int operToken = 0;  // stands for the OPERation register, only passed on
    SimAdfpga* sim = nullptr;
    std::string debug;  // debug output of the last init

    DigitizerBoard& record() { return board; }
    // Gives a distinct address to compare with board.statusRegister. There is no StatusRegister
    // object behind it, so code under test may store and pass the pointer but must not read
    // through it.
    StatusRegister* oper() { return reinterpret_cast<StatusRegister*>(&operToken); }

    void SetUp() override
    {
        // The counter is global to the process. Starting it at zero lets the tests compare the
        // pool use with absolute numbers; TearDown puts the old value back.
        savedPool = zrmemAllocated;
        zrmemAllocated = 0;
        handled.clear();
        globalErrorHandler_setHook(recordError);
        DigitiserTest::SetUp();
        sim = simAdfpga_attached();
        // A fatal failure here skips the test body, but googletest still runs TearDown, which is
        // why that one tests sim before using it.
        ASSERT_NE(sim, nullptr);
    }

    void TearDown() override
    {
        if (sim) {
            EXPECT_EQ(sim_joinLines(simAdfpga_takeAnomalies(sim)), "");
        }
        // Tests that never run an init on the fixture's board have no event to delete, so the
        // created flag decides.
        if (board.txEvent.created)
            rt_event_delete(&board.txEvent);
        DigitiserTest::TearDown();
        globalErrorHandler_setHook(nullptr);
        zrmemAllocated = savedPool;
    }

    // Runs the init, keeps its debug output and throws its frames away, so that the next takeLog()
    // shows just what the test itself caused. Tests that check the init's own frames call
    // TOLV_ADFPGA_init directly instead.
    void init(uint32_t version)
    {
        debug = sim_debugOutput([&] { TOLV_ADFPGA_init(&board, oper(), version); });
        takeLog();
    }

    // The bus log since the last call (times when asked), then cleared.
    Lines takeLog(unsigned flags = 0)
    {
        adfpga_core_checkBusLog();
        Lines out = splitLines(bus_logText(flags));
        bus_logClear();
        return out;
    }

    // The FPGA reset pulsed, as the update does: it boots anew.
    void rebootFpga()
    {
        SRI_setBit(&board.sri, TOLV_ADFPGA_SRI_FPGA_RESET);
        SRI_clearBit(&board.sri, TOLV_ADFPGA_SRI_FPGA_RESET);
    }

    // Index 0 is flash A, the one the FPGA boots from; index 1 is flash B.
    SimFlash* flashA() { return simAdfpga_flash(sim, 0); }
};

// ---------------------------------------------------------------- inits

TEST_F(BoardCore, TheGeneration2InitInWireOrder)
{
    // Called directly and not through init(), which would drop the very log this test compares.
    debug = sim_debugOutput([&] { TOLV_ADFPGA_init(&board, oper(), 3); });
    // With the times: the LTC6950's 10 ms settle, the sync pulse of 2 ms,
    // each ADC's 1 ms after its reset, the S25FL's register write polled.
    const Lines expected = {
        "+0 F f8 m0 > 00 00 00",
        "+0 F f8 m0 > 00 00 10",
        "+0 F f9 m0 > 00 00 04 30 08 0f 3b 00 00 01 00 64 44 80 84 00 01 00 00 80 84 00 04 00",
        "+0 F f8 m0 > 20 00 10",
        "+10000 F f8 m0 < 10",
        "+10000 F f8 m0 < 10",
        "+10000 F f8 m0 > 20 02 10",
        "+12000 F f8 m0 > 20 00 10",
        "+14000 F f8 m0 > 20 00 10",  // ADC A selected
        "+14000 F f8 m0 > 20 00 11",
        "+14000 F fa m0 > 00 00 3c",
        "+14000 F fa m0 > 00 00 18",
        "+15000 F fa m0 > 00 15 0f",
        "+15000 F fa m0 > 00 2c 04",
        "+15000 F fa m0 > 00 ff 01",
        "+15000 F fa m0 > 00 14 09",
        "+15000 F fa m0 > 00 ff 01",
        "+15000 F f8 m0 > 20 00 11",  // ADC B selected
        "+15000 F f8 m0 > 20 00 10",
        "+15000 F fa m0 > 00 00 3c",
        "+15000 F fa m0 > 00 00 18",
        "+16000 F fa m0 > 00 15 0f",
        "+16000 F fa m0 > 00 2c 04",
        "+16000 F fa m0 > 00 ff 01",
        "+16000 F fa m0 > 00 14 09",
        "+16000 F fa m0 > 00 ff 01",
        "+16000 F f8 m0 > 20 20 10",  // both deselected
        "+16000 F f8 m0 > 20 60 10",
        "+16000 F f8 m0 > 20 60 18",  // flash link to the CPU
        "+16000 F fc m0 > 9f < 01 02 20 4d 00 80 00 00",
        "+16000 F fc m0 > f0",
        "+16100 F fc m0 > 06",
        "+16100 F fc m0 > 01 00 02",
        "+16100 F fc m0 > 05 < 03",
        "+17102 F fc m0 > 05 < 03",
        "+18104 F fc m0 > 05 < 03",
        "+19106 F fc m0 > 05 < 03",
        "+20108 F fc m0 > 05 < 03",
        "+21110 F fc m0 > 05 < 00",
        "+21110 F fc m0 > 35 < 02",
        "+21110 F f8 m0 > 20 60 10",
        "+21110 F f8 m0 > 20 60 00",  // the FPGA released
    };
    // Times are in microseconds. The sync bit goes up at 10000 and down at 12000, and another 2 ms
    // pass before ADC A is selected at 14000. The flash status is polled every 1002 us from 16100:
    // five reads give 03, the sixth at 21110 gives 00 and ends the wait.
    EXPECT_EQ(takeLog(BUS_LOG_TIMES), expected);
    // Released, the FPGA boots from flash A: configured, locked, soft core up.
    EXPECT_EQ(TOLV_ADFPGA_isRefLocked(&board), 1);
    // One lock query reads the status byte twice. 0x34 is the value of a board that is configured,
    // locked and has its soft core running.
    EXPECT_EQ(takeLog(), (Lines{"F f8 m0 < 34", "F f8 m0 < 34"}));
    // The init talks to the chips on the bus but sends the soft core no command, although that is
    // running by now.
    EXPECT_EQ(adfpga_core_items(), Lines{});
    EXPECT_TRUE(contains(debug, "S25FLxxxS family")) << debug;
    EXPECT_FALSE(contains(debug, "ERROR LTC6950")) << debug;

    // Counted from the zero set in SetUp. A change to the size of a buffer that the init takes
    // from the pool shows up here and in the test of the lock timeout.
    EXPECT_EQ(zrmemAllocated, 9'014'432u);
    EXPECT_EQ(board.version, 3u);
    EXPECT_EQ(board.baseSampleFrequency, 250e6);
    EXPECT_EQ(board.hBytes, 400u);
    EXPECT_EQ(board.tdSamplesCount, 1024u);
    EXPECT_EQ(board.tdDivider, 1u);
    EXPECT_EQ(board.tdChannels, 2u);
    EXPECT_EQ(board.fdChannel, 2u);
    EXPECT_EQ(board.fdStagesMax, 9u);
    EXPECT_EQ(board.fdStages, 9u);
    EXPECT_EQ(board.cntrPresent, 1);
    EXPECT_EQ(board.triggerLevelMax, 100e6);
    // Stage 0 runs at the base rate, stage 1 at a twentieth of it (250e6 / 20 = 12.5e6) and each
    // later stage at a tenth of the one before, down to 1.25 Hz. The rates are compared exactly,
    // without a tolerance.
    const uint32_t bins[TOLV_ADFPGA_STAGES] = {4096, 512, 512, 512, 64, 64, 64, 64, 64};
    const double rates[TOLV_ADFPGA_STAGES] = {250e6, 12.5e6, 1.25e6, 125e3, 12.5e3, 1250, 125, 12.5, 1.25};
    for (int i = 0; i < TOLV_ADFPGA_STAGES; i++) {
        EXPECT_EQ(board.fdSamplesCount[i], bins[i]) << "stage " << i;
        EXPECT_EQ(board.fdSamplingFreq[i], rates[i]) << "stage " << i;
        EXPECT_EQ(board.scalingCorrection[i], 1.0) << "stage " << i;
        EXPECT_NE(board.fdStageBuffer[i], nullptr) << "stage " << i;
    }
    EXPECT_EQ(board.statusRegister, oper());
    EXPECT_TRUE(board.txEvent.created);
    // The ring points to the event inside this very board record. A copy of the record would
    // therefore still signal the original's event.
    EXPECT_EQ(board.fvstRingA.event, &board.txEvent);
    // The casts make the difference count bytes and not 16-bit samples: channel B's buffer starts
    // half the sample memory after channel A's.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(board.tdBufB) - reinterpret_cast<uint8_t*>(board.tdBufA),
              TOLV_ADFPGA_SAMPLE_MEMORY / 2);
}

TEST_F(BoardCore, ALockThatNeverComesIsGivenUpAfter100Ms)
{
    // 200 ms to settle is twice what the init is willing to wait, so the timeout path is certain
    // to be taken.
    simAdfpga_setSettleNs(sim, 200'000'000);
    init(3);
    EXPECT_TRUE(contains(debug, "ERROR LTC6950 locking timed out. Proceeding with ADFPGA_2 init anyway")) << debug;
    // The init went on: the ADCs and the flash were set up, the FPGA released.
    EXPECT_EQ(simAdfpga_adc(sim, 1).outputMode, 0x09);
    // A cleared reset bit means that the FPGA is running, so the init got to its last step despite
    // the missing lock.
    EXPECT_EQ(simAdfpga_control(sim) & (1u << TOLV_ADFPGA_SRI_FPGA_RESET), 0u);
    EXPECT_EQ(zrmemAllocated, 9'014'432u);
}

// A board record zeroed by hand, as the device model keeps one for a
// digitiser that is not there: no sample memory, so nothing is sent.
TEST_F(BoardCore, AZeroedRecordFailsItsSelfTestWithoutAFrame)
{
    // One version of each generation, since the two take different code paths behind the same
    // calls.
    for (uint32_t version : {1u, 3u}) {
        DigitizerBoard zeroed{};
        zeroed.version = version;
        EXPECT_EQ(TOLV_ADFPGA_selftest(&zeroed), -2) << "version " << version;
        // The device status folds the self test's result: here -2 becomes -1, while a passed test
        // stays 0.
        EXPECT_EQ(TOLV_ADFPGA_getDeviceStatus(&zeroed), -1);
        EXPECT_EQ(TOLV_ADFPGA_captureTdSamples(&zeroed), -241);
        EXPECT_EQ(TOLV_ADFPGA_captureSSCTestSamples(&zeroed), -241);
    }
    EXPECT_EQ(takeLog(), Lines{});
    EXPECT_EQ(ssc_device_record().request, "");
}

// The same fixture with a generation-1 board. The serial code is set in the constructor, so it is
// in place before any SetUp runs.
class BoardCoreGeneration1 : public BoardCore {
protected:
    BoardCoreGeneration1() { serialCode = "000-000001000-0000"; }

    void SetUp() override
    {
        // Flash A with the soft core at the generation-1 address (the
        // fresh root's images are the generation-2 layout's).
        SimFlash* flash = simFlash_create(SimFlashFamily::W25Q, tolv_path(TOLV_PATH_SIM_ADFPGA_FLASH_A));
        ASSERT_NE(flash, nullptr);
        // The order matters: the soft core image is programmed under flash A's path and this
        // instance is destroyed before BoardCore::SetUp brings up the board that boots from it.
        simFlash_program(flash, TOLV_ADFPGA_1_SOFTCORE_ADDRESS, {'S', '0'});
        simFlash_destroy(flash);
        BoardCore::SetUp();
    }
};

TEST_F(BoardCoreGeneration1, TheInitInWireOrder)
{
    debug = sim_debugOutput([&] { TOLV_ADFPGA_init(&board, oper(), 1); });
    const Lines expected = {
        "F f8 m0 > e4 01 00", "F f8 m0 > e4 01 01",  // slave 249 to the ADF4002
        "F f9 m0 > 1f 80 06", "F f9 m0 > 00 00 04", "F f9 m0 > 00 01 01", "F f9 m0 > 1f 80 02",
        "F f9 m0 > 1f 80 02", "F f9 m0 > 00 19 01", "F f9 m0 > 00 00 08", "F f9 m0 > 1f 80 12",
        "F f8 m0 > e4 01 00",  // back to the AD9512
        "F f9 m0 > 00 45 01", "F f9 m0 > 00 3e 08", "F f9 m0 > 20 4d 80 11", "F f9 m0 > 00 3f 08",
        "F f9 m0 > 20 4f 80 33", "F f9 m0 > 00 5a 01",
        "F fa m0 > 00 14 40", "F fa m0 > 00 ff 01", "F fa m0 > 00 14 41", "F fa m0 > 00 ff 01",
    };
    // Compared without times. Bit 0 of the control word routes slave f9: the eight frames after
    // "e4 01 01" go to the ADF4002, the six after "e4 01 00" to the AD9512.
    EXPECT_EQ(takeLog(), expected);
    EXPECT_EQ(zrmemAllocated, 8'645'792u);
    EXPECT_TRUE(contains(debug, "version >= 1D featuring reference PLL")) << debug;
    const SimAdfpgaPll pll = simAdfpga_adf4002(sim);
    // The PLL multiplies the 10 MHz reference by N / R: 10 MHz / 2 * 25 = 125 MHz, which is the
    // base sample frequency checked below.
    EXPECT_EQ(pll.R, 2u);
    EXPECT_EQ(pll.N, 25u);
    EXPECT_EQ(board.baseSampleFrequency, 125e6);
    EXPECT_EQ(board.fdStagesMax, 9u);
    EXPECT_EQ(board.cntrPresent, 0);
    // Differences from generation 2 to keep in mind: 512 bins in stage 0 and not 4096, a scaling
    // correction of 0.0 and not 1.0, and half the trigger level limit along with half the sample
    // rate.
    EXPECT_EQ(board.fdSamplesCount[0], 512u);
    EXPECT_EQ(board.scalingCorrection[0], 0.0);
    EXPECT_EQ(board.triggerLevelMax, 50e6);
    EXPECT_EQ(simAdfpga_adc(sim, 0).outputMode, 0x41);  // LVDS, two's complement
    // With the internal 10 MHz the PLL locks; the status reads twice.
    EXPECT_EQ(TOLV_ADFPGA_isRefLocked(&board), 1);
    EXPECT_EQ(takeLog(), (Lines{"F f8 m0 < 10", "F f8 m0 < 10"}));
    simAdfpga_setExternalReference(sim, SimReference::None);
    // The switch reports success even without a signal at the input. It does not wait for the
    // lock, so a caller has to ask isRefLocked afterwards.
    EXPECT_EQ(TOLV_ADFPGA_setRefExternal10M(&board), 0);
    EXPECT_EQ(TOLV_ADFPGA_isRefExternalEnabled(&board), 1);
    EXPECT_EQ(TOLV_ADFPGA_isRefLocked(&board), 0);
    EXPECT_EQ(TOLV_ADFPGA_setRefInternal10M(&board), 0);
    EXPECT_EQ(TOLV_ADFPGA_isRefLocked(&board), 1);
    EXPECT_EQ(TOLV_ADFPGA_setRefExternal100M(&board), -241);
}

TEST_F(BoardCoreGeneration1, VersionZeroHasNoReferencePll)
{
    debug = sim_debugOutput([&] { TOLV_ADFPGA_init(&board, oper(), 0); });
    const Lines log = takeLog();
    EXPECT_EQ(log.front(), "F f8 m0 > e4 01 00");
    // Version 1 sends 21 frames. Without the eight to the ADF4002 and the two that switch slave
    // 249 there and back, 11 remain.
    EXPECT_EQ(log.size(), 11u);
    for (const std::string& line : log) {
        const long control = controlValue(line);
        // A negative value marks a line that carries no control word, such as one to another
        // slave.
        if (control >= 0) {
            EXPECT_EQ(control & 1, 0) << "slave 249 went to the ADF4002: " << line;
        }
    }
    // A function register still at zero shows that the PLL chip was not written by way of the
    // wrong routing either.
    EXPECT_EQ(simAdfpga_adf4002(sim).function, 0u);
    EXPECT_TRUE(contains(debug, "version <=1C featuring free running reference")) << debug;
    EXPECT_EQ(board.fdStagesMax, 8u);
    EXPECT_EQ(board.fdStages, 8u);
    // The reference switches send nothing and the 100 MHz one is missing.
    EXPECT_EQ(TOLV_ADFPGA_1_setRefExternal10M(&board), -241);
    EXPECT_EQ(TOLV_ADFPGA_1_setRefInternal10M(&board), -241);
    EXPECT_EQ(TOLV_ADFPGA_setRefExternal10M(&board), 0);
    EXPECT_EQ(TOLV_ADFPGA_setRefInternal10M(&board), 0);
    EXPECT_EQ(TOLV_ADFPGA_setRefExternal100M(&board), -241);
    EXPECT_EQ(takeLog(), Lines{});
    // With a free running reference there is no PLL that could lock, so the answer is 0 even on a
    // healthy board.
    EXPECT_EQ(TOLV_ADFPGA_isRefLocked(&board), 0);
}

TEST_F(BoardCoreGeneration1, TheSelfTestPingsAndChecksThePatterns)
{
    init(1);
    EXPECT_EQ(TOLV_ADFPGA_selftest(&board), 0);
    EXPECT_EQ(TOLV_ADFPGA_getDeviceStatus(&board), 0);
    // The AD9268's test mode is put back, the capture settings too.
    EXPECT_EQ(simAdfpga_adc(sim, 0).testMode, 0);
    EXPECT_EQ(board.tdSamplesCount, 1024u);
    EXPECT_EQ(board.tdDivider, 1u);
    const Lines items = adfpga_core_items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front(), "ping");

    // The first run passed, so the -1 that follows comes from the ping alone.
    adfpga_core_setPingAnswered(false);
    EXPECT_EQ(TOLV_ADFPGA_selftest(&board), -1);
    EXPECT_EQ(simAdfpga_adc(sim, 0).testMode, 0);
}

// ---------------------------------------------------------------- references

TEST_F(BoardCore, The100MHzReferenceDividesBy10)
{
    init(3);
    // The source is plugged in before the switch, so the PLL has a signal to lock to once it is
    // written.
    simAdfpga_setExternalReference(sim, SimReference::Ref100MHz);
    std::string out = sim_debugOutput([&] { EXPECT_EQ(TOLV_ADFPGA_setRefExternal100M(&board), 0); });
    EXPECT_TRUE(contains(out, "TOLV_ADFPGA_2_setRefDivider: set R div: 10")) << out;
    EXPECT_NE(simAdfpga_control(sim) & (1u << TOLV_ADFPGA_SRI_REF_EXTERNAL), 0u);
    EXPECT_EQ(TOLV_ADFPGA_isRefExternalEnabled(&board), 1);
    // The LTC6950 written (its default image, then R = 10 in register 8)
    // between the write bit cleared and set again.
    const Lines log = takeLog();
    // Five frames: the external reference selected, the write bit cleared, two full LTC6950
    // images, the write bit set again. The indices below rely on this order.
    ASSERT_EQ(log.size(), 5u) << sim_joinLines(log);
    const long bit21 = 1L << TOLV_ADFPGA_SRI_LTC6950_WRITE;
    EXPECT_NE(controlValue(log[0]) & (1L << TOLV_ADFPGA_SRI_REF_EXTERNAL), 0);
    EXPECT_EQ(controlValue(log[1]) & bit21, 0);
    EXPECT_EQ(log[2], "F f9 m0 > 00 00 04 30 08 0f 3b 00 00 01 00 64 44 80 84 00 01 00 00 80 84 00 04 00");
    // The first byte of the frame is the register address, so register 8 is the tenth byte: 01 in
    // the default image, 0a here. R = 10 brings the 100 MHz down to the 10 MHz that the loop
    // compares at.
    EXPECT_EQ(log[3], "F f9 m0 > 00 00 04 30 08 0f 3b 00 00 0a 00 64 44 80 84 00 01 00 00 80 84 00 04 00");
    EXPECT_NE(controlValue(log[4]) & bit21, 0);
    EXPECT_EQ(simAdfpga_ltc6950(sim)[8], 0x0a);
    zrstuff_delay_us(5000);  // the LTC6950 settles
    EXPECT_EQ(TOLV_ADFPGA_isRefLocked(&board), 1);

    // The 10 MHz setting divides the 100 MHz source by 1: no lock.
    EXPECT_EQ(TOLV_ADFPGA_setRefExternal10M(&board), 0);
    // Twice the 5 ms that were enough for the lock above, so the 0 below is a real failure to lock
    // and not a lock still settling.
    zrstuff_delay_us(10'000);
    EXPECT_EQ(TOLV_ADFPGA_isRefLocked(&board), 0);
    // Back on the internal reference it locks again.
    EXPECT_EQ(TOLV_ADFPGA_setRefInternal10M(&board), 0);
    EXPECT_EQ(TOLV_ADFPGA_isRefExternalEnabled(&board), 0);
    zrstuff_delay_us(10'000);
    EXPECT_EQ(TOLV_ADFPGA_isRefLocked(&board), 1);
    // A forced reference fault reads as no lock.
    simAdfpga_forceStatus(sim, TOLV_ADFPGA_SRO_REF_FAULT);
    EXPECT_EQ(TOLV_ADFPGA_isRefLocked(&board), 0);
}

// ---------------------------------------------------------------- self tests

TEST_F(BoardCore, AHealthyBoardPassesItsSelfTest)
{
    init(3);
    EXPECT_EQ(TOLV_ADFPGA_selftest(&board), 0);
    EXPECT_EQ(TOLV_ADFPGA_getDeviceStatus(&board), 0);
    // Test modes set and put back on both ADCs, the settings restored.
    for (int channel : {0, 1})
        EXPECT_EQ(simAdfpga_adc(sim, channel).testMode, 0) << "ADC " << channel;
    // The self test captures with settings of its own, so the caller's count and channel selection
    // have to be back afterwards.
    EXPECT_EQ(board.tdSamplesCount, 1024u);
    EXPECT_EQ(board.tdChannels, 2u);
    const Lines items = adfpga_core_items();
    ASSERT_GE(items.size(), 2u);
    // The ping comes first: a soft core that does not answer makes the pattern test pointless.
    EXPECT_EQ(items[0], "ping");
    EXPECT_EQ(items[1], "test0x55555555");
    EXPECT_EQ(ssc_device_record().openHandles, 0);
}

// Streams the soft core's pattern with one word repeated at index 7.
void repeatedPattern(std::string_view, const std::vector<std::string>&, void*)
{
    // The sample device announces bytes. One word of 32 bits holds a sample of both channels,
    // hence the division by 4.
    const uint32_t n = ssc_device_record().announced / 4;
    std::vector<uint32_t> words(n);
    // Even words are 0x55555555 and odd ones 0xAAAAAAAA. Index 7 is odd but gets the even word, so
    // it equals word 6 and a check against the previous sample first fails at i = 7.
    for (uint32_t k = 0; k < n; k++)
        words[k] = (k & 1) && k != 7 ? 0xAAAAAAAAu : 0x55555555u;
    adfpga_core_stream(words.data(), words.size() * 4);
}

// A table of faults, each applied to a freshly initialised board. Faults of the soft core or its
// link give -1, a missing lock or an unconfigured FPGA gives -2, and in none of these cases does
// the self test get as far as the ADCs.
TEST_F(BoardCore, WhatStopsTheSelfTest)
{
    init(3);
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture and get the fixture as their
        // argument. That is why the fixture's members are public.
        void (*arrange)(BoardCore*);
        int result;
        const char* line;  // debug line, "" for none
        bool pinged;
        bool adcsTouched;
    };
    const Case cases[] = {
        {"no lock (raw 0x24)",
         [](BoardCore* t) {
             // Both steps are needed: with the internal reference still selected, a missing
             // external source would not cost the lock.
             simAdfpga_setExternalReference(t->sim, SimReference::None);
             TOLV_ADFPGA_setRefExternal10M(&t->record());
             EXPECT_EQ(simAdfpga_statusByte(t->sim), 0x24);
         },
         -2, "TOLV_ADFPGA_2_selftest LTC6950 not locked", false, false},
        {"ping ignored", [](BoardCore*) { adfpga_core_setPingAnswered(false); }, -1,
         "TOLV_ADFPGA_2_selftest SPI check (ping-pong) FAILED", true, false},
        {"soft core not started (raw 0x14)",
         [](BoardCore* t) {
             simFlash_eraseAll(t->flashA());
             // With just the image at address 0 the FPGA configures itself but finds no soft core,
             // which is what sets this case apart from the blank flash below.
             simFlash_program(t->flashA(), 0, {0x00});
             t->rebootFpga();
             EXPECT_EQ(simAdfpga_statusByte(t->sim), 0x14);
         },
         -1, "TOLV_ADFPGA_2_selftest Softcore not started up yet", false, false},
        {"soft core fault", [](BoardCore* t) { simAdfpga_forceStatus(t->sim, TOLV_ADFPGA_SRO_SOFTCORE_FAULT); }, -1,
         "TOLV_ADFPGA_2_selftest Softcore not started up yet", false, false},
        {"blank flash A",
         [](BoardCore* t) {
             simFlash_eraseAll(t->flashA());
             t->rebootFpga();
         },
         -2, "TOLV_ADFPGA_2_selftest FPGA not configured yet", false, false},
        {"a forced reference fault", [](BoardCore* t) { simAdfpga_forceStatus(t->sim, TOLV_ADFPGA_SRO_REF_FAULT); },
         -2, "TOLV_ADFPGA_2_selftest LTC6950 not locked", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case from a fresh init of a healthy board: both images in
        // flash A (the init pulses the FPGA's reset, so it boots anew).
        simFlash_program(flashA(), 0, {0x00});
        // Two earlier cases may have erased the flash. One zero byte at each address is enough for
        // the model to take the images as present, which the status check below confirms.
        simFlash_program(flashA(), TOLV_ADFPGA_2_SOFTCORE_ADDRESS, {0x00});
        // Each init takes its 9,014,432 bytes anew, so the count starts over and does not add up
        // over the six cases.
        zrmemAllocated = 0;
        TOLV_ADFPGA_init(&board, oper(), 3);
        // The ready state, with the bits told apart by the cases: 0x24 lacks the lock (0x10), 0x14
        // lacks the soft core (0x20). A board left broken by the case before stops the test here.
        ASSERT_EQ(simAdfpga_statusByte(sim), 0x34);
        c.arrange(this);
        // Drops the frames of the init and of the arrangement, so that the log read after the self
        // test holds the self test's traffic alone.
        takeLog();
        // The list of soft core commands keeps growing from case to case, so the self test's own
        // commands are those from this index on.
        const size_t itemsBefore = adfpga_core_items().size();
        int16_t result = 0;
        std::string out = sim_debugOutput([&] { result = TOLV_ADFPGA_selftest(&board); });
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(contains(out, c.line)) << out;
        const Lines items = adfpga_core_items();
        const bool pinged = items.size() > itemsBefore && items[itemsBefore] == "ping";
        EXPECT_EQ(pinged, c.pinged) << out;
        EXPECT_EQ(!onSlave(takeLog(), "fa").empty(), c.adcsTouched);
        EXPECT_EQ(board.tdSamplesCount, 1024u);
        EXPECT_EQ(ssc_device_record().openHandles, 0);
        // Put the board back as it was for the next case.
        adfpga_core_setPingAnswered(true);
        simAdfpga_forceStatus(sim, 0);
    }
}

TEST_F(BoardCore, ARepeatedWordFailsTheSoftCoresPattern)
{
    init(3);
    adfpga_core_setHandler("test0x55555555", repeatedPattern);
    int16_t result = 0;
    std::string out = sim_debugOutput([&] { result = TOLV_ADFPGA_selftest(&board); });
    EXPECT_EQ(result, -2);
    // The words are split into 16-bit samples, so the message shows 5555 and not 55555555. Index 7
    // is where repeatedPattern put the repeated word.
    EXPECT_TRUE(contains(out, "SSC test error. i=7, tdBufA[i] = 5555, tdBufA[i-1] = 5555")) << out;
    EXPECT_TRUE(contains(out, "TOLV_ADFPGA_2_selftest SSC testpattern FAILED")) << out;
    // The ADCs are left alone.
    EXPECT_EQ(onSlave(takeLog(), "fa"), Lines{});
}

TEST_F(BoardCore, AnAdcCaptureThatFailsFailsItsStep)
{
    init(3);
    // The soft core's own pattern arrives through the test command and still passes, so the self
    // test gets as far as the first capture from the ADCs.
    adfpga_core_setHandler("dmas%d", nullptr);  // the soft core sends no samples
    int16_t result = 0;
    std::string out = sim_debugOutput([&] { result = TOLV_ADFPGA_selftest(&board); });
    EXPECT_EQ(result, -2);
    EXPECT_TRUE(contains(out, "TOLV_ADFPGA_2_selftest zero/one testpattern divider=1, cha FAILED")) << out;
    // The test mode was set, so it is put back.
    for (int channel : {0, 1})
        EXPECT_EQ(simAdfpga_adc(sim, channel).testMode, 0) << "ADC " << channel;
    EXPECT_EQ(board.tdSamplesCount, 1024u);
}

// ---------------------------------------------------------------- temperature

TEST_F(BoardCore, TheTemperatureComesFromTheSoftCoresReply)
{
    init(3);
    EXPECT_FLOAT_EQ(TOLV_ADFPGA_getFPGATemp(&board), 45.67f);
    simAdfpga_setTemperature(sim, -5.25);
    char text[64];
    // Filled with a visible character, so the string comparison passes only if the call writes the
    // terminating NUL itself.
    memset(text, 'x', sizeof text);
    EXPECT_EQ(TOLV_ADFPGA_2_getFPGATempString(&board, text), 0);
    // The text keeps the '*' that leads the soft core's reply; TOLV_ADFPGA_getFPGATemp reads the
    // number behind it.
    EXPECT_STREQ(text, "*-5.25");
    EXPECT_FLOAT_EQ(TOLV_ADFPGA_getFPGATemp(&board), -5.25f);
    EXPECT_EQ(ssc_device_record().request, "64,0,2,1\n");
    EXPECT_EQ(ssc_device_record().timeoutUs, 5000u);
    // Successful transfers leave the log empty, so the entry expected after the silent reply below
    // belongs to that one call.
    EXPECT_EQ(root.read("/velmora/temp/fpgalog"), "");

    // A reply of 64 characters with no NUL: 63 of them and the NUL.
    adfpga_core_setHandler("xadcp", [](std::string_view, const std::vector<std::string>&, void*) {
        const std::string full(64, '7');
        adfpga_core_stream(full.data(), full.size());
    });
    EXPECT_EQ(TOLV_ADFPGA_2_getFPGATempString(&board, text), 0);
    EXPECT_EQ(std::string(text), std::string(63, '7'));

    // Silence: the zeroed reply reads 0.0, and the log says why.
    adfpga_core_setHandler("xadcp", nullptr);
    EXPECT_EQ(TOLV_ADFPGA_getFPGATemp(&board), 0.0f);
    EXPECT_EQ(root.read("/velmora/temp/fpgalog"),
              "TOLV_ADFPGA_2_getFPGATempString(): FPGA data reception timed out\n"
              "TOLV_ADFPGA_2_getFPGATempString(): Command xadcp, tmo_us 5000\n\n");
    EXPECT_EQ(ssc_device_record().openHandles, 0);
}

TEST_F(BoardCore, Generation1HasNoTemperature)
{
    init(3);
    // Changed by hand after a generation-2 init, to show that the version alone decides: 2 still
    // counts as generation 1. The 0.0 is also what a failed reading returns, so a caller cannot
    // tell the two apart.
    board.version = 2;
    EXPECT_EQ(TOLV_ADFPGA_getFPGATemp(&board), 0.0f);
    EXPECT_EQ(adfpga_core_items(), Lines{});
}

// ---------------------------------------------------------------- time domain

TEST_F(BoardCore, ATimeDomainCaptureOfTheDefaults)
{
    init(3);
    simAdfpga_setSampleSource(simAdfpga_attached(), nullptr, nullptr);  // the board's quiet input, not the DUT
    ASSERT_EQ(TOLV_ADFPGA_captureTdSamples(&board), 0);
    // Offset binary on both ADCs first.
    EXPECT_EQ(onSlave(takeLog(), "fa"), (Lines{"F fa m0 > 00 14 08", "F fa m0 > 00 ff 01", "F fa m0 > 00 14 08",
                                              "F fa m0 > 00 ff 01"}));
    const SscDeviceRecord device = ssc_device_record();
    // 1024 samples of two channels at 2 bytes each make 4096 bytes.
    EXPECT_EQ(device.request, "4096,0,2,1\n");
    // The sampling time with a fifth on top, plus 2 s: 1024 samples at 250 MHz take 4.096 us,
    // times 1.2 is 4.915, and the sum is cut to 2000004 us.
    EXPECT_EQ(device.timeoutUs, 2'000'004u);
    EXPECT_EQ(device.openHandles, 0);
    // The order of the commands is part of the check. The divider goes out in dmad and the sample
    // count in dmas, which comes last because it makes the samples flow.
    EXPECT_EQ(adfpga_core_items(), (Lines{"dbg0", "muxr", "muxaa", "muxba", "dmad1", "muxe", "dmas1024"}));
    uint16_t* samples = nullptr;
    // getTdBuffer returns bytes, 1024 * 2 = 2048, whereas getTdBufferSize below counts samples.
    EXPECT_EQ(TOLV_ADFPGA_getTdBuffer(&board, 0, &samples), 2048);
    EXPECT_EQ(samples, board.tdBufA);
    EXPECT_EQ(TOLV_ADFPGA_getTdBuffer(&board, 1, &samples), 2048);
    EXPECT_EQ(samples, board.tdBufB);
    EXPECT_EQ(TOLV_ADFPGA_getTdBufferSize(&board, 0), 1024u);
    // Mid-scale with a little noise, in offset binary.
    for (uint32_t i = 0; i < 1024; i++) {
        ASSERT_NEAR(board.tdBufA[i], 0x8000, 16) << i;
        ASSERT_NEAR(board.tdBufB[i], 0x8000, 16) << i;
    }
}

// A ramp whose low bit names the channel: even values for channel 0, odd ones for channel 1.
// Swapped channels and a wrong step both show up in the values.
uint16_t rampSource(int channel, uint64_t index, void*)
{
    return uint16_t(index * 2 + uint64_t(channel));
}

TEST_F(BoardCore, TheDividerTakesEveryDthSampleOfEachChannel)
{
    init(3);
    simAdfpga_setSampleSource(sim, rampSource, nullptr);
    TOLV_ADFPGA_setTdSamplesCount(&board, 8);
    TOLV_ADFPGA_setTdDivider(&board, 3);
    ASSERT_EQ(TOLV_ADFPGA_captureTdSamples(&board), 0);
    // The command carries the number of samples kept, 8, and not the 24 that pass at a divider of
    // 3.
    EXPECT_EQ(adfpga_core_items().back(), "dmas8");
    EXPECT_EQ(ssc_device_record().timeoutUs, uint32_t(1e6 / 250e6 * 8 * 3 * 1.2 + 2e6));
    for (uint32_t i = 0; i < 8; i++) {
        // Sample i is the source's index 3 * i, and the ramp doubles it: i = 7 gives 42 on channel
        // A and 43 on channel B.
        EXPECT_EQ(board.tdBufA[i], uint16_t(i * 6)) << i;
        EXPECT_EQ(board.tdBufB[i], uint16_t(i * 6 + 1)) << i;
    }
}

TEST_F(BoardCore, TheTimeDomainSettingsAreBounded)
{
    init(3);
    struct Case {
        uint32_t asked, stored;
    };
    // Counts are rounded down to an even number and held between 2 and 2,097,152, so 3 becomes 2
    // and 2,097,153 loses its last sample. Out-of-range values are corrected without an error.
    for (const Case& c : {Case{1, 2}, Case{3, 2}, Case{2, 2}, Case{1024, 1024}, Case{2'097'153, 2'097'152},
                          Case{0xFFFFFFFF, 2'097'152}}) {
        TOLV_ADFPGA_setTdSamplesCount(&board, c.asked);
        EXPECT_EQ(TOLV_ADFPGA_getTdSamplesCount(&board), c.stored) << "count " << c.asked;
    }
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2'000'000, 2'000'000}, Case{2'000'001, 2'000'000}}) {
        TOLV_ADFPGA_setTdDivider(&board, c.asked);
        EXPECT_EQ(TOLV_ADFPGA_getTdDivider(&board), c.stored) << "divider " << c.asked;
    }
    TOLV_ADFPGA_setTdChannelAOnly(&board);
    EXPECT_TRUE(TOLV_ADFPGA_isTdChannelAOnly(&board));
    TOLV_ADFPGA_setTdChannelBOnly(&board);
    EXPECT_TRUE(TOLV_ADFPGA_isTdChannelBOnly(&board));
    EXPECT_FALSE(TOLV_ADFPGA_isTdChannelAOnly(&board));
    TOLV_ADFPGA_setTdChannelBoth(&board);
    EXPECT_EQ(board.tdChannels, 2u);
    // The setters just store their values; the hardware hears of them with the next capture.
    EXPECT_EQ(takeLog(), Lines{});
}

TEST_F(BoardCore, WithheldSamplesTimeOutAndCountWhatArrived)
{
    init(3);
    // A first capture fills the buffers; the next one's samples never come.
    ASSERT_EQ(TOLV_ADFPGA_captureTdSamples(&board), 0);
    adfpga_core_setHandler("dmas%d", nullptr);
    EXPECT_EQ(TOLV_ADFPGA_captureTdSamples(&board), -365);
    // The size follows what arrived and not what was asked for, so the samples of the first
    // capture, still in memory, are not offered as new ones.
    EXPECT_EQ(TOLV_ADFPGA_getTdBufferSize(&board, 0), 0u);
    EXPECT_EQ(TOLV_ADFPGA_getTdBuffer(&board, 1, nullptr), 0);
    EXPECT_EQ(root.read("/velmora/temp/fpgalog"),
              "TOLV_ADFPGA_captureTdSamples(): FPGA data reception timed out\n"
              "TOLV_ADFPGA_captureTdSamples(): tdSamplesCount 1024, tdDivider 1, tmo_us 2000004\n\n");
    EXPECT_EQ(ssc_device_record().openHandles, 0);
    // A handle of zero or below stands for a closed device; a timeout must not leave it open.
    EXPECT_LE(board.sscHandle, 0);
}

TEST_F(BoardCore, ASecondListenClosesTheFirstHandle)
{
    init(3);
    ASSERT_EQ(TOLV_ADFPGA_listenSsc_nonrt(&board, 64, 1000), 0);
    // The board record has room for one handle. Without closing the first one this call would lose
    // it, and the count below would read 2.
    ASSERT_EQ(TOLV_ADFPGA_listenSsc_nonrt(&board, 128, 1000), 0);
    EXPECT_EQ(ssc_device_record().openHandles, 1);
    EXPECT_EQ(ssc_device_record().request, "128,0,2,1\n");
    TOLV_ADFPGA_closeSsc(&board);
}

TEST_F(BoardCore, TheTestPatternLeavesTheAdcsAlone)
{
    init(3);
    TOLV_ADFPGA_setTdSamplesCount(&board, 16);
    ASSERT_EQ(TOLV_ADFPGA_captureSSCTestSamples(&board), 0);
    EXPECT_EQ(onSlave(takeLog(), "fa"), Lines{});
    EXPECT_EQ(adfpga_core_items(), Lines{"test0x55555555"});
    // 16 samples of 4 bytes for both channels.
    EXPECT_EQ(ssc_device_record().request, "64,0,2,1\n");
    EXPECT_EQ(TOLV_ADFPGA_getTdBufferSize(&board, 0), 16u);
    for (uint32_t i = 0; i < 16; i++)
        EXPECT_EQ(board.tdBufA[i], i & 1 ? 0xAAAA : 0x5555) << i;
}

// A task held until the test lets it finish.
std::atomic<bool> taskMayEnd{false};
// Body of a transfer task that does nothing but occupy the board. It ends through
// TOLV_ADFPGA_exitTransferTask, whose 0 is the result that the join hands out. The failed wait is
// not fatal, so the task still ends and the join can return.
void* heldTask(void* argument)
{
    EXPECT_TRUE(test_waitUntil([] { return taskMayEnd.load(); })) << "the task was never let go";
    TOLV_ADFPGA_exitTransferTask(static_cast<DigitizerBoard*>(argument), 0);
    return nullptr;
}

TEST_F(BoardCore, BesideARunningTaskTheSynchronousTransfersRefuse)
{
    init(3);
    // Set before the task starts, since the flag is static and still true from an earlier run when
    // the tests are repeated in one process.
    taskMayEnd = false;
    ASSERT_EQ(TOLV_ADFPGA_startTransferTask(&board, heldTask), 0);
    EXPECT_EQ(TOLV_ADFPGA_captureTdSamples(&board), -221);
    EXPECT_EQ(TOLV_ADFPGA_captureSSCTestSamples(&board), -221);
    char text[64];
    EXPECT_EQ(TOLV_ADFPGA_2_getFPGATempString(&board, text), -221);
    // The buffer was not initialised, so the empty string shows that the refused call wrote the
    // NUL itself.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(TOLV_ADFPGA_getFPGATemp(&board), 0.0f);
    EXPECT_EQ(TOLV_ADFPGA_selftest(&board), -2);
    EXPECT_EQ(TOLV_ADFPGA_getDeviceStatus(&board), -1);
    // Nothing reached the ADCs, the soft core or the sample device.
    EXPECT_EQ(takeLog(), Lines{});
    EXPECT_EQ(adfpga_core_items(), Lines{});
    EXPECT_EQ(ssc_device_record().request, "");
    // This must come before the join, which waits for the task to end.
    taskMayEnd = true;
    int result = -1;
    EXPECT_EQ(TOLV_ADFPGA_joinTransferTask(&board, &result), 0);
    EXPECT_EQ(result, 0);
    // Once it is over they run again.
    EXPECT_EQ(TOLV_ADFPGA_captureTdSamples(&board), 0);
}

// ---------------------------------------------------------------- flash update

class FlashUpdate : public BoardCore {
public:
    std::string fpgaPath, softcorePath;
    std::vector<uint8_t> fpgaImage, softcoreImage;

    // Builds a test image that differs from page to page. 13 * 256 is a multiple of 256, so i * 13
    // + seed alone would repeat every 256 bytes and misplaced pages would pass; i / 251 shifts the
    // pattern, so byte 256 is seed + 1 where byte 0 is seed.
    static std::vector<uint8_t> imageOf(size_t n, uint8_t seed)
    {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; i++)
            bytes[i] = uint8_t(i * 13 + seed + i / 251);
        return bytes;
    }

    void SetUp() override
    {
        BoardCore::SetUp();
        // Neither size is a multiple of 256 (5000 = 19 * 256 + 136), so the last page of each
        // image is a partial one. The different seeds keep the two images from being taken for
        // each other.
        fpgaImage = imageOf(5000, 1);
        softcoreImage = imageOf(1300, 2);
        root.write("/velmora/fpga/new_config.bin", std::string(fpgaImage.begin(), fpgaImage.end()));
        root.write("/velmora/fpga/new_softcore.srec", std::string(softcoreImage.begin(), softcoreImage.end()));
        fpgaPath = root.at("/velmora/fpga/new_config.bin");
        softcorePath = root.at("/velmora/fpga/new_softcore.srec");
        init(3);
    }

    // The update's standard output, its result in *rc.
    std::string update(const std::string& fpga, const std::string& softcore, int* rc)
    {
        // The capture starts right before the call and ends right after it, so the text holds the
        // update's messages alone and can be compared as a whole.
        testing::internal::CaptureStdout();
        *rc = TOLV_ADFPGA_updateFpgaConfig(&board, fpga.c_str(), softcore.c_str());
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(FlashUpdate, BothImagesGoToFlashAAndTheFpgaBootsFromThem)
{
    // From a blank flash: the FPGA comes up unconfigured.
    simFlash_eraseAll(flashA());
    rebootFpga();
    // 0x10 is the lock alone: the reference does not depend on the FPGA's image, while the
    // configured and soft core bits of 0x34 are missing.
    ASSERT_EQ(simAdfpga_statusByte(sim), 0x10);
    takeLog();
    int rc = -1;
    const std::string out = update(fpgaPath, softcorePath, &rc);
    EXPECT_EQ(rc, 0);
    const std::string G = "TOLV_ADFPGA_2_updateFpgaConfig(): ";
    // The order of the steps: one erase for the whole chip, both writes, then both checks, and the
    // reset last, so that the FPGA boots from images already compared.
    EXPECT_EQ(out, G + "Erase FPGA config flash\n" + G + "Write FPGA config flash (FPGA)\n" +
                       "        (file " + fpgaPath + ")\n" + G + "Write FPGA config flash (Soft core firmware)\n" +
                       "        (file " + softcorePath + ")\n" + G + "Check FPGA config flash (FPGA)\n" + G +
                       "Check FPGA config flash (Soft core firmware)\n" + G + "Reset FPGA\n");
    EXPECT_EQ(simFlash_read(flashA(), 0, fpgaImage.size()), fpgaImage);
    EXPECT_EQ(simFlash_read(flashA(), TOLV_ADFPGA_2_SOFTCORE_ADDRESS, softcoreImage.size()), softcoreImage);
    EXPECT_TRUE(simFlash_blank(simAdfpga_flash(sim, 1), 0, 4096)) << "flash B was written";
    EXPECT_EQ(simAdfpga_statusByte(sim), 0x34);
    EXPECT_EQ(TOLV_ADFPGA_checkFpgaConfig(&board, fpgaPath.c_str(), softcorePath.c_str()), 0);
    EXPECT_EQ(handled, Lines{});
    // The flash link went back to the FPGA, after the reset pulse the
    // control register is as before.
    EXPECT_EQ(simAdfpga_control(sim) & (1u << TOLV_ADFPGA_SRI_FLASH_LINK), 0u);
    // The self test needs a running soft core, so it shows that the board works again after the
    // update and not just that the bytes match.
    EXPECT_EQ(TOLV_ADFPGA_selftest(&board), 0);
}

TEST_F(FlashUpdate, AnEraseTimeOutFailsEveryStepAndStillResetsTheFpga)
{
    SimFlashTimes times = simFlash_times(flashA());
    times.chipNs = 400'000'000'000;  // past the driver's 370 s
    simFlash_setTimes(flashA(), times);
    takeLog();
    int rc = 0;
    testing::internal::CaptureStderr();
    const std::string out = update(fpgaPath, softcorePath, &rc);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -200);
    const std::string G = "TOLV_ADFPGA_2_updateFpgaConfig(): ";
    // A failed erase does not end the sequence. Each later step is still announced and reported as
    // failed, and the reset comes regardless.
    EXPECT_EQ(out, G + "Erase FPGA config flash\n" + G + "Erase failed!\n" + G + "Write FPGA config flash (FPGA)\n" +
                       "        (file " + fpgaPath + ")\n" + G + "Write failed!\n" + G +
                       "Write FPGA config flash (Soft core firmware)\n" + "        (file " + softcorePath + ")\n" + G +
                       "Write failed!\n" + G + "Check FPGA config flash (FPGA)\n" + G + "Check failed!\n" + G +
                       "Check FPGA config flash (Soft core firmware)\n" + G + "Check failed!\n" + G + "Reset FPGA\n");
    EXPECT_TRUE(contains(err, "S25FL_eraseChip() error: chip erase timed out")) << err;
    // The flash driver reports first and names the cause; the update adds its own summary, which
    // must appear exactly once however many steps failed.
    EXPECT_EQ(handled.front(), "-200: S25FL_eraseChip(): chip erase timed out");
    EXPECT_EQ(std::count(handled.begin(), handled.end(), "-200: " + G + "Config flash update failed"), 1) << sim_joinLines(handled);
    // The reset pulse: bit 4 set, then cleared 100 ms later.
    const Lines control = onSlave(takeLog(BUS_LOG_TIMES), "f8");
    ASSERT_GE(control.size(), 2u);
    // The pulse is the last traffic on the control register, so it is the final two frames.
    const std::string& set = control[control.size() - 2];
    const std::string& cleared = control.back();
    const long resetBit = 1L << TOLV_ADFPGA_SRI_FPGA_RESET;
    EXPECT_NE(controlValue(set) & resetBit, 0) << set;
    EXPECT_EQ(controlValue(cleared) & resetBit, 0) << cleared;
    // substr(1) skips the '+' and stoll stops at the blank after the digits, leaving microseconds:
    // 100'000 is 100 ms.
    EXPECT_EQ(std::stoll(cleared.substr(1)) - std::stoll(set.substr(1)), 100'000) << set << "\n" << cleared;
}

TEST_F(FlashUpdate, AMissingOrOversizedImageLeavesTheFlashAlone)
{
    const std::string tooLarge = root.at("/velmora/fpga/too_large.bin");
    {
        // One byte past the room below the soft core's image, as a hole.
        FILE* f = fopen(tooLarge.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Seeking to the address and writing one byte gives a file one byte larger than the
        // address, without writing the space before it.
        ASSERT_EQ(fseek(f, long(TOLV_ADFPGA_2_SOFTCORE_ADDRESS), SEEK_SET), 0);
        fputc(0, f);
        fclose(f);
    }
    const std::string missing = root.at("/velmora/fpga/missing.srec");
    struct Case {
        std::string fpga, softcore, named;
    };
    const std::string G = "TOLV_ADFPGA_2_updateFpgaConfig(): ";
    // One fault per case, each on a different image, with the other image good. A single bad file
    // must hold back the erase, since the old images would be lost before the fault came up.
    for (const Case& c : {Case{fpgaPath, missing, missing}, Case{tooLarge, softcorePath, tooLarge}}) {
        SCOPED_TRACE(c.named);
        const std::vector<uint8_t> before = simFlash_read(flashA(), 0, 4096);
        // The frames are counted as well as the contents, because the comparison covers just the
        // first 4096 bytes and a command without effect would not show there.
        const int framesBefore = simFlash_frames(flashA());
        int rc = 0;
        const std::string out = update(c.fpga, c.softcore, &rc);
        EXPECT_EQ(rc, -200);
        // rfind with position 0 matches at the start only, so the message about the file has to
        // come before any other output.
        EXPECT_EQ(out.rfind(G + "Image file missing or too large: " + c.named + "\n", 0), 0u) << out;
        EXPECT_TRUE(contains(out, G + "Erase failed!\n")) << out;
        EXPECT_TRUE(contains(out, G + "Reset FPGA\n")) << out;
        EXPECT_EQ(simFlash_frames(flashA()), framesBefore) << "the flash was touched";
        EXPECT_EQ(simFlash_read(flashA(), 0, 4096), before);
        // The old images still boot.
        EXPECT_EQ(simAdfpga_statusByte(sim), 0x34);
    }
}

TEST_F(FlashUpdate, TheCheckComparesBothImages)
{
    int rc = -1;
    update(fpgaPath, softcorePath, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(TOLV_ADFPGA_checkFpgaConfig(&board, fpgaPath.c_str(), softcorePath.c_str()), 0);
    // One byte of the soft core's image cleared in the flash.
    simFlash_program(flashA(), TOLV_ADFPGA_2_SOFTCORE_ADDRESS + 700, {0x00});
    // Emptied so that the errors found below come from this check and not from the update before
    // it.
    handled.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(TOLV_ADFPGA_checkFpgaConfig(&board, fpgaPath.c_str(), softcorePath.c_str()), -200);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(handled.empty());
    // The flash link goes back to the FPGA after a failed comparison too, or the FPGA could not
    // boot from its flash.
    EXPECT_EQ(simAdfpga_control(sim) & (1u << TOLV_ADFPGA_SRI_FLASH_LINK), 0u);
}

}  // namespace

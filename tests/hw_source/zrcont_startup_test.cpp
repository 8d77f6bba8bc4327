// The controller board's start-up on the bus: the trace of the default
// code, its variants by board generation and option, what a restart keeps.
#include <gtest/gtest.h>

#include "device/device_config.h"
#include "device/device_table.h"
#include "measure/measure.h"
#include "platform/clock.h"
#include "sim/chip_tc77.h"
#include "tests/hw_source/zrcont_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Everything up to the user DAC or ADC: register cleared, TC77 read,
// AD5432 reset, AD5932 defaults and its 10 MHz reference.
Lines chipsOf(const char* cleared)
{
    return {cleared,           "F f6 m0 < 0c 87",         "F f5 m1 > 90 00",         "F f5 m1 > 10 00",
            "F f4 m1 > 0e fb", "F f4 m1 > c9 99 d1 99", "F f4 m1 > 20 00 30 00", "F f4 m1 > c0 00 d8 00"};
}

Lines join(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// EATT stage 15 then 0, UMOD/AM from the LF generator, DC-DC on, RF on.
const Lines kRegisterSteps = {"F f0 m0 > 00 0f 00", "F f0 m0 > 00 00 00", "F f0 m0 > 00 40 00",
                              "F f0 m0 > 00 50 00", "F f0 m0 > 00 50 80"};

class ZrcontStartup : public ZrcontTest {
protected:
    // ZRCONT_init on the record the device points to, then the RF switch.
    Lines initAndEnableRf()
    {
        ZRCONT_init(&zrcont_instance, nullptr);
        ZRCONT_enableRF(&zrcont_instance);
        return zrcont_takeFrames();
    }
};

TEST_F(ZrcontStartup, TheDefaultCodeTracesEveryStepInOrder)
{
    powerUp();
    ZRCONT_init(&zrcont_instance, nullptr);
    ZRCONT_enableRF(&zrcont_instance);
    std::vector<BusLogEntry> entries = bus_logEntries();
    EXPECT_EQ(zrcont_takeFrames(),
              join(join(chipsOf("F f0 m0 > 00 00 00"), {"F f3 m0 < 00 00 00"}), kRegisterSteps));
    // The EATT line settles 50 ms after each of its two writes.
    ASSERT_EQ(entries.size(), 14u);
    EXPECT_GE(entries[10].ns - entries[9].ns, 50'000'000);
    EXPECT_GE(entries[11].ns - entries[10].ns, 50'000'000);
    for (const BusLogEntry& e : entries)
        EXPECT_TRUE(e.address != 0xF1 && e.address != 0xF2) << bus_entryText(e);

    EXPECT_EQ(zrcont_instance.board, 1u);
    EXPECT_EQ(zrcont_instance.accessEnabled, 1);
    EXPECT_EQ(zrcont_instance.fanAuto, 1);
    EXPECT_EQ(zrcont_instance.pulsemod, &zrcont_instance.pulsemodOwn);
    EXPECT_EQ(zrcont_instance.qatt, nullptr);
    EXPECT_EQ(zrcont_instance.fsFpga, nullptr);
    EXPECT_EQ(zrcont_instance.umodamSource, 0);
    EXPECT_FLOAT_EQ(zrcont_instance.tc77.temperature, 25.0f);
    EXPECT_EQ(ZRCONT_enableRF, &STD_ZRCONT_enableRF);
    EXPECT_EQ(simZrcont_image(reg), 0x5080u);
    EXPECT_EQ(recordImage(), 0x5080u);
    EXPECT_EQ(device_countBound(), 29u);
}

TEST_F(ZrcontStartup, GenerationsAndOptionsChangeTheTrace)
{
    struct Case {
        const char* name;
        std::string code;
        Lines frames;
    } cases[] = {
        // 1E: the user DAC in place of the ADC read.
        {"1E", zrcont_code({{5, '2'}}), join(join(chipsOf("F f0 m0 > 00 00 00"), {"F f3 m1 > 00 00"}), kRegisterSteps)},
        // 1F: the fan potentiometer at wiper 0 as well.
        {"1F", zrcont_code({{5, '3'}}),
         join(join(chipsOf("F f0 m0 > 00 00 00"), {"F f3 m1 > 00 00", "F f1 m0 > 00 00"}), kRegisterSteps)},
        // A code that ends at position 10 reads as PE4 there: EATT stage 15
        // drives line 9, stage 0 line 6.
        {"PE4 by a short code", "000-000000",
         join(join(chipsOf("F f0 m0 > 00 00 00"), {"F f3 m0 < 00 00 00"}),
              {"F f0 m0 > 00 03 00", "F f0 m0 > 00 0c 00", "F f0 m0 > 00 4c 00", "F f0 m0 > 00 5c 00",
               "F f0 m0 > 00 5c 80"})},
        // A step attenuator at the controller: its initial image, then 0 dB
        // (no IO update here: the device registers it before the board).
        {"QATT 12G", zrcont_code({{10, '8'}}),
         join(join(join({"F f2 m0 > 00 00", "F f2 m0 > 00 00"}, chipsOf("F f0 m0 > 00 00 00")),
                   {"F f3 m0 < 00 00 00"}),
              kRegisterSteps)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        powerUp(c.code);
        EXPECT_EQ(initAndEnableRf(), c.frames);
    }
    EXPECT_EQ(zrcont_instance.qatt, &zrcont_instance.qattOwn);
    EXPECT_EQ(zrcont_instance.qattOwn.type, QATT12G);
}

TEST_F(ZrcontStartup, WithTheFsOptionTheRegisterHasFourBytesAndRfGoesToTheFpga)
{
    powerUp(zrcont_code({{5, 'A'}}));
    ZRCONT_init(&zrcont_instance, nullptr);
    int64_t initEnd = platform_clock_ns();
    ZRCONT_enableRF(&zrcont_instance);
    std::vector<BusLogEntry> entries = bus_logEntries();
    EXPECT_EQ(zrcont_takeFrames(),
              join(join({"F fe m0 > 00", "F fe m0 > 02", "F fe m0 > 00"}, chipsOf("F f0 m0 > 00 00 00 00")),
                   {"F f3 m1 > 00 00", "F f1 m0 > 00 00", "F f0 m0 > 00 00 0f 00", "F f0 m0 > 00 00 00 00",
                    "F f0 m0 > 00 00 40 00", "F f0 m0 > 00 00 50 00"}));
    // The FS FPGA's half second after the last write.
    ASSERT_FALSE(entries.empty());
    EXPECT_GE(initEnd - entries.back().ns, 500'000'000);
    EXPECT_EQ(ZRCONT_enableRF, &ZRCONT_FS_enableRF);
    EXPECT_EQ(ZRCONT_disableRF, &ZRCONT_FS_disableRF);
    EXPECT_EQ(zrcont_instance.fsFpga, &fs_fpga_inst);
    EXPECT_EQ(fs_fpga_ptr, &fs_fpga_inst);
    // The board's 34 and the FS log's three.
    EXPECT_EQ(device_countBound(), 37u);
    EXPECT_EQ(simZrcont_image(reg), 0x5000u);

    // A later start without the option switches RF on the register again.
    powerUp();
    initAndEnableRf();
    EXPECT_EQ(ZRCONT_enableRF, &STD_ZRCONT_enableRF);
    EXPECT_EQ(simZrcont_output(reg, SIM_ZRCONT_RF), 1);
}

TEST_F(ZrcontStartup, ARestartKeepsTheRemoteLedTheFanAndItsWiper)
{
    const std::string code = zrcont_code({{5, '3'}});
    for (int cause : {2, 0}) {
        SCOPED_TRACE(cause);
        powerUp(code);
        initAndEnableRf();
        ASSERT_EQ(ZRCONT_enableLedRemote(board), 0);
        ASSERT_EQ(ZRCONT_enableFan(board), 0);
        ASSERT_EQ(ZRCONT_setFanDac(board, 0.5), 0);
        zrcont_takeFrames();

        device_config_reset_cause = cause;
        Lines frames = initAndEnableRf();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front(), cause ? "F f0 m0 > 12 00 00" : "F f0 m0 > 00 00 00");
        EXPECT_EQ(frames[9], cause ? "F f1 m0 > 00 3f" : "F f1 m0 > 00 00");
        EXPECT_EQ(simZrcont_output(reg, SIM_ZRCONT_LED_REMOTE), cause ? 1 : 0);
        EXPECT_EQ(simZrcont_output(reg, SIM_ZRCONT_FAN), cause ? 1 : 0);
        EXPECT_EQ(board->fanDac->wiper, cause ? 63u : 0u);
    }
    // An FS restart does not wait for the FPGA again.
    powerUp(zrcont_code({{5, 'A'}}));
    ZRCONT_init(board, nullptr);
    device_config_reset_cause = 2;
    int64_t before = platform_clock_ns();
    ZRCONT_init(board, nullptr);
    EXPECT_LT(platform_clock_ns() - before, 500'000'000);
}

TEST_F(ZrcontStartup, ACallersPulseModulationStateIsUsedAndCleared)
{
    powerUp();
    PulsemodState own{};
    own.modulatorLoaded = 1;
    own.paused = 1;
    ZRCONT_init(board, &own);
    EXPECT_EQ(board->pulsemod, &own);
    EXPECT_EQ(own.modulatorLoaded, 0);
    EXPECT_EQ(own.paused, 0);
}

TEST_F(ZrcontStartup, TheDeviceStartsTheBoardAndBindsItsRecord)
{
    powerUp();
    DeviceRecord* d = Device_create();
    EXPECT_EQ(d->zrcont, &zrcont_instance);
    // The measurement engine is made once a process: only its first start
    // selects the reference.
    bool firstMeasurementStart = !measure_threadExists();
    std::string out = sim_debugOutput([&] { EXPECT_EQ(Device_init(d), 0); });
    EXPECT_NE(out.find("ZRCONT_init()\n"), std::string::npos);
    // The function output's start-up follows (off, the LF generator powered
    // down); the measurement's first start selects the internal reference
    // twice, each time with RF on (the register written again unchanged);
    // the frequency then set with RF on updates, and the device's own start
    // ends with an IO update once the relays are set.
    // It applies its supply settings first: both outputs off, 0 V on each.
    Lines measurement = {"F e8 m0 > 00",       "F e8 m0 > 00",      "F eb m1 > 00 dd", "F e9 m1 > 00 dd",
                         "F f0 m0 > 00 50 90", "F f0 m0 > 00 50 90"};
    if (!firstMeasurementStart)
        measurement.clear();
    const Lines funcout = {"F f0 m0 > 00 50 80", "F f0 m0 > 00 50 80", "F f0 m0 > 00 50 80", "F f0 m0 > 00 50 90",
                           "F f4 m1 > 0a fb",    "F f0 m0 > 00 50 90", "F f0 m0 > 00 50 90", "F f0 m0 > 00 50 90",
                           "F f0 m0 > 00 50 90", "F f4 m1 > 0a fb"};
    // Before the function output, the DUT supply's start (no model on this
    // bus: its ADCs read zeros) and its relay raised.
    const Lines supply = {"F e8 m0 > 00",    "F e9 m1 > 00 00", "F ea m1 < 00 00", "F ea m1 < 00 00",
                          "F eb m1 > 00 00", "F ec m1 < 00 00", "F ec m1 < 00 00", "F e9 m1 > 00 00",
                          "F eb m1 > 00 00", "F e8 m0 > 00"};
    EXPECT_EQ(zrcont_takeFrames(),
              join(join(join(join(join(chipsOf("F f0 m0 > 00 00 00"), {"F f3 m0 < 00 00 00"}), kRegisterSteps),
                             supply),
                        funcout),
                   join(measurement, {"IOUPD", "IOUPD"})));
    ASSERT_TRUE(isBound(Device_getZrcontPtr));
    EXPECT_EQ(Device_getZrcontPtr(d), &zrcont_instance);
}

TEST_F(ZrcontStartup, PrintInfoShowsTheRecordAndItsRegister)
{
    start();
    testing::internal::CaptureStdout();
    ZRCONT_printInfo(board);
    std::string out = testing::internal::GetCapturedStdout();
    char head[160];
    snprintf(head, sizeof head, "ZRCONT: %p\n\tboard = 1\n\tcontains: \n\t\tshift register: %p\n\n",
             static_cast<void*>(board), static_cast<void*>(board->shiftRegister));
    EXPECT_EQ(out.rfind(head, 0), 0u) << out;
    EXPECT_NE(out.find("\tbytes = 3\n\tvalue = 0X|0|50|90|\n"), std::string::npos) << out;
}

}  // namespace

// The controller board's operations on the bus: IO update and trigger
// pulse, LEDs, EATT lines, pins, fan, temperature, battery; failed writes
// and two threads sharing the register.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "device/device_config.h"
#include "device/device_ioupdate.h"
#include "device/device_table.h"
#include "kmod/zrko_ioctl.h"
#include "measure/measure.h"
#include "platform/kernel_sim.h"
#include "sim/chip_ad7680.h"
#include "sim/chip_tc77.h"
#include "sim/fs_fpga.h"
#include "tests/hw_source/zrcont_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Position 5 is the second digit of the middle group, so k1E reads 000-020000000-0000. '2' and '3'
// select boards without FS, 'A' and 'C' boards with it. The strings are built from a constexpr
// literal, so they don't depend on the initialisation order of other files.
const std::string k1E = zrcont_code({{5, '2'}});
const std::string k1F = zrcont_code({{5, '3'}});
const std::string kFs = zrcont_code({{5, 'A'}});
const std::string kFs2D = zrcont_code({{5, 'C'}});

class ZrcontOps : public ZrcontTest {};

// ---- IO update

TEST_F(ZrcontOps, IoUpdateIsOnePulseOrOneCapturedRecord)
{
    start();
    EXPECT_EQ(Device_ioupdate(), 0);
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"IOUPD"}));

    // Collected only: the pulse reaches the bus at the hand-over.
    alignas(4) uint8_t buffer[256];
    // The last argument 0 means collect without sending; the alignment suits the 32-bit address
    // that starts a record.
    ASSERT_EQ(zrspi_startCapture(buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(Device_ioupdate(), 1);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
    ASSERT_EQ(zrspi_stopCapture(), 0);
    // The replay is what finally puts the held-back pulse on the bus. The log was empty just
    // before, so the single IOUPD below can't be a leftover of the call itself.
    ASSERT_EQ(zrspi_sendCapture(buffer), 0);
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"IOUPD"}));

    // No driver: the request's error, nothing on the bus.
    zrspiClose();
    EXPECT_LT(Device_ioupdate(), 0);
    EXPECT_LT(Device_ioupdateTrigger(1), 0);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
}

TEST_F(ZrcontOps, TheTriggerPulseComesWithTheIoUpdateWhenSwitchedOn)
{
    start();
    EXPECT_EQ(ZRCONT_isTriggerOutputPulseAtIoupdateEnabled(board), 0);
    ASSERT_EQ(ZRCONT_enableTriggerOutputPulseAtIoupdate(board, 0), 0);
    EXPECT_EQ(ZRCONT_isTriggerOutputPulseAtIoupdateEnabled(board), 1);
    EXPECT_EQ(ZRCONT_ioupdateTrigger(1), 0);
    // The trigger line encloses the update: it rises before the pulse and falls after it. Both the
    // switch and the argument are needed, so the call with 0 further down gives a bare IOUPD
    // although the switch is still on.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"TRIG 1", "IOUPD", "TRIG 0"}));
    EXPECT_EQ(Device_ioupdateTrigger(0), 0);
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"IOUPD"}));

    // A failed request keeps the flag it had.
    kernel_failUserCopies(1);
    EXPECT_EQ(ZRCONT_disableTriggerOutputPulseAtIoupdate(board), -200);
    EXPECT_EQ(ZRCONT_isTriggerOutputPulseAtIoupdateEnabled(board), 1);
    ASSERT_EQ(ZRCONT_disableTriggerOutputPulseAtIoupdate(board), 0);
    kernel_failUserCopies(1);
    EXPECT_EQ(ZRCONT_enableTriggerOutputPulseAtIoupdate(board, 1), -200);
    EXPECT_EQ(ZRCONT_isTriggerOutputPulseAtIoupdateEnabled(board), 0);
    EXPECT_EQ(ZRCONT_ioupdateTrigger(1), 0);
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"IOUPD"}));

    // A null board and a board with the FS option get the same refusal, -241, and with FS the flag
    // reads 0.
    EXPECT_EQ(ZRCONT_enableTriggerOutputPulseAtIoupdate(nullptr, 0), -241);
    start(kFs);
    EXPECT_EQ(ZRCONT_enableTriggerOutputPulseAtIoupdate(board, 0), -241);
    EXPECT_EQ(ZRCONT_disableTriggerOutputPulseAtIoupdate(board), -241);
    EXPECT_EQ(ZRCONT_isTriggerOutputPulseAtIoupdateEnabled(board), 0);
}

// Collected and sent: the pulse happens now and once more at the replay,
// one record for one call (not the trigger's and the plain one's).
TEST_F(ZrcontOps, ACollectAndSendCaptureHoldsOneRecordPerPulse)
{
    start();
    ASSERT_EQ(ZRCONT_enableTriggerOutputPulseAtIoupdate(board, 0), 0);
    // Both kinds of pulse run with the switch on, so the argument alone decides which record type
    // is stored.
    for (int withTrigger : {1, 0}) {
        SCOPED_TRACE(withTrigger);
        const Lines pulse = withTrigger ? Lines{"TRIG 1", "IOUPD", "TRIG 0"} : Lines{"IOUPD"};
        alignas(4) uint8_t buffer[256];
        // The last argument 1 sends while collecting, which is why the pulse is expected twice:
        // here, and again after the replay.
        ASSERT_EQ(zrspi_startCapture(buffer, sizeof buffer, 1), 0);
        EXPECT_EQ(ZRCONT_ioupdateTrigger(withTrigger), 0);
        EXPECT_EQ(zrcont_takeFrames(), pulse);
        ZrkoCaptureRecord first, next;
        memcpy(&first, buffer, sizeof first);
        // The entry after the first must be the end mark. Its address is all the check needs, so
        // no more than that field is copied.
        memcpy(&next, buffer + ZRKO_CAPTURE_STEP(0), sizeof next.address);
        EXPECT_EQ(first.address, withTrigger ? uint32_t(ZRKO_CAPTURE_IOUPDATE_TRIGGER) : uint32_t(ZRKO_CAPTURE_IOUPDATE));
        EXPECT_EQ(next.address, uint32_t(ZRKO_CAPTURE_END));
        ASSERT_EQ(zrspi_stopCapture(), 0);
        ASSERT_EQ(zrspi_sendCapture(buffer), 0);
        EXPECT_EQ(zrcont_takeFrames(), pulse);
    }
}

// ---- LEDs

TEST_F(ZrcontOps, TheReadyLedNeeds1EAndMovesWithTheFsOption)
{
    start();
    EXPECT_EQ(Device_enableLedReady(dev), -241);
    EXPECT_EQ(Device_enableLedError(dev), -241);
    EXPECT_EQ(Device_enableLedRemote(dev), -241);
    // The refusals must come before any write: an empty log shows that the register was not
    // touched.
    EXPECT_EQ(zrcont_takeFrames(), Lines{});

    start(k1E);
    EXPECT_EQ(Device_enableLedReady(dev), 0);
    // The frame carries the image's highest byte first: 01 50 90 is 0x015090, where 0x010000 is
    // bit 16, the ready LED on a board without FS.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 01 50 90"}));
    // Without FS, the ready LED is output LED 0.
    EXPECT_EQ(ZRCONT_getOutputLedBit(board, 0), 16);
    EXPECT_EQ(Device_disableOutputLed(dev, 0), 0);
    EXPECT_EQ(simZrcont_output(reg, SIM_ZRCONT_LED_READY), 0);
    EXPECT_EQ(Device_enableLedError(dev), 0);
    EXPECT_EQ(Device_enableLedRemote(dev), 0);
    EXPECT_EQ(Device_disableLedError(dev), 0);
    // Starting from 0x015090, output LED 0 clears bit 16 (00), the error LED sets bit 18 (04), the
    // remote LED adds bit 17 (06), and clearing the error LED leaves 02. The lower two bytes never
    // change.
    EXPECT_EQ(zrcont_takeFrames(),
              (Lines{"F f0 m0 > 00 50 90", "F f0 m0 > 04 50 90", "F f0 m0 > 06 50 90", "F f0 m0 > 02 50 90"}));

    start(kFs);
    EXPECT_EQ(Device_enableLedReady(dev), 0);
    // With FS the image has four bytes: 04 00 50 10 is 0x04005010, so the ready LED is now bit 26
    // and no longer shares a bit with output LED 0.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 04 00 50 10"}));
    EXPECT_EQ(simZrcont_output(reg, SIM_ZRCONT_LED_READY_FS), 1);
    EXPECT_EQ(Device_disableLedReady(dev), 0);
    // A client's index outside the table.
    for (uint32_t index : {8u, 0xFFFFFFFFu, 0x80000000u}) {
        EXPECT_EQ(ZRCONT_getOutputLedBit(board, index), -1);
        EXPECT_EQ(Device_enableOutputLed(dev, index), -241);
        EXPECT_EQ(Device_disableOutputLed(dev, index), -241);
    }
    // Drops the frame from switching the ready LED off, so that the next comparison sees one
    // write.
    zrcont_takeFrames();
    EXPECT_EQ(Device_enableOutputLed(dev, 5), 0);
    // Output LED 5 is bit 13 with FS: 0x5010 | 0x2000 = 0x7010, hence the 70 in the third byte.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 00 00 70 10"}));
}

TEST_F(ZrcontOps, TheOutputLedTableHoldsRowByRow)
{
    using Row = std::array<int, 8>;
    constexpr Row none = {-1, -1, -1, -1, -1, -1, -1, -1};
    // A row lists the register bit for output LEDs 0 to 7, with -1 where the board has no such
    // LED. In the codes, position 2 '6' marks HI, position 4 'V' four channels, and position 8 the
    // number of sources; the plain '0' there stands for one source. The row with both HI and FS
    // shows that HI is decided first.
    struct Case {
        const char* name;
        std::string code;
        Row bits;
    } cases[] = {
        {"HI 4-channel, 2 sources", zrcont_code({{2, '6'}, {4, 'V'}, {8, '2'}}), {16, 21, -1, -1, -1, -1, -1, -1}},
        {"HI 4-channel, 3 sources", zrcont_code({{2, '6'}, {4, 'V'}, {8, '3'}}), {16, 18, 21, 22, -1, -1, -1, -1}},
        {"HI 4-channel, 1 source", zrcont_code({{2, '6'}, {4, 'V'}}), {16, 18, 21, 22, -1, -1, -1, -1}},
        {"HI, 2 sources", zrcont_code({{2, '6'}, {8, '2'}}), {18, 22, -1, -1, -1, -1, -1, -1}},
        {"HI, 3 sources", zrcont_code({{2, '6'}, {8, '3'}}), {18, 21, 22, -1, -1, -1, -1, -1}},
        {"HI, 4 sources", zrcont_code({{2, '6'}, {8, '4'}}), {16, 18, 21, 22, -1, -1, -1, -1}},
        {"HI, 5 sources", zrcont_code({{2, '6'}, {8, '5'}}), none},
        {"HI before FS", zrcont_code({{2, '6'}, {5, 'A'}, {8, '2'}}), {18, 22, -1, -1, -1, -1, -1, -1}},
        {"FS", kFs, {16, 18, 21, 22, 23, 13, 24, 25}},
        {"1E", k1E, {16, 18, -1, -1, -1, -1, -1, -1}},
        {"older than 1E", kPlainCode, none},
    };
    powerUp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replacing the code in the configuration is enough: the lookup follows the current code,
        // so the instrument isn't powered up again for each row. The codes have the length of the
        // plain one, so they fit.
        strcpy(device_config_sn, c.code.c_str());
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(ZRCONT_getOutputLedBit(board, i), c.bits[i]) << i;
    }
}

// ---- EATT

TEST_F(ZrcontOps, EattStagesDriveTheirLinesOncePerChange)
{
    start();
    // The stored stage writes nothing; 16 stores 0 and drives line 0.
    EXPECT_EQ(ZRCONT_setEattStage(board, 0), 0);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
    EXPECT_EQ(ZRCONT_setEattStage(board, 5), 0);
    EXPECT_EQ(ZRCONT_getEattLine(board), 5);
    EXPECT_EQ(simZrcont_eattLine(reg), 5u);
    EXPECT_EQ(ZRCONT_setEattStage(board, 16), 0);
    EXPECT_EQ(ZRCONT_getEattStage(board), 0);
    EXPECT_EQ(ZRCONT_setEattStage(board, 0), 0);
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 00 5a 90", "F f0 m0 > 00 50 90"}));
    // Line bits 0..3 on register bits 9, 10, 11, 8.
    for (uint32_t line = 0; line < 16; ++line) {
        ASSERT_EQ(ZRCONT_setEattLine(board, line), 0);
        EXPECT_EQ(simZrcont_eattLine(reg), line);
        EXPECT_EQ(ZRCONT_getEattLine(board), int(line));
    }
    // The sweep may move bits 8 to 11 only. With those masked out, the rest of the image must
    // still be what the start left.
    EXPECT_EQ(simZrcont_image(reg) & ~0xF00u, 0x5090u);

    // With the stored stage at 15 the reset writes once.
    ASSERT_EQ(ZRCONT_setEattStage(board, 15), 0);
    zrcont_takeFrames();
    EXPECT_EQ(ZRCONT_resetEattLine(board), 0);
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 00 50 90"}));
}

TEST_F(ZrcontOps, PulseModulatorsMapStagesByTheirColumn)
{
    // The pairs run in order on one started board. Stage 0 is placed after another stage because
    // setting the stage already stored writes nothing, and after a start that is 0. For column
    // '3', going from 12 to 0 is therefore a real change.
    struct Case {
        char pe;
        std::vector<std::pair<int, uint32_t>> stageLine;
    } cases[] = {
        {'3', {{4, 15}, {8, 15}, {12, 15}, {0, 15}, {1, 3}, {6, 12}, {7, 0}}},
        {'4', {{1, 10}, {2, 5}, {3, 9}, {4, 6}}},
        {'A', {{1, 10}}},
        {'5', {{1, 10}, {0, 6}}},
        {'7', {{1, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pe);
        start(zrcont_code({{10, c.pe}}));
        for (auto [stage, line] : c.stageLine) {
            EXPECT_EQ(ZRCONT_setEattStage(board, stage), 0);
            EXPECT_EQ(simZrcont_eattLine(reg), line) << stage;
            EXPECT_EQ(ZRCONT_getEattStage(board), stage & 15);
        }
    }
    // Line 10: register bits 8 and 10.
    start(zrcont_code({{10, '4'}}));
    ASSERT_EQ(ZRCONT_setEattStage(board, 1), 0);
    EXPECT_EQ(simZrcont_image(reg) & 0xF00u, 0x500u);
}

// ---- pins

TEST_F(ZrcontOps, ResetIsReadThroughThePhstatusInputWhileBit19IsSet)
{
    start();
    // The two inputs get opposite values, so a read that returned the wrong one would show. They
    // are swapped further down to cover the other direction.
    simZrcont_setReset(reg, 1);
    simZrcont_setPhstatus(reg, 0);
    EXPECT_EQ(Device_getPinStateRESET(dev), 1);
    // Bit 19 is 0x08 in the highest byte: it is set for the read and cleared again afterwards, so
    // that the input carries PHSTATUS once more.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 08 50 90", "F f0 m0 > 00 50 90"}));
    int reads = 0;
    for (const RtdmTraceEntry& e : rtdm_trace())
        reads += e.call == 'i' && e.request == ZRKO_IOC_READ_PHSTATUS;
    // One RESET query makes one request to the driver, and it uses the PHSTATUS request since both
    // signals share the input.
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(Device_getPinStatePHSTATUS(dev), 0);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});

    simZrcont_setReset(reg, 0);
    simZrcont_setPhstatus(reg, 1);
    EXPECT_EQ(Device_getPinStateRESET(dev), 0);
    EXPECT_EQ(Device_getPinStatePHSTATUS(dev), 1);

    // The reference lock pins and the raw status.
    soc_setInput('B', 11, 1);
    soc_setInput('B', 13, 0);
    EXPECT_EQ(ZRCONT_getPinStateREF_LD(), 1);
    EXPECT_EQ(ZRCONT_getPinStateREF_LD_FILT(), 0);
    EXPECT_EQ(ZRCONT_getPinStateREF_LD_FILT_bus0(), 0);
    EXPECT_EQ(ZRCONT_getStatus(), 1);

    // A failed read is 0 with a debug line; the raw status keeps its -1.
    simZrcont_setReset(reg, 1);
    kernel_failUserCopies(1);
    std::string out = sim_debugOutput([&] { EXPECT_EQ(Device_getPinStatePHSTATUS(dev), 0); });
    EXPECT_NE(out.find("ZRCONT_getPinStatePHSTATUS(): reading the pin failed\n"), std::string::npos);
    zrcont_takeFrames();
    zrspiClose();
    EXPECT_EQ(Device_getPinStateRESET(dev), 0);
    EXPECT_EQ(Device_getPinStatePHSTATUS(dev), 0);
    EXPECT_EQ(ZRCONT_getPinStateREF_LD(), 0);
    EXPECT_EQ(ZRCONT_getStatus(), -1);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
}

TEST_F(ZrcontOps, WithFsTheLockPinsAreFpgaBitsAndAFailedReadIsZero)
{
    // Both pins are held high, so the zeros expected below prove that the values come from the
    // FPGA status and not from the pins.
    start(kFs);
    soc_setInput('B', 11, 1);
    soc_setInput('B', 13, 1);
    // The FPGA's status bits 20 and 19, not the pins.
    SimFsFpga* fpga = sim_instrument_chip<SimFsFpga>(simFsFpga_model);
    ASSERT_NE(fpga, nullptr);
    simFsFpga_setStatus(fpga, 1u << 20);
    EXPECT_EQ(ZRCONT_getPinStateREF_LD(), 1);
    EXPECT_EQ(ZRCONT_getPinStateREF_LD_FILT(), 0);
    simFsFpga_setStatus(fpga, 1u << 19);
    EXPECT_EQ(ZRCONT_getPinStateREF_LD(), 0);
    EXPECT_EQ(ZRCONT_getPinStateREF_LD_FILT(), 1);
    // Two failures, one for each getter. Bit 19 is still set, so without the failure the filtered
    // lock would read 1.
    simFsFpga_failReads(fpga, 2);
    EXPECT_EQ(ZRCONT_getPinStateREF_LD(), 0);
    EXPECT_EQ(ZRCONT_getPinStateREF_LD_FILT(), 0);
    EXPECT_EQ(ZRCONT_getStatus(), 1);
}

// ---- fan, temperature, boot delay, battery

TEST_F(ZrcontOps, TheFanNeeds1FAndFollowsItsGenerationsPolarity)
{
    start(k1F);
    EXPECT_DOUBLE_EQ(Device_getFanDac(dev), 1.0);  // a cold start: wiper 0
    EXPECT_EQ(Device_isFanEnabled(dev), 0);
    EXPECT_EQ(Device_enableFan(dev), 0);
    EXPECT_EQ(simZrcont_output(reg, SIM_ZRCONT_FAN), 1);
    EXPECT_EQ(board->fanAuto, 0);
    EXPECT_EQ(Device_isFanEnabled(dev), 1);
    EXPECT_EQ(Device_setFanDac(dev, 0.5), 0);
    // RF is on since the start (the measurement's reference selection).
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 11 50 90", "F f1 m0 > 00 3f"}));
    EXPECT_DOUBLE_EQ(Device_getFanDac(dev), 1.0 - 63.0 / 127.0);
    // The chip driver holds the ratio to 0..1.
    EXPECT_EQ(ZRCONT_setFanDac(board, -3.0), 0);
    // -3.0 is held at ratio 0, which is the far end of the wiper, 127 or 7f.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f1 m0 > 00 7f"}));
    EXPECT_EQ(Device_disableFan(dev), 0);
    EXPECT_EQ(Device_isFanEnabled(dev), 0);
    EXPECT_EQ(ZRCONT_enableFan_imm(board), 0);
    EXPECT_EQ(ZRCONT_disableFan_imm(board), 0);
    // The plain and the immediate calls move the same bit 20: off (01), on (11), off (01).
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 01 50 90", "F f0 m0 > 11 50 90", "F f0 m0 > 01 50 90"}));

    // Fan test flag on every board; reported from 1F.
    EXPECT_EQ(Device_enableFanTest(dev), 0);
    EXPECT_EQ(Device_isFanTestEnabled(dev), 1);
    EXPECT_EQ(Device_disableFanTest(dev), 0);
    EXPECT_EQ(Device_isFanTestEnabled(dev), 0);
    EXPECT_EQ(ZRCONT_isFanAuto(board), 0);

    start(kFs2D);
    EXPECT_EQ(Device_isFanEnabled(dev), 1);  // bit 20 clear runs the fan
    EXPECT_EQ(Device_disableFan(dev), 0);
    // On this board the register bit is the inverse of the fan state, so disabling sets it and
    // enabling clears it, while the getter still reports the fan and not the bit.
    EXPECT_EQ(simZrcont_output(reg, SIM_ZRCONT_FAN), 1);
    EXPECT_EQ(Device_enableFan(dev), 0);
    EXPECT_EQ(simZrcont_output(reg, SIM_ZRCONT_FAN), 0);
    EXPECT_EQ(Device_isFanEnabled(dev), 1);

    start(k1E);
    EXPECT_EQ(Device_setFanDac(dev, 0.5), -241);
    EXPECT_EQ(Device_enableFan(dev), -241);
    EXPECT_EQ(Device_disableFan(dev), -241);
    EXPECT_EQ(ZRCONT_enableFan(board), -241);
    // -1.0 lies outside the ratio's range of 0 to 1, so a caller can tell a missing fan drive from
    // a stopped one.
    EXPECT_DOUBLE_EQ(Device_getFanDac(dev), -1.0);
    EXPECT_EQ(Device_isFanEnabled(dev), 0);
    EXPECT_EQ(Device_enableFanTest(dev), 0);
    EXPECT_EQ(Device_isFanTestEnabled(dev), 0);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
}

TEST_F(ZrcontOps, TemperatureAndBootDelay)
{
    start();
    EXPECT_FLOAT_EQ(ZRCONT_getTemperature(board), 25.0f);
    simTc77_setTemperature(sim_instrument_chip<SimTc77>(simTc77_model, 0xF6), 0xF6, -12.5);
    EXPECT_FLOAT_EQ(ZRCONT_getTemperature_async(board), -12.5f);
    // The temperature is the word without its three low bits, in steps of 0.0625. 0x0C87 >> 3 is
    // 400, or 25.0. 0xF9C7 >> 3 is 7992, which as a 13-bit signed number is -200, or -12.5.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f6 m0 < 0c 87", "F f6 m0 < f9 c7"}));

    EXPECT_EQ(Device_setBootDelay(dev, 12.5), 0);
    EXPECT_DOUBLE_EQ(Device_getBootDelay(dev), 12.5);
}

TEST_F(ZrcontOps, TheBatteryAveragesTwentyReadsAndCountsAllOnesAsZero)
{
    const std::string battery = zrcont_code({{9, '1'}});
    // The reading is bits 3 to 12 of the word, on a scale of 9.9 V to 1024. 0x1FF8 >> 3 is 1023,
    // about 9.89 V; 0xE00F >> 3 is 0x1C01, whose low ten bits are 1. All ones counts as 0 but
    // still takes part in the average, so ten good words out of twenty give half the voltage,
    // about 4.945.
    struct Case {
        const char* name;
        uint16_t word;
        int count;  // words of this value, then all ones
        bool locked;
        float volts;
    } cases[] = {
        {"code 1023", 0x1FF8, 20, false, float(9.9 * 1023 / 1024)},
        {"the three low bits and the top bits ignored", 0xE00F, 20, false, float(9.9 * 1 / 1024)},
        {"all ones", 0xFFFF, 20, false, 0.0f},
        {"half the words all ones", 0x1FF8, 10, false, float(9.9 * 1023 / 1024 / 2)},
        {"failed receives", 0x1FF8, 20, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        powerUp(battery);
        SimBatteryAdc* adc = simBatteryAdc_attached();
        ASSERT_NE(adc, nullptr);
        simBatteryAdc_queue(adc, c.word, c.count);
        // With the lock held the receives fail. The queue still has good words, yet the result
        // must be 0 V and the ADC must see no frame.
        if (c.locked)
            zrspiLock();
        EXPECT_NEAR(ZRCONT_getBatteryVoltage(), c.volts, 1e-5);
        zrspiUnlock();
        EXPECT_EQ(simBatteryAdc_frames(adc), c.locked ? 0 : 20);
    }
    // The ADC's word, most significant byte first.
    powerUp(battery);
    // One queued word, then all ones: the first and the last of the twenty frames show both the
    // byte order and the switch to the idle value.
    simBatteryAdc_queue(simBatteryAdc_attached(), 0x1FF8);
    ZRCONT_getBatteryVoltage();
    Lines frames = zrcont_takeFrames();
    ASSERT_EQ(frames.size(), 20u);
    EXPECT_EQ(frames.front(), "F spi0 m8 < 1f f8");
    EXPECT_EQ(frames.back(), "F spi0 m8 < ff ff");

    // No battery: nothing read.
    powerUp();
    EXPECT_EQ(ZRCONT_getBatteryVoltage(), 0.0f);
    // The simulated ADC is attached here too; it is the code without the battery option that keeps
    // it from being read.
    EXPECT_EQ(simBatteryAdc_frames(simBatteryAdc_attached()), 0);
}

TEST_F(ZrcontOps, DcdcUmodamAndTheUserConverters)
{
    start();
    EXPECT_EQ(ZRCONT_isDcdcEnabled(board), 1);
    EXPECT_EQ(ZRCONT_isUmodamSourceLfg(board), 1);
    EXPECT_EQ(ZRCONT_disableDcdc(board), 0);
    EXPECT_EQ(ZRCONT_selectUmodamSourceExternal(board), 0);
    EXPECT_EQ(ZRCONT_isDcdcEnabled(board), 0);
    EXPECT_EQ(ZRCONT_isUmodamSourceExternal(board), 1);
    EXPECT_EQ(ZRCONT_isUmodamSourceLfg(board), 0);
    // Starting from 0x5090, switching the DC-DC off clears bit 12 (0x4090) and choosing the
    // external source clears bit 14 (0x0090).
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 00 40 90", "F f0 m0 > 00 00 90"}));
    EXPECT_EQ(ZRCONT_getQatt(board), nullptr);

    simAd7680_setValue(sim_instrument_chip<SimAd7680>(simAd7680_model, 0xF3), 0xF3, 0xBEEF);
    EXPECT_EQ(ZRCONT_getUserInputAdcValue(board), 0xBEEF);
    start(k1E);
    EXPECT_EQ(ZRCONT_setUserOutputDac(board, 0x1234), 0);
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f3 m1 > 12 34"}));
}

// ---- failed writes and the lock

// Every bit operation reports the write it could not make (the image keeps
// the new bits for the next write).
TEST_F(ZrcontOps, AFailedWriteIsReportedByEveryOperation)
{
    // The table holds plain function pointers. Lambdas without captures convert to that type and
    // supply the fixed arguments. The EATT stage is 3 because the stored stage 0 would make no
    // write and so could not fail.
    struct Case {
        const char* name;
        int (*op)(ZrcontBoard*);
    } cases[] = {
        {"RF on", [](ZrcontBoard* b) { return ZRCONT_enableRF(b); }},
        {"RF off", [](ZrcontBoard* b) { return ZRCONT_disableRF(b); }},
        {"remote LED", ZRCONT_enableLedRemote},
        {"error LED", ZRCONT_disableLedError},
        {"ready LED", ZRCONT_enableLedReady},
        {"output LED", [](ZrcontBoard* b) { return ZRCONT_enableOutputLed(b, 1); }},
        {"fan", ZRCONT_enableFan},
        {"fan now", ZRCONT_disableFan_imm},
        {"fan drive", [](ZrcontBoard* b) { return ZRCONT_setFanDac(b, 0.25); }},
        {"EATT stage", [](ZrcontBoard* b) { return ZRCONT_setEattStage(b, 3); }},
        {"EATT line", [](ZrcontBoard* b) { return ZRCONT_setEattLine(b, 7); }},
        {"EATT reset", ZRCONT_resetEattLine},
        {"DC-DC", ZRCONT_disableDcdc},
        {"UMOD/AM", ZRCONT_selectUmodamSourceExternal},
        {"FCPort 8", [](ZrcontBoard* b) { return ZRCONT_setFcp8BitOutput(b, 0x1A1); }},
        {"FCPort 16", [](ZrcontBoard* b) { return ZRCONT_setFcp16BitOutput(b, 0x3FFFF); }},
    };
    // A 1F board, since the fan and ready LED operations would return -241 on an older one before
    // reaching the write.
    start(k1F);
    zrspiLock();
    for (const Case& c : cases)
        EXPECT_EQ(c.op(board), -200) << c.name;
    EXPECT_EQ(Device_enableLedRemote(dev), -200);
    EXPECT_EQ(Device_getPinStateRESET(dev), 0);
    zrspiUnlock();
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
    // The image kept the changes: the next write sends them.
    EXPECT_EQ(ZRCONT_enableLedError(board), 0);
    // Switching the error LED sends the whole image, so the remote LED, whose own write failed,
    // lights up as well.
    EXPECT_EQ(simZrcont_image(reg), recordImage());
    EXPECT_EQ(simZrcont_output(reg, SIM_ZRCONT_LED_REMOTE), 1);
}

// One thread toggles the error LED, another the RF output: each change is
// made and written under the board's lock, so the register ends as the
// record says.
TEST_F(ZrcontOps, TwoThreadsSwitchingBitsLoseNone)
{
    // Must be asked before the start, which may create the measurement thread. Asked later, the
    // answer would always be that it exists, and the two extra writes would be missed in the
    // count.
    bool firstMeasurementStart = !measure_threadExists();
    start(k1E);
    constexpr int kToggles = 1000;
    std::thread led([&] {
        // Even passes switch on and odd ones off. The count is even, so the last pass, 999,
        // switches off, and the final state doesn't depend on how the threads interleave.
        for (int i = 0; i < kToggles; ++i)
            (i % 2 ? Device_disableLedError : Device_enableLedError)(dev);
    });
    std::thread rf([&] {
        for (int i = 0; i < kToggles; ++i)
            (i % 2 ? ZRCONT_disableRF : ZRCONT_enableRF)(board);
    });
    led.join();
    rf.join();
    // Compared after both joins, when neither thread can still change the record or the register.
    EXPECT_EQ(simZrcont_image(reg), recordImage());
    // The ready LED (0x10000) is on since the start's self test passed, the
    // LF generator powered down (0x10); the start wrote its own 6, the
    // function output's 8, the ready LED and, at the measurement engine's
    // first start in the process, RF on twice from its reference selection.
    EXPECT_EQ(recordImage(), 0x15010u);
    // The toggles make 2000 writes and the start 6 + 8 + 1 = 15, so 2015 in all, or 2017 when this
    // test is the first to start the measurement engine. A toggle that skipped its write would
    // lower the count even if the final image were right.
    EXPECT_EQ(simZrcont_writes(reg), 2 * kToggles + 15 + (firstMeasurementStart ? 2 : 0));
}

}  // namespace

// DACs: AD5760, AD5640/AD5660, AD5643 and AD5432. Golden frames per family,
// then failed writes (results, error blocks, shadows kept and resent).
#include <string>

#include <gtest/gtest.h>

#include "chip_bus.h"
#include "hw/chips/ad5432.h"
#include "hw/chips/ad5640.h"
#include "hw/chips/ad5643.h"
#include "hw/chips/ad5760.h"

namespace {

using Lines = std::vector<std::string>;

// Every setter sends its frame even when the image is unchanged, as the repeated 20 00 3e in the
// first row shows. Rows with init as setup list only the frames of their own calls.
TEST(Ad5760Golden, Frames)
{
    auto init = [](Ad5760Chip& r) { AD5760_init(&r, 0xA7); };
    std::vector<GoldenRow<Ad5760Chip>> rows = {
        {"init: binary format, SDO off, output to ground", nullptr,
         [](Ad5760Chip& r) {
             EXPECT_EQ(AD5760_init(&r, 0xA7), 0);
             // The image is the whole 24-bit frame, with the register number 2 in the top four
             // bits; the frames show bit 5 being added, 0x1e to 0x3e.
             EXPECT_EQ(r.control, 0x20003Eu);
             // The slave word holds more than the address: 0xA7 in the low byte and bit 15 set.
             // The log shows only a7.
             EXPECT_EQ(r.slave, 0x80A7u);
         },
         {"F a7 m1 > 20 00 1e", "F a7 m1 > 20 00 3e", "F a7 m1 > 20 00 3e"}},
        {"output to the DAC, then three-state", init,
         [](Ad5760Chip& r) {
             // From 0x3e this clears bits 2 and 3, giving 0x32; the three-state call then sets bit
             // 3 alone, giving 0x3a.
             EXPECT_EQ(AD5760_setOutputDac(&r), 0);
             EXPECT_EQ(AD5760_setOutputHiZ(&r), 0);
         },
         {"F a7 m1 > 20 00 32", "F a7 m1 > 20 00 3a"}},
        {"full scale: DAC word, then load", init,
         [](Ad5760Chip& r) {
             // The code sits four bits up under register number 1: 0xFFFF becomes 0x1FFFF0. A
             // second frame, 0x400001, loads it.
             EXPECT_EQ(AD5760_setValue(&r, 0xFFFF), 0);
             EXPECT_EQ(AD5760_getValue(&r), 0xFFFFu);
         },
         {"F a7 m1 > 1f ff f0", "F a7 m1 > 40 00 01"}},
        {"a code, then the reset pulse", init,
         [](Ad5760Chip& r) {
             // 13132 is 0x334C, so the DAC word is 0x1334C0.
             EXPECT_EQ(AD5760_setValue(&r, 13132), 0);
             EXPECT_EQ(AD5760_reset(&r), 0);
             // The pulse sends 0x400004 and then 0x400000. The load bit of the frame before is not
             // carried into it, and the image ends with the reset bit cleared.
             EXPECT_EQ(r.swControl, 0x400000u);
         },
         {"F a7 m1 > 13 34 c0", "F a7 m1 > 40 00 01", "F a7 m1 > 40 00 04", "F a7 m1 > 40 00 00"}},
    };
    chipbus_runGolden(rows, {{0xA7, 1}});
}

// One record type serves both chips; the init function decides the frame length, the scaling and
// the place of the mode bits.
TEST(Ad5640Golden, Frames)
{
    auto init5640 = [](Ad5640Chip& r) { AD5640_init(&r, 0xF3, 1); };
    auto init5660 = [](Ad5640Chip& r) { AD5660_init(&r, 0xF3, 1); };
    std::vector<GoldenRow<Ad5640Chip>> rows = {
        {"AD5640: init to 0, a code, power-down mode 3 above it", nullptr,
         [](Ad5640Chip& r) {
             EXPECT_EQ(AD5640_init(&r, 0xF3, 1), 0);
             EXPECT_EQ(AD5640_setValue(&r, 0x1234), 0);
             // Mode 3 goes to bits 15-14: 3 << 14 is 0xC000, and with 0x1234 below it the image is
             // 0xD234. The getter returns the image with its mode bits, not the bare code.
             EXPECT_EQ(AD5640_setOpMode(&r, 3), 0);
             EXPECT_EQ(AD5640_getValue(&r), 0xD234u);
         },
         {"F f3 m1 > 00 00", "F f3 m1 > 12 34", "F f3 m1 > d2 34"}},
        {"AD5640: a code past 14 bits is held to 0x3FFF", init5640,
         [](Ad5640Chip& r) { EXPECT_EQ(AD5640_setValue(&r, 0x5000), 0); }, {"F f3 m1 > 3f ff"}},
        {"AD5660: 14-bit units times 4 in 3 bytes, power-down at bits 17-16", init5660,
         [](Ad5640Chip& r) {
             // 0x3FFF times 4 is 0xFFFC, which leaves bits 17-16 free; mode 1 then adds 0x010000,
             // so the first byte changes from 00 to 01.
             EXPECT_EQ(AD5640_setValue(&r, 0x3FFF), 0);
             EXPECT_EQ(AD5640_setOpMode(&r, 1), 0);
         },
         {"F f3 m1 > 00 ff fc", "F f3 m1 > 01 ff fc"}},
    };
    chipbus_runGolden(rows, {{0xF3, 1}});

    // Configuration 8: every write goes out with mode 8 | 1.
    std::vector<GoldenRow<Ad5640Chip>> configured = {
        {"AD5640: configuration 8 sets the output to zero with clock 9", init5640,
         [](Ad5640Chip& r) { EXPECT_EQ(AD5640_setSpiConfiguration(&r, 8), 0); }, {"F f3 m9 > 00 00"}},
    };
    // A separate run, because the expected digit is given per run and this address must now show 9
    // instead of 1. The setup's own frame is cleared before the check.
    chipbus_runGolden(configured, {{0xF3, 9}});
}

// The driver remembers the last code per channel and skips a repeated one, so these rows cover
// both when a frame goes out and when it must not.
TEST(Ad5643Golden, Frames)
{
    auto init = [](Ad5643Chip& r) { AD5643_init(&r, 0xA2); };
    std::vector<GoldenRow<Ad5643Chip>> rows = {
        {"init: reset, internal reference, both channels 0", nullptr,
         [](Ad5643Chip& r) { EXPECT_EQ(AD5643_init(&r, 0xA2), 0); },
         {"F a2 m1 > 28 00 01", "F a2 m1 > 38 00 01", "F a2 m1 > 18 00 00", "F a2 m1 > 19 00 00"}},
        {"the same code twice is sent once", init,
         [](Ad5643Chip& r) {
             // 100 times 4 is 400, or 0x190, sent under command byte 0x18 for channel 0. The
             // second call finds the same code, sends nothing and still returns 0.
             EXPECT_EQ(AD5643_setValue(&r, 100, 0), 0);
             EXPECT_EQ(AD5643_setValue(&r, 100, 0), 0);
             EXPECT_EQ(AD5643_getValue(&r, 0), 100u);
         },
         {"F a2 m1 > 18 01 90"}},
        {"invalidate forces the next set", init,
         [](Ad5643Chip& r) {
             AD5643_setValue(&r, 100, 0);
             // Removes the first set's frame, so the one expected line can come only from the set
             // after the invalidate.
             chipbus::clearLog();
             AD5643_invalidate(&r);
             EXPECT_EQ(AD5643_setValue(&r, 100, 0), 0);
         },
         {"F a2 m1 > 18 01 90"}},
        {"channel B held to 14 bits; power up B, power down A", init,
         [](Ad5643Chip& r) {
             // 0x5000 is held to 0x3FFF, and times 4 that is 0xFFFC. Channel 1 turns the command
             // byte 0x18 into 0x19.
             EXPECT_EQ(AD5643_setValue(&r, 0x5000, 1), 0);
             // Arguments are mode, then channel. The channel becomes a bit mask: channel 1 gives
             // 0x02, and mode 1 on channel 0 gives 0x30 with bit 0, 0x31.
             EXPECT_EQ(AD5643_setOperatingMode(&r, 0, 1), 0);
             EXPECT_EQ(AD5643_setOperatingMode(&r, 1, 0), 0);
         },
         {"F a2 m1 > 19 ff fc", "F a2 m1 > 20 00 02", "F a2 m1 > 20 00 31"}},
        {"an unknown operating mode is refused without a frame", init,
         [](Ad5643Chip& r) {
             int rc = 0;
             // The address in the message is the whole slave word in decimal: 32930 is 0x80A2, not
             // the bare 0xA2.
             std::string err = chipbus_stderr([&] { rc = AD5643_setOperatingMode(&r, 2, 0); });
             EXPECT_EQ(rc, -200);
             EXPECT_EQ(err, "ERROR - writing mode failed for: AD5643\n" + chipbus_icLine(&r) + "\taddress: 32930\n");
         },
         {}},
    };
    chipbus_runGolden(rows, {{0xA2, 1}});
}

// The ten-bit code is shifted up by two under command 1: 1023 gives 0x1FFC. 1024 is out of range,
// returns 0 all the same, and leaves both the output and the stored 1023 alone.
TEST(Ad5432Golden, Frames)
{
    std::vector<GoldenRow<Ad5432Chip>> rows = {
        {"init: daisy chain off, code 0; 1023 loaded; 1024 sends nothing", nullptr,
         [](Ad5432Chip& r) {
             EXPECT_EQ(AD5432_init(&r, 0xF5, 0), 0);
             EXPECT_EQ(AD5432_setValue(&r, 1023), 0);
             EXPECT_EQ(AD5432_setValue(&r, 1024), 0);
             EXPECT_EQ(AD5432_getValue(&r), 1023u);
         },
         {"F f5 m1 > 90 00", "F f5 m1 > 10 00", "F f5 m1 > 1f fc"}},
    };
    chipbus_runGolden(rows, {{0xF5, 1}});
}

// No clock digits are declared here, so a wrong digit shows up only through the "m1" in the
// compared log lines.
class DacTest : public ChipBusTest {};

TEST_F(DacTest, Ad5640FailedWritePrintsTheBlockAndResendsTheImage)
{
    Ad5640Chip r{};
    AD5640_init(&r, 0xF3, 2);
    chipbus::clearLog();
    chipbus::failTransfers(true);
    int rc = 0;
    std::string err = chipbus_stderr([&] { rc = AD5640_setValue(&r, 0x1234); });
    EXPECT_EQ(rc, -200);
    EXPECT_EQ(err, "ERROR - writing value failed for: AD5640\n" + chipbus_icLine(&r) + "\tboard: 2\n\taddress: 243\n");
    // The image takes the new code before the write, so it differs from the chip until a later
    // write succeeds.
    EXPECT_EQ(AD5640_getValue(&r), 0x1234u);
    // Fails as well but still changes the image: 2 << 14 is 0x8000, and with 0x1234 that makes
    // 0x9234.
    chipbus_stderr([&] { EXPECT_EQ(AD5640_setOpMode(&r, 2), -200); });
    chipbus::failTransfers(false);
    // Sends the image as it stands, so both failed changes arrive in one frame. The failed
    // transfers themselves left no log line.
    EXPECT_EQ(AD5640_writeValue(&r), 0);
    EXPECT_EQ(chipbus::log(), Lines{"F f3 m1 > 92 34"});
}

// Setting a value and resetting take two writes each, and both report -200 when their transfers
// fail.
TEST_F(DacTest, Ad5760FailedWriteGivesTheFirstFailure)
{
    Ad5760Chip r{};
    AD5760_init(&r, 0xA7);
    chipbus::clearLog();
    chipbus::failTransfers(true);
    EXPECT_EQ(AD5760_setValue(&r, 0x1234), -200);
    EXPECT_EQ(AD5760_reset(&r), -200);
    EXPECT_EQ(AD5760_getValue(&r), 0x1234u);
    // The reset bit ends cleared although its writes failed, so a later software-control write
    // would not hold the chip in reset.
    EXPECT_EQ(r.swControl, 0x400000u);
    chipbus::failTransfers(false);
    // r.dac is a ready frame: 0x1234 shifted up by four under register number 1, 0x112340.
    EXPECT_EQ(AD5760_writeRegister(&r, r.dac), 0);
    EXPECT_EQ(chipbus::log(), Lines{"F a7 m1 > 11 23 40"});
}

TEST_F(DacTest, Ad5760SpiClockKeepsTheAddress)
{
    Ad5760Chip r{};
    AD5760_init(&r, 0xA7);
    chipbus::clearLog();
    // Returns the record, not a status.
    EXPECT_EQ(AD5760_setSpiClock(&r, 13), &r);
    // The clock setting occupies bits 20-18 of the slave word, and 13 is stored there as 5. The
    // mask on the next line covers bits 17-0, proving that address and flag bits are untouched.
    EXPECT_EQ((r.slave >> 18) & 7, 5u);
    EXPECT_EQ(r.slave & 0x3FFFF, 0x80A7u);
    AD5760_setOutputDac(&r);
    EXPECT_EQ(chipbus::log(), Lines{"F a7 m1 > 20 00 32"});
}

TEST_F(DacTest, Ad5643FailedWriteForgetsTheChannelCode)
{
    Ad5643Chip r{};
    AD5643_init(&r, 0xA2);
    chipbus::clearLog();
    chipbus::failTransfers(true);
    int rc = 0;
    std::string err = chipbus_stderr([&] { rc = AD5643_setValue(&r, 100, 0); });
    EXPECT_EQ(rc, -200);
    EXPECT_EQ(err, "ERROR - writing value failed for: AD5643\n" + chipbus_icLine(&r) + "\taddress: 32930\n");
    chipbus::failTransfers(false);
    // The failed write must drop the remembered code; otherwise this retry of the same 100 would
    // count as already sent. Once it succeeds, the third set is skipped, hence one line.
    EXPECT_EQ(AD5643_setValue(&r, 100, 0), 0);
    EXPECT_EQ(AD5643_setValue(&r, 100, 0), 0);
    EXPECT_EQ(chipbus::log(), Lines{"F a2 m1 > 18 01 90"});
}

TEST_F(DacTest, Ad5643WithoutListenerWritesEverySet)
{
    Ad5643Chip r{};
    EXPECT_EQ(AD5643_init_unregistered(&r, 0xA2), 0);
    // Bit 15 is clear here, while AD5643_init gives 0x80A2.
    EXPECT_EQ(r.slave, 0xA2u);
    chipbus::clearLog();
    // Without the listener a repeated code is not skipped: 7 times 4 is 0x1c, and it goes out
    // twice.
    AD5643_setValue(&r, 7, 1);
    AD5643_setValue(&r, 7, 1);
    // Uses command byte 0x00, where a set of channel 0 uses 0x18. The calibration set after it is
    // only stored and adds no frame.
    AD5643_writeValue(&r, 7, 0);
    AD5643_setCalSet(&r, 1234, 1);
    EXPECT_EQ(AD5643_getCalSet(&r, 1), 1234u);
    EXPECT_EQ(chipbus::log(), (Lines{"F a2 m1 > 19 00 1c", "F a2 m1 > 19 00 1c", "F a2 m1 > 00 00 1c"}));
}

TEST_F(DacTest, Ad5432FailedWriteReturns200)
{
    Ad5432Chip r{};
    AD5432_init(&r, 0xF5, 4);
    chipbus::clearLog();
    chipbus::failTransfers(true);
    int rc = 0;
    std::string err = chipbus_stderr([&] { rc = AD5432_setValue(&r, 512); });
    EXPECT_EQ(rc, -200);
    EXPECT_EQ(err, "ERROR - writing value failed for: AD5432\n" + chipbus_icLine(&r) + "\tboard: 4\n\taddress: 245\n");
    EXPECT_EQ(AD5432_getValue(&r), 512u);
    chipbus::failTransfers(false);
    EXPECT_EQ(AD5432_writeValue(&r), 0);
    // 512 shifted up by two is 0x800, and with command 1 that makes 0x1800.
    EXPECT_EQ(chipbus::log(), Lines{"F f5 m1 > 18 00"});
}

TEST_F(DacTest, PrintInfo)
{
    Ad5640Chip dac{};
    AD5660_init(&dac, 0xF3, 1);
    AD5640_setValue(&dac, 0x3FFF);
    // Mode 2 is in the image above bit 15, but the printed value is 0xFFFC, without the mode bits.
    AD5640_setOpMode(&dac, 2);
    Ad5643Chip dual{};
    AD5643_init(&dual, 0xA2);
    AD5643_setValue(&dual, 0x123, 1);
    char head[64];
    // Built with the same %p conversion, because the text of a pointer depends on the platform and
    // the record's address.
    snprintf(head, sizeof head, "AD5640: %p\n", static_cast<void*>(&dac));
    EXPECT_EQ(chipbus_stdout([&] { AD5640_printInfo(&dac); }),
              std::string(head) + "\tboard = 1\n\taddress = 243\n\tvalue = 0xFFFC\n\n");
    snprintf(head, sizeof head, "AD5643: %p\n", static_cast<void*>(&dual));
    // Codes print as they were set, 0x123, while the AD5660 above prints its code already
    // multiplied by 4. The address is again the whole slave word.
    EXPECT_EQ(chipbus_stdout([&] { AD5643_printInfo(&dual); }),
              std::string(head) + "\taddress = 32930\n\tvalue[0] = 0x0\n\tvalue[1] = 0x123\n\n");
}

}  // namespace

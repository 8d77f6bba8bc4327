// Shift registers: the golden frames of both kinds, the count limits, the
// printouts and a failed write or read.
#include <string>

#include <gtest/gtest.h>

#include "chip_bus.h"
#include "core/zrdebug.h"
#include "hw/chips/shift_register.h"
#include "kmod/zrko_ioctl.h"
#include "platform/rtdm.h"

namespace {

// A golden row works on one object, so both kinds of register are held together. Each row uses
// only one of them.
struct Registers {
    ShiftRegisterIn in;
    ShiftRegisterOut out;
};

TEST(ShiftRegisterGolden, Frames)
{
    std::vector<GoldenRow<Registers>> rows = {
        {"SRI 3 bytes: init, bit 17 is bit 1 of the byte sent first", nullptr,
         [](Registers& r) {
             // A null initial image means all zeros, and init sends it at once. Bit 17 lies in
             // byte 17 / 8 = 2 at bit 17 % 8 = 1; the highest byte leaves first, so the 02 leads.
             EXPECT_EQ(SRI_init(&r.in, 0xA0, nullptr, 3), 0);
             EXPECT_EQ(SRI_setBit(&r.in, 17), 0);
         },
         {"F a0 m0 > 00 00 00", "F a0 m0 > 02 00 00"}},
        {"SRI 9 bytes: presets applied in one frame, image[8] first",
         [](Registers& r) { SRI_init(&r.in, 0xA0, nullptr, 9); },
         [](Registers& r) {
             // Bits 41 and 47 share byte 5 (02 | 80 = 82), and 36 and 37 share byte 4 (30). The
             // presets send nothing themselves, so seven changes cost a single frame.
             for (uint32_t bit : {0, 23, 30, 36, 37, 41, 47})
                 SRI_presetSetBit(&r.in, bit);
             EXPECT_EQ(SRI_applyPreset(&r.in), 0);
         },
         {"F a0 m0 > 00 00 00 82 30 40 80 00 01"}},
        {"SRI 8 bytes: a 64-bit value, byte 0 least significant",
         [](Registers& r) { SRI_init(&r.in, 0xA0, nullptr, 8); },
         [](Registers& r) {
             EXPECT_EQ(SRI_setValue(&r.in, 0x0102030405060708), 0);
             EXPECT_EQ(SRI_getValue(&r.in), 0x0102030405060708u);
         },
         {"F a0 m0 > 01 02 03 04 05 06 07 08"}},
        {"SRI: a byte past the count and bit 128 change and send nothing",
         [](Registers& r) { SRI_init(&r.in, 0xA0, nullptr, 3); },
         [](Registers& r) {
             // Byte 3 lies inside the 16-byte image but past the count of 3, while bit 128 is the
             // first one outside the image. Both are ignored without an error, so a return of 0
             // does not prove that anything was written.
             EXPECT_EQ(SRI_changeByte(&r.in, 3, 0xFF, 0xFF), 0);
             SRI_presetSetBit(&r.in, 128);
             EXPECT_EQ(SRI_getValue(&r.in), 0u);
             EXPECT_EQ(r.in.image[3], 0);
             EXPECT_EQ(SRI_getBit(&r.in, 128), 0);
             EXPECT_EQ(SRI_getBit(&r.in, 200), 0);
         },
         {}},
        {"SRO 1 byte: one read per call, unshifted is shifted by one",
         [](Registers& r) { SRO_init(&r.out, 0xF8, 0, 1); },
         [](Registers& r) {
             // Two bytes are queued because each getter does a read of its own. The second returns
             // 0xA5 >> 1 = 0x52.
             chipbus::answer(0xF8, {0xA5, 0xA5});
             EXPECT_EQ(SRO_getValue64(&r.out), 0xA5u);
             EXPECT_EQ(SRO_getValue64_unshifted(&r.out), 0x52u);
         },
         {"F f8 m0 < a5", "F f8 m0 < a5"}},
        {"SRO 2 bytes: the first byte received is the most significant",
         [](Registers& r) { SRO_init(&r.out, 0xF8, 0, 2); },
         [](Registers& r) {
             chipbus::answer(0xF8, {0x12, 0x34});
             EXPECT_EQ(SRO_getValue64(&r.out), 0x1234u);
         },
         {"F f8 m0 < 12 34"}},
    };
    chipbus_runGolden(rows, {{0xA0, 0}, {0xF8, 0}});
}

// GoogleTest builds a new fixture for each test, so both registers start zeroed and no image
// carries over.
class ShiftRegisterTest : public ChipBusTest {
protected:
    ShiftRegisterIn in{};
    ShiftRegisterOut out{};
};

TEST_F(ShiftRegisterTest, InitCutsMoreThanSixteenBytes)
{
    // The array is longer than the limit on purpose: initial[15] = 0x10 has to lead the frame and
    // the last four values must not appear. Init still returns 0, so only the printout and the
    // count show the cut.
    uint8_t initial[20];
    for (int i = 0; i < 20; ++i)
        initial[i] = uint8_t(i + 1);
    std::string printed = chipbus_stdout([&] { EXPECT_EQ(SRI_init(&in, 0xA0, initial, 20), 0); });
    EXPECT_EQ(printed,
              "SRI_init() error: can not handle more than 16 bits (20 requested)\n"
              "SRI_init() error: will handle lower 16 bits only and ignore others\n");
    EXPECT_EQ(in.count, 16u);
    EXPECT_EQ(chipbus::log(),
              std::vector<std::string>{"F a0 m0 > 10 0f 0e 0d 0c 0b 0a 09 08 07 06 05 04 03 02 01"});
}

TEST_F(ShiftRegisterTest, InitWithCountZeroIsOneRequestThatClocksNothing)
{
    // The bus log shows clocked bytes and cannot tell an empty request from none at all. The trace
    // of driver calls can, so the ioctl entries with the send request are counted there.
    rtdm_traceClear();
    EXPECT_EQ(SRI_init(&in, 0xA0, nullptr, 0), 0);
    int sends = 0;
    for (const auto& e : rtdm_trace())
        sends += e.call == 'i' && e.request == ZRKO_IOC_SPI1SEND_C;
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(chipbus::log(), std::vector<std::string>{});
}

TEST_F(ShiftRegisterTest, PresetsTouchOnlyTheImage)
{
    SRI_init(&in, 0xA0, nullptr, 4);
    chipbus::clearLog();
    // Step by step: 0xFFFF, bit 0 set to 0 gives FFFE, clearing the low half of byte 1 gives F0FE,
    // and clearing bit 3 gives F0F6. SRI_presetChangeByte takes the byte's index, the mask of bits
    // to change and their new value.
    SRI_presetValue(&in, 0xFFFF);
    SRI_presetBitValue(&in, 0, 0);
    SRI_presetChangeByte(&in, 1, 0x0F, 0x00);
    SRI_presetClearBit(&in, 3);
    EXPECT_EQ(SRI_getValue(&in), 0xF0F6u);
    const uint8_t bytes[] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    SRI_presetAll(&in, bytes, 5);  // only count bytes taken
    EXPECT_EQ(SRI_getValue(&in), 0xDDCCBBAAu);
    // Length 0 with a valid pointer leaves the image alone, while a null pointer clears it. The
    // two calls are not interchangeable.
    SRI_presetAll(&in, bytes, 0);
    EXPECT_EQ(SRI_getValue(&in), 0xDDCCBBAAu);
    SRI_presetAll(&in, nullptr, 0);
    EXPECT_EQ(SRI_getValue(&in), 0u);
    EXPECT_EQ(chipbus::log(), std::vector<std::string>{});
    // Unlike the presets, these two send the whole image at once. Mask F0 takes only the 5 of 5A,
    // so byte 2 becomes 50; bit 22 is bit 6 of the same byte, and clearing it leaves 10.
    EXPECT_EQ(SRI_changeByte(&in, 2, 0xF0, 0x5A), 0);
    EXPECT_EQ(SRI_clearBit(&in, 22), 0);
    EXPECT_EQ(chipbus::log(), (std::vector<std::string>{"F a0 m0 > 00 50 00 00", "F a0 m0 > 00 10 00 00"}));
}

TEST_F(ShiftRegisterTest, SpiClockChangesBitsAboveTheAddressOnly)
{
    SRI_init(&in, 0x1A0, nullptr, 1);
    // The clock code has three bits from bit 18 up, so 13 is cut to 5. The next call must replace
    // it: merely setting the bits of 2 on top of 5 would leave 7. Bit 8 of the slave, which the a0
    // in the log does not show, has to survive both calls.
    EXPECT_EQ(SRI_setSpiClock(&in, 13), &in);
    EXPECT_EQ(in.slave, 0x1A0u | 5u << 18);
    SRI_setSpiClock(&in, 2);
    EXPECT_EQ(in.slave, 0x1A0u | 2u << 18);
    chipbus::clearLog();
    SRI_setBit(&in, 0);
    EXPECT_EQ(chipbus::log(), std::vector<std::string>{"F a0 m0 > 01"});
}

TEST_F(ShiftRegisterTest, PrintInfo)
{
    SRI_init(&in, 0xA0, nullptr, 3);
    SRI_setBit(&in, 17);
    char head[64];
    snprintf(head, sizeof head, "Shift Register: %p\n", static_cast<void*>(&in));
    EXPECT_EQ(chipbus_stdout([&] { SRI_printInfo(&in); }),
              std::string(head) + "\taddress = 160\n\tbytes = 3\n\tvalue = 0X|2|0|0|\n\n");

    SRO_init(&out, 0xF8, 7, 2);
    // SRO_printInfo reads the chip before it prints, so its answer is queued first. Bytes are
    // printed in hex without leading zeros, the most significant first, which is why 0x01 appears
    // as 1.
    chipbus::answer(0xF8, {0xAB, 0x01});
    snprintf(head, sizeof head, "Shift Register: %p\n", static_cast<void*>(&out));
    EXPECT_EQ(chipbus_stdout([&] { SRO_printInfo(&out); }),
              std::string(head) + "\tboard = 7\n\taddress = 248\n\tbytes = 2\n\tvalue = 0X|AB|1|\n\n");
}

TEST_F(ShiftRegisterTest, FailedWriteReturns200AndTheNextWriteSendsTheImage)
{
    SRI_init(&in, 0xA0, nullptr, 3);
    chipbus::clearLog();
    chipbus::failTransfers(true);
    int rc = 0;
    std::string debug = chipbus_stdout([&] {
        // The write register reports its errors through the debug output on stdout, where the read
        // register uses stderr. Debug is on for this one call only.
        debugEnabled = 1;
        debugTarget = 0;
        rc = SRI_setBit(&in, 17);
        debugEnabled = 0;
    });
    EXPECT_EQ(rc, -200);
    std::string ic = chipbus_icLine(&in);
    std::string block = "SRI_writeValue(): error\n"
                        "SRI_printErrMsg()\n"
                        "ERROR - writing value failed for: Shift Register\n" +
                        ic +
                        "\taddress: 160\n"
                        "SRI_printErrMsg() done\n"
                        "SRI_writeValue(): error done\n";
    EXPECT_NE(debug.find(block), std::string::npos) << debug;
    // From its first line on, the output must equal the block, so nothing may be printed after it.
    // What comes before is left open.
    EXPECT_EQ(debug.substr(debug.find("SRI_writeValue(): error\n")), block);

    // Debug off: the same result, nothing printed.
    EXPECT_EQ(chipbus_stdout([&] { EXPECT_EQ(SRI_clearBit(&in, 0), -200); }), "");
    // The unary plus turns each lambda into a plain function pointer, because the list needs one
    // element type. A failed transfer has to come through as -200 from all three, init included.
    for (auto call : {+[](ShiftRegisterIn* r) { return SRI_setValue(r, 0x020000); },
                      +[](ShiftRegisterIn* r) { return SRI_applyPreset(r); },
                      +[](ShiftRegisterIn* r) { return SRI_init(r, 0xA0, nullptr, 3); }})
        EXPECT_EQ(call(&in), -200);

    chipbus::failTransfers(false);
    // SRI_setBit sends the image and SRI_writeValue sends it again unchanged, hence two equal
    // frames. The failed calls before them left nothing in the log.
    SRI_setBit(&in, 17);
    EXPECT_EQ(SRI_writeValue(&in), 0);
    EXPECT_EQ(chipbus::log(), (std::vector<std::string>{"F a0 m0 > 02 00 00", "F a0 m0 > 02 00 00"}));
}

TEST_F(ShiftRegisterTest, FailedAsyncWritePrintsItsOwnLines)
{
    SRI_init(&in, 0xA0, nullptr, 1);
    chipbus::failTransfers(true);
    std::string debug = chipbus_stdout([&] {
        debugEnabled = 1;
        debugTarget = 0;
        // No result is checked here, so the debug text is the only sign of the failure. The two
        // searches below cover the start and the end of the block and leave the lines between them
        // open.
        SRI_applyPreset_async(&in);
        debugEnabled = 0;
    });
    EXPECT_NE(debug.find("SRI_writeValue_async(): error\nSRI_printErrMsg()\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("SRI_printErrMsg() done\nSRI_writeValue_async(): error done\n"), std::string::npos);
}

TEST_F(ShiftRegisterTest, FailedReadKeepsTheBytesAndPrintsTheBlock)
{
    SRO_init(&out, 0xF8, 3, 2);
    chipbus::answer(0xF8, {0x12, 0x34});
    EXPECT_EQ(SRO_getValue64(&out), 0x1234u);
    chipbus::failTransfers(true);
    uint64_t value = 0;
    // SRO_getValue64 returns only a value and cannot report an error: after a failed read it gives
    // the bytes of the last good one. A caller that must know has to use SRO_readValue, which
    // returns -200.
    std::string err = chipbus_stderr([&] { value = SRO_getValue64(&out); });
    EXPECT_EQ(value, 0x1234u);
    std::string ic = chipbus_icLine(&out);
    EXPECT_EQ(err, "ERROR - reading value failed for: Shift Register\n" + ic +
                       "\tboard: 3\n\taddress: 248\n");
    EXPECT_EQ(chipbus_stderr([&] { EXPECT_EQ(SRO_readValue(&out), -200); }).empty(), false);
}

TEST_F(ShiftRegisterTest, ReadRegisterOfMoreThanEightBytesIsCut)
{
    std::string printed = chipbus_stdout([&] { SRO_init(&out, 0xF8, 0, 12); });
    EXPECT_EQ(printed, "SRO_init() error: can not handle more than 8 bytes (12 requested)\n");
    EXPECT_EQ(out.count, 8u);
    // Eight bytes fill the 64-bit result. Nine are queued, and the frame shows that the ninth is
    // not fetched. The log was not cleared after init, so the single frame also shows that
    // SRO_init reads nothing.
    chipbus::answer(0xF8, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(SRO_getValue64(&out), 0x0102030405060708u);
    EXPECT_EQ(chipbus::log(), std::vector<std::string>{"F f8 m0 < 01 02 03 04 05 06 07 08"});
}

}  // namespace

// The analog board's start-up on the bus, its revisions and channels, the
// state it leaves, the printouts and the operations the board lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/zrdebug.h"
#include "tests/hw_analyser/alg_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The frames of one address, bytes only.
Lines bytesOf(const std::vector<AlgFrame>& frames, uint8_t address, const char* mode = "m1")
{
    char prefix[16];
    // The prefix holds address and mode, and a frame counts only if its text starts with it. The
    // default m1 therefore skips the register and attenuator frames, which are logged as m0 and
    // need the mode passed.
    snprintf(prefix, sizeof prefix, "F %02x %s ", unsigned(address), mode);
    Lines out;
    for (const AlgFrame& f : frames)
        if (f.text.rfind(prefix, 0) == 0)
            out.push_back(f.text.substr(strlen(prefix)));
    return out;
}

// Virtual time of the first frame that starts with prefix, or -1 if there is none. A caller that
// subtracts the result must know that the frame exists, or the -1 passes for a time.
int64_t firstNs(const std::vector<AlgFrame>& frames, const std::string& prefix)
{
    for (const AlgFrame& f : frames)
        if (f.text.rfind(prefix, 0) == 0)
            return f.ns;
    return -1;
}

TEST_F(AlgTest, StartUpOfA4ABoardOnChannelA)
{
    // Calls TOLV_ALG_init directly, because the fixture's init() clears the log and the start-up
    // frames are what this test reads.
    std::string out = sim_debugOutput([&] { EXPECT_EQ(TOLV_ALG_init(&board, 0, 0), 0); });
    const std::vector<AlgFrame> frames = takeFrames();

    const Lines reg = bytesOf(frames, 0xA0, "m0");
    // Stops the test here if frames are missing, since the lines below index reg. Only the first
    // two and the last frame are fixed; the number of writes between them is left open.
    ASSERT_GE(reg.size(), 3u);
    EXPECT_EQ(reg[0], "> 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(reg[1], "> 00 00 00 82 30 40 80 00 01");
    EXPECT_EQ(reg.back(), "> d4 00 00 62 a8 40 80 10 01");

    // The ADCs are read only after the 10 ms wait, twice each.
    EXPECT_EQ(bytesOf(frames, 0xA1).size(), 2u);
    EXPECT_EQ(bytesOf(frames, 0xA6).size(), 2u);
    const int64_t preset = firstNs(frames, "F a0 m0 > 00 00 00 82 30 40 80 00 01");
    // Times are in nanoseconds, so this is 10 ms. The preset frame is known to exist from the
    // check of reg[1]; a missing a1 frame would give -1, make the difference negative and fail.
    EXPECT_GE(firstNs(frames, "F a1 m1 <") - preset, 10'000'000);
    EXPECT_GE(firstNs(frames, "F a6 m1 <"), firstNs(frames, "F a1 m1 <"));

    // Comparing whole lists fixes the order and the number of frames, so the repeated 20 00 3e
    // must really be sent twice.
    EXPECT_EQ(bytesOf(frames, 0xA7), (Lines{"> 20 00 1e", "> 20 00 3e", "> 20 00 3e", "> 20 00 32", "> 13 34 c0",
                                            "> 40 00 01"}));
    EXPECT_EQ(bytesOf(frames, 0xA2), (Lines{"> 28 00 01", "> 38 00 01", "> 18 00 00", "> 19 00 00", "> 20 00 01",
                                            "> 20 00 02", "> 18 3e 80"}));
    const Lines spiControl = {"> 00 00 18 02", "> 18 02 00 00"};
    EXPECT_EQ(bytesOf(frames, 0xA5), spiControl);
    EXPECT_EQ(bytesOf(frames, 0xA4), spiControl);
    // Starts with the same two frames as a4 and a5, then carries the two clamp wipers: the low ten
    // bits of 07 12 are 0x312, or 786, the value checked in the state below.
    EXPECT_EQ(bytesOf(frames, 0xA3), (Lines{"> 00 00 18 02", "> 18 02 00 00", "> 00 00 07 12", "> 07 12 00 00",
                                            "> 00 00 07 12", "> 07 12 00 00"}));
    for (uint8_t attenuator : {0xA8, 0xA9}) {
        const Lines bytes = bytesOf(frames, attenuator, "m0");
        // Without this check the loop below would pass on an attenuator that was never written.
        EXPECT_FALSE(bytes.empty());
        for (const std::string& b : bytes)
            EXPECT_EQ(b, "> 00");
    }
    // Nothing reached channel B's addresses.
    for (const AlgFrame& f : frames)
        EXPECT_EQ(f.text.rfind("F b", 0), std::string::npos) << f.text;

    EXPECT_NE(out.find("TOLV_ALG_init()\n"), std::string::npos);
    EXPECT_NE(out.find("TOLV_ALG_4A_setDefaults() \n"), std::string::npos);
    EXPECT_NE(out.find("TOLV_ALG_init(): version TOLV_ALG_4A\n"), std::string::npos);

    // The state init leaves.
    const AnalogBoardState& s = board.state;
    EXPECT_EQ(TOLV_ALG_getDUTPath(&board), DUT_LOW);
    EXPECT_EQ(TOLV_ALG_getIFMuxPath(&board), 2);
    EXPECT_EQ(TOLV_ALG_getIFGain(&board), 0u);
    EXPECT_EQ(TOLV_ALG_getCounter(&board), 64);
    EXPECT_EQ(TOLV_ALG_getPrescaler(&board), 1);
    EXPECT_EQ(TOLV_ALG_getFrequencyMin(&board).integer, 900'000);
    EXPECT_EQ(TOLV_ALG_getFrequencyMax(&board).integer, 43'000'000'000);
    EXPECT_EQ(TOLV_ALG_getFrequencyMixer(&board).integer, 100'000'000);
    EXPECT_EQ(s.lowBandThreshold, 1'500'500'000);
    EXPECT_EQ(s.ifPath, 1);
    EXPECT_EQ(s.referenceInternal, 1);
    EXPECT_EQ(s.tuneSource, 1);
    EXPECT_EQ(s.tuneLoad, 3);
    EXPECT_EQ(s.tuneLoadApplied, 3);
    // The shift binds before the OR: 13132 is 0x334c, shifted 0x334c0, and with the top bit
    // 0x1334c0. Those are the bytes of the frame 13 34 c0 sent to a7, so record and bus agree.
    EXPECT_EQ(s.ad5760_dut_vtune.dac, 0x100000u | 13132u << 4);
    EXPECT_EQ(s.ad5293_pot5_clamp_pos.wiper, 786);
    EXPECT_EQ(s.ad5293_pot6_clamp_neg.wiper, 786);
    // Rebuilt from the image in the record, this must equal the last register frame above: the
    // image may not run ahead of what was sent.
    EXPECT_EQ(registerLine(0xA0), "F a0 m0 > d4 00 00 62 a8 40 80 10 01");
    // Four values of 11 characters, three commas and the NUL take exactly 48 bytes, so a longer
    // value needs a larger buffer.
    char list[48];
    EXPECT_EQ(TOLV_ALG_getLoopCListStr(&board, list), 0);
    EXPECT_STREQ(list, "0.000000010,0.000000047,0.000002200,0.000009400");
}

// The 4B code on versions 1 to 3, on either channel: its own base, clamp
// formula and SW4; the 4D capacitor list.
TEST_F(AlgTest, TheOtherVersionsAndChannelB)
{
    struct Case {
        uint32_t version;
        int channel;
        const char* capacitors;
    } cases[] = {
        {1, 0, "0.000000010,0.000000047,0.000002200,0.000009400"},
        {2, 1, "0.000000010,0.000000047,0.000002200,0.000009400"},
        {3, 0, "0.000000470,0.000001000,0.000004700,0.000030000"},
        {3, 1, "0.000000470,0.000001000,0.000004700,0.000030000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " channel " << c.channel);
        // Each case starts from a zeroed record and an empty log, or the frames and state of the
        // case before would count for this one.
        board = AnalogBoard{};
        bus_logClear();
        std::string out = sim_debugOutput([&] { TOLV_ALG_init(&board, c.channel, c.version); });
        const std::vector<AlgFrame> frames = takeFrames();
        const uint8_t base = c.channel == 1 ? 0xB0 : 0xA0;
        EXPECT_EQ(board.state.spiBase, base);
        // Differs from the version 0 frame only in its second byte, c0 instead of 00.
        EXPECT_EQ(bytesOf(frames, base, "m0").back(), "> d4 c0 00 62 a8 40 80 10 01");
        // The same sequence as on version 0 with another wiper value: the low ten bits of 07 23
        // are 0x323, or 803, where version 0 sends 786.
        EXPECT_EQ(bytesOf(frames, uint8_t(base + 3)),
                  (Lines{"> 00 00 18 02", "> 18 02 00 00", "> 00 00 07 23", "> 07 23 00 00", "> 00 00 07 23",
                         "> 07 23 00 00"}));
        for (const AlgFrame& f : frames) {
            // Characters 2 and 3 of the log text are the address in hex. Each frame must stay in
            // the ten addresses of its own channel, such as b0 to b9 for channel 1.
            const unsigned address = unsigned(std::stoul(f.text.substr(2, 2), nullptr, 16));
            EXPECT_TRUE(address >= base && address <= base + 9u) << f.text;
        }
        EXPECT_NE(out.find("TOLV_ALG_4B_setDefaults() \n"), std::string::npos);
        EXPECT_NE(out.find("TOLV_ALG_init(): version TOLV_ALG_4B\n"), std::string::npos);
        EXPECT_EQ(board.state.lowBandThreshold, 900'500'000);
        EXPECT_EQ(TOLV_ALG_getDUTPath(&board), DUT_LOW);
        char list[48];
        TOLV_ALG_getLoopCListStr(&board, list);
        EXPECT_STREQ(list, c.capacitors);
    }
}

TEST_F(AlgTest, RecordAndPathPrintouts)
{
    init(1);
    // TOLV_ALG_printInfo writes to stdout, so gtest captures it; the path printout below goes
    // through the debug output and needs sim_debugOutput instead.
    testing::internal::CaptureStdout();
    TOLV_ALG_printInfo(&board);
    const std::string info = testing::internal::GetCapturedStdout();
    char head[200];
    // The addresses are formatted here with the same %p, as they change from run to run. The first
    // text must open the printout; the second, its last member and the register heading, may stand
    // anywhere after it.
    snprintf(head, sizeof head, "TOLV_ALG_4B: %p\n\tcontains: \n\t\tsri: %p\n\t\tad5293_pot1_lf: %p\n",
             static_cast<void*>(&board.state), static_cast<void*>(&board.state.sri),
             static_cast<void*>(&board.state.ad5293_pot1_lf));
    EXPECT_EQ(info.rfind(head, 0), 0u) << info;
    snprintf(head, sizeof head, "\t\tadrf5720_dut_dat_usb_lm: %p\nShift Register: %p\n",
             static_cast<void*>(&board.state.adrf5720_dut_dat_usb_lm), static_cast<void*>(&board.state.sri));
    EXPECT_NE(info.find(head), std::string::npos) << info;
    // The same nine bytes as the last start-up frame of this version, in the same order but
    // without leading zeros: 00 prints as 0 and 01 as 1.
    EXPECT_NE(info.find("\tvalue = 0X|D4|C0|0|62|A8|40|80|10|1|\n"), std::string::npos) << info;

    std::string path = sim_debugOutput([&] { TOLV_ALG_printPathInfo(&board); });
    EXPECT_EQ(path,
              "  DUT Path: SW1[0] -> SW2[1|0] (0-24G) -> NO MIX (0-24G) -> SW3[1|1] -> SW4[1|1] -> MIX2 -> "
              "SW_IF_MUX[0|0]\n  Reference Path:\n    MIX2: LO2 internal\n");
    // No switch to a mixer: the external mixer, and the printout stops there.
    for (uint32_t b : {67u, 68u, 69u})
        SRI_presetClearBit(&board.state.sri, b);
    // The preset calls change only the image, and the printout follows it at once, without a write
    // to the board.
    path = sim_debugOutput([&] { TOLV_ALG_printPathInfo(&board); });
    EXPECT_EQ(path,
              "  DUT Path: SW1[0] -> SW2[0|0] (0-24G) -> MIX5 (ext 2.2-18G) -> SW_IFMUX[0|0]\n  Reference Path:\n"
              "    MIX5: LO1 external\n");
    // MIX3 with LO1 elsewhere.
    SRI_presetSetBit(&board.state.sri, 68);
    // Bit 67 stays clear from the loop above; with 68 and 69 set the path goes to MIX3. Only the
    // parts that depend on this are compared, not the whole text.
    SRI_presetSetBit(&board.state.sri, 69);
    path = sim_debugOutput([&] { TOLV_ALG_printPathInfo(&board); });
    EXPECT_NE(path.find(" -> MIX3 (4.5-20G)"), std::string::npos) << path;
    EXPECT_NE(path.find("    MIX3: SW6[0|0] -> nothing connected!\n"), std::string::npos) << path;
    EXPECT_TRUE(take().empty());  // read from the image alone

    // The 4A code has no path printout and no direct paths.
    init(0);
    EXPECT_EQ(sim_debugOutput([&] { TOLV_ALG_printPathInfo(&board); }), "");
    EXPECT_EQ(TOLV_ALG_selectIFDirectPath(&board), 0);
    EXPECT_EQ(TOLV_ALG_setDirectIF(&board), 0);
    EXPECT_EQ(TOLV_ALG_enableTransientACCoupling(&board), 0);
    EXPECT_TRUE(take().empty());
}

// What the board does not have answers -241 and sends nothing; the status
// and the FM discriminator answer 0.
TEST_F(AlgTest, WhatTheBoardLacks)
{
    init(0);
    // A marker value: if it is still 77 afterwards, the refused call has not written to its
    // output.
    int16_t offset = 77;
    // The list is built before the loop body runs, so all the calls are made even if an early one
    // answers something else.
    for (int result :
         {TOLV_ALG_setRefExternalAttAMP(&board), TOLV_ALG_setPrescalerThresholdFrequency(&board, 5),
          TOLV_ALG_enableFMDiscriminator(&board), TOLV_ALG_disableFMDiscriminator(&board),
          TOLV_ALG_getOffsetAdcValue(&board, &offset), TOLV_ALG_setCalibrationDriverVout(&board),
          TOLV_ALG_setRefTuneSourceNone(&board), TOLV_ALG_setRefTuneLoadIntExt(&board),
          TOLV_ALG_setRefExtAttenuation(&board), TOLV_ALG_setDUT_RFinDirect(&board), TOLV_ALG_setDUT_RFinAmp(&board),
          TOLV_ALG_setDUT_RFinDiv(&board), TOLV_ALG_clearDutCntMux(&board), TOLV_ALG_setDutCntMux(&board),
          TOLV_ALG_setPrescalerAuto(&board), TOLV_ALG_setPrescalerManual(&board),
          TOLV_ALG_getRefPowerAdcValue(&board)})
        EXPECT_EQ(result, -241);
    EXPECT_EQ(offset, 77);
    EXPECT_EQ(TOLV_ALG_getDeviceStatus(&board), 0);
    EXPECT_EQ(TOLV_ALG_setOpenMode(&board), 0);
    EXPECT_EQ(TOLV_ALG_isFMDiscriminatorEnabled(&board), 0);
    // Covers everything since init(), the refused calls and the three that answer 0 alike.
    EXPECT_TRUE(take().empty());
}

}  // namespace

// Captures of the simulated DUT through the whole path: time-domain records
// of unlocked and locked channels, the H-mode stream, statistics and both
// autoscalings against the soft core's list state.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zrdebug.h"
#include "tests/hw_analyser/capture_fixture.h"

namespace {

using Lines = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::vector<uint16_t> channelA(const DigitizerBoard& board)
{
    // Takes the samples that arrived, not the number asked for, so a size check on the result also
    // finds a short capture. The copy stays valid for comparison after later captures.
    return std::vector<uint16_t>(board.tdBufA, board.tdBufA + board.tdReceivedA);
}

double mean(const std::vector<uint16_t>& v)
{
    // The 0.0 start makes the sum a double; an int start would truncate it at each step. An empty
    // vector gives NaN.
    return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// Divides by n, not n - 1. A record that sits half at 0 and half at 65535 gives 32767.5, the
// largest spread 16-bit samples can have.
double stddev(const std::vector<uint16_t>& v)
{
    const double m = mean(v);
    double sum = 0.0;
    for (uint16_t s : v)
        sum += (s - m) * (s - m);
    return std::sqrt(sum / double(v.size()));
}

// Channel A's reference offHz below the DUT (the tune voltage at the
// centre), at an IF gain; the loop open.
void referenceA(double offHz, double gainDb)
{
    const double fd = dutModel_settings().frequencyHz;
    // With harmonic 1 the LO frequency is itself the reference, so the beat is offHz.
    dutModel_editChannel(0, [&](DutChannelState& c) {
        c.mixerHarmonic = 1;
        c.lo1Hz = fd - offHz;
        c.tuneVoltage = DUT_TUNE_CENTRE_V;
        c.ifGainDb = gainDb;
        c.loopClosed = false;
    });
}

void closeLoopA(bool closed)
{
    dutModel_editChannel(0, [&](DutChannelState& c) { c.loopClosed = closed; });
}

TEST_F(CaptureTest, AnUnlockedChannelIsItsBeatAtTheAmplitudeOfItsGain)
{
    TOLV_ADFPGA_setTdSamplesCount(&board, 4000);
    TOLV_ADFPGA_setTdDivider(&board, 8);
    referenceA(500e3, 0.0);
    ASSERT_EQ(TOLV_ADFPGA_captureTdSamples(&board), 0);
    std::vector<uint16_t> a = channelA(board);
    ASSERT_EQ(a.size(), 4000u);
    const auto [lo, hi] = std::minmax_element(a.begin(), a.end());
    // At 0 dB the beat has an amplitude of 12000 counts, so it swings 24000 from trough to crest.
    EXPECT_NEAR(*hi - *lo, 24000, 300);
    int crossings = 0, first = -1, last = -1;
    // Counts the passes through mid-scale, 0x8000 in offset binary, in both directions, and keeps
    // the first and last position.
    for (int k = 1; k < int(a.size()); k++)
        if ((a[size_t(k) - 1] < 0x8000) != (a[size_t(k)] < 0x8000)) {
            crossings++;
            first = first < 0 ? k : first;
            last = k;
        }
    // n crossings enclose n - 1 half periods. Half a period of 500 kHz is 1 us, and at 250 MS/s
    // divided by 8 that is 31.25 samples. Averaging over the whole record evens out the rounding
    // of crossings to whole samples.
    EXPECT_NEAR(double(last - first) / (crossings - 1), 31.25, 0.5);

    // 10 dB is a factor of 3.16: 12000 counts become about 37,900, more than the 32768 on either
    // side of mid-scale, so the record clips at both ends.
    referenceA(500e3, 10.0);
    ASSERT_EQ(TOLV_ADFPGA_captureTdSamples(&board), 0);
    a = channelA(board);
    EXPECT_EQ(*std::min_element(a.begin(), a.end()), 0);
    EXPECT_EQ(*std::max_element(a.begin(), a.end()), 65535);
}

TEST_F(CaptureTest, ALockedChannelIsItsNoiseAroundMidScale)
{
    TOLV_ADFPGA_setTdSamplesCount(&board, 20000);
    referenceA(5e3, 40.0);  // V_req 9.2 V
    closeLoopA(true);
    ASSERT_TRUE(dutModel_locked(0));
    ASSERT_EQ(TOLV_ADFPGA_captureTdSamples(&board), 0);
    std::vector<uint16_t> a = channelA(board);
    // At 40 dB an open loop would clip hard, so a mean at mid-scale with a spread of about 3000
    // shows that the beat is gone.
    EXPECT_NEAR(mean(a), 32768, 100);
    EXPECT_NEAR(stddev(a), 3000, 300);

    // A retune unlocks: the beat is back (4 kHz, clipping, over 80 ms).
    dutModel_setChannelFrequency(0, dutModel_channelFrequency(0) + 1e3);
    // 20000 samples at 250 MS/s last 80 us, a third of a 4 kHz beat. The divider of 1000 stretches
    // them to 80 ms, or 320 beats.
    TOLV_ADFPGA_setTdDivider(&board, 1000);
    ASSERT_EQ(TOLV_ADFPGA_captureTdSamples(&board), 0);
    // A clipped beat sits mostly at 0 or 65535, so its spread comes near 32767, far above the
    // locked channel's 3000.
    EXPECT_GT(stddev(channelA(board)), 20000);

    // A reference whose V_req is 16 V does not lock.
    closeLoopA(false);
    // The step from 5 kHz to 22 kHz raises V_req by 6.8 V, which is 0.4 V per kHz.
    referenceA(22.0e3, 40.0);
    closeLoopA(true);
    EXPECT_FALSE(dutModel_locked(0));
}

TEST_F(CaptureTest, InTwosComplementTheSameWordsComeWithTheSignBitTurned)
{
    TOLV_ADFPGA_setTdSamplesCount(&board, 1000);
    TOLV_ADFPGA_setTdDivider(&board, 8);
    referenceA(500e3, 0.0);
    ASSERT_EQ(TOLV_ADFPGA_captureTdSamples(&board), 0);
    // The reference for the word-by-word comparison below. That works only if both captures start
    // the beat at the same phase, so count, divider and reference stay the same for the second
    // one.
    const std::vector<uint16_t> offsetBinary = channelA(board);

    ASSERT_EQ(TOLV_ADFPGA_ADC_setOutputMode2Complement(&board), 0);
    // The receiver is armed before the items that start the samples: 1000 words of 4 bytes, with a
    // timeout of 2,000,000 us.
    ASSERT_EQ(TOLV_ADFPGA_listenSsc_nonrt(&board, 4000, 2'000'000), 0);
    ASSERT_EQ(TOLV_ADFPGA_fpgaCommandsImmediate(&board, "dmad8,dmas1000"), 0);
    std::vector<uint32_t> words(1000);
    uint32_t got = 0, n = 0;
    do {
        TOLV_ADFPGA_enterPrimaryMode();
        // A call may deliver just a part, so the target moves on by what has come and the room
        // shrinks by the same amount.
        ASSERT_EQ(TOLV_ADFPGA_receiveSsc_rt(&board, reinterpret_cast<uint8_t*>(words.data()) + got, 4000 - got, &n),
                  0);
        TOLV_ADFPGA_leavePrimaryMode();
        got += n;
    } while (n > 0 && got < 4000);
    TOLV_ADFPGA_closeSsc(&board);
    ASSERT_EQ(got, 4000u);
    // The low half of a word is channel A. Turning bit 15 maps mid-scale 0x8000 to 0 and 0xFFFF to
    // 0x7FFF.
    for (size_t k = 0; k < words.size(); k++)
        ASSERT_EQ(uint16_t(words[k]), offsetBinary[k] ^ 0x8000) << k;
}

// Gives A the even and B the odd numbers, so a swapped channel or a lost sample shows at once.
// Sample 3 is 6 on A and 7 on B, and as a raw word, B in the upper half, 0x00070006.
uint16_t ramp(int channel, uint64_t index, void*)
{
    return uint16_t(index * 2 + uint64_t(channel));
}

// Reads the whole stream in chunks of the given size.
std::vector<uint8_t> readStream(DigitizerBoard& board, int chunk)
{
    std::vector<uint8_t> out;
    std::vector<char> buffer(size_t(chunk) + 8);
    for (;;) {
        // The return value is the number of bytes put in the buffer; 0 is the end of the stream. A
        // negative value is an error, which fails the check below and also ends the loop.
        const int n = TOLV_ADFPGA_handler(&board, chunk, 0, buffer.data());
        EXPECT_GE(n, 0);
        if (n <= 0)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}

TEST_F(CaptureTest, TheHModeStreamGivesRawWordsOrOneChannelsHalves)
{
    simAdfpga_setSampleSource(sim, ramp, nullptr);
    TOLV_ADFPGA_setTdSamplesCount(&board, 1000);
    ASSERT_EQ(TOLV_ADFPGA_startHMode(&board), 0);
    EXPECT_EQ(TOLV_ADFPGA_getHBytes(&board), 4000u);
    // The timeout is 2 s plus the length of the record: 1000 samples at 250 MS/s take 4 us.
    EXPECT_EQ(ssc_device_takeArmings(), (std::vector<SscArming>{{4000, 2'000'004}}));
    EXPECT_EQ(takeItems(), (Lines{"dbg0", "muxr", "muxaa", "muxba", "dmad1", "muxe", "dmas1000"}));
    EXPECT_EQ(TOLV_ADFPGA_getValidSscBytes(&board), 0u);  // open
    // 4000 is no multiple of 1500, so the stream cannot end on a full chunk: 1500 + 1500 + 1000 at
    // best.
    std::vector<uint8_t> bytes = readStream(board, 1500);
    ASSERT_EQ(bytes.size(), 4000u);
    for (uint32_t k = 0; k < 1000; k++) {
        uint32_t word;
        memcpy(&word, &bytes[4 * k], 4);
        ASSERT_EQ(word, (2 * k + 1) << 16 | 2 * k) << k;
    }
    TOLV_ADFPGA_endHMode(&board);
    // The count of received bytes reads 0 while the stream is open and is available after
    // endHMode.
    EXPECT_EQ(TOLV_ADFPGA_getValidSscBytes(&board), 4000u);

    for (int channel : {0, 1}) {
        channel == 0 ? TOLV_ADFPGA_setTdChannelAOnly(&board) : TOLV_ADFPGA_setTdChannelBOnly(&board);
        ASSERT_EQ(TOLV_ADFPGA_startHMode(&board), 0);
        // One channel gives 2 bytes per sample to the reader. The link still carries both
        // channels, so the valid byte count after the end stays at 4000.
        EXPECT_EQ(TOLV_ADFPGA_getHBytes(&board), 2000u);
        bytes = readStream(board, 700);
        ASSERT_EQ(bytes.size(), 2000u) << channel;
        for (uint32_t k = 0; k < 1000; k++) {
            uint16_t sample;
            memcpy(&sample, &bytes[2 * k], 2);
            ASSERT_EQ(sample, 2 * k + uint32_t(channel)) << k;
        }
        TOLV_ADFPGA_endHMode(&board);
        EXPECT_EQ(TOLV_ADFPGA_getValidSscBytes(&board), 4000u);
    }
}

TEST_F(CaptureTest, AFailedHModeReadIsLoggedAndEndsTheStream)
{
    DutSettings s = dutModel_settings();
    s.shortCapture = 100;  // the rest never comes
    dutModel_setSettings(s);
    TOLV_ADFPGA_setTdSamplesCount(&board, 1000);
    ASSERT_EQ(TOLV_ADFPGA_startHMode(&board), 0);
    char buffer[4096];
    // 100 samples of 4 bytes arrive and are handed out as a short read; the error comes with the
    // next call, once the timeout has run out.
    EXPECT_EQ(TOLV_ADFPGA_handler(&board, 4096, 0, buffer), 400);
    EXPECT_EQ(TOLV_ADFPGA_handler(&board, 4096, 0, buffer), -365);
    EXPECT_EQ(board.zr_ssc_state.load(), uint32_t(TOLV_SSC_FAILED));
    EXPECT_EQ(TOLV_ADFPGA_handler(&board, 4096, 0, buffer), -1);  // the stream has failed
    TOLV_ADFPGA_endHMode(&board);
    // The bytes received before the failure still count.
    EXPECT_EQ(TOLV_ADFPGA_getValidSscBytes(&board), 400u);
    const std::string log = root.read("/velmora/temp/fpgalog");
    EXPECT_TRUE(contains(log, "TOLV_ADFPGA_handler(): error (receiving both channels)\n"
                              "TOLV_ADFPGA_handler(): tdSamplesCount 1000, tdDivider 1\n"
                              "TOLV_ADFPGA_handler(): timeout 2.000004 s, time passed 2.0"))
        << log;

    // One channel: printed, not logged.
    TOLV_ADFPGA_setTdChannelAOnly(&board);
    ASSERT_EQ(TOLV_ADFPGA_startHMode(&board), 0);
    std::string debug = sim_debugOutput([&] {
        // The same 100 samples, but 2 bytes each for a single channel.
        EXPECT_EQ(TOLV_ADFPGA_handler(&board, 4096, 0, buffer), 200);
        EXPECT_EQ(TOLV_ADFPGA_handler(&board, 4096, 0, buffer), -365);
    });
    TOLV_ADFPGA_endHMode(&board);
    EXPECT_TRUE(contains(debug, "TOLV_ADFPGA_handler(): error (receiving single channel)\n")) << debug;
    // Equal to the text read before this run, so the failure added nothing to the log.
    EXPECT_EQ(root.read("/velmora/temp/fpgalog"), log);
}

TEST_F(CaptureTest, StatisticsOfAStageComeFromTheListState)
{
    adfpgaStreams_setDcOffset(0, 0.25f);
    adfpgaStreams_setDcOffset(1, -0.125f);
    adfpgaStreams_setPeak(0, 0.5f);
    adfpgaStreams_setPeak(1, 0.125f);
    float v[6] = {};
    ASSERT_EQ(TOLV_ADFPGA_2_getSignalStatistics(&board, 5, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 0);
    EXPECT_EQ(takeItems(), Lines{"bfifo5m100"});
    // 24 bytes are six 4-byte floats, three per channel. Stage 5 gets 200,000 us to deliver them.
    EXPECT_EQ(ssc_device_takeArmings(), (std::vector<SscArming>{{24, 200'000}}));
    // A's three values come first, then B's: mean, a middle value and maximum. The middle one is
    // half the peak here, 0.25 for 0.5 and 0.0625 for 0.125.
    EXPECT_EQ(std::vector<float>(v, v + 6), (std::vector<float>{0.25f, 0.25f, 0.5f, -0.125f, 0.0625f, 0.125f}));
    // Stages 0 to 3 wait 2 ms; stage 3's means and maxima.
    float a = 0, b = 0;
    EXPECT_EQ(TOLV_ADFPGA_2_getMeanAmplitude(&board, &a, &b), 0);
    EXPECT_EQ(a, 0.25f);
    EXPECT_EQ(b, -0.125f);
    EXPECT_EQ(TOLV_ADFPGA_2_getMaxAmplitude(&board, &a, &b), 0);
    EXPECT_EQ(a, 0.5f);
    EXPECT_EQ(b, 0.125f);
    EXPECT_EQ(ssc_device_takeArmings(), (std::vector<SscArming>{{24, 2000}, {24, 2000}}));

    // A statistics transfer that fails: zeros and the log line.
    ssc_device_failWrites(1);
    // The 9 makes sure that the 0 below was written by the failing call.
    v[0] = 9;
    EXPECT_EQ(TOLV_ADFPGA_2_getSignalStatistics(&board, 0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), -200);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_TRUE(contains(root.read("/velmora/temp/fpgalog"),
                         "TOLV_ADFPGA_2_getSignalStatistics(): FPGA data reception timed out\n"));
}

TEST_F(CaptureTest, FmAutoscalingPicksEachStagesLevelFromItsMaxima)
{
    // Both references on the DUT: no IF, so the discriminator's mean is the
    // DC offset alone.
    const double fd = dutModel_settings().frequencyHz;
    for (int x = 0; x < 2; x++)
        dutModel_editChannel(x, [fd](DutChannelState& c) { c.lo1Hz = fd; });
    adfpgaStreams_setPeak(0, 0.1f);
    adfpgaStreams_setPeak(1, 0.1f);
    adfpgaStreams_setDcOffset(0, 0.02f);
    adfpgaStreams_setDcOffset(1, -0.01f);
    double offsetA = 0.0, offsetB = 0.0;
    int rc = 1;
    const std::string debug = sim_debugOutput([&] { rc = TOLV_ADFPGA_FMNoiseAutoscaling(&board, &offsetA, &offsetB); });
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(offsetA, 0.02, 1e-7);
    EXPECT_NEAR(offsetB, -0.01, 1e-7);
    const Lines items = takeItems();
    // The order matters: the path is set, the means are measured, the offsets go out with the
    // opposite sign, and the stage is measured again before its level is chosen. The level thus
    // rests on maxima without the DC part.
    EXPECT_EQ(Lines(items.begin(), items.begin() + 10),
              (Lines{"muxr", "muxsf", "muxe", "muxax0", "muxbx0", "bfifo0m100", "filt0ao-0.020000", "filt0bo0.010000",
                     "bfifo0m100", "filt0al1"}));
    // Stage 1 already sees 0.1 * 4 = 0.4. Another factor of 4 would make 1.6, beyond full scale,
    // so its level stays 0.
    EXPECT_EQ(starting(items, "filt1a"), (Lines{"filt1ao-0.000000", "filt1al0"}));
    EXPECT_EQ(items.back(), "bfifo2m100");
    EXPECT_TRUE(contains(debug, "   stage0 scaling 4.000000\n")) << debug;
    EXPECT_TRUE(contains(debug, "   stage1 scaling 1.000000\n")) << debug;
    // The offsets cancel the means; the level raises the later stages.
    const AdfpgaStreamState list = adfpgaStreams_state();
    EXPECT_EQ(list.path, AdfpgaPath::Fm);
    EXPECT_EQ(list.stages[0].level[1], 1);
    // A level n scales the amplitude by 4^n, and the correction is one over its square: level 1
    // gives 1 / 4^2 = 1/16. It also applies to the later stages, which are fed by stage 0.
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(TOLV_ADFPGA_getScalingCorrection(&board, i), 1.0 / 16) << i;
    float v[6];
    ASSERT_EQ(TOLV_ADFPGA_2_getSignalStatistics(&board, 2, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 0);
    EXPECT_NEAR(v[0], 0.0f, 1e-6);
    EXPECT_NEAR(v[2], 0.4f, 1e-6);

    // Maxima of 0.001 on a fresh list: level 4 on stage 0 and nothing after.
    adfpgaStreams_setPeak(0, 0.001f);
    adfpgaStreams_setPeak(1, 0.001f);
    // offsetB keeps the -0.01 of the first run, and the call still measures instead of using fixed
    // scaling.
    offsetA = 0.0;
    ASSERT_EQ(TOLV_ADFPGA_FMNoiseAutoscaling(&board, &offsetA, &offsetB), 0);
    EXPECT_EQ(starting(takeItems(), "filt0a"), (Lines{"filt0ao-0.020000", "filt0al4"}));
    // Level 4 scales by 256, which lifts 0.001 to 0.256; the correction is 1 / 256^2 = 2^-16.
    EXPECT_EQ(TOLV_ADFPGA_getScalingCorrection(&board, 8), std::ldexp(1.0, -16));
}

TEST_F(CaptureTest, FixedFmScalingSetsTheOffsetAndLevelThree)
{
    double offsetA = 1e6, offsetB = -2e6;
    const std::string debug = sim_debugOutput([&] { EXPECT_EQ(TOLV_ADFPGA_FMNoiseAutoscaling(&board, &offsetA, &offsetB), 0); });
    // An offset in hertz is divided by 125e6, half the sample rate, and changes sign: 1e6 becomes
    // -0.008 and -2e6 becomes 0.016. No statistics are read on this way.
    EXPECT_EQ(starting(takeItems(), "filt"),
              (Lines{"filt0ao-0.008000", "filt0bo0.016000", "filt0al3", "filt0bl3"}));
    EXPECT_TRUE(contains(debug, "############################ fixed scaling\n")) << debug;
    EXPECT_TRUE(contains(debug, "fpgaCommands: filt0ao-0.008000,filt0bo0.016000\n")) << debug;
    EXPECT_TRUE(contains(debug, "stage0 scaling 64.000000\n")) << debug;
    EXPECT_EQ(offsetA, 1e6);
    // Level 3 scales by 64, so the correction is 1 / 64^2 = 2^-12.
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(TOLV_ADFPGA_getScalingCorrection(&board, i), std::ldexp(1.0, -12)) << i;
}

TEST_F(CaptureTest, AmAutoscalingEvensTheChannelsAndSendsNoScaleFromALevelOfZero)
{
    float levelA = 2, levelB = 1, raw[4] = {};
    EXPECT_EQ(TOLV_ADFPGA_AMNoiseAutoscaling(&board, &levelA, &levelB, &raw[0], &raw[1], &raw[2], &raw[3], 3, 0,
                                             0.4f, 0.3f),
              0);
    // The stronger channel is scaled down to the weaker: A gets 1 / 2 = 0.5 and B stays at 1. The
    // offsets are multiplied by their channel's scale, 0.4 * 0.5 = 0.2 and 0.3 * 1 = 0.3.
    EXPECT_EQ(takeItems(), (Lines{"muxas0.500000", "muxbs1.000000", "filt0ao0.200000", "filt0bo0.300000", "muxd"}));

    // Missing pointers; a level of 0 on one side.
    EXPECT_EQ(TOLV_ADFPGA_AMNoiseAutoscaling(&board, nullptr, &levelB, &raw[0], &raw[1], &raw[2], &raw[3], 3, 0, 0,
                                             0),
              -200);
    // With one level at 0 there is no usable ratio, so the call must refuse before it sends an
    // item.
    levelB = 0;
    EXPECT_EQ(TOLV_ADFPGA_AMNoiseAutoscaling(&board, &levelA, &levelB, &raw[0], &raw[1], &raw[2], &raw[3], 3, 0,
                                             0.4f, 0.3f),
              -200);
    EXPECT_EQ(takeItems(), Lines{});
    levelA = levelB = 0;
    EXPECT_EQ(TOLV_ADFPGA_AMNoiseAutoscaling(&board, &levelA, &levelB, nullptr, &raw[1], &raw[2], &raw[3], 3, 0, 0,
                                             0),
              -200);
    EXPECT_EQ(takeItems(), Lines{});

    // Both levels measured on the AM path: B at half A's amplitude.
    DutSettings s = dutModel_settings();
    // A stays at 12000 counts, so the scale for A should come out near 6000 / 12000 = 0.5.
    s.amplitudeCounts[1] = 6000;
    dutModel_setSettings(s);
    adfpgaStreams_setDcOffset(0, 0.125f);
    adfpgaStreams_setDcOffset(1, 0.125f);
    std::string debug = sim_debugOutput([&] {
        // Both levels are still 0 from above, which together with valid pointers asks the call to
        // measure them and write them back.
        EXPECT_EQ(TOLV_ADFPGA_AMNoiseAutoscaling(&board, &levelA, &levelB, &raw[0], &raw[1], &raw[2], &raw[3], 3,
                                                 0.5f, 0, 0),
                  0);
    });
    EXPECT_TRUE(contains(debug, "pulse Gating: muxme,muxmt0.500000\n")) << debug;
    EXPECT_EQ(raw[0], 0.125f);  // the phase-noise path's mean: the DC offset
    EXPECT_NEAR(levelA, 12000 / 32768.0, 1e-6);  // the AM path's: the AM level alone
    EXPECT_NEAR(levelB, 6000 / 32768.0, 1e-6);
    char scales[64];
    // Built from the measured levels, since they match 0.5 only within a tolerance and the item
    // carries six decimals.
    snprintf(scales, sizeof scales, "muxas%8.6f", double(levelB / levelA));
    EXPECT_NEAR(adfpgaStreams_state().scale[0], levelB / levelA, 1e-6);
    EXPECT_EQ(adfpgaStreams_state().scale[1], 1.0f);
    // Stage 3 is measured twice: first on the phase-noise path for the raw means, then, after
    // "muxsa" and the gating items, on the AM path for the levels. The scales follow from the
    // second measurement.
    EXPECT_EQ(takeItems(), (Lines{"muxr", "muxax0", "muxbx0", "bfifo3m100", "muxd", "muxsa", "muxme",
                                  "muxmt0.500000", "bfifo3m100", "muxd", scales, "muxbs1.000000", "muxd"}));
}

}  // namespace

// The analog board's tune side: the DUT tune DAC, tune voltages within the
// loop limits, the limits' cross checks, the relay sequences of the tune
// multiplexer, loop filter and acquisition driver.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/zrdebug.h"
#include "tests/hw_analyser/alg_fixture.h"

namespace {

using Lines = std::vector<std::string>;

TEST_F(AlgTest, DutTuneVoltage)
{
    init(0);
    const struct {
        double volts;
        double stored;
        Lines frames;
    } cases[] = {
        {30, 21.0, {"F a7 m1 > 1f fd b0", "F a7 m1 > 40 00 01"}},
        {-10, -5.0, {"F a7 m1 > 10 29 80", "F a7 m1 > 40 00 01"}},
        {0, 0.0, {"F a7 m1 > 13 34 c0", "F a7 m1 > 40 00 01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volts);
        EXPECT_EQ(TOLV_ALG_setDutTuneVoltage(&board, c.volts), 0);
        EXPECT_EQ(TOLV_ALG_getDutTuneVoltage(&board), c.stored);
        EXPECT_EQ(take(), c.frames);
    }
    // The DAC alone: limits of its own, and a code that saturates.
    for (auto [volts, code] : {std::pair{21.5, 65499u}, {-5.3, 40u}, {-5.25, 40u}, {NAN, 0u}}) {
        EXPECT_EQ(TOLV_ALG_setDutTuneVout(&board, volts), 0);
        EXPECT_EQ(AD5760_getValue(&board.state.ad5760_dut_vtune), code) << volts;
    }
    EXPECT_EQ(TOLV_ALG_getDutTuneVoltage(&board), 0.0);
    bus_logClear();
    TOLV_ALG_enableDutTuneVoltage(&board);
    EXPECT_TRUE(bit(26));
    EXPECT_EQ(TOLV_ALG_isDutTuneVoltageEnabled(&board), 1);
    TOLV_ALG_disableDutTuneVoltage(&board);
    EXPECT_FALSE(bit(26));
    EXPECT_EQ(take().size(), 2u);
}

// Tune voltages are held within the limits and set the positive clamp at
// once; the limits refuse to cross and carry the tune voltage along.
TEST_F(AlgTest, TuneVoltagesAndLoopLimits)
{
    init(0);
    TOLV_ALG_setRefTuneLoadInt(&board);
    bus_logClear();
    EXPECT_EQ(TOLV_ALG_setCalTuneVoltage(&board, 7), 0);
    EXPECT_EQ(TOLV_ALG_getTuneVoltage(&board), 5.0);
    EXPECT_EQ(take(0xA3), (Lines{"F a3 m1 > 00 00 06 67", "F a3 m1 > 07 12 00 00"}));
    EXPECT_TRUE(bit(12));
    TOLV_ALG_setCalTuneVoltage(&board, -1);
    EXPECT_EQ(TOLV_ALG_getTuneVoltage(&board), 0.0);
    TOLV_ALG_setExternalTuneVoltage(&board, 9);
    EXPECT_EQ(TOLV_ALG_getExternalTuneVoltage(&board), 5.0);

    EXPECT_EQ(TOLV_ALG_setLoopSupplyNegVoltage(&board, 5), -224);
    EXPECT_EQ(TOLV_ALG_getLoopSupplyNegVoltage(&board), 0.0);
    EXPECT_EQ(TOLV_ALG_setLoopSupplyVoltage(&board, 0), -224);
    EXPECT_EQ(TOLV_ALG_setLoopSupplyVoltage(&board, 30), 0);
    EXPECT_EQ(TOLV_ALG_getLoopSupplyVoltage(&board), 21.0);
    TOLV_ALG_setCalTuneVoltage(&board, 3);
    EXPECT_EQ(TOLV_ALG_setLoopSupplyNegVoltage(&board, 4), 0);  // raises the tune voltage
    EXPECT_EQ(TOLV_ALG_getTuneVoltage(&board), 4.0);
    EXPECT_EQ(TOLV_ALG_setLoopSupplyVoltage(&board, 4.5), 0);
    EXPECT_EQ(TOLV_ALG_setCalTuneVoltage(&board, 6), 0);
    EXPECT_EQ(TOLV_ALG_getTuneVoltage(&board), 4.5);
    EXPECT_EQ(TOLV_ALG_setLoopSupplyExtVoltage(&board, 2), 0);  // lowers the external one
    EXPECT_EQ(TOLV_ALG_getExternalTuneVoltage(&board), 2.0);
    EXPECT_EQ(TOLV_ALG_getLoopSupplyExtVoltage(&board), 2.0);

    // The lowest VSS by revision.
    for (auto [version, floor] : {std::pair{0u, -6.0}, {1u, -5.5}}) {
        init(version);
        EXPECT_EQ(TOLV_ALG_setLoopSupplyExtNegVoltage(&board, -6), 0);
        EXPECT_EQ(TOLV_ALG_getLoopSupplyExtNegVoltage(&board), floor) << version;
        EXPECT_EQ(TOLV_ALG_setLoopSupplyExtNegVoltage(&board, -9), 0);
        EXPECT_EQ(TOLV_ALG_getLoopSupplyExtNegVoltage(&board), version == 0 ? -6.5 : -5.5);
    }
}

// The relays move while the tune line is held near the VSS: the 4A code
// going from the internal to the external high-current load with the loop
// as source (pots 5 and 6 on a3, 10 ms waits).
TEST_F(AlgTest, RelaySequenceToTheExternalLoad)
{
    init(0);
    TOLV_ALG_setRefTuneLoadInt(&board);
    TOLV_ALG_setRefTuneSourceLoop(&board);
    (void)take();
    EXPECT_EQ(TOLV_ALG_setRefTuneLoadExtHC(&board), 0);
    const std::vector<AlgFrame> frames = takeFrames();
    // Register writes, clamp pairs by their wipers, and the waits between.
    Lines steps;
    int64_t last = frames.front().ns;
    for (size_t i = 0; i < frames.size(); ++i) {
        const AlgFrame& f = frames[i];
        if (f.ns - last >= 10'000'000)
            steps.push_back("wait");
        last = f.ns;
        if (f.text.rfind("F a3 m1 > 00 00 ", 0) == 0) {
            const unsigned pos = unsigned(std::stoul(f.text.substr(16, 2) + f.text.substr(19, 2), nullptr, 16) & 0x3FF);
            const unsigned neg = unsigned(std::stoul(frames[i + 1].text.substr(10, 2) + frames[i + 1].text.substr(13, 2),
                                                     nullptr, 16) & 0x3FF);
            steps.push_back("clamps " + std::to_string(pos) + " " + std::to_string(neg));
            ++i;
            last = frames[i].ns;
        } else if (f.text.rfind("F a0", 0) == 0) {
            steps.push_back("register");
        }
    }
    EXPECT_EQ(steps, (Lines{"clamps 782 786", "wait", "register", "wait", "register", "clamps 782 786", "wait",
                            "register", "wait", "register", "wait", "clamps 615 786", "register"}));
    EXPECT_TRUE(bit(15));
    EXPECT_FALSE(bit(14) || bit(12) || bit(13));
    EXPECT_EQ(board.state.tuneLoadApplied, 3);

    // Between the external loads: one relay out, 10 ms, the other in.
    TOLV_ALG_setRefTuneLoadExt(&board);
    EXPECT_TRUE(bit(13) && !bit(15));
    // None and external switch no relay; the clamps go to 0 V.
    bus_logClear();
    TOLV_ALG_setRefTuneLoadNone(&board);
    EXPECT_EQ(take(0xA3), (Lines{"F a3 m1 > 00 00 07 12", "F a3 m1 > 07 12 00 00"}));
    EXPECT_TRUE(bit(13));

    // With the calibration source the relays move with bit 12 set at the end.
    TOLV_ALG_setRefTuneSourceCalibration(&board);
    TOLV_ALG_setRefTuneLoadInt(&board);
    EXPECT_TRUE(bit(14) && bit(12) && !bit(13) && !bit(15));
    EXPECT_EQ(board.state.ad5293_pot5_clamp_pos.wiper, 786);  // calTuneVoltage 0 V
}

TEST_F(AlgTest, LoopFilterAndAcquisitionDriver)
{
    init(0);
    EXPECT_EQ(TOLV_ALG_setLoopFilterR2(&board, 200000), 0);
    EXPECT_EQ(take(), (Lines{"F a5 m1 > 04 00 00 00"}));
    std::string out = sim_debugOutput([&] { EXPECT_EQ(TOLV_ALG_setLoopFilterR1(&board, 200000), -224); });
    EXPECT_EQ(out, "TOLV_ALG_4A: R1 resistance R1 is out of range\n");
    EXPECT_TRUE(take().empty());
    for (auto [ohms, wiper] : {std::pair{50000u, 512}, {100u, 1023}, {120u, 1023}, {100000u, 0}}) {
        TOLV_ALG_setLoopFilterR1(&board, ohms);
        EXPECT_EQ(board.state.ad5293_pot1_lf.wiper, wiper) << ohms;
    }
    TOLV_ALG_setLoopFilterR3(&board, 5);
    EXPECT_EQ(board.state.ad5293_pot3_aq.wiper, 1023);
    init(1);
    out = sim_debugOutput([&] { TOLV_ALG_setLoopFilterR1(&board, 100001); });
    EXPECT_EQ(out, "TOLV_ALG_4B: R1 resistance R1 is out of range\n");

    bus_logClear();
    out = sim_debugOutput([&] { EXPECT_EQ(TOLV_ALG_setLoopFilterCapArray(&board, 5), -224); });
    EXPECT_EQ(out, "TOLV_ALG: unknown capacitor number\n");
    EXPECT_TRUE(take().empty());
    const std::initializer_list<uint32_t> caps = {8, 9, 10, 11};
    const std::vector<uint32_t> selections[] = {{8, 9, 10, 11}, {8, 9, 11}, {9, 10, 11}, {8, 10, 11}, {8, 9, 10}};
    for (uint8_t c = 0; c < 5; ++c) {
        EXPECT_EQ(TOLV_ALG_setLoopFilterCapArray(&board, c), 0);
        EXPECT_EQ(alg_bitsSet(board.state, caps), selections[c]) << int(c);
        EXPECT_EQ(take().size(), 4u);
    }

    EXPECT_EQ(TOLV_ALG_setAcquisitionDriverVout(&board, 2.5), 0);
    EXPECT_EQ(take(), (Lines{"F a4 m1 > 06 00 00 00"}));
    for (auto [volts, wiper] : {std::pair{0.0, 1023}, {5.0, 0}, {-1.0, 1023}, {9.0, 0}, {double(NAN), 0}}) {
        TOLV_ALG_setAcquisitionDriverVout(&board, volts);
        EXPECT_EQ(board.state.ad5293_pot4_aq.wiper, wiper) << volts;
    }
    bus_logClear();
    TOLV_ALG_setAcquisitionShutdownMode(&board);
    TOLV_ALG_setAcquisitionNormalMode(&board);
    EXPECT_EQ(take(), (Lines{"F a4 m1 > 00 00 20 01", "F a4 m1 > 00 00 20 00"}));
}

// The tune ADC: input 0 for the single reading, every input in turn for
// the read-all of the console parser.
TEST_F(AlgTest, TuneAdcInputs)
{
    init(0);
    simAnalogBoard_setCode(model(), 6, 777);
    int16_t reading = 0;
    SRI_presetSetBit(&board.state.sri, 51);
    EXPECT_EQ(TOLV_ALG_getTuneAdcValue(&board, &reading), 0);
    EXPECT_EQ(reading, 777);
    EXPECT_EQ(alg_linesOf(take(), 0xA6).size(), 2u);
    EXPECT_EQ(simAnalogBoard_tuneInput(model()), 0);
    std::string out = sim_debugOutput([&] { EXPECT_EQ(alg_readAllTuneAdc(board.state), 0); });
    EXPECT_EQ(out, "VCLAMP min/max = 777/777\nVLoop = 777\nVTuneRef = 777\tITuneRef = 777\tITuneRefExtHC =777\n"
                   "VTuneDut = 777\tITuneDut = 777\n");
    const Lines lines = take();
    EXPECT_EQ(alg_linesOf(lines, 0xA6).size(), 16u);
    EXPECT_EQ(alg_linesOf(lines, 0xA0).size(), 24u);
    EXPECT_EQ(simAnalogBoard_tuneInput(model()), 7);
}

}  // namespace

// The function output and LF generator: the start-up the device runs, the
// output switched on with its sleeps on the fake clock, sources, shapes
// and amplitude, the DAC source by board generation, the bindings with and
// without a board provider.
#include <gtest/gtest.h>

#include <cmath>

#include "device/device_table.h"
#include "hw/source/funcout.h"
#include "tests/hw_source/zrcont_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The character at index 5 of the code picks the board generation here; with '2' the DAC source
// and the user DAC, refused on the default code, are accepted.
const std::string k1E = zrcont_code({{5, '2'}});

// The slots the function output binds; the LF generator's come last.
const char* const kOutputSlots[] = {
    "Device_setFuncoutSourcePulm",
    "Device_isFuncoutSourcePulm",
    "Device_setFuncoutSourceTrigger",
    "Device_isFuncoutSourceTrigger",
    "Device_setFuncoutSourceLow",
    "Device_isFuncoutSourceLow",
    "Device_setFuncoutSourceHigh",
    "Device_isFuncoutSourceHigh",
    "Device_setFuncoutSourceDac",
    "Device_isFuncoutSourceDac",
    "Device_disableFuncout",
    "Device_enableFuncout",
    "Device_isFuncoutEnabled",
    "Device_setFuncoutDac",
    "Device_isTriggerOutputPulseAtIoupdateEnabled",
    "Device_disableTriggerOutputPulseAtIoupdate",
    "Device_enableTriggerOutputPulseAtIoupdate",
};
// Kept apart from the output's slots because a provider without the controller board gets the
// output's 17 but none of these 14.
const char* const kLfgSlots[] = {
    "Device_setFuncoutSourceLfg", "Device_isFuncoutSourceLfg", "Device_setLfgFrequency",   "Device_getLfgFrequency",
    "Device_getLfgFrequencyMin",  "Device_getLfgFrequencyMax", "Device_setLfgAmplitude",   "Device_getLfgAmplitude",
    "Device_setLfgShapeSine",     "Device_setLfgShapeTriangle", "Device_setLfgShapeSquare", "Device_isLfgShapeSine",
    "Device_isLfgShapeTriangle",  "Device_isLfgShapeSquare",
};


// The frames with each one's microseconds since the previous ("+10000 F ...").
Lines timedFrames()
{
    // Empties the bus log as it reads it, so a later call or zrcont_takeFrames() sees just what
    // follows.
    Lines lines;
    // A negative start marks "no frame yet", so a first frame stamped 0 ns still counts as the
    // first and gets no "+" prefix. The difference is cut to whole microseconds: 1,999 ns would
    // read "+1".
    int64_t last = -1;
    for (const BusLogEntry& e : bus_logEntries()) {
        std::string text = bus_entryText(e);
        lines.push_back(last < 0 ? text : "+" + std::to_string((e.ns - last) / 1000) + " " + text);
        last = e.ns;
    }
    bus_logClear();
    return lines;
}

class FuncoutTest : public ZrcontTest {};

TEST_F(FuncoutTest, TheDevicesStartUpLeavesTheOutputOffAtFourHundredHertz)
{
    start();
    // Both counts equal the lengths of the two lists, so a single slot left unbound fails here.
    EXPECT_EQ(zrcont_boundOf(kOutputSlots), 17);
    EXPECT_EQ(zrcont_boundOf(kLfgSlots), 14);
    EXPECT_EQ(Device_isFuncoutEnabled(dev), 0);
    EXPECT_EQ(Device_isFuncoutSourceLfg(dev), 1);
    EXPECT_EQ(Device_isLfgShapeSine(dev), 1);
    EXPECT_EQ(Device_getLfgFrequency(dev)->integer, 400);
    EXPECT_DOUBLE_EQ(Device_getLfgAmplitude(dev), 1.0);
    EXPECT_EQ(Device_getLfgFrequencyMin(dev)->integer, 10);
    EXPECT_EQ(Device_getLfgFrequencyMax(dev)->integer, 5'000'000);
    // Off and powered down: bits 15, 1, 0 clear, bit 4 set, the DDS's DAC off.
    EXPECT_EQ(simZrcont_image(reg), 0x5090u);
    // Compare with 0x0EFB once switched on: the two words differ in bit 10 (0x0400), the DDS's
    // DAC.
    EXPECT_EQ(board->ad5932.control, 0x0AFB);
    EXPECT_EQ(board->lfgEnabled, 0);
}

TEST_F(FuncoutTest, SwitchedOnTheLfGeneratorComesUpShapeFrequencyAmplitude)
{
    start();
    EXPECT_EQ(Device_enableFuncout(dev), 0);
    // The order matters as much as the bytes. Bits 1 and 0 are set, then bit 4 is cleared to power
    // the generator up, and 10 ms pass before its first control word. Shape, frequency and
    // amplitude follow in that order. Shape and frequency each end with a pulse of bit 6 (0x50C2,
    // 1 ms later 0x5082); the amplitude on f5 needs none.
    EXPECT_EQ(timedFrames(), (Lines{"F f0 m0 > 00 50 90", "+0 F f0 m0 > 00 50 92", "+0 F f0 m0 > 00 50 93",
                                    "+0 F f0 m0 > 00 50 83", "+10000 F f4 m1 > 0e fb", "+0 F f0 m0 > 00 50 82",
                                    "+0 F f4 m1 > 0e fb", "+0 F f4 m1 > 0e fb", "+0 F f0 m0 > 00 50 c2",
                                    "+1000 F f0 m0 > 00 50 82", "+0 F f4 m1 > 0e fb", "+0 F f4 m1 > c2 9f d0 00",
                                    "+0 F f0 m0 > 00 50 c2", "+1000 F f0 m0 > 00 50 82", "+0 F f5 m1 > 17 18"}));
    EXPECT_EQ(Device_isFuncoutEnabled(dev), 1);

    // Switched off: the three switches, the LF generator powered down.
    EXPECT_EQ(Device_disableFuncout(dev), 0);
    // Bits 0 and 1 go first and bit 4 last, so the output is disconnected before the generator
    // loses power. The third frame repeats the second: a switch is written even when its bit does
    // not change.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 00 50 82", "F f0 m0 > 00 50 80", "F f0 m0 > 00 50 80",
                                          "F f0 m0 > 00 50 90", "F f4 m1 > 0a fb"}));
}

TEST_F(FuncoutTest, AmplitudeIsClampedAndRefusedWhenNotANumber)
{
    start();
    // Off: only stored.
    EXPECT_EQ(Device_setLfgAmplitude(dev, 0.5), 0);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
    // Back to 1.0 before switching on, so the clamping below starts from the default amplitude.
    EXPECT_EQ(Device_setLfgAmplitude(dev, 1.0), 0);
    Device_enableFuncout(dev);
    zrcont_takeFrames();

    // Too large is not an error: 2.0 becomes 1.8, is written as such and returns 0. The word's low
    // 12 bits are 0xCC8 for 1.8 V, against 0x718 for the 1.0 V sent when switching on.
    EXPECT_EQ(Device_setLfgAmplitude(dev, 2.0), 0);
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f5 m1 > 1c c8"}));
    // Compared as float because 1.8f widened to double is not the double 1.8; values such as 2.5
    // and 1.0 are exact in both and can use the double comparison.
    EXPECT_FLOAT_EQ(float(Device_getLfgAmplitude(dev)), 1.8f);
    // NaN fails every ordered comparison, so a plain clamp would let it through. Negative values
    // are refused, not raised to 0, and the stored 1.8 survives each attempt.
    for (double bad : {double(NAN), -0.1, -double(INFINITY)}) {
        EXPECT_EQ(Device_setLfgAmplitude(dev, bad), -224) << bad;
        EXPECT_FLOAT_EQ(board->lfgVoltage, 1.8f);
    }
    // Positive infinity takes the clamp like any other value that is too large, unlike its
    // negative counterpart. Zero, next, is the lowest amplitude accepted.
    EXPECT_EQ(Device_setLfgAmplitude(dev, INFINITY), 0);
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f5 m1 > 1c c8"}));
    EXPECT_EQ(Device_setLfgAmplitude(dev, 0.0), 0);
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f5 m1 > 10 00"}));

    // Square reports 2.5 V whatever is stored; sine the stored value again.
    EXPECT_EQ(Device_setLfgShapeSquare(dev), 0);
    // Square sets bit 0 of the board's image (0x5083) and bit 8 of the control word (0x0FFB), then
    // strobes. No amplitude frame follows.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 00 50 83", "F f4 m1 > 0f fb", "F f0 m0 > 00 50 c3",
                                          "F f0 m0 > 00 50 83"}));
    EXPECT_DOUBLE_EQ(Device_getLfgAmplitude(dev), 2.5);
    EXPECT_EQ(Device_isLfgShapeSquare(dev), 1);
    EXPECT_EQ(Device_setLfgShapeTriangle(dev), 0);
    // Bit 0 of the image is cleared again. The control word takes two steps: 0x0DFB drops bit 9
    // with bit 8 still set, then 0x0CFB drops bit 8.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 00 50 82", "F f4 m1 > 0d fb", "F f4 m1 > 0c fb",
                                          "F f0 m0 > 00 50 c2", "F f0 m0 > 00 50 82"}));
    // The stored value is back after the square: 0.0, from the last amplitude set above.
    EXPECT_DOUBLE_EQ(Device_getLfgAmplitude(dev), 0.0);
    // Shapes are refused by number at the board's own function, which the device slots, one per
    // shape, cannot reach with a wrong number.
    EXPECT_EQ(ZRCONT_LFG_setShape(board, 3), -224);
}

TEST_F(FuncoutTest, FrequencyIsStoredWhileOffAndWrittenWithTheStrobeWhileOn)
{
    start();
    ZrFrequency f{1000, 0};
    EXPECT_EQ(Device_setLfgFrequency(dev, &f), 0);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
    EXPECT_EQ(Device_getLfgFrequency(dev)->integer, 1000);
    Device_enableFuncout(dev);
    zrcont_takeFrames();
    // Not held to the limits.
    ZrFrequency high{6'000'000, 0};
    // The start-up reports a maximum of 5 MHz, yet 6 MHz is accepted and sent; a caller who wants
    // the limits kept has to compare with them first.
    EXPECT_EQ(Device_setLfgFrequency(dev, &high), 0);
    // Control word, frequency words, then one strobe pulse on bit 6 for the whole change. Shape
    // and amplitude are not sent again.
    EXPECT_EQ(zrcont_takeFrames(),
              (Lines{"F f4 m1 > 0e fb", "F f4 m1 > c9 99 d9 99", "F f0 m0 > 00 50 c2", "F f0 m0 > 00 50 82"}));
}

TEST_F(FuncoutTest, SourcesSwitchTheirBitsAndTheTriggerLineIsMissing)
{
    start();
    Device_enableFuncout(dev);
    zrcont_takeFrames();
    // The rows run in order on one device and each starts from the source the row before left, so
    // moving or removing a row changes the frames expected of the next.
    struct Case {
        const char* name;
        int (*set)(DeviceRecord*);
        int rc;
        Lines frames;
    } cases[] = {
        {"high", Device_setFuncoutSourceHigh, 0,
         {"F f0 m0 > 00 50 82", "F f0 m0 > 00 50 80", "F f0 m0 > 00 50 80", "F f0 m0 > 00 50 90", "F f4 m1 > 0a fb"}},
        {"high again: nothing applied", Device_setFuncoutSourceHigh, 0, {}},
        {"trigger: no line operation", Device_setFuncoutSourceTrigger, -200, {}},
        {"low", Device_setFuncoutSourceLow, 0,
         {"F f0 m0 > 00 50 90", "F f0 m0 > 00 50 90", "F f0 m0 > 00 50 90", "F f0 m0 > 00 50 90", "F f4 m1 > 0a fb"}},
        {"pulse modulation: the digital path", Device_setFuncoutSourcePulm, 0,
         {"F f0 m0 > 00 50 90", "F f0 m0 > 00 50 90", "F f0 m0 > 00 50 91", "F f0 m0 > 00 50 91", "F f4 m1 > 0a fb"}},
        {"DAC before 1E", Device_setFuncoutSourceDac, -241, {}},
    };
    // High and low both end on the image 0x5090, so the frames do not tell them apart; the source
    // queries do. A refused row must leave the bus silent as well as return its code.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.set(dev), c.rc);
        EXPECT_EQ(zrcont_takeFrames(), c.frames);
    }
    // The refused DAC request came after pulse modulation was chosen and did not displace it.
    EXPECT_EQ(Device_isFuncoutSourcePulm(dev), 1);
    EXPECT_EQ(Device_isFuncoutSourceTrigger(dev), 0);

    // Low again; the enable sets the line source again before it applies.
    Device_setFuncoutSourceLow(dev);
    EXPECT_EQ(Device_isFuncoutSourceLow(dev), 1);
    zrcont_takeFrames();
    EXPECT_EQ(Device_enableFuncout(dev), 0);
    EXPECT_EQ(zrcont_takeFrames().size(), 5u);
}

TEST_F(FuncoutTest, TheDacSourceAndTheUserDacNeedABoardOf1E)
{
    start();
    EXPECT_EQ(Device_setFuncoutSourceDac(dev), -241);
    EXPECT_EQ(Device_setFuncoutDac(dev, 512), -241);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
    EXPECT_EQ(Device_isFuncoutSourceDac(dev), 0);

    // A second start-up in the same test, now with the 1E code, so the same calls can be compared
    // on both generations.
    start(k1E);
    EXPECT_EQ(Device_setFuncoutDac(dev, 512), 0);
    // The user DAC is written at once even with the output off, unlike the generator's amplitude
    // and frequency: 512 is 0x0200.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f3 m1 > 02 00"}));
    Device_enableFuncout(dev);
    zrcont_takeFrames();
    EXPECT_EQ(Device_setFuncoutSourceDac(dev), 0);
    // Bit 1 stays set throughout (low byte 82, then 92). The last two frames power down the LF
    // generator, which is no longer the source: bit 4 set, control word 0x0AFB.
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f0 m0 > 01 d0 82", "F f0 m0 > 01 d0 82", "F f0 m0 > 01 d0 82",
                                          "F f0 m0 > 01 d0 92", "F f4 m1 > 0a fb"}));
    EXPECT_EQ(Device_isFuncoutSourceDac(dev), 1);
}

// A provider without the controller board: its own state, the output's 17
// slots and none of the LF generator's; the trigger source it asks for is
// refused here.
FuncoutState systemState;
// Ignores the device, which is why the null device passed below works.
FuncoutState* systemPtr(DeviceRecord*)
{
    return &systemState;
}

TEST_F(FuncoutTest, ASystemProviderGetsTheOutputButNotTheLfGenerator)
{
    // Power without the start-up, so the bindings counted below come from the explicit
    // Funcout_init().
    powerUp();
    // The state is a global and outlives the test, so it is reset first. The source is then preset
    // to show that the initialisation fills in the limits but keeps a source already chosen.
    systemState = FuncoutState{};
    systemState.source = FUNCOUT_SOURCE_HIGH;
    Device_getFuncoutSystemPtr = systemPtr;
    Funcout_init(nullptr);
    EXPECT_EQ(zrcont_boundOf(kOutputSlots), 17);
    EXPECT_EQ(zrcont_boundOf(kLfgSlots), 0);
    EXPECT_EQ(systemState.lfgFrequencyMax.integer, 5'000'000);
    EXPECT_EQ(systemState.source, FUNCOUT_SOURCE_HIGH);
    EXPECT_EQ(Device_enableFuncout(nullptr), 0);
    EXPECT_EQ(Device_isFuncoutEnabled(nullptr), 1);
    EXPECT_EQ(Device_isFuncoutSourceHigh(nullptr), 1);
    // No board: nothing on the bus.
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
}

TEST_F(FuncoutTest, WithoutAProviderNothingIsBound)
{
    powerUp();
    std::string out = sim_debugOutput([] { Funcout_init(nullptr); });
    // Both lines are searched as one string, which also fixes their order and that nothing is
    // printed between them.
    EXPECT_NE(out.find("Funcout_init(): Error: both Device_getFuncoutBoardPtr and Device_getFuncoutSystemPtr not "
                       "registered!\nFuncout_init(): Error: access to one FUNC OUT provider is required\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(zrcont_boundOf(kOutputSlots), 0);
    EXPECT_EQ(Funcout_getFuncoutPointer(nullptr), nullptr);
    EXPECT_EQ(ZRCONT_isFuncoutSourceLfg(nullptr), 0);
    EXPECT_EQ(ZRCONT_setFuncoutSourceLfg(nullptr), -241);
    // The frequency query still returns a pointer that can be read, to a frequency of 0, where the
    // state query above returns null.
    EXPECT_EQ(ZRCONT_LFG_getFrequency(nullptr)->integer, 0);
}

}  // namespace

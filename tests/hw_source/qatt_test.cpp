// The step attenuators: the start-up at 0 dB on the controller board's
// codes, attenuation values as frames, the 20G table on a shared register,
// the getters and what is refused before anything is preset.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "device/device_ioupdate.h"
#include "hw/source/qatt.h"
#include "tests/hw_source/zrcont_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The two boards differ only in the character at position 10 of the code: '8' brings up the 12G
// attenuator and '9' the 40G one.
const std::string k12G = zrcont_code({{10, '8'}});
const std::string k40G = zrcont_code({{10, '9'}});

class QattTest : public ZrcontTest {};

// The start-up is spelled out here because its own frames are under test; after the fixture's
// start() none are left to read. Zero decibels is all zeros on the 12G part and all ones on the
// active-low 40G part, and the pulse comes before the first write to the controller's register.
TEST_F(QattTest, TheControllersAttenuatorStartsAtZeroDecibels)
{
    struct Case {
        const char* name;
        std::string code;
        Lines first;
        int32_t type;
    } cases[] = {
        {"40G", k40G, {"F f2 m0 > f8 ff", "F f2 m0 > ff ff", "IOUPD", "F f0 m0 > 00 00 00"}, QATT40G},
        {"12G", k12G, {"F f2 m0 > 00 00", "F f2 m0 > 00 00", "IOUPD", "F f0 m0 > 00 00 00"}, QATT12G},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        powerUp(c.code);
        dev = Device_create();
        Device_init(dev);
        Lines frames = zrcont_takeFrames();
        ASSERT_GE(frames.size(), 4u);
        EXPECT_EQ(Lines(frames.begin(), frames.begin() + 4), c.first);
        ASSERT_EQ(ZRCONT_getQatt(board), &board->qattOwn);
        EXPECT_EQ(board->qattOwn.type, c.type);
        EXPECT_FLOAT_EQ(*QATT_getAttenuation(board->qatt), 0.0f);
    }
}

// The request is rounded to half-decibel steps and split over two 6-bit stages, the first taking
// the odd step: 10.5 dB is 21 steps, so 11 and 10. Word bit 0 leaves the through path, stage 1
// sits on bits 1..6 and stage 2 on bits 7..12. The 12G part has each code's bits in reverse order,
// so 11 and 10 give 0x0A69; the 40G part has them in natural order and inverted, giving 0xFAE8.
TEST_F(QattTest, AttenuationsBecomeStageCodesAndOneIoUpdate)
{
    struct Case {
        const char* name;
        const std::string* code;
        float dB;
        const char* frame;
        float reported;
    } cases[] = {
        {"12G 10.5 dB: codes 11 and 10", &k12G, 10.5f, "F f2 m0 > 0a 69", 10.5f},
        {"40G 10.5 dB, active low", &k40G, 10.5f, "F f2 m0 > fa e8", 10.5f},
        {"12G 0.25 dB rounds to codes 1 and 0", &k12G, 0.25f, "F f2 m0 > 00 41", 0.5f},
        {"40G 0.25 dB", &k40G, 0.25f, "F f2 m0 > ff fc", 0.5f},
        {"12G 63 dB", &k12G, 63.0f, "F f2 m0 > 1f ff", 63.0f},
        {"12G -3 dB: the through path", &k12G, -3.0f, "F f2 m0 > 00 00", 0.0f},
        {"40G -3 dB: the through path", &k40G, -3.0f, "F f2 m0 > ff ff", 0.0f},
        // Outside the range the stage codes keep their low 6 bits.
        {"12G 100 dB: codes 36", &k12G, 100.0f, "F f2 m0 > 04 93", 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(*c.code);
        EXPECT_EQ(QATT_setAttenuation(board->qatt, c.dB), 0);
        EXPECT_EQ(zrcont_takeFrames(), (Lines{c.frame, "IOUPD"}));
        // The getter reports the rounded steps, not the request: 0.25 dB reads back as 0.5, and -3
        // dB as 0.
        EXPECT_FLOAT_EQ(*QATT_getAttenuation(board->qatt), c.reported);
        // The same value again: written and pulsed again.
        EXPECT_EQ(QATT_setAttenuation(board->qatt, c.dB), 0);
        EXPECT_EQ(zrcont_takeFrames(), (Lines{c.frame, "IOUPD"}));
    }
}

TEST_F(QattTest, ATwentyGigModuleOnASharedRegisterUsesItsTable)
{
    start();
    ShiftRegisterIn shared{};
    const uint8_t zero[3] = {};
    SRI_init_unregistered(&shared, ZRCONT_SLAVE_QATT, zero, 3);
    // Empties the frame log, so the check below covers the attenuator's init alone, which must
    // leave a shared register unsent.
    zrcont_takeFrames();
    Qatt q{};
    ASSERT_EQ(QATT_init_daisyChain_QATT20G(&q, &shared, 3), 0);
    EXPECT_EQ(q.type, QATT20G);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});

    // Row 9: codes 3 and 7 on outputs 5..9 and 12..15, active low.
    EXPECT_EQ(QATT_presetAttenuation(&q, 4.5f), 0);
    // Code 3 takes output 5 low and code 7 output 12, while the other outputs of both ranges are
    // high. Bits outside the ranges keep the zeros the register was set up with.
    EXPECT_EQ(SRI_getValue(&shared), 0xE3C0u);
    // The table's codes need not add up to the request: row 9 holds 3 and 7, ten half-decibel
    // steps, so 4.5 dB is reported as 5.0.
    EXPECT_FLOAT_EQ(*QATT_getAttenuation(&q), 5.0f);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
    EXPECT_EQ(QATT_setAttenuation(&q, 1.0f), 0);
    EXPECT_FLOAT_EQ(*QATT_getAttenuation(&q), 1.5f);
    // 63 dB is step 126, the last row that is accepted; 63.5 dB is refused in the next test.
    EXPECT_EQ(QATT_setAttenuation(&q, 63.0f), 0);
    EXPECT_FLOAT_EQ(*QATT_getAttenuation(&q), 63.0f);
    EXPECT_EQ(zrcont_takeFrames(), (Lines{"F f2 m0 > 00 f3 c0", "IOUPD", "F f2 m0 > 00 00 00", "IOUPD"}));
    EXPECT_EQ(PELUT[126][0], 63);
    EXPECT_EQ(PELUT[9][1], 7);
}

TEST_F(QattTest, ValuesOutsideTheCodesAreRefusedBeforeAnythingIsPreset)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int32_t type;
        float dB;
    } cases[] = {
        {"20G 63.5 dB: row 127", QATT20G, 63.5f},
        {"20G -0.25 dB: row -1", QATT20G, -0.25f},
        {"20G NaN", QATT20G, NAN},
        {"12G NaN", QATT12G, NAN},
        {"12G infinity", QATT12G, kInf},
        {"40G minus infinity", QATT40G, -kInf},
        {"40G beyond an integer code", QATT40G, 3e9f},
        {"12G far below", QATT12G, -3e9f},
    };
    start();
    ShiftRegisterIn shared{};
    const uint8_t image[2] = {0x5A, 0xA5};
    SRI_init_unregistered(&shared, ZRCONT_SLAVE_QATT, image, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Qatt q{};
        // The type alone picks the rules under test, so it is set by hand and one 12G module setup
        // serves all the cases.
        q.type = c.type;
        QattModule& m = q.module;
        QATT12G_init_daisyChain(&m, &shared, 0);
        // A marker value: a refused call must leave the last reported attenuation alone as well as
        // the register image.
        m.attenuation = 7.0f;
        zrcont_takeFrames();
        EXPECT_EQ(QATT_presetAttenuation(&q, c.dB), -224);
        EXPECT_EQ(QATT_setAttenuation(&q, c.dB), -224);
        // The first image byte is the low one, so 5A A5 reads back as 0xA55A.
        EXPECT_EQ(SRI_getValue(&shared), 0xA55Au);
        EXPECT_FLOAT_EQ(m.attenuation, 7.0f);
        EXPECT_EQ(zrcont_takeFrames(), Lines{});
    }
}

TEST_F(QattTest, MissingRecordsAndTheLimits)
{
    start(k40G);
    EXPECT_EQ(QATT_setAttenuation(nullptr, 3.0f), -241);
    EXPECT_EQ(QATT_presetAttenuation(nullptr, 3.0f), -241);
    EXPECT_EQ(QATT40G_setAttenuation(nullptr, 3.0f), -241);
    EXPECT_EQ(QATT20G_presetAtt1(nullptr, 3), -241);
    EXPECT_EQ(QATT_init_standalone_QATT20G(nullptr, ZRCONT_SLAVE_QATT), -241);
    EXPECT_EQ(QATT_init_daisyChain_QATT40G(nullptr, nullptr, 0), -241);
    // A getter without a record answers with the address of a shared global, which it first sets
    // to zero; the 9.0 proves that reset. The result is therefore overwritten by later calls of
    // this kind.
    globalZrPow = 9.0f;
    EXPECT_EQ(QATT_getAttenuation(nullptr), &globalZrPow);
    EXPECT_FLOAT_EQ(globalZrPow, 0.0f);
    EXPECT_FLOAT_EQ(*QATT_getMaximumAttenuation(nullptr), 0.0f);
    EXPECT_FLOAT_EQ(*QATT12G_getAttenuation(nullptr), 0.0f);
    EXPECT_FLOAT_EQ(*QATT_getMaximumAttenuation(board->qatt), 63.0f);
    EXPECT_FLOAT_EQ(*QATT_getMinimumAttenuation(board->qatt), 0.0f);
    EXPECT_FLOAT_EQ(*QATT20G_getMaximumAttenuation(&board->qatt->module), 63.0f);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});

    // The stage presets alone: stage 2 of the 40G at code 63 clears its six
    // outputs, nothing is written.
    EXPECT_EQ(QATT40G_presetAtt2(&board->qatt->module, 63), 0);
    EXPECT_EQ(SRI_getValue(&board->qatt->module.ownShiftRegister), 0xE07Fu);
    // The 12G preset on the same image sets bits 0 and 6 and clears bits 1..5. Stage 2 and the
    // three top bits stay as they were, so each preset touches only its own stage.
    EXPECT_EQ(QATT12G_presetAtt1(&board->qatt->module, 1), 0);
    EXPECT_EQ(SRI_getValue(&board->qatt->module.ownShiftRegister), 0xE041u);
    EXPECT_EQ(zrcont_takeFrames(), Lines{});
}

}  // namespace

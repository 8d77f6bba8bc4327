/*
 * Drives two-stage attenuator modules of three types through a shift register. An attenuation in
 * dB is rounded to half-dB steps, split into one code per stage, and written bit by bit into the
 * register image; the set calls then apply the image and trigger the device's IO update, while the
 * preset calls stop at the image. The types differ only in their constant QattType record, which
 * the shared functions take as a parameter. A module must go through one of the init calls first,
 * since these give it its shift register and bit offset.
 */
#include "hw/source/qatt.h"

#include <cmath>

#include "core/zrdebug.h"
#include "device/device_ioupdate.h"

// Indexed by attenuation in half-dB steps; each row holds the codes of stage 1 and stage 2. A code
// unit counts as 0.5 dB, and a row's sum may differ from its index: row 8 is {8, 0}, 4 dB as
// asked, but row 2 is {3, 0}, 1.5 dB for a request of 1 dB.
const int32_t PELUT[QATT_PELUT_ROWS][2] = {
    {0, 0}, {0, 0}, {3, 0}, {3, 0}, {4, 0}, {4, 0}, {7, 0}, {7, 0}, {8, 0}, {3, 7}, {3, 7},
    {4, 7}, {4, 8}, {7, 7}, {7, 7}, {8, 7}, {8, 8}, {11, 7}, {11, 7}, {11, 8}, {12, 8}, {15, 7},
    {15, 7}, {15, 8}, {16, 8}, {11, 15}, {11, 15}, {12, 15}, {12, 16}, {15, 15}, {15, 15}, {16, 15}, {16, 16},
    {19, 15}, {19, 15}, {19, 16}, {20, 16}, {23, 15}, {23, 15}, {23, 16}, {24, 16}, {19, 23}, {19, 23}, {20, 23},
    {20, 24}, {23, 23}, {23, 23}, {24, 23}, {24, 24}, {27, 23}, {27, 23}, {27, 24}, {28, 24}, {31, 23}, {31, 23},
    {31, 24}, {32, 24}, {27, 31}, {27, 31}, {28, 31}, {28, 32}, {31, 31}, {31, 31}, {32, 31}, {32, 32}, {35, 31},
    {35, 31}, {35, 32}, {36, 32}, {39, 31}, {39, 31}, {39, 32}, {40, 32}, {35, 39}, {35, 39}, {36, 39}, {36, 40},
    {39, 39}, {39, 39}, {40, 39}, {40, 40}, {43, 39}, {43, 39}, {43, 40}, {44, 40}, {47, 39}, {47, 39}, {47, 40},
    {48, 40}, {43, 47}, {43, 47}, {44, 47}, {44, 48}, {47, 47}, {47, 47}, {48, 47}, {48, 48}, {51, 47}, {51, 47},
    {51, 48}, {52, 48}, {55, 47}, {55, 47}, {55, 48}, {56, 48}, {51, 55}, {51, 55}, {52, 55}, {52, 56}, {55, 55},
    {55, 55}, {56, 55}, {56, 56}, {59, 55}, {59, 55}, {59, 56}, {60, 56}, {63, 55}, {63, 55}, {63, 56}, {63, 56},
    {59, 63}, {59, 63}, {60, 63}, {60, 63}, {63, 63}, {63, 63},
};

namespace {
constexpr int kMissing = -241;
constexpr int kRange = -224;
constexpr ZrPower kMaximumDb = 63.0f;

// How a stage's code bits reach the module's outputs: code bit k (from
// firstBit to 5) drives output base + step x k, inverted when activeLow.
struct StageWiring {
    int base;
    int step;
    // Code bits below this one reach no output, though preset still counts them in the attenuation
    // it reports.
    int firstBit;
    bool activeLow;
};

// One module type: its outputs and how an attenuation becomes codes.
struct QattType {
    const char* name;
    StageWiring stage1, stage2;
    // The table branch of preset does not read this, so -1 is never written as a level.
    int pathAttenuated;  // level of the path bit on the attenuated path; -1: not driven
    uint8_t initial[2];  // a standalone register's image, byte 0 first
    bool table;          // codes from PELUT (20G), else split halves
};

// Here the outputs run backwards: stage 1's code bits 0 to 5 go to outputs 6 down to 1, stage 2's
// to 12 down to 7. Output 0 is the path bit.
constexpr QattType k12G = {"QATT12G", {6, -1, 0, false}, {12, -1, 0, false}, 1, {0x00, 0x00}, false};
// Stage 1 uses outputs 2 to 6 and stage 2 outputs 9 to 12; outputs 0, 1, 7 and 8 are not written
// by the presets.
constexpr QattType k20G = {"QATT20G", {1, 1, 1, true}, {7, 1, 2, true}, -1, {0x00, 0x00}, true};
constexpr QattType k40G = {"QATT40G", {1, 1, 0, true}, {7, 1, 0, true}, 0, {0xFF, 0xF8}, false};

const QattType& typeOf(const Qatt* qatt)
{
    switch (qatt->type) {
    case QATT40G:
        return k40G;
    case QATT20G:
        return k20G;
    // Any type value other than the two above is handled as a 12G module.
    default:
        return k12G;
    }
}

void presetStage(QattModule* m, const StageWiring& w, int32_t code)
{
    // Writes zeros as well as ones, so the previous code is fully replaced.
    for (int k = w.firstBit; k < 6; ++k) {
        int bit = (code >> k) & 1;
        // Summed as signed int because step may be negative: at bitOffset 16, bit 5 of the 12G's
        // stage 1 goes to 16 + 6 - 5 = 17.
        SRI_presetBitValue(m->shiftRegister, uint32_t(int(m->bitOffset) + w.base + w.step * k), w.activeLow ? !bit : bit);
    }
}

// Sets one stage from a raw code in the register image. The path bit and m->attenuation stay as
// they are, so the getter does not reflect a code set this way.
int presetCode(const QattType& t, QattModule* m, int32_t code, bool first)
{
    printd("%s_presetAtt%d(%d)\n", t.name, first ? 1 : 2, code);
    if (!m)
        return kMissing;
    presetStage(m, first ? t.stage1 : t.stage2, code);
    return 0;
}

// round(2 x dB) as an integer, false when dB is not finite or the steps do
// not fit one: the conversion would be undefined.
bool halfSteps(ZrPower dB, int32_t* steps)
{
    // Halves round away from zero: 10.3 dB gives 20.6 and so 21 steps, 0.25 dB gives 0.5 and so 1
    // step. NaN and infinity fail the test below.
    double twice = std::round(2.0 * double(dB));
    if (!std::isfinite(twice) || std::fabs(twice) > double(INT32_MAX))
        return false;
    *steps = int32_t(twice);
    return true;
}

// Both range checks come before the first write, so a refused value leaves the register image and
// m->attenuation untouched. On success m->attenuation takes the new value at once, before anything
// is applied to the hardware.
int preset(const QattType& t, QattModule* m, ZrPower dB)
{
    printd("%s_presetAttenuation(%f)\n", t.name, double(dB));
    if (!m)
        return kMissing;
    int32_t steps = 0;
    if (!halfSteps(dB, &steps))
        return kRange;
    int32_t code1 = 0, code2 = 0;
    if (t.table) {
        if (steps < 0 || steps >= QATT_PELUT_ROWS)
            return kRange;
        code1 = PELUT[steps][0];
        code2 = PELUT[steps][1];
        // Reports what the codes add up to, not what was asked for: 1 dB picks {3, 0} and reads
        // back as 1.5 dB.
        m->attenuation = ZrPower((code1 + code2) * 0.5);
        printd("%s: codes %d and %d\n", t.name, code1, code2);
    } else if (dB > 0) {
        // Decided by dB and not by the rounded steps, so 0.1 dB takes the attenuated path with
        // both codes 0.
        SRI_presetBitValue(m->shiftRegister, m->bitOffset, t.pathAttenuated);
        // 21 steps give x = 10.5 and the codes 11 and 10. Rounding one half up and the other down
        // keeps their sum equal to the steps, so an odd step is not lost.
        ZrPower x = ZrPower(steps * 0.5);
        // Both stages keep the low 6 bits of their code.
        code1 = int32_t(std::ceil(x)) & 0x3F;
        code2 = int32_t(std::floor(x)) & 0x3F;
        m->attenuation = x;
    } else {
        // Zero and negative values take the other path with both codes 0. Table types do not get
        // here: they refuse negative steps.
        SRI_presetBitValue(m->shiftRegister, m->bitOffset, !t.pathAttenuated);
        m->attenuation = 0;
    }
    presetStage(m, t.stage1, code1);
    presetStage(m, t.stage2, code2);
    return 0;
}

int set(const QattType& t, QattModule* m, ZrPower dB)
{
    printd("%s_setAttenuation(%f)\n", t.name, double(dB));
    int rc = preset(t, m, dB);
    // A failed preset ends here, with no apply and no IO update.
    if (rc != 0)
        return rc;
    SRI_applyPreset(m->shiftRegister);
    Device_ioupdate();
    return rc;
}

ZrPower* scratch(ZrPower value)
{
    // Shared by the minimum and maximum getters and the answers without a module, so a later call
    // overwrites an earlier result; copy the value to keep it.
    globalZrPow = value;
    return &globalZrPow;
}

ZrPower* attenuationOf(QattModule* m)
{
    // With a module this points at its live field, which the next successful preset changes.
    return m ? &m->attenuation : scratch(0);
}

ZrPower* maximumOf(QattModule* m)
{
    return scratch(m ? kMaximumDb : 0);
}

int daisyChain(const QattType& t, QattModule* m, ShiftRegisterIn* sr, uint32_t offset)
{
    printd("%s_init_daisyChain(%u)\n", t.name, offset);
    if (!m)
        return kMissing;
    *m = QattModule{};
    // Only the pointer is kept, so the register must outlive the module. Nothing is written to it
    // here; the outputs wait for the first preset or set.
    m->shiftRegister = sr;
    m->bitOffset = offset;
    return 0;
}

// The module carries its own register and shiftRegister points into the module itself. A copied or
// moved QattModule would still refer to the old object's register, so it has to stay where it was
// initialised.
int standalone(const QattType& t, QattModule* m, SpiSlaveAddress slave)
{
    printd("%s_init_standalone()\n", t.name);
    if (!m)
        return kMissing;
    // Must come before SRI_init: it resets the whole module, the embedded register included.
    daisyChain(t, m, &m->ownShiftRegister, 0);
    // Two bytes hold the 13 outputs, 0 to 12. The set to 0 dB that follows brings the hardware to
    // a defined state, and its result is not passed on.
    SRI_init(&m->ownShiftRegister, slave, t.initial, 2);
    set(t, m, 0);
    return 0;
}

int typed(Qatt* qatt, int32_t type)
{
    if (!qatt)
        return kMissing;
    // Kept in Qatt outside the module, so the reset in daisyChain does not wipe it.
    qatt->type = type;
    return 0;
}
}  // namespace

// ---- by type

int QATT_setAttenuation(Qatt* qatt, ZrPower dB)
{
    // The QATT_ calls pick the type record from qatt->type, so one of the QATT_init calls must
    // have set that before.
    return qatt ? set(typeOf(qatt), &qatt->module, dB) : kMissing;
}

int QATT_presetAttenuation(Qatt* qatt, ZrPower dB)
{
    return qatt ? preset(typeOf(qatt), &qatt->module, dB) : kMissing;
}

ZrPower* QATT_getAttenuation(Qatt* qatt)
{
    return qatt ? attenuationOf(&qatt->module) : scratch(0);
}

ZrPower* QATT_getMinimumAttenuation(Qatt*)
{
    return scratch(0);
}

ZrPower* QATT_getMaximumAttenuation(Qatt* qatt)
{
    return qatt ? maximumOf(&qatt->module) : scratch(0);
}

int QATT_init_standalone_QATT12G(Qatt* qatt, SpiSlaveAddress slave)
{
    int rc = typed(qatt, QATT12G);
    // A null qatt has already given an error in rc, so the module's address is not formed from it.
    return rc ? rc : QATT12G_init_standalone(&qatt->module, slave);
}

int QATT_init_standalone_QATT20G(Qatt* qatt, SpiSlaveAddress slave)
{
    int rc = typed(qatt, QATT20G);
    return rc ? rc : QATT20G_init_standalone(&qatt->module, slave);
}

int QATT_init_standalone_QATT40G(Qatt* qatt, SpiSlaveAddress slave)
{
    int rc = typed(qatt, QATT40G);
    return rc ? rc : QATT40G_init_standalone(&qatt->module, slave);
}

int QATT_init_daisyChain_QATT12G(Qatt* qatt, ShiftRegisterIn* sr, uint32_t offset)
{
    int rc = typed(qatt, QATT12G);
    return rc ? rc : QATT12G_init_daisyChain(&qatt->module, sr, offset);
}

int QATT_init_daisyChain_QATT20G(Qatt* qatt, ShiftRegisterIn* sr, uint32_t offset)
{
    int rc = typed(qatt, QATT20G);
    return rc ? rc : QATT20G_init_daisyChain(&qatt->module, sr, offset);
}

int QATT_init_daisyChain_QATT40G(Qatt* qatt, ShiftRegisterIn* sr, uint32_t offset)
{
    int rc = typed(qatt, QATT40G);
    return rc ? rc : QATT40G_init_daisyChain(&qatt->module, sr, offset);
}

// ---- one module type each

// clang-format off
int QATT12G_presetAttenuation(QattModule* m, ZrPower dB) { return preset(k12G, m, dB); }
int QATT20G_presetAttenuation(QattModule* m, ZrPower dB) { return preset(k20G, m, dB); }
int QATT40G_presetAttenuation(QattModule* m, ZrPower dB) { return preset(k40G, m, dB); }
int QATT12G_setAttenuation(QattModule* m, ZrPower dB) { return set(k12G, m, dB); }
int QATT20G_setAttenuation(QattModule* m, ZrPower dB) { return set(k20G, m, dB); }
int QATT40G_setAttenuation(QattModule* m, ZrPower dB) { return set(k40G, m, dB); }
// The raw stage codes go in without the dB conversion; bits above bit 5 are ignored.
int QATT12G_presetAtt1(QattModule* m, int32_t code) { return presetCode(k12G, m, code, true); }
int QATT20G_presetAtt1(QattModule* m, int32_t code) { return presetCode(k20G, m, code, true); }
int QATT40G_presetAtt1(QattModule* m, int32_t code) { return presetCode(k40G, m, code, true); }
int QATT12G_presetAtt2(QattModule* m, int32_t code) { return presetCode(k12G, m, code, false); }
int QATT20G_presetAtt2(QattModule* m, int32_t code) { return presetCode(k20G, m, code, false); }
int QATT40G_presetAtt2(QattModule* m, int32_t code) { return presetCode(k40G, m, code, false); }
ZrPower* QATT12G_getAttenuation(QattModule* m) { return attenuationOf(m); }
ZrPower* QATT20G_getAttenuation(QattModule* m) { return attenuationOf(m); }
ZrPower* QATT40G_getAttenuation(QattModule* m) { return attenuationOf(m); }
ZrPower* QATT12G_getMinimumAttenuation(QattModule*) { return scratch(0); }
ZrPower* QATT20G_getMinimumAttenuation(QattModule*) { return scratch(0); }
ZrPower* QATT40G_getMinimumAttenuation(QattModule*) { return scratch(0); }
// 63 dB for all three types, or 0 without a module.
ZrPower* QATT12G_getMaximumAttenuation(QattModule* m) { return maximumOf(m); }
ZrPower* QATT20G_getMaximumAttenuation(QattModule* m) { return maximumOf(m); }
ZrPower* QATT40G_getMaximumAttenuation(QattModule* m) { return maximumOf(m); }
int QATT12G_init_daisyChain(QattModule* m, ShiftRegisterIn* sr, uint32_t offset) { return daisyChain(k12G, m, sr, offset); }
int QATT20G_init_daisyChain(QattModule* m, ShiftRegisterIn* sr, uint32_t offset) { return daisyChain(k20G, m, sr, offset); }
int QATT40G_init_daisyChain(QattModule* m, ShiftRegisterIn* sr, uint32_t offset) { return daisyChain(k40G, m, sr, offset); }
int QATT12G_init_standalone(QattModule* m, SpiSlaveAddress slave) { return standalone(k12G, m, slave); }
int QATT20G_init_standalone(QattModule* m, SpiSlaveAddress slave) { return standalone(k20G, m, slave); }
int QATT40G_init_standalone(QattModule* m, SpiSlaveAddress slave) { return standalone(k40G, m, slave); }
// clang-format on

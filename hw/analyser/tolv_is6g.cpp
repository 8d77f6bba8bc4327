/*
 * Drives a board of two alike synthesiser parts, each with a DDS, two switch registers, a lock DAC
 * and tune voltage ADCs. A call names part A, part B or both; setters walk the chosen parts
 * through TOLV_IS6G_each, getters take the first. Up to 400 MHz the DDS is the output; above that
 * it is the reference of a loop whose VCO is divided down. The part record carries the frequencies
 * and rfOn from one call to the next, so TOLV_IS6G_init, which clears it and sets up the chips,
 * comes first. A console menu drives it by hand.
 */
#include "hw/analyser/tolv_is6g.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console_input.h"
#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "device/device_ioupdate.h"
#include "hw/chips/ftw.h"

namespace {
// A part takes the eight addresses from base to base + 7, so part A has 0 to 7 and part B 8 to 15.
constexpr uint32_t kPartBBase = 8;
constexpr int64_t kDdsClockHz = 1'000'000'000;
constexpr int64_t kDdsDirectMaxHz = 400'000'000;
constexpr double kDefaultVcoSensitivity = 250.0;
constexpr double kMinVcoSensitivity = 10.0;
constexpr uint32_t kSettleUs = 5000;

// shiftRegister
constexpr uint32_t kOcxo = 5, kBaseOn = 6, kBaseAmp = 7;
// shiftRegister2
constexpr uint32_t kLoop1 = 1, kLoop2 = 2, kOut3 = 3, kOut4 = 4, kOut5 = 5, kExtOn = 6, kExtAmp = 7;

// The statement after the macro is the loop body. p starts null and TOLV_IS6G_each moves it on,
// comparing it with part A to find its place, so the body must not change p.
#define EACH_PART(board, selector, p) for (Synth6GPart* p = nullptr; TOLV_IS6G_each(board, selector, &p);)

Synth6GPart* firstPart(Synth6GBoard* board, int selector)
{
    Synth6GPart* p = nullptr;
    if (!TOLV_IS6G_each(board, selector, &p))
        return nullptr;
    return p;
}

void putBit(ShiftRegisterIn* reg, uint32_t bit, bool on)
{
    if (on)
        SRI_setBit(reg, bit);
    else
        SRI_clearBit(reg, bit);
}

ZrFrequency hertz(int64_t hz)
{
    return ZrFrequency{hz, 0};
}

bool above(const ZrFrequency* f, int64_t hz)
{
    const ZrFrequency limit = hertz(hz);
    return zrfreqCompare(f, &limit) > 0;
}

bool below(const ZrFrequency* f, int64_t hz)
{
    const ZrFrequency limit = hertz(hz);
    return zrfreqCompare(f, &limit) < 0;
}

// Sets the current code for the frequency, then has the driver turn clock and output frequency
// into a tuning word. The word is read back so that rounding can alter it before it is applied.
// ddsFrequency keeps the requested value, which the rounded output may miss slightly.
void setDds(Synth6GPart* p, const ZrFrequency* f)
{
    const uint16_t code = TOLV_IS6G_fscCode(f->integer);
    AD9912_setFsc(&p->dds, code);
    p->ddsFrequency = *f;
    AD9912_setFsc(&p->dds, code);
    const ZrFrequency clock = hertz(kDdsClockHz);
    AD9912_presetDDSIn(&p->dds, &clock);
    AD9912_presetDDSOut(&p->dds, f);
    AD9912_calculateFtw(&p->dds, nullptr);
    uint64_t word = 0;
    AD9912_getFtwOnly(&p->dds, &word);
    if (p->frequencyRounding)
        FTW_roundToPattern(&word, 30, 0x20000000);
    AD9912_applyFtwOnly(&p->dds, &word);
    Device_ioupdate();
}

float vtuneVco(Synth6GPart* p)
{
    // A 14-bit code at a 3.3 V reference, scaled back up by 4.7: 8192 is 0.5 * 3.3 * 4.7 = 7.755
    // V, and the top of the range is about 15.5 V.
    return float(AD7940_getValue(&p->vcoAdc) * 4.7 * 3.3 / 16384.0);
}

// There is no lock signal in use here: the loop counts as locked while the tune voltage is clear
// of both ends, strictly between 0.5 and 13.5 V. An unlocked loop tends to run to one of them.
bool lockedPart(Synth6GPart* p)
{
    const float v = vtuneVco(p);
    return v > 0.5f && v < 13.5f;
}

// Drives the DAC to 2 V and then 3 V, then puts it in mode 3, tristate, so that it lets go and the
// loop takes over from there. A volt is 16384 / 5 = 3276.8 codes, so the steps are 6553 and 9830.
// The three waits make it block for 15 ms.
void lockPart(Synth6GPart* p)
{
    AD5640_setValue(&p->lockDac, uint32_t(2.0f * 3276.8f));
    zrstuff_delay_us(kSettleUs);
    AD5640_setValue(&p->lockDac, uint32_t(3.0f * 3276.8f));
    zrstuff_delay_us(kSettleUs);
    AD5640_setOpMode(&p->lockDac, 3);
    zrstuff_delay_us(kSettleUs);
}

// The bits add up: 2 sets kOut3, 4 adds kOut4, 8 adds kOut5, and 1 clears the three.
void setOutputDivider(ShiftRegisterIn* reg, int b)
{
    putBit(reg, kOut3, b >= 2);
    putBit(reg, kOut4, b >= 4);
    putBit(reg, kOut5, b >= 8);
}

// 12 clears both bits, 16 sets kLoop1, 24 sets kLoop2, 32 sets both. Another value ends up as 12.
void setLoopDivider(ShiftRegisterIn* reg, int u)
{
    putBit(reg, kLoop2, u == 24 || u == 32);
    putBit(reg, kLoop1, u == 16 || u == 32);
}

// For 1 GHz, b is 4, the VCO runs at 4 GHz, u is 16 and the DDS gets 250 MHz. frequency holds the
// output and ddsFrequency the DDS value, and rfOnPart later needs the two apart.
void setPartFrequency(Synth6GPart* p, const ZrFrequency* f)
{
    p->frequency = *f;
    p->requestedFrequency = *f;
    // 400 MHz itself still goes direct. The extension and its amplifier are switched off, while
    // the divider bits keep their old setting.
    if (!above(f, kDdsDirectMaxHz)) {
        p->ddsFrequency = *f;
        setDds(p, f);
        SRI_clearBit(&p->shiftRegister2, kExtOn);
        SRI_clearBit(&p->shiftRegister2, kExtAmp);
        return;
    }
    // With RF off the amplifier bit is left alone, so a new frequency does not turn the output on;
    // rfOnPart sets it later.
    if (p->rfOn)
        SRI_setBit(&p->shiftRegister2, kExtAmp);
    SRI_setBit(&p->shiftRegister2, kExtOn);
    // b brings the VCO to 3 GHz or more: 1.5 GHz * 2 and 750 MHz * 4 are both 3 GHz. The limits
    // are one hertz low because above is a strict comparison, so exactly 1.5 GHz gets 2, not 4.
    const int b = above(f, 1'499'999'999) ? (above(f, 2'999'999'999) ? 1 : 2) : (above(f, 749'999'999) ? 4 : 8);
    setOutputDivider(&p->shiftRegister2, b);
    ZrFrequency vco;
    zrfreqMultiplyByInt32(&vco, f, b);
    p->ddsFrequency = vco;
    // The exceptions keep the DDS out of the band between 325 and 337.5 MHz in loop mode. 4 GHz /
    // 12 would be 333.3 MHz, so it gets 16 and 250 MHz; 5.3 GHz / 16 would be 331.25 MHz, so it
    // gets 24 and about 220.8 MHz.
    int u = 16;
    if (!above(&vco, 4'500'000'000) && (above(&vco, 4'100'000'000) || below(&vco, 3'900'000'000)))
        u = 12;
    else if (above(&vco, 5'200'000'000) && below(&vco, 5'400'000'000))
        u = 24;
    setLoopDivider(&p->shiftRegister2, u);
    ZrFrequency dds;
    zrfreqDivideByInt32(&dds, &vco, u);
    p->ddsFrequency = dds;
    setDds(p, &dds);
    lockPart(p);
    if (!lockedPart(p)) {
        double mhz = 0;
        zrfreq2double(&vco, &mhz);
        printd("IS6G setFreq: f=%4.6f MHz ...unlocked\n\n", mhz / 1e6);
    }
}

// Brings the part back to its last setting: the DDS is programmed again from ddsFrequency, and
// frequency decides whether the loop is in use. ddsFrequency could not decide it, as it can lie
// below 400 MHz in loop mode too.
void rfOnPart(Synth6GPart* p)
{
    AD9912_powerUp(&p->dds);
    SRI_setBit(&p->shiftRegister, kBaseOn);
    SRI_setBit(&p->shiftRegister, kBaseAmp);
    const ZrFrequency dds = p->ddsFrequency;
    setDds(p, &dds);
    p->rfOn = 1;
    if (above(&p->frequency, kDdsDirectMaxHz)) {
        SRI_setBit(&p->shiftRegister2, kExtOn);
        lockPart(p);
        SRI_setBit(&p->shiftRegister2, kExtAmp);
    } else {
        SRI_clearBit(&p->shiftRegister2, kExtOn);
    }
    SRI_setBit(&p->shiftRegister, kOcxo);
}

void rfOffPart(Synth6GPart* p)
{
    p->rfOn = 0;
    AD9912_powerDown(&p->dds);
    // Bits 6 and 7 are the on switch and the amplifier in both registers. The OCXO bit stays as it
    // is and the frequencies are kept, so rfOnPart can resume; TOLV_IS6G_powerDown also turns the
    // OCXO off.
    for (ShiftRegisterIn* reg : {&p->shiftRegister, &p->shiftRegister2}) {
        SRI_clearBit(reg, 6);
        SRI_clearBit(reg, 7);
    }
}
}  // namespace

// ---------------------------------------------------------------- parts

int TOLV_IS6G_each(Synth6GBoard* board, int selector, Synth6GPart** cursor)
{
    // A null cursor asks for the first part, and 0 with a null cursor marks the end.
    // TOLV_IS6G_BOTH goes null, A, B, end; part B alone goes null, B, end. An unknown selector
    // ends at once.
    Synth6GPart* a = &board->part[0];
    if (*cursor == nullptr && (selector == TOLV_IS6G_PART_A || selector == TOLV_IS6G_BOTH)) {
        *cursor = a;
        return 1;
    }
    if ((*cursor == nullptr && selector == TOLV_IS6G_PART_B) || (*cursor == a && selector == TOLV_IS6G_BOTH)) {
        *cursor = &board->part[1];
        return 1;
    }
    *cursor = nullptr;
    return 0;
}

int TOLV_IS6G_init(Synth6GBoard* board, int selector)
{
    // Wipes both parts whatever the selector, so a second call loses the set frequencies and rfOn.
    // The sensitivity is loaded into the cleared record and has to follow.
    memset(board, 0, sizeof *board);
    TOLV_IS6G_loadVcoSensitivity(board, selector);
    if (firstPart(board, selector)) {
        TOLV_IS6G_path(&board->part[0], 0);
        TOLV_IS6G_path(&board->part[1], kPartBBase);
        TOLV_IS6G_DDS_powerDown(board, selector);
    }
    printd("TOLV_IS6G_init\n");
    return 0;
}

int TOLV_IS6G_path(Synth6GPart* p, uint32_t base)
{
    const uint8_t zero = 0;
    SRI_init(&p->shiftRegister, base, &zero, 1);
    SRI_init(&p->shiftRegister2, base + 1, &zero, 1);
    SRO_init(&p->readback, base + 6, 0, 1);
    SRO_init(&p->readback2, base + 7, 0, 1);
    AD5640_init(&p->lockDac, base + 3, p->board);
    AD7940_init(&p->vcoAdc, base + 2, p->board);
    AD7940_init(&p->ocxoAdc, base + 5, p->board);
    AD9912_init(&p->dds, base + 4, p->board);
    return 0;
}

// ---------------------------------------------------------------- frequency

uint16_t TOLV_IS6G_fscCode(int64_t hz)
{
    // This band has a fixed code in place of the curve: 349 MHz exactly gets 505 from the formula,
    // one hertz more gets 800.
    if (hz >= 349'000'001 && hz <= 400'999'999)
        return 800;
    // Whole megahertz are used, so 100.9 MHz counts as 100: y is -2.7986, the polynomial gives
    // 46.5, rounded down to 46, and the code is 296.
    const double q = double(hz / 1'000'000);
    const double y = 0.0146 * q - 0.2586 - 4.0;
    return chip_saturateU16(std::floor(5.2 * y * y + 67.7 * y + 195.27) + 250);
}

void TOLV_IS6G_setDDSFrequency(Synth6GBoard* board, int selector, const ZrFrequency* f)
{
    // Moves the DDS alone; frequency, requestedFrequency and the switches stay. In loop mode the
    // output follows: with a loop ratio of 16 and an output divider of 4, a DDS at 251 MHz puts it
    // at 1.004 GHz.
    EACH_PART(board, selector, p)
    setDds(p, f);
}

void TOLV_IS6G_setFrequency(Synth6GBoard* board, int selector, const ZrFrequency* f)
{
    EACH_PART(board, selector, p)
    setPartFrequency(p, f);
}

int TOLV_IS6G_setFSC(Synth6GBoard* board, int selector, uint16_t code)
{
    // Lasts until the next setDds, which derives the code from the frequency again.
    EACH_PART(board, selector, p)
    AD9912_setFsc(&p->dds, code);
    return 0;
}

// ---------------------------------------------------------------- RF, power, OCXO

void TOLV_IS6G_RFOn(Synth6GBoard* board, int selector)
{
    EACH_PART(board, selector, p)
    rfOnPart(p);
}

void TOLV_IS6G_RFOff(Synth6GBoard* board, int selector)
{
    EACH_PART(board, selector, p)
    rfOffPart(p);
}

void TOLV_IS6G_powerUp(Synth6GBoard* board, int selector)
{
    EACH_PART(board, selector, p)
    {
        AD9912_powerUp(&p->dds);
        SRI_setBit(&p->shiftRegister, kOcxo);
        SRI_setBit(&p->shiftRegister, kBaseOn);
        printd("Power Up\n");
    }
}

void TOLV_IS6G_powerDown(Synth6GBoard* board, int selector)
{
    EACH_PART(board, selector, p)
    {
        AD9912_powerDown(&p->dds);
        for (uint32_t bit : {kOcxo, kBaseOn, kBaseAmp})
            SRI_clearBit(&p->shiftRegister, bit);
        SRI_clearBit(&p->shiftRegister2, kExtOn);
        SRI_clearBit(&p->shiftRegister2, kExtAmp);
        printd("Power Down\n");
    }
}

int TOLV_IS6G_DDS_powerUp(Synth6GBoard* board, int selector)
{
    EACH_PART(board, selector, p)
    AD9912_powerUp(&p->dds);
    return 0;
}

int TOLV_IS6G_DDS_powerDown(Synth6GBoard* board, int selector)
{
    EACH_PART(board, selector, p)
    AD9912_powerDown(&p->dds);
    return 0;
}

int TOLV_IS6G_enableOCXO(Synth6GBoard* board, int selector)
{
    EACH_PART(board, selector, p)
    SRI_setBit(&p->shiftRegister, kOcxo);
    return 0;
}

int TOLV_IS6G_disableOCXO(Synth6GBoard* board, int selector)
{
    EACH_PART(board, selector, p)
    SRI_clearBit(&p->shiftRegister, kOcxo);
    return 0;
}

// ---------------------------------------------------------------- DAC, tune voltages, lock

float TOLV_IS6G_setDAC_Vout(Synth6GBoard* board, int selector, float volts)
{
    // 3276.8 codes a volt, so 2.5 V is 8192. The return value is the voltage asked for, not the
    // rounded one.
    EACH_PART(board, selector, p)
    AD5640_setValue(&p->lockDac, chip_saturateU32(double(volts * 3276.8f)));
    return volts;
}

float TOLV_IS6G_getDAC_Vout(Synth6GBoard* board, int selector)
{
    Synth6GPart* p = firstPart(board, selector);
    return p ? float(AD5640_getValue(&p->lockDac) * 5.0 / 16384.0) : 0.0f;
}

int TOLV_IS6G_setDAC_OpMode(Synth6GBoard* board, int selector, uint32_t mode)
{
    EACH_PART(board, selector, p)
    AD5640_setOpMode(&p->lockDac, mode);
    return 0;
}

void TOLV_IS6G_vcoLock(Synth6GBoard* board, int selector)
{
    EACH_PART(board, selector, p)
    lockPart(p);
}

// For TOLV_IS6G_BOTH this answers for part A alone, so the self test asks for the two parts
// separately.
int TOLV_IS6G_vcoLockCheck(Synth6GBoard* board, int selector)
{
    Synth6GPart* p = firstPart(board, selector);
    return p && lockedPart(p) ? 1 : 0;
}

float TOLV_IS6G_getVtune_vco(Synth6GBoard* board, int selector)
{
    Synth6GPart* p = firstPart(board, selector);
    return p ? vtuneVco(p) : 0.0f;
}

float TOLV_IS6G_getVtune_ocxo(Synth6GBoard* board, int selector)
{
    Synth6GPart* p = firstPart(board, selector);
    return p ? float(AD7940_getValue(&p->ocxoAdc) * 4.545 * 3.3 / 16384.0) : 0.0f;
}

// ---------------------------------------------------------------- sensitivities

double TOLV_IS6G_getVcoSensitivity(Synth6GBoard* board, int selector)
{
    Synth6GPart* p = firstPart(board, selector);
    return p ? p->vcoSensitivity : 0.0;
}

int TOLV_IS6G_setVcoSensitivity(Synth6GBoard* board, int selector, double value)
{
    EACH_PART(board, selector, p)
    p->vcoSensitivity = value;
    return 0;
}

int TOLV_IS6G_loadVcoSensitivity(Synth6GBoard* board, int selector)
{
    printd("loadFMsens:    \n");
    EACH_PART(board, selector, p)
    {
        double value = 0.0;
        // A failed read and a value under 10 both end in the default of 250, so a stored 0 cannot
        // make the FM sensitivity zero. The index is 0 for part A and 1 for part B.
        if (device_config_getVcoSensitivity(&value, int(p - board->part)) != 0 || value < kMinVcoSensitivity)
            value = kDefaultVcoSensitivity;
        p->vcoSensitivity = value;
    }
    return 0;
}

int TOLV_IS6G_storeVcoSensitivity(Synth6GBoard* board, int selector)
{
    printd("saveFMsens:    \n");
    int rc = 0;
    EACH_PART(board, selector, p)
    {
        rc = device_config_setVcoSensitivity(p->vcoSensitivity, int(p - board->part));
        if (rc != 0)
            break;
    }
    return rc;
}

double TOLV_IS6G_getFmSensitivity(Synth6GBoard* board, int selector)
{
    Synth6GPart* p = firstPart(board, selector);
    if (!p)
        return 0.0;
    double hz = 0;
    zrfreq2double(&p->frequency, &hz);
    // The sensitivity grows with the output frequency, based on 100 MHz: at 1 GHz and 250 it is
    // 2500. The field is refreshed by this call, not by a frequency change.
    p->fmSensitivity = hz / 1e8 * p->vcoSensitivity;
    return p->fmSensitivity;
}

// Takes effect at the next setDds; the word now in the DDS is not touched.
int TOLV_IS6G_enableFrequencyRounding(Synth6GBoard* board, int selector)
{
    EACH_PART(board, selector, p)
    p->frequencyRounding = 1;
    return 0;
}

int TOLV_IS6G_disableFrequencyRounding(Synth6GBoard* board, int selector)
{
    EACH_PART(board, selector, p)
    p->frequencyRounding = 0;
    return 0;
}

int TOLV_IS6G_isFrequencyRoundingEnabled(Synth6GBoard* board, int selector)
{
    Synth6GPart* p = firstPart(board, selector);
    return p ? p->frequencyRounding : 0;
}

// ---------------------------------------------------------------- self test, info

int TOLV_IS6G_selftest(Synth6GBoard* board)
{
    // The state is read before the test changes it. 1 GHz takes the loop path on both parts, which
    // the lock check needs, and the old frequencies go back after the check, as one of 400 MHz or
    // less would switch the loop off.
    const uint8_t rfWasOn = board->part[0].rfOn;
    const ZrFrequency before[2] = {board->part[0].requestedFrequency, board->part[1].requestedFrequency};
    const ZrFrequency test = hertz(1'000'000'000);
    TOLV_IS6G_setFrequency(board, TOLV_IS6G_PART_A, &test);
    TOLV_IS6G_setFrequency(board, TOLV_IS6G_PART_B, &test);
    TOLV_IS6G_RFOn(board, TOLV_IS6G_PART_A);
    TOLV_IS6G_RFOn(board, TOLV_IS6G_PART_B);
    int result = 0;
    if (!TOLV_IS6G_vcoLockCheck(board, TOLV_IS6G_PART_A))
        result = -3;
    else if (!TOLV_IS6G_vcoLockCheck(board, TOLV_IS6G_PART_B))
        result = -4;
    TOLV_IS6G_setFrequency(board, TOLV_IS6G_PART_A, &before[0]);
    TOLV_IS6G_setFrequency(board, TOLV_IS6G_PART_B, &before[1]);
    if (!rfWasOn)
        TOLV_IS6G_RFOff(board, TOLV_IS6G_BOTH);
    return int16_t(result);
}

void TOLV_IS6G_printInfo(Synth6GBoard* board)
{
    Synth6GPart* p = &board->part[0];
    printf("TOLV_IS6G: %p\n", static_cast<void*>(board));
    printf("\tboard = %u\n", p->board);
    printf("\tcontains: \n");
    printf("\t\tshift register: %p\n", static_cast<void*>(&p->shiftRegister));
    printf("\t\tshift register2: %p\n", static_cast<void*>(&p->shiftRegister2));
    printf("\t\tshift register: %p\n", static_cast<void*>(&p->readback));
    printf("\t\tshift register2: %p\n", static_cast<void*>(&p->readback2));
    printf("\t\tAD5640: %p\n", static_cast<void*>(&p->lockDac));
    printf("\t\tAD7940: %p\n", static_cast<void*>(&p->vcoAdc));
    printf("\t\tAD7940: %p\n", static_cast<void*>(&p->ocxoAdc));
    printf("\t\tAD9912: %p\n", static_cast<void*>(&p->dds));
    printf("\n");
    SRI_printInfo(&p->shiftRegister);
    SRI_printInfo(&p->shiftRegister2);
    SRO_printInfo(&p->readback);
    SRO_printInfo(&p->readback2);
    AD5640_printInfo(&p->lockDac);
    AD7940_printInfo(&p->vcoAdc);
    AD7940_printInfo(&p->ocxoAdc);
    AD9912_printInfo(&p->dds);
}

// ---------------------------------------------------------------- console test menu

namespace {
// The menu's input: whitespace-separated tokens from the console's lines,
// several to a line as scanf takes them. A token that is no number of the
// asked form is dropped (scanf would stall on it for good).
struct MenuInput {
    // The rest of the last line is kept between prompts, so typing 18 1000000000 0 picks the item,
    // sets 1 GHz and leaves it.
    char line[256] = {};
    size_t at = 0;

    enum Result { Number, NotANumber, End };

    // The next token into text; false at the end of the input.
    bool token(char* text, size_t size)
    {
        for (;;) {
            while (line[at] == ' ' || line[at] == '\t' || line[at] == '\n' || line[at] == '\r')
                at++;
            if (line[at] != '\0')
                break;
            at = 0;
            if (console_input_readLine(line, int(sizeof line)) < 0) {
                line[0] = '\0';
                return false;
            }
        }
        size_t n = 0;
        while (line[at] != '\0' && line[at] != ' ' && line[at] != '\t' && line[at] != '\n' && line[at] != '\r') {
            if (n + 1 < size)
                text[n++] = line[at];
            at++;
        }
        text[n] = '\0';
        return true;
    }

    Result integer(long long* value)
    {
        char text[64];
        if (!token(text, sizeof text))
            return End;
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old error would
        // reject a good number. The whole token has to be digits with an optional sign: 5e6 and
        // 12x are refused.
        errno = 0;
        const long long v = strtoll(text, &end, 10);
        if (end == text || *end != '\0' || errno != 0)
            return NotANumber;
        *value = v;
        return Number;
    }

    Result real(float* value)
    {
        char text[64];
        if (!token(text, sizeof text))
            return End;
        char* end = nullptr;
        const float v = strtof(text, &end);
        if (end == text || *end != '\0')
            return NotANumber;
        *value = v;
        return Number;
    }
};

void showMenu(int selector)
{
    printd("\nIS6G_Testmenu\n\n");
    printd(selector == TOLV_IS6G_PART_A ? "Selected Board: IS6GA\n\n" : "Selected Board: IS6GB\n\n");
    static const char* const items[] = {"1 Set Board Part\n",
                                        "2 Set State IS400 Base\n",
                                        "3 Set State IS400 Output AMP\n",
                                        "4 Set DDS Frequency\n",
                                        "5 Set DDS FSC\n",
                                        "6 Get Vtune OCXO\n",
                                        "7 Set State 6GHz Extension\n",
                                        "8 Set State 6GHz Output AMP\n",
                                        "9 Set Loop Frequency Divider Ratio\n",
                                        "10 Get Loop Frequency Divider Ratio\n",
                                        "11 Set Output Frequency Divider Ratio\n",
                                        "12 Get Output Frequency Divider Ratio\n",
                                        "13 Get Vtune int. Loop\n",
                                        "14 Set DAC Output Voltage\n",
                                        "15 Set DAC Operation Mode\n",
                                        "16 Get DAC Output Voltage and Mode\n",
                                        "17 Power up/down Boardpart\n",
                                        "18 Set Output Frequency\n"};
    // 18 is also the limit in TOLV_IS6G_test; a new item changes both, this list and the switch in
    // Menu::item.
    for (int i = 0; i < 18; i++) {
        printd("%s", items[i]);
        if (i == 0 || i == 5 || i == 17)
            printd("-----------------------------\n");
    }
    printd("Exit test environment with -1\n");
    printd("-----------------------------\n\n");
}

// The menu's state between items.
struct Menu {
    Synth6GBoard* board = nullptr;
    MenuInput in;
    // Used as the selector in calls and as the index in part(), so it has to stay 0 or 1 and
    // cannot stand for both parts.
    int selector = TOLV_IS6G_PART_A;
    // The last values typed in the menu, 0 before that. They are not read from the board, so a
    // ratio chosen by setPartFrequency does not show up in them.
    long long loopRatio = 0;
    long long outputRatio = 0;
    long long dacMode = 0;

    Synth6GPart* part() { return &board->part[selector]; }

    // An on/off prompt: 1 sets, 0 clears, others change nothing.
    MenuInput::Result onOff(const char* prompt, void (*apply)(Menu&, bool))
    {
        printd("%s", prompt);
        long long v = 0;
        MenuInput::Result r = in.integer(&v);
        if (r == MenuInput::Number && (v == 0 || v == 1))
            apply(*this, v == 1);
        return r;
    }

    // One item; End when the input ended.
    MenuInput::Result item(long long n);
};

MenuInput::Result Menu::item(long long n)
{
    long long v = 0;
    MenuInput::Result r = MenuInput::Number;
    switch (n) {
    case 1:
        for (;;) {
            printd("\nIS6GA Num: 0\n");
            printd("IS6GB Num: 1\n");
            printd("Enter Board Part Number:\n");
            if ((r = in.integer(&v)) != MenuInput::Number)
                return r;
            if (v == 0 || v == 1) {
                selector = int(v);
                return r;
            }
            printd("\nERROR Enter correct Board Number!\n");
        }
    case 2:
        return onOff("Set State IS400 Base [1=ON, 0=OFF] \n", [](Menu& m, bool on) {
            putBit(&m.part()->shiftRegister, kOcxo, on);
            putBit(&m.part()->shiftRegister, kBaseOn, on);
            if (on)
                AD9912_powerUp(&m.part()->dds);
            else
                AD9912_powerDown(&m.part()->dds);
        });
    case 3:
        return onOff("Set State IS400 Output AMP [1=ON, 0=OFF] \n",
                     [](Menu& m, bool on) { putBit(&m.part()->shiftRegister, kBaseAmp, on); });
    case 4:
        for (;;) {
            printd("Exit subroutine with 0\n");
            printd("Enter Frequency in Hz [5M-400M]\n");
            if ((r = in.integer(&v)) != MenuInput::Number || v == 0)
                return r;
            const ZrFrequency f = hertz(v);
            TOLV_IS6G_setDDSFrequency(board, selector, &f);
        }
    case 5:
        for (;;) {
            printd("Exit subroutine with values > 1023\n");
            printd("Set FSC [0,1023]:\n");
            if ((r = in.integer(&v)) != MenuInput::Number || v < 0 || v > 1023)
                return r;
            TOLV_IS6G_setFSC(board, selector, uint16_t(v));
        }
    case 6:
        printd("Vtune OCXO: %f\n", double(TOLV_IS6G_getVtune_ocxo(board, selector)));
        return r;
    case 7:
        return onOff("Set State 6GHz Extension [1=ON, 0=OFF] \n",
                     [](Menu& m, bool on) { putBit(&m.part()->shiftRegister2, kExtOn, on); });
    case 8:
        return onOff("Set State 6GHz Output AMP [1=ON, 0=OFF] \n",
                     [](Menu& m, bool on) { putBit(&m.part()->shiftRegister2, kExtAmp, on); });
    case 9:
        printd("Loop Frequency Divider Ratio [12,16,24,32]\n");
        if ((r = in.integer(&v)) != MenuInput::Number)
            return r;
        // 32 can be chosen here, while setPartFrequency picks 12, 16 or 24. The next frequency
        // above 400 MHz sets the bits anew.
        if (v == 12 || v == 16 || v == 24 || v == 32)
            setLoopDivider(&part()->shiftRegister2, int(v));
        loopRatio = v;
        printd("Loop Frequency Divider Ratio = %d\n", int(v));
        return r;
    case 10:
        printd("Loop Frequency Divider Ratio = %d\n", int(loopRatio));
        return r;
    case 11:
        printd("Output Frequency Divider Ratio [1,2,4,8]\n");
        if ((r = in.integer(&v)) != MenuInput::Number)
            return r;
        if (v == 1 || v == 2 || v == 4 || v == 8)
            setOutputDivider(&part()->shiftRegister2, int(v));
        outputRatio = v;
        return r;
    case 12:
        printd("Output Frequency Divider Ratio = %d\n", int(outputRatio));
        return r;
    case 13:
        printd("Vtune int. Loop: %f\n", double(TOLV_IS6G_getVtune_vco(board, selector)));
        return r;
    case 14:
        for (;;) {
            printd("Enter DAC Output Voltage [0...5]V: \n");
            printd("Exit subroutine with values >5.01\n");
            float volts = 0;
            // Written as a negated range so that nan, which fails both comparisons, leaves the
            // loop too.
            if ((r = in.real(&volts)) != MenuInput::Number || !(volts >= 0.0f && volts <= 5.01f))
                return r;
            TOLV_IS6G_setDAC_Vout(board, selector, volts);
        }
    case 15:
        printd("Set DAC Operation Mode:\n");
        printd("[0] = Normal Operation\n");
        printd("[1] = SHDN Output 1KOHM to GND \n");
        printd("[2] = SHDN Output 100KOHM to GND \n");
        printd("[3] = SHDN Output TRISTATE \n");
        if ((r = in.integer(&v)) != MenuInput::Number || v < 0 || v > UINT32_MAX)
            return r;
        TOLV_IS6G_setDAC_OpMode(board, selector, uint32_t(v));
        dacMode = v;
        return r;
    case 16:
        printd("DAC Output Voltage = %f\n", double(TOLV_IS6G_getDAC_Vout(board, selector)));
        printd("DAC Output Mode = %d\n", int(dacMode));
        return r;
    case 17:
        printd("Power up/down actual IS6G Boardpart [1=ON, 0=OFF]\n");
        if ((r = in.integer(&v)) != MenuInput::Number)
            return r;
        if (v == 1) {
            TOLV_IS6G_powerUp(board, selector);
            TOLV_IS6G_RFOn(board, selector);
        } else if (v == 0) {
            TOLV_IS6G_powerDown(board, selector);
        }
        return r;
    case 18:
        for (;;) {
            printd("Set Output Frequency  in Hz [5M-6G]\n");
            printd("Exit subroutine with 0\n");
            if ((r = in.integer(&v)) != MenuInput::Number || v == 0)
                return r;
            const ZrFrequency f = hertz(v);
            TOLV_IS6G_setFrequency(board, selector, &f);
        }
    default:
        return r;
    }
}
}  // namespace

int TOLV_IS6G_test(Synth6GBoard* board)
{
    ConsoleInputClaim claim;
    Menu menu;
    menu.board = board;
    for (;;) {
        showMenu(menu.selector);
        long long n = 0;
        const MenuInput::Result r = menu.in.integer(&n);
        if (r == MenuInput::NotANumber || (r == MenuInput::Number && n == 0))
            continue;
        // The order counts: the limits are tested before menu.item, so that it runs for 1 to 18. A
        // number outside them leaves the menu, 19 as well as -1.
        if (r == MenuInput::End || n < 0 || n > 18 || menu.item(n) == MenuInput::End)
            break;
    }
    printd("Exit the subroutine\n");
    return 0;
}

// Board-3 synthesiser frequency planning: the divider fields and the loop
// resistor, the built-in divider table with its lookup, the DDS chain
// (NCO output, AD9164 clock, AD9914 clock and output source, HMC988), the
// fractional, option-LO and integer-N planners with their lock waits, the
// offsets, the external downconverter's plan and the small accessors.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "device/device_ioupdate.h"
#include "hw/analyser/tolv_is3.h"

namespace tolv_is3 {
// These four exist once for the program, not once per record, so a plan on one channel overwrites
// what another channel left here.
double _lastIF = 0.0;
double fMeas = 0.0;
int r = 1;
int n = 1;
}  // namespace tolv_is3

namespace {
using tolv_is3::_lastIF;

// Frequency, divider and resistance. The rows must rise in frequency, as lutRow halves its way
// through them. The fractional planner takes the divider from here but chooses its loop resistor
// itself; the resistance is copied and printed.
constexpr SynthLutRow IS_3B_DIV_LUT_DEFAULT[] = {
    {9'000'000'000, 2, 800},
    {10'600'000'000, 3, 800},
    {15'900'000'000, 4, 800},
};
// Has to match the number of rows above, since TOLV_IS_3_2C_loadLUT copies by this count.
constexpr uint32_t IS_3B_DIV_LUT_DEFAULT_LEN = 3;

constexpr double GHZ = 1e9;
constexpr double MHZ = 1e6;
constexpr double REFERENCE_6G = 6e9;
// Ten retries at this spacing make 50 ms the longest delay waitLock adds.
constexpr uint32_t WAIT_LOCK_US = 5000;
constexpr uint32_t WAIT_DIVIDER_US = 500;

uint32_t type(const SynthBoard3State* s)
{
    return s->boardType;
}

// A 7-bit divider field: 0 becomes 1, above 127 becomes 127; written
// value bit 0 lowest, or (msbFirst) value bit 6 lowest.
int setDivider(SynthBoard3State* s, uint32_t divider, uint32_t lowAbove5, uint32_t lowFrom3, bool msbFirst)
{
    if (type(s) < 3)
        return IS3_NOT_ON_BOARD;
    // The clamp keeps the value inside seven bits, so a large divider cannot spill into the
    // neighbouring field.
    const uint32_t value = divider == 0 ? 1 : divider > 127 ? 127 : divider;
    const uint32_t low = type(s) > 5 ? lowAbove5 : lowFrom3;
    // For a divider of 5 in a field starting at 49, msbFirst sets bits 55 and 53; without it, a
    // field starting at 41 gets bits 41 and 43.
    for (uint32_t i = 0; i < 7; ++i)
        SRI_presetBitValue(&s->shiftRegister, msbFirst ? low + 6 - i : low + i, int((value >> i) & 1));
    // Each divider goes out in its own transfer, together with whatever else is pending in the
    // preset.
    TOLV_IS_3_applyPreset(s);
    return 0;
}

ZrFrequency ncoClock(const SynthBoard3State* s)
{
    return is3_freq(type(s) == 6 ? 3'000'000'000 : 6'000'000'000);
}

// The row whose frequency is the last not above f (row 0 when none is).
uint32_t lutRow(const SynthBoard3State* s, uint64_t f)
{
    // Tries steps of 32, 16, 8, 4, 2 and 1 and keeps a step when its row exists and is not above
    // f. With the three built-in rows and 12 GHz, row 2 (15.9 GHz) is too high and row 1 (10.6
    // GHz) fits, giving divider 3. An empty table gives row 0.
    uint32_t i = 0;
    for (int k = 5; k >= 0; --k) {
        const uint32_t c = i + (1u << k);
        if (c < s->lutLength && s->lut[c].frequency <= f)
            i = c;
    }
    return i;
}

// ---- lock waits on the VCO's tune voltage
struct LockWindow {
    unsigned upper;  // highest reading that counts (0: no bound)
    bool print;      // each reading as "  %u "
};

// A first reading, then up to 10 more 5 ms apart; locked when a reading is
// at least 100 (and within the upper bound) and differs from the previous
// by at most 100, seen on one of the first nine retries. The last reading
// through *last.
bool waitLock(SynthBoard3State* s, LockWindow w, unsigned* last)
{
    // Serves only as the value the first retry is compared with.
    unsigned previous = is3_read(&s->vcoAdc);
    if (w.print)
        printd("  %u ", previous);
    for (int retry = 1; retry <= 10; ++retry) {
        zrstuff_delay_us(WAIT_LOCK_US);
        const unsigned now = is3_read(&s->vcoAdc);
        if (w.print)
            printd("  %u ", now);
        // Readings of 5000, 6200 and 6250 lock on the second retry: the first moves by 1200, the
        // second by 50.
        const bool locked = now >= 100 && (w.upper == 0 || now <= w.upper) &&
                            std::abs(int(now) - int(previous)) <= 100;
        previous = now;
        if (locked) {
            *last = now;
            // A reading that settles on the tenth retry ends the loop but still counts as
            // unlocked.
            return retry < 10;
        }
    }
    *last = previous;
    return false;
}

// ---- the fractional and option-LO planners' common part
struct FracPlan {
    bool optionLo;  // the option-LO planner's forms
    bool offset;    // an offset re-plan: nothing stored, the outputs kept
};

// The highest VCO frequency allowed for the request. Outside the option-LO planner, band 4
// frequencies arrive here already halved, so the 20 GHz border corresponds to a 40 GHz request.
ZrFrequency ceilingOf(int band, const ZrFrequency* frequency)
{
    const double f = is3_hz(frequency);
    if (band == 4)
        return is3_freq(f < 20 * GHZ ? 20'500'000'000 : 20'000'000'000);
    return is3_freq(f < 5 * GHZ ? 20'100'000'000 : 20'000'000'000);
}

// The largest output divider D (126 for the fractional plan, 127 for the
// option LO) with f x D not above the ceiling; 0 when there is none.
uint32_t outputDivider(const ZrFrequency* f, const ZrFrequency* ceiling, bool optionLo, ZrFrequency* vco)
{
    // Starts one above the largest divider because the loop counts down before it multiplies. 1
    // GHz under a 20.1 GHz ceiling ends at D = 20 with the VCO at 20 GHz; 100 MHz fits at once
    // with D = 126 and 12.6 GHz.
    int32_t d = optionLo ? 128 : 127;
    do {
        --d;
        zrfreqMultiplyByInt32(vco, f, d);
    } while (d > 0 && zrfreqCompare(vco, ceiling) > 0);
    return uint32_t(d);
}

// Sends the NCO straight to the output of path 0, with the PLL bits and the high outputs off and
// the dividers parked at 1. Bit 0 clear picks the DDS; the PLL route of band 0 sets it.
void ddsDirect(SynthBoard3State* s, const ZrFrequency* f)
{
    // offsetThroughDds adds to this value, so it has to hold what the NCO is programmed with.
    s->secondLoFrequency = is3_hz(f);
    TOLV_IS_3_2C_setPfdFeedbackDivider(s, 0);
    TOLV_IS_3_2C_setPfdDdsDivider(s, 0);
    TOLV_IS_3_2C_setRfVcoDivider(s, 0);
    is3_clearBits(s, {7, 22, 16, 8, 9, 5, 14});
    TOLV_IS_3_applyPreset(s);
    is3_clear(s, 1);
    is3_ncoPowerUp(s);
    TOLV_IS_3_setDdsOutputFrequency(s, f);
    s->rfPath = 0;
    is3_clear(s, 0);
    is3_set(s, 13);
    if (s->rfOn)
        is3_set(s, 1);
    TOLV_IS_3_applyPreset(s);
}

// The output switches by the frequency: the high output below or from 4.5 GHz.
void highOutput(SynthBoard3State* s, double f)
{
    // rfPath must match the bits set here, as TOLV_IS_3_2A_enableRf and TOLV_IS_3_2A_disableRf
    // later switch by it. The whole change goes out in one transfer, so the two outputs are not
    // switched one after the other.
    if (f < 4.5 * GHZ) {
        s->rfPath = 1;
        is3_clearBits(s, {15, 1, 5, 9, 14});
        is3_set(s, 8);
        if (s->rfOn)
            is3_set(s, 5);
    } else {
        s->rfPath = 2;
        is3_set(s, 15);
        is3_clearBits(s, {1, 8, 5, 14});
        is3_set(s, 9);
        if (s->rfOn)
            is3_set(s, 14);
    }
    TOLV_IS_3_applyPreset(s);
}

// Multiplies the output by D to get the VCO, divides the VCO by the table's P to get the NCO
// frequency, and lets the PLL multiply that by P again. For 1 GHz in band 1 with the built-in
// table, D = 20, the VCO runs at 20 GHz, P = 4 and the NCO at 5 GHz.
int fractional(SynthBoard3State* s, const ZrFrequency* request, int band, FracPlan plan)
{
    // Unlike the integer planner, this one leaves the record untouched when RF is off, the band
    // included.
    if (!s->rfOn) {
        printd(plan.optionLo ? "TOLV_IS_3_setFRACFrequency:   RF OFF, no action\n "
                             : "TOLV_IS_setFRACFrequency:   RF OFF, no action\n ");
        return 0;
    }
    // The frequency the plan stores and tests; the one it programs.
    ZrFrequency stored = plan.offset ? s->frequency : *request;
    // Band 4 is planned at half the request, so 40 GHz is stored and programmed as 20 GHz.
    // offsetReplan halves its offset to match.
    if (!plan.offset && !plan.optionLo && band == 4)
        zrfreqDivideByInt32(&stored, request, 2);
    const ZrFrequency f = plan.offset ? *request : stored;
    // Decided on the stored frequency, as are the ceiling and the output, so that an offset cannot
    // push the plan over one of these borders.
    const bool direct = band == 0 && (plan.optionLo || is3_hz(&stored) <= 90 * MHZ);

    ZrFrequency vco{};
    uint32_t d = 0;
    if (!direct) {
        const ZrFrequency ceiling = ceilingOf(band, &stored);
        // A request above the ceiling returns before the record or the hardware is changed.
        d = outputDivider(&f, &ceiling, plan.optionLo, &vco);
        // Above the ceiling no divider is left: nothing to program.
        if (d == 0)
            return IS3_OUT_OF_RANGE;
        if (!plan.optionLo && zrfreqCompare(&vco, &ceiling) < 0) {
            const double v = is3_hz(&vco);
            printd("fOut=%0.3f MHz  UXN Div=%i, , VCO=%0.3f MHz remainer =%.6f GHz\n", v / d / MHZ, int(d), v / MHZ,
                   v / GHZ - std::round(v / GHZ));
        }
    }
    // An offset plan skips this, so the stored frequency stays the base and successive offsets do
    // not add up.
    if (!plan.offset) {
        s->dutBand = band;
        s->frequency = stored;
        s->lo1Frequency = 0.0;
        s->planKind = 1;
    }
    if (direct) {
        if (!plan.optionLo)
            printd("TOLV_IS_3_setFRACFrequency:   DDS= =%0.3f MHz \n ", is3_hz(&f) / MHZ);
        ddsDirect(s, &f);
        return 0;
    }

    // The NCO must run before the loop is set up, since it supplies the loop's reference in this
    // plan.
    is3_ncoPowerUp(s);
    is3_set(s, 16);
    is3_clearBits(s, {13, 22});
    is3_set(s, 7);
    TOLV_IS_3_applyPreset(s);

    const uint32_t row = lutRow(s, uint64_t(vco.integer));
    const int32_t p = s->lut[row].divider;
    ZrFrequency dds{};
    zrfreqDivideByInt32(&dds, &vco, p);
    // The feedback divider is held at twice P for 500 us while the other two dividers are written,
    // then set to P: 8, then 4, for P = 4. The loop is not on its final frequency until the second
    // write.
    TOLV_IS_3_2C_setPfdFeedbackDivider(s, uint32_t(2 * p));
    TOLV_IS_3_2C_setRfVcoDivider(s, d);
    TOLV_IS_3_2C_setPfdDdsDivider(s, 1);
    zrstuff_delay_us(WAIT_DIVIDER_US);
    TOLV_IS_3_2C_setPfdFeedbackDivider(s, uint32_t(p));
    // The built-in dividers 2, 3 and 4 all lead to 500 ohm.
    const uint32_t r1 = p < 6 ? 500 : 950;
    TOLV_IS_3_2D_setResistancePllPotentiometer(s, r1);
    TOLV_IS_3_setDdsOutputFrequency(s, &dds);
    // An offset keeps the output switches as they are and only sends the pending bits.
    if (plan.optionLo || !plan.offset)
        highOutput(s, is3_hz(plan.optionLo ? &f : &stored));
    else
        TOLV_IS_3_applyPreset(s);

    unsigned last = 0;
    // The fractional plan also rejects readings above 16200 and prints each one; the option LO has
    // no upper limit and stays quiet.
    const bool locked = waitLock(s, LockWindow{plan.optionLo ? 0u : 16200u, !plan.optionLo}, &last);
    if (!locked)
        printd(" -> ERROR LOCK: %u\n", last);
    else if (!plan.optionLo)
        printd(" -> LOCKED\n");
    // Band 0 above 90 MHz: the PLL signal is moved from the high output chosen above to path 0.
    // This is done even when the lock failed, so the switches and rfPath agree in either case.
    if (!plan.optionLo && band == 0) {
        printd(" > SPECIAL CASE: choosing PLL for low frequency synthesis for spur reduction\n");
        s->rfPath = 0;
        const double v = is3_hz(&vco);
        printd("TOLV_IS_setFRACFrequency: fOut=%0.3f MHz  UXN Div=%i, PFD Div=%i, VCO=%0.3f MHz DDS=(=PFD)=%0.3f MHz  "
               "R1=%d\n",
               v / d / MHZ, int(d), int(p), v / MHZ, is3_hz(&dds) / MHZ, int(r1));
        is3_set(s, 0);
        is3_clearBits(s, {8, 9, 5, 14});
        // The high outputs go off in this transfer, and bit 1 is set in the next.
        TOLV_IS_3_applyPreset(s);
        is3_clear(s, 13);
        if (s->rfOn)
            is3_set(s, 1);
        TOLV_IS_3_applyPreset(s);
    }
    if (locked)
        return 0;
    // An unlocked loop is reported, but the plan stays programmed and stored.
    return plan.optionLo ? IS3_INTEGER_UNLOCKED : IS3_FRACTIONAL_UNLOCKED;
}

// ---- the integer-N planner
struct IntegerPlan {
    // The VCO is 6 GHz / r x n, LO1 is the VCO / d times the band's multiplier, and the IF is the
    // distance from LO1 to the request, which the NCO supplies as second LO.
    int r, n, d;
    double vco, lo1, ifHz;
};

struct IntegerWindows {
    int band;
    double m;           // LO1 multiplier (2 for band 4)
    double ceiling;     // VCO ceiling
    double ifMin, ifMax;  // exclusive (band 0: not tested)
    double lo1Min, lo1Max;  // inclusive
};

// Starts from wide limits that each band narrows. Band 4 keeps them and differs by its multiplier
// of 2; a band without a case, band 1 among them, prints the warning and searches with them too.
IntegerWindows windowsFor(int band, double f, double k, double ifMin, double ceiling)
{
    IntegerWindows w{band, band == 4 ? 2.0 : 1.0, ceiling, ifMin, 1.8 * GHZ, 0.0, 300 * GHZ};
    switch (band) {
    case 0:
        // Band 0 has no second LO to make up a difference, so LO1 itself must lie within k parts
        // per million: at 1.2 GHz, 4.2 allows 5040 Hz either way and 0.5 allows 600 Hz.
        w.lo1Min = f - k * f / 1e6;
        w.lo1Max = f + k * f / 1e6;
        break;
    case 2:
        // Band 2 sets its own lower limit, so the shifted ifMin of the caller has no effect here.
        w.ifMin = 250 * MHZ;
        w.ifMax = 1.2 * GHZ;
        w.lo1Min = 1.5 * GHZ;
        w.lo1Max = 4.5 * GHZ;
        break;
    case 3:
        w.lo1Min = 4.5 * GHZ;
        w.lo1Max = f > 19 * GHZ ? f : 19 * GHZ;
        break;
    case 4:
        break;
    default:
        printd(" TOLV_IS_3_setFrequency(3B2): ****** Warning: No valid dutPath selected dutPath = %d *******\n", band);
        break;
    }
    return w;
}

// The search of R, N and D; the first candidate accepted wins. With a first
// plan given, a candidate must also differ from it by more than 100 MHz in
// the VCO and in the VCO over D (the alternative loop parameters).
bool searchInteger(const IntegerWindows& w, double f, const IntegerPlan* first, IntegerPlan* out)
{
    // Small R comes first, so the highest comparison frequency that works wins. For 2.5 GHz in
    // band 2, R = 1 and N = 2 give a 12 GHz VCO; D = 3 leaves an IF of 1.5 GHz, too high, and D =
    // 4 gives LO1 = 3 GHz with an IF of 500 MHz, which is accepted.
    for (int r = 1; r <= 8; ++r) {
        const double pfd = REFERENCE_6G / r;
        int n = 2;
        // Finds the lowest N that puts the VCO at 10.4 GHz or above, at least 2: with R = 2 the
        // step is 3 GHz and N starts at 4.
        while (n * pfd < 10.4 * GHZ)
            ++n;
        for (; n <= 127 && n * pfd <= w.ceiling; ++n) {
            const double v = n * pfd;
            for (int d = 1; d <= 127; ++d) {
                const double lo1 = v / d * w.m;
                // The sign is dropped, so LO1 may lie on either side of the request.
                const double ifHz = std::fabs(f - lo1);
                if (lo1 < w.lo1Min || lo1 > w.lo1Max)
                    continue;
                if (first)
                    printd("TOLV_IS_3_setFrequency(3B): R=%d  N=%d divVCO=%d  doubler=%d LO1=%0.6f MHz   LO2(DDS "
                           "direct)=%0.6f MHz\n",
                           r, n, d, int(w.m), lo1 / MHZ, ifHz / MHZ);
                bool accept;
                if (w.band == 0) {
                    if (!first)
                        printd("TOLV_IS_3_setFrequency(3B2): R=%d  divVCO=%d  divN=%d LO1=%0.6f MHz   LO2(DDS "
                               "direct)=%0.6f MHz\n",
                               r, d, n, lo1 / MHZ, ifHz / MHZ);
                    accept = lo1 < 1.52 * GHZ && d * lo1 < w.ceiling;
                } else {
                    accept = ifHz > w.ifMin && ifHz < w.ifMax && lo1 < w.ceiling * w.m;
                }
                if (accept && first)
                    accept = std::fabs(v - first->vco) > 100 * MHZ &&
                             std::fabs(v / d - first->vco / first->d) > 100 * MHZ;
                if (accept) {
                    *out = IntegerPlan{r, n, d, v, lo1, ifHz};
                    return true;
                }
            }
        }
    }
    // The output plan is left as the caller passed it, so it must not be used unless the result is
    // true.
    return false;
}

int fallBackToFractional(SynthBoard3State* s, const ZrFrequency* f, int band)
{
    printd("TOLV_IS_3_setFrequency(3B2): No integer-mode frequency found --> Fractional\n");
    s->planKind = 1;
    return TOLV_IS_3_setFRACFrequency(s, f, band);
}

// Writes the doubled feedback divider first and the real one 500 us later, as the fractional
// planner does. The order matters: until the last call the loop runs with twice N.
void programDividers(SynthBoard3State* s, const IntegerPlan& p)
{
    TOLV_IS_3_2C_setPfdFeedbackDivider(s, uint32_t(2 * p.n));
    TOLV_IS_3_2C_setRfVcoDivider(s, uint32_t(p.d));
    TOLV_IS_3_2C_setPfdDdsDivider(s, uint32_t(p.r));
    zrstuff_delay_us(WAIT_DIVIDER_US);
    TOLV_IS_3_2C_setPfdFeedbackDivider(s, uint32_t(p.n));
}

// ---- the downconversion plan: the offset the DDS path adds
ZrFrequency plus(const ZrFrequency* f, int64_t hz)
{
    const ZrFrequency delta = is3_freq(hz);
    ZrFrequency out{};
    zrfreqAdd(&out, f, &delta);
    return out;
}

// Shifts only the NCO and does not store the new value, so each offset counts from the planned
// second LO and an offset of 0 returns to it.
int offsetThroughDds(SynthBoard3State* s, int32_t offset)
{
    const double previous = s->secondLoFrequency;
    const double next = previous + offset;
    printd("TOLV_IS_3_setFrequencyOffset (OTHER): fPrev: %.6fMHz; offset: %.6fMHz -> fNew: %.6fMHz\n", previous / MHZ,
           offset / MHZ, next / MHZ);
    // The sum is cut to whole hertz.
    const ZrFrequency out = is3_freq(int64_t(next));
    TOLV_IS_3_setDdsOutputFrequency(s, &out);
    TOLV_IS_3_applyPreset(s);
    return 0;
}

int offsetReplan(SynthBoard3State* s, int32_t offset)
{
    // Band 4 stores half the output frequency, so the offset is halved too; an odd offset loses
    // its half hertz, 5 becoming 2.
    const int32_t applied = s->dutBand == 4 ? offset / 2 : offset;
    const ZrFrequency next = plus(&s->frequency, applied);
    printd("TOLV_IS_3_setFrequencyOffset (FRAC+HIGH): fPrev: %.6fMHz; offset: %.6fMHz -> fNew: %.6fMHz\n",
           is3_hz(&s->frequency) / MHZ, applied / MHZ, is3_hz(&next) / MHZ);
    return TOLV_IS_3_setFRACFrequencyInternal(s, &next, s->dutBand, 1);
}

// The AD9914's clock: 0 3 GHz (bit 8), 1 500 MHz (bit 4); the DAC
// calibrated on it where the DDS has an address.
int ddsClock(SynthBoard3State* s, uint32_t select, int64_t hz)
{
    // Selects one of the two clocks by setting one bit and clearing the other, and waits 4 ms
    // before the calibration, which has to run on the new clock.
    s->ddsInputSelect = select;
    SRI_presetBitValue(&s->shiftRegister, 8, select == 0);
    SRI_presetBitValue(&s->shiftRegister, 4, select == 1);
    TOLV_IS_3_applyPreset(s);
    zrstuff_delay_us_spi(4000);
    if (is3_addressed(s->dds.slave))
        AD9914_calibrateDac(&s->dds);
    s->ddsInputFrequency = is3_freq(hz);
    AD9914_presetInputFrequency(&s->dds, &s->ddsInputFrequency);
    return 0;
}

// In such a plan the NCO feeds the PLL, so a shift there reaches the output scaled by P / D: with
// P = 4 and D = 20, 1 MHz becomes 0.2 MHz. Offsets therefore need a new plan in this case.
bool fractionalAwayFromBand0(const SynthBoard3State* s)
{
    return s->planKind == 1 && s->dutBand != 0;
}
}  // namespace

// ---- divider fields and the loop resistor
int TOLV_IS_3_2C_setRfVcoDivider(SynthBoard3State* s, uint32_t divider)
{
    // The field positions move with the board type: bits 33 to 39 hold this divider above type 5
    // but the feedback divider on types 3 to 5.
    return setDivider(s, divider, 33, 25, false);
}

int TOLV_IS_3_2C_setPfdFeedbackDivider(SynthBoard3State* s, uint32_t divider)
{
    return setDivider(s, divider, 41, 33, false);
}

int TOLV_IS_3_2C_setPfdDdsDivider(SynthBoard3State* s, uint32_t divider)
{
    // The one divider field stored with its highest bit at the lowest position.
    return setDivider(s, divider, 49, 41, true);
}

int TOLV_IS_3_2D_setResistancePllPotentiometer(SynthBoard3State* s, uint32_t ohm)
{
    if (type(s) < 4)
        return IS3_NOT_ON_BOARD;
    // The requested value is stored as given, even when it exceeds the 1000 ohm the wiper
    // calculation can follow. A request of 300 sets both wipers to 700.
    s->loopResistorR1 = int32_t(ohm);
    // Wiper to B: 1000 - R, none below 0 ohm.
    const uint32_t wiper = ohm > 1000 ? 0 : 1000 - ohm;
    if (is3_addressed(s->loopPot.slave)) {
        AD8402_setResistanceWB1(&s->loopPot, wiper);
        AD8402_setResistanceWB2(&s->loopPot, wiper);
    }
    return 0;
}

int TOLV_IS_3_2D_getResistancePllPotentiometer(SynthBoard3State* s)
{
    return type(s) < 4 ? 0 : s->loopResistorR1;
}

int TOLV_IS_3_2D_enableVCODividerBase2Mode(SynthBoard3State* s)
{
    if (type(s) < 4)
        return IS3_NOT_ON_BOARD;
    s->vcoDividerBase2 = 1;
    return 0;
}

int TOLV_IS_3_2D_disableVCODividerBase2Mode(SynthBoard3State* s)
{
    if (type(s) < 4)
        return IS3_NOT_ON_BOARD;
    s->vcoDividerBase2 = 0;
    return 0;
}

int TOLV_IS_3_2D_isVCODividerBase2ModeEnabled(SynthBoard3State* s)
{
    // Types below 4 answer a fixed 1, although they refuse both calls that change the flag.
    return type(s) < 4 ? 1 : s->vcoDividerBase2;
}

// ---- the divider look-up table
int TOLV_IS_3_2C_loadLUT(SynthBoard3State* s)
{
    printd("TOLV_IS_2C_loadLUT(): loading built-in LUT\n");
    // Other types get an empty table, which makes lutRow answer row 0 for any frequency.
    if (type(s) != 7 && type(s) != 8) {
        s->lutLength = 0;
        return 0;
    }
    printd("lut length is: %i\n", int(IS_3B_DIV_LUT_DEFAULT_LEN));
    for (uint32_t i = 0; i < IS_3B_DIV_LUT_DEFAULT_LEN; ++i) {
        s->lut[i] = IS_3B_DIV_LUT_DEFAULT[i];
        printd("Freq is: %lli  Div is: %i  Res is: %i\n", static_cast<long long>(s->lut[i].frequency),
               int(s->lut[i].divider), int(s->lut[i].resistance));
    }
    s->lutLength = IS_3B_DIV_LUT_DEFAULT_LEN;
    return 0;
}

int TOLV_IS_3_2C_printLUT(SynthBoard3State* s)
{
    // The second limit keeps the loop inside the array whatever lutLength says.
    for (uint32_t i = 0; i < s->lutLength && i < SYNTH_LUT_ROWS; ++i)
        printd("%lld, %u\n", static_cast<long long>(s->lut[i].frequency), unsigned(s->lut[i].divider));
    return 0;
}

int32_t TOLV_IS_3_2C_getLUTDivider(SynthBoard3State* s, ZrFrequency f)
{
    return s->lut[lutRow(s, uint64_t(f.integer))].divider;
}

// ---- the DDS chain
int TOLV_IS_3_setDdsOutputFrequency(SynthBoard3State* s, const ZrFrequency* f)
{
    // Boards without this NCO answer 0 and not an error, so the planners can call this for any
    // type.
    if (type(s) <= 5 || !is3_addressed(s->nco.slave))
        return 0;
    const ZrFrequency clock = ncoClock(s);
    AD9164_presetFrequencyIn(&s->nco, &clock);
    AD9164_presetFrequencyOut(&s->nco, f);
    AD9164_applyPreset(&s->nco);
    return 0;
}

int TOLV_IS_3_setDdsInputFrequency3GHz(SynthBoard3State* s)
{
    return ddsClock(s, 0, 3'000'000'000);
}

int TOLV_IS_3_setDdsInputFrequency500MHz(SynthBoard3State* s)
{
    return ddsClock(s, 1, 500'000'000);
}

int TOLV_IS_3_setOutputSourceDds(SynthBoard3State* s)
{
    is3_clear(s, 0);
    TOLV_IS_3_applyPreset(s);
    return 0;
}

int TOLV_IS_3_setOutputSourceOcxo10MHz(SynthBoard3State* s)
{
    is3_set(s, 0);
    TOLV_IS_3_applyPreset(s);
    return 0;
}

int TOLV_IS_3_setDdsOutputMultiplier(SynthBoard3State* s, uint32_t multiplier)
{
    if (multiplier == 1) {
        is3_clearBits(s, {1, 9});
    } else if (multiplier == 2) {
        is3_set(s, 1);
        is3_clear(s, 9);
    } else {
        // Any other multiplier, 0 included, lands here and sets both bits.
        is3_setBits(s, {1, 9});
    }
    TOLV_IS_3_applyPreset(s);
    return 0;
}

// The HMC988 has no address on this board: its operations answer -241.
int TOLV_IS_3_setDdsOutputDivider(SynthBoard3State* s, uint32_t divider)
{
    if (!is3_addressed(s->ddsDivider.slave))
        return IS3_NOT_ON_BOARD;
    HMC988_setDivider(&s->ddsDivider, divider);
    return 0;
}

int TOLV_IS_3_enableDdsOutputDivider(SynthBoard3State* s)
{
    if (!is3_addressed(s->ddsDivider.slave))
        return IS3_NOT_ON_BOARD;
    // Bit 7 is only prepared here and goes out with the apply at the end, after the chip has been
    // configured. Switching off runs the other way round: chip first, then the bit.
    is3_set(s, 7);
    HMC988_disableExternalSyncPin(&s->ddsDivider);
    HMC988_enableRxBufferDcBias(&s->ddsDivider);
    HMC988_powerUp(&s->ddsDivider);
    TOLV_IS_3_applyPreset(s);
    return 0;
}

int TOLV_IS_3_disableDdsOutputDivider(SynthBoard3State* s)
{
    if (!is3_addressed(s->ddsDivider.slave))
        return IS3_NOT_ON_BOARD;
    HMC988_powerDown(&s->ddsDivider);
    is3_clear(s, 7);
    TOLV_IS_3_applyPreset(s);
    return 0;
}

// ---- planners
int TOLV_IS_3_setFRACFrequencyInternal(SynthBoard3State* s, const ZrFrequency* f, int band, int offset)
{
    return fractional(s, f, band, FracPlan{false, offset != 0});
}

int TOLV_IS_3_setFRACFrequency(SynthBoard3State* s, const ZrFrequency* f, int band)
{
    return TOLV_IS_3_setFRACFrequencyInternal(s, f, band, 0);
}

int TOLV_IS_3_setFrequencyOptionLO(SynthBoard3State* s, const ZrFrequency* f, int band)
{
    // The option-LO form uses the direct DDS for the whole of band 0, does not halve band 4,
    // allows D up to 127 and reports a missing lock as -113.
    return fractional(s, f, band, FracPlan{true, false});
}

int TOLV_IS_3_setFrequency(SynthBoard3State* s, const ZrFrequency* f, int band)
{
    return TOLV_IS_3_setFrequencyAlternative(s, f, band, 0);
}

// Searches an integer plan, picks the loop resistor, then programs either the PLL alone (band 0)
// or the PLL as LO1 with the NCO as second LO. Requests without a usable integer plan are handed
// to the fractional planner. A non-zero alternative asks for a second, clearly different plan and
// keeps the first when there is none.
int TOLV_IS_3_setFrequencyAlternative(SynthBoard3State* s, const ZrFrequency* request, int band, int alternative)
{
    if (s->downconversionMode)
        return TOLV_IS_3_setFrequency_downconversion(s, request);
    // With RF off the band is stored but the frequency is not.
    s->dutBand = band;
    if (!s->rfOn)
        return 0;
    // Copied because the request may point at s->frequency, which is overwritten below.
    const ZrFrequency fz = *request;
    const double f = is3_hz(&fz);
    const double ceiling = f < 40 * GHZ ? 20.1 * GHZ : 20.0 * GHZ;
    // The tolerance of band 0 in parts per million, much tighter in reference mode 3.
    const double k = s->referenceMode == 3 ? 0.5 : 4.2;

    double ifMin = 250 * MHZ;
    // An unsigned difference of old minus new, so only a step down of about 400 to 600 kHz
    // matches. A step up wraps: 500 kHz upwards gives 4294467296. It has to be taken before the
    // new frequency is stored.
    const uint32_t step = uint32_t(uint64_t(s->frequency.integer)) - uint32_t(uint64_t(fz.integer));
    if (step >= 400001 && step <= 599999) {
        ifMin = _lastIF > 1.7 * GHZ ? 251 * MHZ : 249 * MHZ;
        printd(" TOLV_IS_3_setFrequency: ****** Warning: extending IFrange= IFmin=%.2fMHz   IFmax=%.2fMHz *******\n",
               ifMin / MHZ, 1800.0);
    }
    s->frequency = fz;
    const IntegerWindows w = windowsFor(band, f, k, ifMin, ceiling);

    IntegerPlan plan{};
    bool hit;
    if (f > 999 * MHZ && f < 1001 * MHZ) {
        // Around 1 GHz the plan is fixed and not searched: 6 GHz x 3 / 10 gives 1.8 GHz, so 1 GHz
        // has an IF of 800 MHz outside band 4. In band 0 that IF fails the tolerance test below,
        // and the fractional planner takes over.
        plan = IntegerPlan{1, 3, 10, 18 * GHZ, w.m * 1.8 * GHZ, 0.0};
        plan.ifHz = std::fabs(f - plan.lo1);
        printd("TOLV_IS_3_setFrequency(3B2): GOOD! divR=%d  divN=%d  DivOut=%d LO(high)=%.2lf MHz IF(LO low) = %.2lf MHz  "
               "fVCO = %.2lf MHz   \n",
               1, 3, 10, 1800.0, plan.ifHz / MHZ, 18000.0);
        hit = true;
    } else {
        hit = searchInteger(w, f, nullptr, &plan);
    }
    // No integer plan in bands 1 to 4: the fractional plan of the band.
    if (!hit && band != 0)
        return fallBackToFractional(s, &fz, band);
    if (hit && alternative) {
        IntegerPlan other{};
        // The search restarts from R = 1 and passes over candidates too close to the first plan.
        if (searchInteger(w, f, &plan, &other)) {
            plan = other;
            printd("TOLV_IS_setFrequency(3B2): GOOD Alternative! divR=%d  divN=%d  DivOut=%d IF = %.2lf MHz  fVCO = %.2lf "
                   "MHz\n",
                   plan.r, plan.n, plan.d, plan.ifHz / MHZ, plan.vco / MHZ);
            printd("using alternative loop params\n");
        }
    }
    int r1 = 900;
    if (plan.r == 1) {
        // The resistor falls with the square of the VCO's distance from 10 GHz: 922 ohm at 12 GHz,
        // about 502 at 18 GHz. Plans with R above 1 keep 900.
        const double x = (plan.vco - 10e9) / 10e9;
        r1 = int(950.0 - 700.0 * (x * x));
    }
    if (f > 12 * GHZ && r1 > 300)
        r1 = 300;
    s->loopResistorR1 = r1;

    if (band == 0) {
        s->lo1Frequency = 0.0;
        // The expression is the error of VCO / D against the request in parts per million. Being
        // 1200 Hz off at 1.2 GHz is 1 ppm, which passes at k = 4.2 and fails at 0.5.
        if (!hit || !(k > plan.ifHz / plan.vco * plan.d * 1e6) || f >= 1.52 * GHZ)
            return fallBackToFractional(s, &fz, 0);
        // The integer mode switch is consulted in band 0 only; the other bands use their integer
        // plan regardless.
        if (!s->integerMode) {
            printd("TOLV_IS_3_setFrequency(3B2): integer mode disabled --> Fractional\n");
            s->planKind = 1;
            return TOLV_IS_3_setFRACFrequency(s, &fz, band);
        }
        s->planKind = 0;
    } else {
        s->lo1Frequency = plan.lo1;
        // Kind 0 is the PLL alone, 1 the fractional plan, 2 the PLL with the NCO as second LO. The
        // offset functions choose their route by it.
        s->planKind = 2;
    }

    TOLV_IS_3_2D_setResistancePllPotentiometer(s, uint32_t(r1));
    printd("TOLV_IS_3_setFrequency: INTN:R = %d,N = %d, DivOut=%d VCO=%.2fMHz, LO1=%.2fMHz, LO2= %.6fMHz  R1=%d ",
           plan.r, plan.n, plan.d, plan.vco / MHZ, plan.vco / plan.d / MHZ, plan.ifHz / MHZ, r1);
    // The next request compares this with 1.7 GHz when it picks a shifted lower IF limit.
    _lastIF = plan.ifHz;
    s->secondLoFrequency = plan.ifHz;

    if (s->planKind == 0) {
        // This plan has no second LO, so the NCO is powered down and the value stored above is
        // replaced by 0.
        s->secondLoFrequency = 0.0;
        is3_ncoPowerDown(s);
        is3_clear(s, 16);
        is3_setBits(s, {7, 22, 13});
        TOLV_IS_3_applyPreset(s);
        programDividers(s, plan);
        s->rfPath = 0;
        is3_set(s, 0);
        is3_clearBits(s, {8, 9, 5, 14});
        TOLV_IS_3_applyPreset(s);
        // Bit 13 stays set while the dividers are written and goes off in the transfer that
        // carries bit 1.
        is3_clear(s, 13);
        if (s->rfOn)
            is3_set(s, 1);
        TOLV_IS_3_applyPreset(s);
        TOLV_IS_3_applyPreset(s);
    } else {
        is3_ncoPowerUp(s);
        is3_clear(s, 16);
        is3_setBits(s, {7, 22, 13});
        TOLV_IS_3_applyPreset(s);
        // Cut to whole hertz; the NCO is set before the dividers.
        const ZrFrequency lo2 = is3_freq(int64_t(plan.ifHz));
        TOLV_IS_3_setDdsOutputFrequency(s, &lo2);
        programDividers(s, plan);
        if (f < 4.5 * GHZ) {
            // Paths 3 and 4 need bit 1 as well as bit 5 or 14, because two signals leave the
            // board: the second LO and LO1.
            s->rfPath = 3;
            is3_clearBits(s, {15, 1, 5, 9, 14});
            is3_set(s, 8);
            if (s->rfOn)
                is3_setBits(s, {1, 5});
        } else {
            s->rfPath = 4;
            is3_set(s, 15);
            is3_clearBits(s, {1, 5, 8, 14});
            is3_set(s, 9);
            if (s->rfOn)
                is3_setBits(s, {1, 14});
        }
        TOLV_IS_3_applyPreset(s);
    }

    unsigned last = 0;
    printd("\n");
    // The wait has no upper limit here and prints no readings. A failure leaves the plan
    // programmed and stored.
    if (waitLock(s, LockWindow{0, false}, &last))
        return 0;
    printd("ERROR LOCK  %u\n", last);
    return IS3_INTEGER_UNLOCKED;
}

// ---- the external downconverter
int TOLV_IS_3_calculateDownconversionParameters(SynthBoard3State* s)
{
    const double fc = s->downconversionFrequency;
    const int h = s->downconversionHarmonic;
    // The LO may lie anywhere between b and a, the values that put the measurement frequency on
    // its upper and lower limit. The harmonic divides both, so it must not be 0.
    const double a = (fc - s->downconversionMeasMin) / h;
    const double b = (fc - s->downconversionMeasMax) / h;
    tolv_is3::n = 1;
    double pfd = 0.0;
    bool found = false;
    for (int r = 1; r <= 126 && !found; ++r) {
        pfd = REFERENCE_6G / r;
        // Different whole parts mean that a multiple of the PFD frequency lies in the range. For
        // 60 GHz, harmonic 4 and limits of 1 and 3 GHz, the range is 14.25 to 14.75 GHz; R = 5 is
        // the first hit with 1.2 GHz x 12 = 14.4 GHz, so the measurement frequency is 2.4 GHz.
        if (std::trunc(a / pfd) != std::trunc(b / pfd)) {
            tolv_is3::n = int(std::trunc(a / pfd));
            // The loop's own r hides the shared one, so the result has to be stored by its full
            // name.
            tolv_is3::r = r;
            found = true;
        }
    }
    if (!found) {
        tolv_is3::r = 127;
        pfd = REFERENCE_6G / 127;
        tolv_is3::n = 1;
    }
    tolv_is3::fMeas = fc - h * tolv_is3::n * pfd;
    printf("TOLV_IS_3_TOLV_IS_3_setFrequency_downconversion:\n     fC=%.3f GHz, fLO=%.3f GHz, fPFD=%.0f MHz, fMeas=%.0f "
           "MHz, R=%d, N=%d\n",
           fc / GHZ, tolv_is3::n * pfd / GHZ, pfd / MHZ, tolv_is3::fMeas / MHZ, tolv_is3::r, tolv_is3::n);
    return 0;
}

int TOLV_IS_3_setFrequency_downconversion(SynthBoard3State* s, const ZrFrequency* f)
{
    TOLV_IS_3_calculateDownconversionParameters(s);
    s->dutBand = 0;
    const ZrFrequency ten = is3_freq(10'000'000);
    // With RF on, this 10 MHz plan takes the direct DDS route and so puts the switches and
    // dividers into a known state before the bits below are added.
    TOLV_IS_3_setFRACFrequency(s, &ten, 0);
    ZrFrequency out = is3_freq(f->integer);
    // The NCO runs at a quarter of the requested frequency, on a 3 GHz clock whatever the board
    // type: 4 GHz gives 1 GHz.
    zrfreqShiftRight(&out, 2);
    const ZrFrequency clock = is3_freq(3'000'000'000);
    is3_ncoOutput(s, &clock, &out);
    is3_set(s, 22);
    TOLV_IS_3_applyPreset(s);
    is3_set(s, 7);
    TOLV_IS_3_applyPreset(s);
    TOLV_IS_3_2C_setPfdDdsDivider(s, uint32_t(tolv_is3::r));
    TOLV_IS_3_2C_setPfdFeedbackDivider(s, uint32_t(tolv_is3::n));
    TOLV_IS_3_2C_setRfVcoDivider(s, 1);
    printf("Get ADC_VCO value: %d\n", int(is3_read(&s->vcoAdc)));
    // One transfer per bit, so the switches change in this order and not at once.
    for (uint32_t bit : {15u, 14u, 9u}) {
        is3_set(s, bit);
        TOLV_IS_3_applyPreset(s);
    }
    return 0;
}

double TOLV_IS_3_getDownconversionMeasurementFrequency(SynthBoard3State* s)
{
    // Recalculated on each call, which also overwrites the shared R and N.
    TOLV_IS_3_calculateDownconversionParameters(s);
    return tolv_is3::fMeas;
}

int TOLV_IS_3_setDownconversionFrequency(SynthBoard3State* s, double hz)
{
    // Only stored; the hardware follows at the next frequency request in downconversion mode.
    s->downconversionFrequency = hz;
    return 0;
}

double TOLV_IS_3_getDownconversionFrequency(SynthBoard3State* s)
{
    return s->downconversionFrequency;
}

int TOLV_IS_3_enableDownconversionMode(SynthBoard3State* s)
{
    s->downconversionMode = 1;
    return 0;
}

int TOLV_IS_3_disableDownconversionMode(SynthBoard3State* s)
{
    s->downconversionMode = 0;
    return 0;
}

// ---- offsets
int TOLV_IS_3_setFrequencyOffset(SynthBoard3State* s, int32_t offset)
{
    if (s->downconversionMode) {
        const ZrFrequency next = plus(&s->frequency, offset);
        printd("new Frequency: %.3f MHz (current frequency: %.3f MHz)\n", is3_hz(&next) / MHZ,
               is3_hz(&s->frequency) / MHZ);
        return TOLV_IS_3_setFrequency_downconversion(s, &next);
    }
    // On these devices the cheap NCO shift is used wherever it reaches the output unscaled; other
    // devices plan every offset anew with the fractional planner.
    if (device_config_usesTOLV_ALG_4A() && !fractionalAwayFromBand0(s))
        return offsetThroughDds(s, offset);
    return offsetReplan(s, offset);
}

int TOLV_IS_3_setFrequencyOffset_backup(SynthBoard3State* s, int32_t offset)
{
    // Chooses by the plan alone, without looking at the device or the downconversion mode.
    return fractionalAwayFromBand0(s) ? offsetReplan(s, offset) : offsetThroughDds(s, offset);
}

int TOLV_IS_3_offsetDdsOutputFrequency(SynthBoard3State* s, int up)
{
    if (type(s) <= 5 || !is3_addressed(s->nco.slave))
        return 0;
    // Starts from the NCO's present output, so repeated calls add up in 12 kHz steps, unlike
    // TOLV_IS_3_setFrequencyOffset.
    const ZrFrequency now = AD9164_getFrequencyOut(&s->nco);
    const ZrFrequency next = plus(&now, up ? 12'000 : -12'000);
    AD9164_presetFrequencyOut(&s->nco, &next);
    AD9164_applyPreset(&s->nco);
    Device_ioupdate();
    return 0;
}

// ---- small setters and getters
int TOLV_IS_3_enableIntegerMode(SynthBoard3State* s)
{
    printd("TOLV_IS_enable IntegerMode()\n");
    s->integerMode = 1;
    return 0;
}

int TOLV_IS_3_disableIntegerMode(SynthBoard3State* s)
{
    printd("TOLV_IS_disable IntegerMode()\n");
    s->integerMode = 0;
    return 0;
}





int TOLV_IS_3_getFrequencyBands(SynthBoard3State* s, ZrFrequency* list, int32_t* count, int32_t capacity)
{
    if (type(s) <= 5)
        return 0;
    // The two borders are the band 0 limit of the integer planner and the frequency at which the
    // high output changes. The second is appended only if the first was accepted, and types up to
    // 5 leave the list as it is.
    int rc = zrfreqAppend(list, capacity, count, is3_freq(1'520'000'000));
    if (rc == 0)
        rc = zrfreqAppend(list, capacity, count, is3_freq(4'500'000'000));
    return rc;
}

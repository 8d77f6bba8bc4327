// Board-4 synthesiser planners: integer and dual-IF plans on the 6 GHz
// reference through the external PFD, the fractional plan with the VCO
// locked to the DDS (or the DDS direct), the LO option, and their lock
// waits on the VCO's tune voltage.
#include <cmath>
#include <cstdlib>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "hw/analyser/tolv_is4.h"

namespace {
constexpr double GHZ = 1e9;
constexpr double MHZ = 1e6;
constexpr uint32_t WAIT_LOCK_US = 5000;
constexpr uint32_t WAIT_PLAN_US = 1000;
constexpr uint32_t WAIT_DIVIDER_US = 500;
constexpr double IF_MIN_HZ = 250e6;
// Used twice for band 0: as the ceiling for an accepted LO, and as the requested frequency from
// which the integer planner hands over to the fractional plan.
constexpr double BAND0_LO_MAX_HZ = 1.52e9;
// The integer and fractional VCO plans program this value themselves, after the planner's
// looked-up R1. The dual-IF plan sets no resistance, so there the looked-up one stays.
constexpr uint32_t LOOP_R1_OHM = 900;

const char* bandName(int band)
{
    // The index is the band number used by all planners here; only band 4 plans its LO at half the
    // requested frequency.
    static const char* const names[] = {"DUT_LOW", "DUT_MID", "DUT_MID_LOW", "DUT_MID_HIGH", "DUT_HIGH"};
    return band >= 0 && band <= 4 ? names[band] : "unknown";
}

// a0, then up to ten readings 5 ms apart: locked at the first reading of
// 1 to 9 that is at least 100 (and within the upper bound, when one is
// given) and within 100 of the one before. The last reading through *last.
bool waitLock(SynthBoard4State* s, unsigned upper, bool print, unsigned* last)
{
    unsigned previous = is4_read(&s->vcoAdc);
    if (print)
        printd(" > Waiting for VCO lock: %u", previous);
    // Gives up after at most ten 5 ms waits, about 50 ms. An ADC without an address reads 0, which
    // is under the floor of 100, so such a board always reports unlocked.
    for (int reading = 1; reading <= 10; ++reading) {
        zrstuff_delay_us(WAIT_LOCK_US);
        const unsigned now = is4_read(&s->vcoAdc);
        if (print)
            printd(" %u", now);
        // A steady voltage is the sign of lock: 900 followed by 980 passes with a difference of
        // 80, while 900 followed by 1100 is still moving.
        const bool locked = now >= 100 && (upper == 0 || now <= upper) && std::abs(int(now) - int(previous)) <= 100;
        previous = now;
        if (locked) {
            *last = now;
            // A tenth reading that passes still ends the loop but counts as too late, so the
            // result is false.
            return reading < 10;
        }
    }
    *last = previous;
    return false;
}

void standardReference(SynthBoard4State* s)
{
    // The three plans that lock the VCO through setVCOAutoCalFrequency start here; the DDS-direct
    // plan and the LO option do not call it.
    TOLV_IS_4_selectReference_Standard(s);
    TOLV_IS_4_enableOCXO100M(s);
    TOLV_IS_4_disableOCXO100M_Aux(s);
}

void bothAmplifiers(SynthBoard4State* s)
{
    if (s->rfOn) {
        TOLV_IS_4_2A_enableLFAmp(s);
        TOLV_IS_4_2A_enableHFAmp(s);
    } else {
        TOLV_IS_4_2A_disableLFAmp(s);
        TOLV_IS_4_2A_disableHFAmp(s);
    }
    // The path is recorded as both amplifiers even with RF off, so rfPath describes the plan and
    // not whether the amplifiers are powered.
    is4_setRfPath(s, true, true);
}

// The NCO on its 6 GHz clock at a whole-hertz output.
void ncoAt(SynthBoard4State* s, double hz)
{
    if (is4_addressed(s->nco.slave))
        AD9164_powerUpNco(&s->nco);
    // The fraction of a hertz is cut off here: 3333333333.3 Hz is programmed as 3333333333 Hz.
    const ZrFrequency out = is4_freq(int64_t(hz));
    is4_ncoOutput(s, &out);
}

// ---- integer and dual-IF programming
struct IntPlan {
    // The dividers r and n belong to the PFD, d divides the VCO output and c is 2 with the
    // doubler. The values below follow from them: p = 6 GHz / r, vco = n * p, lo = vco / d * c.
    // With r = 2, n = 3, d = 2 that is 3, 9 and 4.5 GHz.
    int r = 0, n = 0, d = 1, c = 1;
    double p = 0, vco = 0, lo = 0, ifHz = 0;
};

int setFrequencyInteger(SynthBoard4State* s, double lo, const IntPlan& ip)
{
    const int d = ip.d < 1 ? 1 : ip.d;
    standardReference(s);
    // A pure integer plan has no second LO, so this replaces the IF that the planner stored just
    // before the call.
    s->secondLoFrequency = 0.0;
    VcoPlan plan{};
    // The VCO is derived from the requested frequency, not from ip.vco; the two may differ by the
    // few ppm that the band 0 window allows.
    plan.vcoFrequency = ip.c < 2 ? lo * d : lo / 2;
    plan.pfdFrequency = plan.vcoFrequency / ip.n;
    plan.outputAFrequency = lo;
    plan.outputADoubler = ip.c;
    plan.outputADivider = d;
    plan.outputBFrequency = plan.vcoFrequency;
    plan.outputBDoubler = 1;
    plan.outputBDivider = 1;
    plan.n = ip.n;
    plan.r = ip.r;
    printd("setFrequencyInteger(): fLO=%.2fG /%dx%d => fVCO=%.2fG, r=%d, n=%d => fPFD=%.2fG\n", lo / GHZ, d, ip.c,
           plan.vcoFrequency / GHZ, ip.r, ip.n, plan.pfdFrequency / GHZ);
    // The VCO is calibrated near its target first. The external PFD takes over the tune voltage
    // only after its dividers and reference are set, so the order of these steps matters.
    setVCOAutoCalFrequency(s, &plan);
    zrstuff_delay_us(WAIT_PLAN_US);
    // The PFD compares against the 6 GHz reference here, so the DDS contributes nothing and is
    // powered down.
    if (is4_addressed(s->nco.slave))
        AD9164_powerDown(&s->nco);
    TOLV_IS_4_enableVCOPFD(s);
    TOLV_IS_4_setPFDDivider(s, uint8_t(ip.n), uint8_t(ip.r));
    TOLV_IS_4_selectPFD_REF(s);
    TOLV_IS_4_disablePFDAmplifier(s);
    TOLV_IS_4_setResistancePllPotentiometer(s, LOOP_R1_OHM);
    TOLV_IS_4_selectVCOTune_PFD(s);
    TOLV_IS_4_selectDDS_LF(s);
    TOLV_IS_4_selectVCO_LF(s);
    TOLV_IS_4_2A_disableHFAmp(s);
    s->rfOn ? TOLV_IS_4_2A_enableLFAmp(s) : TOLV_IS_4_2A_disableLFAmp(s);
    s->rfPath = 0;
    return 0;
}

int setFrequencyDualIF(SynthBoard4State* s, double f, const IntPlan& ip)
{
    s->secondLoFrequency = ip.ifHz;
    standardReference(s);
    // PFD, VCO and LO are rebuilt from the dividers, so they match what the hardware will do: r =
    // 5, n = 6 with the doubler gives 1.2, 7.2 and 14.4 GHz.
    const double p = IS4_REFERENCE_HZ / ip.r;
    const double vco = ip.n * p;
    const double lo = ip.c > 1 ? 2 * vco : vco / ip.d;
    VcoPlan plan{};
    plan.vcoFrequency = vco;
    plan.pfdFrequency = p;
    plan.ddsFrequency = ip.ifHz;
    plan.outputAFrequency = lo;
    plan.outputADoubler = ip.c;
    plan.outputADivider = ip.d;
    plan.outputBFrequency = vco;
    plan.outputBDoubler = 1;
    plan.outputBDivider = 1;
    plan.n = ip.n;
    plan.r = ip.r;
    printd("setFrequencyDualIF(%.2fG): fLO=%.2fG /%dx%d, fIF=%.2fG => fVCO=%.2fG, r=%d, n=%d => fPFD=%.2fG, "
           "fDDS=%.2fG\n",
           f / GHZ, lo / GHZ, ip.d, ip.c, ip.ifHz / GHZ, vco / GHZ, ip.r, ip.n, p / GHZ, ip.ifHz / GHZ);
    printd("preset VCO in auto Cal Mode\n");
    setVCOAutoCalFrequency(s, &plan);
    zrstuff_delay_us(WAIT_PLAN_US);
    printd("    [temp] set DDS to %.6fGHz\n", ip.ifHz / GHZ);
    // The DDS supplies the IF in this plan, while the VCO loop stays on the 6 GHz reference. It
    // must therefore be powered and programmed, unlike in the integer plan.
    ncoAt(s, ip.ifHz);
    printd("    [temp] config PFD at %.6fGHz -> divVCO: %d, divRef: %d\n", p / GHZ, ip.n, ip.r);
    TOLV_IS_4_enableVCOPFD(s);
    TOLV_IS_4_setPFDDivider(s, uint8_t(ip.n), uint8_t(ip.r));
    TOLV_IS_4_selectPFD_REF(s);
    TOLV_IS_4_selectVCOTune_PFD(s);
    // The filter follows the LO after divider or doubler, not the VCO frequency.
    selectHFFilter(s, lo);
    TOLV_IS_4_selectVCO_HF(s);
    TOLV_IS_4_selectDDS_LF(s);
    bothAmplifiers(s);
    return 0;
}

// The LO window and IF ceiling of a band (step 5 of the integer planner).
struct Window {
    double loMin, loMax, ifMax;
};

Window windowOf(int band, double f, double k)
{
    // Band 0 allows only k ppm around the request: 1.2 GHz with k = 4.2 gives 5040 Hz either side.
    // Band 3 raises its LO ceiling with requests above 19 GHz. Bands 1 and 4 get an open window,
    // so the IF limits and the VCO range decide.
    switch (band) {
    case 0:
        return {f - k * f * 1e-6, f + k * f * 1e-6, 1.8e9};
    case 2:
        return {1.5e9, 4.5e9, 1.2e9};
    case 3:
        return {4.5e9, f <= 19e9 ? 19e9 : f, 1.8e9};
    default:
        return {0.0, 300e9, 1.8e9};
    }
}

// Smallest n that lifts n * p to the VCO minimum: p = 6 GHz gives 1, p = 3 GHz gives 2 and p =
// 0.75 GHz gives 8. p must be above 0 or the loop would not end.
int firstN(double p)
{
    if (p >= IS4_VCO_MIN_HZ)
        return 1;
    int n = 2;
    while (n * p < IS4_VCO_MIN_HZ)
        ++n;
    return n;
}

// The fixed inputs of one search. Setting avoid also turns on the progress prints and halves the
// largest output divider to 64.
struct Search {
    int band, m, c;
    double f;
    Window w;
    const IntPlan* avoid;  // the alternative search: the plan to keep away from
};

// The band's acceptance of a candidate inside the LO window.
bool accepts(const Search& q, const IntPlan& x, bool print)
{
    // The window's edges are themselves accepted, while the IF and VCO limits below are strict.
    if (x.lo < q.w.loMin || x.lo > q.w.loMax)
        return false;
    if (q.band == 0) {
        if (print)
            printd("TOLV_IS_4_setFrequency(4A): R=%d  divVCO=%d  N=%d LO1=%0.6f MHz   LO2(DDS direct)=%0.6f MHz\n", x.r,
                   x.d, x.n, x.lo / MHZ, x.ifHz / MHZ);
        return x.lo < BAND0_LO_MAX_HZ && x.d * x.lo < IS4_VCO_MAX_HZ;
    }
    // The IF must stay above 250 MHz, so an LO that hits the request exactly is refused outside
    // band 0. The LO ceiling doubles to 22.6 GHz with the doubler.
    return x.ifHz > IF_MIN_HZ && x.ifHz < q.w.ifMax && x.lo < q.c * IS4_VCO_MAX_HZ;
}

bool farFrom(const IntPlan& x, const IntPlan& plan)
{
    // Both the VCO and its divided output must move by more than 100 MHz. The multiplier is left
    // out because both searches use the same one.
    return std::fabs(x.vco - plan.vco) > 100 * MHZ && std::fabs(x.vco / x.d - plan.vco / plan.d) > 100 * MHZ;
}

// R ascending, then N, then the divider: the first accepted candidate.
bool search(const Search& q, IntPlan* out)
{
    // The doubler is only combined with an undivided VCO, so d stays 1 when c is 2.
    const int maxDivider = q.c == 2 ? 1 : q.avoid ? 64 : 128;
    // Going up from r = 1 prefers the highest PFD frequency, because the first accepted candidate
    // ends the search.
    for (int r = 1; r <= 8; ++r) {
        const double p = IS4_REFERENCE_HZ / r;
        int n = firstN(p);
        if (q.avoid)
            printd("><><     check R=%d => fPFD=%.2fG => divN>=%d\n", r, p / GHZ, n);
        // The limit of 127 is the width of the divider field. The VCO maximum ends the loop
        // sooner: at r = 8 the last n is 15, for 11.25 GHz.
        for (; n <= 127 && n * p <= IS4_VCO_MAX_HZ; ++n) {
            for (int d = 1; d <= maxDivider; d *= 2) {
                IntPlan x;
                x.r = r;
                x.n = n;
                x.d = d;
                x.c = q.c;
                x.p = p;
                x.vco = n * p;
                x.lo = x.vco / d * q.c;
                // For band 4 the LO counts twice. At 30 GHz with the doubler the first hit is r =
                // 5, n = 6: LO 14.4 GHz, doubled to 28.8 GHz, leaving an IF of 1.2 GHz.
                x.ifHz = std::fabs(q.f - x.lo * q.m);
                if (accepts(q, x, !q.avoid) && (!q.avoid || farFrom(x, *q.avoid))) {
                    *out = x;
                    if (q.avoid)
                        printd("><><     result R=%d => fPFD=%.2fG => divN=%d => fVCO=%.2fG, fLO=%.2fG     ---> "
                               "%s\n",
                               r, p / GHZ, n, x.vco / GHZ, x.lo / GHZ, "valid");
                    return true;
                }
            }
        }
        if (q.avoid)
            printd("><><     result R=%d => fPFD=%.2fG => divN=%d => fVCO=%.2fG, fLO=%.2fG     ---> %s\n", r,
                   p / GHZ, n, n * p / GHZ, n * p * q.c / GHZ, "invalid");
    }
    return false;
}

int toFractional(SynthBoard4State* s, int band, const char* why)
{
    printd("%s", why);
    s->planKind = 1;
    // Passes the stored frequency itself, so the callee's argument aliases the record it is about
    // to rewrite. The fractional plan's result becomes the integer planner's.
    return TOLV_IS_4_setFRACFrequency(s, &s->frequency, band);
}

constexpr const char* NO_INTEGER = "TOLV_IS_4_setFrequency(3B2): No integer-mode frequency found --> Fractional\n";

// ---- fractional programming
int setFrequencyFractional_VCO(SynthBoard4State* s, double lo, int r, int n, int d, int c)
{
    d = d < 1 ? 1 : d;
    standardReference(s);
    s->secondLoFrequency = lo;
    VcoPlan plan{};
    plan.vcoFrequency = c >= 2 ? lo / 2 : lo * d;
    plan.pfdFrequency = plan.vcoFrequency / n;
    // The DDS is the PFD's reference in this plan, so it runs at r times the PFD frequency; the
    // planner passes r = 1, which makes the two equal.
    plan.ddsFrequency = plan.pfdFrequency * r;
    plan.outputAFrequency = lo;
    plan.outputADoubler = c;
    plan.outputADivider = d;
    plan.outputBFrequency = plan.vcoFrequency;
    plan.outputBDoubler = 1;
    plan.outputBDivider = 1;
    plan.n = n;
    plan.r = r;
    printd("setFrequencyFractional_VCO(): fLO=%.2fG, /%dx%d => fVCO=%.2fG, r=%d, n=%d => fPFD=%.2fG, fDDS=%.2fG\n",
           lo / GHZ, d, c, plan.vcoFrequency / GHZ, r, n, plan.pfdFrequency / GHZ, plan.ddsFrequency / GHZ);
    setVCOAutoCalFrequency(s, &plan);
    zrstuff_delay_us(WAIT_PLAN_US);
    ncoAt(s, plan.ddsFrequency);
    TOLV_IS_4_enableVCOPFD(s);
    TOLV_IS_4_setPFDDivider(s, uint8_t(n), uint8_t(r));
    // Feeding the PFD from the DDS goes with its amplifier switched on; the integer plan uses the
    // 6 GHz input and switches it off.
    TOLV_IS_4_selectPFD_DDS(s);
    TOLV_IS_4_enablePFDAmplifier(s);
    TOLV_IS_4_setResistancePllPotentiometer(s, LOOP_R1_OHM);
    TOLV_IS_4_selectVCOTune_PFD(s);
    selectHFFilter(s, lo);
    TOLV_IS_4_selectVCO_HF(s);
    bothAmplifiers(s);
    return 0;
}

int setFrequencyFractional_DDS(SynthBoard4State* s, int64_t f)
{
    printd("setFrequencyFractional_DDS(): fIF=%.2fG\n", double(f) / GHZ);
    s->secondLoFrequency = double(f);
    if (is4_addressed(s->nco.slave))
        AD9164_powerUpNco(&s->nco);
    const ZrFrequency out = is4_freq(f);
    TOLV_IS_4_setDdsOutputFrequency(s, &out);
    // Zeros become 1 and 1 in setPFDDivider. The VCO loop plays no part in this output, so there
    // is no lock to wait for.
    TOLV_IS_4_setPFDDivider(s, 0, 0);
    TOLV_IS_4_disableVCOPFD(s);
    TOLV_IS_4_selectPFD_DDS(s);
    TOLV_IS_4_disablePFDAmplifier(s);
    TOLV_IS_4_selectDDS_LF(s);
    s->rfPath = 0;
    TOLV_IS_4_2A_disableHFAmp(s);
    s->rfOn ? TOLV_IS_4_2A_enableLFAmp(s) : TOLV_IS_4_2A_disableLFAmp(s);
    return 0;
}
}  // namespace

// ---- integer and dual-IF planning
int TOLV_IS_4_setFrequency(SynthBoard4State* s, const ZrFrequency* f, int band)
{
    return TOLV_IS_4_setFrequencyAlternative(s, f, band, 0);
}

int TOLV_IS_4_setFrequencyAlternative(SynthBoard4State* s, const ZrFrequency* f, int band, int alternative)
{
    // Downconversion takes the request over before the band or frequency is stored.
    if (s->downconversionMode)
        return TOLV_IS_4_setFrequency_downconversion(s, f);
    s->dutBand = band;
    s->frequency = *f;
    // With RF off the request is remembered but nothing is programmed, and the result is still 0.
    // The fractional planner differs: it returns before storing anything.
    if (!s->rfOn)
        return 0;
    const int m = band == 4 ? 2 : 1;
    printd("****** TOLV_IS_4_setFrequencyAlternative: %.1fG requested (%s) ********************************\n ",
           is4_hz(f) / GHZ, bandName(band));

    // Only whole hertz enter the integer search; the fractional plan works from the stored
    // frequency.
    const double F = double(s->frequency.integer);
    const double t = F / m;
    // Permitted deviation of a band 0 integer plan in ppm: at 1.2 GHz it is 600 Hz in reference
    // mode 3 and 5040 Hz otherwise.
    const double k = s->referenceMode == 3 ? 0.5 : 4.2;
    // The doubler starts at 12.8 GHz, not at the VCO's 11.3 GHz, since the IF bridges the gap: 12
    // GHz is reached with an LO of 10.5 GHz and an IF of 1.5 GHz.
    const int c = t > 12.8e9 ? 2 : 1;
    const Window w = windowOf(band, F, k);
    if (band == 0)
        printd("TOLV_IS_4_setFrequency: IF=[%.2f - %.2f]GHz  LO=[%.2f - %.2f]GHz\n", 0.25, 1.80, w.loMin / GHZ,
               w.loMax / GHZ);
    else
        printd("TOLV_IS_4_setFrequency: IF=[%.2f - %.2f]GHz  LO=[%.2f - %.2f]GHz\n", 0.25, w.ifMax / GHZ,
               w.loMin / GHZ, w.loMax / GHZ);

    IntPlan plan;
    bool found = false;
    // Around 1 GHz the search is bypassed for a fixed plan, 6 GHz / 4 = 1.5 GHz with an IF near
    // 500 MHz. In band 0 the ppm test further down then rejects it and the request goes
    // fractional.
    if (F > 999e6 && F < 1001e6) {
        plan.r = 1;
        plan.n = 1;
        plan.d = 4;
        plan.c = 1;
        plan.p = IS4_REFERENCE_HZ;
        plan.vco = IS4_REFERENCE_HZ;
        plan.lo = 1.5e9;
        plan.ifHz = std::fabs(F - 1.5e9);
        printd("TOLV_IS_4_setFrequency(4A): GOOD! divR=%d  divN=%d  DivOut=%d LO(high)=%.2lf MHz IF(LO low) = %.2lf "
               "MHz  fVCO = %.2lf MHz   \n",
               1, 1, 4, 1500.0, plan.ifHz / MHZ, 6000.0);
        found = true;
    } else {
        const Search q{band, m, c, F, w, nullptr};
        found = search(q, &plan);
        printd("><><     result R=%d => fPFD=%.2fG => N=%d => fVCO=%.2fG, /%dx%d => fLO=%.2fG%s / fIF=%.2fG    ---> "
               "%s\n",
               plan.r, plan.p / GHZ, plan.n, plan.vco / GHZ, plan.d, plan.c, plan.lo / GHZ, m == 2 ? "(x2 in ALG)" : "",
               plan.ifHz / GHZ, found ? "valid" : "invalid");
    }
    // Nothing accepted: the fractional plan reaches any frequency.
    if (!found)
        return toFractional(s, band, NO_INTEGER);
    if (alternative) {
        printd("><>< ALTERNATIVE VCO range: [%.2fG-%.2fG]\n", IS4_VCO_MIN_HZ / GHZ, IS4_VCO_MAX_HZ / GHZ);
        IntPlan other;
        const Search q{band, m, c, F, w, &plan};
        // If no candidate is far enough away, the first plan stays in use and no error is
        // returned.
        if (search(q, &other)) {
            printd("using alternative loop params\n");
            plan = other;
        }
    }
    const int r1 = temporaryTestR1ForLoop >= 0 ? temporaryTestR1ForLoop
                                               : lookupLoopResistor1(int8_t(plan.r), int8_t(plan.n));
    s->loopResistorR1 = r1;

    if (band == 0) {
        s->lo1Frequency = 0.0;
        // With no doubler, d * ifHz / vco is the IF relative to the LO, taken here as the
        // frequency error. 1.2 GHz is met exactly by r = 5, n = 8, d = 8 (9.6 GHz / 8) and passes
        // with 0 ppm; the fixed 1 GHz plan gives about 333333 ppm and fails.
        if (F >= BAND0_LO_MAX_HZ || !(k > plan.d * plan.ifHz / plan.vco * 1e6))
            return toFractional(s, 0, NO_INTEGER);
        if (!s->integerMode)
            return toFractional(s, band, "TOLV_IS_4_setFrequency(3B2): integer mode disabled --> Fractional\n");
        s->planKind = 0;
    } else {
        s->lo1Frequency = plan.lo;
        s->planKind = 2;
    }
    printd("TOLV_IS_4_setFrequency: set loop filter R1 = %d ohm\n", r1);
    TOLV_IS_4_setResistancePllPotentiometer(s, uint32_t(r1));
    printd("TOLV_IS_4_setFrequency: INTN:R = %d,N = %d, DivOut=%d VCO=%.2fMHz, LO1=%.2fMHz, LO2= %.2fMHz  R1=%d vt=",
           plan.r, plan.n, plan.d, plan.vco / MHZ, plan.vco / plan.d * plan.c / MHZ, plan.ifHz / MHZ, r1);
    s->secondLoFrequency = plan.ifHz;
    printd(">>>> INTN: %s\n", s->planKind == 0 ? "INTEGER" : "DUALIF");
    if (s->planKind == 0)
        setFrequencyInteger(s, F, plan);
    else
        setFrequencyDualIF(s, F, plan);

    unsigned last = 0;
    const bool locked = waitLock(s, 0, false, &last);
    if (!locked)
        printd("ERROR LOCK  %u\n", last);
    printd("++++++ finished "
           "+++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n");
    // A failed lock is only reported: the plan stays programmed and recorded.
    return locked ? 0 : IS4_INTEGER_UNLOCKED;
}

// ---- fractional planning
int TOLV_IS_4_setFRACFrequency(SynthBoard4State* s, const ZrFrequency* f, int band)
{
    return TOLV_IS_4_setFRACFrequencyInternal(s, f, band, 0);
}

int TOLV_IS_4_setFRACFrequencyInternal(SynthBoard4State* s, const ZrFrequency* f, int band, int isOffset)
{
    printd("****** TOLV_IS_4_setFRACFrequencyInternal: %.1fG requested (%s) ********************************\n ",
           is4_hz(f) / GHZ, bandName(band));
    if (!s->rfOn) {
        printd("TOLV_IS_4_setFRACFrequency:   RF OFF, no action\n ");
        return 0;
    }
    const int m = band == 4 ? 2 : 1;
    // Copied before the record changes, because f may point at s->frequency, which is halved below
    // for band 4.
    ZrFrequency target = *f;
    // An offset re-plan leaves the stored band and frequency alone and steers to f as given,
    // already at LO scale.
    if (!isOffset) {
        s->dutBand = band;
        s->frequency = *f;
        if (m == 2)
            zrfreqShiftRight(&s->frequency, 1);
        s->lo1Frequency = 0.0;
        s->planKind = 1;
        target = s->frequency;
    }
    // The test uses the stored frequency, not the target, so an offset around 90 MHz does not
    // switch between the DDS and the VCO.
    if (band == 0 && s->frequency.integer <= 90'000'000)
        return setFrequencyFractional_DDS(s, target.integer);

    const double T = is4_hz(&target);
    int doubler = 1, d = 1;
    ZrFrequency vco{};
    if (T > IS4_VCO_MAX_HZ) {
        doubler = 2;
        vco = target;
        zrfreqShiftRight(&vco, 1);
    } else {
        d = 128;
        // Takes the largest power of two that keeps the VCO at or below 11 GHz: 1 GHz gives d = 8
        // and 8 GHz, 100 MHz gives 64 and 6.4 GHz. Targets from 11 to 11.3 GHz end at d = 1.
        while (T * d > 11.0e9 && d > 1)
            d /= 2;
        zrfreqMultiplyByInt32(&vco, &target, d);
    }
    const int32_t D = is4_lutDivider(s, &vco);
    ZrFrequency pfd{};
    zrfreqDivideByInt32(&pfd, &vco, D);
    const double v = is4_hz(&vco);
    printd("><><     result R=%d => fPFD=%.2fG => N=%d => fVCO=%.2fG, /%dx%d => fLO=%.2fG%s\n", 1, v / D / GHZ, int(D),
           v / GHZ, d, doubler, T / GHZ, m == 2 ? "(x2 in ALG)" : "");
    // The target is at LO scale in both forms (an offset re-plan's target
    // is the stored, already halved frequency moved).
    setFrequencyFractional_VCO(s, double(target.integer), 1, D, d, doubler);

    unsigned last = 0;
    // This wait alone sets a ceiling: a reading above 16200 does not count as locked, however
    // steady it is.
    const bool locked = waitLock(s, 16200, true, &last);
    printd(locked ? " -> LOCKED\n" : " -> ERROR LOCK: %u\n", last);
    const int rc = locked ? 0 : IS4_FRACTIONAL_UNLOCKED;
    if (band != 0)
        return rc;
    printd(" > SPECIAL CASE: choosing PLL for low frequency synthesis for spur reduction\n");
    printd("TOLV_IS_4_setFRACFrequency: fOut=%0.3f MHz  UXN Div=%i, PFD Div=%i, VCO=%0.3f MHz DDS=(=PFD)=%0.3f MHz  "
           "R1=%d\n",
           v / d / MHZ, d, int(D), v / MHZ, is4_hz(&pfd) / MHZ, int(s->loopResistorR1));
    // Band 0 moves the VCO to the LF path after the lock wait, whether or not it locked. The HF
    // amplifier is off during the switch, and rc keeps the earlier verdict.
    TOLV_IS_4_2A_disableHFAmp(s);
    TOLV_IS_4_selectVCO_LF(s);
    if (s->rfOn)
        TOLV_IS_4_2A_enableHFAmp(s);
    is4_setRfPath(s, true, s->rfOn != 0);
    return rc;
}

// ---- LO option
int TOLV_IS_4_setFrequencyOptionLO(SynthBoard4State* s, const ZrFrequency* f, int band)
{
    if (!s->rfOn) {
        printd("TOLV_IS_4_setFRACFrequency:   RF OFF, no action\n ");
        return 0;
    }
    // No output divider brings the VCO to such a frequency.
    if (band != 0 && is4_hz(f) > IS4_VCO_MAX_HZ)
        return IS4_OUT_OF_RANGE;
    // The record changes only from here on, so a request refused for RF off or range leaves the
    // previous plan's values in place.
    s->lo1Frequency = 0.0;
    s->frequency = *f;
    s->planKind = 1;
    s->dutBand = band;
    if (band == 0) {
        s->secondLoFrequency = is4_hz(f);
        TOLV_IS_4_setPFDDivider(s, 0, 0);
        TOLV_IS_4_2C_setRfVcoDivider(s, 0);
        TOLV_IS_4_disableVCOPFD(s);
        TOLV_IS_4_selectPFD_DDS(s);
        TOLV_IS_4_selectDDS_LF(s);
        TOLV_IS_4_disablePFDAmplifier(s);
        // Both amplifiers stay off while the path and the DDS are set up; the LF one comes back
        // only once the new frequency is programmed.
        TOLV_IS_4_2A_disableLFAmp(s);
        TOLV_IS_4_2A_disableHFAmp(s);
        TOLV_IS_4_applyPreset(s);
        if (is4_addressed(s->nco.slave))
            AD9164_powerUpNco(&s->nco);
        TOLV_IS_4_setDdsOutputFrequency(s, f);
        s->rfPath = 0;
        TOLV_IS_4_selectDDS_LF(s);
        if (s->rfOn)
            TOLV_IS_4_2A_enableLFAmp(s);
        TOLV_IS_4_applyPreset(s);
        return 0;
    }
    if (is4_addressed(s->nco.slave))
        AD9164_powerUpNco(&s->nco);
    TOLV_IS_4_enablePFDAmplifier(s);
    TOLV_IS_4_selectVCO_LF(s);
    TOLV_IS_4_selectPFD_DDS(s);
    TOLV_IS_4_enableVCOPFD(s);
    TOLV_IS_4_applyPreset(s);
    int32_t k = 127;
    ZrFrequency vco{};
    const ZrFrequency ceiling = is4_freq(11'300'000'000);
    // Finds the largest whole multiplier, not just a power of two, that keeps the VCO within 11.3
    // GHz: 2 GHz gives k = 5 and 10 GHz. At 50 MHz the first try of 127 already fits, with 6.35
    // GHz. The range check above ensures that k stays at least 1.
    for (zrfreqMultiplyByInt32(&vco, f, k); k > 0 && zrfreqCompare(&vco, &ceiling) > 0;
         zrfreqMultiplyByInt32(&vco, f, k))
        --k;
    const int32_t D = is4_lutDivider(s, &vco);
    ZrFrequency pfd{};
    zrfreqDivideByInt32(&pfd, &vco, D);
    // The feedback divider starts at twice its value and drops to D after 500 us: with D = 3 it is
    // 6, then 3. The DDS gets its PFD frequency only after that, so the order matters.
    TOLV_IS_4_2C_setPfdFeedbackDivider(s, uint32_t(2 * D));
    TOLV_IS_4_2C_setRfVcoDivider(s, uint32_t(k));
    TOLV_IS_4_2C_setPfdDdsDivider(s, 1);
    zrstuff_delay_us(WAIT_DIVIDER_US);
    TOLV_IS_4_2C_setPfdFeedbackDivider(s, uint32_t(D));
    TOLV_IS_4_setResistancePllPotentiometer(s, D <= 5 ? 500 : 950);
    TOLV_IS_4_setDdsOutputFrequency(s, &pfd);
    // Records HF alone, split at 4.5 GHz; the LF amplifier is switched off to match.
    s->rfPath = is4_hz(f) < 4.5e9 ? 1 : 2;
    TOLV_IS_4_2A_disableLFAmp(s);
    s->rfOn ? TOLV_IS_4_2A_enableHFAmp(s) : TOLV_IS_4_2A_disableHFAmp(s);
    TOLV_IS_4_applyPreset(s);
    unsigned last = 0;
    if (!waitLock(s, 0, false, &last)) {
        printd(" -> ERROR LOCK: %u\n", last);
        // The LO option reports the integer planner's code here, so callers cannot tell the two
        // apart by the number.
        return IS4_INTEGER_UNLOCKED;
    }
    return 0;
}

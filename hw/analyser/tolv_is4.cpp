// Board-4 synthesiser core of its planning: start-up, the built-in tables
// with their look-ups, the LMX2820's calibration and outputs for a plan,
// the HF filter choice, downconversion, the offsets, the phase ramp, the
// dual-IF test search and the planning getters and setters.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/zrdebug.h"
#include "core/zrmath.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "device/device_ioupdate.h"
#include "hw/analyser/tolv_is4.h"
#include "hw/analyser/tolv_is_shared.h"

// Brings up the board state and its chips, then turns frequency requests into chip settings
// through plans, table look-ups and retuning paths. Start-up clears the state, sets up the chips
// from one base address and loads the divider table that the look-ups search. The plan
// calculations only fill in numbers; separate routines write settings to the LMX2820 and the DDS.
// Downconversion passes its dividers through the globals here, which are shared by all board
// states, so they have to be calculated right before they are programmed.
double fMeas_IS4 = 0.0;
int32_t r_IS4 = 1;
int32_t n_IS4 = 1;
int32_t temporaryTestR1ForLoop = -1;

namespace {
constexpr double GHZ = 1e9;
constexpr double MHZ = 1e6;
constexpr uint32_t WAIT_CAL_US = 200;
constexpr int32_t OFFSET_STEP_HZ = 12'000;

struct R1Row {
    uint8_t r;
    uint8_t n;
    uint8_t unused[2];
    int32_t ohm;
};

// Each row gives an inclusive lower bound, so exactly 4 GHz already takes divider 2. Bounds must
// rise, because lutRow searches by halving steps, and the first is 0 to match its fallback to row
// 0.
constexpr SynthLutRow IS_4A_DIV_LUT_DEFAULT[] = {
    {0, 1, 800},
    {4'000'000'000, 2, 800},
    {8'000'000'000, 3, 800},
    {12'000'000'000, 4, 800},
    {16'000'000'000, 5, 800},
    {20'000'000'000, 6, 800},
    {24'000'000'000, 7, 800},
};
constexpr uint32_t IS_4A_DIV_LUT_DEFAULT_LEN = 7;

// Sorted by r, then by n; lookupLoopResistor1 stops at the first fitting row and relies on this
// order.
constexpr R1Row IS_4_LUT_R1_DEFAULT[] = {
    {1, 1, {}, 600}, {2, 3, {}, 200}, {3, 4, {}, 200}, {3, 5, {}, 200},
    {4, 5, {}, 200}, {4, 7, {}, 200}, {5, 7, {}, 200}, {5, 9, {}, 200},
};
constexpr uint32_t IS_4_LUT_R1_DEFAULT_LEN = 8;

// The row whose lower bound is the last not above f (row 0 when none is).
uint32_t lutRow(const SynthBoard4State* s, uint64_t f)
{
    uint32_t i = 0;
    // Tries jumps of 32, 16, 8, 4, 2 and 1 rows, so it can reach row 63. For 9 GHz in the built-in
    // table, 32 to 8 pass the end, row 4 is too high at 16 GHz, row 2 at 8 GHz is kept and row 3
    // is too high at 12 GHz: the result is row 2.
    for (int k = 5; k >= 0; --k) {
        const uint32_t c = i + (1u << k);
        if (c < s->lutLength && s->lut[c].frequency <= f)
            i = c;
    }
    return i;
}

void outputMode(Lmx2820Chip* synth, uint32_t output, int32_t doubler, int32_t divider, const char* name)
{
    // A doubler takes precedence, so a divider given with it is not programmed; with both below 2
    // the VCO goes out directly.
    if (doubler >= 2) {
        LMX2820_setChannelOutSource(synth, output, 2);
        printd("    [temp] enable %s doubler\n", name);
    } else if (divider >= 2) {
        LMX2820_setChannelOutSource(synth, output, 0);
        LMX2820_setChannelDivider(synth, output, uint32_t(divider));
        printd("    [temp] enable %s divider: %d\n", name, int(divider));
    } else {
        LMX2820_setChannelOutSource(synth, output, 1);
        printd("    [temp] enable %s direct VCO\n", name);
    }
}

ZrFrequency offsetBy(const ZrFrequency* f, int64_t hz)
{
    ZrFrequency g = *f;
    g.integer += hz;
    return g;
}

// The common part of both offset forms; checkBoard applies the analog
// board's revision to the DDS-only step.
int offset(SynthBoard4State* s, int32_t o, bool checkBoard)
{
    // True for plan kind 1 outside band 0, where the synthesiser itself is retuned. Otherwise the
    // DDS alone is moved, but with checkBoard set that shortcut also needs a 4A device; other
    // devices then retune too.
    const bool fractionalHigh = s->planKind == 1 && s->dutBand != 0;
    if ((!checkBoard || device_config_usesTOLV_ALG_4A()) && !fractionalHigh) {
        const double previous = s->secondLoFrequency;
        const double next = previous + o;
        printd("TOLV_IS_4_setFrequencyOffset (OTHER): fPrev: %.6fMHz; offset: %.6fMHz -> fNew: %.6fMHz\n",
               previous / MHZ, o / MHZ, next / MHZ);
        const ZrFrequency dds = is4_freq(int64_t(next));
        TOLV_IS_4_setDdsOutputFrequency(s, &dds);
        TOLV_IS_4_applyPreset(s);
        return 0;
    }
    // In band 4 half the offset is applied: 25000 Hz becomes 12500 Hz. Integer division drops an
    // odd hertz towards zero.
    const int32_t scaled = s->dutBand == 4 ? o / 2 : o;
    const ZrFrequency g = offsetBy(&s->frequency, scaled);
    printd("TOLV_IS_4_setFrequencyOffset (FRAC+HIGH): fPrev: %.6fMHz; offset: %.6fMHz -> fNew: %.6fMHz\n",
           is4_hz(&s->frequency) / MHZ, scaled / MHZ, is4_hz(&g) / MHZ);
    return TOLV_IS_4_setFRACFrequencyInternal(s, &g, s->dutBand, 1);
}
}  // namespace

// ---- helpers of the board-4 files
uint16_t is4_read(Ad7940Chip* adc)
{
    return is4_addressed(adc->slave) ? AD7940_getValue(adc) : 0;
}

int is4_ncoOutput(SynthBoard4State* s, const ZrFrequency* out)
{
    if (!is4_addressed(s->nco.slave))
        return 0;
    s->mode95Bit ? AD9164_setMode95Bits(&s->nco) : AD9164_setModeNormal(&s->nco);
    const ZrFrequency clock = is4_freq(6'000'000'000);
    AD9164_presetFrequencyIn(&s->nco, &clock);
    AD9164_presetFrequencyOut(&s->nco, out);
    return AD9164_applyPreset(&s->nco);
}

double is4_hz(const ZrFrequency* f)
{
    double hz = 0.0;
    zrfreq2double(f, &hz);
    return hz;
}

ZrFrequency is4_freq(int64_t hz)
{
    return ZrFrequency{hz, 0};
}

void is4_setRfPath(SynthBoard4State* s, bool lf, bool hf)
{
    // Uses the stored frequency, so that must be set first. The high path alone gives 1 or 2 and
    // both paths give 3 or 4, the larger number from 4.5 GHz up; without the high path the result
    // is 0. High alone at 5 GHz gives 2.
    const bool low = is4_hz(&s->frequency) < 4.5 * GHZ;
    if (lf && hf)
        s->rfPath = low ? 3 : 4;
    else if (hf)
        s->rfPath = low ? 1 : 2;
    else
        s->rfPath = 0;
}

// ---- start-up
int TOLV_IS_4_init(SynthBoard4State* s, uint32_t channel, uint32_t version)
{
    return TOLV_IS_4_init_fs(s, channel, version, 0);
}

// Wipes the whole state first, so earlier settings are lost, then stores board type and channel
// before the steps that are handed the state. It returns 0 in every case; results of the set-up
// calls are not passed on.
int TOLV_IS_4_init_fs(SynthBoard4State* s, uint32_t channel, uint32_t version, uint32_t extra)
{
    *s = SynthBoard4State{};
    s->boardType = version;
    s->channel = channel;
    TOLV_IS_4_loadVcoSensitivity(s);
    is_initDefaults(s);

    // Chip addresses are small offsets from this base: with extra 0, channel 0 puts the NCO at 102
    // and the LMX2820 at 106, any other channel at 118 and 122.
    const uint32_t base = (channel != 0 ? 112u : 96u) | extra;
    const uint8_t zeros[SYNTH_SHIFT_BYTES] = {};
    SRI_init(&s->shiftRegister, base, zeros, SYNTH_SHIFT_BYTES);
    TOLV_IS_4_applyPreset(s);
    is_initChips(s, base);

    is4_set(s, 17);
    TOLV_IS_4_applyPreset(s);

    s->rfOn = 0;
    s->refOut100MAvailable = 1;
    s->mode95Bit = 0;
    s->referenceLocked = 0;
    s->dutFrequency = double(s->frequency.integer);
    s->lowBand = 1;
    s->integerMode = 1;

    AD9164_init(&s->nco, base + 6);
    s->mode95Bit ? AD9164_setMode95Bits(&s->nco) : AD9164_setModeNormal(&s->nco);
    const ZrFrequency clock = is4_freq(6'000'000'000);
    AD9164_presetFrequencyIn(&s->nco, &clock);

    LMX2820_configure(&s->synth, base + 10, channel != 0);
    TOLV_IS_4_loadLUT(s);
    TC77_init(&s->tempSensor, base + 1, channel != 0);

    s->loopResistorR1 = 100;
    TOLV_IS_4_setResistancePllPotentiometer(s, 100);
    TOLV_IS_4_enableVCODividerBase2Mode(s);
    TOLV_IS_4_disableVCODividerBase2Mode(s);

    TOLV_IS_4_2A_setInternalReference100MhzX10(s);
    s->frequency = is4_freq(100'000'000);
    s->dutBand = 0;

    ADRF57X0_init(&s->hfAttenuator, base + 8);
    DAT31_initChipSelect(&s->lfAttenuator, base + 9);
    return 0;
}

// ---- the tables
int TOLV_IS_4_loadLUT(SynthBoard4State* s)
{
    printd("TOLV_IS_4_loadLUT(): loading built-in LUT\n");
    for (uint32_t i = 0; i < IS_4A_DIV_LUT_DEFAULT_LEN; ++i)
        s->lut[i] = IS_4A_DIV_LUT_DEFAULT[i];
    s->lutLength = IS_4A_DIV_LUT_DEFAULT_LEN;
    printd("lut length is: %i\n", int(s->lutLength));
    for (uint32_t i = 0; i < s->lutLength; ++i)
        printd("Freq is: %lli  Div is: %i  Res is: %i\n", (long long)s->lut[i].frequency, int(s->lut[i].divider),
               int(s->lut[i].resistance));
    return 0;
}

int TOLV_IS_4_printLUT(SynthBoard4State* s)
{
    for (uint32_t i = 0; i < s->lutLength; ++i)
        printd("%lld, %u\n", (long long)s->lut[i].frequency, unsigned(s->lut[i].divider));
    return 0;
}

// Returns the row number, not the divider held in that row: with the built-in table 9 GHz gives 2,
// while is4_lutDivider gives 3.
int32_t TOLV_IS_4_getLUTDivider(SynthBoard4State* s, ZrFrequency f)
{
    return int32_t(lutRow(s, uint64_t(f.integer)));
}

int32_t is4_lutDivider(SynthBoard4State* s, const ZrFrequency* f)
{
    return s->lut[lutRow(s, uint64_t(f->integer))].divider;
}

int32_t lookupLoopResistor1(int8_t r, int8_t n)
{
    // Holds the value of the last row with a smaller r, used when no row of the wanted r has a
    // large enough n. For r=3, n=6 both r=3 rows fail, and the first r=4 row ends the search with
    // the 200 ohm remembered from r=2. For r=0 nothing is remembered, so the first row's 600 ohm
    // is returned.
    int32_t remembered = -1;
    for (uint32_t i = 0; i < IS_4_LUT_R1_DEFAULT_LEN; ++i) {
        const R1Row& row = IS_4_LUT_R1_DEFAULT[i];
        const int8_t rowR = int8_t(row.r), rowN = int8_t(row.n);
        if (rowR < r)
            remembered = row.ohm;
        else if (rowR == r && rowN >= n)
            return row.ohm;
        else if (rowR > r)
            return remembered >= 0 ? remembered : row.ohm;
    }
    // Reached when the table ends before a decision, as for r=6, or for r=5 with n=10; the result
    // is then 600 ohm.
    return IS_4_LUT_R1_DEFAULT[0].ohm;
}

// Limits are tested from the top and are exclusive: exactly 17 GHz takes the midhigh filter,
// exactly 10 GHz the low one.
void selectHFFilter(SynthBoard4State* s, double f)
{
    if (f > 17e9)
        TOLV_IS_4_selectHFFilter_high(s);
    else if (f > 13e9)
        TOLV_IS_4_selectHFFilter_midhigh(s);
    else if (f > 10e9)
        TOLV_IS_4_selectHFFilter_midlow(s);
    else
        TOLV_IS_4_selectHFFilter_low(s);
}

// ---- the LMX2820 for a plan
void setVCOOutputMode(SynthBoard4State* s, const VcoPlan* plan)
{
    outputMode(&s->synth, 0, plan->outputADoubler, plan->outputADivider, "chA");
    outputMode(&s->synth, 1, plan->outputBDoubler, plan->outputBDivider, "chB");
}

// Prepares the LMX2820 for a calibration near the plan's VCO frequency. Tune source, reference and
// input dividers come first, then power and outputs, then the N divider; the calibration start is
// last, since it works with the settings made before it.
void setVCOAutoCalFrequency(SynthBoard4State* s, const VcoPlan* plan)
{
    Lmx2820Chip* synth = &s->synth;
    const ZrFrequency reference = is4_freq(100'000'000);
    printd("    [temp] set tune source: CP\n");
    TOLV_IS_4_selectVCOTune_CP(s);
    printd("    [temp] enable 100 MHz reference\n");
    TOLV_IS_4_enableVCOReference(s);
    printd("    [temp] set OSCIN settings\n");
    LMX2820_setOscinRegisterSettings(synth, &reference);
    LMX2820_setOscinRegisterSettings(synth, &reference);
    printd("    [temp] set PFD to 5 MHz\n");
    // 100 MHz divided by 20 and then by 1 gives the 5 MHz on which the N divider below is based,
    // so the two must change together.
    LMX2820_presetPllRpre(synth, 20);
    LMX2820_presetPllR(synth, 1);
    LMX2820_presetPfdRegSettingsForCalibration(synth, &reference, 1);
    zrstuff_delay_us_spi(WAIT_CAL_US);
    printd("    [temp] unmute VCO, HF output from the VCO, HF filter low\n");
    TOLV_IS_4_unmuteVCO(s);
    TOLV_IS_4_selectVCO_HF(s);
    TOLV_IS_4_selectHFFilter_low(s);
    printd("    [temp] power on\n");
    LMX2820_powerOn(synth);
    LMX2820_setTemperatureSensorMode(synth, 3);
    printd("                  -> temperature: %.1f degC\n", LMX2820_getTemperature(synth));
    LMX2820_setPinMutePol(synth, 0);
    setVCOOutputMode(s, plan);
    printd("    [temp] charge pump and output power\n");
    LMX2820_setChargePumpGain(synth, 15);
    LMX2820_setChannelPower(synth, 0, 7);
    LMX2820_setChannelPower(synth, 1, 7);
    LMX2820_setChannelPowerOperationMode(synth, 0, 1);
    LMX2820_setChannelPowerOperationMode(synth, 1, 1);
    // Rounds down to a multiple of 5 MHz: 7.502 GHz gives 1500.4, so N is 1500, which stands for
    // 7.5 GHz.
    const int n = int(std::trunc(plan->vcoFrequency / 5e6));
    LMX2820_setNDivider(synth, uint32_t(n));
    printd("           [temp] N Divider to %d\n", n);
    LMX2820_setDoublerCalibration(synth, 1);
    zrstuff_delay_us_spi(WAIT_CAL_US);
    printd("           [temp] Fcal enable\n");
    LMX2820_setFcalEn(synth);
}

// ---- the DDS as output
int TOLV_IS_4_setDdsOutputFrequency(SynthBoard4State* s, const ZrFrequency* f)
{
    if (!is4_addressed(s->nco.slave))
        return 0;
    const ZrFrequency clock = is4_freq(6'000'000'000);
    AD9164_presetFrequencyIn(&s->nco, &clock);
    AD9164_presetFrequencyOut(&s->nco, f);
    AD9164_applyPreset(&s->nco);
    return 0;
}

int TOLV_IS_4_offsetDdsOutputFrequency(SynthBoard4State* s, int up)
{
    // Starts from the output frequency the driver reports, so repeated calls add up: three steps
    // up give 36 kHz.
    ZrFrequency f = AD9164_getFrequencyOut(&s->nco);
    f.integer += up ? OFFSET_STEP_HZ : -OFFSET_STEP_HZ;
    TOLV_IS_4_setDdsOutputFrequency(s, &f);
    Device_ioupdate();
    return 0;
}

// ---- downconversion
int TOLV_IS_4_calculateDownconversionParameters(SynthBoard4State* s)
{
    const double fc = s->downconversionFrequency;
    const double h = s->downconversionHarmonic;
    // The highest and, on the next line, the lowest LO frequency that puts the result within the
    // measuring range; the smaller measuring frequency needs the higher LO. The harmonic must not
    // be 0.
    const double a = (fc - s->downconversionMeasMin) / h;
    const double b = (fc - s->downconversionMeasMax) / h;
    n_IS4 = 1;
    double p = 0.0;
    bool found = false;
    for (int r = 1; r <= 126 && !found; ++r) {
        p = IS4_REFERENCE_HZ / r;
        // Different whole parts mean that a multiple of p lies in the allowed LO span, and a/p cut
        // down is the highest such multiple. With 20.7 and 20.2 at r=1 both give 20, so there is
        // none; r=2 doubles them to 41.4 and 40.4, giving N=41, R=2.
        if (std::trunc(a / p) != std::trunc(b / p)) {
            n_IS4 = int32_t(std::trunc(a / p));
            r_IS4 = r;
            found = true;
        }
    }
    if (!found) {
        r_IS4 = 127;
        p = IS4_REFERENCE_HZ / 127;
    }
    const double lo = n_IS4 * p;
    fMeas_IS4 = fc - h * lo;
    printd("Downconversion Parameters:\n     fC=%.3f GHz => fLO=%.3f GHz, fDDS=%.0f MHz, fPFD=%.0f MHz, fMeas=%.0f MHz, "
           "R=%d, N=%d\n",
           fc / GHZ, lo / GHZ, lo / GHZ, p / MHZ, fMeas_IS4 / MHZ, int(r_IS4), int(n_IS4));
    return 0;
}

double TOLV_IS_4_getDownconversionMeasurementFrequency(SynthBoard4State* s)
{
    // Recalculates first, so this getter also overwrites r_IS4 and n_IS4.
    TOLV_IS_4_calculateDownconversionParameters(s);
    return fMeas_IS4;
}

int TOLV_IS_4_setFrequency_downconversion(SynthBoard4State* s, const ZrFrequency* f)
{
    TOLV_IS_4_calculateDownconversionParameters(s);
    s->dutBand = 0;
    const ZrFrequency tenMHz = is4_freq(10'000'000);
    TOLV_IS_4_setFRACFrequency(s, &tenMHz, 0);
    // Works on a copy, so the caller's value stays as it is; shifting right by 2 asks the DDS for
    // a quarter of f, 1.5 GHz for 6 GHz.
    ZrFrequency quarter = *f;
    zrfreqShiftRight(&quarter, 2);
    is4_ncoOutput(s, &quarter);
    TOLV_IS_4_selectPFD_REF(s);
    TOLV_IS_4_enableVCOPFD(s);
    TOLV_IS_4_2C_setPfdDdsDivider(s, uint32_t(r_IS4));
    TOLV_IS_4_2C_setPfdFeedbackDivider(s, uint32_t(n_IS4));
    TOLV_IS_4_2C_setRfVcoDivider(s, 1);
    printd("Get ADC_VCO value: %d\n", int(is4_read(&s->vcoAdc)));
    TOLV_IS_4_2A_enableHFAmp(s);
    return 0;
}

int TOLV_IS_4_enableDownconversionMode(SynthBoard4State* s)
{
    s->downconversionMode = 1;
    return 0;
}

int TOLV_IS_4_disableDownconversionMode(SynthBoard4State* s)
{
    s->downconversionMode = 0;
    return 0;
}

int TOLV_IS_4_setDownconversionFrequency(SynthBoard4State* s, double hz)
{
    s->downconversionFrequency = hz;
    return 0;
}

double TOLV_IS_4_getDownconversionFrequency(SynthBoard4State* s)
{
    return s->downconversionFrequency;
}

// ---- offsets
int TOLV_IS_4_setFrequencyOffset(SynthBoard4State* s, int32_t o)
{
    if (s->downconversionMode) {
        const ZrFrequency g = offsetBy(&s->frequency, o);
        printd("new Frequency: %.3f MHz\n", is4_hz(&g) / MHZ);
        return TOLV_IS_4_setFrequency_downconversion(s, &g);
    }
    return offset(s, o, true);
}

int TOLV_IS_4_setFrequencyOffset_backup(SynthBoard4State* s, int32_t o)
{
    return offset(s, o, false);
}

// ---- phase ramp: steps of at most pi/6 from the NCO's phase to the target
int TOLV_IS_4_setPhase(SynthBoard4State* s, double phi)
{
    const double fOut = is4_hz(&s->frequency);
    const ZrFrequency ncoOut = AD9164_getFrequencyOut(&s->nco);
    const double fDds = is4_hz(&ncoOut);
    if (fOut == 0.0 || fDds == 0.0)
        return IS4_OUT_OF_RANGE;
    const double target = zrmath_fitAngleInto2rad(fDds * phi / fOut);
    double x = fOut * AD9164_getPhase(&s->nco) / fDds;
    // A NaN never equals the target and an infinity never moves, so the loop below would not end
    // with either.
    if (!std::isfinite(x) || !std::isfinite(target))
        return IS4_OUT_OF_RANGE;
    const double step = 0.5235987755982988;
    // Ends by exact comparison, which works because the last branch copies the target. A distance
    // of 1.2 rad takes two steps of about 0.524 and then the remaining 0.153 as a third.
    while (x != target) {
        const double e = x - target;
        if (e > step)
            x -= step;
        else if (e < -step)
            x += step;
        else
            x = target;
        if (is4_addressed(s->nco.slave))
            AD9164_setPhase(&s->nco, zrmath_fitAngleInto2rad(x));
    }
    return 0;
}

// ---- planning routines outside the planners
int calculateVCOConfig_DualIf(SynthBoard4State*, double f, VcoPlan* plan)
{
    // Above 22.6 GHz the search works on half of f: 24 GHz is planned as 12 GHz without the
    // doubler, 30 GHz as 15 GHz with it.
    const double t = f > 22.6e9 ? f / 2 : f;
    const int32_t doubler = t > 13.4e9 ? 2 : 1;
    // With the doubler no divider is tried, in keeping with outputMode, which programs one or the
    // other.
    const int32_t maxDivider = doubler == 2 ? 1 : 128;
    VcoPlan last{};
    for (int r = 1; r <= 6; ++r) {
        const double p = IS4_REFERENCE_HZ / r;
        for (int n = 1; n <= 126; ++n) {
            const double vco = n * p;
            if (vco < IS4_VCO_MIN_HZ || vco > IS4_VCO_MAX_HZ)
                continue;
            for (int32_t d = 1; d <= maxDivider; d *= 2) {
                const double lo = vco * doubler / d;
                const double ifHz = std::fabs(t - lo);
                // Filled by position, so it depends on the field order of VcoPlan. Keeping each
                // candidate means a failed search still hands back the last one tried, along with
                // the error code.
                last = VcoPlan{vco, p, ifHz, lo, vco, doubler, 1, d, 1, n, r};
                // The first fit wins, not the closest: small r, then small n, then small d come
                // first. For t at 3 GHz, a 6 GHz VCO is 3 GHz off at d=1 and fits exactly at d=2.
                if (ifHz < 2.1e9) {
                    *plan = last;
                    printd("dualIF calculation(%.3fG): fLO=%.2fG /%dx%d, fIF=fDDS=%.2fG => fVCO=%.2fG, r=%d, n=%d => "
                           "fPFD=%.2fG\n",
                           f / GHZ, lo / GHZ, int(d), int(doubler), ifHz / GHZ, vco / GHZ, r, n, p / GHZ);
                    return 0;
                }
            }
        }
    }
    *plan = last;
    printd("INVALID: dualIF calculation(%.3fG): fLO=%.2fG /%dx%d, fIF=fDDS=%.2fG => fVCO=%.2fG, r=%d, n=%d => "
           "fPFD=%.2fG\n",
           f / GHZ, last.outputAFrequency / GHZ, int(last.outputADivider), int(doubler), last.ddsFrequency / GHZ,
           last.vcoFrequency / GHZ, int(last.r), int(last.n), last.pfdFrequency / GHZ);
    return IS4_OUT_OF_RANGE;
}

void testDualIFAlgorithm(SynthBoard4State* s)
{
    double f = 1e6;
    for (int i = 0; i < 16; ++i, f *= 2) {
        printd("testing fDUT=%.3fG: \t", f / GHZ);
        VcoPlan plan{};
        calculateVCOConfig_DualIf(s, f, &plan);
    }
}

double calculateVCOConfiguration_DDS(double x, VcoPlan* plan)
{
    *plan = VcoPlan{};
    plan->outputADoubler = 1;
    plan->outputADivider = 1;
    if (x < IS4_VCO_MIN_HZ) {
        int32_t d = 2;
        // Doubles the divider as long as the VCO stays below its maximum. The cap ends the loop at
        // 2 to the power 30 when x is 0 or tiny, before d can overflow.
        while (x * d * 2 < IS4_VCO_MAX_HZ && d < (1 << 30))
            d *= 2;
        plan->outputADivider = d;
        plan->vcoFrequency = x * d;
    } else if (x < IS4_VCO_MAX_HZ) {
        plan->vcoFrequency = x;
    } else {
        plan->outputADoubler = 2;
        plan->vcoFrequency = x / 2;
    }
    int32_t n = 1;
    if (plan->vcoFrequency > 4e9) {
        n = 2;
        // Looks for the smallest n that brings the comparison frequency to 4 GHz or less: 10 GHz
        // gives 5 GHz at n=2 and 3.33 GHz at n=3, so n is 3, while 8 GHz stops at 2.
        while (plan->vcoFrequency / n > 4e9)
            ++n;
    }
    plan->outputAFrequency = x;
    plan->outputBFrequency = plan->vcoFrequency;
    plan->outputBDoubler = 1;
    plan->outputBDivider = 1;
    plan->n = n;
    plan->r = 1;
    plan->pfdFrequency = plan->vcoFrequency / n;
    plan->ddsFrequency = plan->pfdFrequency;
    return plan->pfdFrequency * plan->r;
}

double calculateVCOConfiguration_REF(double x, VcoPlan* plan)
{
    return calculateVCOConfiguration_DDS(x, plan);
}

// ---- planning getters and setters

int TOLV_IS_4_getFrequencyBands(SynthBoard4State*, ZrFrequency* list, int32_t* count, int32_t capacity)
{
    int rc = zrfreqAppend(list, capacity, count, is4_freq(1'520'000'000));
    if (rc == 0)
        rc = zrfreqAppend(list, capacity, count, is4_freq(4'500'000'000));
    return rc;
}

// The divider value is ignored; what the call does is log a message and apply the preset, also
// when setFrequency_downconversion uses it.
int TOLV_IS_4_2C_setRfVcoDivider(SynthBoard4State* s, uint32_t)
{
    printd("TOLV_IS_4_2C_setRfVcoDivider(): ERROR, can't be set without full frequency set!\n");
    return TOLV_IS_4_applyPreset(s);
}

// Both dividers go out in one call, so the one not being changed is passed along from its global.
// n is cut to 8 bits: 300 would arrive as 44.
int TOLV_IS_4_2C_setPfdFeedbackDivider(SynthBoard4State* s, uint32_t n)
{
    return TOLV_IS_4_setPFDDivider(s, uint8_t(n), TOLV_IS_4_pfdDivRef);
}

int TOLV_IS_4_2C_setPfdDdsDivider(SynthBoard4State* s, uint32_t r)
{
    return TOLV_IS_4_setPFDDivider(s, TOLV_IS_4_pfdDivVCO, uint8_t(r));
}

int TOLV_IS_4_setResistancePllPotentiometer(SynthBoard4State* s, uint32_t ohm)
{
    s->loopResistorR1 = int32_t(ohm);
    if (is4_addressed(s->loopPot.slave)) {
        // The wiper gets the rest up to 1000 ohm, so 100 is sent as 900. The test keeps the
        // unsigned subtraction from wrapping above 1000; loopResistorR1 still holds the value as
        // requested.
        const uint32_t wiper = ohm >= 1000 ? 0 : 1000 - ohm;
        AD8402_setResistanceWB1(&s->loopPot, wiper);
        AD8402_setResistanceWB2(&s->loopPot, wiper);
    }
    return 0;
}

int TOLV_IS_4_getResistancePllPotentiometer(SynthBoard4State* s)
{
    return s->loopResistorR1;
}

int TOLV_IS_4_enableIntegerMode(SynthBoard4State* s)
{
    printd("TOLV_IS_4_enable IntegerMode()\n");
    s->integerMode = 1;
    return 0;
}

int TOLV_IS_4_disableIntegerMode(SynthBoard4State* s)
{
    printd("TOLV_IS_4_disable IntegerMode()\n");
    s->integerMode = 0;
    return 0;
}

int TOLV_IS_4_enableVCODividerBase2Mode(SynthBoard4State* s)
{
    s->vcoDividerBase2 = 1;
    return 0;
}

int TOLV_IS_4_disableVCODividerBase2Mode(SynthBoard4State* s)
{
    s->vcoDividerBase2 = 0;
    return 0;
}

int TOLV_IS_4_isVCODividerBase2ModeEnabled(SynthBoard4State* s)
{
    return s->vcoDividerBase2;
}

// Rounding is not offered on this board: switching it on or off returns the error code, and the
// query below answers 0.
int TOLV_IS_4_enableFrequencyRounding(SynthBoard4State*)
{
    return IS4_OUT_OF_RANGE;
}

int TOLV_IS_4_disableFrequencyRounding(SynthBoard4State*)
{
    return IS4_OUT_OF_RANGE;
}

int TOLV_IS_4_isFrequencyRoundingEnabled(SynthBoard4State*)
{
    return 0;
}

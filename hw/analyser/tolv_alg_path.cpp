// Analog board: DUT path and frequency, reference routing, attenuators,
// preamplifiers, the 4B direct paths, pulse mode and the DUT power
// measurement.
#include <algorithm>
#include <atomic>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "hw/analyser/tolv_alg_revision.h"
#include "hw/chips/chip_record.h"

namespace {

constexpr int64_t BAND_HYSTERESIS = 500'000;
// Below 1 MHz alg_setFrequency stores the frequency but leaves the band, the path and the switches
// as they are.
constexpr int64_t MIN_FREQUENCY = 1'000'000;
// Both limits belong to the path above them: exactly 4.5 GHz picks DUT_MID_HIGH and exactly 19 GHz
// picks DUT_HIGH. They count only with the internal reference, since the external one uses DUT_MID
// for the whole range above the low band.
constexpr int64_t MID_HIGH_FROM = 4'500'000'000;
constexpr int64_t HIGH_FROM = 19'000'000'000;

// Null until a lookup is installed; the pulse threshold step then writes code 0. Being atomic, it
// can be replaced while another thread is in that step.
std::atomic<AlgPowerCalLookup> powerCalLookup{nullptr};

// The switches of each DUT path, in their order; the attenuators,
// preamplifiers and bit 18 follow for every path.
// DUT_LOW: these, then the counter's mixer-side switches, then bit 66.
constexpr AlgBit PATH_LOW[] = {algClear(54), algClear(4), algClear(5), algClear(40), algClear(55)};
constexpr AlgBit PATH_MID_LOW[] = {algClear(5),  algClear(40), algClear(55), algSet(66),
                                   algClear(67), algClear(68), algSet(69),   algClear(70),
                                   algSet(71),   algSet(4),    algClear(17)};
// The two paths that write attenuator 2 before clearing bit 17.
constexpr AlgBit PATH_MID_HIGH[] = {algClear(4), algClear(40), algClear(55), algSet(66), algClear(67),
                                    algSet(68),  algSet(69),   algSet(70),   algClear(71), algSet(5)};
// Bits 40 and 17 are missing here because alg_setDUTPath changes them only after it has written
// attenuator 2.
constexpr AlgBit PATH_HIGH[] = {algSet(16),  algSet(54),   algClear(4),  algClear(5), algClear(55),
                                algSet(66),  algSet(67),   algClear(70), algClear(71)};
// Used above the low band with the external reference. Each entry is sent at once, so bit 55 goes
// off and then on, and bit 66 is cleared last.
constexpr AlgBit PATH_MID[] = {algClear(4),  algClear(5),  algClear(55), algSet(55), algClear(67),
                               algClear(68), algClear(69), algSet(70),   algSet(71), algClear(66)};

// The power detector's routings.
constexpr AlgBit DETECTOR_LOW[] = {algClear(54), algClear(16), algClear(22), algSet(23), algSet(41), algSet(18)};
constexpr AlgBit DETECTOR_MID[] = {algSet(16), algSet(54), algSet(22), algClear(23)};
constexpr AlgBit DETECTOR_HIGH[] = {algSet(16), algClear(54), algSet(22), algSet(23)};
constexpr uint32_t DETECTOR_ATTENUATION = 20;
constexpr uint32_t DETECTOR_WAIT_US = 9000;
// Tied to the factor 0.1 in alg_getDutPowerAdcValue: another count needs another factor.
constexpr int DETECTOR_READINGS = 10;

// A negative number cast to unsigned also ends at the limit: -1 becomes 4294967295 and then 63.
uint32_t limitSteps(uint32_t steps)
{
    return std::min(steps, ALG_MAX_STEPS);
}

// Null for an index other than 1 or 2 is what the callers turn into ALG_OUT_OF_RANGE.
uint32_t* attenuator(AnalogBoardState& s, int index)
{
    return index == 1 ? &s.attenuationLsbSteps : index == 2 ? &s.attenuationUsbSteps : nullptr;
}

uint8_t* preamplifier(AnalogBoardState& s, int index)
{
    return index == 1 ? &s.preampLsb1On : index == 2 ? &s.preampLsb2On : nullptr;
}

void writeAttenuator2(AnalogBoardState& s)
{
    ADRF57X0_setAttenuation(&s.adrf5720_dut_dat_usb_lm, s.attenuationUsbSteps);
}

// A null flag means a bad index and returns before anything changes. Otherwise the whole path is
// sent again, because alg_setDUTPath is where the stored flags reach bits 31 and 20.
int setFlagAndApply(const AlgRevision& r, AnalogBoardState& s, uint8_t* flag, uint8_t on)
{
    if (!flag)
        return ALG_OUT_OF_RANGE;
    *flag = on;
    return alg_setDUTPath(r, s);
}

// The low band's end from the previous frequency p: from below at
// B + 500 kHz, from above at B.
void updateBand(const AlgRevision& r, AnalogBoardState& s, int64_t p)
{
    // A frequency between B and B + 500 kHz thus stays in the band it came from, and small steps
    // around the edge don't toggle the switches. With B = 1,000,000,000, a step to 1,000,300,000
    // is low when coming from 999,000,000 (limit 1,000,500,000) and high when coming from
    // 1,100,000,000 (limit 1,000,000,000). The second condition covers a threshold that has not
    // been set yet.
    if (p < s.lowBandThreshold || p < r.bandBase)
        s.lowBandThreshold = r.bandBase + BAND_HYSTERESIS;
    else
        s.lowBandThreshold = r.bandBase;
}

// The reference selections: store, set the frequency again, tune mux.
int selectReference(const AlgRevision& r, AnalogBoardState& s, uint8_t internal, uint8_t directIf,
                    uint8_t directCnt)
{
    s.referencePath = internal ? 0 : 1;
    s.referenceInternal = internal;
    if (r.sw4Pair) {
        s.directIfSelected = directIf;
        s.directCntSelected = directCnt;
    }
    // The path, the IF path and the reference routing all depend on the fields stored above, so
    // the unchanged frequency goes through the full step again. Previous and new frequency are
    // then equal, which keeps the band where it was.
    alg_setFrequency(r, s, s.dutFrequency);
    return alg_applyTuneMux(r, s);
}

}  // namespace

void TOLV_ALG_setPowerCalLookup(AlgPowerCalLookup lookup)
{
    powerCalLookup.store(lookup);
}

// ---- the frequency step
int alg_setFrequency(const AlgRevision& r, AnalogBoardState& s, ZrFrequency f)
{
    // Must be read before the new frequency overwrites it: updateBand needs to know from which
    // side the band edge is approached.
    const int64_t previous = s.dutFrequency.integer;
    s.dutFrequency = f;
    s.mixerFrequency.integer = f.integer;
    const int64_t hz = f.integer;
    // In mode 7 with the counter on, the transient counter takes over the switching. The band
    // threshold and the path chosen below are left alone.
    if (s.counterOn && s.operationMode == 7) {
        alg_enableTranCounter(r, s, double(hz));
        return 0;
    }
    if (hz < MIN_FREQUENCY)
        return 0;
    updateBand(r, s, previous);
    const bool low = hz < s.lowBandThreshold;
    s.dutPath = low ? DUT_LOW : hz >= HIGH_FROM ? DUT_HIGH : hz >= MID_HIGH_FROM ? DUT_MID_HIGH : DUT_MID_LOW;
    s.counterPrescaler = 1;
    // The external reference replaces the choice just made: only DUT_LOW and DUT_MID remain, so 5
    // GHz gives DUT_MID instead of DUT_MID_HIGH.
    if (!s.referenceInternal) {
        s.dutPath = low ? DUT_LOW : DUT_MID;
        printd(low ? "\t\t%s_setFrequency: DUT_LOW (EXTERNAL REF)\n" : "\t\t%s_setFrequency: DUT_MID (EXTERNAL REF)\n",
               r.name);
    }
    alg_setDUTPath(r, s);
    // While the counter is off, the operation mode decides directIfSelected anew on every step.
    // This has to come before the IF path is chosen, which reads the flag.
    if (r.sw4Pair && !s.counterOn) {
        const int mode = s.operationMode;
        if (s.dutPath != DUT_LOW && (mode == 2 || mode == 3 || mode == 5)) {
            alg_clear(s, 62);
            alg_set(s, 63);
            s.directIfSelected = 1;
        } else {
            alg_set(s, 62);
            alg_set(s, 63);
            s.directIfSelected = 0;
        }
    }
    // With the external reference the low band takes IF path 1 and the rest path 0. With the
    // internal one the direct IF choice wins over the direct counter choice, and path 1 is the
    // default.
    if (!s.referenceInternal)
        s.ifPath = low ? 1 : 0;
    else if (r.sw4Pair)
        s.ifPath = s.directIfSelected ? 2 : s.directCntSelected ? 3 : 1;
    else
        s.ifPath = 1;
    alg_applyIfPath(s);
    alg_setIFGain(r, s, s.ifGainDb);
    s.referenceBand = low ? 0 : 1;
    if (s.referenceInternal) {
        s.referencePath = 0;
    } else {
        printd("\t\t%s_setFrequency: REF EXT\n", r.name);
        s.referencePath = 1;
    }
    alg_applyReferenceRouting(r, s);
    // The counter stays on the low path for the IF.
    if (s.counterOn)
        alg_enableFrequencyCounter(r, s, 0.0);
    // Last because in pulse mode it uses the dutPath settled above and runs a power measurement,
    // which reroutes the detector and then sends the DUT path again.
    alg_setPulseThreshold(r, s);
    return 0;
}

ZrFrequency alg_getFrequencyMixer(const AlgRevision&, AnalogBoardState& s)
{
    return s.mixerFrequency;
}

void alg_applyIfPath(AnalogBoardState& s)
{
    switch (s.ifPath) {
    case 0:
        alg_set(s, 29);
        alg_set(s, 30);
        break;
    case 1:
        alg_clear(s, 29);
        alg_set(s, 30);
        break;
    // The same positions of bits 29 and 30 as alg_selectIFDirectPath sends.
    case 2:
        alg_set(s, 29);
        alg_clear(s, 30);
        break;
    default:
        break;  // 3 and others change nothing
    }
}

void alg_applyReferenceRouting(const AlgRevision& r, AnalogBoardState& s)
{
    // Reads referencePath, referenceBand and dutPath, so all three must be up to date before the
    // call. For example, 5 GHz with the internal reference has band 1 and DUT_MID_HIGH and sends
    // the sw6Mix3 run. The high band with the external reference moves no switch.
    if (s.referencePath == 0) {
        if (s.referenceBand == 0)
            alg_clear(s, 19);
        else if (s.dutPath == DUT_HIGH)
            alg_apply(s, r.sw6Mix4.span());
        else if (s.dutPath == DUT_MID_HIGH)
            alg_apply(s, r.sw6Mix3.span());
        else if (s.dutPath == DUT_MID_LOW)
            alg_apply(s, r.sw6Mix1.span());
    } else if (s.referenceBand == 0) {
        printd("TOLV_ALG: EXT REF LOW \n");
        alg_set(s, 19);
    } else {
        printd("TOLV_ALG: EXT REF HIGH \n");
    }
}

// ---- the DUT path with its attenuators and preamplifiers
int alg_setDUTPath(const AlgRevision&, AnalogBoardState& s)
{
    // Sends the whole path from the stored fields on every call. The attenuator and preamplifier
    // setters only store their value and come here, and the power measurement uses it to put its
    // own settings back.
    switch (s.dutPath) {
    case DUT_LOW:
        alg_apply(s, PATH_LOW);
        alg_counterMixerSide(s);
        alg_set(s, 66);
        break;
    case DUT_MID_LOW:
        alg_apply(s, PATH_MID_LOW);
        break;
    case DUT_MID_HIGH:
        alg_apply(s, PATH_MID_HIGH);
        writeAttenuator2(s);
        alg_clear(s, 17);
        break;
    case DUT_HIGH:
        alg_apply(s, PATH_HIGH);
        writeAttenuator2(s);
        alg_set(s, 40);
        alg_clear(s, 17);
        break;
    default:
        alg_apply(s, PATH_MID);
        break;
    }
    writeAttenuator2(s);
    alg_write(s, 31, s.preampLsb1On);
    alg_write(s, 20, s.preampLsb2On);
    // Bit 18 tells whether attenuator 1 is in use: 0 steps clears it, 1 to 63 steps set it.
    alg_write(s, 18, s.attenuationLsbSteps != 0);
    DAT31_setAttenuation(&s.dat31_dut_dat_lsb, s.attenuationLsbSteps);
    return 0;
}

int alg_getDUTPath(const AlgRevision&, AnalogBoardState& s)
{
    return s.dutPath;
}

// Gives both attenuators the same value. alg_getDUTAttenuation answers with attenuator 1 alone, so
// it doesn't show a later change of attenuator 2 by index.
int alg_setDUTAttenuation(const AlgRevision& r, AnalogBoardState& s, uint32_t steps)
{
    steps = limitSteps(steps);
    printd("TOLV_ALG_setDUTAttenuation: att = %d (steps)\n", int(steps));
    s.attenuationLsbSteps = steps;
    s.attenuationUsbSteps = steps;
    return alg_setDUTPath(r, s);
}

uint32_t alg_getDUTAttenuation(const AlgRevision&, AnalogBoardState& s)
{
    return s.attenuationLsbSteps;
}

int alg_setDUTAttenuationIndex(const AlgRevision& r, AnalogBoardState& s, int index, uint32_t steps)
{
    uint32_t* field = attenuator(s, index);
    if (!field)
        return ALG_OUT_OF_RANGE;
    *field = limitSteps(steps);
    return alg_setDUTPath(r, s);
}

// Stored steps are limited to 63, so a negative answer can only be the error code.
int alg_getDUTAttenuationIndex(const AlgRevision&, AnalogBoardState& s, int index)
{
    uint32_t* field = attenuator(s, index);
    return field ? int(*field) : ALG_OUT_OF_RANGE;
}

int alg_enablePreamplifier(const AlgRevision& r, AnalogBoardState& s)
{
    return setFlagAndApply(r, s, &s.preampLsb1On, 1);
}

int alg_disablePreamplifier(const AlgRevision& r, AnalogBoardState& s)
{
    return setFlagAndApply(r, s, &s.preampLsb1On, 0);
}

// Preamplifier 1's flag, so that the query answers what was set.
int alg_isPreamplifierEnabled(const AlgRevision&, AnalogBoardState& s)
{
    return s.preampLsb1On;
}

int alg_enablePreamplifierIndex(const AlgRevision& r, AnalogBoardState& s, int index)
{
    return setFlagAndApply(r, s, preamplifier(s, index), 1);
}

int alg_disablePreamplifierIndex(const AlgRevision& r, AnalogBoardState& s, int index)
{
    return setFlagAndApply(r, s, preamplifier(s, index), 0);
}

int alg_isPreamplifierIndexEnabled(const AlgRevision&, AnalogBoardState& s, int index)
{
    uint8_t* flag = preamplifier(s, index);
    // An index other than 1 or 2 reads as 1, not as ALG_OUT_OF_RANGE.
    return flag ? *flag : 1;
}

// ---- references and the 4B direct paths
int alg_setRefInternal(const AlgRevision& r, AnalogBoardState& s)
{
    return selectReference(r, s, 1, 0, 0);
}

int alg_setRefExternalDirect(const AlgRevision& r, AnalogBoardState& s)
{
    return selectReference(r, s, 0, 0, 0);
}

// Direct IF and direct counter both keep the internal reference; the two flags are stored only on
// a revision with sw4Pair.
int alg_setDirectIF(const AlgRevision& r, AnalogBoardState& s)
{
    return selectReference(r, s, 1, 1, 0);
}

int alg_setDirectCNT(const AlgRevision& r, AnalogBoardState& s)
{
    return selectReference(r, s, 1, 0, 1);
}

// Moves switches only and stores no choice, so a later frequency step may set bits 62, 63, 29 and
// 30 differently.
int alg_selectIFDirectPath(const AlgRevision&, AnalogBoardState& s)
{
    printd("select direct IF path (SW4->BB IF1)\n");
    static constexpr AlgBit BITS[] = {algClear(62), algSet(63), algSet(29), algClear(30)};
    alg_apply(s, BITS);
    return 0;
}

int alg_selectCNTDirectPath(const AlgRevision&, AnalogBoardState& s)
{
    printd("select direct counter path (SW4->GALI-1+->HMC536)\n");
    static constexpr AlgBit BITS[] = {algSet(62), algClear(63), algSet(41)};
    alg_apply(s, BITS);
    return 0;
}

int alg_enableTransientACCoupling(const AlgRevision&, AnalogBoardState& s)
{
    printd("enable transient AC coupling\n");
    alg_set(s, 27);
    alg_clear(s, 21);
    return 0;
}

int alg_disableTransientACCoupling(const AlgRevision&, AnalogBoardState& s)
{
    printd("disable transient AC coupling\n");
    // Both transient coupling calls clear bit 21; bit 27 alone makes the difference.
    alg_clear(s, 27);
    alg_clear(s, 21);
    return 0;
}

// ---- pulse mode and its threshold
int alg_enablePULSE(const AlgRevision& r, AnalogBoardState& s, int on)
{
    // The flag has to be stored before the closing alg_setFrequency, whose last step sets the
    // pulse threshold only when it is on. Switching off runs the same frequency step, which then
    // skips the threshold.
    s.pulseModeOn = on != 0;
    if (s.pulseModeOn) {
        alg_set(s, 1);
        alg_setIFMuxBP5M(r, s);
        alg_set(s, 6);
        s.limAmpCntDcOffsetOn = 1;
    } else {
        alg_clear(s, 1);
        alg_setIFMuxBP5M(r, s);
    }
    alg_set(s, 46);
    s.limAmpCntLosDetectionOn = 0;
    return alg_setFrequency(r, s, s.dutFrequency);
}

void alg_setPulseThreshold(const AlgRevision& r, AnalogBoardState& s)
{
    if (!s.pulseModeOn)
        return;
    // One load into a local, so that the null check and the call use the same pointer even if
    // another thread replaces it in between.
    AlgPowerCalLookup lookup = powerCalLookup.load();
    const double code = lookup ? lookup(double(s.dutFrequency.integer), 0.0, false, s.dutPath) : 0.0;
    AD5643_setValue(&s.ad5643_pulse_th_amp_control, chip_saturateU32(code), 1);
    int pathWord = 0;
    // Adds the detector's 9 ms wait to each frequency step in pulse mode. The measurement ends in
    // alg_setDUTPath, not in alg_setFrequency, so the two don't call each other in a loop.
    alg_getDutPowerAdcValue(r, s, nullptr, &pathWord);
}

void set_PULSE_DAC_threshold_4A(AnalogBoardState* s)
{
    alg_setPulseThreshold(ALG_4A, *s);
}

void set_PULSE_DAC_threshold_4B(AnalogBoardState* s)
{
    alg_setPulseThreshold(ALG_4B, *s);
}

// ---- the DUT power measurement
int alg_getDutPowerAdcValue(const AlgRevision& r, AnalogBoardState& s, uint16_t* reading, int* pathWord)
{
    int word = s.dutPath;
    double hz = 0.0;
    zrfreq2double(&s.dutFrequency, &hz);
    // Below 2 GHz the frequency alone picks the detector routing, whatever dutPath says: 500 MHz
    // gives DUT_LOW, 1.5 GHz gives DUT_MID_LOW. From 2 GHz up dutPath decides, and DUT_MID and
    // DUT_MID_HIGH share the middle routing.
    if (hz < 2e9)
        word = hz < 900e6 ? DUT_LOW : DUT_MID_LOW;
    if (pathWord)
        *pathWord = word;
    if (word == DUT_LOW) {
        alg_apply(s, DETECTOR_LOW);
        // These attenuations go to the chips only. The stored steps stay untouched, so that
        // alg_setDUTPath can bring them back at the end.
        DAT31_setAttenuation(&s.dat31_dut_dat_lsb, ALG_MAX_STEPS);
        ADRF57X0_setAttenuation(&s.adrf5720_dut_dat_usb_lm, DETECTOR_ATTENUATION);
    } else if (word == DUT_HIGH) {
        alg_apply(s, DETECTOR_HIGH);
        ADRF57X0_setAttenuation(&s.adrf5720_dut_dat_usb_lm, DETECTOR_ATTENUATION);
    } else {
        alg_apply(s, DETECTOR_MID);
    }
    zrstuff_delay_us(DETECTOR_WAIT_US);
    float sum = 0.0f;
    int result = 0;
    // A failed reading does not stop the loop and its code is still summed, so the caller gets an
    // average whatever the result says. Ten codes of 1000 sum to 10000 and give 1000.
    for (int i = 0; i < DETECTOR_READINGS; ++i) {
        uint16_t code = 0;
        result = chip_firstFailure(result, alg_readAdc(&s.ad7940_dut_pd, &code));
        sum += float(code);
    }
    if (reading)
        *reading = chip_saturateU16(sum * 0.1);
    // DETECTOR_LOW switched bit 41 on; with the counter running it must stay on. At 1.5 GHz with
    // dutPath DUT_LOW the routing is DUT_MID_LOW, so only a revision with followsDutPath clears
    // the bit there.
    if (!s.counterOn && (r.followsDutPath ? s.dutPath : word) == DUT_LOW)
        alg_clear(s, 41);
    alg_setDUTPath(r, s);
    return result;
}

// ---- low-IF mode: a flag no switch depends on
int alg_enableLowIFMode(const AlgRevision&, AnalogBoardState& s)
{
    s.lowIfModeOn = 1;
    return 0;
}

int alg_disableLowIFMode(const AlgRevision&, AnalogBoardState& s)
{
    s.lowIfModeOn = 0;
    return 0;
}

int alg_isLowIFModeEnabled(const AlgRevision&, AnalogBoardState& s)
{
    return s.lowIfModeOn;
}

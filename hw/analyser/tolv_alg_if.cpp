// Analog board: operation mode, IF gain, the IF multiplexer's paths, the
// DUT frequency counter with its HMC862 prescaler and divider.
#include <cstring>

#include "core/zrdebug.h"
#include "hw/analyser/tolv_alg_revision.h"

namespace {

// Switches the IF section and the frequency counter by writing control register bits, and records
// each choice in the state. The stored mode and gain steer the rest: alg_setIFGain reads the mode,
// stores the gain and then selects a multiplexer path, and the path functions look at that gain
// again. The mode must therefore be set before the gain, and the gain before a path. The filter
// itself follows from mixerFrequency. The counter takes over SW4 while it runs, and
// alg_disableFrequencyCounter hands it back to the IF.
constexpr int MODE_PN = 0;
constexpr int MODE_AN = 2;
constexpr int MODE_FN = 3;
constexpr int MODE_BN = 4;
constexpr int MODE_SPEC = 5;
constexpr int MODE_TRAN = 7;
// Stored gains are multiples of ten, so this limit separates 10 dB from 20 dB.
constexpr uint32_t FILTERED_GAIN_DB = 16;  // the band-pass paths' own gain from here

// Modes that take the DC path on channel 0 whatever the gain. Phase noise decides by gain instead,
// and BN leaves the multiplexer as it is.
bool unfilteredMode(int mode)
{
    return mode == MODE_TRAN || mode == MODE_AN || mode == MODE_FN || mode == MODE_SPEC;
}

// The filter switches of the paths, after their first steps.
constexpr AlgBit FILTER_100M[] = {algSet(47),   algSet(35),   algSet(47), algClear(33),
                                  algClear(32), algSet(36),   algClear(37)};
constexpr AlgBit FILTER_50M[] = {algSet(35), algSet(47),   algClear(33), algSet(32),
                                 algSet(38), algSet(39),   algClear(36), algSet(37)};
// Bit 47 is switched on and later off again, so this path ends with it off, unlike the 50 MHz and
// 100 MHz paths.
constexpr AlgBit FILTER_20M[] = {algSet(35), algSet(47),   algSet(33),   algClear(32), algClear(47),
                                 algSet(38), algClear(39), algClear(36), algSet(37)};
// The 5 MHz path, band-pass and Kphi DC alike.
constexpr AlgBit FILTER_5M[] = {algSet(35),   algClear(47), algClear(33), algClear(32), algClear(47),
                                algClear(38), algSet(39),   algClear(36), algSet(37)};
// Counter on (transient counter too): its first steps.
constexpr AlgBit COUNTER_ON[] = {algSet(53), algClear(28), algSet(24), algClear(36), algSet(37)};
// Reverses 53, 28 and 24 of COUNTER_ON and also drops 56 and 41, which depend on the counter path.
// Bit 24 is an IF gain bit too, and both lists write it without regard to ifGainDb; a gain that
// needs it has to be set again afterwards.
constexpr AlgBit COUNTER_OFF[] = {algClear(56), algClear(53), algSet(28), algClear(36),
                                  algSet(37),   algClear(24), algClear(41)};
// Below 2 GHz 56 is off and 41 on; the divided path uses the opposite levels.
constexpr AlgBit COUNTER_LOW_PATH[] = {algClear(56), algSet(41)};
// In the terms of alg_printPathInfo: SW1 at 0, SW2 at 1|0 (no mixer) and SW3 at 1|1.
constexpr AlgBit MIXER_SIDE[] = {algClear(67), algSet(68), algClear(69), algSet(70), algSet(71)};
constexpr AlgBit MIX4_COUNTER[] = {algSet(67), algSet(40)};
// Kept apart from MIX4_COUNTER because the revision's own SW6 bits are written between the two.
constexpr AlgBit MIX4_COUNTER_SW3[] = {algClear(70), algClear(71)};
// The limits are compared with "less than", so exactly 2 GHz already takes the divided path.
constexpr double COUNTER_PRESCALED_HZ = 2e9;
constexpr double COUNTER_RATIO4_HZ = 3e9;
constexpr double TRAN_RATIO8_HZ = 4e9;
constexpr double TRAN_MIX4_HZ = 20e9;

// The 4A code clears SW_IF_MUX's bit 27 with each filter path.
void clear27(const AlgRevision& r, AnalogBoardState& s)
{
    if (r.clearsIfMux27)
        alg_clear(s, 27);
}

void writeGainBits(AnalogBoardState& s, bool bit24, bool bit25)
{
    alg_write(s, 24, bit24);
    alg_write(s, 25, bit25);
}

// SW4 back for the IF after the counter (4B): IF_DIR or MIX2.
bool directIfWanted(const AnalogBoardState& s)
{
    const int mode = s.operationMode;
    return s.dutPath != DUT_LOW && (mode == MODE_AN || mode == MODE_FN || mode == MODE_SPEC);
}

// Returns 0 so that a caller can store its flag and report success in one statement.
int setFlag(uint8_t& flag, uint8_t on)
{
    flag = on;
    return 0;
}

}  // namespace

// ---- operation mode and the DC offsets
int alg_setOperationMode(const AlgRevision& r, AnalogBoardState& s, int mode)
{
    // The mode is recorded and the DC offsets follow it, on for TRAN and off otherwise. Gain and
    // IF path are not revised here; they pick up the new mode when they are next set.
    s.operationMode = mode;
    if (mode == MODE_TRAN) {
        alg_enableUxnDcOffset(r, s);
        alg_enableLimAmpCntDcOffset(r, s);
    } else {
        alg_disableUxnDcOffset(r, s);
        alg_disableLimAmpCntDcOffset(r, s);
    }
    return 0;
}

int alg_enableUxnDcOffset(const AlgRevision&, AnalogBoardState& s)
{
    alg_set(s, 3);
    return setFlag(s.uxnDcOffsetOn, 1);
}

int alg_disableUxnDcOffset(const AlgRevision&, AnalogBoardState& s)
{
    alg_clear(s, 3);
    return setFlag(s.uxnDcOffsetOn, 0);
}

int alg_isUxnDcOffsetEnabled(const AlgRevision&, AnalogBoardState& s)
{
    return s.uxnDcOffsetOn;
}

int alg_enableLimAmpCntDcOffset(const AlgRevision&, AnalogBoardState& s)
{
    alg_set(s, 6);
    return setFlag(s.limAmpCntDcOffsetOn, 1);
}

int alg_disableLimAmpCntDcOffset(const AlgRevision&, AnalogBoardState& s)
{
    alg_clear(s, 6);
    return setFlag(s.limAmpCntDcOffsetOn, 0);
}

int alg_isLimAmpCntDcOffsetEnabled(const AlgRevision&, AnalogBoardState& s)
{
    return s.limAmpCntDcOffsetOn;
}

int alg_enableLimAmpCntLosDetection(const AlgRevision&, AnalogBoardState& s)
{
    // Bit 46 works inverted: cleared means detection is on. The flag holds the plain sense.
    alg_clear(s, 46);
    return setFlag(s.limAmpCntLosDetectionOn, 1);
}

int alg_disableLimAmpCntLosDetection(const AlgRevision&, AnalogBoardState& s)
{
    alg_set(s, 46);
    return setFlag(s.limAmpCntLosDetectionOn, 0);
}

int alg_isLimAmpCntLosDetectionEnabled(const AlgRevision&, AnalogBoardState& s)
{
    return s.limAmpCntLosDetectionOn;
}

// ---- IF gain
int alg_getIFGainList(const AlgRevision&, AnalogBoardState&, char* text)
{
    static constexpr char GAINS[] = "0,10,20,30,40,50";
    // 16 characters and the terminator; the caller's buffer has to have this size, so a longer
    // list would need larger buffers everywhere.
    static_assert(sizeof GAINS == 17, "the gain list's buffer is 17 bytes");
    memcpy(text, GAINS, sizeof GAINS);
    return 0;
}

uint32_t alg_getIFGain(const AlgRevision&, AnalogBoardState& s)
{
    return s.ifGainDb;
}

// Rounds the request to a step of 10 dB and stores the step, not the request, so alg_getIFGain may
// answer another number than was asked for.
int alg_setIFGain(const AlgRevision& r, AnalogBoardState& s, uint32_t dB)
{
    if (s.operationMode != MODE_PN) {
        if (s.operationMode != MODE_BN)
            alg_setIFMuxDC(r, s);
        // The step is a two-bit number with bit 24 as the high and bit 25 as the low digit. A
        // request of 17 dB gives step 2: 20 dB, bits 1|0. Anything above 25 dB ends at 30 dB, the
        // most these modes get.
        const uint32_t step = dB <= 5 ? 0 : dB <= 15 ? 1 : dB <= 25 ? 2 : 3;
        s.ifGainDb = step * 10;
        writeGainBits(s, step >= 2, step == 1 || step == 3);
        return 0;
    }
    // Phase noise: from 20 dB the filtered paths add their own 20 dB.
    static constexpr struct {
        uint32_t upTo;
        uint32_t dB;
        bool bit24, bit25;
        int channel;  // IF mux channel to select; -1 none
    } STEPS[] = {
        {5, 0, false, false, 0},   {15, 10, false, true, -1}, {25, 20, false, false, 1},
        {37, 30, false, true, 1},  {49, 40, true, false, 1},  {UINT32_MAX, 50, true, true, 1},
    };
    // The first row whose limit is not below the request wins, and the last row catches everything
    // else. For 28 dB that is the row up to 37: 30 dB, made of 10 dB from bits 0|1 and 20 dB from
    // the filtered path.
    for (const auto& step : STEPS) {
        if (dB > step.upTo)
            continue;
        // Must be stored before the path is selected, because the path functions compare ifGainDb
        // with FILTERED_GAIN_DB and would otherwise judge by the previous gain.
        s.ifGainDb = step.dB;
        writeGainBits(s, step.bit24, step.bit25);
        if (step.channel >= 0)
            alg_setIFMuxPath(r, s, step.channel);
        break;
    }
    return 0;
}

// ---- IF multiplexer
int alg_setIFMuxPath(const AlgRevision& r, AnalogBoardState& s, int channel)
{
    // Channel 0 asks for the path without a band-pass gain stage. In phase noise a gain up to 6 dB
    // leads to the 5 MHz Kphi path and a higher one to DC.
    if (channel == 0) {
        if (s.operationMode == MODE_BN) {
            printd("%s_setIFMuxPath: BN MODE do nothing here\n", r.name);
        } else if (s.ifGainDb > 6 || unfilteredMode(s.operationMode)) {
            alg_setIFMuxDC(r, s);
            printd("%s_setIFMuxPath: AN,FN,TRAN;SPEC MODE set unfiltered DC PATH\n", r.name);
        } else if (s.operationMode == MODE_PN) {
            alg_setIFMuxKphiDcPath5MHz(r, s);
        }
        return 0;
    }
    if (channel == 1) {
        // Channel 1 picks the filter by frequency: 120 MHz and up takes the 100 MHz path, 70 MHz
        // the 50 MHz path, 23 MHz the 20 MHz path, and anything lower the 5 MHz path. Pulse mode
        // forces the 5 MHz path at every frequency.
        const double hz = double(s.mixerFrequency.integer);
        if (!s.pulseModeOn && hz >= 120e6) {
            alg_setIFMuxBP100M(r, s);
        } else if (!s.pulseModeOn && hz >= 70e6) {
            alg_setIFMuxBP50M(r, s);
        } else if (!s.pulseModeOn && hz >= 23e6) {
            alg_setIFMuxBPxM(r, s);
        } else {
            if (r.tellsPaths)
                printd("%s_setIFMuxPath: enable 5 MHz path \n", r.name);
            alg_setIFMuxBP5M(r, s);
        }
        return 0;
    }
    printd("TOLV_ALG: invalid if channel selected\n");
    return ALG_OUT_OF_RANGE;
}

int alg_getIFMuxPath(const AlgRevision&, AnalogBoardState& s)
{
    return s.ifMuxPath;
}

int alg_setIFMuxBP100M(const AlgRevision& r, AnalogBoardState& s)
{
    if (r.tellsPaths)
        printd("\t\t%s_setIFMuxBP100M: 100MHZ path with 20 dB Gain \n", r.name);
    alg_set(s, 0);
    clear27(r, s);
    // Below 16 dB the filter switches and ifMuxPath stay with the previous path, and the result is
    // still 0. Bit 0, and bit 27 on 4A, have been written by then.
    if (s.ifGainDb < FILTERED_GAIN_DB)
        return 0;
    alg_apply(s, FILTER_100M);
    s.ifMuxPath = 5;
    return 0;
}

int alg_setIFMuxBP50M(const AlgRevision& r, AnalogBoardState& s)
{
    alg_set(s, 0);
    // The gain test stands before clear27 here, so a low gain leaves bit 27 alone, unlike in the
    // 100 MHz path.
    if (s.ifGainDb < FILTERED_GAIN_DB)
        return 0;
    clear27(r, s);
    alg_apply(s, FILTER_50M);
    s.ifMuxPath = 4;
    return 0;
}

int alg_setIFMuxBPxM(const AlgRevision& r, AnalogBoardState& s)
{
    alg_set(s, 0);
    if (s.ifGainDb < FILTERED_GAIN_DB)
        return 0;
    if (r.tellsPaths)
        printd("\t\t%s_setIFMuxBP20M: 20MHZ path with 20 dB Gain \n", r.name);
    clear27(r, s);
    alg_apply(s, FILTER_20M);
    s.ifMuxPath = 3;
    return 0;
}

int alg_setIFMuxBP5M(const AlgRevision& r, AnalogBoardState& s)
{
    alg_set(s, 0);
    // A set bit 45 keeps the amplifier off while the filter is switched. This path is taken at any
    // gain; the gain merely decides whether the amplifier comes on afterwards.
    alg_set(s, 45);
    clear27(r, s);
    alg_apply(s, FILTER_5M);
    // The 5 MHz amplifier stays off below the filtered paths' gain.
    if (s.ifGainDb >= FILTERED_GAIN_DB) {
        if (r.tellsPaths)
            printd("%s_setIFMuxBP5M: enabled  amplifier since gain = %d\n", r.name, int(s.ifGainDb));
        alg_clear(s, 45);
    } else if (r.tellsPaths) {
        printd("%s_setIFMuxBP5M: disabled  amplifier since gain = %d\n", r.name, int(s.ifGainDb));
    }
    s.ifMuxPath = 2;
    return 0;
}

int alg_setIFMuxKphiDcPath5MHz(const AlgRevision& r, AnalogBoardState& s)
{
    alg_set(s, 0);
    clear27(r, s);
    alg_apply(s, FILTER_5M);
    alg_set(s, 45);
    // The same number as the band-pass 5 MHz path, so alg_getIFMuxPath cannot tell the two apart;
    // they differ in bit 45, which stays set here.
    s.ifMuxPath = 2;
    return 0;
}

int alg_setIFMuxDC(const AlgRevision& r, AnalogBoardState& s)
{
    clear27(r, s);
    // These switches are gathered as presets and applied together, while the filter paths write
    // theirs one after another.
    SRI_presetSetBit(&s.sri, 0);
    for (uint32_t bit : {33u, 32u, 47u, 35u})
        SRI_presetClearBit(&s.sri, bit);
    SRI_presetSetBit(&s.sri, 36);
    SRI_presetSetBit(&s.sri, 37);
    SRI_applyPreset(&s.sri);
    s.ifMuxPath = 1;
    return 0;
}

int alg_setIFMuxBBIn(const AlgRevision& r, AnalogBoardState& s)
{
    // Inverts what the other paths do with bit 0, and 4B needs bit 21 as well. ifMuxPath keeps the
    // number of the path selected before.
    alg_set(s, 27);
    if (r.drivesIfMux21)
        alg_set(s, 21);
    alg_clear(s, 0);
    alg_set(s, 36);
    alg_set(s, 37);
    return 0;
}

// ---- the frequency counter
void alg_counterMixerSide(AnalogBoardState& s)
{
    alg_apply(s, MIXER_SIDE);
}

// Each doubling of the ratio sets one more bit, from none for 1 to all three for 8. A ratio
// outside the table writes nothing, so the divider keeps its setting.
void alg_programHmc862(AnalogBoardState& s, int ratio)
{
    static constexpr struct {
        int ratio;
        AlgBit bits[3];
    } RATIOS[] = {
        {1, {algClear(57), algClear(58), algClear(59)}},
        {2, {algSet(57), algClear(58), algClear(59)}},
        {4, {algSet(57), algSet(58), algClear(59)}},
        {8, {algSet(57), algSet(58), algSet(59)}},
    };
    for (const auto& row : RATIOS)
        if (row.ratio == ratio)
            alg_apply(s, row.bits);
}

// Below 2 GHz the signal goes to the counter directly, and neither counterPrescaler nor the HMC862
// is changed. From 2 GHz it passes the HMC862: 2.5 GHz at ratio 1, 6 GHz at ratio 4, which leaves
// 1.5 GHz to count.
int alg_enableFrequencyCounter(const AlgRevision& r, AnalogBoardState& s, double hz)
{
    s.counterOn = 1;
    alg_apply(s, COUNTER_ON);
    if (hz < COUNTER_PRESCALED_HZ) {
        alg_apply(s, COUNTER_LOW_PATH);
        alg_apply(s, r.sw4CounterDirect.span());
        return 0;
    }
    alg_apply(s, r.sw4CounterDivided.span());
    if (hz < COUNTER_RATIO4_HZ) {
        alg_counterMixerSide(s);
        // The switches now bypass the mixers, and on 4B the record follows. This also matters
        // later: with DUT_LOW, directIfWanted is false when the counter is turned off.
        if (r.followsDutPath)
            s.dutPath = DUT_LOW;
        alg_set(s, 56);
        s.counterPrescaler = 1;
    } else {
        alg_set(s, 56);
        s.counterPrescaler = 4;
    }
    alg_programHmc862(s, s.counterPrescaler);
    alg_clear(s, 41);
    return 0;
}

int alg_disableFrequencyCounter(const AlgRevision& r, AnalogBoardState& s)
{
    printd("----> %s_disableFrequencyCounter:  \n", r.name);
    if (r.tellsPaths)
        printd(s.dutPath == DUT_LOW ? "----> %s_disableFrequencyCounter: dutPath is DUT_LOW\n"
                                    : "----> %s_disableFrequencyCounter: dutPath is not DUT_LOW\n",
               r.name);
    // Nothing is written when the counter is already off, so a repeated call does not disturb SW4
    // or the gain bits.
    if (!s.counterOn)
        return 0;
    s.counterOn = 0;
    s.counterPrescaler = 1;
    alg_programHmc862(s, 1);
    alg_apply(s, COUNTER_OFF);
    if (r.sw4Pair) {
        // Bit 63 on selects the IF side, and bit 62 chooses within it: 0|1 for the direct IF, 1|1
        // for MIX2. After a 2.5 GHz count dutPath is DUT_LOW, which gives MIX2.
        alg_write(s, 62, !directIfWanted(s));
        alg_set(s, 63);
    } else {
        alg_clear(s, 63);
    }
    return 0;
}

// Resembles alg_enableFrequencyCounter but has its own limits, and from 20 GHz goes through MIX4.
// It leaves counterOn alone, the flag alg_disableFrequencyCounter checks before it acts.
int alg_enableTranCounter(const AlgRevision& r, AnalogBoardState& s, double hz)
{
    alg_apply(s, COUNTER_ON);
    if (hz < COUNTER_PRESCALED_HZ) {
        printd("%s_enableTranCounter: DUT_LOW f = %0.3f MHz   LSB PATH for < 2 GHz IF \n", r.name, hz / 1e6);
        alg_apply(s, COUNTER_LOW_PATH);
        alg_apply(s, r.sw4CounterDirect.span());
        return 0;
    }
    alg_apply(s, r.sw4CounterDivided.span());
    if (hz < TRAN_MIX4_HZ) {
        alg_counterMixerSide(s);
    } else {
        alg_apply(s, MIX4_COUNTER);
        alg_apply(s, r.sw6Mix4.span());
        alg_apply(s, MIX4_COUNTER_SW3);
    }
    if (r.followsDutPath)
        s.dutPath = DUT_HIGH;
    alg_set(s, 56);
    // 3 GHz is counted at ratio 1, 12 GHz at ratio 8 as 1.5 GHz.
    s.counterPrescaler = hz < TRAN_RATIO8_HZ ? 1 : 8;
    printd("%s_enableTranCounter: DUT_HIGH f = %0.3f MHz      HMC862=%d  \n", r.name, hz / 1e6,
           int(s.counterPrescaler));
    alg_programHmc862(s, s.counterPrescaler);
    alg_clear(s, 41);
    return 0;
}

// Rounds the request down to 1, 4, 16 or 32; a cleared bit switches its stage in, and each later
// test overwrites the stored value. A request of 20 clears 42 and 43, sets 44 and ends with 16.
int alg_setCounter(const AlgRevision&, AnalogBoardState& s, uint32_t divider)
{
    s.counterDivider = 1;
    if (divider <= 3) {
        alg_set(s, 42);
    } else {
        alg_clear(s, 42);
        s.counterDivider = 4;
    }
    if (divider <= 15) {
        alg_set(s, 43);
    } else {
        alg_clear(s, 43);
        s.counterDivider = 16;
    }
    if (divider <= 31) {
        alg_set(s, 44);
    } else {
        alg_clear(s, 44);
        s.counterDivider = 32;
    }
    return 0;
}

int alg_getCounter(const AlgRevision&, AnalogBoardState& s)
{
    return s.counterDivider;
}

int alg_setPrescaler(const AlgRevision&, AnalogBoardState& s, uint32_t value)
{
    // Keeps the number within 1 to 127 (0 becomes 1, 200 becomes 127) and stores it without
    // programming the HMC862. Enabling a counter at 2 GHz or above replaces it.
    s.counterPrescaler = value == 0 ? 1 : value > 127 ? 127 : int32_t(value);
    return 0;
}

int alg_getPrescaler(const AlgRevision&, AnalogBoardState& s)
{
    return s.counterPrescaler;
}

int alg_enableAutoPrescaler(const AlgRevision&, AnalogBoardState& s)
{
    // Just the flag: the counter functions above choose their ratio by frequency without asking
    // it.
    return setFlag(s.autoPrescalerOn, 1);
}

int alg_disableAutoPrescaler(const AlgRevision&, AnalogBoardState& s)
{
    return setFlag(s.autoPrescalerOn, 0);
}

int alg_isAutoPrescaler(const AlgRevision&, AnalogBoardState& s)
{
    return s.autoPrescalerOn;
}

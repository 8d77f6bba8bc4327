/*
 * Brings both channels to a usable level before a measurement and measures how far the reference
 * moves per volt of tuning. Every decision rests on short time captures: the attenuator search and
 * the steadiness check reduce them to extremes through getP2PValue, adjustGain scans them itself,
 * and checkBeat counts periods in them. Settings and results pass through configPNPtr, and the
 * beat capture's settings through meas_data, which must be filled before checkBeat runs. Helpers
 * that switch between the boards serve B first and leave A selected, which the code after them
 * relies on.
 */
#include "measure/pn_level.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/ate_codes.h"
#include "core/zrdebug.h"
#include "core/zrfreq.h"
#include "core/zrstuff.h"
#include "device/device_table.h"
#include "measure/config_hw.h"
#include "measure/meas_convert.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/pn_common.h"
#include "measure/pn_config.h"
#include "measure/pn_search.h"

// The frequency of the last attenuator search that was really carried out. pn_measure_adjustATT
// compares against it to avoid repeating a search that has already run out of gain nearby.
double PREVIOUS_freq = -1.0;

namespace {

constexpr int SETTINGS_CONFLICT = -221;
constexpr int NOT_IN_MODE = -191;
constexpr int ILLEGAL_VALUE = -224;
constexpr int PLOT_ROWS = 16;
constexpr uint32_t MS = 1000;

// ---- captures of both channels that keep their last good extremes
struct Capture {
    // getP2PValue writes nothing when a read fails, so these keep the last good capture's values,
    // or 0 before the first one.
    int minA = 0, maxA = 0, minB = 0, maxB = 0;
    int samples, divider;
    int ppA() const { return maxA - minA; }
    int ppB() const { return maxB - minB; }
    // With both spans 0 this is NaN, and with only B's span 0 it is infinite; neither traps, and
    // ratioOutside treats both as unequal.
    double ratio() const { return double(ppA()) / double(ppB()); }
    // samples and divider have no default and must be set before the first call.
    void take(DeviceRecord* device) { getP2PValue(device, &minA, &maxA, &minB, &maxB, samples, divider, 2, 0); }
};

// A preamplifier stage on or off on channel B, then A.
void setPreamplifier(DeviceRecord* device, int stage, bool on)
{
    // A comes last so that the caller goes on with board A selected.
    Device_selectPhaseNoiseAlgBoardB(device);
    (on ? Device_enablePreamplifierIndex : Device_disablePreamplifierIndex)(device, stage);
    Device_selectPhaseNoiseAlgBoardA(device);
    (on ? Device_enablePreamplifierIndex : Device_disablePreamplifierIndex)(device, stage);
}

void preamplifiersOff(DeviceRecord* device)
{
    setPreamplifier(device, 1, false);
    setPreamplifier(device, 2, false);
}

void internalTuneBoth(DeviceRecord* device, double volts)
{
    Device_selectPhaseNoiseAlgBoardB(device);
    config_setTuneIntRefVoltage(device, volts);
    Device_selectPhaseNoiseAlgBoardA(device);
    config_setTuneIntRefVoltage(device, volts);
}

struct ChannelState {
    uint32_t att1, att2;
    bool preampsOn;
};

ChannelState readChannel(DeviceRecord* device)
{
    ChannelState s;
    s.att1 = Device_getAttenuationIndex(device, 1);
    s.att2 = Device_getAttenuationIndex(device, 2);
    // True only with both stages on; a single enabled stage reads as off, here and in the printed
    // state.
    s.preampsOn = Device_isPreamplifierIndexEnabled(device, 1) && Device_isPreamplifierIndexEnabled(device, 2);
    return s;
}

void printChannel(const char* name, const ChannelState& s, int pp)
{
    printd("\t%s: LSB-ATT=%u USB-ATT=%u LSB1&LSB2=%s Vpp=%d\n", name, unsigned(s.att1), unsigned(s.att2),
           s.preampsOn ? "ON" : "OFF", pp);
}

// Both channels' state, B read first, A selected at the end.
void printState(DeviceRecord* device, const char* title, const Capture& c, ChannelState* a, ChannelState* b)
{
    Device_selectPhaseNoiseAlgBoardB(device);
    *b = readChannel(device);
    Device_selectPhaseNoiseAlgBoardA(device);
    *a = readChannel(device);
    printd("pn_measure_adjustATT: %s\n", title);
    printChannel("CHA", *a, c.ppA());
    printChannel("CHB", *b, c.ppB());
}

bool ratioOutside(const Capture& c)
{
    const double r = c.ratio();
    // Written as a negated range test so that a NaN ratio counts as outside.
    return !(r >= 0.95 && r <= 1.05);
}

// The beat of one channel over P periods; -1.0 when it does not end
// before the last sample.
double beatOf(const uint16_t* s, int m, int periods, uint32_t base, uint32_t divider)
{
    if (s == nullptr || m < 1 || divider == 0)
        return -1.0;
    // The two thresholds, 49152 and 16384, lie 32768 counts apart, so noise on an edge is not
    // taken for a period. A signal that does not swing across both runs to the end and yields
    // -1.0.
    int i = 0;
    auto toHigh = [&] {
        while (i < m && s[i] < 0xC000)
            i++;
    };
    auto toLow = [&] {
        while (i < m && s[i] > 0x4000)
            i++;
    };
    // This first high-then-low pass only aligns the start with a falling edge; each later pass
    // then spans exactly one period.
    toHigh();
    toLow();
    const int start = i;
    for (int k = 0; k < periods; k++) {
        toHigh();
        toLow();
    }
    if (i >= m || i <= start)
        return -1.0;
    // Whole-number division, truncated twice. With a base rate of 100 MHz, divider 8 and one
    // period of 300 samples: 100000000 / 300 = 333333, and 333333 / 8 = 41666 Hz. For more periods
    // the truncated quotient is multiplied, so the result moves in steps of that count.
    return double(uint32_t(periods) * ((base / uint32_t(i - start)) / divider));
}

bool externalReference(void)
{
    return configPNPtr->reference == 4 || configPNPtr->reference == 5;
}

// The tune output of the reference in use, channel B then A.
void tuneBoth(DeviceRecord* device, double voltsA, double voltsB)
{
    // Both setters have the same signature, so the choice is made once and the same kind of output
    // is driven on both boards.
    int (*set)(DeviceRecord*, double) = externalReference() ? config_setTuneExtRefVoltage : config_setTuneIntRefVoltage;
    Device_selectPhaseNoiseAlgBoardB(device);
    set(device, voltsB);
    Device_selectPhaseNoiseAlgBoardA(device);
    set(device, voltsA);
}

}  // namespace

// ---------------------------------------------------------------- captures

int getP2PValue(DeviceRecord* device, int* minA, int* maxA, int* minB, int* maxB, int samples, int divider,
                int channels, int plot)
{
    uint16_t* a = nullptr;
    uint16_t* b = nullptr;
    const int n = getTimeSamples(device, &a, &b, samples, divider, channels);
    const bool two = channels == 2;
    // On failure the outputs stay untouched, which Capture depends on to keep its last good
    // extremes. Channel B's buffer is required only when two channels were asked for.
    if (n < 1 || a == nullptr || (two && b == nullptr)) {
        printd("  ERROR: getP2PValue: reading the samples failed\n");
        return 0;
    }
    // The starting values lie at the opposite ends of the 16-bit range, so the first sample
    // replaces both; n is at least 1 here.
    int loA = 0xFFFF, hiA = 0, loB = 0xFFFF, hiB = 0;
    for (int i = 0; i < n; i++) {
        loA = a[i] < loA ? a[i] : loA;
        hiA = a[i] > hiA ? a[i] : hiA;
        if (two) {
            loB = b[i] < loB ? b[i] : loB;
            hiB = b[i] > hiB ? b[i] : hiB;
        }
    }
    if (minA)
        *minA = loA;
    if (maxA)
        *maxA = hiA;
    if (two && minB)
        *minB = loB;
    if (two && maxB)
        *maxB = hiB;
    if (plot)
        plotADC2VoltData(a, two ? b : nullptr, n, channels, PLOT_ROWS);
    // Channel A's span only; B's is available just through minB and maxB.
    return hiA - loA;
}

void plotADC2VoltData(const uint16_t* samplesA, const uint16_t* samplesB, int n, int channels, int rows)
{
    // Leaves before the vectors are allocated, so the plot costs nothing when debugging is off.
    if (!debugEnabled || n < 1)
        return;
    std::vector<double> a(static_cast<size_t>(n));
    std::vector<double> b;
    adc2volt_array(a.data(), samplesA, n, nullptr);
    if (channels == 2 && samplesB) {
        b.resize(size_t(n));
        adc2volt_array(b.data(), samplesB, n, nullptr);
        zrstuff_plotDouble2(a.data(), b.data(), n, -1.0, 1.0, rows);
    } else {
        zrstuff_plotDouble(a.data(), n, -1.0, 1.0, rows);
    }
}

// ---------------------------------------------------------------- IF gain

int adjustGain(DeviceRecord* device)
{
    PnConfig* p = configPNPtr;
    // With the automatic gain switched off, the configured gain goes to both channels without any
    // capture.
    if (!config_doIFgain()) {
        const unsigned gain = meas_saturate<unsigned>(p->gain);
        Device_selectPhaseNoiseAlgBoardB(device);
        Device_setLnaGain(device, gain);
        Device_selectPhaseNoiseAlgBoardA(device);
        Device_setLnaGain(device, gain);
        printd("     > adjustGain: OMIT and set %.0f [dB]\n", p->gain);
        return 0;
    }
    constexpr int lowest = 1000, highest = 64000;
    // Runs from the highest gain down and keeps the first that does not clip, so the result is the
    // largest usable step.
    for (int gain = 40; gain >= 0; gain -= 10) {
        Device_setLnaGain(device, unsigned(gain));
        // The allowed span depends on the gain: 18000 counts at 40 and 30 dB, 40000 at 20 and 10
        // dB, 60000 at 0 dB. A swing of 30000 is therefore rejected at 30 dB but accepted at 20
        // dB.
        const int span = gain >= 30 ? 18000 : gain == 0 ? 60000 : 40000;
        zrstuff_delay_us(5 * MS);
        uint16_t* a = nullptr;
        uint16_t* b = nullptr;
        const int n = getTimeSamples(device, &a, &b, 64, 1024, 2);
        if (n < 1 || a == nullptr || b == nullptr) {
            printd("  ERROR: adjustGain: reading the samples failed\n");
            return 0;
        }
        bool saturated = false;
        int loA = 0xFFFF, hiA = 0, loB = 0xFFFF, hiB = 0;
        // Stops at the first offending sample, since one is enough to reject the gain. Either an
        // absolute limit or the span can reject it, on either channel.
        for (int i = 0; i < n && !saturated; i++) {
            loA = a[i] < loA ? a[i] : loA;
            hiA = a[i] > hiA ? a[i] : hiA;
            loB = b[i] < loB ? b[i] : loB;
            hiB = b[i] > hiB ? b[i] : hiB;
            saturated = a[i] < lowest || a[i] > highest || b[i] < lowest || b[i] > highest || hiA - loA > span ||
                        hiB - loB > span;
        }
        if (!saturated) {
            printd("    > adjustGain: adjusted gain to %.0f [dB]\n", double(gain));
            // Stores what the device reports rather than the value requested, so the configuration
            // matches the gain in effect.
            p->gain = double(unsigned(Device_getLnaGain(device)));
            return 0;
        }
        printd("\t> adjustGain: Gain at %.2f dB is saturated. Reducing gain.\n", double(gain));
        plotADC2VoltData(a, b, n, 2, PLOT_ROWS);
    }
    // Even 0 dB clips: the gain read back is kept, and the run must not go
    // on with clipped samples.
    p->gain = double(unsigned(Device_getLnaGain(device)));
    return ATE_ERR_MEASUREMENT_FAILED;
}

int waitUntilSteady(DeviceRecord* device)
{
    // 0.64 V either side of zero. Both channels are captured but only A is judged; the first
    // capture inside the bound returns 1, and ten outside it return 0.
    constexpr double bound = 0.8 * 0.8;
    for (int i = 0; i < 10; i++) {
        int minA = 0, maxA = 0;
        getP2PValue(device, &minA, &maxA, nullptr, nullptr, 2048, 4, 2, 0);
        if (adc2volt(uint32_t(minA)) > -bound && adc2volt(uint32_t(maxA)) < bound)
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- attenuators

int pn_measure_adjustInputAttenuation(DeviceRecord* device)
{
    return pn_measure_adjustATT(device, 0);
}

// Aims to bring both spans into MIN..MAX and within 5 % of each other. It first checks whether the
// present setting will do, then starts from a known state, adds gain while a channel is too small,
// searches attenuator 1 in halving steps while one is too large, and finally evens out the two
// channels one index at a time. A larger index means a smaller signal throughout.
int pn_measure_adjustATT(DeviceRecord* device, int)
{
    PnConfig* p = configPNPtr;
    const double f = p->frequency;
    Capture c;
    c.samples = 2000;
    c.divider = f < 50e6 ? 8192 : 1024;
    int MIN = f < 30e6 ? 22000 : 23000;
    int MAX = 25000;
    // Twice the samples at four times the divider makes the capture eight times as long.
    if (f > 20e9) {
        c.samples = 4000;
        c.divider *= 4;
    }
    if (config_getPulseStatus(device)) {
        c.samples = 70000;
        c.divider = 16;
        MIN = 33000;
        MAX = 35000;
        printd("pn_measure_adjustInputAttenuation: PULSED samples=%d   div=%d\n", c.samples, c.divider);
    }
    // The special cases from the pulse test on overwrite samples and divider, so when several
    // apply the last one wins; their order matters.
    if (configPN_getReference(device) == 0) {
        c.samples = 10000;
        c.divider = 1000;
        // Moves the references 10 kHz away from the signal so that the captures see a beat. The
        // offset is still in place when this method returns.
        pn_measure_setReferences(device, p->roundedFrequency + 10e3);
        printd("pn_measure_adjustInputAttenuation: LN REFS --> offset freq\n");
    }
    if (!Device_isReferenceSourceInternal(device)) {
        c.samples = 10000;
        c.divider = 4000;
        internalTuneBoth(device, 0.0);
        printd("pn_measure_adjustInputAttenuation: EXT REFS samples=%d   div=%d\n", c.samples, c.divider);
    }
    const bool apn = Device_isAPNmode(device) != 0;
    // Taken before the APN case lowers MAX: 26000 normally, 36000 when pulsed; the APN case sets
    // its own 23000.
    int upper = MAX + 1000;
    if (apn) {
        c.samples = 2000;
        c.divider = 5000;
        MIN = 20000;
        MAX = 22000;
        preamplifiersOff(device);
        Device_setAttenuationIndexChannelAB(device, 1, 0, 0);
        Device_setAttenuationIndexChannelAB(device, 2, 0, 0);
        pn_measure_setReferences(device, p->roundedFrequency + 200e3);
        printd("pn_measure_adjustInputAttenuation: APN --> go for larger amplitude\n");
        upper = 23000;
    }

    internalTuneBoth(device, 0.0);
    zrstuff_delay_us(20 * MS);
    c.take(device);
    ChannelState stateA, stateB;
    printState(device, "currently set:", c, &stateA, &stateB);

    // The accepted window is 1000 counts wider on each side than the search target, 22000 to 26000
    // for a target of 23000 to 25000, so a result near the edge is not searched for again.
    if (c.ppA() > MIN - 1000 && c.ppA() < upper && c.ppB() > MIN - 1000 && c.ppB() < upper && c.ratio() > 0.95 &&
        c.ratio() < 1.05) {
        printd("\tSKIP because Vpp in range\n");
        return 0;
    }
    // Both signals are too small although all preamplifiers are on and no attenuation is left, and
    // the last search was within 1 MHz. Another search has no gain to add.
    if (std::fabs(f - PREVIOUS_freq) < 1e6 && c.ppA() < MIN && c.ppB() < MIN && stateA.preampsOn &&
        stateB.preampsOn && stateA.att1 == 0 && stateA.att2 == 0 && stateB.att1 == 0 && stateB.att2 == 0) {
        printd("\tSKIP because Vpp not reacheable\n");
        return 0;
    }
    printd("\tREDO because optimum not found\n");
    // Below 500 kHz no search is made: the preamplifiers go off, the attenuators stay as they are
    // and PREVIOUS_freq is not updated.
    if (f < 500e3) {
        preamplifiersOff(device);
        return 0;
    }

    PREVIOUS_freq = f;
    // A fixed starting point, so the result does not depend on what an earlier run left behind.
    Device_setAttenuationIndexChannelAB(device, 1, 0, 0);
    Device_setAttenuationIndexChannelAB(device, 2, 20, 20);
    preamplifiersOff(device);
    if (!apn && f < 200e6)
        setPreamplifier(device, 1, true);
    zrstuff_delay_us(20 * MS);
    c.take(device);
    printd("AMPS OFFS,ATT USB=20 LSB=0 %d/%d\n", c.ppA(), c.ppB());

    // Gain ladder while a channel is too small.
    int fallback = 20;
    // Each pass adds one measure: stage 1, then stage 2, then attenuator 2 from 20 down to 6. It
    // ends as soon as both spans reach MIN. fallback remembers attenuator 2's index for the fine
    // step.
    for (int step = 0; step < 3 && (c.ppA() < MIN || c.ppB() < MIN); step++) {
        if (step == 0)
            setPreamplifier(device, 1, true);
        else if (step == 1)
            setPreamplifier(device, 2, true);
        else {
            Device_setAttenuationIndexChannelAB(device, 2, 6, 6);
            fallback = 6;
        }
        zrstuff_delay_us(20 * MS);
        c.take(device);
        if (step == 0)
            printd("LSB1 ON  %d/%d \n", c.ppA(), c.ppB());
        else if (step == 1)
            printd("// LSB1 & LSB2 enabled %d/%d \n", c.ppA(), c.ppB());
        else
            printd("// USB ATT=6 %d/=%d\n", c.ppA(), c.ppB());
    }

    // Coarse search on attenuator 1 by halving steps.
    int a = 0, b = 0;
    bool coarse = false;
    // Needed only when a channel is too large: attenuator 1 still stands at 0 here and can only
    // reduce the signal.
    if (c.ppA() > MAX || c.ppB() > MAX) {
        coarse = true;
        int stepA = 32, stepB = 32;
        // Example for one channel: too large at 0 gives 32, too small there gives 16, too large
        // again gives 24, with steps 32, 16, 8. A channel already in the window keeps its index
        // while the other moves. The largest index written is 60, which ends the loop.
        while ((c.ppA() > MAX || c.ppB() > MAX || c.ppA() < MIN || c.ppB() < MIN) && a <= 59 && b <= 59 &&
               stepA > 0 && stepB > 0) {
            if (c.ppA() > MAX) {
                // In APN mode the index climbs by one and the step is not halved; only a move back
                // down uses and halves it.
                if (apn) {
                    a += 1;
                } else {
                    a += stepA;
                    stepA /= 2;
                }
            } else if (c.ppA() < MIN) {
                a -= stepA;
                stepA /= 2;
            }
            if (c.ppB() > MAX) {
                if (apn) {
                    b += 1;
                } else {
                    b += stepB;
                    stepB /= 2;
                }
            } else if (c.ppB() < MIN) {
                b -= stepB;
                stepB /= 2;
            }
            // A channel that is too small at index 0 while the other is too large would go
            // negative, and the cast to uint32_t would turn that into a huge index.
            a = a < 0 ? 0 : a;
            b = b < 0 ? 0 : b;
            Device_setAttenuationIndexChannelAB(device, 1, uint32_t(a), uint32_t(b));
            zrstuff_delay_us(10 * MS);
            c.take(device);
            printd("\tadjust: a=%d b=%d ratio=%.3f ppA=%d ppB=%d (LSB-ATT)\n", a, b, c.ratio(), c.ppA(), c.ppB());
        }
    }

    // Fine step: attenuator 1 when the coarse search left both indexes
    // above 0, else attenuator 2 from the ladder's value.
    const bool onFirst = coarse && a != 0 && b != 0;
    const int attenuator = onFirst ? 1 : 2;
    // The fine step lowers an index only while it is above this limit; at the limit it raises the
    // other channel's index instead.
    const int lowestIndex = onFirst ? 1 : 4;
    int iA = onFirst ? a : fallback;
    int iB = onFirst ? b : fallback;
    // Skipped when both channels are far too small to compare, and in APN mode when attenuator 1
    // stayed at 0 on channel A.
    if ((c.ppA() > MIN - 1000 || c.ppB() > MIN - 1000) && (!apn || a != 0)) {
        for (int i = 0; i < 10 && ratioOutside(c); i++) {
            // Below 0.95 channel B is the larger. With spans 23000 and 24800 the ratio is 0.927, B
            // is not above MAX and iA = 20 is above its limit, so iA drops to 19 and A grows. If B
            // were above MAX, B would be attenuated instead.
            if (c.ratio() < 0.95) {
                if (c.ppB() > MAX || iA <= lowestIndex)
                    iB++;
                else
                    iA--;
            } else {
                if (c.ppA() > MAX || iB <= lowestIndex)
                    iA++;
                else
                    iB--;
            }
            Device_setAttenuationIndexChannelAB(device, attenuator, uint32_t(iA), uint32_t(iB));
            zrstuff_delay_us(10 * MS);
            c.take(device);
            printd("\tequalize: A=%d B=%d ratio=%.3f ppA=%d ppB=%d (%s)\n", iA, iB, c.ratio(), c.ppA(), c.ppB(),
                   onFirst ? "LSB-ATT" : "USB-ATT");
        }
    }
    // Written again even after the loop, because the loop may have been skipped or made no step.
    Device_setAttenuationIndexChannelAB(device, attenuator, uint32_t(iA), uint32_t(iB));
    printState(device, "final", c, &stateA, &stateB);
    return 0;
}

// ---------------------------------------------------------------- sensitivity

void checkBeat(DeviceRecord* device, double* frequencyA, double* frequencyB, int periods, int lowPass)
{
    uint16_t* a = nullptr;
    uint16_t* b = nullptr;
    // The capture length, divider and channel count come from meas_data, which
    // pn_measure_measureSensitivity fills before its first call.
    const int n = getTimeSamples(device, &a, &b, meas_data.beatSamples, meas_data.beatDivider,
                                 meas_data.beatCaptureArg);
    if (configPNPtr->frequency < 60e6 && lowPass) {
        if (a)
            pn_lowPass(a, n);
        if (b)
            pn_lowPass(b, n);
    }
    if (periods > 9 && a)
        plotADC2VoltData(a, b, n, meas_data.beatCaptureArg, PLOT_ROWS);
    *frequencyA = -1.0;
    *frequencyB = -1.0;
    // The last sample is left out of the period count; a capture of one sample or none leaves both
    // results at -1.0.
    const int m = n - 1;
    if (m < 1)
        return;
    const uint32_t base = Device_getBaseSampleFrequency(device);
    const uint32_t divider = uint32_t(meas_data.beatDivider);
    *frequencyA = beatOf(a, m, periods, base, divider);
    *frequencyB = beatOf(b, m, periods, base, divider);
}

int pn_measure_measureSensitivity(DeviceRecord* device)
{
    // All refusals come before the first hardware access, so a rejected call leaves the tune
    // voltages and loop modes as they were.
    if (!pn_measure_engineIdle())
        return SETTINGS_CONFLICT;
    if (measurement_mode.load() != int(MeasurementMode::PN))
        return NOT_IN_MODE;
    PnConfig* p = configPNPtr;
    if (p->reference == 0)
        return ILLEGAL_VALUE;
    const double maxA = config_getTuneVoltMaxA(device);
    const double maxB = config_getTuneVoltMaxB(device);
    // A maximum that was never set would divide by zero.
    if (!(maxA > 0.0) || !(maxB > 0.0))
        return ILLEGAL_VALUE;

    meas_data.beatSamples = 4000;
    meas_data.beatDivider = 8;
    meas_data.beatCaptureArg = 2;
    int (*set)(DeviceRecord*, double) = externalReference() ? config_setTuneExtRefVoltage : config_setTuneIntRefVoltage;
    Device_selectPhaseNoiseAlgBoardB(device);
    // The loop mode and a tune voltage of 0 are set on each board before the first beat is
    // measured.
    Device_selectPnLoopMode(device, 1);
    set(device, 0.0);
    Device_selectPhaseNoiseAlgBoardA(device);
    Device_selectPnLoopMode(device, 1);
    set(device, 0.0);

    // Only the beats at 0 V and at the maximum enter the result; those half a volt inside the ends
    // go to otherA and otherB and are not used.
    double atZeroA = -1.0, atZeroB = -1.0, atMaxA = -1.0, atMaxB = -1.0, otherA, otherB;
    tuneBoth(device, 0.0, 0.0);
    checkBeat(device, &atZeroA, &atZeroB, 1, 1);
    tuneBoth(device, 0.5, 0.5);
    checkBeat(device, &otherA, &otherB, 1, 1);
    tuneBoth(device, maxA - 0.5, maxB - 0.5);
    checkBeat(device, &otherA, &otherB, 1, 1);
    tuneBoth(device, maxA, maxB);
    checkBeat(device, &atMaxA, &atMaxB, 1, 1);

    // The average slope over the whole tune range: beats of 12000 Hz at 0 V and 52000 Hz at 10 V
    // give 40000 / 10 = 4000 Hz/V. The absolute value drops the direction of the tuning.
    p->referenceSensA = std::abs(meas_saturate<int>(atMaxA - atZeroA)) / maxA;
    // With another method channel B's stored sensitivity keeps its earlier value, and that is what
    // the line below prints.
    if (p->measurementMethod == 2)
        p->referenceSensB = std::abs(meas_saturate<int>(atMaxB - atZeroB)) / maxB;
    printd("pn_measure_measureSensitivity: sensA=%.1f Hz/V   sensB=%.1f Hz/V\n", p->referenceSensA,
           p->referenceSensB);
    return 0;
}

/*
 * Finds an input signal's frequency in two passes and analyses beat buffers. The search first
 * halves an interval on the board's status bit, then parks the reference in the middle of what is
 * left and lets beatAt measure the beat at both ends of the tune range. Each beat comes from
 * pn_measure_checkBeat, which captures, transforms and picks the strongest bin. The buffer
 * routines work on samples the caller passes and touch no hardware; amplitude builds on mean, and
 * both share sumShifted.
 */
#include "measure/pn_fsearch_3500.h"

#include <algorithm>
#include <cmath>

#include "core/zrdebug.h"
#include "core/zrmath.h"
#include "core/zrstuff.h"
#include "device/device_table.h"
#include "measure/fftw_plan.h"
#include "measure/pn_config.h"
#include "measure/pn_measure_tolv3500.h"

namespace {

// Must stay a power of two: pn_measure_checkBeat divides the sampling rate by 4096 with a shift of
// 12, so a change here needs the same change there.
constexpr int BEAT_POINTS = 4096;
constexpr int BEAT_BINS = BEAT_POINTS / 2 + 1;
constexpr unsigned BEAT_DIVIDER = 32;
constexpr int64_t SEARCH_TOP_HZ = 400'000'000;
constexpr double SEARCH_RESOLUTION_HZ = 1000.0;
constexpr uint32_t TEST_SETTLE_US = 10'000;
constexpr uint32_t TUNE_SETTLE_US = 100'000;

double hertz(const ZrFrequency& f)
{
    return zrfreq2double(&f, nullptr);
}

// (x + y) / 2, the sum halved by a one-bit shift.
ZrFrequency midpoint(const ZrFrequency& x, const ZrFrequency& y)
{
    ZrFrequency mid;
    zrfreqAdd(&mid, &x, &y);
    zrfreqShiftRight(&mid, 1);
    return mid;
}

// The second of two beat checks at the tune voltage, after it settled.
ZrFrequency beatAt(DeviceRecord* device, double volts)
{
    config_setTuneIntRefVoltage(device, volts);
    zrstuff_delay_us(TUNE_SETTLE_US);
    // Starts at zero because a check that returns early writes nothing; the beat then reads 0 Hz
    // instead of an undefined value.
    ZrFrequency beat = {};
    pn_measure_checkBeat(device, 0, &beat);
    pn_measure_checkBeat(device, 0, &beat);
    return beat;
}

// Sum of n samples divided by 2^k, k = floor(log2 n). In 64 bits the sum
// never overflows, so one shift gives what summing v >> k and carrying the
// low bits gives.
uint64_t sumShifted(const uint16_t* samples, int n, uint16_t mean, bool squares)
{
    const uint32_t k = zrmath_integerLog2(uint32_t(std::max(n, 0)));
    uint64_t sum = 0;
    for (int i = 0; i < n; i++) {
        // The difference is signed and 64 bits wide: a sample below the mean gives a negative
        // value, and its square can reach 65535 squared, too large for a signed 32-bit int.
        const int64_t d = squares ? int64_t(samples[i]) - mean : samples[i];
        sum += squares ? uint64_t(d * d) : uint64_t(d);
    }
    return sum >> k;
}

}  // namespace

int pn_measure_fsearch_frequencySearch(DeviceRecord* device, ZrFrequency* result)
{
    const ZrFrequency* minimum = Device_getFrequencyMin(device);
    if (minimum == nullptr)
        return -113;
    ZrFrequency lo = *minimum;
    ZrFrequency hi = {SEARCH_TOP_HZ, 0};

    // All of this is set once; the loop below then changes only the reference frequency, so
    // successive status readings are comparable. The 2.5 V lies midway between the 0 V and 5 V of
    // the refinement.
    Device_selectPhaseNoiseAlgBoardA(device);
    Device_enableRf(device);
    Device_setLnaGain(device, 0);
    Device_setTotalStepAttenuation(device, 0);
    config_setTuneIntRefVoltage(device, 2.5);
    Device_setReferenceSourceInternal(device);
    Device_setCPPolarity(device, 0);
    Device_selectPnLoopMode(device, 1);
    Device_setAm(device, 1);
    Device_setBb(device, 1);
    Device_setPn(device, 0);

    // The answer is kept between lo and hi, and each pass halves the gap. From a minimum near 0
    // Hz, 400 MHz needs 19 passes (400e6 / 2^19 is about 763 Hz), each with its 10 ms settling
    // time.
    for (;;) {
        ZrFrequency width;
        zrfreqSubtract(&width, &hi, &lo);
        if (hertz(width) <= SEARCH_RESOLUTION_HZ)
            break;
        ZrFrequency mid = midpoint(lo, hi);
        Device_setFrequency(device, &mid);
        printd("pn_measure_frequencySearch(): testing %lf Hz\n", hertz(mid));
        zrstuff_delay_us(TEST_SETTLE_US);
        if (Device_getStatus(device) != 0) {
            hi = mid;
            printd("pn_measure_frequencySearch(): DUT freq below test freq\n");
        } else {
            lo = mid;
            printd("pn_measure_frequencySearch(): DUT freq above test freq\n");
        }
    }

    ZrFrequency mid = midpoint(lo, hi);
    printd("pn_measure_frequencySearch(): found %lf Hz (bin)\n", hertz(mid));
    *result = mid;
    Device_setFrequency(device, &mid);

    // Example: the reference swings 2000 Hz either side of mid and the signal lies 300 Hz above
    // mid. The beats are 1700 Hz at 0 V and 2300 Hz at 5 V, their halves 850 and 1150, and mid +
    // 1150 - 850 is mid + 300. This holds only while the signal lies inside the swing.
    ZrFrequency b0 = beatAt(device, 0.0);
    ZrFrequency b5 = beatAt(device, 5.0);
    // The reference falls as its tune voltage rises, so the DUT lies half
    // the beats' difference above the bin's middle.
    zrfreqShiftRight(&b0, 1);
    zrfreqShiftRight(&b5, 1);
    ZrFrequency found;
    zrfreqAdd(&found, &mid, &b5);
    zrfreqSubtract(&found, &found, &b0);
    printd("pn_measure_frequencySearch(): found %lf Hz (beat)\n", hertz(found));
    *result = found;
    return 0;
}

int pn_measure_checkBeat(DeviceRecord* device, int, ZrFrequency* beat)
{
    printd("pn_measure_checkBeat()\n");
    FftwBuffer<double> in = fftw_buffer<double>(BEAT_POINTS);
    FftwBuffer<fftw_complex> out = fftw_buffer<fftw_complex>(BEAT_BINS);
    if (!in || !out)
        return -321;
    // Planned before the samples are copied in, since FFTW planning may overwrite its arrays.
    const FftwPlan plan(BEAT_POINTS, in.get(), out.get());
    if (!plan)
        return -321;

    Device_setPhaseNoiseSamples(device, BEAT_POINTS);
    Device_setPhaseNoiseChannels(device, 2);
    Device_setPhaseNoiseDivider(device, BEAT_DIVIDER);
    Device_getFilteredSamples(device, 1);
    uint16_t* samples = nullptr;
    const int32_t bytes = Device_getPhaseNoiseFbuffer(device, pn_measure_tolv3500_getAdcChannel(device), 0, &samples);
    // only what the board returned; the rest of the 4096 stays 0
    const int read = samples == nullptr ? 0 : std::clamp(bytes / 2, 0, BEAT_POINTS);

    const ZrFrequency* rate = Device_getPhaseNoiseSamplingFrequency(device);
    ZrFrequency width = rate ? *rate : ZrFrequency{};
    // Rate / 2^12 is the width of one bin: at 4.096 MHz it is 1 kHz, and a peak in bin 25 reads as
    // 25 kHz. Without a rate the width, and so the beat, is 0.
    zrfreqShiftRight(&width, 12);
    const double binWidth = hertz(width);

    for (int i = 0; i < BEAT_POINTS; i++)
        in[i] = i < read ? double(samples[i]) : 0.0;
    plan.execute();

    int peak = 1;
    // Below any magnitude, so bin 1 is taken even from an all-zero spectrum. Bin 0 is left out
    // because the samples keep their offset, which would outweigh the beat.
    double peakMagnitude = -1.0;
    for (int k = 1; k < BEAT_BINS; k++) {
        const double magnitude = std::hypot(out[k][0], out[k][1]);
        if (magnitude > peakMagnitude) {
            peakMagnitude = magnitude;
            peak = k;
        }
    }
    const double frequency = peak * binWidth;
    printd("pn_measure_checkBeat(): max %lf at %lf Hz (excluding DC tap)\n", peakMagnitude, frequency);
    if (beat != nullptr)
        double2zrfreq(&frequency, beat);
    return 0;
}

uint16_t pn_measure_getBeatPeakPeak(DeviceRecord*, const uint16_t* samples, int n)
{
    int min = 0xFFFF, max = 0;
    for (int i = 0; i < n; i++) {
        min = std::min<int>(min, samples[i]);
        max = std::max<int>(max, samples[i]);
    }
    // For n = 0 the difference is -65535, which wraps to 1 in 16 bits.
    return uint16_t(max - min);
}

int pn_measure_getBeatZeroCrossings(const uint16_t* samples, int n, uint16_t level, uint16_t hysteresis,
                                    unsigned* list, int capacity)
{
    enum class Arm { Unset, Low, High };
    Arm arm = Arm::Unset;
    // Held as int so that a band reaching below 0 or above 65535 does not wrap; that side then
    // simply never arms.
    const int low = int(level) - hysteresis;
    const int high = int(level) + hysteresis;
    if (list == nullptr)
        capacity = 0;
    int count = 0;
    for (int i = 0; i < n; i++) {
        const int v = samples[i];
        if (i > 0) {
            // The crossing is tested before this sample updates the arming state. With level 100
            // and hysteresis 10, the samples 80, 120, 80 arm low, cross rising at 1 and arm high,
            // then cross falling at 2: the count is 2.
            const bool wasBelow = samples[i - 1] < level;
            const bool rising = wasBelow && arm == Arm::Low && v >= level;
            const bool falling = !wasBelow && arm == Arm::High && v < level;
            if (rising || falling) {
                if (count < capacity)
                    list[count] = unsigned(i);
                count++;
            }
        }
        if (v <= low)
            arm = Arm::Low;
        else if (v >= high)
            arm = Arm::High;
    }
    return count;
}

uint16_t pn_measure_getBeatMean(DeviceRecord*, const uint16_t* samples, int n)
{
    // For a power of two the quotient is at most 65535, so the narrowing loses nothing.
    return uint16_t(sumShifted(samples, n, 0, false));
}

uint16_t pn_measure_getBeatAmplitude(DeviceRecord* device, const uint16_t* samples, int n)
{
    // The RMS deviation from the mean: 90, 110, 90, 110 has mean 100, squares summing to 400, 400
    // >> 2 = 100, and the result 10.
    const uint16_t mean = pn_measure_getBeatMean(device, samples, n);
    return uint16_t(std::sqrt(double(sumShifted(samples, n, mean, true))));
}

int pn_measure_startFrequencySearch(void)
{
    return 0;
}

int pn_measure_stopFrequencySearch(void)
{
    return 0;
}

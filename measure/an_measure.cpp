/*
 * Runs the AM noise measurement and provides the levelling, capture loop and publishing that it
 * shares with the FN mode. anMeasureFull finds the carrier, sets up the signal path and calls
 * measureAmplitudeNoise, which tunes both boards, levels the attenuators, picks the IF gain and
 * enters noise_captureLoop. That loop sums captures into meas_data.accumulators and publishes
 * traces from the sums as they grow. Levelling and autoscaling reach the hardware through
 * NoiseIfLevel, which DeviceIfLevel implements on the device calls. The parts share meas_data, the
 * global configuration records and the dither row, so the order of the steps in
 * measureAmplitudeNoise matters.
 */
#include "measure/an_measure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/ate_codes.h"
#include "core/zrdebug.h"
#include "core/zrfreq.h"
#include "core/zrstuff.h"
#include "core/zrtypes.h"
#include "device/device_table.h"
#include "measure/automeasure_table.h"
#include "measure/fn_measure.h"
#include "measure/meas_convert.h"
#include "measure/meas_records.h"
#include "measure/pn_common.h"
#include "measure/pn_config.h"
#include "measure/pn_crosscorr.h"
#include "measure/pn_results.h"
#include "measure/pn_search.h"
#include "measure/spur_detector.h"
#include "measure/staging.h"
#include "remote/scpi/statusregister.h"

// clang-format off
constexpr double AN_IF_dither_table[AN_IF_DITHER_ROWS][8] = {
    {50386042.82797917, 50454214.18064893, 12.5484409877, 2.1843957065, 51692394.4248831, 50346189.14425298, 12.7530211017, 11.7518453008},
    {51737354.92728404, 50600397.09121206, 7.4866672114, 2.4267911589, 50690625.797391415, 50701210.692729115, 10.9398224259, 12.3078293606},
    {51236100.997802965, 51257499.77353716, 6.3819744951, 8.8912324545, 50353402.07576659, 51731975.440495804, 3.007866955, 12.2408472371},
    {50475153.77499351, 51545632.86595607, 10.2212992902, 8.1950898705, 50350149.94660515, 50377207.34327797, 4.9412342531, 10.2739432659},
    {51730872.139833696, 50411104.95345127, 6.9564163831, 5.5047795644, 50299097.138903104, 50314860.17400255, 9.9474137073, 5.0357071777},
    {51358290.14740002, 51527073.96953251, 10.4925180328, 2.1070663776, 50294086.990224674, 51562331.19587712, 6.4599838089, 5.3534176489},
    {51368832.20738859, 51481004.565934926, 4.1690091199, 9.7808354127, 50350283.98790595, 51508354.34359554, 3.2202114032, 4.9180118256},
    {51383778.7746283, 50283636.145527355, 11.6035898772, 8.9637446875, 50708501.81977464, 50641708.12589582, 5.6544041558, 12.7689655498},
    {51117198.453748554, 51102362.871594995, 4.9632798607, 6.3077449332, 51544372.07566618, 50481498.097610265, 8.3166918016, 2.1496246441},
    {50431797.37151029, 51675927.23184126, 12.5641592198, 5.4682318738, 50402585.759711154, 50308885.752070576, 7.2677477884, 9.2500776298},
    {50405372.59680603, 51710470.22744644, 5.1417686634, 10.4059453671, 50890887.23781081, 50754957.58745904, 7.4063668854, 5.3296442297},
    {50359215.22403482, 50399847.92580729, 6.487122342, 12.5437292443, 51672809.75214758, 50344464.77235354, 2.4450456179, 11.5186988398},
    {50538880.39841026, 50439536.9564961, 9.1956915138, 2.3846314676, 50336529.797889456, 51464226.35357342, 4.3146918098, 3.2540279837},
    {51572601.36100902, 50459508.075306386, 11.1830016924, 2.3188106569, 50337053.55130859, 50366670.45477536, 2.7598349802, 5.3058172932},
    {51700509.96016655, 50272386.165080674, 11.3454759035, 3.6420257022, 50283923.235724814, 50342583.398645036, 4.5126868873, 7.3828000571},
    {50481047.57786312, 51698946.87380157, 11.4736874649, 8.5053529012, 50718535.507529706, 50906327.406700365, 11.7430233868, 4.1387068693},
    {51146260.92971358, 51257401.25230447, 7.1595664601, 12.3428812191, 50369885.434165835, 51744375.62988291, 6.6493207286, 8.1806745556},
    {51062157.70137654, 50937545.05777084, 6.4054180707, 9.5313827571, 50314247.13060918, 51474062.21774843, 2.4728948755, 9.6528273709},
    {51326287.84415698, 51442855.00619785, 11.3594921035, 7.7866308023, 51478547.785187244, 50350048.83439435, 2.6872379267, 11.8522359221},
    {51743668.06599497, 50313797.01699689, 10.7534699615, 5.5765008417, 51634123.40432471, 51740019.80741563, 6.7124138652, 4.6830986523},
};
// clang-format on

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr int PATH_AN = 6;
constexpr int CHANNEL_B = 2;
constexpr int SEARCH_TRIES = 3;
// The one result of the frequency search that counts as a miss and is retried.
// PULSE_WITH_AUTO_FREQUENCY has the same number but is a result anMeasureFull returns, so the two
// must stay separate constants.
constexpr int SEARCH_NOT_FOUND = -200;
constexpr int PULSE_WITH_AUTO_FREQUENCY = -200;
constexpr int UNDEFINED_HEADER = -113;
constexpr double SEARCH_GATE_S = 0.01;
constexpr double POWER_OVERLOAD_DBM = 2221.0;
// The zero point of the tuning: an_measure_setCenterFreq parks both boards here, and
// an_measure_setIFFreqOffset counts its frequency correction from this voltage.
constexpr double TUNE_CENTRE_V = 7.5;

// The VGA gain table of both analog boards.
constexpr unsigned GAIN_DB[4] = {0, 10, 20, 30};
// The amplitude ratios of GAIN_DB, in the same order. Entry 1 also serves as the ratio of one 10
// dB step when the autoscalers predict whether the next gain would still fit.
constexpr float GAIN_FACTOR[4] = {1.0f, 3.162f, 10.0f, 31.62f};
constexpr int GAIN_TOP = 3;
// Limit for amplitude plus offset as a fraction of full scale, so a signal of 0.6 riding on an
// offset of 0.25 already counts as too large.
constexpr double FULL_SCALE_LIMIT = 0.8;
constexpr double LOW_LEVEL = 0.01;
// Pulse gating thresholds as fractions of the duty-corrected amplitude: the search passes use the
// lower one, and a pass marked final leaves the higher one as the result.
constexpr float GATE_FINAL = 0.75f;
constexpr float GATE_SEARCH = 0.25f;

// Levelling: attenuator steps are 0.5 dB.
constexpr uint32_t ATT_START = 30;  // 15 dB
constexpr uint32_t ATT2_START_HIGH = 62;  // 31 dB, carriers from 250 MHz
constexpr double ATT2_HIGH_CARRIER_HZ = 250e6;
constexpr uint32_t ATT_MIN = 2;
constexpr uint32_t ATT_MAX = 62;
// 18 steps are 9 dB of attenuation, put back on attenuator 1 when its preamplifier is switched on.
constexpr uint32_t ATT1_PREAMP_STEPS = 18;
constexpr double COARSE_LEVEL_DBFS = -25.0;
constexpr double FINE_LEVEL_ATT1_DBFS = -15.0;
constexpr double NO_LEVEL_DBFS = -100.0;

// A magnitude of zero is taken as the smallest positive float, so the
// traces stay finite.
constexpr double MAGNITUDE_FLOOR = double(std::numeric_limits<float>::min());

// The dither row in use, shared by AN and FN and kept across runs.
int table_row = 0;

// The imaginary trace's spurs: searched like the published ones, kept
// apart so the published list stays the main trace's.
int imagSpurCount;
float imagSpurLevels[MEAS_MAX_SPURS + 1];
float imagSpurFrequencies[MEAS_MAX_SPURS + 1];

// A stop is not an error: callers leave their loops and the run still ends with its normal result.
// The flag is only read here, so each later call sees the same request while it stands.
bool stopped(void)
{
    if (meas_data.stopRequested.load() == 0)
        return false;
    printd("   > Measurement stopped\n");
    return true;
}

// An index computed in double: truncated toward zero, negative 0,
// saturated at the maximum.
uint32_t stepIndex(double value)
{
    return meas_saturate<uint32_t>(value);
}

// Amplitude 1.0 is 0 dBFS and 0.1 is -20 dBFS. Zero, negative and NaN input fail the comparison
// and give -100 instead of an infinity that would spread through the level arithmetic.
double dbfs(double amplitude)
{
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : NO_LEVEL_DBFS;
}

// The amplitude statistics' stage: by the pulse rate in pulse mode.
int measurementStage(bool pulse, double pulseRateHz)
{
    // Each limit belongs to the faster class: 2499 Hz gives stage 6, 2500 Hz gives stage 5. From
    // 250 kHz on, pulses use the same stage as a continuous signal.
    if (!pulse)
        return 3;
    if (pulseRateHz < 2500.0)
        return 6;
    if (pulseRateHz < 25000.0)
        return 5;
    if (pulseRateHz < 250000.0)
        return 4;
    return 3;
}

// ---------------------------------------------------------------- levelling

struct Channel {
    uint32_t index;
    double level;
};

// What a compression search learned: total is the accumulated lag in dB, lastStep the lag of the
// last step alone. The default value stands for a search that was not run.
struct Search {
    bool found = false;
    double total = 0.0;
    double lastStep = 0.0;
};

// One channel's compression search on the attenuator: 1 dB more signal per
// step until the level has lagged by more than 1 dB in total.
class Leveller {
public:
    // Both arguments are kept as references, so they must outlive the object;
    // noise_adjustInputAttenuation uses it as a temporary within one statement.
    Leveller(NoiseIfLevel& io, const LevellingSettings& s) : io_(io), s_(s) {}

    // Sets known start values, takes both attenuators roughly to the working level, then searches
    // for compression on attenuator 2 and after that on attenuator 1. Every change of an
    // attenuator is followed by read(), because the next decision uses levels_ and not the
    // hardware.
    int run()
    {
        io_.setPreamplifier(1, false);
        io_.setPreamplifier(2, false);
        levels_ = IfLevels{};
        att_[0] = {ATT_START, ATT_START};
        const uint32_t att2 = s_.carrierHz < ATT2_HIGH_CARRIER_HZ ? ATT_START : ATT2_START_HIGH;
        att_[1] = {att2, att2};
        set(1);
        set(2);
        read();

        // Attenuator 1 takes part only with alg4A or on the low DUT path; otherwise it stays at
        // its start value of 15 dB and only attenuator 2 is adjusted.
        const bool withAtt1 = s_.alg4A || io_.dutLowPath();
        if (withAtt1) {
            coarse(0);
            set(1);
            read();
        }
        // Runs on the levels read after attenuator 1 moved, so attenuator 2 takes out only what is
        // still missing to -25 dBFS.
        coarse(1);
        set(2);
        read();
        fine(1, COARSE_LEVEL_DBFS, s_.channelB);

        if (withAtt1) {
            // Attenuator 1 at its minimum on both channels means that the signal is weak. The
            // attenuation goes from 1 dB to 10 dB before the preamplifier is switched on, so the
            // preamplifier does not meet the input with almost no attenuation in front.
            if (att_[0][0] == ATT_MIN && att_[0][1] == ATT_MIN) {
                att_[0] = {ATT_MIN + ATT1_PREAMP_STEPS, ATT_MIN + ATT1_PREAMP_STEPS};
                set(1);
                io_.setPreamplifier(1, true);
            }
            read();
            // Searches channel B even when it is not in use, but the search then ends after one
            // step.
            fine(0, FINE_LEVEL_ATT1_DBFS, true);
        }
        return 0;
    }

private:
    // The step indices of channels A and B on one attenuator, reachable by name or by channel
    // number; any number but 0 selects B.
    struct Pair {
        uint32_t a, b;
        uint32_t& operator[](int channel) { return channel == 0 ? a : b; }
    };

    void set(int attenuator)
    {
        const Pair& p = att_[attenuator - 1];
        io_.setAttenuation(attenuator, p.a, p.b);
    }
    // The result is dropped: after a failed measurement levels_ keeps the last good reading. The
    // threshold of 0 leaves pulse gating out of the levelling.
    void read() { (void)noise_readLevels(io_, s_.stage, 0.0f, s_.pulse, s_.dutyCycle, &levels_); }
    double level(int channel) const { return channel == 0 ? levels_.a : levels_.b; }

    // The coarse step of an attenuator (0: attenuator 1) for levels below
    // -25 dBFS, at least 2 steps.
    void coarse(int which)
    {
        Pair& p = att_[which];
        for (int c = 0; c < 2; c++) {
            if (c == 1 && !s_.channelB)
                continue;
            // Two steps per missing dB: at index 30 and -35 dBFS the result is 30 + 2 * (-10) =
            // 10. A larger shortfall would go negative, which stepIndex turns into 0 and the
            // maximum into 2.
            if (level(c) < COARSE_LEVEL_DBFS)
                p[c] = std::max(ATT_MIN, stepIndex(double(p[c]) + 2.0 * (level(c) - COARSE_LEVEL_DBFS)));
        }
    }

    // Takes away 1 dB per step and compares the rise of the level with the 1 dB expected. The
    // caller must start it with an index of at least 4: the loop goes on only above 3, so the
    // index ends no lower than 2 and the unsigned subtraction cannot wrap.
    Search search(int which, int channel, bool channelInUse)
    {
        Pair& p = att_[which];
        Search r;
        double previous = level(channel);
        do {
            p[channel] -= 2;
            set(which + 1);
            read();
            // The lag of this step: a rise of only 0.6 dB gives 0.4. Three such steps add up to
            // 1.2 dB, and the search reports compression.
            r.lastStep = 1.0 - (level(channel) - previous);
            previous = level(channel);
            // Held at zero from below, so steps that rise by more than 1 dB cannot build up a
            // credit that hides later compression.
            r.total = std::max(r.total + r.lastStep, 0.0);
            if (r.total > 1.0) {
                r.found = true;
                break;
            }
        } while (p[channel] > 3 && channelInUse);
        return r;
    }

    // Adds attenuation after a search. Found compression gets the full backoff; without it, a
    // level above the threshold gets the full backoff if there was a hint of compression and half
    // otherwise, and a level at or below the threshold gets none.
    void backoff(int which, int channel, const Search& r, double threshold)
    {
        double db = 0.0;
        if (r.found)
            db = s_.backoffDb;
        else if (level(channel) > threshold)
            db = r.total > 0.2 || r.lastStep > 0.1 ? s_.backoffDb : s_.backoffDb / 2.0;
        uint32_t& index = att_[which][channel];
        // Half-dB steps again: a backoff of 6 dB adds 12 to the index. The sum is limited to 62,
        // and the warning tells that part of the requested backoff is missing.
        index = stepIndex(double(index) + 2.0 * db);
        if (index > ATT_MAX) {
            index = ATT_MAX;
            printd("WARNING: available attenuation not sufficient to achieve requested backoff\n");
        }
    }

    // Steps 5 to 8 on one attenuator: both searches with their backoff,
    // then the channels equalised.
    void fine(int which, double threshold, bool searchB)
    {
        Pair& p = att_[which];
        // Below index 4 there is no room for a search step. An empty Search then goes into the
        // backoff, so a level above the threshold still gets half the backoff.
        if (p.a >= 4) {
            const Search r = search(which, 0, true);
            backoff(which, 0, r, threshold);
        } else {
            backoff(which, 0, Search{}, threshold);
        }
        if (p.b >= 4 && searchB) {
            const Search r = search(which, 1, s_.channelB);
            backoff(which, 1, r, threshold);
        }
        set(which + 1);
        // Measures both channels with their backoff in place. The stronger one then gets two steps
        // per dB of difference: A at -20 and B at -21.5 dBFS raise A's index by 3.
        read();
        if (levels_.a > levels_.b)
            p.a = stepIndex(double(p.a) + 2.0 * (levels_.a - levels_.b));
        else
            p.b = stepIndex(double(p.b) + 2.0 * (levels_.b - levels_.a));
        set(which + 1);
        read();
    }

    NoiseIfLevel& io_;
    const LevellingSettings& s_;
    IfLevels levels_;
    Pair att_[2] = {};
};

// ---------------------------------------------------------------- captures

// One stage of the last capture.
struct Bin {
    float re;
    float im;
};

void zeroAccumulators(void)
{
    // A negative point count would become a huge size_t, so it is taken as zero. Only the points
    // in use are cleared.
    const size_t n = size_t(std::max(meas_data.pointCount, 0));
    for (double* accumulator : meas_data.accumulators)
        std::fill_n(accumulator, n, 0.0);
}

// Publishes the sums so far as a preliminary result. With a factor of 4, 2 correlations are held
// back (3 < 4) while 3 pass.
void offerPreliminary(DeviceRecord* device, const CaptureLoopSettings& s, int iteration, int correlations)
{
    // A staging factor that grew beyond c + 1 during the run suppresses it.
    if (correlations + 1 < staging_factor(&meas_data.stagePlan)) {
        printd("     > not saving preliminary results (staging factor %d above %d correlations)\n",
               staging_factor(&meas_data.stagePlan), correlations);
        return;
    }
    // Held during the whole of noise_publish, so nothing called from there may take resultsMutex
    // again; noise_finish and noise_resetRun both do.
    Lock results(meas_data.resultsMutex);
    noise_publish(device, s, iteration, correlations);
}

// One half of a capture cycle: an IF setting and its accumulators.
struct Half {
    bool second;  // the IF setting
    int accumulator;  // 0: accumulators 1 and 2, 2: 3 and 4
};

// The per-mode steps of a cycle.
class Cycle {
public:
    // Holds references to the settings and the level interface, both of which belong to the caller
    // of noise_captureLoop.
    Cycle(DeviceRecord* device, NoiseIfLevel& io, const CaptureLoopSettings& s) : device_(device), io_(io), s_(s) {}

    // The halves in their order: AN the first setting first, FN the
    // second; the other only with dithering.
    int halves(Half* out) const
    {
        // AN puts the first setting into accumulators 0 and 1 and the second into 2 and 3; FN does
        // the reverse. Both entries are written even if only one is used, so the array needs room
        // for two.
        const bool fn = s_.mode == NoiseMode::FN;
        out[0] = Half{fn, 0};
        out[1] = Half{!fn, 2};
        return s_.ditherMode != AN_IF_DITHER_OFF ? 2 : 1;
    }

    // Brings the hardware to the state of one half before its capture. AN has work only with
    // dithering, where the two settings differ; FN autoscales before every capture.
    int prepare(const Half& h)
    {
        const bool dithering = s_.ditherMode != AN_IF_DITHER_OFF;
        if (s_.mode == NoiseMode::AN) {
            if (dithering) {
                io_.selectSetting(h.second);
                // The amplitudes were measured by an_autoscale for each setting separately, so the
                // pair must match the setting just selected.
                const float* a = h.second ? s_.amplitudes2 : s_.amplitudes1;
                (void)io_.balance(a[0], a[1]);
            }
            return 0;
        }
        if (dithering)
            io_.selectSetting(h.second);
        double offsetA = 0.0;
        double offsetB = 0.0;
        return report("FM noise autoscaling", Device_FMNoiseAutoscaling(device_, &offsetA, &offsetB));
    }

    int capture()
    {
        if (s_.mode == NoiseMode::AN)
            return report("AM noise capture", Device_captureFdSamplesAMNoise(device_, s_.threshold));
        return report("FM noise capture", Device_captureFdSamplesFMNoise(device_));
    }

    // Adds the capture to the sums of its half without clearing them, so the accumulators grow
    // over all correlations of an iteration. The AN read has no error output and therefore reports
    // success.
    int accumulate(const Half& h)
    {
        double* re = meas_data.accumulators[h.accumulator];
        double* im = meas_data.accumulators[h.accumulator + 1];
        const int n = meas_data.pointCount;
        if (s_.mode == NoiseMode::AN) {
            subsampleFdBuffer(device_, re, im, n);
            return 0;
        }
        int error = 0;
        fn_subsampleFdBuffer(device_, re, im, n, &error);
        return report("FM noise spectrum read", error);
    }

private:
    // Logs a failing step and passes the code through unchanged, so a caller can return it
    // directly.
    static int report(const char* step, int result)
    {
        if (result != 0)
            printd("   > ERROR: %s failed (%d)\n", step, result);
        return result;
    }

    DeviceRecord* device_;
    NoiseIfLevel& io_;
    const CaptureLoopSettings& s_;
};

}  // namespace

// ---------------------------------------------------------------- seam

DeviceIfLevel::DeviceIfLevel(DeviceRecord* device, NoiseMode mode) : device_(device), mode_(mode) {}

// The boundary between the level algorithms and the device: the indices are handed on as given, so
// range limits are the caller's task.
void DeviceIfLevel::setAttenuation(int attenuator, uint32_t stepsA, uint32_t stepsB)
{
    Device_setAttenuationIndexChannelAB(device_, attenuator, stepsA, stepsB);
}

void DeviceIfLevel::setPreamplifier(int index, bool on)
{
    if (on)
        Device_enablePreamplifierIndex(device_, index);
    else
        Device_disablePreamplifierIndex(device_, index);
}

void DeviceIfLevel::setGain(unsigned db)
{
    Device_setLnaGain(device_, db);
}

bool DeviceIfLevel::dutLowPath()
{
    return Device_getDutPath(device_) == 0;
}

// Measures into a local record first, so a failed call leaves the caller's statistics as they
// were.
int DeviceIfLevel::measure(int stage, float threshold, AmStatistics* out)
{
    AmStatistics s;
    const int result = Device_AMNoiseAutoscaling(device_, &s.meanA, &s.meanB, &s.offsetA, &s.offsetB, &s.peakA,
                                                 &s.peakB, stage, threshold, 0.0f, 0.0f);
    if (result == 0)
        *out = s;
    return result;
}

// Works on its own copies of the two amplitudes, which the device call receives by address; the
// caller's values do not change.
int DeviceIfLevel::balance(float amplitudeA, float amplitudeB)
{
    // Statistics are only measured for a zero amplitude; room for them all
    // the same.
    AmStatistics s;
    return Device_AMNoiseAutoscaling(device_, &amplitudeA, &amplitudeB, &s.offsetA, &s.offsetB, &s.peakA, &s.peakB,
                                     0, 0.0f, 0.0f, 0.0f);
}

// Switches both boards to one of the two IF settings. Without dithering there is only the
// configured pair, and the argument has no effect.
void DeviceIfLevel::selectSetting(bool second)
{
    const bool fn = mode_ == NoiseMode::FN;
    // FN sets the centre frequency again on each selection, and before the IF offsets, because
    // this call also returns the tuning voltage to the centre if it follows
    // an_measure_setCenterFreq's scheme.
    if (fn)
        fn_measure_setCenterFreq(device_, configPNPtr->frequency);
    const int dither = fn ? configFN.ifDitherMode : configAN.ifDitherMode;
    if (dither != AN_IF_DITHER_OFF) {
        // Asks for no new row, so both settings of a run come from the row chosen at its start.
        an_measure_setIFFreqFromDitherTable(device_, dither, false, second, nullptr, nullptr);
    } else if (fn) {
        an_measure_setIFFreqOffset(device_, configFN.ifFrequencyA, configFN.ifFrequencyB, configFN.tuneVoltageA,
                                   configFN.tuneVoltageB);
    } else {
        an_measure_setIFFreqOffset(device_, configAN.ifFrequencyA, configAN.ifFrequencyB, configAN.tuneVoltageA,
                                   configAN.tuneVoltageB);
    }
}

void DeviceIfLevel::diagnosisPath()
{
    if (isBound(Automeasure_configFN_setDiagPath))
        Automeasure_configFN_setDiagPath(device_, 0.0);
}

void DeviceIfLevel::powerLow()
{
    DeviceStatusRegisters* block = noise_statusRegisters(device_);
    if (block != nullptr)
        statusregister_set(&block->registers[STATUS_QUESTIONABLE_POWER], QUESTIONABLE_POWER_LOW);
}

// Turns one measurement into dBFS levels, from the means for a continuous signal and from the
// peaks over the duty cycle for pulses: a peak of 0.05 at duty cycle 0.5 counts as 0.1, or -20
// dBFS. Pulse mode needs a duty cycle above zero. On failure the levels are not touched.
int noise_readLevels(NoiseIfLevel& io, int stage, float threshold, bool pulse, double dutyCycle, IfLevels* levels)
{
    AmStatistics s;
    const int result = io.measure(stage, threshold, &s);
    if (result != 0)
        return result;
    if (pulse) {
        levels->a = dbfs(double(s.peakA) / dutyCycle);
        levels->b = dbfs(double(s.peakB) / dutyCycle);
    } else {
        levels->a = dbfs(double(s.meanA));
        levels->b = dbfs(double(s.meanB));
    }
    return 0;
}

int noise_adjustInputAttenuation(NoiseIfLevel& io, const LevellingSettings& s)
{
    return Leveller(io, s).run();
}

// Searches the IF gain from 10 dB, one table step per pass. Each pass measures the second IF
// setting and, with dithering, the first, and judges the larger of their values. It ends when the
// next gain would exceed the limit, at the top gain, after a pass marked final, or on a device
// error, which is returned in the result.
AutoscaleResult an_autoscale(NoiseIfLevel& io, const AutoscaleSettings& s)
{
    AutoscaleResult r;
    int i = 1;
    float t = 0.0f;
    bool final = false;
    for (;;) {
        r.passes++;
        io.setGain(GAIN_DB[i]);
        io.selectSetting(true);
        r.error = io.measure(s.stage, t, &r.second);
        if (r.error != 0)
            break;
        const AmStatistics& b = r.second;
        // The weaker channel decides, plus 3 dB: means of 0.1 and 0.2 give -20 + 3 = -17 dB.
        // calcOutputArrays later subtracts this value from the trace.
        r.scaling2Db = std::min(dbfs(double(b.meanA)), dbfs(double(b.meanB))) + 3.0;
        // Starts from the second setting alone in every pass, so values of an earlier gain do not
        // influence the decision. Offsets count by magnitude.
        double maxAmpl = std::max({0.0, double(b.meanA), double(b.meanB)});
        double maxOffset = std::max({0.0, std::fabs(double(b.offsetA)), std::fabs(double(b.offsetB))});
        if (s.dithering) {
            io.selectSetting(false);
            r.error = io.measure(s.stage, t, &r.first);
            if (r.error != 0)
                break;
            const AmStatistics& a = r.first;
            r.scaling1Db = std::min(dbfs(double(a.meanA)), dbfs(double(a.meanB))) + 3.0;
            maxAmpl = std::max({maxAmpl, double(a.meanA), double(a.meanB)});
            maxOffset = std::max({maxOffset, std::fabs(double(a.offsetA)), std::fabs(double(a.offsetB))});
        } else {
            // Without dithering both results are the same measurement, so later code can use
            // either one.
            r.first = r.second;
            r.scaling1Db = r.scaling2Db;
        }
        if (s.pulse) {
            // The mean is taken over the whole period, so dividing by the duty cycle gives the
            // level within the pulse: 0.08 at duty cycle 0.1 is 0.8.
            maxAmpl /= s.dutyCycle;
            if (s.gating)
                t = float(maxAmpl) * (final ? GATE_FINAL : GATE_SEARCH);
        }
        if (maxAmpl < LOW_LEVEL)
            io.powerLow();
        if (final)
            break;
        // Too large at this gain: go one step down if there is one and measure once more. At the
        // lowest gain the extra pass runs with the gain unchanged.
        if (maxOffset + maxAmpl > FULL_SCALE_LIMIT) {
            if (i > 0) {
                // The threshold follows the signal down with the gain: from index 1 to 0 it is
                // divided by 3.162.
                t = t * GAIN_FACTOR[i - 1] / GAIN_FACTOR[i];
                i--;
            }
            final = true;
        } else if (maxAmpl * double(GAIN_FACTOR[1]) > FULL_SCALE_LIMIT) {
            // The amplitude fits now but would not fit 10 dB higher, as with 0.3 * 3.162 = 0.95. A
            // continuous signal is finished, since this pass measured it at the chosen gain; a
            // pulsed one needs one more pass for its final threshold.
            if (!s.pulse)
                break;
            final = true;
        } else if (i < GAIN_TOP) {
            t = t * GAIN_FACTOR[i] / GAIN_FACTOR[i + 1];
            i++;
        } else {
            break;
        }
    }
    r.gainIndex = i;
    r.threshold = t;
    return r;
}

// The FN gain search: the same limits as an_autoscale but always stage 3 and without pulse
// handling. The maxima are carried from pass to pass. An error returns at once, without the
// balancing at the end.
AutoscaleResult fn_autoscale(NoiseIfLevel& io, bool dithering)
{
    AutoscaleResult r;
    int i = 1;
    double maxAmpl = 0.0;
    double maxOffset = 0.0;
    for (;;) {
        r.passes++;
        io.setGain(GAIN_DB[i]);
        io.selectSetting(true);
        io.diagnosisPath();
        for (int setting = 0; setting < (dithering ? 2 : 1); setting++) {
            // The second setting is measured first, as in an_autoscale. Without dithering the
            // first record keeps its initial values.
            AmStatistics& st = setting == 0 ? r.second : r.first;
            if (setting == 1)
                io.selectSetting(false);
            r.error = io.measure(3, 0.0f, &st);
            if (r.error != 0) {
                r.gainIndex = i;
                return r;
            }
            maxAmpl = std::max({maxAmpl, double(st.meanA), double(st.meanB)});
            maxOffset = std::max({maxOffset, std::fabs(double(st.offsetA)), std::fabs(double(st.offsetB))});
        }
        if (maxAmpl < LOW_LEVEL)
            io.powerLow();
        if (maxOffset + maxAmpl > FULL_SCALE_LIMIT) {
            // One step back ends the search without another measurement, so the returned
            // statistics belong to the gain that was too large. The device must be set here
            // because no further pass does it.
            i = std::max(i - 1, 0);
            io.setGain(GAIN_DB[i]);
            break;
        }
        if (maxAmpl * double(GAIN_FACTOR[1]) > FULL_SCALE_LIMIT || i == GAIN_TOP)
            break;
        i++;
    }
    r.gainIndex = i;
    (void)io.balance(1.0f, 1.0f);
    return r;
}

// ---------------------------------------------------------------- shared

DeviceStatusRegisters* noise_statusRegisters(DeviceRecord* device)
{
    // The getter may have no implementation in a build, so it is tested before the call. Callers
    // must handle a null result.
    if (!isBound(Device_getStatusRegisters))
        return nullptr;
    return Device_getStatusRegisters(device);
}

void noise_resetRun(void)
{
    // Clears the results of the previous run under the lock readers of the results use. A point
    // count of 0 leaves nothing to hand out until the new arrays are prepared.
    MeasData& m = meas_data;
    Lock results(m.resultsMutex);
    m.spurCount = 0;
    m.lockTime = 0.0;
    m.pointCount = 0;
    m.preliminaryIterations = 0;
    m.preliminaryCorrelations = 0;
}

// Stores the result for whoever waits on the run and returns it, so every exit can be written as
// one return. It takes resultsMutex, so the caller must not hold it.
int noise_finish(int result)
{
    Lock results(meas_data.resultsMutex);
    meas_data.waitResult = result;
    return result;
}

bool noise_searchFrequency(DeviceRecord* device)
{
    for (int attempt = 0; attempt < SEARCH_TRIES; attempt++) {
        // Any result but the miss ends the search, so true does not prove a valid frequency;
        // noise_carrierAndPower checks that afterwards. Setting doFrequency asks for a new
        // detection in the next try.
        if (pn_measure_frequencySearch(device) != SEARCH_NOT_FOUND)
            return true;
        configPNPtr->doFrequency = 1;
    }
    return false;
}

// Adds one spectrum bin per offset point to the sums. The points are walked from the highest
// offset down while the stages go from the first to the last, and each stage takes the points down
// to its lower limit. The shared index k makes sure that no point is counted twice.
void noise_subsample(DeviceRecord* device, double* re, double* im, int points, int* error)
{
    const StagePlan* plan = &meas_data.stagePlan;
    const float* grid = meas_data.offsetGrid;
    const int stages = staging_stageCount(plan);
    int k = points - 1;
    for (int s = 0; s < stages && k >= 0; s++) {
        void* buffer = nullptr;
        const int32_t bytes = Device_getPhaseNoiseFdBuffer(device, s, &buffer, error);
        // Leaves at once on a failed read; points of the stages before it have already been added.
        if (error != nullptr && *error != 0)
            return;
        const Bin* bins = static_cast<const Bin*>(buffer);
        // A missing buffer or a size of zero or less counts as no bins. The points of that stage
        // are then passed over without a contribution, and the walk stays in step.
        const int count = bins != nullptr && bytes > 0 ? int(bytes / int32_t(sizeof(Bin))) : 0;
        const double fs = Device_getFdSamplingFreq(device, s);
        const double samples = double(Device_getFdSamplesCount(device, s));
        // The bins span 0 to fs / 2, so bin = offset * 2 * (samples - 1) / fs. With 1025 samples
        // an offset of fs / 4 falls on bin 512.
        const double scale = fs > 0.0 ? 2.0 * (samples - 1.0) / fs : 0.0;
        // Callers that pass an error pointer also get the stage's scaling correction;
        // subsampleFdBuffer passes none and adds the bins unscaled.
        const double factor = error != nullptr ? Device_getFdStageScalingCorrection(device, s) : 1.0;
        const bool last = s == stages - 1;
        const double low = staging_stageLow(plan, s);
        // The last stage takes everything that is left, including points below its lower limit.
        for (; k >= 0 && (last || double(grid[k]) >= low); k--) {
            if (count < 1)
                continue;
            // Adding 0.5 before the conversion rounds to the nearest bin, and the minimum keeps
            // offsets beyond the spectrum on its last bin.
            const int bin = std::min(meas_saturate<int>(double(grid[k]) * scale + 0.5), count - 1);
            re[k] += double(bins[bin].re) * factor;
            im[k] += double(bins[bin].im) * factor;
        }
    }
}

// The captures summed into the traces: correlations over the staging
// factor, at least one.
double noise_capturesSummed(int correlations)
{
    // The loop counts correlations in steps of the factor and makes one capture per step and half,
    // so 12 correlations at factor 4 are 3 captures. A factor below 1 is taken as 1 to avoid
    // dividing by zero.
    const int factor = std::max(staging_factor(&meas_data.stagePlan), 1);
    return double(std::max(1, correlations / factor));
}

// The running mean of iteration j: (j - 1) times the stored value in single
// precision, the rest in double.
float noise_blend(float stored, int iteration, double value)
{
    // Iteration 1 multiplies the old value by zero, which drops it only if it is finite. At
    // iteration 3 a stored -100 and a new -103 give (-200 - 103) / 3 = -101.
    const float previous = float(iteration - 1) * stored;
    return float((double(previous) + value) / double(iteration));
}

double noise_log10Floored(double magnitude)
{
    // A magnitude of zero ends at about -37.9 instead of minus infinity, which noise_blend would
    // carry into all later iterations.
    return std::log10(std::max(magnitude, MAGNITUDE_FLOOR));
}

// Prepares a run. The old results are already cleared when false is returned for missing status
// registers, and the caller then ends the run itself.
bool noise_beginRun(DeviceRecord* device, uint16_t clearBits, StepTime* start)
{
    resetTime();
    *start = stepTime_now();
    clearTestSet();
    noise_resetRun();
    DeviceStatusRegisters* block = noise_statusRegisters(device);
    if (block == nullptr)
        return false;
    statusregister_clear(&block->registers[STATUS_QUESTIONABLE_POWER], clearBits);
    return true;
}

bool noise_carrierAndPower(DeviceRecord* device)
{
    PnConfig* p = configPNPtr;
    // Written as a negated comparison so that NaN is rejected along with zero and negative values.
    if (!(p->frequency > 0.0)) {
        p->doFrequency = 1;
        printTime("ERROR detecting DUT frequency", 1);
        return false;
    }
    // The RF is switched off here and stays off; the caller has to enable it again once the path
    // is set.
    Device_disableRf(device);
    const ZrPower* power = Device_getPower(device);
    if (power != nullptr)
        p->power = double(*power);
    return true;
}

// Closes a run after success and failure alike: any device code becomes the one measurement error,
// the detailed code goes to the log only, and board A is selected again.
int noise_endRun(DeviceRecord* device, const char* mode, int measured, const StepTime& start)
{
    int result = 0;
    if (measured != 0) {
        printd("%s: measurement failed, device code %d\n", mode, measured);
        result = ATE_ERR_MEASUREMENT_FAILED;
    }
    Device_selectPhaseNoiseAlgBoardA(device);
    const StepTime now = stepTime_now();
    {
        // The block ends the lock before noise_finish takes the same mutex, which is not
        // recursive; without the inner scope the thread would block itself.
        Lock results(meas_data.resultsMutex);
        meas_data.lastTime =
            double((now.seconds - start.seconds) * 1000000 + (now.microseconds - start.microseconds)) / 1e6;
    }
    return noise_finish(result);
}

// Turns the current sums into the published traces. The caller holds resultsMutex. The order
// counts: the unprocessed copy first, then the spur search, then the smoothing.
void noise_publish(DeviceRecord* device, const CaptureLoopSettings& s, int iteration, int correlations)
{
    MeasData& m = meas_data;
    PnConfig* p = configPNPtr;
    m.preliminaryIterations = iteration;
    m.preliminaryCorrelations = correlations;
    if (s.mode == NoiseMode::AN)
        calcOutputArrays(s.ditherMode, iteration, correlations, s.scaling1Db, s.scaling2Db);
    else
        fn_calcOutputArrays(device, s.ditherMode, iteration, correlations, s.fs0);
    const int n = m.pointCount;
    // Taken before the smoothing calls, so powerTrace keeps the curve as it was computed.
    std::memcpy(m.powerTrace, m.pnTrace, sizeof(float) * size_t(std::max(n, 0)));
    if (p->spurOmission) {
        spur_detector_detectSpurs(device, m.pnTrace, m.offsetGrid, n);
        // The second search writes to its own list, so the imaginary trace does not overwrite the
        // spurs found on the main one.
        spur_detector_detectSpursInto(device, m.imagTrace, m.offsetGrid, n,
                                      SpurList{&imagSpurCount, imagSpurLevels, imagSpurFrequencies});
    }
    applySmoothing();
    applySmoothingImag();
    insertTestSetPowerFreq(1, p->frequency, 1, p->power);
    insertTestSetOffsets(device);
    // A request for n averages is answered once n are in; the end of the
    // run answers the rest.
    if (m.preliminaryRequested && m.preliminaryTarget <= iteration) {
        meas_publishDone(false);
        m.preliminaryRequested = 0;
    }
}

// Runs averages times correlations. Within an iteration the sums grow and are offered after each
// step; between iterations they are cleared, and the averaging goes on in the work traces. A
// device error returns its code at once, while a stop returns 0.
int noise_captureLoop(DeviceRecord* device, NoiseIfLevel& io, const CaptureLoopSettings& s)
{
    Cycle cycle(device, io, s);
    Half halves[2];
    const int count = cycle.halves(halves);
    for (int j = 1; j <= s.averages; j++) {
        bool leave = false;
        // The counter advances by the staging factor, read again at every step because it can
        // change during the run. With factor 2 and 6 correlations, c takes the values 2, 4 and 6
        // for three captures per half.
        for (int c = staging_factor(&meas_data.stagePlan); c <= s.correlations && !leave && !stopped();
             c += staging_factor(&meas_data.stagePlan)) {
            printd("   > iteration %d/%d, correlation %d/%d\n", j, s.averages, c, s.correlations);
            for (int h = 0; h < count && !leave; h++) {
                int result = cycle.prepare(halves[h]);
                if (result != 0)
                    return result;
                // Checked again after preparing, since this can take time and a capture should not
                // start after a stop. The incomplete step is then not published.
                if (stopped()) {
                    leave = true;
                    break;
                }
                result = cycle.capture();
                if (result == 0)
                    result = cycle.accumulate(halves[h]);
                if (result != 0)
                    return result;
            }
            if (!leave)
                offerPreliminary(device, s, j, c);
        }
        // Also reached after a stop, which ends only the inner loop; each remaining iteration then
        // leaves that loop at its first check.
        zeroAccumulators();
    }
    zeroAccumulators();
    return 0;
}

// ---------------------------------------------------------------- AN

int anMeasureFull(DeviceRecord* device)
{
    StepTime start;
    if (!noise_beginRun(device, QUESTIONABLE_POWER_LOW, &start))
        return noise_finish(UNDEFINED_HEADER);

    PnConfig* p = configPNPtr;
    printd("***************************** INIT: Start AN Measurement **************************\n");
    p->pointsPerDecade = 200;
    // Refused before the device is touched: automatic frequency detection and pulse mode cannot be
    // combined.
    if (p->autoFrequency && configAN.pulseEnabled) {
        printd("Error: auto frequency not allowed in pulse mode\n");
        return noise_finish(PULSE_WITH_AUTO_FREQUENCY);
    }
    p->skipPowerReading = 1;
    if (p->autoFrequency && p->doFrequency) {
        // 10 ms for the counter, set only when a detection is really due.
        const ZrTime gate = SEARCH_GATE_S;
        Device_setCounterTimeout(device, &gate);
    }
    if (!noise_searchFrequency(device)) {
        p->doFrequency = 1;
        return noise_finish(ATE_ERR_NO_SIGNAL);
    }
    if (!noise_carrierAndPower(device))
        return noise_finish(ATE_ERR_NO_SIGNAL);
    // Only updates the status bit; an overload does not stop the measurement.
    an_measure_checkPowerOverload(device, p->frequency, p->power);
    Device_setPath(device, PATH_AN);
    Device_enableRf(device);
    // Method 0 works with one channel. This has to follow Device_enableRf, which would otherwise
    // come after the switch-off.
    if (p->measurementMethod == 0)
        Device_disableRfOneChannel(device, CHANNEL_B);

    return noise_endRun(device, "AN", measureAmplitudeNoise(device), start);
}

int measureAmplitudeNoise(DeviceRecord* device)
{
    PnConfig* p = configPNPtr;
    const AnConfig& an = configAN;
    // The plan of this record: a mode switch keeps the previous mode's.
    config_staging(device);
    // Needs the plan that config_staging has just made, because the output arrays are laid out
    // from it.
    prepareOutputArrays(device, &meas_data.stagePlan);
    an_measure_setCenterFreq(device, p->frequency);
    const bool pulse = an.pulseEnabled != 0;
    const int stage = measurementStage(pulse, an.pulseRate);
    // Levelling starts from the lowest IF gain, so the attenuators are judged independently of the
    // gain an earlier run left behind; an_autoscale picks the real gain afterwards.
    Device_setLnaGain(device, 0);
    const bool dithering = an.ifDitherMode != AN_IF_DITHER_OFF;
    // The only place in the AN run that asks for a new dither row. All later selections reuse it,
    // so amplitudes and scalings stay valid for the captures.
    if (dithering)
        an_measure_setIFFreqFromDitherTable(device, an.ifDitherMode, true, true, nullptr, nullptr);
    else
        an_measure_setIFFreqOffset(device, an.ifFrequencyA, an.ifFrequencyB, an.tuneVoltageA, an.tuneVoltageB);
    an_measure_adjustInputAttenuation(device, stage, pulse, an.dutyCycle, an.compressionBackoff, an.alg4A != 0);

    DeviceIfLevel io(device, NoiseMode::AN);
    const AutoscaleResult scaled =
        an_autoscale(io, AutoscaleSettings{stage, dithering, pulse, an.dutyCycle, an.pulseGating != 0});
    if (scaled.error != 0) {
        printd("   > ERROR: AM noise autoscaling failed (%d)\n", scaled.error);
        return scaled.error;
    }
    printd("   > IF gain %u dB, threshold %g, scalings %.3f / %.3f dB\n", GAIN_DB[scaled.gainIndex],
           double(scaled.threshold), scaled.scaling1Db, scaled.scaling2Db);

    CaptureLoopSettings s;
    s.mode = NoiseMode::AN;
    s.ditherMode = an.ifDitherMode;
    s.averages = p->iterations;
    s.correlations = p->correlations;
    s.threshold = scaled.threshold;
    s.scaling1Db = scaled.scaling1Db;
    s.scaling2Db = scaled.scaling2Db;
    // Measured at the final gain for each IF setting and given back to the device by
    // Cycle::prepare when the settings alternate.
    s.amplitudes1[0] = scaled.first.meanA;
    s.amplitudes1[1] = scaled.first.meanB;
    s.amplitudes2[0] = scaled.second.meanA;
    s.amplitudes2[1] = scaled.second.meanB;
    return noise_captureLoop(device, io, s);
}

// Tunes both boards to the carrier and centres their tuning voltage. Device calls go to the board
// selected last, hence the same sequence twice; board B remains selected.
void an_measure_setCenterFreq(DeviceRecord* device, double carrierHz)
{
    ZrFrequency f;
    double2zrfreq(&carrierHz, &f);
    Device_selectPhaseNoiseAlgBoardA(device);
    Device_setFrequencyOneChannel(device, &f);
    Device_selectPnLoopMode(device, 1);
    config_setTuneIntRefVoltage(device, TUNE_CENTRE_V);
    Device_selectPhaseNoiseAlgBoardB(device);
    Device_setFrequencyOneChannel(device, &f);
    Device_selectPnLoopMode(device, 1);
    config_setTuneIntRefVoltage(device, TUNE_CENTRE_V);
}

// Moving the tuning voltage away from 7.5 V shifts the frequency by the sensitivity times the
// difference, and the offset is corrected for that. With 1e6 Hz per volt, 10 V and an IF of 50
// MHz, the offset is 50e6 - 2.5e6 = 47.5 MHz.
void an_measure_setIFFreqOffset(DeviceRecord* device, double ifA, double ifB, double tuneA, double tuneB)
{
    Device_selectPhaseNoiseAlgBoardA(device);
    Device_setTuneOutputVoltage(device, tuneA);
    const double offsetA = ifA - Device_getFmSensitivity(device) * (tuneA - TUNE_CENTRE_V);
    Device_setISFrequencyOffset(device, 1, meas_saturate<int>(offsetA));
    Device_selectPhaseNoiseAlgBoardB(device);
    Device_setTuneOutputVoltage(device, tuneB);
    const double offsetB = ifB - Device_getFmSensitivity(device) * (tuneB - TUNE_CENTRE_V);
    Device_setISFrequencyOffset(device, 2, meas_saturate<int>(offsetB));
}

// Takes one IF setting from the row in use, columns 0 to 3 for the first and 4 to 7 for the
// second, and applies it. Carriers below 65 MHz get an extra base on both frequencies: at 10 MHz
// row 0 gives 45 + 50.386 = 95.386 MHz for channel A.
void an_measure_setIFFreqFromDitherTable(DeviceRecord* device, int mode, bool newRow, bool second, double* outIfA,
                                         double* outIfB)
{
    const double carrier = configPNPtr->frequency;
    double base = 0.0;
    if (carrier < 20e6)
        base = 45e6;
    else if (carrier < 40e6)
        base = 35e6;
    else if (carrier < 60e6)
        base = 25e6;
    else if (carrier < 65e6)
        base = 20e6;

    // Every mode but the random one goes back to row 0, whether or not a new row was asked for.
    if (mode != AN_IF_DITHER_RANDOM) {
        table_row = 0;
    } else if (newRow) {
        int row = table_row;
        // Draws until the row differs from the last one, so two runs in succession never share a
        // row. This needs a table of more than one row to end.
        while (row == table_row)
            row = zrstuff_getRandomNumber(0, AN_IF_DITHER_ROWS - 1);
        table_row = row;
    }
    const double* row = AN_IF_dither_table[table_row];
    double ifA = base + row[0];
    double ifB = base + row[1];
    double tuneA = row[2];
    double tuneB = row[3];
    if (second) {
        // The second setting lies on the other side of the carrier when the carrier is above the
        // sampling rate of stage 0; otherwise both frequencies stay positive.
        const double sign = carrier > Device_getFdSamplingFreq(device, 0) ? -1.0 : 1.0;
        ifA = (base + row[4]) * sign;
        ifB = (base + row[5]) * sign;
        tuneA = row[6];
        tuneB = row[7];
    }
    an_measure_setIFFreqOffset(device, ifA, ifB, tuneA, tuneB);
    // Reported as magnitudes, without the side, and only if both pointers are given.
    if (outIfA != nullptr && outIfB != nullptr) {
        *outIfA = std::fabs(ifA);
        *outIfB = std::fabs(ifB);
    }
}

int an_measure_getIFAmplitude(DeviceRecord* device, int stage, float threshold, bool pulse, double dutyCycle,
                              double* levelA, double* levelB)
{
    DeviceIfLevel io(device, NoiseMode::AN);
    IfLevels levels;
    const int result = noise_readLevels(io, stage, threshold, pulse, dutyCycle, &levels);
    if (result == 0) {
        *levelA = levels.a;
        *levelB = levels.b;
    }
    return result;
}

// Gathers the levelling settings from the arguments and the global records; the carrier comes from
// the current configuration, so it must be known before this call.
int an_measure_adjustInputAttenuation(DeviceRecord* device, int stage, bool pulse, double dutyCycle,
                                      double backoffDb, bool alg4A)
{
    DeviceIfLevel io(device, NoiseMode::AN);
    LevellingSettings s;
    s.stage = stage;
    s.pulse = pulse;
    s.dutyCycle = dutyCycle;
    s.backoffDb = backoffDb;
    s.alg4A = alg4A;
    // Channel B is judged by the AN record's method, also for FN.
    s.channelB = configAN.configPN.measurementMethod != 0;
    s.carrierHz = configPNPtr->frequency;
    return noise_adjustInputAttenuation(io, s);
}

void subsampleFdBuffer(DeviceRecord* device, double* re, double* im, int points)
{
    noise_subsample(device, re, im, points, nullptr);
}

// Converts the sums into dB traces and blends them into the work traces. For example, a sum of
// 4e-12 over 4 captures is 1e-12 or -120 dB, and a scaling of -17 dB makes it -103.
void calcOutputArrays(int ditherMode, int iteration, int correlations, double scaling1Db, double scaling2Db)
{
    MeasData& m = meas_data;
    const double n = noise_capturesSummed(correlations);
    const double nDb = 10.0 * std::log10(n);
    const double* acc1 = m.accumulators[0];
    const double* acc2 = m.accumulators[1];
    const double* acc3 = m.accumulators[2];
    const double* acc4 = m.accumulators[3];
    const bool dithering = ditherMode != AN_IF_DITHER_OFF;
    for (int i = 0; i < m.pointCount; i++) {
        const double x1 = std::sqrt(acc1[i] * acc1[i] + acc2[i] * acc2[i]);
        double main = 10.0 * noise_log10Floored(x1 / n) - scaling1Db;
        // The imaginary trace uses the imaginary sum alone, whereas the main trace uses the
        // magnitude of both parts.
        double imag = 10.0 * noise_log10Floored(std::fabs(acc2[i]) / n) - scaling1Db;
        if (dithering) {
            const double x2 = std::sqrt(acc3[i] * acc3[i] + acc4[i] * acc4[i]);
            // The lower of the two settings wins at each point, so a peak that appears in only one
            // of them does not reach the trace. Each side has its own scaling; the number of
            // captures is common and taken off afterwards.
            main = std::min(10.0 * noise_log10Floored(x1) - scaling1Db, 10.0 * noise_log10Floored(x2) - scaling2Db) - nDb;
            imag = std::min(10.0 * noise_log10Floored(std::fabs(acc2[i])) - scaling1Db,
                            10.0 * noise_log10Floored(std::fabs(acc4[i])) - scaling2Db) -
                   nDb;
        }
        m.workTrace1[i] = noise_blend(m.workTrace1[i], iteration, main);
        m.workTrace2[i] = noise_blend(m.workTrace2[i], iteration, imag);
    }
    const size_t bytes = sizeof(float) * size_t(std::max(m.pointCount, 0));
    // Publishing works on these copies. Smoothing them leaves the work traces as they are, and the
    // next blend continues from unsmoothed values.
    std::memcpy(m.pnTrace, m.workTrace1, bytes);
    std::memcpy(m.imagTrace, m.workTrace2, bytes);
}

// Clears the bit before testing, so a power back within the limit does not leave an old overload
// standing. The carrier argument is not used.
int an_measure_checkPowerOverload(DeviceRecord* device, double, double powerDbm)
{
    DeviceStatusRegisters* block = noise_statusRegisters(device);
    if (block == nullptr)
        return UNDEFINED_HEADER;
    StatusRegister* power = &block->registers[STATUS_QUESTIONABLE_POWER];
    statusregister_clear(power, QUESTIONABLE_POWER_OVERLOAD);
    if (powerDbm > POWER_OVERLOAD_DBM)
        statusregister_set(power, QUESTIONABLE_POWER_OVERLOAD);
    return 0;
}

int an_measure_getSpectrumData(DeviceRecord*, float** data)
{
    // The trace and its point count belong together; after noise_resetRun the count is 0 until a
    // new run prepares its arrays.
    return meas_handOut(meas_data.pnTrace, meas_data.pointCount, data);
}

int an_measure_getSpectrumImagData(DeviceRecord*, float** data)
{
    return meas_handOut(meas_data.imagTrace, meas_data.pointCount, data);
}

int an_measure_getSpectrumPowerData(DeviceRecord*, float** data)
{
    // The main trace as it was before smoothing, copied by noise_publish.
    return meas_handOut(meas_data.powerTrace, meas_data.pointCount, data);
}

int an_measure_getSpectrumFreq(DeviceRecord*, float** data)
{
    return meas_handOut(meas_data.offsetGrid, meas_data.pointCount, data);
}

int an_measure_get_amplitudes(DeviceRecord* device, float* amplitudeA, float* amplitudeB, float* offsetA,
                              float* offsetB, float* peakA, float* peakB, int stage, float threshold)
{
    // Zero amplitudes make the device call measure instead of using given values, and the
    // remaining outputs start from a defined value. Null pointers are skipped here but still
    // passed on.
    for (float* out : {amplitudeA, amplitudeB, offsetA, offsetB, peakA, peakB})
        if (out != nullptr)
            *out = 0.0f;
    return Device_AMNoiseAutoscaling(device, amplitudeA, amplitudeB, offsetA, offsetB, peakA, peakB, stage,
                                     threshold, 0.0f, 0.0f);
}

/*
 * Answers the soft core's measurement items with data computed from the DUT model. List items
 * build up routing, path, stage and filter settings; fetch items turn these settings into a
 * spectrum, statistics or counter reading, work out when it would be ready and queue it on the
 * sample device or as a core reply. The handlers are bound through one table, which also passes
 * the triggered capture and the continuous counter to their own modules. Settings live in one
 * mutex-guarded object. A stage must have received its correlations before it is fetched, and
 * attach must come before any item for the generation to be right.
 */
#include "sim/adfpga_streams.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "sim/adfpga_core.h"
#include "sim/adfpga_cntr.h"
#include "sim/adfpga_fvst.h"
#include "sim/dut_model.h"
#include "sim/model_text.h"
#include "sim/ssc_device.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr int kStages = 9;
// Sampling rates in Hz. Stage 0 holds 0 because its rate depends on the generation; read the table
// through stageRate, or a division by the entry gives infinity.
constexpr double kStageRates[kStages] = {0, 12.5e6, 1.25e6, 125e3, 12.5e3, 1250, 125, 12.5, 1.25};
// Bins when no length was given. A 0 means the stage has no default and needs a "stage%dl%d" item
// before a fetch.
constexpr uint32_t kHardwareBins[kStages] = {4096, 512, 512, 512, 0, 0, 0, 0, 0};
constexpr uint32_t kGeneration1Bins = 512;  // stages 0 to 5
// The offsets of stages 0 to 2 act through these divisors.
constexpr double kOffsetDivisors[3] = {1.0, 1.3114, 6.8791};
constexpr double kFullScale = 32768.0;

// The list part is rebuilt by "muxr" and by a boot. The knobs (timeScale to counterLimit) outlive
// both and return to their defaults only on attach.
struct Streams {
    std::mutex mutex;
    int generation = 0;  // 0: not attached
    AdfpgaStreamState list{};
    int64_t t0Ns = 0;  // the last "muxe"
    // counter 0 and the ADC counter
    uint32_t gate = 0;
    // Start of the gate. The gate itself is a number of base-rate clocks, so elapsed time is
    // multiplied by the base rate before the two are compared.
    int64_t gateFromNs = 0;
    bool adcCounter = false;
    int64_t adcCounterFromNs = 0;
    // settings
    double timeScale = 0.0;
    int64_t latencyNs = 50'000;
    float dc[2] = {};
    // A negative value means the peak is computed from the DUT; 0 or more replaces it, so 0 is a
    // valid forced peak.
    float peak[2] = {-1.0f, -1.0f};
    double counterLimit = 0.0;
    std::vector<std::string> anomalies;
};
Streams streams;

__attribute__((format(printf, 1, 2))) void anomaly(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    streams.anomalies.push_back(sim_vformat(format, ap));
    va_end(ap);
}

// Zeroing alone would not do: a scale of 0 would blank the AM spectra, so both scales go back to
// 1.
void clearList(AdfpgaStreamState& list)
{
    list = AdfpgaStreamState{};
    list.scale[0] = list.scale[1] = 1.0f;
    list.stageMode = 'n';
}

double baseRate()
{
    return streams.generation == 1 ? 125e6 : 250e6;
}

double stageRate(int stage)
{
    return stage == 0 ? baseRate() : kStageRates[stage];
}

// The length item counts samples, two for each bin: a length of 1024 gives 512 bins. An explicit
// length wins over the generation's default. The caller holds the mutex.
uint32_t binsOf(int stage)
{
    const AdfpgaStageState& st = streams.list.stages[stage];
    if (st.length != 0)
        return st.length / 2;
    if (streams.generation == 1)
        return stage < 6 ? kGeneration1Bins : 0;
    return kHardwareBins[stage];
}

int64_t nowNs()
{
    return platform_realtime_ns();
}

// A missing argument reads as 0, as does text without leading digits, so handlers need no check of
// their own.
long argInt(const std::vector<std::string>& args, size_t i)
{
    return i < args.size() ? strtol(args[i].c_str(), nullptr, 10) : 0;
}

double argDouble(const std::vector<std::string>& args, size_t i)
{
    return i < args.size() ? strtod(args[i].c_str(), nullptr) : 0.0;
}

// Gives -1 for a stage outside 0 to 8; callers must test for it before indexing the stage array.
int stageArg(const std::vector<std::string>& args)
{
    const long stage = argInt(args, 0);
    return stage >= 0 && stage < kStages ? int(stage) : -1;
}

// The ADC a channel of the soft core carries.
int adcOf(int channel)
{
    // Unrouted, channel 0 carries ADC 0 and channel 1 carries ADC 1. Each flag swaps one channel
    // only, so both channels can end up on the same ADC.
    if (channel == 0)
        return streams.list.aFromB ? 1 : 0;
    return streams.list.bFromA ? 0 : 1;
}

// A channel's amplitude factor at a stage: 4^L for each level up to it,
// and the AM path's scale.
double amplitudeFactor(int channel, int stage)
{
    // Levels add up along the chain. With level 1 at stages 1 and 2, the factor is 1 at stage 0, 4
    // at stage 1 and 16 from stage 2 on.
    int levels = 0;
    for (int j = 0; j <= stage; j++)
        levels += streams.list.stages[j].level[channel];
    double f = std::pow(4.0, levels);
    if (streams.list.path == AdfpgaPath::Am)
        f *= streams.list.scale[channel];
    return f;
}

// Bytes out over the sample device at a time; a reply larger than the armed
// transfer is an anomaly (and cut, as the device delivers no more).
void send(const void* bytes, size_t n, int64_t dueNs, const char* what)
{
    const SscDeviceRecord device = ssc_device_record();
    if (!device.armed)
        return;  // lost, as on the wire
    if (n > device.announced) {
        anomaly("%s: reply of %zu bytes for a transfer of %u", what, n, device.announced);
        n = device.announced;
    }
    ssc_device_pushAt(bytes, n, dueNs);
}

// ---- the list

void onReset(std::string_view, const std::vector<std::string>&, void*)
{
    dutModel_reloadIfChanged();  // a test may have changed the DUT meanwhile
    Lock lock(streams.mutex);
    clearList(streams.list);
}

// The path is a template argument because a handler is a plain function pointer; each instance
// becomes its own row in the table. The routing, scale, offset and level handlers use the same
// trick for the channel.
template <AdfpgaPath Path>
void onPath(std::string_view, const std::vector<std::string>&, void*)
{
    Lock lock(streams.mutex);
    streams.list.path = Path;
}

template <int Channel, bool Other>
void onRoute(std::string_view, const std::vector<std::string>&, void*)
{
    Lock lock(streams.mutex);
    (Channel == 0 ? streams.list.aFromB : streams.list.bFromA) = Other;
}

void onClose(std::string_view, const std::vector<std::string>&, void*)
{
    Lock lock(streams.mutex);
    // Stage data is timed from here, not from the fetch, so time the firmware spends between
    // closing the list and fetching counts as measuring time.
    streams.t0Ns = nowNs();
}

void onGating(std::string_view, const std::vector<std::string>&, void*)
{
    Lock lock(streams.mutex);
    streams.list.gating = true;
}

void onGateTime(std::string_view, const std::vector<std::string>& args, void*)
{
    Lock lock(streams.mutex);
    streams.list.gateTime = float(argDouble(args, 0));
}

template <int Channel>
void onScale(std::string_view, const std::vector<std::string>& args, void*)
{
    Lock lock(streams.mutex);
    streams.list.scale[Channel] = float(argDouble(args, 0));
}

void onStageMode(std::string_view, const std::vector<std::string>& args, void*)
{
    Lock lock(streams.mutex);
    streams.list.stageMode = args.empty() || args[0].empty() ? 'n' : args[0][0];
    // Forces each stage to be set up again, while offsets and levels stay, as they come from
    // separate "filt" items.
    for (AdfpgaStageState& st : streams.list.stages) {
        st.setUp = false;
        st.length = 0;
        st.correlations = 0;
    }
}

void onStageLength(std::string_view, const std::vector<std::string>& args, void*)
{
    const int stage = stageArg(args);
    Lock lock(streams.mutex);
    // A negative length is clamped to 0, which selects the default number of bins again.
    if (stage >= 0)
        streams.list.stages[stage].length = uint32_t(std::max(0L, argInt(args, 1)));
}

void onStageCorrelations(std::string_view, const std::vector<std::string>& args, void*)
{
    const int stage = stageArg(args);
    Lock lock(streams.mutex);
    if (stage >= 0) {
        // Marks the stage as fetchable even if the count is 0; the fetch tests this flag and not
        // the count.
        streams.list.stages[stage].setUp = true;
        streams.list.stages[stage].correlations = uint32_t(std::max(0L, argInt(args, 1)));
    }
}

template <int Channel>
void onOffset(std::string_view, const std::vector<std::string>& args, void*)
{
    const int stage = stageArg(args);
    Lock lock(streams.mutex);
    if (stage >= 0)
        streams.list.stages[stage].offset[Channel] = float(argDouble(args, 1));
}

template <int Channel>
void onLevel(std::string_view, const std::vector<std::string>& args, void*)
{
    const int stage = stageArg(args);
    Lock lock(streams.mutex);
    if (stage >= 0)
        streams.list.stages[stage].level[Channel] = int(argInt(args, 1));
}

void onAbort(std::string_view, const std::vector<std::string>&, void*)
{
    ssc_device_drop();
}

// "dmafi" also ends the triggered capture's wait for its trigger.
void onTriggeredAbort(std::string_view item, const std::vector<std::string>& args, void* user)
{
    onAbort(item, args, user);
    adfpgaFvst_onAbort(item, args, user);
}

// ---- stages

// The stage's sampling time and the soft core's own transform time.
double stageSeconds(int stage, uint32_t bins, uint32_t k)
{
    const double fs = stageRate(stage);
    if (streams.generation == 1)
        return 2.0 * bins * k / fs;
    const double p = 2.0 * bins * k;
    double t = p / fs;
    // From stage 4 on, further transforms cost one new block per three. At stage 4 with 512 bins
    // and k 7, (7 - 1) / 3 + 1 is 3 blocks of 0.08192 s, so 0.24576 s and not 0.57344 s. The k > 1
    // test also keeps k - 1 from wrapping at 0.
    if (stage > 3 && k > 1)
        t = (2.0 * bins / fs) * double((k - 1) / 3 + 1);
    if (stage == 0)
        t *= 2;
    // A size other than the stage's default costs 10 microseconds more per sample. The stage 4
    // example has 7168 samples, which adds 0.07168 s. Stages without a default always pay this.
    if (bins != kHardwareBins[stage])
        t += p / 100000;
    return t;
}

void onStageFetch(std::string_view item, const std::vector<std::string>& args, void*)
{
    const int stage = stageArg(args);
    if (stage < 0)
        return;
    // Filled under the lock and used after it, so the spectrum is computed without blocking the
    // other handlers.
    uint32_t bins, k;
    double fs, factor;
    DutSpectrumMode mode;
    AdfpgaPath path;
    int64_t due;
    {
        Lock lock(streams.mutex);
        const AdfpgaStageState& st = streams.list.stages[stage];
        bins = binsOf(stage);
        if (!st.setUp || bins == 0) {
            anomaly("\"%.*s\": stage %d is not set up", int(item.size()), item.data(), stage);
            return;
        }
        const SscDeviceRecord device = ssc_device_record();
        // A bin is two 4-byte floats, so 512 bins need a transfer of 4096 bytes. A mismatch is
        // only recorded; send still delivers up to the announced size.
        if (device.armed && device.announced != bins * 8)
            anomaly("\"%.*s\": %u bins fetched into a transfer of %u bytes", int(item.size()), item.data(), bins,
                    device.announced);
        k = st.correlations;
        fs = stageRate(stage);
        const int a = adcOf(0), b = adcOf(1);
        // Different ADCs give a cross spectrum; the same ADC on both channels gives that ADC's own
        // spectrum.
        mode = a != b ? DutSpectrumMode::Cross : a == 0 ? DutSpectrumMode::ChannelA : DutSpectrumMode::ChannelB;
        // A spectrum is a product of both channels, so their factors multiply: one level on each
        // gives 4 * 4 = 16.
        factor = amplitudeFactor(0, stage) * amplitudeFactor(1, stage);
        path = streams.list.path;
        const DutSettings dut = dutModel_settings();
        // A failing path sends nothing: the transfer times out.
        if ((path == AdfpgaPath::Am && dut.failAm) || (path == AdfpgaPath::Fm && dut.failFm))
            return;
        const double delay = dut.captureDelayS;
        // The later of two times: the measurement's end counted from "muxe", and the earliest
        // possible reply. At the default time scale of 0 and without a capture delay the first
        // lies in the past, so the latency decides.
        due = std::max(streams.t0Ns + int64_t((delay + streams.timeScale * stageSeconds(stage, bins, k)) * 1e9),
                       nowNs() + streams.latencyNs);
    }
    // Two floats per bin, the same layout the size check above assumes.
    std::vector<float> out(2 * size_t(bins));
    if (path == AdfpgaPath::Am)
        dutModel_amStageSpectrum(mode, int(bins), k, fs, out.data());
    else if (path == AdfpgaPath::Fm)
        dutModel_fmStageSpectrum(mode, int(bins), k, fs, stageRate(0), out.data());
    else if (mode == DutSpectrumMode::ChannelB)
        // Only the spectrum mode routes channel B alone: its IF spectrum at
        // the conversion frequency the synthesiser's model decodes.
        dutModel_spectrumPathBins(int(bins), fs, dutModel_spectrumConversionHz(1), out.data());
    else
        dutModel_stageSpectrum(mode, int(bins), k, fs, out.data());
    // Skipped at a factor of 1, which leaves the model's values untouched.
    if (factor != 1.0)
        for (float& v : out)
            v = float(v * factor);
    send(out.data(), out.size() * sizeof(float), due, "stage");
}

// ---- statistics

float peakOf(int channel)
{
    // A forced peak is returned as it is, without the cap at 1 applied below.
    if (streams.peak[channel] >= 0)
        return streams.peak[channel];
    const int adc = adcOf(channel);
    const double sigma = dutModel_noiseSigma(adc);
    // The FM path takes the IF whatever the loop does.
    const bool quiet = streams.list.path != AdfpgaPath::Fm && dutModel_locked(adc);
    const double peak = quiet ? 3 * sigma : dutModel_amplitude(adc) + 3 * sigma;
    return float(std::min(1.0, peak / kFullScale));
}

// The mean, second figure and maximum of a channel at a stage. The AM path
// gives the AM level alone (its scales act on the spectra only); the
// phase-noise path the DUT's DC offset, the FM path the discriminator's
// mean for the IF, both with the offsets of the stages up to this one.
void statisticsOf(int channel, int stage, float* record)
{
    const int adc = adcOf(channel);
    if (streams.list.path == AdfpgaPath::Am) {
        // Returns before offsets, levels and the forced DC and peak values, so none of them show
        // in AM statistics.
        const double a = dutModel_amLevel(adc);
        record[0] = float(a);
        record[1] = float(a / 2);
        record[2] = float(a);
        return;
    }
    double mean = streams.dc[channel];
    // The test's DC value is added to the model's mean and does not replace it.
    mean += streams.list.path == AdfpgaPath::Fm ? dutModel_fmMean(adc) : dutModel_settings().dcOffset[adc];
    // Each stage's offset acts on it and the later stages.
    for (int j = 0; j <= stage; j++)
        mean += streams.list.stages[j].offset[channel] * (j < 3 ? kOffsetDivisors[j] : 1.0);
    // Multiplied after peakOf has applied its cap, so with levels set the reported peak can be
    // greater than 1.
    const double peak = peakOf(channel) * amplitudeFactor(channel, stage);
    record[0] = float(mean);
    record[1] = float(peak / 2);  // the second figure: half the peak
    record[2] = float(peak);
}

void onStatistics(std::string_view, const std::vector<std::string>& args, void*)
{
    const int stage = stageArg(args);
    if (stage < 0)
        return;
    // Three floats per channel, channel 0 first; the loop below writes channel 1 at index 3.
    float record[6];
    int64_t due;
    {
        Lock lock(streams.mutex);
        for (int x = 0; x < 2; x++)
            statisticsOf(x, stage, record + 3 * x);
        // The time of 100 samples at the stage's rate, but never less than the latency. At stage 3
        // and time scale 1 that is 100 / 125000 s, or 0.8 ms, well above the default 50
        // microseconds.
        due = nowNs() + std::max(streams.latencyNs, int64_t(streams.timeScale * 100 / stageRate(stage) * 1e9));
    }
    send(record, sizeof record, due, "statistics");
}

// ---- counters

double counterInput(int channel)
{
    // Without a limit from a test the counter's limit is half the base rate: 62.5 MHz for
    // generation 1, 125 MHz otherwise.
    const double limit = streams.counterLimit > 0 ? streams.counterLimit : baseRate() / 2;
    return dutModel_counterInputHz(channel, limit);
}

void onGate(std::string_view, const std::vector<std::string>& args, void*)
{
    Lock lock(streams.mutex);
    // "freq0%d" carries the gate alone, "freq%d%u" the counter first.
    streams.gate = uint32_t(strtoul(args.back().c_str(), nullptr, 10));
    // Each gate item restarts the measurement, even with an unchanged gate.
    streams.gateFromNs = nowNs();
}

void onCounterStatus(std::string_view, const std::vector<std::string>&, void*)
{
    Lock lock(streams.mutex);
    // Judged at the time the reply becomes readable, hence the added latency. A gate of 250000 at
    // 250 MHz is over after 1 ms.
    const double passed = (nowNs() + streams.latencyNs - streams.gateFromNs) * 1e-9 * baseRate();
    // Without an input signal the gate never finishes, so the firmware keeps reading "0".
    const bool done = passed >= streams.gate && counterInput(0) > 0;
    adfpga_core_setReply(done ? "1" : "0", streams.latencyNs);
}

void onCounterResult(std::string_view, const std::vector<std::string>&, void*)
{
    Lock lock(streams.mutex);
    const double fc = counterInput(0), fs = baseRate();
    // Whole signal periods within the gate, then their duration in half sample clocks. At 10 MHz
    // input, gate 250000 and 250 MHz, signal is 10000 and count is 2 * 250e6 * 10000 / 10e6 =
    // 500000, sent in hex as "2710 7a120>".
    const double signal = std::floor(fc * streams.gate / fs);
    const double count = fc > 0 ? std::round(2 * fs * signal / fc) : 0.0;
    char text[48];
    // Count is capped first because converting a double beyond the unsigned range is undefined.
    snprintf(text, sizeof text, "%x %x>", unsigned(signal), unsigned(std::min(count, 4294967295.0)));
    adfpga_core_setReply(text, streams.latencyNs);
}

void onAdcCounter(std::string_view item, const std::vector<std::string>&, void*)
{
    Lock lock(streams.mutex);
    // Serves both "freqae" and "freqad": any item but the first stops the counter, after which
    // readings are zero.
    streams.adcCounter = item == "freqae";
    streams.adcCounterFromNs = nowNs();
}

// "freqad" stops the ADC counters and the continuous counter alike.
void onCountersStop(std::string_view item, const std::vector<std::string>& args, void* user)
{
    onAdcCounter(item, args, user);
    adfpgaCntr_onStop(item, args, user);
}

// A snapshot of the counts since "freqae": the whole signal periods, and
// the sample clocks up to the end of the last of them (the gated counter
// above counts the same way), so the reading is as fine as the sample
// clock and not one signal period coarse. Before the first period ends the
// clocks run on their own.
void onAdcCounterReading(std::string_view, const std::vector<std::string>&, void*)
{
    char text[64] = {};
    int64_t due;
    {
        Lock lock(streams.mutex);
        // Counted up to when the reply is readable.
        due = nowNs() + streams.latencyNs;
        const double passed = streams.adcCounter ? (due - streams.adcCounterFromNs) * 1e-9 : 0.0;
        unsigned n[2] = {}, c[2] = {};
        for (int x = 0; x < 2; x++) {
            const double fc = counterInput(x);
            // A channel without a signal keeps 0 for both counts, which also avoids a division by
            // zero.
            if (fc > 0) {
                const double periods = std::min(std::floor(passed * fc), 4294967295.0);
                // For 3 Hz after 0.5 s at 250 MHz, one period has ended and the clocks are
                // round(250e6 / 3) = 83333333, not the 125000000 that have passed.
                const double clocks = periods > 0 ? std::round(periods * baseRate() / fc) : std::floor(passed * baseRate());
                c[x] = unsigned(std::min(clocks, 4294967295.0));
                n[x] = unsigned(periods);
            }
        }
        snprintf(text, sizeof text, "*%u,%u,%u,%u", n[0], c[0], n[1], c[1]);
    }
    // Sends the whole 64-byte buffer, so the text arrives padded with NULs. The longest text, four
    // ten-digit numbers with their separators, is 44 characters and fits.
    send(text, sizeof text, due, "freqag");
}

struct Row {
    const char* form;
    AdfpgaItemHandler handler;
};
// Binds item forms to handlers. A form's text must match the core's vocabulary exactly, as it is
// looked up by text. Which form an item fits is decided by the core, so the order of rows here
// does not matter.
constexpr Row kRows[] = {
    {"muxr", onReset},
    {"muxsf", onPath<AdfpgaPath::Fm>},
    {"muxsa", onPath<AdfpgaPath::Am>},
    {"muxax0", onRoute<0, false>},
    {"muxax1", onRoute<0, true>},
    {"muxbx0", onRoute<1, false>},
    {"muxbx1", onRoute<1, true>},
    {"muxe", onClose},
    {"muxme", onGating},
    {"muxmt%f", onGateTime},
    {"muxas%8.6f", onScale<0>},
    {"muxbs%8.6f", onScale<1>},
    {"stage#%c", onStageMode},
    {"stage%dl%d", onStageLength},
    {"stage%d%d", onStageCorrelations},
    {"stage%df", onStageFetch},
    {"stagea", onAbort},
    {"dmafi", onTriggeredAbort},
    {"dmafan%d", adfpgaFvst_onSetting},
    {"dmafbn%d", adfpgaFvst_onSetting},
    {"dmafar%d", adfpgaFvst_onSetting},
    {"dmafbr%d", adfpgaFvst_onSetting},
    {"dmaft%d", adfpgaFvst_onSetting},
    {"dmaflh%f", adfpgaFvst_onSetting},
    {"dmafll%f", adfpgaFvst_onSetting},
    {"deca%c", adfpgaFvst_onSetting},
    {"decb%c", adfpgaFvst_onSetting},
    {"dmafao%u", adfpgaFvst_onSetting},
    {"dmafbo%u", adfpgaFvst_onSetting},
    {"dmafs", adfpgaFvst_onStart},
    {"dmafr", adfpgaFvst_onWaitTrigger},
    {"dmaf%cd%d", adfpgaFvst_onData},
    {"filt%dao%8.6f", onOffset<0>},
    {"filt%dbo%8.6f", onOffset<1>},
    {"filt%dal%d", onLevel<0>},
    {"filt%dbl%d", onLevel<1>},
    {"bfifo%dm100", onStatistics},
    {"freq0%d", onGate},
    {"freq%d%u", onGate},
    {"freq%dg", onCounterStatus},
    {"freq%dr", onCounterResult},
    {"freqae", onAdcCounter},
    {"freqad", onCountersStop},
    {"freqag", onAdcCounterReading},
    {"freqac%d:%d", adfpgaCntr_onStart},
    {"freqat", adfpgaCntr_onStatus},
    {"freqap", adfpgaCntr_onFetch},
    {"ddcfe", adfpgaCntr_onOption},
    {"ddcd%d", adfpgaCntr_onOption},
};

// Passing a null handler detaches the row, so attach and release walk the same table and cannot
// get out of step.
void setHandlers(bool on)
{
    for (const Row& row : kRows)
        adfpga_core_setHandler(row.form, on ? row.handler : nullptr);
}

}  // namespace

// State is reset before the handlers are installed, so the first item already meets the new
// generation and an empty list. Knobs set earlier are lost; tests set them after attaching.
void adfpgaStreams_attach(int generation)
{
    {
        Lock lock(streams.mutex);
        streams.generation = generation;
        clearList(streams.list);
        streams.t0Ns = nowNs();
        streams.gate = 0;
        streams.adcCounter = false;
        streams.timeScale = 0.0;
        streams.latencyNs = 50'000;
        streams.dc[0] = streams.dc[1] = 0.0f;
        streams.peak[0] = streams.peak[1] = -1.0f;
        streams.counterLimit = 0.0;
        streams.anomalies.clear();
    }
    adfpgaCntr_reset();
    adfpgaFvst_reset();
    setHandlers(true);
}

// Handlers go first, so no new item is dispatched here while the generation is being cleared.
void adfpgaStreams_release(void)
{
    setHandlers(false);
    Lock lock(streams.mutex);
    streams.generation = 0;
}

// Drops what the firmware had set up but keeps the generation, the handlers and the tests' knobs.
// The other two modules are called before the lock is taken.
void adfpgaStreams_boot(void)
{
    adfpgaCntr_onStop("", {}, nullptr);
    adfpgaFvst_boot();
    Lock lock(streams.mutex);
    clearList(streams.list);
    streams.gate = 0;
    streams.adcCounter = false;
}

void adfpgaStreams_setTimeScale(double scale)
{
    Lock lock(streams.mutex);
    streams.timeScale = scale;
}

void adfpgaStreams_setReplyLatency(int64_t ns)
{
    Lock lock(streams.mutex);
    streams.latencyNs = ns;
}

void adfpgaStreams_setDcOffset(int channel, float offset)
{
    Lock lock(streams.mutex);
    // Any channel number other than 1 means channel 0, so the index stays within the array.
    streams.dc[channel == 1 ? 1 : 0] = offset;
}

void adfpgaStreams_setPeak(int channel, float peak)
{
    Lock lock(streams.mutex);
    streams.peak[channel == 1 ? 1 : 0] = peak;
}

void adfpgaStreams_setCounterLimit(double hz)
{
    Lock lock(streams.mutex);
    // Zero or a negative value restores the limit of half the base rate.
    streams.counterLimit = hz;
}

AdfpgaStreamState adfpgaStreams_state(void)
{
    Lock lock(streams.mutex);
    return streams.list;
}

// Gives 0 both for a stage out of range and for one without a length or default.
uint32_t adfpgaStreams_stageBins(int stage)
{
    Lock lock(streams.mutex);
    return stage >= 0 && stage < kStages ? binsOf(stage) : 0;
}

std::vector<std::string> adfpgaStreams_takeAnomalies(void)
{
    // The triggered capture's entries come first, so the result is grouped by module and not in
    // order of time. Both lists are emptied, and a second call returns just what was added since.
    std::vector<std::string> out = adfpgaFvst_takeAnomalies();
    Lock lock(streams.mutex);
    out.insert(out.end(), streams.anomalies.begin(), streams.anomalies.end());
    streams.anomalies.clear();
    return out;
}

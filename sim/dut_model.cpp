/*
 * Simulates a device under test seen by two measuring channels: settings, supply and tuning
 * voltages and channel states go in; reference, beat, lock, samples and noise spectra come out.
 * One model sits behind one mutex, which the public functions take and the rule helpers expect to
 * be held. Derived values are computed on demand, but the lock flag is kept and depends on the
 * order of edits. Random draws come from the seed and call counters, so the same calls after a
 * reset give the same numbers. Spectrum draws work on a copy, outside the mutex.
 */
#include "sim/dut_model.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <atomic>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

#include "platform/instrument_paths.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kLevelMin = -250.0;
constexpr double kLevelMax = 0.0;
// The loop capacitors by number.
constexpr double kCapacitorF[] = {0.0, 10e-9, 47e-9, 2.2e-6, 9.4e-6};

// The locked flag is history, not a derived value: relock updates it when the channel changes, and
// the other rules read it through lockedOf.
struct Channel {
    DutChannelState state;
    // NAN stands for no override, which leaves 0 usable as a forced frequency.
    double fxOverride = NAN;
    double sOverride = NAN;
    bool locked = false;
};

// One analog board's DUT tune output.
struct TuneOutput {
    bool on = false;
    double volts = 0.0;
};

struct Model {
    std::mutex mutex;
    DutSettings settings = dutModel_defaultSettings();
    Channel channels[DUT_CHANNELS];
    // Mixed into the key of each spectrum draw, so successive draws differ; a reset returns it to
    // 0 and the sequence starts again.
    uint64_t draws = 0;     // spectrum calls so far
    uint64_t readings = 0;  // tune readings so far
    double supplyVolts[DUT_SUPPLY_OUTPUTS] = {};
    TuneOutput tuneOutputs[DUT_CHANNELS];
};

Model& model()
{
    // Built at the first call, so the model is ready even if another static initialiser asks for
    // it.
    static Model m;
    return m;
}

// Counts the changes of settings and channels, so a sampler cached by a
// reader knows when to take a fresh snapshot.
std::atomic<uint64_t> changes{1};

// Declared before the lock in each setter, so it is destroyed after it: the count rises when the
// change is in place and the mutex is free. Counting first would let a reader store the old state
// under the new count and keep using it.
struct Changed {
    ~Changed() { changes.fetch_add(1, std::memory_order_release); }
};

int clampChannel(int x)
{
    // Numbers other than 1 mean channel 0, so the result can index the channel arrays directly.
    return x == 1 ? 1 : 0;
}

// Runs a rule on one channel under the model's lock.
template <typename Rule>
auto onChannel(int x, Rule rule)
{
    // The rule runs with the mutex held and must not call a public function of the model, which
    // would lock it a second time. The plain auto return type makes the result a copy, so no
    // reference leaves the lock.
    Model& m = model();
    Lock lock(m.mutex);
    x = clampChannel(x);
    return rule(m.settings, x, m.channels[x]);
}

// ---- the tunable carrier (model lock held)

double tuneInputOf(const Model& m)
{
    // The first board with its output on decides; the second board's voltage counts only while the
    // first is off.
    for (const TuneOutput& out : m.tuneOutputs)
        if (out.on)
            return out.volts;
    return 0.0;
}

// f_d of the model's settings at this moment.
double carrierOf(const DutSettings& s)
{
    // Tune and supply voltages come from the live model whatever settings are passed, so the mutex
    // must be held and a snapshot is not enough. At 1 GHz with 1 MHz/V and 2 V of tuning, plus 1
    // kHz/V of pushing and 5 V on the first supply, the carrier is 1.002005 GHz.
    const Model& m = model();
    return s.frequencyHz + s.vcoHzPerV * tuneInputOf(m) + s.pushingHzPerV * m.supplyVolts[0];
}

// ---- the channel's rules (model lock held)

double loFrequency(const DutSettings& s, const DutChannelState& c)
{
    // Without a mixer the reference itself (LO1) meets the DUT.
    const double h1 = (c.mixerHarmonic > 0 ? c.mixerHarmonic : 1) * c.lo1Hz;
    if (!c.secondMixerOnLo2 || c.lo2Hz == 0.0)
        return h1;
    // The second mixer gives a sum and a difference, and the one nearer the carrier is taken; a
    // tie goes to the sum. With h1 at 10 GHz, LO2 at 1 GHz and a carrier of 9.2 GHz, the choice
    // between 11 and 9 GHz falls on 9. The reference can therefore change sides when the carrier
    // moves.
    const double up = h1 + c.lo2Hz, down = h1 - c.lo2Hz;
    const double fd = carrierOf(s);
    return std::fabs(fd - up) <= std::fabs(fd - down) ? up : down;
}

double fxOf(const DutSettings& s, const Channel& ch)
{
    return std::isnan(ch.fxOverride) ? loFrequency(s, ch.state) : ch.fxOverride;
}

double sOf(const Channel& ch)
{
    if (!std::isnan(ch.sOverride))
        return ch.sOverride;
    // A sensitivity of 0 means not set and takes the default, which also keeps vreqOf from
    // dividing by it.
    const double sensitivity =
        ch.state.fmSensitivityHzPerV != 0.0 ? ch.state.fmSensitivityHzPerV : DUT_DEFAULT_SENSITIVITY;
    // The mixer harmonic multiplies the tuning too: 100 Hz/V on the third harmonic acts as 300
    // Hz/V.
    return (ch.state.mixerHarmonic > 0 ? ch.state.mixerHarmonic : 1) * sensitivity;
}

double vreqOf(const DutSettings& s, const Channel& ch)
{
    // Solves fx + S * (V - centre) = carrier for V. A carrier 2000 Hz above the reference at 1000
    // Hz/V needs 2 V above the centre.
    return DUT_TUNE_CENTRE_V + (carrierOf(s) - fxOf(s, ch)) / sOf(ch);
}

bool lockable(const DutSettings& s, const Channel& ch)
{
    const double v = vreqOf(s, ch);
    // If an override makes S 0, the voltage is infinite or NaN, and these comparisons then refuse
    // the lock.
    return s.on && !s.noLock && v >= 0.0 && v <= DUT_LOOP_SUPPLY_V;
}

bool lockedOf(const DutSettings& s, const Channel& ch)
{
    // A DUT that is off masks the flag without clearing it, so the flag counts again once the DUT
    // is on.
    return ch.locked && s.on;
}

double beatOf(const DutSettings& s, const Channel& ch)
{
    // The channel's tune voltage shifts the reference. With the carrier 5000 Hz above it, 1000
    // Hz/V and a voltage 2 V over the centre, the beat is 3000 Hz.
    const double reference = fxOf(s, ch) + sOf(ch) * (ch.state.tuneVoltage - DUT_TUNE_CENTRE_V);
    return std::fabs(carrierOf(s) - reference);
}

double amplitude0dBOf(const DutSettings& s, int x, const Channel& ch)
{
    if (!s.on)
        return 0.0;
    // A forced amplitude of 0 counts as set; a negative value means that the amplitude follows
    // from the power.
    if (s.amplitudeCounts[x] >= 0.0)
        return s.amplitudeCounts[x];
    const DutChannelState& c = ch.state;
    // An attenuator step takes off 0.5 dB and a preamplifier stage adds 10 dB. At 0 dBm with 40
    // steps in total the level is -20 dB, a tenth of the 0 dBm amplitude.
    const double db = s.powerDbm - 0.5 * (c.attenuator1Steps + c.attenuator2Steps) + 10.0 * c.preampStages;
    return DUT_AMPLITUDE_0DBM * std::pow(10.0, db / 20.0);
}

double gainOf(const Channel& ch)
{
    return std::pow(10.0, ch.state.ifGainDb / 20.0);
}

// The lock rule between two states of a channel.
void relock(const DutSettings& s, Channel& ch, const DutChannelState& before, double fxBefore)
{
    // The first case that fits decides. Closing the loop is tested before a moved reference, so an
    // edit that does both tries to lock at the new frequency, whereas moving the reference under a
    // closed loop drops the lock. After that, switching acquisition off and on again makes a new
    // attempt.
    if (!ch.state.loopClosed)
        ch.locked = false;
    else if (!before.loopClosed)
        ch.locked = lockable(s, ch);
    else if (fxOf(s, ch) != fxBefore)
        ch.locked = false;
    else if (ch.state.acquisitionOn && !before.acquisitionOn && !ch.locked)
        ch.locked = lockable(s, ch);
}

bool sameLo(const DutChannelState& a, const DutChannelState& b)
{
    return a.lo1Hz == b.lo1Hz && a.lo2Hz == b.lo2Hz && a.mixerHarmonic == b.mixerHarmonic &&
           a.secondMixerOnLo2 == b.secondMixerOnLo2;
}

DutLoop loopOf(const DutSettings& s, int x, const Channel& ch)
{
    const DutChannelState& c = ch.state;
    // Capacitor 0 is a valid index but has no capacitance and would cause a division by zero. The
    // negated comparison also refuses a NaN resistor. A zero loop tells suppressionOf to leave the
    // noise as it is.
    if (c.capacitor < 1 || c.capacitor > 4 || !(c.r1Ohm > 0.0))
        return {0.0, 0.0};
    const double cl = kCapacitorF[c.capacitor];
    const double k = amplitude0dBOf(s, x, ch) * DUT_VOLTS_PER_COUNT * sOf(ch) * kTwoPi;
    // Natural frequency of a second-order loop in rad/s. With k = 1000, R1 = 1000 ohm and
    // capacitor 1 (10 nF) it is 10000; an R2 of 10 kohm then gives a damping of 0.5.
    const double wn = std::sqrt(k / c.r1Ohm / cl);
    return {wn, wn * c.r2Ohm * cl / 2.0};
}

double suppressionOf(const DutSettings& s, int x, const Channel& ch, double f)
{
    if (!s.loopSuppression || !lockedOf(s, ch))
        return 1.0;
    const DutLoop loop = loopOf(s, x, ch);
    if (loop.wn <= 0.0)
        return 1.0;
    const double w2 = (kTwoPi * f) * (kTwoPi * f), n2 = loop.wn * loop.wn;
    // The squared magnitude of the loop's error response, multiplied out, with w2 and n2 as
    // squared angular frequencies. With zeta 1 a quarter of the noise power remains at the natural
    // frequency; well below it the factor falls with the fourth power of f, and well above it the
    // factor nears 1.
    const double den = n2 * n2 + w2 * w2 + 2.0 * (2.0 * loop.zeta * loop.zeta - 1.0) * n2 * w2;
    // An undamped loop (zeta 0) exactly at its natural frequency makes den 0.
    return den > 0.0 ? w2 * w2 / den : 1.0;
}

double profileOf(const std::vector<DutPoint>& points, double f)
{
    if (points.empty())
        return kLevelMin;
    // Outside the points the end levels are held. This also answers f = 0 before a logarithm is
    // taken of it.
    if (f <= points.front().offsetHz)
        return points.front().dbc;
    if (f >= points.back().offsetHz)
        return points.back().dbc;
    size_t i = 1;
    // Needs no bound check: f lies below the last offset here, so the loop stops at the last point
    // at the latest.
    while (points[i].offsetHz < f)
        i++;
    const DutPoint &a = points[i - 1], &b = points[i];
    // Linear in dB over the logarithm of the offset: between 100 Hz at -90 and 1 kHz at -120, an
    // offset of 316 Hz gives about -105.
    const double u = (std::log10(f) - std::log10(a.offsetHz)) / (std::log10(b.offsetHz) - std::log10(a.offsetHz));
    return a.dbc + u * (b.dbc - a.dbc);
}

// ---- random draws: counter-based, so a snapshot needs no shared state

uint64_t mix(uint64_t z)
{
    // One SplitMix64 step. Different inputs give different outputs, and neighbours such as draws 1
    // and 2 come out unrelated, so plain counters can serve as keys.
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double unit(uint64_t bits)  // (0, 1)
{
    // Uses the top 53 bits, as many as a double holds. The added half keeps the result above 0, so
    // the logarithms taken of it stay finite.
    return (double(bits >> 11) + 0.5) * 0x1.0p-53;
}

// A xoshiro256** generator whose four state words come from mixing one key repeatedly, so the key
// alone fixes the whole sequence.
struct Rng {
    uint64_t s[4];
    explicit Rng(uint64_t key)
    {
        for (uint64_t& w : s)
            w = key = mix(key);
    }
    uint64_t next()
    {
        const uint64_t result = ((s[1] * 5) << 7 | (s[1] * 5) >> 57) * 9;
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = s[3] << 45 | s[3] >> 19;
        return result;
    }
    double uniform() { return unit(next()); }
    double normal()
    {
        // One pair of uniform numbers makes two normal ones; the second waits here, so every other
        // call leaves the generator untouched.
        if (spare) {
            spare = false;
            return kept;
        }
        // The radius is initialised before the angle, which fixes the order in which the two
        // uniform numbers are taken.
        const double r = std::sqrt(-2.0 * std::log(uniform())), a = kTwoPi * uniform();
        kept = r * std::sin(a);
        spare = true;
        return r * std::cos(a);
    }
    // Gamma(shape, 1) for shape >= 1 (Marsaglia and Tsang).
    double gamma(double shape)
    {
        // Proposals are drawn until one is accepted, so the count of random numbers used varies. A
        // change in one bin can thereby alter the bins after it, even with the same key. The
        // callers pass at least 1 as shape.
        const double d = shape - 1.0 / 3.0, c = 1.0 / std::sqrt(9.0 * d);
        for (;;) {
            double x, v;
            // v must be positive because its logarithm is taken in the acceptance test.
            do {
                x = normal();
                v = 1.0 + c * x;
            } while (v <= 0.0);
            v = v * v * v;
            const double u = uniform();
            // The polynomial test accepts most proposals without a logarithm; the exact test
            // decides the others.
            if (u < 1.0 - 0.0331 * x * x * x * x || std::log(u) < 0.5 * x * x + d * (1.0 - v + std::log(v)))
                return d * v;
        }
    }
    bool spare = false;
    double kept = 0.0;
};

// ---- the settings reader

struct Reader {
    // Filled line by line from the defaults and handed to the model only after the whole text has
    // parsed, so a line that fails halfway may leave odd values here without effect.
    DutSettings s;
    // Set by the first pn line, which replaces the default profile; later pn lines append to it.
    bool profileFromText = false;
    bool amProfileFromText = false;
    std::string why;
};

bool number(const std::string& token, double* out)
{
    if (token.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = strtod(token.c_str(), &end);
    // The whole token must be a finite number: 1e9 passes, while 10k, inf and 1e999 do not. The
    // output is written only on success.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool level(Reader& r, const std::string& token, double* out)
{
    if (!number(token, out) || *out < kLevelMin || *out > kLevelMax) {
        r.why = "a level must be a number from -250 to 0";
        return false;
    }
    return true;
}

int channelOf(Reader& r, const std::string& token)
{
    if (token == "A")
        return 0;
    if (token == "B")
        return 1;
    r.why = "the channel must be A or B";
    return -1;
}

bool onOff(Reader& r, const std::string& token, bool* out)
{
    if (token == "on" || token == "off") {
        *out = token == "on";
        return true;
    }
    r.why = "expected on or off";
    return false;
}

bool nonNegative(Reader& r, const std::string& token, double* out)
{
    if (!number(token, out) || *out < 0.0) {
        r.why = "expected a number of 0 or more";
        return false;
    }
    return true;
}

bool offsetPoint(Reader& r, const std::vector<std::string>& a, std::vector<DutPoint>& points, int capacity,
                 bool ascending)
{
    double offset, dbc;
    if (!number(a[0], &offset) || !(offset > 0.0)) {
        r.why = "an offset must be a number above 0";
        return false;
    }
    if (!level(r, a[1], &dbc))
        return false;
    // Tested before the insertion, so a list never grows beyond its capacity.
    if (int(points.size()) >= capacity) {
        r.why = "too many points (at most 64)";
        return false;
    }
    // profileOf walks the profile in order and needs ascending offsets. Lines are placed one by
    // one and may come in any order.
    if (ascending && !points.empty() && !(offset > points.back().offsetHz)) {
        r.why = "offsets must ascend";
        return false;
    }
    points.push_back({offset, dbc});
    return true;
}

// A tuning slope in Hz/V, of either sign.
bool slope(Reader& r, const std::string& token, double* out)
{
    if (!number(token, out)) {
        r.why = "the slope must be a number (Hz/V)";
        return false;
    }
    return true;
}

// One keyword: its argument count and what it does with them.
struct Keyword {
    const char* name;
    int args;
    // Gets the arguments without the keyword. parse has checked their number, so entries up to
    // args can be read directly. On failure it returns false and leaves the reason in r.why.
    bool (*take)(Reader& r, const std::vector<std::string>& a);
};

const Keyword kKeywords[] = {
    {"frequency", 1,
     [](Reader& r, const std::vector<std::string>& a) {
         if (!number(a[0], &r.s.frequencyHz) || !(r.s.frequencyHz > 0.0)) {
             r.why = "the frequency must be a number above 0";
             return false;
         }
         return true;
     }},
    {"power", 1,
     [](Reader& r, const std::vector<std::string>& a) {
         if (!number(a[0], &r.s.powerDbm)) {
             r.why = "the power must be a number";
             return false;
         }
         return true;
     }},
    {"pn", 2,
     [](Reader& r, const std::vector<std::string>& a) {
         // The default points go at the first pn line only; clearing at each one would leave just
         // the last point.
         if (!r.profileFromText)
             r.s.profile.clear();
         r.profileFromText = true;
         return offsetPoint(r, a, r.s.profile, DUT_PROFILE_POINTS, true);
     }},
    {"line", 2, [](Reader& r, const std::vector<std::string>& a) { return offsetPoint(r, a, r.s.lines, DUT_LINES, false); }},
    {"floor", 2,
     [](Reader& r, const std::vector<std::string>& a) {
         const int x = channelOf(r, a[0]);
         return x >= 0 && level(r, a[1], &r.s.floorDbcHz[x]);
     }},
    {"loop", 1, [](Reader& r, const std::vector<std::string>& a) { return onOff(r, a[0], &r.s.loopSuppression); }},
    {"seed", 1,
     [](Reader& r, const std::vector<std::string>& a) {
         char* end = nullptr;
         errno = 0;
         const unsigned long long v = strtoull(a[0].c_str(), &end, 10);
         // strtoull accepts a minus sign and wraps the value round, so the sign is refused by
         // hand.
         if (a[0].empty() || a[0][0] == '-' || *end != '\0' || errno == ERANGE) {
             r.why = "the seed must be a whole number of 0 or more";
             return false;
         }
         r.s.seed = v;
         return true;
     }},
    {"dut", 1, [](Reader& r, const std::vector<std::string>& a) { return onOff(r, a[0], &r.s.on); }},
    {"amplitude", 2,
     [](Reader& r, const std::vector<std::string>& a) {
         const int x = channelOf(r, a[0]);
         return x >= 0 && nonNegative(r, a[1], &r.s.amplitudeCounts[x]);
     }},
    {"tuneadc", 1,
     [](Reader& r, const std::vector<std::string>& a) {
         if (a[0] != "stuck") {
             r.why = "expected tuneadc stuck";
             return false;
         }
         r.s.tuneAdcStuck = true;
         return true;
     }},
    {"nolock", 0,
     [](Reader& r, const std::vector<std::string>&) {
         r.s.noLock = true;
         return true;
     }},
    {"shortcapture", 1,
     [](Reader& r, const std::vector<std::string>& a) {
         double n;
         // Whole numbers up to the largest 32-bit value keep the conversion below well defined:
         // 1e3 is taken as 1000, 12.5 is refused.
         if (!nonNegative(r, a[0], &n) || n != std::floor(n) || n > 4294967295.0) {
             r.why = "expected a whole number of samples";
             return false;
         }
         r.s.shortCapture = uint32_t(n);
         return true;
     }},
    {"capturedelay", 1,
     [](Reader& r, const std::vector<std::string>& a) { return nonNegative(r, a[0], &r.s.captureDelayS); }},
    {"noise", 1, [](Reader& r, const std::vector<std::string>& a) { return nonNegative(r, a[0], &r.s.noiseCounts); }},
    {"vco", 1, [](Reader& r, const std::vector<std::string>& a) { return slope(r, a[0], &r.s.vcoHzPerV); }},
    {"pushing", 1, [](Reader& r, const std::vector<std::string>& a) { return slope(r, a[0], &r.s.pushingHzPerV); }},
    {"supplycurrent", 1,
     [](Reader& r, const std::vector<std::string>& a) {
         double amperes;
         if (!number(a[0], &amperes) || amperes < 0.0 || amperes > DUT_SUPPLY_CURRENT_MAX) {
             r.why = "expected a current of 0 to 2 A";
             return false;
         }
         r.s.supplyCurrentA = amperes;
         return true;
     }},
    // ---- the AM and FM paths
    {"am", 2,
     [](Reader& r, const std::vector<std::string>& a) {
         if (!r.amProfileFromText)
             r.s.amProfile.clear();
         r.amProfileFromText = true;
         return offsetPoint(r, a, r.s.amProfile, DUT_PROFILE_POINTS, true);
     }},
    {"compression", 1,
     [](Reader& r, const std::vector<std::string>& a) {
         if (!number(a[0], &r.s.compression) || !(r.s.compression > 0.0) || r.s.compression > 1.0) {
             r.why = "the compression must be a fraction above 0 and at most 1";
             return false;
         }
         return true;
     }},
    {"dcoffset", 2,
     [](Reader& r, const std::vector<std::string>& a) {
         const int x = channelOf(r, a[0]);
         if (x < 0)
             return false;
         if (!number(a[1], &r.s.dcOffset[x]) || std::fabs(r.s.dcOffset[x]) > 1.0) {
             r.why = "a DC offset must be a fraction from -1 to 1";
             return false;
         }
         return true;
     }},
    {"fail", 1,
     [](Reader& r, const std::vector<std::string>& a) {
         if (a[0] != "am" && a[0] != "fm") {
             r.why = "expected fail am or fail fm";
             return false;
         }
         (a[0] == "am" ? r.s.failAm : r.s.failFm) = true;
         return true;
     }},
};

// 0, or the bad line's number with r.why.
int parse(Reader& r, const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank lines and comment lines count too, so the number reported matches the line in the
        // file.
        number++;
        // A comment may follow a setting: "pn 10 -60 # near" leaves three tokens.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;)
            tokens.push_back(w);
        if (tokens.empty())
            continue;
        const Keyword* keyword = nullptr;
        for (const Keyword& k : kKeywords)
            if (tokens[0] == k.name)
                keyword = &k;
        // The keyword's own token is not an argument, hence the size less one in the count check
        // further down.
        if (!keyword) {
            r.why = "unknown setting \"" + tokens[0] + "\"";
            return number;
        }
        if (int(tokens.size()) - 1 != keyword->args) {
            r.why = "\"" + tokens[0] + "\" takes " + std::to_string(keyword->args) + " value(s)";
            return number;
        }
        tokens.erase(tokens.begin());
        if (!keyword->take(r, tokens))
            return number;
    }
    return 0;
}

}  // namespace

DutSettings dutModel_defaultSettings(void)
{
    DutSettings s;
    s.profile = {{10, -60}, {100, -90}, {1e3, -120}, {1e4, -130}, {1e5, -140}, {1e6, -150}, {1e7, -150}};
    s.amProfile = {{10, -120}, {1e3, -140}, {1e5, -150}, {1e7, -150}};
    return s;
}

void dutModel_reset(void)
{
    // Also refreshes the cached samplers, since a reset changes every value they were made from.
    const Changed bump;  // once the change is made
    Model& m = model();
    Lock lock(m.mutex);
    m.settings = dutModel_defaultSettings();
    for (Channel& ch : m.channels)
        ch = Channel{};
    m.draws = 0;
    m.readings = 0;
    for (double& v : m.supplyVolts)
        v = 0.0;
    for (TuneOutput& out : m.tuneOutputs)
        out = TuneOutput{};
}

namespace {

// The settings file as last read: its modification time and size.
struct FileStamp {
    // A time of -1 marks a file that could not be examined. The size is compared as well, to catch
    // an edit that leaves the same time.
    int64_t mtimeNs = -1;
    int64_t size = -1;
    bool operator==(const FileStamp&) const = default;
};
// Separate from the model's mutex and taken before it, since reading the file ends in
// dutModel_setSettings. Taking them the other way round could deadlock.
std::mutex stampMutex;
FileStamp readStamp;

FileStamp stampOf(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return {};
    return {int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, int64_t(st.st_size)};
}

// Reads the file over the defaults; a bad line is reported and changes
// nothing.
int readRootFile(const char* path, const char* stays)
{
    std::string why;
    const int bad = dutModel_readFile(path, &why);
    if (bad > 0)
        fprintf(stderr, "%s: line %d: %s; %s\n", path, bad, why.c_str(), stays);
    // The file can vanish between stampOf and the opening; that counts as no file and is not
    // reported.
    return bad < 0 ? 0 : bad;
}

}  // namespace

int dutModel_powerUp(void)
{
    dutModel_reset();
    Lock lock(stampMutex);
    // Forgets the earlier file, so one that appears after power-up is read at the next reload.
    readStamp = {};
    if (!tolv_root()[0])
        return 0;
    const char* path = tolv_path(TOLV_PATH_SIM_DUT_CONF);
    // Taken before the file is read: an edit during the reading then shows as a new stamp and is
    // picked up by the next reload.
    readStamp = stampOf(path);
    if (readStamp.mtimeNs < 0)
        return 0;
    return readRootFile(path, "the default DUT stays");
}

int dutModel_reloadIfChanged(void)
{
    Lock lock(stampMutex);
    if (!tolv_root()[0])
        return 0;
    const char* path = tolv_path(TOLV_PATH_SIM_DUT_CONF);
    const FileStamp now = stampOf(path);
    // A file that was removed leaves both the settings and the old stamp in place.
    if (now == readStamp || now.mtimeNs < 0)
        return 0;
    // Kept even if the file proves bad, so a bad line is reported once per change and not at each
    // poll.
    readStamp = now;
    return readRootFile(path, "the DUT stays as it was");
}

DutSettings dutModel_settings(void)
{
    Model& m = model();
    Lock lock(m.mutex);
    return m.settings;
}

void dutModel_setSettings(const DutSettings& settings)
{
    const Changed bump;  // once the change is made
    Model& m = model();
    Lock lock(m.mutex);
    // The lock flags are left as they are. New settings can change a flag only when relock next
    // runs, though lockedOf follows the on switch at once.
    m.settings = settings;
}

int dutModel_readText(const std::string& text, std::string* why)
{
    Reader r;
    // Starts from the defaults, not from the settings in force, so a keyword missing in the text
    // returns to its default.
    r.s = dutModel_defaultSettings();
    const int bad = parse(r, text);
    if (bad != 0) {
        if (why)
            *why = r.why;
        return bad;
    }
    dutModel_setSettings(r.s);
    return 0;
}

int dutModel_readFile(const char* path, std::string* why)
{
    std::ifstream in(path);
    if (!in) {
        if (why)
            *why = std::string("cannot read ") + path;
        // Negative, so that callers can tell an unreadable file from the number of a bad line.
        return -1;
    }
    std::stringstream text;
    text << in.rdbuf();
    return dutModel_readText(text.str(), why);
}

void dutModel_setSupplyVoltage(int output, double volts)
{
    // Returns before the change is announced, so an unknown output does not make the samplers
    // refresh.
    if (output != 1 && output != 2)
        return;
    const Changed bump;  // once the change is made
    Model& m = model();
    Lock lock(m.mutex);
    m.supplyVolts[output - 1] = volts;
}

double dutModel_supplyVoltage(int output)
{
    if (output != 1 && output != 2)
        return 0.0;
    Model& m = model();
    Lock lock(m.mutex);
    return m.supplyVolts[output - 1];
}

void dutModel_setTuneOutput(int board, bool on, double volts)
{
    const Changed bump;  // once the change is made
    Model& m = model();
    Lock lock(m.mutex);
    // An output that is off stores 0 V, whatever voltage was passed.
    m.tuneOutputs[clampChannel(board)] = TuneOutput{on, on ? volts : 0.0};
}

double dutModel_tuneInputVoltage(void)
{
    Model& m = model();
    Lock lock(m.mutex);
    return tuneInputOf(m);
}

double dutModel_carrierHz(void)
{
    Model& m = model();
    Lock lock(m.mutex);
    return carrierOf(m.settings);
}

DutChannelState dutModel_channel(int x)
{
    return onChannel(x, [](const DutSettings&, int, const Channel& ch) { return ch.state; });
}

void dutModel_editChannel(int x, const std::function<void(DutChannelState&)>& edit)
{
    const Changed bump;  // once the change is made
    Model& m = model();
    Lock lock(m.mutex);
    Channel& ch = m.channels[clampChannel(x)];
    const DutChannelState before = ch.state;
    // Worked out before the edit, because relock compares the old reference with the new one.
    const double fxBefore = fxOf(m.settings, ch);
    // Runs with the mutex held, so the callback must change just the state it is given and not
    // call the model.
    edit(ch.state);
    // A forced reference lasts until an edit changes the LOs or the mixer; from then on the
    // frequency is derived again. An edit of the gain alone keeps it.
    if (!sameLo(before, ch.state))
        ch.fxOverride = NAN;
    relock(m.settings, ch, before, fxBefore);
}

void dutModel_setChannelFrequency(int x, double hz)
{
    const Changed bump;  // once the change is made
    Model& m = model();
    Lock lock(m.mutex);
    Channel& ch = m.channels[clampChannel(x)];
    const double fxBefore = fxOf(m.settings, ch);
    ch.fxOverride = hz;
    // The same state goes in as before and after, so with a closed loop only a moved reference can
    // change the lock. Passing NAN as hz removes the override, and the comparison then runs
    // against the derived frequency.
    relock(m.settings, ch, ch.state, fxBefore);
}

void dutModel_setSensitivity(int x, double hzPerV)
{
    const Changed bump;  // once the change is made
    // Leaves the lock alone: the reference stays where it is and only the required tune voltage
    // changes.
    onChannel(x, [hzPerV](const DutSettings&, int, Channel& ch) { ch.sOverride = hzPerV; });
}

double dutModel_channelFrequency(int x)
{
    return onChannel(x, [](const DutSettings& s, int, const Channel& ch) { return fxOf(s, ch); });
}

double dutModel_sensitivity(int x)
{
    return onChannel(x, [](const DutSettings&, int, const Channel& ch) { return sOf(ch); });
}

double dutModel_requiredTuneVoltage(int x)
{
    return onChannel(x, [](const DutSettings& s, int, const Channel& ch) { return vreqOf(s, ch); });
}

bool dutModel_locked(int x)
{
    return onChannel(x, [](const DutSettings& s, int, const Channel& ch) { return lockedOf(s, ch); });
}

double dutModel_beatHz(int x)
{
    return onChannel(x, [](const DutSettings& s, int, const Channel& ch) { return beatOf(s, ch); });
}

double dutModel_amplitude0dB(int x)
{
    return onChannel(x, amplitude0dBOf);
}

double dutModel_amplitude(int x)
{
    return onChannel(x, [](const DutSettings& s, int y, const Channel& ch) {
        return amplitude0dBOf(s, y, ch) * gainOf(ch);
    });
}

double dutModel_noiseSigma(int x)
{
    return onChannel(x, [](const DutSettings& s, int, const Channel& ch) { return s.noiseCounts * gainOf(ch); });
}

DutTuneReading dutModel_tuneReading(int x)
{
    Model& m = model();
    Lock lock(m.mutex);
    const Channel& ch = m.channels[clampChannel(x)];
    DutTuneReading r{m.settings.tuneAdcStuck, lockedOf(m.settings, ch), ch.state.tuneVoltage, 0};
    // A locked channel reports the voltage the loop needs, an unlocked one the voltage that was
    // set, without noise.
    if (r.locked) {
        r.volts = vreqOf(m.settings, ch);
        // The remainder 0 to 4 less 2 gives -2 to 2 counts. The running count changes the noise at
        // each locked reading, and the channel term separates the two channels.
        r.noiseCounts = int(mix(m.settings.seed ^ mix(++m.readings + uint64_t(x) * 0x1000193)) % 5) - 2;
    }
    return r;
}

double dutModel_count(double testHz)
{
    Model& m = model();
    Lock lock(m.mutex);
    const DutSettings& s = m.settings;
    const double fd = carrierOf(s);
    // Returns -200.0 in place of a frequency if the DUT is off or its carrier lies outside the
    // window around testHz.
    return s.on && std::fabs(fd - testHz) <= s.countWindowHz ? fd : -200.0;
}

double dutModel_powerDbm(void)
{
    Model& m = model();
    Lock lock(m.mutex);
    return m.settings.powerDbm;
}

double dutModel_counterInputHz(int x, double limitHz)
{
    Model& m = model();
    Lock lock(m.mutex);
    const DutSettings& s = m.settings;
    const Channel& ch = m.channels[clampChannel(x)];
    if (!s.on)
        return 0.0;
    double beat = carrierOf(s);
    // Without a reference the carrier itself is counted; with one it is the beat, which is 0 while
    // locked.
    if (fxOf(s, ch) != 0.0)
        beat = lockedOf(s, ch) ? 0.0 : beatOf(s, ch);
    const int p = ch.state.prescaler > 0 ? ch.state.prescaler : 1;
    const int d = ch.state.counterDivider > 0 ? ch.state.counterDivider : 1;
    // A 1 MHz beat with prescaler 4 and divider 10 arrives as 25 kHz. Inputs above the limit read
    // 0.
    const double fc = beat / p / d;
    return fc > limitHz ? 0.0 : fc;
}

uint16_t DutSampler::at(uint64_t index) const
{
    // Mid-scale of the 16-bit range. The sample depends only on the index and the sampler's
    // fields, so samples can be computed in any order or twice with the same result.
    double v = 32768.0;
    if (tone) {
        // The phase from the index's fraction of a cycle keeps long records exact.
        const double cycles = std::fmod(double(index) * cyclesPerSample, 1.0);
        v += amplitude * std::sin(kTwoPi * cycles + phase);
    }
    if (sigma > 0.0) {
        // The noise is hashed from the index in place of a running generator; hashing the hash
        // again gives the second uniform number.
        const uint64_t h = mix(noiseKey ^ mix(index));
        const double r = std::sqrt(-2.0 * std::log(unit(h))), a = kTwoPi * unit(mix(h));
        v += sigma * r * std::cos(a);
    }
    // The limits are tested before rounding, so the rounded value fits 16 bits.
    return v <= 0.0 ? 0 : v >= 65535.0 ? 65535 : uint16_t(std::lround(v));
}

DutSampler dutModel_sampler(int x, double baseRateHz)
{
    Model& m = model();
    Lock lock(m.mutex);
    x = clampChannel(x);
    const DutSettings& s = m.settings;
    const Channel& ch = m.channels[x];
    DutSampler sampler;
    sampler.amplitude = amplitude0dBOf(s, x, ch) * gainOf(ch);
    // A locked channel has no beat left, so its samples hold noise about mid-scale only.
    sampler.tone = !lockedOf(s, ch) && sampler.amplitude > 0.0;
    sampler.cyclesPerSample = baseRateHz > 0.0 ? beatOf(s, ch) / baseRateHz : 0.0;
    // Doubling the seed gives each channel its own input: seed 3 uses 6 and 7.
    sampler.phase = kTwoPi * unit(mix(s.seed * 2 + uint64_t(x)));
    sampler.sigma = s.noiseCounts * gainOf(ch);
    sampler.noiseKey = mix(s.seed ^ (uint64_t(x + 1) << 56));
    return sampler;
}

uint16_t dutModel_sample(int x, uint64_t index, double baseRateHz)
{
    struct Cache {
        uint64_t changes = 0;
        double rate = 0.0;
        DutSampler samplers[DUT_CHANNELS];
    };
    // One cache per thread, so reading a long record takes the mutex only after a change or at a
    // new rate. Both channels are kept, so alternating between them does not rebuild it.
    thread_local Cache cache;
    // Read before the samplers are built: if a change lands meanwhile, the cache keeps the older
    // count and is rebuilt at the next call. The count starts at 1 and the cache at 0, so a
    // thread's first call always builds.
    const uint64_t now = changes.load(std::memory_order_acquire);
    if (cache.changes != now || cache.rate != baseRateHz) {
        for (int y = 0; y < DUT_CHANNELS; y++)
            cache.samplers[y] = dutModel_sampler(y, baseRateHz);
        cache.changes = now;
        cache.rate = baseRateHz;
    }
    return cache.samplers[clampChannel(x)].at(index);
}

double dutModel_profileDbc(double offsetHz)
{
    Model& m = model();
    Lock lock(m.mutex);
    return profileOf(m.settings.profile, offsetHz);
}

double dutModel_suppression(int x, double offsetHz)
{
    return onChannel(x, [offsetHz](const DutSettings& s, int y, const Channel& ch) {
        return suppressionOf(s, y, ch, offsetHz);
    });
}

DutLoop dutModel_loop(int x)
{
    return onChannel(x, loopOf);
}

namespace {

DutCovariance covarianceOf(const DutSettings& s, const Channel* ch, double f, double lineDensity)
{
    // Densities are added as powers, not in dB: -120 dBc/Hz is 1e-12.
    const double l = std::pow(10.0, profileOf(s.profile, f) / 10.0) + lineDensity;
    double alpha[DUT_CHANNELS], e[DUT_CHANNELS];
    for (int x = 0; x < DUT_CHANNELS; x++) {
        alpha[x] = amplitude0dBOf(s, x, ch[x]) * DUT_VOLTS_PER_COUNT * gainOf(ch[x]);
        const int p = ch[x].state.prescaler > 0 ? ch[x].state.prescaler : 1;
        // How much of the DUT's phase noise a channel passes, as an amplitude. A prescaler of 2
        // halves it and so quarters the power; an unlocked channel passes none and shows just its
        // floor.
        e[x] = lockedOf(s, ch[x]) ? std::sqrt(suppressionOf(s, x, ch[x], f)) / p : 0.0;
    }
    const double fa = std::pow(10.0, s.floorDbcHz[0] / 10.0), fb = std::pow(10.0, s.floorDbcHz[1] / 10.0);
    // The DUT's noise is common to both channels and appears in all three terms, while each floor
    // stays in its own channel. Averaging the cross term therefore brings out the DUT beneath the
    // floors.
    return {alpha[0] * alpha[0] * (e[0] * e[0] * l + fa), alpha[1] * alpha[1] * (e[1] * e[1] * l + fb),
            alpha[0] * alpha[1] * e[0] * e[1] * l};
}

}  // namespace

DutCovariance dutModel_covariance(double offsetHz, double lineDensity)
{
    Model& m = model();
    Lock lock(m.mutex);
    return covarianceOf(m.settings, m.channels, offsetHz, lineDensity);
}

namespace {

// A snapshot of the model for one draw, with the draw's key.
struct Snapshot {
    DutSettings s;
    Channel ch[DUT_CHANNELS];
    uint64_t key;
};

// Copies what a draw needs so that the long loop over the bins runs without the mutex. This works
// because the covariance rules use only their arguments; a rule that calls carrierOf would read
// the live model.
Snapshot snapshot()
{
    Model& m = model();
    Lock lock(m.mutex);
    Snapshot snap{m.settings, {}, 0};
    for (int x = 0; x < DUT_CHANNELS; x++)
        snap.ch[x] = m.channels[x];
    // Counted under the mutex, so simultaneous draws get different keys. All kinds of spectrum
    // share the count, so the order of calls decides which key each one gets.
    snap.key = mix(snap.s.seed) ^ mix(++m.draws);
    return snap;
}

// One stage of N bins, K correlations, rate fs, each bin drawn from the
// covariance that covarianceAt(j, f_j) gives: the mean of K products of a
// 2x2 complex Wishart (cross: W_AB / K; one channel: W_XX / K, im 0).
template <typename CovarianceAt>
void drawStage(DutSpectrumMode mode, int bins, uint32_t correlations, double fsHz, uint64_t key, float* out,
               CovarianceAt covarianceAt)
{
    // There is nothing to average, and dividing by K would fail; both floats of each bin are still
    // written.
    if (correlations == 0) {
        std::fill(out, out + 2 * size_t(bins), 0.0f);
        return;
    }
    // The bins run from 0 to fs/2 inclusive: 5 bins at 8 kHz are 1 kHz apart. A single bin covers
    // the whole half band.
    const double width = bins > 1 ? fsHz / (2.0 * (bins - 1)) : fsHz / 2.0;
    Rng rng(key);
    const double k = double(correlations);
    for (int j = 0; j < bins; j++) {
        const DutCovariance c = covarianceAt(j, j * width);
        // Its square is Gamma(K) distributed with mean K, so a11 * a11 / K averages 1 with a
        // relative spread of 1/sqrt(K): 100 correlations scatter by about 10 percent.
        const double a11 = std::sqrt(rng.gamma(k));
        const double c11 = std::sqrt(c.aa);
        if (mode != DutSpectrumMode::Cross) {
            const double sigma = mode == DutSpectrumMode::ChannelA ? c.aa : c.bb;
            out[2 * j] = float(sigma * a11 * a11 / k);
            out[2 * j + 1] = 0.0f;
            continue;
        }
        // Sigma = C C^H (real here); A lower triangular, a11 real, a21 complex;
        // a22 enters only W_BB, which no stage sends.
        const double c21 = c11 > 0.0 ? c.ab / c11 : 0.0;
        // Rounding can take the difference slightly below 0 for fully correlated channels, and the
        // square root would then be NaN.
        const double c22 = std::sqrt(std::max(0.0, c.bb - c21 * c21));
        // The factor gives the complex number a mean power of 1, half in each part.
        const double re21 = rng.normal() * M_SQRT1_2, im21 = rng.normal() * M_SQRT1_2;
        // W_AB = (c11 a11) * conj(c21 a11 + c22 a21)
        const double m11 = c11 * a11;
        // Averages to c.ab, since c11 * c21 equals it; the part with re21 averages to 0 and
        // shrinks as K grows.
        out[2 * j] = float(m11 * (c21 * a11 + c22 * re21) / k);
        out[2 * j + 1] = float(-m11 * c22 * im21 / k);
    }
}

}  // namespace

void dutModel_stageSpectrum(DutSpectrumMode mode, int bins, uint32_t correlations, double fsHz, float* out)
{
    if (bins <= 0)
        return;
    const Snapshot snap = snapshot();
    const double width = bins > 1 ? fsHz / (2.0 * (bins - 1)) : fsHz / 2.0;
    // Lines add their power over the bin width to their nearest bin.
    std::vector<double> density(size_t(bins), 0.0);
    for (const DutPoint& line : snap.s.lines) {
        // With bins 1 kHz apart a line at 2600 Hz falls into bin 3, and -60 dBc adds 1e-6 / 1000 =
        // 1e-9 per Hz. Lines beyond the last bin are left out.
        const double j = std::round(line.offsetHz / width);
        if (j >= 0 && j < bins)
            density[size_t(j)] += std::pow(10.0, line.dbc / 10.0) / width;
    }
    drawStage(mode, bins, correlations, fsHz, snap.key, out, [&](int j, double f) {
        return covarianceOf(snap.s, snap.ch, f, density[size_t(j)]);
    });
}

// ---- the AM and FM paths

namespace {

double amLevelOf(const DutSettings& s, int x, const Channel& ch)
{
    // Compression limits the input before the IF gain, and full scale limits the result after it.
    // An input of 0.8 with compression 0.5 gives 0.5 at 0 dB, and at 20 dB the product 5 is held
    // to 1.
    const double input = std::min(s.compression, amplitude0dBOf(s, x, ch) / DUT_FULL_SCALE_COUNTS);
    return std::min(1.0, input * gainOf(ch));
}

double floorOf(const DutSettings& s, int x)
{
    return std::pow(10.0, s.floorDbcHz[x] / 10.0);
}

DutCovariance amCovarianceOf(const DutSettings& s, const Channel* ch, double f)
{
    // The 3 dB about double the profile's power.
    const double l = std::pow(10.0, (profileOf(s.amProfile, f) + 3.0) / 10.0);
    const double a = amLevelOf(s, 0, ch[0]), b = amLevelOf(s, 1, ch[1]);
    // As in covarianceOf, the floors are independent and so are absent from the cross term.
    return {a * a * (l + floorOf(s, 0)), b * b * (l + floorOf(s, 1)), a * b * l};
}

DutCovariance fmCovarianceOf(const DutSettings& s, const Channel* ch, double f, double fs0)
{
    // The discriminator's output density of L(f) at offset f, in fs0's scale.
    constexpr double kDiscriminatorDb = 9.03;
    // Frequency noise grows with the square of the offset for the same phase noise, so twice the
    // offset gives four times the density. A rate of 0 yields no output instead of a division by
    // zero.
    const double u = fs0 > 0.0 ? (f / fs0) * (f / fs0) : 0.0;
    const double l = std::pow(10.0, (profileOf(s.profile, f) + kDiscriminatorDb) / 10.0) * u;
    const double floorScale = std::pow(10.0, kDiscriminatorDb / 10.0) * u;
    const double pa = ch[0].state.prescaler > 0 ? ch[0].state.prescaler : 1;
    const double pb = ch[1].state.prescaler > 0 ? ch[1].state.prescaler : 1;
    // A prescaler divides the frequency deviation, hence the power by its square: with 2 and 4 the
    // terms are divided by 4, 16 and 8.
    return {(l + floorOf(s, 0) * floorScale) / (pa * pa), (l + floorOf(s, 1) * floorScale) / (pb * pb), l / (pa * pb)};
}

}  // namespace

double dutModel_amLevel(int x)
{
    return onChannel(x, amLevelOf);
}

double dutModel_amProfileDbc(double offsetHz)
{
    Model& m = model();
    Lock lock(m.mutex);
    return profileOf(m.settings.amProfile, offsetHz);
}

double dutModel_ifHz(int x)
{
    return onChannel(x, [](const DutSettings& s, int, const Channel& ch) {
        // Starts from the set frequency, without the tuning and pushing that carrierOf adds.
        return std::fabs(s.frequencyHz - fxOf(s, ch));
    });
}

double dutModel_fmMean(int x)
{
    return DUT_FM_MEAN_PER_HZ * dutModel_ifHz(x);
}

DutCovariance dutModel_amCovariance(double offsetHz)
{
    Model& m = model();
    Lock lock(m.mutex);
    return amCovarianceOf(m.settings, m.channels, offsetHz);
}

DutCovariance dutModel_fmCovariance(double offsetHz, double fs0Hz)
{
    Model& m = model();
    Lock lock(m.mutex);
    return fmCovarianceOf(m.settings, m.channels, offsetHz, fs0Hz);
}

void dutModel_amStageSpectrum(DutSpectrumMode mode, int bins, uint32_t correlations, double fsHz, float* out)
{
    if (bins <= 0)
        return;
    const Snapshot snap = snapshot();
    drawStage(mode, bins, correlations, fsHz, snap.key, out,
              [&](int, double f) { return amCovarianceOf(snap.s, snap.ch, f); });
}

void dutModel_fmStageSpectrum(DutSpectrumMode mode, int bins, uint32_t correlations, double fsHz, double fs0Hz,
                              float* out)
{
    if (bins <= 0)
        return;
    const Snapshot snap = snapshot();
    drawStage(mode, bins, correlations, fsHz, snap.key, out,
              [&](int, double f) { return fmCovarianceOf(snap.s, snap.ch, f, fs0Hz); });
}

// ---- the spectrum path

double dutModel_conversionHz(double programmedHz, double offsetHz, double lo1Hz)
{
    // A high-side first LO inverts the offset.
    return lo1Hz != 0.0 && lo1Hz > programmedHz ? programmedHz - offsetHz : programmedHz + offsetHz;
}

double dutModel_spectrumConversionHz(int x)
{
    return onChannel(x, [](const DutSettings& s, int, const Channel& ch) {
        // Without a conversion frequency of its own the path uses the channel's reference.
        return ch.state.spectrumConversionHz > 0.0 ? ch.state.spectrumConversionHz : fxOf(s, ch);
    });
}

void dutModel_spectrumPathBins(int bins, double fsHz, double conversionHz, float* out)
{
    if (bins <= 0)
        return;
    DutSettings s;
    Channel b;
    uint64_t key;
    double fd;
    {
        Model& m = model();
        Lock lock(m.mutex);
        s = m.settings;
        // Worked out while the mutex is held, because carrierOf reads the live voltages. Only the
        // second channel feeds this path, so just that one is copied.
        fd = carrierOf(m.settings);
        b = m.channels[1];
        key = mix(s.seed) ^ mix(++m.draws);
    }
    constexpr double fullScale = 32768.0;
    const double sigma = s.noiseCounts * gainOf(b) / fullScale;
    const double noise = sigma * sigma;
    // White noise: the power of a complex Gaussian bin, exponential about sigma^2.
    Rng rng(key);
    for (int j = 0; j < bins; j++) {
        out[2 * j] = float(-noise * std::log(rng.uniform()));
        out[2 * j + 1] = 0.0f;
    }
    const double amplitude = amplitude0dBOf(s, 1, b) * gainOf(b) / fullScale;
    // Above and below the conversion frequency give the same distance, so an image lands in the
    // same bin as the wanted tone.
    const double intermediate = std::fabs(fd - conversionHz);
    // With the DUT off or the tone at or beyond half the rate, the output stays plain noise.
    if (amplitude <= 0.0 || intermediate >= fsHz / 2)
        return;
    // The nearest bin by the board's mapping; a tone between two bins shares
    // its power with the neighbour on its side, as a transform's leakage
    // does, so two captures that round the other way still both see it.
    const double position = intermediate * 2.0 * (bins - 1) / fsHz;
    // With 5 bins at 8 kHz a tone at 2600 Hz sits at position 2.6: bin 3 gets 60 percent of its
    // power and bin 2 gets 40.
    const double nearest = std::round(position);
    const double apart = position - nearest;  // -0.5 .. 0.5
    const double tone = amplitude * amplitude / 2;
    // The neighbour may lie before the first bin or past the last one; its share is then dropped,
    // not written outside the buffer.
    const auto add = [&](double bin, double power) {
        if (bin >= 0 && bin < bins && power > 0.0)
            out[2 * size_t(bin)] += float(power);
    };
    add(nearest, tone * (1.0 - std::fabs(apart)));
    add(apart < 0 ? nearest - 1 : nearest + 1, tone * std::fabs(apart));
}

// The simulated DUT: the one device under test of the simulated instrument
// and the rules by which the analyser's two channels see it. Plain C++, no
// firmware types. The boards' models write each channel's state from the
// frames the firmware sends (the analog board its path, loop and gain
// fields, the synthesiser boards the LOs); the soft core's streams read the
// samples, counts and spectra back from here.
//
// The DUT: carrier f_d, power P, on/off; the phase-noise profile L(f) of up
// to 64 points (offset Hz, dBc/Hz), linear in dB over log10 f and held
// beyond its end points; discrete lines (offset Hz, dBc); a floor F_X per
// channel (independent noise referred to the input); a seed.
//
// Per channel X (0 A, 1 B):
//   f_X = h*LO1 +- LO2 (the sign that puts f_X nearer f_d; LO2 only when
//         the second mixer takes it), S = h * the FM sensitivity (2,500 Hz/V
//         when none is set); tests may set f_X and S directly;
//   unlocked: sample = 0x8000 + A_X sin(2 pi b_X t + phi) + noise, clipped,
//         b_X = |f_d - (f_X + S (V_X - 7.2))|,
//         A_X = 12,000 * 10^((P - 0.5 (a1 + a2) + 10 stages + g) / 20),
//         noise white with sigma = 30 * 10^(g / 20) counts;
//   closing the loop locks when V_req = 7.2 + (f_d - f_X) / S lies within
//         0..15 V, and so does switching the acquisition path on while
//         the loop is closed (the helper pulls it in); a retune (f_X
//         changes) or opening the loop unlocks;
//   locked: sample = 0x8000 + noise; the tune ADC reads V_req +- 2 counts.
//
// The digitiser's amplitude (AM) and frequency (FM) paths, where the lock
// plays no part (their modes run with open loops):
//   AM level a_X = min(c, A_X / 32768) * 10^(g_X / 20), at most 1.0: the
//         compression c saturates the input before the IF gain g_X;
//   AM spectra: Sigma_AB = aA aB 10^((L_AM(f) + 3) / 10),
//         Sigma_XX = aX^2 (10^((L_AM + 3) / 10) + F_X), L_AM the "am" profile;
//   FM spectra (a limiter: no amplitude): with u(f) = (f / fs0)^2, fs0 stage
//         0's rate, Sigma_AB = 10^((L(f) + 9.03) / 10) u / (pA pB),
//         Sigma_XX = (10^((L + 9.03) / 10) + 10^((F_X + 9.03) / 10)) u / pX^2;
//   the FM discriminator's mean: 8e-9 per hertz of the IF |f_d - f_X|.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DutChannelState {
    // Local oscillators in Hz (0 when unused) and the FM sensitivity of
    // the reference's tune input in Hz/V.
    double lo1Hz = 0.0;
    double lo2Hz = 0.0;
    double fmSensitivityHzPerV = 0.0;
    // The spectrum path's conversion frequency where the synthesiser's model
    // gives it (the NCO as the loop's reference); 0: f_X.
    double spectrumConversionHz = 0.0;
    // The DUT path's mixer: its harmonic h (0: no mixer, so LO1, the
    // reference, meets the DUT itself as with h = 1; 2 on the 20-40 GHz
    // path, whose plans put LO1 at half the frequency; else 1), and whether
    // the second mixer takes LO2.
    int mixerHarmonic = 0;
    bool secondMixerOnLo2 = false;
    // The tune voltage V_X of the reference in use, and whether the loop
    // drives it (else the calibration source does).
    double tuneVoltage = 0.0;
    bool loopClosed = false;
    // Loop filter: R1-R3 in ohm, the capacitor number (-1: no valid
    // selection) and the acquisition helper's voltage.
    double r1Ohm = 0.0;
    double r2Ohm = 0.0;
    double r3Ohm = 0.0;
    int capacitor = -1;
    double helperVoltage = 0.0;
    bool acquisitionOn = false;  // the acquisition path (R3's pot out of shutdown)
    double ifGainDb = 0.0;
    int attenuator1Steps = 0;  // a1, the DAT-31
    int attenuator2Steps = 0;  // a2, the ADRF5720
    int preampStages = 0;
    int counterDivider = 1;
    int prescaler = 1;  // the DUT prescaler p
};

constexpr int DUT_CHANNELS = 2;
constexpr int DUT_PROFILE_POINTS = 64;
constexpr int DUT_LINES = 64;
constexpr double DUT_LOOP_SUPPLY_V = 15.0;
constexpr double DUT_TUNE_CENTRE_V = 7.2;
constexpr double DUT_DEFAULT_SENSITIVITY = 2500.0;  // Hz/V
constexpr double DUT_AMPLITUDE_0DBM = 12000.0;      // counts at 0 dBm, 0 dB
constexpr double DUT_VOLTS_PER_COUNT = 2.44140625e-5;
constexpr int DUT_SUPPLY_OUTPUTS = 2;
constexpr double DUT_SUPPLY_CURRENT_MAX = 2.0;  // A
constexpr double DUT_FULL_SCALE_COUNTS = 32768.0;
constexpr double DUT_FM_MEAN_PER_HZ = 8e-9;     // the FM path's mean per hertz of IF
constexpr double DUT_COMPRESSION_DEFAULT = 0.5;  // of full scale

struct DutPoint {
    double offsetHz;
    double dbc;  // dBc/Hz for the profile, dBc for a line
};

struct DutSettings {
    double frequencyHz = 1'000'002'000.0;
    double powerDbm = 0.0;
    bool on = true;
    std::vector<DutPoint> profile;  // ascending offsets
    std::vector<DutPoint> lines;
    double floorDbcHz[DUT_CHANNELS] = {-180.0, -180.0};
    bool loopSuppression = false;
    uint64_t seed = 1;
    // ---- knobs
    // A_X at 0 dB IF gain in counts, replacing the formula (< 0: formula);
    // the IF gain still scales it.
    double amplitudeCounts[DUT_CHANNELS] = {-1.0, -1.0};
    bool tuneAdcStuck = false;  // the tune ADC answers raw 0
    bool noLock = false;        // closing the loop never locks
    uint32_t shortCapture = 0;  // a time capture delivers at most this many samples (0: all)
    double captureDelayS = 0.0; // each spectrum capture is ready this long after its start
    double noiseCounts = 30.0;  // sigma at 0 dB IF gain
    // A count at a test frequency finds the DUT within this window.
    double countWindowHz = 2e9;
    // The current the DUT draws from supply output 1 while it feeds it, in A.
    double supplyCurrentA = 0.0;
    // ---- the AM and FM paths
    std::vector<DutPoint> amProfile;  // L_AM(f), ascending offsets
    double compression = DUT_COMPRESSION_DEFAULT;  // c, of full scale
    // Each channel's DC offset as the phase-noise path's statistics see it,
    // in full scale.
    double dcOffset[DUT_CHANNELS] = {0.0, 0.0};
    // Captures on that path deliver nothing (the transfer times out).
    bool failAm = false;
    bool failFm = false;
    // The tunable carrier: f_d = frequencyHz + Kv V_tune + Kp V_sup (see
    // dutModel_carrierHz); both 0 keep the carrier fixed.
    double vcoHzPerV = 0.0;      // Kv
    double pushingHzPerV = 0.0;  // Kp
};

// The default DUT: 1,000,002,000 Hz, 0 dBm, on, an f^-3 and an f^-1 part
// (pn 10 -60 ... 1e7 -150), floors of -180 dBc/Hz, no lines, no loop
// suppression, seed 1; amplitude noise am 10 -120, 1e3 -140, 1e5 -150,
// 1e7 -150, compression 0.5, no DC offset.
DutSettings dutModel_defaultSettings(void);

// ---- life cycle
// The default DUT, every channel at its power-up state, unlocked.
void dutModel_reset(void);
// At the simulated instrument's power-up: reset, then the settings file
// $TOLV_ROOT/sim/dut.conf when there is one. 0, or the number of the bad
// line (reported on standard error; the defaults stay).
int dutModel_powerUp(void);
// Reads the settings file again when it has changed since it was last read
// (the soft core's list reset asks), so a test can change the DUT of a
// running instrument. 0, or the number of the bad line (the settings stay).
int dutModel_reloadIfChanged(void);

// ---- settings
DutSettings dutModel_settings(void);
void dutModel_setSettings(const DutSettings& settings);
// Reads a settings text over the defaults: lines "frequency <Hz>",
// "power <dBm>", "pn <offset> <dBc/Hz>", "line <offset> <dBc>",
// "floor <A|B> <dBc/Hz>", "loop on|off", "seed <n>", "dut on|off",
// "amplitude <A|B> <counts>", "tuneadc stuck", "nolock",
// "shortcapture <n>", "capturedelay <s>", "noise <counts>",
// "supplycurrent <A>" (0 to 2), "am <offset> <dBc/Hz>", "compression
// <fraction>" (above 0, at most 1), "dcoffset <A|B> <fraction>" (-1 to 1),
// "fail am|fm", "vco <Kv Hz/V>", "pushing <Kp Hz/V>"; '#' starts a comment.
// The pn lines of a text replace the default profile, its am lines the
// default AM profile. 0 when
// taken; else the number of the first bad line, with why in *why, and the
// previous settings stay.
int dutModel_readText(const std::string& text, std::string* why = nullptr);
// The same from a file; -1 when it cannot be read.
int dutModel_readFile(const char* path, std::string* why = nullptr);

// ---- the DUT supply
// The voltage supply output 1 or 2 gives the DUT (the supply's model sets
// it from the frames; 0 V at reset).
void dutModel_setSupplyVoltage(int output, double volts);
double dutModel_supplyVoltage(int output);

// ---- the tunable carrier
// The DUT tune output of analog board 0 (A) or 1 (B) as its model decodes
// it: whether the output is on, and the DAC's voltage. The DUT's tune input
// V_tune is A's output while it is on, else B's while that is on, else 0 V.
void dutModel_setTuneOutput(int board, bool on, double volts);
double dutModel_tuneInputVoltage(void);
// f_d = f0 + Kv V_tune + Kp V_sup, f0 the "frequency" line and V_sup
// supply output 1's voltage (0 V while it is off). Every rule of the model
// (counts, beats, locking, spectra) reads f_d at the moment it runs.
double dutModel_carrierHz(void);

// ---- channels
DutChannelState dutModel_channel(int channel);
// Changes a channel's state; the lock rule runs on the result.
void dutModel_editChannel(int channel, const std::function<void(DutChannelState&)>& edit);
// Sets f_X directly (the last retune); an LO change of the state returns to
// f_X from the LOs. NaN clears it.
void dutModel_setChannelFrequency(int channel, double hz);
// Sets S directly (NaN: from the state again).
void dutModel_setSensitivity(int channel, double hzPerV);
double dutModel_channelFrequency(int channel);  // f_X
double dutModel_sensitivity(int channel);       // S
double dutModel_requiredTuneVoltage(int channel);  // V_req
bool dutModel_locked(int channel);
// The beat b_X of the unlocked channel (its reference at f_X + S (V_X - 7.2)).
double dutModel_beatHz(int channel);
// A_X at 0 dB IF gain, and at the ADC (the IF gain applied), in counts;
// 0 while the DUT is off.
double dutModel_amplitude0dB(int channel);
double dutModel_amplitude(int channel);
// The noise's sigma at the ADC in counts.
double dutModel_noiseSigma(int channel);

// What the tune ADC reads: raw 0 when stuck; V_req with a little noise
// (-2..2 counts, a fresh draw per reading) while locked; else V_X.
struct DutTuneReading {
    bool stuck;
    bool locked;
    double volts;
    int noiseCounts;
};
DutTuneReading dutModel_tuneReading(int channel);

// ---- counts and power, for doubles of the device
// f_d when the DUT is on and |f_d - f| <= the window, else -200.0.
double dutModel_count(double testHz);
double dutModel_powerDbm(void);
// The counter input of a channel: f_c = b / d, b the beat divided by the
// prescaler (f_d / p with no LO), d the counter divider; 0 when the DUT is
// off or f_c lies above the limit.
double dutModel_counterInputHz(int channel, double limitHz);

// ---- time domain
// A snapshot of one channel's sample rule: at(i) is the offset-binary code
// at sample i of the base rate (t = i / base rate).
struct DutSampler {
    bool tone = false;  // unlocked with a signal
    double amplitude = 0.0;
    double cyclesPerSample = 0.0;
    double phase = 0.0;
    double sigma = 0.0;
    uint64_t noiseKey = 0;
    uint16_t at(uint64_t index) const;
};
DutSampler dutModel_sampler(int channel, double baseRateHz);
// One sample by the rule in force, through a snapshot kept per thread and
// taken afresh after any change of the model.
uint16_t dutModel_sample(int channel, uint64_t index, double baseRateHz);

// ---- spectra
// L(f) in dBc/Hz (bin 0, f <= 0, takes the first point).
double dutModel_profileDbc(double offsetHz);
// |E_X(f)|^2 of the loop's suppression (1 without it or while unlocked).
double dutModel_suppression(int channel, double offsetHz);
// The loop's natural frequency (rad/s) and damping from the channel's loop
// set; 0, 0 without a usable one.
struct DutLoop {
    double wn;
    double zeta;
};
DutLoop dutModel_loop(int channel);
// Covariance of one bin in linear units: Sigma_AB = aA aB eA eB L(f) (plus
// the line power density given), Sigma_XX = aX^2 (eX^2 L + F_X).
struct DutCovariance {
    double aa, bb, ab;
};
DutCovariance dutModel_covariance(double offsetHz, double lineDensity = 0.0);
enum class DutSpectrumMode { Cross, ChannelA, ChannelB };
// One stage: bins N, K correlations, rate fs; out gets N pairs {re, im},
// bin j at f_j = j fs / (2 (N - 1)): the mean of K products drawn as a 2x2
// complex Wishart (cross: W_AB / K; one channel: W_XX / K, im 0). Each call
// draws afresh (from the seed and a call count).
void dutModel_stageSpectrum(DutSpectrumMode mode, int bins, uint32_t correlations, double fsHz, float* out);

// ---- the spectrum path: the B-only captures only the spectrum mode makes
// Channel B's conversion frequency f_B: the programmed synthesiser frequency
// plus the IS frequency offset o, or minus o while the first LO lies above
// that frequency (a high-side first LO inverts the offset; a first LO of 0
// is none).
double dutModel_conversionHz(double programmedHz, double offsetHz, double lo1Hz);
// The conversion frequency the spectrum path of a channel has now: the
// synthesiser model's where it gives one, else f_X.
double dutModel_spectrumConversionHz(int channel);
// One B-only stage of H bins at rate fs into out's H pairs {power, 0}:
// every bin the power of channel B's white noise, drawn about
// (sigma / 32768)^2 (sigma at the IF gain); the DUT adds a tone of
// (A_B / 32768)^2 / 2 in the bin nearest |f_d - f_B| 2 (H - 1) / fs while
// that IF lies below fs / 2 (A_B with the attenuators and IF gain in force).
// A tone d bins (|d| <= 0.5) beside that bin leaves |d| of its power to
// the neighbour on that side, as a transform's leakage would: both
// captures of a chunk, which round the other way up when one is mirrored,
// then still see it.
void dutModel_spectrumPathBins(int bins, double fsHz, double conversionHz, float* out);

// ---- the AM and FM paths (the lock plays no part)
// a_X, in full scale; 0 while the DUT is off.
double dutModel_amLevel(int channel);
// L_AM(f) in dBc/Hz, by the rules of L(f).
double dutModel_amProfileDbc(double offsetHz);
// The IF |f_d - f_X| and the FM discriminator's mean for it.
double dutModel_ifHz(int channel);
double dutModel_fmMean(int channel);
// The covariance of one bin of the AM path, and of the FM path with stage
// 0's rate fs0.
DutCovariance dutModel_amCovariance(double offsetHz);
DutCovariance dutModel_fmCovariance(double offsetHz, double fs0Hz);
// One stage of the AM or FM path, drawn as dutModel_stageSpectrum draws it.
void dutModel_amStageSpectrum(DutSpectrumMode mode, int bins, uint32_t correlations, double fsHz, float* out);
void dutModel_fmStageSpectrum(DutSpectrumMode mode, int bins, uint32_t correlations, double fsHz, double fs0Hz,
                              float* out);

// The digitiser soft core's capture streams on the simulated instrument,
// fed from the simulated DUT (sim/dut_model): the handlers of the spectrum,
// statistics and counter items in the soft core's table (sim/adfpga_core),
// attached with the digitiser board's model (sim/adfpga_board), whose
// "dmas%d" samples come from the DUT through its sample-source hook.
//
// The list state the items build: routing ("muxax0/1", "muxbx0/1"), the
// path ("muxr" selects phase noise and resets the state, "muxsf" FM,
// "muxsa" AM, "muxd" keeps it), gating, the AM scales, the stage set-ups
// ("stage#%c" begins one, "stage%dl%d" and "stage%d%d" fill it, "muxe"
// closes it at t0) and per-stage offsets and levels. An FPGA reset clears
// it.
//
// Stage i of N bins, K correlations and rate fs_i ("stage%df") is the DUT's
// spectrum on the path of the list (dutModel_stageSpectrum, or the AM and
// FM paths' dutModel_amStageSpectrum and dutModel_fmStageSpectrum; cross
// when the two channels carry different ADCs, else that ADC alone), each
// channel's amplitude scaled by 4^L for every level L of stages 0..i (and
// by its scale on the AM path), readable at t0 + the capture delay + scale
// x (t_i + s_i): t_i the stage's sampling time, s_i = 2 N K / 100000 s when
// N differs from the soft core's hardware length. A DUT's "fail am|fm"
// makes that path's stages send nothing. Statistics ("bfifo%dm100") are
// readable after scale x 100 / fs_i; replies after a latency (50 us). Their
// means: on the phase-noise path the DUT's DC offset, on the FM path 8e-9
// per hertz of IF (dutModel_fmMean), both with the stages' offsets, on the
// AM path the AM level a_X (mean and maximum, the scales not applied). The
// list reset ("muxr") reads the DUT's settings file again when it changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The digitiser board's model attaches and releases the streams; a boot of
// the FPGA clears the list state.
void adfpgaStreams_attach(int generation);
void adfpgaStreams_release(void);
void adfpgaStreams_boot(void);

// ---- settings (kept across FPGA resets; power-up values in brackets)
// Stage and statistics times are this many times the soft core's own (0:
// at once).
void adfpgaStreams_setTimeScale(double scale);
// Latency of every reply (50 us).
void adfpgaStreams_setReplyLatency(int64_t ns);
// A channel's DC offset as the phase-noise and FM paths' statistics see it,
// on top of the DUT's (0).
void adfpgaStreams_setDcOffset(int channel, float offset);
// A channel's peak at level 0 in the soft core's scale on the phase-noise
// and FM paths; < 0: from the DUT (its amplitude at the ADC while unlocked
// or on the FM path, three sigma of the noise while locked, over 32768).
void adfpgaStreams_setPeak(int channel, float peak);
// The counters' input limit in Hz (0: half the base rate).
void adfpgaStreams_setCounterLimit(double hz);

// ---- what the list state holds
enum class AdfpgaPath { PhaseNoise, Fm, Am };
struct AdfpgaStageState {
    bool setUp;
    uint32_t length;  // transform length, 0 when none was sent
    uint32_t correlations;
    float offset[2];
    int level[2];
};
struct AdfpgaStreamState {
    AdfpgaPath path;
    bool aFromB, bFromA;  // routing
    bool gating;
    float gateTime;
    float scale[2];
    char stageMode;
    AdfpgaStageState stages[9];
};
AdfpgaStreamState adfpgaStreams_state(void);
// The bins a stage has now (its transform length / 2, or the hardware's).
uint32_t adfpgaStreams_stageBins(int stage);
// What the firmware did that the streams do not take: a stage fetched
// without its set-up or into a transfer of another size, a reply larger
// than the armed transfer. Taken and cleared.
std::vector<std::string> adfpgaStreams_takeAnomalies(void);

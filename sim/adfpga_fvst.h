// The digitiser soft core's triggered capture on the simulated instrument,
// items of the streams' table (sim/adfpga_streams):
//   the arming items ("dmafan%d", "dmafbn%d", "dmafar%d", "dmafbr%d",
//       "dmaft%d", "dmaflh%f", "dmafll%f", "deca%c", "decb%c", "dmafao%u",
//       "dmafbo%u") are kept; "dmafs" arms and starts both channels'
//       sequences at 0;
//   "dmafr" answers 4 bytes over the sample device when the trigger comes:
//       immediate (no source bit in the word) at once; channel A or B after
//       a settable delay (0); external at the next edge of the simulated
//       trigger input, from a test's edge or a periodic generator (off);
//   "dmaf%cd%d" answers n words of the channel's sequence: k on A,
//       k | 0x80000000 on B, k counted from "dmafs" (a test's source may
//       replace them). Before the trigger it is an anomaly, except in
//       continuous mode (word bit 0x20), where the sequence runs on without
//       "dmafr";
//   "dmafi" and an FPGA boot drop what is pending.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- the streams' table calls these
void adfpgaFvst_reset(void);
void adfpgaFvst_boot(void);
void adfpgaFvst_onSetting(std::string_view item, const std::vector<std::string>& args, void*);
void adfpgaFvst_onStart(std::string_view item, const std::vector<std::string>& args, void*);
void adfpgaFvst_onWaitTrigger(std::string_view item, const std::vector<std::string>& args, void*);
void adfpgaFvst_onData(std::string_view item, const std::vector<std::string>& args, void*);
void adfpgaFvst_onAbort(std::string_view item, const std::vector<std::string>& args, void*);

// ---- knobs
// The delay of a channel trigger (A or B) after "dmafr".
void adfpgaFvst_setChannelTriggerDelay(int64_t ns);
// The periodic generator on the external input: an edge every periodNs
// from now (0: off).
void adfpgaFvst_setExternalPeriod(int64_t periodNs);
// One edge on the external input now: a "dmafr" waiting for it answers.
void adfpgaFvst_externalEdge(void);
// Words of a channel (0 A, 1 B) from sequence index k on, in place of the
// sequence; NULL gives the sequence back.
// While held, "dmaf%cd%d" answers nothing (as a soft core that hangs).
void adfpgaFvst_setDataHeld(bool held);
typedef void (*AdfpgaFvstSource)(int channel, uint64_t k, uint32_t n, uint32_t* words, void* user);
void adfpgaFvst_setSource(AdfpgaFvstSource source, void* user);

// ---- what happened
struct AdfpgaFvstState {
    std::vector<std::string> settings;  // the arming items in order (an FPGA boot clears them)
    bool armed;                         // "dmafs" received, no "dmafi" since
    bool waiting;                       // a "dmafr" waits for its trigger
    int triggers;                       // answers of "dmafr" since power-up
    uint64_t next[2];                   // the sequences' next index
    uint64_t armings;                   // "dmafs" since power-up
    uint64_t waits;                     // "dmafr" since power-up
    int64_t dueNs;                      // when the last answer is readable (platform wall clock)
};
AdfpgaFvstState adfpgaFvst_state(void);
// Items out of order (data before the trigger), taken and cleared (the
// streams' anomalies include them).
std::vector<std::string> adfpgaFvst_takeAnomalies(void);

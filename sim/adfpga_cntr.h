// The digitiser soft core's continuous counter on the simulated instrument,
// items of the streams' table (sim/adfpga_streams):
//   "freqac%d:%d" (G, n) starts counting on the platform clock: block k
//       (from 0) is ready at (k + 1) n (G + 2) / 250e6 s after the start;
//   "freqat" answers 4 bytes (LE) over the sample device: bit 0 while a
//       ready block waits, bit 1 once more than the overflow limit
//       (default 4) wait unfetched;
//   "freqap" answers the oldest ready block: n records of nine LE words,
//       w0 the record's sequence number from 0, w1 G, w2..w8 a template
//       (default w4..w7 = -100, 300, 0, 5, the rest 0);
//   "freqad" stops and clears; "ddcfe" and "ddcd%d" are recorded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- the streams' table calls these
void adfpgaCntr_reset(void);
void adfpgaCntr_onStart(std::string_view item, const std::vector<std::string>& args, void*);
void adfpgaCntr_onStatus(std::string_view item, const std::vector<std::string>& args, void*);
void adfpgaCntr_onFetch(std::string_view item, const std::vector<std::string>& args, void*);
void adfpgaCntr_onStop(std::string_view item, const std::vector<std::string>& args, void*);
void adfpgaCntr_onOption(std::string_view item, const std::vector<std::string>& args, void*);

// ---- knobs and what happened
// More than this many unfetched blocks set the overflow bit.
void adfpgaCntr_setOverflowLimit(uint32_t blocks);
// Words w2..w8 of every record.
void adfpgaCntr_setTemplate(const uint32_t (&w2to8)[7]);
struct AdfpgaCntrState {
    bool counting;
    uint32_t gate;     // G
    uint32_t records;  // n per block
    uint64_t fetched;  // blocks handed out
    std::vector<std::string> options;  // "ddcfe", "ddcd..." in order since the last stop
};
AdfpgaCntrState adfpgaCntr_state(void);

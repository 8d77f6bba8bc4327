// The serial and hardware code as the simulated instrument reads it from
// the instrument root, to know which boards are fitted: the main code from
// velmora/dev/sn, the eight channel sub-codes from the "SNCH<i>-" lines of
// velmora/dev/sn_all. It reads them by the firmware's rules (first line of
// at most 32 characters, upper case, copied over the default
// "000-000000000-0000", so positions behind a short code's end keep the
// default's characters), but with code of its own: the simulated hardware
// does not ask the firmware what it is.
#pragma once

constexpr int SIM_CODE_SIZE = 33;
constexpr int SIM_CODE_CHANNELS = 8;

struct SimSerialCode {
    char main[SIM_CODE_SIZE];
    char channel[SIM_CODE_CHANNELS][SIM_CODE_SIZE];
};

// The root's code files; the default for each code that is not there
// (all sub-codes when the main file is missing).
SimSerialCode sim_readSerialCode(void);
// A main code given as text (over the default), default sub-codes.
SimSerialCode sim_serialCode(const char* main);

// The character at a position (0 to 17) of the main code; with a channel
// of 0 to 7, that channel's sub-code's where the main code holds 'Z'.
// NUL at the end of a short code and outside the 32 characters.
char sim_codeAt(const SimSerialCode& code, int position, int channel = -1);
// The character at the position is one of chars (never for NUL).
bool sim_codeIn(const SimSerialCode& code, int position, const char* chars, int channel = -1);

/*
 * Builds a main code with its channel sub-codes and answers which character stands at a position.
 * sim_serialCode fills every code with the default, and sim_readSerialCode lays the lines of the
 * code files over that. sim_codeAt and sim_codeIn then look characters up in the finished record.
 */
#include "sim/serial_code.h"

#include <cstdio>
#include <cstring>

#include "platform/code_file.h"
#include "platform/instrument_paths.h"

namespace {
constexpr const char* kDefaultCode = "000-000000000-0000";

// Over the default: positions behind a short code's end keep the default's
// characters. At most 32 characters are taken.
void setCode(char* code, const char* text)
{
    strcpy(code, kDefaultCode);
    size_t n = strnlen(text, SIM_CODE_SIZE - 1);
    memcpy(code, text, n);
    // The default stays in place behind this NUL: "AB" gives 'A', 'B', NUL, then '-' at position
    // 3.
    code[n] = 0;
}

int channelOf(const char* line)
{
    // The order of the tests keeps the reads inside a short line: each one passes only if the next
    // character exists. "SNCH3-" gives 3.
    if (strncmp(line, "SNCH", 4) != 0 || line[4] < '0' || line[4] >= '0' + SIM_CODE_CHANNELS || line[5] != '-')
        return -1;
    return line[4] - '0';
}
}  // namespace

SimSerialCode sim_serialCode(const char* main)
{
    SimSerialCode code;
    setCode(code.main, main ? main : kDefaultCode);
    for (auto& channel : code.channel)
        setCode(channel, kDefaultCode);
    return code;
}

SimSerialCode sim_readSerialCode(void)
{
    SimSerialCode code = sim_serialCode(nullptr);
    char line[SIM_CODE_SIZE];
    // As the firmware does: without the main file the sub-codes stay
    // the default.
    FILE* f = fopen(tolv_path(TOLV_PATH_DEV_SN), "r");
    if (!f)
        return code;
    if (tolv_readCodeLine(f, line, sizeof line))
        setCode(code.main, line);
    fclose(f);
    if ((f = fopen(tolv_path(TOLV_PATH_DEV_SN_ALL), "r"))) {
        while (tolv_readCodeLine(f, line, sizeof line)) {
            int channel = channelOf(line);
            // A second line for the same channel replaces the first completely, as setCode starts
            // from the default again.
            if (channel >= 0)
                setCode(code.channel[channel], line + 6);
        }
        fclose(f);
    }
    return code;
}

char sim_codeAt(const SimSerialCode& code, int position, int channel)
{
    if (position < 0 || position >= SIM_CODE_SIZE - 1)
        return 0;
    char c = code.main[position];
    if (c == 'Z' && channel >= 0 && channel < SIM_CODE_CHANNELS)
        c = code.channel[channel][position];
    return c;
}

bool sim_codeIn(const SimSerialCode& code, int position, const char* chars, int channel)
{
    char c = sim_codeAt(code, position, channel);
    // strchr also finds the terminating NUL, so without the first test the end of a code would
    // match any set.
    return c != 0 && strchr(chars, c) != nullptr;
}

// The lines of the factory code files (velmora/dev/sn, sn_all), as both
// the firmware's configuration and the simulated instrument read them: they
// must agree on which hardware a code names.
#pragma once

#include <cstddef>
#include <cstdio>

// One line of at most size - 1 characters, without its newline, in upper
// case; the rest of a longer line is skipped, so it never reads as a line
// of its own. False at the end of the file.
bool tolv_readCodeLine(FILE* f, char* line, size_t size);

// The console link: standard input into link_console, its answers to
// standard output.
#pragma once

#include <cstdio>

struct ScpiLink;

// One turn of the console thread. Returns the last zrcommClearAns result,
// or -1 at the end of the input (the thread then ends).
int Zrconsole_handle(ScpiLink* link);

// Where the console reads and writes (standard input and output; tests
// give their own).
void zrconsole_setStreams(int inputFd, FILE* output);

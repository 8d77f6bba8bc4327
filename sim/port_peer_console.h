// The command-line peer of a device port, for a person: it listens on the
// port's socket of the instrument root (start it before tolvmain), sends
// every typed line as one message with END on its newline, and prints what
// the device sends (answers as they come, driver requests in brackets).
// A few commands start with "!": "!trigger" (GPIB) sends a group execute
// trigger, "!clear" a device clear, "!stb" (GPIB) shows the serial-poll
// byte, "!help", "!quit".
#pragma once

#include <cstdio>

#include "platform/instrument_paths.h"

// Runs until "!quit" or the end of the input; 0, or 1 when the peer cannot
// listen.
int portpeer_console(TolvPathId socket, bool gpib, std::FILE* in, std::FILE* out);
// The program around it: the root from TOLV_ROOT, no arguments.
int portpeer_consoleMain(int argc, char** argv, TolvPathId socket, bool gpib);

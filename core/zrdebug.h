// Debug output: printd and the terminal boxes, lines and plots built on it.
#pragma once

#include <cstddef>
#include <cstdint>

// Owned by start-up: debug output is off (0) until -v; target 0 is standard
// output, 1 the debug file on the RAM disk.
extern int debugEnabled;
extern int debugTarget;

int printd(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Width of the terminal on standard output; 0 when it is not a terminal or
// the query fails. Tests set the override (>= 0) to draw at a fixed width.
int zrstuff_terminalWidth(void);
extern int zrstuff_terminalWidthOverride;

void zrstuff_printBoxStart(void);
void zrstuff_printBoxMiddle(void);
void zrstuff_printBoxStop(void);
void zrstuff_printLine(char character);

void zrstuff_plotDouble(const double* values, int n, double ymin, double ymax, int rows);
void zrstuff_plotDouble2(const double* values1, const double* values2, int n, double ymin, double ymax, int rows);
void zrstuff_plotADC(const uint16_t* samples, int n, int min, int max, double ymin, double ymax, int rows);
void zrstuff_plotADC2(const uint16_t* samples1, const uint16_t* samples2, int n, int min, int max, double ymin,
                      double ymax, int rows);
void zrstuff_plotIQ(const double* values1, const double* values2, int n, int rows);

// Plot characters.
extern char ch1Item, ch2Item, charVal, charHor, charVer, charArT, charArR, charCen, charNum1, charNum0, charNum5,
    charDecP, charUCQ, charUCI, charSpa;

int xenod(int value);
int zrdebug_stacktrace_exit(int value);

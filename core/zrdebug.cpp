/*
 * Prints debug text and draws boxes, curves and an I/Q diagram as characters on a terminal. The
 * drawing functions all end in printd, so debugEnabled and debugTarget govern them too. A plot
 * asks for the width, fills a grid of text rows in memory with row 0 at the bottom, and prints the
 * grid from the last row down between two border lines. A width below 3 columns, which includes
 * the 0 reported without a terminal, draws nothing.
 */
#include "core/zrdebug.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/zrstuff.h"
#include "platform/instrument_paths.h"

int debugEnabled = 0;
int debugTarget = 1;  // main sets 0 (standard output) at start

// Returns what vfprintf returns for the caller's text, 0 when output is off or the target is
// neither 0 nor 1, and -1 when the debug file cannot be opened. The file is opened and closed on
// each call, so a finished call leaves nothing in a stdio buffer.
int printd(const char* format, ...)
{
    if (!debugEnabled)
        return 0;
    va_list ap;
    va_start(ap, format);
    int result = 0;
    if (debugTarget == 0) {
        result = vfprintf(stdout, format, ap);
    } else if (debugTarget == 1) {
        FILE* f = fopen(tolv_path(TOLV_PATH_DEBUG_FILE), "a");
        if (!f) {
            result = -1;
        } else {
            // The time stamp belongs to the call, not to the text line: a line built from two
            // calls carries two stamps. Its length is not part of the result.
            fprintf(f, "(%d)", int(zr_abstime_ms()));
            result = vfprintf(f, format, ap);
            fclose(f);
        }
    }
    va_end(ap);
    return result;
}

// ------------------------------------------------------------------ boxes

char ch1Item = '*', ch2Item = '+', charVal = 'o', charHor = '-', charVer = '|', charArT = '^', charArR = '>',
     charCen = '+', charNum1 = '1', charNum0 = '0', charNum5 = '5', charDecP = '.', charUCQ = 'Q', charUCI = 'I',
     charSpa = ' ';

int zrstuff_terminalWidthOverride = -1;

int zrstuff_terminalWidth(void)
{
    // An override of 0 also wins, which switches drawing off even on a real terminal.
    if (zrstuff_terminalWidthOverride >= 0)
        return zrstuff_terminalWidthOverride;
    if (!isatty(STDOUT_FILENO))
        return 0;
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0)
        return 0;
    return ws.ws_col;
}

namespace {
// The pieces are strings because a border character takes several bytes in UTF-8. The fill is
// therefore counted in columns: width 80 gives 78 fills between two corners.
void print_box_line(const char* left, const char* fill, const char* right)
{
    if (!debugEnabled)
        return;
    int width = zrstuff_terminalWidth();
    if (width < 3)
        return;
    std::string line = left;
    for (int i = 0; i < width - 2; i++)
        line += fill;
    line += right;
    line += "\n";
    printd("%s", line.c_str());
}

// Gives 0 for "do not draw", so callers can leave before they build a grid.
int plot_width()
{
    if (!debugEnabled)
        return 0;
    int width = zrstuff_terminalWidth();
    return width < 3 ? 0 : width;
}

// Maps ymin..ymax to rows 0..rows-1. With 0..10 on 5 rows, 4 gives row 2, while 10 gives 5 and is
// held at row 4. The ends are decided before the conversion to int, so a huge value never reaches
// it. Needs ymax above ymin and at least one row.
int value_row(double v, double ymin, double ymax, int rows)
{
    double r = (v - ymin) * rows / (ymax - ymin);
    int row = r >= rows ? rows - 1 : (r <= 0 ? 0 : int(r));
    return std::clamp(row, 0, rows - 1);
}

// Draws one or two channels; value(ch, i) gives the value of index i.
template <typename Value>
void plot_channels(int channels, Value value, int n, double ymin, double ymax, int rows)
{
    int width = plot_width();
    if (!width || rows <= 0 || n <= 0)
        return;
    // Equal limits would make value_row divide by zero; 2..2 becomes 2..3.
    if (ymax <= ymin)
        ymax = ymin + 1;
    int inner = width - 2;
    std::vector<std::string> grid(size_t(rows), std::string(size_t(inner), ' '));
    // The zero line goes in first so that the curves overwrite it. When 0 lies outside the range,
    // the line sits on the nearest edge row.
    int zero = value_row(0.0, ymin, ymax, rows);
    for (char& c : grid[size_t(zero)])
        c = '-';
    const char marks[2] = {ch1Item, ch2Item};
    for (int ch = 0; ch < channels; ch++) {
        for (int c = 0; c < inner; c++) {
            // One value per column: with 200 values on 100 columns, column 50 shows value 100 and
            // every second value is left out. The product is 64 bits wide so that a long array
            // cannot overflow it, and the index stays below n.
            int index = int(int64_t(c) * n / inner);
            grid[size_t(value_row(value(ch, index), ymin, ymax, rows))][size_t(c)] = marks[ch];
        }
    }
    printd("│    %+.1f to %+.1f", ymin, ymax);
    if (channels == 1)
        printd("    |  %c%c%c channel 1\n", ch1Item, ch1Item, ch1Item);
    else
        printd("    |  %c%c%c channel 1    %c%c%c channel 2\n", ch1Item, ch1Item, ch1Item, ch2Item, ch2Item,
               ch2Item);
    zrstuff_printBoxStart();
    for (int r = rows - 1; r >= 0; r--)
        printd("│%s│\n", grid[size_t(r)].c_str());
    zrstuff_printBoxStop();
}

// Linear scaling that puts min at ymin and max at ymax: 750 in 0..1000 on -1..1 gives 0.5. Without
// a positive span, 1 is used to avoid dividing by zero.
double adc_value(uint16_t sample, int min, int max, double ymin, double ymax)
{
    double span = max > min ? double(max - min) : 1.0;
    return ymin + (double(sample) - min) * (ymax - ymin) / span;
}
}  // namespace

void zrstuff_printBoxStart(void)
{
    print_box_line("┌", "─", "┐");
}

void zrstuff_printBoxMiddle(void)
{
    print_box_line("├", "─", "┤");
}

void zrstuff_printBoxStop(void)
{
    print_box_line("└", "─", "┘");
}

void zrstuff_printLine(char character)
{
    int width = plot_width();
    if (!width)
        return;
    std::string line(size_t(width), character);
    printd("%s\n", line.c_str());
}

void zrstuff_plotDouble(const double* values, int n, double ymin, double ymax, int rows)
{
    plot_channels(1, [&](int, int i) { return values[i]; }, n, ymin, ymax, rows);
}

void zrstuff_plotDouble2(const double* values1, const double* values2, int n, double ymin, double ymax, int rows)
{
    plot_channels(2, [&](int ch, int i) { return ch ? values2[i] : values1[i]; }, n, ymin, ymax, rows);
}

void zrstuff_plotADC(const uint16_t* samples, int n, int min, int max, double ymin, double ymax, int rows)
{
    // Repeats the correction plot_channels makes to ymax, so samples and axis use the same range.
    double top = ymax <= ymin ? ymin + 1 : ymax;
    plot_channels(1, [&](int, int i) { return adc_value(samples[i], min, max, ymin, top); }, n, ymin, ymax, rows);
}

void zrstuff_plotADC2(const uint16_t* samples1, const uint16_t* samples2, int n, int min, int max, double ymin,
                      double ymax, int rows)
{
    double top = ymax <= ymin ? ymin + 1 : ymax;
    plot_channels(
        2, [&](int ch, int i) { return adc_value(ch ? samples2[i] : samples1[i], min, max, ymin, top); }, n, ymin,
        ymax, rows);
}

void zrstuff_plotIQ(const double* values1, const double* values2, int n, int rows)
{
    int width = plot_width();
    if (!width || rows < 3 || n < 0)
        return;
    // A square diagram of the first quadrant: I to the right, Q upwards,
    // both 0..1, with marks at 0.5 and 1.0.
    int inner = width - 2;
    // Twice as many columns as rows, because a terminal character is usually about twice as high
    // as it is wide.
    int cols = std::min(inner, rows * 2);
    std::vector<std::string> grid(size_t(rows), std::string(size_t(inner), charSpa));
    for (int c = 0; c < cols; c++)
        grid[0][size_t(c)] = charHor;
    for (int r = 0; r < rows; r++)
        grid[size_t(r)][0] = charVer;
    grid[0][0] = charCen;
    grid[0][size_t(cols - 1)] = charArR;
    grid[size_t(rows - 1)][0] = charArT;
    // Drops whatever falls outside the grid, so marks on a narrow terminal and points outside the
    // range need no checks of their own.
    auto put = [&](int r, int c, char ch) {
        if (r >= 0 && r < rows && c >= 0 && c < inner)
            grid[size_t(r)][size_t(c)] = ch;
    };
    // Scale marks "0.5" and "1.0" on both axes, and the axis names.
    int half = (rows - 1) / 2, full = rows - 1;
    int halfC = (cols - 1) / 2, fullC = cols - 1;
    const char halfMark[3] = {charNum0, charDecP, charNum5};
    const char fullMark[3] = {charNum1, charDecP, charNum0};
    for (int k = 0; k < 3; k++) {
        put(half, 1 + k, halfMark[k]);
        put(full, 1 + k, fullMark[k]);
        put(1, halfC - 1 + k, halfMark[k]);
        put(1, fullC - 3 + k, fullMark[k]);
    }
    // The name stands right of the arrow, or replaces it when the axis fills the whole width.
    put(0, std::min(cols, inner - 1), charUCI);
    put(full, 5, charUCQ);
    for (int i = 0; i < n; i++) {
        int r = int(values1[i] * full + 0.5);
        int c = int(values2[i] * fullC + 0.5);
        put(r, c, charVal);
    }
    zrstuff_printBoxStart();
    for (int r = rows - 1; r >= 0; r--)
        printd("│%s│\n", grid[size_t(r)].c_str());
    zrstuff_printBoxStop();
    printd("    |  EXACT VALUES:\t\tQ [0;1]\t\t\tI [0;1]\t\t\tAmplitude [0;1]\t\tAngle [0;2pi]\n");
    for (int i = 0; i < n; i++) {
        double q = values1[i], in = values2[i];
        double amplitude = sqrt(q * q + in * in);
        double angle = atan2(q, in);
        // atan2 answers in -pi..pi, the table shows 0..2pi: Q -1 with I 0 becomes 4.7124.
        if (angle < 0)
            angle += 2 * M_PI;
        printd("    |  [%d]\t<-\t\t %+.4f\t\t %+.4f\t\t %+.4f\t\t %1.4f\n", i, q, in, amplitude, angle);
    }
}

int xenod(int value)
{
    return value;
}

int zrdebug_stacktrace_exit(int value)
{
    return value;
}

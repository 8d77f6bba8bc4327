// The analyser's calibration file reader. A row with a code in its first
// cell starts a region; the region's reader is called on that row and reads
// the further rows it needs itself (the SUPPLY region is handed over row by
// row). Rows are parsed into a static pool of values before anything is
// stored, so every count from the file is checked against the tables'
// capacities first, and a table is left as the reset made it unless its
// region gives it at least one point.
#include "device/csvtables_tolv20g.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/zrdebug.h"
#include "device/device.h"
#include "device/device_table.h"

namespace {
constexpr int ROW_SIZE = 32768;
constexpr int GAIN_LINES_MAX = 22;        // header and 21 rows
constexpr int MULTI_GAIN_LINES_MAX = 28;  // header and 27 rows
constexpr int DISTINCT_GAINS_MAX = 14;
constexpr int SUPPLY_ROWS = 12;
constexpr int SUPPLY_ENTRIES = 6;
constexpr int SUPPLY_VALUES = 5;
// More than nine digits: a code no region has.
constexpr int64_t REGION_CODE_MAX = 999'999'999;
constexpr int UNKNOWN_REGION = INT_MAX;

// The reader's buffers, used under the calibration mutex: the row text, and
// the values of the rows one region needs at once (at most 28 rows of 512
// values, or 5 of 2,048).
char rowText[ROW_SIZE];
constexpr int POOL_SIZE = 16384;
double pool[POOL_SIZE];
int poolUsed;

// The next row into row; false and an empty row at the end of the file.
bool readRow(FILE* file, char* row)
{
    if (fgets(row, ROW_SIZE, file))
        return true;
    row[0] = '\0';
    return false;
}

// Reads n rows and drops them (fewer at the end of the file).
void skipRows(FILE* file, char* row, int64_t n)
{
    for (int64_t i = 0; i < n && readRow(file, row); i++) {
    }
}

// The cells of a row: its non-empty ";" tokens, the last one with its line
// end (which the number parsers stop at).
struct Cells {
    const char* p;
    const char* next()
    {
        while (*p == ';')
            p++;
        if (!*p)
            return nullptr;
        const char* cell = p;
        while (*p && *p != ';')
            p++;
        return cell;
    }
};

// Cell index of a row, NULL when the row has fewer cells.
const char* cellAt(const char* row, int index)
{
    Cells cells{row};
    const char* cell = cells.next();
    for (int i = 0; cell && i < index; i++)
        cell = cells.next();
    return cell;
}

// A value: strtod, rounded to float precision (beyond float's range the
// infinity of its sign, never an out-of-range conversion).
double cellValue(const char* cell)
{
    const double v = strtod(cell, nullptr);
    if (v > FLT_MAX)
        return HUGE_VAL;
    if (v < -FLT_MAX)
        return -HUGE_VAL;
    return double(float(v));
}

// A count, date or index: strtol base 10, held within 32 bits.
int32_t cellInteger(const char* cell)
{
    if (!cell)
        return 0;
    const long v = strtol(cell, nullptr, 10);
    return int32_t(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

// The values of one row from a cell on, at most cap of them, taken from the
// pool; the row text may be overwritten afterwards.
struct RowValues {
    const double* v = nullptr;
    int n = 0;
};

RowValues takeValues(const char* row, int firstCell, int cap)
{
    RowValues r;
    double* out = pool + poolUsed;
    const int room = std::min(cap, POOL_SIZE - poolUsed);
    Cells cells{row};
    int index = 0;
    for (const char* cell; (cell = cells.next()); index++) {
        if (index < firstCell)
            continue;
        if (r.n == room)
            break;
        out[r.n++] = cellValue(cell);
    }
    r.v = out;
    poolUsed += r.n;
    return r;
}

// A table of columns: row 0 (the region's, in row) and the next nRows - 1
// rows from cell 1 on; the number of columns every row has.
int readColumns(FILE* file, char* row, RowValues* rows, int nRows, int cap)
{
    poolUsed = 0;
    int n = cap;
    for (int r = 0; r < nRows; r++) {
        if (r > 0)
            readRow(file, row);
        rows[r] = takeValues(row, 1, cap);
        n = std::min(n, rows[r].n);
    }
    return n;
}

int semicolons(const char* row)
{
    return int(std::count(row, row + strlen(row), ';'));
}

// Points announced by a header's separators, within the capacity.
int announcedPoints(const char* header, int cellsBefore)
{
    return std::clamp(semicolons(header) - cellsBefore, 0, CAL_TOLV_POINTS);
}

// One row of a gain table: its gain and values.
struct GainRow {
    int32_t gain;
    RowValues values;
};

int distinctGains(const GainRow* rows, int n)
{
    int distinct = 0;
    for (int i = 0; i < n; i++) {
        bool seen = false;
        for (int j = 0; j < i && !seen; j++)
            seen = rows[j].gain == rows[i].gain;
        distinct += !seen;
    }
    return distinct;
}

// Reads a gain table's n rows (row 1 on) into rows: the gain of cell 1 ("0"
// without it) and the values from firstValueCell on.
void readGainRows(FILE* file, char* row, GainRow* rows, int n, int firstValueCell)
{
    for (int r = 0; r < n; r++) {
        readRow(file, row);
        rows[r].gain = cellInteger(cellAt(row, 1));
        rows[r].values = takeValues(row, firstValueCell, CAL_TOLV_POINTS);
    }
}

// Whether stage s of a table of the given stage count is read: stages 0 to
// 3, and 4 and 5 only for more than five stages.
bool stageRead(int s, int stages)
{
    return s < stages && s < CAL_TOLV_GAIN_STAGES && (s < 4 || stages > 5);
}

// Fills path table t from the rows of one path, point by point, until a
// cell is missing in the header or any row the path uses; rowOf(s) is the
// row index of stage s. The frequencies go to frequency. Returns the points
// read.
template <typename RowOf>
int readPath(const RowValues& freq, const GainRow* rows, int points, int stages, RowOf rowOf, double* frequency,
             GainPathTable& t)
{
    int k = 0;
    for (; k < points; k++) {
        bool complete = k < freq.n;
        for (int s = 0; complete && s < stages; s++)
            complete = !stageRead(s, stages) || k < rows[rowOf(s)].values.n;
        if (!complete)
            break;
        frequency[k] = freq.v[k];
        for (int s = 0; s < stages; s++)
            if (stageRead(s, stages))
                t[s][k] = rows[rowOf(s)].values.v[k];
    }
    return k;
}

// The multi-gain set of a region's set number (0 1GNO, 1 3G, 2 1GPRE).
MultiGainSet& multiGainSet(TolvCalibration* cal, int set)
{
    return set == 0 ? cal->multiGain.set1GNO : set == 1 ? cal->multiGain.set3G : cal->multiGain.set1GPRE;
}

constexpr const char* setNames[] = {"1GNO", "3G", "1GPRE"};
constexpr const char* multiPathNames[] = {"05M", "20M", "50M", "100M"};

int64_t saturatingProduct(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return r;
}

// The regions the reader knows, with their debug labels.
struct RegionLabel {
    int code;
    const char* label;
};
constexpr RegionLabel regionLabels[] = {
    {CAL_REGION_SINGLE, "  > SINGLE CALIBRATION: "},
    {CAL_REGION_CREATION_DATE, "  > CREATION DATE: "},
    {CAL_REGION_SENSITIVITY, "  > SENSITIVITY:        "},
    {CAL_REGION_POWER, "  > POWER:              "},
    {CAL_REGION_POWER_MULTI_HEADER, "  > POWER_MULTI HEADER: "},
    {CAL_REGION_POWER_MULTI_D1, "  > POWER_MULTI D1:     "},
    {CAL_REGION_POWER_MULTI_D2, "  > POWER_MULTI D2:     "},
    {CAL_REGION_POWER_MULTI_D3, "  > POWER_MULTI D3:     "},
    {CAL_REGION_POWER_MULTI_D4, "  > POWER_MULTI D4:     "},
    {CAL_REGION_SPECTRUM_RF, "  > SPECTRUM RF:     "},
    {CAL_REGION_GAIN, "  > GAIN:               "},
    {CAL_REGION_GAIN_MULTI_1GNO, "  > GAIN_MULTI 1GNO:    "},
    {CAL_REGION_GAIN_MULTI_3G, "  > GAIN_MULTI 3G:      "},
    {CAL_REGION_GAIN_MULTI_1GPRE, "  > GAIN_MULTI 1GPRE:   "},
    {CAL_REGION_SUPPLY, "  > SUPPLY:             "},
};

const char* regionLabel(int code)
{
    for (const RegionLabel& r : regionLabels)
        if (r.code == code)
            return r.label;
    return nullptr;
}

// Row 0 of a known region: its reader.
void readRegion(DeviceRecord* device, TolvCalibration* cal, FILE* file, int code)
{
    char* row = rowText;
    switch (code) {
    case CAL_REGION_SINGLE: extractTOLVSingleCalibration(device, row, cal); break;
    case CAL_REGION_CREATION_DATE: extractTOLVCreationDate(device, row, cal); break;
    case CAL_REGION_SENSITIVITY: extractTOLVSensitivityCalibration(device, row, cal); break;
    case CAL_REGION_POWER: extractTOLVPowerCalibration(file, row, cal); break;
    case CAL_REGION_POWER_MULTI_HEADER: extractTOLVPowerHeader(file, row, cal); break;
    case CAL_REGION_POWER_MULTI_D1: extractTOLVPowerMultiCalibration(file, row, cal, 0); break;
    case CAL_REGION_POWER_MULTI_D2: extractTOLVPowerMultiCalibration(file, row, cal, 1); break;
    case CAL_REGION_POWER_MULTI_D3: extractTOLVPowerMultiCalibration(file, row, cal, 2); break;
    case CAL_REGION_POWER_MULTI_D4: extractTOLVPowerMultiCalibration(file, row, cal, 3); break;
    case CAL_REGION_SPECTRUM_RF: extractTOLVSpectrumRFCalibration(file, row, cal); break;
    case CAL_REGION_GAIN: extractTOLVGainCalibration(device, file, row, cal); break;
    case CAL_REGION_GAIN_MULTI_1GNO: extractTOLVMultiGainCalibration(file, row, cal, 0); break;
    case CAL_REGION_GAIN_MULTI_3G: extractTOLVMultiGainCalibration(file, row, cal, 1); break;
    case CAL_REGION_GAIN_MULTI_1GPRE: extractTOLVMultiGainCalibration(file, row, cal, 2); break;
    default: break;
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
}  // namespace

int extractRegion(const char* row, int* code)
{
    int64_t value = 0;
    for (int i = 0; i < ROW_SIZE; i++) {
        const char c = row[i];
        if (c == '\0') {
            *code = -1;
            return -1;
        }
        if (c == ';' || c == '\n' || c == '\r')
            break;
        if (c >= '0' && c <= '9' && value <= REGION_CODE_MAX)
            value = value * 10 + (c - '0');
    }
    const int result = value > REGION_CODE_MAX ? UNKNOWN_REGION : int(value);
    if (result != 0)
        *code = result;
    return result;
}

// ---- row-0 regions

int extractTOLVSingleCalibration(DeviceRecord* device, const char* row, TolvCalibration* cal)
{
    Cells cells{row};
    int index = 0;
    for (const char* cell; (cell = cells.next()); index++) {
        if (index == 8) {
            cal->frequencyCorrectionPpm = cellValue(cell);
        } else if (index == 9) {
            Device_selectPhaseNoiseAlgBoardA(device);
            Device_setVcoSensitivity(device, cellValue(cell));
        } else if (index == 10) {
            Device_selectPhaseNoiseAlgBoardB(device);
            Device_setVcoSensitivity(device, cellValue(cell));
            Device_selectPhaseNoiseAlgBoardA(device);
        }
    }
    return 0;
}

int extractTOLVCreationDate(DeviceRecord*, const char* row, TolvCalibration* cal)
{
    int64_t parts[6] = {};
    Cells cells{row};
    int index = 0;
    for (const char* cell; index < 6 && (cell = cells.next()); index++)
        parts[index] = cellInteger(cell);
    // Year, month and day; hour and minute are read and dropped.
    const int64_t date = index == 6 ? parts[1] * 10000 + parts[2] * 100 + parts[3] : 0;
    cal->creationDate = int32_t(std::clamp<int64_t>(date, INT32_MIN, INT32_MAX));
    printd("    -> extract creation date: %ld\n", long(cal->creationDate));
    return 0;
}

void setSensitivity(DeviceRecord* device, int board, int range, float value)
{
    if (board == 1)
        Device_selectPhaseNoiseAlgBoardB(device);
    else
        Device_selectPhaseNoiseAlgBoardA(device);
    switch (range) {
    case 0: Device_setVco10MSensitivity(device, double(value)); break;
    case 1: Device_setVco100MSensitivity(device, double(value)); break;
    case 2: Device_setVco1000MSensitivity(device, double(value)); break;
    default: break;
    }
    if (board == 1)
        Device_selectPhaseNoiseAlgBoardA(device);
}

int extractTOLVSensitivityCalibration(DeviceRecord* device, const char* row, TolvCalibration*)
{
    // Cells 1 to 6: (A, 10M), (B, 10M), (A, 100M), (B, 100M), (A, 1000M), (B, 1000M).
    Cells cells{row};
    int index = 0;
    for (const char* cell; (cell = cells.next()) && index <= 6; index++)
        if (index >= 1)
            setSensitivity(device, (index - 1) % 2, (index - 1) / 2, float(cellValue(cell)));
    return 0;
}

// ---- regions of several rows

int extractTOLVPowerCalibration(FILE* file, char* row, TolvCalibration* cal)
{
    RowValues rows[3];  // frequencies, offsets, slopes
    const int n = readColumns(file, row, rows, 3, CAL_TOLV_POWER_POINTS);
    if (n == 0)
        return 0;
    PowerTable& t = cal->power;
    t.count = n;
    std::copy_n(rows[0].v, n, t.frequency);
    std::copy_n(rows[1].v, n, t.offset);
    std::copy_n(rows[2].v, n, t.slope);
    return 0;
}

int extractTOLVPowerHeader(FILE* file, char* row, TolvCalibration*)
{
    const int32_t n = cellInteger(cellAt(row, 1));
    skipRows(file, row, n);
    if (n >= 1)
        calibration_tolv_powerCalVersion = 1;
    return 0;
}

int extractTOLVPowerMultiCalibration(FILE* file, char* row, TolvCalibration* cal, int detector)
{
    if (detector < 0 || detector >= CAL_TOLV_DETECTORS)
        return -224;
    printd("    -> extract power table %d", detector);
    RowValues columns[5];  // frequency, c1 to c4
    const int n = readColumns(file, row, columns, 5, CAL_TOLV_POWER_POINTS);
    printd("    -> points: %d\n", n);
    if (n == 0)
        return 0;
    DetectorTable& t = cal->powerMulti.detector[detector];
    cal->powerMulti.count[detector] = n;
    double* out[5] = {t.frequency, t.c1, t.c2, t.c3, t.c4};
    for (int r = 0; r < 5; r++)
        std::copy_n(columns[r].v, n, out[r]);
    return 0;
}

int extractTOLVSpectrumRFCalibration(FILE* file, char* row, TolvCalibration* cal)
{
    printd("    -> extract spectrum RF table: ");
    RowValues rows[6];  // 0 frequencies, 3 the RF values; the others only need to be there
    const int n = readColumns(file, row, rows, 6, CAL_TOLV_POINTS);
    printd("    -> points: %d\n", n);
    if (n == 0)
        return 0;
    cal->spectrumRf.count = n;
    std::copy_n(rows[0].v, n, cal->spectrumRf.frequency);
    std::copy_n(rows[3].v, n, cal->spectrumRf.rf);
    return 0;
}

int extractTOLVGainCalibration(DeviceRecord* device, FILE* file, char* row, TolvCalibration* cal)
{
    printd("    -> extracting gain calibration\n");
    int32_t nLines = cellInteger(cellAt(row, 1));
    if (nLines == 0)
        nLines = 3 * Device_getDefaultGainStages(device) + 1;
    if (nLines <= 1 || nLines > GAIN_LINES_MAX) {
        printd("      -> gain table of %d lines not read (2 to %d lines)\n", nLines, GAIN_LINES_MAX);
        skipRows(file, row, int64_t(nLines) - 1);
        return 0;
    }
    poolUsed = 0;
    const int points = announcedPoints(row, 1);
    const RowValues frequency = takeValues(row, 2, CAL_TOLV_POINTS);
    GainRow rows[GAIN_LINES_MAX];  // index 0 is the header's place
    readGainRows(file, row, rows + 1, nLines - 1, 2);
    const int stages = distinctGains(rows + 1, nLines - 1);
    if (stages > DISTINCT_GAINS_MAX) {
        printd("      -> gain table of %d gains not read (at most %d)\n", stages, DISTINCT_GAINS_MAX);
        return 0;
    }
    const int paths = (nLines - 1) / stages;
    GainTable& g = cal->gain;
    g.points = points;
    g.paths = paths;
    g.gainStages = std::min(stages, CAL_TOLV_GAIN_STAGES);
    printd("      -> found %d gainstages, %d paths and %d calibration points\n", stages, paths, points);
    for (int p = 1; p <= paths; p++) {
        GainPathTable& t = p == 1 ? g.path5M : p == 2 ? g.path20M : g.path50M;
        readPath(frequency, rows, points, stages, [&](int s) { return p + s * paths; }, g.frequency, t);
    }
    return 0;
}

int extractTOLVMultiGainCalibration(FILE* file, char* row, TolvCalibration* cal, int set)
{
    if (set < 0 || set > 2)
        return -224;
    printd("    -> extract multi gain table %d\n", set);
    const int32_t nGain = cellInteger(cellAt(row, 1));
    const int32_t nFilt = cellInteger(cellAt(row, 2));
    const int32_t nPow = cellInteger(cellAt(row, 3));
    const int64_t rowsAnnounced = saturatingProduct(saturatingProduct(nGain, nFilt), nPow);
    const int64_t nLines = rowsAnnounced < INT64_MAX ? rowsAnnounced + 1 : INT64_MAX;
    printd("      -> from header: nLines:%d nGain:%d nFilt:%d nPow:%d\n",
           int(std::clamp<int64_t>(nLines, INT32_MIN, INT32_MAX)), nGain, nFilt, nPow);
    if (nGain < 1 || nFilt < 1 || nPow < 1 || nLines > MULTI_GAIN_LINES_MAX) {
        printd("      -> multi gain table not read (counts from 1, at most %d lines)\n", MULTI_GAIN_LINES_MAX);
        skipRows(file, row, rowsAnnounced);
        return 0;
    }
    poolUsed = 0;
    const int points = announcedPoints(row, 3);
    const RowValues frequency = takeValues(row, 4, CAL_TOLV_POINTS);
    GainRow rows[MULTI_GAIN_LINES_MAX];  // index 0 is the header's place
    const int n = int(nLines) - 1;
    readGainRows(file, row, rows + 1, n, 4);
    const int gains = distinctGains(rows + 1, n);
    if (gains > DISTINCT_GAINS_MAX) {
        printd("      -> multi gain table of %d gains not read (at most %d)\n", gains, DISTINCT_GAINS_MAX);
        return 0;
    }
    MultiGainTable& m = cal->multiGain;
    MultiGainSet& s = multiGainSet(cal, set);
    m.points = points;
    m.paths = nFilt;
    m.gainStages = std::min(nGain, CAL_TOLV_GAIN_STAGES);
    GainPathTable* tables[] = {&s.path5M, &s.path20M, &s.path50M, &s.path100M};
    for (int k = 0; k < nFilt; k++) {
        const int kind = std::min(k, 3);
        const int read =
            readPath(frequency, rows, points, nGain, [&](int st) { return 1 + k + st * nFilt; }, m.frequency,
                     *tables[kind]);
        if (read > 0)
            calibration_tolv_gainCalVersion = 1;
        printd("        -> read path (%d/%d -> %s) (%d -> %s): %d points\n", k, nFilt, multiPathNames[kind], set,
               setNames[set], read);
    }
    printd("    -> finished reading multi gain table %d\n", set);
    return 0;
}

// ---- the SUPPLY rows

void csvtables_stripCell(char** cell)
{
    char* p = *cell;
    while (*p == ';' || isBlank(*p))
        p++;
    *cell = p;
    while (*p && *p != ';' && !isBlank(*p))
        p++;
    *p = '\0';
}

int csvtables_getCell(char** cell, char** next)
{
    char* p = *next;
    if (!p)
        return -1;
    while (*p == ';' || isBlank(*p))
        p++;
    if (!*p) {
        *next = nullptr;
        return -1;
    }
    char* separator = strchr(p, ';');
    *next = separator ? separator + 1 : nullptr;
    *cell = p;
    csvtables_stripCell(cell);
    return 0;
}

int extractTolvDutSupplyCalibration(char* row, int rowWithinRegion, TolvCalibration* cal)
{
    if (rowWithinRegion < 0 || rowWithinRegion >= SUPPLY_ROWS)
        return 0;
    const int output = rowWithinRegion / SUPPLY_ENTRIES;
    char* next = row;
    char* cell = nullptr;
    if (csvtables_getCell(&cell, &next) != 0 || csvtables_getCell(&cell, &next) != 0)
        return -200;
    if (cellInteger(cell) != output + 1)
        return -200;
    float v[SUPPLY_VALUES];
    for (float& value : v) {
        if (csvtables_getCell(&cell, &next) != 0)
            return -200;
        value = float(cellValue(cell));
    }
    cal->supply.outputs[output][rowWithinRegion % SUPPLY_ENTRIES] = {v[0], v[1], v[2], v[3], v[4]};
    return 0;
}

// ---- the readers

int Csvtables_TOLV20G_read(DeviceRecord* device, TolvCalibration* cal, const char* path, int* regionsKnown)
{
    CalibrationLock lock(calibration_tolv_mutex());
    printd("** Read Calibration *****************************************************\n");
    CalibrationTOLV_reset(cal);
    // A reload without multi-gain tables goes back to the gain table.
    calibration_tolv_gainCalVersion = 0;
    int known = 0;
    if (regionsKnown)
        *regionsKnown = 0;
    FILE* file = fopen(path, "r");
    if (!file)
        return -100;
    int region = 0;
    int rowWithinRegion = 0;
    for (;;) {
        readRow(file, rowText);
        rowWithinRegion = extractRegion(rowText, &region) != 0 ? 0 : rowWithinRegion + 1;
        if (region < 0)
            break;
        if (region == 0)
            continue;
        const char* label = regionLabel(region);
        if (region == CAL_REGION_SUPPLY) {
            printd("%s", label);
            printd("got region: %d, rowWithinRegion: %d\n", region, rowWithinRegion);
            extractTolvDutSupplyCalibration(rowText, rowWithinRegion, cal);
            known += rowWithinRegion == 0;
        } else if (rowWithinRegion != 0) {
            printd("%65s%d\n", "", rowWithinRegion);
        } else if (label) {
            printd("%s", label);
            printd("got region: %d, rowWithinRegion: %d\n", region, rowWithinRegion);
            readRegion(device, cal, file, region);
            known++;
        } else {
            printd("  > INVALID:            ");
            printd("ignoring region: %d, rowWithinRegion: %d\n", region, rowWithinRegion);
        }
    }
    const int status = feof(file) ? 0 : 1;
    fclose(file);
    if (regionsKnown)
        *regionsKnown = known;
    return status;
}

int Csvtables_TOLV20G_Csv2Cal(DeviceRecord* device, TolvCalibration* calibration, const char* path)
{
    return Csvtables_TOLV20G_read(device, calibration, path, nullptr);
}

int Csvtables_TOLV_Csv2Cal(TolvCalibration* cal, const char* path)
{
    CalibrationLock lock(calibration_tolv_mutex());
    CalibrationTOLV_reset(cal);
    calibration_tolv_gainCalVersion = 0;
    int status = 0;
    FILE* file = fopen(path, "r");
    if (!file) {
        status = -100;
    } else {
        int region = 0;
        for (;;) {
            readRow(file, rowText);
            const int code = extractRegion(rowText, &region);
            if (code < 0)
                break;
            if (code > 0)
                printd("reading marker %d\n", code);
        }
        status = feof(file) ? 0 : 1;
        fclose(file);
    }
    if (status != 0) {
        printd("status=%d in row=%d, col=%d\n", status, 0, 1);
        cal->valid = 0;
    }
    return status;
}

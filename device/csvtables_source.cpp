/*
 * Converts a SourceCalibration record to and from semicolon-separated integer text, in a native
 * layout with three modes and in a second layout for an EMC test system. On reading, readRows
 * takes one line at a time, parseRow splits it into a Row, and a reader object stores it straight
 * into the record, choosing the destination from its own state and the order of the rows. The
 * point counts are set only once the whole file has been accepted, and a failed read sets them to
 * zero. On writing, the rows go through writeRow into an AtomicOutput, which takes effect only at
 * commit. Rows carry little that identifies them, so the writers must keep exactly the order the
 * readers expect.
 */
#include "device/csvtables_source.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/zrdebug.h"
#include "core/zrfile.h"

namespace {
constexpr int mainRowsPerPoint = 3;  // step attenuation A, B, ALC setpoint
constexpr int firstFileStage = 4;    // modes 1 and 2 hold the stages from here on
// Levels are tenths of a dB in the file and thousandths in the record: a key of 125 (12.5 dB) is
// stored as 12500.
constexpr int tenthsToMilli = 100;

// One parsed row: the region code (mode 0), the key and the values.
struct Row {
    int64_t code;
    int64_t key;
    int count;
    int64_t values[CAL_FREQUENCY_POINTS];
};

// Per call, on the heap: the row text and the parsed rows (the second one
// for mode 1's look-ahead). Freed when the reader returns.
struct Scratch {
    char text[CSVTABLES_ROW_SIZE];
    Row row;
    Row pending;
};

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A calibration file written whole: the old file or the new one, whatever
// happens meanwhile (core/zrfile). Unless committed it is removed again.
struct AtomicOutput {
    ZrAtomicFile file{};
    // True from a successful begin until commit; it decides whether the destructor still has
    // something to abort.
    bool open;
    explicit AtomicOutput(const char* path) : open(path && zrfile_begin(&file, path) == 0) {}
    ~AtomicOutput()
    {
        if (open)
            zrfile_abort(&file);
    }
    // A copy would hold the same ZrAtomicFile, and both destructors would abort it.
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;
    FILE* get() const { return file.file; }
    // 0, or the writers' file error -100.
    int commit()
    {
        // Cleared before the commit, so the destructor does not abort the file afterwards, even
        // when the commit itself fails.
        open = false;
        return zrfile_commit(&file) == 0 ? 0 : -100;
    }
};

// A failed row: its status and where.
struct Failure {
    int status = 0;
    int line = 0;
    int column = 0;
};

int clampCount(int n, int max)
{
    return n < 0 ? 0 : n > max ? max : n;
}

// The cells of one row; -3 past 2,048 values, -1 for a cell with trailing
// characters.
int parseRow(char* text, bool withCode, Row* row, int* column)
{
    // The text is cut up in place, so a row can be parsed only once. Without a code, "125;3;4"
    // gives key 125 and the values 3 and 4. A trailing separator adds one more value of 0, which
    // then counts towards the row's length.
    char* cursor = text;
    int status = 0;
    int64_t v;
    int cell = 0;
    row->code = row->key = 0;
    row->count = 0;
    // The cell index that holds the key; what follows it is a value.
    const int keyCell = withCode ? 1 : 0;
    while (Csvtables_CsvCellToInt(&cursor, &v, &status)) {
        *column = cell;
        // Only negative statuses are errors. Status 1 marks a last line without a line end: its
        // cell is still stored, and the next call ends the loop.
        if (status < 0)
            return status;
        if (withCode && cell == 0) {
            row->code = v;
        } else if (cell == keyCell) {
            row->key = v;
        } else {
            if (row->count == CAL_FREQUENCY_POINTS)
                return -3;
            row->values[row->count++] = v;
        }
        cell++;
    }
    return 0;
}

// Reads the rows of a file: blank rows end the table, a row after them is
// -100; a row that does not fit the buffer is -3. handle(row) gives the
// row's status.
template <typename Handle>
int readRows(FILE* f, Scratch& s, bool withCode, Failure* failure, Handle handle)
{
    // Once set it stays set, so blank rows before the first data row also make that row fail.
    bool blank = false;
    int line = 0;
    while (fgets(s.text, int(sizeof s.text), f)) {
        line++;
        failure->line = line;
        failure->column = 0;
        size_t n = strlen(s.text);
        // A full buffer without a line end, with more of the file to come, means the row was cut.
        // Going on would parse its remainder as a separate row.
        if (n + 1 == sizeof s.text && s.text[n - 1] != '\n' && !feof(f))
            return -3;
        int empty = 0;
        if (Csvtables_CsvIsemptyrow(s.text, &empty)) {
            blank = true;
            continue;
        }
        if (blank)
            return -100;
        int status = parseRow(s.text, withCode, &s.row, &failure->column);
        if (status == 0) {
            // What the row means is checked for the row as a whole.
            failure->column = 0;
            status = handle(s.row);
        }
        if (status != 0)
            return status;
    }
    return 0;
}

int fail(SourceCalibration* cal, const Failure& failure)
{
    // The row is counted from 1 and includes blank rows; the column is the cell's index from 0, or
    // 0 when the row was refused as a whole.
    printd("status=%d in row=%d, col=%d\n", failure.status, failure.line, failure.column);
    // Zero counts mark the tables as empty, whatever the rows before the failure have stored. This
    // also holds in mode 2, where the counts came from an earlier read: after a failure the record
    // has to be loaded again before another mode 2 read.
    cal->frequencyPoints = 0;
    cal->powerPoints = 0;
    return failure.status;
}

// ---- the native reader

struct NativeReader {
    SourceCalibration* cal;
    int mode;
    int region = 0;
    // Rows since the code that opened the region; it tells regionRow what the next row means.
    int rowInRegion = 0;
    // The length of the frequency row, which lengthOf demands of the rows after it. In mode 0 the
    // main region therefore has to come first; in mode 2 the value is taken from the record.
    int frequencies = 0;
    bool haveFrequencies = false;
    int mainRows = 0;  // rows of the main table after the frequency row
    int stageRows = 0;
    bool stagesSeen = false;
    bool amSeen = false;
    int amPoints = 0;
    int alcAttRegion = 0;  // the ALC attenuation region given, if any
    // Rows seen so far per gain stage, which is also the zone of that stage's next row.
    int gainRows[CAL_GAIN_STAGES] = {};
    // Mode 1: a row that starts a main-table group or the stages, decided
    // by the key of the row after it.
    bool havePending = false;
    // Set for good once the first stage row is recognised; mode 2 starts with it set.
    bool inStages = false;

    int lengthOf(const Row& row) const { return row.count == frequencies ? 0 : -3; }

    int frequencyRow(const Row& row)
    {
        frequencies = row.count;
        haveFrequencies = true;
        // The count needs no check here, because parseRow refuses a row longer than the record's
        // frequency table.
        for (int i = 0; i < row.count; i++)
            cal->frequency[i] = {row.values[i], 0};
        return 0;
    }

    // Row r of the main table after the frequency row.
    int mainRow(const Row& row)
    {
        if (int status = lengthOf(row))
            return status;
        // The position alone identifies a row: with 7 rows already stored, 7 / 3 = 2 and 7 % 3 =
        // 1, so the next one is step attenuation B of point 2.
        int point = mainRows / mainRowsPerPoint;
        if (point >= CAL_POWER_POINTS)
            return -4;
        int kind = mainRows % mainRowsPerPoint;
        // Only the first row of a group carries the power, in tenths: key -105 is -10.5.
        if (kind == 0)
            cal->power[point] = float(row.key) / 10.0f;
        for (int i = 0; i < row.count; i++) {
            CalibrationCell& c = cal->cell[point][i];
            int16_t v = int16_t(row.values[i]);
            (kind == 0 ? c.stepAttenuationA : kind == 1 ? c.stepAttenuationB : c.alcSetpoint) = v;
        }
        mainRows++;
        return 0;
    }

    // Stage k: level in tenths of a dB, attenuations in thousandths (mode 0)
    // or tenths; the first four are also the external attenuators.
    int stageRow(const Row& row, int k)
    {
        if (int status = lengthOf(row))
            return status;
        if (k >= CAL_PE_STAGES)
            return -5;
        // A 12.5 dB attenuation is 12500 in a mode 0 file and 125 in the other two; both end up as
        // 12500 in the record.
        int scale = mode == 0 ? 1 : tenthsToMilli;
        cal->peLevel[k] = int32_t(row.key * tenthsToMilli);
        for (int i = 0; i < row.count; i++)
            cal->peAttenuation[k][i] = int32_t(row.values[i] * scale);
        // The values go in unscaled. That fits because the stages of modes 1 and 2 start at 4, so
        // only mode 0, whose scale is 1, gets here.
        if (k < CAL_EXT_ATTENUATORS) {
            cal->nominalExtAtt[k] = int32_t(row.key * tenthsToMilli);
            for (int i = 0; i < row.count; i++)
                cal->extAttDeviation[i][k] = int16_t(row.values[i]);
        }
        stagesSeen = true;
        cal->peCalibrated = 1;
        return 0;
    }

    // One row per zone, r being the zone. The two ALC attenuation regions fill the same table, so
    // a file may use only one of them: rows of the second kind give -20.
    int alcAttRow(const Row& row, int r)
    {
        if (alcAttRegion != 0 && alcAttRegion != region)
            return -20;
        alcAttRegion = region;
        if (int status = lengthOf(row))
            return status;
        if (r >= CAL_ZONES)
            return -9;
        for (int i = 0; i < row.count; i++)
            cal->alcAttenuation[r][i] = uint8_t(row.values[i]);
        cal->alcAttMode = region == CSV_REGION_ALC_ATT_PER_ZONE ? 2 : 1;
        return 0;
    }

    // Row 0 is the depth, and then each power point takes two rows, VVA before ALC. Row 5 gives (5
    // - 1) / 2 = 2 with remainder 0, so it is the VVA row of point 2; row 6 is that point's ALC
    // row.
    int amRow(const Row& row, int r)
    {
        if (int status = lengthOf(row))
            return status;
        amSeen = true;
        cal->amCalibrated = 1;
        if (r == 0) {
            for (int i = 0; i < row.count; i++)
                cal->amDepth[i] = uint16_t(row.values[i]);
            return 0;
        }
        int point = (r - 1) / 2;
        if (point >= CAL_AM_POWER_POINTS)
            return -7;
        bool vva = (r - 1) % 2 == 0;
        if (vva) {
            cal->amPower[point] = float(row.key) / 10.0f;
            amPoints = point + 1;
        }
        for (int i = 0; i < row.count; i++)
            (vva ? cal->amPrewarp[point][i].vva : cal->amPrewarp[point][i].alc) = uint16_t(row.values[i]);
        return 0;
    }

    // One row per stage and zone; the zone is the count of earlier rows of
    // the same stage.
    int gainRow(const Row& row)
    {
        if (int status = lengthOf(row))
            return status;
        // Checked on the 64-bit key before the cast, as the stage indexes gainRows and is used as
        // a shift count.
        if (row.key < 0 || row.key >= CAL_GAIN_STAGES)
            return -11;
        int stage = int(row.key);
        int zone = gainRows[stage]++;
        if (zone >= CAL_ZONES)
            return -10;
        // Each mask word holds one bit per stage, so only this stage's bit may change. Two rows
        // with key 3 set or clear bit 3 (value 8) in zone 0 and then in zone 1.
        uint32_t bit = uint32_t(1) << stage;
        for (int i = 0; i < row.count; i++) {
            if (row.values[i] != 0 && row.values[i] != 1)
                return -12;
            if (row.values[i])
                cal->gainStageMask[zone][i] |= bit;
            else
                cal->gainStageMask[zone][i] &= ~bit;
        }
        // Marks the stage as present even when its values are all 0, so that the writer gives it
        // back.
        cal->gainStageEnable |= bit;
        return 0;
    }

    // The support table: the first row's key and value count, then up to
    // twelve rows of 32-bit values.
    int supportRow(const Row& row, int r)
    {
        if (int status = lengthOf(row))
            return status;
        cal->alcMarginSupported = 1;
        if (r == 0) {
            cal->alcMarginSupportWords[0] = int32_t(row.key);
            cal->alcMarginSupportWords[1] = row.count;
            return 0;
        }
        // Row 0 was the header, so row r fills table row r - 1.
        if (r - 1 >= CAL_SUPPORT_ROWS)
            return -3;
        for (int i = 0; i < row.count; i++)
            cal->alcMarginSupportTable[r - 1][i] = int32_t(row.values[i]);
        return 0;
    }

    // Sends a row to its region's handler with its index r, counted from the row that carried the
    // code. A new region needs a case here and in knownRegion; without the latter its code is
    // refused with -2 before it gets here.
    int regionRow(const Row& row)
    {
        int r = rowInRegion++;
        switch (region) {
        case CSV_REGION_MAIN:
            return r == 0 ? frequencyRow(row) : mainRow(row);
        case CSV_REGION_PE_STAGES:
            stageRows = r + 1;
            return stageRow(row, r);
        case CSV_REGION_ALC_ATT:
        case CSV_REGION_ALC_ATT_PER_ZONE:
            return alcAttRow(row, r);
        case CSV_REGION_ALC_MARGIN:
            // The ALC margin is a single row; a continuation row is an error, not a second zone.
            if (r > 0)
                return -6;
            if (int status = lengthOf(row))
                return status;
            for (int i = 0; i < row.count; i++)
                cal->alcMargin[i] = int32_t(row.values[i]);
            return 0;
        case CSV_REGION_AM:
            return amRow(row, r);
        case CSV_REGION_GAIN_STAGES:
            return gainRow(row);
        case CSV_REGION_MIN_ATTOUT:
            if (int status = lengthOf(row))
                return status;
            // Only the first row is stored; later ones are just checked for length.
            if (r == 0) {
                for (int i = 0; i < row.count; i++)
                    cal->minAttout[i] = int32_t(row.values[i]);
                cal->minAttoutPresent = 1;
            }
            return 0;
        case CSV_REGION_OPTION:
            // No length check: the key is the whole content, and the writer gives this row no
            // values.
            if (row.key == 1)
                cal->optionFlag = 1;
            return 0;
        case CSV_REGION_ALC_MARGIN_SUPPORT:
            return supportRow(row, r);
        case CSV_REGION_SECOND_TABLE:
            // The rows are checked for length and their presence is noted, but their values are
            // not kept.
            if (int status = lengthOf(row))
                return status;
            cal->reserved = 1;
            return 0;
        case CSV_REGION_ACCEPTED:
            return 0;
        }
        return -2;
    }

    // Tests the full 64-bit code, so codedRow's cast to int cannot turn an oversized number into a
    // valid region.
    static bool knownRegion(int64_t code)
    {
        switch (code) {
        case CSV_REGION_MAIN:
        case CSV_REGION_PE_STAGES:
        case CSV_REGION_ALC_ATT:
        case CSV_REGION_ALC_MARGIN:
        case CSV_REGION_AM:
        case CSV_REGION_GAIN_STAGES:
        case CSV_REGION_ALC_ATT_PER_ZONE:
        case CSV_REGION_MIN_ATTOUT:
        case CSV_REGION_OPTION:
        case CSV_REGION_ALC_MARGIN_SUPPORT:
        case CSV_REGION_SECOND_TABLE:
        case CSV_REGION_ACCEPTED:
            return true;
        default:
            return false;
        }
    }

    // Mode 0: a code opens a region, 0 continues it.
    int codedRow(const Row& row)
    {
        // Any non-zero code restarts the row index, even the code of the region already open.
        // Continuation rows must therefore carry 0, or each would be taken as the region's first
        // row.
        if (row.code != 0) {
            if (!knownRegion(row.code))
                return -2;
            region = int(row.code);
            rowInRegion = 0;
        } else if (region == 0) {
            return -2;
        }
        return regionRow(row);
    }

    // The first such row is stage 4, the next stage 5 and so on; finish derives the stage count
    // from the same counter.
    int fileStageRow(const Row& row)
    {
        return stageRow(row, firstFileStage + stageRows++);
    }

    // Mode 1: the frequency row, the groups of the main table, then the
    // stages. A row at a group's start begins a group only when the row
    // after it has key 0 (step attenuation B).
    int tableRow(const Row& row, Scratch& s)
    {
        if (!haveFrequencies)
            return frequencyRow(row);
        if (inStages)
            return fileStageRow(row);
        // The held row is settled by the key of this one. With key 0 the two are A and B of a new
        // point, and the ALC row then arrives through the last line of this method. With another
        // key both are stages, so the second stage row of a mode 1 file must not have key 0.
        if (havePending) {
            havePending = false;
            if (row.key == 0) {
                if (int status = mainRow(s.pending))
                    return status;
                return mainRow(row);
            }
            inStages = true;
            if (int status = fileStageRow(s.pending))
                return status;
            return fileStageRow(row);
        }
        if (mainRows % mainRowsPerPoint == 0) {
            // Checked before the row is held back, so that a wrong length is reported at its own
            // line and not at the following one.
            if (int status = lengthOf(row))
                return status;
            // A copy is needed because row refers to the scratch row that the next line
            // overwrites.
            s.pending = row;
            havePending = true;
            return 0;
        }
        return mainRow(row);
    }

    // Settles what can be judged only at the end of the file, then publishes the counts. It runs
    // only after every row was accepted.
    int finish(Scratch& s)
    {
        // A held row with no row after it cannot start a group, so it is the file's single stage.
        if (havePending) {
            havePending = false;
            if (int status = fileStageRow(s.pending))
                return status;
        }
        // A main table that stops inside a group of three would leave its last point incomplete.
        if (mainRows % mainRowsPerPoint != 0)
            return -4;
        // Mode 0 counts all its stages and needs at least four. The other modes add the four that
        // their files leave out: 3 stage rows give 7, and a file with none gives 4 and passes.
        int stages = mode == 0 ? stageRows : firstFileStage + stageRows;
        if (stages < firstFileStage || stages > CAL_PE_STAGES)
            return -5;
        cal->peLevelCount = stages;
        // The main table and its counts belong to the earlier read and must survive a mode 2 read.
        if (mode == 2)
            return 0;
        cal->frequencyPoints = frequencies;
        cal->powerPoints = mainRows / mainRowsPerPoint;
        if (!amSeen) {
            memset(cal->amDepth, 0, sizeof cal->amDepth);
            memset(cal->amPrewarp[0], 0, sizeof cal->amPrewarp[0]);
            cal->amPowerPoints = 0;
        } else {
            cal->amPowerPoints = amPoints;
        }
        // Without either attenuation region the first zone reads 255 at every point. alcAttMode
        // stays 0, so the writer does not write these values as a region.
        if (alcAttRegion == 0)
            memset(cal->alcAttenuation[0], 255, sizeof cal->alcAttenuation[0]);
        return 0;
    }
};

// Mode 2 reads the stages from stage 4 on into the record as it is: those
// stages start empty, the rest (the frequency points the rows are checked
// against among them) stays.
void clearFileStages(SourceCalibration* cal)
{
    for (int k = firstFileStage; k < CAL_PE_STAGES; k++) {
        cal->peLevel[k] = 0;
        memset(cal->peAttenuation[k], 0, sizeof cal->peAttenuation[k]);
    }
    cal->peLevelCount = 0;
    // stageRow sets it again with the first stage it stores.
    cal->peCalibrated = 0;
}

// ---- writers

// One row: the region code (mode 0; 0 on the rows that continue it), the
// key and the values, ended as the format wants.
template <typename Value>
void writeRow(FILE* f, const int* code, long long key, int count, Value value, const char* end)
{
    // A null code leaves the column out altogether, as modes 1 and 2 and the EMC format require; a
    // code of 0 is written as a cell.
    if (code)
        fprintf(f, "%d;", *code);
    fprintf(f, "%lld", key);
    for (int i = 0; i < count; i++)
        fprintf(f, ";%lld", (long long)value(i));
    fputs(end, f);
}

// A power key: tenths of a dBm, the nearest integer.
long long tenths(float power)
{
    // Rounding undoes the float's error: 0.1f times 10 is slightly above 1 and becomes 1. NaN is
    // caught separately because fmin would replace it with the limit, and the clamp keeps the
    // conversion to an integer defined for infinities and huge values.
    double v = std::round(double(power) * 10.0);
    return std::isnan(v) ? 0 : (long long)std::fmax(std::fmin(v, 2147483647.0), -2147483648.0);
}

// The rows of a per-zone table up to the last one that holds anything (at
// least one).
template <typename Holds>
int zoneRows(Holds holds)
{
    // The reader takes the zone from the row's position, so an empty zone before a used one must
    // still be written: data in zones 0 and 2 gives 3 rows. One row is the minimum, so the region
    // itself is not lost.
    int rows = 1;
    for (int z = 0; z < CAL_ZONES; z++)
        if (holds(z))
            rows = z + 1;
    return rows;
}

struct NativeWriter {
    FILE* f;
    const SourceCalibration* cal;
    bool withCode;
    int points;

    // Writes the rows of one region; the code goes on its first row.
    template <typename Rows>
    void region(int code, Rows rows)
    {
        // The first row uses the region code; the row lambda then switches to 0, which codedRow
        // reads as a continuation.
        int first = code, next = 0;
        const int* current = withCode ? &first : nullptr;
        auto row = [&](long long key, auto value) {
            writeRow(f, current, key, points, value, "\r\n");
            if (withCode)
                current = &next;
        };
        rows(row);
    }

    void mainTable()
    {
        region(CSV_REGION_MAIN, [&](auto row) {
            row(0, [&](int i) { return cal->frequency[i].integer; });
            for (int p = 0; p < clampCount(cal->powerPoints, CAL_POWER_POINTS); p++) {
                row(tenths(cal->power[p]), [&](int i) { return cal->cell[p][i].stepAttenuationA; });
                // The key 0 is what tableRow relies on in mode 1 to tell a main group from the
                // first stage, so it must stay 0.
                row(0, [&](int i) { return cal->cell[p][i].stepAttenuationB; });
                row(0, [&](int i) { return cal->cell[p][i].alcSetpoint; });
            }
        });
    }

    // Writes the stages from the given one on. Mode 0 passes 0 and 1; the other modes pass 4 and
    // 100, so 12500 is written as 125, and integer division drops anything below a tenth of a dB.
    void stages(int from, int divisor)
    {
        int count = clampCount(cal->peLevelCount, CAL_PE_STAGES);
        if (count <= from)
            return;
        region(CSV_REGION_PE_STAGES, [&](auto row) {
            for (int k = from; k < count; k++)
                row(cal->peLevel[k] / tenthsToMilli, [&](int i) { return cal->peAttenuation[k][i] / divisor; });
        });
    }

    void alcAttenuation()
    {
        // In any other mode the table was not given by a region and is left out.
        if (cal->alcAttMode != 1 && cal->alcAttMode != 2)
            return;
        int rows = zoneRows([&](int z) {
            for (int i = 0; i < points; i++)
                if (cal->alcAttenuation[z][i])
                    return true;
            return false;
        });
        // The code has to match the mode, since alcAttRow derives the mode from it when the file
        // is read back.
        region(cal->alcAttMode == 1 ? CSV_REGION_ALC_ATT : CSV_REGION_ALC_ATT_PER_ZONE, [&](auto row) {
            for (int z = 0; z < rows; z++)
                row(0, [&](int i) { return cal->alcAttenuation[z][i]; });
        });
    }

    void am()
    {
        region(CSV_REGION_AM, [&](auto row) {
            row(0, [&](int i) { return cal->amDepth[i]; });
            for (int a = 0; a < clampCount(cal->amPowerPoints, CAL_AM_POWER_POINTS); a++) {
                row(tenths(cal->amPower[a]), [&](int i) { return cal->amPrewarp[a][i].vva; });
                row(0, [&](int i) { return cal->amPrewarp[a][i].alc; });
            }
        });
    }

    void gainStages()
    {
        region(CSV_REGION_GAIN_STAGES, [&](auto row) {
            for (int n = 0; n < CAL_GAIN_STAGES; n++) {
                uint32_t bit = uint32_t(1) << n;
                if (!(cal->gainStageEnable & bit))
                    continue;
                // Trailing zones without this stage's bit are left out. They read back as 0,
                // because the reader clears the record first.
                int rows = zoneRows([&](int z) {
                    for (int i = 0; i < points; i++)
                        if (cal->gainStageMask[z][i] & bit)
                            return true;
                    return false;
                });
                for (int z = 0; z < rows; z++)
                    row(n, [&](int i) { return (cal->gainStageMask[z][i] & bit) ? 1 : 0; });
            }
        });
    }

    // The main table must come first: its frequency row sets the length that the reader checks the
    // later regions against.
    void everyRegion()
    {
        mainTable();
        stages(0, 1);
        alcAttenuation();
        region(CSV_REGION_ALC_MARGIN, [&](auto row) { row(0, [&](int i) { return cal->alcMargin[i]; }); });
        if (cal->amCalibrated)
            am();
        if (cal->gainStageEnable)
            gainStages();
        if (cal->minAttoutPresent)
            region(CSV_REGION_MIN_ATTOUT, [&](auto row) { row(0, [&](int i) { return cal->minAttout[i]; }); });
        if (cal->optionFlag) {
            int code = CSV_REGION_OPTION;
            // Written directly, because region() would add one value per frequency point to a row
            // that consists of a code and the key 1.
            writeRow(f, &code, 1, 0, [](int) { return 0; }, "\r\n");
        }
    }
};

// ---- the EMC test system's table

enum EmtestRegion { REGION_V_FREQS, REGION_EATT, REGION_AM_DEPTH, REGION_AM_VVA, REGION_AM_ALC, REGION_MAIN_A,
                    REGION_MAIN_ALC };
constexpr int32_t emtestNominalA = 30000;  // 30 dB

// A state machine for a file without region codes: region names the row expected next, and each
// accepted row selects its successor. Only the main table may repeat until the end of the file.
struct EmtestReader {
    SourceCalibration* cal;
    EmtestRegion region = REGION_V_FREQS;
    int frequencies = 0;
    bool am = false;
    int amPoints = 0;
    int amRow = 0;
    int mainRows = 0;

    int length(const Row& row, const char* report) const
    {
        if (row.count == frequencies)
            return 0;
        if (report)
            printd("%s", report);
        return -3;
    }

    int handle(const Row& row)
    {
        printd("Csvtables_EmtestCsv2Cal(): region %d\n", region);
        switch (region) {
        case REGION_V_FREQS:
            // A non-zero key in the frequency row announces that the AM rows follow the
            // attenuation row.
            am = row.key != 0;
            frequencies = row.count;
            for (int i = 0; i < row.count; i++)
                cal->frequency[i] = {row.values[i], 0};
            printd("REGION_V_FREQS: %d frequencies\n", frequencies);
            region = REGION_EATT;
            return 0;
        case REGION_EATT:
            if (int status = length(row, nullptr))
                return status;
            cal->nominalExtAtt[0] = emtestNominalA;
            // The file holds the whole attenuation in tenths of a dB, the record its deviation
            // from the nominal 30 dB in thousandths: 301 gives 30100 - 30000 = 100.
            for (int i = 0; i < row.count; i++)
                cal->extAttDeviation[i][0] = int16_t(row.values[i] * 100 - emtestNominalA);
            printd("REGION_EATT: index %d\n", row.count);
            if (!am) {
                memset(cal->amDepth, 0, sizeof cal->amDepth);
                memset(cal->amPrewarp, 0, sizeof cal->amPrewarp);
                memset(cal->amPower, 0, sizeof cal->amPower);
                cal->amPowerPoints = 0;
            }
            region = am ? REGION_AM_DEPTH : REGION_MAIN_A;
            return 0;
        case REGION_AM_DEPTH:
            if (int status = length(row, "Csvtables_EmtestCsv2Cal(): ERR_FINDEX 1\n "))
                return status;
            // This row's key is the number of AM points. The range check here is what keeps amRow
            // inside the tables in the rows that follow.
            if (row.key < 0 || row.key > CAL_AM_POWER_POINTS)
                return -7;
            amPoints = int(row.key);
            cal->amPowerPoints = amPoints;
            for (int i = 0; i < row.count; i++)
                cal->amDepth[i] = uint16_t(row.values[i]);
            region = amPoints > 0 ? REGION_AM_VVA : REGION_MAIN_A;
            return 0;
        case REGION_AM_VVA:
        case REGION_AM_ALC: {
            if (int status = length(row, "Csvtables_EmtestCsv2Cal(): ERR_FINDEX 1\n "))
                return status;
            bool vva = region == REGION_AM_VVA;
            if (vva)
                cal->amPower[amRow] = float(row.key) / 10.0f;
            for (int i = 0; i < row.count; i++)
                (vva ? cal->amPrewarp[amRow][i].vva : cal->amPrewarp[amRow][i].alc) = uint16_t(row.values[i]);
            if (!vva)
                amRow++;
            // With two AM points the order is VVA, ALC, VVA, ALC, and then the main table. amRow
            // advances after the ALC row, so both rows of a pair go to the same point.
            region = vva ? REGION_AM_ALC : amRow < amPoints ? REGION_AM_VVA : REGION_MAIN_A;
            return 0;
        }
        case REGION_MAIN_A:
        case REGION_MAIN_ALC: {
            // Two rows per point here, as this format has no step attenuation B: with 5 rows
            // already stored, the next one is the ALC row of point 2.
            int point = mainRows / 2;
            if (point >= CAL_POWER_POINTS)
                return -4;
            if (int status = length(row, "Csvtables_EmtestCsv2Cal(): ERR_FINDEX 2\n "))
                return status;
            bool a = region == REGION_MAIN_A;
            if (a)
                cal->power[point] = float(row.key) / 10.0f;
            for (int i = 0; i < row.count; i++)
                (a ? cal->cell[point][i].stepAttenuationA : cal->cell[point][i].alcSetpoint) =
                    int16_t(row.values[i]);
            mainRows++;
            region = a ? REGION_MAIN_ALC : REGION_MAIN_A;
            return 0;
        }
        }
        return -2;
    }
};

std::unique_ptr<Scratch> newScratch()
{
    // nothrow turns a failed allocation into a null pointer, which the callers report as -321
    // instead of letting an exception out.
    return std::unique_ptr<Scratch>(new (std::nothrow) Scratch);
}
}  // namespace

// Takes one cell per call. The caller starts with *status at 0 and calls until false; a null
// cursor or a non-zero status ends the row. The text is changed, each separator being overwritten
// by a terminator. A bad cell still returns true, so the status must be checked before the value
// is used: "12;x" gives 12, then true with status -1.
bool Csvtables_CsvCellToInt(char** cursor, int64_t* value, int* status)
{
    if (!cursor || !*cursor || !status || *status != 0)
        return false;
    char* start = *cursor;
    char* p = start;
    while (*p && *p != ';' && *p != '\n' && *p != '\r')
        p++;
    char separator = *p;
    *p = 0;
    int64_t v = 0;
    // An empty cell is a valid 0, but a cell of spaces alone is not: strtoll converts nothing and
    // stops at the first space.
    if (*start) {
        char* end;
        v = strtoll(start, &end, 10);
        if (*end != 0)
            *status = -1;
    }
    if (value)
        *value = v;
    // The end of the text stops the loop through the status and a line end through the null
    // cursor, so the last cell is delivered in both cases.
    if (separator == 0) {
        if (*status == 0)
            *status = 1;
    } else if (separator == '\n' || separator == '\r') {
        *cursor = nullptr;
    } else {
        *cursor = p + 1;
    }
    return true;
}

// Only the first character counts, so a row of spaces or of bare separators is not blank. The
// status is written only for a blank row: 1 for null or empty text, 2 for a line end.
bool Csvtables_CsvIsemptyrow(const char* row, int* status)
{
    int code = 0;
    if (!row || !*row)
        code = 1;
    else if (*row == '\n' || *row == '\r')
        code = 2;
    if (code && status)
        *status = code;
    return code != 0;
}

int Csvtables_Csv2Cal(SourceCalibration* cal, const char* path, int mode)
{
    if (mode < 0 || mode > 2)
        return -224;
    NativeReader reader{cal, mode};
    // Mode 2 adds to a record that already holds its frequencies, because their count is the
    // length its rows must have. The other modes start from a cleared record.
    if (mode == 2) {
        clearFileStages(cal);
        reader.frequencies = clampCount(cal->frequencyPoints, CAL_FREQUENCY_POINTS);
        reader.haveFrequencies = true;
        reader.inStages = true;
    } else {
        memset(cal, 0, sizeof *cal);
        cal->alcAttenuation[0][0] = 255;
    }
    Failure failure;
    File f(path ? fopen(path, "r") : nullptr);
    std::unique_ptr<Scratch> s = f ? newScratch() : nullptr;
    // The record has been cleared by now, so even a file that cannot be opened loses the earlier
    // calibration.
    if (!f || !s) {
        failure.status = f ? -321 : -100;
        return fail(cal, failure);
    }
    failure.status = readRows(f.get(), *s, mode == 0, &failure, [&](const Row& row) {
        return mode == 0 ? reader.codedRow(row) : reader.tableRow(row, *s);
    });
    if (failure.status == 0)
        failure.status = reader.finish(*s);
    return failure.status == 0 ? 0 : fail(cal, failure);
}

// Mode 0 writes the regions with their codes, mode 1 the main table and the stages from 4 on, mode
// 2 those stages alone. The mode is checked before the output is begun, so a wrong one leaves the
// target untouched.
int Csvtables_Cal2Csv(const SourceCalibration* cal, const char* path, int mode)
{
    if (mode < 0 || mode > 2)
        return -224;
    AtomicOutput f(path);
    if (!f.open)
        return -100;
    NativeWriter w{f.get(), cal, mode == 0, clampCount(cal->frequencyPoints, CAL_FREQUENCY_POINTS)};
    if (mode == 0) {
        w.everyRegion();
    } else {
        if (mode == 1)
            w.mainTable();
        w.stages(firstFileStage, tenthsToMilli);
    }
    return f.commit();
}

int Csvtables_EmtestCsv2Cal(SourceCalibration* cal, const char* path)
{
    Calibration_reset(cal);
    printd("Csvtables_EmtestCsv2Cal()\n");
    EmtestReader reader{cal};
    Failure failure;
    File f(path ? fopen(path, "r") : nullptr);
    std::unique_ptr<Scratch> s = f ? newScratch() : nullptr;
    if (!f || !s) {
        failure.status = f ? -321 : -100;
        return fail(cal, failure);
    }
    failure.status = readRows(f.get(), *s, false, &failure, [&](const Row& row) { return reader.handle(row); });
    // An odd number of main rows means that the last point has its A row but no ALC row.
    if (failure.status == 0 && reader.mainRows % 2 != 0)
        failure.status = -4;
    if (failure.status != 0)
        return fail(cal, failure);
    cal->frequencyPoints = reader.frequencies;
    cal->powerPoints = reader.mainRows / 2;
    return 0;
}

// Writes the rows in the order EmtestReader steps through. The frequency row's key is a fixed 2,
// which the reader takes as AM present, so the AM depth row has to be written even when there are
// no AM points.
int Csvtables_EmtestCal2Csv(const SourceCalibration* cal, const char* path)
{
    AtomicOutput f(path);
    if (!f.open)
        return -100;
    FILE* out = f.get();
    int points = clampCount(cal->frequencyPoints, CAL_FREQUENCY_POINTS);
    // Frequencies in whole hertz, all 64 bits of them.
    writeRow(out, nullptr, 2, points, [&](int i) { return cal->frequency[i].integer; }, "\n");
    // The inverse of the reader's step: 30000 + 100 is written as 301. The reader ignores this
    // row's key.
    writeRow(out, nullptr, cal->powerPoints, points,
             [&](int i) { return (cal->nominalExtAtt[0] + cal->extAttDeviation[i][0]) / 100; }, "\n");
    writeRow(out, nullptr, cal->amPowerPoints, points, [&](int i) { return cal->amDepth[i]; }, "\n");
    for (int a = 0; a < clampCount(cal->amPowerPoints, CAL_AM_POWER_POINTS); a++) {
        writeRow(out, nullptr, tenths(cal->amPower[a]), points, [&](int i) { return cal->amPrewarp[a][i].vva; },
                 "\n");
        writeRow(out, nullptr, 0, points, [&](int i) { return cal->amPrewarp[a][i].alc; }, "\n");
    }
    for (int p = 0; p < clampCount(cal->powerPoints, CAL_POWER_POINTS); p++) {
        writeRow(out, nullptr, tenths(cal->power[p]), points, [&](int i) { return cal->cell[p][i].stepAttenuationA; },
                 "\n");
        writeRow(out, nullptr, 0, points, [&](int i) { return cal->cell[p][i].alcSetpoint; }, "\n");
    }
    return f.commit();
}

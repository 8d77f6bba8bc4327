// The LMX2820's two look-up tables: VCO settings and doubler filter
// settings per 5 MHz of VCO frequency, in ';'-separated files with CR LF
// line ends under /velmora/dev, loaded at configuration, saved after a VCO
// calibration, printed, and the VCO table pushed into the FS FPGA's RAM.
//
// The files are outside input: a cell goes into its fixed-width field
// keeping the low bits, a line's number (not a cell) gives its row, and a
// file of more than 2048 data lines is refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/zrcsv.h"
#include "core/zrdebug.h"
#include "core/zrfile.h"
#include "core/zrstuff.h"
#include "hw/chips/lmx2820.h"
#include "hw/source/fs_fpga_front.h"
#include "platform/instrument_paths.h"

namespace {
constexpr int kLoadFailed = -200;
constexpr uint32_t kSaveWaitUs = 500'000;
constexpr uint64_t kFallbackFrequency = 7'500'000'000;
constexpr size_t kPathRoom = 512;

// ---- the filter file's columns, in the file's order, by name
struct FilterColumn {
    const char* name;
    // A pointer to member, so loading, saving and printing reach each setting through one table
    // instead of three separate lists.
    uint8_t Lmx2820FilterRow::*field;
};
// Position is the file format: entry k is file column k + 1, and loading ignores header names. The
// order differs from the struct's, where ampCapctrl comes second but is last here, so moving an
// entry changes the meaning of tables already saved.
constexpr FilterColumn kFilterColumns[] = {
    {"pdIndex", &Lmx2820FilterRow::pdIndex},
    {"pregenAmpDacctrl", &Lmx2820FilterRow::pregenAmpDacctrl},
    {"pregenAmpCapctrl", &Lmx2820FilterRow::pregenAmpCapctrl},
    {"amp1Dacctrl", &Lmx2820FilterRow::amp1Dacctrl},
    {"amp2Dacctrl", &Lmx2820FilterRow::amp2Dacctrl},
    {"amp3Dacctrl", &Lmx2820FilterRow::amp3Dacctrl},
    {"ampCapctrl", &Lmx2820FilterRow::ampCapctrl},
};
constexpr int kFilterSettings = int(sizeof kFilterColumns / sizeof kFilterColumns[0]);

// A frequency cell with an exponent is read as a floating-point number and
// truncated (saturating), any other as a decimal integer.
uint64_t frequencyCell(const char* cell)
{
    // strtoull stops at the first character that is not a digit, so "7.5e9" would read as 7;
    // through strtod it gives 7500000000.
    if (strpbrk(cell, "Ee") != nullptr)
        return chip_saturateU64(strtod(cell, nullptr));
    return strtoull(cell, nullptr, 10);
}

// Text without leading digits gives 0. Callers narrow the result by cast, so a cell of 300 stored
// in an 8-bit field becomes 44.
uint64_t numberCell(const char* cell)
{
    return strtoull(cell, nullptr, 10);
}

void storeVcoCell(Lmx2820VcoRow& row, int column, const char* cell)
{
    switch (column) {
    case 0: row.frequency = frequencyCell(cell); break;
    case 1: row.core = uint8_t(numberCell(cell)); break;
    case 2: row.capctrl = uint8_t(numberCell(cell)); break;
    case 3: row.daciset = uint16_t(numberCell(cell)); break;
    default: break;  // cells beyond the columns are ignored
    }
}

void storeFilterCell(Lmx2820FilterRow& row, int column, const char* cell)
{
    // Column 0 is the frequency and columns 1 to 7 map to kFilterColumns[0] to [6]; later columns
    // are ignored.
    if (column == 0)
        row.frequency = frequencyCell(cell);
    else if (column <= kFilterSettings)
        row.*kFilterColumns[column - 1].field = uint8_t(numberCell(cell));
}

// count is 16 bits wide and could hold more than the array has rows, so loops over rows take their
// limit from here.
int rowsOf(uint16_t count)
{
    return count > LMX2820_LUT_ROWS ? LMX2820_LUT_ROWS : count;
}

template <typename Lut, typename Row>
int loadCsv(Lut* lut, void (*store)(Row&, int, const char*), bool filter)
{
    // Emptied first, so a path that cannot be resolved or opened leaves a table of no rows until
    // the caller puts in the fallback.
    lut->count = 0;
    char path[kPathRoom];
    ZrCsvReader reader;
    if (tolv_resolvePath(lut->path, path, sizeof path) != 0 || zrcsv_open(&reader, path, ';') != 0)
        return kLoadFailed;
    char* cell;
    int line, column;
    while (zrcsv_getCellAndItsIndex(&reader, &cell, &line, &column) > 0) {
        if (line == 0)
            continue;  // the header
        if (line > LMX2820_LUT_ROWS) {
            if (filter)
                printf("LMX2820_LUT_FILTER_load(): LUT is too long! Max. %d entries.\n", LMX2820_LUT_ROWS);
            else
                printd("LMX2820_LUT_load(): LUT is too long! Max. %d entries.\n", LMX2820_LUT_ROWS);
            lut->count = 0;
            zrcsv_close(&reader);
            return kLoadFailed;
        }
        // One cell is stored at a time, so a short line leaves the row's remaining fields as they
        // were before the load.
        store(lut->rows[line - 1], column, cell);
        // Repeated for each cell; it ends as the number of the last data line read, and a file
        // holding just the header loads as 0 rows.
        lut->count = uint16_t(line);
    }
    zrcsv_close(&reader);
    return 0;
}

template <typename Lut>
int tryLoad(Lut* lut, int (*load)(Lut*), void (*fallback)(Lut*), const char* who)
{
    printd("%s(): loading CSV SYNTH LUT\n", who);
    if (load(lut) == 0)
        return 0;
    printd("%s(): failed loading CSV SYNTH LUT, falling back to Automatic configuration selection\n", who);
    // The table now has usable rows, yet the result is still -200 so that the caller can tell them
    // from loaded ones.
    fallback(lut);
    return kLoadFailed;
}

// Written whole (core's whole-file write): on any failure the old table
// stays.
template <typename Lut, typename WriteRow>
int writeTable(const Lut* lut, const char* header, WriteRow writeRow)
{
    char target[kPathRoom];
    ZrAtomicFile out;
    if (tolv_resolvePath(lut->path, target, sizeof target) != 0 || zrfile_begin(&out, target) != 0) {
        printd("failed opening file\n");
        return kLoadFailed;
    }
    bool ok = fprintf(out.file, "%s\r\n", header) > 0;
    // ok in the loop condition stops at the first failed write, and the partial file is then
    // aborted rather than committed.
    for (int i = 0; ok && i < rowsOf(lut->count); ++i)
        ok = writeRow(out.file, lut->rows[i]) > 0;
    if (!ok) {
        zrfile_abort(&out);
        return kLoadFailed;
    }
    return zrfile_commit(&out) == 0 ? 0 : kLoadFailed;
}

template <typename Lut, typename WriteRow>
int saveCsv(const Lut* lut, const char* header, WriteRow writeRow)
{
    printd("%s\n", lut->path);
    printd("%i\n", int(lut->count));
    zrstuffWriteZr();
    zrstuff_delay_us(kSaveWaitUs);
    int rc = writeTable(lut, header, writeRow);
    // Runs after a failed write too, so each zrstuffWriteZr is paired with this call.
    zrstuffProtectZr();
    return rc;
}

// The columns follow storeVcoCell. The frequency goes out as a plain integer, so it reads back
// exactly; the fallback row becomes "7500000000;1;220;100".
int writeVcoRow(FILE* file, const Lmx2820VcoRow& r)
{
    return fprintf(file, "%llu;%d;%d;%d\r\n", (unsigned long long)r.frequency, r.core, r.capctrl, r.daciset);
}

int writeFilterRow(FILE* file, const Lmx2820FilterRow& r)
{
    int n = fprintf(file, "%llu", (unsigned long long)r.frequency);
    // Once a write fails, n keeps its result and the remaining writes are skipped, so writeTable
    // sees the failure.
    for (const auto& c : kFilterColumns)
        n = n > 0 ? fprintf(file, ";%u", unsigned(r.*c.field)) : n;
    return n > 0 ? fprintf(file, "\r\n") : n;
}

// The filter settings in the file's column order, after the given prefix.
void printFilterRow(const char* prefix, const Lmx2820FilterRow& r, const char* separator)
{
    printf("%s", prefix);
    // separator is itself the format and must take a string, then an unsigned value, in that
    // order.
    for (const auto& c : kFilterColumns)
        printf(separator, c.name, unsigned(r.*c.field));
    printf("\n");
}
}  // namespace

int LMX2820_LUT_loadCsvLut(Lmx2820VcoLut* lut)
{
    int rc = loadCsv(lut, storeVcoCell, false);
    // The RAM result is dropped, so a board without an FS interface still loads its table.
    // Fallback rows do not pass through here.
    if (rc == 0)
        LMX2820_LUT_writeFcpVcoLut(lut);
    return rc;
}

int LMX2820_LUT_FILTER_loadCsvLut(Lmx2820FilterLut* lut)
{
    return loadCsv(lut, storeFilterCell, true);
}

void LMX2820_LUT_setFallback(Lmx2820VcoLut* lut)
{
    lut->count = 2;
    lut->rows[0] = lut->rows[1] = Lmx2820VcoRow{kFallbackFrequency, 1, 220, 100};
}

void LMX2820_LUT_FILTER_setFallback(Lmx2820FilterLut* lut)
{
    lut->count = 2;
    lut->rows[0] = lut->rows[1] = Lmx2820FilterRow{kFallbackFrequency, 1, 1, 1, 1, 1, 1, 1};
}

int LMX2820_LUT_tryLoadCsv(Lmx2820VcoLut* lut)
{
    return tryLoad(lut, LMX2820_LUT_loadCsvLut, LMX2820_LUT_setFallback, "LMX2820_LUT_tryLoadSynthCsv");
}

int LMX2820_LUT_FILTER_tryLoadCsv(Lmx2820FilterLut* lut)
{
    return tryLoad(lut, LMX2820_LUT_FILTER_loadCsvLut, LMX2820_LUT_FILTER_setFallback,
                   "LMX2820_LUT_FILTER_tryLoadSynthCsv");
}

int LMX2820_LUT_saveLut2Csv(const Lmx2820VcoLut* lut)
{
    return saveCsv(lut, "1;0;0;0", writeVcoRow);
}

int LMX2820_LUT_FILTER_saveLut2Csv(const Lmx2820FilterLut* lut)
{
    return saveCsv(lut, "1;0;0;0;0;0;0;0", writeFilterRow);
}

int LMX2820_LUT_writeFcpVcoLut(const Lmx2820VcoLut* lut)
{
    int32_t ram = FS_FPGA_getChannel() + 24;
    int rc = FS_FPGA_modifyRam(ram, 0, 0, nullptr);
    // Word k stands for the VCO frequency (1788 + k) * 4194304 Hz, and i is its distance above
    // 5.65 GHz. k = 0 is 7499415552 Hz, i / 5 MHz = row 369; k = 1788 gives row 1869. The first
    // failed write ends the loop.
    for (uint64_t k = 0; k <= 1788 && rc == 0; ++k) {
        uint64_t i = 1'849'415'552 + k * 4'194'304;
        uint64_t row = i / 5'000'000;
        const Lmx2820VcoRow& r = lut->rows[row < LMX2820_LUT_ROWS ? row : LMX2820_LUT_ROWS - 1];
        // daciset sits in bits 0 to 15, capctrl in 16 to 23 and core from 27 up. Core 1, capctrl
        // 220, daciset 100 give 0x08DC0064, sent low byte first as 64 00 DC 08.
        uint32_t word = uint32_t(r.core) << 27 | uint32_t(r.capctrl) << 16 | r.daciset;
        const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
        rc = FS_FPGA_modifyRam(ram, 3, 4, bytes);
    }
    return rc;
}

int LMX2820_loadLUT(Lmx2820Chip* chip, uint32_t* count)
{
    // The result is dropped; after a failed load the caller sees a count of 2, from the fallback
    // rows.
    LMX2820_LUT_tryLoadCsv(&chip->vcoLut);
    if (count != nullptr)
        *count = chip->vcoLut.count;
    return 0;
}

const char* LMX2820_getLUTFilename(const Lmx2820Chip* chip)
{
    // Points into the chip record, so it lives no longer than the record does.
    return chip->vcoLut.path;
}

int LMX2820_saveLUT(Lmx2820Chip* chip, const Lmx2820VcoLut* lut)
{
    printf("Lut length: %i\n", int(lut->count));
    for (int i = 0; i < rowsOf(lut->count); ++i) {
        const Lmx2820VcoRow& r = lut->rows[i];
        printf("index %d, frequency %llu, core %u, capctrl %u, daciset %u\n", i, (unsigned long long)r.frequency,
               unsigned(r.core), unsigned(r.capctrl), unsigned(r.daciset));
    }
    printf("%s\n", lut->path);
    printf("%s\n", chip->vcoLut.path);
    int rc = LMX2820_LUT_saveLut2Csv(lut);
    // Done even when the save failed. If lut is the chip's own table, the reload then replaces its
    // unsaved values with the old file's, so the save has to come first.
    LMX2820_LUT_tryLoadCsv(&chip->vcoLut);
    return rc;
}

int LMX2820_saveLutFilter(Lmx2820Chip* chip, const Lmx2820FilterLut* lut)
{
    printf("Lut length: %i\n", int(lut->count));
    for (int i = 0; i < rowsOf(lut->count); ++i) {
        char prefix[64];
        snprintf(prefix, sizeof prefix, "index %d, frequency %llu", i, (unsigned long long)lut->rows[i].frequency);
        printFilterRow(prefix, lut->rows[i], ", %s %u");
    }
    printf("%s\n", lut->path);
    printf("%s\n", chip->filterLut.path);
    int rc = LMX2820_LUT_FILTER_saveLut2Csv(lut);
    // Reads the chip's path, not lut's: a table saved elsewhere does not become the chip's table.
    LMX2820_LUT_FILTER_tryLoadCsv(&chip->filterLut);
    return rc;
}

int LMX2820_printLUT(const Lmx2820Chip* chip)
{
    const Lmx2820VcoLut& lut = chip->vcoLut;
    printf("-----printing LMX2820 LUT----\n");
    printf("%s\n", lut.path);
    printf("index; frequency; core; capctrl; daciset\n");
    for (int i = 0; i < rowsOf(lut.count); ++i) {
        const Lmx2820VcoRow& r = lut.rows[i];
        printf("%d;%llu;%u;%u;%u\n", i, (unsigned long long)r.frequency, unsigned(r.core), unsigned(r.capctrl),
               unsigned(r.daciset));
    }
    return 0;
}

int LMX2820_printLutFilter(const Lmx2820Chip* chip)
{
    const Lmx2820FilterLut& lut = chip->filterLut;
    printf("-----printing LMX2820 LUT Filter----\n");
    printf("%s\n", lut.path);
    printf("index; frequency;");
    for (const auto& c : kFilterColumns)
        printf(" %s;", c.name);
    printf("\n");
    for (int i = 0; i < rowsOf(lut.count); ++i) {
        char prefix[48];
        snprintf(prefix, sizeof prefix, "%d;%llu", i, (unsigned long long)lut.rows[i].frequency);
        // "%.0s" consumes the column name and prints none of it, leaving just the values under the
        // heading line.
        printFilterRow(prefix, lut.rows[i], ";%.0s%u");
    }
    return 0;
}

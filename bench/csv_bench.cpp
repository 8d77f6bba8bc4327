// Reading a calibration-sized CSV file (about 3,000 rows of 8 cells).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/zrcsv.h"

namespace {
// Returns the path of a new file, which the caller has to remove.
std::string make_file()
{
    char path[] = "/tmp/tolv-csv-bench-XXXXXX";
    int fd = mkstemp(path);
    FILE* f = fdopen(fd, "w");
    for (int row = 0; row < 3000; row++) {
        // The first cell repeats after 300 rows: row 299 gives 33299 and row 300 gives 33000
        // again.
        fprintf(f, "%d", 33000 + row % 300);
        for (int c = 1; c < 8; c++)
            fprintf(f, "; %.6f", row * 0.001 + c);
        fprintf(f, "\n");
    }
    fclose(f);
    return path;
}
}  // namespace

static void BM_CsvReadCalibrationSizedFile(benchmark::State& state)
{
    std::string path = make_file();
    // Runs on over all iterations, since SetItemsProcessed wants the total and not the cells of
    // one pass.
    int64_t cells = 0;
    for (auto _ : state) {
        ZrCsvReader reader;
        zrcsv_open(&reader, path.c_str(), ';');
        char* cell;
        while (zrcsv_getCell(&reader, &cell))
            cells++;
        zrcsv_close(&reader);
    }
    state.SetItemsProcessed(cells);
    remove(path.c_str());
}
BENCHMARK(BM_CsvReadCalibrationSizedFile)->Unit(benchmark::kMillisecond);

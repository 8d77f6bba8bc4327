// Reader of separator-delimited text files, one per open file, owned by
// its caller.
#pragma once

#include <cstdio>

constexpr int ZRCSV_LINE_SIZE = 500;

struct ZrCsvReader {
    FILE* file;
    int rowsRead;
    int width;  // cells per row, learnt when the first row ends
    int row;
    int cell;
    char line[ZRCSV_LINE_SIZE];
    int position;
    char separator;
    int failed;
    int needLine;
};

int zrcsv_open(ZrCsvReader* reader, const char* path, char separator);
int zrcsv_getCell(ZrCsvReader* reader, char** cell);
int zrcsv_getCellAndItsIndex(ZrCsvReader* reader, char** cell, int* row, int* column);
void zrcsv_close(ZrCsvReader* reader);

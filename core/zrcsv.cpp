#include "core/zrcsv.h"

#include <cctype>
#include <cstring>

int zrcsv_open(ZrCsvReader* reader, const char* path, char separator)
{
    reader->rowsRead = 0;
    reader->width = 0;
    reader->row = 0;
    reader->cell = 0;
    reader->line[0] = 0;
    reader->position = 0;
    reader->needLine = 1;
    reader->separator = separator;
    reader->failed = 0;
    reader->file = fopen(path, "r");
    if (!reader->file) {
        reader->failed = 1;
        return -1;
    }
    return 0;
}

namespace {
int finish(ZrCsvReader* reader, char** cell)
{
    reader->line[0] = 0;
    reader->rowsRead = reader->row;
    *cell = reader->line;
    return 0;
}
}  // namespace

int zrcsv_getCell(ZrCsvReader* reader, char** cell)
{
    for (;;) {
        if (reader->failed || !reader->file)
            return finish(reader, cell);
        if (reader->needLine) {
            // End of file matters only when a new line is needed: the cells
            // of a last line without newline are still in the buffer.
            if (feof(reader->file))
                return finish(reader, cell);
            if (reader->width == 0 && reader->cell > 0) {
                reader->width = reader->cell + 1;
                reader->row++;
                reader->cell = 0;
            } else if (reader->width != 0 && reader->cell + 1 == reader->width) {
                reader->row++;
                reader->cell = 0;
            }
            if (!fgets(reader->line, ZRCSV_LINE_SIZE, reader->file))
                return finish(reader, cell);  // nothing more: no empty cell
            reader->position = 0;
        } else {
            reader->cell++;
        }

        char* line = reader->line;
        int pos = reader->position;
        while (line[pos] && isspace((unsigned char)line[pos]))
            pos++;
        int start = pos;
        int end = pos;
        bool endedByLine;
        if (!line[pos]) {
            endedByLine = true;
        } else {
            // The first character always belongs to the cell, even a separator.
            end = pos + 1;
            while (line[end] && line[end] != reader->separator)
                end++;
            endedByLine = line[end] == 0;
        }
        int next = endedByLine ? end : end + 1;
        int last = end;
        while (last > start && isspace((unsigned char)line[last - 1]))
            last--;
        line[last] = 0;

        if (last == start && endedByLine && reader->cell == 0) {
            // Nothing but white space up to the end of the line, at the start
            // of a row: skip the line.
            reader->needLine = 1;
            reader->position = 0;
            continue;
        }
        reader->needLine = endedByLine ? 1 : 0;
        reader->position = next;
        *cell = line + start;
        return 1;
    }
}

int zrcsv_getCellAndItsIndex(ZrCsvReader* reader, char** cell, int* row, int* column)
{
    int rc = zrcsv_getCell(reader, cell);
    if (row)
        *row = reader->row;
    if (column)
        *column = reader->cell;
    return rc;
}

void zrcsv_close(ZrCsvReader* reader)
{
    if (reader->file) {
        fclose(reader->file);
        reader->file = nullptr;
    }
}

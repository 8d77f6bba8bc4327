#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zrcsv.h"
#include "tests/support/temp_root.h"

namespace {
struct Cell {
    std::string text;
    int row, column;
    bool operator==(const Cell& o) const { return text == o.text && row == o.row && column == o.column; }
};

std::ostream& operator<<(std::ostream& os, const Cell& c)
{
    return os << "{\"" << c.text << "\"," << c.row << "," << c.column << "}";
}

std::vector<Cell> read_all(const std::string& path, char sep, int* rowsRead = nullptr)
{
    ZrCsvReader r;
    std::vector<Cell> cells;
    if (zrcsv_open(&r, path.c_str(), sep) != 0)
        return cells;
    char* cell;
    int row, col;
    while (zrcsv_getCellAndItsIndex(&r, &cell, &row, &col) == 1)
        cells.push_back({cell, row, col});
    EXPECT_STREQ(cell, "");
    if (rowsRead)
        *rowsRead = r.rowsRead;
    zrcsv_close(&r);
    return cells;
}
}  // namespace

TEST(Csv, CellRules)
{
    TempRoot root;
    std::string longCell(600, 'a');
    root.write("/velmora/dev/t.csv",
               "1; 2 ;3\n"
               "\n"
               "  \t \n"
               "4;;5;6\n"
               "7;8\n" +
                   longCell + "\n" + "x;y;z");
    int rows = -1;
    std::vector<Cell> cells = read_all(root.at("/velmora/dev/t.csv"), ';', &rows);
    std::vector<Cell> expected = {
        {"1", 0, 0}, {"2", 0, 1}, {"3", 0, 2},
        // blank lines are skipped; ";;" gives ";5", not an empty cell
        {"4", 1, 0}, {";5", 1, 1}, {"6", 1, 2},
        // a short row does not end its row: the following lines go on at the
        // index it stopped at, and the row count stays where it was
        {"7", 2, 0}, {"8", 2, 1},
        // a line longer than the buffer is read in pieces, each a new line
        {std::string(499, 'a'), 2, 1}, {std::string(101, 'a'), 2, 1},
        // a last line without newline keeps all its cells
        {"x", 2, 1}, {"y", 2, 2}, {"z", 2, 3},
    };
    EXPECT_EQ(cells, expected);
    EXPECT_EQ(rows, 2);
}

TEST(Csv, MissingFileAndEmptyFile)
{
    TempRoot root;
    ZrCsvReader r;
    EXPECT_EQ(zrcsv_open(&r, root.at("/velmora/dev/none.csv").c_str(), ';'), -1);
    EXPECT_EQ(r.failed, 1);
    char* cell = nullptr;
    EXPECT_EQ(zrcsv_getCell(&r, &cell), 0);
    EXPECT_STREQ(cell, "");
    zrcsv_close(&r);

    root.write("/velmora/dev/empty.csv", "");
    EXPECT_TRUE(read_all(root.at("/velmora/dev/empty.csv"), ';').empty());
}

// The native and the EMC test system's calibration tables: cells, every
// region, the three modes, the round trips and the errors.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/zrdebug.h"
#include "device/csvtables_source.h"
#include "tests/support/temp_root.h"

namespace {

// Holds two records so that a table can be read into one, written, and read back into the other
// for comparison. The default file name is shared, so each put replaces the text of the one
// before.
struct Csvtables : ::testing::Test {
    TempRoot root;
    std::unique_ptr<SourceCalibration> cal = std::make_unique<SourceCalibration>();
    std::unique_ptr<SourceCalibration> again = std::make_unique<SourceCalibration>();

    // Takes the logical name and returns the path on the host, which the table routines need.
    std::string put(const std::string& text, const char* name = "/velmora/dev/table.csv")
    {
        root.write(name, text);
        return root.at(name);
    }
    int read(const std::string& text, int mode = 0) { return Csvtables_Csv2Cal(cal.get(), put(text).c_str(), mode); }
    // Compares every byte, unused entries and padding included, so a reader that leaves old data
    // behind is noticed even where the counts agree.
    bool same(const SourceCalibration& a, const SourceCalibration& b) { return memcmp(&a, &b, sizeof a) == 0; }
};

// Rows joined with the writer's line end.
std::string rows(std::initializer_list<const char*> lines, const char* end = "\r\n")
{
    // The last row gets its line end too, so the results can be joined with further rows.
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + end;
    return text;
}

// n power-extension rows of three points.
std::string stages(int n)
{
    std::string text;
    // Only the first row carries the region's code; 0 in the code column continues the region. The
    // levels are 0, 10, 20 and so on.
    for (int k = 0; k < n; k++)
        text += std::string(k == 0 ? "32513" : "0") + ";" + std::to_string(k * 10) + ";0;0;0\r\n";
    return text;
}

// The smallest valid table: three points, one power point, four stages.
const std::string base = rows({"32512;0;100;200;300", "0;0;1;2;3", "0;0;1;2;3", "0;0;1;2;3"}) + stages(4);

// A table with every region the writer writes.
const std::string full = rows({
    "32512;0;1000000000;2000000000;6000000000",
    "0;-100;10;20;30",
    "0;0;1;2;3",
    "0;0;1000;2000;3000",
    "0;13;40;50;60",
    "0;0;4;5;6",
    "0;0;4000;5000;6000",
    "32513;-100;100;200;300",
    "0;180;0;0;0",
    "0;100;-1000;-1100;-1200",
    "0;200;-2000;-2100;-2200",
    "0;400;-4000;-4100;-4200",
    "32514;0;1;2;3",
    "0;0;4;0;0",
    "32515;0;16;0;8",
    "32516;0;500;600;700",
    "0;-50;100;110;120",
    "0;0;1000;1100;1200",
    "0;50;200;210;220",
    "0;0;2000;2100;2200",
    "32550;0;1;0;1",
    "0;3;0;1;1",
    "0;0;1;1;0",
    "32552;0;7;8;9",
    "32999;1",
});

TEST(CsvtablesCells, CellsAndEmptyRows)
{
    // Covers a plain cell, a negative one, an empty one that reads as 0, and a bad one. After the
    // bad cell reading stops, so the 5 is never delivered.
    char text[] = "12;-3;;4x;5";
    char* cursor = text;
    int status = 0;
    int64_t v = 99;
    EXPECT_TRUE(Csvtables_CsvCellToInt(&cursor, &v, &status));
    EXPECT_EQ(v, 12);
    EXPECT_TRUE(Csvtables_CsvCellToInt(&cursor, &v, &status));
    EXPECT_EQ(v, -3);
    EXPECT_TRUE(Csvtables_CsvCellToInt(&cursor, &v, &status));
    EXPECT_EQ(v, 0);  // empty cell
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Csvtables_CsvCellToInt(&cursor, &v, &status));
    EXPECT_EQ(v, 4);
    EXPECT_EQ(status, -1);  // trailing characters
    EXPECT_FALSE(Csvtables_CsvCellToInt(&cursor, &v, &status));

    // The line end sets the cursor to null, so "rest" is not taken for a cell of this row. Status
    // stays 0, which tells this end from the end of the text.
    char line[] = "7;8\r\nrest";
    cursor = line;
    status = 0;
    EXPECT_TRUE(Csvtables_CsvCellToInt(&cursor, &v, &status));
    EXPECT_TRUE(Csvtables_CsvCellToInt(&cursor, &v, &status));
    EXPECT_EQ(v, 8);
    EXPECT_EQ(cursor, nullptr);  // line end
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(Csvtables_CsvCellToInt(&cursor, &v, &status));

    // Does not fit in 32 bits; frequencies of 6000000000 need the same width.
    char last[] = "40000000000";
    cursor = last;
    EXPECT_TRUE(Csvtables_CsvCellToInt(&cursor, &v, &status));
    EXPECT_EQ(v, 40000000000);
    EXPECT_EQ(status, 1);  // end of the text
    EXPECT_FALSE(Csvtables_CsvCellToInt(&cursor, &v, &status));

    // Status 1 means the text has ended, 2 that a line end was passed. A separator or a blank
    // already makes the row count as not empty.
    const struct {
        const char* row;
        bool empty;
        int status;
    } cases[] = {{nullptr, true, 1}, {"", true, 1}, {"\r\n", true, 2}, {"\n", true, 2}, {";", false, 0},
                 {" \n", false, 0}};
    for (const auto& c : cases) {
        int s = 0;
        EXPECT_EQ(Csvtables_CsvIsemptyrow(c.row, &s), c.empty) << (c.row ? c.row : "NULL");
        EXPECT_EQ(s, c.status) << (c.row ? c.row : "NULL");
    }
}

TEST_F(Csvtables, EveryRegion)
{
    // In this mode the first column is the region's code, or 0 to continue it, and the second is
    // the row's own value.
    ASSERT_EQ(read(full), 0);
    EXPECT_EQ(cal->frequencyPoints, 3);
    EXPECT_EQ(cal->powerPoints, 2);
    EXPECT_EQ(cal->frequency[2].integer, 6000000000);
    EXPECT_EQ(cal->power[0], -10.0f);
    // Power is given in tenths: 13 in the file is 1.3.
    EXPECT_EQ(cal->power[1], 1.3f);
    // Each power point takes three rows: attenuation A with the power in front, attenuation B,
    // then the ALC setpoint. The last column of the second point holds 60, 6 and 6000.
    EXPECT_EQ(cal->cell[1][2].stepAttenuationA, 60);
    EXPECT_EQ(cal->cell[1][2].stepAttenuationB, 6);
    EXPECT_EQ(cal->cell[1][2].alcSetpoint, 6000);
    EXPECT_EQ(cal->peLevelCount, 5);
    // Levels are multiplied by 100, so 180 becomes 18000, while the values in the columns behind
    // them are taken as they are.
    EXPECT_EQ(cal->peLevel[1], 18000);
    EXPECT_EQ(cal->peLevel[4], 40000);
    EXPECT_EQ(cal->peAttenuation[4][2], -4200);
    // Rows 0 and 3 of the power extension also fill the external attenuation: -100 gives -10000
    // and 200 gives 20000, with -2100 as the deviation at the second frequency.
    EXPECT_EQ(cal->nominalExtAtt[0], -10000);
    EXPECT_EQ(cal->nominalExtAtt[3], 20000);
    EXPECT_EQ(cal->extAttDeviation[1][3], -2100);
    EXPECT_EQ(cal->alcAttMode, 1);
    EXPECT_EQ(cal->alcAttenuation[0][2], 3);
    EXPECT_EQ(cal->alcAttenuation[1][0], 4);
    EXPECT_EQ(cal->alcMargin[2], 8);
    // The AM region starts with a row of depths; after it each power point takes two rows.
    EXPECT_EQ(cal->amPowerPoints, 2);
    EXPECT_EQ(cal->amPower[0], -5.0f);
    EXPECT_EQ(cal->amDepth[1], 600);
    EXPECT_EQ(cal->amPrewarp[1][2].alc, 2200);
    // The second column is the gain stage, which selects a bit. At the third frequency stages 0
    // and 3 are both on, giving 1 + 8 = 9. Stage 0 appears a second time, and that row goes to the
    // next zone.
    EXPECT_EQ(cal->gainStageMask[0][0], 1u);
    EXPECT_EQ(cal->gainStageMask[0][1], 8u);
    EXPECT_EQ(cal->gainStageMask[0][2], 9u);
    EXPECT_EQ(cal->gainStageMask[1][1], 1u);
    // Every stage named in the region is enabled, here 0 and 3.
    EXPECT_EQ(cal->gainStageEnable, 9u);
    EXPECT_EQ(cal->minAttout[2], 9);
    EXPECT_TRUE(cal->minAttoutPresent && cal->optionFlag && cal->amCalibrated && cal->peCalibrated);

    // Written and read again: the same record; written again: the same bytes.
    const std::string first = root.at("/velmora/dev/first.csv"), second = root.at("/velmora/dev/second.csv");
    ASSERT_EQ(Csvtables_Cal2Csv(cal.get(), first.c_str(), 0), 0);
    ASSERT_EQ(Csvtables_Csv2Cal(again.get(), first.c_str(), 0), 0);
    EXPECT_TRUE(same(*cal, *again));
    // Comparing the two files as well shows that writing is stable, not just that the reader
    // accepts its own output.
    ASSERT_EQ(Csvtables_Cal2Csv(again.get(), second.c_str(), 0), 0);
    std::string written = root.read("/velmora/dev/first.csv");
    EXPECT_EQ(written, root.read("/velmora/dev/second.csv"));
    const std::string head = "32512;0;1000000000;2000000000;6000000000\r\n0;-100;10;20;30\r\n";
    EXPECT_EQ(written.substr(0, head.size()), head);
    EXPECT_NE(written.find("\r\n32999;1\r\n"), std::string::npos);
    EXPECT_EQ(Csvtables_Cal2Csv(cal.get(), root.at("/velmora/nofolder/x.csv").c_str(), 0), -100);
}

TEST_F(Csvtables, OptionalRegionsAndDefaults)
{
    // Without AM and ALC attenuation regions: no AM points, the first ALC
    // attenuation row all 255; blank rows may end the file.
    ASSERT_EQ(read(base + "\r\n\r\n"), 0);
    EXPECT_EQ(cal->amPowerPoints, 0);
    EXPECT_EQ(cal->alcAttMode, 0);
    EXPECT_EQ(cal->alcAttenuation[0][0], 255);
    // The whole row is filled, beyond the three frequencies in use.
    EXPECT_EQ(cal->alcAttenuation[0][CAL_FREQUENCY_POINTS - 1], 255);
    EXPECT_FALSE(cal->amCalibrated || cal->minAttoutPresent || cal->optionFlag);

    // Per-zone ALC attenuation; the support table, the second 64-bit table
    // and the accepted code.
    ASSERT_EQ(read(base + rows({"32551;0;1;2;3", "0;0;4;5;6", "32554;7;1;2;5000000000", "0;0;10;20;30",
                                "0;0;-40;50;60", "32555;0;5000000000;1;2", "32600;0;1;2;3", "0;0;4"})),
              0);
    // Mode 2 comes from code 32551; code 32514 gives mode 1, and a table without either gives 0.
    EXPECT_EQ(cal->alcAttMode, 2);
    EXPECT_EQ(cal->alcAttenuation[1][2], 6);
    EXPECT_TRUE(cal->alcMarginSupported);
    EXPECT_EQ(cal->alcMarginSupportWords[0], 7);
    EXPECT_EQ(cal->alcMarginSupportWords[1], 3);
    // The table's rows count from the one after the code's own row, so 30 is in row 0 and -40 in
    // row 1.
    EXPECT_EQ(cal->alcMarginSupportTable[0][2], 30);
    EXPECT_EQ(cal->alcMarginSupportTable[1][0], -40);
    EXPECT_TRUE(cal->reserved);
    // Neither is written back.
    ASSERT_EQ(Csvtables_Cal2Csv(cal.get(), root.at("/velmora/dev/out.csv").c_str(), 0), 0);
    std::string written = root.read("/velmora/dev/out.csv");
    EXPECT_EQ(written.find("32554"), std::string::npos);
    EXPECT_EQ(written.find("32555"), std::string::npos);
    // The per-zone form keeps its own code when written.
    EXPECT_NE(written.find("32551;0;1;2;3\r\n0;0;4;5;6\r\n"), std::string::npos);

    std::string support = "32554;7;1;2;3\r\n";
    // One row more than the table can hold.
    for (int i = 0; i < CAL_SUPPORT_ROWS + 1; i++)
        support += "0;0;1;2;3\r\n";
    EXPECT_EQ(read(base + support), -3);
}

// Each case breaks one rule of the format and expects its own status. The order of the regions
// matters little here, but a row after a blank one is refused, because blank rows may only end the
// file.
TEST_F(Csvtables, Errors)
{
    // Gives n rows in all: first once, then next n - 1 times.
    auto repeat = [](int n, const std::string& first, const std::string& next) {
        std::string text = first;
        for (int i = 1; i < n; i++)
            text += next;
        return text;
    };
    // Three rows for each of 17 power points, where 16 is the most that fits.
    const std::string mainOf17 =
        "32512;0;100;200;300\r\n" + repeat(17 * 3, "0;0;1;2;3\r\n", "0;0;1;2;3\r\n") + stages(4);
    const struct {
        std::string text;
        int status;
        const char* what;
    } cases[] = {
        {base + "32517;0;1;2;3\r\n", -2, "unknown code"},
        {"0;0;1;2;3\r\n" + base, -2, "no code on the first row"},
        {rows({"32512;0;100;200;300", "0;0;1;2", "0;0;1;2;3", "0;0;1;2;3"}) + stages(4), -3, "short row"},
        {base + "32515;0;1;2;3;4\r\n", -3, "long row"},
        {rows({"32512;0;100;200;300", "0;0;1;2;3", "0;0;1;2;3", "0;0;1;2;3", "0;10;1;2;3", "0;0;1;2;3"}) +
             stages(4),
         -4, "two of a point's three rows"},
        {mainOf17, -4, "17 power points"},
        {rows({"32512;0;100;200;300", "0;0;1;2;3", "0;0;1;2;3", "0;0;1;2;3"}) + stages(3), -5, "three stages"},
        {rows({"32512;0;100;200;300", "0;0;1;2;3", "0;0;1;2;3", "0;0;1;2;3"}) + stages(21), -5, "21 stages"},
        {rows({"32512;0;100;200;300", "0;0;1;2;3", "0;0;1;2;3", "0;0;1;2;3"}), -5, "no stages"},
        {base + "32515;0;1;2;3\r\n0;0;1;2;3\r\n", -6, "second ALC margin row"},
        {base + "32516;0;1;2;3\r\n" + repeat(34 + 1, "0;10;1;2;3\r\n", "0;10;1;2;3\r\n"), -7, "17 AM points"},
        {base + repeat(9, "32514;0;1;2;3\r\n", "0;0;1;2;3\r\n"), -9, "nine ALC attenuation rows"},
        {base + repeat(9, "32550;0;1;0;1\r\n", "0;0;1;0;1\r\n"), -10, "a gain stage in nine zones"},
        {base + "32550;32;0;0;0\r\n", -11, "gain stage 32"},
        {base + "32550;-1;0;0;0\r\n", -11, "gain stage -1"},
        {base + "32550;1;0;2;0\r\n", -12, "gain value 2"},
        {base + "32514;0;1;2;3\r\n32551;0;1;2;3\r\n", -20, "ALC attenuation both ways"},
        {base + "\r\n32515;0;1;2;3\r\n", -100, "a row after a blank row"},
        {base + "32515;0;1;2x;3\r\n", -1, "a cell with trailing characters"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.text), c.status) << c.what;
        // A refused table leaves both counts at 0, so values read before the error do not pass for
        // a usable table.
        EXPECT_EQ(cal->frequencyPoints, 0) << c.what;
        EXPECT_EQ(cal->powerPoints, 0) << c.what;
    }

    std::string wide = "32512;0";
    // The <= is deliberate: it makes one frequency more than the record holds.
    for (int i = 0; i <= CAL_FREQUENCY_POINTS; i++)
        wide += ";" + std::to_string(i);
    EXPECT_EQ(read(wide + "\r\n"), -3);
    EXPECT_EQ(Csvtables_Csv2Cal(cal.get(), root.at("/velmora/dev/none.csv").c_str(), 0), -100);
    // The file is valid, so -224 comes from the mode alone.
    EXPECT_EQ(Csvtables_Csv2Cal(cal.get(), put(base).c_str(), 3), -224);

    // Target 0 sends the report to standard output, where it can be captured. Both settings are
    // global and are put back below for the tests that follow.
    debugEnabled = 1;
    debugTarget = 0;
    testing::internal::CaptureStdout();
    read(base + "32517;0;1;2;3\r\n");
    // Rows count from 1 and columns from 0: base has eight rows, so the unknown code is in row 9,
    // column 0.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "status=-2 in row=9, col=0\n");
    debugEnabled = 0;
    debugTarget = 1;
}

TEST_F(Csvtables, TablesOfModeOne)
{
    // The main table, then a stage-4 row in tenths of a dB.
    ASSERT_EQ(read(rows({"0;100;200;300", "0;1;2;3", "0;4;5;6", "0;7;8;9", "15;3;4;5"}), 1), 0);
    // Rows have no code column in this mode, so the first cell is already the row's own value.
    EXPECT_EQ(cal->frequencyPoints, 3);
    EXPECT_EQ(cal->powerPoints, 1);
    EXPECT_EQ(cal->cell[0][1].stepAttenuationB, 5);
    // Stages 0 to 3 are not in the file; the first stage read becomes number 4, which makes the
    // count 5.
    EXPECT_EQ(cal->peLevelCount, 5);
    // Level and attenuations are both multiplied by 100: 15 becomes 1500, and 3 becomes 300.
    EXPECT_EQ(cal->peLevel[4], 1500);
    EXPECT_EQ(cal->peAttenuation[4][0], 300);
    EXPECT_EQ(cal->peAttenuation[4][2], 500);
    EXPECT_EQ(cal->alcAttenuation[0][1], 255);
    EXPECT_EQ(cal->amPowerPoints, 0);

    // No main table: the row after the frequencies is already a stage.
    ASSERT_EQ(read(rows({"0;100;200", "15;3;4", "25;5;6"}), 1), 0);
    EXPECT_EQ(cal->powerPoints, 0);
    // The four stages missing from the file and the two read.
    EXPECT_EQ(cal->peLevelCount, 6);
    EXPECT_EQ(cal->peLevel[5], 2500);
    // Five rows behind the frequencies are one power point and two rows of another.
    EXPECT_EQ(read(rows({"0;100;200", "0;1;2", "0;1;2", "0;1;2", "0;1;2", "0;1;2"}), 1), -4);

    // A record written in mode 1 reads back its main table and stages.
    ASSERT_EQ(read(full), 0);
    const std::string path = root.at("/velmora/dev/mode1.csv");
    ASSERT_EQ(Csvtables_Cal2Csv(cal.get(), path.c_str(), 1), 0);
    const std::string head = "0;1000000000;2000000000;6000000000\r\n-100;10;20;30\r\n0;1;2;3\r\n";
    EXPECT_EQ(root.read("/velmora/dev/mode1.csv").substr(0, head.size()), head);
    ASSERT_EQ(Csvtables_Csv2Cal(again.get(), path.c_str(), 1), 0);
    EXPECT_EQ(again->frequencyPoints, 3);
    EXPECT_EQ(again->powerPoints, 2);
    EXPECT_EQ(memcmp(again->frequency, cal->frequency, sizeof cal->frequency), 0);
    EXPECT_EQ(memcmp(again->power, cal->power, sizeof cal->power), 0);
    EXPECT_EQ(memcmp(again->cell, cal->cell, sizeof cal->cell), 0);
    EXPECT_EQ(again->peLevelCount, 5);
    // Stages below 4 are not written, so only stage 4 is compared. It returns exactly because its
    // values are multiples of 100.
    EXPECT_EQ(again->peLevel[4], cal->peLevel[4]);
    EXPECT_EQ(memcmp(again->peAttenuation[4], cal->peAttenuation[4], sizeof cal->peAttenuation[4]), 0);
}

TEST_F(Csvtables, TablesOfModeTwo)
{
    ASSERT_EQ(read(full), 0);
    // The file of this mode has no frequencies or main table, so the reading record must already
    // hold them.
    memcpy(again.get(), cal.get(), sizeof *cal);
    const std::string path = root.at("/velmora/dev/mode2.csv");
    ASSERT_EQ(Csvtables_Cal2Csv(cal.get(), path.c_str(), 2), 0);
    // Only stage 4 is written, divided by 100: 40000 becomes 400 and -4100 becomes -41.
    EXPECT_EQ(root.read("/velmora/dev/mode2.csv"), "400;-40;-41;-42\r\n");
    // The stages go back into the record they came from.
    again->peAttenuation[4][1] = 1;
    // A leftover stage and a count that is too high: reading has to clear both, or the comparison
    // of all bytes fails.
    again->peLevel[7] = 5;
    again->peLevelCount = 8;
    ASSERT_EQ(Csvtables_Csv2Cal(again.get(), path.c_str(), 2), 0);
    EXPECT_TRUE(same(*cal, *again));

    // Rows are checked against the record's frequency points.
    EXPECT_EQ(Csvtables_Csv2Cal(again.get(), put("400;-40;-41\r\n").c_str(), 2), -3);
    // The error drops the whole record, including the tables this mode does not read.
    EXPECT_EQ(again->frequencyPoints, 0);
    EXPECT_EQ(again->powerPoints, 0);
}

// This format has no region codes: the order of the rows decides. Frequencies come first, then the
// external attenuation, the optional AM part and the main table. A main power point takes two rows
// here, attenuation A and the ALC setpoint.
TEST_F(Csvtables, EmcTestSystemTables)
{
    const std::string table = rows(
        {
            "1;1000000000;2000000000;6000000000",
            "3;300;305;310",
            "2;500;600;700",
            "-50;100;110;120",
            "0;1000;1100;1200",
            "50;200;210;220",
            "0;2000;2100;2200",
            "-100;10;20;30",
            "0;1000;2000;3000",
            "13;40;50;60",
            "0;4000;5000;6000",
        },
        "\n");
    ASSERT_EQ(Csvtables_EmtestCsv2Cal(cal.get(), put(table).c_str()), 0);
    EXPECT_EQ(cal->frequencyPoints, 3);
    EXPECT_EQ(cal->powerPoints, 2);
    EXPECT_EQ(cal->frequency[2].integer, 6000000000);
    // The first frequency gives the nominal value, 300 times 100. The others are kept as
    // differences from it: 310 - 300 = 10 gives 1000, and the first is 0.
    EXPECT_EQ(cal->nominalExtAtt[0], 30000);
    EXPECT_EQ(cal->extAttDeviation[0][0], 0);
    EXPECT_EQ(cal->extAttDeviation[2][0], 1000);
    // The 2 in front of the depths is the number of AM points, each with two rows.
    EXPECT_EQ(cal->amPowerPoints, 2);
    EXPECT_EQ(cal->amPower[1], 5.0f);
    EXPECT_EQ(cal->amPrewarp[1][2].alc, 2200);
    EXPECT_EQ(cal->power[1], 1.3f);
    EXPECT_EQ(cal->cell[1][0].stepAttenuationA, 40);
    EXPECT_EQ(cal->cell[1][0].alcSetpoint, 4000);

    // Written and read again; the frequencies keep all their digits.
    const std::string path = root.at("/velmora/dev/emc.csv");
    ASSERT_EQ(Csvtables_EmtestCal2Csv(cal.get(), path.c_str()), 0);
    std::string written = root.read("/velmora/dev/emc.csv");
    // The writer puts 2 in front of the first two rows, where the table above had 1 and 3; the
    // record read back is still the same.
    const std::string head = "2;1000000000;2000000000;6000000000\n2;300;305;310\n2;500;";
    EXPECT_EQ(written.substr(0, head.size()), head);
    ASSERT_EQ(Csvtables_EmtestCsv2Cal(again.get(), path.c_str()), 0);
    EXPECT_TRUE(same(*cal, *again));
    ASSERT_EQ(Csvtables_EmtestCal2Csv(again.get(), path.c_str()), 0);
    EXPECT_EQ(root.read("/velmora/dev/emc.csv"), written);
    EXPECT_EQ(Csvtables_EmtestCal2Csv(cal.get(), root.at("/velmora/nofolder/x.csv").c_str()), -100);

    // No AM rows.
    ASSERT_EQ(Csvtables_EmtestCsv2Cal(cal.get(), put(rows({"0;100;200", "3;300;300", "-100;1;2", "0;1;2"}, "\n")).c_str()),
              0);
    EXPECT_EQ(cal->amPowerPoints, 0);
    // The record held AM data from the table before, so this shows that it is cleared.
    EXPECT_EQ(cal->amDepth[0], 0);
    EXPECT_EQ(cal->powerPoints, 1);

    const struct {
        std::string text;
        int status;
        // Text expected in the debug output, or null when only the status is checked.
        const char* report;
    } errors[] = {
        {rows({"1;100;200", "3;300;300", "17;1;2"}, "\n"), -7, nullptr},
        {rows({"1;100;200", "3;300;300", "-1;1;2"}, "\n"), -7, nullptr},
        {rows({"1;100;200", "3;300;300", "1;1;2", "0;1"}, "\n"), -3, "Csvtables_EmtestCsv2Cal(): ERR_FINDEX 1\n "},
        {rows({"0;100;200", "3;300;300", "0;1;2", "0;1;2;3"}, "\n"), -3, "Csvtables_EmtestCsv2Cal(): ERR_FINDEX 2\n "},
        {rows({"0;100;200", "3;300"}, "\n"), -3, nullptr},
        {rows({"0;100;200", "3;300;300", "0;1;2", "0;1;2", "0;1;2"}, "\n"), -4, nullptr},
    };
    for (const auto& e : errors) {
        debugEnabled = 1;
        debugTarget = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(Csvtables_EmtestCsv2Cal(cal.get(), put(e.text).c_str()), e.status) << e.text;
        std::string out = testing::internal::GetCapturedStdout();
        // Put back before the checks, so the settings are right for whatever runs next.
        debugEnabled = 0;
        debugTarget = 1;
        if (e.report) {
            EXPECT_NE(out.find(e.report), std::string::npos) << out;
        }
        EXPECT_EQ(cal->frequencyPoints, 0);
        EXPECT_EQ(cal->powerPoints, 0);
    }
    std::string seventeen = "0;100\n3;300\n";
    // Two rows a point make 17 points, one above the limit.
    for (int i = 0; i < 17 * 2; i++)
        seventeen += "0;1\n";
    EXPECT_EQ(Csvtables_EmtestCsv2Cal(cal.get(), put(seventeen).c_str()), -4);
}

}  // namespace

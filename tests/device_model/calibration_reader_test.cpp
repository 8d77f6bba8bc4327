// The calibration file reader: region codes, the region readers, the
// capacities against hostile files, the supply rows and the older reader.
#include <climits>
#include <cmath>
#include <cstring>

#include "tests/device_model/calibration_fixture.h"

namespace {

const TolvCalibration& cal(DeviceRecord* d)
{
    return d->calibration;
}

// ---- region codes

struct RegionCase {
    const char* row;
    int code;
};

TEST(CalibrationRegion, CodeOfTheFirstCell)
{
    const RegionCase cases[] = {
        {"33001;x\n", 33001},   {" 33001 ;x", 33001},    {"x33001;", 33001},          {"33001\n", 33001},
        {"33001\r\n", 33001},   {"abc;1;2\n", 0},        {"\n", 0},                   {";33001", 0},
        {"", -1},               {"abc", -1},             {"1.5e9;2e9\n", 159},        {"999999999;", 999999999},
        {"1000000000;", INT_MAX}, {"123456789012;x", INT_MAX}, {"00033001;", 33001},
    };
    for (const RegionCase& c : cases) {
        int code = 7;
        EXPECT_EQ(extractRegion(c.row, &code), c.code) << c.row;
        EXPECT_EQ(code, c.code == 0 ? 7 : c.code) << c.row;  // kept when the row has no code
    }
}

// ---- the region readers

TEST_F(Calibration, SingleRowSetsThePpmAndBothSensitivities)
{
    EXPECT_EQ(load("33001;a;b;c;d;e;f;g;12.5\n"), 0);
    EXPECT_EQ(cal(d).frequencyCorrectionPpm, 12.5);
    double f = 100'000'000.0, raw = 0;
    EXPECT_EQ(Device_calibrateTOLVFrequency(d, &f, &raw), 0);
    EXPECT_EQ(f, 99'998'750.0);
    EXPECT_EQ(raw, 100'000'000.0);

    // Empty cells are skipped: cell 8 is missing.
    EXPECT_EQ(load("33001;;;;;;;;12.5\n"), 0);
    EXPECT_EQ(cal(d).frequencyCorrectionPpm, 0.0);

    root.write(CALIBRATION_FILE, "33001;a;b;c;d;e;f;g;1;250;260\n");
    Device_loadCalibrationData(d);
    EXPECT_EQ(fake_takeCalls(),
              (Calls{"Device_selectPhaseNoiseAlgBoardA()", "Device_setVcoSensitivity(250)",
                     "Device_selectPhaseNoiseAlgBoardB()", "Device_setVcoSensitivity(260)",
                     "Device_selectPhaseNoiseAlgBoardA()"}));
}

TEST_F(Calibration, SensitivityRowSetsThreeRangesOnBothBoards)
{
    root.write(CALIBRATION_FILE, "33008;1;2;3;4;5;6;7\n");
    Device_loadCalibrationData(d);
    EXPECT_EQ(fake_takeCalls(),
              (Calls{"Device_selectPhaseNoiseAlgBoardA()", "Device_setVco10MSensitivity(1)",
                     "Device_selectPhaseNoiseAlgBoardB()", "Device_setVco10MSensitivity(2)",
                     "Device_selectPhaseNoiseAlgBoardA()", "Device_selectPhaseNoiseAlgBoardA()",
                     "Device_setVco100MSensitivity(3)", "Device_selectPhaseNoiseAlgBoardB()",
                     "Device_setVco100MSensitivity(4)", "Device_selectPhaseNoiseAlgBoardA()",
                     "Device_selectPhaseNoiseAlgBoardA()", "Device_setVco1000MSensitivity(5)",
                     "Device_selectPhaseNoiseAlgBoardB()", "Device_setVco1000MSensitivity(6)",
                     "Device_selectPhaseNoiseAlgBoardA()"}));
}

TEST_F(Calibration, CreationDateNeedsAllFiveFields)
{
    std::string out = debugOf([&] { load("33003;2021;3;11;8;30\n"); });
    EXPECT_EQ(cal(d).creationDate, 20210311);
    EXPECT_TRUE(contains(out, "  > CREATION DATE: got region: 33003, rowWithinRegion: 0\n"
                              "    -> extract creation date: 20210311\n"))
        << out;
    load("33003;2021;3;11\n");
    EXPECT_EQ(cal(d).creationDate, 0);
    // A date out of any calendar is computed without overflow.
    load("33003;99999999999;99;99;0;0\n");
    EXPECT_EQ(cal(d).creationDate, INT32_MAX);
    // The reset keeps the date: a file without one leaves the last.
    load("33003;2021;3;11;0;0\n");
    load("33001;a;b;c;d;e;f;g;1\n");
    EXPECT_EQ(cal(d).creationDate, 20210311);
}

TEST_F(Calibration, GainTableByStageAndPath)
{
    model_useCode(codeOutside3x4x().c_str());
    const std::string gain = "33000;7;1e8;2e8;3e8\n"
                             "x;0;1;2;3\nx;0;4;5;6\nx;0;7;8;9\n"
                             "x;10;11;12;13\nx;10;14;15;16\nx;10;17;18;19\n";
    std::string out = debugOf([&] { EXPECT_EQ(load(gain), 0); });
    EXPECT_TRUE(contains(out, "    -> extracting gain calibration\n"
                              "      -> found 2 gainstages, 3 paths and 3 calibration points\n"))
        << out;
    EXPECT_EQ(cal(d).gain.points, 3);
    EXPECT_EQ(cal(d).gain.paths, 3);
    EXPECT_EQ(cal(d).gain.gainStages, 2);

    const std::vector<float> f = {50e6f, 150e6f, 400e6f};
    EXPECT_EQ(gainCorrected(f, 2, 0), (std::vector<float>{-1.0f, -1.5f, 0.0f}));  // 5M: below, between, above
    EXPECT_EQ(gainCorrected(f, 2, 1)[1], -11.5f);
    EXPECT_EQ(gainCorrected(f, 3, 0)[1], -4.5f);  // 20M
    EXPECT_EQ(gainCorrected(f, 4, 1)[1], -17.5f);  // 50M
    std::vector<float> v;
    out = debugOf([&] { v = gainCorrected(f, 5, 0); });
    EXPECT_TRUE(contains(out, "select calibration: 100M_OLD, gainStage: 0\n   select 100M calibration\n")) << out;
    EXPECT_EQ(v[1], -7.5f);  // no 100M table: from the 50M one
    EXPECT_EQ(gainCorrected(f, 1, 0)[1], -7.5f);  // DC
    EXPECT_EQ(gainCorrected(f, 9, 0)[1], -7.5f);  // none
}

// Rows shorter than their header: the table holds the points every row
// has; a reload never reads what an earlier file left behind.
TEST_F(Calibration, ShortGainRowsAndReloadLeaveNoStaleValues)
{
    model_useCode(codeOutside3x4x().c_str());
    load("33000;4;1e8;2e8;3e8\nx;0;1;2;3\nx;0;4;5;6\nx;0;7;8;9\n");
    const std::vector<float> f = {150e6f, 250e6f};
    EXPECT_EQ(gainCorrected(f, 2, 0), (std::vector<float>{-1.5f, -2.5f}));
    load("33000;4;1e8;2e8;3e8\nx;0;1\nx;0;4\nx;0;7\n");
    EXPECT_EQ(cal(d).gain.points, 3);
    EXPECT_EQ(cal(d).gain.frequency[1], 0.0);
    EXPECT_EQ(gainCorrected(f, 2, 0), (std::vector<float>{0.0f, 0.0f}));
}

// The stages a small table yields: stage s is read while s < stages, and
// stages 4 and 5 only for more than five.
TEST_F(Calibration, GainTablesOfFewAndManyStages)
{
    model_useCode(codeOutside3x4x().c_str());
    // 5 stages of one path: stage 4 is not read.
    load("33000;6;1e8;2e8\nx;0;1;1\nx;1;2;2\nx;2;3;3\nx;3;4;4\nx;4;5;5\n");
    EXPECT_EQ(cal(d).gain.gainStages, 5);
    EXPECT_EQ(cal(d).gain.path5M[3][0], 4.0);
    EXPECT_EQ(cal(d).gain.path5M[4][0], 0.0);
    // 6 stages: all read.
    load("33000;7;1e8;2e8\nx;0;1;1\nx;1;2;2\nx;2;3;3\nx;3;4;4\nx;4;5;5\nx;5;6;6\n");
    EXPECT_EQ(cal(d).gain.path5M[5][1], 6.0);
    // 8 stages: six stored, the rest not.
    load("33000;9;1e8;2e8\nx;0;1;1\nx;1;2;2\nx;2;3;3\nx;3;4;4\nx;4;5;5\nx;5;6;6\nx;6;7;7\nx;7;8;8\n");
    EXPECT_EQ(cal(d).gain.gainStages, 6);
    EXPECT_EQ(cal(d).gain.path5M[5][0], 6.0);
    // 0 lines: the default stage count of the board (here 6, so 19 lines).
    std::string rows;
    for (int r = 0; r < 18; r++)
        rows += "x;" + std::to_string(r / 3) + ";1;1\n";
    load("33000;0;1e8;2e8\n" + rows);
    EXPECT_EQ(cal(d).gain.gainStages, 6);
    EXPECT_EQ(cal(d).gain.paths, 3);
}

TEST_F(Calibration, MultiGainSetOn4xAnd3xBoards)
{
    const std::string multi = "33203;1;4;1;1e8;2e8\n"
                              "x;0;a;b;1;2\nx;0;a;b;3;4\nx;0;a;b;5;6\nx;0;a;b;7;8\n";
    std::string out = debugOf([&] { EXPECT_EQ(load(multi), 0); });
    EXPECT_TRUE(contains(out, "  > GAIN_MULTI 1GPRE:   got region: 33203, rowWithinRegion: 0\n"
                              "    -> extract multi gain table 2\n"
                              "      -> from header: nLines:5 nGain:1 nFilt:4 nPow:1\n"
                              "        -> read path (0/4 -> 05M) (2 -> 1GPRE): 2 points\n"))
        << out;
    EXPECT_TRUE(contains(out, "        -> read path (3/4 -> 100M) (2 -> 1GPRE): 2 points\n"
                              "    -> finished reading multi gain table 2\n"));
    EXPECT_EQ(calibration_tolv_hasMultiGainCalibration(), 1);
    const std::vector<float> f = {150e6f};
    std::vector<float> v;
    out = debugOf([&] { v = gainCorrected(f, 5, 0); });
    EXPECT_TRUE(contains(out, "select calibration: 1G, gainStage: 0\n   select 100M calibration\n")) << out;
    EXPECT_EQ(v[0], -7.5f);
    EXPECT_EQ(gainCorrected(f, 2, 0, 0)[0], -1.5f);  // 4x: set 1GPRE whatever the preamp

    // 3x: 1GPRE with the preamp, else 1GNO (empty here).
    model_useCode(model_codeWith(TOLV20G_CODE, 6, '7').c_str());
    out = debugOf([&] { v = gainCorrected(f, 2, 0, 1); });
    EXPECT_TRUE(contains(out, "select calibration: 1G_PREAMP, gainStage: 0\n")) << out;
    EXPECT_EQ(v[0], -1.5f);
    out = debugOf([&] { v = gainCorrected(f, 2, 0, 0); });
    EXPECT_TRUE(contains(out, "select calibration: 1G_NO, gainStage: 0\n")) << out;
    EXPECT_EQ(v[0], 0.0f);

    // A reload without multi-gain tables goes back to the gain table.
    model_useCode(TOLV20G_CODE);
    load("33000;4;1e8;2e8\nx;0;1;2\nx;0;3;4\nx;0;5;6\n");
    EXPECT_EQ(calibration_tolv_hasMultiGainCalibration(), 0);
    out = debugOf([&] { v = gainCorrected(f, 5, 0); });
    EXPECT_TRUE(contains(out, "select calibration: 100M_OLD, gainStage: 0\n")) << out;
    EXPECT_EQ(v[0], -5.5f);
}

TEST_F(Calibration, DetectorTablesAndThePulseThreshold)
{
    const std::string detectors = "33100;1\nx;header row\n"
                                  "33110;1e9;2e9\nx;2000;2200\nx;4000;4200\nx;2000;2200\nx;4000;4200\n";
    std::string out = debugOf([&] { EXPECT_EQ(load(detectors), 0); });
    EXPECT_TRUE(contains(out, "    -> extract power table 0    -> points: 2\n")) << out;
    EXPECT_EQ(calibration_tolv_hasPowerDetectorX3Calibration(), 1);
    EXPECT_EQ(cal(d).powerMulti.count[0], 2);

    float power = 0, raw = 0;
    const ZrFrequency f{1'500'000'000, 0};
    EXPECT_EQ(calibration_tolv_getDutPower(d, &f, false, 0, 3100, &power, &raw, 0.0), 0);
    EXPECT_FLOAT_EQ(power, 5.0f);
    EXPECT_EQ(raw, 3100.0f);
    EXPECT_DOUBLE_EQ(calibration_tolv_readPowerCalDAC(1.5e9, 0.0, false, 0), 2100.0);
    EXPECT_DOUBLE_EQ(calibration_tolv_readPowerCalDAC(1.5e9, 10.0, false, 0), 4100.0);
    EXPECT_DOUBLE_EQ(calibration_tolv_readPowerCalDAC(0.5e9, 0.0, true, 0), 2000.0);  // held below
    // A one-point table (D2, the reset's) gives one result at every frequency.
    for (int64_t hz : {int64_t(100'000'000), int64_t(3'000'000'000), int64_t(30'000'000'000)}) {
        const ZrFrequency at{hz, 0};
        EXPECT_EQ(calibration_tolv_getDutPower(d, &at, false, 2, 3000, &power, nullptr, 0.0), 0);
        EXPECT_FLOAT_EQ(power, 5.0f) << hz;
    }

    // Equal columns: no division by zero, nothing written.
    load("33100;1\nx\n33110;1e9;2e9\nx;2000;2200\nx;2000;2200\nx;1;2\nx;3;4\n");
    power = raw = 7.0f;
    EXPECT_NE(calibration_tolv_getDutPower(d, &f, false, 0, 3100, &power, &raw, 0.0), 0);
    EXPECT_EQ(power, 7.0f);
    EXPECT_EQ(raw, 7.0f);
    // So the DUT power operation reports no reading.
    boardFake_on(TOLV_ALG_getDutPowerAdcValue, [](AnalogBoard*, uint16_t* reading, int* path) {
        *reading = 3100;
        *path = 0;
        return 0;
    });
    EXPECT_EQ(*Device_quicklyGetPower(d, f), -100.0f);
}

// A header that lists no detector leaves the single-detector table in use.
TEST_F(Calibration, PowerTableAndAnEmptyDetectorHeader)
{
    load("33100;0\n33002;1e9;2e9\nx;0;10\nx;1;1\n"
         "33110;1e9\nx;1\nx;2\nx;3\nx;4\n");
    EXPECT_EQ(calibration_tolv_hasPowerDetectorX3Calibration(), 0);
    EXPECT_EQ(cal(d).power.count, 2);
    float power = 0;
    const ZrFrequency f{1'500'000'000, 0};
    EXPECT_EQ(calibration_tolv_getDutPower(d, &f, false, 0, 3674, &power, nullptr, 0.0), 0);
    EXPECT_NEAR(power, -15.0035, 1e-3);  // offset 5 at 1.5 GHz
    EXPECT_EQ(calibration_tolv_readPowerCalDAC(1.5e9, 0.0, false, 0), 0.0);
}

TEST_F(Calibration, SpectrumTableFromTheFile)
{
    const std::string spectrum = "33301;2e8;6e8;1e9;2e9\nx;0;0;0;0\nx;0;0;0;0\nx;1;3;4;6\nx;0;0;0;0\nx;0;0;0;0\n";
    std::string out = debugOf([&] { load("33003;2021;3;10;0;0\n" + spectrum); });
    EXPECT_TRUE(contains(out, "    -> extract spectrum RF table:     -> points: 4\n")) << out;
    EXPECT_FLOAT_EQ(spectrumCorrected(500e6), -16.75f);  // the pair at 1 GHz extrapolated, +4.5 dB
    load("33003;2021;3;11;0;0\n" + spectrum);
    EXPECT_FLOAT_EQ(spectrumCorrected(500e6), -21.0f);
    EXPECT_FLOAT_EQ(spectrumCorrected(3e9), -26.5f);  // the last pair, extrapolated beyond the end
    // A missing row shortens the table to nothing: the reset's empty table,
    // so the built-in one on this 4x board.
    load("33003;2021;3;11;0;0\n33301;2e8;6e8\nx;0;0\nx;0;0\nx;1;3\nx;0;0\n");
    EXPECT_EQ(cal(d).spectrumRf.count, 0);
    // One point holds its value; none (outside 4x) corrects nothing.
    load("33003;2021;3;11;0;0\n33301;1e9\nx;0\nx;0\nx;2\nx;0\nx;0\n");
    EXPECT_FLOAT_EQ(spectrumCorrected(500e6), -20.5f);
    EXPECT_FLOAT_EQ(spectrumCorrected(5e9), -20.5f);
}

TEST_F(Calibration, SupplyRowsBySplitterAndOutput)
{
    std::string supply = "33004;1;0;0.5;1600;16;18190\n";
    for (int r = 1; r < 12; r++)
        supply += "x;" + std::to_string(r / 6 + 1) + ";" + std::to_string(r) + ";1 2;3;4;5\n";
    supply += "x;2;9;9;9;9;9\n";  // row 12: ignored
    load(supply + "x;1;8;8;8;8;8\n");
    const SupplyCalibration& s = cal(d).supply;
    EXPECT_EQ(s.outputs[0][0].x2, 16.0f);
    EXPECT_EQ(s.outputs[0][0].y2, 18190.0f);
    // "1 2" is one cell up to the blank, and the cell after it starts after
    // the next ";".
    EXPECT_EQ(s.outputs[1][1].vAt, 7.0f);
    EXPECT_EQ(s.outputs[1][1].x1, 1.0f);
    EXPECT_EQ(s.outputs[1][1].y1, 3.0f);
    EXPECT_EQ(s.outputs[1][5].vAt, 11.0f);

    // A wrong output number drops the row; the rest keep the built-in table.
    load("33004;2;5;5;5;5;5\nx;1;1;1;1;1;1\nx;1;2;2\n");
    EXPECT_EQ(s.outputs[0][0].y1, 1600.0f);  // the 12 V / 1 A default
    EXPECT_EQ(s.outputs[0][1].vAt, 1.0f);
    EXPECT_EQ(s.outputs[0][2].vAt, 1.0f);    // too few cells: dropped
    EXPECT_EQ(s.outputs[0][2].y2, 16383.0f);

    char row[] = " ;a b;;c\n";
    char* next = row;
    char* cell = nullptr;
    ASSERT_EQ(csvtables_getCell(&cell, &next), 0);
    EXPECT_STREQ(cell, "a");
    ASSERT_EQ(csvtables_getCell(&cell, &next), 0);
    EXPECT_STREQ(cell, "c");
    EXPECT_EQ(csvtables_getCell(&cell, &next), -1);
}

// ---- region rules

TEST_F(Calibration, RegionRules)
{
    std::string out = debugOf([&] {
        load("33001;a;b;c;d;e;f;g;1\nx;more\n1.5e9;3e9\nx\n33001;a;b;c;d;e;f;g;2\n"
             "123456789012;1\n33001;a;b;c;d;e;f;g;3");
    });
    EXPECT_TRUE(contains(out, "  > SINGLE CALIBRATION: got region: 33001, rowWithinRegion: 0\n")) << out;
    EXPECT_TRUE(contains(out, std::string(65, ' ') + "1\n")) << out;
    EXPECT_TRUE(contains(out, "  > INVALID:            ignoring region: 159, rowWithinRegion: 0\n")) << out;
    EXPECT_TRUE(contains(out, "  > INVALID:            ignoring region: 2147483647, rowWithinRegion: 0\n"));
    // The second and third SINGLE rows overwrite; the last line has no newline.
    EXPECT_EQ(cal(d).frequencyCorrectionPpm, 3.0);
}

// A row longer than the buffer goes on as a further row of the region.
TEST_F(Calibration, LongLineContinuesAsARow)
{
    std::string longRow = "33001;" + std::string(40000, 'a') + ";b;c;d;e;f;g;h;5\n";
    std::string out = debugOf([&] { load(longRow + "33001;a;b;c;d;e;f;g;6\n"); });
    EXPECT_TRUE(contains(out, std::string(65, ' ') + "1\n")) << out.substr(0, 400);
    EXPECT_EQ(cal(d).frequencyCorrectionPpm, 6.0);
}

TEST_F(Calibration, ReaderResults)
{
    EXPECT_EQ(Csvtables_TOLV20G_Csv2Cal(d, &d->calibration, root.at("/velmora/dev/none").c_str()), -100);
    root.write(CALIBRATION_FILE, "33001;a;b;c;d;e;f;g;1\n");
    EXPECT_EQ(Csvtables_TOLV20G_Csv2Cal(d, &d->calibration, root.at(CALIBRATION_FILE).c_str()), 0);
    // A row that ends before its first separator stops the reader early.
    const char text[] = "33001;a;b;c;d;e;f;g;1\nab\0cd;x\n33001;a;b;c;d;e;f;g;2\n";
    root.write(CALIBRATION_FILE, std::string(text, sizeof text - 1));
    EXPECT_EQ(Csvtables_TOLV20G_Csv2Cal(d, &d->calibration, root.at(CALIBRATION_FILE).c_str()), 1);
    EXPECT_EQ(cal(d).frequencyCorrectionPpm, 1.0);
}

TEST_F(Calibration, OlderReaderListsTheMarkers)
{
    root.write(CALIBRATION_FILE, "33001;a;b;c;d;e;f;g;1\nx;1\n33003;2021;1;1;0;0\n");
    std::string out = debugOf([&] {
        EXPECT_EQ(Csvtables_TOLV_Csv2Cal(&d->calibration, root.at(CALIBRATION_FILE).c_str()), 0);
    });
    EXPECT_EQ(out, "reading marker 33001\nreading marker 33003\n");
    EXPECT_EQ(cal(d).frequencyCorrectionPpm, 0.0);
    EXPECT_EQ(cal(d).valid, 1);
    out = debugOf([&] { EXPECT_EQ(Csvtables_TOLV_Csv2Cal(&d->calibration, "/nonexistent/calibration.csv"), -100); });
    EXPECT_EQ(out, "status=-100 in row=0, col=1\n");
    EXPECT_EQ(cal(d).valid, 0);
}

// ---- hostile files: each loads clean, the affected table keeps its
// default (or its first points) and the rest of the file is read.

std::string rows(int n, const std::string& row)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += row;
    return s;
}

std::string columns(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += ";" + std::to_string(i + 1);
    return s + "\n";
}

struct HostileCase {
    const char* name;
    std::string file;
    void (*check)(const TolvCalibration&);
};

void gainDefault(const TolvCalibration& c)
{
    EXPECT_EQ(c.gain.points, 1);
    EXPECT_EQ(c.gain.frequency[0], 1e8);
    EXPECT_EQ(c.gain.path5M[0][0], 0.0);
}

void multiGainDefault(const TolvCalibration& c)
{
    EXPECT_EQ(c.multiGain.points, 1);
    EXPECT_EQ(calibration_tolv_gainCalVersion, 0);
}

// Counts whose product passes 64 bits: the announced rows are dropped up to
// the end of the file.
TEST_F(Calibration, MultiGainCountsBeyondAnyFile)
{
    EXPECT_EQ(load("33001;a;b;c;d;e;f;g;4.5\n33201;2000000000;2000000000;2000000000;1e8\nx;0;a;b;1\n"
                   "33001;a;b;c;d;e;f;g;9\n"),
              0);
    multiGainDefault(d->calibration);
    EXPECT_EQ(cal(d).frequencyCorrectionPpm, 4.5);
}

TEST_F(Calibration, HostileFilesLoadClean)
{
    std::string fifteenGains;
    for (int g = 0; g < 15; g++)
        fifteenGains += "x;" + std::to_string(g) + ";1;1\n";
    const HostileCase cases[] = {
        {"gain header of 30 lines", "33000;30;1e8;2e8\n" + rows(29, "x;0;1;1\n"), gainDefault},
        {"15 distinct gains", "33000;16;1e8;2e8\n" + fifteenGains, gainDefault},
        {"gain header alone", "33000;1;1e8;2e8\n", gainDefault},
        {"gain header of negative lines", "33000;-5;1e8;2e8\n", gainDefault},
        {"power region of 3,000 columns", "33002" + columns(3000) + "x" + columns(3000) + "x" + columns(3000),
         [](const TolvCalibration& c) {
             EXPECT_EQ(c.power.count, 2048);
             EXPECT_EQ(c.power.frequency[2047], 2048.0);
         }},
        {"spectrum of 600 columns", "33301" + columns(600) + rows(5, "x" + columns(600)),
         [](const TolvCalibration& c) { EXPECT_EQ(c.spectrumRf.count, 512); }},
        {"gain header of 600 points", "33000;4" + columns(600) + rows(3, "x;0" + columns(600)),
         [](const TolvCalibration& c) {
             EXPECT_EQ(c.gain.points, 512);
             EXPECT_EQ(c.gain.path50M[0][511], 512.0);
         }},
        {"multi gain of 40 lines", "33201;13;3;1;1e8;2e8\n" + rows(39, "x;0;a;b;1;1\n"), multiGainDefault},
        {"multi gain of no filters", "33201;3;0;1;1e8;2e8\n", multiGainDefault},
        {"multi gain of 15 gains", "33201;15;1;1;1e8;2e8\n" + fifteenGains, multiGainDefault},
        {"detector pair with equal columns", "33100;1\nx\n33120;1e9\nx;5\nx;5\nx;5\nx;5\n",
         [](const TolvCalibration& c) { EXPECT_EQ(c.powerMulti.count[1], 1); }},
        {"detector region without values", "33100;1\nx\n33110\nx\nx\nx\nx\n",
         [](const TolvCalibration& c) {
             EXPECT_EQ(c.powerMulti.count[0], 1);
             EXPECT_EQ(c.powerMulti.detector[0].c2[0], 4000.0);
         }},
        {"values beyond float", "33002;1e999;2e9\nx;-1e300;0\nx;nan;1\n",
         [](const TolvCalibration& c) {
             EXPECT_TRUE(std::isinf(c.power.frequency[0]));
             EXPECT_TRUE(std::isnan(c.power.slope[0]));
         }},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.file + "33001;a;b;c;d;e;f;g;4.5\n"), 0);
        c.check(d->calibration);
        EXPECT_EQ(cal(d).frequencyCorrectionPpm, 4.5);  // the rest of the file was read
        // Whatever the tables hold, the corrections stay within their arrays.
        const std::vector<float> f = {1e6f, 1e8f, 1.5e9f, 1e12f};
        gainCorrected(f, 5, 5);
        spectrumCorrected(1e9);
        float power = 0;
        const ZrFrequency at{1'000'000'000, 0};
        calibration_tolv_getDutPower(d, &at, true, 1, 100, &power, nullptr, 2e9);
        calibration_tolv_readPowerCalDAC(2e9, 3.0, true, 4);
    }
}

}  // namespace

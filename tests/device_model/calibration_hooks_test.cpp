// The calibration hooks through their slots, the defaults of a root
// without a usable calibration file, the gain correction's search, the
// built-in spectrum table and a reload racing the corrections.
#include <sys/stat.h>

#include <atomic>
#include <cmath>

#include "measure/automeasure_table.h"
#include "platform/shell.h"
#include "tests/device_model/calibration_fixture.h"
#include "tests/support/deadline.h"

namespace {

struct RecordingShell {
    RecordingShell()
    {
        platform_shell_setMode(ShellMode::Recording);
        platform_shell_recordReset();
    }
    ~RecordingShell() { platform_shell_setMode(ShellMode::Host); }
    // The commands so far, each as the script's name.
    static Calls scripts()
    {
        Calls out;
        for (const std::string& c : platform_shell_record().commands)
            out.push_back(c.substr(c.rfind('/') + 1));
        return out;
    }
};

// ---- no calibration file, or one that holds nothing

// A trace from 10 Hz to 100 MHz, unchanged by the calibrateTOLVGain of the
// reset's defaults at every IF path and LNA gain.
void expectGainUnchanged(DeviceRecord* d)
{
    const std::vector<float> f = {10.0f, 1e3f, 1e5f, 1e6f, 1e7f, 5e7f, 1e8f};
    for (int path = 0; path <= 6; path++) {
        for (int gain : {0, 11, 12, 20, 25, 31, 45, 55, 56, 70}) {
            fake_setResult(Device_getIFPath, path);
            fake_setResult(Device_getLnaGain, gain);
            std::vector<float> v = {1.0f, -2.0f, 3.5f, 0.0f, -60.25f, 7.0f, 100.0f};
            const std::vector<float> before = v;
            EXPECT_EQ(Device_calibrateTOLVGain(d, int(v.size()), f.data(), v.data()), 0);
            EXPECT_EQ(v, before) << "path " << path << ", gain " << gain;
        }
    }
}

void expectDefaults(DeviceRecord* d)
{
    EXPECT_EQ(registeredCalibration.load(), d);
    float power = 0, raw = 0;
    const ZrFrequency f{2'000'000'000, 0};
    EXPECT_EQ(calibration_tolv_getDutPower(d, &f, false, 1, 3674, &power, &raw, 0.0), 0);
    EXPECT_NEAR(power, -10.0, 0.01);
    EXPECT_EQ(raw, 3674.0f);
    EXPECT_EQ(calibration_tolv_readPowerCalDAC(2e9, 0.0, false, 0), 0.0);
    EXPECT_EQ(d->calibration.valid, 1);
    EXPECT_EQ(d->calibration.frequencyCorrectionPpm, 0.0);
}

TEST_F(Calibration, NoFileRunsOnTheDefaults)
{
    for (const std::string& code : {std::string(TOLV20G_CODE), model_codeWith(TOLV20G_CODE, 6, '2')}) {
        SCOPED_TRACE(code);
        model_useCode(code.c_str());
        registeredCalibration = nullptr;
        EXPECT_EQ(Device_loadCalibrationData(d), 0);
        EXPECT_FALSE(root.exists(CHECK_COPY));
        expectDefaults(d);
        expectGainUnchanged(d);
    }
}

TEST_F(Calibration, BuiltInSupplyTableByVariant)
{
    struct Case {
        char position7;
        SupplyCalibrationEntry entry0;
    };
    const Case cases[] = {{'3', {0, 0.5f, 1600, 16, 18190}}, {'1', {0, 0.26575f, 1000, 5.0425f, 15000}}};
    for (const Case& c : cases) {
        model_useCode(model_codeWith(TOLV20G_CODE, 7, c.position7).c_str());
        Device_loadCalibrationData(d);
        for (const auto& output : calibration_tolv_getSupplyCalibration(d)->outputs) {
            const SupplyCalibrationEntry& e = output[0];
            EXPECT_EQ((std::vector<float>{e.vAt, e.x1, e.y1, e.x2, e.y2}),
                      (std::vector<float>{c.entry0.vAt, c.entry0.x1, c.entry0.y1, c.entry0.x2, c.entry0.y2}))
                << c.position7;
            EXPECT_EQ(output[4].y1, 200.1f);
            EXPECT_EQ(output[5].vAt, 1.0f);
        }
    }
    EXPECT_EQ(calibration_tolv_getSupplyCalibration(d), &d->calibration.supply);
}

// A file that exists but holds no region this reader knows, or cannot be
// read, is reported; the defaults stay in force and the block is registered.
TEST_F(Calibration, AnUnusableFileIsReportedAndRunsOnTheDefaults)
{
    for (const char* contents : {"hello;world\n", "", "1.5e9;2\nx;1\n", "\n\n\n"}) {
        SCOPED_TRACE(contents);
        registeredCalibration = nullptr;
        EXPECT_EQ(load(contents), -200);
        expectDefaults(d);
        EXPECT_EQ(root.read(CHECK_COPY), contents);
    }
    expectGainUnchanged(d);
    std::remove(root.at(CALIBRATION_FILE).c_str());
    ASSERT_EQ(mkdir(root.at(CALIBRATION_FILE).c_str(), 0755), 0);
    EXPECT_EQ(Device_loadCalibrationData(d), -200);
    expectDefaults(d);
    rmdir(root.at(CALIBRATION_FILE).c_str());
}

TEST_F(Calibration, CheckCopyIsTheFileByteForByte)
{
    const std::string fixture = "33001;a;b;c;d;e;f;g;12.5\r\nx;\xff\x01;\n33003;2021;3;11;0;0";
    RecordingShell shell;
    EXPECT_EQ(load(fixture), 0);
    EXPECT_EQ(RecordingShell::scripts(), Calls{});  // a direct copy, no command
    EXPECT_EQ(root.read(CHECK_COPY), fixture);
    struct stat st;
    ASSERT_EQ(stat(root.at(CHECK_COPY).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // No source: an older copy stays.
    std::remove(root.at(CALIBRATION_FILE).c_str());
    EXPECT_EQ(Device_loadCalibrationData(d), 0);
    EXPECT_EQ(root.read(CHECK_COPY), fixture);
}

// ---- the calibration date

std::string dateOf(DeviceRecord* d)
{
    char text[256];
    memset(text, 'x', sizeof text);
    EXPECT_EQ(Device_getCalibrationDate(d, text), 0);
    return text;
}

TEST_F(Calibration, CalibrationDateFile)
{
    RecordingShell shell;
    EXPECT_EQ(dateOf(d), "2000/01/01/00/00");
    EXPECT_FALSE(root.exists(CALIBRATION_DATE_FILE));  // the default is never written

    EXPECT_EQ(Device_setCalibrationDate(d, "2023/05/17/10/30"), 0);
    EXPECT_EQ(root.read(CALIBRATION_DATE_FILE), "2023/05/17/10/30\n");
    EXPECT_EQ(RecordingShell::scripts(), (Calls{"write_zr", "protect_zr"}));
    EXPECT_EQ(dateOf(d), "2023/05/17/10/30");

    // A quoted text passes as written; the query gives the first word.
    EXPECT_EQ(Device_setCalibrationDate(d, "\"2023/05/17\" 10:30"), 0);
    EXPECT_EQ(dateOf(d), "\"2023/05/17\"");
    // At most 255 characters of a longer word.
    root.write(CALIBRATION_DATE_FILE, std::string(300, '7') + "\n");
    EXPECT_EQ(dateOf(d), std::string(255, '7'));
    for (const char* empty : {"", "\n", "   \n"}) {
        root.write(CALIBRATION_DATE_FILE, empty);
        EXPECT_EQ(dateOf(d), "2000/01/01/00/00") << empty;
    }

    // A file that cannot be created: -200, the tree protected again.
    std::remove(root.at(CALIBRATION_DATE_FILE).c_str());
    ASSERT_EQ(mkdir(root.at(CALIBRATION_DATE_FILE).c_str(), 0755), 0);
    platform_shell_recordReset();
    EXPECT_EQ(Device_setCalibrationDate(d, "2023/05/17/10/30"), -200);
    EXPECT_EQ(RecordingShell::scripts(), (Calls{"write_zr", "protect_zr"}));
    EXPECT_EQ(dateOf(d), "2000/01/01/00/00");
    rmdir(root.at(CALIBRATION_DATE_FILE).c_str());
}

// ---- the gain hook: the stage from the LNA gain, the settings it reads

TEST_F(Calibration, GainHookChoosesTheStageByLnaGain)
{
    struct Case {
        char position6;  // analog board revision
        int gainDb;
        int stage;
    };
    const Case cases[] = {
        {'A', 0, 0},  {'A', 11, 0}, {'A', 12, 1}, {'A', 19, 1}, {'A', 20, 2}, {'A', 31, 2}, {'A', 43, 3},
        {'A', 55, 4}, {'A', 56, 5}, {'A', -3, 0}, {'2', 19, 0}, {'2', 20, 1}, {'2', 25, 1}, {'2', 45, 2},
        {'2', 46, 3}, {'2', 80, 3},
    };
    for (const Case& c : cases) {
        model_useCode(model_codeWith(TOLV20G_CODE, 6, c.position6).c_str());
        fake_setResult(Device_getLnaGain, c.gainDb);
        const float f = 1e6f;
        float v = 0.0f;
        std::string out = debugOf([&] { Device_calibrateTOLVGain(d, 1, &f, &v); });
        EXPECT_TRUE(contains(out, "gainStage: " + std::to_string(c.stage) + "\n"))
            << c.position6 << " " << c.gainDb << ": " << out;
    }

    // The settings it hands on, read before the correction.
    model_useCode(TOLV20G_CODE);
    auto savedFrequency = Automeasure_config_getFrequency;
    fake_bind(Automeasure_config_getFrequency, 2.5e9);
    fake_setResult(Device_getLnaGain, 20);
    fake_setResult(Device_isPreamplifierEnabled, 1);
    fake_setResult(Device_getIFPath, 3);
    fake_takeCalls();
    const float f = 1e6f;
    float v = 0.0f;
    std::string out = debugOf([&] { EXPECT_EQ(Device_calibrateTOLVGain(d, 1, &f, &v), 0); });
    Automeasure_config_getFrequency = savedFrequency;
    EXPECT_EQ(out, " > Calibrate results (n: 1) - fC: 2.500 GHz, prea: 1, gain: 20 dB, path: 20M    -> "
                   "select calibration: 100M_OLD, gainStage: 2\n   select 20M calibration\n");
    EXPECT_EQ(fake_takeCalls(), (Calls{"Device_getLnaGain()", "Automeasure_config_getFrequency()",
                                       "Device_isPreamplifierEnabled()", "Device_getIFPath()"}));
}

// The forward-only search of the gain correction on a small table.
TEST(CalibrationApply, GainCorrectionSearch)
{
    static double table[CAL_TOLV_GAIN_STAGES][CAL_TOLV_POINTS];
    table[1][0] = 1, table[1][1] = 2, table[1][2] = 4;
    const double f[] = {1e8, 2e8, 3e8};
    struct Case {
        const char* name;
        std::vector<float> frequencies;
        std::vector<float> expected;
        int points;
    };
    const Case cases[] = {
        {"all below the table", {1e7f, 5e7f, 9e7f}, {-1, -1, -1}, 3},
        {"between and on points", {1e8f, 1.5e8f, 2.5e8f, 3e8f}, {-1, -1.5, -3, -4}, 3},
        {"past the last point", {2.5e8f, 3.5e8f, 1e8f, 2e8f}, {-3, 0, 0, 0}, 3},
        {"one point", {1e8f, 2e8f}, {0, 0}, 1},
        {"no point", {1e8f}, {0}, 0},
    };
    for (const Case& c : cases) {
        std::vector<float> v(c.frequencies.size(), 0.0f);
        EXPECT_EQ(applyCalibration(int(v.size()), c.frequencies.data(), v.data(), 1, c.points, f, &table[0][0]), 0);
        EXPECT_EQ(v, c.expected) << c.name;
    }
    // A repeated table point gives its first value, never NaN.
    const double repeated[] = {1e8, 1e8, 2e8};
    float x = 1e8f, v = 0.0f;
    applyCalibration(1, &x, &v, 1, 3, repeated, &table[0][0]);
    EXPECT_EQ(v, -1.0f);
    // A stage outside the table changes nothing.
    v = 0.0f;
    applyCalibration(1, &x, &v, 6, 3, f, &table[0][0]);
    EXPECT_EQ(v, 0.0f);
}

// ---- the built-in spectrum table

TEST(CalibrationApply, BuiltInSpectrumTable)
{
    const SpectrumRfTable& t = calibration_tolv_builtinSpectrum;
    ASSERT_EQ(t.count, 400);
    for (int i = 0; i < t.count; i++) {
        EXPECT_EQ(t.frequency[i], (i + 1) * 1e8) << i;
        EXPECT_GE(t.rf[i], -37.53) << i;
        EXPECT_LE(t.rf[i], -17.83) << i;
    }
    const std::pair<int, double> quoted[] = {{0, -23.397394}, {1, -24.323728}, {7, -26.180221},
                                             {8, -17.922029}, {9, -17.831611}, {399, -35.763427}};
    for (auto [i, rf] : quoted)
        EXPECT_EQ(t.rf[i], rf) << i;
}

TEST_F(Calibration, BuiltInSpectrumOn4xBoardsOnly)
{
    std::string out = debugOf([&] { EXPECT_NEAR(spectrumCorrected(100e6), 4.645373, 1e-5); });
    EXPECT_TRUE(contains(out, ">>> calibrate spectrum - n:1, fStart:100.0MHz\n"
                              ">>> no calibration found -> use static default table\n"))
        << out;
    EXPECT_NEAR(spectrumCorrected(1e9), -0.668389, 1e-5);
    EXPECT_NEAR(spectrumCorrected(40e9), 17.263427, 1e-5);
    // Through the slot, several points in one call.
    const float offsets[] = {0.0f, 900e6f, 39.9e9f};
    float values[] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(Device_calibrateTOLVSpectrumRF(d, 3, 100e6, offsets, values), 0);
    EXPECT_NEAR(values[0], 4.645373, 1e-5);
    EXPECT_NEAR(values[2], 17.263427, 1e-5);

    model_useCode(codeOutside3x4x().c_str());
    EXPECT_EQ(spectrumCorrected(2e9), -18.5f);
    EXPECT_EQ(spectrumCorrected(500e6), -14.0f);
}

// ---- a reload racing the corrections

// Two fixtures of different tables; every corrected trace is the result of
// one or the other, never of a table half reloaded or of the reset between.
TEST_F(Calibration, ReloadRacingTheCorrections)
{
    model_useCode(codeOutside3x4x().c_str());
    const std::string a = root.at("/velmora/dev/a.csv"), b = root.at("/velmora/dev/b.csv");
    root.write("/velmora/dev/a.csv", "33000;4;1e8;2e8;3e8\nx;0;1;1;1\nx;0;2;2;2\nx;0;3;3;3\n");
    root.write("/velmora/dev/b.csv", "33000;4;1.5e8;2.5e8;3.5e8\nx;0;10;20;30\nx;0;4;4;4\nx;0;5;5;5\n"
                                     "33301;1e8;1e9\nx;0;0\nx;0;0\nx;7;7\nx;0;0\nx;0;0\n");
    const std::vector<float> f = {1.2e8f, 2.2e8f, 2.8e8f};
    auto correct = [&] {
        std::vector<float> v(f.size(), 0.0f);
        calibration_tolv_calibrateGain_old(d, 2, 0, int(f.size()), f.data(), v.data());
        return v;
    };
    ASSERT_EQ(Csvtables_TOLV20G_Csv2Cal(d, &d->calibration, a.c_str()), 0);
    const std::vector<float> fromA = correct();
    ASSERT_EQ(Csvtables_TOLV20G_Csv2Cal(d, &d->calibration, b.c_str()), 0);
    const std::vector<float> fromB = correct();
    ASSERT_NE(fromA, fromB);

    constexpr int RELOADS = 60;
    std::atomic<bool> done{false};
    std::atomic<int> corrections{0}, torn{0};
    TestThread corrector([&] {
        while (!done) {
            std::vector<float> v = correct();
            if (v != fromA && v != fromB)
                torn++;
            corrections++;
        }
    });
    for (int i = 0; i < RELOADS; i++) {
        Csvtables_TOLV20G_Csv2Cal(d, &d->calibration, (i % 2 ? a : b).c_str());
        // Let a correction run between reloads.
        const int seen = corrections;
        test_waitUntil([&] { return corrections > seen; });
    }
    done = true;
    corrector.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GE(corrections, RELOADS);
}

}  // namespace

// The LMX2820's table files: load, save byte for byte with the file
// system's write-enable and protect around it, the outside-input rules,
// the fallback rows, a failed save that keeps the old table, the prints
// and the FS push.
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lmx2820_fixture.h"
#include "platform/shell.h"

namespace {

using Lines = std::vector<std::string>;

// Paths as the chip code uses them. The tests reach the real files through root, which places them
// under the temporary folder.
const char* const kVcoPath = "/velmora/dev/LMX2820_lut0.csv";
const char* const kFilterPath = "/velmora/dev/LMX2820_lutFilter0.csv";

// The columns are frequency, core, capctrl and daciset. The first line is a header and does not
// count as a row, and the lines end in CR LF, which a save has to reproduce.
const char* const kVcoFile =
    "1;0;0;0\r\n"
    "5650000000;7;255;511\r\n"
    "5655000000;1;12;300\r\n"
    "5660000000;0;0;0\r\n";
// Columns: frequency, pdIndex, pregenAmpDacctrl, pregenAmpCapctrl,
// amp1Dacctrl, amp2Dacctrl, amp3Dacctrl, ampCapctrl.
const char* const kFilterFile =
    "1;0;0;0;0;0;0;0\r\n"
    "5650000000;1;2;3;0;1;2;15\r\n"
    "5655000000;0;7;9;3;2;1;31\r\n";

class Lmx2820Tables : public Lmx2820Test {
protected:
    // Read while the fixture is constructed, before a test body switches to recording, so that
    // TearDown can put the process-wide mode back for the tests that follow.
    ShellMode savedMode = platform_shell_mode();
    void TearDown() override
    {
        platform_shell_setMode(savedMode);
        Lmx2820Test::TearDown();
    }
    // SetUp has already configured the chip on a root without table files. A test that writes its
    // files first calls this to load them, and the cleared log then holds just the traffic that
    // comes later.
    void configure()
    {
        LMX2820_configure(chip, kLmx, 0);
        chipbus::clearLog();
    }
    // Files in the table folder beside the two tables.
    int strayFiles()
    {
        // A name with text after ".csv" is a leftover of a save. The tables themselves end in
        // ".csv" and do not match. The folder has to exist, since the result of opendir is used
        // directly.
        int n = 0;
        DIR* dir = opendir(root.at("/velmora/dev").c_str());
        while (dirent* e = readdir(dir))
            n += std::string(e->d_name).find(".csv.") != std::string::npos;
        closedir(dir);
        return n;
    }
};

TEST_F(Lmx2820Tables, LoadedTablesSaveBackByteForByte)
{
    root.write(kVcoPath, kVcoFile);
    root.write(kFilterPath, kFilterFile);
    configure();
    // Four lines less the header.
    ASSERT_EQ(chip->vcoLut.count, 3);
    EXPECT_EQ(chip->vcoLut.rows[0].daciset, 511);
    EXPECT_EQ(chip->vcoLut.rows[1].capctrl, 12);
    ASSERT_EQ(chip->filterLut.count, 2);
    const Lmx2820FilterRow& f = chip->filterLut.rows[1];  // mapped by column name
    EXPECT_EQ(f.pdIndex, 0);
    EXPECT_EQ(f.pregenAmpDacctrl, 7);
    EXPECT_EQ(f.pregenAmpCapctrl, 9);
    EXPECT_EQ(f.amp1Dacctrl, 3);
    EXPECT_EQ(f.amp2Dacctrl, 2);
    EXPECT_EQ(f.amp3Dacctrl, 1);
    EXPECT_EQ(f.ampCapctrl, 31);

    // With the originals removed, the bytes read back below can only come from the save.
    unlink(root.at(kVcoPath).c_str());
    unlink(root.at(kFilterPath).c_str());
    platform_shell_setMode(ShellMode::Recording);
    platform_shell_recordReset();
    EXPECT_EQ(LMX2820_LUT_saveLut2Csv(&chip->vcoLut), 0);
    EXPECT_EQ(LMX2820_LUT_FILTER_saveLut2Csv(&chip->filterLut), 0);
    EXPECT_EQ(root.read(kVcoPath), kVcoFile);
    EXPECT_EQ(root.read(kFilterPath), kFilterFile);
    // Each save opens the tree with write_zr and closes it with protect_zr. The order in the list
    // shows that the first save has finished its pair before the second begins.
    std::string bin = root.at("/bin/");
    EXPECT_EQ(platform_shell_record().commands,
              (Lines{bin + "write_zr", bin + "protect_zr", bin + "write_zr", bin + "protect_zr"}));
    EXPECT_EQ(strayFiles(), 0);
    struct stat st;
    ASSERT_EQ(stat(root.at(kVcoPath).c_str(), &st), 0);
    // The old file was unlinked, so these permissions come from the save and not from a file that
    // was there before.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(Lmx2820Tables, CellsAreOutsideInput)
{
    // One file text per case, with the result of the load, the row count and the two checked cells
    // of row 0. A core of 300 keeps its low eight bits, 300 - 256 = 44. A missing file returns
    // -200 but still leaves two usable rows.
    struct Case {
        const char* name;
        std::string file;
        int result;
        uint16_t count;
        uint64_t frequency;  // of row 0
        uint8_t core;
    } cases[] = {
        {"a header alone loads with no rows and no fallback", "1;0;0;0\r\n", 0, 0, 0, 0},
        {"exponent notation", "1;0;0;0\r\n7.5e9;1;2;3\r\n", 0, 1, 7'500'000'000, 1},
        {"fields keep their low bits; cells past the columns are ignored", "1;0;0;0;0\r\n5E3;300;2;3;99\r\n", 0, 1,
         5000, 44},
        {"exponent cells saturate", "1;0;0;0\r\n-1e3;0;0;0\r\n1e30;0;0;0\r\n", 0, 2, 0, 0},
        {"no file: the fallback rows", "", -200, 2, 7'500'000'000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file.empty())
            unlink(root.at(kVcoPath).c_str());
        else
            root.write(kVcoPath, c.file);
        // Cleared so that rows of the previous case cannot pass for loaded ones. The case with a
        // header alone relies on it: row 0 has to read 0 there.
        memset(&chip->vcoLut.rows, 0, sizeof chip->vcoLut.rows);
        EXPECT_EQ(LMX2820_LUT_tryLoadCsv(&chip->vcoLut), c.result);
        EXPECT_EQ(chip->vcoLut.count, c.count);
        EXPECT_EQ(chip->vcoLut.rows[0].frequency, c.frequency);
        EXPECT_EQ(chip->vcoLut.rows[0].core, c.core);
    }
    // The last case had no file, so the table still holds the fallback rows.
    EXPECT_EQ(chip->vcoLut.rows[1].frequency, 7'500'000'000u);
    // The loop looks at row 0 alone, where -1e3 became 0. Loading this file again shows the other
    // end: 1e30 in row 1 is held at the largest 64-bit value.
    root.write(kVcoPath, "1;0;0;0\r\n-1e3;0;0;0\r\n1e30;0;0;0\r\n");
    LMX2820_LUT_tryLoadCsv(&chip->vcoLut);
    EXPECT_EQ(chip->vcoLut.rows[1].frequency, UINT64_MAX);
    uint32_t count = 0;
    EXPECT_EQ(LMX2820_loadLUT(chip, &count), 0);
    EXPECT_EQ(count, 2u);
}

TEST_F(Lmx2820Tables, MoreThan2048LinesFallBack)
{
    std::string file = "1;0;0;0\r\n";
    // 2049 rows after the header, one more than the table holds.
    for (int i = 0; i < 2049; ++i)
        file += "6000000000;2;3;4\r\n";
    root.write(kVcoPath, file);
    std::string out = chipbus_debug([&] { EXPECT_EQ(LMX2820_LUT_tryLoadCsv(&chip->vcoLut), -200); });
    EXPECT_NE(out.find("LMX2820_LUT_load(): LUT is too long! Max. 2048 entries.\n"), std::string::npos);
    EXPECT_EQ(chip->vcoLut.count, 2);
    // 220 belongs to the fallback row. The file's rows have 3 here, so a table that was cut off
    // instead of replaced would show.
    EXPECT_EQ(chip->vcoLut.rows[0].capctrl, 220);

    // 2048 lines fit.
    root.write(kVcoPath, file.substr(0, file.size() - std::string("6000000000;2;3;4\r\n").size()));
    EXPECT_EQ(LMX2820_LUT_tryLoadCsv(&chip->vcoLut), 0);
    EXPECT_EQ(chip->vcoLut.count, 2048);

    // The filter twin says so on standard output.
    std::string filter = "1;0;0;0;0;0;0;0\r\n";
    for (int i = 0; i < 2049; ++i)
        filter += "6000000000;1;1;1;1;1;1;1\r\n";
    root.write(kFilterPath, filter);
    // The text is captured from standard output here, whereas the VCO table's message above came
    // through the debug output.
    out = chipbus_stdout([&] { EXPECT_EQ(LMX2820_LUT_FILTER_tryLoadCsv(&chip->filterLut), -200); });
    EXPECT_EQ(out, "LMX2820_LUT_FILTER_load(): LUT is too long! Max. 2048 entries.\n");
    EXPECT_EQ(chip->filterLut.count, 2);
}

TEST_F(Lmx2820Tables, AFailedSaveKeepsTheOldTable)
{
    root.write(kVcoPath, kVcoFile);
    configure();
    // The record now differs from its file, which has core 7 in row 0. This makes both a wrongly
    // finished save and a missing reload visible.
    chip->vcoLut.rows[0].core = 3;
    platform_shell_setMode(ShellMode::Recording);
    platform_shell_recordReset();

    // A write that fails half way (the file system full): the old table
    // stays, no temporary file is left, the tree is protected again and the
    // chip's table is reloaded from its own file.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // The file is 70 bytes long. The header and the first row take 31, so a limit of 40 cuts the
    // write inside the second row.
    small.rlim_cur = 40;
    // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that the save can report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    // Its printout goes to a device, which the limit does not touch.
    fflush(stdout);
    // The duplicate keeps the real standard output open while descriptor 1 points to the device.
    int out = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    setrlimit(RLIMIT_FSIZE, &small);
    int rc = LMX2820_saveLUT(chip, &chip->vcoLut);
    // The limit covers the whole process, so it is lifted before anything else writes to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    // Text still in the buffer has to leave while descriptor 1 is the device. After the dup2 below
    // it would land in the test's own output.
    fflush(stdout);
    dup2(out, 1);
    close(out);
    close(null);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(rc, -200);
    EXPECT_EQ(root.read(kVcoPath), kVcoFile);
    EXPECT_EQ(strayFiles(), 0);
    // Back from 3 to 7, the value in the file.
    EXPECT_EQ(chip->vcoLut.rows[0].core, 7);
    EXPECT_EQ(platform_shell_record().commands.back(), root.at("/bin/protect_zr"));

    // A folder that cannot be written (the check means nothing to root).
    chmod(root.at("/velmora/dev").c_str(), 0555);
    // Root may write regardless of the permission bits, so the save would succeed for it.
    if (geteuid() != 0) {
        chip->vcoLut.rows[0].core = 3;
        EXPECT_EQ(LMX2820_LUT_saveLut2Csv(&chip->vcoLut), -200);
        EXPECT_EQ(root.read(kVcoPath), kVcoFile);
    }
    // Files in a folder without write permission cannot be removed, so the mode goes back before
    // the fixture ends.
    chmod(root.at("/velmora/dev").c_str(), 0755);
}

TEST_F(Lmx2820Tables, SavesPrintAndReload)
{
    root.write(kFilterPath, kFilterFile);
    configure();
    platform_shell_setMode(ShellMode::Recording);
    // A table separate from the chip's, on the heap because of its 2048 rows. The copy takes the
    // path along, so saving it writes the chip's own file.
    Lmx2820VcoLut* lut = new Lmx2820VcoLut(chip->vcoLut);
    lut->count = 1;
    lut->rows[0] = {5'650'000'000, 4, 5, 6};
    std::string out = chipbus_stdout([&] { EXPECT_EQ(LMX2820_saveLUT(chip, lut), 0); });
    EXPECT_EQ(out, "Lut length: 1\nindex 0, frequency 5650000000, core 4, capctrl 5, daciset 6\n"
                   "/velmora/dev/LMX2820_lut0.csv\n/velmora/dev/LMX2820_lut0.csv\n");
    delete lut;
    EXPECT_EQ(chip->vcoLut.count, 1);  // reloaded from the file just written
    EXPECT_EQ(chip->vcoLut.rows[0].daciset, 6);

    out = chipbus_stdout([&] { LMX2820_printLUT(chip); });
    EXPECT_EQ(out, "-----printing LMX2820 LUT----\n/velmora/dev/LMX2820_lut0.csv\n"
                   "index; frequency; core; capctrl; daciset\n0;5650000000;4;5;6\n");
    out = chipbus_stdout([&] { LMX2820_printLutFilter(chip); });
    EXPECT_EQ(out, "-----printing LMX2820 LUT Filter----\n/velmora/dev/LMX2820_lutFilter0.csv\n"
                   "index; frequency; pdIndex; pregenAmpDacctrl; pregenAmpCapctrl; amp1Dacctrl; amp2Dacctrl; "
                   "amp3Dacctrl; ampCapctrl;\n"
                   "0;5650000000;1;2;3;0;1;2;15\n1;5655000000;0;7;9;3;2;1;31\n");
    out = chipbus_stdout([&] { EXPECT_EQ(LMX2820_saveLutFilter(chip, &chip->filterLut), 0); });
    // The search starts at 20, beyond the line break at 13 that ends "Lut length: 2", and so finds
    // the end of the second line. The rest of the printout is not compared.
    EXPECT_EQ(out.substr(0, out.find('\n', 20) + 1),
              "Lut length: 2\nindex 0, frequency 5650000000, pdIndex 1, pregenAmpDacctrl 2, pregenAmpCapctrl 3, "
              "amp1Dacctrl 0, amp2Dacctrl 1, amp3Dacctrl 2, ampCapctrl 15\n");
    EXPECT_EQ(root.read(kFilterPath), kFilterFile);
}

TEST_F(Lmx2820Tables, TheFsPushFindsNoFsInterface)
{
    root.write(kVcoPath, kVcoFile);
    configure();  // a successful load pushes, and nothing reaches the bus
    // The push reports its failure to a direct caller, while the log stays empty.
    EXPECT_EQ(LMX2820_LUT_writeFcpVcoLut(&chip->vcoLut), -200);
    EXPECT_EQ(chipbus::log(), Lines{});
}

}  // namespace

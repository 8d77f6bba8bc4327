#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/zrfile.h"
#include "tests/support/kill_loop.h"
#include "tests/support/temp_root.h"

namespace {

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

struct AtomicFiles : ::testing::Test {
    TempRoot root;
    std::string folder = root.at("/velmora/cust");
    std::string target = folder + "/model_name_ext";
};

TEST_F(AtomicFiles, AWholeWriteReplacesTheTargetAndLeavesNothingElse)
{
    root.write("/velmora/cust/model_name_ext", "[OLD]");
    const auto before = namesIn(folder);
    ASSERT_EQ(zrfile_writeWhole(target.c_str(), "[NEW]", 5, 0640), 0);
    EXPECT_EQ(root.read("/velmora/cust/model_name_ext"), "[NEW]");
    EXPECT_EQ(namesIn(folder), before);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(zrfile_writeWhole(target.c_str(), "", 0), 0);  // an empty file is a file
    EXPECT_TRUE(root.exists("/velmora/cust/model_name_ext"));
    EXPECT_EQ(root.read("/velmora/cust/model_name_ext"), "");
}

// Whatever fails, the target stays as it was and no temporary file is left.
TEST_F(AtomicFiles, AFailedWriteKeepsTheTarget)
{
    root.write("/velmora/cust/model_name_ext", "[OLD]");
    const auto before = namesIn(folder);
    // A folder that does not exist.
    EXPECT_EQ(zrfile_writeWhole((folder + "/none/file").c_str(), "x", 1), -200);
    // Given up.
    ZrAtomicFile f;
    ASSERT_EQ(zrfile_begin(&f, target.c_str()), 0);
    fputs("[HALF", f.file);
    zrfile_abort(&f);
    // A write that went wrong on the way (a read from the write stream
    // sets its error indicator).
    ASSERT_EQ(zrfile_begin(&f, target.c_str()), 0);
    fputs("[BAD]", f.file);
    fgetc(f.file);
    EXPECT_EQ(zrfile_commit(&f), -200);
    // A target that is a folder cannot be replaced.
    EXPECT_EQ(zrfile_writeWhole(folder.c_str(), "x", 1), -200);
    EXPECT_EQ(root.read("/velmora/cust/model_name_ext"), "[OLD]");
    EXPECT_EQ(namesIn(folder), before);
}

TEST_F(AtomicFiles, TemporaryNames)
{
    struct Case {
        const char* name;
        bool temporary;
    } cases[] = {
        {".model_name_ext.tmpA1b2C3", true}, {".sav1.tmpzzzzzz", true},     {"sav1", false},
        {".profile", false},                 {".sav1.tmpA1b2C", false},     {"model.tmpA1b2C3", false},
        {".x.tmpA1b2C!", false},             {"..tmpabcdef", false},        {".tmpabcdef", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zrfile_isTemporary(c.name), c.temporary) << c.name;
}

// A kill at any moment of a write leaves the old file or the new one,
// whole; what the kill left behind goes at the next start.
TEST_F(AtomicFiles, AKillAtAnyMomentLeavesTheOldOrTheNewFile)
{
    const std::string contents[2] = {std::string(3000, 'a'), std::string(7000, 'b')};
    root.write("/velmora/cust/model_name_ext", contents[1]);
    root.write("/velmora/cust/sav1", "kept");
    int leftBehind = 0;
    for (int cycle = 0, cycles = test_killCycles(50); cycle < cycles; cycle++) {
        const int runs = test_killAfterRuns(
            [&](int i) {
                const std::string& text = contents[i % 2];
                zrfile_writeWhole(target.c_str(), text.data(), text.size());
            },
            1 + cycle % 4);
        ASSERT_GE(runs, 1) << cycle;
        const std::string now = root.read("/velmora/cust/model_name_ext");
        ASSERT_TRUE(now == contents[0] || now == contents[1]) << cycle << ": " << now.size() << " bytes";
        leftBehind += zrfile_hasTemporaries(folder.c_str()) ? 1 : 0;
        zrfile_removeTemporaries(folder.c_str());
        EXPECT_FALSE(zrfile_hasTemporaries(folder.c_str()));
    }
    EXPECT_EQ(root.read("/velmora/cust/sav1"), "kept");
    RecordProperty("kills_inside_a_write", leftBehind);
}

}  // namespace

/*
 * Checks that logical instrument paths are joined to a root folder, that a root is accepted or
 * refused, and that a fake clock moves only when told. The path tests compare against the path of
 * a TempRoot, while the root test edits TOLV_ROOT itself. That variable and the clock mode belong
 * to the whole process, so a change lasts beyond the line that makes it.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/instrument_paths.h"
#include "tests/support/temp_root.h"

TEST(InstrumentPaths, ResolvedAgainstTheRoot)
{
    TempRoot root;
    EXPECT_EQ(std::string(tolv_path(TOLV_PATH_FRAMEWORK_STATUS)), root.path + "/media/ram/zr_framework_status");
    EXPECT_STREQ(tolv_logicalPath(TOLV_PATH_FRAMEWORK_STATUS), "/media/ram/zr_framework_status");
    EXPECT_STREQ(tolv_path(TOLV_PATH_PROC_MEMINFO), "/proc/meminfo");  // the host's own

    char out[64];
    EXPECT_EQ(tolv_resolvePath("relative/path", out, sizeof out), -1);
    // The logical path alone has 15 characters, so it cannot fit 8 bytes whatever the root is. The
    // failed call must leave an empty string, not a cut path.
    char tiny[8];
    EXPECT_EQ(tolv_resolvePath("/velmora/dev/sn", tiny, sizeof tiny), -1);
    EXPECT_STREQ(tiny, "");
    char big[4096];
    ASSERT_EQ(tolv_resolvePath("/velmora/dev/sn", big, sizeof big), 0);
    EXPECT_EQ(std::string(big), root.path + "/velmora/dev/sn");
}

TEST(InstrumentPaths, PatternsAreFilledBeforeTheRootIsAdded)
{
    TempRoot root;
    char out[4096];
    ASSERT_EQ(tolv_formatPath(out, sizeof out, TOLV_PATH_DEV_CAL_STATUS_PATTERN, "Power", 0), 0);
    EXPECT_EQ(std::string(out), root.path + "/velmora/dev/Power0");
    ASSERT_EQ(tolv_formatPath(out, sizeof out, TOLV_PATH_DEV_LUT_FILTER_PATTERN, "LMX2820", 3), 0);
    EXPECT_EQ(std::string(out), root.path + "/velmora/dev/LMX2820_lutFilter3.csv");
    char tiny[8];
    EXPECT_EQ(tolv_formatPath(tiny, sizeof tiny, TOLV_PATH_DEV_LUT_PATTERN, "lmx2595", 1), -1);
    EXPECT_STREQ(tiny, "");
}

TEST(InstrumentPaths, HostProgramsRefuseAMissingOrOddRoot)
{
    unsetenv("TOLV_ROOT");
    testing::internal::CaptureStderr();
    EXPECT_EQ(tolv_requireRoot("tolvmain"), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("TOLV_ROOT is not set"), std::string::npos);

    setenv("TOLV_ROOT", "/no/such/folder", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(tolv_requireRoot("tolvmain"), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is not a directory"), std::string::npos);

    {
        TempRoot root;
        std::string odd = root.path + "/a b";
        // The folder must exist, so that the refusal is for the blank in its name. The quotes keep
        // the shell from making two folders.
        ASSERT_EQ(system(("mkdir '" + odd + "'").c_str()), 0);
        setenv("TOLV_ROOT", odd.c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(tolv_requireRoot("tolvmain"), -1);
        testing::internal::GetCapturedStderr();

        // A relative root is made absolute.
        std::string rel = root.path + "/velmora/..";
        // The ".." cancels "/velmora", so this names root.path again. Success also writes the
        // resolved form back to TOLV_ROOT.
        setenv("TOLV_ROOT", rel.c_str(), 1);
        EXPECT_EQ(tolv_requireRoot("tolvmain"), 0);
        EXPECT_EQ(std::string(getenv("TOLV_ROOT")), root.path);
        EXPECT_EQ(std::string(tolv_root()), root.path);
    }
}

TEST(Clock, FakeClockAdvancesOnlyBySleeps)
{
    platform_clock_setFake(true, 5000);
    EXPECT_EQ(platform_clock_ns(), 5000);
    struct timespec t = {2, 500};
    EXPECT_EQ(platform_nanosleep(&t, nullptr), 0);
    // 5000 + 2 * 1000000000 + 500 = 2000005500.
    EXPECT_EQ(platform_clock_ns(), 2000005500);
    platform_clock_advance(-10);  // never backwards
    EXPECT_EQ(platform_clock_ns(), 2000005500);
    int64_t wall = platform_realtime_ns();
    platform_clock_advance(1000);
    EXPECT_EQ(platform_realtime_ns() - wall, 1000);
    // Back to the real clock, or later tests would inherit the fake one. Two quick readings may be
    // equal, hence GE.
    platform_clock_setFake(false);
    int64_t a = platform_clock_ns();
    EXPECT_GE(platform_clock_ns(), a);
}

/*
 * Checks the debug printer and the text drawings built on it by comparing the exact characters
 * they produce. The debug switch, the target and the terminal width are globals, so a test sets
 * them first, then runs the call, and resets them for the tests that follow. DebugToStdout does
 * this for output on standard output, while the file target is read back through a TempRoot under
 * a fake clock.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/zrdebug.h"
#include "platform/clock.h"
#include "tests/support/temp_root.h"

namespace {
// Debug output on standard output at a fixed terminal width, restored after.
struct DebugToStdout {
    explicit DebugToStdout(int width)
    {
        debugEnabled = 1;
        debugTarget = 0;
        zrstuff_terminalWidthOverride = width;
        testing::internal::CaptureStdout();
    }
    std::string take() { return testing::internal::GetCapturedStdout(); }
    // The capture is not ended here, so take() has to be called before the scope closes.
    ~DebugToStdout()
    {
        debugEnabled = 0;
        zrstuff_terminalWidthOverride = -1;
    }
};
}  // namespace

TEST(Printd, OffStdoutAndFileTargets)
{
    TempRoot root;
    debugEnabled = 0;
    debugTarget = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(printd("hidden %d\n", 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    {
        DebugToStdout out(80);
        // The result counts the characters written: "shown 2\n" has 8.
        EXPECT_EQ(printd("shown %d\n", 2), 8);
        EXPECT_EQ(out.take(), "shown 2\n");
    }

    // The stamp in the file is the clock value divided by 1000000, so advancing by 5000000 turns
    // 1234567 into 1234572. The stamp is not part of the returned count, which is 6 for "first\n".
    platform_clock_setFake(true, 1234567000000LL);
    debugEnabled = 1;
    debugTarget = 1;
    EXPECT_EQ(printd("first\n"), 6);
    platform_clock_advance(5000000);
    EXPECT_EQ(printd("second %s\n", "line"), 12);
    EXPECT_EQ(root.read("/media/ram/debug.txt"), "(1234567)first\n(1234572)second line\n");

    // A target that is neither 0 nor 1 drops the text and returns 0, whereas a file that cannot be
    // written gives -1.
    debugTarget = 7;
    EXPECT_EQ(printd("nowhere\n"), 0);
    debugTarget = 1;
    root.write("/media/ram", "");  // make the folder unusable
    system(("rm -rf " + root.at("/media/ram")).c_str());
    EXPECT_EQ(printd("lost\n"), -1);
    debugEnabled = 0;
    debugTarget = 0;
    platform_clock_setFake(false);
}

TEST(Boxes, WidthDecidesWhatIsDrawn)
{
    {
        DebugToStdout out(2);
        zrstuff_printBoxStart();
        zrstuff_printLine('=');
        EXPECT_EQ(out.take(), "");
    }
    {
        // The two corners take 2 of the 5 columns, which leaves 3 dashes; the plain line uses all
        // 5.
        DebugToStdout out(5);
        zrstuff_printBoxStart();
        zrstuff_printBoxMiddle();
        zrstuff_printBoxStop();
        zrstuff_printLine('=');
        EXPECT_EQ(out.take(), "┌───┐\n├───┤\n└───┘\n=====\n");
    }
    {
        DebugToStdout out(0);  // not a terminal
        zrstuff_printBoxStop();
        EXPECT_EQ(out.take(), "");
    }
}

TEST(Plots, ValuesLandInTheirRowsWithTheZeroLine)
{
    // The range -1 to 3 over 4 rows makes each row 1.0 high, so 2.9 falls in the top row and 0.0
    // in the third, where dashes mark zero.
    const double values[4] = {-1.0, 0.0, 1.0, 2.9};
    DebugToStdout out(6);  // 4 columns inside the box
    zrstuff_plotDouble(values, 4, -1.0, 3.0, 4);
    EXPECT_EQ(out.take(),
              "│    -1.0 to +3.0    |  *** channel 1\n"
              "┌────┐\n"
              "│   *│\n"
              "│  * │\n"
              "│-*--│\n"
              "│*   │\n"
              "└────┘\n");
}

TEST(Plots, TwoChannelsAndAdcScaling)
{
    const uint16_t a[2] = {0, 100};
    const uint16_t b[2] = {100, 0};
    DebugToStdout out(4);  // 2 columns
    // Raw 0 to 100 is scaled to 0.0 to 2.0, and a value at the upper limit still lands in the top
    // row.
    zrstuff_plotADC2(a, b, 2, 0, 100, 0.0, 2.0, 2);
    EXPECT_EQ(out.take(),
              "│    +0.0 to +2.0    |  *** channel 1    +++ channel 2\n"
              "┌──┐\n"
              "│+*│\n"
              "│*+│\n"
              "└──┘\n");
}

TEST(Plots, EmptyRangeBecomesOneWide)
{
    const double v[1] = {5.0};
    DebugToStdout out(3);
    zrstuff_plotDouble(v, 1, 5.0, 5.0, 1);
    EXPECT_EQ(out.take(), "│    +5.0 to +6.0    |  *** channel 1\n┌─┐\n│*│\n└─┘\n");
}

TEST(Plots, IqTableLines)
{
    const double q[1] = {1.0};
    const double i[1] = {0.0};
    DebugToStdout out(40);
    zrstuff_plotIQ(q, i, 1, 6);
    std::string s = out.take();
    EXPECT_NE(s.find("    |  EXACT VALUES:\t\tQ [0;1]\t\t\tI [0;1]\t\t\tAmplitude [0;1]\t\tAngle [0;2pi]\n"),
              std::string::npos);
    EXPECT_NE(s.find("    |  [0]\t<-\t\t +1.0000\t\t +0.0000\t\t +1.0000\t\t 1.5708\n"), std::string::npos);
}

TEST(Hooks, ReturnTheirArgument)
{
    EXPECT_EQ(xenod(7), 7);
    EXPECT_EQ(zrdebug_stacktrace_exit(-3), -3);
}

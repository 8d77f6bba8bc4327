// The status files of the signal-source sub-calibrations.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "device/source_calibration.h"
#include "tests/device_config/config_fixture.h"
#include "tests/support/op_fakes.h"

namespace {

// Gives the tests an empty output buffer before each query. The getter appends to what it finds,
// so without the clearing the results would pile up. The returned pointer refers to the member,
// and the next status() call overwrites its text.
struct CalStatus : ConfigTest {
    char out[256] = "";
    const char* status()
    {
        out[0] = 0;
        EXPECT_EQ(Calibration_getCalStatus(nullptr, out), 0);
        return out;
    }
};

bool endsWith(const std::string& text, const std::string& end)
{
    // The size is compared first because the subtraction is unsigned: with a text shorter than the
    // ending it would wrap to a huge offset.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Runs one operation with debug output sent to standard output and returns the text, with the
// return code passed out through result. Both debug flags are then set to fixed values, not to the
// ones they had before.
std::string captured(int (*op)(DeviceRecord*, const char*), const char* name, int* result)
{
    debugEnabled = 1;
    debugTarget = 0;
    testing::internal::CaptureStdout();
    *result = op(nullptr, name);
    std::string text = testing::internal::GetCapturedStdout();
    debugEnabled = 0;
    debugTarget = 1;
    return text;
}

TEST_F(CalStatus, RegisterApproveReset)
{
    int rc = -1;
    std::string text = captured(Calibration_registerCalSubsystem, "Power", &rc);
    EXPECT_EQ(rc, 0);
    // The status file has three bytes: registered, approved and reserved. The explicit length is
    // needed because a string built from the literal alone would end at the first zero byte.
    EXPECT_EQ(root.read("/velmora/dev/Power0"), std::string("\x01\x00\x00", 3));
    // Only the ending is compared here, as creating the file may print other text first. The
    // repeated call below writes nothing, so its output is compared whole.
    EXPECT_TRUE(endsWith(text, "    Created: " + resolved("/velmora/dev/Power0") + "\n\n")) << text;
    text = captured(Calibration_registerCalSubsystem, "Power", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(text, "    File already exists, do nothing: " + resolved("/velmora/dev/Power0") + "\n\n");
    // The digit before the dot says that the status file exists; the one after it needs both the
    // approval and the calibration data. Names without a status file read 0.0.
    EXPECT_STREQ(status(), "Power,1.0;OCXO,0.0;VCO,0.0;VCO_Filter,0.0;AM,0.0;PE,0.0");

    // Approved but not present is still 1.0; the calibration file makes it 1.1.
    EXPECT_EQ(Calibration_setCalStatusApproved(nullptr, "Power"), 0);
    EXPECT_EQ(root.read("/velmora/dev/Power0"), std::string("\x01\x01\x00", 3));
    EXPECT_STREQ(status(), "Power,1.0;OCXO,0.0;VCO,0.0;VCO_Filter,0.0;AM,0.0;PE,0.0");
    root.write("/velmora/dev/calibration0.csv", "x");
    EXPECT_STREQ(status(), "Power,1.1;OCXO,0.0;VCO,0.0;VCO_Filter,0.0;AM,0.0;PE,0.0");

    // Reset clears the approval and the reserved byte.
    root.write("/velmora/dev/Power0", std::string("\x01\x01\x07", 3));
    EXPECT_EQ(Calibration_resetCalStatus(nullptr, "Power"), 0);
    EXPECT_EQ(root.read("/velmora/dev/Power0"), std::string("\x01\x00\x00", 3));
    EXPECT_STREQ(status(), "Power,1.0;OCXO,0.0;VCO,0.0;VCO_Filter,0.0;AM,0.0;PE,0.0");

    // Every write is bracketed by write-enable and protect.
    auto cmds = commands();
    // Register, approve and reset each write once, with two commands per write, which makes 6. The
    // second registration found its file and adds none.
    ASSERT_EQ(cmds.size(), 6u);
    for (size_t i = 0; i < cmds.size(); i++)
        EXPECT_NE(cmds[i].find(i % 2 == 0 ? "write_zr" : "protect_zr"), std::string::npos) << cmds[i];

    // The text is appended to what the buffer holds.
    strcpy(out, "x:");
    Calibration_getPowerCalStatus(nullptr, out);
    EXPECT_STREQ(out, "x:Power,1.0");
}

TEST_F(CalStatus, NamesOutsideTheTable)
{
    int rc = 0;
    EXPECT_EQ(captured(Calibration_registerCalSubsystem, "Foo", &rc), "Sub calibration Foo not supported\n");
    EXPECT_EQ(rc, -190);
    // A null name or buffer gives -224, which keeps it apart from the -190 for a name that isn't
    // known.
    EXPECT_EQ(Calibration_registerCalSubsystem(nullptr, nullptr), -224);
    EXPECT_EQ(Calibration_setCalStatusApproved(nullptr, nullptr), -224);
    EXPECT_EQ(Calibration_resetCalStatus(nullptr, "Foo"), -190);
    EXPECT_EQ(Calibration_getCalStatus(nullptr, nullptr), -224);
    // Approve and reset need the file.
    EXPECT_EQ(captured(Calibration_setCalStatusApproved, "VCO", &rc), "Sub calibration VCO not supported\n");
    EXPECT_EQ(rc, -190);
    EXPECT_EQ(Calibration_resetCalStatus(nullptr, "VCO"), -190);
    // The failed approve and reset must not create the file themselves; that is left to
    // registration.
    EXPECT_FALSE(root.exists("/velmora/dev/VCO0"));
    root.write("/velmora/dev/VCO0", "\x01");  // too short to read
    EXPECT_EQ(Calibration_setCalStatusApproved(nullptr, "VCO"), -190);
}

TEST_F(CalStatus, AllNames)
{
    // All stands for each name in SUB_CAL_TYPES and is accepted by register, approve and reset
    // alike.
    EXPECT_EQ(Calibration_registerCalSubsystem(nullptr, "All"), 0);
    for (const char* name : SUB_CAL_TYPES)
        EXPECT_EQ(root.read(std::string("/velmora/dev/") + name + "0"), std::string("\x01\x00\x00", 3)) << name;
    EXPECT_EQ(Calibration_setCalStatusApproved(nullptr, "All"), 0);
    EXPECT_EQ(root.read("/velmora/dev/VCO_Filter0"), std::string("\x01\x01\x00", 3));
    // AM and PE count as missing while no calibration record is bound.
    EXPECT_STREQ(status(), "Power,1.0;OCXO,1.0;VCO,1.0;VCO_Filter,1.0;AM,1.0;PE,1.0");
    EXPECT_EQ(Calibration_resetCalStatus(nullptr, "All"), 0);
    EXPECT_EQ(root.read("/velmora/dev/AM0"), std::string("\x01\x00\x00", 3));
}

TEST_F(CalStatus, SourceIndexAndPresence)
{
    fake_reset();
    // The source index becomes the digit at the end of the file names. The tests above leave this
    // slot unbound, so its default of 0 leads to names such as Power0, while here they end in 2.
    fake_bind(Device_getSource, 2);
    fake_bind(Device_getCalibration, nullptr);
    EXPECT_EQ(Calibration_registerCalSubsystem(nullptr, "All"), 0);
    EXPECT_EQ(Calibration_setCalStatusApproved(nullptr, "All"), 0);
    EXPECT_TRUE(root.exists("/velmora/dev/OCXO2"));
    EXPECT_FALSE(root.exists("/velmora/dev/OCXO0"));
    // A bound operation that has no record for the source: AM and PE missing.
    EXPECT_STREQ(status(), "Power,1.0;OCXO,1.0;VCO,1.0;VCO_Filter,1.0;AM,1.0;PE,1.0");
    std::vector<std::string> calls = fake_takeCalls();
    // Proves that the null record came from the bound operation, and that the status wasn't
    // settled without asking for it.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Device_getCalibration()"), calls.end());

    // Empty files are enough, since only their presence matters for the first four entries. AM and
    // PE depend on flags in the calibration record instead. The name vcotuning carries no source
    // index.
    root.write("/velmora/dev/calibration2.csv", "");
    root.write("/velmora/dev/vcotuning", "");
    root.write("/velmora/dev/lmx2595_lut2.csv", "");
    root.write("/velmora/dev/LMX2820_lutFilter2.csv", "");
    // The fake gets the bare pointer and the test keeps ownership, so the record must outlive the
    // status calls that read it.
    auto cal = std::make_unique<SourceCalibration>();
    fake_setResult(Device_getCalibration, cal.get());
    cal->amCalibrated = 1;
    EXPECT_STREQ(status(), "Power,1.1;OCXO,1.1;VCO,1.1;VCO_Filter,1.1;AM,1.1;PE,1.0");
    cal->peCalibrated = 1;
    root.write("/velmora/dev/LMX2820_lut2.csv", "");
    // One lookup table file replaces the other and the line keeps its 1.1, so either name will do.
    EXPECT_EQ(unlink(resolved("/velmora/dev/lmx2595_lut2.csv").c_str()), 0);
    EXPECT_STREQ(status(), "Power,1.1;OCXO,1.1;VCO,1.1;VCO_Filter,1.1;AM,1.1;PE,1.1");

    // Another source has files of its own.
    fake_setResult(Device_getSource, 1);
    // The record still has both flags set, yet AM and PE read 0.0: without a status file for
    // source 1 the calibration data doesn't count.
    EXPECT_STREQ(status(), "Power,0.0;OCXO,0.0;VCO,0.0;VCO_Filter,0.0;AM,0.0;PE,0.0");
    // Drops the scripted pointer while the record still exists, so no fake is left returning an
    // address that has been freed.
    fake_reset();
}

TEST_F(CalStatus, InitBindsTheStatusOperations)
{
    auto cal = std::make_unique<SourceCalibration>();
    // Confirms that the slot starts unbound, so the calls through the Device_ names below can only
    // work because Calibration_init() bound them.
    EXPECT_FALSE(isBound(Device_getCalStatus));
    Calibration_init(cal.get());
    EXPECT_EQ(Device_registerCalStatus(nullptr, "PE"), 0);
    EXPECT_EQ(Device_setCalStatusApproved(nullptr, "PE"), 0);
    EXPECT_EQ(root.read("/velmora/dev/PE0"), std::string("\x01\x01\x00", 3));
    EXPECT_EQ(Device_resetCalStatus(nullptr, "PE"), 0);
    EXPECT_EQ(root.read("/velmora/dev/PE0"), std::string("\x01\x00\x00", 3));
    EXPECT_EQ(Device_getCalStatus(nullptr, out), 0);
    // Only PE was registered, and the reset took back its approval, which leaves 1.0.
    EXPECT_STREQ(out, "Power,0.0;OCXO,0.0;VCO,0.0;VCO_Filter,0.0;AM,0.0;PE,1.0");
}

}  // namespace

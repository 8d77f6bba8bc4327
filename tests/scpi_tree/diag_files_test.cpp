// DIAGnostic's file rows on the tree kit: calibration, the outside test
// system, the look-up table, the capability file, the firmware rows, the
// build stamp and the network log, with their completion callbacks.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "device/device.h"

#include "device/device_table.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_blockdata.h"
#include "scpi_tree/tree_diagnostic.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

TEST_F(TreeKit, DiagnosticCalibrationRows)
{
    const TreeCase cases[] = {
        // The mode is a boolean of the device when the header ends there.
        {"DIAG:CAL?", P::All, "1", "", "Device_isCalibrationModeEnabled()", "", "", "DIAG:",
         [] { fake_setResult(Device_isCalibrationModeEnabled, 1); }},
        {"DIAG:CAL 1", P::All, "", "", "Device_enableCalibrationMode()", "", ":DIAG:CAL", "DIAG:"},
        {"DIAG:CAL:FOO", P::All, "", "-113", "", "", "", "DIAG:CAL:"},
        // Corrections: the slot tested before the parameter; the outputs
        // start at -50000 / -1000 / -1 and 0.
        {"DIAG:CAL:ALC? 0", P::Analyser, "", "-113", "", "", "", "DIAG:CAL:"},
        {"DIAG:CAL:ALC?", P::Analyser, "", "-113", "", "", "", "DIAG:CAL:"},
        {"DIAG:CAL:ALC? 3", P::All, "-50000,0", "", "Device_correctAlc(3, -50000, 0)", "", "", "DIAG:CAL:"},
        {"DIAG:CAL:ATT? -2", P::All, "-1000,0", "", "Device_correctAttenuation(-2, -1000, 0)", "", "",
         "DIAG:CAL:"},
        {"DIAG:CAL:ATT:MIN? 1", P::All, "-1,0", "", "Device_findMinAttenuation(1, -1, 0)", "", "",
         "DIAG:CAL:ATT:"},
        {"DIAG:CAL:ALC? 3", P::All, "", "-221", "Device_correctAlc(3, -50000, 0)", "", "", "DIAG:CAL:",
         [] { fake_setResult(Device_correctAlc, -221); }},
        {"DIAG:CAL:ALC? X", P::All, "", "-131", "", "", "", "DIAG:CAL:"},
        // The date: without the bound test; the setting takes one text.
        {"DIAG:CAL:DATE?", P::Analyser, "2000/01/01/00/00", "", "Device_getCalibrationDate(ptr)", "", "",
         "DIAG:CAL:", [] { fake_setText(Device_getCalibrationDate, "2000/01/01/00/00"); }},
        {"DIAG:CAL:DATE 2024/05/01/12/00", P::Analyser, "", "", "Device_setCalibrationDate(\"2024/05/01/12/00\")", "",
         ":DIAG:CAL:DATE", "DIAG:CAL:"},
        {"DIAG:CAL:DATE", P::Analyser, "", "-109", "", "", "", "DIAG:CAL:"},
        {"DIAG:CAL:MODE?", P::Analyser, "SOFT", "", "", "", "", "DIAG:CAL:"},
        {"DIAG:CAL:MODE?", P::All, "FIRM,SOFT", "", "", "", "", "DIAG:CAL:"},
        {"DIAG:CAL:LOAD", P::Analyser, "", "", "Device_loadCalibrationData()", "", ":DIAG:CAL:LOAD", "DIAG:CAL:"},
        {"DIAG:CAL:LOAD", P::None, "", "", "", "", ":DIAG:CAL:LOAD", "DIAG:CAL:"},
        {"DIAG:CAL:PE:LIM?", P::Analyser, "", "-113", "", "", "", "DIAG:CAL:PE:"},
        {"DIAG:CAL:PE:LIM?", P::All, "0.00", "", "Device_getPELimit(0)", "", "", "DIAG:CAL:PE:"},
        // The outside test system: CMD takes one parameter and does
        // nothing; SN and TEST call without the bound test.
        {"DIAG:GALB:CMD 5", P::Analyser, "", "", "", "", ":DIAG:GALB:CMD", "DIAG:GALB:"},
        {"DIAG:GALB:CMD", P::Analyser, "", "-109", "", "", "", "DIAG:GALB:"},
        {"DIAG:GALB:SN?", P::Analyser, "", "", "", "", "", "DIAG:GALB:"},
        {"DIAG:GALB:SN A,B", P::Analyser, "", "", "", "", ":DIAG:GALB:SN", "DIAG:GALB:"},
        {"DIAG:GALB:TEST", P::Analyser, "", "", "", "", ":DIAG:GALB:TEST", "DIAG:GALB:"},
        {"DIAG:GALB:TEST", P::All, "", "-200", "Device_storeCalibrationData()", "", "", "DIAG:GALB:",
         [] { fake_setResult(Device_storeCalibrationData, -200); }},
        {"DIAG:GALB:TCG?", P::Analyser, "", "-113", "", "", "", "DIAG:GALB:"},
        // The look-up table: the file slot must be bound.
        {"DIAG:LUT:READ?", P::Analyser, "", "-113", "", "", "", "DIAG:LUT:"},
        {"DIAG:LUT:TEST 1.5,2", P::All, "", "", "Device_ddsLutOverride(1.5, 2)", "", ":DIAG:LUT:TEST", "DIAG:LUT:"},
        {"DIAG:LUT:TEST 1.5", P::All, "", "-109", "", "", "", "DIAG:LUT:"},
        // The firmware status, the build stamp.
        {"DIAG:FW:STAT?", P::Analyser, "0", "", "", "", "", "DIAG:FW:"},
        {"DIAG:FW:STAT", P::Analyser, "", "-113", "", "", "", "DIAG:FW:"},
        {"DIAG:CONF", P::Analyser, "", "-113", "", "", "", "DIAG:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, DiagnosticBuildStampHasTheCompilersForm)
{
    EXPECT_THAT(unit("DIAG:BUIL?"),
                testing::MatchesRegex("[A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9][0-9][0-9], "
                                      "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]"));
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, DiagnosticCalibrationUploadLoadsAndQueuesItsResult)
{
    bind(Profile::Analyser);
    fake_setResult(Device_loadCalibrationData, -200);
    EXPECT_EQ(unit("DIAG:CAL:WRIT #15"), "");
    EXPECT_EQ(errors(), "");
    kit_feedReceive(link, "hello");
    EXPECT_EQ(root.read("/velmora/dev/calibration.csv"), "hello");
    EXPECT_EQ(errors(), "-200");  // the load's result, after the unit
    EXPECT_EQ(calls(), "Device_loadCalibrationData() sh:/bin/write_zr sh:/bin/protect_zr");

    // Without a parameter the binary header follows in the stream.
    fake_setResult(Device_loadCalibrationData, 0);
    unit("DIAG:CAL:WRIT");
    kit_feedReceive(link, kit_binaryBlock("abc"));
    EXPECT_EQ(root.read("/velmora/dev/calibration.csv"), "abc");
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, DiagnosticCalibrationUploadStartsOnlyOnAHeader)
{
    bind(Profile::Analyser);
    root.write("/velmora/dev/calibration.csv", "old");
    struct Case {
        const char* unit;
        const char* errors;
    };
    const Case cases[] = {
        {"DIAG:CAL:WRIT 1,#15", "-108"},
        {"DIAG:CAL:WRIT 5", "-224"},
        {"DIAG:CAL:WRIT #1", "-224"},
        {"DIAG:CAL:WRIT #15x", "-224"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        unit(c.unit);
        EXPECT_EQ(errors(), c.errors);
        EXPECT_FALSE(scpi_exec_receivingBlockData(&link));
        EXPECT_EQ(calls(), "");
    }
    EXPECT_EQ(root.read("/velmora/dev/calibration.csv"), "old");
}

TEST_F(TreeKit, DiagnosticCalibrationPathsComeFromTheDevice)
{
    bind(Profile::All);
    // The slot writes into the 128-byte buffer it was given with the default.
    Device_getReadbackCalibrationFilename = [](DeviceRecord*, char* path) {
        EXPECT_STREQ(path, "/velmora/temp/calibration-check.csv");
        strcpy(path, "/velmora/temp/other.csv");
        return 0;
    };
    root.write("/velmora/temp/other.csv", "xy");
    unit("DIAG:CAL:READ?");
    EXPECT_EQ(blockSent(), kit_binaryBlock("xy"));
    // Without the slot the default, and an absent file is an empty block.
    SetUp();
    bind(Profile::Analyser);
    unit("DIAG:CAL:READ?");
    EXPECT_EQ(blockSent(), kit_binaryBlock(""));
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, DiagnosticFileRowsMoveTheirFiles)
{
    bind(Profile::All);
    root.write("/velmora/dev/ils_vor_calibration.csv", "ils");
    unit("DIAG:CAL:ILSV:READ?");
    EXPECT_EQ(blockSent(), kit_binaryBlock("ils"));

    fake_setResult(Device_loadIlsVorCalibrationData, -221);
    unit("DIAG:CAL:ILSV:WRIT");
    kit_feedReceive(link, kit_binaryBlock("new"));
    EXPECT_EQ(root.read("/velmora/dev/ils_vor_calibration.csv"), "new");
    EXPECT_EQ(errors(), "-221");

    fake_setResult(Device_storeCalibrationData, -240);
    unit("DIAG:GALB:TCS 1,2");  // the parameters are not read
    kit_feedReceive(link, kit_binaryBlock("gal"));
    EXPECT_EQ(root.read("/velmora/dev/galbet_calibration.csv"), "gal");
    EXPECT_EQ(errors(), "-240");
    calls();
    unit("DIAG:GALB:TCG?");
    EXPECT_EQ(calls(), "Device_readCalibrationData()");
    EXPECT_EQ(blockSent(), kit_binaryBlock("gal"));

    const std::string lut = root.at("/velmora/dev/lut.bin");
    static std::string lutPath;
    lutPath = "/velmora/dev/lut.bin";
    Device_getSynthesizerLutFilename = [](DeviceRecord*) { return lutPath.c_str(); };
    fake_setResult(Device_loadSynthesizerLut, -200);
    unit("DIAG:LUT:WRIT");
    kit_feedReceive(link, kit_binaryBlock("lut"));
    EXPECT_EQ(root.read("/velmora/dev/lut.bin"), "lut");
    EXPECT_EQ(errors(), "-200");
    unit("DIAG:LUT:READ?");
    EXPECT_EQ(blockSent(), kit_binaryBlock("lut"));

    // The network log and the loader log; the loader log with the "#" header.
    unit("DIAG:NETL?");
    EXPECT_EQ(blockSent(), kit_binaryBlock(""));
    mkdir(root.at("/var").c_str(), 0755);
    mkdir(root.at("/var/volatile").c_str(), 0755);
    root.write("/var/volatile/netlog.txt", "net");
    unit("DIAG:NETL?");
    EXPECT_EQ(blockSent(), kit_binaryBlock("net"));
    unit("DIAG:FW:LOGF?");
    EXPECT_EQ(blockSent(), "#10");
    root.write("/velmora/dev/fwupdate", "E1\n");
    EXPECT_EQ(unit("DIAG:FW:STAT?"), "-1");
    unit("DIAG:FW:LOGF?");
    EXPECT_EQ(blockSent(), "#13E1\n");
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, DiagnosticConfigurationFileIsSentAndErased)
{
    bind(Profile::Analyser);
    // A capability file that cannot be written (no device to describe) is -113.
    unit("DIAG:CONF?");
    EXPECT_EQ(errors(), "-113");
    EXPECT_EQ(blockSent(), "");
    static DeviceRecord record{};
    context.device = &record;
    const char* path = "/media/ram/HW_options_configuration.xml";
    for (const char* text : {"DIAG:CONF?", "DIAG?"}) {
        SCOPED_TRACE(text);
        unit(text);
        std::string sent = blockSent();
        EXPECT_THAT(sent, testing::MatchesRegex("#[1-9][0-9]+<\\?xml version=\"1.0\" encoding=\"utf-8\"\\?>"
                                                "<configuration>.*"));
        EXPECT_FALSE(root.exists(path));
        EXPECT_EQ(errors(), "");
    }
    // With a parameter the binary header stays.
    unit("DIAG:CONF? 1");
    EXPECT_EQ(blockSent().substr(0, 4), std::string("\0\0\0\0", 4));
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, DiagnosticFirmwareUploadProtectsTheTreeAgain)
{
    bind(Profile::Analyser);
    unit("DIAG:FW:DATA");
    EXPECT_EQ(calls(), "sh:/bin/write_root sh:/bin/write_zr sh:/bin/write_root");
    kit_feedReceive(link, kit_binaryBlock("pkg"));
    EXPECT_EQ(root.read("/root/krummeltaschen.tar"), "pkg");
    EXPECT_THAT(calls(), testing::HasSubstr("sh:/bin/protect_zr"));
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(journal(), "");  // a read-back must not start an upload
}

TEST_F(TreeKit, DiagnosticFirmwareUpdateEndsTheProgram)
{
    bind(Profile::All);
    // No package: the clean-up script in the background, then the end step.
    EXPECT_EQ(unit("DIAG:FW:UPD?"), "");
    EXPECT_EQ(calls(),
              "Device_enableMaintenanceMode() Device_disableLedReady() Device_disableLedRemote() "
              "sh:/bin/write_root sh:/bin/write_zr sh:(/root/janitor.sh & ) end");
    EXPECT_EQ(errors(), "");
    // A package that fails the check (no key here) is deleted, and nothing
    // else happens.
    root.write("/root/krummeltaschen.tar", "package_device,MODEL 4500,end\n");
    unit("DIAG:FW:UPD");
    EXPECT_EQ(errors(), "-232");
    EXPECT_FALSE(root.exists("/root/krummeltaschen.tar"));
    EXPECT_THAT(calls(), testing::Not(testing::EndsWith("end")));
}

}  // namespace

namespace {

TEST_F(TreeKit, DiagnosticOutsideIdentityIsBounded)
{
    bind(Profile::All);
    Device_getGalbetIdentity = [](DeviceRecord*, char* scratch) -> const char* {
        strcpy(scratch, "GALBET 7");
        return scratch;
    };
    EXPECT_EQ(unit("DIAG:GALB:SN?"), "GALBET 7");
    Device_getGalbetIdentity = [](DeviceRecord*, char* scratch) -> const char* {
        memset(scratch, 'g', 255);
        return scratch;
    };
    EXPECT_EQ(unit("DIAG:GALB:SN?", nullptr, 64), "");
    EXPECT_EQ(errors(), "-400");
    EXPECT_EQ(unit("DIAG:GALB:SN? 1"), "");
    EXPECT_EQ(errors(), "-108");
}

}  // namespace

// DIAGnostic's self tests and system rows on the tree kit: TEST and its
// children with the block-data round trip, PRINT, RAMCheck, RESet,
// SEGFault, SLEep, SN, SPI1 and STATus<n>.
#include <gmock/gmock.h>

#include <csignal>
#include <cstring>
#include <string>

#include "device/device_config.h"
#include "hw/spi/zrspi.h"
#include "kmod/zrko_ioctl.h"
#include "platform/rtdm.h"
#include "device/device_table.h"
#include "core/zrfreq.h"
#include "platform/clock.h"
#include "remote/scpi/scpi_blockdata.h"
#include "tests/support/tree_kit.h"

namespace {

using P = Profile;

TEST_F(TreeKit, DiagnosticSelfTestRows)
{
    // Columns: unit, profile, answer, errors, device calls, panel text, journal entry, path kept
    // for the next header, then an optional script that prepares the fakes. -9.3E18 lies below
    // -2^63, about -9.22E18, hence -222. In the RAM check row 0x1ffff answers -1 because its low
    // 16 bits, 0xffff, are -1 as a signed 16-bit number.
    const TreeCase cases[] = {
        // TEST alone runs the device's test in either form; its children
        // otherwise. None of them is journalled.
        {"DIAG:TEST", P::Analyser, "", "-240", "Device_test()", "", "", "DIAG:",
         [] { fake_setResult(Device_test, -240); }},
        {"DIAG:TEST?", P::Analyser, "", "", "Device_test()", "", "", "DIAG:"},
        {"DIAG:TEST", P::None, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:TEST:FOO", P::Analyser, "", "-113", "", "", "", "DIAG:TEST:"},
        {"DIAG:TEST:FIR;FPGA?;IS", P::Analyser, "", "",
         "Device_getFilteredSamples(0) Device_testTOLV_ADFPGA() Device_testIS()", "", "", "DIAG:TEST:"},
        {"DIAG:TEST:PARS:OUT;REF?;DDS;CONT", P::All, "", "",
         "Device_testParser(0) Device_testParser(1) Device_testParser(2) Device_testParser(3)", "", "",
         "DIAG:TEST:PARS:"},
        {"DIAG:TEST:PARS:CONTROLLER", P::All, "", "-113", "", "", "", "DIAG:TEST:PARS:"},
        {"DIAG:TEST:PARS:OUT", P::Analyser, "", "-113", "", "", "", "DIAG:TEST:PARS:"},
        // The four values truncated toward zero; out of the 64-bit range -222.
        {"DIAG:TEST:IS:EXEC 1.9,2,3,-4.9", P::Analyser, "", "", "Device_testIS_execute(1, 2, 3, -4)", "",
         ":DIAG:TEST:IS:EXEC", "DIAG:TEST:IS:"},
        {"DIAG:TEST:IS:EXEC 1E30,0,0,0", P::Analyser, "", "-222", "", "", "", "DIAG:TEST:IS:"},
        {"DIAG:TEST:IS:EXEC -9.3E18,0,0,0", P::Analyser, "", "-222", "", "", "", "DIAG:TEST:IS:"},
        {"DIAG:TEST:IS:EXEC NAN,0,0,0", P::Analyser, "", "-224", "", "", "", "DIAG:TEST:IS:"},
        {"DIAG:TEST:IS:EXEC 1,2,3", P::Analyser, "", "-109", "", "", "", "DIAG:TEST:IS:"},
        {"DIAG:TEST:IS:EXEC? 1,2,3,4", P::Analyser, "77", "", "", "", "", "DIAG:TEST:IS:",
         [] {
             // The result goes out through the pointer and the return value is the status, so the
             // slot needs a function of its own. The weights give each argument its own decimal
             // place: 1, 2, 3, 4 make 1234, less 1157 is 77, and two swapped arguments would give
             // another answer.
             Device_testIS_execute_get = [](DeviceRecord*, int64_t a, int64_t b, int64_t c, int64_t d, int64_t* r) {
                 *r = a * 1000 + b * 100 + c * 10 + d - 1157;
                 return 0;
             };
         }},
        {"DIAG:TEST:IS:EXEC 1,2,3,4", P::None, "", "-113", "", "", "", "DIAG:TEST:IS:"},
        // MATH answers in the setting form, with its own newline.
        {"DIAG:TEST:MATH 1024", P::None, "value 1024, result 10\n", "", "", "", ":DIAG:TEST:MATH", "DIAG:TEST:"},
        {"DIAG:TEST:MATH 1", P::None, "value 1, result 0\n", "", "", "", ":DIAG:TEST:MATH", "DIAG:TEST:"},
        {"DIAG:TEST:MATH?", P::None, "", "-113", "", "", "", "DIAG:TEST:"},
        // The scan needs both reference slots; its query only logs.
        {"DIAG:TEST:REF", P::Analyser, "", "-113", "", "", "", "DIAG:TEST:"},
        {"DIAG:TEST:REF?", P::All, "", "-113", "", "", "", "DIAG:TEST:"},
        {"DIAG:PRINT:TOLV:PATH", P::None, "", "", "", "", "", "DIAG:PRINT:TOLV:"},
        {"DIAG:PRINT:TOLV:PATH?", P::Analyser, "", "", "Device_printPathInfo()", "", "", "DIAG:PRINT:TOLV:"},
        // The RAM check answers 0 without an operation, and the panel hears it.
        {"DIAG:RAMC?", P::Analyser, "0", "", "", "*TST 0\n", "", "DIAG:"},
        {"DIAG:RAMC?", P::All, "-1", "", "Device_checkRam()", "*TST -1\n", "", "DIAG:",
         [] { fake_setResult(Device_checkRam, 0x1ffff); }},
        {"DIAG:RAMC", P::Analyser, "", "-113", "", "", "", "DIAG:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

TEST_F(TreeKit, DiagnosticResetRows)
{
    const TreeCase cases[] = {
        // The analyser binds the full reset only.
        {"DIAG:RES", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:RES FULL", P::Analyser, "", "", "Device_resetFull()", "", "", "DIAG:"},
        {"DIAG:RES full", P::Analyser, "", "-200", "Device_resetFull()", "", "", "DIAG:",
         [] { fake_setResult(Device_resetFull, -200); }},
        {"DIAG:RES ALL", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:RES FULL,1", P::Analyser, "", "-113", "", "", "", "DIAG:"},
        {"DIAG:RES", P::All, "", "", "Device_reset()", "", "", "DIAG:"},
        {"DIAG:RES:SCOP?", P::None, "USER", "", "", "", "", "DIAG:RES:"},
        {"DIAG:RES:SCOP FIRM;SCOP?", P::None, "FIRM", "", "", "", ":DIAG:RES:SCOP", "DIAG:RES:"},
        {"DIAG:RES:SCOP POWERUP;SCOP?", P::None, "POW", "", "", "", ":DIAG:RES:SCOP", "DIAG:RES:"},
        {"DIAG:RES:SCOP WARM", P::None, "", "-113", "", "", "", "DIAG:RES:"},
        {"DIAG:RES:SCOP", P::None, "", "-109", "", "", "", "DIAG:RES:"},
        {"DIAG:RES:SCOP? 1", P::None, "", "-108", "", "", "", "DIAG:RES:"},
    };
    // A copy of the row, not a reference, because its script is replaced below.
    for (TreeCase c : cases) {
        // After a start by the user; the profile's own script runs on top.
        static void (*script)() = nullptr;
        // Saved before the row's script is overwritten; the other way round the wrapper would call
        // itself without end. It is static so that the lambda needs no capture and still converts
        // to a plain function pointer.
        script = c.script;
        c.script = [] {
            // Cause 2 is what the first RES:SCOP? row reads back as USER.
            device_config_reset_cause = 2;
            if (script)
                script();
        };
        check(c);
    }
}

TEST_F(TreeKit, DiagnosticStatusTextIsBounded)
{
    bind(Profile::Analyser);
    fake_setText(Device_getDeviceStatus, " > device: MODEL 4500\n");
    // The text's own newline stays in front of the ';' that joins the two answers, and the suffix
    // 7 makes no difference to the text.
    EXPECT_EQ(message("DIAG:STAT?;:DIAG:STAT7? 1"), " > device: MODEL 4500\n; > device: MODEL 4500\n");
    EXPECT_EQ(errors(), "");  // the status's result replaces the count error
    fake_setText(Device_getDeviceStatus, std::string(300, 's'));
    EXPECT_EQ(unit("DIAG:STAT?"), "");
    EXPECT_EQ(errors(), "-400");
    EXPECT_EQ(unit("DIAG:STAT"), "");
    EXPECT_EQ(errors(), "-113");
}

// The setting takes the old code and then the new one. It changes nothing unless the old code
// matches and the new one is acceptable.
TEST_F(TreeKit, DiagnosticSerialCode)
{
    bind(Profile::Analyser);
    // The first line is a code without a label; the second carries the label SNCH2, which the
    // query leaves out of its answer. A label that is not found, such as OTHER, gets the first
    // code.
    root.write("/velmora/dev/sn_all", "225-00A316G00-0001\nSNCH2-225-00A316G00-0022\n");
    device_config_readSN();
    EXPECT_EQ(unit("DIAG:SN?"), "225-00A316G00-0001");
    EXPECT_EQ(unit("DIAG:SN? SNCH2"), "225-00A316G00-0022");
    EXPECT_EQ(unit("DIAG:SN? OTHER"), "225-00A316G00-0001");
    EXPECT_EQ(unit("DIAG:SN? A,B"), "");
    EXPECT_EQ(errors(), "-108");
    const std::string before = root.read("/velmora/dev/sn");
    struct Case {
        const char* unit;
        const char* errors;
    };
    const Case refused[] = {
        {"DIAG:SN 999,X", "-113"},                          // the old code does not match
        {"DIAG:SN 225-00A316G00-0001,AB?C", "-224"},         // '?' splits the panel's fields
        {"DIAG:SN 225-00A316G00-0001,\"\"", "-224"},
        {"DIAG:SN 225-00A316G00-0001", "-109"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.unit);
        unit(c.unit);
        EXPECT_EQ(errors(), c.errors);
        EXPECT_EQ(root.read("/velmora/dev/sn"), before);
        EXPECT_EQ(pushes(), "");
    }
    unit("DIAG:SN 225-00A316G00-0001,225-00A316G00-0002");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(unit("DIAG:SN?"), "225-00A316G00-0002");
    EXPECT_THAT(pushes(), testing::HasSubstr("225-00A316G00-0002"));
}

TEST_F(TreeKit, DiagnosticSegfaultAndSleep)
{
    bind(Profile::Analyser);
    unit("DIAG:SEGF");
    EXPECT_EQ(calls(), "signal:" + std::to_string(SIGSEGV));
    fallbackEnabled = 1;
    unit("DIAG:SEGF");
    EXPECT_EQ(errors(), "-113");
    EXPECT_EQ(calls(), "");
    // A global, so it is put back before the sleep rows and the tests that follow.
    fallbackEnabled = 0;

    // The sleep on the fake clock: what it slept, and that nothing slept.
    platform_clock_setFake(true, 0);
    EXPECT_EQ(unit("DIAG:SLE? 0.5"), "0.500000");
    EXPECT_EQ(platform_clock_ns(), 500000000);
    struct Case {
        const char* unit;
        const char* errors;
    };
    // The upper limit is 2147483647 microseconds: 2147.5 s would be 2147500000. -0.0000001 s is
    // less than one microsecond, yet it is refused as negative and not cut to 0.
    const Case refused[] = {
        {"DIAG:SLE -1", "-222"}, {"DIAG:SLE 2147.5", "-222"}, {"DIAG:SLE -0.0000001", "-222"},
        {"DIAG:SLE? X", "-224"}, {"DIAG:SLE", "-109"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(unit(c.unit), "");
        EXPECT_EQ(errors(), c.errors);
        EXPECT_EQ(platform_clock_ns(), 500000000);
    }
    // 2^31 - 1 microseconds, just accepted; it adds 2147483647000 ns to the 500000000 already on
    // the clock.
    unit("DIAG:SLE 2147.483647");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(platform_clock_ns(), 500000000 + 2147483647000ll);
    platform_clock_setFake(false);
}

// The unit carries just the block's header, here one length digit and the length 5, and puts the
// link into receiving. The bytes fed afterwards do the work, and the last one finishes it.
TEST_F(TreeKit, DiagnosticBlockRoundTrip)
{
    bind(Profile::Analyser);
    unit("DIAG:TEST:DH #15");
    kit_feedReceive(link, "hello");
    EXPECT_EQ(root.read("/media/ram/test.bin"), "hello");
    unit("DIAG:TEST:DH?");
    // An 8 byte header, four zero bytes and the length 5 in little-endian order, then the data: 8
    // + 5 = 13. The size is passed because the string holds zero bytes and would otherwise end at
    // the first.
    EXPECT_EQ(blockSent(), std::string("\0\0\0\0\x05\0\0\0hello", 13));
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(journal(), "");

    // Refused parameters start nothing.
    for (const char* text : {"DIAG:TEST:DH 1,2", "DIAG:TEST:DH 5"}) {
        SCOPED_TRACE(text);
        unit(text);
        // A link left receiving would take the next commands as block data.
        EXPECT_FALSE(scpi_exec_receivingBlockData(&link));
    }
    EXPECT_EQ(errors(), "-108,-224");

    // Over 16 MiB the block is taken and dropped: the old file stays, and
    // -223 follows its last byte.
    unit("DIAG:TEST:DH #816777217");
    // The link still takes the oversize block, 16777217 bytes by its eight length digits, so that
    // its data is not parsed as commands.
    EXPECT_TRUE(scpi_exec_receivingBlockData(&link));
    // 2^20 bytes sent 16 times make 16777216, one short of the announced length. The last byte
    // goes separately to show that the error waits for it.
    std::string piece(1 << 20, 'x');
    for (int i = 0; i < 16; ++i)
        kit_feedReceive(link, piece);
    EXPECT_EQ(errors(), "");
    kit_feedReceive(link, "y");
    EXPECT_FALSE(scpi_exec_receivingBlockData(&link));
    EXPECT_EQ(errors(), "-223");
    EXPECT_EQ(root.read("/media/ram/test.bin"), "hello");

    // A device that takes the block gets it through its chunk and done slots.
    fake_bind(Device_testReadBlockDataToHandler);
    fake_bind(Device_testReadBlockDataToHandlerDone);
    fake_setResult(Device_testReadBlockDataToHandler, 3);
    // Empties the record, so that just the calls of the last block are compared.
    calls();
    unit("DIAG:TEST:DH #13");
    kit_feedReceive(link, "abc");
    EXPECT_EQ(calls(), "Device_testReadBlockDataToHandler(3, 0, ptr) Device_testReadBlockDataToHandlerDone(\"\")");
}

// The requests the SPI access layer sends to the kernel driver's device,
// here a stand-in that takes every request.
struct DriverStandIn {
    // Static, since registering hands over the address, which must stay valid while the driver is
    // registered. The first function opens and sets the context to null; each returns 0 for
    // success.
    static constexpr RtdmUserOps ops{[](void*, int, void** context) {
                                         *context = nullptr;
                                         return 0;
                                     },
                                     [](void*) { return 0; },
                                     [](void*, unsigned int, void*) { return 0; }, nullptr, nullptr};
    // Registered first, since opening needs the device to exist. The trace is cleared last, so
    // that requests() starts without the traffic of opening.
    DriverStandIn()
    {
        EXPECT_EQ(rtdm_user_register("zrko", &ops, nullptr), 0);
        EXPECT_EQ(zrspiOpen(), 0);
        rtdm_traceClear();
    }
    ~DriverStandIn()
    {
        zrspiClose();
        rtdm_user_unregister("zrko");
    }
    // Gives the control requests as request:argument, parted by spaces, and empties the trace, so
    // each call reports what came since the one before.
    static std::string requests()
    {
        std::string all;
        for (const RtdmTraceEntry& e : rtdm_trace())
            if (e.call == 'i')
                all += (all.empty() ? "" : " ") + std::to_string(e.request) + ":" + std::to_string(e.argument);
        rtdm_traceClear();
        return all;
    }
};

TEST_F(TreeKit, DiagnosticSpiRowsReachTheDriverClamped)
{
    DriverStandIn driver;
    const auto request = [](unsigned code, unsigned value) {
        return std::to_string(code) + ":" + std::to_string(value);
    };
    // The divider is held to 1..255: 1000 goes out as 255 and 0 as 1. The delay -1 goes out as
    // 255. None of the three raises an error.
    unit("DIAG:SPI1:DIV 1000");
    EXPECT_EQ(driver.requests(), request(ZRKO_IOC_SPI1BITRATE_DIVIDER, 255));
    unit("DIAG:SPI1:DIV 0");
    EXPECT_EQ(driver.requests(), request(ZRKO_IOC_SPI1BITRATE_DIVIDER, 1));
    unit("DIAG:SPI1:CSD -1");
    EXPECT_EQ(driver.requests(), request(ZRKO_IOC_SPI1CS_DELAY, 255));
    EXPECT_EQ(errors(), "");
}

TEST_F(TreeKit, DiagnosticSpiSettings)
{
    const TreeCase cases[] = {
        {"DIAG:SPI1:DIV 1000", P::None, "", "", "", "", ":DIAG:SPI1:DIV", "DIAG:SPI1:"},
        {"DIAG:SPI1:CSD -1", P::None, "", "", "", "", ":DIAG:SPI1:CSD", "DIAG:SPI1:"},
        {"DIAG:SPI1:CSD X", P::None, "", "-224", "", "", "", "DIAG:SPI1:"},
        {"DIAG:SPI1:DIV?", P::None, "", "-113", "", "", "", "DIAG:SPI1:"},
    };
    for (const TreeCase& c : cases)
        check(c);
}

}  // namespace

namespace {

// A reference that reads back what was set, scaled: the scan's steps and
// its stops.
ZrFrequency referenceSet{};
double readBackScale = 2.0;
bool readBackMissing = false;
// Lives outside the function because getReference returns its address.
ZrFrequency readBack{};

int setReference(DeviceRecord*, ZrFrequency* frequency)
{
    referenceSet = *frequency;
    return 0;
}

ZrFrequency* getReference(DeviceRecord*)
{
    if (readBackMissing)
        return nullptr;
    double f = 0;
    zrfreq2double(&referenceSet, &f);
    f *= readBackScale;
    double2zrfreq(&f, &readBack);
    return &readBack;
}

TEST_F(TreeKit, DiagnosticReferenceScan)
{
    bind(Profile::Analyser);
    Device_setReferenceFrequencyJump = setReference;
    Device_getReferenceFrequency = getReference;
    struct Case {
        double scale;
        bool missing;
        const char* errors;
        const char* printed;
    };
    // 10000000 Hz reads back as 20000000, a change of 10000000 / 10000000, or 1000000 ppm. The
    // next read-back, 40000002, is twice 20000001, so the scan set 1 Hz above the value before;
    // from 20000000 that is 20000002 / 20000000, or 1000000.1 ppm.
    const Case cases[] = {
        // Each read-back doubles: five steps over 2 ppm, then the end.
        {2.0, false, "",
         "10000000.000000 Hz to 20000000.000000 Hz: 1000000.000000 ppm\n"
         "20000000.000000 Hz to 40000002.000000 Hz: 1000000.100000 ppm\n"},
        // No read-back, or 0 Hz: the scan stops there.
        {2.0, true, "-200", ""},
        {0.0, false, "-200", ""},
    };
    for (const Case& c : cases) {
        readBackScale = c.scale;
        readBackMissing = c.missing;
        // Captured per case and released before the checks, so that their messages still reach the
        // terminal.
        testing::internal::CaptureStdout();
        unit("DIAG:TEST:REF");
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(errors(), c.errors);
        EXPECT_EQ(out.substr(0, strlen(c.printed)), c.printed);
        // "done!" must end the output exactly when no error is expected. The length is tested
        // first because size() - 6 would wrap round on a shorter output and substr() would throw.
        EXPECT_EQ(out.size() >= 6 && out.substr(out.size() - 6) == "done!\n", !*c.errors) << out;
    }
}

}  // namespace

namespace {

TEST_F(TreeKit, DiagnosticSelfTestReport)
{
    bind(Profile::Analyser);
    unit("DIAG:TEST:REP?");
    // No report file yet: one length digit and the length 0, an empty block and no error.
    EXPECT_EQ(blockSent(), "#10");
    root.write("/media/ram/selftest.txt", "pass\n");
    unit("DIAG:TEST:REP?");
    EXPECT_EQ(blockSent(), "#15pass\n");
    // With a parameter the binary header stays, and no error follows.
    unit("DIAG:TEST:REP? 1");
    EXPECT_EQ(blockSent(), kit_binaryBlock("pass\n"));
    EXPECT_EQ(errors(), "");
}

}  // namespace

// Serial and hardware codes, options, model-name extension, predicates and
// the small factory files.
#include <atomic>
#include <cstring>
#include <sys/stat.h>
#include <string>

#include "device/device_config.h"
#include "tests/device_config/config_fixture.h"
#include "tests/support/deadline.h"

namespace {

using Codes = ConfigTest;

// The code with one position changed.
std::string codeWith(std::string code, size_t position, char c)
{
    // position must lie inside the code, as operator[] does not check it. The code is a copy, so
    // fixtureSn itself stays unchanged.
    code[position] = c;
    return code;
}

// The list follows single positions of the code. The fixture has '1' at 8, which gives LN; 'D'
// there with '1' at 11 keeps LN and adds LO and GPIB; '0' at 8 removes LN while the other names
// stay.
TEST_F(Codes, Options)
{
    // The call takes no size, so the array must hold the whole list: the longest one checked here
    // needs 51 characters and the NUL.
    char options[53];
    EXPECT_EQ(device_config_getOptionsString(options), 0);
    EXPECT_STREQ(options, "0,AM,APN,BURST,LN,PULSE,SPEC,TRAN,TSTAB,VCO");

    useCode(codeWith(codeWith(fixtureSn, 8, 'D'), 11, '1'));
    device_config_getOptionsString(options);
    EXPECT_STREQ(options, "0,AM,APN,BURST,GPIB,LN,LO,PULSE,SPEC,TRAN,TSTAB,VCO");

    useCode(codeWith(fixtureSn, 8, '0'));
    device_config_getOptionsString(options);
    EXPECT_STREQ(options, "0,AM,APN,BURST,PULSE,SPEC,TRAN,TSTAB,VCO");
}

// Follows the extension through the setter, the file and both getters. The stored form has '['
// first and at most 14 characters, so 13 letters survive and a full-length text loses its ']' in
// the file; the bracketed getter supplies it again.
TEST_F(Codes, ModelNameExtension)
{
    EXPECT_STREQ(device_config_getModelNameExt(), "");
    EXPECT_STREQ(device_config_getModelNameExt_bracketed(), "");

    device_config_setModelNameExt("ABCDEFGHIJKLMNOP");
    // Sixteen letters go in: '[' and A to M fill the 14 characters, while N to P and the closing
    // bracket are dropped.
    EXPECT_EQ(root.read("/velmora/cust/model_name_ext"), "[ABCDEFGHIJKLM");
    EXPECT_STREQ(device_config_getModelNameExt(), "ABCDEFGHIJKLM");
    EXPECT_STREQ(device_config_getModelNameExt_bracketed(), "[ABCDEFGHIJKLM]");
    // The getters leave the stored text as it is.
    EXPECT_STREQ(device_config_getModelNameExt(), "ABCDEFGHIJKLM");

    device_config_setModelNameExt("OCXO");
    EXPECT_EQ(root.read("/velmora/cust/model_name_ext"), "[OCXO]");
    EXPECT_STREQ(device_config_getModelNameExt_bracketed(), "[OCXO]");
    EXPECT_STREQ(device_config_getModelNameExt(), "OCXO");

    // Loaded texts: the first character reads as '[', a line end and
    // everything past 14 characters are dropped, "[]" is none.
    struct Case {
        const char* file;
        const char* plain;
        const char* bracketed;
    } cases[] = {
        {"[OCXO]\n", "OCXO", "[OCXO]"},
        {"XOCXO", "OCXO", "[OCXO]"},
        {"[]", "", ""},
        {"[", "", ""},
        {"[ABCDEFGHIJKLMNOPQ]", "ABCDEFGHIJKLM", "[ABCDEFGHIJKLM]"},
    };
    for (const Case& c : cases) {
        // The file is written without the setter, so the text has to be loaded before the getters
        // are asked.
        root.write("/velmora/cust/model_name_ext", c.file);
        EXPECT_EQ(device_config_loadModelNameExt(), 0);
        EXPECT_STREQ(device_config_getModelNameExt(), c.plain) << c.file;
        EXPECT_STREQ(device_config_getModelNameExt_bracketed(), c.bracketed) << c.file;
    }
}

// The two getters give the same text with and without brackets. If one of them edited shared text
// while working, the other thread could see the wrong form, so each thread checks its own form on
// every pass.
TEST_F(Codes, ExtensionGettersFromTwoThreadsNeverTear)
{
    device_config_setModelNameExt("OCXO");
    // Both threads may count here; a plain int would be a data race.
    std::atomic<int> wrong{0};
    TestThread finder([&] {
        for (int i = 0; i < 20000; i++)
            if (strcmp(device_config_getModelNameExt_bracketed(), "[OCXO]") != 0)
                wrong++;
    });
    for (int i = 0; i < 20000; i++)
        if (strcmp(device_config_getModelNameExt(), "OCXO") != 0)
            wrong++;
    // After the join the other thread's count is final, and nothing uses the captured reference
    // any more.
    finder.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(Codes, ReadingTheCodes)
{
    EXPECT_STREQ(device_config_getSN(), fixtureSn);
    EXPECT_STREQ(device_config_getSubSN("SNCH3"), "CH3-CODE");
    // None of these is an exact channel name: a trailing dash, a channel past 7, an empty name and
    // lower case all fall back to the main code.
    for (const char* main : {"SNCH3-", "SNCH8", "", "snch3"})
        EXPECT_STREQ(device_config_getSubSN(main), fixtureSn) << main;
    EXPECT_STREQ(device_config_getSubSN(nullptr), fixtureSn);

    // Upper case, one line end removed, at most 32 characters; the rest of a
    // long line never reads as a line of its own.
    root.write("/velmora/dev/sn", "225-00a316g00-0001\n");
    // The SNCH1 line is cut after 32 characters, six for the prefix and 26 letters. The part cut
    // off looks like a SNCH2 entry, so channel 2 keeping its default shows that it was skipped,
    // and SNCH4 on the next line is still found.
    root.write("/velmora/dev/sn_all", "x\nSNCH1-" + std::string(26, 'a') + "SNCH2-XYZ\nSNCH4-abc\n");
    device_config_readSN();
    EXPECT_STREQ(device_config_getSN(), "225-00A316G00-0001");
    EXPECT_EQ(std::string(device_config_channel[1]), std::string(26, 'A'));
    EXPECT_STREQ(device_config_channel[2], "000-000000000-0000");
    // The three letters and their NUL fill positions 0 to 3; the default's characters remain
    // behind them.
    EXPECT_STREQ(device_config_channel[4], "ABC");
    // A short sub-code is copied over the default.
    EXPECT_EQ(device_config_channel[4][4], '0');

    root.write("/velmora/dev/sn", std::string(40, 'b'));
    device_config_readSN();
    EXPECT_EQ(std::string(device_config_getSN()), std::string(32, 'B'));

    // No sn: defaults, also for the sub-codes, whatever sn_all holds.
    std::remove(root.at("/velmora/dev/sn").c_str());
    // sn_all still holds the SNCH4 entry from above, so the default in channel 4 shows that the
    // entry was not used.
    device_config_readSN();
    EXPECT_STREQ(device_config_getSN(), "000-000000000-0000");
    EXPECT_STREQ(device_config_channel[4], "000-000000000-0000");
}

// A rewrite names the present code first and the new one second. A new code with a channel prefix
// such as "SNCH2-" replaces that sub-code, one without it replaces the main code. If the present
// code does not match, the result is -113 and both files stay as they were.
TEST_F(Codes, RewritingTheCodes)
{
    const std::string sn = root.read("/velmora/dev/sn");
    const std::string snAll = root.read("/velmora/dev/sn_all");
    // Neither 0 nor 1, so the check below proves that a refusal clears the flag.
    int done = 7;
    EXPECT_EQ(device_config_setSN("225-00A316G00-0002", "225-00A316G00-0003", &done), -113);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(root.read("/velmora/dev/sn"), sn);
    EXPECT_EQ(root.read("/velmora/dev/sn_all"), snAll);

    // Longer than the buffers: refused, nothing written.
    EXPECT_EQ(device_config_setSN(fixtureSn, std::string(33, 'A').c_str(), &done), -113);
    EXPECT_EQ(device_config_setSN(fixtureSn, ("SNCH1-" + std::string(33, 'A')).c_str(), &done), -113);
    EXPECT_EQ(root.read("/velmora/dev/sn_all"), snAll);

    EXPECT_EQ(device_config_setSN(fixtureSn, "SNCH2-ABC", &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(root.read("/velmora/dev/sn"), fixtureSn);
    // The line ends on both sides make this match a whole line, not part of a longer code.
    EXPECT_NE(root.read("/velmora/dev/sn_all").find("\nSNCH2-ABC\n"), std::string::npos);
    EXPECT_STREQ(device_config_getSubSN("SNCH2"), "ABC");

    // The flag is optional: a null pointer is accepted.
    EXPECT_EQ(device_config_setSN(fixtureSn, "225-00A316G00-0042", nullptr), 0);
    EXPECT_EQ(root.read("/velmora/dev/sn"), "225-00A316G00-0042");
    // The 18 characters of the code and its line end: the main code is the first line of sn_all.
    EXPECT_EQ(root.read("/velmora/dev/sn_all").substr(0, 19), "225-00A316G00-0042\n");
    // Each write is bracketed by the write-enable and protect scripts.
    auto log = commands();
    // Stops the test when fewer than two commands were kept, since size() - 2 would otherwise wrap
    // around to a huge index.
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log[log.size() - 2].find("write_zr"), std::string::npos);
    EXPECT_NE(log.back().find("protect_zr"), std::string::npos);
}

// In fallback the code is reported with RECO in place of the unit number, and a rewrite must quote
// that reported form. The files have to keep 0001, or the unit's real number would be lost with
// the first rewrite.
TEST_F(Codes, FallbackRewriteKeepsTheUnitNumber)
{
    fallbackEnabled = 1;
    device_config_readSN();
    ASSERT_STREQ(device_config_getSN(), "225-00A316G00-RECO");
    int done = 0;
    // The real code no longer matches the reported one, so it is refused.
    EXPECT_EQ(device_config_setSN(fixtureSn, "SNCH2-ABC", &done), -113);
    EXPECT_EQ(device_config_setSN("225-00A316G00-RECO", "SNCH2-ABC", &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(root.read("/velmora/dev/sn"), "225-00A316G00-0001");
    EXPECT_EQ(root.read("/velmora/dev/sn_all").substr(0, 19), "225-00A316G00-0001\n");
    EXPECT_NE(root.read("/velmora/dev/sn_all").find("\nSNCH2-ABC\n"), std::string::npos);
    EXPECT_STREQ(device_config_getSN(), "225-00A316G00-RECO");
}

TEST_F(Codes, WriteFailureIsReported)
{
    // A folder where the file should be: neither file can be written.
    std::remove(root.at("/velmora/dev/sn_all").c_str());
    // mkdir fails on a name that exists, so the file is removed first. Opening a folder for
    // writing fails even for root, which a read-only file would not ensure.
    ASSERT_EQ(mkdir(root.at("/velmora/dev/sn_all").c_str(), 0755), 0);
    EXPECT_EQ(device_config_writeSN(), -1);
    int done = 1;
    EXPECT_EQ(device_config_setSN(fixtureSn, "SNCH1-X", &done), -113);
    EXPECT_EQ(done, 0);
}

// Each case loads a whole main code and asks one predicate. Many codes are zeros with one telling
// character: '8' at position 6 is ALG 3B, and 'D' at 10 counts as both IS 2x and IS 3x. The family
// digit matters too: the same 'D' fails for IS 3x in a code starting with 1.
TEST_F(Codes, Predicates)
{
    // Positions count from 0 with the dashes included: in 225-00A316G00-0001, position 6 is 'A', 9
    // is '6' and 10 is 'G'.
    struct Case {
        const char* code;
        // Takes no channel, so it judges the main code.
        int (*predicate)(void);
        int expected;
        const char* what;
    } cases[] = {
        {"225-00A316G00-0001", device_config_usesTOLV_ALG_4A, 1, "ALG 4A"},
        {"225-00A316G00-0001", device_config_usesTOLV_ALG_4x, 1, "ALG 4x"},
        {"225-00A316G00-0001", device_config_usesTOLV_IS_4x, 1, "IS 4x"},
        {"225-00A316G00-0001", device_config_usesTOLV_ADFPGA_2A, 1, "ADFPGA 2A"},
        {"225-00A316G00-0001", device_config_usesFp, 0, "no panel"},
        {"225-30A316G00-0001", device_config_usesFpTpStm, 1, "touch panel"},
        {"225-30A316G00-0001", device_config_usesFpStm, 1, "STM panel"},
        {"225-30A316G00-0001", device_config_usesFpAt91, 0, "not AT91"},
        {"225-008300000-0001", device_config_usesTOLV_ALG_3B, 1, "3B"},
        {"225-008300000-0001", device_config_usesTOLV_ALG_3x, 0, "3B is not 3x"},
        {"225-009300000-0001", device_config_usesTOLV_ALG_3x, 1, "3C is 3x"},
        {"225-000000D00-0001", device_config_usesTOLV_IS_2x, 1, "IS D is 2x"},
        {"225-000000D00-0001", device_config_usesTOLV_IS_3x, 1, "IS D is 3x"},
        {"125-000000D00-0001", device_config_usesTOLV_IS_3x, 0, "other family"},
        {"525-000000F00-0001", device_config_usesTOLV_IS_3C, 1, "family 5"},
        {"225-0C0000000-0001", device_config_usesZrcont_1ForNewer, 1, "letters rank above digits"},
        {"225-020000000-0001", device_config_usesZrcont_1ForNewer, 0, "not above 2"},
        {"225-020000000-0001", device_config_usesZrcont_1EorNewer, 1, "above 1"},
        {"225-0C0000000-0001", device_config_usesFS_ARM_CONT_2DorNewer, 1, "FS 2D"},
        {"225-000000A00-0001", device_config_usesPE4, 1, "PE4 A"},
        {"225-000000400-0001", device_config_usesPE4, 1, "PE4 4"},
        {"225-000000700-0001", device_config_usesPE5, 1, "PE5 7"},
        {"225-000000000-0001", device_config_usesTOLV_ADFPGA, 0, "no digitiser"},
        {"225-000003000-0001", device_config_usesTOLV_ADFPGA_1C_FVST, 1, "FVST"},
        {"225-000001000-0001", device_config_usesBattery, 1, "battery"},
        {"225-000000070-0001", device_config_usesGPIB, 1, "GPIB 7"},
        {"225-000000070-0001", device_config_usesOption_TOLV_GPIB, 0, "GPIB option only with 1"},
        {"225-000000002-0001", device_config_usesModulations, 0, "no modulations"},
        {"225-00000000A-0001", device_config_usesPulseModulation, 0, "no pulse modulation"},
        {"245-000000000-0001", device_config_isTOLV3540, 1, "3540"},
        {"265-000000000-0001", device_config_isTOLV40G, 1, "40G"},
        {"226-000000000-0001", device_config_usesHICasing, 1, "HI casing"},
        {"225-000500000-0001", device_config_isTolvDutRelayOnly, 1, "relay only"},
        // Eleven characters: NUL at 11 passes the set test, position 12
        // keeps the default's '0'.
        {"225-00A316G", device_config_usesGPIB, 1, "NUL at 11"},
        {"225-00A316G", device_config_usesModulations, 1, "default at 12"},
        {"225-00A316G", device_config_usesOption_TOLV_GPIB, 1, "NUL at 11, option"},
        // Ten characters: NUL at 10 fails the single tests.
        {"225-00A316", device_config_usesPE3, 0, "NUL at 10"},
        {"225-00A316", device_config_usesPE4, 1, "NUL at 10, set"},
        {"225-00A316", device_config_usesTOLV_IS_2x, 0, "NUL at 10, family"},
    };
    for (const Case& c : cases) {
        useCode(c.code);
        EXPECT_EQ(c.predicate(), c.expected) << c.what << " " << c.code;
    }
}

TEST_F(Codes, SourcesCount)
{
    // Position 8 gives the count. The digits 2, 7 and 8 stand for themselves; 0, 1, 9 and a letter
    // such as D give one source.
    const std::pair<char, int> cases[] = {{'0', 1}, {'1', 1}, {'2', 2}, {'7', 7}, {'8', 8}, {'9', 1}, {'D', 1}};
    for (auto [c, n] : cases) {
        useCode(codeWith(fixtureSn, 8, c));
        EXPECT_EQ(device_config_getSourcesCount(), n) << c;
    }
}

// A 'Z' in the main code hands that position over to the channel's own code. Position 6 is 'Z' in
// the main code and '7' in channel 3, so channel 3 reads '7', while -1 asks for the main code
// itself.
TEST_F(Codes, ChannelRuleOnZ)
{
    useCode(codeWith(fixtureSn, 6, 'Z'));
    // Must come after useCode, which reads the sub-codes again and would overwrite this one.
    strcpy(device_config_channel[3], "225-007316G00-0001");
    EXPECT_EQ(device_config_codeAt(6, 3), '7');
    EXPECT_EQ(device_config_codeAt(6, -1), 'Z');
    EXPECT_EQ(device_config_codeAt(7, 3), '3');  // not 'Z' in the main code: the main code's
    // A position past the code gives 0.
    EXPECT_EQ(device_config_codeAt(40, 3), 0);
    const CodePredicate alg3a = {"ALG 3A", 6, CodeTest::AnyOf, "7"};
    EXPECT_EQ(device_config_testCode(alg3a, 3), 1);
    EXPECT_EQ(device_config_testCode(alg3a, -1), 0);
    // Without a channel the predicate sees the 'Z', which is not in its set.
    EXPECT_EQ(device_config_usesTOLV_ALG_3A(), 0);
    EXPECT_GE(device_config_predicateCount, 50u);
}

TEST_F(Codes, ResetCounterAndVcoSensitivity)
{
    // A missing file loads as 0, but it cannot be incremented: that gives -200 and creates
    // nothing, so initResetCounter has to come first.
    EXPECT_EQ(device_config_loadResetCounter(), 0);
    EXPECT_EQ(device_config_incrementResetCounter(), -200);
    EXPECT_FALSE(root.exists("/velmora/dev/resetCounter"));
    EXPECT_EQ(device_config_initResetCounter(), 0);
    EXPECT_EQ(root.read("/velmora/dev/resetCounter"), std::string(4, '\0'));
    EXPECT_EQ(device_config_incrementResetCounter(), 0);
    EXPECT_EQ(device_config_incrementResetCounter(), 0);
    EXPECT_EQ(device_config_loadResetCounter(), 2);
    // The length is passed because the text contains NULs. The low byte comes first, so a count of
    // 2 is 02 00 00 00.
    EXPECT_EQ(root.read("/velmora/dev/resetCounter"), std::string("\x02\0\0\0", 4));

    double value = 9.0;
    EXPECT_EQ(device_config_getVcoSensitivity(&value, 0), -200);
    // A failed read leaves the caller's value alone.
    EXPECT_EQ(value, 9.0);
    EXPECT_EQ(device_config_setVcoSensitivity(12.5, 0), 0);
    EXPECT_EQ(device_config_setVcoSensitivity(3.25, 1), 0);
    EXPECT_EQ(root.read("/velmora/dev/vcosensa"), "12.500000\n");
    EXPECT_EQ(device_config_getVcoSensitivity(&value, 0), 0);
    EXPECT_EQ(value, 12.5);
    // Index 5 reads the value stored under 1.
    EXPECT_EQ(device_config_getVcoSensitivity(&value, 5), 0);
    EXPECT_EQ(value, 3.25);
    root.write("/velmora/dev/vcosensb", "abc");
    // A text without a number still returns 0, and value keeps the 3.25 it already held.
    EXPECT_EQ(device_config_getVcoSensitivity(&value, 1), 0);
    EXPECT_EQ(value, 3.25);
}

TEST_F(Codes, FileRoutines)
{
    const std::string path = root.at("/velmora/dev/test_value");
    char text[8];
    EXPECT_EQ(device_config_loadString(path.c_str(), text, sizeof text), -200);
    EXPECT_EQ(device_config_storeString(path.c_str(), "abc"), 0);
    EXPECT_EQ(root.read("/velmora/dev/test_value"), "abc");
    // Filled with 'x' so that the NUL after "abc" must come from the load.
    memset(text, 'x', sizeof text);
    EXPECT_EQ(device_config_loadString(path.c_str(), text, sizeof text), 0);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(device_config_storeString(path.c_str(), "0123456789"), 0);
    EXPECT_EQ(device_config_loadString(path.c_str(), text, sizeof text), 0);
    // Eight bytes leave room for seven characters and the NUL; the last three digits are dropped
    // without an error.
    EXPECT_STREQ(text, "0123456");

    uint32_t word = 0;
    char wide[16];
    // A binary read wants all its bytes: the file has 10 and 16 are asked for.
    EXPECT_EQ(device_config_loadBinary(path.c_str(), wide, sizeof wide), -200);  // fewer bytes
    EXPECT_EQ(device_config_storeBinary(path.c_str(), "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(device_config_loadBinary(path.c_str(), &word, 4), 0);
    // The bytes are taken in memory order, so on a little-endian machine the first one is the
    // lowest.
    EXPECT_EQ(word, 0x04030201u);
    EXPECT_EQ(device_config_storeString(root.at("/velmora/nofolder/x").c_str(), "a"), -200);
}

TEST_F(Codes, TuningValuesByIndex)
{
    EXPECT_EQ(device_config_storeVcoTuning(1.5f, 0), 0);
    EXPECT_EQ(device_config_storeVcoTuning(2.5f, 3), 0);
    EXPECT_EQ(device_config_storePhsDelay(0.25f, 0), 0);
    EXPECT_EQ(device_config_storeRfVcoTuneLimit(7.0, 2), 0);
    EXPECT_EQ(device_config_storeRefDat(0x11223344u), 0);
    EXPECT_TRUE(root.exists("/velmora/dev/vcotuning"));  // base alone at 0
    EXPECT_TRUE(root.exists("/velmora/dev/vcotuning3"));
    EXPECT_TRUE(root.exists("/velmora/dev/phsdelay0"));  // always indexed
    // Values are stored in binary: eight bytes for a double, four for a uint32_t.
    EXPECT_EQ(root.read("/velmora/dev/rfvcotunelimit2").size(), 8u);
    EXPECT_EQ(root.read("/velmora/dev/ref_dat").size(), 4u);
    float f = 0;
    EXPECT_EQ(device_config_loadVcoTuning(&f, 3), 0);
    EXPECT_EQ(f, 2.5f);
    double d = 0;
    EXPECT_EQ(device_config_loadRfVcoTuneLimit(&d, 2), 0);
    EXPECT_EQ(d, 7.0);
    uint32_t u = 0;
    EXPECT_EQ(device_config_loadRefDat(&u), 0);
    EXPECT_EQ(u, 0x11223344u);
    // Nothing was stored for this value, so the load fails.
    EXPECT_EQ(device_config_loadDDSClockPhase(&f, 1), -200);
}

TEST_F(Codes, NoiseSourceCalibrationText)
{
    char text[16];
    // On entry the size of the buffer, on return the length of the text, so it must be set again
    // before each call.
    size_t len = sizeof text;
    EXPECT_EQ(device_config_loadZRNSCalibration(text, &len), -200);
    EXPECT_EQ(device_config_storeZRNSCalibration("cal 1 2 3"), 0);
    len = sizeof text;
    EXPECT_EQ(device_config_loadZRNSCalibration(text, &len), 0);
    EXPECT_STREQ(text, "cal 1 2 3");
    EXPECT_EQ(len, 9u);
    // A text that does not fit the caller's buffer is not read at all.
    EXPECT_EQ(device_config_storeZRNSCalibration("0123456789abcdefXYZ"), 0);
    len = sizeof text;
    EXPECT_EQ(device_config_loadZRNSCalibration(text, &len), -200);
    EXPECT_STREQ(text, "");
    // The full length comes back even on failure; with the NUL this text needs 20 bytes, and 16
    // were offered.
    EXPECT_EQ(len, 19u);
}

}  // namespace

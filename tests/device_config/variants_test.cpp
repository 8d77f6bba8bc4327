// The predicates of the other product lines and older boards: every one in
// the name table, each test kind, the channel rule and the hand-written ones.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "tests/device_config/config_fixture.h"

namespace {

using Variants = ConfigTest;

// Serves as the base for changed codes and as the default sub-code. Positions count from 0 and
// include the dashes: 0 to 2, 4 to 12 and 14 to 17 are the characters that vary.
constexpr const char* zeroCode = "000-000000000-0000";

// A code with some positions changed.
std::string code(std::initializer_list<std::pair<int, char>> changes, std::string base = zeroCode)
{
    // For example, {12, 'Z'} gives 000-00000000Z-0000. Positions are not checked, so they must lie
    // within the base.
    for (auto [position, c] : changes)
        base[size_t(position)] = c;
    return base;
}

// One row of a predicate table. call is a plain function pointer: predicates without a channel fit
// directly, and the channel forms are wrapped in lambdas that capture nothing and have the channel
// written into them. sub is not used when subChannel is -1.
struct Case {
    std::string main;
    int subChannel;  // -1: every sub-code the default
    std::string sub;
    int (*call)();
    int expected;
    const char* what;
};

// Writes the main code and one sub-code (the others the default) into the
// code files and reads them.
void useCodes(TempRoot& root, const std::string& main, int subChannel, const std::string& sub)
{
    // The combined file has the main code on its first line, followed by one SNCH line per
    // channel. A subChannel of -1 matches no channel, so all of them get the default code.
    std::string all = main + "\n";
    for (int i = 0; i < DEVICE_CONFIG_CHANNELS; i++)
        all += "SNCH" + std::to_string(i) + "-" + (i == subChannel ? sub : zeroCode) + "\n";
    root.write("/velmora/dev/sn", main);
    root.write("/velmora/dev/sn_all", all);
    // The predicates answer from the codes read here, so both files have to be written first.
    device_config_readSN();
}

TEST_F(Variants, NameTableHoldsEveryPredicateOnce)
{
    std::set<std::string> listed;
    for (size_t i = 0; i < device_config_predicateCount; i++) {
        const PredicateEntry& e = device_config_predicates[i];
        // insert reports false for a name that is already in the set, which is how a duplicate
        // entry is found.
        EXPECT_TRUE(listed.insert(e.name).second) << e.name;
        // Exactly one of the two pointers must be set. The loop further down relies on it when it
        // calls channel because plain is null.
        EXPECT_NE(e.plain == nullptr, e.channel == nullptr) << e.name;
    }
    auto expect = [&](const char* name, bool channel) {
        auto it = listed.find(name);
        // ASSERT_NE returns from the lambda alone. That is enough to keep the search below from
        // dereferencing the end of the table, and the remaining names are still checked.
        ASSERT_NE(it, listed.end()) << name;
        const PredicateEntry& e =
            *std::find_if(device_config_predicates, device_config_predicates + device_config_predicateCount,
                          [&](const PredicateEntry& p) { return strcmp(p.name, name) == 0; });
        EXPECT_EQ(e.channel != nullptr, channel) << name;
    };
    size_t count = 0;
// The .def files are included as lists: each entry expands to a check of its name and form and
// adds one to count. A predicate added to a .def file is therefore covered without a change here.
#define CODE_PREDICATE(name, ...) expect("device_config_" #name, false), count++;
#include "device/device_config_predicates.def"
#undef CODE_PREDICATE
#define VARIANT(name, ...) expect("device_config_" #name, false), count++;
#define VARIANT_CH(name, ...) expect("device_config_" #name, true), count++;
#include "device/device_config_variants.def"
#undef VARIANT
#undef VARIANT_CH
    // Every listed name was found above, so equal counts mean that the table holds no further
    // entries. The lower bound catches lists that expand to little or nothing, for which equality
    // would prove little.
    EXPECT_EQ(device_config_predicateCount, count);
    EXPECT_GT(count, 280u);

    // Each is callable and answers 1 or 0, on a plain code and on one that
    // sends every position to the sub-codes.
    for (const std::string& c : {std::string(fixtureSn), std::string("ZZZ-ZZZZZZZZZ-ZZZZ"), std::string("1")}) {
        useCodes(root, c, 4, "1A1-4A9TTT3BV-2626");
        for (size_t i = 0; i < device_config_predicateCount; i++) {
            const PredicateEntry& e = device_config_predicates[i];
            int r = e.plain ? e.plain() : e.channel(4);
            EXPECT_TRUE(r == 0 || r == 1) << e.name << " " << c;
            if (e.channel) {
                // Channel numbers just outside 0 to 7 have to answer 0 whatever the codes say.
                EXPECT_EQ(e.channel(-1), 0) << e.name;
                EXPECT_EQ(e.channel(8), 0) << e.name;
            }
        }
    }
}

TEST_F(Variants, EachTestKind)
{
    // Each row gives the main code, the channel with its own sub-code, the predicate, the expected
    // answer and a label for failures. Shortened codes place the terminating NUL at the position
    // under test: 000-000 has seven characters, so position 7 is NUL. Ranges go by character code,
    // where ':' to '@' lie between '9' and 'A'. That is why '@' is still inside a range that
    // starts at '2' and 'A' is not.
    const Case cases[] = {
        // AnyOf and the 'Z' that every model letter test reads as itself
        {"1Z0-000000000-0000", -1, "", device_config_isKeldXXG, 1, "KELD any model"},
        {"1C0-000000000-0000", -1, "", device_config_isKeldXXG, 1, "KELD 20G"},
        {"1F0-000000000-0000", -1, "", device_config_isKeldXXG, 0, "not KELD"},
        // Channel form: 'Z' in the main code reads the sub-code
        {"1A0-000Z00000-0000", 2, "000-000100000-0000", [] { return device_config_uses_KELDXXG_OUT_1A(2); }, 1,
         "sub-code 2"},
        {"1A0-000Z00000-0000", 2, "000-000100000-0000", [] { return device_config_uses_KELDXXG_OUT_1A(3); }, 0,
         "default sub-code's 0, not the main Z"},
        {"1A0-000Z00000-0000", 2, "000-000100000-0000", [] { return device_config_uses_KELDXXG_OUT_1A(8); }, 0,
         "no channel 8"},
        {"1A0-000100000-0000", 2, "000-000200000-0000", [] { return device_config_uses_KELDXXG_OUT_1A(2); }, 1,
         "no Z: the main code"},
        // The 'Z' looked for at another position
        {"1Z0-000000000-0000", 3, "C00-000000000-0000", [] { return device_config_isFenno(3); }, 1,
         "FENNO sub-code"},
        {"CZ0-000000000-0000", -1, "", [] { return device_config_isFenno(3); }, 0, "FENNO: Z at 1 reads sub-code"},
        {"C10-000000000-0000", -1, "", [] { return device_config_isFenno(3); }, 1, "FENNO main code"},
        {code({{12, 'Z'}}), 1, code({{11, '5'}}), [] { return device_config_usesKELD_OptionVOJ(1); }, 1,
         "VOJ: Z at 12 reads 11 of the sub-code"},
        {code({{12, 'Z'}, {11, '5'}}), 1, zeroCode, [] { return device_config_usesKELD_OptionVOJ(1); }, 0,
         "VOJ: the sub-code's 11"},
        // Set: membership, true on NUL
        {"100-0000000", -1, "", device_config_usesOptionVoj, 1, "VOJ on NUL"},
        {code({{11, '3'}}), -1, "", device_config_usesOptionVoj, 0, "VOJ 3"},
        {"110-0", -1, "", device_config_usesOptionPulseTrains, 1, "pulse trains on NUL at 5"},
        {"110-0B", -1, "", device_config_usesOptionPulseTrains, 1, "pulse trains"},
        {"110-03", -1, "", device_config_usesOptionPulseTrains, 0, "pulse trains: 3 at 5"},
        // Range, inclusive, false on NUL
        {code({{7, ':'}}), -1, "", device_config_usesHESKO20G_OUT_1BTO, 1, "':' in 2 ... @"},
        {code({{7, '@'}}), -1, "", device_config_usesHESKO20G_OUT_1BTO, 1, "'@' in 2 ... @"},
        {code({{7, 'A'}}), -1, "", device_config_usesHESKO20G_OUT_1BTO, 0, "'A' past @"},
        {code({{7, '2'}}), -1, "", device_config_usesHESKO20G_OUT_1CTO, 0, "'2' before 3"},
        {"000-000", -1, "", device_config_usesHESKO20G_OUT_1BTO, 0, "range on NUL"},
        // Below, false on NUL
        {code({{7, 'L'}}), -1, "", [] { return device_config_uses_KELD40G_OUT_NOPE_1CorOlder(0); }, 1, "L < M"},
        {code({{7, 'M'}}), -1, "", [] { return device_config_uses_KELD40G_OUT_NOPE_1CorOlder(0); }, 0, "M"},
        {"000-000", -1, "", [] { return device_config_uses_KELD40G_OUT_NOPE_1CorOlder(0); }, 0, "below on NUL"},
        // Above; "'A' or above"
        {code({{7, 'A'}}), -1, "", [] { return device_config_uses_KELD20G_OUT_2AorNewer(0); }, 1, "A or above"},
        {code({{7, '9'}}), -1, "", [] { return device_config_uses_KELD20G_OUT_2AorNewer(0); }, 0, "9"},
        // Two tests joined by "and"
        {"1A0-000000000-0000", -1, "", device_config_is_HESKO, 1, "HESKO A"},
        {"AH0-000000000-0000", -1, "", device_config_is_HESKO, 1, "HESKO H"},
        {"AI0-000000000-0000", -1, "", device_config_is_HESKO, 0, "not HESKO: I"},
        {"2A0-000000000-0000", -1, "", device_config_is_HESKO, 0, "not HESKO: family"},
        {"4", -1, "", device_config_isVantoXXG, 1, "VANTO on NUL at 1"},
        {"450-000000000-0000", -1, "", device_config_isVantoXXG, 0, "VANTO 5"},
        {code({{6, '9'}, {8, 'B'}}), -1, "", device_config_usesDdsDivAndOutDiv, 1, "DDS div"},
        {code({{6, '8'}, {8, 'B'}}), -1, "", device_config_usesDdsDivAndOutDiv, 0, "DDS div: 8 at 6"},
        {code({{0, '2'}, {10, '0'}}), -1, "", device_config_hasInternalRef, 0, "TOLV without reference"},
        {code({{0, '5'}, {10, 'G'}}), -1, "", device_config_hasInternalRef, 1, "TOLV with reference"},
        {code({{0, '1'}, {10, 'G'}}), -1, "", device_config_hasInternalRef, 0, "not TOLV"},
        // FamilyOf
        {code({{0, '2'}, {10, '9'}}), -1, "", device_config_usesTOLV_IS_2B, 1, "IS 2B"},
        {code({{0, '6'}, {10, '9'}}), -1, "", device_config_usesTOLV_IS_2B, 0, "IS 2B, other family"},
        // Position 6 '4' is the newer TOLV3500 board
        {code({{6, '4'}}), -1, "", device_config_usesTOLV3500_ALG_1ForNewer, 1, "ALG 1F"},
        {code({{6, '5'}}), -1, "", device_config_usesTOLV3500_ALG_1ForNewer, 0, "not ALG 1F"},
    };
    for (const Case& c : cases) {
        // The codes are written and read anew for each row, so no row depends on the one before
        // it.
        useCodes(root, c.main, c.subChannel, c.sub);
        EXPECT_EQ(c.call(), c.expected) << c.what << ": " << c.main;
    }
}

TEST_F(Variants, WrittenOutPredicates)
{
    // These rows cover predicates that combine several conditions, and they often come in pairs
    // that differ in one character. Unit number 2626 matches while 26260 does not, so the
    // comparison runs to the end of the code. Where a number is compared, 4 at position 16 makes
    // unit 0040, which is accepted, and 1 at position 17 makes it 0041, which is not.
    const Case cases[] = {
        // Negation that fails on NUL too
        {"9A0-00000000", -1, "", device_config_usesTRESKA22_useInternalRef, 0, "code ends at 12"},
        {"9A0-000000001", -1, "", device_config_usesTRESKA22_useInternalRef, 1, "1 at 12"},
        {"9A0-000000005", -1, "", device_config_usesTRESKA22_useInternalRef, 0, "5 at 12"},
        // Unit number as text, to the end of the code
        {"1A1-000000000-2626", -1, "", device_config_usesHESKO_Mg37022aMode, 1, "2626"},
        {"1A1-000000000-26260", -1, "", device_config_usesHESKO_Mg37022aMode, 0, "26260"},
        {"1A1-000000000-2626", -1, "", device_config_usesHESKO_OptionMOD, 1, "MOD by unit"},
        {"1A1-000000000-1612", -1, "", device_config_usesHESKO_ALT_CALFILENAME, 1, "1612"},
        {"1A1-000000000", -1, "", device_config_usesHESKO_ALT_CALFILENAME, 0, "no unit number"},
        // Whole codes
        {"121-227470500-0381", -1, "", device_config_ignoreOvertemperature, 1, "the one unit"},
        {"121-227470500-0382", -1, "", device_config_ignoreOvertemperature, 0, "another unit"},
        {"121-227470500-03810", -1, "", device_config_ignoreOvertemperature, 0, "longer code"},
        {"911-0M2000022-0026", -1, "", device_config_usesSELVIR_OUT_1A_fast, 0, "SELVIR exception"},
        {"911-0M2000022-0027", -1, "", device_config_usesSELVIR_OUT_1A_fast, 1, "SELVIR 2 at 6"},
        {"421-4396D1702-0908", -1, "", device_config_isVantoXXG_9khz, 1, "9 kHz unit"},
        {code({{12, 'B'}}), -1, "", device_config_isVantoXXG_9khz, 1, "9 kHz by option"},
        {"111-433600000-0848", -1, "", device_config_usesWidebandFM, 1, "wideband unit"},
        // "or" forms
        {code({{12, '5'}}), -1, "", device_config_usesCommonRfEnable, 0, "common reference"},
        {code({{12, '4'}, {5, 'A'}}), -1, "", device_config_usesCommonRfEnable, 0, "dual with FS"},
        {code({{12, '4'}, {5, '0'}}), -1, "", device_config_usesCommonRfEnable, 1, "dual without FS"},
        {"1H0-000000000-0000", -1, "", device_config_usesHESKO_OptionLN, 1, "LN by model"},
        {code({{12, 'V'}}), -1, "", device_config_usesHESKO_OptionLN, 1, "LN by option"},
        {code({{7, 'H'}}), -1, "", device_config_usesHESKO_OptionFILT, 1, "FILT at 7"},
        {code({{0, '6'}, {1, '4'}, {6, '8'}}), -1, "", device_config_usesHESKO_OptionFILT, 1, "FILT PORVA170"},
        {code({{0, '1'}, {1, '4'}, {6, '8'}}), -1, "", device_config_usesHESKO_OptionFILT, 0, "FILT not PORVA170"},
        {code({{12, '2'}}), -1, "", device_config_usesSELVIRXX_OptionFcp, 1, "FCP at 12"},
        {code({{12, '9'}, {11, '3'}}), -1, "", device_config_usesSELVIRXX_OptionFcp, 1, "FCP at 11"},
        {code({{12, '9'}, {11, '9'}}), -1, "", device_config_usesSELVIRXX_OptionFcp, 0, "no FCP"},
        // VANTO or HESKO decide where NP is read
        {code({{0, '1'}, {1, '2'}, {12, '8'}}), -1, "", device_config_usesOptionNp, 1, "NP on VANTO"},
        {code({{0, '1'}, {1, '2'}, {8, '1'}}), -1, "", device_config_usesOptionNp, 0, "VANTO ignores 8"},
        {code({{0, '1'}, {1, 'B'}, {8, '1'}}), -1, "", device_config_usesOptionNp, 1, "NP on HESKO"},
        {code({{0, 'C'}}), -1, "", device_config_usesOptionAvioIdent, 1, "FENNO"},
        {code({{12, '1'}, {5, 'B'}}), -1, "", device_config_usesOptionAvioIdent, 1, "AVIO by option"},
        // PORVA170 decides where the reference board is read
        {code({{0, '6'}, {1, '4'}, {6, '4'}, {7, '3'}}), -1, "", device_config_uses_KELDXXG_REF_ULN_2B, 1, "at 7"},
        {code({{6, '3'}}), -1, "", device_config_uses_KELDXXG_REF_ULN_2B, 1, "at 6"},
        {code({{0, '1'}, {1, 'A'}, {6, '3'}}), -1, "", device_config_uses_KELDXXG_REF_ULN, 0, "HESKO: none"},
        {code({{6, '0'}}), -1, "", device_config_uses_KELDXXG_REF, 1, "not PORVA170"},
        {code({{0, '6'}, {1, '4'}, {6, '4'}, {7, '0'}}), -1, "", device_config_uses_KELDXXG_REF, 0, "PORVA 0 at 7"},
        {code({{0, '6'}, {1, '4'}, {6, '4'}, {7, '1'}}), -1, "", device_config_uses_KELDXXG_REF, 1, "PORVA 1 at 7"},
        {code({{0, '3'}, {1, '4'}, {6, '5'}}), -1, "", device_config_uses_PORVA170_OUT_1BTO, 1, "1B or newer"},
        {code({{0, '3'}, {1, '4'}, {6, '3'}}), -1, "", device_config_uses_PORVA170_OUT_1BTO, 0, "1A2"},
        {code({{0, '3'}, {1, '4'}, {6, '3'}}), -1, "", device_config_uses_PORVA170_1A2, 1, "1A2"},
        // The main code needs both tests, a sub-code either
        {code({{7, '4'}, {15, '4'}}), -1, "", [] { return device_config_uses_KELDXXG_OUT_1C_new(0); }, 1, "both"},
        {code({{7, '4'}, {15, '3'}}), -1, "", [] { return device_config_uses_KELDXXG_OUT_1C_new(0); }, 0, "one"},
        {code({{7, 'Z'}}), 5, code({{15, '4'}}), [] { return device_config_uses_KELDXXG_OUT_1C_new(5); }, 1,
         "sub-code: unit only"},
        {code({{7, 'Z'}}), 5, code({{7, '4'}}), [] { return device_config_uses_KELDXXG_OUT_1C_new(5); }, 1,
         "sub-code: board only"},
        {code({{7, 'Z'}}), 5, zeroCode, [] { return device_config_uses_KELDXXG_OUT_1C_new(5); }, 0,
         "sub-code: neither"},
        // Unit number as a number with a channel test
        {code({{9, 'Z'}, {16, '4'}}), 1, code({{9, '2'}}), [] { return device_config_uses_DRESK_OptionPE4asDefault(1); },
         1, "unit 40"},
        {code({{9, 'Z'}, {16, '4'}, {17, '1'}}), 1, code({{9, '2'}}),
         [] { return device_config_uses_DRESK_OptionPE4asDefault(1); }, 0, "unit 41"},
        {code({{9, 'Z'}}), 1, code({{9, '1'}}), [] { return device_config_uses_DRESK_OptionPE4asDefault(1); }, 0,
         "upconverter 1A"},
        // Built on the VOJ channel test
        {code({{12, 'Z'}}), 6, code({{11, '4'}, {12, '1'}}), [] { return device_config_usesKELD_OptionFS(6); }, 1,
         "FS by VOJ"},
        {code({{12, 'Z'}}), 6, code({{12, 'A'}}), [] { return device_config_usesKELD_OptionFS(6); }, 1, "FS at 12"},
        {code({{12, 'Z'}}), 6, code({{12, '1'}}), [] { return device_config_usesKELD_OptionFS(6); }, 0, "no FS"},
    };
    for (const Case& c : cases) {
        useCodes(root, c.main, c.subChannel, c.sub);
        // The label and the main code are added to the message because all rows fail at this same
        // statement.
        EXPECT_EQ(c.call(), c.expected) << c.what << ": " << c.main;
    }
}

TEST_F(Variants, SysrefFrequency)
{
    // The first character decides: C and 8 give 1953125 Hz, while 2 gives 1562500 Hz. With Z at
    // position 1 the first character of sub-code 0 is used instead. CZ0 with a sub-code starting
    // in 1 therefore gives 1562500, although C in the main code alone would give the higher value.
    const struct {
        std::string main;
        std::string sub0;
        int64_t hz;
    } cases[] = {
        {"C00-000000000-0000", zeroCode, 1953125},
        {"800-000000000-0000", zeroCode, 1953125},
        {"200-000000000-0000", zeroCode, 1562500},
        {"1Z0-000000000-0000", "800-000000000-0000", 1953125},
        {"CZ0-000000000-0000", "100-000000000-0000", 1562500},
    };
    for (const auto& c : cases) {
        // The sub-code goes to channel 0, the one this frequency is taken from.
        useCodes(root, c.main, 0, c.sub0);
        EXPECT_EQ(device_config_getSysrefFrequencyHz(), c.hz) << c.main;
    }
}

TEST_F(Variants, PredicatesThatPrint)
{
    const struct {
        const char* unit;
        // The neighbours 0729, 0731 and 0887 must answer 0, which shows that single units are
        // meant and not a range from 0730 to 0900.
        int limited;
    } units[] = {{"0730", 1}, {"0900", 1}, {"0888", 1}, {"0729", 0}, {"0887", 0}, {"0731", 0}};
    // Debug output goes to stdout while these are set, and the printed text is part of what is
    // checked here.
    debugEnabled = 1;
    debugTarget = 0;
    for (const auto& u : units) {
        // The codes are read before the capture starts, so anything printed while reading them
        // stays out of the compared text.
        useCodes(root, std::string("1A0-000000000-") + u.unit, -1, "");
        testing::internal::CaptureStdout();
        int r = device_config_usesKELD_limitedVCO();
        // The capture ends before the checks, because googletest prints failures to stdout and
        // they would otherwise land in the captured text.
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, u.limited) << u.unit;
        EXPECT_EQ(out, u.limited ? "TRUE\n" : "FALSE\n") << u.unit;
    }

    // Unit 0015 is the last one to count as 1A, and it prints nothing. The next unit, 0016,
    // answers 0 and prints its version.
    useCodes(root, "5A0-000000000-0015", -1, "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(device_config_isDRESK_OptionFCP_1A(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    useCodes(root, "5A0-000000000-0016", -1, "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(device_config_isDRESK_OptionFCP_1A(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FCP Version 1B\n");
    // Both switches are global, so they are put back by hand for the tests that follow.
    debugEnabled = 0;
    debugTarget = 1;
}

}  // namespace

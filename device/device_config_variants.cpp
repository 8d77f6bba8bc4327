// The hardware-variant predicates of the other product lines and of older
// analyser boards: the rows of device_config_variants.def, the few that fit
// no row, and the name table of every predicate.
#include <cstdlib>
#include <cstring>

#include "core/zrdebug.h"
#include "device/device_config.h"

namespace {
// Counted from 0, so in 911-0M2000022-0026 position 12 is the last '2' of the middle group, 13 the
// second dash and 14 to 17 the unit number 0026.
constexpr int unitNumberPosition = 14;
constexpr int unitNumberDigits = 4;

// Guards every per-channel row here: an argument outside 0 to DEVICE_CONFIG_CHANNELS - 1 gives 0.
// Without the lower bound, -1 would reach device_config_testCode, where it means the main code.
int channelTest(const CodePredicate& row, int a)
{
    return a >= 0 && a < DEVICE_CONFIG_CHANNELS ? device_config_testCode(row, a) : 0;
}

// One test of the main code, for the predicates written out below.
bool at(int position, CodeTest test, const char* chars)
{
    // The cast is needed because braces refuse to narrow an int that is no constant; position must
    // therefore fit 0 to 255. The row has no name and leaves its later fields at their defaults.
    return device_config_testCode({nullptr, uint8_t(position), test, chars}, -1) != 0;
}

// Compares the whole code, so one that merely begins with the given text does not match.
bool isCode(const char* code)
{
    return strcmp(device_config_sn, code) == 0;
}

// The unit number as text: from its position to the end of the code ("" for
// a code that ends before it).
const char* unitText(void)
{
    // The length test keeps the pointer from landing beyond the terminator. The text keeps its
    // leading zeros and all that follows the four positions, so callers must compare with "0015",
    // not "15".
    return strlen(device_config_sn) > size_t(unitNumberPosition) ? device_config_sn + unitNumberPosition : "";
}

// The unit number as a number: its four positions (fewer where the code ends
// there) read as strtol reads them in base 10; 0 without digits.
long unitNumber(void)
{
    // One element more than the digits, all zero, so strtol finds a terminator even when four
    // characters are copied.
    char digits[unitNumberDigits + 1] = {};
    for (int i = 0; i < unitNumberDigits && device_config_sn[unitNumberPosition + i] != 0; i++)
        digits[i] = device_config_sn[unitNumberPosition + i];
    // Base 10 is fixed so that a leading zero does not mean octal: "0026" gives 26. Reading stops
    // at the first character that is no digit, so "00A6" gives 0.
    return strtol(digits, nullptr, 10);
}

// PORVA170 with one character of the output board at position 6.
int porva170Output(const char* chars)
{
    return device_config_is_PORVA170() && at(6, CodeTest::AnyOf, chars) ? 1 : 0;
}

// The reference board: position 7 on the PORVA170, else position 6.
int referenceBoard(CodeTest test, const char* chars)
{
    // On the PORVA170 position 6 already names the output board, see porva170Output, so the
    // reference board moves one position on.
    return at(device_config_is_PORVA170() ? 7 : 6, test, chars) ? 1 : 0;
}
}  // namespace

// ---- the rows

#define VARIANT(name, pos, test, chars)                                                     \
    int device_config_##name(void)                                                          \
    {                                                                                       \
        static constexpr CodePredicate row{"device_config_" #name, pos, CodeTest::test, chars}; \
        return device_config_testCode(row, -1);                                             \
    }
// As VARIANT, with a second position and test in the same row; how the two combine is up to
// device_config_testCode.
#define VARIANT_AND(name, pos, test, chars, pos2, test2, chars2)                                         \
    int device_config_##name(void)                                                                       \
    {                                                                                                    \
        static constexpr CodePredicate row{"device_config_" #name, pos, CodeTest::test, chars, pos2,   \
                                           CodeTest::test2, chars2};                                     \
        return device_config_testCode(row, -1);                                                          \
    }
// The per-channel form goes through channelTest, so a bad channel number gives 0 and never tests
// the main code.
#define VARIANT_CH(name, pos, test, chars)                                                  \
    int device_config_##name(int a)                                                         \
    {                                                                                       \
        static constexpr CodePredicate row{"device_config_" #name, pos, CodeTest::test, chars}; \
        return channelTest(row, a);                                                         \
    }
// zpos is the last field of the row, so the fields of the unused second test are filled with
// neutral values to reach it.
#define VARIANT_CH_Z(name, zpos, pos, test, chars)                                                         \
    int device_config_##name(int a)                                                                        \
    {                                                                                                      \
        static constexpr CodePredicate row{"device_config_" #name, pos, CodeTest::test, chars, 0,        \
                                           CodeTest::None, nullptr, zpos};                                 \
        return channelTest(row, a);                                                                        \
    }
// Expands to nothing in this pass: these predicates have bodies further down, and generating them
// here as well would define them twice.
#define VARIANT_HAND(name)
#define VARIANT_HAND_CH(name)
#include "device/device_config_variants.def"
#undef VARIANT
#undef VARIANT_AND
#undef VARIANT_CH
#undef VARIANT_CH_Z
#undef VARIANT_HAND
#undef VARIANT_HAND_CH

// In hertz; both values are whole numbers, so the integer result loses nothing. Only index 0 is
// asked.
int64_t device_config_getSysrefFrequencyHz(void)
{
    return device_config_isFenno(0) ? 1953125 : 1562500;
}

// ---- analog, DDS, output and reference boards

int device_config_uses_PORVA170_OUT(void)
{
    // '3' is left out: such a board answers 0 here and is found only by
    // device_config_uses_PORVA170_1A2.
    return porva170Output("245678");
}

// From here to the predicate for '8' each function takes a single character of position 6, so at
// most one of them holds for a code.
int device_config_uses_PORVA170_OUT_1A(void)
{
    return porva170Output("2");
}

int device_config_uses_PORVA170_1A2(void)
{
    return porva170Output("3");
}

int device_config_uses_PORVA170_OUT_1B(void)
{
    return porva170Output("4");
}

int device_config_uses_PORVA170_OUT_FILT_1B(void)
{
    return porva170Output("5");
}

int device_config_uses_PORVA170_OUT_2A(void)
{
    return porva170Output("6");
}

int device_config_uses_PORVA170_OUT_1B_VCO_limited(void)
{
    return porva170Output("7");
}

int device_config_uses_PORVA170_OUT_FILT_1B_VCO_limited(void)
{
    return porva170Output("8");
}

int device_config_uses_PORVA170_OUT_1BTO(void)
{
    // The family test of uses_PORVA170_OUT comes first, so '3' and characters outside its set give
    // 0 whatever the last test says.
    return device_config_is_PORVA170() && device_config_uses_PORVA170_OUT() && at(6, CodeTest::Above, "3") ? 1 : 0;
}

int device_config_usesSELVIR_OUT_1A_fast(void)
{
    // This unit has '2' at position 6 and would pass the test below, so it must be taken out
    // first.
    if (isCode("911-0M2000022-0026"))
        return 0;
    return at(6, CodeTest::Set, "2") ? 1 : 0;
}

int device_config_uses_KELDXXG_REF_ULN(void)
{
    // Only this predicate leaves the HESKO out; the 2A, 2B and 2C predicates below do not ask for
    // the family.
    if (device_config_is_HESKO())
        return 0;
    return referenceBoard(CodeTest::Above, "1");
}

int device_config_uses_KELDXXG_REF_ULN_2A(void)
{
    return referenceBoard(CodeTest::AnyOf, "2");
}

int device_config_uses_KELDXXG_REF_ULN_2B(void)
{
    return referenceBoard(CodeTest::AnyOf, "3");
}

int device_config_uses_KELDXXG_REF_ULN_2C(void)
{
    return referenceBoard(CodeTest::AnyOf, "4");
}

int device_config_uses_KELDXXG_REF(void)
{
    if (device_config_is_HESKO())
        return 0;
    if (!device_config_is_PORVA170())
        return 1;
    // On a PORVA170 the output board must be one of "245678" and position 7 must not be '0'. All
    // other units except the HESKO have answered 1 by now.
    return device_config_uses_PORVA170_OUT() && device_config_codeAt(7, -1) != '0' ? 1 : 0;
}

// ---- output boards

// The main code needs both the board and the unit number; a channel's
// sub-code either of them.
int device_config_uses_KELDXXG_OUT_1C_new(int a)
{
    // Must come before the reads below, since a channel of -1 selects the main code in
    // device_config_codeAt.
    if (a < 0 || a >= DEVICE_CONFIG_CHANNELS)
        return 0;
    bool board = device_config_codeAt(7, a) == '4';
    // In a main code position 15 is the second digit of the unit number: 0399 fails, 0400 passes.
    // The cast keeps characters from 0x80 up from comparing as negative.
    bool unit = static_cast<unsigned char>(device_config_codeAt(15, a, 7)) > '3';
    if (device_config_sn[7] == 'Z')
        return board || unit ? 1 : 0;
    return board && unit ? 1 : 0;
}

int device_config_uses_DRESK_OptionPE4asDefault(int a)
{
    static constexpr CodePredicate upconverter{"upconverter", 9, CodeTest::AnyOf, "02"};
    // Unit 0040 still qualifies, 0041 does not. A unit number without digits reads as 0 and so
    // passes this half.
    return unitNumber() <= 40 && channelTest(upconverter, a) ? 1 : 0;
}

// ---- options

int device_config_usesCommonRfEnable(void)
{
    if (at(12, CodeTest::AnyOf, "5"))
        return 0;
    // '4' at position 12 switches the common enable off only together with one of these characters
    // at position 5; with another one there the result stays 1.
    if (at(12, CodeTest::AnyOf, "4") && at(5, CodeTest::AnyOf, "A4BC"))
        return 0;
    return 1;
}

int device_config_usesOptionAvioIdent(void)
{
    if (device_config_isFenno(0))
        return 1;
    return at(12, CodeTest::AnyOf, "1") && at(5, CodeTest::AnyOf, "A4BC") ? 1 : 0;
}

int device_config_usesHESKO_OptionLN(void)
{
    // Read as base-32 digits (0 to 9, then A to V), these characters are those with bit 0 set: 'B'
    // is 11, 'L' is 21.
    return at(1, CodeTest::AnyOf, "H") || at(12, CodeTest::AnyOf, "13579BDFHJLNPRTV") ? 1 : 0;
}

int device_config_usesHESKO_OptionFILT(void)
{
    // '5' and '8' are the two FILT output boards above. A PORVA170 with another output board still
    // gets the test of position 7.
    if (device_config_is_PORVA170() && at(6, CodeTest::AnyOf, "58"))
        return 1;
    return at(7, CodeTest::AnyOf, "DH") ? 1 : 0;
}

int device_config_usesHESKO_OptionMOD(void)
{
    if (strcmp(unitText(), "2626") == 0 || device_config_is_PORVA170())
        return 1;
    // As base-32 digits these are the characters with bit 2 set. 'L' (21 = 16 + 4 + 1) is
    // therefore both here and in the set of usesHESKO_OptionLN.
    return at(12, CodeTest::AnyOf, "C4567DEFKLMNSTUV") ? 1 : 0;
}

int device_config_usesOptionNp(void)
{
    // The first family decides alone: a VantoXXG never reaches the HESKO test of position 8.
    if (device_config_isVantoXXG())
        return at(12, CodeTest::Set, "8B") ? 1 : 0;
    return device_config_is_HESKO() && at(8, CodeTest::Set, "1") ? 1 : 0;
}

int device_config_usesKELD_OptionFS(int a)
{
    static constexpr CodePredicate fs{"KELD FS", 12, CodeTest::Set, "02789AHIJKLMRSTUW"};
    return device_config_usesKELD_OptionVOJ(a) || channelTest(fs, a) ? 1 : 0;
}

// Neither '2', '5' nor the end of the code.
int device_config_usesTRESKA22_useInternalRef(void)
{
    return at(12, CodeTest::Set, "25") ? 0 : 1;
}

int device_config_usesSELVIRXX_OptionFcp(void)
{
    return at(12, CodeTest::Set, "2") || at(11, CodeTest::Set, "23") ? 1 : 0;
}

int device_config_usesOptionPulseTrains(void)
{
    // All three positions must fit. 421-4396D1702-0908 passes the first two but has '3' at
    // position 5, so the result is 0.
    return at(0, CodeTest::Set, "14A") && at(1, CodeTest::Set, "12456789") &&
                   at(5, CodeTest::Set, "4ABCDEFGHIJKLMNOPQRSTUVWXYZ")
               ? 1
               : 0;
}

// ---- single units

int device_config_ignoreOvertemperature(void)
{
    return isCode("121-227470500-0381") ? 1 : 0;
}

int device_config_usesWidebandFM(void)
{
    // The named unit has '0' at position 12, so the option test alone would miss it.
    return isCode("111-433600000-0848") || at(12, CodeTest::AnyOf, "6") ? 1 : 0;
}

int device_config_no1710pulm(void)
{
    return isCode("121-43D6D0710-0825") ? 1 : 0;
}

int device_config_isVantoXXG_9khz(void)
{
    // These two have '0' and '2' at position 12, which the set below does not hold, so they are
    // named one by one.
    if (isCode("121-213550500-0096") || isCode("421-4396D1702-0908"))
        return 1;
    return at(12, CodeTest::AnyOf, "7AB") ? 1 : 0;
}

int device_config_usesHESKO_ALT_CALFILENAME(void)
{
    return strcmp(unitText(), "1612") == 0 ? 1 : 0;
}

int device_config_usesHESKO_Mg37022aMode(void)
{
    return strcmp(unitText(), "2626") == 0 ? 1 : 0;
}

int device_config_isDRESK_OptionFCP_1A(void)
{
    if (strcmp(unitText(), "0015") == 0)
        return 1;
    // Printed on each call that answers 0, not once per run.
    printd("FCP Version 1B\n");
    return 0;
}

int device_config_usesKELD_limitedVCO(void)
{
    long unit = unitNumber();
    // 730 is a single unit, 888 the start of an open range: 887 is not limited. A unit number
    // without digits reads as 0 and is not limited either.
    bool limited = unit == 730 || unit >= 888;
    printd(limited ? "TRUE\n" : "FALSE\n");
    return limited ? 1 : 0;
}

// ---- the name table: the analyser's predicates, then the others

const PredicateEntry device_config_predicates[] = {
#define CODE_PREDICATE(name, pos, test, chars) {"device_config_" #name, device_config_##name, nullptr},
#include "device/device_config_predicates.def"
#undef CODE_PREDICATE
#define VARIANT(name, ...) {"device_config_" #name, device_config_##name, nullptr},
#define VARIANT_CH(name, ...) {"device_config_" #name, nullptr, device_config_##name},
#include "device/device_config_variants.def"
#undef VARIANT
#undef VARIANT_CH
};
// Follows the two .def files by itself. Each row has one of its two function pointers set, the
// second for per-channel predicates, so a reader of the table must check which one is null.
const size_t device_config_predicateCount = sizeof device_config_predicates / sizeof device_config_predicates[0];

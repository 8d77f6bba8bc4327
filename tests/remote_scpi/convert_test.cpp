// Numbers from SCPI text: the exact decimal path, units, integers, power,
// and the answer formatters.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/scpi_units.h"

namespace {
// The selected power unit is one global: every test leaves it unselected.
struct PowerUnitReset {
    // A destructor also runs when an ASSERT leaves the test early, so a chosen unit cannot leak
    // into the next test. While selected is null, powers are in dBmW.
    ~PowerUnitReset() { unitPower.selected = nullptr; }
};

// Gives the standard text, or an empty string on error, so a buffer left half written is not
// compared; the code goes out through rc when the caller wants it. The input is copied because the
// converter takes a writable char*.
std::string stdText(const std::string& in, const ScpiUnitTable* table, int* rc = nullptr)
{
    std::string text = in;
    char out[SCPI_STDSTR_SIZE] = "";
    int type = 0, logExponent = 0;
    int r = scpi_str2stddecstr(text.data(), out, &type, table, &logExponent, 0);
    if (rc)
        *rc = r;
    return r ? "" : out;
}

// Fills an expected text with zeros up to the full length that the converter writes, so the rows
// can stay short.
std::string padded(std::string s)
{
    s.resize(SCPI_STDSTR_LEN, '0');
    return s;
}
}  // namespace

// The standard text is a sign, the integer digits without leading zeros, a point, and decimals
// filled up with zeros. The exponent is worked in by moving the point, so 1.5e3 becomes "+1500."
// and 1E-2 becomes "+.01". A zero integer part is left empty.
TEST(DecimalPath, StandardTextOfTypicalNumbers)
{
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"12.5", padded("+12.5")},
        {"0.001", padded("+.001")},
        {"1.5e3", padded("+1500.")},
        {"-0.05", padded("-.05")},
        {"+007.50", padded("+7.5")},
        {"1E-2", padded("+.01")},
        {"5", padded("+5.")},
        {"0", padded("+.")},
        {"0e99", padded("+.")},  // zero is zero whatever its exponent
        {"1 ", padded("+1.")},
    };
    for (const Case& c : cases) {
        int rc = -1;
        EXPECT_EQ(stdText(c.in, nullptr, &rc), c.out) << c.in;
        EXPECT_EQ(rc, 0) << c.in;
    }
    int rc = 0;
    // The largest size accepted: the sign, 38 integer digits, the point and the first decimal make
    // the 41 characters compared below.
    std::string big = stdText("9.9e37", nullptr, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(big.size(), SCPI_STDSTR_LEN);
    EXPECT_EQ(big.substr(0, 41), "+99000000000000000000000000000000000000.0");
}

// Text that is no number gives -224, a number out of range -222 and a wrong unit -131. The table
// decides how a loose tail is read: "1e" is a broken exponent without a table, but the number 1
// with an unknown unit when there is one. The range is judged with the unit applied, so 1e36 GHz,
// which is 1e45 Hz, gives -222.
TEST(DecimalPath, Errors)
{
    struct Case {
        const char* in;
        const ScpiUnitTable* table;
        int rc;
    } cases[] = {
        {"1.2.3", nullptr, -224},  {"1e", nullptr, -224},    {"1e+", nullptr, -224},
        {"1e3.5", nullptr, -224},  {"1ee3", nullptr, -224},  {"e3", nullptr, -224},
        {"1 2", nullptr, -224},    {"abc", nullptr, -224},   {"", nullptr, -224},
        {".", nullptr, -224},      {"+", nullptr, -224},     {"1e39", nullptr, -222},
        {"1e38", nullptr, -222},   {"9.95e37", nullptr, -222}, {"99.1e36", nullptr, -222},
        {"1 XYZ", &unitFrequency, -131}, {"1e", &unitFrequency, -131}, {"5.", &unitFrequency, -131},
        {"kHz", &unitFrequency, -224},   {"1e36 GHz", &unitFrequency, -222},
    };
    for (const Case& c : cases) {
        int rc = 0;
        stdText(c.in, c.table, &rc);
        EXPECT_EQ(rc, c.rc) << c.in;
    }
    // 9.9e37 is still accepted, while 99.1e36 above, which is 9.91e37, is not. A very small number
    // is no error, as 1e-60 shows.
    for (const char* ok : {"9.8e37", "9.9e37", "1e-60", "-9.8e37"}) {
        int rc = -1;
        stdText(ok, nullptr, &rc);
        EXPECT_EQ(rc, 0) << ok;
    }
}

// Rounding would end the first number in 679 instead of 678. Zeros in front are not significant
// digits: the second number keeps its three after the point and 28 digits behind them.
TEST(DecimalPath, DigitsBeyondTheTwentyEighthAreDropped)
{
    // 30 significant digits: the last two fall away, truncating toward zero.
    EXPECT_EQ(stdText("1.23456789012345678901234567899", nullptr),
              padded("+1.234567890123456789012345678"));
    EXPECT_EQ(stdText("-0.000123456789012345678901234567899", nullptr),
              padded("-.0001234567890123456789012345678"));
}

// Case is ignored, so the table gives M its meaning: "5 mHz" is 5e6 in the frequency table, while
// "3 MS" is 3e-3 in the time table. A number without a unit is taken in the base unit.
TEST(Units, SuffixesCaseAndAliases)
{
    struct Case {
        const char* in;
        const ScpiUnitTable* table;
        double value;
    } cases[] = {
        {"100 MHZ", &unitFrequency, 100e6}, {"100e6", &unitFrequency, 100e6}, {"0.1GHz", &unitFrequency, 100e6},
        {"100000 kHz", &unitFrequency, 100e6}, {"5 mHz", &unitFrequency, 5e6}, {"2 GH", &unitFrequency, 2e9},
        {"1 MAHz", &unitFrequency, 1e6},      {"7", &unitFrequency, 7},       {"3 MS", &unitTime, 3e-3},
        {"3 us", &unitTime, 3e-6},            {"2 fs", &unitTime, 2e-15},     {"50 PCT", &unitRatio, 0.5},
        {"2 ppm", &unitRatio, 2e-6},          {"0.25", &unitRatio, 0.25},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        double d = 0;
        ASSERT_EQ(scpi_str2double_unit(text.data(), &d, c.table), 0) << c.in;
        EXPECT_DOUBLE_EQ(d, c.value) << c.in;
    }
    double rad = 0;
    // Angles come out in radians whatever unit was written, so 180 degrees give pi and 1.5 rad
    // stays as it is.
    std::string text = "180 DEG";
    ASSERT_EQ(scpi_str2zr_angle(text.data(), &rad), 0);
    EXPECT_DOUBLE_EQ(rad, M_PI);
    text = "1.5 rad";
    ASSERT_EQ(scpi_str2zr_angle(text.data(), &rad), 0);
    EXPECT_DOUBLE_EQ(rad, 1.5);
    EXPECT_EQ(scpi_str2zr_angle(text.data(), nullptr), -200);
}

TEST(Units, UnitTablesArePacked)
{
    // The entries carry no padding between their fields, so a new or wider field breaks this
    // check.
    EXPECT_EQ(sizeof(ScpiUnit), 7u);
    const ScpiUnit* e = unitPower.entries;
    EXPECT_STREQ(e[0].name, "dBmW");
    EXPECT_EQ(e[0].exponent, -3);
    int count = 0;
    // The table carries no count and is scanned up to its end entry, which is not among the 21.
    // Without that entry a scan would run past the table.
    while (e[count].type != SCPI_UNIT_END)
        ++count;
    EXPECT_EQ(count, 21);
}

// Halves are rounded away from zero, so 1.5 gives 2 and -1.5 gives -2, and the result is then
// clamped. Clamping returns 0 like any good conversion, so a caller cannot tell it from the code.
// Negative input becomes 0 in the unsigned forms.
TEST(Integers, RoundingAndLimits)
{
    struct Case {
        const char* in;
        int32_t s32;
        uint32_t u32;
        uint64_t u64;
        int64_t s64;
    } cases[] = {
        {"1.5", 2, 2, 2, 2},
        {"-1.5", -2, 0, 0, -2},
        {"0.4", 0, 0, 0, 0},
        {"0.5", 1, 1, 1, 1},
        {"-3", -3, 0, 0, -3},
        {"2.49", 2, 2, 2, 2},
        {"1e3", 1000, 1000, 1000, 1000},
        {"2147483647.5", 2147483647, 2147483648u, 2147483648u, 2147483648},
        {"-2147483648.5", INT32_MIN, 0, 0, -2147483649LL},
        {"4294967295.5", INT32_MAX, 4294967295u, 4294967295u, 4294967296LL},
        {"99999999999", INT32_MAX, 4294967295u, 4294967295u, 99999999999LL},
        {"-99999999999", INT32_MIN, 0, 0, -99999999999LL},
        {"9223372036854775807.5", INT32_MAX, 4294967295u, 4294967295u, INT64_MAX},
        {"-9223372036854775808.5", INT32_MIN, 0, 0, INT64_MIN},
        {"1e30", INT32_MAX, 4294967295u, 4294967295u, INT64_MAX},
    };
    for (const Case& c : cases) {
        // Each converter gets a copy of its own, so none reads text that another may have changed.
        std::string a = c.in, b = c.in, d = c.in, e = c.in;
        // No row expects 7, so a target that was never written shows up.
        int32_t s32 = 7;
        uint32_t u32 = 7;
        uint64_t u64 = 7;
        int64_t s64 = 7;
        EXPECT_EQ(scpi_str2int(a.data(), &s32), 0) << c.in;
        EXPECT_EQ(scpi_str2uint(b.data(), &u32), 0) << c.in;
        EXPECT_EQ(scpi_str2ulint(d.data(), &u64), 0) << c.in;
        EXPECT_EQ(scpi_str2lint(e.data(), &s64), 0) << c.in;
        EXPECT_EQ(s32, c.s32) << c.in;
        EXPECT_EQ(u32, c.u32) << c.in;
        EXPECT_EQ(u64, c.u64) << c.in;
        EXPECT_EQ(s64, c.s64) << c.in;
    }
    int32_t i = 0;
    std::string bad = "1.2.3";
    EXPECT_EQ(scpi_str2int(bad.data(), &i), -224);
}

// A number is true when it rounds to something other than 0: 3 and -1 are true, 0.4 is false. A
// word other than ON or OFF gives -224 and leaves the target alone, which the starting value 9
// proves.
TEST(Booleans, KeywordsAndNumbers)
{
    struct Case {
        const char* in;
        int rc;
        uint8_t value;
    } cases[] = {{"ON", 0, 1}, {"off", 0, 0}, {"Off  ", 0, 0}, {"0", 0, 0}, {"3", 0, 1}, {"0.4", 0, 0},
                 {"-1", 0, 1}, {"ONE", -224, 9}, {"", -224, 9}};
    for (const Case& c : cases) {
        std::string text = c.in;
        uint8_t b = 9;
        EXPECT_EQ(scpi_str2bool(text.data(), &b), c.rc) << c.in;
        EXPECT_EQ(b, c.value) << c.in;
    }
}

// The string runs from the first quote to the last, so inner quotes are kept and anything outside
// is dropped. A single quote has no partner and is refused like a text without quotes.
TEST(QuotedStrings, BetweenFirstAndLastQuote)
{
    struct Case {
        const char* in;
        int rc;
        const char* out;
    } cases[] = {{"\"abc\"", 0, "abc"}, {" x\"a\"b\"c", 0, "a\"b"}, {"\"\"", 0, ""}, {"abc", -224, nullptr},
                 {"\"abc", -224, nullptr}};
    for (const Case& c : cases) {
        std::string text = c.in;
        char* out = nullptr;
        EXPECT_EQ(scpi_str2chararray(text.data(), &out), c.rc) << c.in;
        if (c.out) {
            ASSERT_NE(out, nullptr);
            EXPECT_STREQ(out, c.out);
        }
    }
}

// Voltages and currents become power at 50 ohms: 1 V gives 1 / 50 = 0.02 W or 20 mW, and 10 *
// log10(20) is 13.0103 dBm; 1 A gives 50 W, or 46.9897 dBm. Zero or negative watts have no
// logarithm, hence -222.
TEST(Power, ParametersToDbm)
{
    PowerUnitReset reset;
    struct Case {
        const char* in;
        int rc;
        const char* dBm;  // through scpi_zr_pow2strf with flag 8
    } cases[] = {
        {"0 dBW", 0, "30.000000"},  {"1 V", 0, "13.010300"},      {"-10 dBuV", 0, "-116.989700"},
        {"1 W", 0, "30.000000"},    {"1 mW", 0, "0.000000"},      {"-7.5", 0, "-7.500000"},
        {"-7.5 DBM", 0, "-7.500000"}, {"1 A", 0, "46.989700"},    {"0 dBmA", 0, "-13.010300"},
        {"0 W", -222, nullptr},     {"-1 mW", -222, nullptr},     {"1 XW", -131, nullptr},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        float dBm = 0;
        EXPECT_EQ(scpi_str2zr_pow(text.data(), &dBm, 0), c.rc) << c.in;
        if (c.dBm) {
            char buf[32];
            size_t len = 0;
            ASSERT_EQ(scpi_zr_pow2strf(&dBm, buf, sizeof buf, &len, SCPI_POWFMT_DBM), 0);
            EXPECT_STREQ(buf, c.dBm) << c.in;
            EXPECT_EQ(len, strlen(c.dBm));
        }
    }
}

TEST(Power, SelectedUnit)
{
    PowerUnitReset reset;
    const char* name = nullptr;
    char buffer[8];
    scpi_unit_getPowerUnit(buffer, &name);
    EXPECT_STREQ(buffer, "dBmW");
    EXPECT_STREQ(name, "dBmW");

    EXPECT_EQ(scpi_unit_setPowerUnit("V"), 0);
    float dBm = 13.0103f;
    char buf[32];
    size_t len = 0;
    ASSERT_EQ(scpi_zr_pow2str(&dBm, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "1.000000");
    // Unit-less numbers are read in the selected unit, unless flag 8 says dBm.
    std::string text = "1";
    ASSERT_EQ(scpi_str2zr_pow(text.data(), &dBm, 0), 0);
    EXPECT_NEAR(dBm, 13.0103f, 1e-4);
    text = "1";
    ASSERT_EQ(scpi_str2zr_pow(text.data(), &dBm, SCPI_UNIT_FLAG_FIRST_ENTRY), 0);
    EXPECT_FLOAT_EQ(dBm, 1.0f);

    // A refused name leaves the selection alone, as the V read back below shows. "mW" is refused
    // although "1 mW" is a valid parameter, so being a known suffix is not enough to be selected.
    EXPECT_EQ(scpi_unit_setPowerUnit("MV"), -131);
    EXPECT_EQ(scpi_unit_setPowerUnit("mW"), -131);
    EXPECT_EQ(scpi_unit_setPowerUnit("XYZ"), -131);
    scpi_unit_getPowerUnit(nullptr, &name);
    EXPECT_STREQ(name, "V");

    // The name is found in either case and given back in the spelling of the table. 0 dBuV is
    // -106.9897 dBm at 50 ohms, so -116.9897 dBm prints as -10.00.
    EXPECT_EQ(scpi_unit_setPowerUnit("dbuv"), 0);
    scpi_unit_getPowerUnit(buffer, nullptr);
    EXPECT_STREQ(buffer, "dBuV");
    dBm = -116.9897f;
    ASSERT_EQ(scpi_zr_pow2strf(&dBm, buf, sizeof buf, &len, SCPI_POWFMT_SHORT), 0);
    EXPECT_STREQ(buf, "-10.00");

    // DBM is accepted as another name for the first entry, so the name read back is dBmW.
    EXPECT_EQ(scpi_unit_setPowerUnit("DBM"), 0);
    scpi_unit_getPowerUnit(buffer, nullptr);
    EXPECT_STREQ(buffer, "dBmW");
    EXPECT_EQ(scpi_unit_setPowerUnit("W"), 0);
    dBm = 30;
    ASSERT_EQ(scpi_zr_pow2str(&dBm, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "1.000000");
    ASSERT_EQ(scpi_zr_pow2str(nullptr, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "0");
    // 420 dBm is 10^39 W, beyond a float: -222, and the answer still prints.
    dBm = 420;
    float watts = 0;
    EXPECT_EQ(scpi_zr_pow_unit_dev2user(&dBm, &watts), -222);
    EXPECT_TRUE(std::isinf(watts));
    ASSERT_EQ(scpi_zr_pow2str(&dBm, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "inf");
}

// The text has to fit together with its NUL: "1.000000000" has 11 characters, so 12 bytes are
// enough and 11 are not. On -400 the length is set to 0, and the 99 it starts with shows that it
// was written.
TEST(Formatters, FitOrQueryError)
{
    char buf[64];
    size_t len = 99;
    EXPECT_EQ(scpi_double2str(1.0, buf, 5, &len), -400);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(scpi_double2str(1.0, buf, 12, &len), 0);
    EXPECT_STREQ(buf, "1.000000000");
    EXPECT_EQ(len, 11u);
    EXPECT_EQ(scpi_double2str(1.0, buf, 11, &len), -400);  // no room for the NUL

    // Format 0 gives the exponent form with six decimals, unlike the plain call above with its
    // nine fixed ones.
    EXPECT_EQ(scpi_double2strf(1500.0, buf, sizeof buf, &len, 0), 0);
    EXPECT_STREQ(buf, "1.500000E+03");
    EXPECT_EQ(scpi_float2str(0.5f, buf, sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, "0.500000000");
    EXPECT_EQ(scpi_chararray2str("abc", buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "\"abc\"");
    EXPECT_EQ(scpi_buffer2str("abc", buf, 3, &len), -400);
    EXPECT_EQ(scpi_uint2str(4294967295u, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "4294967295");
    EXPECT_EQ(scpi_int2str(INT32_MIN, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "-2147483648");
    EXPECT_EQ(scpi_ulint2str(18446744073709551615ull, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "18446744073709551615");
    EXPECT_EQ(scpi_bool2str(1, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "1");

    ZrTime t = 2e-3;
    EXPECT_EQ(scpi_zr_time2str(&t, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "2.000000E-03");
    // A null time prints as "0.0" and succeeds, whereas a null angle further down is an error with
    // length 0; the two must not be treated alike.
    EXPECT_EQ(scpi_zr_time2str(nullptr, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "0.0");
    double angle = 0.25;
    EXPECT_EQ(scpi_zr_angle2str(&angle, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "0.250000000");
    EXPECT_EQ(scpi_zr_angle2str(nullptr, buf, sizeof buf, &len), -400);
    EXPECT_EQ(len, 0u);
}

TEST(Formatters, DoubleArrays)
{
    const double values[] = {1.0, -2.5, 3.0};
    char buf[64];
    size_t len = 0;
    ASSERT_EQ(scpi_doubleArray2strf(3, values, buf, sizeof buf, &len, SCPI_FMT_FIXED), 0);
    EXPECT_STREQ(buf, "1.000000000, -2.500000000, 3.000000000");
    EXPECT_EQ(len, strlen(buf));
    ASSERT_EQ(scpi_doubleArray2strf(0, values, buf, sizeof buf, &len, 0), 0);
    EXPECT_EQ(len, 0u);
    // The third item no longer fits: nothing beyond the buffer, -400.
    char small[40];
    // The first two items take 11 + 2 + 12 = 25 characters, and the third needs 13 more, too many
    // for the 30 bytes announced. The array really has 40, so small[30] is the first byte that has
    // to keep its 'x'.
    memset(small, 'x', sizeof small);
    EXPECT_EQ(scpi_doubleArray2strf(3, values, small, 30, &len, SCPI_FMT_FIXED), -400);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(small[30], 'x');
}

namespace {
// Parses a text and prints the result, so a row can compare both directions at once. f starts at
// zero, which keeps the printing defined after a failed parse; that text is then thrown away.
std::string freqText(const std::string& in, int* rc = nullptr)
{
    std::string text = in;
    ZrFrequency f{};
    int r = scpi_str2zr_freq(text.data(), &f);
    if (rc)
        *rc = r;
    char buf[64];
    size_t len = 0;
    scpi_zr_freq2str(&f, buf, sizeof buf, &len);
    return r ? "" : std::string(buf, len);
}
}  // namespace

// A frequency is whole hertz plus a fraction in steps of 2^-64 Hz, about 5.4e-20, so twenty
// decimals cannot always be met exactly: 1000000000.1 prints with a 2 at its end. A value beyond
// the 64-bit integer is clamped and still returns 0.
TEST(Frequency, ExactTwentyDigits)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"1.000000000123456789 GHz", "1000000000.12345678899999999999"},
        {"1000000000.1", "1000000000.10000000000000000002"},
        {"-1.5", "-1.50000000000000000000"},
        {"0.5 Hz", "0.50000000000000000000"},
        {"0", "0.00000000000000000000"},
        {"-0", "0.00000000000000000000"},
        {"1e-25", "0.00000000000000000000"},  // below 2^-64 Hz even with the bias
        {"0.99999999999999999999", "1.00000000000000000000"},  // the bias carries into the hertz
        {"9.2233720368547758e18", "9223372036854775800.00000000000000000000"},
        {"1e30", "9223372036854775807.00000000000000000000"},  // saturates
    };
    for (const Case& c : cases) {
        int rc = -1;
        EXPECT_EQ(freqText(c.in, &rc), c.out) << c.in;
        EXPECT_EQ(rc, 0) << c.in;
    }

    ZrFrequency a{}, b{};
    const char* equal[] = {"100 MHZ", "100e6", "0.1GHz", "100000 kHz", "100 mhz", "100 MAHz"};
    std::string first = equal[0];
    ASSERT_EQ(scpi_str2zr_freq(first.data(), &a), 0);
    // Six spellings of one frequency have to compare equal, so a rounding error brought in by a
    // unit, such as 0.1 scaled by 1e9, would show.
    for (const char* in : equal) {
        std::string text = in;
        ASSERT_EQ(scpi_str2zr_freq(text.data(), &b), 0) << in;
        EXPECT_EQ(zrfreqCompare(&a, &b), 0) << in;
    }
    std::string mhz = "5 mHz";
    ASSERT_EQ(scpi_str2zr_freq(mhz.data(), &b), 0);
    // The fraction has to be exactly 0 here: the bias may not leave a trace on whole hertz.
    EXPECT_EQ(b.integer, 5000000);
    EXPECT_EQ(b.fraction, 0u);

    char buf[64];
    size_t len = 0;
    // The fraction counts upward from the integer for negative values too: -2 plus 2^63 / 2^64 is
    // -1.5. Sign, digit, point and 20 decimals make the length of 23.
    ZrFrequency neg{-2, uint64_t(1) << 63};
    ASSERT_EQ(scpi_zr_freq2str(&neg, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "-1.50000000000000000000");
    EXPECT_EQ(len, 23u);

    // 1e39 fails although 1e30 above was clamped: it is beyond the range of the decimal
    // conversion.
    for (const char* bad : {"1 XYZ", "1e", "1e39", "1.2.3"}) {
        int rc = 0;
        freqText(bad, &rc);
        EXPECT_NE(rc, 0) << bad;
    }
}

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/zrfreq.h"
#include "tests/core/core_values_util.h"

namespace {

constexpr uint64_t P63 = 0x8000000000000000ull;

std::string text(ZrFrequency f, size_t size = 100, int* result = nullptr, size_t* length = nullptr)
{
    char buf[100];
    memset(buf, '#', sizeof buf);
    size_t len = 12345;
    int r = zrfreq2str(&f, buf, size, &len);
    if (result)
        *result = r;
    if (length)
        *length = len;
    return std::string(buf);
}

// 20 truncated digits of fraction / 2^64, in two steps of ten digits.
std::string fractionDigits(uint64_t fraction)
{
    const uint64_t e10 = 10000000000ull;
    u128 p = u128(fraction) * e10;
    uint64_t first = uint64_t(p >> 64);
    uint64_t second = uint64_t((u128(uint64_t(p)) * e10) >> 64);
    char out[32];
    snprintf(out, sizeof out, "%010llu%010llu", (unsigned long long)first, (unsigned long long)second);
    return out;
}

}  // namespace

TEST(ZrFreq2str, ExactTexts)
{
    struct Row {
        ZrFrequency f;
        const char* text;
    } rows[] = {
        {{-2, P63}, "-1.50000000000000000000"},
        {{0, 0}, "0.00000000000000000000"},
        {{1, 0}, "1.00000000000000000000"},
        {{0, 1}, "0.00000000000000000005"},  // 2^-64 = 5.42e-20, truncated
        {{-1, ~0ull}, "-0.00000000000000000005"},
        {{0, 0x5555555555555555ull}, "0.33333333333333333331"},
        {{0, ~0ull}, "0.99999999999999999994"},
        {{12345678901, P63}, "12345678901.50000000000000000000"},
        {{-12345678902, P63}, "-12345678901.50000000000000000000"},
        {{INT64_MAX, ~0ull}, "9223372036854775807.99999999999999999994"},
        // Magnitude 2^63: one sign, the whole hertz unsigned.
        {{INT64_MIN, 0}, "-9223372036854775808.00000000000000000000"},
        {{INT64_MIN, 1}, "-9223372036854775807.99999999999999999994"},
    };
    for (const Row& row : rows) {
        int result = 1;
        size_t len = 0;
        EXPECT_EQ(text(row.f, 100, &result, &len), row.text);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(len, strlen(row.text));
    }
    int result = 1;
    size_t len = 0;
    EXPECT_EQ(text({-2, P63}, 100, &result, &len), "-1.50000000000000000000");
    EXPECT_EQ(len, 23u);
}

TEST(ZrFreq2str, FractionDigitsMatchAnExactOracle)
{
    for (u128 v : sampleValues(200, 777)) {
        uint64_t fraction = uint64_t(v);
        std::string expected = "7." + fractionDigits(fraction);
        EXPECT_EQ(text({7, fraction}), expected);
    }
}

TEST(ZrFreq2str, SmallBuffersAndNullArguments)
{
    const std::string full = "-1.50000000000000000000";  // 23 characters
    struct Row {
        size_t size;
        int result;
        std::string written;
    } rows[] = {
        {24, 0, full},
        {23, -400, full.substr(0, 22)},
        {5, -400, "-1.5"},
        {1, -400, ""},
    };
    for (const Row& row : rows) {
        int result = 1;
        size_t len = 99;
        EXPECT_EQ(text({-2, P63}, row.size, &result, &len), row.written) << row.size;
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(len, row.result == 0 ? full.size() : 0u);
    }

    char buf[4] = {'#', '#', '#', '#'};
    ZrFrequency f = {1, 0};
    size_t len = 7;
    EXPECT_EQ(zrfreq2str(&f, buf, 0, &len), -400);
    EXPECT_EQ(buf[0], '#');  // size 0 writes nothing
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(zrfreq2str(nullptr, buf, 4, &len), -400);
    EXPECT_EQ(zrfreq2str(&f, nullptr, 4, &len), -400);
    char big[64];
    EXPECT_EQ(zrfreq2str(&f, big, sizeof big, nullptr), 0);
    EXPECT_STREQ(big, "1.00000000000000000000");
}

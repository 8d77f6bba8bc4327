/*
 * Converts parameter text to typed values and typed values back to answer text. Parsers first
 * bring the text into a standard decimal form in a local buffer, where units are resolved, and
 * then hand that form to a converter for the target type, so an error in the first step skips the
 * second. Most formatters end in one bounded print helper that reports text that does not fit as
 * -400.
 */
#include "remote/scpi/scpi_convert.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "remote/scpi/scpi_analyse.h"

namespace {
constexpr double RADIANS_PER_DEGREE = 0.017453292519943295;
// Must stay in step with LIMB in scpi_stdfmtstr2zr_freq, which holds half of these digits.
constexpr int FREQ_FRACTION_DIGITS = 20;

int doesNotFit(size_t* len)
{
    if (len)
        *len = 0;
    return -400;
}

// The formatting convention: the length when the text fits, else -400 and 0.
__attribute__((format(printf, 4, 5))) int formatted(char* buf, size_t size, size_t* len, const char* format, ...)
{
    if (!buf)
        return doesNotFit(len);
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, size, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs without its terminator, so n equal to size
    // is already too long: "1234" needs a size of 5. The buffer may then hold a cut text, and
    // callers must go by the return code.
    if (n < 0 || size_t(n) >= size)
        return doesNotFit(len);
    if (len)
        *len = size_t(n);
    return 0;
}

// A number of the given table in the standard text; *type gets the unit type.
int parseStd(char* text, char stdText[SCPI_STDSTR_SIZE], const ScpiUnitTable* table, int* type = nullptr,
             int* logExponent = nullptr, uint32_t flags = 0)
{
    return scpi_str2stddecstr(text, stdText, type, table, logExponent, flags);
}
// A number without unit through the standard text and its converter.
template <typename T>
int plainNumber(char* text, T* value, int (*convert)(const char*, T*))
{
    // The NULL table means no units are offered to the parser; value is not touched when the text
    // is rejected.
    char stdText[SCPI_STDSTR_SIZE];
    int rc = parseStd(text, stdText, nullptr);
    return rc ? rc : convert(stdText, value);
}
}  // namespace

// ---------------------------------------------------------------- parsers

int scpi_str2chararray(char* text, char** out)
{
    // The search for the closing quote starts behind the opening one, so a single quote gives
    // -224. Quotes between the two stay in the result as they are. The result points into text and
    // lives only as long as that buffer.
    char* first = text ? strchr(text, '"') : nullptr;
    char* last = first ? strrchr(first + 1, '"') : nullptr;
    if (!last)
        return -224;
    *last = '\0';
    *out = first + 1;
    return 0;
}

int scpi_str2double_unit(char* text, double* value, const ScpiUnitTable* table)
{
    char stdText[SCPI_STDSTR_SIZE];
    int rc = parseStd(text, stdText, table);
    return rc ? rc : scpi_stdstr2double(stdText, value);
}

int scpi_str2double(char* text, double* value)
{
    return scpi_str2double_unit(text, value, nullptr);
}

int scpi_str2float(char* text, float* value)
{
    return plainNumber(text, value, scpi_stdstr2float);
}

int scpi_str2ratio(char* text, double* value)
{
    return scpi_str2double_unit(text, value, &unitRatio);
}

int scpi_str2zr_time(char* text, ZrTime* seconds)
{
    return scpi_str2double_unit(text, seconds, &unitTime);
}

int scpi_str2zr_angle(char* text, double* radians)
{
    if (!radians)
        return -200;
    char stdText[SCPI_STDSTR_SIZE];
    int type = 0;
    int rc = parseStd(text, stdText, &unitAngle, &type);
    if (rc == 0)
        rc = scpi_stdstr2double(stdText, radians);
    // Only a number reported in degrees is scaled, so 180 degrees becomes about 3.14159; other
    // types pass through unchanged.
    if (rc == 0 && type == SCPI_UNIT_DEGREE)
        *radians *= RADIANS_PER_DEGREE;
    return rc;
}

int scpi_str2int(char* text, int32_t* value)
{
    return plainNumber(text, value, scpi_stdstr2int);
}

int scpi_str2uint(char* text, uint32_t* value)
{
    return plainNumber(text, value, scpi_stdstr2uint);
}

int scpi_str2ulint(char* text, uint64_t* value)
{
    return plainNumber(text, value, scpi_stdstr2ulint);
}

int scpi_str2lint(char* text, int64_t* value)
{
    return plainNumber(text, value, scpi_stdstr2lint);
}

int scpi_str2bool(char* text, uint8_t* value)
{
    // The words are tried before the number, since the integer parser is the fallback for whatever
    // is neither OFF nor ON. On an error value keeps its old content.
    if (scpi_isParam("OFF", text)) {
        *value = 0;
        return 0;
    }
    if (scpi_isParam("ON", text)) {
        *value = 1;
        return 0;
    }
    int32_t i = 0;
    int rc = scpi_str2int(text, &i);
    if (rc == 0)
        *value = i != 0;
    return rc;
}

int scpi_stdfmtstr2zr_freq(const char* stdText, ZrFrequency* freq)
{
    // The whole hertz of the magnitude, saturating.
    int64_t whole = 0;
    // Index 0 holds the sign, so the digits start at 1. The test before each step keeps whole * 10
    // + d from overflowing, and once whole is INT64_MAX it stays there for the remaining digits.
    for (const char* q = stdText + 1; *q >= '0' && *q <= '9'; ++q) {
        int d = *q - '0';
        whole = whole > (INT64_MAX - d) / 10 ? INT64_MAX : whole * 10 + d;
    }
    // The first 20 fraction digits as a decimal fraction D, plus 3 x 10^-20.
    char digits[FREQ_FRACTION_DIGITS];
    const char* point = strchr(stdText, '.');
    const char* p = point ? point + 1 : "";
    // The pointer stops at the first character that is not a digit, so a short fraction is padded
    // with zeros: ".5" gives a 5 and nineteen zeros.
    for (char& d : digits)
        d = (*p >= '0' && *p <= '9') ? *p++ : '0';
    uint64_t fraction = 0;
    // A step of the 64-bit fraction is about 5.4 x 10^-20, so the added 3 x 10^-20 is slightly
    // more than half a step and makes the floor below act nearly like rounding. A carry past the
    // point, as from twenty nines, goes into the whole hertz and leaves the fraction at 0.
    if (scpi_stdstr_roundUp(digits, FREQ_FRACTION_DIGITS - 1, 3)) {
        if (whole < INT64_MAX)
            ++whole;
    } else {
        // floor(D x 2^64), one bit per doubling of the decimal digits: the
        // carry out of the first digit is the next bit. The 20 digits are
        // doubled as two limbs of ten.
        constexpr uint64_t LIMB = 10000000000ull;
        uint64_t high = 0, low = 0;
        for (int i = 0; i < FREQ_FRACTION_DIGITS / 2; ++i) {
            high = high * 10 + uint64_t(digits[i] - '0');
            low = low * 10 + uint64_t(digits[i + FREQ_FRACTION_DIGITS / 2] - '0');
        }
        // For 0.75 high starts at 7500000000. The first doubling gives 15000000000, so the bit is
        // 1 and 5000000000 remains; the second gives exactly LIMB, so the bit is 1 again. The
        // result begins with binary 11, and the small addend in low is too small to set a bit.
        // Both limbs stay below LIMB between rounds, so one subtraction each is enough.
        for (int bit = 0; bit < 64; ++bit) {
            low *= 2;
            high *= 2;
            if (low >= LIMB) {
                low -= LIMB;
                ++high;
            }
            uint64_t carry = high >= LIMB ? 1 : 0;
            if (carry)
                high -= LIMB;
            fraction = (fraction << 1) | carry;
        }
    }
    ZrFrequency f{whole, fraction};
    // The magnitude is complete before it is negated, so whole and fraction change sign as one
    // value.
    if (stdText[0] == '-')
        zrfreqInvert(&f, &f);
    *freq = f;
    return 0;
}

int scpi_str2zr_freq(char* text, ZrFrequency* freq)
{
    char stdText[SCPI_STDSTR_SIZE];
    int rc = parseStd(text, stdText, &unitFrequency);
    if (rc == 0)
        scpi_stdfmtstr2zr_freq(stdText, freq);
    return rc;
}

// Converts the bare number only; the unit and the logarithm exponent are applied later by
// scpi_str2zr_pow.
int scpi_stdfmtstr2zr_pow(const char* stdText, ZrPower* dBm)
{
    return scpi_stdstr2float(stdText, dBm);
}

int scpi_str2zr_pow(char* text, ZrPower* dBm, uint32_t flags)
{
    char stdText[SCPI_STDSTR_SIZE];
    int type = 0;
    int logExponent = 0;
    int rc = parseStd(text, stdText, &unitPower, &type, &logExponent, flags);
    float x = 0;
    if (rc == 0)
        rc = scpi_stdfmtstr2zr_pow(stdText, &x);
    if (rc)
        return rc;
    double d = 0;
    // The unit type and exponent found by the parser decide how x becomes dBm. The result is
    // stored even when this step fails, so it counts only with a return of 0.
    rc = scpi_zr_powIndBm(&x, logExponent, type, &d);
    *dBm = float(d);
    return rc;
}

// ------------------------------------------------------------- formatters

int scpi_buffer2str(const char* text, char* buf, size_t size, size_t* len)
{
    return formatted(buf, size, len, "%s", text ? text : "");
}

int scpi_chararray2str(const char* text, char* buf, size_t size, size_t* len)
{
    return formatted(buf, size, len, "\"%s\"", text ? text : "");
}

int scpi_double2strf(double value, char* buf, size_t size, size_t* len, uint32_t flags)
{
    if (flags & SCPI_FMT_FIXED)
        return formatted(buf, size, len, "%.9lf", value);
    return formatted(buf, size, len, "%lE", value);
}

int scpi_double2str(double value, char* buf, size_t size, size_t* len)
{
    return scpi_double2strf(value, buf, size, len, SCPI_FMT_FIXED);
}

// Widening to double shows the float's own rounding: 0.1f prints as 0.100000001.
int scpi_float2str(float value, char* buf, size_t size, size_t* len)
{
    return scpi_double2strf(double(value), buf, size, len, SCPI_FMT_FIXED);
}

int scpi_doubleArray2strf(int count, const double* values, char* buf, size_t size, size_t* len, uint32_t flags)
{
    if (!buf || size == 0)
        return doesNotFit(len);
    // Makes a count of 0 give an empty text with length 0 and success.
    buf[0] = '\0';
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        size_t n = 0;
        if (i > 0) {
            if (formatted(buf + used, size - used, &n, ", "))
                return doesNotFit(len);
            used += n;
        }
        // Each successful print leaves used below size, so size - used never wraps and there is
        // room for the terminator. Two fixed values 1 and 2 take 11 + 2 + 11 = 24 characters and
        // need a size of 25. If a later item does not fit, the reported length is 0 although
        // earlier items are in the buffer.
        if (scpi_double2strf(values[i], buf + used, size - used, &n, flags))
            return doesNotFit(len);
        used += n;
    }
    if (len)
        *len = used;
    return 0;
}

int scpi_zr_angle2strf(const double* radians, char* buf, size_t size, size_t* len, uint32_t flags)
{
    if (!radians)
        return doesNotFit(len);
    return scpi_double2strf(*radians, buf, size, len, flags);
}

int scpi_zr_angle2str(const double* radians, char* buf, size_t size, size_t* len)
{
    return scpi_zr_angle2strf(radians, buf, size, len, SCPI_FMT_FIXED);
}

int scpi_zr_time2strf(const ZrTime* seconds, char* buf, size_t size, size_t* len, uint32_t flags)
{
    // A missing time prints as zero and succeeds, whereas a missing angle is answered with -400.
    if (!seconds)
        return formatted(buf, size, len, "%s", "0.0");
    return scpi_double2strf(*seconds, buf, size, len, flags);
}

// Flags of 0 select the exponent form, unlike the plain angle and double formatters: 1.5 prints as
// 1.500000E+00.
int scpi_zr_time2str(const ZrTime* seconds, char* buf, size_t size, size_t* len)
{
    return scpi_zr_time2strf(seconds, buf, size, len, 0);
}

int scpi_bool2str(int value, char* buf, size_t size, size_t* len)
{
    return formatted(buf, size, len, "%d", value);
}

int scpi_uint2str(uint32_t value, char* buf, size_t size, size_t* len)
{
    return formatted(buf, size, len, "%u", unsigned(value));
}

int scpi_int2str(int32_t value, char* buf, size_t size, size_t* len)
{
    return formatted(buf, size, len, "%d", int(value));
}

int scpi_ulint2str(uint64_t value, char* buf, size_t size, size_t* len)
{
    // The cast matches %llu on platforms where uint64_t is unsigned long.
    return formatted(buf, size, len, "%llu", (unsigned long long)value);
}

int scpi_zr_pow2strf(const ZrPower* dBm, char* buf, size_t size, size_t* len, uint32_t flags)
{
    if (!dBm)
        return formatted(buf, size, len, "%s", "0");
    // Works on a copy, so the caller's dBm value is not changed by the conversion to the selected
    // unit.
    float value = *dBm;
    if (!(flags & SCPI_POWFMT_DBM))
        scpi_zr_pow_unit_dev2user(dBm, &value);  // an out-of-range value is still printed
    if (flags & SCPI_POWFMT_SHORT)
        return formatted(buf, size, len, "%.2f", double(value));
    return formatted(buf, size, len, "%f", double(value));
}

int scpi_zr_pow2str(const ZrPower* dBm, char* buf, size_t size, size_t* len)
{
    return scpi_zr_pow2strf(dBm, buf, size, len, 0);
}

int scpi_zr_freq2str(const ZrFrequency* freq, char* buf, size_t size, size_t* len)
{
    return zrfreq2str(freq, buf, size, len);
}

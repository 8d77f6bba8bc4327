/*
 * Turns the text of a numeric parameter into a typed value by moving decimal digits, and converts
 * power levels between dBm and the selected unit. scpi_str2stddecstr runs the path: it looks up
 * the suffix, splits off the exponent, normalises the mantissa and shifts the point by both
 * exponents, giving a fixed-width text that the scpi_stdstr2 functions read. Logarithmic units
 * keep their exponent apart until scpi_zr_powIndBm applies it. The selected entry in unitPower is
 * shared by parsing and output. The parsing steps write NULs into the caller's text, so it must be
 * writable.
 */
#include "remote/scpi/scpi_units.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
// The lookup takes the first match ignoring case, so "mhz" means 10^6 here and no suffix stands
// for 10^-3. GH is an alias and resolves to the GHz entry just before it.
constexpr ScpiUnit frequencyEntries[] = {
    {"Hz", SCPI_UNIT_LINEAR, 0},  {"kHz", SCPI_UNIT_LINEAR, 3}, {"MHz", SCPI_UNIT_LINEAR, 6},
    {"MH", SCPI_UNIT_LINEAR, 6},  {"MAHz", SCPI_UNIT_LINEAR, 6}, {"GHz", SCPI_UNIT_LINEAR, 9},
    {"GH", SCPI_UNIT_ALIAS, 9},   {"", SCPI_UNIT_END, 0},
};

// Order carries meaning. dBmW must stay first: it is the default, and scpi_zr_pow_unit_dev2user
// takes the first entry for dBm itself. An alias must stay behind its target: dBm and DM step back
// to dBmW, while dB steps back to dBW.
constexpr ScpiUnit powerEntries[] = {
    {"dBmW", SCPI_UNIT_DB_WATT, -3}, {"dBm", SCPI_UNIT_ALIAS, 0},        {"DM", SCPI_UNIT_ALIAS, 0},
    {"uW", SCPI_UNIT_LINEAR, -6},    {"mW", SCPI_UNIT_LINEAR, -3},       {"W", SCPI_UNIT_LINEAR, 0},
    {"uV", SCPI_UNIT_VOLT, -6},      {"mV", SCPI_UNIT_VOLT, -3},         {"V", SCPI_UNIT_VOLT, 0},
    {"uA", SCPI_UNIT_AMPERE, -6},    {"mA", SCPI_UNIT_AMPERE, -3},       {"A", SCPI_UNIT_AMPERE, 0},
    {"dBuW", SCPI_UNIT_DB_WATT, -6}, {"dBW", SCPI_UNIT_DB_WATT, 0},      {"dB", SCPI_UNIT_ALIAS, 0},
    {"dBuA", SCPI_UNIT_DB_AMPERE, -6}, {"dBmA", SCPI_UNIT_DB_AMPERE, -3}, {"dBA", SCPI_UNIT_DB_AMPERE, 0},
    {"dBuV", SCPI_UNIT_DB_VOLT, -6}, {"dBmV", SCPI_UNIT_DB_VOLT, -3},    {"dBV", SCPI_UNIT_DB_VOLT, 0},
    {"", SCPI_UNIT_END, 0},
};

// The first name is empty but its type is linear, so it is a real entry with factor 1 for a plain
// number. The table ends at the type, not at an empty name.
constexpr ScpiUnit ratioEntries[] = {
    {"", SCPI_UNIT_LINEAR, 0}, {"PCT", SCPI_UNIT_LINEAR, -2}, {"PPM", SCPI_UNIT_LINEAR, -6}, {"", SCPI_UNIT_END, 0},
};

constexpr ScpiUnit timeEntries[] = {
    {"s", SCPI_UNIT_LINEAR, 0},   {"fs", SCPI_UNIT_LINEAR, -15}, {"ps", SCPI_UNIT_LINEAR, -12},
    {"ns", SCPI_UNIT_LINEAR, -9}, {"us", SCPI_UNIT_LINEAR, -6},  {"ms", SCPI_UNIT_LINEAR, -3},
    {"", SCPI_UNIT_END, 0},
};

constexpr ScpiUnit angleEntries[] = {
    {"rad", SCPI_UNIT_RADIAN, 0}, {"deg", SCPI_UNIT_DEGREE, 0}, {"", SCPI_UNIT_END, 0},
};

// 10 log10(1 W / 1 mW) is 30; a volt into 50 ohms and an ampere through 50
// ohms are these many dBm.
constexpr double DBM_OF_WATT = 30.0;
// 1 V across 50 ohms is 1/50 W, or 20 mW, and 10 log10(20) is 13.01.
constexpr double DBM_OF_VOLT = 13.0102999566398;
// 1 A through 50 ohms is 50 W, or 50000 mW, and 10 log10(50000) is 46.99.
constexpr double DBM_OF_AMPERE = 46.9897000433602;

bool isBlank(char c)
{
    // Where char is signed, bytes above 127 would be negative without the cast and pass as blanks.
    unsigned char u = static_cast<unsigned char>(c);
    // NUL counts as blank too, so a forward scan has to test for the end of the text first.
    return u < '!' && u != '\n';
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

const ScpiUnit* firstEntry(const ScpiUnitTable* table)
{
    return table->entries;
}

const ScpiUnit* selectedEntry(const ScpiUnitTable* table)
{
    return table->selected ? table->selected : table->entries;
}

// The entry that an alias at index i stands for; NULL for an alias in first place.
const ScpiUnit* resolveAlias(const ScpiUnitTable* table, const ScpiUnit* entry)
{
    // Steps back over neighbouring aliases: DM passes dBm and stops at dBmW.
    while (entry->type == SCPI_UNIT_ALIAS) {
        if (entry == table->entries)
            return nullptr;
        --entry;
    }
    return entry;
}

// Callers never receive an alias entry, so the type they read is one they can calculate with. NULL
// means an unknown suffix.
const ScpiUnit* findEntry(const ScpiUnitTable* table, const char* suffix)
{
    for (const ScpiUnit* e = table->entries; e->type != SCPI_UNIT_END; ++e)
        if (scpi_isSuffix(e->name, suffix))
            return resolveAlias(table, e);
    return nullptr;
}

constexpr int32_t EXPONENT_CAP = 99999999;  // far beyond any representable magnitude
}  // namespace

ScpiUnitTable unitFrequency = {nullptr, frequencyEntries};
ScpiUnitTable unitPower = {nullptr, powerEntries};
ScpiUnitTable unitRatio = {nullptr, ratioEntries};
ScpiUnitTable unitTime = {nullptr, timeEntries};
ScpiUnitTable unitAngle = {nullptr, angleEntries};

// ------------------------------------------------------------ power unit

int scpi_unit_setPowerUnit(const char* text)
{
    if (!text)
        return -131;
    // Aliases are already resolved here, so "dBm" selects the dBmW entry and "dB" the dBW entry. A
    // failed call leaves the earlier selection in place.
    const ScpiUnit* entry = findEntry(&unitPower, text);
    if (!entry)
        return -131;
    // A prefixed linear unit cannot be selected: only W, V and A.
    if (scpi_isLinearSuffix(entry) && entry->exponent != 0)
        return -131;
    // scpi_zr_pow_unit_dev2user relies on the check above: it applies no exponent for W, V and A,
    // so with mV stored here its results would be 1000 times too small.
    unitPower.selected = entry;
    return 0;
}

int scpi_unit_getPowerUnit(char* buffer, const char** name)
{
    const ScpiUnit* entry = selectedEntry(&unitPower);
    // Copies the whole name field with its padding, hence the 5 bytes needed even for "W".
    if (buffer)
        memcpy(buffer, entry->name, sizeof entry->name);
    if (name)
        *name = entry->name;
    return 0;
}

// ------------------------------------------------------------- suffixes

int scpi_isSuffix(const char* a, const char* b)
{
    if (!a || !b)
        return 0;
    for (; *a && *b; ++a, ++b)
        if (asciiLower(*a) != asciiLower(*b))
            return 0;
    // The loop stops at the first NUL of either text, so this holds only when both end together:
    // "MH" does not match "MHz".
    return *a == *b;
}

int scpi_isLinearSuffix(const ScpiUnit* entry)
{
    // Depends on the linear, volt and ampere types having consecutive values; radian and degree
    // fall outside.
    return entry && entry->type >= SCPI_UNIT_LINEAR && entry->type <= SCPI_UNIT_AMPERE;
}

int isLogUnit(int type)
{
    return type >= SCPI_UNIT_DB_WATT && type <= SCPI_UNIT_DB_AMPERE;
}

// Scans backwards over letters, "." and "/", so a digit, sign or blank ends the suffix. "10 dBm"
// is cut to "10 " and yields the dBmW entry; in "1e3" the 3 stops the scan at once, so there is no
// suffix. After an unknown suffix the text has lost its trailing blanks but still holds the
// suffix.
int scpi_parseSuffix(char* text, const ScpiUnitTable* table, uint32_t flags, const ScpiUnit** entry)
{
    size_t n = strlen(text);
    while (n > 0 && isBlank(text[n - 1]))
        --n;
    // findEntry compares up to the NUL, so trailing blanks must be gone before the lookup.
    text[n] = '\0';
    size_t start = n;
    while (start > 0 && (isAsciiLetter(text[start - 1]) || text[start - 1] == '.' || text[start - 1] == '/'))
        --start;

    const ScpiUnit* found;
    if (start == n)
        found = (flags & SCPI_UNIT_FLAG_FIRST_ENTRY) ? firstEntry(table) : selectedEntry(table);
    else
        found = findEntry(table, text + start);
    if (!found)
        return -131;
    text[start] = '\0';
    if (entry)
        *entry = found;
    return 0;
}

// Cuts the suffix off the text just as scpi_parseSuffix does. On failure neither output is
// written.
int scpi_getUnitExponent(char* text, int* exponent, int* type, const ScpiUnitTable* table, uint32_t flags)
{
    const ScpiUnit* entry = nullptr;
    int rc = scpi_parseSuffix(text, table, flags, &entry);
    if (rc)
        return rc;
    if (exponent)
        *exponent = entry->exponent;
    if (type)
        *type = entry->type;
    return 0;
}

// ------------------------------------------------------ exact decimal path

int scpi_separateNumberString(char* text, char** mantissa, char** exponentText)
{
    int lowerE = 0;
    char* split = nullptr;
    for (char* p = text; *p; ++p) {
        if (*p == 'e')
            ++lowerE;
        if (!split && (*p == 'e' || *p == 'E'))
            split = p;
    }
    if (lowerE > 1)
        return -224;
    *exponentText = nullptr;
    // Overwriting the letter makes two texts of one buffer: "2.5e3" becomes "2.5" and "3". Both
    // results point into text and are valid only as long as it is.
    if (split) {
        *split = '\0';
        *exponentText = split + 1;
    }
    // Removes the blank that a cut suffix leaves behind, as in "2.5 " from "2.5 GHz". Leading
    // blanks stay, and scpi_normaliseNumber refuses them.
    size_t n = strlen(text);
    while (n > 0 && isBlank(text[n - 1]))
        --n;
    text[n] = '\0';
    if (n == 0)
        return -224;
    *mantissa = text;
    return 0;
}

int scpi_getNumberExponent(const char* exponentText, int32_t* exponent)
{
    *exponent = 0;
    if (!exponentText)
        return 0;
    const char* p = exponentText;
    while (*p && isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!isDigit(*p))
        return -224;  // empty or cut off: "1e", "1e+"
    int32_t value = 0;
    // Saturates instead of overflowing: the largest value still multiplied gives 9999998 * 10 + 9
    // = 99999989, and once at the cap the value stays there.
    for (; isDigit(*p); ++p)
        value = value >= EXPONENT_CAP / 10 ? EXPONENT_CAP : value * 10 + (*p - '0');
    while (*p && isBlank(*p))
        ++p;
    if (*p)
        return -224;  // a letter, a "." or anything else behind the digits
    *exponent = negative ? -value : value;
    return 0;
}

// Drops the point and the leading zeros and reports where the point belongs. "123.4" gives the
// digits 1234 and position 4, "0.5" gives position 1 and "0.05" position 0. Zero has no
// significant digit and takes position 1.
int scpi_normaliseNumber(const char* mantissa, char normalised[SCPI_STDSTR_SIZE], int32_t* pointPosition)
{
    const char* p = mantissa;
    char sign = '+';
    if (*p == '+' || *p == '-')
        sign = *p++;

    // Places that receive no digit below are thereby already padded with "0".
    memset(normalised, '0', SCPI_STDSTR_LEN);
    normalised[0] = sign;
    normalised[SCPI_STDSTR_LEN] = '\0';

    bool point = false;
    bool anyDigit = false;
    int32_t significant = 0;  // significant digits seen
    int32_t integerDigits = 0;  // significant digits before the point
    int32_t leadingZeros = 0;   // zeros right after the point before the first significant digit
    for (; *p; ++p) {
        if (*p == '.') {
            if (point)
                return -224;
            point = true;
        } else if (isDigit(*p)) {
            anyDigit = true;
            if (significant == 0 && *p == '0') {
                if (point)
                    ++leadingZeros;
                continue;
            }
            // Digits past the 28th are dropped but still counted, so a 30-digit integer keeps its
            // size with point position 31.
            if (significant < SCPI_MANTISSA_DIGITS)
                normalised[1 + significant] = *p;
            if (significant < INT32_MAX)
                ++significant;
            if (!point && integerDigits < EXPONENT_CAP)
                ++integerDigits;
        } else {
            return -224;
        }
    }
    // A lone sign or a lone point ends up here.
    if (!anyDigit)
        return -224;
    *pointPosition = significant == 0 ? 1 : (integerDigits > 0 ? integerDigits + 1 : 1 - leadingZeros);
    return 0;
}

// Writes the digits with the point in its final place: the digit 5 with magnitude 2 gives "+5."
// and with magnitude 0 "+.05", each filled up with zeros. A value too small for the available
// places becomes zero without an error.
int scpi_reformatNumber(const char normalised[SCPI_STDSTR_SIZE], int64_t magnitude, char stdText[SCPI_STDSTR_SIZE])
{
    const char* digits = normalised + 1;
    bool zero = true;
    for (size_t i = 0; i < SCPI_STDSTR_LEN - 1; ++i)
        if (digits[i] != '0')
            zero = false;
    if (zero)
        magnitude = 1;  // zero is in range whatever its exponent

    // At 39 there are 38 integer digits, which with sign and point take 40 of the 42 characters.
    if (magnitude > 39)
        return -222;
    // The largest accepted absolute value is 9.9e37. Its digits 99 are followed by zeros, while
    // 9.91e37 has a nonzero third digit and is refused.
    if (magnitude == 39 && digits[0] == '9' && digits[1] == '9') {
        for (int i = 2; i < 29; ++i)
            if (digits[i] != '0')
                return -222;
    }

    size_t out = 0;
    size_t in = 0;
    stdText[out++] = normalised[0];
    if (magnitude >= 1) {
        for (int64_t i = 0; i < magnitude - 1; ++i)
            stdText[out++] = digits[in++];
        stdText[out++] = '.';
    } else {
        stdText[out++] = '.';
        // The bound on out is needed because a large negative exponent can ask for millions of
        // zeros.
        for (int64_t i = 0; i < 1 - magnitude && out < SCPI_STDSTR_LEN; ++i)
            stdText[out++] = '0';
    }
    while (out < SCPI_STDSTR_LEN)
        stdText[out++] = in < SCPI_STDSTR_LEN - 1 ? digits[in++] : '0';
    stdText[SCPI_STDSTR_LEN] = '\0';
    return 0;
}

// Adding 1 at position 2 turns "199" into "200" and returns 0. "999" becomes "000" and returns 1,
// which the caller has to put in front.
int scpi_stdstr_roundUp(char* digits, size_t position, int digit)
{
    int carry = digit;
    // Testing i before the decrement lets the unsigned index process digits[0] and still end the
    // loop.
    for (size_t i = position + 1; i-- > 0 && carry;) {
        int d = digits[i] - '0' + carry;
        digits[i] = char('0' + d % 10);
        carry = d / 10;
    }
    return carry;
}

// For "2.5 GHz" the suffix gives 9 and the mantissa the digits 25 with position 2, so the
// magnitude is 11 and the text "+2500000000." plus zeros. The suffix has to go first, as its
// letters would make the number invalid.
int scpi_str2stddecstr(char* text, char stdText[SCPI_STDSTR_SIZE], int* type, const ScpiUnitTable* table,
                       int* logExponent, uint32_t flags)
{
    if (type)
        *type = 0;
    if (logExponent)
        *logExponent = 0;
    if (!text)
        return -224;

    int32_t unitExponent = 0;
    if (table) {
        const ScpiUnit* entry = nullptr;
        if (scpi_parseSuffix(text, table, flags, &entry))
            return -131;
        if (type)
            *type = entry->type;
        // A logarithmic unit's exponent shifts the reference, not the number: moving the point
        // would turn 10 dBmW into 0.01. It is handed out separately instead.
        if (isLogUnit(entry->type)) {
            if (logExponent)
                *logExponent = entry->exponent;
        } else {
            unitExponent = entry->exponent;
        }
    }

    char* mantissa = nullptr;
    char* exponentText = nullptr;
    int32_t exponent = 0;
    int32_t point = 0;
    char normalised[SCPI_STDSTR_SIZE];
    // The split must run first, because it produces the two texts that the other steps read.
    if (scpi_separateNumberString(text, &mantissa, &exponentText) || scpi_getNumberExponent(exponentText, &exponent) ||
        scpi_normaliseNumber(mantissa, normalised, &point))
        return -224;
    return scpi_reformatNumber(normalised, int64_t(point) + exponent + unitExponent, stdText);
}

// ------------------------------------------------- standard text to values

namespace {
// Integer digits of a standard text as a saturating magnitude, and whether
// the first fraction digit rounds the magnitude up (half away from zero).
struct StdInteger {
    bool negative;
    uint64_t magnitude;
    bool roundUp;
};

// "-2.500" gives negative, 2 and round up, which roundedInRange turns into -3.
StdInteger readStdInteger(const char* stdText)
{
    StdInteger r{stdText[0] == '-', 0, false};
    const char* p = stdText + 1;
    for (; isDigit(*p); ++p) {
        uint64_t d = uint64_t(*p - '0');
        // Tested before multiplying, since a standard text can hold 38 integer digits, far more
        // than 64 bits can. Once saturated, the magnitude stays so.
        r.magnitude = r.magnitude > (UINT64_MAX - d) / 10 ? UINT64_MAX : r.magnitude * 10 + d;
    }
    if (*p == '.')
        r.roundUp = p[1] > '4' && isDigit(p[1]);
    return r;
}

// Clamp, round, then saturate: rounding at a limit must not wrap.
int64_t roundedInRange(const StdInteger& r, int64_t lo, uint64_t hi)
{
    if (r.negative) {
        uint64_t limit = uint64_t(-(lo + 1)) + 1;  // |lo| without overflow
        uint64_t m = r.magnitude >= limit ? limit : r.magnitude + (r.roundUp ? 1 : 0);
        // Returning lo directly matters for INT64_MIN, whose magnitude does not fit an int64_t and
        // so could not be negated.
        if (m >= limit)
            return lo;
        return -int64_t(m);
    }
    uint64_t m = r.magnitude >= hi ? hi : r.magnitude + (r.roundUp ? 1 : 0);
    return int64_t(m > hi ? hi : m);
}
}  // namespace

// strtod follows the current locale, so the point in the text is understood only while that
// locale's decimal point is ".".
int scpi_stdstr2double(const char* stdText, double* value)
{
    char* end = nullptr;
    double d = strtod(stdText, &end);
    if (end == stdText)
        return -224;
    *value = d;
    return 0;
}

int scpi_stdstr2float(const char* stdText, float* value)
{
    double d = 0;
    int rc = scpi_stdstr2double(stdText, &d);
    // A standard text reaches at most 9.9e37, below FLT_MAX, so the narrowing stays in range.
    if (rc == 0)
        *value = float(d);
    return rc;
}

// Out of range is not an error here: 3000000000 gives 2147483647 and the return value is 0.
int scpi_stdstr2int(const char* stdText, int32_t* value)
{
    *value = int32_t(roundedInRange(readStdInteger(stdText), INT32_MIN, INT32_MAX));
    return 0;
}

int scpi_stdstr2uint(const char* stdText, uint32_t* value)
{
    StdInteger r = readStdInteger(stdText);
    *value = r.negative ? 0 : uint32_t(roundedInRange(r, 0, UINT32_MAX));
    return 0;
}

int scpi_stdstr2ulint(const char* stdText, uint64_t* value)
{
    uint32_t v = 0;
    int rc = scpi_stdstr2uint(stdText, &v);
    *value = v;
    return rc;
}

int scpi_stdstr2lint(const char* stdText, int64_t* value)
{
    StdInteger r = readStdInteger(stdText);
    if (r.negative) {
        *value = roundedInRange(r, INT64_MIN, 0);
    } else {
        uint64_t m = r.magnitude >= uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : r.magnitude + (r.roundUp ? 1 : 0);
        *value = int64_t(m);
    }
    return 0;
}

// ------------------------------------------------------- power conversions

int scpi_zr_powIndBm(const float* value, int logExponent, int type, double* dBm)
{
    // Linear values arrive with their prefix applied: 1 mW comes as 0.001, and 10 * (-3) + 30 is 0
    // dBm. Volt and ampere use the factor 20 because power grows with their square.
    double x = *value;
    double r;
    switch (type) {
    case SCPI_UNIT_LINEAR:
        r = 10.0 * log10(x) + DBM_OF_WATT;
        break;
    case SCPI_UNIT_VOLT:
        r = 20.0 * log10(x) + DBM_OF_VOLT;
        break;
    case SCPI_UNIT_AMPERE:
        r = 20.0 * log10(x) + DBM_OF_AMPERE;
        break;
    // The exponent kept apart during parsing is applied here: 10 dBmW has -3, so 10 - 30 + 30 is
    // 10 dBm.
    case SCPI_UNIT_DB_WATT:
        r = double(*value + float(10 * logExponent)) + DBM_OF_WATT;
        break;
    case SCPI_UNIT_DB_VOLT:
        r = double(*value + float(20 * logExponent)) + DBM_OF_VOLT;
        break;
    case SCPI_UNIT_DB_AMPERE:
        r = double(*value + float(20 * logExponent)) + DBM_OF_AMPERE;
        break;
    default:
        return -222;
    }
    *dBm = r;
    // log10 gives minus infinity for zero and NaN for a negative value, so both end as -222, with
    // *dBm already written.
    return std::isfinite(r) ? 0 : -222;
}

// Inverse of scpi_zr_powIndBm for the selected unit: 13.01 dBm gives 1 with V selected, and 0 dBm
// gives 106.99 with dBuV.
int scpi_zr_pow_unit_dev2user(const float* dBm, float* out)
{
    const ScpiUnit* unit = selectedEntry(&unitPower);
    double x = *dBm;
    int e = unit->exponent;
    double r;
    // Also true while nothing is selected. The value passes through without the rounding of a
    // subtraction and addition.
    if (unit == firstEntry(&unitPower)) {
        r = x;  // dBm itself
    } else {
        switch (unit->type) {
        case SCPI_UNIT_LINEAR:
            r = pow(10.0, (x - DBM_OF_WATT) / 10.0);
            break;
        case SCPI_UNIT_VOLT:
            r = pow(10.0, (x - DBM_OF_VOLT) / 20.0);
            break;
        case SCPI_UNIT_AMPERE:
            r = pow(10.0, (x - DBM_OF_AMPERE) / 20.0);
            break;
        case SCPI_UNIT_DB_WATT:
            r = x - DBM_OF_WATT - 10.0 * e;
            break;
        case SCPI_UNIT_DB_VOLT:
            r = x - DBM_OF_VOLT - 20.0 * e;
            break;
        case SCPI_UNIT_DB_AMPERE:
            r = x - DBM_OF_AMPERE - 20.0 * e;
            break;
        default:
            r = x;
            break;
        }
    }
    // A double beyond the float range becomes an infinity explicitly: the
    // narrowing itself is undefined there.
    if (std::isfinite(r) && std::fabs(r) > double(FLT_MAX))
        r = r > 0 ? HUGE_VAL : -HUGE_VAL;
    *out = float(r);
    return std::isfinite(*out) ? 0 : -222;
}

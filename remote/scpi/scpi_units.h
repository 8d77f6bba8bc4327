// Unit tables, the selected power unit, suffix parsing and the exact decimal
// path that every numeric SCPI parameter takes on its way to a typed value.
#pragma once

#include <cstddef>
#include <cstdint>

// One entry of a unit table; the fields follow each other without gaps.
struct ScpiUnit {
    char name[5];      // suffix text, NUL-padded, compared ignoring case
    uint8_t type;      // SCPI_UNIT_*; SCPI_UNIT_END closes the table
    int8_t exponent;   // decimal exponent (9 for GHz, -3 for ms)
};
static_assert(sizeof(ScpiUnit) == 7, "unit entries are packed 7-byte records");

constexpr uint8_t SCPI_UNIT_END = 0;
constexpr uint8_t SCPI_UNIT_LINEAR = 1;    // x * 10^exponent (watt in the power table)
constexpr uint8_t SCPI_UNIT_VOLT = 2;      // volt into 50 ohms
constexpr uint8_t SCPI_UNIT_AMPERE = 3;    // ampere through 50 ohms
constexpr uint8_t SCPI_UNIT_DB_WATT = 4;   // dB relative to 10^exponent W
constexpr uint8_t SCPI_UNIT_DB_VOLT = 5;   // dB relative to 10^exponent V
constexpr uint8_t SCPI_UNIT_DB_AMPERE = 6; // dB relative to 10^exponent A
constexpr uint8_t SCPI_UNIT_RADIAN = 7;
constexpr uint8_t SCPI_UNIT_DEGREE = 8;
constexpr uint8_t SCPI_UNIT_ALIAS = 9;     // stands for the nearest earlier non-alias entry

// A table: its selected entry (NULL: the first) for numbers written without
// a suffix, and its entries up to the SCPI_UNIT_END entry.
struct ScpiUnitTable {
    const ScpiUnit* selected;
    const ScpiUnit* entries;
};

extern ScpiUnitTable unitFrequency;
extern ScpiUnitTable unitPower;
extern ScpiUnitTable unitRatio;
extern ScpiUnitTable unitTime;
extern ScpiUnitTable unitAngle;

// Flags bit 3: a number without suffix takes the table's first entry
// whatever is selected (the front panel always sends dBm).
constexpr uint32_t SCPI_UNIT_FLAG_FIRST_ENTRY = 0x8;

// ---- selected power unit (one for all links)
int scpi_unit_setPowerUnit(const char* text);
// Copies the name into buffer (at least 5 bytes) and/or points *name at it;
// either may be NULL. "dBmW" while none is selected.
int scpi_unit_getPowerUnit(char* buffer, const char** name);

// ---- suffixes
// Splits the suffix off the end of text (cut with a NUL) and finds its entry
// (aliases resolved). 0 or -131.
int scpi_parseSuffix(char* text, const ScpiUnitTable* table, uint32_t flags, const ScpiUnit** entry);
int scpi_isSuffix(const char* a, const char* b);  // 1 when equal ignoring case
int scpi_isLinearSuffix(const ScpiUnit* entry);   // types 1 to 3
int isLogUnit(int type);                          // types 4 to 6
int scpi_getUnitExponent(char* text, int* exponent, int* type, const ScpiUnitTable* table, uint32_t flags);

// ---- exact decimal path
// The standard text: sign, integer digits (none below 1), ".", fraction
// digits padded with "0"; always SCPI_STDSTR_LEN characters and a NUL.
constexpr size_t SCPI_STDSTR_LEN = 42;
constexpr size_t SCPI_STDSTR_SIZE = SCPI_STDSTR_LEN + 1;

// Mantissa digits kept: the rest are dropped (truncated toward zero).
constexpr int SCPI_MANTISSA_DIGITS = 28;

// Parses text (modified: the suffix is cut off) into the standard text.
// With a table, *type gets the unit's type and, for the logarithmic types,
// *logExponent the unit's exponent; without one *type is 0. 0, -131, -222
// or -224.
int scpi_str2stddecstr(char* text, char stdText[SCPI_STDSTR_SIZE], int* type, const ScpiUnitTable* table,
                       int* logExponent, uint32_t flags);

// Steps of the path, exposed for their tests.
// Splits at the first "e"/"E": *exponentText is NULL when there is none.
int scpi_separateNumberString(char* text, char** mantissa, char** exponentText);
int scpi_getNumberExponent(const char* exponentText, int32_t* exponent);
// Sign and significant digits ('+'/'-' then 41 digits), and the point
// position P: the digits d1 d2 ... stand for 0.d1d2... x 10^(P-1).
int scpi_normaliseNumber(const char* mantissa, char normalised[SCPI_STDSTR_SIZE], int32_t* pointPosition);
int scpi_reformatNumber(const char normalised[SCPI_STDSTR_SIZE], int64_t magnitude, char stdText[SCPI_STDSTR_SIZE]);
// Adds digit (0 to 9) to digits[position] of a run of decimal digits,
// carrying toward digits[0]; returns the carry out of digits[0] (0 or 1).
int scpi_stdstr_roundUp(char* digits, size_t position, int digit);

// ---- standard text to values (0 or -224)
int scpi_stdstr2double(const char* stdText, double* value);
int scpi_stdstr2float(const char* stdText, float* value);
int scpi_stdstr2int(const char* stdText, int32_t* value);
int scpi_stdstr2uint(const char* stdText, uint32_t* value);
int scpi_stdstr2ulint(const char* stdText, uint64_t* value);
int scpi_stdstr2lint(const char* stdText, int64_t* value);

// ---- power conversions (0 or -222)
// A parsed power parameter of the given unit type to dBm.
int scpi_zr_powIndBm(const float* value, int logExponent, int type, double* dBm);
// dBm to the selected power unit.
int scpi_zr_pow_unit_dev2user(const float* dBm, float* out);

// Value conversions between SCPI text and typed values: parameter parsers
// (text modified in place; 0 or a negative ScpiErrorCode, the result only
// valid on 0) and answer formatters (at most size bytes; 0, or -400 with
// length 0 when the text does not fit; the length pointer may be NULL).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/zrfreq.h"
#include "core/zrtypes.h"
#include "remote/scpi/scpi_units.h"

// ---- parsers
// The text between the first and the last double quote (the last one cut).
int scpi_str2chararray(char* text, char** out);
int scpi_str2double(char* text, double* value);
int scpi_str2double_unit(char* text, double* value, const ScpiUnitTable* table);  // table may be NULL
int scpi_str2float(char* text, float* value);
int scpi_str2ratio(char* text, double* value);
int scpi_str2zr_time(char* text, ZrTime* seconds);
int scpi_str2zr_angle(char* text, double* radians);  // degrees converted; NULL result: -200
int scpi_str2int(char* text, int32_t* value);
int scpi_str2uint(char* text, uint32_t* value);  // negative numbers give 0 without error
int scpi_str2ulint(char* text, uint64_t* value); // at most 4294967295
int scpi_str2lint(char* text, int64_t* value);
int scpi_str2bool(char* text, uint8_t* value);   // OFF 0, ON 1, else an integer (nonzero: 1)

// ---- formatters
int scpi_buffer2str(const char* text, char* buf, size_t size, size_t* len);
int scpi_chararray2str(const char* text, char* buf, size_t size, size_t* len);  // quoted
constexpr uint32_t SCPI_FMT_FIXED = 0x1;  // "%.9lf" instead of "%lE"
int scpi_double2strf(double value, char* buf, size_t size, size_t* len, uint32_t flags);
int scpi_double2str(double value, char* buf, size_t size, size_t* len);
int scpi_float2str(float value, char* buf, size_t size, size_t* len);
// Items joined by ", ".
int scpi_doubleArray2strf(int count, const double* values, char* buf, size_t size, size_t* len, uint32_t flags);
int scpi_zr_angle2strf(const double* radians, char* buf, size_t size, size_t* len, uint32_t flags);
int scpi_zr_angle2str(const double* radians, char* buf, size_t size, size_t* len);
int scpi_zr_time2strf(const ZrTime* seconds, char* buf, size_t size, size_t* len, uint32_t flags);
int scpi_zr_time2str(const ZrTime* seconds, char* buf, size_t size, size_t* len);
int scpi_bool2str(int value, char* buf, size_t size, size_t* len);
int scpi_uint2str(uint32_t value, char* buf, size_t size, size_t* len);
int scpi_int2str(int32_t value, char* buf, size_t size, size_t* len);
int scpi_ulint2str(uint64_t value, char* buf, size_t size, size_t* len);

// ---- frequency
// Standard text to the exact frequency: the first 20 fraction digits plus
// 3 x 10^-20 (so that decimal fractions print back as written), floor of
// that times 2^64.
int scpi_stdfmtstr2zr_freq(const char* stdText, ZrFrequency* freq);
int scpi_str2zr_freq(char* text, ZrFrequency* freq);  // Hz, kHz, MHz, GHz
// Exact decimal text of a frequency: core's zrfreq2str (core/zrfreq.h).
int scpi_zr_freq2str(const ZrFrequency* freq, char* buf, size_t size, size_t* len);

// ---- power (dBm)
int scpi_stdfmtstr2zr_pow(const char* stdText, ZrPower* dBm);
// Flags bit 3: a number without suffix is dBm whatever unit is selected.
int scpi_str2zr_pow(char* text, ZrPower* dBm, uint32_t flags);
constexpr uint32_t SCPI_POWFMT_SHORT = 0x4;  // "%.2f" instead of "%f"
constexpr uint32_t SCPI_POWFMT_DBM = 0x8;    // dBm as it is, not in the selected unit
int scpi_zr_pow2strf(const ZrPower* dBm, char* buf, size_t size, size_t* len, uint32_t flags);
int scpi_zr_pow2str(const ZrPower* dBm, char* buf, size_t size, size_t* len);

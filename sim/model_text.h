// Texts of the digitiser models' anomaly records.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

std::string sim_vformat(const char* format, va_list ap);
// "6d 75 00", at most max bytes, then " ...".
std::string sim_hexBytes(const uint8_t* bytes, size_t n, size_t max);

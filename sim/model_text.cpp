/*
 * Formats text for the records: a printf-style line cut to 255 characters, and bytes as spaced hex
 * where " ..." marks those left out.
 */
#include "sim/model_text.h"

#include <cstdio>

std::string sim_vformat(const char* format, va_list ap)
{
    char text[256];
    vsnprintf(text, sizeof text, format, ap);
    return text;
}

std::string sim_hexBytes(const uint8_t* bytes, size_t n, size_t max)
{
    std::string out;
    char hex[4];
    for (size_t i = 0; i < n && i < max; i++) {
        snprintf(hex, sizeof hex, i ? " %02x" : "%02x", bytes[i]);
        out += hex;
    }
    if (n > max)
        out += " ...";
    return out;
}

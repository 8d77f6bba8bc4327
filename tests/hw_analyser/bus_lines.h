// Reading the bus log's text in the digitiser's tests: its lines, and the
// value a frame on the control register's slave (248) writes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

inline std::vector<std::string> busLines_split(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The control register a control frame writes, -1 for a status read or
// another line.
inline long busLines_controlValue(const std::string& line)
{
    unsigned a, b, c;
    size_t at = line.find("F f8 m0 > ");
    if (at == std::string::npos || sscanf(line.c_str() + at, "F f8 m0 > %x %x %x", &a, &b, &c) != 3)
        return -1;
    return long(a << 16 | b << 8 | c);
}

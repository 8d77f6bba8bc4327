#include "remote/scpi/scpi_convert.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

int scpi_zr_freq2str(const ZrFrequency* freq, char* buf, size_t size, size_t* len)
{
    if (len)
        *len = 0;
    if (!freq || !buf)
        return -400;

    // Sign, up to 20 integer digits, ".", 20 fraction digits, NUL.
    char text[48];
    size_t n = 0;
    uint64_t whole = uint64_t(freq->integer);
    uint64_t fraction = freq->fraction;
    if (freq->integer < 0) {
        text[n++] = '-';
        // Magnitude as 128-bit two's complement. The whole hertz are printed
        // unsigned so that -2^63 keeps a single sign.
        fraction = 0 - fraction;
        whole = fraction == 0 ? 0 - whole : ~whole;
    }
    n += size_t(snprintf(text + n, sizeof text - n, "%llu.", (unsigned long long)whole));
    for (int i = 0; i < 20; i++) {
        // Ten times the fraction, on 32-bit halves: the part above 2^64 is
        // the digit, the rest the new fraction.
        uint64_t lo = (fraction & 0xFFFFFFFFu) * 10;
        uint64_t hi = (fraction >> 32) * 10 + (lo >> 32);
        text[n++] = char('0' + (hi >> 32));
        fraction = (hi << 32) | (lo & 0xFFFFFFFFu);
    }
    text[n] = '\0';

    if (size == 0)
        return -400;
    if (n < size) {
        memcpy(buf, text, n + 1);
        if (len)
            *len = n;
        return 0;
    }
    memcpy(buf, text, size - 1);
    buf[size - 1] = '\0';
    return -400;
}

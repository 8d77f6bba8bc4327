// One "#" block through a link as a transport delivers it: the unit with
// its header in the command buffer, then the block buffer by buffer with an
// executor pass after each (and one before the first), as the SCPI
// benchmarks that move block data feed it.
#pragma once

#include <cstring>
#include <string>

#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"

namespace scpi_bench {

inline void feedBlock(ScpiLink& link, const char* unit, int block, const std::string& filler)
{
    const size_t length = strlen(unit);
    memcpy(link.cmdBuffer, unit, length);
    link.cmdLength = int(length);
    for (int left = block;;) {
        scpi_link_doHandle(&link);
        scpi_execute_link(&link);
        if (left == 0)
            break;
        char* dst;
        int room = zrcommOpenCmd(&link, &dst);
        int n = room < left ? room : left;
        if (n > int(filler.size()))
            n = int(filler.size());
        memcpy(dst, filler.data(), size_t(n));
        zrcommCloseCmd(&link, n);
        left -= n;
    }
}

}  // namespace scpi_bench

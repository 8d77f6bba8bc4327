// A link for the node checks: stored header path empty, cursor at its start.
#pragma once

#include <memory>

#include "remote/scpi/scpi_link.h"

inline std::unique_ptr<ScpiLink> makeTestLink()
{
    auto link = std::make_unique<ScpiLink>();
    link->storedPath[0] = '\0';
    link->pathCursor = link->storedPath;
    return link;
}

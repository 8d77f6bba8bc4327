// Value conversions between SCPI text and typed values.
#pragma once

#include <cstddef>

#include "core/zrfreq.h"

// Exact decimal text of a frequency: "-" for negative values, the whole
// hertz, "." and exactly 20 truncated fraction digits. Returns 0 with the
// length in *len (len may be NULL); -400 with length 0 when freq or buf is
// NULL or the text does not fit (then as much as fits is written, always
// NUL-terminated inside size; size 0 writes nothing).
int scpi_zr_freq2str(const ZrFrequency* freq, char* buf, size_t size, size_t* len);

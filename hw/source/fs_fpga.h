// The FS FPGA front end of the signal sources. So far only its log hook,
// which the command tree writes every unit through while the FS log is on.
#pragma once

#include <cstdarg>
#include <cstdint>

// Set while the FS log is on, NULL otherwise; a negative result is a
// write error.
extern int32_t (*fsFpgaLog_callback)(const char* format, va_list arguments);

#include "hw/source/fs_fpga.h"

int32_t (*fsFpgaLog_callback)(const char* format, va_list arguments) = nullptr;

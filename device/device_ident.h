// The identification string that answers *IDN?.
#pragma once

#include <cstddef>

struct DeviceRecord;

// The device name of the fallback device, "DEVICE" unless something
// changed it.
extern char name[32];

// Writes "maker,name[extension],serial code,version" into buffer (at most
// size-1 characters, always NUL-ended) and returns the length the whole
// text needs; a result of size or more means it did not fit.
int getIdentificationString(char* buffer, size_t size, DeviceRecord* device);

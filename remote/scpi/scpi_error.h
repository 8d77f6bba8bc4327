// The error queue: the ring of error codes waiting to be read by
// SYSTem:ERRor?, with the table of codes and their texts.
#pragma once

#include <cstdint>

constexpr int SCPI_ERROR_QUEUE_SIZE = 10;

struct ScpiErrorQueue {
    int entries[SCPI_ERROR_QUEUE_SIZE];  // 0 = no error
    int readIndex;                       // oldest pending entry
    int writeIndex;                      // newest entry
};

struct ScpiErrorText {
    int code;
    const char* text;
};
// {code, text} in table order, ended by a NULL text.
extern const ScpiErrorText scpierr_strings[];
// Measurement sub-codes -(n * 65536 + 200): ateerr_strings of core/ate_codes.h.

void scpi_initErrorQueue(ScpiErrorQueue* q);
int scpi_pushErrorQueue(int code, ScpiErrorQueue* q);
// Takes the oldest code (0 when empty) and formats it into buffer.
int scpi_popErrorQueue(ScpiErrorQueue* q, int* code, char* buffer, int size, int* length);
int scpi_isErrorQueueEmpty(ScpiErrorQueue* q);
int scpi_clearWholeErrorQueue(ScpiErrorQueue* q);
int scpi_getAndClearWholeErrorQueue(ScpiErrorQueue* q, char* buffer, int size, int* length);
// The code, a comma and the quoted text; 0, or -400 when it does not fit.
int scpi_errorCode2Str(char* buffer, int code, int size, int* length);

// value in base 2 to 35 (digits "0123456789abcdefghijklmnopqrstuvwxyz"),
// with a "-" for negative values; an empty text for another base.
// Returns buffer.
char* itoa(int32_t value, char* buffer, int base);
// Reverses the characters from first to last (both included) in place.
void strreverse(char* first, char* last);

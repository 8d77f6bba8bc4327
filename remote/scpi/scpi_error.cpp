/*
 * Queues error codes in a fixed ring and hands them out oldest first as text. The caller owns the
 * queue and has to initialise it before the first push. Equal read and write indices mean one
 * entry or none, and a zero in that slot tells which. Both draining functions go through the
 * single pop, which formats through the shared code-to-text conversion. The number and string
 * helpers at the end touch no queue state.
 */
#include "remote/scpi/scpi_error.h"

#include <cstdio>

#include "core/ate_codes.h"

const ScpiErrorText scpierr_strings[] = {
    {0, "No error"},
    {-100, "Command error"},
    {-108, "Parameter not allowed"},
    {-109, "Missing parameter"},
    {-113, "Undefined header"},
    {-131, "Invalid suffix"},
    {-168, "Block data not allowed"},
    {-190, "Command not yet implemented"},
    {-191, "Command not available in this measurement mode"},
    {-200, "Execution error"},
    {-221, "Settings conflict"},
    {-222, "Data out of range"},
    {-223, "Too much data"},
    {-224, "Illegal parameter value"},
    {-232, "Invalid format"},
    {-240, "Hardware error"},
    {-241, "Hardware missing"},
    {-321, "Out of memory"},
    {-226, "Lists not same length"},
    {-350, "Queue overflow"},
    {-365, "Time out error"},
    {-400, "Query error"},
    {0, nullptr},
};

void scpi_initErrorQueue(ScpiErrorQueue* q)
{
    // Clearing this slot is enough: a push writes any other slot before the write index rests on
    // it.
    q->entries[0] = 0;
    q->readIndex = 0;
    q->writeIndex = 0;
}

int scpi_pushErrorQueue(int code, ScpiErrorQueue* q)
{
    // Zero marks an empty slot, so it can't be stored as an entry.
    if (code == 0)
        return code;
    // C's % keeps the sign of a negative difference: fold it back so the
    // full test also holds after the write index wrapped.
    int pending = ((q->writeIndex - q->readIndex) % SCPI_ERROR_QUEUE_SIZE + SCPI_ERROR_QUEUE_SIZE) %
                  SCPI_ERROR_QUEUE_SIZE;
    // Nine steps apart means all ten slots are taken, as with read 3 and write 2: -1 folds to 9.
    // The newest entry then becomes -350 and the new code is dropped, while the older ones stay.
    if (pending == SCPI_ERROR_QUEUE_SIZE - 1) {
        q->entries[q->writeIndex] = -350;
        return code;
    }
    // Into an empty queue the code goes in place; otherwise the write index moves on first, so
    // that it stays on the newest entry.
    if (q->entries[q->writeIndex] != 0)
        q->writeIndex = (q->writeIndex + 1) % SCPI_ERROR_QUEUE_SIZE;
    q->entries[q->writeIndex] = code;
    return code;
}

int scpi_popErrorQueue(ScpiErrorQueue* q, int* code, char* buffer, int size, int* length)
{
    int c = q->entries[q->readIndex];
    // The last entry is zeroed where it is, since advancing would carry the read index past the
    // write index.
    if (q->readIndex == q->writeIndex)
        q->entries[q->readIndex] = 0;
    else
        q->readIndex = (q->readIndex + 1) % SCPI_ERROR_QUEUE_SIZE;
    if (code)
        *code = c;
    return scpi_errorCode2Str(buffer, c, size, length);
}

int scpi_isErrorQueueEmpty(ScpiErrorQueue* q)
{
    return q->readIndex == q->writeIndex && q->entries[q->readIndex] == 0;
}

int scpi_clearWholeErrorQueue(ScpiErrorQueue* q)
{
    int result = 0;
    char text[128];
    while (!scpi_isErrorQueueEmpty(q)) {
        int length;
        int r = scpi_popErrorQueue(q, nullptr, text, sizeof text, &length);
        // The first failure is kept, but draining goes on, because a pop removes its entry even
        // when the text doesn't fit.
        if (r && !result)
            result = r;
    }
    return result;
}

int scpi_getAndClearWholeErrorQueue(ScpiErrorQueue* q, char* buffer, int size, int* length)
{
    int total = 0;
    int n = 0;
    int result = scpi_popErrorQueue(q, nullptr, buffer, size, &n);
    total += n;
    while (result == 0 && !scpi_isErrorQueueEmpty(q)) {
        // The comma needs a byte for itself and one for the terminator.
        if (size - total > 1) {
            buffer[total++] = ',';
            buffer[total] = 0;
        }
        result = scpi_popErrorQueue(q, nullptr, buffer + total, size - total, &n);
        total += n;
    }
    *length = total;
    return result;
}

namespace {
const char* textOf(const ScpiErrorText* table, int code, bool skipFirst)
{
    for (const ScpiErrorText* e = table + (skipFirst ? 1 : 0); e->text; e++)
        if (e->code == code)
            return e->text;
    return nullptr;
}
}  // namespace

int scpi_errorCode2Str(char* buffer, int code, int size, int* length)
{
    if (!buffer)
        return 0;
    // Bits 16 to 27 of the magnitude hold the sub-code. For -65736 it is 0x100C8, so the base is
    // -200 and the sub-code 1.
    uint32_t magnitude = 0u - uint32_t(code);
    int base = int(0u - (magnitude & ~0x0FFF0000u));  // unsigned: INT32_MIN has no negation
    const char* text = base == 0 ? "No error" : textOf(scpierr_strings, base, true);
    int n;
    if (magnitude & 0x0FFF0000u) {
        const char* sub = ateerr_text(code);
        n = (text && sub) ? snprintf(buffer, size_t(size > 0 ? size : 0), "%d,\"%s;%s\"", code, text, sub)
                          : snprintf(buffer, size_t(size > 0 ? size : 0), "%d,\"\"", code);
    } else {
        n = text ? snprintf(buffer, size_t(size > 0 ? size : 0), "%d,\"%s\"", code, text)
                 : snprintf(buffer, size_t(size > 0 ? size : 0), "%d,\"\"", code);
    }
    // snprintf returns the length it needed without the terminator, so n equal to size is already
    // cut.
    if (n < 0 || n >= size) {
        if (length)
            *length = 0;
        if (size > 0)
            buffer[0] = 0;
        return -400;
    }
    if (length)
        *length = n;
    return 0;
}

void strreverse(char* first, char* last)
{
    while (last > first) {
        char c = *last;
        *last-- = *first;
        *first++ = c;
    }
}

char* itoa(int32_t value, char* buffer, int base)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    char* p = buffer;
    if (base < 2 || base > 35) {
        *p = '\0';
        return buffer;
    }
    // The magnitude in unsigned arithmetic: negating INT32_MIN is undefined.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    // Digits come out lowest first, with the sign last: -10 in base 2 gives "0101-", reversed to
    // "-1010". Testing at the end lets zero yield one digit.
    do {
        *p++ = digits[magnitude % uint32_t(base)];
        magnitude /= uint32_t(base);
    } while (magnitude);
    if (value < 0)
        *p++ = '-';
    *p = '\0';
    strreverse(buffer, p - 1);
    return buffer;
}

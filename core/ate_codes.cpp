/*
 * Finds a code's text by scanning a table up to its null text, and its sub-code by arithmetic
 * alone, without the table.
 */
#include "core/ate_codes.h"

#include <cstddef>

const AteErrorString ateerr_strings[] = {
    {ATE_ERR_NO_MEASUREMENT_RUNNING, "No measurement running"},
    {ATE_ERR_NO_SIGNAL, "No signal detected"},
    {ATE_ERR_NO_VALID_BEAT, "No valid beat detected"},
    {ATE_ERR_LOCK_FAILED, "Lock failed"},
    {ATE_ERR_MEASUREMENT_FAILED, "Measurement failed"},
    {ATE_ERR_TIMEOUT, "Timeout"},
    {0, NULL},
};

int ateerr_subCode(int code)
{
    // Widening first keeps negating INT_MIN from overflowing; -131272 becomes 131272, which is 2 x
    // 65536 + 200, so the shift leaves 2.
    uint32_t magnitude = uint32_t(-int64_t(code));
    return int((magnitude >> 16) & 0xFFF);
}

const char* ateerr_text(int code)
{
    for (const AteErrorString* e = ateerr_strings; e->text != NULL; e++)
        if (e->code == code)
            return e->text;
    return NULL;
}

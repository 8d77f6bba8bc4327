/*
 * Reads lines with fgets, whose stored newline tells a whole line from a cut one, and uppercases
 * them through unsigned char for toupper.
 */
#include "platform/code_file.h"

#include <cctype>
#include <cstring>

bool tolv_readCodeLine(FILE* f, char* line, size_t size)
{
    if (!fgets(line, int(size), f))
        return false;
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n') {
        line[n - 1] = 0;
    } else {
        int c;
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
    }
    for (char* p = line; *p; p++)
        *p = char(toupper(static_cast<unsigned char>(*p)));
    return true;
}

#include "remote/scpi/anritsu.h"

#include <cctype>
#include <cstring>

AnritsuParser anritsu;

const char* const dataTerminators[23] = {
    "ADR", "DB", "DG", "DM", "DV", "GH", "GV", "HZ",  "KH",  "KV",  "MH", "MS",
    "MV",  "NS", "PCT", "PCV", "RD", "RV", "SEC", "SPS", "TMS", "US", "VT",
};

int ANRITSU_isDataTerminator(const char* text)
{
    for (const char* word : dataTerminators) {
        size_t n = strlen(word);
        size_t i = 0;
        while (i < n && toupper(static_cast<unsigned char>(text[i])) == word[i])
            i++;
        if (i < n)
            continue;
        unsigned char behind = static_cast<unsigned char>(text[n]);
        if (behind < '!' && behind != '\n')
            return 1;
    }
    return 0;
}

void ANRITSU_init(AnritsuParser* parser, DeviceRecord* device)
{
    *parser = AnritsuParser{};
    parser->device = device;
}

int ANRITSU_parse(AnritsuParser*, ScpiLink*, char*, char*, int, int, int*)
{
    return -190;  // the command set is not built yet: every unit goes to the tree
}

int ANRITSU_handleEvent(AnritsuParser*, ScpiLink*, int)
{
    return -190;
}

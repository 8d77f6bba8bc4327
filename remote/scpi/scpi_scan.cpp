#include "remote/scpi/scpi_scan.h"

#include "remote/scpi/anritsu.h"

namespace {

// The position of the blank behind the last data terminator of the
// compatibility command set that stands between two blanks; -1 for none.
int lastTerminatorCut(const char* text, int length)
{
    for (int e = length - 1; e > 0; e--) {
        if (text[e] != ' ')
            continue;
        int s = e;
        while (s > 0 && text[s - 1] != ' ')
            s--;
        if (s == e)
            continue;
        if (s == 0)
            return -1;
        if (ANRITSU_isDataTerminator(text + s))
            return e;
        e = s;
    }
    return -1;
}

}  // namespace

ScpiCut scpi_scanCut(std::span<const char> text, int lastComma)
{
    const int length = int(text.size());
    if (lastComma >= 0 && lastComma < length && text[size_t(lastComma)] == ',')
        return {ScpiCutAt::Comma, lastComma};
    int cut = lastTerminatorCut(text.data(), length);
    if (cut >= 0)
        return {ScpiCutAt::Terminator, cut};
    return {ScpiCutAt::Whole, length};
}

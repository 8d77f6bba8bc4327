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

ScpiCut scpi_scanCut(std::span<const char> text, int lastComma, bool quotedAtStart)
{
    const int length = int(text.size());
    int semicolon = -1;
    bool quoted = quotedAtStart;
    for (int i = 0; i < length; i++) {
        if (text[size_t(i)] == '"')
            quoted = !quoted;
        else if (text[size_t(i)] == ';' && !quoted)
            semicolon = i;
    }
    auto quotedAt = [&](int position) {
        return quotedAtStart != scpi_scanQuotesOdd(text, 0, position);
    };
    const bool comma = lastComma >= 0 && lastComma < length && text[size_t(lastComma)] == ',';
    const int terminator = lastTerminatorCut(text.data(), length);
    // A ";" behind every other cut point ends a whole unit: nothing of the
    // unit in front of it is cut.
    if (semicolon >= 0 && (!comma || semicolon > lastComma) && semicolon > terminator)
        return {ScpiCutAt::Unit, semicolon, false};
    if (comma)
        return {ScpiCutAt::Comma, lastComma, quotedAt(lastComma)};
    if (terminator >= 0)
        return {ScpiCutAt::Terminator, terminator, quotedAt(terminator)};
    return {ScpiCutAt::Whole, length, quoted};
}

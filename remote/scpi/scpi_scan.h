// The executor's scanner of command text: where a program message ends,
// where a full buffer may be cut, where a definite-length block header
// hands the text over to block data, and where the units of a delimited
// message end. Pure functions over a buffer: they read the bytes and the
// state they are given and nothing else, and write nothing; the executor
// applies what they found (blanks, NULs, positions) to the link.
//
// Every transport's text goes through them, so a rule about what ends a
// message or a unit belongs here and nowhere else.
#pragma once

#include <cstdint>
#include <span>

#include "remote/scpi/scpi_blockdata.h"

// How a message scan stopped.
enum class ScpiScanEnd : uint8_t {
    None,         // the text ran out: the message is not complete (position = length)
    Newline,      // a newline outside a pending block header ends the message; position: the newline
    EndMark,      // the byte that came with END ends the message and belongs to it; position: that byte
    BlockHeader,  // a complete "#" header ends the text to execute; position: the first byte behind it
    Separator,    // looking for the end of a unit: a ";" outside quotes; position: the ";"
};

// What a scan carries from one pass to the next (positions in the text).
struct ScpiScanState {
    int lastComma;    // the last "," outside quotes scanned since the last execution (a cut point); 0 = none
    int blockHeader;  // a "#" whose header is not complete yet; -1 = none
    bool quoted;      // an odd number of '"' since the message began: the text is inside a quoted string
};

struct ScpiScan {
    ScpiScanEnd end;
    int position;         // see ScpiScanEnd
    int blankEnd;         // the bytes [from, blankEnd) were looked at: their control bytes become blanks
    ScpiScanState state;  // carried on to the next scan: the state in front of `position`
    int header;           // BlockHeader: where the header's "#" stands; -1 otherwise
};

// Scans text (the whole received text) from `from` on for the end of the
// message that the last execution left open. endMark: the END byte, -1 =
// none. A "#" outside quotes starts a pending header; while one is pending,
// the bytes from it are tested as a definite-length header: a complete one
// ends the scan, a text that cannot be one forgets the "#" (the byte then
// counts as usual), an incomplete one goes on. The data behind a complete
// header are not scanned: they belong to the block-data receive.
//
// Every '"' toggles the quote flag. Inside quotes a "#" or a "," is text;
// a newline or the END byte still ends the message, so an unclosed quote
// never swallows the messages behind it. The state returned is the one in
// front of `position`: whoever steps over a message end clears the flag
// (a new message begins outside quotes).
//
// unitEnds: the scan looks for the end of the unit instead: a ";" outside
// quotes ends it too (Separator).
inline ScpiScan scpi_scanMessage(std::span<const char> text, int from, int endMark, ScpiScanState state,
                                 bool unitEnds = false)
{
    const char* t = text.data();
    const int length = int(text.size());
    for (int i = from; i < length; i++) {
        if (i == endMark)
            return {ScpiScanEnd::EndMark, i, i + 1, state, -1};
        const char c = t[i];
        if (state.blockHeader >= 0) {
            int header = zrscpi_isArbitraryBlock(t + state.blockHeader, i - state.blockHeader + 1);
            if (header > 0) {
                const int at = state.blockHeader;
                state.blockHeader = -1;
                return {ScpiScanEnd::BlockHeader, at + header, at + header, state, at};
            }
            if (header < 0)
                continue;
            state.blockHeader = -1;  // not a header: the "#" is forgotten
        }
        if (c == '"')
            state.quoted = !state.quoted;
        else if (c == '\n')
            return {ScpiScanEnd::Newline, i, i + 1, state, -1};
        else if (state.quoted)
            continue;
        else if (c == ';' && unitEnds)
            return {ScpiScanEnd::Separator, i, i + 1, state, -1};
        else if (c == ',')
            state.lastComma = i;
        else if (c == '#')
            state.blockHeader = i;
    }
    return {ScpiScanEnd::None, length, length, state, -1};
}

// Whether [from, to) holds an odd number of '"': the quote flag at `to`
// differs from the one at `from` (within one message).
inline bool scpi_scanQuotesOdd(std::span<const char> text, int from, int to)
{
    bool odd = false;
    for (int i = from; i < to; i++)
        odd ^= text[size_t(i)] == '"';
    return odd;
}

// Replaces every byte below "!" other than the newline by a blank, so the
// command tree sees one kind of blank (NUL included: only the executor's
// own NULs end a unit).
inline void scpi_scanBlanks(char* text, int from, int to)
{
    for (int i = from; i < to; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < '!' && c != '\n')
            text[i] = ' ';
    }
}

// Where a full buffer with no message end is cut so that a first part runs
// now and the rest waits for more text.
enum class ScpiCutAt : uint8_t {
    Unit,        // the last ";" outside quotes, behind every other cut point: the units up to it run
                 // whole, the message goes on behind it; position is the ";"
    Comma,       // the last program data separator: position is the ","
    Terminator,  // behind the last data terminator of the compatibility set: position is the blank behind it
    Whole,       // no cut point: the whole text runs; position is the length (the buffer's spare byte)
};
struct ScpiCut {
    ScpiCutAt at;
    int position;  // the last byte of the range that runs; it ends the range's last unit
    bool quoted;   // the cut lies inside a quoted string
};

// text: the blanked text of a full buffer; lastComma from the scan;
// quotedAtStart: the quote flag in front of the text's first byte.
ScpiCut scpi_scanCut(std::span<const char> text, int lastComma, bool quotedAtStart);

// Where the unit that starts at `from` ends, within a delimited message
// [from, last] (last included).
enum class ScpiUnitEnd : uint8_t {
    None,       // no end up to last
    Separator,  // the byte at position (newline, ";", NUL, or the range's last byte when it ends units) is
                // no part of the unit: the executor puts a NUL there
    EndByte,    // position is the END byte: it belongs to the unit, which ends behind it
};
struct ScpiUnitBound {
    ScpiUnitEnd end;
    int position;
};

// lastEndsUnit: the range's last byte ends a unit as a separator does (a
// partial range, and every range of a link with a continuation).
inline ScpiUnitBound scpi_scanUnit(std::span<const char> text, int from, int last, int endMark, bool lastEndsUnit)
{
    const char* t = text.data();
    for (int i = from; i <= last; i++) {
        const char c = t[i];
        if (c == '\n' || c == ';' || c == 0 || (i == last && lastEndsUnit))
            return {ScpiUnitEnd::Separator, i};
        if (i == endMark)
            return {ScpiUnitEnd::EndByte, i};
    }
    return {ScpiUnitEnd::None, last + 1};
}

// Settings store and recall: *SAV queries every storable setting through
// the parser and writes the answers as a command file, *RCL runs such a
// file back on the File link, *SDS removes one. Files are sav0 to sav999
// in the customer folder of the instrument tree; each line is
// ":<header> <answer>\n", the file ends with one empty line.
// Also the one way into a nested parse (store, recall, journal read-out).
// Executor thread only.
#pragma once

#include <cstdio>

#include "remote/scpi/scpi_link.h"

constexpr int SCPI_SETTINGS_MAX = 999;
// Room a nested query's answer is given, and the area behind it: a list
// answer may run SCPI_ANSWER_SPARE - 1 bytes past the room, plus its NUL.
constexpr int SCPI_NESTED_ANSWER_SIZE = 64;
constexpr int SCPI_NESTED_ANSWER_AREA = SCPI_NESTED_ANSWER_SIZE + SCPI_ANSWER_SPARE + 1;
// Longest recalled line (the File link's command size less its NUL).
constexpr int SCPI_RECALL_LINE_MAX = 127;

// '*SAV n': 0, -113 (n outside 0 to 999, no storable list), -200 (the file
// cannot be created).
int scpi_storeDeviceSettings(ScpiLink* link, int n);
// One line of a settings file: the header's query on the link, then
// ":<header> <answer>\n" into file. 0.
int scpi_getAndStoreSetting(ScpiLink* link, FILE* file, const char* header);
// '*RCL n': runs the file's lines on link_file, errors ignored; 0 (also for
// a missing file), -113 for n outside 0 to 999, -221 inside a recall.
int scpi_recallDeviceSettings(ScpiLink* link, int n);
// '*SDS n': 0 whether or not the file existed, -113 for n outside 0 to 999.
int scpi_deleteDeviceSettings(ScpiLink* link, int n);

// Parses text on link with errors ignored, as if the link were fresh: the
// link's continuation, flags, stored path and path cursor, the journal's
// collector and the buffer-full flag are saved, cleared and put back
// afterwards. answer needs SCPI_NESTED_ANSWER_AREA bytes for a room of
// answerSize (at most SCPI_NESTED_ANSWER_SIZE). A continuation the parse
// installed is removed and reported in *installed (may be NULL). Returns
// the parser's answer length.
int scpi_nestedParse(ScpiLink* link, char* text, char* answer, int answerSize, int* installed);
// The answer text of a nested query into value (SCPI_NESTED_ANSWER_AREA
// bytes, room SCPI_NESTED_ANSWER_SIZE); empty when it answered nothing or a
// list (a continuation).
void scpi_nestedQuery(ScpiLink* link, char* query, char* value);

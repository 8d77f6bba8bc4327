// The compatibility command set of another maker's signal generator. Only
// the data terminators, the record and the start-up and event entries
// exist yet.
#pragma once

struct ScpiLink;
struct DeviceRecord;
struct ScpiParserContext;

struct AnritsuParser {
    DeviceRecord* device;
    int getListening;
    int listIndex;
    unsigned char sqMode;
    unsigned char fbMode;
    unsigned char lsMode;
    int getCounter;
};

extern AnritsuParser anritsu;

// The unit mnemonics that end a number (23 words).
extern const char* const dataTerminators[23];

// 1 when text begins with a data terminator (any case) followed by a blank
// or another byte below "!" other than the newline.
int ANRITSU_isDataTerminator(const char* text);

// Clears the record and keeps the device record.
void ANRITSU_init(AnritsuParser* parser, DeviceRecord* device);
// 0 when the compatibility command set took the whole unit (its answer
// written, *answerLength set); -190 for a unit it does not know, -321 for a
// text over 1023 characters.
int ANRITSU_parse(AnritsuParser* parser, ScpiLink* link, char* text, char* answer, int size, int cbufFull,
                  int* answerLength);
// 0 when the event was consumed here; -190 otherwise.
int ANRITSU_handleEvent(AnritsuParser* parser, ScpiLink* link, int event);

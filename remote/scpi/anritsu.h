// The compatibility command set of another maker's signal generator: two-
// and three-letter mnemonics, values with unit mnemonics ('-10 DM'), the
// frequency list ZL ... ZEL stepped through by the group-execute trigger,
// and the serial-poll status byte. Every unit goes here before the command
// tree (not in the listing mode); a unit whose mnemonics all succeed is
// done. Executor thread only.
#pragma once

#include <cstdint>

struct ScpiLink;
struct DeviceRecord;
struct ScpiParserContext;

struct AnritsuParser {
    DeviceRecord* device;
    int getListening;      // 1 after GTF, 0 after GTO
    int listIndex;         // the point the next GET selects
    unsigned char sqMode;  // SQ0/SQ1
    unsigned char fbMode;  // FB0/FB1
    unsigned char lsMode;  // LS0/LS1: the status byte while RF switches
    uint32_t getCounter;   // GETs handled; may wrap, every 32nd still pushes
};

extern AnritsuParser anritsu;

// What the command set sends out, from layers above the engine: start-up's
// status byte for the serial poll (updateStb) and the panel's three pushes.
// Registered at start-up (tests register recorders); a NULL entry, or no
// registration, sends nothing.
struct AnritsuOutputs {
    int (*updateStb)(int stb);
    int (*powerFixed)(DeviceRecord* device);
    int (*rfOutputState)(DeviceRecord* device);
    int (*frequencyFixed)(DeviceRecord* device);
};
void ANRITSU_setOutputs(const AnritsuOutputs* outputs);

// The unit mnemonics that end a number (23 words).
extern const char* const dataTerminators[23];

// Clears the record and keeps the device record.
void ANRITSU_init(AnritsuParser* parser, DeviceRecord* device);
// 0 when every mnemonic of the text was recognised and done (its answers
// written, *answerLength set); -321 for a text over 1,023 characters;
// otherwise the first nonzero result of a mnemonic (-190 for an unknown
// one), and the tree takes the whole unit.
int ANRITSU_parse(AnritsuParser* parser, ScpiLink* link, char* text, char* answer, int answerSize, int cbufFull,
                  int* answerLength);
// One mnemonic at *cursor; the cursor moves behind what it took.
int ANRITSU_parseNode(AnritsuParser* parser, ScpiLink* link, char** cursor, char* answer, int answerSize,
                      int cbufFull, int* answerLength);
// 0 when the event was consumed here (a GET while listening); -190 otherwise.
int ANRITSU_handleEvent(AnritsuParser* parser, ScpiLink* link, int event);
// The continuation that loads the frequency list: items "value unit" until
// "ZEL", or until the twelfth buffer in a row without an item; its state
// goes to the error queue at the end. moreFollows is not used.
int ANRITSU_paramListFreq(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
// Jumps to list point index (no panel push); 0.
int ANRITSU_setListIndex(AnritsuParser* parser, ScpiLink* link, int index);
// Status byte of RF switching: 69 (on, LS1), 68 (on, LS0), 64 (off).
int ANRITSU_setRfStatus(AnritsuParser* parser, int on);
void ANRITSU_configureDevice(void);

// Word helpers. A blank is any byte below "!" but the newline.
// Skips blanks: *start at the first other byte, *end at the blank or NUL
// behind the word; the word's length (0: none).
int ANRITSU_isolateWord(const char* text, const char** start, const char** end);
// 1 when text holds the word (any case) followed by a blank or the end.
int ANRITSU_isWord(const char* text, const char* word);
// 1 when text begins with a data terminator (any case) followed by a blank
// or another byte below "!" other than the newline.
int ANRITSU_isDataTerminator(const char* text);
// 1 when the text holds a word that is no terminator followed by one that
// is: *value at the first, *end behind the second; else 0.
int ANRITSU_getNextParameter(const char* text, const char** value, const char** end);

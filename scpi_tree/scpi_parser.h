// The command tree's entry points: the parser context that binds the tree
// to the device and the error queue, and the parser of one message unit.
// Only a few rows exist yet (the error queue, the block-data round trip
// and the self-test report); every other unit is an undefined header.
#pragma once

#include "remote/scpi/scpi_error.h"

struct ScpiLink;
struct DeviceRecord;

struct ScpiParserContext {
    DeviceRecord* device;
    ScpiErrorQueue errorQueue;
};

extern ScpiParserContext* parser;

int scpi_parser_init(ScpiParserContext* context);
// Start and end of a program message: the device's hooks when bound.
void scpi_parser_prepare(void);
void scpi_parser_execute(void);
// Pushes a code into the context's error queue (0 is ignored).
void scpi_parser_error(int code);

// Parses and executes one message unit; writes the answer at answer
// (never more than room + 132 characters and the NUL) and returns its
// length: 0 none, 1 with an empty text an empty answer.
int scpi_parser(ScpiLink* link, char* text, char* answer, int room, int partial, int ignoreErrors);

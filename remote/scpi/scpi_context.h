// The parser context: the device and the error queue that the command tree
// works on, with the hooks of a program message's start and end. The tree
// sets it once at start-up (scpi_parser_init); the engine below the tree
// (executor, list streaming, block data, link events) reaches the device
// and the queue through it.
#pragma once

#include "remote/scpi/scpi_error.h"

struct DeviceRecord;

struct ScpiParserContext {
    DeviceRecord* device;
    ScpiErrorQueue errorQueue;
};

// NULL until the tree is bound.
extern ScpiParserContext* parser;

// Start and end of a program message: the device's hooks when bound.
void scpi_parser_prepare(void);
void scpi_parser_execute(void);
// Pushes a code into the context's error queue (0 is ignored).
void scpi_parser_error(int code);
// What *CLS clears: the error queue and the event words of the device's
// status block (when bound). The tree's *CLS row and the compatibility
// set's *CLS, which takes that unit before the tree sees it, both call it.
void scpi_parser_clearStatus(DeviceRecord* device);

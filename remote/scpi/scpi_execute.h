// The executor: the main thread's loop that runs the links whose
// transports asked for a pass, the 250 ms tick with the device's periodic
// operation and the deferred calls, and command files.
#pragma once

#include <cstdint>

struct ScpiLink;
struct DeviceRecord;

// The one seam to the command tree: (link, unit text, answer area, room,
// partial, ignore errors) -> answer length. scpi_parser_init points it at
// scpi_parser; unit tests point it at a fake parser.
typedef int (*ScpiUnitParser)(ScpiLink* link, char* text, char* answer, int room, int partial, int ignoreErrors);
extern ScpiUnitParser scpi_execute_parser;

// One step of the main loop: waits at most until the next tick for a
// transport, then, under deviceAccessMutex, ticks when due and passes over
// every link of the list.
void scpi_execute(ScpiLink* linkListHead, DeviceRecord* device, int ms);
// One pass over one link; nothing unless its handle request is set.
void scpi_execute_link(ScpiLink* link);
// Executes the range [executed position, scanned position] of the link's
// command text; returns the answer bytes added. When a unit's answer is
// cut and further units of the message wait, *heldFrom (when given) gets
// the position where they start, else -1. messageEnds: the range is the
// last part of its message (its answer line then ends, its stored path is
// emptied); false for a range the rest of its message follows.
int scpi_execute_linkProgramMessage(ScpiLink* link, int partial, int* overflowCount, char* overflowChar,
                                    int* heldFrom = nullptr, bool messageEnds = true);

void openSynchronousDeviceAccess(void);
void closeSynchronousDeviceAccess(void);
void scpi_executeNullLinkEvent(int event);
// Runs a file of commands on a link; the answers go to standard output.
// path is an instrument path (resolved against the root).
void scpi_execute_commandFile(ScpiLink* link, const char* path);

// The tick state back to its start (deadline 0, counter 0): a fresh start
// and tests.
void scpi_execute_reset(void);
uint8_t scpi_execute_tickCounter(void);

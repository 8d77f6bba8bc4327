// Parameter-list streaming: continuations that take the items of a long
// command list buffer by buffer to a list operation (begin, item, end,
// abort), and that write the items of a long query answer over as many
// answer buffers as it needs. A continuation has the ScpiContinuationHandler
// form; the tree calls it with the rest of the first buffer, the parser with
// every further buffer of the message while it is installed. Command lists
// queue their final error and answer nothing; query lists return the answer
// length, which may run up to SCPI_ANSWER_SPARE - 1 bytes past the size.
// Executor thread only.
#pragma once

#include "core/ate_codes.h"
#include "remote/scpi/scpi_link.h"

// Second argument of every command list operation.
enum ParamListPhase : int {
    PARAMLIST_BEGIN = 0,  // item NULL
    PARAMLIST_ITEM = 1,   // item points at the value
    PARAMLIST_END = 2,    // apply the list; the result is the command's
    PARAMLIST_ABORT = 3,  // drop what came since the begin
};

// The test-set list's end item.
constexpr int ATE_TESTSET_END_CODE = 8;

// Stores the generic lists' operation and mode word (0 numbers, 1 texts)
// in the link. The forms: int (device, phase, double*) for command lists,
// double* (device, index) or const char* (device, index) for query lists.
void paramListParser_configure(ScpiLink* link, ScpiListOperation operation, int modeWord);

// ---- command lists
int paramListParser_command(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
int paramListParser_ListFreqCmd(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
int paramListParser_ListPowCmd(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
int paramListParser_ListPhasCmd(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
int paramListParser_ListDelCmd(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
int paramListParser_ListDwelCmd(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
// o<offset>, f, p, j, i, d, r, m (any case) into AteTestSetItem codes 0 to 7;
// at most SCPI_TESTSET_ITEMS - 1 items per message, more give -223.
int paramListParser_AteTestSetCmd(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);

// ---- query lists
int paramListParser_query(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
int paramListParser_ListFreqQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
int paramListParser_ListPowQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
int paramListParser_ListPhasQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
// One parameter MINimum or MAXimum answers that limit instead.
int paramListParser_ListDelQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
int paramListParser_ListDwelQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
int paramListParser_ListFreqBandQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);
// The journal's headers joined by ";", read with the configured mode word
// (state_reporter_read's mode bits).
int paramListParser_systSettQuery(ScpiLink* link, char* text, char* answer, int answerSize, int moreFollows);

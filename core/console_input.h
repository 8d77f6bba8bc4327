// The console's input (standard input) with one reader. The boards'
// console test parsers claim it, read lines and release it. While the
// console link's thread runs, that thread is the only reader of the
// descriptor: what it reads goes through this seam, which keeps it for a
// parser holding the claim and hands the rest (and what a parser left
// unread) back to the link. Without a console thread (unit tests, or one
// that has ended at the end of its input) a parser reads the descriptor
// itself.
//
// Lock order: a console thread that holds its link's handle mutex may call
// in here; nothing here calls out while holding the seam's own lock.
#pragma once

constexpr int CONSOLE_INPUT_CAPACITY = 4096;

// ---- parser side
// One parser at a time holds the claim (they run on the executor).
void console_input_claim(void);
// Bytes left unread stay for the console link (or the next parser).
void console_input_release(void);
// One line as fgets gives it: at most size - 1 bytes, up to and including
// the newline; a longer line comes in pieces. Returns the length, or -1 at
// the end of the input. Blocks while there is no line.
int console_input_readLine(char* line, int size);

// Without blocking: is a whole line, or the end of the input, waiting?
// (A console thread is asked to read for the next look.)
bool console_input_lineWaiting(void);

// A claim for a scope.
struct ConsoleInputClaim {
    ConsoleInputClaim() { console_input_claim(); }
    ~ConsoleInputClaim() { console_input_release(); }
    ConsoleInputClaim(const ConsoleInputClaim&) = delete;
    ConsoleInputClaim& operator=(const ConsoleInputClaim&) = delete;
};

// ---- the console's side
// The descriptor of the console's input: standard input unless a test
// gives its own.
void console_input_setFd(int fd);
int console_input_fd(void);
// The console thread is the reader from now on. wake(context) is called
// from a parser's thread when the parser waits for input, so that a console
// thread waiting for its own unit can read for it.
void console_input_attachReader(void (*wake)(void* context), void* context);
// Room for bytes; the console reads no more than this at a time.
int console_input_space(void);
// What the console read. Kept for a parser while one holds the claim,
// else for the link (console_input_takeForLink).
void console_input_put(const char* bytes, int n);
// While no parser holds the claim: moves at most room kept bytes to dst
// (text typed ahead of a parser's exit command first). Returns the count.
int console_input_takeForLink(char* dst, int room);
// A parser holds the claim and waits for input: the console should read.
bool console_input_wantsInput(void);
// The console's input ended: a parser waiting sees the end of its input,
// and from now on parsers read the descriptor themselves.
void console_input_end(void);

// Back to the start: no reader, no claim, nothing kept (tests).
void console_input_reset(void);

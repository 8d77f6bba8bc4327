// The front-panel controller link: the panel record over the device port
// /dev/zrhc, the panel-type handshake, one turn of the panel's link thread
// (its commands run through link_hc and are answered on port 2) and the
// writer of pushed lines (port 1).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

struct ScpiLink;

// Room of answerBuf: what an STM panel sends on the push port, the answers
// to the firmware's own queries (at most 31 bytes and the NUL).
constexpr int ZRHC_ANSWER_SIZE = 32;

struct Zrhc {
    std::atomic<int> readFd;   // opened read-only; -1 when closed
    std::atomic<int> writeFd;  // opened write-only, every request goes to it; -1 when closed
    // The panel mutex: around every write with its port selection, each read
    // of the link thread, and answerBuf with answerFill.
    pthread_mutex_t mutex;
    uint8_t txPort;  // the port selected last: 0 none yet, 1 push port, 2 answer port
    int stmMode;     // 1 for a panel of an STM kind
    int displayDisabled;
    char answerBuf[ZRHC_ANSWER_SIZE];
    int answerFill;
    // A write failed: the record counts as closed at once, and the link
    // thread, woken through wakeFd, closes the descriptors (nobody else may
    // while it can wait on them).
    std::atomic<int> closing;
    int wakeFd[2];  // pipe; -1 when closed
};

extern Zrhc zrhc;

void Zrhc_init(Zrhc* hc);
// Opens the device (both descriptors) and runs the panel-type handshake of
// the serial code's panel kind; without a panel kind the record is closed.
// 0 when the record is open, else -1 (start-up ignores it).
int Zrhc_open(Zrhc* hc, const char* path, int retries);
// The first step of the open: both descriptors, the wake pipe and the panel
// mutex, no handshake. 0, or the mutex's error.
int Zrhc_openDevice(Zrhc* hc, const char* path);
// Nonzero when hc is a record with both descriptors open that no failed
// write has closed.
int Zrhc_connected(const Zrhc* hc);
// Selects the transmit port (1 the push port, anything else the answer
// port) unless it is the one selected last. The caller holds the mutex.
void Zrhc_setTxPort(Zrhc* hc, int port);
// -1 when either descriptor is closed, else the device's read.
int Zrhc_read(Zrhc* hc, int size, void* buf);
// Sends bytes on the push port: 0, or -1 when the record is closed or the
// write failed (then the record is closed and the link thread ends).
int Zrhc_writeAsync(Zrhc* hc, int len, const void* data);
// Closes what is open; every descriptor -1.
void Zrhc_close(Zrhc* hc);
// One turn of the panel's link thread: waits for the panel, puts its bytes
// into the link (an STM panel's push-port bytes into answerBuf) and writes
// the link's answers on port 2. 0 to go on, -1 once the record is closed.
int Zrhc_handle(Zrhc* hc, ScpiLink* link);

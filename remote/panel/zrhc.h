// The front-panel controller link. Until the panel link is built the
// record only exists and stays closed, so nothing is ever sent.
#pragma once

struct ScpiLink;

struct Zrhc {
    int readFd;   // -1 when closed
    int writeFd;  // -1 when closed
    unsigned char txPort;
    int stmMode;
    int displayDisabled;
    int answerFill;
};

extern Zrhc zrhc;

void Zrhc_init(Zrhc* hc);
// -1: the panel link is not built yet.
int Zrhc_open(Zrhc* hc, const char* path, int retries);
int Zrhc_handle(Zrhc* hc, ScpiLink* link);
void Zrhc_close(Zrhc* hc);

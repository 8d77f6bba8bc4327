#include "remote/panel/zrhc.h"

Zrhc zrhc;

void Zrhc_init(Zrhc* hc)
{
    hc->readFd = -1;
    hc->writeFd = -1;
    hc->txPort = 0;
    hc->stmMode = 0;
    hc->displayDisabled = 0;
    hc->answerFill = 0;
}

int Zrhc_open(Zrhc*, const char*, int)
{
    return -1;
}

int Zrhc_handle(Zrhc*, ScpiLink*)
{
    return -1;
}

void Zrhc_close(Zrhc* hc)
{
    hc->readFd = hc->writeFd = -1;
}

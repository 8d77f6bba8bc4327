#include "remote/links/zrsocket.h"

Zrsocket zrsocket = {-1, {}, 0, {}, {-1, -1}, 0, 0x7FFFFFFF, 0};
ZrsocketBcast dvqdevFinderSocket = {-1, nullptr};

void Zrsocket_open(Zrsocket*, int)
{
}

void Zrsocket_reset(Zrsocket*)
{
}

int Zrsocket_handle(Zrsocket*, ScpiLink*)
{
    return -1;
}

int Zrsocket_hasAddressChanged(char*)
{
    return 0;
}

void zrsocketBcastOpen(ZrsocketBcast*, int, DeviceRecord*)
{
}

void zrsocketBcastHandle(ZrsocketBcast*)
{
}

#include "remote/links/zrusb.h"

Zrusb zrusb = {-1, 0, 0};

int zrusb_open(Zrusb* port, const char*)
{
    port->activity = 0;
    port->connected = 0;
    return -1;
}

int zrusb_handle(Zrusb*, ScpiLink*)
{
    return -1;
}

int zrusb_check_connection(Zrusb*, ScpiLink*, int)
{
    return 0;
}

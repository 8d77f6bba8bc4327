#include "remote/links/zrusb.h"

Zrgpib zrgpib = {-1, 0, 0};

int zrgpib_open(Zrgpib* port, const char*)
{
    port->activity = 0;
    port->connected = 0;
    return -1;
}

int zrgpib_handle(Zrgpib*, ScpiLink*)
{
    return -1;
}

int zrgpib_check_connection(Zrgpib*, ScpiLink*, int)
{
    return 0;
}

int zrgpib_sendStb(Zrgpib*, int)
{
    return -1;
}

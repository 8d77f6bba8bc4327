#include "hw/source/qatt.h"

int QATT_init_standalone_QATT12G(Qatt* qatt, SpiSlaveAddress)
{
    if (qatt)
        qatt->type = QATT12G;
    return 0;
}

int QATT_init_standalone_QATT40G(Qatt* qatt, SpiSlaveAddress)
{
    if (qatt)
        qatt->type = QATT40G;
    return 0;
}

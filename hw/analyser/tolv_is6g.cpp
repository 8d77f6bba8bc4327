// Stand-ins of the 6 GHz synthesiser's operations until the board's code
// fills this file. No device record holds such a board; they return 0 and
// touch nothing.
#include "hw/analyser/tolv_is6g.h"

int TOLV_IS6G_enableOCXO(Synth6GBoard*, int)
{
    return 0;
}

int TOLV_IS6G_disableOCXO(Synth6GBoard*, int)
{
    return 0;
}

int TOLV_IS6G_enableFrequencyRounding(Synth6GBoard*, int)
{
    return 0;
}

int TOLV_IS6G_disableFrequencyRounding(Synth6GBoard*, int)
{
    return 0;
}

int TOLV_IS6G_isFrequencyRoundingEnabled(Synth6GBoard*, int)
{
    return 0;
}

double TOLV_IS6G_getVcoSensitivity(Synth6GBoard*, int)
{
    return 0.0;
}

int TOLV_IS6G_setVcoSensitivity(Synth6GBoard*, int, double)
{
    return 0;
}

double TOLV_IS6G_getFmSensitivity(Synth6GBoard*, int)
{
    return 0.0;
}

int TOLV_IS6G_selftest(Synth6GBoard*)
{
    return 0;
}

void TOLV_IS6G_printInfo(Synth6GBoard*) {}

int TOLV_IS6G_test(Synth6GBoard*)
{
    return 0;
}

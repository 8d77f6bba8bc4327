// Stand-in of the digitiser's console test parser until its code fills this
// file: it returns at once, as the parser does when it is left.
#include "hw/analyser/tolv_adfpga.h"

int TOLV_ADFPGA_test(DigitizerBoard*)
{
    return 0;
}

// Stand-in of the function output's start-up until its code fills this
// file: nothing is set up and no operation is bound.
#include "hw/source/funcout.h"

void Funcout_init(DeviceRecord*) {}

// Stand-ins of engine functions whose file is not known yet: each does
// nothing and returns 0. Delete a stand-in when its real function lands;
// lint.duplicate_symbols fails while both are there.
#include "measure/measure_standins.h"

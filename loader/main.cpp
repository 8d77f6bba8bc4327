#include <cstdio>

#include "loader/loader.h"
#include "platform/instrument_paths.h"
#if TOLV_SIM
#include "sim/instrument.h"
#endif

int main(int argc, char** argv)
{
    if (tolv_requireRoot("tolvloader") != 0)
        return 1;
    setvbuf(stdout, nullptr, _IOLBF, 0);
#if TOLV_SIM
    // The PC build's hardware, as for tolvmain: the boards the root's serial
    // code names, their flash contents in the root's files, one driver lock
    // per root.
    sim_instrument_powerUp();
#endif
    int rc = tolvloader_main(argc, argv);
#if TOLV_SIM
    sim_instrument_powerDown();
#endif
    return rc;
}

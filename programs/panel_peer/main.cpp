/*
 * Passes the arguments through; the panel console's result becomes the exit status.
 */
#include "sim/panel_peer.h"

int main(int argc, char** argv)
{
    return panelpeer_consoleMain(argc, argv);
}

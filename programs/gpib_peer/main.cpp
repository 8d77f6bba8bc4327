/*
 * Runs the port console on the GPIB socket path; its result becomes the exit status.
 */
#include "sim/port_peer_console.h"

int main(int argc, char** argv)
{
    return portpeer_consoleMain(argc, argv, TOLV_PATH_SIM_GPIB_SOCKET, true);
}

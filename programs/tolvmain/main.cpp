/*
 * Delegates to tolv_main, whose return value becomes the exit status.
 */
#include "startup/startup.h"

int main(int argc, char** argv)
{
    return tolv_main(argc, argv);
}

/*
 * Holds the fallback flag that start-up shares; zero until set.
 */
#include "device/startup_state.h"

int fallbackEnabled = 0;

// Start-up state that modules below start-up read: the fallback (-f) mode.
#pragma once

// 1 when the program runs the fallback device (-f); set once by the
// command line before the codes are read.
extern int fallbackEnabled;

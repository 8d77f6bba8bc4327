// The global error hook that the digitiser board and the flash drivers call
// on every time-out and failed verification: a plain function below them,
// with the configuration. The firmware's handler does nothing and returns
// the code; a program that keeps a log of these failures (the FPGA
// configuration loader) registers its own at start.
#pragma once

typedef int (*GlobalErrorHook)(int code, const char* text);

// NULL takes the registration back.
void globalErrorHandler_setHook(GlobalErrorHook hook);

// The registered hook's result; without one, code.
int globalErrorHandler(int code, const char* text);

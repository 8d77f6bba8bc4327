/*
 * Routes error reports to one atomic hook, read once per report so that unregistering meanwhile
 * cannot cause a null call.
 */
#include "device/device_error.h"

#include <atomic>

namespace {
std::atomic<GlobalErrorHook> registered{nullptr};
}  // namespace

void globalErrorHandler_setHook(GlobalErrorHook hook)
{
    registered = hook;
}

int globalErrorHandler(int code, const char* text)
{
    GlobalErrorHook hook = registered;
    return hook ? hook(code, text) : code;
}

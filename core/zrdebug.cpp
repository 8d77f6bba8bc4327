#include "core/zrdebug.h"

#include <cstdarg>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/zrstuff.h"
#include "platform/instrument_paths.h"

int debugEnabled = 0;
int debugTarget = 1;  // main sets 0 (standard output) at start

int printd(const char* format, ...)
{
    if (!debugEnabled)
        return 0;
    va_list ap;
    va_start(ap, format);
    int result = 0;
    if (debugTarget == 0) {
        result = vfprintf(stdout, format, ap);
    } else if (debugTarget == 1) {
        FILE* f = fopen(tolv_path(TOLV_PATH_DEBUG_FILE), "a");
        if (!f) {
            result = -1;
        } else {
            fprintf(f, "(%d)", int(zr_abstime_ms()));
            result = vfprintf(f, format, ap);
            fclose(f);
        }
    }
    va_end(ap);
    return result;
}

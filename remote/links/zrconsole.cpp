#include "remote/links/zrconsole.h"

#include <cerrno>
#include <unistd.h>

#include "core/zrstuff.h"
#include "remote/scpi/scpi_link.h"

namespace {
int inputFd = STDIN_FILENO;
FILE* output = nullptr;  // NULL: standard output
constexpr uint32_t FULL_BUFFER_WAIT_US = 100000;
}  // namespace

void zrconsole_setStreams(int fd, FILE* out)
{
    inputFd = fd;
    output = out;
}

int Zrconsole_handle(ScpiLink* link)
{
    char* dst;
    int room = zrcommOpenCmd(link, &dst);
    ssize_t n = 0;
    if (room > 0) {
        n = read(inputFd, dst, size_t(room));
        zrcommCloseCmd(link, n > 0 ? int(n) : 0);
        if (n == 0)
            return -1;  // end of input: a 0-byte read with room
    } else {
        // No room: a 0-byte read would look like the end of input. Let the
        // executor make room first.
        zrcommCloseCmd(link, 0);
        scpi_link_doHandle(link);
        zrstuff_delay_us(FULL_BUFFER_WAIT_US);
    }
    FILE* out = output ? output : stdout;
    int taken = 0;
    int more;
    do {
        scpi_link_doHandle(link);
        scpi_link_waitHandled(link);
        taken = zrcommWriteAnsTo(link, out, &more);
    } while (more);
    return taken;
}

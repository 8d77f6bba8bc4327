#include "remote/panel/zrhc.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_config.h"
#include "platform/device_port.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_link.h"

// Closed until start-up opens it, so nothing reaches a descriptor by
// accident before Zrhc_init.
Zrhc zrhc = {-1, -1, PTHREAD_MUTEX_INITIALIZER, 0, 0, 0, {}, 0, 0, {-1, -1}};

namespace {

// What AT91 panels answer to the identification when they can switch to HC
// mode (the text is cut after 13 characters first).
constexpr char HC_IDENTIFICATION[] = "HC0000000000\n";
constexpr int HC_IDENTIFICATION_CUT = 13;

constexpr char EEPROM_QUERY[] = "DIAG:EE:WC?\n";
constexpr int EEPROM_POLLS = 100;
constexpr uint32_t EEPROM_POLL_US = 10000;
constexpr uint32_t OPEN_RETRY_US = 2000000;

void request(Zrhc* hc, unsigned long code)
{
    int fd = hc->writeFd;
    if (fd >= 0)
        devport_ioctl(fd, code, nullptr);
}

// A failed write: pushes stop at once; the link thread, woken, closes the
// descriptors. The caller holds the panel mutex.
void markClosing(Zrhc* hc)
{
    hc->closing = 1;
    if (hc->wakeFd[1] >= 0) {
        char byte = 0;
        ssize_t n = write(hc->wakeFd[1], &byte, 1);
        (void)n;  // a full pipe already wakes
    }
}

void closeDescriptor(std::atomic<int>& fd)
{
    int was = fd.exchange(-1);
    if (was >= 0)
        devport_close(was);
}

// Waits until the panel sent something; false once the record is closed
// (a failed write wakes the wait).
bool waitForPanel(Zrhc* hc)
{
    for (;;) {
        int fd = hc->readFd;
        if (fd < 0 || hc->closing)
            return false;
        int wake = hc->wakeFd[0];
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        if (wake >= 0)
            FD_SET(wake, &readable);
        int result = select((fd > wake ? fd : wake) + 1, &readable, nullptr, nullptr, nullptr);
        if (result < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (result > 0 && wake >= 0 && FD_ISSET(wake, &readable) && !FD_ISSET(fd, &readable))
            continue;  // the closed record ends the wait above
        return true;
    }
}

// An STM panel's bytes from the push port: the answer to one of the
// firmware's own queries. The caller holds the panel mutex.
void takeAnswer(Zrhc* hc, char* data, int n)
{
    data[n] = 0;
    printd("Zrhc_handle(): received data on taskit port: <%s>\n", data);
    if (hc->answerFill + n > ZRHC_ANSWER_SIZE - 1) {
        fprintf(stderr, "Zrhc_handle() error: master taskit buffer full\n");
        return;
    }
    memcpy(hc->answerBuf + hc->answerFill, data, size_t(n));
    hc->answerFill += n;
    hc->answerBuf[hc->answerFill] = 0;
}

// Runs the link for what the panel sent and writes every piece of the
// answer on port 2, asking the executor again while more is to come.
void answerPanel(Zrhc* hc, ScpiLink* link)
{
    int more;
    do {
        scpi_link_doHandle(link);
        scpi_link_waitHandled(link);
        char* text;
        int count = zrcommPeekAns(link, &text, &more);
        if (count > 0) {
            ScpiMutexGuard lock(&hc->mutex);
            if (!hc->closing) {
                Zrhc_setTxPort(hc, 2);
                ssize_t written = devport_write(hc->writeFd, text, size_t(count));
                (void)written;  // a lost answer is the panel's to ask again
            }
        }
        zrcommClearAns(link, count, &more);
    } while (more);
}

}  // namespace

void Zrhc_init(Zrhc* hc)
{
    hc->readFd = -1;
    hc->writeFd = -1;
    pthread_mutex_init(&hc->mutex, nullptr);
    hc->txPort = 0;
    hc->stmMode = 0;
    hc->displayDisabled = 0;
    hc->answerBuf[0] = 0;
    hc->answerFill = 0;
    hc->closing = 0;
    hc->wakeFd[0] = hc->wakeFd[1] = -1;
}

int Zrhc_openDevice(Zrhc* hc, const char* path)
{
    hc->writeFd = devport_open(path, O_WRONLY);
    hc->readFd = devport_open(path, O_RDONLY);
    if (pipe2(hc->wakeFd, O_CLOEXEC | O_NONBLOCK) != 0)
        hc->wakeFd[0] = hc->wakeFd[1] = -1;
    hc->closing = 0;
    return pthread_mutex_init(&hc->mutex, nullptr);
}

int Zrhc_open(Zrhc* hc, const char* path, int retries)
{
    hc->stmMode = 0;
    for (;;) {
        int mutexError = Zrhc_openDevice(hc, path);
        if (device_config_usesFpStm()) {
            printd("Zrhc_open(): select STM mode\n");
            hc->stmMode = 1;
            request(hc, ZRHC_IOC_SELECT_STM);
            return Zrhc_connected(hc) ? 0 : -1;
        }
        if (!device_config_usesFpAt91()) {
            printd("Zrhc_open(): no frontpanel installed\n");
            Zrhc_close(hc);
            return -1;
        }
        request(hc, ZRHC_IOC_SELECT_AT91);
        Zrhc_writeAsync(hc, 6, "*IDN?\n");
        char answer[256];
        int n = Zrhc_read(hc, 255, answer);
        if (n > 0) {
            answer[n] = 0;
            answer[HC_IDENTIFICATION_CUT] = 0;
            if (strcmp(answer, HC_IDENTIFICATION) == 0) {
                printd("Zrhc_open(): got HC *IDN? response without port byte\n");
                printd("Zrhc_open(): select HC mode\n");
                request(hc, ZRHC_IOC_SELECT_HC);
                hc->txPort = 0;  // the next write selects its port again
                return 0;
            }
        }
        // Without HC mode the link stays open; only a record without its
        // mutex is tried again.
        if (mutexError == 0)
            return Zrhc_connected(hc) ? 0 : -1;
        Zrhc_close(hc);
        zrstuff_delay_us(OPEN_RETRY_US);
        if (retries-- <= 0)
            return -1;
    }
}

int Zrhc_connected(const Zrhc* hc)
{
    return hc && hc->readFd >= 0 && hc->writeFd >= 0 && !hc->closing;
}

void Zrhc_setTxPort(Zrhc* hc, int port)
{
    if (port == hc->txPort)
        return;
    request(hc, port == 1 ? ZRHC_IOC_TX_PORT1 : ZRHC_IOC_TX_PORT2);
    hc->txPort = uint8_t(port);
}

int Zrhc_read(Zrhc* hc, int size, void* buf)
{
    int fd = hc->readFd;
    if (fd < 0 || hc->writeFd < 0 || size < 0)
        return -1;
    return int(devport_read(fd, buf, size_t(size)));
}

int Zrhc_writeAsync(Zrhc* hc, int len, const void* data)
{
    if (!Zrhc_connected(hc) || len < 0)
        return -1;
    {
        ScpiMutexGuard lock(&hc->mutex);
        if (hc->closing)
            return -1;
        Zrhc_setTxPort(hc, 1);
        if (devport_write(hc->writeFd, data, size_t(len)) >= 0)
            return 0;
        markClosing(hc);
    }
    printf("Zrhc_writeAsync() error: write() failed (maybe no front panel installed?)\n");
    printf("Zrhc_writeAsync() error: write() failed, closing link\n");
    fflush(stdout);
    return -1;
}

void Zrhc_close(Zrhc* hc)
{
    ScpiMutexGuard lock(&hc->mutex);
    closeDescriptor(hc->readFd);
    closeDescriptor(hc->writeFd);
    for (int& fd : hc->wakeFd) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    hc->closing = 0;
}

int Zrhc_handle(Zrhc* hc, ScpiLink* link)
{
    if (!Zrhc_connected(hc) || !waitForPanel(hc))
        return -1;
    char* pos;
    int room = zrcommOpenCmd(link, &pos);
    pthread_mutex_lock(&hc->mutex);
    int port = hc->txPort;
    int n = hc->closing ? -1 : int(devport_read(hc->readFd, pos, size_t(room > 0 ? room : 0)));
    if (hc->stmMode) {
        devport_ioctl(hc->writeFd, ZRHC_IOC_GET_RX_PORT, &port);
        if (port == 1) {
            if (n > 0)
                takeAnswer(hc, pos, n);
            pthread_mutex_unlock(&hc->mutex);
            zrcommCloseCmd(link, 0);
            return 0;
        }
    }
    if (n < 0)
        n = 0;
    pthread_mutex_unlock(&hc->mutex);
    zrcommCloseCmd(link, n);
    if (n > 0)
        answerPanel(hc, link);
    return 0;
}

// ---- the display flag and the query to the panel (declared with the pushes)

int hcupdate_disableDisplay(void)
{
    if (!Zrhc_connected(zrhcs))
        return -241;
    zrhcs->displayDisabled = 1;
    return 0;
}

int hcupdate_enableDisplay(void)
{
    if (!Zrhc_connected(zrhcs))
        return -241;
    zrhcs->displayDisabled = 0;
    return 0;
}

int hcupdate_isDisplayEnabled(void)
{
    return Zrhc_connected(zrhcs) && zrhcs->displayDisabled == 0;
}

int Zrhcupdate_getEepromWriteCycles(int* count)
{
    Zrhc* hc = zrhcs;
    // An AT91 panel has no receive port: its reply would run as a command.
    if (!Zrhc_connected(hc) || !hc->stmMode)
        return -241;
    {
        ScpiMutexGuard lock(&hc->mutex);
        hc->answerFill = 0;
    }
    Zrhc_writeAsync(hc, int(sizeof EEPROM_QUERY - 1), EEPROM_QUERY);
    for (int poll = 0; poll < EEPROM_POLLS; poll++) {
        {
            ScpiMutexGuard lock(&hc->mutex);
            int fill = hc->answerFill;
            if (fill > 0 && hc->answerBuf[fill - 1] == '\n') {
                hc->answerBuf[fill - 1] = 0;
                printd("Zrhc_getEepromWriteCycles(): HC response <%s>\n", hc->answerBuf);
                *count = int(strtol(hc->answerBuf, nullptr, 10));
                hc->answerFill = 0;
                return 0;
            }
        }
        zrstuff_delay_us(EEPROM_POLL_US);
    }
    printd("Zrhc_getEepromWriteCycles(): timed out\n");
    return -200;
}

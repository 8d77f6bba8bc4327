/*
 * Brings the instrument program up, keeps it running and takes it down again. tolv_main() handles
 * the option and calls initialize(), which creates the device, installs the signal handlers, opens
 * the links, starts their threads and then stays in the command loop. Synchronous faults are dealt
 * with in the handler itself and end in crashExit(), while other signals go through a pipe to a
 * thread that calls startup_actOnSignal(). Both ways out share the exiting flag, so the exit hook
 * runs once, and the status file records how the run stands or ended.
 */
#include "startup/startup.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/zrdebug.h"
#include "core/zrfile.h"
#include "core/zrstuff.h"
#include "device/device.h"
#include "device/device_config.h"
#include "device/device_firmware.h"
#include "device/device_table.h"
#include "device/recovery.h"
#include "hw/source/multi_pulse.h"
#include "hw/spi/zrspi.h"
#include "platform/instrument_paths.h"
#include "platform/rt_native.h"
#include "platform/threads.h"
#include "remote/links/zrconsole.h"
#include "remote/links/zrsocket.h"
#include "remote/links/zrusb.h"
#include "remote/panel/zrhc.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/anritsu.h"
#include "remote/scpi/scpi_execute.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/statusregister.h"
#include "remote/scpi/zr_event.h"
#include "remote/vxi11/zr_vxi_link.h"
#include "scpi_tree/scpi_parser.h"
#if TOLV_SIM
#include "sim/instrument.h"
#endif

// Set in initialize() before the handlers are installed, because exit_ZR() sends its SIGTERM to
// this number and kill() with 0 would reach the whole process group.
int pid = 0;
DeviceRecord* debug_device = nullptr;
// Stays 1 until a fault or an unexpected signal clears it; a later SIGINT or SIGTERM then leaves
// the failure word in the status file alone.
std::atomic<int> zr_framework_status_success{1};
std::atomic<int> contextSwitch{0};

pthread_t hcLinkThread, consoleLinkThread, socketLinkThread, vxiCoreThread, usbLinkThread, gpibLinkThread,
    ipAddressChangeThread, dvqdevFinderThread;

namespace {

// What the compatibility set sends: the status byte for the serial poll
// and the panel's pushes.
constexpr AnritsuOutputs anritsuOutputs{updateStb, hcupdate_powerFixed, hcupdate_rfOutputState,
                                        hcupdate_frequencyFixed};

constexpr size_t LINK_STACK = 16384;
constexpr size_t VXI_STACK = 32768;
constexpr int BACKTRACE_FRAMES = 1000;
constexpr int WATCHER_PERIOD_US = 2000000;
constexpr int FINDER_PORT = 9998;
constexpr const char CRASH_HEADER[] = "\nSegmentation violation Velmora device firmware\n";
static_assert(sizeof CRASH_HEADER - 1 == 48, "the crash header is 48 bytes");

// Resolved before any handler is installed: the handler must not allocate.
char statusPath[PATH_MAX];
char segvPath[PATH_MAX];

// Static because a thousand pointers would eat much of a 16384-byte link stack, and a crash
// handler must not allocate.
void* frames[BACKTRACE_FRAMES];
std::atomic<bool> exiting{false};

// ---- async-signal-safe output

void safeWrite(int fd, const char* text, size_t n)
{
    // write() may take just part of the text, so the loop goes on from where it stopped. An
    // interrupted call is retried; another error or a zero result drops the rest, as a crash
    // handler has nobody to tell.
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        text += w;
        n -= size_t(w);
    }
}

void safeWrite(int fd, const char* text)
{
    safeWrite(fd, text, strlen(text));
}

// text, the number in decimal, rest
void safeWriteNumber(int fd, const char* text, int value, const char* rest)
{
    char digits[16];
    int i = sizeof digits;
    // The negation is done in unsigned arithmetic because -INT_MIN does not fit an int. Digits are
    // filled in from the end of the buffer: -42 stores 2, 4, then the sign. The do loop makes 0
    // print as one digit.
    unsigned int v = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[--i] = char('0' + v % 10);
        v /= 10;
    } while (v && i > 1);
    if (value < 0)
        digits[--i] = '-';
    safeWrite(fd, text);
    safeWrite(fd, digits + i, sizeof digits - size_t(i));
    safeWrite(fd, rest);
}

// These are handled on the thread that raised them: returning from a handler for a hardware fault
// would run the failing instruction again, and the backtrace has to show this thread's stack.
bool isSynchronousFault(int sig)
{
    switch (sig) {
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGSEGV:
    case SIGSYS:
        return true;
    default:
        return false;
    }
}

// A crash: nothing that may allocate, lock or wait. The device
// operations and the SPI close are skipped (the crash may be inside one of
// them); the hook runs and the program ends.
[[noreturn]] void crashExit(void)
{
    if (debugEnabled)
        safeWrite(STDOUT_FILENO, "exit_ZR()\n");
    // The exchange lets the hook run once: if exit_ZR() or another crashing thread got here first,
    // this one goes straight to _exit().
    if (!exiting.exchange(true))
        rt_thread_exit_run();
    _exit(0);
}

[[noreturn]] void synchronousFault(int sig)
{
    if (debugEnabled)
        safeWriteNumber(STDOUT_FILENO, "Got signal ", sig, "\n");
    if (sig != SIGSEGV) {
        startup_writeStatus("exit_failure\n");
        zr_framework_status_success = 0;
        crashExit();
    }
    // The status goes out before the backtrace, so the word is in the file even if walking a
    // damaged stack faults again.
    startup_writeStatus("segfault\n");
    zr_framework_status_success = 0;
    int n = backtrace(frames, BACKTRACE_FRAMES);
    if (debugEnabled)
        safeWriteNumber(STDOUT_FILENO, "backtrace() returned ", n, " addresses\n");
    int fd = open(segvPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        safeWrite(fd, CRASH_HEADER, sizeof CRASH_HEADER - 1);
        // backtrace_symbols_fd() writes straight to the descriptor, whereas backtrace_symbols()
        // would call malloc(), whose lock the crashed thread may hold.
        backtrace_symbols_fd(frames, n, fd);
        close(fd);
    }
    if (debugEnabled) {
        safeWrite(STDOUT_FILENO, CRASH_HEADER, sizeof CRASH_HEADER - 1);
        backtrace_symbols_fd(frames, n, STDOUT_FILENO);
    }
    crashExit();
}

// Start-up's threads live for the run (or end on their own, as the
// console thread at the end of its input); nobody joins them.
void startThread(pthread_t* thread, void* (*body)(void*), void* argument, size_t stack)
{
    // A failed creation leaves no thread to detach, so detaching is tied to success; the program
    // carries on without that thread.
    if (zrstuffPthreadCreate(thread, body, argument, stack) == 0)
        pthread_detach(*thread);
}

// The signals other than the synchronous faults are acted on by a thread
// of their own, outside the signal's context: the exit path locks, prints
// and frees, which a handler must not do (the thread it interrupted may
// hold the very lock). The handler only hands the number over this pipe.
int signalPipe[2] = {-1, -1};

void* signalThreadBody(void*)
{
    for (;;) {
        // One byte carries one signal, as the handlers cover numbers below 32. The read blocks
        // until a number arrives; end of file or an error other than EINTR ends the thread.
        unsigned char sig;
        ssize_t n = read(signalPipe[0], &sig, 1);
        if (n == 1)
            startup_actOnSignal(sig);
        else if (!(n < 0 && errno == EINTR))
            return nullptr;
    }
}

void installSignalHandlers(void)
{
    pthread_t signalThread;
    // The pipe and its thread are set up before the first handler is installed, so a signal that
    // comes at once already has somewhere to go.
    if (pipe2(signalPipe, O_CLOEXEC) == 0) {
        // The write end is non-blocking: with the pipe full, a handler loses the number instead of
        // stalling the thread it interrupted.
        fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
        if (zrstuffPthreadCreate(&signalThread, signalThreadBody, nullptr, LINK_STACK) == 0) {
            pthread_detach(signalThread);
        } else {
            close(signalPipe[0]);
            close(signalPipe[1]);
            signalPipe[0] = signalPipe[1] = -1;
        }
    }
    // signal() refuses 0, SIGKILL and SIGSTOP, so three failure lines are expected at a normal
    // start. The five signals skipped below keep the disposition they had.
    for (int sig = 0; sig < 32; sig++) {
        if (sig == SIGCHLD || sig == SIGCONT || sig == SIGURG || sig == SIGPROF || sig == SIGWINCH)
            continue;
        if (signal(sig, signal_handler) == SIG_ERR)
            printf("signal( %d, ... ) failed\n", sig);
    }
}

}  // namespace

// A pointer, so the last step can be replaced; startup_endProgram() calls it after the status is
// written and the output flushed.
void (*startup_processEnd)(void) = exit_ZR;

void startup_resolveFixedPaths(void)
{
    snprintf(statusPath, sizeof statusPath, "%s", tolv_path(TOLV_PATH_FRAMEWORK_STATUS));
    snprintf(segvPath, sizeof segvPath, "%s", tolv_path(TOLV_PATH_SEGV_LOG));
}

void startup_endProgram(void)
{
    startup_writeStatus("exit_success\n");
    fflush(stdout);
    startup_processEnd();
}

void startup_writeStatus(const char* word)
{
    // Before startup_resolveFixedPaths() has run, the path is empty and nothing is written. Crash
    // handling comes through here too, so the file is written with plain system calls and not with
    // stdio.
    const char* path = statusPath[0] ? statusPath : nullptr;
    if (!path)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    safeWrite(fd, word);
    close(fd);
}

int tolv_main(int argc, char** argv)
{
    // Host: the instrument root must be given, and is made absolute before
    // -d changes to "/".
    if (tolv_requireRoot("tolvmain") != 0)
        return 1;
    setvbuf(stdout, nullptr, _IOLBF, 0);  // debug lines reach a pipe in order
    startup_resolveFixedPaths();
    // The firmware installation ends the program through start-up.
    firmware_setEndStep(startup_endProgram);
    backtrace(frames, 1);  // loads the unwinder now, not inside a crash

    debugTarget = 0;
    debugEnabled = 0;
    // Takes a single two-character option: -v works, while -vf or -v with a further argument is
    // passed over without a message.
    if (argc == 2 && argv[1][0] == '-' && strlen(argv[1]) == 2) {
        switch (argv[1][1]) {
        case 'd':
            // A parent of 1 means the program already belongs to init, so no second process is
            // needed. Otherwise the parent leaves and the child gets a session of its own, free of
            // the terminal.
            if (getppid() != 1) {
                pid_t child = fork();
                if (child < 0)
                    exit(1);
                if (child > 0)
                    exit(0);
                if (setsid() < 0 || chdir("/") != 0)
                    exit(1);
            }
            break;
        case 'v':
            debugEnabled = 1;
            printd("verbose mode\n");
            break;
        case 'f':
            fallbackEnabled = 1;
            puts("fallback mode");
            break;
        default:
            break;
        }
    }
#if TOLV_SIM
    // The PC build's hardware: powered up with its driver loaded, as the
    // target's boot leaves it before the firmware starts.
    sim_instrument_powerUp();
#endif
    startup_writeStatus("running\n");
    platform_lockAllMemory();
    // Has to follow the fork of -d, since a child process keeps only the thread that called fork()
    // and initialize() starts several. It ends in an endless loop and does not come back.
    initialize();
    return 0;
}

// A write cut short by a crash or a kill leaves its temporary file beside
// the file it would have replaced (core/zrfile); they go at the next start.
static void removeStaleTemporaries(void)
{
    static constexpr TolvPathId folders[] = {TOLV_PATH_VELMORA_DEV, TOLV_PATH_VELMORA_DEV_CONF, TOLV_PATH_VELMORA_CUST,
                                             TOLV_PATH_VELMORA_CUST_LIST, TOLV_PATH_VELMORA_CUST_FLATNESS,
                                             TOLV_PATH_VELMORA_TEMP, TOLV_PATH_VELMORA_FPGA, TOLV_PATH_VELMORA};
    // The first pass just looks, so the write and protect calls below are made when there is
    // something to remove and not at every start.
    bool any = false;
    for (TolvPathId id : folders)
        any = any || zrfile_hasTemporaries(tolv_path(id));
    if (!any)
        return;
    zrstuffWriteZr();
    for (TolvPathId id : folders) {
        int removed = zrfile_removeTemporaries(tolv_path(id));
        if (removed > 0)
            printd("removeStaleTemporaries(): %d unfinished write(s) removed in %s\n", removed, tolv_path(id));
    }
    zrstuffProtectZr();
    // The RAM disk (status, reports, block-data scratch) has no bracket.
    zrfile_removeTemporaries(tolv_path(TOLV_PATH_MEDIA_RAM));
}

void preparePathsAndFiles(void)
{
    // 0755: the firmware runs as root, and sav0 in these folders is
    // executed at every start.
    for (TolvPathId id : {TOLV_PATH_VELMORA_DIR, TOLV_PATH_VELMORA_CUST_DIR, TOLV_PATH_VELMORA_CUST_LIST}) {
        struct stat st;
        if (stat(tolv_path(id), &st) != 0)
            mkdir(tolv_path(id), 0755);
    }
    removeStaleTemporaries();
    const char* report = tolv_path(TOLV_PATH_SELFTEST_REPORT);
    unlink(report);
    FILE* f = fopen(report, "a");
    if (!f)
        return;
    fputs("*TST? selftest report\r\n", f);
    fputs("1;0\r\n", f);
    fclose(f);
}

void loadDefaultSettings(DeviceRecord*, ScpiParserContext* context)
{
    if (fallbackEnabled) {
        puts("loadDefaultSettings(): skipped (fallback mode)");
        return;
    }
    scpi_execute_commandFile(&link_file, tolv_logicalPath(TOLV_PATH_CUST_SAV0));
    // Errors of the saved settings are never reported.
    scpi_clearWholeErrorQueue(&context->errorQueue);
}

void initialize(void)
{
    printd("Boot delay (OCXO startup time)... \n");
    double bootDelay = 0;
    device_config_loadBootDelay(&bootDelay);
    zrstuff_delay_us(uint32_t(bootDelay * 1000000.0));
    printd("Done. (Boot delay)\n");

    pid = getpid();
    preparePathsAndFiles();
    device_config_init();
    DeviceRecord* device = Device_create();
    // Set before the signal handlers go in, because exit_ZR() passes this pointer to the device
    // operations.
    debug_device = device;
    mkdir(tolv_path(TOLV_PATH_VELMORA_CUST_LIST), 0755);
    mkdir(tolv_path(TOLV_PATH_VELMORA_CUST_FLATNESS), 0755);
    printd("Device = %p\n", static_cast<void*>(device));

    installSignalHandlers();
    device_config_initResetCounter();
    zrspiOpen();

    printd("Initialising SCPI link list...\n");
    scpi_link_initAll(&link_list);
    printd("Done. (Initialising SCPI link list)\n");
    printd("Initialising Device...\n");
    device_config_getLanConfig();
    device_config_reset_cause = 0;
    if (fallbackEnabled)
        recovery_device_init(device);
    else
        Device_init(device);
    printd("device_init done...\n");

    printd("Initialising HC link...\n");
    Zrhc_init(&zrhc);
    Zrhcupdate_init(&zrhc);
    // A pulse train's start and stop report to the status registers and
    // the panel, which sit above the boards.
    static_assert(MULTI_PULSE_STATUS_PERIOD == QUESTIONABLE_MODULATION_PULSE_PER &&
                  MULTI_PULSE_STATUS_SPACING == QUESTIONABLE_MODULATION_PULSE_SPAC &&
                  MULTI_PULSE_STATUS_WIDTH == QUESTIONABLE_MODULATION_PULSE_WIDT);
    multi_pulse_setStatusHook(hcupdate_pulseTrainStatus);
    bool panel = device_config_usesFp();
    if (panel) {
        printd("    Device with HC\n");
        Zrhc_open(&zrhc, tolv_path(TOLV_PATH_DEV_ZRHC), 0);
        scpi_link_init(&link_list, &link_hc, 256, 256, "HC Front Panel");
        startThread(&hcLinkThread, hcLinkHandler, nullptr, LINK_STACK);
    } else {
        printd("    Device without HC\n");
    }
    printd("Done. (Initialising HC link)\n");

    // Lives in this stack frame but stays valid for the whole run, since initialize() never
    // returns.
    ScpiParserContext parserContext{};
    parserContext.device = device;
    scpi_parser_init(&parserContext);
    ANRITSU_setOutputs(&anritsuOutputs);
    if (panel) {
        hcupdate_resetHcCommandParser();
        if (device_config_usesFpStm())
            Zrhcupdate_sn(device);
        hcupdate_constants(device);
        hcupdate_settings(device);
        hcupdate_ready();
    }
    Device_registerMandatoryFunctions();
    printd("Done. (Initialising Device)\n");

    int port = device_config_getPort();
    Zrsocket_open(&zrsocket, port);
    device_config_setListenerMove(Zrsocket_moveListener);
    printd("Init console link, processing device defaults command file\n");
    scpi_link_init(&link_list, &link_file, 128, 128, "File");
    scpi_link_init(&link_list, &link_console, 1024, 1024, "Console");
    // Called after the parser is set up and the file link is listed, and before the console,
    // socket, VXI, USB and GPIB threads start, so those threads cannot bring in commands ahead of
    // the saved settings.
    loadDefaultSettings(device, &parserContext);
    startThread(&consoleLinkThread, consoleLinkHandler, nullptr, LINK_STACK);

    printd("Init socket link\n");
    char socketName[40];
    snprintf(socketName, sizeof socketName, "Socket Port %d", port);
    scpi_link_init(&link_list, &link_socket, 1024, 1024, socketName);
    startThread(&socketLinkThread, socketLinkHandler, nullptr, LINK_STACK);

    printd("Init VXI links\n");
    scpi_link_init(&link_list, &link_vxiA, 1024, 1024, "VXI-11 Channel A");
    scpi_link_init(&link_list, &link_vxiB, 1024, 1024, "VXI-11 Channel B");
    zr_vxi_link_init(&link_vxiA, &link_vxiB);
    printd("Start VXI thread\n");
    startThread(&vxiCoreThread, vxiCoreHandler, nullptr, VXI_STACK);

    printd("Init USB link...\n");
    scpi_link_init(&link_list, &link_usb, 1024, 1024, "USB");
    if (zrusb_open(&zrusb, tolv_path(TOLV_PATH_DEV_USBTMC)) == 0)
        startThread(&usbLinkThread, usbLinkHandler, nullptr, LINK_STACK);
    printd("Done. (Initialising USB link)\n");

    printd("Init GPIB link...\n");
    if (device_config_usesGPIB()) {
        printd("    Device with GPIB\n");
        scpi_link_init(&link_list, &link_gpib, 1024, 1024, "GPIB");
        if (zrgpib_open(&zrgpib, tolv_path(TOLV_PATH_DEV_GPIB)) == 0)
            startThread(&gpibLinkThread, gpibLinkHandler, nullptr, LINK_STACK);
    } else {
        printd("    Device without GPIB\n");
    }
    printd("Done. (Initialising GPIB link)\n");

    // Started after the USB and GPIB links because its first cycle runs at once and checks both
    // connections.
    startThread(&ipAddressChangeThread, ipAddressChangeHandler, device, LINK_STACK);
    zrsocketBcastOpen(&dvqdevFinderSocket, FINDER_PORT, device);
    startThread(&dvqdevFinderThread, dvqdevFinderHandler, nullptr, LINK_STACK);

    scpi_link_checkLinkList(&link_list);
    zrstuff_printMemoryUsage(nullptr, nullptr);
    device_config_reset_cause = 2;
    printd("\nDevice is running!\n");
    for (;;)
        scpi_execute(link_list, device, 250);
}

void signal_handler(int sig)
{
    if (isSynchronousFault(sig))
        synchronousFault(sig);
    if (signalPipe[1] >= 0) {
        // The interrupted code may be about to read errno, so the write must not change it.
        const int saved = errno;
        const unsigned char number = static_cast<unsigned char>(sig);
        ssize_t ignored = write(signalPipe[1], &number, 1);
        (void)ignored;
        errno = saved;
        return;
    }
    startup_actOnSignal(sig);  // without the signal thread, here
}

void startup_actOnSignal(int sig)
{
    printd("Got signal %d\n", sig);
    fflush(stdout);
    switch (sig) {
    // Without a handler, SIGPIPE would end the program when a peer had closed its connection
    // before a write; with one, the write just fails with EPIPE.
    case SIGPIPE:
        printd("Signal 13: broken pipe (ignored)\n");
        fflush(stdout);
        return;
    case SIGVTALRM:
        printd("Signal 26 or 28: virtual alarm clock (ignored)\n");
        fflush(stdout);
        return;
    case SIGIO:
        printd("Signal 27 or 29: profiling timer expired (ignored)\n");
        fflush(stdout);
        return;
    case SIGXCPU: {
        contextSwitch = 1;
        printd("SIGXCPU: real time task has been switched to secondary mode!\n");
        int n = backtrace(frames, BACKTRACE_FRAMES);
        printd("backtrace() returned %d addresses\n", n);
        if (debugEnabled) {
            fflush(stdout);
            backtrace_symbols_fd(frames, n, STDOUT_FILENO);
        }
        return;
    }
    case SIGINT:
    case SIGTERM:
        // The SIGTERM of the exit path itself: the first entry ends the
        // program, and a status write here could cut its file short.
        if (exiting)
            return;
        puts("SIGINT or SIGTERM");
        fflush(stdout);
        // After a failure the word already in the file is kept, so this stop cannot turn it into a
        // success.
        if (zr_framework_status_success)
            startup_writeStatus("exit_success\n");
        exit_ZR();
        return;
    default:
        if (exiting)
            return;
        startup_writeStatus("exit_failure\n");
        zr_framework_status_success = 0;
        exit_ZR();
        return;
    }
}

void exit_ZR(void)
{
    // Once: the SIGTERM sent below, or a second signal, finds it taken.
    if (exiting.exchange(true))
        return;
    printd("exit_ZR()\n");
    // The operations are bound at run time, so an exit during start-up may find them unbound and
    // skip them. They run before the SPI is closed.
    if (isBound(Device_abort))
        Device_abort(debug_device);
    if (isBound(Device_disableAlcLownoise))
        Device_disableAlcLownoise(debug_device);
    zrspiClose();
    // This comes back through signal_handler() and ends at the exiting test, so it does not start
    // a second exit.
    kill(pid_t(pid), SIGTERM);
    rt_thread_exit_run();
    fflush(stdout);
    // _exit() runs no atexit handlers or static destructors, which could pull objects from under
    // threads still running; it does not flush stdio either, hence the fflush() before it.
    _exit(0);
}

int startup_batteryLevel(float volts)
{
    // The limits themselves belong to the lower level: 7.3 V gives 5, exactly 7.2f gives 4, and
    // 6.6f or less gives 1. Level 2 is never returned.
    if (volts > 7.5f)
        return 6;
    if (volts > 7.2f)
        return 5;
    if (volts > 6.9f)
        return 4;
    if (volts > 6.6f)
        return 3;
    return 1;
}

void startup_watcherCycle(DeviceRecord* device, int* lastLevel)
{
    char address[32];
    if (Zrsocket_hasAddressChanged(address)) {
        openSynchronousDeviceAccess();
        hcupdate_ipAddress(address);
        closeSynchronousDeviceAccess();
        device_config_getLanConfig();
        Zrsocket_reset(&zrsocket);
    }
    if (device_config_usesBattery() && isBound(Device_getBatteryVoltage)) {
        int level = startup_batteryLevel(Device_getBatteryVoltage(device));
        // Reported on change, so the panel is not sent the same level every two seconds.
        if (level != *lastLevel) {
            hcupdate_batteryState(level);
            *lastLevel = level;
        }
    }
    zrusb_check_connection(&zrusb, &link_usb, 0);
    zrgpib_check_connection(&zrgpib, &link_gpib, 0);
    // The VXI-11 tick acts on link events like every other path: under
    // deviceAccessMutex.
    openSynchronousDeviceAccess();
    zr_event_indicateLinkActivity(nullptr);
    closeSynchronousDeviceAccess();
}

void* ipAddressChangeHandler(void* device)
{
    // -1 is no battery level, so the first reading is reported whatever it is.
    int lastLevel = -1;
    for (;;) {
        startup_watcherCycle(static_cast<DeviceRecord*>(device), &lastLevel);
        zrstuff_delay_us(WATCHER_PERIOD_US);
    }
    return nullptr;
}

void* hcLinkHandler(void*)
{
    while (Zrhc_handle(&zrhc, &link_hc) == 0) {
    }
    printd("Error in HC link, closing link\n");
    Zrhc_close(&zrhc);
    return nullptr;
}

void* consoleLinkHandler(void*)
{
    while (Zrconsole_handle(&link_console) != -1) {
    }
    printd("consoleLinkHandler(): end of standard input, console link closed\n");
    return nullptr;
}

void* socketLinkHandler(void*)
{
    for (;;)
        Zrsocket_handle(&zrsocket, &link_socket);
    return nullptr;
}

void* vxiCoreHandler(void*)
{
    zr_vxi_link_run();
    return nullptr;
}

void* usbLinkHandler(void*)
{
    while (zrusb_handle(&zrusb, &link_usb) == 0) {
    }
    printd("usbLinkHandler(): error: USB link halted\n");
    return nullptr;
}

void* gpibLinkHandler(void*)
{
    // A device that became unusable fails every turn at once: the thread
    // ends instead of spinning.
    while (zrgpib_handle(&zrgpib, &link_gpib) != -1) {
    }
    gpibState = -1;
    printd("gpibLinkHandler(): error: GPIB link halted\n");
    return nullptr;
}

void* dvqdevFinderHandler(void*)
{
    for (;;)
        zrsocketBcastHandle(&dvqdevFinderSocket);
    return nullptr;
}

int updateStb(int stb)
{
    // Reached through the table given to ANRITSU_setOutputs(); the result of the GPIB send is
    // passed back unchanged.
    return zrgpib_sendStb(&zrgpib, stb);
}

// Start-up and supervision: the program's entry, the start-up sequence
// that ends in the executor loop, the signal handler with the crash log,
// the exit path, the watcher thread and the transport thread bodies.
#pragma once

#include <atomic>
#include <pthread.h>

struct DeviceRecord;
struct ScpiParserContext;

extern int pid;
extern DeviceRecord* debug_device;
// Cleared when a fatal signal wrote "segfault" or "exit_failure".
extern std::atomic<int> zr_framework_status_success;
// Set when a real-time thread fell into secondary mode.
extern std::atomic<int> contextSwitch;
// The exit hook of the digitiser's sample-transfer tasks is
// platform/rt_native's rt_thread_exit.

extern pthread_t hcLinkThread, consoleLinkThread, socketLinkThread, vxiCoreThread, usbLinkThread, gpibLinkThread,
    ipAddressChangeThread, dvqdevFinderThread;

// The body of main (programs/tolvmain/main.cpp calls it): the command
// line, the status file, memory locking, then initialize. Never returns
// in normal operation.
int tolv_main(int argc, char** argv);
// The start-up sequence; ends in the executor loop.
void initialize(void);
void signal_handler(int signal);
// What a signal other than a synchronous fault does (the broken pipe and
// the alarms are ignored, SIGINT and SIGTERM end the program cleanly, the
// others with "exit_failure"); run by the signal thread.
void startup_actOnSignal(int signal);
// The exit path; does not return (a second entry returns at once).
void exit_ZR(void);

void* ipAddressChangeHandler(void* device);
void* hcLinkHandler(void*);
void* consoleLinkHandler(void*);
void* socketLinkHandler(void*);
void* vxiCoreHandler(void*);
void* usbLinkHandler(void*);
void* gpibLinkHandler(void*);
void* dvqdevFinderHandler(void*);

void loadDefaultSettings(DeviceRecord* device, ScpiParserContext* context);
void preparePathsAndFiles(void);
int updateStb(int stb);

// One cycle of the watcher without its sleep; *lastLevel is the battery
// level pushed last (-1 none).
void startup_watcherCycle(DeviceRecord* device, int* lastLevel);
// The battery level pushed to the panel for a voltage.
int startup_batteryLevel(float volts);
// Writes a status word ("running\n", ...) to the status file with
// open/write/close only, so the signal handler may use it. Nothing until
// the paths are resolved.
void startup_writeStatus(const char* word);
// Resolves the status file and the crash log against the instrument root,
// before any handler is installed (tolv_main does it first).
void startup_resolveFixedPaths(void);

// How the program ends when a command stops it cleanly: exit_ZR, unless a
// test put its own end here.
extern void (*startup_processEnd)(void);
// The end step of a firmware update, which start-up registers with the
// installation: "exit_success\n" into the status file, standard output
// flushed, then startup_processEnd (status 0).
void startup_endProgram(void);

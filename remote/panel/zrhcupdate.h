// Pushes to the front panel. Until the push table is built every push
// sends nothing and returns -1 (no panel connected); the line it would
// send is kept for tests.
#pragma once

struct Zrhc;
struct DeviceRecord;

extern Zrhc* zrhcs;

// Binds the pushes to the panel and registers the connection pushes with
// the link events (zr_event_setPanelPushes).
void Zrhcupdate_init(Zrhc* hc);

int hcupdate_connectLan(void);
int hcupdate_disconnectLan(void);
int hcupdate_connectUsb(void);
int hcupdate_disconnectUsb(void);
int hcupdate_connectGpib(void);
int hcupdate_disconnectGpib(void);
int hcupdate_ipAddress(const char* address);
int hcupdate_batteryState(int level);
// Start-up sequence of a fitted panel.
int hcupdate_resetHcCommandParser(void);
int Zrhcupdate_sn(DeviceRecord* device);
int hcupdate_constants(DeviceRecord* device);
int hcupdate_settings(DeviceRecord* device);
int hcupdate_ready(void);

// Pushes of the command tree: a line of text (a newline is added), the
// fixed lines, and the settings a reset changes. Until the push table is
// built, the pushes that read a value back keep "[name]" as their line.
int hcupdate(const char* text);
int hcupdate_rst(DeviceRecord* device);
int hcupdate_remoteOPC(void);
// SYSTem:LOCK and LOCK:REL: pushes of the tree like the others (the record
// is not read).
int hcupdate_lock(DeviceRecord* device);
int hcupdate_release(DeviceRecord* device);
int hcupdate_gpibAddress(DeviceRecord* device);
int hcupdate_rfOutputState(DeviceRecord* device);
int hcupdate_frequencyFixed(DeviceRecord* device);
int hcupdate_powerFixed(DeviceRecord* device);
int hcupdate_roscExtFreq(DeviceRecord* device);
int hcupdate_roscSour(DeviceRecord* device);

// The lines the pushes would have sent, each ended by a newline; and
// forgetting them.
const char* hcupdate_stubLines(void);
void hcupdate_stubReset(void);

// Link events: the set of active links, the remote LED, the front-panel
// connection pushes, device clear and trigger, and the activity counters
// of the two VXI-11 channels.
#pragma once

struct ScpiLink;

// Bit 0 LAN (socket), 1 USB, 2 GPIB, 3 VXI-11 A, 4 VXI-11 B.
extern int global_activeLinks;
constexpr int ZR_EVENT_LAN_GROUP = 0x19;
// 5 after a command, counted down every 2 s by the watcher.
extern int vxiALinkActivity;
extern int vxiBLinkActivity;

// The front panel's connection pushes. The panel sits above the engine, so
// it registers them at start-up (Zrhcupdate_init); an entry may be NULL, and
// before any registration nothing is pushed.
struct ZrEventPanelPushes {
    int (*connectLan)(void);
    int (*disconnectLan)(void);
    int (*connectUsb)(void);
    int (*disconnectUsb)(void);
    int (*connectGpib)(void);
    int (*disconnectGpib)(void);
};
void zr_event_setPanelPushes(const ZrEventPanelPushes* pushes);

void zr_event_handle(ScpiLink* link, int event);
// With link_vxiA/link_vxiB: that channel is active; with NULL: the
// watcher's tick counts both down. Raises the connect and disconnect
// events of the channels.
void zr_event_indicateLinkActivity(ScpiLink* link);

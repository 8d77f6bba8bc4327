/*
 * Turns link events into a new set of active-link bits and acts on what changed: front-panel
 * pushes, device clear and trigger, and the remote LED. A table gives a connect or disconnect
 * event its bits and any push of its own, while the LAN push and the LED follow from comparing the
 * set before and after. The two VXI-11 counters feed the same handler, with a connect event when
 * one leaves 0 and a disconnect event when it returns to 0.
 */
#include "remote/scpi/zr_event.h"

#include <atomic>

#include "core/zrdebug.h"
#include "device/device_table.h"
#include "remote/scpi/anritsu.h"
#include "remote/scpi/scpi_context.h"
#include "remote/scpi/scpi_link.h"

int global_activeLinks = 0;
int vxiALinkActivity = 0;
int vxiBLinkActivity = 0;

namespace {
constexpr int VXI_ACTIVE_TICKS = 5;

using PanelPush = int (*ZrEventPanelPushes::*)(void);

struct EventAction {
    int setBits;
    int clearBits;
    PanelPush push;
};

// Indexed by the event code.
constexpr EventAction actions[] = {
    {0, 0, nullptr},                                     // ZREV_NULL
    {0x01, 0, nullptr},                                  // ZREV_CONNECT_LAN
    {0, 0x01, nullptr},                                  // ZREV_DISCONNECT_LAN
    {0x02, 0, &ZrEventPanelPushes::connectUsb},          // ZREV_CONNECT_USB
    {0, 0x02, &ZrEventPanelPushes::disconnectUsb},       // ZREV_DISCONNECT_USB
    {0x04, 0, &ZrEventPanelPushes::connectGpib},         // ZREV_CONNECT_GPIB
    {0, 0x04, &ZrEventPanelPushes::disconnectGpib},      // ZREV_DISCONNECT_GPIB
    {0x08, 0, nullptr},                                  // ZREV_CONNECT_VXIA
    {0, 0x08, nullptr},                                  // ZREV_DISCONNECT_VXIA
    {0x10, 0, nullptr},                                  // ZREV_CONNECT_VXIB
    {0, 0x10, nullptr},                                  // ZREV_DISCONNECT_VXIB
};
// The table's length bounds the lookup, and a row's position is its event code, so a new row must
// sit at the index of its code.
constexpr int ACTION_COUNT = int(sizeof actions / sizeof actions[0]);

// Only the pointer is kept, so the registered table must stay alive while events are handled.
std::atomic<const ZrEventPanelPushes*> panelPushes{nullptr};

void pushToPanel(PanelPush push)
{
    // Loaded once, so the test and the call use the same table.
    const ZrEventPanelPushes* pushes = panelPushes;
    if (pushes && pushes->*push)
        (pushes->*push)();
}
}  // namespace

void zr_event_setPanelPushes(const ZrEventPanelPushes* pushes)
{
    panelPushes = pushes;
}

void zr_event_handle(ScpiLink* link, int event)
{
    if (ANRITSU_handleEvent(&anritsu, link, event) == 0)
        return;
    DeviceRecord* device = parser ? parser->device : nullptr;
    int before = global_activeLinks;
    int after = before;
    if (event >= 0 && event < ACTION_COUNT) {
        const EventAction& a = actions[event];
        after = (before | a.setBits) & ~a.clearBits;
        if (a.push)
            pushToPanel(a.push);
    } else if (event == ZREV_CLEAR) {
        if (isBound(Device_clear))
            Device_clear(device);
    } else if (event == ZREV_GET) {
        if (isBound(Device_triggerImmediate))
            Device_triggerImmediate(device);
    }
    // The three LAN bits count as one connection: going from 0x01 to 0x09 pushes nothing, nor does
    // dropping to 0x08; the disconnect push waits until the group is 0.
    bool lanBefore = before & ZR_EVENT_LAN_GROUP;
    bool lanAfter = after & ZR_EVENT_LAN_GROUP;
    if (lanAfter && !lanBefore)
        pushToPanel(&ZrEventPanelPushes::connectLan);
    else if (!lanAfter && lanBefore)
        pushToPanel(&ZrEventPanelPushes::disconnectLan);
    // Called without the bound test: an unbound one runs the default.
    if (before == 0 && after != 0)
        Device_enableLedRemote(device);
    else if (before != 0 && after == 0)
        Device_disableLedRemote(device);
    // Stored last, so the calls above run while the global still holds the old set.
    global_activeLinks = after;
}

void zr_event_indicateLinkActivity(ScpiLink* link)
{
    int oldA = vxiALinkActivity;
    int oldB = vxiBLinkActivity;
    if (link == &link_vxiA) {
        vxiALinkActivity = VXI_ACTIVE_TICKS;
        printd("zr_event_indicateLinkActivity(): VXI A active\n");
    } else if (link == &link_vxiB) {
        vxiBLinkActivity = VXI_ACTIVE_TICKS;
        printd("zr_event_indicateLinkActivity(): VXI B active\n");
    } else if (!link) {
        if (vxiALinkActivity > 0 && --vxiALinkActivity == 0)
            printd("zr_event_indicateLinkActivity(): VXI A idle\n");
        if (vxiBLinkActivity > 0 && --vxiBLinkActivity == 0)
            printd("zr_event_indicateLinkActivity(): VXI B idle\n");
    }
    // A change from or to 0 is what counts: 3 back to 5 raises nothing, 0 to 5 connects, 1 to 0
    // disconnects. The tick's disconnect reaches the handler with a NULL link.
    if (oldA == 0 && vxiALinkActivity > 0)
        zr_event_handle(link, ZREV_CONNECT_VXIA);
    else if (oldA > 0 && vxiALinkActivity == 0)
        zr_event_handle(link, ZREV_DISCONNECT_VXIA);
    if (oldB == 0 && vxiBLinkActivity > 0)
        zr_event_handle(link, ZREV_CONNECT_VXIB);
    else if (oldB > 0 && vxiBLinkActivity == 0)
        zr_event_handle(link, ZREV_DISCONNECT_VXIB);
}

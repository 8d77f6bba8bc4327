/*
 * Feeds link events to the handler and watches three results: the bits in global_activeLinks, the
 * lines pushed to the panel and the calls into the device table. Pushes and the remote LED follow
 * a group of links, so they change with the first link of a group to connect and the last to
 * leave. The VXI links can also connect by activity and drop out after idle ticks. That state is
 * global, so SetUp clears it before each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "device/device_table.h"
#include "remote/panel/zrhcupdate.h"
#include "remote/scpi/scpi_link.h"
#include "remote/scpi/zr_event.h"
#include "tests/support/panel_port.h"

namespace {

int ledOn = 0, ledOff = 0, cleared = 0, triggered = 0;
int onLed(DeviceRecord*)
{
    return ++ledOn;
}
int offLed(DeviceRecord*)
{
    return ++ledOff;
}
int onClear(DeviceRecord*)
{
    return ++cleared;
}
int onTrigger(DeviceRecord*)
{
    return ++triggered;
}

struct LinkEvents : ::testing::Test {
    TestPanel panel;

    void SetUp() override
    {
        // The reset has to come before the LED operations are bound, because it removes such
        // bindings.
        device_table_reset();
        global_activeLinks = 0;
        vxiALinkActivity = vxiBLinkActivity = 0;
        ledOn = ledOff = cleared = triggered = 0;
        Device_enableLedRemote = onLed;
        Device_disableLedRemote = offLed;
    }
    void TearDown() override { device_table_reset(); }
};

TEST_F(LinkEvents, TableOfBitsAndPushes)
{
    // Each connect row is followed by its disconnect, so bits is the complete state after the
    // event. Keep the pairs together: a bit left set would show in later rows and could hold back
    // a LAN push.
    struct Case {
        int event;
        int bits;
        const char* line;
    } cases[] = {
        {ZREV_CONNECT_LAN, 0x01, "SYST:COMM:CONN LAN\n"},     {ZREV_DISCONNECT_LAN, 0x00, "SYST:COMM:DISC LAN\n"},
        {ZREV_CONNECT_USB, 0x02, "SYST:COMM:CONN USB\n"},     {ZREV_DISCONNECT_USB, 0x00, "SYST:COMM:DISC USB\n"},
        {ZREV_CONNECT_GPIB, 0x04, "SYST:COMM:CONN GPIB\n"},   {ZREV_DISCONNECT_GPIB, 0x00, "SYST:COMM:DISC GPIB\n"},
        {ZREV_CONNECT_VXIA, 0x08, "SYST:COMM:CONN LAN\n"},    {ZREV_DISCONNECT_VXIA, 0x00, "SYST:COMM:DISC LAN\n"},
        {ZREV_CONNECT_VXIB, 0x10, "SYST:COMM:CONN LAN\n"},    {ZREV_DISCONNECT_VXIB, 0x00, "SYST:COMM:DISC LAN\n"},
        {ZREV_NULL, 0x00, ""},                                {99, 0x00, ""},
    };
    for (const Case& c : cases) {
        // Empties the record of pushes, so the check below sees the lines of this event alone;
        // panelport_pushed() by itself leaves them in place.
        panelport_pushes();
        zr_event_handle(nullptr, c.event);
        EXPECT_EQ(global_activeLinks, c.bits) << c.event;
        EXPECT_EQ(panelport_pushed(), c.line) << c.event;
    }
}

TEST_F(LinkEvents, LanGroupAndRemoteLedFollowFirstAndLast)
{
    // The bits go 0x01, 0x09, 0x08, 0. LAN and VXIA form one group for the panel, so just the
    // first and last step push a line.
    zr_event_handle(nullptr, ZREV_CONNECT_LAN);
    zr_event_handle(nullptr, ZREV_CONNECT_VXIA);
    zr_event_handle(nullptr, ZREV_DISCONNECT_LAN);
    EXPECT_EQ(panelport_pushed(), "SYST:COMM:CONN LAN\n");
    zr_event_handle(nullptr, ZREV_DISCONNECT_VXIA);
    EXPECT_EQ(panelport_pushed(), "SYST:COMM:CONN LAN\nSYST:COMM:DISC LAN\n");

    // USB and GPIB push separately but share the LED: with the bits going 0x02, 0x06, 0x04, 0 it
    // switches on once and off once.
    zr_event_handle(nullptr, ZREV_CONNECT_USB);
    zr_event_handle(nullptr, ZREV_CONNECT_GPIB);
    zr_event_handle(nullptr, ZREV_DISCONNECT_USB);
    zr_event_handle(nullptr, ZREV_DISCONNECT_GPIB);
    EXPECT_EQ(ledOn, 2);  // once for LAN, once for USB and GPIB
    EXPECT_EQ(ledOff, 2);
}

TEST_F(LinkEvents, ClearAndTriggerCallTheDeviceWhenBound)
{
    // With clear and trigger still unbound, both events must pass without effect on the link bits.
    zr_event_handle(nullptr, ZREV_CONNECT_USB);
    zr_event_handle(nullptr, ZREV_CLEAR);
    zr_event_handle(nullptr, ZREV_GET);
    EXPECT_EQ(global_activeLinks, 0x02);
    EXPECT_EQ(cleared + triggered, 0);
    Device_clear = onClear;
    Device_triggerImmediate = onTrigger;
    zr_event_handle(nullptr, ZREV_CLEAR);
    zr_event_handle(nullptr, ZREV_GET);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(global_activeLinks, 0x02);
}

TEST_F(LinkEvents, UnboundLedOperationsRunTheDefault)
{
    // Takes away the bindings made in SetUp. One LED call for the connect and one for the
    // disconnect then reach the default, which counts them.
    device_table_reset();
    zr_event_handle(nullptr, ZREV_CONNECT_LAN);
    zr_event_handle(nullptr, ZREV_DISCONNECT_LAN);
    EXPECT_EQ(Device_unregisteredFunctionCalls, 2);
}

TEST_F(LinkEvents, VxiChannelGoesIdleOnTheFifthTick)
{
    zr_event_indicateLinkActivity(&link_vxiA);
    EXPECT_EQ(global_activeLinks, 0x08);
    zr_event_indicateLinkActivity(&link_vxiA);  // still active: no second connect
    EXPECT_EQ(panelport_pushed(), "SYST:COMM:CONN LAN\n");
    // A null link stands for a tick without activity. Four of them keep the channel connected; the
    // fifth clears its bit and its counter.
    for (int tick = 1; tick <= 4; tick++) {
        zr_event_indicateLinkActivity(nullptr);
        EXPECT_EQ(global_activeLinks, 0x08) << tick;
    }
    zr_event_indicateLinkActivity(nullptr);
    EXPECT_EQ(global_activeLinks, 0);
    EXPECT_EQ(vxiALinkActivity, 0);
    // A further idle tick must leave the counter at 0 and not take it below.
    zr_event_indicateLinkActivity(nullptr);
    EXPECT_EQ(vxiALinkActivity, 0);
    // Activity on a link that is neither VXI channel sets no bit.
    ScpiLink other{};
    zr_event_indicateLinkActivity(&other);
    EXPECT_EQ(global_activeLinks, 0);
}

}  // namespace

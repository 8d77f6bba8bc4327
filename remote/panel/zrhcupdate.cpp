#include "remote/panel/zrhcupdate.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "remote/panel/zrhc.h"
#include "remote/scpi/zr_event.h"

Zrhc* zrhcs = nullptr;

namespace {
std::mutex linesMutex;
char lines[4096];
size_t linesLength = 0;

int record(const char* line)
{
    std::lock_guard<std::mutex> lock(linesMutex);
    size_t n = strlen(line);
    if (linesLength + n + 2 <= sizeof lines) {
        memcpy(lines + linesLength, line, n);
        linesLength += n;
        lines[linesLength++] = '\n';
        lines[linesLength] = 0;
    }
    return -1;
}
}  // namespace

void Zrhcupdate_init(Zrhc* hc)
{
    static constexpr ZrEventPanelPushes linkPushes = {
        hcupdate_connectLan,  hcupdate_disconnectLan,  hcupdate_connectUsb,
        hcupdate_disconnectUsb, hcupdate_connectGpib, hcupdate_disconnectGpib,
    };
    zrhcs = hc;
    zr_event_setPanelPushes(&linkPushes);
}

int hcupdate_connectLan(void)
{
    return record("SYST:COMM:CONN LAN");
}

int hcupdate_disconnectLan(void)
{
    return record("SYST:COMM:DISC LAN");
}

int hcupdate_connectUsb(void)
{
    return record("SYST:COMM:CONN USB");
}

int hcupdate_disconnectUsb(void)
{
    return record("SYST:COMM:DISC USB");
}

int hcupdate_connectGpib(void)
{
    return record("SYST:COMM:CONN GPIB");
}

int hcupdate_disconnectGpib(void)
{
    return record("SYST:COMM:DISC GPIB");
}

int hcupdate_ipAddress(const char* address)
{
    char line[64];
    snprintf(line, sizeof line, "SYST:COMM:SOCK:ADDR \"%s\"", address ? address : "");
    return record(line);
}

int hcupdate_batteryState(int level)
{
    char line[32];
    snprintf(line, sizeof line, "BATT %d", level);
    return record(line);
}

int hcupdate_resetHcCommandParser(void)
{
    return record(": ");
}

int Zrhcupdate_sn(DeviceRecord*)
{
    return -1;
}

int hcupdate_constants(DeviceRecord*)
{
    return -1;
}

int hcupdate_settings(DeviceRecord*)
{
    return record("[settings]");
}

int hcupdate(const char* text)
{
    return record(text ? text : "");
}

int hcupdate_rst(DeviceRecord*)
{
    return record("*RST");
}

int hcupdate_remoteOPC(void)
{
    return record("*OPC");
}

int hcupdate_lock(DeviceRecord*)
{
    return record("SYST:LOCK");
}

int hcupdate_release(DeviceRecord*)
{
    return record("SYST:LOCK:REL");
}

// Pushes that read their value back from the device: only their name is
// kept until the push table is built.
int hcupdate_gpibAddress(DeviceRecord*)
{
    return record("[gpibAddress]");
}

int hcupdate_rfOutputState(DeviceRecord*)
{
    return record("[rfOutputState]");
}

int hcupdate_frequencyFixed(DeviceRecord*)
{
    return record("[frequencyFixed]");
}

int hcupdate_powerFixed(DeviceRecord*)
{
    return record("[powerFixed]");
}

int hcupdate_roscExtFreq(DeviceRecord*)
{
    return record("[roscExtFreq]");
}

int hcupdate_roscSour(DeviceRecord*)
{
    return record("[roscSour]");
}

int hcupdate_ready(void)
{
    return -1;
}

const char* hcupdate_stubLines(void)
{
    std::lock_guard<std::mutex> lock(linesMutex);
    lines[linesLength] = 0;
    return lines;
}

void hcupdate_stubReset(void)
{
    std::lock_guard<std::mutex> lock(linesMutex);
    linesLength = 0;
    lines[0] = 0;
}

// Pushes to the front panel: the lines that keep its copy of the state
// current. A push of a setting reads the setting through the device
// operation table and sends "header value" on the push port; it returns 0
// when sent and -1 when no panel is connected or the operation is unbound
// (an enumerated push returns 0). Every line is one write of at most 1,024
// bytes with its newline; nothing is allocated.
#pragma once

#include <cstdint>

#include "core/zrfreq.h"
#include "core/zrtypes.h"

struct Zrhc;
struct DeviceRecord;

extern Zrhc* zrhcs;

// Binds the pushes to the panel record and registers the connection pushes
// with the link events (zr_event_setPanelPushes).
void Zrhcupdate_init(Zrhc* hc);

// ---- senders: 0 whether the write succeeded or not
// The text and a newline (a longer text is cut to 1,023 characters).
int hcupdate(const char* text);
// The same; the caller's text is never changed.
int Zrhcupdate(const char* line);
// len bytes as they are.
int Zrhcupdate_n(int len, const void* data);

// ---- the table's pushes (remote/panel/hcupdate_pushes.def)
#define HCUPDATE_PARAMS_PLAIN (DeviceRecord * device)
#define HCUPDATE_PARAMS_NUMBERED (DeviceRecord * device, int n)
#define HCUPDATE_PARAMS_VOID (void)
#define HCUPDATE_PARAMS_DEVICE (DeviceRecord * device)
#define HC_PUSH(push, kind, header, slot, form) int push HCUPDATE_PARAMS_##form;
#define HC_ENUM(push, form, ...) int push HCUPDATE_PARAMS_##form;
#define HC_ENUM_SELECTING(push, select, ...) int push HCUPDATE_PARAMS_NUMBERED;
#define HC_EMPTY(push) int push HCUPDATE_PARAMS_PLAIN;
#define HC_LINE(push, text, params, trace) int push HCUPDATE_PARAMS_##params;
#include "remote/panel/hcupdate_pushes.def"
#undef HC_PUSH
#undef HC_ENUM
#undef HC_ENUM_SELECTING
#undef HC_EMPTY
#undef HC_LINE
#undef HCUPDATE_PARAMS_PLAIN
#undef HCUPDATE_PARAMS_NUMBERED
#undef HCUPDATE_PARAMS_VOID
#undef HCUPDATE_PARAMS_DEVICE

// ---- pushes that build their own line
// "DISP:ENAB 1" or "DISP:ENAB 0" (hcupdate_isDisplayEnabled).
int hcupdate_displayState(DeviceRecord* device);
int hcupdate_batteryState(int level);
// SYST:COMM:SOCK:ADDR with the address in double quotes: the given one,
// or with NULL the socket server's own (ZrsocketGetMyAddr).
int hcupdate_ipAddress(const char* address);
// SYST:COMM:GPIB:ADDR with the configured address; nothing without GPIB.
int hcupdate_gpibAddress(DeviceRecord* device);
// "ROSC:OUTP 1"/"0", "ROSC:LOCK 1"/"0"; -1 when unbound.
int hcupdate_roscOutp(DeviceRecord* device);
int hcupdate_roscLock(DeviceRecord* device);
// "ROSC:SOUR EXTV", "EXT" or "INT" by the reference-source predicates.
int hcupdate_roscSour(DeviceRecord* device);
// The identity line of STM panels, "mserial-no=<code>?<name>" and an
// empty line.
int Zrhcupdate_sn(DeviceRecord* device);
// *OPT with the installed options in double quotes.
int hcupdate_options(void);

// A pulse train's status bit (QUESTIONABLE_MODULATION_PULSE_PER, _SPAC or
// _WIDT) set or cleared in the device's QUEStionable:MODulation:PULModulation
// register; a bit that changes pushes its PTR or NTR line. Nothing without
// the device's status registers. The start-up registers it with the pulse
// trains (multi_pulse_setStatusHook).
void hcupdate_pulseTrainStatus(DeviceRecord* device, uint16_t bit, int set);

// ---- composite pushes: 0
// The whole state in its fixed order (26 groups).
int hcupdate_settings(DeviceRecord* device);
// ": " and the limits: four rows on every panel, 85 more on the touch panel.
int hcupdate_constants(DeviceRecord* device);
// The DME block of the whole state.
int hcupdate_dme(DeviceRecord* device);

// ---- the display flag (DISP:ENAB): -241 without a connected panel
int hcupdate_disableDisplay(void);
int hcupdate_enableDisplay(void);
// 1 while the panel is connected and its display not disabled.
int hcupdate_isDisplayEnabled(void);

// The panel's EEPROM write-cycle count (STM panels): 0 with *count set,
// -241 without a connected STM panel, -200 when no answer came within
// 100 polls of 10 ms.
int Zrhcupdate_getEepromWriteCycles(int* count);

// ---- typed helpers: the header (or member line), the operation, the
// device. -1 without a connected panel or with an unbound operation, else
// the line is sent and 0. A value is cut to the room left in the line.
int hcupdate_tFreq(const char* header, ZrFrequency* (*op)(DeviceRecord*), DeviceRecord* device);
int hcupdate_tPow(const char* header, ZrPower* (*op)(DeviceRecord*), DeviceRecord* device);
int hcupdate_tTime(const char* header, ZrTime* (*op)(DeviceRecord*), DeviceRecord* device);
int hcupdate_tDouble(const char* header, double (*op)(DeviceRecord*), DeviceRecord* device);
int hcupdate_tFloat(const char* header, float (*op)(DeviceRecord*), DeviceRecord* device);
int hcupdate_tAngle(const char* header, double* (*op)(DeviceRecord*), DeviceRecord* device);
int hcupdate_tDoubleArray(const char* header, int (*count)(DeviceRecord*), double* (*array)(DeviceRecord*),
                          DeviceRecord* device);
int hcupdate_tUint32(const char* header, uint32_t (*op)(DeviceRecord*), DeviceRecord* device);
int hcupdate_tState(const char* header, int (*op)(DeviceRecord*), DeviceRecord* device);
int hcupdate_tString(const char* header, int (*op)(DeviceRecord*, char*, int*), DeviceRecord* device);
// The stored member line when the predicate holds; 0 (also when it does
// not hold), -1 without a panel or predicate.
int hcupdate_tEnumMember(const char* line, int (*predicate)(DeviceRecord*), DeviceRecord* device);

// Pulse modulation of the controller board, the device layer: the board
// found through the device model, the 62 device operations bound by
// ZrcontPulsemod_init (which nothing in the analyser calls), the family
// behaviour without a board (setters -113; queries 0, 1 or NULL), the jump
// operations on the board layer's next steps, and the output-protection
// loop over the sources.
#pragma once

struct DeviceRecord;
struct ZrcontBoard;

// Device_getPulseModPtr's board when bound and not NULL, else
// Device_getZrcontPtr's when bound, else NULL.
ZrcontBoard* ZrcontPulsemod_getZrcontPtr(DeviceRecord* device);
// Loads the modulator (FS: the FS block's; else through "zr_tpt_driver",
// a failed load -241), keeps the device and, with bind, binds the 62
// operations. No board: -241.
int ZrcontPulsemod_init(DeviceRecord* device, int bind);
void ZrcontPulsemod_registerDeviceFunctions(int bind);
// A second board with its own state: the provider's access to the
// modulator is taken away first.
int pulsemod_init(DeviceRecord* device, ZrcontBoard* board, int bind);
// Unloads the modulator; no board: -200.
int ZrcontPulsemod_free(DeviceRecord* device);
// The pulse-modulation notification and the state 8 push, each when bound.
void ZrcontPulsemod_notify(DeviceRecord* device);
// -221 when query is what Device_isAmEnabled or Device_isPmEnabled is bound to.
int zrcont_pulsemod_checkConflict(DeviceRecord* device, int (*query)(DeviceRecord*));

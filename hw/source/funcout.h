// The function output and LF generator, the device layer: finds the board
// and the function-output state through the device model, binds the 31
// device operations (the 14 of the LF generator only with a board
// provider), sets the defaults and brings the output up.
#pragma once

struct DeviceRecord;
struct FuncoutState;
struct ZrcontBoard;

// Device_getFuncoutBoardPtr's board when that is bound, else NULL.
ZrcontBoard* Funcout_getZrcontPointer(DeviceRecord* device);
// The board's state, else Device_getFuncoutSystemPtr's when that is
// bound, else NULL.
FuncoutState* Funcout_getFuncoutPointer(DeviceRecord* device);
// The LF generator's limits, 10 Hz and 5 MHz, into the state found.
void Funcout_setDefaults(DeviceRecord* device);
void Funcout_registerDeviceFunctions(void);
// Called once by the device's initialisation: the bindings, the defaults,
// the output off and the LF generator at 400 Hz, 1.0 V, sine (or, with a
// system provider only, the trigger source).
void Funcout_init(DeviceRecord* device);

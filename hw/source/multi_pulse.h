// Pulse trains: with the FS option up to three pulses (2, 3, 4) follow the
// main pulse of the internal pulse modulation, each with its delay from the
// start of the main pulse and its width. While any is enabled the FS
// FPGA's plain modulator gives way to a looping sweep program of on and off
// times. The pulse-modulation layer decides when a train runs.
//
// Pulse index k: 0 = pulse 2, 1 = pulse 3, 2 = pulse 4; an index above 2
// is answered like a missing board (-113). The setters take no range
// check: the limits act when a train starts.
#pragma once

#include <cstdint>

#include "core/zrtypes.h"

struct DeviceRecord;
struct ZrcontBoard;

// Bits of QUEStionable:MODulation:PULModulation that a train's start sets
// or clears.
enum : uint16_t {
    MULTI_PULSE_STATUS_PERIOD = 1u << 0,
    MULTI_PULSE_STATUS_SPACING = 1u << 1,
    MULTI_PULSE_STATUS_WIDTH = 1u << 2,
};

// The status seam: the layer that holds the status registers and the panel
// pushes registers a function that sets (set 1) or clears a bit of
// QUEStionable:MODulation:PULModulation and pushes its change. Called only
// while Device_getStatusRegisters is bound and the state has a device;
// NULL takes the registration back.
using MultiPulseStatusHook = void (*)(DeviceRecord* device, uint16_t bit, int set);
void multi_pulse_setStatusHook(MultiPulseStatusHook hook);

// -200 without a board, -241 without the FS option; else the limits, all
// pulses off, delays 20.3, 35.3 and 50.3 us (accumulated in single
// precision), widths 0.45, 10 and 10 us, then the bindings; 0.
int multi_pulse_init(DeviceRecord* device);
// Binds the 23 operations when the code has the pulse-train option; that
// predicate's value.
int multi_pulse_registerDeviceFunctions(void);

// 0 without a board or the FS option; else whether pulse 2, 3 or 4 is on.
int multi_pulse_isMultiPulse(ZrcontBoard* board);
// 0 without a board or the FS option; else whether a train runs.
int multi_pulse_isMultiPulseActive(ZrcontBoard* board);
// Whether the train repeats endlessly: the trigger is immediate and the
// initiation continuous (1 when the state has no device).
int multi_pulse_isContinuousImmediateTrigger(ZrcontBoard* board);
// While a train runs, its sweep pulsor follows the polarity; -200 without
// a board.
int multi_pulse_updatePolarity(ZrcontBoard* board);
// Programs and runs the sweep program (may be called while running); the
// period, spacing and width limits raise what is too short and set the
// status bits. -200 without a board.
int multi_pulse_start(ZrcontBoard* board);
// Stops it; without keepStatus the three status bits are cleared.
int multi_pulse_stop(ZrcontBoard* board, int keepStatus);
// Nesting pause; a resume without a pause gives -200. -113 without a board.
int multi_pulse_pause(DeviceRecord* device);
int multi_pulse_resume(DeviceRecord* device);
// With flag 0x80: a change of the trigger's continuous-immediate answer
// restarts a running train.
int multi_pulse_notifyState(DeviceRecord* device, uint32_t flags);

// ---- the device operations, one generic function per family
int multi_pulse_isPulseEnabled(DeviceRecord* device, int k);
int multi_pulse_enablePulse(DeviceRecord* device, int k);   // and every lower index
int multi_pulse_disablePulse(DeviceRecord* device, int k);  // and every higher index
ZrTime* multi_pulse_getPulseDelay(DeviceRecord* device, int k);
int multi_pulse_setPulseDelay(DeviceRecord* device, int k, const ZrTime* seconds);
ZrTime* multi_pulse_getPulseWidth(DeviceRecord* device, int k);
int multi_pulse_setPulseWidth(DeviceRecord* device, int k, const ZrTime* seconds);
ZrTime* multi_pulse_getMinimumPulseDelay(DeviceRecord* device);
ZrTime* multi_pulse_getMaximumPulseDelay(DeviceRecord* device);

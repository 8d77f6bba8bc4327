// Settings of a phase-noise-type measurement that reach the hardware at
// once when their mode is active (the configHW_ operations apply them),
// and the small phase-noise accessors beside them: reference sensitivity,
// IF gain and path switches, loop settings, the converted Kphi, the
// board-dependent maxima and the test-set read-outs. A configPN_ setter
// stores into configPN (or the active record, where said) and reaches the
// hardware only in the modes that use that record. No lock is taken.
#pragma once

#include <cstddef>

#include "core/ate_codes.h"

struct DeviceRecord;

// ---- references (PnConfig.reference: 0 standard internal, 1 low-noise
// internal, 2 none, 3 internal in integer mode, 4 external, 5 external
// through the controller board)
// Applies the selection to both channels and reads their tune voltages
// back; channel A stays selected. The internal selection's result, 0, or
// -224 for a value outside 0..5 (nothing done).
int configHW_setReference(DeviceRecord* device, int reference);
// In PN, APN, TRAN and INTN mode applied first (a refusal is returned and
// nothing stored); then stored into the active record.
int configPN_setReference(DeviceRecord* device, int reference);

// ---- reference sensitivity (Hz/V), refused with -224 outside (0, 100,000)
// or for a channel other than 1 and 2
int configPN_setReferenceSens(DeviceRecord* device, int channel, double sensitivity);
double configPN_getReferenceSens(DeviceRecord* device, int channel);
// The active record's sensitivity of one channel; no device operation.
int configHW_setReferenceSens(DeviceRecord* device, int channel, double sensitivity);

// ---- carrier and spot frequency
// Switches the RF input on and tunes to the active record's carrier (the
// argument is not used).
int configHW_setFrequency(DeviceRecord* device, double frequency);
// Into the active record; in SPEC and TRAN mode only the selected
// synthesiser channel is set, in the others the analyser is retuned.
int config_setFrequency(DeviceRecord* device, double frequency);
int configPN_setFrequency(DeviceRecord* device, double frequency);
// Sent when the device offers a spot frequency; 0 in every case.
int configHW_setSpotFrequency(DeviceRecord* device, double frequency);
int configPN_setSpotFrequency(DeviceRecord* device, double frequency);

// ---- IF gain and path
// The active record's IF-gain flag for this measurement, re-armed from its
// redo policy for the next one. Called by the phase-noise pipeline.
int config_doIFgain(void);
int configPN_enableAutoIFgain(DeviceRecord* device);
int configPN_disableAutoIFgain(DeviceRecord* device);
int configPN_enableAutoIfPath(DeviceRecord* device);
int configPN_disableAutoIfPath(DeviceRecord* device);
double config_getMaxIFgain(DeviceRecord* device);  // dB, by analog board revision

// ---- loop
int configPN_setLoopBandwidth(DeviceRecord* device, double hz);
int configPN_setLoopZeta(DeviceRecord* device, double zeta);  // not stored
double configPN_getLoopZeta(DeviceRecord* device);            // always 0.3

// ---- other values
// The active record's Kphi of channel A in volts: its ADC count (-1.0 "not
// measured" and NaN read 0) converted.
double config_getKphi_converted(DeviceRecord* device);
// The largest offset of a phase-noise measurement (Hz), by digitiser board.
double config_getMaxOffsetMax(DeviceRecord* device);

// ---- test set: the caller's text of AUTOMEASURE_TEXT_SIZE bytes
// (measure/automeasure_table.h). A text that would not fit ends at the
// last whole item and gives -223 ("Too much data"); else 0.
// configPN's definition: "O" and the offset ("%.0f") for code 0, F P J I
// D R M for codes 1 to 7, comma-separated.
int configPN_getTestSetDefinition(DeviceRecord* device, char* text);
// configPN's results, "%.4f" each, comma-separated (under testSetMutex).
int configPN_getTestSet(DeviceRecord* device, char* text);
// The two formats into a text of the given size.
int testSet_formatDefinition(char* text, size_t size, const AteTestSetItem* items, int count);
int testSet_formatResults(char* text, size_t size, const double* values, int count);

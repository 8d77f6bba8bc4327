// The DUT frequency search over the ladder of test frequencies, the LO
// rounding of a known carrier, and the two bound operations (the forced
// search and the power search).
//
// The search runs on the measurement thread (the sequence, the VCO, AN and
// FN modes) or, through the bound operations, on the executor; those refuse
// with -221 while a measurement runs, since the search moves the board
// selection and the references under the measurement thread.
#pragma once

struct DeviceRecord;

// The counter's gate time in seconds (0.1 s at start); the search lowers
// it from the second step of a fresh search, the sequence lowers it too.
extern double counterTimeout;
// The tune-voltage offset that the LO rounding leaves to the reference's
// fine tuning, in volts.
extern double DELTAV;

// 0 when found (frequency, power and the resume step set, references at the
// beat offset, input levelled), -200 when not (frequency -1.0, power
// -40.0 dBm, resume step 0).
int pn_measure_frequencySearch(DeviceRecord* device);
// Bound as the forced search: autoFrequency and doFrequency set, then the
// search; -221 while a measurement runs.
int pn_measure_execfrequencySearch(DeviceRecord* device);
// Bound as the power search: levelling and the DUT power; 0, or -221 while
// a measurement runs.
int pn_measure_execPowSearch(DeviceRecord* device);
// The power search itself, for the measurement thread.
int pn_measure_powSearch(DeviceRecord* device);
// Chooses roundedFrequency (the carrier on a whole MHz when the reference
// can tune there), sets DELTAV and the references (not for a carrier of
// 0 Hz or below); returns it in Hz.
double pn_measure_roundFrequency(DeviceRecord* device);

// Both references to a frequency in whole hertz (truncated).
void pn_measure_setReferences(DeviceRecord* device, double hz);
// 1 while no measurement runs (read under stateMutex).
bool pn_measure_engineIdle(void);

// The phase-noise configuration accessors and the hardware appliers: the
// plain getters, setters, switches and limits (measure/pn_accessors.def),
// the detect and redo controls of the preparation steps, attenuation, IF
// gain and Kphi with their hardware effect, and the tune and supply
// voltages, applied at once and read back.
//
// configPN_ acts on configPN whatever mode is active, config_ on the active
// record (configPNPtr) or on the hardware record config, configHW_ applies
// a setting through the device table. None takes a lock; during a run a
// client's setting reaches the hardware under the measurement (its risk).
// Channels: 1 = A, 2 = B; supply outputs 1 and 2; others -224.
#pragma once

struct DeviceRecord;

#define PN_ACCESSOR(ret, name, params, body) ret name params;
#define PN_ACCESSOR_AS(ret, name, slot, params, body) ret name params;
#define PN_ACCESSOR_UNBOUND(ret, name, params, body) ret name params;
#include "measure/pn_accessors.def"
#undef PN_ACCESSOR
#undef PN_ACCESSOR_AS
#undef PN_ACCESSOR_UNBOUND

// ---- detect and redo: the do-flag of a preparation step says whether the
// next measurement runs it; its redo policy (0 every run, 1 once after a
// reset, 2 never) what the step leaves for the one after.
// The active record's flag, re-armed: redo 0 leaves 1, anything else 0.
int config_doFrequency(DeviceRecord* device);
int config_doAttenuation(DeviceRecord* device);
int config_doKphi(DeviceRecord* device);
// Every do-flag 1 unless its policy is 2; the power-reading skip cleared;
// the active record's frequency initialisation cleared. Return 0.
int config_resetDetectFlags(DeviceRecord* device);  // the active record
int configPN_resetDetectFlags(DeviceRecord* device);
int configVCO_resetDetectFlags(DeviceRecord* device);
// Policy 0 also sets the Kphi policy to 0.
int config_setRedoFrequency(DeviceRecord* device, int policy);  // the active record
int configPN_setRedoFrequency(DeviceRecord* device, int policy);

// ---- pulse: stored, then the device configures its pulse path (its
// result is not looked at)
int config_enablePulse(DeviceRecord* device);
int config_disablePulse(DeviceRecord* device);

// ---- attenuation (dB) in half-dB steps of the step attenuator
// Stored; applied in PN, APN and INTN mode.
int configPN_setAttenuation(DeviceRecord* device, double dB);
int configHW_setAttenuation(DeviceRecord* device, double dB);

// ---- IF gain (dB): quantised to 0, 10, ... 50 dB; -224 outside 0..60
// In PN, APN and INTN mode applied, and a success ends the automatic gain;
// -224 in the other modes.
int configPN_setIFgain(DeviceRecord* device, double dB);
// Into the active record's gain and the LNA.
int configHW_setIFgain(DeviceRecord* device, double dB);

// ---- Kphi given in volts, stored in counts (truncated) for the selected
// channel's board
int configPN_setKphi(DeviceRecord* device, double volts);

// ---- others
// Maximum range[1]; minimum range[0], or range[1] when range[0] is above.
int config_setAutoFreqRange(DeviceRecord* device, const double* range);
// Methods 0 and 1 need a reference other than the standard internal one.
int configPN_setMeasurementMethod(DeviceRecord* device, int method);
// The active record's reference as the command's value: 0 -> 1, 1 -> 0,
// 2 -> 2, 4 -> 3, 5 -> 4, else -1.
int configPN_getReference(DeviceRecord* device);

// ---- tune voltages: each applied, then read back into config
// The limits of one channel: on success the limit and the tune voltage of
// the channel are read back and board A is selected again; a failure is
// returned at once with the channel's board still selected.
int config_setTuneExtRefMinVoltage(DeviceRecord* device, int channel, double volts);
int config_setTuneExtRefMaxVoltage(DeviceRecord* device, int channel, double volts);
int config_setTuneIntRefMinVoltage(DeviceRecord* device, int channel, double volts);
int config_setTuneIntRefMaxVoltage(DeviceRecord* device, int channel, double volts);
// The selected channel's tune output; the device's result.
int config_setTuneExtRefVoltage(DeviceRecord* device, double volts);
int config_setTuneIntRefVoltage(DeviceRecord* device, double volts);
int config_setTuneDutVoltage(DeviceRecord* device, double volts);
int config_enableTuneDutVoltage(DeviceRecord* device);
int config_disableTuneDutVoltage(DeviceRecord* device);

// ---- DUT supply outputs: the device's result, read back on success
int config_enableSupplyOutput(DeviceRecord* device, int output);
int config_disableSupplyOutput(DeviceRecord* device, int output);
int config_setSupplyVoltage(DeviceRecord* device, int output, double volts);
// Asked of the device and kept; -224.0 for another output.
double config_getSupplyVoltageMax(DeviceRecord* device, int output);
double config_getSupplyVoltageMin(DeviceRecord* device, int output);

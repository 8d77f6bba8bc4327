/*
 * Carries settings into the configuration records and, where they have a hardware effect, on to
 * the device. The tune and supply setters call the device first and store what it reports back
 * only when its result is 0, so a failed call leaves the recorded value as it was. Pulse,
 * attenuation and IF gain go the other way: the record is written before the device call. Tune
 * voltages and Kphi belong to the board selected at the time of the call, so the order of board
 * selection and setting matters. The do-flags of the preparation steps change when they are read.
 */
#include "measure/pn_config.h"

#include <cstddef>

#include "core/zrdebug.h"
#include "core/zrfreq.h"
#include "device/device_table.h"
#include "measure/meas_convert.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/pn_common.h"

// config_getAutoFreqRange hands out the minimum as the first of two.
static_assert(offsetof(PnConfig, autoFrequencyMax) == offsetof(PnConfig, autoFrequencyMin) + sizeof(double));

namespace {

constexpr int REFUSED = -224;

using M = MeasurementMode;

// An assignment usable as a single expression that yields 0. The cast to the member's type checks
// no range: 256 stored in a uint8_t member leaves 0.
template <typename T, typename V>
int store(T& member, V value)
{
    member = T(value);
    return 0;
}

bool isChannel(int channel)
{
    return channel == 1 || channel == 2;
}

bool isOutput(int output)
{
    return output == 1 || output == 2;
}

// Channels count from 1 and the arrays from 0; for another channel the array is not touched and
// the caller's substitute comes back.
double perChannel(const double (&values)[2], int channel, double other)
{
    return isChannel(channel) ? values[channel - 1] : other;
}

// 0 while board A is selected, else 1.
int selectedChannel(DeviceRecord* device)
{
    return Device_isPhaseNoiseAlgBoardASelected(device) ? 0 : 1;
}

// Anything but 1 selects B, so the channel has to be checked before this call.
void selectChannel(DeviceRecord* device, int channel)
{
    if (channel == 1)
        Device_selectPhaseNoiseAlgBoardA(device);
    else
        Device_selectPhaseNoiseAlgBoardB(device);
}

// The index is 0 or 1 here, not a channel number. The choice follows the active record's reference
// at the time of the call.
double externalOr(const double (&external)[2], const double (&internal)[2], int index)
{
    const int reference = configPNPtr->reference;
    return reference == 4 || reference == 5 ? external[index] : internal[index];
}

// Takes the integer member alone; a null frequency gives 0.0.
double wholeHertz(const ZrFrequency* frequency)
{
    return frequency ? double(frequency->integer) : 0.0;
}

bool appliesHardware()
{
    return measure_modeIs(M::PN, M::APN, M::INTN);
}

// The flag for this run; the policy's for the next one.
int takeDoFlag(uint8_t& flag, int redo)
{
    // The old value is saved before the flag is re-armed. With policy 1 after a reset the calls
    // give 1, 0, 0; with policy 0 a flag found at 0 gives 0 once and 1 from then on.
    const int now = flag;
    flag = redo == 0 ? 1 : 0;
    return now;
}

void resetDoFlags(PnConfig* p)
{
    p->doFrequency = p->redoFrequency != 2;
    p->doAttenuation = p->redoAttenuation != 2;
    p->doKphi = p->redoKphi != 2;
    p->doIfGain = p->redoIfGain != 2;
    p->skipPowerReading = 0;
    configPNPtr->freqInit = 0;
}

// The coupling works one way: a later policy of 1 or 2 leaves the Kphi policy at 0. The do-flags
// themselves stay as they are until the next take or reset.
int setRedoFrequency(PnConfig* p, int policy)
{
    p->redoFrequency = policy;
    if (policy == 0)
        p->redoKphi = 0;
    return 0;
}

int setPulse(DeviceRecord* device, uint8_t on)
{
    configPN.pulse = on;
    Device_configPulse(device);
    return 0;
}

// ---- the appliers: the device's result; on success what the device
// reports goes into the record.
using VoltsSetter = int (*)(DeviceRecord*, double);
using VoltsReader = double (*)(DeviceRecord*);

// A limit of one channel's tune output and, read back with it, the tune
// voltage of that channel.
struct TuneLimit {
    // Addresses of the device table's function pointers, not the pointers' values: the entry is
    // looked up at each call, so it may be filled in after these constants are initialised.
    VoltsSetter* set;
    VoltsReader* readLimit;
    // Points at the whole two-channel array in config; the element is channel - 1.
    double (*limits)[2];
    VoltsReader* readTune;
    double (*tunes)[2];
};

// The tune voltage is read back along with the limit, so that config holds what the device reports
// for both once the limit has changed.
int applyTuneLimit(DeviceRecord* device, const TuneLimit& t, int channel, double volts)
{
    if (!isChannel(channel))
        return REFUSED;
    // The setter and both readers take no channel; they rely on this selection, which must come
    // first.
    selectChannel(device, channel);
    const int result = (*t.set)(device, volts);
    if (result != 0)
        return result;
    (*t.limits)[channel - 1] = (*t.readLimit)(device);
    (*t.tunes)[channel - 1] = (*t.readTune)(device);
    // Board A is selected whatever was selected before. A caller working on board B has to select
    // it again before the next tune voltage or Kphi setting.
    Device_selectPhaseNoiseAlgBoardA(device);
    return 0;
}

// The negative output limit is recorded as the minimum, the positive one as the maximum; both
// entries of a reference share the same tune voltage array.
const TuneLimit extMin{&Device_setVoutExtNegVoltage, &Device_getVoutExtNegVoltage, &config.extRefMinVoltage,
                       &Device_getExternalTuneOutputVoltage, &config.extRefVoltage};
const TuneLimit extMax{&Device_setVoutExtPosVoltage, &Device_getVoutExtPosVoltage, &config.extRefMaxVoltage,
                       &Device_getExternalTuneOutputVoltage, &config.extRefVoltage};
const TuneLimit intMin{&Device_setVoutIntNegVoltage, &Device_getVoutIntNegVoltage, &config.intRefMinVoltage,
                       &Device_getTuneOutputVoltage, &config.intRefVoltage};
const TuneLimit intMax{&Device_setVoutIntPosVoltage, &Device_getVoutIntPosVoltage, &config.intRefMaxVoltage,
                       &Device_getTuneOutputVoltage, &config.intRefVoltage};

// The selected channel's tune output.
int applyTune(DeviceRecord* device, VoltsSetter set, VoltsReader read, double (&tunes)[2], double volts)
{
    const int channel = selectedChannel(device);
    const int result = set(device, volts);
    if (result == 0)
        tunes[channel] = read(device);
    return result;
}

// The new state is asked of the device, not assumed from the change that was requested.
int applyDutTuneSwitch(DeviceRecord* device, int (*change)(DeviceRecord*))
{
    const int result = change(device);
    if (result == 0)
        config.dutTuneEnabled = uint8_t(Device_isDutTuneOutputVoltageEnabled(device));
    return result;
}

// The device takes the output number from 1, the array index is one less; the check keeps that
// index inside the array.
int applySupplySwitch(DeviceRecord* device, int output, int (*change)(DeviceRecord*, int))
{
    if (!isOutput(output))
        return REFUSED;
    const int result = change(device, output);
    if (result == 0)
        config.supplyOutputEnabled[output - 1] = uint8_t(Device_isSupplyOutputEnabled(device, output));
    return result;
}

double askSupplyLimit(DeviceRecord* device, int output, double (*ask)(DeviceRecord*, int), double (&limits)[2])
{
    if (!isOutput(output))
        return -224.0;
    limits[output - 1] = ask(device, output);
    return limits[output - 1];
}

// The IF gain stages of the LNA.
double quantisedGain(double dB)
{
    // Rounds to the nearest ten with halves going up: 14.9 gives 10 and 15.0 gives 20. The top
    // stage takes everything from 45 dB, so an accepted 60 dB also becomes 50.
    if (dB < 5.0)
        return 0.0;
    if (dB < 15.0)
        return 10.0;
    if (dB < 25.0)
        return 20.0;
    if (dB < 35.0)
        return 30.0;
    if (dB < 45.0)
        return 40.0;
    return 50.0;
}

}  // namespace

// Turns each entry of the accessor list into a definition, where the header turns the same entry
// into a declaration. The body must be one expression, and a comma in it outside parentheses would
// split it into two macro arguments.
#define PN_ACCESSOR(ret, name, params, body) \
    ret name params                          \
    {                                        \
        return body;                         \
    }
// The slot has no part in the definition and is dropped.
#define PN_ACCESSOR_AS(ret, name, slot, params, body) PN_ACCESSOR(ret, name, params, body)
#define PN_ACCESSOR_UNBOUND PN_ACCESSOR
#include "measure/pn_accessors.def"
#undef PN_ACCESSOR
#undef PN_ACCESSOR_AS
#undef PN_ACCESSOR_UNBOUND

// ---------------------------------------------------------------- detect and redo

int config_doFrequency(DeviceRecord*)
{
    // Reading uses the flag up: under policy 1 a second call in the same run already gets 0, so a
    // step should ask once and keep the answer.
    return takeDoFlag(configPNPtr->doFrequency, configPNPtr->redoFrequency);
}

int config_doAttenuation(DeviceRecord*)
{
    return takeDoFlag(configPNPtr->doAttenuation, configPNPtr->redoAttenuation);
}

int config_doKphi(DeviceRecord*)
{
    return takeDoFlag(configPNPtr->doKphi, configPNPtr->redoKphi);
}

int config_resetDetectFlags(DeviceRecord*)
{
    resetDoFlags(configPNPtr);
    return 0;
}

int configPN_resetDetectFlags(DeviceRecord*)
{
    resetDoFlags(&configPN);
    return 0;
}

int configVCO_resetDetectFlags(DeviceRecord*)
{
    resetDoFlags(&configVCO.configPN);
    return 0;
}

int config_setRedoFrequency(DeviceRecord*, int policy)
{
    return setRedoFrequency(configPNPtr, policy);
}

int configPN_setRedoFrequency(DeviceRecord*, int policy)
{
    return setRedoFrequency(&configPN, policy);
}

// ---------------------------------------------------------------- pulse

int config_enablePulse(DeviceRecord* device)
{
    return setPulse(device, 1);
}

int config_disablePulse(DeviceRecord* device)
{
    return setPulse(device, 0);
}

// ---------------------------------------------------------------- attenuation, IF gain, Kphi

int configPN_setAttenuation(DeviceRecord* device, double dB)
{
    configPN.attenuation = dB;
    if (appliesHardware())
        return configHW_setAttenuation(device, dB);
    return 0;
}

int configHW_setAttenuation(DeviceRecord* device, double dB)
{
    // Doubling turns dB into half-dB steps: 12.5 dB becomes 25.
    Device_setTotalStepAttenuation(device, meas_saturate<uint32_t>(dB + dB));
    return 0;
}

int configPN_setIFgain(DeviceRecord* device, double dB)
{
    // The mode is checked before anything is written, and the automatic gain ends only after a
    // success, so a refused value leaves it running.
    if (!appliesHardware())
        return REFUSED;
    const int result = configHW_setIFgain(device, dB);
    if (result == 0)
        configPN.autoIfGain = 0;
    return result;
}

int configHW_setIFgain(DeviceRecord* device, double dB)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(dB >= 0.0 && dB <= 60.0))
        return REFUSED;
    const double gain = quantisedGain(dB);
    configPNPtr->gain = gain;
    Device_setLnaGain(device, unsigned(gain));
    return 0;
}

int configPN_setKphi(DeviceRecord* device, double volts)
{
    // The gain is kept in counts per radian, as the measurement finds it.
    const double counts = absvolt2adc(volts);
    // One call sets one channel; for both, the other board has to be selected and the call
    // repeated. With 0 counts as 0 V, 0.5 V is stored as 20480.
    if (Device_isPhaseNoiseAlgBoardASelected(device))
        configPN.kphiA = counts;
    else
        configPN.kphiB = counts;
    return 0;
}

// ---------------------------------------------------------------- others

int config_setAutoFreqRange(DeviceRecord*, const double* range)
{
    PnConfig* p = configPNPtr;
    p->autoFrequencyMax = range[1];
    // A reversed range is not swapped but collapses onto its second value: {20, 10} gives a
    // minimum and a maximum of 10.
    p->autoFrequencyMin = range[0] > range[1] ? range[1] : range[0];
    return 0;
}

int configPN_setMeasurementMethod(DeviceRecord*, int method)
{
    // A client that wants method 0 or 1 must set another reference first; a refusal keeps the
    // method stored before.
    if ((method == 0 || method == 1) && configPN.reference == 0)
        return REFUSED;
    configPN.measurementMethod = method;
    return 0;
}

int configPN_getReference(DeviceRecord*)
{
    // The command's numbering swaps 0 and 1 and has no gap at 3, so 4 and 5 move down by one; a
    // stored 3 gives -1.
    switch (configPNPtr->reference) {
    case 0:
        return 1;
    case 1:
        return 0;
    case 2:
        return 2;
    case 4:
        return 3;
    case 5:
        return 4;
    default:
        return -1;
    }
}

// ---------------------------------------------------------------- tune voltages

int config_setTuneExtRefMinVoltage(DeviceRecord* device, int channel, double volts)
{
    return applyTuneLimit(device, extMin, channel, volts);
}

int config_setTuneExtRefMaxVoltage(DeviceRecord* device, int channel, double volts)
{
    return applyTuneLimit(device, extMax, channel, volts);
}

int config_setTuneIntRefMinVoltage(DeviceRecord* device, int channel, double volts)
{
    return applyTuneLimit(device, intMin, channel, volts);
}

int config_setTuneIntRefMaxVoltage(DeviceRecord* device, int channel, double volts)
{
    return applyTuneLimit(device, intMax, channel, volts);
}

int config_setTuneExtRefVoltage(DeviceRecord* device, double volts)
{
    // The value lands in the array element of the board selected now, which is A after a
    // successful limit setting.
    return applyTune(device, Device_setExternalTuneOutputVoltage, Device_getExternalTuneOutputVoltage,
                     config.extRefVoltage, volts);
}

int config_setTuneIntRefVoltage(DeviceRecord* device, double volts)
{
    return applyTune(device, Device_setTuneOutputVoltage, Device_getTuneOutputVoltage, config.intRefVoltage, volts);
}

int config_setTuneDutVoltage(DeviceRecord* device, double volts)
{
    const int result = Device_setDutTuneOutputVoltage(device, volts);
    if (result == 0)
        config.dutTuneVoltage = Device_getDutTuneOutputVoltage(device);
    return result;
}

int config_enableTuneDutVoltage(DeviceRecord* device)
{
    return applyDutTuneSwitch(device, Device_enableDutTuneOutputVoltage);
}

int config_disableTuneDutVoltage(DeviceRecord* device)
{
    return applyDutTuneSwitch(device, Device_disableDutTuneOutputVoltage);
}

// ---------------------------------------------------------------- DUT supply

int config_enableSupplyOutput(DeviceRecord* device, int output)
{
    return applySupplySwitch(device, output, Device_enableSupplyOutput);
}

int config_disableSupplyOutput(DeviceRecord* device, int output)
{
    return applySupplySwitch(device, output, Device_disableSupplyOutput);
}

int config_setSupplyVoltage(DeviceRecord* device, int output, double volts)
{
    // Checked before the device call, so a wrong output number changes neither the device nor
    // config.
    if (!isOutput(output))
        return REFUSED;
    const int result = Device_setSupplyOutputVoltage(device, output, volts);
    if (result == 0)
        config.supplyVoltage[output - 1] = Device_getSupplyOutputVoltage(device, output);
    return result;
}

double config_getSupplyVoltageMax(DeviceRecord* device, int output)
{
    // Not a pure getter: each accepted call asks the device again and overwrites the limit kept in
    // config.
    return askSupplyLimit(device, output, Device_getSupplyOutputVoltageMax, config.supplyVoltageMax);
}

double config_getSupplyVoltageMin(DeviceRecord* device, int output)
{
    return askSupplyLimit(device, output, Device_getSupplyOutputVoltageMin, config.supplyVoltageMin);
}

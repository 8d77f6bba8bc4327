/*
 * Keeps the settings of the spectrum, VCO and noise modes in their global records and passes some
 * of them on to the hardware. Most accessors are one-line bodies in a .def list, which the macros
 * here expand into functions built on the helpers of the unnamed namespace. The amplitude,
 * frequency and baseband noise accessors share one body each, run over a small table of pointers
 * per family. Where a setter checks the mode first, a mode that is not active only has its value
 * stored. The baseband result getters hand out the shared traces of meas_data.
 */
#include "measure/mode_config.h"

#include <mutex>

#include "core/zrdebug.h"
#include "device/device_config.h"
#include "device/device_table.h"
#include "measure/config_hw.h"
#include "measure/meas_convert.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/an_measure.h"
#include "measure/measure_standins.h"
#include "measure/pn_config.h"
#include "measure/pn_results.h"
#include "measure/spec_measure.h"
#include "remote/scpi/statusregister.h"

namespace {

constexpr int REFUSED = -224;

// Converts with T(value) and checks no range, so a fraction is cut off when the member is an
// integer. Limits have to be applied before the call.
template <typename T, typename V>
int store(T& member, V value)
{
    member = T(value);
    return 0;
}

// A value beyond a limit stores that limit and is refused.
int storeOrRefuse(double& member, double value, double low, double high)
{
    if (value > high) {
        member = high;
        return REFUSED;
    }
    if (value < low) {
        member = low;
        return REFUSED;
    }
    member = value;
    return 0;
}

// ---- VCO: the command tree addresses the VCO configuration while
// selected_config is 6; otherwise its setters refuse and getters answer 3.
constexpr int VCO_NOT_SELECTED = 3;

// Tests selected_config, not measurement_mode: the record being addressed and the mode being
// measured are separate states. The VCO setters that touch the hardware test the mode instead.
bool vcoSelected()
{
    return selected_config == 6;
}

template <typename T, typename V>
int selected_store(T& member, V value)
{
    return vcoSelected() ? store(member, value) : REFUSED;
}

template <typename T>
double selected_read(const T& member)
{
    return vcoSelected() ? double(member) : double(VCO_NOT_SELECTED);
}

// Refuses with 3, whereas selected_store refuses with -224; in both cases the member keeps its old
// value.
int selected_switch(uint8_t& flag, uint8_t value)
{
    return vcoSelected() ? store(flag, value) : VCO_NOT_SELECTED;
}

int selected_flag(uint8_t flag)
{
    return vcoSelected() ? flag : 0;
}

// The offsets at which the sweep reports phase noise; 0 is "not used".
double vcoOffset(double hz)
{
    // The test for 0 must come before the lower limit. Otherwise an unused offset would become 10
    // Hz and configVCO_getNumberOfUsedOffsets would count it. So 0 stays 0, 5 becomes 10 and 2e8
    // becomes 1e8.
    if (hz == 0.0)
        return 0.0;
    if (hz < 10.0)
        return 10.0;
    if (hz > 100e6)
        return 100e6;
    return hz;
}

// ---- AN, FN, BN: one implementation over the family's records.
struct IfSection {
    // Pointers to the IF fields of one record, so that a single body can serve configAN and
    // configFN.
    double* ifFrequencyA;
    double* ifFrequencyB;
    double* tuneVoltageA;
    double* tuneVoltageB;
    int* ifDitherMode;
    double* compressionBackoff;
};

// The family's phase-noise record, the mode in which its settings reach
// the hardware, its IF section (none for BN).
struct NoiseFamily {
    PnConfig* pn;
    MeasurementMode mode;
    IfSection ifs;
};

template <typename R>
constexpr IfSection ifSectionOf(R& record)
{
    // The order must follow the fields of IfSection. Most of them are double pointers, so a
    // swapped pair would compile and write the wrong setting.
    return {&record.ifFrequencyA, &record.ifFrequencyB, &record.tuneVoltageA,
            &record.tuneVoltageB, &record.ifDitherMode, &record.compressionBackoff};
}

constexpr NoiseFamily anFamily{&configAN.configPN, MeasurementMode::AN, ifSectionOf(configAN)};
constexpr NoiseFamily fnFamily{&configFN.configPN, MeasurementMode::FN, ifSectionOf(configFN)};
// configBN is itself a PnConfig and has no IF section, so its pointers stay null. NOISE_IF
// therefore generates nothing for this family.
constexpr NoiseFamily bnFamily{&configBN, MeasurementMode::BN, {}};

// Each detect step runs in the next measurement unless its policy is
// "never" (2); the active record's frequency initialisation is cleared.
int resetDetectFlags(const NoiseFamily& f)
{
    // The flags come from the policies of this family, while freqInit is cleared in the record
    // configPNPtr points to, which can belong to another mode. A policy of 2 gives 0, any other
    // value gives 1.
    PnConfig* p = f.pn;
    p->doFrequency = p->redoFrequency != 2;
    p->doAttenuation = p->redoAttenuation != 2;
    p->doIfGain = p->redoIfGain != 2;
    p->skipPowerReading = 0;
    configPNPtr->freqInit = 0;
    return 0;
}

int setPointsPerDecade(const NoiseFamily& f, int value)
{
    // Set on each call, even when the new value equals the stored one.
    f.pn->gridStale = 1;
    return store(f.pn->pointsPerDecade, value);
}

int setFrequency(const NoiseFamily& f, DeviceRecord* device, double hz)
{
    // Stored before the hardware is asked, so the record keeps the new frequency even if
    // configHW_setFrequency returns an error. configVCO_setReference works the other way round.
    f.pn->frequency = hz;
    if (measure_modeIs(f.mode))
        return configHW_setFrequency(device, hz);
    return 0;
}

// The analog boards of revision 3 reach higher offsets.
double maxOffsetMinOfTheBoards()
{
    if (device_config_usesTOLV_ALG_3A() || device_config_usesTOLV_ALG_3B() || device_config_usesTOLV_ALG_3C())
        return 5e6;
    return 1e6;
}

}  // namespace

// The header expands the same .def lines into declarations; here they become definitions. A
// signature changed in the list therefore changes in both places.
#define MODE_ACCESSOR(ret, name, params, body) \
    ret name params                            \
    {                                          \
        return body;                           \
    }
#define MODE_ACCESSOR_UNBOUND MODE_ACCESSOR
// The bodies in the list reach their family through the name f, so renaming it here breaks them.
// It is marked maybe_unused because a body need not use it.
#define NOISE_DEFINE(prefix, family, ret, suffix, params, body) \
    ret prefix##_##suffix params                                \
    {                                                           \
        [[maybe_unused]] const NoiseFamily& f = family;         \
        return body;                                            \
    }
#define NOISE_ALL(ret, suffix, params, body)                   \
    NOISE_DEFINE(configAN, anFamily, ret, suffix, params, body) \
    NOISE_DEFINE(configFN, fnFamily, ret, suffix, params, body) \
    NOISE_DEFINE(configBN, bnFamily, ret, suffix, params, body)
#define NOISE_IF(ret, suffix, params, body)                    \
    NOISE_DEFINE(configAN, anFamily, ret, suffix, params, body) \
    NOISE_DEFINE(configFN, fnFamily, ret, suffix, params, body)
#include "measure/mode_accessors.def"
#undef MODE_ACCESSOR
#undef MODE_ACCESSOR_UNBOUND
#undef NOISE_ALL
#undef NOISE_IF
#undef NOISE_DEFINE

// ---------------------------------------------------------------- spectrum

int configSPEC_setReferenceLevel(DeviceRecord* device, double dBm)
{
    SpecConfig& s = configSPEC;
    // Clamped first, because the attenuation below is chosen from the stored level and not from
    // the argument. A request of 25 dBm is stored as 20 and gives 30 dB; 5 dBm gives 20 dB.
    s.referenceLevel = meas_clamp(dBm, configSPEC_getMinReferenceLevel(device), configSPEC_getMaxReferenceLevel(device));
    if (s.autoAttenuation) {
        if (s.referenceLevel <= 0.0)
            s.autoAttenuationValue = 10.0;
        else if (s.referenceLevel <= 10.0)
            s.autoAttenuationValue = 20.0;
        else
            s.autoAttenuationValue = 30.0;
    }
    return 0;
}

int configSPEC_enableAutoAtt(DeviceRecord* device)
{
    // The flag has to be set before the call, since configSPEC_setReferenceLevel derives the
    // attenuation only while it is on.
    configSPEC.autoAttenuation = 1;
    return configSPEC_setReferenceLevel(device, configSPEC.referenceLevel);
}

// ---------------------------------------------------------------- VCO

int configVCO_setTuneDelay(DeviceRecord*, double* delay)
{
    printd("%.2f\n", *delay);
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(*delay >= 0.0 && *delay <= 10000000.0))
        return 3;
    configVCO.tuneDelay = *delay;
    return 0;
}

int configVCO_setPnOffsets(DeviceRecord*, double o1, double o2, double o3, double o4, double o5, double o6, double o7,
                           double o8)
{
    // Each offset keeps its position; unused zeros are not moved to the end.
    const double offsets[MEAS_VCO_OFFSETS] = {o1, o2, o3, o4, o5, o6, o7, o8};
    for (int i = 0; i < MEAS_VCO_OFFSETS; i++)
        configVCO.pnOffsets[i] = vcoOffset(offsets[i]);
    return 0;
}

int configVCO_getNumberOfUsedOffsets(DeviceRecord*)
{
    int used = 0;
    for (double offset : configVCO.pnOffsets)
        if (offset > 0.0)
            used++;
    return used;
}

int configVCO_setSpotFrequency(DeviceRecord* device, double hz)
{
    // Stored in any mode. The hardware call needs a bound device slot and VCO mode, and its result
    // does not reach the caller.
    configVCO.configPN.spotFrequency = hz;
    if (isBound(Device_setSpotFreq) && measure_modeIs(MeasurementMode::VCO))
        configHW_setSpotFrequency(device, hz);
    return 0;
}

int configVCO_setReference(DeviceRecord* device, int reference)
{
    if (measure_modeIs(MeasurementMode::VCO)) {
        // The hardware goes first, so a refused reference leaves the record as it was. In other
        // modes the value is stored without that check.
        int result = configHW_setReference(device, reference);
        if (result != 0)
            return result;
    }
    configVCO.configPN.reference = reference;
    return 0;
}

// ---------------------------------------------------------------- FN

int configFN_setDiagPath(DeviceRecord* device, double value)
{
    Device_setFN_DIAG(device, value);
    return 0;
}

// ---------------------------------------------------------------- BN

namespace {

int handOut(float* const& trace, float** out)
{
    // The four getters share pointCount as their length, and bnMeasureFull sets it to 0.
    return meas_handOut(trace, meas_data.pointCount, out);
}

}  // namespace

int bn_measure_getSpectrumData(DeviceRecord*, float** trace)
{
    return handOut(meas_data.pnTrace, trace);
}

int bn_measure_getSpectrumImagData(DeviceRecord*, float** trace)
{
    return handOut(meas_data.imagTrace, trace);
}

int bn_measure_getSpectrumPowerData(DeviceRecord*, float** trace)
{
    return handOut(meas_data.powerTrace, trace);
}

int bn_measure_getSpectrumFreq(DeviceRecord*, float** trace)
{
    return handOut(meas_data.offsetGrid, trace);
}

int bnMeasureFull(DeviceRecord* device)
{
    MeasData& m = meas_data;
    m.pointCount = 0;
    clearTestSet();
    {
        // The inner block releases resultsMutex before the device is asked for its status
        // registers, so readers of the results do not wait for that call.
        std::lock_guard<std::mutex> results(m.resultsMutex);
        m.lockTime = 0.0;
        m.spurCount = 0;
        m.stopRequested.store(0);
        m.preliminaryIterations = 0;
        m.preliminaryCorrelations = 0;
    }
    // Both the slot and the returned block can be absent; the power conditions are then left alone
    // and the routine goes on.
    if (isBound(Device_getStatusRegisters)) {
        DeviceStatusRegisters* block = Device_getStatusRegisters(device);
        if (block != nullptr)
            statusregister_clear(&block->registers[STATUS_QUESTIONABLE_POWER],
                                 QUESTIONABLE_POWER_OVERLOAD | QUESTIONABLE_POWER_LOW);
    }
    const PnConfig* p = configPNPtr;
    printd("bnMeasureFull: offsets %.2f - %.0f Hz, %d points per decade, %d iterations, %d correlations\n",
           p->offsetMin, p->offsetMax, p->pointsPerDecade, p->iterations, p->correlations);
    printd("bnMeasureFull: method %d, spur omission %d, smoothing %d (%.2f), IF dither mode %d\n",
           p->measurementMethod, p->spurOmission, p->smoothing, p->smoothingAperture, configAN.ifDitherMode);
    return 0;
}

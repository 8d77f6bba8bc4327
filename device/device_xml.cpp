// The capability and settings file: one constant table of rows {element,
// attribute, kind, slot} in the file's order, evaluated row by row into a
// Mini-XML tree, which is saved and freed. A row reads the operation table
// only: an unbound operation is never called (its B and E attributes read
// "0", its values are empty), a bound one once per attribute that reads it.
#include "device/device_xml.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mxml.h>

#include "core/zrfile.h"
#include "device/device_table.h"
#include "platform/instrument_paths.h"
#include "remote/scpi/scpi_context.h"
#include "remote/scpi/scpi_convert.h"

namespace {

// The kind tells valueOf which member of Slot it may read and how the text is formed. The kinds
// from Variant to ReferenceSupported carry no slot: valueOf names their operations itself. A kind
// without a case there ends in NULL, so its attribute would be left out.
enum class Kind : uint8_t {
    Bound,          // "1" when the operation is bound
    Enabled,        // "1" when bound and it returns nonzero
    Frequency,      // the frequency it points to, exact
    Power,          // the power it points to, in the selected unit, "%f"
    Time,           // the seconds it points to, "%lE"
    TimeOrZero,     // as Time, "0.0" for a null pointer
    Real,           // the double it returns, "%.9lf"
    Count,          // the unsigned it returns, "%u"
    Number,         // the int it returns, "%d"
    NumberIfBound,  // as Number, the attribute left out when unbound
    // the combined attributes
    Variant,             // "analyser" when Device_isAnalyzer is bound, else "generator"
    VrefSupported,       // reference output and the variable external source both bound
    AvioSupported,       // the three avionics modulations bound
    ChirpSupported,      // either chirp mode bound
    ChirpEnabled,        // either chirp mode on, the automatic one asked first
    InternalReference,   // the oscillator can be switched: Device_enableOCXO bound
    ClkInOutSupported,   // the system-clock source and output both bound
    ReferenceSupported,  // internal reference, reference output or system clock
    // The only kind that can suppress a whole element: writeXMLFile tests it before it creates
    // one.
    ElementIfBound,      // "1", and the element only when the operation is bound
};

// Each member but bound holds the address of a global operation pointer, not its value. That
// address is a constant, so ROWS can be constexpr, and a binding made later is still seen because
// valueOf reads through the address at each save.
union Slot {
    // isBound needs a slot's full signature to name its default. A BOUND row may use a slot of any
    // signature, so the test is wrapped in a function without parameters instead of adding a
    // member per type.
    bool (*bound)();
    // Read for Enabled, Number, NumberIfBound and ElementIfBound; the same int result is a flag
    // for the first and a printed value for the two number kinds.
    int (**flag)(DeviceRecord*);
    ZrFrequency* (**frequency)(DeviceRecord*);
    ZrPower* (**power)(DeviceRecord*);
    ZrTime* (**time)(DeviceRecord*);
    double (**real)(DeviceRecord*);
    uint32_t (**count)(DeviceRecord*);
};

// Rows of one element have to stand together, because writeXMLFile compares a row only with the
// element it opened last. An AVIO row moved between two channel_settings rows would give the file
// two channel_settings elements.
struct Row {
    const char* element;
    const char* attribute;
    Kind kind;
    // Must be the member that belongs to kind. The row macros set both together, so build rows
    // through them: reading a union member other than the one set is undefined.
    Slot slot;
};

// Room of each kind's longest text with its NUL: a sign, 19 integer digits,
// the point and 20 fraction digits; the largest float in "%f"; a double in
// "%lE"; the largest double in "%.9lf"; 32-bit numbers.
constexpr size_t FREQUENCY_TEXT = 42;
// FLT_MAX has 39 integer digits: with a sign, the point, 6 decimals and the NUL that is 1 + 39 + 1
// + 6 + 1 = 48.
constexpr size_t POWER_TEXT = 48;
// -1.797693E+308 takes 14 characters and the NUL makes 15, so one is spare.
constexpr size_t TIME_TEXT = 16;
// DBL_MAX has 309 integer digits, so 1 + 309 + 1 + 9 + 1 = 321. This is the largest of the rooms,
// which is why the one buffer in writeXMLFile has this size.
constexpr size_t REAL_TEXT = 321;
// -2147483648 takes 11 characters plus the NUL; the largest unsigned, 4294967295, takes 10 plus
// the NUL.
constexpr size_t NUMBER_TEXT = 12;

// The lambda captures nothing, since slot is a global, so it converts to the plain function
// pointer that the union holds. It reads the slot when called, not when the table is built.
#define BOUND(element, attribute, slot) Row{element, attribute, Kind::Bound, {.bound = [] { return isBound(slot); }}}
// In this and the following macros that take &slot, the member's type checks the operation: a slot
// with other parameters or another return type does not compile.
#define ENABLED(element, attribute, slot) Row{element, attribute, Kind::Enabled, {.flag = &slot}}
#define NUMBER(element, attribute, slot) Row{element, attribute, Kind::Number, {.flag = &slot}}
#define NUMBER_IF_BOUND(element, attribute, slot) Row{element, attribute, Kind::NumberIfBound, {.flag = &slot}}
// The slot serves the binding test in writeXMLFile only; the operation behind it is not called for
// this row.
#define FCP(element, attribute, slot) Row{element, attribute, Kind::ElementIfBound, {.flag = &slot}}
#define FREQUENCY(element, attribute, slot) Row{element, attribute, Kind::Frequency, {.frequency = &slot}}
#define POWER(element, attribute, slot) Row{element, attribute, Kind::Power, {.power = &slot}}
#define TIME(element, attribute, slot) Row{element, attribute, Kind::Time, {.time = &slot}}
#define TIME_OR_ZERO(element, attribute, slot) Row{element, attribute, Kind::TimeOrZero, {.time = &slot}}
#define REAL(element, attribute, slot) Row{element, attribute, Kind::Real, {.real = &slot}}
#define COUNT(element, attribute, slot) Row{element, attribute, Kind::Count, {.count = &slot}}
// The empty braces set the union's first member, bound, to NULL, so the valueOf case of such a
// kind must not touch the slot.
#define ROW_OF(element, attribute, kind) Row{element, attribute, Kind::kind, {}}

// The order is the output order: elements appear in the order of their first row, attributes in
// row order. An operation may stand in several rows: Device_isFmEnabled gives "supported" through
// its binding and "enabled" through its result, so a bound feature that is off reads supported 1
// and enabled 0.
constexpr Row ROWS[] = {
    ROW_OF("general", "variant", Variant),
    NUMBER("channel_settings", "num_channels_supported", Device_getSourceIndexMax),
    NUMBER_IF_BOUND("channel_settings", "channel_selected", Device_getDefaultSourceIndex),
    ENABLED("channel_settings", "rf_enabled", Device_isRfEnabled),
    BOUND("channel_settings", "blanking_supported", Device_isOutputBlankingEnabled),
    ENABLED("channel_settings", "blanking_enabled", Device_isOutputBlankingEnabled),
    ROW_OF("channel_settings", "vref_supported", VrefSupported),
    ROW_OF("AVIO", "supported", AvioSupported),
    ENABLED("AVIO", "ILS-GS_enabled", Device_isIlsGsModulationEnabled),
    ENABLED("AVIO", "ILS-LOC_enabled", Device_isIlsLocModulationEnabled),
    ENABLED("AVIO", "ILS-VOR_enabled", Device_isVorModulationEnabled),
    FREQUENCY("frequency_settings", "max", Device_getFrequencyMax),
    FREQUENCY("frequency_settings", "min", Device_getFrequencyMin),
    FREQUENCY("frequency_settings", "start_frequency", Device_getFrequencyStart),
    FREQUENCY("frequency_settings", "stop_frequency", Device_getFrequencyStop),
    FREQUENCY("frequency_settings", "frequency_step", Device_getFrequencyStep),
    ENABLED("frequency_settings", "cw_trigger_enabled", Device_isCwTriggerEnabled),
    POWER("power_settings", "power", Device_getPower),
    POWER("power_settings", "max", Device_getPowerMax),
    POWER("power_settings", "min", Device_getPowerMin),
    POWER("power_settings", "power_step_min", Device_getPowerStepMin),
    POWER("power_settings", "start", Device_getPowerStart),
    POWER("power_settings", "stop", Device_getPowerStop),
    BOUND("power_settings", "supported", Device_setPower),
    BOUND("power_settings", "alc_low_noise_supported", Device_isAlcLownoiseEnabled),
    ENABLED("power_settings", "alc_low_noise", Device_isAlcLownoiseEnabled),
    ENABLED("power_settings", "power_mode_fixed", Device_isPowerModeFixed),
    ENABLED("power_settings", "power_mode_sweep", Device_isPowerModeSweep),
    ENABLED("power_settings", "power_mode_list", Device_isPowerModeList),
    ENABLED("power_settings", "auto_levelling", Device_isAlcEnabled),
    ENABLED("power_settings", "power_correction", Device_isFlatnessEnabled),
    COUNT("sweep_settings", "sweep_count", Device_getSweepCount),
    TIME("sweep_settings", "dwell_time", Device_getDwellTime),
    TIME("sweep_settings", "delay_time", Device_getDelayTime),
    COUNT("sweep_settings", "points", Device_getSweepPoints),
    TIME("sweep_settings", "point_time_min", Device_getPointTimeMin),
    TIME("sweep_settings", "point_time_max", Device_getPointTimeMax),
    ENABLED("sweep_settings", "sweep_spacing_lin", Device_isSweepSpacingLin),
    ENABLED("sweep_settings", "sweep_spacing_log", Device_isSweepSpacingLog),
    ENABLED("sweep_settings", "sweep_direction_up", Device_isSweepDirectionUp),
    ENABLED("sweep_settings", "sweep_direction_down", Device_isSweepDirectionDown),
    ENABLED("sweep_settings", "sweep_direction_random", Device_isSweepDirectionRandom),
    ENABLED("sweep_settings", "sync_sweeps_supported", Device_hasSynchronousSweeps),
    COUNT("list_settings", "list_count", Device_getListCount),
    COUNT("list_settings", "list_points_max", Device_getListPointsMax),
    ENABLED("list_settings", "list_direction_up", Device_isListDirectionUp),
    ENABLED("list_settings", "list_direction_down", Device_isListDirectionDown),
    ENABLED("list_settings", "list_direction_random", Device_isListDirectionRandom),
    TIME("pulse_modulation_settings", "pulse_width", Device_getPulmInternalPulseWidth),
    TIME("pulse_modulation_settings", "pulse_width_min", Device_getPulmInternalPulseWidthMin),
    TIME("pulse_modulation_settings", "pulse_width_max", Device_getPulmInternalPulseWidthMax),
    TIME("pulse_modulation_settings", "pulse_width_resolution", Device_getPulmInternalResolution),
    TIME("pulse_modulation_settings", "int_period", Device_getPulmInternalPeriod),
    TIME("pulse_modulation_settings", "int_period_min", Device_getPulmInternalPeriodMin),
    TIME("pulse_modulation_settings", "int_period_max", Device_getPulmInternalPeriodMax),
    BOUND("pulse_modulation_settings", "supported", Device_isPulmEnabled),
    BOUND("pulse_modulation_settings", "source_external_supported", Device_isPulmSourceExternal),
    ENABLED("pulse_modulation_settings", "enabled", Device_isPulmEnabled),
    ENABLED("pulse_modulation_settings", "polarity_normal", Device_isPulmPolarityNormal),
    ENABLED("pulse_modulation_settings", "polarity_inverted", Device_isPulmPolarityInverted),
    ENABLED("pulse_modulation_settings", "source_internal", Device_isPulmSourceInternal),
    ENABLED("pulse_modulation_settings", "source_external", Device_isPulmSourceExternal),
    ENABLED("pulse_modulation_settings", "source_bitstream", Device_isPulmSourceBitstream),
    COUNT("trigger_settings", "valid_source", Device_getTriggerOutputSource),
    TIME("trigger_settings", "trigger_delay", Device_getTriggerDelay),
    COUNT("trigger_settings", "event_count", Device_getTriggerEventCount),
    ENABLED("trigger_settings", "initiate_continuous_enabled", Device_isInitiateContinuousEnabled),
    BOUND("trigger_settings", "output_mode_supported", Device_isTriggerOutputModeNormal),
    BOUND("trigger_settings", "external_trigger_supported", Device_isTriggerSourceExternal),
    ENABLED("trigger_settings", "output_mode_normal", Device_isTriggerOutputModeNormal),
    ENABLED("trigger_settings", "output_mode_point", Device_isTriggerOutputModePoint),
    ENABLED("trigger_settings", "output_mode_gate", Device_isTriggerOutputModeGate),
    ENABLED("trigger_settings", "output_mode_valid", Device_isTriggerOutputModeValid),
    ENABLED("trigger_settings", "output_mode_sys_ref", Device_isTriggerOutputModeSysref),
    ENABLED("trigger_settings", "slope_positive", Device_isTriggerSlopePositive),
    ENABLED("trigger_settings", "slope_negative", Device_isTriggerSlopeNegative),
    ENABLED("trigger_settings", "slope_positive_negative", Device_isTriggerSlopePositiveNegative),
    ENABLED("trigger_settings", "slope_negative_positive", Device_isTriggerSlopeNegativePositive),
    ENABLED("trigger_settings", "type_normal", Device_isTriggerTypeNormal),
    ENABLED("trigger_settings", "type_gate", Device_isTriggerTypeGate),
    ENABLED("trigger_settings", "type_point", Device_isTriggerTypePoint),
    ENABLED("trigger_settings", "source_immediate", Device_isTriggerSourceImmediate),
    ENABLED("trigger_settings", "source_key", Device_isTriggerSourceKey),
    ENABLED("trigger_settings", "source_external", Device_isTriggerSourceExternal),
    ENABLED("trigger_settings", "source_bus", Device_isTriggerSourceBus),
    BOUND("trigger_settings", "trigger_event_count_enabled", Device_setTriggerEventCount),
    FREQUENCY("chirp_settings", "frequency_span", Device_getFrequencySpan),
    FREQUENCY("chirp_settings", "frequency_centre", Device_getFrequencyCenter),
    TIME("chirp_settings", "chirp_time", Device_getChirpTime),
    COUNT("chirp_settings", "chirp_count", Device_getChirpCount),
    COUNT("chirp_settings", "chirp_count_min", Device_getChirpCountMin),
    COUNT("chirp_settings", "chirp_count_max", Device_getChirpCountMax),
    TIME_OR_ZERO("chirp_settings", "chirp_period", Device_getChirpPeriod),
    TIME_OR_ZERO("chirp_settings", "chirp_period_min", Device_getChirpPeriodMin),
    TIME_OR_ZERO("chirp_settings", "chirp_period_max", Device_getChirpPeriodMax),
    BOUND("chirp_settings", "chirp_period_supported", Device_getChirpPeriod),
    ROW_OF("chirp_settings", "supported", ChirpSupported),
    ROW_OF("chirp_settings", "enabled", ChirpEnabled),
    ENABLED("chirp_settings", "direction_up", Device_isChirpDirectionUp),
    ENABLED("chirp_settings", "direction_down", Device_isChirpDirectionDown),
    ENABLED("chirp_settings", "direction_down_up", Device_isChirpDirectionDownUp),
    ENABLED("chirp_settings", "direction_up_down", Device_isChirpDirectionUpDown),
    ENABLED("chirp_settings", "frequency_mode_fixed", Device_isFrequencyModeFixed),
    ENABLED("chirp_settings", "frequency_mode_sweep", Device_isFrequencyModeSweep),
    ENABLED("chirp_settings", "frequency_mode_list", Device_isFrequencyModeList),
    ENABLED("chirp_settings", "frequency_mode_chirp", Device_isFrequencyModeChirp),
    REAL("frequency_modulation_settings", "deviation_max", Device_getFmDeviationMax),
    REAL("frequency_modulation_settings", "deviation_min", Device_getFmDeviationMin),
    REAL("frequency_modulation_settings", "deviation", Device_getFmDeviation),
    REAL("frequency_modulation_settings", "sensitivity_max", Device_getFmSensitivityMax),
    REAL("frequency_modulation_settings", "sensitivity", Device_getFmSensitivity),
    REAL("frequency_modulation_settings", "internal_frequency", Device_getFmInternalFrequency),
    REAL("frequency_modulation_settings", "internal_frequency_min", Device_getFmInternalFrequencyMin),
    REAL("frequency_modulation_settings", "internal_frequency_max", Device_getFmInternalFrequencyMax),
    BOUND("frequency_modulation_settings", "supported", Device_isFmEnabled),
    ENABLED("frequency_modulation_settings", "enabled", Device_isFmEnabled),
    ENABLED("frequency_modulation_settings", "source_internal", Device_isFmSourceInternal),
    ENABLED("frequency_modulation_settings", "source_external", Device_isFmSourceExternal),
    ENABLED("frequency_modulation_settings", "coupling_AC", Device_isFmCouplingAc),
    ENABLED("frequency_modulation_settings", "coupling_DC", Device_isFmCouplingDc),
    ENABLED("frequency_modulation_settings", "internal_shape_sine", Device_isFmInternalShapeSine),
    ENABLED("frequency_modulation_settings", "internal_shape_triangle", Device_isFmInternalShapeTriangle),
    ENABLED("frequency_modulation_settings", "internal_shape_square", Device_isFmInternalShapeSquare),
    ENABLED("frequency_modulation_settings", "internal_shape_rampup", Device_isFmInternalShapeRampup),
    ENABLED("frequency_modulation_settings", "internal_shape_rampdown", Device_isFmInternalShapeRampdown),
    REAL("phase_modulation_settings", "deviation_max", Device_getPmDeviationMax),
    REAL("phase_modulation_settings", "deviation_min", Device_getPmDeviationMin),
    REAL("phase_modulation_settings", "sensitivity_max", Device_getPmSensitivityMax),
    REAL("phase_modulation_settings", "sensitivity", Device_getPmSensitivity),
    REAL("phase_modulation_settings", "deviation", Device_getPmDeviation),
    REAL("phase_modulation_settings", "internal_frequency_min", Device_getPmInternalFrequencyMin),
    REAL("phase_modulation_settings", "internal_frequency_max", Device_getPmInternalFrequencyMax),
    REAL("phase_modulation_settings", "internal_frequency", Device_getPmInternalFrequency),
    BOUND("phase_modulation_settings", "supported", Device_isPmEnabled),
    ENABLED("phase_modulation_settings", "enabled", Device_isPmEnabled),
    ENABLED("phase_modulation_settings", "source_internal", Device_isPmSourceInternal),
    ENABLED("phase_modulation_settings", "source_external", Device_isPmSourceExternal),
    ENABLED("phase_modulation_settings", "internal_shape_sine", Device_isPmInternalShapeSine),
    ENABLED("phase_modulation_settings", "internal_shape_triangle", Device_isPmInternalShapeTriangle),
    ENABLED("phase_modulation_settings", "internal_shape_square", Device_isPmInternalShapeSquare),
    ENABLED("phase_modulation_settings", "internal_shape_rampup", Device_isPmInternalShapeRampup),
    ENABLED("phase_modulation_settings", "internal_shape_rampdown", Device_isPmInternalShapeRampdown),
    FREQUENCY("frequency_reference_settings", "high_reference_frequency", Device_getReferenceFrequencyHigher),
    FREQUENCY("frequency_reference_settings", "low_reference_frequency", Device_getReferenceFrequencyLower),
    FREQUENCY("frequency_reference_settings", "reference_frequency", Device_getReferenceFrequency),
    FREQUENCY("frequency_reference_settings", "reference_frequency_max", Device_getReferenceFrequencyMax),
    FREQUENCY("frequency_reference_settings", "reference_frequency_min", Device_getReferenceFrequencyMin),
    FREQUENCY("frequency_reference_settings", "reference_output_frequency", Device_getReferenceOutputFrequency),
    FREQUENCY("frequency_reference_settings", "reference_output_frequency_min", Device_getReferenceOutputFrequencyMin),
    FREQUENCY("frequency_reference_settings", "reference_output_frequency_max", Device_getReferenceOutputFrequencyMax),
    FREQUENCY("frequency_reference_settings", "reference_frequency_variable", Device_getReferenceFrequencyVariable),
    FREQUENCY("frequency_reference_settings", "reference_frequency_variable_min", Device_getReferenceFrequencyVariableMin),
    FREQUENCY("frequency_reference_settings", "reference_frequency_variable_max", Device_getReferenceFrequencyVariableMax),
    BOUND("frequency_reference_settings", "internal_reference_supported", Device_setReferenceSourceInternal),
    BOUND("frequency_reference_settings", "external_reference_supported", Device_setReferenceSourceExternal),
    BOUND("frequency_reference_settings", "external_variable_reference_supported", Device_setReferenceSourceExternalVariable),
    ROW_OF("frequency_reference_settings", "internal_reference", InternalReference),
    ENABLED("frequency_reference_settings", "external_reference", Device_isReferenceOutputEnabled),
    ENABLED("frequency_reference_settings", "CLK_reference", Device_isSysClockOutputEnabled),
    BOUND("frequency_reference_settings", "ref_lock_check_supported", Device_checkReferencePhaselock),
    ENABLED("frequency_reference_settings", "source_internal", Device_isReferenceSourceInternal),
    ENABLED("frequency_reference_settings", "source_external", Device_isReferenceSourceExternal),
    ENABLED("frequency_reference_settings", "source_external_amp_att", Device_isReferenceSourceExternalAmpAtt),
    ENABLED("frequency_reference_settings", "source_slave", Device_isReferenceSourceSlave),
    ENABLED("frequency_reference_settings", "source_free_run", Device_isReferenceSourceFreeRun),
    ENABLED("frequency_reference_settings", "source_external_variable", Device_isReferenceSourceExternalVariable),
    ENABLED("frequency_reference_settings", "source_external_sys_clock", Device_isReferenceSourceExternalSysClock),
    ROW_OF("frequency_reference_settings", "clk_in_out_supported", ClkInOutSupported),
    ROW_OF("frequency_reference_settings", "supported", ReferenceSupported),
    REAL("amplitude_modulation_settings", "depth", Device_getAmDepth),
    REAL("amplitude_modulation_settings", "depth_min", Device_getAmDepthMin),
    REAL("amplitude_modulation_settings", "depth_max", Device_getAmDepthMax),
    REAL("amplitude_modulation_settings", "sensitivity", Device_getAmSensitivity),
    FREQUENCY("amplitude_modulation_settings", "internal_frequency", Device_getAmInternalFrequency),
    FREQUENCY("amplitude_modulation_settings", "internal_frequency_min", Device_getAmInternalFrequencyMin),
    FREQUENCY("amplitude_modulation_settings", "internal_frequency_max", Device_getAmInternalFrequencyMax),
    BOUND("amplitude_modulation_settings", "supported", Device_isAmEnabled),
    ENABLED("amplitude_modulation_settings", "enabled", Device_isAmEnabled),
    ENABLED("amplitude_modulation_settings", "source_internal", Device_isAmSourceInternal),
    ENABLED("amplitude_modulation_settings", "source_external", Device_isAmSourceExternal),
    ENABLED("amplitude_modulation_settings", "internal_shape_sine", Device_isAmInternalShapeSine),
    ENABLED("amplitude_modulation_settings", "internal_shape_triangle", Device_isAmInternalShapeTriangle),
    ENABLED("amplitude_modulation_settings", "internal_shape_square", Device_isAmInternalShapeSquare),
    FREQUENCY("low_frequency_output_settings", "lfg_frequency", Device_getLfgFrequency),
    FREQUENCY("low_frequency_output_settings", "frequency_max", Device_getLfgFrequencyMax),
    FREQUENCY("low_frequency_output_settings", "frequency_min", Device_getLfgFrequencyMin),
    REAL("low_frequency_output_settings", "amplitude", Device_getLfgAmplitude),
    BOUND("low_frequency_output_settings", "supported", Device_isFuncoutEnabled),
    ENABLED("low_frequency_output_settings", "enabled", Device_isFuncoutEnabled),
    ENABLED("low_frequency_output_settings", "source_pulse_modulation", Device_isFuncoutSourcePulm),
    BOUND("low_frequency_output_settings", "lf_generator_supported", Device_isFuncoutSourceLfg),
    ENABLED("low_frequency_output_settings", "source_LFG", Device_isFuncoutSourceLfg),
    ENABLED("low_frequency_output_settings", "source_trigger", Device_isFuncoutSourceTrigger),
    ENABLED("low_frequency_output_settings", "source_low", Device_isFuncoutSourceLow),
    ENABLED("low_frequency_output_settings", "source_high", Device_isFuncoutSourceHigh),
    ENABLED("low_frequency_output_settings", "source_dac", Device_isFuncoutSourceDac),
    ENABLED("low_frequency_output_settings", "shape_sine", Device_isLfgShapeSine),
    ENABLED("low_frequency_output_settings", "shape_triangle", Device_isLfgShapeTriangle),
    ENABLED("low_frequency_output_settings", "shape_square", Device_isLfgShapeSquare),
    FCP("fcp_settings", "supported", Device_isFcpFreqCtrlEnabled),
};

#undef BOUND
#undef ENABLED
#undef NUMBER
#undef NUMBER_IF_BOUND
#undef FCP
#undef FREQUENCY
#undef POWER
#undef TIME
#undef TIME_OR_ZERO
#undef REAL
#undef COUNT
#undef ROW_OF

const char* flag(bool on)
{
    return on ? "1" : "0";
}

bool enabled(int (*op)(DeviceRecord*), DeviceRecord* d)
{
    // The order matters: an EMPTY slot is NULL and cannot be called, and a typed default would log
    // a warning and raise the call counter. Any nonzero result counts as on, a negative one
    // included.
    return isBound(op) && op(d) != 0;
}

// A value through its formatter into text of the kind's room; "" when the
// operation is unbound or points nowhere.
template <typename T>
const char* pointed(T* (*op)(DeviceRecord*), DeviceRecord* d, int (*format)(const T*, char*, size_t, size_t*),
                    char* text, size_t room, const char* none = "")
{
    // Unbound gives an empty text whatever none says; none applies only to a bound operation that
    // returns NULL. For chirp_period that means "" on a device without Device_getChirpPeriod and
    // "0.0" on one whose operation returns NULL.
    if (!isBound(op))
        return "";
    const T* value = op(d);
    if (!value)
        return none;
    // A nonzero status throws away whatever is in text, so the attribute is present but empty. On
    // success the result is text itself, valid until the next row reuses the buffer.
    return format(value, text, room, nullptr) == 0 ? text : "";
}

// The attribute's text, NULL when it is left out. text holds REAL_TEXT.
const char* valueOf(const Row& row, DeviceRecord* d, char* text)
{
    const Slot& s = row.slot;
    switch (row.kind) {
    case Kind::Bound:
        return flag(s.bound());
    case Kind::Enabled:
        return flag(enabled(*s.flag, d));
    case Kind::Frequency:
        return pointed(*s.frequency, d, scpi_zr_freq2str, text, FREQUENCY_TEXT);
    case Kind::Power:
        return pointed(*s.power, d, scpi_zr_pow2str, text, POWER_TEXT);
    case Kind::Time:
        return pointed(*s.time, d, scpi_zr_time2str, text, TIME_TEXT);
    case Kind::TimeOrZero:
        return pointed(*s.time, d, scpi_zr_time2str, text, TIME_TEXT, "0.0");
    case Kind::Real:
        // The || stops at the first true operand, so an unbound operation is not called. The
        // formatter fills text as a side effect of the condition; the second return is reached
        // only when it reported 0.
        if (!isBound(*s.real) || scpi_double2str((*s.real)(d), text, REAL_TEXT, nullptr) != 0)
            return "";
        return text;
    case Kind::Count:
        if (!isBound(*s.count) || scpi_uint2str((*s.count)(d), text, NUMBER_TEXT, nullptr) != 0)
            return "";
        return text;
    case Kind::Number:
    case Kind::NumberIfBound:
        // Number keeps the attribute with an empty value, NumberIfBound returns NULL so that
        // writeXMLFile leaves it out. With their operations unbound, num_channels_supported would
        // read "" and channel_selected would be missing.
        if (!isBound(*s.flag))
            return row.kind == Kind::Number ? "" : nullptr;
        // No status is checked because any int fits NUMBER_TEXT. With the default from
        // Device_registerMandatoryFunctions the operation returns 1 and the text is "1".
        snprintf(text, NUMBER_TEXT, "%d", (*s.flag)(d));
        return text;
    case Kind::Variant:
        // Decided by the binding alone: a bound Device_isAnalyzer gives "analyser" even when it
        // would return 0.
        return isBound(Device_isAnalyzer) ? "analyser" : "generator";
    case Kind::VrefSupported:
        // Both must be bound; one alone gives "0". The device is not asked, so an output that is
        // switched off still counts as supported.
        return flag(isBound(Device_isReferenceOutputEnabled) && isBound(Device_isReferenceSourceExternalVariable));
    case Kind::AvioSupported:
        return flag(isBound(Device_isIlsGsModulationEnabled) && isBound(Device_isIlsLocModulationEnabled) &&
                    isBound(Device_isVorModulationEnabled));
    case Kind::ChirpSupported:
        return flag(isBound(Device_isChirpModeAuto) || isBound(Device_isChirpModeManual));
    case Kind::ChirpEnabled:
        // The manual mode is asked only if the automatic one is unbound or returns 0, so a device
        // in automatic mode gets one call. With both off or unbound the text is "0".
        return flag(enabled(Device_isChirpModeAuto, d) || enabled(Device_isChirpModeManual, d));
    case Kind::InternalReference:
        return flag(isBound(Device_enableOCXO));
    case Kind::ClkInOutSupported:
        // The output is judged by Device_enableSysClockOutput, the operation that switches it,
        // while the CLK_reference row reads Device_isSysClockOutputEnabled; binding one does not
        // affect the other.
        return flag(isBound(Device_isReferenceSourceExternalSysClock) && isBound(Device_enableSysClockOutput));
    case Kind::ReferenceSupported:
        // The first term is a binding test, the other two ask the device. Without
        // Device_enableOCXO the result therefore follows the present state: "1" while the
        // reference output or the system-clock output is on, "0" while both are off.
        return flag(isBound(Device_enableOCXO) || enabled(Device_isReferenceOutputEnabled, d) ||
                    enabled(Device_isSysClockOutputEnabled, d));
    case Kind::ElementIfBound:
        // No test is needed: writeXMLFile has already skipped the row if the operation is unbound.
        // A new caller of valueOf would have to make that test itself.
        return "1";
    }
    // Reached only for a value outside the enumeration, since each case above returns. The caller
    // treats NULL as no attribute.
    return nullptr;
}

}  // namespace

// Returns 1 when the file was saved and 0 otherwise, the reverse of the zrfile functions and
// mxmlSaveFile, where 0 is success. The tree is built in full before the file is begun, so the
// operations are queried with no output open.
int writeXMLFile(void)
{
    // parser may be NULL as well as its device; in both cases nothing is built and the existing
    // file stays as it is.
    DeviceRecord* d = parser ? parser->device : nullptr;
    if (!d)
        return 0;
    // Creates the XML declaration node, which is the top of the tree. Everything else hangs below
    // it, so saving it writes the declaration and all elements, and one mxmlDelete frees them all.
    mxml_node_t* xml = mxmlNewXML("1.0");
    mxml_node_t* root = mxmlNewElement(xml, "configuration");
    mxml_node_t* element = nullptr;
    // NULL makes the first row open an element without a comparison. Later it points to the row's
    // literal, so nothing has to be copied or freed.
    const char* elementName = nullptr;
    // One buffer serves every row, which works because mxmlElementSetAttr copies the value into
    // the node before the next row overwrites it.
    char text[REAL_TEXT];
    for (const Row& row : ROWS) {
        // This has to come before the element is created: later, an unbound operation would leave
        // an empty fcp_settings element behind.
        if (row.kind == Kind::ElementIfBound && !isBound(*row.slot.flag))
            continue;
        // The text is compared, not the pointer, because equal literals in different rows need not
        // share an address. Traced from the start: "general" meets NULL and opens an element,
        // "channel_settings" differs and opens the next, and the following channel_settings rows
        // add to it.
        if (!elementName || strcmp(elementName, row.element) != 0) {
            // The element is created before its value is known, so it is in the file even if its
            // operations are all unbound.
            element = mxmlNewElement(root, row.element);
            elementName = row.element;
        }
        // NULL skips the attribute, while "" is a valid value and writes the attribute as empty.
        if (const char* value = valueOf(row, d, text))
            mxmlElementSetAttr(element, row.attribute, value);
    }

    // A reader finds the former file or the new one, whole.
    ZrAtomicFile out;
    // Nothing has been begun if this fails, so only the tree is released and zrfile_abort is not
    // called.
    if (zrfile_begin(&out, tolv_path(TOLV_PATH_HW_OPTIONS_XML)) != 0) {
        mxmlDelete(xml);
        return 0;
    }
    // mxmlSaveFile returns 0 on success and -1 on error. The status is kept in saved so that the
    // tree can be freed once, ahead of the branch, for both ways out.
    const bool saved = mxmlSaveFile(xml, out.file, MXML_NO_CALLBACK) == 0;
    mxmlDelete(xml);
    if (!saved) {
        // After a failed write the output may be incomplete, so it is dropped with zrfile_abort
        // rather than handed to zrfile_commit.
        zrfile_abort(&out);
        return 0;
    }
    // A saved tree alone is not success: the commit can fail too, and its 0 is turned into this
    // function's 1.
    return zrfile_commit(&out) == 0 ? 1 : 0;
}

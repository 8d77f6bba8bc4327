// The binder rows of the measurement table: the engine's functions in their
// slots. The slots themselves are in automeasure_ops.cpp, below the engine.
#include "measure/automeasure_table.h"

#include "measure/an_measure.h"
#include "measure/config_hw.h"
#include "measure/fn_measure.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/mode_config.h"
#include "measure/pn_common.h"
#include "measure/pn_config.h"
#include "measure/pn_level.h"
#include "measure/pn_results.h"
#include "measure/pn_search.h"
#include "measure/pn_sequence.h"
#include "measure/spec_measure.h"
#include "measure/spur_detector.h"
#include "measure/staging.h"
#include "measure/vco_measure.h"

// Builds one row from two halves: the binder made by OP_BIND, and a check that compares the slot
// with the engine's function. The check reads the slot when it is called, not when the table is
// built, so it tells what the slot holds at that moment. Slot and function are globals, so the
// lambda needs no capture. The comparison also guards the signature: function pointers of
// unrelated types don't compare, so a row pairing a slot with a function of other parameters or
// return type fails to compile. The row has no trailing comma; the list, or the accessor macros
// expanded from the .def files, must supply it.
#define AUTOMEASURE_BIND(slot, function) \
    AutomeasureBinding { OP_BIND(slot, function), [] { return slot == (function); } }
// The slot of the function's own name.
#define AUTOMEASURE_BIND_SAME(function) AUTOMEASURE_BIND(Automeasure_##function, function)

namespace {
// One row per bound slot; each engine part adds the rows of its functions.
constexpr AutomeasureBinding bindings[] = {
    // engine core and records
    AUTOMEASURE_BIND(Automeasure_config_reset, config_reset),
    AUTOMEASURE_BIND(Automeasure_config_setMeasurementMode, config_setMeasurementMode),
    AUTOMEASURE_BIND(Automeasure_preparePnMeas, measure_startMeasurement),
    AUTOMEASURE_BIND(Automeasure_setTestSetDefinition, configPN_setTestSetDefinition),
    AUTOMEASURE_BIND(Device_initImmediate, measure_startMeasurement),

    // stage plan: the offset and correlation setters
    AUTOMEASURE_BIND_SAME(configPN_setOffsetMin),
    AUTOMEASURE_BIND_SAME(configPN_setOffsetMax),
    AUTOMEASURE_BIND_SAME(configPN_setCorrelations),
    AUTOMEASURE_BIND_SAME(configAN_setOffsetMin),
    AUTOMEASURE_BIND_SAME(configAN_setOffsetMax),
    AUTOMEASURE_BIND_SAME(configAN_setCorrelations),
    AUTOMEASURE_BIND_SAME(configFN_setOffsetMin),
    AUTOMEASURE_BIND_SAME(configFN_setOffsetMax),
    AUTOMEASURE_BIND_SAME(configFN_setCorrelations),
    AUTOMEASURE_BIND_SAME(configBN_setOffsetMin),
    AUTOMEASURE_BIND_SAME(configBN_setOffsetMax),
    AUTOMEASURE_BIND_SAME(configBN_setCorrelations),

    // setters with hardware effects and the phase-noise accessors beside them
    AUTOMEASURE_BIND_SAME(configPN_setReference),
    AUTOMEASURE_BIND_SAME(configPN_setReferenceSens),
    AUTOMEASURE_BIND_SAME(configPN_getReferenceSens),
    AUTOMEASURE_BIND_SAME(config_setFrequency),
    AUTOMEASURE_BIND_SAME(configPN_setFrequency),
    AUTOMEASURE_BIND_SAME(configPN_setSpotFrequency),
    AUTOMEASURE_BIND_SAME(configPN_enableAutoIFgain),
    AUTOMEASURE_BIND_SAME(configPN_disableAutoIFgain),
    AUTOMEASURE_BIND(Automeasure_configPN_enableAutoIFpath, configPN_enableAutoIfPath),
    AUTOMEASURE_BIND(Automeasure_configPN_disableAutoIFpath, configPN_disableAutoIfPath),
    AUTOMEASURE_BIND_SAME(config_getMaxIFgain),
    AUTOMEASURE_BIND_SAME(configPN_setLoopBandwidth),
    AUTOMEASURE_BIND_SAME(configPN_setLoopZeta),
    AUTOMEASURE_BIND_SAME(configPN_getLoopZeta),
    AUTOMEASURE_BIND_SAME(config_getKphi_converted),
    AUTOMEASURE_BIND_SAME(config_getMaxOffsetMax),
    AUTOMEASURE_BIND(Automeasure_getTestSetDefinition, configPN_getTestSetDefinition),
    AUTOMEASURE_BIND(Automeasure_getTestSet, configPN_getTestSet),

    // mode records: the plain accessors, then the others
#define MODE_ACCESSOR(ret, name, params, body) AUTOMEASURE_BIND_SAME(name),
#define MODE_ACCESSOR_UNBOUND(ret, name, params, body)
#define NOISE_ALL(ret, suffix, params, body)                                       \
    AUTOMEASURE_BIND_SAME(configAN_##suffix), AUTOMEASURE_BIND_SAME(configFN_##suffix), \
        AUTOMEASURE_BIND_SAME(configBN_##suffix),
#define NOISE_IF(ret, suffix, params, body) \
    AUTOMEASURE_BIND_SAME(configAN_##suffix), AUTOMEASURE_BIND_SAME(configFN_##suffix),
#include "measure/mode_accessors.def"
#undef MODE_ACCESSOR
#undef MODE_ACCESSOR_UNBOUND
#undef NOISE_ALL
#undef NOISE_IF
    AUTOMEASURE_BIND_SAME(configSPEC_setReferenceLevel),
    AUTOMEASURE_BIND_SAME(configSPEC_enableAutoAtt),
    AUTOMEASURE_BIND_SAME(configVCO_setTuneDelay),
    AUTOMEASURE_BIND_SAME(configVCO_setPnOffsets),
    AUTOMEASURE_BIND_SAME(configVCO_getNumberOfUsedOffsets),
    AUTOMEASURE_BIND_SAME(configVCO_setReference),
    AUTOMEASURE_BIND_SAME(configFN_setDiagPath),
    AUTOMEASURE_BIND(Automeasure_getSPECIteration, spec_measure_getIteration),
    AUTOMEASURE_BIND(Automeasure_getSPECFrequency, spec_measure_getFrequencies),
    AUTOMEASURE_BIND(Automeasure_getSPECSpectrum, spec_measure_getSpectrum),
    AUTOMEASURE_BIND(Automeasure_waitForSPECMeasurement, spec_measure_waitForMeasurement),
    AUTOMEASURE_BIND(Automeasure_timedWaitForSPECMeasurement, spec_measure_timedWaitForMeasurement),
    AUTOMEASURE_BIND(Automeasure_getBnSpectrumData, bn_measure_getSpectrumData),
    AUTOMEASURE_BIND(Automeasure_getBnSpectrumImagData, bn_measure_getSpectrumImagData),
    AUTOMEASURE_BIND(Automeasure_getBnSpectrumPowerData, bn_measure_getSpectrumPowerData),
    AUTOMEASURE_BIND(Automeasure_getBnSpectrumFreq, bn_measure_getSpectrumFreq),

    // phase-noise settings: the plain accessors, then the others
#define PN_ACCESSOR(ret, name, params, body) AUTOMEASURE_BIND_SAME(name),
#define PN_ACCESSOR_AS(ret, name, slot, params, body) AUTOMEASURE_BIND(slot, name),
#define PN_ACCESSOR_UNBOUND(ret, name, params, body)
#include "measure/pn_accessors.def"
#undef PN_ACCESSOR
#undef PN_ACCESSOR_AS
#undef PN_ACCESSOR_UNBOUND
    AUTOMEASURE_BIND_SAME(config_resetDetectFlags),
    AUTOMEASURE_BIND_SAME(configPN_resetDetectFlags),
    AUTOMEASURE_BIND_SAME(config_setRedoFrequency),
    AUTOMEASURE_BIND_SAME(configPN_setRedoFrequency),
    AUTOMEASURE_BIND_SAME(config_enablePulse),
    AUTOMEASURE_BIND_SAME(config_disablePulse),
    AUTOMEASURE_BIND_SAME(configPN_setAttenuation),
    AUTOMEASURE_BIND_SAME(configPN_setIFgain),
    AUTOMEASURE_BIND_SAME(configPN_setKphi),
    AUTOMEASURE_BIND_SAME(config_setAutoFreqRange),
    AUTOMEASURE_BIND_SAME(configPN_setMeasurementMethod),
    AUTOMEASURE_BIND_SAME(configPN_getReference),
    AUTOMEASURE_BIND_SAME(config_setTuneExtRefMinVoltage),
    AUTOMEASURE_BIND_SAME(config_setTuneExtRefMaxVoltage),
    AUTOMEASURE_BIND_SAME(config_setTuneExtRefVoltage),
    AUTOMEASURE_BIND_SAME(config_setTuneIntRefVoltage),
    AUTOMEASURE_BIND_SAME(config_setTuneDutVoltage),
    AUTOMEASURE_BIND_SAME(config_enableTuneDutVoltage),
    AUTOMEASURE_BIND_SAME(config_disableTuneDutVoltage),
    AUTOMEASURE_BIND_SAME(config_enableSupplyOutput),
    AUTOMEASURE_BIND_SAME(config_disableSupplyOutput),
    AUTOMEASURE_BIND_SAME(config_setSupplyVoltage),
    AUTOMEASURE_BIND_SAME(config_getSupplyVoltageMax),
    AUTOMEASURE_BIND_SAME(config_getSupplyVoltageMin),
    AUTOMEASURE_BIND(Automeasure_getStageFromOffset, config_getStageFromOffset),

    // phase-noise results, waits and the time-data plot
    AUTOMEASURE_BIND(Automeasure_getPnSpectrumData, pn_measure_getSpectrumData),
    AUTOMEASURE_BIND(Automeasure_getPnSpectrumImagData, pn_measure_getSpectrumImagData),
    AUTOMEASURE_BIND(Automeasure_getPnSpectrumPowerData, pn_measure_getSpectrumPowerData),
    AUTOMEASURE_BIND(Automeasure_getPnSpectrumFreq, pn_measure_getSpectrumFreq),
    AUTOMEASURE_BIND(Automeasure_getSpurData, pn_measure_getSpurData),
    AUTOMEASURE_BIND(Automeasure_getSpurFreq, pn_measure_getSpurFreq),
    AUTOMEASURE_BIND(Automeasure_getFunctionAVarianceSigma, pn_measure_getFunctionAVarianceSigma),
    AUTOMEASURE_BIND(Automeasure_getFunctionAVarianceTau, pn_measure_getFunctionAVarianceTau),
    AUTOMEASURE_BIND(Automeasure_getPnSpotSpectrumData, pn_measure_getSpotSpectrumData),
    AUTOMEASURE_BIND(Automeasure_getAnSpotSpectrumData, pn_measure_getSpotSpectrumData),
    AUTOMEASURE_BIND(Automeasure_getFnSpotSpectrumData, pn_measure_getSpotSpectrumData),
    AUTOMEASURE_BIND(Automeasure_getBnSpotSpectrumData, pn_measure_getSpotSpectrumData),
    AUTOMEASURE_BIND(Automeasure_getPnSpotSpectrumFreq, pn_measure_getSpotSpectrumFreq),
    AUTOMEASURE_BIND(Automeasure_getFunctionIntegral, pn_measure_getFunctionIntegral),
    AUTOMEASURE_BIND(Automeasure_getFunctionJitter, pn_measure_getFunctionJitter),
    AUTOMEASURE_BIND(Automeasure_calculateAVariance, pn_measure_calculateAVariance),
    AUTOMEASURE_BIND(Automeasure_getPreliminaryAverageCount, pn_measure_getPreliminaryAverageCount),
    AUTOMEASURE_BIND(Automeasure_getPreliminaryCorrelationCount, pn_measure_getPreliminaryCorrelationCount),
    AUTOMEASURE_BIND(Automeasure_triggerPreliminaryResult, pn_measure_triggerPreliminaryResult),
    AUTOMEASURE_BIND(Automeasure_waitForMeasurement, pn_measure_waitForMeasurement),
    AUTOMEASURE_BIND(Automeasure_timedWaitForMeasurement, pn_measure_timedWaitForMeasurement),
    AUTOMEASURE_BIND(Automeasure_plotTimeData, pn_measure_plotTimeData),

    // the measurement sequence: status, times and the information text
    AUTOMEASURE_BIND(Automeasure_getPreparePnMeasStatus, pn_measure_getMeasStatus),
    AUTOMEASURE_BIND(Automeasure_printPnMeasInfo, pn_measure_printPnMeasInfo),
    AUTOMEASURE_BIND(Automeasure_printTimes, pn_measure_printPnTimes),
    AUTOMEASURE_BIND(Automeasure_getLastMeasurementTimeMs, pn_measure_getLastTimeMs),
    AUTOMEASURE_BIND(Automeasure_getLockTimeMs, pn_measure_getLockTimeMs),

    // amplitude- and frequency-noise traces
    AUTOMEASURE_BIND(Automeasure_getAnSpectrumData, an_measure_getSpectrumData),
    AUTOMEASURE_BIND(Automeasure_getAnSpectrumImagData, an_measure_getSpectrumImagData),
    AUTOMEASURE_BIND(Automeasure_getAnSpectrumPowerData, an_measure_getSpectrumPowerData),
    AUTOMEASURE_BIND(Automeasure_getAnSpectrumFreq, an_measure_getSpectrumFreq),
    AUTOMEASURE_BIND(Automeasure_getFnSpectrumData, fn_measure_getSpectrumData),
    AUTOMEASURE_BIND(Automeasure_getFnSpectrumImagData, fn_measure_getSpectrumImagData),
    AUTOMEASURE_BIND(Automeasure_getFnSpectrumPowerData, fn_measure_getSpectrumPowerData),
    AUTOMEASURE_BIND(Automeasure_getFnSpectrumFreq, fn_measure_getSpectrumFreq),

    // VCO results and waits
    AUTOMEASURE_BIND(Automeasure_getVCOIteration, vco_measure_getIteration),
    AUTOMEASURE_BIND(Automeasure_getVCOFrequency, vco_measure_getVCOFrequency),
    AUTOMEASURE_BIND(Automeasure_getISupply, vco_measure_getISupply),
    AUTOMEASURE_BIND(Automeasure_getKPush, vco_measure_getKPush),
    AUTOMEASURE_BIND(Automeasure_getKVCO, vco_measure_getKVCO),
    AUTOMEASURE_BIND(Automeasure_getVCOPower, vco_measure_getVCOPower),
    AUTOMEASURE_BIND(Automeasure_getVoltage, vco_measure_getVoltage),
    AUTOMEASURE_BIND(Automeasure_getVcoPnOffset, vco_measure_getPNOffset),
    AUTOMEASURE_BIND(Automeasure_waitForVCOMeasurement, vco_measure_waitForMeasurement),
    AUTOMEASURE_BIND(Automeasure_timedWaitForVCOMeasurement, vco_measure_timedWaitForMeasurement),

    // DUT search, power search and the references' sensitivity
    AUTOMEASURE_BIND(Automeasure_config_searchForDUT, pn_measure_execfrequencySearch),
    AUTOMEASURE_BIND(Automeasure_config_searchForDUTPow, pn_measure_execPowSearch),
    AUTOMEASURE_BIND(Automeasure_execSensitivity, pn_measure_measureSensitivity),
};
}  // namespace

// The way to the rows from outside: the array itself is in the unnamed namespace and can't be
// named elsewhere. The length is taken from the array, so a new row or .def entry is counted
// without a number to update. The span owns nothing, but the array has static storage, so the view
// stays valid for the whole program. Both are built from constants, so the rows can be read even
// while other files' globals are still being initialised. A const at namespace scope is local to
// its file by default, so an extern declaration must be visible here for others to link to it.
const std::span<const AutomeasureBinding> automeasureBindings{bindings};

// Puts the engine's functions into the slots at run time, so that the slots' own file needs no
// reference to the engine. Until this has run, the slots hold the start values given in
// automeasure_ops.cpp, so it belongs before the first call that expects the engine behind a slot.
// A slot without a row isn't touched here; that includes the accessors listed as UNBOUND in the
// .def files, whose macros expand to nothing. One function may serve several slots:
// measure_startMeasurement is bound to both Automeasure_preparePnMeas and Device_initImmediate,
// and pn_measure_getSpotSpectrumData to the PN, AN, FN and BN spot slots.
void registerAutomeasureFunctions(void)
{
    // Walks the rows in table order, with the .def entries at the place of their include, and
    // passes the same argument, false, for each. For example, one NOISE_ALL entry gives three
    // consecutive rows, for configAN, configFN and configBN, hence three bind calls. The rows are
    // constant and taken by reference; what changes is the slots they refer to. Only the binder
    // half of a row is used here: the comparison half isn't called and the loop reports no result,
    // so a caller who wants to know whether a slot holds its engine function has to ask the row's
    // check through automeasureBindings.
    for (const AutomeasureBinding& b : bindings)
        b.binding.bind(false);
}

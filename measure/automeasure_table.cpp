// The binder rows of the measurement table: the engine's functions in their
// slots. The slots themselves are in automeasure_ops.cpp, below the engine.
#include "measure/automeasure_table.h"

#include "measure/config_hw.h"
#include "measure/meas_records.h"
#include "measure/measure.h"
#include "measure/mode_config.h"
#include "measure/staging.h"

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
    AUTOMEASURE_BIND(Automeasure_getBnSpectrumData, bn_measure_getSpectrumData),
    AUTOMEASURE_BIND(Automeasure_getBnSpectrumImagData, bn_measure_getSpectrumImagData),
    AUTOMEASURE_BIND(Automeasure_getBnSpectrumPowerData, bn_measure_getSpectrumPowerData),
    AUTOMEASURE_BIND(Automeasure_getBnSpectrumFreq, bn_measure_getSpectrumFreq),
};
}  // namespace

const std::span<const AutomeasureBinding> automeasureBindings{bindings};

void registerAutomeasureFunctions(void)
{
    for (const AutomeasureBinding& b : bindings)
        b.binding.bind(false);
}

// The binder rows of the measurement table: the engine's functions in their
// slots. The slots themselves are in automeasure_ops.cpp, below the engine.
#include "measure/automeasure_table.h"

#include "measure/meas_records.h"
#include "measure/measure.h"

#define AUTOMEASURE_BIND(slot, function) \
    AutomeasureBinding { OP_BIND(slot, function), [] { return slot == (function); } }

namespace {
// One row per bound slot; each engine part adds the rows of its functions.
constexpr AutomeasureBinding bindings[] = {
    // engine core and records
    AUTOMEASURE_BIND(Automeasure_config_reset, config_reset),
    AUTOMEASURE_BIND(Automeasure_config_setMeasurementMode, config_setMeasurementMode),
    AUTOMEASURE_BIND(Automeasure_preparePnMeas, measure_startMeasurement),
    AUTOMEASURE_BIND(Automeasure_setTestSetDefinition, configPN_setTestSetDefinition),
    AUTOMEASURE_BIND(Device_initImmediate, measure_startMeasurement),
};
}  // namespace

const std::span<const AutomeasureBinding> automeasureBindings{bindings};

void registerAutomeasureFunctions(void)
{
    for (const AutomeasureBinding& b : bindings)
        b.binding.bind(false);
}

#include "measure/automeasure_table.h"

#include "measure/meas_records.h"
#include "measure/measure.h"

#define AUTOMEASURE_OP(ret, name, params, start) ret(*name) params = op_startValue<ret params>(#start[0] == 'E');
#include "measure/automeasure_ops.def"
#undef AUTOMEASURE_OP

const OpInfo automeasureOpTable[AUTOMEASURE_OP_COUNT] = {
#define AUTOMEASURE_OP(ret, name, params, start) \
    {#name, #start[0] == 'E', [] { return isBound(name); }, [] { name = op_startValue<ret params>(#start[0] == 'E'); }},
#include "measure/automeasure_ops.def"
#undef AUTOMEASURE_OP
};

const OpInfo* automeasure_findOp(const char* name)
{
    return op_find(automeasureOpTable, name);
}

size_t automeasure_countBound(void)
{
    return op_countBound(automeasureOpTable);
}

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

#include "measure/automeasure_table.h"

#include <cstring>

#include "measure/meas_records.h"
#include "measure/measure.h"

namespace {
template <typename F>
constexpr F* startValue(bool empty)
{
    return empty ? nullptr : &OpUnregistered<F>::call;
}
}  // namespace

#define AUTOMEASURE_OP(ret, name, params, start) ret(*name) params = startValue<ret params>(#start[0] == 'E');
#include "measure/automeasure_ops.def"
#undef AUTOMEASURE_OP

const OpInfo automeasureOpTable[AUTOMEASURE_OP_COUNT] = {
#define AUTOMEASURE_OP(ret, name, params, start) \
    {#name, #start[0] == 'E', [] { return isBound(name); }, [] { name = startValue<ret params>(#start[0] == 'E'); }},
#include "measure/automeasure_ops.def"
#undef AUTOMEASURE_OP
};

const OpInfo* automeasure_findOp(const char* name)
{
    for (const OpInfo& op : automeasureOpTable)
        if (strcmp(op.name, name) == 0)
            return &op;
    return nullptr;
}

size_t automeasure_countBound(void)
{
    size_t n = 0;
    for (const OpInfo& op : automeasureOpTable)
        n += op.bound() ? 1 : 0;
    return n;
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

// The measurement operation table: one global pointer per engine operation,
// declared once in measure/automeasure_ops.def, on the device table's
// mechanism (typed unregistered defaults, isBound, OpInfo, OP_BIND).
#pragma once

#include <cstddef>
#include <span>

#include "core/ate_codes.h"
#include "device/device_table.h"

#define AUTOMEASURE_OP(ret, name, params, start) extern ret(*name) params;
#include "measure/automeasure_ops.def"
#undef AUTOMEASURE_OP

#define AUTOMEASURE_OP(ret, name, params, start) +1
constexpr size_t AUTOMEASURE_OP_COUNT = 0
#include "measure/automeasure_ops.def"
    ;
#undef AUTOMEASURE_OP

// The text buffer of the slots that write a text (the test-set read-outs):
// the caller provides this many bytes. 63 test-set items of the longest
// form fit, definition or results.
constexpr size_t AUTOMEASURE_TEXT_SIZE = 20480;

// The name table, in declaration order.
extern const OpInfo automeasureOpTable[AUTOMEASURE_OP_COUNT];

const OpInfo* automeasure_findOp(const char* name);
size_t automeasure_countBound(void);

// The binder, defined with the engine (automeasure_table.cpp): binds the
// engine's operations and Device_initImmediate; called once by
// initMeasurementConfiguration.
void registerAutomeasureFunctions(void);

// A binder row with a check that its slot holds its function (tests).
struct AutomeasureBinding {
    OpBinding binding;
    bool (*holds)();
};
extern const std::span<const AutomeasureBinding> automeasureBindings;

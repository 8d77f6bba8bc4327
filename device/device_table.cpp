/*
 * Expands device/device_ops.def twice, once to define the operation pointers and once to build the
 * name table, so pointers and rows follow one list. The generic helpers loop over the rows they
 * are given and act through each row's function pointers; the device_ functions hand them
 * deviceOpTable. Binding writes plain globals; only the call counter is atomic.
 */
#include "device/device_table.h"

#include <cstring>

#include "core/zrdebug.h"

std::atomic<int32_t> Device_unregisteredFunctionCalls{0};

int Device_unregisteredFunction(...)
{
    printd("WARNING: Calling an unregistered device function!");
    printd("\n");
    Device_unregisteredFunctionCalls++;
    return 0;
}

// #start keeps the word as written in the list, so EMPTY gives 'E' and a NULL pointer, while a
// word with another first letter gives the typed default.
#define DEVICE_OP(ret, name, params, start) ret(*name) params = op_startValue<ret params>(#start[0] == 'E');
#include "device/device_ops.def"
#undef DEVICE_OP

const OpInfo deviceOpTable[DEVICE_OP_COUNT] = {
#define DEVICE_OP(ret, name, params, start)                                    \
    {#name, #start[0] == 'E', [] { return isBound(name); },                    \
     [] { name = op_startValue<ret params>(#start[0] == 'E'); }},
#include "device/device_ops.def"
#undef DEVICE_OP
};

const OpInfo* op_find(std::span<const OpInfo> table, const char* name)
{
    if (!name)
        return nullptr;
    for (const OpInfo& op : table)
        if (strcmp(op.name, name) == 0)
            return &op;
    return nullptr;
}

size_t op_countBound(std::span<const OpInfo> table)
{
    size_t n = 0;
    for (const OpInfo& op : table)
        n += op.bound() ? 1 : 0;
    return n;
}

void op_resetAll(std::span<const OpInfo> table)
{
    for (const OpInfo& op : table)
        op.reset();
}

const OpInfo* device_findOp(const char* name)
{
    return op_find(deviceOpTable, name);
}

size_t device_countBound(void)
{
    return op_countBound(deviceOpTable);
}

void device_table_reset(void)
{
    op_resetAll(deviceOpTable);
    Device_unregisteredFunctionCalls = 0;
}

void op_bindAll(std::span<const OpBinding> bindings)
{
    for (const OpBinding& b : bindings)
        b.bind(false);
}

// A row tests its slot when its turn comes, so of two rows for one free slot the first wins; in
// op_bindAll the last wins.
void op_bindWhereFree(std::span<const OpBinding> bindings)
{
    for (const OpBinding& b : bindings)
        b.bind(true);
}

int Device_default_getSourceIndex(DeviceRecord*)
{
    return 1;
}

void Device_registerMandatoryFunctions(void)
{
    static constexpr OpBinding mandatory[] = {
        OP_BIND(Device_getDefaultSourceIndex, Device_default_getSourceIndex),
        OP_BIND(Device_getSourceIndexMin, Device_default_getSourceIndex),
        OP_BIND(Device_getSourceIndexMax, Device_default_getSourceIndex),
    };
    op_bindWhereFree(mandatory);
}

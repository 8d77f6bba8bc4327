#include "device/device_table.h"

#include <cstring>

#include "core/zrdebug.h"

int Device_unregisteredFunctionCalls = 0;

int Device_unregisteredFunction(...)
{
    printd("WARNING: Calling an unregistered device function!");
    printd("\n");
    Device_unregisteredFunctionCalls++;
    return 0;
}

namespace {
template <typename F>
constexpr F* startValue(bool empty)
{
    return empty ? nullptr : &OpUnregistered<F>::call;
}
}  // namespace

#define DEVICE_OP(ret, name, params, start) ret(*name) params = startValue<ret params>(#start[0] == 'E');
#include "device/device_ops.def"
#undef DEVICE_OP

const OpInfo deviceOpTable[DEVICE_OP_COUNT] = {
#define DEVICE_OP(ret, name, params, start)                                    \
    {#name, #start[0] == 'E', [] { return isBound(name); },                    \
     [] { name = startValue<ret params>(#start[0] == 'E'); }},
#include "device/device_ops.def"
#undef DEVICE_OP
};

const OpInfo* device_findOp(const char* name)
{
    for (const OpInfo& op : deviceOpTable)
        if (strcmp(op.name, name) == 0)
            return &op;
    return nullptr;
}

size_t device_countBound(void)
{
    size_t n = 0;
    for (const OpInfo& op : deviceOpTable)
        n += op.bound() ? 1 : 0;
    return n;
}

void device_table_reset(void)
{
    for (const OpInfo& op : deviceOpTable)
        op.reset();
    Device_unregisteredFunctionCalls = 0;
}

void op_bindAll(std::span<const OpBinding> bindings)
{
    for (const OpBinding& b : bindings)
        b.bind(false);
}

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

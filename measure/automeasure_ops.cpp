// The slots of the measurement table and their name table. They sit below
// the SCPI engine, which calls them; the binder rows that name the engine's
// functions are in automeasure_table.cpp, with the engine.
#include "measure/automeasure_table.h"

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

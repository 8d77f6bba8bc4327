// The runners of the typed kinds: each reads its row's slots and calls its
// typed leaf handler with the unit.
#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"
#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_convert.h"
#include "remote/scpi/scpi_node.h"
#include "scpi_tree/scpi_tree.h"

namespace {

// The value a slot holds now (NULL for an absent slot).
template <typename F>
F slotValue(const Leaf& leaf, int place)
{
    const void* slot = leaf.typed.slot[place];
    return slot ? *static_cast<const F*>(slot) : nullptr;
}

// A number kind: the handler takes (get, min, max, set) behind the unit's
// arguments and the kind's extra argument, the row holds (get, set, min, max).
template <typename Kind, typename Handler, typename... Extra>
void number(TreeUnit& u, const Leaf& leaf, Handler handler, Extra... extra)
{
    using G = typename Kind::Getter;
    using S = typename Kind::Setter;
    handler(&u.error, u.mode, u.cursor, u.answer, u.size, &u.length, u.device, extra..., slotValue<G>(leaf, 0),
            slotValue<G>(leaf, 2), slotValue<G>(leaf, 3), slotValue<S>(leaf, 1));
}

// A switch kind: (is-enabled, enable, disable) in the row and the handler.
template <typename Op, typename Handler, typename... Extra>
void onOff(TreeUnit& u, const Leaf& leaf, Handler handler, Extra... extra)
{
    handler(&u.error, u.mode, u.cursor, u.answer, u.size, &u.length, u.device, extra..., slotValue<Op>(leaf, 0),
            slotValue<Op>(leaf, 1), slotValue<Op>(leaf, 2));
}

// The pulse width's "zero" mode: a setting of one parameter that converts
// to exactly 0 s goes to the setter as it is, so the limits do not raise it
// to the minimum width; the setter's result is not the row's. False when
// the typed handler is to do the whole work.
bool zeroWidth(TreeUnit& u, typed::Set<ZrTime*> set)
{
    if (!isBound(set))
        return false;
    // The count is looked at on a copy, so the typed handler reads the
    // unit's text as it came.
    char probe[1024];
    const char* text = u.cursor ? u.cursor : "";
    if (strlen(text) >= sizeof probe)
        return false;
    strcpy(probe, text);
    char* parameter = nullptr;
    if (_scpi_getParameters(probe, 1, &parameter) || !parameter)
        return false;
    char copy[256];  // longer text is cut
    snprintf(copy, sizeof copy, "%s", parameter);
    ZrTime seconds = 0.0;
    if (scpi_str2zr_time(copy, &seconds) || seconds != 0.0)
        return false;
    printd("scpi_parser(): [:SOUR]:PULM:INT:PWID|WIDT \"zero\" mode\n");
    set(u.device, &seconds);
    u.error = 0;
    return true;
}

}  // namespace

namespace typed {

void Double::run(TreeUnit& u, const Leaf& leaf)
{
    number<Double>(u, leaf, scpi_node_double);
}

void IndexDouble::run(TreeUnit& u, const Leaf& leaf)
{
    number<IndexDouble>(u, leaf, scpi_node_index_double, int(u.index));
}

void DblUnit::run(TreeUnit& u, const Leaf& leaf)
{
    number<DblUnit>(u, leaf, scpi_node_dblunit, static_cast<const ScpiUnitTable*>(leaf.arg.data));
}

void Float::run(TreeUnit& u, const Leaf& leaf)
{
    number<Float>(u, leaf, scpi_node_float);
}

void IndexFloat::run(TreeUnit& u, const Leaf& leaf)
{
    number<IndexFloat>(u, leaf, scpi_node_index_float, int(u.index));
}

void Int32::run(TreeUnit& u, const Leaf& leaf)
{
    number<Int32>(u, leaf, scpi_node_int32);
}

void Int::run(TreeUnit& u, const Leaf& leaf)
{
    number<Int>(u, leaf, scpi_node_int);
}

void Uint32::run(TreeUnit& u, const Leaf& leaf)
{
    number<Uint32>(u, leaf, scpi_node_uint32);
}

void IndexUint32::run(TreeUnit& u, const Leaf& leaf)
{
    number<IndexUint32>(u, leaf, scpi_node_index_uint32, int(u.index));
}

void Uint64::run(TreeUnit& u, const Leaf& leaf)
{
    number<Uint64>(u, leaf, scpi_node_uint64);
}

void Angle::run(TreeUnit& u, const Leaf& leaf)
{
    number<Angle>(u, leaf, scpi_node_angle);
}

void Time::run(TreeUnit& u, const Leaf& leaf)
{
    if ((leaf.quirks & QUIRK_ZERO_WIDTH) && !scpiListMode && u.mode == SCPI_MODE_COMMAND &&
        zeroWidth(u, slotValue<Setter>(leaf, 1)))
        return;
    number<Time>(u, leaf, scpi_node_time);
}

void Pow::run(TreeUnit& u, const Leaf& leaf)
{
    number<Pow>(u, leaf, scpi_node_pow, u.panelFlag);
}

void Freq::run(TreeUnit& u, const Leaf& leaf)
{
    number<Freq>(u, leaf, scpi_node_freq);
}

void Bool::run(TreeUnit& u, const Leaf& leaf)
{
    onOff<Get<int>>(u, leaf, scpi_node_bool);
}

void IndexBool::run(TreeUnit& u, const Leaf& leaf)
{
    onOff<IndexGet<int>>(u, leaf, scpi_node_index_bool, int(u.index));
}

void String::run(TreeUnit& u, const Leaf& leaf)
{
    using R = Row;
    scpi_node_string(&u.error, u.mode, u.cursor, u.answer, u.size, &u.length, u.device,
                     slotValue<typename SlotAt<0, R>::Type>(leaf, 0), slotValue<typename SlotAt<1, R>::Type>(leaf, 1));
}

}  // namespace typed

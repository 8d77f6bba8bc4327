// Recording fake of the board operations the device model calls: every
// operation of the boards' lists (hw/analyser/*_ops.def) and the controller
// board's and function output's, defined here in place of hw/analyser and
// hw/source, so the device model's tests do not depend on the boards' code.
//
// A call appends one line to the log of the device table's fakes
// (tests/support/op_fakes.h), so board calls and faked device slots show in
// one order: the name, then the arguments, the analog or synthesiser record
// as "A" or "B" (by its address in the device record), the digitiser and
// DUT-supply records left out, the device's status registers as "status",
// its supply calibration as "supply", everything else as the slot fakes
// show it:
//
//     "TOLV_ALG_init(A, 0, 0)", "TOLV_ADFPGA_init(status, 3)",
//     "TOLV_ALG_setDUTAttenuationIndex(B, 2, 6)", "ZRCONT_ioupdate()"
//
// A call returns what the test scripted for the operation, else the
// stand-ins' result where they state one (the 900 kHz minimum, the -241 of
// what a board lacks, a locked reference ...), else zero. The init
// operations keep the version in the record, as the boards do; the gain
// list is written. A handler replaces the result and sees the arguments
// (outputs included):
//
//     boardFake_setResult(TOLV_ALG_getDutPowerAdcValue, -200);
//     boardFake_on(TOLV_ALG_setDUTAttenuationIndex, [](AnalogBoard*, int index, uint32_t) {
//         return index == 3 ? -224 : 0;
//     });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "tests/support/op_fakes.h"

// Scripted results and handlers back to none (the log is op_fakes').
void boardFake_reset(void);
// The controller board's temperature reading.
extern float boardFake_controllerTemperature;

// ---- internals of the scripting, keyed by the operation's address
struct BoardScript {
    bool hasResult = false;
    FakeResult result{};
    std::shared_ptr<void> handler;  // std::function of the operation's signature
};
BoardScript& boardFake_script(const void* op);

template <typename R, typename... A, typename V>
void boardFake_setResult(R (*op)(A...), V value)
{
    static_assert(std::is_convertible_v<V, R> || std::is_pointer_v<V>, "the result must fit the operation");
    BoardScript& s = boardFake_script(reinterpret_cast<const void*>(op));
    s.hasResult = true;
    s.result = fake_resultOf(value);
}

template <typename R, typename... A, typename F>
void boardFake_on(R (*op)(A...), F&& handler)
{
    boardFake_script(reinterpret_cast<const void*>(op)).handler =
        std::make_shared<std::function<R(A...)>>(std::forward<F>(handler));
}

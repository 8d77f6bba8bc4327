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
//
// Besides the answers the fake keeps what the counter and the triggered
// capture see, and runs the VCO calibration's flag protocol:
//
//     boardFake_counter.dutHz = 5.013e9;     // counts from the LOs last tuned and the dividers last set
//     boardFake_addCapture(streamA, streamB);  // the next triggered capture's samples
//     boardFake_vco.hold = true;             // the calibration waits at its latch
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "tests/support/op_fakes.h"

// Scripted results and handlers back to none, the counter, captures and
// VCO calibration to their start (the log is op_fakes').
void boardFake_reset(void);
// The controller board's temperature reading.
extern float boardFake_controllerTemperature;

// A test double of what the digitiser's two-channel counter counts (not a
// simulated DUT): on each channel the DUT's beat with its synthesiser's LO
// while that synthesiser's RF is on, else the DUT itself, divided by the
// analog board's counter divider. No DUT (0 Hz) counts 0.
struct BoardFakeCounter {
    double dutHz = 0;
    double loHz[2] = {};    // A, B: the last frequency planned
    bool rfOn[2] = {};      // A, B: the synthesiser's RF
    int divider[2] = {64, 64};  // A, B: as TOLV_ALG_setCounter leaves it (64 until set)
};
extern BoardFakeCounter boardFake_counter;

// The triggered capture (FVST): each start of a channel's transfer takes
// that channel's stream of the next capture (the last one again when none
// is left); the handlers copy from it.
void boardFake_addCapture(std::vector<float> streamA, std::vector<float> streamB);
// How many transfers of channel A have started.
int boardFake_capturesTaken(void);

// The VCO calibration of a generation-4 board: clears successful, sets
// completion to atLatch, waits at its latch while hold is set, then winds
// down on a stop request or ends with completion at end, successful 1 and
// running 0. Other boards answer -241 and leave the status alone.
struct BoardFakeVco {
    bool hold = false;
    double atLatch = 37.9;
    double end = 100.0;
};
extern BoardFakeVco boardFake_vco;
// Waits (with the tests' deadline) until a calibration waits at the latch.
bool boardFake_vcoWaitAtLatch(void);
// Lets a held calibration go on, and waits until it has returned.
bool boardFake_vcoRelease(void);

// Every wait of the fake clock from now on as "wait(<microseconds>)" in the
// log; the clock is made the fake one (boardFake_reset ends both).
void boardFake_logWaits(void);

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

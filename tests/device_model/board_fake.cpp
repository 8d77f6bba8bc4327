/*
 * Stands in for the analyser boards, the controller board and the function output, so that device
 * code runs in tests without hardware. Each listed operation expands to a function that hands its
 * arguments to boardCall, which logs the call, applies its effect on the fake's state, then
 * answers from a test's script, the fake's own behaviour or a default, in that order. Divider, LO
 * and RF calls thereby shape later counter read-outs, while queued captures feed the stream
 * handlers. boardFake_reset puts scripts, counter, captures, VCO settings and clock back between
 * tests; it leaves the call log and the board versions alone.
 */
#include "tests/device_model/board_fake.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "device/device.h"
#include "device/device_config.h"
#include "hw/analyser/tolv_adfpga.h"
#include "hw/analyser/tolv_alg.h"
#include "hw/analyser/tolv_dut_supply.h"
#include "hw/analyser/tolv_is.h"
#include "hw/analyser/tolv_is6g.h"
#include "hw/source/funcout.h"
#include "hw/source/zrcont.h"
#include "platform/clock.h"
#include "tests/support/deadline.h"

float boardFake_controllerTemperature = 25.0f;
// Shared by tests and effects: a test may preset any field, but a later setCounter, setFrequency
// or RF call from the device code overwrites it.
BoardFakeCounter boardFake_counter;
BoardFakeVco boardFake_vco;

namespace {

std::mutex scriptsMutex;
// Keyed by the operation's function address, the same key boardCall derives from its op argument.
std::map<const void*, BoardScript> scripts;

// Where the stand-ins state a result other than zero.
struct Default {
    const char* name;
    FakeResult result;
};
// Fills both number fields, so the value comes out right whether the operation returns an integer
// type or a floating one.
constexpr FakeResult integer(int64_t v)
{
    return FakeResult{.integer = v, .real = double(v)};
}
// The names are matched as whole text, so an entry has to spell the operation exactly; without a
// match the operation answers zero.
const Default DEFAULTS[] = {
    {"TOLV_ALG_getFrequencyMin", integer(900'000)},
    {"TOLV_ALG_getFrequencyMax", integer(43'000'000'000)},
    {"TOLV_ALG_getCounter", integer(64)},
    {"TOLV_ALG_getOffsetAdcValue", integer(-241)},
    {"TOLV_ALG_setRefExternalAttAMP", integer(-241)},
    {"TOLV_ALG_setPrescalerThresholdFrequency", integer(-241)},
    {"TOLV_ALG_enableFMDiscriminator", integer(-241)},
    {"TOLV_ALG_disableFMDiscriminator", integer(-241)},
    {"TOLV_ALG_isPreamplifierIndexEnabled", integer(0)},
    {"TOLV_IS_2A_setInternalReference10MhzX100", integer(-241)},
    {"TOLV_IS_2A_setInternalReference1Ghz", integer(-241)},
    {"TOLV_IS_getOCXOType", integer(1)},
    {"TOLV_IS_isInternalReferenceReady", integer(1)},
    {"TOLV_IS_isRefOut100MegAvailable", integer(1)},
    {"TOLV_IS_getBoardTemp", integer(-1)},
    {"TOLV_IS_getIF", integer(-1)},
    {"TOLV_IS_getLO1Frequency", integer(-1)},
    {"TOLV_ADFPGA_isRefLocked", integer(1)},
};

FakeResult defaultOf(std::string_view name)
{
    for (const Default& d : DEFAULTS)
        if (name == d.name)
            return d.result;
    return FakeResult{};
}

// Converts the one stored result to the operation's return type. The constexpr chain compiles just
// the branch that fits R, which is needed because no single cast serves void, structures, pointers
// and numbers alike.
template <typename R>
R resultAs(const FakeResult& r)
{
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_same_v<R, ZrFrequency>) {
        return ZrFrequency{r.integer, 0};
    } else if constexpr (std::is_pointer_v<R>) {
        return static_cast<R>(const_cast<void*>(r.pointer));
    } else if constexpr (std::is_floating_point_v<R>) {
        return R(r.real);
    } else {
        return R(r.integer);
    }
}

// ---- the log line: records by their place in the device record
const char* boardName(const void* record, const void* a, const void* b)
{
    return record == a ? "A" : record == b ? "B" : "?";
}

// Appends one argument to the log line. Records are logged by their place in the device record,
// since raw addresses would differ between runs and tests compare whole strings. False means
// nothing was written, and boardCall then leaves out the comma as well.
template <typename T>
bool argument(std::string& line, T value)
{
    if constexpr (std::is_same_v<T, AnalogBoard*>) {
        line += boardName(value, &device.algA, &device.algB);
    } else if constexpr (std::is_same_v<T, SynthBoard*>) {
        line += boardName(value, &device.synthBoardA, &device.synthBoardB);
    } else if constexpr (std::is_same_v<T, DigitizerBoard*> || std::is_same_v<T, DutSupply*>) {
        return false;  // one of each: the name says which
    } else if constexpr (std::is_same_v<T, StatusRegister*>) {
        // Any register inside the block counts, not just its first: the test runs from the block's
        // start up to, but not including, the address just past it.
        const void* block = &device.statusRegisters;
        const bool inBlock = value >= block && static_cast<const void*>(value) <
                                                    static_cast<const void*>(&device.statusRegisters + 1);
        line += inBlock ? "status" : "ptr";
    } else if constexpr (std::is_same_v<T, SupplyCalibration*>) {
        line += value == &device.calibration.supply ? "supply" : "ptr";
    } else {
        fake_formatArgument(line, value);
    }
    return true;
}

// ---- what a board does besides answering
template <typename... A>
void effect(std::string_view, A...)
{
}
// The overloads are picked by exact parameter types: an operation whose types differ, even int
// against uint32_t, falls to the empty template above. Several operations can share one signature,
// hence the name test inside each. A new overload must stand above boardCall, or its template will
// not find it.
void effect(std::string_view name, AnalogBoard* board, int, uint32_t version)
{
    if (name == "TOLV_ALG_init")
        board->version = version;
}
void effect(std::string_view name, SynthBoard* board, uint32_t, uint32_t version)
{
    if (name == "TOLV_IS_init")
        board->version = version;
}
void effect(std::string_view name, DigitizerBoard* board, StatusRegister*, uint32_t version)
{
    if (name == "TOLV_ADFPGA_init")
        board->version = version;
}
void effect(std::string_view name, AnalogBoard*, char* text)
{
    if (name == "TOLV_ALG_getIFGainList")
        strcpy(text, "0,10,20,30,40,50");
}

// ---- the counter's test double
int channelOf(const AnalogBoard* board)
{
    // Whatever is not the device's board B counts as channel 0.
    return board == &device.algB ? 1 : 0;
}
int channelOf(const SynthBoard* board)
{
    return board == &device.synthBoardB ? 1 : 0;
}

// What the counter of one channel reads: the DUT itself with RF off, its distance from the LO with
// RF on, divided by the channel's divider. A DUT at 5.013 GHz with the LO at 5 GHz and divider 32
// gives 13 MHz / 32 = 406,250. The absolute value hides the side of the LO, so the code under test
// has to work it out from two channels.
ZrFrequency counted(int channel)
{
    const BoardFakeCounter& c = boardFake_counter;
    if (c.dutHz <= 0)
        return ZrFrequency{};
    const double seen = c.rfOn[channel] ? std::fabs(c.dutHz - c.loHz[channel]) : c.dutHz;
    return ZrFrequency{int64_t(std::llround(seen / c.divider[channel])), 0};
}

double hertz(const ZrFrequency* f)
{
    double hz = 0;
    zrfreq2double(f, &hz);
    return hz;
}

// The analog boards' DUT frequency, which the mixer frequency follows.
ZrFrequency algFrequency[2];

void effect(std::string_view name, AnalogBoard* board, ZrFrequency f)
{
    if (name == "TOLV_ALG_setFrequency")
        algFrequency[channelOf(board)] = f;
}
void effect(std::string_view name, AnalogBoard* board, uint32_t value)
{
    // Held within 1 to 32: a request for 256 counts as 32, and 0 becomes 1, which keeps the
    // division in counted defined.
    if (name == "TOLV_ALG_setCounter")
        boardFake_counter.divider[channelOf(board)] = int(std::clamp<uint32_t>(value, 1, 32));
}
void effect(std::string_view name, SynthBoard* board, const ZrFrequency* f, int)
{
    if (name == "TOLV_IS_setFrequency" || name == "TOLV_IS_setFRACFrequency")
        boardFake_counter.loHz[channelOf(board)] = hertz(f);
}
void effect(std::string_view name, SynthBoard* board)
{
    if (name == "TOLV_IS_2A_enableRf")
        boardFake_counter.rfOn[channelOf(board)] = true;
    else if (name == "TOLV_IS_2A_disableRf" || name == "TOLV_IS_2A_disableRfAllBands" ||
             name == "TOLV_IS_3A_fastPowerDown")
        boardFake_counter.rfOn[channelOf(board)] = false;
}
// Runs before any script is looked up, so a scripted handler can still overwrite both counts.
void effect(std::string_view name, DigitizerBoard*, ZrFrequency* a, ZrFrequency* b)
{
    if (name == "TOLV_ADFPGA_countFrequencyAdc") {
        *a = counted(0);
        *b = counted(1);
    }
}
void effect(std::string_view name, DigitizerBoard*, ZrFrequency* count)
{
    if (name == "TOLV_ADFPGA_countFrequency")
        *count = counted(0);
}

// ---- the triggered capture
std::mutex captureMutex;
std::vector<std::pair<std::vector<float>, std::vector<float>>> captures;
// Index of the capture each channel is reading; -1 means none begun, so the first start lands on
// index 0.
int captureAt[2] = {-1, -1};
int capturesTakenA = 0;

// Copies the next piece of a channel's stream and returns its size in bytes; 0 marks the end or an
// empty queue. Room and offset are bytes, so 96,000 samples end at offset 384,000.
int transfer(int channel, int room, unsigned offset, char* out)
{
    std::lock_guard<std::mutex> lock(captureMutex);
    if (captures.empty())
        return 0;
    // Offset 0 begins a new capture, and the two channels advance separately. Past the end of the
    // queue the last capture repeats: with three queued, a fourth start reads the third again.
    // Starts on channel A alone are counted, so reading both streams counts as one capture.
    if (offset == 0) {
        captureAt[channel] = std::min(captureAt[channel] + 1, int(captures.size()) - 1);
        if (channel == 0)
            ++capturesTakenA;
    }
    const auto& capture = captures[size_t(std::max(captureAt[channel], 0))];
    const std::vector<float>& stream = channel == 0 ? capture.first : capture.second;
    const size_t bytes = stream.size() * sizeof(float);
    if (room <= 0 || offset >= bytes)
        return 0;
    const size_t n = std::min(bytes - offset, size_t(room));
    memcpy(out, reinterpret_cast<const char*>(stream.data()) + offset, n);
    return int(n);
}

// ---- the VCO calibration's run and its latch
std::mutex vcoMutex;
std::condition_variable vcoChanged;
bool vcoAtLatch = false;
int vcoActive = 0;

void withStatus(VcoCalibrationStatus* status, const std::function<void(VcoCalibrationStatus&)>& change)
{
    pthread_mutex_lock(&status->mutex);
    change(*status);
    pthread_mutex_unlock(&status->mutex);
}

// Plays a calibration run in the caller's thread, stopping at a latch where a test can inspect it
// or request a stop. The status mutex and vcoMutex are never held together, so a test may lock the
// status while the run waits.
int vcoCalibration(VcoCalibrationStatus* status)
{
    if (!device_config_usesTOLV_IS_4x())
        return -241;
    {
        std::lock_guard<std::mutex> lock(vcoMutex);
        ++vcoActive;
    }
    withStatus(status, [](VcoCalibrationStatus& s) {
        s.successful = 0;
        s.completion = boardFake_vco.atLatch;
    });
    {
        std::unique_lock<std::mutex> lock(vcoMutex);
        vcoAtLatch = true;
        vcoChanged.notify_all();
        // The time limit lets the run go on even if no test releases it, so a failing test does
        // not hang.
        vcoChanged.wait_for(lock, TEST_WAIT_LIMIT, [] { return !boardFake_vco.hold; });
        vcoAtLatch = false;
    }
    withStatus(status, [](VcoCalibrationStatus& s) {
        // A stop leaves successful at 0 and completion at its latch value, and clears the request
        // so that it does not stop the next run.
        if (s.stopRequested) {
            s.running = 0;
            s.stopRequested = 0;
            return;
        }
        s.completion = boardFake_vco.end;
        s.successful = 1;
        s.running = 0;
    });
    // Counted down last, after the final status write: once boardFake_vcoRelease sees zero, no run
    // touches its status any more.
    std::lock_guard<std::mutex> lock(vcoMutex);
    --vcoActive;
    vcoChanged.notify_all();
    return 0;
}

// What an operation answers of itself when no test scripted it.
template <typename... A>
std::optional<FakeResult> natural(std::string_view, A...)
{
    return std::nullopt;
}
// An empty optional passes the call on to the default table.
std::optional<FakeResult> natural(std::string_view name, AnalogBoard* board)
{
    if (name == "TOLV_ALG_getCounter")
        return integer(boardFake_counter.divider[channelOf(board)]);
    if (name == "TOLV_ALG_getFrequencyMixer")
        return integer(algFrequency[channelOf(board)].integer);
    return std::nullopt;
}
std::optional<FakeResult> natural(std::string_view name, DigitizerBoard*, int room, unsigned offset, char* out)
{
    if (name == "TOLV_ADFPGA_fvstAHandler")
        return integer(transfer(0, room, offset, out));
    if (name == "TOLV_ADFPGA_fvstBHandler")
        return integer(transfer(1, room, offset, out));
    return std::nullopt;
}
std::optional<FakeResult> natural(std::string_view name, SynthBoard*, VcoCalibrationStatus* status)
{
    if (name == "TOLV_IS_createVcoCalibration")
        return integer(vcoCalibration(status));
    return std::nullopt;
}

// The common path of the listed operations. The effect comes before the script, so a scripted
// setter still moves the fake's state; natural answers come after it, so a scripted stream handler
// uses up no capture.
template <typename R, typename... A>
R boardCall(R (*op)(A...), const char* name, A... a)
{
    std::string line = name;
    line += '(';
    bool first = true;
    (
        [&] {
            std::string piece;
            if (argument(piece, a)) {
                line += first ? "" : ", ";
                line += piece;
                first = false;
            }
        }(),
        ...);
    line += ')';
    fake_log(line);
    effect(name, a...);

    BoardScript script;
    {
        // The script is copied under the lock and run outside it, so a handler may block or call
        // further board operations without deadlock.
        std::lock_guard<std::mutex> lock(scriptsMutex);
        auto it = scripts.find(reinterpret_cast<const void*>(op));
        if (it != scripts.end())
            script = it->second;
    }
    if (script.handler)
        return (*static_cast<std::function<R(A...)>*>(script.handler.get()))(a...);
    if (script.hasResult)
        return resultAs<R>(script.result);
    if (std::optional<FakeResult> own = natural(name, a...))
        return resultAs<R>(*own);
    return resultAs<R>(defaultOf(name));
}

}  // namespace

// Creates the entry on first use. The reference outlives the lock because map nodes do not move,
// but boardFake_reset ends it. An entry with neither handler nor result acts as unscripted.
BoardScript& boardFake_script(const void* op)
{
    std::lock_guard<std::mutex> lock(scriptsMutex);
    return scripts[op];
}

void boardFake_reset(void)
{
    // Comes first, so that a run held at the latch finishes with its own test's settings before
    // they are replaced.
    boardFake_vcoRelease();
    {
        std::lock_guard<std::mutex> lock(scriptsMutex);
        scripts.clear();
    }
    boardFake_controllerTemperature = 25.0f;
    boardFake_counter = BoardFakeCounter{};
    algFrequency[0] = algFrequency[1] = ZrFrequency{};
    boardFake_vco = BoardFakeVco{};
    {
        std::lock_guard<std::mutex> lock(captureMutex);
        captures.clear();
        captureAt[0] = captureAt[1] = -1;
        capturesTakenA = 0;
    }
    platform_clock_setFakeSleepHook(nullptr);
    platform_clock_setFake(false);
}

void boardFake_addCapture(std::vector<float> streamA, std::vector<float> streamB)
{
    std::lock_guard<std::mutex> lock(captureMutex);
    captures.emplace_back(std::move(streamA), std::move(streamB));
}

int boardFake_capturesTaken(void)
{
    std::lock_guard<std::mutex> lock(captureMutex);
    return capturesTakenA;
}

// False when no run reaches the latch within the time limit.
bool boardFake_vcoWaitAtLatch(void)
{
    std::unique_lock<std::mutex> lock(vcoMutex);
    return vcoChanged.wait_for(lock, TEST_WAIT_LIMIT, [] { return vcoAtLatch; });
}

// Opens the latch and waits for the runs to end; true at once if none is active. The latch stays
// open until a test sets hold again.
bool boardFake_vcoRelease(void)
{
    std::unique_lock<std::mutex> lock(vcoMutex);
    boardFake_vco.hold = false;
    vcoChanged.notify_all();
    return vcoChanged.wait_for(lock, TEST_WAIT_LIMIT, [] { return vcoActive == 0; });
}

void boardFake_logWaits(void)
{
    platform_clock_setFake(true);
    // The hook receives nanoseconds and logs whole microseconds: 5,000,000 ns appears as
    // wait(5000).
    platform_clock_setFakeSleepHook([](int64_t ns) { fake_log("wait(" + std::to_string(ns / 1000) + ")"); });
}

// ---- every listed board operation, with generated parameter names
#define BF_COUNT(...) BF_COUNT_(__VA_ARGS__, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define BF_COUNT_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, n, ...) n
// The extra level expands BF_COUNT to its number before ## pastes it.
#define BF_CAT(a, b) BF_CAT_(a, b)
#define BF_CAT_(a, b) a##b
#define BF_P1(t1) t1 a1
#define BF_P2(t1, t2) BF_P1(t1), t2 a2
#define BF_P3(t1, t2, t3) BF_P2(t1, t2), t3 a3
#define BF_P4(t1, t2, t3, t4) BF_P3(t1, t2, t3), t4 a4
#define BF_P5(t1, t2, t3, t4, t5) BF_P4(t1, t2, t3, t4), t5 a5
#define BF_P6(t1, t2, t3, t4, t5, t6) BF_P5(t1, t2, t3, t4, t5), t6 a6
// Sizes 7 to 10 have no macro, so an operation with that many parameters needs its BF_P and BF_A
// added first.
#define BF_P11(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11) \
    BF_P6(t1, t2, t3, t4, t5, t6), t7 a7, t8 a8, t9 a9, t10 a10, t11 a11
#define BF_A1 a1
#define BF_A2 BF_A1, a2
#define BF_A3 BF_A2, a3
#define BF_A4 BF_A3, a4
#define BF_A5 BF_A4, a5
#define BF_A6 BF_A5, a6
#define BF_A11 BF_A6, a7, a8, a9, a10, a11
#define BF_PARAMS(...) BF_CAT(BF_P, BF_COUNT(__VA_ARGS__))(__VA_ARGS__)
#define BF_ARGS(...) BF_CAT(BF_A, BF_COUNT(__VA_ARGS__))
// The parameter types arrive in their own parentheses, which serve as the macro call's. With
// (AnalogBoard*, int) the function takes AnalogBoard* a1, int a2 and passes a1, a2 on.
#define BOARD_OP(ret, name, params)                 \
    ret name(BF_PARAMS params)                      \
    {                                               \
        return boardCall(&name, #name, BF_ARGS params); \
    }
#include "hw/analyser/tolv_adfpga_ops.def"
#include "hw/analyser/tolv_alg_ops.def"
#include "hw/analyser/tolv_dut_supply_ops.def"
#include "hw/analyser/tolv_is6g_ops.def"
#include "hw/analyser/tolv_is_ops.def"
#undef BOARD_OP

// The registration of the calibration's pulse-threshold lookup: no board
// here calls it back.
void TOLV_ALG_setPowerCalLookup(AlgPowerCalLookup)
{
}

// The digitiser's status seam: no digitiser here sets a bit.
void TOLV_ADFPGA_setStatusRegisterOps(TolvStatusChange, TolvStatusChange, TolvStatusRead)
{
}

// The supply's calibration lock: no supply here reads its entries.
void TOLV_DUT_SUPPLY_setCalibrationMutex(std::recursive_mutex*)
{
}

// ---- the controller board and the function output
namespace {
// Controller calls log by hand and bypass boardCall, so boardFake_script does not reach them. Nor
// do these two touch the counter's rfOn, which follows the synthesiser board's calls.
int fakeEnableRF(ZrcontBoard*)
{
    fake_log("ZRCONT_enableRF()");
    return 0;
}
int fakeDisableRF(ZrcontBoard*)
{
    fake_log("ZRCONT_disableRF()");
    return 0;
}
}  // namespace

// Function pointers rather than functions, so they can be redirected at run time.
int (*ZRCONT_enableRF)(ZrcontBoard* board) = fakeEnableRF;
int (*ZRCONT_disableRF)(ZrcontBoard* board) = fakeDisableRF;

void ZRCONT_init(ZrcontBoard*, PulsemodState*)
{
    fake_log("ZRCONT_init()");
}

void ZRCONT_printInfo(ZrcontBoard*)
{
    fake_log("ZRCONT_printInfo()");
}

float ZRCONT_getTemperature(ZrcontBoard*)
{
    fake_log("ZRCONT_getTemperature()");
    return boardFake_controllerTemperature;
}

int ZRCONT_ioupdate(void)
{
    fake_log("ZRCONT_ioupdate()");
    return 0;
}

int ZRCONT_ioupdateTrigger(int withTrigger)
{
    fake_log("ZRCONT_ioupdateTrigger(" + std::to_string(withTrigger) + ")");
    return 0;
}

void Funcout_init(DeviceRecord*)
{
    fake_log("Funcout_init()");
}

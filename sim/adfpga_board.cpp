#include "sim/adfpga_board.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/instrument_paths.h"
#include "sim/adfpga_core.h"
#include "sim/adfpga_streams.h"
#include "sim/bus.h"
#include "sim/dut_model.h"
#include "sim/instrument.h"
#include "sim/model_text.h"
#include "sim/ssc_device.h"

namespace {
constexpr uint8_t kControl = 0xF8;
constexpr uint8_t kClock = 0xF9;
constexpr uint8_t kAdcs = 0xFA;
constexpr uint8_t kFlashTx = 0xFC;
constexpr uint8_t kFlashRx = 0xFD;

// Control register bits.
constexpr uint32_t kAdf4002Select = 1u << 0;
constexpr uint32_t kFlashLink = 1u << 3;
constexpr uint32_t kFpgaReset = 1u << 4;
constexpr uint32_t kAdcA = 1u << 13;
constexpr uint32_t kAdcB = 1u << 14;
constexpr uint32_t kRefExternal = 1u << 16;
constexpr uint32_t kLtc6950Write = 1u << 21;
// Status bits.
constexpr uint32_t kConfigured = 1u << 1;
constexpr uint32_t kLocked = 1u << 3;
constexpr uint32_t kSoftcore = 1u << 4;
constexpr uint32_t kForceable = 1u << 2 | 1u << 5;

constexpr double kInternalHz = 10e6;
constexpr double kLockHz = 10e6;
constexpr int kLtcRegisters = 23;
constexpr size_t kBootProbe = 256;
constexpr uint32_t kGen1Softcore = 0x410000;
constexpr uint32_t kGen2Softcore = 0x1300000;
constexpr size_t kStreamChunk = 4096;  // words

struct Adc {
    uint8_t pendingTest = 0, pendingOutput = 0;
    uint8_t test = 0, output = 0;
    uint8_t resetOutput = 0;
    int frames = 0;
};

using Lock = std::lock_guard<std::mutex>;
}  // namespace

struct SimAdfpga {
    std::mutex mutex;
    int generation = 2;
    uint32_t control = 0;
    SimFlash* flash[2] = {nullptr, nullptr};

    // The analyser's synthesiser feeds its 100 MHz reference output to the
    // external input; a setting takes it away or puts 10 MHz there.
    SimReference external = SimReference::Ref100MHz;
    int64_t settleNs = 5'000'000;
    uint32_t forced = 0;
    int64_t bootNs = 0;
    double temperature = 45.67;
    SimAdcSource source = nullptr;
    void* sourceUser = nullptr;

    // LTC6950
    std::vector<uint8_t> ltc;
    int64_t settleFrom = 0;
    // ADF4002
    uint32_t R = 0, N = 0, function = 0;
    // ADCs: A and B (generation 1: the AD9268 in A)
    Adc adc[2];

    // FPGA
    bool inReset = false;
    bool configured = false, started = false;
    int64_t bootDoneNs = 0;
    uint32_t divider = 1;

    // frames in progress, one per slave group
    std::vector<uint8_t> written[3];
    int reads[3] = {};
    SimFlash* flashFrame = nullptr;

    std::vector<std::string> anomalies;
};

namespace {
SimAdfpga* attachedBoard = nullptr;

__attribute__((format(printf, 2, 3))) void anomaly(SimAdfpga* b, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    b->anomalies.push_back("digitiser board: " + sim_vformat(format, ap));
    va_end(ap);
}

double referenceHz(const SimAdfpga* b)
{
    if (!(b->control & kRefExternal))
        return kInternalHz;
    switch (b->external) {
    case SimReference::Ref10MHz:
        return 10e6;
    case SimReference::Ref100MHz:
        return 100e6;
    default:
        return 0.0;
    }
}

bool locked(const SimAdfpga* b)
{
    if (b->generation == 1) {
        const bool running = !(b->function & 0x8) && !(b->function & 0x4) && ((b->function >> 4) & 7) == 1;
        return running && b->R == 2 && b->N == 25 && referenceHz(b) == kLockHz;
    }
    if (b->ltc.empty())
        return false;
    uint32_t R = uint32_t(b->ltc[7] & 3) << 8 | b->ltc[8];
    return R != 0 && referenceHz(b) / R == kLockHz && platform_clock_ns() >= b->settleFrom + b->settleNs;
}

uint32_t statusValue(const SimAdfpga* b)
{
    uint32_t s = b->forced;
    if (locked(b))
        s |= kLocked;
    if (b->generation == 2 && !b->inReset && platform_clock_ns() >= b->bootDoneNs) {
        if (b->configured)
            s |= kConfigured;
        if (b->started)
            s |= kSoftcore;
    }
    return s;
}

// The flash on the CPU's slaves, and the one the FPGA boots from.
SimFlash* cpuFlash(const SimAdfpga* b)
{
    return b->flash[(b->control & kFlashLink) ? 0 : 1];
}

SimFlash* fpgaFlash(const SimAdfpga* b)
{
    return b->flash[(b->control & kFlashLink) ? 1 : 0];
}

// What the soft core may do after a change of the control register.
enum class Fpga { Unchanged, Stopped, Booted };

// Boots from the FPGA's flash (under the board's lock); the soft core is
// told afterwards (applyFpga), outside it.
Fpga boot(SimAdfpga* b)
{
    SimFlash* f = fpgaFlash(b);
    const uint32_t softcore = b->generation == 1 ? kGen1Softcore : kGen2Softcore;
    b->inReset = false;
    b->configured = !simFlash_blank(f, 0, kBootProbe);
    b->started = b->configured && !simFlash_blank(f, softcore, kBootProbe);
    b->bootDoneNs = platform_clock_ns() + b->bootNs;
    b->divider = 1;
    return Fpga::Booted;
}

void applyFpga(SimAdfpga* b, Fpga change)
{
    bool started;
    int64_t from;
    {
        Lock lock(b->mutex);
        started = b->started;
        from = b->bootDoneNs;
    }
    if (change == Fpga::Stopped) {
        adfpga_core_setRunning(false);
        adfpga_core_setHeldInReset(true);
    } else if (change == Fpga::Booted) {
        adfpga_core_setHeldInReset(false);
        adfpga_core_boot();
        adfpgaStreams_boot();
        adfpga_core_setRunning(started, from);
    }
}

Fpga setControl(SimAdfpga* b, uint32_t value)
{
    const uint32_t old = b->control;
    b->control = value;
    if ((old ^ value) & kRefExternal)
        b->settleFrom = platform_clock_ns();
    if (!(old & kFpgaReset) && (value & kFpgaReset)) {
        b->inReset = true;
        return Fpga::Stopped;
    }
    if ((old & kFpgaReset) && !(value & kFpgaReset))
        return boot(b);
    return Fpga::Unchanged;
}

// ---- the three register slaves: bytes collected, acted on at the end

enum Group { kGroupControl, kGroupClock, kGroupAdcs };

template <int G>
void groupBegin(void* chip, uint8_t)
{
    auto* b = static_cast<SimAdfpga*>(chip);
    Lock lock(b->mutex);
    b->written[G].clear();
    b->reads[G] = 0;
}

template <int G>
uint8_t groupByte(void* chip, uint8_t mosi, bool read)
{
    auto* b = static_cast<SimAdfpga*>(chip);
    Lock lock(b->mutex);
    if (!read) {
        b->written[G].push_back(mosi);
        return 0;
    }
    b->reads[G]++;
    return G == kGroupControl ? uint8_t(statusValue(b) << 1) : 0x00;
}

void controlEnd(void* chip)
{
    auto* b = static_cast<SimAdfpga*>(chip);
    Fpga change = Fpga::Unchanged;
    {
        Lock lock(b->mutex);
        const std::vector<uint8_t>& w = b->written[kGroupControl];
        if (b->reads[kGroupControl] && !w.empty())
            anomaly(b, "control register frame with writes and reads");
        else if (b->reads[kGroupControl] && b->reads[kGroupControl] != 1)
            anomaly(b, "status read of %d bytes", b->reads[kGroupControl]);
        else if (!w.empty() && w.size() != 3)
            anomaly(b, "control register write of %u bytes", unsigned(w.size()));
        else if (w.size() == 3)
            change = setControl(b, uint32_t(w[0]) << 16 | uint32_t(w[1]) << 8 | w[2]);
    }
    applyFpga(b, change);
}

void clockEnd(void* chip)
{
    auto* b = static_cast<SimAdfpga*>(chip);
    Lock lock(b->mutex);
    const std::vector<uint8_t>& w = b->written[kGroupClock];
    if (b->reads[kGroupClock]) {
        anomaly(b, "read on the clock slave");
        return;
    }
    if (b->generation == 1) {
        if (!(b->control & kAdf4002Select))
            return;  // the AD9512: nothing of it is read back
        if (w.size() != 3) {
            anomaly(b, "ADF4002 latch of %u bytes", unsigned(w.size()));
            return;
        }
        uint32_t latch = uint32_t(w[0]) << 16 | uint32_t(w[1]) << 8 | w[2];
        switch (latch & 3) {
        case 0:
            b->R = (latch >> 2) & 0x3FFF;
            break;
        case 1:
            b->N = (latch >> 8) & 0x1FFF;
            break;
        default:  // function and initialisation latches
            b->function = latch;
            break;
        }
        return;
    }
    if (b->control & kLtc6950Write) {
        anomaly(b, "LTC6950 frame while control bit 21 is set");
        return;
    }
    if (w.size() != kLtcRegisters + 1 || w[0] != 0x00) {
        anomaly(b, "LTC6950 frame of %u bytes", unsigned(w.size()));
        return;
    }
    b->ltc.assign(w.begin() + 1, w.end());
    b->settleFrom = platform_clock_ns();
}

void adcWrite(SimAdfpga* b, Adc& adc, uint16_t address, uint8_t data)
{
    adc.frames++;
    switch (address) {
    case 0x00:
        if (data & 0x24) {  // soft reset
            adc.pendingTest = adc.test = 0;
            adc.pendingOutput = adc.output = adc.resetOutput;
        }
        break;
    case 0x0D:
        adc.pendingTest = data;
        break;
    case 0x14:
        adc.pendingOutput = data;
        break;
    case 0xFF:
        if (data & 1) {
            adc.test = adc.pendingTest;
            adc.output = adc.pendingOutput;
            uint8_t mode = adc.test & 0x0F;
            if (mode != 0 && mode != 4 && mode != 7)
                anomaly(b, "ADC test mode %u", unsigned(mode));
        }
        break;
    default:
        break;
    }
}

void adcsEnd(void* chip)
{
    auto* b = static_cast<SimAdfpga*>(chip);
    Lock lock(b->mutex);
    const std::vector<uint8_t>& w = b->written[kGroupAdcs];
    if (b->reads[kGroupAdcs] || w.size() != 3) {
        anomaly(b, "ADC frame of %u bytes written, %d read", unsigned(w.size()), b->reads[kGroupAdcs]);
        return;
    }
    const uint16_t address = uint16_t(w[0] << 8 | w[1]);
    if (b->generation == 1) {
        adcWrite(b, b->adc[0], address, w[2]);
        return;
    }
    bool any = false;
    if (!(b->control & kAdcA)) {
        adcWrite(b, b->adc[0], address, w[2]);
        any = true;
    }
    if (!(b->control & kAdcB)) {
        adcWrite(b, b->adc[1], address, w[2]);
        any = true;
    }
    if (!any)
        anomaly(b, "ADC frame with neither ADC selected");
}

// ---- the flash link

void flashBegin(void* chip, uint8_t)
{
    auto* b = static_cast<SimAdfpga*>(chip);
    SimFlash* f;
    {
        Lock lock(b->mutex);
        f = b->flashFrame = cpuFlash(b);
    }
    simFlash_frameBegin(f);
}

uint8_t flashByte(void* chip, uint8_t address, uint8_t mosi, bool read)
{
    auto* b = static_cast<SimAdfpga*>(chip);
    return simFlash_byte(b->flashFrame, mosi, read, address == kFlashTx);
}

void flashEnd(void* chip)
{
    simFlash_frameEnd(static_cast<SimAdfpga*>(chip)->flashFrame);
}

const BusChipOps kControlOps = {groupBegin<kGroupControl>, groupByte<kGroupControl>, controlEnd, nullptr, nullptr,
                                nullptr};
const BusChipOps kClockOps = {groupBegin<kGroupClock>, groupByte<kGroupClock>, clockEnd, nullptr, nullptr, nullptr};
const BusChipOps kAdcOps = {groupBegin<kGroupAdcs>, groupByte<kGroupAdcs>, adcsEnd, nullptr, nullptr, nullptr};
const BusChipOps kFlashOps = {flashBegin, nullptr, flashEnd, nullptr, nullptr, flashByte};

// ---- the soft core's items

uint16_t noise(int channel, uint64_t index)
{
    uint64_t h = (index + 1) * 0x9E3779B97F4A7C15ull ^ uint64_t(channel + 1) * 0xBF58476D1CE4E5B9ull;
    return uint16_t(0x8000 + int((h >> 59) & 0xF) - 8);
}

struct SampleState {
    int generation;
    Adc adc[2];
    SimAdcSource source;
    void* user;
};

uint16_t sampleOf(const SampleState& s, int channel, uint64_t index)
{
    const Adc& adc = s.adc[s.generation == 1 ? 0 : channel];
    switch (adc.test & 0x0F) {
    case 4:
        return index & 1 ? 0xAAAA : 0x5555;
    case 7:
        return index & 1 ? 0xFFFF : 0x0000;
    default:
        break;
    }
    if (adc.output & 0x10)  // output disabled
        return 0;
    uint16_t code = s.source ? s.source(channel, index, s.user) : noise(channel, index);
    if ((adc.output & 0x03) == 0x01)
        code ^= 0x8000;
    if (adc.output & 0x04)
        code = uint16_t(~code);
    return code;
}

// Words out over the sample device while a transfer is armed (bytes sent
// without one are lost, as on the wire); more than armed is an anomaly.
template <typename Word>
void streamWords(SimAdfpga* b, size_t n, Word word)
{
    SscDeviceRecord device = ssc_device_record();
    if (!device.armed)
        return;
    if (n * 4 > device.announced) {
        Lock lock(b->mutex);
        anomaly(b, "reply of %zu bytes for a transfer of %u", n * 4, device.announced);
    }
    n = std::min<size_t>(n, device.announced / 4);
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at < n; at += kStreamChunk) {
        size_t m = std::min(kStreamChunk, n - at);
        bytes.resize(m * 4);
        for (size_t k = 0; k < m; k++) {
            uint32_t w = word(at + k);
            for (int i = 0; i < 4; i++)
                bytes[4 * k + size_t(i)] = uint8_t(w >> (8 * i));
        }
        adfpga_core_stream(bytes.data(), bytes.size());
    }
}

// The DUT's channels at the board's base rate.
uint16_t dutSource(int channel, uint64_t index, void* user)
{
    const int generation = static_cast<SimAdfpga*>(user)->generation;  // fixed from attach on
    return dutModel_sample(channel, index, generation == 1 ? 125e6 : 250e6);
}

void onDivider(std::string_view, const std::vector<std::string>& args, void* user)
{
    auto* b = static_cast<SimAdfpga*>(user);
    long d = args.empty() ? 1 : strtol(args[0].c_str(), nullptr, 10);
    Lock lock(b->mutex);
    b->divider = d > 0 ? uint32_t(std::min(d, 2'000'000L)) : 1;
}

void onSamples(std::string_view, const std::vector<std::string>& args, void* user)
{
    auto* b = static_cast<SimAdfpga*>(user);
    SampleState s;
    uint32_t divider;
    {
        Lock lock(b->mutex);
        s = {b->generation, {b->adc[0], b->adc[1]}, b->source, b->sourceUser};
        divider = b->divider;
    }
    unsigned long long n = args.empty() ? 0 : strtoull(args[0].c_str(), nullptr, 10);
    n = std::min(n, 1ull << 31);
    if (const uint32_t shortCapture = dutModel_settings().shortCapture)
        n = std::min<unsigned long long>(n, shortCapture);
    streamWords(b, size_t(n), [&](size_t k) {
        uint64_t index = uint64_t(k) * divider;
        return uint32_t(sampleOf(s, 1, index)) << 16 | sampleOf(s, 0, index);
    });
}

void onTestPattern(std::string_view, const std::vector<std::string>&, void* user)
{
    streamWords(static_cast<SimAdfpga*>(user), ssc_device_record().announced / 4,
                [](size_t k) { return k & 1 ? 0xAAAAAAAAu : 0x55555555u; });
}

void onTemperature(std::string_view, const std::vector<std::string>&, void* user)
{
    auto* b = static_cast<SimAdfpga*>(user);
    char text[64] = {};
    {
        Lock lock(b->mutex);
        snprintf(text, sizeof text, "*%.2f", b->temperature);
    }
    SscDeviceRecord device = ssc_device_record();
    if (!device.armed)
        return;
    if (sizeof text > device.announced) {
        Lock lock(b->mutex);
        anomaly(b, "reply of %zu bytes for a transfer of %u", sizeof text, device.announced);
    }
    adfpga_core_stream(text, sizeof text);
}

struct ItemRow {
    const char* form;
    AdfpgaItemHandler handler;
};
constexpr ItemRow kItems[] = {
    {"dmad%d", onDivider},
    {"dmas%d", onSamples},
    {"test0x55555555", onTestPattern},
    {"xadcp", onTemperature},
};

void setHandlers(SimAdfpga* b)
{
    for (const ItemRow& row : kItems)
        adfpga_core_setHandler(row.form, b ? row.handler : nullptr, b);
}

// ---- the rows

SimFlash* openFlash(SimFlashFamily family, TolvPathId id)
{
    if (!tolv_root()[0])
        return simFlash_create(family, nullptr);
    mkdir(tolv_path(TOLV_PATH_SIM_DIR), 0755);
    return simFlash_create(family, tolv_path(id));
}

void release(void* model)
{
    auto* b = static_cast<SimAdfpga*>(model);
    if (attachedBoard == b)
        attachedBoard = nullptr;
    setHandlers(nullptr);
    adfpgaStreams_release();
    adfpga_core_setRunning(true);
    adfpga_core_setHeldInReset(false);
    simFlash_destroy(b->flash[0]);
    simFlash_destroy(b->flash[1]);
    delete b;
}

template <int Generation>
void* attach(std::span<const uint8_t> addresses)
{
    const uint8_t expected[] = {kControl, kClock, kAdcs, kFlashTx, kFlashRx};
    if (!std::equal(addresses.begin(), addresses.end(), std::begin(expected), std::end(expected)))
        return nullptr;
    auto* b = new SimAdfpga();
    b->generation = Generation;
    const SimFlashFamily family = Generation == 1 ? SimFlashFamily::W25Q : SimFlashFamily::S25FL;
    b->flash[0] = openFlash(family, TOLV_PATH_SIM_ADFPGA_FLASH_A);
    b->flash[1] = openFlash(family, TOLV_PATH_SIM_ADFPGA_FLASH_B);
    // The AD9467 comes out of reset in offset binary with its default 0x08.
    for (Adc& adc : b->adc)
        adc.pendingOutput = adc.output = adc.resetOutput = Generation == 1 ? 0x00 : 0x08;
    const uint8_t control[] = {kControl}, clock[] = {kClock}, adcs[] = {kAdcs}, flash[] = {kFlashTx, kFlashRx};
    if (!b->flash[0] || !b->flash[1] || bus_attach(control, &kControlOps, b) != 0 ||
        bus_attach(clock, &kClockOps, b) != 0 || bus_attach(adcs, &kAdcOps, b) != 0 ||
        bus_attach(flash, &kFlashOps, b) != 0) {
        simFlash_destroy(b->flash[0]);
        simFlash_destroy(b->flash[1]);
        delete b;
        return nullptr;
    }
    setHandlers(b);
    adfpgaStreams_attach(Generation);
    // The ADCs see the simulated DUT.
    b->source = dutSource;
    b->sourceUser = b;
    Fpga change;
    {
        Lock lock(b->mutex);
        change = boot(b);  // at power-up the FPGA is not held in reset
    }
    applyFpga(b, change);
    attachedBoard = b;
    return b;
}
}  // namespace

const SimModelKind simAdfpga1_model = {"digitiser board (generation 1)", attach<1>, release};
const SimModelKind simAdfpga2_model = {"digitiser board (generation 2)", attach<2>, release};

SimAdfpga* simAdfpga_attached(void)
{
    return attachedBoard;
}

void simAdfpga_setExternalReference(SimAdfpga* board, SimReference source)
{
    Lock lock(board->mutex);
    board->external = source;
}

void simAdfpga_setSettleNs(SimAdfpga* board, int64_t ns)
{
    Lock lock(board->mutex);
    board->settleNs = ns;
}

void simAdfpga_forceStatus(SimAdfpga* board, uint32_t bits)
{
    Lock lock(board->mutex);
    board->forced = bits & kForceable;
}

void simAdfpga_setBootNs(SimAdfpga* board, int64_t ns)
{
    Lock lock(board->mutex);
    board->bootNs = ns;
}

void simAdfpga_setTemperature(SimAdfpga* board, double celsius)
{
    Lock lock(board->mutex);
    board->temperature = celsius;
}

void simAdfpga_setSampleSource(SimAdfpga* board, SimAdcSource source, void* user)
{
    Lock lock(board->mutex);
    board->source = source;
    board->sourceUser = user;
}

SimFlash* simAdfpga_flash(SimAdfpga* board, int which)
{
    return board->flash[which ? 1 : 0];
}

uint32_t simAdfpga_control(SimAdfpga* board)
{
    Lock lock(board->mutex);
    return board->control;
}

uint8_t simAdfpga_statusByte(SimAdfpga* board)
{
    Lock lock(board->mutex);
    return uint8_t(statusValue(board) << 1);
}

SimAdfpgaAdc simAdfpga_adc(SimAdfpga* board, int channel)
{
    Lock lock(board->mutex);
    const Adc& adc = board->adc[board->generation == 1 || channel == 0 ? 0 : 1];
    return {adc.test, adc.output, adc.frames};
}

SimAdfpgaPll simAdfpga_adf4002(SimAdfpga* board)
{
    Lock lock(board->mutex);
    return {board->R, board->N, board->function};
}

std::vector<uint8_t> simAdfpga_ltc6950(SimAdfpga* board)
{
    Lock lock(board->mutex);
    return board->ltc;
}

std::vector<std::string> simAdfpga_takeAnomalies(SimAdfpga* board)
{
    std::vector<std::string> out;
    {
        Lock lock(board->mutex);
        out.swap(board->anomalies);
    }
    for (SimFlash* f : board->flash)
        for (std::string& text : simFlash_takeAnomalies(f))
            out.push_back(std::move(text));
    return out;
}

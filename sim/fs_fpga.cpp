/*
 * Plays the traffic that reaches the FPGA over its link and the board over the bus, and lets tests
 * inspect and steer both. Link callbacks lock the FPGA record, log the raw bytes and pass them to
 * playAll, which cuts them with frameLength and hands each piece to play; that updates registers,
 * drives the SPI bridge or logs a command. Register reads go through readValue, which overlays
 * settable values on the stored ones. The board has its own record and mutex, and takes a new
 * register value only when a frame ends.
 */
#include "sim/fs_fpga.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "platform/fs_link.h"
#include "sim/adfpga_core.h"
#include "sim/bus.h"
#include "sim/flash_model.h"

namespace {
using Lock = std::unique_lock<std::mutex>;
// Bounds both waits on the condition variable, so a stall nobody lifts ends after a minute instead
// of hanging the caller.
constexpr auto kHookLimit = std::chrono::seconds(60);
constexpr uint32_t kDefaultStatus = 0x00180000;  // RLD1, RLD0
constexpr uint32_t kDefaultXadc = 0x00000A00;
constexpr int kReceiveRegister = 4;
constexpr int kStatusRegister = 5;
constexpr int kXadcRegister = 3;
constexpr int kLinkReceiveRegister = 13;
}  // namespace

struct SimFsFpga {
    std::mutex mutex;
    // Serves two kinds of waiter, a stalled hand-over and a test awaiting streams, hence
    // notify_all wherever it is signalled.
    std::condition_variable changed;
    std::map<int, uint64_t> registers;
    uint32_t status = kDefaultStatus;
    uint32_t xadc = kDefaultXadc;
    // Only its low three bits show in register 5, so an exchange of 8 bytes reads there as 0.
    uint32_t received = 0;  // bytes of the last SPI exchange
    std::deque<uint32_t> receiveQueue;
    std::map<int, std::vector<uint8_t>> ram;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> streams;
    std::vector<std::vector<uint8_t>> commands;
    std::map<std::pair<int, int>, std::vector<uint8_t>> spiReceived;
    int failReads = 0;
    bool stalled = false;
    bool connected = false;
    // The SPI bridge.
    bool selected = false;
    int bus = 0;
    uint8_t address = 0;
    // Refilled when empty and cleared by a new selection, so a long read repeats the two bytes and
    // a new select starts at the first.
    std::vector<uint8_t> tc77Word;  // what the TC77 shifts out next
};

namespace {
// ---- the SPI bridge

uint8_t chipByte(SimFsFpga* f, uint8_t mosi)
{
    // Recorded before the answer is chosen, so the TC77's incoming bytes are kept as well.
    f->spiReceived[{f->bus, f->address}].push_back(mosi);
    if (f->bus == 2 && f->address == 0xF6) {
        // The word 0x0C87 shifted right by its 3 low bits is 400, and 400 steps of 0.0625 degrees
        // make 25.
        if (f->tc77Word.empty())
            f->tc77Word = {0x0C, 0x87};  // 25 degrees, status bits set
        uint8_t out = f->tc77Word.front();
        f->tc77Word.erase(f->tc77Word.begin());
        return out;
    }
    return 0;
}

void selectChip(SimFsFpga* f, int bus, uint8_t address)
{
    f->selected = true;
    f->bus = bus;
    f->address = address;
    f->tc77Word.clear();
}

// Full duplex: each byte sent yields one answer byte, shifted into a 64-bit word. Two bytes to the
// TC77 leave 0x0C87 in register 4 and a count of 2. A frame can carry 16 bytes, of which the word
// keeps the last 8.
void exchange(SimFsFpga* f, const uint8_t* data, size_t n)
{
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i)
        word = word << 8 | chipByte(f, data[i]);
    f->registers[kReceiveRegister] = word;
    f->received = uint32_t(n);
}

// ---- frames

// The length of the frame that starts with b, 0 for a byte no frame starts
// with.
size_t frameLength(const uint8_t* bytes, size_t left)
{
    uint8_t b = bytes[0];
    // Bit 5 is ignored when classifying, so 0xA0 is treated like 0x80.
    uint8_t plain = uint8_t(b & ~0x20);
    if (plain >= 0xC0 && plain <= 0xCF)
        return 1;
    // The low nibble counts data bytes after opcode, op and register: 0xD4 gives 3 + 4 = 7 bytes,
    // and 0xD0 has no data at all.
    if ((b & 0xD0) == 0xD0)
        return 3 + (b & 0x0F);
    if ((plain & 0xFC) == 0x80)
        return 3;
    if (plain == 0x84)
        return 1;
    if ((plain & 0xFC) == 0x8C)
        return 2;
    // The low nibble is the data count less one: 0x93 gives 1 + 3 + 1 = 5 bytes, the header and
    // four data bytes.
    if ((plain & 0xF0) == 0x90)
        return 1 + (plain & 0x0F) + 1;
    (void)left;
    return 0;
}

// Most significant byte first, so 01 02 gives 0x0102. No data gives 0, and bytes after the eighth
// are ignored.
uint64_t dataValue(const uint8_t* data, size_t n)
{
    uint64_t value = 0;
    for (size_t i = 0; i < n && i < 8; ++i)
        value = value << 8 | data[i];
    return value;
}

// Expects a whole frame as measured by frameLength, since it reads frame[1] and frame[2]
// unchecked. Cases that take effect return early; what falls out of the chain, including a
// register frame with an op other than 0, 2 or 3, lands in the command log.
void play(SimFsFpga* f, const uint8_t* frame, size_t n)
{
    uint8_t b = frame[0];
    uint8_t plain = uint8_t(b & ~0x20);
    if ((b & 0xD0) == 0xD0) {
        int op = frame[1];
        int reg = frame[2];
        uint64_t value = dataValue(frame + 3, n - 3);
        if (op == 0) {
            f->registers[reg] = value;
            return;
        }
        if (op == 2) {
            f->registers[reg] |= value;
            return;
        }
        if (op == 3) {
            f->registers[reg] &= ~value;
            return;
        }
    } else if ((plain & 0xFC) == 0x80) {
        // The low two bits of the opcode choose the bus and the third byte the chip: 82 00 F6
        // selects the TC77.
        selectChip(f, plain & 3, frame[2]);
        return;
    } else if (plain == 0x84) {
        f->selected = false;
        return;
    } else if ((plain & 0xF0) == 0x90) {
        exchange(f, frame + 1, n - 1);
        return;
    } else if (plain == 0x8F && !f->selected) {
        // A closed command on bus 3: the same byte as the module command
        // of a selected chip.
        f->commands.push_back(std::vector<uint8_t>(frame, frame + n));
        return;
    }
    f->commands.push_back(std::vector<uint8_t>(frame, frame + n));
}

// Needs the caller to hold the mutex. Each call starts on a frame boundary: a frame cut short at
// the end is logged as it stands and not joined to the next call's bytes. A nonzero length is at
// least 1, so the loop ends.
void playAll(SimFsFpga* f, const uint8_t* bytes, size_t n)
{
    size_t at = 0;
    while (at < n) {
        size_t length = frameLength(bytes + at, n - at);
        if (length == 0 || at + length > n) {
            // Not a frame: kept as a command of its own so a test sees it.
            f->commands.push_back(std::vector<uint8_t>(bytes + at, bytes + n));
            return;
        }
        play(f, bytes + at, length);
        at += length;
    }
}

// ---- the link

int linkFrame(void* context, const uint8_t* bytes, size_t n)
{
    auto* f = static_cast<SimFsFpga*>(context);
    Lock lock(f->mutex);
    f->frames.emplace_back(bytes, bytes + n);
    playAll(f, bytes, n);
    return 0;
}

int linkStream(void* context, const uint8_t* bytes, size_t n)
{
    auto* f = static_cast<SimFsFpga*>(context);
    Lock lock(f->mutex);
    // The wait gives up the mutex, so other link calls and the tests carry on during a stall. Its
    // result is ignored: after the limit the stream plays anyway.
    f->changed.wait_for(lock, kHookLimit, [f] { return !f->stalled; });
    // Logged only after the stall, and the mutex is held until the bytes have played, so a test
    // that sees the entry also sees its effects.
    f->streams.emplace_back(bytes, bytes + n);
    playAll(f, bytes, n);
    f->changed.notify_all();
    return 0;
}

int linkWriteRam(void* context, int selector, int mode, const uint8_t* bytes, size_t n)
{
    auto* f = static_cast<SimFsFpga*>(context);
    Lock lock(f->mutex);
    std::vector<uint8_t>& ram = f->ram[selector];
    if (mode == 0)
        ram.clear();
    ram.insert(ram.end(), bytes, bytes + n);
    return 0;
}

// What a link read returns, with the mutex held by the caller. Reading register 13 has a side
// effect: it consumes a queued word.
uint64_t readValue(SimFsFpga* f, int reg)
{
    switch (reg) {
    case kStatusRegister:
        // The mask is widened before it is inverted, so bits 32 to 63 of the written value
        // survive. With the default status and 2 bytes received, an unwritten register reads
        // 0x40180000.
        return (f->registers[reg] & ~uint64_t(7u << 29)) | f->status | uint64_t(f->received & 7) << 29;
    case kXadcRegister:
        return f->xadc;
    case kLinkReceiveRegister: {
        if (f->receiveQueue.empty())
            return 0;
        uint32_t word = f->receiveQueue.front();
        f->receiveQueue.pop_front();
        return word;
    }
    default:
        return f->registers[reg];
    }
}

int linkReadRegister(void* context, int, int reg, int, uint64_t* value)
{
    auto* f = static_cast<SimFsFpga*>(context);
    Lock lock(f->mutex);
    // A failed read returns before readValue, so it takes nothing from the receive queue and
    // leaves the caller's value untouched.
    if (f->failReads > 0) {
        f->failReads--;
        return -1;
    }
    *value = readValue(f, reg);
    return 0;
}

const FsLinkOps linkOps = {linkFrame, linkStream, linkWriteRam, linkReadRegister};

// The model is reached by the link alone, so a row that gives it bus addresses is refused.
// Attaching does not connect the link; simFsFpga_connect does that separately.
void* attachFpga(std::span<const uint8_t> addresses)
{
    if (!addresses.empty())
        return nullptr;
    return new SimFsFpga();
}

void releaseFpga(void* model)
{
    auto* f = static_cast<SimFsFpga*>(model);
    // Only a connected model detaches the link, and it does so before the delete, as the link was
    // given this pointer as its context.
    if (f->connected)
        fs_link_attach(nullptr, nullptr);
    delete f;
}
}  // namespace

const SimModelKind simFsFpga_model = {"FS FPGA", attachFpga, releaseFpga};

void simFsFpga_connect(SimFsFpga* fpga)
{
    fpga->connected = true;
    fs_link_attach(&linkOps, fpga);
}

// Returns a copy made under the lock, as the other log readers do, so later traffic does not
// change what the test holds.
std::vector<std::vector<uint8_t>> simFsFpga_frames(SimFsFpga* fpga)
{
    Lock lock(fpga->mutex);
    return fpga->frames;
}

std::vector<std::vector<uint8_t>> simFsFpga_streams(SimFsFpga* fpga)
{
    Lock lock(fpga->mutex);
    return fpga->streams;
}

std::vector<std::vector<uint8_t>> simFsFpga_commands(SimFsFpga* fpga)
{
    Lock lock(fpga->mutex);
    return fpga->commands;
}

// Also restarts the count that simFsFpga_awaitStreams compares with. Registers, RAM and the bytes
// kept per SPI chip stay.
void simFsFpga_clearLogs(SimFsFpga* fpga)
{
    Lock lock(fpga->mutex);
    fpga->frames.clear();
    fpga->streams.clear();
    fpga->commands.clear();
}

std::string simFsFpga_hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char byte[4];
    for (uint8_t b : bytes) {
        snprintf(byte, sizeof byte, "%02x", b);
        if (!text.empty())
            text += ' ';
        text += byte;
    }
    return text;
}

std::vector<std::string> simFsFpga_hex(const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<std::string> lines;
    for (const auto& frame : frames)
        lines.push_back(simFsFpga_hex(frame));
    return lines;
}

// Gives the stored value, not what a link read would see: register 5 comes without status bits or
// byte count, and register 13 leaves the queue alone. A register never written gives 0.
uint64_t simFsFpga_register(SimFsFpga* fpga, int reg)
{
    Lock lock(fpga->mutex);
    return fpga->registers[reg];
}

std::vector<uint8_t> simFsFpga_ram(SimFsFpga* fpga, int selector)
{
    Lock lock(fpga->mutex);
    return fpga->ram[selector];
}

std::vector<uint8_t> simFsFpga_spiReceived(SimFsFpga* fpga, int bus, uint8_t address)
{
    Lock lock(fpga->mutex);
    return fpga->spiReceived[{bus, address}];
}

// Replaces the whole set, so passing 0 also drops the two power-up bits.
void simFsFpga_setStatus(SimFsFpga* fpga, uint32_t bits)
{
    Lock lock(fpga->mutex);
    fpga->status = bits;
}

void simFsFpga_setXadc(SimFsFpga* fpga, uint32_t word)
{
    Lock lock(fpga->mutex);
    fpga->xadc = word;
}

void simFsFpga_queueReceive(SimFsFpga* fpga, uint32_t word)
{
    Lock lock(fpga->mutex);
    fpga->receiveQueue.push_back(word);
}

void simFsFpga_failReads(SimFsFpga* fpga, int n)
{
    Lock lock(fpga->mutex);
    fpga->failReads = n;
}

void simFsFpga_stallStream(SimFsFpga* fpga, bool stalled)
{
    Lock lock(fpga->mutex);
    fpga->stalled = stalled;
    fpga->changed.notify_all();
}

// Here n is the total since the logs were last cleared, not a number of further streams; if it is
// already reached, the call returns at once.
bool simFsFpga_awaitStreams(SimFsFpga* fpga, size_t n)
{
    Lock lock(fpga->mutex);
    return fpga->changed.wait_for(lock, kHookLimit, [fpga, n] { return fpga->streams.size() >= n; });
}

// ---------------------------------------------------------------- the FS board

struct SimFsBoard {
    std::mutex mutex;
    // The latched register value, which decides flash access; bytes of a running frame go to
    // shifting first.
    uint8_t image = 0;
    uint8_t shifting = 0;
    uint8_t frameAddress = 0;
    bool flashFrame = false;
    bool shared = false;       // 0xFE is also the digitiser's reply slave
    bool digitiserFrame = false;
    std::vector<uint8_t> written;  // the frame's bytes before its first read
    SimFlash* flash = nullptr;
    std::vector<std::string> anomalies;
};

namespace {
constexpr uint8_t kFlashAddress = 0xFD;
constexpr uint8_t kFlashAccessBit = 1u << 2;

void boardFrameBegin(void* m, uint8_t address)
{
    auto* b = static_cast<SimFsBoard*>(m);
    std::lock_guard<std::mutex> lock(b->mutex);
    b->frameAddress = address;
    // Starting from the latched value means a frame without bytes leaves the register as it was.
    b->shifting = b->image;
    b->flashFrame = false;
    b->digitiserFrame = false;
    b->written.clear();
    if (address == kFlashAddress) {
        // Tests the value latched by an earlier frame: 0x04 must have been written to the
        // register, and that frame ended, before the flash is selected.
        if (b->image & kFlashAccessBit) {
            b->flashFrame = true;
            simFlash_frameBegin(b->flash);
        } else {
            b->anomalies.push_back("flash frame without flash access");
        }
    }
}

uint8_t boardByte(void* m, uint8_t mosi, bool read)
{
    auto* b = static_cast<SimFsBoard*>(m);
    std::lock_guard<std::mutex> lock(b->mutex);
    if (b->frameAddress == kFlashAddress)
        return b->flashFrame ? simFlash_byte(b->flash, mosi, read, false) : 0xFF;
    // At select it is not yet known whether a frame will read, so the soft core's frame is opened
    // at the first read byte and the earlier bytes are replayed into it in order.
    if (b->shared && read && !b->digitiserFrame) {
        // A read frame: the digitiser's, with what was written before.
        b->digitiserFrame = true;
        adfpga_core_frameBegin(b->frameAddress);
        for (uint8_t w : b->written)
            adfpga_core_byte(w, false);
    }
    if (b->digitiserFrame)
        return adfpga_core_byte(mosi, read);
    b->written.push_back(mosi);
    // Each byte replaces the one before, so a frame of 01 04 latches 0x04.
    b->shifting = mosi;
    return 0;
}

void boardFrameEnd(void* m)
{
    auto* b = static_cast<SimFsBoard*>(m);
    std::lock_guard<std::mutex> lock(b->mutex);
    if (b->frameAddress == kFlashAddress) {
        if (b->flashFrame)
            simFlash_frameEnd(b->flash);
        return;
    }
    // Returns before the latch: bytes written ahead of a read went through shifting too, but were
    // meant for the digitiser and must not change the register.
    if (b->digitiserFrame) {
        adfpga_core_frameEnd();
        return;
    }
    b->image = b->shifting;
}

const BusChipOps boardOps = {boardFrameBegin, boardByte, boardFrameEnd, nullptr, nullptr, nullptr};

void* attachBoard(std::span<const uint8_t> addresses)
{
    auto* b = new SimFsBoard();
    // Created before the bus learns of the board, because the frame callbacks use it without a
    // null check.
    b->flash = simFlash_create(SimFlashFamily::W25Q, nullptr);
    if (bus_attach(addresses, &boardOps, b) != 0) {
        simFlash_destroy(b->flash);
        delete b;
        return nullptr;
    }
    return b;
}

// Frees the record without taking it off the bus, so the bus must have dropped it first;
// sim_instrument_powerDown calls bus_detachAll before any release.
void releaseBoard(void* model)
{
    auto* b = static_cast<SimFsBoard*>(model);
    simFlash_destroy(b->flash);
    delete b;
}

void* attachSharedBoard(std::span<const uint8_t> addresses)
{
    auto* b = static_cast<SimFsBoard*>(attachBoard(addresses));
    if (b)
        b->shared = true;
    return b;
}
}  // namespace

const SimModelKind simFsBoard_model = {"FS board", attachBoard, releaseBoard};
const SimModelKind simFsBoardShared_model = {"FS board (shared reply slave)", attachSharedBoard, releaseBoard};

uint8_t simFsBoard_register(SimFsBoard* board)
{
    std::lock_guard<std::mutex> lock(board->mutex);
    return board->image;
}

// The board keeps ownership; the pointer is good until the board is released.
SimFlash* simFsBoard_flash(SimFsBoard* board)
{
    return board->flash;
}

// Empties both lists. The board's entries come first, then the flash's, so the order between the
// two does not show which happened earlier.
std::vector<std::string> simFsBoard_takeAnomalies(SimFsBoard* board)
{
    std::lock_guard<std::mutex> lock(board->mutex);
    std::vector<std::string> out;
    out.swap(board->anomalies);
    auto flash = simFlash_takeAnomalies(board->flash);
    out.insert(out.end(), flash.begin(), flash.end());
    return out;
}

/*
 * Simulates a serial NOR flash of one of two families, with its contents kept in a file. Bytes
 * sent in a frame are collected; reads are answered while the frame is open, while programs,
 * erases and register writes run when it ends. Such an operation changes the file at once, and a
 * deadline on the platform clock then makes the chip look busy. Protocol misuse is recorded as
 * text for a test to collect. Internal helpers expect the caller to hold the flash's mutex, which
 * the public frame functions take.
 */
#include "sim/flash_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "sim/bus.h"
#include "sim/model_text.h"

namespace {
// Command bytes, sent first in a frame. Those named for a family are accepted by that family alone
// and reported as unknown by the other.
constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kWriteEnableVolatile = 0x50;  // S25FL L: the registers only
constexpr uint8_t kReadStatus1 = 0x05;
constexpr uint8_t kReadStatus2 = 0x35;  // S25FL: the configuration register
constexpr uint8_t kReadStatus3 = 0x15;
constexpr uint8_t kWriteRegisters = 0x01;
constexpr uint8_t kW25qRead = 0x03;
constexpr uint8_t kS25flRead = 0x13;
constexpr uint8_t kW25qProgram = 0x02;
constexpr uint8_t kS25flProgram = 0x12;
constexpr uint8_t kW25qErase4k = 0x20;
constexpr uint8_t kW25qErase64k = 0xD8;
constexpr uint8_t kS25flEraseSector = 0xDC;
constexpr uint8_t kEraseChip = 0xC7;
constexpr uint8_t kW25qId = 0x90;
constexpr uint8_t kS25flId = 0x9F;
constexpr uint8_t kSoftwareReset = 0xF0;  // S25FL S
constexpr uint8_t kResetEnable = 0x66;    // S25FL L
constexpr uint8_t kReset = 0x99;

constexpr uint8_t kBusy = 0x01;
// Same value as kQuad but another register: kLatch belongs to status 1, kQuad to the S25FL
// configuration register.
constexpr uint8_t kLatch = 0x02;
constexpr uint8_t kQuad = 0x02;
constexpr int64_t kStatusReadNs = 2'000;
constexpr size_t kReadAhead = 512;
}  // namespace

// One chip: its registers, the frame in progress and the file descriptor it owns. simFlash_create
// makes it and simFlash_destroy closes and frees it.
struct SimFlash {
    std::mutex mutex;
    SimFlashFamily family;
    uint32_t capacity;
    int fd = -1;
    std::vector<uint8_t> id;
    SimFlashTimes times;
    // When false, a register write leaves the quad bit at its old value, so a test can see how a
    // driver copes.
    bool quadSticks = true;

    uint8_t status2 = 0, status3 = 0;
    uint8_t config = 0;
    // Needed by programs, erases and register writes, and used up when one of them starts.
    bool latch = false;
    // Accepted in place of latch by register writes of the L family, never by programs or erases.
    bool volatileLatch = false;
    bool resetEnabled = false;
    // Clock time in nanoseconds at which the running operation ends; a time already reached means
    // idle.
    int64_t busyUntil = 0;

    // the frame in progress
    std::vector<uint8_t> out;
    // Bytes read so far in this frame, which is the index of the next answer byte.
    size_t reads = 0;
    bool ignored = false;     // came while busy
    bool readOnTx = false;
    uint32_t corruptAddress = 0;  // a bad read-back for the next frames
    int corruptFrames = 0;
    bool corruptHit = false;
    uint32_t readStart = 0;      // address of a data read
    // Survives from frame to frame, so code that changes the file has to clear it or later reads
    // return old data.
    std::vector<uint8_t> ahead;  // data read ahead from the file
    uint32_t aheadAddress = 0;
    int frames = 0;

    std::vector<std::string> anomalies;

    // its own bus attachment (simFlash_attach)
    uint8_t tx = 0, rx = 0;
};

namespace {
using Lock = std::lock_guard<std::mutex>;

__attribute__((format(printf, 2, 3))) void anomaly(SimFlash* f, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = sim_vformat(format, ap);
    va_end(ap);
    f->anomalies.push_back((f->family == SimFlashFamily::W25Q ? "W25Q flash: " : "S25FL flash: ") + text);
}

bool w25q(const SimFlash* f)
{
    return f->family == SimFlashFamily::W25Q;
}

int addressBytes(const SimFlash* f)
{
    return w25q(f) ? 3 : 4;
}

// Told by the second identification byte. The default identification has 0x02 there, so a new
// S25FL is of the S family until simFlash_setId changes it.
bool familyL(const SimFlash* f)
{
    return !w25q(f) && f->id.size() > 1 && f->id[1] == 0x60;
}

// The S25FL's geometry as its identification tells it (unknown: the S
// family's large sectors).
bool smallSectors(const SimFlash* f)
{
    return familyL(f) || (f->id.size() > 4 && f->id[4] == 1);
}

uint32_t pageBytes(const SimFlash* f)
{
    return w25q(f) || smallSectors(f) ? 256 : 512;
}

uint32_t s25flSectorBytes(const SimFlash* f)
{
    return smallSectors(f) ? 0x10000 : 0x40000;
}

bool busy(const SimFlash* f)
{
    return platform_clock_ns() < f->busyUntil;
}

uint8_t status1(const SimFlash* f)
{
    // While busy the latch bit reads as set although startBusy has cleared the latch, so the value
    // is 0x03.
    return busy(f) ? uint8_t(kBusy | kLatch) : uint8_t(f->latch ? kLatch : 0);
}

// ---- the file: bytes stored complemented

off_t fileSize(const SimFlash* f)
{
    struct stat st;
    return fstat(f->fd, &st) == 0 ? st.st_size : 0;
}

void fileRead(const SimFlash* f, uint32_t address, uint8_t* out, size_t n)
{
    ssize_t got = pread(f->fd, out, n, off_t(address));
    size_t have = got > 0 ? size_t(got) : 0;
    // What the file does not hold is filled with 0 and complemented to 0xFF below. Past the end of
    // the file, and in its holes, the chip therefore reads as erased, and a new empty file is a
    // blank chip.
    memset(out + have, 0, n - have);
    for (size_t i = 0; i < n; i++)
        out[i] = uint8_t(~out[i]);
}

void fileWrite(const SimFlash* f, uint32_t address, const uint8_t* data, size_t n)
{
    std::vector<uint8_t> stored(data, data + n);
    for (uint8_t& b : stored)
        b = uint8_t(~b);
    size_t done = 0;
    while (done < n) {
        ssize_t w = pwrite(f->fd, stored.data() + done, n - done, off_t(address + done));
        // Interrupted before a byte was written, so the same piece is tried again.
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        done += size_t(w);
    }
}

// Within capacity: a range never leaves the chip's own bytes.
size_t bounded(const SimFlash* f, uint32_t address, size_t n)
{
    // Testing the address first keeps the subtraction from going below zero. With capacity
    // 0x1000000, 0x20 bytes at 0xFFFFF0 become 0x10.
    return address >= f->capacity ? 0 : std::min<size_t>(n, f->capacity - address);
}

// Programs directly for a test, with no latch, busy time or page wrap. As on the chip, bits only
// go from 1 to 0: 0xF0 programmed with 0x3C leaves 0x30.
void program(SimFlash* f, uint32_t address, const uint8_t* data, size_t n)
{
    n = bounded(f, address, n);
    std::vector<uint8_t> old(n);
    fileRead(f, address, old.data(), n);
    for (size_t i = 0; i < n; i++)
        old[i] &= data[i];
    fileWrite(f, address, old.data(), n);
    f->ahead.clear();
}

void erase(SimFlash* f, uint32_t address, uint32_t n)
{
    off_t size = fileSize(f);
    // Bytes past the end of the file already read as 0xFF, so only the stored part is overwritten
    // and an erase never grows the file.
    if (off_t(address) < size) {
        size_t within = std::min<size_t>(n, size_t(size - off_t(address)));
        std::vector<uint8_t> zeros(within, 0);  // 0xFF, complemented
        size_t done = 0;
        while (done < within) {
            ssize_t w = pwrite(f->fd, zeros.data() + done, within - done, off_t(address + done));
            if (w <= 0 && errno != EINTR)
                break;
            if (w > 0)
                done += size_t(w);
        }
    }
    f->ahead.clear();
}

void eraseChip(SimFlash* f)
{
    // An empty file reads as all 0xFF, which makes truncation a whole-chip erase; zeros are
    // written only if it fails.
    if (ftruncate(f->fd, 0) != 0)
        erase(f, 0, f->capacity);
    f->ahead.clear();
}

// ---- commands

uint32_t frameAddress(SimFlash* f)
{
    // The address follows the command, high byte first: 03 01 02 03 gives 0x010203 on a W25Q.
    // Callers make sure the address bytes have arrived, since the loop does not check.
    uint32_t a = 0;
    for (int i = 0; i < addressBytes(f); i++)
        a = a << 8 | f->out[size_t(1 + i)];
    if (a >= f->capacity) {
        anomaly(f, "address 0x%X beyond the capacity 0x%X", a, f->capacity);
        // Folded back into the chip after the report: on an S25FL of 0x2000000 bytes, 0x2000010
        // becomes 0x10.
        a %= f->capacity;
    }
    return a;
}

// Used both to allow reads in simFlash_byte and to skip the frame in execute, so a new read
// command needs an entry here and a case in answer.
bool readCommand(const SimFlash* f, uint8_t c)
{
    if (c == kReadStatus1 || c == kReadStatus2)
        return true;
    if (w25q(f))
        return c == kReadStatus3 || c == kW25qRead || c == kW25qId;
    return c == kS25flRead || c == kS25flId;
}

uint8_t dataByte(SimFlash* f, size_t index)
{
    if (f->out.size() < size_t(1 + addressBytes(f)))
        return 0xFF;
    // Decoded on the first data byte only, so a bad address is reported once per frame.
    if (index == 0)
        f->readStart = frameAddress(f);
    // A read running off the end continues at address 0: on a W25Q, start 0xFFFFFF with index 1
    // gives 0.
    uint32_t address = uint32_t((uint64_t(f->readStart) + index) % f->capacity);
    if (f->ahead.empty() || address < f->aheadAddress || address >= f->aheadAddress + f->ahead.size()) {
        // Cut at the end of the chip, so the window never wraps and the subtraction below stays a
        // valid index.
        f->ahead.resize(std::min<size_t>(kReadAhead, f->capacity - address));
        f->aheadAddress = address;
        fileRead(f, address, f->ahead.data(), f->ahead.size());
    }
    uint8_t value = f->ahead[address - f->aheadAddress];
    // Only the answer is altered, the file stays intact. The hit is counted at the end of the
    // frame, so repeated reads of the address within one frame are all wrong.
    if (f->corruptFrames > 0 && address == f->corruptAddress) {
        f->corruptHit = true;
        value ^= 0x01;
    }
    return value;
}

uint8_t answer(SimFlash* f, size_t index)
{
    const uint8_t c = f->out.empty() ? 0 : f->out[0];
    switch (c) {
    case kReadStatus1:
        // A fake clock may stand still while a driver polls, so a status frame moves it by 2 us.
        // If only polling moves the clock, 700 us of busy time ends at the 350th poll. Further
        // bytes of the same frame cost no time.
        if (index == 0 && busy(f) && platform_clock_isFake())
            platform_clock_advance(kStatusReadNs);
        return status1(f);
    case kReadStatus2:
        return w25q(f) ? f->status2 : f->config;
    case kReadStatus3:
        return f->status3;
    case kW25qId:
        // The W25Q repeats its identification for as long as it is read: 0xEF, 0x17, 0xEF and so
        // on. The S25FL runs out and then gives 0xFF.
        return f->id.empty() ? 0xFF : f->id[index % f->id.size()];
    case kS25flId:
        return index < f->id.size() ? f->id[index] : 0xFF;
    case kW25qRead:
    case kS25flRead:
        return dataByte(f, index);
    default:
        return 0xFF;
    }
}

bool needLatch(SimFlash* f, uint8_t c, bool volatileTakes)
{
    if (f->latch || (volatileTakes && f->volatileLatch))
        return true;
    anomaly(f, "command 0x%02X without the write-enable latch", c);
    return false;
}

// Called once the operation has changed the file or register. Dropping both latches here means the
// next operation needs a new write enable.
void startBusy(SimFlash* f, int64_t ns)
{
    f->latch = false;
    f->volatileLatch = false;
    f->busyUntil = platform_clock_ns() + ns;
}

void pageProgram(SimFlash* f)
{
    const size_t header = size_t(1 + addressBytes(f));
    // At least one data byte is required. A frame refused here or for want of the latch starts no
    // busy time.
    if (f->out.size() <= header) {
        anomaly(f, "page program without data (%u bytes)", unsigned(f->out.size()));
        return;
    }
    if (!needLatch(f, f->out[0], false))
        return;
    const uint32_t page = pageBytes(f);
    const uint32_t start = frameAddress(f);
    const uint32_t base = start - start % page;
    // Bytes past the page's end wrap to its start.
    std::vector<uint8_t> image(page);
    fileRead(f, base, image.data(), page);
    // With 256-byte pages, four bytes sent to 0x10FE land at 0x10FE, 0x10FF, 0x1000 and 0x1001.
    uint32_t offset = start - base;
    for (size_t i = header; i < f->out.size(); i++, offset = (offset + 1) % page)
        image[offset] &= f->out[i];
    fileWrite(f, base, image.data(), bounded(f, base, page));
    f->ahead.clear();
    startBusy(f, f->times.pageNs);
}

void eraseCommand(SimFlash* f, uint32_t bytes, int64_t ns)
{
    // The length must match exactly. This is tested before the latch, so a malformed erase leaves
    // the latch set.
    if (f->out.size() != size_t(1 + addressBytes(f))) {
        anomaly(f, "erase 0x%02X of %u bytes", f->out[0], unsigned(f->out.size()));
        return;
    }
    if (!needLatch(f, f->out[0], false))
        return;
    uint32_t address = frameAddress(f);
    // Rounded down to the start of the unit: a 4 KiB erase at 0x12345 clears 0x12000 to 0x12FFF.
    erase(f, address - address % bytes, bytes);
    startBusy(f, ns);
}

void writeRegisters(SimFlash* f)
{
    if (f->out.size() < 2) {
        anomaly(f, "register write without data");
        return;
    }
    // The first data byte is accepted but not kept. A frame with that byte alone still uses up the
    // latch and starts the busy time.
    if (!needLatch(f, kWriteRegisters, familyL(f)))
        return;
    if (w25q(f)) {
        if (f->out.size() > 2)
            f->status2 = f->out[2];
    } else if (f->out.size() > 2) {
        uint8_t cr = f->out[2];
        // Takes all bits but the quad bit from the new value: with config 0x00, writing 0x82
        // stores 0x80.
        if (!f->quadSticks)
            cr = uint8_t((cr & ~kQuad) | (f->config & kQuad));
        f->config = cr;
    }
    startBusy(f, f->times.registerNs);
}

// Carries out the collected frame when it ends. Commands shared by the families come first, then
// those of the chip's own family; what neither switch returns from is reported as unknown.
void execute(SimFlash* f)
{
    if (f->out.empty() || f->ignored)
        return;
    const uint8_t c = f->out[0];
    // Already answered byte by byte during the frame, so nothing is left to do.
    if (readCommand(f, c))
        return;
    switch (c) {
    case kWriteEnable:
        f->latch = true;
        return;
    case kWriteRegisters:
        writeRegisters(f);
        return;
    case kEraseChip:
        if (needLatch(f, c, false)) {
            eraseChip(f);
            startBusy(f, f->times.chipNs);
        }
        return;
    default:
        break;
    }
    if (w25q(f)) {
        switch (c) {
        case kW25qProgram:
            pageProgram(f);
            return;
        case kW25qErase4k:
            eraseCommand(f, 0x1000, f->times.sector4kNs);
            return;
        case kW25qErase64k:
            eraseCommand(f, 0x10000, f->times.block64kNs);
            return;
        default:
            break;
        }
    } else {
        switch (c) {
        case kS25flProgram:
            pageProgram(f);
            return;
        case kS25flEraseSector:
            eraseCommand(f, s25flSectorBytes(f), f->times.block64kNs);
            return;
        case kWriteEnableVolatile:
            if (familyL(f)) {
                f->volatileLatch = true;
                return;
            }
            // Leaves the switch to reach the report at the end, because the S family does not take
            // this command.
            break;
        case kSoftwareReset:
            if (!familyL(f)) {
                f->latch = f->volatileLatch = false;
                return;
            }
            break;
        case kResetEnable:
            if (familyL(f)) {
                f->resetEnabled = true;
                return;
            }
            break;
        case kReset:
            // Counts only after kResetEnable; without it the reset is reported as an unknown
            // command.
            if (familyL(f) && f->resetEnabled) {
                f->resetEnabled = false;
                f->latch = f->volatileLatch = false;
                return;
            }
            break;
        default:
            break;
        }
    }
    anomaly(f, "unknown command 0x%02X", c);
}

void busFrameBegin(void* chip, uint8_t)
{
    simFlash_frameBegin(static_cast<SimFlash*>(chip));
}

void busFrameEnd(void* chip)
{
    simFlash_frameEnd(static_cast<SimFlash*>(chip));
}

// A flash on its own on the bus: its two slaves.
uint8_t attachedByte(void* chip, uint8_t address, uint8_t mosi, bool read)
{
    auto* f = static_cast<SimFlash*>(chip);
    // With separate slaves, a read addressed to the transmit one is flagged. When both addresses
    // are equal the flag stays false, as reads have nowhere else to go.
    return simFlash_byte(f, mosi, read, f->tx != f->rx && address == f->tx);
}

const BusChipOps kAttachedOps = {busFrameBegin, nullptr, busFrameEnd, nullptr, nullptr, attachedByte};
}  // namespace

SimFlash* simFlash_create(SimFlashFamily family, const char* path)
{
    auto* f = new SimFlash();
    f->family = family;
    f->capacity = family == SimFlashFamily::W25Q ? 0x1000000 : 0x2000000;
    f->id = family == SimFlashFamily::W25Q ? std::vector<uint8_t>{0xEF, 0x17}
                                           : std::vector<uint8_t>{0x01, 0x02, 0x20, 0x4D, 0x00, 0x80, 0x00, 0x00};
    if (path) {
        // Opened without truncation, so an existing file keeps its contents and the chip starts
        // with them.
        f->fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } else {
        char name[] = "/tmp/tolv-flash-XXXXXX";
        f->fd = mkstemp(name);
        // The name goes at once, but the data lives until the descriptor is closed, so no
        // temporary file is left behind.
        if (f->fd >= 0)
            unlink(name);
    }
    if (f->fd < 0) {
        fprintf(stderr, "sim: flash file %s: %s\n", path ? path : "(anonymous)", strerror(errno));
        delete f;
        return nullptr;
    }
    return f;
}

void simFlash_destroy(SimFlash* flash)
{
    if (!flash)
        return;
    close(flash->fd);
    delete flash;
}

// Resets what belongs to one frame. Latches, busy time, read-ahead data and pending corruption
// carry over.
void simFlash_frameBegin(SimFlash* flash)
{
    Lock lock(flash->mutex);
    flash->out.clear();
    flash->reads = 0;
    flash->ignored = false;
    flash->readOnTx = false;
    flash->frames++;
}

uint8_t simFlash_byte(SimFlash* flash, uint8_t mosi, bool read, bool onTransmit)
{
    Lock lock(flash->mutex);
    if (!read) {
        // Only the command byte is judged, and status 1 is the one command let through. Once
        // ignored, the frame stays so even if the busy time ends before it does.
        if (flash->out.empty() && busy(flash) && mosi != kReadStatus1) {
            anomaly(flash, "command 0x%02X while busy", mosi);
            flash->ignored = true;
        }
        flash->out.push_back(mosi);
        return 0x00;
    }
    // Reported once per frame; the byte is still answered as usual.
    if (onTransmit && !flash->readOnTx) {
        flash->readOnTx = true;
        anomaly(flash, "read on the transmit slave");
    }
    if (flash->ignored)
        return 0x00;
    const uint8_t c = flash->out.empty() ? 0 : flash->out[0];
    if (!readCommand(flash, c)) {
        // The first such read is reported and the rest give 0xFF silently. A frame with no command
        // byte shows up as command 0x00.
        if (flash->reads++ == 0)
            anomaly(flash, "read after command 0x%02X", c);
        return 0xFF;
    }
    return answer(flash, flash->reads++);
}

void simFlash_frameEnd(SimFlash* flash)
{
    Lock lock(flash->mutex);
    // Counts frames that actually read the address: a count of 2 spoils two such frames, and
    // frames reading elsewhere use none up.
    if (flash->corruptHit) {
        flash->corruptHit = false;
        flash->corruptFrames--;
    }
    execute(flash);
}

int simFlash_attach(SimFlash* flash, uint8_t tx, uint8_t rx)
{
    flash->tx = tx;
    flash->rx = rx;
    const uint8_t both[] = {tx, rx};
    // Equal addresses are passed once, so the same slave is not attached twice.
    return bus_attach(std::span<const uint8_t>(both, tx == rx ? 1 : 2), &kAttachedOps, flash);
}

void simFlash_setId(SimFlash* flash, const std::vector<uint8_t>& id)
{
    Lock lock(flash->mutex);
    // Also changes the geometry of an S25FL: a second byte of 0x60 gives 64 KiB sectors and
    // 256-byte pages.
    flash->id = id;
}

void simFlash_setTimes(SimFlash* flash, const SimFlashTimes& times)
{
    Lock lock(flash->mutex);
    // Applies from the next operation on; a busy time already running keeps its end.
    flash->times = times;
}

SimFlashTimes simFlash_times(SimFlash* flash)
{
    Lock lock(flash->mutex);
    return flash->times;
}

void simFlash_setQuadSticks(SimFlash* flash, bool sticks)
{
    Lock lock(flash->mutex);
    flash->quadSticks = sticks;
}

void simFlash_corruptReads(SimFlash* flash, uint32_t address, int frames)
{
    Lock lock(flash->mutex);
    flash->corruptAddress = address;
    flash->corruptFrames = frames;
}

uint32_t simFlash_capacity(SimFlash* flash)
{
    return flash->capacity;
}

std::vector<uint8_t> simFlash_read(SimFlash* flash, uint32_t address, size_t n)
{
    Lock lock(flash->mutex);
    // Shorter than asked at the end of the chip and empty beyond it. Works while the chip is busy
    // and leaves the open frame alone.
    std::vector<uint8_t> out(bounded(flash, address, n));
    fileRead(flash, address, out.data(), out.size());
    return out;
}

void simFlash_program(SimFlash* flash, uint32_t address, const std::vector<uint8_t>& data)
{
    Lock lock(flash->mutex);
    program(flash, address, data.data(), data.size());
}

bool simFlash_blank(SimFlash* flash, uint32_t address, size_t n)
{
    // Takes no lock here because simFlash_read does, and the mutex is not recursive. An empty
    // range counts as blank.
    std::vector<uint8_t> bytes = simFlash_read(flash, address, n);
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

void simFlash_eraseAll(SimFlash* flash)
{
    Lock lock(flash->mutex);
    eraseChip(flash);
}

uint8_t simFlash_status(SimFlash* flash)
{
    Lock lock(flash->mutex);
    // Unlike a status read over the bus, this does not move a fake clock.
    return status1(flash);
}

uint8_t simFlash_config(SimFlash* flash)
{
    Lock lock(flash->mutex);
    return flash->config;
}

int simFlash_frames(SimFlash* flash)
{
    Lock lock(flash->mutex);
    return flash->frames;
}

std::vector<std::string> simFlash_takeAnomalies(SimFlash* flash)
{
    Lock lock(flash->mutex);
    std::vector<std::string> out;
    // The swap empties the stored list, so the next call returns only what was recorded since.
    out.swap(flash->anomalies);
    return out;
}

#include "sim/instrument.h"

#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/instrument_paths.h"
#include "sim/bus.h"
#include "sim/dut_model.h"
#include "sim/fs_fpga.h"
#include "sim/tpt_device.h"

namespace {
struct Attached {
    // Points into the caller's table, which must therefore outlive the power-down.
    const SimRow* row;
    void* model;
};

struct Instrument {
    std::mutex mutex;
    bool powered = false;
    std::vector<Attached> attached;
    int logFd = -1;
    bool pulseModulator = false;  // the stand-ins installed by the setting
};
Instrument instrument;

// One write per line: with O_APPEND each line lands whole, and a reader
// (tail -f, a test) sees it at once.
void appendLine(const BusLogEntry& entry, void* user)
{
    int fd = *static_cast<const int*>(user);
    std::string line = bus_entryText(entry) + "\n";
    const char* at = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        // Any other error, or a write of nothing, drops the rest of the line, so logging cannot
        // loop forever.
        if (n <= 0)
            return;
        at += n;
        left -= size_t(n);
    }
}

int openLogFile(void)
{
    // Never the host's own /sim: the file belongs to an instrument root.
    if (!tolv_root()[0]) {
        fprintf(stderr, "sim: no instrument root (TOLV_ROOT) for the bus log\n");
        return -1;
    }
    // The result is ignored because the directory usually exists already; a real failure shows up
    // when the file is opened.
    mkdir(tolv_path(TOLV_PATH_SIM_DIR), 0755);
    const char* path = tolv_path(TOLV_PATH_SIM_BUS_LOG);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "sim: cannot append the bus log to %s: %s\n", path, strerror(errno));
        return -1;
    }
    instrument.logFd = fd;
    // The sink gets the address of the descriptor field, not its value, so the field must stay
    // valid while the sink is installed.
    bus_logSetSink(appendLine, &instrument.logFd);
    return 0;
}

// Earlier rows win: a later row that wants a held address is reported and skipped, and the
// remaining rows are still tried. A row without addresses cannot clash.
int attachRows(std::span<const SimRow> rows, const SimSerialCode& code)
{
    int result = 0;
    std::bitset<256> taken;
    for (const SimRow& row : rows) {
        if (!row.fitted(code))
            continue;
        bool clash = false;
        for (uint8_t address : row.addresses.span()) {
            if (taken.test(address)) {
                fprintf(stderr, "sim: %s: %s at %02x: the address is taken\n", row.board, row.model->name,
                        unsigned(address));
                clash = true;
            }
        }
        void* model = clash ? nullptr : row.model->attach(row.addresses.span());
        if (!model) {
            if (!clash)
                fprintf(stderr, "sim: %s: %s could not be attached\n", row.board, row.model->name);
            result = -1;
            continue;
        }
        // Marked only after a successful attach, so a row that failed does not block its addresses
        // for a later one.
        for (uint8_t address : row.addresses.span())
            taken.set(address);
        instrument.attached.push_back({&row, model});
    }
    return result;
}
}  // namespace

SimInstrumentOptions sim_instrument_defaultOptions(void)
{
    SimInstrumentOptions options;
    options.power = sim_defaultOptions();
    options.busLogFile = options.power.busLog;
    const char* pulm = getenv("TOLV_SIM_PULM");
    options.pulseModulator = pulm && strcmp(pulm, "1") == 0;
    const char* fsLink = getenv("TOLV_SIM_FS_LINK");
    // Only the exact text 0 turns the link off; unset or anything else leaves it on. The pulse
    // modulator works the other way and needs exactly 1.
    options.fsLink = !(fsLink && strcmp(fsLink, "0") == 0);
    return options;
}

int sim_instrument_powerUp(const SimInstrumentOptions& options, std::span<const SimRow> rows)
{
    // Must come before the lock below, as power-down takes the same non-recursive mutex.
    sim_instrument_powerDown();
    int result = sim_powerUp(options.power);
    dutModel_powerUp();  // a bad settings line is reported; the default DUT stays
    std::lock_guard<std::mutex> lock(instrument.mutex);
    // Set before the steps that can fail, so a partly built instrument is still taken down.
    instrument.powered = true;
    // The open stands before the test of result, so the log is opened even when the driver failed
    // to load. An earlier error code is kept; -1 only replaces 0.
    if (options.busLogFile && openLogFile() != 0 && result == 0)
        result = -1;
    if (options.boards) {
        SimSerialCode code = options.code ? sim_serialCode(options.code) : sim_readSerialCode();
        if (attachRows(rows, code) != 0 && result == 0)
            result = -1;
        if (options.fsLink)
            for (const Attached& a : instrument.attached)
                if (a.row->model == &simFsFpga_model)
                    simFsFpga_connect(static_cast<SimFsFpga*>(a.model));
    }
    if (options.pulseModulator) {
        if (sim_tpt_install() != 0 && result == 0)
            result = -1;
        sim_pulm_install();
        instrument.pulseModulator = true;
    }
    return result;
}

int sim_instrument_powerUp(const SimInstrumentOptions& options)
{
    return sim_instrument_powerUp(options, sim_instrument_rows());
}

int sim_instrument_powerUp(void)
{
    return sim_instrument_powerUp(sim_instrument_defaultOptions());
}

void sim_instrument_powerDown(void)
{
    std::lock_guard<std::mutex> lock(instrument.mutex);
    // Makes a second call, or one before any power-up, do nothing.
    if (!instrument.powered)
        return;
    sim_powerDown();
    // Has to precede the releases below, since the bus still refers to the models.
    bus_detachAll();  // ends an open frame, which still reaches the file
    // The sink goes before the descriptor is closed, so no line is written to a closed or reused
    // number.
    bus_logSetSink(nullptr, nullptr);
    if (instrument.logFd >= 0)
        close(instrument.logFd);
    instrument.logFd = -1;
    // Released in reverse order of attachment.
    for (auto it = instrument.attached.rbegin(); it != instrument.attached.rend(); ++it)
        it->row->model->release(it->model);
    instrument.attached.clear();
    if (instrument.pulseModulator)
        sim_tpt_uninstall();
    instrument.pulseModulator = false;
    instrument.powered = false;
}

std::vector<const SimRow*> sim_instrument_fittedRows(void)
{
    std::lock_guard<std::mutex> lock(instrument.mutex);
    std::vector<const SimRow*> rows;
    for (const Attached& a : instrument.attached)
        rows.push_back(a.row);
    return rows;
}

// Kinds are compared by address, so pass the exported object, not a copy. The bus address tells
// apart rows of one kind, such as the simTc77_model rows at 0xF6 and 0x61. The pointer is valid
// until power-down.
void* sim_instrument_model(const SimModelKind& kind, uint8_t address)
{
    std::lock_guard<std::mutex> lock(instrument.mutex);
    for (const Attached& a : instrument.attached) {
        if (a.row->model != &kind)
            continue;
        for (uint8_t at : a.row->addresses.span())
            if (at == address)
                return a.model;
    }
    return nullptr;
}

void* sim_instrument_model(const SimModelKind& kind)
{
    std::lock_guard<std::mutex> lock(instrument.mutex);
    for (const Attached& a : instrument.attached)
        if (a.row->model == &kind)
            return a.model;
    return nullptr;
}

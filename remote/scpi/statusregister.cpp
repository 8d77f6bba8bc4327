/*
 * Keeps the device's status registers and answers the commands that read and set them. Setting or
 * clearing condition bits latches events through the transition filters and passes a summary bit
 * up the parent chain. deviceStatusRegistersInit must run first: it links the chain and gives the
 * registers of a block one common mutex. The public functions take that mutex once and the Locked
 * helpers expect it held, so a change and its effect on the parents are seen together.
 * scpi_node_status_registers maps the parsed nodes onto these functions.
 */
#include "remote/scpi/statusregister.h"

#include <cstdio>

#include "remote/scpi/scpi_analyse.h"
#include "remote/scpi/scpi_cmdlist.h"
#include "remote/scpi/scpi_convert.h"

namespace {
// Holds the register's block lock, when it has one, for a scope.
struct RegisterGuard {
    // NULL for a register that has only been through statusRegisterInit; such a register is used
    // without locking.
    std::mutex* lock;
    explicit RegisterGuard(const StatusRegister* reg) : lock(reg->lock)
    {
        if (lock)
            lock->lock();
    }
    ~RegisterGuard()
    {
        if (lock)
            lock->unlock();
    }
    // A copy would unlock the same mutex a second time.
    RegisterGuard(const RegisterGuard&) = delete;
    RegisterGuard& operator=(const RegisterGuard&) = delete;
};

void setLocked(StatusRegister* reg, uint16_t bits)
{
    // The summary bit is read before reg moves on, because it belongs to the child. Parents share
    // the child's mutex, so the lock already held covers the whole walk.
    for (; reg; bits = reg->summaryBit, reg = reg->parent) {
        // Must come before the condition changes: only bits that were 0 count as rising. A bit
        // already set latches no further event, and neither does one whose ptr bit is 0.
        reg->event |= uint16_t(bits & reg->ptr & ~reg->condition);
        reg->condition |= bits;
        // Happens only when no bits were given and none were set, so there is nothing to
        // summarise.
        if (reg->condition == 0)
            break;
    }
}

void clearLocked(StatusRegister* reg, uint16_t bits)
{
    for (; reg; bits = reg->summaryBit, reg = reg->parent) {
        // Here a bit counts only if it was set before and is in ntr, again judged on the old
        // condition.
        reg->event |= uint16_t(bits & reg->condition & reg->ntr);
        reg->condition &= uint16_t(~bits);
        // The parent's summary bit stands for any condition bit in the child. Clearing 0x0001 from
        // 0x0003 leaves 0x0002 and stops here; clearing that too gives 0 and clears the summary
        // bit above.
        if (reg->condition != 0)
            break;
    }
}

struct ChainEntry {
    int index;
    int parent;
    uint16_t summaryBit;
};
// The pulse and DME registers reach the questionable register in two steps, through the modulation
// register.
constexpr ChainEntry summaryChain[] = {
    {STATUS_QUESTIONABLE_MODULATION, STATUS_QUESTIONABLE, QUESTIONABLE_MODULATION},
    {STATUS_QUESTIONABLE_PULSE_MODULATION, STATUS_QUESTIONABLE_MODULATION, QUESTIONABLE_MODULATION_PULSE},
    {STATUS_QUESTIONABLE_DME_MODULATION, STATUS_QUESTIONABLE_MODULATION, QUESTIONABLE_MODULATION_DME},
    {STATUS_QUESTIONABLE_POWER, STATUS_QUESTIONABLE, QUESTIONABLE_POWER},
};

// The member pointer selects the word, so the getters share one locked read. The guard
// dereferences reg, so it must not be NULL.
uint16_t readWord(StatusRegister* reg, uint16_t StatusRegister::*word)
{
    RegisterGuard guard(reg);
    return reg->*word;
}

void writeWord(StatusRegister* reg, uint16_t StatusRegister::*word, uint16_t value)
{
    RegisterGuard guard(reg);
    reg->*word = value;
}

StatusRegister* standardEvent(DeviceStatusRegisters* block)
{
    return &block->registers[STATUS_STANDARD_EVENT];
}

// "%d" of a word into the answer.
void answerWord(int32_t* error, uint16_t value, char* answer, int answerSize, int* answerLength)
{
    // A size of zero or less becomes 0, so nothing is written and the test below reports -400.
    // 65535 needs 6 bytes with the NUL.
    int n = snprintf(answer, size_t(answerSize > 0 ? answerSize : 0), "%d", int(value));
    if (n < 0 || n >= answerSize) {
        *answerLength = 0;
        *error = -400;
        return;
    }
    *answerLength = n;
    *error = 0;
}

// A query without parameters answering one word.
void queryNode(int32_t* error, char* cursor, char* answer, int answerSize, int* answerLength, StatusRegister* reg,
               uint16_t (*read)(StatusRegister*))
{
    // Checked before the read, so that a query refused for its parameters does not clear an event
    // register.
    int rc = _scpi_getParameters(cursor, 0);
    if (rc)
        *error = rc;
    else
        answerWord(error, read(reg), answer, answerSize, answerLength);
}

// ENABle, NTRansition and PTRansition: the word answered, or set from one
// unsigned parameter (low 16 bits).
void wordNode(int32_t* error, int32_t mode, char* cursor, char* answer, int answerSize, int* answerLength,
              StatusRegister* reg, uint16_t (*read)(StatusRegister*), void (*write)(StatusRegister*, uint16_t))
{
    if (mode == SCPI_MODE_QUERY) {
        queryNode(error, cursor, answer, answerSize, answerLength, reg, read);
    } else if (mode == SCPI_MODE_COMMAND) {
        char* parameter = nullptr;
        uint32_t value = 0;
        int rc = _scpi_getParameters(cursor, 1, &parameter);
        // The steps run only while rc is 0, so a bad parameter leaves the register as it was.
        if (rc == 0)
            rc = scpi_str2uint(parameter, &value);
        if (rc == 0)
            write(reg, uint16_t(value & 0xffff));
        *error = rc;
    }
}
}  // namespace

// With both transition filters at 0, no event is latched until ntr or ptr is set.
void statusRegisterInit(StatusRegister* reg)
{
    *reg = StatusRegister{0, 0, 0, 0, 0, nullptr, 0, nullptr};
}

void deviceStatusRegistersInit(DeviceStatusRegisters* block)
{
    // Taken directly, since the registers have no lock pointer until the loop below sets it.
    std::lock_guard<std::mutex> guard(block->mutex);
    for (StatusRegister& reg : block->registers) {
        statusRegisterInit(&reg);
        reg.lock = &block->mutex;
    }
    block->sre = 0;
    // A separate pass, because statusRegisterInit resets the links and would undo those made
    // earlier. The order of the chain entries does not matter.
    for (const ChainEntry& link : summaryChain) {
        block->registers[link.index].parent = &block->registers[link.parent];
        block->registers[link.index].summaryBit = link.summaryBit;
    }
}

void statusregister_set(StatusRegister* reg, uint16_t bits)
{
    if (!reg)
        return;
    RegisterGuard guard(reg);
    setLocked(reg, bits);
}

void statusregister_clear(StatusRegister* reg, uint16_t bits)
{
    if (!reg)
        return;
    RegisterGuard guard(reg);
    clearLocked(reg, bits);
}

uint16_t statusregister_getCondition(StatusRegister* reg)
{
    return readWord(reg, &StatusRegister::condition);
}

uint16_t statusregister_getEnable(StatusRegister* reg)
{
    return readWord(reg, &StatusRegister::enable);
}

void statusregister_setEnable(StatusRegister* reg, uint16_t value)
{
    writeWord(reg, &StatusRegister::enable, value);
}

uint16_t statusregister_getNtr(StatusRegister* reg)
{
    return readWord(reg, &StatusRegister::ntr);
}

void statusregister_setNtr(StatusRegister* reg, uint16_t value)
{
    writeWord(reg, &StatusRegister::ntr, value);
}

uint16_t statusregister_getPtr(StatusRegister* reg)
{
    return readWord(reg, &StatusRegister::ptr);
}

void statusregister_setPtr(StatusRegister* reg, uint16_t value)
{
    writeWord(reg, &StatusRegister::ptr, value);
}

uint16_t statusregister_readAndClearEvent(StatusRegister* reg)
{
    // Reading and clearing under one lock keeps an event that arrives in between from being lost.
    RegisterGuard guard(reg);
    uint16_t event = reg->event;
    reg->event = 0;
    return event;
}

uint32_t statusregister_getStb(DeviceStatusRegisters*)
{
    return 0;  // no service request is ever raised
}

uint32_t statusregister_getEse(DeviceStatusRegisters* block)
{
    return statusregister_getEnable(standardEvent(block));
}

void statusregister_setEse(DeviceStatusRegisters* block, uint32_t value)
{
    // Keeps the low 8 bits, so 256 is stored as 0.
    statusregister_setEnable(standardEvent(block), uint16_t(value & 0xff));
}

uint32_t statusregister_getEsr(DeviceStatusRegisters* block)
{
    return statusregister_getCondition(standardEvent(block));
}

void statusregister_setSre(DeviceStatusRegisters* block, uint32_t value)
{
    std::lock_guard<std::mutex> guard(block->mutex);
    block->sre = uint16_t(value & 0xff);
}

uint32_t statusregister_getSre(DeviceStatusRegisters* block)
{
    std::lock_guard<std::mutex> guard(block->mutex);
    return block->sre;
}

int scpi_node_status_registers(int32_t* error, int32_t mode, char* parameters, char* answer, int answerSize,
                               int* answerLength, ScpiLink* link, StatusRegister* reg)
{
    // Reported like an unmatched node, so the caller can go on trying others.
    if (!reg)
        return 0;
    // The handler's own cursor and mode: the unit's mode stays as the tree
    // left it, so these settings are not journalled.
    char* cursor = parameters;
    int32_t m = mode;

    if (scpi_checkNode("CONDition", &cursor, &m, link)) {
        // The node counts as matched even in list mode or when used as a command, but then no
        // register is read.
        if (!scpiListMode && m == SCPI_MODE_QUERY)
            queryNode(error, cursor, answer, answerSize, answerLength, reg, statusregister_getCondition);
        return 1;
    }
    if (scpi_checkNode("ENABle", &cursor, &m, link)) {
        if (!scpiListMode)
            wordNode(error, m, cursor, answer, answerSize, answerLength, reg, statusregister_getEnable,
                     statusregister_setEnable);
        return 1;
    }
    if (scpi_checkOptionalNode("EVENt", &cursor, &m, link)) {
        if (scpiListMode)
            return 1;
        // EVENt may be omitted, so the check above can succeed while another node still follows.
        // The unit then falls through to the NTRansition and PTRansition checks instead of being
        // answered as an event query.
        if (scpi_checkMessageUnitComplete(&m)) {
            if (m == SCPI_MODE_QUERY)
                queryNode(error, cursor, answer, answerSize, answerLength, reg, statusregister_readAndClearEvent);
            return 1;
        }
    }
    if (scpi_checkNode("NTRansition", &cursor, &m, link)) {
        if (!scpiListMode)
            wordNode(error, m, cursor, answer, answerSize, answerLength, reg, statusregister_getNtr,
                     statusregister_setNtr);
        return 1;
    }
    if (scpi_checkNode("PTRansition", &cursor, &m, link)) {
        if (!scpiListMode)
            wordNode(error, m, cursor, answer, answerSize, answerLength, reg, statusregister_getPtr,
                     statusregister_setPtr);
        return 1;
    }
    return 0;
}

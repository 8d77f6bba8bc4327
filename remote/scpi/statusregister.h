// SCPI status registers: condition changes latched through the transition
// filters, summary bits carried up to the parent register, the STATus
// sub-nodes of one register and the common-command registers.
#pragma once

#include <cstdint>
#include <mutex>

struct ScpiLink;

struct StatusRegister {
    uint16_t enable;     // ENABle: stored and reported only
    uint16_t condition;  // current state bits
    uint16_t ntr;        // NTRansition: falling bits that latch an event
    uint16_t ptr;        // PTRansition: rising bits that latch an event
    uint16_t event;      // latched; cleared when read
    StatusRegister* parent;  // carries this register's summary bit; NULL for none
    uint16_t summaryBit;     // bit in the parent mirroring "condition is not 0"
    std::mutex* lock;        // the block's lock; NULL for a register of its own
};

enum : int {
    STATUS_OPERATION = 0,
    STATUS_OPERATION_SWEEP = 1,
    STATUS_OPERATION_WAIT = 2,
    STATUS_QUESTIONABLE = 3,
    STATUS_QUESTIONABLE_MODULATION = 4,
    STATUS_QUESTIONABLE_PULSE_MODULATION = 5,
    STATUS_QUESTIONABLE_DME_MODULATION = 6,
    STATUS_QUESTIONABLE_POWER = 7,
    STATUS_STANDARD_EVENT = 8,
    STATUS_REGISTER_COUNT = 9,
};

// The device's block. The digitiser and measurement threads change
// conditions while the executor reads and clears: one lock covers a change
// with its parent chain and every read or write of a word.
struct DeviceStatusRegisters {
    StatusRegister registers[STATUS_REGISTER_COUNT];
    uint16_t sre;  // service-request enable
    std::mutex mutex;
};

// Bit names.
constexpr uint16_t OPERATION_SWEEP = 0x0008;
constexpr uint16_t OPERATION_MEASURING = 0x0010;
constexpr uint16_t OPERATION_WAITING_FOR_TRIG = 0x0020;
constexpr uint16_t QUESTIONABLE_TIME = 0x0004;
constexpr uint16_t QUESTIONABLE_POWER = 0x0008;
constexpr uint16_t QUESTIONABLE_TEMPERATURE = 0x0010;
constexpr uint16_t QUESTIONABLE_FREQUENCY = 0x0020;
constexpr uint16_t QUESTIONABLE_MODULATION = 0x0080;
constexpr uint16_t QUESTIONABLE_MODULATION_FM = 0x0001;
constexpr uint16_t QUESTIONABLE_MODULATION_PM = 0x0002;
constexpr uint16_t QUESTIONABLE_MODULATION_PULSE = 0x0004;
constexpr uint16_t QUESTIONABLE_MODULATION_CHIRP = 0x0008;
constexpr uint16_t QUESTIONABLE_MODULATION_DME = 0x0010;
constexpr uint16_t QUESTIONABLE_MODULATION_DME_PULSE_FORM = 0x0001;
constexpr uint16_t QUESTIONABLE_MODULATION_DME_PULSE_OVERLAP = 0x0002;
constexpr uint16_t QUESTIONABLE_MODULATION_PULSE_PER = 0x0001;
constexpr uint16_t QUESTIONABLE_MODULATION_PULSE_SPAC = 0x0002;
constexpr uint16_t QUESTIONABLE_MODULATION_PULSE_WIDT = 0x0004;
constexpr uint16_t QUESTIONABLE_POWER_OVERLOAD = 0x0001;
constexpr uint16_t QUESTIONABLE_POWER_LOW = 0x0002;

// All words 0, then the parents and summary bits of the block.
void deviceStatusRegistersInit(DeviceStatusRegisters* block);
// All words 0, no parent, no lock.
void statusRegisterInit(StatusRegister* reg);

void statusregister_set(StatusRegister* reg, uint16_t bits);
void statusregister_clear(StatusRegister* reg, uint16_t bits);

// Word accessors (under the block's lock).
uint16_t statusregister_getCondition(StatusRegister* reg);
uint16_t statusregister_getEnable(StatusRegister* reg);
void statusregister_setEnable(StatusRegister* reg, uint16_t value);
uint16_t statusregister_getNtr(StatusRegister* reg);
void statusregister_setNtr(StatusRegister* reg, uint16_t value);
uint16_t statusregister_getPtr(StatusRegister* reg);
void statusregister_setPtr(StatusRegister* reg, uint16_t value);
uint16_t statusregister_readAndClearEvent(StatusRegister* reg);

// Common-command registers; the setters keep the low 8 bits.
uint32_t statusregister_getStb(DeviceStatusRegisters* block);  // always 0
uint32_t statusregister_getEse(DeviceStatusRegisters* block);
void statusregister_setEse(DeviceStatusRegisters* block, uint32_t value);
uint32_t statusregister_getEsr(DeviceStatusRegisters* block);  // not cleared by reading
void statusregister_setSre(DeviceStatusRegisters* block, uint32_t value);
uint32_t statusregister_getSre(DeviceStatusRegisters* block);

// The sub-nodes CONDition?, ENABle[?], [EVENt]?, NTRansition[?] and
// PTRansition[?] of one register, on the text behind the register's node;
// 1 when one matched, 0 when none did (or reg is NULL). Errors go to *error,
// the answer to answer[0 .. answerSize).
int scpi_node_status_registers(int32_t* error, int32_t mode, char* parameters, char* answer, int answerSize,
                               int* answerLength, ScpiLink* link, StatusRegister* reg);

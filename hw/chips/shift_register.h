// Board shift registers: ShiftRegisterIn is a register the firmware writes
// (relays, filters, resets), ShiftRegisterOut one it reads. Both are chip
// records embedded in the board records.
#pragma once

#include <cstdint>

#include "hw/chips/chip_record.h"

constexpr uint32_t SRI_MAX_BYTES = 16;
constexpr uint32_t SRO_MAX_BYTES = 8;

// Bit n of the register is bit n % 8 of image[n / 8]; the register receives
// image[count - 1] first and image[0] last.
struct ShiftRegisterIn {
    SpiSlaveAddress slave;
    uint32_t count;  // bytes, 0 to 16
    uint8_t image[SRI_MAX_BYTES];
};

// Results: 0, or -200 when the write failed (the image keeps the new bits,
// so the next write sends them again).
int SRI_init(ShiftRegisterIn* rec, SpiSlaveAddress slave, const uint8_t* initial, uint32_t count);
int SRI_init_unregistered(ShiftRegisterIn* rec, SpiSlaveAddress slave, const uint8_t* initial, uint32_t count);

// Presets change the image only; bit numbers above 127 are ignored.
void SRI_presetSetBit(ShiftRegisterIn* rec, uint32_t n);
void SRI_presetClearBit(ShiftRegisterIn* rec, uint32_t n);
void SRI_presetBitValue(ShiftRegisterIn* rec, uint32_t n, int flag);
void SRI_presetValue(ShiftRegisterIn* rec, uint64_t value);
void SRI_presetChangeByte(ShiftRegisterIn* rec, uint32_t index, uint8_t mask, uint8_t value);
void SRI_presetAll(ShiftRegisterIn* rec, const uint8_t* bytes, uint32_t len);
int SRI_getBit(const ShiftRegisterIn* rec, uint32_t n);
uint64_t SRI_getValue(const ShiftRegisterIn* rec);

// Setters change the image and write the whole register once.
int SRI_setBit(ShiftRegisterIn* rec, uint32_t n);
int SRI_clearBit(ShiftRegisterIn* rec, uint32_t n);
int SRI_setValue(ShiftRegisterIn* rec, uint64_t value);
int SRI_changeByte(ShiftRegisterIn* rec, uint32_t index, uint8_t mask, uint8_t value);
int SRI_writeValue(ShiftRegisterIn* rec);
int SRI_applyPreset(ShiftRegisterIn* rec);
// The same write through the client's async send, without the copy; its
// result too, for boards that report a failed write.
int SRI_writeValue_async(ShiftRegisterIn* rec);
int SRI_applyPreset_async(ShiftRegisterIn* rec);

ShiftRegisterIn* SRI_setSpiClock(ShiftRegisterIn* rec, uint32_t code);
void SRI_printInfo(const ShiftRegisterIn* rec);
// Through the debug printer, unlike the chips' error blocks.
void SRI_printErrMsg(const ShiftRegisterIn* rec, const char* text);

// bytes[count - 1] is the first byte clocked in.
struct ShiftRegisterOut {
    SpiSlaveAddress slave;
    uint32_t board;  // aux word of the receive
    uint32_t count;  // bytes, at most 8
    uint8_t bytes[SRO_MAX_BYTES];
    uint8_t mode;
};

void SRO_init(ShiftRegisterOut* rec, SpiSlaveAddress slave, uint32_t board, uint32_t count);
// 0, or -200 with the error block and the previous bytes kept.
int SRO_readValue(ShiftRegisterOut* rec);
// Read, then the bytes as one number, the first byte received most
// significant; _unshifted gives it shifted right by one bit.
uint64_t SRO_getValue64(ShiftRegisterOut* rec);
uint64_t SRO_getValue64_unshifted(ShiftRegisterOut* rec);
void SRO_printInfo(ShiftRegisterOut* rec);
void SRO_printErrMsg(const ShiftRegisterOut* rec, const char* text);

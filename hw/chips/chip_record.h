// The common form of every chip driver's record and the small pieces all of
// them share: the slave word first, its clock-code field, the -200 of a
// failed transfer and the error block printed on standard error.
#pragma once

#include <cstdint>

// The 32-bit word that begins every chip record. The SPI client passes only
// its low 9 bits to the driver; the bits above belong to the record (0x8000
// on some DACs, the FS FPGA bridge's clock code in bits 18-20).
using SpiSlaveAddress = uint32_t;

// Result of a chip operation whose transfer failed ("Execution error").
constexpr int CHIP_ERR_TRANSFER = -200;

// The slave word with code & 7 in bits 18-20, read only by the FS FPGA's SPI
// bridge; the bus address (the low bits) stays as it was.
constexpr SpiSlaveAddress chip_withSpiClock(SpiSlaveAddress slave, uint32_t code)
{
    return (slave & ~(UINT32_C(7) << 18)) | ((code & 7u) << 18);
}

// The client's 0 / -1 as a chip result.
constexpr int chip_transferResult(int clientResult)
{
    return clientResult == 0 ? 0 : CHIP_ERR_TRANSFER;
}

// The first failure of a sequence of writes, else 0.
constexpr int chip_firstFailure(int sofar, int next)
{
    return sofar != 0 ? sofar : next;
}

// The error block of a chip on standard error:
//   "ERROR - <text>: <chip>\n", "\tIC: <record>\n", ["\tboard: <board>\n"],
//   "\taddress: <slave>\n" (followed by an empty line with blankLine).
// Returns the character count of the last line printed.
int chip_printErrMsg(const char* chip, const void* record, const char* text, const uint32_t* board,
                     SpiSlaveAddress slave, bool blankLine = false);

// Reversed frames (the driver shifts buf[len-1] first): a register value of
// n bytes, most significant byte first on the wire, stored least significant
// byte first; and the received bytes read back as that number.
void chip_storeWord(uint8_t* buf, int n, uint32_t value);
uint32_t chip_loadWord(const uint8_t* buf, int n);

// One register write: the low n bytes (1 to 4) of value in one zrspiSend;
// 0 or -200.
int chip_sendWord(SpiSlaveAddress slave, int n, uint32_t mode, uint32_t value);

// Double to unsigned conversions as the target's saturate: negative or NaN
// gives 0, too large the type's maximum (the host's conversion of such a
// value is undefined).
constexpr uint32_t chip_saturateU32(double x)
{
    if (!(x > 0))
        return 0;
    return x >= 4294967296.0 ? UINT32_MAX : uint32_t(x);
}
constexpr uint16_t chip_saturateU16(double x)
{
    if (!(x > 0))
        return 0;
    return x >= 65536.0 ? UINT16_MAX : uint16_t(x);
}
constexpr uint64_t chip_saturateU64(double x)
{
    if (!(x > 0))
        return 0;
    return x >= 18446744073709551616.0 ? UINT64_MAX : uint64_t(x);
}

// A chip's cache-invalidation listener record {list link, callback,
// context}. The SPI client keeps no list of them (its hook takes no
// record), so a driver installs it in its record and it is never called
// back.
struct SpiInvalidationListener {
    SpiInvalidationListener* link;
    void (*callback)(void* context);
    void* context;
};

// Sends a frame given in the order the chip receives its bytes (at most 16):
// stored reversed, as the driver shifts the buffer's last byte first.
// 0 or -200.
int chip_sendFrame(SpiSlaveAddress slave, uint32_t mode, const uint8_t* wireOrder, int n);

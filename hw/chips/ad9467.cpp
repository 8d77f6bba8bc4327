/*
 * Sets up two related converters over SPI, with the AD9268 functions sharing the record and
 * helpers of the AD9467 ones. Every register write becomes a three-byte frame, and the setters
 * follow it with a write to the transfer register. Output mode and test mode are kept as images in
 * the record, so one field can change without reading the chip. An init function must run first,
 * because it stores the slave address and the starting images.
 */
#include "hw/chips/ad9467.h"

#include "core/zrstuff.h"

namespace {
constexpr uint16_t kConfig = 0x00;
constexpr uint16_t kTestMode = 0x0D;
constexpr uint16_t kVoltageRef = 0x0F;
constexpr uint16_t kOutputMode = 0x14;
constexpr uint16_t kAnalogInput = 0x15;
constexpr uint16_t kBufferCurrent = 0x2C;
constexpr uint16_t kTransfer = 0xFF;

constexpr uint8_t kFormatMask = 0x03;
constexpr uint8_t kTwosComplement = 0x01;
constexpr uint8_t kInvert = 0x04;
constexpr uint8_t kDisable = 0x10;
constexpr uint8_t kLvds = 0x40;

// A register written, then the transfer when the write succeeded.
int writeAndTransfer(Ad9467Chip* rec, uint16_t address, uint8_t data)
{
    int rc = AD9467_sendBytes1(rec, data, address);
    return rc != 0 ? rc : AD9467_transfer(rec);
}

int setFormat(Ad9467Chip* rec, uint8_t format)
{
    // Only the two format bits are replaced: an image of 0x0C becomes 0x0D for two's complement.
    rec->outputMode = uint8_t((rec->outputMode & ~kFormatMask) | format);
    return writeAndTransfer(rec, kOutputMode, rec->outputMode);
}

void setOutputBit(Ad9467Chip* rec, uint8_t bit)
{
    // The bit stays set in the image, so later format changes send it again.
    rec->outputMode |= bit;
    writeAndTransfer(rec, kOutputMode, rec->outputMode);
}
}  // namespace

int AD9467_sendBytes1(Ad9467Chip* rec, uint8_t data, uint16_t address)
{
    // The address goes out high byte first, then the data.
    const uint8_t frame[] = {uint8_t(address >> 8), uint8_t(address), data};
    return chip_sendFrame(rec->slave, 0, frame, 3);
}

int AD9467_transfer(Ad9467Chip* rec)
{
    return AD9467_sendBytes1(rec, 0x01, kTransfer);
}

void AD9467_init(Ad9467Chip* rec, SpiSlaveAddress slave)
{
    rec->slave = slave;
    rec->testMode = 0;
    // This image is not sent here; it first reaches the chip with the next output mode call.
    rec->outputMode = 0x08;
    if (AD9467_softReset(rec) == 0 && AD9467_sendBytes1(rec, 0x0F, kAnalogInput) == 0 &&
        AD9467_sendBytes1(rec, 0x04, kBufferCurrent) == 0)
        AD9467_transfer(rec);
}

int AD9467_softReset(Ad9467Chip* rec)
{
    int rc = AD9467_sendBytes1(rec, 0x3C, kConfig);
    if (rc == 0)
        rc = AD9467_sendBytes1(rec, 0x18, kConfig);
    // The wait runs even after a failed write.
    zrstuff_delay_us(1000);
    return rc;
}

int AD9467_setOutputModeOffsetBinary(Ad9467Chip* rec)
{
    return setFormat(rec, 0x00);
}

int AD9467_setOutputMode2Complement(Ad9467Chip* rec)
{
    return setFormat(rec, kTwosComplement);
}

void AD9467_setOutputModeInvert(Ad9467Chip* rec)
{
    setOutputBit(rec, kInvert);
}

void AD9467_setOutputModeDisable(Ad9467Chip* rec)
{
    setOutputBit(rec, kDisable);
}

int AD9467_setOutputModeLvds(void)
{
    return 0;
}

int AD9467_setTestMode(Ad9467Chip* rec, uint32_t mode)
{
    // Modes wrap to three bits, so 9 selects 1; the upper bits are kept.
    rec->testMode = uint8_t((rec->testMode & ~0x07) | (mode & 7));
    return writeAndTransfer(rec, kTestMode, rec->testMode);
}

int AD9467_enableIntVCM(Ad9467Chip* rec)
{
    return writeAndTransfer(rec, kBufferCurrent, 0x00);
}

int AD9467_disableIntVCM(Ad9467Chip* rec)
{
    // The same value that AD9467_init writes, so this restores the state after init.
    return writeAndTransfer(rec, kBufferCurrent, 0x04);
}

int AD9467_enableExtVoltageRef(Ad9467Chip* rec)
{
    return writeAndTransfer(rec, kVoltageRef, 0x80);
}

int AD9467_disableExtVoltageRef(Ad9467Chip* rec)
{
    return writeAndTransfer(rec, kVoltageRef, 0x00);
}

int AD9268_sendBytes1(Ad9467Chip* rec, uint8_t data, uint16_t address)
{
    return AD9467_sendBytes1(rec, data, address);
}

int AD9268_transfer(Ad9467Chip* rec)
{
    return AD9467_transfer(rec);
}

void AD9268_init(Ad9467Chip* rec, SpiSlaveAddress slave)
{
    // No bus traffic happens here; only the record is prepared.
    rec->slave = slave;
    rec->testMode = 0;
    rec->outputMode = 0;
}

int AD9268_setOutputModeOffsetBinary(Ad9467Chip* rec)
{
    return setFormat(rec, 0x00);
}

int AD9268_setOutputMode2Complement(Ad9467Chip* rec)
{
    return setFormat(rec, kTwosComplement);
}

void AD9268_setOutputModeLvds(Ad9467Chip* rec)
{
    setOutputBit(rec, kLvds);
}

int AD9268_setTestMode(Ad9467Chip* rec, uint32_t mode)
{
    return AD9467_setTestMode(rec, mode);
}

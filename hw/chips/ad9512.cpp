/*
 * Keeps images of the AD9512 registers in the record and sends them to the chip over SPI. A setter
 * changes one field of an image and then writes the whole register from it, so the bits it does
 * not own survive. New settings wait in the chip until AD9512_update is called, which no setter
 * does itself. Output numbers outside 0 to 4 are ignored without a message.
 */
#include "hw/chips/ad9512.h"

#include <cstdio>
#include <cstring>

#include "core/zrdebug.h"

namespace {
constexpr uint8_t kSerialPort = 0x10;
constexpr uint8_t kLevelBase = 0x3D;
constexpr uint8_t kClockInput = 0x45;
constexpr uint8_t kDividerControlBase = 0x4B;
constexpr uint8_t kUpdate = 0x5A;
constexpr uint8_t kSerialPortRegister = 0x00;
constexpr uint8_t kSoftReset = 0x24;
constexpr uint8_t kBypass = 0x80;

// By the layout below these are level 2 for outputs 0-2 and level 1 for outputs 3-4, with the
// power bits clear, so powered up.
constexpr uint8_t kDefaultLevels[AD9512_OUTPUTS] = {0x08, 0x08, 0x08, 0x02, 0x02};
// Ratios 2, 4, 8, 2 and 4: 0x33 means 3 + 1 low plus 3 + 1 high input cycles.
constexpr uint8_t kDefaultDividers[AD9512_OUTPUTS] = {0x00, 0x11, 0x33, 0x00, 0x11};

// Outputs 0-2 (LVPECL) keep level in bits 3-2 and power in 1-0; outputs
// 3-4 (LVDS/CMOS) level in bits 2-1 and power in bit 0.
bool pecl(uint32_t output)
{
    return output < 3;
}

// The result matters to AD9512_reset, which stops on it; the other callers drop it and rely on the
// printed error block.
int writeRegister(const Ad9512Chip* rec, uint8_t address, uint8_t data, const char* failure)
{
    const uint8_t frame[] = {0x00, address, data};
    int rc = chip_sendFrame(rec->slave, 0, frame, 3);
    if (rc != 0)
        AD9512_printErrMsg(rec, failure);
    return rc;
}
}  // namespace

void AD9512_init(Ad9512Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    rec->serialPort = kSerialPort;
    rec->slave = slave;
    rec->board = board;
    AD9512_setDefaultValues(rec);
}

// The chip does not see these values until the write functions send them. serialPort is left out
// because AD9512_reset builds its bytes from it.
void AD9512_setDefaultValues(Ad9512Chip* rec)
{
    memcpy(rec->level, kDefaultLevels, sizeof rec->level);
    rec->clockInput = 0x01;
    memcpy(rec->divider, kDefaultDividers, sizeof rec->divider);
    memset(rec->dividerControl, 0, sizeof rec->dividerControl);
}

void AD9512_setClockInput(Ad9512Chip* rec, uint32_t input)
{
    rec->clockInput = uint8_t(input == 1 ? rec->clockInput | 1 : rec->clockInput & ~1);
    AD9512_writeClock(rec);
}

// Level 3 turns output 0 from 0x08 into 0x0C and output 3 from 0x02 into 0x06. Levels above 3 lose
// their upper bits.
void AD9512_setLevel(Ad9512Chip* rec, uint32_t output, uint32_t level)
{
    if (output >= AD9512_OUTPUTS)
        return;
    uint8_t& image = rec->level[output];
    if (pecl(output))
        image = uint8_t((image & ~0x0C) | (level & 3) << 2);
    else
        image = uint8_t((image & ~0x06) | (level & 3) << 1);
    AD9512_writeLevel(rec, output);
}

void AD9512_powerUp(Ad9512Chip* rec, uint32_t output)
{
    if (output >= AD9512_OUTPUTS)
        return;
    uint8_t& image = rec->level[output];
    image = uint8_t(pecl(output) ? image & ~0x03 : image & ~0x01);
    AD9512_writePowerMode(rec, output);
}

void AD9512_powerDown(Ad9512Chip* rec, uint32_t output)
{
    if (output >= AD9512_OUTPUTS)
        return;
    uint8_t& image = rec->level[output];
    // LVPECL outputs go down with the two-bit value 2, so bit 0 is cleared too: output 0 goes from
    // 0x08 to 0x0A, output 3 from 0x02 to 0x03.
    image = uint8_t(pecl(output) ? (image & ~0x03) | 0x02 : image | 0x01);
    AD9512_writePowerMode(rec, output);
}

void AD9512_setDivideRatio(Ad9512Chip* rec, uint32_t output, uint32_t n)
{
    if (output >= AD9512_OUTPUTS)
        return;
    if (n == 1) {
        // The divider image stays as it is; the next ratio from 2 to 32 clears the bypass bit
        // again.
        rec->dividerControl[output] |= kBypass;
    } else if (n >= 2 && n <= 32) {
        // (low + 1) + (high + 1) input cycles make one output cycle.
        uint32_t low = (n - 2) / 2, high = (n - 1) / 2;
        // An odd cycle goes to the high part: n = 5 gives low 1 and high 2, so 0x12, for 2 + 3
        // input cycles. n = 32 gives 0xFF, the most the two nibbles hold.
        rec->dividerControl[output] &= uint8_t(~kBypass);
        rec->divider[output] = uint8_t(low << 4 | (high & 0xF));
    }
    AD9512_writeDivideRatio(rec, output);
}

// Output 2 is sent as 0x20, 0x4F, control, divider, so the divider byte lands in 0x4E.
void AD9512_writeDivideRatio(Ad9512Chip* rec, uint32_t output)
{
    if (output >= AD9512_OUTPUTS)
        return;
    // Two registers to descending addresses: control, then divider.
    const uint8_t frame[] = {0x20, uint8_t(kDividerControlBase + 2 * output), rec->dividerControl[output],
                             rec->divider[output]};
    if (chip_sendFrame(rec->slave, 0, frame, 4) != 0)
        AD9512_printErrMsg(rec, "writing divide ratio failed for");
}

void AD9512_writeLevel(Ad9512Chip* rec, uint32_t output)
{
    if (output < AD9512_OUTPUTS)
        writeRegister(rec, uint8_t(kLevelBase + output), rec->level[output], "writing output level failed for");
}

void AD9512_writePowerMode(Ad9512Chip* rec, uint32_t output)
{
    if (output < AD9512_OUTPUTS)
        writeRegister(rec, uint8_t(kLevelBase + output), rec->level[output], "writing power register failed for");
}

void AD9512_writeClock(Ad9512Chip* rec)
{
    writeRegister(rec, kClockInput, rec->clockInput, "writing output level failed for");
}

void AD9512_update(Ad9512Chip* rec)
{
    writeRegister(rec, kUpdate, 0x01, "update failed for");
}

void AD9512_reset(Ad9512Chip* rec)
{
    // With serialPort at 0x10 the bytes are 0x34 and then 0x10: the first sets the reset bits, the
    // second releases them.
    const uint8_t steps[] = {uint8_t(rec->serialPort | kSoftReset), uint8_t(rec->serialPort & ~kSoftReset)};
    for (uint8_t data : steps) {
        printd("AD9512_reset(): data 0x%X\n", data);
        if (writeRegister(rec, kSerialPortRegister, data, "reset failed for") != 0)
            return;
    }
    AD9512_setDefaultValues(rec);
}

void AD9512_printErrMsg(const Ad9512Chip* rec, const char* text)
{
    chip_printErrMsg("AD9512", rec, text, &rec->board, rec->slave);
}

void AD9512_printInfo(const Ad9512Chip* rec)
{
    printf("AD9512: %p\n", static_cast<const void*>(rec));
    printf("\tboard = %u\n", rec->board);
    printf("\taddress = %u\n", rec->slave);
    for (uint32_t n = 0; n < AD9512_OUTPUTS; n++) {
        // The power field is two bits wide for LVPECL and one bit for the others. The bypass bit
        // is printed unshifted, as 128 or 0.
        unsigned power = rec->level[n] & (pecl(n) ? 3 : 1);
        printf("\toutput%u:\n\t\tpwr = %u\n\t\tdivr = 0x%X\n\t\tbyp = %u\n", n, power, rec->divider[n],
               unsigned(rec->dividerControl[n] & kBypass));
    }
    printf("\n");
}

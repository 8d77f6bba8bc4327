/*
 * Keeps a 16-bit image of each HMC988 register in the record, because nothing here reads the chip
 * back. The setters edit the image through changeBits or setField and then send the whole register
 * through HMC988_writeRegister. HMC988_init must come first, since it fills the images with
 * defaults and stores the SPI slave; it sends nothing, so the chip sees an image only once a
 * setter writes that register.
 */
#include "hw/chips/hmc988.h"

#include <cstdio>

#include "core/zrdebug.h"
#include "hw/spi/zrspi.h"

namespace {
constexpr uint32_t kMode = 0;
constexpr uint16_t kDefaults[7] = {0x000F, 0x0002, 0x00EA, 0x0002, 0x0000, 0x0001, 0x0004};
constexpr uint16_t kPowerBits = 0x000F;
constexpr uint16_t kDcBias = 1u << 3;
constexpr uint16_t kSyncPin = 1u << 1;
// Indexed by the selection, because the codes are not contiguous: selection 3 gives 12 and
// selection 8 gives 32.
constexpr uint16_t kGpoCodes[] = {8, 9, 10, 12, 13, 14, 15, 16, 32};

enum Reg : uint32_t { Power = 1, Divider = 2, Swing = 3, Buffers = 4, Gpo = 5, Sync = 6 };

// Registers count from 1 and the array from 0, so reg must lie in 1 to 7; 0 would index before the
// array.
uint16_t& image(Hmc988Chip* rec, uint32_t reg)
{
    return rec->reg[reg - 1];
}

int writeImage(Hmc988Chip* rec, uint32_t reg)
{
    return HMC988_writeRegister(rec, reg, image(rec, reg));
}

// The image changes before the transfer and is not rolled back, so after a failed send it holds a
// value the chip may not have.
int changeBits(Hmc988Chip* rec, uint32_t reg, uint16_t bits, bool set)
{
    uint16_t& r = image(rec, reg);
    r = set ? uint16_t(r | bits) : uint16_t(r & ~bits);
    return writeImage(rec, reg);
}

int setField(Hmc988Chip* rec, uint32_t reg, uint16_t mask, uint16_t value)
{
    uint16_t& r = image(rec, reg);
    r = uint16_t((r & ~mask) | (value & mask));
    return writeImage(rec, reg);
}

void invalidateCallback(void* rec)
{
    HMC988_invalidate(static_cast<Hmc988Chip*>(rec));
}
}  // namespace

int HMC988_init(Hmc988Chip* rec, SpiSlaveAddress slave, uint32_t chipAddress, uint8_t value)
{
    *rec = Hmc988Chip{};
    zrspi_addSlave(slave, "HMC988");
    rec->slave = slave;
    rec->chipAddress = chipAddress & 7;
    rec->value = value;
    for (int i = 0; i < 7; ++i)
        rec->reg[i] = kDefaults[i];
    // The client keeps no listener list (its hook takes no record): the
    // record is installed here and never called back.
    rec->listener = SpiInvalidationListener{nullptr, invalidateCallback, rec};
    return 0;
}

int HMC988_writeRegister(Hmc988Chip* rec, uint32_t reg, uint32_t data)
{
    // The mask leaves nine data bits. Ratio 8 at chip address 0 stores 3 in register 2 and sends 2
    // << 3 | 3 << 7 = 0x190.
    uint32_t word = (rec->chipAddress | reg << 3 | data << 7) & 0xFFFF;
    return chip_sendWord(rec->slave, 2, kMode, word);
}

int HMC988_setDivider(Hmc988Chip* rec, uint32_t ratio)
{
    for (uint16_t code = 0; code <= 5; ++code)
        if (ratio == 1u << code)
            return setField(rec, Divider, 0x7, code);
    return HMC988_ERR_ARGUMENT;
}

int HMC988_powerUp(Hmc988Chip* rec)
{
    return changeBits(rec, Power, kPowerBits, true);
}

int HMC988_powerDown(Hmc988Chip* rec)
{
    return changeBits(rec, Power, kPowerBits, false);
}

int HMC988_isPoweredUp(const Hmc988Chip* rec)
{
    // All four bits must be set; a partly powered image counts as down.
    return (rec->reg[Power - 1] & kPowerBits) == kPowerBits ? 1 : 0;
}

int HMC988_setTransmitBufferSwing(Hmc988Chip* rec, uint32_t swing)
{
    if (swing > 3)
        return HMC988_ERR_ARGUMENT;
    return setField(rec, Swing, 0x30, uint16_t(swing << 4));
}

int HMC988_enableRxBufferDcBias(Hmc988Chip* rec)
{
    return changeBits(rec, Buffers, kDcBias, true);
}

int HMC988_disableRxBufferDcBias(Hmc988Chip* rec)
{
    return changeBits(rec, Buffers, kDcBias, false);
}

int HMC988_enableExternalSyncPin(Hmc988Chip* rec)
{
    return changeBits(rec, Buffers, kSyncPin, true);
}

int HMC988_disableExternalSyncPin(Hmc988Chip* rec)
{
    return changeBits(rec, Buffers, kSyncPin, false);
}

int HMC988_selectGpo(Hmc988Chip* rec, uint32_t selection)
{
    if (selection >= sizeof kGpoCodes / sizeof kGpoCodes[0])
        return HMC988_ERR_ARGUMENT;
    image(rec, Gpo) = kGpoCodes[selection];
    return writeImage(rec, Gpo);
}

int HMC988_sync(Hmc988Chip* rec)
{
    int rc = changeBits(rec, Sync, 1, false);
    return chip_firstFailure(rc, changeBits(rec, Sync, 1, true));
}

void HMC988_invalidate(Hmc988Chip* rec)
{
    printd("HMC988_invalidate(%p)\n", static_cast<void*>(rec));
    // Only the image changes, so HMC988_isPoweredUp answers 0 until the next power-up without any
    // SPI traffic.
    image(rec, Power) = uint16_t(image(rec, Power) & ~kPowerBits);
}

void HMC988_setSpiClock(Hmc988Chip* rec, uint32_t code)
{
    rec->slave = chip_withSpiClock(rec->slave, code);
}

void HMC988_printInfo(const Hmc988Chip* rec)
{
    printf("HMC988: %p\n", static_cast<const void*>(rec));
    printf("\taddress = %u\n", rec->slave);
    printf("\n");
}

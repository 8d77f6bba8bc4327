#include "hw/chips/ad5293.h"

#include <algorithm>
#include <cstdio>

#include "hw/spi/zrspi.h"

namespace {
constexpr uint16_t kWriteControl = 0x1800;
constexpr uint16_t kControlSpiWiper = 0x0002;
constexpr uint16_t kWriteWiper = 0x0400;
constexpr uint16_t kShutdown = 0x2000;
constexpr uint32_t kWiperMax = 1023;
}  // namespace

void AD5293_init(Ad5293Chip* rec, SpiSlaveAddress slave, int type)
{
    rec->wiper = 512;
    rec->slave = slave;
    rec->resistance = type == 0 ? 20000 : type == 1 ? 50000 : 100000;
    rec->previous = nullptr;
    rec->next = nullptr;
}

void AD5293_daisyChain(Ad5293Chip* first, Ad5293Chip* second)
{
    second->previous = first;
    first->next = second;
}

int AD5293_sendCommand(Ad5293Chip* rec, uint16_t word)
{
    // Position of rec from the head, then the length of the chain; a walk
    // that passes 32 chips is a broken chain and sends nothing.
    const Ad5293Chip* head = rec;
    int position = 0;
    while (head->previous != nullptr) {
        head = head->previous;
        if (++position >= AD5293_MAX_CHAIN)
            return CHIP_ERR_TRANSFER;
    }
    int chips = 1;
    for (const Ad5293Chip* c = head->next; c != nullptr; c = c->next)
        if (++chips > AD5293_MAX_CHAIN)
            return CHIP_ERR_TRANSFER;

    // Word i of the chain at bytes 2i (low) and 2i+1 (high): the frame is
    // shifted from its last byte, so the tail's word leaves first.
    uint8_t frame[2 * AD5293_MAX_CHAIN] = {};
    frame[2 * position] = uint8_t(word & 0xFF);
    frame[2 * position + 1] = uint8_t(word >> 8);
    return chip_transferResult(zrspiSend(rec->slave, 2 * chips, 1, frame));
}

int AD5293_enableSpiControl(Ad5293Chip* rec)
{
    return AD5293_sendCommand(rec, kWriteControl | kControlSpiWiper);
}

int AD5293_setNormalMode(Ad5293Chip* rec)
{
    return AD5293_sendCommand(rec, kShutdown);
}

int AD5293_setShutdownMode(Ad5293Chip* rec)
{
    return AD5293_sendCommand(rec, kShutdown | 1);
}

int AD5293_setWiper(Ad5293Chip* rec, uint32_t wiper)
{
    rec->wiper = uint16_t(std::min(wiper, kWiperMax));
    return AD5293_sendCommand(rec, uint16_t(kWriteWiper | rec->wiper));
}

int AD5293_setWBResistance(Ad5293Chip* rec, uint32_t ohm)
{
    if (rec->resistance == 0)
        return AD5293_setWiper(rec, 0);
    return AD5293_setWiper(rec, uint32_t(uint64_t(ohm) * 1024 / rec->resistance));
}

int AD5293_setWAResistance(Ad5293Chip* rec, uint32_t ohm)
{
    // Signed, with the resistance held to Rab: above Rab the wiper goes to
    // its end (0) rather than wrapping to the other one.
    if (rec->resistance == 0)
        return AD5293_setWiper(rec, kWiperMax);
    int64_t r = std::min<int64_t>(ohm, rec->resistance);
    int64_t wiper = 1024 - r * 1024 / rec->resistance;
    return AD5293_setWiper(rec, uint32_t(wiper));
}

void AD5293_printInfo(const Ad5293Chip* rec)
{
    if (rec->previous != nullptr || rec->next != nullptr)
        printf("AD5293: %p (daisy chain mode)\n", static_cast<const void*>(rec));
    else
        printf("AD5293: %p\n", static_cast<const void*>(rec));
    printf("\taddress = %u\n", rec->slave);
    printf("\n");
}

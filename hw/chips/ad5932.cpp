#include "hw/chips/ad5932.h"

#include "hw/spi/zrspi.h"

namespace {
constexpr uint16_t kDefaultControl = 0x0EFB;
constexpr int64_t kDefaultReferenceHz = 50'000'000;
constexpr int64_t kDefaultOutputHz = 5'000'000;

// floor(out / in x 2^24) on whole hertz (0 without a reference).
uint32_t startWord(const Ad5932Chip* rec)
{
    int64_t in = rec->referenceFrequency.integer, out = rec->outputFrequency.integer;
    if (in <= 0 || out < 0)
        return 0;
    return uint32_t((uint64_t(out) << 24) / uint64_t(in)) & 0xFFFFFF;
}

ZrFrequency hertz(int64_t hz)
{
    return ZrFrequency{hz, 0};
}

int send(Ad5932Chip* rec, int n, uint32_t value)
{
    int rc = chip_sendWord(rec->slave, n, rec->mode, value);
    if (rc != 0)
        AD5932_printErrMsg(rec, "writing value failed for");
    return rc;
}

// Two 12-bit halves behind their register addresses, low half first.
uint32_t pairFrame(uint32_t lowAddress, uint32_t highAddress, uint32_t value)
{
    return (lowAddress | (value & 0xFFF)) << 16 | highAddress | ((value >> 12) & 0xFFF);
}

int writeStartFreq(Ad5932Chip* rec)
{
    return send(rec, 4, pairFrame(0xC000, 0xD000, rec->word));
}
}  // namespace

int AD5932_init(Ad5932Chip* rec, SpiSlaveAddress slave, uint32_t board)
{
    zrspi_addSlave(slave, "AD5932");
    *rec = Ad5932Chip{};
    rec->mode = 1;
    rec->slave = slave;
    rec->board = board;
    rec->control = kDefaultControl;
    rec->increment = 0;
    rec->referenceFrequency = hertz(kDefaultReferenceHz);
    rec->outputFrequency = hertz(kDefaultOutputHz);
    rec->word = startWord(rec);
    send(rec, 2, rec->control);
    writeStartFreq(rec);
    return send(rec, 4, pairFrame(0x2000, 0x3000, rec->increment));
}

int AD5932_setRefFreq(Ad5932Chip* rec, ZrFrequency reference)
{
    rec->referenceFrequency = reference;
    rec->word = startWord(rec);
    return writeStartFreq(rec);
}

void AD5932_printErrMsg(const Ad5932Chip* rec, const char* text)
{
    chip_printErrMsg("AD5932", rec, text, &rec->board, rec->slave);
}

/*
 * Drives the AD9914 with register writes built from images in the record. Control bits are changed
 * in cfr and the whole register is sent, while tuning word, phase and amplitude go to all eight
 * profiles, so the output is the same whichever profile is selected. The preset, calculate and
 * round calls touch the record alone, and AD9914_applyFtw sends the result. Apart from the DAC
 * calibration nothing here strobes the IO update; that is left to the caller.
 */
#include "hw/chips/ad9914.h"

#include <algorithm>
#include <cstdio>

#include "core/zrdebug.h"
#include "core/zrstuff.h"
#include "device/device_ioupdate.h"
#include "hw/spi/zrspi.h"

namespace {
constexpr uint32_t kMode = 0;
// CFR1 starts with both power-down bits set (0xC8 includes 0xC0), so AD9914_calibrateDac refuses
// after AD9914_init until AD9914_powerUp is called.
constexpr uint32_t kDefaults[4] = {0x000100C8, 0x00000100, 0x0000191C, 0x00052120};
constexpr uint32_t kOsk = 1u << 8;
constexpr uint32_t kPowerDownBits = 3u << 6;
constexpr uint32_t kProfileMode = 1u << 23;
constexpr uint32_t kDacCalibration = 1u << 24;
constexpr uint32_t kCalibrationWaitUs = 1000;

// The values serve as register number and as index into cfr. CFR3 has no entry because only
// AD9914_init writes it.
enum Cfr : uint8_t { Cfr1 = 0, Cfr2 = 1, Cfr4 = 3 };

int writeCfr(Ad9914Chip* rec, uint8_t reg)
{
    return AD9914_writeRegister(rec, reg, rec->cfr[reg]);
}

// A write replaces all 32 bits, so the image supplies the ones to keep: powering up turns CFR1
// from 0x000100C8 into 0x00010008.
int changeCfr(Ad9914Chip* rec, uint8_t reg, uint32_t bits, bool set)
{
    rec->cfr[reg] = set ? rec->cfr[reg] | bits : rec->cfr[reg] & ~bits;
    return writeCfr(rec, reg);
}

// Each write runs before its result is merged, so a failure on one profile does not keep the later
// ones from being written.
int allProfiles(Ad9914Chip* rec, int (*write)(Ad9914Chip*, uint32_t))
{
    int rc = 0;
    for (uint32_t p = 0; p < AD9914_PROFILES; ++p)
        rc = chip_firstFailure(rc, write(rec, p));
    return rc;
}

// The calibration bit written, then two waits around an IO update.
int calibrationStep(Ad9914Chip* rec, bool set)
{
    int rc = changeCfr(rec, Cfr4, kDacCalibration, set);
    zrstuff_delay_us_spi(kCalibrationWaitUs);
    Device_ioupdate();
    zrstuff_delay_us_spi(kCalibrationWaitUs);
    return rc;
}
}  // namespace

int AD9914_init(Ad9914Chip* rec, SpiSlaveAddress slave)
{
    printd("AD9914_init(): address %d\n", int(slave));
    zrspi_addSlave(slave, "AD9914");
    *rec = Ad9914Chip{};
    // Must follow the clearing above, which wipes the slave, and precede the register writes,
    // which need it. Phase and amplitude stay 0, and no profile is written yet.
    rec->slave = slave;
    FTW_init(&rec->ftw, 32);
    int rc = 0;
    for (uint8_t reg = 0; reg < 4; ++reg) {
        rec->cfr[reg] = kDefaults[reg];
        rc = chip_firstFailure(rc, writeCfr(rec, reg));
    }
    return rc;
}

int AD9914_writeRegister(Ad9914Chip* rec, uint8_t reg, uint32_t value)
{
    const uint8_t wire[5] = {reg, uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    return chip_sendFrame(rec->slave, kMode, wire, 5);
}

int AD9914_enableOsk(Ad9914Chip* rec)
{
    return changeCfr(rec, Cfr1, kOsk, true);
}

int AD9914_enableProfileMode(Ad9914Chip* rec)
{
    return changeCfr(rec, Cfr2, kProfileMode, true);
}

int AD9914_powerUp(Ad9914Chip* rec)
{
    return changeCfr(rec, Cfr1, kPowerDownBits, false);
}

int AD9914_powerDown(Ad9914Chip* rec)
{
    return changeCfr(rec, Cfr1, kPowerDownBits, true);
}

int AD9914_setDacCalibrationBit(Ad9914Chip* rec)
{
    return changeCfr(rec, Cfr4, kDacCalibration, true);
}

int AD9914_clearDacCalibrationBit(Ad9914Chip* rec)
{
    return changeCfr(rec, Cfr4, kDacCalibration, false);
}

int AD9914_calibrateDac(Ad9914Chip* rec)
{
    // Decided from the CFR1 image; the chip is not read.
    if (rec->cfr[Cfr1] & kPowerDownBits) {
        printd("AD9914_calibrateDac() error: can't calibrate in power down mode\n");
        return AD9914_ERR_POWERED_DOWN;
    }
    // The second step runs even if the first failed, so the calibration bit does not stay set in
    // the image.
    int rc = calibrationStep(rec, true);
    return chip_firstFailure(rc, calibrationStep(rec, false));
}

// Profile 0 uses registers 11 and 12, profile 7 uses 25 and 26. p is not checked and must be below
// AD9914_PROFILES.
int AD9914_writeProfileFtw(Ad9914Chip* rec, uint32_t p)
{
    return AD9914_writeRegister(rec, uint8_t(11 + 2 * p), uint32_t(rec->ftw.word));
}

int AD9914_writeProfilePhaseAmplitude(Ad9914Chip* rec, uint32_t p)
{
    // Both values share a register, so changing one sends the other again from the record.
    // Amplitude 4095 with phase 0x4000 gives 0x0FFF4000.
    return AD9914_writeRegister(rec, uint8_t(12 + 2 * p), uint32_t(rec->amplitude) << 16 | rec->phase);
}

int AD9914_applyFtw(Ad9914Chip* rec)
{
    printd("AD9914_applyFtw(): %llu\n", (unsigned long long)rec->ftw.word);
    return allProfiles(rec, AD9914_writeProfileFtw);
}

// f_out is not recalculated, so AD9914_getOutputFrequency still gives the earlier frequency.
int AD9914_setFtw(Ad9914Chip* rec, uint64_t word)
{
    rec->ftw.word = word;
    return AD9914_applyFtw(rec);
}

uint64_t AD9914_getFtw(const Ad9914Chip* rec)
{
    return rec->ftw.word;
}

// The pointer leads into the record: later changes show through it, and it is valid only as long
// as the record.
const ZrFrequency* AD9914_getOutputFrequency(const Ad9914Chip* rec)
{
    return &rec->ftw.f_out;
}

int AD9914_setPhaseOffsetWord(Ad9914Chip* rec, uint32_t value)
{
    // Limited before narrowing: 70000 becomes 65535, where a bare cast would give 4464.
    rec->phase = uint16_t(std::min<uint32_t>(value, 0xFFFF));
    return allProfiles(rec, AD9914_writeProfilePhaseAmplitude);
}

int AD9914_setAmplitudeScaleFactor(Ad9914Chip* rec, uint32_t value)
{
    rec->amplitude = uint16_t(std::min<uint32_t>(value, 4095));
    return allProfiles(rec, AD9914_writeProfilePhaseAmplitude);
}

int AD9914_presetInputFrequency(Ad9914Chip* rec, const ZrFrequency* f)
{
    FTW_presetIn(&rec->ftw, f);
    return 0;
}

int AD9914_presetOutputFrequency(Ad9914Chip* rec, const ZrFrequency* f)
{
    FTW_presetOut(&rec->ftw, f);
    return 0;
}

int AD9914_calculateFtw(Ad9914Chip* rec)
{
    FTW_calcPreset(&rec->ftw);
    return 0;
}

// With n = 4 the word 0x18 lies halfway and becomes 0x20. f_out keeps its value, and
// AD9914_applyFtw has to follow for the chip to change.
int AD9914_roundFtw(Ad9914Chip* rec, int32_t n)
{
    FTW_roundToPattern(&rec->ftw.word, n, 0);
    return 0;
}

void AD9914_printInfo(const Ad9914Chip* rec)
{
    printf("AD9914: %p\n", static_cast<const void*>(rec));
    printf("\taddress = %u\n", rec->slave);
    printf("\n");
}

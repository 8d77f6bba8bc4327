// The pulse modulator's outside real-time driver "zr_tpt_driver", which the
// firmware opens by name without the FS option: its requests and the two
// pattern records it takes by pointer. The driver loads the modulator
// through "/dev/zrssc_pulm".
#pragma once

#include <cstdint>

constexpr const char* ZRTPT_DEVICE_NAME = "zr_tpt_driver";
constexpr const char* ZRTPT_MODULATOR_NAME = "/dev/zrssc_pulm";

// Arguments are values (0) unless a record is named.
enum : unsigned int {
    ZRTPT_IOC_INTLINE_OFF = 0xE020,  // not both internal-line requests set
    ZRTPT_IOC_INTLINE_ON = 0xE021,   // both set
    ZRTPT_IOC_LOAD = 0xE022,         // 0 when the modulator was loaded
    ZRTPT_IOC_UNLOAD = 0xE023,
    ZRTPT_IOC_START = 0xE024,
    ZRTPT_IOC_STOP = 0xE025,
    ZRTPT_IOC_PULSE = 0xE026,      // ZrtptPulseRecord*
    ZRTPT_IOC_BITSTREAM = 0xE027,  // ZrtptBitstreamRecord*
    ZRTPT_IOC_RF_STATE = 0xE035,
};

// The internal pattern: zeroes and ones clocked at 66.048 MHz / divider.
struct ZrtptPulseRecord {
    uint32_t zeroes;
    uint32_t ones;
    uint32_t divider;
};
static_assert(sizeof(ZrtptPulseRecord) == 12, "the driver reads three words");

// The bitstream window [startBit, startBit + bitsUsed) of the 512 bytes,
// clocked at 66.048 MHz / (prescaler x divider); direction 1: most
// significant bit first.
struct ZrtptBitstreamRecord {
    uint32_t startBit;
    uint32_t bitsUsed;
    uint32_t bitstreamDivider;
    uint32_t bitstreamPrescaler;
    uint32_t direction;
    const uint8_t* bitstream;
};
static_assert(sizeof(void*) != 4 || sizeof(ZrtptBitstreamRecord) == 24, "the 32-bit driver reads 24 bytes");

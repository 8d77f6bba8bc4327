// Register addresses of the AD9164 the driver uses (its two source files
// share them; the boards do not need them).
#pragma once

#include <cstdint>

namespace ad9164 {
constexpr uint16_t SPI_CONFIG = 0x000;      // serial configuration, reset bits 0x81
constexpr uint16_t CHIP_TYPE = 0x003;
constexpr uint16_t PRODUCT_ID = 0x004;      // 2 bytes
constexpr uint16_t CHIP_GRADE = 0x006;
constexpr uint16_t IRQ_STATUS = 0x024;
constexpr uint16_t SYSREF_LMFC = 0x034;     // 2 bytes
constexpr uint16_t SYSREF_COUNT = 0x036;
constexpr uint16_t SYSREF_PHASE = 0x037;    // 2 bytes
constexpr uint16_t SYSREF_JITTER = 0x039;
constexpr uint16_t SYNC_MODE = 0x03A;
constexpr uint16_t TX_ENABLE = 0x03F;
constexpr uint16_t FSC = 0x041;             // 0x041 bits 0-1, 0x042 bits 2-9
constexpr uint16_t CLK_PHASE_TUNE = 0x07F;
constexpr uint16_t CLK_DUTY = 0x082;
constexpr uint16_t CLK_CROSSING = 0x083;
constexpr uint16_t PLL_REF_CLK_PD = 0x084;
constexpr uint16_t SYSREF_CLOCK = 0x090;
constexpr uint16_t DLL_STATUS = 0x092;
constexpr uint16_t DLL_PHASE = 0x096;
constexpr uint16_t INTERP_MODE = 0x110;
constexpr uint16_t DATAPATH = 0x111;
constexpr uint16_t FTW_LOAD = 0x113;
constexpr uint16_t FTW_WORD = 0x114;        // 6 bytes, least significant first
constexpr uint16_t NCO_PHASE = 0x11C;       // 2 bytes
constexpr uint16_t MODULUS = 0x124;         // 6 bytes
constexpr uint16_t REMAINDER = 0x12A;       // 6 bytes
constexpr uint16_t TEMP_RAW = 0x132;        // low, then high at 0x133
constexpr uint16_t TEMP_CONTROL = 0x134;
constexpr uint16_t TEMP_ENABLE = 0x135;
constexpr uint16_t DC_TEST_DATA = 0x14E;    // high, then low at 0x14F
constexpr uint16_t DECODE = 0x150;
constexpr uint16_t SHUFFLE = 0x151;
constexpr uint16_t DECODE_MODE = 0x152;
constexpr uint16_t PHY_POWER = 0x200;
constexpr uint16_t PHY_CONTROL = 0x201;
constexpr uint16_t PHY_START = 0x206;
constexpr uint16_t CDR_MODE = 0x230;
constexpr uint16_t SERDES_PLL_ENABLE = 0x280;
constexpr uint16_t SERDES_PLL_STATUS = 0x281;
constexpr uint16_t PLL_DIVIDER = 0x289;
constexpr uint16_t EQ_BOOST = 0x29E;
constexpr uint16_t PLL_CAL = 0x2A7;
constexpr uint16_t PLL_CAL2 = 0x2AE;
constexpr uint16_t SERDES_LINK = 0x300;
constexpr uint16_t LINK_LATENCY = 0x302;
constexpr uint16_t LMFC_FIXED = 0x304;
constexpr uint16_t LMFC_VAR = 0x306;
constexpr uint16_t CROSSBAR = 0x308;        // 4 bytes
constexpr uint16_t SERDIN_INVERT = 0x334;
constexpr uint16_t LINK_RECEIVED = 0x400;   // 14 bytes per lane, lanes 0x10 apart
constexpr uint16_t LINK_CONFIG = 0x450;     // 14 bytes
constexpr uint16_t LANE_STATUS = 0x46C;     // 8 registers, one bit per lane
constexpr uint16_t SYNC_REQUEST = 0x475;
constexpr uint16_t ERROR_CONTROL = 0x480;   // 0x480 to 0x487
constexpr uint16_t BAD_DISPARITY_COUNT = 0x498;
constexpr uint16_t NOT_IN_TABLE_COUNT = 0x4A0;
constexpr uint16_t UNEXPECTED_K_COUNT = 0x4A8;
constexpr uint16_t LINK_STATUS = 0x4B0;     // per lane
constexpr uint16_t JESD_IRQ_ENABLE = 0x4B8;
constexpr uint16_t JESD_IRQ_ENABLE2 = 0x4B9;
constexpr uint16_t JESD_IRQ_STATUS_A = 0x4BA;
constexpr uint16_t JESD_IRQ_STATUS_B = 0x4BB;
constexpr uint16_t HOPF_SELECT = 0x800;
constexpr uint16_t HOPF_WORD = 0x806;       // NCO n at 0x806 + 4n, 4 bytes
}  // namespace ad9164

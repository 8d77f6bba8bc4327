// The LMX2820's default register image and the two presets that make it.
#include "hw/chips/lmx2820.h"

namespace {
// R0 to R113 after configuration.
constexpr uint16_t kDefaultImage[LMX2820_REGISTERS] = {
    0x4070, 0x57A0, 0xB1F4, 0x0041, 0x4204, 0x0032, 0x0A43, 0x00C8,  // R0-R7
    0xC802, 0x0005, 0x0000, 0x0602, 0x0408, 0x0038, 0x3001, 0x2001,  // R8-R15
    0x271E, 0x1440, 0x03E8, 0x2120, 0x272C, 0x1C64, 0xE2BF, 0x1102,  // R16-R23
    0x0E34, 0x0624, 0x0DB0, 0x8001, 0x0639, 0x318C, 0xB18C, 0x0401,  // R24-R31
    0x1001, 0x0000, 0x0000, 0x3000, 0x0038, 0x0500, 0x0000, 0x03E8,  // R32-R39
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0300, 0x0300,  // R40-R47
    0x4180, 0x0000, 0x0080, 0x203F, 0x0000, 0x0000, 0x0000, 0x0002,  // R48-R55
    0x0001, 0x0001, 0x0000, 0x1388, 0x01F4, 0x03E8, 0x0000, 0xC350,  // R56-R63
    0x4080, 0x0001, 0x003F, 0x0000, 0x0020, 0x0011, 0x000E, 0x0000,  // R64-R71
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x060C, 0x0001, 0x011E,  // R72-R79
    0x01C0, 0x0000, 0x0000, 0x0F00, 0x0040, 0x0000, 0x0040, 0xFF00,  // R80-R87
    0x03FF, 0x0000, 0x0000, 0x0000, 0x0000, 0x1000, 0x0000, 0x0000,  // R88-R95
    0x17F8, 0x0000, 0x1C80, 0x19B9, 0x0533, 0x03E8, 0x0028, 0x0014,  // R96-R103
    0x0014, 0x000A, 0x0000, 0x0000, 0x0000, 0x0000, 0x001F, 0x0000,  // R104-R111
    0xFFFF, 0x0000,                                                  // R112-R113
};

// The registers holding fields the driver sets: the functional defaults.
// All others hold the chip's reserved fields and fixed values.
constexpr uint8_t kFunctional[] = {0,  1,  2,  6,  10, 11, 12, 13, 14, 15, 16, 19, 20, 22, 23, 32, 35, 36,
                                   38, 39, 42, 43, 44, 45, 57, 70, 77, 78, 79, 80, 83, 84, 86, 87, 88};

constexpr bool functional(int reg)
{
    for (uint8_t r : kFunctional)
        if (r == reg)
            return true;
    return false;
}

void presetWhere(Lmx2820Chip* chip, bool wantFunctional)
{
    for (int r = 0; r < LMX2820_REGISTERS; ++r)
        if (functional(r) == wantFunctional)
            chip->reg[r] = kDefaultImage[r];
}
}  // namespace

void presetDefaultRegisterValues(Lmx2820Chip* chip)
{
    presetWhere(chip, true);
}

void presetReservedRegisterValues(Lmx2820Chip* chip)
{
    presetWhere(chip, false);
}

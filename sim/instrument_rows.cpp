// The simulated instrument's boards: one row per model of a board's chips,
// on the bus addresses (route << 4 | decoder) the board's drivers use,
// attached when the serial code says the board is fitted. Write-only chips
// need no row: the bus log shows what they receive.
//
// A new board adds its rows here, and its decoder (the models of the chips
// it reads back, each exporting a SimModelKind) in sim/.
#include "sim/adfpga_board.h"
#include "sim/adfpga_core.h"
#include "sim/analog_board.h"
#include "sim/chip_ad7680.h"
#include "sim/chip_lmx2820.h"
#include "sim/chip_tc77.h"
#include "sim/dut_supply.h"
#include "sim/fs_fpga.h"
#include "sim/instrument.h"
#include "sim/ssc_device.h"
#include "sim/synth_board.h"
#include "sim/zrcont_board.h"

namespace {
// ---- when a board is fitted (positions of the main code)

bool always(const SimSerialCode&)
{
    return true;
}

// The FS option (position 5 'A', '4', 'B' or 'C'): the controller's
// register has a fourth byte.
bool controllerWithFs(const SimSerialCode& code)
{
    return sim_codeIn(code, 5, "A4BC");
}

bool controllerWithoutFs(const SimSerialCode& code)
{
    return !controllerWithFs(code);
}

// The controller board's user ADC: boards older than 1E (position 5 not
// above '1'); newer ones carry a DAC there.
bool controllerBefore1E(const SimSerialCode& code)
{
    return !(sim_codeAt(code, 5) > '1');
}

// Both analog boards (position 6): revision 4A, or the 4B code's 4B to 4D.
bool analogBoards4A(const SimSerialCode& code)
{
    return sim_codeAt(code, 6) == 'A';
}

bool analogBoards4B(const SimSerialCode& code)
{
    return sim_codeIn(code, 6, "BCD");
}

// A digitiser board (position 9 above '0').
bool digitiser(const SimSerialCode& code)
{
    return sim_codeAt(code, 9) > '0';
}

// The digitiser's generation: revision 2A ('6') is generation 2, the
// revisions up to 1E ('1' to '5') generation 1.
bool digitiserGeneration1(const SimSerialCode& code)
{
    return sim_codeIn(code, 9, "12345");
}

bool digitiserGeneration2(const SimSerialCode& code)
{
    return sim_codeAt(code, 9) == '6';
}

// The FS board's register and flash share route F with the digitiser's
// reply slave (0xFE) and flash link (0xFD): with a digitiser the board
// holds 0xFE alone and hands the soft core its read frames.
bool fsBoardAlone(const SimSerialCode& code)
{
    return controllerWithFs(code) && !digitiser(code);
}

bool fsBoardWithDigitiser(const SimSerialCode& code)
{
    return controllerWithFs(code) && digitiser(code);
}

bool digitiserWithoutFs(const SimSerialCode& code)
{
    return digitiser(code) && !controllerWithFs(code);
}

// Synthesiser boards of generation 3 or 4: the family at position 0,
// board 3A to 3C or 4A at position 10.
bool synthesiserBoards(const SimSerialCode& code)
{
    return sim_codeIn(code, 0, "25") && sim_codeIn(code, 10, "DEFG");
}

bool synthesiserBoards3(const SimSerialCode& code)
{
    return synthesiserBoards(code) && sim_codeAt(code, 10) != 'G';
}

bool synthesiserBoards4(const SimSerialCode& code)
{
    return synthesiserBoards(code) && sim_codeAt(code, 10) == 'G';
}

// A DUT supply (position 7 above '1'); '3' is the 12 V / 1 A variant.
bool dutSupplyStandard(const SimSerialCode& code)
{
    return sim_codeAt(code, 7) > '1' && sim_codeAt(code, 7) != '3';
}

bool dutSupply12V(const SimSerialCode& code)
{
    return sim_codeAt(code, 7) == '3';
}

constexpr SimRow rows[] = {
    // board            fitted when           model                         bus addresses
    {"controller",      controllerWithoutFs,  &simZrcontRegister_model,     {0xF0}},         // control shift register
    {"controller",      controllerWithFs,     &simZrcontRegisterFs_model,   {0xF0}},
    {"controller",      always,               &simBatteryAdc_model,         {}},             // battery ADC on SPI0
    {"controller",      always,               &simTc77_model,               {0xF6}},         // temperature sensor
    {"controller",      controllerBefore1E,   &simAd7680_model,             {0xF3}},         // user input ADC
    {"FS FPGA",         controllerWithFs,     &simFsFpga_model,             {}},             // over the FS link
    {"FS board",        fsBoardAlone,         &simFsBoard_model,            {0xFD, 0xFE}},   // flash, control register
    {"FS board",        fsBoardWithDigitiser, &simFsBoardShared_model,      {0xFE}},         // control register
    {"analog board A",  analogBoards4A,       &simAnalogBoard4A_model,      {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}},
    {"analog board A",  analogBoards4B,       &simAnalogBoard4B_model,      {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}},
    {"analog board B",  analogBoards4A,       &simAnalogBoard4A_model,      {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9}},
    {"analog board B",  analogBoards4B,       &simAnalogBoard4B_model,      {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9}},
    {"digitiser",       digitiserWithoutFs,   &adfpga_core_model,           {0xFB, 0xFE}},   // soft core: commands, replies
    {"digitiser",       fsBoardWithDigitiser, &adfpga_coreCommand_model,    {0xFB}},         // replies through the FS board
    {"digitiser",       digitiser,            &ssc_device_model,            {}},             // sample-data device
    {"digitiser",       digitiserGeneration1, &simAdfpga1_model,            {0xF8, 0xF9, 0xFA, 0xFC, 0xFD}},  // registers, clock,
    {"digitiser",       digitiserGeneration2, &simAdfpga2_model,            {0xF8, 0xF9, 0xFA, 0xFC, 0xFD}},  // ADCs, flash link
    // register +0, pot +2, ADCs +3 +5, DAC +4, AD9164 +6; board 4 also its
    // LMX2820 +10 (in the board's model) and its temperature sensor +1
    {"synthesiser A",   synthesiserBoards3,   &simSynthBoard3_model,        {0x60, 0x62, 0x63, 0x64, 0x65, 0x66}},
    {"synthesiser A",   synthesiserBoards3,   &simLmx2820_model,            {0x6A}},         // synthesiser, base + 10
    {"synthesiser A",   synthesiserBoards4,   &simSynthBoard4_model,        {0x60, 0x62, 0x63, 0x64, 0x65, 0x66, 0x6A}},
    {"synthesiser A",   synthesiserBoards4,   &simTc77_model,               {0x61}},
    {"synthesiser B",   synthesiserBoards3,   &simSynthBoard3_model,        {0x70, 0x72, 0x73, 0x74, 0x75, 0x76}},
    {"synthesiser B",   synthesiserBoards3,   &simLmx2820_model,            {0x7A}},
    {"synthesiser B",   synthesiserBoards4,   &simSynthBoard4_model,        {0x70, 0x72, 0x73, 0x74, 0x75, 0x76, 0x7A}},
    {"synthesiser B",   synthesiserBoards4,   &simTc77_model,               {0x71}},
    // register +8, DACs +9 (output 2) +11 (output 1), ADCs +10 +12
    {"DUT supply",      dutSupplyStandard,    &simDutSupply_model,          {0xE8, 0xE9, 0xEA, 0xEB, 0xEC}},
    {"DUT supply",      dutSupply12V,         &simDutSupply12V_model,       {0xE8, 0xE9, 0xEA, 0xEB, 0xEC}},
};
}  // namespace

std::span<const SimRow> sim_instrument_rows(void)
{
    return rows;
}

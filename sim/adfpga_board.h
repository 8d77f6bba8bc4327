// The digitiser board's decoder on the simulated instrument (route 15),
// beside its soft core (sim/adfpga_core) and sample device
// (sim/ssc_device), modelling what the board's driver reads back:
//
// - 0xF8: 3-byte writes set the control register; 1-byte reads answer the
//   status << 1 (bit 1 FPGA configured, 3 reference locked, 4 soft core
//   started; 2 and 5 can be forced as faults);
// - 0xF9: generation 1 the ADF4002 while control bit 0 is set, else the
//   AD9512; generation 2 the LTC6950 while bit 21 is clear (another frame
//   is an anomaly);
// - 0xFA: each AD9467 whose select is low (bit 13 A, bit 14 B), or the
//   AD9268; a frame that finds none is an anomaly. Test mode and output
//   mode take effect on 0xFF <- 0x01;
// - 0xFC/0xFD: the flash link: bit 3 set puts flash A on the CPU's slaves
//   and B on the FPGA, clear the other way round.
//
// The reference: 10 MHz inside, an external source as set (100 MHz, the
// synthesiser's reference output, unless a test says otherwise). Generation 2
// locks a settle time after an LTC6950 image with R making 10 MHz of the
// selected reference; generation 1 when the ADF4002 holds R 2, N 25,
// powered up, counters running and MUX 1 with 10 MHz there. Bit 4 holds the
// FPGA in reset; on release (and at power-up) it boots from the flash on
// its side of the link after the boot time: configured when address 0 is
// not blank, soft core started when the soft core's address is not blank.
// The soft core's time-domain items stream the ADCs' samples (a short
// capture of the DUT's knob delivers at most its count); its capture
// streams are sim/adfpga_streams'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/flash_model.h"
#include "sim/sim_model.h"

struct SimAdfpga;

// Rows of the two generations: addresses 0xF8, 0xF9, 0xFA, 0xFC, 0xFD.
extern const SimModelKind simAdfpga1_model;
extern const SimModelKind simAdfpga2_model;
// The board attached at the last power-up, NULL when none.
SimAdfpga* simAdfpga_attached(void);

enum class SimReference { None, Ref10MHz, Ref100MHz };
void simAdfpga_setExternalReference(SimAdfpga* board, SimReference source);
// Generation 2: the LTC6950's lock time (default 5 ms).
void simAdfpga_setSettleNs(SimAdfpga* board, int64_t ns);
// Status bits (unshifted) forced on: 2 (reference fault), 5 (soft core fault).
void simAdfpga_forceStatus(SimAdfpga* board, uint32_t bits);
// From release to configured (default 0).
void simAdfpga_setBootNs(SimAdfpga* board, int64_t ns);
// What "xadcp" reports (default 45.67).
void simAdfpga_setTemperature(SimAdfpga* board, double celsius);
// The ADCs' input: the offset-binary code of channel 0 (A) or 1 (B) at a
// sample index of the base rate. From power-up the simulated DUT's
// channels (sim/dut_model); NULL: mid-scale with a little noise.
typedef uint16_t (*SimAdcSource)(int channel, uint64_t index, void* user);
void simAdfpga_setSampleSource(SimAdfpga* board, SimAdcSource source, void* user);

// Flash 0 (A) or 1 (B).
SimFlash* simAdfpga_flash(SimAdfpga* board, int which);
uint32_t simAdfpga_control(SimAdfpga* board);
// What a status read answers now (the received byte).
uint8_t simAdfpga_statusByte(SimAdfpga* board);
struct SimAdfpgaAdc {
    uint8_t testMode;    // in effect
    uint8_t outputMode;
    int frames;          // register writes received
};
// Channel 0 (A; generation 1: the AD9268), 1 (B).
SimAdfpgaAdc simAdfpga_adc(SimAdfpga* board, int channel);
// Generation 1: the ADF4002's R, N and function latch.
struct SimAdfpgaPll {
    uint32_t R, N, function;
};
SimAdfpgaPll simAdfpga_adf4002(SimAdfpga* board);
// Generation 2: the LTC6950's registers last written.
std::vector<uint8_t> simAdfpga_ltc6950(SimAdfpga* board);
// The board's anomalies and its flashes'.
std::vector<std::string> simAdfpga_takeAnomalies(SimAdfpga* board);
